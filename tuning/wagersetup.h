// The wager setup screen ("enterbet.tmp") and its two small menus: the code
// panel of the grade list ("entergrd.tmp") and the weekday and race menu
// ("daysraces.tmp").
//
// The setup screen edits one wager: its ticket (35 characters, typed from
// the right: each key adds its character at the right end and the text
// moves one place to the left), its unit stake and the BQ and WQ switches,
// the odds its pick bounds use, and its weekday and race-number flags. On
// every pass it parses the ticket (parsewager), which sets the cost and the
// kind; a ticket that parsing refuses shows "INVALID TICKET". The same
// screen edits the track profile's culling settings (the 28 gap thresholds
// and eight score bounds of the "AT LEAST" or "AT MOST" set, through the
// value panel; any change marks the profile dirty) and copies them to the
// track's other profiles, the wager log setting, the back-test's grade list
// and the track's exotic bases ("trkwager", saved on leaving).
//
// A wager definition's own pick odds bounds and column numbers are not
// edited here: they stay as loaded. The odds switch is the definition's
// byte 362, which the culling test reads as "the pick odds bounds use the
// morning-line odds".
//
// Every screen here ends when the right button, Esc or its exit is picked,
// or when the input runs out (the null window), keeping what was changed up
// to then. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/tuningiface.h"

namespace tuning {

constexpr const char* kWagerSetupForm = "enterbet.tmp";
constexpr const char* kGradePanelForm = "entergrd.tmp";
constexpr const char* kDaysRacesForm = "daysraces.tmp";
constexpr const char* kCullingPanelForm = "entrfltr.tmp";  // gaps, bounds and bases
constexpr const char* kBetHelp = "bet.txt";
constexpr const char* kCullingHelp = "culling.txt";
constexpr const char* kInvalidTicket = "INVALID TICKET...RANKS 1-8 IN UP TO 4 LEGS SPLIT BY /, AS 12/3 OR //123";
// Said when the screen is left with a ticket that does not parse: the
// ticket given to the screen is kept instead.
constexpr const char* kTicketNotKept = "INVALID TICKET NOT KEPT...RANKS 1-8 IN UP TO 4 LEGS SPLIT BY /, AS 12/3";
constexpr const char* kCullingLeast = "CULLING FILTERS - AT LEAST";
constexpr const char* kCullingMost = "CULLING FILTERS - AT MOST";
constexpr const char* kOddsFinal = "FINAL ODDS";
constexpr const char* kOddsMorningLine = "MORNING LINE ODDS";
constexpr const char* kWagerLogLabels[3] = {"NO", "YES", "DET"};
constexpr int kGradeListChars = 15;
constexpr int kFlaggedRaces = 24;  // the race-number flags the menu edits
constexpr float kGapLimit = 8, kBoundLimit = 10;
constexpr int kBaseLowest = 1, kBaseLimit = 3;

// The setup screen's action codes ("enterbet.tmp"). The ticket keys carry
// their characters ('1'-'8', '/').
constexpr int kBetEightRanks = 65;     // adds "12345678"
constexpr int kBetClear = 67;          // blanks the ticket, unit 0
constexpr int kBetUnitFirst = 101;     // 101..108: $1..$5, $10, $20, $50
constexpr int kBetUnits = 8;
constexpr int kBetBQ = 66, kBetWQ = 87;
constexpr int kBetHelpCode = 72, kCullingHelpCode = 75;
constexpr int kBetCullingSet = 83;     // AT LEAST / AT MOST
constexpr int kBetGapFirst = 110;      // 110..137: gap thresholds in culling order
constexpr int kBetBoundFirst = 140;    // 140..147: score bounds of ranks 1..8
constexpr int kBetSpread = 80;         // copy the culling settings to the track's profiles
constexpr int kBetLog = 76;
constexpr int kBetGrades = 71;
constexpr int kBetBaseFirst = 150;     // 150..153: exacta, trifecta, superfecta, fourth
constexpr int kBetOdds = 79;
constexpr int kBetDaysRaces = 68;
constexpr int kBetExit = 88;
// Its text fields.
constexpr int kBetFieldTicket = 1, kBetFieldKind = 2, kBetFieldUnit = 3, kBetFieldCost = 4;
constexpr int kBetFieldBQ = 5, kBetFieldWQ = 6, kBetFieldSet = 7;
constexpr int kBetFieldGapFirst = 8, kBetFieldBoundFirst = 36;
constexpr int kBetFieldLog = 44, kBetFieldGrades = 45, kBetFieldBaseFirst = 46;
constexpr int kBetFieldOdds = 50, kBetFieldDays = 51, kBetFieldRaces = 52;

// The grade panel's codes ("entergrd.tmp"): a code key adds its text.
constexpr int kPanelAddCode = 65, kPanelClear = 67, kPanelDone = 79;
// The day and race menu's: 1..7 the weekdays, 8..31 races 1..24.
constexpr int kDaysRacesDone = 99;

// The wager the setup screen edits (copied in and out by the caller, so
// that no packed field is bound to a reference).
struct WAGEREDIT {
    char ticket[36] = {};          // up to 35 characters and a NUL
    float cost = 0;                // out: combinations x unit
    float unit = 0;
    int kind = 0;                  // in: 7 or 8 keeps BQ or WQ on; out: as parsed
    uint8_t oddsflag = 0;          // 1: the pick odds bounds use the morning line
    uint8_t raceflags[kFlaggedRaces] = {};  // race k at k - 1; 1 = plays
    uint8_t weekday[7] = {};       // Sunday first; 1 = plays
};

// The setup screen's state. Lives for the whole run; tests reset it by
// assigning a fresh instance.
struct WAGERSETUPSTATE {
    uint8_t trackfileready = 0;  // "trkwager" was looked for (and made when missing)
};
extern WAGERSETUPSTATE wagersetupstate;

// The setup screen on `form` ("enterbet.tmp"). The first call after start
// writes a zero "trkwager" when there is none; every call loads the current
// track's wager settings and payoff limit (loadwagerlimits) and, on the way
// out, saves them (savewagersettings). Returns the kind of the ticket as
// parsed on leaving (also in w.kind, with its cost in w.cost). A ticket
// left blank is stored empty; one that does not parse is not stored: the
// ticket given is kept, and the status line says so.
int wagersetup(WAGEREDIT& w, const char* form = kWagerSetupForm);
// The same on a wager definition: its ticket, cost, unit, kind, odds switch
// and flags are edited; the kind is stored.
int wagersetup(engine::WAGERDEF& def, const char* form = kWagerSetupForm);

// A panel that builds a list of codes separated by "," of at most
// `maximum` characters: each code key adds its text (a code already listed,
// or one the list has no room for, is refused with a beep), the "C" key
// clears the list. Returns 1 when left, 0 when the form cannot be shown.
int textpanel(std::string& text, int maximum, const char* form);

// The weekday and race menu ("daysraces.tmp"): points 1..7 toggle the
// weekday flags (Sunday first), points 8..31 the flags of races 1..24
// (raceflags[k - 1] for race k).
void daysracesmenu(uint8_t* raceflags, uint8_t* weekday);

} // namespace tuning
