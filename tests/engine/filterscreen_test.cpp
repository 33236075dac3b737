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
        engine::valuepanelstate = engine::VALUEPANELSTATE{};
        engine::tuninghooks = engine::TUNINGHOOKS{};
        launches.clear();
        screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view arg) {
            launches.push_back(std::string(program) + " " + std::string(arg));
        };
    }
    void TearDown() override {
        engine::ppscreen = engine::PPSCREEN{};
        engine::valuepanelstate = engine::VALUEPANELSTATE{};
        engine::tuninghooks = engine::TUNINGHOOKS{};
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
    clickcode("enternum.plt", 'O');    // 400 refused (0 to 255)...
    for (int c : {'2', '5', '5', 'O'}) clickcode("enternum.plt", c);   // ... 255 taken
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
    // button keeps the value given; an entry past the limit is refused.
    clickcode("enternum.plt", '+');
    clickcode("enternum.plt", 'O');
    EXPECT_FLOAT_EQ(engine::valuepanel(50, 99, 2, "enternum.tmp"), 55);
    clickcode("enternum.plt", '3');
    rightclick();
    EXPECT_FLOAT_EQ(engine::valuepanel(20, 99, 2, "enternum.tmp"), 20);
    for (int c : {'1', '2', '3', 'O'}) clickcode("enternum.plt", c);  // two digits only
    EXPECT_FLOAT_EQ(engine::valuepanel(0, 40, 2, "enternum.tmp"), 12);
    for (int c : {'9', '9', 'O'}) clickcode("enternum.plt", c);
    EXPECT_FLOAT_EQ(engine::valuepanel(0, 40, 2, "enternum.tmp"), 0);
    EXPECT_EQ(screen::forms.notice, "99 IS OUT OF RANGE...ENTER A VALUE FROM 0 TO 40");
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
        {"99\r", 0, 0},             // past the limit: refused, the value given kept
        {"99\r35\r", 0, 35},        // ... and the panel takes the next entry
        {"-5\r", 0, 5},             // no sign where the range has no negatives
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

// The label, the caller's row and the range on the panel's first line; an
// entry outside the range is refused (the value given stays).
TEST_F(FilterScreenWindow, ValuePanelLabelRowAndRange) {
    for (int c : {'1', '2', 'O'}) clickcode("enternum.plt", c);
    EXPECT_FLOAT_EQ(engine::valuepanel(3, "GAP 1-2", 0, "enternum.tmp", 8, 0, 2), 3);
    EXPECT_EQ(field(1).substr(0, 19), "GAP 1-2 FROM 0 TO 8");
    for (int c : {'0', 'O'}) clickcode("enternum.plt", c);
    EXPECT_FLOAT_EQ(engine::valuepanel(2, "LEAST SCORE, RANK", 3, "enternum.tmp", 10, 1, 2), 2);
    EXPECT_EQ(field(1).substr(0, 33), "LEAST SCORE, RANK 3 FROM 1 TO 10 ");
    // The short forms keep their label, lower limit and digit count.
    for (int c : {'0', 'O'}) clickcode("enternum.plt", c);
    EXPECT_FLOAT_EQ(engine::valuepanel(5, 1, 40, 2, "enternum.tmp"), 5);
    EXPECT_EQ(field(1).substr(0, 27), "ENTER A VALUE FROM 1 TO 40 ");
}

// A value outside the panel's range, typed or clicked, is refused: the
// status line says the range, the value given stays (and is what the panel
// gives back once the input ends). A range with negative values takes a
// typed '-' as the sign, and its panel has the sign key.
TEST_F(FilterScreenWindow, ValuePanelRefusesWhatIsOutOfRange) {
    struct Case {
        const char* keys;  // typed; '#' a click on OK, '~' a click on the sign key
        float given;
        int lower, limit;
        float want;
        const char* said;  // the status line, "" nothing
    };
    const Case cases[] = {
        {"99\r", 6, 0, 24, 6, "99 IS OUT OF RANGE...ENTER A VALUE FROM 0 TO 24"},
        {"0\r", 150, 1, 99999, 150, "0 IS OUT OF RANGE...ENTER A VALUE FROM 1 TO 99999"},
        {"150\r", 1, -1, 100, 1, "150 IS OUT OF RANGE...ENTER A VALUE FROM -1 TO 100"},
        {"-2\r", 1, -1, 100, 1, "-2 IS OUT OF RANGE...ENTER A VALUE FROM -1 TO 100"},
        {"-1\r", 1, -1, 100, -1, ""},
        {"1-\r", 1, -1, 100, -1, ""},   // the sign may come after the digits
        {"1~#", 1, -1, 100, -1, ""},     // the sign key of the signed panel
        {"-.5\r", 1, -1, 100, -0.5f, ""},
        {"24#", 6, 0, 24, 24, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        screen::forms.notice.clear();
        for (const char* k = c.keys; *k; k++) {
            if (*k == '#') {
                clickcode("enternum.plt", 'O');
            } else if (*k == '~') {
                // The sign key stands on the panel's second page only.
                bool found = false;
                for (const twform::Point& p : testsupport::stagedPoints("enternum.plt", engine::kSignedPage))
                    if (p.type == twform::kPtAction && p.code == 'N') {
                        click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                              (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                        platform::nullwindow::post({platform::kMsgKeyDown, kShiftKey, 0});
                        found = true;
                    }
                ASSERT_TRUE(found);
            } else {
                platform::nullwindow::post({platform::kMsgChar, uint32_t(uint8_t(*k)), 0});
            }
        }
        EXPECT_FLOAT_EQ(engine::valuepanel(c.given, "ENTER A VALUE", 0, "enternum.tmp", c.limit, c.lower, 3),
                        c.want);
        EXPECT_EQ(screen::forms.notice, c.said);
    }
    // Only a range with negative values has the sign key.
    auto signkeys = [](int page) {
        int n = 0;
        for (const twform::Point& p : testsupport::stagedPoints("enternum.plt", page))
            n += p.type == twform::kPtAction && p.code == 'N';
        return n;
    };
    EXPECT_EQ(signkeys(1), 0);
    EXPECT_EQ(signkeys(engine::kSignedPage), 1);
}

// The percentage step: 10 at start, shared by every use of the panel;
// digits typed just before a percent key become the step, which then moves
// the value given; the move is held within the range.
TEST_F(FilterScreenWindow, ValuePanelPercentageStep) {
    struct Case {
        const char* keys;  // action codes of "enternum.plt" in order
        float given;
        int limit;
        float want, step;
    };
    const Case cases[] = {
        {"+O", 50, 99, 55, 10},
        {"-O", 50, 99, 45, 10},
        {"20+O", 50, 99, 60, 20},   // 20 is the step, not the value
        {"+O", 50, 99, 60, 20},     // and stays the step
        {"5-O", 40, 99, 38, 5},
        {"5C+O", 40, 99, 42, 5},    // cleared: no step typed
        {"+7O", 40, 99, 7, 5},      // digits after the key are a value
        {"50++O", 80, 99, 99, 50},  // held at the limit
        {"200-O", 80, 99, 0, 200},  // and at the lower limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        for (const char* k = c.keys; *k; k++) clickcode("enternum.plt", *k);
        EXPECT_FLOAT_EQ(engine::valuepanel(c.given, "STEP", 0, "enternum.tmp", c.limit, 0, 3), c.want);
        EXPECT_FLOAT_EQ(engine::valuepanelstate.step, c.step);
    }
}

// A negative range: the sign key, seven digits, the value shown whole.
TEST_F(FilterScreenWindow, ValuePanelSignedEntry) {
    testsupport::writeFile(home / "entrvalu.plt",
                           testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/entrvalu.plt"));
    for (int c : {'2', '.', '5', 'N', 'O'}) clickcode("entrvalu.plt", c);
    EXPECT_FLOAT_EQ(engine::valuepanel(0, "NUMBER", 0, "entrvalu.tmp", 9999999, -9999999, 7), -2.5f);
    for (int c : {'N', 'N', 'N', 'O'}) clickcode("entrvalu.plt", c);
    EXPECT_FLOAT_EQ(engine::valuepanel(9999999, "NUMBER", 0, "entrvalu.tmp", 9999999, -9999999, 7), -9999999);
    EXPECT_EQ(field(2), "  -9999999");
    for (int c : {'9', '9', '9', '9', '9', '9', '9', '9', '1', 'O'}) clickcode("entrvalu.plt", c);
    EXPECT_FLOAT_EQ(engine::valuepanel(0, "NUMBER", 0, "entrvalu.tmp", 9999999, -9999999, 7), 9999999);
}

// A "val7" form opens the SuperTune panel when its slot is filled, and the
// plain entry until then.
TEST_F(FilterScreenWindow, Val7FormRunsTheSuperTunePanelSlot) {
    testsupport::writeFile(home / "entrval7.plt",
                           testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/entrval7.plt"));
    for (int c : {'4', 'O'}) clickcode("entrval7.plt", c);
    EXPECT_FLOAT_EQ(engine::valuepanel(1, 0, 100, 3, "\\torvroot\\entrval7.tmp"), 4);
    static std::string seen;
    engine::tuninghooks.supertunepanel = [](float value, std::string_view label, int, const char* form,
                                            int limit, int, int) {
        seen = std::string(form) + " " + std::string(label) + " " + std::to_string(limit);
        return value + 1;
    };
    EXPECT_FLOAT_EQ(engine::valuepanel(1, 0, 100, 3, "\\torvroot\\entrval7.tmp"), 2);
    EXPECT_EQ(seen, "\\torvroot\\entrval7.tmp ENTER A VALUE 100");
    // Other forms never reach it.
    for (int c : {'6', 'O'}) clickcode("enternum.plt", c);
    EXPECT_FLOAT_EQ(engine::valuepanel(1, 0, 100, 3, "enternum.tmp"), 6);
}

} // namespace
