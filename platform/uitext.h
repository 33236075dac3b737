// Labels for the window's own furniture (the menu strip and its drop-downs):
// one proportional sans face at one pixel size, found through fontconfig and
// rendered with FreeType. The text of the screens themselves is drawn by the
// screen library's own fonts, not here.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// A writable block of 32-bit pixels 0x00RRGGBB.
struct PIXELTARGET {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
};

// The label face's line metrics at its pixel size: ascent and full height.
int uiTextAscent();
int uiTextHeight();
// The advance width of a label (bytes are Windows-1252).
int uiTextWidth(std::string_view text);
// Draws a label with its top-left at (x, y), blending the glyph coverage
// over what is there, clipped to the target. Without a usable face nothing
// is drawn and widths are estimated.
void uiDrawText(const PIXELTARGET& target, int x, int y, std::string_view text, uint32_t colour);

} // namespace platform
