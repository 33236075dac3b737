/*
 * Interprets TWINDOW event streams. drawtwindow bounds nesting and shows the back buffer after the
 * outermost run. runtwindow walks events by their decoded length, runs clear, chain, pause and
 * viewport events itself, and passes drawing events to a table of handlers indexed from
 * kTwFirstOp. Chain and pause events return a TWJUMP that restarts the walk at the start of a
 * newly read page. findtwevent scans ahead for an event, applying text-scale, text-cell and
 * point-id events as it passes them. All of these share twstate and geometry.viewport.
 */
#include "screen/twindow.h"

#include "platform/clock.h"
#include "screen/backbuffer.h"
#include "screen/draw.h"
#include "screen/dynbuf.h"
#include "screen/fileio.h"
#include "screen/geometry.h"
#include "screen/twopcodes.h"
#include "screen/winshell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace screen {

TWSTATE twstate;
TWHOOKS twhooks;

namespace {

constexpr uint8_t kOpFontReset = 0x80;
constexpr uint8_t kOpClear = 0x81;
constexpr uint8_t kOpContinue = 0xA1;
constexpr uint8_t kOpChain = 0xA2;
constexpr uint8_t kOpPause = 0xA3;
constexpr uint8_t kOpTextScale = 0xB2;
constexpr uint8_t kOpTextCells = 0xB3;
constexpr uint8_t kOpXorPicture = 0xBC;
constexpr uint8_t kOpViewport = 0xBA;
constexpr uint8_t kOpViewportOff = 0xBB;
constexpr uint8_t kOpPointId = 0xDC;
constexpr uint8_t kPauseForInput = 255;
constexpr int kPauseStepMs = 50;
constexpr int kInvalidWaitSeconds = 2;
constexpr int kStatusRow = 2;

// The events the interpreter runs itself: no handler can take them over.
constexpr bool isFlowEvent(uint8_t op) {
    // kTwEnd is included so settwhandler can never bind a handler to the end event.
    return op == kOpClear || op == kOpContinue || op == kOpChain || op == kOpPause ||
           op == kOpViewport || op == kOpViewportOff || op == kTwEnd;
}

using HandlerTable = std::array<TwHandler, 128>;

constexpr HandlerTable builtinHandlers() {
    HandlerTable t{};
    // The slot is op - kTwFirstOp. Slots left unset stay null, and runtwindow steps over such
    // events without drawing.
    auto set = [&t](uint8_t op, TwHandler fn) { t[op - kTwFirstOp] = fn; };
    set(0x82, drawstroke);
    set(0x83, drawpolyline);
    set(0x84, drawcircle);
    set(0x85, drawcircle);
    set(0x86, drawarc);
    set(0x87, drawpolyline);
    set(0xAA, drawfilledbox);
    set(0xAC, floodfill);
    set(0xB9, drawpicture);
    set(0xBC, drawpicture);
    set(0xBD, drawbevelbox);
    set(0xBE, drawbevelbox);
    set(0xBF, drawbevelbox);
    set(0xC0, drawshadowbox);
    set(0xC1, drawshadowbox);
    set(0xCB, drawrectoutline);
    set(0xCF, drawrectoutline);
    set(0xD7, drawsegments);
    set(0xE7, drawbevelbox);
    return t;
}

// Constant-initialised, so handlers registered from other files' start-up
// code cannot be overwritten by this file's.
constinit HandlerTable handlers = builtinHandlers();

// The clear-screen of the relayout draws through the interpreter once it is
// linked in.
[[maybe_unused]] const bool kClearInstalled = [] {
    // The hook is filled only when nothing set a clear-screen first.
    if (!relayouthooks.clearscreen) relayouthooks.clearscreen = clearscreen;
    return true;
}();

// Reads page `page` of the current screen file into `out` (kPageSize bytes).
// A short last page is padded with 0xFF so nothing of the old stream is run.
// False, with `out` untouched, when the page cannot be read.
bool readScreenPage(uint8_t page, uint8_t* out) {
    if (!DYNPTR || DYNPTR->curscreen[0] == 0) return false;
    uint8_t tmp[kPageSize];
    // Reading into a temporary buffer leaves out untouched when the read fails.
    std::memset(tmp, kTwEnd, sizeof tmp);
    int got = readrecord(DYNPTR->curscreen, tmp, page, kPageSize);
    if (got <= 0) return false;
    std::memcpy(out, tmp, sizeof tmp);
    return true;
}

// Runs the font-reset handler, when there is one.
void fontReset() {
    // The handler gets a one-byte event holding only the opcode.
    TwHandler h = handlers[kOpFontReset - kTwFirstOp];
    uint8_t ev[1] = {kOpFontReset};
    if (h) h(ev, 1);
}

} // namespace

bool settwhandler(uint8_t opcode, TwHandler fn) {
    const TwOpcode* o = twopcode(opcode);
    // Only draw-kind opcodes that are not flow events can be rebound. A null fn clears the slot,
    // and the event is then stepped over.
    if (!o || o->run != TwRun::Draw || isFlowEvent(opcode)) return false;
    handlers[opcode - kTwFirstOp] = fn;
    return true;
}

TwHandler twhandler(uint8_t opcode) {
    // Opcodes below kTwFirstOp have no slot and give null.
    return opcode >= kTwFirstOp ? handlers[opcode - kTwFirstOp] : nullptr;
}

void presentbackbuffer() {
    // A present hook takes the place of the copy to the window entirely.
    if (twhooks.present) {
        twhooks.present();
        return;
    }
    if (winshell.dcheld) return;  // a copy to the window is in progress
    showbackbuffer();
}

void invalidtwevent(int byte) {
    char text[64];
    std::snprintf(text, sizeof text, "Invalid TWINDOW Event %d, encountered", byte);
    if (shellcalls.printat)
        shellcalls.printat(0, kStatusRow, kStatusColour, text);
    else
        std::fprintf(stderr, "%s\n", text);
    waitseconds(kInvalidWaitSeconds);
}

void drawtwindow(uint8_t* stream, size_t size) {
    // Depth is capped by kMaxNesting. The total number of nested calls since the outermost run
    // began is capped by kMaxNestedRuns, and that count resets only when a new outermost run
    // starts.
    if (twstate.nesting >= kMaxNesting) return;
    if (twstate.nesting == 0)
        twstate.nestedruns = 0;
    else if (++twstate.nestedruns > kMaxNestedRuns)
        return;
    twstate.nesting++;
    runtwindow(stream, size);
    twstate.nesting--;
    // Only the outermost run presents, and not while minimised, so a nested stream appears on
    // screen together with its parent.
    if (twstate.nesting == 0 && !winshell.minimized) presentbackbuffer();
}

void runtwindow(uint8_t* stream, size_t size) {
    uint8_t* buf = stream;
    size_t n = size;
    size_t pos = 0;
    int jumps = 0;                 // chains and unasked restarts so far
    std::vector<uint8_t> ownPage;  // a chain from a buffer smaller than a page lands here

    while (pos < n) {
        uint8_t* p = buf + pos;
        const uint8_t op = *p;
        if (op == kTwEnd) return;
        const TwOpcode* o = twopcode(op);
        // The length is decoded against the bytes left, so an event running past the buffer is not
        // Ok and ends the run with the invalid-event message.
        const TwEvent ev = tweventlength(p, n - pos);
        if (!o || o->run == TwRun::Invalid || ev.status != TwStatus::Ok) {
            invalidtwevent(op);
            return;
        }
        if (o->run == TwRun::Draw) {
            // Left at its default for events that do not jump; only Stop and Restart are acted on
            // below, and valid events that are not draw events are simply stepped over.
            TWJUMP jump;
            switch (op) {
            case kOpClear:
                // Inside a viewport the clear leaves the screen as it is but still resets the
                // fonts.
                if (!geometry.viewport.active) clearscreen();
                fontReset();
                break;
            case kOpContinue:
            case kOpChain:
                if (++jumps > kMaxChains) {
                    invalidtwevent(op);
                    return;
                }
                // A buffer shorter than a page cannot hold the chained page, so the page goes into
                // ownPage. ownPage lives until runtwindow returns, and buf then points into it.
                if (n < size_t(kPageSize)) {
                    ownPage.assign(kPageSize, kTwEnd);
                    jump = loadscreenpage(p, ownPage.data(), ownPage.size());
                } else {
                    jump = loadscreenpage(p, buf, n);
                }
                break;
            case kOpPause:
                jump = pausestream(p);
                break;
            case kOpViewport:
            case kOpViewportOff:
                setviewport(p);
                break;
            case kOpXorPicture: {
                TwHandler h = handlers[op - kTwFirstOp];
                // The xor picture is the picture handler run with xormode forced to kXorMode, with
                // the old mode restored afterwards. When there is no handler, the stream
                // continues.
                uint8_t saved = twstate.xormode;
                twstate.xormode = kXorMode;
                bool more = !h || h(p, ev.length);
                twstate.xormode = saved;
                if (!more) return;
                break;
            }
            default: {
                TwHandler h = handlers[op - kTwFirstOp];
                // A handler returning false ends the whole run, not just the event.
                if (h && !h(p, ev.length)) return;
                break;
            }
            }
            if (jump.kind == TWJUMP::Stop) return;
            if (jump.kind == TWJUMP::Restart) {
                // A restart the user asked for (a click on a paused page) is
                // not a loop; any other one counts against the bound.
                if (op == kOpPause && !jump.userasked && ++jumps > kMaxChains) {
                    invalidtwevent(op);
                    return;
                }
                // The walk restarts at position 0 of the new stream, so the event that jumped is
                // not advanced past.
                buf = jump.stream;
                n = jump.size;
                pos = 0;
                continue;
            }
        }
        pos += ev.length;
    }
}

uint8_t* findtwevent(uint8_t opcode, uint8_t* stream, size_t size) {
    size_t pos = 0;
    while (pos < size) {
        uint8_t* p = stream + pos;
        // Returns at the first match or end event; a search for kTwEnd itself returns the end.
        if (*p == opcode || *p == kTwEnd) return p;
        const TwOpcode* o = twopcode(*p);
        // Only events flagged kTwScan can be stepped over. Any other event, or a malformed length,
        // stops the search with null.
        if (!o || !(o->flags & kTwScan)) return nullptr;
        const TwEvent ev = tweventlength(p, size - pos);
        if (ev.status != TwStatus::Ok) return nullptr;
        if (*p == kOpTextScale || *p == kOpTextCells) {
            // These events change the text state as they are passed, even though nothing is drawn.
            if (TwHandler h = handlers[*p - kTwFirstOp]) h(p, ev.length);
        } else if (*p == kOpPointId) {
            // The point id is zero-filled first so a shorter event leaves no bytes of an earlier
            // one. At most kPointIdBytes are kept, counting the opcode byte.
            twstate.pointid.fill(0);
            std::memcpy(twstate.pointid.data(), p, std::min<size_t>(ev.length, kPointIdBytes));
        }
        pos += ev.length;
    }
    return nullptr;
}

void resetviewport() {
    VIEWPORT& v = geometry.viewport;
    v.active = 0;
    v.x0 = v.y0 = 0;
    v.ex = geometry.W;
    v.ey = geometry.H;
    v.rounding = kRoundingAddend;
    v.textleft = 0;
    v.texttop = 0;
    v.textright = clamp16(geometry.W);
    v.textbottom = clamp16(geometry.H);
    // The cursor is parked one pixel past the extent.
    v.cursorx = v.ex + 1;
    v.cursory = v.ey + 1;
    v.aspect = geometry.aspect;
}

const uint8_t* setviewport(const uint8_t* event) {
    if (event[0] == kOpViewportOff) {
        resetviewport();
        return event + 1;
    }
    VIEWPORT& v = geometry.viewport;
    const double W = geometry.W, H = geometry.H, R = v.rounding;
    const double x1 = be16(event + 2), y1 = be16(event + 4);
    const double x2 = be16(event + 6), y2 = be16(event + 8);
    v.active = 255;
    // The origin adds the rounding before truncating, but the extent is truncated without it. For
    // example, x1 at half of kVirtualRange on a 640-wide screen gives x0 of about 320.
    v.x0 = clamp16(int64_t(std::trunc((W * x1 + R) / kVirtualRange)));
    v.y0 = clamp16(int64_t(std::trunc((H * y1 + R) / kVirtualRange)));
    v.ex = int32_t(std::trunc((x2 - x1) * W / kVirtualRange));
    v.ey = int32_t(std::trunc((y2 - y1) * H / kVirtualRange));
    // A box that covers the screen to within a text column and half a text
    // row is the whole screen's extent.
    const int32_t rows = geometry.textrows > 0 ? geometry.textrows : 1;
    if (geometry.W - v.ex < (geometry.W + 1) / kTextColumns &&
        geometry.H - v.ey < (geometry.H + 1) / (2 * rows)) {
        v.ex = geometry.W;
        v.ey = geometry.H;
    }
    v.cursorx = v.ex + 1;
    v.cursory = v.ey + 1;
    v.aspect = geometry.aspect;
    // The viewport event is 10 bytes long; the off event is 1.
    return event + 10;
}

TWJUMP loadscreenpage(const uint8_t* event, uint8_t* stream, size_t size) {
    TWJUMP j;
    // The page number is recorded before the read, even when the read then fails.
    twstate.lastchained = event[1];
    // The page is read over the current stream itself. event[1] has already been read, and the
    // copy happens only after a full read succeeds.
    if (size < size_t(kPageSize) || !readScreenPage(event[1], stream)) {
        j.kind = TWJUMP::Stop;
        return j;
    }
    j.kind = TWJUMP::Restart;
    j.stream = stream;
    j.size = kPageSize;
    return j;
}

TWJUMP pausestream(const uint8_t* event) {
    TWJUMP j;
    // Inside a viewport or while minimised, a pause does nothing.
    if (geometry.viewport.active) return j;
    if (winshell.minimized) return j;
    // The back buffer is shown first so the paused page is visible while waiting.
    presentbackbuffer();
    const uint8_t b1 = event[1];
    if (b1 != kPauseForInput) {
        // Any other value waits that many 50 ms steps; for example, 20 waits one second.
        platform::sleepMs(int64_t(b1) * kPauseStepMs);
        return j;
    }
    if (!twhooks.waitbookinput) return j;
    const uint8_t code = twhooks.waitbookinput();
    // Codes above 1 continue the stream without redrawing.
    if (code > 1) return j;
    // A left click (or nothing): the page on screen is drawn again from its
    // file, its points rebuilt.
    if (!DYNPTR || !readScreenPage(twstate.curpage, DYNPTR->pagebuf)) {
        j.kind = TWJUMP::Stop;
        return j;
    }
    if (twhooks.buildfields) twhooks.buildfields(3);
    j.kind = TWJUMP::Restart;
    j.stream = DYNPTR->pagebuf;
    j.size = kPageSize;
    // Only code 1 marks the restart as user-asked, so a restart with code 0 counts toward
    // kMaxChains in runtwindow.
    j.userasked = code == 1;
    return j;
}

} // namespace screen
