// Script files and their interpreter.
//
// A script (".SCRIPT") is a text file of one command a line that drives the
// program without a user: named on the command line it runs in batch mode
// and the program then exits; the Script menu, the hosting mode and the live
// tote board run scripts too. Every run writes a log (".res") beside the
// script.
//
// Reading a line: a line is read in pieces of up to 199 characters, each a
// line of its own; its line end and a CR before it are removed, and it ends
// at a NUL byte. A line whose first character is '*' is written to the log
// as it stands. The rest of a line longer than that is not read as a new
// line where that would misread it: the rest of a comment is part of the
// comment (written to the log with it); the rest of a password line (FTP
// PASSWORD, CREATE_ROADMAP) is never run nor shown, and fails the run, the
// password having been cut; the rest of any other line is tried as a line,
// and when no entry takes it, it is logged without its text and fails the
// run, its line having been cut. Then it is
// normalised: the letters a-z outside double quotes are raised to capitals
// (an opening quote without its closing one protects the rest of the line;
// no other byte changes, so '{', '|', '~' and bytes above 127 stay as they
// are), blanks are cut from its end, and it ends with one line feed.
//
// Choosing the command: SCRIPTCMD (script.cpp) is one table of (keyword, how
// it matches, handler), walked in the order the commands must be tried:
// "starts" takes a line that begins with the keyword, "contains" one that
// holds it anywhere (a plain search, no word boundaries). The first entry
// that takes the line runs. A line no entry takes is blank, the first line
// (its priority and "minimize" options), a label that a GO TO of the script
// names, or a mistake: that is logged as "UNKNOWN COMMAND - " and the line,
// and counted as a failed command. The order is part of the language: a line holding SET anywhere
// that no earlier entry took is a setting line; one holding STOP or QUIT
// anywhere that no entry before STOP's took (RUN through CONVERT) ends the
// script;
// SUPERHANDICAP is tried before HANDICAP, WAGERS COST before WAGER, the
// profile commands before PROFILE.
//
// The loop (runscript) owns the control flow, the log and the step after
// each line: it flushes the log and drains the input pump once; a click or
// key that came during the line's command ends the script there (the
// innermost script only: a script started by RUN returns to its caller,
// which goes on with its next line). Handlers are small functions of the
// parsed line; the control-flow commands answer the loop with what to do
// (skip the next line, seek a label, rewind, end).
//
// UI thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <string_view>

namespace shell {

// RUN starts a script from a script; past this depth the call is refused
// and logged, so a script that runs itself ends instead of exhausting the
// stack.
constexpr int kMaxScriptDepth = 16;

// What the end of a run shows, and how long it stays up for a user.
constexpr const char* kScriptDoneMessage = "SCRIPTFILE COMPLETED";
constexpr int kScriptDoneSeconds = 2;
// Logged, and the run fails, for the rest of a line longer than
// kScriptLineChars that no entry takes, or that goes on from a password line.
constexpr const char* kScriptLineRest = "THE REST OF A LINE LONGER THAN 199 CHARACTERS";
// Said on the status line and standard error when the log cannot be made;
// the run goes on without a log.
constexpr const char* kScriptLogFailed = "SCRIPT LOG %s COULD NOT BE CREATED - running without a log";
// Said on the status line and standard error at the end of a run whose log
// refused a line (a full disk).
constexpr const char* kScriptLogNotWritten = "SCRIPT LOG %s COULD NOT BE WRITTEN WHOLE - the disk may be full";
// Said the same way at the end of a run in which a command failed.
constexpr const char* kScriptCommandsFailed = "SCRIPT %s: %d COMMAND(S) FAILED - see its log";

// The script runner's process-wide state. Lives for the whole run; tests
// reset it by assigning a fresh instance.
//
// The batch flag of the whole program is platform::batchflag: setbatchmode
// is the one way the script runner and its commands change it. The culling
// statement switch is engine::cardstate.printculling (the card prints with
// it). The best run of the script's tuning runs is tuning::scriptruns.
struct SCRIPTSTATE {
    std::FILE* scriptlog = nullptr;  // the log of the outermost script; nested scripts share it
    uint8_t loggingoff = 0;          // the log is not opened in the editor at the end
    uint8_t tipsheetmode = 0;        // set by the tip-sheet commands; cleared by STOP and QUIT
    std::string tipsheetheading;     // the text after '!' of a tip-sheet line
    int depth = 0;                   // runscript calls under way (RUN nests them)
    uint8_t picked = 0;              // a click or key came while the current line ran
    uint8_t setheld = 0;             // an import found the databases held elsewhere: every
                                     // level ends, and the runner ends the program
    // A command asked to leave the program (the user acted while an FTP
    // command waited to connect): every level ends, and the runner ends the
    // program.
    uint8_t leaving = 0;
    // SYSTEM CMD is refused (a script run for a remote request, and every
    // script it starts, unless HOSTSYSTEMCMD=yes lets the user's own).
    uint8_t nosystem = 0;
    // A script runs for a remote request (and every script it starts): the
    // commands that start the hosting or wait are refused, so the request
    // ends and the host goes on serving.
    uint8_t hosted = 0;
    // Commands of the run that failed (each says why in the log), and
    // whether the log refused a line; either makes a batch run's program
    // exit with status 1.
    int failedcommands = 0;
    uint8_t logfailed = 0;
    // The copies in "badfiles" of the cards that the start-up's conversion
    // set aside before the script ran, for the script's next CONVERT line to
    // name in its log with those of its own conversion.
    std::vector<std::string> setasidebefore;
};
extern SCRIPTSTATE scriptstate;

// Sets or clears batch mode (platform::batchflag).
void setbatchmode(bool on);

// The input pump in drain mode for the script's commands and the long jobs
// they start. Each drain clears the last-pick code before it looks at the
// queue, so a click taken by one drain would be gone after the next; this
// one also remembers it (scriptstate.picked) until the step after the line.
void drainpump();

// Who runs a script file. Start-up, the hosting mode and the live tote board
// run one unattended; the Script menu runs one for the user at the window,
// who starts it from a fresh best run and needs no end notice.
enum class SCRIPTFROM : uint8_t {
    Batch,  // says that the script is complete; the simulcast tip sheet keeps the editor shut
    Menu,   // resets the best run and the run counter first; no end notice
    Host,   // the user's script for the remote client: as Batch, the log never opened in the
            // editor, HOST MODE and PAUSE FOR refused, SYSTEM CMD unless HOSTSYSTEMCMD=yes
    HostWritten,  // a script the host wrote from a request: as Host, and SYSTEM CMD refused
};

// Runs a script file with its log, the one runner of script files: a name
// holding a '.' in its file name gets ".SCRIPT" in place of everything from
// that '.'; a script that cannot be opened is passed over silently. Sets
// batch mode (the caller clears it when it is done), creates the log, runs
// the script, writes the best run, says that the script is complete (Batch,
// Host; only Batch pauses for a reader) and, unless logging was turned off
// (or, for Batch, the simulcast tip sheet runs; or a Host run), opens the log
// in the editor without waiting; where no user can see the editor
// (launchesseen) it is not opened: a run that failed names the log's real
// path in the line that says so, and a run that went well writes nothing on
// standard error. When a command asked
// to leave the program (scriptstate.leaving) it ends the program once the
// log is closed. False when a command failed or the log could not be made or
// written whole (said on the status line and standard error at the end); a
// script that cannot be opened is no failure.
bool runscriptfile(const std::string& name, SCRIPTFROM from = SCRIPTFROM::Batch);

// A command that failed: counted for the run (scriptstate.failedcommands),
// and its line written to the log.
void commandfailed(std::FILE* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The exit routine's end of a script that is still running (the window
// was closed during it): its log is closed, so every line written so far
// stays in the file. The program ends right after.
void closescriptlog();

// Interprets an open script, writing to `log` (which may be none); returns
// at the end of the file, on STOP or QUIT, or after a line during which the
// user clicked or pressed a key.
void runscript(std::FILE* script, std::FILE* log);

// The log's name for a script name: everything from the first '.' of its
// file name replaced by ".res", or ".res" appended when the file name holds
// no '.'. A '.' in a folder name is never taken.
std::string scriptlogname(std::string_view script);
// The script's own name as runscriptfile opens it (".SCRIPT" in place of the
// file name's extension).
std::string scriptfilename(std::string_view name);

// ---- Reading and choosing (exposed for tests) ---------------------------------

// Reads the next line into `raw` (line end and a CR before it removed, cut
// at a NUL); false at the end of the file. A line longer than
// kScriptLineChars is read in pieces of that many characters, each a line
// of its own; `goeson`, when given, is set when the line goes on in the
// next piece.
constexpr size_t kScriptLineChars = 199;
bool readscriptline(std::FILE* script, std::string& raw, bool* goeson = nullptr);
// The normalised form of a raw line (above), ending in one line feed.
std::string normaliseline(std::string_view raw);
// Capitals for a-z only, quotes not honoured: how GO TO compares lines with
// its label.
std::string upperletters(std::string_view text);

// The first-line options: a priority by the first of "high priority", "low
// priority", "realtime priority", "normal priority" found in the raw line
// (each in lower or upper case), and "minimize"/"MINIMIZE".
enum class SCRIPTPRIORITY : uint8_t { None, High, Low, Realtime, Normal };
struct FIRSTLINE {
    SCRIPTPRIORITY priority = SCRIPTPRIORITY::None;
    bool minimise = false;
};
FIRSTLINE firstlineoptions(std::string_view raw);

// The SCRIPTCMD entry that takes a normalised line: its number in the table
// (0-based) and where its keyword stands in the line; -1 when none takes it.
int findcommand(std::string_view line, size_t& at);
// The first keyword of entry n of SCRIPTCMD ("" past the end).
std::string_view commandkeyword(int n);

} // namespace shell
