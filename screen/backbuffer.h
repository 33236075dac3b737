// The back buffer: the one off-screen frame buffer everything is drawn into.
// The window only sees it when it is presented (the end of a drawing run, the
// repaint timer, a pause).
//
// Pixels are 32-bit 0x00RRGGBB, row after row, `pitch` pixels per row (equal
// to the width here, but readers must use pitch). The top byte stays 0, so
// exclusive-or drawing keeps pixels valid. Colour-table entries hold the
// other byte order (0x00BBGGRR); pixelofcolorref converts.
//
// Size: (W + 1 + x0) x (H + 1 + y0) pixels, x0 and y0 the viewport origin
// when it is made (normally 0), with the side tab panel's (W+1) x 18 div 80
// columns added to the width when the panel is on.
//
// This file holds pixels only: which colour, pen or brush draws is the
// drawing interpreter's business.
#pragma once

#include "platform/memory.h"
#include "platform/window.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace screen {

// Pixel storage the system hands out zeroed (platform::ZeroedAllocator, in
// huge pages where it can), so making a buffer writes nothing and clearing
// the screen takes a few page faults rather than one per 4 KB. The pixels
// are only ever made anew at their size (assign, or a whole new vector),
// never grown in place.
template <typename T> using ZEROEDALLOC = platform::ZeroedAllocator<T>;
using PIXELS = std::vector<uint32_t, ZEROEDALLOC<uint32_t>>;

struct BACKBUFFER {
    int width = 0;
    int height = 0;
    int pitch = 0;
    PIXELS pixels;

    bool exists() const { return width > 0 && height > 0; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // The pixel at (x, y); 0 outside the buffer.
    uint32_t get(int x, int y) const { return inside(x, y) ? pixels[size_t(y) * pitch + x] : 0; }
    // Sets the pixel at (x, y); outside the buffer nothing happens (clipping).
    void put(int x, int y, uint32_t p) {
        if (inside(x, y)) pixels[size_t(y) * pitch + x] = p;
    }
    uint32_t* row(int y) { return pixels.data() + size_t(y) * pitch; }
    const uint32_t* row(int y) const { return pixels.data() + size_t(y) * pitch; }
    void fill(uint32_t p) { std::fill(pixels.begin(), pixels.end(), p); }
    platform::FRAMEVIEW view() const { return {pixels.data(), width, height, pitch}; }
};
extern BACKBUFFER backbuffer;

// 0x00BBGGRR (a colour-table value) to a pixel, and back.
constexpr uint32_t pixelofcolorref(uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr uint32_t colorrefofpixel(uint32_t p) { return pixelofcolorref(p); }

// The size the back buffer must have for the current geometry, viewport
// origin and side panel.
void backbuffersize(int& width, int& height);
// Width of the screen as presented: W + 1, plus the side panel when it is on.
int presentwidth();

// Makes the back buffer at backbuffersize() when it does not exist (the
// first step of clearing the screen). New pixels are 0 (black).
void ensurebackbuffer();
// Throws the back buffer away (the relayout, the exit routine).
void destroybackbuffer();

} // namespace screen
