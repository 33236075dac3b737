// The back-test driver's settings screen and date form on the null window,
// driven by scripted clicks on their codes: the choice table, the date
// texts and their bounds, the requested count held to the race list's room,
// and runs that end without input with the run's flags cleared.
#include "tuning/backtest.h"

#include "engine/culling.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/runmode.h"
#include "tests/shell/screensfixture.h"
#include "tuning/chart.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/wager.h"
#include "tuning/wagersetup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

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
    static int thisyear() {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        return t.tm_year + 1900;
    }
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
    EXPECT_EQ(engine::tuning.samesurface, 1);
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
// the year the button shows, the first date the recent one going backward.
TEST_F(Backtest, DateFormSetsTheTexts) {
    const int year = thisyear();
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

// In batch mode the screen takes START at once and the driver ends.
TEST_F(Backtest, BatchTakesStartAtOnce) {
    platform::batchflag = 1;
    engine::tuning.backtestrunning = 1;
    tuning::backtest();
    EXPECT_EQ(tuning::backteststate.starts, 1);
    EXPECT_EQ(engine::tuning.backtestrunning, 0);
    EXPECT_EQ(tuning::tunecounts.backtest, 1);
}

} // namespace
