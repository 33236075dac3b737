// The window: the one window of the program, its events, timers, pointer and
// presentation of the frame buffer.
//
// Two backends stand behind these functions: SDL2 (sdl_window.cpp, the only
// file that includes SDL) and a null backend (null_window.cpp) with no
// window at all, whose events come from a scripted queue and whose frame can
// be written to a PNG file. Tests and batch runs use the null backend, so
// the whole screen library runs headless. selectBackend() picks one before
// the window is opened: TORVANE_HEADLESS=1, or no display, gives the null one.
//
// Events reach the screen library as platform-neutral messages (WINMSG) that
// carry the numbers and the packing the window procedure expects; the
// backend translates its own events into them through one key table. The
// menu strip above the client area is drawn and hit-tested by the screen
// library; the backend only presents it (present() takes both buffers) and
// reports clicks in it with the strip's own coordinates.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- Messages ---------------------------------------------------------------

// Message numbers, as the window procedure tells them apart.
enum : uint32_t {
    kMsgNone = 0,
    kMsgDestroy = 0x0002,
    kMsgMove = 0x0003,
    kMsgSize = 0x0005,        // wparam: 0 restored/resized, 1 minimised, 2 maximised;
                              // lparam: client width | height << 16
    kMsgSetFocus = 0x0007,
    kMsgKillFocus = 0x0008,
    kMsgPaint = 0x000F,
    kMsgClose = 0x0010,
    kMsgQuit = 0x0012,
    kMsgKeyDown = 0x0100,     // wparam: virtual-key code (table in the backends)
    kMsgChar = 0x0102,        // wparam: character code 1-255 (Windows-1252)
    kMsgSysKeyDown = 0x0104,
    kMsgCommand = 0x0111,     // wparam: menu item id
    kMsgSysCommand = 0x0112,  // wparam: 0xF020 minimise, 0xF030 maximise, 0xF060 close, 0xF120 restore
    kMsgTimer = 0x0113,       // wparam: timer id
    kMsgMouseMove = 0x0200,   // lparam: x | y << 16 (client pixels)
    kMsgLButtonDown = 0x0201,
    kMsgRButtonDown = 0x0204,
    kMsgMenuMouse = 0x7F00,   // a pointer event in the menu strip: wparam 0 move,
                              // 1 left down, 2 right down, 3 left up; lparam x | y << 16
                              // (strip pixels; y beyond the strip is inside a drop-down)
    kMsgSocketConnected = 12234,
    kMsgSocketRead = 22345,
};

// Virtual-key codes the backends produce (the Windows numbering).
enum : uint32_t {
    kVkBack = 8, kVkTab = 9, kVkReturn = 13, kVkEscape = 27,
    kVkPrior = 33, kVkNext = 34, kVkEnd = 35, kVkHome = 36,
    kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40,
    kVkInsert = 45, kVkDelete = 46,
    kVkF1 = 112, kVkF10 = 121, kVkF12 = 123,
};

struct WINMSG {
    uint32_t message = kMsgNone;
    uint32_t wparam = 0;
    uint32_t lparam = 0;
    bool ctrl = false;   // the Control key was held when the message was made
};

inline uint32_t packPoint(int x, int y) {
    return (uint32_t(uint16_t(x))) | (uint32_t(uint16_t(y)) << 16);
}
inline int16_t lowWord(uint32_t l) { return int16_t(l & 0xFFFF); }
inline int16_t highWord(uint32_t l) { return int16_t(l >> 16); }

// ---- Frame buffers ------------------------------------------------------------

// A view of 32-bit pixels 0x00RRGGBB, `pitch` pixels per row (may be > width).
struct FRAMEVIEW {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
};

// The menu strip as the screen library drew it: the strip itself, shown
// above the client area, and up to two open drop-downs (a menu and its
// submenu; empty views when closed), each shown over the window at its
// position in window pixels, the strip's top-left being (0, 0).
struct MENUIMAGE {
    FRAMEVIEW strip;
    FRAMEVIEW drop[2];
    int dropX[2] = {0, 0};
    int dropY[2] = {0, 0};
};

// Composes the window as it looks: the strip on top, the top-left w x h of
// the frame below it, the drop-downs over both. Pixels outside any source are
// black. Used by the SDL backend when it shows the picture scaled, by the
// null backend only when its picture is asked for.
void composeWindow(const FRAMEVIEW& frame, int w, int h, const MENUIMAGE& menu,
                   std::vector<uint32_t>& out, int& outW, int& outH);
// The size of the picture composeWindow makes of these sources.
void composedSize(const FRAMEVIEW& frame, int w, int h, const MENUIMAGE& menu, int& outW, int& outH);
// A run of rows of the picture: `count` rows from row `top`.
struct ROWSPAN {
    int top = 0;
    int count = 0;
};
// Composes the same picture over the one `out` holds (composedSize's size,
// `outPitch` pixels a row), writing only the rows that differ, and tells
// which rows changed: spans top first, rows less than kSpanGap apart joined.
// The SDL backend composes into the window's own pixels this way, so a
// present sends the display only what changed.
constexpr int kSpanGap = 8;
void composeChanges(const FRAMEVIEW& frame, int w, int h, const MENUIMAGE& menu, uint32_t* out,
                    int outPitch, std::vector<ROWSPAN>& changed);
// How many windows composeWindow has made in this process.
int64_t composesMade();

// Where the composed picture (picW x picH) stands in a window of winW x winH
// whose size the user changed by hand: scaled to fit, keeping its aspect,
// centred, the rest of the window black. A window of the picture's own size
// shows it as it is.
struct FITBOX {
    int x = 0, y = 0, w = 0, h = 0;   // the picture's box in window pixels
};
FITBOX fitPicture(int picW, int picH, int winW, int winH);
// A window pixel as the picture pixel shown there, clamped into the picture;
// false when the point is outside the picture's box.
bool windowToPicture(const FITBOX& box, int picW, int picH, int wx, int wy, int& px, int& py);
// A picture pixel as the window pixel at the middle of where it is shown.
void pictureToWindow(const FITBOX& box, int picW, int picH, int px, int py, int& wx, int& wy);
// Scales the picture into `box` of `out` (outW pixels a row): each window
// pixel the average of the picture pixels it covers, so that shrunken text
// stays readable; the rest of `out` is untouched.
void scalePicture(const std::vector<uint32_t>& pic, int picW, int picH, const FITBOX& box,
                  std::vector<uint32_t>& out, int outW);

// ---- Backends -------------------------------------------------------------------

enum class Backend { Null, Sdl };

// The backend in use. Chosen from the environment the first time it is
// asked: TORVANE_HEADLESS=1, or neither DISPLAY nor WAYLAND_DISPLAY set (and
// no SDL_VIDEODRIVER asked for), gives Null.
Backend backend();
// Forces a backend (tests; the SDL smoke test). Closes an open window first.
void selectBackend(Backend b);

// The window as the shell asks for it.
struct WINDOWSPEC {
    std::string title;
    int clientWidth = 640;     // the drawing area, without the menu strip
    int clientHeight = 480;
    int menuHeight = 19;       // the menu strip above the client area
    bool resizable = true;     // has the maximise box and can be resized
};

// ---- Calls (all from the UI thread) --------------------------------------------

// The desktop size (the screen, in pixels). WinMain, before the window exists.
void desktopSize(int& width, int& height);
// The largest client area of a full-screen window (desktop less the title
// bar and panels). WinMain, on a 640 x 480 desktop.
void usableSize(int& width, int& height);

// Creates and shows the window. WinMain, once. False when it cannot be made.
bool openWindow(const WINDOWSPEC& spec);
bool windowOpen();
// Closes the window (the program's exit routine).
void closeWindow();
void setTitle(std::string_view title);
// Resizes the client area (not counting the menu strip).
void setClientSize(int width, int height);
// The default action of a system command that the window procedure lets
// through: maximise, restore or minimise the window.
void systemAction(uint32_t syscmd);

// Copies the top-left w x h of the frame buffer to the client area, and the
// menu strip with any open drop-down above and over it. The repaint timer,
// the end of a drawing run, the menu bar when it changes.
void present(const FRAMEVIEW& frame, int w, int h, const MENUIMAGE& menu);
// The same with the menu strip drawn only when the window is shown: a real
// window asks for it at once, the null window only when its picture is
// asked for (the strip's labels need the font libraries). The source gives
// the strip as it stood at this present.
using MENUSOURCE = std::function<const MENUIMAGE&()>;
void present(const FRAMEVIEW& frame, int w, int h, const MENUSOURCE& menu);
// The presents of this process: how many, and the clock's time of the last
// (so a display that shows often can keep to the repaint interval).
struct PRESENTS {
    int64_t count = 0;
    int64_t lastMs = INT64_MIN / 2;
};
const PRESENTS& presentsMade();

// The next message, waiting up to timeoutMs (0: only what is already there;
// < 0: until one comes). False when none came. The input pump.
bool nextMessage(WINMSG& msg, int timeoutMs);
// True when a message is waiting (no wait, nothing taken). The input pump.
bool messageWaiting();

// Timers: each id delivers kMsgTimer every `ms` until killed; starting a
// running timer restarts it. The shell and the one-second wait.
void startTimer(uint32_t id, int ms);
void killTimer(uint32_t id);

// The pointer, in client pixels. The input pump.
void showPointer(bool shown);
void warpPointer(int x, int y);
// Keeps the pointer inside the box (inclusive corners); release with
// releasePointer().
void confinePointer(int x1, int y1, int x2, int y2);
void releasePointer();

// The simple beep.
void beep();

// Asks for `message` when the socket becomes ready: `writable` true for
// "connected" (write ready), false for "readable". fd -1 stops watching. The
// online services.
void watchSocket(int fd, uint32_t message, bool writable);
// Stops watching the socket if it is watched, and closes it.
void closeSocket(int fd);

// ---- The null backend's script and record (tests, batch runs) -----------------

namespace nullwindow {
// The desktop size the null backend reports (1920 x 1080 unless set).
void setDesktop(int width, int height, int usableWidth = 0, int usableHeight = 0);
// Appends a message to the scripted queue.
void post(const WINMSG& msg);
// Drops every queued message and the record below; forgets the window.
void reset();
// What the backend was asked to do, for tests.
struct RECORD {
    int beeps = 0;
    int presents = 0;
    std::vector<uint32_t> systemActions;
    bool pointerShown = true;
    int pointerX = 0, pointerY = 0;
    bool confined = false;
    int confineX1 = 0, confineY1 = 0, confineX2 = 0, confineY2 = 0;
    std::vector<uint32_t> timersStarted;   // ids, in order
    WINDOWSPEC spec;                       // the window opened
    int clientWidth = 0, clientHeight = 0;
};
const RECORD& record();
// The last presented window (menu strip, client area, drop-down) as PNG;
// false when nothing was presented or the file cannot be written. A present
// only notes the buffers; the window is composed here, from the buffers as
// they stand now, so nothing is composed in a run that asks for no picture.
bool savePng(std::string_view logicalPath);
// The last presented window's pixels (empty before the first present),
// composed as savePng does.
const std::vector<uint32_t>& lastWindow(int& width, int& height);
} // namespace nullwindow

// ---- A test shim for the SDL backend ----------------------------------------------

namespace sdltesting {
// Puts a pointer button event into SDL's own queue, as if the user pressed
// (down) or released a button (1 left, 3 right) at window pixel (x, y), the
// strip's top-left being (0, 0). False when the SDL backend is not running.
bool pushButton(int x, int y, int button, bool down);
// The pixel (0x00RRGGBB) the window shows at window pixel (x, y); false when
// there is no SDL window or the point is outside it.
bool windowPixel(int x, int y, uint32_t& pixel);
// Moves the window to (x, y) on the screen and gives it width x height
// pixels (menu strip included), as the user's drag of its frame does;
// false when there is no SDL window.
bool placeWindow(int x, int y, int width, int height);
// Where the window stands on the screen and its size (menu strip included).
bool windowBox(int& x, int& y, int& width, int& height);
} // namespace sdltesting

// Writes pixels (0x00RRGGBB) as an 8-bit RGB PNG. False on a write error.
bool writePng(std::string_view logicalPath, const FRAMEVIEW& view);
// Reads a PNG (any colour type) into pixels 0x00RRGGBB, top row first, pitch =
// width. False when it cannot be read or is larger than 16384 on a side.
bool readPng(std::string_view logicalPath, std::vector<uint32_t>& pixels, int& width, int& height);

} // namespace platform
