// Result lines of a run by target letter, the clock's date, and the
// multi-wager report of a small set of definitions in each sort column.
//
// The report is compared with tests/golden/tuning/multiwager.txt. After a
// deliberate change of the report, build, then run
//     TORVANE_REGEN_GOLDEN=1 build/bin/test_resultline
// read the differences, and commit the file with the change.
#include "tuning/resultline.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "tests/shell/screensfixture.h"
#include "tuning/backstats.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/wager.h"
#include "tuning/wagerdefs.h"

namespace {

using screenstest::ScreensTest;

class Results : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        reset();
        platform::setClock(&clock);
    }
    void TearDown() override {
        platform::setClock(nullptr);
        reset();
        ScreensTest::TearDown();
    }
    static void reset() {
        engine::tuning = engine::TUNINGSTATE{};
        engine::culling = engine::CULLINGSTATE{};
        engine::resetracestate();
        tuning::backstats = tuning::BACKSTATS{};
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        builder::methodstate.method = builder::METHOD{};
    }
    // Wager 1 "  12/3" (an exacta of $12, 40 bets), wager 2 "1" as BQ for
    // $2.50 (8 bets), and their statistics.
    static void run() {
        for (int k = 0; k < 4; k++) tuning::backstats.pickpct[k] = 31.5f + 12.5f * k;
        tuning::backstats.result[0] = {12.5f, 22.25f, 40.0f};
        tuning::backstats.result[1] = {-5.0f, 10.0f, -20.0f};
        engine::BACKTESTWAGER& w1 = engine::tuning.wager[0];
        store::setfield(w1.ticket, "  12/3");
        w1.kind = tuning::kWagerExacta;
        w1.cost = 12;
        w1.bets = 40;
        engine::BACKTESTWAGER& w2 = engine::tuning.wager[1];
        store::setfield(w2.ticket, "1");
        w2.kind = tuning::kWagerBQ;
        w2.cost = 2.5f;
        w2.bets = 8;
    }
    static std::string slot(int n) {
        const char* s = engine::tuning.profile.resultline[n];
        return std::string(s, strnlen(s, engine::kResultLineBytes));
    }
    static std::string today() { return tuning::reportdate(tuning::clocktext()); }
    platform::TestClock clock{1781352000};  // 2026-06-13 12:00 UTC
};

TEST_F(Results, OneLinePerTargetLetterAndTheFallback) {
    const struct {
        char letter;
        const char* line;
    } cases[] = {
        {'A', "PICK 1 WINS Result 31.50 PCT - 40 RACES"},
        {'B', "PICK 1 WINS OR PLACES Result 44.00 PCT - 40 RACES"},
        {'C', "PICK 1 WINS PLACES OR SHOWS Result 56.50 PCT - 40 RACES"},
        {'D', "PICK IN TOP 4 FINISHERS Result 69.00 PCT - 40 RACES"},
        {'E', "ROI 12.50 PCT WGR-12/3 $12 - 40 RACES, WIN 22.25 "},
        {'F', "WIN 22.25 PCT WGR-12/3 $12 - 40 RACES, ROI 12.50  PCT"},
        {'G', "BR $40.00  WGR-12/3 $12 - WIN 22.25  40 RACES, ROI 12.50  PCT"},
        {'H', "ROI -5.00 PCT WGR-BQ:1 $2 - 8 RACES, WIN 10.00 "},
        {'I', "WIN 10.00 PCT WGR-BQ:1 $2 - 8 RACES, ROI -5.00  PCT"},
        {'J', "BR $-20.00 WGR-BQ:1 $2 -WIN 10.00  8 RACES, ROI -5.00  PCT"},
    };
    run();
    for (const auto& c : cases) {
        tuning::settarget(c.letter);
        tuning::pickstatsreport();
        EXPECT_EQ(slot(0), std::string(c.line) + " " + today()) << c.letter;
    }
    // A letter no target has: the win percentage of wager 1, or of wager 2
    // when wager 1 has no ticket.
    tuning::selectstate.targetletter = '?';
    tuning::pickstatsreport();
    EXPECT_EQ(slot(0), "WIN 22.25  PCT WGR-12/3 $12 - 40 RACES, ROI 12.50  PCT " + today());
    EXPECT_EQ(tuning::selectstate.target, tuning::TARGET::Wager1WinPct);
    engine::tuning.wager[0].ticket[0] = 0;
    tuning::pickstatsreport();
    EXPECT_EQ(slot(0), "WIN 10.00  PCT WGR-BQ:1 $2 - 8 RACES, ROI -5.00  PCT " + today());
    EXPECT_EQ(tuning::selectstate.target, tuning::TARGET::Wager2WinPct);
}

// Without a wager 1 ticket the pick lines count the races rated, not the
// bets no wager made.
TEST_F(Results, PickLinesWithoutAWagerCountTheRacesRated) {
    run();
    engine::tuning.wager[0].ticket[0] = 0;
    engine::tuning.wager[1].ticket[0] = 0;
    engine::tuning.counted = 500;
    for (char letter : {'A', 'B', 'C', 'D'}) {
        tuning::settarget(letter);
        tuning::pickstatsreport();
        EXPECT_NE(slot(0).find("PCT - 500 RACES " + today()), std::string::npos) << slot(0);
    }
}

// One class rating and one tier rule: the post-race rating first, then the
// pre-race one, then 0; the profile name, the back-test screen and the
// result reports read the same tier of a race whose two ratings differ.
TEST_F(Results, ClassTierIsOneRule) {
    const struct {
        float pre, post;
        float rating;
        int tier;
        const char* level;
    } cases[] = {
        {40, 85, 85, 3, "LVL 8"},  {85, 40, 40, 1, "LVL 4"},    {-999, 55, 55, 2, "LVL 5"},
        {62, -999, 62, 2, "LVL 6"}, {-999, -999, 0, 1, "LVL 0"}, {10, 79.9f, 79.9f, 2, "LVL 7"},
        {10, 80, 80, 3, "LVL 8"},  {10, 49.9f, 49.9f, 1, "LVL 4"},
    };
    for (const auto& c : cases) {
        store::RACEHEADER& race = engine::racestate.image.header;
        std::memset(&race, 0, sizeof race);
        std::memcpy(race.key, "AQU", 3);
        race.prerating = c.pre;
        race.postrating = c.post;
        const std::string label = std::to_string(c.pre) + "/" + std::to_string(c.post);
        EXPECT_FLOAT_EQ(tuning::classrating(race), c.rating) << label;
        EXPECT_EQ(tuning::classtier(tuning::classrating(race)), c.tier) << label;
        tuning::tunestate.gradefilter = 2;
        EXPECT_EQ(tuning::reportclass(), "TIER " + std::to_string(c.tier)) << label;
        EXPECT_EQ(tuning::profilename(race), "AQUDIT" + std::to_string(c.tier) + ".DAT") << label;
        tuning::tunestate.gradefilter = 3;
        EXPECT_EQ(tuning::reportclass(), c.level) << label;
    }
}

TEST_F(Results, EmptyTicketsKindsCostsAndTheSlotOfTheMethodKind) {
    run();
    // A custom method writes slot 1; an empty ticket leaves the line empty.
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    std::strcpy(engine::tuning.profile.resultline[0], "KEPT");
    std::strcpy(engine::tuning.profile.resultline[1], "OLD LINE");
    engine::tuning.wager[1].ticket[0] = 0;
    for (char letter : {'H', 'I', 'J'}) {
        tuning::settarget(letter);
        tuning::pickstatsreport();
        EXPECT_EQ(slot(1), "") << letter;
    }
    EXPECT_EQ(slot(0), "KEPT");
    // WQ: prefix; a cost of 0 shows no stake.
    store::setfield(engine::tuning.wager[1].ticket, " 12/34");
    engine::tuning.wager[1].kind = tuning::kWagerWQ;
    engine::tuning.wager[1].cost = 0;
    EXPECT_EQ(tuning::resultwagertext(1), "WQ:12/34");
    engine::tuning.wager[1].cost = 7.9f;
    EXPECT_EQ(tuning::resultwagertext(1), "WQ:12/34 $7");
}

// A return on the screens: "%-f" of the float's own digits.
TEST(ResultTexts, ReturnOnInvestment) {
    const float net = 20.7f, bets = 20.0f, cost = 2.0f;
    EXPECT_EQ(tuning::roitext(net / (bets * cost) * 100), "51.750000");
    EXPECT_EQ(tuning::roitext(-100.0f), "-100.000000");
    EXPECT_EQ(tuning::roitext(0.0f), "0.000000");
}

TEST_F(Results, TheDateOnlyWhenItFitsAndTheLineCutAt79) {
    run();
    tuning::settarget('E');
    // "ROI 12.50 PCT WGR-" + ticket + " $12 - 40 RACES, WIN 22.25 ": 45
    // characters besides the ticket; a blank and the date take 11 more.
    const struct {
        int ticket;
        bool dated;
    } cases[] = {{23, true}, {24, false}, {30, false}};  // lines of 68, 69, 75
    for (const auto& c : cases) {
        store::setfield(engine::tuning.wager[0].ticket, std::string(size_t(c.ticket), '1'));
        tuning::pickstatsreport();
        const std::string line = slot(0);
        EXPECT_EQ(line.size(), size_t(45 + c.ticket + (c.dated ? 11 : 0))) << c.ticket;
        EXPECT_EQ(line.find(today()) != std::string::npos, c.dated) << c.ticket;
    }
    // Line G with a 35-character ticket, "BQ:" and " $50" runs past the
    // slot: cut at 79, the next method kind's slot untouched.
    std::strcpy(engine::tuning.profile.resultline[1], "NEXT SLOT");
    store::setfield(engine::tuning.wager[0].ticket, "12345678/12345678/12345678/12345678");
    engine::tuning.wager[0].kind = tuning::kWagerBQ;
    engine::tuning.wager[0].cost = 50;
    tuning::settarget('G');
    tuning::pickstatsreport();
    EXPECT_EQ(slot(0).size(), 79u);
    EXPECT_EQ(slot(0).substr(0, 22), "BR $40.00  WGR-BQ:1234");
    EXPECT_EQ(engine::tuning.profile.resultline[0][79], 0);
    EXPECT_EQ(slot(1), "NEXT SLOT");
}

TEST_F(Results, ReportDateFromTheClockText) {
    const struct {
        const char* text;
        const char* date;
    } cases[] = {
        {"Sun Dec 13 11:20:38 2026", "12-13-2026"},
        {"Mon Jan  5 01:02:03 2027", "01-05-2027"},
        {"Sun Foo 13 11:20:38 2026", "13-13-2026"},  // a month not in the list
        {"Sun dec 13 11:20:38 2026", "13-13-2026"},
        {"", "13-00-0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(tuning::reportdate(c.text), c.date) << c.text;
    const platform::LocalTime t = platform::localTime(clock.unixSeconds());
    char want[16];
    std::snprintf(want, sizeof want, "%02d-%02d-%04d", t.month, t.day, t.year);
    EXPECT_EQ(today(), want);
}

// ---- The multi-wager report ------------------------------------------------------------

TEST_F(Results, ReportNameReplacesTheWagerExtension) {
    const struct {
        const char* wager;
        const char* report;
    } cases[] = {
        {"\\torvroot\\TP_BOX\\AQUDI_FT_ROUTE.WAGER", "\\torvroot\\TP_BOX\\AQUDI_FT_ROUTE.txt"},
        {"\\torvroot\\TP_BOX\\AQU.WAG", "\\torvroot\\TP_BOX\\AQU.txt"},
        {"picks.wager", "picks.txt"},
        {"NOEXTENSION", "NOEXTENSION.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(tuning::multiwagerpath(c.wager), c.report) << c.wager;
}

TEST_F(Results, MultiWagerReportInEachSortColumn) {
    struct DEF {
        const char* ticket;
        int32_t bets;
        float funds, net, roi, winpct;
    } defs[] = {
        {"1", 50, 20, 14.5f, 14.5f, 30},
        {"  12/12", 120, 80, -35, -14.58f, 8.3f},
        {"", 0, 0, 0, 0, 0},
        {"//123", 70, 6, 22, 10.48f, 61.4f},
        {"   ", 9, 0, 0, 0, 0},  // all blank: not listed
        {"1234/1234/1234", 12, 240, 96.8f, 16.81f, 16.7f},
    };
    for (engine::WAGERDEF& d : engine::culling.wagerdefs) tuning::emptywagerdef(d);
    for (size_t i = 0; i < std::size(defs); i++) {
        engine::WAGERDEF& d = engine::culling.wagerdefs[i];
        store::setfield(d.ticket, defs[i].ticket);
        d.bets = defs[i].bets;
        d.funds = defs[i].funds;
        d.net = defs[i].net;
        d.roi = defs[i].roi;
        d.winpct = defs[i].winpct;
    }
    std::strcpy(tuning::selectstate.expdates[1], "12-13-2026");
    tuning::selectstate.surface = 'T';
    engine::culling.trackcondition = 3;
    engine::culling.distanceclass = 5;
    tuning::tunestate.gradefilter = 2;
    engine::racestate.image.header.prerating = 65;  // no post-race rating: the class rating is 65
    engine::racestate.image.header.postrating = store::kMissingF;
    engine::tuning.counted = 120;
    const std::string wagerfile = "\\torvroot\\TP_BOX\\AQUDI_YL_ROUTE.WAGER";
    std::filesystem::create_directories(platform::realPath("\\torvroot\\TP_BOX"));
    std::string got;
    for (int column = 1; column <= 6; column++) {
        ASSERT_EQ(tuning::multiwagerreport(wagerfile, column == 1 ? "Wager Analysis Report" : "", column), 1);
        got += "==== sort column " + std::to_string(column) + "\n";
        got += testsupport::readFile(platform::realPath("\\torvroot\\TP_BOX\\AQUDI_YL_ROUTE.txt"));
    }
    // Another class choice, condition and method; the user's picks.
    tuning::tunestate.gradefilter = 3;
    engine::culling.trackcondition = 0;
    engine::culling.distanceclass = 1;
    engine::culling.distance = 1870;
    tuning::tunestate.dateorder = 1;
    std::strcpy(tuning::selectstate.expdates[0], "01-02-2026");
    engine::tuning.wagermode = 2;
    ASSERT_EQ(tuning::multiwagerreport(wagerfile, "", 9), 1);
    got += "==== picks, sort column 9\n";
    got += testsupport::readFile(platform::realPath("\\torvroot\\TP_BOX\\AQUDI_YL_ROUTE.txt"));

    const std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/tuning/multiwager.txt";
    if (std::getenv("TORVANE_REGEN_GOLDEN")) testsupport::writeFile(path, got);
    EXPECT_EQ(testsupport::readFile(path), got);
    ASSERT_EQ(launches.size(), 7u);
    EXPECT_EQ(launches[0], "notepad.exe \\torvroot\\TP_BOX\\AQUDI_YL_ROUTE.txt");

    // A report that cannot be written opens nothing.
    launches.clear();
    std::filesystem::create_directories(platform::realPath("\\torvroot\\TP_BOX\\LOCKED.txt"));
    EXPECT_EQ(tuning::multiwagerreport("\\torvroot\\TP_BOX\\LOCKED.WAGER", "", 1), 0);
    EXPECT_TRUE(launches.empty());
}

TEST_F(Results, PeriodLineByDatesAndDirection) {
    const struct {
        int forward;
        const char *recent, *oldest, *line;
    } cases[] = {
        {1, "", "", "OLDEST TO MOST RECENT PROGRAM FILE"},
        {0, "", "", "MOST RECENT TO OLDEST PROGRAM FILE"},
        {1, "12-13-2026", "", "BEGINNING OF HISTORY to 12-13-2026"},
        {1, "", " 1- 2-2026", "OLDEST TO MOST RECENT PROGRAM FILE"},  // a blank: no bound
        {1, "", "01-02-2026", "01-02-2026 TO MOST RECENT"},
        {1, "12-13-2026", "01-02-2026", "FROM 01-02-2026 FWD TO 12-13-2026"},
        {0, "12-13-2026", "", "12-13-2026 BACK THROUGH ALL HISTORY"},
        {0, "", "01-02-2026", "MOST RECENT BACK TO 01-02-2026"},
        {0, "12-13-2026", "01-02-2026", "FROM 12-13-2026 BACK TO 01-02-2026"},
    };
    for (const auto& c : cases) {
        tuning::tunestate.dateorder = uint8_t(c.forward);
        std::strcpy(tuning::selectstate.expdates[0], c.oldest);  // the oldest first
        std::strcpy(tuning::selectstate.expdates[1], c.recent);
        EXPECT_EQ(tuning::periodline(), c.line) << c.recent << "|" << c.oldest;
    }
}

} // namespace
