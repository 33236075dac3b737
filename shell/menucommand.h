// The menu command dispatcher. A menu choice (or F2, F6/F10, the script's
// HOST MODE) only makes its command pending; the race screens' wait calls
// `menucommand`, which consumes it through one table of (id, help page,
// hint, action, notice): it points F1 at the command's help page, shows
// the F1 hint until the user has once used F1, runs the action and, for
// most commands, serves the server notice left waiting.
//
// Commands owned here: the print runs (one race, the whole card, the CSV
// tip sheet), the method choices with the shipped method files, the shipper
// rating and force-dirt switches, the window size, the script editing and
// run, the SuperTune precision, the live tote board's start, the hosting
// mode and the partner wagering site. The rest call their owners (or their
// least forms, shell/neighbours.h).
//
// Without a window every form here answers at once (no input: a right
// click), so a command never waits in a test or batch run.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "builder/method.h"
#include "online/servers.h"
#include "online/toteboard.h"

namespace shell {

// The forms of the commands.
constexpr const char* kF1HintForm = "\\torvroot\\f1button.tmp";
constexpr const char* kShipperForm = "\\torvroot\\entrsf.tmp";
constexpr const char* kProfileChoiceForm = "\\torvroot\\seledit.tmp";
constexpr const char* kHorseProfileFolder = "\\torvroot\\horseprofiles";
constexpr const char* kPrecisionForm = "\\torvroot\\entrval7.tmp";
// The partner wagering site (online/toteboard.h, which the board's item
// and the menu's command both call): its sign-up form, the address
// remembered once the user has an account, the sign-up address shipped
// with the program, and its home page (online/servers.h).
using online::kSignUpForm;
using online::kSignedUpFile;
using online::kWagerOnlineFile;
using online::kAddressRecordBytes;
using online::kWagerSite;
constexpr const char* kSuperHandicapMessage =
    "SUPER-HANDICAP SELECTED...FOLLOW THE SCREEN INSTRUCTIONS BELOW";
constexpr const char* kLiveToteMessage = "Live ToteBoard Selected...Please Wait";
constexpr const char* kLiveToteFailed = "THE LIVE TOTE BOARD DID NOT START: NO ANSWER FROM THE SERVER...TRY LATER";
// Said when a help text is missing from the home folder, followed by its name.
constexpr const char* kHelpTextMissing = "HELP TEXT NOT IN THE HOME FOLDER...INSTALL IT AGAIN: ";
// Said when the horse profiles' folder holds no list to pick, followed by
// the folder (made when it was missing, so the user finds it).
constexpr const char* kNoHorseProfiles = "NO HORSE PROFILES...PUT .txt LISTS IN ";
// Said when a watch list file holds no horse to show.
constexpr const char* kWatchListEmpty = "NO HORSES IN THIS WATCH LIST...LIST THEM BELOW A LINE STARTING * Begin -";
// Said when a shipped method file cannot be read, followed by its name.
constexpr const char* kMethodMissing = "METHOD FILE NOT FOUND...CHOOSE ANOTHER METHOD: methods\\";
// Said when the standard method is chosen while it rates the card already.
constexpr const char* kStandardAlready = "THE STANDARD METHOD IS ALREADY SELECTED...THE CARD SHOWN IS ITS RATING";
// Said when a command cannot do what it was chosen for, and what to do.
constexpr const char* kCsvNeedsMethodFile = "A CSV TIP SHEET NEEDS A METHOD FILE...SELECT ONE IN Handicapping_Tools";
constexpr const char* kCsvNoName = "THE CSV TIP SHEET NEEDS A CARD AND A NAMED METHOD...CHOOSE BOTH FIRST";
constexpr const char* kCsvNotWritten = "CANNOT WRITE THE CSV TIP SHEET ";
// A window size the desktop does not allow: the size, the desktop it needs
// (more than this in both), this desktop, and the largest size it allows.
constexpr const char* kWindowTooLarge = "%s NEEDS A DESKTOP OVER %dx%d; THIS ONE IS %dx%d...USE %s";
// The race tabs of a day without a card: the day and its date MM-DD-YYYY.
constexpr const char* kNoCardsOfDay = "NO CARDS FOR %s (%s) STORED...CONVERT OR DOWNLOAD THEM";
constexpr const char* kNoTabsToPrint = "NO RACE TABS TO PRINT...FILL THEM FROM Race_Tabs OR THE TAB PANEL";
constexpr const char* kNoTabsToClear = "NO RACE TABS TO CLEAR: THE TAB PANEL IS EMPTY";
constexpr const char* kCsvFolder = "\\torvroot\\pencilmethod\\";
constexpr const char* kMethodsFolder = "\\torvroot\\methods\\";
// The hosting mode's loop: how long it sleeps for the window's input when no
// request comes, and its texts.
constexpr int kHostingPollMs = 50;
constexpr const char* kHostingStopQuestion = "STOP HOSTING? Press Y to Stop, N to Go On Hosting";
constexpr const char* kHostingStopped = "ZEZaz Hosting Mode Stopped";
constexpr const char* kHostingRunning = "ZEZaz Hosting Mode is already on";
constexpr int kLastRaceOfCard = 99;   // the whole-card runs ask for no race past this

// Kinds of the hint and notice columns.
constexpr uint8_t kNo = 0, kYes = 1;
constexpr uint8_t kHintMethodFile = 2;   // the hint only with METHODTYPE 2
constexpr uint8_t kNoticeBuilder = 2;    // the notice only when the builder did not run or gave 0

// One row of the command table.
struct MENUROW {
    uint32_t id;
    const char* help;   // path on the help web host; null keeps the help page
    uint8_t hint;
    void (*action)();
    uint8_t notice;
};
// The row of a command id; null for an id without one (also 40165).
const MENUROW* findmenurow(uint32_t id);
// The rows in menu order, and their count.
const MENUROW* menurows(int& count);

// The dispatcher's process-wide state. Lives for the whole run; tests reset
// it by assigning a fresh instance.
struct MENUSTATE {
    // Build_Method serves the notice: the builder did not run or gave 0.
    bool buildernotice = false;
    // Select Custom Method empties the method buffer so that the race
    // screens ask for a method file; the method kind and buffer it found are
    // put back when the user leaves that method list without a choice (one
    // step back: the card as it was). `custombefore` while they are kept.
    bool custombefore = false;
    int16_t custombeforetype = 0;
    builder::METHOD custombeforemethod{};
    int hintsshown = 0;            // F1 hints shown in this run
};
extern MENUSTATE menustate;

// Consumes the pending command (screen::winshell.pendingid). A command's
// dialog left with Esc or the right button returns to the screen it was
// opened from: only Select Race Program, and Export when the import driver
// asks for it, lead back to the track choice (last pick 2).
void menucommand();

// True once the user has opened a help page with F1, in this run or an
// earlier one (the marker file of the screen library).
bool f1known();

// The print runs, shared with the page actions. One race: the print file
// opened, the notice shown and the race printed at its next display; the
// whole card: every race of the card into the print file, then the file in
// the editor (waiting); both leave the race on display as it was.
void printsinglerace();
void printwholecard();

// The CSV tip sheet's file for a track code (3 characters, a blank third
// for a two-letter code), a date YYYYMMDD and a method name.
std::string csvtipsheetname(std::string_view track, std::string_view date, std::string_view method);

// The SuperTune precision on its value panel (menu and page actions).
void supertuneprecisionentry();

// Whether a method kind and buffer kept aside can be put back in force
// (one step back from the method list or the method builder): the standard
// method, or a method file with a name.
bool restorablemethod(int16_t kind, const builder::METHOD& m);

// The live tote board, opened in `mode` (online::openliveboard; the menu's
// board, the card's race view); a start the server did not answer is said
// on the status line, unless the user ended the wait for the maker's
// servers, whose line already says what was not reached.
void liveboard(int mode);

// Turns the tuning mode off and empties the tuning race buffer.
void tuningoff();

// Installs menucommand into the screen library's services.
void installmenu();

} // namespace shell
