#include "screen/editfield.h"

#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/draw.h"
#include "screen/dynbuf.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/geometry.h"
#include "screen/input.h"
#include "screen/text.h"
#include "screen/textglyphs.h"
#include "screen/twindow.h"
#include "screen/winshell.h"

#include <algorithm>
#include <cstring>

namespace screen {

EDITSTATE editor;

namespace {

// Ring entries.
constexpr uint8_t kEntryKey = 0;
constexpr uint8_t kEntryMouse = 255;
constexpr int kMouseBytes = 5;   // after its 255

// Key codes of key entries.
constexpr uint8_t kKeyUp = 72;
constexpr uint8_t kKeyDown = 80;
constexpr uint8_t kKeyLeft = 75;
constexpr uint8_t kKeyRight = 77;
constexpr uint8_t kKeyDelete = 83;
constexpr uint8_t kKeyCtrlDelete = 84;

// Character codes.
constexpr uint8_t kCharBackspace = 8;
constexpr uint8_t kCharTab = 9;
constexpr uint8_t kCharEnter = 13;
constexpr uint8_t kCharEsc = 27;

constexpr int kPointChars = 7;        // a text point's characters start here

// The field being edited: its point and the caller's buffer.
struct Field {
    uint8_t* pt = nullptr;
    char* buffer = nullptr;
    size_t size = 0;

    int width() const { return pt[2]; }
    uint8_t at(int i) const { return pt[kPointChars + i]; }
    // Sets character i in the point and the buffer alike.
    void set(int i, uint8_t c) const {
        pt[kPointChars + i] = c;
        if (buffer && size_t(i) < size) buffer[i] = char(c);
    }
    void redraw() const {
        pt[1] = uint8_t(pt[1] & ~kDrawnBit);
        drawfields();
    }
};

// No user can answer and nothing more is queued: the edit ends as a wait
// does that finds no input, so tests and batch runs never hang here.
bool outofinput() {
    return platform::waitsreturnatonce() && !platform::messageWaiting();
}

// Pixels from a character to the next in the field's text as it is drawn:
// the glyph's advance where the text is proportional, one text column
// otherwise (and for a glyph table not loaded, whose advances are 0 and
// whose 8x8 glyphs have no ink).
int32_t charadvance(const TEXTLOOK& look, uint8_t c) {
    const int32_t column = (geometry.viewport.ex + 1) / kTextColumns;
    if (!look.proportional) return column;
    const GLYPHBITS g = lookglyph(look, c);
    bool ink = false;
    for (const uint16_t row : g.rows) ink = ink || row != 0;
    if (look.glyphsize == 8 && !ink && c != ' ') return column;
    return g.advance > 0 ? g.advance : column;
}

// The caret's pixel: under the character at caretindex, one pixel below the
// text's two base rows.
void caretpixel(const Field& f, int32_t& x, int32_t& y) {
    x = pixelx(be16(f.pt + 3));
    y = pixely(be16(f.pt + 5)) + 2 * geometry.baseheight + 1;
    const int caret = std::clamp<int>(winshell.caretindex, 0, f.width());
    const TEXTLOOK look = textlook(geometry.textscalex, geometry.textscaley);
    for (int i = 0; i < caret; i++) x += charadvance(look, f.at(i));
}

void showcaret(const Field& f) {
    CROSSHAIR& c = twstate.crosshair;
    if (c.shown) hidecrosshair();
    int32_t x = 0, y = 0;
    caretpixel(f, x, y);
    twstate.xa = clamp16(x);
    twstate.ya = clamp16(y);
    editor.caretx = twstate.xa;
    editor.carety = twstate.ya;
    input.editmode = 1;
    c.requested = 1;
    drawcrosshair();
}

// Pulls the characters from `from` on one place left, over from - 1. What
// comes in as a NUL is shown as a blank when `blankNul`; the freed last cell
// takes a blank, or stays NUL when it held one, so no character is doubled.
void pullleft(const Field& f, int from, bool blankNul) {
    const int w = f.width();
    for (int i = from; i < w; i++) {
        uint8_t c = f.at(i);
        if (c == 0 && blankNul) c = ' ';
        f.set(i - 1, c);
    }
    if (f.at(w - 1) != 0) f.set(w - 1, ' ');
}

// The end of every edit: the caret goes, and unless a list screen keeps the
// window for its next call, the editor lets the window go.
int finish(int result, bool keepheld) {
    input.editmode = 0;
    hidecrosshair();
    if (!keepheld) {
        editor.held = false;
        winshell.editorsaved = nullptr;
        textstate.background = editor.savedbackground;
    }
    return result;
}

// Up and Down: the list row moves, wrapping, and a list screen keeps the window.
int updown(bool up) {
    if (editor.editlistmode) {
        editor.editlistrow = int16_t(up ? editor.editlistrow - 1 : editor.editlistrow + 1);
        if (editor.editlistrow < 0) editor.editlistrow = kEditListRows - 1;
        if (editor.editlistrow >= kEditListRows) editor.editlistrow = 0;
    }
    return finish(up ? kEditUp : kEditDown, editor.editlistmode != 0);
}

int enterresult(const Field& f) {
    const int r = winshell.caretindex > 0 ? f.width() : kEditEmpty;
    winshell.caretindex = int16_t(f.width());
    return r;
}

// The field number of the edit in hand.
int editing = 0;

// A character typed that the field cannot hold (past its end, or one that
// an insert pushes off it): the field's own notice says so, when it has one.
void overflowed() {
    if (editing != 0 && editing == editor.fullfield && !editor.fullnotice.empty())
        keepnotice(editor.fullnotice, kColourError);
}

// A typed character (or an F-key code).
void type(const Field& f, uint8_t c) {
    const int w = f.width();
    const int caret = winshell.caretindex;
    if (caret >= w) {
        overflowed();
        return;
    }
    if (input.insertmode) {
        const uint8_t last = f.at(w - 1);
        if (last != 0 && last != ' ') overflowed();
        for (int i = w - 1; i > caret; i--) f.set(i, f.at(i - 1));
    }
    f.set(caret, c);
    winshell.caretindex = int16_t(caret + 1);
    f.pt[1] = kTextColour;
    f.redraw();
}

void backspace(const Field& f) {
    const int caret = winshell.caretindex;
    if (caret <= 0) return;
    if (caret >= f.width())
        f.set(f.width() - 1, ' ');
    else
        pullleft(f, caret, true);
    winshell.caretindex = int16_t(caret - 1);
    f.redraw();
}

// Handles one key entry; returns an edit result, or -1 to go on.
int key(const Field& f, uint8_t code) {
    const int w = f.width();
    int16_t& caret = winshell.caretindex;
    switch (code) {
    case kKeyUp: return updown(true);
    case kKeyDown: return updown(false);
    case kKeyLeft:
        if (caret > 0) caret--;
        return -1;
    case kKeyRight:
        if (caret < w) {
            if (f.at(caret) == 0) f.set(caret, ' ');
            caret++;
            f.redraw();
        }
        return -1;
    case kKeyDelete:
        if (caret < w) {
            pullleft(f, caret + 1, false);
            f.redraw();
        }
        return -1;
    case kKeyCtrlDelete:
        // Blanks first, so the drawn characters are wiped, then NULs.
        for (int i = caret; i < w; i++) f.set(i, ' ');
        f.redraw();
        for (int i = caret; i < w; i++) f.set(i, 0);
        caret = int16_t(w);
        return finish(w, false);
    default: type(f, code); return -1;
    }
}

// Handles one character entry; returns an edit result, or -1 to go on.
int character(const Field& f, uint8_t c) {
    editor.lastchar = c;
    switch (c) {
    case kCharBackspace: backspace(f); return -1;
    case kCharTab:
    case kCharEnter: return finish(enterresult(f), false);
    case kCharEsc:
        winshell.mousecode = 2;
        winshell.escaped = true;
        return finish(kEditLeft, false);
    default: type(f, c); return -1;
    }
}

// Takes a mouse entry (its 255 already read) into the pick globals.
void takemouse() {
    uint8_t e[kMouseBytes] = {};
    if (ringused() < kMouseBytes) {
        ringclear();
        return;
    }
    for (uint8_t& b : e) ringget(b);
    winshell.mousecode = e[0];
    winshell.mousex = int16_t(e[1] << 8 | e[2]);
    winshell.mousey = int16_t(e[3] << 8 | e[4]);
}

} // namespace

int editfield(int /*start*/, int field, char* buffer, size_t size, int keep) {
    const int index = DYNPTR && field > 0 ? findfield(kPtText, field) : -1;
    uint8_t* pt = index >= 0 ? pointat(index) : nullptr;
    if (!pt || pt[0] != kPtText) {
        winshell.mousecode = 2;
        return kEditLeft;
    }
    const Field f{pt, buffer, buffer ? size : 0};
    const int w = f.width();
    editing = field;

    if (!editor.held) editor.savedbackground = textstate.background;
    textstate.background = kTextOpaque;   // what the 0xB4 event sets
    if (keep && buffer) {
        int i = 0;
        for (; i < w && size_t(i) < size && buffer[i] != 0; i++) f.set(i, uint8_t(buffer[i]));
        for (; i < w; i++) f.set(i, 0);
    } else if (!keep) {
        for (int i = 0; i < w; i++) f.set(i, 0);
    }
    f.redraw();

    if (!editor.held) {
        editor.held = true;
        winshell.editorsaved = &backbuffer;
        winshell.caretindex = 0;
    }
    winshell.caretindex = int16_t(std::clamp<int>(winshell.caretindex, 0, w));
    showcaret(f);

    for (;;) {
        if (ringused() == 0) {
            grmouse(kGrWait);
            if (ringused() == 0) {
                if (winshell.caretindex == 0 && editor.lastchar != kCharBackspace) {
                    int32_t x = 0, y = 0;
                    caretpixel(f, x, y);
                    if (editor.caretx != x || editor.carety != y) showcaret(f);
                }
                if (winshell.mousecode || outofinput()) return finish(kEditLeft, false);
                continue;
            }
        }
        uint8_t b = 0;
        ringget(b);
        if (b == kEntryMouse) {
            takemouse();
            return finish(winshell.caretindex > 0 ? kEditLeft : kEditEmpty, false);
        }
        hidecrosshair();
        int r = -1;
        if (b == kEntryKey) {
            uint8_t code = 0;
            if (ringget(code)) r = key(f, code);
        } else {
            r = character(f, b);
        }
        if (r >= 0) return r;
        showcaret(f);
    }
}

void installeditor() {
    forms.editfield = [](int field) { return editfield(0, field, nullptr, 0, 1); };
}

} // namespace screen
