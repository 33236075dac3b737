// Fonts through fontconfig (which file holds a face) and FreeType (glyph
// outlines, hinted and rendered one bit per pixel).
//
// Faces are opened once per file and kept for the process; each FONT owns a
// size object on its face and a cache of the 256 glyphs of Windows-1252, so a
// font made and deleted for every text item costs a size request and the
// glyphs it actually draws. Font matches are cached by what was asked.
#include "platform/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

namespace {

// Faces of the program that this machine is not expected to have, and the
// free faces drawn in their place. Liberation Mono has the metrics of the
// fixed face the screens were laid out with; "Small Fonts" was a small
// raster sans face.
struct FaceSubstitute {
    std::string_view asked;
    std::string_view used;
};
constexpr FaceSubstitute kFaceSubstitutes[] = {
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Small Fonts", "DejaVu Sans"},
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"MS Sans Serif", "DejaVu Sans"},
    {"System", "DejaVu Sans"},
};
// The face used when the asked one is unknown here.
constexpr std::string_view kFallbackFace = "Liberation Mono";
// A font of height 0 ("any size") gets this character height.
constexpr int kDefaultEmPixels = 16;
// Fonts larger than this are refused in favour of this size: a height read
// from a file must not make a glyph cache of gigabytes.
constexpr int kMaxEmPixels = 1024;

bool sameFace(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// 0x80-0x9F of Windows-1252; 0 where the code page has no character.
constexpr char16_t k1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

struct Library {
    FT_Library ft = nullptr;
    FcConfig* fc = nullptr;  // our own configuration, released at exit
    std::map<std::string, FT_Face> faces;               // "file#index" -> face
    std::map<std::string, std::pair<std::string, int>> matches;  // request -> file, index
    Library() {
        if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
        fc = FcInitLoadConfigAndFonts();
    }
    ~Library() {
        for (auto& f : faces) FT_Done_Face(f.second);
        if (ft) FT_Done_FreeType(ft);
        if (fc) FcConfigDestroy(fc);
        FcFini();  // fontconfig's own default configuration, made by FcDefaultSubstitute
    }
};

Library& library() {
    static Library lib;
    return lib;
}

// The file and face index fontconfig picks for a family, weight and slant.
std::optional<std::pair<std::string, int>> matchFace(const std::string& family, int weight,
                                                     bool italic) {
    Library& lib = library();
    std::string key = family + "|" + std::to_string(weight) + "|" + (italic ? "i" : "r");
    if (auto it = lib.matches.find(key); it != lib.matches.end()) return it->second;
    if (!lib.fc) return std::nullopt;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return std::nullopt;
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(lib.fc, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* found = FcFontMatch(lib.fc, pat, &res);
    FcPatternDestroy(pat);
    if (!found) return std::nullopt;
    FcChar8* file = nullptr;
    int index = 0;
    std::optional<std::pair<std::string, int>> out;
    if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
        FcPatternGetInteger(found, FC_INDEX, 0, &index);
        out = std::make_pair(std::string(reinterpret_cast<const char*>(file)), index);
    }
    FcPatternDestroy(found);
    if (out) lib.matches[key] = *out;
    return out;
}

FT_Face openFace(const std::string& file, int index) {
    Library& lib = library();
    if (!lib.ft) return nullptr;
    std::string key = file + "#" + std::to_string(index);
    if (auto it = lib.faces.find(key); it != lib.faces.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(lib.ft, file.c_str(), index, &face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    lib.faces[key] = face;
    return face;
}

struct Glyph {
    int left = 0, top = 0;   // bitmap offset from the pen (top: above the baseline)
    int width = 0, rows = 0, pitch = 0;
    int advance = 0;
    std::vector<uint8_t> bits;  // one bit a pixel, the leftmost in the high bit
};

int roundedPixels(long units, long upem, int em) {
    if (upem <= 0) return 0;
    return int(std::lround(double(units) * double(em) / double(upem)));
}

} // namespace

struct FONT {
    FONTSPEC spec;
    // The face is matched and sized the first time the font is measured or
    // draws: a run that makes its screen fonts but draws no text with them
    // (a script run, a headless start) never starts fontconfig or FreeType.
    bool resolved = false;
    FT_Face face = nullptr;
    FT_Size size = nullptr;
    std::string file;
    FONTMETRICS metrics;
    bool emboldenSynth = false;
    bool obliqueSynth = false;
    int underlinePos = 0, underlineThick = 1;  // pixels below the baseline
    int strikePos = 0, strikeThick = 1;        // pixels above it
    std::array<std::optional<Glyph>, 256> glyphs;
};

std::string substituteFace(std::string_view face) {
    for (const auto& s : kFaceSubstitutes)
        if (sameFace(face, s.asked)) return std::string(s.used);
    return std::string(face);
}

char32_t unicodeOf1252(uint8_t c) {
    if (c >= 0x80 && c < 0xA0 && k1252High[c - 0x80] != 0) return k1252High[c - 0x80];
    return c;
}

namespace {

// Matches and sizes the font's face; false when the machine has no usable
// font at all.
bool resolveFont(FONT& f) {
    const FONTSPEC& spec = f.spec;
    std::string family = substituteFace(spec.face);
    if (family.empty()) {
        switch (spec.pitchfamily & 0xF0) {
        case 0x10: family = "Liberation Serif"; break;
        case 0x20: family = "Liberation Sans"; break;
        default:
            family = (spec.pitchfamily & 3) == 2 ? "DejaVu Sans" : std::string(kFallbackFace);
        }
    }
    int weight = spec.weight <= 0 ? 400 : std::clamp(spec.weight, 100, 1000);
    auto match = matchFace(family, weight, spec.italic);
    if (!match) match = matchFace(std::string(kFallbackFace), weight, spec.italic);
    if (!match) return false;
    FT_Face face = openFace(match->first, match->second);
    if (!face) return false;

    FONT* font = &f;
    if (FT_New_Size(face, &font->size) != 0) {
        font->size = nullptr;
        return false;
    }
    FT_Activate_Size(font->size);

    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    long upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    long winAscent = os2 && os2->usWinAscent ? os2->usWinAscent : face->ascender;
    long winDescent = os2 && os2->usWinDescent ? os2->usWinDescent : -face->descender;
    if (winAscent + winDescent <= 0) {
        winAscent = upem;
        winDescent = 0;
    }

    // The window system's rule: a negative height is the em, a positive one
    // the whole cell (ascent + descent).
    int em = kDefaultEmPixels;
    if (spec.height < 0)
        em = spec.height < -kMaxEmPixels ? kMaxEmPixels : -spec.height;
    else if (spec.height > 0)
        em = int(std::lround(double(std::min(spec.height, kMaxEmPixels)) * double(upem) /
                             double(winAscent + winDescent)));
    if (em < 1) em = 1;
    int xem = em;
    if (spec.width > 0) {
        long avg = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : face->max_advance_width;
        if (avg > 0)
            xem = int(std::lround(double(std::min(spec.width, kMaxEmPixels)) * double(upem) /
                                  double(avg)));
        xem = std::clamp(xem, 1, kMaxEmPixels);
    }
    if (FT_Set_Pixel_Sizes(face, FT_UInt(xem), FT_UInt(em)) != 0) {
        FT_Done_Size(font->size);
        font->size = nullptr;
        return false;
    }
    font->face = face;
    font->file = match->first;

    FONTMETRICS& m = font->metrics;
    m.ascent = roundedPixels(winAscent, upem, em);
    m.descent = roundedPixels(winDescent, upem, em);
    m.height = m.ascent + m.descent;
    long avg = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : face->max_advance_width / 2;
    m.avecharwidth = std::max(1, roundedPixels(avg, upem, xem));
    m.maxcharwidth = std::max(1, roundedPixels(face->max_advance_width, upem, xem));

    font->underlinePos = std::max(1, roundedPixels(-face->underline_position, upem, em));
    font->underlineThick = std::max(1, roundedPixels(face->underline_thickness, upem, em));
    long strikePos = os2 && os2->yStrikeoutPosition > 0 ? os2->yStrikeoutPosition : upem / 4;
    long strikeSize = os2 && os2->yStrikeoutSize > 0 ? os2->yStrikeoutSize : upem / 20;
    font->strikePos = roundedPixels(strikePos, upem, em);
    font->strikeThick = std::max(1, roundedPixels(strikeSize, upem, em));

    // A bold or italic that the matched face does not carry is made from it.
    font->emboldenSynth = weight >= 600 && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    font->obliqueSynth = spec.italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
    return true;
}

// The font with its face ready, or null when none can be had (every call
// then does what it does for no font).
FONT* ready(const FONT* font) {
    if (!font) return nullptr;
    FONT& f = const_cast<FONT&>(*font);
    if (!f.resolved) {
        f.resolved = true;
        resolveFont(f);
    }
    return f.face ? &f : nullptr;
}

} // namespace

FONT* createFont(const FONTSPEC& spec) {
    auto font = std::make_unique<FONT>();
    font->spec = spec;
    return font.release();
}

void deleteFont(FONT* font) {
    if (!font) return;
    if (font->size) FT_Done_Size(font->size);
    delete font;
}

FONTMETRICS fontMetrics(const FONT* font) {
    const FONT* f = ready(font);
    return f ? f->metrics : FONTMETRICS{};
}

std::string fontFile(const FONT* font) {
    const FONT* f = ready(font);
    return f ? f->file : std::string();
}

namespace {

const Glyph& glyphOf(FONT* font, uint8_t c) {
    std::optional<Glyph>& slot = font->glyphs[c];
    if (slot) return *slot;
    slot.emplace();
    Glyph& g = *slot;
    FT_Activate_Size(font->size);
    FT_Face face = font->face;
    FT_UInt index = FT_Get_Char_Index(face, FT_ULong(unicodeOf1252(c)));
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0) return g;
    if (font->obliqueSynth) FT_GlyphSlot_Oblique(face->glyph);
    if (font->emboldenSynth) FT_GlyphSlot_Embolden(face->glyph);
    g.advance = int((face->glyph->advance.x + 32) >> 6);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) return g;
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return g;
    g.left = face->glyph->bitmap_left;
    g.top = face->glyph->bitmap_top;
    g.width = int(bm.width);
    g.rows = int(bm.rows);
    g.pitch = (g.width + 7) / 8;
    g.bits.assign(size_t(g.pitch) * size_t(g.rows), 0);
    for (int r = 0; r < g.rows; r++) {
        const uint8_t* src = bm.buffer + ptrdiff_t(r) * bm.pitch;
        std::copy(src, src + g.pitch, g.bits.begin() + ptrdiff_t(r) * g.pitch);
    }
    return g;
}

struct Clip {
    int l, t, r, b;
};

Clip clipOf(const PIXELTARGET& t, const CLIPRECT& r) {
    return Clip{std::max(0, r.left), std::max(0, r.top), std::min(r.right, t.width - 1),
                std::min(r.bottom, t.height - 1)};
}

void hline(const PIXELTARGET& t, const Clip& c, int x1, int x2, int y, uint32_t pixel) {
    if (y < c.t || y > c.b) return;
    x1 = std::max(x1, c.l);
    x2 = std::min(x2, c.r);
    for (int x = x1; x <= x2; x++) t.pixels[size_t(y) * size_t(t.pitch) + size_t(x)] = pixel;
}

} // namespace

int textWidth(FONT* font, const uint8_t* text, size_t n) {
    font = ready(font);
    if (!font) return 0;
    int w = 0;
    for (size_t i = 0; i < n; i++) w += glyphOf(font, text[i]).advance;
    return w;
}

int drawText(FONT* font, const uint8_t* text, size_t n, int x, int y, uint32_t pixel,
             const PIXELTARGET& target, const CLIPRECT& clip) {
    font = ready(font);
    if (!font || !target.pixels || target.width <= 0 || target.height <= 0) return x;
    Clip c = clipOf(target, clip);
    int baseline = y + font->metrics.ascent;
    int pen = x;
    for (size_t i = 0; i < n; i++) {
        const Glyph& g = glyphOf(font, text[i]);
        int gx = pen + g.left, gy = baseline - g.top;
        for (int r = 0; r < g.rows; r++) {
            int py = gy + r;
            if (py < c.t || py > c.b) continue;
            const uint8_t* bits = g.bits.data() + size_t(r) * size_t(g.pitch);
            uint32_t* row = target.pixels + size_t(py) * size_t(target.pitch);
            for (int col = 0; col < g.width; col++) {
                int px = gx + col;
                if (px < c.l || px > c.r) continue;
                if (bits[col >> 3] & (0x80 >> (col & 7))) row[px] = pixel;
            }
        }
        pen += g.advance;
    }
    if (font->spec.underline)
        for (int k = 0; k < font->underlineThick; k++)
            hline(target, c, x, pen - 1, baseline + font->underlinePos + k, pixel);
    if (font->spec.strikeout)
        for (int k = 0; k < font->strikeThick; k++)
            hline(target, c, x, pen - 1, baseline - font->strikePos + k, pixel);
    return pen;
}

} // namespace platform
