// The bitmap glyph tables of the standard screens and their files.
//
// Three tables, one per text size, each of 256 glyphs indexed by the
// character byte (Windows-1252):
//
//   8x8     page 21 of the screen file named in "rttw.ini", bytes 1152-3199:
//           256 glyphs of 8 bytes, one byte a row, the leftmost pixel in the
//           high bit, 1 = ink. Loaded inverted (each byte xor 0xFF), so in
//           memory 0 = ink, like the other two.
//   12x12   "CHAR12X12.FNT", 5120 bytes, 256 records of 20 bytes:
//             bytes 0-17  12 rows of 12 pixels, two rows in three bytes:
//                         row 2k   = byte 3k (pixels 0-7) + high nibble of
//                                    byte 3k+1 (pixels 8-11)
//                         row 2k+1 = low nibble of byte 3k+1 (pixels 0-3) +
//                                    byte 3k+2 (pixels 4-11)
//             byte 18     vertical offset in pixels, added to the glyph's y
//             byte 19     advance: pixels from the glyph's x to the next's
//   16x16   "CHAR16X16.FNT", 8704 bytes, 256 records of 34 bytes:
//             bytes 0-31  16 rows of 2 bytes (pixels 0-7, then 8-15)
//             byte 32     vertical offset; byte 33 advance
//   In both files a 0 bit is ink, the leftmost pixel the high bit.
//
// The files are read from the folder of the screen file; tools/fontgen
// writes all three from the glyph art in data/fonts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace screen {

constexpr int kGlyphPage = 21;            // page of the screen file with the 8x8 glyphs
constexpr int kGlyphPageOffset = 1152;    // where in that page they start
constexpr int kGlyph8Bytes = 8;
constexpr int kGlyph8TableBytes = 256 * kGlyph8Bytes;  // 2048
constexpr int kFnt12Record = 20;
constexpr int kFnt12Bytes = 256 * kFnt12Record;        // 5120
constexpr int kFnt16Record = 34;
constexpr int kFnt16Bytes = 256 * kFnt16Record;        // 8704
constexpr const char* kFnt12Name = "CHAR12X12.FNT";
constexpr const char* kFnt16Name = "CHAR16X16.FNT";

// One glyph unpacked: bit (15 - x) of rows[y] is set where pixel (x, y) is
// ink, for a glyph of `size` x `size` pixels (8, 12 or 16).
struct GLYPHBITS {
    uint8_t size = 8;
    uint16_t rows[16] = {};
    uint8_t offset = 0;   // vertical offset (12x12 and 16x16)
    uint8_t advance = 0;  // pixels to the next glyph (12x12 and 16x16)
    bool ink(int x, int y) const {
        return x >= 0 && y >= 0 && x < size && y < size && (rows[y] >> (15 - x)) & 1;
    }
};

// Unpacks glyph c of a table as held in memory (0 = ink). `table` holds
// kGlyph8TableBytes, kFnt12Bytes or kFnt16Bytes bytes for size 8, 12, 16.
GLYPHBITS glyph8(const uint8_t* table, uint8_t c);
GLYPHBITS glyph12(const uint8_t* table, uint8_t c);
GLYPHBITS glyph16(const uint8_t* table, uint8_t c);

// The pixels the pen moves after an 8x8 glyph in the small screen's text,
// which is proportional like the larger tables: past the glyph's rightmost
// ink and its shadow (the next glyph's blank first column parts them; a
// blank glyph moves 4). One glyph a cell ran figures and words together
// where their cells meet.
int glyph8advance(const GLYPHBITS& g);

// Packs a glyph into its record as the files hold it (0 = ink for 12 and 16;
// the 8x8 page form is 1 = ink).
void packglyph8page(const GLYPHBITS& g, uint8_t out[kGlyph8Bytes]);
void packglyph12(const GLYPHBITS& g, uint8_t out[kFnt12Record]);
void packglyph16(const GLYPHBITS& g, uint8_t out[kFnt16Record]);

} // namespace screen
