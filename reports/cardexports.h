// The smaller exports on the export frame (reports/exportframe.h): the race
// card list (`listracecards`, reports/exports.h), the jockey and trainer
// statistics (`exportjocktrainer`, reports/exports.h) and the last two past
// performances of every starter of the current card (`exportprogram2pp`).
//
// Text cells are written with commas and control characters made blanks
// (names, comments), so a text never adds a cell; numbers are written
// independent of the locale; lines end in LF.
//
// Callers: the shell's script interpreter (CREATE A RACE CARD LIST, EXPORT
// JOCKEY AND TRAINER DATABASE, EXPORT TIPSHEET TO CSV ... PLUS 2PPs), the
// menu command "Export 2PPs to CSV" and the database menu's LAST 2 PPs.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reports/exportframe.h"
#include "store/records.h"

namespace reports {

constexpr const char* kRaceCardList = "\\torvroot\\RACECARDLIST.TXT";
constexpr const char* kJockeyCsv = "\\torvroot\\JOCKEYDATA.CSV";
constexpr const char* kTrainerCsv = "\\torvroot\\TRAINERDATA.CSV";
constexpr const char* kTwoPpFolder = "\\torvroot\\pencilmethod";
constexpr const char* kTwoPpForm = "\\torvroot\\printcsv.tmp";
constexpr const char* kTwoPpBanner = "Torvane is generating this Programs PPs in CSV format";
// Keys of the race key file are read into a buffer of this size; a key
// without "-" within it is not a race key.
constexpr size_t kCardKeyBuffer = 100;
// The card list shows its counts every this many cards listed.
constexpr int64_t kCardProgressEvery = 1000;
// The card list walks this many keys under one read hold of the key file,
// then lets the window answer before the next stretch.
constexpr int64_t kCardKeysPerHold = 4096;
// The jockey and trainer export reports its count to the long-job display
// every this many keys (the display shows it at most every repaint
// interval); a click or Esc stops it there.
constexpr int64_t kJockTrainerKeysPerLook = 4096;
// The export's lines on the progress form: its progress, and how it ended.
constexpr const char* kJockTrainerProgress = "JOCKEYS AND TRAINERS - %lld RIDES READ...ESC OR A CLICK STOPS IT";
constexpr const char* kJockTrainerDone = "JOCKEYDATA.CSV AND TRAINERDATA.CSV CREATED - %lld RIDES";
constexpr const char* kJockTrainerStopped = "EXPORT STOPPED AFTER %lld RIDES - THE LAST FILES ARE KEPT";
// The tote board's entries that can scratch a starter of the 2-PP file.
constexpr int kToteScratchBlocks = 16;

// ---- The race card list ------------------------------------------------------

// The card text of a race key: its characters up to the first "-", blanks
// left out ("AQU 20090101-03" gives "AQU20090101"); false when the key has
// no "-" in its first kCardKeyBuffer - 1 characters.
bool cardtext(std::string_view key, std::string& card);
// Whether a card text is listed: with `track` not empty, it must begin with
// that code and its letters before the first digit must be exactly as many;
// the 8 characters after them, as text, lie within from..to.
bool cardlisted(std::string_view card, std::string_view track, std::string_view from, std::string_view to);
// The progress line of the list: the track's wording, or all tracks' when
// `track` is empty.
std::string cardprogress(int64_t listed, std::string_view track, int64_t searched);

// ---- Jockey and trainer ------------------------------------------------------

// The person part of a "dbjocktrainer" key: the text before the first "-"
// that a digit follows (the key whole when there is none).
std::string_view personofkey(std::string_view key);
// Writes the row of one key to the jockey file or the trainer file: the
// person key must name the jockey or the trainer of the slot that follows
// the first "_" of the full key (1..24). Returns 1 when a row was written, 0
// when the key names neither or its slot number is not one.
int writejocktrainrow(std::string_view personkey, std::string_view fullkey, const store::RACE& race,
                      EXPORTFILE& jockeyfile, EXPORTFILE& trainerfile);
// The header line of either file: "JOCKEY" or "TRAINER" and the 14 column
// names, with its line end.
std::string jocktrainheader(const char* first);

// ---- Two past performances ---------------------------------------------------

// The logical path of the 2-PP file of a race key: the key's first 12
// characters (track, blank, date) in "\torvroot\pencilmethod\", "_2PP.CSV"
// appended, the path's first blank made "_".
std::string twoppname(std::string_view racekey);
// The block of the race in the race image: three heading lines, the three
// column headings and one line per horse block, then two line ends.
void twoppblock(std::string& out);
// Writes the last two past performances of every starter of the current
// card (engine::racestate.track and .date) to the 2-PP file of racekey and
// opens it in the editor. Returns the batch flag while a script runs (no
// editor), else 0 once the editor was started. A file that can't be
// written is said on the status line and standard error.
int exportprogram2pp(std::string_view racekey);
// Writes that file alone, its folder made when missing (no editor): 0, or
// the error number of the open or write that failed, said as above. The
// file is written whole beside the last one and then put in its place, so
// a write that fails leaves the last whole file, or none.
int writeprogram2pp(std::string_view racekey);

} // namespace reports
