// The figures of an outing converted from a program file: speeds over the
// segments between calls, the eight TALLOWBY pace figures, the horse's own
// times and the percentiles of the pace figures, so that the main program
// finds them stored as it finds them for outings imported from charts.
//
// The converter's own variants of the chart figures: they check no race type
// and no chart flag, an unknown track still gets speeds, pace figures and
// own times, and they write no chart-error log. They read the calculated
// data (engine::calcdata: the pars of "alltracksdata.fil" and the
// distributions of "distribution.fil") and the track table.
//
// Fields (store::OUTING): calldist, winnertime, position, gap as the
// conversion completed them; segspeed (FPS_Call_1..6, FPS_Stretch,
// FPS_Final), pacefig (TALLOWBY_*), owntime and pacepct are written here.
#pragma once

#include "store/records.h"

namespace converter {

// Distance rows of a track, and the row that stands for "none".
constexpr int kNoRow = 22;

// All figures of one outing, in place: sets engine::calcdata.curtrack to the
// outing's track slot (-1 unknown) and finds the outing's distance row.
void drfoutingfigures(store::OUTING& outing);
// Speeds and TALLOWBY figures of count outings of a race of `yards` yards
// (positive); the calls are first realigned over a missing first time or a
// missing second-call position.
void drfcallfigures(store::OUTING* outings, int count, int yards);
// Own times and pace percentiles against distance row `row` (0..21, kNoRow
// none) of the track engine::calcdata.curtrack.
void drfpacefigures(store::OUTING& outing, int row);
// The percentile 0..100 of a standardised difference z, in distribution
// column `column` of (curtrack, row).
float drfpercentile(float z, int column, const store::OUTING& outing, int row);

} // namespace converter
