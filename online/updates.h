// Program updates and server files: the newest update program of the user's
// FTP folder (`getlatestupdate`), one named file of the same folder
// (`getserverfile`), and the one gate every downloaded program passes before
// it is started.
//
// A program that came from the net is never run on the strength of having
// come: it starts only when its SHA-256 equals its line in the home folder's
// kProgramHashesFile, lines "NAME HEX" that the maker's notice gives and that
// no download ever writes. Only plain program names count there: an update
// "tv*.exe" (letters, digits, '_', '-' and '.' between) or the line-chart
// tool kLineChartProgram; any other line is passed over. A checked program
// gets mode 0700 and is started by its path with no shell. An update is
// fetched under its name with kUpdateCheckSuffix added and renamed to its
// own name only once it passes the check; one that fails is deleted, not
// started, and says so, and the program already under that name stays.
//
// UI thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace online {

constexpr const char* kProgramHashesFile = "\\torvroot\\programhashes.txt";
// The line-chart tool, fetched by getserverfile under this name when missing.
constexpr const char* kLineChartProgram = "Plotvane.Exe";
// The update programs on the server.
constexpr const char* kUpdatePattern = "tv*.exe";
// What an update is called while it is fetched and checked.
constexpr const char* kUpdateCheckSuffix = ".new";
constexpr size_t kProgramNameChars = 64;

// The forms, each with its progress in text field 1.
constexpr const char* kUpdateForm = "\\torvroot\\updtmess.tmp";
constexpr const char* kServerFileForm = "\\torvroot\\ftpfile.tmp";

constexpr const char* kUpdateConnectingText = "CONNECTING TO OSTREVIK INC. - SERVER SITE";
constexpr const char* kUpdateLookingText = "CONNECTED TO UPDATE WEBSITE...LOOKING FOR LATEST UPDATE";
constexpr const char* kNoUpdateText = "NO UPDATE IS AVAILABLE!";
constexpr const char* kUpdateRefusedText = "THE UPDATE SERVER REFUSED THE LOG-IN - NO UPDATE LOOKED FOR";
constexpr const char* kUpdateListFailedText = "THE UPDATE FOLDER COULD NOT BE LISTED - TRY AGAIN LATER";
constexpr const char* kUpdateDownloadingFormat = "THE UPDATE %s IS BEING DOWNLOADED PLEASE WAIT...";
constexpr const char* kUpdateFailedFormat = "THE UPDATE %s COULD NOT BE DOWNLOADED";
constexpr const char* kUpdateUncheckedFormat = "THE UPDATE %s IS NOT A KNOWN PROGRAM - NOT STARTED";
constexpr const char* kUpdateNotStartedFormat = "THE UPDATE %s COULD NOT BE STARTED";
constexpr const char* kServerFileConnectingText = "Connecting to Ostrevik Inc. - Server Site";
constexpr const char* kServerFileDownloadingFormat = "Connected to Website, downloading file - %s";
constexpr const char* kServerFileMissingText = "File NOT AVAILABLE or DOES NOT EXIST!";

// The field attribute of a failure text, and how long it stays up for the
// user to read (on the program's clock; not at all when no user can see it).
constexpr unsigned char kFailureAttribute = 12;
constexpr int kFailurePauseMs = 4000;

// Whether `name` is a plain update name: "tv*.exe" (any case) with only
// letters, digits, '_', '-' and '.' between, at most kProgramNameChars.
bool updatename(std::string_view name);

// Whether "\torvroot\NAME" is a program this home folder knows: `name` is an
// update name or the line-chart tool, the file is there and its SHA-256
// equals the hex of its line in kProgramHashesFile.
bool verifiedprogram(std::string_view name);

// Starts the checked program "\torvroot\NAME" with `args` (mode 0700, no
// shell, not waited for): its process id, -1 when it is not verified or
// could not be started.
int startverified(std::string_view name, const std::vector<std::string>& args);

// What an update run came to.
enum class UPDATERESULT {
    NotOnline,     // the settings host or the FTP server not reached: the "notonline" notice
    NoUpdate,      // the folder was listed and holds no update
    Failed,        // the download failed; nothing started
    Unverified,    // downloaded, but not a known program: not started
    NotStarted,    // verified, but the start failed
    Started,       // the update runs; the program should end
    Refused,       // the FTP server refused the log-in
    ListFailed,    // the folder could not be listed
};
// The update run without its end: the result and the update's name.
UPDATERESULT updateprogram(std::string& name);
// The menu's "Latest Update": the run, then the exit routine once an update
// was started (it returns only when the exit routine does: a test's).
void getlatestupdate();

// Fetches NAME of the FTP folder into the home folder under the same name:
// 1 fetched, 2 not fetched (also a name that is not a plain file name), 0 no
// FTP connection (the "notonline" notice was shown), -1 the user ended the
// wait for the settings host (the status line says what was not reached).
// With `show` the form kServerFileForm shows the progress and a failure.
int getserverfile(std::string_view name, bool show);

// The line chart of `chartfile` (a logical path): the checked line-chart
// tool on it; without one, the browser. True when the tool was started.
bool startlinechart(std::string_view chartfile);

} // namespace online
