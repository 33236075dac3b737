// Tuning: the capture of rated races in both forms, the replay's composites,
// ranks, tallies and wagers, the day and race filter of the target letter,
// the buffer's bounds and its failure, and the two searches, driven through
// a synthetic target where the search's own steps are under test and
// through real replays where the weights and their statistics are.
#include "tuning/tune.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builder/evalcontext.h"
#include "builder/method.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/runmode.h"
#include "tests/engine/ratingfixture.h"
#include "tests/shell/screensfixture.h"
#include "tuning/backstats.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/wager.h"

namespace {

using screenstest::ScreensTest;

class Tune : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        for (const char* f : {"supermsg.plt", "sngltune.plt"}) copystaged(f);
        reset();
    }
    void TearDown() override {
        reset();
        ScreensTest::TearDown();
    }
    static void reset() {
        ratingfixture::resetrating();
        engine::tuninghooks = engine::TUNINGHOOKS{};
        engine::tuninghooks.evaluateticket = tuning::evaluateticket;
        engine::tuninghooks.supertunemode = tuning::supertunemode;
        builder::resetevalcontext();
        builder::methodstate = builder::METHODSTATE{};
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        tuning::tunerun = tuning::TUNINGRUN{};
        tuning::backstats = tuning::BACKSTATS{};
        tuning::wagerstate = tuning::WAGERSTATE{};
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::backteststate = tuning::BACKTESTSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
        platform::batchflag = 0;
    }
};

// ---- Synthetic captured races --------------------------------------------------------------

// A standard-form race of n starters: values[f][h] given per horse as one
// value for every factor unless set apart; finish by slot; all payoffs 4.
tuning::TUNERACESTD stdrace(const std::vector<float>& value, const std::vector<int>& finish) {
    tuning::TUNERACESTD r{};
    for (int h = 0; h < store::kSlots; h++) {
        r.excluded[h] = h >= int(value.size());
        for (int f = 0; f < engine::kFactors; f++) r.values[f][h] = h < int(value.size()) ? value[size_t(h)] : 100;
    }
    for (size_t h = 0; h < finish.size(); h++) r.result.finish[h] = uint8_t(finish[h]);
    for (auto& row : r.result.pays)
        for (float& p : row) p = 4;
    r.result.exotic[0] = r.result.exotic[1] = r.result.exotic[2] = 10;
    return r;
}

template <class R> void load(const std::vector<R>& races, int16_t form) {
    ASSERT_TRUE(tuning::tunealloc(races.size() * sizeof(R)));
    tuning::CAPTUREBUFFER& c = tuning::tunerun.capture;
    for (const R& r : races) std::memcpy(c.block.get() + c.used, &r, sizeof r), c.used += sizeof r;
    c.form = form;
}

void setweights(std::initializer_list<float> w) {
    int k = 0;
    for (float v : w) engine::tuning.profile.weight[k++] = v;
}

// ---- Capture ---------------------------------------------------------------------------------

// A rated race in the image: four starters, finish order by slot 2, 0, 1, 3.
void ratedimage(const char* key) {
    ratingfixture::horses(4);
    store::RACEIMAGE& image = engine::racestate.image;
    store::setfield(image.header.key, key);
    const uint8_t finish[4] = {2, 3, 1, 4};
    std::memcpy(image.trailer.finish, finish, 4);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) image.trailer.pays[i][j] = float(10 * i + j);
    image.trailer.quinella = 7;
    image.trailer.exacta = 21;
    image.trailer.trifecta = 31;
    image.trailer.superfecta = 41;
    engine::RATEDRACE& rr = engine::rated.race;
    for (int h = 0; h < store::kSlots; h++) {
        rr.excluded[h] = h >= 4;
        for (int f = 0; f < engine::kFactors; f++) rr.scaled[f][h] = float(f * 10 + h);
        for (int k = 0; k < engine::kColumns; k++) builder::evalcontext.factor[k][h] = float(k * 10 + h + 0.5);
    }
}

TEST_F(Tune, CaptureWritesBothFormsAndRestoresTheResult) {
    engine::tuning.tunemode = 3;
    tuning::backteststate.listcount = 4;
    ratedimage("AQU 20261211-05");
    engine::supertunemode(1);
    const tuning::CAPTUREBUFFER& c = tuning::tunerun.capture;
    ASSERT_EQ(c.used, sizeof(tuning::TUNERACESTD));
    tuning::TUNERACESTD s;
    std::memcpy(&s, c.block.get(), sizeof s);
    EXPECT_EQ(s.excluded[3], 0);
    EXPECT_EQ(s.excluded[4], 1);
    EXPECT_EQ(s.values[6][2], 62.0f);
    EXPECT_EQ(s.result.finish[0], 2);
    EXPECT_EQ(s.result.pays[2][1], 21.0f);
    EXPECT_EQ(s.result.spare, 7.0f);  // the quinella: kept, never read back
    EXPECT_EQ(s.result.exotic[2], 41.0f);

    // A search armed captures nothing more; nor does tune mode 0.
    tuning::backteststate.armed = 1;
    engine::supertunemode(1);
    tuning::backteststate.armed = 0;
    engine::tuning.tunemode = 0;
    engine::supertunemode(1);
    EXPECT_EQ(c.used, sizeof(tuning::TUNERACESTD));

    // The custom form, in a run of its own.
    tuning::tuningoff();
    EXPECT_EQ(engine::tuning.tunemode, 0);
    engine::tuning.tunemode = 3;
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    engine::supertunemode(1);
    ASSERT_EQ(c.used, sizeof(tuning::TUNERACE));
    tuning::TUNERACE m;
    std::memcpy(&m, c.block.get(), sizeof m);
    EXPECT_EQ(+m.values[7][3], 73.5f);
    EXPECT_EQ(+m.result.spare, 0.0f);
    EXPECT_EQ(+m.result.exotic[0], 21.0f);

    // The result block goes back into the trailer, all but the spare.
    store::RACETRAILER& t = engine::racestate.image.trailer;
    t = store::RACETRAILER{};
    tuning::tunerestoreresult(m.result);
    EXPECT_EQ(+t.finish[2], 1);
    EXPECT_EQ(+t.pays[1][2], 12.0f);
    EXPECT_EQ(+t.exacta, 21.0f);
    EXPECT_EQ(+t.superfecta, 41.0f);
    EXPECT_EQ(+t.quinella, 0.0f);
}

// The target letter's day and race set filters the capture: 'H' with race 5
// switched off in the second set drops race 5, 'A' keeps it; the capture
// never writes past the block sized for the race list.
TEST_F(Tune, CaptureFilterAndRoom) {
    engine::tuning.tunemode = 3;
    engine::tuning.wager[1].raceflags[5] = 0;
    struct Case { char letter; const char* key; bool captured; } cases[] = {
        {'H', "AQU 20261211-05", false},
        {'H', "AQU 20261211-06", true},
        {'J', "AQU 20261211-05", false},
        {'E', "AQU 20261211-05", true},   // the first set allows it
        {'A', "AQU 20261211-05", true},
    };
    for (const Case& k : cases) {
        tuning::tuningoff();
        engine::tuning.tunemode = 3;
        tuning::backteststate.listcount = 3;
        tuning::settarget(k.letter);
        ratedimage(k.key);
        engine::supertunemode(1);
        EXPECT_EQ(tuning::tunerun.capture.used, k.captured ? sizeof(tuning::TUNERACESTD) : 0u) << k.letter << " " << k.key;
    }
    // A weekday switched off in the first set: 2026-12-11 is a Friday.
    engine::tuning.weekday[5] = 0;
    EXPECT_FALSE(tuning::capturefilter('F', 6, "20261211"));
    EXPECT_TRUE(tuning::capturefilter('F', 6, "20261212"));
    EXPECT_TRUE(tuning::capturefilter('B', 6, "20261211"));

    tuning::settarget('A');
    tuning::tuningoff();
    engine::tuning.tunemode = 3;
    tuning::backteststate.listcount = 2;
    for (int k = 0; k < 5; k++) engine::supertunemode(1);
    EXPECT_EQ(tuning::tunerun.capture.used, 2 * sizeof(tuning::TUNERACESTD));
}

// ---- Replay ----------------------------------------------------------------------------------

// Composites and ranks of one race in each form, by weights and values.
TEST_F(Tune, ReplayCompositesAndRanks) {
    struct Case {
        const char* what;
        std::vector<float> weights;  // 7 standard weights
        std::vector<float> values;   // one value per horse, every factor
        std::vector<float> score;    // the composites
        std::vector<float> rank;
    } cases[] = {
        {"all weights 0: no factor, ranks by entry", {0, 0, 0, 0, 0, 0, 0}, {10, 20, 30}, {999, 999, 999}, {1, 2, 3}},
        {"negative weights", {-1, -1, -1, -1, -1, -1, -1}, {30, 20, 10}, {999, 999, 999}, {1, 2, 3}},
        {"one weight", {2, 0, 0, 0, 0, 0, 0}, {30, 20, 10}, {3, 2, 1}, {3, 2, 1}},
        {"100 counts", {1, 1, 1, 1, 1, 1, 1}, {100, 50, 20}, {10, 5, 2}, {3, 2, 1}},
        {"100.5 does not", {1, 1, 1, 1, 1, 1, 1}, {100.5f, 50, 20}, {999, 5, 2}, {3, 2, 1}},
        {"a negative value counts in the standard form", {1, 1, 1, 1, 1, 1, 1}, {-10, 50, 20}, {-1, 5, 2}, {1, 3, 2}},
    };
    for (const Case& c : cases) {
        int k = 0;
        for (float w : c.weights) engine::tuning.profile.weight[k++] = w;
        tuning::tunefree();
        load(std::vector<tuning::TUNERACESTD>{stdrace(c.values, {1, 2, 3})}, builder::kMethodStandard);
        tuning::replay();
        for (size_t h = 0; h < c.values.size(); h++) {
            EXPECT_FLOAT_EQ(engine::rated.race.score[h], c.score[h]) << c.what << " slot " << h;
            EXPECT_EQ(engine::rated.race.rank[h], c.rank[h]) << c.what << " slot " << h;
            EXPECT_EQ(engine::rated.rankbyte[h], uint8_t(c.rank[h])) << c.what << " slot " << h;
        }
    }

    // The custom form: undefined columns and values out of 0..100 count for
    // nothing, a negative value neither; all weights 0 give 10 for everyone.
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    std::strcpy(builder::methodstate.method.column[0], "COLA");
    std::strcpy(builder::methodstate.method.column[1], "COLB");
    tuning::TUNERACE r{};
    for (int h = 0; h < store::kSlots; h++) r.excluded[h] = h >= 4;
    const float v0[4] = {100, 100.5f, -5, 40}, v1[4] = {20, 30, 40, 200}, v2[4] = {0, 0, 0, 0};
    for (int h = 0; h < 4; h++) r.values[0][h] = v0[h], r.values[1][h] = v1[h], r.values[2][h] = v2[h];
    r.result.finish[0] = 1;
    for (float& w : engine::tuning.profile.columnweight) w = 1;
    tuning::tunefree();
    load(std::vector<tuning::TUNERACE>{r}, builder::kMethodFile);
    tuning::replay();
    const float score[4] = {6, 3, 4, 4};  // column 2 has no name: never counted
    const float rank[4] = {4, 1, 2, 3};   // 4 and 4 tie: entry order
    for (int h = 0; h < 4; h++) {
        EXPECT_FLOAT_EQ(engine::rated.race.score[h], score[h]) << "custom slot " << h;
        EXPECT_EQ(engine::rated.race.rank[h], rank[h]) << "custom slot " << h;
    }
    EXPECT_EQ(engine::rated.race.rank[4], 24.0f);  // excluded
    for (float& w : engine::tuning.profile.columnweight) w = 0;
    tuning::replay();
    for (int h = 0; h < 4; h++) {
        EXPECT_FLOAT_EQ(engine::rated.race.score[h], 10) << "custom, no weight, slot " << h;
        EXPECT_EQ(engine::rated.race.rank[h], float(h + 1)) << "custom, no weight, slot " << h;
    }
}

// Tallies, percentages and wagers over three races; an empty buffer gives 0
// everywhere; a race whose payoffs both wagers miss leaves the count once.
TEST_F(Tune, ReplayStatistics) {
    setweights({1, 0, 0, 0, 0, 0, 0});
    std::strcpy(engine::tuning.wager[0].ticket, "1");
    engine::tuning.wager[0].kind = tuning::kWagerWin;
    engine::tuning.wager[0].unit = 2;
    engine::tuning.wager[0].cost = 2;
    std::strcpy(engine::tuning.wager[1].ticket, "1/2");
    engine::tuning.wager[1].kind = tuning::kWagerExacta;
    engine::tuning.wager[1].unit = 2;
    engine::tuning.wager[1].cost = 2;
    // Slot 0 is the top pick in every race (lowest value).
    std::vector<tuning::TUNERACESTD> races = {
        stdrace({10, 20, 30, 40}, {1, 2, 3, 4}),  // top pick wins, exacta hits
        stdrace({10, 20, 30, 40}, {2, 1, 3, 4}),  // second
        stdrace({10, 20, 30, 40}, {4, 3, 1, 2}),  // fourth
    };
    races[0].result.pays[0][0] = 6;   // 6 for 2
    races[0].result.exotic[0] = 20;   // exacta 20 for 2
    load(races, builder::kMethodStandard);
    tuning::settarget('A');
    tuning::replay();
    EXPECT_EQ(engine::tuning.counted, 3);
    EXPECT_EQ(engine::rated.ranktally[0], 1u);
    EXPECT_EQ(engine::rated.ranktally[1], 2u);  // rank 2 within the first two: races 1 and 2
    EXPECT_EQ(engine::rated.ranktally[2], 3u);
    EXPECT_NEAR(tuning::backstats.pickpct[0], 100.0f / 3, 1e-4);
    EXPECT_NEAR(tuning::targetvalue(), 100.0f / 3, 1e-4);
    const engine::BACKTESTWAGER& w1 = engine::tuning.wager[0];
    const engine::BACKTESTWAGER& w2 = engine::tuning.wager[1];
    EXPECT_EQ(w1.bets, 3);
    EXPECT_EQ(w1.hits, 1);
    EXPECT_FLOAT_EQ(w1.net, 6 - 6);    // one win of 6 against three bets of 2
    EXPECT_EQ(w2.hits, 1);
    EXPECT_FLOAT_EQ(w2.net, 20 - 6);
    EXPECT_FLOAT_EQ(tuning::backstats.result[1].bankroll, 14);

    // Both wagers miss their payoffs in race 3: it leaves the count once.
    races[2].result.pays[0][0] = 0;
    races[2].result.exotic[0] = 0;
    tuning::tunefree();
    load(races, builder::kMethodStandard);
    tuning::replay();
    EXPECT_EQ(engine::tuning.counted, 2);

    // An empty buffer.
    tuning::tunefree();
    tuning::replay();
    EXPECT_EQ(engine::tuning.counted, 0);
    for (float p : tuning::backstats.pickpct) EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(tuning::backstats.result[0].roi, 0.0f);
}

// ---- The searches on a synthetic target -----------------------------------------------------

struct TRIALLOG {
    std::vector<std::vector<float>> weights;
};

tuning::TUNESEARCH synthetic(int factors, std::function<float(const float*)> target, TRIALLOG* log = nullptr) {
    tuning::TUNESEARCH s;
    s.factors = factors;
    s.trial = [target, log, factors](const float* w) {
        if (log) log->weights.emplace_back(w, w + factors);
        return target(w);
    };
    return s;
}

TEST_F(Tune, SingleSearch) {
    // A flat target: the weight becomes 0, after 101 trials and the last.
    tuning::TUNESEARCH flat = synthetic(3, [](const float*) { return 5.0f; });
    flat.weight[1] = 40;
    tuning::SEARCHRESULT r = tuning::singlesearch(flat, 1);
    EXPECT_EQ(flat.weight[1], 0.0f);
    EXPECT_EQ(r.trials, 102);
    EXPECT_EQ(r.best, 5.0f);
    // A peak over a plateau: the lowest weight of the best value wins.
    tuning::TUNESEARCH peak = synthetic(2, [](const float* w) { return w[0] >= 37 && w[0] <= 60 ? 9.0f : 1.0f; });
    r = tuning::singlesearch(peak, 0);
    EXPECT_EQ(peak.weight[0], 37.0f);
    EXPECT_EQ(r.best, 9.0f);
}

TEST_F(Tune, SuperSearchPassesAndPrecision) {
    // All factors locked: no weight changes, each pass one trial, the run
    // ends after `precision` passes, then the best setting once more.
    struct Case { int precision; int passes; } cases[] = {{10, 10}, {1, 1}, {3, 3}};
    for (const Case& c : cases) {
        tuning::TUNESEARCH s = synthetic(3, [](const float*) { return 1.0f; });
        s.weight[0] = s.weight[1] = s.weight[2] = -1;
        s.precision = c.precision;
        const tuning::SEARCHRESULT r = tuning::supersearch(s);
        EXPECT_EQ(r.passes, c.passes) << c.precision;
        EXPECT_EQ(r.trials, c.passes + 1) << c.precision;
        EXPECT_EQ(s.weight[1], -1.0f);
    }
    // Precision 1 ends after the first pass even when it found a new best.
    tuning::TUNESEARCH s = synthetic(2, [](const float* w) { return -std::fabs(w[0] - 30) - std::fabs(w[1] - 70); });
    s.start = -1000;
    s.precision = 1;
    tuning::SEARCHRESULT r = tuning::supersearch(s);
    EXPECT_EQ(r.passes, 1);
    EXPECT_EQ(s.weight[0], 30.0f);
    EXPECT_EQ(s.weight[1], 70.0f);
    EXPECT_EQ(r.best, 0.0f);
    // A locked factor keeps its value while the others move.
    s = synthetic(3, [](const float* w) { return -std::fabs(w[0] - 30) - std::fabs(w[2] - 5); });
    s.start = -1000;
    s.weight[1] = -1;
    tuning::supersearch(s);
    EXPECT_EQ(s.weight[0], 30.0f);
    EXPECT_EQ(s.weight[1], -1.0f);
    EXPECT_EQ(s.weight[2], 5.0f);
}

// A new best on the third factor of the order sends the sweep back to the
// second; the first is not tried again in that sweep.
TEST_F(Tune, SuperSearchRestartsAtTheSecondFactor) {
    TRIALLOG log;
    // Factor 2 pays at 50, and only once factor 1 ... any value: the first
    // improvement of the run that is a new best comes on factor 2.
    tuning::TUNESEARCH s = synthetic(3, [](const float* w) { return w[2] == 50 ? 1.0f : 0.0f; }, &log);
    s.start = 0.5f;  // the pass's common value gives 0: not a new best
    s.precision = 1;
    tuning::supersearch(s);
    // Trials: the pass start, 101 of factor 0, 101 of factor 1, 101 of
    // factor 2 (the new best at 50), then factor 1 again, then factor 2.
    ASSERT_GE(log.weights.size(), size_t(1 + 3 * 101 + 101));
    const size_t after = 1 + 3 * 101;
    for (size_t t = after; t < after + 101; t++) {
        EXPECT_EQ(log.weights[t][0], 0.0f) << t;   // factor 0 stays at the pass value
        EXPECT_EQ(log.weights[t][1], float(t - after)) << t;
        EXPECT_EQ(log.weights[t][2], 50.0f) << t;
    }
    EXPECT_EQ(s.weight[2], 50.0f);

    // Order options: by the collection run's win% of each factor.
    tuning::TUNESEARCH o;
    o.factors = 4;
    const float stat[4] = {20, 35, 20, 10};
    std::memcpy(o.statistic, stat, sizeof stat);
    struct Case { uint8_t order; int expect[4]; } cases[] = {
        {0, {0, 1, 2, 3}}, {1, {1, 0, 2, 3}}, {2, {3, 0, 2, 1}}, {3, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        o.order = c.order;
        int order[8] = {};
        tuning::searchorder(o, order);
        for (int k = 0; k < 4; k++) EXPECT_EQ(order[k], c.expect[k]) << int(c.order) << " at " << k;
    }
}

// ---- Whole searches over a capture -----------------------------------------------------------

// Thirty standard-form races of six starters whose finishes follow factor
// 2 (E2) more than the others: a target with a real optimum.
std::vector<tuning::TUNERACESTD> fieldofraces() {
    std::vector<tuning::TUNERACESTD> races;
    uint32_t seed = 12345;
    auto next = [&seed] { seed = seed * 1103515245u + 12345u; return (seed >> 8) % 1000; };
    for (int r = 0; r < 30; r++) {
        tuning::TUNERACESTD t = stdrace({0, 0, 0, 0, 0, 0}, {});
        int order[6] = {0, 1, 2, 3, 4, 5};
        for (int i = 5; i > 0; i--) std::swap(order[i], order[int(next() % uint32_t(i + 1))]);
        for (int p = 0; p < 6; p++) t.result.finish[order[p]] = uint8_t(p + 1);
        for (int h = 0; h < 6; h++)
            for (int f = 0; f < engine::kFactors; f++) {
                const float truth = float(t.result.finish[h] - 1) * 20.0f;
                const float noise = float(next() % 100);
                t.values[f][h] = f == 2 ? truth * 0.7f + noise * 0.3f : noise;
            }
        races.push_back(t);
    }
    return races;
}

TEST_F(Tune, SuperTuneIsDeterministicAndStopsWithTheBest) {
    platform::batchflag = 1;  // the closing wait returns at once
    tuning::settarget('A');
    // clickat > 0: a click comes in during that wager evaluation of the run.
    static int calls, clickat;
    engine::tuninghooks.evaluateticket = [](std::string_view ticket, float cost, int kind, float* net,
                                            float* lowest, int32_t* hits, float unit) {
        if (++calls == clickat) click(5, 5);
        return tuning::evaluateticket(ticket, cost, kind, net, lowest, hits, unit);
    };
    auto run = [](int at) {
        tuning::tunefree();
        load(fieldofraces(), builder::kMethodStandard);
        setweights({1, 1, 1, 1, 1, 1, 1});
        tuning::tunereplaystd();  // the collection run's statistics
        tuning::tunerun.supertuneprecision = 3;
        calls = 0;
        clickat = at;
        tuning::backteststate.armed = 0;
        engine::supertunemode(2);
        std::vector<float> w(engine::tuning.profile.weight, engine::tuning.profile.weight + 7);
        w.push_back(tuning::targetvalue());
        return w;
    };
    const std::vector<float> a = run(0), b = run(0);
    // How it ended is on the status line over its screen; nothing is kept
    // to cover the card's first heading line.
    EXPECT_EQ(keybar().rfind("SUPERTUNE COMPLETE - BEST TARGET VALUE ", 0), 0u) << keybar();
    EXPECT_EQ(screen::forms.notice, "");
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);  // bit-identical
    EXPECT_GT(a[7], 0.0f);
    EXPECT_EQ(tuning::backteststate.armed, 1);
    EXPECT_EQ(tuning::backteststate.cancel, 0);

    // Stopped in the first sweep (30 races, two evaluations each, a replay
    // per trial): the best weights found so far are left, with their own
    // statistics, and no better than the run that went on.
    const std::vector<float> stopped = run(60 * 150);
    EXPECT_EQ(tuning::backteststate.cancel, 1);
    const float target = stopped[7];
    tuning::tunereplaystd();
    EXPECT_EQ(tuning::targetvalue(), target);
    EXPECT_LE(target, a[7]);
    EXPECT_NE(std::memcmp(stopped.data(), a.data(), 7 * sizeof(float)), 0);
}

// A click between passes, or in a sweep, leaves the best setting of the
// whole run, tried once more.
TEST_F(Tune, SuperSearchStops) {
    // The best setting is (0, 0), found by pass 0; pass 1 ends at (50, 50),
    // the best of its own pass but worse. Pumps: pass 0 sweep (1), pass 0 end
    // (2), pass 1 sweeps (3, 4), pass 1 end (5).
    for (int stopat : {1, 2, 3, 4, 5}) {
        TRIALLOG log;
        tuning::TUNESEARCH s = synthetic(2, [](const float* w) {
            return w[0] == 0 && w[1] == 0 ? 10.0f : -std::fabs(w[0] - 50) - std::fabs(w[1] - 50);
        }, &log);
        s.start = -1000;
        int calls = 0;
        s.clicked = [&calls, stopat] { return ++calls == stopat; };
        const tuning::SEARCHRESULT r = tuning::supersearch(s);
        EXPECT_TRUE(r.stopped) << stopat;
        EXPECT_EQ(r.passes, stopat <= 2 ? 1 : 2) << stopat;
        EXPECT_EQ(s.weight[0], 0.0f) << stopat;
        EXPECT_EQ(s.weight[1], 0.0f) << stopat;
        EXPECT_EQ(log.weights.back(), (std::vector<float>{0, 0})) << stopat;  // replayed at the best
        EXPECT_EQ(r.best, 10.0f) << stopat;
    }
}

TEST_F(Tune, SingleTuneThroughTheHook) {
    platform::batchflag = 1;
    tuning::settarget('A');
    load(fieldofraces(), builder::kMethodStandard);
    setweights({1, 1, 0, 1, 1, 1, 1});
    tuning::tunerun.tunedweight = 2;
    tuning::supertunemode(3);
    EXPECT_GT(+engine::tuning.profile.weight[2], 0.0f);  // E2 is worth weighting
    EXPECT_EQ(+engine::tuning.profile.weight[0], 1.0f);
    const float target = tuning::targetvalue();
    // The statistics belong to the weight left.
    tuning::tunereplaystd();
    EXPECT_EQ(tuning::targetvalue(), target);
    // The result screen says on how many races the target stands: fewer
    // than the count asked for, so. The status line kept for the card says
    // how the search ended, over as many races.
    const int races = engine::tuning.counted;
    ASSERT_GT(races, 0);
    char closing[96];
    std::snprintf(closing, sizeof closing, "SINGLE TUNE COMPLETE - BEST TARGET VALUE %2.2f OVER %d RACES",
                  double(target), races);
    EXPECT_EQ(screen::forms.notice, closing);
    EXPECT_EQ(tuning::backteststate.stopped, 0);
    EXPECT_EQ(screen::winshell.formname, tuning::kSingleTuneForm);
    EXPECT_EQ(field(tuning::kTuneRacesLine), "TARGET VALUES OF ONLY " + std::to_string(races) + " RACES OF THE 150 ASKED");
    tuning::tunestate.backtestraces = races;
    tuning::supertunemode(3);
    EXPECT_EQ(field(tuning::kTuneRacesLine), "TARGET VALUES OF " + std::to_string(races) + " RACES");
}

// An allocation that fails shows its message, captures nothing, and the
// search that follows tunes an empty buffer.
TEST_F(Tune, AllocationFailure) {
    platform::batchflag = 1;
    engine::tuning.tunemode = 3;
    tuning::backteststate.listcount = 5;
    tuning::tunerun.capture.failalloc = 1;
    tuning::backteststate.armed = 0;
    ratedimage("AQU 20261211-05");
    engine::supertunemode(1);
    EXPECT_EQ(screen::forms.notice, tuning::kCannotSuperTune);
    EXPECT_EQ(tuning::tunerun.capture.used, 0u);
    setweights({1, 1, 1, 1, 1, 1, 1});
    engine::supertunemode(2);
    EXPECT_EQ(engine::tuning.counted, 0);
    EXPECT_EQ(tuning::targetvalue(), 0.0f);
    // The next race tries again.
    tuning::backteststate.armed = 0;
    engine::supertunemode(1);
    EXPECT_EQ(tuning::tunerun.capture.used, sizeof(tuning::TUNERACESTD));
}

TEST_F(Tune, FormsCarryTheirLines) {
    for (const char* f : {"supermsg.plt", "sngltune.plt"})
        EXPECT_EQ(testsupport::pointCount(testsupport::stagedPoints(f), twform::kPtText), tuning::kTuneRacesLine) << f;
}

} // namespace
