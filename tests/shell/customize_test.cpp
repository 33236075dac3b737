// The Customize menu driven through its action codes: each change is on
// disk at once and in its owner's variable, and the menu shows what the
// files hold.
#include "shell/customize.h"

#include <filesystem>
#include <functional>
#include <utility>

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/ppfilter.h"
#include "engine/standardcard.h"
#include "online/services.h"
#include "tests/shell/screensfixture.h"

namespace {

using screenstest::ScreensTest;

class Customize : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        reset();
    }
    void TearDown() override {
        reset();
        ScreensTest::TearDown();
    }
    static void reset() {
        engine::culling = engine::CULLINGSTATE{};
        engine::cardstate.computeodds = 0;
        engine::ppstate.oddslimit = 0;
        online::onlinestate.noupdates = 0;
        builder::methodstate.ivren = 0;
    }
    // A file's bytes, or "(absent)".
    std::string ondisk(const char* name) {
        return testsupport::exists(home / name) ? testsupport::readFile(home / name) : "(absent)";
    }
};

constexpr const char* kPanel = "enternum.plt";
constexpr const char* kDecimal = "entrfltr.plt";

// A 10-byte value record: the text, zero-filled.
std::string record(const std::string& text, size_t size = 10) {
    std::string r = text;
    r.resize(size, '\0');
    return r;
}

TEST_F(Customize, EachChangeIsWrittenAtOnceAndShown) {
    struct Step {
        const char* what;
        int code;                      // the menu's action
        const char* panel;             // the value panel, or null
        std::vector<int> keys;         // typed on it
        const char* file;
        std::string content;           // "(absent)" when deleted
        std::vector<std::pair<int, const char*>> shown;  // field, text
        std::function<double()> owner;
        double value;
    };
    auto noupdates = [] { return double(online::onlinestate.noupdates); };
    auto sextype = [] { return double(engine::culling.sextypetest); };
    auto odds = [] { return double(engine::cardstate.computeodds); };
    auto ivren = [] { return double(builder::methodstate.ivren); };
    auto minhorses = [] { return double(engine::culling.minhorses); };
    auto under = [] { return double(engine::culling.underdistance); };
    auto limit = [] { return double(engine::ppstate.oddslimit); };
    auto small = [] { return double(engine::culling.small); };
    auto large = [] { return double(engine::culling.large); };
    const std::string absent = "(absent)";
    const Step steps[] = {
        {"updates off", 1, nullptr, {}, "noupdates.txt", "1", {{1, "NO"}}, noupdates, 1},
        {"updates on", 1, nullptr, {}, "noupdates.txt", absent, {{1, "YES"}}, noupdates, 0},
        {"sex type on", 4, nullptr, {}, "sextype.txt", "1\n", {{4, "YES"}}, sextype, 1},
        {"sex type off", 4, nullptr, {}, "sextype.txt", absent, {{4, "NO"}}, sextype, 0},
        {"odds on", 5, nullptr, {}, "computeodds.txt", "1\n", {{5, "YES"}}, odds, 1},
        {"odds off", 5, nullptr, {}, "computeodds.txt", absent, {{5, "NO"}}, odds, 0},
        {"threshold", 2, kDecimal, {'1', '2', '.', '5', 'O'}, "ivren.txt", record("12.500000"),
         {{2, "12.500000"}}, ivren, 12.5},
        {"threshold cleared", 2, nullptr, {}, "ivren.txt", absent, {{2, " NO"}}, ivren, 0},
        // A value outside the panel's range is refused: nothing is written.
        {"threshold 150 refused", 2, kDecimal, {'1', '5', '0', 'O'}, "ivren.txt", absent, {{2, " NO"}},
         ivren, 0},
        {"threshold panel left", 2, nullptr, {}, "ivren.txt", absent, {{2, " NO"}}, ivren, 0},
        {"starters 30 refused", 3, kPanel, {'3', '0', 'O'}, "minhorses.txt", absent, {{3, " NO"}},
         minhorses, 0},
        {"starters", 3, kPanel, {'2', '4', 'O'}, "minhorses.txt", record("24"), {{3, "24"}}, minhorses, 24},
        {"starters cleared", 3, nullptr, {}, "minhorses.txt", absent, {{3, " NO"}}, minhorses, 0},
        {"under-distance", 6, kDecimal, {'6', '.', '5', 'O'}, "UNDERDISTANCE.TXT",
         record("6.500000"), {{6, "6.5F"}}, under, 6.5},
        {"under-distance cleared", 6, nullptr, {}, "UNDERDISTANCE.TXT", absent, {{6, " NO"}},
         under, 0},
        {"under-distance 12 refused", 6, kDecimal, {'1', '2', 'O'}, "UNDERDISTANCE.TXT", absent,
         {{6, " NO"}}, under, 0},
        {"odds limit 999.5 refused", 7, kDecimal, {'9', '9', '9', '.', '5', 'O'}, "UNDERPTODDS.TXT", absent,
         {{7, " NO"}}, limit, 0},
        {"odds limit", 7, kDecimal, {'9', '9', '9', 'O'}, "UNDERPTODDS.TXT", "999.000000",
         {{7, "999.000000"}}, limit, 999},
        {"odds limit cleared", 7, nullptr, {}, "UNDERPTODDS.TXT", absent, {{7, " NO"}}, limit, 0},
        {"small field", 8, kPanel, {'8', 'O'}, "usefieldsize.txt",
         record("SMALL=8 LARGE=0    ", 30), {{8, "8"}, {9, "0"}}, small, 8},
        {"large field 40 refused", 9, kPanel, {'4', '0', 'O'}, "usefieldsize.txt",
         record("SMALL=8 LARGE=0    ", 30), {{8, "8"}, {9, "0"}}, large, 0},
        {"large field not above the small refused", 9, kPanel, {'8', 'O'}, "usefieldsize.txt",
         record("SMALL=8 LARGE=0    ", 30), {{8, "8"}, {9, "0"}}, large, 0},
        {"large field", 9, kPanel, {'2', '0', 'O'}, "usefieldsize.txt",
         record("SMALL=8 LARGE=20    ", 30), {{8, "8"}, {9, "20"}}, large, 20},
        {"small field not below the large refused", 8, kPanel, {'2', '0', 'O'}, "usefieldsize.txt",
         record("SMALL=8 LARGE=20    ", 30), {{8, "8"}, {9, "20"}}, small, 8},
        {"small field again", 8, kPanel, {'1', '2', 'O'}, "usefieldsize.txt",
         record("SMALL=12 LARGE=20    ", 30), {{8, "12"}, {9, "20"}}, small, 12},
        {"no field sizes", 10, nullptr, {}, "usefieldsize.txt", absent, {{8, " NO"}, {9, " NO"}},
         small, 100},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        clickcode("custom.plt", s.code);
        if (s.panel) type(s.panel, s.keys);
        EXPECT_EQ(shell::customizemenu(), 2);
        EXPECT_EQ(ondisk(s.file), s.content);
        for (const auto& [n, text] : s.shown) EXPECT_EQ(field(n), text) << "field " << n;
        EXPECT_DOUBLE_EQ(s.owner(), s.value);
    }
    EXPECT_EQ(engine::culling.large, 0);
    EXPECT_TRUE(launches.empty());
}

// The menu shows what the files hold and brings memory in line with them;
// the help item opens its file in the editor without waiting.
TEST_F(Customize, FilesDecideWhatIsShownAndHelpOpensItsText) {
    testsupport::writeFile(home / "minhorses.txt", "7");
    testsupport::writeFile(home / "usefieldsize.txt", "LARGE=12");
    testsupport::writeFile(home / "noupdates.txt", "x");
    engine::culling.minhorses = 3;
    engine::culling.small = 5;
    builder::methodstate.ivren = 4;   // no "ivren.txt": 0
    clickcode("custom.plt", 99);
    EXPECT_EQ(shell::customizemenu(), 2);
    EXPECT_EQ(launches, std::vector<std::string>{"notepad.exe customhelp.txt"});
    EXPECT_EQ(field(1), "NO");
    EXPECT_EQ(field(2), " NO");
    EXPECT_EQ(field(3), "7");
    EXPECT_EQ(field(8), "100");
    EXPECT_EQ(field(9), "12");
    EXPECT_EQ(engine::culling.minhorses, 7);
    EXPECT_EQ(engine::culling.small, 100);
    EXPECT_EQ(builder::methodstate.ivren, 0.0f);

}

// A value panel left with the right button changes nothing: the small-field
// default of 100 is not written as the panel's limit of 24, and an absent
// value file stays absent.
TEST_F(Customize, LeavingAPanelChangesNothing) {
    testsupport::writeFile(home / "usefieldsize.txt", "LARGE=12");
    const struct {
        int code;
        const char* file;
    } cases[] = {{8, "usefieldsize.txt"}, {9, "usefieldsize.txt"}, {2, "ivren.txt"},
                 {3, "minhorses.txt"},     {6, "UNDERDISTANCE.TXT"}, {7, "UNDERPTODDS.TXT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string before = ondisk(c.file);
        clickcode("custom.plt", c.code);
        rightclick();
        EXPECT_EQ(shell::customizemenu(), 2);
        EXPECT_EQ(ondisk(c.file), before);
    }
    EXPECT_EQ(engine::culling.small, 100);
    EXPECT_EQ(engine::culling.large, 12);
    EXPECT_EQ(field(8), "100");
    EXPECT_EQ(field(9), "12");
}

// With no small-field size set the panel shows the stored 100, which means
// "no small field": OK on it unchanged is taken as it stands, with no
// out-of-range notice, and nothing is written; a typed size is still held
// to the range.
TEST_F(Customize, OkOnTheUnsetSmallFieldKeepsIt) {
    const struct {
        const char* what;
        const char* before;  // "usefieldsize.txt", or null when absent
        std::vector<int> keys;
        std::string after;
        int small;
        std::string notice;
    } cases[] = {
        {"absent", nullptr, {'O'}, "(absent)", 100, ""},
        {"large only", "LARGE=12", {'O'}, "LARGE=12", 100, ""},
        {"typed out of range", nullptr, {'3', '0', 'O'}, "(absent)", 100,
         "30 IS OUT OF RANGE...ENTER A VALUE FROM 0 TO 24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        screen::forms.notice.clear();
        std::filesystem::remove(home / "usefieldsize.txt");
        if (c.before) testsupport::writeFile(home / "usefieldsize.txt", c.before);
        clickcode("custom.plt", 8);
        type(kPanel, c.keys);
        EXPECT_EQ(shell::customizemenu(), 2);
        EXPECT_EQ(ondisk("usefieldsize.txt"), c.after);
        EXPECT_EQ(engine::culling.small, c.small);
        EXPECT_EQ(screen::forms.notice, c.notice);
    }
}

// A small field of 24 leaves no larger size: the large-field entry says so
// and opens no panel.
TEST_F(Customize, LargeFieldWithoutRoomSaysSo) {
    testsupport::writeFile(home / "usefieldsize.txt", "SMALL=24 LARGE=0");
    clickcode("custom.plt", 9);
    EXPECT_EQ(shell::customizemenu(), 2);
    EXPECT_EQ(screen::forms.notice, shell::kLargeFieldNoRoom);
    EXPECT_EQ(ondisk("usefieldsize.txt"), "SMALL=24 LARGE=0");
}

TEST(CustomizeForm, FieldsAndCodes) {
    const auto points = testsupport::stagedPoints("custom.plt");
    EXPECT_EQ(testsupport::pointCount(points, twform::kPtText), 9);
    EXPECT_EQ(testsupport::pointCodes(points, twform::kPtAction),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 99}));
    const auto texts = testsupport::pointTexts(points, twform::kPtAction);
    EXPECT_EQ(texts.back(), "customhelp.txt");
    EXPECT_TRUE(testsupport::exists(std::string(TORVANE_STAGE_HOME) + "/customhelp.txt"));
    // The decimal panel has the number panel's fields and keys.
    for (uint8_t type : {twform::kPtText, twform::kPtAction})
        EXPECT_EQ(testsupport::pointCodes(testsupport::stagedPoints("entrfltr.plt"), type),
                  testsupport::pointCodes(testsupport::stagedPoints("enternum.plt"), type));
}

} // namespace
