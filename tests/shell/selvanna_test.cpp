// The Selvanna picks as the program wires them, on a generated home: a
// headless script with TIPPER imports a picks file and runs the wager test
// over the races it names; the wager tests of the menu go through the
// back-test driver with the databases opened alone.
#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/culling.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "reports/selvanna.h"
#include "shell/script/script.h"
#include "shell/wiring.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/shell/screensfixture.h"
#include "tools/fixturegen/fixturegen.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/wager.h"
#include "tuning/wagerdefs.h"
#include "tuning/wagertest.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class SelvannaRun : public screenstest::ScreensTest {
protected:
    fixturegen::FIXTURESUMMARY summary;
    std::string track;

    void SetUp() override {
        ScreensTest::SetUp();
        for (const char* f : {"analtip.plt", "analtip1.plt", "analstd.plt", "BTDATES.plt", "bterror.plt"})
            copystaged(f);
        reset();
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESPEC spec;
        spec.races = 120;
        spec.tracks = 2;
        spec.runsperhorse = 4;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        track = summary.tracks.at(0);
        engine::clearcalcdata();
        ASSERT_EQ(engine::loadcalcdata(), 1);
        ASSERT_EQ(store::opendatabases(1), 1);
        shell::installhooks();
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        engine::ppstate.current.option[engine::kPpMaxRaces] = 5;
        engine::ppstate.current.option[engine::kPpMinRaces] = 1;
        select(track, summary.lastdate, 2);
        ASSERT_EQ(engine::loadrace(1), 1);
        platform::makeFolder(platform::realPath("\\torvroot\\mypicks"));
    }
    void TearDown() override {
        reports::pickdatanext(2);
        tuning::closenotfound();
        store::closedatabases();
        engine::clearcalcdata();
        shell::setbatchmode(false);
        reset();
        ScreensTest::TearDown();
    }
    static void reset() {
        engine::tuning = engine::TUNINGSTATE{};
        engine::culling = engine::CULLINGSTATE{};
        engine::displays.pick = engine::emptypickdata();
        engine::resetracestate();
        reports::selvanna = reports::SELVANNASTATE{};
        tuning::wagerstate = tuning::WAGERSTATE{};
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
        tuning::backteststate = tuning::BACKTESTSTATE{};
        tuning::wagerteststate = tuning::WAGERTESTSTATE{};
        platform::batchflag = 0;
    }
    static void select(const std::string& trk, const std::string& date, int race) {
        engine::RACESTATE& r = engine::racestate;
        std::snprintf(r.track, sizeof r.track, "%s", trk.c_str());
        std::snprintf(r.date, sizeof r.date, "%s", date.c_str());
        r.racenumber = int16_t(race);
        store::makeracekey(r.racekey, r.track, r.date, race);
    }
    // A win ticket "1" at unit 2 as the first definition of a wager file.
    static void writewagers(const std::string& path) {
        std::vector<engine::WAGERDEF> defs(engine::kWagerDefs);
        for (engine::WAGERDEF& d : defs) tuning::emptywagerdef(d);
        engine::WAGERDEF& d = defs[0];
        std::snprintf(d.ticket, sizeof d.ticket, "1");
        float cost = 0;
        d.unit = 2;
        d.kind = uint16_t(tuning::parsewager("1", cost, 2, 0));
        d.cost = cost;
        ASSERT_EQ(tuning::writewagerfile(path, *reinterpret_cast<tuning::WAGERTABLE*>(defs.data())), 1);
    }
    std::string text(const char* logical) {
        std::string out;
        platform::readWholeFile(logical, out);
        return out;
    }
};

// TIPPER: the named file (upper-cased by the script, found case-blind) is
// imported; the three stored races run with the picks, the race not stored
// and the line with an odd pick list are listed in "notfound.fil"; the picks
// mode is 0 and the current race as before the run.
TEST_F(SelvannaRun, TipperImportsAndTestsThePicks) {
    const std::string date = summary.lastdate;
    std::vector<int> races;
    for (int n = 1; n <= 12 && races.size() < 3; n++) {
        select(track, date, n);
        if (engine::loadrace(0) == 1) races.push_back(n);
    }
    ASSERT_EQ(races.size(), 3u);
    // The win ticket bets on the first pick of each race (programs 1, 2 and
    // 3 below) where that horse runs: a scratched one has no program number.
    int running = 0;
    for (int i = 0; i < 3; i++) {
        select(track, date, races[size_t(i)]);
        ASSERT_EQ(engine::loadrace(1), 1);
        for (int k = 0; k < engine::racestate.imageblocks; k++)
            running += store::fieldtext(engine::racestate.image.horse[k].animal.program) == std::to_string(i + 1);
    }
    ASSERT_GE(running, 2);
    select(track, date, 2);
    ASSERT_EQ(engine::loadrace(1), 1);
    const engine::RACESTATE before = engine::racestate;

    auto line = [&](int race, const char* text, const char* picks) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s,%s,%d,%s,%s", date.c_str(), track.c_str(), race, text, picks);
        return std::string(buf);
    };
    const std::string odd = line(races[0], "ODD LIST", "010");
    testsupport::writeFile(home / "mypicks/tips.csv",
                           "MY PICKS - TODAY,6,G1\n" + line(races[0], "FIRST TEXT", " 1 2 3") + "\n" + odd + "\n" +
                               "20010101," + track + ",3,NOT STORED,0102\n" + line(races[1], "SECOND TEXT", "0201") +
                               "\n* a comment\n" + line(races[2], "THIRD TEXT", "03") + "\n\n");
    writewagers(tuning::pickswagerpath("\\torvroot\\mypicks\\tips.csv"));
    testsupport::writeFile(home / "tips.SCRIPT", "TIPPER tips.csv\n");
    testing::internal::CaptureStderr();
    shell::runscriptfile("\\torvroot\\tips.SCRIPT");
    testing::internal::GetCapturedStderr();
    shell::setbatchmode(false);

    EXPECT_EQ(reports::selvanna.records, 4);
    EXPECT_EQ(testsupport::readFile(home / "pickdata").size(), 4u * sizeof(engine::PICKDATA));
    EXPECT_EQ(tuning::wagerteststate.tested, 3);
    EXPECT_EQ(tuning::wagerteststate.wagerpath, "\\TORVROOT\\MYPICKS\\TIPS.WAGER");
    tuning::WAGERTABLE& defs = engine::culling.wagerdefs;
    ASSERT_EQ(tuning::readwagerfile("\\TORVROOT\\MYPICKS\\TIPS.WAGER", defs), 1);
    EXPECT_EQ(int32_t(defs[0].bets), running);
    EXPECT_EQ(text(tuning::kNotFoundFile),
              std::string(reports::kImportHeading) + "\n\n" + reports::kInvalidLine + odd + "\n" +
                  "Line 2 - Program " + track + " 20010101, Race 3\n\n" + tuning::kNotFoundClosing + "\n");
    EXPECT_EQ(engine::tuning.wagermode, 0);
    EXPECT_EQ(reports::selvanna.preset, 0);
    EXPECT_STREQ(engine::racestate.track, before.track);
    EXPECT_STREQ(engine::racestate.date, before.date);
    EXPECT_STREQ(engine::racestate.racekey, before.racekey);
    EXPECT_EQ(engine::racestate.racenumber, before.racenumber);
    EXPECT_EQ(tuning::tunestate.backtestraces, 4);
    EXPECT_EQ(tuning::selectstate.distance, 1320);
    EXPECT_STREQ(tuning::selectstate.grade, "G1");
}

// The menu's wager tests: the back-test driver hands over to the wager test
// in BackTest mode over the stored races, with the databases opened alone;
// after it they are shared again and the picks mode is 0.
TEST_F(SelvannaRun, WagerTestsRunThroughTheBacktestDriver) {
    auto dashed = [](const std::string& d) { return d.substr(4, 2) + "-" + d.substr(6, 2) + "-" + d.substr(0, 4); };
    std::snprintf(tuning::selectstate.expdates[0], sizeof tuning::selectstate.expdates[0], "%s",
                  dashed(summary.firstdate).c_str());
    std::snprintf(tuning::selectstate.expdates[1], sizeof tuning::selectstate.expdates[1], "%s",
                  dashed(summary.lastdate).c_str());
    tuning::tunestate.backtestraces = 5;
    platform::batchflag = 1;
    std::vector<int> modes;
    static std::vector<int>* seen = nullptr;
    seen = &modes;
    tuning::backtesthandover.wagertest = [](int mode) {
        seen->push_back(engine::tuning.wagermode);
        seen->push_back(store::racedb.exclusive ? 1 : 0);
        tuning::wagertest(mode);
    };
    reports::selvannamenu(reports::kSelvannaWagerTests);
    platform::batchflag = 0;
    shell::installhooks();
    EXPECT_EQ(modes, (std::vector<int>{1, 1}));
    EXPECT_EQ(tuning::wagerteststate.runs, 1);
    EXPECT_EQ(tuning::wagerteststate.races.size(), 5u);  // the stored races of the back-test's bounds
    EXPECT_EQ(tuning::wagerteststate.picksmode, 0);
    EXPECT_EQ(engine::tuning.wagermode, 0);
    EXPECT_EQ(tuning::backteststate.wagertest, 0);
    EXPECT_FALSE(store::racedb.exclusive);
    EXPECT_GE(store::racedb.races, 0);
}

} // namespace
