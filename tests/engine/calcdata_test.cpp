// The calculated-data tables: layouts against their documented offsets, the
// whole-file round trip, and the track ratings in use.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "engine/calcdata.h"
#include "platform/files.h"
#include "store/reftables.h"
#include "tests/support/testsupport.h"

using namespace engine;
using testsupport::TempHome;

namespace {

class CalcData : public ::testing::Test {
protected:
    void SetUp() override { clearcalcdata(); }
    void TearDown() override { clearcalcdata(); }
    TempHome home;
};

// The offset of a member within an object (by address, never reading it).
#define at(base, member) \
    size_t(reinterpret_cast<const char*>(&(member)) - reinterpret_cast<const char*>(base))

// The offsets that readers elsewhere name by number.
TEST_F(CalcData, LayoutsPlaceTheNamedFieldsAtTheirOffsets) {
    const ALLTRACKSDATA& a = calcdata.pars;
    const PARROW& row = a.row[0][0];
    EXPECT_EQ(at(&row, row.group[0].mean[kParFinal]), 154u);   // winners' final-time par
    EXPECT_EQ(at(&row, row.dev[0].sd[kParFinal]), 1584u);      // its deviation
    EXPECT_EQ(at(&row, row.group[2].mean[kParFract]), 662u);   // all finishers
    EXPECT_EQ(at(&row, row.group[2].mean[kParCall]), 786u);
    EXPECT_EQ(at(&row, row.group[2].mean[kParFinal]), 814u);
    EXPECT_EQ(at(&row, row.group[2].mean[kParFps]), 818u);
    EXPECT_EQ(at(&row, row.group[2].mean[kParPace]), 850u);
    EXPECT_EQ(at(&row, row.dev[2].sd[kParFract]), 2752u);
    EXPECT_EQ(at(&row, row.dev[2].sd[kParCall]), 2876u);
    EXPECT_EQ(at(&row, row.dev[2].sd[kParFinal]), 2904u);
    EXPECT_EQ(at(&row, row.dev[2].sd[kParFps]), 2908u);
    EXPECT_EQ(at(&row, row.dev[2].sd[kParPace]), 2940u);
    EXPECT_EQ(at(&row, row.group[1].count[0]), 222u + 330u);
    EXPECT_EQ(at(&row, row.ratingpar[0].count[1]), 2986u);
    EXPECT_EQ(at(&row, row.ratingpar[1].mean[2]), 2998u);
    EXPECT_EQ(at(&row, row.ratingpar[2].mean[0]), 3008u);     // class-rating par
    EXPECT_EQ(at(&row, row.ratingpar[2].count[2]), 3024u);
    EXPECT_EQ(at(&row, row.ratingdev[1].sd[0]), 3086u);
    EXPECT_EQ(at(&row, row.ratingdev[2].sd[2]), 3130u);
    EXPECT_EQ(at(&a, a.row[3][5]), 2524u + 3 * 68948u + 5 * 3134u);
    EXPECT_EQ(at(&a, a.head.trackrating[7]), 2124u + 28u);

    const TSIDATA& s = calcdata.tsi;
    EXPECT_EQ(at(&s, s.topbucket[2][17 + 4]), 68u + 21u);
    EXPECT_EQ(at(&s, s.block[2].bucket[3].othercount[5]), 3400u + 5440u + 816u + 204u + 20u);

    const EFFROW& e = calcdata.eff.row[1][2];
    EXPECT_EQ(at(&calcdata.eff, e), 34892u + 2 * 1586u);
    EXPECT_EQ(at(&e, e.group[1].mean[0]), 2u + 528u);
    EXPECT_EQ(at(&e, e.group[2].count[0]), 146u + 1056u);
    EXPECT_EQ(at(&e, e.group[0].sd[35]), 386u + 140u);

    const DISTROW& d = calcdata.dist.row[1][2];
    EXPECT_EQ(at(&calcdata.dist, d), 89804u + 2 * 4082u);
    EXPECT_EQ(at(&d, d.count[19]), 2u + 76u);
    EXPECT_EQ(at(&d, d.bucket[19][99]), 82u + 200u * 19 + 198u);
}

// A copy of the four tables (on the heap: too large for the stack).
struct CALCTABLES {
    ALLTRACKSDATA pars;
    TSIDATA tsi;
    EFFDATA eff;
    DISTDATA dist;
};
void snapshot(CALCTABLES& c) {
    std::memcpy(&c.pars, &calcdata.pars, sizeof c.pars);
    std::memcpy(&c.tsi, &calcdata.tsi, sizeof c.tsi);
    std::memcpy(&c.eff, &calcdata.eff, sizeof c.eff);
    std::memcpy(&c.dist, &calcdata.dist, sizeof c.dist);
}

void fillpattern() {
    uint8_t* p = reinterpret_cast<uint8_t*>(&calcdata.pars);
    for (size_t i = 0; i < sizeof calcdata.pars; i++) p[i] = uint8_t(i * 7 + 1);
    calcdata.tsi.topbucket[99][33] = 9;
    calcdata.eff.row[99][21].group[2].sd[35] = 1.5f;
    calcdata.dist.row[0][0].bucket[0][0] = 321;
}

TEST_F(CalcData, SaveAndLoadRoundTripEveryTableWhole) {
    fillpattern();
    ASSERT_EQ(savecalcdata(kCalcAll), 1) << calcdata.lasterror;
    EXPECT_EQ(testsupport::readFile(home / "alltracksdata.fil").size(), 6897324u);
    EXPECT_EQ(testsupport::readFile(home / "alltrackstsidata.fil").size(), 275400u);
    EXPECT_EQ(testsupport::readFile(home / "efficiency.fil").size(), 3489200u);
    EXPECT_EQ(testsupport::readFile(home / "distribution.fil").size(), 8980400u);
    EXPECT_FALSE(testsupport::exists(platform::tempName(home / "distribution.fil")));

    std::string saved = testsupport::readFile(home / "alltracksdata.fil");
    clearcalcdata();
    ASSERT_EQ(loadcalcdata(), 1) << calcdata.lasterror;
    EXPECT_EQ(+calcdata.tsi.topbucket[99][33], 9);
    EXPECT_EQ(+calcdata.eff.row[99][21].group[2].sd[35], 1.5f);
    EXPECT_EQ(+calcdata.dist.row[0][0].bucket[0][0], 321);
    // Everything but the ratings in use (widened at load) comes back as saved.
    EXPECT_EQ(std::memcmp(&calcdata.pars, saved.data(), offsetof(PARHEAD, trackrating)), 0);
    EXPECT_EQ(std::memcmp(calcdata.pars.row, saved.data() + sizeof(PARHEAD),
                          sizeof calcdata.pars.row),
              0);
}

TEST_F(CalcData, LoadWidensTrackRatingsAndLeavesMissingFilesAlone) {
    calcdata.pars.head.TRACKRATING[4] = 200;  // taken unsigned
    calcdata.pars.head.trackrating[4] = -5;
    ASSERT_EQ(savecalcdata(kCalcPars), 1);
    calcdata.eff.row[0][0].distance = 1320;   // no efficiency.fil: stays
    ASSERT_EQ(loadcalcdata(), 1);
    EXPECT_EQ(+calcdata.pars.head.trackrating[4], 200.0f);
    EXPECT_EQ(+calcdata.pars.head.trackrating[5], 0.0f);
    EXPECT_EQ(+calcdata.eff.row[0][0].distance, 1320);
}

TEST_F(CalcData, FileOfTheWrongSizeIsNotLoaded) {
    testsupport::writeFile(home / "distribution.fil", std::string(1000, '\x01'));
    calcdata.dist.row[0][0].distance = 1760;
    EXPECT_EQ(loadcalcdata(kCalcDistribution), 0);
    EXPECT_NE(+calcdata.lasterror.find("distribution.fil"), std::string::npos);
    EXPECT_EQ(+calcdata.dist.row[0][0].distance, 1760);
    EXPECT_EQ(+calcdata.dist.row[0][0].count[0], 0);
}

TEST_F(CalcData, UserTrackRatingsSetTheRatingsInUse) {
    int cd = store::trackindex("CD");
    int row0 = 0;
    std::string code0(store::TRACKTABLE[0].code, 3);
    ASSERT_GE(cd, 1);
    struct Case {
        std::string line;
        int slot;       // the slot set, or -1 when the line is ignored
        float rating;
    } cases[] = {
        {"CD,95", cd, 95},                    // two-letter code padded with a blank
        {"CD ,87.5\r", cd, 87.5f},            // CR LF line
        {code0 + ",61", row0, 61},            // track row 0 can be set too
        {"C,50", -1, 0},                      // single letter: ignored
        {"ZZQ,50", -1, 0},                    // not in the track table
        {"CD 95", -1, 0},                     // no comma
        {"CD,", -1, 0},                       // no number
        {"CD,nan", -1, 0},                    // not a finite number
    };
    for (const Case& c : cases) {
        clearcalcdata();
        int n = applyusertrackratingstext(c.line);
        EXPECT_EQ(n, c.slot >= 0 ? 1 : 0) << c.line;
        if (c.slot >= 0) EXPECT_EQ(+calcdata.pars.head.trackrating[c.slot], c.rating) << c.line;
        else EXPECT_EQ(+calcdata.pars.head.trackrating[cd], 0.0f) << c.line;
    }
    clearcalcdata();
    EXPECT_EQ(applyusertrackratingstext("CD,70\nCD,72\n"), 2);  // later lines win
    EXPECT_EQ(+calcdata.pars.head.trackrating[cd], 72.0f);
}

TEST_F(CalcData, UserTrackRatingsFileIsAppliedAfterWidening) {
    int cd = store::trackindex("CD");
    calcdata.pars.head.TRACKRATING[cd] = 40;
    ASSERT_EQ(savecalcdata(kCalcPars), 1);
    testsupport::writeFile(home / "usertrackratings.txt", "CD,95\r\n");
    clearcalcdata();
    ASSERT_EQ(loadcalcdata(), 1);
    EXPECT_EQ(+calcdata.pars.head.TRACKRATING[cd], 40);
    EXPECT_EQ(+calcdata.pars.head.trackrating[cd], 95.0f);
    EXPECT_EQ(trackratingof("CD"), 95.0f);
    EXPECT_EQ(trackratingof("QQQ"), -999.0f);
}

// The start-up load put off: the heads at once, a track's rows when first
// asked for, every row as the files stood at start-up even after they are
// replaced; the same tables as a whole load in the end.
TEST_F(CalcData, DeferredLoadReadsATracksRowsOnFirstUseAsTheFilesStoodAtStart) {
    fillpattern();
    calcdata.tsi.block[7].bucket[2].dirtcount[3] = 77;
    calcdata.dist.row[7][0].count[4] = 4321;
    ASSERT_EQ(savecalcdata(kCalcAll), 1) << calcdata.lasterror;
    const int cd = store::trackindex("CD");
    testsupport::writeFile(home / "usertrackratings.txt", "CD,95\n");
    clearcalcdata();
    ASSERT_EQ(loadcalcdata(), 1);
    const auto whole = std::make_unique<CALCTABLES>();
    snapshot(*whole);

    clearcalcdata();
    ASSERT_EQ(deferloadcalcdata(), 1) << calcdata.lasterror;
    EXPECT_EQ(std::memcmp(&calcdata.pars.head, &whole->pars.head, sizeof(PARHEAD)), 0);
    EXPECT_EQ(+calcdata.pars.head.trackrating[cd], 95.0f);
    EXPECT_EQ(+calcdata.tsi.topbucket[99][33], 9);
    EXPECT_EQ(+calcdata.pars.row[7][0].distance, 0);  // nothing of the rows yet
    EXPECT_EQ(+calcdata.tsi.block[7].bucket[2].dirtcount[3], 0);
    EXPECT_EQ(+calcdata.dist.row[7][0].count[4], 0);

    usecalcdata(kCalcTsi | kCalcDistribution, 7);
    EXPECT_EQ(+calcdata.tsi.block[7].bucket[2].dirtcount[3], 77);
    EXPECT_EQ(+calcdata.dist.row[7][0].count[4], 4321);
    EXPECT_EQ(+calcdata.pars.row[7][0].distance, 0);  // the pars were not asked for
    EXPECT_EQ(+calcdata.dist.row[0][0].bucket[0][0], 0);

    // Files replaced after start-up (as a builder in another window does)
    // change nothing read later.
    for (const char* name : {"alltracksdata.fil", "distribution.fil"}) {
        const std::string size = testsupport::readFile(home / name);
        testsupport::writeFile(home / "replacement", std::string(size.size(), '\x55'));
        std::filesystem::rename(home / "replacement", home / name);
    }
    // Several threads asking at once read each slot once.
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; n++)
        threads.emplace_back([] {
            for (int t = 0; t < kCalcTracks; t++) usecalcdata(kCalcPars | kCalcDistribution, t);
        });
    for (std::thread& t : threads) t.join();
    usecalcdata();
    EXPECT_EQ(calcdata.owed.load(), 0u);
    EXPECT_EQ(std::memcmp(&calcdata.pars, &whole->pars, sizeof calcdata.pars), 0);
    EXPECT_EQ(std::memcmp(&calcdata.tsi, &whole->tsi, sizeof calcdata.tsi), 0);
    EXPECT_EQ(std::memcmp(&calcdata.eff, &whole->eff, sizeof calcdata.eff), 0);
    EXPECT_EQ(std::memcmp(&calcdata.dist, &whole->dist, sizeof calcdata.dist), 0);
}

// A whole load, a save or a clear after a deferred load: the save writes the
// rows still owed as they were, the clear drops them, a file of another
// size is refused as by a whole load.
TEST_F(CalcData, DeferredLoadIsSettledBeforeASaveAndDroppedByAClear) {
    fillpattern();
    ASSERT_EQ(savecalcdata(kCalcPars), 1);
    const std::string saved = testsupport::readFile(home / "alltracksdata.fil");
    clearcalcdata();
    ASSERT_EQ(deferloadcalcdata(kCalcPars), 1);
    ASSERT_EQ(savecalcdata(kCalcPars), 1);
    EXPECT_EQ(testsupport::readFile(home / "alltracksdata.fil").substr(sizeof(PARHEAD)),
              saved.substr(sizeof(PARHEAD)));

    clearcalcdata();
    ASSERT_EQ(deferloadcalcdata(kCalcPars), 1);
    clearcalcdata();
    usecalcdata();
    EXPECT_EQ(+calcdata.pars.row[3][5].distance, 0);

    testsupport::writeFile(home / "distribution.fil", std::string(1000, '\x01'));
    calcdata.dist.row[0][0].distance = 1760;
    EXPECT_EQ(deferloadcalcdata(kCalcDistribution), 0);
    EXPECT_NE(+calcdata.lasterror.find("distribution.fil"), std::string::npos);
    EXPECT_EQ(calcdata.owed.load(), 0u);
    usecalcdata();
    EXPECT_EQ(+calcdata.dist.row[0][0].distance, 1760);
}

TEST_F(CalcData, RowLookupStopsAtTheFirstEmptyRow) {
    PARROW(&rows)[kCalcRows] = calcdata.pars.row[1];
    rows[0].distance = -1320;  // turf 6f sorts first
    rows[1].distance = 1320;
    rows[3].distance = 1760;   // after an empty row: never matched
    EXPECT_EQ(findcalcrow(rows, -1320), 0);
    EXPECT_EQ(findcalcrow(rows, 1320), 1);
    EXPECT_EQ(findcalcrow(rows, 1760), -1);
    EXPECT_EQ(findcalcrow(calcdata.eff.row[1], 1320), -1);
}

} // namespace
