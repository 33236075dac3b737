// The entries importer: one entries page (one track's races of one day,
// before they are run) into RACE records of "dbraces", one per race, with
// the race header and a starter slot per entered horse, ready to be
// handicapped; with card building on (importstate.buildprograms) also the
// day's entries card ".ENT" (import/cards/cardfile.h).
//
// A page holds kEntriesMarker; the vendor's print view of the same page also
// holds kPrintViewMarker and is read by importentries2, which skips only the
// hand-over test. The page's name gives the track letters and the date
// (import/trackname.h): "AQU20240105E.HTM".
//
// Races: the page is cut at its race marks, texts "Race<" whose preceding
// tag is followed by the race number (">1st Race<"). A mark without a number
// belongs to the race before it; the page's first mark without a number is
// race 1 (logged); numbers outside 1..99 are logged and their race skipped.
// For each race, from its mark:
//   1. the text after the mark is the race heading and is skipped;
//   2. the conditions: the texts that follow, joined without separators, up
//      to the text holding "#" (kept) or one text past the one holding
//      "WAGER TYPES", at most kEntriesConditionsBytes - 1 characters;
//   3. from the conditions: the surface (entrysurface), the race type (the
//      characters before the first digit looked up in code table 2, "C"
//      when not found; grades of a one-letter "G" or "N" by entrygrade), the
//      distance (entryyards), the purse, and the stored conditions text (the
//      sentence naming "OLD" to the end, or the text up to its first '(',
//      shortened with the entries abbreviation lists);
//   4. the table: the header cells from ">#<" to the one beginning "TRAI",
//      then one row a line while the next line holds a text, one cell a
//      column; a race without ">#<", or whose cells run out, ends the page
//      with 0 (the races before it stay stored, the card file is deleted and
//      the page stays where it is);
//   5. the columns "#" (program number, at most 3 characters; the post is the
//      row number), "HORSE" (entryhorse), "ODDS" (entryodds, stored as
//      morning line and odds), "JOCKEY" and "TRAINER" (surname last), "WGT",
//      "A/S" (age characters, sex letter) and "M/E" (medication letter,
//      equipment letter); other columns are passed over;
//   6. stored by its key with final time -1 and, unless the databases are
//      being rebuilt, the jockey and trainer statistics carried forward; the
//      free data set marks each named starter (ANIMAL byte 30). With card
//      building the race first takes the starters' histories through the
//      race image (post-race rating -999) and is appended to the card file
//      "\torvroot\entprograms\<letters><date>.ENT", packed after the last
//      race.
// The page is filed into its track's folder when the last race read is race
// 2 or later (a page of race 1 alone stays where it is).
//
// The import log is "\torvroot\daltcharterrors.txt" (engine/charterrors.h).
//
// Callers: importpage, tests.
#pragma once

#include "import/html/page.h"
#include "store/records.h"

#include <cstdint>

namespace importer {

constexpr const char* kEntriesMarker = "Corvix Programs";
constexpr const char* kPrintViewMarker = "print=on&print=on";
constexpr const char* kEntriesTableMark = ">#<";
constexpr const char* kEntriesLastColumn = "TRAI";
constexpr const char* kEntriesCardFolder = "\\torvroot\\entprograms";

// Working sizes of one race.
constexpr int kEntriesRows = store::kSlots;
constexpr int kEntriesColumns = 20;
constexpr int kEntriesColumnBytes = 20;
constexpr int kEntriesCellBytes = 40;
constexpr int kEntriesConditionsBytes = 2000;
constexpr int kEntriesDistanceWindow = 45;  // characters the distance phrases are looked for in
constexpr int kEntriesTypeChars = 49;       // characters of the race-type text looked up
constexpr int kEntriesProgramChars = 3;
constexpr int kEntriesIdentChars = 4;       // the identity text and its NUL fill ANIMAL 25..29

// The working storage of one race, cleared for every race.
struct ENTRYRACE {
    int racenumber = 0;
    store::RACE race{};
    char conditions[kEntriesConditionsBytes]{};
    char item[kEntriesConditionsBytes]{};  // one text being added to the conditions
    char columns[kEntriesColumns][kEntriesColumnBytes]{};
    char cells[kEntriesRows][kEntriesColumns][kEntriesCellBytes]{};
    int columncount = 0;
    int rows = 0;
};

// The surface letter of a conditions text: the text before its fourth '.'
// (its first when it has fewer) is searched for the surface words, then the
// text before each later '.'; 'D' when none is found or there is no '.'.
char entrysurface(const char* conditions);

// The distance in yards of a conditions text: the DISTPHRASES row with the
// most yards found in its first kEntriesDistanceWindow characters, else the
// distance read from its first number ("1 1/16 MILES", "5F", "6 1/2
// FURLONGS", "1 MILE 70 YARDS", "1 1/8 M "); 0 without a digit.
float entryyards(const char* conditions);

// Morning-line odds of a cell: "5/2" is 2.5, "9-5" is 9; a zero denominator
// or a cell without a number gives -999.
float entryodds(const char* cell);

// The grade of a stakes race of the one-letter type "G" or "N": "GRADE 3"
// or "GRADE III" gives "G3", then 2, then 1; any other type stays.
void entrygrade(char (&racetype)[2], const char* conditions);

// The horse's name from its cell into ANIMAL 0 (letters, digits and blanks,
// upper case, up to a '('), and the text in parentheses into ANIMAL 25 (at
// most kEntriesIdentChars, bit 5 of each byte cleared).
void entryhorse(const char* cell, store::ANIMAL& animal);

// The race header from w.conditions: surface, race type and grade, distance
// (0 logged), purse, conditions text. `path` names the race in log lines.
void readentryheader(ENTRYRACE& w, const char* path);

// Imports an entries page: `text` is the page as importpage read it
// (import/html/importpage.h); a print view goes to importentries2. With
// page.cardpath set (describepage sets the day's ".ENT" card when
// importstate.buildprograms is) the races also go to that card file. 1 when
// the page was read as an entries page, 0 when it is none (nothing stored,
// no card file written) or a race's table could not be read (the card file
// deleted).
int importentries(const PAGE& page, char* text);
// The same for the print view: its intake line is logged again and the
// hand-over test is skipped.
int importentries2(const PAGE& page, char* text);

} // namespace importer
