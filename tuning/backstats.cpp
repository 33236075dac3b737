/*
 * Turns the counts the rating code keeps during a back-test into the statistics a run is judged
 * by, and reads the tuning targets out of them. resetstats clears the counts and BACKSTATS before
 * a run. For each re-rated race, scorewagers evaluates both wager tickets, and rankpercentages and
 * wagerstats recompute the percentages and wager results from the running totals.
 * averagescorebyrank divides the score sums once at the end. targetvalue returns whatever the last
 * recompute left in these fields.
 */
#include "tuning/backstats.h"

#include <cstring>

#include "builder/method.h"
#include "engine/ratedrace.h"
#include "store/records.h"
#include "tuning/wager.h"

namespace tuning {

BACKSTATS backstats;

// goaltitle indexes this table by the TARGET value, so row t must hold target t: the rows follow
// TARGET's enumerator order as well as the letters.
const TARGETROW kTargetTable[kTargets] = {
    {'A', TARGET::WinPct, " MAX WIN%"},
    {'B', TARGET::WinPlacePct, " MAX WIN/PLACE%"},
    {'C', TARGET::WinPlaceShowPct, " MAX W/P/S%"},
    {'D', TARGET::TopFourPct, " MAX W/P/S/4%"},
    {'E', TARGET::Wager1Roi, " MAX WGR1 ROI"},
    {'F', TARGET::Wager1WinPct, " MAX WGR1 WIN%"},
    {'G', TARGET::Wager1Bankroll, " MAX WGR1 BR"},
    {'H', TARGET::Wager2Roi, " MAX WGR2 ROI"},
    {'I', TARGET::Wager2WinPct, " MAX WGR2 WIN%"},
    {'J', TARGET::Wager2Bankroll, " MAX WGR2 BR"},
};

float targetvalue(TARGET target) {
    const BACKSTATS& s = backstats;
    switch (target) {
    case TARGET::WinPct: return s.pickpct[0];
    case TARGET::WinPlacePct: return s.pickpct[1];
    case TARGET::WinPlaceShowPct: return s.pickpct[2];
    case TARGET::TopFourPct: return s.pickpct[3];
    case TARGET::Wager1Roi: return s.result[0].roi;
    case TARGET::Wager1WinPct: return s.result[0].hitpct;
    case TARGET::Wager1Bankroll: return s.result[0].bankroll;
    case TARGET::Wager2Roi: return s.result[1].roi;
    case TARGET::Wager2WinPct: return s.result[1].hitpct;
    case TARGET::Wager2Bankroll: return s.result[1].bankroll;
    }
    // Reached only by a value outside the enumerators, such as one cast from a stored byte; it
    // falls back to win percentage.
    return s.pickpct[0];
}

float targetvalue() { return targetvalue(selectstate.target); }

const char* goaltitle(TARGET target) {
    const size_t t = size_t(target);
    // An out-of-range target, say 12, gets row 0's " MAX WIN%" instead of reading past the table.
    return kTargetTable[t < size_t(kTargets) ? t : 0].title;
}

DAYRACEFLAGS dayraceflags(int set) {
    engine::TUNINGSTATE& t = engine::tuning;
    // Only set 1 selects wager 2's own flags; set 0 and anything else, including -1 from
    // targetflagset, get the run-wide flags.
    if (set == 1)
        return {t.wager[1].weekday, t.wager[1].raceflags, int(sizeof t.wager[1].raceflags)};
    return {t.weekday, t.raceflags, int(sizeof t.raceflags)};
}

int targetflagset(char letter) {
    // E..G are the wager-1 targets and H..J the wager-2 targets, as in kTargetTable; A..D and
    // unknown letters give -1.
    if (letter >= 'E' && letter <= 'G') return 0;
    if (letter >= 'H' && letter <= 'J') return 1;
    return -1;
}

void resetstats() {
    engine::TUNINGSTATE& t = engine::tuning;
    t.counted = 0;
    t.qualifying = 0;
    t.betcounter = 0;
    std::memset(t.winners, 0, sizeof t.winners);
    // Only the accumulators are zeroed; ticket, cost, kind and unit are settings that stay between
    // runs.
    for (engine::BACKTESTWAGER& w : t.wager) {
        w.net = 0;
        w.lowest = 0;
        w.hits = 0;
        w.bets = 0;
    }
    std::memset(engine::rated.race.tally, 0, sizeof engine::rated.race.tally);
    std::memset(engine::rated.ranktally, 0, sizeof engine::rated.ranktally);
    std::memset(engine::rated.columntally, 0, sizeof engine::rated.columntally);
    std::memset(wagerstate.scorebyrank, 0, sizeof wagerstate.scorebyrank);
    backstats = BACKSTATS{};
}

namespace {

// The tallies of custom column c, as the quiet method and column runs keep
// them.
const uint32_t* columntally(int c) { return engine::rated.columntally[c & (engine::kColumns - 1)]; }

// tally x 100 / culled-race count over the first 8 entries; 0 while no race
// passed the culling test.
void percentages(float* out, const uint32_t* tally, float cap) {
    const int32_t culled = engine::tuning.qualifying;
    for (int k = 0; k < kStatRanks; k++) {
        float p = 0;
        // Example: a tally of 37 over 50 culled races gives 74.0; a column tally of 60 over 50 is
        // held at its cap of 100.
        if (engine::tuning.counted > 0 && culled > 0) p = float(double(tally[k]) * 100.0 / culled);
        out[k] = p > cap ? cap : p;
    }
}

} // namespace

void rankpercentages() {
    // The pick and factor percentages are not capped; only the column percentages are held at 100.
    constexpr float kNoCap = 1e30f;
    percentages(backstats.pickpct, engine::rated.ranktally, kNoCap);
    for (int f = 0; f < engine::kFactors; f++)
        percentages(backstats.factorpct[f], engine::rated.race.tally[f], kNoCap);
    for (int c = 0; c < engine::kColumns; c++)
        percentages(backstats.columnpct[c], columntally(c), 100.0f);
}

int scorewagers() {
    const engine::RATEDRACE& r = engine::rated.race;
    const bool column = builder::methodstate.METHODTYPE == builder::kMethodColumn;
    for (int s = 0; s < store::kSlots; s++) {
        if (r.excluded[s]) continue;
        const float rank = r.rank[s];
        // Only whole ranks 1..kPickRanks fill a slot. A NaN fails the range test and a tied 2.5
        // fails the whole-number test, so neither touches the array.
        if (!(rank >= 1 && rank <= engine::kPickRanks) || rank != float(int(rank))) continue;
        // A column method's score is turned onto a 24-point scale: composite 40 gives (100 - 40) /
        // (100 / 24) = 14.4.
        backstats.scorebyrank[int(rank) - 1] =
            column ? (100.0f - r.score[s]) / (100.0f / 24.0f) : r.score[s];
    }
    engine::TUNINGSTATE& t = engine::tuning;
    for (engine::BACKTESTWAGER& w : t.wager) {
        // The counter is zeroed before each ticket, so w.bets gains only this wager's bets.
        t.betcounter = 0;
        engine::evaluateticket(store::fieldtext(w.ticket), w.cost, w.kind, &w.net, &w.lowest,
                               &w.hits, w.unit);
        w.bets += t.betcounter;
        t.betcounter = 0;
    }
    return 1;
}

void wagerstats() {
    for (int i = 0; i < 2; i++) {
        const engine::BACKTESTWAGER& w = engine::tuning.wager[i];
        WAGERRESULT& out = backstats.result[i];
        // Example: net 30 over 20 bets at cost 2 gives 30 / 40 x 100 = 75. With no bets or no cost
        // the result is 0, so nothing is divided by zero.
        out.roi = w.bets > 0 && w.cost > 0 ? float(double(w.net) / (double(w.bets) * w.cost) * 100.0) : 0;
        out.bankroll = w.net;
        out.hitpct = w.bets >= 1 ? float(double(w.hits) / w.bets * 100.0) : 0;
    }
}

void averagescorebyrank() {
    // The two hit counts are summed in 64 bits. With no hits, the sums are left as raw totals.
    const int64_t hits = int64_t(engine::tuning.wager[0].hits) + engine::tuning.wager[1].hits;
    if (hits <= 0) return;
    // The division applies to wagerstate.scorebyrank, the sums resetstats clears, and not to
    // backstats.scorebyrank.
    for (float& s : wagerstate.scorebyrank) s = float(double(s) / double(hits));
}

} // namespace tuning
