// The result-chart importer of the vendor's second page layout (pages
// holding kChart2Marker, import/html/chart.h), which importpage hands such
// pages to. One page holds one track's day, several
// races; each is read and stored on its own, a bad one logged and skipped.
//
// The page is cut into races at each " - Race " followed by a digit (the race
// number). For each race, in order:
//   1. font tags written "{IZE=" are repaired and the letters inside tags
//      lowered; the race key from the page's name and the race number (1..99);
//   2. the header: purse; the conditions text (the race's own "Race name" and
//      "Grade:" texts, else those of the page's head before its first race, then the race's text items up to
//      "WAGER TYPES" or "PGM"); surface; distance (the first distance phrase
//      before "PURSE"); race type (RACETYPEPHRASES3 and the grade rule);
//      purse again; the restriction text after " FOR " (at most 79
//      characters); the weather and track condition after "Weather:" and
//      "Track:" (20 characters, the weather stored in 18);
//   3. the split times ("Fractional Times", import/html/splits.h, rules
//      kSplitRulesChart2);
//   4. the horse table from ">Pgm<" (columns to "ODDS", rows to the
//      "FRACTIONAL TIMES" row or the table's end), each row into its OUTING
//      and slot (by name, else post - 1; a post outside 1..24 makes the race
//      bad), the calls placed by the matched call vector, the stretch rule
//      (on the first row the splits between the last call placed and the
//      last two are dropped; later rows take the first row's), the call times;
//   5. the starters into the race; the win, place and show table (a
//      program number makes its slot that finisher, dead heats so following
//      the payoff order); the "Wager Type" table (none: the race is bad);
//      the comment table and trouble flags; the trainers; the race completed
//      and stored as the first layout's (storechartrace, the jockey and
//      trainer statistics carried in every case), then the log line
//      "Chart <name> Race <n> Converted OK!".
// A page without a race cut, or whose last race holds "Transfer
// interrupted", goes into "INVALID" of the rebuild folder (races stored
// before stay stored); otherwise into its track's folder at the end.
//
// Callers: importpage (import/html/importpage.h), tests.
#pragma once

#include "import/html/page.h"

namespace importer {

// Imports a chart page of this layout: `text` is the page as importpage
// read it (import/html/importpage.h). Returns 1.
int importchart2(const PAGE& page, char* text);

} // namespace importer
