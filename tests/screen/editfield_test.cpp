// The text-entry editor with scripted keys and clicks on the null window:
// field 1 of the field test form is 5 characters wide.
#include "tests/screen/formfixture.h"

#include "screen/editfield.h"
#include "screen/text.h"
#include "screen/textglyphs.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <variant>

using namespace screen;
using formtest::FormTest;

namespace {

// One scripted input: a typed character, a key, or a left click.
struct Key {
    uint32_t vk;
    bool ctrl = false;
};
struct Click {
    int x, y;
};
using Step = std::variant<char, Key, Click>;

const Key kUp{platform::kVkUp}, kDown{platform::kVkDown}, kLeft{platform::kVkLeft},
    kRight{platform::kVkRight}, kDelete{platform::kVkDelete}, kCtrlDelete{platform::kVkDelete, true},
    kEsc{platform::kVkEscape};

class Editor : public FormTest {
protected:
    static constexpr int kWidth = 5;

    void SetUp() override {
        FormTest::SetUp();
        editor = EDITSTATE{};
        ASSERT_EQ(showform("\\torvroot\\fieldtest.tmp", 1, kFormShow), 0);
        ASSERT_EQ(pointat(findfield(kPtText, 1))[2], kWidth);
    }

    static void script(std::initializer_list<Step> steps) {
        for (const Step& s : steps) {
            if (const char* c = std::get_if<char>(&s)) {
                platform::nullwindow::post({platform::kMsgChar, uint8_t(*c), 0});
            } else if (const Key* k = std::get_if<Key>(&s)) {
                platform::nullwindow::post({platform::kMsgKeyDown, k->vk, 0, k->ctrl});
            } else {
                const Click& m = std::get<Click>(s);
                click(m.x, m.y);
            }
        }
    }
    // The field's characters as the point holds them.
    static std::string pointchars() {
        const uint8_t* pt = pointat(findfield(kPtText, 1));
        return std::string(reinterpret_cast<const char*>(pt + 7), pt[2]);
    }
};

TEST_F(Editor, KeysEditTheBufferAndThePointAlike) {
    const std::string nul(1, '\0');
    struct Case {
        const char* name;
        const char* start;   // kept text (nullptr: a cleared field)
        bool insert;
        std::initializer_list<Step> steps;
        int result;
        std::string text;
        int16_t caret;
    } cases[] = {
        {"typed then Enter", nullptr, false, {'A', 'B', 'C', '\r'}, 5, "ABC" + nul + nul, 5},
        {"Enter on an empty field", nullptr, false, {'\r'}, 255, std::string(5, '\0'), 5},
        {"Tab ends like Enter", nullptr, false, {'Q', '\t'}, 5, "Q" + std::string(4, '\0'), 5},
        {"insert at 0 of a full field", "ABCDE", true, {'X', '\r'}, 5, "XABCD", 5},
        {"overwrite at 0", "ABCDE", false, {'X', '\r'}, 5, "XBCDE", 5},
        {"typing past the end is ignored", nullptr, false, {'1', '2', '3', '4', '5', '6', '\r'}, 5,
         "12345", 5},
        {"Backspace at the end blanks the last", nullptr, false, {'A', 'B', 'C', 'D', 'E', '\b', '\r'},
         5, "ABCD ", 5},
        {"Backspace inside pulls the rest left", "ABCDE", false,
         {kRight, kRight, '\b', '\r'}, 5, "ACDE ", 5},
        {"Backspace at 0 does nothing", "AB", false, {'\b', '\r'}, 255, "AB" + std::string(3, '\0'), 5},
        {"Delete pulls the rest over the caret", "ABCDE", false, {kRight, kDelete, '\r'}, 5, "ACDE ", 5},
        {"Right turns a NUL into a blank", nullptr, false, {kRight, 'X', '\r'}, 5,
         " X" + std::string(3, '\0'), 5},
        {"Left moves back", "ABC", false, {kRight, kRight, kLeft, 'Z', '\r'}, 5,
         "AZC" + nul + nul, 5},
        {"Ctrl+Delete clears to the end", "ABCDE", false, {kRight, kRight, kCtrlDelete}, 5,
         "AB" + std::string(3, '\0'), 5},
        {"an F-key code is typed", nullptr, false, {Key{platform::kVkF1 + 5}, '\r'}, 5,
         "\x40" + std::string(4, '\0'), 5},
        {"Esc", nullptr, false, {'A', kEsc}, 0, "A" + std::string(4, '\0'), 1},
        {"Up", nullptr, false, {'A', kUp}, 253, "A" + std::string(4, '\0'), 1},
        {"Down", nullptr, false, {kDown}, 254, std::string(5, '\0'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[8];
        std::memset(buf, '#', sizeof buf);
        if (c.start) std::snprintf(buf, sizeof buf, "%s", c.start);
        input.insertmode = c.insert;
        textstate.background = kTextTransparent;
        script(c.steps);
        EXPECT_EQ(editfield(0, 1, buf, kWidth, c.start ? 1 : 0), c.result);
        EXPECT_EQ(std::string(buf, kWidth), c.text);
        if (!c.start) {
            EXPECT_EQ(buf[kWidth], '#');   // never past the size given
        }
        EXPECT_EQ(pointchars(), c.text);
        EXPECT_EQ(winshell.caretindex, c.caret);
        EXPECT_EQ(input.editmode, 0);
        EXPECT_EQ(twstate.crosshair.shown, 0);
        EXPECT_FALSE(editor.held);
        EXPECT_EQ(winshell.editorsaved, nullptr);
        EXPECT_EQ(textstate.background, kTextTransparent);   // as it was before the edit
        ringclear();
        winshell.mousecode = 0;
    }
}

TEST_F(Editor, AClickEndsTheEditWithItsPosition) {
    char buf[kWidth];
    script({'A', 'B', Click{100, 200}});
    EXPECT_EQ(editfield(0, 1, buf, sizeof buf, 0), kEditLeft);
    EXPECT_EQ(winshell.mousecode, 1);
    EXPECT_EQ(winshell.mousex, 100);
    EXPECT_EQ(winshell.mousey, 200);
    EXPECT_EQ(std::string(buf, 2), "AB");

    // The caret stood under the third character: two text columns in, one
    // pixel below the text's two base rows.
    const uint8_t* pt = pointat(findfield(kPtText, 1));
    EXPECT_EQ(editor.caretx, pixelx(be16(pt + 3)) + 2 * 640 / 80);
    EXPECT_EQ(editor.carety, pixely(be16(pt + 5)) + 2 * geometry.baseheight + 1);

    // A mouse entry in the ring (character 255) ends it too: 0 after typing,
    // 255 with the caret at 0.
    winshell.mousecode = 1;
    winshell.mousex = 7;
    script({'Z', char(255)});
    EXPECT_EQ(editfield(0, 1, buf, sizeof buf, 0), kEditLeft);
    EXPECT_EQ(winshell.mousex, 7);
    script({char(255)});
    EXPECT_EQ(editfield(0, 1, buf, sizeof buf, 0), kEditEmpty);
}

TEST_F(Editor, OnTheProportionalScreensTheCaretFollowsTheGlyphAdvances) {
    char buf[kWidth];
    const uint8_t* pt = pointat(findfield(kPtText, 1));
    const int x0 = pixelx(be16(pt + 3));
    struct Case {
        uint8_t mode;
        int advance;   // of 'A' in the mode's glyph table (0: not loaded)
        int caretx;    // after "AB" ('B' with advance 0: one text column)
    } cases[] = {{kMode640, 11, x0 + 16}, {kMode960, 11, x0 + 19}, {kMode1280, 13, x0 + 21},
                 {kMode960, 0, x0 + 16}, {kMode960, 12, x0 + 20}};
    for (const Case& c : cases) {
        resettext();
        textstate.glyphs12['A' * kFnt12Record + 19] = uint8_t(c.advance);
        textstate.glyphs16['A' * kFnt16Record + 33] = uint8_t(c.advance);
        textstate.glyphs12['B' * kFnt12Record + 19] = 0;
        textstate.glyphs16['B' * kFnt16Record + 33] = 0;
        winshell.screenmode = c.mode;
        script({'A', 'B', Click{1, 1}});
        editfield(0, 1, buf, sizeof buf, 0);
        EXPECT_EQ(editor.caretx, c.caretx) << int(c.mode) << " " << c.advance;
    }
    resettext();
}

// The caret asks the text items how the field is drawn: where the window,
// its screen mode and the text scale make the text proportional (or not),
// the caret moves by the same advances. The Small window made larger by hand
// and a text scale of 3 draw 12x12 glyphs (the caret went a column, or by
// the 8x8 glyphs); scale 1 on the Medium screen draws the 8x8 glyphs a
// column each (the caret went by the 12x12 advances).
TEST_F(Editor, TheCaretMovesAsTheTextIsDrawn) {
    char buf[kWidth];
    struct Case {
        const char* name;
        uint8_t mode;
        int width, height;
        uint8_t scale;
        int caret;   // pixels right of the field after "AB"
    } cases[] = {
        {"Small made larger", kMode640, 800, 600, 2, 11 + 12},
        {"Small at scale 3", kMode640, 640, 480, 3, 11 + 12},
        {"Small at scale 4", kMode640, 640, 480, 4, 13 + 14},
        {"Medium at scale 1", kMode960, 960, 720, 1, 2 * 960 / 80},
        {"Small", kMode640, 640, 480, 2, 2 * 640 / 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resettext();
        textstate.glyphs12['A' * kFnt12Record + 19] = 11;
        textstate.glyphs12['B' * kFnt12Record + 19] = 12;
        textstate.glyphs16['A' * kFnt16Record + 33] = 13;
        textstate.glyphs16['B' * kFnt16Record + 33] = 14;
        winshell.screenmode = c.mode;
        geometry = layoutgeometry(c.mode, c.width - 1, c.height - 1, 640, 480);
        destroybackbuffer();
        ensurebackbuffer();
        geometry.textscalex = geometry.textscaley = c.scale;
        script({'A', 'B', Click{1, 1}});
        editfield(0, 1, buf, sizeof buf, 0);
        const uint8_t* pt = pointat(findfield(kPtText, 1));
        EXPECT_EQ(editor.caretx, pixelx(be16(pt + 3)) + c.caret);
    }
    resettext();
}

TEST_F(Editor, AMissingFieldIsRefused) {
    char buf[kWidth] = {'k', 'e', 'e', 'p', '!'};
    for (int field : {0, -1, 3, 99}) {
        winshell.mousecode = 0;
        EXPECT_EQ(editfield(0, field, buf, sizeof buf, 0), kEditLeft) << field;
        EXPECT_EQ(winshell.mousecode, 2) << field;
        EXPECT_EQ(input.editmode, 0);
    }
    EXPECT_EQ(std::string(buf, kWidth), "keep!");
}

TEST_F(Editor, ARepaintKeepsTheCaret) {
    char buf[kWidth];
    script({'A', 'B'});
    platform::nullwindow::post({platform::kMsgTimer, kTimerRepaint, 0});
    script({'C', '\r'});
    EXPECT_EQ(editfield(0, 1, buf, sizeof buf, 0), kWidth);
    EXPECT_EQ(std::string(buf, 3), "ABC");
}

TEST_F(Editor, ListModeKeepsTheWindowAndTheCaretBetweenCalls) {
    char buf[kWidth];
    editor.editlistmode = 1;
    script({'A', 'B', kUp});
    EXPECT_EQ(editfield(0, 1, buf, sizeof buf, 0), kEditUp);
    EXPECT_EQ(editor.editlistrow, kEditListRows - 1);
    EXPECT_TRUE(editor.held);
    EXPECT_EQ(winshell.editorsaved, &backbuffer);
    EXPECT_EQ(input.editmode, 0);
    EXPECT_EQ(textstate.background, kTextOpaque);   // the edit goes on

    script({kDown});
    EXPECT_EQ(editfield(0, 1, buf, sizeof buf, 1), kEditDown);
    EXPECT_EQ(editor.editlistrow, 0);

    // The next call goes on where the caret was.
    script({'C', '\r'});
    EXPECT_EQ(editfield(0, 1, buf, sizeof buf, 1), kWidth);
    EXPECT_EQ(std::string(buf, 3), "ABC");
    EXPECT_FALSE(editor.held);
    EXPECT_EQ(winshell.editorsaved, nullptr);
}

TEST_F(Editor, WithoutInputTheEditEndsAndATimedPickUsesTheEditor) {
    char buf[kWidth];
    EXPECT_EQ(editfield(0, 1, buf, sizeof buf, 0), kEditLeft);
    EXPECT_EQ(winshell.mousecode, 0);

    // A timed pick edits the point's own text until the user clicks.
    installeditor();
    script({'H', 'I', Click{3, 3}});
    int16_t index = 0;
    pickfield(index, 255, 1);
    EXPECT_EQ(pointchars().substr(0, 2), "HI");
    EXPECT_EQ(winshell.mousecode, 1);
}

} // namespace
