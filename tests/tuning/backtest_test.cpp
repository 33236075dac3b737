// The back-test driver's settings screen and date form on the null window,
// driven by scripted clicks on their codes: the choice table, the date
// texts and their bounds, the requested count held to the race list's room,
// and runs that end without input with the run's flags cleared.
#include "tuning/backtest.h"

#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/culling.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/runmode.h"
#include "platform/records.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/shell/screensfixture.h"
#include "tools/twform/twform.h"
#include "tools/fixturegen/fixturegen.h"
#include "tuning/backstats.h"
#include "tuning/chart.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"
#include "tuning/wager.h"
#include "tuning/wagersetup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using screenstest::ScreensTest;

class Backtest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        for (const char* f : {"analstd.plt", "analmet.plt", "BTDATES.plt", "bterror.plt", "enterbet.plt",
                              "entergrd.plt", "daysraces.plt", "entrvalu.plt", "entrx.plt"})
            copystaged(f);
        reset();
        std::strcpy(engine::racestate.track, "AQU");
        std::strcpy(engine::racestate.date, "20261213");
        engine::racestate.racenumber = 5;
    }
    void TearDown() override {
        reset();
        ScreensTest::TearDown();
    }
    static void reset() {
        engine::tuning = engine::TUNINGSTATE{};
        engine::culling = engine::CULLINGSTATE{};
        engine::valuepanelstate = engine::VALUEPANELSTATE{};
        engine::resetracestate();
        tuning::wagerstate = tuning::WAGERSTATE{};
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
        tuning::profilestate = tuning::PROFILESTATE{};
        tuning::wagersetupstate = tuning::WAGERSETUPSTATE{};
        tuning::backteststate = tuning::BACKTESTSTATE{};
        tuning::backtesthandover = tuning::BACKTESTHANDOVER{};
        tuning::tunecounts = tuning::TUNECOUNTS{};
        platform::batchflag = 0;
    }
    static void pick(int code) { clickcode("analstd.plt", code); }
    // A button of the date form by its code and its text.
    static void datebutton(int code, const char* text) {
        for (const twform::Point& p : testsupport::stagedPoints("BTDATES.plt"))
            if (p.type == twform::kPtAction && p.code == code && p.text == text) {
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
                return;
            }
        ADD_FAILURE() << "BTDATES has no button " << code << " \"" << text << "\"";
    }
    // The year of the test's clock.
    static int thisyear() { return platform::localNow().year; }
};

TEST_F(Backtest, FormsCarryTheirFieldsAndChoices) {
    for (const char* f : {"analstd.plt", "analmet.plt"}) {
        const auto points = testsupport::stagedPoints(f);
        std::vector<int> codes = testsupport::pointCodes(points, twform::kPtAction);
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21})) << f;
    }
    EXPECT_EQ(testsupport::pointCount(testsupport::stagedPoints("analstd.plt"), twform::kPtText), 102);
    // The method form lists the column names from the 103rd field on.
    EXPECT_EQ(testsupport::pointCount(testsupport::stagedPoints("analmet.plt"), twform::kPtText), 110);
    EXPECT_EQ(testsupport::pointCount(testsupport::stagedPoints("BTDATES.plt"), twform::kPtText), 8);
}

// Each heading and row label stands where its figures are shown: the wager
// headings over their columns of both wager lines, each factor's name and
// PICK on the row its percentages are written to (the pick's row follows
// the seven factors, or the eight columns of a method).
TEST_F(Backtest, LabelsStandAtTheirFields) {
    struct Form { const char* name; int pickrow; std::vector<const char*> rows; } forms[] = {
        {"analstd.plt", engine::kFactors, {"POWER", "SPEED", "PACE", "CLASS", "FORM", "CONN", "TV-RT"}},
        {"analmet.plt", engine::kColumns, {}},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        // The labels: the texts the page draws that are no fields, with their places.
        std::string source, err;
        ASSERT_TRUE(twform::disassemble(testsupport::stagedFile(f.name), source, err)) << err;
        std::map<std::string, std::pair<int, int>> labels;
        std::istringstream lines(source);
        for (std::string line; std::getline(lines, line);) {
            char colour[32] = {}, text[64] = {};
            int x = 0, y = 0;
            if (std::sscanf(line.c_str(), "text %31s %d %d \"%63[^\"]\"", colour, &x, &y, text) == 4 &&
                std::strstr(colour, "+field") == nullptr)
                labels[text] = {x, y};
        }
        std::vector<twform::Point> fields;
        for (const twform::Point& p : testsupport::stagedPoints(f.name))
            if (p.type == twform::kPtText) fields.push_back(p);
        ASSERT_GE(fields.size(), 96u);
        auto field = [&](int n) { return fields[size_t(n - 1)]; };
        const char* headings[] = {"TICKET", "NET", "ROI", "BANKROLL", "HIT%", "BETS"};
        for (int k = 0; k < 6; k++) {
            ASSERT_TRUE(labels.count(headings[k])) << headings[k];
            const auto [x, y] = labels[headings[k]];
            EXPECT_EQ(x, field(tuning::kBtFieldWager1 + k).x1) << headings[k];
            EXPECT_EQ(x, field(tuning::kBtFieldWager2 + k).x1) << headings[k];
            EXPECT_LT(y, field(tuning::kBtFieldWager1 + k).y1) << headings[k];
        }
        for (size_t r = 0; r < f.rows.size(); r++)
            EXPECT_EQ(labels[f.rows[r]].second, field(tuning::kBtFieldPercent + int(r) * 8).y1) << f.rows[r];
        ASSERT_TRUE(labels.count("PICK"));
        EXPECT_EQ(labels["PICK"].second, field(tuning::kBtFieldPercent + f.pickrow * 8).y1);
    }
}

// A date text is a bound only when it reads as month-day-year with a year.
TEST_F(Backtest, DateTextsAsBounds) {
    struct Case { const char* text; int32_t bound; } cases[] = {
        {"03-15-2024", 2024 * 65536 + 3 * 256 + 15},  // month first: 15 is the day
        {"12-31-2026", 2026 * 65536 + 12 * 256 + 31},
        {"", -1},
        {"00-00-0000", -1},  // the card choice's text when no year was set
        {" 3-15-2024", -1},
        {"3-15-2024", -1},
        {"03-15-2024x", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(tuning::datebound(c.text), c.bound) << c.text;
}

TEST_F(Backtest, RequestedCountHeldToTheRaceList) {
    EXPECT_EQ(tuning::clampraces(0), 150);
    EXPECT_EQ(tuning::clampraces(-5), 1);
    EXPECT_EQ(tuning::clampraces(99999), 99999);
    EXPECT_EQ(tuning::clampraces(100000), 99999);
    // A count from before is held at entry.
    tuning::tunestate.backtestraces = 250000;
    tuning::backtest();
    EXPECT_EQ(tuning::tunestate.backtestraces, 99999);
}

// The filters cycle, the switches flip, the settings-changed flag is set by
// the filter choices, and the screen shows what was set.
TEST_F(Backtest, ChoiceTableAndScreen) {
    for (int k = 0; k < 9; k++) pick(tuning::kBtCondition);  // 1..8, then back to 0...
    pick(tuning::kBtConditionToo);                           // ...and 1
    pick(tuning::kBtDistance);
    pick(tuning::kBtDistance);
    for (int k = 0; k < 4; k++) pick(tuning::kBtGrade);  // back to 0
    pick(tuning::kBtGrade);
    pick(tuning::kBtRankMode);
    pick(tuning::kBtKeepPick);
    pick(tuning::kBtSaveProfile);
    pick(tuning::kBtScope);
    pick(tuning::kBtOrder);
    pick(tuning::kBtOrder);
    pick(tuning::kBtOrder);  // 0..2 only
    pick(tuning::kBtHelp);
    tuning::backtest();
    EXPECT_EQ(engine::culling.trackcondition, 1);
    EXPECT_EQ(engine::culling.distanceclass, 2);
    EXPECT_EQ(tuning::tunestate.gradefilter, 1);
    EXPECT_EQ(engine::tuning.tallymode, 1);
    EXPECT_EQ(tuning::backteststate.keeppick, 1);
    EXPECT_EQ(tuning::backteststate.saveprofile, 1);
    EXPECT_EQ(engine::tuning.passall, 1);
    EXPECT_EQ(tuning::backteststate.order, 0);
    EXPECT_EQ(tuning::selectstate.programschanged, 1);
    // The surface filter the driver forced on for its runs is put back.
    EXPECT_EQ(engine::tuning.samesurface, 0);
    EXPECT_EQ(field(tuning::kBtFieldCondition), "(FT)");
    EXPECT_EQ(field(tuning::kBtFieldDistance), "S_SPRINT");
    EXPECT_EQ(field(tuning::kBtFieldRankMode), "B 1");
    EXPECT_EQ(field(tuning::kBtFieldScope), "   BACKTEST ALL RACES USING RELATED TRACK PROFILES");
    EXPECT_EQ(field(tuning::kBtFieldCount), "150");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], "notepad.exe analyze.txt");
    // The current race is put back.
    EXPECT_STREQ(engine::racestate.date, "20261213");
    EXPECT_EQ(engine::racestate.racenumber, 5);
}

// CHART before a run has nothing to draw: the status line says to START
// first.
TEST_F(Backtest, ChartBeforeARunSaysToStartFirst) {
    pick(tuning::kBtChart);
    tuning::backtest();
    EXPECT_EQ(screen::forms.notice, tuning::kNoChartYet);
}

// The race count and the pick rank take the digits a user types into the
// value panel: 2000 races, pick rank 3.
TEST_F(Backtest, CountAndPickRankTakeTypedDigits) {
    copystaged("enternum.plt");
    auto typed = [](const char* keys) {
        for (const char* k = keys; *k; k++) platform::nullwindow::post({platform::kMsgChar, uint32_t(uint8_t(*k)), 0});
    };
    pick(tuning::kBtCount);
    typed("2000\r");
    pick(tuning::kBtRankMode);
    pick(tuning::kBtPickRank);
    typed("3\r");
    tuning::backtest();
    EXPECT_EQ(tuning::tunestate.backtestraces, 2000);
    EXPECT_EQ(engine::tuning.tallytarget, 3);
}

// Mode A forces the keep-pick switch off; the scope stays in tuning mode.
TEST_F(Backtest, KeepPickOnlyInModeBAndScopeFixedWhenTuning) {
    pick(tuning::kBtKeepPick);
    pick(tuning::kBtScope);
    engine::tuning.tunemode = 3;
    tuning::backtest();
    EXPECT_EQ(tuning::backteststate.keeppick, 0);
    EXPECT_EQ(engine::tuning.passall, 0);
    EXPECT_EQ(engine::tuning.tunemode, 0);  // cleared at the end
}

// The date form: day and month at their places of the month-day-year text,
// the year the button shows (the years by the program's clock), the first
// date the recent one going backward.
TEST_F(Backtest, DateFormSetsTheTexts) {
    clock.advanceMs(int64_t(2191) * 86400 * 1000);  // the calendar of the program's clock: 2032
    const int year = thisyear();
    ASSERT_EQ(year, 2032);
    pick(tuning::kBtDates);
    datebutton(tuning::kDtFirstMonth, "3");
    datebutton(tuning::kDtFirstDay, "15");
    datebutton(tuning::kDtFirstYear, "-1");
    datebutton(tuning::kDtSecondMonth, "12");
    datebutton(tuning::kDtSecondDay, "1");
    datebutton(tuning::kDtSecondYear, "-4");
    rightclick();
    platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    tuning::backtest();
    char recent[16], oldest[16];
    std::snprintf(recent, sizeof recent, "03-15-%04d", year - 1);
    std::snprintf(oldest, sizeof oldest, "12-01-%04d", year - 4);
    EXPECT_STREQ(tuning::selectstate.expdates[1], recent);
    EXPECT_STREQ(tuning::selectstate.expdates[0], oldest);
    EXPECT_EQ(tuning::selectstate.programschanged, 1);
    EXPECT_GT(tuning::datebound(recent), tuning::datebound(oldest));
}

TEST_F(Backtest, DateFormDirectionAndClear) {
    std::strcpy(tuning::selectstate.expdates[0], "01-02-2025");
    std::strcpy(tuning::selectstate.expdates[1], "05-31-2026");
    tuning::tunestate.dateorder = 0;
    pick(tuning::kBtDates);
    datebutton(tuning::kDtDirection, "8");
    rightclick();
    platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    tuning::backtest();
    EXPECT_EQ(tuning::tunestate.dateorder, 1);
    EXPECT_EQ(field(tuning::kBtFieldDates), "FROM 01-02-2025 FWD TO 05-31-2026");

    pick(tuning::kBtDates);
    datebutton(tuning::kDtClear, "7");
    tuning::backtest();
    EXPECT_STREQ(tuning::selectstate.expdates[0], "");
    EXPECT_STREQ(tuning::selectstate.expdates[1], "");
}

// The range line for each pair of bounds and direction.
TEST_F(Backtest, RangeLine) {
    struct Case { const char* oldest; const char* recent; uint8_t forward; const char* line; } cases[] = {
        {"", "", 0, "MOST RECENT TO OLDEST PROGRAM FILE"},
        {"", "", 1, "OLDEST TO MOST RECENT PROGRAM FILE"},
        {"", "05-31-2026", 1, "BEGINNING OF HISTORY to 05-31-2026"},
        {"", "05-31-2026", 0, "05-31-2026 BACK THROUGH ALL HISTORY"},
        {"01-02-2025", "", 1, "01-02-2025 TO MOST RECENT"},
        {"01-02-2025", "00-00-0000", 0, "MOST RECENT BACK TO 01-02-2025"},
        {"01-02-2025", "05-31-2026", 0, "FROM 05-31-2026 BACK TO 01-02-2025"},
    };
    for (const Case& c : cases) {
        std::strcpy(tuning::selectstate.expdates[0], c.oldest);
        std::strcpy(tuning::selectstate.expdates[1], c.recent);
        tuning::tunestate.dateorder = c.forward;
        tuning::backtest();
        EXPECT_EQ(field(tuning::kBtFieldDates), c.line) << c.oldest << " / " << c.recent;
    }
}

// The distance class a run starts with, by the profile's distance scheme.
TEST_F(Backtest, DistanceClassByTheProfileScheme) {
    struct Case { int scheme, yards, cls; } cases[] = {
        {0, 1320, 0}, {1, 1320, 1}, {2, 879, 1}, {2, 880, 4}, {2, 1759, 4}, {2, 1760, 5},
        {3, 879, 1}, {3, 880, 2}, {3, 1210, 2}, {3, 1211, 3}, {3, 1759, 3}, {3, 1760, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tuning::distanceclassof(c.scheme, c.yards), c.cls) << c.scheme << " " << c.yards;
}

// The method form lists the method's columns; a tuning run's title names
// its filters, its count, the exclusions and its goal.
TEST_F(Backtest, MethodFormAndTuningTitle) {
    builder::methodstate = builder::METHODSTATE{};
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    std::strcpy(builder::methodstate.method.column[0], "POW");
    std::strcpy(builder::methodstate.method.column[2], "NODDS");
    builder::methodstate.method.nested[2] = 1;
    tuning::backtest();
    EXPECT_EQ(field(tuning::kMethodColumnField), "POW");
    EXPECT_EQ(field(tuning::kMethodColumnField + 1), "");
    EXPECT_EQ(field(tuning::kMethodColumnField + 2), "*NODDS");
    builder::methodstate = builder::METHODSTATE{};

    engine::tuning.tunemode = 3;
    engine::culling.trackcondition = 2;
    engine::culling.distanceclass = 4;
    tuning::tunestate.gradefilter = 2;
    tuning::tunestate.backtestraces = 300;
    engine::racestate.image.header.postrating = 85;
    tuning::settarget('G');
    tuning::backtest();
    EXPECT_EQ(screen::forms.notice, "SINGLE TUNE (WF) DIST: SPRINT CLASS TIER 3 300 RACES MAX WGR1 BR");
    engine::tuning.tunemode = 3;
    engine::tuning.samesurface = 1;  // as during a run
    tuning::tunestate.gradefilter = 0;
    engine::tuning.racetypeexclusions = "MC,CL";
    tuning::tunetitle();
    EXPECT_EQ(screen::forms.notice, "SINGLE TUNE (WF) DIST: SPRINT 300 RACES, EXCLUDE MC,CL, MAX WGR1 BR");
}

// In batch mode the screen takes START at once and the driver ends.
TEST_F(Backtest, BatchTakesStartAtOnce) {
    platform::batchflag = 1;
    engine::tuning.backtestrunning = 1;
    tuning::backtest();
    EXPECT_EQ(tuning::backteststate.starts, 1);
    EXPECT_EQ(engine::tuning.backtestrunning, 0);
    EXPECT_EQ(tuning::tunecounts.backtest, 1);
}

// ---- Runs over a stored fixture --------------------------------------------------------

// The driver over a fixture database of one track racing a short card every
// day for more than a year, rated by the standard method on the null window.
class BacktestRun : public Backtest {
protected:
    static inline std::unique_ptr<testsupport::TempHome> fixture;
    static inline fixturegen::FIXTURESUMMARY summary;
    static inline std::vector<std::string> raced;  // keys rated, in order (the profile hook sees each)
    static inline int clickafter = -1;              // a click comes after this many races
    static inline int escafter = -1;                // Esc is pressed after this many races

    static void SetUpTestSuite() {
        fixture = std::make_unique<testsupport::TempHome>();
        fixturegen::FIXTURESPEC spec;
        spec.races = 1200;
        spec.tracks = 1;
        spec.racespercard = 2;
        spec.runsperhorse = 10;
        spec.startdate = "20240101";
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        store::closedatabases();
    }
    static void TearDownTestSuite() { fixture.reset(); }

    void SetUp() override {
        Backtest::SetUp();
        testsupport::copyTree(fixture->path(), home.path());
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        engine::clearcalcdata();
        ASSERT_EQ(engine::loadcalcdata(), 1);
        ASSERT_EQ(store::opendatabases(1), 1);
        builder::methodstate = builder::METHODSTATE{};
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        resetchartrows();
        raced.clear();
        clickafter = escafter = -1;
        engine::tuninghooks = engine::TUNINGHOOKS{};
        engine::tuninghooks.raceprofile = [](const store::RACEHEADER& h) {
            raced.emplace_back(store::fieldtext(h.key));
            if (int(raced.size()) == clickafter) click(10, 10);
            if (int(raced.size()) == escafter)
                platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
        };
        // The current race: the last card's first race.
        std::snprintf(engine::racestate.track, sizeof engine::racestate.track, "%s", summary.tracks[0].c_str());
        std::snprintf(engine::racestate.date, sizeof engine::racestate.date, "%s", summary.lastdate.c_str());
        engine::racestate.racenumber = 1;
        tuning::tunestate.backtestraces = 5000;
    }
    void TearDown() override {
        engine::tuninghooks = engine::TUNINGHOOKS{};
        store::closedatabases();
        engine::clearcalcdata();
        builder::methodstate = builder::METHODSTATE{};
        resetchartrows();
        Backtest::TearDown();
    }
    static void resetchartrows() { tuning::resetchartrows(); }

    // The races the list should hold, read from the database apart: every
    // stored race of the track with a finisher, on the current race's
    // surface, whose date lies within the bounds; most recent first.
    static std::vector<std::string> expected(const char* oldest, const char* recent) {
        engine::loadrace(1);
        const char surface = engine::racestate.image.header.surface;
        int32_t low = tuning::datebound(oldest), high = tuning::datebound(recent);
        if (low < 0) low = 0;
        if (high < 0) high = INT32_MAX;
        if (low > high) std::swap(low, high);
        std::vector<std::string> out;
        finishedraces([&](const char* key, const store::RACE& race) {
            const int y = std::atoi(std::string(key + 4, 4).c_str()), m = std::atoi(std::string(key + 8, 2).c_str()),
                      d = std::atoi(std::string(key + 10, 2).c_str());
            const int32_t date = y * 65536 + m * 256 + d;
            if (race.header.surface != surface || date < low || date > high) return;
            std::string entry(key);
            std::replace(entry.begin(), entry.end(), '-', ' ');
            out.push_back(entry);
        });
        std::sort(out.begin(), out.end(), std::greater<>());
        return out;
    }
    // Calls f with the key and record of every stored race of the track
    // with a finisher, read from the database apart.
    template <class F> static void finishedraces(F f) {
        char key[64];
        auto race = std::make_unique<store::RACE>();
        for (int64_t n = store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 0); n > 0;
             n = store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 1)) {
            if (std::strncmp(key, summary.tracks[0].c_str(), 3) != 0) continue;
            if (store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof *race, key, race.get(), 1) != 1)
                continue;
            bool finished = false;
            for (uint8_t f : race->trailer.finish) finished = finished || f != 0;
            if (finished) f(key, *race);
        }
        store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 0);
    }
    static std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (int i = 0; i < tuning::backteststate.listcount; i++) out.emplace_back(tuning::racelistentry(i));
        return out;
    }
    // A fixture date YYYYMMDD plus days as a month-day-year text.
    static std::string mdy(const std::string& yyyymmdd, int days) {
        int y = 0, m = 0, d = 0;
        platform::dateOfDay(platform::dayNumber(std::atoi(yyyymmdd.substr(0, 4).c_str()),
                                                std::atoi(yyyymmdd.substr(4, 2).c_str()),
                                                std::atoi(yyyymmdd.substr(6, 2).c_str())) + days,
                            y, m, d);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", m, d, y);
        return buf;
    }
};

// The list holds the stored races of the track within the bounds (both
// ends inclusive, in either order; a text that is no bound leaves its side
// open), most recent first, and ends with its marker.
TEST_F(BacktestRun, RaceListWithinTheDateBounds) {
    const std::string first = summary.firstdate, last = summary.lastdate;
    const std::string a = mdy(first, 40), b = mdy(first, 90);
    struct Case { std::string oldest, recent; } cases[] = {
        {"", ""},                // every race up to ten days ahead
        {a, ""},                 // from a date on
        {"", b},                 // up to a date
        {a, b},                  // both ends inclusive
        {b, a},                  // in either order
        {a, "00-00-0000"},       // a year of 0 is no bound
        {mdy(last, 0), mdy(last, 0)},  // one day, the last
    };
    engine::tuning.samesurface = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldest + " .. " + c.recent);
        std::snprintf(tuning::selectstate.expdates[0], sizeof tuning::selectstate.expdates[0], "%s", c.oldest.c_str());
        std::snprintf(tuning::selectstate.expdates[1], sizeof tuning::selectstate.expdates[1], "%s", c.recent.c_str());
        const std::vector<std::string> want = expected(c.oldest.c_str(), c.recent.c_str());
        ASSERT_FALSE(want.empty());
        engine::loadrace(1);
        engine::setracecontext();
        EXPECT_EQ(tuning::buildracelist(), int(want.size()));
        EXPECT_EQ(listed(), want);
        const tuning::BACKTESTSTATE& s = tuning::backteststate;
        EXPECT_EQ(uint8_t(s.racelist[size_t(s.listcount) * size_t(s.listwidth)]), tuning::kListEnd);
        EXPECT_EQ(s.listwidth, 23);
    }
}

// 10 requested of 50 and more: the run stops after 10 counted races, however
// many listed races the rating run did not count.
TEST_F(BacktestRun, RequestedCountCountsRatedRaces) {
    tuning::tunestate.backtestraces = 10;
    // Wager 1 bets every other race only: the races without a bet do not count.
    std::snprintf(engine::tuning.wager[0].ticket, sizeof engine::tuning.wager[0].ticket, "1");
    engine::tuning.wager[0].cost = 2;
    engine::tuning.wager[0].unit = 2;
    engine::tuning.wager[0].kind = 1;
    static int tickets = 0;
    tickets = 0;
    engine::tuninghooks.evaluateticket = [](std::string_view, float, int, float*, float*, int32_t*, float) {
        engine::tuning.betcounter = tickets++ % 2;
        return 0;
    };
    pick(tuning::kBtStart);
    tuning::backtest();
    EXPECT_GE(expected("", "").size(), 50u);
    EXPECT_EQ(engine::tuning.counted, 10);
    EXPECT_GE(raced.size(), 19u);
    EXPECT_LE(raced.size(), 20u);
    EXPECT_EQ(tuning::tunecounts.pickstatsreport, 1);
    // The driver leaves no run flag behind and frees its list.
    EXPECT_EQ(engine::tuning.batchrating, 0);
    EXPECT_EQ(engine::tuning.backtestrunning, 0);
    EXPECT_TRUE(tuning::backteststate.racelist.empty());
    EXPECT_STREQ(engine::racestate.date, summary.lastdate.c_str());
    EXPECT_EQ(engine::racestate.racenumber, 1);
}

// A race counts when wager 1 bets on it. A BQ or WQ ticket is costed but
// never scored, so with one as wager 1 no race counts: the reason names the
// kind, not races that "could not be rated". A scored kind counts races.
TEST_F(BacktestRun, NoRaceCountedNamesTheUnscoredWagerKind) {
    const struct {
        int kind;
        const char* ticket;
        const char* reason;  // "" when races count
    } cases[] = {
        {tuning::kWagerBQ, "1/2", "counted: wager 1 is BQ, a kind the back-test does not score"},
        {tuning::kWagerWQ, "1/2", "counted: wager 1 is WQ, a kind the back-test does not score"},
        {tuning::kWagerWin, "1", ""},
    };
    engine::tuninghooks.evaluateticket = tuning::evaluateticket;
    platform::batchflag = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        engine::tuning.wager[0] = engine::BACKTESTWAGER{};
        std::snprintf(engine::tuning.wager[0].ticket, sizeof engine::tuning.wager[0].ticket, "%s", c.ticket);
        engine::tuning.wager[0].unit = 2;
        engine::tuning.wager[0].cost = 2;
        engine::tuning.wager[0].kind = uint16_t(c.kind);
        tuning::backteststate = tuning::BACKTESTSTATE{};
        tuning::backtest();
        ASSERT_GT(tuning::backteststate.listed, 0);
        if (c.reason[0]) {
            EXPECT_EQ(engine::tuning.counted, 0);
            EXPECT_EQ(tuning::noracereason(),
                      "none of the " + std::to_string(tuning::backteststate.listed) + " races selected " + c.reason);
        } else {
            EXPECT_GT(engine::tuning.counted, 0);
        }
    }
}

// START again reuses the list; a changed setting builds it again. (A click
// queued before a run would cancel it, so each next pick is posted as the
// run before rates its last race.)
TEST_F(BacktestRun, StartAgainReusesTheList) {
    const std::string day = mdy(summary.lastdate, 0);
    std::snprintf(tuning::selectstate.expdates[0], sizeof tuning::selectstate.expdates[0], "%s", day.c_str());
    std::snprintf(tuning::selectstate.expdates[1], sizeof tuning::selectstate.expdates[1], "%s", day.c_str());
    static size_t races = 0;
    races = expected(day.c_str(), day.c_str()).size();
    ASSERT_GT(races, 0u);
    engine::tuninghooks.raceprofile = [](const store::RACEHEADER& h) {
        raced.emplace_back(store::fieldtext(h.key));
        if (raced.size() == races) pick(tuning::kBtStart);
        if (raced.size() == 2 * races) {
            pick(tuning::kBtScope);  // a setting changed
            pick(tuning::kBtStart);
        }
    };
    pick(tuning::kBtStart);
    tuning::backtest();
    const tuning::BACKTESTSTATE& s = tuning::backteststate;
    EXPECT_EQ(s.runs, 3);
    EXPECT_EQ(s.listwalks, 2);
    EXPECT_EQ(tuning::tunecounts.pickstatsreport, 3);
}

// FORWARD rates the oldest race first and empties the capture buffer;
// BACKWARD the most recent first.
TEST_F(BacktestRun, DirectionOrdersTheRun) {
    static int cleared = 0;
    cleared = 0;
    tuning::backtesthandover.clearcapture = [] { cleared++; };
    tuning::tunestate.backtestraces = 30;
    // The oldest and the most recent date of the races on the current race's surface.
    const std::vector<std::string> list = expected("", "");
    ASSERT_FALSE(list.empty());
    const std::string oldest = list.back().substr(4, 8), recent = list.front().substr(4, 8);
    for (uint8_t forward : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(forward ? "FORWARD" : "BACKWARD");
        raced.clear();
        tuning::tunestate.dateorder = forward;
        pick(tuning::kBtStart);
        tuning::backtest();
        ASSERT_GE(raced.size(), 30u);
        std::vector<std::string> sorted = raced;
        if (forward) std::sort(sorted.begin(), sorted.end());
        else std::sort(sorted.begin(), sorted.end(), std::greater<>());
        EXPECT_EQ(raced, sorted);
        EXPECT_EQ(raced.front().substr(4, 8), forward ? oldest : recent);
    }
    EXPECT_EQ(cleared, 1 + 2);  // the FORWARD sort, and each end
    tuning::backtesthandover = tuning::BACKTESTHANDOVER{};
}

// A range that holds no race ends the driver with the error screen.
TEST_F(BacktestRun, EmptyRangeEndsWithTheErrorScreen) {
    std::strcpy(tuning::selectstate.expdates[0], "01-01-2031");
    std::strcpy(tuning::selectstate.expdates[1], "12-31-2031");
    pick(tuning::kBtStart);
    tuning::backtest();
    EXPECT_EQ(tuning::backteststate.listcount, 0);
    EXPECT_EQ(tuning::backteststate.runs, 0);
    EXPECT_EQ(tuning::backteststate.starts, 1);
    EXPECT_EQ(screen::forms.notice, tuning::kBacktestFailed);
    EXPECT_TRUE(raced.empty());

    // OK on the error screen goes back to the settings, which take the
    // next pick; a batch run ends at the error.
    tuning::backteststate = tuning::BACKTESTSTATE{};
    pick(tuning::kBtStart);
    clickcode("bterror.plt", 79);
    pick(tuning::kBtStart);
    tuning::backtest();
    EXPECT_EQ(tuning::backteststate.starts, 2);
    tuning::backteststate = tuning::BACKTESTSTATE{};
    platform::batchflag = 1;
    tuning::backtest();
    EXPECT_EQ(tuning::backteststate.starts, 1);
}

// However a run ends (done, cancelled, no race in the window) the surface
// filter it forced on for itself is put back; without a current race it
// lists the races of every surface, or keeps to the one its caller names,
// and an empty list says why.
TEST_F(BacktestRun, SurfaceFilterPutBackHoweverTheRunEnds) {
    struct Case {
        const char* what;
        bool current;   // a current race to take the surface from
        char surface;   // the surface the caller names
        int click;      // the race the click comes after (-1 none)
        bool empty;     // a window without a race
    } cases[] = {
        {"done", true, 0, -1, false},           {"cancelled", true, 0, 3, false},
        {"no race", true, 0, -1, true},         {"no current race", false, 0, -1, false},
        {"no current race, dirt", false, 'D', -1, false}, {"no current race, empty", false, 0, -1, true},
    };
    // The races of the track with a finisher, by surface.
    std::map<char, int> bysurface;
    finishedraces([&](const char*, const store::RACE& race) { bysurface[race.header.surface]++; });
    ASSERT_GT(bysurface['D'], 0);
    ASSERT_GT(bysurface['T'], 0);
    platform::batchflag = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::tuning.samesurface = 0;
        clickafter = c.click;
        raced.clear();
        std::snprintf(engine::racestate.date, sizeof engine::racestate.date, "%s",
                      c.current ? summary.lastdate.c_str() : "");
        std::strcpy(tuning::selectstate.expdates[0], c.empty ? "01-01-2031" : "");
        std::strcpy(tuning::selectstate.expdates[1], c.empty ? "12-31-2031" : "");
        tuning::backteststate.surface = c.surface;
        tuning::backtest();
        EXPECT_EQ(engine::tuning.samesurface, 0);
        EXPECT_EQ(tuning::backteststate.surface, 0);
        if (!c.current && !c.empty)
            EXPECT_EQ(tuning::backteststate.listed, c.surface ? bysurface[c.surface] : bysurface['D'] + bysurface['T']);
        if (c.empty) EXPECT_EQ(tuning::noracereason(), "no race of " + summary.tracks[0] + " in the date window");
    }
}

// A back-test keeps to the current race's surface, a tune does as the
// same-surface setting says: over the same dates their counts differ, and
// the results say why, naming the surface a run kept to, or that it took
// every surface (the tune screens' race line says the same).
TEST_F(BacktestRun, ResultsNameTheSurfaceTheRunKeptTo) {
    platform::batchflag = 1;
    tuning::tunestate.backtestraces = 99999;
    std::snprintf(engine::racestate.date, sizeof engine::racestate.date, "%s", summary.lastdate.c_str());
    const struct {
        const char* what;
        int tunemode;
        bool onesurface;  // the run kept to the current race's surface
    } cases[] = {{"back-test", 0, true}, {"tune", 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine::tuning.samesurface = 0;  // the setting: every surface
        engine::tuning.tunemode = c.tunemode;
        tuning::backteststate = tuning::BACKTESTSTATE{};
        tuning::backtest();
        const std::string shown = tuning::racesbehind(engine::tuning.counted);
        const bool dirt = shown.find(" DIRT RACE") != std::string::npos;
        const bool turf = shown.find(" TURF RACE") != std::string::npos;
        EXPECT_EQ(dirt || turf, c.onesurface) << shown;
        EXPECT_EQ(shown.find(" ALL-SURFACE RACES") != std::string::npos, !c.onesurface) << shown;
        EXPECT_EQ(tuning::backteststate.ransurface != 0, c.onesurface);
    }
}

// A click during the run cancels it; the statistics of the races done stay.
TEST_F(BacktestRun, ClickCancelsAndKeepsTheStatistics) {
    clickafter = 7;
    pick(tuning::kBtStart);
    tuning::backtest();
    EXPECT_EQ(raced.size(), 7u);
    EXPECT_EQ(engine::tuning.counted, 7);
    EXPECT_EQ(tuning::tunecounts.pickstatsreport, 1);
    EXPECT_GT(tuning::backstats.pickpct[7], 0.0f);  // the pick finished in the first eight
}

// Esc or a click during the race loop stops the run before the next race;
// its closing line (kept on the status line) says it was stopped and over
// how many races, and is not written over by the line of a run that went
// through. A tune stopped while it collects its races makes no search.
TEST_F(BacktestRun, StoppedRunSaysSoAndOverHowManyRaces) {
    struct Case {
        const char* what;
        bool esc;      // Esc, else a click
        bool tune;     // a SuperTune's collection
        const char* closing;
    } const cases[] = {
        {"back-test, Esc", true, false, "You have Cancelled the ANALYSIS - 9 valid races of 5000 requested"},
        {"back-test, click", false, false, "You have Cancelled the ANALYSIS - 9 valid races of 5000 requested"},
        {"SuperTune collecting, Esc", true, true, "SUPERTUNE Cancelled - 9 races collected, the weights are unchanged"},
    };
    static int handovers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        raced.clear();
        handovers = 0;
        tuning::backtesthandover.supertunemode = [](int) { handovers++; };
        // A tune's collection captures each counted race through the hook.
        engine::tuninghooks.supertunemode = [](int mode) {
            if (mode != 1) return;
            raced.emplace_back("captured");
            if (int(raced.size()) == escafter)
                platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
        };
        (c.esc ? escafter : clickafter) = 9;
        engine::tuning.tunemode = c.tune ? 3 : 0;
        tuning::selectstate.supertune = c.tune ? 1 : 0;
        platform::batchflag = c.tune ? 1 : 0;
        if (!c.tune) pick(tuning::kBtStart);
        tuning::backtest();
        clickafter = escafter = -1;
        EXPECT_EQ(raced.size(), 9u);
        EXPECT_EQ(engine::tuning.counted, 9);
        EXPECT_EQ(tuning::backteststate.stopped, 1);
        EXPECT_EQ(tuning::backteststate.closing, c.closing);
        EXPECT_EQ(screen::forms.notice, c.closing);
        EXPECT_EQ(handovers, 0);
    }
    // A run that goes through says it completed, and is not "stopped".
    raced.clear();
    platform::batchflag = 1;
    engine::tuning.tunemode = 0;
    tuning::tunestate.backtestraces = 12;
    tuning::backtest();
    EXPECT_EQ(tuning::backteststate.stopped, 0);
    EXPECT_EQ(tuning::backteststate.closing, "BackTest Run Completed on 12 valid races of 12 races requested");
}

// Esc while a SuperTune makes its race list stops the walk at once (its
// count is on the status line); Esc then or while it collects ends the
// tune with no search. The report is that of the races it collected; one
// stopped before any race leaves the last result as it was.
TEST_F(BacktestRun, StoppedSuperTuneStopsItsListAndReportsTheRacesItCollected) {
    const struct {
        const char* what;
        int escafter;  // races collected before Esc; -1: Esc before the start
        int collected;
        const char* result;  // the result line's start
    } cases[] = {{"listing", -1, 0, "THE LAST RESULT"}, {"collecting", 9, 9, "PICK 1 WINS Result "}};
    static int handovers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        raced.clear();
        handovers = 0;
        tuning::backtesthandover.supertunemode = [](int) { handovers++; };
        engine::tuninghooks.supertunemode = [](int mode) {
            if (mode != 1) return;
            raced.emplace_back("captured");
            if (int(raced.size()) == escafter)
                platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
        };
        escafter = c.escafter;
        tuning::backteststate.listpollevery = 1;
        if (c.escafter < 0) platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
        for (auto& line : engine::tuning.profile.resultline) std::memcpy(line, "THE LAST RESULT", 16);
        tuning::settarget('A');
        const int reports = tuning::tunecounts.pickstatsreport;
        engine::tuning.tunemode = 3;
        tuning::selectstate.supertune = 1;
        platform::batchflag = 1;
        tuning::backtest();
        escafter = -1;
        EXPECT_EQ(engine::tuning.counted, c.collected);
        EXPECT_EQ(tuning::backteststate.closing, "SUPERTUNE Cancelled - " + std::to_string(c.collected) +
                                                     " races collected, the weights are unchanged");
        if (c.escafter < 0) {
            EXPECT_EQ(tuning::backteststate.inwindow, 0) << "the walk went on after Esc";
            EXPECT_EQ(tuning::backteststate.listwalks, 1);
            EXPECT_EQ(screen::forms.notice, tuning::backteststate.closing);
        }
        EXPECT_EQ(handovers, 0);
        EXPECT_EQ(tuning::tunecounts.pickstatsreport, reports + (c.collected > 0 ? 1 : 0));
        const int slot = engine::resultslot(builder::methodstate.METHODTYPE);
        EXPECT_EQ(std::string(engine::tuning.profile.resultline[slot]).rfind(c.result, 0), 0u)
            << engine::tuning.profile.resultline[slot];
        if (c.collected > 0)
            EXPECT_NE(std::string(engine::tuning.profile.resultline[slot]).find(" - 9 RACES"), std::string::npos)
                << engine::tuning.profile.resultline[slot];
    }
}

// A tuning run closes with the value of the weight single tune moves (the
// first weight when the index lies past the method's weights) and the target.
TEST_F(BacktestRun, TuningLineShowsTheTunedWeight) {
    struct Case { uint8_t index; const char* weighting; } cases[] = {{2, " 37"}, {9, "  4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.index));
        for (int f = 0; f < engine::kFactors; f++) engine::tuning.profile.weight[f] = float(4 + f);
        engine::tuning.profile.weight[2] = 37;
        tuning::tunerun.tunedweight = c.index;
        engine::tuning.tunemode = 3;
        tuning::tunestate.backtestraces = 5;
        platform::batchflag = 1;
        tuning::backtest();
        tuning::tunerun.tunedweight = 0;
        char want[96];
        std::snprintf(want, sizeof want, "Tuning Program - Weighting = %s, Target = %4.0f, 5 Races", c.weighting,
                      double(tuning::targetvalue()));
        EXPECT_EQ(tuning::backteststate.closing, want);
    }
}

// A run over more than 366 race dates keeps 366 chart rows, the last
// overwritten by each later date (batch mode keeps the rows).
TEST_F(BacktestRun, MoreDatesThanChartRows) {
    const std::vector<std::string> list = expected("", "");  // the current race's surface
    ASSERT_FALSE(list.empty());
    platform::batchflag = 1;
    tuning::backtest();
    std::vector<std::string> dates;
    for (const std::string& k : raced)
        if (dates.empty() || dates.back() != k.substr(4, 8)) dates.push_back(k.substr(4, 8));
    ASSERT_GT(dates.size(), 366u);
    EXPECT_EQ(tuning::chartstate.count, 366);
    // Going backward the last row closed is the oldest date's.
    EXPECT_EQ(std::string(tuning::chartstate.rows[365].date, 4), list.back().substr(8, 4));
    EXPECT_EQ(std::string(tuning::chartstate.rows[0].date, 4), list.front().substr(8, 4));
}

// The wager log: written while a wager has a ticket, closed with its note,
// shown when asked; in batch mode kept only when asked for.
TEST_F(BacktestRun, WagerLogClosedWithItsNote) {
    engine::tuninghooks.evaluateticket = tuning::evaluateticket;
    engine::BACKTESTWAGER& w = engine::tuning.wager[0];
    std::snprintf(w.ticket, sizeof w.ticket, "1");
    w.unit = 2;
    w.kind = uint16_t(tuning::parsewager(w.ticket, w.cost, w.unit, 0));
    tuning::tunestate.backtestraces = 40;
    const std::string file = home / "wagerlog.fil";
    struct Case { uint8_t batch, log, display; bool written; } cases[] = {
        {0, 0, 0, true}, {0, 1, 1, true}, {1, 0, 0, false}, {1, 1, 0, true}, {1, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.batch) + std::to_string(c.log) + std::to_string(c.display));
        std::remove(file.c_str());
        launches.clear();
        platform::batchflag = c.batch;
        tuning::tunestate.wagerlog = c.log;
        tuning::tunestate.wagerlogdisplay = c.display;
        if (!c.batch) pick(tuning::kBtStart);
        tuning::backtest();
        EXPECT_EQ(engine::tuning.counted, 40);
        EXPECT_EQ(tuning::wagerstate.log, nullptr);
        ASSERT_EQ(testsupport::exists(file), c.written);
        if (!c.written) continue;
        const std::string text = testsupport::readFile(file);
        const std::string note = tuning::wagerlognote();
        ASSERT_GE(text.size(), note.size());
        EXPECT_EQ(text.substr(text.size() - note.size()), note);
        EXPECT_NE(text.find("WIN"), std::string::npos);  // the pick won some of 40 races
        EXPECT_EQ(launches.size(), c.display ? 1u : 0u);
    }
}

// The wager test's program-file pattern from the profile's file name.
TEST_F(Backtest, ProgramPatternOfTheProfileName) {
    struct Case { const char* name; bool surface; const char* pattern; } cases[] = {
        {"AQUD6-SL.DAT", true, "AQU???S??DAT"},
        {"AQUD6-SL.DAT", false, "AQU???S???.PRG"},
        {"AQUD6_SL.DAT", true, "AQU??????DAT"},
        {"AQUD6_SL.DAT", false, "AQU???????.PRG"},
        {"AQUDIRT06.DAT", true, "AQUDI????.DAT"},
        {"AQUDIRT06.DAT", false, "AQUDI?????.PRG"},
        {"AQUD6.DAT", true, "AQUD?????"},
        {"AQUD6.DAT", false, "AQU??????.PRG"},
        {"AB", true, "AB"},
    };
    for (const Case& c : cases) EXPECT_EQ(tuning::programpattern(c.name, c.surface), c.pattern) << c.name;
    engine::tuning.profilename = "AQUD6.DAT";
    engine::tuning.samesurface = 1;
    tuning::backtestcounters(1);
    EXPECT_EQ(platform::findstate.findpattern, "\\torvroot\\programs\\AQUD?????");
}

// The distance and grade fields show what the filters take of the current
// race; the distance class starts from the profile's distance scheme.
TEST_F(BacktestRun, FieldsShowTheRaceAndTheSchemeSetsTheDistance) {
    ASSERT_EQ(engine::loadrace(1), 1);
    const store::RACEHEADER h = engine::racestate.image.header;
    tuning::tunestate.distancefilter = 3;
    tuning::tunestate.gradefilter = 3;
    tuning::backtest();
    EXPECT_EQ(engine::culling.distanceclass, tuning::distanceclassof(3, h.distance));
    const float v = h.postrating != -999.0f ? h.postrating : h.prerating != -999.0f ? h.prerating : 0;
    EXPECT_EQ(field(tuning::kBtFieldGrade), "LVL " + std::to_string(int(v) / 10));

    tuning::tunestate.distancefilter = 1;
    tuning::tunestate.gradefilter = 1;
    tuning::backtest();
    char furlongs[16];
    std::snprintf(furlongs, sizeof furlongs, "%1.1ff", h.distance * 3 / 660.0);
    EXPECT_EQ(field(tuning::kBtFieldDistance), furlongs);
    EXPECT_EQ(field(tuning::kBtFieldGrade), std::string(store::fieldtext(h.racetype)));
}

// A batch run draws its progress on the settings screen: the race, the
// rows of 8 per-rank percentages and the wager lines stand where that
// screen places them, not on whatever screen was up before.
TEST_F(BacktestRun, BatchProgressOnTheSettingsScreen) {
    tuning::tunestate.backtestraces = 3;
    platform::batchflag = 1;
    static std::vector<std::string> shown;  // the screen up while each race is rated
    shown.clear();
    engine::tuninghooks.raceprofile = [](const store::RACEHEADER&) { shown.push_back(screen::winshell.formname); };
    tuning::backtest();
    ASSERT_EQ(shown.size(), 3u);
    for (const std::string& f : shown) EXPECT_EQ(f, "analstd.tmp");
    EXPECT_EQ(field(tuning::kBtFieldRace), "RESULTS OF 3 DIRT RACES");  // the current race's surface
    EXPECT_FALSE(field(tuning::kBtFieldPercent + 7 * 8).empty());  // the pick's row
}

// The results say how many races stand behind them, and when that is fewer
// than the races asked for, so.
TEST_F(BacktestRun, ResultsShowTheirRaces) {
    platform::batchflag = 1;
    tuning::tunestate.backtestraces = tuning::kMostRaces;
    tuning::backtest();
    const int counted = engine::tuning.counted;
    ASSERT_GT(counted, 0);
    ASSERT_LT(counted, tuning::kMostRaces);
    // The run kept to the current race's surface, and says so.
    EXPECT_EQ(field(tuning::kBtFieldRace),
              "RESULTS OF ONLY " + std::to_string(counted) + " DIRT RACES OF THE 99999 ASKED");
    EXPECT_EQ(tuning::racesbehind(counted), "ONLY " + std::to_string(counted) + " DIRT RACES OF THE 99999 ASKED");
    tuning::tunestate.backtestraces = 2;
    tuning::backteststate.ransurface = 0;
    EXPECT_EQ(tuning::racesbehind(2), "2 RACES");
    EXPECT_EQ(tuning::racesbehind(1), "ONLY 1 RACE OF THE 2 ASKED");
    tuning::backteststate.ransurface = 'T';
    EXPECT_EQ(tuning::racesbehind(1), "ONLY 1 TURF RACE OF THE 2 ASKED");
    tuning::backteststate.ransurface = 'd';
    tuning::tunestate.backtestraces = tuning::kMostRaces;
    EXPECT_EQ(tuning::racesbehind(99998), "ONLY 99998 INR DIRT RACES OF THE 99999 ASKED");
}

// A custom method that ranks the horses by their final odds, lowest first,
// with W1 a win bet of 2 on the pick: the run's net, hits and ROI are those
// of the favourites' payoffs read from the stored races apart (favourites
// of equal odds rank in entry order, so the first of them is the pick; a
// race without a win payoff is not scored).
TEST_F(BacktestRun, FavouriteWinBetsPayWhatTheChartsSay) {
    for (const char* f : {"dbmethod", "dbcomponent", "dbtable1", "dbtable2"}) copystaged(f);
    engine::tuninghooks.evaluateticket = tuning::evaluateticket;
    builder::COLUMN c{};
    std::snprintf(c.name, sizeof c.name, "FAV");
    std::snprintf(c.step[0], sizeof c.step[0], "VALUE_OF(ANIMAL_ODDS) RLO");
    ASSERT_EQ(builder::writecolumn(c), 30751);
    builder::METHOD& m = builder::methodstate.method;
    m = builder::METHOD{};
    std::snprintf(m.name, sizeof m.name, "FAVS");
    std::snprintf(m.column[0], sizeof m.column[0], "FAV");
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    engine::tuning.profile.columnweight[0] = 1;
    engine::BACKTESTWAGER& w = engine::tuning.wager[0];
    std::snprintf(w.ticket, sizeof w.ticket, "1");
    w.unit = 2;
    w.kind = uint16_t(tuning::parsewager(w.ticket, w.cost, w.unit, 0));
    ASSERT_EQ(w.cost, 2.0f);
    std::memset(w.raceflags, 1, sizeof w.raceflags);
    std::memset(w.weekday, 1, sizeof w.weekday);
    tuning::tunestate.backtestraces = 60;
    platform::batchflag = 1;
    tuning::backtest();
    ASSERT_EQ(engine::tuning.counted, 60);

    // The races run, most recent first, until 60 have counted: a race
    // without a win payoff does not count.
    float net = 0;
    int32_t hits = 0, bets = 0, counted = 0;
    auto race = std::make_unique<store::RACE>();
    engine::tuning.samesurface = 1;
    for (std::string key : expected("", "")) {
        if (counted == 60) break;
        key[key.size() - 3] = '-';
        ASSERT_EQ(store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof *race, key.c_str(), race.get(), 1), 1)
            << key;
        const store::RACETRAILER& t = race->trailer;
        int pick = -1;
        for (int s = 0; s < store::kSlots; s++) {
            const store::ANIMAL& a = race->animal[s];
            if (a.program[0] == 0 || a.name[0] == 0) continue;
            if (pick < 0 || a.odds < race->animal[pick].odds) pick = s;
        }
        if (t.pays[0][0] <= 0) continue;
        counted++;
        if (pick < 0) continue;
        bets++;
        if (t.finish[pick] == 1) {
            hits++;
            net = net - 2 + t.pays[0][0];
        } else {
            net -= 2;
        }
    }
    ASSERT_GT(bets, 0);
    ASSERT_GT(hits, 0);
    EXPECT_EQ(w.hits, hits);
    EXPECT_EQ(w.bets, bets);
    EXPECT_NEAR(w.net, net, 0.01);
    const float roi = net / (float(bets) * 2) * 100;
    EXPECT_NEAR(std::atof(field(tuning::kBtFieldWager1 + 2).c_str()), roi, 0.001);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(net));
    std::string shown = field(tuning::kBtFieldWager1 + 1);
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(shown, text);
}

// A small run with two wagers: its closing status line and its wager log
// match their golden files.
TEST_F(BacktestRun, GoldenClosingLineAndWagerLog) {
    engine::tuninghooks.evaluateticket = tuning::evaluateticket;
    const char* tickets[2] = {"1", "12/12"};
    const float units[2] = {2, 1};
    for (int k = 0; k < 2; k++) {
        engine::BACKTESTWAGER& w = engine::tuning.wager[k];
        std::snprintf(w.ticket, sizeof w.ticket, "%s", tickets[k]);
        w.unit = units[k];
        w.kind = uint16_t(tuning::parsewager(w.ticket, w.cost, w.unit, 0));
        std::memset(w.raceflags, 1, sizeof w.raceflags);
        std::memset(w.weekday, 1, sizeof w.weekday);
    }
    tuning::tunestate.backtestraces = 25;
    tuning::tunestate.wagerlog = 2;
    platform::batchflag = 1;
    tuning::backtest();
    const std::string text = tuning::backteststate.closing + "\n----\n" + testsupport::readFile(home / "wagerlog.fil");
    const std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/tuning/backtest_run.txt";
    EXPECT_TRUE(testsupport::matchesgolden(path, text));
    EXPECT_EQ(tuning::backteststate.closing, "BackTest Run Completed on 25 valid races of 25 races requested");
}

} // namespace
