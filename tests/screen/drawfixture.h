// A fresh screen for drawing tests: a mode's geometry, a cleared back
// buffer, the built-in colours, a test clock and a present counter.
#pragma once

#include "platform/clock.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/colours.h"
#include "screen/draw.h"
#include "screen/dynbuf.h"
#include "screen/geometry.h"
#include "screen/twindow.h"
#include "screen/winshell.h"
#include "tests/screen/twstream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace twtest {

// Counts calls to the present hook that layout installs; layout sets it back to 0, so a test reads
// only the presents made since its last layout.
inline int presents = 0;
// Collects each text handed to the shell's printat call, in order; layout clears it along with
// presents.
inline std::vector<std::string> messages;

class DrawTest : public ::testing::Test {
protected:
    platform::TestClock clock;

    void SetUp() override {
        // The test clock goes in before layout, so anything layout or initdbuf does that reads the
        // clock sees it rather than the platform's.
        platform::setClock(&clock);
        layout(1);
        screen::initdbuf();
    }
    void TearDown() override {
        // TearDown undoes SetUp and layout: it frees the buffer, resets the hooks and shell calls
        // so their lambdas do not outlive the test, and detaches the clock last.
        screen::freedbuf();
        screen::twhooks = screen::TWHOOKS{};
        screen::shellcalls = screen::SHELLCALLS{};
        platform::setClock(nullptr);
    }

    // Screen mode 1 (640 x 480), 2 or 3, everything else reset.
    void layout(uint8_t mode) {
        screen::winshell = screen::WINSHELL{};
        screen::winshell.screenmode = mode;
        // Mode 3 gives 1280 x 960 and mode 2 gives 960 x 720; any other value gives 640 x 480.
        // Mode 2, for example, passes a right and bottom edge of 959 and 719 against the 640 x 480
        // base.
        int w = mode == 3 ? 1280 : mode == 2 ? 960 : 640;
        int h = mode == 3 ? 960 : mode == 2 ? 720 : 480;
        screen::geometry = screen::layoutgeometry(mode, w - 1, h - 1, 640, 480);
        screen::twstate = screen::TWSTATE{};
        screen::defaultcolours();
        // Destroying first makes ensurebackbuffer build a buffer for the new geometry.
        screen::destroybackbuffer();
        screen::ensurebackbuffer();
        presents = 0;
        messages.clear();
        screen::twhooks = screen::TWHOOKS{};
        screen::twhooks.present = [] { presents++; };
        screen::shellcalls.printat = [](int16_t, int16_t, uint8_t, const char* t) {
            messages.emplace_back(t);
        };
    }

    static void draw(Stream s) {
        // The stream is closed with end before its bytes are drawn.
        s.end();
        screen::drawtwindow(s.bytes.data(), s.bytes.size());
    }
    static uint32_t px(int x, int y) { return screen::backbuffer.get(x, y); }
    static uint32_t colour(uint8_t i) { return screen::colourpixel(i); }
    static std::vector<uint32_t> pixels() {
        return {screen::backbuffer.pixels.begin(), screen::backbuffer.pixels.end()};
    }
    // Pixels of colour c in the buffer.
    static int count(uint8_t c) {
        int n = 0;
        // Each comparison adds 1 when the pixel equals the colour's pixel value.
        for (uint32_t p : screen::backbuffer.pixels) n += p == screen::colourpixel(c);
        return n;
    }
};

} // namespace twtest
