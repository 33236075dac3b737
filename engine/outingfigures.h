// Outing figures: everything the system works out for one outing when it
// enters the database, and again whenever the calculated data are rebuilt.
//
// outingfigures() finds the outing's track (calcdata.curtrack) and its
// distance row in "alltracksdata.fil", runs pacefps() for the segment speeds
// and pace figures, and callfigures() for the horse's own times and the
// percentile bytes that place them against the pars of that track and
// distance:
//
//   owntime[0..7]     own time at calls 1-6, the stretch call and the finish; -999 none
//   callpct[0..5]     percentile of the own time at 1320, 1980, 2640, 3960, 5280, 6600 ft
//   pacepctcopy[0..2] the pace percentiles of TALLOWBY_3Fr, _1Fr and _EP as they stood
//   finalpct          percentile of the own final time (distribution column 10)
//   meanpct           mean of the three copies and finalpct
//   finalpct2         the same against column 12
//   figured           1 once the chart figures were computed
//   classrating       the class rating; -999 none
//   pacepct[0..7]     percentiles of the eight pace figures (columns 13..20)
// Percentile bytes are 0..99 (100 from a distribution); 128 none, and any
// value over 120 is stored as 128.
//
// The pars used are those of the row's all-finishers group (calls and pace
// figures) and the winners' final-time par, each with its own standard
// deviation; a deviation of 0 or less gives no figure.
#pragma once

#include "engine/calcdata.h"
#include "store/records.h"

namespace engine {

// Distances in yards that have own times and percentiles.
constexpr int kFigureLowYards = 880;
constexpr int kFigureHighYards = 2640;

// All figures of one outing, in place: nothing when its track is unknown;
// against its distance row when its race type has figures and the row
// exists; otherwise speeds, pace figures and own times alone. Speeds and pace
// figures are recomputed only for outings from result charts (chart flag) or
// while the databases are being rebuilt (store::racedb.rebuilt == 1); the
// distance is left positive.
void outingfigures(store::OUTING& o);

// The track slot of an outing's track code; -1 when it is unknown.
int outingtrack(const store::OUTING& o);

// outingfigures at track slot `track` (outingtrack's) for a pass that figures
// outings on several threads at once: calcdata.curtrack is left alone, and
// the chart-error log is not opened (open it first).
void outingfiguresat(store::OUTING& o, int track);

// What the distributions of "distribution.fil" count of an outing at track
// slot `track`: [c - 1] for column c = 1..20. A column that percentile
// places a figure through holds the figure's normal-table percentile (the
// value percentile places, before any distribution), as callfigures works it
// out from the speeds and pace figures the record holds against the pars of
// its distance row; 128 where it has none (the call and final percentiles of
// an outing without the chart flag among them). Column 20 holds the percentile of
// TALLOWBY_PctE itself, not 100 minus it as its byte. The columns no figure
// is placed through (7..9, the pace-figure copies, and 11, the mean
// percentile) hold the record's bytes. So the figures placed through the
// distributions never feed them, and refiguring the same outings against the
// same pars gives the same distributions.
void normalpercentiles(const store::OUTING& o, int track, uint8_t (&p)[kDistColumns]);

// Own times, percentiles and the class rating of an outing against distance
// row `row` (0..21) of track calcdata.curtrack.
void callfigures(store::OUTING& o, int row);

// The class rating of an outing of race-type group `group` (0..2) whose final
// percentile is `finalpct`, against the class-rating pars of `par`: placed in
// the band of the first group from `group` on that has a par and a deviation
// above 0. -999 when there is none or the percentile is 128.
float classrating(const PARROW& par, int group, uint8_t finalpct, int row);

} // namespace engine
