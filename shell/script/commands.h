// The script commands' side of the interpreter: the parsed line a handler
// gets, the answer it gives the loop, the handlers of the data, maintenance
// and settings commands and of the monthly history export, and the calls
// they make into the rest of the program.
//
// Every handler is a function of one parsed line. It writes its log lines to
// the line's log (none when the log could not be made) and answers the loop
// with what to do next; only the control-flow commands answer anything but
// "go on".
//
// UI thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net.h"
#include "platform/process.h"
#include "reports/exports.h"

namespace shell {

// One line as the handlers see it.
struct SCRIPTLINE {
    std::string_view raw;   // as read: no line end, no CR before it
    std::string_view text;  // normalised: capitals outside quotes, one line feed at the end
    size_t at = 0;          // where the entry's keyword stands in `text` (and `raw`)
    std::string_view keyword;  // the keyword that took the line
    std::FILE* log = nullptr;  // the log passed to the interpreter
};

// What the loop does after a handler.
enum class FLOWKIND : uint8_t {
    Next,      // the next line
    SkipNext,  // read the next line and throw it away (IF)
    Seek,      // read forward to the line that begins with `label` (GO TO)
    Repeat,    // count a repeat; below `count` (or 99: always) rewind (REPEAT SCRIPT)
    Quit,      // end this script (STOP, QUIT)
    LeaveProgram,  // end every running script; the program ends after them
};
struct FLOW {
    FLOWKIND kind = FLOWKIND::Next;
    std::string label;
    int count = 0;
};

using SCRIPTHANDLER = FLOW (*)(const SCRIPTLINE& line);

// ---- Log ---------------------------------------------------------------------

// Text to the log; nothing when there is none.
void logtext(std::FILE* log, std::string_view text);
void logformat(std::FILE* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Logs "<line> - NOT VALID, <why>" for a line whose number is beyond what
// it sets (`why` gives the range taken) or whose argument is missing, and
// counts the command as failed; the caller sets nothing.
void refusednumber(const SCRIPTLINE& l, const std::string& why);

// A signed decimal number from `pos`: blanks skipped, ending at the first
// character that is not a digit; 0 when none stands there. One beyond an
// int32 is cut to its limit, and `fits` (when given) says whether it was not.
int32_t numberat(std::string_view text, size_t pos, bool* fits = nullptr);

// The database set for a command that reads it: true when it is open or
// opens now (shared). A set that does not open (a data file cut short, a
// key file that lost its records' names) fails the command with the line
// that names the file and the repair, rather than letting it read no race.
bool needset(const SCRIPTLINE& l);

// ---- Calls out of the interpreter ------------------------------------------------

// The operations of other libraries that the commands start. A fresh
// instance calls the real ones; tests put recorders in to see what a script
// asked for.
struct SCRIPTCALLS {
    int (*convertimports)(int16_t request);
    void (*filechartpages)();
    void (*cutchartpages)(const char* source, const char* destination, int keep);
    void (*writemonthhistory)(char* track, int month, int year);
    int (*downloaddata)(int mode);
    void (*buildjocktrainer)();
    void (*recalcentries)();
    int (*exportoutings)();
    // The calculated-data exports: false when a file could not be written.
    bool (*exportalltracks)(int n);
    bool (*exportraceratings)(int n);
    bool (*exportefficiency)(int n);
    reports::EXPORTRESULT (*exportjocktrainer)();
    bool (*listracecards)();
    int (*selvannamenu)(int code);
    int (*exportchartdata)();
    std::string (*settuneoption)(std::string_view line, std::FILE* log);
    void (*simulcasttipsheet)(int mode, int option);
    // The first-line options and HOST MODE.
    bool (*setpriority)(platform::Priority level);
    void (*minimise)();
    void (*hostmode)();
    // SYSTEM CMD's process: the process id, or -1 when it could not start.
    int (*spawnprocess)(const std::vector<std::string>& argv, const platform::SpawnOptions& opts);
    // The FTP commands' session (open, close) and uploads.
    int (*checkconnection)(int mode);
    int (*ftpputasync)(platform::FtpSession* session, std::string_view local,
                       std::string_view remote, bool binary, int zero);
    SCRIPTCALLS();
};
extern SCRIPTCALLS scriptcalls;

// ---- Control flow and the interpreter's own commands (script.cpp) ------------------

FLOW cmdrun(const SCRIPTLINE& l);
FLOW cmdhostmode(const SCRIPTLINE& l);
FLOW cmdpausefor(const SCRIPTLINE& l);
FLOW cmdrepeatscript(const SCRIPTLINE& l);
FLOW cmdloggingoff(const SCRIPTLINE& l);
FLOW cmdloggingon(const SCRIPTLINE& l);
FLOW cmdif(const SCRIPTLINE& l);
FLOW cmdcomment(const SCRIPTLINE& l);
FLOW cmdgoto(const SCRIPTLINE& l);
FLOW cmdstop(const SCRIPTLINE& l);

// ---- Selection, handicapping and tuning commands (selectcmds.cpp) -------------------

FLOW cmdinitialize(const SCRIPTLINE& l);
FLOW cmdselecttrack(const SCRIPTLINE& l);
FLOW cmdsurface(const SCRIPTLINE& l);
FLOW cmdtrackcondition(const SCRIPTLINE& l);
FLOW cmddist(const SCRIPTLINE& l);
FLOW cmdgrade(const SCRIPTLINE& l);
FLOW cmdmethod(const SCRIPTLINE& l);
FLOW cmdstyle(const SCRIPTLINE& l);
FLOW cmdwagerscost(const SCRIPTLINE& l);
FLOW cmdwager(const SCRIPTLINE& l);
FLOW cmdtarget(const SCRIPTLINE& l);
FLOW cmdbacktestraces(const SCRIPTLINE& l);
FLOW cmdbegindate(const SCRIPTLINE& l);
FLOW cmdenddate(const SCRIPTLINE& l);
FLOW cmdreadspecificprofile(const SCRIPTLINE& l);
FLOW cmdreadprofile(const SCRIPTLINE& l);
FLOW cmdwriteprofile(const SCRIPTLINE& l);
FLOW cmdprofile(const SCRIPTLINE& l);
FLOW cmdhandicap(const SCRIPTLINE& l);
FLOW cmdsuperhandicap(const SCRIPTLINE& l);
FLOW cmdexporttipsheetcsv(const SCRIPTLINE& l);
FLOW cmdtune(const SCRIPTLINE& l);
FLOW cmdbacktest(const SCRIPTLINE& l);

// Logged for a line whose text would reach a file path but holds a path
// separator, "..", or a control character; the line changes nothing and
// fails, as a refused number does. (CREATE_ROADMAP logs it for missing words too, and
// fails the same way.)
constexpr const char* kScriptNotValid = "%.*s - NOT VALID\n";
// Logged for a SET line whose weight or option no setting has (the line);
// the line fails.
constexpr const char* kUnknownSetting = "UNKNOWN SETTING - %.*s\n";
// Logged for a STYLE METHOD line whose method is not selected: the name,
// its file and why; the method selected before stays, and the line fails.
constexpr const char* kStyleNotSelected =
    "Style - Custom Method %s NOT SELECTED - %s %s; the method selected before stays\n";
// Logged for a tip sheet (or its 2-PP file) that could not be written: the
// command's words, the file and why; the line fails.
constexpr const char* kTipsheetNotWritten = "%s%s COULD NOT BE WRITTEN - %s\n";
// The export format of the method report's CSV output.
constexpr int16_t kCsvExportFormat = 90;
// The notice shown while a CSV tip sheet is written.
constexpr const char* kPrintCsvForm = "\\torvroot\\printcsv.tmp";
// The tip-sheet heading is cut to this width.
constexpr size_t kTipsheetHeadingBytes = 80;

// The seconds PAUSE FOR counts down by, and the status text of each step.
constexpr int kPauseStepSeconds = 5;
constexpr const char* kPauseMessage = "PAUSING FOR %d Seconds";
// REPEAT SCRIPT with this count repeats until something ends the script.
constexpr int kRepeatForever = 99;
// The menu command of the hosting mode.
constexpr uint32_t kCmdHostMode = 40192;

// ---- Data, maintenance and settings commands (datacmds.cpp) ----------------------

FLOW cmdtipper(const SCRIPTLINE& l);
FLOW cmdprintculling(const SCRIPTLINE& l);
FLOW cmdmovehistory(const SCRIPTLINE& l);
FLOW cmdplotvanesscratch(const SCRIPTLINE& l);
FLOW cmdplotvanesnew(const SCRIPTLINE& l);
FLOW cmdbeeper(const SCRIPTLINE& l);
FLOW cmdexporthistory(const SCRIPTLINE& l);
FLOW cmdexportaccess(const SCRIPTLINE& l);
FLOW cmdexportdrf(const SCRIPTLINE& l);
FLOW cmdexportalltracks(const SCRIPTLINE& l);
FLOW cmdexportraceratings(const SCRIPTLINE& l);
FLOW cmdexportalltrackseff(const SCRIPTLINE& l);
FLOW cmdbuildjocktrainer(const SCRIPTLINE& l);
FLOW cmdrecalcentries(const SCRIPTLINE& l);
FLOW cmdexportjocktrainer(const SCRIPTLINE& l);
FLOW cmdsortrank(const SCRIPTLINE& l);
FLOW cmdsimulcast(const SCRIPTLINE& l);
FLOW cmdsetculling(const SCRIPTLINE& l);
FLOW cmdclearculling(const SCRIPTLINE& l);
FLOW cmdclearallculling(const SCRIPTLINE& l);
FLOW cmdwagerlog(const SCRIPTLINE& l);
FLOW cmddisplaywagerlog(const SCRIPTLINE& l);
FLOW cmdcreate(const SCRIPTLINE& l);
FLOW cmdsetfwd(const SCRIPTLINE& l);
FLOW cmdsethost(const SCRIPTLINE& l);
FLOW cmdsetbuildprograms(const SCRIPTLINE& l);
FLOW cmdsetbuildcharts(const SCRIPTLINE& l);
FLOW cmdsetplotvanes(const SCRIPTLINE& l);
FLOW cmdsetnoentries(const SCRIPTLINE& l);
FLOW cmdset(const SCRIPTLINE& l);
FLOW cmddownloadall(const SCRIPTLINE& l);
FLOW cmddownloadcharts(const SCRIPTLINE& l);
FLOW cmdconvertrebuild(const SCRIPTLINE& l);
FLOW cmdconvertupdate(const SCRIPTLINE& l);
FLOW cmdconvertall(const SCRIPTLINE& l);
FLOW cmdexportchartdata(const SCRIPTLINE& l);
FLOW cmdracecardlist(const SCRIPTLINE& l);
FLOW cmdsystem(const SCRIPTLINE& l);

// Where the line-chart commands read and write.
constexpr const char* kRebuildFolder = "\\torvroot\\rebuild";
constexpr const char* kChartsFolder = "\\torvroot\\charts";
constexpr const char* kPlotvanesFolder = "\\torvroot\\plotvanes";
// The sort settings of SORTRANK YES: the standard card and the method report.
constexpr int16_t kSortCardByRank = 9, kSortReportByRank = 10;
// The wager-log setting the wager-log commands choose: hits and losing bets.
constexpr uint8_t kWagerLogDetailed = 2;
// SYSTEM CMD: the command processor, and where the command stands after the
// start of the keyword.
constexpr const char* kSystemShell = "/bin/sh";
constexpr size_t kSystemTextAt = 11;
// The log line of a SYSTEM CMD in a script run for the remote client
// (scriptstate.nosystem): nothing is run.
constexpr const char* kSystemRefused = "SYSTEM CMD REFUSED IN A HOSTED SCRIPT";
// The log line of a command a script run for the remote client may not run
// (scriptstate.hosted): HOST MODE and PAUSE FOR. The script goes on.
constexpr const char* kHostedRefused = "%s REFUSED IN A HOSTED SCRIPT\n";
// How often the wait for a SYSTEM CMD keeps the window alive.
constexpr int kSystemPollMs = 100;

// ---- FTP commands (ftpcmds.cpp) ---------------------------------------------------

FLOW cmdftpusername(const SCRIPTLINE& l);
FLOW cmdftppassword(const SCRIPTLINE& l);
FLOW cmdftpserver(const SCRIPTLINE& l);
FLOW cmdhttpserver(const SCRIPTLINE& l);
FLOW cmdftproot(const SCRIPTLINE& l);
FLOW cmdupload(const SCRIPTLINE& l);
FLOW cmddeleteftpfiles(const SCRIPTLINE& l);
FLOW cmdcreateroadmap(const SCRIPTLINE& l);

// The progress form of UPLOAD and DELETE FTP FILES (text field 1: status).
constexpr const char* kFtpProgressForm = "\\torvroot\\ftpufile.tmp";
// The waits: before connecting (times the wait counter), while
// reconnecting, when the remote folder cannot be entered, after a session
// that would not open or a finished run, and in CREATE_ROADMAP.
constexpr int kFtpConnectWaitSeconds = 30;
constexpr int kFtpReconnectWaitSeconds = 20;
constexpr int kFtpFolderWaitSeconds = 30;
constexpr int kFtpRetrySeconds = 2;
constexpr int kRoadmapWaitSeconds = 10;
// Without a user (batch mode, the null window) one FTP command is given up,
// with the reason in the log, once it has taken this long in all: its
// waits, its tries and its transfers (each operation is also cut at that
// moment).
constexpr int kFtpHeadlessCommandSeconds = 120;
// The longest current folder the server may give.
constexpr size_t kFtpFolderChars = 100;
// The list of archives and what goes in it: names of at least
// kRoadmapMinName characters and files of at least kRoadmapMinSize bytes.
constexpr const char* kRoadmapFile = "roadmap.txt";
constexpr size_t kRoadmapMinName = 12;
constexpr int64_t kRoadmapMinSize = 201;

// The wait counters of UPLOAD and DELETE FTP FILES (minutes of the wait
// before connecting), and the headless bound of one command (tests shorten
// it). Live for the whole run.
struct FTPSCRIPTSTATE {
    int uploadwaits = 1;
    int deletewaits = 1;
    int headlessseconds = kFtpHeadlessCommandSeconds;
};
extern FTPSCRIPTSTATE ftpscript;

// ---- Monthly history export (history.cpp) -------------------------------------

FLOW cmdmonthlyhistory(const SCRIPTLINE& l);

// Writes the monthly history files of `year` for every month (month 0) or
// one month, for one track or (an empty track text) every track of the track
// table, showing each step on "\torvroot\crehist.tmp". The track text (at
// least kHistoryTrackBytes) is cleared when every track was written.
void buildhistoryfiles(int32_t year, int32_t month, char* track);

} // namespace shell
