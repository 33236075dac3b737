// The Selvanna picks: the picks file converted into "pickdata" (compared
// byte by byte with records built here) with the lines it skips in
// "notfound.fil", the record reader in each mode, the race key it selects,
// and the menu codes that need no stored races. The import and wager test
// over stored races as the program wires them: tests/shell/selvanna_test.cpp.
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "reports/hooks.h"
#include "reports/selvanna.h"
#include "tests/shell/screensfixture.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/wagertest.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using engine::PICKDATA;

// A record as the import writes it.
PICKDATA record(const char* date, const char* track, int race, const char* text, const char* picks,
                std::vector<float> values = {}) {
    PICKDATA p = engine::emptypickdata();
    std::memcpy(p.date, date, std::strlen(date));
    std::memcpy(p.track, track, std::strlen(track));
    p.racenumber = uint8_t(race);
    std::memcpy(p.text, text, std::strlen(text));
    std::memcpy(p.picks, picks, std::strlen(picks));
    for (size_t i = 0; i < values.size(); i++) p.value[i] = values[i];
    return p;
}

std::string bytes(const PICKDATA& p) { return std::string(reinterpret_cast<const char*>(&p), sizeof p); }

class Selvanna : public screenstest::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        reset();
        platform::makeFolder(platform::realPath("\\torvroot\\mypicks"));
    }
    void TearDown() override {
        reset();
        ScreensTest::TearDown();
    }
    static void reset() {
        reports::pickdatanext(2);
        tuning::closenotfound();
        reports::selvanna = reports::SELVANNASTATE{};
        reports::reportshooks = reports::REPORTSHOOKS{};
        engine::tuning = engine::TUNINGSTATE{};
        engine::culling = engine::CULLINGSTATE{};
        engine::displays.pick = engine::emptypickdata();
        engine::resetracestate();
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
    }
    // Imports `text` as a picks file; the import's result.
    int import(const std::string& text) {
        testsupport::writeFile(home / "mypicks/tips.csv", text);
        std::FILE* f = std::fopen((home / "mypicks/tips.csv").c_str(), "r");
        EXPECT_NE(f, nullptr);
        if (!f) return -2;
        const int rc = reports::importselvanna(f);
        std::fclose(f);
        return rc;
    }
    std::string notfound() {
        tuning::closenotfound();
        return testsupport::exists(home / "notfound.fil") ? testsupport::readFile(home / "notfound.fil") : "";
    }
};

// The Part's edge cases and the mends, one file: each line either becomes
// the next record or is listed as skipped; the counts are the records
// written.
TEST_F(Selvanna, ImportWritesTheValidRacesAndListsTheRest) {
    const std::string longtext(300 - std::strlen("20261201,AQU,8,,0102"), 'T');
    const std::string line300 = "20261201,AQU,8," + longtext + ",0102";
    ASSERT_EQ(line300.size(), 300u);
    const std::string line301 = "20261201,AQU,8," + longtext + "X,0102";
    const std::string picks50(50, '1');
    const std::vector<std::string> lines = {
        "TIP SHEET - DAILY,6.5,G1 ANYTHING",
        "20261201,AQU,3,TWO PICKS,0704",                                // five fields: no values
        "* a comment between races",
        "20261201,AQU,4,THREE CHARACTERS,123",                          // invalid: odd
        "20261201,CD,5,TWO LETTER TRACK,01020304,,0,9.5,8.25,7",        // track "CD ", scores
        "2026121,AQU,6,BAD DATE,0102",                                  // invalid date
        "2026120X,AQU,6,BAD DATE,0102",
        "20261201,A1Q,6,BAD TRACK,0102",
        "20261201,AQUX,6,LONG TRACK,0102",
        "20261201,AQU,0,RACE NAUGHT,0102",
        "20261201,AQU,100,RACE 100,0102",
        "20261201,AQU,,NO RACE,0102",
        line301,                                                        // over 300 bytes: skipped whole
        line300,                                                        // 300 bytes: read
        "20261201,BEL,99,A FREE TEXT LONGER THAN ITS FIELD," + picks50, // cut to 19 and 48
        "20261201,BEL,2,SIXTEEN,0102,5,1,2,3,4,5,6,7,8,9,10,11,12",     // fields past 16 not read
        "20261201,BEL,1,,",                                             // an empty list is even
        "",                                                             // the end of the file
        "20261201,AQU,7,AFTER THE END,0102",
    };
    std::string text;
    for (size_t i = 0; i < lines.size(); i++) text += lines[i] + (i % 2 ? "\r\n" : "\n");
    engine::culling.trackcondition = 3;
    engine::culling.classlevel = 7;
    engine::culling.distanceclass = 2;
    ASSERT_EQ(import(text), 0);

    const std::vector<PICKDATA> want = {
        record("20261201", "AQU", 3, "TWO PICKS", "0704"),
        record("20261201", "CD ", 5, "TWO LETTER TRACK", "01020304", {0, 9.5f, 8.25f, 7}),
        record("20261201", "AQU", 8, std::string(19, 'T').c_str(), "0102"),
        record("20261201", "BEL", 99, "A FREE TEXT LONGER ", std::string(48, '1').c_str()),
        record("20261201", "BEL", 2, "SIXTEEN", "0102", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
        record("20261201", "BEL", 1, "", ""),
    };
    std::string expected;
    for (const PICKDATA& p : want) expected += bytes(p);
    const std::string got = testsupport::readFile(home / "pickdata");
    ASSERT_EQ(got.size(), expected.size());
    for (size_t r = 0; r < want.size(); r++)
        EXPECT_EQ(got.substr(r * 178, 178), expected.substr(r * 178, 178)) << "record " << r + 1;
    EXPECT_EQ(reports::selvanna.records, 6);
    EXPECT_EQ(tuning::tunestate.backtestraces, 6);

    // In file order: the bad race lines, then the long line.
    std::string inorder = std::string(reports::kImportHeading) + "\n\n";
    for (size_t i : {3u, 5u, 6u, 7u, 8u, 9u, 10u, 11u})
        inorder += std::string(reports::kInvalidLine) + lines[i] + "\n";
    inorder += std::string(reports::kLongLine) + line301.substr(0, 300) + "\n";
    EXPECT_TRUE(testsupport::sametext(inorder, notfound()));

    // The header's distance and grade; every condition, class and distance.
    EXPECT_EQ(tuning::selectstate.distance, 1430);
    EXPECT_STREQ(tuning::selectstate.grade, "G1");
    EXPECT_EQ(engine::culling.trackcondition, 0);
    EXPECT_EQ(engine::culling.classlevel, 0);
    EXPECT_EQ(engine::culling.distanceclass, 0);
}

// The header: the text after the first '-'; a header without one sets
// nothing. A file with nothing to skip leaves no report.
TEST_F(Selvanna, HeaderDistanceAndGrade) {
    struct Case {
        const char* header;
        int32_t distance;
        const char* grade;
    };
    const Case cases[] = {
        {"NO DASH HERE,6,G1", 777, "XY"},
        {"PICKS - FIRST,6,G1", 1320, "G1"},
        {"PICKS-X,1320Y,A", 1320, "A "},
        {"PICKS - X,8.5, AB", 1870, "AB"},
        {"PICKS - X,7,ABC", 1540, "AB"},
        {"PICKS - ONLY ONE FIELD", 0, "  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        tuning::selectstate.distance = 777;
        std::strcpy(tuning::selectstate.grade, "XY");
        ASSERT_EQ(import(std::string(c.header) + "\n20261201,AQU,1,,0102\n"), 0);
        EXPECT_EQ(tuning::selectstate.distance, c.distance);
        EXPECT_STREQ(tuning::selectstate.grade, c.grade);
        EXPECT_EQ(reports::selvanna.records, 1);
    }
    EXPECT_EQ(notfound(), "");
}

TEST_F(Selvanna, CheckFinishOrderAndPlainNames) {
    struct Order {
        int mode;
        const char* picks;
        int result;
    };
    for (const Order& o : {Order{1, "", 1}, Order{1, "0102", 1}, Order{1, "123", 0}, Order{1, "1", 0},
                           Order{0, "0102", 0}, Order{2, "0102", 0}, Order{0, "123", 0}})
        EXPECT_EQ(reports::checkfinishorder(o.mode, o.picks), o.result) << o.mode << " " << o.picks;
    struct Name {
        const char* given;
        const char* plain;
    };
    for (const Name& n : {Name{" TIPS.CSV", "TIPS.CSV"}, Name{"tips.csv  ", "tips.csv"}, Name{"../tips.csv", ""},
                          Name{"a/b.csv", ""}, Name{"a\\b.csv", ""}, Name{"C:tips.csv", ""}, Name{"..", ""},
                          Name{"", ""}, Name{"   ", ""}})
        EXPECT_EQ(reports::plainpicksname(n.given), n.plain) << '"' << n.given << '"';
}

// Records read back in each mode; a short last record ends the reading with
// the race key's first byte 255.
TEST_F(Selvanna, PickDataNextInEachMode) {
    EXPECT_EQ(reports::pickdatanext(0), 0);  // no file
    const PICKDATA one = record("20261130", "CD ", 5, "ONE", "0102", {0, 1.5f});
    const PICKDATA two = record("20261201", "AQU", 12, "TWO", "0304");
    testsupport::writeFile(home / "pickdata", bytes(one) + bytes(two) + bytes(one).substr(0, 100));

    EXPECT_EQ(reports::pickdatanext(0), 1);
    EXPECT_STREQ(engine::racestate.racekey, "CD  20261130-05");
    EXPECT_EQ(engine::racestate.racenumber, 5);
    EXPECT_EQ(bytes(engine::displays.pick), bytes(one));
    EXPECT_EQ(reports::pickdatanext(7), 1);  // any other mode: nothing read
    EXPECT_EQ(reports::selvanna.recordnumber, 1);
    EXPECT_EQ(reports::pickdatanext(1), 2);
    EXPECT_STREQ(engine::racestate.racekey, "AQU 20261201-12");
    EXPECT_EQ(engine::racestate.racenumber, 12);
    EXPECT_EQ(bytes(engine::displays.pick), bytes(two));
    EXPECT_EQ(reports::pickdatanext(1), 0);  // the short record
    EXPECT_EQ(uint8_t(engine::racestate.racekey[0]), 255);
    EXPECT_EQ(bytes(engine::displays.pick), bytes(two));
    EXPECT_EQ(reports::pickdatanext(2), 1);
    EXPECT_EQ(reports::selvanna.pickdata, nullptr);
    EXPECT_EQ(reports::pickdatanext(1), 0);  // closed
    // Opened again: from record 1.
    EXPECT_EQ(reports::pickdatanext(0), 1);
    EXPECT_EQ(reports::pickdatanext(0), 1);
    EXPECT_STREQ(engine::racestate.racekey, "CD  20261130-05");
    // An empty file: the first read is short.
    reports::pickdatanext(2);
    testsupport::writeFile(home / "pickdata", "");
    engine::resetracestate();
    EXPECT_EQ(reports::pickdatanext(0), 0);
    EXPECT_EQ(uint8_t(engine::racestate.racekey[0]), 255);
}

TEST_F(Selvanna, PickDataKey) {
    struct Case {
        const char* track;
        int race;
        const char* key;
    };
    for (const Case& c : {Case{"AQU", 1, "AQU 20261201-01"}, Case{"CD ", 12, "CD  20261201-12"},
                          Case{"CD", 99, "CD  20261201-99"}}) {
        reports::pickdatakey(record("20261201", c.track, c.race, "", ""));
        EXPECT_STREQ(engine::racestate.racekey, c.key);
        EXPECT_EQ(engine::racestate.racenumber, c.race);
    }
}

// The codes that need no stored races: 3 turns the picks mode off; 5 edits
// the picked file, or "new.csv" when none is picked; 4 with a preset name
// that is not a plain name, or with nothing picked, says so and ends with
// the picks mode 0 and nothing imported.
TEST_F(Selvanna, MenuCodesWithoutRaces) {
    struct PICKER {
        int rc = -1;
        std::string name;
        std::vector<std::string> calls;
    };
    static PICKER picker;
    picker = PICKER{};
    reports::reportshooks.pickfile = [](std::string_view pattern, const char* form, std::string_view title,
                                        std::string_view, char*& result) {
        picker.calls.push_back(std::string(pattern) + " " + form + " " + std::string(title));
        static char buf[32];
        std::snprintf(buf, sizeof buf, "%s", picker.name.c_str());
        result = buf;
        return picker.rc;
    };
    engine::tuning.wagermode = 2;
    reports::selvannamenu(reports::kSelvannaOff);
    EXPECT_EQ(engine::tuning.wagermode, 0);

    reports::selvannamenu(reports::kSelvannaEdit);
    testsupport::writeFile(home / "mypicks/mine.csv", "MINE - X,6,A\n");
    picker.rc = 1;
    picker.name = "mine.csv";
    reports::selvannamenu(reports::kSelvannaEdit);
    EXPECT_EQ(launches, (std::vector<std::string>{"notepad.exe \\torvroot\\mypicks\\new.csv (wait)",
                                                  "notepad.exe \\torvroot\\mypicks\\mine.csv (wait)"}));
    EXPECT_EQ(picker.calls.size(), 2u);
    EXPECT_EQ(picker.calls[0], "\\torvroot\\mypicks\\*.csv getmypks.tmp Selvanna CSV Import File List");
    EXPECT_EQ(engine::tuning.wagermode, 0);

    picker.rc = 0;
    reports::selvannamenu(reports::kSelvannaImport);
    EXPECT_EQ(screen::forms.notice, reports::kNoPicksFiles);
    EXPECT_EQ(screen::forms.noticecolour, reports::kNoPicksColour);
    EXPECT_EQ(engine::tuning.wagermode, 0);

    for (const char* name : {" ../MINE.CSV", " SUB\\MINE.CSV", "  "}) {
        reports::selvanna.tipsheetfile = name;
        reports::selvanna.preset = 1;
        reports::selvannamenu(reports::kSelvannaImport);
        EXPECT_EQ(screen::forms.notice.rfind("NOT A SELVANNA FILE NAME", 0), 0u) << name;
        EXPECT_EQ(reports::selvanna.preset, 0);
        EXPECT_EQ(engine::tuning.wagermode, 0);
    }
    EXPECT_EQ(picker.calls.size(), 3u);
    EXPECT_FALSE(testsupport::exists(home / "pickdata"));
}

} // namespace
