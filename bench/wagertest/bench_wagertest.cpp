// The wager test as a user starts it, on bench/race's generated database
// (100,000 races, 6 tracks, made once and kept in that benchmark's build
// folder):
//
//   BM_WagerTest   the run over 5,000 races of the full race's track, most
//                  recent first, with the standard method and a wager file
//                  of 104 tickets (wins, places, shows, exactas, trifectas
//                  and superfectas of the top picks), the databases opened
//                  exclusively, in batch mode (the list screen runs the test
//                  at once, writes the report and leaves). Target: under
//                  20 s. The time per race is reported as "per race".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/keptfixture.h"
#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "shell/wiring.h"
#include "store/racedb.h"
#include "tuning/profile.h"
#include "tuning/wager.h"
#include "tuning/wagerdefs.h"
#include "tuning/wagertest.h"

namespace {

constexpr int kRaces = 5000;
std::string fullrace;

bool preparedata() {
    fixturegen::FIXTURESPEC spec;
    spec.races = 100000;
    spec.minrunners = 8;
    spec.runsperhorse = 50;
    return bench::keptfixture(TORVANE_BENCH_DATA, spec, fullrace);
}

// 104 tickets over the kinds, unit 2.
void writewagers(const std::string& path) {
    static const char* const kTickets[] = {"1", "2", "3", "12", "123", "/1", "/12", "//1", "//123",
                                           "1/2", "12/12", "123/123", "1/2/3", "12/123/123",
                                           "1/2/3/4", "12/12/123/1234"};
    std::vector<engine::WAGERDEF> defs(engine::kWagerDefs);
    for (size_t k = 0; k < defs.size(); k++) {
        engine::WAGERDEF& d = defs[k];
        tuning::emptywagerdef(d);
        const char* t = kTickets[k % (sizeof kTickets / sizeof *kTickets)];
        std::snprintf(d.ticket, sizeof d.ticket, "%s", t);
        float cost = 0;
        d.unit = 2;
        d.kind = uint16_t(tuning::parsewager(t, cost, 2, 0));
        d.cost = cost;
    }
    tuning::writewagerfile(path, *reinterpret_cast<tuning::WAGERTABLE*>(defs.data()));
}

void BM_WagerTest(benchmark::State& state) {
    store::RACEKEYPARTS parts;
    if (!preparedata() || !store::splitracekey(fullrace, parts)) {
        state.SkipWithError("no database");
        return;
    }
    platform::selectBackend(platform::Backend::Null);
    shell::installtuning();
    engine::resetracestate();
    engine::loadcalcdata();
    store::opendatabases(0);
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    engine::ppstate.current.option[engine::kPpMaxRaces] = 5;
    engine::ppstate.current.option[engine::kPpMinRaces] = 1;
    std::memcpy(engine::racestate.track, parts.track, 4);
    std::memcpy(engine::racestate.date, parts.date, 9);
    engine::racestate.racenumber = int16_t(parts.racenumber);
    if (engine::loadrace(1) != 1 || engine::loadrace(2) != 1) {
        state.SkipWithError("race not loaded");
        store::closedatabases();
        return;
    }
    writewagers(tuning::wagerfilepath(engine::racestate.image.header, 0));
    platform::batchflag = 1;
    int32_t tested = 0;
    for (auto _ : state) {
        tuning::tunestate.backtestraces = kRaces;
        tuning::tunestate.dateorder = 0;
        tested = tuning::wagertest(1);
    }
    platform::batchflag = 0;
    state.counters["races"] = tested;
    state.counters["per race"] = benchmark::Counter(double(tested), benchmark::Counter::kIsIterationInvariantRate |
                                                                        benchmark::Counter::kInvert);
    store::closedatabases();
}
BENCHMARK(BM_WagerTest)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
