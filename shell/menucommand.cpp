#include "shell/menucommand.h"

#include <cerrno>

#include "builder/columnbuilder.h"
#include "builder/formchart.h"
#include "builder/method.h"
#include "engine/calcjob.h"
#include "engine/displaysiface.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "import/convertimports.h"
#include "online/connection.h"
#include "online/exchange.h"
#include "online/host.h"
#include "online/services.h"
#include "online/transfer.h"
#include "online/updates.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/records.h"
#include "platform/signals.h"
#include "reports/cardexports.h"
#include "reports/printtabs.h"
#include "reports/selvanna.h"
#include "screen/coloredit.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/geometry.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "shell/choosers/pickfile.h"
#include "shell/customize.h"
#include "shell/helpmenu.h"
#include "shell/neighbours.h"
#include "shell/pageaction.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "shell/script/simulcast.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/watchlist.h"
#include "store/racedb.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace shell {

MENUSTATE menustate;

namespace {

uint8_t& lastpick() { return screen::winshell.mousecode; }
builder::METHODSTATE& method() { return builder::methodstate; }
engine::RACESTATE& race() { return engine::racestate; }

void editor(const char* file, bool wait = false) { screen::runprogram(wait, true, "notepad.exe", file); }

// A help text the program ships, in the editor; a missing one is said on
// the status line instead (an editor would show an empty page, or nothing).
void helptext(const char* file) {
    if (platform::fileExists(file)) {
        editor(file);
        return;
    }
    std::string name(file);
    if (const size_t cut = name.find_last_of('\\'); cut != std::string::npos) name.erase(0, cut + 1);
    screen::keepnotice(std::string(kHelpTextMissing) + name, screen::kColourError);
}
void opener(std::string_view what) { screen::runprogram(false, true, "explorer.exe", what); }

// ---- The server notice ---------------------------------------------------------------

void servenotice() {
    online::ONLINESTATE& os = online::onlinestate;
    if (os.updatestate == 2) {
        const std::string page = online::serversettings().messagepage;
        if (!page.empty()) showmessageonce(page, kHomeRoot);
    }
    os.updatestate = 0;
}

// ---- Print runs ------------------------------------------------------------------------

// The current method over the card from race 1 into the open print file.
// The race asked for next is the one after the race the loader took (it
// moves on past a missing race); with no method chosen nothing is printed.
void runcard() {
    if (method().METHODTYPE == builder::kMethodNone) return;
    race().racenumber = 1;
    while (builder::raterace() != -1) {
        if (race().racenumber >= kLastRaceOfCard) break;
        race().racenumber = int16_t(race().racenumber + 1);
    }
}

// Prints the card into `file` with the notice `form`; the race on display
// and the print state are as before afterwards. False when the file cannot
// be created (nothing run) or written whole (said, no editor opened).
bool printcard(const std::string& file, const char* form) {
    lastpick() = 0;
    race().noadvance = 0;
    engine::displays.printrace = engine::kPrintWholeCard;
    const int16_t kept = race().racenumber;
    race().racenumber = 0;
    screen::showform(form, 1, screen::kFormShow);
    if (!engine::openprintfile(file)) {
        engine::displays.printrace = engine::kPrintNone;
        race().racenumber = kept;
        return false;
    }
    engine::displays.printpath = file;
    runcard();
    engine::displays.printrace = engine::kPrintNone;
    // A print that could not be written is said; the last whole file there
    // is an older print, not shown as this one.
    const bool printed = engine::finishprintfile();
    race().racenumber = kept;
    if (method().METHODTYPE != builder::kMethodNone) builder::raterace();
    if (!printed) return false;
    editor(file.c_str(), true);
    return true;
}

bool plainname(std::string_view name) {
    return !name.empty() && name.find_first_of("\\/:") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

void cmdprintsingle() { printsinglerace(); }
void cmdprintcard() { printwholecard(); }

void cmdprintcsv() {
    if (method().METHODTYPE != builder::kMethodFile) {
        screen::keepnotice(kCsvNeedsMethodFile, screen::kColourError);
        return;
    }
    const std::string file = csvtipsheetname(
        race().track, race().date,
        std::string_view(method().method.name, strnlen(method().method.name, builder::kMethodNameBytes)));
    if (file.empty()) {
        screen::keepnotice(kCsvNoName, screen::kColourError);
        return;
    }
    // The card's races are read again from the set.
    if (!needsetforcommand()) return;
    // A home made without the folder gets it here.
    const std::string folder(kCsvFolder, std::strlen(kCsvFolder) - 1);
    if (!platform::folderExists(folder)) platform::makeFolder(folder);
    const int16_t format = engine::displays.exportformat;
    engine::displays.exportformat = kCsvExportFormat;
    if (!printcard(file, kPrintCsvForm))
        screen::keepnotice(kCsvNotWritten + platform::realPath(file), screen::kColourError);
    engine::displays.exportformat = format;
}

// ---- Launches and owners ----------------------------------------------------------------

void cmdselectprogram() { lastpick() = online::totestate() == 1 ? 1 : 2; }

void cmdhorseprofile() {
    const uint8_t choice = screen::pickchoice(kProfileChoiceForm, nullptr, true);
    if (choice == 0 || choice == 3) return;
    char* picked = nullptr;
    const std::string folder = kHorseProfileFolder;
    const int rc = pickfile(folder + "\\*.txt", "horsepro.tmp", "Horse Profiles Menu", "lr", picked, 0);
    if (rc == -1) {   // nothing to pick: a new installation has no list yet
        platform::makeFolder(folder);
        screen::keepnotice(kNoHorseProfiles + platform::realPath(folder), screen::kColourError);
    }
    if (rc != 1) return;
    const std::string path = folder + "\\" + picked;
    if (!plainname(picked) || !platform::fileExists(path)) return;
    if (choice == 1) {
        editor(path.c_str(), true);
    } else if (loadwatchlist(path) > 0) {
        watchlistscreen();
    } else {
        screen::keepnotice(kWatchListEmpty, screen::kColourError);
    }
}

void cmdprofilescreen() { tuning::profilescreen(); }

void cmdexport() { lastpick() = importer::convertimports(0) != 0 ? 2 : 0; }

void cmdexport2pp() {
    if (needsetforcommand()) reports::exportprogram2pp(screen::winshell.programname);
}
void cmdlatestupdate() { online::getlatestupdate(); }
void cmddatalibrary() { opener(screen::input.helppage); }

void cmdsetup() {
    customizemenu();
    lastpick() = 0;
}

void cmdedithelp() { helptext("trhelp.txt"); }
void cmdtrouble() { editor("trouble.txt"); }
void cmdlimitedpayoffs() { screen::runprogramargs(false, "notepad.exe", {"\\torvroot\\limitpayoffs.txt"}); }

void cmdshipper() {
    int16_t& flag = race().csr;
    const int16_t kept = flag;
    flag = int16_t(screen::pickchoice(kShipperForm, nullptr, true) - 1);
    if (flag == -1) flag = kept;
    lastpick() = 0;
    tuningoff();
}

void cmdforcedirt() { race().forcedirt = race().forcedirt ? 0 : 1; }

void cmdcolours() { screen::editcolors(); }

// ---- Window size ----------------------------------------------------------------------------

// Modes of the window-size commands: 1-3 the sizes, 4-6 the same with the
// side tab panel; the least desktop mode each needs.
void windowsize(uint8_t mode) {
    const uint8_t size = mode > 3 ? uint8_t(mode - 3) : mode;
    if (size > 1) {
        // The desktop decides: screenclass picks the largest mode it allows.
        const uint8_t running = screen::winshell.screenmode;
        screen::winshell.screenmode = 0;
        int32_t w = 0, h = 0;
        screen::screenclass(w, h);
        const uint8_t allowed = screen::winshell.screenmode;
        screen::winshell.screenmode = running;
        if (size == 2 ? allowed < 2 : allowed != 3) {
            screen::beep(-1);
            char text[160];
            std::snprintf(text, sizeof text, kWindowTooLarge, size == 2 ? "MEDIUM" : "LARGE",
                          int(screen::modewidth(size)), int(screen::modeheight(size)), int(w), int(h),
                          allowed >= 2 ? "MEDIUM" : "SMALL");
            screen::keepnotice(text, screen::kColourError);
            return;
        }
    }
    screen::winshell.savedmode = mode;
    startstate.restartrequest = true;
}

void cmdsmall() { windowsize(1); }
void cmdmedium() { windowsize(2); }
void cmdlarge() { windowsize(3); }
void cmdsmalltab() { windowsize(4); }
void cmdmediumtab() { windowsize(5); }
void cmdlargetab() { windowsize(6); }

// ---- Handicapping tools ------------------------------------------------------------------

void cmdtoolshelp() {
    helptext("\\torvroot\\METHOD.TXT");
    opener(std::string(kHelpSite) + "//videos.htm");
}

// The live tote board. The view turns to the board only once it runs: after
// a failed start request the view stays as it was.
void cmdlivetote() {
    screen::printat(kLiveToteMessage, 0, 0, screen::kColourInfo);
    liveboard(3);
}

void cmdwager() { online::wageronline(); }

void cmdstandard() {
    tuningoff();
    // Chosen again, the card does not change: say why.
    if (method().METHODTYPE == builder::kMethodStandard)
        screen::keepnotice(kStandardAlready, screen::kColourInfo);
    method().METHODTYPE = builder::kMethodStandard;
    lastpick() = 0;
}

void methodfile(const char* name) {
    tuningoff();
    lastpick() = 0;
    if (screen::buildermode) return;
    method().METHODTYPE = builder::kMethodFile;
    builder::METHOD m{};
    if (platform::readrecord(std::string(kMethodsFolder) + name, &m, 1, sizeof m) == int(sizeof m)) {
        method().method = m;
        return;
    }
    // The method buffer stays as it was: the card the user sees next is not
    // the method asked for, so say why.
    screen::keepnotice(std::string(kMethodMissing) + name, screen::kColourError);
}

void cmdpace() { methodfile("M_BPace.MET"); }
void cmdpacerating() { methodfile("M_APR.MET"); }
void cmdpaceratingjockey() { methodfile("M_APRJ.MET"); }
void cmdpaceclassjockey() { methodfile("M_APRCJ.MET"); }
void cmdoffpace() { methodfile("M_CxOPV.MET"); }

void cmdcustom() {
    tuningoff();
    menustate.custombefore = !screen::buildermode;
    menustate.custombeforetype = method().METHODTYPE;
    menustate.custombeforemethod = method().method;
    method().METHODTYPE = builder::kMethodFile;
    lastpick() = 0;
    if (!screen::buildermode) method().method = builder::METHOD{};
}

void cmdsuperhandicap() {
    screen::printat(kSuperHandicapMessage, 0, 0, screen::kColourInfo);
    const int16_t kept = race().racenumber;
    if (superhandicap(0) != 1) return;
    engine::tuning.tunemode = 0;
    store::closedatabases();
    if (!opensetforcommand(1)) return;
    setbatchmode(false);
    printwholecard();
    race().racenumber = kept;
}

void cmdprecision() { supertuneprecisionentry(); }

void cmdbacktest() {
    store::closedatabases();
    if (opensetforcommand(0))
        tuning::backtest();
    else if (store::racedb.held)
        return;
    store::closedatabases();
    opensetforcommand(1);
}

void cmdformchart() { builder::formchart(); }

// The answer to the stop question among the keys the last drain put in the
// input ring: 'Y' (Y or Enter), 'N' (N), or 0. The ring is emptied: the
// hosting reads nothing else from it.
char stopanswer() {
    char answer = 0;
    uint8_t b = 0;
    while (screen::typedchar(b)) {
        if (b == 'y' || b == 'Y' || b == '\r' || b == '\n') answer = 'Y';
        else if (b == 'n' || b == 'N') answer = 'N';
    }
    return answer;
}

// The hosting mode: between passes of the input pump the requests the
// connections hand over are served one at a time (never inside the pump);
// with none waiting the loop sleeps until one comes (or a short while, for
// the window's input). F1 shows where and for whom it listens; Esc or the
// right button asks whether to stop, and Y (or Enter) stops the hosting
// and goes back to the track choice. A stop request (a signal) goes to the
// exit routine.
void cmdhosting() {
    if (online::hoststate.on) {   // already hosting: nothing starts it twice
        screen::printat(kHostingRunning, 0, 0, screen::kColourError);
        return;
    }
    online::hoststart();
    lastpick() = 0;
    screen::ringclear();
    bool asking = false;
    // While the hosting thread waits for a server of the address publishing
    // (the page that tells the address, the FTP server), a wait for that
    // server: it says so, and Esc, the right button or a click ends it and
    // the hosting with it (the fetch is cancelled within about a second).
    std::optional<online::SERVERWAIT> publishing;
    std::string waitingfor;
    while (online::hoststate.on) {
        if (platform::stopRequested()) {
            screen::exitprogram();
            break;
        }
        if (const std::string server = online::hostpublishserver(); server != waitingfor) {
            publishing.reset();
            waitingfor = server;
            if (!server.empty()) publishing.emplace(server);
        }
        if (publishing) {
            if (publishing->pass()) {
                online::hoststop();
                lastpick() = 2;   // back to the track choice
                break;
            }
            online::hostpump();   // the publishing's texts
            online::hostwait(kHostingPollMs);
            continue;
        }
        const uint32_t f1 = screen::input.f1presses;
        screen::grmouse(screen::kGrDrain);
        const char answer = stopanswer();
        if (asking && (answer == 'Y' || answer == 'N' || screen::winshell.mousecode == 2)) {
            asking = false;
            if (answer == 'Y') {
                online::hoststop();
                screen::printat(kHostingStopped, 0, 0, screen::kColourInfo);
                lastpick() = 2;   // back to the track choice
                break;
            }
            screen::printat(online::hostmodetext(), 0, 0, screen::kColourError);
        } else if (screen::winshell.mousecode == 2 && online::hoststate.ended) {
            // The hosting never served (its failure is on the status line):
            // nothing to ask.
            online::hoststop();
            lastpick() = 2;
            break;
        } else if (screen::winshell.mousecode == 2) {
            asking = true;
            screen::printat(kHostingStopQuestion, 0, 0, screen::kColourError);
        } else if (screen::input.f1presses != f1) {
            screen::printat(online::hostinfotext().c_str(), 0, 0, screen::kColourInfo);
        }
        screen::winshell.mousecode = 0;
        if (online::hostpump()) {
            // A handler's text took the status line: the question stays.
            if (asking) screen::printat(kHostingStopQuestion, 0, 0, screen::kColourError);
            continue;
        }
        online::hostwait(kHostingPollMs);
    }
}

// ---- Method builder ------------------------------------------------------------------------

void builder(int (*menu)(), bool buildmethod) {
    screen::winshell.pendingid = 0;
    screen::winshell.pendingflag = 0;
    const int16_t kept = method().METHODTYPE;
    const builder::METHOD keptmethod = method().method;
    int rc = 0;
    const bool ran = !screen::buildermode;
    if (ran) {
        rc = menu();
        if (rc != 0) {
            lastpick() = 0;
            if (buildmethod) screen::winshell.formname = "\x01";
            // Left with no method named (a new one begun and not saved):
            // back to the card as it was, not on to the method list.
            if (buildmethod && method().method.name[0] == 0 && restorablemethod(kept, keptmethod)) {
                method().METHODTYPE = kept;
                method().method = keptmethod;
            }
        }
        // The builder's menu bar goes with the method builder, however it
        // was left.
        if (buildmethod) screen::buildermode = 0;
    }
    if (buildmethod) menustate.buildernotice = !ran || rc == 0;
    if (!ran || rc == 0) method().METHODTYPE = kept;
}

void cmdbuildhelp() { helptext("\\torvroot\\builder.txt"); }
void cmdbuildcolumn() { builder(builder::columnmenu, false); }
void cmdbuildmethod() { builder(builder::methodmenu, true); }
void cmddeletecolumn() { opener("\\torvroot\\columns"); }
void cmddeletemethod() { opener("\\torvroot\\methods"); }

// ---- Scripts -----------------------------------------------------------------------------------

// A script chosen on the file picker: its path with ".SCRIPT" in place of
// everything from the first '.'; "" when nothing was chosen or the name has
// no '.'. `rc` is the picker's result.
std::string pickscript(int& rc) {
    char* picked = nullptr;
    rc = pickfile("\\torvroot\\*.script", "getfolder.tmp", "SCRIPT FILE SELECTION", "lr", picked, 0);
    if (rc != 1 || !plainname(picked)) return {};
    std::string path = std::string("\\torvroot\\") + picked;
    const size_t dot = path.find('.');
    if (dot == std::string::npos) return {};
    return path.substr(0, dot) + ".SCRIPT";
}

void cmdscripthelp() { helptext("\\torvroot\\scripthelp.txt"); }

void cmdeditscript() {
    const std::string kept = screen::winshell.programname;
    int rc = 0;
    const std::string path = pickscript(rc);
    if (!path.empty()) editor(path.c_str());
    screen::winshell.programname = kept;
    lastpick() = 0;
}

void cmdrunscript() {
    engine::RACESTATE& rs = race();
    char track[sizeof rs.track], date[sizeof rs.date];
    std::memcpy(track, rs.track, sizeof track);
    std::memcpy(date, rs.date, sizeof date);
    const int16_t racenumber = rs.racenumber;
    const std::string programname = screen::winshell.programname;
    const std::string profilefolder = engine::tuning.profilefolder;
    const std::string profilename = engine::tuning.profilename;
    auto restore = [&] {
        std::memcpy(rs.track, track, sizeof track);
        std::memcpy(rs.date, date, sizeof date);
        rs.racenumber = racenumber;
        screen::winshell.programname = programname;
        engine::tuning.profilefolder = profilefolder;
        engine::tuning.profilename = profilename;
    };
    int rc = 0;
    const std::string path = pickscript(rc);
    if (rc <= 0) {
        screen::winshell.programname = programname;
        lastpick() = 0;
        return;
    }
    if (!path.empty()) runscriptfile(path, SCRIPTFROM::Menu);
    setbatchmode(false);
    engine::cardstate.printculling = 1;
    lastpick() = 0;
    restore();
}

// ---- Wager testing, race tabs, help, exit ------------------------------------------------

void cmdwagerhelp() { helptext("\\torvroot\\MYPICKS.TXT"); }
void cmdwagertests() { reports::selvannamenu(reports::kSelvannaWagerTests); }
void cmdeditselvanna() {
    reports::selvannamenu(reports::kSelvannaEdit);
    lastpick() = 0;
}
void cmdrunselvanna() {
    reports::selvannamenu(reports::kSelvannaImport);
    lastpick() = 0;
}
// The race tabs filled with the cards of a day; a day without a stored card
// says so (the tabs are left empty).
void tabsofday(int n, const char* day) {
    if (reports::printtabs(n) > 0) return;
    const platform::LocalTime now = platform::localNow();
    int y = 0, m = 0, d = 0;
    platform::dateOfDay(platform::dayNumber(now.year, now.month, now.day) + n, y, m, d);
    char date[16], text[160];
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", m, d, y % 10000);
    std::snprintf(text, sizeof text, kNoCardsOfDay, day, date);
    screen::keepnotice(text, screen::kColourError);
}

void cmdtabstoday() { tabsofday(0, "TODAY"); }
void cmdtabstomorrow() { tabsofday(1, "TOMORROW"); }
void cmdtabsyesterday() { tabsofday(-1, "YESTERDAY"); }
// True when some race tab holds a race.
bool anytab() {
    const auto& tabs = reports::reportstate.tabs;
    return std::any_of(std::begin(tabs), std::end(tabs), [](const reports::PRINTTAB& t) { return t.track[0] != 0; });
}

// The race tabs printed; with no tab holding a race there is nothing to
// print, which is said rather than an empty file shown. The print run
// leaves the simulcast mode (the shell's) as it found it.
void cmdtabsprint() {
    if (!anytab()) {
        screen::keepnotice(kNoTabsToPrint, screen::kColourError);
        return;
    }
    const uint8_t mode = simulcast.flag;
    reports::printtabs(reports::kTabsPrint);
    simulcast.flag = mode;
}
// A clear of tabs that hold no race changes nothing the user sees: said.
void cmdtabsclear() {
    if (!anytab()) screen::keepnotice(kNoTabsToClear, screen::kColourInfo);
    reports::printtabs(reports::kTabsClear);
}
void cmdhelp() { helpmenu(); }
void cmdexit() { screen::exitprogram(); }

// The command table, in the order of the menus.
const MENUROW kRows[] = {
    {40010, "/File/Select_Race_Program.htm", kYes, cmdselectprogram, kNo},
    {40189, "/File/Select_Horse_Profile.htm", kYes, cmdhorseprofile, kYes},
    {40011, "/File/Set_Track_Profile_Folders.htm", kYes, cmdprofilescreen, kYes},
    {40014, "/File/Print_Single_Race_of_Tipsheet.htm", kYes, cmdprintsingle, kYes},
    {40013, "/File/Print_Entire_Tipsheet.htm", kYes, cmdprintcard, kYes},
    {40185, nullptr, kHintMethodFile, cmdprintcsv, kYes},
    {40012, "/File/Export.htm", kYes, cmdexport, kNo},
    {40187, nullptr, kNo, cmdexport2pp, kYes},
    {40016, "/File/Latest_Update.htm", kYes, cmdlatestupdate, kYes},
    {40162, "/Data_Library/index.htm", kYes, cmddatalibrary, kYes},
    {40193, "/File/Customize.htm", kYes, cmdsetup, kNo},
    {40024, "/Edit/Help.htm", kYes, cmdedithelp, kNo},
    {40036, "/Edit/Convert_Shipper_Ratings.htm", kYes, cmdshipper, kNo},
    {40149, "/Edit/Force_Dirt.htm", kYes, cmdforcedirt, kYes},
    {40021, "/Edit/Trouble_Comments_File.htm", kYes, cmdtrouble, kNo},
    {40188, nullptr, kNo, cmdlimitedpayoffs, kNo},
    {40152, "/Edit/Colors.htm", kYes, cmdcolours, kNo},
    {40154, "/Edit/Window_Size.htm", kYes, cmdsmall, kNo},
    {40155, "/Edit/Window_Size.htm", kYes, cmdmedium, kNo},
    {40156, "/Edit/Window_Size.htm", kYes, cmdlarge, kNo},
    {40179, "/Edit/Window_Size.htm", kYes, cmdsmalltab, kNo},
    {40178, "/Edit/Window_Size.htm", kYes, cmdmediumtab, kNo},
    {40180, "/Edit/Window_Size.htm", kYes, cmdlargetab, kNo},
    {40031, "/Handicapping_Tools/Help.htm", kYes, cmdtoolshelp, kYes},
    {40094, "/Handicapping_Tools/Start_Live_Tote_Board.htm", kYes, cmdlivetote, kYes},
    {40191, nullptr, kNo, cmdwager, kNo},
    {40032, "/Handicapping_Tools/Select_Standard_Method.htm", kYes, cmdstandard, kYes},
    {40033, "/Handicapping_Tools/Select_Pace_Method.htm", kYes, cmdpace, kYes},
    {40034, "/Handicapping_Tools/Select_Pace_Rating_Method.htm", kYes, cmdpacerating, kYes},
    {40158, "/Handicapping_Tools/Select_Pace_Rating_Jockey_Method.htm", kYes, cmdpaceratingjockey, kYes},
    {40161, "/Handicapping_Tools/Select_Pace_Class_Jockey_Method.htm", kYes, cmdpaceclassjockey, kYes},
    {40135, "/Handicapping_Tools/Select_Off_Pace_Method.htm", kYes, cmdoffpace, kYes},
    {40035, "/Handicapping_Tools/Select_Custom_Method.htm", kYes, cmdcustom, kYes},
    {40037, "/Handicapping_Tools/Super_Handicap_Entire_Card.htm", kYes, cmdsuperhandicap, kNo},
    {40160, "/Handicapping_Tools/Supertune_Track_Profile.htm", kYes, cmdprecision, kYes},
    {40159, "/Handicapping_Tools/Backtest_Track_Profile.htm", kYes, cmdbacktest, kYes},
    {40157, "/Handicapping_Tools/Display_Form_Chart.htm", kYes, cmdformchart, kNo},
    {40192, "/Handicapping_Tools/ZEZaz_Hosting_Mode.htm", kYes, cmdhosting, kNo},
    {40061, "/Custom_Method_Builder/Help.htm", kYes, cmdbuildhelp, kYes},
    {40062, "/Custom_Method_Builder/Build_Column.htm", kYes, cmdbuildcolumn, kNo},
    {40063, "/Custom_Method_Builder/Build_Method.htm", kYes, cmdbuildmethod, kNoticeBuilder},
    {40064, "/Custom_Method_Builder/Delete_Column.htm", kYes, cmddeletecolumn, kYes},
    {40065, "/Custom_Method_Builder/Delete_Method.htm", kYes, cmddeletemethod, kYes},
    {40071, "/Scripting/Help.htm", kYes, cmdscripthelp, kYes},
    {40072, "/Scripting/Edit_Script.htm", kYes, cmdeditscript, kNo},
    {40073, "/Scripting/Run_Script.htm", kYes, cmdrunscript, kNo},
    {40091, "/Wager_Testing/Help.htm", kYes, cmdwagerhelp, kYes},
    {40092, "/Wager_Testing/Run_Multiple_Wager_Tests.htm", kYes, cmdwagertests, kYes},
    {40163, "/Wager_Testing/Edit_Selvanna_File.htm", kYes, cmdeditselvanna, kNo},
    {40164, "/Wager_Testing/Run_Selvanna.htm", kYes, cmdrunselvanna, kNo},
    {40170, nullptr, kNo, cmdtabstoday, kNo},
    {40171, nullptr, kNo, cmdtabstomorrow, kNo},
    {40172, nullptr, kNo, cmdtabsyesterday, kNo},
    {40183, nullptr, kNo, cmdtabsprint, kNo},
    {40184, nullptr, kNo, cmdtabsclear, kNo},
    {40101, "/Help.htm", kYes, cmdhelp, kYes},
    {40102, "/Exit.htm", kNo, cmdexit, kNo},
};

// The commands whose way is back to the track and card choice: Select Race
// Program, and Export once the import driver asks for it.
constexpr uint32_t kBackCommands[] = {40010, 40012, 40192};

bool leadsback(uint32_t id) { return std::find(std::begin(kBackCommands), std::end(kBackCommands), id) != std::end(kBackCommands); }

} // namespace

const MENUROW* findmenurow(uint32_t id) {
    for (const MENUROW& r : kRows)
        if (r.id == id) return &r;
    return nullptr;
}

const MENUROW* menurows(int& count) {
    count = int(std::size(kRows));
    return kRows;
}

bool f1known() {
    if (!screen::input.f1used && platform::fileExists(screen::kF1UsedFile)) screen::input.f1used = 1;
    return screen::input.f1used != 0;
}


void tuningoff() { tuning::tuningoff(); }

void printsinglerace() {
    lastpick() = 0;
    race().noadvance = 0;
    // A print file that cannot be made (a folder in its place) is said.
    if (!engine::printonerace(race().racenumber)) {
        engine::saynotprinted(errno);
        return;
    }
    screen::showform(engine::kPrintForm, 1, screen::kFormShow);
}

void printwholecard() { printcard(engine::kPrintFile, engine::kPrintForm); }

std::string csvtipsheetname(std::string_view track, std::string_view date, std::string_view name) {
    if (track.size() < 3 || date.size() < 8 || !plainname(name)) return {};
    const std::string letters(track.substr(0, track[2] == ' ' ? 2 : 3));
    return std::string(kCsvFolder) + letters + "_" + std::string(name) + "_" + std::string(date.substr(0, 8)) +
           ".CSV";
}

void liveboard(int mode) {
    if (online::openliveboard(mode) || online::checkcancelled()) return;
    screen::keepnotice(kLiveToteFailed, screen::kColourError);
}

void supertuneprecisionentry() {
    int16_t& precision = tuning::tunerun.supertuneprecision;
    precision = int16_t(engine::valuepanel(float(precision), 0, 100, 3, kPrecisionForm));
}

void menucommand() {
    lastpick() = 0;
    const MENUROW* row = findmenurow(screen::winshell.pendingid);
    if (!row) return;
    if (row->help) screen::input.helppage = std::string(kHelpSite) + row->help;
    const bool hint = row->hint == kYes ||
                      (row->hint == kHintMethodFile && method().METHODTYPE == builder::kMethodFile);
    if (hint && !f1known()) {
        menustate.hintsshown++;
        screen::showchoice(kF1HintForm, nullptr);
    }
    menustate.buildernotice = false;
    row->action();
    // A data file cut short by another program under the command: its job
    // stopped there; the notice stays until the next command.
    if (platform::filesCut()) {
        screen::keepnotice(platform::cutFileName() + engine::kFileCutAdvice, screen::kColourError);
        platform::forgetFileCuts();
        store::forgetsetdamage();
    }
    // Damage a read met in the set: its file and the repair, as a damaged
    // set's open says them.
    saysetdamage();
    // A dialog left with Esc or the right button leaves its back pick behind;
    // only the commands that lead to the track choice go there.
    if (lastpick() == 2 && !leadsback(row->id)) lastpick() = 0;
    if (row->notice == kYes || (row->notice == kNoticeBuilder && menustate.buildernotice)) servenotice();
}

void installmenu() { screen::services.menucommand = menucommand; }

bool restorablemethod(int16_t kind, const builder::METHOD& m) {
    return kind == builder::kMethodStandard || (kind == builder::kMethodFile && m.name[0] != 0);
}

} // namespace shell
