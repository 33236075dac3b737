/*
 * Unpacks glyph records from the in-memory tables, where 0 is ink, into GLYPHBITS rows with ink as
 * set bits and pixel 0 at bit 15, and packs GLYPHBITS back into the file forms. Each unpack
 * inverts the stored bytes. The 12x12 and 16x16 packers invert again, while the 8x8 page form is
 * written with 1 as ink.
 */
#include "screen/textglyphs.h"


namespace screen {

GLYPHBITS glyph8(const uint8_t* table, uint8_t c) {
    GLYPHBITS g;
    g.size = 8;
    g.advance = 8;
    const uint8_t* p = table + size_t(c) * kGlyph8Bytes;
    // Inverting the byte turns ink into 1; shifting it left 8 puts pixel 0 at bit 15, where ink()
    // looks for it.
    for (int y = 0; y < 8; y++) g.rows[y] = uint16_t(uint8_t(~p[y]) << 8);
    return g;
}

int glyph8advance(const GLYPHBITS& g) {
    // Each row is scanned only down to one past the rightmost ink found so far, so right ends as
    // the largest ink column. For example, ink reaching column 5 gives an advance of 7: one column
    // for the shadow and one for the gap.
    int right = -1;
    for (int y = 0; y < 8; y++)
        for (int x = 7; x > right; x--)
            if (g.ink(x, y)) right = x;
    return right < 0 ? 4 : right + 2;
}

GLYPHBITS glyph12(const uint8_t* table, uint8_t c) {
    GLYPHBITS g;
    g.size = 12;
    const uint8_t* p = table + size_t(c) * kFnt12Record;
    for (int k = 0; k < 6; k++) {
        uint8_t a = uint8_t(~p[3 * k]), b = uint8_t(~p[3 * k + 1]), d = uint8_t(~p[3 * k + 2]);
        // Row 2k takes a as pixels 0-7 and b's high nibble, left in bits 7-4, as pixels 8-11. Row
        // 2k+1 moves b's low nibble to bits 15-12 and d to bits 11-4.
        g.rows[2 * k] = uint16_t((a << 8) | ((b & 0xF0)));
        g.rows[2 * k + 1] = uint16_t(((b & 0x0F) << 12) | (d << 4));
    }
    g.offset = p[18];
    g.advance = p[19];
    return g;
}

GLYPHBITS glyph16(const uint8_t* table, uint8_t c) {
    GLYPHBITS g;
    g.size = 16;
    const uint8_t* p = table + size_t(c) * kFnt16Record;
    for (int y = 0; y < 16; y++) g.rows[y] = uint16_t(~((p[2 * y] << 8) | p[2 * y + 1]));
    g.offset = p[32];
    g.advance = p[33];
    return g;
}

void packglyph8page(const GLYPHBITS& g, uint8_t out[kGlyph8Bytes]) {
    for (int y = 0; y < 8; y++) out[y] = uint8_t(g.rows[y] >> 8);
}

void packglyph12(const GLYPHBITS& g, uint8_t out[kFnt12Record]) {
    for (int k = 0; k < 6; k++) {
        // Bits 3-0 are masked off because a 12-pixel row never uses them; the two rows are then
        // split back into three bytes.
        uint16_t r0 = g.rows[2 * k] & 0xFFF0, r1 = g.rows[2 * k + 1] & 0xFFF0;
        out[3 * k] = uint8_t(~(r0 >> 8));
        out[3 * k + 1] = uint8_t(~((r0 & 0xF0) | (r1 >> 12)));
        out[3 * k + 2] = uint8_t(~(r1 >> 4));
    }
    out[18] = g.offset;
    out[19] = g.advance;
}

void packglyph16(const GLYPHBITS& g, uint8_t out[kFnt16Record]) {
    for (int y = 0; y < 16; y++) {
        out[2 * y] = uint8_t(~(g.rows[y] >> 8));
        out[2 * y + 1] = uint8_t(~g.rows[y]);
    }
    out[32] = g.offset;
    out[33] = g.advance;
}

} // namespace screen
