// Percentiles and track conversion: the two numeric services the figure
// routines share.
//
// `percentile` places a standardised difference from a par on a 0..99 scale,
// through the standard normal distribution or, where the calculated data hold
// one, through the observed distribution of that figure at the current track
// (calcdata.curtrack) and distance row. `trackconversion` gives the factor
// (or the difference) between the class-level final times of a past race's
// track and distance and those of today's race, from "alltrackstsidata.fil".
#pragma once

#include "store/records.h"

namespace engine {

constexpr int kNormalEntries = 300;  // Phi(z) for z = 0.00 .. 2.99
// Phi(z) rounded to four decimals, index = z x 100.
extern const float kNormalTable[kNormalEntries];

constexpr int kPercentileColumns = 20;  // distribution columns 1..20 (0 = normal table only)

// z: the standardised value; column 0..20 (0 = the normal table only); row:
// the distance row 0..21 of calcdata.curtrack, -1 for none. Returns a whole
// number as a real: 0 without a row (row -1 or outside 0..21), 0..99 from the
// normal table, or 0..100 from the distribution of (curtrack, row, column)
// when that column has values. A NaN z counts as 0.
float percentile(float z, int column, int row);
// percentile against the distribution of track slot `track` rather than of
// calcdata.curtrack: for figures made on several threads at once.
float percentileat(float z, int column, int track, int row);

// The distribution's shares for percentile, for a pass that places millions
// of values while the distribution tables stay as they are: while one is
// alive, percentile reads the share below a value from a table worked out
// once (from running sums) for each track and row it meets, instead of
// adding up the buckets on every call. Only one may live at a time; the
// pass that makes it changes no distribution table while it lives, and may
// place values on several threads at once.
class PERCENTILESUMS {
public:
    PERCENTILESUMS();
    ~PERCENTILESUMS();
    PERCENTILESUMS(const PERCENTILESUMS&) = delete;
    PERCENTILESUMS& operator=(const PERCENTILESUMS&) = delete;
};

// The result of trackconversion when there is nothing to convert with.
constexpr float kNoConversion = -1.0f;

// The distance slot of the class-level tables for a distance in yards
// (880 -> 0 .. 2640 -> 16), or -1 outside 880..2640.
int tsislot(int yards);

// The conversion between an outing (its distance in yards and surface) at
// track slot fromtrack and today's race of the current race image at track
// slot totrack. mode 'R': (today's time / today's yards) / (outing's time /
// outing's yards); any other mode: the difference of the two. Today counts as
// dirt for "D", "d" and "S", the outing for "D" and "d" only. Returns
// kNoConversion when either distance lies outside 880..2640 yards, a track
// slot is outside 0..99, or a table has no class bucket or no positive mean
// time for the distance.
float trackconversion(const store::OUTINGSLOT& outing, int fromtrack, int totrack, char mode);

} // namespace engine
