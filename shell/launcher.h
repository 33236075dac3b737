// The launcher of outside programs: the user's editor, the desktop's opener
// for web pages and folders, the converter, the batch hooks and this program
// itself on a restart all start here.
//
// Callers name programs the way the original platform did ("notepad.exe",
// "explorer.exe", "\torvroot\daltrex.exe", "prerebuild.bat") and pass the
// rest of a command line. The launcher builds that command line (it decides
// how to wait), turns it into an argument vector and starts it through
// platform/process: no text ever goes through a shell here.
//
//   program text                  started as
//   "editor", "EDITOR",           the first line of "notepad.alias" when it names an
//     "notepad.exe"                 executable, else $VISUAL, else $EDITOR (split on
//                                   blanks), else xdg-open; each argument is one file,
//                                   by its real path
//   a line holding "explorer"     xdg-open with the text after the first blank that
//                                   follows "explorer": an http or https address as it
//                                   stands, anything else as a logical path
//   "...\daltrex.exe"             the converter built beside this program
//   "...\Torvane.Exe" (any case)  this program; a blank argument gives no argument.
//                                   Without a wait (the exit routine's restart) it is
//                                   not started beside this one: it replaces this
//                                   process at its end (restartinplace), keeping the
//                                   process, its parent and its terminal
//   "*.bat"                       /bin/sh with the file's real path, then the arguments
//   "command"                     /bin/sh
//   "CMD /C ...", "z.exe"         refused: the script's SYSTEM CMD is the one place
//                                   text runs through a shell, and the archiver works
//                                   inside the program
//   anything else                 its real path, then the arguments
// The argument text of runprogram is split on blanks (double quotes hold a
// blank inside one argument), except for the editor and the opener, which
// take it as one; each text of runprogramargs is one argument.
//
// A launch releases the pointer, sets winshell.focusstate to 2, deletes
// "STATUS.FIL" and "STATUS.DAT" when it will wait for completion (so that an
// earlier run's completion is never taken for this one; other launches
// leave them, as the converter may be running meanwhile), starts the program
// and, unless told not to, waits with the input pump running:
//   focus wait       (the editor, the opener, and the command lines below)
//                    until the main window has the focus again, or takes a
//                    click, a key or a menu command, or the started program
//                    ends (looked at every kFocusWaitTickMs); at once when nothing was
//                    started or no user can answer (platform::waitsreturnatonce:
//                    then only the messages already queued are run);
//   completion wait  (every other command line) until the started program
//                    creates "\torvroot\STATUS.FIL", tried every
//                    kStatusPollMs; when the program has ended without it
//                    for kStatusGraceMs, the wait ends with a message.
// Then focusstate is 0 again. A launch without a wait leaves focusstate at 2
// for the window procedure.
//
// When no user can see them (the null window: TORVANE_HEADLESS=1 or no
// display), the editor and the opener are not started: the launch is written
// to standard error as "launch (not started): <program> <argument>". A batch
// run on a display starts them (a script's log opens at its end). The
// converter, the hooks and the restart start as always. A refused line or a
// failed start is reported on the status line (colour 195; a failed start
// names the program and what to do; kept there over the next redraw, through
// screen::keepnotice) and on standard error with the whole command line.
//
// Started programs are reaped without a wait (WNOHANG), only by their own
// process ids, so no other waiter loses a child's status: at each launch,
// during a completion wait, and at the program's exit.
//
// Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// "notepad.alias": its first line (up to kEditorAliasBytes, cut at CR or LF)
// names the user's editor. Read at each launch, so a change counts at once.
constexpr const char* kEditorAliasFile = "\\torvroot\\notepad.alias";
// The home's getting-started text: the help of pages of no menu of their own.
constexpr const char* kGettingStarted = "torvanehelp.txt";
constexpr size_t kEditorAliasBytes = 100;
// The desktop's opener of documents, folders and addresses; also the editor
// of last resort.
constexpr const char* kOpenerProgram = "xdg-open";
// The command processor for batch hooks and "command".
constexpr const char* kCommandShell = "/bin/sh";
// This program's file name, beside which it is started again on a restart.
constexpr const char* kMainProgram = "torvane";

// How often the completion wait tries "STATUS.FIL" (and pumps input).
constexpr int kStatusPollMs = 500;
// How often a focus wait looks whether its program has ended, on the timer
// kTimerFocusWait (an id beside the screen's own, screen/winshell.h).
constexpr int kFocusWaitTickMs = 250;
constexpr uint32_t kTimerFocusWait = 7;
// How long after the started program has ended the completion wait still
// looks for "STATUS.FIL" before it gives up.
constexpr int kStatusGraceMs = 2000;

// How long an editor or opener started without a wait is watched: one that
// ends with a failure in that time found nothing to open the file with (an
// opener with no program for it, an editor that needs a terminal), and the
// status line says so. How often the watch looks.
constexpr int kLaunchWatchMs = 10000;
constexpr int kLaunchWatchTickMs = 100;

enum class LaunchKind : uint8_t {
    Editor,     // the user's editor
    Opener,     // xdg-open: an address, a folder or a document
    Converter,  // daltrex
    Restart,    // this program again
    Hook,       // a ".bat" file run by /bin/sh
    Command,    // /bin/sh itself
    Program,    // a program by its path
    Refused,    // "CMD /C" lines and the archiver
};

enum class WaitKind : uint8_t { None, Focus, Completion };

// How the last launch's wait ended.
enum class WaitEnd : uint8_t {
    None,        // no wait was asked for
    FocusBack,   // the main window has the focus again
    Input,       // a click, key or menu command reached the main window
    NoUser,      // no user can answer: the queued messages were run
    NotStarted,  // refused, or the start failed (reported)
    Status,      // "STATUS.FIL" came
    NoStatus,    // the program ended without it (reported)
    ProgramEnded,  // a focus wait's program ended (the viewer closed)
};

// One launch as planned from the caller's texts.
struct LAUNCHPLAN {
    std::string commandline;        // as the original built it: decides the wait
    LaunchKind kind = LaunchKind::Program;
    WaitKind wait = WaitKind::None;
    std::vector<std::string> argv;  // what is started; empty when refused
    bool logonly = false;           // editor or opener no user can see: logged, not started
    std::string file;               // an editor's: the real path of the (last) file it is to show
};

// The help pages. The screens name them on online::kHelpSite; they are
// fetched from the help host "servers.txt" names (HELPHOST, that site by
// default). While the help host is a placeholder (a name under ".example")
// an opener launch of a help page becomes the editor with the page's local
// text (localhelp). A real help host is first asked for the page
// (online::probeurl: a few seconds at most, ended by Esc, the right button
// or a click, with a status line saying so); the page is opened in the
// browser when it answers, else the local text in the editor, the status
// line naming the host not reached.
constexpr const char* kHelpLookingFor = "LOOKING FOR THE HELP PAGES AT ";
constexpr const char* kHelpLookingHow = "...Esc FOR THE LOCAL HELP";
constexpr const char* kHelpNotReached = "HELP HOST NOT REACHED: ";
constexpr const char* kHelpLocalOpened = "...ITS LOCAL TEXT IS OPEN";
constexpr size_t kHelpHostChars = 24;   // the host and port as far as the status line shows them

// The path of an address on the help site ("/Edit/Help.htm"); false for any
// other address.
bool helppath(std::string_view address, std::string& path);

// The home's own help text (its logical path in the home folder) for an
// address on the help site: the Help item's file of the page's menu
// ("trhelp.txt" for Edit, "METHOD.TXT" for Handicapping_Tools, "builder.txt"
// for Custom_Method_Builder, "scripthelp.txt" for Scripting, "MYPICKS.TXT"
// for Wager_Testing), "torvanehelp.txt" (getting started) for every other
// page there; "" for any other address.
std::string localhelp(std::string_view address);

// Plans a launch without starting anything: `list` for the runprogramargs
// form (each text one argument), else `args` holds runprogram's one argument
// text. Reads "notepad.alias". An opener launch of a help page goes to the
// help host's address, or to the editor with its local text while that host
// is a placeholder (see above; no host is asked here). Called by the
// launches below (and tests).
LAUNCHPLAN planlaunch(bool list, bool wait, std::string_view program,
                      const std::vector<std::string>& args);

// Starts a program with one argument text (blank: none); waits unless `wait`
// is false. Returns 0. Called through screen::runprogram: F1 opens the help
// page (a real help host asked first, see above), the card and the filter
// screen open their text files in the editor.
int runprogram(bool wait, std::string_view program, std::string_view argument);
// The same with a list of arguments. Returns 0. Called through
// screen::runprogramargs (F9 opens the alert list).
int runprogramargs(bool wait, std::string_view program, const std::vector<std::string>& args);

// When a restart was asked for, replaces this process with this program
// started again; the exit routine's end of the process calls it. Returns
// only when no restart waits or it could not be started (said on standard
// error).
void restartinplace();

// Reaps every started program that has ended (no wait). Each launch calls
// it, and the program's exit (registered by installlauncher).
void reaplaunched();

// The launch timer's look at the watched editor or opener: one that has ended
// with a failure has its line put on the status line and the standard error;
// the watch and its timer end with it, or at kLaunchWatchMs.
void launchwatch();

// Whether a user can see what the editor and the opener show: false on the
// null window (their launches are only said on standard error), unless a
// test simulates a display.
bool launchesseen();

// Installs the launcher into screen::services (runprogram, runprogramargs, launchwatch)
// and the reaping at exit. The start-up wiring (shell/wiring.cpp) calls it.
void installlauncher();

// The launcher's state for the run. Reset by assigning a fresh instance
// (tests).
struct LAUNCHER {
    std::string alias;             // "notepad.alias"'s first line at the last launch; "" none
    std::vector<int> children;     // started, not yet reaped
    int lastpid = -1;              // the last program started; -1 none
    WaitEnd lastwait = WaitEnd::None;
    bool simulatedisplay = false;  // tests: the null window launches as a display would
    std::vector<std::string> restart;   // the program that replaces this one at its end
    // The editor or opener being watched (kLaunchWatchMs): its process, -1
    // none; when the watch ends; the status line should it fail.
    int watchpid = -1;
    int64_t watchuntil = 0;
    std::string watchline;
};
extern LAUNCHER launcher;

} // namespace shell
