// Segment speeds and pace figures on hand-made charts.
#include "engine/pacefps.h"
#include "tests/engine/chartfixture.h"

#include <cmath>
#include <random>

using namespace charttest;
using namespace engine;
using store::kCallFinish;
using store::kCallStretch;
using store::kGapBehind;
using store::kGapLead;
using store::kTimeFinish;
using store::kTimeStretch;

namespace {

using PaceFps = ChartTest;

// The four pace figures made from the first four by their formulas.
void expectrest(const store::OUTING& o, bool sprint) {
    const float fr1 = o.pacefig[TALLOWBY_1Fr], fr2 = o.pacefig[TALLOWBY_2Fr];
    const float fr3 = o.pacefig[TALLOWBY_3Fr], ep = o.pacefig[TALLOWBY_EP];
    const float sp = (fr3 + ep) / 2;
    EXPECT_NEAR(o.pacefig[TALLOWBY_SP], sp, 1e-4);
    EXPECT_NEAR(o.pacefig[TALLOWBY_AP], sprint ? (fr1 + fr2 + fr3) / 3 : (sp + ep) / 2, 1e-4);
    EXPECT_NEAR(o.pacefig[TALLOWBY_FX], (fr3 + fr1) / 2, 1e-4);
    EXPECT_NEAR(o.pacefig[TALLOWBY_PctE], ep / (fr3 + ep) * 100, 1e-3);
}

TEST_F(PaceFps, SixFurlongChartFromCallTimesToPaceFigures) {
    auto chart = sixfurlongchart();
    pacefps(chart.data(), 3, 1320);

    const store::OUTING& leader = chart[0];
    EXPECT_NEAR(leader.segspeed[0], 60.0f, 1e-4);
    EXPECT_NEAR(leader.segspeed[1], 1320.0f / 23, 1e-4);
    EXPECT_NEAR(leader.segspeed[2], 1320.0f / 25, 1e-4);

    const store::OUTING& o = chart[1];
    // 2 lengths behind at the 1320-foot call: 1303 feet in 22.0 seconds.
    EXPECT_NEAR(o.segspeed[0], 59.23f, 0.005);
    EXPECT_NEAR(o.segspeed[0], 1303.0f / 22, 1e-4);
    EXPECT_NEAR(o.segspeed[1], (2640 - 1303 - 8.5f) / 23, 1e-4);
    const float last = (3960 - 2631.5f - 0.5f * 8.5f) / 25;
    EXPECT_NEAR(o.segspeed[2], last, 1e-4);
    for (int k = 3; k < 6; k++) EXPECT_FLOAT_EQ(o.segspeed[k], M);
    EXPECT_NEAR(o.segspeed[FPS_Stretch], o.segspeed[1], 1e-6);  // the stretch call is at 45.0
    EXPECT_NEAR(o.segspeed[FPS_Final], last, 1e-4);
    // The sprint formulas.
    EXPECT_NEAR(o.pacefig[TALLOWBY_1Fr], o.segspeed[0], 1e-6);
    EXPECT_NEAR(o.pacefig[TALLOWBY_2Fr], o.segspeed[1], 1e-6);
    EXPECT_NEAR(o.pacefig[TALLOWBY_3Fr], last, 1e-4);
    EXPECT_NEAR(o.pacefig[TALLOWBY_EP], (o.segspeed[0] + o.segspeed[1]) / 2, 1e-4);
    expectrest(o, true);
    EXPECT_NEAR(o.pacefig[TALLOWBY_PctE], 52.48f, 0.01);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(logtext(), "");
}

TEST_F(PaceFps, RouteFormulasFromAMileAndSprintFormulasBelowIt) {
    // Quarters in 24 seconds, then the last quarter to 5280 feet in 25.
    struct Case {
        int yards;
        float fr1, fr2, fr3, ep;
        const char* log;
    } cases[] = {
        {1760, 55.0f, 55.0f, 52.8f, 55.0f, ""},
        // 1759 yards is a sprint of 5277 feet: the last call is moved to the finish.
        {1759, 55.0f, 55.0f, (55.0f + 1317.0f / 25) / 2, 55.0f,
         "FINAL DISTANCE DOESN'T MATCH RACELENGTH - CD20240504C.HTM#R5 1759 - Changed 5280 to "
         "5277\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yards);
        store::OUTING o = withcalls(c.yards, {1320, 2640, 3960, 5280}, {24, 48, 72, 97},
                                    {0, 0, 0, 0}, 0, 97);
        setcalldistance(o, kTimeFinish, 5280);
        newchartlog();
        pacefps(&o, 1, c.yards);
        EXPECT_NEAR(o.pacefig[TALLOWBY_1Fr], c.fr1, 1e-4);
        EXPECT_NEAR(o.pacefig[TALLOWBY_2Fr], c.fr2, 1e-4);
        EXPECT_NEAR(o.pacefig[TALLOWBY_3Fr], c.fr3, 1e-4);
        EXPECT_NEAR(o.pacefig[TALLOWBY_EP], c.ep, 1e-4);
        expectrest(o, c.yards < 1760);
        EXPECT_EQ(logtext(), c.log);
    }
}

TEST_F(PaceFps, RouteThirdFractionIsTheMeanOfTheLaterCallsThatHaveASpeed) {
    // Six calls; the fifth segment runs backwards and has no speed.
    store::OUTING o =
        withcalls(2200, {1320, 2640, 3960, 5280, 5280, 6600}, {24, 48, 72, 96, 97, 121},
                  {0, 0, 0, 0, 1, 0}, 0, 132);
    pacefps(&o, 1, 2200);
    EXPECT_FLOAT_EQ(o.segspeed[4], M);
    EXPECT_NEAR(o.pacefig[TALLOWBY_3Fr], (55.0f + (6600 - 5271.5f) / 24) / 2, 1e-4);
    EXPECT_NEAR(o.segspeed[5], (6600 - 5271.5f) / 24, 1e-4);
}

TEST_F(PaceFps, SprintWithoutFirstCallSpeedLosesItsEarlyPace) {
    // No time at the first call: no FPS_Call_1, so TALLOWBY_1Fr is missing at
    // once, and the early pace, averaged with the missing value, fails the
    // range check. The second segment is timed from the start.
    store::OUTING o = withcalls(1320, {1320, 2640, 3960}, {M, 45, 70}, {0, 0, 0}, 0, 70);
    pacefps(&o, 1, 1320);
    EXPECT_FLOAT_EQ(o.segspeed[0], M);
    EXPECT_NEAR(o.segspeed[1], 2640.0f / 45, 1e-4);
    EXPECT_FLOAT_EQ(o.pacefig[TALLOWBY_1Fr], M);
    EXPECT_FLOAT_EQ(o.pacefig[TALLOWBY_EP], M);
    EXPECT_FLOAT_EQ(o.pacefig[TALLOWBY_SP], M);
    EXPECT_FLOAT_EQ(o.pacefig[TALLOWBY_AP], M);
    EXPECT_FLOAT_EQ(o.pacefig[TALLOWBY_FX], M);
    EXPECT_FLOAT_EQ(o.pacefig[TALLOWBY_PctE], M);
    EXPECT_NEAR(o.pacefig[TALLOWBY_3Fr], 52.8f, 1e-4);
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(logtext(), "BAD TALW CALC at fps index 3, CD20240504C.HTM #R5 D: 1320 - V: -470.17\n");
}

TEST_F(PaceFps, SegmentAfterAMissingSplitRunsFromTheLastTimedCall) {
    // A mile with no time at the 2640-foot call: the segment to 3960 feet is
    // measured and timed from the 1320-foot call.
    store::OUTING o =
        withcalls(1760, {1320, 2640, 3960, 5280}, {24, M, 72, 97}, {1, 2, 1, 0}, 0.5f, 97);
    pacefps(&o, 1, 1760);
    EXPECT_NEAR(o.segspeed[0], (1320 - 8.5f) / 24, 1e-4);
    EXPECT_FLOAT_EQ(o.segspeed[1], M);
    EXPECT_EQ(calldistance(o, 1), -999);
    EXPECT_FLOAT_EQ(o.winnertime[1], M);
    EXPECT_FLOAT_EQ(o.gap[2][kGapBehind], M);
    EXPECT_NEAR(o.segspeed[2], (3960 - 8.5f - 1311.5f) / 48, 1e-4);
    EXPECT_NEAR(o.segspeed[3], (5280 - 3951.5f - 4.25f) / 25, 1e-4);
    EXPECT_NEAR(o.segspeed[FPS_Final], o.segspeed[3], 1e-6);
}

TEST_F(PaceFps, NegativeSegmentIsLoggedExceptAt1830Yards) {
    struct Case {
        int yards;
        const char* log;
    } cases[] = {
        {1320,
         "DISTANCE RUN BETWEEN CALLS IS NEGATIVE (IMPOSSIBLE) - CD20240504C.HTM#R5 -8.50 - "
         "SAMPLE HORSE-07e80504 Race Length 1320\n"},
        {1830, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yards);
        const int len = racelengthfeet(c.yards);
        store::OUTING o = withcalls(c.yards, {1320, 1320, len}, {22, 23, 70}, {0, 1, 0}, 0, 70);
        newchartlog();
        pacefps(&o, 1, c.yards);
        EXPECT_NEAR(o.segspeed[0], 60.0f, 1e-4);
        EXPECT_FLOAT_EQ(o.segspeed[1], M);
        EXPECT_NEAR(o.segspeed[2], (len - 1311.5f) / 47, 1e-3);
        // The pace figures of such a line are out of range and logged after it.
        const std::string log = logtext();
        EXPECT_EQ(log.substr(0, std::strlen(c.log)), c.log);
        EXPECT_EQ(log.find("NEGATIVE") != std::string::npos, *c.log != 0);
    }
}

TEST_F(PaceFps, NoProcessedCallTakesTheFinalSpeedFromTheRaceLength) {
    // The only call is at the finish: its margin goes to the finish.
    store::OUTING o = withcalls(990, {2970}, {52.3f}, {1.5f}, M, 52.3f);
    o.gap[kCallFinish][kGapLead] = M;
    pacefps(&o, 1, 990);
    EXPECT_NEAR(o.segspeed[FPS_Final], (2970 - 1.5f * 8.5f) / 52.3f, 1e-4);
    EXPECT_FLOAT_EQ(o.gap[kCallFinish][kGapBehind], 1.5f);
    EXPECT_EQ(o.position[1], 128);
    EXPECT_FLOAT_EQ(o.gap[1][kGapLead], M);
    EXPECT_EQ(calldistance(o, 0), -999);
    // The finish distance is set to the race length and, the final speed being
    // known, cleared again.
    EXPECT_EQ(calldistance(o, kTimeFinish), -999);
    for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(o.pacefig[k], M) << k;
    EXPECT_EQ(logtext(), "");
}

TEST_F(PaceFps, FinalSegmentWithoutATimeIsLogged) {
    store::OUTING o = withcalls(1320, {1320, 2640, 3960}, {22, 45, M}, {0, 0, 0}, 0, M);
    pacefps(&o, 1, 1320);
    EXPECT_FLOAT_EQ(o.segspeed[2], M);
    EXPECT_FLOAT_EQ(o.segspeed[FPS_Final], M);
    EXPECT_EQ(logtext(), "FINAL DISTANCE DOESN'T MATCH RACELENGTH - CD20240504C.HTM#R5 1320\n");
}

TEST_F(PaceFps, FallbackFinalSpeedAndItsSuspectCheck) {
    // Every call processed, none at the finish time: the final speed runs from
    // the last call to the finish, 1 second after it.
    struct Case {
        float lastbehind;
        uint8_t status;
        float speed;
        uint8_t after;
        const char* log;
    } cases[] = {
        {6.0f, 0, 51.0f, 0, ""},
        {0.0f, 0, 0.0f, 3, "SUSPECT FPS FINAL CD20240504C.HTM#R5 1320 - 0.00\n"},
        {10.0f, 0, 85.0f, 3, "SUSPECT FPS FINAL CD20240504C.HTM#R5 1320 - 85.00\n"},
        {10.0f, 1, 85.0f, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        store::OUTING o = withcalls(1320, {1320, 2640, 3960}, {22, 45, 70}, {0, 0, c.lastbehind},
                                    0, 71);
        setcalldistance(o, kTimeFinish, store::kMissing);
        o.status = c.status;
        newchartlog();
        pacefps(&o, 1, 1320);
        EXPECT_NEAR(o.segspeed[FPS_Final], c.speed, 1e-4);
        EXPECT_EQ(o.status, c.after);
        EXPECT_EQ(logtext(), c.log);
    }
}

TEST_F(PaceFps, TimesThatDoNotRunForwardGiveNoSpeed) {
    store::OUTING o = withcalls(1320, {1320, 2640, 3960}, {22, 22, 70}, {0, 0, 0}, 0, 70);
    pacefps(&o, 1, 1320);
    EXPECT_FLOAT_EQ(o.segspeed[1], M);
    EXPECT_NEAR(o.segspeed[2], 1320.0f / 48, 1e-4);
}

TEST(ChartPage, TrackWithoutTrailingBlanksDateAndSuffix) {
    store::OUTING o = blankouting(1320);
    EXPECT_EQ(chartpagename(o), "CD20240504C.HTM");
    store::setfield(o.track, "SAR");
    EXPECT_EQ(chartpagename(o), "SAR20240504C.HTM");
}

TEST_F(PaceFps, AnyChartGivesFiniteFigures) {
    // Random call structures, sensible and not, through both routines: every
    // speed and pace figure is a number (or -999), never infinite or NaN.
    std::mt19937 rng(20240504);
    auto pick = [&](std::initializer_list<float> v) {
        return *(v.begin() + std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng));
    };
    std::uniform_real_distribution<float> lengths(-2, 30), secs(0, 130);
    for (int round = 0; round < 300; round++) {
        const int count = 1 + round % 8;
        std::vector<store::OUTING> chart;
        const int yards = int(pick({990, 1100, 1320, 1760, 1830, 2200, 0, -5, 5720}));
        for (int s = 0; s < count; s++) {
            store::OUTING o = blankouting(yards);
            for (int c = 0; c < 9; c++) {
                o.position[c] = uint8_t(pick({0, 1, 2, 3, 128, 30}));
                o.gap[c][kGapLead] = pick({M, 0, 1.5f, -1}) == 1.5f ? lengths(rng) : pick({M, 0});
            }
            for (int k = 0; k < 8; k++) o.winnertime[k] = pick({M, 0, 1}) == 1 ? secs(rng) : M;
            chart.push_back(o);
        }
        uint8_t codes[6];
        for (uint8_t& c : codes) c = uint8_t(pick({0, 3, 7, 11, 15, 40}));
        const int16_t columns[7] = {1, 1, 1, 1, 1, 1, int16_t(round & 1)};
        calltimes(chart.data(), count, columns, codes);
        pacefps(chart.data(), count, yards < 1 ? 1 : yards);
        for (const store::OUTING& o : chart)
            for (int k = 0; k < 8; k++) {
                ASSERT_TRUE(std::isfinite(o.segspeed[k])) << round << " speed " << k;
                ASSERT_TRUE(std::isfinite(o.pacefig[k])) << round << " figure " << k;
            }
    }
}

} // namespace
