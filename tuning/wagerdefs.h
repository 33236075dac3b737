// Wager definitions and wager files.
//
// A wager definition (engine::WAGERDEF, 400 bytes) is one ticket with its
// unit stake, its race filters and its results so far. A wager file holds
// exactly 104 of them, 41,600 bytes read and written whole, and belongs to
// one track profile and one distance class. Its name is the profile's (as
// the profile of the race would be named with the distance choice cut to
// NO or YES, so that the class is carried by the file name), without
// ".DAT", with the class's suffix and ".WAGER", the whole path upper-cased:
//
//   | script distance class | file                  |
//   |-----------------------|-----------------------|
//   | 0 or 1                | <profile>.WAGER       |
//   | 2                     | <profile>S_SPRINT.WAGER |
//   | 3                     | <profile>L_SPRINT.WAGER |
//   | 4                     | <profile>SPRINT.WAGER |
//   | 5                     | <profile>ROUTE.WAGER  |
//
// e.g. the profile AQUDI_FT_ under class 3 keeps its wagers in
// AQUDI_FT_L_SPRINT.WAGER in the profile folder. Wagers tested on the
// user's tip-sheet picks live beside the pick file: its name with ".CSV"
// cut and ".WAGER" in its place.
//
// Older releases wrote ".WAG" files of 104 records of 396 bytes (41,184
// bytes): the same fields, but the bets count (38) and the hits (52) are
// 16-bit, so every later field sits 2 or 4 bytes earlier:
//
//   | old offset | size | new offset | field                         |
//   |------------|------|------------|-------------------------------|
//   | 0          | 36   | 0          | ticket                        |
//   | 36         | 2    | 36         | kind                          |
//   | 38         | 2    | 38 (4)     | bets, i16 widened to i32      |
//   | 40         | 12   | 42         | cost, lowest net, unit        |
//   | 52         | 2    | 54 (4)     | hits, i16 widened             |
//   | 54         | 342  | 58         | funds .. race-number flags    |
//
// upgradewagerfile converts such a file the first time its name is asked
// for. Every wager file is written through a temporary beside it that is
// renamed over it, so a failed write leaves the file (and an old file being
// converted) as it was.
//
// The table the culling test evaluates is engine::culling.wagerdefs; these
// functions read into and write from any table of 104.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/culling.h"
#include "engine/tuningiface.h"
#include "store/records.h"

namespace tuning {

using WAGERTABLE = engine::WAGERDEF[engine::kWagerDefs];

constexpr int kWagerFileBytes = engine::kWagerDefs * int(sizeof(engine::WAGERDEF));  // 41,600
constexpr int kOldWagerBytes = 396;
constexpr int kOldWagerFileBytes = engine::kWagerDefs * kOldWagerBytes;              // 41,184
constexpr const char* kWagerExtension = ".WAGER";
constexpr const char* kOldWagerExtension = ".WAG";
static_assert(kWagerFileBytes == 41600 && kOldWagerFileBytes == 41184);

// The script distance classes (engine::culling.distanceclass) and the
// wager file suffix of each.
constexpr int kScriptClasses = 6;
constexpr const char* kWagerClassSuffix[kScriptClasses] = {"", "", "S_SPRINT", "L_SPRINT",
                                                           "SPRINT", "ROUTE"};

// The sort columns of wagerorder: 1 file order, 2 bets, 3 funds, 4 net
// bankroll, 5 return on investment, 6 win percentage.
constexpr int kOrderFile = 1, kOrderBets = 2, kOrderFunds = 3, kOrderNet = 4, kOrderRoi = 5,
              kOrderWinPct = 6;

// The old-form name of the wager file of a race: the profile folder, the
// profile name of the race built with the distance choice cut to 0 when it
// is above 1 (without ".DAT"), the suffix of `scriptclass` (a class out of
// 0..5 has none) and ".WAG". Leaves the profile settings as they were.
std::string wagerfilename(const store::RACEHEADER& race, int scriptclass);

// Converts an old ".WAG" file (of exactly 41,184 bytes) field by field into
// the 41,600-byte ".WAGER" file beside it and deletes the old file once the
// new one is written. A path not ending in ".WAG" is left alone. Otherwise
// the path's extension becomes ".WAGER" in any case; the old file stays
// when it cannot be read or converted, when the write fails, and when a
// ".WAGER" file is already there (it holds the later results). Returns 1
// when a file was converted.
int upgradewagerfile(std::string& path);

// The wager file of a race to read and write: wagerfilename, an old file
// converted, the whole path upper-cased.
std::string wagerfilepath(const store::RACEHEADER& race, int scriptclass);

// The wager file of a tip-sheet pick file: its name with ".CSV" (any case)
// cut and ".WAGER" in its place, upper-cased.
std::string pickswagerpath(std::string_view pickfile);

// An empty definition: everything 0 but the column numbers 1..24 and the
// weekday and race-number flags, all 1.
void emptywagerdef(engine::WAGERDEF& def);

// Reads a wager file of exactly 41,600 bytes into the table and sets the
// column numbers of every definition to 1..24. A file cut short keeps the
// whole definitions it still holds, the rest empty (emptywagerdef). A file
// that is missing, empty or longer gives 104 empty definitions, so that a
// later write never stores another file's tickets and results under this
// name. Returns 1 read, kWagerFileCut for a cut file, 0 empty definitions.
constexpr int kWagerFileCut = 2;
int readwagerfile(std::string_view path, WAGERTABLE& defs);

// Writes the table as the whole wager file (temporary, then renamed over
// it). Returns 1 written, 0 not (the file stays as it was).
int writewagerfile(std::string_view path, const WAGERTABLE& defs);

// Refreshes a definition's derived values from its results: funds (the
// negated lowest net, or the cost while the lowest net is 0), return on
// investment (net / (bets x cost) x 100; 0 without bets or with a cost of 0
// or less) and win percentage (hits / bets x 100; 0 without bets).
void wagerfigures(engine::WAGERDEF& def);

// True when the ticket holds a character other than a blank before its end.
bool wagerticketset(const engine::WAGERDEF& def);

// The order of the definitions for the list screen and the report: order[n]
// is the definition shown n-th. Columns 2..6 sort the definitions with a
// ticket by bets (all 32 bits), net bankroll, return or win percentage,
// highest first with the lower definition number first among equals, or by
// funds, lowest first with the higher definition number first among
// equals; the definitions whose ticket is empty or all blank follow in
// their own order. Any other column gives the file order 0..103.
void wagerorder(int (&order)[engine::kWagerDefs], int column,
                const WAGERTABLE& defs = engine::culling.wagerdefs);

} // namespace tuning
