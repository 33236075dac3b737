// The race set's open on generated homes of 1,500 and of 100,000 races
// (each made once and kept in the build folder; a stamp names the generator
// settings it was made with):
//
//   BM_OpenSet   opendatabases and closedatabases, shared (as the main
//                program opens the set at its start and for its commands)
//                and alone (as a long job does). The counters give the
//                read calls (rd_calls) and bytes read (read) of one open
//                and close: an open reads each key file's header and root,
//                so they are the same on both homes.
//                                 Target: rd_calls the same on both homes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/keptfixture.h"
#include "bench/passio.h"
#include "store/racedb.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

// The two homes, by their number of races.
std::string homeof(int races) { return std::string(TORVANE_BENCH_DATA) + "/races" + std::to_string(races); }

bool preparehome(int races) {
    fixturegen::FIXTURESPEC spec;
    spec.races = races;
    if (races <= 1500) {
        spec.tracks = 2;
    } else {
        spec.minrunners = 8;  // 10 runners a race on average: about 1,000,000 outings
    }
    std::string fullrace;
    return bench::keptfixture(homeof(races).c_str(), spec, fullrace);
}

void BM_OpenSet(benchmark::State& state) {
    const int races = int(state.range(0));
    const int shared = int(state.range(1));
    setenv("TORVANE_HOME", homeof(races).c_str(), 1);
    state.SetLabel(shared ? "shared" : "alone");
    const benchio::IOCOUNTS before = benchio::iocounts();
    for (auto _ : state) {
        if (store::opendatabases(shared) != 1) {
            state.SkipWithError("the set did not open");
            break;
        }
        store::closedatabases();
    }
    const benchio::IOCOUNTS after = benchio::iocounts();
    const double n = state.iterations() > 0 ? double(state.iterations()) : 1.0;
    state.counters["rd_calls"] = double(after.syscr - before.syscr) / n;
    state.counters["read"] = benchmark::Counter(double(after.rchar - before.rchar) / n,
                                                benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}
BENCHMARK(BM_OpenSet)
    ->ArgNames({"races", "shared"})
    ->Args({1500, 1})
    ->Args({100000, 1})
    ->Args({1500, 0})
    ->Args({100000, 0})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!preparehome(1500) || !preparehome(100000)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
