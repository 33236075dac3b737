// The picture in a window the user made another size: the whole picture
// scaled to fit, keeping its aspect, and the pointer mapped back onto it.
#include "platform/window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::FITBOX;

TEST(WindowFit, WholePictureKeepsItsAspect) {
    const struct {
        int picW, picH, winW, winH;
        FITBOX want;
    } cases[] = {
        {784, 499, 784, 499, {0, 0, 784, 499}},        // its own size: as it is
        {1176, 739, 900, 700, {0, 67, 900, 565}},      // narrower: bars above and below
        {1176, 739, 1176, 500, {190, 0, 795, 500}},    // lower: bars left and right
        {640, 499, 1280, 998, {0, 0, 1280, 998}},      // twice the size
        {640, 499, 0, 300, {0, 0, 0, 0}},              // no window to show it in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.winW) + "x" + std::to_string(c.winH));
        const FITBOX b = platform::fitPicture(c.picW, c.picH, c.winW, c.winH);
        EXPECT_EQ(b.x, c.want.x);
        EXPECT_EQ(b.y, c.want.y);
        EXPECT_EQ(b.w, c.want.w);
        EXPECT_EQ(b.h, c.want.h);
        // Nothing of the picture is cut: its box lies inside the window.
        EXPECT_LE(b.x + b.w, c.winW);
        EXPECT_LE(b.y + b.h, c.winH);
    }
}

// A click lands on the picture pixel shown under it, the picture's corners
// included; a click on the bars beside the picture is no click on it. The
// pointer put on a picture pixel by the program comes back to that pixel.
TEST(WindowFit, ClicksMapBackToThePicture) {
    const int picW = 1176, picH = 739;
    const FITBOX b = platform::fitPicture(picW, picH, 900, 700);
    const struct {
        int wx, wy;
        bool inside;
        int px, py;
    } cases[] = {
        {0, 67, true, 0, 0},
        {899, 631, true, 1174, 737},       // the last window pixel of the picture
        {450, 349, true, 588, 368},        // the middle
        {450, 30, false, 588, 0},          // the bar above: clamped, not inside
        {450, 690, false, 588, 738},       // the bar below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wx) + "," + std::to_string(c.wy));
        int px = -1, py = -1;
        EXPECT_EQ(platform::windowToPicture(b, picW, picH, c.wx, c.wy, px, py), c.inside);
        EXPECT_EQ(px, c.px);
        EXPECT_EQ(py, c.py);
    }
    for (const auto& p : {std::pair{0, 0}, std::pair{1175, 738}, std::pair{600, 400}, std::pair{37, 19}}) {
        int wx = 0, wy = 0, px = 0, py = 0;
        platform::pictureToWindow(b, picW, picH, p.first, p.second, wx, wy);
        ASSERT_TRUE(platform::windowToPicture(b, picW, picH, wx, wy, px, py));
        EXPECT_NEAR(px, p.first, 1);
        EXPECT_NEAR(py, p.second, 1);
    }
}

// Shrinking averages the pixels a window pixel covers, so a thin line of
// text ink is still there, lighter, rather than dropped; outside the box the
// window is left as it was.
TEST(WindowFit, ShrinkingKeepsThinInk) {
    const int picW = 8, picH = 2;
    std::vector<uint32_t> pic(size_t(picW * picH), 0xFFFFFF);
    pic[3] = pic[3 + picW] = 0x000000;   // one black column
    const FITBOX b = platform::fitPicture(picW, picH, 4, 3);
    ASSERT_EQ(b.w, 4);
    ASSERT_EQ(b.h, 1);
    std::vector<uint32_t> out(size_t(4 * 3), 0x123456);
    platform::scalePicture(pic, picW, picH, b, out, 4);
    const size_t row = size_t(b.y) * 4;
    EXPECT_EQ(out[row + 0], 0xFFFFFFu);
    EXPECT_EQ(out[row + 1], 0x7F7F7Fu);   // half ink, half paper
    EXPECT_EQ(out[row + 2], 0xFFFFFFu);
    EXPECT_EQ(out[b.y == 0 ? 4 : 0], 0x123456u);
}

} // namespace
