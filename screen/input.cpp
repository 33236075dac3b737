#include "screen/input.h"

#include "platform/records.h"
#include "platform/runmode.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "screen/services.h"
#include "screen/winshell.h"

namespace screen {

INPUTSTATE input;

// ---- The ring ----------------------------------------------------------------

int ringused() {
    const INPUTRINGT& r = input.ring;
    return (r.write % kRingBytes - r.read % kRingBytes + kRingBytes) % kRingBytes;
}

bool ringput(const uint8_t* entry, int n) {
    INPUTRINGT& r = input.ring;
    if (n <= 0 || ringused() + n > kRingBytes - 1) return false;
    for (int i = 0; i < n; i++) {
        r.bytes[r.write % kRingBytes] = entry[i];
        r.write = uint16_t((r.write % kRingBytes + 1) % kRingBytes);
    }
    return true;
}

bool ringget(uint8_t& b) {
    INPUTRINGT& r = input.ring;
    if (ringused() == 0) return false;
    b = r.bytes[r.read % kRingBytes];
    r.read = uint16_t((r.read % kRingBytes + 1) % kRingBytes);
    return true;
}

void ringclear() {
    input.ring.read = 0;
    input.ring.write = 0;
}

namespace {

// The longest a one-second wait may take when its timer is late.
constexpr int64_t kSecondWaitLimitMs = 2000;

void putkey(uint8_t code) {
    const uint8_t entry[2] = {0, code};
    ringput(entry, 2);
}

// The DOS-style scan codes of the editing translation (key down, no Ctrl):
// arrows, Delete and F1-F8. 0 means no entry.
uint8_t editscancode(uint32_t vk) {
    switch (vk) {
    case platform::kVkLeft: return 75;
    case platform::kVkUp: return 72;
    case platform::kVkRight: return 77;
    case platform::kVkDown: return 80;
    case platform::kVkDelete: return 83;
    default: break;
    }
    if (vk >= platform::kVkF1 && vk <= platform::kVkF1 + 7) return uint8_t(59 + (vk - platform::kVkF1));
    return 0;
}

// With Ctrl held: Delete and F1-F8.
uint8_t ctrlscancode(uint32_t vk) {
    if (vk == platform::kVkDelete) return 84;
    if (vk >= platform::kVkF1 && vk <= platform::kVkF1 + 7) return uint8_t(94 + (vk - platform::kVkF1));
    return 0;
}

bool formup() { return !winshell.formname.empty(); }

// Runs a key's own action unless one is already running. The action may wait
// and pump input (the help look-up watches for Esc): the key that started it
// is out of the pump's sight meanwhile, so the pump cannot hand it on again,
// and an action key pressed during the wait starts no action inside this one.
template <class F>
void keyaction(F&& action) {
    if (input.keyaction) return;
    struct TAKEN {
        int16_t kind = winshell.inputkind;
        uint16_t key = winshell.lastkey;
        TAKEN() {
            input.keyaction = 1;
            winshell.inputkind = 0;
        }
        ~TAKEN() {
            input.keyaction = 0;
            winshell.inputkind = kind;
            winshell.lastkey = key;
        }
    } taken;
    action();
}

void openhelppage() {
    keyaction([] {
        runprogram(false, true, "explorer.exe", input.helppage);
        if (input.f1used) return;
        input.f1used = 1;
        const uint8_t mark = 1;
        platform::writerecord(kF1UsedFile, &mark, 1, 1);
    });
}

// A menu command made pending by a key. Unlike a menu choice it does not ask
// whether another command is already pending.
void keycommand(uint32_t id) {
    winshell.pendingid = id;
    winshell.pendingflag = 1;
}

void translateediting(uint32_t vk) {
    if (vk == platform::kVkF1) input.f1presses++;
    if (vk == platform::kVkF1 && !input.helppage.empty()) {
        openhelppage();
        return;
    }
    if (vk == platform::kVkInsert) {
        input.insertmode = input.insertmode ? 0 : 1;
        return;
    }
    if (vk == platform::kVkEscape) {
        winshell.mousecode = 2;
        winshell.escaped = true;
        return;
    }
    if (uint8_t code = editscancode(vk)) {
        winshell.lastkey = code;
        putkey(code);
    }
}

void translateplain(uint32_t vk) {
    switch (vk) {
    case platform::kVkEscape:
        winshell.mousecode = 2;
        winshell.escaped = true;
        break;
    case platform::kVkLeft:
        if (input.arrowpicks) winshell.mousecode = 5;
        break;
    case platform::kVkRight:
        if (input.arrowpicks) winshell.mousecode = 4;
        break;
    case platform::kVkF1:
        input.f1presses++;
        if (!input.helppage.empty()) openhelppage();
        break;
    case platform::kVkF1 + 5:   // F6
    case platform::kVkF10:
        if (!formup()) keycommand(kCmdLiveTote);
        break;
    case platform::kVkF1 + 8:   // F9
        if (online.alertsactive)
            keyaction([] { runprogramargs(false, "notepad.exe", {"\\torvroot\\alerts.inp"}); });
        break;
    case platform::kVkF1 + 1:   // F2
        if (!formup()) keycommand(kCmdBackTest);
        break;
    default: break;
    }
}

void translatechar(uint32_t c) {
    if (c == 255) {
        const uint16_t x = uint16_t(winshell.mousex), y = uint16_t(winshell.mousey);
        const uint8_t entry[6] = {255, winshell.mousecode, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8),
                                  uint8_t(y)};
        ringput(entry, 6);
        return;
    }
    // 0 would read back as the start of a key entry; nothing above 255 is a
    // character of the window's code page.
    if (c == 0 || c > 255) return;
    const uint8_t entry[1] = {uint8_t(c)};
    ringput(entry, 1);
}

// Runs messages through the window procedure. Returns true when the message
// was a keyboard one (inputkind set).
bool dispatch(const platform::WINMSG& m) {
    wndproc(m);
    return winshell.inputkind != 0;
}

} // namespace

void translatekey() {
    switch (winshell.inputkind) {
    case 1:
        if (input.editmode)
            translateediting(winshell.lastkey);
        else
            translateplain(winshell.lastkey);
        break;
    case 2: translatechar(winshell.lastkey); break;
    case 3:
        if (uint8_t code = ctrlscancode(winshell.lastkey)) {
            winshell.lastkey = code;
            putkey(code);
        }
        break;
    default: break;
    }
}

void sendframeall(uint16_t length, uint8_t type, const uint8_t* body) {
    // The send reports non-zero while it has more to do; it never does today,
    // but a bound keeps a faulty sender from holding the window for ever.
    for (int tries = 0; tries < 1000 && sendframe(length, type, body) != 0; tries++) {
    }
}

void waitsecondpumping() {
    platform::startTimer(kTimerSecond, 1000);
    winshell.tickflag = 0;
    uint8_t kept = 0;
    const int64_t start = platform::nowMs();
    while (winshell.tickflag == 0) {
        if (platform::batchflag) {
            // The pump's wait returns at once in batch mode without taking a
            // message, so the tick would never come through it: take the
            // messages here.
            platform::WINMSG m;
            if (platform::nextMessage(m, 1000)) {
                wndproc(m);
                if (winshell.inputkind) {
                    translatekey();
                    winshell.inputkind = 0;
                }
            }
        } else {
            grmouse(kGrWait);
            if (winshell.mousecode) kept = winshell.mousecode;
        }
        // A timer that never comes must not hold the program.
        if (platform::nowMs() - start >= kSecondWaitLimitMs) break;
    }
    platform::killTimer(kTimerSecond);
    winshell.mousecode = kept;
}

int grmouse() {
    if (online.connstate == 2 && online.exchangekind != 0) serverexchange();

    platform::WINMSG m;
    switch (input.grcommand) {
    case kGrDrain:
        winshell.mousecode = 0;
        while (platform::messageWaiting()) {
            if (!platform::nextMessage(m, 0)) break;
            if (dispatch(m)) break;
        }
        translatekey();
        winshell.inputkind = 0;
        break;

    case kGrWait:
        input.userwaits++;
        winshell.mousecode = 0;
        if (platform::batchflag) {
            winshell.mousecode = 1;
            break;
        }
        // At least one message: a click, a key, a timer tick or any other.
        // Without a window nothing can come, and the wait ends at once.
        while (platform::nextMessage(m, -1)) {
            if (dispatch(m)) break;
            if (!platform::messageWaiting()) break;
        }
        if (winshell.inputkind != 0) {
            translatekey();
            winshell.inputkind = 0;
        }
        if (winshell.focusstate == 1) winshell.focusstate = 0;
        break;

    case kGrShowPointer:
        if (!input.cursorshown) {
            platform::showPointer(true);
            input.cursorshown = 1;
        }
        break;

    case kGrHidePointer:
        if (input.cursorshown) {
            platform::showPointer(false);
            input.cursorshown = 0;
        }
        break;

    case kGrPlacePointer:
        platform::releasePointer();
        platform::warpPointer(winshell.mousex, winshell.mousey);
        input.cursorshown = 1;
        break;

    case kGrCentrePointer:
        platform::confinePointer(input.boxleft, input.boxtop, input.boxright, input.boxbottom);
        platform::warpPointer((input.boxleft + input.boxright) / 2,
                              (input.boxtop + input.boxbottom) / 2);
        platform::releasePointer();
        break;

    default: break;
    }
    return 0;
}

} // namespace screen
