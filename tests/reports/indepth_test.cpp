// The in-depth screen's small-font cells and the displays' hook table.
#include "reports/hooks.h"
#include "reports/indepth.h"

#include "tests/screen/formfixture.h"
#include "tests/screen/twstream.h"

#include <cstring>
#include <string>

using namespace screen;
using twtest::Stream;

namespace {

class SmallCells : public formtest::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        reports::indepthcells = reports::INDEPTHCELLS{};
        // Two text points of `width` characters, as the comment's two cells.
        Stream s;
        s.b(0x81);
        for (uint16_t y : {1000, 1400}) {
            s.b(0x98).b(0x80 | 14).b(uint8_t(kWidth)).pt(1000, y);
            for (int i = 0; i < kWidth; i++) s.b('.');
        }
        s.b(0xFF);
        buildfields(s.bytes.data(), s.bytes.size(), 0, kPrepassPoints);
    }
    static std::string chars(int index) {
        const uint8_t* p = pointat(index);
        return std::string(reinterpret_cast<const char*>(p + 7), p[2]);
    }
    static constexpr int kWidth = 60;
};

// "word " repeated: a blank at every fifth position (4, 9, 14, ...).
std::string words(size_t n) {
    std::string s;
    while (s.size() < n) s += s.size() % 5 == 4 ? ' ' : 'a' + char(s.size() % 5);
    return s;
}

} // namespace

TEST_F(SmallCells, PairsSplitAfterTheFirstBlankPastHalf) {
    struct Case {
        std::string text;
        size_t firstlen;  // characters the first cell takes
    };
    const Case cases[] = {
        {words(80), 45},                           // blank at 44, the first at or past 40
        {words(76), 40},                           // blank at 39, past half (38)
        {std::string(70, 'x'), 60},                // no blank: the cell fills
        {std::string(62, 'x') + " yy", 60},        // the blank past the width: the cell fills
        {"ab", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* rest = reports::setfieldsmall(0, c.text.c_str(), 0);
        EXPECT_EQ(size_t(rest - c.text.c_str()), c.firstlen);
        EXPECT_EQ(chars(0), c.text.substr(0, c.firstlen) + std::string(kWidth - c.firstlen, '\0'));
        const char* end = reports::setfieldsmall(1, rest, 0);
        const std::string second = c.text.substr(c.firstlen);
        EXPECT_EQ(chars(1), second + std::string(kWidth - second.size(), '\0'));
        EXPECT_EQ(*end, 0);
        EXPECT_EQ(pointat(0)[1] & kDrawnBit, 0);
        EXPECT_EQ(pointat(1)[1] & kDrawnBit, 0);
    }
}

TEST_F(SmallCells, FillSwitchesTheSmallFontAndBadPointsTakeNothing) {
    // A zero fill: transparent background (the small font); a fill: opaque.
    textstate.background = kTextOpaque;
    reports::setfieldsmall(0, "a\xC8" "b", 0);
    EXPECT_EQ(textstate.background, kTextTransparent);
    EXPECT_EQ(chars(0).substr(0, 3), "a b");  // 128-254 show as blanks
    reports::setfieldsmall(1, "c", '.');
    EXPECT_EQ(textstate.background, kTextOpaque);
    EXPECT_EQ(chars(1).substr(0, 3), "c..");

    const char* text = "some text";
    EXPECT_EQ(reports::setfieldsmall(-1, text, 0), text);
    EXPECT_EQ(reports::setfieldsmall(7, text, 0), text);
    // Each call counted in its pair: the next is a first again, and splits.
    const std::string longtext = words(80);
    EXPECT_EQ(reports::setfieldsmall(0, longtext.c_str(), 0) - longtext.c_str(), 45);
}

TEST_F(SmallCells, AnEmptyHookPutsAStatusMessage) {
    reports::reportshooks = reports::REPORTSHOOKS{};
    std::memset(DYNPTR->keybartext, 0, sizeof DYNPTR->keybartext);
    EXPECT_EQ(reports::makerpage("/Data_Library/Outing_Data.htm"), "");
    EXPECT_EQ(std::string(DYNPTR->keybartext).rfind(reports::kHookMissing, 0), 0u);
    reports::reportshooks.makerpage = [](std::string_view p) { return "http://m" + std::string(p); };
    EXPECT_EQ(reports::makerpage("/x.htm"), "http://m/x.htm");
    reports::reportshooks = reports::REPORTSHOOKS{};
}
