// Text on the screens a user reads most stays legible in every window size:
// the card, the track choice, the race choice, the race tabs, the
// past-performance filter and the method and column pages drawn as the
// program draws them at 640 x 480, 960 x 720 and 1280 x 960, each field
// filled with capitals (in each colour the program gives it), and each
// field's ink measured against the background it is drawn on and for its
// height.
#include "tests/shell/screensfixture.h"

#include "builder/evaluate.h"
#include "builder/report.h"
#include "engine/calcdata.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "reports/indepth.h"
#include "reports/outingspage.h"
#include "screen/fileio.h"
#include "screen/textglyphs.h"
#include "store/reftables.h"
#include "shell/card.h"
#include "shell/pageaction.h"

#include <climits>
#include <cmath>
#include <map>

namespace {

using namespace screen;

// Relative luminance and the contrast ratio of two colours, as the common
// accessibility rule measures them (4.5 is its least for ordinary text).
double luminance(uint32_t rgb) {
    auto channel = [](uint32_t v) {
        const double c = double(v & 0xFF) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}
double contrast(uint32_t a, uint32_t b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// The window's sizes (screen modes 1-3) and the rows of ink a line of
// capitals must reach in each.
struct TEXTSIZE {
    uint8_t mode;
    int leastheight;
};
constexpr TEXTSIZE kTextSizes[] = {{1, 7}, {2, 10}, {3, 13}};

class Legibility : public screenstest::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
        ASSERT_EQ(readrttw(0, ""), 1);
        shell::installcardscreen();
    }
    void TearDown() override {
        engine::cardscreen = engine::CARDSCREEN{};
        resettext();
        ScreensTest::TearDown();
    }
    static void size(uint8_t mode) {
        const int w = mode == 3 ? 1280 : mode == 2 ? 960 : 640;
        const int h = mode == 3 ? 960 : mode == 2 ? 720 : 480;
        winshell.screenmode = mode;
        geometry = layoutgeometry(mode, w - 1, h - 1, 640, 480);
        destroybackbuffer();
        ensurebackbuffer();
        loadfonts();
    }
    // Every text field of the page up (or text fields `first` to `last`,
    // counted from 1), filled with capitals and figures (in colour `attr`
    // when one is given).
    static void fillfields(int attr = -1, int first = 1, int last = INT_MAX) {
        static const std::string sample = "AQUEDUCT HARBOR LIGHT 101.40 ";
        for (int i = 0, n = 0; i < fields.pointcount; i++) {
            const uint8_t* pt = DYNPTR->addrtable[i];
            if (pt[0] != kPtText || ++n < first || n > last) continue;
            std::string text;
            while (int(text.size()) < pt[2]) text += sample;
            setfieldtext(i, text.substr(0, pt[2]).c_str(), ' ');
            if (attr >= 0) setfieldattr(i, uint8_t(attr));
        }
        drawfields();
    }

    // Pixels the text takes in the size shown: the small screen's glyphs
    // stand one to a column, the larger screens' are proportional.
    static int textpixels(const std::string& text) {
        int w = 0;
        for (const char c : text)
            w += winshell.screenmode == 3   ? glyph16(textstate.glyphs16.data(), uint8_t(c)).advance
                 : winshell.screenmode == 2 ? glyph12(textstate.glyphs12.data(), uint8_t(c)).advance
                                            : geometry.columnwidth;
        return w;
    }

    struct Reading {
        double contrast = 0;   // ink against the background it is drawn on
        int height = 0;        // rows of ink of the field's capitals
    };
    // The field's box: its width in columns, one glyph cell high.
    static Reading read(const uint8_t* pt) {
        const uint32_t ink = colourpixel(pt[1] & 0x7F);
        const int x0 = pixelx(be16(pt + 3)), y0 = pixely(be16(pt + 5));
        const int x1 = std::min<int>(x0 + pt[2] * geometry.columnwidth, geometry.W + 1);
        const int y1 = std::min<int>(y0 + 4 * geometry.textscaley + 1, geometry.H + 1);
        // The background is the colour met most in the box, the ink's own
        // included: ink on a background of its own colour reads as 1.
        std::map<uint32_t, int> seen;
        int top = -1, bottom = -1;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const uint32_t p = backbuffer.get(x, y);
                if (p == ink) {
                    if (top < 0) top = y;
                    bottom = y;
                }
                seen[p]++;
            }
        Reading r;
        if (top < 0 || seen.size() < 2) return r;
        auto most = seen.begin();
        for (auto it = seen.begin(); it != seen.end(); ++it)
            if (it->second > most->second) most = it;
        r.contrast = contrast(ink, most->first);
        r.height = bottom - top + 1;
        return r;
    }
    // Reads every field of `leastwidth` characters or more (of text fields
    // `first` to `last`) that has ink of its own colour.
    static void check(const char* screenname, int leastheight, int leastwidth = 3, int first = 1,
                      int last = INT_MAX) {
        int read = 0;
        for (int i = 0, n = 0; i < fields.pointcount; i++) {
            const uint8_t* pt = DYNPTR->addrtable[i];
            if (pt[0] != kPtText || ++n < first || n > last) continue;
            if ((pt[1] & 0x7F) == 0 || pt[2] < leastwidth) continue;
            const Reading r = Legibility::read(pt);
            if (r.height == 0) continue;
            read++;
            EXPECT_GE(r.contrast, 4.5) << screenname << " field point " << i;
            EXPECT_GE(r.height, leastheight) << screenname << " field point " << i;
        }
        EXPECT_GT(read, 0) << screenname;
    }
};

// The small sizes' glyphs keep the figures a handicapper reads apart, as
// the 8-pixel cells show them and as the narrow items show them (a
// character every four pixels: columns 0-3 of a glyph). 0 has an open middle
// (with a bar across it, or its right side cut, it read as 8), and 1 has a
// flag under a top with no bar (a bar on top, over its base, read as J).
TEST_F(Legibility, SmallSizeFiguresAreToldApart) {
    size(1);
    for (const int shown : {8, 4}) {
        SCOPED_TRACE(std::to_string(shown) + " columns shown");
        auto glyph = [shown](char c) {
            GLYPHBITS g = glyph8(DYNPTR->glyphs1, uint8_t(c));
            for (uint16_t& row : g.rows) row = uint16_t(row & ~(0xFFFFu >> shown));
            return g;
        };
        // The leftmost and rightmost ink of a row, -1 when it has none.
        auto columns = [](const GLYPHBITS& g, int y, int& left, int& right) {
            left = right = -1;
            for (int x = 0; x < 8; x++)
                if (g.ink(x, y)) {
                    if (left < 0) left = x;
                    right = x;
                }
        };
        const GLYPHBITS zero = glyph('0'), one = glyph('1');
        // Between its top and bottom rows every row of 0 is two sides with
        // no ink between them.
        for (int y = 1; y < 6; y++) {
            int l = 0, r = 0;
            columns(zero, y, l, r);
            bool gap = false;
            for (int x = l; x <= r; x++) gap = gap || !zero.ink(x, y);
            EXPECT_TRUE(l >= 0 && gap) << "0, row " << y << ": not two sides";
        }
        // The stem of 1 is what row 4 has; the top row has no ink left of
        // the stem, and a row under it has (the flag).
        int stemleft = 0, stemright = 0, l = 0, r = 0;
        columns(one, 4, stemleft, stemright);
        columns(one, 0, l, r);
        EXPECT_GE(l, stemleft) << "1 has a bar on top";
        bool flag = false;
        for (int y = 1; y < 4; y++) {
            columns(one, y, l, r);
            flag = flag || (l >= 0 && l < stemleft);
        }
        EXPECT_TRUE(flag) << "1 has no flag";
        // Nor are 0 and 1 drawn like what they were taken for.
        const char* alike[] = {"08", "0O", "0Q", "1J", "1I", "1]", "17", "1l"};
        for (const char* pair : alike) {
            const GLYPHBITS a = glyph(pair[0]), b = glyph(pair[1]);
            int differ = 0;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) differ += a.ink(x, y) != b.ink(x, y);
            EXPECT_GE(differ, 5) << pair[0] << " and " << pair[1];
        }
    }
}

// The small size's f has its hook: a distance ("8.5f") read as 8.5t or
// with a dagger, the f drawn as a stem under a bar. Its top row has ink
// right of the stem and its bottom row none, it is apart from t, the dagger
// and the plus, and drawn in a card field after "8.5" every pixel of its
// ink stands where the proportional pen put it.
TEST_F(Legibility, SmallSizeFHasItsHook) {
    size(1);
    auto glyph = [](uint8_t c) { return glyph8(DYNPTR->glyphs1, c); };
    const GLYPHBITS f = glyph('f');
    int stemright = -1;
    for (int x = 0; x < 8; x++)
        if (f.ink(x, 4)) stemright = x;
    ASSERT_GE(stemright, 0);
    bool hook = false, foot = false;
    for (int x = stemright + 1; x < 8; x++) {
        hook = hook || f.ink(x, 0);
        foot = foot || f.ink(x, 6);
    }
    EXPECT_TRUE(hook) << "f has no hook on top";
    EXPECT_FALSE(foot) << "f has a foot";
    for (const uint8_t other : {uint8_t('t'), uint8_t(0x86), uint8_t('+')}) {
        const GLYPHBITS o = glyph(other);
        int differ = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) differ += f.ink(x, y) != o.ink(x, y);
        EXPECT_GE(differ, 5) << "f and " << char(other);
    }

    ASSERT_EQ(engine::cardscreen.showbookpage(engine::kCardBook, 1), 0);
    int field = -1;
    for (int i = 0; i < fields.pointcount && field < 0; i++)
        if (DYNPTR->addrtable[i][0] == kPtText && DYNPTR->addrtable[i][2] >= 6) field = i;
    ASSERT_GE(field, 0);
    setfieldtext(field, "8.5f", ' ');
    setfieldattr(field, engine::kAttrNormal);
    drawfields();
    const uint8_t* pt = DYNPTR->addrtable[field];
    int x0 = pixelx(be16(pt + 3));
    for (const char c : std::string("8.5")) x0 += glyph8advance(glyph(uint8_t(c)));
    const int y0 = pixely(be16(pt + 5));
    const uint32_t ink = colourpixel(pt[1] & 0x7F);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            if (!f.ink(x, y)) continue;
            EXPECT_EQ(backbuffer.get(x0 + x, y0 + y), ink) << "f at " << x << "," << y;
        }
}

// The wager setup's buttons stand apart and inside the window: EXIT stood
// on the line of the EX/TRI row and ran to the window's bottom edge, which
// cut it.
TEST_F(Legibility, WagerSetupButtonsStandApartInsideTheWindow) {
    std::vector<twform::Point> boxes;
    for (const twform::Point& p : testsupport::stagedPoints("enterbet.plt"))
        if (p.type == twform::kPtAction) boxes.push_back(p);
    ASSERT_GT(boxes.size(), 10u);
    for (const uint8_t mode : {1, 3}) {
        SCOPED_TRACE("screen mode " + std::to_string(mode));
        size(mode);
        for (size_t i = 0; i < boxes.size(); i++) {
            const twform::Point& a = boxes[i];
            EXPECT_LT(pixely(uint16_t(a.y2)), geometry.H) << a.text << " reaches the bottom edge";
            for (size_t j = i + 1; j < boxes.size(); j++) {
                const twform::Point& b = boxes[j];
                const bool apart = a.x2 < b.x1 || b.x2 < a.x1 || a.y2 < b.y1 || b.y2 < a.y1;
                EXPECT_TRUE(apart) << a.text << " and " << b.text << " overlap";
            }
        }
    }
}

// The figures of the card and the words of a past-performance row, read
// back from the ink they leave: each character of "102.70" its own run of
// ink columns (one character a cell of half a glyph ran 0 into its
// neighbours, and "102.70" read "1D2.7D"), and the date, track and
// condition of a row parted by more than the letters of a word are (a glyph
// a cell ran "12-20-24BEL FT" together).
TEST_F(Legibility, FiguresAndPastPerformanceWordsStandApartInEverySize) {
    // Runs of ink columns in the field's box: each the first and last
    // column of ink of the field's colour.
    auto inkruns = [](const uint8_t* pt) {
        const uint32_t ink = colourpixel(pt[1] & 0x7F);
        const int x0 = pixelx(be16(pt + 3)), y0 = pixely(be16(pt + 5));
        const int x1 = std::min<int>(x0 + pt[2] * geometry.columnwidth, geometry.W + 1);
        const int y1 = std::min<int>(y0 + 4 * geometry.textscaley + 1, geometry.H + 1);
        std::vector<std::pair<int, int>> runs;
        for (int x = x0; x < x1; x++) {
            bool inked = false;
            for (int y = y0; y < y1 && !inked; y++) inked = backbuffer.get(x, y) == ink;
            if (!inked) continue;
            if (!runs.empty() && runs.back().second == x - 1)
                runs.back().second = x;
            else
                runs.push_back({x, x});
        }
        return runs;
    };
    for (const auto& s : kTextSizes) {
        SCOPED_TRACE("screen mode " + std::to_string(s.mode));
        size(s.mode);
        // Every card field six characters wide or more, holding a figure.
        ASSERT_EQ(engine::cardscreen.showbookpage(engine::kCardBook, 1), 0);
        std::vector<int> figures;
        for (int i = 0; i < fields.pointcount; i++) {
            const uint8_t* pt = DYNPTR->addrtable[i];
            if (pt[0] != kPtText || pt[2] < 6) continue;
            setfieldtext(i, "102.70", ' ');
            setfieldattr(i, engine::kAttrNormal);
            figures.push_back(i);
        }
        drawfields();
        ASSERT_FALSE(figures.empty());
        for (const int i : figures)
            EXPECT_EQ(inkruns(DYNPTR->addrtable[i]).size(), 6u) << "card field point " << i << " reads not as 102.70";

        // A row's first cell, tabbed to its columns as the page draws it.
        const reports::VIEWDEF& v = reports::kViewDefs[0];
        ASSERT_EQ(showform(v.form, 1, kFormShow), 0);
        const int first = findfield(kPtText, 12);
        ASSERT_GE(first, 0);
        setfieldtext(first, "12-20-24\xFF\x09\x08" "BEL\xFF\x09\x0C" "FT", ' ');
        setfieldattr(first, reports::kColourOutingKept);
        columncells(true);
        drawfields();
        columncells(false);
        const auto runs = inkruns(DYNPTR->addrtable[first]);
        // 12-20-24 is eight runs, BEL three, FT two; the widest gaps are
        // the two between the words.
        ASSERT_EQ(runs.size(), 13u);
        int within = 0;
        for (size_t k = 1; k < runs.size(); k++)
            if (k != 8 && k != 11) within = std::max(within, runs[k].first - runs[k - 1].second);
        EXPECT_GT(runs[8].first - runs[7].second, within) << "the date runs into the track";
        EXPECT_GT(runs[11].first - runs[10].second, within) << "the track runs into the condition";
    }
}

// The labels on the row under the status line (WT, S/W/P/S, $ and PG of
// the past-performance page) keep every pixel when the page's status line
// is written: its band reached a pixel into that row and took the top of
// the small screen's glyphs, whose ink starts on their first row.
TEST_F(Legibility, StatusLineLeavesTheRowUnderItWhole) {
    for (const auto& s : kTextSizes) {
        SCOPED_TRACE("screen mode " + std::to_string(s.mode));
        size(s.mode);
        const reports::VIEWDEF& v = reports::kViewDefs[0];
        ASSERT_EQ(showform(v.form, 1, kFormShow), 0);
        const int top = pixely(uint16_t(2 * kVirtualRange / 60)), bottom = pixely(uint16_t(3 * kVirtualRange / 60));
        auto under = [&] {
            std::vector<uint32_t> row;
            for (int y = top; y < bottom; y++)
                for (int x = 0; x <= geometry.W; x++) row.push_back(backbuffer.get(x, y));
            return row;
        };
        const std::vector<uint32_t> before = under();
        printat(v.status, 0, 0, kColourInfo);
        EXPECT_TRUE(under() == before) << "the status line took pixels of the row under it";
    }
}

TEST_F(Legibility, CardTrackAndRaceChoiceInEverySize) {
    for (const auto& s : kTextSizes) {
        SCOPED_TRACE("screen mode " + std::to_string(s.mode));
        size(s.mode);
        ASSERT_EQ(engine::cardscreen.showbookpage(engine::kCardBook, 1), 0);
        fillfields();
        check("the card", s.leastheight);
        for (const char* form : {"tracks.tmp", "racelist.tmp"}) {
            ASSERT_EQ(showform(form, 1, kFormShow), 0) << form;
            fillfields();
            check(form, s.leastheight);
        }
    }
}

// The method page's heading in each size: the longest texts of its lines
// (the longest track name, distance, surface, race type and age and sex
// words, a seven-figure purse, three-figure ratings) are shown whole, each
// line drawn inside its field's box, line 3's ratings on a fourth line.
TEST_F(Legibility, MethodPageHeadingIsShownWholeInEverySize) {
    engine::resetracestate();
    engine::clearcalcdata();
    engine::RACESTATE& rs = engine::racestate;
    store::RACEHEADER& h = rs.image.header;
    ASSERT_TRUE(store::makeracekey(h.key, "BHP", "20250105", 12));
    h.distance = 2200;    // 10.0 furlongs
    h.surface = 'd';      // INR DIRT
    std::memcpy(h.agesex, "GUC", 3);
    std::memcpy(h.racetype, "N", 1);
    h.purse = 9999999.0f;
    h.prerating = 100.4f;
    h.postrating = 99.6f;
    rs.forcedirt = 1;
    rs.lastrace = 12;
    rs.racenumber = 12;
    engine::calcdata.pars.head.TRACKRATING[store::trackindex("BHP")] = 100;
    engine::takesnapshot();   // as a loaded race has it: the report figures the race from it
    std::string title, distance, racetype;
    engine::raceheadings(title, distance, racetype, false, true);
    ASSERT_EQ(racetype, "3, 4 & 5 Year Olds And Up Colts and/Geldings Only  PURSE: $9999999  "
                        "RACE RATINGS: PRE 100  POST 100");
    // Pixels the text takes in the size shown: the small screen's glyphs
    // stand one to a column, the larger screens' are proportional.
    auto pixels = [](const std::string& text) {
        int w = 0;
        for (const char c : text)
            w += winshell.screenmode == 3   ? glyph16(textstate.glyphs16.data(), uint8_t(c)).advance
                 : winshell.screenmode == 2 ? glyph12(textstate.glyphs12.data(), uint8_t(c)).advance
                                            : geometry.columnwidth;
        return w;
    };
    for (const uint8_t mode : {1, 2, 3}) {
        SCOPED_TRACE("screen mode " + std::to_string(mode));
        size(mode);
        builder::methodreport("");
        EXPECT_EQ(field(builder::kMfTitle), title);
        EXPECT_EQ(field(builder::kMfTitle + 1), distance);
        EXPECT_EQ(field(builder::kMfTitle + 2), "3, 4 & 5 Year Olds And Up Colts and/Geldings Only  PURSE: $9999999");
        EXPECT_EQ(field(builder::kMfRaceTypeMore), "RACE RATINGS: PRE 100  POST 100");
        for (const int n : {builder::kMfTitle, builder::kMfTitle + 1, builder::kMfTitle + 2, builder::kMfRaceTypeMore}) {
            const uint8_t* pt = DYNPTR->addrtable[findfield(kPtText, n)];
            EXPECT_LE(pixels(field(n)), pt[2] * geometry.columnwidth) << "heading field " << n << ": " << field(n);
        }
    }
    engine::resetracestate();
}

// The third heading line of the card and of the column page in each size:
// its longest text (the longest race-type text of the code table, a
// seven-figure purse, three-figure ratings and the post-race rating after
// them) is held whole by its field, drawn inside the field's box and the
// window. A field of 66 characters lost the post-race rating.
TEST_F(Legibility, CardAndColumnPageRaceTypeLineIsShownWholeInEverySize) {
    engine::resetracestate();
    engine::RACESTATE& rs = engine::racestate;
    store::RACEHEADER& h = rs.image.header;
    ASSERT_TRUE(store::makeracekey(h.key, "ALB", "20260812", 1));
    h.distance = 1320;
    h.surface = 'D';
    std::memcpy(h.agesex, "03", 2);
    std::memcpy(h.racetype, "N", 1);
    h.purse = 9999999.0f;
    h.prerating = 100.4f;
    h.postrating = 99.6f;
    std::string title, distance, racetype;
    engine::raceheadings(title, distance, racetype, true);
    ASSERT_EQ(racetype, "NONGRADED STAKE/HANDICAP PURSE: $9999999  RACE RATINGS: PRE 100  POST - 100");
    for (const uint8_t mode : {1, 2, 3}) {
        SCOPED_TRACE("screen mode " + std::to_string(mode));
        size(mode);
        for (const int page : {1, builder::kColumnPage}) {
            SCOPED_TRACE("book page " + std::to_string(page));
            ASSERT_EQ(engine::cardscreen.showbookpage(engine::kCardBook, page), 0);
            const int index = findfield(kPtText, engine::kFieldRaceType);
            ASSERT_GE(index, 0);
            const uint8_t* pt = DYNPTR->addrtable[index];
            setfieldtext(index, racetype.c_str(), ' ');
            EXPECT_EQ(field(engine::kFieldRaceType), racetype);
            EXPECT_LE(textpixels(racetype), pt[2] * geometry.columnwidth);
            EXPECT_LE(pixelx(be16(pt + 3)) + pt[2] * geometry.columnwidth, geometry.W + 1) << "past the window";
        }
    }
    engine::resetracestate();
}

// The card's best-run line (a tune's result, up to 79 characters) over its
// two rows under the sort label, each inside the window and its text inside
// its field's box in every size: one row of 50 characters cut it.
TEST_F(Legibility, CardBestRunLineIsShownWholeInEverySize) {
    const std::string line = "BR $-1234.56 WGR-1/2/3/4 $2 -WIN 12.34 16310 RACES, ROI -12.34 PCT 12-14-2026";
    std::string first, more;
    engine::wrapline(line, engine::kBestRunWidth, engine::kBestRunMoreWidth, first, more);
    EXPECT_EQ(first + " " + more, line);
    for (const uint8_t mode : {1, 2, 3}) {
        SCOPED_TRACE("screen mode " + std::to_string(mode));
        size(mode);
        ASSERT_EQ(engine::cardscreen.showbookpage(engine::kCardBook, 1), 0);
        for (const auto& [n, text] : {std::pair{engine::kFieldBestRun, first}, std::pair{engine::kFieldBestRunMore, more}}) {
            const int index = findfield(kPtText, n);
            ASSERT_GE(index, 0) << n;
            const uint8_t* pt = DYNPTR->addrtable[index];
            ASSERT_GE(int(pt[2]), int(text.size())) << n;
            setfieldtext(index, text.c_str(), ' ');
            setfieldattr(index, engine::kAttrNormal);
            EXPECT_LE(pixely(be16(pt + 5)) + 4 * geometry.textscaley, geometry.H + 1) << n << " below the window";
            EXPECT_LE(textpixels(text), pt[2] * geometry.columnwidth) << n << ": " << text;
        }
        drawfields();
        check("the card's best-run rows", mode == 1 ? 7 : mode == 2 ? 10 : 13, 3, engine::kFieldBestRun, engine::kFieldBestRun);
        check("the card's best-run rows", mode == 1 ? 7 : mode == 2 ? 10 : 13, 3, engine::kFieldBestRunMore,
              engine::kFieldBestRunMore);
    }
}

// The past-performance page's rows in every colour other than the kept
// rows' yellow: pencilled out by the system or by the user, a scratched
// horse's, and the trouble cell. The system's pencil-outs were black and a
// scratched horse's rows maroon on the page's navy.
TEST_F(Legibility, PencilledAndScratchedPastPerformanceRowsInEverySize) {
    const struct {
        uint8_t colour;
        const char* rows;
    } colours[] = {{reports::kColourPencilSystem, "pencilled out by the system"},
                   {reports::kColourPencilUser, "pencilled out by the user"},
                   {reports::kColourOutingOut, "of a scratched horse"},
                   {reports::kColourOutingTrouble, "trouble cell"}};
    for (const auto& s : kTextSizes) {
        SCOPED_TRACE("screen mode " + std::to_string(s.mode));
        size(s.mode);
        for (const auto& c : colours) {
            SCOPED_TRACE(c.rows);
            // Told apart from the kept rows and from those the filter leaves out.
            EXPECT_NE(colourpixel(c.colour), colourpixel(reports::kColourOutingKept));
            EXPECT_NE(colourpixel(c.colour), colourpixel(reports::kColourOutingDim));
            for (const reports::VIEWDEF& v : reports::kViewDefs) {
                // The rows' cells follow the 11 text fields of the heading.
                const int first = 12, last = 11 + v.rows * v.cells;
                ASSERT_EQ(showform(v.form, 1, kFormShow), 0) << v.form;
                fillfields(c.colour, first, last);
                check(v.form, s.leastheight, 2, first, last);
            }
        }
    }
    EXPECT_NE(colourpixel(reports::kColourPencilSystem), colourpixel(reports::kColourPencilUser));
}

// The in-depth screen's values in the colours it marks them with: a distance
// run on another surface than today's and a scratched outing's comment were
// red on the screen's navy.
TEST_F(Legibility, InDepthMarkedValuesInEverySize) {
    for (const auto& s : kTextSizes) {
        SCOPED_TRACE("screen mode " + std::to_string(s.mode));
        size(s.mode);
        for (const uint8_t colour : {reports::kColourOtherSurface, reports::kColourScratched, reports::kColourTrouble,
                                     reports::kColourCsr}) {
            ASSERT_EQ(showform(reports::kInDepthForm, 1, kFormShow), 0);
            fillfields(colour);
            check("the in-depth screen", s.leastheight);
        }
    }
}

// The race tabs' labels in both of their colours (a form up or not), the
// filter's condition buttons in both of theirs (excluded or not), the
// method and column pages' values in the colour of a column that leaves
// more than one level on the stack and in the red of a value standing clear
// of the rest, and the card's in the red of a horse filtered out.
TEST_F(Legibility, TabsFilterConditionsAndColumnValuesInEverySize) {
    for (const auto& s : kTextSizes) {
        SCOPED_TRACE("screen mode " + std::to_string(s.mode));
        size(s.mode);
        for (const uint8_t attr : {shell::kTabAttrPlain, shell::kTabAttrFormUp}) {
            ASSERT_EQ(showform(shell::kTabPanelForm, 1, kFormShow), 0);
            fillfields(attr);
            check("the race tabs", s.leastheight);
        }
        for (const uint8_t attr : {7, 11}) {
            ASSERT_EQ(showform("filters.tmp", 1, kFormShow), 0);
            fillfields(attr);
            check("the filter", s.leastheight, 2);  // the conditions are two letters
        }
        for (const int page : {builder::kMethodPage, builder::kColumnPage}) {
            for (const uint8_t attr : {builder::kColourStacked, builder::kAttrClear}) {
                ASSERT_EQ(engine::cardscreen.showbookpage(engine::kCardBook, page), 0);
                fillfields(attr);
                check(page == builder::kMethodPage ? "the method page" : "the column page", s.leastheight);
            }
        }
        // The card's horses filtered out are red, as are the values that
        // stand clear of the rest on the method page.
        ASSERT_EQ(engine::cardscreen.showbookpage(engine::kCardBook, 1), 0);
        fillfields(builder::kAttrClear);
        check("the card", s.leastheight);
    }
}

} // namespace
