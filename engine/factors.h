// The standard method's seven factors: the race averages they are measured
// against, each factor's raw value per horse from its counted past
// performances, the scaling of a raw column to 0..100 against the field, the
// score as the weighted mean of the scaled values, and the fair odds shown in
// place of the score.
//
//   factor   raw value per horse (higher is better)                weight key
//   POWER    the horse's POWER figure                               S_WF_POWER
//   E1       mean of (pace byte at call 1 - its race average)       S_WF_E1
//   E2       the same at call 2                                     S_WF_E2
//   LATE     the same at call 3                                     S_WF_LATE
//   DL-SR    mean of (first speed byte - its race average)          S_WF_DL-SR
//   DRF-SR   mean of (second speed byte - its race average)         S_WF_DR-SR
//   TV-RT    mean of raw E1, E2, LATE, DL-SR times their rating     S_WF_TN-RT
//            weights 1.0, 1.1, 1.2, 1.3
//
// The factor weights are the seven weights of the track profile
// (tuning.profile.weight, engine/tuningiface.h); a weight of 0 or below
// leaves its factor out of the score.
#pragma once

#include <cstdint>

#include "engine/ratedrace.h"

namespace engine {

// Outing figure bytes the factors read (counted from outing offset 200).
constexpr int kFigPaceLast = 6;   // the pace search stops at this byte
constexpr int kFigSpeed1 = 9;     // the first speed byte
constexpr int kFigSpeed2 = 11;    // the second speed byte

// The number of horses the factors rate: slots from 0 up to the first whose
// name begins with a character of code 32 or less, at most 24.
int factorhorses();

// The pace byte of an outing for call 1..3: the figure byte the distance's
// call number points at, or the first found after it up to figure byte 6;
// -1 when there is none. A call the distance does not have gives none.
int pacebyte(const store::OUTINGSLOT& slot, int call);

// Fills rated.race.averages: the pace bytes at calls 1, 2, 3 and the two
// speed bytes over the counted outings of the field; -999 when no outing
// gives one.
void raceaverages();

// The factors; each writes raw[i] and scaled[i] for the horses and ends
// with scalefactor(scaled, raw, n, 1).
void factorvalue(const float* power, float* scaled, float* raw);
void factorpace(float* scaled, float* raw, int call);
void factorspeed(float* scaled, float* raw);
void factorspeed2(float* scaled, float* raw);
void factorrating(float* scaled, float* raw);

// Scales the first n raw values to 0..100 in single precision against the
// mean and three standard deviations of the valid ones (not excluded, above
// -998, not 999); direction 0 puts higher values higher, 1 lower. Invalid
// values get 100; slots from n on get 0.
void scalefactor(float* scaled, const float* raw, int n, int direction);

// Rates the current race image with the standard method into rated.race:
// clears the exclusions, the race averages, the seven factors in order and
// every slot's score.
void ratestandard();

// Fair odds from the scores when `computeodds` is on: the horses with a score
// below 10 share the total T of (10 - score), each getting the whole number
// nearest (T - (10 - score)) / (10 - score); the others get -1. Off: the odds
// are left as they are.
void fairodds(const float* scores, int32_t* odds);

// The rating weights of TV-RT for E1, E2, LATE and DL-SR.
extern const float kRatingWeights[4];

} // namespace engine
