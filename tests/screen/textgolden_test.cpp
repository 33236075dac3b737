// twdump of a text page against golden images: the page in modes 1-3 (the
// 8x8, 12x12 and 16x16 glyphs) and a line in the font of a font record.
//
// To regenerate the images after a deliberate change of the text drawing or
// the glyph art, run
//   TORVANE_REGEN_GOLDEN=1 build/bin/test_screen_textgolden
// and look at tests/golden/text_*.png before committing them.
#include "platform/process.h"
#include "platform/window.h"
#include "screen/textfont.h"
#include "tests/screen/twstream.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

using twtest::Stream;

Stream& item(Stream& s, uint8_t colour, uint16_t x, uint16_t y, std::string_view chars,
             uint8_t op = 0x98) {
    s.b(op).b(colour).b(uint8_t(chars.size())).pt(x, y);
    for (char c : chars) s.b(uint8_t(c));
    return s;
}

// Text of every kind the standard screens show: colours over dark and light
// panels, the tab and colour escapes, lower case, Windows-1252 characters,
// colour 0 (no shadow) and the fixed-pitch event.
Stream textPage() {
    Stream s;
    s.b(0x81);
    s.b(0xB3).w(80).w(30);
    s.fill(14, 0, 0, 10000, 2400);
    s.fill(11, 0, 6000, 10000, 8000);
    item(s, 3, 300, 300, "RACE 7  AQUEDUCT  1 1/16 MILES  DIRT");
    item(s, 7, 300, 1000, "Claiming $25,000   Purse $41,000");
    item(s, 1, 300, 1700, std::string_view("No.\xFF\x09\x0AHorse\xFF\x08\x04\xFF\x09\x28Odds", 21));
    item(s, 3, 300, 3000, "the quick brown fox jumps over the lazy dog 0123456789");
    item(s, 5, 300, 3700, "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG !?%&()");
    item(s, 2, 300, 4400, "Caf\xE9 \xBD \xA3 \x80 \xAB\xBB \xC9\xE8");
    item(s, 0, 300, 6300, "Colour 0 on silver: no shadow");
    item(s, 12, 300, 7000, "Maroon on silver");
    item(s, 3, 300, 8700, "FIXED PITCH 12345", 0x97);
    return s;
}

// A font definition (point size 10 of "Courier New", bold) and a line.
Stream fontPage() {
    Stream s;
    s.b(0x81);
    s.b(0xB3).w(80).w(30);
    screen::FONTRECORD rec = screen::basefontrecord();
    rec.pointsize = 10;
    screen::setfacename(rec, "Courier New");
    std::vector<uint8_t> spec(51);
    std::memcpy(spec.data(), &rec, 51);
    float ref = 480.0f;
    std::memcpy(spec.data() + 3, &ref, 4);
    s.b(0x99).b(3).b(52).pt(0, 0).b(0);
    for (uint8_t b : spec) s.b(b);
    item(s, 3, 300, 1000, "Race 7 Aqueduct: the font of the font record");
    item(s, 6, 300, 2000, "WIN 2.40  PLACE 1.80  SHOW 1.20");
    return s;
}

int twdump(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(TORVANE_BINARY_DIR) + "/bin/twdump"};
    argv.insert(argv.end(), args.begin(), args.end());
    int pid = platform::spawnProcess(argv);
    int rc = -1;
    if (pid < 0 || !platform::waitProcess(pid, 60000, rc)) return -1;
    return rc;
}

TEST(TextGolden, TextPagesMatchTheirGoldenImages) {
    // twdump finds the glyphs through the home folder's settings.
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    std::string file = home / "TEXT.PLT";
    std::vector<uint8_t> p1 = textPage().end().page(), p2 = fontPage().end().page();
    std::string data(p1.begin(), p1.end());
    data.append(p2.begin(), p2.end());
    testsupport::writeFile(file, data);

    const bool regen = std::getenv("TORVANE_REGEN_GOLDEN") != nullptr;
    struct Case {
        int page, mode;
        const char* golden;
    } cases[] = {
        {1, 1, "text_mode1.png"},
        {1, 2, "text_mode2.png"},
        {1, 3, "text_mode3.png"},
        {2, 1, "text_font.png"},
    };
    for (const auto& c : cases) {
        const std::string out = home / c.golden;
        ASSERT_EQ(twdump({file, std::to_string(c.page), std::to_string(c.mode), out}), 0) << c.golden;
        const std::string golden = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/" + c.golden;
        if (regen)
            std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
        std::vector<uint32_t> got, want;
        int gw = 0, gh = 0, ww = 0, wh = 0;
        ASSERT_TRUE(platform::readPng(out, got, gw, gh));
        ASSERT_TRUE(platform::readPng(golden, want, ww, wh)) << golden;
        EXPECT_EQ(gw, ww);
        EXPECT_EQ(gh, wh);
        EXPECT_TRUE(got == want) << c.golden << " differs from its golden image";
    }
}

} // namespace
