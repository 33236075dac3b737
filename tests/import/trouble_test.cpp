// The trouble classifier: the word tables, the position conditions and the
// user's rule file.
#include "import/importstate.h"
#include "import/trouble.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace importer;

namespace {

constexpr uint8_t kNone = 128;

// Running positions: start, first call, second call, stretch, finish.
struct Positions {
    uint8_t start = kNone, first = kNone, second = kNone, stretch = kNone, finish = kNone;
};

store::OUTING outing(const std::string& comment, Positions p = {}) {
    store::OUTING o{};
    store::setfield(o.comment, comment);
    std::memset(o.position, kNone, sizeof o.position);
    o.position[store::kCallStart] = p.start;
    o.position[1] = p.first;
    o.position[2] = p.second;
    o.position[store::kCallStretch] = p.stretch;
    o.position[store::kCallFinish] = p.finish;
    return o;
}

class ImportTrouble : public ::testing::Test {
protected:
    testsupport::TempHome home;
    void SetUp() override { resetimportstate(); }
    void TearDown() override { resetimportstate(); }
};

} // namespace

TEST(ImportTroubleWords, TablesEndAtTheirBlankRows) {
    EXPECT_STREQ(TRBLWORDS[0], "Trbl");
    EXPECT_STREQ(TRBLWORDS[12], "coll ");
    EXPECT_STREQ(TRBLWORDS[19], "trbl");
    EXPECT_STREQ(TRBLWORDS[20], " rough");
    EXPECT_STREQ(OVRCMWORDS[5], "rv thru trbl");
    EXPECT_STREQ(OVRCMWORDS[14], "Clear of");
    EXPECT_EQ(OVRCMWORDS[15][0], ' ');
}

TEST_F(ImportTrouble, WordTablesWithoutARuleFile) {
    struct Case {
        const char* comment;
        int trouble;
    } cases[] = {
        {"BMPD START", 1},
        {"BMPD START DSPT", 0},  // an override phrase cancels the trouble word
        {"COLLIDED", 0},         // "coll " holds a trailing blank
        {"COLL WITH RIVAL", 1},
        {"bmpd start", 0},  // the comment is searched as it is
        {"IN TROUBLE EARLY", 1},
        {"STEADIED, RV THRU TRBL", 0},
        {"NO TROUBLE", 0},
        {"ROUGH TRIP", 0},  // the end row is no word
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(istrouble(outing(c.comment)), c.trouble) << c.comment;
    EXPECT_EQ(importrun.troublefile, -1);
}

TEST(ImportTroubleConditions, PositionLetterOperatorDigit) {
    struct Case {
        const char* rule;
        Positions p;
        int result;
    } cases[] = {
        {"1>3", {.first = 5}, kConditionGreater},
        {"1>5", {.first = 5}, kConditionNone},
        {"2<4", {.second = 2}, kConditionLess},
        {"B<3", {.start = 1}, kConditionLess},
        {"b>0", {.start = 1}, kConditionGreater},
        {"F>3", {.finish = 2}, kConditionNone},
        {"f<3", {.finish = 2}, kConditionLess},
        {"S>5", {.stretch = 3, .finish = 7}, kConditionGreater},  // stretch or finish
        {"s<2", {.stretch = 5, .finish = 1}, kConditionLess},
        {"S>5", {.stretch = 2, .finish = 3}, kConditionNone},
        {"S>9", {}, kConditionGreater},  // no position (128) is greater than every digit
        {"B<9", {}, kConditionNone},
        {"X>1", {.first = 5}, kConditionNone},
        {"1=3", {.first = 5}, kConditionNone},
        {"1>A", {.first = 5}, kConditionNone},
        {"1>", {.first = 5}, kConditionNone},
        {"", {}, kConditionNone},
    };
    for (const Case& c : cases) EXPECT_EQ(troublecondition(outing("", c.p), c.rule), c.result) << c.rule;
    EXPECT_EQ(troublecondition(outing(""), nullptr), kConditionNone);
}

TEST_F(ImportTrouble, RuleFileLinesOverrideInOrder) {
    const std::string longline = std::string(255, 'Q') + "S>5" + std::string(42, 'Z');
    struct Case {
        std::string rules;
        const char* comment;
        Positions p;
        int trouble;
    } cases[] = {
        {"S>5\n", "", {.stretch = 7}, 1},
        {"S>5\n", "", {}, 1},  // no stretch position: every 'S>' holds
        {"B<3\n", "BMPD START", {.start = 1}, 0},
        {"WIDE\nTRB=NO\n", "WIDE", {}, 0},
        {"TRB=NO\nWIDE\n", "WIDE", {}, 1},
        {"trb=no\n", "BMPD", {}, 0},
        {"wide\n", "RAN WIDE", {}, 1},      // upper-cased
        {"WIDE   \n", "RAN WIDE", {}, 1},   // trailing blanks cut
        {" WIDE\n", "WIDE", {}, 0},         // leading blanks kept
        {" WIDE\n", "RAN WIDE", {}, 1},
        {"   \n\t\nWIDE\n", "WIDE", {}, 1},  // blank lines are passed over
        // An empty line ends the rules, also in a CR LF file.
        {"WIDE\n\nTRB=NO\n", "WIDE", {}, 1},
        {"WIDE\r\n\r\nTRB=NO\r\n", "WIDE", {}, 1},
        {"WIDE\r\nTRB=NO\r\n", "WIDE", {}, 0},
        {"\nWIDE\n", "WIDE", {}, 0},
        // A last line without its line end counts.
        {"WIDE", "WIDE", {}, 1},
        // A line of 300 characters keeps 255: its rest is no rule of its own,
        // and the lines after it still count.
        {longline + "\n", "", {.stretch = 7}, 0},
        {longline + "\nWIDE\n", "WIDE", {}, 1},
        {longline.substr(0, 255) + "\n", "", {}, 0},
        {"", "BMPD", {}, 1},
    };
    for (const Case& c : cases) {
        testsupport::writeFile(home / "trouble.txt", c.rules);
        EXPECT_EQ(istrouble(outing(c.comment, c.p)), c.trouble) << c.rules.substr(0, 40) << c.comment;
        EXPECT_GE(importrun.troublefile, 0);
    }
}

TEST_F(ImportTrouble, RuleFileIsOpenedOnDemandAndReadAgainWhenChanged) {
    EXPECT_EQ(istrouble(outing("WIDE")), 0);
    EXPECT_EQ(importrun.troublefile, -1) << "no file: left closed";
    testsupport::writeFile(home / "trouble.txt", "WIDE\n");
    EXPECT_EQ(istrouble(outing("WIDE")), 1) << "tried again on the next call";
    testsupport::writeFile(home / "trouble.txt", "WIDE\nTRB=NO\n");
    EXPECT_EQ(istrouble(outing("WIDE")), 0);
    closetroublefile();
    EXPECT_EQ(importrun.troublefile, -1);
    EXPECT_TRUE(opentroublefile());
    EXPECT_EQ(istrouble(outing("WIDE")), 0);
}
