// The method language on a race of 12 horses with 40 outings each, the
// filter's max races at 10 (a 10-outing window), every field found through
// the resolver's index in a catalogue of the size the program ships (about
// 1,500 names), the IF option on.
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

constexpr int kHorses = 12;
constexpr int kCatalogueNames = 1500;

// A temporary home with the catalogue; the fields the steps name sit among
// padding names, the last of them at the end.
std::string makehome() {
    std::string dir = (std::filesystem::temp_directory_path() / "torvane-bench-lang-XXXXXX").string();
    if (!mkdtemp(dir.data())) return {};
    setenv("TORVANE_HOME", dir.c_str(), 1);
    auto entry = [](const std::string& name, int16_t type, int16_t size, int16_t offset) {
        builder::DICTENTRY e{};
        std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
        e.type = type;
        e.size = size;
        e.offset = offset;
        return std::string(reinterpret_cast<const char*>(&e), sizeof e);
    };
    std::string data = entry("OUTING_FIG", builder::kTypeFloat, 4, 354 + 213);
    data += entry("OUTING_PCT", builder::kTypeByte, 1, 354 + 209);
    for (int k = 0; k < kCatalogueNames; k++)
        data += entry("OUTING_PADDING_" + std::to_string(k), builder::kTypeFloat, 4, 354 + 72);
    data += entry("OUTING_DISTANCE", builder::kTypeShort, 2, 354 + 112);
    std::ofstream(dir + "/dbmethod", std::ios::binary) << data;
    std::ofstream(dir + "/dbcomponent", std::ios::binary);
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
            s.racerating = float((i * 37 + h * 11) % 100);
            s.finalpct = uint8_t((i * 13 + h) % 100);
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

void evaluate(const char* const* steps, int n) {
    builder::EVALCONTEXT& ec = builder::evalcontext;
    ec.stacktop = 0;
    for (int s = 0; s < n; s++) {
        const int top = ec.stacktop;
        builder::evalstep(steps[s], 0, builder::stacklevel(top > 0 ? top - 1 : 0, 0),
                          builder::stacklevel(top, 0));
    }
}

const char* const kSteps[] = {
    "MAX(OUTING_FIG)",
    "AVERAGE(OUTING_FIG 5) IF GT 40 ELSE 0",
    "MEDIAN(A:OUTING_PCT)",
    "SELECT_3_HIGHEST(OUTING_FIG)",
    "SELECT_2_MOSTRECENT_GR(OUTING_DISTANCE)",
    "SELECT_50_PERCENTILE(OUTING_PCT) RLO",
};

void BM_Step(benchmark::State& state) {
    const char* step = kSteps[state.range(0)];
    state.SetLabel(step);
    for (auto _ : state) {
        evaluate(&step, 1);
        benchmark::DoNotOptimize(builder::evalcontext.factor[0][0]);
    }
}
BENCHMARK(BM_Step)->DenseRange(0, int(std::size(kSteps)) - 1)->Unit(benchmark::kMicrosecond);

void BM_Column(benchmark::State& state) {
    static const char* const kColumn[] = {
        "AVERAGE(OUTING_FIG 3) ENT",
        "SELECT_2_HIGHEST(OUTING_FIG) ADD ENT",
        "MEDIAN(OUTING_PCT) IF GT 20 ELSE 0 ENT",
        "VALUE_OF(OUTING_DISTANCE) MUL",
        "SELECT_1_MOSTRECENT_GR(OUTING_FIG) ADD RLO",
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
    builder::resolvevariable({}, 0, 0, out);
    if (builder::resolvevariable("OUTING_DISTANCE", 1, 1, out) < 1) {
        std::fprintf(stderr, "the catalogue did not load\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
