/*
 * Tests how the screen layout is derived: the mode chosen from the desktop size, what
 * layoutgeometry computes for each mode and window size, how makefonts resizes the back buffer and
 * runs the relayout hooks, and the back buffer's clipping and colour conversion. Before each test
 * the fixture resets the shared globals winshell, geometry, relayouthooks and rttw and destroys
 * the back buffer on the null backend. TearDown sets the null desktop back to 1920 x 1080, because
 * the mode test changes it.
 */
#include "screen/backbuffer.h"
#include "screen/geometry.h"
#include "screen/winshell.h"

#include "platform/window.h"
#include "screen/fileio.h"

#include <gtest/gtest.h>

using namespace screen;

namespace {

struct GeometryTest : ::testing::Test {
    void SetUp() override {
        winshell = WINSHELL{};
        geometry = GEOMETRY{};
        relayouthooks = RELAYOUTHOOKS{};
        rttw = RTTW{};
        destroybackbuffer();
        platform::selectBackend(platform::Backend::Null);
        platform::nullwindow::reset();
    }
    void TearDown() override {
        destroybackbuffer();
        relayouthooks = RELAYOUTHOOKS{};
        platform::nullwindow::setDesktop(1920, 1080);
    }
};

} // namespace

TEST_F(GeometryTest, ModeFollowsTheDesktopWhenNoneIsSet) {
    struct Case {
        int w, h;
        uint8_t mode;
    } cases[] = {
        {640, 480, 1},   {800, 600, 1},   {960, 720, 1},  {961, 720, 1}, {1024, 768, 2},
        {1280, 1024, 2}, {1281, 960, 2},  {1600, 1200, 3}, {1920, 1080, 3},
    };
    // The table marks the edges: 961 x 720 still gives mode 1 while 1024 x 768 gives 2, and 1281 x
    // 960 still gives 2 while 1600 x 1200 gives 3.
    for (const auto& c : cases) {
        // A zero mode makes screenclass pick one from the desktop. It reports the desktop size
        // through w and h either way.
        winshell.screenmode = 0;
        platform::nullwindow::setDesktop(c.w, c.h);
        int32_t w = 0, h = 0;
        screenclass(w, h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(winshell.screenmode, c.mode) << c.w << "x" << c.h;
        EXPECT_EQ(winshell.desktopwidth, c.w);
    }
    // A mode already set is kept.
    winshell.screenmode = 2;
    platform::nullwindow::setDesktop(800, 600);
    int32_t w = 0, h = 0;
    screenclass(w, h);
    EXPECT_EQ(winshell.screenmode, 2);
}

TEST_F(GeometryTest, LayoutsOfTheThreeModes) {
    struct Case {
        uint8_t mode;
        int32_t W, H;
        int rows, colw, rowh, ux, uy, arm, base, small, fixed;
    } cases[] = {
        {1, 639, 479, 60, 8, 8, 16, 21, 7, 4, -10, -13},
        {2, 959, 719, 60, 12, 12, 11, 14, 11, 6, -15, -19},
        {3, 1279, 959, 60, 16, 16, 8, 11, 15, 8, -20, -26},
    };
    for (const auto& c : cases) {
        // W and H are last pixel indices, so mode 1's 639 x 479 is a 640 x 480 screen.
        GEOMETRY g = layoutgeometry(c.mode, c.W, c.H, 640, 480);
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(g.textcolumns, 80);
        EXPECT_EQ(g.textrows, c.rows);
        EXPECT_EQ(g.lasttextrow, c.rows - 1);
        EXPECT_EQ(g.columnwidth, c.colw);
        EXPECT_EQ(g.rowheight, c.rowh);
        EXPECT_EQ(g.unitsx, c.ux);
        EXPECT_EQ(g.unitsy, c.uy);
        EXPECT_EQ(g.crosshairarm, c.arm);
        EXPECT_EQ(g.basewidth, c.base);
        EXPECT_EQ(g.baseheight, c.base);
        EXPECT_EQ(g.cellwidth, 10 * c.base);
        EXPECT_EQ(g.smallfontheight, c.small);
        EXPECT_EQ(g.fixedfontheight, c.fixed);
        EXPECT_EQ(g.aspect, 1024);
        EXPECT_EQ(g.viewport.active, 0);
        EXPECT_EQ(g.viewport.ex, c.W);
        EXPECT_EQ(g.viewport.ey, c.H);
        EXPECT_EQ(g.viewport.rounding, 9000);
        EXPECT_EQ(g.viewport.cursorx, c.W + 1);
        EXPECT_EQ(g.viewport.cursory, c.H + 1);
        EXPECT_EQ(g.viewport.textright, c.W);
        EXPECT_EQ(g.viewport.textbottom, c.H);
    }
}

// aspect is vertical pixels per design unit in 1024ths: 480 / 400 = 1.2, and 1.2 x 1024 = 1228.8,
// kept as 1228. A zero design size gives 1024.
TEST_F(GeometryTest, AspectAndDegenerateSizes) {
    // A design size of 640 x 400 on a 640 x 480 screen: 1.2 vertical pixels
    // per design unit for 1 horizontal.
    EXPECT_EQ(layoutgeometry(1, 639, 479, 640, 400).aspect, 1228);
    // A wide resizable window: 8-pixel rows, factors above 1.
    GEOMETRY wide = layoutgeometry(1, 1919, 1079, 640, 480);
    // 1080 pixels in 8-pixel rows give 135 rows, and 1920 pixels over 80 columns give 24 each.
    EXPECT_EQ(wide.textrows, 135);
    EXPECT_EQ(wide.columnwidth, 24);
    // Mode 1's base of 4 is scaled by 1920 / 640 = 3 and by 1080 / 480 = 2.25, giving 12 and 9.
    EXPECT_EQ(wide.basewidth, 12);
    EXPECT_EQ(wide.baseheight, 9);
    // A tiny window: base sizes fall back to 4, nothing divides by zero.
    GEOMETRY tiny = layoutgeometry(1, 0, 0, 640, 480);
    EXPECT_EQ(tiny.basewidth, 4);
    EXPECT_EQ(tiny.textrows, 1);
    EXPECT_GT(tiny.unitsx, 0);
    EXPECT_EQ(layoutgeometry(1, 639, 479, 0, 0).aspect, 1024);
}

TEST_F(GeometryTest, RelayoutFixesTheSizeOfModesTwoAndThree) {
    // Mode 2 gets a fixed 960 x 720 whatever the window, and the back buffer matches it.
    winshell.screenmode = 2;
    makefonts();
    EXPECT_EQ(geometry.W, 959);
    EXPECT_EQ(geometry.H, 719);
    EXPECT_EQ(winshell.screenmode, 2);
    EXPECT_EQ(backbuffer.width, 960);
    EXPECT_EQ(backbuffer.height, 720);

    winshell.screenmode = 3;
    // The panel columns widen the buffer and the presented width: 18 columns of mode 3's 16 pixels
    // add 288 to 1280, giving 1568.
    winshell.panelcolumns = 18;
    makefonts();
    EXPECT_EQ(backbuffer.width, 1280 + 288);
    EXPECT_EQ(backbuffer.height, 960);
    EXPECT_EQ(presentwidth(), 1568);
}

TEST_F(GeometryTest, ResizableModeKeepsTheWindowSizeAndBecomesModeOne) {
    // Mode 4 keeps the current 1024 x 768 window and becomes mode 1. 768 / 8 gives 96 rows.
    winshell.screenmode = 4;
    geometry.W = 1023;
    geometry.H = 767;
    makefonts();
    EXPECT_EQ(winshell.screenmode, 1);
    EXPECT_EQ(geometry.W, 1023);
    EXPECT_EQ(geometry.textrows, 96);
    EXPECT_EQ(backbuffer.width, 1024);
    EXPECT_EQ(backbuffer.height, 768);
}

TEST_F(GeometryTest, RelayoutLeavesAClearedBufferAndRunsTheHooksInOrder) {
    static std::string order;
    order.clear();
    relayouthooks.loadfonts = [] { order += "L"; };
    relayouthooks.makescreenfonts = [] { order += "M"; };
    relayouthooks.releasetextfont = [] { order += "R"; };
    relayouthooks.clearscreen = [] {
        // C rather than c shows the new buffer already exists when the clear hook runs. The order
        // string records loadfonts, makescreenfonts, releasetextfont, then clearscreen.
        order += backbuffer.exists() ? "C" : "c";
        backbuffer.fill(0x123456);
    };
    winshell.screenmode = 1;
    makefonts();
    backbuffer.put(5, 5, 0xFFFFFF);
    // The pixel at (5, 5) reads back as the hook's fill, so each relayout rebuilds and clears the
    // buffer.
    makefonts();
    EXPECT_EQ(order, "LMRCLMRC");
    EXPECT_EQ(backbuffer.get(5, 5), 0x123456u);

    // Without a clear-screen hook the new buffer is black.
    relayouthooks = RELAYOUTHOOKS{};
    backbuffer.put(5, 5, 0xFFFFFF);
    makefonts();
    EXPECT_EQ(backbuffer.get(5, 5), 0u);
    EXPECT_EQ(winshell.keybarrow, 0);
}

TEST(BackBuffer, CreatesOnceClipsAndConvertsColours) {
    geometry = GEOMETRY{};
    winshell = WINSHELL{};
    destroybackbuffer();
    ensurebackbuffer();
    // An empty GEOMETRY gives a 640 x 480 buffer.
    ASSERT_EQ(backbuffer.width, 640);
    ASSERT_EQ(backbuffer.height, 480);
    backbuffer.put(639, 479, 7);
    // Writes outside 0..639 by 0..479 are dropped, and reads there give 0.
    backbuffer.put(640, 0, 9);   // outside: dropped
    backbuffer.put(-1, 3, 9);
    EXPECT_EQ(backbuffer.get(639, 479), 7u);
    EXPECT_EQ(backbuffer.get(640, 0), 0u);
    ensurebackbuffer();          // exists: untouched
    EXPECT_EQ(backbuffer.get(639, 479), 7u);
    // A viewport origin at creation widens the buffer by it.
    destroybackbuffer();
    // The buffer is created widened by the viewport origin: 640 + 10 = 650 and 480 + 20 = 500.
    geometry.viewport.x0 = 10;
    geometry.viewport.y0 = 20;
    ensurebackbuffer();
    EXPECT_EQ(backbuffer.width, 650);
    EXPECT_EQ(backbuffer.height, 500);
    // The conversion swaps the first and third bytes, so 0xFF0000 becomes 0x0000FF.
    // colorrefofpixel undoes it.
    EXPECT_EQ(pixelofcolorref(0xFF0000), 0x0000FFu);  // blue
    EXPECT_EQ(pixelofcolorref(0x00FFFF), 0xFFFF00u);  // yellow
    EXPECT_EQ(colorrefofpixel(pixelofcolorref(0x123456)), 0x123456u);
    destroybackbuffer();
    geometry = GEOMETRY{};
}
