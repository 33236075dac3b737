// The interpreter: coordinates, viewports, presenting, invalid events, page
// chaining, pauses, handlers and the scanner.
#include "tests/screen/drawfixture.h"

#include "screen/fileio.h"
#include "tests/support/testsupport.h"

#include <cstring>

using namespace screen;
using twtest::Stream;

namespace {

class Interpreter : public twtest::DrawTest {};

struct Conversion {
    uint8_t mode;
    uint16_t v;
    int32_t x, y;
};

TEST_F(Interpreter, VirtualToPixelInEachMode) {
    const Conversion cases[] = {
        {1, 0, 0, 0},       {1, 5000, 320, 240},  {1, 10000, 639, 479}, {1, 1, 0, 0},
        {2, 5000, 480, 360}, {2, 10000, 959, 719}, {3, 5000, 640, 480}, {3, 10000, 1279, 959},
    };
    for (const Conversion& c : cases) {
        layout(c.mode);
        EXPECT_EQ(pixelx(c.v), c.x) << "mode " << int(c.mode) << " v " << c.v;
        EXPECT_EQ(pixely(c.v), c.y) << "mode " << int(c.mode) << " v " << c.v;
    }
}

TEST_F(Interpreter, ViewportMapsIntoItsBoxAndResets) {
    uint8_t ev[11];
    std::vector<uint8_t> s = Stream().viewport(2500, 2500, 7500, 7500).bytes;
    std::memcpy(ev, s.data(), 10);
    EXPECT_EQ(setviewport(ev), ev + 10);
    const VIEWPORT& v = geometry.viewport;
    EXPECT_EQ(v.active, 255);
    EXPECT_EQ(v.x0, 160);  // trunc((639 * 2500 + 9000) / 10000)
    EXPECT_EQ(v.y0, 120);
    EXPECT_EQ(v.ex, 319);  // trunc(5000 * 639 / 10000)
    EXPECT_EQ(v.ey, 239);
    EXPECT_EQ(v.cursorx, 320);
    EXPECT_EQ(pixelx(0), 160);
    EXPECT_EQ(pixelx(10000), 479);
    EXPECT_EQ(pixely(5000), 120 + 120);

    uint8_t off[] = {0xBB};
    EXPECT_EQ(setviewport(off), off + 1);
    EXPECT_EQ(v.active, 0);
    EXPECT_EQ(pixelx(10000), 639);
    EXPECT_EQ(v.textright, 639);
}

TEST_F(Interpreter, ViewportAlmostTheScreenSnapsToIt) {
    // Within one text column (8 px) and half a text row (4 px) of the screen.
    std::vector<uint8_t> s = Stream().viewport(0, 0, 9900, 9950).bytes;
    setviewport(s.data());
    EXPECT_EQ(geometry.viewport.ex, 639);
    EXPECT_EQ(geometry.viewport.ey, 479);
    s = Stream().viewport(0, 0, 9800, 9950).bytes;  // 13 px short: no snap
    setviewport(s.data());
    EXPECT_EQ(geometry.viewport.ex, 626);
}

TEST_F(Interpreter, OnlyTheOutermostDrawingPresents) {
    draw(Stream());
    EXPECT_EQ(twtest::presents, 1);
    // A picture-like nested drawing: the stream draws through drawtwindow again.
    static int inner = 0;
    settwhandler(0x98, [](uint8_t*, uint32_t) {
        uint8_t end[] = {0xFF};
        drawtwindow(end, 1);
        inner++;
        return true;
    });
    draw(Stream().bs({0x98, 3, 0, 0, 0, 0, 0}));
    settwhandler(0x98, nullptr);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(twtest::presents, 2);
    EXPECT_EQ(twstate.nesting, 0);
}

TEST_F(Interpreter, InvalidBytesStopTheStreamWithTheMessage) {
    struct Case {
        std::vector<uint8_t> stream;
        const char* message;
        bool filled;  // the fill before the bad byte was drawn
    };
    const std::vector<uint8_t> fill = Stream().fill(4, 0, 0, 1000, 1000).bytes;
    auto after = [&fill](std::initializer_list<uint8_t> tail) {
        std::vector<uint8_t> s = fill;
        s.insert(s.end(), tail);
        return s;
    };
    const Case cases[] = {
        {{0x41, 0xAA, 4, 0, 0, 0, 0, 0x27, 0x10, 0x27, 0x10, 0xFF},
         "Invalid TWINDOW Event 65, encountered", false},
        {after({0x88, 0xFF}), "Invalid TWINDOW Event 136, encountered", true},
        {after({0xA5, 1, 2, 0xFF}), "Invalid TWINDOW Event 165, encountered", true},
        // A fill cut off by the end of the buffer: never read past it.
        {after({0xAA, 4, 0, 0}), "Invalid TWINDOW Event 170, encountered", true},
    };
    for (const Case& c : cases) {
        layout(1);
        clock.sleptMs = 0;
        std::vector<uint8_t> s = c.stream;
        drawtwindow(s.data(), s.size());
        ASSERT_EQ(twtest::messages.size(), 1u);
        EXPECT_EQ(twtest::messages[0], c.message);
        EXPECT_EQ(clock.sleptMs, 2000);
        EXPECT_EQ(px(0, 0), c.filled ? colour(4) : 0u);
        EXPECT_EQ(count(4) > 0, c.filled);
    }
}

TEST_F(Interpreter, SkippedEventsAndUnhandledEventsAreSteppedOver) {
    // A point event, a remark, a text event with no handler, then a fill.
    Stream s;
    s.b(0xCD).bs({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    s.b(0xDD).b(3).bs({'a', 'b', 'c'});
    s.bs({0x97, 3, 2, 0, 0, 0, 0, 'h', 'i'});
    s.fill(5, 0, 0, 10000, 10000);
    draw(s);
    EXPECT_TRUE(twtest::messages.empty());
    EXPECT_EQ(px(639, 479), colour(5));
}

TEST_F(Interpreter, HandlersAreRegisteredPerOpcode) {
    static std::vector<uint32_t> lengths;
    lengths.clear();
    EXPECT_TRUE(settwhandler(0x98, [](uint8_t* e, uint32_t n) {
        lengths.push_back(n);
        return e[1] != 9;  // colour 9 ends the stream
    }));
    EXPECT_FALSE(settwhandler(0xA1, nullptr));
    EXPECT_FALSE(settwhandler(0xFF, nullptr));
    EXPECT_FALSE(settwhandler(0x88, nullptr));
    EXPECT_FALSE(settwhandler(0xCD, nullptr));  // skipped events have no handler

    draw(Stream().bs({0x98, 1, 2, 0, 0, 0, 0, 'o', 'k'}).bs({0x98, 9, 0, 0, 0, 0, 0}).fill(4, 0, 0, 10000, 10000));
    settwhandler(0x98, nullptr);
    EXPECT_EQ(lengths, (std::vector<uint32_t>{9, 7}));
    EXPECT_EQ(count(4), 0);  // the stream ended before the fill

    // 0x81 clears and then runs the font-reset handler of 0x80.
    static int resets = 0;
    settwhandler(0x80, [](uint8_t*, uint32_t) {
        resets++;
        return true;
    });
    draw(Stream().fill(4, 0, 0, 10000, 10000).b(0x81).b(0x80));
    settwhandler(0x80, nullptr);
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(count(4), 0);
}

// A screen file of three pages in a temporary home, made current.
class Chaining : public twtest::DrawTest {
protected:
    testsupport::TempHome home;
    void writePages(const std::vector<Stream>& pages) {
        std::string data;
        for (const Stream& p : pages) {
            std::vector<uint8_t> b = p.page();
            data.append(reinterpret_cast<const char*>(b.data()), b.size());
        }
        testsupport::writeFile(home / "FORM.PLT", data);
        std::strcpy(DYNPTR->curscreen, "FORM.PLT");
    }
};

TEST_F(Chaining, AChainMidPageReplacesTheRestByThatPage) {
    writePages({Stream().fill(4, 0, 0, 1000, 1000).bs({0xA2, 3}).fill(5, 0, 0, 10000, 10000).end(),
                Stream().fill(7, 0, 0, 10000, 10000).end(),
                Stream().fill(6, 5000, 5000, 10000, 10000).end()});
    std::vector<uint8_t> page = Stream().fill(4, 0, 0, 1000, 1000).bs({0xA2, 3}).fill(5, 0, 0, 10000, 10000).page();
    drawtwindow(page.data(), page.size());
    EXPECT_EQ(px(0, 0), colour(4));
    EXPECT_EQ(px(639, 479), colour(6));
    EXPECT_EQ(count(5), 0);
    EXPECT_EQ(count(7), 0);
    EXPECT_EQ(twstate.lastchained, 3);
    // The page was read over the buffer being drawn.
    EXPECT_EQ(page[0], 0xAA);
    EXPECT_EQ(page[1], 6);
}

TEST_F(Chaining, AChainCycleStopsWithTheMessage) {
    writePages({Stream().fill(4, 0, 0, 1000, 1000).bs({0xA1, 2}).end(),
                Stream().bs({0xA2, 1}).end()});
    std::vector<uint8_t> page = Stream().bs({0xA2, 1}).page();
    drawtwindow(page.data(), page.size());
    ASSERT_EQ(twtest::messages.size(), 1u);
    EXPECT_EQ(twtest::messages[0], "Invalid TWINDOW Event 162, encountered");
    EXPECT_EQ(px(0, 0), colour(4));
}

TEST_F(Chaining, AChainFromAShortStreamOrToAMissingPage) {
    writePages({Stream().fill(6, 0, 0, 10000, 10000).end()});
    // A stream shorter than a page (a picture, say) chains into a page of its own.
    draw(Stream().bs({0xA2, 1}));
    EXPECT_EQ(px(100, 100), colour(6));
    // A page past the end of the file ends the stream, drawing nothing more.
    layout(1);
    std::vector<uint8_t> page = Stream().bs({0xA2, 9}).fill(4, 0, 0, 10000, 10000).page();
    drawtwindow(page.data(), page.size());
    EXPECT_EQ(count(4), 0);
    EXPECT_EQ(page[0], 0xA2);  // the buffer is left as it was
}

TEST_F(Interpreter, PauseShowsThenWaitsOnTheClock) {
    draw(Stream().fill(4, 0, 0, 1000, 1000).bs({0xA3, 20}));
    EXPECT_EQ(clock.sleptMs, 1000);
    EXPECT_EQ(twtest::presents, 2);  // at the pause, and at the end
    // Inside a viewport the pause is passed over.
    clock.sleptMs = 0;
    draw(Stream().viewport(0, 0, 5000, 5000).bs({0xA3, 20}));
    EXPECT_EQ(clock.sleptMs, 0);
    EXPECT_EQ(twtest::presents, 3);
}

TEST_F(Chaining, PauseForInputRedrawsOnAClickAndGoesOnOtherwise) {
    writePages({Stream().fill(5, 0, 0, 10000, 10000).end()});
    twstate.curpage = 1;
    static std::vector<uint8_t> codes;
    static int rebuilt = 0;
    twhooks.waitbookinput = [] {
        uint8_t c = codes.empty() ? 2 : codes.front();
        if (!codes.empty()) codes.erase(codes.begin());
        return c;
    };
    twhooks.buildfields = [](int mode) { rebuilt += mode == 3; };

    codes = {2};  // right click: on after the pause
    draw(Stream().bs({0xA3, 255}).fill(4, 0, 0, 10000, 10000));
    EXPECT_EQ(px(10, 10), colour(4));
    EXPECT_EQ(rebuilt, 0);

    codes = {1};  // left click: the page on screen is drawn again from its file
    draw(Stream().bs({0xA3, 255}).fill(4, 0, 0, 10000, 10000));
    EXPECT_EQ(px(10, 10), colour(5));
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(DYNPTR->pagebuf[0], 0xAA);

    // A page that pauses and is redrawn while nothing ever comes stops.
    writePages({Stream().bs({0xA3, 255}).end()});
    codes.assign(1000, 0);
    std::memcpy(DYNPTR->pagebuf, Stream().bs({0xA3, 255}).page().data(), kPageBytes);
    drawtwindow(DYNPTR->pagebuf, kPageBytes);
    ASSERT_EQ(twtest::messages.size(), 1u);
    EXPECT_EQ(twtest::messages[0], "Invalid TWINDOW Event 163, encountered");
}

TEST_F(Interpreter, ScannerFindsEventsAndKeepsThePointIdentifier) {
    static int cells = 0;
    settwhandler(0xB3, [](uint8_t*, uint32_t) {
        cells++;
        return true;
    });
    Stream s;
    s.bs({0xB3, 0, 80, 0, 30});
    s.bs({0xDC, 1, 2, 3, 4, 3, 'I', 'D', '1'});
    s.bs({0xE7, 3}).box(0, 0, 100, 100).w(10).bs({0, 2, 'o', 'k'});
    s.bs({0xDC, 9, 9, 9, 9, 1, 'X'});
    s.end();
    uint8_t* e7 = findtwevent(0xE7, s.bytes.data(), s.bytes.size());
    settwhandler(0xB3, nullptr);
    ASSERT_NE(e7, nullptr);
    EXPECT_EQ(e7 - s.bytes.data(), 5 + 9);
    EXPECT_EQ(cells, 1);
    EXPECT_EQ(twstate.pointid[0], 0xDC);
    EXPECT_EQ(twstate.pointid[8], '1');
    // Not there: the end.
    uint8_t* end = findtwevent(0xAA, s.bytes.data(), s.bytes.size());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(*end, 0xFF);
    EXPECT_EQ(twstate.pointid[1], 9);  // the last 0xDC passed
    // A viewport event cannot be stepped over; neither can a cut-off event.
    std::vector<uint8_t> vp = Stream().viewport(0, 0, 1, 1).fill(1, 0, 0, 1, 1).end().bytes;
    EXPECT_EQ(findtwevent(0xAA, vp.data(), vp.size()), nullptr);
    std::vector<uint8_t> cut = {0xAA, 1, 0, 0};
    EXPECT_EQ(findtwevent(0xAC, cut.data(), cut.size()), nullptr);
}

TEST_F(Interpreter, APictureThatDrawsItselfEnds) {
    // Picture 1 draws picture 1 twice: nesting is bounded, so is the work.
    std::vector<uint8_t> lib = Stream()
                                   .fill(4, 0, 0, 10000, 10000)
                                   .b(0xB9).w(1).box(0, 0, 10000, 10000)
                                   .b(0xB9).w(1).box(0, 0, 10000, 10000)
                                   .bytes;
    lib.push_back(0);
    DYNPTR->pictable[1] = lib.data();
    DYNPTR->pictable[2] = lib.data() + lib.size() - 1;
    twstate.picturecount = 2;
    draw(Stream().b(0xB9).w(1).box(0, 0, 5000, 5000));
    EXPECT_EQ(twstate.nesting, 0);
    EXPECT_EQ(px(100, 100), colour(4));
    EXPECT_EQ(geometry.viewport.active, 0);
    EXPECT_EQ(lib.back(), 0);  // the library is never written
}

} // namespace
