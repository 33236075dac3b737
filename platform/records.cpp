/*
 * Implements the record and handle services over the descriptor calls of platform/files.h. The
 * named-file record calls open the file, move one record at its byte offset and close it again on
 * every call, while the handle calls work on descriptors the caller keeps. The find calls share
 * the global findstate: findfirst lists the folder into matches, and each fillMatch copies the
 * next entry into the public fields until the list runs out.
 */
#include "platform/records.h"

#include "platform/clock.h"

#include <cstring>

namespace platform {

FINDSTATE findstate;

namespace {

// Copies text into a fixed field, always NUL-terminated, cut to fit.
template <size_t N> void setText(char (&dst)[N], std::string_view src) {
    // One byte is kept for the terminator, so an 80-byte field takes at most 79 characters.
    size_t n = src.size() < N - 1 ? src.size() : N - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

} // namespace

// ---- Fixed-record files --------------------------------------------------

int readrecord(std::string_view name, void* buf, int32_t n, int32_t size) {
    if (n < 1 || size < 0) return -1;
    int fd = openFile(name, kOpenRead);
    if (fd < 0) return -1;
    // Record n starts at (n - 1) * size, computed in 64 bits: record 3 of 128 bytes is read from
    // byte 256.
    int64_t got = readAt(fd, buf, size_t(size), int64_t(n - 1) * size);
    closeFile(fd);
    return int(got);
}

int writerecord(std::string_view name, const void* buf, int32_t n, int32_t size) {
    if (n < 1 || size < 0) return -1;
    int fd = openFile(name, kOpenReadWrite);
    if (fd < 0) return -1;
    int64_t put = writeAt(fd, buf, size_t(size), int64_t(n - 1) * size);
    closeFile(fd);
    return int(put);
}

bool readrecordat(int handle, void* buf, uint32_t n, int32_t size) {
    if (handle < 0 || n == 0 || size < 0) return false;
    // Anything short of the whole record, a read past the end included, counts as failure.
    return readAt(handle, buf, size_t(size), int64_t(n - 1) * size) == int64_t(size);
}

bool writerecordat(int handle, const void* buf, uint32_t n, int32_t size) {
    if (handle < 0 || n == 0 || size < 0) return false;
    return writeAt(handle, buf, size_t(size), int64_t(n - 1) * size) == int64_t(size);
}

// ---- Open handles ----------------------------------------------------------

int appendfile(int16_t handle, const void* buf, int32_t count) {
    if (handle < 0 || count < 0) return -1;
    // The write goes to the size taken now, so each call lands after the bytes already in the
    // file.
    int64_t end = fileSize(handle);
    if (end < 0) return -1;
    return int(writeAt(handle, buf, size_t(count), end));
}

int readat(int16_t handle, void* buf, int64_t offset, int32_t count) {
    if (handle < 0 || count < 0 || offset < 0) return -1;
    return int(readAt(handle, buf, size_t(count), offset));
}

namespace {

void openInto(std::string_view name, int16_t& slot, OpenMode mode) {
    // closeslot leaves the slot at -1, and the open's result then replaces it, so a failed open
    // never leaves the old handle in the slot.
    closeslot(slot);
    int fd = openFile(name, mode);
    if (fd > INT16_MAX) {
        // The slot is 16 bits wide; a handle that does not fit is refused.
        closeFile(fd);
        fd = -1;
    }
    slot = int16_t(fd);
}

} // namespace

void openrw(std::string_view name, int16_t& slot) {
    openInto(name, slot, kOpenReadWrite);
}

void openread(std::string_view name, int16_t& slot) { openInto(name, slot, kOpenRead); }

void closeslot(int16_t& slot) {
    if (slot >= 0) closeFile(slot);
    slot = -1;
}

// ---- Find-first / find-next --------------------------------------------------

namespace {

void fillMatch() {
    FINDSTATE& f = findstate;
    // Past the last match, or with none at all, the search ends: findname gets the 0xFF marker
    // that findended tests, and the list is freed.
    if (f.next >= f.matches.size()) {
        f.findname[0] = char(0xFF);
        f.findname[1] = 0;
        f.open = false;
        f.matches.clear();
        f.next = 0;
        return;
    }
    const FileInfo& m = f.matches[f.next++];
    setText(f.findname, m.name);
    dosDateTime(m.mtime, f.finddate, f.findtime);
    // Large sizes keep only their low 32 bits: 0x100000010 bytes is reported as 0x10.
    f.findsize = uint32_t(uint64_t(m.size) & 0xFFFFFFFFu);
}

} // namespace

void findfirst() {
    FINDSTATE& f = findstate;
    f.open = false;
    f.matches.clear();
    f.next = 0;
    // A folder that cannot be listed and one with no match end alike, because fillMatch then finds
    // next equal to the list's size.
    if (listFolder(f.findpattern, f.matches) && !f.matches.empty()) f.open = true;
    fillMatch();
}

void findnext() {
    // After the search has closed, only the marker is set; the date, time and size keep their last
    // values.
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
        // The terminator written at w ends the argument, so any text after the closing quote is
        // not part of it.
        return;
    }
    for (char* p = cmdline; *p; p++) {
        if (*p != ' ') continue;
        if (count == kMaxArgs) break; // the rest stays in the last argument
        *p = 0;
        // Each blank becomes a terminator and the next argument starts right after it, so "a  b"
        // gives "a", "" and "b" in table[1..3].
        table[++count] = p + 1;
    }
}

} // namespace platform
