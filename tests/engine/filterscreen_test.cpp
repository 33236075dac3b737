// The filter screen in the window: its forms shown on the null window, its
// fields written into the form's text points, and scripted clicks on its
// action boxes, the distance list and the number panel.
#include "tests/screen/formfixture.h"

#include <cstring>
#include <string>

#include "engine/ppfiltermenu.h"
#include "engine/tuningiface.h"
#include "tests/support/formcheck.h"

namespace {

using formtest::FormTest;

class FilterScreenWindow : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        for (const char* f : {"filters.plt", "mdistance.plt", "enternum.plt"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        engine::ppscreen = engine::PPSCREEN{};
        launches.clear();
        screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view arg) {
            launches.push_back(std::string(program) + " " + std::string(arg));
        };
    }
    void TearDown() override {
        engine::ppscreen = engine::PPSCREEN{};
        FormTest::TearDown();
    }
    // A click on the centre of the action box with `code` of a staged form.
    // The pump takes every message waiting in one wait until a key ends it,
    // so each scripted click is followed by a Shift key: one click a pick,
    // as a user clicks.
    static void clickcode(const char* form, int code) {
        for (const twform::Point& p : testsupport::stagedPoints(form))
            if (p.type == twform::kPtAction && p.code == code) {
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                platform::nullwindow::post({platform::kMsgKeyDown, kShiftKey, 0});
                return;
            }
        ADD_FAILURE() << form << " has no action " << code;
    }
    static constexpr uint32_t kShiftKey = 0x10;
    // The text of text field n of the form up.
    static std::string field(int n) {
        int index = screen::findfield(screen::kPtText, n);
        char buf[64] = {};
        screen::getfieldtext(index, buf, sizeof buf - 1, 0);
        return buf;
    }
    static inline std::vector<std::string> launches;
    engine::PPFILTER filter{};
};

TEST_F(FilterScreenWindow, ScriptedSession) {
    clickcode("filters.plt", 1);       // trouble: YES
    clickcode("filters.plt", 7);       // max races: the panel
    clickcode("enternum.plt", '1');
    clickcode("enternum.plt", '2');
    clickcode("enternum.plt", 'O');    // 12
    clickcode("filters.plt", 18);      // long layoff: the panel
    clickcode("enternum.plt", '4');
    clickcode("enternum.plt", '0');
    clickcode("enternum.plt", '0');
    clickcode("enternum.plt", 'O');    // 400 asked, 255 kept
    clickcode("filters.plt", 14);      // MY excluded
    clickcode("filters.plt", 21);      // min distance: the list
    clickcode("mdistance.plt", 5);     // 6f
    clickcode("filters.plt", 106);     // help
    rightclick();                      // leave
    EXPECT_EQ(engine::ppfiltermenu(filter), 0);

    EXPECT_EQ(filter.option[engine::kPpExcludeTrouble], 1);
    EXPECT_EQ(filter.option[engine::kPpMaxRaces], 12);
    EXPECT_EQ(filter.option[engine::kPpMinRaces], 1);
    EXPECT_EQ(filter.option[engine::kPpLongLayoff], 255);
    EXPECT_EQ(filter.option[engine::kPpConditionFirst + 4], 1);
    EXPECT_EQ(filter.option[engine::kPpMinDistance], 5);
    EXPECT_EQ(launches, (std::vector<std::string>{"notepad.exe filterhelp.txt"}));

    // The form up at the end is the filter screen with the final values.
    EXPECT_STREQ(screen::DYNPTR->curscreen, "\\torvroot\\filters.plt");
    EXPECT_EQ(field(1), "YES");
    EXPECT_EQ(field(8), "12 ");
    EXPECT_EQ(field(11), "255");
    EXPECT_EQ(field(22), "6f   ");
    int my = screen::findfield(screen::kPtText, 18);
    EXPECT_EQ(screen::fieldattr(my) & 0x7F, engine::kPpColourSet);
    EXPECT_EQ(screen::fieldattr(screen::findfield(screen::kPtText, 17)) & 0x7F,
              engine::kPpColourUnset);
}

TEST_F(FilterScreenWindow, WithoutInputTheScreenEnds) {
    EXPECT_EQ(engine::ppfiltermenu(filter), 0);
    EXPECT_EQ(filter.option[engine::kPpMaxRaces], 5);
}

TEST_F(FilterScreenWindow, NumberPanel) {
    // The percentage keys move the value given by the step; the right
    // button keeps the value given; the entry keeps to the limit.
    clickcode("enternum.plt", '+');
    clickcode("enternum.plt", 'O');
    EXPECT_FLOAT_EQ(engine::valuepanel(50, 99, 2, "enternum.tmp"), 55);
    clickcode("enternum.plt", '3');
    rightclick();
    EXPECT_FLOAT_EQ(engine::valuepanel(20, 99, 2, "enternum.tmp"), 20);
    for (int c : {'1', '2', '3', 'O'}) clickcode("enternum.plt", c);  // two digits only
    EXPECT_FLOAT_EQ(engine::valuepanel(0, 40, 2, "enternum.tmp"), 12);
    for (int c : {'9', '9', 'O'}) clickcode("enternum.plt", c);
    EXPECT_FLOAT_EQ(engine::valuepanel(0, 40, 2, "enternum.tmp"), 40);
    for (int c : {'2', '.', '5', 'C', '7', 'O'}) clickcode("enternum.plt", c);
    EXPECT_FLOAT_EQ(engine::valuepanel(0, 40, 2, "enternum.tmp"), 7);
}

// Keys typed on the panel work as its buttons: digits and the point type,
// Backspace takes back the last character, Enter takes the entry, Esc
// leaves with the value given; keys and clicks mix.
TEST_F(FilterScreenWindow, NumberPanelTypedKeys) {
    struct Case {
        const char* keys;   // characters typed; '#' a click on OK
        float given;
        float want;
    };
    const Case cases[] = {
        {"37\r", 5, 37},
        {"2.5\r", 0, 2.5f},
        {"38\b2\r", 0, 32},
        {"\b\r", 55, 5},          // Backspace edits the value shown
        {"123\r", 0, 12},           // two digits before the point only
        {"99\r", 0, 40},            // held within the limit
        {"7#", 0, 7},                // typed, then OK clicked
        {"3\x1b", 20, 20},          // Esc keeps the value given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        for (const char* k = c.keys; *k; k++) {
            if (*k == '#') {
                clickcode("enternum.plt", 'O');
            } else if (*k == '\x1b') {
                platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
            } else {
                platform::nullwindow::post({platform::kMsgChar, uint32_t(uint8_t(*k)), 0});
            }
        }
        EXPECT_FLOAT_EQ(engine::valuepanel(c.given, 40, 2, "enternum.tmp"), c.want);
    }
}

} // namespace
