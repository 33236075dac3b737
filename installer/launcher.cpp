/*
 * Builds the text of the Torvane desktop entry and finds the folders it goes in. desktopEntry
 * quotes each Exec argument with execArgument first, then escapes the joined line with
 * entryString, since Exec is read as a string before it is split as a command line. desktopFolder
 * resolves user-dirs.dirs through userDirsDesktop, falling back to ~/Desktop.
 */
#include "installer/launcher.h"

#include "platform/files.h"

#include <cstdlib>

namespace installer {

namespace {

// An environment variable that names a folder: set, not empty and absolute
// (the base-directory rules ignore a relative one).
std::string absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    // A relative value counts as unset; trailing slashes are then dropped, keeping a lone "/", so
    // "/home/ann/" becomes "/home/ann".
    if (!v || v[0] != '/') return {};
    std::string s(v);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string userHome() { return absoluteEnv("HOME"); }

// One double-quoted value of a shell-style assignment, backslash escapes
// taken: the text between the quotes, or false when it is not closed.
bool quotedValue(std::string_view text, std::string& out) {
    out.clear();
    if (text.empty() || text[0] != '"') return false;
    for (size_t i = 1; i < text.size(); i++) {
        const char c = text[i];
        if (c == '"') return true;
        // A backslash takes the next character literally; a backslash as the last character is
        // kept, and the value is then unclosed anyway.
        if (c == '\\' && i + 1 < text.size()) out += text[++i];
        else out += c;
    }
    return false;
}

} // namespace

std::string execArgument(std::string_view arg) {
    std::string q = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
        // A '%' is doubled rather than backslashed, so "50%" comes out as "50%%".
        if (c == '%') q += '%';
        q += c;
    }
    q += '"';
    return q;
}

std::string entryString(std::string_view text) {
    std::string s;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        switch (c) {
        case '\\': s += "\\\\"; break;
        case '\n': s += "\\n"; break;
        case '\t': s += "\\t"; break;
        case '\r': s += "\\r"; break;
        // Only a leading space becomes "\s"; later spaces stay plain.
        case ' ': s += i == 0 ? "\\s" : " "; break;
        default: s += c;
        }
    }
    return s;
}

std::string desktopEntry(std::string_view program, std::string_view home, bool setHome) {
    std::string exec;
    // The whole assignment is one quoted argument of env, so a home with spaces stays one
    // argument.
    if (setHome) exec = "env " + execArgument("TORVANE_HOME=" + std::string(home)) + " ";
    exec += execArgument(program);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Torvane\n"
           "Exec=" + entryString(exec) + "\n"
           "Path=" + entryString(home) + "\n"
           "Terminal=false\n"
           "Categories=Utility;\n";
}

std::string userDirsDesktop(std::string_view text, std::string_view home) {
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
    std::string found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // A line starting with '#' never matches the key.
        if (line.substr(0, kKey.size()) != kKey) continue;
        std::string value;
        if (!quotedValue(line.substr(kKey.size()), value)) continue;
        found = value;  // the last assignment stands, as in the shell
        // "$HOME" is expanded only alone or before '/': "$HOME/Desktop" with home "/home/ann"
        // gives "/home/ann/Desktop", while "$HOMEX", being relative, is cleared.
        if (found.substr(0, 5) == "$HOME" && (found.size() == 5 || found[5] == '/'))
            found = std::string(home) + found.substr(5);
        else if (found.empty() || found[0] != '/')
            found.clear();
    }
    while (found.size() > 1 && found.back() == '/') found.pop_back();
    // A desktop naming the home itself counts as none, so desktopFolder falls back to ~/Desktop.
    if (found == home) return {};
    return found;
}

std::string desktopFolder() {
    const std::string home = userHome();
    std::string config = absoluteEnv("XDG_CONFIG_HOME");
    if (config.empty() && !home.empty()) config = home + "/.config";
    std::string folder;
    std::string text;
    if (!config.empty() && platform::readWholeFile(config + "/user-dirs.dirs", text))
        folder = userDirsDesktop(text, home);
    if (folder.empty() && !home.empty()) folder = home + "/Desktop";
    // Only a desktop folder that already exists is returned; none is created here.
    if (folder.empty() || !platform::folderExists(folder)) return {};
    return folder;
}

std::string applicationsFolder() {
    std::string data = absoluteEnv("XDG_DATA_HOME");
    if (data.empty()) {
        const std::string home = userHome();
        if (home.empty()) return {};
        data = home + "/.local/share";
    }
    // Whether this folder exists is not checked here.
    return data + "/applications";
}

} // namespace installer
