// The field resolver over the shipped catalogues (copied from the staged home
// into a temporary home), on a race image with 12 starters of 10 outings.
//
//   BM_Resolve        1,000,000 resolvevariable calls over a mix of outing,
//                     workout, starter, race and per-track table names (some
//                     lower case, some race-wide with a count), through the
//                     name index built at load. Target: under 0.2 s.
//   BM_ResolveLinear  the same names found by a plain first-match search of
//                     the catalogues, what the index replaces (comparison).
#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "builder/catalog.h"
#include "engine/calcdata.h"
#include "engine/raceimage.h"
#include "store/reftables.h"

namespace {

const char* const kFields[] = {
    "OUTING_FINALPCT)",     "OUTING_SEGSPEED8 5)",  "A:OUTING_PACEFIG2 3)", "outing_distance)",
    "OUTING_GAP9_2) IF GT 3", "OUTING_WOTIME)",     "ANIMAL_ODDS)",         "ANIMAL_JOCKEYTHISYEAR2)",
    "RACE_PURSE)",          "EFF_GROUP2_MEAN9)",    "PAR_GROUP1_MEAN39)",   "OUTING_CLASSRATING)",
    "OUTING_OWNTIME8)",     "OUTING_PACEPCT3)",     "ANIMAL_STATE)",        "OUTING_NOSUCHFIELD)",
};
constexpr int kCalls = 1000000;

bool prepare() {
    static bool done = false, ok = false;
    if (done) return ok;
    done = true;
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / ("torvane-bench-resolver-" + std::to_string(getpid()));
    fs::create_directories(home);
    std::error_code ec;
    for (const char* c : {"dbmethod", "dbcomponent", "dbtable1", "dbtable2"})
        fs::copy_file(fs::path(TORVANE_STAGE_HOME) / c, home / c, fs::copy_options::overwrite_existing, ec);
    setenv("TORVANE_HOME", home.c_str(), 1);
    engine::resetracestate();
    engine::clearcalcdata();
    store::RACEIMAGE& im = engine::racestate.image;
    std::memcpy(im.header.key, "CD 20240101-01", 15);
    im.header.distance = 1760;
    im.header.surface = 'D';
    const int cd = store::trackindex("CD");
    engine::calcdata.eff.row[cd][0].distance = 1760;
    engine::calcdata.eff.row[cd][0].group[1].mean[8] = 70;
    engine::calcdata.pars.row[cd][0].distance = 1760;
    engine::calcdata.pars.row[cd][0].group[0].mean[38] = 95;
    for (int h = 0; h < 12; h++)
        for (int o = 0; o < 10; o++) {
            im.horse[h].slot[o].finalpct = uint8_t(60 + o);
            im.horse[h].slot[o].segspeed[7] = 50.0f + h;
        }
    float out;
    builder::methodstate = builder::METHODSTATE{};
    ok = builder::resolvevariable("", 0, 0, out) == 0 && builder::methodstate.catalogues;
    builder::tablevariable(-1, 0, out);
    fs::remove_all(home, ec);
    return ok;
}

void BM_Resolve(benchmark::State& state) {
    if (!prepare()) {
        state.SkipWithError("the staged catalogues could not be loaded");
        return;
    }
    constexpr int nf = int(std::size(kFields));
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; i++) {
            float out;
            builder::resolvevariable(kFields[i % nf], 1 + i % 12, 1 + i % 10, out);
            sum += out;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["calls"] = kCalls;
}
BENCHMARK(BM_Resolve)->Unit(benchmark::kMillisecond);

// The first entry of a catalogue with the name, by a plain search.
int linear(const builder::CATALOGUE& c, const char* name, size_t n) {
    const builder::DICTENTRY* e = builder::dictentries(c);
    for (int i = 0; i <= c.entries; i++)
        if (strncasecmp(e[i].name, name, n) == 0 && e[i].name[n] == 0) return i;
    return -1;
}

void BM_ResolveLinear(benchmark::State& state) {
    if (!prepare()) {
        state.SkipWithError("the staged catalogues could not be loaded");
        return;
    }
    constexpr int nf = int(std::size(kFields));
    long found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; i++) {
            const char* f = kFields[i % nf];
            if (const char* colon = std::strchr(f, ':')) f = colon + 1;
            const size_t n = std::strcspn(f, " )");
            int k = linear(builder::methodstate.METHODDATATABLE, f, n);
            for (int t = 0; k < 0 && t < 2; t++) k = linear(builder::methodstate.TABLEDATA[t], f, n);
            found += k;
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["calls"] = kCalls;
}
BENCHMARK(BM_ResolveLinear)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
