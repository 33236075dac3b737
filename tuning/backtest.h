// The back-test driver: the settings screen ("analstd.tmp" for the standard
// method, "analmet.tmp" for a method file or a column), its date-range form
// ("BTDATES.TMP") and the run over the stored races of the current track.
//
// The settings live with their owners: the requested race count, the date
// order and the grade filter in tunestate (saved in "dbparms.fil"), the
// condition filter and the distance class in engine::culling, the surface
// filter, the scope and the rank-statistics mode in engine::tuning, the
// two date texts in selectstate.expdates ([0] the oldest, [1] the most
// recent, month-day-year) and the settings-changed flag in
// selectstate.programschanged. What only the driver keeps is here.
//
// UI thread only. Every screen ends when the right button is picked or the
// input runs out (the null window); in batch mode the settings screen takes
// START at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tuningiface.h"

namespace tuning {

constexpr const char* kBacktestStandardForm = "analstd.tmp";
constexpr const char* kBacktestMethodForm = "analmet.tmp";
constexpr const char* kBacktestDatesForm = "BTDATES.TMP";
constexpr const char* kBacktestErrorForm = "bterror.tmp";
constexpr const char* kBacktestHelp = "analyze.txt";
constexpr const char* kBacktestCountForm = "enternum.tmp";
constexpr int kMostRaces = 99999;     // the race list's capacity
constexpr int kDefaultRaces = 150;    // the requested count when none was set
constexpr int kMostRacesDigits = 5;   // digits the count entry takes (99999)
constexpr int kMostPickRank = 8;      // rank mode B's pick rank is 1..8...
constexpr int kPickRankDigits = 1;    // ...one digit typed
constexpr int kMethodColumnField = 103;  // "analmet.tmp": the first column name
constexpr int kListDaysAhead = 10;    // the walk starts this many days past today
constexpr int kShortEntry = 23;       // a list entry's width for race keys of 12 characters or fewer
constexpr uint8_t kListEnd = 255;     // the first byte of the entry after the last
constexpr uint8_t kBacktestErrorColour = 195;
constexpr uint8_t kBacktestInfoColour = 227;
constexpr const char* kBacktestFailed = "BackTest could not Complete Successfully";
constexpr const char* kBacktestCancelled = "You have Cancelled the ANALYSIS";
// The closing lines of a run the user stopped: the races counted and asked
// for (a back-test), or the races collected when a tune was stopped before
// its search (the weights are then left as they were).
constexpr const char* kBacktestStoppedLine = "You have Cancelled the ANALYSIS - %d valid races of %d requested";
constexpr const char* kTuneStoppedLine = "%s Cancelled - %d races collected, the weights are unchanged";
constexpr const char* kNoChartYet = "NO CHART YET: IT SHOWS THE RACES OF A RUN...PRESS START FIRST";
constexpr const char* kBacktestSelecting = "Selecting Program files from the Database by Date";
constexpr const char* kProgramsFolder = "\\torvroot\\programs\\";

// The settings screen's choices.
enum BacktestChoice : int {
    kBtCondition = 1,
    kBtDistance = 2,
    kBtGrade = 3,
    kBtCount = 4,
    kBtStart = 5,
    kBtKeepPick = 6,
    kBtSaveProfile = 7,
    kBtWager1 = 8,
    kBtWager2 = 9,
    kBtDates = 10,
    kBtRankMode = 11,
    kBtPickRank = 12,
    kBtChart = 13,
    kBtConditionToo = 14,
    kBtScope = 15,
    kBtOrder = 16,
    kBtHelp = 21,
};
// Its text fields.
enum BacktestField : int {
    kBtFieldCondition = 1,
    kBtFieldDistance = 2,
    kBtFieldGrade = 3,
    kBtFieldScope = 4,
    kBtFieldOrder = 5,
    kBtFieldRankMode = 6,
    kBtFieldWager1 = 7,   // 7..12: ticket, net, ROI, bankroll, hit %, bets
    kBtFieldWager2 = 13,  // 13..18
    kBtFieldDates = 19,
    kBtFieldCount = 20,
    kBtFieldKeepPick = 21,
    kBtFieldSaveProfile = 22,
    kBtFieldRace = 23,     // the race being run; after a run, the races its results stand on
    kBtFieldCulled = 24,   // "CR: %ld"
    kBtFieldPercent = 25,  // 25..96: the per-rank percentages, a row of 8 per factor or column, then the pick
};
// The date form's choices: day, month and year of the first date shown,
// the same of the second, clear, direction.
enum DateChoice : int {
    kDtFirstDay = 1,
    kDtFirstMonth = 2,
    kDtFirstYear = 3,
    kDtSecondDay = 4,
    kDtSecondMonth = 5,
    kDtSecondYear = 6,
    kDtClear = 7,
    kDtDirection = 8,
};
// Its text fields: the two dates, the direction, the five year labels.
constexpr int kDtFieldFirst = 1, kDtFieldSecond = 2, kDtFieldDirection = 3, kDtFieldYears = 4;

// The driver's own state. Lives for the whole run; tests reset it by
// assigning a fresh instance.
// The tune kind (1 SuperTune, 0 single tune) is selectstate.supertune.
struct BACKTESTSTATE {
    uint8_t armed = 0;        // a tuning search has started
    uint8_t cancel = 0;       // the user clicked during a run
    // The last run (its race loop or its search) was stopped by the user:
    // a click, the right button or Esc. Cleared when a run starts.
    uint8_t stopped = 0;
    uint8_t redraw = 0;       // the settings screen is shown again on the next turn
    uint8_t keeppick = 0;     // rank mode B only
    uint8_t saveprofile = 0;  // the track profile is written while the races run
    uint8_t order = 0;        // SuperTune's factor order, 0..2 on the screen
    uint8_t wagertest = 0;    // set by the multiple wager tests: the entry runs the wager test instead
    uint8_t savedsurface = 0; // the surface filter as the driver found it, put back when it ends
    // The surface a run without a current race keeps to (a script's
    // SURFACES word), 0 for every surface. Set by the caller for one run;
    // the driver clears it when it ends.
    char surface = 0;
    int32_t starts = 0;       // START picks taken (a run each)
    int32_t runs = 0;         // runs over the race list
    // The race list: entries of `listwidth` bytes, the race key with its '-'
    // made a blank ("AQU 20261213 05"), NUL-terminated inside the entry, most
    // recent first (oldest first going FORWARD); the entry after the last
    // begins with kListEnd. Built at the first START, kept while the settings
    // do not change, freed when the driver ends.
    std::vector<char> racelist;
    int32_t listwidth = 0;
    int32_t listcount = 0;
    int32_t listwalks = 0;    // walks of the race key file since start (tests)
    // The walk shows its count and reads the input (Esc or a click stops
    // it) every this many races: a few tenths of a second on a big
    // database. Tests set fewer.
    int32_t listpollevery = 2048;
    // What the last walk found, kept after the driver ends to say why a run
    // counted nothing: the races of the track in the date window, those of
    // them on the surface, and those listed.
    int32_t inwindow = 0;
    int32_t onsurface = 0;
    int32_t listed = 0;
    // The surface code the last run kept to (the current race's, or the one
    // its caller named), 0 when it took every surface: its results say so,
    // so a back-test (which keeps to the current race's surface) and a tune
    // (which does as the same-surface setting says) tell why their counts
    // of the same dates differ.
    char ransurface = 0;
    // The last run took every surface (no surface kept to): its results
    // say that too, as "ALL-SURFACE RACES".
    uint8_t raneverysurface = 0;
    std::string closing;      // the status line the last run closed with
};
extern BACKTESTSTATE backteststate;

// Where the driver hands over to the rest of tuning. Each slot is filled by
// its owner; an empty slot does nothing.
struct BACKTESTHANDOVER {
    // The tuning hook: 2 starts SuperTune, 3 single tune over the races the
    // run captured.
    void (*supertunemode)(int mode) = nullptr;
    // Empties the capture buffer (its used length back to 0): when a FORWARD
    // list is sorted and when the driver ends.
    void (*clearcapture)() = nullptr;
    // The wager test over the stored programs: 1 the standard method, 2 a
    // custom method. Run at the entry when backteststate.wagertest is set.
    void (*wagertest)(int mode) = nullptr;
};
extern BACKTESTHANDOVER backtesthandover;

// The driver. Uses and restores the current race.
void backtest();
// Mode 0 clears every tally of a run. Mode 1 sets the find pattern of the
// wager test (platform::findstate.findpattern), "\torvroot\programs\" and
// the current profile's file name with its race-specific characters made
// '?' (programpattern).
void backtestcounters(int mode);
// The program-file pattern of a profile file name: a name holding '-' or
// '_' gets '?' at characters 3..5 and 7..8 (counted from 0; 6 too for '_'),
// a 13-character name at 5..8, another name at 4..8. Without the surface
// filter the name is then cut: from character 9 on "?.PRG" (names with '-'
// or '_', and 13-character names), else from character 3 on "??????.PRG".
std::string programpattern(std::string_view name, bool samesurface);
// The status line of a tuning run (only in tuning mode).
void tunetitle();
// The date-range form on `form`; true when a date or the direction changed.
// A right-button pick ends it; so does Esc, which also sets `*escaped` when
// given (an export asked for leaves, writing nothing).
bool daterangeform(const char* form = kBacktestDatesForm, bool* escaped = nullptr);
// One pick on the shown form, typed keys passed over (the tuning screens
// take no typing): the point picked, or null. `ended` is set when the input
// ran out or the right button was picked.
const uint8_t* pickformpoint(bool& ended);
// The code of the point picked so, 0 for none.
int pickformcode(bool& ended);

// A date text as a bound, year x 65536 + month x 256 + day, read
// month-day-year; -1 when it is no bound (empty, holding a blank, not 10
// characters, or year 0).
int32_t datebound(std::string_view text);
// The distance class a back-test starts with, from the race distance f in
// furlongs (yards x 3 / 660) by the profile's distance scheme
// (tunestate.distancefilter): 0 and 1 give themselves; 2 gives 1 below 4
// furlongs, 4 (SPRINT) below 8, else 5 (ROUTE); 3 gives 1 below 4, 2
// (S_SPRINT) up to 5.5, 3 (L_SPRINT) below 8, else 5.
int distanceclassof(int scheme, int yards);
// The requested count held to 1..99999 (150 for 0).
int32_t clampraces(int32_t requested);

// The races a result stands on, as the result screens show them: "%d RACES",
// or, when that is fewer than the requested count (the profile folder's
// race count, tunestate.backtestraces), "ONLY %d RACES OF THE %d ASKED";
// with the surface the run kept to (backteststate.ransurface) before RACES:
// "4 DIRT RACES", or "6 ALL-SURFACE RACES" after a run that took every
// surface (backteststate.raneverysurface).
std::string racesbehind(int32_t races);

// Builds the race list: the stored races of the current track from ten days
// past today back to its first, within the date bounds (inclusive, in
// whichever order they stand) and passing the track-profile filter, at most
// 99999, sorted most recent first. Returns the number of races listed.
int buildracelist();
// Entry i of the race list ("" past the last).
std::string_view racelistentry(int i);
// Why the last run counted no race, from what the last walk found: no race
// of the track in the date window, none on the surface, none passing the
// track profile's filters, or none of the listed races counted (naming the
// kind of wager 1 when it is one the back-test does not score).
std::string noracereason();

// A back-test wager slot through the wager setup screen.
void editwager(engine::BACKTESTWAGER& slot);

// The closing note of the wager log.
std::string wagerlognote();

} // namespace tuning
