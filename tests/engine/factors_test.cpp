// Scaling, the race averages, the seven factors and the score.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/factors.h"
#include "store/reftables.h"
#include "tests/engine/ratingfixture.h"

using namespace engine;
using ratingfixture::horses;

namespace {

class Factors : public ::testing::Test {
protected:
    void SetUp() override {
        ratingfixture::resetrating();
        ppstate.current.option[kPpMaxRaces] = 5;
    }
    void TearDown() override { ratingfixture::resetrating(); }

    static std::vector<float> scale(std::vector<float> raw, int direction = 1) {
        float r[24] = {}, s[24];
        for (size_t i = 0; i < raw.size(); i++) r[i] = raw[i];
        scalefactor(s, r, int(raw.size()), direction);
        return std::vector<float>(s, s + raw.size());
    }

    // A counted outing of horse h in slot s at 1320 yards (calls 1, 2, 3 at
    // figure bytes 0, 1, 3) with the given figure bytes (128 = none).
    static store::OUTINGSLOT& outing(int h, int s, std::vector<int> bytes) {
        store::OUTINGSLOT& o = racestate.image.horse[h].slot[s];
        std::memcpy(o.date, "20260101", 8);
        o.distance = 1320;
        uint8_t* fig = reinterpret_cast<uint8_t*>(&o) + 200;
        std::memset(fig, 128, 13);
        for (size_t k = 0; k < bytes.size(); k++) fig[k] = uint8_t(bytes[k]);
        return o;
    }
};

TEST_F(Factors, ScalingCases) {
    struct CASE {
        std::vector<float> raw;
        std::vector<float> scaled;
    } cases[] = {
        {{1, 2, 3}, {70.41f, 50.00f, 29.59f}},
        {{0, 10}, {66.67f, 33.33f}},
        {{7}, {50.0f}},  // a single value: low v - 1, high v + 1
        {{5, store::kMissingF, kNoFactorScore, store::kExcludedF}, {50.0f, 100, 100, 100}},
    };
    for (const CASE& c : cases) {
        std::vector<float> got = scale(c.raw);
        for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], c.scaled[i], 0.005f) << i;
    }
    std::vector<float> big(24, 0.0f);
    big[23] = 100;
    std::vector<float> got = scale(big);
    EXPECT_NEAR(got[23], 0.64f, 0.005f);
    EXPECT_NEAR(got[0], 64.42f, 0.005f);
    // Direction 0 turns the scale over; no valid value gives every horse 100.
    EXPECT_NEAR(scale({1, 2, 3}, 0)[0], 29.59f, 0.005f);
    EXPECT_EQ(scale({store::kMissingF, store::kMissingF}), (std::vector<float>{100, 100}));
}

TEST_F(Factors, PaceByteSearchesForwardAndCallWithoutNumberGivesNone) {
    horses(1);
    // 1320 yards: calls 1, 2, 3 are points 1, 2, 4 (figure bytes 0, 1, 3).
    store::OUTINGSLOT& o = outing(0, 0, {60, 128, 55, 70});
    uint8_t numbers[6];
    ASSERT_EQ(store::callnumbers(1320, 1, numbers), 0);
    int call2 = numbers[1];
    EXPECT_EQ(pacebyte(o, 1), o.callpct[numbers[0] - 1]);
    // A 128 at call 2 takes the byte that follows.
    o.callpct[call2 - 1] = 128;
    EXPECT_EQ(pacebyte(o, 2), o.callpct[call2]);
    // A distance outside the table has no call numbers: no pace byte, rather
    // than the byte in front of figure byte 0.
    o.distance = 1234;
    o.gap[8][1] = 0;
    EXPECT_EQ(pacebyte(o, 1), -1);
}

TEST_F(Factors, AveragesAndPaceFactorsOverCountedOutings) {
    horses(2);
    uint8_t numbers[6];
    store::callnumbers(1320, 1, numbers);
    auto paceat = [&](int call, int v) {
        std::vector<int> b(13, 128);
        b[numbers[call - 1] - 1] = v;
        return b;
    };
    outing(0, 0, paceat(1, 60));
    outing(0, 1, paceat(1, 50));
    outing(1, 0, paceat(1, 40));
    store::OUTINGSLOT& skipped = outing(1, 1, paceat(1, 99));
    skipped.nocount = kDoesNotCount;
    raceaverages();
    EXPECT_EQ(rated.race.averages[kAvgCall1], 50);         // (60 + 50 + 40) / 3
    EXPECT_EQ(rated.race.averages[kAvgCall2], store::kMissing);
    float scaled[24], raw[24];
    factorpace(scaled, raw, 1);
    EXPECT_FLOAT_EQ(raw[0], 5.0f);    // (10 + 0) / 2
    EXPECT_FLOAT_EQ(raw[1], -10.0f);
    factorpace(scaled, raw, 2);
    EXPECT_EQ(raw[0], store::kMissingF);
    EXPECT_EQ(scaled[0], 100.0f);
    // MAX_RACES_CONSIDERED limits the outings taken.
    ppstate.current.option[kPpMaxRaces] = 1;
    raceaverages();
    EXPECT_EQ(rated.race.averages[kAvgCall1], 50);  // (60 + 40) / 2
}

TEST_F(Factors, StateByteAndWeightsDecideThePowerAndTheScore) {
    horses(3);
    store::HORSEBLOCK* h = racestate.image.horse;
    h[0].animal.power = 80;
    h[1].animal.power = 70;
    h[2].animal.power = 90;
    h[2].animal.state = kHorseScratched;
    ratestandard();
    const RATEDRACE& rr = rated.race;
    EXPECT_EQ(rr.raw[kPower][2], store::kMissingF);
    EXPECT_EQ(rr.raw[kTvRt][2], store::kMissingF);
    for (int f = 0; f < kFactors; f++) EXPECT_EQ(rr.scaled[f][2], 100.0f);
    EXPECT_EQ(rr.excluded[3], 1);
    EXPECT_EQ(rr.raw[kE1][3], store::kExcludedF);
    EXPECT_EQ(rr.score[3], kNoFactorScore);
    // Only POWER weighted: the score is its scaled value / 10.
    for (int f = 1; f < kFactors; f++) tuning.profile.weight[f] = 0;
    ratestandard();
    EXPECT_FLOAT_EQ(rr.score[0], rr.scaled[kPower][0] / 10.0f);
    // All weights 0: every score 999.
    tuning.profile.weight[0] = 0;
    ratestandard();
    for (int i = 0; i < 3; i++) EXPECT_EQ(rr.score[i], kNoFactorScore);
}

TEST_F(Factors, RatingFactorIsTheMeanOfWeightedComponents) {
    horses(2);
    RATEDRACE& rr = rated.race;
    rr.raw[kE1][0] = 10;
    rr.raw[kE2][0] = store::kMissingF;
    rr.raw[kLate][0] = 20;
    rr.raw[kDlSr][0] = store::kMissingF;
    for (int f = kE1; f <= kDlSr; f++) rr.raw[f][1] = store::kMissingF;
    float scaled[24], raw[24];
    factorrating(scaled, raw);
    EXPECT_FLOAT_EQ(raw[0], (10 * 1.0f + 20 * 1.2f) / 2);
    EXPECT_EQ(raw[1], store::kMissingF);
}

TEST_F(Factors, FairOddsShareTheScores) {
    float scores[24];
    for (float& s : scores) s = kNoFactorScore;
    scores[0] = 2.0f;  // share 8
    scores[1] = 6.0f;  // share 4
    int32_t odds[24] = {};
    fairodds(scores, odds);
    EXPECT_EQ(odds[0], 0);  // option off: left as it was
    cardstate.computeodds = 1;
    fairodds(scores, odds);
    EXPECT_EQ(odds[0], 1);  // (12 - 8) / 8 = 0.5 rounds to 1
    EXPECT_EQ(odds[1], 2);  // (12 - 4) / 4
    EXPECT_EQ(odds[2], -1);
}

} // namespace
