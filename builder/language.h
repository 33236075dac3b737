// The method language: one step of a column evaluated over the current race
// image (engine/raceimage.h).
//
// A step text (at most 99 characters) is, in order:
//
//   [SELECT_n_]KEYWORD(FIELD[ count]) [IF op number [AND|OR IF op number]...
//                                      [ ELSE number| BELSE]] [OPS]
//
//   KEYWORD  AVERAGE MAX MIN SUM VALUE_OF MEDIAN USED_PPS COMPARE, or after
//            "SELECT_" and a number: _HIGHEST _LOWEST _MOSTRECENT
//            _MOSTRECENT_BR _MOSTRECENT_GR _MOSTRECENT_AR _PERCENTILE;
//            "SELECT_X_..." is a selection whose number was never filled in
//   FIELD    a catalogue name (builder/catalog.h) whose prefix says what is
//            walked: "A:OUTING_" the outings of every horse (one value for
//            the race), "OUTING_WO" the workout part of each horse's outing
//            slots, "OUTING_" each horse's outings, "ANIMAL_" the horse,
//            anything else the race (VALUE_OF( only, which also takes a
//            number)
//   count    how many counted outings some OUTING_ forms read
//   op       EQ GE LE NE GT LT
//   OPS      stack operations of 3 letters, one blank apart (builder/evalcontext.h)
//
// Keywords are found by a plain substring search of the whole text in the
// order above; the IF condition is honoured only while the IF option
// (methodstate.ifstate) is set. Each aggregate computes one value per horse
// (or one for the race, copied to every present horse) and judges it against
// the condition; the stack operations then run with the horse count the
// aggregate returned, and the column's factor values are rescaled after each.
//
// The outing window of a horse: the outing slots from the window start up,
// below the outing limit (engine::ppstate.historyslots), skipping the slots
// the past-performance filter marked as not counting; it ends after the
// window start plus the max races (engine::ppstate.maxraces) counted slots,
// or after the count argument for the forms it bounds. A horse that did not
// run, or whose state is not 0, has no counted outings.
#pragma once

#include <string_view>

namespace builder {

// Evaluates one step into column 0..7. `result` is the column's 24 values at
// the stack top, `previous` those one level below it (the same slice at level
// 0). The step's values are left in `result` (in `previous` for COMPARE(),
// whose working level it becomes), and the column's factor values rescaled.
void evalstep(std::string_view step, int column, float* previous, float* result);

// Evaluates the current condition text (evalcontext.condition) for a value:
// 1 true, 0 false; sets the ELSE mode and value. An empty condition is true
// with no ELSE.
int evalcondition(float value);

// The aggregates. `arg` is the step text from the character after its first
// "("; results are per horse slot. Each returns the horse count: the index of
// the last present horse plus one, 0 when it handles none.
int fnmax(std::string_view arg, float* results);
int fnmin(std::string_view arg, float* results);
int fnsum(std::string_view arg, float* results);
int fnaverage(std::string_view arg, float* results);
int fnvalueof(std::string_view arg, float* results);
int fnmedian(std::string_view arg, float* results);
int fnusedpps(std::string_view arg, float* results);
int fnhighest(std::string_view arg, float* results, int n);
int fnlowest(std::string_view arg, float* results, int n);
int fnmostrecent(std::string_view arg, float* results, int n);
int fnmostrecentbr(std::string_view arg, float* results, int n);
int fnmostrecentgr(std::string_view arg, float* results, int n);
int fnmostrecentar(std::string_view arg, float* results, int n);
int fnpercentile(std::string_view arg, float* results, float p);
int fncompare(float* previous);

// Sort the first `count` values ascending in place and return their median,
// or their p-th percentile: k = count x p / 100; a whole k gives the k-th
// smallest, otherwise the mean of the i-th and (i+1)-th smallest with i = k +
// 0.5 truncated; ranks are held to 1..count. No values give MISSING.
float mediansort(float* values, int count);
float percentilesort(float* values, int count, float p);

} // namespace builder
