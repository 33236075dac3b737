// The method language on a race of 12 horses with 40 outings each, the
// filter's max races at 10 (a 10-outing window), every field found through
// the resolver's index in the field catalogues the program ships, the IF
// option on.
//
//   BM_Step     one step, for each kind of aggregate. Target: under 50 us.
//   BM_Column   a column of five steps from stack level 0, as the method
//               evaluator runs it. Target: under 0.3 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "builder/catalog.h"
#include "builder/evalcontext.h"
#include "builder/language.h"
#include "builder/method.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"

namespace {

// Matches the image's block count set in buildrace, so every starter evaluated has filled outings.
constexpr int kHorses = 12;

// A temporary home holding the shipped field catalogues.
std::string makehome() {
    std::string dir = (std::filesystem::temp_directory_path() / "torvane-bench-lang-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so `dir` ends up naming the
    // folder it made; on failure the empty result makes main exit with 1.
    if (!mkdtemp(dir.data())) return {};
    setenv("TORVANE_HOME", dir.c_str(), 1);
    std::error_code ec;
    // Copy errors land in `ec` and are not checked here; a missing catalogue shows up in main's
    // OUTING_DISTANCE check instead.
    for (const char* file : {"dbmethod", "dbcomponent", "dbtable1", "dbtable2"})
        std::filesystem::copy_file(std::string(TORVANE_STAGE_HOME) + "/" + file, dir + "/" + file, ec);
    return dir;
}

void buildrace() {
    engine::resetracestate();
    store::RACEIMAGE& image = engine::racestate.image;
    for (int h = 0; h < kHorses; h++) {
        store::HORSEBLOCK& b = image.horse[h];
        std::snprintf(b.animal.name, sizeof b.animal.name, "HORSE %d", h + 1);
        b.animal.program[0] = char('A' + h);
        for (int i = 0; i < 40; i++) {
            store::OUTINGSLOT& s = b.slot[i];
            // Ratings stay within 0..99, e.g. outing 3 of horse 2 (i=3, h=1) gives (111 + 11) %
            // 100 = 22.
            s.racerating = float((i * 37 + h * 11) % 100);
            s.finalpct = uint8_t((i * 13 + h) % 100);
            // Distances cycle through nine values from 1100 to 1980 in steps of 110.
            s.distance = int16_t(1100 + (i % 9) * 110);
            s.position[store::kCallFinish] = uint8_t(1 + i % 10);
            s.fieldsize = 10;
            s.gap[store::kCallFinish][store::kGapBehind] = float(i % 8);
        }
    }
    engine::racestate.imageblocks = kHorses;
    engine::ppstate.historyslots = 40;
    engine::ppstate.maxraces = 10;
    builder::methodstate.ifstate = 1;
}

// Resets the stack to level 0, then runs the steps in order.
void evaluate(const char* const* steps, int n) {
    builder::EVALCONTEXT& ec = builder::evalcontext;
    ec.stacktop = 0;
    for (int s = 0; s < n; s++) {
        const int top = ec.stacktop;
        // Each step reads the level below the current top (level 0 when the top is 0) and writes
        // the top, which is reread before every step.
        builder::evalstep(steps[s], 0, builder::stacklevel(top > 0 ? top - 1 : 0, 0),
                          builder::stacklevel(top, 0));
    }
}

const char* const kSteps[] = {
    "MAX(OUTING_RACERATING)",
    "AVERAGE(OUTING_RACERATING 5) IF GT 40 ELSE 0",
    "MEDIAN(A:OUTING_FINALPCT)",
    "SELECT_3_HIGHEST(OUTING_RACERATING)",
    "SELECT_2_MOSTRECENT_GR(OUTING_DISTANCE)",
    "SELECT_50_PERCENTILE(OUTING_FINALPCT) RLO",
};

void BM_Step(benchmark::State& state) {
    // The benchmark's argument picks the step; DenseRange below registers one run per entry of
    // kSteps.
    const char* step = kSteps[state.range(0)];
    state.SetLabel(step);
    for (auto _ : state) {
        evaluate(&step, 1);
        // Keeps the result read so the evaluation cannot be dropped as unused.
        benchmark::DoNotOptimize(builder::evalcontext.factor[0][0]);
    }
}
BENCHMARK(BM_Step)->DenseRange(0, int(std::size(kSteps)) - 1)->Unit(benchmark::kMicrosecond);

void BM_Column(benchmark::State& state) {
    // The five steps the method benchmarks give their first column, in the same order.
    static const char* const kColumn[] = {
        "AVERAGE(OUTING_RACERATING 3) ENT",
        "SELECT_2_HIGHEST(OUTING_RACERATING) ADD ENT",
        "MEDIAN(OUTING_FINALPCT) IF GT 20 ELSE 0 ENT",
        "VALUE_OF(OUTING_DISTANCE) MUL",
        "SELECT_1_MOSTRECENT_GR(OUTING_RACERATING) ADD RLO",
    };
    for (auto _ : state) {
        evaluate(kColumn, 5);
        benchmark::DoNotOptimize(builder::evalcontext.factor[0][0]);
    }
}
BENCHMARK(BM_Column)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    const std::string home = makehome();
    if (home.empty()) return 1;
    buildrace();
    float out = 0;
    // A first call with an empty name, as in the resolver benchmark's preparation, made before any
    // run is timed.
    builder::resolvevariable({}, 0, 0, out);
    // A field resolved for horse 1, outing 1 proves the catalogues are in place before the
    // benchmarks start.
    if (builder::resolvevariable("OUTING_DISTANCE", 1, 1, out) < 1) {
        std::fprintf(stderr, "no field catalogue in %s\n", TORVANE_STAGE_HOME);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
