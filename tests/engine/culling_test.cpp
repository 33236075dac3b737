// The culling test and the race filters.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/ratingfixture.h"
#include "tests/support/testsupport.h"

using namespace engine;
using ratingfixture::horses;

namespace {

// Fixture with three rated horses whose scores 1.0, 1.5 and 4.0 are ranked 1 to 3, so the gaps
// between ranks are 0.5 (1-2), 2.5 (2-3) and 3.0 (1-3); the rating globals are reset before and
// after each test so no setting carries into the next.
class Culling : public ::testing::Test {
protected:
    void SetUp() override {
        ratingfixture::resetrating();
        // A Sunday race: 2026-03-15.
        store::makeracekey(racestate.image.header.key, "CD", "20260315", 3);
        std::memcpy(racestate.image.header.racetype, "MC", 2);
        horses(3);
        float scores[3] = {1.0f, 1.5f, 4.0f};
        // Slots 3 to 23 are marked excluded with the no-factor score 999 and rank 0, so only the
        // first three horses take part.
        for (int i = 0; i < 24; i++) {
            rated.race.excluded[i] = i >= 3;
            rated.race.score[i] = i < 3 ? scores[i] : kNoFactorScore;
            rated.race.rank[i] = i < 3 ? float(i + 1) : 0;
        }
    }
    void TearDown() override { ratingfixture::resetrating(); }
};

// With every culling option at its reset value the race passes.
TEST_F(Culling, EverythingOffMeets) { EXPECT_EQ(meetsculling(0), 1); }

TEST_F(Culling, GapsAndScoreBounds) {
    EXPECT_EQ(gappair(0).first, 1);
    EXPECT_EQ(gappair(7).second, 3);
    EXPECT_EQ(gappair(27).second, 8);
    TRACKPROFILE& p = tuning.profile;
    // Each bound is 0 when off and is put back to 0 after its check, so each assertion tests one
    // bound alone.
    p.mingap[1] = 1.0f;  // ranks 2 and 3: gap 2.5
    EXPECT_EQ(meetsculling(0), 1);
    p.mingap[1] = 0;
    p.mingap[0] = 1.0f;  // ranks 1 and 2: gap 0.5
    EXPECT_EQ(meetsculling(0), 0);
    p.mingap[0] = 0;
    p.maxgap[7] = 2.0f;  // ranks 1 and 3: gap 3
    EXPECT_EQ(meetsculling(0), 0);
    p.maxgap[7] = 0;
    // A rank-2 score of 999 makes the 1-2 gap 998.5, past the maximum of 5.
    rated.race.score[1] = kNoFactorScore;  // S(2) = 999
    p.maxgap[0] = 5.0f;
    EXPECT_EQ(meetsculling(0), 0);
    p.maxgap[0] = 0;
    rated.race.score[1] = 1.5f;
    p.leastscore[0] = 2.0f;  // rank 1 scores 1.0
    EXPECT_EQ(meetsculling(0), 0);
    p.leastscore[0] = 0;
    p.largestscore[2] = 3.0f;  // rank 3 scores 4.0
    EXPECT_EQ(meetsculling(0), 0);
}

// A tuning run (tune mode 3) collects every race the filters pass: the
// score-gap bounds are not applied and the scope of related profiles is not.
TEST_F(Culling, TuningCollectsWithoutGapsOrScope) {
    store::RACE r{};
    r.header.distance = 1320;
    r.header.surface = 'T';
    for (int i = 0; i < 8; i++) r.trailer.finish[i] = uint8_t(i + 1);
    culling.surface = 'D';
    tuning.samesurface = 1;
    tuning.passall = 1;
    tuning.profile.mingap[0] = 1.0f;  // ranks 1 and 2: gap 0.5
    // Mode 0 fails the 0.5 gap against a minimum of 1 yet passes the turf record; mode 3 passes
    // the gap and rejects the turf record when the culling surface is 'D' and samesurface is set.
    struct { uint8_t tunemode; int meets, filter; } cases[] = {{0, 0, 1}, {3, 1, 0}};
    for (const auto& c : cases) {
        tuning.tunemode = c.tunemode;
        // Set again on each pass so both cases start from the same value.
        tuning.passall = 1;
        EXPECT_EQ(meetsculling(0), c.meets) << int(c.tunemode);
        EXPECT_EQ(racerecordfilter(r), c.filter) << int(c.tunemode);  // another surface
    }
}

TEST_F(Culling, ColumnsExclusionsOddsAndWeekdays) {
    // With culling column 2 on, the race passes only while factorrank[2][0] is 1.
    culling.cullingcolumns[2] = 1;
    rated.factorrank[2][0] = 2;
    EXPECT_EQ(meetsculling(0), 0);
    rated.factorrank[2][0] = 1;
    EXPECT_EQ(meetsculling(0), 1);

    // The exclusion list names "MC", the race's type; with the type cut to "M" it no longer
    // matches.
    tuning.racetypeexclusions = "MC,CL";
    EXPECT_EQ(meetsculling(0), 0);
    std::memcpy(racestate.image.header.racetype, "M\0", 2);
    EXPECT_EQ(meetsculling(0), 1);

    tuning.pickrank[0] = 1;
    tuning.leastodds[0] = 3.0f;
    racestate.image.horse[0].animal.odds = 2.5f;
    EXPECT_EQ(meetsculling(0), 0);
    tuning.morningline = 1;
    racestate.image.horse[0].animal.mlodds = 4.0f;
    EXPECT_EQ(meetsculling(0), 1);

    // The fixture's race date, 2026-03-15, is a Sunday.
    tuning.weekday[0] = 0;  // Sundays
    EXPECT_EQ(meetsculling(0), 0);
    tuning.weekday[0] = 1;
    tuning.raceflags[3] = 0;
    EXPECT_EQ(meetsculling(0), 0);
}

// In wager mode 1 the race type list after the ticket's space decides: a list without "MC" fails,
// one with it passes, and no list passes.
TEST_F(Culling, WagerDefinitionsDecideABackTestRace) {
    tuning.wagermode = 1;
    tuning.counted = 5;
    WAGERDEF& w = culling.wagerdefs[7];
    std::memset(w.raceflags, 1, sizeof w.raceflags);
    std::memset(w.weekday, 1, sizeof w.weekday);
    struct CASE {
        const char* ticket;
        int meets;
    } cases[] = {{"1-2 CL,AL", 0}, {"1-2 CL,MC", 1}, {"1-2", 1}};
    for (const CASE& c : cases) {
        store::setfield(w.ticket, c.ticket);
        EXPECT_EQ(meetsculling(1), c.meets) << c.ticket;
        EXPECT_EQ(tuning.counted, 5);  // no evaluation took the race out of the count
    }
    // Clearing race flag index 2 fails the fixture's race 3.
    w.raceflags[2] = 0;  // race 3
    EXPECT_EQ(meetsculling(1), 0);
    // Mode 0 tests only.
    w.raceflags[2] = 1;
    EXPECT_EQ(meetsculling(0), 1);
}

TEST_F(Culling, WeekdaysAndSexTypes) {
    uint8_t flags[7] = {1, 1, 1, 1, 1, 1, 1};
    flags[0] = 0;
    EXPECT_EQ(weekdayallowed("20260315", flags), 0);  // a Sunday
    EXPECT_EQ(weekdayallowed("20260316", flags), 1);
    // An impossible day still gives a weekday, here the Sunday 1 March, rather than an error.
    EXPECT_EQ(weekdayallowed("20260229", flags), 0);  // 1 March 2026, a Sunday
    // A non-digit in the date refuses the race.
    EXPECT_EQ(weekdayallowed("2026x316", flags), 0);
    // "F&M" gives sex type 2 and "GLD" gives 1; the spelled-out words give 0.
    EXPECT_EQ(racesextype("3YO F&M"), 2);
    EXPECT_EQ(racesextype("FILLIES AND MARES"), 0);
    EXPECT_EQ(racesextype("COLTS AND GLD"), 1);
    EXPECT_EQ(racesextype("COLTS"), 0);
    EXPECT_EQ(countentries(racestate.image), 3);
    EXPECT_EQ(raceislive(), 0);
}

TEST_F(Culling, RaceFilters) {
    store::RACE r{};
    r.header.distance = 1320;
    r.header.surface = 'D';
    std::memcpy(r.header.racetype, "C", 1);
    r.header.postrating = 50;
    // A record with no finish order is refused.
    EXPECT_EQ(racerecordfilter(r), 0);  // no result
    for (int i = 0; i < 8; i++) r.trailer.finish[i] = uint8_t(i + 1);
    EXPECT_EQ(racerecordfilter(r), 1);

    culling.small = 7;
    culling.large = 8;
    culling.fieldsize = 6;
    EXPECT_EQ(racerecordfilter(r), 0);  // 8 finishers in a small field
    culling.fieldsize = 9;
    r.trailer.finish[7] = 0;
    EXPECT_EQ(racerecordfilter(r), 0);  // 7 finishers in a large field
    r.trailer.finish[7] = 8;
    EXPECT_EQ(racerecordfilter(r), 1);
    culling = CULLINGSTATE{};

    struct DIST {
        int cls, yards, pass;
    } dists[] = {{2, 880, 1}, {2, 1210, 1}, {3, 1210, 0}, {3, 1320, 1}, {5, 1760, 1}, {5, 1759, 0}};
    for (const DIST& d : dists) {
        culling.distanceclass = d.cls;
        r.header.distance = int16_t(d.yards);
        EXPECT_EQ(racerecordfilter(r), d.pass) << d.cls << " " << d.yards;
    }
    culling.distanceclass = 0;
    struct LEVEL {
        int level;
        float post;
        int pass;
    } levels[] = {{14, 50, 1}, {14, 80, 0}, {13, 49.9f, 1}, {15, 80, 1}, {11, 0, 1}, {10, 0, 0},
                  {21, 55, 1}, {21, 60, 0}};
    for (const LEVEL& l : levels) {
        culling.classlevel = l.level;
        r.header.postrating = l.post;
        EXPECT_EQ(racerecordfilter(r), l.pass) << l.level << " " << l.post;
    }
    culling.classlevel = 0;
    culling.trackcondition = 3;
    // Track condition 3 takes the "GD" code and refuses "FT".
    std::memcpy(r.trailer.x24, "GD", 2);
    EXPECT_EQ(racerecordfilter(r), 1);
    std::memcpy(r.trailer.x24, "FT", 2);
    EXPECT_EQ(racerecordfilter(r), 0);
    culling.trackcondition = 0;
    culling.sextypetest = 1;
    culling.sextype = 2;
    std::memcpy(r.header.agesex, "F&M", 3);
    EXPECT_EQ(racerecordfilter(r), 1);
    std::memcpy(r.header.agesex, "GLD", 3);
    EXPECT_EQ(racerecordfilter(r), 0);
    culling.underdistance = 7;  // 1540 yards
    EXPECT_EQ(racefilter(racestate.image), 0);
    // A fraction of a furlong counts: 6.5 furlongs are 1430 yards.
    culling = CULLINGSTATE{};
    culling.underdistance = 6.5f;
    // 6.5 furlongs times 220 is 1430 yards, so 1429 is refused and 1430 passes.
    r.header.distance = 1429;
    EXPECT_EQ(racerecordfilter(r), 0);
    r.header.distance = 1430;
    EXPECT_EQ(racerecordfilter(r), 1);
}

TEST_F(Culling, OptionFilesSetTheFilters) {
    testsupport::TempHome home;
    testsupport::writeFile(home / "minhorses.txt", "6\r\n");
    testsupport::writeFile(home / "usefieldsize.txt", "SMALL=7\r\nLARGE=9\r\n");
    // An empty sextype.txt is enough to turn the sex-type test on.
    testsupport::writeFile(home / "sextype.txt", "");
    readracefilteroptions();
    EXPECT_EQ(culling.minhorses, 6);
    EXPECT_EQ(culling.small, 7);
    EXPECT_EQ(culling.large, 9);
    // No UNDERDISTANCE file was written yet, so the filter stays at 0 until the second read.
    EXPECT_EQ(culling.underdistance, 0);
    EXPECT_EQ(culling.sextypetest, 1);
    testsupport::writeFile(home / "UNDERDISTANCE.TXT", "6.5\r\n");
    readracefilteroptions();
    EXPECT_EQ(culling.underdistance, 6.5f);
}

} // namespace
