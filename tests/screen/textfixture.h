// A drawing test with the text layer started: a temporary home holding a
// copy of the staged home (settings, screen file, fonts), the text handlers
// registered and the glyphs and colours loaded for the mode.
#pragma once

#include "screen/bitmapfile.h"
#include "screen/colours.h"
#include "screen/fileio.h"
#include "screen/text.h"
#include "tests/screen/drawfixture.h"
#include "tests/support/testsupport.h"

#include <memory>
#include <string>
#include <string_view>

namespace twtest {

// Stream events of the text layer.
inline Stream& text(Stream& s, uint8_t op, uint8_t colour, uint16_t x, uint16_t y,
                    std::string_view chars) {
    s.b(op).b(colour).b(uint8_t(chars.size())).pt(x, y);
    for (char c : chars) s.b(uint8_t(c));
    return s;
}
inline Stream& cells(Stream& s, uint16_t cols, uint16_t rows) {
    return s.b(0xB3).w(cols).w(rows);
}

// Pixel x or y of the 640 x 480 screen as the smallest virtual coordinate
// that lands on it through the conversion with the rounding addend.
inline uint16_t vx(int x) {
    for (int v = 0; v <= screen::kVirtualRange; v++)
        if ((v * 639 + screen::kRoundingAddend) / screen::kVirtualRange >= x) return uint16_t(v);
    return screen::kVirtualRange;
}
inline uint16_t vy(int y) {
    for (int v = 0; v <= screen::kVirtualRange; v++)
        if ((v * 479 + screen::kRoundingAddend) / screen::kVirtualRange >= y) return uint16_t(v);
    return screen::kVirtualRange;
}

class TextTest : public DrawTest {
protected:
    std::unique_ptr<testsupport::TempHome> home;

    void SetUp() override {
        DrawTest::SetUp();
        home = std::make_unique<testsupport::TempHome>();
        testsupport::copyTree(TORVANE_STAGE_HOME, home->path());
        screen::colourblind = false;
        ASSERT_EQ(screen::readrttw(0, ""), 1);
        screen::installtext();
        screen::loadfonts();
    }
    void TearDown() override {
        screen::resettext();
        screen::closesubpagefile();
        screen::relayouthooks = screen::RELAYOUTHOOKS{};
        home.reset();
        DrawTest::TearDown();
    }
    // Another screen mode, with its glyphs loaded.
    void mode(uint8_t m) {
        layout(m);
        screen::loadfonts();
    }
    std::string path(std::string_view rel) const { return *home / rel; }
};

} // namespace twtest
