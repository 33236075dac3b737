// Horse figures over hand-made histories in the race image.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/horsefig.h"
#include "engine/raceimage.h"

using namespace engine;
using store::OUTINGSLOT;

namespace {

// Missing-value marker for the float figures; in these tests integer figures use -999 as their
// missing value and byte figures use 128.
constexpr float kMiss = -999.0f;

// Each test starts from a reset race state with one rated horse in slot 0. The race is a type "C"
// race at CD over 1320 on dirt, and its field class level starts as kMiss.
class HorseFigures : public ::testing::Test {
protected:
    void SetUp() override {
        // Table tests call SetUp again for each case, so clearing the state first keeps one case's
        // outings and horses out of the next.
        resetracestate();
        store::RACEHEADER& r = racestate.image.header;
        store::makeracekey(r.key, "CD", "20260315", 5);
        std::memcpy(r.racetype, "C", 1);
        r.distance = 1320;
        r.surface = 'D';
        // Starting at kMiss lets the tests see whether a pass wrote the field class level.
        r.prerating = kMiss;
        addhorse(0, "SEA BISCUIT");
    }
    void TearDown() override { resetracestate(); }

    store::HORSEBLOCK& addhorse(int k, const char* name) {
        store::HORSEBLOCK& h = racestate.image.horse[k];
        store::setfield(h.animal.name, name);
        h.animal.rated = 1;
        // imageblocks grows to cover slot k, so adding horse 1 raises it to 2, while adding horse
        // 0 again leaves it alone.
        if (racestate.imageblocks <= k) racestate.imageblocks = k + 1;
        return h;
    }
    // An outing run at today's track and distance with usable figures.
    static OUTINGSLOT& outing(store::HORSEBLOCK& h, int i, const char* date) {
        OUTINGSLOT& s = h.slot[i];
        std::memcpy(s.date, date, 8);
        std::memcpy(s.track, "CD ", 3);
        s.distance = 1320;
        s.surface = 'D';
        s.odds = 3.5f;
        s.figured = 1;
        s.status = 0;
        // Every call and pace byte is 50, so an outing the means test leaves alone still adds 50
        // to the call means.
        std::memset(s.callpct, 50, sizeof s.callpct);
        std::memset(s.pacepctcopy, 50, sizeof s.pacepctcopy);
        s.finalpct = 60;
        // finalpct2 is the second speed byte that breaks ties between candidate outings: a
        // strictly higher value in an older slot wins, and an equal one keeps the newer slot.
        s.finalpct2 = 70;
        s.winnertime[0] = 22.0f;
        // With owntime 22 and 44, each call part works out to 60, and the finish part is 20, so a
        // plain outing gives a power of 140 before its slot weight.
        s.calldist[0] = 1320;
        s.calldist[1] = 2640;
        s.owntime[0] = 22.0f;   // 60 ft/s
        s.owntime[1] = 44.0f;   // 60 ft/s
        s.owntime[store::kTimeFinish] = 66.0f;  // 1320 yd / 66 s = 20
        s.classrating = 60;
        s.position[store::kCallFinish] = 4;
        return s;
    }
    store::ANIMAL& a0() { return racestate.image.horse[0].animal; }
};

// Without outings every figure takes its missing marker: floats are kMiss, counts are 0 and byte
// figures are 128.
TEST_F(HorseFigures, NoHistoryGivesMissingValues) {
    horsefigures(0, kFiguresWithField);
    const store::ANIMAL& a = a0();
    EXPECT_EQ(+a.power, kMiss);
    EXPECT_EQ(+a.daysoff, -999);
    for (uint8_t b : a.best) EXPECT_EQ(b, 128);
    EXPECT_EQ(+a.classmean, kMiss);
    EXPECT_EQ(+a.allstats[0], 0);
    EXPECT_EQ(+a.x139[7], 128);
    EXPECT_EQ(+a.runstyle, 128);
    EXPECT_EQ(+a.x32, 128);
    EXPECT_EQ(+a.x104, kMiss);
    EXPECT_EQ(+a.allvalue, -999);
    // Class group 2 ("C"): no slot-0 rating gives the group's base.
    EXPECT_EQ(+racestate.image.header.prerating, 0.0f);
}

// The expected values show the slot weights: 1.05 for slot 0, 1.0 for slot 1 and 0.975 for slot 2.
TEST_F(HorseFigures, PowerFromTheChosenOuting) {
    struct Case {
        const char* what;
        void (*setup)(store::HORSEBLOCK&);
        float power;
    } cases[] = {
        {"newest qualifying, slot 0 weighted 1.05",
         [](store::HORSEBLOCK& h) {
             outing(h, 0, "20260301");
             outing(h, 1, "20260201");
         },
         (60 + 60 + 20) * 1.05f},
        {"equal second speed bytes keep the newer",
         [](store::HORSEBLOCK& h) {
             // The first call becomes 1320 / 44 = 30, but finalpct2 still ties at 70, so slot 0 is
             // kept: (30 + 60 + 20) x 1.05.
             outing(h, 0, "20260301").owntime[0] = 44.0f;  // 30 ft/s
             outing(h, 1, "20260201");
         },
         (30 + 60 + 20) * 1.05f},
        {"a strictly higher later byte wins; slot 2 weighted 0.975",
         [](store::HORSEBLOCK& h) {
             outing(h, 0, "20260301");
             outing(h, 1, "20260201");
             // A byte of 90 beats 70, so the oldest slot is chosen and the newer two are passed
             // over.
             outing(h, 2, "20260101").finalpct2 = 90;
         },
         (60 + 60 + 20) * 0.975f},
        {"outings not run are passed over; slot 1 unweighted",
         [](store::HORSEBLOCK& h) {
             // Odds of 0 mark the outing as not run, so slot 1 is chosen, and slot 1 carries no
             // extra weight.
             outing(h, 0, "20260301").odds = 0;
             outing(h, 1, "20260201");
         },
         60 + 60 + 20},
        {"only the first three run are candidates",
         [](store::HORSEBLOCK& h) {
             // Status 3 rules out the three newest run outings, and slot 3 is the fourth run, so
             // there is no candidate.
             for (int i = 0; i < 3; i++) outing(h, i, "20260301").status = 3;
             outing(h, 3, "20260101");
         },
         kMiss},
        {"wrong distance and surface: the second pass still chooses",
         [](store::HORSEBLOCK& h) {
             // No outing matches today's trip, so the fallback takes slot 0, and its finish part
             // uses its own distance: 1760 / 66 is about 26.7.
             outing(h, 0, "20260301").distance = 1760;
             outing(h, 1, "20260201").surface = 'T';
             outing(h, 2, "20260101").distance = 1540;
         },
         (60 + 60 + 1760.0f / 66) * 1.05f},
        {"a same-trip outing beats a newer other-trip one",
         [](store::HORSEBLOCK& h) {
             outing(h, 0, "20260301").distance = 1760;
             outing(h, 1, "20260201");
         },
         60 + 60 + 20},
        {"a missing second call doubles the first-call part",
         [](store::HORSEBLOCK& h) {
             // This call distance marks the second call as missing, so 1320 / 22 = 60 is counted
             // twice.
             outing(h, 0, "20260201").calldist[1] = 64537;
         },
         (120 + 20) * 1.05f},
        {"a missing first call leaves only the second",
         [](store::HORSEBLOCK& h) {
             outing(h, 0, "20260201").calldist[0] = 64537;
         },
         (60 + 20) * 1.05f},
        {"a zero call figure never divides",
         [](store::HORSEBLOCK& h) { outing(h, 0, "20260201").owntime[1] = 0; }, kMiss},
        {"a missing race-length figure never divides",
         [](store::HORSEBLOCK& h) {
             outing(h, 0, "20260201").owntime[store::kTimeFinish] = kMiss;
         },
         kMiss},
        {"no first split: not a candidate",
         [](store::HORSEBLOCK& h) { outing(h, 0, "20260201").winnertime[0] = kMiss; }, kMiss},
        {"no second speed byte: not a candidate",
         [](store::HORSEBLOCK& h) { outing(h, 0, "20260201").finalpct2 = 128; }, kMiss},
    };
    for (const Case& c : cases) {
        // The fixture runs SetUp only once for the whole test, so each case resets the state here.
        SetUp();
        c.setup(racestate.image.horse[0]);
        horsefigures(0, kFiguresWithField);
        EXPECT_FLOAT_EQ(+a0().power, c.power) << c.what;
    }
}

TEST_F(HorseFigures, StartsMeansBestsAndDays) {
    store::HORSEBLOCK& h = racestate.image.horse[0];
    OUTINGSLOT& s0 = outing(h, 0, "20251231");
    s0.position[store::kCallFinish] = 1;
    s0.distance = 1540;  // today + 220: a distance start
    s0.finalpct = 81;
    s0.callpct[0] = 41;
    OUTINGSLOT& s1 = outing(h, 1, "20251101");
    s1.position[store::kCallFinish] = 2;
    s1.distance = 1541;  // today + 221: not
    std::memcpy(s1.track, "KEE", 3);
    s1.finalpct = 90;
    s1.callpct[0] = 128;  // skipped in the mean
    OUTINGSLOT& s2 = outing(h, 2, "20240601");
    s2.position[store::kCallFinish] = 3;
    s2.distance = 1100;  // today - 220: a distance start
    s2.finalpct = 70;
    s2.callpct[0] = 44;
    // If outings not run were counted, the 99 would show up in best[0] and in the final mean.
    outing(h, 3, "20240501").odds = 0;  // not run: not counted anywhere
    h.slot[3].finalpct = 99;
    OUTINGSLOT& s4 = outing(h, 4, "20200101");
    s4.finalpct = 0;
    // A finish position of 0 still counts as a start but earns no placing, and its finalpct of 0
    // pulls means[3] down to 60.
    s4.position[store::kCallFinish] = 0;
    horsefigures(0, kFiguresWithField);
    const store::ANIMAL& a = a0();
    // The stats are starts, then firsts, seconds and thirds. The KEE outing drops out of the track
    // stats, and the outing 221 away drops out of the distance stats, which leaves 3 starts in
    // each.
    EXPECT_EQ(std::vector<int>(a.allstats, a.allstats + 4), (std::vector<int>{4, 1, 1, 1}));
    EXPECT_EQ(std::vector<int>(a.trackstats, a.trackstats + 4), (std::vector<int>{3, 1, 0, 1}));
    EXPECT_EQ(std::vector<int>(a.diststats, a.diststats + 4), (std::vector<int>{3, 1, 0, 1}));
    EXPECT_EQ(+a.best[0], 90);
    EXPECT_EQ(+a.best[1], 90);   // 2025, the year before 2026
    EXPECT_EQ(+a.best[2], 70);   // 2024
    EXPECT_EQ(+a.best[3], 81);   // at CD
    EXPECT_EQ(+a.means[0], 45);  // (41 + 44 + 50) / 3, the 128 skipped
    EXPECT_EQ(+a.means[3], 60);  // (81 + 90 + 70 + 0) / 4 = 60.25
    EXPECT_EQ(+a.daysoff, 74);   // 2025-12-31 to 2026-03-15 in calendar days
    // Every outing has a class rating of 60, so the mean is 60.
    EXPECT_FLOAT_EQ(+a.classmean, 60.0f);
}

// The level is the mean of the horses' slot-0 ratings held inside the group's band. For example,
// 30 and 40 give 35, and 70 and 80 give 75, which is cut to 50.
TEST_F(HorseFigures, FieldClassLevelIsClampedToTheGroupBand) {
    struct Case {
        const char* type;
        float r0, r1;  // slot-0 class ratings of horses 0 and 1 (-999 none)
        float level;
    } cases[] = {
        {"C", 30, 40, 35},     // group 2: 0..50
        {"C", 70, 80, 50},     // clamped to the top
        {"A", 30, 40, 50},     // group 1: 50..80, clamped to the base
        {"G1", -999, -999, 80},  // no rating: the base
        {"G", 60, 70, 65},     // "G" counts as "N"
        {"ZZ", 30, 40, -999},  // unknown type: left as it stood
    };
    for (const Case& c : cases) {
        SetUp();
        // Only strlen bytes are copied with no terminator, so the single-letter types rely on
        // SetUp having reset the racetype first.
        std::memcpy(racestate.image.header.racetype, c.type, std::strlen(c.type));
        store::HORSEBLOCK& h1 = addhorse(1, "WAR ADMIRAL");
        outing(racestate.image.horse[0], 0, "20260101").classrating = c.r0;
        outing(h1, 0, "20260101").classrating = c.r1;
        // The horse-only pass must leave the field level at kMiss; only the field pass writes it.
        horsefigures(0, kFiguresHorseOnly);
        EXPECT_EQ(+racestate.image.header.prerating, -999.0f) << c.type;
        horsefigures(0, kFiguresWithField);
        EXPECT_FLOAT_EQ(+racestate.image.header.prerating, c.level) << c.type;
    }
}

TEST_F(HorseFigures, UnratedAndEmptyHorsesGetNoFigures) {
    store::HORSEBLOCK& h = racestate.image.horse[0];
    outing(h, 0, "20260101");
    // An unrated horse gets no figures even though it has a usable outing.
    h.animal.rated = 0;
    h.animal.power = 0;
    horsefigures(0, kFiguresWithField);
    EXPECT_EQ(+h.animal.power, kMiss);
    EXPECT_EQ(+h.animal.allstats[0], 0);
    // A power of 0 becomes kMiss, but a nonzero power on an unrated horse is kept as it stood.
    h.animal.power = 12;
    horsefigures(0, kFiguresWithField);
    EXPECT_EQ(+h.animal.power, 12.0f);
    // Slot 5 was never added, so it keeps 0 rather than the 128 missing marker.
    horsefigures(5, kFiguresWithField);  // empty slot: untouched
    EXPECT_EQ(+racestate.image.horse[5].animal.x32, 0);
}

} // namespace
