// The rating passes, the jockey and trainer build and the recalculation of
// entries on a generated database of 100,000 races and about 1,000,000
// outings (made once and kept in the build folder; a stamp names the generator settings it
// was made with). The passes rewrite the database in place; each run
// recomputes the same figures. Beside its time each pass shows what it read
// and wrote (bench/passio.h), against the files it covers and changes.
//
//   BM_UpdateClassRatings   outings once.                         Target: under 1 s.
//   BM_UpdateRaceRatings    the outing list (the outing key file
//                           walked, outings once), races once.    Target: under 1 s.
//   BM_UpdateOutingRatings  outings once, one race key a race.    Target: under 1 s.
//   BM_BuildJockTrainer     races once for the rides, the keys of
//                           dbjocktrainer in key order, the races
//                           whose statistics change again.        Target: under 3 s.
//   BM_RecalcEntries        the outing list, races once, every
//                           history walked and figured.           Target: under 3 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/calcdata.h"
#include "engine/calcjob.h"
#include "engine/jocktrainer.h"
#include "engine/raceimage.h"
#include "engine/ratings.h"
#include "engine/recalc.h"
#include "bench/passio.h"
#include "platform/runmode.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "bench/keptfixture.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

constexpr int kRaces = 100000;
// Points the home folder at the kept database, making it when missing.
bool preparedata() {
    std::string fullrace;
    fixturegen::FIXTURESPEC spec;
    spec.races = kRaces;
    spec.minrunners = 8;  // 10 runners a race on average: about 1,000,000 outings
    return bench::keptfixture(TORVANE_BENCH_DATA, spec, fullrace);
}

// The files a pass reads or changes, and those it changes.
using FILES = std::initializer_list<const char*>;

void runpass(benchmark::State& state, void (*pass)(), const char* target, FILES covered,
             FILES changed) {
    platform::batchflag = 1;
    engine::loadcalcdata();
    store::opendatabases(1);
    int64_t outings = platform::fileSize(store::racedb.outings) / int64_t(sizeof(store::OUTING));
    int64_t races = platform::fileSize(store::racedb.races) / int64_t(sizeof(store::RACE));
    const benchio::IOCOUNTS before = benchio::iocounts();
    for (auto _ : state) {
        pass();
        if (!engine::calcjob.lasterror.empty()) {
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

using namespace store;  // the file names


void BM_UpdateClassRatings(benchmark::State& state) {
    runpass(state, [] { engine::updateclassratings(); }, "target under 1 s",
            {kOutingsFile, "\\torvroot\\alltracksdata.fil"}, {kOutingsFile});
}
void BM_UpdateRaceRatings(benchmark::State& state) {
    runpass(state, [] { engine::updateraceratings(1); }, "target under 1 s",
            {kRacesFile, kOutingsFile, kOutingsKeyFile}, {kRacesFile});
}
void BM_UpdateOutingRatings(benchmark::State& state) {
    runpass(state, engine::updateoutingratings, "target under 1 s",
            {kOutingsFile, kRacesFile, kRacesKeyFile}, {kOutingsFile});
}
void BM_BuildJockTrainer(benchmark::State& state) {
    runpass(state, engine::buildjocktrainer, "target under 3 s",
            {kRacesFile, kJockTrainerFile}, {kRacesFile, kJockTrainerFile});
}
void BM_RecalcEntries(benchmark::State& state) {
    engine::resetracestate();
    runpass(state, engine::recalcentries, "target under 3 s",
            {kRacesFile, kOutingsFile, kOutingsKeyFile, kWorkoutsFile, kWorkoutsKeyFile},
            {kRacesFile});
}

BENCHMARK(BM_UpdateClassRatings)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_UpdateRaceRatings)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_UpdateOutingRatings)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_BuildJockTrainer)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RecalcEntries)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (!preparedata()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
