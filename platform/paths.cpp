#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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

// Appends the components `parts` to `base`, resolving each against what
// exists. The parts hold no "." and no ".." except leading ones of a relative
// path, which are kept as they are: the folder above the current one is
// whatever the system says.
std::string resolveUnder(std::string base, const std::vector<std::string>& parts, size_t from) {
    bool resolving = true;
    for (size_t k = from; k < parts.size(); k++) {
        const std::string& comp = parts[k];
        if (comp == "..") {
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

constexpr std::string_view kRootName = "torvroot";

// A logical path taken apart, with "." and ".." resolved.
struct LOGICAL {
    std::string drive;              // "C:" or empty
    bool rooted = false;            // starts with a separator
    std::vector<std::string> parts; // the components, in order
    // Rooted, and the first component is "\torvroot" (as spelt).
    bool home() const { return rooted && !parts.empty() && sameName(parts[0], kRootName); }
};

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// False when a ".." climbs above "\torvroot".
bool parseLogical(std::string_view s, LOGICAL& out) {
    out = LOGICAL{};
    if (s.size() >= 2 && s[1] == ':' &&
        ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
        out.drive = std::string(s.substr(0, 2));
        s.remove_prefix(2);
    }
    out.rooted = !s.empty() && isSeparator(s[0]);
    size_t i = 0;
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && !isSeparator(s[j]))
            j++;
        std::string_view comp = s.substr(i, j - i);
        i = j + 1;
        if (comp.empty() || comp == ".") continue;
        if (comp != "..") {
            out.parts.emplace_back(comp);
            continue;
        }
        if (!out.parts.empty() && out.parts.back() != "..") {
            // The home folder is the top: what is above it is not the
            // program's to name.
            if (out.rooted && out.parts.size() == 1 && sameName(out.parts[0], kRootName))
                return false;
            out.parts.pop_back();
        } else if (!out.rooted) {
            out.parts.emplace_back(comp); // above the current folder
        }                                 // else above "/": stays there
    }
    return true;
}

std::string realPathOf(const LOGICAL& l) {
    if (l.home()) return resolveUnder(homeFolder(), l.parts, 1);
    return resolveUnder(l.rooted ? "/" : "", l.parts, 0);
}

// `path` (absolute) with its longest existing part resolved by realpath(3)
// and the rest appended. False when it cannot be told where the path leads:
// a link that leads nowhere, or a part that exists but cannot be resolved.
bool resolveExisting(const std::string& path, std::string& out) {
    std::string head = path, tail;
    for (;;) {
        if (char* r = ::realpath(head.c_str(), nullptr)) {
            out = r;
            std::free(r);
            break;
        }
        struct stat st;
        if (errno != ENOENT || ::lstat(head.c_str(), &st) == 0) return false;
        const size_t cut = head.find_last_of('/');
        if (cut == std::string::npos || head.compare(cut, std::string::npos, "/..") == 0)
            return false;
        tail = head.substr(cut) + tail;
        head = cut == 0 ? "/" : head.substr(0, cut);
    }
    if (out == "/" && !tail.empty()) out.clear();
    out += tail;
    return true;
}

std::string absolute(std::string path) {
    if (!path.empty() && path[0] == '/') return path;
    return currentFolder() + "/" + path;
}

bool within(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

} // namespace

bool normalPath(std::string_view logical, std::string& out) {
    out.clear();
    LOGICAL l;
    if (!parseLogical(logical, l)) return false;
    out = l.drive;
    if (l.rooted) out += '\\';
    for (size_t i = 0; i < l.parts.size(); i++) {
        if (i) out += '\\';
        out += l.parts[i];
    }
    if (!l.rooted && l.parts.empty()) out += '.';
    return true;
}

std::string realPath(std::string_view logical) {
    LOGICAL l;
    if (!parseLogical(logical, l)) return {};
    return realPathOf(l);
}

std::string shownPath(std::string_view logical) {
    const std::string real = realPath(logical);
    return real.empty() ? std::string(logical) : absolute(real);
}

namespace {

// Where a path said in a message ends.
bool endsPath(char c) { return std::string_view(" ,:;\"'\n").find(c) != std::string_view::npos; }

// "\torvroot" as a path's first component at `at`.
bool rootAt(std::string_view text, size_t at) {
    const size_t after = at + 1 + kRootName.size();
    return isSeparator(text[at]) && after <= text.size() &&
           sameName(text.substr(at + 1, kRootName.size()), kRootName) &&
           (after == text.size() || isSeparator(text[after]) || endsPath(text[after]));
}

} // namespace

std::string realPathsIn(std::string_view text) {
    std::string out;
    size_t from = 0;
    for (size_t at = 0; at < text.size(); at++) {
        if (!rootAt(text, at)) continue;
        // A drive letter before it is part of the path.
        size_t start = at;
        if (start >= from + 2 && text[start - 1] == ':' && std::isalpha(static_cast<unsigned char>(text[start - 2])))
            start -= 2;
        size_t end = at + 1;
        while (end < text.size() && !endsPath(text[end])) end++;
        out.append(text.substr(from, start - from));
        out += shownPath(text.substr(start, end - start));
        from = at = end;
    }
    out.append(text.substr(from));
    return out;
}

bool isUnderHome(std::string_view logical) {
    LOGICAL l;
    if (!parseLogical(logical, l)) return false;
    std::string path, home;
    return resolveExisting(absolute(realPathOf(l)), path) &&
           resolveExisting(absolute(homeFolder()), home) && within(path, home);
}

std::string currentFolder() {
    // A folder deeper than PATH_MAX can be current (reached step by step):
    // the buffer grows until its name fits.
    for (size_t size = 4096; size <= (size_t(1) << 24); size *= 2) {
        std::vector<char> buf(size);
        if (::getcwd(buf.data(), buf.size())) return buf.data();
        if (errno != ERANGE) break;
    }
    return ".";
}

bool changeFolder(std::string_view logical) {
    return ::chdir(realPath(logical).c_str()) == 0;
}

} // namespace platform
