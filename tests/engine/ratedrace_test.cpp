// Ranks, tie-breaks, tallies and display orders of the rated race.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/ratingfixture.h"

using namespace engine;
using ratingfixture::horses;

namespace {

class Ranking : public ::testing::Test {
protected:
    void SetUp() override { ratingfixture::resetrating(); }
    void TearDown() override { ratingfixture::resetrating(); }
    // Marks slots from n on as excluded.
    static void excludefrom(int n) {
        for (int i = n; i < store::kSlots; i++) rated.race.excluded[i] = 1;
    }
};

TEST_F(Ranking, ScoresRankLowestFirstAndTiesGoInSlotOrder) {
    horses(3);
    excludefrom(3);
    float s[3] = {5.0f, 5.0f, 3.0f};
    for (int i = 0; i < 3; i++) rated.race.score[i] = s[i];
    rankbyscore();
    EXPECT_EQ(rated.race.rank[0], 2.0f);
    EXPECT_EQ(rated.race.rank[1], 3.0f);
    EXPECT_EQ(rated.race.rank[2], 1.0f);
    EXPECT_EQ(rated.race.rank[3], 0.0f);  // excluded
}

TEST_F(Ranking, HorseWithoutProgramNumberInARunRaceDoesNotCountTowardATie) {
    horses(3);
    racestate.image.trailer.finaltime = 70.5f;
    racestate.image.horse[0].animal.program[0] = 0;  // no program number
    float ranks[24] = {1, 1, 3};
    breakties(ranks);
    EXPECT_EQ(ranks[0], 1.0f);  // only one counted horse at rank 1: nothing renumbered
    EXPECT_EQ(ranks[1], 1.0f);
    // Without a final time both take part and are renumbered in slot order.
    racestate.image.trailer.finaltime = 0;
    breakties(ranks);
    EXPECT_EQ(ranks[0], 1.0f);
    EXPECT_EQ(ranks[1], 2.0f);
    EXPECT_EQ(ranks[2], 3.0f);

    uint8_t bytes[24] = {3, 1, 3, 1};
    horses(4);
    breaktiesbyte(bytes);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{3, 1, 4, 2}));

    float tune[24] = {1, 1, 1};
    tuning.exclusions[1] = 1;  // slot 1 does not take part but is renumbered with the others
    tuning.exclusions[2] = 1;
    for (int i = 3; i < 24; i++) tuning.exclusions[i] = 1;
    breaktiestune(tune);
    EXPECT_EQ(tune[1], 1.0f);  // one taking part at rank 1: nothing changes
}

TEST_F(Ranking, FactorRanksPutMissingAfterRealValuesAndKeepEmptySlotsAtZero) {
    horses(3);
    rated.race.raw[kPower][0] = 10;
    rated.race.raw[kPower][1] = store::kMissingF;
    rated.race.raw[kPower][2] = 7;
    rated.race.raw[kPower][3] = store::kExcludedF;
    rated.race.raw[kE1][0] = 4;
    rated.race.raw[kE1][1] = 4;
    rated.race.raw[kE1][2] = store::kExcludedF;
    factorranks();
    EXPECT_EQ(rated.factorrank[kPower][0], 1);
    EXPECT_EQ(rated.factorrank[kPower][1], 3);
    EXPECT_EQ(rated.factorrank[kPower][2], 2);
    EXPECT_EQ(rated.factorrank[kPower][3], 0);  // empty slot
    EXPECT_EQ(rated.factorrank[kE1][0], 1);     // a shared value shares the rank
    EXPECT_EQ(rated.factorrank[kE1][1], 1);
    EXPECT_EQ(rated.factorrank[kE1][2], 4);     // excluded: n + 1
}

TEST_F(Ranking, RankAndTallyByMode) {
    horses(4);
    store::RACEIMAGE& img = racestate.image;
    // Finish: slot 0 second, slot 1 first, slot 2 fourth, slot 3 third.
    uint8_t finish[4] = {2, 1, 4, 3};
    for (int i = 0; i < 4; i++) img.trailer.finish[i] = finish[i];
    float values[24] = {3.0f, 1.0f, 2.0f, 4.0f};  // ranks 3, 1, 2, 4
    uint8_t ranks[24];
    struct CASE {
        int mode, k;
        std::vector<int> tally;
    } cases[] = {
        {0, 0, {0, 0, 1, 0}},   // slot 0: rank 3, finished second: third entry
        {0, 1, {1, 0, 0, 0}},   // slot 1: rank 1, won
        {0, 2, {0, 0, 0, 0}},   // slot 2: rank 2, finished fourth: nothing
        {0, 9, {0, 0, 0, 0}},   // k beyond the finishers
        {1, 0, {0, 0, 0, 0}},   // the rank-1 horse (slot 1) won: within k+1 = 1? yes below
        {1, 1, {0, 1, 0, 0}},
    };
    cases[4].tally = {1, 0, 0, 0};
    for (const CASE& c : cases) {
        tuning.tallymode = uint8_t(c.mode);
        uint32_t tally[9] = {};
        rankandtally(img, values, ranks, tally, c.k, 4);
        EXPECT_EQ(std::vector<int>(tally, tally + 4), c.tally) << "mode " << c.mode << " k " << c.k;
        EXPECT_EQ(ranks[0], 3);
        EXPECT_EQ(ranks[1], 1);
    }
    // Missing values rank n, excluded ones n + 1.
    float odd[24] = {store::kMissingF, store::kExcludedF, 2.0f, 2.0f};
    uint32_t tally[9] = {};
    rankandtally(img, odd, ranks, tally, 0, 4);
    EXPECT_EQ(std::vector<int>(ranks, ranks + 4), (std::vector<int>{4, 5, 1, 2}));
    // A long back-test's tally passes 16 bits without wrapping.
    tuning.tallymode = 0;
    rated.ranktally[0] = 65535;
    rankandtally(img, values, rated.rankbyte, rated.ranktally, 1, 4);  // rank 1 won
    EXPECT_EQ(rated.ranktally[0], 65536u);
}

TEST_F(Ranking, DisplayOrders) {
    horses(5);
    excludefrom(5);
    float score[5] = {4.0f, kNoFactorScore, 2.0f, 4.0f, 1.0f};
    for (int i = 0; i < 5; i++) rated.race.score[i] = score[i];
    for (int i = 5; i < 24; i++) rated.race.score[i] = store::kExcludedF;
    uint8_t order[24];
    orderbyfactor(order, 9);
    std::vector<int> want = {4, 2, 0, 3, 1};  // ties in slot order, 999 after real scores
    for (int i = 5; i < 24; i++) want.push_back(i);  // empty slots last in slot order
    EXPECT_EQ(std::vector<int>(order, order + 24), want);
    for (int column : {1, 10, 0}) {
        orderbyfactor(order, int16_t(column));
        for (int i = 0; i < 24; i++) EXPECT_EQ(order[i], i);
    }
    // Raw values, higher first, missing after real ones.
    float raw[5] = {1.0f, store::kMissingF, 5.0f, 3.0f, 5.0f};
    for (int i = 0; i < 24; i++) rated.race.raw[kE2][i] = i < 5 ? raw[i] : store::kExcludedF;
    orderbyfactor(order, 4);
    EXPECT_EQ(std::vector<int>(order, order + 5), (std::vector<int>{2, 4, 3, 0, 1}));
    // Custom columns in either direction.
    for (int i = 0; i < 24; i++) rated.customcolumns[1][i] = i < 5 ? raw[i] : store::kExcludedF;
    orderbycolumn(order, 3, 1);
    EXPECT_EQ(std::vector<int>(order, order + 5), (std::vector<int>{0, 3, 2, 4, 1}));
    orderbycolumn(order, 3, 0);
    EXPECT_EQ(std::vector<int>(order, order + 5), (std::vector<int>{2, 4, 3, 0, 1}));
}

TEST_F(Ranking, TwentyFourStartersAreAllOrderedByValue) {
    // With a full field no slot is an empty tail: the best horse in slot 23
    // comes first even when its value equals nothing else.
    horses(24);
    for (int i = 0; i < 24; i++) rated.race.score[i] = 5.0f;
    rated.race.score[23] = 1.0f;
    uint8_t order[24];
    orderbyfactor(order, 9);
    EXPECT_EQ(order[0], 23);
    EXPECT_EQ(order[1], 0);
    EXPECT_EQ(order[23], 22);
}

} // namespace
