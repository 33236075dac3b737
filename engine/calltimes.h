// Call times and lengths behind: the call structure of the starters of one
// result chart.
//
// A chart importer fills one OUTING per starter with what the chart gives (the
// running position and the margin at each point of call, the winner's
// fraction times) and hands all starters of the race to calltimes(), which
// turns them into what the figure routines work on:
//
//   per call (start, calls 1-6, stretch, finish)
//       position        1 = leader; 128 none
//       margin          lengths this horse leads the next one; -999 none
//       lengths behind  lengths behind the leader; -999 none
//   per timed call (calls 1-6, stretch, finish)
//       call distance   feet from the start (finish: race length); -999 none
//       split time      the winner's time there in seconds; -999 (or <= 0) none
//
// Units: distances in feet (race length = yards x 3), times in seconds, one
// length = 8.5 feet.
#pragma once

#include "store/records.h"

#include <cstdint>
#include <span>

namespace engine {

constexpr float kFeetPerLength = 8.5f;
// Data status bits ORed in when a figure is missing or suspect.
constexpr uint8_t kStatusSuspect = 3;
inline void marksuspect(store::OUTING& o) { o.status = uint8_t(o.status | kStatusSuspect); }
constexpr int kTimedCalls = 6;     // calls 1-6 carry fraction times and distances
constexpr int kCallDistCodes = 35; // call-distance codes 1..35

// Feet of a call-distance code: code i stands for 330 x (i + 1) feet (half
// furlongs from 660 to 11880 feet) except three entries used as they stand:
// 6 = 2318, 26 = 8918, 32 = 10770. Code 0 means no code and gives 0, as does
// any code outside the table (such a call is treated as one without a code).
int callcodefeet(int code);

// The race length in feet of a distance in yards (taken within the 16-bit
// range of the record's field).
constexpr int racelengthfeet(int yards) {
    return (yards < INT16_MIN ? INT16_MIN : yards > INT16_MAX ? INT16_MAX : yards) * 3;
}

// Call distance k (0..5 calls 1-6, store::kTimeStretch, store::kTimeFinish)
// as a signed number of feet: -999 when there is none.
inline int calldistance(const store::OUTING& o, int k) { return int16_t(o.calldist[k]); }
// Sets call distance k; a value that does not fit the 16-bit field is stored
// as -999.
void setcalldistance(store::OUTING& o, int k, int feet);

// Fills the call structure of the count (1..24) starters of one race in
// place. chartcalls is the importer's list of call columns, of which only the
// seventh entry is read: nonzero when the chart has a stretch call.
// callcodes holds the call-distance code of calls 1..6 (0 = none). Entries
// past the end of a shorter list count as 0; longer lists are fine.
// Opens the chart-error log for the figure routines that follow; writes no
// line itself. A count outside 1..24 changes nothing.
void calltimes(store::OUTING* outings, int count, std::span<const int16_t> chartcalls,
               std::span<const uint8_t> callcodes);

// How many of the eight split times (calls 1-6, stretch, final), counted from
// the first, are greater than 0 before the first that is not.
int countsplits(const store::OUTING& o);
// How many of the eight positions of calls 1-6, stretch and finish, counted
// from call 1, are not 0 before the first that is (128 counts).
int countcalls(const store::OUTING& o);
// The entry for call point 1..4 of a standard distance in yards, 0 for a
// distance not in the table or a point outside 1..4. route becomes 1 when
// the distance is over 1650 yards, else 0.
int callpointvalue(int point, int yards, int& route);

} // namespace engine
