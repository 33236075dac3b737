// The past-performance filter over an in-memory race image, and its script
// lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "tests/support/testsupport.h"

using namespace engine;
using store::OUTINGSLOT;

namespace {

// One past-performance line as the fixture writes it into an outing slot; date and condition are
// copied as raw bytes, 8 and 2, so each string here must be at least that long.
struct LINE {
    const char* date;
    const char* track;
    int16_t distance;
    char surface;
    const char* condition;
    uint8_t trouble, status, startpos;
};

// Today: race 5 at CD on 2026-03-15, 6 furlongs on dirt.
//   horse 0 ALPHA: five outings (below)
//   horse 1 BRAVO: one outing 195 days back, two recent workouts
//   horse 2 CHARLIE: odds 20, two recent outings at CD
const LINE kAlpha[] = {
    {"20260301", "CD ", 1320, 'D', "FT", 0, 0, 0},
    {"20260201", "SA ", 1320, 'D', "GD", 1, 0, 0},
    {"20260101", "CD ", 1760, 'T', "FM", 0, 0, 0},
    {"20251201", "CD ", 1320, 'D', "MY", 2, 2, 5},   // suspect, started; trouble 2 reads 0
    {"20250601", "", 1320, 'D', "FT", 0, 0, 0},      // no track code: never counts
};

// Builds today's race with three horses, takes the snapshot, and sets a filter of at most 5 and at
// least 1 races. Tests that change the snapshot do so after this; applyppfilter reads it, so those
// changes reach the image.
class PpFilter : public ::testing::Test {
protected:
    // Clears race state, filter state and tuning before building, so case loops can call it again
    // to start each case from the same image.
    void SetUp() override {
        resetracestate();
        ppstate = PPSTATE{};
        tuning = TUNINGSTATE{};
        store::RACEHEADER& r = racestate.image.header;
        store::makeracekey(r.key, "CD", "20260315", 5);
        r.distance = 1320;
        r.surface = 'D';
        horse(0, "ALPHA", kAlpha, 5);
        const LINE bravo[] = {{"20250901", "CD ", 1320, 'D', "FT", 0, 0, 0}};
        store::HORSEBLOCK& b = horse(1, "BRAVO", bravo, 1);
        workout(b.slot[0], "20260310");
        workout(b.slot[1], "20260305");
        const LINE charlie[] = {{"20260301", "CD ", 1320, 'D', "FT", 0, 0, 0},
                                {"20260201", "CD ", 1320, 'D', "FT", 0, 0, 0}};
        horse(2, "CHARLIE", charlie, 2).animal.odds = 20;
        // The snapshot is taken only after every horse is filled in; a horse changed later reaches
        // the filter only if the test also changes the snapshot or takes it again.
        takesnapshot();
        // Starts from an all-zero filter. With ALPHA's default options only three outings count,
        // fewer than the limit of 5, and the expected window end is then 40; limits of 2 and 3 end
        // it at 2 and 3.
        filter = PPFILTER{};
        filter.option[kPpMaxRaces] = 5;
        filter.option[kPpMinRaces] = 1;
    }
    void TearDown() override { resetracestate(); }

    // Fills block k with a name, program number k+1, odds 3 and n outing slots, then sets the
    // block count to k+1. Horses must therefore be added in index order, or a later call with a
    // lower k cuts off the higher blocks.
    static store::HORSEBLOCK& horse(int k, const char* name, const LINE* lines, int n) {
        store::HORSEBLOCK& h = racestate.image.horse[k];
        store::setfield(h.animal.name, name);
        store::setfield(h.animal.program, std::to_string(k + 1));
        h.animal.odds = 3;
        for (int i = 0; i < n; i++) {
            OUTINGSLOT& s = h.slot[i];
            const LINE& l = lines[i];
            std::memcpy(s.date, l.date, 8);
            // The track goes through setfield, which lets ALPHA's fifth line leave its track
            // empty.
            store::setfield(s.track, l.track);
            s.distance = l.distance;
            s.surface = l.surface;
            std::memcpy(s.condition, l.condition, 2);
            s.trouble = l.trouble;
            s.status = l.status;
            s.position[store::kCallStart] = l.startpos;
        }
        racestate.imageblocks = k + 1;
        return h;
    }
    // Writes a workout of 880 yards at CD on a fast track into the workout fields of a slot;
    // workouts share the slot array with outings.
    static void workout(OUTINGSLOT& s, const char* date) {
        std::memcpy(s.wodate, date, 8);
        store::setfield(s.wotrack, "CD");
        s.wodistance = 880;
        std::memcpy(s.wocondition, "FT", 2);
    }
    // Gives one digit per slot, from slot 0 on, so "00011" means the first three count and the
    // last two do not.
    static std::string nocount(int k, int n, bool workouts = false) {
        std::string s;
        for (int i = 0; i < n; i++) {
            const OUTINGSLOT& o = racestate.image.horse[k].slot[i];
            s += char('0' + (workouts ? o.wonocount : o.nocount));
        }
        return s;
    }
    PPFILTER filter;
};

// Options -> the "does not count" bytes of ALPHA's five outings, its state
// and window end.
TEST_F(PpFilter, OutingOptions) {
    // Option byte and value pairs, then ALPHA's expected marks, its state and its window end.
    struct CASE {
        std::vector<std::pair<int, int>> options;
        const char* marks;
        int state, windowend;
    };
    // Worked cases: a minimum of 4 against three counting outings gives state 2. A long layoff of
    // 10 marks all five, since the newest outing is 14 days before 2026-03-15. A maximum of 0 with
    // a minimum of 1 gives state 2, but with a minimum of 0 it gives state 0.
    const CASE cases[] = {
        {{}, "00011", 0, 40},
        {{{kPpMaxRaces, 2}}, "00011", 0, 2},
        {{{kPpMaxRaces, 3}}, "00011", 0, 3},
        {{{kPpExcludeTrouble, 1}}, "01011", 0, 40},
        {{{kPpOtherTracks, 1}}, "01011", 0, 40},
        {{{kPpOtherDistances, 1}}, "00111", 0, 40},
        {{{kPpSameSurface, 1}}, "00111", 0, 40},
        {{{kPpSameSurface, 2}}, "00111", 0, 40},
        {{{kPpSameDistanceClass, 1}}, "00111", 0, 40},
        {{{kPpUseConditions, 1}, {kPpConditionFirst + 2, 1}}, "01011", 0, 40},  // GD
        {{{kPpConditionFirst + 2, 1}}, "00011", 0, 40},  // conditions not in use
        {{{kPpMinDistance, 6}}, "11011", 0, 40},          // under 1430 yards
        {{{kPpMaxDistance, 5}}, "00111", 0, 40},          // over 1320 yards
        {{{kPpMaxAge, 60}}, "00111", 0, 40},              // before 2026-01-14
        {{{kPpStatusRelief, 1}}, "00001", 0, 40},         // status 2 with a start position
        {{{kPpMinRaces, 4}}, "00011", 2, 40},
        {{{kPpMaxRaces, 0}}, "00011", 2, 0},
        {{{kPpMaxRaces, 0}, {kPpMinRaces, 0}}, "00011", 0, 0},
        {{{kPpShortLayoff, 30}}, "00011", 0, 40},
        {{{kPpLongLayoff, 10}}, "11111", 2, 40},
    };
    // SetUp is called again so option bytes set in one case do not carry into the next.
    for (const CASE& c : cases) {
        SetUp();
        std::string what;
        for (auto [b, v] : c.options) {
            filter.option[b] = uint8_t(v);
            what += std::to_string(b) + "=" + std::to_string(v) + " ";
        }
        applyppfilter(filter);
        EXPECT_EQ(nocount(0, 5), c.marks) << what;
        EXPECT_EQ(racestate.image.horse[0].animal.state, c.state) << what;
        EXPECT_EQ(ppstate.windowend[0], c.windowend) << what;
        // The filter's maximum-races byte is copied into the shared state on each call.
        EXPECT_EQ(ppstate.maxraces, filter.option[kPpMaxRaces]);
    }
}

// With the shipper-ratings conversion on, the figures are made again first:
// without calculated data no outing has a distance row, so none counts.
TEST_F(PpFilter, ConversionSwitchRecomputesFigures) {
    racestate.csr = 1;
    applyppfilter(filter);
    EXPECT_EQ(nocount(0, 5), "11111");
    EXPECT_EQ(racestate.image.horse[0].animal.state, 2);
    // Turning the conversion off again gives the plain marks back, so the recomputed figures do
    // not carry into the next call.
    racestate.csr = 0;
    applyppfilter(filter);
    EXPECT_EQ(nocount(0, 5), "00011");
}

// Only slot 1 (trouble 1) is marked under this option; slot 3's trouble of 2 is read as 0, and
// that 0 is written back into the image.
TEST_F(PpFilter, TroubleAboveOneReadsZeroAndIsStored) {
    filter.option[kPpExcludeTrouble] = 1;
    applyppfilter(filter);
    EXPECT_EQ(racestate.image.horse[0].slot[3].trouble, 0);
    EXPECT_EQ(racestate.image.horse[0].slot[1].trouble, 1);
}

// The max-age option pencils slot 2 out by setting its status to 1 in the image, while the
// snapshot keeps 0.
TEST_F(PpFilter, MaxAgePencilsOutInTheImageOnly) {
    filter.option[kPpMaxAge] = 60;
    applyppfilter(filter);
    EXPECT_EQ(racestate.image.horse[0].slot[2].status, 1);
    EXPECT_EQ(racestate.snapshot.horse[0].slot[2].status, 0);
    filter.option[kPpMaxAge] = 0;
    applyppfilter(filter);  // starts again from the snapshot
    EXPECT_EQ(racestate.image.horse[0].slot[2].status, 0);
    EXPECT_EQ(nocount(0, 5), "00011");
}

// BRAVO's newest outing is 195 days old; its two workouts are 5 and 10 days.
TEST_F(PpFilter, Layoffs) {
    // BRAVO's only outing is marked exactly when the horse is filtered out, so its mark is
    // expected to follow the state.
    struct CASE {
        std::vector<std::pair<int, int>> options;
        int state;
    };
    // A short layoff of 30 is lifted by two workouts within 10 days (they are 5 and 10 days back).
    // Within 9 days only one workout is found, so BRAVO stays out.
    const CASE cases[] = {
        {{}, 0},
        {{{kPpShortLayoff, 30}}, 2},
        {{{kPpShortLayoff, 30}, {kPpShortWorkouts, 2}, {kPpShortWorkoutDays, 10}}, 0},
        {{{kPpShortLayoff, 30}, {kPpShortWorkouts, 2}, {kPpShortWorkoutDays, 9}}, 2},
        {{{kPpShortLayoff, 30}, {kPpShortWorkouts, 3}, {kPpShortWorkoutDays, 30}}, 2},  // only 2 workouts
        {{{kPpShortLayoff, 30}, {kPpShortWorkouts, 2}}, 2},                             // no day window
        {{{kPpLongLayoff, 195}}, 0},   // exactly 195 calendar days back: kept
        {{{kPpLongLayoff, 194}}, 2},
        {{{kPpShortLayoff, 30}, {kPpLongLayoff, 200}}, 0},  // the long test keeps it
        {{{kPpShortLayoff, 30}, {kPpLongLayoff, 100}, {kPpLongWorkouts, 1}, {kPpLongWorkoutDays, 5}}, 0},
    };
    for (const CASE& c : cases) {
        SetUp();
        std::string what;
        for (auto [b, v] : c.options) {
            filter.option[b] = uint8_t(v);
            what += std::to_string(b) + "=" + std::to_string(v) + " ";
        }
        applyppfilter(filter);
        EXPECT_EQ(racestate.image.horse[1].animal.state, c.state) << what;
        EXPECT_EQ(nocount(1, 1), c.state ? "1" : "0") << what;
    }
}

// CHARLIE's odds equal the limit of 20, and that is enough to cut it while back testing. The
// third, empty slot is marked too; ALPHA at odds 3 keeps state 0.
TEST_F(PpFilter, OddsCutOffOnlyWhileBackTesting) {
    ppstate.oddslimit = 20;
    applyppfilter(filter);
    EXPECT_EQ(racestate.image.horse[2].animal.state, 0);
    EXPECT_EQ(nocount(2, 2), "00");

    tuning.backtestrunning = 1;
    filter.option[kPpMinRaces] = 0;
    applyppfilter(filter);
    EXPECT_EQ(racestate.image.horse[2].animal.state, 1);
    EXPECT_EQ(nocount(2, 3), "111");
    EXPECT_EQ(racestate.image.horse[0].animal.state, 0);
}

// Clearing the program number and taking the snapshot again: the horse is dropped only once the
// snapshot's race has a final time.
TEST_F(PpFilter, NoProgramNumberWithAResult) {
    racestate.image.horse[2].animal.program[0] = 0;
    takesnapshot();
    applyppfilter(filter);
    EXPECT_EQ(nocount(2, 2), "00");  // no result yet
    racestate.snapshot.trailer.finaltime = 71.2f;
    applyppfilter(filter);
    EXPECT_EQ(nocount(2, 2), "11");
    EXPECT_EQ(racestate.image.horse[2].animal.state, 2);
}

// In workout mode a zero maximum and minimum become 3 and 1 in the caller's filter.
TEST_F(PpFilter, Workouts) {
    ppstate.workouts = 1;
    filter.option[kPpMaxRaces] = 0;
    filter.option[kPpMinRaces] = 0;
    applyppfilter(filter);
    EXPECT_EQ(filter.option[kPpMaxRaces], 3);
    EXPECT_EQ(filter.option[kPpMinRaces], 1);
    EXPECT_EQ(nocount(1, 3, true), "001");  // the third workout part is empty
    EXPECT_EQ(racestate.image.horse[1].animal.state, 0);
    EXPECT_EQ(ppstate.windowend[1], 40);  // two of three found in all 40
}

// Slot 1's workout course is set to "TT". A same-surface value of 1 marks that workout, and a
// value of 2 marks the other one instead.
TEST_F(PpFilter, WorkoutOptions) {
    ppstate.workouts = 1;
    OUTINGSLOT& w = racestate.snapshot.horse[1].slot[1];
    std::memcpy(w.wocourse, "TT", 2);
    struct CASE {
        std::vector<std::pair<int, int>> options;
        const char* marks;
    };
    const CASE cases[] = {
        {{{kPpSameSurface, 1}}, "01"},
        {{{kPpSameSurface, 2}}, "10"},
        {{{kPpMinDistance, 2}}, "11"},   // 990 yards at least
        {{{kPpShortLayoff, 3}}, "11"},   // newest workout 5 days back
        {{{kPpShortLayoff, 5}}, "00"},
        {{{kPpExcludeTrouble, 1}, {kPpMaxAge, 1}}, "00"},  // outing-only options
    };
    for (const CASE& c : cases) {
        SetUp();
        ppstate.workouts = 1;
        // SetUp takes a new snapshot, so the course change is made again for each case.
        std::memcpy(racestate.snapshot.horse[1].slot[1].wocourse, "TT", 2);
        for (auto [b, v] : c.options) filter.option[b] = uint8_t(v);
        applyppfilter(filter);
        // The failure message names only the first option byte of the case.
        EXPECT_EQ(nocount(1, 2, true), c.marks) << c.options[0].first;
    }
    // A workout flagged as excluded in the snapshot is marked whatever the options are.
    SetUp();
    ppstate.workouts = 1;
    racestate.snapshot.horse[1].slot[0].woexcluded = 1;
    applyppfilter(filter);
    EXPECT_EQ(nocount(1, 2, true), "10");
}

TEST_F(PpFilter, WorkoutBranchLiftsFilteredOutButNotScratched) {
    racestate.snapshot.horse[0].animal.state = 2;
    racestate.snapshot.horse[2].animal.state = 1;
    ppstate.workouts = 1;
    applyppfilter(filter);
    EXPECT_EQ(racestate.image.horse[2].animal.state, 1);
    // ALPHA has no workouts: none of its slots counts.
    EXPECT_EQ(nocount(0, 2, true), "11");
}

// Each option byte is first filled with 7, so a rejected line leaves the expected byte at 7.
// Numbers are cut to whole values, so 4.9 gives 4 and .5 gives 0, and they are capped at 255;
// "DIS" gives 2.
TEST(SetPpOption, Lines) {
    struct CASE {
        const char* line;
        int rc, byte, value;
    };
    const CASE cases[] = {
        {"SET CM_MAX_RACES_CONSIDERED 4.9", 1, kPpMaxRaces, 4},
        {"SET CM_MIN_RACES_CONSIDERED 2\n", 1, kPpMinRaces, 2},
        {"SET CM_NO_RACES_OLDER_THAN_NUMBER_DAYS .5", 1, kPpMaxAge, 0},
        {"SET CM_EXCLUDE_HORSE_LONG_LAYOFF_WITHIN_DAYS 400", 1, kPpLongLayoff, 255},
        {"SET CM_OVERRIDE_LONG_IF_WORKOUTS_OCCURED_WITHIN_DAYS 999", 1, kPpLongWorkoutDays, 255},
        {"SET CM_OVERRIDE_SHORT_IF_WORKOUTS_OCCURED_RACES 3", 1, kPpShortWorkouts, 3},
        {"SET CM_EXCLUDE_TROUBLE YES", 1, kPpExcludeTrouble, 1},
        {"SET CM_EXCLUDE_TROUBLE NO", 1, kPpExcludeTrouble, 0},
        {"SET CM_EXCLUDE_RACES_FROM_OTHER_TRACKS DIS", 1, kPpOtherTracks, 2},
        {"SET CM_EXCLUDE_TRACK_CONDITION_WETFAST YES", 1, 13, 1},
        {"SET CM_EXCLUDE_TRACK_CONDITION_SOFT YES", 1, 19, 1},
        {"SET CM_USE_SURFACE_CONDITIONS YES", 1, kPpUseConditions, 1},
        {"SET CM_EXCLUDE_TROUBLE 1", 0, kPpExcludeTrouble, 7},      // a yes/no key given a number
        {"SET CM_MAX_RACES_CONSIDERED YES", 0, kPpMaxRaces, 7},     // a numeric key given a word
        {"SET CM_SAME_SURFACE YES", 0, kPpSameSurface, 7},          // no script key
        {"SET CM_NO_SUCH_KEY 3", 0, kPpMaxRaces, 7},
        {"SET MAX_RACES_CONSIDERED 3", 0, kPpMaxRaces, 7},          // no "CM_"
        {"SET CM_MAX_RACES_CONSIDERED\n 3", 0, kPpMaxRaces, 7},     // the value after the line feed
    };
    for (const CASE& c : cases) {
        ppstate = PPSTATE{};
        std::memset(ppstate.current.option, 7, kPpOptionBytes);
        EXPECT_EQ(setppoption(c.line), c.rc) << c.line;
        EXPECT_EQ(ppstate.current.option[c.byte], c.value) << c.line;
    }
    ppstate = PPSTATE{};
}

// Without a profile folder and name nothing is written. With them the whole profile is saved even
// when the line itself is rejected, and the option bytes start at offset 688.
TEST(SetPpOption, SavesTheChosenProfile) {
    testsupport::TempHome home;
    ppstate = PPSTATE{};
    tuning = TUNINGSTATE{};
    EXPECT_EQ(setppoption("SET CM_EXCLUDE_TROUBLE YES"), 1);
    EXPECT_FALSE(testsupport::exists(home / "CDDI.DAT"));

    tuning.profilefolder = "\\torvroot";
    tuning.profilename = "CDDI.DAT";
    EXPECT_EQ(setppoption("SET CM_NO_SUCH_KEY YES"), 0);  // saved all the same
    std::string bytes = testsupport::readFile(home / "CDDI.DAT");
    ASSERT_EQ(bytes.size(), sizeof(TRACKPROFILE));
    EXPECT_EQ(bytes[688 + kPpExcludeTrouble], 1);
    EXPECT_EQ(bytes[688 + kPpMaxRaces], 5);  // 0 is saved as 5, and 1 for byte 7
    EXPECT_EQ(bytes[688 + kPpMinRaces], 1);
    // The stored option is raised to 5 too, not only the saved byte.
    EXPECT_EQ(ppstate.current.option[kPpMaxRaces], 5);

    // saveprofile refuses a name holding a path and returns 0.
    tuning.profilename = "../CDDI.DAT";  // a name, never a path
    EXPECT_EQ(saveprofile(), 0);
    // Leaves the shared filter and tuning state empty for the tests that follow.
    ppstate = PPSTATE{};
    tuning = TUNINGSTATE{};
}

} // namespace
