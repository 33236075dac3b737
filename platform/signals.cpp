/*
 * Keeps a stop flag and a crash report laid out in fixed static buffers, so the handlers touch
 * only preset data and async-signal-safe calls. catchCrashSignals() copies the CrashReport into
 * laid before arming it and installing the handlers. setReportText() double-buffers the text. A
 * crash signal or writeReportAndExit() appends one log line, writes the status file under its
 * temporary name and renames it, then ends with _exit.
 */
#include "platform/signals.h"

#include "platform/files.h"
#include "platform/paths.h"

#include <cerrno>
#include <climits>
#include <iterator>
#include <csignal>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace platform {

namespace {

// Set by onStop and requestStop, read by stopRequested.
volatile sig_atomic_t stopflag = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The report, laid out for the handler: fixed buffers only.
struct LAIDOUT {
    int logfd = -1;
    char logprefix[128] = {};
    char statustemp[PATH_MAX] = {};
    char statusfinal[PATH_MAX] = {};
    int exitcode = 255;
    int renametries = 50;
    int retryms = 100;
    // Two buffers: current names the one a handler reads, and setReportText fills the other before
    // flipping.
    char text[2][kReportTextMax + 1] = {};
    volatile sig_atomic_t current = 0;
    bool armed = false;
};
LAIDOUT laid;

void copyBounded(char* dest, size_t size, std::string_view text) {
    // Truncates to size - 1 and always terminates. For example, 200 characters into 128 bytes
    // copies 127. size must be at least 1.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(dest, text.data(), n);
    dest[n] = 0;
}

void writeAll(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        // EINTR is retried. Any other error, or nothing written, stops silently because a handler
        // has no way to report it.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
}

// The status file under its temporary name, made anew: the text and a line
// end.
bool writeStatus(const char* text) {
    const int fd = createRealTempFile(laid.statustemp, 0644);
    if (fd < 0) return false;
    writeAll(fd, text);
    writeAll(fd, "\n");
    ::fsync(fd);
    ::close(fd);
    return true;
}

void writeReport() {
    const char* text = laid.text[laid.current];
    if (laid.logfd >= 0) {
        writeAll(laid.logfd, laid.logprefix);
        writeAll(laid.logfd, text);
        writeAll(laid.logfd, "\n");
    }
    for (int i = 0; i < laid.renametries; i++) {
        // Both the write and the rename are retried up to renametries times, retryms apart. The
        // defaults of 50 and 100 give up after about 5 seconds.
        if (writeStatus(text) && ::rename(laid.statustemp, laid.statusfinal) == 0) return;
        // Splits milliseconds: 1500 gives 1 s and 500000000 ns.
        timespec pause{laid.retryms / 1000, long(laid.retryms % 1000) * 1000000L};
        ::nanosleep(&pause, nullptr);
    }
}

void onStop(int) { stopflag = 1; }

void onCrash(int) {
    // When unarmed, no report is written, but the process still exits.
    if (laid.armed) writeReport();
    ::_exit(laid.exitcode);
}

void install(const int* signals, size_t count, void (*handler)(int), int flags) {
    for (size_t i = 0; i < count; i++) {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = flags;
        ::sigaction(signals[i], &sa, nullptr);
    }
}

} // namespace

void catchStopSignals() {
    stopflag = 0;
    // SA_RESTART lets interrupted blocking calls resume instead of failing with EINTR.
    install(kStopSignals, std::size(kStopSignals), onStop, SA_RESTART);
}

bool stopRequested() { return stopflag != 0; }
void requestStop() { stopflag = 1; }
void clearStop() { stopflag = 0; }

void catchCrashSignals(const CrashReport& report) {
    // Disarmed while the fields are rewritten, so a crash meanwhile writes no half-set report.
    // armed is set again only after every copy.
    laid.armed = false;
    laid.logfd = report.log ? ::fileno(report.log) : -1;
    copyBounded(laid.logprefix, sizeof laid.logprefix, report.logprefix);
    copyBounded(laid.statustemp, sizeof laid.statustemp, realPath(report.statustemp));
    copyBounded(laid.statusfinal, sizeof laid.statusfinal, realPath(report.statusfinal));
    laid.exitcode = report.exitcode;
    // Non-positive values are raised to 1, so at least one attempt is made and the pause is never
    // zero.
    laid.renametries = report.renametries > 0 ? report.renametries : 1;
    laid.retryms = report.retryms > 0 ? report.retryms : 1;
    laid.armed = true;
    // A crash inside the handler takes the default action (SA_RESETHAND).
    install(kCrashSignals, std::size(kCrashSignals), onCrash, SA_RESETHAND);
    keepCutHandler();  // a read past the end of a file cut under a view is no crash
}

void setReportText(std::string_view text) {
    const int next = 1 - laid.current;
    copyBounded(laid.text[next], sizeof laid.text[next], text);
    // current flips only after the copy is complete, so a handler sees either the whole old text
    // or the whole new one.
    laid.current = next;
}

void writeReportAndExit() {
    if (laid.armed) writeReport();
    ::_exit(laid.exitcode);
}

void releaseSignals() {
    // Disarmed before the handlers are reset.
    laid.armed = false;
    install(kStopSignals, std::size(kStopSignals), SIG_DFL, 0);
    install(kCrashSignals, std::size(kCrashSignals), SIG_DFL, 0);
    keepCutHandler();
}

} // namespace platform
