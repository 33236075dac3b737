// The exports of the databases and the calculated data, the race card list
// and the Selvanna picks menu, as far as the script commands and the
// database menu reach them.
//
// The database export and the calculated-data exports are built
// (reports/dbexports.cpp, reports/calcexports.cpp), the jockey-trainer
// export and the race card list too (reports/cardexports.cpp), all on the
// frame of reports/exportframe.h. Not built yet: the Selvanna menu does
// nothing. The tip-sheet file that a script names for the Selvanna
// menu (TIPPER) is kept here for it. The export settings the scripts set
// (the current track code and the all-tracks switch) live with the
// selection (engine::racestate.track) and the displays
// (engine::displays.alltracks).
//
// Callers: the shell's script interpreter and the database menu's export.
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

// Every outing and every race with a result, of the current track or of
// all (engine::displays.alltracks 1), within the date range, to
// "OUTINGS.CSV" and "RESULTS.CSV". Returns the mouse button that closed the
// progress form, 1 when nobody is asked to click (a script, no window); 0
// when a file can't be opened, read or written (said on the status line and
// standard error). An "OUTINGS.CSV" written before a later failure stays.
int exportoutings();
// The calculated-data tables of data set n (1..3) to "ALLTRACKSDATA%d.CSV",
// "efficiency%d.CSV" and "alltracksraceratingdata%d.CSV" with
// "errortracksraceratingdata%d.CSV"; each written file is opened through
// the launcher.
void exportalltracks(int n);
void exportraceratings(int n);
void exportefficiency(int n);
// The jockey and trainer statistics of every key of "dbjocktrainer" to
// "JOCKEYDATA.CSV" and "TRAINERDATA.CSV", read from the open "dbraces".
void exportjocktrainer();
// The race cards of the export date range, of the current track or of all,
// to "RACECARDLIST.TXT", one line per card; the open "dbraces" key file is
// walked.
void listracecards();

} // namespace reports
