// A scripted tuning run as a user starts it: `torvane tune.SCRIPT` headless
// on a generated home of one track (3,000 races, made once and kept in the
// build folder; each run works on a fresh copy), the script choosing a
// custom method of four columns of five steps each, 500 back-test races,
// target A and precision 5, then one TUNE: the races are rated and captured,
// SuperTune searches the four column weights, and the run's lines are
// logged. Measured from the program's start to its end.
//
//   BM_ScriptTune   the whole run.               Target: under 30 s.
//
// Counters: races (the count the log's "RACES USED FOR TUNING" line gives),
// cpu_s, peak_MB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/benchmethod.h"
#include "bench/keptfixture.h"
#include "bench/wholerun/runproc.h"
#include "builder/method.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

const std::string kPristine = std::string(TORVANE_BENCH_DATA) + "/tunehome";
const std::string kWork = std::string(TORVANE_BENCH_DATA) + "/tunework";
std::string track;

std::string bin(const char* program) {
    return fs::read_symlink("/proc/self/exe").parent_path().string() + "/" + program;
}

std::string readtext(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The benchmarks' custom method of four columns, written as a method file.
bool writemethod() {
    builder::METHOD m;
    return benchmethod::fourcolumns("TBENCH", "TB", false, m) && builder::writemethod(m) >= 0;
}

// The generated home: the staged home's files, 3,000 races of one track and
// the method.
bool pristinehome() {
    const fs::path home = kPristine;
    if (!fs::exists(home / "fixture.stamp")) {
        fs::remove_all(home);
        fs::create_directories(home);
        fs::copy(TORVANE_STAGE_HOME, home, fs::copy_options::recursive);
    }
    fixturegen::FIXTURESPEC spec;
    spec.races = 3000;
    spec.tracks = 1;
    spec.minrunners = 8;
    spec.runsperhorse = 10;
    std::string fullrace;
    if (!bench::keptfixture(kPristine.c_str(), spec, fullrace)) return false;
    track = fullrace.substr(0, 3);
    while (!track.empty() && track.back() == ' ') track.pop_back();
    std::ofstream(home / "paydatauser.fil") << "Pay Data User\n";
    return writemethod();
}

void BM_ScriptTune(benchmark::State& state) {
    if (!pristinehome()) {
        state.SkipWithError("no generated home");
        return;
    }
    const std::string script = "PROFILE TUNE\nSELECT TRACK " + track +
                               "\nSTYLE METHOD = TBENCH\nNUMBER OF BACKTEST RACES 500\nTARGET A\n"
                               "SET SUPERTUNE_PRECISION 5\nTUNE\nQUIT\n";
    int races = 0;
    wholerun::RUNSTATS last;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(kWork, ec);
        fs::copy(kPristine, kWork, fs::copy_options::recursive, ec);
        std::ofstream(fs::path(kWork) / "tune.SCRIPT") << script;
        state.ResumeTiming();
        last = wholerun::run({bin("torvane"), "tune.SCRIPT"}, kWork,
                             {"TORVANE_HOME=" + kWork, "TORVANE_HEADLESS=1"}, kWork + "/bench.out");
        state.SetIterationTime(last.wallseconds);
        const std::string log = readtext(fs::path(kWork) / "tune.res");
        const size_t at = log.find("RACES USED FOR TUNING - ");
        races = at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 24);
        if (last.status != 0 || races == 0) {
            std::fputs(log.c_str(), stderr);
            state.SkipWithError("the tuning run did not log its races");
            return;
        }
    }
    state.counters["races"] = races;
    state.counters["cpu_s"] = last.cpuseconds;
    state.counters["peak_MB"] = double(last.peakrsskb) / 1024.0;
}
BENCHMARK(BM_ScriptTune)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
