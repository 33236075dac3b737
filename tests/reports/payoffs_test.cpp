// The payoffs page: its form, the exotic cost over the card's lines, the
// listing and marking of a result, the items, on a generated race.
//
// The golden file tests/golden/payoffs.txt is what `reportstool payoffs`
// prints for the generated race of 12 runners after dbtool gave it a dead
// heat for first and a trifecta of 120.00 (all five exotics paid). After a
// deliberate change of the page or of fixturegen, build, then run
//     TORVANE_REGEN_GOLDEN=1 build/bin/test_reports --gtest_filter='PayoffsTool.*'
// read the differences, look at the picture it leaves in the build folder
// (payoffs.png), and commit the golden file with the change.
#include "reports/payoffs.h"

#include "builder/method.h"
#include "engine/ratedrace.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/reports/racescreen.h"
#include "tests/support/formcheck.h"
#include "tuning/scripttune.h"
#include "tuning/wager.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using reports::permproduct;

TEST(PayoffsForm, FieldsAndItems) {
    auto pts = testsupport::stagedPoints("payoffs.plt");
    EXPECT_EQ(testsupport::pointCount(pts, twform::kPtText), reports::kPayExoticFirst + 3 * reports::kPayExotics - 1);
    EXPECT_EQ(testsupport::pointCodes(pts, twform::kPtAction), testsupport::codeRange(1, 5));
    const std::vector<std::string> texts = testsupport::pointTexts(pts, twform::kPtText);
    ASSERT_EQ(texts.size(), 100u);
    EXPECT_EQ(texts[0].size(), size_t(reports::kPayRaceWidth));
    // Room for 24 finishers: the last row's odds are point 82.
    EXPECT_EQ(texts[1].size(), 3u);
    EXPECT_EQ(texts[81].size(), texts[3].size());
    EXPECT_EQ(texts[reports::kPayExoticFirst - 1].size(), 16u);
}

// The line count over the card's first eight lines (line 1 at index 0): the
// deepest line holding one of finishers 1..n; unknown when one of them is
// not on the eight lines.
TEST(Permproduct, LineCountOverTheCardsLines) {
    struct Case {
        int n;
        std::vector<uint8_t> lines;  // finish positions of card lines 1..
        int k;
        float product;
    } cases[] = {
        {2, {1, 2, 5, 4}, 2, 2},                     // top two lines: one exacta
        {2, {3, 1, 4, 2}, 4, 12},                    // lines 2 and 4: 4 x 3
        {3, {1, 2, 3}, 3, 6},
        {3, {6, 3, 5, 1, 7, 8, 2, 4}, 7, 210},       // 7 x 6 x 5
        {4, {4, 3, 2, 1}, 4, 24},
        {4, {5, 6, 7, 8, 9, 1, 2, 3, 4}, 0, 1},      // the 4th finisher on line 9
        {2, {1, 3, 4, 5, 6, 7, 8, 9, 2}, 0, 1},      // below line 8: unknown
        {2, {}, 0, 1},                               // none found
        {3, {0, 1, 0, 2}, 0, 1},                     // the third not listed
        {2, {1, 1, 3}, 2, 2},                        // a dead heat for first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n=" << c.n << " case k=" << c.k);
        engine::rated = engine::RATEDSTATE{};
        for (size_t i = 0; i < c.lines.size(); i++) engine::rated.race.pickfinish[i] = c.lines[i];
        float value = 1;
        EXPECT_EQ(permproduct(c.n, value), c.k);
        EXPECT_EQ(value, c.product);
    }
    engine::rated = engine::RATEDSTATE{};
}

class Payoffs : public racescreen::RaceScreen {
protected:
    void SetUp() override {
        RaceScreen::SetUp();
        tuning::selectstate = tuning::SELECTSTATE{};
        engine::rated = engine::RATEDSTATE{};
        itemat.clear();
        using namespace screen;
        ASSERT_EQ(showform(reports::kPayoffsForm, 1, kFormPointsOnly), 0);
        for (int i = 0; i < fields.pointcount; i++) {
            const uint8_t* p = pointat(i);
            uint16_t x1, y1, x2, y2;
            if (p[0] != kPtAction || !pointbox(p, x1, y1, x2, y2)) continue;
            itemat[pointcode(p)] = {(pixelx(x1) + pixelx(x2)) / 2, (pixely(y1) + pixely(y2)) / 2};
        }
        ASSERT_EQ(itemat.size(), 5u);
        // A result the tests can read: slots 0, 1, 2, 3 finish 1, 2, 3, 4,
        // the rest after them; every payoff set.
        store::RACETRAILER& t = trailer();
        for (int j = 0; j < store::kSlots; j++) t.finish[j] = j < engine::racestate.imageblocks ? uint8_t(j + 1) : 0;
        for (int p = 0; p < 3; p++)
            for (int c = 0; c < 3; c++) t.pays[p][c] = float(10 * (p + 1) + c);
        t.quinella = 30;
        t.exacta = 40;
        t.trifecta = 120;
        t.superfecta = 500;
    }
    static store::RACETRAILER& trailer() { return engine::racestate.image.trailer; }
    static void draw() { ASSERT_TRUE(reports::drawpayoffspage(false)); }
};

TEST_F(Payoffs, ExoticsTakeThreePointsOnlyWhenPaidAndTheBoxIsHalfTheTrifecta) {
    draw();
    EXPECT_EQ(trimmed(field(86)), "$2 QUINELLA");
    EXPECT_EQ(trimmed(field(95)), "$1 BOX-TRIFECTA");
    EXPECT_EQ(trimmed(field(96)), "60.00");
    float box = 0;
    std::memcpy(&box, reinterpret_cast<const uint8_t*>(&trailer()) + reports::kBoxTrifectaOffset, sizeof box);
    EXPECT_EQ(box, 60.0f);
    // A quinella of 0 takes no points: the exacta moves up.
    trailer().quinella = 0;
    draw();
    EXPECT_EQ(trimmed(field(86)), "$2 EXACTA");
    EXPECT_EQ(trimmed(field(87)), "40.00");
    EXPECT_EQ(trimmed(field(98)), "");
    // Point 1: the race key, and the race type's name from column 18.
    const std::string race = field(1);
    EXPECT_EQ(race.substr(0, 16), std::string(engine::racestate.image.header.key, 15) + " ");
    EXPECT_NE(race.substr(18).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(race.size(), 40u);
}

TEST_F(Payoffs, ARaceWithoutAResultListsNothing) {
    std::memset(&trailer(), 0, sizeof(store::RACETRAILER));
    draw();
    for (int n : {2, 3, 4, 5, 20, 86, 87}) EXPECT_EQ(trimmed(field(n)), "") << n;
}

TEST_F(Payoffs, ADeadHeatListsBothWinnersAndTheSecondTakesSecondPlaceCells) {
    trailer().finish[1] = 1;  // slots 0 and 1 both first, slot 2 third
    trailer().pays[1][0] = 0;
    draw();
    const store::HORSEBLOCK* h = engine::racestate.image.horse;
    EXPECT_EQ(trimmed(field(3)), std::string(store::fieldtext(h[0].animal.name)));
    EXPECT_EQ(trimmed(field(9)), std::string(store::fieldtext(h[1].animal.name)));
    EXPECT_EQ(trimmed(field(11)), "-----");   // second place's win cell: not paid
    EXPECT_EQ(trimmed(field(12)), "21.00");
    EXPECT_EQ(trimmed(field(15)), std::string(store::fieldtext(h[2].animal.name)));
    char odds[64];
    std::snprintf(odds, sizeof odds, "ODDS: ML %2.2f PT %2.2f", double(h[0].animal.mlodds), double(h[0].animal.odds));
    EXPECT_EQ(trimmed(field(4)), odds);
    // The fourth finisher: three points, no pay cells.
    EXPECT_EQ(trimmed(field(20)), std::string(store::fieldtext(h[3].animal.program)));
    EXPECT_EQ(trimmed(field(21)), std::string(store::fieldtext(h[3].animal.name)));
}

// A pay cell is marked when the listed horse's rank is the cell's value of
// the table: first 1 1 1, second 1 2 2, third 1 2 3.
TEST_F(Payoffs, PayCellsMarkedByTheMethodsRanks) {
    struct Case {
        float rank[3];       // ranks of the first three finishers
        bool marked[3][3];   // their win, place, show cells
    } cases[] = {
        {{1, 2, 3}, {{true, true, true}, {false, true, true}, {false, false, true}}},
        {{2, 1, 3}, {{false, false, false}, {true, false, false}, {false, false, true}}},
        {{3, 2, 1}, {{false, false, false}, {false, true, true}, {true, false, false}}},
        {{4, 5, 6}, {{false, false, false}, {false, false, false}, {false, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rank[0] << c.rank[1] << c.rank[2]);
        for (int k = 0; k < 3; k++) engine::rated.race.rank[k] = c.rank[k];
        draw();
        for (int p = 0; p < 3; p++)
            for (int cell = 0; cell < 3; cell++)
                EXPECT_EQ(attr(5 + 6 * p + cell) == reports::kColourPayMatched, c.marked[p][cell]) << p << cell;
    }
}

// An exotic is marked when it paid more than the unit cost times the tickets
// over the card's lines; unknown lines leave it plain.
TEST_F(Payoffs, ExoticsMarkedWhenThePayoffBeatsTheirCost) {
    auto marked = [](int n) { return attr(n) == reports::kColourExoticProfit; };
    engine::RATEDRACE& rr = engine::rated.race;
    const uint8_t lines[8] = {2, 1, 3, 4, 5, 6, 7, 8};
    std::memcpy(rr.pickfinish, lines, sizeof lines);
    trailer().quinella = 4.5f;   // 2 x 2 x 1 = 4
    trailer().exacta = 3.9f;     // not above 4
    tuning::selectstate.exoticbase[2] = 1.0f;   // trifecta unit 1: 3 x 2 x 1 = 6
    trailer().trifecta = 13;     // box 6.5: above 6 too
    trailer().superfecta = 48;   // 2 x 24 = 48: not above
    draw();
    EXPECT_TRUE(marked(86) && marked(87) && marked(88));
    EXPECT_FALSE(marked(89) || marked(90));
    EXPECT_TRUE(marked(92) && marked(95));
    EXPECT_FALSE(marked(98));
    // The fourth finisher off the card's lines: the superfecta cost is unknown.
    trailer().superfecta = 1000;
    rr.pickfinish[3] = 9;
    draw();
    EXPECT_FALSE(marked(98));
    rr.pickfinish[3] = 4;
    draw();
    EXPECT_TRUE(marked(98));
}

TEST_F(Payoffs, PreviousStopsAtRaceOneAndNextMovesTheCard) {
    engine::racestate.racenumber = 1;
    EXPECT_FALSE(reports::payoffsitem(reports::kPayPreviousRace));
    EXPECT_EQ(engine::racestate.racenumber, 1);
    EXPECT_EQ(std::string(engine::racestate.image.header.key + 13, 2), "01");
    EXPECT_FALSE(reports::payoffsitem(reports::kPayNextRace));
    EXPECT_EQ(engine::racestate.racenumber, 2);
    EXPECT_EQ(std::string(engine::racestate.image.header.key + 13, 2), "02");
    EXPECT_TRUE(reports::payoffsitem(reports::kPayTroubleWords));
    EXPECT_EQ(launched, (std::vector<std::string>{"notepad.exe trouble.txt"}));
}

// Items 4 and 5 reach the chart code with the race's own number, in text and
// line-chart mode; the chart mode is restored when the page is left.
TEST_F(Payoffs, ChartItemsReachTheChartCodeAndTheModeIsRestored) {
    static std::vector<std::string> calls;
    calls.clear();
    reports::reportshooks.fetchracechart = [](std::string_view path, int race, uint8_t mode) {
        calls.push_back("fetch " + std::string(path) + " " + std::to_string(race) + " " + std::to_string(mode));
        return 1;
    };
    reports::reportshooks.getserverfile = [](std::string_view file, bool) {
        calls.push_back("get " + std::string(file));
        return 1;
    };
    const std::string key(engine::racestate.image.header.key, 15);
    std::string letters = key.substr(0, 3);
    if (letters[2] == ' ') letters.resize(2);
    const std::string page = "\\torvroot\\rebuild\\" + letters + "\\" + letters + key.substr(4, 8) + "C.HTM";
    const int race = std::atoi(key.substr(13).c_str());
    reports::outingsstate.chartmode = 0;
    EXPECT_FALSE(reports::payoffsitem(reports::kPayTextChart));
    EXPECT_EQ(calls, (std::vector<std::string>{"fetch " + page + " " + std::to_string(race) + " 1"}));
    // A visit: the line chart (the tool fetched first), then the input ends.
    calls.clear();
    reports::outingsstate.chartmode = 0;
    click(reports::kPayLineChart);
    reports::payoffspage();
    EXPECT_EQ(calls, (std::vector<std::string>{"get Plotvane.Exe", "fetch " + page + " " + std::to_string(race) + " 2"}));
    EXPECT_EQ(reports::outingsstate.chartmode, 0);
}

TEST(PayoffsTool, GoldenFieldsOfADeadHeatWithEveryExotic) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    fixturegen::FIXTURESPEC spec;
    spec.races = 200;
    spec.tracks = 2;
    fixturegen::FIXTURESUMMARY made;
    std::string error;
    ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
    store::closedatabases();
    const std::string bin = std::string(TORVANE_BINARY_DIR) + "/bin/";
    platform::SpawnOptions opts;
    opts.stdoutFile = home / "out.txt";
    // Slots 0 and 1 dead-heat for first, slot 2 third, slot 3 fourth, and
    // every exotic paid (a trifecta of 120.00).
    ASSERT_EQ(testsupport::runbounded({bin + "dbtool", "set", "races", made.fullrace, "t.finish[0]=1", "t.finish[1]=1",
                                       "t.finish[2]=3", "t.finish[3]=4", "t.quinella=15.6", "t.exacta=33.2",
                                       "t.trifecta=120", "t.superfecta=480.4", "t.pays[0]=6.2", "t.pays[1]=4.2",
                                       "t.pays[2]=3.1", "t.pays[3]=5.8", "t.pays[4]=4.4", "t.pays[5]=3.3",
                                       "t.pays[6]=0", "t.pays[7]=0", "t.pays[8]=4.1"},
                                      opts, 60000),
              0)
        << testsupport::readFile(home / "out.txt");
    const std::string png = home / "payoffs.png";
    ASSERT_EQ(testsupport::runbounded({bin + "reportstool", "payoffs", made.fullrace, png}, opts, 60000), 0)
        << testsupport::readFile(home / "out.txt");
    const std::string got = testsupport::readFile(home / "out.txt");
    const std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/payoffs.txt";
    if (std::getenv("TORVANE_REGEN_GOLDEN")) {
        testsupport::writeFile(path, got);
        testsupport::writeFile(std::string(TORVANE_BINARY_DIR) + "/payoffs.png", testsupport::readFile(png));
    }
    EXPECT_TRUE(testsupport::sametext(testsupport::readFile(path), got));
    EXPECT_NE(got.find("|60.00   |"), std::string::npos);
    EXPECT_TRUE(platform::fileExists(png));
}

} // namespace
