// The drawing primitives: pixel probes of each shape, the exclusive-or
// forms, flood fill, frames, pictures and the crosshair.
#include "tests/screen/drawfixture.h"

#include <cstring>
#include <set>

using namespace screen;
using twtest::Stream;

namespace {

class Draw : public twtest::DrawTest {
protected:
    // The pixels of colour c as (x, y) pairs.
    static std::set<std::pair<int, int>> where(uint8_t c) {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < backbuffer.height; y++)
            for (int x = 0; x < backbuffer.width; x++)
                if (px(x, y) == colour(c)) s.insert({x, y});
        return s;
    }
};

TEST_F(Draw, FillCoversItsBoxInclusive) {
    draw(Stream().fill(4, 0, 0, 5000, 5000));
    EXPECT_EQ(px(0, 0), colour(4));
    EXPECT_EQ(px(320, 240), colour(4));
    EXPECT_EQ(px(321, 0), 0u);
    EXPECT_EQ(px(0, 241), 0u);
    EXPECT_EQ(count(4), 321 * 241);
    EXPECT_EQ(twstate.fillcolour, 4);
}

TEST_F(Draw, LinesPaintBothEndsAndTheRasterLineLeavesOutItsEnd) {
    rasterline(10, 10, 20, 10, colour(3), false);
    EXPECT_EQ(px(10, 10), colour(3));
    EXPECT_EQ(px(19, 10), colour(3));
    EXPECT_EQ(px(20, 10), 0u);
    twstate.currentcolour = 5;
    twstate.xa = 10, twstate.ya = 20, twstate.xb = 20, twstate.yb = 25;
    drawline();
    EXPECT_EQ(px(10, 20), colour(5));
    EXPECT_EQ(px(20, 25), colour(5));
    EXPECT_EQ(count(5), 11);
    // A thick line of 3: three copies, each one pixel right and down.
    layout(1);
    twstate.currentcolour = 5;
    twstate.xa = 10, twstate.ya = 10, twstate.xb = 20, twstate.yb = 10;
    drawthickline(3);
    EXPECT_EQ(count(5), 33);
    EXPECT_EQ(px(22, 12), colour(5));
    EXPECT_EQ(twstate.xb, 20);
}

TEST_F(Draw, PolylinesSolidAndDashed) {
    // Three points: two segments solid, only the first dashed.
    draw(Stream().polyline(0x83, 5, {{0, 0}, {5000, 0}, {5000, 5000}}));
    EXPECT_EQ(px(100, 0), colour(5));
    EXPECT_EQ(px(320, 100), colour(5));
    layout(1);
    draw(Stream().polyline(0x87, 5, {{0, 0}, {5000, 0}, {5000, 5000}}));
    EXPECT_EQ(px(100, 0), colour(5));
    EXPECT_EQ(px(320, 100), 0u);
    // One point draws nothing.
    layout(1);
    draw(Stream().polyline(0x83, 5, {{100, 100}}));
    EXPECT_EQ(count(5), 0);
}

TEST_F(Draw, StrokeFollowsItsChainCodes) {
    // Count 0: only the start dot.
    draw(Stream().b(0x82).b(5).w(0).w(160).w(210).pt(5000, 5000));
    EXPECT_EQ(where(5), (std::set<std::pair<int, int>>{{320, 240}}));
    // 0x23: right, then down, one pixel step each (16 and 21 units per pixel).
    layout(1);
    draw(Stream().b(0x82).b(5).w(1).w(160).w(210).pt(5000, 5000).b(0x23));
    EXPECT_EQ(where(5), (std::set<std::pair<int, int>>{
                            {320, 240}, {330, 240}, {329, 240}, {321, 240}, {322, 240},
                            {323, 240}, {324, 240}, {325, 240}, {326, 240}, {327, 240},
                            {328, 240}, {330, 241}, {330, 242}, {330, 243}, {330, 244},
                            {330, 245}, {330, 246}, {330, 247}, {330, 248}, {330, 249},
                            {330, 250}}));
}

TEST_F(Draw, CircleIsTheSameWithItsPointsExchanged) {
    draw(Stream().circle(5, 2000, 5000, 4000, 5000));
    std::set<std::pair<int, int>> a = where(5);
    ASSERT_FALSE(a.empty());
    layout(1);
    draw(Stream().circle(5, 4000, 5000, 2000, 5000));
    EXPECT_EQ(where(5), a);
    // Left and right ends on the diameter, top and bottom at the radius.
    int32_t x1 = pixelx(2000), x2 = pixelx(4000), y = pixely(5000), r = (x2 - x1) / 2;
    EXPECT_TRUE(a.count({x1, y}));
    EXPECT_TRUE(a.count({x2 - 1, y}));
    EXPECT_TRUE(a.count({x1 + r, y - r}));
    EXPECT_FALSE(a.count({x1 + r, y}));  // an outline, not a disc
}

TEST_F(Draw, ArcPassesItsMiddlePoint) {
    // Upper half of a circle centred on (5000, 5000): through (5000, 3000).
    draw(Stream().arc(5, 3000, 5000, 5000, 5000 - 2670, 7000, 5000));
    auto pts = where(5);
    ASSERT_FALSE(pts.empty());
    int above = 0, below = 0;
    for (auto [x, y] : pts) (y < 238 ? above : below)++;
    EXPECT_GT(above, 100);
    EXPECT_LT(below, 12);
    // The same arc with its end points exchanged is the same arc.
    layout(1);
    draw(Stream().arc(5, 7000, 5000, 5000, 5000 - 2670, 3000, 5000));
    EXPECT_EQ(where(5), pts);
    // Three points on a horizontal line: the line between the outermost.
    layout(1);
    draw(Stream().arc(5, 2000, 5000, 1000, 5000, 3000, 5000));
    EXPECT_EQ(count(5), pixelx(3000) - pixelx(1000) + 1);
}

TEST_F(Draw, XorDrawingTwiceRestoresTheBuffer) {
    // A busy background so that XOR has something to work on.
    draw(Stream().fill(4, 0, 0, 6000, 6000).fill(6, 3000, 3000, 10000, 10000).outline(3, 100, 100, 9000, 9000));
    const std::vector<uint32_t> before = pixels();
    const Stream shapes[] = {
        Stream().polyline(0x83, 5, {{0, 0}, {9000, 7000}, {100, 9000}}),
        Stream().circle(7, 2000, 5000, 8000, 5000),
        Stream().arc(7, 3000, 5000, 5000, 2000, 7000, 5000),
        Stream().fill(2, 1000, 1000, 7000, 4000),
        Stream().flood(2, 9500, 9500),
        Stream().b(0x82).b(5).w(2).w(160).w(210).pt(5000, 5000).bs({0x56, 0x78}),
    };
    for (const Stream& s : shapes) {
        twstate.xormode = kXorMode;
        draw(s);
        EXPECT_NE(pixels(), before) << "event " << int(s.bytes[0]);
        twstate.xormode = kXorMode;
        draw(s);
        EXPECT_EQ(pixels(), before) << "event " << int(s.bytes[0]);
    }
}

TEST_F(Draw, FloodFillFillsTheRegionOfTheSeedColour) {
    draw(Stream().outline(3, 1000, 1000, 5000, 5000).flood(5, 3000, 3000));
    EXPECT_EQ(px(pixelx(3000), pixely(3000)), colour(5));
    EXPECT_EQ(px(pixelx(1000) + 1, pixely(1000) + 1), colour(5));
    EXPECT_EQ(px(pixelx(1000), pixely(3000)), colour(3));  // the border stays
    EXPECT_EQ(px(0, 0), 0u);                               // outside stays
    const int32_t inside = (pixelx(5000) - pixelx(1000) - 1) * (pixely(5000) - pixely(1000) - 1);
    EXPECT_EQ(count(5), inside);
    // The whole screen, and nothing inside an active viewport.
    layout(1);
    draw(Stream().flood(6, 0, 0));
    EXPECT_EQ(count(6), 640 * 480);
    layout(1);
    draw(Stream().fill(4, 0, 0, 3000, 3000));
    const std::vector<uint32_t> before = pixels();
    draw(Stream().viewport(0, 0, 5000, 5000).flood(5, 100, 100));
    EXPECT_EQ(pixels(), before);
}

TEST_F(Draw, FramesAreMitredAndAtLeastOnePixelWide) {
    // A bevel of width 0 is one pixel wide: an outline of the box.
    draw(Stream().frame(0xBD, 5, 1000, 1000, 3000, 3000, 0));
    std::set<std::pair<int, int>> flat = where(5);
    layout(1);
    draw(Stream().outline(5, 1000, 1000, 3000, 3000));
    EXPECT_EQ(where(5), flat);
    // A shadow of depth 0: the same one-pixel flat frame, no shadow.
    layout(1);
    draw(Stream().fill(4, 0, 0, 10000, 10000).frame(0xC0, 5, 1000, 1000, 3000, 3000, 0));
    EXPECT_EQ(where(5), flat);
    EXPECT_EQ(count(0), 0);
    // Raised: light on the left and top, colour 0 on the right and bottom.
    layout(1);
    draw(Stream().fill(4, 0, 0, 10000, 10000).frame(0xBE, 5, 1000, 1000, 3000, 3000, 100));
    const int32_t x1 = pixelx(1000), y1 = pixely(1000), x2 = pixelx(3000), y2 = pixely(3000);
    const int32_t w = pixelwidth(100);
    ASSERT_EQ(w, 7);
    EXPECT_EQ(px(x1, (y1 + y2) / 2), colour(5));
    EXPECT_EQ(px(x1 + w - 1, (y1 + y2) / 2), colour(5));
    EXPECT_EQ(px(x1 + w, (y1 + y2) / 2), colour(4));
    EXPECT_EQ(px(x2, (y1 + y2) / 2), colour(0));
    EXPECT_EQ(px(x2 - w + 1, (y1 + y2) / 2), colour(0));
    EXPECT_EQ(twstate.currentcolour, 0);
    // Sunken: the other way round.
    layout(1);
    draw(Stream().fill(4, 0, 0, 10000, 10000).frame(0xBF, 5, 1000, 1000, 3000, 3000, 100));
    EXPECT_EQ(px(x1, (y1 + y2) / 2), colour(0));
    EXPECT_EQ(px(x2, (y1 + y2) / 2), colour(5));
    // A shadow to the right and below lies outside the box.
    layout(1);
    draw(Stream().fill(4, 0, 0, 10000, 10000).frame(0xC0, 5, 1000, 1000, 3000, 3000, 100));
    EXPECT_EQ(px(x2 + 1, (y1 + y2) / 2), colour(0));
    EXPECT_EQ(px((x1 + x2) / 2, y2 + 1), colour(0));
    EXPECT_EQ(px(x1 - 1, (y1 + y2) / 2), colour(4));
    layout(1);
    draw(Stream().fill(4, 0, 0, 10000, 10000).frame(0xC1, 5, 1000, 1000, 3000, 3000, 100));
    EXPECT_EQ(px(x1 - 1, (y1 + y2) / 2), colour(0));
    EXPECT_EQ(px(x2 + 1, (y1 + y2) / 2), colour(4));
}

TEST_F(Draw, PixelColourIsTheFirstMatchingIndex) {
    colourtable[20] = colourtable[5];
    draw(Stream().fill(20, 0, 0, 1000, 1000));
    twstate.xa = 1, twstate.ya = 1;
    getpixelcolour();
    EXPECT_EQ(twstate.currentcolour, 5);
    colourtable[5] = 0x123456;
    getpixelcolour();
    EXPECT_EQ(twstate.currentcolour, 20);
    colourtable[20] = 0x654321;
    getpixelcolour();
    EXPECT_EQ(twstate.currentcolour, 0);
}

TEST_F(Draw, CrosshairOnThenOffLeavesTheScreen) {
    draw(Stream().fill(4, 0, 0, 5000, 5000).fill(6, 5000, 5000, 10000, 10000));
    const std::vector<uint32_t> before = pixels();
    twstate.xa = 300, twstate.ya = 200;
    twstate.crosshair.vertical = 1;
    twstate.crosshair.requested = 1;
    drawcrosshair();
    EXPECT_NE(pixels(), before);
    EXPECT_EQ(px(300 - 7, 200), colour(4) ^ colour(3));
    EXPECT_EQ(px(300, 200 + 7), colour(4) ^ colour(3));
    twstate.xa = 0, twstate.ya = 0;  // the point may move: the remembered arms are erased
    hidecrosshair();
    EXPECT_EQ(pixels(), before);
    EXPECT_EQ(twstate.crosshair.shown, 0);
    // Without the vertical arm: a one-cell underline right of the point.
    twstate.xa = 300, twstate.ya = 200;
    twstate.crosshair.vertical = 0;
    twstate.crosshair.requested = 1;
    drawcrosshair();
    EXPECT_EQ(px(299, 200), colour(4));
    EXPECT_EQ(px(307, 200), colour(4) ^ colour(3));
    hidecrosshair();
    EXPECT_EQ(pixels(), before);
}

class Pictures : public Draw {
protected:
    std::vector<uint8_t> lib;
    void SetUp() override {
        Draw::SetUp();
        // Picture 1: a fill of its whole box in colour 5 with a colour-7 dot
        // at its centre.
        lib = Stream().fill(5, 0, 0, 10000, 10000).fill(7, 5000, 5000, 5000, 5000).bytes;
        DYNPTR->pictable[1] = lib.data();
        DYNPTR->pictable[2] = lib.data() + lib.size();
        twstate.picturecount = 2;
    }
};

TEST_F(Pictures, APictureIsDrawnInItsBox) {
    draw(Stream().b(0xB9).w(1).box(5000, 5000, 7500, 7500));
    const int32_t x1 = pixelx(5000), y1 = pixely(5000), x2 = pixelx(7500), y2 = pixely(7500);
    EXPECT_EQ(px(x1, y1), colour(5));
    EXPECT_EQ(px(x2, y2), colour(5));
    EXPECT_EQ(px(x1 - 1, y1), 0u);
    EXPECT_EQ(px(x2 + 1, y2), 0u);
    EXPECT_EQ(count(5) + count(7), (x2 - x1 + 1) * (y2 - y1 + 1));
    EXPECT_EQ(count(7), 1);
    EXPECT_EQ(geometry.viewport.active, 0);
    EXPECT_EQ(geometry.viewport.ex, 639);
    // Number 0 and numbers past the library draw nothing.
    layout(1);
    twstate.picturecount = 2;
    draw(Stream().b(0xB9).w(0).box(0, 0, 10000, 10000).b(0xB9).w(2).box(0, 0, 10000, 10000));
    EXPECT_EQ(count(0), 640 * 480);
}

TEST_F(Pictures, AnXorPictureTwiceLeavesTheScreen) {
    draw(Stream().fill(4, 0, 0, 6000, 6000));
    const std::vector<uint32_t> before = pixels();
    draw(Stream().b(0xBC).w(1).box(5000, 5000, 9000, 9000));
    EXPECT_EQ(px(pixelx(5500), pixely(5500)), colour(4) ^ colour(5));
    EXPECT_EQ(px(pixelx(8000), pixely(8000)), colour(5));
    EXPECT_EQ(twstate.xormode, 0);
    draw(Stream().b(0xBC).w(1).box(5000, 5000, 9000, 9000));
    EXPECT_EQ(pixels(), before);
}

TEST_F(Draw, ClearScreenFillsWithColourZeroAndShows) {
    colourtable[0] = 0x112233;
    draw(Stream().fill(4, 0, 0, 10000, 10000));
    twtest::presents = 0;
    clearscreen();
    EXPECT_EQ(count(0), 640 * 480);
    EXPECT_EQ(twtest::presents, 1);
    // 0x81 clears only without a viewport.
    draw(Stream().fill(4, 0, 0, 10000, 10000).viewport(0, 0, 5000, 5000).b(0x81));
    EXPECT_EQ(count(0), 0);
}

} // namespace
