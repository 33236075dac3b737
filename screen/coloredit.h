// The colour editors: the user gives the 16 screen colours (entries 0-15 of
// the colour table, colours.h) new values from the 256-entry table, resets
// them to the standard set, and saves the whole table to "defaultcolors.dat",
// which the colour loading reads at start-up.
//
// Both editors show a form whose page, after its first action box, holds one
// filled rectangle and one action box per colour; before the page is drawn
// each rectangle's colour byte is set to the colour index it stands for:
//   "pickclr.tmp"   first box RESET (90), then 16 groups with the codes 1-16
//                   (slot + 1), SAVE (253)
//   "extcolor.tmp"  first box NEXT 64 (99, 'c'), then 64 groups with the
//                   codes 1-64, CANCEL (253)
//
// The table is saved as "defaultcolors.dat" (kColourFile, colours.h), which
// loadpalette() reads back.
//
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace screen {

constexpr const char* kColourForm = "pickclr.tmp";
constexpr const char* kColourPicker = "extcolor.tmp";
constexpr const char* kColourFormTitle = "EDIT COLORS - FOLLOW THE DIRECTIONS BELOW";

constexpr int kScreenColours = 16;   // slots of the colour form
constexpr int kPickerColours = 64;   // boxes of one picker page
constexpr uint8_t kCodeResetColours = 90;
constexpr uint8_t kCodeNextColours = 99;   // 'c'
constexpr uint8_t kCodeLeaveColours = 253; // save (form) or cancel (picker)

// Runs the colour form until the user saves or leaves. Returns what saving
// "defaultcolors.dat" returned (1024; -1 when it could not be written
// whole), or 2 when the user left with the right button or Esc (or, on the
// null window, ran out of input).
int editcolors();

// Runs the extended picker. Returns the colour index chosen, 0-255, or -1
// when the user cancels (right button, Esc, the CANCEL box).
int extcolor();

// Sets slots 0-15 of the colour table to the standard colours.
void resetcolours();

// Writes the colour table as record 1 of "defaultcolors.dat". Returns 1024,
// or -1 when the file could not be written whole.
int savecolours();

// Gives the `count` filled rectangles (0xAA) that follow the first action
// box (0xE7) of the page, each followed by its own action box, the colour
// indexes first, first + 1, ... Returns the rectangles set; a page that ends
// early or cannot be scanned gives fewer.
int patchcolourboxes(uint8_t* page, size_t size, int first, int count);

} // namespace screen
