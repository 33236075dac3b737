// The run commands of the hosting mode (request code 5, hostruncommand):
// the remote client names a command word, a track, a race and a method,
// and the host handicaps, back-tests or SuperTunes that race through a
// script it writes ("ZEZaz.script"), runs the user's "DOWNLOAD.SCRIPT", or
// answers LIVE_ODDS with the race's handicapping and the odds table of the
// tote data the poller brings (online/tote.h).
//
// The script is written from checked fields only (online/hosthandlers.h:
// a track of 2 or 3 letters, a race of 1 to 99, a method of the methods
// folder or STANDARD) and runs with SYSTEM CMD refused; a field that fails
// gets the code's error reply, and nothing is written or run.
//
// The reply is a result file's text: "ZEZazResults.txt" for every command
// word but DOWNLOAD ("DOWNLOAD.RES") and LIVE_ODDS, which appends its odds
// table, shortening the file's text so that the whole table fits. A result
// file that is missing gives an empty reply. BACKTEST prints its race into
// "ZEZazFile.txt" and still replies with "ZEZazResults.txt".
//
// UI thread only (the handlers run there, one request at a time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "online/tote.h"
#include "online/toteboard.h"

namespace online {

// The script the host writes, the print files and the download script.
constexpr const char* kHostScriptFile = "\\torvroot\\ZEZaz.script";
constexpr const char* kHostFileText = "\\torvroot\\ZEZazFile.txt";
constexpr const char* kHostResultsFile = "\\torvroot\\ZEZazResults.txt";
constexpr const char* kHostDownloadScript = "\\torvroot\\DOWNLOAD.SCRIPT";
constexpr const char* kHostDownloadResults = "\\torvroot\\DOWNLOAD.RES";
// The script's one line: the command, race, track and method.
constexpr const char* kHostScriptLine = "%s RACE=%d TRACK=%s METHOD=%s \n";

// The command words, in the order they are looked for in the request's
// word (the first one it contains is run).
constexpr const char* kHostBacktest = "BACKTEST";
constexpr const char* kHostDownload = "DOWNLOAD";
constexpr const char* kHostHandicap = "HANDICAP";
constexpr const char* kHostSupertune = "SUPERTUNE";
constexpr const char* kHostLiveOdds = "LIVE_ODDS";
// The longest command word taken from a request.
constexpr size_t kHostCommandChars = 19;

// Texts of LIVE_ODDS.
constexpr const char* kLiveOddsSelected = "Live ToteBoard Selected...Please Wait";
constexpr const char* kLiveOddsNotAvailableFor = "Live Odds are not currently available for %s";
constexpr const char* kLiveOddsNotAvailable = "Live Odds are not currently available";
constexpr const char* kNoRealTimeOdds = "No RealTime Odds are not available for %s";
// The odds table: the heading line by the minutes to post, the column
// headings, then a row a runner.
constexpr const char* kOddsOff = "Track %s Race %d Real-Time Odds Time: %s EDT THEY'RE OFF\n";
constexpr const char* kOddsPostTime = "Track %s Race %d Real-Time Odds Time: %s EDT POST TIME\n";
constexpr const char* kOddsMtp = "Track %s Race %d Real-Time Odds Time: %s EDT MTP: %d\n";
constexpr const char* kOddsHeading = "PGM Win   M/L    Exacta w/PGM\n";
constexpr const char* kOddsColumns = "No  Odds  Odds    ";

// A run request's fields as the client sent them (unchecked): the command
// word (up to the first comma, at most kHostCommandChars), the track code
// (after the first comma, at most 4 characters up to the next comma; a
// third character that is a blank, a control character or "*" ends it at
// 2), the race number ("%2d" after the second comma, 0 when none) and the
// method name (after the third comma, up to the next).
struct HOSTRUNREQUEST {
    std::string command;
    std::string track;
    int race = 0;
    std::string method;
};
HOSTRUNREQUEST parsehostrun(std::string_view body);

// The wait of LIVE_ODDS for the poller's first file: kToteWaitSeconds
// steps of `secondMs` each (real time; the wait ends as soon as a file
// comes). Tests shorten the step; changed only while no request runs.
struct HOSTODDSLIMITS {
    int secondMs = 1000;
};
HOSTODDSLIMITS& hostoddslimits();

// LIVE_ODDS for a checked track code and method name: the tote view state
// kViewBoard, the poller started after TOTESTART when it does not run and
// its first file waited for, the track's block found, its race handicapped
// into kHostResultsFile and the reply made of that file's text and the odds
// table (or one of the texts above).
void hostliveodds(std::string_view track, std::string_view method);

// The tote board's record of block `block` of the published blocks: its
// board row becomes the current one (toteboard.current), its race loaded,
// its runner arrays filled and the race rated (toteblockrow). True when the
// block's race was found.
bool toteboardrecord(int block);

// The odds table of a block for `track` from its board row's runners
// (program numbers 1 upward, one the race lacks passed over).
std::string hostoddstable(const TOTEBLOCK& b, const BOARDROW& row, std::string_view track);
// The reply of LIVE_ODDS: the text of kHostResultsFile, shortened so that
// the whole odds table follows it within the reply (an empty reply when the
// file is missing).
void hostoddsreply(const TOTEBLOCK& b, const BOARDROW& row, std::string_view track);

} // namespace online
