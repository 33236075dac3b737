// The exports of the databases and the calculated data, the race card list
// and the Selvanna picks menu, as far as the script commands and the
// database menu reach them.
//
// The database export and the calculated-data exports are built
// (reports/dbexports.cpp, reports/calcexports.cpp), the jockey-trainer
// export and the race card list too (reports/cardexports.cpp), all on the
// frame of reports/exportframe.h. The Selvanna picks (their state and menu,
// which the script command TIPPER reaches) are reports/selvanna.h. The
// export settings the scripts set
// (the current track code and the all-tracks switch) live with the
// selection (engine::racestate.track) and the displays
// (engine::displays.alltracks).
//
// Callers: the shell's script interpreter and the database menu's export.
#pragma once

#include <cstdint>
#include <string>

#include "reports/selvanna.h"

namespace reports {

// Every outing and every race with a result, of the current track or of
// all (engine::displays.alltracks 1), within the date range, to
// "OUTINGS.CSV" and "RESULTS.CSV". Returns the mouse button that closed the
// progress form, 1 when nobody is asked to click (a script, no window); 0
// when a file can't be opened, read or written, or when one track is asked
// for and none is chosen (nothing is written; said on the status line and
// standard error). An export that matches no row writes the two header
// lines. Both files are written beside the ones there and put in place
// together only when both are written, so a stopped or failed export keeps
// the last pair as it was; kExportPairMixed when the new OUTINGS.CSV stands
// beside the last RESULTS.CSV and could not be taken back (the status line
// and standard error say what is on disk). Its count is reported through
// the long-job display: a click or Esc stops it there (kExportStopped) and
// the status line says so (over the records searched; the lines fit the
// progress form's). Esc on the date screen before it leaves the export
// (kExportCancelled), nothing written; its right button goes on to it.
int exportoutings();
constexpr int kExportStopped = -1;
constexpr int kExportPairMixed = -2;
constexpr int kExportCancelled = -3;  // left with Esc on the date screen: nothing written
// The status line while it runs, and once both files are in place.
constexpr const char* kExportRunningLine = "EXPORTING THE DATABASE - ESC OR A CLICK STOPS IT";
constexpr const char* kExportDoneLine = "THE DATABASE HAS BEEN EXPORTED";
constexpr const char* kOutingsStoppedLine =
    "EXPORT STOPPED BY THE USER AFTER %lld OUTINGS - LAST FILES KEPT";
constexpr const char* kResultsStoppedLine =
    "EXPORT STOPPED BY THE USER AFTER %lld RACES - LAST FILES KEPT";
// The calculated-data tables of data set n (1..3) to "ALLTRACKSDATA%d.CSV",
// "efficiency%d.CSV" and "alltracksraceratingdata%d.CSV" with
// "errortracksraceratingdata%d.CSV"; each written file is opened through
// the launcher. False when n is none of them or a file could not be
// written (the notice says which).
bool exportalltracks(int n);
bool exportraceratings(int n);
bool exportefficiency(int n);
// How an export the user may stop ended, and over how many of its items
// (the jockey and trainer export: the rides, keys of "dbjocktrainer", read).
enum class EXPORTEND : uint8_t { Done, Stopped, Failed };
struct EXPORTRESULT {
    EXPORTEND end = EXPORTEND::Done;
    int64_t read = 0;
};
// The jockey and trainer statistics of every key of "dbjocktrainer" to
// "JOCKEYDATA.CSV" and "TRAINERDATA.CSV", read from the open "dbraces", on
// the progress form. A click or Esc stops it; stopped or failed (said on
// the status line), it leaves the files there as they were. With no key
// file, or one without keys, both files hold their header lines alone;
// without the open "dbraces" (a set that did not open) the export fails.
EXPORTRESULT exportjocktrainer();
// Puts back the last copy of an export's first file that a program left
// under its kept name when it ended (killed, or unable to undo) between
// placing the first and the second file of the pair, so the pair there is
// the last whole one again, unless a newer pair has been placed since;
// kept copies of programs still running are theirs (recoverpair,
// reports/exportframe.h). The program calls it when it
// starts, before anything else; each export, before it stages its files.
// At the start it also deletes the staged files of programs that ended
// before they placed anything of their pair.
void recoverexports();
// The race cards of the export date range, of the current track or of all,
// to "RACECARDLIST.TXT", one line per card; the open "dbraces" key file is
// walked. False when the list could not be written or the key file read
// (said on the status line and standard error).
bool listracecards();

} // namespace reports
