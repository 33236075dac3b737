// The spine of `torvane`: the application main that the window shell calls
// once its window exists, the start-up sequence that brings every setting,
// table and database into memory and then runs a script or the interactive
// loops, and the one exit routine through which every way out of the program
// passes (the Exit menu command, the window's close, the screen library's
// fatal errors, a restart, a held database in a headless run).
//
// Start-up and exit are strict sequences (startup.cpp names each step):
// later code relies on the order in which settings are read, the databases
// opened and files written. The settings files are written at exit only once
// start-up has opened the databases, so an exit during start-up (a restart
// for the window size, a headless run giving up on a held database) leaves
// "dbparms.fil" and "cmselected" as they were.
//
// A script named on the command line runs in batch mode (shell/script) and
// the program then exits; otherwise the race-program loop (shell/session.h)
// runs until a restart is asked for.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shell {

constexpr const char* kHomeRoot = "\\torvroot";
constexpr const char* kColourBlindFile = "\\torvroot\\colorblind.txt";
// The window-size question: asked while the marker is present.
constexpr const char* kWindowSizeMarker = "\\torvroot\\howbig.plt";
constexpr const char* kWindowSizeForm = "\\torvroot\\howbig.tmp";
constexpr uint8_t kChoiceLarger = 1, kChoiceSmaller = 2, kChoiceKeep = 3;
constexpr uint8_t kModeLargerPanel = 5, kModeSmallerPanel = 4;
// The per-run file, named by the time of the start, and every such file.
constexpr const char* kRunFileFormat = "\\torvroot\\prog%04d%02d%02d%02d%02d%02d.fil";
constexpr const char* kRunFilePattern = "\\torvroot\\prog*.fil";
// The one-time migrations: the notice of the update, the old update
// programs, and the marker that decides the pay data set.
constexpr const char* kUpdateForm = "\\torvroot\\update.tmp";
constexpr const char* kOldUpdatePrograms = "tv*.exe";
constexpr const char* kPayDataMarker = "\\torvroot\\f2013_51a.fil";
// Files waiting to be imported.
constexpr const char* kWaitingZipFiles = "\\torvroot\\inpfiles\\*.zip";
constexpr const char* kInterviewFile = "\\torvroot\\dointerview.fil";
constexpr const char* kBookFile = "\\TORVROOT\\DOGS.BK";
// Exit.
constexpr const char* kExitMessage = "Torvane is Exiting...Please Wait";
constexpr const char* kToteStopMessage = "SHUTTING DOWN LIVETOTEBOARD";
constexpr const char* kMethodTableMessage =
    "Torvane could not FREE the METHODDATATABLE BUFFER...EXIT and RESTART Torvane";
constexpr const char* kComponentTableMessage =
    "Torvane could not FREE the COMPONENTDATATABLE BUFFER...EXIT and RESTART Torvane";
constexpr const char* kResultsFile = "\\torvroot\\results.txt";
constexpr const char* kScreenModeFile = "\\torvroot\\screenres.fil";
// On a restart this program is started again, with an argument of blanks
// (no script).
constexpr const char* kRestartProgram = "\\torvroot\\Torvane.Exe";
constexpr const char* kRestartArgument = "  ";

// Start-up's process-wide state. Lives for the whole run; tests reset it by
// assigning a fresh instance. The window mode is screen::winshell.savedmode
// (1-6), the help page screen::input.helppage, the colour-blind switch
// screen::colourblind.
struct STARTSTATE {
    std::string homeroot;         // the data root, also the current folder
    std::string batchscript;      // the script named on the command line; empty: interactive
    std::string runfile;          // "prog...fil" of this run
    std::string bookpath;         // the book the race screens page through
    uint8_t bookpage = 0;         // its current page
    bool optionsread = false;     // the option files and the usage word are read: exit writes them back
    bool startupdone = false;     // the databases are open: exit writes the settings
    bool restartrequest = false;  // exit starts the program again
    // The failures of the set already said on standard error: each is said
    // there once a run (the status line says it at every click that meets it).
    std::vector<std::string> failuressaid;
    // The end of the process, with its status: flushes the output and exits.
    // Tests put their own here to see what the exit routine did before it.
    void (*endprocess)(int status) = nullptr;
};
extern STARTSTATE startstate;

// The application main (installed as screen::services.appmain): the home
// folder as the current folder, the colour-blind switch, the screen library
// started, the script argument taken, then startup. Never returns.
void appmain(int16_t argc, char** argv);

// The start-up sequence and the main driver; ends in exitprogram.
void startup();

// The one exit routine (installed as screen::services.exitprogram): ends the
// process with screen::exitstatus. Returns only when a test's endprocess
// does.
void exitprogram();

// Ends the program with status 1 after an import run found the database set
// held by another window (importer::kImportHeld: the run has shown and
// reported it). Called by the shell's tops that run the import driver:
// start-up, the race-program loop, the end of a script.
void endheldset();

// Opens the database set for a menu command or page action (shared 1, alone
// 0). False when it did not open: the reason is on the status line and
// standard error, and when the wait for another window was given up (no
// user to answer) the program has been ended as endheldset does.
bool opensetforcommand(int shared);
// The set for a menu command or a screen that reads it (the card choice,
// the race choice): true when it is open, or opens now (shared). A set that
// stays closed (one found damaged at start-up, say) has its reason said as
// opensetforcommand says it, so each click that cannot go on for want of the
// set says why, for as long as it stays so.
bool needsetforcommand();

// The status line of a failed open of the set (`error` as the open left it
// in racedb.lasterror): the whole reason where the line holds it. A damaged
// set's reason, longer, gives way to the file's name, the damage and the
// repair, so the user learns what to run; standard error keeps it whole.
constexpr const char* kDamageRepair = "...REPAIR: DBTOOL REPAIR";
std::string setfailureline(const std::string& error);
void saysetfailure();
// Damage a read met in the set since it was last said (store::setdamage):
// said as a failed open's reason is, then forgotten. False when none was.
bool saysetdamage();

// Installs appmain and exitprogram into the screen library's services. The
// start-up wiring (shell/wiring.cpp) calls it.
void installstartup();

} // namespace shell
