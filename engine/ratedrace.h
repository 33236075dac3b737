// The rated race: the result of the last method that rated the current race
// (engine/raceimage.h), by horse slot, and the ranking machinery around it:
// ranks by value with their sentinels, the tie-breaks, the rank-and-tally
// step of the back-tests and the two display orders.
//
// Sentinels shared by every array here:
//   -999  the value is missing (the horse has no usable data for it)
//   -998  the horse is excluded (an empty slot)
//    999  as a score: the horse has no usable factor (no weight above 0)
// Missing values sort after real ones and excluded horses last, in either
// direction.
//
// The seven standard factors keep one order in every [7] dimension, in the
// weights and on the card: POWER, E1, E2, LATE, DL-SR, DRF-SR, TV-RT.
#pragma once

#include <cstdint>

#include "store/records.h"

namespace engine {

constexpr int kFactors = 7;
constexpr int kColumns = 8;  // rank columns: the seven factors, or a custom method's eight
constexpr float kNoFactorScore = 999.0f;

enum Factor : int { kPower = 0, kE1, kE2, kLate, kDlSr, kDrfSr, kTvRt };

// Averages of the race (RATEDRACE.averages).
enum RaceAverage : int { kAvgCall1 = 0, kAvgCall2, kAvgCall3, kAvgSpeed1, kAvgSpeed2, kAverages };

struct RATEDRACE {
    uint8_t order[store::kSlots];        // display order: entry k is the slot shown in row k
    uint8_t excluded[store::kSlots];     // 1 = the slot has no horse (left out of scaling and ranking)
    float score[store::kSlots];          // lower is better; 999 = no usable factor
    float scaled[kFactors][store::kSlots];  // each factor scaled to 0..100, lower is better
    float rank[store::kSlots];           // rank by score, 1 = lowest; 0 for excluded slots
    uint32_t tally[kFactors][store::kSlots];  // back-test tallies of the factor ranks
    float raw[kFactors][store::kSlots];  // each factor before scaling, higher is better
    uint8_t pickfinish[store::kSlots];   // finish positions read for the tip-sheet lines
    int16_t averages[kAverages];         // race averages: pace at calls 1-3, the two speed bytes
};

// The rated race and the arrays that belong with it. Lives for the whole run
// and holds the last race rated by any method until the next rating
// overwrites it; tests reset it by assigning a fresh instance.
struct RATEDSTATE {
    RATEDRACE race{};
    uint8_t factorrank[kColumns][store::kSlots] = {};  // rank per column, 1 = highest raw value
    uint8_t rankbyte[store::kSlots] = {};              // score ranks as whole bytes (back-tests)
    uint32_t ranktally[store::kSlots] = {};            // their tally
    // The eight columns of the last custom-method run (written by the
    // custom-method runners), read by orderbycolumn.
    float customcolumns[kColumns][store::kSlots] = {};
    // The back-test tallies of a custom method's eight slot ranks (and of a
    // single column's rank in entry 0), kept as the quiet method and column
    // runs add to them; 32-bit, so a long back-test never wraps.
    uint32_t columntally[kColumns][store::kSlots] = {};
};
extern RATEDSTATE rated;

// True when a slot of the current race image holds a horse: its name is not
// empty.
bool slothashorse(int slot);
// The finish position of a slot in the current race image's trailer; 0 when
// it has none (0 or the missing byte 128).
int finishposition(int slot);

// Rank by score: each slot that is not excluded gets 1 + the number of
// non-excluded slots with a strictly lower score; excluded slots get 0. Then
// breakties.
void rankbyscore();
// Factor ranks of the seven raw columns: 1 = the highest value, missing
// values rank n and excluded ones n + 1, where n is the number of slots with
// a name; slots from n on keep 0. Ties share the rank.
void factorranks();

// Tie-breaks, in place: every rank value held by two or more horses that take
// part is given out again as r, r + 1, ... in slot order. A horse takes part
// when it has a name and either a program number or the race has no final
// time yet (breakties, breaktiesbyte), or when its tuning exclusion flag is 0
// (breaktiestune).
void breakties(float* ranks);
void breaktiesbyte(uint8_t* ranks);
void breaktiestune(float* ranks);

// Ranks the first n slots by value (1 = lowest; -999 ranks n, -998 n + 1),
// breaks ties, and tallies the rank of the (k+1)-th finisher by the back-test
// tally mode. ranks gets 24 bytes; tally holds at least 9 entries. Tallies
// are 32-bit: a back-test of up to 99,999 races would wrap 16 bits.
void rankandtally(const store::RACEIMAGE& image, const float* values, uint8_t* ranks,
                  uint32_t* tally, int k, int n);
// Its two halves, for a pass that tallies every finisher of a race against
// the same ranks: rankslots ranks and breaks ties once, tallyrank tallies
// the (k+1)-th finisher against the ranks given.
void rankslots(const float* values, uint8_t* ranks, int n);
void tallyrank(const store::RACEIMAGE& image, const uint8_t* ranks, uint32_t* tally, int k, int n);

// Display orders. orderbyfactor: column 2..8 the raw values of factor
// column - 2 (higher first), 9 the score (lower first), anything else slot
// order. orderbycolumn: column 2..9 custom column column - 2 in the given
// direction (0 higher first, 1 lower first), 10 the score (lower first),
// anything else slot order. Excluded slots at the end of the table keep their
// places; tied horses keep slot order.
void orderbyfactor(uint8_t* order, int16_t column);
void orderbycolumn(uint8_t* order, int16_t column, uint8_t direction);

} // namespace engine
