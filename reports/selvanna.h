// Selvanna picks: the user's own picks brought into the wager test.
//
// A comma-separated file in "\torvroot\mypicks" lists, race by race, the
// program numbers of the picks, best first, and optionally a score for each:
//   line 1, the header: after its first '-', a skipped field up to ',', the
//     distance text up to ',' and a grade code of up to two characters;
//   each further line one race: date (YYYYMMDD), track code, race number,
//     free text, pick list (two characters a program number, up to 24),
//     field 5 (ignored), then the scores marker and up to nine scores;
//   a line beginning with '*' is a comment; the first line beginning below
//     '!' (an empty line) ends the file.
// importselvanna converts it into the fixed-record file "\torvroot\pickdata"
// (engine::PICKDATA, 178 bytes a race); the wager test then reads those
// records back through pickdatanext, each selecting its race, and rates each
// race by the picks (engine::tuning.wagermode 2). Lines that cannot become a
// record are listed in "notfound.fil" through the wager test's report handle
// (tuning/wagertest.h), which the test keeps open and closes.
//
// The menu actions (selvannamenu) are reached from the Wager Testing menu and
// the script command TIPPER. UI thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/displaysiface.h"

namespace reports {

constexpr const char* kPickDataFile = "\\torvroot\\pickdata";
constexpr const char* kPicksFolder = "\\torvroot\\mypicks\\";
constexpr const char* kPicksPattern = "\\torvroot\\mypicks\\*.csv";
constexpr const char* kNewPicksFile = "\\torvroot\\mypicks\\new.csv";
constexpr const char* kPicksForm = "getmypks.tmp";
// What a new picks file holds before the user writes it: the heading and,
// as comments, the form of a race line with an example.
constexpr const char* kNewPicksTemplate =
    "MY PICKS\n"
    "* One race a line: date YYYYMMDD,track,race,your note,picks best first (two characters each)\n"
    "* then, for scores: an empty field, 0 and the scores of the first nine picks in pick order.\n"
    "* Lines starting with * are comments; an empty line ends the file. For example:\n"
    "* 20261213,AQU,5,MY NOTE,010307,,0,92.5,88,80\n";
constexpr const char* kPicksTitle = "Selvanna CSV Import File List";
constexpr const char* kNoPicksFiles = "THERE ARE NO SELVANNA FILES - USE EDIT SELVANNA FILE";
constexpr uint8_t kNoPicksColour = 195;
constexpr int kNoPicksSeconds = 3;
constexpr const char* kImportHeading = "Below is a list of errors or Races NOT FOUND in Selvanna's Database:";
constexpr const char* kInvalidLine = "Selected Order of Finish is invalid, this line has been skipped:\n";
constexpr const char* kLongLine = "Line is longer than 300 characters, this line has been skipped:\n";
constexpr int kPicksLineBytes = 300;  // the longest line read
constexpr int kPicksFields = 16;      // fields of a race line read
constexpr int kPickRecordBytes = int(sizeof(engine::PICKDATA));

// The menu's codes.
constexpr int kSelvannaWagerTests = 2, kSelvannaOff = 3, kSelvannaImport = 4, kSelvannaEdit = 5;

// The feature's state. Lives for the whole run; tests reset it by assigning
// a fresh instance (closing `pickdata` first with pickdatanext(2)).
struct SELVANNASTATE {
    std::string tipsheetfile;  // the picks file a script named ("" none)
    uint8_t preset = 0;        // 1 once a script named it; taken by the next import action
    std::string pickfile;      // the picks file of the import in progress (in "mypicks")
    int32_t records = 0;       // records the last import wrote to "pickdata"
    int32_t recordnumber = 0;  // the pick record last read (1-based)
    std::FILE* pickdata = nullptr;  // "pickdata" while it is read back
};
extern SELVANNASTATE selvanna;

// The feature's actions; the picks mode (engine::tuning.wagermode) is set to
// 1 first.
//   2: the wager tests over stored races: the back-test driver with its
//      wager-test hand-over set, the databases opened alone around it;
//   3: the picks mode back to 0;
//   4: import a picks file (the one a script preset, else one picked) and
//      run the wager test over its races; the current race is kept;
//   5: edit the picked file, or "mypicks\new.csv" when none, in the editor.
// Returns 0.
int selvannamenu(int code);

// Converts the open picks file into "pickdata" (replaced) as above. Sets the
// culling test's track condition, class level and distance class to 0 (all),
// the distance setting and grade text from the header, and the back-test's
// race count and selvanna.records to the records written. Returns 0 when
// "pickdata" was written and closed, -1 when it could not be.
int importselvanna(std::FILE* csv);

// 0 when the pick list's length is odd; in mode 1, 1 otherwise (0 in any
// other mode).
int checkfinishorder(int mode, std::string_view picks);

// Reads "pickdata" back into engine::displays.pick. mode 0 opens it and reads
// record 1, returning 1 (0 when it cannot be opened); 1 reads the next record
// and returns its number; 2 closes it and returns 1; any other mode returns
// 1. A read that does not give a whole record sets the first byte of the
// current race key to 255 and returns 0. Every record read is selected with
// pickdatakey.
int pickdatanext(int mode);

// Makes the record's race the current race: the race key "%s %s-%02d"
// (track, date, race number) and the race number.
void pickdatakey(const engine::PICKDATA& record);

// A plain file name inside "mypicks" (no separator, no "..", no drive): the
// name trimmed of blanks, or "" when it is not one.
std::string plainpicksname(std::string_view name);

} // namespace reports
