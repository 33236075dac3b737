// The page reader: plain and shifted pages, pages it must leave alone, cut
// pages, and the bytes each leaves on disk.
#include "engine/charterrors.h"
#include "import/html/page.h"
#include "import/html/scan.h"
#include "import/importstate.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace importer;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Adds 16 to every byte, wrapping past 0xFF, to build shifted pages for the reader.
std::string shifted(std::string text) {
    for (char& c : text) c = char(static_cast<unsigned char>(c) + 16);
    return text;
}

class PageReader : public ::testing::Test {
protected:
    testsupport::TempHome home;
    // The buffer starts as 'Q' everywhere so the tests can see which bytes readpage writes and
    // which it zeroes.
    std::vector<char> page = std::vector<char>(kPageBytes, 'Q');
    void SetUp() override {
        // Reset before each test so chartlogopen reflects only what this test's reads logged.
        resetimportstate();
        engine::closechartlog();
    }
    void TearDown() override { engine::closechartlog(); }
    // Reads "\torvroot\rebuild\AQU\<name>".
    int32_t read(const char* name, const char* marker = kPageMarker) {
        return readpage(page.data(), "\\torvroot\\rebuild\\AQU", name, marker);
    }
    // Stops at the first NUL in the buffer.
    std::string text() const { return std::string(page.data()); }
};

const std::string kChart = "<html><body><table><tr><td>Race 1</td></tr></table>\r\n</body></html>\r\n";

} // namespace

// Shifting 'A' by 16 gives 'Q' and 0xF0 wraps to NUL, so after unshifting only "A" is left as a C
// string; null pointers are accepted by both.
TEST(PageShift, ShiftAndUnshiftGiveTheTextBack) {
    char text[] = "<html>Race 3</html>";
    shifttext(text);
    EXPECT_EQ(text[0], '<' + 16);
    unshifttext(text);
    EXPECT_STREQ(text, "<html>Race 3</html>");
    // A byte 0xF0 is shifted into a terminator: the text ends there.
    char high[] = "A\xF0" "B";
    shifttext(high);
    EXPECT_EQ(std::string(high, 3), std::string("Q\0R", 3));
    unshifttext(high);
    EXPECT_STREQ(high, "A");
    shifttext(nullptr);
    unshifttext(nullptr);
}

// Each such file comes back byte for byte, with its length returned (0 for the empty file), the
// file unchanged on disk and the buffer zeroed behind the text; nothing is logged.
TEST_F(PageReader, LeavesPagesThatNeedNoUnshiftAsTheyAre) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* marker;
    } cases[] = {
        {"a plain page", kChart, kPageMarker},
        {"a plain page with upper-case tags", "<HTML><BODY>RACE 1</BODY></HTML>\r\n", kPageMarker},
        {"a cut-off download without its opening tag", "<td>Race 1</td><td>Purse", kPageMarker},
        {"a file that is no page", "just some words\nand a line\n", kPageMarker},
        {"an empty file", "", kPageMarker},
        {"a plain workout page without \"<html\"", "<!DOCTYPE HTML PUBLIC>\n<body>Distance:", kWorkoutPageMarker},
    };
    for (const Case& c : cases) {
        writeFile(home / "rebuild/AQU/AQU20240105C.HTM", c.bytes);
        EXPECT_EQ(read("AQU20240105C.HTM", c.marker), int32_t(c.bytes.size())) << c.what;
        EXPECT_EQ(text(), c.bytes) << c.what;
        EXPECT_EQ(readFile(home / "rebuild/AQU/AQU20240105C.HTM"), c.bytes) << c.what;
        EXPECT_EQ(std::string(page.data() + c.bytes.size(), kPageBytes - c.bytes.size()),
                  std::string(kPageBytes - c.bytes.size(), '\0'))
            << c.what << ": the buffer is zero behind the text";
    }
    EXPECT_FALSE(engine::chartlogopen()) << "nothing to log";
}

// A shifted page is unshifted into the buffer and rewritten plain in place, with no file of the
// plain-page suffix left beside it.
TEST_F(PageReader, UnshiftsAShiftedPageAndWritesItBackPlain) {
    struct Case {
        const char* what;
        std::string plain;
        const char* marker;
    } cases[] = {
        {"a chart page", kChart, kPageMarker},
        {"a page with upper-case tags", "<HTML><BODY>RACE 1</BODY></HTML>", kPageMarker},
        {"a workout page", "<!doctype html>\n<body>Distance: 4 Furlongs", kWorkoutPageMarker},
        {"a page holding the byte the shift makes 0", "<html>\xF0" "after</html>", kPageMarker},
    };
    for (const Case& c : cases) {
        writeFile(home / "rebuild/AQU/AQU20240105W.HTM", shifted(c.plain));
        EXPECT_EQ(read("AQU20240105W.HTM", c.marker), int32_t(c.plain.size())) << c.what;
        EXPECT_EQ(std::string(page.data(), c.plain.size()), c.plain) << c.what;
        EXPECT_EQ(page[c.plain.size()], '\0');
        EXPECT_EQ(readFile(home / "rebuild/AQU/AQU20240105W.HTM"), c.plain) << c.what;
        EXPECT_FALSE(exists(home / (std::string("rebuild/AQU/AQU20240105W.HTM") + kPlainPageSuffix)));
    }
    // A shifted workout page without "<html" is unshifted only as a workout page.
    const std::string workout = "<!doctype html>\n<body>Distance: 4 Furlongs";
    writeFile(home / "rebuild/AQU/AQU20240105W.HTM", shifted(workout));
    // Read with the chart marker, the same bytes return their length but the file on disk stays
    // shifted.
    EXPECT_EQ(read("AQU20240105W.HTM", kPageMarker), int32_t(workout.size()));
    EXPECT_EQ(readFile(home / "rebuild/AQU/AQU20240105W.HTM"), shifted(workout));
}

// The name argument is the buffer itself, so readpage must take the name before it fills the
// buffer.
TEST_F(PageReader, TakesTheNameFromThePageBuffer) {
    writeFile(home / "rebuild/AQU/AQU20240105C.HTM", shifted(kChart));
    std::strcpy(page.data(), "AQU20240105C.HTM");
    EXPECT_EQ(readpage(page.data(), "\\torvroot\\rebuild\\AQU", page.data(), kPageMarker),
              int32_t(kChart.size()));
    EXPECT_EQ(text(), kChart);
    EXPECT_EQ(readFile(home / "rebuild/AQU/AQU20240105C.HTM"), kChart);
}

// A page longer than the buffer is cut to kPageBytes-1 bytes with NUL in the last byte, and its
// name is written to daltcharterrors.txt; the log is closed before that file is read.
TEST_F(PageReader, CutsAPageOfTheBufferSizeOrMoreAndLogsIt) {
    std::string big = "<html>" + std::string(kPageBytes + 10, 'x');
    writeFile(home / "rebuild/AQU/AQU20240105C.HTM", big);
    EXPECT_EQ(read("AQU20240105C.HTM"), kPageBytes - 1);
    EXPECT_EQ(page[kPageBytes - 1], '\0');
    EXPECT_EQ(std::strlen(page.data()), size_t(kPageBytes - 1));
    EXPECT_TRUE(engine::chartlogopen());
    engine::closechartlog();
    EXPECT_NE(readFile(home / "daltcharterrors.txt").find("AQU20240105C.HTM"), std::string::npos);

    // A shifted page that is cut is unshifted for the import but stays
    // whole, and shifted, on disk.
    writeFile(home / "rebuild/AQU/AQU20240106C.HTM", shifted(big));
    EXPECT_EQ(read("AQU20240106C.HTM"), kPageBytes - 1);
    EXPECT_EQ(std::string(page.data(), 6), "<html>");
    EXPECT_EQ(readFile(home / "rebuild/AQU/AQU20240106C.HTM"), shifted(big));

    // Exactly the buffer's size is cut too (its NUL needs the last byte).
    std::string full = "<html>" + std::string(kPageBytes - 6, 'y');
    writeFile(home / "rebuild/AQU/AQU20240107C.HTM", full);
    EXPECT_EQ(read("AQU20240107C.HTM"), kPageBytes - 1);
    EXPECT_EQ(page[kPageBytes - 1], '\0');
}

// A missing file returns -1 and leaves the buffer empty; names with a separator, "." or "..", the
// empty name, a folder name, a newline or a null name are refused, and none of it is logged.
TEST_F(PageReader, RefusesWhatItCannotRead) {
    EXPECT_EQ(read("AQU20240105C.HTM"), -1);
    EXPECT_EQ(text(), "");
    writeFile(home / "rebuild/AQU/x/AQU20240105C.HTM", kChart);
    for (const char* name : {"x\\AQU20240105C.HTM", "x/AQU20240105C.HTM", "..", ".", "", "x", "AQU\n.HTM"})
        EXPECT_EQ(read(name), -1) << name;
    EXPECT_EQ(readpage(page.data(), "\\torvroot\\rebuild\\AQU", nullptr, kPageMarker), -1);
    EXPECT_FALSE(engine::chartlogopen());
}

// A shifted page cut inside an attribute: cell text comes back upper-cased, the unfinished second
// cell is empty and every scanner stops at the page's NUL, htmlnexttext finding nothing and
// htmlcountitems counting one.
TEST_F(PageReader, ScannersStopAtTheNulOfAPageThatEndsInsideATag) {
    const std::string cut = "<html><table><tr><td>Sea Hero</td><td class=\"odd";
    writeFile(home / "rebuild/AQU/AQU20240105C.HTM", shifted(cut));
    ASSERT_EQ(read("AQU20240105C.HTM"), int32_t(cut.size()));
    char* p = page.data();
    char cell[40];
    char* next = htmlcelltext(cell, htmlfindnth(p, 1, "<td"), sizeof cell, "</td", "<td");
    EXPECT_STREQ(cell, "SEA HERO");
    next = htmlcelltext(cell, htmlfindnth(next, 1, "<td"), sizeof cell, "</td", "<td");
    EXPECT_STREQ(cell, "");
    EXPECT_EQ(next, p + cut.size());
    EXPECT_EQ(htmlskiptags(p, 10), p + cut.size());
    EXPECT_EQ(htmlskiplines(p, 1), p + cut.size());
    EXPECT_EQ(htmlnexttext(p, 5), nullptr);
    EXPECT_EQ(htmlcountitems(p), 1);
}
