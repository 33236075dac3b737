// The page actions and the race-tab side panel.
//
// The race screens' items carry a one-byte action code; codes 21-254 come
// here (`pageaction`): stepping through the card's races, printing, the
// number entry, the standard weights and the SuperTune precision, the column
// slots of the method being built, the card's sort, its report pages, the
// past-performance and payoff pages, the live tote board's race view (57)
// and the race tabs (69). A code handled gives 0 (the caller stops testing
// items and the race is shown again); any other gives 255, so the caller
// goes on with the next item under the click.
//
// The race tabs (reports::reportstate.tabs, 26 of them) remember races with
// their method; `drawtabpanel` shows them in the side panel of the window
// modes that have one, after every page and form.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace shell {

constexpr const char* kNumberForm = "\\torvroot\\enternum.tmp";
constexpr const char* kWeightForm = "\\torvroot\\entrval7.tmp";
constexpr const char* kSlotForm = "\\torvroot\\okdel.tmp";
constexpr const char* kSortStandardForm = "\\torvroot\\sortstd.tmp";
constexpr const char* kSortMethodForm = "\\torvroot\\sortmeth.tmp";
constexpr const char* kTabPanelForm = "\\torvroot\\tabright.tmp";
constexpr uint8_t kNotHandled = 255;
constexpr int kClearAllTabs = 99;
constexpr uint8_t kTabAttrFormUp = 11, kTabAttrPlain = 7;
constexpr uint8_t kSortKeyBit = 128;   // a sort choice with this bit carries a key

// Page action codes.
enum : uint8_t {
    kActRaceChoice = 30, kActPrevious = 31, kActNext = 32, kActNumber = 33, kActPrintRace = 34,
    kActPrintCard = 35, kActColumnSlot = 40, kActWeightE2 = 41, kActWeightTnRt = 46,
    kActFilters = 47, kActHelp = 50, kActMethodChoice = 51, kActHorsePage = 54, kActExit = 55,
    kActPayoffs = 56, kActLiveTote = 57, kActBackTest = 62, kActNextPage = 66, kActAlternatePage = 67, kActSort = 68,
    kActRaceTab = 69, kActNothing = 252, kActExitToo = 253,
};

// The page actions' process-wide state. Lives for the whole run; tests
// reset it by assigning a fresh instance. The race-card page is
// engine::cardstate.page; the step-back switch engine::racestate.noadvance.
struct PAGESTATE {
    int16_t alternatepage = 1;       // 1 or 2
    uint8_t numberentry[3] = {3, 3, 3};   // the number entered, per METHODTYPE 0-2
};
extern PAGESTATE pagestate;

// Runs the action of `code`: 0 handled, kNotHandled otherwise. A dialog an
// action opens, left with Esc or the right button, returns to the card.
uint8_t pageaction(std::string_view text, uint8_t code, int zero);

// Where the column slot dialog puts a name chosen for slot n (1-8) of the
// method buffer: a column goes into slot n, or into the first empty slot
// when slot n - 1 is empty (the list keeps no gaps), its nested flag
// cleared; a nested method into the first slot that is empty or is slot n,
// its nested flag set. A name longer than a slot holds (5 characters) is
// refused with a status message. Returns the slot used (1-8), or 0.
int putcolumnname(int n, const char* name);
int putnestedname(int n, const char* name);

// Draws the side panel's race tabs (only with the side panel).
void drawtabpanel();

// Installs pageaction and drawtabpanel into the screen library's services.
void installpageactions();

} // namespace shell
