// The past-performance filter screen: the form "filters.tmp" shows the 26
// options of one PPFILTER in its 26 text fields; each field's action box
// carries the code that changes it (a toggle, a number entry on the value
// panel "enternum.tmp", or a pick from the distance list "mdistance.tmp").
//
//   field  byte  shown as                 code  action
//   1      0     "YES" / "NO"             1     toggle
//   2      25    "YES" / "NO"             26    toggle
//   3      1     "YES" / "NO"             2     toggle
//   4      2     "YES" / "NO"             3     toggle
//   5-7    3-5   "%d" / "--"              4-6   number, at most 99
//   8      6     "%d" (0 shown as 5)      7     number, at most 40
//   9      7     "%d" (0 shown as 1)      8     number, at most 40
//   10     11    "YES" / "NO"             9     toggle
//   11     8     "%d" / "---"             18    number of 3 digits, at most 255
//   12     9     "%d" / "---"             19    number, at most 99
//   13     10    "%d" / "---"             20    number of 3 digits, at most 255
//   14-21  12-19 colour 7 set, 11 not     10-17 toggle
//   22     20    distance / " N/A "       21    distance list: 99 clears, 0 keeps
//   23     21    distance / " N/A "       22    as 21
//   24     22    "YES" / "NO "            23    cycle 0, 1
//   25     23    "%d" / "N/A"             24    number, at most 250
//   26     24    "YES" / "NO "            25    toggle
//   code 106: opens the file its action box names in the user's editor.
//
// The screen is shown through the screen library's forms and fields. A test
// installs the calls of PPSCREEN to script it; each empty call goes to the
// screen library. A wait that ends for want of input (no window) counts as
// the right button, so a headless run leaves the screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ppfilter.h"

namespace engine {

constexpr int kPpFields = 26;
constexpr const char* kPpFilterForm = "\\torvroot\\filters.tmp";
constexpr const char* kPpDistanceForm = "\\torvroot\\mdistance.tmp";
constexpr const char* kPpNumberForm = "\\torvroot\\enternum.tmp";
constexpr int kPpHelpCode = 106;
// Distance-list codes that clear the limit, and that keep it (right button).
constexpr int kPpDistanceClear = 99, kPpDistanceKeep = 0;
// Colours of the condition fields.
constexpr uint8_t kPpColourSet = 7, kPpColourUnset = 11;
// The largest number a filter byte takes from the screen: the 3-digit
// entries accept up to 999, more than a byte holds, and are cut to this.
constexpr int kPpEntryMax = 255;

// What one field shows: its text and, for the condition fields, its colour
// (-1: the form's own).
struct PPFIELD {
    std::string text;
    int colour = -1;
};
using PPFIELDS = std::array<PPFIELD, kPpFields>;

// The 26 field values of a filter, field 1 first.
PPFIELDS ppfilterfields(const PPFILTER& filter);

// The label of distance code 1..25 ("4f", "4.5f", ... "16f"); "" for others.
std::string ppdistancelabel(int code);

// The screen calls of the filter screen; each empty one goes to the screen
// library.
struct PPSCREEN {
    // Shows page `page` of a form with `kind`; 0 shown, 1 the form is missing.
    int (*showform)(std::string_view form, int page, int kind) = nullptr;
    // Writes text field n (from 1) of the form up, in `colour` (-1 keeps it).
    void (*setfield)(int field, std::string_view text, int colour) = nullptr;
    // Draws the fields that changed.
    void (*drawfields)() = nullptr;
    // Waits for a pick: 0 nothing, 1 a point picked (its action code and
    // text out), 2 right button or Esc (or no more input), 3 outside every
    // point, 4 and 5 the arrow picks.
    int (*pickfield)(int& code, std::string& text) = nullptr;
    // Picks from a list form: the picked item's code, 0 on the right button.
    int (*pickchoice)(std::string_view form) = nullptr;
    // The value panel (valuepanel of engine/tuningiface.h).
    float (*valuepanel)(float value, int lower, int limit, int digits, std::string_view form) = nullptr;
    // Opens a file in the user's editor ("notepad.exe") without waiting.
    void (*openeditor)(std::string_view file) = nullptr;
};
extern PPSCREEN ppscreen;

// Acts on one picked action code; returns true when the code was one of the
// screen's (the filter may have changed).
bool ppfilteraction(PPFILTER& filter, int code, std::string_view text);

// The filter screen on the given record; returns 0 when the user leaves it
// with the right button (or at once when the form is missing). Bytes 6 and 7
// of 0 are first set to 5 and 1.
int ppfiltermenu(PPFILTER& filter);

} // namespace engine
