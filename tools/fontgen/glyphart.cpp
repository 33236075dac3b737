/*
 * Turns the text art of a bitmap font into glyph bitmaps, then into the byte images of the font
 * files. parseart walks the lines once: each "glyph" header line is followed by exactly size pixel
 * rows, which it consumes directly, and advances left unset are filled in at the end.
 * glyphpagebytes and fntbytes take the parsed GlyphArt and hand each of the 256 glyphs to the
 * screen library's packers, placing glyph c at c times the record size.
 */
#include "tools/fontgen/glyphart.h"

#include <cstdlib>
#include <vector>

namespace fontgen {

namespace {

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    // Using <= means text ending in a newline yields a final empty line, and empty text yields one
    // empty line; the parser skips both.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
        // Dropping a trailing carriage return lets CRLF files pass the exact row-width check.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return lines;
}

std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') i++;
        if (i > start) out.emplace_back(line.substr(start, i - start));
    }
    return out;
}

// A number 0-255 (decimal or 0x hex); -1 when it is not one.
int byteValue(const std::string& w) {
    if (w.empty()) return -1;
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-zero octal; the end check rejects trailing
    // characters such as "65a".
    long v = std::strtol(w.c_str(), &end, 0);
    if (*end != 0 || v < 0 || v > 255) return -1;
    return int(v);
}

} // namespace

bool parseart(std::string_view text, int size, GlyphArt& out, std::string& err) {
    out = GlyphArt{};
    out.size = size;
    std::array<bool, 256> seen{}, hasAdvance{};
    for (auto& g : out.glyphs) g.size = uint8_t(size);
    auto lines = splitLines(text);
    auto fail = [&](size_t i, const std::string& why) {
        err = "line " + std::to_string(i + 1) + ": " + why;
        return false;
    };
    for (size_t i = 0; i < lines.size(); i++) {
        std::string_view line = lines[i];
        if (line.empty() || line[0] == '#') continue;
        auto w = words(line);
        if (w.empty()) continue;
        if (w[0] != "glyph" || w.size() < 2) return fail(i, "expected 'glyph <code>'");
        int c = byteValue(w[1]);
        if (c < 0) return fail(i, "a glyph code is 0-255");
        if (seen[c]) return fail(i, "glyph " + w[1] + " is given twice");
        seen[c] = true;
        screen::GLYPHBITS& g = out.glyphs[c];
        // Settings come as name-value pairs after the code, so "glyph 65 advance" fails for its
        // missing value.
        for (size_t k = 2; k < w.size(); k += 2) {
            int v = k + 1 < w.size() ? byteValue(w[k + 1]) : -1;
            if (v < 0) return fail(i, "'" + w[k] + "' needs a value 0-255");
            if (w[k] == "advance") {
                g.advance = uint8_t(v);
                hasAdvance[c] = true;
            } else if (w[k] == "offset") {
                g.offset = uint8_t(v);
            } else {
                return fail(i, "unknown glyph setting '" + w[k] + "'");
            }
        }
        for (int r = 0; r < size; r++) {
            size_t li = i + 1 + size_t(r);
            if (li >= lines.size()) return fail(i, "the glyph has fewer than " + std::to_string(size) + " rows");
            std::string_view row = lines[li];
            if (int(row.size()) != size) return fail(li, "a row must have " + std::to_string(size) + " pixels");
            // Pixel x sets bit 0x8000 >> x, so the leftmost pixel is the top bit: "#.#" sets
            // 0x8000 | 0x2000 = 0xA000.
            for (int x = 0; x < size; x++) {
                if (row[x] == '#')
                    g.rows[r] = uint16_t(g.rows[r] | (0x8000 >> x));
                else if (row[x] != '.')
                    return fail(li, "a pixel is '#' or '.'");
            }
        }
        // Skips the rows just read; the loop's own increment then lands on the line after the
        // glyph.
        i += size_t(size);
    }
    if (size != 8) {
        uint8_t space = out.glyphs[' '].advance;
        // With no space advance given, size 12 defaults to 4 and size 16 to 5; the space itself,
        // lacking an advance, also takes this value.
        if (!hasAdvance[' ']) space = uint8_t(size / 3);
        for (int c = 0; c < 256; c++)
            if (!hasAdvance[c]) out.glyphs[c].advance = space;
    } else {
        // The 8-pixel table is fixed width, so any advance given in the art is overwritten with 8.
        for (auto& g : out.glyphs) g.advance = 8;
    }
    return true;
}

std::string glyphpagebytes(const GlyphArt& art8) {
    std::string out(size_t(screen::kGlyph8TableBytes), '\0');
    for (int c = 0; c < 256; c++)
        screen::packglyph8page(art8.glyphs[c],
                               reinterpret_cast<uint8_t*>(out.data()) + c * screen::kGlyph8Bytes);
    return out;
}

std::string fntbytes(const GlyphArt& art) {
    // Any size other than 12 is packed in the 16-pixel record layout.
    bool twelve = art.size == 12;
    int rec = twelve ? screen::kFnt12Record : screen::kFnt16Record;
    std::string out(size_t(256 * rec), '\0');
    for (int c = 0; c < 256; c++) {
        auto* p = reinterpret_cast<uint8_t*>(out.data()) + c * rec;
        if (twelve)
            screen::packglyph12(art.glyphs[c], p);
        else
            screen::packglyph16(art.glyphs[c], p);
    }
    return out;
}

} // namespace fontgen
