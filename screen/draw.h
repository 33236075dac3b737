// The drawing primitives: lines, polylines, the chain-code stroke, circles,
// ellipses and arcs, filled rectangles, flood fill, outlines, bevelled and
// shadowed frames, library pictures, the clear-screen, pixel sampling and the
// crosshair cursor. The pixels of shapes are written only in draw.cpp (the
// text and bitmap layer writes its glyphs and images into drawsurface());
// everything else passes coordinates and colour indexes.
//
// Rules of the rasterizer (those of the original graphics device):
// - A line from A to B paints A and every pixel up to B, but not B itself;
//   drawline() adds B with a second one-pixel line, so it paints both ends.
// - An ellipse or arc lies inside its bounding box less the right column and
//   bottom row (ellipsebox()); arcs run counter-clockwise as seen on screen.
// - Flood fill fills the 4-connected region of the seed pixel's colour.
// - Exclusive-or: in XOR mode (twstate.xormode == kXorMode) lines, arcs and
//   flood fills XOR the colour's pixel into the buffer; rectangle fills XOR
//   with the fill colour (pattern-invert); the XOR picture combines its
//   bitmap with XOR (source-invert). Drawing the same thing twice in XOR
//   mode restores the buffer.
// - Everything is clipped to the surface.
//
// Event handlers take the whole event (the interpreter has checked its
// length) and keep the TwHandler signature of twindow.h.
#pragma once

#include "screen/backbuffer.h"

#include <cstddef>
#include <cstdint>

namespace screen {

// The surface drawings go to: the back buffer, or the separate bitmap of an
// XOR picture while it is drawn. Text and bitmap drawing write here too.
BACKBUFFER& drawsurface();

// ---- Operands and conversion --------------------------------------------------

// The big-endian 16-bit operand at p.
inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// A virtual coordinate to a pixel in the current viewport (with the
// rounding addend), and a virtual width to pixels (no origin).
int32_t pixelx(uint16_t v);
int32_t pixely(uint16_t v);
int32_t pixelwidth(uint16_t w);
// A pixel value stored into 16-bit state, saturated at the int16 range.
int16_t clamp16(int64_t v);

// ---- Shared services (also called by chart screens) ----------------------------

// Draws from (xa, ya) to (xb, yb) in the current colour, both ends painted.
void drawline();
// The same line, then n-1 copies each one pixel right and down of the last.
void drawthickline(int n);
// Two virtual points (8 bytes, x1 y1 x2 y2) become the end points; drawline().
void drawsegment(const uint8_t* points);
// Fills (xa, ya)-(xb, yb) inclusive with the fill colour; in XOR mode samples
// (xa, ya) (which changes the current colour) and inverts the box with it.
void fillrectangle();
// Makes the current colour the first index whose colour is the pixel at
// (xa, ya); 0 when none is, or when the back buffer does not exist.
void getpixelcolour();
// Makes the back buffer when missing and fills the screen (the viewport in
// force) with colour 0, through drawtwindow (so it shows at depth 0).
void clearscreen();
// Crosshair: shows or hides the arms at (xa, ya) per twstate.crosshair.requested;
// hidecrosshair() clears the request (unless the cursor mode is 3) and redraws.
void drawcrosshair();
void hidecrosshair();

// ---- Lower-level pieces (the text layer and tests use them) ----------------------

// A GDI-style line from (x1, y1) to (x2, y2) without its end pixel, in the
// pixel `p`, copied or XORed into the surface.
void rasterline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t p, bool xorPen);
// The box (left, top, right, bottom) filled inclusive, corners in any order.
void rasterbox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t p, bool xorPen);
// The outline of the ellipse in the box (left, top, right, bottom); with
// `arc`, only the part from the ray through (sx, sy) counter-clockwise to the
// ray through (ex, ey).
struct ELLIPSEARC {
    bool arc = false;
    double sx = 0, sy = 0, ex = 0, ey = 0;
};
void rasterellipse(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t p,
                   bool xorPen, const ELLIPSEARC& arc = {});
// Fills the 4-connected region of the seed's colour with `p` (or XORs it).
void rasterflood(int32_t x, int32_t y, uint32_t p, bool xorPen);

// ---- Event handlers ------------------------------------------------------------------

bool drawstroke(uint8_t* event, uint32_t length);        // 0x82
bool drawpolyline(uint8_t* event, uint32_t length);      // 0x83 solid, 0x87 dashed
bool drawcircle(uint8_t* event, uint32_t length);        // 0x84, 0x85
bool drawarc(uint8_t* event, uint32_t length);           // 0x86
bool drawfilledbox(uint8_t* event, uint32_t length);     // 0xAA
bool floodfill(uint8_t* event, uint32_t length);         // 0xAC
bool drawpicture(uint8_t* event, uint32_t length);       // 0xB9, 0xBC
bool drawbevelbox(uint8_t* event, uint32_t length);      // 0xBD-0xBF, 0xE7
bool drawshadowbox(uint8_t* event, uint32_t length);     // 0xC0, 0xC1
bool drawrectoutline(uint8_t* event, uint32_t length);   // 0xCB, 0xCF
bool drawsegments(uint8_t* event, uint32_t length);      // 0xD7

// The bevelled frame of a box in pixels: `width` lines per side, the left
// and top in colour c1, the right and bottom in c2 (also the 0xEA frame).
void bevelframe(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint8_t c1,
                uint8_t c2);

} // namespace screen
