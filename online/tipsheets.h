// Tip-sheet downloads: the maker publishes ready-made tip sheets as text
// files in "/SHARED1/T-EX-BOX4/" of the download host, one per track, race
// date and rating method, listed in that folder's "roadmap.txt". The user
// picks sheets from the list of those available now; they are fetched into
// "\torvroot\T-EX-BOX4\" and the folder is opened.
//
// A tip-sheet name is the track letters (two when the third character is a
// digit, else three), the race date as eight digits and a method tag, at
// most kTipNameChars letters and digits in all; the file is the name with
// ".TXT". Only such names reach a path or a URL: any other roadmap line is
// passed over.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "online/transfer.h"

namespace online {

constexpr const char* kTipFolder = "/SHARED1/T-EX-BOX4";
constexpr const char* kTipRoadmapPath = "/SHARED1/T-EX-BOX4/roadmap.txt";
// The stored roadmap (it replaces the data roadmap of the chart downloads)
// and the sheets' folder.
constexpr const char* kTipRoadmapFile = "\\torvroot\\roadmap.txt";
constexpr const char* kTipSheetFolder = "\\torvroot\\T-EX-BOX4";
constexpr const char* kTipResultsFile = "\\torvroot\\results.txt";
constexpr const char* kTipEnding = ".TXT";
constexpr size_t kTipNameChars = 19;
constexpr int kTipListNames = 2000;
// The buffer a sheet (or the roadmap) is fetched into: at most this many
// bytes of it are kept.
constexpr size_t kTipBufferBytes = 600000;
// The agent of the sheets' fetches.
constexpr const char* kTipAgent = "TVTipsheets";

// The forms: the menu ("tipdesc", choices), the progress forms
// ("tstipconn", "tsimport": text field 1), the notice of a failed
// connection ("tsoffline") and the list ("tipsget", the fields and codes of
// online/histories.h's list pages).
constexpr const char* kTipMenuForm = "\\torvroot\\tipdesc.tmp";
constexpr const char* kTipConnectForm = "\\torvroot\\tstipconn.tmp";
constexpr const char* kTipImportForm = "\\torvroot\\tsimport.tmp";
constexpr const char* kTipOfflineForm = "\\torvroot\\tsoffline.tmp";
constexpr const char* kTipListForm = "\\torvroot\\tipsget.tmp";

// The menu's choices by the beginning of their texts.
constexpr const char* kTipPricingChoice = "PRICING";
constexpr const char* kTipHelpChoice = "HELP";
constexpr const char* kTipCancelChoice = "CANCEL";

constexpr const char* kTipListTitle = "THESE TIPSHEETS CAN BE GENERATED RIGHT NOW WITH TORVANE";
constexpr const char* kTipWagerFormat = "BUILDING TIPSHEETS FOR WAGER %s...PLEASE WAIT";
constexpr const char* kTipCompilingText = "TORVANE IS COMPILING A LIST OF AVAILABLE TIPSHEETS";
constexpr const char* kTipCreatingText = "Torvane WILL NOW CREATE YOUR SELECTED TIPSHEETS";
constexpr const char* kTipAccessFormat = "%s IS BEING ACCESSED";
// Said of a file whose body went on past kTipBufferBytes: it is kept cut there.
constexpr const char* kTipCutFormat = "%s WAS LONGER THAN 600,000 BYTES...STORED CUT";
constexpr const char* kTipBuildingText = "Torvane is now building your TIPSHEETS. Please WAIT";

// The method labels, by the tag the name holds (the first that matches).
constexpr const char* kTipLabelRatingClassJockey = " (RATING/CLS/JOCK METHOD)";
constexpr const char* kTipLabelRatingClass = " (RATING/CLASS METHOD)";
constexpr const char* kTipLabelPace = " (PACE RATING METHOD)";
constexpr const char* kTipLabelBonus = " (BONUS METHOD)";

// The listed sheets and their picks.
struct TIPSHEETLIST {
    std::vector<std::string> names;  // without ".TXT"
    std::vector<uint8_t> flags;      // one a name: picked
};
extern TIPSHEETLIST tipsheets;

// Whether `name` (without ".TXT") is a tip-sheet name.
bool tipsheetname(std::string_view name);

// The menu and the download; no result.
void buildtipsheets();

// Reads the names of the stored roadmap into `tipsheets` (flags cleared):
// from the first line holding ".TXT", each line cut there, until the first
// line without it; at most kTipListNames. The number of names.
int readtipsheets();

// The list of the stored roadmap and its picking pages: 0 when done (the
// flags set) or when the list is empty; -1 when the user cancelled (every
// flag cleared).
int tipsheetlist();

// The display text of a sheet: the track's name, the date as MM-DD-YYYY
// and the method's label. A track not in the track table shows the name's
// own track letters.
void methodlabel(std::string_view name, std::string& text);

// Fetches the URL that `buffer` holds (NUL-terminated; the buffer has
// kTipBufferBytes bytes) into the buffer and, when any bytes came, writes
// them as the file `localpath` (upper-cased in place: a logical path),
// asking as `agent` (the roadmap with the program's own, the sheets with
// kTipAgent). 1 when the fetch ran to its end, else 0.
int urltofile(std::string& localpath, char* buffer, const char* agent = kAgent);

// Fetches the sheets' roadmap of the download host into kTipRoadmapFile
// (the old one deleted first: a failed fetch leaves none). 1 when stored.
int fetchtiproadmap();

// Fetches the flagged sheets of `tipsheets` into the sheets' folder; the
// number written. A sheet that cannot be fetched is passed over.
int gettipsheets();

// The menu's download of the flagged sheets: the progress form, the fetches
// (the "tsoffline" notice when the transfer layer cannot open) and the
// sheets' folder opened through the launcher. The number written.
int downloadtipsheets();

} // namespace online
