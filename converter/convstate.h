// The converter's process-wide state: what one run of the converter keeps
// from file to file, and its log.
//
// The converter program sets it up at the start of a run (the overwrite
// flag, the log) and tears it down at the end; the conversion of each file
// reads and updates it. Tests reset it with resetconvstate().
#pragma once

#include <cstdio>
#include <string>

namespace converter {

// The converter's log of a run, in the home folder.
constexpr const char* kConvLogFile = "\\torvroot\\filesconverted.txt";

struct CONVSTATE {
    // The replace argument for OUTING and WORKOUT records: 1 replaces a
    // record already stored, any other value keeps it. RACE records are
    // always replaced.
    int overwrite = 1;
    // The track code (3 characters and a zero byte) of the file converted
    // last, as the file's first line gives it, before any remapping; all
    // zero until that line is read.
    char trackoffile[4] = {};
    // The log stream (kConvLogFile, opened for appending), or none.
    std::FILE* log = nullptr;
    // Why the last conversion failed.
    std::string lasterror;
    // The run rebuilds (the command line's number 1): a card waiting in
    // "programs" without its results is converted whole all the same, as the
    // only source its races and outings still have.
    bool rebuild = false;
};
extern CONVSTATE convstate;

// Closes the log and the trouble rules and resets the state.
void resetconvstate();

// Opens the log for appending; 1, or 0 when it cannot be opened.
int openconvlog();
void closeconvlog();
// Writes one line (printf-style, the caller gives the line end) to the log
// when it is open, and flushes it.
void convlog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace converter
