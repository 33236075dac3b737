// Monthly history archives: the maker's FTP server keeps one archive per
// track and month of past races in its folder "H090306" (below the folder
// the connection check's log-in leads to), named by the track letters, the
// year and the month: "AQU202601.ZIP", "CD202601.ZIP". The user picks
// tracks and either a number of recent months (writehistorylist) or months
// from the server's list of one track (historysearch, historymenu); the
// names go into the work list "dlresults.txt", and downloadhistories
// fetches, installs and imports each.
//
// Every name that reaches a path, from the server's listing, "histsel.txt"
// or "dlresults.txt", is a history name (historyname): two or three capital
// letters, the year and month as six digits, ".ZIP"; any other line is
// passed over. An archive installs only the month's own files, "R", "O"
// and "W" with the year, month and the track letters
// ("R202601.AQU", with or without their "importeddata/" folder), into
// "importeddata"; an archive holding anything else is reported as failed
// and nothing of it is written.
//
// UI thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace online {

// The server's folder of the archives, and the mask of one track's ("%s"
// the track letters).
constexpr const char* kHistoryServerFolder = "H090306";
constexpr const char* kHistoryMask = "%s??????.ZIP";
// The work list, and the server's list of one track.
constexpr const char* kHistoryWorkList = "\\torvroot\\dlresults.txt";
constexpr const char* kHistorySelectList = "\\torvroot\\histsel.txt";
constexpr const char* kHistoryLineFormat = "%s%04d%02d.ZIP\n";
constexpr const char* kHistoryEnding = ".ZIP";
// The longest line of the lists that is read.
constexpr size_t kHistoryLineChars = 99;

// The forms: progress in text field 1 ("histconn", "hsimport"); the month
// list ("histget": text fields 1 title, 2 heading, 3 page, 4 page count,
// then per row a tick field and a title).
constexpr const char* kHistoryConnectForm = "\\torvroot\\histconn.tmp";
constexpr const char* kHistoryImportForm = "\\torvroot\\hsimport.tmp";
constexpr const char* kHistoryMenuForm = "\\torvroot\\histget.tmp";

// The picking pages of the month list and of the tip-sheet list: 15 rows a
// page (action codes 1-15), the page before (101) and after (102), done
// (104) and the fifth choice (105: all for the months, cancel for the tip
// sheets).
constexpr int kListRows = 15;
constexpr int kListPrevious = 101;
constexpr int kListNext = 102;
constexpr int kListDone = 104;
constexpr int kListFifth = 105;
// The text fields of a list page: the title, the heading line, the page
// number and the page count, then for row k (0-14) its tick field at
// kListFirstRowField + 2k and its title after it.
constexpr int kListTitleField = 1;
constexpr int kListHeadingField = 2;
constexpr int kListPageField = 3;
constexpr int kListPagesField = 4;
constexpr int kListFirstRowField = 5;
constexpr const char* kListTicked = " X ";

// The month list holds at most this many names.
constexpr int kHistoryMenuNames = 4800;
constexpr int kHistoryNameBytes = 20;

constexpr const char* kHistoryMenuTitle = "THESE HISTORIES ARE AVAILABLE FROM OUR HISTORY SITE";
constexpr const char* kHistoryMenuHeading = "MONTHLY HISTORIES AVAILABLE FOR: %s";
constexpr const char* kHistoryStartText = "Torvane WILL DOWNLOAD the Histories for the Tracks/Dates Selected";
constexpr const char* kHistoryAccessText = "Torvane is Accessing History...Please Wait";
constexpr const char* kHistoryListFailedText = "THE SERVER'S LIST COULD NOT BE READ";
constexpr const char* kHistoryFetchingFormat = "%s is being downloaded from the Internet";
constexpr const char* kHistoryReconnectedText = "Re-Connection Made, Downloading Continuing...See Below";
constexpr const char* kHistoryFetchedFormat = "%s downloaded OK";
constexpr const char* kHistoryMissingFormat = "%s - History Not Available for this Month";
constexpr const char* kHistoryRetryFormat = "%s download FAILED - Auto Retry in Progress";
constexpr const char* kHistoryGaveUpFormat = "%s download FAILED - Skipped after %d Tries";
constexpr const char* kHistoryInstallingText = "Installing Your Selected History Files";
constexpr const char* kHistoryInstallFormat = "Installing %s - Please Wait";
constexpr const char* kHistoryBadArchiveFormat = "%s could NOT be Installed - the Archive is Damaged or Not Ours";
constexpr const char* kHistoryConvertingText = "Converting Your Selected History Files";
constexpr const char* kHistoryConvertFormat = "Converting %s - Please Wait";
constexpr const char* kHistoryNoRacesFormat = "%s held no Races - Nothing Converted";
constexpr const char* kPencilsBackText = "All Pencil Outs have been re-inserted into the User's Database";

// The pauses: after each transfer try, between connection tries, and the
// pencil-out notice.
constexpr int kHistoryTryPauseMs = 2000;
constexpr int kHistoryReconnectPauseMs = 20000;
constexpr int kPencilNoticeMs = 2000;
// Tries of one archive (transfers and reconnects together) in a batch or
// headless run, which has no user to give up: then the month is reported
// as failed and the run goes on.
constexpr int kHistoryHeadlessTries = 3;

// Whether `name` is a history archive name: two or three capital letters,
// the year (four digits) and the month (01-12), ".ZIP".
bool historyname(std::string_view name);

// The names of the files an archive of `name` may hold: the R, O and W
// files of its track and month, alone and in "importeddata/".
std::vector<std::string> historyentries(std::string_view name);

// Appends to the work list the names of the last n months (1-20, counting
// the current month on the program's clock) or of the last n - 20 years
// (twelve months each, n 21 and up), newest first, for each chosen track
// (importer::importstate.trackselect) in track-table order. Returns 1.
int writehistorylist(int n);

// Lists the server's archives of the track of track-table row `row` into
// "histsel.txt", lets the user pick months (historymenu) and appends the
// picked names to the work list. 1 when the user finished the menu; 0 on a
// connection failure (the "notonline" notice), an unknown row, a listing
// that failed (kHistoryListFailedText, held on the status line), when the
// server listed nothing, or when the user left the menu (nothing added).
int historysearch(int row);

// The month list of "histsel.txt" (read and deleted), newest first, 15 a
// page. 1 when the user chose done (or the picks ran out: no user), with
// the picked names in historypicks(); 0 when the list held no archive name,
// or when the user left it with the right button or Esc (nothing picked).
int historymenu();
// The names the last historymenu left ticked (without ".ZIP"), in list
// order.
const std::vector<std::string>& historypicks();

// Fetches, installs and imports every archive of the work list, deletes
// the list and puts the user's pencil-outs back. 1 when it went through the
// list; 0 when the user gave up during a reconnect or the list cannot be
// read.
int downloadhistories();

} // namespace online
