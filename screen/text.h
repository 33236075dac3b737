// Text: the text events of the TWINDOW stream and what they need: the glyph
// tables, the fonts, the text cell and scale, the background of a text item
// and the symbol table.
//
// Three ways to draw text:
//   glyph mode     the standard screens: each character from a bitmap glyph
//                  table (8x8, 12x12 or 16x16 by the text scale, see
//                  textglyphs.h) with a one-pixel shadow in colour 0;
//   font mode      the font of the current font record (textfont.h), when it
//                  names a point size and a font was specified (or the
//                  scale is not a standard one);
//   scaled font    the base font at a size from the text scale, for scales
//                  the glyph tables do not have.
// The fixed-pitch text event (0x97) always uses the fixed screen font.
//
// Text positions inside an item are kept in tenths of a pixel; columns and
// rows of the text area follow the cell size set by event 0xB3.
//
// Who calls what:
//   installtext       tambroinit, before the first relayout: registers the
//                     event handlers and the relayout's font hooks
//   loadfonts         the relayout (through relayouthooks), on a mode change
//   drawtext ...      the interpreter, through the handlers registered
#pragma once

#include "screen/textfont.h"
#include "screen/textglyphs.h"

#include "platform/font.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace screen {

constexpr uint8_t kTextOpaque = 0;
constexpr uint8_t kTextTransparent = 1;
constexpr float kDefaultRefHeight = 480.0f;   // screen height font sizes refer to
constexpr uint8_t kTextColour = 3;            // colour-table entry a glyph's ink is converted through
constexpr uint8_t kErrorColour = 195;         // status-line colour of fatal messages
constexpr const char* kNoSymbolsText = "MOXTBL File does not exist for this display";
constexpr const char* kSymbolFile = "moxtbl.dat";
constexpr const char* kPictureFile = "tw.lib";
constexpr int kSymbolRecord = 1000;           // bytes of a "moxtbl.dat" record
constexpr int kPictureRecord = 320;           // bytes of a "tw.lib" record
constexpr int kSymbolBlockBytes = 100000;     // symbols and pictures together

// The text state; process-wide. resettext() puts it back as at start-up
// (fonts released, glyph tables blank).
struct TEXTSTATE {
    uint8_t background = kTextOpaque;  // 0xB4 opaque / 0xB5 transparent
    uint8_t fontspecified = 0;         // 255 after a font definition event
    float refheight = kDefaultRefHeight;
    uint8_t loadedmode = 0;            // screen mode the glyphs were last loaded for
    // Set while drawfields draws fields' new texts: each item's box (its
    // width in text columns, one glyph cell high) is cleared to the
    // background first and no glyph is drawn past it.
    bool fieldtext = false;
    // The 12x12 and 16x16 tables as the files hold them (0 = ink). The 8x8
    // table lives in the dynamic buffer area (DYNPTR->glyphs1).
    std::array<uint8_t, kFnt12Bytes> glyphs12{};
    std::array<uint8_t, kFnt16Bytes> glyphs16{};
    // The font made for text items from the current font record, and what it
    // was made for; released by a font reset, a cell-size event and the
    // relayout, so the next item makes it anew.
    platform::FONT* itemfont = nullptr;
    FONTRECORD itemrecord{};
    int32_t itemheight = 0;
    // The three screen fonts of the relayout.
    platform::FONT* smallfont = nullptr;
    platform::FONT* truetypefont = nullptr;
    platform::FONT* fixedfont = nullptr;
    // Symbols and pictures: the block both are loaded into (allocated on
    // first use), the symbol count and the longest picture.
    std::vector<uint8_t> symbolblock;
    int16_t symbolcount = 0;
    int32_t longestpicture = 0;
};
extern TEXTSTATE textstate;

// Releases the fonts and puts the text state back as at start-up.
void resettext();

// Registers the handlers of the text, symbol and bitmap events and the
// relayout's font hooks.
void installtext();

// The text cell while a page places text by the screen's character columns:
// on, one cell is one of the 80 columns and one text row, so a tab event to
// column n lands on the form's column n (the horse's past-performance
// headings over their cells) at any window size; off, the layout's own cell
// again. Called around the drawing of such a page's fields.
void columncells(bool on);

// ---- Fonts and glyph tables ---------------------------------------------------------

// Loads colours and glyphs for the screen mode, when it differs from the mode
// last loaded for: the palette and colour table, the 8x8 glyphs from page 21
// of the screen file (a missing page ends the program with "File %s, not
// found"), "CHAR12X12.FNT" and "CHAR16X16.FNT" from the screen file's folder
// (a missing file leaves its table as it was).
void loadfonts();
// Loads the glyph tables only (loadfonts without the mode test and colours).
// Returns false when the glyph page could not be read.
bool loadglyphs();
// The folder of the screen file named in "rttw.ini", up to and including its
// last backslash ("" when the name has none).
std::string screenfilefolder();
// Makes the three screen fonts anew from the geometry's heights.
void makescreenfonts();
// Releases the font made for text items.
void releasetextfont();

// ---- How text items look -------------------------------------------------------------

enum class TextMode { Glyph, Font, Scaled };

// How a text item is drawn at text scale sx x sy on the screen of the moment
// (0 is taken for the standard 2): its kind of text, the scale its glyphs are
// drawn at (the standard screens draw their standard text a size larger on
// the larger screens), the glyph table's size, and whether the glyphs stand
// proportionally (each moves the pen its own advance) or one to a text
// column. The text items and the field editor's caret both ask here, so the
// caret stands under the character it counts to.
struct TEXTLOOK {
    TextMode mode = TextMode::Glyph;
    uint8_t sx = 2, sy = 2;
    int glyphsize = 8;            // 8, 12 or 16
    bool proportional = false;
};
TEXTLOOK textlook(uint8_t sx, uint8_t sy);
// Glyph c of the look's table as the text is drawn, its advance the pixels
// the pen moves after it (for the 8x8 table, past its ink and shadow).
GLYPHBITS lookglyph(const TEXTLOOK& look, uint8_t c);

// ---- Event handlers (TwHandler: the event and its length) ----------------------------

bool fontreset(uint8_t* event, uint32_t length);        // 0x80 (and after 0x81)
bool drawtext(uint8_t* event, uint32_t length);         // 0x97
bool drawtextitem(uint8_t* event, uint32_t length);     // 0x98, 0x99
bool setattributes(uint8_t* event, uint32_t length);    // 0xB2
bool settextscale(uint8_t* event, uint32_t length);     // 0xB3
bool settextbackground(uint8_t* event, uint32_t length);  // 0xB4, 0xB5
bool drawsymbol(uint8_t* event, uint32_t length);       // 0xD2, 0xD4, 0xD5, 0xD6

// ---- Pieces the handlers are made of ---------------------------------------------------

// The background colour index of a text item in colour `colour` at pixel
// (x, y) whose first character is `first`.
uint8_t textbackground(int32_t x, int32_t y, uint8_t colour, uint8_t first);

// How a glyph is put down: at (x, y), with the brush of `brush`, its cell
// filled first with `bg` when `opaque`; scales size the cell (4 pixels a
// unit). A space fills (part of) the cell and draws no glyph.
struct GLYPHDRAW {
    int32_t x = 0, y = 0;
    uint8_t brush = 0;
    uint8_t bg = 0;
    bool opaque = true;
    uint8_t scalex = 2, scaley = 2;
    bool space = false;
};
// Draws one glyph: the cell fill, then the glyph combined with the raster
// operation 0xE20746, done bitwise: each pixel of the glyph's square becomes
// ((D xor P) and S) xor D, P the brush's pixel, S the pixel of colour-table
// entry 3 where the glyph has ink and of entry 0 elsewhere.
void glyphblit(const GLYPHBITS& g, const GLYPHDRAW& d);

// ---- Symbols ------------------------------------------------------------------------------

// Loads "moxtbl.dat" and "tw.lib" from the current folder into the symbol
// block: -1 when a file cannot be opened, 1 when the block filled up, 0
// otherwise. Every record is checked against its own length.
int loadsymbols();
// The picture number a loaded symbol draws, or -1 when symbol n is not loaded.
int symbolpicture(int n);

} // namespace screen
