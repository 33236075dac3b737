// The form chart: its forms, the points of the three kinds of chart and the
// scale on a small hand-made race, the starter's title, "formchart.dat",
// the chart screen driven by scripted input on the null window (rank order,
// colours, restarts, the data choice), a golden frame of the default chart,
// and the scratch toggle on a generated race, checked with dbtool.
//
// The golden frame tests/golden/formchart_default.png is the null window
// after the default chart of the hand-made race drew all its starters.
// After a deliberate change of the chart or its form, build, run
// TORVANE_REGEN_GOLDEN=1 build/bin/test_builder_formchart, look at the new
// image and commit it with the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "builder/catalog.h"
#include "builder/columnbuilder.h"
#include "builder/evalcontext.h"
#include "builder/formchart.h"
#include "builder/method.h"
#include "builder/report.h"
#include "engine/calcdata.h"
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screen/bitmapfile.h"
#include "screen/editfield.h"
#include "screen/fileio.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/screen/formfixture.h"
#include "tests/support/formcheck.h"
#include "tools/fixturegen/fixturegen.h"

using namespace builder;

namespace {

constexpr int kOutingAt = 354;  // the first outing slot in the catalogue's offsets
constexpr float M = MISSING;

TEST(FormChartForms, FieldsAndCodes) {
    const auto chart = testsupport::stagedPoints("fchart.plt");
    EXPECT_EQ(testsupport::pointCount(chart, twform::kPtText), 42);
    EXPECT_EQ(testsupport::pointCodes(chart, twform::kPtAction), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(testsupport::pointCount(chart, twform::kPtInput), 1);
    for (const auto& p : chart) {
        if (p.type == twform::kPtAction && p.code == 5) {
            EXPECT_EQ(p.text, "fchart.txt");
        }
    }
    const auto data = testsupport::stagedPoints("fcdatasel.plt");
    EXPECT_EQ(testsupport::pointCount(data, twform::kPtText), 10);
    EXPECT_EQ(testsupport::pointCodes(data, twform::kPtAction),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 101, 102, 105, 106}));
    // The help the page opens ships with the program.
    EXPECT_TRUE(testsupport::exists(std::string(TORVANE_STAGE_HOME) + "/fchart.txt"));
}

TEST(FormChartFile, ChoiceReadAndWritten) {
    struct Case {
        const char* head;
        int mode, offset;
        const char* label;
    };
    const std::string longlabel = "OUTING_ODDS - " + std::string(120, 'x');
    const std::vector<Case> cases = {
        {"1 459 OUTING_ODDS - odds (FC)\n", 1, 459, "OUTING_ODDS - odds (FC)"},
        {"0 459 OUTING_ODDS - odds (FC)", 0, 459, "OUTING_ODDS - odds (FC)"},
        {"7 459 OUTING_ODDS - odds (FC)", 1, 459, "OUTING_ODDS - odds (FC)"},   // the mode held to 0 or 1
        {"0 0 CHART COLUMN - SPD speed\r\n", 1, 0, "CHART COLUMN - SPD speed"},   // a column is mode 1
        {"1 459 ANIMAL_POWER - power", 0, 0, ""},   // neither: the default chart
        {"", 0, 0, ""},
        {"garbage", 0, 0, ""},
    };
    for (const Case& c : cases) {
        const CHARTCHOICE got = parsechartchoice(c.head);
        EXPECT_EQ(got.mode, c.mode) << c.head;
        EXPECT_EQ(got.offset, c.offset) << c.head;
        EXPECT_EQ(got.label, c.label) << c.head;
    }
    // Only the first 100 bytes count, and a label keeps 99 characters.
    EXPECT_EQ(parsechartchoice("1 5 " + longlabel).label, longlabel.substr(0, 96));
    EXPECT_EQ(parsechartchoice(longlabel).label.size(), 99u);

    testsupport::TempHome home;
    EXPECT_EQ(readchartchoice().label, "");   // no file: the default chart
    CHARTCHOICE c;
    c.mode = 1;
    c.offset = 459;
    c.label = "OUTING_ODDS - odds ";   // a field label without its mark gets it
    ASSERT_TRUE(writechartchoice(c));
    EXPECT_EQ(testsupport::readFile(home / "formchart.dat"), "1 459 OUTING_ODDS - odds (FC)\n");
    EXPECT_EQ(readchartchoice().label, "OUTING_ODDS - odds (FC)");
    c.label = "CHART COLUMN - SPD speed";
    c.offset = 0;
    ASSERT_TRUE(writechartchoice(c));
    EXPECT_EQ(testsupport::readFile(home / "formchart.dat"), "1 0 CHART COLUMN - SPD speed\n");
    ASSERT_TRUE(writechartchoice(CHARTCHOICE{}));
    EXPECT_EQ(testsupport::readFile(home / "formchart.dat"), "0 0 \n");
}

// ---- A hand-made race -------------------------------------------------------------------

struct OUTINGVALUES {
    float odds, fps, twofr, onefr;
    uint8_t finalpct;
    uint8_t nocount;
    const char* track;
};

// The field catalogue the charts read: two outing fields marked for the
// chart, one not, and a starter field.
void writecatalogue(const testsupport::TempHome& home) {
    struct FIELD {
        const char* name;
        const char* description;
        int16_t type, size, offset;
    } fields[] = {
        {"ANIMAL_POWER", "power (FC)", kTypeFloat, 4, 129 + 135},
        {"OUTING_ODDS", "odds; above 0 = the horse ran (FC)", kTypeFloat, 4, kOutingAt + 105},
        {"OUTING_DISTANCE", "distance in yards", kTypeShort, 2, kOutingAt + 112},
        {"OUTING_FINALPCT", "final-time percentile; 128 none (FC)", kTypeByte, 1, kOutingAt + 209},
    };
    std::string data;
    for (const FIELD& f : fields) {
        DICTENTRY e{};
        std::snprintf(e.name, sizeof e.name, "%s", f.name);
        std::snprintf(e.description, sizeof e.description, "%s", f.description);
        e.type = f.type;
        e.size = f.size;
        e.offset = f.offset;
        data.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    testsupport::writeFile(home / "dbmethod", data);
    testsupport::writeFile(home / "dbcomponent", "");
}

void resetall() {
    methodstate = METHODSTATE{};
    formchartstate = FORMCHART{};
    columnbuilder = COLUMNBUILDER{};
    resetevalcontext();
    engine::resetracestate();
    engine::rated = engine::RATEDSTATE{};
    engine::ppstate = engine::PPSTATE{};
    engine::tuning = engine::TUNINGSTATE{};
}

// Horse slot h of the image with its outings (newest first).
void horse(int h, const char* name, const char* program, const std::vector<OUTINGVALUES>& outings) {
    store::HORSEBLOCK& b = engine::racestate.image.horse[h];
    std::strncpy(b.animal.name, name, sizeof b.animal.name);
    std::strncpy(b.animal.program, program, sizeof b.animal.program);
    std::strncpy(b.animal.jockey, "J SMITH", sizeof b.animal.jockey);
    std::strncpy(b.animal.trainer, "T JONES", sizeof b.animal.trainer);
    for (size_t k = 0; k < outings.size(); k++) {
        store::OUTINGSLOT& o = b.slot[k];
        std::memcpy(o.date, "2026110", 7);
        o.date[7] = char('9' - k);
        std::memcpy(o.track, outings[k].track, 3);
        o.odds = outings[k].odds;
        o.segspeed[7] = outings[k].fps;
        o.pacefig[1] = outings[k].twofr;
        o.pacefig[0] = outings[k].onefr;
        o.finalpct = outings[k].finalpct;
        o.nocount = outings[k].nocount;
    }
}

// Four starters: ALPHA with a filtered outing, one that did not run and a
// missing value; BRAVO with ten even outings; CHARLIE shipped in; DELTA
// without outings.
void handmaderace() {
    store::setfield(engine::racestate.image.header.key, "AQU 20261213-05");
    horse(0, "ALPHA", "1",
          {{3.5f, 55.5f, 50.25f, 48, 80, 0, "AQU"},
           {2.0f, 54, 49, 47, 70, 1, "AQU"},      // filtered out
           {0.0f, 53, 48, 46, 60, 0, "AQU"},      // did not run
           {4.0f, M, 47, 45, 128, 0, "AQU"},      // FPS missing
           {5.0f, 52, 46, 44, 50, 0, "BEL"}});
    std::vector<OUTINGVALUES> even;
    for (int k = 0; k < 10; k++) even.push_back({1.0f + k, 50.0f + k, 45.0f + k, 40.0f + k, uint8_t(60 + k), 0, "AQU"});
    horse(1, "BRAVO", "2", even);
    horse(2, "CHARLIE", "3", {{6.0f, 58, 52, 51, 90, 0, "BEL"}, {7.0f, 57, 51, 50, 85, 0, "BEL"}});
    horse(3, "DELTA", "4A", {});
    engine::racestate.imageblocks = 4;
    engine::takesnapshot();
}

class ChartData : public ::testing::Test {
protected:
    testsupport::TempHome home;
    void SetUp() override {
        resetall();
        writecatalogue(home);
        handmaderace();
    }
    void TearDown() override {
        freemethoddatatable();
        freecomponentdatatable();
        resetall();
    }
    static std::vector<float> series(int h, int s) {
        std::vector<float> v;
        for (int k = 0; k < kChartOutings; k++) v.push_back(formchartstate.points[h][k][s]);
        return v;
    }
};

TEST_F(ChartData, DefaultSeriesSkipFilteredUnrunAndMissingOutings) {
    chartpoints(CHARTCHOICE{});
    EXPECT_EQ(series(0, 0), (std::vector<float>{55.5f, M, M, M, 52, M, M, M, M, M}));
    EXPECT_EQ(series(0, 1), (std::vector<float>{50.25f, M, M, 47, 46, M, M, M, M, M}));
    EXPECT_EQ(series(0, 2), (std::vector<float>{48, M, M, 45, 44, M, M, M, M, M}));
    EXPECT_EQ(series(1, 0)[9], 59.0f);
    EXPECT_EQ(series(3, 0), std::vector<float>(10, M));   // no outings
    EXPECT_EQ(series(5, 0), std::vector<float>(10, M));   // an empty slot
    // A value above 1e9 is missing too.
    engine::racestate.image.horse[2].slot[0].pacefig[0] = 3e9f;
    chartpoints(CHARTCHOICE{});
    EXPECT_EQ(formchartstate.points[2][0][2], M);
    EXPECT_EQ(formchartstate.points[2][0][1], 52.0f);
}

TEST_F(ChartData, FieldModeReadsThroughTheCatalogueAnd128IsMissing) {
    CHARTCHOICE c;
    c.mode = 1;
    c.offset = 1;   // never used to read: the label names the entry
    c.label = "OUTING_FINALPCT - final-time percentile; 128 none (FC)";
    chartpoints(c);
    for (int s = 0; s < kChartSeries; s++)
        EXPECT_EQ(series(0, s), (std::vector<float>{80, M, M, M, 50, M, M, M, M, M})) << s;
    EXPECT_EQ(series(2, 1), (std::vector<float>{90, 85, M, M, M, M, M, M, M, M}));
    // A name no entry carries charts nothing.
    c.label = "OUTING_NOSUCH - x (FC)";
    chartpoints(c);
    EXPECT_EQ(series(1, 0), std::vector<float>(10, M));
    // Mode 0 with a field label is the default chart.
    c.mode = 0;
    c.label = "OUTING_FINALPCT - final-time percentile; 128 none (FC)";
    chartpoints(c);
    EXPECT_EQ(series(0, 0)[0], 55.5f);
}

TEST_F(ChartData, ColumnModeGivesOneValuePerWindowStart) {
    COLUMN col{};
    std::strcpy(col.name, "ODD1");
    std::strcpy(col.description, "the odds of the newest outing");
    std::strcpy(col.step[0], "MAX(OUTING_ODDS 1)");
    ASSERT_EQ(writecolumn(col), int(sizeof col));
    evalcontext.factor[0][1] = 12.5f;   // the method's own column 0
    CHARTCHOICE c;
    c.mode = 1;
    c.label = "CHART COLUMN - ODD1 the odds of the newest outing";
    chartpoints(c);
    EXPECT_EQ(series(1, 0), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(series(1, 2), series(1, 0));
    // The outing that did not run leaves a gap; the filtered one is not charted.
    EXPECT_EQ(series(0, 0)[2], M);
    EXPECT_EQ(series(0, 0)[1], M);
    EXPECT_EQ(series(0, 0)[0], 3.5f);
    EXPECT_EQ(series(0, 0)[4], 5.0f);
    EXPECT_EQ(series(2, 0), (std::vector<float>{6, 7, M, M, M, M, M, M, M, M}));
    EXPECT_EQ(evalcontext.windowstart, 0);
    EXPECT_EQ(evalcontext.factor[0][1], 12.5f);   // given back
    EXPECT_STREQ(methodstate.builderimage.name, "ODD1");
    // A column that cannot be read charts nothing.
    c.label = "CHART COLUMN - NONE x";
    chartpoints(c);
    EXPECT_EQ(series(1, 0), std::vector<float>(10, M));
}

TEST_F(ChartData, ScaleWidensAndHoldsTheDefaultWithin0To100) {
    struct Case {
        int mode;
        std::vector<float> values;   // horse 0's series 0, outings 1..
        float high, low;
    };
    const std::vector<Case> cases = {
        {0, {40, 60}, 64, 36},            // 20% of the range at both ends
        {1, {40, 60}, 62, 38},            // 10%
        {0, {10, 95}, 100, 0},            // held within 0..100
        {1, {10, 95}, 103.5f, 1.5f},      // a field chart's is not
        {1, {-20, -10}, -9, -21},
        {1, {50, 50}, 51, 49},            // equal values
        {0, {50}, 51, 49},                // one point
        {0, {100}, 100, 99},              // one point at the top, held
        {0, {0}, 1, 0},
        {0, {150, 160}, 100, 99},         // beyond the range: held and not flat
        {0, {}, 100, 0},                  // no point
        {1, {}, 100, 0},
    };
    for (const Case& c : cases) {
        for (auto& horse : formchartstate.points)
            for (auto& point : horse)
                for (float& v : point) v = M;
        for (size_t k = 0; k < c.values.size(); k++) formchartstate.points[0][k][0] = c.values[k];
        formchartstate.points[6][0][0] = 1000;   // no horse in slot 6: not counted
        float high = 0, low = 0;
        chartscale(c.mode, high, low);
        EXPECT_FLOAT_EQ(high, c.high) << c.mode << " " << c.values.size();
        EXPECT_FLOAT_EQ(low, c.low) << c.mode << " " << c.values.size();
    }
}

TEST_F(ChartData, StarterTitlesAndRankHolders) {
    EXPECT_EQ(startertitle(1, 2), "2(2) BRAVO   J SMITH   T JONES");
    EXPECT_EQ(startertitle(2, 1), "3(1) CHARLIE   J SMITH   T JONES (SHIPPED - BELMONT)");
    EXPECT_EQ(startertitle(3, 4), "4A(4) DELTA   J SMITH   T JONES (NO PP DATA)");
    std::memcpy(engine::racestate.image.horse[2].slot[0].track, "ZZQ", 3);
    engine::racestate.image.horse[1].animal.state = engine::kHorseScratched;
    EXPECT_EQ(startertitle(2, 1), "3(1) CHARLIE   J SMITH   T JONES (SHIPPED - ZZQ)");
    EXPECT_EQ(startertitle(1, 2), "2(2) BRAVO   J SMITH   T JONES   (! SCRATCHED !)");
    EXPECT_FALSE(chartlines(1));   // scratched
    EXPECT_FALSE(chartlines(3));   // no outings
    EXPECT_TRUE(chartlines(0));
    EXPECT_EQ(startertitle(5, 1), "");
    // Unranked: slot order; ranked: by rank, none past the last.
    EXPECT_EQ(rankholder(1), 0);
    EXPECT_EQ(rankholder(4), 3);
    EXPECT_EQ(rankholder(5), -1);
    const float ranks[] = {3, 1, 4, 2};
    std::copy(ranks, ranks + 4, engine::rated.race.rank);
    EXPECT_EQ(rankholder(1), 1);
    EXPECT_EQ(rankholder(2), 3);
    EXPECT_EQ(rankholder(5), -1);
    EXPECT_EQ(rankholder(0), -1);
}

TEST_F(ChartData, FieldLinesOfTheDataChoice) {
    EXPECT_EQ(chartfieldlines(), (std::vector<std::string>{"OUTING_ODDS - odds; above 0 = the horse ran ",
                                                           "OUTING_FINALPCT - final-time percentile; 128 none "}));
}

// ---- The chart screen on the null window -----------------------------------------------

// A click on the action of a staged form with the code, then a key the
// waits stop at.
void pick(const char* form, int code) {
    for (const twform::Point& p : testsupport::stagedPoints(form))
        if (p.type == twform::kPtAction && p.code == code) {
            const int x = (screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2;
            const int y = (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2;
            platform::nullwindow::post({platform::kMsgLButtonDown, 0, platform::packPoint(x, y)});
            platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
            return;
        }
    ADD_FAILURE() << form << " has no item " << code;
}

class ChartScreen : public formtest::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
        testsupport::clearshippedmethods(home.path());  // its own methods and columns
        resetall();
        writecatalogue(home);
        handmaderace();
        screen::installeditor();
        launches.clear();
        screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view argument) {
            launches.push_back(std::string(program) + " " + std::string(argument));
        };
        // BRAVO ranks first, then CHARLIE, ALPHA, DELTA.
        const float ranks[] = {3, 1, 2, 4};
        std::copy(ranks, ranks + 4, engine::rated.race.rank);
    }
    void TearDown() override {
        freemethoddatatable();
        freecomponentdatatable();
        resetall();
        screen::closesubpagefile();
        FormTest::TearDown();
    }
    static inline std::vector<std::string> launches;

    static std::string field(int n) {
        const int index = screen::findfield(screen::kPtText, n);
        char buf[128] = {};
        screen::getfieldtext(index, buf, sizeof buf - 1, 0);
        std::string s = buf;
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    // The colours of the chart lines left in the chart box of the back buffer.
    static std::set<int> linecolours() {
        const int index = screen::findfield(screen::kPtInput, 1);
        const uint8_t* p = screen::pointat(index);
        EXPECT_NE(p, nullptr);
        if (!p) return {};
        const int x1 = screen::pixelx(screen::be16(p + 3)) + 1, y1 = screen::pixely(screen::be16(p + 5)) + 1;
        const int x2 = screen::pixelx(screen::be16(p + 7)) - 1, y2 = screen::pixely(screen::be16(p + 9)) - 1;
        std::set<int> found;
        const screen::BACKBUFFER& b = screen::drawsurface();
        for (int c : {7, 3, 1, 6, 5, 11, 2})
            for (int y = y1; y < y2 && !found.count(c); y++)
                for (int x = x1; x < x2; x++)
                    if (b.get(x, y) == screen::colourpixel(uint8_t(c))) {
                        found.insert(c);
                        break;
                    }
        return found;
    }
};

TEST_F(ChartScreen, StartersInRankOrderAndTheColourCycle) {
    struct Case {
        std::vector<int> picks;
        int first, last;
        const char* title;
        std::set<int> colours;
    };
    const std::vector<Case> cases = {
        {{}, 1, 1, "2(1) BRAVO   J SMITH   T JONES", {7}},
        {{1}, 1, 2, "3(2) CHARLIE   J SMITH   T JONES (SHIPPED - BELMONT)", {7, 3}},
        {{1, 1}, 1, 3, "1(3) ALPHA   J SMITH   T JONES", {7, 3, 1}},
        {{1, 1, 1}, 1, 4, "4A(4) DELTA   J SMITH   T JONES (NO PP DATA)", {7, 3, 1}},   // no lines
        {{1, 1, 1, 1}, 1, 1, "2(1) BRAVO   J SMITH   T JONES", {7}},   // after the last: a fresh start
        {{1, 1, 4}, 3, 3, "1(3) ALPHA   J SMITH   T JONES", {1}},     // the last one alone, its colour kept
        {{1, 4, 1}, 2, 3, "1(3) ALPHA   J SMITH   T JONES", {3, 1}},
    };
    for (const Case& c : cases) {
        formchartstate = FORMCHART{};
        for (int code : c.picks) pick("fchart.plt", code);
        formchart();
        EXPECT_EQ(formchartstate.first, c.first) << c.picks.size();
        EXPECT_EQ(formchartstate.last, c.last) << c.picks.size();
        EXPECT_EQ(field(1), c.title) << c.picks.size();
        EXPECT_EQ(linecolours(), c.colours) << c.picks.size();
        EXPECT_EQ(field(42), kChartLegend);
        EXPECT_EQ(field(2), "62.80");   // the scale of every starter: 40..59 widened by 20%
        EXPECT_EQ(field(7), "36.20");
        EXPECT_EQ(evalcontext.windowstart, 0);
        EXPECT_EQ(testsupport::readFile(home / "formchart.dat"), "0 0 \n");
    }
    // A click off the items draws the next starter too; help opens the text.
    formchartstate = FORMCHART{};
    click(2, 2);
    platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    pick("fchart.plt", 5);
    formchart();
    EXPECT_EQ(formchartstate.last, 2);
    EXPECT_EQ(launches, (std::vector<std::string>{"notepad.exe \\torvroot\\fchart.txt"}));
}

TEST_F(ChartScreen, DataChoiceOfAFieldAndAColumnKeptInTheFile) {
    // A field: the second line of the choice.
    pick("fchart.plt", 2);
    pick("fcdatasel.plt", 2);
    formchart();
    EXPECT_EQ(formchartstate.choice.mode, 1);
    EXPECT_EQ(formchartstate.choice.label, "OUTING_FINALPCT - final-time percentile; 128 none (FC)");
    EXPECT_EQ(formchartstate.choice.offset, kOutingAt + 209);
    EXPECT_EQ(formchartstate.choice.type, kTypeByte);
    EXPECT_EQ(field(42), "OUTING_FINALPCT - final-time percentile; 128 none");
    EXPECT_EQ(field(1), "2(1) BRAVO   J SMITH   T JONES");
    EXPECT_EQ(field(2), "94.00");   // 50..90 widened by 10%
    EXPECT_EQ(field(7), "46.00");
    EXPECT_EQ(testsupport::readFile(home / "formchart.dat"),
              "1 563 OUTING_FINALPCT - final-time percentile; 128 none (FC)\n");
    // Read back at the next start.
    formchartstate = FORMCHART{};
    formchart();
    EXPECT_EQ(formchartstate.choice.mode, 1);
    EXPECT_EQ(formchartstate.choice.label, "OUTING_FINALPCT - final-time percentile; 128 none (FC)");
    EXPECT_EQ(field(2), "94.00");

    // A column, through the column list of the chart.
    COLUMN col{};
    std::strcpy(col.name, "ODD1");
    std::strcpy(col.description, "newest odds");
    std::strcpy(col.step[0], "MAX(OUTING_ODDS 1)");
    ASSERT_EQ(writecolumn(col), int(sizeof col));
    pick("fchart.plt", 2);
    pick("fcdatasel.plt", 105);
    pick("columnx3a.plt", 1);
    formchart();
    EXPECT_EQ(formchartstate.choice.mode, 1);
    EXPECT_EQ(formchartstate.choice.label, "CHART COLUMN - ODD1 newest odds");
    EXPECT_EQ(field(42), "CHART COLUMN - ODD1 newest odds");
    EXPECT_EQ(evalcontext.windowstart, 0);
    EXPECT_EQ(formchartstate.points[1][9][0], 10.0f);
    EXPECT_EQ(testsupport::readFile(home / "formchart.dat"), "1 0 CHART COLUMN - ODD1 newest odds\n");

    // Back to the default chart; the data choice left without a choice keeps it.
    pick("fchart.plt", 3);
    pick("fchart.plt", 2);
    formchart();
    EXPECT_EQ(formchartstate.choice.mode, 0);
    EXPECT_EQ(formchartstate.choice.label, "");
    EXPECT_EQ(field(42), kChartLegend);
    EXPECT_EQ(testsupport::readFile(home / "formchart.dat"), "0 0 \n");
}

TEST_F(ChartScreen, DataChoicePages) {
    // 23 marked fields: three pages, the last not full.
    std::string data;
    for (int i = 0; i < 23; i++) {
        DICTENTRY e{};
        std::snprintf(e.name, sizeof e.name, "OUTING_F%02d", i);
        std::snprintf(e.description, sizeof e.description, "field %d (FC)", i);
        e.type = kTypeFloat;
        e.size = 4;
        e.offset = int16_t(kOutingAt + 105);
        data.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    testsupport::writeFile(home / "dbmethod", data);
    struct Case {
        std::vector<int> picks;
        int page;
        const char* first;   // text field 1
    };
    const std::vector<Case> cases = {
        {{}, 0, "OUTING_F00 - field 0"},
        {{102}, 1, "OUTING_F10 - field 10"},
        {{102, 102}, 2, "OUTING_F20 - field 20"},
        {{102, 102, 102}, 0, "OUTING_F00 - field 0"},   // the page was not full: back to 0
        {{101}, 0, "OUTING_F00 - field 0"},             // not below 0
        {{102, 101}, 0, "OUTING_F00 - field 0"},
    };
    for (const Case& c : cases) {
        formchartstate.datapage = 0;
        for (int code : c.picks) pick("fcdatasel.plt", code);
        int16_t mode = 0, offset = 0;
        std::string label;
        EXPECT_EQ(formchartdata(mode, offset, label), 0);
        EXPECT_EQ(formchartstate.datapage, c.page) << c.picks.size();
        EXPECT_EQ(field(1), c.first) << c.picks.size();
    }
    // The page is kept for the next choice; a line picked gives its entry.
    formchartstate.datapage = 0;
    pick("fcdatasel.plt", 102);
    pick("fcdatasel.plt", 4);
    int16_t mode = 0, offset = 0;
    std::string label;
    EXPECT_EQ(formchartdata(mode, offset, label), 1);
    EXPECT_EQ(label, "OUTING_F13 - field 13 (FC)");
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(offset, kOutingAt + 105);
    EXPECT_EQ(formchartstate.datapage, 1);
    pick("fcdatasel.plt", 106);
    EXPECT_EQ(formchartdata(mode, offset, label), 0);
    EXPECT_EQ(field(1), "OUTING_F10 - field 10");
    EXPECT_EQ(launches, (std::vector<std::string>{"notepad.exe \\torvroot\\fchart.txt"}));
}

TEST_F(ChartScreen, GoldenFrameOfTheDefaultChart) {
    // The staged screen file's glyphs and colours: the frame shows its text.
    screen::colourblind = false;
    ASSERT_EQ(screen::readrttw(0, ""), 1);
    screen::loadfonts();
    for (int k = 0; k < 3; k++) pick("fchart.plt", 1);
    formchart();
    ASSERT_EQ(formchartstate.last, 4);
    const std::string got = home / "formchart.png";
    const screen::BACKBUFFER& frame = screen::backbuffer;
    ASSERT_TRUE(platform::writePng(
        got, platform::FRAMEVIEW{frame.pixels.data(), screen::geometry.W + 1, screen::geometry.H + 1, frame.pitch}));
    const std::string golden = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/formchart_default.png";
    if (std::getenv("TORVANE_REGEN_GOLDEN"))
        std::filesystem::copy_file(got, golden, std::filesystem::copy_options::overwrite_existing);
    std::vector<uint32_t> a, b;
    int aw = 0, ah = 0, bw = 0, bh = 0;
    ASSERT_TRUE(platform::readPng(got, a, aw, ah));
    ASSERT_TRUE(platform::readPng(golden, b, bw, bh)) << golden;
    EXPECT_EQ(aw, bw);
    EXPECT_EQ(ah, bh);
    EXPECT_TRUE(a == b) << "the chart differs from " << golden;
}

// ---- The scratch toggle on a generated race ---------------------------------------------

class ChartScratch : public formtest::FormTest {
protected:
    fixturegen::FIXTURESUMMARY made;
    int cards = 0;

    void SetUp() override {
        FormTest::SetUp();
        testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
        resetall();
        engine::culling = engine::CULLINGSTATE{};
        engine::cardstate = engine::CARDSTATE{};
        engine::cardscreen = engine::CARDSCREEN{};
        engine::displays = engine::DISPLAYSTATE{};
        reportstate = REPORTSTATE{};
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESPEC spec;
        spec.races = 40;
        spec.tracks = 1;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
        store::RACEKEYPARTS card;
        ASSERT_TRUE(store::splitracekey(made.fullrace, card));
        engine::clearcalcdata();
        ASSERT_EQ(engine::loadcalcdata(), 1);
        ASSERT_EQ(store::opendatabases(1), 1);
        std::memcpy(engine::racestate.track, card.track, 4);
        std::memcpy(engine::racestate.date, card.date, 9);
        engine::racestate.racenumber = int16_t(card.racenumber);
        engine::racestate.noadvance = 1;
        static int* shown = nullptr;
        shown = &cards;
        engine::cardscreen.showbookpage = [](std::string_view book, int page) {
            (*shown)++;
            std::string name(book);
            uint8_t p = uint8_t(page);
            return screen::showbookpage(name.c_str(), &p, 0);
        };
        engine::cardscreen.showform = [](std::string_view form, int page, int kind) {
            return screen::showform(std::string(form).c_str(), page, kind);
        };
        screen::installeditor();
        screen::services.runprogram = [](bool, bool, std::string_view, std::string_view) {};
        methodstate.METHODTYPE = kMethodStandard;
        for (int f = 0; f < engine::kFactors; f++) engine::tuning.profile.weight[f] = 1;
        ASSERT_EQ(raterace(), 0);
    }
    void TearDown() override {
        engine::closeprintfile();
        store::closedatabases();
        engine::clearcalcdata();
        resetall();
        FormTest::TearDown();
    }
    // dbtool's named fields of the race, read with the set closed.
    std::string dbtoolread() {
        store::closedatabases();
        platform::SpawnOptions opts;
        opts.stdoutFile = home / "dbtool.txt";
        const std::string bin = std::string(TORVANE_BINARY_DIR) + "/bin/dbtool";
        EXPECT_EQ(testsupport::runbounded({bin, "read", "races", made.fullrace}, opts, 60000), 0);
        EXPECT_EQ(store::opendatabases(1), 1);
        return testsupport::readFile(home / "dbtool.txt");
    }
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            out.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }
};

TEST_F(ChartScratch, ToggledTwiceTheStoredRaceIsAsBeforeAndRatedEachTime) {
    const std::string before = testsupport::readFile(home / "dbraces");
    const std::string fields = dbtoolread();
    const int h = rankholder(1);
    ASSERT_GE(h, 0);
    const std::string name(store::fieldtext(engine::racestate.image.horse[h].animal.name));
    ASSERT_EQ(engine::racestate.image.horse[h].animal.state, engine::kHorseIn);

    // Scratched: only the state byte of that starter changed, and the race
    // was rated again from the stored record.
    cards = 0;
    pick("fchart.plt", 6);
    formchart();
    EXPECT_EQ(cards, 1);
    EXPECT_EQ(engine::racestate.image.horse[h].animal.state, engine::kHorseScratched);
    EXPECT_EQ(store::fieldtext(engine::racestate.image.horse[h].animal.name), name);
    const std::string once = testsupport::readFile(home / "dbraces");
    ASSERT_EQ(once.size(), before.size());
    int changed = 0;
    for (size_t i = 0; i < once.size(); i++)
        if (once[i] != before[i]) {
            changed++;
            EXPECT_EQ((i % sizeof(store::RACE) - offsetof(store::RACE, animal)) % sizeof(store::ANIMAL), 224u);
            EXPECT_EQ(int(once[i]), 1);
        }
    EXPECT_EQ(changed, 1);
    const std::vector<std::string> a = lines(fields), b = lines(dbtoolread());
    ASSERT_EQ(a.size(), b.size());
    std::vector<std::string> differ;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) differ.push_back(b[i]);
    ASSERT_EQ(differ.size(), 1u);
    EXPECT_NE(differ[0].find(".state = 1"), std::string::npos) << differ[0];

    // Put back: walk to its rank and toggle again.
    const float rank = engine::rated.race.rank[h];
    ASSERT_GE(rank, 1.0f);
    EXPECT_EQ(rankholder(int(rank)), h);
    for (int r = 1; r < int(rank); r++) pick("fchart.plt", 1);
    pick("fchart.plt", 6);
    cards = 0;
    formchart();
    EXPECT_EQ(cards, 1);
    EXPECT_EQ(engine::racestate.image.horse[h].animal.state, engine::kHorseIn);
    EXPECT_TRUE(testsupport::readFile(home / "dbraces") == before);
    EXPECT_EQ(dbtoolread(), fields);
}

TEST_F(ChartScratch, ARaceNotStoredIsNotMarked) {
    store::setfield(engine::racestate.image.header.key, "ZZZ 20010101-01");
    const int h = rankholder(1);
    const std::string before = testsupport::readFile(home / "dbraces");
    EXPECT_FALSE(togglescratch(h));
    EXPECT_EQ(engine::racestate.image.horse[h].animal.state, engine::kHorseIn);
    EXPECT_NE(screen::forms.notice.find("COULD NOT BE STORED"), std::string::npos);
    EXPECT_TRUE(testsupport::readFile(home / "dbraces") == before);
}

} // namespace
