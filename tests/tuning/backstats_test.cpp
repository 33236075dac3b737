// Back-test statistics: the wager results, the per-rank percentages of the
// two tally modes over a hand-counted table of finishes, the ten targets
// read through the chosen target, the score by rank and its sums, and the
// day and race flag sets.
#include "tuning/backstats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/method.h"
#include "tests/engine/ratingfixture.h"
#include "tuning/scripttune.h"
#include "tuning/wager.h"

namespace {

class Stats : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        ratingfixture::resetrating();
        engine::tuninghooks = engine::TUNINGHOOKS{};
        tuning::backstats = tuning::BACKSTATS{};
        tuning::wagerstate = tuning::WAGERSTATE{};
        tuning::selectstate = tuning::SELECTSTATE{};
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
    }
};

TEST_F(Stats, WagerResultsFromTheAccumulators) {
    struct CASE {
        float net;
        int32_t bets, hits;
        float cost;
        float roi, hitpct, bankroll;
    } cases[] = {
        {0, 0, 0, 2, 0, 0, 0},           // no bets
        {-10, 5, 1, 0, 0, 20, -10},      // a ticket cost of 0: no ROI, the rest computed
        {6, 4, 2, 2, 75, 50, 6},         // 6 / (4 x 2) x 100
        {-8, 4, 0, 2, -100, 0, -8},
        {300000, 99999, 99999, 1, 300.003f, 100, 300000},  // past 16 bits of bets
    };
    for (const CASE& c : cases) {
        for (int i = 0; i < 2; i++) {
            engine::BACKTESTWAGER& w = engine::tuning.wager[i];
            w.net = c.net * float(i + 1);
            w.bets = c.bets;
            w.hits = c.hits;
            w.cost = c.cost;
        }
        tuning::wagerstats();
        for (int i = 0; i < 2; i++) {
            const tuning::WAGERRESULT& r = tuning::backstats.result[i];
            EXPECT_NEAR(r.roi, c.roi * float(i + 1), 0.01) << "net " << c.net << " wager " << i;
            EXPECT_FLOAT_EQ(r.hitpct, c.hitpct) << "net " << c.net;
            EXPECT_FLOAT_EQ(r.bankroll, c.net * float(i + 1)) << "net " << c.net;
        }
    }
}

// Three races of eight starters ranked by slot (slot 0 rank 1 ...), each
// given by its finishing order of slots; tallied as the rating code does,
// every finisher in turn.
std::vector<float> tallyraces(int mode, int target) {
    static const int order[3][8] = {
        {0, 1, 2, 3, 4, 5, 6, 7},  // ranks finish in order
        {2, 0, 1, 3, 4, 5, 6, 7},  // rank 3 wins, rank 1 second
        {5, 4, 3, 2, 1, 0, 6, 7},  // rank 1 sixth, rank 3 fourth
    };
    engine::tuning.tallymode = uint8_t(mode);
    engine::tuning.tallytarget = uint8_t(target);
    ratingfixture::horses(8);
    store::RACEIMAGE& image = engine::racestate.image;
    float values[store::kSlots] = {};
    for (int i = 0; i < 8; i++) values[i] = float(i);
    for (const auto& race : order) {
        for (int p = 0; p < 8; p++) image.trailer.finish[race[p]] = uint8_t(p + 1);
        for (int k = 0; k < 8; k++)
            engine::rankandtally(image, values, engine::rated.rankbyte, engine::rated.ranktally, k, 8);
        engine::tuning.qualifying++;
        engine::tuning.counted++;
    }
    tuning::rankpercentages();
    return std::vector<float>(tuning::backstats.pickpct, tuning::backstats.pickpct + 8);
}

TEST_F(Stats, PerRankPercentagesOfBothTallyModes) {
    const float third = 100.0f / 3, twothirds = 200.0f / 3;
    struct CASE {
        int mode, target;
        std::vector<float> pct;
    } cases[] = {
        // Mode A: entry r-1 counts rank r finishing at r or better.
        {0, 1, {third, third, twothirds, 100, 100, 100, 100, 100}},
        // Mode B, N = 1: won once, placed twice, sixth in the third race.
        {1, 1, {third, twothirds, twothirds, twothirds, twothirds, 100, 100, 100}},
        // Mode B, N = 3: third, won, fourth.
        {1, 3, {third, third, twothirds, 100, 100, 100, 100, 100}},
    };
    for (const CASE& c : cases) {
        reset();
        const std::vector<float> got = tallyraces(c.mode, c.target);
        for (int k = 0; k < 8; k++)
            EXPECT_NEAR(got[k], c.pct[k], 1e-4) << "mode " << c.mode << " N " << c.target << " entry " << k;
    }
    // No race passed the culling test while races were counted: 0, not a
    // division by zero.
    engine::tuning.qualifying = 0;
    tuning::rankpercentages();
    for (int k = 0; k < 8; k++) EXPECT_EQ(tuning::backstats.pickpct[k], 0.0f);
}

TEST_F(Stats, FactorPercentagesReadTheWideTallies) {
    engine::tuning.counted = 100000;
    engine::tuning.qualifying = 99999;
    engine::rated.race.tally[engine::kLate][0] = 70000;  // past 16 bits
    engine::rated.ranktally[3] = 99999;
    tuning::rankpercentages();
    EXPECT_NEAR(tuning::backstats.factorpct[engine::kLate][0], 70.0007f, 1e-3);
    EXPECT_FLOAT_EQ(tuning::backstats.pickpct[3], 100.0f);
    EXPECT_EQ(tuning::backstats.pickpct[8], 0.0f);  // only 8 entries are kept
    // The custom columns read the quiet method run's 32-bit tallies.
    engine::rated.columntally[5][1] = 70000;
    tuning::rankpercentages();
    EXPECT_NEAR(tuning::backstats.columnpct[5][1], 70.0007f, 1e-3);
    EXPECT_EQ(tuning::backstats.columnpct[4][1], 0.0f);
}

TEST_F(Stats, EachLetterReadsItsValueThroughTheTarget) {
    for (int k = 0; k < 4; k++) tuning::backstats.pickpct[k] = float(k + 1);
    tuning::backstats.result[0] = {5, 6, 7};
    tuning::backstats.result[1] = {8, 9, 10};
    const char* titles[] = {" MAX WIN%",      " MAX WIN/PLACE%", " MAX W/P/S%",    " MAX W/P/S/4%",
                            " MAX WGR1 ROI",  " MAX WGR1 WIN%",  " MAX WGR1 BR",   " MAX WGR2 ROI",
                            " MAX WGR2 WIN%", " MAX WGR2 BR"};
    for (int t = 0; t < tuning::kTargets; t++) {
        const char letter = char('A' + t);
        EXPECT_EQ(tuning::settarget(letter), letter);
        EXPECT_EQ(tuning::targetvalue(), float(t + 1)) << letter;
        EXPECT_STREQ(tuning::goaltitle(tuning::selectstate.target), titles[t]) << letter;
        EXPECT_EQ(tuning::kTargetTable[t].letter, letter);
    }
    // A letter outside A..J is target A.
    EXPECT_EQ(tuning::settarget('K'), 'A');
    EXPECT_EQ(tuning::targetvalue(), 1.0f);
    // The value follows the statistics; it is not a copy.
    tuning::backstats.pickpct[0] = 42;
    EXPECT_EQ(tuning::targetvalue(), 42.0f);
}

// A ticket evaluation that bets once per call and hits on "1".
int countingticket(std::string_view ticket, float cost, int, float* net, float*, int32_t* hits, float) {
    engine::tuning.betcounter++;
    if (ticket == "1") {
        ++*hits;
        *net += 3;
    } else {
        *net -= cost;
    }
    return 0;
}

TEST_F(Stats, ScoreWagersFillsScoresByRankAndCountsBothWagers) {
    engine::tuninghooks.evaluateticket = countingticket;
    store::setfield(engine::tuning.wager[0].ticket, "1");
    store::setfield(engine::tuning.wager[1].ticket, "12/3");
    engine::tuning.wager[1].cost = 2;
    engine::tuning.wager[1].bets = 4;
    engine::tuning.betcounter = 7;  // left over: not added
    engine::RATEDRACE& r = engine::rated.race;
    for (int s = 3; s < store::kSlots; s++) r.excluded[s] = 1;
    const float score[3] = {40, 10, 25}, rank[3] = {3, 1, 2};
    for (int s = 0; s < 3; s++) r.score[s] = score[s], r.rank[s] = rank[s];

    EXPECT_EQ(tuning::scorewagers(), 1);
    EXPECT_EQ(engine::tuning.wager[0].bets, 1);
    EXPECT_EQ(engine::tuning.wager[0].hits, 1);
    EXPECT_EQ(engine::tuning.wager[1].bets, 5);
    EXPECT_EQ(engine::tuning.wager[1].net, -2);
    EXPECT_EQ(engine::tuning.betcounter, 0);
    EXPECT_EQ(std::vector<float>(tuning::backstats.scorebyrank, tuning::backstats.scorebyrank + 4),
              (std::vector<float>{10, 25, 40, 0}));

    // A single column stores (100 - composite) x 24 / 100.
    builder::methodstate.METHODTYPE = builder::kMethodColumn;
    tuning::scorewagers();
    EXPECT_FLOAT_EQ(tuning::backstats.scorebyrank[0], 21.6f);
    EXPECT_FLOAT_EQ(tuning::backstats.scorebyrank[2], 14.4f);
}

TEST_F(Stats, ScoreByRankSumsAreDividedByTheHitsOfBothWagers) {
    for (int r = 0; r < 4; r++) tuning::wagerstate.scorebyrank[r] = float(10 * (r + 1));
    tuning::averagescorebyrank();  // no hits: left as they are
    EXPECT_EQ(tuning::wagerstate.scorebyrank[1], 20.0f);
    engine::tuning.wager[0].hits = 2;
    engine::tuning.wager[1].hits = 3;
    tuning::averagescorebyrank();
    EXPECT_EQ(std::vector<float>(tuning::wagerstate.scorebyrank, tuning::wagerstate.scorebyrank + 4),
              (std::vector<float>{2, 4, 6, 8}));
}

TEST_F(Stats, DayAndRaceFlagSetsAllowEveryRaceAndFollowTheLetter) {
    for (int set = 0; set < 2; set++) {
        const tuning::DAYRACEFLAGS f = tuning::dayraceflags(set);
        for (int d = 0; d < 7; d++) EXPECT_EQ(f.weekday[d], 1) << "set " << set;
        for (int n = 1; n <= 24; n++) EXPECT_EQ(f.raceflags[n], 1) << "set " << set;
    }
    EXPECT_EQ(tuning::dayraceflags(1).weekday, engine::tuning.wager[1].weekday);
    const std::string letters = "ABCDEFGHIJK";
    const int sets[] = {-1, -1, -1, -1, 0, 0, 0, 1, 1, 1, -1};
    for (size_t i = 0; i < letters.size(); i++) EXPECT_EQ(tuning::targetflagset(letters[i]), sets[i]) << letters[i];
}

TEST_F(Stats, ResetClearsTheCountsButKeepsTheTickets) {
    store::setfield(engine::tuning.wager[0].ticket, "1");
    engine::tuning.wager[0].cost = 2;
    engine::tuning.wager[0].bets = 9;
    engine::tuning.wager[0].net = 4;
    engine::tuning.counted = 5;
    engine::tuning.qualifying = 4;
    engine::rated.ranktally[0] = 3;
    engine::rated.race.tally[2][1] = 3;
    engine::rated.columntally[7][2] = 3;
    tuning::wagerstate.scorebyrank[0] = 1;
    tuning::backstats.pickpct[0] = 50;
    tuning::resetstats();
    EXPECT_EQ(engine::tuning.wager[0].bets, 0);
    EXPECT_EQ(engine::tuning.wager[0].net, 0);
    EXPECT_EQ(engine::tuning.wager[0].cost, 2);
    EXPECT_STREQ(engine::tuning.wager[0].ticket, "1");
    EXPECT_EQ(engine::tuning.counted + engine::tuning.qualifying, 0);
    EXPECT_EQ(engine::rated.ranktally[0] + engine::rated.race.tally[2][1], 0u);
    EXPECT_EQ(engine::rated.columntally[7][2], 0u);
    EXPECT_EQ(tuning::wagerstate.scorebyrank[0], 0);
    EXPECT_EQ(tuning::backstats.pickpct[0], 0);
}

} // namespace
