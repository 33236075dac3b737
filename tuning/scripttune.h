// What a script asks of tuning and back-testing: the best run of the
// script's tuning and back-test runs (the script runner prints it when the
// script ends), the count of those runs, the factor weights of the SET
// lines, the tuning options, and the export of the last back-test's chart
// rows.
//
// The tuning and back-test runs themselves (TUNE, SUPERTUNE, BACKTEST) are
// not built yet: nothing updates the best run or the run count so far, and
// the tuning options do nothing. Of the factor table
// only the seven weights of the standard method are set (the column weights
// come with the custom methods).
//
// Callers: the shell's script interpreter; later the tuning runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tuning {

// Kinds of the best run: the standard method, a method file, or none yet.
constexpr int16_t kBestStandard = 1;
constexpr int16_t kBestMethodFile = 2;
constexpr int16_t kBestNone = 10;
constexpr int kBestDescriptionBytes = 100;

// The best tuning or back-test run of a script: updated by the runs whenever
// a run's target value is greater than the stored one.
struct BESTRUN {
    int16_t kind = kBestNone;
    int32_t run = -9999;                       // the run number
    float target = -9999.0f;                   // its target value
    char description[kBestDescriptionBytes] = {};  // the track-profile file of that run
};

// The script runs' state. Lives for the whole run; tests reset it by
// assigning a fresh instance. The best run is also reset by RUN and the
// Script menu (resetbestrun).
struct SCRIPTRUNS {
    BESTRUN bestrun;
    int32_t runnumber = 0;  // script tuning and back-test runs since the program started
};
extern SCRIPTRUNS scriptruns;

// Puts the best run back to "none yet" (kind 10, run -9999, target -9999).
void resetbestrun();

// The standard method's factor weights a SET line names, in the order of
// the weights of the track profile (engine::tuning.profile.weight).
constexpr int kStandardFactors = 7;
extern const char* const kStandardFactorNames[kStandardFactors];

// The script line "SET <factor> <value>": after "SET " the name runs to the
// next blank; the factor is the first whose name begins with it. A digit
// after the blank sets the weight to that number ("SET %s to %2.2f"), "DNU"
// to -1 ("SET %s to DNU"), "USE" to 0 ("SET %s to USE"), each logged with
// the factor's full name. A name no factor begins with changes nothing.
// Then the track profile is saved when one is chosen.
void settunefactor(std::string_view line, std::FILE* log);

// The script lines SET SUPERTUNE_PRECISION, SET SPEED FACTOR and SET CONVERT
// SHIPPER RATINGS. Not built yet: nothing changes.
void settuneoption(std::string_view line, std::FILE* log);

// Writes the chart rows of the last back-test (tuning/chart.h) to
// "\torvroot\chartdata.csv", with the header of the method kind, and
// outside batch mode opens it with "explorer.exe". Returns 1 written, 0 when
// the file cannot be created or written (nothing is opened then).
int exportchartdata();

} // namespace tuning

namespace tuning {

// ---- What the script's selection and tuning commands set ----------------------------

constexpr int kTicketBytes = 36;
constexpr int kDateTextBytes = 15;
constexpr int kGradeTextBytes = 3;

// The target values a tuning run is judged by, letters A-J.
enum class TARGET : uint8_t {
    WinPct, WinPlacePct, WinPlaceShowPct, TopFourPct,
    Wager1Roi, Wager1WinPct, Wager1Bankroll,
    Wager2Roi, Wager2WinPct, Wager2Bankroll,
};

// The selection settings of the script commands that belong to no other
// owner. Lives for the whole run; tests reset it by assigning a fresh
// instance.
struct SELECTSTATE {
    char targetletter = 'A';
    TARGET target = TARGET::WinPct;         // the target-value pointer
    float exoticbase[4] = {};               // exacta, quinella, trifecta, superfecta base stakes
    // The date texts, month-day-year: [0] BEGIN DATE, the oldest; [1] END
    // DATE, the most recent (also set by the program-date screen).
    char expdates[2][kDateTextBytes + 1] = {};
    uint8_t programschanged = 0;            // the program-date screen changed the program-file selection
    char surface = 0;                       // the one-letter surface code of the runs
    int32_t distance = 0;                   // the distance setting of the runs
    char grade[kGradeTextBytes + 1] = {};   // the grade text of the runs
    uint8_t supertune = 0;                  // the SuperTune switch
};
extern SELECTSTATE selectstate;

// The least forms of the tuning runs the scripts start. Each stand-in counts
// its calls (tests read the counts) and does nothing else; the two list-form
// runs also note, per call, the settings the list walks step through.
struct TUNECOUNTS {
    int backtest = 0, scriptsupertune = 0, scriptbacktest = 0, pickstatsreport = 0;
    int superhandicap = 0;
    // One line per scriptsupertune or scriptbacktest call, in order:
    // "<routine> surface '<code>' distance <n> grade \"<text>\"".
    std::vector<std::string> runs;
};
extern TUNECOUNTS tunecounts;

// Sets the target-value pointer from a letter; an unknown letter becomes 'A'.
// Returns the letter used.
char settarget(char letter);

// Distance words: a number of furlongs ("6", "8.5") or "<n>Y" yards; the
// value is yards. 0 when the word holds no number.
int32_t parsedistance(std::string_view word);
// Copies the named 1895-byte profile file of the folder over every ".DAT"
// file of that folder. Returns the number of files written.
int initprofilefiles(const std::string& folder, std::string_view name);

// The back-test driver: tuning/backtest.h.
int scriptsupertune(std::FILE* log);
int scriptbacktest(std::FILE* log);
void pickstatsreport();
int superhandicap(int mode);

} // namespace tuning
