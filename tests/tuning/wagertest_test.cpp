// The wager test on a generated home, driven by scripted clicks on the null
// window: the runs over stored races checked against payoffs computed
// apart, the requested count, the sort order of empty tickets, a cancel, the
// list screen's actions, the race image put back (also when it could not be
// saved), and the MYPICKS run through a fake pick source.
#include "tuning/wagertest.h"

#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/culling.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/records.h"
#include "platform/runmode.h"
#include "shell/wiring.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "screen/fileio.h"
#include "screen/forms.h"
#include "tests/shell/screensfixture.h"
#include "tools/fixturegen/fixturegen.h"
#include "tuning/backstats.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/resultline.h"
#include "tuning/scripttune.h"
#include "tuning/wager.h"
#include "tuning/wagerdefs.h"
#include "tuning/wagersetup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

using screenstest::ScreensTest;

class WagerTest : public ScreensTest {
protected:
    fixturegen::FIXTURESUMMARY summary;
    std::string track;

    void SetUp() override {
        ScreensTest::SetUp();
        for (const char* f : {"analtip.plt", "analtip1.plt", "DIRTCOND.plt", "rusure.plt", "BTDATES.plt",
                              "bterror.plt", "wagercut.plt", "enterbet.plt", "entergrd.plt", "daysraces.plt",
                              "entrvalu.plt", "entrx.plt"})
            copystaged(f);
        reset();
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESPEC spec;
        spec.races = 160;
        spec.tracks = 2;
        spec.runsperhorse = 4;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        track = summary.tracks.at(0);
        engine::clearcalcdata();
        ASSERT_EQ(engine::loadcalcdata(), 1);
        ASSERT_EQ(store::opendatabases(1), 1);
        shell::installtuning();
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        engine::ppstate.current.option[engine::kPpMaxRaces] = 5;
        engine::ppstate.current.option[engine::kPpMinRaces] = 1;
        // The current race: the first race of the track's last card.
        std::snprintf(engine::racestate.track, sizeof engine::racestate.track, "%s", track.c_str());
        std::snprintf(engine::racestate.date, sizeof engine::racestate.date, "%s", summary.lastdate.c_str());
        engine::racestate.racenumber = 1;
        ASSERT_EQ(engine::loadrace(1), 1);
        ASSERT_EQ(engine::loadrace(2), 1);
        tuning::tunestate.backtestraces = 99999;
        tuning::tunestate.dateorder = 1;
    }
    void TearDown() override {
        platform::failWritesAfter(-1);
        tuning::closenotfound();
        store::closedatabases();
        engine::clearcalcdata();
        reset();
        ScreensTest::TearDown();
    }
    static void reset() {
        engine::tuning = engine::TUNINGSTATE{};
        engine::culling = engine::CULLINGSTATE{};
        engine::tuninghooks = engine::TUNINGHOOKS{};
        engine::displays.pick = engine::emptypickdata();
        engine::resetracestate();
        builder::methodstate = builder::METHODSTATE{};
        tuning::wagerstate = tuning::WAGERSTATE{};
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
        tuning::profilestate = tuning::PROFILESTATE{};
        tuning::wagersetupstate = tuning::WAGERSETUPSTATE{};
        tuning::backteststate = tuning::BACKTESTSTATE{};
        tuning::wagerteststate = tuning::WAGERTESTSTATE{};
        tuning::picksource = tuning::PICKSOURCE{};
        platform::batchflag = 0;
    }
    static void pick(int code) { clickcode("analtip.plt", code); }

    // The wager file of the current race, as the test names it.
    static std::string wagerpath() {
        return tuning::wagerfilepath(engine::racestate.image.header, engine::culling.distanceclass);
    }
    // A wager file of the given tickets (unit 2 each), the rest empty.
    static void writewagers(const std::string& path, const std::vector<std::string>& tickets) {
        std::vector<engine::WAGERDEF> defs(engine::kWagerDefs);
        for (engine::WAGERDEF& d : defs) tuning::emptywagerdef(d);
        for (size_t k = 0; k < tickets.size(); k++) {
            engine::WAGERDEF& d = defs[k];
            std::snprintf(d.ticket, sizeof d.ticket, "%s", tickets[k].c_str());
            float cost = 0;
            d.unit = 2;
            d.kind = uint16_t(tuning::parsewager(tickets[k], cost, 2, 0));
            d.cost = cost;
        }
        ASSERT_EQ(tuning::writewagerfile(path, *reinterpret_cast<tuning::WAGERTABLE*>(defs.data())), 1);
    }
    static std::string text(const std::string& logical) {
        std::string out;
        platform::readWholeFile(logical, out);
        return out;
    }
    static std::string dashed(const std::string& yyyymmdd) {  // month-day-year
        return yyyymmdd.substr(4, 2) + "-" + yyyymmdd.substr(6, 2) + "-" + yyyymmdd.substr(0, 4);
    }
    // The key of the n-th oldest race of the track the wager test lists
    // (all dates, every race of the current race's surface).
    std::string races(size_t n) {
        pick(tuning::kWtRun);
        tuning::wagertest(1);
        const std::vector<std::string>& keys = tuning::wagerteststate.races;
        return keys.size() > n ? keys[n] : std::string();
    }
    // The current race as the screen shows it.
    static std::string racenow() {
        return std::string(store::fieldtext(engine::racestate.image.header.key)) + "/" +
               std::to_string(engine::racestate.imageblocks) + "/" +
               std::string(store::fieldtext(engine::racestate.image.horse[0].animal.name));
    }
};

// Win bets of unit 2 on the method's top pick over the listed races, from
// the stored payoffs: rated again one by one, without tickets.
struct WINRESULT {
    int32_t bets = 0, hits = 0, races = 0;
    double net = 0;
};
WINRESULT winbets(const std::vector<std::string>& keys) {
    WINRESULT r;
    for (const std::string& key : keys) {
        store::RACEKEYPARTS parts;
        if (!store::splitracekey(key, parts)) continue;
        std::memcpy(engine::racestate.track, parts.track, 4);
        std::memcpy(engine::racestate.date, parts.date, 9);
        engine::racestate.racenumber = int16_t(parts.racenumber);
        if (engine::loadrace(0) != 1 || engine::loadrace(2) != 1) continue;
        engine::setracecontext();
        engine::tuning.batchrating = 1;
        builder::raterace();
        engine::tuning.batchrating = 0;
        const store::RACETRAILER& t = engine::racestate.image.trailer;
        if (!(t.pays[0][0] > 0)) continue;  // no win payoff: not scored
        int top = -1, tops = 0;
        for (int s = 0; s < store::kSlots; s++)
            if (engine::rated.race.rank[s] == 1.0f) top = s, tops++;
        r.races++;
        if (tops != 1) continue;
        r.bets++;
        if (engine::finishposition(top) == 1) {
            r.hits++;
            r.net += double(t.pays[0][0]) - 2;
        } else {
            r.net -= 2;
        }
    }
    return r;
}

TEST_F(WagerTest, FormsCarryTheirFieldsAndChoices) {
    std::vector<int> want;
    for (int c = 1; c <= 13; c++) want.push_back(c);
    for (int c = 21; c <= 33; c++) want.push_back(c);
    for (const char* f : {"analtip.plt", "analtip1.plt"}) {
        const auto points = testsupport::stagedPoints(f);
        std::vector<int> codes = testsupport::pointCodes(points, twform::kPtAction);
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, want) << f;
        EXPECT_EQ(testsupport::pointCount(points, twform::kPtText), 86) << f;
    }
    std::vector<int> conditions = testsupport::pointCodes(testsupport::stagedPoints("DIRTCOND.plt"), twform::kPtLabelChoice);
    std::sort(conditions.begin(), conditions.end());
    ASSERT_EQ(conditions.size(), 16u);
    for (int c = 0; c < 16; c++) EXPECT_EQ(conditions[size_t(c)], c + 1);
    std::vector<int> tidy = testsupport::pointCodes(testsupport::stagedPoints("rusure.plt"), twform::kPtLabelChoice);
    std::sort(tidy.begin(), tidy.end());
    EXPECT_EQ(tidy, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(testsupport::exists(std::string(TORVANE_STAGE_HOME) + "/vanner.txt"));
}

// A win ticket on the top pick gives what the stored payoffs give; the list,
// the closing line, the log and the wager file say so, and the race on the
// screen is the one from before.
TEST_F(WagerTest, WinTicketMatchesThePayoffsComputedApart) {
    const std::string path = wagerpath();
    writewagers(path, {"1", ""});
    std::snprintf(tuning::selectstate.expdates[0], sizeof tuning::selectstate.expdates[0], "%s", dashed(summary.firstdate).c_str());
    std::snprintf(tuning::selectstate.expdates[1], sizeof tuning::selectstate.expdates[1], "%s", dashed(summary.lastdate).c_str());
    const std::string before = racenow();
    // TORVANE_SHOTS=<folder>: the screen with its fonts, for a picture below.
    const char* shots = std::getenv("TORVANE_SHOTS");
    if (shots) {
        for (const char* f : {"rttw.ini", "CHAR12X12.FNT", "CHAR16X16.FNT", "TAMBRO.SCR"}) copystaged(f);
        screen::installtext();
        ASSERT_TRUE(screen::readrttw(0, ""));
        screen::makefonts();
    }
    pick(tuning::kWtRun);
    const int32_t tested = tuning::wagertest(1);
    EXPECT_EQ(racenow(), before);
    EXPECT_EQ(engine::tuning.wagermode, 0);
    EXPECT_EQ(engine::tuning.backtestrunning, 0);
    EXPECT_EQ(field(tuning::kWtFieldPeriod),
              "FROM " + dashed(summary.firstdate) + " FWD TO " + dashed(summary.lastdate));
    const std::vector<std::string> races = tuning::wagerteststate.races;
    ASSERT_GT(races.size(), 10u);
    for (const std::string& k : races) EXPECT_EQ(k.substr(0, 3), track);
    EXPECT_TRUE(std::is_sorted(races.begin(), races.end())) << "forward: oldest first";

    // The results as the wager file keeps them.
    tuning::WAGERTABLE& defs = engine::culling.wagerdefs;
    ASSERT_EQ(tuning::readwagerfile(path, defs), 1);
    const WINRESULT want = winbets(races);
    ASSERT_GT(want.hits, 0);
    const engine::WAGERDEF& win = defs[0];
    EXPECT_EQ(int32_t(win.bets), want.bets);
    EXPECT_EQ(int32_t(win.hits), want.hits);
    EXPECT_NEAR(win.net, want.net, 0.01);
    EXPECT_NEAR(win.roi, want.net / (want.bets * 2.0) * 100, 0.01);
    EXPECT_NEAR(win.winpct, want.hits * 100.0 / want.bets, 0.01);
    EXPECT_EQ(tested, want.races);
    EXPECT_EQ(int32_t(defs[1].bets), 0);  // the empty ticket stays at zero
    EXPECT_EQ(float(defs[1].net), 0.0f);

    char line[128];
    std::snprintf(line, sizeof line, "VANNER - STANDARD Method Tested on %d of 99999 races requested", int(tested));
    EXPECT_EQ(screen::forms.notice, line);
    const std::string log = text(tuning::kWagerLogFile);
    EXPECT_NE(log.find("WIN " + races.front().substr(0, 3)), std::string::npos);
    EXPECT_NE(log.find("\n\nIf you notice a payout that is not correct, please send the\n"
                       "associated Web Program - text or html file - to help@torvane.example,\n"
                       "along with a note showing the line of this file.\n"),
              std::string::npos);
    EXPECT_EQ(text(tuning::kRaceImageFile).size(), sizeof(store::RACEIMAGE));
    // The list screen as the run left it.
    if (shots) {
        const screen::BACKBUFFER& b = screen::backbuffer;
        const platform::FRAMEVIEW view{b.pixels.data(), screen::geometry.W + 1, screen::geometry.H + 1, b.pitch};
        EXPECT_TRUE(platform::writePng(std::string(shots) + "/wagertest-list.png", view));
    }
}

// More races asked for than stored: the run ends at the last; a small count
// stops after that many counted races, the most recent going backward.
TEST_F(WagerTest, RequestedCountAndOrder) {
    writewagers(wagerpath(), {"1"});
    engine::tuning.wagermode = 1;  // as the Selvanna actions leave it: BackTest
    pick(tuning::kWtRun);
    const int32_t all = tuning::wagertest(1);
    EXPECT_EQ(tuning::wagerteststate.wagerpath, wagerpath());
    const size_t stored = tuning::wagerteststate.races.size();
    EXPECT_EQ(all, winbets(tuning::wagerteststate.races).races);
    EXPECT_LT(stored, 99999u);

    tuning::tunestate.backtestraces = 5;
    tuning::tunestate.dateorder = 0;
    pick(tuning::kWtRun);
    EXPECT_EQ(tuning::wagertest(1), 5);
    const std::vector<std::string>& recent = tuning::wagerteststate.races;
    ASSERT_EQ(recent.size(), 5u);
    EXPECT_TRUE(std::is_sorted(recent.rbegin(), recent.rend())) << "backward: most recent first";
    EXPECT_EQ(recent.front().substr(4, 8), summary.lastdate);
    EXPECT_EQ(screen::forms.notice, "VANNER - STANDARD Method Tested on 5 of 5 races requested");
}

// The definitions without a ticket stay at zero and list after the others
// in every sort column (the file order keeps the wager numbers), on the
// screen's rows too. A click queued behind "run" would stop the run, so the
// sorting is a second visit.
TEST_F(WagerTest, EmptyTicketsListLastInEverySort) {
    writewagers(wagerpath(), {"", "1", "", "/12", "12/12", "", "//123"});
    pick(tuning::kWtRun);
    tuning::wagertest(1);
    for (int column = 2; column <= 6; column++) {
        SCOPED_TRACE(column);
        int order[engine::kWagerDefs];
        tuning::wagerorder(order, column);
        for (int n = 0; n < 4; n++) EXPECT_TRUE(tuning::wagerticketset(engine::culling.wagerdefs[order[n]]));
        for (int n = 4; n < engine::kWagerDefs; n++) {
            const engine::WAGERDEF& d = engine::culling.wagerdefs[order[n]];
            EXPECT_FALSE(tuning::wagerticketset(d));
            EXPECT_EQ(int32_t(d.bets), 0);
            EXPECT_EQ(float(d.net), 0.0f);
        }
    }
    pick(tuning::kWtSort);  // # RACES
    tuning::wagertest(1);
    EXPECT_EQ(field(tuning::kWtFieldSort), "SORTED BY # RACES");
    EXPECT_EQ(field(tuning::kWtFieldRowFirst + 4 * tuning::kWtRowFields), "  1");
    for (int k = 0; k < 5; k++) pick(tuning::kWtSort);  // all the way round
    tuning::wagertest(1);
    EXPECT_EQ(tuning::wagerteststate.sortcolumn, 1);
    EXPECT_EQ(field(tuning::kWtFieldSort), "SORTED BY WAGER #");
    EXPECT_EQ(field(tuning::kWtFieldRowFirst), "  1");
    EXPECT_EQ(field(tuning::kWtFieldRowFirst + tuning::kWtRowFields), "  2 1");
}

// A click during the run stops it after the race in hand: the results so
// far stay, the race on the screen comes back, the picks mode is cleared.
TEST_F(WagerTest, CancelKeepsTheResultsAndRestoresTheRace) {
    writewagers(wagerpath(), {"1", "123"});
    const std::string before = racenow();
    pick(tuning::kWtRun);
    click(5, 5);
    EXPECT_LE(tuning::wagertest(1), 1);
    EXPECT_EQ(tuning::wagerteststate.cancel, 1);
    EXPECT_EQ(racenow(), before);
    EXPECT_EQ(engine::tuning.wagermode, 0);
    tuning::WAGERTABLE& defs = engine::culling.wagerdefs;
    ASSERT_EQ(tuning::readwagerfile(wagerpath(), defs), 1);
    EXPECT_EQ(int32_t(defs[1].bets), 1);  // the first race was scored and kept
}

// A range that holds no race: the error screen, then OK leads back to the
// list, where the next pick runs again; a batch test ends at the error.
TEST_F(WagerTest, NoRaceInTheRangeLeadsBackToTheList) {
    writewagers(wagerpath(), {"1"});
    std::strcpy(tuning::selectstate.expdates[0], "01-01-2031");
    std::strcpy(tuning::selectstate.expdates[1], "12-31-2031");
    pick(tuning::kWtRun);
    clickcode("bterror.plt", 79);
    pick(tuning::kWtRun);
    tuning::wagertest(1);
    EXPECT_EQ(tuning::wagerteststate.runs, 2);
    EXPECT_TRUE(tuning::wagerteststate.races.empty());
    tuning::wagerteststate.runs = 0;
    platform::batchflag = 1;
    tuning::wagertest(1);
    platform::batchflag = 0;
    EXPECT_EQ(tuning::wagerteststate.runs, 1);
}

// "racedata.fil" that could not be written whole is not read back: the race
// comes from the database again.
TEST_F(WagerTest, RaceImageNotSavedIsLoadedAgain) {
    writewagers(wagerpath(), {"1"});
    const std::string before = racenow();
    tuning::tunestate.backtestraces = 3;
    pick(tuning::kWtRun);
    platform::failWritesAfter(1000);
    tuning::wagertest(1);
    platform::failWritesAfter(-1);
    EXPECT_LT(text(tuning::kRaceImageFile).size(), sizeof(store::RACEIMAGE));
    EXPECT_EQ(racenow(), before);
}

// A file that cannot be read (here one longer than 104 wagers) gives 104
// empty definitions: columns 1..24, every flag 1.
TEST_F(WagerTest, UnreadableFileGivesEmptyDefinitions) {
    testsupport::writeFile(platform::realPath(wagerpath()), std::string(41700, 'x'));
    engine::culling.wagerdefs[7].ticket[0] = '1';
    tuning::wagertest(1);
    for (const engine::WAGERDEF& d : engine::culling.wagerdefs) {
        EXPECT_FALSE(tuning::wagerticketset(d));
        for (int k = 0; k < 24; k++) ASSERT_EQ(int32_t(d.pickrank[k]), k + 1);
        for (uint8_t f : d.weekday) ASSERT_EQ(f, 1);
        for (uint8_t f : d.raceflags) ASSERT_EQ(f, 1);
    }
}

// A wager file cut short (102 whole wagers and part of one) is said and
// its whole wagers shown; a write of it (the distance action saves the file
// in use) asks first: kept, the file stays as it was and that is said;
// written, the whole wagers are kept in it.
TEST_F(WagerTest, ACutFileIsSaidAndWrittenOverOnlyWhenTheUserSaysSo) {
    std::vector<std::string> tickets;
    for (int n = 0; n < engine::kWagerDefs; n++) tickets.push_back(std::to_string(n % 8 + 1));
    for (const int choice : {tuning::kWagerCutKeep, tuning::kWagerCutWrite}) {
        SCOPED_TRACE(choice);
        tuning::tunestate.distancefilter = 1;
        engine::culling.distanceclass = 0;
        const std::string file = platform::realPath(wagerpath());
        writewagers(wagerpath(), tickets);
        std::filesystem::resize_file(file, 41000);
        const std::string cut = testsupport::readFile(file);
        screen::forms.notice.clear();
        pick(tuning::kWtDistance);
        clickchoice("wagercut.plt", choice);
        testing::internal::CaptureStderr();
        tuning::wagertest(1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("WAGER FILE CUT SHORT, ONLY ITS WHOLE WAGERS SHOWN"), std::string::npos) << said;
        if (choice == tuning::kWagerCutKeep) {
            EXPECT_EQ(testsupport::readFile(file), cut);
            EXPECT_NE(screen::forms.notice.find("WAGER FILE CUT SHORT, KEPT AS IT IS, NOT WRITTEN"), std::string::npos)
                << screen::forms.notice;
            continue;
        }
        const std::string bytes = testsupport::readFile(file);
        ASSERT_EQ(bytes.size(), size_t(tuning::kWagerFileBytes));
        std::vector<engine::WAGERDEF> defs(engine::kWagerDefs);
        std::memcpy(defs.data(), bytes.data(), bytes.size());
        for (int n = 0; n < engine::kWagerDefs; n++)
            EXPECT_EQ(store::fieldtext(defs[n].ticket), n < 102 ? tickets[size_t(n)] : "") << n;
    }
}

// A write of the wager file the disk refuses is said; the file stays as it
// was.
TEST_F(WagerTest, ARefusedWriteIsSaid) {
    writewagers(wagerpath(), {"1", "2"});
    const std::string before = text(wagerpath());
    screen::forms.notice.clear();
    pick(tuning::kWtClearAll);
    platform::failWritesAfter(100);
    tuning::wagertest(1);
    platform::failWritesAfter(-1);
    EXPECT_EQ(text(wagerpath()), before);
    EXPECT_NE(screen::forms.notice.find("WAGER FILE NOT WRITTEN"), std::string::npos) << screen::forms.notice;
}

// Tidy: 1 clears all, 3 moves the tickets to the front, 2 changes nothing;
// clear all without asking.
TEST_F(WagerTest, TidyChoicesAndClearAll) {
    struct Case { int choice; std::vector<std::string> first; } cases[] = {
        {tuning::kTidyClear, {"", "", ""}},
        {tuning::kTidyCancel, {"", "1", ""}},
        {tuning::kTidyCompact, {"1", "12/3", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        writewagers(wagerpath(), {"", "1", "", "", "12/3"});
        tuning::wagerteststate.page = 3;
        pick(tuning::kWtPageDown);
        pick(tuning::kWtTidy);
        clickchoice("rusure.plt", c.choice);
        tuning::wagertest(1);
        tuning::WAGERTABLE& defs = engine::culling.wagerdefs;
        ASSERT_EQ(tuning::readwagerfile(wagerpath(), defs), 1);
        for (size_t k = 0; k < c.first.size(); k++) EXPECT_EQ(store::fieldtext(defs[k].ticket), c.first[k]);
        if (c.choice != tuning::kTidyCancel) {
            EXPECT_EQ(field(tuning::kWtFieldPage), "PAGE 1 OF 8");
        }
    }
    writewagers(wagerpath(), {"1", "2"});
    pick(tuning::kWtClearAll);
    tuning::wagertest(1);
    ASSERT_EQ(tuning::readwagerfile(wagerpath(), engine::culling.wagerdefs), 1);
    for (const engine::WAGERDEF& d : engine::culling.wagerdefs) EXPECT_FALSE(tuning::wagerticketset(d));
}

// The distance action writes the file in use, then the class and the wager
// file change together; the profile's distance choice follows the class.
TEST_F(WagerTest, DistanceSavesTheFileAndChangesTheName) {
    tuning::tunestate.distancefilter = 1;
    const std::string first = wagerpath();
    ASSERT_FALSE(testsupport::exists(platform::realPath(first)));
    pick(tuning::kWtDistance);
    pick(tuning::kWtDistance);
    tuning::wagertest(1);
    EXPECT_TRUE(testsupport::exists(platform::realPath(first)));
    EXPECT_EQ(engine::culling.distanceclass, 3);
    const std::string now = tuning::wagerteststate.wagerpath;
    EXPECT_NE(now, first);
    EXPECT_NE(now.find("L_SPRINT.WAGER"), std::string::npos) << now;
    EXPECT_EQ(tuning::tunestate.distancefilter, 1);  // put back on leaving
}

// Condition choices set the surface letter and the condition; the class
// cycles; help and report are launches.
TEST_F(WagerTest, ConditionClassHelpAndReport) {
    writewagers(wagerpath(), {"1"});
    struct Case { int choice; char surface; int condition; const char* shown; } cases[] = {
        {1, 'D', 0, " ALL"}, {3, 'D', 2, "(WF)"}, {7, 'T', 6, "(FM)"}, {12, 'd', 3, "(GD)"}, {16, 't', 7, "(YG)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        pick(tuning::kWtCondition);
        clickchoice("DIRTCOND.plt", c.choice);
        pick(tuning::kWtClass);
        tuning::wagertest(1);
        EXPECT_EQ(tuning::selectstate.surface, c.surface);
        EXPECT_EQ(engine::culling.trackcondition, c.condition);
        EXPECT_EQ(field(tuning::kWtFieldCondition), c.shown);
    }
    EXPECT_EQ(tuning::tunestate.gradefilter, 0);  // put back on leaving
    launches.clear();
    pick(tuning::kWtSort);
    pick(tuning::kWtSort);
    pick(tuning::kWtSort);
    pick(tuning::kWtSort);  // ROI
    pick(tuning::kWtReport);
    pick(tuning::kWtHelp);
    tuning::wagertest(1);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[1], "notepad.exe vanner.txt");
    const std::string report = tuning::multiwagerpath(tuning::wagerteststate.wagerpath);
    EXPECT_EQ(launches[0], "notepad.exe " + report);
    const std::string written = text(report);
    EXPECT_NE(written.find("MULTI-WAGER REPORT\tWager Analysis Report\n"), std::string::npos);
}

// In batch mode the list runs the test at once, writes the report and
// leaves; no editor opens for the log without the log setting.
TEST_F(WagerTest, BatchRunsReportsAndLeaves) {
    writewagers(wagerpath(), {"1"});
    tuning::tunestate.backtestraces = 4;
    platform::batchflag = 1;
    EXPECT_EQ(tuning::wagertest(1), 4);
    platform::batchflag = 0;
    EXPECT_TRUE(testsupport::exists(platform::realPath(tuning::multiwagerpath(tuning::wagerteststate.wagerpath))));
    EXPECT_FALSE(testsupport::exists(platform::realPath(tuning::kWagerLogFile)));
}

// The class choice lasts the visit, runs included, and is put back on
// leaving; so is the track profile in memory, which the races of a run
// select one by one.
TEST_F(WagerTest, ChoicesLastTheVisitAndTheProfileComesBack) {
    // The races' profile holds weight 3; the one in memory 7.5.
    engine::tuning.profilefolder = "\\torvroot\\TP_T";
    ASSERT_TRUE(platform::makeFolder("\\torvroot\\TP_T"));
    engine::TRACKPROFILE races{};
    races.weight[0] = 3;
    const std::string racesname = tuning::profilename(engine::racestate.image.header);
    ASSERT_TRUE(platform::writeWholeFile("\\torvroot\\TP_T\\" + racesname,
                                         std::string_view(reinterpret_cast<const char*>(&races), sizeof races)));
    writewagers(wagerpath(), {"1"});
    engine::tuning.profilename = "MINE.DAT";
    tuning::tunestate.loadedpath = "\\torvroot\\TP_T\\MINE.DAT";
    engine::tuning.profile.weight[0] = 7.5f;
    tuning::tunestate.backtestraces = 3;
    pick(tuning::kWtClass);
    pick(tuning::kWtClass);
    pick(tuning::kWtRun);
    tuning::wagertest(1);
    EXPECT_EQ(tuning::wagerteststate.tested, 3);
    EXPECT_EQ(field(tuning::kWtFieldClass).substr(0, 4), "TIER");  // shown after the run
    EXPECT_EQ(tuning::tunestate.gradefilter, 0);
    EXPECT_EQ(engine::tuning.profilename, "MINE.DAT");
    EXPECT_EQ(tuning::tunestate.loadedpath, "\\torvroot\\TP_T\\MINE.DAT");
    EXPECT_EQ(float(engine::tuning.profile.weight[0]), 7.5f);
    EXPECT_GT(tuning::profilestate.reads, 0);  // the races did select their profile
}

// mode 1: the programs folder's pattern from the profile name, its
// characters 3..10 (and 11 without the surface filter) any; mode 0 clears it.
TEST_F(WagerTest, ProgramPath) {
    engine::tuning.profilename = "AQUDI_FT_S_SPRINT.DAT";
    engine::tuning.samesurface = 1;
    tuning::programpath(1);
    EXPECT_EQ(platform::findstate.findpattern, "\\torvroot\\programs\\AQU????????SPRINT.DAT");
    engine::tuning.samesurface = 0;
    tuning::programpath(1);
    EXPECT_EQ(platform::findstate.findpattern, "\\torvroot\\programs\\AQU?????????PRINT.DAT");
    tuning::programpath(0);
    EXPECT_EQ(platform::findstate.findpattern, "");
}

// Mode 2: the custom method's screen and name; the races are rated by the
// method kind in use.
TEST_F(WagerTest, CustomMethodScreenAndName) {
    writewagers(wagerpath(), {"1"});
    std::snprintf(builder::methodstate.method.name, sizeof builder::methodstate.method.name, "FIX");
    tuning::tunestate.backtestraces = 2;
    clickcode("analtip1.plt", tuning::kWtRun);
    tuning::wagertest(2);
    EXPECT_EQ(tuning::wagerteststate.tested, 2);
    EXPECT_EQ(field(tuning::kWtFieldFile).rfind("Method FIX - Wager File: ", 0), 0u) << field(tuning::kWtFieldFile);
    EXPECT_EQ(screen::forms.notice, "VANNER - FIX Method Tested on 2 of 2 races requested");
}

// The back-test driver hands over to the wager test when its wager-test
// flag is set, and the definition "1" of unit 2 earns over the races of a
// date range what the back-test's wager 1 earns over them.
TEST_F(WagerTest, BacktestHandsOverAndItsWagerOneAgrees) {
    const std::string path = wagerpath();
    writewagers(path, {"1"});
    // A range inside the stored dates, so that both ends bound it.
    const std::string oldest = races(1).substr(4, 8);
    std::snprintf(tuning::selectstate.expdates[0], sizeof tuning::selectstate.expdates[0], "%s", dashed(oldest).c_str());
    std::snprintf(tuning::selectstate.expdates[1], sizeof tuning::selectstate.expdates[1], "%s", dashed(summary.lastdate).c_str());
    const std::string before = racenow();
    const int32_t runs = tuning::wagerteststate.runs;
    tuning::backteststate.wagertest = 1;
    pick(tuning::kWtRun);
    tuning::backtest();
    EXPECT_EQ(tuning::backteststate.wagertest, 0);
    EXPECT_EQ(tuning::wagerteststate.runs, runs + 1);
    EXPECT_EQ(racenow(), before);
    ASSERT_EQ(tuning::readwagerfile(path, engine::culling.wagerdefs), 1);
    const engine::WAGERDEF def = engine::culling.wagerdefs[0];
    ASSERT_GT(int32_t(def.hits), 0);
    for (const std::string& k : tuning::wagerteststate.races) EXPECT_GE(k.substr(4, 8), oldest);

    // The back-test over the same range with wager 1 "1", unit 2.
    engine::BACKTESTWAGER& w1 = engine::tuning.wager[0];
    std::snprintf(w1.ticket, sizeof w1.ticket, "1");
    w1.unit = 2;
    w1.kind = uint16_t(tuning::parsewager("1", w1.cost, 2, 0));
    std::memset(engine::tuning.raceflags, 1, sizeof engine::tuning.raceflags);
    std::memset(engine::tuning.weekday, 1, sizeof engine::tuning.weekday);
    platform::batchflag = 1;
    tuning::backtest();
    platform::batchflag = 0;
    EXPECT_EQ(w1.bets, int32_t(def.bets));
    EXPECT_EQ(w1.hits, int32_t(def.hits));
    EXPECT_NEAR(w1.net, def.net, 0.01);
    EXPECT_NEAR(w1.net / (float(w1.bets) * w1.cost) * 100, def.roi, 0.01);
}

// ---- MYPICKS --------------------------------------------------------------------------

struct FAKEPICKS {
    std::string file = "tips.csv";
    std::vector<tuning::PICKENTRY> records;
    size_t at = 0;
    int closes = 0;
    std::vector<int> modes;  // the picks mode at each read
};
FAKEPICKS fake;

void installfake() {
    tuning::picksource.pickfile = [] { return fake.file; };
    tuning::picksource.nextpick = [](int mode, tuning::PICKENTRY& e) {
        fake.modes.push_back(engine::tuning.wagermode);
        if (mode == 2) return fake.closes++, 1;
        if (mode == 0) fake.at = 0;
        if (fake.at >= fake.records.size()) return 0;
        e = fake.records[fake.at++];
        return 1;
    };
}

tuning::PICKENTRY pickentry(const std::string& key, const char* text) {
    tuning::PICKENTRY e;
    store::RACEKEYPARTS parts;
    store::splitracekey(key, parts);
    std::memcpy(e.track, parts.track, 4);
    std::memcpy(e.date, parts.date, 9);
    e.racenumber = int16_t(parts.racenumber);
    std::snprintf(e.text, sizeof e.text, "%s", text);
    // The picks: program numbers 1, 2, 3 in that order.
    std::memcpy(e.picks.picks, " 1 2 3", 6);
    return e;
}

class MyPicks : public WagerTest {
protected:
    std::vector<std::string> keys;
    void SetUp() override {
        WagerTest::SetUp();
        fake = FAKEPICKS{};
        installfake();
        platform::makeFolder(platform::realPath("\\torvroot\\mypicks"));
        // Three stored races with a win payoff, and one that is not stored.
        tuning::tunestate.backtestraces = 99999;
        pick(tuning::kWtRun);
        tuning::wagertest(1);
        for (const std::string& k : tuning::wagerteststate.races) {
            if (keys.size() == 3) break;
            if (winbets({k}).races == 1) keys.push_back(k);
        }
        ASSERT_EQ(keys.size(), 3u);
        fake.records = {pickentry(keys[0], "FIRST PICK TEXT"), pickentry(track + " 20010101-03", "NOWHERE"),
                        pickentry(keys[1], "SECOND PICK TEXT"), pickentry(keys[2], "THIRD PICK TEXT")};
        tuning::wagerteststate = tuning::WAGERTESTSTATE{};
        writewagers(tuning::pickswagerpath(std::string(tuning::kPicksFolder) + fake.file), {"1"});
        engine::tuning.wagermode = tuning::kPicksMine;
    }
};

// The found races run with their pick texts in the log; the race not found
// goes to "notfound.fil" under the test's own heading.
TEST_F(MyPicks, FoundRacesRunAndTheOthersAreListed) {
    pick(tuning::kWtRun);
    EXPECT_EQ(tuning::wagertest(1), 3);
    EXPECT_EQ(engine::tuning.wagermode, 0);
    EXPECT_EQ(fake.closes, 1);
    for (size_t k = 0; k + 1 < fake.modes.size(); k++) EXPECT_EQ(fake.modes[k], 2);
    EXPECT_EQ(tuning::wagerteststate.wagerpath, "\\TORVROOT\\MYPICKS\\TIPS.WAGER");
    EXPECT_EQ(field(tuning::kWtFieldFile), "MYPICKS - Wager File: MYPICKS\\TIPS.WAGER");
    EXPECT_EQ(text(tuning::kNotFoundFile),
              "Below is a list of Races NOT FOUND in Selvanna's Database:\n\n"
              "Line 2 - Program " + track + " 20010101, Race 3\n"
              "\nTo test these races, you must fix any errors and/or download the associated programs/results\n");
    EXPECT_NE(std::find(launches.begin(), launches.end(), "notepad.exe \\torvroot\\notfound.fil"), launches.end());
    // Every winning line carries the text of its pick record.
    const std::string log = text(tuning::kWagerLogFile);
    size_t lines = 0;
    for (size_t at = log.find("WIN "); at != std::string::npos; at = log.find("WIN ", at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find("PICK TEXT"), std::string::npos) << line;
        lines++;
    }
    tuning::WAGERTABLE& defs = engine::culling.wagerdefs;
    ASSERT_EQ(tuning::readwagerfile("\\TORVROOT\\MYPICKS\\TIPS.WAGER", defs), 1);
    EXPECT_EQ(int32_t(defs[0].bets), 3);
    EXPECT_EQ(size_t(defs[0].hits), lines);
}

// Opened before by the import, the report keeps its heading and gets the
// test's lines.
TEST_F(MyPicks, NotFoundReportOpenedBefore) {
    ASSERT_NE(tuning::opennotfound("Below is a list of errors or Races NOT FOUND in Selvanna's Database:"), nullptr);
    std::fprintf(tuning::notfoundreport.file, "an import line\n");
    pick(tuning::kWtRun);
    tuning::wagertest(1);
    EXPECT_EQ(tuning::notfoundreport.file, nullptr);
    EXPECT_EQ(text(tuning::kNotFoundFile),
              "Below is a list of errors or Races NOT FOUND in Selvanna's Database:\n\n"
              "an import line\n"
              "Line 2 - Program " + track + " 20010101, Race 3\n"
              "\nTo test these races, you must fix any errors and/or download the associated programs/results\n");
}

// A pick file name that is not one plain name is refused: nothing runs and
// nothing is written.
TEST_F(MyPicks, PickFileNameWithASeparatorIsRefused) {
    for (const char* name : {"../tips.csv", "sub/tips.csv", "..\\tips.csv", ""}) {
        SCOPED_TRACE(name);
        fake.file = name;
        fake.modes.clear();
        engine::tuning.wagermode = tuning::kPicksMine;
        platform::deleteFile(tuning::kRaceImageFile);
        pick(tuning::kWtRun);
        EXPECT_EQ(tuning::wagertest(1), 0);
        EXPECT_TRUE(fake.modes.empty());
        EXPECT_EQ(engine::tuning.wagermode, 0);
        EXPECT_FALSE(testsupport::exists(platform::realPath(tuning::kRaceImageFile)));
        EXPECT_EQ(screen::forms.notice.rfind("MYPICKS - NOT A PICK FILE NAME", 0), 0u);
        platform::nullwindow::reset();
    }
}

} // namespace
