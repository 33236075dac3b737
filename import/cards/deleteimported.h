// Deleting imported data, and the track selection that the downloads and
// the history rebuild go by.
//
// The selection: importstate.trackselect, 100 flags, one per row of the
// track table (non-zero selected), kept in "\torvroot\trackselect.fil"
// (100 bytes). deleteimported changes the flags only; its callers save them.
//
// A track's code is the table's code less its pad ("CD", "AQU"). Its files:
// history files "\torvroot\importeddata\*.<code>", its folder
// "\torvroot\rebuild\<code>", and in "\torvroot\programs" and directly in
// "\torvroot\rebuild" the names whose letters before the first digit are
// exactly the code (so LA never takes the files of LAD).
//
// Callers: the data download menu (deleteimported, the selection file),
// importtool and tests.
#pragma once

namespace importer {

constexpr const char* kTrackSelectFile = "\\torvroot\\trackselect.fil";
constexpr const char* kTrackPickForm = "\\torvroot\\dl1.tmp";
constexpr const char* kTrackDeleteForm = "\\torvroot\\deltrack.tmp";
constexpr const char* kProgramsFolder = "\\torvroot\\programs";

// The screen "dl1.tmp": 12 track rows a page (text fields 1-12) and the
// action codes of its points.
constexpr int kTrackPickRows = 12;
constexpr int kTrackPickPrevious = 13;
constexpr int kTrackPickNext = 14;
constexpr int kTrackPickLeave = 15;
constexpr int kTrackPickReload = 16;
// Row attributes: selected and not.
constexpr int kTrackSelectedAttr = 7;
constexpr int kTrackUnselectedAttr = 3;

// The answers of "deltrack.tmp" for a selected track (0 the right button).
constexpr int kDeleteHistory = 1;    // its history files; stays selected
constexpr int kDeselect = 2;         // nothing deleted
constexpr int kDeleteEverything = 3; // history, folder, programs, rebuild files
constexpr int kDeleteAllHistory = 4; // every file of the history folder; stays selected

// Reads the selection file into the flags (a missing or short file gives 0
// for the flags it lacks). True when the file held all 100.
bool loadtrackselect();
// Writes the flags to the selection file. True when written.
bool savetrackselect();

// The screen: the user picks tracks (an unselected one is selected; a
// selected one asks with "deltrack.tmp" what to delete), pages (13 back,
// not below page 1; 14 on, after the last page page 1), reloads the file
// (16) and leaves (15): 1. When picks run out (no window and no scripted
// input left) it returns 0 and deletes nothing more.
int deleteimported();

// Deletes every file of the history folder and the entries card files
// (".ENT") of every track folder of "\torvroot\rebuild" (folders named with
// "." first or holding ABORT or INVALID are passed over).
void clearimported();

// Deletes the files a "deltrack.tmp" answer deletes for the track of `row`
// and sets its flag as the answer leaves it. Used by deleteimported.
void applydeleteanswer(int row, int answer);

// Whether the file name's letters before its first digit are exactly `code`.
bool namedfortrack(const char* name, const char* code);

} // namespace importer
