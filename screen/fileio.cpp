/*
 * Reads the settings file into the global rttw, copies its path word into the dynamic buffer's
 * screen path and folder, and makes that folder current through changedir. Waits go through
 * waitsecondhook when one is installed, else a plain sleep. Errors go to the status text when the
 * buffers exist, and always to standard error.
 */
#include "screen/fileio.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "screen/dynbuf.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace screen {

RTTW rttw;
void (*waitsecondhook)() = nullptr;

namespace {

// Copies text into a fixed field, always NUL-terminated, cut to fit.
template <size_t N> void setText(char (&dst)[N], std::string_view src) {
    // Cut to N - 1 so the NUL always fits: a 20-character source in a 10-byte field keeps 9
    // characters.
    size_t n = src.size() < N - 1 ? src.size() : N - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// Shows a message on the status text (when the buffers exist) and standard
// error.
void report(std::string_view msg) {
    if (DYNPTR) setText(DYNPTR->keybartext, msg);
    std::fprintf(stderr, "%.*s\n", int(msg.size()), msg.data());
}

} // namespace

// ---- Folder, waits, settings ------------------------------------------------------

bool changedir() {
    std::string target;
    // Without the buffers the folder is empty, so with no drive letter nothing changes and the
    // call succeeds.
    const char* folder = DYNPTR ? DYNPTR->screenfolder : "";
    if (rttw.drive)
        target = std::string(1, rttw.drive) + ":" + folder;
    else
        target = folder;
    if (target.empty() || platform::changeFolder(target)) return true;
    report("Error assigning pathname");
    waitseconds(3);
    return false;
}

void waitsecond() {
    if (waitsecondhook)
        waitsecondhook();
    else
        platform::sleepMs(1000);
}

void waitseconds(int n) {
    if (n <= 0) n = 1;
    for (int i = 0; i < n; i++) waitsecond();
}

int readrttw(int selector, std::string_view filename) {
    std::string name = selector == 0 ? std::string("\\torvroot\\rttw.ini") : std::string(filename);
    std::string text;
    if (!platform::readWholeFile(name, text)) {
        report(platform::realPath(name) + " file not found, please run TINSTALL");
        return 0;
    }
    std::istringstream in(text);
    // Only the first twelve words are read; missing ones stay empty and get defaults below.
    std::string w[12];
    for (auto& word : w)
        if (!(in >> word)) break;
    rttw = RTTW{};
    auto number = [](const std::string& s, float dflt) {
        char* end = nullptr;
        float v = std::strtof(s.c_str(), &end);
        // A word with no leading number gives the default, so a missing width yields 640.
        return (end && end != s.c_str()) ? v : dflt;
    };
    rttw.refwidth = number(w[0], 640);
    rttw.refheight = number(w[1], 480);
    if (rttw.refwidth <= 0) rttw.refwidth = 640;
    if (rttw.refheight <= 0) rttw.refheight = 480;
    rttw.textsetting = int(number(w[2], 0));
    rttw.loaded = true;

    const std::string& path = w[6];
    if (DYNPTR) setText(DYNPTR->screenpath, path);
    // For "C:\dir\sub\file", drive is 'C' and the folder is "\dir\sub", from the first backslash
    // up to the last.
    if (path.size() >= 2 && path[1] == ':') rttw.drive = path[0];
    size_t first = path.find('\\'), last = path.rfind('\\');
    if (first != std::string::npos) {
        if (DYNPTR) setText(DYNPTR->screenfolder, path.substr(first, last - first));
        changedir();
    }
    return 1;
}

} // namespace screen
