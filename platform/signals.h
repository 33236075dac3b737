// Signals: stop requests and crash reports of a program that runs without a
// window (the converter).
//
// A stop signal (SIGINT, SIGTERM, SIGHUP) only sets a flag that the program
// reads at its next safe point. A crash signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT) writes a report laid out beforehand, with
// async-signal-safe calls only (no allocation, no stdio, no locks), and ends
// the process: one line appended to a log stream, a status file written
// under a temporary name and renamed to its final one, then _exit.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// Texts longer than this are cut in a report.
constexpr size_t kReportTextMax = 1024;

struct CrashReport {
    std::FILE* log = nullptr;   // the log stream; its descriptor is written directly
    std::string logprefix;      // log line: logprefix, the report text, "\n"
    std::string statustemp;     // logical paths: the status file's temporary
    std::string statusfinal;    // and final name; it holds the text and "\n"
    int exitcode = 255;
    int renametries = 50;       // renames tried, retryms apart, before giving up
    int retryms = 100;
};

// Installs the stop handlers; the flag starts clear.
void catchStopSignals();
bool stopRequested();
void requestStop();
void clearStop();

// Lays out the report (the paths are resolved here) and installs the crash
// handlers. Call again when the log stream changes. A SIGBUS of a read past
// the end of a file cut under a view or window stays no crash (see "Files
// cut under a mapping" in platform/files.h): that handler keeps first.
void catchCrashSignals(const CrashReport& report);
// Sets the text of the report (the file being processed). Safe against a
// signal arriving while it runs: the handler sees the old or the new text.
void setReportText(std::string_view text);
// Writes the report as a crash would and ends the process with its exit
// code. For a stop that cannot wait for a safe point.
[[noreturn]] void writeReportAndExit();
// Restores the default handling of the crash and stop signals.
void releaseSignals();

} // namespace platform
