/*
 * Walks a page's event stream once, recording its text, choice, input, numeric and box events as
 * POINT records in a heap indexed by an address table, and, in the drawing modes, passes the
 * events on to the interpreter in chunks. Lookups and setters then work only on the points
 * recorded, up to `fields.pointcount`. Setters write a text point's characters and clear its drawn
 * bit. drawfields later turns every undrawn text point back into a text event and sets the bit
 * again. Numeric values reach text through a printf format with one conversion, and printat keeps
 * and redraws the status line.
 */
#include "screen/fields.h"

#include "screen/draw.h"
#include "screen/dynbuf.h"
#include "screen/fileio.h"
#include "screen/geometry.h"
#include "screen/text.h"
#include "screen/twindow.h"
#include "screen/twopcodes.h"
#include "screen/winshell.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace screen {

// The shared counts: the pre-pass grows pointcount, heapused and itemcount, and every lookup stops
// at pointcount.
FIELDSTATE fields;

namespace {

// Event opcodes built into, or matched in, the streams handed to the interpreter.
constexpr uint8_t kOpFillRect = 0xAA;
constexpr uint8_t kOpFixedText = 0x97;
constexpr uint8_t kOpText = 0x98;
constexpr uint8_t kOpContinue = 0xA1;
constexpr uint8_t kOpOpaque = 0xB4;
constexpr uint8_t kOpTransparent = 0xB5;
constexpr uint8_t kOpViewport = 0xBA;
constexpr uint8_t kOpViewportOff = 0xBB;
constexpr uint8_t kOpFlatFrame = 0xBD;
constexpr uint8_t kOpRaisedFrame = 0xBE;
constexpr uint8_t kOpShadowFrame = 0xC0;
constexpr uint8_t kOpPointId = 0xDC;
constexpr uint8_t kOpBitmap = 0xEA;
constexpr uint8_t kInputFrameColour = 11;
constexpr int kOverflowWaitSeconds = 2;
// Example: with H 479, row 0's band ends at 1 * 480 / 30 - 1, which is pixel 15.
constexpr int kStatusRows = 30;   // the status line's band is (row + 1) / 30 of the screen

// Big-endian and held to 0..0xFFFF: 0x1234 gives 0x12 0x34, -5 gives 0, and 70000 gives 0xFFFF.
void put16(uint8_t* p, int v) {
    const uint16_t u = uint16_t(std::clamp(v, 0, 0xFFFF));
    p[0] = uint8_t(u >> 8);
    p[1] = uint8_t(u);
}

// A pixel offset to virtual units of the current extents.
int virtualx(int px) {
    // An extent of 0 or less counts as 1, so there is never a division by zero. The 64-bit product
    // keeps large pixel values from overflowing.
    const int32_t ex = geometry.viewport.ex > 0 ? geometry.viewport.ex : 1;
    return int(int64_t(px) * kVirtualRange / ex);
}
int virtualy(int py) {
    const int32_t ey = geometry.viewport.ey > 0 ? geometry.viewport.ey : 1;
    return int(int64_t(py) * kVirtualRange / ey);
}

// Draws a short stream built here (ended with 0xFF by the caller).
void drawstream(uint8_t* s, size_t n) { drawtwindow(s, n); }

// The text point at an index, or nullptr.
uint8_t* textpoint(int index) {
    uint8_t* p = pointat(index);
    return p && p[0] == kPtText ? p : nullptr;
}

// Puts the text background in the state the fill asks for: opaque for a
// non-zero fill, transparent for none. Drawn only when it changes.
void textmode(char fill) {
    // Only a change of state is drawn, so repeated setters with the same fill add no events.
    const uint8_t want = fill != 0 ? kTextOpaque : kTextTransparent;
    if (textstate.background == want) return;
    uint8_t s[2] = {want == kTextOpaque ? kOpOpaque : kOpTransparent, kTwEnd};
    drawstream(s, sizeof s);
}

// Paints a text point's cells in the clearing colour (the report screens).
void clearfield(const uint8_t* pt) {
    const int x1 = be16(pt + 3), y1 = be16(pt + 5);
    // The width in cells times the column width and horizontal units; the height is 5/4 of a row.
    // Both far corners are held to the virtual range below.
    const int x2 = x1 + pt[2] * geometry.columnwidth * geometry.unitsx;
    const int y2 = y1 + geometry.rowheight * geometry.unitsy * 5 / 4;
    uint8_t s[11] = {kOpFillRect, fields.clearcolour};
    put16(s + 2, x1);
    put16(s + 4, y1);
    put16(s + 6, std::min(x2, kVirtualRange));
    put16(s + 8, std::min(y2, kVirtualRange));
    s[10] = kTwEnd;
    drawstream(s, sizeof s);
}

// Copies text into a text point: up to the width, stopping at a NUL,
// 128-254 as blanks, then the fill. `blanksasfill` turns blanks into the fill
// too (formatted values).
int copyinto(uint8_t* pt, const char* text, char fill, bool blanksasfill) {
    // Example: width 5, text "ab", fill '.' gives "ab...". The width is returned however long the
    // text is. Clearing the drawn bit makes drawfields draw the point again.
    const int width = pt[2];
    uint8_t* chars = pt + 7;
    int i = 0;
    for (; i < width && text && text[i]; i++) {
        uint8_t c = uint8_t(text[i]);
        if (c >= 128 && c <= 254) c = ' ';
        if (blanksasfill && c == ' ') c = uint8_t(fill);
        chars[i] = c;
    }
    for (; i < width; i++) chars[i] = uint8_t(fill);
    pt[1] = uint8_t(pt[1] & ~kDrawnBit);
    return width;
}

// ---- The pre-pass ---------------------------------------------------------------------

struct Prepass {
    // The walk's own copy of the page, which a continue event replaces.
    std::array<uint8_t, kPageBytes> page{};
    bool draws = false;
    int mode = 0;
    bool inview = false;     // inside a viewport (0xBA)
    bool recording = true;   // input areas and numeric items are still recorded
    int lastinput = -1;      // index of the last input area's point
    size_t evpos = 0;

    uint8_t* ev() { return DYNPTR->eventbuf; }

    // Ends the event buffer and draws it (drawing modes), then starts it again.
    void flush() {
        // The end byte goes after the bytes, so a flush needs evpos + 1 bytes; append keeps that
        // room.
        if (evpos == 0) return;
        ev()[evpos] = kTwEnd;
        if (draws) drawtwindow(ev(), evpos + 1);
        evpos = 0;
    }
    void append(const uint8_t* p, size_t len) {
        if (len + 1 > size_t(kEventBufBytes)) return;   // cannot happen for a page's event
        // A buffer with no room for the event and its end byte is drawn first. Past kPrepassChunk
        // it is drawn early, so chunks stay bounded.
        if (evpos + len + 1 > size_t(kEventBufBytes)) flush();
        std::memcpy(ev() + evpos, p, len);
        evpos += len;
        if (evpos > size_t(kPrepassChunk)) flush();
    }

    // A new POINT record of `bytes` bytes at the heap's end, entered in the table.
    uint8_t* newpoint(int bytes) {
        // Refused when the table is full or the record would not fit the heap. Records are zeroed,
        // so a copied label keeps a trailing NUL, which pointbytes relies on through strlen.
        if (fields.pointcount >= kTableEntries || fields.heapused + bytes > kPointHeapBytes)
            return nullptr;
        uint8_t* p = DYNPTR->pointheap + fields.heapused;
        std::memset(p, 0, size_t(bytes));
        DYNPTR->addrtable[fields.pointcount++] = p;
        fields.heapused = uint16_t(fields.heapused + bytes);
        return p;
    }

    bool full() const {
        // heapused past kHeapLimit counts as full even while newpoint could still fit records. run
        // then shows the overflow notice and stops the walk.
        return fields.pointcount >= kTableEntries || fields.heapused > kHeapLimit;
    }

    void pagestart() {
        // Points of an earlier page in the same walk are dropped. The heap is reused from its
        // start.
        fields.pointcount = 0;
        fields.heapused = 0;
        fields.itemcount = 0;
        lastinput = -1;
    }

    void addtext(const uint8_t* e) {
        // The text event's layout is kept whole, only its opcode byte becomes kPtText: width at 2,
        // position at 3..6, characters from 7.
        const int n = e[2];
        if (uint8_t* pt = newpoint(7 + n)) {
            pt[0] = kPtText;
            std::memcpy(pt + 1, e + 1, size_t(6 + n));
        }
    }

    void addchoice(const uint8_t* e) {
        // Event byte 1 is skipped: point bytes 1..9 are the event's 2..10, and a labelled choice's
        // e[11]-byte label lands at 10. The record's extra byte stays 0 and ends the label.
        const bool labelled = e[0] == kPtLabelChoice;
        const int t = labelled ? e[11] : 0;
        uint8_t* pt = newpoint(labelled ? 11 + t : 10);
        if (!pt) return;
        pt[0] = e[0];
        std::memcpy(pt + 1, e + 2, 9);   // the box and the choice
        if (labelled) std::memcpy(pt + 10, e + 12, size_t(t));
    }

    void addbox(uint8_t type, const uint8_t* e) {
        // Event bytes 1..12 (attribute, box at 2..9, code at 12) are copied as they stand. Action
        // types add an e[13]-byte text at 13 and a zero byte after it.
        const bool text = type == kPtAction || type == kPtAction2;
        const int t = text ? e[13] : 0;
        uint8_t* pt = newpoint(text ? 14 + t : 13);
        if (!pt) return;
        pt[0] = type;
        std::memcpy(pt + 1, e + 1, 12);
        if (text) std::memcpy(pt + 13, e + 14, size_t(t));
    }

    void addinput(const uint8_t* e, size_t avail) {
        if (recording) {
            // The last point id before the input area is kept. One whose text starts with a blank
            // stops all later input and numeric recording for this walk.
            const uint8_t* id = nextpointid(e + 12, avail - 12);
            if (id) {
                // Kept whole, as the scanner keeps the last one it passed.
                twstate.pointid.fill(0);
                std::memcpy(twstate.pointid.data(), id,
                            std::min<size_t>(size_t(6 + id[5]), kPointIdBytes));
                if (id[5] > 0 && id[6] == ' ') recording = false;
            }
        }
        // The frame is appended even when the area itself is not recorded (recording stopped, or
        // inside a viewport).
        if (e[1] != 0) {
            // A flat frame one pixel wide, in the frame colour, about the area.
            uint8_t src[12] = {0, uint8_t(kInputFrameColour | 0x80)};
            std::memcpy(src + 2, e + 2, 8);
            uint8_t frame[12];
            fieldbox(kOpFlatFrame, src, frame);
            append(frame, sizeof frame);
        }
        if (!recording || inview) return;
        uint8_t* pt = newpoint(23);
        if (!pt) return;
        // The recorded box is inset one unit on the left and top. A vertical area also loses one
        // unit on the right, and a horizontal one loses one on the bottom.
        const bool horizontal = e[11] == 'H' || e[11] == 'h';
        const int ux = geometry.unitsx, uy = geometry.unitsy;
        pt[0] = kPtInput;
        pt[1] = e[1];
        pt[2] = e[11];
        put16(pt + 3, be16(e + 2) + ux);
        put16(pt + 5, be16(e + 4) + uy);
        put16(pt + 7, be16(e + 6) - (horizontal ? 0 : ux));
        put16(pt + 9, be16(e + 8) - (horizontal ? uy : 0));
        // Bytes 11..12 and their copy at 15..16 hold the area's raw starting coordinate along its
        // axis: x for 'H', y otherwise.
        std::memcpy(pt + 11, e + (horizontal ? 2 : 4), 2);
        std::memcpy(pt + 15, pt + 11, 2);
        pt[17] = e[10];
        pt[18] = uint8_t(e[10] - 1);
        pt[21] = e[1];
        // Numeric items that follow attach to this area. Its byte 22 counts them.
        lastinput = fields.pointcount - 1;
    }

    // A number written in a numeric item's text, 0 when there is none.
    static float itemnumber(const uint8_t* p) {
        // Eleven bytes, NUL-ended in a 12-byte copy. "12.5" gives 12.5, no number gives 0, and an
        // infinity or NaN also gives 0.
        char text[12] = {};
        std::memcpy(text, p, 11);
        const float v = std::strtof(text, nullptr);
        return std::isfinite(v) ? v : 0.0f;
    }

    // A numeric item with no input area before it, or past the tables' 200,
    // is not recorded (kept in numericitemfits()).
    void addnumeric(const uint8_t* e) {
        if (!recording || !numericitemfits()) return;
        // The item's slot n in the parallel tables takes the box of the last input area recorded.
        uint8_t* area = DYNPTR->addrtable[lastinput];
        uint8_t* pt = newpoint(3);
        if (!pt) return;
        const int n = fields.itemcount++;
        pt[0] = kPtNumeric;
        put16(pt + 1, n);
        DYNBUF& d = *DYNPTR;
        d.numattr[n] = uint8_t(e[1] & 0x7F);
        d.numleft[n] = be16(area + 3);
        d.numtop[n] = be16(area + 5);
        d.numright[n] = be16(area + 7);
        d.numbottom[n] = be16(area + 9);
        d.numworda[n] = 0xFFFF;
        d.numwordb[n] = 0xFFFF;
        // Example: high 100, low 20 give numlow 20 and numrange 80.
        const float high = itemnumber(e + 6), low = itemnumber(e + 17);
        d.numlow[n] = low;
        d.numrange[n] = high - low;
        d.numvalue[n] = 0;
        area[22]++;
    }
    bool numericitemfits() const {
        return lastinput >= 0 && lastinput < fields.pointcount && fields.itemcount < kNumericItems;
    }

    // Reads page b1 of the current screen file into the page buffer and the
    // walk's copy. False when it cannot be read.
    bool continuepage(uint8_t number) {
        // The page is read into a copy filled with end bytes, so a short record ends the walk.
        // Only a successful read replaces the page buffer and curpage.
        if (DYNPTR->curscreen[0] == 0) return false;
        std::array<uint8_t, kPageBytes> tmp;
        tmp.fill(kTwEnd);
        if (readrecord(DYNPTR->curscreen, tmp.data(), number, kPageBytes) <= 0) return false;
        std::memcpy(DYNPTR->pagebuf, tmp.data(), tmp.size());
        page = tmp;
        twstate.curpage = number;
        return true;
    }

    void overflow() {
        // The notice is shown and held for two seconds. An open viewport is closed in the stream,
        // so the drawing after the walk is not left inside it.
        printat(fields.pointcount >= kTableEntries ? kTableOverflow : kHeapOverflow, 0, 0,
                kColourInfo);
        waitseconds(kOverflowWaitSeconds);
        if (inview) {
            const uint8_t off = kOpViewportOff;
            append(&off, 1);
        }
    }

    void run() {
        size_t pos = 0;
        int chains = 0;
        for (;;) {
            const uint8_t* e = page.data() + pos;
            // Each event's length comes from the interpreter's table. An End status or an unknown
            // byte ends the walk.
            const TwEvent m = tweventlength(e, page.size() - pos);
            if (m.status == TwStatus::End) break;
            if (m.status != TwStatus::Ok) {
                // Not an event: hand the byte to the interpreter, which says so.
                append(e, 1);
                break;
            }
            const size_t len = m.length;
            // 0xCB and 0xD1 are handled as input areas and numeric items.
            const uint8_t op = e[0] == 0xCB ? kPtInput : e[0] == 0xD1 ? kPtNumeric : e[0];
            uint8_t frame[12];
            switch (op) {
            case 0x80:
            case 0x81:
                if (!inview) pagestart();
                // In kPrepassPageStarts mode, page starts are kept in the buffer even though
                // nothing is drawn.
                if (draws || mode == kPrepassPageStarts) append(e, len);
                break;
            case kOpText:
                // Only text events with the drawn bit set, outside a viewport, become text points.
                if ((e[1] & kDrawnBit) && !inview) addtext(e);
                if (draws) append(e, len);
                break;
            case kOpContinue:
                if (draws) flush();
                // A continue event restarts the walk at the top of the page it names. There are at
                // most kMaxChains of them, and an unreadable page ends the walk.
                if (++chains > kMaxChains || !continuepage(e[1])) return;
                pos = 0;
                continue;
            case kOpViewport:
            case kOpViewportOff:
                inview = op == kOpViewport;
                if (draws) append(e, len);
                break;
            case kPtChoice:
            case kPtLabelChoice: {
                addchoice(e);
                // The frame is one pixel wide: the event has no width bytes.
                uint8_t src[12] = {};
                std::memcpy(src, e, 10);
                src[1] = uint8_t(src[1] | 0x80);
                fieldbox(kOpFlatFrame, src, frame);
                if (draws && !full()) append(frame, sizeof frame);
                break;
            }
            case kPtInput: addinput(e, page.size() - pos); break;
            case kPtNumeric: addnumeric(e); break;
            case kPtPageLink:
            case kPtAction:
            case kPtPageLink2:
            case kPtAction2:
                addbox(op, e);
                fieldbox(op == kPtPageLink || op == kPtAction ? kOpRaisedFrame : kOpShadowFrame, e,
                         frame);
                if (draws && !full()) append(frame, sizeof frame);
                break;
            case kOpBitmap:
                // A bitmap is entered as an action point read with the action layout. Its own
                // event is drawn in place of a frame.
                addbox(kPtAction, e);
                if (draws && !full()) append(e, len);
                break;
            default:
                if (draws) append(e, len);
                break;
            }
            // Checked after every event, so the walk stops right after the event that filled the
            // table.
            if (full()) {
                overflow();
                break;
            }
            pos += len;
        }
        // Without drawing the buffer stays for the caller (mode 4's page starts).
        if (draws) flush();
    }
};

} // namespace

// ---- The pre-pass ------------------------------------------------------------------------

const uint8_t* nextpointid(const uint8_t* p, size_t size) {
    // The scan passes only events flagged kTwScan. It returns the first point-id event, or null at
    // an end byte, a non-scan or malformed event, or the end of the bytes.
    size_t pos = 0;
    while (pos < size) {
        const uint8_t* e = p + pos;
        if (*e == kTwEnd) return nullptr;
        const TwOpcode* o = twopcode(*e);
        const TwEvent m = tweventlength(e, size - pos);
        if (!o || !(o->flags & kTwScan) || m.status != TwStatus::Ok) return nullptr;
        if (*e == kOpPointId) return e;
        pos += m.length;
    }
    return nullptr;
}

// The page is copied into an array of end bytes, so a shorter page still ends the walk. Modes 0, 1
// and 5 draw. The returned fill lets a caller continue a buffer that was not drawn.
size_t buildfields(const uint8_t* page, size_t size, size_t evpos, int mode) {
    if (!DYNPTR) return evpos;
    Prepass pp;
    pp.page.fill(kTwEnd);
    std::memcpy(pp.page.data(), page, std::min(size, pp.page.size()));
    pp.mode = mode;
    pp.draws = mode == 0 || mode == 1 || mode == 5;
    pp.evpos = std::min(evpos, size_t(kPrepassChunk));
    pp.run();
    // The entry after the last point holds the heap's end, so each recorded point is followed by
    // the address where the next one starts.
    if (fields.pointcount < kTableEntries)
        DYNPTR->addrtable[fields.pointcount] = DYNPTR->pointheap + fields.heapused;
    return pp.evpos;
}

void buildpagefields(int mode) {
    if (DYNPTR) buildfields(DYNPTR->pagebuf, kPageBytes, 0, mode);
}

// ---- Points -----------------------------------------------------------------------------------

uint8_t* pointat(int index) {
    // Null with no dynamic buffer or for an index outside the points recorded.
    if (!DYNPTR || index < 0 || index >= fields.pointcount || index >= kTableEntries)
        return nullptr;
    return DYNPTR->addrtable[index];
}

int pointbytes(const uint8_t* p) {
    // The sizes match those the pre-pass gives each type. Action types take their text length from
    // strlen, so the text must stay NUL-ended.
    switch (p[0]) {
    case kPtText: return 7 + p[2];
    case kPtChoice: return 10;
    case kPtLabelChoice: return 11 + int(std::strlen(reinterpret_cast<const char*>(p + 10)));
    case kPtInput: return 23;
    case kPtNumeric: return 3;
    case kPtPageLink:
    case kPtPageLink2: return 13;
    default: return 14 + int(std::strlen(reinterpret_cast<const char*>(p + 13)));
    }
}

bool pointbox(const uint8_t* p, uint16_t& x1, uint16_t& y1, uint16_t& x2, uint16_t& y2) {
    // A choice's box starts at byte 1. Link and action boxes start at 2, after their attribute.
    // Text, input and numeric points have no box.
    int at = 0;
    switch (p[0]) {
    case kPtChoice:
    case kPtLabelChoice: at = 1; break;
    case kPtPageLink:
    case kPtAction:
    case kPtPageLink2:
    case kPtAction2: at = 2; break;
    default: return false;
    }
    x1 = be16(p + at);
    y1 = be16(p + at + 2);
    x2 = be16(p + at + 4);
    y2 = be16(p + at + 6);
    return true;
}

uint8_t pointcode(const uint8_t* p) {
    switch (p[0]) {
    case kPtChoice:
    case kPtLabelChoice: return p[9];
    case kPtPageLink:
    case kPtAction:
    case kPtPageLink2:
    case kPtAction2: return p[12];
    default: return kParked;
    }
}

const char* pointtext(const uint8_t* p) {
    switch (p[0]) {
    case kPtLabelChoice: return reinterpret_cast<const char*>(p + 10);
    case kPtAction:
    case kPtAction2: return reinterpret_cast<const char*>(p + 13);
    default: return "";
    }
}

int findfield(uint8_t type, int n) {
    // n counts from 1 among points of the given type. Example: types text, choice, text with n 2
    // give index 2. n 0 gives index 0 whatever its type.
    if (n == 0) return fields.pointcount > 0 ? 0 : -1;
    for (int i = 0; i < fields.pointcount; i++)
        if (DYNPTR->addrtable[i][0] == type && --n == 0) return i;
    return -1;
}

int findfieldfrom(uint8_t type, int start) {
    for (int i = std::max(start, 0); i < fields.pointcount; i++)
        if (DYNPTR->addrtable[i][0] == type) return i;
    // 0xFFFF when none is found, which any caller testing against pointcount treats as past the
    // end.
    return 0xFFFF;
}

// ---- Setters -------------------------------------------------------------------------------

int setfieldtext(int index, const char* text, char fill) {
    // 0 for an index that is not a text point, otherwise the point's width.
    uint8_t* pt = textpoint(index);
    if (!pt) return 0;
    textmode(fill);
    if (fields.clearfields) clearfield(pt);
    return copyinto(pt, text, fill, false);
}

bool setfieldlines(int n, int count, std::string_view text) {
    int index = findfield(kPtText, n);
    for (int i = 0; i < count && index >= 0 && index < fields.pointcount; i++) {
        const size_t width = textpoint(index)[2];
        size_t take = std::min(text.size(), width);
        // A cut that does not land just before a '/' is moved back to just after the last '/' in
        // the piece. Example: width 8 and "alpha/beta/gamma" give "alpha/", then "beta/", then
        // "gamma".
        if (take < text.size() && text[take] != '/') {
            const size_t slash = text.substr(0, take).rfind('/');
            // A slash at the piece's start does not move the cut, so the piece is never empty.
            if (slash != std::string_view::npos && slash > 0) take = slash + 1;
        }
        setfieldtext(index, std::string(text.substr(0, take)).c_str(), ' ');
        text.remove_prefix(take);
        index = findfieldfrom(kPtText, index + 1);
    }
    // True only when every character was placed within `count` text points.
    return text.empty();
}

namespace {

// A printf format cut around its one conversion: the text before and after
// (with "%%" kept), the flags, width and precision, and the letter. `ok` is
// false for a format with no conversion, more than one, or one that takes
// anything but a number.
struct Conversion {
    std::string before, spec, after;
    char letter = 0;
    bool ok = false;
};

// Example: "Total: %6.2f kg" gives before "Total: ", spec "6.2", letter 'f', after " kg". Length
// modifiers are skipped and left out of the spec. A '*' width, or a '%' ending the string, makes
// the whole format not ok.
Conversion parseformat(const char* f) {
    Conversion c;
    std::string* side = &c.before;
    for (size_t i = 0; f[i]; i++) {
        if (f[i] != '%') {
            side->push_back(f[i]);
            continue;
        }
        if (f[i + 1] == '%') {
            *side += "%%";
            i++;
            continue;
        }
        if (c.letter) return Conversion{};   // a second conversion
        size_t j = i + 1;
        while (f[j] && std::strchr("-+ #0", f[j])) j++;
        while (f[j] >= '0' && f[j] <= '9') j++;
        if (f[j] == '.') {
            j++;
            while (f[j] >= '0' && f[j] <= '9') j++;
        }
        c.spec.assign(f + i + 1, f + j);
        while (f[j] && std::strchr("hlLqjzt", f[j])) j++;
        if (!f[j] || !std::strchr("diuxXobfFeEgG", f[j])) return Conversion{};
        c.letter = f[j];
        side = &c.after;
        i = j;
    }
    c.ok = c.letter != 0;
    return c;
}

bool integerletter(char l) { return std::strchr("diuxXob", l) != nullptr; }

double finiteor0(double v) { return std::isfinite(v) ? v : 0.0; }

// A real number to an integer, truncated and held to the 64-bit range.
int64_t toint(const FIELDVALUE& v) {
    // Non-finite values give 0. Values beyond about ±9.2e18 are held to the int64 limits before
    // the cast.
    if (!v.real) return v.i;
    const double d = finiteor0(v.d);
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return int64_t(d);
}

} // namespace

void formatfieldvalue(char* out, size_t cap, const char* format, FIELDVALUE value) {
    if (!out || cap == 0) return;
    out[0] = 0;
    if (!format) return;
    const std::string f = format;
    auto has = [&f](const char* s) { return f.find(s) != std::string::npos; };
    Conversion c = parseformat(format);
    if (!c.ok) {
        // No number to print: the format's text as it stands.
        std::string text;
        // A format with no usable conversion prints its own text, each "%%" shown as one '%'.
        for (size_t i = 0; i < f.size(); i++) {
            if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == '%') i++;
            text.push_back(f[i]);
        }
        std::snprintf(out, cap, "%s", text.c_str());
        return;
    }
    // How the value is read, by the first of the format's telltales.
    bool integer = true;
    int64_t n = 0;
    double d = 0;
    // The telltales are searched across the whole format, literal text included, so any 'b' in it
    // (even in "Nb: %d") reads the value as an unsigned byte. "%ld" is tested before "%d".
    if (has("b")) {
        n = uint8_t(toint(value));
    } else if (has("%ld")) {
        n = int32_t(toint(value));
    } else if (has("%d")) {
        // Example: "%d" with real 70000.7 truncates to 70000, which wraps in int16 to 4464.
        n = int16_t(toint(value));
    } else if (has("lx") || has("lX")) {
        n = uint32_t(toint(value));
    } else if (has("x") || has("X")) {
        // A 16-bit value is sign-extended before becoming unsigned: -1 prints with "%x" as
        // ffffffff.
        n = uint32_t(int32_t(int16_t(toint(value))));
    } else if (has("f") || has("g") || has("e")) {
        integer = false;
        // f, g and e go through float precision; only 'F' keeps the full double.
        d = double(float(value.real ? finiteor0(value.d) : double(value.i)));
    } else if (has("F")) {
        integer = false;
        d = value.real ? value.d : double(value.i);
    } else {
        // None of the telltales: the value as handed in.
        integer = !value.real;
        n = value.i;
        d = value.d;
    }
    // 'b' prints as decimal and 'F' as 'f'.
    char letter = c.letter == 'b' ? 'd' : c.letter == 'F' ? 'f' : c.letter;
    std::string fmt = c.before + "%" + c.spec;
    if (integerletter(letter)) {
        // "ll" matches the long long argument, since the format's own length modifiers were
        // dropped.
        fmt += "ll";
        fmt.push_back(letter);
        fmt += c.after;
        // A real value under an integer letter is truncated by toint. An integer value under a
        // floating letter is passed as a double.
        const long long v = integer ? (long long)n : (long long)toint(FIELDVALUE(d));
        std::snprintf(out, cap, fmt.c_str(), v);
    } else {
        fmt.push_back(letter);
        fmt += c.after;
        std::snprintf(out, cap, fmt.c_str(), integer ? double(n) : d);
    }
}

int setfieldvalue(int index, const char* format, FIELDVALUE value, char fill) {
    // Blanks in the formatted text become the fill: "%6d" of 42 with fill '0' in a width-8 point
    // gives "00000042".
    uint8_t* pt = textpoint(index);
    if (!pt) return 0;
    char text[256];
    formatfieldvalue(text, sizeof text, format, value);
    textmode(fill);
    return copyinto(pt, text, fill, true);
}

void floatfield(float value, char* out10, const char* spec) {
    // Always exactly 10 bytes with no NUL. A spec that is not 'F' or 'E' followed by two digits
    // leaves 10 blanks.
    std::memset(out10, ' ', 10);
    if (!spec) return;
    const char kind = spec[0];
    if (kind != 'F' && kind != 'E') return;
    if (spec[1] < '0' || spec[1] > '9' || spec[2] < '0' || spec[2] > '9') return;
    // Example: spec "F72" builds "%7.2f", so 3.14159 gives "   3.14" followed by three blanks.
    // Longer text is cut to 10 bytes.
    char fmt[8] = {'%', spec[1], '.', spec[2], char(kind == 'F' ? 'f' : 'e'), 0};
    char text[64];
    std::snprintf(text, sizeof text, fmt, double(value));
    const size_t n = std::min<size_t>(std::strlen(text), 10);
    std::memcpy(out10, text, n);
}

int getfieldtext(int index, char* buf, size_t cap, char stop) {
    // Whenever buf and cap allow, buf ends up NUL-terminated, even for an index that is not a text
    // point.
    if (buf && cap > 0) buf[0] = 0;
    const uint8_t* pt = textpoint(index);
    if (!pt || !buf || cap == 0) return 0;
    int n = 0;
    // Stops at the width, at cap - 1 characters, or at `stop`. NULs read as blanks. Returns the
    // count copied.
    for (; n < pt[2] && size_t(n) + 1 < cap; n++) {
        const char c = char(pt[7 + n]);
        if (c == stop) break;
        buf[n] = c == 0 ? ' ' : c;
    }
    buf[n] = 0;
    return n;
}

int setfieldpos(int index, int x, int y) {
    uint8_t* pt = textpoint(index);
    if (!pt) return 0;
    // Pixel offsets are turned into virtual units of the current extents.
    put16(pt + 3, virtualx(x));
    put16(pt + 5, virtualy(y));
    return 1;
}

int setfieldattr(int index, uint8_t attr) {
    uint8_t* pt = pointat(index);
    if (!pt) return 0;
    // Any point type. For a text point, byte 1 also carries kDrawnBit, so the attribute given
    // decides whether drawfields draws the point again.
    pt[1] = attr;
    return 1;
}

uint8_t fieldattr(int index) {
    const uint8_t* pt = pointat(index);
    return pt ? pt[1] : 0;
}

void savefieldcount(int restore) {
    // A restore assumes an earlier save set savedcount.
    if (restore) {
        fields.pointcount = fields.savedcount;
        return;
    }
    fields.savedcount = fields.pointcount;
    // While the side panel is shown, the saved count is cut back to panelfirst, so lookups stop
    // before the panel's points until the count is restored.
    if (winshell.sidepanel && fields.panelfirst >= 0 && fields.panelfirst < fields.pointcount)
        fields.pointcount = uint16_t(fields.panelfirst);
}

void drawfields() {
    if (!DYNPTR) return;
    int limit = fields.pointcount;
    // The side panel's points only while drawing inside the panel (its
    // origin right of the screen).
    const bool inpanel = geometry.viewport.x0 > geometry.W;
    // With no viewport active and drawing outside the panel, the side panel's points are left out.
    if (fields.panelfirst >= 0 && !geometry.viewport.active && !inpanel)
        limit = std::min<int>(limit, fields.panelfirst);
    uint8_t* ev = DYNPTR->eventbuf;
    size_t pos = 0;
    auto flush = [&] {
        if (pos == 0) return;
        ev[pos] = kTwEnd;
        // fieldtext is raised only while the interpreter draws these field events.
        textstate.fieldtext = true;
        drawtwindow(ev, pos + 1);
        textstate.fieldtext = false;
        pos = 0;
    };
    for (int i = 0; i < limit; i++) {
        uint8_t* pt = DYNPTR->addrtable[i];
        // Only text points not yet drawn are drawn. Each becomes a text event built from its
        // opcode and its bytes from 1 on, and is marked drawn.
        if (pt[0] != kPtText || (pt[1] & kDrawnBit)) continue;
        const size_t len = size_t(7 + pt[2]);
        if (pos + len + 1 > size_t(kEventBufBytes)) flush();
        ev[pos] = kOpText;
        std::memcpy(ev + pos + 1, pt + 1, len - 1);
        pos += len;
        pt[1] = uint8_t(pt[1] | kDrawnBit);
        if (pos > size_t(kFieldsChunk)) flush();
    }
    flush();
}

void printat(const char* text, int column, int row, uint8_t colour) {
    if (!DYNPTR || !text) return;
    column = std::clamp(column, 0, kStatusColumns - 1);
    row = std::max(row, 0);
    const uint8_t bg = colour >> 4, fg = colour & 0x0F;
    const int px = column * geometry.columnwidth, py = row * geometry.rowheight;

    // The status text: at most 80 characters of the text from the column on,
    // '^' taking no column, never past the line's last byte (kept for the NUL).
    char* bar = DYNPTR->keybartext;
    // The last byte is kept as the line's NUL, so characters land only at columns up to 78 of 80.
    const int last = kStatusColumns - 1;
    bar[last] = 0;
    const int had = int(std::strlen(bar));
    // A line shorter than the column is padded with blanks up to it.
    for (int i = had; i < column; i++) bar[i] = ' ';
    int col = column, read = 0;
    for (; text[read] && read < kStatusColumns; read++)
        if (text[read] != '^' && col < last) bar[col++] = text[read];
    // The line is cut only when the new text reaches past its old end; text beyond a rewrite in
    // its middle is kept.
    if (col > had) bar[col] = 0;
    const int drawn = std::min(read, last - column);

    uint8_t s[10 + 7 + kStatusColumns + 1];
    size_t n = 0;
    s[n++] = kOpFillRect;
    s[n++] = bg;
    put16(s + n, virtualx(px));
    put16(s + n + 2, virtualy(py));
    put16(s + n + 4, kVirtualRange);
    // The band ends a pixel above the next: its last row, rounded up, was
    // the first row of the text under it.
    const int bandend = std::max(py, (row + 1) * (geometry.H + 1) / kStatusRows - 1);
    put16(s + n + 6, std::min(kVirtualRange, virtualy(bandend)));
    n += 8;
    if (drawn > 0) {
        // The text is lowered a few pixels, more on the larger screen modes.
        const int lift = winshell.screenmode == kMode1280 ? 6 : winshell.screenmode == kMode960 ? 5 : 4;
        s[n++] = kOpFixedText;
        s[n++] = fg;
        s[n++] = uint8_t(drawn);
        put16(s + n, virtualx(px));
        put16(s + n + 2, virtualy(py + lift));
        n += 4;
        std::memcpy(s + n, bar + column, size_t(drawn));
        n += size_t(drawn);
    }
    s[n++] = kTwEnd;
    const uint8_t xorsaved = twstate.xormode;
    // XOR mode is turned off while the status line draws, then restored, so the line paints over
    // what is there.
    twstate.xormode = 0;
    drawstream(s, n);
    twstate.xormode = xorsaved;
}

int leftjustify(char* field, int width) {
    int lead = 0;
    while (lead < width && field[lead] == ' ') lead++;
    // -1 for a field of all blanks, which is left unchanged. Example: "  ab " with width 5 gives
    // "ab   " and returns 5.
    if (lead == width) return -1;
    std::memmove(field, field + lead, size_t(width - lead));
    std::memset(field + width - lead, ' ', size_t(lead));
    return width;
}

int centertext(char* out, const char* text, int width) {
    const int len = int(std::strlen(text));
    if (len > width) return -1;
    if (width <= 0) return 0;
    // Only width - 1 characters are written, then a NUL. Example: width 10 and "abc" give left 3
    // and "   abc   ". Underscores print as blanks, and text as long as the width loses its last
    // character.
    const int room = width - 1;
    const int left = std::min((width - len) / 2, room);
    std::memset(out, ' ', size_t(room));
    for (int i = 0; i < len && left + i < room; i++) out[left + i] = text[i] == '_' ? ' ' : text[i];
    out[room] = 0;
    return 0;
}

uint8_t* fieldbox(uint8_t opcode, const uint8_t* src, uint8_t* out) {
    out[0] = opcode;
    std::memcpy(out + 1, src + 1, 11);
    // Bit 7 of the colour asks for a frame one unit wide: the bit is cleared and unitsx is written
    // over bytes 10..11.
    if (out[1] & 0x80) {
        out[1] = uint8_t(out[1] & 0x7F);
        put16(out + 10, geometry.unitsx);
    }
    return out + 12;
}

uint8_t* copybytes(const uint8_t* from, const uint8_t* to, uint8_t* out) {
    // Returns `out` after the copied bytes. An empty or reversed range copies nothing.
    if (to <= from) return out;
    std::memcpy(out, from, size_t(to - from));
    return out + (to - from);
}

} // namespace screen
