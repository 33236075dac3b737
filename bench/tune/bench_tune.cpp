// Tuning over 1,000 captured races of a custom method of eight columns,
// made here in the shape a back-test captures them (8 to 12 starters, every
// column scaled 0..100, a finish for each starter, the stored payoffs), with
// two wagers: W1 "1" for 2 and W2 "12/123" for 1.
//
//   BM_Replay      one replay of the 1,000 races.            Target: under 2 ms.
//   BM_SingleTune  one weight tried at 0..100, then kept.    Target: under 0.3 s.
//   BM_SuperTune   every column, precision 10, from 1.0.     Target: under 60 s.
//
// Each prints the replays it made; the replay touches only memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "builder/method.h"
#include "engine/tuningiface.h"
#include "platform/runmode.h"
#include "tuning/backstats.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"
#include "tuning/wager.h"

namespace {

constexpr int kRaces = 1000;

void setwager(int i, const char* ticket, float unit) {
    engine::BACKTESTWAGER& w = engine::tuning.wager[i];
    std::snprintf(w.ticket, sizeof w.ticket, "%s", ticket);
    w.unit = unit;
    w.kind = uint16_t(tuning::parsewager(ticket, w.cost, unit, 0));
}

// The races, a method of eight named columns, weights 1.0 and the wagers.
void prepare() {
    platform::batchflag = 1;
    engine::tuninghooks.evaluateticket = tuning::evaluateticket;
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    for (int k = 0; k < engine::kColumns; k++)
        std::snprintf(builder::methodstate.method.column[k], sizeof builder::methodstate.method.column[k], "C%d", k);
    for (float& w : engine::tuning.profile.columnweight) w = 1;
    setwager(0, "1", 2);
    setwager(1, "12/123", 1);
    tuning::settarget('A');
    uint32_t seed = 7;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    tuning::tunealloc(size_t(kRaces) * sizeof(tuning::TUNERACE));
    tuning::CAPTUREBUFFER& c = tuning::tunerun.capture;
    c.form = builder::kMethodFile;
    for (int r = 0; r < kRaces; r++) {
        tuning::TUNERACE t{};
        const int n = 8 + int(next(5));
        int order[store::kSlots];
        for (int h = 0; h < n; h++) order[h] = h;
        for (int h = n - 1; h > 0; h--) std::swap(order[h], order[next(uint32_t(h + 1))]);
        for (int h = 0; h < store::kSlots; h++) t.excluded[h] = h >= n;
        for (int p = 0; p < n; p++) t.result.finish[order[p]] = uint8_t(p + 1);
        for (int k = 0; k < engine::kColumns; k++)
            for (int h = 0; h < store::kSlots; h++) {
                // Columns 0..3 follow the finish a little; the rest are noise.
                const float noise = float(next(1000)) / 10.0f;
                const float truth = h < n ? float(t.result.finish[h] - 1) * 100.0f / float(n) : 100.0f;
                t.values[k][h] = h >= n ? 100.0f : k < 4 ? truth * 0.2f * float(k + 1) / 4 + noise * 0.6f : noise;
            }
        for (int p = 0; p < 3; p++)
            for (int q = 0; q < 3; q++) t.result.pays[p][q] = q <= p ? 2.2f + float(next(400)) / 10.0f : 0;
        t.result.exotic[0] = 20.0f + float(next(400));
        t.result.exotic[1] = 100.0f + float(next(3000));
        t.result.exotic[2] = 500.0f + float(next(10000));
        std::memcpy(c.block.get() + c.used, &t, sizeof t);
        c.used += sizeof t;
    }
}

tuning::TUNESEARCH search() {
    tuning::TUNESEARCH s;
    s.factors = engine::kColumns;
    for (int k = 0; k < engine::kColumns; k++) s.weight[k] = 1;
    s.precision = 10;
    s.trial = [](const float* w) {
        std::memcpy(engine::tuning.profile.columnweight, w, sizeof(float) * engine::kColumns);
        tuning::replay();
        return tuning::targetvalue();
    };
    return s;
}

void BM_Replay(benchmark::State& state) {
    prepare();
    const int64_t before = tuning::tunerun.replays;
    for (auto _ : state) tuning::replay();
    state.counters["races"] = double(engine::tuning.counted);
    state.counters["replays"] = double(tuning::tunerun.replays - before);
    state.counters["target"] = double(tuning::targetvalue());
}

void BM_SingleTune(benchmark::State& state) {
    prepare();
    const int64_t before = tuning::tunerun.replays;
    float best = 0;
    for (auto _ : state) {
        tuning::TUNESEARCH s = search();
        best = tuning::singlesearch(s, 0).best;
    }
    state.counters["replays"] = double(tuning::tunerun.replays - before) / double(state.iterations());
    state.counters["target"] = double(best);
}

void BM_SuperTune(benchmark::State& state) {
    prepare();
    const int64_t before = tuning::tunerun.replays;
    tuning::SEARCHRESULT r;
    for (auto _ : state) {
        tuning::TUNESEARCH s = search();
        tuning::replay();
        s.start = tuning::targetvalue();
        r = tuning::supersearch(s);
    }
    state.counters["replays"] = double(tuning::tunerun.replays - before) / double(state.iterations());
    state.counters["passes"] = double(r.passes);
    state.counters["target"] = double(r.best);
    std::printf("SuperTune: %lld replays of %d races, %d passes, best target %.2f\n",
                static_cast<long long>(r.trials), kRaces, r.passes, double(r.best));
}

} // namespace

BENCHMARK(BM_Replay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleTune)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SuperTune)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
