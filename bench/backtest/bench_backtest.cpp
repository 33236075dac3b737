// The back-test as a user starts it, on bench/race's generated database
// (100,000 races, 6 tracks, made once and kept in that benchmark's build
// folder), the databases opened exclusively and the calendar pinned to the
// fixture's last date (its cards then stand in the past, as a user's do):
//
//   BM_RaceList         the race list of the full race's track (about 16,700
//                       races walked back from ten days past today).
//                       Target: under 1 s.
//   BM_BacktestStandard a batch run over 5,000 counted races of that track,
//                       most recent first, with the standard method and two
//                       wagers, W1 "1" for 2 and W2 "12/123" for 1: each race
//                       loaded, rated quietly, its ranks and wagers tallied
//                       and the progress drawn on the settings screen (the
//                       null window). Target: under 15 s.
//   BM_BacktestMethod   the same with a custom method of four columns of five
//                       steps each. Target: under 25 s.
//
// The time per race (wall clock) is reported as "per race"; "races" is the
// count the run closed with. The first run after the database left the page
// cache reads its histories from the disk and takes several times as long.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/benchmethod.h"
#include "bench/keptfixture.h"
#include "builder/evaluate.h"
#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/colours.h"
#include "screen/dynbuf.h"
#include "screen/forms.h"
#include "screen/geometry.h"
#include "screen/text.h"
#include "screen/winshell.h"
#include "shell/wiring.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/wager.h"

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

// The system clock moved back (or on) by whole days: the run's "today" is
// the fixture's last date while its time still passes.
class PinnedClock : public platform::Clock {
public:
    // Made while the system clock is in use.
    explicit PinnedClock(int64_t offsetseconds) : system_(platform::clock()), offset_(offsetseconds) {}
    int64_t monotonicMs() override { return system_.monotonicMs(); }
    int64_t unixSeconds() override { return system_.unixSeconds() + offset_; }
    void sleepMs(int64_t ms) override { system_.sleepMs(ms); }

private:
    platform::Clock& system_;
    int64_t offset_;
};

// The date of the last stored race of a track, YYYYMMDD.
std::string lastracedate(const char* track) {
    std::string last;
    char key[64];
    for (int64_t n = store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 0); n > 0;
         n = store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 1)) {
        const std::string date(key + 4, 8);
        if (std::strncmp(key, track, 3) == 0 && date > last) last = date;
    }
    store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 0);
    return last;
}

// The screen of a batch run: mode 1 on the null window, the settings forms
// copied beside the database.
void preparescreen() {
    platform::selectBackend(platform::Backend::Null);
    screen::winshell = screen::WINSHELL{};
    screen::winshell.screenmode = 1;
    screen::geometry = screen::layoutgeometry(1, 639, 479, 640, 480);
    screen::defaultcolours();
    screen::destroybackbuffer();
    screen::ensurebackbuffer();
    screen::initdbuf();
    screen::installtext();
    screen::installforms();
    for (const char* file : {"analstd.plt", "analmet.plt", "bterror.plt", "dbmethod", "dbcomponent", "dbtable1",
                             "dbtable2"}) {
        std::string data;
        platform::readWholeFile(std::string(TORVANE_STAGE_HOME) + "/" + file, data);
        platform::writeWholeFile(std::string("\\torvroot\\") + file, data);
    }
}

// The current race (the full race's track, its last card's first race), the
// databases opened exclusively, the calendar pinned; false when the
// database is not there.
std::unique_ptr<PinnedClock> pinned;
bool preparerun() {
    store::RACEKEYPARTS parts;
    if (!preparedata() || !store::splitracekey(fullrace, parts)) return false;
    preparescreen();
    shell::installtuning();
    engine::resetracestate();
    if (engine::loadcalcdata() != 1 || store::opendatabases(0) != 1) return false;
    const std::string last = lastracedate(parts.track);
    if (last.size() != 8) return false;
    const int64_t day = platform::dayNumber(std::atoi(last.substr(0, 4).c_str()), std::atoi(last.substr(4, 2).c_str()),
                                            std::atoi(last.substr(6, 2).c_str()));
    const platform::LocalTime now = platform::localNow();
    const int64_t offset = (day - platform::dayNumber(now.year, now.month, now.day)) * 86400;
    pinned.reset();
    platform::setClock(nullptr);
    pinned = std::make_unique<PinnedClock>(offset);
    platform::setClock(pinned.get());
    engine::ppstate.current.option[engine::kPpMaxRaces] = 5;
    engine::ppstate.current.option[engine::kPpMinRaces] = 1;
    std::memcpy(engine::racestate.track, parts.track, 4);
    std::snprintf(engine::racestate.date, sizeof engine::racestate.date, "%s", last.c_str());
    engine::racestate.racenumber = 1;
    return true;
}

void finishrun() {
    store::closedatabases();
    platform::setClock(nullptr);
    pinned.reset();
    platform::batchflag = 0;
}

void setwager(int i, const char* ticket, float unit) {
    engine::BACKTESTWAGER& w = engine::tuning.wager[i];
    w = engine::BACKTESTWAGER{};
    std::snprintf(w.ticket, sizeof w.ticket, "%s", ticket);
    w.unit = unit;
    w.kind = uint16_t(tuning::parsewager(ticket, w.cost, unit, 0));
    std::memset(w.raceflags, 1, sizeof w.raceflags);
    std::memset(w.weekday, 1, sizeof w.weekday);
}

// The benchmarks' custom method of four columns, the second step of column 2
// with its own filter.
bool writemethod() {
    builder::METHOD m;
    if (!benchmethod::fourcolumns("BTBENCH4", "BT", true, m)) return false;
    builder::methodstate.method = m;
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    for (float& w : engine::tuning.profile.columnweight) w = 1;
    builder::loadcolumns();
    return builder::methodstate.evaluation[3].step[0][0] != 0;
}

void perrace(benchmark::State& state, int32_t races) {
    state.counters["races"] = races;
    state.counters["per race"] =
        benchmark::Counter(double(races), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RaceList(benchmark::State& state) {
    if (!preparerun() || engine::loadrace(1) != 1) {
        state.SkipWithError("no database");
        finishrun();
        return;
    }
    engine::setracecontext();
    engine::tuning.samesurface = 1;
    int listed = 0;
    for (auto _ : state) listed = tuning::buildracelist();
    state.counters["listed"] = listed;
    tuning::backteststate = tuning::BACKTESTSTATE{};
    finishrun();
}
BENCHMARK(BM_RaceList)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void backtestrun(benchmark::State& state, bool method) {
    if (!preparerun() || (method ? !writemethod() : false)) {
        state.SkipWithError("no database or no method");
        finishrun();
        return;
    }
    if (!method) builder::methodstate.METHODTYPE = builder::kMethodStandard;
    setwager(0, "1", 2);
    setwager(1, "12/123", 1);
    platform::batchflag = 1;
    int32_t counted = 0;
    float net[2] = {};
    for (auto _ : state) {
        tuning::tunestate.backtestraces = kRaces;
        tuning::tunestate.dateorder = 0;
        tuning::backtest();
        counted = engine::tuning.counted;
        net[0] = engine::tuning.wager[0].net;
        net[1] = engine::tuning.wager[1].net;
    }
    perrace(state, counted);
    state.counters["W1 net"] = net[0];
    state.counters["W2 net"] = net[1];
    state.SetLabel(tuning::backteststate.closing);
    builder::methodstate = builder::METHODSTATE{};
    finishrun();
}

void BM_BacktestStandard(benchmark::State& state) { backtestrun(state, false); }
BENCHMARK(BM_BacktestStandard)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_BacktestMethod(benchmark::State& state) { backtestrun(state, true); }
BENCHMARK(BM_BacktestMethod)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
