// The winner's split times of one result chart: read from the page, brought
// to seconds, impossible ones thrown out, and matched to the points of call
// of the race distance. Both chart layouts use this one unit; what differs
// between them (where the times stand, the speed limits of the matching) is
// given to it as SPLITRULES.
//
// A race is never refused for its splits. When they cannot be trusted the
// verdict says so (SPLITTIMES.pencil) and every starter's outing is marked
// pencilled out (storesplits); the import log "daltcharterrors.txt" says why.
//
// Steps, per race, after the race header (distance known):
//   1. reading: splitsfromlabel (second layout: the "Fractional Times" item
//      and the item after it) or splitsfromlines (first layout: the split
//      lines the chart importer collected) fill the split list;
//   2. checksplits: conversion to seconds (three regimes), the bad-split
//      pass, the expected calls of the distance (store::callpoints), the
//      matching of splits to call distances and the line-up verdict;
//   3. storesplits: the split times into each starter's OUTING and the
//      pencil mark; the importer then hands the matched calls to
//      engine::calltimes with its running-line call list.
//
// Call indexes are 1-based into CALLFEET; 0 ends a call vector.
//
// Callers: the result-chart importers of both layouts (import/html/chart.h,
// import/html/chart2.h), tests.
#pragma once

#include "store/records.h"

#include <cstdint>

namespace importer {

// The split list: at most kSplitSlots times of at most kSplitChars
// characters each. The list ends at its first empty slot.
constexpr int kSplitSlots = 10;
constexpr int kSplitChars = 14;
// Entries of the expected and matched call vectors.
constexpr int kCallVector = 10;
// Split times an OUTING holds (floats 237 on).
constexpr int kOutingSplits = 6;

// Distances in feet at which a split may fall, indexed by call index - 1.
constexpr int kCallFeetRows = 35;
extern const float CALLFEET[kCallFeetRows];

// The label of the second layout's split item, and the first layout's labels
// (upper case, as its collected lines hold them).
constexpr const char* kSplitLabel2 = "Fractional Times";
constexpr int kSplitLabelBytes = 20;
constexpr int kSplitValueBytes = 200;
constexpr const char* kFractionsLabel = "FRACTIONS:";
constexpr const char* kFinalTimeLabel = "FINAL TIME:";

// Races of at least this length in yards read their splits by the
// "UP TO 2" and "ONLY 3" regimes when they have that few.
constexpr int kShortSplitYards = 1100;
// Whole-race speed in feet per second below which a lone "UP TO 2" time is
// read again with its minutes taken as tens of seconds.
constexpr float kSlowestRaceSpeed = 20.0f;
// Two neighbouring splits less than this many seconds apart are one too many.
constexpr float kSplitGapMin = 2.0f;
// The matching walks call indexes below this.
constexpr int kMatchCallLimit = 31;

// The speed limits of the matching in feet per second. A segment between the
// previous matched call and this one counts while its speed lies strictly
// between low and high. closemin: the least speed at which a better match
// closes the slot (0: any speed within the limits).
struct SPLITRULES {
    float low;
    float high;
    float closemin;
};
constexpr SPLITRULES kSplitRulesChart1 = {44.0f, 65.0f, 0.0f};
constexpr SPLITRULES kSplitRulesChart2 = {45.0f, 65.0f, 57.0f};

// What the log lines name: the page path, the race number and the race
// length in yards.
struct SPLITRACE {
    const char* path = "";
    int racenumber = 0;
    int yards = 0;
};

// The splits of one race, from reading to verdict. Reset for every race by
// assigning a fresh instance.
struct SPLITTIMES {
    char pcalls[kSplitSlots][kSplitChars + 1] = {};  // `PCALLS`; "%5.2f" seconds once checked
    bool hadsplits = false;            // a split list stood on the page (even an empty one)
    int count = 0;                     // splits left after the bad-split pass
    uint8_t expected[kCallVector] = {};  // E: the distance's calls, finish appended when due
    int expectedcount = 0;             // c: entries of E
    uint8_t matched[kCallVector] = {};   // M: the call of each split, then the finish
    int matchedslots = 0;              // s: matched slots before the finish
    bool pencil = false;               // every starter of the race is pencilled out
};

// The leading non-empty slots of the list.
int splitcount(const SPLITTIMES& splits);

// Fills the list from a text of times ("22.91, :46.77 1:11.80"): skip to a
// digit or ':' (stepping back over one digit before a ':' when the text
// holds it, so "1:11.80" keeps its minute), copy to the next ',', blank, CR
// or the end; repeat. `base` is where the whole text begins (the step back
// never leaves it); a null base is the list itself. Characters beyond
// kSplitChars of a time are dropped; times beyond kSplitSlots are not read.
void splitsfromtext(SPLITTIMES& splits, const char* list, const char* base = nullptr);

// Second layout: the item of the race text that begins with "Fractional
// Times"; the item after it is the value, whose part after its first ':' is
// the list. False (the list empty, hadsplits false) when the race has no
// such item.
bool splitsfromlabel(SPLITTIMES& splits, char* race);

// First layout: the first line beginning "FRACTIONS:" holds the times
// between its first '(' and the next ')' (the line end when none follows),
// and the first line beginning "FINAL TIME:" the final time, which follows
// them in the list. A fractions line without '(' means no splits at all.
// False (the list empty, hadsplits false) when there are none.
bool splitsfromlines(SPLITTIMES& splits, const char (*lines)[kSplitValueBytes], int count);

// Converts the list to seconds, runs the bad-split pass, fetches the expected
// calls of race.yards, matches the splits and gives the verdict (fills
// count, expected, expectedcount, matched, matchedslots, pencil). Log lines
// name race.path and race.racenumber. Runs on an empty list too: without
// splits a distance with expected calls is pencilled out.
void checksplits(SPLITTIMES& splits, const SPLITRACE& race, const SPLITRULES& rules);

// The split times into each of the rows (floats 237 + 4i: -999, then slot i
// while it is non-empty when the race had splits) and, with a pencil verdict,
// the data status of each marked pencilled out (3 ORed in).
void storesplits(const SPLITTIMES& splits, store::OUTING* rows, int count);

} // namespace importer
