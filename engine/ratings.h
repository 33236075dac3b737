// The rating passes over the databases. Three figures tell how strong a
// race was:
//
//   class rating (OUTING)       how fast the horse finished against the
//                               class-rating par of its track and distance,
//                               in the band of its race-type group
//                               (engine::classrating)
//   pre / post race rating      the mean class rating of the starters'
//   (RACE header)               previous outings at the track, and of their
//                               outings in this race that finished in the
//                               first four; kept within the group's band
//   race rating (OUTING)        the post race rating of the race it was run in
//
// The passes run in this order over the whole databases: class ratings over
// "dboutings", race ratings over "dbraces", race ratings back into
// "dboutings". Each holds the databases alone while it runs
// (engine::JOBDATABASES), shows its progress on the form
// "\torvroot\updtdb.tmp", rewrites records in place, gives the databases
// back shared and waits five seconds (not in batch runs or without a window).
// Outings without the chart flag are never touched.
//
// The pass functions themselves are declared with the calls of
// engine/calcjob.h that "CREATE RACERATINGPARS" makes:
//   int updateclassratings();       1 when a chart outing was met, else 0
//                                   (also when "alltracksdata.fil" is missing
//                                   or short: nothing is changed then)
//   void updateraceratings(int mode);   mode 0: every race gets -999
//   void updateoutingratings();
#pragma once

#include "engine/calcjob.h"
#include "store/records.h"

namespace engine {

constexpr const char* kFormUpdtdb = "\\torvroot\\updtdb.tmp";
// The distances (yards) of races and outings that have race ratings.
constexpr int kRatingMinYards = 880;
constexpr int kRatingMaxYards = 2640;
// How often the race pass shows its count.
constexpr int64_t kRaceProgressEvery = 100;
// Seconds the closing text of a pass stays up.
constexpr int kPassPauseSeconds = 5;

// A rating mean kept within the band of race-type group `group`; -999 when
// nothing was counted.
float bandedmean(double sum, int count, int group);

// The class rating of one outing against the calculated data in memory, as
// the class-rating pass sets it: a lone "G" race type becomes "N" in the
// record; then, for an outing of one of the twelve race types at 880..2640
// yards, data status 0, a known track with a row for the distance and a
// finish position 1..30, the class rating; -999 otherwise. Sets
// calcdata.curtrack when the track is known.
void outingclassrating(store::OUTING& outing);

// The pre and post race ratings of one race record from the outing database
// (mode 0: both -999 and nothing else changed). Every starter slot up to the
// first empty name is marked rated. A starter counts for the post rating
// only through its own outing in this race (its exact outing key).
void raceratings(store::RACE& race, int mode);

// The race rating of one chart outing from its race in "dbraces", and its
// data status above 1 made 3.
void outingracerating(store::OUTING& outing);

} // namespace engine
