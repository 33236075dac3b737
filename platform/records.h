// Record and file services below every library that keeps data: whole-record
// reads and writes of fixed-record files, reads and appends through open
// handles, find-first/find-next over a folder, and the command-line splitter.
// The store, the converter, the importers and the screen library all use
// them; nothing here draws or waits.
//
// A fixed-record file is a headerless array of records of one size s,
// numbered from 1: record n lies at byte (n - 1) * s. Offsets are 64-bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

// ---- Fixed-record files --------------------------------------------------

// Reads record n (1-based) of size `size` into buf. Returns the bytes read: s,
// fewer for a short last record, 0 past the end; -1 when the file cannot be
// opened or n < 1.
int readrecord(std::string_view name, void* buf, int32_t n, int32_t size);
// Writes record n, creating the file (owner read/write) when missing; a gap
// before the record reads as zeros. Returns the bytes written (fewer than s is
// a failed write the caller must treat as an error), or -1 when the file
// cannot be opened or n < 1.
int writerecord(std::string_view name, const void* buf, int32_t n, int32_t size);

// The same on an open handle (a file descriptor of platform/files.h), for
// callers that keep their data files open. true only when the whole record
// moved; record 0 is refused.
bool readrecordat(int handle, void* buf, uint32_t n, int32_t size);
bool writerecordat(int handle, const void* buf, uint32_t n, int32_t size);

// ---- Open handles (16-bit slots, -1 = closed) ------------------------------

// Appends count bytes at the end of the file; returns the count written or -1.
int appendfile(int16_t handle, const void* buf, int32_t count);
// Reads count bytes at offset; returns the count read (short at the end) or -1.
int readat(int16_t handle, void* buf, int64_t offset, int32_t count);
// Closes the slot's handle if open, then opens the file read/write (created
// when missing) or read-only into it; the slot holds -1 on failure.
void openrw(std::string_view name, int16_t& slot);
void openread(std::string_view name, int16_t& slot);
void closeslot(int16_t& slot);

// ---- Find-first / find-next --------------------------------------------------

// One search at a time, process-wide. The caller sets `findpattern` and calls
// findfirst(); each match fills the other fields; with no (more) match
// findname[0] is 0xFF and the search is closed.
struct FINDSTATE {
    std::string findpattern;
    char findname[80] = {'\xFF'};
    uint16_t finddate = 0;   // MS-DOS date of the last write, local time
    uint16_t findtime = 0;   // MS-DOS time of the last write, local time
    uint32_t findsize = 0;   // low 32 bits of the size
    bool open = false;       // the search handle
    std::vector<platform::FileInfo> matches;
    size_t next = 0;
};
extern FINDSTATE findstate;

void findfirst();
void findnext();
// True when the last findfirst/findnext found nothing.
inline bool findended() { return static_cast<unsigned char>(findstate.findname[0]) == 0xFF; }

// ---- Command line ------------------------------------------------------------

constexpr int kMaxArgs = 20;
// Splits the command line in place into table[1..count] (table[0] is not
// set); table must have kMaxArgs + 1 entries. A line with a double quote is
// one argument (the text before the quote and the quoted text). Blanks
// separate arguments, two in a row giving an empty one; past the 20th, the
// rest of the line stays in the 20th argument.
void splitcmdline(int16_t& count, char** table, char* cmdline);

} // namespace platform
