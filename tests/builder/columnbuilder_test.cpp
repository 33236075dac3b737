// The column builder: its forms, the pieces a step is made of (counts,
// operand steps, the IF builder's removal, the help sections, the 99
// characters), the step list and the column list, and a column built click
// by click on the null window, whose file is compared with a golden dump.
//
// The golden file tests/golden/columnbuilder_column.txt is the dump of the
// built column. After a deliberate change of the builder, its forms or the
// catalogues, build, run TORVANE_REGEN_GOLDEN=1 build/bin/test_builder_columns,
// read the new file and commit it with the change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/columnbuilder.h"
#include "builder/evalcontext.h"
#include "engine/ppfilter.h"
#include "platform/files.h"
#include "screen/editfield.h"
#include "tests/screen/formfixture.h"
#include "tests/support/formcheck.h"

namespace {

using namespace builder;
using formtest::FormTest;

std::vector<int> with(std::vector<int> codes, std::initializer_list<int> more) {
    codes.insert(codes.end(), more);
    return codes;
}

TEST(ColumnBuilderForms, FieldsAndCodes) {
    using testsupport::codeRange;
    struct Case {
        const char* form;
        int textfields;
        std::vector<int> actions;
        std::vector<int> choices;
    };
    const std::vector<int> ops(14, 91);
    std::vector<int> opcodes = with(codeRange(1, 6), {});
    for (int i = 0; i < 14; i++) opcodes.push_back(91);
    for (int c : {92, 93, 106}) opcodes.push_back(c);
    std::vector<int> ifcodes = with(codeRange(1, 6), {91, 91, 91, 91, 91, 91, 92, 92, 93, 94, 94, 99, 106});
    const std::vector<Case> cases = {
        {"columnx1.plt", 0, {1, 2, 3, 106}, {}},
        {"columnx2.plt", 2, {1, 2, 3}, {}},
        {"columnx3.plt", 18, with(codeRange(1, 15), {101, 102, 104, 105, 106}), {}},
        {"columnx3a.plt", 18, with(codeRange(1, 15), {101, 102, 104, 105, 106}), {}},
        {"columnx4.plt", 24, with(codeRange(1, 10), {101, 102, 104, 106}), {}},
        {"columnx5.plt", 20, with(codeRange(1, 10), {90, 90, 90, 90, 107, 20, 101, 102, 104, 106}), {}},
        {"columnx6.plt", 14, with(codeRange(1, 10), {90, 90, 90, 90, 101, 102, 104, 106}), {}},
        {"columnx7.plt", 16, opcodes, {}},
        {"columny7.plt", 16, opcodes, {}},
        {"ifstate.plt", 16, ifcodes, {}},
        {"colhelp.plt", 0, {}, {1, 2}},
        {"nodesc.plt", 0, {}, {1}},
        {"bldfilt1.plt", 0, {}, {1, 2, 3}},
        {"bldfilter.plt", 0, {}, {1, 2}},
    };
    for (const Case& c : cases) {
        const auto pts = testsupport::stagedPoints(c.form);
        EXPECT_EQ(testsupport::pointCount(pts, twform::kPtText), c.textfields) << c.form;
        EXPECT_EQ(testsupport::pointCodes(pts, twform::kPtAction), c.actions) << c.form;
        EXPECT_EQ(testsupport::pointCodes(pts, twform::kPtLabelChoice), c.choices) << c.form;
    }
    // The widths the pages rely on: the name and description of a column.
    const auto header = testsupport::stagedPoints("columnx2.plt");
    std::vector<int> widths;
    for (const auto& p : header)
        if (p.type == twform::kPtText) widths.push_back(p.width);
    EXPECT_EQ(widths, (std::vector<int>{5, 43}));
    // The operation items: a blank, three letters, and '1' on those of the
    // right column only.
    for (const auto& p : testsupport::stagedPoints("columnx7.plt"))
        if (p.code == 91) {
            const rpnop op = operationat(p.text, 1);
            const bool two = op == rpnop::ADD || op == rpnop::SUB || op == rpnop::MUL || op == rpnop::DIV;
            EXPECT_NE(op, rpnop::none) << p.text;
            EXPECT_EQ(p.text.find('1') != std::string::npos, !two) << p.text;
        }
}

TEST(ColumnBuilderPieces, OrdinalSuffixesAndCountLimits) {
    struct Case {
        int n;
        const char* highest;
    };
    const std::vector<Case> cases = {
        {1, "SELECT_1ST_HIGHEST"},  {2, "SELECT_2ND_HIGHEST"},  {3, "SELECT_3RD_HIGHEST"},
        {4, "SELECT_4TH_HIGHEST"},  {7, "SELECT_7TH_HIGHEST"},  {8, "SELECT_8TH_HIGHEST"},
        {11, "SELECT_11TH_HIGHEST"}, {21, "SELECT_21TH_HIGHEST"}, {22, "SELECT_22TH_HIGHEST"},
        {40, "SELECT_40TH_HIGHEST"}, {100, "SELECT_100TH_HIGHEST"},
    };
    for (const Case& c : cases) EXPECT_EQ(counttemplate("SELECT_X_HIGHEST", c.n), c.highest) << c.n;
    EXPECT_EQ(counttemplate("SELECT_X_MOSTRECENT_BR", 2), "SELECT_2ND_MOSTRECENT_BR");
    EXPECT_EQ(counttemplate("AVERAGE", 3), "AVERAGE");
    EXPECT_EQ(countlimit("SELECT_X_PERCENTILE"), 100);
    EXPECT_EQ(countlimit("SELECT_X_HIGHEST"), 40);
    EXPECT_EQ(stepnumber(5), " 5");
    EXPECT_EQ(stepnumber(2.5f), " 2.5");
    EXPECT_EQ(stepnumber(-3), " -3");
    EXPECT_EQ(stepnumber(9999999), " 9999999");
    EXPECT_EQ(groupindex("ANIMAL", 0), 1);
    EXPECT_EQ(groupindex("A:OUTING", 2), 2);   // the group before keeps its page
    EXPECT_EQ(groupindex("TABLE1", 0), 4);
}

class ColumnPieces : public ::testing::Test {
protected:
    void SetUp() override { methodstate = METHODSTATE{}; }
    static void steps(std::initializer_list<const char*> texts) {
        int s = 1;
        for (const char* t : texts) std::strcpy(methodstate.builderimage.step[s++ - 1], t);
    }
};

TEST_F(ColumnPieces, OperandStepOverStepsWithAndWithoutOperations) {
    struct Case {
        std::vector<const char*> steps;
        int s;
        int operand;   // buildcompare(s)
    };
    const std::vector<Case> cases = {
        {{"MAX(F) ENT"}, 1, 1},
        {{"MAX(F) ENT", "MIN(G)"}, 2, 2},                       // no operations: the step before is the operand
        {{"MAX(F) ENT", "MIN(G) ENT", "AVERAGE(H) SUB"}, 3, 2},  // combined with step 2: step 1 is next
        {{"MAX(F) ENT", "MIN(G) SUB", "AVERAGE(H) ADD"}, 3, 1},  // both used: nothing left
        {{"MAX(F) ENT", "MIN(G) ABS ENT", "SUM(H) SQT"}, 3, 3},  // one-operand operations use nothing
        {{"MAX(F) ENT", "MIN(G) ENT", "SUM(H) MUL DIV"}, 3, 1},
        {{"MAX(F) ENT", "MIN(G) IF GE 5 ELSE 2 SUB ENT"}, 2, 1},  // the operations after an IF clause
        {{"MAX(F) ENT", "MIN(G) IF GE 5 ENT", "SUM(H)"}, 3, 3},
        {{"MAX(F) ENT", "MIN(G) ENT", "COMPARE(LAST_RESULT) IF GE 5"}, 3, 2},
        {{"MAX(F) ENT", "MIN(G) ENT", "COMPARE(LAST_RESULT) IF GE 5 SUB"}, 3, 1},
        {{"MAX(F) ENT", "MIN(G) SUB", "COMPARE(LAST_RESULT) IF GE 5"}, 3, 1},
    };
    for (const Case& c : cases) {
        methodstate.builderimage = COLUMN{};
        for (size_t k = 0; k < c.steps.size(); k++) std::strcpy(methodstate.builderimage.step[k], c.steps[k]);
        EXPECT_EQ(buildcompare(c.s), c.operand) << c.steps.back();
    }
    EXPECT_EQ(buildcompare(0), 0);
    EXPECT_EQ(buildcompare(101), 101);
}

TEST(ColumnBuilderPieces, RemovingTheLastItemOfAnIfClause) {
    struct Case {
        const char* step;
        const char* left;
    };
    const std::vector<Case> cases = {
        {"MAX(F) IF GE 5", "MAX(F)"},                       // a condition with its number
        {"MAX(F) IF GE 5 AND", "MAX(F) IF GE 5"},           // a connector
        {"MAX(F) IF GE 5 OR IF LT 12", "MAX(F) IF GE 5 OR"},
        {"MAX(F) IF GE 5 ELSE 2.5", "MAX(F) IF GE 5"},      // ELSE and its number
        {"MAX(F) IF GE 5 BELSE", "MAX(F) IF GE 5"},
        {"MAX(F) IF LT -3", "MAX(F)"},                      // a negative number goes with its sign
        {"MAX(F 3) IF GE 5", "MAX(F 3)"},
        {"MAX(F)", "MAX(F)"},                               // nothing after the function
        {"COMPARE(LAST_RESULT)", "COMPARE(LAST_RESULT)"},
        {"MAX(F) ADD", "MAX(F)"},
        {"MAX(F) 12", "MAX(F)"},                            // never into the function
        {"", ""},
        {"5", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(removelastitem(c.step), c.left) << c.step;
    EXPECT_TRUE(ifopen("MAX(F) IF GE 5"));
    EXPECT_FALSE(ifopen("MAX(F) IF GE 5 AND"));
    EXPECT_TRUE(ifopen("MAX(F) IF GE 5 OR IF LT 2"));
    EXPECT_FALSE(ifopen("MAX(F)"));
}

TEST_F(ColumnPieces, StepsKeepToTheirPositions) {
    COLUMN& c = methodstate.builderimage;
    for (int s = 1; s <= kColumnSteps; s++) std::snprintf(c.step[s - 1], kStepBytes, "MAX(F%d)", s);
    c.stepfilter[49] = 1;
    c.filter[49].option[3] = 7;
    deletestep(c, 50);
    EXPECT_EQ(steptext(c, 50), "MAX(F51)");
    EXPECT_EQ(steptext(c, 99), "MAX(F100)");
    EXPECT_EQ(steptext(c, 100), "");
    EXPECT_EQ(c.stepfilter[49], 1);   // the filters stay at their positions
    EXPECT_EQ(c.filter[49].option[3], 7);
    deletestep(c, 100);
    deletestep(c, 0);
    deletestep(c, 101);
    EXPECT_EQ(steptext(c, 98), "MAX(F99)");
    EXPECT_EQ(steptext(c, 101), "");

    // The 99-character refusal.
    const std::string ninetynine(99, 'A');
    EXPECT_TRUE(setstep(c, 1, ninetynine));
    EXPECT_EQ(steptext(c, 1), ninetynine);
    EXPECT_FALSE(setstep(c, 1, ninetynine + "B"));
    EXPECT_EQ(steptext(c, 1), ninetynine);
    EXPECT_FALSE(setstep(c, 0, "MAX(F)"));
    EXPECT_FALSE(setstep(c, 101, "MAX(F)"));
}

TEST(ColumnBuilderPieces, HelpSections) {
    testsupport::TempHome home;
    const char* help = "Intro\n\n\nMAX - highest\nline one\n\nline two\n\n\nMAXIMUM - other\nx\n\n\n"
                       "SELECT_X_MOSTRECENT - n-th\nrecent\n\n\nSELECT_X_MOSTRECENT_BR - clear\nbr\r\nend";
    testsupport::writeFile(home / "HELP.TXT", help);
    struct Case {
        const char* name;
        const char* description;   // nullptr: no file
    };
    const std::vector<Case> cases = {
        {"MAX", "MAX - highest\nline one\n\nline two\n\n"},   // the first of two empty lines is written
        {"SELECT_X_MOSTRECENT", "SELECT_X_MOSTRECENT - n-th\nrecent\n\n"},
        {"SELECT_X_MOSTRECENT_BR", "SELECT_X_MOSTRECENT_BR - clear\nbr\nend\n"},   // to the end of the file
        {"MIN", nullptr},
        {"Intro", nullptr},   // the first line follows no two empty lines
        {"line", nullptr},
    };
    for (const Case& c : cases) {
        testsupport::writeFile(home / "Description.txt", "old");
        copyhelpsection(c.name, "\\torvroot\\HELP.TXT");
        const bool exists = platform::fileExists("\\torvroot\\description.txt");
        EXPECT_EQ(exists, c.description != nullptr) << c.name;
        if (exists && c.description) {
            EXPECT_EQ(testsupport::readFile(home / "Description.txt"), c.description) << c.name;
        }
    }
    copyhelpsection("MAX", "\\torvroot\\MISSING.TXT");
    EXPECT_FALSE(platform::fileExists("\\torvroot\\description.txt"));

    // The shipped help holds a section for every template of the catalogue.
    testsupport::writeFile(home / "COLBUILDER.TXT",
                           testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/COLBUILDER.TXT"));
    for (const char* name : {"MAX", "MIN", "AVERAGE", "SUM", "MEDIAN", "USED_PPS", "VALUE_OF", "SELECT_X_HIGHEST",
                             "SELECT_X_LOWEST", "SELECT_X_MOSTRECENT", "SELECT_X_MOSTRECENT_BR",
                             "SELECT_X_MOSTRECENT_GR", "SELECT_X_MOSTRECENT_AR", "SELECT_X_PERCENTILE", "COMPARE"}) {
        copyhelpsection(name, "\\torvroot\\COLBUILDER.TXT");
        const std::string text = testsupport::readFile(home / "Description.txt");
        EXPECT_EQ(text.compare(0, std::strlen(name) + 3, std::string(name) + " - "), 0) << name << ": " << text;
    }
}

// ---- The pages on the null window ------------------------------------------------------

class ColumnPages : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        for (const char* f : {"columnx1.plt", "columnx2.plt", "columnx3.plt", "columnx3a.plt", "columnx4.plt",
                              "columnx5.plt", "columnx6.plt", "columnx7.plt", "columny7.plt", "ifstate.plt",
                              "colhelp.plt", "nodesc.plt", "bldfilt1.plt", "bldfilter.plt", "entrx.plt",
                              "entrvalu.plt", "filters.plt", "DOGS.BK", "dbmethod", "dbcomponent", "dbtable1",
                              "dbtable2", "COLBUILDER.TXT"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        screen::installeditor();
        methodstate = METHODSTATE{};
        columnbuilder = COLUMNBUILDER{};
        resetevalcontext();
        launches.clear();
        screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view argument) {
            launches.push_back(std::string(program) + " " + std::string(argument));
        };
    }
    void TearDown() override {
        freemethoddatatable();
        freecomponentdatatable();
        FormTest::TearDown();
    }
    static inline std::vector<std::string> launches;

    // A click on the item of a staged form with the code (and the text, when
    // given).
    static void pick(const char* form, int code, const char* text = nullptr) {
        for (const twform::Point& p : testsupport::stagedPoints(form))
            if ((p.type == twform::kPtAction || p.type == twform::kPtLabelChoice) && p.code == code &&
                (!text || p.text == text)) {
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
                return;
            }
        ADD_FAILURE() << form << " has no item " << code << (text ? text : "");
    }
    // The right button, then a key the waits stop at (a wait takes the
    // messages that are waiting up to a click or a key).
    static void back() {
        rightclick();
        platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    }
    static void type(const char* text) {
        for (const char* c = text; *c; c++) platform::nullwindow::post({platform::kMsgChar, uint8_t(*c), 0});
    }
    static std::string field(int n) {
        const int index = screen::findfield(screen::kPtText, n);
        char buf[128] = {};
        screen::getfieldtext(index, buf, sizeof buf - 1, 0);
        std::string s = buf;
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    static void name(const char* n, const char* description = "D") {
        COLUMN& c = methodstate.builderimage;
        std::strcpy(c.name, n);
        std::strcpy(c.description, description);
    }
    // The column as text: name, description, the steps, the step filters'
    // flags and the bytes of their filters that are not 0.
    static std::string dump(const COLUMN& c) {
        std::string out = "NAME " + std::string(c.name) + "\nDESCRIPTION " + std::string(c.description) + "\n";
        char line[160];
        for (int s = 1; s <= kColumnSteps; s++) {
            if (c.step[s - 1][0] != 0) {
                std::snprintf(line, sizeof line, "STEP %d %s\n", s, steptext(c, s).c_str());
                out += line;
            }
            if (c.stepfilter[s - 1] == 0) continue;
            std::snprintf(line, sizeof line, "FILTER %d %d:", s, int(c.stepfilter[s - 1]));
            out += line;
            for (size_t b = 0; b < sizeof(engine::PPFILTER); b++)
                if (c.filter[s - 1].option[b] != 0) {
                    std::snprintf(line, sizeof line, " %zu=%d", b, int(c.filter[s - 1].option[b]));
                    out += line;
                }
            out += "\n";
        }
        return out;
    }
};

TEST_F(ColumnPages, StepListShowsUpToTheFirstStepWithoutAFunction) {
    name("SPD");
    COLUMN& c = methodstate.builderimage;
    std::strcpy(c.step[0], "MAX(OUTING_FINALPCT) ENT");
    std::strcpy(c.step[1], "MIN(OUTING_FINALPCT) SUB");
    std::strcpy(c.step[2], "OUTING_FINALPCT");   // a field without its function
    std::strcpy(c.step[3], "SUM(OUTING_FINALPCT)");
    EXPECT_EQ(editcolumn(), 0);   // the input ends: left without saving
    EXPECT_EQ(field(1), "1");
    EXPECT_EQ(field(2), "1");
    EXPECT_EQ(field(3), "SPD");
    EXPECT_EQ(field(5), "STEP 1");
    EXPECT_EQ(field(8), "MIN(OUTING_FINALPCT) SUB");
    EXPECT_EQ(field(9), "*");
    EXPECT_EQ(field(10), "(Next Step - Click Here)");
    EXPECT_EQ(field(11), "");
    EXPECT_EQ(steptext(c, 3), "");                        // erased
    EXPECT_EQ(steptext(c, 4), "SUM(OUTING_FINALPCT)");   // kept, but after the end of the column
    EXPECT_FALSE(platform::fileExists("\\torvroot\\columns\\C_SPD.COL"));
}

TEST_F(ColumnPages, TheHundredthStepAndNoEleventhPage) {
    name("FULL");
    COLUMN& col = methodstate.builderimage;
    for (int s = 1; s <= 99; s++) std::snprintf(col.step[s - 1], kStepBytes, "MAX(F%d) ENT", s);
    struct Case {
        std::vector<int> clicks;   // on the step list
        const char* first;         // text field 5
        const char* number2;       // text field 2
        const char* last;          // text field 24 (row 10)
    };
    const std::vector<Case> cases = {
        {{101}, "STEP 91", "1", "(Next Step - Click Here)"},   // from page 1 back to page 10
        {{101, 102}, "STEP 1", "2", "MAX(F10) ENT"},          // and on from 10 to 1
    };
    for (const Case& c : cases) {
        columnbuilder.steppage = 1;
        for (int code : c.clicks) pick("columnx4.plt", code);
        EXPECT_EQ(editcolumn(), 0);
        EXPECT_EQ(field(5), c.first);
        EXPECT_EQ(field(2), c.number2);
        EXPECT_EQ(field(24), c.last);
    }
    // Row 10 of page 10 is step 100: its field page opens for it (COMPARE,
    // whose IF builder and operations page end with the input, adding ENT).
    columnbuilder.steppage = 10;
    pick("columnx4.plt", 10);
    pick("columnx5.plt", 20);
    EXPECT_EQ(editcolumn(), 0);
    EXPECT_EQ(steptext(col, 100), "COMPARE(LAST_RESULT) ENT");
    EXPECT_EQ(field(2), "2");
    EXPECT_EQ(field(23), "STEP 100");
}

TEST_F(ColumnPages, ColumnListPagesAndSort) {
    auto columns = [&](int n) {
        std::filesystem::remove_all(home / "columns");
        for (int i = 0; i < n; i++) {
            COLUMN c{};
            std::snprintf(c.name, sizeof c.name, "c%03d", (n - 1 - i) % 1000);
            std::strcpy(c.description, "d");
            ASSERT_EQ(writecolumn(c), int(sizeof c));
        }
    };
    struct Case {
        int files;
        std::vector<int> clicks;
        const char* page;
        const char* pages;
        const char* first;   // field 4
        const char* last;    // field 18
    };
    const std::vector<Case> cases = {
        {15, {}, "1", "2", "C000 D", "C014 D"},
        {15, {102}, "2", "2", "", ""},          // exactly 15: a second, empty page
        {16, {101}, "2", "2", "C015 D", ""},    // previous from the first wraps to the last
        {16, {102, 102}, "1", "2", "C000 D", "C014 D"},
    };
    for (const Case& c : cases) {
        columns(c.files);
        columnbuilder.listpage = 1;
        for (int code : c.clicks) pick("columnx3.plt", code);
        EXPECT_EQ(pickcolumn(), 0) << c.files;
        EXPECT_EQ(field(1), "PREVIOUSLY CREATED COLUMNS - CALCULATIONS");
        EXPECT_EQ(field(2), c.page) << c.files;
        EXPECT_EQ(field(3), c.pages) << c.files;
        EXPECT_EQ(field(4), c.first) << c.files;
        EXPECT_EQ(field(18), c.last) << c.files;
    }

    // Seven characters sort the column list, six the method list.
    std::filesystem::remove_all(home / "columns");
    for (const char* n : {"abcde", "ABCD", "ABCD1"}) {
        COLUMN c{};
        std::strcpy(c.name, n);
        std::strcpy(c.description, n[0] == 'a' ? "ZZ" : "AA");
        writecolumn(c);
    }
    EXPECT_EQ(columnlines("\\torvroot\\columns\\C_*.COL", kColumnListSort),
              (std::vector<std::string>{"ABCD AA", "ABCD1 AA", "ABCDE ZZ"}));

    // A pick reads the column into the builder image, then its header page
    // (whose input has ended: cancelled); the form chart's pick returns 99.
    columnbuilder.listpage = 1;
    pick("columnx3.plt", 2);
    EXPECT_EQ(pickcolumn(), 0);
    evalcontext.windowstart = 1;
    pick("columnx3a.plt", 2);
    EXPECT_EQ(pickcolumn(), 99);
    EXPECT_STREQ(methodstate.builderimage.name, "ABCD1");
}

TEST_F(ColumnPages, HeaderPageChecksTheName) {
    pick("columnx1.plt", 1);   // NEW COLUMN
    type("a b\rx\r");         // a name with a blank
    pick("columnx2.plt", 1);   // ACCEPT: refused, nothing written
    pick("columnx2.plt", 2);   // CANCEL
    pick("columnx1.plt", 1);
    type("AB_1\rMy column\r");
    pick("columnx2.plt", 3);   // the description file
    pick("columnx2.plt", 1);   // ACCEPT, then the step list, whose input ends
    EXPECT_EQ(columnmenu(), 1);
    EXPECT_TRUE(platform::fileExists("\\torvroot\\columns\\C_AB_1.COL"));
    EXPECT_FALSE(std::filesystem::exists(home / "columns/C_a b.COL"));
    EXPECT_EQ(testsupport::readFile(home / "columns/c_AB_1.txt"),
              "COL: AB_1   DESC: My column\n\nDescription:\n\n<Type in a description here>\n");
    ASSERT_FALSE(launches.empty());
    EXPECT_EQ(launches[0], "notepad.exe \\torvroot\\columns\\c_AB_1.txt");
    EXPECT_EQ(methodstate.METHODTYPE, kMethodNone);   // restored
    EXPECT_EQ(columnbuilder.screen, "");
}

// A column built step by step: a field of each group, a function with a
// count, operations, a step filter, an IF clause with ELSE, and
// COMPARE(LAST_RESULT).
TEST_F(ColumnPages, AColumnBuiltClickByClickSavesItsGoldenFile) {
    methodstate.ifstate = 1;
    pick("columnx1.plt", 1);                      // NEW COLUMN
    type("SPD1\rSpeed and class\r");
    pick("columnx2.plt", 1);                      // ACCEPT
    // Step 1: an OUTING field, AVERAGE, ENTER.
    pick("columnx4.plt", 1);
    pick("columnx5.plt", 1);
    pick("columnx6.plt", 3);                      // AVERAGE
    pick("colhelp.plt", 1);                       // help on it first: its section in the editor
    pick("columnx6.plt", 3);
    pick("colhelp.plt", 2);
    pick("columny7.plt", 91, " SUB");             // two operands on step 1: ignored
    pick("columny7.plt", 91, " ENT1");
    // Step 2: an ANIMAL field, VALUE_OF, SUB, its own filter, the right button.
    pick("columnx4.plt", 2);
    pick("columnx5.plt", 90, "ANIMAL");
    pick("columnx5.plt", 2);
    pick("columnx6.plt", 7);                      // VALUE_OF
    pick("colhelp.plt", 2);
    pick("columny7.plt", 91, " SUB");
    pick("columny7.plt", 93);                     // the step's filter
    pick("bldfilt1.plt", 1);
    back();                                 // leaves the filter screen
    back();                                 // ENT
    // Step 3: an A:OUTING field, the 3rd highest, ADD, ENTER.
    pick("columnx4.plt", 3);
    pick("columnx5.plt", 90, "A:OUTING");
    pick("columnx5.plt", 1);
    pick("columnx6.plt", 8);                      // SELECT_X_HIGHEST
    pick("colhelp.plt", 2);
    type("3\r");                                  // the count
    pick("columny7.plt", 91, " ADD");
    pick("columny7.plt", 91, " ENT1");
    // Step 4: a RACE field, VALUE_OF, DIV, ENTER.
    pick("columnx4.plt", 4);
    pick("columnx5.plt", 90, "RACE");
    pick("columnx5.plt", 1);
    pick("columnx6.plt", 7);
    pick("colhelp.plt", 2);
    pick("columny7.plt", 91, " DIV");
    pick("columny7.plt", 91, " ENT1");
    // Step 5: a table field, ENTER.
    pick("columnx4.plt", 5);
    pick("columnx5.plt", 107);                    // TABLE0
    pick("columnx5.plt", 1);
    pick("columny7.plt", 91, " ENT1");
    // Step 6: COMPARE(LAST_RESULT) with IF GE 5 ELSE 2.5, removing a stray
    // connector on the way.
    pick("columnx4.plt", 6);
    pick("columnx5.plt", 20);
    pick("ifstate.plt", 92, " AND");              // no IF open: refused
    pick("ifstate.plt", 91, " IF GE");
    type("5\r");
    pick("ifstate.plt", 92, " OR");
    pick("ifstate.plt", 99);                      // takes the OR back
    pick("ifstate.plt", 93, " ELSE");
    type("2.5\r");
    pick("ifstate.plt", 94, " ENT");
    back();                                 // the operations page: ENT is there
    pick("columnx4.plt", 104);                    // SAVE
    back();                                 // the column menu
    EXPECT_EQ(columnmenu(), 1);

    COLUMN saved{};
    ASSERT_EQ(readcolumn("SPD1", saved), int(sizeof saved));
    const std::string got = dump(saved);
    const std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/columnbuilder_column.txt";
    if (std::getenv("TORVANE_REGEN_GOLDEN")) testsupport::writeFile(path, got);
    ASSERT_TRUE(testsupport::exists(path)) << path;
    EXPECT_TRUE(testsupport::sametext(testsupport::readFile(path), got));
    EXPECT_EQ(launches, (std::vector<std::string>{"notepad.exe \\torvroot\\Description.txt"}));
}

} // namespace
