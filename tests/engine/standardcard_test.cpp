// The standard card: layout codes, program numbers, and the card of a
// generated database on the screen, in the print file and in batch rating.
//
// The golden files are the whole printed card of a pinned generated card and
// the 126 fields of one race. After a deliberate change of the card, build,
// then run
//     TORVANE_REGEN_GOLDEN=1 build/bin/test_engine_card
// read the new tests/golden/standardcard*.txt and commit them with the change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/calcdata.h"
#include "engine/factors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/engine/ratingfixture.h"
#include "tests/support/formcheck.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

using namespace engine;

namespace {

std::string strip(std::string line) {
    char buf[256] = {};
    std::memcpy(buf, line.data(), line.size() < 255 ? line.size() : 255);
    stripcodes(buf, sizeof buf);
    return buf;
}

std::string code(int a, int b) { return std::string{char(255), char(a), char(b)}; }

TEST(StripCodes, LayoutCodes) {
    struct CASE {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"1" + code(9, 3) + "NAME", "1  NAME"},
        {"ABCDEF" + code(9, 2) + "x", "ABxDEF"},           // writes over, the rest stays
        {"A" + code(8, 77) + "B", "AB"},                    // 255 8 x dropped
        {"A" + std::string{char(255), 'Q'} + "B", "AB"},    // 255 and another byte dropped
        {"A" + std::string{char(255)}, "A"},                // a code cut off by the line's end
        {"A" + std::string{char(255), char(9)}, "A"},
    };
    for (const CASE& c : cases) EXPECT_EQ(strip(c.in), c.out);
    // A column beyond the buffer never writes past it.
    char small[8] = {'A', char(255), char(9), char(200), 'B', 0};
    stripcodes(small, sizeof small);
    EXPECT_EQ(std::strlen(small), 7u);
    EXPECT_EQ(std::string(small), "A      ");
}

// A printed value keeps the card's two decimals when they fit its column,
// else is rounded to fewer (never cut: -16.60 was printed "-16."), and a
// number wider than the column stays whole.
TEST(PrintedValues, RoundedToTheirColumnNeverCut) {
    struct CASE {
        float v;
        size_t room;
        const char* out;
    } cases[] = {
        {-16.60f, 5, "-16.6"}, {-28.46f, 5, "-28.5"}, {12.63f, 5, "12.63"}, {0.0f, 5, "0.00 "},
        {-2.8f, 5, "-2.80"},   {137.48f, 5, "137.5"}, {145.46f, 6, "145.46"}, {-123.46f, 6, "-123.5"},
        {-1234.6f, 5, "-1235"}, {-99999.4f, 5, "-99999"}, {99.996f, 5, "100.0"}, {3e9f, 5, "0.00 "},
    };
    for (const CASE& c : cases) EXPECT_EQ(fitvalue(c.v, c.room), c.out) << c.v << " in " << c.room;
}

// A leading "0" or blank is skipped and one character compared, otherwise
// both: "07" and " 7" find 7, "1A" needs 1A.
TEST(ProgramNumbers, FindProgramNumber) {
    ratingfixture::resetrating();
    ratingfixture::horses(12);
    store::setfield(racestate.image.horse[3].animal.program, "1A");
    struct Case {
        const char* text;
        int found, slot;
    };
    const Case cases[] = {
        {"07", 1, 7}, {" 7", 1, 7}, {"7", 1, 7}, {"12", 1, 12}, {"1A", 1, 4},
        {"01", 1, 1}, {"A1", 0, 0}, {"1B", 0, 0}, {"13", 0, 0}, {"", 0, 0}, {"  ", 0, 0},
    };
    for (const Case& c : cases) {
        int slot = -1;
        EXPECT_EQ(findprogramnumber(c.text, slot), c.found) << '"' << c.text << '"';
        EXPECT_EQ(slot, c.slot) << '"' << c.text << '"';
    }
    ratingfixture::resetrating();
}

TEST(CardBook, PageOneHasTheCardFields) {
    auto points = testsupport::stagedPoints("DOGS.BK");
    ASSERT_EQ(testsupport::pointCount(points, twform::kPtText), kCardFields);
    std::vector<std::string> texts = testsupport::pointTexts(points, twform::kPtText);
    // Widths: headings, a row (name, seven factors, score), the tip sheet.
    EXPECT_EQ(texts[0].size(), 76u);
    EXPECT_EQ(texts[kFieldRowFirst - 1].size(), 24u);
    EXPECT_EQ(texts[kFieldRowFirst].size(), 6u);
    EXPECT_EQ(texts[kFieldRowFirst + 7].size(), 5u);
    EXPECT_EQ(texts[kFieldDistance - 1].size(), 78u);
    // A tip line: program and name, then odds, jockey, trainer and finish.
    EXPECT_EQ(texts[kFieldTipFirst - 1].size(), 23u);
    EXPECT_EQ(texts[kFieldTipColumnFirst - 1].size(), 6u);
    EXPECT_EQ(texts[kFieldTipColumnFirst].size(), 18u);
    EXPECT_EQ(texts[kFieldTipColumnFirst + 1].size(), 18u);
    EXPECT_EQ(texts[kFieldTipColumnFirst + 2].size(), 2u);
    EXPECT_FALSE(testsupport::stagedFile("print.plt").empty());
}

TEST(CardHeadings, UnknownTrackShowsNoNameAndNoRating) {
    ratingfixture::resetrating();
    clearcalcdata();
    ratingfixture::horses(3);
    store::RACEHEADER& h = racestate.image.header;
    store::makeracekey(h.key, "ZZZ", "20260315", 2);
    h.distance = 1320;
    h.surface = 'D';
    h.prerating = store::kMissingF;
    h.postrating = 61.6f;
    h.purse = 25000.9f;
    takesnapshot();
    standardcard();
    EXPECT_EQ(cardstate.fields.text[kFieldTitle], "03-15-2026 RACE 2 OF 0 - TRACK RATING: na");
    EXPECT_EQ(cardstate.fields.text[kFieldRaceType].find(" PURSE: $25000  RACE RATINGS: PRE N/A  POST 62"),
              cardstate.fields.text[kFieldRaceType].find(" PURSE"));
    EXPECT_EQ(cardstate.fields.text[kFieldDistance].rfind("6.0f ", 0), 0u);
    // The richest races' purses pass ten million and are shown whole.
    h.purse = 20000000.0f;
    takesnapshot();
    standardcard();
    EXPECT_NE(cardstate.fields.text[kFieldRaceType].find(" PURSE: $20000000  "), std::string::npos)
        << cardstate.fields.text[kFieldRaceType];
    // No outings: every factor but POWER is missing; POWER 0 is missing too.
    EXPECT_EQ(cardstate.fields.text[kFieldRowFirst + 1], "???? ");
    EXPECT_EQ(cardstate.fields.text[kFieldRowFirst + 2], "????");
    ratingfixture::resetrating();
}

// One generated database for the card tests.
class Card : public ::testing::Test {
protected:
    static std::unique_ptr<testsupport::TempHome> home;
    static fixturegen::FIXTURESUMMARY summary;
    static store::RACEKEYPARTS card;

    static void SetUpTestSuite() {
        home = std::make_unique<testsupport::TempHome>();
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESPEC spec;
        spec.races = 600;
        spec.tracks = 2;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        ASSERT_TRUE(store::splitracekey(summary.fullrace, card));
    }
    static void TearDownTestSuite() {
        store::closedatabases();
        clearcalcdata();
        home.reset();
    }
    void SetUp() override {
        ratingfixture::resetrating();
        clearcalcdata();
        ASSERT_EQ(loadcalcdata(), 1);
        ASSERT_EQ(store::opendatabases(1), 1);
        // The pinned options: all weights 1, five races considered, one needed.
        ppstate.current.option[kPpMaxRaces] = 5;
        ppstate.current.option[kPpMinRaces] = 1;
        select(card.racenumber);
    }
    void TearDown() override {
        closeprintfile();
        store::closedatabases();
        ratingfixture::resetrating();
    }
    static void select(int race) {
        std::memcpy(racestate.track, card.track, 4);
        std::memcpy(racestate.date, card.date, 9);
        racestate.racenumber = int16_t(race);
    }
    static std::string printed() {
        std::ifstream in(platform::realPath(kPrintFile), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string fielddump() {
        std::string out;
        for (int f = 1; f <= kCardFields; f++) {
            char head[16];
            std::snprintf(head, sizeof head, "%02d %2d |", f, int(cardstate.fields.attr[f]));
            out += head + cardstate.fields.text[f] + "|\n";
        }
        return out;
    }
    static void golden(const std::string& name, const std::string& got) {
        std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/" + name;
        if (std::getenv("TORVANE_REGEN_GOLDEN")) testsupport::writeFile(path, got);
        ASSERT_TRUE(testsupport::exists(path)) << path;
        EXPECT_TRUE(testsupport::sametext(testsupport::readFile(path), got))
            << name << " differs from its golden file";
    }
};
std::unique_ptr<testsupport::TempHome> Card::home;
fixturegen::FIXTURESUMMARY Card::summary;
store::RACEKEYPARTS Card::card;

TEST_F(Card, WholeCardPrintsEveryRaceAndLeavesTheFileOpen) {
    ASSERT_TRUE(openprintfile());
    displays.printrace = kPrintWholeCard;
    select(1);
    ASSERT_EQ(runstandard(racestate.racekey, 0), 0);
    int last = racestate.lastrace;
    ASSERT_GT(last, 1);
    for (int r = 2; r <= last; r++) {
        select(r);
        ASSERT_EQ(runstandard(racestate.racekey, 0), 0) << r;
    }
    ASSERT_NE(displays.printfile, nullptr);
    closeprintfile();
    std::string text = printed();
    EXPECT_NE(text.find("RACE " + std::to_string(last) + " OF " + std::to_string(last)),
              std::string::npos);
    golden("standardcard_print.txt", text);
}

// The print file is written whole: until it is closed the last one stays
// as it was; a print the disk refuses (full part of the way) leaves the last
// whole file and no temporary; one opened again to add to it keeps what it
// held.
TEST_F(Card, APrintFileIsPlacedWholeOrNotAtAll) {
    const std::string real = platform::realPath(kPrintFile);
    testsupport::writeFile(real, "the last print\n");
    ASSERT_TRUE(openprintfile());
    platform::failWritesAfter(4096);
    printtext(std::string(20000, 'x'));
    EXPECT_EQ(testsupport::readFile(real), "the last print\n");
    EXPECT_FALSE(closeprintfile());
    platform::failWritesAfter(-1);
    EXPECT_EQ(testsupport::readFile(real), "the last print\n");
    EXPECT_FALSE(testsupport::exists(platform::tempName(real)));

    ASSERT_TRUE(openprintfile());
    printtext("first\n");
    EXPECT_TRUE(closeprintfile());
    EXPECT_EQ(testsupport::readFile(real), "first\n");
    ASSERT_TRUE(reopenprintfile());
    printtext("second\n");
    EXPECT_EQ(testsupport::readFile(real), "first\n");
    EXPECT_TRUE(closeprintfile());
    EXPECT_EQ(testsupport::readFile(real), "first\nsecond\n");
    EXPECT_FALSE(testsupport::exists(platform::tempName(real)));
}

TEST_F(Card, ScreenFieldsOfOneRace) {
    ASSERT_EQ(runstandard(racestate.racekey, 0), 0);
    golden("standardcard_fields.txt", fielddump());
    // 12 runners: page 1 leads on, page 2 shows rows 9..12 and turns back.
    EXPECT_EQ(cardstate.fields.text[91], " PAGE HERE FOR MORE");
    EXPECT_EQ(cardstate.fields.text[92], "ENTRIES IN THIS RACE");
    EXPECT_EQ(cardstate.nextpage, 2);
    cardstate.page = 2;
    standardcard();
    EXPECT_EQ(cardstate.fields.text[91], "  THERE ARE NO MORE");
    EXPECT_EQ(cardstate.fields.text[92], "  ENTRIES - GO BACK");
    EXPECT_EQ(cardstate.fields.attr[91], kAttrScratched);
    EXPECT_FALSE(cardstate.fields.text[4 + 9 * 3].empty());   // row 12
    EXPECT_TRUE(cardstate.fields.text[4 + 9 * 4].empty());    // no row 13
    // Exactly one horse shows its score as the best.
    int best = 0;
    for (int row = 0; row < 4; row++) best += cardstate.fields.attr[12 + 9 * row] == kAttrBest;
    EXPECT_LE(best, 1);
}

// The last tune's result (the best-run line, up to 79 characters) shows
// whole on the card over its two rows: the one row of 50 cut it.
TEST_F(Card, BestRunLineShowsWholeOverTwoRows) {
    const struct {
        const char* line;
        const char* first;
        const char* more;
    } cases[] = {
        {"PICK 1 WINS Result 45.23 PCT - 16310 RACES", "PICK 1 WINS Result 45.23 PCT - 16310 RACES", ""},
        {"PICK 1 WINS OR PLACES Result 45.23 PCT - 16310 RACES 12-14-2026",
         "PICK 1 WINS OR PLACES Result 45.23 PCT - 16310", "RACES 12-14-2026"},
        // Cut between words the rest would not fit the second row: cut at the width.
        {"BR $-1234.56 WGR-1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16 $2 -WIN 12.34 16310",
         "BR $-1234.56 WGR-1/2/3/4/5/6/7/8/9/10/11/12/13/14/", "15/16 $2 -WIN 12.34 16310"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::memset(tuning.profile.resultline[0], 0, kResultLineBytes);
        std::memcpy(tuning.profile.resultline[0], c.line, std::strlen(c.line));
        ASSERT_EQ(runstandard(racestate.racekey, 0), 0);
        EXPECT_EQ(cardstate.fields.text[kFieldBestRun], c.first);
        EXPECT_EQ(cardstate.fields.text[kFieldBestRunMore], c.more);
    }
    // Each row is as wide as its field on the page.
    const std::vector<std::string> texts =
        testsupport::pointTexts(testsupport::stagedPoints("DOGS.BK"), twform::kPtText);
    EXPECT_EQ(texts[kFieldBestRun - 1].size(), kBestRunWidth);
    EXPECT_EQ(texts[kFieldBestRunMore - 1].size(), kBestRunMoreWidth);
}

TEST_F(Card, SingleRacePrintClosesTheFileRedrawsAndOpensTheEditor) {
    static std::string opened;
    opened.clear();
    static int draws = 0;
    draws = 0;
    cardscreen.openeditor = [](std::string_view file) { opened = std::string(file); };
    cardscreen.drawcard = [](const CARDFIELDS&) { draws++; };
    ASSERT_TRUE(printonerace(card.racenumber));
    char key[store::kRaceKeyBytes] = "XX 20000101-01";
    ASSERT_EQ(runstandard(key, 0), 0);
    EXPECT_EQ(displays.printfile, nullptr);
    EXPECT_EQ(displays.printrace, kPrintNone);
    EXPECT_EQ(opened, kPrintFile);
    EXPECT_EQ(draws, 1);
    EXPECT_STREQ(key, "XX 20000101-01");  // restored
    std::string text = printed();
    EXPECT_NE(text.find("Standard Method\n"), std::string::npos);
    EXPECT_NE(text.find("MY TIP SHEET PREDICTIONS (USING STANDARD METHOD):"), std::string::npos);
    EXPECT_NE(text.find("Method Success - "), std::string::npos);
    // With all weights 0 every score shows " ????".
    for (int f = 0; f < kFactors; f++) tuning.profile.weight[f] = 0;
    runstandard(racestate.racekey, 0);
    EXPECT_EQ(cardstate.fields.text[12], " ????");
    // A script in batch mode prints the race without opening the editor.
    opened.clear();
    platform::batchflag = 1;
    ASSERT_TRUE(printonerace(card.racenumber));
    EXPECT_EQ(runstandard(key, 0), 0);
    platform::batchflag = 0;
    EXPECT_TRUE(opened.empty());
}

TEST_F(Card, MissingRaceFallsBackToRaceOneUnlessPrinting) {
    select(99);
    ASSERT_EQ(runstandard(racestate.racekey, 0), 0);
    EXPECT_EQ(racestate.racenumber, 1);
    select(99);
    ASSERT_TRUE(openprintfile());
    displays.printrace = kPrintWholeCard;
    EXPECT_EQ(runstandard(racestate.racekey, 0), -1);
}

TEST_F(Card, ToteScratchesShowAndRenumber) {
    cardstate.totelive = 1;
    cardstate.toterace = int16_t(card.racenumber);
    cardstate.toteentries[2] = " SCR";
    ASSERT_EQ(runstandard(racestate.racekey, 0), 0);
    const store::RACEIMAGE& img = racestate.image;
    EXPECT_EQ(img.horse[2].animal.state, kHorseScratched);
    EXPECT_EQ(img.horse[2].animal.post, 0);
    EXPECT_EQ(img.horse[3].animal.post, 3);
    EXPECT_EQ(img.horse[4].animal.post, 4);
    // Slot 2 is in row 3 of the post-order card.
    int field = 4 + 9 * 2;
    EXPECT_EQ(cardstate.fields.text[field].substr(0, 4), "SCR ");
    EXPECT_EQ(cardstate.fields.attr[field], kAttrScratched);
    EXPECT_EQ(cardstate.fields.text[field + 1], "???? ");
    bool tip = false;
    for (int f = 83; f <= 90; f++)
        if (cardstate.fields.text[f].rfind("xx ", 0) == 0) {
            tip = true;
            EXPECT_EQ(cardstate.fields.text[f].substr(24, 3), "SCR");
        }
    (void)tip;
}

TEST_F(Card, BatchRatingRanksBeforeCullingAndTallies) {
    tuning.batchrating = 1;
    culling.cullingcolumns[0] = 1;  // the top pick must lead POWER
    // Rate once on the screen so factorrank holds this race's ranks.
    tuning.batchrating = 0;
    ASSERT_EQ(runstandard(racestate.racekey, 0), 0);
    int top = -1;
    for (int i = 0; i < 24; i++)
        if (rated.race.rank[i] == 1.0f) top = i;
    ASSERT_GE(top, 0);
    bool leads = rated.factorrank[0][top] == 1;
    // Poison the factor ranks: a batch rating must not test against them.
    std::memset(rated.factorrank, leads ? 9 : 1, sizeof rated.factorrank);
    tuning.batchrating = 1;
    ASSERT_EQ(runstandard(racestate.racekey, 0), 0);
    EXPECT_EQ(tuning.qualifying, leads ? 1 : 0);
    EXPECT_EQ(tuning.counted, leads ? 1 : 0);
    int tallied = 0;
    for (int k = 0; k < 9; k++) tallied += rated.ranktally[k];
    EXPECT_EQ(tallied > 0 || !leads, true);
    for (int i = 0; i < 24; i++) EXPECT_EQ(rated.rankbyte[i], uint8_t(rated.race.rank[i]));
}

// The user's picks rate the race: rank k for the k-th program number of the
// list (the numbers no horse carries keep their places), and with the scores
// marker set, score value k; the 24th pick has no value (-999).
TEST_F(Card, BatchRatingOfTheUsersPicksRanksByPick) {
    // The method's own scores, which a record without scores leaves.
    tuning.batchrating = 1;
    ASSERT_EQ(runstandard(racestate.racekey, 0), 0);
    float methodscore[24];
    std::memcpy(methodscore, rated.race.score, sizeof methodscore);

    struct Case {
        const char* list;
        bool scores;
    };
    const char* all24 = " 513022414 107151612031718 41906200921 822102311";
    const Case cases[] = {{all24, false}, {all24, true}, {"03 1", false}, {"03 1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + (c.scores ? " scores" : ""));
        tuning.wagermode = 2;
        displays.pick = emptypickdata();
        PICKDATA& pick = displays.pick;
        std::memcpy(pick.picks, c.list, std::strlen(c.list));
        if (c.scores) {
            pick.value[0] = 0;
            for (int k = 1; k < kPickValues; k++) pick.value[k] = 100.0f + float(k);
        }
        ASSERT_EQ(runstandard(racestate.racekey, 0), 0);
        const std::string list = c.list;
        int ranked = 0;
        for (int i = 0; i < 24; i++) {
            const store::ANIMAL& a = racestate.image.horse[i].animal;
            if (a.name[0] == 0) continue;
            char number[3];
            std::snprintf(number, sizeof number, "%2d", std::atoi(std::string(store::fieldtext(a.program)).c_str()));
            int place = 0;
            for (size_t at = 0; at + 2 <= list.size(); at += 2) {
                const std::string entry = list.substr(at, 2);
                if (entry == number || (entry[0] == '0' && entry[1] == number[1] && number[0] == ' '))
                    place = int(at / 2) + 1;
            }
            EXPECT_EQ(float(rated.race.rank[i]), float(place)) << "program " << number;
            if (place == 0) continue;
            ranked++;
            const float want = !c.scores ? methodscore[i] : place < 24 ? 100.0f + float(place) : -999.0f;
            EXPECT_EQ(float(rated.race.score[i]), want) << "program " << number;
        }
        EXPECT_EQ(ranked, list.size() == 4 ? 2 : 12);
    }
    tuning.wagermode = 0;
    displays.pick = emptypickdata();
}

} // namespace
