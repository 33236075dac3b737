// Fonts: the face substitutes, the window system's height rule, one-bit
// rendering and Windows-1252 characters.
#include "platform/font.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using namespace platform;

namespace {

struct FontDeleter {
    void operator()(FONT* f) const { deleteFont(f); }
};
using FontPtr = std::unique_ptr<FONT, FontDeleter>;

FontPtr make(const char* face, int height, int weight = 400) {
    FONTSPEC s;
    s.face = face;
    s.height = height;
    s.weight = weight;
    return FontPtr(createFont(s));
}

} // namespace

TEST(Fonts, FacesOfTheProgramAreReplacedByFreeOnes) {
    EXPECT_EQ(substituteFace("Courier New"), "Liberation Mono");
    EXPECT_EQ(substituteFace("courier new"), "Liberation Mono");
    EXPECT_EQ(substituteFace("Small Fonts"), "DejaVu Sans");
    EXPECT_EQ(substituteFace("Some Face"), "Some Face");
    FontPtr f = make("Courier New", -13);
    ASSERT_TRUE(f);
    EXPECT_NE(fontFile(f.get()).find("LiberationMono"), std::string::npos) << fontFile(f.get());
    // An unknown face still gives a font.
    EXPECT_TRUE(make("No Such Face Anywhere", -13));
}

TEST(Fonts, HeightFollowsTheWindowSystemRule) {
    // Negative: the em; positive: the whole cell.
    FontPtr em = make("Courier New", -20), cell = make("Courier New", 20);
    FONTMETRICS a = fontMetrics(em.get()), b = fontMetrics(cell.get());
    EXPECT_GT(a.height, 20);
    EXPECT_LE(std::abs(b.height - 20), 1);
    // A fixed face advances every character alike; bold is no narrower.
    const uint8_t text[] = {'i', 'W', '.'};
    int w = textWidth(em.get(), text, 1);
    EXPECT_GT(w, 0);
    EXPECT_EQ(textWidth(em.get(), text, 3), 3 * w);
    // Silly sizes from a font record are kept within bounds.
    EXPECT_TRUE(make("Courier New", -100000));
    EXPECT_TRUE(make("Courier New", 0));
}

TEST(Fonts, TextIsDrawnInOneColourWithinTheClip) {
    FontPtr f = make("Courier New", -16, 700);
    ASSERT_TRUE(f);
    std::vector<uint32_t> px(100 * 40, 0x123456);
    PIXELTARGET t{px.data(), 100, 40, 100};
    const uint8_t text[] = {'A', 'g', 0x80, 0xE9};  // euro sign and e acute of Windows-1252
    int end = drawText(f.get(), text, 4, 2, 2, 0xFFFFFF, t);
    EXPECT_EQ(end, 2 + textWidth(f.get(), text, 4));
    std::set<uint32_t> colours(px.begin(), px.end());
    EXPECT_EQ(colours, (std::set<uint32_t>{0x123456, 0xFFFFFF}));
    // Each character has ink of its own (no missing-glyph boxes are equal to
    // one another by chance here).
    for (int i = 0; i < 4; i++) {
        std::vector<uint32_t> one(100 * 40, 0);
        PIXELTARGET o{one.data(), 100, 40, 100};
        drawText(f.get(), text + i, 1, 2, 2, 1, o);
        int ink = 0;
        for (uint32_t p : one) ink += p == 1;
        EXPECT_GT(ink, 4) << i;
    }
    // Nothing is drawn outside the clip rectangle.
    std::vector<uint32_t> clipped(100 * 40, 0);
    PIXELTARGET c{clipped.data(), 100, 40, 100};
    drawText(f.get(), text, 4, -5, -5, 7, c, CLIPRECT{10, 10, 20, 20});
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 100; x++)
            if (x < 10 || x > 20 || y < 10 || y > 20) {
                ASSERT_EQ(clipped[size_t(y * 100 + x)], 0u);
            }
    EXPECT_EQ(unicodeOf1252(0x80), char32_t(0x20AC));
    EXPECT_EQ(unicodeOf1252(0x81), char32_t(0x81));
    EXPECT_EQ(unicodeOf1252(0xE9), char32_t(0xE9));
}
