// The colour table: 256 colour values, one per colour index, that every
// drawing event and primitive names its colours by. Values are 0x00BBGGRR
// (red in the low byte), the order the saved colour files use; the back
// buffer's pixels are 0x00RRGGBB, and colourpixel() converts.
//
// The table starts with the built-in colours: index 0 black, 1-15 the
// standard set below, 16-255 black until the palette and the saved colours
// are loaded over it at start-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace screen {

constexpr int kColourCount = 256;

// Indexes 0-15 of the built-in table (0x00BBGGRR).
inline constexpr std::array<uint32_t, 16> kStandardColours = {
    0x000000,  // 0 black
    0xFFFF00,  // 1 cyan
    0xFF00FF,  // 2 magenta
    0xFFFFFF,  // 3 white
    0x0000FF,  // 4 red
    0x00FF00,  // 5 green
    0xFF0000,  // 6 blue
    0x00FFFF,  // 7 yellow
    0x808080,  // 8 grey
    0x808000,  // 9 teal
    0x800080,  // 10 purple
    0xC0C0C0,  // 11 silver
    0x000080,  // 12 maroon
    0x008000,  // 13 dark green
    0x800000,  // 14 dark blue
    0x008080,  // 15 olive
};

// The process-wide table. A test resets it with defaultcolours().
extern std::array<uint32_t, kColourCount> colourtable;

// Fills the table with the built-in colours (see above).
void defaultcolours();

// The back-buffer pixel (0x00RRGGBB) of a colour index.
inline uint32_t colourpixel(uint8_t index) {
    uint32_t c = colourtable[index];
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// The first colour index whose pixel equals `pixel`, or 0 when none does.
uint8_t colourofpixel(uint32_t pixel);

} // namespace screen
