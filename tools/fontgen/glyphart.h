// Glyph art: the text form of the bitmap fonts kept in data/fonts.
//
//   # a comment (outside a glyph)
//   glyph 0x41 [advance A] [offset O]
//   ..####..          <- exactly `size` rows of `size` characters,
//   .##..##.             '#' ink and '.' none
//   ...
//
// A glyph not listed is blank; in the proportional tables (12 and 16) a
// blank or listed glyph without an advance takes the advance of the space.
#pragma once

#include "screen/textglyphs.h"

#include <array>
#include <string>
#include <string_view>

namespace fontgen {

struct GlyphArt {
    int size = 8;
    std::array<screen::GLYPHBITS, 256> glyphs{};
};

// Parses art of glyphs `size` pixels square. Returns false with the line and
// reason in `err` on a malformed file.
bool parseart(std::string_view text, int size, GlyphArt& out, std::string& err);

// The files the art makes: the 2048 bytes of the 8x8 glyph page (1 = ink) and
// the whole "CHAR12X12.FNT" / "CHAR16X16.FNT" images.
std::string glyphpagebytes(const GlyphArt& art8);
std::string fntbytes(const GlyphArt& art);

} // namespace fontgen
