/*
 * Holds the process-wide colour table and the logical palette, and builds or loads both. The table
 * starts with the 16 standard colours and zeros after them. loadpalette reads the palette file,
 * falling back to systempalette and writing that back. It then fills the table from the saved
 * colour file, or from builtincolours when that file is short or missing.
 */
#include "screen/colours.h"

#include "screen/fileio.h"

namespace screen {

namespace {

std::array<uint32_t, kColourCount> builtinColours() {
    std::array<uint32_t, kColourCount> t{};
    for (std::size_t i = 0; i < kStandardColours.size(); i++) t[i] = kStandardColours[i];
    return t;
}

} // namespace

std::array<uint32_t, kColourCount> colourtable = builtinColours();

void defaultcolours() { colourtable = builtinColours(); }

uint8_t colourofpixel(uint32_t pixel) {
    // This is a linear search where the lowest matching index wins. An unmatched pixel returns 0,
    // the same as black.
    for (int i = 0; i < kColourCount; i++)
        if (colourpixel(uint8_t(i)) == pixel) return uint8_t(i);
    return 0;
}

// ---- The logical palette and the saved colours ---------------------------------

bool colourblind = false;
LOGPALETTE logpalette = systempalette();

LOGPALETTE systempalette() {
    LOGPALETTE p{};
    p.version = kPaletteVersion;
    p.count = kColourCount;
    auto set = [&p](int i, uint8_t r, uint8_t g, uint8_t b) {
        p.entries[i][0] = r;
        p.entries[i][1] = g;
        p.entries[i][2] = b;
        p.entries[i][3] = 0;
    };
    // The twenty fixed colours: ten dark and light ones first, ten bright last.
    static constexpr uint8_t kLow[10][3] = {
        {0, 0, 0},       {0x80, 0, 0},    {0, 0x80, 0},       {0x80, 0x80, 0},    {0, 0, 0x80},
        {0x80, 0, 0x80}, {0, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0xC0, 0xDC, 0xC0}, {0xA6, 0xCA, 0xF0},
    };
    static constexpr uint8_t kHigh[10][3] = {
        {0xFF, 0xFB, 0xF0}, {0xA0, 0xA0, 0xA4}, {0x80, 0x80, 0x80}, {0xFF, 0, 0},    {0, 0xFF, 0},
        {0xFF, 0xFF, 0},    {0, 0, 0xFF},       {0xFF, 0, 0xFF},    {0, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
    };
    for (int i = 0; i < 10; i++) {
        set(i, kLow[i][0], kLow[i][1], kLow[i][2]);
        set(246 + i, kHigh[i][0], kHigh[i][1], kHigh[i][2]);
    }
    int i = 10;
    // Six levels 0, 51, ..., 255 per channel fill the 216 entries 10-225.
    for (int r = 0; r < 6; r++)
        for (int g = 0; g < 6; g++)
            for (int b = 0; b < 6; b++) set(i++, uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51));
    // k runs 1..20, giving greys 12, 24, ..., 242 at entries 226-245.
    for (int k = 1; i < 246; k++) {
        uint8_t v = uint8_t(k * 255 / 21);
        set(i++, v, v, v);
    }
    return p;
}

std::array<uint32_t, kColourCount> builtincolours(const LOGPALETTE& palette, bool colourblindset) {
    std::array<uint32_t, kColourCount> t{};
    const auto& low = colourblindset ? kColourBlindColours : kStandardColours;
    for (int i = 1; i < 16; i++) t[size_t(i)] = low[size_t(i)];
    t[0] = 0;
    for (int i = 16; i < kColourCount; i++) {
        // Index i takes palette entry i - 8, so 16 takes entry 8 and 255 takes entry 247; red
        // lands in the low byte.
        const uint8_t* e = palette.entries[i - kPaletteOffset];
        t[size_t(i)] = uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16;
    }
    return t;
}

const LOGPALETTE& loadpalette() {
    LOGPALETTE p{};
    // Only a read of the full 1032 bytes is used; the write-back below ignores its result.
    if (readrecord(kPaletteFile, &p, 1, sizeof p) == int(sizeof p)) {
        logpalette = p;
    } else {
        logpalette = systempalette();
        writerecord(kPaletteFile, &logpalette, 1, sizeof logpalette);
    }
    uint8_t saved[kColourFileBytes];
    // The saved table is used only when all 1024 bytes are read; each value is little-endian.
    if (readrecord(kColourFile, saved, 1, kColourFileBytes) == kColourFileBytes) {
        for (int i = 0; i < kColourCount; i++) {
            const uint8_t* q = saved + 4 * i;
            colourtable[size_t(i)] = uint32_t(q[0] | q[1] << 8 | q[2] << 16) | uint32_t(q[3]) << 24;
        }
    } else {
        colourtable = builtincolours(logpalette, colourblind);
    }
    return logpalette;
}

} // namespace screen
