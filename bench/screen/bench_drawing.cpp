// Drawing speed on the 1280 x 960 screen: a full page of mixed drawing
// events (target: under 1 ms) and a flood fill of the whole screen (target:
// under 2 ms).
#include "platform/clock.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/colours.h"
#include "screen/draw.h"
#include "screen/geometry.h"
#include "screen/twindow.h"
#include "screen/winshell.h"
#include "tests/screen/twstream.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void setUp() {
    platform::selectBackend(platform::Backend::Null);
    static platform::TestClock clock;
    platform::setClock(&clock);
    screen::winshell = screen::WINSHELL{};
    screen::winshell.screenmode = 3;
    screen::geometry = screen::layoutgeometry(3, 1279, 959, 640, 480);
    screen::twstate = screen::TWSTATE{};
    screen::defaultcolours();
    screen::destroybackbuffer();
    screen::ensurebackbuffer();
    screen::twhooks.present = [] {};  // measure the drawing, not the copy to a window
}

// A 3200-byte page of the events a form draws: a full-screen panel, then
// frames, outlines, boxes, lines, circles and strokes repeated until the
// page is full.
std::vector<uint8_t> mixedPage() {
    twtest::Stream s;
    s.fill(8, 0, 0, 10000, 10000);
    for (int i = 0; s.bytes.size() < 3100; i++) {
        const uint16_t x = uint16_t(500 + (i * 1300) % 8000), y = uint16_t(500 + (i * 700) % 8000);
        twtest::Stream block;
        block.frame(0xBE, 11, x, y, x + 1500, y + 900, 60);
        block.outline(3, x + 100, y + 100, x + 1400, y + 800);
        block.fill(uint8_t(1 + i % 15), x + 200, y + 200, x + 1300, y + 700);
        block.polyline(0x83, 7, {{x, y}, {uint16_t(x + 700), uint16_t(y + 900)}, {uint16_t(x + 1500), y}});
        block.circle(5, x + 300, y + 450, x + 1200, y + 450);
        block.frame(0xC0, 6, x + 400, y + 300, x + 1100, y + 600, 40);
        block.b(0x82).b(4).w(4).w(160).w(210).pt(x, y).bs({0x22, 0x33, 0x44, 0x11});
        if (s.bytes.size() + block.bytes.size() > 3199) break;
        s.bytes.insert(s.bytes.end(), block.bytes.begin(), block.bytes.end());
    }
    return s.end().page();
}

void BM_MixedPage1280(benchmark::State& state) {
    setUp();
    const std::vector<uint8_t> page = mixedPage();
    std::vector<uint8_t> work = page;
    for (auto _ : state) {
        screen::drawtwindow(work.data(), work.size());
        benchmark::DoNotOptimize(screen::backbuffer.pixels.data());
    }
    state.counters["page_bytes"] = double(page.size());
}
BENCHMARK(BM_MixedPage1280)->Unit(benchmark::kMicrosecond);

void BM_FloodFillScreen1280(benchmark::State& state) {
    setUp();
    uint8_t colour = 5;
    twtest::Stream s;
    for (auto _ : state) {
        colour = colour == 5 ? 6 : 5;  // the seed colour changes every time, so each pass fills
        std::vector<uint8_t> ev = twtest::Stream().flood(colour, 5000, 5000).end().bytes;
        screen::drawtwindow(ev.data(), ev.size());
        benchmark::DoNotOptimize(screen::backbuffer.pixels.data());
    }
    state.counters["pixels"] = double(screen::backbuffer.width) * screen::backbuffer.height;
}
BENCHMARK(BM_FloodFillScreen1280)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
