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

namespace tuning {

constexpr const char* kBacktestStandardForm = "analstd.tmp";
constexpr const char* kBacktestMethodForm = "analmet.tmp";
constexpr const char* kBacktestDatesForm = "BTDATES.TMP";
constexpr const char* kBacktestErrorForm = "bterror.tmp";
constexpr const char* kBacktestHelp = "analyze.txt";
constexpr const char* kBacktestCountForm = "enternum.tmp";
constexpr int kMostRaces = 99999;     // the race list's capacity
constexpr int kDefaultRaces = 150;    // the requested count when none was set
constexpr int kMethodColumnField = 103;  // "analmet.tmp": the first column name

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
struct BACKTESTSTATE {
    uint8_t tunekind = 0;     // 1 SuperTune, 0 single tune
    uint8_t armed = 0;        // a tuning search has started
    uint8_t cancel = 0;       // the user clicked during a run
    uint8_t redraw = 0;       // the settings screen is shown again on the next turn
    uint8_t keeppick = 0;     // rank mode B only
    uint8_t saveprofile = 0;  // the track profile is written while the races run
    uint8_t order = 0;        // SuperTune's factor order, 0..2 on the screen
    int32_t starts = 0;       // START picks taken (a run each)
};
extern BACKTESTSTATE backteststate;

// The driver. Uses and restores the current race.
void backtest();
// Mode 0 clears every tally of a run.
void backtestcounters(int mode);
// The status line of a tuning run (only in tuning mode).
void tunetitle();
// The date-range form on `form`; true when a date or the direction changed.
bool daterangeform(const char* form = kBacktestDatesForm);

// A date text as a bound, year x 65536 + month x 256 + day, read
// month-day-year; -1 when it is no bound (empty, holding a blank, not 10
// characters, or year 0).
int32_t datebound(std::string_view text);
// The requested count held to 1..99999 (150 for 0).
int32_t clampraces(int32_t requested);

} // namespace tuning
