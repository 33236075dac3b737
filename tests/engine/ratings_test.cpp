// The rating passes: the class-rating bands and their fall-through, and the
// three passes over a small hand-made database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/calcdata.h"
#include "engine/calcjob.h"
#include "engine/outingfigures.h"
#include "engine/ratings.h"
#include "platform/runmode.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "tests/store/storetest.h"
#include "tests/support/formcheck.h"
#include "tests/support/testsupport.h"

using namespace engine;
using store::kMissingF;
using store::racedb;

namespace {

// M stands for the store's missing value, both as input (no par, no deviation) and as the expected
// result when no rating can be formed.
constexpr float M = kMissingF;

// ---- Bands ------------------------------------------------------------------------------

TEST(RatingBands, ClassRatingFallsThroughGroupsWithoutParOrDeviation) {
    // Each case sets par means and deviations for groups 0..2 and starts the lookup at group; a
    // group with missing par, missing deviation or deviation 0 is skipped for a later one. With
    // the same finalpct 50, group 1's par 50 gives 65 while group 0's own par 50 and deviation 10
    // gives 90, so each group maps into its own band.
    struct Case {
        const char* what;
        float par[3], sd[3];
        int group;
        uint8_t finalpct;
        float want;
    } cases[] = {
        {"p = 50 in group 1", {M, 50, 40}, {M, 10, 10}, 1, 50, 65},
        {"group 0 without par: the 50..80 band", {M, 50, 40}, {M, 10, 10}, 0, 50, 65},
        {"group 0 deviation 0: falls through", {50, 50, 40}, {0, 10, 10}, 0, 50, 65},
        {"group 0 deviation -999: falls through", {50, 50, 40}, {M, 10, 10}, 0, 50, 65},
        {"group 0 with par and deviation", {50, 50, 40}, {10, 10, 10}, 0, 50, 90},
        {"group 2 at its par", {M, M, 40}, {M, M, 10}, 2, 40, 25},
        {"no group left", {M, 50, M}, {M, 0, M}, 1, 50, M},
        {"no percentile", {M, 50, 40}, {M, 10, 10}, 1, 128, M},
    };
    for (const Case& c : cases) {
        // A fresh value-initialised row per case; only the row at kFinishGroups - 1 is filled, so
        // every other row stays zero.
        PARROW par{};
        for (int g = 0; g < 3; g++) {
            par.ratingpar[kFinishGroups - 1].mean[g] = c.par[g];
            par.ratingdev[kFinishGroups - 1].sd[g] = c.sd[g];
        }
        EXPECT_NEAR(classrating(par, c.group, c.finalpct, 0), c.want, 1e-4) << c.what;
    }
}

// bandedmean divides sum by count and clamps the mean into the group's band, as the cases show:
// group 0 keeps 80..100 (105 becomes 100, 70 becomes 80), group 1 keeps 50..80 (90 becomes 80, 20
// becomes 50), and group 2 lifts -5 to 0. A count of 0 or a group of -1 gives M.
TEST(RatingBands, RaceRatingMeansStayInTheGroupBand) {
    struct Case {
        double sum;
        int count, group;
        float want;
    } cases[] = {
        {210, 2, 0, 100},  // mean 105 in 80..100
        {140, 2, 0, 80},   // mean 70
        {180, 2, 0, 90},
        {90, 1, 1, 80},
        {20, 1, 1, 50},
        {-5, 1, 2, 0},
        {60, 0, 1, M},     // nothing counted
        {60, 1, -1, M},    // no group
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(bandedmean(c.sum, c.count, c.group), c.want) << c.sum << "/" << c.count;
}

// ---- The passes ---------------------------------------------------------------------------

constexpr const char* kDate = "20250510";
// Dates before and after kDate, for outings that precede the rated race or follow it.
constexpr const char* kEarlier = "20250401";
constexpr const char* kLater = "20250601";

// Every call the long-job display makes is recorded here in call order, as "form", "field N" or
// "print" strings, so the tests can check both the messages and their sequence.
std::vector<std::string> shown;
void showform(const char* name) { shown.push_back(std::string("form ") + name); }
void setfield(int field, const char* text) {
    shown.push_back("field " + std::to_string(field) + " " + text);
}
void status(const char* text, bool) { shown.push_back(std::string("print ") + text); }

// Each test runs against freshly opened databases in a temporary home, with the display hooked to
// the recorders above.
class RatingPasses : public ::testing::Test {
protected:
    // Declared first, so it is constructed before SetUp opens the databases and destroyed after
    // TearDown closes them.
    testsupport::TempHome home;
    // Index of track "CD " in the reference tables; writepars uses it to pick the par rows for the
    // races and outings made here.
    int cd = -1;

    // All global stores are reset before the databases open, so no state carries over from another
    // test; the ASSERTs end the test at once if the track is unknown or opening fails.
    void SetUp() override {
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        clearcalcdata();
        calcjob = CALCJOB{};
        longjob = LONGJOBDISPLAY{showform, setfield, status};
        // Set for every test; the stop test clears it, and its comment says a script's job runs to
        // its end.
        platform::batchflag = 1;
        shown.clear();
        cd = store::trackindex("CD ");
        ASSERT_GE(cd, 0);
        ASSERT_EQ(store::opendatabases(1), 1);
    }
    void TearDown() override {
        platform::batchflag = 0;
        store::closedatabases();
        longjob = LONGJOBDISPLAY{};
        clearcalcdata();
    }

    // Class-rating pars at CD: 1320 yards dirt and 1320 yards turf, groups 1
    // and 2 only.
    void writepars() {
        // Two rows of pars for CD are built in memory, saved with kCalcPars and then cleared, so
        // the passes can see the pars only by loading the saved file. An ASSERT failure here
        // returns from this helper only, not from the test.
        clearcalcdata();
        for (int r = 0; r < 2; r++) {
            PARROW& row = calcdata.pars.row[cd][r];
            row.distance = int16_t(r == 0 ? -1320 : 1320);
            const float par[3] = {M, 50, 40}, sd[3] = {M, 10, 10};
            for (int g = 0; g < 3; g++) {
                row.ratingpar[kFinishGroups - 1].mean[g] = par[g];
                row.ratingdev[kFinishGroups - 1].sd[g] = sd[g];
            }
        }
        ASSERT_EQ(savecalcdata(kCalcPars), 1);
        clearcalcdata();
    }

    // Builds a race at CD with the given horses in slots 0 upwards. Both ratings start at 1 so a
    // pass that leaves a race untouched is told apart from one that sets it.
    static store::RACE makerace(const char* date, int number, std::vector<const char*> horses,
                                const char* type = "N", int yards = 1320) {
        store::RACE r{};
        store::makeracekey(r.header.key, "CD", date, number);
        r.header.distance = int16_t(yards);
        r.header.surface = 'D';
        store::setfield(r.header.racetype, type);
        r.header.prerating = r.header.postrating = 1;  // poison
        for (size_t k = 0; k < horses.size(); k++) store::setfield(r.animal[k].name, horses[k]);
        return r;
    }
    // Returns the record number, counted from 1, that race() uses to read the record back.
    static int64_t putrace(const store::RACE& r) {
        int64_t n = store::storebykey(racedb.raceskey, racedb.races, sizeof r, r.header.key, &r, 1);
        EXPECT_GT(n, 0);
        return n;
    }
    static store::RACE race(int64_t recno) {
        store::RACE r;
        EXPECT_EQ(platform::readAt(racedb.races, &r, sizeof r, (recno - 1) * int64_t(sizeof r)),
                  int64_t(sizeof r));
        return r;
    }

    // Defaults describe a placed, charted outing at CD over 1320 yards; designated initialisers
    // must name members in this declaration order.
    struct OUTINGSPEC {
        const char* name;
        const char* date;
        const char* track = "CD ";
        int finish = 1;
        float classrating = M;
        int number = 1;
        uint8_t chart = 1;
        const char* type = "N";
        int yards = 1320;
        uint8_t finalpct = 50;
        uint8_t status = 0;
    };
    // The outing key is built from the horse name and the packed date, so two outings of one horse
    // need different dates. racerating starts at 7 so an outing the third pass skips keeps a
    // visible value.
    static int64_t putouting(const OUTINGSPEC& s) {
        store::OUTING o{};
        std::memcpy(o.date, s.date, 8);
        std::memcpy(o.track, s.track, 3);
        o.racenumber = uint8_t(s.number);
        o.distance = int16_t(s.yards);
        o.surface = 'D';
        store::setfield(o.racetype, s.type);
        o.position[store::kCallFinish] = uint8_t(s.finish);
        o.classrating = s.classrating;
        o.racerating = 7;  // poison
        o.chart = s.chart;
        o.finalpct = s.finalpct;
        o.status = s.status;
        int32_t packed = 0;
        store::packdatetext(s.date, packed);
        o.packeddate = packed;
        store::makeoutingkey(o.key, sizeof o.key, s.name, packed);
        int64_t n = store::storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1);
        EXPECT_GT(n, 0);
        return n;
    }
    static store::OUTING outing(int64_t recno) {
        store::OUTING o;
        EXPECT_EQ(platform::readAt(racedb.outings, &o, sizeof o, (recno - 1) * int64_t(sizeof o)),
                  int64_t(sizeof o));
        return o;
    }
    int count(const std::string& prefix) {
        int n = 0;
        // rfind with position 0 only tests whether s starts with prefix.
        for (const auto& s : shown) n += s.rfind(prefix, 0) == 0;
        return n;
    }
};

// Outings differ from the plain one in one field each, so each expectation isolates one rule:
// type, distance, finish, chart, status, percentile or track.
TEST_F(RatingPasses, ClassRatingsOfChartOutings) {
    const int64_t plain = putouting({.name = "A", .date = kDate});
    const int64_t lone = putouting({.name = "B", .date = kDate, .type = "G"});
    const int64_t far = putouting({.name = "C", .date = kDate, .yards = 2641});
    const int64_t unplaced = putouting({.name = "D", .date = kDate, .finish = 0});
    const int64_t nochart = putouting({.name = "E", .date = kDate, .classrating = 33, .chart = 0, .type = "G"});
    const int64_t pencilled = putouting({.name = "F", .date = kDate, .classrating = 33, .status = 1});
    const int64_t claiming = putouting({.name = "G", .date = kDate, .type = "C", .finalpct = 40});
    const int64_t elsewhere = putouting({.name = "H", .date = kDate, .track = "ZZZ", .classrating = 33});

    // Without the pars file nothing changes.
    EXPECT_EQ(updateclassratings(), 0);
    // Before writepars no pars file exists: the pass returns 0 and leaves each outing as written.
    EXPECT_FLOAT_EQ(outing(pencilled).classrating, 33);
    EXPECT_EQ(outing(lone).racetype[0], 'G');
    EXPECT_FALSE(racedb.exclusive);

    writepars();
    shown.clear();
    EXPECT_EQ(updateclassratings(), 1);
    EXPECT_NEAR(outing(plain).classrating, 65, 1e-4);
    EXPECT_NEAR(outing(lone).classrating, 65, 1e-4);
    EXPECT_EQ(outing(lone).racetype[0], 'N');
    EXPECT_FLOAT_EQ(outing(far).classrating, M);
    EXPECT_FLOAT_EQ(outing(unplaced).classrating, M);
    EXPECT_FLOAT_EQ(outing(nochart).classrating, 33);
    EXPECT_EQ(outing(nochart).racetype[0], 'G');
    EXPECT_FLOAT_EQ(outing(pencilled).classrating, M);
    // Same result as the group 2 band case at par 40, here reached through the claiming type and
    // finalpct 40.
    EXPECT_NEAR(outing(claiming).classrating, 25, 1e-4);
    EXPECT_FLOAT_EQ(outing(elsewhere).classrating, M);
    EXPECT_EQ(shown.front(), "form \\torvroot\\updtdb.tmp");
    EXPECT_EQ(count("field 1 Update FREE Data Outings with ClassRating"), 1);
    EXPECT_EQ(count("field 1 Updating DaltClassRatings: 9 OUT OF 9 TOTAL"), 1);
    EXPECT_EQ(shown.back(), "field 2 Dalt Class Rating Updated");
    EXPECT_FALSE(racedb.exclusive);
    EXPECT_GE(racedb.races, 0);
}

// Postrating averages the class ratings of starters' outings in this race, and prerating those of
// their earlier outings at the same track. For race n only A's 70 counts after (B finished 5th, D
// ran elsewhere), and before only 60 and 80 count, giving (60 + 80) / 2 = 70.
TEST_F(RatingPasses, RaceRatingsCountEachStartersOwnOutingsAtTheTrack) {
    // A: in the race (2nd, 70) and before it at CD (60).
    putouting({.name = "A", .date = kEarlier, .classrating = 60});
    putouting({.name = "A", .date = kDate, .finish = 2, .classrating = 70});
    // B: in the race 5th (not counted after), before it at CD (80).
    putouting({.name = "B", .date = kEarlier, .classrating = 80});
    putouting({.name = "B", .date = kDate, .finish = 5, .classrating = 75});
    // C: no outing for this race, but a later one that would qualify; its
    // earlier outing was at another track.
    putouting({.name = "C", .date = kEarlier, .track = "SA ", .classrating = 55});
    putouting({.name = "C", .date = kLater, .classrating = 79});
    // D: in the race, at another track code (not counted), and no rating before.
    putouting({.name = "D", .date = kDate, .track = "SA ", .classrating = 58});
    putouting({.name = "D", .date = kEarlier, .classrating = M});

    // B is listed with a trailing space and still counts: its 80 is part of the prerating.
    const int64_t n = putrace(makerace(kDate, 1, {"A", "B ", "C", "D"}));
    const int64_t far = putrace(makerace(kDate, 2, {"A"}, "N", 2641));
    const int64_t other = putrace(makerace(kDate, 3, {"A"}, "XX"));
    const int64_t stakes = putrace(makerace(kDate, 4, {"A"}, "G1"));

    updateraceratings(1);
    store::RACE r = race(n);
    EXPECT_FLOAT_EQ(r.header.postrating, 70);  // A alone
    EXPECT_FLOAT_EQ(r.header.prerating, 70);   // (60 + 80) / 2
    for (int k = 0; k < 4; k++) EXPECT_EQ(r.animal[k].rated, 1) << k;
    EXPECT_EQ(r.animal[4].rated, 0);
    EXPECT_FLOAT_EQ(race(far).header.postrating, M);
    EXPECT_FLOAT_EQ(race(far).header.prerating, M);
    EXPECT_FLOAT_EQ(race(other).header.postrating, M);
    EXPECT_FLOAT_EQ(race(stakes).header.postrating, 80);  // 70 raised to the group-0 band
    EXPECT_FLOAT_EQ(race(stakes).header.prerating, 80);
    EXPECT_EQ(count("field 2 Race Rating Data updated"), 1);
    EXPECT_FALSE(racedb.exclusive);

    // Mode 0 (no class ratings): every race loses both.
    updateraceratings(0);
    // Mode 0 resets both ratings of every race to M, including ones the first call rated.
    EXPECT_FLOAT_EQ(race(n).header.postrating, M);
    EXPECT_FLOAT_EQ(race(n).header.prerating, M);
    EXPECT_FLOAT_EQ(race(stakes).header.prerating, M);
    storetest::checkKeyFiles();
}

// The list of outings shows its count from the start, and a stop asked
// then ends the job before it rates a race.
TEST_F(RatingPasses, AStopWhileTheOutingListIsReadRatesNoRace) {
    platform::batchflag = 0;  // from the menus: a script's job runs to its end
    putouting({.name = "A", .date = kEarlier, .classrating = 60});
    putouting({.name = "A", .date = kDate, .finish = 2, .classrating = 70});
    const int64_t n = putrace(makerace(kDate, 1, {"A"}));
    const store::RACE before = race(n);
    // The poll records itself and asks to stop on its first call, so the job ends before any race
    // record is written.
    longjob.cancelled = [] {
        shown.push_back("poll");
        return true;
    };
    updateraceratings(1);
    const store::RACE after = race(n);
    // The whole race record is compared byte for byte, so no field may have been touched.
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    ASSERT_GE(shown.size(), 5u);
    // Entry 3 is the count of outing keys read, shown before the first poll at entry 4.
    EXPECT_EQ(shown[3].rfind("field 2 0 Outing Keys Read of ", 0), 0u) << shown[3];
    EXPECT_EQ(shown[4], "poll");
    EXPECT_TRUE(calcjob.stopped);
    EXPECT_EQ(calcjob.lasterror.rfind("STOPPED BY THE USER AFTER 0 RECORDS", 0), 0u) << calcjob.lasterror;
}

// Each outing looks up its race by track, date and number; only a charted outing found this way
// gets the race's postrating.
TEST_F(RatingPasses, OutingsTakeThePostRatingOfTheirRace) {
    store::RACE r = makerace(kDate, 1, {"A"});
    r.header.postrating = 66;
    putrace(r);
    const int64_t in = putouting({.name = "A", .date = kDate});
    const int64_t pencilled = putouting({.name = "B", .date = kDate, .status = 2});
    const int64_t suspect = putouting({.name = "C", .date = kDate, .status = 1});
    const int64_t norace = putouting({.name = "D", .date = kDate, .number = 2});
    const int64_t nochart = putouting({.name = "E", .date = kDate, .chart = 0, .status = 2});
    const int64_t far = putouting({.name = "F", .date = kDate, .yards = 870});

    updateoutingratings();
    EXPECT_FLOAT_EQ(outing(in).racerating, 66);
    // Status 2 outings lose their race rating and move to status 3, while status 1 stays as it
    // was.
    EXPECT_FLOAT_EQ(outing(pencilled).racerating, M);
    EXPECT_EQ(outing(pencilled).status, 3);
    EXPECT_EQ(outing(suspect).status, 1);
    EXPECT_FLOAT_EQ(outing(norace).racerating, M);
    // chart 0 leaves the outing untouched: the value 7 and status 2 are kept.
    EXPECT_FLOAT_EQ(outing(nochart).racerating, 7);
    EXPECT_EQ(outing(nochart).status, 2);
    EXPECT_FLOAT_EQ(outing(far).racerating, M);
    EXPECT_EQ(count("field 1 Updating DaltRaceRatings: 7 OUT OF 7 TOTAL"), 1);
    EXPECT_EQ(shown.back(), "field 2 FREE Data Outings Updated with Race Rating Data");
}

// The three passes in the order "CREATE RACERATINGPARS" runs them.
TEST_F(RatingPasses, ThePassesInOrderCarryClassRatingsToTheOutings) {
    const int64_t o = putouting({.name = "A", .date = kDate});
    const int64_t n = putrace(makerace(kDate, 1, {"A"}));
    writepars();
    EXPECT_EQ(updateclassratings(), 1);
    updateraceratings(1);
    updateoutingratings();
    EXPECT_NEAR(race(n).header.postrating, 65, 1e-4);
    EXPECT_NEAR(outing(o).racerating, 65, 1e-4);
    EXPECT_EQ(calccalls.updateclassratings, &updateclassratings);
    EXPECT_EQ(calccalls.updateraceratings, &updateraceratings);
    EXPECT_EQ(calccalls.updateoutingratings, &updateoutingratings);
}

// The staged form must offer exactly two text fields, each wide enough for the longest status
// message the passes write.
TEST(RatingForms, UpdateFormHasTwoWideTextFields) {
    auto texts = testsupport::pointTexts(testsupport::stagedPoints("updtdb.plt"), twform::kPtText);
    ASSERT_EQ(texts.size(), 2u);
    for (const auto& t : texts)
        EXPECT_GE(t.size(), std::string("FREE Data Outings Updated with Race Rating Data").size());
}

} // namespace
