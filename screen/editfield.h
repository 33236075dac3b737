// The text-entry editor: the user types into one text point of the page on
// screen, a single line as wide as the point, with a caret, insert and
// overwrite, and the editing keys of the input ring (input.h):
//
//   ring entry        action
//   character 8       Backspace: at the end of the field blank the last
//                     character, else pull the rest left over the one before
//                     the caret
//   character 9, 13   Tab, Enter: the edit ends
//   character 27      Esc: the edit ends (mousecode 2)
//   key 75, 77        Left, Right: move the caret (Right turns a NUL under
//                     it into a blank, so the text reaches the caret)
//   key 83            Delete: pull the rest left over the caret's character
//   key 84            Ctrl+Delete: clear to the end; the edit ends
//   key 72, 80        Up, Down: the edit ends (list screens page with them)
//   mouse entry       the edit ends with the pick in mousecode, mousex/y
//   anything else     typed at the caret (F-key codes too), shifting the
//                     rest right in insert mode; ignored at the field's end
//                     (the field's notice says so, see fullfield)
//
// The text lives in the caller's buffer (or only in the point when there is
// none) and in the point's characters, which are what is drawn; both stay
// equal as the user types. The caret is the crosshair cursor, XOR-drawn in
// the back buffer under the character at `caretindex`; every change is
// drawn through the interpreter, which presents it. While an edit holds the
// window, the repaint shows the screen the editor draws (winshell.editorsaved)
// and leaves the caret where it is.
//
// UI thread only; one edit at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace screen {

// Results of editfield besides the field's width.
constexpr int kEditLeft = 0;     // a click, Esc, or nothing more to read
constexpr int kEditEmpty = 255;  // Enter or Tab (or a mouse entry) with the caret at 0
constexpr int kEditUp = 253;
constexpr int kEditDown = 254;

// Rows of a list screen that pages with Up and Down (editlistrow wraps).
constexpr int kEditListRows = 24;

// The editor's state. `caretindex` lives in the window shell (winshell.h),
// `editmode` and `insertmode` in the input pump (input.h). Reset by
// assigning a fresh instance.
struct EDITSTATE {
    uint8_t editlistmode = 0;   // set by list screens: Up and Down keep the window held
    int16_t editlistrow = 0;    // the list row Up and Down move, 0..23, wrapping
    bool held = false;          // an edit holds the window (kept between list-mode calls)
    uint8_t lastchar = 0;       // the last character entry handled
    uint8_t savedbackground = 0;  // the text background before the edit (textstate)
    int16_t caretx = 0, carety = 0;  // the pixel the caret was last drawn at
    // A field that says when a character typed does not fit (past its end,
    // or pushed off it by an insert): its field number (0 none) and the
    // status-line notice then kept. Set by the screen that owns the field.
    int fullfield = 0;
    std::string fullnotice;
};
extern EDITSTATE editor;

// Edits the field-number-th text point (from 1) of the page's points.
// `start` is not used. `buffer` holds `size` bytes (it may be null: the
// point's own characters are then the text); only its first `size` bytes
// are ever written. With `keep` non-zero the buffer's text (up to the width
// or its NUL) is put into the point and the edit starts over it; with `keep`
// 0 the buffer and the point are cleared to NULs over the width. Returns the
// width (Enter or Tab after typing, Ctrl+Delete), 255 (Enter or Tab with the
// caret at 0, a mouse entry with the caret at 0), 0 (a click or mouse entry
// after typing, Esc, or no more input on the null window), 253 (Up) or 254
// (Down). A field number that names no text point is refused: nothing is
// drawn, mousecode becomes 2 (as Esc) and 0 is returned.
int editfield(int start, int field, char* buffer, size_t size, int keep);

// Installs the editor as the text editor of timed picks (forms.editfield):
// it edits the point's own text in place.
void installeditor();

} // namespace screen
