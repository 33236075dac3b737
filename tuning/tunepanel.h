// The SuperTune panel and the factor-weights page: the two screens that set
// up a tuning run of the current track profile.
//
// The factor-weights page ("pststan.tmp" for the standard method,
// "pstmeth.tmp" for a custom method) shows the weights of the current method
// ("DNU" for -1, locked out of tuning; "USE" for 0; else "%2.2f") and lets
// the user lock, set, reset, store and restore them; every choice rates the
// current race again so the card shows the new weights. Its tune choice
// leads to the SuperTune panel ("suptune.tmp"), which chooses the target
// and starts a SuperTune or a single tune through the back-test driver. The
// panel is what a value entry on a "val7" form opens (engine::valuepanel):
// it carries the value entry, and the value typed is given back.
//
// UI thread only. Every screen ends when the right button is picked or the
// input runs out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tuning {

constexpr const char* kSuperTunePanelForm = "suptune.tmp";
constexpr const char* kStandardWeightsForm = "pststan.tmp";
constexpr const char* kMethodWeightsForm = "pstmeth.tmp";
constexpr const char* kWeightEntryForm = "enternum.tmp";  // a weight, the precision
constexpr const char* kSuperTuneHelp = "\\torvroot\\autotune.txt";
constexpr const char* kWeightsHelp = "pickfactors.txt";
constexpr const char* kFactorsStored = "Factors were stored";
constexpr uint8_t kFactorsStoredColour = 195;

// The panel's choices (targets are their letters 'A'..'J', 'K' the help).
enum PanelChoice : int {
    kTuneClearFactors = 1,
    kTuneSnapshot = 2,
    kTuneRestore = 3,
    kTunePrecision = 4,
    kTuneSingle = 5,
    kTuneSuper = 6,
    kTuneClearEntry = 7,
};
// Its text fields.
constexpr int kPanelFieldMessage = 1;  // 1..3
constexpr int kPanelFieldValue = 4;
constexpr int kPanelFieldProgress1 = 5, kPanelFieldProgress2 = 6;
constexpr int kPanelFieldTarget = 7, kPanelFieldPrecision = 8;

// The panel's message lines.
constexpr const char* kPanelWelcome[3] = {"WELCOME TO THE TORVANE TUNING FEATURE",
                                          "YOU MAY SUPERTUNE, SINGLE TUNE OR SET THE",
                                          "PRECISION. YOU MAY SNAPSHOT SETTINGS TOO."};
constexpr const char* kSelectTarget1 = "NOW YOU SHOULD SELECT A TARGET VALUE IF YOU";
constexpr const char* kSelectTarget2 = "WISH TO SUPERTUNE OR SINGLE TUNE.";
constexpr const char* kFactorsCleared = "*** FACTORS CLEARED ***";
constexpr const char* kSnapshotTaken = "*** SNAPSHOT TAKEN ***";
constexpr const char* kDataRestored = "*** DATA RESTORED ***";
constexpr const char* kPrecisionSet = "SUPERTUNE PRECISION SET";

// Text field n of the form on the screen, blank-filled.
void setpanelfield(int field, const std::string& text);

// The value right-justified in a 10-character field, blanks to the left
// (longer texts are kept whole).
std::string tunefloatfield(float value, const char* format);

// The factor-weights page's choices (a factor is its row number 1..8) and
// text fields (1..8 the weights, 9..16 the factor names, 17 the mode, 18 the
// result line of the method kind).
enum WeightChoice : int {
    kWeightReset = 21,
    kWeightStore = 22,
    kWeightRestore = 23,
    kWeightMode = 24,
    kWeightAllDnu = 25,
    kWeightAllUse = 26,
    kWeightAllOne = 27,
    kWeightHelp = 28,
    kWeightTune = 29,
};
constexpr int kWeightFieldValue = 1, kWeightFieldName = 9, kWeightFieldMode = 17, kWeightFieldResult = 18;
constexpr int kWeightRows = 8;

// The page's mode: TOGGLE or VALUE, for the whole run (TOGGLE at start).
// Tests reset it by assigning a fresh instance.
struct TUNEPANELSTATE {
    uint8_t valuemode = 0;  // 0 TOGGLE, 1 VALUE
};
extern TUNEPANELSTATE tunepanelstate;

// The weights the page shows: the seven standard weights, or with a custom
// method (METHODTYPE 2) the eight column weights. Row k's weight, set
// (marking the profile changed), and its text: "DNU" for -1, "USE" for 0,
// else "%2.2f".
float methodweight(int k);
void setmethodweight(int k, float w);
std::string weighttext(float w);

// The factor-weights page of the current method. Returns 1 when left by its
// tune choice, 0 by the right button (or when the input ends).
int factorweightpage();

// The SuperTune panel around a value entry (the engine's "val7" slot): with
// no race database the plain entry; else the factor-weights page, then,
// when it was left by its tune choice, the panel. The value typed on the
// panel is given back (the value given when none was typed), held within
// lower..limit; a tuning run started from the panel takes it as its
// precision.
float supertunepanel(float value, std::string_view label, int row, const char* form, int limit, int lower,
                     int digits);

} // namespace tuning
