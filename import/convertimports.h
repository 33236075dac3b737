// The import and conversion driver: brings the race data waiting in the home
// folder into the race databases, in a fixed order:
//
//   1. the free data set on a rebuild: the card files (".ENT", ".CHT") of the
//      track folders of "\torvroot\rebuild", then the monthly history files,
//      then the outing figures (not in developer mode);
//   2. otherwise the user's batch hook ("prerebuild.bat" on a rebuild,
//      "preupdate.bat" else), when present;
//   3. the paid set (not in developer mode): the converter rows below, then
//      the chart card files of the track folders;
//   4. on a paid rebuild or in developer mode with the free set: the report
//      "import.res" of files the converter could not convert, and on a
//      rebuild the HTML pass over the track folders' pages;
//   5. the end: conversion mode 0, the databases open for shared use.
//
// Converter rows, each run to its end (a bad file set aside and the row run
// again); field 1 of the progress form shows the row's text:
//
//   mode   argument text                          field 1
//   1, 2   "\torvroot\rebuild\*.drf 1"            REBUILDING OLDEST ...
//   1, 2   "\torvroot\inpfiles\*.drf 1"           REBUILDING NEWEST ...
//   1, 2   "\torvroot\programs\*.drf 1"           RE-CHECKING PROGRAMS ...
//   0      "\torvroot\inpfiles\*.drf 0"           CONVERTING NEW PROGRAMS ...
//   0      "\torvroot\programs\*.drf 0"           RE-CHECKING PROGRAMS ...
//
// A row that ends in an error of the wait (no status, a reported path that is
// no file, the same file twice, a converter that cannot start) stops the
// rows: the reason goes to the status line and standard error, the closing
// steps still run, and the result is -1. So does a run in which the disk
// refused a write of the databases (store::keyrec.failedwrites grew: a
// record not stored, a key file not written at its close): the reason also
// goes to the import log, and field 1 ends with kConversionFailed instead of
// saying the conversion completed.
//
// HTML pass (a rebuild with the paid set, or in developer mode):
//
//   set, mode              "*E.HTM" entries   "*C.HTM" charts   "*W.HTM" workouts
//   paid, not developer    deleted            imported          deleted
//   paid, developer        imported           imported          imported
//   free, developer        imported           imported          imported
//
// Track folders: the subfolders of "\torvroot\rebuild", except names that
// begin with "." or contain "ABORT" or "INVALID" (case as written). Each scan
// looks at the first kTrackFolderScan entries of the listing, listing the
// folder afresh for each, since an importer may add or move folders.
//
// The conversion mode is store::racedb.rebuilt (0 update, 1 rebuild: the
// databases are deleted and created anew, 2 convert all: the converter
// rebuilds, the databases are kept); the paid set is store::activedataset();
// developer mode is importstate.developer.
//
// Progress goes through the long-job display (engine/longjob.h): page 1 of
// "implog.tmp", field 1 the step or file, field 2 the converter's progress;
// titles on the status line. The notice of databases held by another window
// ("dbopen.tmp") and the bad-file notice ("IMPERROR.TMP") go through the same
// display; the database menu draws through the screen library. With no user
// to answer (batch mode, no window) nothing waits: not the notices, not the
// closing second.
//
// Callers: start-up and the race-program loop (files waiting in "inpfiles"),
// the Export menu (request 0), the script's CONVERT commands, the data
// download, importtool.
#pragma once

#include "import/html/texthelp.h"
#include "import/waitconverter.h"
#include "platform/hooks.h"
#include "store/datasets.h"

#include <cstdint>
#include <string>
#include <vector>

namespace importer {

// The files that wait for the converter, and the converter's update mode.
constexpr const char* kWaitingDrfFiles = "\\torvroot\\inpfiles\\*.drf";
constexpr int kConvertUpdate = 0;

constexpr const char* kHeldForm = "\\torvroot\\dbopen.tmp";
constexpr const char* kImportReport = "\\torvroot\\import.res";
constexpr const char* kRebuildHook = "\\torvroot\\prerebuild.bat";
constexpr const char* kUpdateHook = "\\torvroot\\preupdate.bat";
// The editor the report and the menu's texts are opened in.
constexpr const char* kEditorProgram = "notepad.exe";
// The address the report asks the user to write to.
constexpr const char* kReportContact = "support@torvane.example";

// Entries of the rebuild folder's listing a scan looks at.
constexpr int kTrackFolderScan = 300;
// Lines of the report's header; a line after them names a file.
constexpr int kReportHeaderLines = 6;
// How long a batch hook may run when no user can answer (batch mode, no
// window); then it is left running and reported.
constexpr int kHookLimitSeconds = 600;
// How often the wait for a batch hook looks at it (and pumps input).
constexpr int kHookPollMs = 100;

// The result of a run that found the database set held by another window
// (at its start, or when a wait for it was given up with no user to answer):
// the run stopped there, the set is closed and the notice was shown and
// reported (status line and standard error). The shell ends the program.
constexpr int kImportHeld = -2;

// Field 1's last text after a run whose result is -1, and what is said of
// the writes the disk refused (their count and the last one's reason).
constexpr const char* kConversionFailed = "TORVANE COULD NOT COMPLETE THE CONVERSION";
constexpr const char* kWritesFailedFormat =
    "%lld writes to the databases failed, the last: %s; what they held is not stored";

// A rebuild refused before it changes anything, where the active set's
// history folder and the other set's are in each other's way (see
// store::crossedhistory): the folders, then the names they are to take.
constexpr const char* kCrossedHistoryFormat =
    "%s both exist: which data set's history importeddata holds cannot be told, so nothing was rebuilt. %s";

// With 0: the database menu, result 0. Any other request converts (above);
// result 1, or -1 when a converter row ended in an error or a write of the
// databases failed. Afterwards the
// databases are open for shared use, the conversion mode is 0 and the
// current page name empty; except for kImportHeld, which returns at once,
// and a rebuild refused for crossed history folders (result -1, the reason
// in convwait.lasterror), which leaves the databases as they were.
int convertimports(int16_t request);

// The database menu on "dbmenu1.tmp" until a right click (or, with no user
// to answer, until the scripted input runs out). Returns 0.
int databasemenu();

// What the database menu's export (action 10) calls; the exports and the
// methods fill them. Null: a status-line message says the step is missing.
#define TORVANE_DBMENU_SLOTS(X)                                                                \
    X(void, exportdata, (int format, bool alltracks),                                          \
      "writes the export of format `format` (4 the outings, 5 the two-past-performance "       \
      "programs), for every track or the current one")                                         \
    X(void, rerunmethod, (), "runs the current method again by its type")

struct DBMENUHOOKS {
    TORVANE_DBMENU_SLOTS(TORVANE_HOOK_MEMBER)
};
extern DBMENUHOOKS dbmenuhooks;

// Whether the folder `name` of the rebuild folder is a track folder (see
// above).
bool istrackfolder(const char* name);

// What the open set holds: its races, outings and workouts (keys, the
// sentinels not counted); -1 each while the set is not open.
struct SETCOUNT {
    int64_t races = -1, outings = -1, workouts = -1;
};
SETCOUNT countset();

// What the last rebuild (conversion mode 1) of convertimports gave back. The
// rebuild moves the set it replaces into kKeptSetFolder and builds the new
// one in its place; when the new set holds fewer races, outings or workouts
// than the old one, or fewer races holding a result, the old one is put
// back as it was (`keptold`), else it is deleted. A folder left by a rebuild that never ended is put back before
// the next one starts.
using store::kKeptSetFolder;
struct REBUILDRESULT {
    SETCOUNT before, after;              // the old set's counts, the new one's
    int64_t resultsbefore = -1;          // races holding a result in each
    int64_t resultsafter = -1;
    bool keptold = false;                // the old set was put back
    bool damagedbefore = false;          // the old set was damaged (met counting it, or not opened)
    std::vector<std::string> histories;  // history files found cut or missing, named
};
extern REBUILDRESULT lastrebuild;
// What a rebuild that put the old set back says: what it gave of what the
// set held.
std::string keptoldsaid();

// The sources of the home folder a rebuild of the active set does not read,
// a line each: program files on the free set, history files of tracks not
// selected, the folders of "rebuild" that are no track folders, the files
// set aside in "badfiles".
std::vector<std::string> rebuildpassedover();

} // namespace importer
