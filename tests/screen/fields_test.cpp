// The field pre-pass, the address table and the field setters.
#include "tests/screen/formfixture.h"
#include "tests/screen/twstream.h"
#include "tests/support/formcheck.h"

#include "screen/fileio.h"
#include "tools/twform/twform.h"

#include <cstring>

using namespace screen;
using formtest::FormTest;
using twtest::Stream;

namespace {

class FieldPoints : public FormTest {
protected:
    // Pre-passes a stream (points only) as the current page.
    static void prepass(Stream s, int mode = kPrepassPoints) {
        // Closes the stream with 0xFF, the byte writelongpages also ends each page with and pads
        // it with.
        s.b(0xFF);
        buildfields(s.bytes.data(), s.bytes.size(), 0, mode);
    }
    // A page with a 0x98 text field of `width` characters at (1000, 1000).
    static Stream textfield(Stream s, int width, uint16_t y = 1000) {
        // Text event: 0x98, colour 14 with its top bit set, the width, the position, then width
        // filler characters, so the point's text reads as dots.
        s.b(0x98).b(0x80 | 14).b(uint8_t(width)).pt(1000, y);
        for (int i = 0; i < width; i++) s.b('.');
        return s;
    }
    static std::string chars(int index) {
        // A text point holds its width at byte 2 and its characters from byte 7.
        const uint8_t* p = pointat(index);
        return std::string(reinterpret_cast<const char*>(p + 7), p[2]);
    }
    // The text events drawn, captured through the text handlers.
    static inline std::vector<std::vector<uint8_t>> drawn;
    static void capture(uint8_t op) {
        drawn.clear();
        // Each event is copied, because only the bytes seen during the call are recorded.
        settwhandler(op, [](uint8_t* e, uint32_t n) {
            drawn.emplace_back(e, e + n);
            return true;
        });
    }
    void TearDown() override {
        // Both text handlers are removed before the base teardown, so no later test keeps the
        // capture.
        settwhandler(0x97, nullptr);
        settwhandler(0x98, nullptr);
        FormTest::TearDown();
    }
};

// The pre-pass builds, for every page of every shipped screen file, the
// points the form compiler's model lists, in the same order and with the
// same codes and texts.
TEST_F(FieldPoints, PrepassAgreesWithTheFormModelOnEveryShippedPage) {
    // The staged files and the test forms are copied into the temporary home so the \torvroot
    // names below resolve.
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    testsupport::copyTree(TORVANE_TEST_FORMS, home.path());
    for (const char* name : {"fieldtest.plt", "fieldmulti.plt", "FIELDTEST.BK", "FIELDTEST2.BK",
                             "DOGS.BK", "pickclr.plt", "extcolor.plt", "twtest.plt"}) {
        const std::vector<uint8_t> file = testsupport::stagedFile(name);
        for (int page = 1; page <= twform::pagecount(file); page++) {
            twform::PageFields model;
            std::string err;
            // Pages the form model cannot read are skipped rather than failed.
            if (!twform::fieldsof(file, page, model, err)) continue;
            std::snprintf(DYNPTR->curscreen, sizeof DYNPTR->curscreen, "\\torvroot\\%s", name);
            // The page buffer is filled with 0xFF first, so a record shorter than kPageBytes
            // leaves 0xFF after its bytes.
            std::memset(DYNPTR->pagebuf, 0xFF, kPageBytes);
            readrecord(DYNPTR->curscreen, DYNPTR->pagebuf, page, kPageBytes);
            // Field state is reset for each page; without a page start the pre-pass would add
            // these points to the previous page's.
            fields = FIELDSTATE{};
            buildpagefields(kPrepassPoints);
            SCOPED_TRACE(std::string(name) + " page " + std::to_string(page));
            ASSERT_EQ(fields.pointcount, model.points.size());
            EXPECT_EQ(fields.heapused, model.heapBytes);
            for (const twform::Point& m : model.points) {
                const uint8_t* p = pointat(m.index);
                ASSERT_EQ(p[0], m.type) << "point " << m.index;
                uint16_t x1, y1, x2, y2;
                // Only points that have a box are checked for their code and corners.
                if (pointbox(p, x1, y1, x2, y2)) {
                    EXPECT_EQ(pointcode(p), m.code) << "point " << m.index;
                    EXPECT_EQ(x1, m.x1);
                    EXPECT_EQ(y2, m.y2);
                }
                if (p[0] == kPtText) {
                    EXPECT_EQ(chars(m.index), m.text);
                }
                if (p[0] == kPtLabelChoice || p[0] == kPtAction || p[0] == kPtAction2) {
                    EXPECT_EQ(pointtext(p), m.text);
                }
            }
            // One entry past the last point, the address table points at the end of the used heap.
            EXPECT_EQ(DYNPTR->addrtable[fields.pointcount], DYNPTR->pointheap + fields.heapused)
                << "the end sentinel";
        }
    }
}

// A page that continues over three pages of a file with 400 points each.
void writelongpages(const std::string& path, int perpage, int width) {
    std::string file;
    for (int page = 1; page <= 5; page++) {
        Stream s;
        // Only the first page starts with a clear; each later page is reached by the 0xA1 chain
        // byte at the end of the one before it.
        if (page == 1) s.b(0x81);
        for (int i = 0; i < perpage; i++) {
            s.b(0x98).b(0x80 | 3).b(uint8_t(width)).pt(100, 100);
            for (int c = 0; c < width; c++) s.b('x');
        }
        if (page < 5) s.b(0xA1).b(uint8_t(page + 1));
        s.b(0xFF);
        // Each page is padded with 0xFF to a full record, so readrecord reads page n at n - 1
        // record lengths.
        s.bytes.resize(kPageBytes, 0xFF);
        file.append(s.bytes.begin(), s.bytes.end());
    }
    testsupport::writeFile(path, file);
}

TEST_F(FieldPoints, TheThousandthPointOverflowsTheTable) {
    // Width 0 keeps each point small, so only the table limit is reached. With 400 points a page,
    // pages 1 and 2 give 800 and the 1000th point falls on page 3.
    writelongpages(home / "long.plt", 400, 0);
    std::strcpy(DYNPTR->curscreen, "\\torvroot\\long.plt");
    ASSERT_EQ(readrecord(DYNPTR->curscreen, DYNPTR->pagebuf, 1, kPageBytes), kPageBytes);
    buildpagefields(kPrepassDraw);
    EXPECT_EQ(fields.pointcount, 1000);
    EXPECT_EQ(pointat(999)[0], kPtText);
    EXPECT_EQ(twstate.curpage, 3);
    EXPECT_NE(keybar().find(kTableOverflow), std::string::npos);
    // The test clock records 2000 ms slept during the overflow.
    EXPECT_EQ(clock.sleptMs, 2000);
}

TEST_F(FieldPoints, AFullHeapStopsThePageAndKeepsTheSentinel) {
    // Each 255-wide point takes 262 heap bytes (7 header bytes plus 255 characters). At 12 points
    // a page, the 50th point is on page 5 (48 + 2).
    writelongpages(home / "wide.plt", 12, 255);
    std::strcpy(DYNPTR->curscreen, "\\torvroot\\wide.plt");
    ASSERT_EQ(readrecord(DYNPTR->curscreen, DYNPTR->pagebuf, 1, kPageBytes), kPageBytes);
    buildpagefields(kPrepassDraw);
    EXPECT_EQ(fields.pointcount, 50);   // 50 x 262 bytes pass 12,997
    EXPECT_GT(fields.heapused, kHeapLimit);
    // Even after the overflow, the table entry after the last point still marks the end of the
    // heap.
    EXPECT_EQ(DYNPTR->addrtable[50], DYNPTR->pointheap + fields.heapused);
    EXPECT_NE(keybar().find(kHeapOverflow), std::string::npos);
}

TEST_F(FieldPoints, PointsCarryOverUntilAPageStart) {
    // The first stream starts a page (0x81) and makes one point. The second has no start, so its
    // point is added and the count becomes 2. The 0x80 start in the third resets the count to 1.
    prepass(textfield(Stream().b(0x81), 3));
    prepass(textfield(Stream(), 4));
    EXPECT_EQ(fields.pointcount, 2);
    prepass(textfield(Stream().b(0x80), 2));
    EXPECT_EQ(fields.pointcount, 1);
    // Inside a viewport no text points are made and a clear starts nothing.
    prepass(textfield(Stream().b(0xBA).box(0, 0, 5000, 5000).b(0x81), 2).b(0xBB));
    EXPECT_EQ(fields.pointcount, 1);
}

TEST_F(FieldPoints, InputAreasAndNumericItems) {
    Stream s;
    s.b(0x81);
    // Input area: 0xCF, attribute 5, box, then 4 and 'H'. The box is stored inset by one unit,
    // except x2, which is kept as given.
    s.b(0xCF).b(5).box(1000, 1000, 5000, 2000).b(4).b('H');
    // numeric: 0xD0, attribute, 4 bytes, high at 6-16, low at 17-27
    s.b(0xD0).b(0x83).bs({0, 0, 0, 0});
    // The 22 bytes are the high value and then the low value, each 11 characters wide. Here 100
    // and 10 give a range of 90; the second item's 5 and 1 give 4.
    for (char c : std::string("        100         10")) s.b(uint8_t(c));
    s.b(0xD1).b(0x01).bs({0, 0, 0, 0});
    for (char c : std::string("          5          1")) s.b(uint8_t(c));
    s.b(0xDC).bs({0, 0, 0, 0}).b(2).bs({'I', 'D'});
    prepass(s);
    ASSERT_EQ(fields.pointcount, 3);
    const uint8_t* a = pointat(0);
    ASSERT_EQ(a[0], kPtInput);
    EXPECT_EQ(a[2], 'H');
    EXPECT_EQ(be16(a + 3), 1000 + geometry.unitsx);
    EXPECT_EQ(be16(a + 5), 1000 + geometry.unitsy);
    EXPECT_EQ(be16(a + 7), 5000);                      // horizontal: x2 as it is
    EXPECT_EQ(be16(a + 9), 2000 - geometry.unitsy);
    EXPECT_EQ(be16(a + 11), 1000);
    EXPECT_EQ(be16(a + 15), 1000);
    EXPECT_EQ(a[17], 4);
    EXPECT_EQ(a[18], 3);
    EXPECT_EQ(a[21], 5);
    EXPECT_EQ(a[22], 2);   // two numeric items in it
    EXPECT_EQ(pointat(1)[0], kPtNumeric);
    EXPECT_EQ(be16(pointat(2) + 1), 1);
    // The numeric item's attribute 0x83 is stored as 3.
    EXPECT_EQ(DYNPTR->numattr[0], 3);
    EXPECT_FLOAT_EQ(DYNPTR->numlow[0], 10);
    EXPECT_FLOAT_EQ(DYNPTR->numrange[0], 90);
    EXPECT_FLOAT_EQ(DYNPTR->numrange[1], 4);
    // A numeric item's left edge is the inset left edge of the area it belongs to.
    EXPECT_EQ(DYNPTR->numleft[0], 1000 + geometry.unitsx);
    EXPECT_EQ(DYNPTR->numworda[1], 0xFFFF);
    EXPECT_EQ(fields.itemcount, 2);

    // A point ID starting with a blank after the area: no more areas or items.
    Stream t;
    // In this stream a point ID that starts with a blank follows the first area, and no point is
    // counted.
    t.b(0x81).b(0xCF).b(0).box(1000, 1000, 5000, 2000).b(4).b('V');
    t.b(0xDC).bs({0, 0, 0, 0}).b(2).bs({' ', 'X'});
    t.b(0xCF).b(0).box(1000, 3000, 5000, 4000).b(4).b('V');
    prepass(t);
    EXPECT_EQ(fields.pointcount, 0);
}

// A numeric item with no input area before it makes neither a point nor an item.
TEST_F(FieldPoints, ANumericItemWithoutAnAreaIsNotRecorded) {
    Stream s;
    s.b(0x81).b(0xD0).b(1).bs({0, 0, 0, 0});
    for (int i = 0; i < 22; i++) s.b(' ');
    prepass(s);
    EXPECT_EQ(fields.pointcount, 0);
    EXPECT_EQ(fields.itemcount, 0);
}

TEST_F(FieldPoints, FindingPoints) {
    ASSERT_EQ(showform("\\torvroot\\fieldtest.tmp", 1, kFormPointsOnly), 0);
    EXPECT_EQ(findfield(kPtText, 2), 1);
    EXPECT_EQ(findfield(kPtLabelChoice, 3), 6);
    EXPECT_EQ(findfield(kPtAction, 3), -1);
    // A miss is -1 from findfield and 0xFFFF from findfieldfrom. Once the field state is cleared,
    // there is nothing to find.
    EXPECT_EQ(findfield(kPtAction, 0), 0);
    EXPECT_EQ(findfieldfrom(kPtLabelChoice, 3), 3);
    EXPECT_EQ(findfieldfrom(kPtText, 2), 0xFFFF);
    fields = FIELDSTATE{};
    EXPECT_EQ(findfield(kPtText, 0), -1);
}

TEST_F(FieldPoints, SetFieldTextFillsToTheWidth) {
    struct Case {
        const char* text;
        char fill;
        std::string want;
    };
    const Case cases[] = {
        {"AB", '.', "AB..."},
        {"ABCDEFG", ' ', "ABCDE"},
        {"A\xC8" "B", '-', "A B--"},        // 128-254 show as blanks
        {"", 0, std::string(5, '\0')},
        {"X\xFFY", '.', "X\xFFY.."},        // 255 is kept
    };
    prepass(textfield(Stream().b(0x81), 5));
    for (const Case& c : cases) {
        // setfieldtext returns the field width every time; text longer than that is cut, and
        // shorter text is padded with the fill. Each call also clears the drawn bit, so drawfields
        // will redraw the point.
        EXPECT_EQ(setfieldtext(0, c.text, c.fill), 5) << c.text;
        EXPECT_EQ(chars(0), c.want) << c.text;
        EXPECT_EQ(pointat(0)[1] & kDrawnBit, 0);
    }
    // The fill chose the text background: none, transparent; a fill, opaque.
    EXPECT_EQ(textstate.background, kTextOpaque);
    setfieldtext(0, "A", 0);
    EXPECT_EQ(textstate.background, kTextTransparent);
    // An index outside the points returns 0 and changes nothing.
    EXPECT_EQ(setfieldtext(-1, "A", ' '), 0);
    EXPECT_EQ(setfieldtext(1, "A", ' '), 0);
    char buf[8];
    setfieldtext(0, "A", 0);
    // The 0x7F stop byte does not occur in the text, so the whole width of 5 is read.
    EXPECT_EQ(getfieldtext(0, buf, sizeof buf, 0x7F), 5);
    EXPECT_STREQ(buf, "A    ");       // NULs read as blanks
    setfieldtext(0, "AB:CD", ' ');
    // The ':' stop ends the read after "AB". With a buffer of 3, only 2 characters are read as
    // well.
    EXPECT_EQ(getfieldtext(0, buf, sizeof buf, ':'), 2);
    EXPECT_EQ(getfieldtext(0, buf, 3, 0), 2);   // bounded by the buffer
    EXPECT_EQ(getfieldtext(-1, buf, sizeof buf, 0), 0);
}

// A folder's path over two 10-character fields (a third field after them
// is not touched): broken after a '/' where one falls inside a field, the
// points left over blanked, false when the text did not find room.
TEST_F(FieldPoints, LongTextsBreakAfterASlashOverTheirFields) {
    struct Case {
        const char* text;
        bool fits;
        std::string first, second;
    } cases[] = {
        {"/home/a", true, "/home/a   ", "          "},
        {"/home/ann/torvroot", true, "/home/ann/", "torvroot  "},
        {"/h/abcdefghijklmn", false, "/h/       ", "abcdefghij"},    // no slash in the second: cut at its width
        {"abcdefghijklmno", true, "abcdefghij", "klmno     "},       // no slash at all
        {"/a/b/c/d/e/f/g/h/i/j/k/l", false, "/a/b/c/d/e", "/f/g/h/i/j"},
    };
    // Three 10-wide fields at y 1000, 2000 and 3000. setfieldlines(1, 2, ...) writes points 0 and
    // 1 here, and point 2 is reset to KEEP each round to catch any overrun.
    prepass(textfield(textfield(textfield(Stream().b(0x81), 10, 1000), 10, 2000), 10, 3000));
    for (const Case& c : cases) {
        setfieldtext(2, "KEEP", ' ');
        EXPECT_EQ(setfieldlines(1, 2, c.text), c.fits) << c.text;
        EXPECT_EQ(chars(0), c.first) << c.text;
        EXPECT_EQ(chars(1), c.second) << c.text;
        EXPECT_EQ(chars(2), "KEEP      ") << c.text;
    }
}

TEST_F(FieldPoints, ValuesAreFormattedByTheFormatsTelltales) {
    struct Case {
        const char* format;
        FIELDVALUE value;
        const char* want;
    };
    const Case cases[] = {
        {"%3b", 300, " 44"},              // one byte
        {"%5ld", 70000, "70000"},         // 32-bit
        {"%d", 70000, "4464"},            // 16-bit
        {"%lx", 255, "ff"},
        {"%x", -1, "ffffffff"},           // 16-bit, promoted as C does
        {"%5.2f", 3.14159, " 3.14"},
        {"%6.3F", 2.5, " 2.500"},
        {"%g", 0.5f, "0.5"},
        {"%.1e", 1500, "1.5e+03"},
        {"%5d", 42, "   42"},             // no telltale: the value as handed in
        {"100%% %d", 7, "100% 7"},
        {"%s", 5, "%s"},                  // not a number's format: its text
        {"%d %d", 5, "%d %d"},
    };
    for (const Case& c : cases) {
        char out[64];
        formatfieldvalue(out, sizeof out, c.format, c.value);
        EXPECT_STREQ(out, c.want) << c.format;
    }
    prepass(textfield(Stream().b(0x81), 5));
    // The value is formatted, then written with setfieldtext and the '.' fill, giving "..7.." in
    // the 5-wide field. Point 3 does not exist, so that call returns 0.
    EXPECT_EQ(setfieldvalue(0, "%3b", 7, '.'), 5);
    EXPECT_EQ(chars(0), "..7..");
    EXPECT_EQ(setfieldvalue(3, "%d", 7, '.'), 0);
}

TEST_F(FieldPoints, FloatFieldCenterTextAndLeftJustify) {
    struct FloatCase {
        float v;
        const char* spec;
        const char* want;
    };
    const FloatCase floats[] = {
        {3.14159f, "F62", "  3.14    "},
        {1234.5f, "E92", " 1.23e+03 "},
        {1e10f, "F10", "1000000000"},   // cut to 10 characters
        {1.0f, "X62", "          "},
        {1.0f, "Fa2", "          "},
    };
    for (const FloatCase& c : floats) {
        char out[11] = {};
        floatfield(c.v, out, c.spec);
        EXPECT_STREQ(out, c.want) << c.spec;
    }
    struct CentreCase {
        const char* text;
        int width;
        int rc;
        const char* want;
    };
    const CentreCase centres[] = {
        {"AB", 6, 0, "  AB "},
        {"A_B", 7, 0, "  A B "},
        {"ABCDEF", 6, 0, "ABCDE"},
        {"ABCDEFG", 6, -1, "untouched"},
    };
    for (const CentreCase& c : centres) {
        char out[16] = "untouched";
        EXPECT_EQ(centertext(out, c.text, c.width), c.rc) << c.text;
        EXPECT_STREQ(out, c.want) << c.text;
    }
    char f1[] = "  AB ";
    // leftjustify returns the width; a field of blanks only returns -1.
    EXPECT_EQ(leftjustify(f1, 5), 5);
    EXPECT_STREQ(f1, "AB   ");
    char f2[] = "    ";
    EXPECT_EQ(leftjustify(f2, 4), -1);
}

TEST_F(FieldPoints, PrintatSkipsCaretsAndStaysInTheLine) {
    capture(0x97);
    std::memset(DYNPTR->keybartext, 0, sizeof DYNPTR->keybartext);
    // Caret characters are dropped from the line. Column 10 puts ten blanks before the text in the
    // key bar.
    printat("A^B", 10, 0, 0x1E);
    EXPECT_EQ(keybar(), std::string(10, ' ') + "AB");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0][1], 0x0E);   // text colour: the low nibble
    EXPECT_EQ(drawn[0][2], 3);      // three characters drawn from column 10
    EXPECT_EQ(drawn[0][7], 'A');
    EXPECT_EQ(drawn[0][8], 'B');

    // Whatever the column and length, the line keeps its 80 bytes.
    const std::string longtext(200, 'Z');
    // Columns past the end and negative columns are included, so the bound holds at both ends.
    for (int column : {0, 70, 79, 500, -3}) {
        printat(longtext.c_str(), column, 0, 0x1E);
        EXPECT_LE(keybar().size(), 79u) << column;
    }
}

TEST_F(FieldPoints, DrawFieldsDrawsOnlyChangedTextPoints) {
    // Two text fields are pre-passed. Only the one whose drawn bit setfieldtext clears is drawn
    // again, and drawing sets the bit.
    prepass(textfield(textfield(Stream().b(0x81), 5), 3, 2000));
    capture(0x98);
    drawfields();
    EXPECT_TRUE(drawn.empty());   // the pre-pass left them drawn
    setfieldtext(1, "XYZ", ' ');
    drawfields();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0][0], 0x98);
    EXPECT_EQ(drawn[0][1], 14);     // the colour, drawn bit clear
    EXPECT_EQ(std::string(drawn[0].begin() + 7, drawn[0].end()), "XYZ");
    EXPECT_NE(pointat(1)[1] & kDrawnBit, 0);
    drawn.clear();
    drawfields();
    EXPECT_TRUE(drawn.empty());
}

TEST_F(FieldPoints, PositionsAttributesAndSavedCounts) {
    // A 5-wide text field and a 0xCD point with attribute 3, a box and a trailing 9.
    prepass(textfield(Stream().b(0x81), 5).b(0xCD).b(3).box(0, 0, 100, 100).b(9));
    EXPECT_EQ(setfieldpos(0, 320, 240), 1);
    // Pixels become units over the 639 x 479 span: 320 gives 3200000 / 639 = 5007, and 240 gives
    // 2400000 / 479 = 5010.
    EXPECT_EQ(be16(pointat(0) + 3), 320 * 10000 / 639);
    EXPECT_EQ(be16(pointat(0) + 5), 240 * 10000 / 479);
    // setfieldpos returns 0 for the 0xCD point, while setfieldattr accepts it. Index 5 is past the
    // last point, so setfieldattr returns 0.
    EXPECT_EQ(setfieldpos(1, 0, 0), 0);
    EXPECT_EQ(setfieldattr(1, 7), 1);
    EXPECT_EQ(fieldattr(1), 7);
    EXPECT_EQ(setfieldattr(5, 7), 0);

    // With the side panel set, savefieldcount(0) sets the count to panelfirst and
    // savefieldcount(1) sets it to 2, both with panelfirst 1 and with panelfirst 0.
    winshell.sidepanel = 2;
    fields.panelfirst = 1;
    savefieldcount(0);
    EXPECT_EQ(fields.pointcount, 1);
    savefieldcount(1);
    EXPECT_EQ(fields.pointcount, 2);
    // A form with no points of its own: the panel starts at point 0.
    fields.panelfirst = 0;
    savefieldcount(0);
    EXPECT_EQ(fields.pointcount, 0);
    savefieldcount(1);
    EXPECT_EQ(fields.pointcount, 2);
}

TEST_F(FieldPoints, FieldBoxMakesAFrameEvent) {
    // A 13-byte point with attribute 0x83 gives a 12-byte frame whose attribute has the top bit
    // cleared and whose last word is geometry.unitsx. With attribute 0x03 the point's own 9 is
    // kept.
    const uint8_t point[13] = {0xE6, 0x83, 0, 1, 0, 2, 0, 3, 0, 4, 0, 9, 5};
    uint8_t out[12];
    EXPECT_EQ(fieldbox(0xBF, point, out), out + 12);
    EXPECT_EQ(out[0], 0xBF);
    EXPECT_EQ(out[1], 0x03);
    EXPECT_EQ(be16(out + 10), geometry.unitsx);
    const uint8_t plain[12] = {0xE6, 0x03, 0, 1, 0, 2, 0, 3, 0, 4, 0, 9};
    fieldbox(0xBE, plain, out);
    EXPECT_EQ(be16(out + 10), 9);
    uint8_t copy[4];
    // copybytes returns the end of the copy, as fieldbox does.
    EXPECT_EQ(copybytes(plain, plain + 4, copy), copy + 4);
    EXPECT_EQ(std::memcmp(copy, plain, 4), 0);
}

} // namespace
