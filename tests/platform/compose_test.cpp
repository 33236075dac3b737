// Composing the window from the frame, the menu strip and the drop-downs:
// each source lands where it belongs, clipped at the window's edges, and the
// null window composes only when its picture is asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/window.h"

namespace {

using platform::FRAMEVIEW;
using platform::MENUIMAGE;

// A source whose every pixel tells its owner and place.
struct Image {
    std::vector<uint32_t> px;
    FRAMEVIEW view;
    Image(uint32_t tag, int w, int h, int pitch) : px(size_t(pitch) * h) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < pitch; x++) px[size_t(y) * pitch + x] = tag << 24 | y << 12 | x;
        view = FRAMEVIEW{px.data(), w, h, pitch};
    }
};

// The window pixel by pixel: later sources over earlier ones, each clipped.
std::vector<uint32_t> expected(const FRAMEVIEW& frame, int w, int h, const MENUIMAGE& menu,
                               int outW, int outH) {
    std::vector<uint32_t> out(size_t(outW) * outH, 0);
    auto put = [&](const FRAMEVIEW& s, int sw, int sh, int x0, int y0) {
        if (!s.pixels) return;
        for (int y = 0; y < std::min(sh, s.height); y++)
            for (int x = 0; x < std::min(sw, s.width); x++)
                if (x0 + x >= 0 && x0 + x < outW && y0 + y >= 0 && y0 + y < outH)
                    out[size_t(y0 + y) * outW + x0 + x] = s.pixels[size_t(y) * s.pitch + x];
    };
    const int stripH = menu.strip.pixels ? menu.strip.height : 0;
    put(menu.strip, menu.strip.width, menu.strip.height, 0, 0);
    put(frame, w, h, 0, stripH);
    for (int i = 0; i < 2; i++)
        put(menu.drop[i], menu.drop[i].width, menu.drop[i].height, menu.dropX[i], menu.dropY[i]);
    return out;
}

TEST(ComposeWindow, EverySourceLandsInPlaceClippedAtTheEdges) {
    struct Case {
        const char* what;
        int w, h;            // of the frame asked for
        int dropX, dropY;    // the first drop-down
        int subX, subY;      // the second (-1000: closed)
    };
    const Case cases[] = {
        {"drop-downs inside", 40, 30, 3, 2, 20, 5},
        {"drop-down past the right and bottom edges", 40, 30, 35, 28, -1000, 0},
        {"drop-down left of and above the window", 40, 30, -5, -3, -1000, 0},
        {"drop-down wholly outside", 40, 30, 400, 300, -1000, 0},
        {"a client area larger than the frame", 90, 70, 3, 2, -1000, 0},
        {"an empty client area", 0, 0, 1, 1, -1000, 0},
    };
    Image frame(1, 50, 40, 64), strip(2, 44, 6, 44), drop(3, 12, 20, 16), sub(4, 9, 7, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MENUIMAGE menu;
        menu.strip = strip.view;
        menu.drop[0] = drop.view;
        menu.dropX[0] = c.dropX;
        menu.dropY[0] = c.dropY;
        if (c.subX != -1000) {
            menu.drop[1] = sub.view;
            menu.dropX[1] = c.subX;
            menu.dropY[1] = c.subY;
        }
        std::vector<uint32_t> out;
        int outW = 0, outH = 0;
        platform::composeWindow(frame.view, c.w, c.h, menu, out, outW, outH);
        ASSERT_EQ(outW, std::max(std::min(c.w, 50), 44));
        ASSERT_EQ(outH, 6 + std::min(c.h, 40));
        EXPECT_EQ(out, expected(frame.view, std::min(c.w, 50), std::min(c.h, 40), menu, outW, outH));
    }
}

TEST(ComposeWindow, TheNullWindowComposesOnlyWhenItsPictureIsAskedFor) {
    platform::selectBackend(platform::Backend::Null);
    platform::nullwindow::reset();
    Image frame(1, 30, 20, 30);
    const int64_t before = platform::composesMade();
    for (int i = 0; i < 100; i++) platform::present(frame.view, 30, 20, MENUIMAGE{});
    EXPECT_EQ(platform::composesMade(), before);
    EXPECT_EQ(platform::nullwindow::record().presents, 100);
    int w = 0, h = 0;
    const std::vector<uint32_t>& shown = platform::nullwindow::lastWindow(w, h);
    EXPECT_EQ(platform::composesMade(), before + 1);
    ASSERT_EQ(w, 30);
    ASSERT_EQ(h, 20);
    EXPECT_EQ(shown, frame.px);
}

// The strip's labels need the font libraries: the null window asks for the
// strip only when its picture is asked for, and then for that of the last
// present.
TEST(ComposeWindow, TheNullWindowAsksForTheMenuStripOnlyForItsPicture) {
    platform::selectBackend(platform::Backend::Null);
    platform::nullwindow::reset();
    Image frame(1, 30, 20, 30), stripA(2, 30, 4, 30), stripB(3, 30, 4, 30);
    int asked = 0;
    MENUIMAGE a, b;
    a.strip = stripA.view, b.strip = stripB.view;
    for (int i = 0; i < 50; i++)
        platform::present(frame.view, 30, 20, [&]() -> const MENUIMAGE& { return asked++, a; });
    platform::present(frame.view, 30, 20, [&]() -> const MENUIMAGE& { return asked++, b; });
    EXPECT_EQ(asked, 0);
    int w = 0, h = 0;
    const std::vector<uint32_t>& shown = platform::nullwindow::lastWindow(w, h);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(w, 30);
    ASSERT_EQ(h, 24);
    EXPECT_TRUE(std::equal(stripB.px.begin(), stripB.px.end(), shown.begin()));
}

} // namespace
