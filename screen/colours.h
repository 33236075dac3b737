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

// ---- The logical palette and the saved colours ---------------------------------
//
// "palette.ini" (in the home folder) holds the logical palette, 1032 bytes:
//   offset  size  field
//   0       2     version, 0x300
//   2       2     entry count, 256
//   4       1024  256 entries of red, green, blue and a flags byte
//   1028    4     spare (the block is one entry longer than the entries)
// "defaultcolors.dat" (in the current folder, written by the colour editor)
// holds the whole colour table: 256 values of 4 bytes, 0x00BBGGRR,
// little-endian. Without it the table is built: index 0 black, 1-15 the
// standard set (or the colour-blind set below), 16-255 palette entries 8-247.

#pragma pack(push, 1)
struct LOGPALETTE {
    uint16_t version;
    uint16_t count;
    uint8_t entries[kColourCount][4];  // red, green, blue, flags
    uint8_t spare[4];
};
#pragma pack(pop)
static_assert(sizeof(LOGPALETTE) == 1032);
static_assert(offsetof(LOGPALETTE, entries) == 4);

constexpr uint16_t kPaletteVersion = 0x300;
constexpr const char* kPaletteFile = "\\torvroot\\palette.ini";
constexpr const char* kColourFile = "defaultcolors.dat";
constexpr int kColourFileBytes = kColourCount * 4;
constexpr int kPaletteOffset = 8;  // table index i >= 16 takes palette entry i - 8

// Indexes 1-15 when the colour-blind switch is on (index 0 stays black).
inline constexpr std::array<uint32_t, 16> kColourBlindColours = {
    0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x00FFFF,
    0x000000, 0x000000, 0x000000, 0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000,
};

// The colour-blind switch; the application main sets it from "colorblind.txt"
// before the library starts.
extern bool colourblind;
// The logical palette in force (loadpalette fills it).
extern LOGPALETTE logpalette;

// The palette used when "palette.ini" is missing or short: the twenty fixed
// colours of the display at entries 0-9 and 246-255, a 6 x 6 x 6 colour cube
// at 10-225 and a grey ramp at 226-245.
LOGPALETTE systempalette();

// The built-in colour table for a palette and the colour-blind switch.
std::array<uint32_t, kColourCount> builtincolours(const LOGPALETTE& palette, bool colourblindset);

// Reads the palette (a missing or short "palette.ini" gives the system
// palette, written back to the file for next time) and then the colour table
// ("defaultcolors.dat" when it holds all 1024 bytes, else the built-in
// table). Returns the palette.
const LOGPALETTE& loadpalette();

} // namespace screen
