// Fonts: outline fonts found through the system's font configuration and
// drawn, glyph by glyph, into a 32-bit frame buffer.
//
// This stands in for the window system's fonts. The screen library describes
// a font the way its font record does (a face name, a logical height, a
// width, a weight, italic, underline, strike-out, pitch and family) and gets
// back a handle; it measures and draws Windows-1252 text with it. Nothing
// above platform/ sees FreeType or fontconfig.
//
// Rendering is one bit per pixel (no smoothing): every pixel a text touches
// takes exactly the text colour, so the screen code can still tell colours
// apart by their colour-table value when it samples the buffer. The device
// resolution is fixed at 96 dots per inch.
//
// Faces the program names that this machine has no copy of are replaced by
// metric-compatible or similar free faces (one table in font.cpp):
// "Courier New" by Liberation Mono, "Small Fonts" by a small sans face.
//
// Who calls what (all on the UI thread):
//   createFont / deleteFont   the text code, when a text item or a screen
//                             font needs a font and when it is replaced
//   fontMetrics, textWidth    the text code, to centre and place text
//   drawText                  the text code, into the back buffer
#pragma once

#include "platform/uitext.h"  // PIXELTARGET

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr int kFontDpi = 96;  // the fixed device resolution

// A font as the program asks for it.
struct FONTSPEC {
    std::string face;         // face name as the program spells it ("Courier New")
    int32_t height = 0;       // < 0: character height (em) in pixels; > 0: cell
                              // height (ascent + descent); 0: a default size
    int32_t width = 0;        // average character width in pixels; 0: natural
    int32_t weight = 400;     // 100-900; 0 is normal (400), 700 bold
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    uint8_t pitchfamily = 0;  // low 2 bits pitch (1 fixed, 2 variable), high
                              // nibble family (0x10 serif, 0x20 sans, 0x30
                              // modern/monospace, 0x40 script, 0x50 decorative)
};

// An opaque font handle.
struct FONT;

// Makes a font for the description: the face (or its substitute) is matched through
// the font configuration; when nothing matches, a monospace face is used.
// The match is made when the font is first measured or draws; when the
// machine has no usable font at all, the font measures and draws as no font.
FONT* createFont(const FONTSPEC& spec);
// Releases a font (null is allowed).
void deleteFont(FONT* font);

struct FONTMETRICS {
    int ascent = 0;        // pixels above the baseline
    int descent = 0;       // pixels below it
    int height = 0;        // ascent + descent: the cell height
    int avecharwidth = 0;  // average character width
    int maxcharwidth = 0;
};
FONTMETRICS fontMetrics(const FONT* font);

// The file the font's face was loaded from (tests; diagnostics).
std::string fontFile(const FONT* font);
// The face name the program's name is replaced by ("Courier New" ->
// "Liberation Mono"); the name itself when it is not replaced.
std::string substituteFace(std::string_view face);

// The Unicode character of a Windows-1252 byte (bytes 0x81, 0x8D, 0x8F,
// 0x90 and 0x9D, which have none, map to themselves).
char32_t unicodeOf1252(uint8_t c);

// The summed advance of the text in pixels.
int textWidth(FONT* font, const uint8_t* text, size_t n);

// The rectangle, inclusive, inside which drawing may change pixels; the
// target's own edges clip as well.
struct CLIPRECT {
    int left = 0, top = 0, right = 0x7FFFFFFF, bottom = 0x7FFFFFFF;
};

// Draws the text with the top-left corner of its cell at (x, y) (so the
// baseline is at y + ascent); every ink pixel becomes `pixel`. Underline and
// strike-out are drawn when the description asks for them. Returns the x after the text.
int drawText(FONT* font, const uint8_t* text, size_t n, int x, int y, uint32_t pixel,
             const PIXELTARGET& target, const CLIPRECT& clip = CLIPRECT{});

} // namespace platform
