// The race tabs and the switches of the displays that start-up reads.
//
// A race tab (PRINTTAB, 168 bytes, in memory only) names one race queued for
// the tab panel and the batch print, with the method that rates it:
//
//   offset  size  field
//        0    20  label "%s %s %02d" (track, date, race); empty: a free tab
//       20     4  track code
//       24     9  date YYYYMMDD
//       33     2  tote-board index (16-bit; kToteNone: not a board row)
//       35     2  race number (16-bit)
//       37     2  METHODTYPE (16-bit)
//       39   129  the METHOD header of a method file
//
// The print state, the export format and the all-tracks switch live in the
// engine (engine/displaysiface.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "builder/method.h"

namespace reports {

constexpr int kPrintTabs = 26;

// The tote-board index of a tab that is not a row of the live tote board:
// the tabs filled here and those the race screens' tab actions make (the
// stored 16 bits read 65535). Any other index numbers a board row.
constexpr int16_t kToteNone = -1;

#pragma pack(push, 1)
struct PRINTTAB {
    char label[20];
    char track[4];
    char date[9];
    int16_t toteindex;
    int16_t racenumber;
    int16_t METHODTYPE;
    builder::METHOD method;
};
#pragma pack(pop)
static_assert(sizeof(PRINTTAB) == 168);
static_assert(offsetof(PRINTTAB, track) == 20 && offsetof(PRINTTAB, date) == 24);
static_assert(offsetof(PRINTTAB, toteindex) == 33 && offsetof(PRINTTAB, racenumber) == 35);
static_assert(offsetof(PRINTTAB, METHODTYPE) == 37 && offsetof(PRINTTAB, method) == 39);

// Operations of printtabs.
constexpr int kTabsClear = -2;
constexpr int kTabsPrint = -3;

// The displays' process-wide state. Lives for the whole run; tests reset it
// by assigning a fresh instance.
struct REPORTSTATE {
    PRINTTAB tabs[kPrintTabs] = {};
    uint8_t indepth = 0;        // "tup.txt": the in-depth race analysis
    uint8_t dayssince = 0;      // dates shown as days before today's race (in-depth, outings)
};
extern REPORTSTATE reportstate;

// The race tabs: kTabsClear clears every tab. Queueing the first races of
// the selected tracks' cards (n >= 0) and printing the queued tabs
// (kTabsPrint) come with the race displays; until then they leave the tabs
// as they are. Returns 0.
int printtabs(int n);

} // namespace reports
