// The exports of the databases and the calculated data, the race card list
// and the Selvanna picks menu, as far as the script commands reach them.
//
// Not built yet: each export writes nothing and returns at once, and the
// Selvanna menu does nothing. The tip-sheet file that a script names for the
// Selvanna menu (TIPPER) is kept here for it. The export settings the
// scripts set (the current track code and the all-tracks switch) live with
// the selection (engine::racestate.track) and the displays
// (engine::displays.alltracks).
//
// Callers: the shell's script interpreter; later the database menu.
#pragma once

#include <cstdint>
#include <string>

namespace reports {

// The Selvanna feature's state. Lives for the whole run; tests reset it by
// assigning a fresh instance.
struct SELVANNASTATE {
    std::string tipsheetfile;  // the picks file a script named ("" none)
    uint8_t preset = 0;        // 1 once a script named it
};
extern SELVANNASTATE selvanna;

// The Selvanna menu action `code` (4: import the named picks file and run
// the report). Returns 0.
int selvannamenu(int code);

// Every outing and result to "OUTINGS.CSV" and "RESULTS.CSV". Returns 0.
int exportoutings();
// The calculated-data tables of data set n.
void exportalltracks(int n);
void exportraceratings(int n);
void exportefficiency(int n);
// The jockey and trainer statistics.
void exportjocktrainer();
// The race cards of the export date range to "RACECARDLIST.TXT".
void listracecards();

} // namespace reports
