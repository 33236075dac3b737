// The method list: its form, its pages and sort, and a pick filling the
// method buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/method.h"
#include "tests/screen/formfixture.h"
#include "tests/support/formcheck.h"

namespace {

using formtest::FormTest;

class MethodList : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        testsupport::writeFile(home / "methodx3.plt",
                               testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/methodx3.plt"));
        builder::methodstate = builder::METHODSTATE{};
    }
    static void method(const char* name, const char* description, const char* column = "COLA") {
        builder::METHOD m{};
        std::strncpy(m.name, name, sizeof m.name - 1);
        std::strncpy(m.description, description, sizeof m.description - 1);
        std::strcpy(m.column[0], column);
        ASSERT_EQ(builder::writemethod(m), 129);
    }
    static void methods(int n) {
        for (int i = 0; i < n; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "m%03d", n - 1 - i);   // written in reverse order
            method(name, "d");
        }
    }
    static void clickcode(int code) {
        for (const twform::Point& p : testsupport::stagedPoints("methodx3.plt"))
            if (p.type == twform::kPtAction && p.code == code) {
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
                return;
            }
        ADD_FAILURE() << "methodx3 has no action " << code;
    }
    static std::string field(int n) {
        int index = screen::findfield(screen::kPtText, n);
        char buf[128] = {};
        screen::getfieldtext(index, buf, sizeof buf - 1, 0);
        std::string s = buf;
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

TEST(MethodListForm, FieldsAndCodes) {
    const auto pts = testsupport::stagedPoints("methodx3.plt");
    std::vector<int> codes = testsupport::codeRange(1, 15);
    for (int c : {101, 102, 104, 105, 106}) codes.push_back(c);
    EXPECT_EQ(testsupport::pointCodes(pts, twform::kPtAction), codes);
    EXPECT_EQ(testsupport::pointCount(pts, twform::kPtText), 3 + 15);
}

TEST_F(MethodList, NoMethodPicksNothing) {
    EXPECT_EQ(builder::pickmethod(), 0);
    EXPECT_EQ(builder::methodstate.method.name[0], 0);
}

TEST_F(MethodList, PagesOfFifteenWrap) {
    struct Case {
        int files;
        std::vector<int> clicks;
        const char* page;
        const char* pages;
        const char* first;   // field 4
        const char* last;    // field 18
    };
    const std::vector<Case> cases = {
        {15, {}, "1", "2", "M000 D", "M014 D"},
        {15, {102}, "2", "2", "", ""},          // exactly 15: a second, empty page
        {16, {101}, "2", "2", "M015 D", ""},    // previous from the first wraps to the last
        {16, {102, 102}, "1", "2", "M000 D", "M014 D"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(home / "methods");
        methods(c.files);
        for (int code : c.clicks) clickcode(code);
        EXPECT_EQ(builder::pickmethod(), 0) << c.files;   // the input ends: left
        EXPECT_EQ(field(1), "PREVIOUSLY CREATED METHODS") << c.files;
        EXPECT_EQ(field(2), c.page) << c.files;
        EXPECT_EQ(field(3), c.pages) << c.files;
        EXPECT_EQ(field(4), c.first) << c.files;
        EXPECT_EQ(field(18), c.last) << c.files;
    }
}

TEST_F(MethodList, SortsOnSixCharactersAndAPickReadsTheMethod) {
    method("abcde", "second by description, first on file");
    method("ABCDEF", "six characters: cannot be picked");
    method("ABCDE2", "x");
    method("AB", "short", "SPD1");
    EXPECT_EQ(builder::methodlines("\\torvroot\\methods\\M_*.MET", 6),
              (std::vector<std::string>{"AB SHORT", "ABCDE SECOND BY DESCRIPTION, FIRST ON FILE",
                                        "ABCDE2 X", "ABCDEF SIX CHARACTERS: CANNOT BE PICKED"}));

    std::memset(&builder::methodstate.method, 'Q', sizeof builder::methodstate.method);
    clickcode(1);
    EXPECT_EQ(builder::pickmethod(), 1);
    EXPECT_STREQ(builder::methodstate.method.name, "AB");
    EXPECT_STREQ(builder::methodstate.method.column[0], "SPD1");
    EXPECT_EQ(builder::methodstate.method.column[1][0], 0);   // cleared before the read

    // A six-character name is cut to five: the row reads the five-character method.
    clickcode(4);
    EXPECT_EQ(builder::pickmethod(), 1);
    EXPECT_STREQ(builder::methodstate.method.name, "abcde");

    // An empty row of the last page is a pick that loads no method: the
    // buffer is cleared.
    std::strcpy(builder::methodstate.method.name, "KEEP");
    clickcode(5);
    EXPECT_EQ(builder::pickmethod(), 1);
    EXPECT_EQ(builder::methodstate.method.name[0], 0);

    // A listed method whose file is gone (here a file naming another
    // method inside) is said on the status line, and the list stays up with
    // the buffer as it was: the next click (CANCEL) leaves.
    method("GONE", "its file is named otherwise");
    ASSERT_EQ(std::rename((home / "methods/M_GONE.MET").c_str(), (home / "methods/M_OTHER.MET").c_str()), 0);
    std::strcpy(builder::methodstate.method.name, "KEEP");
    clickcode(5);   // GONE, after the four above
    clickcode(104);
    testing::internal::CaptureStderr();
    EXPECT_EQ(builder::pickmethod(), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("METHOD FILE NOT FOUND...CHOOSE ANOTHER METHOD: methods\\M_GONE.MET"), std::string::npos)
        << said;
    EXPECT_STREQ(builder::methodstate.method.name, "KEEP");
    ASSERT_EQ(std::remove((home / "methods/M_OTHER.MET").c_str()), 0);

    // CANCEL and BACK pick nothing.
    for (int code : {104, 105}) {
        std::strcpy(builder::methodstate.method.name, "KEEP");
        clickcode(code);
        EXPECT_EQ(builder::pickmethod(), 0) << code;
        EXPECT_STREQ(builder::methodstate.method.name, "KEEP") << code;
    }
}

} // namespace
