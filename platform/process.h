// Processes: starting other programs without a shell, and watching them.
//
// Used to start the converter beside the main program, the user's editor and
// the browser. The argument vector is passed as it is: no text is ever
// interpreted by a shell here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct SpawnOptions {
    std::string workingFolder;      // logical path; empty keeps ours
    std::string stdoutFile;         // logical path; empty inherits ours
    std::string stderrFile;         // logical path; empty inherits ours
    bool stderrToStdout = false;    // wins over stderrFile
    std::vector<std::string> env;   // "NAME=value" entries, replacing ours of that name
    // In a process group of its own, so what is sent to ours (Ctrl+C at the
    // console the installer ran in) does not reach it: for a program that
    // goes on after we end, never waited for.
    bool detached = false;
    // Open descriptors of ours the program gets, at the same numbers (ours
    // are closed on exec otherwise): a lock held here is then held by the
    // program too, for as long as it keeps the descriptor.
    std::vector<int> inherit;
};

// Starts argv[0] (searched on PATH when it holds no '/') with argv. Returns
// the process id, or -1 when it could not be started (errno says why).
int spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& opts = {});

// Replaces this process with argv[0] (searched on PATH when it holds no '/')
// run with argv: the same process id, parent and terminal. Every descriptor
// but standard input, output and error is closed by the replacement, so
// nothing this process held (files, locks, the display's connection) reaches
// the new program. Returns only when the program could not be started,
// false, with errno set.
bool replaceProcess(const std::vector<std::string>& argv);

// Waits for the process; timeoutMs < 0 waits for ever. Returns true when it
// ended, with its exit code in `exitCode` (128 + signal when a signal ended
// it); false when it is still running at the timeout.
bool waitProcess(int pid, int timeoutMs, int& exitCode);

// True while the process exists and has not been reaped (one of another
// user's counts as existing).
bool processAlive(int pid);
// This program's own process id (names files only this run may own).
int currentProcessId();
// When the process started, in clock ticks since the system booted: with
// its id it names one run of one program, as an id taken again by a later
// process comes with a later start. -1 when no such process runs (one that
// has ended but is not yet reaped counts as ended) or its start cannot be
// read.
int64_t processStartTime(int pid);
void killProcess(int pid, bool hard);

// The folder of the running program (to find programs built beside it).
std::string programFolder();

// Scheduling priority of this program, as a script's first line asks for
// it. Every level is an ordinary (time-shared) priority given as a nice
// value: even the highest never puts the program in a real-time class, where
// a busy loop could starve the rest of the system.
enum class Priority : uint8_t {
    Low,      // below normal
    Normal,
    High,
    Highest,  // the script's "realtime priority"
};
constexpr int kNiceLow = 5, kNiceNormal = 0, kNiceHigh = -5, kNiceHighest = -10;

// Sets the priority of the calling thread (threads started later inherit
// it). Raising it above normal needs the system's permission; without it
// nothing changes and false is returned.
bool setPriority(Priority level);

} // namespace platform
