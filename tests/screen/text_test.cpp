// Text events, the text background rule, glyph tables, colours and symbols.
#include "tests/screen/textfixture.h"

#include "screen/fields.h"
#include "screen/services.h"
#include "screen/textglyphs.h"

#include <algorithm>
#include <cstring>

using namespace screen;
using twtest::Stream;

namespace {

struct TextEvents : twtest::TextTest {
    // Draws the stream on a cleared screen and returns the pixels.
    std::vector<uint32_t> render(Stream s) {
        backbuffer.fill(colour(0));
        draw(std::move(s));
        return pixels();
    }
};

} // namespace

TEST_F(TextEvents, CellSizeFollowsColumnsAndRows) {
    struct Case {
        uint8_t mode;
        uint16_t cols, rows;
        int16_t cellw, cellh;
    } cases[] = {
        {1, 80, 30, 80, 160}, {1, 80, 60, 80, 80},  {2, 80, 60, 120, 120},
        {3, 80, 60, 160, 160}, {1, 0, 30, 0, 0},    {1, 40, 0, 0, 0},
    };
    for (const auto& c : cases) {
        mode(c.mode);
        uint8_t ev[5] = {0xB3, uint8_t(c.cols >> 8), uint8_t(c.cols), uint8_t(c.rows >> 8),
                         uint8_t(c.rows)};
        settextscale(ev, 5);
        EXPECT_EQ(geometry.cellwidth, c.cellw) << c.cols << " x " << c.rows;
        EXPECT_EQ(geometry.cellheight, c.cellh) << c.cols << " x " << c.rows;
        if (c.cols == 0 || c.rows == 0) {
            // The event's counts are zeroed in the stream.
            EXPECT_EQ(std::memcmp(ev + 1, "\0\0\0\0", 4), 0);
        }
    }
    // Through the interpreter, with the scale event too.
    mode(1);
    Stream s;
    twtest::cells(s, 40, 20).bs({0xB2, 3, 5});
    draw(s);
    EXPECT_EQ(geometry.cellwidth, 160);
    EXPECT_EQ(geometry.cellheight, 240);
    EXPECT_EQ(geometry.textscalex, 3);
    EXPECT_EQ(geometry.textscaley, 5);
}

TEST_F(TextEvents, FixedPitchTextAdvancesTwoCellsAndFourPixelsForAB) {
    // "AB" from x 1 draws B one cell and two pixels after A: at 1 + 8 + 2.
    // (The fixed-pitch event converts without the rounding addend and adds
    // a pixel: 157 -> 157 x 639 div 10000 + 1 = 11.)
    Stream both;
    twtest::text(both, 0x97, 3, 0, 2000, "AB");
    Stream apart;
    twtest::text(apart, 0x97, 3, 0, 2000, "A");
    twtest::text(apart, 0x97, 3, 157, 2000, "B");
    auto a = render(both);
    EXPECT_GT(count(3), 10);
    EXPECT_EQ(a, render(apart));

    // A zero byte only advances; an empty text draws nothing and the stream
    // goes on after its 7 bytes.
    Stream gap;
    twtest::text(gap, 0x97, 3, 0, 2000, std::string_view("A\0B", 3));
    Stream gapApart;
    twtest::text(gapApart, 0x97, 3, 0, 2000, "A");
    twtest::text(gapApart, 0x97, 3, 282, 2000, "B");  // 1 + 10 + 8
    EXPECT_EQ(render(gap), render(gapApart));
    Stream empty;
    twtest::text(empty, 0x97, 3, 0, 2000, "");
    empty.fill(5, 0, 0, 100, 100);
    render(empty);
    EXPECT_EQ(count(3), 0);
    EXPECT_GT(count(5), 0);
}

// A status line of capitals (each two pixels wider than its cell) is cut
// at the screen's right edge: nothing of it reaches the side panel.
TEST_F(TextEvents, FixedPitchTextStopsAtTheScreensRightEdge) {
    winshell.sidepanel = 2;
    winshell.panelcolumns = 18;
    destroybackbuffer();
    ensurebackbuffer();
    ASSERT_GT(backbuffer.width, 640);
    Stream s;
    twtest::text(s, 0x97, 3, 0, 0, std::string(80, 'W'));
    render(s);
    int past = 0, inside = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < backbuffer.width; x++)
            if (px(x, y) != colour(0)) (x >= 640 ? past : inside)++;
    EXPECT_GT(inside, 100);
    EXPECT_EQ(past, 0);

    // A line too long for the capitals' two pixels gives them their cell
    // only: all 79 characters of a status line are drawn.
    Stream one, line;
    twtest::text(one, 0x97, 3, 0, 0, "W");
    render(one);
    const int glyph = count(3);
    twtest::text(line, 0x97, 3, 0, 0, std::string(79, 'W'));
    render(line);
    EXPECT_EQ(count(3), 79 * glyph);
}

TEST_F(TextEvents, TextInsideASmallerViewportIsPassedOver) {
    for (uint8_t op : {0x97, 0x98}) {
        Stream s;
        s.viewport(1000, 1000, 5000, 5000);
        twtest::text(s, op, 3, 100, 100, "HELLO");
        s.b(0xBB);
        render(s);
        EXPECT_EQ(count(3), 0) << int(op);
    }
}

TEST_F(TextEvents, TabEscapeMovesToItsColumnInTheItemColour) {
    // 0xFF 8 4 switches to colour 4; 0xFF 9 10 goes to column 10 and back
    // to the item's colour 5.
    const uint16_t y = twtest::vy(40);
    Stream one;
    twtest::cells(one, 80, 60);
    twtest::text(one, 0x98, 5, 0, y, std::string_view("\xFF\x08\x04X\xFF\x09\x0A" "B", 8));
    Stream two;
    twtest::cells(two, 80, 60);
    twtest::text(two, 0x98, 4, 0, y, "X");
    twtest::text(two, 0x98, 5, twtest::vx(80), y, "B");
    auto a = render(one);
    EXPECT_GT(count(4), 0);
    EXPECT_GT(count(5), 0);
    EXPECT_EQ(a, render(two));
}

TEST_F(TextEvents, ItemWrapsPastTheRightEdgeToTheNextRow) {
    Stream one;
    twtest::cells(one, 80, 60);
    twtest::text(one, 0x98, 3, twtest::vx(632), twtest::vy(40), "AB");
    Stream two;
    twtest::cells(two, 80, 60);
    twtest::text(two, 0x98, 3, twtest::vx(632), twtest::vy(40), "A");
    twtest::text(two, 0x98, 3, 0, twtest::vy(48), "B");
    auto a = render(one);
    EXPECT_EQ(a, render(two));
    EXPECT_GT(count(3), 0);
}

TEST_F(TextEvents, GlyphTextHasAShadowInColourZero) {
    // A white "I" over silver: colour 0 right of and below the ink.
    Stream s;
    s.fill(11, 0, 0, 10000, 10000);
    twtest::cells(s, 80, 60);
    twtest::text(s, 0x98, 3, twtest::vx(80), twtest::vy(80), "I");
    draw(s);
    int white = 0, shadowed = 0;
    for (int y = 80; y < 88; y++)
        for (int x = 80; x < 88; x++)
            if (px(x, y) == colour(3)) {
                white++;
                if (px(x + 1, y + 1) == colour(0) || px(x + 1, y + 1) == colour(3)) shadowed++;
            }
    EXPECT_GT(white, 3);
    EXPECT_EQ(shadowed, white);
}

TEST_F(TextEvents, StandardScaleGrowsWithTheScreen) {
    struct Case {
        uint8_t mode;
        uint8_t scale;
    } cases[] = {{1, 2}, {2, 3}, {3, 4}};
    for (const auto& c : cases) {
        mode(c.mode);
        Stream s;
        s.bs({0xB2, 2, 2});
        twtest::text(s, 0x98, 3, 1000, 1000, "A");
        draw(s);
        EXPECT_EQ(geometry.textscalex, c.scale) << int(c.mode);
        EXPECT_EQ(geometry.textscaley, c.scale) << int(c.mode);
    }
}

TEST_F(TextEvents, BackgroundOfAnItemOnTheSmallScreen) {
    // Colour 3 text over black has background 0; over teal (9) it is 9; a
    // diagonal all in the item's own colour gives that colour.
    backbuffer.fill(colour(0));
    EXPECT_EQ(textbackground(100, 100, 3, 'A'), 0);
    rasterbox(200, 200, 260, 260, colour(9), false);
    EXPECT_EQ(textbackground(210, 210, 3, 'A'), 9);
    rasterbox(300, 300, 360, 360, colour(3), false);
    EXPECT_EQ(textbackground(310, 310, 3, 'A'), 3);
    // The first differing pixel of the diagonal decides.
    backbuffer.put(313, 313, colour(12));
    EXPECT_EQ(textbackground(310, 310, 3, 'A'), 12);
    // Text that starts on a box's top line meets the line once on the
    // diagonal: the area behind the text, met more often, decides.
    rasterbox(400, 400, 460, 460, colour(14), false);
    rasterbox(400, 400, 460, 400, colour(11), false);
    EXPECT_EQ(textbackground(410, 400, 3, 'A'), 14);
}

TEST_F(TextEvents, BackgroundOfAnItemOnTheLargerScreens) {
    mode(2);
    backbuffer.fill(colour(5));  // colours 1-7 never count
    EXPECT_EQ(textbackground(100, 100, 3, 'A'), 0);
    backbuffer.put(101, 101, colour(20));  // any colour from 8 up beats 0
    EXPECT_EQ(textbackground(100, 100, 3, 'A'), 20);
    // The most frequent wins; a later index wins a tie.
    rasterbox(200, 200, 203, 205, colour(30), false);
    rasterbox(204, 200, 207, 205, colour(40), false);
    EXPECT_EQ(textbackground(200, 200, 3, 'W'), 40);
    rasterbox(200, 200, 220, 220, colour(9), false);
    EXPECT_EQ(textbackground(200, 200, 3, 'W'), 9);
}

TEST_F(TextEvents, FontDefinitionAndReload) {
    // b2 = 52 and b7 = 0: bytes 8-58 become the current record, bytes 3-6 of
    // it the reference height (0.0 means 480).
    FONTRECORD rec = basefontrecord();
    rec.pointsize = 12;
    setfacename(rec, "Courier New");
    std::vector<uint8_t> ev(59, 0);
    ev[0] = 0x99;
    ev[1] = 3;
    ev[2] = 52;
    std::memcpy(ev.data() + 8, &rec, 51);
    float zero = 0.0f;
    std::memcpy(ev.data() + 11, &zero, 4);
    ev.push_back(0xFF);
    textstate.refheight = 123.0f;
    drawtwindow(ev.data(), ev.size());
    EXPECT_EQ(textstate.fontspecified, 255);
    EXPECT_EQ(textstate.refheight, kDefaultRefHeight);
    EXPECT_EQ(winshell.currentfont[0], 12);
    EXPECT_EQ(std::memcmp(winshell.currentfont + 19, "Courier New", 11), 0);
    EXPECT_EQ(count(3), 0);  // a control event draws nothing

    // Font reload: record 1 of "winfont.dat" becomes the user's and the
    // current record.
    FONTRECORD saved = basefontrecord();
    saved.pointsize = 9;
    testsupport::writeFile(path("winfont.dat"),
                           std::string(reinterpret_cast<const char*>(&saved), sizeof saved));
    uint8_t reload[9] = {0x99, 255, 1, 0, 0, 0, 0, 255, 0xFF};
    drawtwindow(reload, sizeof reload);
    EXPECT_EQ(textstate.fontspecified, 0);
    EXPECT_EQ(winshell.userfont[0], 9);
    EXPECT_EQ(winshell.currentfont[0], 9);

    // A font reset copies the user's record back.
    winshell.currentfont[0] = 77;
    uint8_t reset[2] = {0x80, 0xFF};
    drawtwindow(reset, sizeof reset);
    EXPECT_EQ(winshell.currentfont[0], 9);
}

TEST_F(TextEvents, FontTextDrawsTheRestOfTheItemAtOnce) {
    FONTRECORD rec = basefontrecord();
    rec.pointsize = 10;
    setfacename(rec, "Courier New");
    std::memcpy(winshell.currentfont, &rec, sizeof rec);
    textstate.fontspecified = 255;
    Stream s;
    twtest::cells(s, 80, 30);
    twtest::text(s, 0x98, 6, twtest::vx(16), twtest::vy(16), "Race 7");
    render(s);
    ASSERT_NE(textstate.itemfont, nullptr);
    EXPECT_GT(count(6), 20);
    // Only the text colour, its shadow and the background: no smoothing.
    for (uint32_t p : backbuffer.pixels) ASSERT_TRUE(p == colour(0) || p == colour(6));
    // A cell-size event releases the item's font.
    uint8_t ev[5] = {0xB3, 0, 80, 0, 30};
    settextscale(ev, 5);
    EXPECT_EQ(textstate.itemfont, nullptr);
}

// ---- Glyph tables --------------------------------------------------------------------------

TEST(GlyphTables, PackingRoundTrips) {
    GLYPHBITS g;
    for (uint8_t size : {8, 12, 16}) {
        g = GLYPHBITS{};
        g.size = size;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                if ((x * 7 + y * 3) % 5 == 0) g.rows[y] = uint16_t(g.rows[y] | (0x8000 >> x));
        g.offset = 2;
        g.advance = uint8_t(size - 1);
        GLYPHBITS back;
        if (size == 8) {
            std::vector<uint8_t> table(kGlyph8TableBytes);
            packglyph8page(g, table.data() + 8 * 'Q');
            for (auto& b : table) b ^= 0xFF;  // loading inverts the page
            back = glyph8(table.data(), 'Q');
        } else if (size == 12) {
            std::vector<uint8_t> table(kFnt12Bytes);
            packglyph12(g, table.data() + kFnt12Record * 'Q');
            back = glyph12(table.data(), 'Q');
            EXPECT_EQ(back.offset, 2);
            EXPECT_EQ(back.advance, 11);
        } else {
            std::vector<uint8_t> table(kFnt16Bytes);
            packglyph16(g, table.data() + kFnt16Record * 'Q');
            back = glyph16(table.data(), 'Q');
            EXPECT_EQ(back.advance, 15);
        }
        for (int y = 0; y < size; y++) EXPECT_EQ(back.rows[y], g.rows[y]) << int(size) << " row " << y;
    }
    // The 12x12 layout: row 0 is byte 0 and the high nibble of byte 1, row 1
    // the low nibble of byte 1 and byte 2; a 0 bit is ink.
    std::vector<uint8_t> t(kFnt12Bytes, 0xFF);
    t[0] = 0x7F;  // pixel 0 of row 0
    t[1] = 0xEE;  // pixel 11 of row 0, pixel 3 of row 1
    t[2] = 0xFE;  // pixel 11 of row 1
    GLYPHBITS r = glyph12(t.data(), 0);
    EXPECT_TRUE(r.ink(0, 0));
    EXPECT_TRUE(r.ink(11, 0));
    EXPECT_TRUE(r.ink(3, 1));
    EXPECT_TRUE(r.ink(11, 1));
    EXPECT_FALSE(r.ink(1, 0));
}

TEST_F(TextEvents, GlyphsLoadFromTheScreenFileAndItsFolder) {
    // The staged screen file has the 8x8 glyphs at page 21, offset 1152.
    EXPECT_EQ(screenfilefolder(), "\\TORVROOT\\");
    GLYPHBITS a = glyph8(DYNPTR->glyphs1, 'A'), space = glyph8(DYNPTR->glyphs1, ' ');
    int ink = 0;
    for (int y = 0; y < 8; y++) ink += __builtin_popcount(a.rows[y]) + __builtin_popcount(space.rows[y]);
    EXPECT_GT(ink, 8);
    EXPECT_EQ(glyph12(textstate.glyphs12.data(), 'A').advance > 0, true);

    // A missing 12x12 file leaves its table as it was; a missing page ends
    // the program with the file's name on the status line.
    auto before = textstate.glyphs12;
    testsupport::writeFile(path("CHAR12X12.FNT"), "short");
    EXPECT_TRUE(loadglyphs());
    EXPECT_EQ(textstate.glyphs12, before);

    int exits = 0;
    static int* exitcount = nullptr;
    exitcount = &exits;
    services.exitprogram = [] { ++*exitcount; };
    testsupport::writeFile(path("TAMBRO.SCR"), std::string(3200, '\xFF'));
    textstate.loadedmode = 0;
    loadfonts();
    EXPECT_EQ(exits, 1);
    ASSERT_FALSE(twtest::messages.empty());
    EXPECT_EQ(twtest::messages.back(), "File \\TORVROOT\\TAMBRO.SCR, not found");
    services = SERVICES{};
}

// ---- Colours ---------------------------------------------------------------------------------

TEST_F(TextEvents, DefaultColourTablesInBothSets) {
    // Without "defaultcolors.dat": 0 black, 1-15 a built-in set, 16-255 the
    // palette's entries 8-247.
    const uint32_t standard[16] = {0,        0xFFFF00, 0xFF00FF, 0xFFFFFF, 0x0000FF, 0x00FF00,
                                   0xFF0000, 0x00FFFF, 0x808080, 0x808000, 0x800080, 0xC0C0C0,
                                   0x000080, 0x008000, 0x800000, 0x008080};
    const uint32_t blind[16] = {0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x00FFFF,
                                0, 0,        0,        0xFFFFFF, 0,        0,        0,        0};
    for (bool cb : {false, true}) {
        colourblind = cb;
        loadpalette();
        for (int i = 0; i < 16; i++) EXPECT_EQ(colourtable[size_t(i)], (cb ? blind : standard)[i]) << i;
        for (int i = 16; i < 256; i++) {
            const uint8_t* e = logpalette.entries[i - 8];
            EXPECT_EQ(colourtable[size_t(i)], uint32_t(e[0] | e[1] << 8 | e[2] << 16)) << i;
        }
    }
    colourblind = false;
}

TEST_F(TextEvents, PaletteFileIsWrittenToTheHomeFolderWhenMissing) {
    // The staged home ships none; loading writes the system palette there.
    std::remove(path("palette.ini").c_str());
    loadpalette();
    std::string written = testsupport::readFile(path("palette.ini"));
    ASSERT_EQ(written.size(), 1032u);
    EXPECT_EQ(uint8_t(written[0]), 0x00);
    EXPECT_EQ(uint8_t(written[1]), 0x03);
    EXPECT_EQ(uint8_t(written[2]), 0x00);
    EXPECT_EQ(uint8_t(written[3]), 0x01);
    LOGPALETTE sys = systempalette();
    EXPECT_EQ(std::memcmp(written.data(), &sys, sizeof sys), 0);

    // A palette file of the right size is taken as it is.
    std::string custom = written;
    custom[4 + 4 * 8] = char(0x12);  // entry 8 red -> colour 16
    testsupport::writeFile(path("palette.ini"), custom);
    loadpalette();
    EXPECT_EQ(colourtable[16] & 0xFF, 0x12u);

    // A whole "defaultcolors.dat" is the table; a short one is ignored.
    std::string table(1024, '\0');
    table[4 * 3] = char(0x44);
    testsupport::writeFile(path("defaultcolors.dat"), table);
    loadpalette();
    EXPECT_EQ(colourtable[3], 0x44u);
    EXPECT_EQ(colourtable[1], 0u);
    testsupport::writeFile(path("defaultcolors.dat"), table.substr(0, 1000));
    loadpalette();
    EXPECT_EQ(colourtable[3], 0xFFFFFFu);
}

// ---- Symbols -----------------------------------------------------------------------------------

namespace {

// A "moxtbl.dat" record: bytes 1-2, byte 3 the offset (less 4) of the
// sub-records, each 11 bytes plus its byte 10.
std::string symbolrecord(std::initializer_list<std::pair<uint16_t, uint8_t>> subs, uint8_t start = 0) {
    std::string r(1000, '\0');
    r[1] = 'S';
    r[2] = 'Y';
    r[3] = char(start);
    size_t off = size_t(start) + 4;
    for (auto [picture, extra] : subs) {
        // The header of a sub-record that does not fit is still written.
        if (off + 11 > 1000) break;
        r[off] = char(picture >> 8);
        r[off + 1] = char(picture);
        r[off + 10] = char(extra);
        off += 11 + extra;
        if (off > 1000) break;
    }
    return r;
}

std::string picturerecord(const std::vector<uint8_t>& stream, int declared = -1) {
    std::string r(320, '\0');
    int len = declared >= 0 ? declared : int(stream.size()) + 13;
    r[3] = char(len >> 8);
    r[4] = char(len);
    for (size_t i = 0; i < stream.size() && 13 + i < 320; i++) r[13 + i] = char(stream[i]);
    return r;
}

} // namespace

TEST_F(TextEvents, SymbolsAndPicturesLoadWithinTheirRecords) {
    std::string mox = symbolrecord({{2, 0}, {9, 3}}) +  // symbol 1: picture 2
                      symbolrecord({{1, 5}, {3, 0}}) +  // symbol 2: 1 means "the next one": 3
                      symbolrecord({{4, 250}, {5, 250}, {6, 250}, {7, 250}}, 200) +  // cut by its record
                      std::string(999, '\x07');        // a partial record is not read
    testsupport::writeFile(path("moxtbl.dat"), mox);
    std::string lib = picturerecord({0xAA, 4, 0, 0, 0, 0, 0x27, 0x10, 0x27, 0x10}) +
                      picturerecord({0xAA, 5, 0, 0, 0, 0, 0x27, 0x10, 0x27, 0x10}) +
                      picturerecord({}, 5000) +  // declares more than a record holds
                      picturerecord({}, 3);      // declares less than nothing
    testsupport::writeFile(path("tw.lib"), lib);

    EXPECT_EQ(loadsymbols(), 0);
    EXPECT_EQ(textstate.symbolcount, 3);
    EXPECT_EQ(symbolpicture(1), 2);
    EXPECT_EQ(symbolpicture(2), 3);
    EXPECT_EQ(symbolpicture(3), 4);
    EXPECT_EQ(symbolpicture(4), -1);
    EXPECT_EQ(symbolpicture(0), -1);
    EXPECT_EQ(twstate.picturecount, 5);
    EXPECT_EQ(DYNPTR->pictable[2] - DYNPTR->pictable[1], 10);
    EXPECT_EQ(DYNPTR->pictable[4] - DYNPTR->pictable[3], 307);
    EXPECT_EQ(DYNPTR->pictable[5] - DYNPTR->pictable[4], 0);
    EXPECT_EQ(textstate.longestpicture, 307);

    // Without the files: -1.
    std::remove(path("tw.lib").c_str());
    EXPECT_EQ(loadsymbols(), -1);
    std::remove(path("moxtbl.dat").c_str());
    EXPECT_EQ(loadsymbols(), -1);
}

TEST_F(TextEvents, LoadedSymbolDrawsItsPictureInTheBox) {
    // Symbol 1 names picture 2, which fills its box with colour 5.
    testsupport::writeFile(path("moxtbl.dat"), symbolrecord({{2, 0}}));
    testsupport::writeFile(path("tw.lib"),
                           picturerecord({0xAA, 4, 0, 0, 0, 0, 0x27, 0x10, 0x27, 0x10}) +
                               picturerecord({0xAA, 5, 0, 0, 0, 0, 0x27, 0x10, 0x27, 0x10}));
    ASSERT_EQ(loadsymbols(), 0);
    Stream s;
    s.b(0xD2).box(0, 0, 5000, 5000).w(0).w(1);
    draw(s);
    EXPECT_TRUE(twtest::messages.empty());
    EXPECT_EQ(px(100, 100), colour(5));
    EXPECT_EQ(px(400, 300), colour(0));
    EXPECT_EQ(count(4), 0);
}

TEST_F(TextEvents, SymbolThatIsNotLoadedShowsTheMessage) {
    Stream s;
    s.b(0xD5).box(0, 0, 5000, 5000).w(3);
    draw(s);
    ASSERT_EQ(twtest::messages.size(), 1u);
    EXPECT_EQ(twtest::messages[0], kNoSymbolsText);
    EXPECT_EQ(count(4), 0);
}

// A field's new text replaces the one before it whole on every screen: on
// the larger screens the glyphs are proportional and blanks narrower than
// letters, so a short text padded with blanks used to leave the tail of a
// longer one. No field text runs past its box either.
TEST_F(TextEvents, FieldsNewTextClearsItsWholeBox) {
    const std::string older = "RE-CHECKING PROGRAMS WITHOUT CHART FILES RECENTLY DOWNLOADED";
    const std::string newer = "TORVANE HAS COMPLETED THE CONVERSION";
    const int width = 70;
    // The progress form's field: white on navy, 70 columns from column 5.
    auto page = [&] {
        Stream s;
        s.b(0x81).fill(14, 0, 0, 10000, 10000);
        s.b(0x98).b(0x80 | 3).b(uint8_t(width)).pt(twtest::vx(40), twtest::vy(112));
        for (int i = 0; i < width; i++) s.b(' ');
        s.end();
        backbuffer.fill(colour(0));
        buildfields(s.bytes.data(), s.bytes.size(), 0, kPrepassDraw);
    };
    auto show = [&](const std::string& text) {
        setfieldtext(findfield(kPtText, 1), text.c_str(), ' ');
        drawfields();
    };
    for (uint8_t m : {1, 2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(m));
        mode(m);
        page();
        show(newer);
        const std::vector<uint32_t> fresh = pixels();
        page();
        show(older);
        show(newer);
        const std::vector<uint32_t> after = pixels();
        ASSERT_EQ(after.size(), fresh.size());
        size_t differ = 0;
        for (size_t i = 0; i < after.size(); i++) differ += after[i] != fresh[i];
        EXPECT_EQ(differ, 0u);

        // A field of capitals to its full width stays inside its box.
        page();
        show(std::string(width, 'W'));
        const int right = pixelx(twtest::vx(40)) + width * geometry.columnwidth;
        const uint32_t navy = colourpixel(14);
        for (int y = 0; y < (geometry.H + 1) / 4; y++)
            for (int x = right + 1; x <= geometry.W; x++)
                ASSERT_EQ(backbuffer.get(x, y), navy) << x << "," << y;
    }
}

// glyphblit against the raster rule it documents, cell by cell over a
// patterned screen: glyphs clipped at every edge, colour-table entry 0 black
// (only inked cells change) and not.
TEST_F(TextEvents, GlyphBlitFollowsItsRasterRuleInEveryCell) {
    GLYPHBITS g;
    g.size = 16;
    for (int y = 0; y < 16; y++) g.rows[y] = uint16_t(0x8001u | (0x0FF0u >> (y % 5)) | (y * 0x1111u));
    const int w = backbuffer.width, h = backbuffer.height;
    const int at[][2] = {{40, 40}, {-7, 10}, {10, -9}, {w - 5, 20}, {30, h - 3}, {-15, -15},
                         {w - 1, h - 1}, {w + 3, 5}};
    const uint32_t saved = colourtable[0];
    for (uint32_t none : {saved, uint32_t(0x00404040)}) {
        colourtable[0] = none;
        const uint32_t p = colourpixel(9), ink = colourpixel(3), blank = colourpixel(0);
        for (const auto& a : at) {
            for (size_t i = 0; i < backbuffer.pixels.size(); i++)
                backbuffer.pixels[i] = uint32_t(i * 2654435761u) & 0x00FFFFFF;
            std::vector<uint32_t> want(backbuffer.pixels.begin(), backbuffer.pixels.end());
            for (int y = std::max(0, a[1]); y < std::min(h, a[1] + 16); y++)
                for (int x = std::max(0, a[0]); x < std::min(w, a[0] + 16); x++) {
                    uint32_t& was = want[size_t(y) * backbuffer.pitch + x];
                    was = ((was ^ p) & (g.ink(x - a[0], y - a[1]) ? ink : blank)) ^ was;
                }
            GLYPHDRAW d;
            d.x = a[0], d.y = a[1], d.brush = 9, d.opaque = false;
            glyphblit(g, d);
            const auto diff = std::mismatch(want.begin(), want.end(), backbuffer.pixels.begin());
            EXPECT_TRUE(diff.first == want.end())
                << "glyph at " << a[0] << "," << a[1] << ", colour 0 " << none << ": pixel "
                << (diff.first - want.begin());
        }
    }
    colourtable[0] = saved;
}
