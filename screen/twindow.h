// The TWINDOW interpreter: every screen (forms, book pages, the status line,
// the colour editors, the crosshair) is drawn by feeding a stream of TWINDOW
// events to runtwindow(), which draws into the back buffer. drawtwindow() is
// the one entry every caller uses: it runs the stream and, when it is the
// outermost drawing in progress, presents the back buffer to the window.
//
// Streams and pages
//   A stream is a run of events (opcode 0x80-0xFE and its operands) ended by
//   0xFF; the opcode table (twopcodes.h) gives every event's length. Streams are
//   stored in 3200-byte pages; page n of a screen file starts at byte
//   (n - 1) * 3200. The interpreter never reads past the buffer it is given:
//   an event that would cross the end, a byte that is not an opcode, or an
//   opcode the interpreter does not run stops the stream with
//   "Invalid TWINDOW Event %d, encountered" on the status line.
//
// Coordinates
//   Operand coordinates are big-endian 16-bit virtual values, 0..10000 across
//   the current viewport (geometry.viewport): pixel = origin +
//   (v * extent + R) div 10000, R the rounding addend (9000). Without a
//   viewport 10000 lands on the last pixel of the screen.
//
// Who draws what
//   This file: the interpreter, the viewport, page chaining, the pause and
//   the scanner. draw.h: the primitives behind the line, shape, fill, frame
//   and picture events. Text, symbol, text-state and bitmap events (0x80's
//   font reset, 0x97-0x99, 0xB2-0xB5, 0xD2, 0xD4-0xD6, 0xEA) are drawn by
//   handlers that the text layer registers with settwhandler(); an event with
//   no handler is stepped over by its length.
//
// Everything runs on the UI thread. drawtwindow() may be entered again from
// inside a stream (pictures, sub-pages, symbols, the crosshair, the clear);
// the nesting depth makes only the outermost call present.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace screen {

constexpr int kPageSize = 3200;        // one page of a screen file or book
constexpr uint8_t kXorMode = 24;       // twstate.xormode while drawing with exclusive-or
constexpr uint8_t kStatusColour = 195; // colour of the interpreter's error text
constexpr int kPointIdBytes = 6 + 255; // the longest 0xDC event

// The bounds the interpreter keeps so that a bad page cannot hang or exhaust
// the program: chains (and restarts after a pause) per stream, the depth of
// nested drawings, and the number of nested drawings one outermost drawing
// may start (pictures that draw pictures multiply).
constexpr int kMaxChains = 256;
constexpr int kMaxNesting = 8;
constexpr int kMaxNestedRuns = 4096;

// The crosshair cursor (draw.h): XOR-drawn arms at the current point.
struct CROSSHAIR {
    uint8_t shown = 0;       // the arms are on the screen
    uint8_t requested = 0;   // the caller wants them shown
    uint8_t vertical = 0;    // draw the vertical arm too (else a one-cell underline)
    uint8_t mode = 0;        // cursor mode, set by the input pump; 3 keeps it on
    int16_t hleft = 0, hright = 0, hy = 0;   // horizontal arm as last drawn
    int16_t vx = 0, vtop = 0, vbottom = 0;   // vertical arm as last drawn
};

// The drawing state besides the viewport (which lives in geometry.viewport,
// as the relayout resets it). Process-wide for the one window; set up at
// library start-up and kept from stream to stream. A test resets it by
// assigning a fresh instance (`twstate = TWSTATE{}`).
struct TWSTATE {
    uint8_t currentcolour = 0;  // colour index of the next line or text
    uint8_t fillcolour = 0;     // colour index of the next filled rectangle
    int16_t xa = 0, ya = 0;     // the current line runs from (xa, ya)
    int16_t xb = 0, yb = 0;     //   to (xb, yb), back-buffer pixels
    uint8_t xormode = 0;        // kXorMode: lines, arcs and fills use exclusive-or
    int16_t nesting = 0;        // drawtwindow calls in progress
    int32_t nestedruns = 0;     // nested drawings under the outermost one
    uint8_t curpage = 0;        // page number of the page on screen (page display sets it;
                                // the screen file's name is DYNPTR->curscreen)
    uint8_t lastchained = 0;    // page number of the last chain event
    // The last 0xDC (point identifier) event the scanner stepped over, whole;
    // the field layer reads it.
    std::array<uint8_t, kPointIdBytes> pointid{};
    // Pictures in DYNPTR->pictable: picture n runs from entry n to entry
    // n + 1; `picturecount` is the number of the end entry (0: no library).
    // Filled by the symbol and picture loader.
    int16_t picturecount = 0;
    CROSSHAIR crosshair;
};
extern TWSTATE twstate;

// ---- Event handlers registered by other layers -------------------------------

// A handler draws one event. `event` points at its opcode inside the stream
// being drawn and `length` is the event's whole length (from the opcode
// table); the event lies wholly inside the buffer, and a handler may rewrite
// its own bytes (a text-cell event zeroes its counts). Return true to go on
// with the next event, false to end the stream there.
using TwHandler = bool (*)(uint8_t* event, uint32_t length);

// Registers the handler of an opcode (nullptr: no handler, the event is
// stepped over). The interpreter's own flow events (0x81, 0xA1-0xA3, 0xBA,
// 0xBB, 0xFF) cannot be taken over; false for them and for unknown opcodes.
// The drawing events of draw.h are registered at start; registering one of
// them replaces it. 0x81 runs the 0x80 handler (font reset) after its clear.
// The scanner applies 0xB2 and 0xB3 through their handlers too.
bool settwhandler(uint8_t opcode, TwHandler fn);
TwHandler twhandler(uint8_t opcode);

// Services the interpreter needs from the rest of the library. Each may be
// left null; the default in brackets is used then. Installed at start-up.
//   waitbookinput  wait for a click or key on a book page; returns the pick
//                  code left (0 nothing, 1 left click, >1 right click, Esc,
//                  arrows, function keys) [no wait: the pause just ends]
//   buildfields    rebuild the points of the page in DYNPTR->pagebuf in the
//                  given mode (3: points only) [nothing]
//   present        copy the back buffer to the window [showbackbuffer() of
//                  the window shell, unless a copy is in progress]
// The invalid-event message goes through the window shell's status-line
// writer (shellcalls.printat), or to standard error without one.
struct TWHOOKS {
    uint8_t (*waitbookinput)() = nullptr;
    void (*buildfields)(int mode) = nullptr;
    void (*present)() = nullptr;
};
extern TWHOOKS twhooks;

// ---- The interpreter --------------------------------------------------------------

// Raises the nesting depth, runs the stream, lowers the depth; at depth 0
// presents the back buffer (unless the window is minimised). The stream may
// be rewritten in place (a chain event reads its page over it).
void drawtwindow(uint8_t* stream, size_t size);
inline void drawtwindow(std::span<uint8_t> s) { drawtwindow(s.data(), s.size()); }

// Runs events from the first byte of the stream until 0xFF, the end of the
// buffer or an event it cannot run (see the top of this file).
void runtwindow(uint8_t* stream, size_t size);

// The first event of the stream with the given opcode, or its ending 0xFF.
// Steps over every event the scanner knows; on the way it applies the text
// scale and cell events (0xB2, 0xB3) and copies each 0xDC event into
// twstate.pointid. Returns nullptr when it meets a byte it cannot step over
// (an unknown or unscannable opcode, an event cut off by the end of the
// buffer) or the buffer ends without 0xFF.
uint8_t* findtwevent(uint8_t opcode, uint8_t* stream, size_t size);

// The viewport events: 0xBA sets the viewport to its box, 0xBB resets it to
// the whole screen. Returns the address after the event.
const uint8_t* setviewport(const uint8_t* event);
// Resets the viewport to the whole screen (what 0xBB does).
void resetviewport();

// What a chain or pause event asks of the interpreter.
struct TWJUMP {
    enum Kind : uint8_t { Next, Restart, Stop } kind = Next;
    uint8_t* stream = nullptr;  // Restart: interpret this buffer from its first byte
    size_t size = 0;
    bool userasked = false;     // Restart after the user's click (not a loop)
};

// The chain events 0xA1/0xA2: page b1 of the current screen file is read
// over `stream` (when it holds a whole page, else over a page buffer of its
// own) and interpretation restarts there. Stop when the page cannot be read.
TWJUMP loadscreenpage(const uint8_t* event, uint8_t* stream, size_t size);

// The pause event 0xA3: shows the back buffer, then sleeps b1 x 50 ms on the
// program clock, or for b1 = 255 waits for the user; a left click (or
// nothing) redraws the page on screen from its file (Restart).
TWJUMP pausestream(const uint8_t* event);

// Shows "Invalid TWINDOW Event %d, encountered" on the status line (column
// 0, row 2, colour 195) and waits two seconds.
void invalidtwevent(int byte);

// Copies the back buffer to the window (twhooks.present or the default).
void presentbackbuffer();

} // namespace screen
