// `torvane` started as a user starts it, with its window on a virtual
// display (Xvfb), measured as a whole process to its first frame: the time
// from the start of the process until the window first shows the picture it
// then settles on (the data-download menu of a home with a database of
// 2,000 races), beside the same program started headless on the same home
// and ended at once by a script holding QUIT (the anchor, in the same run).
//
//   BM_FirstFrame      the process to its first frame.  Target: under 150 ms.
//   BM_HeadlessStart   `torvane q.SCRIPT` headless, start to end.
//
// How the first frame is known: the program, asked by TORVANE_FRAMELOG,
// writes a line when its window is made and one for each picture shown,
// with the monotonic clock's time and a hash of the window's pixels. The
// run is left until no picture came for a while, then asked to end; the
// settled picture is the last one shown before that, and the first frame is
// the first time the window showed it.
//
// Counters: window_ms (the window made), pictures (pictures shown up to the
// first frame), cpu_ms (processor time of the process when it had settled,
// user and system), min_ms (the fastest run). Skipped, saying so, where
// Xvfb is not installed. TORVANE_BENCH_BIN names another build's programs
// to set beside this one.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/wholerun/runproc.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

using wholerun::bin;
using wholerun::writetext;

const fs::path kData = TORVANE_BENCH_DATA;
const fs::path kPristine = kData / "pristine";
const fs::path kWork = kData / "work";

bool onpath(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// The home: the staged home with a generated database of 2,000 races, the
// purchased data set in use, the window-size question answered and the
// one-time start-up steps done (by one headless start).
bool pristinehome(std::string& error) {
    // The stamp names the generator that made the database, so a newer one
    // makes the home anew.
    const std::string settled = "fixturegen v" + std::to_string(fixturegen::kVersion) + "\n";
    {
        std::ifstream in(kPristine / "settled.stamp", std::ios::binary);
        if (std::string(std::istreambuf_iterator<char>(in), {}) == settled) return true;
    }
    std::error_code ec;
    fs::remove_all(kPristine, ec);
    fs::copy(TORVANE_STAGE_HOME, kPristine, fs::copy_options::recursive, ec);
    if (ec) {
        error = "cannot copy the staged home";
        return false;
    }
    const std::vector<std::string> env = {"TORVANE_HOME=" + kPristine.string(), "TORVANE_HEADLESS=1"};
    wholerun::RUNSTATS s = wholerun::run({bin("fixturegen"), "--races", "2000"}, kPristine.string(), env,
                                         (kData / "fixturegen.out").string());
    if (s.status != 0) {
        error = "fixturegen failed (see fixturegen.out)";
        return false;
    }
    writetext(kPristine / "paydatauser.fil", "Pay Data User\n");
    writetext(kPristine / "f2013_51a.fil", "1");
    fs::remove(kPristine / "howbig.plt", ec);
    writetext(kPristine / "q.SCRIPT", "QUIT\n");
    s = wholerun::run({bin("torvane"), "q.SCRIPT"}, kPristine.string(), env, (kData / "settle.out").string());
    if (s.status != 0) {
        error = "the first headless start failed (see settle.out)";
        return false;
    }
    writetext(kPristine / "settled.stamp", settled);
    return true;
}

bool workhome() {
    std::error_code ec;
    fs::remove_all(kWork, ec);
    fs::copy(kPristine, kWork, fs::copy_options::recursive, ec);
    return !ec;
}

// The virtual display, started on first use and stopped at exit.
struct DISPLAY {
    pid_t pid = -1;
    std::string name, error;
    DISPLAY() {
        if (!onpath("Xvfb")) {
            error = "Xvfb is not installed";
            return;
        }
        for (int n = 140 + int(::getpid() % 50); n < 240 && pid < 0; n++) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            name = ":" + std::to_string(n);
            pid = wholerun::start({"/usr/bin/env", "Xvfb", name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                                  kData.string(), {}, (kData / "xvfb.out").string());
            for (int i = 0; i < 100 && !fs::exists(socket); i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!fs::exists(socket)) {
                stop();
                error = "Xvfb did not start (see xvfb.out)";
            }
        }
        if (pid < 0 && error.empty()) error = "no free display number";
    }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~DISPLAY() { stop(); }
};
DISPLAY& display() {
    static DISPLAY d;
    return d;
}

struct LOGLINE {
    int64_t ns = 0;
    std::string what;
};

std::vector<LOGLINE> readlog(const fs::path& path) {
    std::vector<LOGLINE> lines;
    std::ifstream in(path);
    LOGLINE l;
    while (in >> l.ns >> l.what) lines.push_back(l);
    return lines;
}

int64_t nowns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count();
}

void BM_FirstFrame(benchmark::State& state) {
    std::string error;
    if (!display().error.empty()) {
        state.SkipWithError(display().error.c_str());
        return;
    }
    if (!pristinehome(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const fs::path log = kData / "frames.log";
    double windowms = 0, pictures = 0, cpu = 0, best = 1e9, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!workhome()) {
            state.SkipWithError("cannot copy the home");
            return;
        }
        fs::remove(log);
        state.ResumeTiming();
        const int64_t began = nowns();
        const pid_t pid = wholerun::start({bin("torvane")}, kWork.string(),
                                          {"TORVANE_HOME=" + kWork.string(), "DISPLAY=" + display().name,
                                           "TORVANE_FRAMELOG=" + log.string()},
                                          (kData / "torvane.out").string());
        // Settled: no picture for 750 ms after the first (at most 20 s).
        size_t seen = 0;
        auto quiet = steady::now();
        const auto limit = steady::now() + std::chrono::seconds(20);
        while (steady::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            const size_t n = readlog(log).size();
            if (n != seen) {
                seen = n;
                quiet = steady::now();
            } else if (n >= 2 && steady::now() - quiet > std::chrono::milliseconds(750)) {
                break;
            }
            if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
        }
        const double used = wholerun::cpums(pid);
        const std::vector<LOGLINE> lines = readlog(log);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (lines.size() < 2) {
            state.SkipWithError("no picture was shown (see torvane.out)");
            return;
        }
        const std::string settled = lines.back().what;
        int64_t first = 0;
        int n = 0;
        for (const LOGLINE& l : lines) {
            if (l.what == "window") {
                windowms += double(l.ns - began) / 1e6;
                continue;
            }
            n++;
            if (l.what == settled) {
                first = l.ns;
                break;
            }
        }
        const double ms = double(first - began) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        best = std::min(best, ms);
        pictures += n;
        cpu += used;
        runs++;
    }
    if (runs > 0) {
        state.counters["window_ms"] = windowms / runs;
        state.counters["pictures"] = pictures / runs;
        state.counters["cpu_ms"] = cpu / runs;
        state.counters["min_ms"] = best;
    }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_HeadlessStart(benchmark::State& state) {
    std::string error;
    if (!pristinehome(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double cpu = 0, best = 1e9, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!workhome()) {
            state.SkipWithError("cannot copy the home");
            return;
        }
        state.ResumeTiming();
        const wholerun::RUNSTATS s =
            wholerun::run({bin("torvane"), "q.SCRIPT"}, kWork.string(),
                          {"TORVANE_HOME=" + kWork.string(), "TORVANE_HEADLESS=1"}, (kData / "headless.out").string());
        if (s.status != 0) {
            state.SkipWithError("torvane q.SCRIPT failed (see headless.out)");
            return;
        }
        state.SetIterationTime(s.wallseconds);
        best = std::min(best, s.wallseconds * 1000.0);
        cpu += s.cpuseconds * 1000.0;
        runs++;
    }
    if (runs > 0) {
        state.counters["cpu_ms"] = cpu / runs;
        state.counters["min_ms"] = best;
    }
}
BENCHMARK(BM_HeadlessStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

BENCHMARK_MAIN();
