// The window shell on the null window: start-up modes, the window
// procedure's rules for menus, system commands, resizing, timers and the
// server socket, and menu choices made with the mouse.
#include "tests/screen/shellfixture.h"

#include <cstring>

using namespace screen;
using platform::nullwindow::record;

namespace {

uint32_t size(int w, int h) { return platform::packPoint(w, h); }

} // namespace

TEST_F(ShellTest, StartModeFromScreenresOrDesktop) {
    struct Case {
        int saved;   // the byte of "screenres.fil"; -1 = no file
        int dw, dh;
        uint8_t mode, savedmode;
        int16_t sidepanel;
        int32_t panelcolumns;
        int clientW, clientH;
        bool resizable;
    } cases[] = {
        {-1, 1920, 1080, 3, 6, 2, 18, 1280 + 288, 960, false},
        {-1, 1024, 768, 2, 5, 2, 18, 960 + 216, 720, false},
        {-1, 800, 600, 1, 4, 2, 18, 640 + 144, 480, true},
        {0, 800, 600, 1, 4, 2, 18, 640 + 144, 480, true},      // 0 is no mode
        {1, 1920, 1080, 1, 1, 0, 0, 640, 480, true},
        {2, 1920, 1080, 2, 2, 0, 0, 960, 720, false},
        {3, 1920, 1080, 3, 3, 0, 0, 1280, 960, false},
        {5, 1920, 1080, 2, 5, 2, 18, 960 + 216, 720, false},
        {7, 1024, 768, 2, 5, 2, 18, 960 + 216, 720, false},    // not a mode: as if missing
        {255, 1024, 768, 2, 5, 2, 18, 960 + 216, 720, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("screenres " + std::to_string(c.saved) + " on " + std::to_string(c.dw));
        std::remove((home / "screenres.fil").c_str());
        if (c.saved >= 0) testsupport::writeFile(home / "screenres.fil", std::string(1, char(c.saved)));
        platform::nullwindow::reset();
        openwindow(c.dw, c.dh);
        EXPECT_EQ(winshell.screenmode, c.mode);
        EXPECT_EQ(winshell.savedmode, c.savedmode);
        EXPECT_EQ(winshell.sidepanel, c.sidepanel);
        EXPECT_EQ(winshell.panelcolumns, c.panelcolumns);
        EXPECT_EQ(record().spec.clientWidth, c.clientW);
        EXPECT_EQ(record().spec.clientHeight, c.clientH);
        EXPECT_EQ(record().spec.menuHeight, kMenuHeight);
        EXPECT_EQ(record().spec.resizable, c.resizable);
        EXPECT_EQ(record().spec.title, kWindowTitle);
        EXPECT_EQ(backbuffer.width, c.clientW);
        EXPECT_EQ(menubar.variant, kMenuStart);
        EXPECT_EQ(winshell.focusstate, 1);
    }
}

TEST_F(ShellTest, ADesktopOf640By480GetsTheWholeUsableScreen) {
    platform::nullwindow::setDesktop(640, 480, 640, 450);
    testsupport::writeFile(home / "screenres.fil", "\x06");
    writesettings("640 480");
    char prog[] = "torvane";
    char* argv[] = {prog, nullptr};
    services.appmain = [](int16_t, char**) {};
    winmain(1, argv);
    EXPECT_EQ(record().spec.clientWidth, 640);
    EXPECT_EQ(record().spec.clientHeight, 450 - kMenuHeight);
    EXPECT_TRUE(record().spec.resizable);
    EXPECT_EQ(geometry.W, 639);
    EXPECT_EQ(geometry.H, 450 - kMenuHeight - 6);
    EXPECT_EQ(winshell.screenmode, 6);   // kept as read
    EXPECT_EQ(winshell.panelcolumns, 18);
    EXPECT_EQ(winshell.sidepanel, 0);
}

TEST_F(ShellTest, FontRecordAndArgumentsReachTheApplication) {
    std::string font(60, '\0');
    for (int i = 0; i < 60; i++) font[size_t(i)] = char(i + 1);
    testsupport::writeFile(home / "winfont.ini", font);
    writesettings("640 480");
    static std::vector<std::string> seen;
    seen.clear();
    services.appmain = [](int16_t argc, char** argv) {
        for (int i = 1; i <= argc; i++) seen.emplace_back(argv[i]);
    };
    char a0[] = "torvane", a1[] = "my script.script", a2[] = "x";
    char* argv[] = {a0, a1, a2, nullptr};
    winmain(3, argv);
    EXPECT_EQ(seen, (std::vector<std::string>{"my script.script", "x"}));
    EXPECT_EQ(std::memcmp(winshell.userfont, font.data(), 60), 0);
    EXPECT_EQ(std::memcmp(winshell.currentfont, font.data(), 60), 0);
}

TEST_F(ShellTest, MenuCommandWhileAFormIsUpIsRefused) {
    openwindow(1920, 1080, "\x01");
    static std::vector<std::string> printed;
    printed.clear();
    shellcalls.printat = [](int16_t col, int16_t row, uint8_t colour, const char* text) {
        printed.push_back(std::to_string(col) + "," + std::to_string(row) + "," +
                          std::to_string(colour) + ":" + text);
    };
    winshell.formname = "entrval7.tmp";
    post(platform::kMsgCommand, 40010);
    EXPECT_EQ(winshell.pendingflag, 0);
    EXPECT_EQ(winshell.pendingid, 0u);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], std::string("0,0,195:") + kMenuRefused);
    EXPECT_EQ(record().beeps, 1);

    // Without a form the command waits; a second one while it waits is refused.
    winshell.formname.clear();
    post(platform::kMsgCommand, 40010);
    EXPECT_EQ(winshell.pendingflag, 1);
    EXPECT_EQ(winshell.pendingid, 40010u);
    post(platform::kMsgCommand, 40013);
    EXPECT_EQ(winshell.pendingid, 40010u);
    EXPECT_EQ(record().beeps, 2);

    // Without the field code the text lands in the status text; no sound
    // when sound is off.
    shellcalls.printat = nullptr;
    winshell.soundon = 0;
    post(platform::kMsgCommand, 40013);
    EXPECT_STREQ(DYNPTR->keybartext, kMenuRefused);
    EXPECT_EQ(record().beeps, 2);
}

TEST_F(ShellTest, MaximizeAndRestoreRules) {
    // Mode 2 (and a form up in mode 1) only beep.
    openwindow(1920, 1080, "\x02");
    post(platform::kMsgSysCommand, kScMaximize);
    EXPECT_EQ(winshell.screenmode, 2);
    EXPECT_EQ(winshell.lastsyscmd, kScMaximize);
    EXPECT_EQ(record().beeps, 1);
    EXPECT_TRUE(record().systemActions.empty());

    platform::nullwindow::reset();
    openwindow(1920, 1080, "\x01");
    winshell.formname = "x.tmp";
    post(platform::kMsgSysCommand, kScMaximize);
    EXPECT_EQ(winshell.screenmode, 1);
    EXPECT_TRUE(record().systemActions.empty());
    // Restore with a form up after a maximize: beep, nothing else.
    post(platform::kMsgSysCommand, kScRestore);
    EXPECT_EQ(record().beeps, 2);
    EXPECT_TRUE(record().systemActions.empty());

    // Mode 1 without a form: resizable, and the window maximises.
    winshell.formname.clear();
    post(platform::kMsgSysCommand, kScMaximize);
    EXPECT_EQ(winshell.screenmode, kModeResizable);
    ASSERT_EQ(record().systemActions.size(), 1u);
    EXPECT_EQ(record().systemActions[0], kScMaximize);

    // The maximised size is laid out as a mode-1 screen of that size.
    post(platform::kMsgSize, 2, size(1920, 1000));
    EXPECT_EQ(geometry.W, 1919);
    EXPECT_EQ(geometry.H, 999);
    EXPECT_EQ(winshell.screenmode, 1);
    EXPECT_EQ(backbuffer.width, 1920);

    // Restoring from there makes the next size count, which shrinks to the base.
    static int parked = -1;
    shellcalls.gotofield = [](int16_t i) { parked = i; };
    post(platform::kMsgSysCommand, kScRestore);
    EXPECT_EQ(winshell.screenmode, kModeResizable);
    EXPECT_EQ(parked, 0);
    EXPECT_EQ(record().systemActions.back(), kScRestore);
    post(platform::kMsgSize, 0, size(800, 600));
    EXPECT_EQ(geometry.W, 639);
    EXPECT_EQ(geometry.H, 479);
    EXPECT_EQ(winshell.screenmode, 1);
}

TEST_F(ShellTest, ResizeRulesInTheResizableMode) {
    openwindow(1920, 1080, "\x01");
    winshell.programname = "AQU 20260101-03";
    winshell.screenkind = 1;
    // Modes 1-3 ignore sizes.
    post(platform::kMsgSize, 0, size(1000, 700));
    EXPECT_EQ(geometry.W, 639);
    EXPECT_TRUE(redraws.empty());

    // Growing in mode 4 lays out the new size and redraws the race shown.
    winshell.screenmode = kModeResizable;
    post(platform::kMsgSize, 0, size(1000, 700));
    EXPECT_EQ(geometry.W, 999);
    EXPECT_EQ(geometry.H, 699);
    EXPECT_EQ(geometry.textrows, 87);
    EXPECT_EQ(winshell.screenmode, 1);
    ASSERT_EQ(redraws.size(), 1u);
    EXPECT_EQ(redraws[0], "standard AQU 20260101-03");

    // Shrinking by any amount in width returns to 640 x 480 and mode 1.
    winshell.screenmode = kModeResizable;
    winshell.screenkind = 2;
    post(platform::kMsgSize, 0, size(999, 900));
    EXPECT_EQ(geometry.W, 639);
    EXPECT_EQ(geometry.H, 479);
    EXPECT_EQ(winshell.screenmode, 1);
    EXPECT_EQ(backbuffer.width, 640);
    EXPECT_EQ(backbuffer.height, 480);
    EXPECT_EQ(redraws.back(), "method");

    // Minimising only marks the window; a form up stops everything.
    winshell.screenmode = kModeResizable;
    post(platform::kMsgSize, 1, 0);
    EXPECT_EQ(winshell.minimized, 1);
    EXPECT_EQ(geometry.W, 639);
    winshell.formname = "x.tmp";
    post(platform::kMsgSize, 0, size(1200, 900));
    EXPECT_EQ(geometry.W, 639);
    EXPECT_EQ(winshell.minimized, 1);
}

TEST_F(ShellTest, SideSystemCommandsCloseAndFocus) {
    openwindow(1920, 1080, "\x01");
    post(platform::kMsgSysCommand, kScMinimize);
    EXPECT_EQ(winshell.lastsyscmd, kScMinimize);
    // With a form up other commands act but are not recorded; minimise is.
    winshell.formname = "x.tmp";
    post(platform::kMsgSysCommand, 0xF010);
    EXPECT_EQ(winshell.lastsyscmd, kScMinimize);
    EXPECT_EQ(record().systemActions.size(), 2u);
    winshell.formname.clear();

    for (uint32_t m : {platform::kMsgClose, platform::kMsgDestroy, platform::kMsgQuit}) post(m);
    post(platform::kMsgSysCommand, kScClose);
    EXPECT_EQ(exits, 4);

    post(platform::kMsgKillFocus);
    EXPECT_EQ(winshell.focusstate, 2);
    post(platform::kMsgSetFocus);
    EXPECT_EQ(winshell.focusstate, 0);
}

TEST_F(ShellTest, TimersRepaintTickAndConnectTimeout) {
    openwindow(1920, 1080, "\x01");
    int before = record().presents;
    post(platform::kMsgPaint);
    post(platform::kMsgMove);
    // Several requests, one copy when the timer ticks; the timer then stops.
    platform::WINMSG m;
    ASSERT_TRUE(platform::nextMessage(m, -1));
    EXPECT_EQ(m.message, platform::kMsgTimer);
    EXPECT_EQ(m.wparam, kTimerRepaint);
    wndproc(m);
    EXPECT_EQ(record().presents, before + 1);
    EXPECT_FALSE(platform::nextMessage(m, 0));

    // While a drawing holds the window the repaint copies nothing.
    winshell.dcheld = 1;
    post(platform::kMsgTimer, kTimerRepaint);
    EXPECT_EQ(record().presents, before + 1);
    winshell.dcheld = 0;

    post(platform::kMsgTimer, kTimerSecond);
    EXPECT_EQ(winshell.tickflag, 255u);

    struct Case {
        int16_t kind;
        int16_t result;
        uint8_t state;
    } cases[] = {{3, 0, 1}, {5, 2, 1}, {6, 2, 1}, {7, 4, 0}};
    for (const auto& c : cases) {
        online.connstate = 1;
        online.exchangekind = c.kind;
        online.exchangeresult = -1;
        std::strcpy(online.requesttext, "REQ");
        post(platform::kMsgTimer, kTimerConnect);
        EXPECT_EQ(online.exchangeresult, c.result) << c.kind;
        EXPECT_EQ(online.connstate, c.state) << c.kind;
        EXPECT_EQ(online.requesttext[0] == 0, c.kind == 3) << c.kind;
    }
}

TEST_F(ShellTest, SocketConnectedAdvancesTheConnection) {
    openwindow(1920, 1080, "\x01");
    online.socket = 99999;   // a number no socket has: only the bookkeeping is tested
    online.connstate = 1;
    winshell.readevents = 7;
    post(platform::kMsgSocketConnected);
    EXPECT_EQ(online.connstate, 2);
    EXPECT_TRUE(online.socketusable);
    EXPECT_EQ(winshell.readevents, 0);
    post(platform::kMsgSocketRead);
    post(platform::kMsgSocketRead);
    EXPECT_EQ(winshell.readevents, 2);
    platform::watchSocket(-1, 0, false);
}

TEST_F(ShellTest, KeysCharactersAndMouseReachTheGlobals) {
    openwindow(1920, 1080, "\x01");
    post(platform::kMsgKeyDown, platform::kVkF1 + 2, 0, true);
    EXPECT_EQ(winshell.inputkind, 3);
    EXPECT_EQ(winshell.lastkey, platform::kVkF1 + 2);
    post(platform::kMsgSysKeyDown, platform::kVkF10);
    EXPECT_EQ(winshell.inputkind, 1);
    post(platform::kMsgChar, 13);
    EXPECT_EQ(winshell.inputkind, 2);
    EXPECT_EQ(winshell.lastkey, 13);
    post(platform::kMsgMouseMove, 0, size(12, 34));
    EXPECT_EQ(winshell.mousex, 12);
    EXPECT_EQ(winshell.mousey, 34);
    post(platform::kMsgLButtonDown, 0, size(100, 200));
    EXPECT_EQ(winshell.mousecode, 1);
    EXPECT_EQ(winshell.mousex, 100);
    post(platform::kMsgRButtonDown, 0, size(5, 5));
    EXPECT_EQ(winshell.mousecode, 2);
    EXPECT_EQ(winshell.mousex, 100);   // a right click does not move the point
}

TEST_F(ShellTest, LibraryStartUp) {
    // No settings file: the program ends, with a failure status.
    exitstatus = 0;
    char a0[] = "torvane", a1[] = "other.ini", a2[] = "script";
    char* one[] = {nullptr, a2, nullptr};
    testing::internal::CaptureStderr();
    tambroinit(1, one);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(exitstatus, 1);

    // The default file with one argument (a script name); the named file with two.
    exitstatus = 0;
    writesettings("640 400");
    winshell.screenmode = 2;
    tambroinit(1, one);
    EXPECT_EQ(exits, 1);
    EXPECT_NE(DYNPTR, nullptr);
    EXPECT_EQ(geometry.W, 959);
    EXPECT_EQ(geometry.aspect, 1228);
    EXPECT_EQ(backbuffer.width, 960);

    testsupport::writeFile(home / "other.ini", "640 480\n0\n0 0 0\n\\TORVROOT\\TAMBRO.SCR\n");
    char* two[] = {a0, a1, a2, nullptr};
    tambroinit(2, two);   // table[1] is the first word
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(geometry.aspect, 1024);
    EXPECT_EQ(exitstatus, 0);
}
