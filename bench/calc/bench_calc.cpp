// The calculated-data jobs on a generated database of 100,000 races and
// about 1,000,000 outings (made once and kept in the build folder; a stamp
// names the generator settings it was made with). Each job passes over the data files
// sequentially in blocks of about 4 MB. Beside its time each job shows what
// it read and wrote (bench/passio.h), against the files it covers and
// changes.
//
//   BM_CreatePars         races once, outings twice.      Target: under 1 s.
//   BM_CreateRatingPars   outings twice.                  Target: under 1 s.
//   BM_CreateEfficiency   outings twice.                  Target: under 1 s.
//   BM_CreateCalcData     outings once, every outing refigured against the
//                         files the jobs above wrote.     Target: under 2 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/calcdata.h"
#include "engine/calcjob.h"
#include "engine/createcalcdata.h"
#include "engine/createpars.h"
#include "engine/efficiency.h"
#include "engine/ratingpars.h"
#include "bench/passio.h"
#include "platform/runmode.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "store/racedb.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

constexpr int kRaces = 100000;
constexpr const char* kStamp = "\\torvroot\\fixture.stamp";

// Points the home folder at the kept database, making it when missing.
bool preparedata() {
    setenv("TORVANE_HOME", TORVANE_BENCH_DATA, 1);
    platform::makeFolder(TORVANE_BENCH_DATA);
    fixturegen::FIXTURESPEC spec;
    spec.races = kRaces;
    spec.minrunners = 8;  // 10 runners a race on average: about 1,000,000 outings
    spec.calcdata = false;
    char stamp[128];
    std::snprintf(stamp, sizeof stamp, "races %d min %d seed %llu calc v%d\n", spec.races,
                  spec.minrunners, static_cast<unsigned long long>(spec.seed), fixturegen::kVersion);
    std::string kept;
    if (platform::readWholeFile(kStamp, kept) && kept == stamp) return true;
    std::fprintf(stderr, "generating %d races into %s (once)...\n", kRaces, TORVANE_BENCH_DATA);
    fixturegen::FIXTURESUMMARY s;
    std::string error;
    if (!fixturegen::generate(spec, s, error)) {
        std::fprintf(stderr, "fixturegen: %s\n", error.c_str());
        return false;
    }
    std::fprintf(stderr, "races %d outings %d\n", s.races, s.outings);
    return platform::writeWholeFile(kStamp, stamp);
}

// The generated races run from 2022 on: the default years must reach them.
void pinyears() {
    const int32_t years[engine::kParYears] = {2026, 2025, 2024, 2023, 2022};
    for (int i = 0; i < engine::kParYears; i++) engine::calcjob.paryears[i] = years[i];
}

// The files a job reads or changes, and those it changes.
using FILES = std::initializer_list<const char*>;
constexpr const char* kPars = "\\torvroot\\alltracksdata.fil";
constexpr const char* kTsi = "\\torvroot\\alltrackstsidata.fil";
constexpr const char* kEff = "\\torvroot\\efficiency.fil";
constexpr const char* kDist = "\\torvroot\\distribution.fil";
constexpr const char* kChartLog = "\\torvroot\\daltcharterrors.txt";

void runjob(benchmark::State& state, int (*job)(), const char* target, FILES covered,
            FILES changed) {
    platform::batchflag = 1;
    store::opendatabases(1);
    int64_t outings = platform::fileSize(store::racedb.outings) / int64_t(sizeof(store::OUTING));
    int64_t races = platform::fileSize(store::racedb.races) / int64_t(sizeof(store::RACE));
    const benchio::IOCOUNTS before = benchio::iocounts();
    for (auto _ : state) {
        pinyears();
        if (job() != 1) {
            state.SkipWithError(engine::calcjob.lasterror.c_str());
            break;
        }
    }
    benchio::setiocounters(state, before, benchio::filebytes(covered), benchio::filebytes(changed));
    store::closedatabases();
    state.counters["outings"] = double(outings);
    state.counters["races"] = double(races);
    state.SetLabel(target);
}

using store::kOutingsFile, store::kRacesFile;

void BM_CreatePars(benchmark::State& state) {
    runjob(state, engine::createpars, "target under 1 s", {kRacesFile, kOutingsFile, kPars, kTsi},
           {kPars, kTsi});
}
void BM_CreateRatingPars(benchmark::State& state) {
    runjob(state, engine::createratingpars, "target under 1 s", {kOutingsFile, kPars}, {kPars});
}
void BM_CreateEfficiency(benchmark::State& state) {
    runjob(state, engine::createefficiency, "target under 1 s", {kOutingsFile, kEff, kDist},
           {kEff, kDist});
}
void BM_CreateCalcData(benchmark::State& state) {
    runjob(state, engine::createcalcdata, "target under 2 s",
           {kOutingsFile, kPars, kEff, kDist, kChartLog}, {kOutingsFile, kChartLog});
}

BENCHMARK(BM_CreatePars)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_CreateRatingPars)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_CreateEfficiency)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_CreateCalcData)->Unit(benchmark::kSecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    if (!preparedata()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
