#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Finds the entry of folder `dir` whose name equals `name` ignoring case.
// An exact match wins; otherwise the first case-insensitive match in
// directory order sorted by name, so the choice is stable.
bool findComponent(const std::string& dir, const std::string& name, std::string& out) {
    std::string candidate = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
    if (exists(candidate)) {
        out = name;
        return true;
    }
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    std::string best;
    bool found = false;
    while (struct dirent* e = ::readdir(d)) {
        std::string_view n(e->d_name);
        if (sameName(n, name) && (!found || n < best)) {
            best = std::string(n);
            found = true;
        }
    }
    ::closedir(d);
    if (found) out = best;
    return found;
}

// Appends the components of `rest` (separated by '/') to `base`, resolving
// each against what exists.
std::string resolveUnder(std::string base, std::string_view rest) {
    bool resolving = true;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find('/', i);
        if (j == std::string_view::npos) j = rest.size();
        std::string comp(rest.substr(i, j - i));
        i = j + 1;
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            // Kept literally: the folder above is whatever the system says.
            base = base.empty() ? ".." : (base == "/" ? "/.." : base + "/..");
            continue;
        }
        std::string actual = comp;
        if (resolving && !findComponent(base, comp, actual)) resolving = false;
        if (base.empty())
            base = actual;
        else if (base == "/")
            base = "/" + actual;
        else
            base += "/" + actual;
    }
    return base.empty() ? "." : base;
}

} // namespace

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

int compareNames(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++) {
        unsigned char x = (unsigned char)lowerAscii(a[i]), y = (unsigned char)lowerAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string homeFolder() {
    const char* h = std::getenv("TORVANE_HOME");
    std::string home;
    if (h && *h) {
        home = h;
    } else {
        const char* u = std::getenv("HOME");
        home = std::string(u && *u ? u : "/tmp") + "/torvroot";
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}

namespace {

// Normalises separators and drops a drive letter; reports whether the text
// is rooted.
std::string normalise(std::string_view logical, bool& rooted) {
    std::string s(logical);
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s.size() >= 2 && s[1] == ':' &&
        ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
        s.erase(0, 2);
    rooted = !s.empty() && s[0] == '/';
    return s;
}

// When `s` (normalised, rooted) starts with the component "/torvroot", sets
// `rest` to what follows it and returns true.
bool homeRelative(const std::string& s, std::string_view& rest) {
    static constexpr std::string_view kRoot = "/torvroot";
    if (s.size() < kRoot.size() || !sameName(std::string_view(s).substr(0, kRoot.size()), kRoot))
        return false;
    if (s.size() > kRoot.size() && s[kRoot.size()] != '/') return false;
    rest = std::string_view(s).substr(kRoot.size());
    return true;
}

} // namespace

std::string realPath(std::string_view logical) {
    bool rooted = false;
    std::string s = normalise(logical, rooted);
    std::string_view rest;
    if (rooted && homeRelative(s, rest)) return resolveUnder(homeFolder(), rest);
    if (rooted) return resolveUnder("/", std::string_view(s).substr(1));
    return resolveUnder("", s);
}

bool isUnderHome(std::string_view logical) {
    bool rooted = false;
    std::string s = normalise(logical, rooted);
    std::string_view rest;
    if (rooted && homeRelative(s, rest)) return true;
    std::string real = realPath(logical);
    if (!rooted) real = currentFolder() + "/" + real;
    std::string home = homeFolder();
    return real == home || (real.size() > home.size() && real.compare(0, home.size(), home) == 0 &&
                            real[home.size()] == '/');
}

std::string currentFolder() {
    std::vector<char> buf(4096);
    if (::getcwd(buf.data(), buf.size())) return buf.data();
    return ".";
}

bool changeFolder(std::string_view logical) {
    return ::chdir(realPath(logical).c_str()) == 0;
}

} // namespace platform
