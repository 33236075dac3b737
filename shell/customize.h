// The Customize menu ("One Time Setup"): the option marker files a user may
// switch or set, on the form "custom.tmp", one text field an option:
//
//   field  option                                file                 shown present / absent
//   1      check for program updates             "noupdates.txt"      "NO" / "YES"
//   2      highlight threshold, method report    "ivren.txt"          "%f" / " NO"
//   3      minimum starters                      "minhorses.txt"      "%d" / " NO"
//   4      sex-type race filter                  "sextype.txt"        "YES" / "NO"
//   5      odds line computed from the scores    "computeodds.txt"    "YES" / "NO"
//   6      under-distance limit, furlongs        "UNDERDISTANCE.TXT"  "%3.1fF" / " NO"
//   7      odds limit                            "UNDERPTODDS.TXT"    "%f" / " NO"
//   8, 9   small- and large-field size           "usefieldsize.txt"   "%d" / " NO"
//
// The form's action codes: 1-9 act on the option of that field (a switch
// toggles its file; a value whose file is present loses the file, else the
// value panel asks for it and the file is written; the field sizes are always
// asked for and written together), 10 removes the field sizes, 99 opens the
// help file named by the item's text in the editor without waiting.
//
// Every change is written to its file at once, and each time the menu is
// shown every option is read back from its file into its owner's variable
// (shell/settings.cpp, as start-up reads them), so memory and the files
// never disagree; a file that could not be written shows its real state.
//
// UI thread only.
#pragma once

#include <cstdint>

namespace shell {

constexpr const char* kCustomForm = "\\torvroot\\custom.tmp";
constexpr const char* kDecimalPanelForm = "entrfltr.tmp";
constexpr const char* kNumberPanelForm = "enternum.tmp";

// Action codes of the form beyond the nine options.
constexpr int kCustomNoFieldSizes = 10;
constexpr int kCustomHelp = 99;

// Said when the small-field size leaves the large one no room.
constexpr const char* kLargeFieldNoRoom = "A SMALL FIELD OF 24 LEAVES NO LARGE-FIELD SIZE...SET THE SMALL ONE LOWER";

// Digits the value panels take before the point (their entry width).
constexpr int kCustomPanelDigits = 3;

// Shows the menu until a right click or Esc (with no window: until the
// scripted input ends). Returns 2.
int customizemenu();

} // namespace shell
