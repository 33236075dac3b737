// Loading the current race and the calculated data, on a generated database
// of 100,000 races and about 1,000,000 outings (made once and kept in the
// build folder; a stamp names the generator settings it was made with).
//
//   BM_LoadRace       loadrace(0) and loadrace(2) of a race of 12 runners:
//                     header, runners, every history and the horse figures,
//                     with 40 or 200 history slots, the databases opened
//                     shared or exclusively. Target: under 5 ms.
//   BM_LoadCalcData   the four calculated-data files read whole.
//                     Target: under 0.2 s.
//   BM_RateRace       runstandard of that race printed into the print file:
//                     load, filter, rate, rank, cull and print, the databases
//                     opened shared or exclusively. Target: under 10 ms.
//   BM_RateCard       the same for every race of its card (about 10 races).
//                     Target: under 100 ms.
//   BM_ApplyFilter    applyppfilter of the loaded race: the image restored
//                     from its snapshot and the race refigured, what each
//                     filter a method's columns apply costs.
//   BM_EvaluateMethod a method of 8 columns of 5 steps, two of them with a
//                     step filter, evaluated and scored on the loaded race
//                     (the shipped field catalogues). Target: under 3 ms.
//   BM_ReapplyPencilOuts  reapplypencilouts of a journal of 10,000 outing keys
//                     spread over the database, the set open shared as the
//                     downloads leave it. Target: under 2 s. The outings it
//                     marks are put back afterwards and the journal removed.
//   BM_ExportOutings  exportoutings of every track, as a script runs it (no
//                     date form, no click): every outing to "OUTINGS.CSV"
//                     and every race with a result to "RESULTS.CSV", read
//                     from the data files. Target: under 10 s; the counter
//                     gives outings written per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/evalcontext.h"
#include "builder/evaluate.h"
#include "builder/method.h"
#include "builder/report.h"
#include "engine/calcdata.h"
#include "engine/displaysiface.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "reports/exports.h"
#include "reports/penciljournal.h"
#include "store/racedb.h"
#include "bench/keptfixture.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

constexpr int kRaces = 100000;
std::string fullrace;

// Points the home folder at the kept database, making it when missing.
bool preparedata() {
    fixturegen::FIXTURESPEC spec;
    spec.races = kRaces;
    spec.minrunners = 8;  // 10 runners a race on average: about 1,000,000 outings
    spec.runsperhorse = 50;
    return bench::keptfixture(TORVANE_BENCH_DATA, spec, fullrace);
}

void BM_LoadRace(benchmark::State& state) {
    store::RACEKEYPARTS parts;
    if (!store::splitracekey(fullrace, parts)) {
        state.SkipWithError("no race of 12 runners");
        return;
    }
    engine::resetracestate();
    engine::racestate.historyslots = uint16_t(state.range(0));
    engine::loadcalcdata();
    // The normal state of the main program is shared; a long job holds the
    // set alone (the key files then keep their pages cached between calls).
    store::opendatabases(int(state.range(1)));
    state.SetLabel(state.range(1) ? "shared" : "exclusive");
    int outings = 0;
    for (auto _ : state) {
        std::memcpy(engine::racestate.track, parts.track, 4);
        std::memcpy(engine::racestate.date, parts.date, 9);
        engine::racestate.racenumber = int16_t(parts.racenumber);
        if (engine::loadrace(0) != 1 || engine::loadrace(2) != 1) {
            state.SkipWithError("race not loaded");
            break;
        }
        benchmark::DoNotOptimize(engine::racestate.image.horse[0].animal.power);
    }
    for (int k = 0; k < 12; k++)
        for (int i = 0; i < engine::racestate.historyslots; i++)
            outings += engine::racestate.image.horse[k].slot[i].date[0] != 0;
    state.counters["outings"] = outings;
    store::closedatabases();
}
BENCHMARK(BM_LoadRace)
    ->ArgNames({"slots", "shared"})
    ->Args({40, 1})
    ->Args({200, 1})
    ->Args({40, 0})
    ->Args({200, 0})
    ->Unit(benchmark::kMillisecond);

void BM_LoadCalcData(benchmark::State& state) {
    for (auto _ : state) {
        if (engine::loadcalcdata() != 1) {
            state.SkipWithError(engine::calcdata.lasterror.c_str());
            break;
        }
    }
}
BENCHMARK(BM_LoadCalcData)->Unit(benchmark::kMillisecond);

// Prints race `first`..`last` of the full race's card into the print file.
void ratecard(benchmark::State& state, bool wholecard) {
    store::RACEKEYPARTS parts;
    if (!store::splitracekey(fullrace, parts)) {
        state.SkipWithError("no race of 12 runners");
        return;
    }
    engine::resetracestate();
    engine::loadcalcdata();
    store::opendatabases(int(state.range(0)));
    state.SetLabel(state.range(0) ? "shared" : "exclusive");
    engine::ppstate.current.option[engine::kPpMaxRaces] = 5;
    engine::ppstate.current.option[engine::kPpMinRaces] = 1;
    engine::racestate.lastrace = int16_t(engine::lastracenumber(parts.track, parts.date));
    int first = wholecard ? 1 : parts.racenumber;
    int last = wholecard ? engine::racestate.lastrace : parts.racenumber;
    state.counters["races"] = last - first + 1;
    for (auto _ : state) {
        engine::openprintfile();
        engine::displays.printrace = engine::kPrintWholeCard;
        for (int r = first; r <= last; r++) {
            std::memcpy(engine::racestate.track, parts.track, 4);
            std::memcpy(engine::racestate.date, parts.date, 9);
            engine::racestate.racenumber = int16_t(r);
            if (engine::runstandard(engine::racestate.racekey, 0) != 0) {
                state.SkipWithError("race not rated");
                break;
            }
        }
        engine::closeprintfile();
    }
    engine::displays.printrace = engine::kPrintNone;
    store::closedatabases();
}

void BM_RateRace(benchmark::State& state) { ratecard(state, false); }
BENCHMARK(BM_RateRace)->ArgName("shared")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RateCard(benchmark::State& state) { ratecard(state, true); }
BENCHMARK(BM_RateCard)->ArgName("shared")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Loads the full race (12 runners) with the pinned filter; false when it
// is not there.
bool loadfullrace() {
    store::RACEKEYPARTS parts;
    if (!store::splitracekey(fullrace, parts)) return false;
    engine::resetracestate();
    engine::loadcalcdata();
    engine::ppstate.current.option[engine::kPpMaxRaces] = 5;
    engine::ppstate.current.option[engine::kPpMinRaces] = 1;
    std::memcpy(engine::racestate.track, parts.track, 4);
    std::memcpy(engine::racestate.date, parts.date, 9);
    engine::racestate.racenumber = int16_t(parts.racenumber);
    return engine::loadrace(0) == 1 && engine::loadrace(2) == 1;
}

void BM_ApplyFilter(benchmark::State& state) {
    store::opendatabases(1);
    if (!loadfullrace()) state.SkipWithError("race not loaded");
    store::closedatabases();
    for (auto _ : state) {
        engine::applyppfilter(engine::ppstate.current);
        benchmark::DoNotOptimize(engine::racestate.image.horse[0].animal.power);
    }
}
BENCHMARK(BM_ApplyFilter)->Unit(benchmark::kMicrosecond);

// The method of the benchmark: 8 columns of 5 steps; the second step of
// column 2 and the fourth of column 6 apply their own filter (3 races).
bool writebenchmethod() {
    // The shipped field catalogues the steps name, beside the database.
    std::error_code ec;
    for (const char* file : {"dbmethod", "dbcomponent", "dbtable1", "dbtable2"})
        std::filesystem::copy_file(std::string(TORVANE_STAGE_HOME) + "/" + file,
                                   std::string(TORVANE_BENCH_DATA) + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing, ec);
    static const char* const kSteps[] = {
        "AVERAGE(OUTING_RACERATING 3) ENT",
        "SELECT_2_HIGHEST(OUTING_RACERATING) ADD ENT",
        "MEDIAN(OUTING_FINALPCT) IF GT 20 ELSE 0 ENT",
        "VALUE_OF(OUTING_DISTANCE) MUL",
        "SELECT_1_MOSTRECENT_GR(OUTING_RACERATING) ADD RLO",
    };
    builder::METHOD m{};
    std::snprintf(m.name, sizeof m.name, "BENCH8");
    for (int k = 0; k < builder::kMethodColumns; k++) {
        builder::COLUMN c{};
        std::snprintf(c.name, sizeof c.name, "BC%d", k + 1);
        for (int s = 0; s < 5; s++) std::snprintf(c.step[s], sizeof c.step[s], "%s", kSteps[(s + k) % 5]);
        const int filtered = k == 1 ? 1 : k == 5 ? 3 : -1;
        if (filtered >= 0) {
            c.stepfilter[filtered] = 1;
            c.filter[filtered].option[engine::kPpMaxRaces] = 3;
            c.filter[filtered].option[engine::kPpMinRaces] = 1;
        }
        if (builder::writecolumn(c) < 0) return false;
        std::snprintf(m.column[k], sizeof m.column[k], "%s", c.name);
    }
    builder::methodstate.method = m;
    for (float& w : engine::tuning.profile.columnweight) w = 1;
    builder::loadcolumns();
    return builder::methodstate.evaluation[7].step[0][0] != 0;
}

void BM_EvaluateMethod(benchmark::State& state) {
    store::opendatabases(1);
    if (!loadfullrace()) state.SkipWithError("race not loaded");
    store::closedatabases();
    if (!writebenchmethod()) state.SkipWithError("method not written");
    for (auto _ : state) {
        builder::evalmethod();
        builder::scoremethod();
        benchmark::DoNotOptimize(engine::rated.race.score[0]);
    }
    // The values the columns found (a catalogue that was not there would
    // leave every one missing and the run trivially fast).
    int found = 0;
    for (int k = 0; k < builder::kMethodColumns; k++)
        for (int h = 0; h < 12; h++) found += builder::evalcontext.stack[0][k][h] != builder::MISSING;
    state.counters["values"] = found;
}
BENCHMARK(BM_EvaluateMethod)->Unit(benchmark::kMillisecond);

void BM_ReapplyPencilOuts(benchmark::State& state) {
    constexpr size_t kKeys = 10000;
    store::opendatabases(1);
    // Every 50th outing key whose outing is not pencilled out yet.
    std::vector<std::string> keys;
    uint32_t recno = 0;
    int n = 0;
    for (int at = store::indexfirst(store::racedb.outingskey, recno);
         at == store::kKeyPositioned && keys.size() < kKeys;
         at = store::indexnext(store::racedb.outingskey, recno)) {
        if (n++ % 50 != 0) continue;
        char key[store::kKeyWorkArea + 1] = {};
        store::indexgetkey(store::racedb.outingskey, key, int(sizeof key));
        store::OUTING o{};
        if (store::readbykey(store::racedb.outingskey, store::racedb.outings, sizeof o, key, &o,
                             1) == 1 &&
            o.status == 0 && std::strcmp(o.key, key) == 0)
            keys.push_back(key);
    }
    platform::deleteFile(reports::kPencilJournalFile);
    store::KeyCursor journal = store::indexcreate(reports::kPencilJournalFile, nullptr, 512);
    for (const std::string& k : keys) store::indexinsert(journal, k.data(), int(k.size()), 1, 0);
    store::indexclose(journal);
    for (auto _ : state)
        if (reports::reapplypencilouts() != 1) state.SkipWithError("journal not re-applied");
    state.counters["keys"] = double(keys.size());
    for (const std::string& k : keys) {
        store::OUTING o{};
        store::readbykey(store::racedb.outingskey, store::racedb.outings, sizeof o, k.c_str(), &o,
                         1);
        o.status = 0;
        store::rewritebykey(store::racedb.outingskey, store::racedb.outings, sizeof o, k.c_str(),
                            &o);
    }
    store::closedatabases();
    platform::deleteFile(reports::kPencilJournalFile);
    platform::deleteFile(std::string(reports::kPencilJournalFile) + store::kKeyCounterSuffix);
}
BENCHMARK(BM_ReapplyPencilOuts)->Unit(benchmark::kMillisecond);

} // namespace

void BM_ExportOutings(benchmark::State& state) {
    platform::batchflag = 1;
    engine::displays.alltracks = 1;
    int64_t outings = 0;
    for (auto _ : state) {
        if (reports::exportoutings() == 0) {
            state.SkipWithError("the export failed");
            break;
        }
        state.PauseTiming();
        std::string text;
        platform::readWholeFile("\\torvroot\\OUTINGS.CSV", text);
        outings = 0;
        for (char c : text) outings += c == '\n';
        outings--;  // the header
        state.ResumeTiming();
    }
    state.counters["outings"] = double(outings);
    state.counters["outings/s"] = benchmark::Counter(double(outings) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    platform::batchflag = 0;
}
BENCHMARK(BM_ExportOutings)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!preparedata()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
