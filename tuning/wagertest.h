// The wager test: all 104 wager definitions of one wager file run over a set
// of stored races, each definition's races bet, funds needed, bankroll,
// return and win percentage shown on a list screen ("analtip.tmp" for the
// standard method, "analtip1.tmp" for a custom method), 13 definitions a
// page.
//
// The races come from the race database, chosen by the back-test's track,
// dates and filters (BackTest), or from the user's tip-sheet pick file
// (MYPICKS), read through picksource, whose reader lives above this
// library. Each race is rated by METHODTYPE through the rating dispatch in
// its quiet form, and the culling test evaluates every definition of
// engine::culling.wagerdefs (engine/culling.h).
//
// The picks mode is engine::tuning.wagermode, which the culling test and the
// card read: on entry a 2 (a pick file just imported) selects MYPICKS and
// any other value BackTest; it is 1 (BackTest) or 2 (MYPICKS) while the test
// runs and 0 when it ends, also after a cancel.
//
// The test leaves the current race, the track profile in memory (its path and
// image) and the profile-name choices as it found them: the race image is
// saved to "racedata.fil" at the start and read back after every run and at
// the end (only when it was written whole; otherwise the race is loaded again
// from the database); after a run the current race's profile is in memory
// again; the choices made on the list screen hold until it is left. The wager
// file keeps the definitions with their new results.
//
// Every screen ends when the right button is picked or the input runs out
// (the null window); in batch mode the list screen runs the test at once,
// writes the report and leaves. UI thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/displaysiface.h"
#include "platform/hooks.h"

namespace tuning {

constexpr const char* kWagerTestStandardForm = "analtip.tmp";
constexpr const char* kWagerTestMethodForm = "analtip1.tmp";
constexpr const char* kConditionForm = "DIRTCOND.TMP";
constexpr const char* kTidyForm = "rusure.tmp";
// Asked before a wager file cut short is written over: kWagerCutWrite
// writes the wagers shown (the whole ones it held and the edits), any other
// choice keeps the file as it is.
constexpr const char* kWagerCutForm = "wagercut.tmp";
constexpr int kWagerCutWrite = 1, kWagerCutKeep = 2;
constexpr const char* kWagerTestHelp = "vanner.txt";
constexpr const char* kRaceImageFile = "\\torvroot\\racedata.fil";
constexpr const char* kNotFoundFile = "\\torvroot\\notfound.fil";
constexpr const char* kPicksFolder = "\\torvroot\\mypicks\\";
constexpr const char* kWagerLogFile = "\\torvroot\\wagerlog.fil";
constexpr const char* kWagerReportTitle = "Wager Analysis Report";
constexpr const char* kNotFoundHeading = "Below is a list of Races NOT FOUND in Selvanna's Database:";
constexpr const char* kNotFoundClosing =
    "To test these races, you must fix any errors and/or download the associated programs/results";
// Where the closing lines of the wager log ask a wrong payout to be sent.
constexpr const char* kHelpDeskAddress = "help@torvane.example";

constexpr int kListRows = 13;  // definitions a page
constexpr int kListPages = 8;  // 8 x 13 = 104

// The two ways of the test: the picks mode byte while it runs.
constexpr uint8_t kPicksOff = 0, kPicksBackTest = 1, kPicksMine = 2;

// The list screen's action codes.
enum WagerTestChoice : int {
    kWtCondition = 1,
    kWtDistance = 2,
    kWtClass = 3,
    kWtRaces = 4,
    kWtRun = 5,
    kWtPageDown = 6,
    kWtPageUp = 7,
    kWtTidy = 8,
    kWtDates = 9,
    kWtClearAll = 10,
    kWtSort = 11,
    kWtHelp = 12,
    kWtReport = 13,
    kWtRowFirst = 21,  // 21..33: the rows of the page
};
// Its text fields: the header lines, then per row the ticket, bets, funds,
// bankroll, return and win percentage.
enum WagerTestField : int {
    kWtFieldPeriod = 1,
    kWtFieldCondition = 2,
    kWtFieldDistance = 3,
    kWtFieldClass = 4,
    kWtFieldFile = 5,
    kWtFieldRaces = 6,
    kWtFieldSort = 7,
    kWtFieldPage = 8,
    kWtFieldRowFirst = 9,  // 9..86: 13 rows of 6
};
constexpr int kWtRowFields = 6;
// The tidy question's choices ("rusure.tmp").
constexpr int kTidyClear = 1, kTidyCancel = 2, kTidyCompact = 3;
// The condition form's choices ("DIRTCOND.TMP") are 1..16 for the
// conditions 0..15: 0-4 dirt, 5-7 turf, 8-12 inner dirt, 13-15 inner turf.
constexpr int kConditionChoices = 16;

// One pick record as the test needs it: the race it names, its free text
// (shown in the wager log lines) and the picks the card ranks by.
struct PICKENTRY {
    char track[4] = {};
    char date[9] = {};  // YYYYMMDD
    int16_t racenumber = 0;
    char text[21] = {};
    engine::PICKDATA picks = engine::emptypickdata();
};

// The tip-sheet picks, read by the Selvanna feature above this library and
// filled in by the shell's wiring.
#define TORVANE_PICKSOURCE_SLOTS(X)                                                            \
    X(std::string, pickfile, (),                                                               \
      "the name of the pick file the picks came from (in \\torvroot\\mypicks), empty when none") \
    X(int, nextpick, (int mode, PICKENTRY& entry),                                             \
      "mode 0 reads the first pick record, 1 the next, 2 closes: 1 read, 0 none (left)")

struct PICKSOURCE {
    TORVANE_PICKSOURCE_SLOTS(TORVANE_HOOK_MEMBER)
};
extern PICKSOURCE picksource;

// "notfound.fil", the report of the pick records whose race is not stored.
// The Selvanna import may have opened it with its own heading; the wager
// test adds its lines and closes it. Lives for the whole run; tests reset it
// by closing it (closenotfound).
struct NOTFOUNDREPORT {
    std::FILE* file = nullptr;
};
extern NOTFOUNDREPORT notfoundreport;
// The open report, or the file created (replacing an older one) with the
// heading and a blank line; nullptr when it cannot be created.
std::FILE* opennotfound(std::string_view heading);
// Closes the report; true when one was open.
bool closenotfound();

// Creates "wagerlog.fil" for a running test (replacing an older one), its
// first line the one saying why the payoff limit was refused when it was;
// nullptr when it cannot be created. The caller keeps it in wagerstate.log.
std::FILE* openwagerlog();

// The test's state. Lives for the whole run; tests reset it by assigning a
// fresh instance.
struct WAGERTESTSTATE {
    int sortcolumn = 1;         // 1..6 (tuning/wagerdefs.h), kept across runs
    int page = 1;               // 1..8
    uint8_t picksmode = 0;      // kPicksBackTest or kPicksMine while the test is up
    uint8_t mode = 1;           // 1 the standard method, 2 a custom method
    uint8_t cancel = 0;         // the last run was cancelled
    std::string wagerpath;      // the wager file in use (upper-cased)
    std::string cutpath;        // the wager file read cut short, written over only when the user says so
    std::string methodname;     // "STANDARD" or the custom method's name
    std::vector<std::string> races;  // the race keys of the last BackTest run, in run order
    int32_t tested = 0;         // races counted by the last run
    int32_t runs = 0;           // runs started
};
extern WAGERTESTSTATE wagerteststate;

// The test. mode 1: the method is the standard method; 2: a custom method
// (its name is shown). Returns the races counted by the last run.
int32_t wagertest(int mode);

// mode 1: sets the find pattern to "<home>\programs\<name>", the profile
// file name with its characters 3..10 replaced by '?' (and the 12th too
// while the surface filter is off); mode 0 clears the pattern.
void programpath(int mode);

} // namespace tuning
