// The past-performance filter: which outings (or workouts) of each starter
// count before a method rates the current race.
//
// PPFILTER is a 206-byte record of one-byte options (bytes 26..205 reserved,
// zero). `applyppfilter` restores the race image from its snapshot and marks
// in every outing slot (or workout part) whether it counts, sets each horse's
// state (0 in, 1 scratched, 2 filtered out) and records per horse how far into
// its history the counted window reaches. `setppoption` sets one option from
// a script line "SET CM_<key> <value>".
//
//   byte  key (script name)                                 meaning
//   0     EXCLUDE_TROUBLE                                   1: trouble lines do not count
//   1     EXCLUDE_RACES_FROM_OTHER_TRACKS                   1: only today's track counts
//   2     EXCLUDE_DISTANCES_OTHER_THAN_TODAYS               1: only today's distance counts
//   3     EXCLUDE_HORSE_SHORT_LAYOFF_WITHIN_DAYS            N: short-layoff window in days
//   4     OVERRIDE_SHORT_IF_WORKOUTS_OCCURED_RACES          W: workouts that override it
//   5     OVERRIDE_SHORT_IF_WORKOUTS_OCCURED_WITHIN_DAYS    D: ... within D days
//   6     MAX_RACES_CONSIDERED                              counted outings per horse
//   7     MIN_RACES_CONSIDERED                              fewer: horse filtered out
//   8     EXCLUDE_HORSE_LONG_LAYOFF_WITHIN_DAYS             N: long-layoff window
//   9     OVERRIDE_LONG_IF_WORKOUTS_OCCURED_RACES           W for the long test
//   10    OVERRIDE_LONG_IF_WORKOUTS_OCCURED_WITHIN_DAYS     D for the long test
//   11    USE_SURFACE_CONDITIONS                            1: bytes 12..19 take effect
//   12-19 EXCLUDE_TRACK_CONDITION_FAST, _WETFAST, _GOOD, _SLOW, _MUDDY, _FIRM,
//         _YIELDING, _SOFT                                  1: FT WF GD SY MY FM YL ST excluded
//   20    MIN_DISTANCE                                      v 1..25: shorter than (v+7)x110 yd out
//   21    MAX_DISTANCE                                      v 1..25: longer than (v+7)x110 yd out
//   22    SAME_SURFACE                                      1, 2: only today's surface
//   23    NO_RACES_OLDER_THAN_NUMBER_DAYS                   N: older outings pencilled out
//   24    SAME_DISTANCE_CLASS                               1: sprints for sprints, routes for routes
//   25    STATUS_RELIEF                                     1: only the user's pencil-out excludes
//                                                              a line with a start-call position
#pragma once

#include <cstdint>
#include <string_view>

#include "store/records.h"

namespace engine {

constexpr int kPpFilterBytes = 206;
constexpr int kPpOptionBytes = 26;  // bytes 0..25 carry options

enum PpOption : int {
    kPpExcludeTrouble = 0,
    kPpOtherTracks = 1,
    kPpOtherDistances = 2,
    kPpShortLayoff = 3,
    kPpShortWorkouts = 4,
    kPpShortWorkoutDays = 5,
    kPpMaxRaces = 6,
    kPpMinRaces = 7,
    kPpLongLayoff = 8,
    kPpLongWorkouts = 9,
    kPpLongWorkoutDays = 10,
    kPpUseConditions = 11,
    kPpConditionFirst = 12,  // 12..19: FT WF GD SY MY FM YL ST
    kPpMinDistance = 20,
    kPpMaxDistance = 21,
    kPpSameSurface = 22,
    kPpMaxAge = 23,
    kPpSameDistanceClass = 24,
    kPpStatusRelief = 25,
};
constexpr int kPpConditions = 8;
// The condition codes of bytes 12..19, in byte order.
extern const char kPpConditionCodes[kPpConditions][3];

// Distance codes of bytes 20 and 21: v = 1..25 is (v + 7) x 110 yards, the
// half-furlongs from 4f to 16f.
constexpr int kPpDistanceCodes = 25;
constexpr int ppdistanceyards(int code) { return (code + 7) * 110; }

#pragma pack(push, 1)
struct PPFILTER {
    uint8_t option[kPpFilterBytes];
};
#pragma pack(pop)
static_assert(sizeof(PPFILTER) == kPpFilterBytes);

// Bytes of the slot's outing data and workout data the filter writes: 1 =
// does not count.
constexpr uint8_t kCounts = 0, kDoesNotCount = 1;
// Horse states in the race image.
constexpr uint8_t kHorseIn = 0, kHorseScratched = 1, kHorseFilteredOut = 2;

// The filter's process-wide state: the current filter (edited by the screen
// and the script) and what the last application left for its readers. Lives
// for the whole run; tests reset it by assigning a fresh instance.
struct PPSTATE {
    PPFILTER current{};
    uint8_t workouts = 0;          // apply to the workout parts (a column step on OUTING_WO)
    float oddslimit = 0;           // "UNDERPTODDS.TXT": odds cut-off while back-testing; 0 off
    // Set by applyppfilter.
    uint8_t windowend[store::kSlots] = {};  // slots walked to reach the counted window
    int16_t maxraces = 0;          // copy of byte 6 for the column evaluators
    uint16_t historyslots = 0;     // copy of the history slot count for the evaluators
};
extern PPSTATE ppstate;

// Applies the filter to the current race image (engine/raceimage.h): restores
// the image from the snapshot, recomputes the race figures when the shipper-
// ratings conversion switch (racestate.csr) is on, then marks what does not
// count, over the outings or (with ppstate.workouts) the workouts. In the
// workout branch a byte 6 of 0 becomes 3 in the given record and byte 7 then
// 1. Day counts are calendar days between the dates.
void applyppfilter(PPFILTER& filter);

// One script line "SET CM_<key> <value>" into the current filter. Yes/no
// keys take a word (" YES" 1, " DIS" 2, anything else 0), numeric keys a
// number (truncated, and kept within 0..255). Returns 1 when a key was
// recognised and set, 0 otherwise. Either way, saves the current track
// profile when one is chosen.
int setppoption(std::string_view line);

} // namespace engine
