// Culling and the race filters.
//
// meetsculling decides, after a race was rated (engine/ratedrace.h), whether
// it meets the player's culling requirements: its race type is not
// excluded, the top pick leads the flagged columns, the score gaps between
// the first eight ranks and their scores lie within bounds, the picks' odds
// lie within bounds, and the race number and weekday are allowed; during a
// back-test it also runs the back-test's wager evaluations. racefilter and
// racerecordfilter decide which stored races a back-test or wager test uses.
//
// The culling thresholds live in the track profile (tuning.profile: minimum
// and maximum gaps, least and largest score by rank), the exclusion list, the
// race-number and weekday flags and the pick-rank odds bounds in the back-test
// state (engine/tuningiface.h). A gap threshold of 0 switches its test off, a
// score bound of 0 or below likewise.
//
// The 28 gap entries compare the scores S of two ranks, gap = S(second) -
// S(first), in this order: (1,2) .. (7,8); (1,3) .. (6,8); (1,4) .. (5,8);
// (1,5) .. (4,8); (1,6) (2,7) (3,8); (1,7) (2,8); (1,8).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/tuningiface.h"
#include "store/records.h"

namespace engine {

constexpr int kGapEntries = 28;
constexpr int kCullRanks = 8;

// The option files of the race filters.
constexpr const char* kMinHorsesFile = "\\torvroot\\minhorses.txt";
constexpr const char* kFieldSizeFile = "\\torvroot\\usefieldsize.txt";
constexpr const char* kUnderDistanceFile = "\\torvroot\\UNDERDISTANCE.TXT";
constexpr const char* kSexTypeFile = "\\torvroot\\sextype.txt";

// Culling and race-filter settings and the values of the current race the
// filters compare against. Lives for the whole run; tests reset it by
// assigning a fresh instance.
struct CULLINGSTATE {
    // Flag k: the horse ranked 1 must also rank 1 in column k (factorrank).
    uint8_t cullingcolumns[8] = {};
    // The back-test's wager definitions (the tuning subsystem loads them).
    WAGERDEF wagerdefs[kWagerDefs] = {};
    // Race-filter options ("minhorses.txt", "usefieldsize.txt",
    // "UNDERDISTANCE.TXT", "sextype.txt") and back-test settings.
    int minhorses = 0;
    int small = 100, large = 0;
    float underdistance = 0;  // furlongs; a race shorter than this does not count (0 off)
    uint8_t sextypetest = 0;
    int trackcondition = 0;  // 0..8
    int distanceclass = 0;   // 0..5
    int classlevel = 0;      // 0..25
    // The current race, set by the standard card and the custom-method
    // report before the filters run.
    int16_t distance = 0;    // yards
    float distancef = 0;
    int sextype = 0;
    int fieldsize = 0;
    char racetype[3] = {};
    char surface = 0;
};
extern CULLINGSTATE culling;

// The pair of ranks of gap entry q (0..27).
struct RANKPAIR {
    int first, second;
};
RANKPAIR gappair(int q);

// Reads the race-filter option files into `culling` (absent files give the
// defaults: no least number of finishers, SMALL 100 and LARGE 0, no distance
// limit, no sex-type test).
void readracefilteroptions();

// 1 when the race meets the culling requirements, 0 when not. mode 0 tests
// only; mode 1 also runs the back-test's wager evaluations and the SuperTune
// capture.
int meetsculling(int mode);

// The quiet run's count of one rated race, the one rule of every method:
// meetsculling(1), then the race counts (tuning.counted + 1) when every race
// counts or it met the test, unless the wager evaluations took it back (a
// missing payoff, a SKIP limit on wager 2), in which case the count stays
// where it was. Returns what meetsculling(1) returned.
int countratedrace();

// 1 when the race in the image passes the race filters, 0 when not.
int racefilter(const store::RACEIMAGE& image);
// The same for a stored RACE record, with the sex-type test in addition.
int racerecordfilter(const store::RACE& race);

// 2 for "F&M", "FILS" or "DISTAFF" in the text; else 1 for "GLD" or "COLTS ";
// else 0.
int racesextype(std::string_view text);

// The number of leading horse blocks whose program number is not empty.
int countentries(const store::RACEIMAGE& image);

// 1 when flags[weekday of date] is not 0 (date "YYYYMMDD", flags 7 bytes,
// Sunday first); 0 otherwise, or when the date is not 8 digits.
int weekdayallowed(std::string_view date, const uint8_t* flags);

// Whether the current race is being run live: always 0.
int raceislive();

} // namespace engine
