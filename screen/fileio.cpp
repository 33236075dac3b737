#include "screen/fileio.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "screen/dynbuf.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace screen {

FINDSTATE findstate;
RTTW rttw;
void (*waitsecondhook)() = nullptr;

namespace {

// Copies text into a fixed field, always NUL-terminated, cut to fit.
template <size_t N> void setText(char (&dst)[N], std::string_view src) {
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

// ---- Fixed-record files --------------------------------------------------

int readrecord(std::string_view name, void* buf, int32_t n, int32_t size) {
    if (n < 1 || size < 0) return -1;
    int fd = platform::openFile(name, platform::kOpenRead);
    if (fd < 0) return -1;
    int64_t got = platform::readAt(fd, buf, size_t(size), int64_t(n - 1) * size);
    platform::closeFile(fd);
    return int(got);
}

int writerecord(std::string_view name, const void* buf, int32_t n, int32_t size) {
    if (n < 1 || size < 0) return -1;
    int fd = platform::openFile(name, platform::kOpenReadWrite);
    if (fd < 0) return -1;
    int64_t put = platform::writeAt(fd, buf, size_t(size), int64_t(n - 1) * size);
    platform::closeFile(fd);
    return int(put);
}

// ---- Open handles ----------------------------------------------------------

int appendfile(int16_t handle, const void* buf, int32_t count) {
    if (handle < 0 || count < 0) return -1;
    int64_t end = platform::fileSize(handle);
    if (end < 0) return -1;
    return int(platform::writeAt(handle, buf, size_t(count), end));
}

int readat(int16_t handle, void* buf, int64_t offset, int32_t count) {
    if (handle < 0 || count < 0 || offset < 0) return -1;
    return int(platform::readAt(handle, buf, size_t(count), offset));
}

namespace {

void openInto(std::string_view name, int16_t& slot, platform::OpenMode mode) {
    closeslot(slot);
    int fd = platform::openFile(name, mode);
    if (fd > INT16_MAX) {
        // The slot is 16 bits wide; a handle that does not fit is refused.
        platform::closeFile(fd);
        fd = -1;
    }
    slot = int16_t(fd);
}

} // namespace

void openrw(std::string_view name, int16_t& slot) {
    openInto(name, slot, platform::kOpenReadWrite);
}

void openread(std::string_view name, int16_t& slot) { openInto(name, slot, platform::kOpenRead); }

void closeslot(int16_t& slot) {
    if (slot >= 0) platform::closeFile(slot);
    slot = -1;
}

// ---- Find-first / find-next --------------------------------------------------

namespace {

void fillMatch() {
    FINDSTATE& f = findstate;
    if (f.next >= f.matches.size()) {
        f.findname[0] = char(0xFF);
        f.findname[1] = 0;
        f.open = false;
        f.matches.clear();
        f.next = 0;
        return;
    }
    const platform::FileInfo& m = f.matches[f.next++];
    setText(f.findname, m.name);
    platform::dosDateTime(m.mtime, f.finddate, f.findtime);
    f.findsize = uint32_t(uint64_t(m.size) & 0xFFFFFFFFu);
}

} // namespace

void findfirst() {
    FINDSTATE& f = findstate;
    f.open = false;
    f.matches.clear();
    f.next = 0;
    if (platform::listFolder(f.findpattern, f.matches) && !f.matches.empty()) f.open = true;
    fillMatch();
}

void findnext() {
    if (!findstate.open) {
        findstate.findname[0] = char(0xFF);
        findstate.findname[1] = 0;
        return;
    }
    fillMatch();
}

// ---- Command line ------------------------------------------------------------

void splitcmdline(int16_t& count, char** table, char* cmdline) {
    table[1] = cmdline;
    count = 1;
    char* q = std::strchr(cmdline, '"');
    if (q) {
        // From the first quote on, the text moves left by one; the second
        // quote ends the argument.
        char* w = q;
        for (char* r = q + 1; *r; r++) {
            if (*r == '"') break;
            *w++ = *r;
        }
        *w = 0;
        return;
    }
    for (char* p = cmdline; *p; p++) {
        if (*p != ' ') continue;
        if (count == kMaxArgs) break; // the rest stays in the last argument
        *p = 0;
        table[++count] = p + 1;
    }
}

// ---- Folder, waits, settings ------------------------------------------------------

bool changedir() {
    std::string target;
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
    std::string w[12];
    for (auto& word : w)
        if (!(in >> word)) break;
    rttw = RTTW{};
    auto number = [](const std::string& s, float dflt) {
        char* end = nullptr;
        float v = std::strtof(s.c_str(), &end);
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
    if (path.size() >= 2 && path[1] == ':') rttw.drive = path[0];
    size_t first = path.find('\\'), last = path.rfind('\\');
    if (first != std::string::npos) {
        if (DYNPTR) setText(DYNPTR->screenfolder, path.substr(first, last - first));
        changedir();
    }
    return 1;
}

} // namespace screen
