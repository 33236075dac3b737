// Outing figures against a one-track calculated-data fixture.
#include "engine/outingfigures.h"

#include "engine/calcdata.h"
#include "engine/pacefps.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "tests/engine/chartfixture.h"

#include <algorithm>
#include <array>
#include <iterator>

using namespace charttest;
using namespace engine;
using store::kTimeFinish;
using store::kTimeStretch;

namespace {

constexpr uint8_t N = store::kMissingByte;
// Distance rows of the fixture track, sorted as the builders leave them.
enum { kTurf1320, kDirt990, kDirt1320, kDirt2641 };

class OutingFigures : public ChartTest {
protected:
    void SetUp() override {
        ChartTest::SetUp();
        clearcalcdata();
        store::racedb = store::RACEDB{};
        track = store::trackindex("CD");
        ASSERT_GE(track, 0);
        buildfixture();
    }
    void TearDown() override {
        clearcalcdata();
        store::racedb = store::RACEDB{};
        ChartTest::TearDown();
    }

    // The second horse of the six-furlong chart, from a result chart, in an
    // allowance race, with pace percentiles left from an earlier figuring.
    store::OUTING horse() {
        store::OUTING o = sixfurlongchart()[1];
        o.chart = 1;
        store::setfield(o.racetype, "A");
        o.classrating = M;
        const uint8_t before[8] = {40, 50, 60, 70, 0, 0, 0, 0};
        std::memcpy(o.pacepct, before, sizeof before);
        return o;
    }

    // Pars placing that horse's figures at chosen z values, off the edges of
    // the normal table's hundredths: own times at calls 1 and 2 at +0.505 and
    // -1.005 deviations (69, 15); the call-3 par has no deviation; the final
    // time at +1.505 (93) on dirt and -0.505 (30) on turf; the pace figures
    // at +0.505 (69), the second without a par and the third without a
    // deviation. Class pars: none for group 0, 87.95 (sd 10) for group 1,
    // 40 (sd 10) for group 2.
    void buildfixture() {
        store::OUTING probe = horse();
        pacefps(&probe, 1, 1320);
        own[0] = 1320 / probe.segspeed[0];
        own[1] = own[0] + 1320 / probe.segspeed[1];
        own[2] = own[1] + 1320 / probe.segspeed[2];

        PARROW& r = row(kDirt1320);
        r.distance = 1320;
        PARGROUP& all = r.group[kFinishGroups - 1];
        PARDEV& alldev = r.dev[kFinishGroups - 1];
        all.mean[kParCall + 0] = own[0] + 0.505f, alldev.sd[kParCall + 0] = 1;
        all.mean[kParCall + 1] = 0;  // stepped over
        all.mean[kParCall + 2] = own[1] - 2.01f, alldev.sd[kParCall + 2] = 2;
        all.mean[kParCall + 3] = own[2] + 1, alldev.sd[kParCall + 3] = 0;
        r.group[0].mean[kParFinal] = own[2] + 3.01f, r.dev[0].sd[kParFinal] = 2;
        for (int k = 0; k < 8; k++) {
            all.mean[kParPace + k] = probe.pacefig[k] - 0.505f;
            alldev.sd[kParPace + k] = 1;
        }
        all.mean[kParPace + 1] = 0;
        alldev.sd[kParPace + 2] = 0;
        RATINGPAR& cls = r.ratingpar[kFinishGroups - 1];
        RATINGDEV& clsdev = r.ratingdev[kFinishGroups - 1];
        cls.mean[0] = M, cls.mean[1] = 87.95f, cls.mean[2] = 40;
        clsdev.sd[0] = 10, clsdev.sd[1] = 10, clsdev.sd[2] = 10;

        row(kTurf1320) = r;
        row(kTurf1320).distance = -1320;
        row(kTurf1320).group[0].mean[kParFinal] = own[2] - 1.01f;
        row(kDirt990).distance = 990;
        row(kDirt2641) = r;
        row(kDirt2641).distance = 2641;
    }

    PARROW& row(int r) { return calcdata.pars.row[track][r]; }

    std::array<uint8_t, kDistColumns> normalbytes(const store::OUTING& o) {
        uint8_t p[kDistColumns];
        normalpercentiles(o, track, p);
        std::array<uint8_t, kDistColumns> out;
        std::copy(std::begin(p), std::end(p), out.begin());
        return out;
    }

    int track = -1;
    float own[3] = {};
};

std::array<uint8_t, 13> figurebytes(const store::OUTING& o) {
    std::array<uint8_t, 13> b;
    std::memcpy(b.data(), reinterpret_cast<const uint8_t*>(&o) + 200, 13);
    return b;
}
std::array<uint8_t, 8> pacebytes(const store::OUTING& o) {
    std::array<uint8_t, 8> b;
    std::memcpy(b.data(), o.pacepct, 8);
    return b;
}

TEST_F(OutingFigures, MainPathOwnTimesPercentilesAndClassRating) {
    store::OUTING o = horse();
    outingfigures(o);
    EXPECT_EQ(calcdata.curtrack, track);
    EXPECT_NEAR(o.segspeed[0], 1303.0f / 22, 1e-4);
    EXPECT_NEAR(o.owntime[0], own[0], 1e-4);
    EXPECT_NEAR(o.owntime[1], own[1], 1e-4);
    EXPECT_NEAR(o.owntime[2], own[2], 1e-4);
    for (int k = 3; k < 6; k++) EXPECT_FLOAT_EQ(o.owntime[k], M);
    EXPECT_NEAR(o.owntime[kTimeStretch], own[1], 1e-4);  // the stretch call is at 2640 feet
    EXPECT_NEAR(o.owntime[kTimeFinish], own[2], 1e-4);
    // Bytes 200..212: call percentiles at 1320 (69), 1980, 2640 (15), 3960
    // (no deviation), 5280, 6600; copies of the old pace bytes 2, 0, 3; final
    // 93; mean (60 + 40 + 70 + 93) / 4; final 2; figured.
    const std::array<uint8_t, 13> bytes = {69, N, 15, N, N, N, 60, 40, 70, 93, 65, 93, 1};
    EXPECT_EQ(figurebytes(o), bytes);
    // Bytes 365..372: 69 each, none for the pace figure without a par or
    // deviation, 100 - 69 for the last.
    const std::array<uint8_t, 8> pace = {69, N, N, 69, 69, 69, 69, 31};
    EXPECT_EQ(pacebytes(o), pace);
    // Group 1, percentile 69 of (93 - 87.95) / 10: 50 + 0.69 x 30.
    EXPECT_NEAR(o.classrating, 70.7f, 1e-4);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.distance, 1320);
}

// What the distributions count of an outing: the percentiles of its
// figures from the normal table alone, whatever distribution the figures
// stored were placed through, with the percentile of TALLOWBY_PctE itself;
// the copies and the mean as the record holds them.
TEST_F(OutingFigures, TheDistributionsCountTheNormalTablePercentiles) {
    store::OUTING o = horse();
    outingfigures(o);
    std::array<uint8_t, kDistColumns> want = {69, N, 15, N, N, N, 60, 40, 70, 93,
                                              65, 93, 69, N, N, 69, 69, 69, 69, 69};
    EXPECT_EQ(normalbytes(o), want);

    // Each column: one value in bucket 0 and one in bucket 80.
    DISTROW& d = calcdata.dist.row[track][kDirt1320];
    for (int c = 0; c < kDistColumns; c++) d.count[c] = 2, d.bucket[c][0] = 1, d.bucket[c][80] = 1;
    store::OUTING placed = horse();
    outingfigures(placed);
    EXPECT_EQ(figurebytes(placed),
              (std::array<uint8_t, 13>{50, N, 50, N, N, N, 60, 40, 70, 100, 67, 100, 1}));
    EXPECT_EQ(pacebytes(placed), (std::array<uint8_t, 8>{50, N, N, 50, 50, 50, 50, 50}));
    want[11 - 1] = placed.meanpct;  // the record's
    EXPECT_EQ(normalbytes(placed), want);

    // Without the chart flag only the pace percentiles are worked out.
    placed.chart = 0;
    for (int c : {1, 2, 3, 4, 5, 6, 10, 12}) want[c - 1] = N;
    EXPECT_EQ(normalbytes(placed), want);
}

TEST_F(OutingFigures, RaceTypeSurfaceAndDistanceChooseThePath) {
    struct Case {
        const char* type;
        char surface;
        int yards;
        uint8_t finalpct, figured;
        float classrating;
    } cases[] = {
        {"A", 'D', 1320, 93, 1, 70.7f},
        {"G1", 'D', 1320, 93, 1, 70.7f},  // no group-0 par: rated in the group-1 band
        {"S", 'D', 1320, 93, 1, 49.5f},   // z = 5.3: percentile 99
        {"A", 'T', 1320, 30, 1, 50.0f},   // the turf row: z = -5.795, percentile 0
        {"A", 't', 1320, 30, 1, 50.0f},
        {"XX", 'D', 1320, N, N, M},       // a race type without figures
        {"A", 'T', 990, N, N, M},         // no turf row at 990 yards
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.surface << " " << c.yards);
        store::OUTING o = horse();
        store::setfield(o.racetype, c.type);
        o.surface = c.surface;
        o.distance = int16_t(c.yards);
        outingfigures(o);
        EXPECT_EQ(o.finalpct, c.finalpct);
        EXPECT_EQ(o.figured, c.figured);
        EXPECT_NEAR(o.classrating, c.classrating, 1e-4);
        EXPECT_EQ(o.distance, c.yards);
        if (c.figured == N) {
            // Own times from the speeds alone; every percentile byte missing.
            EXPECT_TRUE(std::all_of(o.callpct, o.callpct + 6, [](uint8_t b) { return b == N; }));
            EXPECT_EQ(pacebytes(o), (std::array<uint8_t, 8>{N, N, N, N, N, N, N, N}));
            EXPECT_EQ(o.meanpct, N);
            EXPECT_GT(float(o.owntime[0]), 0);
        }
    }
}

TEST_F(OutingFigures, UnknownTrackChangesNothing) {
    store::OUTING o = horse();
    store::setfield(o.track, "QQ");
    o.surface = 'T';
    const store::OUTING before = o;
    outingfigures(o);
    EXPECT_EQ(calcdata.curtrack, -1);
    EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
}

TEST_F(OutingFigures, RaceOverTheFigureDistancesGetsSpeedsButNoOwnTimesOrPercentiles) {
    store::OUTING o = withcalls(2641, {1320, 2640, 3960, 7923}, {24, 48, 72, 160}, {0, 0, 0, 0},
                                0, 160);
    o.chart = 1;
    store::setfield(o.racetype, "A");
    o.callpct[0] = 7;
    outingfigures(o);
    EXPECT_NEAR(o.segspeed[0], 55.0f, 1e-4);
    EXPECT_NEAR(o.pacefig[TALLOWBY_2Fr], 55.0f, 1e-4);
    for (int k = 0; k < 8; k++) EXPECT_FLOAT_EQ(o.owntime[k], M) << k;
    EXPECT_EQ(pacebytes(o), (std::array<uint8_t, 8>{N, N, N, N, N, N, N, N}));
    EXPECT_EQ(o.callpct[0], 7);
    EXPECT_EQ(o.figured, 0);
}

TEST_F(OutingFigures, LeaderTakesTheSplitOnlyWithoutPars) {
    // Leading at call 1 yet a length behind: the main path times the horse
    // from its speed, the path without pars takes the split.
    const char* types[] = {"A", "XX"};
    const float expected[] = {1320 / ((1320 - 8.5f) / 22), 22.0f};
    for (int n = 0; n < 2; n++) {
        store::OUTING o = withcalls(1320, {1320, 2640, 3960}, {22, 45, 70}, {1, 0, 0}, 0, 70);
        o.position[1] = 1;
        o.chart = 1;
        store::setfield(o.racetype, types[n]);
        outingfigures(o);
        EXPECT_NEAR(o.owntime[0], expected[n], 1e-4) << types[n];
    }
}

TEST_F(OutingFigures, SpeedsAreRecomputedOnlyForChartsOrARebuild) {
    for (int rebuilt : {0, 1}) {
        store::racedb.rebuilt = rebuilt;
        store::OUTING o = horse();
        o.chart = 0;
        for (int k = 0; k < 8; k++) o.segspeed[k] = 33.0f;
        outingfigures(o);
        if (rebuilt)
            EXPECT_NEAR(o.segspeed[0], 1303.0f / 22, 1e-4);
        else
            EXPECT_FLOAT_EQ(o.segspeed[0], 33.0f);
        // Without the chart flag there are no chart figures, only the pace
        // percentiles of the figures the record holds.
        EXPECT_EQ(o.figured, 0);
    }
}

TEST_F(OutingFigures, FinalSpeedFallbackUsesTheRaceLength) {
    // A single fraction: the final speed comes from the race length and the
    // finish distance is cleared; the own final time is the race length over
    // that speed.
    store::OUTING o = withcalls(990, {2970}, {52.3f}, {1.5f}, M, 52.3f);
    o.gap[store::kCallFinish][store::kGapLead] = M;
    o.chart = 1;
    store::setfield(o.racetype, "A");
    outingfigures(o);
    ASSERT_GT(float(o.segspeed[FPS_Final]), 0);
    EXPECT_EQ(calldistance(o, kTimeFinish), -999);
    EXPECT_NEAR(o.owntime[kTimeFinish], 2970 / o.segspeed[FPS_Final], 1e-4);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.finalpct, N);  // the 990-yard row has no final-time par
    EXPECT_EQ(o.figured, 1);
}

TEST_F(OutingFigures, MissingOwnFinalTimeMarksTheOuting) {
    store::OUTING o = horse();
    o.winnertime[kTimeFinish] = M;
    for (int k = 0; k < 6; k++) o.winnertime[k] = M;
    outingfigures(o);
    EXPECT_FLOAT_EQ(o.owntime[kTimeFinish], M);
    EXPECT_EQ(o.status & 3, 3);
    EXPECT_EQ(o.finalpct, N);
    EXPECT_FLOAT_EQ(o.classrating, M);
}

TEST(ClassRating, BandOfTheFirstGroupWithAPar) {
    PARROW par{};
    RATINGPAR& cls = par.ratingpar[kFinishGroups - 1];
    RATINGDEV& dev = par.ratingdev[kFinishGroups - 1];
    cls.mean[0] = 50, cls.mean[1] = M, cls.mean[2] = 50;
    dev.sd[0] = 10, dev.sd[1] = 10, dev.sd[2] = 0;
    EXPECT_NEAR(classrating(par, 0, 50, 0), 90.0f, 1e-4);  // percentile 50 in 80..100
    EXPECT_FLOAT_EQ(classrating(par, 1, 50, 0), M);        // group 2 has no deviation
    EXPECT_FLOAT_EQ(classrating(par, 0, N, 0), M);
    cls.mean[2] = M;
    EXPECT_FLOAT_EQ(classrating(par, 1, 50, 0), M);
}

} // namespace
