#include "screen/text.h"

#include "platform/paths.h"
#include "screen/backbuffer.h"
#include "screen/bitmapfile.h"
#include "screen/colours.h"
#include "screen/draw.h"
#include "screen/dynbuf.h"
#include "screen/fileio.h"
#include "screen/geometry.h"
#include "screen/services.h"
#include "screen/twindow.h"
#include "screen/twopcodes.h"
#include "screen/winshell.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace screen {

TEXTSTATE textstate;

namespace {

constexpr uint8_t kOpFontReset = 0x80;
constexpr uint8_t kOpFontText = 0x99;
constexpr uint8_t kOpOpaque = 0xB4;
constexpr uint8_t kOpSymbol = 0xD2;
constexpr uint8_t kOpSymbol2 = 0xD4;
constexpr uint8_t kOpPicture = 0xB9;
constexpr uint8_t kEscape = 0xFF;
constexpr uint8_t kEscTab = 9;
constexpr uint8_t kEscColour = 8;
constexpr uint8_t kEscRight = 0x4D, kEscLeft = 0x4B, kEscUp = 0x48, kEscDown = 0x50;
constexpr int kFontSpecLength = 52;    // b2 of a font definition event
constexpr int kFontSpecBytes = 51;     // record bytes 0-50 it carries, from event byte 8
// Font heights are kept within what a screen can show; a font record or
// definition from a file cannot ask for a glyph cache of any size.
constexpr int32_t kMaxFontPixels = 512;

// A pixel length of a float computation, truncated toward zero and kept in
// a sane range (a NaN or an infinity from a bad font record gives `dflt`).
int32_t truncPixels(double v, int32_t dflt) {
    if (!std::isfinite(v)) return dflt;
    v = std::trunc(v);
    if (v > kMaxFontPixels) return kMaxFontPixels;
    if (v < -kMaxFontPixels) return -kMaxFontPixels;
    return int32_t(v);
}

FONTRECORD currentrecord() {
    FONTRECORD r;
    std::memcpy(&r, winshell.currentfont, sizeof r);
    return r;
}

platform::PIXELTARGET surfacetarget() {
    BACKBUFFER& s = drawsurface();
    return platform::PIXELTARGET{s.pixels.data(), s.width, s.height, s.pitch};
}

// Fills the box from (x1, y1) up to but not including (x2, y2), as a
// rectangle fill of the window system does.
void fillcell(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour) {
    if (x2 <= x1 || y2 <= y1) return;
    rasterbox(x1, y1, x2 - 1, y2 - 1, colourpixel(colour), false);
}

bool narrowscreen() { return geometry.W + 1 == 640 && winshell.screenmode == kMode640; }

// Writes a message on the status line (or standard error without one).
void statusmessage(int column, int row, uint8_t colour, const char* text) {
    if (shellcalls.printat)
        shellcalls.printat(int16_t(column), int16_t(row), colour, text);
    else
        std::fprintf(stderr, "%s\n", text);
}

platform::FONT* makefont(const FONTRECORD& r, const char* face, int32_t height) {
    FONTRECORD f = r;
    if (face) setfacename(f, face);
    return platform::createFont(fontspecof(f, height, 0));
}

// The position of a text item, as the item walks through it: a column and
// row of the text area, the start they count from (tenths of a pixel), and
// for proportional glyphs the pixel x and the advance still to be made.
struct TEXTCURSOR {
    int32_t col = 0, row = 0;
    int32_t cols = 80, rows = 80;
    int32_t cellw = 0, cellh = 0;        // tenths
    int32_t leftstart = 0, topstart = 0; // tenths
    int32_t px = 0;                      // proportional pixel x
    int32_t pending = 0;                 // advance of the glyph before
    int32_t x() const { return (leftstart + col * cellw) / 10; }
    int32_t y() const { return (topstart + row * cellh) / 10; }
    // Keeps the position inside the text area: past the right edge to column
    // 0 of the next row, before the left to the last column of the row
    // above, past the bottom to row 0, above the top to the last row.
    void wrap() {
        bool moved = false;
        if (col >= cols) {
            col = 0;
            row++;
            moved = true;
        } else if (col < 0) {
            col = cols - 1;
            row--;
            moved = true;
        }
        if (row >= rows)
            row = 0;
        else if (row < 0)
            row = rows - 1;
        if (moved) {
            px = x();
            pending = 0;
        }
    }
};

// Draws one character with an outline font the way glyph text is drawn: a
// shadow in colour 0 one pixel right and down (unless the colour is 0), then
// the character, both over what is there.
void drawfontchar(platform::FONT* font, uint8_t c, int32_t x, int32_t y, uint8_t colour) {
    platform::PIXELTARGET t = surfacetarget();
    if (colour != 0) platform::drawText(font, &c, 1, x + 1, y + 1, colourpixel(0), t);
    platform::drawText(font, &c, 1, x, y, colourpixel(colour), t);
}

// The font-definition and font-reload forms of event 0x99.
void fontdefinition(const uint8_t* event) {
    std::memcpy(winshell.currentfont, event + 8, kFontSpecBytes);
    float ref = 0;
    std::memcpy(&ref, event + 8 + 3, sizeof ref);
    // A reference height that is no usable screen height means the usual one.
    textstate.refheight = std::isfinite(ref) && ref >= 1.0f ? ref : kDefaultRefHeight;
    textstate.fontspecified = 255;
}

void fontreload() {
    uint8_t rec[kFontRecordBytes];
    if (readrecord(kFontReloadFile, rec, 1, kFontRecordBytes) == kFontRecordBytes)
        std::memcpy(winshell.userfont, rec, kFontRecordBytes);
    std::memcpy(winshell.currentfont, winshell.userfont, kFontRecordBytes);
    textstate.fontspecified = 0;
}

// The font for a text item in font mode, made anew only when the record or
// the height changed since the last item.
platform::FONT* itemfont(const FONTRECORD& rec, int32_t height) {
    if (textstate.itemfont && textstate.itemheight == height &&
        std::memcmp(&textstate.itemrecord, &rec, sizeof rec) == 0)
        return textstate.itemfont;
    releasetextfont();
    textstate.itemfont = platform::createFont(fontspecof(rec, height, 0));
    textstate.itemrecord = rec;
    textstate.itemheight = height;
    return textstate.itemfont;
}

} // namespace

// ---- State and start-up ------------------------------------------------------------------

void resettext() {
    releasetextfont();
    platform::deleteFont(textstate.smallfont);
    platform::deleteFont(textstate.truetypefont);
    platform::deleteFont(textstate.fixedfont);
    textstate = TEXTSTATE{};
    // Blank glyphs: no ink (a 1 bit is no ink), the advance of a full cell.
    textstate.glyphs12.fill(0xFF);
    textstate.glyphs16.fill(0xFF);
    for (int c = 0; c < 256; c++) {
        textstate.glyphs12[size_t(c) * kFnt12Record + 18] = 0;
        textstate.glyphs12[size_t(c) * kFnt12Record + 19] = 12;
        textstate.glyphs16[size_t(c) * kFnt16Record + 32] = 0;
        textstate.glyphs16[size_t(c) * kFnt16Record + 33] = 16;
    }
    if (DYNPTR) std::memset(DYNPTR->glyphs1, 0xFF, sizeof DYNPTR->glyphs1);
}

void installtext() {
    resettext();
    settwhandler(kOpFontReset, fontreset);
    settwhandler(0x97, drawtext);
    settwhandler(0x98, drawtextitem);
    settwhandler(0x99, drawtextitem);
    settwhandler(0xB2, setattributes);
    settwhandler(0xB3, settextscale);
    settwhandler(0xB4, settextbackground);
    settwhandler(0xB5, settextbackground);
    for (uint8_t op : {0xD2, 0xD4, 0xD5, 0xD6}) settwhandler(op, drawsymbol);
    settwhandler(0xEA, drawbitmapfile);
    relayouthooks.loadfonts = loadfonts;
    relayouthooks.makescreenfonts = makescreenfonts;
    relayouthooks.releasetextfont = releasetextfont;
}

// ---- Fonts and glyphs ----------------------------------------------------------------------

std::string screenfilefolder() {
    if (!DYNPTR) return "";
    std::string path(DYNPTR->screenpath, strnlen(DYNPTR->screenpath, sizeof DYNPTR->screenpath));
    size_t last = path.rfind('\\');
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

bool loadglyphs() {
    if (!DYNPTR) return false;
    std::string name(DYNPTR->screenpath, strnlen(DYNPTR->screenpath, sizeof DYNPTR->screenpath));
    std::vector<uint8_t> page(kPageBytes);
    if (name.empty() || readrecord(name, page.data(), kGlyphPage, kPageBytes) != kPageBytes)
        return false;
    for (int i = 0; i < kGlyph8TableBytes; i++)
        DYNPTR->glyphs1[i] = uint8_t(page[size_t(kGlyphPageOffset + i)] ^ 0xFF);

    // A font file replaces its table only when it is whole.
    std::string folder = screenfilefolder();
    std::vector<uint8_t> buf(kFnt16Bytes);
    if (readrecord(folder + kFnt12Name, buf.data(), 1, kFnt12Bytes) == kFnt12Bytes)
        std::memcpy(textstate.glyphs12.data(), buf.data(), kFnt12Bytes);
    if (readrecord(folder + kFnt16Name, buf.data(), 1, kFnt16Bytes) == kFnt16Bytes)
        std::memcpy(textstate.glyphs16.data(), buf.data(), kFnt16Bytes);
    return true;
}

void loadfonts() {
    if (winshell.screenmode == textstate.loadedmode) return;
    textstate.loadedmode = winshell.screenmode;
    loadpalette();
    if (loadglyphs()) return;
    std::string name = DYNPTR ? std::string(DYNPTR->screenpath,
                                            strnlen(DYNPTR->screenpath, sizeof DYNPTR->screenpath))
                              : std::string();
    twstate.crosshair.mode = 3;
    clearscreen();
    std::string text = "File " + name + ", not found";
    statusmessage(0, 0, kErrorColour, text.c_str());
    // Without a window nobody reads the status line: the file's real path
    // goes to standard error too, and the program ends with status 1.
    std::fprintf(stderr, "File %s, not found\n", platform::realPath(name).c_str());
    waitseconds(2);
    // The mode counts as not loaded, should the exit routine come back.
    textstate.loadedmode = 0;
    exitstatus = 1;
    exitprogram();
}

void makescreenfonts() {
    platform::deleteFont(textstate.smallfont);
    platform::deleteFont(textstate.truetypefont);
    platform::deleteFont(textstate.fixedfont);
    FONTRECORD base = basefontrecord();
    textstate.smallfont = makefont(base, "Small Fonts", geometry.smallfontheight);
    textstate.truetypefont = makefont(base, "Courier New", geometry.fixedfontheight);
    textstate.fixedfont = makefont(base, "Courier New", geometry.fixedfontheight);
}

void releasetextfont() {
    platform::deleteFont(textstate.itemfont);
    textstate.itemfont = nullptr;
    textstate.itemheight = 0;
}

// ---- Glyphs into the buffer -------------------------------------------------------------

void glyphblit(const GLYPHBITS& g, const GLYPHDRAW& d) {
    const int32_t right = d.x + 4 * d.scalex, bottom = d.y + 4 * d.scaley;
    if (d.opaque)
        fillcell(narrowscreen() ? d.x : d.x - 1, d.y - 1, right, bottom, d.bg);
    else if (d.space)
        fillcell(d.x + 1, d.y, right, bottom, d.bg);
    if (d.space) return;
    BACKBUFFER& s = drawsurface();
    const uint32_t p = colourpixel(d.brush);
    const uint32_t sInk = colourpixel(kTextColour), sNone = colourpixel(0);
    // The glyph's cells clipped to the surface once, then row by row.
    const int size = std::min<int>(g.size, 16);
    const int x0 = std::max(0, -d.x), x1 = std::min(size, s.width - d.x);
    const int y0 = std::max(0, -d.y), y1 = std::min(size, s.height - d.y);
    if (x0 >= x1) return;
    if (sNone != 0) {
        for (int y = y0; y < y1; y++) {
            uint32_t* row = s.row(d.y + y);
            const uint32_t bits = g.rows[y];
            for (int x = x0; x < x1; x++) {
                uint32_t& dst = row[d.x + x];
                const uint32_t src = (bits >> (15 - x)) & 1 ? sInk : sNone;
                dst = ((dst ^ p) & src) ^ dst;
            }
        }
        return;
    }
    // Where the glyph has no ink S is 0 and the pixel stays as it is, so
    // only the inked cells are visited (progress lines draw millions of
    // glyphs, mostly blank cells). Column x is bit 15 - x of a row.
    const uint32_t columns = ((uint32_t(1) << (16 - x0)) - 1) & ~((uint32_t(1) << (16 - x1)) - 1);
    for (int y = y0; y < y1; y++) {
        uint32_t bits = g.rows[y] & columns;
        if (bits == 0) continue;
        uint32_t* row = s.row(d.y + y);
        while (bits != 0) {
            const int bit = std::countr_zero(bits);
            bits &= bits - 1;
            uint32_t& dst = row[d.x + 15 - bit];
            dst = ((dst ^ p) & sInk) ^ dst;
        }
    }
}

uint8_t textbackground(int32_t x, int32_t y, uint8_t colour, uint8_t first) {
    const BACKBUFFER& s = drawsurface();
    if (winshell.screenmode == kModeResizable) return 0;
    if (narrowscreen()) {
        // The colour met most often on the diagonal, other than the text's
        // own (the first met of equals): a frame line the text starts on
        // is one pixel of it, the area behind the text the rest. The first
        // colour met alone would paint a field on a box's top line in the
        // line's colour (white names on silver).
        std::array<uint8_t, 8> seen{};
        std::array<int, 8> count{};
        int kinds = 0, best = -1;
        for (int i = 0; i < 8; i++) {
            const uint8_t c = colourofpixel(s.get(x + i, y + i));
            if (c == colour) continue;
            int k = 0;
            while (k < kinds && seen[size_t(k)] != c) k++;
            if (k == kinds) seen[size_t(kinds++)] = c;
            count[size_t(k)]++;
        }
        for (int k = 0; k < kinds; k++)
            if (best < 0 || count[size_t(k)] > count[size_t(best)]) best = k;
        return best < 0 ? colour : seen[size_t(best)];
    }
    const bool large = winshell.screenmode == kMode1280;
    const int32_t cell = large ? 16 : 12;
    const int32_t width = large ? glyph16(textstate.glyphs16.data(), first).advance
                                : glyph12(textstate.glyphs12.data(), first).advance;
    const int32_t limit = (cell / 2) * width / 2;
    std::array<int32_t, 256> counts{};
    for (int32_t cx = x; cx < x + width; cx++) {
        for (int32_t cy = y; cy < y + cell / 2; cy++) {
            uint8_t c = colourofpixel(s.get(cx, cy));
            if (++counts[c] > limit) break;
        }
    }
    // The most frequent of 0 and 8-255; any colour from 8 up that is there
    // at all beats 0, a later index wins a tie, 1-7 are never chosen.
    int best = -1;
    for (int c = 8; c < 256; c++)
        if (counts[size_t(c)] > 0 && (best < 0 || counts[size_t(c)] >= counts[size_t(best)])) best = c;
    return best < 0 ? 0 : uint8_t(best);
}

// ---- Event handlers ------------------------------------------------------------------------

bool fontreset(uint8_t*, uint32_t) {
    std::memcpy(winshell.currentfont, winshell.userfont, kFontRecordBytes);
    textstate.fontspecified = 0;
    releasetextfont();
    return true;
}

bool setattributes(uint8_t* event, uint32_t) {
    geometry.textscalex = event[1];
    geometry.textscaley = event[2];
    return true;
}

void columncells(bool on) {
    if (on) {
        const VIEWPORT& v = geometry.viewport;
        geometry.cellwidth = clamp16(int64_t(v.ex + 1) * 10 / kTextColumns);
        geometry.cellheight = clamp16(int64_t(v.ey + 1) * 10 / std::max<int>(1, geometry.textrows));
    } else {
        geometry.cellwidth = int16_t(10 * geometry.basewidth);
        geometry.cellheight = int16_t(10 * geometry.baseheight);
    }
}

bool settextscale(uint8_t* event, uint32_t) {
    const int32_t cols = be16(event + 1), rows = be16(event + 3);
    const VIEWPORT& v = geometry.viewport;
    if (cols != 0 && rows != 0) {
        geometry.cellwidth = clamp16(std::max<int64_t>(0, int64_t(v.ex + 1) * 10 / cols));
        geometry.cellheight = clamp16(std::max<int64_t>(0, int64_t(v.ey + 1) * 10 / rows));
    } else {
        geometry.cellwidth = 0;
        geometry.cellheight = 0;
        std::memset(event + 1, 0, 4);
    }
    releasetextfont();
    return true;
}

bool settextbackground(uint8_t* event, uint32_t) {
    textstate.background = event[0] == kOpOpaque ? kTextOpaque : kTextTransparent;
    return true;
}

bool drawtext(uint8_t* event, uint32_t) {
    const VIEWPORT& v = geometry.viewport;
    if (v.ex != geometry.W || v.ey != geometry.H) return true;
    const uint8_t n = event[2];
    int32_t x = v.x0 + int32_t(int64_t(be16(event + 3)) * v.ex / kVirtualRange) + 1;
    const int32_t y = v.y0 + int32_t(int64_t(be16(event + 5)) * v.ey / kVirtualRange);
    const uint8_t bg = colourofpixel(drawsurface().get(x, y));
    textstate.background = kTextOpaque;
    const uint8_t colour = event[1] & 0x7F;
    twstate.currentcolour = colour;
    if (!textstate.fixedfont) makescreenfonts();
    platform::FONT* font = textstate.fixedfont;
    const platform::FONTMETRICS m = platform::fontMetrics(font);
    const int32_t cell = (geometry.W + 1) / kTextColumns;
    const int32_t rowh = geometry.textrows > 0 ? (geometry.H + 1) / geometry.textrows : 8;
    platform::PIXELTARGET t = surfacetarget();
    // Capitals take two pixels more than their cell, so a long line of them
    // would run past the screen's right edge (into the side panel) and be
    // cut there: a line that would not fit so gives its capitals their cell
    // only, which holds every character up to the line's last column.
    const int32_t right = v.x0 + v.ex + 1;
    int32_t wide = x + n * cell;
    for (int i = 0; i < n; i++) wide += event[7 + i] >= 'A' && event[7 + i] <= 'Z' ? 2 : 0;
    const int32_t capital = wide <= right ? 2 : 0;
    for (int i = 0; i < n; i++) {
        const uint8_t c = event[7 + i];
        if (c != 0) {
            // One character centred in its cell on an opaque background.
            const int32_t w = platform::textWidth(font, &c, 1);
            const int32_t left = x + (cell - w) / 2, top = y + (rowh - 1 - m.height) / 2;
            if (left + w > right) break;
            fillcell(left, top, left + w, top + m.height, bg);
            platform::drawText(font, &c, 1, left, top, colourpixel(colour), t);
        }
        x += cell;
        if (c >= 'A' && c <= 'Z') x += capital;
    }
    return true;
}

TEXTLOOK textlook(uint8_t sx, uint8_t sy) {
    if (sx == 0 || sy == 0) sx = sy = 2;
    TEXTLOOK look;
    // The kind of text: the font of the record when it has a size, except for
    // the standard scales on the standard screens while no font was specified.
    const bool standard = sx == sy && sx >= 2 && sx <= 4;
    const bool fixedmode = winshell.screenmode != kModeResizable;
    if (currentrecord().pointsize > 0 && !(!textstate.fontspecified && fixedmode && standard))
        look.mode = TextMode::Font;
    else if (standard || sx < 2 || sy < 2)
        look.mode = TextMode::Glyph;
    else
        look.mode = TextMode::Scaled;
    // The standard screens draw their standard text a size larger on the
    // larger screens.
    if (!textstate.fontspecified && fixedmode && sx == 2 && sy == 2) {
        if ((winshell.screenmode == kMode640 && geometry.W + 1 > 640) ||
            winshell.screenmode == kMode960) {
            sx = sy = 3;
        } else if (winshell.screenmode == kMode1280) {
            sx = sy = 4;
        }
    }
    look.sx = sx;
    look.sy = sy;
    if (sx == 3 && sy == 3) look.glyphsize = 12;
    if (sx == 4 && sy == 4) look.glyphsize = 16;
    // The small screen's standard text is proportional too (its cells are
    // as wide as the 8x8 glyphs, or half that on the narrow items).
    look.proportional = look.mode == TextMode::Glyph && (look.glyphsize != 8 || (sx == 2 && sy == 2));
    return look;
}

GLYPHBITS lookglyph(const TEXTLOOK& look, uint8_t c) {
    if (look.glyphsize == 12) return glyph12(textstate.glyphs12.data(), c);
    if (look.glyphsize == 16) return glyph16(textstate.glyphs16.data(), c);
    GLYPHBITS g = DYNPTR ? glyph8(DYNPTR->glyphs1, c) : GLYPHBITS{};
    g.advance = uint8_t(glyph8advance(g));
    return g;
}

namespace {

// The font-definition and font-reload events that share the text item's
// opcode: true when the event was one of them (and has been taken).
bool fontevent(const uint8_t* event) {
    const uint8_t b1 = event[1], n = event[2];
    if (event[0] == kOpFontText && n == kFontSpecLength && event[7] == 0) {
        fontdefinition(event);
        return true;
    }
    if (event[0] == kOpFontText && n == 1 && b1 == 255 && event[7] == 255) {
        fontreload();
        return true;
    }
    return false;
}

// A text item as it is drawn: its bytes, its colours, its look and fonts,
// the right edge of a field's box, and where the next character goes.
struct TEXTITEM {
    const uint8_t* text = nullptr;
    int n = 0;
    uint8_t colour = 0;    // the item's colour
    uint8_t cur = 0;       // the colour now (a colour escape changes it)
    uint8_t bg = 0;
    TEXTLOOK look;
    platform::FONT* font = nullptr;    // font mode: the item font (kept by textstate)
    platform::FONT* scaled = nullptr;  // scaled mode: made for this item, deleted after
    int32_t boxright = std::numeric_limits<int32_t>::max();
    int32_t fontpen = -1;  // font mode: x after the run drawn last, -1 at a column
    TEXTCURSOR at;
};

// The text cursor at pixel (px, py): the text area's cells, columns and
// rows, and the cell the item starts in. An item whose row would run below
// the text area starts on its top row.
TEXTCURSOR itemcursor(int32_t px, int32_t py) {
    const VIEWPORT& v = geometry.viewport;
    TEXTCURSOR at;
    at.cellw = geometry.cellwidth;
    at.cellh = geometry.cellheight;
    int32_t xt = px * 10, yt = py * 10;
    if (yt + at.cellh > (v.textbottom + 1) * 10) yt = v.texttop * 10;
    at.cols = at.cellw > 0 ? std::max(1, (v.textright - v.textleft + 1) * 10 / at.cellw) : 80;
    at.rows = at.cellh > 0 ? std::max(1, (v.textbottom - v.texttop + 1) * 10 / at.cellh) : 80;
    at.col = at.cellw > 0 ? (xt - v.textleft * 10) / at.cellw : 0;
    at.row = at.cellh > 0 ? (yt - v.texttop * 10) / at.cellh : 0;
    at.leftstart = xt - at.col * at.cellw;
    at.topstart = yt - at.row * at.cellh;
    at.px = px;
    return at;
}

// The look of the item at the text scale set (2 x 2 when none is) and the
// font it needs: the record's font in font mode, the base font scaled in
// scaled mode. The scale a size larger stays for the items after this one.
void itemlookandfonts(TEXTITEM& item) {
    if (geometry.textscalex == 0 || geometry.textscaley == 0) {
        geometry.textscalex = 2;
        geometry.textscaley = 2;
    }
    const uint8_t sx = geometry.textscalex, sy = geometry.textscaley;
    item.look = textlook(sx, sy);
    const FONTRECORD rec = currentrecord();
    const double dots = double(platform::kFontDpi) / 72.0;
    const double screen = double(geometry.H + 1) / double(textstate.refheight);
    if (item.look.mode == TextMode::Font) {
        double f = sy < 2 ? 0.65 : double(sy / 2) * 0.75;
        int32_t h = truncPixels(-(double(rec.pointsize) * dots) * f * screen, -13);
        item.font = itemfont(rec, h < 0 ? h : -1);
    } else if (item.look.mode == TextMode::Scaled) {
        int32_t h = truncPixels(-(12.0 * dots) * double(sy / 2) * 0.85 * screen, -13);
        item.scaled = platform::createFont(fontspecof(basefontrecord(), h < 0 ? h : -1, 0));
    }
    geometry.textscalex = item.look.sx;
    geometry.textscaley = item.look.sy;
}

// A field's new text: nothing of a longer text before it stays (blanks of
// the proportional glyphs are narrower than letters), and nothing runs over
// what stands right of the field. A field's bytes may hold escapes: its box
// ends at the viewport's right edge at the latest (nothing spills into the
// side panel). Other items have no box.
void clearfieldbox(TEXTITEM& item, int32_t px, int32_t py) {
    if (!textstate.fieldtext) return;
    const VIEWPORT& v = geometry.viewport;
    item.boxright = std::min<int32_t>(px + int32_t(item.n) * geometry.columnwidth, v.x0 + v.ex + 1);
    fillcell(px, py, item.boxright, py + 4 * item.look.sy + 1, item.bg);
}

// The escape at text[i]: a tab to a column, a colour, or a move of the
// cursor (any other escape is passed over). The bytes it takes; 0 when the
// text ends inside it.
int takeescape(TEXTITEM& item, int i) {
    const uint8_t* text = item.text;
    TEXTCURSOR& at = item.at;
    if (i + 1 >= item.n) return 0;
    const uint8_t k = text[i + 1];
    if (k == kEscTab || k == kEscColour) {
        if (i + 2 >= item.n) return 0;
        if (k == kEscTab) {
            at.col = text[i + 2];
            at.px = at.x();
            at.pending = 0;
            item.fontpen = -1;
            item.cur = item.colour;
        } else {
            item.cur = text[i + 2] & 0x7F;
        }
        return 3;
    }
    const int32_t step = item.look.proportional ? item.look.glyphsize : 0;
    if (k == kEscRight) {
        at.col++;
        at.px += step;
    } else if (k == kEscLeft) {
        at.col--;
        at.px -= step;
    } else if (k == kEscUp) {
        at.row--;
    } else if (k == kEscDown) {
        at.row++;
    }
    if (k == kEscRight || k == kEscLeft || k == kEscUp || k == kEscDown) item.fontpen = -1;
    at.wrap();
    return 2;
}

// Font mode: the run of ordinary characters from text[i] up to the next
// escape, drawn at once, so a tab or cursor move places the next run at its
// column (headings over their columns) and a colour change continues where
// the run ended. The index after the run.
int drawfontrun(TEXTITEM& item, int i) {
    int end = i;
    while (end < item.n && item.text[end] != kEscape) end++;
    platform::PIXELTARGET t = surfacetarget();
    const int32_t x = item.fontpen >= 0 ? item.fontpen : item.at.x(), y = item.at.y();
    if (item.text[0] != ' ')
        platform::drawText(item.font, item.text + i, size_t(end - i), x + 1, y + 1, colourpixel(0), t);
    item.fontpen = platform::drawText(item.font, item.text + i, size_t(end - i), x, y, colourpixel(item.cur), t);
    return end;
}

// Glyph and scaled modes: character c at the cursor, with its shadow in
// colour 0 (none for colour 0). False when a glyph would run past the
// field's box: the item ends there.
bool drawitemchar(TEXTITEM& item, uint8_t c) {
    TEXTCURSOR& at = item.at;
    const TEXTLOOK& look = item.look;
    if (look.mode == TextMode::Scaled) {
        drawfontchar(item.scaled, c, at.x(), at.y(), item.cur);
        return true;
    }
    const GLYPHBITS g = lookglyph(look, c);
    int32_t x = at.x(), y = at.y();
    if (look.proportional) {
        at.px += at.pending;
        at.pending = g.advance;
        x = at.px;
        y += g.offset;
    }
    if (x + (look.proportional ? g.advance : 4 * look.sx) > item.boxright) return false;
    GLYPHDRAW d;
    d.bg = item.bg;
    d.scalex = look.sx;
    d.scaley = look.sy;
    d.space = c == ' ';
    if (item.cur != 0) {
        d.x = x + 1;
        d.y = y + 1;
        d.brush = 0;
        d.opaque = true;
        glyphblit(g, d);
    }
    d.x = x;
    d.y = y;
    d.brush = item.cur;
    d.opaque = false;
    glyphblit(g, d);
    return true;
}

} // namespace

bool drawtextitem(uint8_t* event, uint32_t) {
    if (fontevent(event)) return true;
    const VIEWPORT& v = geometry.viewport;
    if (v.ex != geometry.W || v.ey != geometry.H) return true;

    TEXTITEM item;
    item.text = event + 7;
    item.n = event[2];
    const uint8_t savedbackground = textstate.background;
    twstate.xormode = 0;
    const int32_t px = pixelx(be16(event + 3)), py = pixely(be16(event + 5));
    item.colour = item.cur = event[1] & 0x7F;
    item.bg = textbackground(px, py, item.colour, item.n ? item.text[0] : 0);
    item.at = itemcursor(px, py);
    twstate.currentcolour = item.colour;
    itemlookandfonts(item);
    clearfieldbox(item, px, py);

    for (int i = 0; i < item.n;) {
        const uint8_t c = item.text[i];
        if (c == kEscape) {
            const int used = takeescape(item, i);
            if (used == 0) break;
            i += used;
            continue;
        }
        if (item.look.mode == TextMode::Font) {
            i = drawfontrun(item, i);
            continue;
        }
        if (c != 0 && !drawitemchar(item, c)) break;
        item.at.col++;
        item.at.wrap();
        i++;
    }

    platform::deleteFont(item.scaled);
    textstate.background = savedbackground;
    return true;
}

// ---- Symbols ----------------------------------------------------------------------------------

int loadsymbols() {
    if (!DYNPTR) return -1;
    std::vector<uint8_t>& block = textstate.symbolblock;
    block.assign(kSymbolBlockBytes, 0);
    std::fill(std::begin(DYNPTR->symtable), std::end(DYNPTR->symtable), nullptr);
    std::fill(std::begin(DYNPTR->pictable), std::end(DYNPTR->pictable), nullptr);
    twstate.picturecount = 0;
    textstate.symbolcount = 0;
    textstate.longestpicture = 0;

    uint8_t* p = block.data();
    uint8_t* const end = block.data() + block.size();
    int rc = 0;

    int16_t slot = -1;
    openread(kSymbolFile, slot);
    if (slot < 0) return -1;
    uint8_t rec[kSymbolRecord];
    int k = 1;
    for (; k < kTableEntries; k++) {
        if (readat(slot, rec, int64_t(k - 1) * kSymbolRecord, kSymbolRecord) != kSymbolRecord) break;
        if (end - p < kSymbolRecord) {
            rc = 1;
            break;
        }
        // The symbol: record bytes 1 and 2, its sub-records (each 11 bytes
        // plus the count in its byte 10) up to one that starts with two 0
        // bytes or would pass the end of the record, then two 0 bytes.
        DYNPTR->symtable[k] = p;
        *p++ = rec[1];
        *p++ = rec[2];
        for (size_t off = size_t(rec[3]) + 4; off + 11 <= size_t(kSymbolRecord);) {
            if (rec[off] == 0 && rec[off + 1] == 0) break;
            size_t len = 11 + size_t(rec[off + 10]);
            if (off + len > size_t(kSymbolRecord)) break;
            std::memcpy(p, rec + off, len);
            p += len;
            off += len;
        }
        *p++ = 0;
        *p++ = 0;
    }
    closeslot(slot);
    textstate.symbolcount = int16_t(k - 1);
    DYNPTR->symtable[0] = p;
    if (rc) return rc;

    openread(kPictureFile, slot);
    if (slot < 0) return -1;
    uint8_t pic[kPictureRecord];
    k = 1;
    for (; k < kTableEntries - 1; k++) {
        if (readat(slot, pic, int64_t(k - 1) * kPictureRecord, kPictureRecord) != kPictureRecord)
            break;
        if (end - p < 500) {
            rc = 1;
            break;
        }
        // Picture k: the stream of (byte 3 x 256 + byte 4) - 13 bytes from
        // byte 13, at most the rest of the record.
        int32_t len = pic[3] * 256 + pic[4] - 13;
        len = std::clamp(len, 0, kPictureRecord - 13);
        DYNPTR->pictable[k] = p;
        std::memcpy(p, pic + 13, size_t(len));
        p += len;
        textstate.longestpicture = std::max(textstate.longestpicture, len);
    }
    closeslot(slot);
    DYNPTR->pictable[k] = p;
    twstate.picturecount = int16_t(k);
    return rc;
}

int symbolpicture(int n) {
    if (!DYNPTR || n < 1 || n > textstate.symbolcount) return -1;
    const uint8_t* s = DYNPTR->symtable[n];
    if (!s || s == DYNPTR->symtable[0]) return -1;
    // Sub-records follow the symbol's two leading bytes; two 0 bytes end them.
    const uint8_t* first = s + 2;
    if (first[0] == 0 && first[1] == 0) return 0;
    int number = first[0] << 8 | first[1];
    if (number != 1) return number;
    const uint8_t* second = first + 11 + first[10];
    if (second[0] == 0 && second[1] == 0) return 0;
    return second[0] << 8 | second[1];
}

bool drawsymbol(uint8_t* event, uint32_t) {
    const bool longform = event[0] == kOpSymbol || event[0] == kOpSymbol2;
    const int n = be16(event + (longform ? 11 : 9));
    const int picture = symbolpicture(n);
    if (picture < 0) {
        statusmessage(0, 0, 4, kNoSymbolsText);
        waitseconds(2);
        return true;
    }
    uint8_t stream[12] = {kOpPicture, uint8_t(picture >> 8), uint8_t(picture)};
    std::memcpy(stream + 3, event + 1, 8);
    stream[11] = kTwEnd;
    drawtwindow(stream, sizeof stream);
    return true;
}

} // namespace screen
