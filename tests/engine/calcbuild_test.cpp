// The calculated-data builders fed a few records each: the arithmetic of the
// pars, the track ratings, the class-level times, the rating pars with their
// folding, and the efficiency and distribution tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/calcdata.h"
#include "engine/calcjob.h"
#include "engine/createpars.h"
#include "engine/efficiency.h"
#include "engine/ratingpars.h"
#include "platform/clock.h"
#include "store/records.h"
#include "store/reftables.h"

using namespace engine;
using store::kMissingByte;
using store::kMissingF;
using store::kMissingU16;

namespace {

constexpr int kAqu = 1;  // track slot of "AQU"
constexpr int kAp = 2;   // "AP " (a two-letter code)

struct OUTINGSPEC {
    const char* track = "AQU";
    int yards = 1320;
    char surface = 'D';
    const char* type = "A";
    int finish = 1;
    const char* date = "20260115";
};

store::OUTING makeouting(const OUTINGSPEC& s) {
    store::OUTING o;
    std::memset(&o, 0, sizeof o);
    std::memcpy(o.date, s.date, 8);
    std::memcpy(o.track, s.track, std::strlen(s.track) < 3 ? std::strlen(s.track) : 3);
    o.distance = int16_t(s.yards);
    o.surface = s.surface;
    store::setfield(o.racetype, s.type);
    o.position[store::kCallFinish] = uint8_t(s.finish);
    o.chart = 1;
    for (int k = 0; k < 8; k++) {
        o.calldist[k] = kMissingU16;
        o.winnertime[k] = o.segspeed[k] = o.pacefig[k] = o.owntime[k] = kMissingF;
        o.pacepct[k] = kMissingByte;
    }
    std::memset(o.callpct, kMissingByte, sizeof o.callpct);
    std::memset(o.pacepctcopy, kMissingByte, sizeof o.pacepctcopy);
    o.finalpct = o.meanpct = o.finalpct2 = kMissingByte;
    o.classrating = kMissingF;
    return o;
}

// An outing with an own final time (par value kParFinal).
store::OUTING timed(OUTINGSPEC s, float finaltime) {
    store::OUTING o = makeouting(s);
    o.owntime[store::kTimeFinish] = finaltime;
    o.winnertime[store::kTimeFinish] = finaltime;
    return o;
}

store::RACE makerace(const char* track, const char* type, float purse, const char* date = "20260115") {
    auto race = std::make_unique<store::RACE>();
    std::memset(race.get(), 0, sizeof *race);
    store::makeracekey(race->header.key, track, date, 1);
    store::setfield(race->header.racetype, type);
    race->header.purse = purse;
    return *race;
}

class CalcBuild : public ::testing::Test {
protected:
    void SetUp() override {
        clearcalcdata();
        calcjob = CALCJOB{};
        const int32_t years[kParYears] = {2026, 2025, 2024, 2023, 2022};
        std::memcpy(calcjob.paryears, years, sizeof years);
    }
    void TearDown() override { clearcalcdata(); }
    PARROW& row(int track, int r) { return calcdata.pars.row[track][r]; }
};

// ---- Pars ---------------------------------------------------------------------------

TEST_F(CalcBuild, ParRaceTakesPurseLimitsAndItsOwnTypeTable) {
    struct {
        float purse;
        const char* type;
        int counts;
    } cases[] = {
        {1000.0f, "A", 1},       {1000000.0f, "A", 1}, {999.99f, "A", 0},
        {1000000.5f, "A", 0},    {50000, "FT", 1},     {50000, "FL", 1},
        {50000, "G1", 1},        {50000, "G", 0},      {50000, "TR", 0},
        {50000, "C", 0},         {NAN, "A", 0},
    };
    for (const auto& c : cases) {
        store::RACE race = makerace("AQU", c.type, c.purse);
        EXPECT_EQ(parrace(race.header), c.counts) << c.type << " " << c.purse;
    }
}

TEST_F(CalcBuild, ParOutingFilters) {
    struct {
        OUTINGSPEC spec;
        uint8_t chart, status;
        bool counts;
        int group;
    } cases[] = {
        {{}, 1, 0, true, 1},
        {{.type = "FT"}, 1, 0, false, 0},  // counts for track ratings only
        {{.type = "G"}, 1, 0, true, 1},    // read as "N"
        {{.type = "G2"}, 1, 0, true, 0},
        {{.type = "CO"}, 1, 0, true, 2},
        {{.yards = 879}, 1, 0, false, 0},
        {{.yards = 2641}, 1, 0, false, 0},
        {{.yards = 2640}, 1, 0, true, 1},
        {{}, 0, 0, false, 0},
        {{}, 1, 3, false, 0},
        {{.track = "ZZZ"}, 1, 0, false, 0},
        {{.date = "20210601"}, 1, 0, false, 0},
        {{.date = "20X60101"}, 1, 0, false, 0},
    };
    for (const auto& c : cases) {
        store::OUTING o = makeouting(c.spec);
        o.chart = c.chart;
        o.status = c.status;
        PAROUTING p;
        EXPECT_EQ(parouting(o, p), c.counts) << c.spec.type << " " << c.spec.yards;
        if (c.counts) {
            EXPECT_EQ(+p.typegroup, c.group) << c.spec.type;
        }
    }
    // A third track character below a blank is a blank; turf keys are negative.
    store::OUTING o = makeouting({.track = "AP", .surface = 't'});
    o.track[2] = 1;
    PAROUTING p;
    ASSERT_TRUE(parouting(o, p));
    EXPECT_EQ(+p.track, kAp);
    EXPECT_EQ(+p.distance, -1320);
}

TEST_F(CalcBuild, ParYearsDefaultToTheCurrentYearAndFourBefore) {
    platform::TestClock clock(1781827200);  // 2026-06-19
    platform::setClock(&clock);
    calcjob = CALCJOB{};
    fillparyears();
    platform::setClock(nullptr);
    EXPECT_EQ(std::vector<int>(calcjob.paryears, calcjob.paryears + 5),
              (std::vector<int>{2026, 2025, 2024, 2023, 2022}));
    // Years given stay; unused places of 0 match nothing.
    calcjob = CALCJOB{};
    calcjob.paryears[0] = 2024;
    fillparyears();
    EXPECT_EQ(+calcjob.paryears[1], 0);
    EXPECT_TRUE(isparyear(2024));
    EXPECT_FALSE(isparyear(0));
    EXPECT_FALSE(isparyear(-1));
}

TEST_F(CalcBuild, FinishGroupsOfAnOuting) {
    struct {
        int finish;
        int16_t counts[3];
    } cases[] = {{1, {1, 1, 1}}, {4, {0, 1, 1}}, {0, {0, 1, 0}}, {30, {0, 0, 1}}, {31, {0, 0, 0}}};
    for (const auto& c : cases) {
        clearcalcdata();
        auto b = std::make_unique<PARSBUILDER>();
        // A lone outing at 31st still makes its row, with nothing counted.
        EXPECT_TRUE(b->addouting(timed({.finish = c.finish}, 72.5f)));
        b->finish();
        for (int m = 0; m < 3; m++) {
            EXPECT_EQ(+row(kAqu, 0).group[m].count[kParFinal], c.counts[m]) << c.finish << " " << m;
            EXPECT_EQ(+row(kAqu, 0).group[m].mean[kParFinal], c.counts[m] ? 72.5f : 0.0f);
        }
    }
}

TEST_F(CalcBuild, HalfFurlongPointsNeedTheExactCallDistance) {
    auto b = std::make_unique<PARSBUILDER>();
    store::OUTING o = makeouting({.yards = 1760});
    const uint16_t feet[6] = {1320, 2310, 2318, kMissingU16, 3960, 4620};
    const float times[6] = {22.5f, 35.0f, 36.0f, 40.0f, 50.0f, 60.0f};
    for (int k = 0; k < 6; k++) o.calldist[k] = feet[k], o.owntime[k] = times[k];
    b->addouting(o);
    b->finish();
    const PARGROUP& g = row(kAqu, 0).group[2];
    EXPECT_EQ(+g.count[kParFract + 2], 1);  // 1320 feet: the 2f point
    EXPECT_EQ(+g.mean[kParFract + 2], 22.5f);
    EXPECT_EQ(+g.count[kParFract + 5], 1);  // 2318 feet: the 3.5f point; 2310 fills none
    EXPECT_EQ(+g.mean[kParFract + 5], 36.0f);
    EXPECT_EQ(+g.count[kParFract + 11], 0);  // the walk stopped at the missing call
    int filled = 0;
    for (int j = 0; j < kHalfFurlongPoints; j++) filled += g.count[kParFract + j];
    EXPECT_EQ(filled, 2);
    // Call times count where above 0, wherever the call is.
    EXPECT_EQ(+g.count[kParCall + 1], 1);
    EXPECT_EQ(+g.count[kParCall + 3], 1);
}

TEST_F(CalcBuild, MeansDeviationsAndSaturatedCounts) {
    auto b = std::make_unique<PARSBUILDER>();
    std::vector<store::OUTING> outings;
    for (float t : {70.0f, 72.0f, 74.0f, 76.0f}) outings.push_back(timed({}, t));
    store::OUTING speeds = timed({}, 0);  // a time of 0 counts nowhere
    speeds.segspeed[0] = 55.5f;
    speeds.pacefig[7] = -3;                // nor does one below 0
    outings.push_back(speeds);
    for (const auto& o : outings) b->addouting(o);
    for (const auto& o : outings) b->adddeviation(o);
    b->finish();
    const PARROW& r = row(kAqu, 0);
    EXPECT_EQ(+r.group[0].count[kParFinal], 4);
    EXPECT_FLOAT_EQ(+r.group[0].mean[kParFinal], 73.0f);
    EXPECT_FLOAT_EQ(+r.dev[0].sd[kParFinal], std::sqrt(5.0f));
    EXPECT_EQ(+r.group[0].count[kParFps], 1);
    EXPECT_EQ(+r.dev[0].sd[kParFps], 0.0f);  // one value: no spread
    EXPECT_EQ(+r.group[0].count[kParPace + 7], 0);

    // 40,000 values: the 16-bit count saturates, the mean stays exact.
    clearcalcdata();
    b = std::make_unique<PARSBUILDER>();
    store::OUTING a = timed({}, 70.0f), c = timed({}, 80.0f);
    for (int i = 0; i < 20000; i++) b->addouting(a), b->addouting(c);
    b->finish();
    EXPECT_EQ(+row(kAqu, 0).group[2].count[kParFinal], 32767);
    EXPECT_FLOAT_EQ(+row(kAqu, 0).group[2].mean[kParFinal], 75.0f);
}

TEST_F(CalcBuild, RowsAreMadeInOrderMetUpTo22AndSortedTurfFirst) {
    auto b = std::make_unique<PARSBUILDER>();
    // 23 distances: dirt 880, 900, ... then a turf 1320 as the 22nd, and one more.
    for (int i = 0; i < 21; i++) b->addouting(timed({.yards = 2600 - 20 * i}, 60));
    b->addouting(timed({.yards = 1320, .surface = 'T'}, 60));
    EXPECT_TRUE(b->addouting(timed({.yards = 880}, 60)));  // counted, but no row is left
    b->addouting(timed({.yards = 2600}, 62));               // a row that exists
    b->finish();
    EXPECT_EQ(+row(kAqu, 0).distance, -1320);
    for (int r = 1; r < kCalcRows; r++) EXPECT_EQ(+row(kAqu, r).distance, 2200 + 20 * (r - 1));
    EXPECT_EQ(findcalcrow(calcdata.pars.row[kAqu], 880), -1);
    EXPECT_EQ(+row(kAqu, 21).group[0].count[kParFinal], 2);
    EXPECT_FLOAT_EQ(+row(kAqu, 21).group[0].mean[kParFinal], 61.0f);
}

TEST_F(CalcBuild, PursesAndTrackRatings) {
    // The mean purse at M + 3S rates 100, 50,000 below it 90; the byte is
    // kept within 0..255.
    EXPECT_EQ(trackrating(130000, 100000, 10000), 100);
    EXPECT_EQ(trackrating(80000, 100000, 10000), 90);
    EXPECT_EQ(trackrating(80001, 100000, 10000), 90);
    EXPECT_EQ(trackrating(0, 10000000, 0), 0);
    EXPECT_EQ(trackrating(1e9, 0, 0), 255);
    EXPECT_EQ(trackrating(NAN, 0, 0), 0);

    calcdata.pars.head.trackrating[0] = 77.5f;  // in use: kept by a build
    calcdata.pars.head.trackrating[24] = 12.0f;
    auto b = std::make_unique<PARSBUILDER>();
    EXPECT_EQ(+calcdata.pars.head.trackrating[0], 77.5f);
    EXPECT_EQ(+calcdata.pars.head.trackrating[24], 12.0f);
    EXPECT_EQ(+calcdata.pars.head.minpurse, 9999999.0f);
    EXPECT_EQ(+calcdata.pars.head.trackmin[5], 9999999.0f);
    EXPECT_TRUE(b->addrace(makerace("AQU", "A", 40000)));
    EXPECT_TRUE(b->addrace(makerace("AQU", "FT", 60000)));
    EXPECT_TRUE(b->addrace(makerace("AP", "G1", 500000)));
    EXPECT_FALSE(b->addrace(makerace("AP", "G1", 500000, "20200101")));
    EXPECT_FALSE(b->addrace(makerace("AQU", "M", 20000)));
    b->finishraces();
    const PARHEAD& h = calcdata.pars.head;
    EXPECT_EQ(+h.races, 3);
    EXPECT_EQ(+h.sumpurse, 600000.0f);
    EXPECT_EQ(+h.maxpurse, 500000.0f);
    EXPECT_EQ(+h.minpurse, 40000.0f);
    EXPECT_EQ(+h.trackraces[kAqu], 2);
    EXPECT_EQ(+h.trackmean[kAqu], 50000.0f);
    EXPECT_EQ(+h.trackmin[kAqu], 40000.0f);
    EXPECT_EQ(+h.trackmax[kAp], 500000.0f);
    EXPECT_EQ(+h.meanpurse, 200000.0f);
    b->finish();
    // Track means 50,000 and 500,000: M = 275,000, S = 225,000.
    EXPECT_EQ(+h.meanpurse, 275000.0f);
    EXPECT_EQ(+h.sdpurse, 225000.0f);
    EXPECT_EQ(+h.TRACKRATING[kAp], 100 - (950000 - 500000) / 5000);   // 10
    EXPECT_EQ(+h.TRACKRATING[kAqu], 0);                                // below 0
    EXPECT_EQ(+h.trackrating[0], 77.5f);
}

TEST_F(CalcBuild, NoRaceCountedLeavesPursesAndRatingsAtZero) {
    calcdata.pars.head.TRACKRATING[3] = 88;
    auto b = std::make_unique<PARSBUILDER>();
    b->finishraces();
    b->finish();
    const PARHEAD& h = calcdata.pars.head;
    EXPECT_EQ(+h.meanpurse, 0.0f);
    EXPECT_EQ(+h.sdpurse, 0.0f);
    EXPECT_EQ(+h.TRACKRATING[3], 0);
    EXPECT_EQ(+h.trackmean[3], 0.0f);
}

TEST_F(CalcBuild, ClassLevelTimesOfTheWinners) {
    auto b = std::make_unique<PARSBUILDER>();
    auto winner = [&](float classrating, int yards, char surface, float time, int finish = 1) {
        store::OUTING o = timed({.yards = yards, .surface = surface, .finish = finish}, time);
        o.classrating = classrating;
        b->addouting(o);
    };
    winner(65.9f, 1320, 'D', 70);  // bucket 6, slot 1320 * 2 / 220 - 8 = 4
    winner(61.0f, 1320, 'D', 72);
    winner(75.0f, 1320, 'D', 71);  // bucket 7
    winner(79.0f, 1320, 'D', 73);  // a tie of two: the lower bucket stays on top
    winner(99.0f, 880, 'd', 50);   // bucket 9, slot 0
    winner(55.0f, 2640, 'T', 150); // other surfaces, slot 16
    winner(100.0f, 880, 'D', 50);  // bucket 10: not counted
    winner(55.0f, 880, 'D', 50, 2);  // not a winner
    winner(45.0f, 880, 'D', kMissingF);  // no final time: not counted
    b->finish();
    const TSIDATA& tsi = calcdata.tsi;
    const TSIBUCKET& six = tsi.block[kAqu].bucket[6];
    EXPECT_EQ(+six.dirtcount[4], 2);
    EXPECT_EQ(+six.dirtmean[4], 71.0f);
    EXPECT_EQ(+tsi.block[kAqu].bucket[7].dirtcount[4], 2);
    EXPECT_EQ(+tsi.topbucket[kAqu][4], 6);
    EXPECT_EQ(+tsi.topbucket[kAqu][0], 9);
    EXPECT_EQ(+tsi.block[kAqu].bucket[9].dirtmean[0], 50.0f);
    EXPECT_EQ(+tsi.topbucket[kAqu][kTsiSlots + 16], 5);
    EXPECT_EQ(+tsi.block[kAqu].bucket[5].othermean[16], 150.0f);
    EXPECT_EQ(+tsi.block[kAqu].bucket[4].dirtcount[0], 0);
    EXPECT_EQ(+tsi.block[kAqu].bucket[4].dirtmean[0], kMissingF);
    EXPECT_EQ(+tsi.topbucket[kAqu][1], kMissingByte);
    EXPECT_EQ(+tsi.topbucket[50][0], kMissingByte);  // every track's index bytes
    EXPECT_EQ(+tsi.block[50].bucket[0].othermean[3], kMissingF);
}

// ---- Rating pars --------------------------------------------------------------------

class RatingPars : public CalcBuild {
protected:
    void SetUp() override {
        CalcBuild::SetUp();
        row(kAqu, 0).distance = 1320;  // the row createpars made
    }
    store::OUTING rated(const char* type, int finish, int pct) {
        store::OUTING o = makeouting({.type = type, .finish = finish});
        o.finalpct = uint8_t(pct);
        return o;
    }
    void build(const std::vector<store::OUTING>& outings) {
        auto b = std::make_unique<RATINGPARSBUILDER>();
        for (const auto& o : outings) b->addouting(o);
        b->fold();
        for (const auto& o : outings) b->adddeviation(o);
        b->finish();
    }
};

TEST_F(RatingPars, AGroupBelowTheNextFoldsIntoIt) {
    // G1 winners average 70, allowance winners 75: group 0 folds into group 1.
    build({rated("G1", 1, 60), rated("G1", 1, 80), rated("A", 1, 75), rated("CO", 1, 10)});
    const PARROW& r = row(kAqu, 0);
    EXPECT_EQ(+r.ratingpar[0].mean[0], kMissingF);
    EXPECT_EQ(+r.ratingpar[0].count[0], 0);
    EXPECT_FLOAT_EQ(+r.ratingpar[0].mean[1], (2 * 70.0f + 75.0f) / 3);
    EXPECT_EQ(+r.ratingpar[0].count[1], 3);
    EXPECT_EQ(+r.ratingpar[0].mean[2], 10.0f);
    // The deviations of the folded outings go to group 1.
    EXPECT_EQ(+r.ratingdev[0].sd[0], kMissingF);
    double m = (2 * 70.0 + 75.0) / 3;
    double sum = (60 - m) * (60 - m) + (80 - m) * (80 - m) + (75 - m) * (75 - m);
    EXPECT_FLOAT_EQ(+r.ratingdev[0].sd[1], float(std::sqrt(sum / 3)));
    EXPECT_EQ(+r.ratingdev[0].sd[2], kMissingF);  // a single value: no spread
}

TEST_F(RatingPars, AFoldedGroupCanFoldOnIntoTheLast) {
    // Group 0 (50) folds into group 1 (60): 55; that is below group 2 (90).
    build({rated("G3", 1, 50), rated("N", 1, 60), rated("M", 1, 90)});
    const RATINGPAR& w = row(kAqu, 0).ratingpar[0];
    EXPECT_EQ(+w.mean[0], kMissingF);
    EXPECT_EQ(+w.mean[1], kMissingF);
    EXPECT_FLOAT_EQ(+w.mean[2], (50 + 60 + 90) / 3.0f);
    EXPECT_EQ(+w.count[2], 3);
}

TEST_F(RatingPars, GroupsWithoutOutingsAndMissingPercentiles) {
    build({rated("A", 1, 70), rated("A", 3, 50), rated("A", 9, 30), rated("A", 1, kMissingByte),
           rated("A", 1, 0)});
    const PARROW& r = row(kAqu, 0);
    for (int k = 0; k < kFinishGroups; k++) {
        EXPECT_EQ(+r.ratingpar[k].mean[0], kMissingF) << k;  // no graded stakes
        EXPECT_EQ(+r.ratingpar[k].mean[2], kMissingF) << k;  // none in the last group either
        EXPECT_EQ(+r.ratingpar[k].count[2], 0);
    }
    EXPECT_EQ(+r.ratingpar[0].count[1], 2);  // the 128 counts nowhere; 0 counts
    EXPECT_EQ(+r.ratingpar[0].mean[1], 35.0f);
    EXPECT_EQ(+r.ratingpar[1].count[1], 3);
    EXPECT_EQ(+r.ratingpar[2].count[1], 4);
    EXPECT_EQ(+r.ratingpar[2].mean[1], 37.5f);
    EXPECT_FLOAT_EQ(+r.ratingdev[0].sd[1], 35.0f);
    // Outings at a distance without a row count nowhere.
    EXPECT_EQ(findcalcrow(calcdata.pars.row[kAqu], 1760), -1);
}

TEST_F(RatingPars, TheBuildClearsOnlyTheRatingParArea) {
    row(kAqu, 0).group[2].mean[kParFinal] = 71.0f;
    row(kAqu, 0).ratingpar[2].mean[1] = 44.0f;
    row(kAqu, 1).ratingdev[1].sd[0] = 3.0f;  // an unused row, cleared too
    build({});
    EXPECT_EQ(+row(kAqu, 0).group[2].mean[kParFinal], 71.0f);
    EXPECT_EQ(+row(kAqu, 0).ratingpar[2].mean[1], kMissingF);
    EXPECT_EQ(+row(kAqu, 1).ratingdev[1].sd[0], 0.0f);
}

// ---- Efficiency and distribution -------------------------------------------------

class Efficiency : public CalcBuild {
protected:
    // The record's bytes, which the outings here hold as the tables' values.
    std::unique_ptr<EFFBUILDER> b = std::make_unique<EFFBUILDER>(DISTVALUES::RecordBytes);
    // Builds the tables with a deviation pass over the outings, and again
    // from the winners the means pass kept: both give the same bytes.
    void run(const std::vector<store::OUTING>& outings) {
        for (const auto& o : outings) b->addouting(o);
        b->adddeviations(0, b->winners());
        b->finish();
        const auto kept = std::make_unique<EFFDATA>(calcdata.eff);
        const auto keptdist = std::make_unique<DISTDATA>(calcdata.dist);
        b = std::make_unique<EFFBUILDER>(DISTVALUES::RecordBytes);
        for (const auto& o : outings) b->addouting(o);
        for (const auto& o : outings) b->adddeviation(o);
        b->finish();
        EXPECT_EQ(std::memcmp(kept.get(), &calcdata.eff, sizeof calcdata.eff), 0);
        EXPECT_EQ(std::memcmp(keptdist.get(), &calcdata.dist, sizeof calcdata.dist), 0);
    }
    const EFFGROUP& group(int g, int r = 0) { return calcdata.eff.row[kAqu][r].group[g]; }
    const DISTROW& dist(int r = 0) { return calcdata.dist.row[kAqu][r]; }
};

constexpr int kColFinalPct = 25;  // efficiency column of the final percentile
constexpr int kDistFinalPct = kColFinalPct - kEffFloatColumns;

TEST_F(Efficiency, ByteFiguresInTheMeansAndTheDistribution) {
    store::OUTING zero = makeouting({}), high = makeouting({}), loser = makeouting({.finish = 5});
    zero.finalpct = 0;      // counts in the mean and bucket 0, not in the deviation
    high.finalpct = 150;    // counts as 150 in the mean, in bucket 99
    loser.finalpct = 40;    // the distribution only
    run({zero, high, loser});
    EXPECT_EQ(+group(1).count[kColFinalPct], 2);
    EXPECT_EQ(+group(1).mean[kColFinalPct], 75.0f);
    EXPECT_EQ(+group(1).sd[kColFinalPct], float(std::sqrt(75.0 * 75.0 / 2)));
    EXPECT_EQ(+dist().count[kDistFinalPct], 3);
    EXPECT_EQ(+dist().bucket[kDistFinalPct][0], 1);
    EXPECT_EQ(+dist().bucket[kDistFinalPct][99], 1);
    EXPECT_EQ(+dist().bucket[kDistFinalPct][40], 1);
    EXPECT_EQ(+dist().count[0], 0);  // 128 is not counted
    EXPECT_EQ(+dist().distance, 1320);
}

TEST_F(Efficiency, RaceTypeGroupsAndMissingValues) {
    std::vector<store::OUTING> outings;
    for (const char* type : {"G2", "CO", "G"}) {
        store::OUTING o = makeouting({.type = type});
        o.pacefig[0] = 50.0f;
        o.owntime[7] = 0.0f;  // a float of 0 counts in the mean, not in the deviation
        outings.push_back(o);
    }
    outings[1].pacefig[0] = 54.0f;
    outings.push_back(outings[1]);
    outings.back().pacefig[0] = 58.0f;
    run(outings);
    EXPECT_EQ(+group(0).count[0], 1);
    EXPECT_EQ(+group(1).count[0], 1);
    EXPECT_EQ(+group(2).count[0], 2);
    EXPECT_EQ(+group(2).mean[0], 56.0f);
    EXPECT_EQ(+group(2).sd[0], 2.0f);
    EXPECT_EQ(+group(0).sd[0], kMissingF);  // a single value
    EXPECT_EQ(+group(2).count[15], 2);
    EXPECT_EQ(+group(2).mean[15], kMissingF);  // a mean of 0 reads as missing
    EXPECT_EQ(+group(2).sd[15], kMissingF);
    EXPECT_EQ(+group(2).mean[1], kMissingF);   // no value: missing float
    EXPECT_EQ(+group(2).mean[20], float(kMissingByte));  // no value: missing byte
    EXPECT_EQ(+group(2).count[20], 0);
}

TEST_F(Efficiency, RowsSortWithTheirDistributionsAndTheHighestRowIsKept) {
    store::OUTING a = makeouting({.yards = 1760}), b2 = makeouting({.yards = 1320, .surface = 'T'});
    a.finalpct = 10;
    b2.finalpct = 20;
    run({a, b2, makeouting({.yards = 1100, .date = "20190101"})});
    EXPECT_EQ(b->highestrow(), 1);
    EXPECT_EQ(+calcdata.eff.row[kAqu][0].distance, -1320);
    EXPECT_EQ(+dist(0).distance, -1320);
    EXPECT_EQ(+dist(0).bucket[kDistFinalPct][20], 1);
    EXPECT_EQ(+dist(1).distance, 1760);
    EXPECT_EQ(+dist(1).bucket[kDistFinalPct][10], 1);
    EXPECT_EQ(+calcdata.eff.row[kAqu][2].distance, 0);
}

// The job's distributions count each outing's normal-table percentiles
// against the pars, not the bytes an earlier figuring placed through the
// distributions; the means stay those of the bytes. A winner whose own final
// time (the race length over its final speed, 66 s) is a deviation inside
// the par of 67 s, and whose TALLOWBY_PctE is a deviation above its par:
// percentile 84 of both, whatever the bytes stored.
TEST_F(Efficiency, TheJobsDistributionsCountTheNormalTablePercentiles) {
    PARROW& par = row(kAqu, 0);
    par.distance = 1320;
    par.group[0].mean[kParFinal] = 67.0f, par.dev[0].sd[kParFinal] = 1.0f;
    constexpr int kAll = kFinishGroups - 1, kPctE = 7;
    par.group[kAll].mean[kParPace + kPctE] = 50.0f, par.dev[kAll].sd[kParPace + kPctE] = 5.0f;
    store::OUTING o = makeouting({});
    o.segspeed[7] = 60.0f;  // FPS_Final over 3960 feet
    o.winnertime[store::kTimeFinish] = 65.0f;
    o.pacefig[kPctE] = 55.0f;
    o.finalpct = 40, o.finalpct2 = 41, o.pacepct[kPctE] = 3;  // placed by an earlier distribution
    o.pacepctcopy[1] = 12, o.meanpct = 77;                    // no figure is placed through these

    constexpr int kDistFinal2 = 27 - kEffFloatColumns, kDistCopy2 = 23 - kEffFloatColumns,
                  kDistMean = 26 - kEffFloatColumns, kDistPctE = 35 - kEffFloatColumns;
    struct Case {
        DISTVALUES values;
        int final, final2, pcte;  // the buckets counted
        bool bydefault = false;   // the builder made without saying which: the job's
    } cases[] = {
        {DISTVALUES::RecordBytes, 40, 41, 3},
        {DISTVALUES::NormalPercentiles, 84, 84, 84},  // PctE: the percentile, not 100 minus it
        {DISTVALUES::NormalPercentiles, 84, 84, 84, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.values) + (c.bydefault ? 10 : 0));
        b = c.bydefault ? std::make_unique<EFFBUILDER>() : std::make_unique<EFFBUILDER>(c.values);
        ASSERT_TRUE(b->addouting(o));
        b->finish();
        EXPECT_EQ(+dist().count[kDistFinalPct], 1);
        EXPECT_EQ(+dist().bucket[kDistFinalPct][c.final], 1);
        EXPECT_EQ(+dist().bucket[kDistFinal2][c.final2], 1);
        EXPECT_EQ(+dist().bucket[kDistPctE][c.pcte], 1);
        EXPECT_EQ(+dist().bucket[kDistCopy2][12], 1);
        EXPECT_EQ(+dist().bucket[kDistMean][77], 1);
        EXPECT_EQ(+dist().count[0], 0);  // no call percentile either way
        EXPECT_EQ(+group(1).mean[kColFinalPct], 40.0f);
    }
}

TEST_F(Efficiency, TheColumnsOfAnOuting) {
    store::OUTING o = makeouting({});
    for (int k = 0; k < 8; k++) o.pacefig[k] = float(k), o.owntime[k] = float(10 + k);
    for (int k = 0; k < 6; k++) o.callpct[k] = uint8_t(20 + k);
    o.pacepctcopy[0] = 26, o.pacepctcopy[1] = 27, o.pacepctcopy[2] = 28;
    o.finalpct = 29, o.meanpct = 30, o.finalpct2 = 31;
    for (int k = 0; k < 8; k++) o.pacepct[k] = uint8_t(32 + k);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&o);
    for (int c = 0; c < kEffColumns; c++) {
        float want = c < 8 ? float(c) : c < 16 ? float(c + 2) : c < 28 ? bytes[200 + c - 16]
                                                                      : bytes[365 + c - 28];
        EXPECT_EQ(effvalue(o, c), want) << c;
    }
}

} // namespace
