// The window shell: the program's entry into the window, the procedure of
// its one window, and the process-wide globals through which that procedure
// talks to the rest of the screen library.
//
// The window procedure keeps no queue. Each message it is handed becomes a
// few plain globals (the last key, the last click, one pending menu command,
// timer and socket flags) that the input pump `grmouse` and the waiting
// screens read after the pump returns. Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <string>

namespace screen {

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
};
extern WINSHELL winshell;

} // namespace screen
