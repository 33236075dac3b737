// The back-test's chart rows, the export "chartdata.csv" and the results
// chart on the null window, checked through its field texts.
//
// The export is compared with tests/golden/tuning/chartdata_*.csv. After a
// deliberate change of the export, build, then run
//     TORVANE_REGEN_GOLDEN=1 build/bin/test_chart
// read the differences, and commit the files with the change.
#include "tuning/chart.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "builder/method.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/fields.h"
#include "screen/geometry.h"
#include "screen/forms.h"
#include "tests/shell/screensfixture.h"
#include "tuning/backstats.h"
#include "tuning/scripttune.h"

namespace {

using screenstest::ScreensTest;

class Chart : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        copystaged("btchart.plt");
        reset();
    }
    void TearDown() override {
        reset();
        ScreensTest::TearDown();
    }
    static void reset() {
        engine::tuning = engine::TUNINGSTATE{};
        tuning::backstats = tuning::BACKSTATS{};
        tuning::chartstate = tuning::CHARTSTATE{};
        tuning::chartview = tuning::CHARTVIEW{};
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        builder::methodstate.method = builder::METHOD{};
        platform::batchflag = 0;
    }
    // The race key of a race on day d from 2026-01-01.
    static std::string key(int d) {
        int y, m, dd;
        platform::dateOfDay(platform::dayNumber(2026, 1, 1) + d, y, m, dd);
        char text[32];
        std::snprintf(text, sizeof text, "AQU %04d%02d%02d-01", y, m, dd);
        return text;
    }
    // n race dates of `races` races each; every value of date d is d plus
    // the series' own offset, and W1's net grows by 1.5 a date.
    static void dates(int n, int races = 2) {
        for (int d = 0; d < n; d++) {
            engine::tuning.counted += races;
            for (int f = 0; f < engine::kFactors; f++) tuning::backstats.factorpct[f][0] = float(d + f);
            for (int c = 0; c < engine::kColumns; c++) tuning::backstats.columnpct[c][0] = float(d + 10 * c);
            tuning::backstats.pickpct[0] = float(d) / 4;
            engine::tuning.wager[0].net += 1.5f;
            engine::tuning.wager[0].bets += 2;
            engine::tuning.wager[0].hits += d % 2;
            engine::tuning.wager[0].cost = 2;
            tuning::wagerstats();
            tuning::closechartrow(key(d));
        }
    }
    static void chart() { tuning::resultschart(tuning::chartstate.rows, tuning::chartstate.count, 0); }
    static void click(int code) { clickcode("btchart.plt", code); }
    static std::string csv() { return testsupport::readFile(platform::realPath(tuning::kChartFile)); }
    static void golden(const char* name, const std::string& got) {
        const std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/tuning/" + name;
        if (std::getenv("TORVANE_REGEN_GOLDEN")) testsupport::writeFile(path, got);
        EXPECT_EQ(testsupport::readFile(path), got) << name;
    }
};

TEST_F(Chart, RowsKeepTheRunningValuesOfTheLast366Dates) {
    dates(3);
    engine::tuning.counted += 0;
    tuning::closechartrow(key(3));  // no race counted on this date: no row
    EXPECT_EQ(tuning::chartstate.count, 3);
    engine::tuning.counted += 300;
    tuning::closechartrow(key(4));  // races are cut at 255
    EXPECT_EQ(tuning::chartstate.rows[3].races, 255);
    EXPECT_EQ(std::string(tuning::chartstate.rows[3].date, 4), "0105");

    reset();
    dates(400);
    EXPECT_EQ(tuning::chartstate.count, 366);
    const tuning::CHARTROW& first = tuning::chartstate.rows[0];
    const tuning::CHARTROW& last = tuning::chartstate.rows[365];
    EXPECT_EQ(std::string(first.date, 4), "0101");
    EXPECT_EQ(first.end, 0);
    EXPECT_EQ(first.races, 2);
    // The final date's values in the last row: the running wager results,
    // not the date's own.
    EXPECT_EQ(std::string(last.date, 4), std::string(key(399).substr(8, 4)));
    EXPECT_EQ(last.races, 2);
    EXPECT_EQ(last.series[7], 399.0f / 4);
    EXPECT_EQ(last.series[engine::kE1], 400.0f);
    EXPECT_EQ(last.pick, 0);
    EXPECT_FLOAT_EQ(last.w1bankroll, 600.0f);
    EXPECT_FLOAT_EQ(last.w1hitpct, 25.0f);
    EXPECT_FLOAT_EQ(last.w1roi, 600.0f / (800 * 2) * 100);
    EXPECT_FLOAT_EQ(tuning::chartstate.rows[364].w1bankroll, 365 * 1.5f);
}

TEST_F(Chart, ExportOfTheStandardMethodAndOfThreeColumns) {
    dates(3);
    ASSERT_EQ(tuning::exportchartdata(), 1);
    golden("chartdata_standard.csv", csv());
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], "explorer.exe \\torvroot\\chartdata.csv");

    // A custom method of three columns: their names, then the pick.
    reset();
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    store::setfield(builder::methodstate.method.column[0], "SPD");
    store::setfield(builder::methodstate.method.column[1], "PACE1");
    store::setfield(builder::methodstate.method.column[2], "CLS");
    dates(3);
    launches.clear();
    platform::batchflag = 1;  // a script's export opens nothing
    ASSERT_EQ(tuning::exportchartdata(), 1);
    const std::string got = csv();
    golden("chartdata_custom3.csv", got);
    EXPECT_TRUE(launches.empty());
    // Every data line: 2 + 3 + 1 + 6 values, each followed by a comma.
    const std::string line2 = got.substr(got.find('\n') + 1, got.find('\n', got.find('\n') + 1) - got.find('\n') - 1);
    EXPECT_EQ(std::count(line2.begin(), line2.end(), ','), 12);
    EXPECT_EQ(line2.back(), ',');
}

TEST_F(Chart, ExportThatCannotCreateItsFileWritesAndOpensNothing) {
    dates(2);
    std::filesystem::create_directories(platform::realPath(tuning::kChartFile));
    EXPECT_EQ(tuning::exportchartdata(), 0);
    EXPECT_TRUE(launches.empty());
    EXPECT_TRUE(std::filesystem::is_directory(platform::realPath(tuning::kChartFile)));
}

TEST_F(Chart, SeriesSwitchingAndTheCombinedView) {
    dates(30);
    chart();  // headless: drawn once, back at once
    EXPECT_EQ(field(1), "POWER - WIN PCT.");
    EXPECT_EQ(field(2), "");
    EXPECT_EQ(field(4), "29.00");  // POWER runs 0..29 over all rows
    EXPECT_EQ(field(9), "0.00");

    for (int i = 0; i < 8; i++) click(tuning::kChartNextFactor);  // round the eight and back
    click(tuning::kChartNextFactor);
    chart();
    EXPECT_EQ(field(1), "E1SPEED - WIN PCT.");
    EXPECT_EQ(field(4), "30.00");

    // W1 bankroll, ROI, hit percentage, then bankroll again.
    const char* w1[] = {"W1-BANKROLL CUMULATIVE", "W1-RETURN ON INVESTMENT CUMULATIVE",
                        "W1-WIN PERCENTAGE CUMULATIVE", "W1-BANKROLL CUMULATIVE"};
    for (int n = 1; n <= 4; n++) {
        for (int i = 0; i < n; i++) click(tuning::kChartNextW1);
        chart();
        EXPECT_EQ(field(1), w1[n - 1]) << n << " picks";
    }

    // Slot 2 takes the current series, then the W2 series; the combined view
    // titles every filled slot, each line scaled to its own range.
    click(tuning::kChartNextW1);
    click(tuning::kChartNextSlot);
    click(tuning::kChartNextW2);
    click(tuning::kChartCombined);
    chart();
    EXPECT_TRUE(tuning::chartview.combined);
    EXPECT_EQ(tuning::chartview.active, 1);
    EXPECT_EQ(field(1), "W1-BANKROLL CUMULATIVE");
    EXPECT_EQ(field(2), "W2-BANKROLL CUMULATIVE");
    EXPECT_EQ(field(3), "");
    // The axis is the active slot's: W2 never bet, a flat 0 runs from -1.
    EXPECT_EQ(field(4), "0.00");
    EXPECT_EQ(field(9), "-1.00");
    // TORVANE_CHART_PNG=path keeps the picture of this view to look at.
    if (const char* png = std::getenv("TORVANE_CHART_PNG")) {
        const screen::BACKBUFFER& b = screen::backbuffer;
        const platform::FRAMEVIEW view{b.pixels.data(), screen::geometry.W + 1, screen::geometry.H + 1, b.pitch};
        EXPECT_TRUE(platform::writePng(png, view));
    }
    // A series choice goes back to the single view of the active slot.
    click(tuning::kChartNextW1);
    click(tuning::kChartNextSlot);
    click(tuning::kChartNextSlot);
    click(tuning::kChartNextW2);
    chart();
    EXPECT_FALSE(tuning::chartview.combined);
    EXPECT_EQ(field(1), "W2-BANKROLL CUMULATIVE");
    EXPECT_EQ(field(2), "");
}

TEST_F(Chart, CustomColumnsThenThePickInTurn) {
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    store::setfield(builder::methodstate.method.column[0], "SPD");
    store::setfield(builder::methodstate.method.column[1], "CLS");
    dates(5);
    const char* want[] = {"CLS - WIN PCT.", "OVERALL PICK - WIN PCT.", "SPD - WIN PCT.", "CLS - WIN PCT."};
    for (int n = 1; n <= 4; n++) {
        for (int i = 0; i < n; i++) click(tuning::kChartNextFactor);
        chart();
        EXPECT_EQ(field(1), want[n - 1]) << n << " picks";
    }
}

TEST_F(Chart, PagingAndRowsPerPage) {
    dates(80);
    chart();
    EXPECT_EQ(field(10), "ROWS 1-25 OF 80");
    EXPECT_EQ(field(11), "0101");
    EXPECT_EQ(field(35), "0125");
    for (int i = 0; i < 5; i++) click(tuning::kChartNextPage);  // not beyond the last row
    chart();
    EXPECT_EQ(field(10), "ROWS 76-80 OF 80");
    EXPECT_EQ(field(11), "0317");
    EXPECT_EQ(field(16), "");
    click(tuning::kChartNextPage);
    click(tuning::kChartPreviousPage);
    for (int i = 0; i < 4; i++) click(tuning::kChartPreviousPage);  // not before row 0
    chart();
    EXPECT_EQ(field(10), "ROWS 1-25 OF 80");

    // The second rows-per-page choice reads "24": a label on every row.
    clickitem("btchart.plt", twform::kPtLabelChoice, 2, true);
    click(tuning::kChartNextPage);
    chart();
    EXPECT_EQ(tuning::chartview.rowsperpage, 24);
    EXPECT_EQ(field(10), "ROWS 25-48 OF 80");
    EXPECT_EQ(field(11), "0125");
    EXPECT_EQ(field(34), "0217");
    EXPECT_EQ(field(35), "");
    // "366": one page, a label every 14 rows.
    clickitem("btchart.plt", twform::kPtLabelChoice, 6, true);
    chart();
    EXPECT_EQ(field(10), "ROWS 1-80 OF 80");
    EXPECT_EQ(field(12), "0115");

    // Rows per page from a text stay within 2..366; a page of 2 rows draws
    // (no division by zero, no endless grid).
    const struct {
        const char* text;
        int rows;
    } cases[] = {{"1", 2}, {"0", 2}, {"24", 24}, {" 100", 100}, {"999", 366}, {"ALL", 25}, {"", 25}};
    for (const auto& c : cases) EXPECT_EQ(tuning::chartrowsperpage(c.text, 25), c.rows) << c.text;
    ASSERT_EQ(screen::showform(tuning::kChartForm, 1, screen::kFormShow), 0);
    tuning::chartview.rowsperpage = tuning::chartrowsperpage("1", 25);
    tuning::chartview.first = 78;
    tuning::drawchartpage();
    EXPECT_EQ(field(10), "ROWS 79-80 OF 80");
    EXPECT_EQ(field(11), "0320");
    EXPECT_EQ(field(12), "0321");
}

TEST_F(Chart, EqualValuesRunFromOneBelow) {
    for (int d = 0; d < 4; d++) {
        engine::tuning.counted++;
        tuning::backstats.factorpct[0][0] = 50;
        tuning::closechartrow(key(d));
    }
    chart();
    const char* want[] = {"50.00", "49.80", "49.60", "49.40", "49.20", "49.00"};
    for (int k = 0; k < 6; k++) EXPECT_EQ(field(4 + k), want[k]) << k;
}

} // namespace
