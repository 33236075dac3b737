// Figures of converted outings.
#include "converter/drffigures.h"

#include "engine/calcdata.h"
#include "engine/pacefps.h"
#include "store/reftables.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace converter;
using store::OUTING;

namespace {

// A completed outing of a route at a track of the track table: calls at
// 1320, 2640, 3960 feet and the finish.
OUTING route(int yards, uint8_t finish) {
    // Builds an outing with every field missing: -999 for times and gaps, 128 for positions,
    // kMissingU16 for call distances. It then fills three calls and gives the finish, in slots 3
    // and 7, yards * 3 feet; for 1760 yards that is 5280 feet at 97 s.
    OUTING o{};
    store::setfield(o.track, "AQU");
    o.distance = int16_t(yards);
    o.surface = 'D';
    for (int k = 0; k < 9; k++) o.gap[k][0] = o.gap[k][1] = -999, o.position[k] = 128;
    for (int k = 0; k < 8; k++) o.winnertime[k] = -999, o.calldist[k] = store::kMissingU16;
    const float times[] = {23.0f, 47.0f, 71.5f};
    const uint16_t feet[] = {1320, 2640, 3960};
    for (int k = 0; k < 3; k++) {
        o.winnertime[k] = times[k];
        o.calldist[k] = feet[k];
        o.position[1 + k] = 2;
        o.gap[1 + k][0] = 1;
        o.gap[1 + k][1] = 2;
    }
    o.winnertime[3] = o.winnertime[7] = 97.0f;
    o.calldist[3] = o.calldist[7] = uint16_t(yards * 3);
    o.position[4] = o.position[8] = finish;
    o.gap[4][0] = o.gap[8][0] = 1;
    // Only a winner's finish gap is 0; every other finisher trails by 3.
    o.gap[4][1] = o.gap[8][1] = finish == 1 ? 0 : 3;
    return o;
}

TEST(DrfFigures, SpeedsPaceFiguresAndOwnTimes) {
    engine::clearcalcdata();
    OUTING o = route(1760, 4);
    drfoutingfigures(o);
    // The first segment loses 2 * 8.5 feet: 1303 ft / 23 s is about 56.65 ft/s.
    EXPECT_NEAR(+o.segspeed[0], (1320 - 2 * 8.5) / 23.0, 1e-3);
    // The second segment is 1320 ft over 47 - 23 = 24 s, which is 55 ft/s.
    EXPECT_NEAR(+o.segspeed[1], 1320 / 24.0, 1e-3);
    // The last segment is (5280 - 3960 - 8.5) / (97 - 71.5) = 1311.5 / 25.5, about 51.43 ft/s.
    EXPECT_NEAR(+o.segspeed[3], (5280 - 3960 - 8.5) / 25.5, 1e-3);
    EXPECT_NEAR(+o.pacefig[engine::TALLOWBY_1Fr], (o.segspeed[0] + o.segspeed[1]) / 2, 1e-4);
    EXPECT_NEAR(+o.owntime[0], (1320 - 0) / o.segspeed[0], 1e-3);
    EXPECT_NE(+o.owntime[store::kTimeFinish], -999.0f);
    // No pars at an empty calculated data: every pace percentile is missing.
    for (uint8_t b : o.pacepct) EXPECT_EQ(b, 128);
}

TEST(DrfFigures, MissingFirstTimeMovesTheCallsDown) {
    engine::clearcalcdata();
    OUTING o = route(1760, 4);
    o.winnertime[0] = -999;
    // With the first time missing, call 1 moves into slot 0, so segment 0 runs (2640 - 17) ft in
    // 47 s, about 55.81 ft/s.
    drfcallfigures(&o, 1, 1760);
    EXPECT_EQ(+o.calldist[0], 2640);
    EXPECT_EQ(+o.winnertime[0], 47.0f);
    EXPECT_EQ(+o.position[1], 2);
    EXPECT_NEAR(+o.segspeed[0], (2640 - 17) / 47.0, 1e-3);
}

TEST(DrfFigures, UnknownTrackStillGetsSpeedsAndOwnTimes) {
    engine::clearcalcdata();
    OUTING o = route(1760, 1);
    store::setfield(o.track, "ZZQ");
    drfoutingfigures(o);
    // ZZQ is not in the track table, so no current track is chosen.
    EXPECT_EQ(engine::calcdata.curtrack, -1);
    EXPECT_GT(+o.segspeed[0], 0);
    // A winner's own final time is the race's final time.
    EXPECT_EQ(+o.owntime[store::kTimeFinish], 97.0f);
    for (uint8_t b : o.pacepct) EXPECT_EQ(b, 128);
}

TEST(DrfFigures, OutOfRangePaceFigureRemovedQuietly) {
    engine::clearcalcdata();
    OUTING o = route(1320, 4);
    o.winnertime[0] = 10.0f;  // 1303 feet in 10 s: 130 ft/s
    o.status = 0;
    // 1320 yards is 3960 feet, and its first call is too fast for a pace figure.
    drfcallfigures(&o, 1, 1320);
    EXPECT_EQ(+o.pacefig[engine::TALLOWBY_1Fr], -999.0f);
    // The status stays 0, showing that dropping the figure sets no mark.
    EXPECT_EQ(+o.status, 0);
}

TEST(DrfFigures, NoDivisionByAZeroOrMissingTime) {
    engine::clearcalcdata();
    OUTING o = route(1760, 4);
    // Gives a zero interval between calls 0 and 1, while the time 0 at slot 7 makes the finish
    // time zero.
    o.winnertime[1] = 23.0f;  // the same time as the call before
    o.winnertime[7] = 0;
    drfoutingfigures(o);
    for (int k = 0; k < 8; k++) {
        EXPECT_TRUE(std::isfinite(o.segspeed[k])) << k;
        EXPECT_TRUE(std::isfinite(o.pacefig[k])) << k;
        EXPECT_TRUE(std::isfinite(o.owntime[k])) << k;
    }
}

} // namespace

namespace {

TEST(DrfFigures, PacePercentilesAgainstTheTrackPars) {
    engine::clearcalcdata();
    const int track = store::trackindex("AQU");
    ASSERT_GE(track, 0);
    // Row 0 of the track's pars is given 1760 yards; the figures are read from group 2 and dev 2.
    engine::PARROW& row = engine::calcdata.pars.row[track][0];
    row.distance = 1760;
    OUTING probe = route(1760, 4);
    drfcallfigures(&probe, 1, 1760);
    for (int k = 0; k < 8; k++) {
        // Sets each par to the probe's own figure, so each z is 0 and gives a percentile of 50.
        row.group[2].mean[engine::kParPace + k] = probe.pacefig[k];  // at the par: z = 0
        row.dev[2].sd[engine::kParPace + k] = k == 6 ? 0 : 1;       // no deviation: no byte
    }
    OUTING o = route(1760, 4);
    drfoutingfigures(o);
    EXPECT_EQ(engine::calcdata.curtrack, track);
    EXPECT_EQ(+o.pacepct[0], 50);
    EXPECT_EQ(+o.pacepct[6], 128);
    EXPECT_EQ(+o.pacepct[7], 50);  // 100 - 50
    // A turf outing looks for the negative distance: no row, no bytes.
    OUTING t = route(1760, 4);
    t.surface = 'T';
    drfoutingfigures(t);
    // The outing's own distance is left at 1760 after the lookup.
    EXPECT_EQ(+t.distance, 1760);
    EXPECT_EQ(+t.pacepct[0], 128);
}

} // namespace
