// The window shell: the program's entry into the window, the procedure of
// its one window, and the process-wide globals through which that procedure
// talks to the rest of the screen library.
//
// The window procedure keeps no queue. Each message it is handed becomes a
// few plain globals (the last key, the last click, one pending menu command,
// timer and socket flags) that the input pump `grmouse` and the waiting
// screens read after the pump returns. Everything runs on the UI thread.
#pragma once

#include "platform/window.h"

#include <cstdint>
#include <string>

namespace screen {

struct BACKBUFFER;

// Screen modes. 1-3 are the fixed sizes; 4 takes the window's next size and
// is laid out like mode 1. In "screenres.fil" 4-6 mean 1-3 with the side
// tab panel.
constexpr uint8_t kMode640 = 1;
constexpr uint8_t kMode960 = 2;
constexpr uint8_t kMode1280 = 3;
constexpr uint8_t kModeResizable = 4;
constexpr uint8_t kModeHighestSaved = 6;

// Text columns of the side tab panel, of the 80 of the screen.
constexpr int kPanelColumns = 18;

// System-command codes the shell tells apart (the wParam of a system command).
constexpr uint32_t kScMinimize = 0xF020;
constexpr uint32_t kScMaximize = 0xF030;
constexpr uint32_t kScClose = 0xF060;
constexpr uint32_t kScRestore = 0xF120;

// The shell globals. Set up by `WinMain`; a test resets them by assigning a
// fresh instance (`winshell = WINSHELL{}`).
struct WINSHELL {
    uint8_t screenmode = 0;    // 1-3 fixed sizes, 4 resizable (see above)
    uint8_t savedmode = 0;     // the mode as read from "screenres.fil", 1-6
    int32_t panelcolumns = 0;  // 18 with the side tab panel, else 0
    int16_t sidepanel = 0;     // 2 with the side tab panel, else 0
    int32_t desktopwidth = 0;  // the desktop size stored by `screenclass`
    int32_t desktopheight = 0;

    int16_t inputkind = 0;     // last keyboard message: 0 none, 1 key, 2 char, 3 key+Ctrl
    uint16_t lastkey = 0;      // its virtual-key or character code
    uint8_t mousecode = 0;     // pick code: 0 none, 1 left, 2 right/Esc, 4 and 5 arrows
    bool escaped = false;      // the last pick code 2 came from Esc, not the right button
    int16_t mousex = 0;        // last pointer position, client pixels
    int16_t mousey = 0;

    uint32_t pendingid = 0;    // PENDINGCMD: the one pending menu command
    uint8_t pendingflag = 0;   //   and its flag (1 while it waits)

    std::string formname;      // the screen form that is up; non-empty = menu bar busy
    uint32_t lastsyscmd = 0;   // last system command the shell accepted
    uint8_t focusstate = 1;    // 1 at start, 0 after focus gain, 2 after focus loss
    int16_t minimized = 0;     // 1 while the window is minimised
    uint32_t tickflag = 0;     // 255 after timer 100 ticked
    uint8_t soundon = 1;       // `beep` sounds only while non-zero
    int16_t screenkind = 0;    // report shown: 1 race card, 2 method report, 3 column report
    uint8_t keybarrow = 0;     // text row of the key bar and status line

    uint16_t readevents = 0;   // read events counted on the maker-server socket

    // The font record (60 bytes, read from "winfont.ini") and the working
    // copy that text events use; a font reset copies the first to the second.
    uint8_t userfont[60] = {};
    uint8_t currentfont[60] = {};

    // Set while a drawing in progress holds the window (nothing else copies
    // to it meanwhile).
    uint8_t dcheld = 0;
    // While the text editor holds the window: the screen it draws, which the
    // repaint shows, and its caret index, which the repaint leaves alone.
    const BACKBUFFER* editorsaved = nullptr;
    int16_t caretindex = 0;

    // The key of the current race (track, blank, date, "-", race number),
    // set by the race screens; the redraw after a resize shows that race.
    std::string programname;
};
extern WINSHELL winshell;

// The window title: the product, the release year and the revision.
constexpr const char* kWindowTitle = "Torvane 2026 Revision 1";
// The program's version, a dotted number: sent to the maker's server and
// written where a version is kept.
constexpr const char* kVersionText = "2026.1";

// The refusal shown when a menu command comes while the bar is busy.
constexpr const char* kMenuRefused =
    "MENU BAR SELECTION IS NOT AVAILABLE..COMPLETE THE OPERATION SHOWN BELOW";
constexpr uint8_t kColourError = 195;
constexpr uint8_t kColourInfo = 227;

// Timers of the window.
constexpr uint32_t kTimerRepaint = 4;     // 50 ms: copy the back buffer to the window
constexpr uint32_t kTimerConnect = 5;     // the maker-server connect time-out
constexpr uint32_t kTimerSecond = 100;    // the one-second wait
constexpr uint32_t kTimerLaunch = 6;      // an editor or opener just started, watched
constexpr int kRepaintMs = 50;

// ---- Entry and window procedure ------------------------------------------------

// The program's entry into the window (the shell's main calls it with the
// process arguments): reads the screen mode, opens the window, reads the
// font record and calls appmain, which never returns. Returns 0 only if it
// does (or 1 when the window cannot be opened).
int winmain(int argc, char** argv);

// The procedure of the window: turns one message into the shell globals.
void wndproc(const platform::WINMSG& msg);

// The simple beep (type -1), when sound is on. Returns 1.
int beep(int type);

// Copies the back buffer to the window with the menu strip: w x h pixels from
// the top-left (presentwidth() x (H+1) when w is 0). Nothing while minimised.
void showbackbuffer(int w = 0, int h = 0);
// Starts the repaint timer (several requests within 50 ms give one copy).
void requestrepaint();

// The menu variant on the bar; changes it and shows the bar again.
void setmenubar(int variant);

// ---- Calls into the field and text code -------------------------------------------

// The window shell writes the status line and parks the pointer through the
// field code, which installs these at start-up. Without them the status text
// is only kept in the key-bar text of the dynamic buffer area (nothing is
// drawn) and the pointer is not moved.
struct SHELLCALLS {
    void (*printat)(int16_t column, int16_t row, uint8_t colour, const char* text) = nullptr;
    void (*gotofield)(int16_t index) = nullptr;
    // Draws into the back buffer what a display held back until the
    // repaint timer shows the window (the long-job display installs it).
    void (*beforerepaint)() = nullptr;
};
extern SHELLCALLS shellcalls;

} // namespace screen
