// Monthly history files: a track's races of one month with the past
// performances and workouts of their starters, kept as three plain record
// files in "\torvroot\importeddata" (no header; the count is the size over
// the record size):
//
//   file              records                          order
//   "R%04d%02d.%s"    RACE (5626); readers also take   newest race first
//   (year, month,     the compact form (3466), told
//   track letters)    by iscompactfile
//   "O%04d%02d.%s"    OUTING (605), key text at 545    as first collected, each key once
//   "W%04d%02d.%s"    WORKOUT (97), key text at 37     as for outings
//
// writemonthhistory writes them from the open databases, importmonthhistory
// reads one month back (after a downloaded archive was unpacked) and
// rebuildhistory reads every month of the selected tracks, then files the
// chart card files waiting beside them into the track folders of "rebuild".
// A file is replaced by renaming its finished successor over it, so a crash
// never loses the month. A record is stored only when its key has a key's
// shape once its track is renamed: a race keyed by a track (three letters,
// digits or blanks), a date of the calendar and a number 01..99, of any
// track and month (a file may hold races of another track or of a track
// under its old code; each race's track joins the track list); an outing or
// workout keyed by a horse's name and a date of the calendar, its own. The
// others are skipped, and each file's count of them goes to the import log.
//
// Progress: page 1 of "\torvroot\convhist.tmp" through the long-job display
// (field 1 the progress texts, field 2 the closing message).
//
// All three expect the databases open alone. Callers: the script command
// EXPORT TO MONTHLY HISTORY (writemonthhistory), the data download
// (importmonthhistory), the rebuild (rebuildhistory), importtool.
#pragma once

#include <cstdint>
#include <string>

namespace importer {

// The track text holds at least five bytes and may be changed (padded, then
// cut at its first blank).
constexpr int kHistoryTrackBytes = 5;

constexpr const char* kHistoryFolder = "\\torvroot\\importeddata";
constexpr const char* kHistoryForm = "\\torvroot\\convhist.tmp";
// The work files of writemonthhistory in the home folder; the key files
// are made with kHistoryKeyPage-byte pages and deleted afterwards.
constexpr const char* kHistoryRacesWork = "\\torvroot\\raceprograms.dat";
constexpr const char* kHistoryOutingsWork = "\\torvroot\\monthlyoutings";
constexpr const char* kHistoryOutingsKey = "\\torvroot\\monthlyoutingskey";
constexpr const char* kHistoryWorkoutsWork = "\\torvroot\\monthlyworkouts";
constexpr const char* kHistoryWorkoutsKey = "\\torvroot\\monthlyworkoutskey";
constexpr int kHistoryKeyPage = 512;
// Earlier outings and workouts collected per starter besides the one of
// (or after) the race date.
constexpr int kHistoryEarlierMax = 10;
// Records stored between progress texts.
constexpr int kHistoryImportStep = 10;
constexpr int kHistoryRebuildStep = 100;
// An archive name: 2-4 letters and the month as six digits YYYYMM.
constexpr int kHistoryNameDigits = 6;

// The code of track-table row `row` without its pad ("CD"); the history
// files of a track end in it.
std::string trackrowcode(int row);

// Writes the month's R, O and W files of the track (2 or 3 letters). A month
// without races writes nothing; a month whose starters have no outings (or
// workouts) deletes an old O (or W) file of that month.
void writemonthhistory(char* track, int month, int year);

// What the history imports stored.
struct HISTORYIMPORT {
    int races = 0;
    int outings = 0;
    int workouts = 0;
    bool named = true;  // false: the name was refused, nothing read
    // The first file that was missing (a month's R file) or cut short (no
    // whole number of records: its last record lost), named; empty when none.
    std::string error;
};

// Reads the month `name` names ("AQU202401": the track letters, then YYYYMM)
// into the databases, replacing what is stored, with DUZ renamed BHP (not in
// compact races). The track's row is the first of the track table whose code
// lies in the name's letters (a two-letter one padded with a blank); when no
// row does, the progress texts and the track list take the name's own
// letters. A missing R file ends the call, named in `error`; a missing O or
// W file skips only its step. A file cut short is read up to its last whole
// record and named in `error` (and the import log). The files stay where
// they are.
HISTORYIMPORT importmonthhistory(const char* name);

// Imports every R, O and W file of each selected track row (importstate's
// track selection) with the six track renames (the first file cut short, or
// an O or W file missing beside its R file, named in `error`), then, with `cardpass`
// non-zero, every "*.CHT" card file of the history folder (importcardfile),
// each moved afterwards into "\torvroot\rebuild\<track letters>" over a file
// of its name. A card file whose name gives no track stays where it is.
HISTORYIMPORT rebuildhistory(int cardpass);

} // namespace importer
