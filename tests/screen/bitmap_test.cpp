// Bitmap files and sub-pages in a box (event 0xEA), and the bitmap reader's
// refusal of malformed files.
#include "tests/screen/textfixture.h"

#include <cstring>
#include <functional>

using namespace screen;
using twtest::Stream;

namespace {

// Writes v little-endian, low byte first, into the four bytes from `at`. The string must already
// hold them, since indexing does not grow it. For example, 0x11223344 at 2 stores 44 33 22 11.
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + size_t(i)] = char(v >> (8 * i));
}
void put16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v);
    s[at + 1] = char(v >> 8);
}

// A bitmap file of w x h pixels at `bpp` bits: pixel (x, y) is value(x, y),
// a colour index for 1-8 bits (palette entry i is (i, 2i, 255 - i)) or an
// 0x00RRGGBB colour for 24 and 32 bits.
std::string makebmp(int w, int h, int bpp, const std::function<uint32_t(int, int)>& value,
                    bool topdown = false) {
    // Number of palette entries: 2 for 1 bit, 256 for 8 bits, and none for 24 and 32 bits, whose
    // pixels carry their own colour.
    const int colours = bpp <= 8 ? 1 << bpp : 0;
    // Rows are padded to a multiple of 4 bytes. For example, 13 pixels at 4 bits is 52 bits, and
    // (52 + 31) / 32 * 4 gives 8 bytes.
    const size_t stride = (size_t(w) * bpp + 31) / 32 * 4;
    // Pixel data starts after the 14-byte file header, the 40-byte info header and 4 bytes per
    // palette entry. At 8 bits that is 54 + 1024 = 1078.
    const size_t bits = 54 + size_t(colours) * 4;
    // Zero-filled so the OR writes of 1- and 4-bit pixels start from clear bytes and row padding
    // stays zero.
    std::string f(bits + stride * size_t(h), '\0');
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 2, uint32_t(f.size()));
    put32(f, 10, uint32_t(bits));
    put32(f, 14, 40);
    put32(f, 18, uint32_t(w));
    // A negative height marks a file that stores its top row first.
    put32(f, 22, uint32_t(topdown ? -h : h));
    put16(f, 26, 1);
    put16(f, 28, uint16_t(bpp));
    // Offset 46 is the colour count; the tests below lower it without moving the pixel offset.
    put32(f, 46, uint32_t(colours));
    // Each entry is stored blue, green, red, with its fourth byte left zero.
    for (int i = 0; i < colours; i++) {
        f[54 + size_t(i) * 4] = char(255 - i);  // blue
        f[55 + size_t(i) * 4] = char(2 * i);    // green
        f[56 + size_t(i) * 4] = char(i);        // red
    }
    for (int y = 0; y < h; y++) {
        // A bottom-up file stores the last picture row first, so row y goes to file row h - 1 - y.
        size_t row = bits + stride * size_t(topdown ? y : h - 1 - y);
        for (int x = 0; x < w; x++) {
            uint32_t v = value(x, y);
            switch (bpp) {
            // The leftmost pixel takes the high bit. For example, x = 9 lands in byte 1 at bit 6.
            // A value must fit the depth, or it spills into its neighbours.
            case 1: f[row + size_t(x) / 8] = char(f[row + size_t(x) / 8] | (v << (7 - x % 8))); break;
            // Even x takes the high nibble and odd x the low one.
            case 4: f[row + size_t(x) / 2] = char(f[row + size_t(x) / 2] | (v << (x % 2 ? 0 : 4))); break;
            case 8: f[row + size_t(x)] = char(v); break;
            // 24 and 32 bits store blue, green, red from the low bytes of v. At 32 bits the fourth
            // byte stays zero.
            default: {
                size_t at = row + size_t(x) * size_t(bpp / 8);
                f[at] = char(v);
                f[at + 1] = char(v >> 8);
                f[at + 2] = char(v >> 16);
            }
            }
        }
    }
    return f;
}

// The 0x00RRGGBB colour the reader should give for palette index i. For example, i = 1 gives
// 0x0102FE. The & 0xFF wraps green past 127, as char(2 * i) does in makebmp.
uint32_t paletteColour(uint32_t i) { return i << 16 | (2 * i & 0xFF) << 8 | (255 - i); }

// A refusal records a test failure, but img is still returned. `why` is passed on for the reader's
// reason.
BMPIMAGE decode(const std::string& f, std::string* why = nullptr) {
    BMPIMAGE img;
    EXPECT_TRUE(readbmp(reinterpret_cast<const uint8_t*>(f.data()), f.size(), img, why));
    return img;
}

// Counts as refused only if readbmp returns false and leaves no pixels behind.
bool refused(const std::string& f) {
    BMPIMAGE img;
    return !readbmp(reinterpret_cast<const uint8_t*>(f.data()), f.size(), img) && img.pixels.empty();
}

} // namespace

TEST(BitmapReader, EachDepthDecodes) {
    // Index values 0 and 1 fit every depth. A width of 13 pads the rows at each depth and leaves
    // the last 1-bit byte partly used.
    auto index = [](int x, int y) { return uint32_t((x + 2 * y) % 2); };
    for (int bpp : {1, 4, 8}) {
        BMPIMAGE img = decode(makebmp(13, 3, bpp, index));
        ASSERT_EQ(img.width, 13);
        ASSERT_EQ(img.height, 3);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 13; x++)
                EXPECT_EQ(img.pixels[size_t(y * 13 + x)], paletteColour(index(x, y))) << bpp;
    }
    // Every pixel has its own colour, so any swap of rows or columns shows, in both row orders.
    auto rgb = [](int x, int y) { return uint32_t(x * 0x10 << 16 | y * 0x20 << 8 | 0x33); };
    for (int bpp : {24, 32}) {
        for (bool topdown : {false, true}) {
            BMPIMAGE img = decode(makebmp(5, 4, bpp, rgb, topdown));
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 5; x++) EXPECT_EQ(img.pixels[size_t(y * 5 + x)], rgb(x, y));
        }
    }
    // A colour table shorter than the pixels can name: missing entries are black.
    std::string f = makebmp(4, 1, 8, [](int x, int) { return uint32_t(x); });
    // With the count at 2, entries 0 and 1 exist while indexes 2 and 3 name none. The pixel offset
    // stays at 1078.
    put32(f, 46, 2);
    BMPIMAGE img = decode(f);
    EXPECT_EQ(img.pixels[1], paletteColour(1));
    EXPECT_EQ(img.pixels[3], 0u);
}

TEST(BitmapReader, MalformedHeadersAreRefused) {
    // x ^ y gives indexes 0 to 7. An 8 x 8 picture at 8 bits has an 8-byte stride, so the pixels
    // take 64 bytes after offset 1078. A height of 9 needs 72 bytes and runs past the end, and an
    // offset of 60 falls inside the 1024-byte table.
    const std::string good = makebmp(8, 8, 8, [](int x, int y) { return uint32_t(x ^ y); });
    struct Case {
        const char* what;
        std::function<void(std::string&)> spoil;
    } cases[] = {
        {"magic", [](std::string& f) { f[0] = 'X'; }},
        {"file size past the end", [](std::string& f) { put32(f, 2, uint32_t(f.size() + 1)); }},
        {"offset past the end", [](std::string& f) { put32(f, 10, 0x7FFFFFF0); }},
        {"offset inside the colour table", [](std::string& f) { put32(f, 10, 60); }},
        {"header size 12", [](std::string& f) { put32(f, 14, 12); }},
        {"header size huge", [](std::string& f) { put32(f, 14, 0xFFFFFFF0); }},
        {"width 0", [](std::string& f) { put32(f, 18, 0); }},
        {"width negative", [](std::string& f) { put32(f, 18, 0x80000000); }},
        {"width huge", [](std::string& f) { put32(f, 18, 100000); }},
        {"height 0", [](std::string& f) { put32(f, 22, 0); }},
        {"height most negative", [](std::string& f) { put32(f, 22, 0x80000000); }},
        {"rows past the end", [](std::string& f) { put32(f, 22, 9); }},
        {"planes", [](std::string& f) { put16(f, 26, 2); }},
        {"16 bits", [](std::string& f) { put16(f, 28, 16); }},
        {"0 bits", [](std::string& f) { put16(f, 28, 0); }},
        {"run-length compression", [](std::string& f) { put32(f, 30, 1); }},
        {"more colours than 8 bits name", [](std::string& f) { put32(f, 46, 257); }},
        {"colour count huge", [](std::string& f) { put32(f, 46, 0x40000000); }},
    };
    // Each case spoils a fresh copy, so exactly one field is wrong at a time.
    for (const auto& c : cases) {
        std::string f = good;
        c.spoil(f);
        EXPECT_TRUE(refused(f)) << c.what;
    }
    // Every cut of a good file is refused or read within what it holds (the
    // sanitizer build checks the "within").
    for (size_t n = 0; n < good.size(); n++) EXPECT_TRUE(refused(good.substr(0, n))) << n;
    // Shows that the refusals above come from the spoiled fields, not from a reader that refuses
    // everything.
    EXPECT_FALSE(refused(good));
}

namespace {

struct BitmapEvents : twtest::TextTest {
    // Event 0xEA: frame colour, box, frame width, page, file name.
    static Stream& bitmap(Stream& s, uint8_t colour, uint16_t x1, uint16_t y1, uint16_t x2,
                          uint16_t y2, uint8_t page, std::string_view name) {
        // The name is preceded by a one-byte length, so names must stay under 256 characters. The
        // frame width is always sent as 0.
        s.b(0xEA).b(colour).box(x1, y1, x2, y2).w(0).b(page).b(uint8_t(name.size()));
        for (char c : name) s.b(uint8_t(c));
        return s;
    }
};

} // namespace

TEST_F(BitmapEvents, EightBitPictureSitsAtTheBoxCornerAtItsOwnSize) {
    // A box of 200 x 100 pixels from pixel (100, 100) on the 640 x 480
    // screen; its top is raised by 100 / 60 rows, to 98.
    auto value = [](int x, int y) { return uint32_t((x / 10 + y / 10) % 4 + 1); };
    // The picture is 100 x 50, half the box each way, to show it is drawn unscaled.
    testsupport::writeFile(path("photo.bmp"), makebmp(100, 50, 8, value));
    backbuffer.fill(colour(11));
    Stream s;
    const uint16_t x1 = twtest::vx(100), y1 = twtest::vy(100);
    bitmap(s, 3, x1, y1, uint16_t(x1 + 3130), uint16_t(y1 + 2088), 0, "photo.bmp");
    draw(s);
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 100; x++)
            ASSERT_EQ(px(100 + x, 98 + y), paletteColour(value(x, y))) << x << "," << y;
    // The pixels just right of, below and left of the picture keep the background, so the picture
    // is neither stretched nor shifted.
    EXPECT_EQ(px(200, 98), colour(11));
    EXPECT_EQ(px(100, 148), colour(11));
    EXPECT_EQ(px(99, 98), colour(11));
    // After the event no viewport is active and the full screen width is restored.
    EXPECT_EQ(geometry.viewport.active, 0);
    EXPECT_EQ(geometry.viewport.ex, geometry.W);
}

TEST_F(BitmapEvents, BrokenBitmapShowsTheFailureAndNoPicture) {
    std::string f = makebmp(20, 20, 8, [](int, int) { return 7u; });
    // A 16-bit depth, which the reader refuses.
    put16(f, 28, 16);
    testsupport::writeFile(path("broken.BMP"), f);
    backbuffer.fill(colour(0));
    Stream s;
    bitmap(s, 5, 0, 0, 5000, 5000, 0, "broken.BMP");
    draw(s);
    // "LoadBitmap Failed" at (100, 100) in the current colour (the frame's).
    int shown = 0;
    // Counts frame-colour pixels in the area where the message is drawn.
    for (int y = 100; y < 120; y++)
        for (int x = 100; x < 240; x++) shown += px(x, y) == colour(5);
    EXPECT_GT(shown, 20);
    // Every colour-5 pixel lies in that area, so nothing else is drawn in the frame colour.
    EXPECT_EQ(shown, count(5));
    for (uint32_t p : backbuffer.pixels) ASSERT_NE(p, paletteColour(7));

    // A name without ".bmp" or ".BMP", or a missing file, draws nothing.
    for (const char* name : {"photo.png", "missing.bmp"}) {
        backbuffer.fill(colour(0));
        Stream t;
        bitmap(t, 5, 0, 0, 5000, 5000, 0, name);
        draw(t);
        EXPECT_EQ(count(0), int(backbuffer.pixels.size())) << name;
    }
}

TEST_F(BitmapEvents, SubPageIsDrawnInsideTheBoxFromTheCachedFile) {
    // A screen file whose page 3 fills its whole viewport with colour 5.
    std::string file;
    // Pages 1, 2 and 3 fill with colours 1, 2 and 5, so only page 3 shows colour 5.
    for (uint8_t c : {1, 2, 5}) {
        Stream p;
        p.fill(c, 0, 0, 10000, 10000).end();
        auto page = p.page();
        file.append(page.begin(), page.end());
    }
    testsupport::writeFile(path("PARTS.SCR"), file);
    // The current screen and page are set to other values so the test can check that they are
    // kept.
    std::strcpy(DYNPTR->curscreen, "MAIN.PLT");
    twstate.curpage = 7;
    backbuffer.fill(colour(0));
    Stream s;
    // Two boxes take the same page from the same file. The single open checked below shows the
    // second uses the cached file.
    bitmap(s, 3, 5000, 5000, 10000, 10000, 3, "PARTS.SCR");
    bitmap(s, 3, 0, 0, 2000, 2000, 3, "PARTS.SCR");
    draw(s);
    // (400, 300) lies in the first box and (50, 50) in the second, while (200, 100) lies between
    // them.
    EXPECT_EQ(px(400, 300), colour(5));
    EXPECT_EQ(px(50, 50), colour(5));
    EXPECT_EQ(px(200, 100), colour(0));
    EXPECT_EQ(count(1), 0);
    EXPECT_EQ(count(2), 0);
    EXPECT_EQ(subpagefile.opens, 1);
    // The page on screen stays the current page.
    EXPECT_STREQ(DYNPTR->curscreen, "MAIN.PLT");
    EXPECT_EQ(twstate.curpage, 7);
    EXPECT_EQ(geometry.viewport.active, 0);

    // A page the file does not have draws nothing.
    backbuffer.fill(colour(0));
    Stream t;
    bitmap(t, 3, 0, 0, 10000, 10000, 9, "PARTS.SCR");
    draw(t);
    // Page 9 is past the three stored pages, so the whole screen keeps colour 0.
    EXPECT_EQ(count(0), int(backbuffer.pixels.size()));
}

TEST_F(BitmapEvents, InsideAViewportOnlyTheFrameIsDrawn) {
    testsupport::writeFile(path("photo.bmp"), makebmp(100, 50, 8, [](int, int) { return 9u; }));
    backbuffer.fill(colour(0));
    Stream s;
    // A viewport is active when the bitmap event arrives.
    s.viewport(0, 0, 5000, 5000);
    bitmap(s, 6, 1000, 1000, 9000, 9000, 0, "photo.bmp");
    s.b(0xBB);
    draw(s);
    // The frame colour appears, but no picture pixel does.
    EXPECT_GT(count(6), 0);
    for (uint32_t p : backbuffer.pixels) ASSERT_NE(p, paletteColour(9));
}
