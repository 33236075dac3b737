// The input pump: key translation into ring entries, pick codes and menu
// shortcuts; the ring's wrap and overflow; the pump's commands.
#include "tests/screen/shellfixture.h"

#include "platform/runmode.h"

using namespace screen;
using platform::nullwindow::record;

namespace {

std::vector<uint8_t> drain() {
    std::vector<uint8_t> out;
    uint8_t b;
    while (ringget(b)) out.push_back(b);
    return out;
}

platform::WINMSG msg(uint32_t message, uint32_t wparam = 0, uint32_t lparam = 0, bool ctrl = false) {
    platform::WINMSG m;
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    m.ctrl = ctrl;
    return m;
}

constexpr uint32_t F(int n) { return platform::kVkF1 + uint32_t(n - 1); }

} // namespace

TEST_F(ShellTest, KeyTranslationTable) {
    struct Case {
        const char* what;
        uint8_t editmode;
        bool ctrl;
        uint32_t vk;
        bool formup;
        std::vector<uint8_t> ring;
        uint32_t pending;   // 0 = none
        uint8_t mousecode;
    } cases[] = {
        {"edit F6", 1, false, F(6), false, {0, 64}, 0, 0},
        {"edit F7", 1, false, F(7), false, {0, 65}, 0, 0},
        {"edit F1 without help", 1, false, F(1), false, {0, 59}, 0, 0},
        {"edit Left", 1, false, platform::kVkLeft, false, {0, 75}, 0, 0},
        {"edit Up", 1, false, platform::kVkUp, false, {0, 72}, 0, 0},
        {"edit Right", 1, false, platform::kVkRight, false, {0, 77}, 0, 0},
        {"edit Down", 1, false, platform::kVkDown, false, {0, 80}, 0, 0},
        {"edit Delete", 1, false, platform::kVkDelete, false, {0, 83}, 0, 0},
        {"edit Esc", 1, false, platform::kVkEscape, false, {}, 0, 2},
        {"edit F9", 1, false, F(9), false, {}, 0, 0},
        {"edit letter", 1, false, 'A', false, {}, 0, 0},
        {"edit Ctrl+F3", 1, true, F(3), false, {0, 96}, 0, 0},
        {"Ctrl+F3", 0, true, F(3), false, {0, 96}, 0, 0},
        {"Ctrl+F1", 0, true, F(1), false, {0, 94}, 0, 0},
        {"Ctrl+F8", 0, true, F(8), false, {0, 101}, 0, 0},
        {"Ctrl+Delete", 0, true, platform::kVkDelete, false, {0, 84}, 0, 0},
        {"Ctrl+F9", 0, true, F(9), false, {}, 0, 0},
        {"F2", 0, false, F(2), false, {}, kCmdBackTest, 0},
        {"F2 with a form", 0, false, F(2), true, {}, 0, 0},
        {"F6", 0, false, F(6), false, {}, kCmdLiveTote, 0},
        {"F10", 0, false, F(10), false, {}, kCmdLiveTote, 0},
        {"F10 with a form", 0, false, F(10), true, {}, 0, 0},
        {"Esc", 0, false, platform::kVkEscape, false, {}, 0, 2},
        {"Left without arrow picks", 0, false, platform::kVkLeft, false, {}, 0, 0},
        {"Up", 0, false, platform::kVkUp, false, {}, 0, 0},
        {"F7", 0, false, F(7), false, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ringclear();
        winshell.pendingflag = 0;
        winshell.pendingid = 0;
        winshell.mousecode = 0;
        winshell.formname = c.formup ? "x.tmp" : "";
        input.editmode = c.editmode;
        wndproc(msg(platform::kMsgKeyDown, c.vk, 0, c.ctrl));
        translatekey();
        EXPECT_EQ(drain(), c.ring);
        EXPECT_EQ(winshell.pendingflag, c.pending ? 1 : 0);
        EXPECT_EQ(winshell.pendingid, c.pending);
        EXPECT_EQ(winshell.mousecode, c.mousecode);
    }
}

TEST_F(ShellTest, ShortcutsArrowsHelpAndAlerts) {
    // A key shortcut does not ask whether a command is already pending.
    winshell.pendingflag = 1;
    winshell.pendingid = 40010;
    winshell.inputkind = 1;
    winshell.lastkey = F(2);
    translatekey();
    EXPECT_EQ(winshell.pendingid, kCmdBackTest);

    input.arrowpicks = 1;
    winshell.lastkey = platform::kVkLeft;
    translatekey();
    EXPECT_EQ(winshell.mousecode, 5);
    winshell.lastkey = platform::kVkRight;
    translatekey();
    EXPECT_EQ(winshell.mousecode, 4);

    input.helppage = "/File/Select_Race_Program.htm";
    winshell.lastkey = F(1);
    translatekey();
    input.editmode = 1;
    translatekey();   // the help page wins over the F1 entry while editing
    EXPECT_EQ(ringused(), 0);
    input.editmode = 0;
    winshell.lastkey = F(9);
    translatekey();   // no alerts running
    online.alertsactive = 1;
    translatekey();
    EXPECT_EQ(launches, (std::vector<std::string>{"explorer.exe /File/Select_Race_Program.htm",
                                                  "explorer.exe /File/Select_Race_Program.htm",
                                                  "notepad.exe \\torvroot\\alerts.inp"}));

    // Insert toggles the insert switch while editing and writes nothing.
    input.editmode = 1;
    winshell.lastkey = platform::kVkInsert;
    translatekey();
    EXPECT_EQ(input.insertmode, 1);
    translatekey();
    EXPECT_EQ(input.insertmode, 0);
    EXPECT_EQ(ringused(), 0);
}

TEST_F(ShellTest, CharactersAndTheMouseEntry) {
    winshell.inputkind = 2;
    for (uint16_t c : {uint16_t('a'), uint16_t(8), uint16_t(27), uint16_t(254)}) {
        winshell.lastkey = c;
        translatekey();
    }
    EXPECT_EQ(drain(), (std::vector<uint8_t>{'a', 8, 27, 254}));
    winshell.mousecode = 1;
    winshell.mousex = 0x0123;
    winshell.mousey = 0x01E0;
    winshell.lastkey = 255;
    translatekey();
    EXPECT_EQ(drain(), (std::vector<uint8_t>{255, 1, 0x01, 0x23, 0x01, 0xE0}));
    winshell.lastkey = 0;   // would read back as a key entry: dropped
    translatekey();
    EXPECT_EQ(ringused(), 0);
}

TEST_F(ShellTest, RingWrapsAndRefusesWhatDoesNotFit) {
    const uint8_t mouse[6] = {255, 1, 0, 10, 0, 20};
    const uint8_t key[2] = {0, 59};
    // Four mouse entries fill 24 of the 29 usable bytes; a fifth does not fit.
    for (int i = 0; i < 4; i++) EXPECT_TRUE(ringput(mouse, 6));
    EXPECT_FALSE(ringput(mouse, 6));
    EXPECT_EQ(ringused(), 24);
    EXPECT_TRUE(ringput(key, 2));
    EXPECT_TRUE(ringput(key, 2));
    EXPECT_FALSE(ringput(key, 2));   // 28 used: one byte is left, never split an entry
    const uint8_t ch[1] = {'x'};
    EXPECT_TRUE(ringput(ch, 1));
    EXPECT_FALSE(ringput(ch, 1));
    EXPECT_EQ(ringused(), 29);

    // Reading makes room; entries then wrap past byte 29 and read back whole.
    uint8_t b;
    for (int i = 0; i < 12; i++) ASSERT_TRUE(ringget(b));
    EXPECT_TRUE(ringput(mouse, 6));
    EXPECT_TRUE(ringput(mouse, 6));
    std::vector<uint8_t> rest = drain();
    std::vector<uint8_t> want;
    for (int i = 0; i < 2; i++) want.insert(want.end(), mouse, mouse + 6);
    want.insert(want.end(), key, key + 2);
    want.insert(want.end(), key, key + 2);
    want.push_back('x');
    want.insert(want.end(), mouse, mouse + 6);
    want.insert(want.end(), mouse, mouse + 6);
    EXPECT_EQ(rest, want);
    EXPECT_LT(input.ring.write, kRingBytes);
    EXPECT_EQ(input.ring.read, input.ring.write);

    // A writer that keeps typing never overruns what is unread.
    ringclear();
    winshell.inputkind = 2;
    for (int i = 0; i < 100; i++) {
        winshell.lastkey = uint16_t('A' + i % 26);
        translatekey();
    }
    std::vector<uint8_t> typed = drain();
    ASSERT_EQ(typed.size(), 29u);
    for (size_t i = 0; i < typed.size(); i++) EXPECT_EQ(typed[i], 'A' + i % 26);
}

TEST_F(ShellTest, PumpCommands) {
    openwindow(1920, 1080, "\x01");
    platform::nullwindow::reset();   // forget the start-up's repaint timer
    platform::openWindow(platform::WINDOWSPEC{});

    // Batch mode: the wait returns at once with a left click, leaving messages.
    platform::batchflag = 1;
    platform::nullwindow::post(msg(platform::kMsgChar, 'z'));
    grmouse(kGrWait);
    EXPECT_EQ(winshell.mousecode, 1);
    EXPECT_TRUE(platform::messageWaiting());
    platform::batchflag = 0;

    // The wait takes messages until a keyboard one; the key is translated.
    winshell.focusstate = 1;
    platform::nullwindow::post(msg(platform::kMsgMouseMove, 0, platform::packPoint(3, 4)));
    grmouse(kGrWait);
    EXPECT_EQ(drain(), (std::vector<uint8_t>{'z'}));
    EXPECT_EQ(winshell.inputkind, 0);
    EXPECT_EQ(winshell.focusstate, 0);
    EXPECT_EQ(winshell.mousex, 0);   // the move waits for the next call
    grmouse(kGrWait);
    EXPECT_EQ(winshell.mousex, 3);
    // With nothing to wait for (no window events, no timer) it returns.
    grmouse(kGrWait);
    EXPECT_EQ(winshell.mousecode, 0);

    // The drain stops after the first keyboard message and leaves the rest;
    // the character of the Esc key is dropped (the key was the right
    // button), a character of its own is not.
    platform::nullwindow::post(msg(platform::kMsgLButtonDown, 0, platform::packPoint(7, 8)));
    platform::nullwindow::post(msg(platform::kMsgKeyDown, platform::kVkEscape));
    platform::nullwindow::post(msg(platform::kMsgChar, 27));
    platform::nullwindow::post(msg(platform::kMsgChar, 'q'));
    grmouse(kGrDrain);
    EXPECT_EQ(winshell.mousecode, 2);   // the click, then Esc
    EXPECT_EQ(ringused(), 0);
    grmouse(kGrDrain);
    EXPECT_EQ(drain(), (std::vector<uint8_t>{'q'}));
    platform::nullwindow::post(msg(platform::kMsgChar, 27));
    grmouse(kGrDrain);
    EXPECT_EQ(drain(), (std::vector<uint8_t>{27}));
    grmouse(kGrDrain);   // nothing waiting: returns at once
    EXPECT_EQ(winshell.mousecode, 0);

    // Pointer commands.
    grmouse(kGrShowPointer);
    EXPECT_EQ(input.cursorshown, 1);
    grmouse(kGrHidePointer);
    EXPECT_EQ(input.cursorshown, 0);
    EXPECT_FALSE(record().pointerShown);
    winshell.mousex = 50;
    winshell.mousey = 60;
    grmouse(kGrPlacePointer);
    EXPECT_EQ(record().pointerX, 50);
    EXPECT_EQ(record().pointerY, 60);
    EXPECT_EQ(input.cursorshown, 1);
    input.boxleft = 10, input.boxtop = 20, input.boxright = 31, input.boxbottom = 41;
    grmouse(kGrCentrePointer);
    EXPECT_EQ(record().pointerX, 20);
    EXPECT_EQ(record().pointerY, 30);
    EXPECT_EQ(record().confineX2, 31);
    EXPECT_FALSE(record().confined);
}

TEST_F(ShellTest, PendingServerExchangeRunsFirst) {
    static int ran = 0;
    ran = 0;
    services.serverexchange = [] {
        ran++;
        online.connstate = 0;
        online.exchangekind = 0;
    };
    online.connstate = 2;
    online.exchangekind = 3;
    grmouse(99);
    EXPECT_EQ(ran, 1);
    grmouse(99);
    EXPECT_EQ(ran, 1);
    // Without the online services the exchange is dropped, not retried.
    services.serverexchange = nullptr;
    online.connstate = 2;
    online.exchangekind = 7;
    grmouse(99);
    EXPECT_EQ(online.connstate, 0);
    EXPECT_EQ(online.exchangekind, 0);
}

TEST_F(ShellTest, OneSecondWaitKeepsAClickAndEndsInBatchMode) {
    openwindow(1920, 1080, "\x01");
    platform::nullwindow::reset();
    platform::openWindow(platform::WINDOWSPEC{});
    int64_t start = clock.monotonicMs();
    platform::nullwindow::post(msg(platform::kMsgLButtonDown, 0, platform::packPoint(1, 1)));
    waitsecond();
    EXPECT_EQ(winshell.mousecode, 1);
    EXPECT_EQ(clock.monotonicMs() - start, 1000);

    platform::batchflag = 1;
    start = clock.monotonicMs();
    waitseconds(2);
    EXPECT_EQ(clock.monotonicMs() - start, 2000);
    EXPECT_EQ(winshell.mousecode, 0);
    platform::batchflag = 0;
}
