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

#include <string>
#include <string_view>

namespace tuning {

constexpr const char* kSuperTunePanelForm = "suptune.tmp";
constexpr const char* kStandardWeightsForm = "pststan.tmp";
constexpr const char* kMethodWeightsForm = "pstmeth.tmp";
constexpr const char* kSuperTuneHelp = "\\torvroot\\autotune.txt";
constexpr const char* kWeightsHelp = "pickfactors.txt";
constexpr const char* kFactorsStored = "Factors were stored";
constexpr uint8_t kFactorsStoredColour = 195;

// The panel's choices (targets are their letters 'A'..'J', 'K' the help).
enum PanelChoice : int {
    kPanelClear = 1,
    kPanelSnapshot = 2,
    kPanelRestore = 3,
    kPanelPrecision = 4,
    kPanelSingleTune = 5,
    kPanelSuperTune = 6,
    kPanelClearEntry = 7,
};
// Its text fields.
constexpr int kPanelFieldMessage = 1;  // 1..3
constexpr int kPanelFieldValue = 4;
constexpr int kPanelFieldProgress1 = 5, kPanelFieldProgress2 = 6;
constexpr int kPanelFieldTarget = 7, kPanelFieldPrecision = 8;

// Text field n of the form on the screen, blank-filled.
void setpanelfield(int field, const std::string& text);

// The value right-justified in a 10-character field, blanks to the left
// (longer texts are kept whole).
std::string tunefloatfield(float value, const char* format);

} // namespace tuning
