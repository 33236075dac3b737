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
// printtabs fills the table with the first races of the cards of one day,
// one tab per track of "dbtracks" racing that day (from the list's last
// entry to its first), and prints every tab into "PRINTTABS.TXT", each race
// rated by the method its tab names. The print state, the export format
// and the all-tracks switch live in the engine (engine/displaysiface.h).
//
// UI thread only.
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

constexpr const char* kPrintTabsFile = "\\torvroot\\PRINTTABS.TXT";
constexpr const char* kPrintTabsFailed = "THE RACE TABS CANNOT BE PRINTED: PRINTTABS.TXT CANNOT BE WRITTEN";

// The displays' process-wide state. Lives for the whole run; tests reset it
// by assigning a fresh instance.
struct REPORTSTATE {
    PRINTTAB tabs[kPrintTabs] = {};
    uint8_t indepth = 0;        // "tup.txt": the in-depth race analysis
    uint8_t dayssince = 0;      // dates shown as days before today's race (in-depth, outings)
};
extern REPORTSTATE reportstate;

// The race tabs: kTabsClear clears every tab and gives 0; kTabsPrint runs
// runprinttabs and gives its count; any other n fills the table with the
// cards of the day n days from today (filltabs) and gives the tabs filled.
int printtabs(int n);

// Clears the table and fills it with the first race of each card run on
// the day n days from today (civil days on the program's clock): the tracks
// of "dbtracks" from its last entry to its first, at most kPrintTabs, each
// with the current method. The current track and date are kept; the
// current race key is left at the last card prefix looked up
// ("TRK YYYYMMDD-"). Returns the tabs filled.
int filltabs(int n);

// Prints every tab, in table order, into "PRINTTABS.TXT" (opened empty):
// each race loaded by its number and rated by its tab's method (a custom
// method from the tab's own METHOD record), "\n\n" after an odd count of
// printed races and a form feed after an even one (a standard run that
// fails is not counted). Then the file opens in the editor. The current
// track, date and race number and the batch flag are restored. Returns the
// races printed; -1 when the file could not be opened or written whole
// (the status line says so and the editor is not opened).
int runprinttabs();

} // namespace reports
