// Race figures over a two-track calculated-data fixture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/calcdata.h"
#include "engine/racefig.h"
#include "engine/raceimage.h"
#include "store/reftables.h"

using namespace engine;
using store::OUTINGSLOT;

namespace {

// Marks a missing value; segspeed, gap, winnertime, classrating and the rating-par means below all
// use it, and the engine is expected to write it back for a fraction average outside its band.
constexpr float kMiss = -999.0f;
// Fills calldist for calls 3 to 5, which the fixture's outing lacks; their bytes come out as 128
// below.
constexpr uint16_t kNone = 64537;

// The expected arrays are in the engine's own arithmetic; in both cases the last figure is element
// 3 as a percent of elements 3 and 2 together, e.g. 47.5 / (47.5 + 37) * 100 for the route.
TEST(FractionAverages, SprintAndRoute) {
    OUTINGSLOT s{};
    s.distance = 1320;
    const float p[8] = {50, 60, 55, kMiss, kMiss, kMiss, kMiss, 45};
    std::memcpy(s.segspeed, p, sizeof p);
    fractionaverages(s);
    const float sprint[8] = {50, 60, 50, 55, 52.5f, 160.0f / 3, 50, 55.0f / 105 * 100};
    for (int i = 0; i < 8; i++) EXPECT_FLOAT_EQ(s.pacefig[i], sprint[i]) << i;
    EXPECT_EQ(s.status, 0);

    OUTINGSLOT r{};
    r.distance = 1760;
    const float q[8] = {50, 60, 40, 30, kMiss, 44, kMiss, kMiss};
    std::memcpy(r.segspeed, q, sizeof q);
    fractionaverages(r);
    // A1 55, A2 40, A3 (30 + 44) / 2 = 37, A4 47.5, A5 42.25, A6 44.875, A7 46.
    const float route[8] = {55, 40, 37, 47.5f, 42.25f, 44.875f, 46, 47.5f / 84.5f * 100};
    for (int i = 0; i < 8; i++) EXPECT_FLOAT_EQ(r.pacefig[i], route[i]) << i;
}

TEST(FractionAverages, BandIsTwentyToSeventy) {
    // p0 and p1 are the first two segment speeds, a0 and a1 the pace figures expected from them,
    // status the expected slot status.
    struct { float p0, p1; float a0, a1; uint8_t status; } cases[] = {
        {70, 20, 70, 20, 0},
        {70.01f, 20, kMiss, 20, 3},
        {70, 19.99f, 70, kMiss, 3},
    };
    // The band is inclusive at both ends: 70 and 20 are kept, while 70.01 or 19.99 turn that
    // average into kMiss and set status 3.
    for (auto c : cases) {
        OUTINGSLOT s{};
        s.distance = 1100;
        const float p[8] = {c.p0, c.p1, kMiss, kMiss, kMiss, kMiss, kMiss, kMiss};
        std::memcpy(s.segspeed, p, sizeof p);
        fractionaverages(s);
        EXPECT_FLOAT_EQ(s.pacefig[0], c.a0) << c.p0;
        EXPECT_FLOAT_EQ(s.pacefig[1], c.a1) << c.p1;
        EXPECT_EQ(s.status, c.status) << c.p0 << " " << c.p1;
    }
}

// Today: 6 furlongs on dirt at CD. The outing: 6 furlongs on dirt at another
// track whose class-level time is slower, so its times convert by 70/72.
class RaceFigures : public ::testing::Test {
public:
    int cd = -1, other = -1;
    float ratio = 0;

    void SetUp() override {
        clearcalcdata();
        resetracestate();
        cd = store::trackindex("CD");
        // Takes table entry 2 when CD is entry 1 and entry 1 otherwise, so the two tracks differ;
        // the asserts below check it.
        other = store::trackindex(store::TRACKTABLE[cd == 1 ? 2 : 1].code);
        ASSERT_GE(cd, 0);
        ASSERT_GE(other, 0);
        ASSERT_NE(cd, other);
        // Class-level times at 1320 yards (slot 4).
        calcdata.tsi.topbucket[cd][4] = 0;
        calcdata.tsi.block[cd].bucket[0].dirtmean[4] = 70;
        calcdata.tsi.topbucket[other][4] = 0;
        calcdata.tsi.block[other].bucket[0].dirtmean[4] = 72;
        // The 1320 cancels, leaving 70/72, about 0.972; every converted time below is scaled by
        // it.
        ratio = float((70.0 / 1320) / (72.0 / 1320));
        // Distance rows: today's track has 6f dirt (row 1, after a turf row)
        // and the outing's track 6f dirt (row 0).
        calcdata.pars.row[cd][0].distance = -1320;
        PARROW& today = calcdata.pars.row[cd][1];
        today.distance = 1320;
        calcdata.pars.row[other][0].distance = 1320;
        PARGROUP& m = today.group[2];
        PARDEV& d = today.dev[2];
        m.mean[kParCall + 0] = 22, d.sd[kParCall + 0] = 1;
        // A call par of 0 yields no figure: callpct[1] is expected as 128.
        m.mean[kParCall + 1] = 0;  // passed over
        m.mean[kParCall + 2] = 45, d.sd[kParCall + 2] = 2;
        m.mean[kParCall + 3] = 70, d.sd[kParCall + 3] = 2;
        m.mean[kParFinal] = 70, d.sd[kParFinal] = 2;
        m.mean[kParPace + 0] = 60, d.sd[kParPace + 0] = 2;
        // Only group 2 keeps a rating par, so the class rating can come from that group alone.
        for (int g = 0; g < kTypeGroups; g++) today.ratingpar[2].mean[g] = kMiss;
        today.ratingpar[2].mean[2] = 40, today.ratingdev[2].sd[2] = 10;

        store::RACEHEADER& r = racestate.image.header;
        store::makeracekey(r.key, "CD", "20260315", 5);
        std::memcpy(r.racetype, "C", 1);
        r.distance = 1320;
        r.surface = 'D';
        store::HORSEBLOCK& h = racestate.image.horse[0];
        store::setfield(h.animal.name, "SEA BISCUIT");
        store::setfield(h.animal.program, "1");
        h.animal.rated = 1;
        // One horse block is in use.
        racestate.imageblocks = 1;
        outing(h.slot[0], store::TRACKTABLE[other].code);
        // The snapshot is taken after the outing is written so it holds the import-time speeds
        // that racefigures reads.
        takesnapshot();
    }
    void TearDown() override {
        resetracestate();
        clearcalcdata();
    }
    static void outing(OUTINGSLOT& s, const char* track) {
        std::memcpy(s.date, "20260301", 8);
        std::memcpy(s.track, track, 3);
        std::memcpy(s.racetype, "C", 1);
        s.distance = 1320;
        s.surface = 'D';
        s.odds = 4;
        s.figured = 1;
        // Entries 6 and 7 hold the last call and the race length, both also present as calls 1 and
        // 2.
        const uint16_t feet[8] = {1320, 2640, 3960, kNone, kNone, kNone, 2640, 3960};
        std::memcpy(s.calldist, feet, sizeof feet);
        for (int k = 0; k < 9; k++) s.gap[k][store::kGapBehind] = k <= 3 ? float(k) : kMiss;
        const float speed[8] = {60, 55, 50, kMiss, kMiss, kMiss, kMiss, 50};
        std::memcpy(s.segspeed, speed, sizeof speed);
        const float split[8] = {22, 46, 72, kMiss, kMiss, kMiss, 46, 72};
        std::memcpy(s.winnertime, split, sizeof split);
        // All eight are expected to be overwritten, except when the distance is out of range.
        for (int k = 0; k < 8; k++) s.owntime[k] = 1;  // import-time values, all replaced
        // Missing, so the test can see the class rating racefigures derives.
        s.classrating = kMiss;
    }
    OUTINGSLOT& slot() { return racestate.image.horse[0].slot[0]; }
};

TEST_F(RaceFigures, PaceSpeedOnTwoTracks) {
    racefigures();
    const OUTINGSLOT& s = slot();
    EXPECT_FLOAT_EQ(s.convratio, ratio);
    // Each segment time is the 1320-foot segment over its speed, scaled: 1320 / 60 = 22, 1320 / 55
    // = 24, 1320 / 50 = 26.4, summed call by call.
    EXPECT_FLOAT_EQ(s.owntime[0], 22 * ratio);
    EXPECT_FLOAT_EQ(s.owntime[1], 22 * ratio + 24 * ratio);
    EXPECT_FLOAT_EQ(s.owntime[2], 22 * ratio + 24 * ratio + 26.4f * ratio);
    // The speed is made again from the converted time, so it is no longer the stored 60.
    EXPECT_FLOAT_EQ(s.segspeed[0], 1320 / (22 * ratio));
    EXPECT_FLOAT_EQ(s.winnertime[0], 22 * ratio);
    EXPECT_FLOAT_EQ(s.owntime[6], s.owntime[1]);  // last call at 2640 feet
    EXPECT_FLOAT_EQ(s.owntime[7], s.owntime[2]);  // race length 3960 feet
    EXPECT_FLOAT_EQ(s.winnertime[7], 72 * ratio);
    // Calls at 1320, 2640 and 3960 feet against pars 22, 45 and 70.
    const uint8_t callpct[6] = {72, 128, 55, 42, 128, 128};
    for (int i = 0; i < 6; i++) EXPECT_EQ(s.callpct[i], callpct[i]) << i;
    EXPECT_EQ(s.finalpct, 42);
    EXPECT_EQ(s.finalpct2, 42);
    EXPECT_EQ(s.pacepct[0], 80);  // A1 = 60 / ratio against 60, sd 2
    for (int i = 1; i < 8; i++) EXPECT_EQ(s.pacepct[i], 128) << i;
    // The copy carries the 80 in position 1 rather than 0.
    EXPECT_EQ(s.pacepctcopy[0], 128);
    EXPECT_EQ(s.pacepctcopy[1], 80);
    EXPECT_EQ(s.pacepctcopy[2], 128);
    // Integer mean of the first pace byte 80 and the final byte 42, giving 61.
    EXPECT_EQ(s.meanpct, (80 + 42) / 2);
    EXPECT_FLOAT_EQ(s.classrating, 0 + 57.0f / 100 * 50);  // group 2, z = 0.2
    EXPECT_EQ(s.figured, 1);
    EXPECT_EQ(s.status, 0);
    // The horse was figured again from the new bytes.
    EXPECT_EQ(racestate.image.horse[0].animal.means[3], 42);
}

TEST_F(RaceFigures, SecondRunGivesTheSameFigures) {
    racefigures();
    OUTINGSLOT first = slot();
    racefigures();
    // Equal bytes show the second run reads the snapshot; reading the image's already converted
    // speeds would apply the ratio twice, giving 22 * ratio * ratio.
    EXPECT_EQ(std::memcmp(&first, &slot(), sizeof first), 0);
    EXPECT_FLOAT_EQ(slot().owntime[0], 22 * ratio);
}

TEST_F(RaceFigures, SnapshotOfAnotherRaceIsNotUsed) {
    store::makeracekey(racestate.snapshot.header.key, "CD", "20260314", 5);
    // With the snapshot keyed to another race, the image's slot is read: 1320 / 66 = 20 before
    // conversion.
    slot().segspeed[0] = 66;
    racefigures();
    EXPECT_FLOAT_EQ(slot().owntime[0], 20 * ratio);  // from the image's own slot
}

TEST_F(RaceFigures, OutOfRangeKeepsCallFigures) {
    // At 2700 yards the calls keep their import-time figures, but the
    // fraction averages and the bytes from 6 on are made again.
    slot().distance = 2700;
    // The outing's track keeps a row at the new distance, so only the distance itself puts the
    // outing out of range.
    calcdata.pars.row[other][0].distance = 2700;
    // The snapshot is taken again because the slot changed after SetUp took it.
    takesnapshot();
    racefigures();
    const OUTINGSLOT& s = slot();
    EXPECT_FLOAT_EQ(s.owntime[0], 1);
    EXPECT_FLOAT_EQ(s.convratio, 0);
    // Figured from the unconverted speeds 60 and 55, as the route's first average.
    EXPECT_FLOAT_EQ(s.pacefig[0], (60 + 55) / 2.0f);
    EXPECT_EQ(s.figured, 1);
}

TEST_F(RaceFigures, MissingRowsPencilOut) {
    struct CASE {
        const char* what;
        void (*change)(RaceFigures&);
    };
    const CASE cases[] = {
        {"turf outing finds no turf row", [](RaceFigures& t) { t.slot().surface = 'T'; }},
        {"turf race without a turf row of its distance",
         [](RaceFigures& t) {
             // A lowercase 't' marks a turf race.
             racestate.image.header.surface = 't';
             // Today's turf row now covers 1100 yards, leaving no turf row at 1320.
             calcdata.pars.row[t.cd][0].distance = -1100;
         }},
        {"dirt race never takes the turf row",
         [](RaceFigures& t) { calcdata.pars.row[t.cd][1].distance = 1430; }},
        {"outing distance without a row", [](RaceFigures& t) { t.slot().distance = 1430; }},
        {"outing track outside the table", [](RaceFigures& t) { std::memcpy(t.slot().track, "QQQ", 3); }},
    };
    for (const CASE& c : cases) {
        // SetUp runs again for each case to undo the previous case's change and its snapshot.
        SetUp();
        c.change(*this);
        takesnapshot();
        racefigures();
        // Only the low two status bits are checked; both are set when a row is missing.
        EXPECT_EQ(slot().status & 3, 3) << c.what;
    }
}

TEST_F(RaceFigures, UnknownRaceTrackKeepsStoredFigures) {
    store::makeracekey(racestate.image.header.key, "QQ", "20260315", 5);
    OUTINGSLOT before = slot();
    racefigures();
    // Only the bytes up to trackrating must stay as loaded; fields from trackrating on are not
    // compared.
    EXPECT_EQ(std::memcmp(&before, &slot(), offsetof(OUTINGSLOT, trackrating)), 0);
    EXPECT_EQ(slot().status, 0);
}

} // namespace
