// Race figures on display: every outing of every starter of the current race
// image measured again against today's track and distance.
//
// The figures stored with an outing are measured against the track and
// distance where it was run. `racefigures` converts each outing's call times
// to today's track with the track conversion ratio, turns them into
// percentile bytes against today's distance row of the calculated data
// (`pacespeed`), derives the eight fraction averages (`fractionaverages`) and
// then figures each horse again (horsefigures).
//
// Slot fields, as named in store/records.h (bytes counted from outing offset
// 200): calls k = 0..5 are calldist[k] (feet), segspeed[k] (the pace),
// winnertime[k] (the split time) and owntime[k] (the call figure, a running
// total of adjusted times); gap[k + 1][kGapBehind] is -999 when the call was
// not run. Index 6 is the last (stretch) call and 7 the race length.
//   bytes 0..5  callpct       percentiles at 1320, 1980, 2640, 3960, 5280, 6600 ft
//   bytes 6..8  pacepctcopy   copies of fraction bytes 2, 0 and 3
//   byte 9      finalpct      final speed percentile scaled to today's distance
//   byte 10     meanpct       mean of bytes 7, 8, 6 and 9 that are not 128
//   byte 11     finalpct2     final time percentile
//   byte 12     figured       1 once figured; the figures-present byte
//   pacefig[8], pacepct[8]    the fraction averages and their percentiles
#pragma once

#include "store/records.h"

namespace engine {

// Recomputes the figures of every outing of every starter of the current race
// image against today's track and distance, each from its slot in the
// snapshot (so a second run gives the same figures, never a compounded
// conversion), then the horse figures and the field class level. An outing
// whose distance (or today's) has no row in the calculated data is
// pencilled out (data status 3). A race at a track outside the track table
// keeps the outings' stored figures.
void racefigures();

// One outing slot (a working copy) against row todayrow of the current track
// (calcdata.curtrack), the outing's track slot and its row there.
void pacespeed(store::OUTINGSLOT& slot, int todayrow, int outingtrack, int outingrow);

// The eight fraction averages of one slot from its eight paces; averages 1-4
// outside 20..70 become -999 and pencil the outing out (data status 3).
void fractionaverages(store::OUTINGSLOT& slot);

} // namespace engine
