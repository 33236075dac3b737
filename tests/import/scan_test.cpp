// The page scanners on small pages. Each page is held in a buffer that ends
// at its NUL, so a scanner reading past it shows up under the sanitizers.
#include "import/html/scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace importer;

namespace {

// A page as the page reader leaves it: the text and its NUL, nothing after.
struct Page {
    std::vector<char> bytes;
    explicit Page(const std::string& text) : bytes(text.begin(), text.end()) { bytes.push_back('\0'); }
    // Scanners take a mutable char*, and htmlcountitems and htmlrowcells can rewrite the page in
    // place, so the cursor is handed out unconst; offset 0 is the page's first byte.
    char* at(size_t offset = 0) { return bytes.data() + offset; }
    // Reads up to the first NUL, so after a scanner has rewritten bytes in place this shows the
    // page as the scanner left it.
    std::string text() const { return std::string(bytes.data()); }
    // Where a cursor stands, as the text from there on; "<null>" for none.
    std::string rest(const char* cursor) const { return cursor ? std::string(cursor) : "<null>"; }
};

// One-byte string of the mark the copiers leave where a "<sup>" tag stood, so "3<sup>1/2</sup>" is
// expected back as "3", the mark, "1/2".
const std::string kSup(1, kSupMark);

} // namespace

// Every scanner answers a null cursor with null or zero, and every copier also clears its whole
// output, not just its first byte.
TEST(HtmlScan, NullCursorGivesNullZeroOrAClearedOutput) {
    char out[8];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(htmlfindnth(nullptr, 1, "<td"), nullptr);
    EXPECT_EQ(htmlskiptags(nullptr, 1), nullptr);
    EXPECT_EQ(htmlnexttext(nullptr, 1), nullptr);
    EXPECT_EQ(htmlnextline(nullptr, 1), nullptr);
    EXPECT_EQ(htmlskiplines(nullptr, 0), nullptr);
    EXPECT_EQ(htmlcountitems(nullptr), 0);
    EXPECT_EQ(htmlrowcells(nullptr), 0);
    using Copier = char* (*)(char*, char*, int16_t);
    // The captureless lambda fixes htmlcelltext's two end texts so it fits the three-argument
    // pointer type and can be looped over with the other copiers.
    const Copier copiers[] = {
        htmltexttotag, htmltextnobr, htmltextsup,
        [](char* o, char* c, int16_t s) { return htmlcelltext(o, c, s, "</td", "<td"); }};
    for (Copier copy : copiers) {
        // Refilled with 'Z' for each copier, so an all-NUL buffer afterwards proves that this
        // copier cleared all eight bytes itself.
        std::memset(out, 'Z', sizeof out);
        EXPECT_EQ(copy(out, nullptr, sizeof out), nullptr);
        EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '\0'));
    }
}

TEST(HtmlScan, CellCopierNormalisesACell) {
    // end1 and end2 are the texts that stop the copy; rest is the page from where the returned
    // cursor stands.
    struct Case {
        const char* html;
        const char* end1;
        const char* end2;
        std::string cell;
        const char* rest;
    } cases[] = {
        {"<td>&nbsp;</td>", "</td", "<td", "", "</td>"},
        {"<td> 3<sup>1/2</sup></td>", "</td", "<td", "3" + kSup + "1/2", "</td>"},
        {"<td>Smith, J.</td>", "</td", "<td", "SMITH J.", "</td>"},
        {"<td class=x>\r\n\t<a href=\"h\">Sea</a>\nHero</td><td>2", "</td", "<td", "SEAHERO", "</td><td>2"},
        {"<td>7<td>8", "</td", "<td", "7", "<td>8"},  // an unclosed cell ends at the next one
        {"<th>Pgm</th><th>Horse</th>", "</th", "<th", "PGM", "</th><th>Horse</th>"},
        // The page ends inside a tag, or inside the cell's own tag.
        {"<td>AB<b cl", "</td", "<td", "AB", ""},
        {"<td cl", "</td", "<td", "", ""},
        {"<td>AB", "</td", "<td", "AB", ""},
        // A null end text is not looked for.
        {"<td>1<td>2</td>", "</td", nullptr, "12", "</td>"},
    };
    for (const Case& c : cases) {
        Page page(c.html);
        char out[40];
        std::memset(out, 'Z', sizeof out);
        char* cursor = htmlcelltext(out, page.at(), sizeof out, c.end1, c.end2);
        EXPECT_EQ(std::string(out), c.cell) << c.html;
        EXPECT_EQ(page.rest(cursor), c.rest) << c.html;
        // From the first NUL to the end of the 40 bytes everything must be NUL; for
        // "<td>&nbsp;</td>" that is all 40 bytes, which were 'Z' before the call.
        EXPECT_EQ(std::string(out + std::strlen(out), out + sizeof out),
                  std::string(sizeof out - std::strlen(out), '\0'))
            << c.html << ": the output is cleared behind the text";
    }
}

// A size of 40 holds 39 text bytes and the NUL at out[39]: of the 50 'a', 39 are copied uppercased
// and the cursor stands on the 40th, leaving 11 'a' and "</td>"; out[40..47] must keep their 'Z'.
TEST(HtmlScan, FullCellKeepsItsNulAndTheCopyStopsThere) {
    Page page("<td>" + std::string(50, 'a') + "</td>");
    char out[48];
    std::memset(out, 'Z', sizeof out);
    char* cursor = htmlcelltext(out, page.at(), 40, "</td", "<td");
    EXPECT_EQ(std::string(out), std::string(39, 'A'));
    EXPECT_EQ(page.rest(cursor), std::string(11, 'a') + "</td>");
    EXPECT_EQ(std::string(out + 39, out + 40), std::string(1, '\0'));
    EXPECT_EQ(std::string(out + 40, out + 48), std::string(8, 'Z')) << "nothing past the size";

    // The same for the text copiers, and for a text copied up to the size.
    char small[6];
    // With six bytes, five letters and the NUL fit, so both copiers stop on 'f'; htmltexttotag
    // copies the same five letters but its cursor runs on to the "<br>".
    Page text("abcdefgh<br>");
    EXPECT_EQ(text.rest(htmltextnobr(small, text.at(), sizeof small)), "fgh<br>");
    EXPECT_EQ(std::string(small), "ABCDE");
    EXPECT_EQ(text.rest(htmltextsup(small, text.at(), sizeof small)), "fgh<br>");
    EXPECT_EQ(std::string(small), "ABCDE");
    EXPECT_EQ(text.rest(htmltexttotag(small, text.at(), sizeof small)), "<br>");
    EXPECT_EQ(std::string(small), "ABCDE");
}

// The enum chooses which of the two copiers a case runs; both get the same 30-byte output.
TEST(HtmlScan, TextCopiersKnowTheirOwnTags) {
    enum Copier { kNobrCopier, kSupCopier };
    struct Case {
        Copier copier;
        const char* html;
        std::string text;
        const char* rest;
    } cases[] = {
        {kNobrCopier, "Smith, J.</td>", "SMITH  J.", "</td>"},
        {kSupCopier, "Smith, J.</td>", "SMITH  J.", "</td>"},
        // Bold and no-break tags are blanks for htmltextnobr; the leading
        // "<b>" is one too. htmltextsup stops at them.
        {kNobrCopier, "<b>Bold</b> text", " BOLD  TEXT", ""},
        {kSupCopier, "<b>Bold</b> text", "", "<b>Bold</b> text"},
        {kNobrCopier, "<nobr>1 1/4</nobr> Miles<br>On", " 1 1/4  MILES", "<br>On"},
        {kNobrCopier, "6<sup>1/2</sup>&nbsp;Furlongs\n<i>x", "6" + kSup + "1/2  FURLONGS", "<i>x"},
        {kSupCopier, "6<sup>1/2</sup>&nbsp;Furlongs\n<i>x", "6" + kSup + "1/2  FURLONGS", "<i>x"},
        {kSupCopier, "A&amp;B<", "A&AMP;B", "<"},
        // "<nobr>" is known by its first four bytes; a page that ends there
        // stops the copy at its NUL.
        {kNobrCopier, "AB<nob", "AB", ""},
        {kNobrCopier, "AB<nobr", "AB", ""},
        {kNobrCopier, "AB</b", "AB", "</b"},
    };
    for (const Case& c : cases) {
        Page page(c.html);
        char out[30];
        char* cursor = c.copier == kNobrCopier ? htmltextnobr(out, page.at(), sizeof out)
                                         : htmltextsup(out, page.at(), sizeof out);
        EXPECT_EQ(std::string(out), c.text) << c.html;
        EXPECT_EQ(page.rest(cursor), c.rest) << c.html;
    }
}

// Every byte from 'a' upward is lowered by 32, not just letters: "{|}~" comes back as "[\\]^".
// Leading blanks are not copied, and a tag at the start gives empty text with the cursor on the
// tag.
TEST(HtmlScan, TextToTagLowersEveryByteFromSmallA) {
    struct Case {
        const char* html;
        const char* text;
        const char* rest;
    } cases[] = {
        {"   Race 3<br>", "RACE 3", "<br>"},
        {"abc{|}~<", "ABC[\\]^", "<"},
        {"no tag", "NO TAG", ""},
        {"<b>", "", "<b>"},
    };
    for (const Case& c : cases) {
        Page page(c.html);
        char out[20];
        char* cursor = htmltexttotag(out, page.at(), sizeof out);
        EXPECT_EQ(std::string(out), c.text) << c.html;
        EXPECT_EQ(page.rest(cursor), c.rest) << c.html;
    }
}

// A count of 0 returns the cursor unchanged; a count beyond the occurrences gives null.
TEST(HtmlScan, FindNthTakesEachLaterOccurrence) {
    Page page("x<td>a</td><td>b</td>");
    struct Case {
        int16_t count;
        const char* text;
        const char* rest;
    } cases[] = {
        {1, "<td>", "<td>a</td><td>b</td>"},
        {2, "<td>", "<td>b</td>"},
        {3, "<td>", "<null>"},
        {1, "<tr>", "<null>"},
        {2, "d", "d><td>b</td>"},
        {0, "<td>", "x<td>a</td><td>b</td>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page.rest(htmlfindnth(page.at(), c.count, c.text)), c.rest) << c.count << c.text;
    // Occurrences may overlap: in "aaaa" the matches of "aa" start at bytes 0, 1 and 2, so the
    // third leaves "aa".
    Page overlap("aaaa");
    EXPECT_EQ(overlap.rest(htmlfindnth(overlap.at(), 3, "aa")), "aa");
}

// Only a tag followed by text counts: in "<tr> <td>A" the blank after "<tr>" means count 1 lands
// on "A". A CR or blank after '>' is passed over but an LF right after '>' is text. Running out
// gives the NUL, not null.
TEST(HtmlScan, SkipTagsCountsTagsFollowedByText) {
    struct Case {
        const char* html;
        int16_t count;
        const char* rest;
    } cases[] = {
        {"<tr> <td>A</td>\r\n<td>B</td>", 1, "A</td>\r\n<td>B</td>"},
        {"<tr> <td>A</td>\r\n<td>B</td>", 2, "B</td>"},
        {"<tr> <td>A</td>\r\n<td>B</td>", 3, ""},  // runs to the NUL
        {"<b>\nX", 1, "\nX"},                       // an LF after a tag is text
        {"<td   >  V", 1, "V"},
        {"<td", 1, ""},  // the page ends inside the tag
        {"text only", 1, ""},
    };
    for (const Case& c : cases) {
        Page page(c.html);
        EXPECT_EQ(page.rest(htmlskiptags(page.at(), c.count)), c.rest) << c.html << " " << c.count;
    }
}

// A line end counts like a tag. The page ending right after a tag gives the NUL, while ending
// inside a tag, or no further tag at all, gives null.
TEST(HtmlScan, NextTextStepsOverTagsAndLineEnds) {
    struct Case {
        const char* html;
        int16_t count;
        const char* rest;
    } cases[] = {
        {"<p>One</p><p>Two</p>", 1, "One</p><p>Two</p>"},
        {"<p>One</p><p>Two</p>", 2, "Two</p>"},
        {"<p>One</p><p>Two</p>", 3, ""},  // the page ends right after a tag
        {"<p>One</p><p>Two</p>", 4, "<null>"},
        {"<td>\r\n\t<b>Name</b>", 1, "Name</b>"},
        {"Lead\nNext line", 1, "Next line"},
        {"<td>A", 2, "<null>"},
        {"<td", 1, "<null>"},  // the page ends inside a tag
        {"no tags", 1, "<null>"},
    };
    for (const Case& c : cases) {
        Page page(c.html);
        EXPECT_EQ(page.rest(htmlnexttext(page.at(), c.count)), c.rest) << c.html << " " << c.count;
    }
}

// Count 0 stands at the start of the next line; count n at the text of the nth item of that line.
// Null when that line ends first or there is no text after a final '>'.
TEST(HtmlScan, NextLineFindsItemsOfTheFollowingLineOnly) {
    const char* table = "<td>A</td>\n<td>B</td><td>C</td>\n<td>D";
    struct Case {
        const char* html;
        int16_t count;
        const char* rest;
    } cases[] = {
        {table, 0, "<td>B</td><td>C</td>\n<td>D"},
        {table, 1, "B</td><td>C</td>\n<td>D"},
        {table, 2, "C</td>\n<td>D"},
        {table, 3, "<null>"},  // that line ends first
        {"<td>A</td>", 1, "<null>"},
        {"x\n<td>", 1, "<null>"},  // a '>' that is the page's last byte
        {"x\n<td", 1, "<null>"},
    };
    for (const Case& c : cases) {
        Page page(c.html);
        EXPECT_EQ(page.rest(htmlnextline(page.at(), c.count)), c.rest) << c.html << " " << c.count;
    }
}

// Count 0 stands past the first line end, count 1 on the second line end itself; a page that runs
// out first gives the NUL.
TEST(HtmlScan, SkipLinesStopsAtTheLineEndOrTheNul) {
    struct Case {
        const char* html;
        int16_t count;
        const char* rest;
    } cases[] = {
        {"ab\ncd\nef", 0, "cd\nef"},
        {"ab\ncd\nef", 1, "\nef"},
        {"ab", 0, ""},
        {"ab\ncd", 1, ""},
        {"\n", 1, ""},
    };
    for (const Case& c : cases) {
        Page page(c.html);
        EXPECT_EQ(page.rest(htmlskiplines(page.at(), c.count)), c.rest) << c.html << " " << c.count;
    }
}

// A superscript splits a cell's text into items, so "3<sup>1/2</sup>" and "x" make three; cells
// holding only a CR or nothing count none.
TEST(HtmlScan, CountItemsCountsTextAfterTagsToTheLineEnd) {
    struct Case {
        const char* html;
        int16_t items;
        const char* after;  // the page afterwards
    } cases[] = {
        {"<td>A</td><td>B</td>\n<td>C</td>", 2, nullptr},
        {"<td>3<sup>1/2</sup></td><td>x</td>", 3, nullptr},
        {"<td></td><td>\r</td>", 0, nullptr},
        {"<td>A\x01" "B</td><td>C</td>", 2, "<td>   </td><td>C</td>"},
        {"<td>A</td><td", 1, nullptr},  // the page ends inside a tag
        {"<td>A", 1, nullptr},
        {"", 0, nullptr},
    };
    for (const Case& c : cases) {
        Page page(c.html);
        EXPECT_EQ(htmlcountitems(page.at()), c.items) << c.html;
        // A null after means the page must come back unchanged; the control-byte case shows its
        // cell blanked in place.
        EXPECT_EQ(page.text(), c.after ? c.after : c.html);
    }
}

// Cells are counted up to the row's "</tr>"; a row that never closes counts 0. The second case
// shows a "</vr>" rewritten to "</tr>" in place and ending the row there.
TEST(HtmlScan, RowCellsCountsToTheRowEnd) {
    struct Case {
        const char* html;
        int16_t cells;
        const char* after;
    } cases[] = {
        {"<tr><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td></tr><tr><td>6</td></tr>", 5, nullptr},
        {"<tr><td>1</td><td>2</td></vr><td>3</td></tr>", 2, "<tr><td>1</td><td>2</td></tr><td>3</td></tr>"},
        {"<tr><td>1</td><td>2</td>", 0, nullptr},
        {"<tr></tr>", 0, nullptr},
    };
    for (const Case& c : cases) {
        Page page(c.html);
        EXPECT_EQ(htmlrowcells(page.at()), c.cells) << c.html;
        EXPECT_EQ(page.text(), c.after ? c.after : c.html);
    }
}
