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

// Composing over the picture already shown writes the new one and names
// every row that differed (the window sends only those to the display):
// spans start and end on changed rows, and rows fewer than kSpanGap apart
// share a span. The buffer's pixels past the picture's width stay as they were.
TEST(ComposeWindow, ChangesWriteThePictureAndNameEveryRowThatDiffered) {
    Image frame(1, 50, 40, 64), strip(2, 44, 6, 44), drop(3, 12, 20, 16), other(5, 50, 40, 50);
    // A few rows of the frame differ from the other frame's (the rest equal).
    for (int y : {0, 3, 5, 17, 39})
        for (int x = 0; x < 50; x++) other.px[size_t(y) * 50 + x] = frame.px[size_t(y) * 64 + x] ^ 1;
    for (int y = 0; y < 40; y++)
        if (y != 0 && y != 3 && y != 5 && y != 17 && y != 39)
            std::copy_n(frame.px.begin() + y * 64, 50, other.px.begin() + y * 50);
    MENUIMAGE closed, open;
    closed.strip = open.strip = strip.view;
    open.drop[0] = drop.view;
    open.dropX[0] = 30;
    open.dropY[0] = 2;
    struct Case {
        const char* what;
        const FRAMEVIEW* before;
        const MENUIMAGE* menuBefore;
        const FRAMEVIEW* after;
        const MENUIMAGE* menuAfter;
    };
    const Case cases[] = {
        {"the same picture again", &frame.view, &closed, &frame.view, &closed},
        {"a drop-down opened", &frame.view, &closed, &frame.view, &open},
        {"a drop-down closed", &frame.view, &open, &frame.view, &closed},
        {"a few rows of the frame", &other.view, &closed, &frame.view, &closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> was, now;
        int w = 0, h = 0;
        platform::composeWindow(*c.before, 50, 40, *c.menuBefore, was, w, h);
        platform::composeWindow(*c.after, 50, 40, *c.menuAfter, now, w, h);
        int sw = 0, sh = 0;
        platform::composedSize(*c.after, 50, 40, *c.menuAfter, sw, sh);
        ASSERT_EQ(sw, w);
        ASSERT_EQ(sh, h);
        const int pitch = w + 3;
        std::vector<uint32_t> window(size_t(pitch) * h, 0xDEADBEEF);
        for (int y = 0; y < h; y++) std::copy_n(was.begin() + y * w, w, window.begin() + y * pitch);
        std::vector<platform::ROWSPAN> spans;
        platform::composeChanges(*c.after, 50, 40, *c.menuAfter, window.data(), pitch, spans);
        std::vector<bool> differed(static_cast<size_t>(h), false), named(static_cast<size_t>(h), false);
        for (int y = 0; y < h; y++) {
            differed[size_t(y)] = !std::equal(was.begin() + y * w, was.begin() + (y + 1) * w, now.begin() + y * w);
            ASSERT_TRUE(std::equal(now.begin() + y * w, now.begin() + (y + 1) * w, window.begin() + y * pitch)) << y;
            for (int x = w; x < pitch; x++) ASSERT_EQ(window[size_t(y) * pitch + x], 0xDEADBEEF) << y;
        }
        int end = -platform::kSpanGap;
        for (const platform::ROWSPAN& s : spans) {
            ASSERT_GT(s.count, 0);
            EXPECT_GE(s.top - end, platform::kSpanGap) << "spans " << end << " and " << s.top << " not joined";
            EXPECT_TRUE(differed[size_t(s.top)]) << s.top;
            EXPECT_TRUE(differed[size_t(s.top + s.count - 1)]) << s.top + s.count - 1;
            for (int y = s.top; y < s.top + s.count; y++) named[size_t(y)] = true;
            end = s.top + s.count;
        }
        for (int y = 0; y < h; y++)
            if (differed[size_t(y)]) EXPECT_TRUE(named[size_t(y)]) << "row " << y << " changed unnamed";
        // Composed again: nothing changes.
        platform::composeChanges(*c.after, 50, 40, *c.menuAfter, window.data(), pitch, spans);
        EXPECT_TRUE(spans.empty());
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
