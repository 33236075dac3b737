// The result-chart importer of the vendor's first page layout: one page (one
// track, one day, every race of the card) into race and outing records.
//
// A page of this layout holds kChartMarker or the vendor's web host
// (kChartVendorHost); importpage (import/html/importpage.h) hands a page
// holding kChart2Marker to the importer of the second layout
// (import/html/chart2.h) and leaves any other page alone.
//
// The page is cut into races at its race marks: a text "Race<" whose
// preceding '>' is followed by the race number (">3rd Race<"). For each race,
// in order:
//   1. the race key from the page's name (import/trackname.h) and the race
//      number, which must lie in 1..99, and the race as "dbraces" holds it
//      (an entries page may have stored it first);
//   2. the race header (readchartheader): purse, conditions text, surface,
//      distance, race type, restriction text;
//   3. the split-time lines (collectsplitlines) and the split times
//      (import/html/splits.h, rules kSplitRulesChart1).
//   4. the result table, the mutuel table and the exotic payoffs
//      (readresulttable);
//   5. comments and trouble flags, trainers and breeders, and the race
//      completed and stored (storechartrace).
//
// Split-time lines of this layout: every text item of the race that begins,
// after its blanks and in any case, with one of kSplitLineLabels, with the
// items after it to the end of its line, upper-cased (tags left out,
// "&nbsp;" as a blank); at most kSplitLines of kSplitLineBytes - 1
// characters. tools/pagegen writes its pages to match.
//
// The import log is "\torvroot\daltcharterrors.txt" (engine/charterrors.h).
//
// Callers: importpage, tests.
#pragma once

#include "import/html/page.h"
#include "import/html/splits.h"
#include "import/html/texthelp.h"
#include "import/trackname.h"
#include "store/records.h"

#include <cstdint>
#include <cstdio>

namespace importer {

// Page markers: this layout's, the vendor's web host, the second layout's.
constexpr const char* kChartMarker = "Corvix Charts";
constexpr const char* kChartVendorHost = "www.corvixcharts.example";
constexpr const char* kChart2Marker = "Equibase Company";
// The race mark and the text of a download cut off before its end.
constexpr const char* kRaceMark = "Race<";
constexpr const char* kTransferInterrupted = "Transfer interrupted";
// The tag at which the lowering of tag names stops.
constexpr const char* kLinkTag = "<a href";

// Race numbers a race key can hold.
constexpr int kRaceNumberMin = 1;
constexpr int kRaceNumberMax = 99;

// Working sizes of one race.
constexpr int kChartRows = store::kSlots;  // rows of the result table
constexpr int kChartColumns = 20;
constexpr int kChartColumnBytes = 20;
constexpr int kChartCellBytes = 40;
constexpr int kConditionsBytes = 5000;
constexpr int kConditionsMax = 4800;      // more collected text makes the race bad
constexpr int kDistanceWindow = 35;       // characters the distance phrases are looked for in
constexpr int kRaceConditionsChars = 79;  // the RACE's conditions text (at byte 21)
constexpr int kRaceConditionsAt = 21;
constexpr int kCommentBlanks = 20;        // blanks a comment starts with
constexpr int kSplitLines = 40;
constexpr int kSplitLineBytes = kSplitValueBytes;
constexpr const char* kSplitLineLabels[] = {"Fractions:", "Final Time:", "Track:", "Weather:"};

// Yards in a furlong and in a mile, and the yards of "MILE 70 YARDS".
constexpr float kYardsPerFurlong = 220.0f;
constexpr float kYardsPerMile = 1760.0f;
constexpr float kMileSeventyYards = 70.0f;

// A race-type phrase and its code; a row with an empty code ends a table.
struct RACETYPEPHRASE {
    const char* phrase;
    const char* code;
};
// Table 1 is searched for any race, table 2 while the code is still "A"
// (its rows in the order that decides ties).
extern const RACETYPEPHRASE RACETYPEPHRASES1[];
extern const RACETYPEPHRASE RACETYPEPHRASES2[];

// Purse multiplier words, ended by an empty row.
struct PURSEWORD {
    char word[15];
    float multiplier;
};
extern const PURSEWORD PURSEWORDS[];

// The working storage of one race, cleared for every race (clearchartrace).
struct CHARTRACE {
    int racenumber = 0;
    bool stored = false;  // the race was in "dbraces" before this import
    store::RACE race{};
    store::OUTING outings[kChartRows]{};
    char conditions[kConditionsBytes]{};
    char conditionscopy[kConditionsBytes]{};  // as collected, for the grade search
    char comments[kChartRows][kCommentBytes]{};
    char cells[kChartRows][kChartColumns][kChartCellBytes]{};
    char columns[kChartColumns][kChartColumnBytes]{};
    uint8_t present[kChartRows]{};
    uint8_t dq[kChartRows]{};       // the row holds "(DQ)"
    int rows = 0;                   // rows of the result table read: the field size
    int64_t recno = 0;              // the race's record number in "dbraces"; -1 not stored
    int slot[kChartRows]{};         // the ANIMAL slot of each present row, -1 none
    uint8_t callcodes[6]{};         // point-of-call codes the call columns stood for
    int callcodecount = 0;
    char splitlines[kSplitLines][kSplitLineBytes]{};
    int splitlinecount = 0;
    SPLITTIMES splits;
};

// Clears the working storage and sets each OUTING's defaults (race type "C",
// restriction "---", equipment '-', class text, track "---", surface '-',
// weather text, track condition "--") and each comment's leading blanks.
void clearchartrace(CHARTRACE& w);

// Results of readchartheader.
constexpr int kHeaderRead = 0;
constexpr int kHeaderNoConditions = 1;  // no "Conditions:": the page ends here
constexpr int kHeaderBad = 2;           // conditions text too long: the race is bad

// The race header from one race's text (ending in NUL): purse, conditions,
// surface, distance, race type, purse again, claiming, the RACE's conditions
// text. w.race holds the race as stored (or its key alone); w.racenumber and
// `path` name the race in log lines. Blanks the periods in w.conditions that
// end no sentence.
int readchartheader(CHARTRACE& w, char* race, const char* path);

// The surface letter of the conditions text: the first sentence that names a
// surface decides ("INNER TURF" 't', "DIRT" 'D', "TURF" 'T', ...); a turf race
// run "(OFF THE TURF)" is 'D'; none named, the stored race's, else 'D'.
char chartsurface(const CHARTRACE& w);

// Stores the restriction text of race conditions in the RACE's conditions
// field (kRaceConditionsChars characters and a NUL at kRaceConditionsAt):
// the sentence naming "OLD", its leading blanks cut, to the end of the text,
// else the text before its first '('; shortened with the entries lists.
// Shared by the first chart layout and the entries pages.
void restrictiontext(store::RACE& race, const char* conditions);

// Sets the exotic payoff the wager name (upper case) holds: the first of
// "QUIN", "EXACTA", "EXACTOR", "SUPERFECTA", "PERFECTA", "TRIFECTA",
// "TRIACTOR", "QUINELLA" found picks the trailer field; none, nothing.
void chartwager(store::RACETRAILER& trailer, const char* name, float value);

// Logs the race as bad: "BAD RACE in <page name>, Unable to Convert Race <key>".
void chartbadrace(const PAGE& page, const char* key);

// Starts a race of the page: clears the working storage, builds the race key
// from the page's track and date and the race number and reads the race as
// "dbraces" holds it (else the race starts with its key alone). False, with
// the race logged bad, when the page's name gave no track or date or the
// number lies outside kRaceNumberMin..kRaceNumberMax.
bool startchartrace(CHARTRACE& w, const PAGE& page, long number, store::RACEKEY& key);

// The medication and equipment cell: its first character the medication
// (byte 78), a 'B' among characters 3 to 5 blinkers (76), an 'F' front
// bandages (77).
void chartmedequip(store::OUTING& o, const char* cell);

// Call `call` of an outing from a margin cell (parsemargin): its position and
// the lengths ahead of the next horse. The record is packed, so the margin is
// read into locals and stored by value.
void chartcall(store::OUTING& o, int call, const char* cell);

// A chart page whose last race ends in an interrupted transfer (race
// `number`): moved into the rebuild folder's "INVALID", and said as a page
// that stopped (importrun.stoppedpages).
void setasideinterrupted(const PAGE& page, long number);

// The slot of a row's starter whose name no slot holds: the slot of the
// starter with its post (the same horse spelled otherwise, whose name then
// becomes the row's), else its post's slot when free, else the first free
// one, the name written there. A slot holding another horse is never
// written over: -1 when every slot is taken.
int starterslot(store::RACE& race, int post, std::string& name);

// The fields of OUTING r that the race gives: date, race number, packed
// date, track, distance, surface, no start position, no call distances, and
// through storesplits the race's first six split times (-999 past them) and,
// when the splits cannot be trusted, the outing pencilled out.
void startchartrow(CHARTRACE& w, int r);

// The result table of one race's text (after the header and split times):
// the column words, one OUTING a present row, each row's ANIMAL slot (by
// name, else by post position), the track condition and weather of the
// split-time lines; then the starters into w.race, the mutuel table and the
// exotic payoffs (every payoff for a $2 base) into its trailer. False when
// the race is bad. `path` names the race in log lines.
bool readresulttable(CHARTRACE& w, char* race, const char* path);

// The trip comment of each present row from the text after "Race Summary"
// (found by the name its HORSE cell prints, shortened with the comment
// lists), and each row's trouble flag from an upper-cased copy of it
// (istrouble: the word tables, then the rules of "trouble.txt"). Long
// comments are logged with `pagename`.
void readcomments(CHARTRACE& w, char* race, const char* pagename);

// The trouble flag of each present row, from an upper-cased copy of its
// comment (istrouble: the word tables, then the rules of "trouble.txt").
void charttrouble(CHARTRACE& w);

// The trainers ("Trainers:") and, when they stand on the page, the breeders'
// state codes ("Breeders:"): entries "program - name" matched to the slots by
// program number, into the slot and the OUTING of the row read into it.
// Trainer names are abbreviated surname last, as the entries importer does.
// `path` names the race in log lines.
void readtrainers(CHARTRACE& w, char* race, const char* path);

// The post-race rating of the race: the mean class rating of the outings
// that finished 1st to 4th, held within the range of the race type's group;
// -999 when none has one or the type is in no group.
float chartracerating(const CHARTRACE& w);

// Completes and stores the race: slots without a program number removed,
// each present row's OUTING finished (type, key, field size, comment, the
// completeness check, the outing figures), the final time, the race rating;
// with the free data set the outings are stored, the race always, and the
// jockeys and trainers of its finishers keyed into "dbjocktrainer". The
// jockey and trainer statistics are carried from earlier rides first: for
// the second layout always, for the first only with noentries set (and no
// rebuild). With noentries set (and no rebuild) a race new to "dbraces" also
// gets its starters' past performances, and the stored race is appended to
// the open card file. The race's record number, or -1 when it was not stored.
enum class ChartLayout { kFirst, kSecond };
int64_t storechartrace(CHARTRACE& w, std::FILE* cardfile, ChartLayout layout);

// Collects the split-time lines of one race's text into `lines`; the count.
int collectsplitlines(char* race, char (*lines)[kSplitLineBytes], int most);

// Imports a chart page of this layout: `text` is the page as importpage
// read it (import/html/importpage.h). With page.cardpath set its races are
// also written to that card file (opened anew, closed on every way out and
// packed at the end of the page) where storechartrace says. The page is
// moved into its track's folder of "\torvroot\rebuild" at the end, into its
// folder "INVALID" when it has no race or ends in an interrupted transfer.
// Returns 1.
int importchart(const PAGE& page, char* text);

// Called with the working storage at the end of each race that was not bad
// (tests); null by default.
extern void (*chartraceend)(const CHARTRACE& w);

} // namespace importer
