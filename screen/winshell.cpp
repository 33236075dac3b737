/*
 * Handles the messages of the main window, turning keys, clicks, menu picks, timers and socket
 * notices into fields of winshell and online that the rest of the program polls. Drawing is
 * deferred: requestrepaint starts a timer, and its tick presents the back buffer (or the editor's
 * saved copy) and stops the timer. A menu command is queued only while no form is up and none is
 * waiting. A size change re-lays out the geometry, rebuilds the fonts and reruns the screen on
 * show. winmain resets all shared state, chooses a screen mode, opens the window, loads the font
 * record and hands the arguments to appmain.
 */
#include "screen/winshell.h"

#include "screen/backbuffer.h"
#include "screen/dynbuf.h"
#include "screen/fileio.h"
#include "screen/geometry.h"
#include "screen/input.h"
#include "screen/menus.h"
#include "screen/services.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace screen {

WINSHELL winshell;
SHELLCALLS shellcalls;

namespace {

using platform::highWord;
using platform::lowWord;
using platform::WINMSG;

// A form is up while winshell.formname is non-empty; several handlers refuse or ignore messages
// then.
bool formup() { return !winshell.formname.empty(); }

// The status line: through the field code when it is there, otherwise only
// into the key-bar text (bounded to its 80 bytes).
void statusline(int16_t column, int16_t row, uint8_t colour, const char* text) {
    if (shellcalls.printat) {
        shellcalls.printat(column, row, colour, text);
        return;
    }
    if (!DYNPTR || column < 0 || column >= int16_t(sizeof DYNPTR->keybartext) - 1) return;
    char* bar = DYNPTR->keybartext;
    size_t room = sizeof DYNPTR->keybartext - 1 - size_t(column);
    size_t n = std::min(std::strlen(text), room);
    std::memcpy(bar + column, text, n);
    // Terminates only when the new text reaches past the old end, so writing a short text in the
    // middle keeps the rest of the bar.
    if (std::strlen(bar) < size_t(column) + n) bar[column + n] = 0;
}

// ---- Messages ----------------------------------------------------------------

void onmenucommand(uint32_t id) {
    // One command is held at a time; a second one, or any while a form is up, gets the refusal
    // message and a beep.
    if (!formup() && !winshell.pendingflag) {
        winshell.pendingid = id;
        winshell.pendingflag = 1;
        return;
    }
    statusline(0, 0, kColourError, kMenuRefused);
    beep(-1);
}

void onsyscommand(uint32_t cmd) {
    switch (cmd) {
    case kScClose: exitprogram(); return;
    case kScMaximize:
        // Maximise is allowed only from the 640 mode with no form up.
        if (formup() || winshell.screenmode != kMode640) {
            winshell.lastsyscmd = kScMaximize;
            beep(-1);
            return;
        }
        winshell.screenmode = kModeResizable;
        winshell.lastsyscmd = kScMaximize;
        platform::systemAction(cmd);
        return;
    case kScRestore:
        if (formup() && winshell.lastsyscmd == kScMaximize) {
            beep(-1);
            return;
        }
        // A 640 mode whose width is no longer 639 becomes resizable, unless the window is coming
        // back from a minimise.
        if (winshell.screenmode == kMode640 && geometry.W != 639 &&
            winshell.lastsyscmd != kScMinimize)
            winshell.screenmode = kModeResizable;
        requestrepaint();
        if (shellcalls.gotofield) shellcalls.gotofield(0);
        winshell.lastsyscmd = kScMaximize;
        platform::systemAction(cmd);
        return;
    default:
        // While a form is up, only a minimise is recorded.
        if (!formup() || cmd == kScMinimize) winshell.lastsyscmd = cmd;
        platform::systemAction(cmd);
        return;
    }
}

void onsize(uint32_t kind, uint32_t lparam) {
    if (formup()) return;
    uint8_t mode = winshell.screenmode;
    // The fixed-size modes ignore size messages.
    if (mode >= kMode640 && mode <= kMode1280) return;
    // The low word is the client width and the high word its height; less one gives the last
    // pixel, so 640 wide gives W = 639.
    int32_t newW = int32_t(uint16_t(lowWord(lparam))) - 1;
    int32_t newH = int32_t(uint16_t(highWord(lparam))) - 1;
    winshell.minimized = 0;
    // An unchanged size is ignored except in the resizable mode.
    if (newW == geometry.W && newH == geometry.H && mode != kModeResizable) return;
    // Kind 1 only marks the window minimised; showbackbuffer draws nothing until the next size
    // message clears it.
    if (kind == 1) {
        winshell.minimized = 1;
        return;
    }
    // Every shrink goes back to the base size.
    if (newW < geometry.W) {
        // Example: from W = 799 a resize to 700 wide goes to 639 by 479, and the height of 479
        // then selects the 640 mode.
        newW = 639;
        newH = 479;
    }
    if (newW < 0 || newH < 0) return;   // an empty client area has nothing to lay out
    geometry.W = newW;
    geometry.H = newH;
    geometry.viewport.ex = newW;
    geometry.viewport.ey = newH;
    if (newH == 479) winshell.screenmode = kMode640;
    makefonts();
    showbackbuffer();
    // The screen kind picks which screen is rebuilt at the new size; any other kind keeps the back
    // buffer just shown.
    switch (winshell.screenkind) {
    case 1: runstandard(winshell.programname, 0); break;
    case 2: runmethod(); break;
    case 3: runcolumn(); break;
    default: break;
    }
}

void onrepaint() {
    if (winshell.editorsaved) {
        const BACKBUFFER& saved = *winshell.editorsaved;
        // The editor's saved copy is clipped to both the window and its own size.
        int w = std::min(presentwidth(), saved.width), h = std::min(geometry.H + 1, saved.height);
        platform::present(saved.view(), w, h, menusource());
    } else if (!winshell.dcheld) {
        if (shellcalls.beforerepaint) shellcalls.beforerepaint();
        showbackbuffer();
    }
    // Stopping the timer makes each request give one repaint.
    platform::killTimer(kTimerRepaint);
}

void onconnecttimeout() {
    platform::killTimer(kTimerConnect);
    platform::closeSocket(online.socket);
    online.socket = -1;
    online.socketusable = false;
    // The exchange kind chooses what a time-out reports: kind 3 clears the request text with
    // result 0, kinds 5 and 6 give 2, any other gives 4 and resets the connection state.
    switch (online.exchangekind) {
    case 3:
        std::memset(online.requesttext, 0, sizeof online.requesttext);
        online.exchangeresult = 0;
        break;
    case 5:
    case 6: online.exchangeresult = 2; break;
    default:
        online.exchangeresult = 4;
        online.connstate = 0;
        break;
    }
}

void onconnected() {
    platform::killTimer(kTimerConnect);
    winshell.readevents = 0;
    // The time-out handler closes the socket and sets it to -1, so a late connect notice does
    // nothing more.
    if (online.socket < 0) return;   // closed meanwhile (the time-out won)
    platform::watchSocket(online.socket, platform::kMsgSocketRead, false);
    online.socketusable = true;
    online.connstate = uint8_t(online.connstate + 1);
}

// An Esc key was just taken (its character is still to come).
bool escapetaken = false;

void onmenumouse(uint32_t action, uint32_t lparam) {
    // The back buffer is shown only when the menu bar's revision changed, and a zero id means
    // nothing was picked.
    uint32_t before = menubar.revision;
    uint32_t id = menumouse(action, lowWord(lparam), highWord(lparam));
    if (menubar.revision != before) showbackbuffer();
    if (id != 0) onmenucommand(id);
}

} // namespace

// ---- Window procedure ------------------------------------------------------------

void wndproc(const WINMSG& m) {
    switch (m.message) {
    case platform::kMsgDestroy:
    case platform::kMsgClose:
    case platform::kMsgQuit: exitprogram(); break;
    case platform::kMsgMove:
    // Move and paint only start the repaint timer, so a burst of them need not present the back
    // buffer once each.
    case platform::kMsgPaint: requestrepaint(); break;
    case platform::kMsgSetFocus:
        winshell.focusstate = 0;
        requestrepaint();
        break;
    case platform::kMsgKillFocus: winshell.focusstate = 2; break;
    case platform::kMsgSize: onsize(m.wparam, m.lparam); break;
    case platform::kMsgKeyDown:
    case platform::kMsgSysKeyDown:
        // Esc closes an open menu and goes no further; otherwise the key is
        // the right button's step back. Either way the character the key
        // also makes is dropped: left in the input ring, it would end the
        // next text entry before the user typed a thing (one Esc taking
        // two steps back).
        escapetaken = m.wparam == platform::kVkEscape && !m.ctrl;
        if (m.wparam == platform::kVkEscape && menuopen()) {
            closemenus();
            showbackbuffer();
            break;
        }
        // inputkind is 3 for a key with Ctrl, 1 for a plain key and 2 for a character.
        winshell.inputkind = m.ctrl ? 3 : 1;
        winshell.lastkey = uint16_t(m.wparam);
        break;
    case platform::kMsgChar:
        if (escapetaken && m.wparam == platform::kVkEscape) {
            escapetaken = false;
            break;
        }
        escapetaken = false;
        winshell.inputkind = 2;
        winshell.lastkey = uint16_t(m.wparam);
        break;
    case platform::kMsgMouseMove:
        winshell.mousex = lowWord(m.lparam);
        winshell.mousey = highWord(m.lparam);
        break;
    case platform::kMsgLButtonDown:
        winshell.mousecode = 1;
        // A click clears escaped; a right click leaves the last mouse position as it was.
        winshell.escaped = false;
        winshell.mousex = lowWord(m.lparam);
        winshell.mousey = highWord(m.lparam);
        break;
    case platform::kMsgRButtonDown:
        winshell.mousecode = 2;
        winshell.escaped = false;
        break;
    case platform::kMsgCommand: onmenucommand(m.wparam); break;
    case platform::kMsgSysCommand: onsyscommand(m.wparam); break;
    case platform::kMsgTimer:
        switch (m.wparam) {
        case kTimerRepaint: onrepaint(); break;
        case kTimerConnect: onconnecttimeout(); break;
        case kTimerLaunch: launchwatch(); break;
        case kTimerSecond: winshell.tickflag = 255; break;
        default: break;
        }
        break;
    case platform::kMsgMenuMouse: onmenumouse(m.wparam, m.lparam); break;
    case platform::kMsgSocketConnected: onconnected(); break;
    // Counts read notices; onconnected resets the count to 0.
    case platform::kMsgSocketRead: winshell.readevents++; break;
    default: break;
    }
}

// Returns 1 whether or not sound is on.
int beep(int /*type*/) {
    if (winshell.soundon) platform::beep();
    return 1;
}

void requestrepaint() { platform::startTimer(kTimerRepaint, kRepaintMs); }

void showbackbuffer(int w, int h) {
    if (winshell.minimized || !platform::windowOpen()) return;
    ensurebackbuffer();
    // Bumping the revision when the width changes tells the menu code to lay the bar out again.
    if (menubar.width != presentwidth()) {
        menubar.width = presentwidth();
        menubar.revision++;
    }
    // A size of 0 or less means the whole area: for H = 479 the height is 480.
    if (w <= 0) w = presentwidth();
    if (h <= 0) h = geometry.H + 1;
    platform::present(backbuffer.view(), w, h, menusource());
}

void setmenubar(int variant) {
    setmenu(variant);
    showbackbuffer();
}

// ---- Entry -------------------------------------------------------------------------

namespace {

// The argument table handed to appmain: table[1..count], as the command-line
// splitter leaves it. The process arguments come split already, so each
// becomes one entry (past the 20th, the rest joins the 20th with blanks).
struct Arguments {
    std::vector<std::string> text;
    std::vector<char*> table;
    int16_t count = 0;

    Arguments(int argc, char** argv) {
        for (int i = 1; i < argc; i++) {
            if (int(text.size()) < kMaxArgs)
                text.emplace_back(argv[i]);
            else
                text.back() += std::string(" ") + argv[i];
        }
        table.assign(size_t(kMaxArgs) + 1, nullptr);
        // The table points into the strings of text, so it stays valid as long as this object
        // lives; winmain keeps it through appmain.
        for (size_t i = 0; i < text.size(); i++) table[i + 1] = text[i].data();
        count = int16_t(text.size());
    }
};

} // namespace

namespace {

uint8_t readsavedmode() {
    uint8_t mode = 0;
    // A failed or short read counts as no saved mode.
    if (readrecord("\\torvroot\\screenres.fil", &mode, 1, 1) != 1) mode = 0;
    // A byte that names no mode counts as no saved mode.
    if (mode > kModeHighestSaved) mode = 0;
    return mode;
}

bool openmainwindow() {
    int dw = 0, dh = 0;
    platform::desktopSize(dw, dh);
    platform::WINDOWSPEC spec;
    spec.title = kWindowTitle;
    spec.menuHeight = kMenuHeight;
    uint8_t mode = winshell.screenmode;
    // On a desktop of exactly 640 by 480 the window takes the whole usable screen and is
    // resizable.
    if (dw == 640 && dh == 480) {
        // The whole usable screen, whatever the mode; a mode of 4-6 keeps
        // the panel's columns but no panel is drawn.
        int uw = 0, uh = 0;
        platform::usableSize(uw, uh);
        spec.clientWidth = uw;
        spec.clientHeight = uh - kMenuHeight;
        spec.resizable = true;
        geometry.W = uw - 1;
        geometry.H = uh - kMenuHeight - 6;
    } else {
        // Modes above kMode1280 are side-panel variants lying 3 above their base mode; the client
        // is widened by w * kPanelColumns / kTextColumns for the panel.
        uint8_t base = mode > kMode1280 ? uint8_t(mode - 3) : mode;
        // A base outside 640..1280 falls back to the 640 mode.
        if (base < kMode640 || base > kMode1280) base = kMode640;
        int w = base == kMode640 ? 640 : modewidth(base);
        int h = base == kMode640 ? 480 : modeheight(base);
        spec.clientWidth = w + (mode > kMode1280 ? w * kPanelColumns / kTextColumns : 0);
        spec.clientHeight = h;
        spec.resizable = base == kMode640;
        if (mode > kMode1280) winshell.sidepanel = 2;
        winshell.screenmode = base;
    }
    menubar = MENUBAR{};
    menubar.width = spec.clientWidth;
    return platform::openWindow(spec);
}

} // namespace

int winmain(int argc, char** argv) {
    int32_t dw = 0, dh = 0;
    winshell = WINSHELL{};
    input = INPUTSTATE{};
    online = ONLINE{};
    winshell.focusstate = 1;

    // No saved mode: the desktop's, with the side panel, so a new
    // installation starts with the panel on.
    winshell.screenmode = readsavedmode();
    // When no mode was saved, the mode left after screenclass is raised by 3 to its side-panel
    // variant.
    bool chosen = winshell.screenmode == 0;
    screenclass(dw, dh);
    if (chosen) winshell.screenmode = uint8_t(winshell.screenmode + 3);
    winshell.savedmode = winshell.screenmode;
    // The geometry starts at 640 by 480; openmainwindow overrides it only on a 640 by 480 desktop.
    geometry.W = 639;
    geometry.H = 479;
    winshell.panelcolumns = winshell.screenmode > kMode1280 ? kPanelColumns : 0;

    if (!openmainwindow()) return 1;
    waitsecondhook = waitsecondpumping;

    Arguments args(argc, argv);
    uint8_t font[60];
    // The font record is taken only when all 60 bytes are read; currentfont is copied from
    // userfont either way.
    if (readrecord("\\torvroot\\winfont.ini", font, 1, sizeof font) == int(sizeof font))
        std::memcpy(winshell.userfont, font, sizeof font);
    std::memcpy(winshell.currentfont, winshell.userfont, sizeof font);

    appmain(args.count, args.table.data());
    return 0;
}

} // namespace screen
