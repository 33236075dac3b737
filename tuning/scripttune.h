// What a script asks of tuning and back-testing: the script tuning and
// back-test runs (TUNE, SUPERTUNE and BACKTEST in their list forms), the
// best run of them (the script runner prints it when the script ends), the
// count of those runs, the factor weights of the SET lines, the tuning
// options, the copy of one profile over a folder's profiles, and the export
// of the last back-test's chart rows.
//
// A scripted run takes the track profile the script's settings name
// (scriptprofilename, tuning/profile.h), runs the back-test driver over the
// stored races of those settings (tune mode 3 and SuperTune for TUNE) and
// writes its lines to the script's result file:
//   RACES USED FOR TUNING - <n>            (BACKTESTING for BACKTEST)
//   <blank line>
//   Profile <folder><name> Tuned - Surf: .. (condition) Distance: .. Grade: ..
//   RUN <n> Standard Method - Target Value = <t>, BACK RACES USED = <n>
//   MAX RACES:.. MIN RACES: .. TRBL:.. SHIP:.. DIST:.. (standard method only)
//   <the profile's result line>
// A run that counted no race writes nothing.
//
// Callers: the shell's script interpreter and its menu commands.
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

// The best tuning or back-test run of a script. Every run that counted a
// race competes with the earlier runs of its own target, whenever they ran
// (target values of different targets are not compared); the script's best
// run is the best of the runs of the latest run's target.
struct BESTRUN {
    int16_t kind = kBestNone;
    int32_t run = -9999;                       // the run number
    float target = -9999.0f;                   // its target value
    char description[kBestDescriptionBytes] = {};  // the track-profile file of that run
    char targetletter = 0;                     // the target letter of that run, 0 none yet
};

// The script runs' state. Lives for the whole run; tests reset it by
// assigning a fresh instance. The best run is also reset by RUN and the
// Script menu (resetbestrun).
struct SCRIPTRUNS {
    BESTRUN bestrun;
    BESTRUN bytarget[10];   // the best run of each target, A..J
    int32_t runnumber = 0;  // script tuning and back-test runs since the program started
    int32_t emptyruns = 0;  // scripted runs that counted no race (each logged why); the command failed
};
extern SCRIPTRUNS scriptruns;

// Puts the best run back to "none yet" (kind 10, run -9999, target -9999).
void resetbestrun();
// Forgets the best run of each target (the next run of a target is its best).
void forgetbestruns();

// The standard method's factor weights a SET line names, in the order of
// the weights of the track profile (engine::tuning.profile.weight).
constexpr int kStandardFactors = 7;
extern const char* const kStandardFactorNames[kStandardFactors];
// The tuning factor table: the seven standard weights, then the eight
// column weights of a custom method (engine::tuning.profile.columnweight).
constexpr int kTuneFactors = 15;
extern const char* const kTuneFactorNames[kTuneFactors];
// The first row whose name begins with `name`; -1 when none does (or the
// name is empty).
int tunefactor(std::string_view name);
// The weight of a row as the profile holds it.
float tunefactorweight(int factor);

// The script line "SET <factor> <value>": after "SET " the name runs to the
// next blank; the factor is the first whose name begins with it. A digit
// after the blank sets the weight to that number ("SET %s to %2.2f"), "DNU"
// to -1 ("SET %s to DNU"), "USE" to 0 ("SET %s to USE"), each logged with
// the factor's full name. A name no factor begins with changes nothing.
// Then the track profile is saved when one is chosen. A value that is none
// of these (a sign, a point, a word) or a number beyond a float changes
// nothing: the result is then the reason, else empty.
std::string settunefactor(std::string_view line, std::FILE* log);
// The factor a "SET <factor> ..." line names (as settunefactor finds it);
// -1 when the line names none.
int linefactor(std::string_view line);

// Where a number of a script line stands, for the lines that read one from
// the first digit on: the first digit at or after `from`, the point right
// before it belonging to the number (".5" is a half), and a minus sign right
// before the number (or its point), which makes it negative; a point or sign
// before `from` is not the number's. `value` is the number without its sign
// as "%f" reads it from `start` (infinite beyond a double), `end` where that
// read stopped. No digit: `digit` is npos and nothing else is set.
struct LINENUMBER {
    size_t digit = std::string_view::npos;
    size_t start = std::string_view::npos;
    size_t end = std::string_view::npos;
    bool negative = false;
    double value = 0;
};
LINENUMBER linenumber(std::string_view text, size_t from);

// The script lines SET SUPERTUNE_PRECISION, SET SPEED FACTOR and SET CONVERT
// SHIPPER RATINGS: the text after the first blank, from its first digit (a
// point before it is not read: ".5" is 5), read as "%f %d"; a minus sign
// before the number (linenumber) marks it negative. SUPERTUNE_PRECISION sets
// the precision to the whole part of the first number
// (tunerun.supertuneprecision) and SuperTune's factor order to the second
// (backteststate.order), 0 when there is none; the
// other two set the shipper-rating conversion (engine::racestate.csr). A
// line without a digit changes nothing. A number that does not fit its
// 16-bit setting (a precision of 0 to kMostPrecision, a conversion of 0 to
// kMostConversion), one with a minus sign, or a word in the number's place
// changes nothing either: the result is then the reason, else empty. A
// precision above the passes' count means SuperTune never stops early.
constexpr int kMostPrecision = 32767;
constexpr int kMostConversion = 32767;
std::string settuneoption(std::string_view line, std::FILE* log);
// True when the line names one of the settings settuneoption takes.
bool istuneoption(std::string_view line);

// The condition words of a run's log line for the filter
// (engine::culling.trackcondition) on a surface: dirt ('D', 'd', 'S', or
// none chosen) or turf. The filter itself becomes the number of the word
// it was written as in the surface's own numbers (FIRM 6 on turf, FAST 1
// on dirt...), and stays so after the run.
std::string tunedcondition(char surface);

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

// Counts of the tuning runs the scripts start (tests read them); the two
// list-form runs also note, per call, the settings the list walks step
// through.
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

// The distance argument of the script's distance commands. A word that
// begins with a digit is furlongs ("6", "5.5"), or yards with a "Y"
// ("1320Y"): the yards are returned, furlongs x 660 / 3 truncated. A class
// word gives -1 and sets the script distance class
// (engine::culling.distanceclass) and the profile's distance choice
// (tunestate.distancefilter): "S_SPRINT" 2 and 3 (SPRINTS), "L_SPRINT" 3
// and 3, "SPRINT" 4 and 2 (SP/RTE), "ROUTE" 5 and 2. Any other word gives 0.
// A number beyond the longest race (kMostYards, 26 furlongs) gives
// kDistanceRefused and sets nothing.
constexpr int32_t kMostYards = 5720;
constexpr int32_t kDistanceRefused = -2;
int32_t parsedistance(std::string_view word);
// INITIALIZE FILE: copies the named profile file of the folder (the name cut
// at a line end), which must be exactly 1895 bytes, over every ".DAT" file
// of that folder of exactly 1895 bytes, each through a temporary renamed
// over it. A refused source and a file not written are logged. Returns the
// number of files written.
int initprofilefiles(const std::string& folder, std::string_view name, std::FILE* log = nullptr);

// The script's list-form TUNE and BACKTEST runs (above). Both return 1; a
// run that counted no race logs one line saying why and counts in
// scriptruns.emptyruns, which the caller reports as a failed command. A run
// the user stopped (backteststate.stopped) logs its closing line and
// returns 0, so no further run of the list starts.
int scriptsupertune(std::FILE* log);
int scriptbacktest(std::FILE* log);
void pickstatsreport();
// The super-handicap ("Super-Handicap Entire Card", SUPERHANDICAP): from
// the menu (0) its set-up screen "ENTERSH1.TMP" first (target, race count,
// wager 1, date range; the right button leaves with 0), from a script (1) at
// once. The list of tuned profiles is emptied; then each race of the
// current card is loaded in turn, which selects its track profile; a
// profile not yet in the list of tuned profiles is
// added and SuperTuned over the stored races of its kind (batch mode on,
// tune mode 3, the databases open for this program alone). The walk ends at
// the first race the loader does not find or past the card's last race.
// The databases are opened shared again and the current race number put
// back. Returns 1 when the walk ran. Batch mode is left on.
int superhandicap(int fromscript);

// The profiles one super-handicap run tuned: whole file names compared
// without regard to case, at most 30. Each run starts with it empty.
constexpr int kTunedProfiles = 30;
struct TUNEDPROFILES {
    std::vector<std::string> names;
};
extern TUNEDPROFILES tunedprofiles;
void cleartunedprofiles();
// Adds a name; false when it is in the list already or the list is full.
bool addtunedprofile(const std::string& name);

// The set-up screen of the super-handicap and its choices ('A'..'J' the
// target, 'K' the help text) and text fields.
constexpr const char* kSuperHandicapForm = "ENTERSH1.TMP";
constexpr int kShCount = 5, kShStart = 6, kShWager = 7, kShDates = 8;
constexpr int kShFieldTarget = 1, kShFieldCount = 2, kShFieldWager = 3, kShFieldDates = 4;
constexpr int kLastRaceNumber = 99;

} // namespace tuning
