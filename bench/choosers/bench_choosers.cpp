// The card history's listing and the file picker, on a generated database of
// 100,000 races (made once and kept in the build folder; a stamp names the
// generator settings it was made with).
//
//   BM_ListFirstPage   the listing thread started ahead of a track's newest
//                      card until its first page of 15 cards is written.
//                      Target: under 50 ms (the history screen waits 7.5 s).
//   BM_ListWhole       the same until the track's whole list is written.
//                      Target: under 1 s.
//   BM_PickFilePage    the file picker over 999 files: the folder read,
//                      sorted and its first page shown (without a window the
//                      wait ends at once). Target: under 50 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/keptfixture.h"
#include "engine/raceimage.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/colours.h"
#include "screen/dynbuf.h"
#include "screen/forms.h"
#include "screen/geometry.h"
#include "screen/text.h"
#include "screen/winshell.h"
#include "shell/choosers/cardchoice.h"
#include "shell/choosers/pickfile.h"
#include "store/racedb.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

constexpr int kRaces = 100000;
std::string fullrace;

bool preparedata() {
    fixturegen::FIXTURESPEC spec;
    spec.races = kRaces;
    return bench::keptfixture(TORVANE_BENCH_DATA, spec, fullrace);
}

// The listing of the track of the full race, from ten years past its cards.
template <class Done>
void listing(benchmark::State& state, Done done) {
    if (fullrace.size() < 3 || store::opendatabases(1) != 1) {
        state.SkipWithError("no database");
        return;
    }
    std::snprintf(engine::racestate.track, sizeof engine::racestate.track, "%.3s", fullrace.c_str());
    const std::string key = fullrace.substr(0, 4) + "99991231-01";
    for (auto _ : state) {
        shell::startresultslist(key);
        while (!done()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        state.PauseTiming();
        shell::stopresultslist();
        state.ResumeTiming();
    }
    store::closedatabases();
}

void BM_ListFirstPage(benchmark::State& state) {
    listing(state, [] { return shell::listready() != shell::kListWaiting; });
}
BENCHMARK(BM_ListFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListWhole(benchmark::State& state) {
    listing(state, [] {
        return shell::listready() == shell::kListNothing ||
               (shell::listready() == shell::kListReady && shell::listpages() <= 0);
    });
    state.counters["pages"] = -shell::listpages();
}
BENCHMARK(BM_ListWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PickFilePage(benchmark::State& state) {
    platform::selectBackend(platform::Backend::Null);
    static platform::TestClock clock;
    platform::setClock(&clock);
    screen::winshell = screen::WINSHELL{};
    screen::winshell.screenmode = 1;
    screen::geometry = screen::layoutgeometry(1, 639, 479, 640, 480);
    screen::defaultcolours();
    screen::destroybackbuffer();
    screen::ensurebackbuffer();
    screen::initdbuf();
    screen::installtext();
    screen::installforms();
    std::string form;
    platform::readWholeFile(std::string(TORVANE_STAGE_HOME) + "/getfolder.plt", form);
    platform::writeWholeFile("\\torvroot\\getfolder.plt", form);
    platform::makeFolder("\\torvroot\\pickbench");
    for (int i = 0; i < shell::kPickMaxEntries; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "\\torvroot\\pickbench\\horse%04d.txt", i);
        if (!platform::fileExists(name)) platform::writeWholeFile(name, "first line\r\nsecond\r\n");
    }
    char* result = nullptr;
    for (auto _ : state) {
        shell::pickmemory = shell::PICKMEMORY{};
        if (shell::pickfile("\\torvroot\\pickbench\\*.txt", "getfolder.tmp", "HORSES", state.range(0) ? "lr" : "ld",
                            result, 0) != 0) {
            state.SkipWithError("the picker did not show its page");
            break;
        }
    }
    state.SetLabel(state.range(0) ? "first lines" : "dates");
    screen::freedbuf();
    screen::destroybackbuffer();
}
BENCHMARK(BM_PickFilePage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!preparedata()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
