// The menu command dispatcher, the page actions and the race-tab panel on
// the null window: every menu id with its help page, hint, notice and
// effect; the page actions through their codes; the panel's labels.
#include "shell/menucommand.h"
#include "shell/neighbours.h"
#include "shell/pageaction.h"

#include "builder/columnbuilder.h"
#include "builder/formchart.h"
#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/displaysiface.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "online/connection.h"
#include "online/host.h"
#include "online/servers.h"
#include "online/services.h"
#include "online/toteboard.h"
#include "platform/files.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "reports/payoffs.h"
#include "reports/printtabs.h"
#include "reports/selvanna.h"
#include "screen/editfield.h"
#include "shell/card.h"
#include "shell/launcher.h"
#include "shell/script/script.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "store/racedb.h"
#include "tests/shell/screensfixture.h"
#include "tools/fixturegen/fixturegen.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"
#include "tuning/tunepanel.h"
#include "tuning/backtest.h"
#include "tuning/wagertest.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

namespace {

using screenstest::ScreensTest;

class Menu : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
        testsupport::clearshippedmethods(home.path());  // its own methods and columns
        // The online commands ask a settings host that refuses at once.
        testsupport::writeFile(home / "servers.txt", "SETTINGSHOST=http://127.0.0.1:1\n");
        online::reloadservers();
        reset();
    }
    void TearDown() override {
        store::closedatabases();
        reset();
        ScreensTest::TearDown();
    }
    static void reset() {
        online::hoststop();
        shell::menustate = shell::MENUSTATE{};
        shell::pagestate = shell::PAGESTATE{};
        shell::neighbourcalls = shell::NEIGHBOURCALLS{};
        shell::startstate = shell::STARTSTATE{};
        engine::closeprintfile();
        engine::displays.printrace = engine::kPrintNone;
        engine::displays.printsingle = 0;
        engine::resetracestate();
        engine::cardstate = engine::CARDSTATE{};
        engine::tuning = engine::TUNINGSTATE{};
        builder::methodstate = builder::METHODSTATE{};
        reports::reportstate = reports::REPORTSTATE{};
        online::onlinestate = online::ONLINESTATE{};
        screen::online = screen::ONLINE{};
        tuning::tunecounts = tuning::TUNECOUNTS{};
        tuning::tunestate = tuning::TUNESTATE{};
        tuning::tunerun = tuning::TUNINGRUN{};
        screen::buildermode = 0;
        screen::input.f1used = 0;
        screen::winshell.formname.clear();
        screen::winshell.mousecode = 0;
    }
    static void card(const char* track, const char* date, int race) {
        std::strcpy(engine::racestate.track, track);
        std::strcpy(engine::racestate.date, date);
        engine::racestate.racenumber = int16_t(race);
    }
    static void method(const char* name, std::vector<const char*> columns) {
        builder::METHOD& m = builder::methodstate.method;
        m = builder::METHOD{};
        std::strcpy(m.name, name);
        for (size_t k = 0; k < columns.size(); k++) std::strcpy(m.column[k], columns[k]);
    }
    static std::string columns() {
        std::string s;
        for (const auto& c : builder::methodstate.method.column) s += std::string(c) + "|";
        return s;
    }
    static std::string joined() {
        std::string s;
        for (const std::string& l : launches) s += (s.empty() ? "" : "; ") + l;
        return s;
    }
    // The hosting mode of this home listens on a free loopback port.
    void hostinghome() {
        testsupport::writeFile(home / "servers.txt", "SETTINGSHOST=http://127.0.0.1:1\nHOSTBIND=127.0.0.1:0\n");
        online::reloadservers();
    }
    static void command(uint32_t id) {
        screen::winshell.pendingid = id;
        screen::winshell.pendingflag = 1;
        shell::menucommand();
        screen::winshell.pendingflag = 0;
    }
};

const std::string kHelp = shell::kHelpSite;

// Every row of the table from a fresh state: the help page stored (or kept),
// the hint shown while F1 was never used, the server notice served (its
// state back to 0), the launches made and the stand-ins reached, and what
// the command changed.
// The mode the back-test driver handed over to the wager test with (0 none).
int handedover = 0;

TEST_F(Menu, EveryCommand) {
    struct Row {
        uint32_t id;
        const char* help;  // null: kept
        bool hint, notice;
        std::string launched;
        std::string standin;
        std::function<void()> check;
    };
    auto lastpick = [](int v) { return [v] { EXPECT_EQ(screen::winshell.mousecode, v); }; };
    auto kind = [](int v) { return [v] { EXPECT_EQ(builder::methodstate.METHODTYPE, v); }; };
    auto tabsfilled = [] {
        EXPECT_EQ(reports::reportstate.tabs[3].label[0], 0);
        EXPECT_STREQ(engine::racestate.track, "AQU");
        EXPECT_STREQ(engine::racestate.date, "20260315");
    };
    auto mode = [](int m) {
        return [m] {
            EXPECT_EQ(screen::winshell.savedmode, m);
            EXPECT_TRUE(shell::startstate.restartrequest);
        };
    };
    const std::string printed = "notepad.exe \\torvroot\\printfile.txt (wait)";
    const Row rows[] = {
        {40010, "/File/Select_Race_Program.htm", true, false, "", "", lastpick(2)},
        {40189, "/File/Select_Horse_Profile.htm", true, true, "", "", nullptr},
        {40011, "/File/Set_Track_Profile_Folders.htm", true, true, "", "",
         [] {   // the profile screen was up (its entry sets the surface mode) and left
             EXPECT_EQ(tuning::tunestate.surfacefilter, 1);
             EXPECT_EQ(screen::winshell.formname, "tprofile.tmp");
         }},
        {40014, "/File/Print_Single_Race_of_Tipsheet.htm", true, true, "", "",
         [] {
             EXPECT_EQ(engine::displays.printrace, 4);
             EXPECT_NE(engine::displays.printfile, nullptr);
         }},
        {40013, "/File/Print_Entire_Tipsheet.htm", true, true, printed, "",
         [] {
             EXPECT_EQ(engine::racestate.racenumber, 4);
             EXPECT_EQ(engine::displays.printrace, engine::kPrintNone);
             EXPECT_EQ(engine::displays.printfile, nullptr);
         }},
        {40185, nullptr, false, true, "", "", nullptr},
        {40012, "/File/Export.htm", true, false, "", "", lastpick(0)},
        // The card's last two past performances, written and opened.
        {40187, nullptr, false, true, "notepad.exe \\torvroot\\pencilmethod\\AQU_20260315_2PP.CSV (wait)", "",
         [] {
             EXPECT_TRUE(platform::fileExists("\\torvroot\\pencilmethod\\AQU_20260315_2PP.CSV"));
             EXPECT_EQ(engine::racestate.racenumber, 4);
         }},
        // No server settings come (a refused loopback port): the notice.
        {40016, "/File/Latest_Update.htm", true, true, "", "",
         [] { EXPECT_EQ(screen::winshell.formname, online::kNotOnlineForm); }},
        {40162, "/Data_Library/index.htm", true, true, "explorer.exe " + kHelp + "/Data_Library/index.htm", "", nullptr},
        {40193, "/File/Customize.htm", true, false, "", "", lastpick(0)},
        {40024, "/Edit/Help.htm", true, false, "notepad.exe trhelp.txt", "", nullptr},
        {40036, "/Edit/Convert_Shipper_Ratings.htm", true, false, "", "",
         [] { EXPECT_EQ(engine::racestate.csr, 1); }},   // no choice: kept
        {40149, "/Edit/Force_Dirt.htm", true, true, "", "", [] { EXPECT_EQ(engine::racestate.forcedirt, 1); }},
        {40021, "/Edit/Trouble_Comments_File.htm", true, false, "notepad.exe trouble.txt", "", nullptr},
        {40188, nullptr, false, false, "notepad.exe \\torvroot\\limitpayoffs.txt", "", nullptr},
        {40152, "/Edit/Colors.htm", true, false, "", "", nullptr},
        {40154, "/Edit/Window_Size.htm", true, false, "", "", mode(1)},
        {40155, "/Edit/Window_Size.htm", true, false, "", "", mode(2)},
        {40156, "/Edit/Window_Size.htm", true, false, "", "", mode(3)},
        {40179, "/Edit/Window_Size.htm", true, false, "", "", mode(4)},
        {40178, "/Edit/Window_Size.htm", true, false, "", "", mode(5)},
        {40180, "/Edit/Window_Size.htm", true, false, "", "", mode(6)},
        {40031, "/Handicapping_Tools/Help.htm", true, true,
         "notepad.exe \\torvroot\\METHOD.TXT; explorer.exe " + kHelp + "//videos.htm", "", nullptr},
        {40094, "/Handicapping_Tools/Start_Live_Tote_Board.htm", true, true, "", "",
         [] { EXPECT_EQ(online::onlinestate.toteview, 0); }},   // the start request failed
        {40191, nullptr, false, false, "", "", nullptr},
        {40032, "/Handicapping_Tools/Select_Standard_Method.htm", true, true, "", "", kind(1)},
        {40033, "/Handicapping_Tools/Select_Pace_Method.htm", true, true, "", "",
         [] {
             EXPECT_EQ(builder::methodstate.METHODTYPE, 2);
             EXPECT_STREQ(builder::methodstate.method.name, "BPACE");
         }},
        {40034, "/Handicapping_Tools/Select_Pace_Rating_Method.htm", true, true, "", "",
         [] {   // no file: the buffer as it was
             EXPECT_EQ(builder::methodstate.METHODTYPE, 2);
             EXPECT_STREQ(builder::methodstate.method.name, "MINE");
         }},
        {40158, "/Handicapping_Tools/Select_Pace_Rating_Jockey_Method.htm", true, true, "", "", kind(2)},
        {40161, "/Handicapping_Tools/Select_Pace_Class_Jockey_Method.htm", true, true, "", "", kind(2)},
        {40135, "/Handicapping_Tools/Select_Off_Pace_Method.htm", true, true, "", "", kind(2)},
        {40035, "/Handicapping_Tools/Select_Custom_Method.htm", true, true, "", "",
         [] {
             EXPECT_EQ(builder::methodstate.METHODTYPE, 2);
             EXPECT_STREQ(builder::methodstate.method.name, "");
         }},
        {40037, "/Handicapping_Tools/Super_Handicap_Entire_Card.htm", true, false, "", "",
         [] { EXPECT_EQ(tuning::tunecounts.superhandicap, 1); }},
        {40160, "/Handicapping_Tools/Supertune_Track_Profile.htm", true, true, "", "",
         [] { EXPECT_EQ(tuning::tunerun.supertuneprecision, 10); }},
        {40159, "/Handicapping_Tools/Backtest_Track_Profile.htm", true, true, "", "",
         [] {   // open again for shared use
             EXPECT_GE(store::racedb.races, 0);
             EXPECT_FALSE(store::racedb.exclusive);
         }},
        {40157, "/Handicapping_Tools/Display_Form_Chart.htm", true, false, "", "",
         [] {   // the chart, left when its input ends: its choice written, the window start 0
             EXPECT_EQ(screen::winshell.formname, "\\torvroot\\fchart.tmp");
             EXPECT_TRUE(platform::fileExists("formchart.dat"));
             EXPECT_EQ(builder::evalcontext.windowstart, 0);
         }},
        {40192, "/Handicapping_Tools/ZEZaz_Hosting_Mode.htm", true, false, "", "",
         [] {   // started, and pumping until the exit (a stop request)
             EXPECT_EQ(online::hoststate.on, 1);
             EXPECT_EQ(engine::cardstate.noeditor, 1);
             EXPECT_EQ(formtest::exits, 1);
             EXPECT_EQ(screen::winshell.mousecode, 0);
         }},
        {40061, "/Custom_Method_Builder/Help.htm", true, true, "notepad.exe \\torvroot\\builder.txt", "", nullptr},
        {40062, "/Custom_Method_Builder/Build_Column.htm", true, false, "", "",
         [] {   // the column menu, left when its input ends
             EXPECT_EQ(screen::winshell.pendingid, 0u);
             EXPECT_EQ(builder::columnbuilder.screen, "");
         }},
        {40063, "/Custom_Method_Builder/Build_Method.htm", true, false, "", "",
         [] {   // the builder ran (its menu left when the input ended): a custom method, builder mode off
             EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodFile);
             EXPECT_EQ(screen::buildermode, 0);
         }},
        {40064, "/Custom_Method_Builder/Delete_Column.htm", true, true, "explorer.exe \\torvroot\\columns", "", nullptr},
        {40065, "/Custom_Method_Builder/Delete_Method.htm", true, true, "explorer.exe \\torvroot\\methods", "", nullptr},
        {40071, "/Scripting/Help.htm", true, true, "notepad.exe \\torvroot\\scripthelp.txt", "", nullptr},
        {40072, "/Scripting/Edit_Script.htm", true, false, "", "", lastpick(0)},
        {40073, "/Scripting/Run_Script.htm", true, false, "", "", lastpick(0)},
        {40091, "/Wager_Testing/Help.htm", true, true, "notepad.exe \\torvroot\\MYPICKS.TXT", "", nullptr},
        // The Selvanna picks: the wager tests through the back-test driver
        // (its list screen left when the input ends, the set shared again);
        // no picks file: the editor on a new one, and the import says so.
        {40092, "/Wager_Testing/Run_Multiple_Wager_Tests.htm", true, true, "", "",
         [] {
             EXPECT_EQ(handedover, 1);   // the wager test, standard method
             EXPECT_EQ(engine::tuning.wagermode, 0);
             EXPECT_EQ(tuning::backteststate.wagertest, 0);
             EXPECT_FALSE(store::racedb.exclusive);
         }},
        {40163, "/Wager_Testing/Edit_Selvanna_File.htm", true, false,
         "notepad.exe \\torvroot\\mypicks\\new.csv (wait)", "", [] { EXPECT_EQ(engine::tuning.wagermode, 0); }},
        {40164, "/Wager_Testing/Run_Selvanna.htm", true, false, "", "",
         [] {
             EXPECT_EQ(screen::forms.notice, reports::kNoPicksFiles);
             EXPECT_EQ(engine::tuning.wagermode, 0);
         }},
        // The race tabs: no card on the day, the table emptied, the
        // selection kept; no tab holds a race: nothing to print, said so.
        {40170, nullptr, false, false, "", "", tabsfilled},
        {40171, nullptr, false, false, "", "", tabsfilled},
        {40172, nullptr, false, false, "", "", tabsfilled},
        {40183, nullptr, false, false, "", "",
         [] {
             EXPECT_EQ(screen::forms.notice, shell::kNoTabsToPrint);
             EXPECT_EQ(engine::displays.printrace, engine::kPrintNone);
             EXPECT_EQ(engine::displays.printtabs, 0);
             EXPECT_EQ(engine::displays.printfile, nullptr);
             EXPECT_EQ(engine::racestate.racenumber, 4);
         }},
        {40184, nullptr, false, false, "", "",
         [] { EXPECT_EQ(reports::reportstate.tabs[3].label[0], 0); }},
        {40101, "/Help.htm", true, true, "", "", nullptr},
        {40102, "/Exit.htm", false, false, "", "", [] { EXPECT_EQ(formtest::exits, 1); }},
        {40165, nullptr, false, false, "", "", nullptr},   // the busy bar's one item
        {40999, nullptr, false, false, "", "", nullptr},
    };
    builder::METHOD pace{};
    std::strcpy(pace.name, "BPACE");
    testsupport::writeFile(home / "methods/M_BPace.MET", std::string(reinterpret_cast<char*>(&pace), sizeof pace));
    int count = 0;
    shell::menurows(count);
    EXPECT_EQ(count + 2, int(std::size(rows)));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        reset();
        formtest::exits = 0;
        card("AQU", "20260315", 4);
        method("MINE", {});
        std::strcpy(reports::reportstate.tabs[3].label, "AQU 20260315 02");
        engine::racestate.csr = 1;
        launches.clear();
        screen::input.helppage = "kept";
        online::onlinestate.updatestate = 2;
        screen::winshell.mousecode = 7;
        // The hosting mode pumps until the exit: a stop request ends it.
        if (r.id == 40192) hostinghome(), platform::requestStop();
        if (r.id == 40187) screen::winshell.programname = "AQU 20260315-04";
        // The wager tests: the back-test driver's hand-over, seen here.
        handedover = 0;
        tuning::backtesthandover.wagertest = [](int mode) { handedover = mode; };
        // A tuning run under way: the method choices call it off.
        const bool tuningoff = r.id >= 40032 && r.id <= 40036;
        if (tuningoff) engine::tuning.tunemode = 3, tuning::tunerun.capture.used = 868;
        command(r.id);
        if (tuningoff) {
            EXPECT_EQ(engine::tuning.tunemode, 0);
            EXPECT_EQ(tuning::tunerun.capture.used, 0u);
        }
        EXPECT_EQ(screen::input.helppage, r.help ? kHelp + r.help : "kept");
        EXPECT_EQ(shell::menustate.hintsshown, r.hint ? 1 : 0);
        EXPECT_EQ(online::onlinestate.updatestate, r.notice ? 0 : 2);
        EXPECT_EQ(joined(), r.launched);
        EXPECT_EQ(shell::neighbourcalls.total(), r.standin.empty() ? 0 : 1);
        if (!r.standin.empty()) {
            EXPECT_EQ(shell::neighbourcalls.calls[r.standin], 1);
            EXPECT_NE(keybar().find(shell::kNotAvailable), std::string::npos);
        }
        if (r.check) r.check();
        tuning::backtesthandover.wagertest = nullptr;
        online::hoststop();
        platform::clearStop();
    }
}

// The hosting mode: the listener comes up, the loop pumps and serves a
// client's request (by the stand-in dispatcher) until the exit.
TEST_F(Menu, HostingServesUntilTheExit) {
    hostinghome();
    formtest::exits = 0;
    std::string reply;
    std::thread client([&] {
        for (int i = 0; i < 500 && !online::hoststate.serving; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int fd = -1, error = 0;
        if (online::hoststate.serving &&
            platform::tcpConnect("127.0.0.1", online::hoststate.port, &fd, &error) == platform::TcpStart::Started &&
            platform::tcpWait(fd, true, 5000)) {
            platform::tcpSend(fd, "\0\0\4", 3);
            char b[256];
            for (int i = 0; i < 100; i++) {
                platform::tcpWait(fd, false, 50);
                const long n = platform::tcpRecv(fd, b, sizeof b);
                if (n == 0 || n == platform::kTcpFailed) break;
                if (n > 0) reply.append(b, size_t(n));
            }
        }
        platform::tcpClose(fd);
        platform::requestStop();
    });
    command(40192);
    client.join();
    platform::clearStop();
    // Code 4 is answered with the command list: 83 body bytes.
    ASSERT_EQ(reply.size(), 86u);
    EXPECT_EQ(reply.substr(0, 4), std::string("\0\x53\4\5", 4));
    EXPECT_EQ(reply.substr(4, 14), std::string("BACKTEST     \0", 14));
    EXPECT_EQ(formtest::exits, 1);
    EXPECT_EQ(keybar(), online::kHostingText);
    EXPECT_EQ(platform::nullwindow::record().spec.title, "ZEZaz V: 1");
}

// Once F1 has opened a help page (in this run, or in an earlier one: its
// marker), no command shows the hint; "Print Tipsheet as CSV" shows it only
// for a method file.
TEST_F(Menu, HintUntilF1WasUsed) {
    command(40024);
    EXPECT_EQ(shell::menustate.hintsshown, 1);
    command(40185);
    EXPECT_EQ(shell::menustate.hintsshown, 1);
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    command(40185);
    EXPECT_EQ(shell::menustate.hintsshown, 2);

    platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkF1, 0});
    screen::grmouse(screen::kGrDrain);
    EXPECT_EQ(screen::input.f1used, 1);
    EXPECT_EQ(launches.back(), "explorer.exe " + kHelp + "/Edit/Help.htm");
    EXPECT_TRUE(testsupport::exists(home / "f1used.fil"));
    command(40024);
    EXPECT_EQ(shell::menustate.hintsshown, 2);

    screen::input.f1used = 0;   // the next run: the marker says so
    command(40024);
    EXPECT_EQ(shell::menustate.hintsshown, 2);
    EXPECT_EQ(screen::input.f1used, 1);
}

// Every command left with Esc or the right button (on whatever dialog it
// shows) returns to the card it was chosen on; only Select Race Program
// leads back to the track choice.
TEST_F(Menu, DialogsLeftReturnToTheCard) {
    const platform::WINMSG ways[] = {{platform::kMsgKeyDown, platform::kVkEscape, 0},
                                     {platform::kMsgRButtonDown, 0, 0}};
    int count = 0;
    const shell::MENUROW* rows = shell::menurows(count);
    for (int i = 0; i < count; i++) {
        for (const platform::WINMSG& way : ways) {
            SCOPED_TRACE(std::to_string(rows[i].id) + (way.message == platform::kMsgKeyDown ? " Esc" : " right button"));
            reset();
            platform::nullwindow::reset();
            screen::input.f1used = 1;
            card("AQU", "20260315", 4);
            launches.clear();
            platform::nullwindow::post(way);
            // The hosting mode has no dialog: it pumps until the exit.
            if (rows[i].id == 40192) hostinghome(), platform::requestStop();
            command(rows[i].id);
            platform::clearStop();
            if (rows[i].id == 40010)
                EXPECT_EQ(screen::winshell.mousecode, 2);
            else
                EXPECT_NE(screen::winshell.mousecode, 2);
        }
    }
    platform::nullwindow::reset();
}

// The status line of the card: a band of text rows at the top of the
// back buffer.
std::vector<uint32_t> statusband() {
    const screen::BACKBUFFER& b = screen::backbuffer;
    std::vector<uint32_t> band;
    for (int y = 0; y < screen::geometry.rowheight; y++)
        for (int x = 0; x < b.width; x++) band.push_back(b.get(x, y));
    return band;
}

// A command that does nothing yet, or cannot do what was asked, says so on
// the status line, and the card drawn after it does not take the message
// away: the card's wait shows it again until the
// user's next pick. Without a user the notice is logged.
TEST_F(Menu, NoticesOutliveTheCardsRedraw) {
    std::filesystem::remove(home / "trhelp.txt");
    testsupport::writeFile(home / "horseprofiles/empty.txt", "MY LIST\nALPHA\n");
    const struct {
        uint32_t id;
        std::string said;
        std::function<void()> before;
    } cases[] = {
        {40094, shell::kLiveToteFailed, nullptr},                                // Live Tote
        {40034, std::string(shell::kMethodMissing) + "M_APR.MET", nullptr},       // no method file
        {40024, std::string(shell::kHelpTextMissing) + "trhelp.txt", nullptr},    // no help text
        {40189, shell::kWatchListEmpty,
         [] {   // a watch list without its begin line
             clickchoice("seledit.plt", 2);
             clickcode("horsepro.plt", 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        reset();
        platform::nullwindow::reset();
        screen::input.f1used = 1;
        screen::forms.notice.clear();
        screen::DYNPTR->keybartext[0] = 0;
        card("AQU", "20260315", 4);
        if (c.before) c.before();
        testing::internal::CaptureStderr();
        command(c.id);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(keybar().substr(0, c.said.size()), c.said.substr(0, 79));
        EXPECT_NE(log.find("notice: " + c.said), std::string::npos) << log;
        const std::vector<uint32_t> shown = statusband();
        uint8_t page = 1;
        screen::showbookpage(engine::kCardBook, &page, 0);
        EXPECT_NE(statusband(), shown);   // the card is drawn over it
        platform::nullwindow::reset();
        screen::waitbookinput();
        EXPECT_EQ(statusband(), shown);
    }
    // The user's next pick spends it.
    platform::nullwindow::post({platform::kMsgRButtonDown, 0, 0});
    EXPECT_EQ(screen::waitbookinput(), 2);
    EXPECT_TRUE(screen::forms.notice.empty());
}

// A menu choice while a form is up (or a command is pending) is refused
// on the status line and never reaches the dispatcher.
// The five method commands of Handicapping Tools read the shipped method
// files whole: the method named on the menu is the one in force, with
// nothing said about a missing file.
TEST_F(Menu, ShippedMethodsAreSelected) {
    testsupport::copyTree(std::string(TORVANE_STAGE_HOME) + "/methods", home / "methods");
    const struct {
        uint32_t id;
        const char* name;
    } cases[] = {{40033, "BPace"}, {40034, "APR"}, {40158, "APRJ"}, {40161, "APRCJ"}, {40135, "CxOPV"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        reset();
        screen::input.f1used = 1;
        screen::DYNPTR->keybartext[0] = 0;
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        builder::methodstate.method = builder::METHOD{};
        card("AQU", "20260315", 4);
        command(c.id);
        EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodFile);
        EXPECT_STREQ(builder::methodstate.method.name, c.name);
        EXPECT_NE(builder::methodstate.method.description[0], 0);
        EXPECT_NE(builder::methodstate.method.column[0][0], 0);
        EXPECT_EQ(keybar().find(shell::kMethodMissing), std::string::npos) << keybar();
    }
}

TEST_F(Menu, RefusedWhileAFormIsUp) {
    screen::services.menucommand = shell::menucommand;
    screen::showform(shell::kShipperForm, 1, screen::kFormShow);
    screen::wndproc({platform::kMsgCommand, 40149, 0});
    EXPECT_EQ(screen::winshell.pendingflag, 0);
    EXPECT_NE(keybar().find(screen::kMenuRefused), std::string::npos);
    EXPECT_EQ(engine::racestate.forcedirt, 0);
}

TEST_F(Menu, CsvTipSheetNames) {
    EXPECT_EQ(shell::csvtipsheetname("CD ", "20020518", "APR"), "\\torvroot\\pencilmethod\\CD_APR_20020518.CSV");
    EXPECT_EQ(shell::csvtipsheetname("AQU", "20020518", "APR"), "\\torvroot\\pencilmethod\\AQU_APR_20020518.CSV");
    EXPECT_EQ(shell::csvtipsheetname("AQU", "20020518", "..\\X"), "");
}

// Small always restarts; a larger size than the desktop allows beeps and
// keeps the window as it is.
TEST_F(Menu, WindowSizeOnASmallDesktop) {
    platform::nullwindow::setDesktop(640, 480);
    screen::winshell.savedmode = 4;
    for (uint32_t id : {40155u, 40156u, 40178u, 40180u}) {
        const int beeps = platform::nullwindow::record().beeps;
        command(id);
        EXPECT_EQ(platform::nullwindow::record().beeps, beeps + 1) << id;
        EXPECT_EQ(screen::winshell.savedmode, 4) << id;
        EXPECT_FALSE(shell::startstate.restartrequest) << id;
        EXPECT_EQ(screen::winshell.screenmode, 1) << id;
    }
    command(40154);
    EXPECT_EQ(screen::winshell.savedmode, 1);
    EXPECT_TRUE(shell::startstate.restartrequest);
    platform::nullwindow::setDesktop(1920, 1080);
}

// A command that cannot do what it was chosen for says on the status line
// why, and what to do, instead of doing nothing visible.
TEST_F(Menu, CommandsThatCannotActSayWhy) {
    const platform::LocalTime now = platform::localNow();
    auto day = [&](int n) {
        int y = 0, m = 0, d = 0;
        platform::dateOfDay(platform::dayNumber(now.year, now.month, now.day) + n, y, m, d);
        char text[16];
        std::snprintf(text, sizeof text, "%02d-%02d-%04d", m, d, y);
        return std::string(text);
    };
    struct Row {
        uint32_t id;
        std::function<void()> setup;
        std::string said;
    };
    const Row rows[] = {
        {40185, [] { builder::methodstate.METHODTYPE = builder::kMethodStandard; }, shell::kCsvNeedsMethodFile},
        {40185, [] { builder::methodstate.METHODTYPE = builder::kMethodFile, method("", {}); }, shell::kCsvNoName},
        {40156, [] { platform::nullwindow::setDesktop(1024, 768); },
         "LARGE NEEDS A DESKTOP OVER 1280x960; THIS ONE IS 1024x768...USE MEDIUM"},
        {40180, [] { platform::nullwindow::setDesktop(1024, 768); },
         "LARGE NEEDS A DESKTOP OVER 1280x960; THIS ONE IS 1024x768...USE MEDIUM"},
        {40155, [] { platform::nullwindow::setDesktop(640, 480); },
         "MEDIUM NEEDS A DESKTOP OVER 960x720; THIS ONE IS 640x480...USE SMALL"},
        {40170, nullptr, "NO CARDS FOR TODAY (" + day(0) + ") STORED...CONVERT OR DOWNLOAD THEM"},
        {40171, nullptr, "NO CARDS FOR TOMORROW (" + day(1) + ") STORED...CONVERT OR DOWNLOAD THEM"},
        {40172, nullptr, "NO CARDS FOR YESTERDAY (" + day(-1) + ") STORED...CONVERT OR DOWNLOAD THEM"},
        {40183, nullptr, shell::kNoTabsToPrint},
        {40184, nullptr, shell::kNoTabsToClear},
        {40032, [] { builder::methodstate.METHODTYPE = builder::kMethodStandard; }, shell::kStandardAlready},
        // From a method file the card changes: nothing to say.
        {40032, [] { builder::methodstate.METHODTYPE = builder::kMethodFile; }, ""},
        // Print Single Race where a folder holds the print file's name.
        {40014, [] { ASSERT_TRUE(platform::makeFolder(engine::kPrintFile)); },
         std::string("printfile.txt NOT PRINTED: ") + std::strerror(EISDIR)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        reset();
        screen::input.f1used = 1;
        card("AQU", "20260315", 4);
        method("MINE", {});
        screen::forms.notice.clear();
        if (r.setup) r.setup();
        command(r.id);
        EXPECT_EQ(screen::forms.notice, r.said);
        EXPECT_LE(r.said.size(), 70u);   // the status line shows it whole
        EXPECT_FALSE(shell::startstate.restartrequest);
        platform::nullwindow::setDesktop(1920, 1080);
    }
}

// Build_Method left with no method named (a new one begun, its header page
// left with BACK or Esc, then the builder with the right button) goes back
// to the card as it was, by the method in force before; a method saved
// there is in force after.
TEST_F(Menu, BuildMethodLeftWithoutANewMethodKeepsTheMethod) {
    screen::input.f1used = 1;   // no hint before the command
    screen::installeditor();
    card("AQU", "20260315", 4);
    for (const int16_t kind : {builder::kMethodStandard, builder::kMethodFile}) {
        SCOPED_TRACE(kind);
        builder::methodstate.METHODTYPE = kind;
        method("MINE", {"POW"});
        clickcode("methodx1.plt", 1);
        clickcode("methodx2.plt", 2);
        clickcode("methodx1.plt", 1);
        platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
        platform::nullwindow::post({platform::kMsgChar, platform::kVkEscape, 0});
        rightclick();
        platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
        command(40063);
        EXPECT_EQ(builder::methodstate.METHODTYPE, kind);
        EXPECT_STREQ(builder::methodstate.method.name, "MINE");
        EXPECT_EQ(columns(), "POW||||||||");
        EXPECT_EQ(screen::buildermode, 0);
    }
    clickcode("methodx1.plt", 1);
    for (const char* text : {"NEWM", "A NEW ONE"}) {
        for (const char* c = text; *c; c++) platform::nullwindow::post({platform::kMsgChar, uint8_t(*c), 0});
        platform::nullwindow::post({platform::kMsgChar, '\r', 0});
    }
    clickcode("methodx2.plt", 1);
    rightclick();
    platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    command(40063);
    EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodFile);
    EXPECT_STREQ(builder::methodstate.method.name, "NEWM");
}

// A new Selvanna file is not a blank page: it opens with its heading and,
// as comments, the form of a race line; imported as it is, it holds no race.
TEST_F(Menu, NewSelvannaFileShowsItsForm) {
    command(40163);
    EXPECT_EQ(joined(), "notepad.exe \\torvroot\\mypicks\\new.csv (wait)");
    const std::string text = testsupport::readFile(home / "mypicks/new.csv");
    EXPECT_EQ(text, reports::kNewPicksTemplate);
    std::FILE* f = std::fopen((home / "mypicks/new.csv").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(reports::importselvanna(f), 0);
    std::fclose(f);
    tuning::closenotfound();
    EXPECT_EQ(reports::selvanna.records, 0);
    // A file the user wrote is never written over.
    testsupport::writeFile(home / "mypicks/new.csv", "MINE\n");
    command(40163);
    EXPECT_EQ(testsupport::readFile(home / "mypicks/new.csv"), "MINE\n");
}

// Partner site: a remembered address is opened only when it is a web
// address; "I have an account" remembers the partner site.
TEST_F(Menu, WageringSite) {
    auto record = [](const std::string& text) {
        std::string r = text;
        r.resize(shell::kAddressRecordBytes, '\0');
        return r;
    };
    testsupport::writeFile(home / "basignedup.fil", record("file:///etc/passwd"));
    command(40191);
    EXPECT_TRUE(launches.empty());
    testsupport::writeFile(home / "basignedup.fil", record("https://book.example/me"));
    command(40191);
    EXPECT_EQ(joined(), "explorer.exe https://book.example/me");

    std::filesystem::remove(home / "basignedup.fil");
    launches.clear();
    clickchoice("basignup.plt", 2);
    command(40191);
    EXPECT_EQ(joined(), std::string("explorer.exe ") + shell::kWagerSite);
    EXPECT_EQ(testsupport::readFile(home / "basignedup.fil"), record(shell::kWagerSite));

    // Signing up opens the address of "wageronline.fil"; without one the
    // status line says so and what to choose instead.
    std::filesystem::remove(home / "basignedup.fil");
    for (const std::string address : {"", "https://book.example/join"}) {
        SCOPED_TRACE(address);
        if (!address.empty()) testsupport::writeFile(home / "wageronline.fil", record(address));
        launches.clear();
        screen::forms.notice.clear();
        clickchoice("basignup.plt", 1);
        command(40191);
        EXPECT_EQ(joined(), address.empty() ? "" : "explorer.exe " + address);
        EXPECT_EQ(screen::forms.notice, address.empty() ? online::kNoSignUpAddress : "");
        EXPECT_FALSE(testsupport::exists(home / "basignedup.fil"));
    }
}

// The forms of the commands and page actions: their choices, action codes
// and fields as the code reads them.
TEST(MenuForms, ChoicesCodesAndFields) {
    using testsupport::pointCodes;
    using testsupport::stagedPoints;
    using V = std::vector<int>;
    struct Form {
        const char* name;
        uint8_t type;
        V codes;
        int textfields;
    };
    const Form forms[] = {
        {"f1button.plt", twform::kPtLabelChoice, {1}, 0},
        {"entrsf.plt", twform::kPtLabelChoice, {1, 2}, 0},
        {"seledit.plt", twform::kPtLabelChoice, {1, 2, 3}, 0},
        {"basignup.plt", twform::kPtLabelChoice, {1, 2}, 0},
        {"okdel.plt", twform::kPtLabelChoice, {1, 2, 3, 4}, 0},
        {"sortstd.plt", twform::kPtLabelChoice, {130, 131, 132, 133, 134, 135, 136, 137, 1}, 0},
        {"sortmeth.plt", twform::kPtAction, {129, 130, 131, 132, 133, 134, 135, 136, 1}, 16},
        {"entrval7.plt", twform::kPtAction, pointCodes(stagedPoints("enternum.plt"), twform::kPtAction), 2},
    };
    for (const Form& f : forms) {
        const auto points = stagedPoints(f.name);
        EXPECT_EQ(pointCodes(points, f.type), f.codes) << f.name;
        EXPECT_EQ(testsupport::pointCount(points, twform::kPtText), f.textfields) << f.name;
    }
    EXPECT_EQ(pointCodes(stagedPoints("sortmeth.plt"), twform::kPtLabelChoice), V{255});

    // The panel: tab n is action 69 "n" right before its label field; then CLEAR.
    const auto panel = stagedPoints("tabright.plt");
    ASSERT_EQ(panel.size(), 53u);
    for (int i = 0; i < 26; i++) {
        EXPECT_EQ(panel[size_t(2 * i)].type, twform::kPtAction);
        EXPECT_EQ(panel[size_t(2 * i)].code, 69);
        EXPECT_EQ(panel[size_t(2 * i)].text, std::to_string(i + 1));
        EXPECT_EQ(panel[size_t(2 * i + 1)].type, twform::kPtText);
    }
    EXPECT_EQ(panel.back().text, "99");

    // The card keeps its 126 fields; its boxes carry the card's actions, the
    // horse rows their digits; the bar under the rows comes last, from the
    // page it continues on.
    const auto cardpage = stagedPoints("DOGS.BK");
    EXPECT_EQ(testsupport::pointCount(cardpage, twform::kPtText), engine::kCardFields);
    EXPECT_EQ(pointCodes(cardpage, twform::kPtAction),
              (V{54, 54, 54, 54, 54, 54, 54, 54, 41, 42, 43, 44, 45, 46, 68, 66, 57, 30, 31, 32, 33, 34, 35,
                 47, 50, 51, 56, 62, 55}));
    std::string digits;
    for (const twform::Point& p : cardpage)
        if (p.type == twform::kPtAction && p.code == 54) digits += p.text;
    EXPECT_EQ(digits, "12345678");
}

// The bar of action boxes under the card's rows keeps clear of the card's
// fields: a frame that touches a field's text row draws across its letters.
TEST_F(Menu, CardBarKeepsClearOfTheFields) {
    const std::set<int> bar = {30, 31, 32, 33, 34, 35, 47, 50, 51, 56, 62, 55};
    constexpr int kRow = 10000 / 60, kColumn = 10000 / 80;
    const auto cardpage = testsupport::stagedPoints("DOGS.BK");
    int boxes = 0;
    for (const twform::Point& b : cardpage) {
        if (b.type != twform::kPtAction || !bar.count(b.code)) continue;
        boxes++;
        for (const twform::Point& t : cardpage) {
            if (t.type != twform::kPtText) continue;
            const int left = t.x1, right = t.x1 + t.width * kColumn, top = t.y1, bottom = t.y1 + kRow;
            if (right <= b.x1 || left >= b.x2) continue;
            EXPECT_TRUE(bottom < b.y1 || top > b.y2)
                << "box " << b.code << " and the field at " << t.x1 << "," << t.y1;
        }
    }
    EXPECT_EQ(boxes, int(bar.size()));
}

// Every box of the card pages does something the user sees: the second
// page counter (action 67) that no report reads has no box on them.
TEST_F(Menu, CardPagesOfferNoDeadBox) {
    for (int page : {1, 2, 6}) {
        SCOPED_TRACE(page);
        int boxes = 0;
        for (const twform::Point& p : testsupport::stagedPoints("DOGS.BK", page)) {
            if (p.type != twform::kPtAction) continue;
            boxes++;
            EXPECT_NE(p.code, shell::kActAlternatePage);
        }
        EXPECT_GT(boxes, 0);
    }
}

// On every card page a click anywhere on a row's program and name opens
// the horse's page: the row's box (code 54, the row's digit) spans the
// whole field, the custom method's page as the standard one.
TEST_F(Menu, EveryCardPagesNameLiesInsideItsRowsBox) {
    for (int page : {1, 2, 6}) {
        SCOPED_TRACE(page);
        const auto points = testsupport::stagedPoints("DOGS.BK", page);
        int rows = 0;
        for (const twform::Point& b : points) {
            if (b.type != twform::kPtAction || b.code != shell::kActHorsePage) continue;
            rows++;
            // The row's first field: program and name.
            const twform::Point* name = nullptr;
            for (const twform::Point& t : points)
                if (t.type == twform::kPtText && t.y1 >= b.y1 && t.y1 < b.y2 && (!name || t.x1 < name->x1)) name = &t;
            ASSERT_NE(name, nullptr) << "row " << b.text;
            constexpr int kColumn = 10000 / 80;
            EXPECT_GE(name->x1, b.x1) << "row " << b.text;
            EXPECT_LE(name->x1 + name->width * kColumn, b.x2) << "row " << b.text;
        }
        EXPECT_EQ(rows, 8);
    }
}

// The page actions from a fresh state: each code's effect, the codes
// without an action giving 255.
class Pages : public Menu {
protected:
    static uint8_t act(uint8_t code, const char* text = "") {
        screen::winshell.mousecode = 7;
        return shell::pageaction(text, code, 0);
    }
};

TEST_F(Pages, StepsThroughTheCard) {
    struct Case {
        int race, lastrace;
        uint8_t code;
        int expected;
        uint8_t noadvance;
    };
    const Case cases[] = {
        {1, 9, shell::kActPrevious, 9, 1},
        {5, 9, shell::kActPrevious, 4, 1},
        {9, 9, shell::kActNext, 1, 0},
        {3, 9, shell::kActNext, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code) * 100 + c.race);
        card("AQU", "20260315", c.race);
        engine::racestate.lastrace = int16_t(c.lastrace);
        engine::racestate.noadvance = uint8_t(1 - c.noadvance);
        engine::cardstate.page = 2;
        engine::tuning.tunemode = 3;
        EXPECT_EQ(act(c.code), 0);
        EXPECT_EQ(engine::racestate.racenumber, c.expected);
        EXPECT_EQ(engine::racestate.noadvance, c.noadvance);
        EXPECT_EQ(engine::cardstate.page, 1);
        EXPECT_EQ(engine::tuning.tunemode, 0);
        EXPECT_EQ(screen::winshell.mousecode, 0);
    }
}

TEST_F(Pages, CodesWithoutAnActionAreNotHandled) {
    for (uint8_t code : {21, 29, 36, 48, 52, 63, 120, 251, 254}) EXPECT_EQ(act(code), shell::kNotHandled) << int(code);
    for (uint8_t code : {66, 67, 252}) EXPECT_EQ(act(code), 0) << int(code);
}

// The codes that open other screens: each reaches its owner (or its stand-
// in, with the status message) and returns 0.
TEST_F(Pages, OtherScreens) {
    struct Case {
        uint8_t code;
        const char* text;
        const char* standin;   // "" none
        std::function<void()> check;
    };
    const Case cases[] = {
        {shell::kActRaceChoice, "", "", [] { EXPECT_EQ(engine::racestate.racenumber, -1); }},
        {shell::kActFilters, "", "", [] { EXPECT_EQ(screen::winshell.mousecode, 0); }},
        {shell::kActHelp, "", "", nullptr},
        {shell::kActMethodChoice, "", "", [] { EXPECT_EQ(builder::methodstate.METHODTYPE, 1); }},
        // Card page 2, row 3: the page of place 11 (no race loaded: nothing to show).
        {shell::kActHorsePage, "3 ", "", [] { EXPECT_EQ(screen::winshell.mousecode, 0); }},
        {shell::kActPayoffs, "", "",
         [] {   // the payoffs page shown, left when the input ran out
             EXPECT_EQ(screen::winshell.mousecode, 0);
             EXPECT_GE(screen::findfield(screen::kPtText, reports::kPayExoticFirst + 14), 0);
         }},
        {shell::kActBackTest, "", "", [] { EXPECT_FALSE(store::racedb.exclusive); }},
        {shell::kActExit, "", "", [] { EXPECT_EQ(formtest::exits, 1); }},
        {shell::kActExitToo, "", "", [] { EXPECT_EQ(formtest::exits, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        reset();
        formtest::exits = 0;
        card("AQU", "20260315", 4);
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        engine::cardstate.page = 2;
        EXPECT_EQ(act(c.code, c.text), 0);
        EXPECT_EQ(shell::neighbourcalls.total(), *c.standin ? 1 : 0);
        if (*c.standin) EXPECT_EQ(shell::neighbourcalls.calls[c.standin], 1);
        if (c.check) c.check();
    }
}

// The actions that open a dialog on the card: left with Esc, the card
// comes back (never the track choice).
TEST_F(Pages, DialogsLeftReturnToTheCard) {
    for (uint8_t code : {shell::kActRaceChoice, shell::kActNumber, shell::kActColumnSlot, shell::kActWeightE2,
                         shell::kActFilters, shell::kActHelp, shell::kActMethodChoice, shell::kActSort}) {
        SCOPED_TRACE(int(code));
        reset();
        platform::nullwindow::reset();
        card("AQU", "20260315", 4);
        engine::racestate.lastrace = 9;
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
        EXPECT_EQ(act(code, "SLOT1"), 0);
        EXPECT_NE(screen::winshell.mousecode, 2);
    }
    platform::nullwindow::reset();
}

// The report pages: 66 turns to the next page while the card has one, then
// back to 1; 67 alternates.
TEST_F(Pages, ReportPages) {
    engine::cardstate.page = 1;
    engine::cardstate.nextpage = 2;
    act(shell::kActNextPage);
    EXPECT_EQ(engine::cardstate.page, 2);
    engine::cardstate.nextpage = 2;
    act(shell::kActNextPage);
    EXPECT_EQ(engine::cardstate.page, 1);
    act(shell::kActAlternatePage);
    EXPECT_EQ(shell::pagestate.alternatepage, 2);
    act(shell::kActAlternatePage);
    EXPECT_EQ(shell::pagestate.alternatepage, 1);
}

// The weights 41-46 are entered only for the standard method; each code
// reaches its own weight by name.
TEST_F(Pages, StandardWeights) {
    for (int i = 0; i < 7; i++) engine::tuning.profile.weight[i] = 50;
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    EXPECT_EQ(act(41), 0);
    EXPECT_EQ(float(engine::tuning.profile.weight[2]), 50);
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    const int slot[] = {2, 1, 3, 4, 5, 6};   // E2, E1, LATE, DL-SR, DR-SR, TN-RT
    for (int code = 41; code <= 46; code++) {
        type("entrval7.plt", {'1', '2', 'O'});
        EXPECT_EQ(act(uint8_t(code)), 0);
        EXPECT_EQ(float(engine::tuning.profile.weight[slot[code - 41]]), 12) << code;
    }
    EXPECT_EQ(float(engine::tuning.profile.weight[0]), 50);
}

// With a race database a weight's entry opens the factor-weights page: a
// weight locked out there stays locked out when the page is left, and a
// value typed on the SuperTune panel is the weight entered.
TEST_F(Pages, WeightEntryKeepsWhatTheWeightsPageSet) {
    copystaged("pststan.plt");
    copystaged("suptune.plt");
    testsupport::writeFile(home / "dbraces", "");
    engine::tuninghooks.supertunepanel = tuning::supertunepanel;
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    for (int i = 0; i < 7; i++) engine::tuning.profile.weight[i] = 50;
    clickcode("pststan.plt", 3);  // E2 locked out, then the input ends
    EXPECT_EQ(act(41), 0);
    EXPECT_EQ(float(engine::tuning.profile.weight[2]), -1);
    clickcode("pststan.plt", tuning::kWeightTune);
    type("suptune.plt", {'7'});
    EXPECT_EQ(act(42), 0);
    EXPECT_EQ(float(engine::tuning.profile.weight[1]), 7);
    engine::tuninghooks.supertunepanel = nullptr;
}

// The number entry takes 1 up to the history slot count; a number outside
// is refused, the entry as it was.
TEST_F(Pages, NumberEntryLimits) {
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    engine::racestate.historyslots = 40;
    type("enternum.plt", {'9', '9', 'O'});
    act(shell::kActNumber);
    EXPECT_EQ(shell::pagestate.numberentry[1], 3);
    EXPECT_EQ(screen::forms.notice, "99 IS OUT OF RANGE...ENTER A VALUE FROM 1 TO 40");
    type("enternum.plt", {'0', 'O', '4', '0', 'O'});
    act(shell::kActNumber);
    EXPECT_EQ(shell::pagestate.numberentry[1], 40);
    engine::racestate.historyslots = 200;
    type("enternum.plt", {'1', '5', '0', 'O'});
    act(shell::kActNumber);
    EXPECT_EQ(shell::pagestate.numberentry[1], 150);
    EXPECT_EQ(shell::pagestate.numberentry[2], 3);
}

// The column slots of the method being built: put, delete and nested, each
// saved as the method's file; names longer than a slot are refused.
TEST_F(Pages, ColumnSlots) {
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    screen::buildermode = 1;
    auto saved = [&] {
        const std::string bytes = testsupport::readFile(home / "methods/M_MINE.MET");
        builder::METHOD m{};
        if (bytes.size() == sizeof m) std::memcpy(&m, bytes.data(), sizeof m);
        std::string s;
        for (const auto& c : m.column) s += std::string(c) + "|";
        return s;
    };
    method("MINE", {"A", "B", "C"});
    clickchoice("okdel.plt", 2);
    EXPECT_EQ(act(shell::kActColumnSlot, "SLOT2"), 0);
    EXPECT_EQ(columns(), "A|C|||||||");
    EXPECT_EQ(saved(), "A|C|||||||");

    // Nothing picked changes nothing: no column exists (the column list
    // opens the header page, whose input ends). The nested choice reaches
    // the method list: no pick changes nothing, a method picked goes into
    // the first free slot, and the method being built comes back from
    // aside, its file written.
    clickchoice("okdel.plt", 1);
    act(shell::kActColumnSlot, "SLOT5");
    clickchoice("okdel.plt", 3);
    act(shell::kActColumnSlot, "SLOT5");
    EXPECT_EQ(columns(), "A|C|||||||");
    EXPECT_EQ(shell::neighbourcalls.calls["pickcolumn"], 0);
    builder::METHOD other{};
    std::strcpy(other.name, "AAA");
    std::strcpy(other.column[0], "Z");
    ASSERT_EQ(builder::writemethod(other), 129);
    clickchoice("okdel.plt", 3);
    clickcode("methodx3.plt", 1);   // AAA, listed before MINE
    act(shell::kActColumnSlot, "SLOT5");
    EXPECT_STREQ(builder::methodstate.method.name, "MINE");
    EXPECT_EQ(columns(), "A|C|AAA||||||");
    EXPECT_EQ(builder::methodstate.method.nested[2], 1);
    EXPECT_EQ(saved(), "A|C|AAA||||||");
    clickchoice("okdel.plt", 2);
    act(shell::kActColumnSlot, "SLOT3");
    EXPECT_EQ(columns(), "A|C|||||||");

    // Where a chosen name goes: a column keeps the list without gaps, a
    // nested method takes the first free slot or slot n; names longer than a
    // slot are refused.
    struct Put {
        bool nested;
        int n;
        const char* name;
        int slot;
        std::string after;
    };
    const Put puts[] = {
        {false, 5, "D", 3, "A|C|D||||||"},
        {false, 2, "E", 2, "A|E|D||||||"},
        {true, 7, "N", 4, "A|E|D|N|||||"},
        {true, 2, "M", 2, "A|M|D|N|||||"},
        {false, 8, "SIXCHR", 0, "A|M|D|N|||||"},
        {true, 1, "TOOLONG", 0, "A|M|D|N|||||"},
        {false, 9, "X", 0, "A|M|D|N|||||"},
    };
    for (const Put& p : puts) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.nested ? shell::putnestedname(p.n, p.name) : shell::putcolumnname(p.n, p.name), p.slot);
        EXPECT_EQ(columns(), p.after);
        if (p.slot) EXPECT_EQ(builder::methodstate.method.nested[p.slot - 1], p.nested ? 1 : 0);
        if (!p.slot && p.n <= 8) EXPECT_NE(keybar().find("MORE THAN 5 CHARACTERS"), std::string::npos);
    }

    // A column picked from the column list and accepted on its header page
    // goes into the first free slot.
    builder::COLUMN col{};
    std::strcpy(col.name, "SPD5");
    ASSERT_EQ(builder::writecolumn(col), int(sizeof col));
    clickchoice("okdel.plt", 1);
    clickcode("columnx3.plt", 1);
    clickcode("columnx2.plt", 1);
    act(shell::kActColumnSlot, "SLOT8");
    EXPECT_EQ(columns(), "A|M|D|N|SPD5||||");

    // A slot number outside 1-8 changes nothing; an unnamed method is not saved.
    act(shell::kActColumnSlot, "SLOT9");
    method("", {"A"});
    clickchoice("okdel.plt", 2);
    act(shell::kActColumnSlot, "SLOT1");
    EXPECT_EQ(columns(), "||||||||");
    EXPECT_FALSE(testsupport::exists(home / "methods/M_.MET"));

    // Outside the builder the slot is the SuperTune precision.
    screen::buildermode = 0;
    type("entrval7.plt", {'2', '5', 'O'});
    act(shell::kActColumnSlot, "SLOT1");
    EXPECT_EQ(tuning::tunerun.supertuneprecision, 25);
}

// Race tabs: a free tab queues the race on display, a click on its tab
// clears it, another tab makes its race current; 99 clears them all and the
// panel shows blanks.
TEST_F(Pages, RaceTabs) {
    card("AQU", "20260315", 5);
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    method("MINE", {"A"});
    EXPECT_EQ(act(shell::kActRaceTab, "3"), 0);
    const reports::PRINTTAB& t = reports::reportstate.tabs[2];
    EXPECT_STREQ(t.label, "AQU 20260315 05");
    EXPECT_EQ(int(t.racenumber), 5);
    EXPECT_EQ(+t.toteindex, reports::kToteNone);
    EXPECT_EQ(uint16_t(t.toteindex), 65535);
    EXPECT_STREQ(t.method.name, "MINE");

    act(shell::kActRaceTab, "3");   // the race on display: cleared
    EXPECT_EQ(t.label[0], 0);
    act(shell::kActRaceTab, "3");   // free again: queued again
    EXPECT_STREQ(t.label, "AQU 20260315 05");

    card("CD ", "20260316", 2);
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    engine::racestate.lastrace = 9;
    act(shell::kActRaceTab, "3");   // another race on display: the tab's race comes back
    EXPECT_STREQ(engine::racestate.track, "AQU");
    EXPECT_STREQ(engine::racestate.date, "20260315");
    EXPECT_EQ(engine::racestate.racenumber, 5);
    EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodFile);
    EXPECT_EQ(engine::racestate.lastrace, 0);

    act(shell::kActRaceTab, "27");
    act(shell::kActRaceTab, "1");
    EXPECT_STREQ(reports::reportstate.tabs[0].label, "AQU 20260315 05");
    card("", "", 0);
    act(shell::kActRaceTab, "2");   // no race on display: nothing queued
    EXPECT_EQ(reports::reportstate.tabs[1].label[0], 0);

    screen::winshell.sidepanel = 2;
    screen::showform(shell::kShipperForm, 1, screen::kFormShow);
    const int first = screen::fields.pointcount;
    shell::drawtabpanel();
    EXPECT_EQ(screen::fields.panelfirst, first);
    const int tab1 = screen::findfieldfrom(screen::kPtText, first + 1);
    char label[32] = {};
    screen::getfieldtext(tab1, label, sizeof label, 0);
    EXPECT_EQ(std::string(label).substr(0, 15), "AQU 20260315 05");
    EXPECT_EQ(screen::fieldattr(tab1) & 0x7F, shell::kTabAttrFormUp);

    act(shell::kActRaceTab, "99");
    for (const reports::PRINTTAB& p : reports::reportstate.tabs) EXPECT_EQ(p.label[0], 0);
    screen::winshell.formname.clear();
    shell::drawtabpanel();
    screen::getfieldtext(screen::findfieldfrom(screen::kPtText, screen::fields.panelfirst + 1), label, sizeof label, 0);
    EXPECT_EQ(std::string(label), std::string(17, ' '));
    EXPECT_EQ(screen::fieldattr(screen::findfieldfrom(screen::kPtText, screen::fields.panelfirst + 1)) & 0x7F,
              shell::kTabAttrPlain);
}

// The tab panel is drawn right of the screen and nowhere else, its labels
// included: the screen's own pixels stay as the form left them.
TEST_F(Pages, TabPanelDrawsRightOfTheScreen) {
    screen::winshell.sidepanel = 2;
    screen::winshell.panelcolumns = screen::kPanelColumns;
    screen::services.drawtabpanel = shell::drawtabpanel;
    std::memset(screen::DYNPTR->glyphs1 + 'A' * 8, 0, 8);   // a solid 'A', every other glyph empty
    screen::destroybackbuffer();
    screen::ensurebackbuffer();
    const int left = screen::geometry.W + 1;
    ASSERT_GT(screen::backbuffer.width, left);
    auto shown = [](int16_t sidepanel, const char* label) {
        screen::winshell.sidepanel = sidepanel;
        std::strcpy(reports::reportstate.tabs[0].label, label);
        screen::showform(shell::kShipperForm, 1, screen::kFormShow);
        return std::vector<uint32_t>(screen::backbuffer.pixels.begin(),
                                     screen::backbuffer.pixels.end());
    };
    const std::vector<uint32_t> alone = shown(0, "");
    const std::vector<uint32_t> blank = shown(2, "");
    const std::vector<uint32_t> labelled = shown(2, "AQU 20260315 05");
    screen::winshell.panelcolumns = 0;
    screen::winshell.sidepanel = 0;
    int screenchanged = 0, labelpixels = 0;
    for (int y = 0; y < screen::backbuffer.height; y++)
        for (int x = 0; x < screen::backbuffer.width; x++) {
            const size_t i = size_t(y) * size_t(screen::backbuffer.pitch) + size_t(x);
            if (x < left) screenchanged += alone[i] != labelled[i];
            else labelpixels += blank[i] != labelled[i];
        }
    EXPECT_EQ(screenchanged, 0);
    EXPECT_GT(labelpixels, 0);
}

// The sort of the standard card and of the method report: a key with bit 7,
// the report's own order without.
// The card's LIVE TOTE box opens the tote board in its race view: with the
// poller running and no board row current, the view says the event has not
// started and the poller is stopped; with the poller stopped, a start the
// server does not answer leaves the view as it was.
TEST_F(Pages, LiveToteOpensTheRaceView) {
    const struct {
        uint8_t poller;
        const char* notice;
        uint8_t view;
    } cases[] = {
        {online::kToteRunning, online::kToteNotStarted, online::kViewOff},
        {online::kToteStopped, shell::kLiveToteFailed, online::kViewChoice},
    };
    for (const auto& c : cases) {
        reset();
        online::toteboard = online::TOTEBOARD{};
        online::toteboard.firstopen = false;
        online::onlinestate.totestate = c.poller;
        online::onlinestate.toteview = online::kViewChoice;
        EXPECT_EQ(act(shell::kActLiveTote), 0);
        EXPECT_EQ(screen::forms.notice, c.notice);
        EXPECT_EQ(online::totestate(), online::kToteStopped);
        EXPECT_EQ(online::onlinestate.toteview, c.view);
    }
    online::toteboard = online::TOTEBOARD{};
}

// The user ends the wait for the settings host of the live tote board, from
// the menu and from the card's LIVE TOTE box: the status line goes on naming
// the host not reached, with no "no answer...try later" said over it.
TEST_F(Pages, LiveToteWaitEndedByTheUser) {
    online::connectionuser = [] { return true; };
    formtest::EscClock esc;
    platform::setClock(&esc);
    for (const bool menu : {true, false}) {
        SCOPED_TRACE(menu);
        reset();
        screen::input.f1used = 1;
        screen::forms.notice.clear();
        screen::DYNPTR->keybartext[0] = 0;
        if (menu)
            command(40094);
        else
            act(shell::kActLiveTote);
        EXPECT_EQ(screen::forms.notice, "NOT REACHED: 127.0.0.1:1 (servers.txt IN HOME NAMES IT)");
        EXPECT_EQ(keybar(), screen::forms.notice);
        EXPECT_EQ(online::totestate(), online::kToteStopped);
    }
    platform::setClock(&clock);
    online::connectionuser = [] { return !platform::waitsreturnatonce(); };
    platform::nullwindow::reset();
}

TEST_F(Pages, Sorts) {
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    clickchoice("sortstd.plt", 133);
    act(shell::kActSort);
    EXPECT_EQ(engine::tuning.profile.sortcolumn, 5);
    EXPECT_EQ(engine::cardstate.sortcolumn, 5);
    clickchoice("sortstd.plt", 1);
    act(shell::kActSort);
    EXPECT_EQ(engine::cardstate.sortcolumn, 0);

    builder::methodstate.METHODTYPE = builder::kMethodFile;
    method("MINE", {"PACE", "CLASS"});
    clickcode("sortmeth.plt", 130);
    act(shell::kActSort);
    EXPECT_EQ(engine::tuning.profile.sortcolumn, 2);
    EXPECT_EQ(field(2), "CLASS");
    EXPECT_EQ(field(10), "CLASS");
    EXPECT_EQ(field(3), "");
}

// Clicks on the real card page: the bar's NEXT, PREV and PRINT boxes reach
// their actions; the printed race is in the print file and the editor is
// asked to open it.
TEST_F(Menu, ClicksOnTheCardPage) {
    fixturegen::FIXTURESPEC spec;
    spec.races = 40;
    spec.tracks = 1;
    fixturegen::FIXTURESUMMARY summary;
    std::string error;
    store::racedb = store::RACEDB{};
    ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
    store::RACEKEYPARTS parts;
    ASSERT_TRUE(store::splitracekey(summary.fullrace, parts));
    engine::clearcalcdata();
    ASSERT_EQ(engine::loadcalcdata(), 1);
    ASSERT_EQ(store::opendatabases(1), 1);
    engine::ppstate.current.option[engine::kPpMaxRaces] = 5;
    engine::ppstate.current.option[engine::kPpMinRaces] = 1;
    shell::installcardscreen();
    screen::services.pageaction = shell::pageaction;
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    card(parts.track, parts.date, 1);
    auto clickandwait = [&](int code) {
        ASSERT_EQ(engine::runstandard(engine::racestate.racekey, 0), 0);
        clickcode("DOGS.BK", code);
        screen::waitbookinput();
    };
    clickandwait(shell::kActNext);
    EXPECT_EQ(engine::racestate.racenumber, 2);
    clickandwait(shell::kActPrevious);
    EXPECT_EQ(engine::racestate.racenumber, 1);
    clickandwait(shell::kActPrevious);
    EXPECT_EQ(engine::racestate.racenumber, engine::racestate.lastrace);
    EXPECT_GT(engine::racestate.lastrace, 1);
    clickandwait(shell::kActNext);
    EXPECT_EQ(engine::racestate.racenumber, 1);
    launches.clear();
    clickandwait(shell::kActPrintRace);
    EXPECT_EQ(engine::displays.printrace, 1);
    ASSERT_EQ(engine::runstandard(engine::racestate.racekey, 0), 0);   // the race's next display prints it
    EXPECT_EQ(engine::displays.printfile, nullptr);
    EXPECT_NE(testsupport::readFile(home / "printfile.txt").find("RACE 1 OF"), std::string::npos);
    EXPECT_EQ(joined(), "notepad.exe \\torvroot\\printfile.txt");

    // The whole card from the menu: every race, the race on display kept, the
    // file shown in the editor (waiting).
    launches.clear();
    card(parts.track, parts.date, 2);
    command(40013);
    const std::string last = std::to_string(engine::racestate.lastrace);
    EXPECT_NE(testsupport::readFile(home / "printfile.txt").find("RACE " + last + " OF " + last), std::string::npos);
    EXPECT_EQ(engine::racestate.racenumber, 2);
    EXPECT_EQ(engine::displays.printrace, engine::kPrintNone);
    EXPECT_EQ(joined(), "notepad.exe \\torvroot\\printfile.txt (wait)");

    // A whole card the disk refuses part of the way: the last whole file
    // stays, the status line says the print failed, and no editor shows
    // that older print as this one.
    launches.clear();
    screen::forms.notice.clear();
    const std::string before = testsupport::readFile(home / "printfile.txt");
    platform::failWritesAfter(100);
    command(40013);
    platform::failWritesAfter(-1);
    EXPECT_EQ(testsupport::readFile(home / "printfile.txt"), before);
    EXPECT_EQ(joined(), "");
    EXPECT_EQ(screen::forms.notice, "printfile.txt NOT PRINTED: No space left on device");
    EXPECT_EQ(engine::racestate.racenumber, 2);
    engine::clearcalcdata();
}

// Horse profiles: "edit" opens the chosen profile in the editor and waits;
// a right click on the question or the picker opens nothing.
TEST_F(Menu, HorseProfiles) {
    screen::input.f1used = 1;
    testsupport::writeFile(home / "horseprofiles/mine.txt", "MISS ANNA\n");
    clickchoice("seledit.plt", 1);
    clickcode("horsepro.plt", 1);
    command(40189);
    EXPECT_EQ(joined(), "notepad.exe \\torvroot\\horseprofiles\\mine.txt (wait)");
    launches.clear();
    clickchoice("seledit.plt", 3);
    command(40189);
    clickchoice("seledit.plt", 1);
    rightclick();
    command(40189);
    EXPECT_TRUE(launches.empty());
    // A home without profiles (a new installation has none): said, with the
    // folder they go in, which is there afterwards.
    std::filesystem::remove_all(home / "horseprofiles");
    for (int choice : {1, 2}) {
        screen::forms.notice.clear();
        clickchoice("seledit.plt", choice);
        command(40189);
        EXPECT_EQ(screen::forms.notice, shell::kNoHorseProfiles + (home / "horseprofiles"));
        EXPECT_TRUE(std::filesystem::is_directory(home / "horseprofiles"));
        EXPECT_TRUE(launches.empty());
    }
}

// The CSV tip sheet is written only for a method file, into its folder under
// the track's letters, the method's name and the date; the export format
// comes back afterwards.
TEST_F(Menu, CsvTipSheet) {
    std::filesystem::create_directories(home / "pencilmethod");
    card("CD ", "20260315", 5);
    method("APR", {});
    engine::displays.exportformat = 3;
    command(40185);
    EXPECT_TRUE(launches.empty());
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    command(40185);
    EXPECT_TRUE(testsupport::exists(home / "pencilmethod/CD_APR_20260315.CSV"));
    EXPECT_EQ(joined(), "notepad.exe \\torvroot\\pencilmethod\\CD_APR_20260315.CSV (wait)");
    EXPECT_EQ(engine::displays.exportformat, 3);
    EXPECT_EQ(engine::racestate.racenumber, 5);
    // A home without the folder gets it.
    std::filesystem::remove_all(home / "pencilmethod");
    command(40185);
    EXPECT_TRUE(testsupport::exists(home / "pencilmethod/CD_APR_20260315.CSV"));
}

// Run Script: the script chosen on the picker runs with its log beside it,
// the log opened afterwards; the race on display and the program name are
// as before, batch mode is off again.
TEST_F(Menu, RunScript) {
    testsupport::writeFile(home / "daily.script", "* morning run\nINITIALIZE\n");
    card("AQU", "20260315", 4);
    screen::winshell.programname = "AQU 20260315";
    screen::input.f1used = 1;   // no hint to take the click
    clickcode("getfolder.plt", 1);
    command(40073);
    EXPECT_NE(testsupport::readFile(home / "daily.res").find("* morning run"), std::string::npos);
    EXPECT_EQ(joined(), "notepad.exe \\torvroot\\daily.res");
    EXPECT_STREQ(engine::racestate.track, "AQU");
    EXPECT_STREQ(engine::racestate.date, "20260315");
    EXPECT_EQ(engine::racestate.racenumber, 4);
    EXPECT_EQ(screen::winshell.programname, "AQU 20260315");
    EXPECT_EQ(platform::batchflag, 0);
    EXPECT_EQ(engine::cardstate.printculling, 1);
}

// The menu's Run Script and a script named on the command line go through
// the one runner: the same script writes the same log, its best run naming
// the loaded method by its 21-byte field even when the name fills it.
TEST_F(Menu, RunScriptWritesTheLogOfABatchRun) {
    testsupport::writeFile(home / "daily.script", "* morning run\nSET FWD 1\n");
    screen::input.f1used = 1;
    auto prepare = [] {
        shell::scriptstate = shell::SCRIPTSTATE{};
        tuning::scriptruns = tuning::SCRIPTRUNS{};
        tuning::scriptruns.bestrun.kind = tuning::kBestMethodFile;
        std::strcpy(tuning::scriptruns.bestrun.description, "APRAQU.DAT");
        builder::METHOD& m = builder::methodstate.method;
        std::memset(m.name, 'N', sizeof m.name);  // no NUL: the description follows at once
        std::memset(m.description, 'D', sizeof m.description);
        launches.clear();
    };
    const std::string expected = "* morning run\nSET FWD 1\n\n\nBEST METHOD - RUN -9999 " +
                                 std::string(builder::kMethodNameBytes, 'N') +
                                 " APRAQU.DAT - TARGET VALUE -9999.000000\n";

    prepare();
    clickcode("getfolder.plt", 1);
    command(40073);
    const std::string menulog = testsupport::readFile(home / "daily.res");
    const std::string menulaunch = joined();
    std::filesystem::remove(home / "daily.res");

    prepare();
    shell::launcher.simulatedisplay = true;   // a batch run on a display opens its log too
    shell::runscriptfile("\\torvroot\\daily.SCRIPT");
    shell::launcher.simulatedisplay = false;
    shell::setbatchmode(false);
    EXPECT_EQ(menulog, expected);
    EXPECT_EQ(testsupport::readFile(home / "daily.res"), expected);
    EXPECT_EQ(menulaunch, "notepad.exe \\torvroot\\daily.res");
    EXPECT_EQ(joined(), menulaunch);
}

} // namespace
