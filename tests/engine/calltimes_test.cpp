// Call times and lengths behind on hand-made charts.
#include "tests/engine/chartfixture.h"

using namespace charttest;
using namespace engine;
using store::kCallFinish;
using store::kCallStretch;
using store::kGapBehind;
using store::kGapLead;
using store::kTimeFinish;
using store::kTimeStretch;

namespace {

// The two tables differ only in their seventh entry, and the tests below show that entry decides
// whether calltimes keeps a stretch time: with 1 the route's fourth fraction, 96.0, becomes the
// stretch time, and with 0 it stays missing.
constexpr int16_t kStretchChart[7] = {1, 1, 1, 1, 0, 0, 1};
constexpr int16_t kNoStretchChart[7] = {1, 1, 1, 1, 0, 0, 0};

using CallTimes = ChartTest;

// Each code from 1 to kCallDistCodes maps to a multiple of 330 feet, 330 x (code + 1), so code 1
// gives 660 and code 35 gives 11880. Codes 6, 26 and 32 are fixed values instead, and any code
// outside the range gives 0.
TEST(CallCodes, HalfFurlongStepsWithThreeFixedEntries) {
    for (int code = 1; code <= kCallDistCodes; code++) {
        int expected = 330 * (code + 1);
        if (code == 6) expected = 2318;
        if (code == 26) expected = 8918;
        if (code == 32) expected = 10770;
        EXPECT_EQ(callcodefeet(code), expected) << "code " << code;
    }
    EXPECT_EQ(callcodefeet(1), 660);
    EXPECT_EQ(callcodefeet(35), 11880);
    EXPECT_EQ(callcodefeet(0), 0);
    EXPECT_EQ(callcodefeet(36), 0);
    EXPECT_EQ(callcodefeet(-1), 0);
}

// Lengths behind at a call are the running sum of the margins of the horses in positions ahead. At
// call 1 the margins by position are 1.5, 2 and 0.5, which gives 0, 1.5, 3.5 and 4.0.
TEST_F(CallTimes, LengthsBehindAddTheMarginsOfTheHorsesAhead) {
    // Positions and margins at the start, calls 1, 2 and 3 of four starters.
    auto chart = makechart(1320,
                           {
                               {{3, 1, 2, 1}, {0.5f, 1.5f, 1.0f, 1.0f}},
                               {{1, 2, 1, 2}, {0.5f, 2.0f, 0.25f, 2.0f}},
                               {{2, 3, 3, 3}, {1.0f, 0.5f, M, M}},
                               {{0, 4, 0, 4}, {0.0f, 0.0f, 0.0f, 1.0f}},
                           },
                           {22.0f, 45.0f, 70.0f});
    // The codes 3 and 7 are 1320 and 2640 feet, and the 0 ends the list of coded calls.
    const uint8_t codes[6] = {3, 7, 0};
    calltimes(chart.data(), 4, kNoStretchChart, codes);

    struct Case {
        int starter, call;
        int position;
        float margin, behind;
    } cases[] = {
        // The start: a starter without a position is 0 behind, nothing missing.
        {0, 0, 3, 0.5f, 1.5f},
        {1, 0, 1, 0.5f, 0.0f},
        {2, 0, 2, 1.0f, 0.5f},
        {3, 0, 0, 0.0f, 0.0f},
        // Call 1: 0, 1.5, 1.5 + 2, 1.5 + 2 + 0.5.
        {0, 1, 1, 1.5f, 0.0f},
        {1, 1, 2, 2.0f, 1.5f},
        {2, 1, 3, 0.5f, 3.5f},
        {3, 1, 4, 0.0f, 4.0f},
        // Call 2: no margin means no lengths behind; position 0 becomes 128.
        {1, 2, 1, 0.25f, 0.0f},
        {0, 2, 2, 1.0f, 0.25f},
        {2, 2, 3, M, M},
        {3, 2, 128, M, M},
        // Call 3: the holder of position 3 gave no margin and adds nothing.
        {3, 3, 4, 1.0f, 3.0f},
    };
    // Each case names one starter and call, so a failure reports exactly which cell of the chart
    // went wrong.
    for (const Case& c : cases) {
        const store::OUTING& o = chart[c.starter];
        SCOPED_TRACE(testing::Message() << "starter " << c.starter << " call " << c.call);
        EXPECT_EQ(o.position[c.call], c.position);
        EXPECT_FLOAT_EQ(o.gap[c.call][kGapLead], c.margin);
        EXPECT_FLOAT_EQ(o.gap[c.call][kGapBehind], c.behind);
    }
}

// The second starter's position 5 is past a field of two. The position stays as charted, but its
// margin and lengths behind are both set missing.
TEST_F(CallTimes, PositionOutsideTheFieldIsMissing) {
    auto chart = makechart(1320, {{{1, 1}, {1.0f, 1.0f}}, {{2, 5}, {0.0f, 0.0f}}}, {22.0f, 45.0f});
    const uint8_t codes[6] = {3, 7};
    calltimes(chart.data(), 2, kNoStretchChart, codes);
    EXPECT_EQ(chart[1].position[1], 5);
    EXPECT_FLOAT_EQ(chart[1].gap[1][kGapLead], M);
    EXPECT_FLOAT_EQ(chart[1].gap[1][kGapBehind], M);
}

// A route of 1870 yards with five fractions; the last is the final time.
std::vector<store::OUTING> routechart() {
    // Each starter has nine position and margin entries and there are five fractions. Entry 6 is 0
    // for every starter, so that call has no position.
    return makechart(1870,
                     {
                         {{2, 1, 1, 1, 1, 1, 0, 1, 1}, {0, 1.0f, 1.0f, 2.0f, 1.5f, 0.5f, 0, 0.5f, 0.75f}},
                         {{1, 2, 2, 2, 2, 2, 0, 2, 2}, {0, 0.5f, 0.5f, 1.0f, 1.0f, 3.0f, 0, 1.0f, 1.0f}},
                         {{3, 3, 3, 3, 3, 3, 0, 3, 3}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
                     },
                     {23.5f, 47.2f, 71.6f, 96.0f, 102.7f});
}

TEST_F(CallTimes, DistancesFinalAndStretchOfARoute) {
    auto chart = routechart();
    // Codes 11 and 15 give 3960 and 5280 feet. The fifth fraction lands at the race length, 1870 x
    // 3 = 5610 feet, so no call 6 remains.
    const uint8_t codes[6] = {3, 7, 11, 15, 0};
    calltimes(chart.data(), 3, kStretchChart, codes);
    for (const store::OUTING& o : chart) {
        const int feet[] = {1320, 2640, 3960, 5280, 5610, -999};
        for (int k = 0; k < 6; k++) EXPECT_EQ(calldistance(o, k), feet[k]) << "call " << k + 1;
        EXPECT_EQ(uint16_t(o.calldist[5]), store::kMissingU16);
        EXPECT_FLOAT_EQ(o.winnertime[5], M);
        EXPECT_FLOAT_EQ(o.winnertime[kTimeFinish], 102.7f);
        EXPECT_EQ(calldistance(o, kTimeFinish), 5610);
        EXPECT_FLOAT_EQ(o.winnertime[kTimeStretch], 96.0f);
        EXPECT_EQ(calldistance(o, kTimeStretch), 5280);
        // Call 6 has no position: the finish takes call 5's margin and lengths behind.
        EXPECT_EQ(o.position[6], 128);
        EXPECT_FLOAT_EQ(o.gap[kCallFinish][kGapLead], o.gap[5][kGapLead]);
        EXPECT_FLOAT_EQ(o.gap[kCallFinish][kGapBehind], o.gap[5][kGapBehind]);
    }
    // The finish copies call 5. Starter 2 is behind by the call-5 margins of the two leaders, 0.5
    // + 3.0 = 3.5.
    EXPECT_FLOAT_EQ(chart[1].gap[kCallFinish][kGapBehind], 0.5f);
    EXPECT_FLOAT_EQ(chart[2].gap[kCallFinish][kGapBehind], 3.5f);
    EXPECT_EQ(countsplits(chart[0]), 5);
}

// The fractions are the same as before. Only the chart's stretch entry differs, and the final time
// is unaffected by it.
TEST_F(CallTimes, NoStretchTimeWithoutAStretchCall) {
    auto chart = routechart();
    const uint8_t codes[6] = {3, 7, 11, 15, 0};
    calltimes(chart.data(), 3, kNoStretchChart, codes);
    EXPECT_FLOAT_EQ(chart[0].winnertime[kTimeStretch], M);
    EXPECT_EQ(uint16_t(chart[0].calldist[kTimeStretch]), store::kMissingU16);
    EXPECT_FLOAT_EQ(chart[0].winnertime[kTimeFinish], 102.7f);
}

// The race-length fraction, 70.0, overwrites call 2's 45.0 at 3960 feet. The last call's position
// 2 and its margins move down into slot 2, and slot 3 is left missing at 128 and M.
TEST_F(CallTimes, CallAtTheRaceLengthRepeatingTheCallBeforeIsFolded) {
    // Call 2 is taken at 3960 feet, and call 3 (no code) at the race length,
    // 1320 x 3 = 3960 feet: one call.
    auto chart = makechart(1320,
                           {
                               {{1, 1, 1, 2}, {0, 1.0f, 2.0f, 0.5f}},
                               {{2, 2, 2, 1}, {0, 0.5f, 0.5f, 0.5f}},
                           },
                           {22.0f, 45.0f, 70.0f});
    const uint8_t codes[6] = {3, 11, 0};
    calltimes(chart.data(), 2, kNoStretchChart, codes);
    const store::OUTING& o = chart[0];
    EXPECT_EQ(o.position[2], 2);
    EXPECT_FLOAT_EQ(o.gap[2][kGapLead], 0.5f);
    EXPECT_FLOAT_EQ(o.gap[2][kGapBehind], 0.5f);
    EXPECT_FLOAT_EQ(o.winnertime[1], 70.0f);
    EXPECT_EQ(calldistance(o, 1), 3960);
    EXPECT_EQ(o.position[3], 128);
    EXPECT_FLOAT_EQ(o.gap[3][kGapLead], M);
    EXPECT_FLOAT_EQ(o.gap[3][kGapBehind], M);
    EXPECT_FLOAT_EQ(o.winnertime[2], M);
    EXPECT_EQ(calldistance(o, 2), -999);
    EXPECT_FLOAT_EQ(o.winnertime[kTimeFinish], 70.0f);
    EXPECT_EQ(calldistance(o, kTimeFinish), 3960);
}

// With no codes and one fraction, 52.3 becomes the final time at 990 x 3 = 2970 feet. No split is
// counted and every call-1 value stays missing.
TEST_F(CallTimes, SingleFractionIsTheFinalTimeAndLeavesNoCallOne) {
    auto chart = makechart(990, {{{1, 1}, {0, 1.5f}}, {{2, 2}, {0, 0}}}, {52.3f});
    const uint8_t codes[6] = {0};
    calltimes(chart.data(), 2, kStretchChart, codes);
    const store::OUTING& o = chart[1];
    EXPECT_FLOAT_EQ(o.winnertime[kTimeFinish], 52.3f);
    EXPECT_EQ(calldistance(o, kTimeFinish), 2970);
    EXPECT_FLOAT_EQ(o.gap[kCallFinish][kGapBehind], 1.5f);
    EXPECT_EQ(o.position[1], 128);
    EXPECT_FLOAT_EQ(o.winnertime[0], M);
    EXPECT_EQ(calldistance(o, 0), -999);
    EXPECT_FLOAT_EQ(o.gap[1][kGapLead], M);
    EXPECT_FLOAT_EQ(o.gap[1][kGapBehind], M);
    EXPECT_FLOAT_EQ(o.winnertime[kTimeStretch], M);
    EXPECT_EQ(countsplits(o), 0);
}

// The final time is cleared before calltimes runs. The last fraction, 57.5, then survives only as
// the stretch time, and only when the chart has a stretch entry.
TEST_F(CallTimes, MissingFinalTimeKeepsTheLastFractionAsStretchTime) {
    const int16_t* charts[] = {kStretchChart, kNoStretchChart};
    const float stretch[] = {57.5f, M};
    for (int n = 0; n < 2; n++) {
        auto chart = makechart(1320,
                               {{{1, 1, 1, 1, 0, 0, 0, 1}, {0, 1, 1, 1, 0, 0, 0, 1}},
                                {{2, 2, 2, 2, 0, 0, 0, 2}, {0, 1, 1, 1, 0, 0, 0, 1}}},
                               {22.0f, 45.0f, 57.5f});
        for (auto& o : chart) o.winnertime[kTimeFinish] = M;
        const uint8_t codes[6] = {3, 7, 9};
        calltimes(chart.data(), 2, std::span<const int16_t>(charts[n], 7), codes);
        EXPECT_FLOAT_EQ(chart[1].winnertime[kTimeFinish], M);
        EXPECT_FLOAT_EQ(chart[1].winnertime[kTimeStretch], stretch[n]);
    }
}

// A zero second fraction cuts the first record at the gap, so its final time falls back to 22.0.
// The other record keeps 70.0 at 3960 feet, while its split count still stops at the gap, giving
// 1.
TEST_F(CallTimes, GapInTheFractionsEndsTheFirstRecordsTimes) {
    // Only the first record of the race is cut at the gap; the others keep
    // their later fraction.
    auto chart = makechart(1320, {{{1, 1, 1, 1}, {0, 1, 1, 1}}, {{2, 2, 2, 2}, {0, 1, 1, 1}}},
                           {22.0f, 0.0f, 70.0f});
    const uint8_t codes[6] = {3, 7, 0};
    calltimes(chart.data(), 2, kNoStretchChart, codes);
    EXPECT_FLOAT_EQ(chart[0].winnertime[2], M);
    EXPECT_EQ(calldistance(chart[0], 2), -999);
    EXPECT_FLOAT_EQ(chart[0].winnertime[kTimeFinish], 22.0f);
    EXPECT_FLOAT_EQ(chart[1].winnertime[2], 70.0f);
    EXPECT_EQ(calldistance(chart[1], 2), 3960);
    EXPECT_EQ(calldistance(chart[1], 1), -999);  // no time: its distance stays unset
    EXPECT_FLOAT_EQ(chart[1].winnertime[kTimeFinish], 70.0f);
    EXPECT_EQ(countsplits(chart[1]), 1);
}

// Counts of 0, -1 and 25 are all refused before anything is written, so the record stays
// byte-identical to the copy taken first.
TEST_F(CallTimes, CountOutsideTheFieldChangesNothing) {
    auto chart = makechart(1320, {{{1, 1}, {0, 1}}}, {22.0f});
    const store::OUTING before = chart[0];
    const uint8_t codes[6] = {3};
    for (int count : {0, -1, 25}) {
        calltimes(chart.data(), count, kNoStretchChart, codes);
        EXPECT_EQ(std::memcmp(&before, &chart[0], sizeof before), 0) << count;
    }
}

// Splits count winner times up to the first missing one: 22 and 45 give 2, and the 70 after the
// gap is ignored. Calls count positions 1 to 8, where 128 still counts, until a 0 appears.
TEST(CallCounts, SplitsAndCallsCountUpToTheFirstGap) {
    store::OUTING o = blankouting(1320);
    EXPECT_EQ(countsplits(o), 0);
    EXPECT_EQ(countcalls(o), 0);
    o.winnertime[0] = 22;
    o.winnertime[1] = 45;
    o.winnertime[3] = 70;
    EXPECT_EQ(countsplits(o), 2);
    // Position 128 counts as present here, so all eight positions are counted and only the 0 set
    // next stops the count.
    for (int c = 1; c <= 8; c++) o.position[c] = 128;
    EXPECT_EQ(countcalls(o), 8);
    o.position[4] = 0;
    EXPECT_EQ(countcalls(o), 3);
}

// The lookup returns feet and sets the route flag from the yards alone. That is why 1700 yards
// sets the flag even though its point 2 value is 0, while points 0 and 5, and 100 yards, return 0.
TEST(CallPoints, TableLookup) {
    struct Case {
        int point, yards, value, route;
    } cases[] = {
        {1, 990, 1320, 0},  {3, 990, 0, 0},      {3, 1100, 660, 0},   {4, 1650, 2640, 0},
        {3, 1800, 1440, 1}, {4, 1760, 3960, 1},  {1, 2640, 2640, 1},  {3, 2640, 3300, 1},
        {0, 1320, 0, 0},    {5, 1320, 0, 0},     {2, 1700, 0, 1},     {1, 100, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 makes a call that never writes the flag fail against both expected
        // values, 0 and 1.
        int route = -1;
        EXPECT_EQ(callpointvalue(c.point, c.yards, route), c.value) << c.point << " " << c.yards;
        EXPECT_EQ(route, c.route) << c.yards;
    }
}

} // namespace
