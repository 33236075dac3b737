// The statistics a back-test and every replay of a tuning run judge a
// method by: how often the horse of a given rank finishes where it should
// (per-rank percentages of the pick, of each standard factor and of each
// custom column) and what the two back-test wagers earned (ROI, hit
// percentage, bankroll); the score-by-rank array the ticket evaluation
// reads; and the ten tuning targets "A".."J", the one number single tune
// and SuperTune maximise.
//
// Most of the counts live where the rating code keeps them, and are read
// there rather than copied:
//   race count            engine::tuning.counted
//   culled-race count     engine::tuning.qualifying ("CR: %ld")
//   pick tally            engine::rated.ranktally
//   factor tallies        engine::rated.race.tally[7] (POWER .. TV-RT)
//   column tallies        the quiet method and column runs' eight 32-bit
//                         tallies (read by rankpercentages)
//   win counts            engine::tuning.winners
//   W1, W2 accumulators   engine::tuning.wager[0], [1] (ticket, cost, kind,
//                         net, lowest net, hits, unit, bets)
//   bet counter           engine::tuning.betcounter
//   score-by-rank sums    tuning::wagerstate.scorebyrank (added on each hit)
//   day and race flags    set 1: engine::tuning.weekday, .raceflags;
//                         set 2: engine::tuning.wager[1].weekday, .raceflags
// What is computed from them (the percentages, the wager results, this
// race's score by rank) lives here in BACKSTATS.
//
// The tally of a race counts, in mode A, every finisher whose rank r is
// 1..8 and whose position is at most r (entry r-1); in mode B (pick rank N)
// entry k, k = 0..8, when the horse of rank N finished within k+1.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "engine/ratedrace.h"
#include "engine/tuningiface.h"
#include "tuning/scripttune.h"

namespace tuning {

constexpr int kStatRanks = 8;     // percentages are kept for the first 8 entries
constexpr int kTargets = 10;

// The results of one back-test wager, from its accumulators (wagerstats).
struct WAGERRESULT {
    float roi = 0;       // net / (bets x ticket cost) x 100
    float hitpct = 0;    // hits / bets x 100
    float bankroll = 0;  // the net
};

// The computed statistics. Cleared with the counts at the start of every run
// and of every replay (resetstats); tests reset it by assigning a fresh
// instance.
struct BACKSTATS {
    float pickpct[engine::kPickRanks] = {};                      // the method's pick
    float factorpct[engine::kFactors][engine::kPickRanks] = {};  // the standard factors
    float columnpct[engine::kColumns][engine::kPickRanks] = {};  // the custom columns
    // The composite score of the horse holding rank r in the race being
    // judged, entry r-1 (scorewagers).
    float scorebyrank[engine::kPickRanks] = {};
    WAGERRESULT result[2];                                       // W1, W2
};
extern BACKSTATS backstats;

// The ten targets in letter order: the letter, what it measures (an index
// into TARGET) and the goal title the tuning panels show.
struct TARGETROW {
    char letter;
    TARGET target;
    const char* title;
};
extern const TARGETROW kTargetTable[kTargets];

// The current value of a target, read from the statistics above.
float targetvalue(TARGET target);
// The value of the chosen target (selectstate.target).
float targetvalue();
// The goal title of a target (" MAX WIN%" ...).
const char* goaltitle(TARGET target);

// A day and race flag set: 7 weekday flags (Sunday first) and flags by race
// number (index = race number). Set 0 filters wager 1, set 1 wager 2.
struct DAYRACEFLAGS {
    uint8_t* weekday;
    uint8_t* raceflags;
    int races;  // entries of raceflags
};
DAYRACEFLAGS dayraceflags(int set);
// The set that filters the captured races of a tuning run for a target
// letter: 'E'..'G' set 0, 'H'..'J' set 1, anything else none (-1).
int targetflagset(char letter);

// Clears the counts of a run: race and culled-race counts, the win counts,
// every tally, the wager accumulators (net, lowest net, hits, bets; the
// tickets, costs, kinds and units stay), the bet counter, the score-by-rank
// sums and BACKSTATS.
void resetstats();

// The per-rank percentages from the tallies: for the first 8 entries, when
// a race was counted, tally x 100 / culled-race count (0 while no race
// passed the culling test); a column's percentage is held at 100 at most.
void rankpercentages();

// For the race just re-rated: fills the score-by-rank array from the ranks
// and composite scores of the rated race (METHODTYPE 3 stores
// (100 - composite) x 24 / 100), then evaluates the W1 ticket and adds the
// bet counter to W1's bets, clears the counter, and the same for W2.
// Returns 1.
int scorewagers();

// The results of both wager slots from their accumulators: ROI when bets and
// the ticket cost are above 0, else 0; bankroll = net; hit percentage when
// bets >= 1, else 0.
void wagerstats();

// At the end of a run: divides the score-by-rank sums by W1 hits + W2 hits
// when they are above 0. Call once per run.
void averagescorebyrank();

} // namespace tuning
