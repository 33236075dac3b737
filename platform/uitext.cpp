/*
 * Measures and draws Windows-1252 labels with one sans face found through fontconfig and rendered
 * by FreeType at 12 pixels. A single Face, made on first use by theFace(), opens the font on the
 * first call to ready(), never again, and renders each byte value into its Glyph the first time it
 * is asked for. Each Glyph keeps its advance and a packed copy of its coverage. uiTextWidth sums
 * the advances, while uiDrawText walks the same advances and blends each glyph's coverage into the
 * target. When no face opens, the metrics keep their defaults and each byte advances by the
 * fallback width, so "File" measures 28.
 */
#include "platform/uitext.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <string>
#include <vector>

namespace platform {

namespace {

constexpr int kPixelSize = 12;      // the label size: a classic menu font
constexpr int kFallbackAdvance = 7; // per character, when no face can be loaded

// Windows-1252 bytes 0x80-0x9F to Unicode; the rest maps to itself.
constexpr std::array<uint16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80-0x9F go through the table; every other byte is taken as the same Unicode code point,
// as in Latin-1.
uint32_t unicodeOf(unsigned char c) { return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c; }

struct Glyph {
    // Set once a load has been tried, even a failed one, so a byte that FreeType cannot render is
    // not tried again and keeps the fallback advance and an empty bitmap.
    bool loaded = false;
    int advance = kFallbackAdvance;
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> coverage;
};

// The face and a cache of the 256 glyphs of the code page, made on first use.
struct Face {
    // Makes open() run at most once; after a failure ready() stays false and ascent and height
    // keep 10 and 14, the same values uiTextAscent and uiTextHeight fall back to.
    bool tried = false;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    int ascent = 10, height = 14;
    std::array<Glyph, 256> glyphs;

    bool ready() {
        if (!tried) open();
        return face != nullptr;
    }

    void open() {
        tried = true;
        std::string file = findFile();
        if (file.empty() || FT_Init_FreeType(&lib) != 0) return;
        if (FT_New_Face(lib, file.c_str(), 0, &face) != 0) {
            face = nullptr;
            return;
        }
        FT_Set_Pixel_Sizes(face, 0, kPixelSize);
        // FreeType size metrics are 26.6 fixed point, so the shift gives whole pixels: an ascender
        // of 704 becomes 11.
        ascent = int(face->size->metrics.ascender >> 6);
        height = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    }

    // The file of the default sans face. A configuration of our own, freed
    // at once, so nothing of fontconfig stays behind.
    static std::string findFile() {
        std::string found;
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return found;
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        if (pat) {
            FcConfigSubstitute(config, pat, FcMatchPattern);
            FcDefaultSubstitute(pat);
            FcResult res;
            if (FcPattern* match = FcFontMatch(config, pat, &res)) {
                FcChar8* file = nullptr;
                if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                    found = reinterpret_cast<const char*>(file);
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pat);
        }
        FcConfigDestroy(config);
        return found;
    }

    const Glyph& glyph(unsigned char c) {
        Glyph& g = glyphs[c];
        if (g.loaded || !ready()) return g;
        g.loaded = true;
        if (FT_Load_Char(face, unicodeOf(c), FT_LOAD_RENDER) != 0) return g;
        FT_GlyphSlot s = face->glyph;
        g.advance = int(s->advance.x >> 6);
        g.left = s->bitmap_left;
        g.top = s->bitmap_top;
        g.width = int(s->bitmap.width);
        g.rows = int(s->bitmap.rows);
        // Only 8-bit grey bitmaps are kept; any other mode keeps the advance but draws nothing.
        if (s->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
            g.width = g.rows = 0;
            return g;
        }
        g.coverage.resize(size_t(g.width) * size_t(g.rows));
        // Rows are copied one by one because the bitmap pitch may exceed its width; the copy is
        // packed at width bytes a row, and the glyph slot's buffer is reused by the next load.
        for (int y = 0; y < g.rows; y++)
            for (int x = 0; x < g.width; x++)
                g.coverage[size_t(y) * g.width + x] = s->bitmap.buffer[y * s->bitmap.pitch + x];
        return g;
    }
};

Face& theFace() {
    static Face f;
    return f;
}

// Mixes the blue, green and red bytes by coverage a out of 255 and leaves the top byte 0: under 0,
// over 255 and a 128 give 128.
uint32_t blend(uint32_t under, uint32_t over, unsigned a) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        unsigned u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
        out |= ((o * a + u * (255 - a)) / 255) << shift;
    }
    return out;
}

} // namespace

int uiTextAscent() { return theFace().ready() ? theFace().ascent : 10; }
int uiTextHeight() { return theFace().ready() ? theFace().height : 14; }

int uiTextWidth(std::string_view text) {
    int w = 0;
    for (unsigned char c : text) w += theFace().glyph(c).advance;
    return w;
}

void uiDrawText(const PIXELTARGET& t, int x, int y, std::string_view text, uint32_t colour) {
    Face& f = theFace();
    if (!f.ready() || !t.pixels) return;
    // y is the label's top, so the baseline sits one ascent below it; each glyph's top is measured
    // up from that baseline.
    int baseline = y + f.ascent;
    for (unsigned char c : text) {
        const Glyph& g = f.glyph(c);
        for (int gy = 0; gy < g.rows; gy++) {
            int py = baseline - g.top + gy;
            if (py < 0 || py >= t.height) continue;
            for (int gx = 0; gx < g.width; gx++) {
                int px = x + g.left + gx;
                if (px < 0 || px >= t.width) continue;
                unsigned a = g.coverage[size_t(gy) * g.width + gx];
                if (a == 0) continue;
                uint32_t& p = t.pixels[size_t(py) * t.pitch + px];
                p = blend(p, colour, a);
            }
        }
        x += g.advance;
    }
}

} // namespace platform
