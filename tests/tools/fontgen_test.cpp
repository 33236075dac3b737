// fontgen: the glyph art's format, and the staged font files and glyph page
// against the art they are made from.
#include "screen/textglyphs.h"
#include "tests/support/testsupport.h"
#include "tools/fontgen/glyphart.h"

#include <gtest/gtest.h>

#include <string>

using fontgen::GlyphArt;

namespace {

// Reads the glyph art of one square size from the source tree, so art(12) loads
// data/fonts/glyphs12x12.txt.
std::string art(int size) {
    std::string n = std::to_string(size);
    return testsupport::readFile(std::string(TORVANE_SOURCE_DIR) + "/data/fonts/glyphs" + n + "x" + n + ".txt");
}

// Reads a file the build staged into the home folder, by its bare name.
std::string staged(const char* name) {
    return testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + name);
}

} // namespace

// Parses a 2x2 art text with a comment line, then checks that each malformed text is refused with
// an error naming the line at fault.
TEST(Fontgen, ArtIsParsedAndMalformedArtRefused) {
    GlyphArt a;
    std::string err;
    ASSERT_TRUE(fontgen::parseart("# c\nglyph 0x41 advance 5 offset 1\n#.\n.#\n", 2, a, err)) << err;
    EXPECT_TRUE(a.glyphs['A'].ink(0, 0));
    EXPECT_TRUE(a.glyphs['A'].ink(1, 1));
    EXPECT_FALSE(a.glyphs['A'].ink(1, 0));
    EXPECT_EQ(a.glyphs['A'].advance, 5);
    EXPECT_EQ(a.glyphs['A'].offset, 1);
    // Each malformed art is paired with the line its error must begin with; a glyph with too few
    // rows, as in the second case, is reported at the line after its last row.
    struct Case {
        const char* text;
        const char* line;
    } bad[] = {
        {"glyph 300\n..\n..\n", "line 1"},
        {"glyph 1\n..\n", "line 3"},
        {"glyph 1\n...\n..\n", "line 2"},
        {"glyph 1\n.x\n..\n", "line 2"},
        {"glyph 1\n..\n..\nglyph 1\n..\n..\n", "line 4"},
        {"glyph 1 width 3\n..\n..\n", "line 1"},
        {"something\n", "line 1"},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(fontgen::parseart(c.text, 2, a, err)) << c.text;
        // rfind from position 0 is a prefix test: the message must start with "line N".
        EXPECT_EQ(err.rfind(c.line, 0), 0u) << c.text << ": " << err;
    }
}

TEST(Fontgen, StagedFilesHoldTheArt) {
    GlyphArt a8, a12, a16;
    std::string err;
    ASSERT_TRUE(fontgen::parseart(art(8), 8, a8, err)) << err;
    ASSERT_TRUE(fontgen::parseart(art(12), 12, a12, err)) << err;
    ASSERT_TRUE(fontgen::parseart(art(16), 16, a16, err)) << err;

    // The two font files must have exactly their fixed byte counts before any glyph is read from
    // them.
    const std::string f12 = staged(screen::kFnt12Name), f16 = staged(screen::kFnt16Name);
    ASSERT_EQ(f12.size(), size_t(screen::kFnt12Bytes));
    ASSERT_EQ(f16.size(), size_t(screen::kFnt16Bytes));
    const std::string scr = staged("TAMBRO.SCR");
    // Page 21 of the screen file starts at 20 x 3200, and the 8x8 glyph table lies
    // kGlyphPageOffset bytes into it.
    ASSERT_GE(scr.size(), size_t(21 * 3200));
    std::string page(scr.substr(20 * 3200 + screen::kGlyphPageOffset, screen::kGlyph8TableBytes));
    for (char& b : page) b = char(b ^ 0xFF);  // as loading inverts it

    auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    int inked = 0;
    // All 256 codes are compared row by row: 8x8 glyphs have rows 0-7, 12-pixel ones rows 0-11,
    // and 16-pixel ones all 16.
    for (int c = 0; c < 256; c++) {
        screen::GLYPHBITS g8 = screen::glyph8(bytes(page), uint8_t(c));
        screen::GLYPHBITS g12 = screen::glyph12(bytes(f12), uint8_t(c));
        screen::GLYPHBITS g16 = screen::glyph16(bytes(f16), uint8_t(c));
        for (int y = 0; y < 16; y++) {
            if (y < 8) {
                ASSERT_EQ(g8.rows[y], a8.glyphs[size_t(c)].rows[y]) << c;
            }
            if (y < 12) {
                ASSERT_EQ(g12.rows[y], a12.glyphs[size_t(c)].rows[y]) << c;
            }
            ASSERT_EQ(g16.rows[y], a16.glyphs[size_t(c)].rows[y]) << c;
        }
        EXPECT_EQ(g12.advance, a12.glyphs[size_t(c)].advance);
        EXPECT_EQ(g16.advance, a16.glyphs[size_t(c)].advance);
        // A glyph counts as inked once any of its eight rows is nonzero.
        for (int y = 0; y < 8; y++) {
            if (g8.rows[y]) {
                inked++;
                break;
            }
        }
    }
    // The printable characters have ink; blank ones advance like a space.
    EXPECT_GT(inked, 150);
    // Code 1 stands for a blank character here.
    EXPECT_EQ(screen::glyph12(bytes(f12), 1).advance, screen::glyph12(bytes(f12), ' ').advance);
    EXPECT_EQ(staged("winfont.dat").size(), 60u);
}

// Field names such as OUTING_FINALPCT and folders such as TP_T-EX-BOX4 are
// shown on screen, so no printable ASCII character may draw as a gap.
TEST(Fontgen, EveryPrintableAsciiCharacterHasInkInEachSize) {
    for (int size : {8, 12, 16}) {
        GlyphArt a;
        std::string err;
        ASSERT_TRUE(fontgen::parseart(art(size), size, a, err)) << err;
        // The range 0x21-0x7E is printable ASCII without the space.
        for (int c = 0x21; c < 0x7F; c++) {
            bool ink = false;
            for (int y = 0; y < size; y++)
                ink = ink || a.glyphs[size_t(c)].rows[y] != 0;
            EXPECT_TRUE(ink) << "size " << size << ", character '" << char(c) << "'";
        }
    }
}
