// The state the importers share for a program run, the one way they speak to
// the user, and the import log.
//
// The import driver, the script commands and the data download set the
// settings of `importstate` before they call an importer; the importers read
// them. The handles and counts of one import run are in `importrun`. Two values the importers need live elsewhere: the conversion mode is
// store::racedb.rebuilt (1 while the databases are rebuilt) and the pay flag
// is store::activedataset().
//
// Importers never draw. They touch the screen only through importmessage()
// (the status line) and importpump() (the input pump in drain mode), both of
// which go through the long-job display (engine/longjob.h) and return at once
// on the null window. Their diagnostics go to the import log
// "\torvroot\daltcharterrors.txt" (engine/charterrors.h).
//
// Callers: the page importers, the card-file and history imports, the import
// driver, the script and download settings; tests assign the fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace platform {
struct FileInfo;
}

namespace importer {

// Rows of the track table that the track selection has a flag for.
constexpr int kTrackSelectFlags = 100;
// The page-import state once the driver's HTML pass has run.
constexpr int kPagesImported = 2;

constexpr const char* kTroubleFile = "\\torvroot\\trouble.txt";
constexpr const char* kLongCommentsFile = "\\torvroot\\longcomments.txt";

// The settings of the importers; they live for the program run. The script
// and download settings and the driver set them; tests reset them (with the
// run state below) by resetimportstate().
struct IMPORTSTATE {
    bool developer = false;              // developer mode ("developer.xyz" present)
    uint8_t buildprograms = 0;           // 1: entries pages also write card files
    uint8_t buildcharts = 0;             // 1: chart pages also write card files
    uint8_t plotvanes = 0;               // the Plotvane-files setting: 1 cut line charts
    uint8_t noentries = 0;               // 1: charts are enriched as if no entries came
    int pageimport = 0;                  // kPagesImported after the HTML pass
    uint8_t trackselect[kTrackSelectFlags] = {};  // non-zero: track row selected
};
extern IMPORTSTATE importstate;

// What lives for one import run: the handles the importers open on demand
// and the counts of the run. A run is one import driver run, one importtool
// command or one data download; its owner holds an IMPORTRUN for the run's
// length, whose end closes every handle and starts the state afresh, on
// every way out, errors included. Tests reset it by resetimportstate() or
// endimportrun(). What lives for one page is its description (PAGE,
// import/html/page.h).
struct RUNSTATE {
    int troublefile = -1;                // shared handle of "trouble.txt" (-1 closed)

    // The abbreviation lists in use (abbreviatetext) and their handles.
    std::string abbrevlong, abbrevshort;
    int abbrevlongfile = -1, abbrevshortfile = -1;

    // The long-comment log (tripcomment), opened anew at the first long
    // comment of the run, and the counts its share is taken from.
    std::FILE* longcomments = nullptr;
    int32_t commentsseen = 0;
    int32_t longcommentsseen = 0;

    // The folders and entries left out of listings as leading out of the
    // home folder, each logged once a run.
    std::set<std::string> outside;

    // Pages an importer stopped short of their end (an entries page whose
    // race has no entries table), a line each naming the page and where it
    // stopped: what came before is stored, the rest of the page is not.
    std::vector<std::string> stoppedpages;

    // The failed writes of the databases (store::keyrec.failedwrites) as
    // the page in hand began: a page whose stores failed is not filed away.
    int64_t pagefailedwrites = 0;
};
extern RUNSTATE importrun;

// Closes every handle of the run state and puts a fresh one in its place.
void endimportrun();

// Held by the owner of an import run for the run's length: the run state is
// fresh when it starts, and closed and fresh again when it ends.
class IMPORTRUN {
public:
    IMPORTRUN() { endimportrun(); }
    ~IMPORTRUN() { endimportrun(); }
    IMPORTRUN(const IMPORTRUN&) = delete;
    IMPORTRUN& operator=(const IMPORTRUN&) = delete;
};

// Ends the run state and puts fresh settings in place (tests).
void resetimportstate();

// Opens "trouble.txt" into the shared handle unless it is open. True when it
// is open afterwards. The driver, the download and the history imports open
// it around a run; istrouble opens it on demand.
bool opentroublefile();
void closetroublefile();

// One message of an importer on the status line (column 0, row 0) in the
// information colour 227, or the error colour 195 with `error`. When waits
// return at once (the null window, or a script in batch mode) the text also
// goes to standard output, one line each, so headless runs keep it.
void importmessage(const char* text, bool error = false);

// Runs the input pump once in drain mode (through the long-job display), so
// the window stays alive between pages and races. Never waits.
void importpump();

// The import log for an importer: opened anew ("wt") when it is closed. True
// when the log is open afterwards; without it lines are skipped.
bool openimportlog();

// Lists a folder whose files an importer reads, moves or deletes
// (platform::listHomeFolder): a folder or entry whose real path lies outside
// the home folder is skipped, with a line in the import log the first time.
// False when the folder is not listed.
bool listimportfolder(const std::string& pattern, std::vector<platform::FileInfo>& list);
// Writes the lines of every place skipped so again, into a log begun anew.
void logoutside();

} // namespace importer
