// Line-chart files: pages of each kind cut into race files, the end markers,
// the miss limit, the keep flag, the flat and tree sources by year.
#include "import/cards/linechart.h"
#include "platform/clock.h"
#include "tests/support/testsupport.h"
#include "tools/pagegen/pagegen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 2026-06-15 12:00 UTC: the same local year in every zone.
constexpr int64_t kNow = 1781524800;

enum KIND { kAnchored, kVendor, kSecond };

std::string shift(std::string text, int by) {
    for (char& c : text) c = char(static_cast<unsigned char>(c) + by);
    return text;
}

std::string number(const char* format, int n) {
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// A page with the given races of one kind, each "<race n body>", and a tail.
std::string page(KIND kind, const std::vector<int>& races, const std::string& tail = "</body></html>") {
    std::string out = "<html><body><p>Result charts</p>\n";
    if (kind != kAnchored) {
        const char* address = kind == kVendor ? importer::kChartScriptVendor : importer::kChartScriptSecond;
        out += std::string("<a href=\"") + address + "index\">All</a> <a href=\"" + address + "print\">Print</a>\n";
    }
    for (int n : races) {
        if (kind == kAnchored) out += number("<A NAME=\"RACE%d\">", n);
        else out += number(kind == kVendor ? "<a name=\"R%d\">" : "<a name=\"#R%d\">", n);
        out += number("</a><p>race %d body</p>\n", n);
    }
    return out + tail;
}

class LineChartTest : public ::testing::Test {
public:
    testsupport::TempHome home;
    platform::TestClock clock{kNow};

    void SetUp() override { platform::setClock(&clock); }
    void TearDown() override { platform::setClock(nullptr); }

    void put(const std::string& path, const std::string& bytes) const { testsupport::writeFile(home / path, bytes); }
    void folder(const std::string& path) const { testsupport::writeFile(home / (path + "/.keep"), ""); }
    // The race file unshifted, or "<none>".
    std::string race(const std::string& path) const {
        const std::string real = home / path;
        return testsupport::exists(real) ? shift(testsupport::readFile(real), -16) : "<none>";
    }
    std::vector<int> cut(const std::string& dir, const std::string& stem) const {
        std::vector<int> found;
        for (int n = 1; n <= 40; n++)
            if (testsupport::exists(home / (dir + "/" + stem + number("-%02d.PV", n)))) found.push_back(n);
        return found;
    }
};

// Where each kind's section starts and ends, and the page's own end markers.
TEST_F(LineChartTest, SectionsOfEachKind) {
    struct Case {
        KIND kind;
        std::string tail;
        std::string race2;  // the section of race 2
        std::string last;   // the section of race 3, the last
    };
    const Case cases[] = {
        {kAnchored, "<!--ENDHEADER--><p>x</p>", "<A NAME=\"RACE2\"></a><p>race 2 body</p>\n",
         "<A NAME=\"RACE3\"></a><p>race 3 body</p>\n"},
        {kVendor, "<b>Wagering Type</b>", "</a><p>race 2 body</p>",
         "</a><p>race 3 body</p>\n<b"},
        {kSecond, "</body></html>", "</a><p>race 2 body</p>", "</a><p>race 3 body</p>\n</body></html"},
    };
    for (const Case& c : cases) {
        const std::string text = page(c.kind, {1, 2, 3}, c.tail);
        for (bool shifted : {false, true}) {
            put("pages/AQU20260105C.HTM", shifted ? shift(text, 16) : text);
            folder("out");
            EXPECT_EQ(importer::cutchartrace("\\torvroot\\pages\\AQU20260105C.HTM", 2,
                                             "\\torvroot\\out\\AQU20260105-02.PV", 0), 1);
            EXPECT_EQ(importer::cutchartrace("\\torvroot\\pages\\AQU20260105C.HTM", 3,
                                             "\\torvroot\\out\\AQU20260105-03.PV", 0), 1);
            EXPECT_EQ(importer::cutchartrace("\\torvroot\\pages\\AQU20260105C.HTM", 4,
                                             "\\torvroot\\out\\AQU20260105-04.PV", 0), 0);
            EXPECT_EQ(race("out/AQU20260105-02.PV"), c.race2) << c.kind << shifted;
            EXPECT_EQ(race("out/AQU20260105-03.PV"), c.last) << c.kind << shifted;
            EXPECT_EQ(race("out/AQU20260105-04.PV"), "<none>");
        }
    }
    // A script address only once: no race found.
    std::string once = page(kVendor, {1, 2});
    once.erase(once.find(importer::kChartScriptVendor, once.find(importer::kChartScriptVendor) + 1), 5);
    put("pages/AQU20260106C.HTM", once);
    EXPECT_EQ(importer::cutchartrace("\\torvroot\\pages\\AQU20260106C.HTM", 1, "\\torvroot\\out\\x.PV", 0), 0);
    EXPECT_EQ(importer::cutchartrace("\\torvroot\\pages\\missing.HTM", 1, "\\torvroot\\out\\x.PV", 0), 0);
}

// The miss limit, the keep flag and a missing target folder.
TEST_F(LineChartTest, PagesOfATree) {
    put("rebuild/AQU/AQU20260105C.HTM", page(kAnchored, {1, 2, 3, 4, 5, 6, 7, 8, 9, 21}));
    put("rebuild/AQU/AQU20260106C.HTM", shift(page(kVendor, {1, 2, 13}), 16));
    put("rebuild/SAR/SAR20260105C.HTM", page(kAnchored, {1}));
    put("plotvanes/AQU/AQU20260105-02.PV", "kept");
    folder("plotvanes/AQU");
    importer::cutchartpages("\\torvroot\\rebuild", "\\torvroot\\plotvanes", 1);
    EXPECT_EQ(cut("plotvanes/AQU", "AQU20260105"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(cut("plotvanes/AQU", "AQU20260106"), (std::vector<int>{1, 2, 13}));
    EXPECT_EQ(testsupport::readFile(home / "plotvanes/AQU/AQU20260105-02.PV"), "kept");
    EXPECT_FALSE(testsupport::exists(home / "plotvanes/SAR"));

    importer::cutchartpages("\\torvroot\\rebuild", "\\torvroot\\plotvanes", 0);
    EXPECT_EQ(race("plotvanes/AQU/AQU20260105-02.PV"), "<A NAME=\"RACE2\"></a><p>race 2 body</p>\n");
}

// The sample card with each kind of anchors, plain and shifted: three race
// files, each holding its own race only; the last ends at the page's marker.
TEST_F(LineChartTest, PagegenPages) {
    struct Case {
        const char* settings;
        const char* lastends;  // text the last race file ends with
    };
    const Case cases[] = {
        {"anchors=race end=endheader", "Stables</span></p>\n"},
        {"anchors=vendor end=wagering", "<p><b"},
        {"anchors=second", "</body>\n</html>"},  // the page's last byte left out
    };
    for (const Case& c : cases) {
        std::string plain;
        for (const char* shifted : {"0", "1"}) {
            pagegen::PAGEFILE page;
            std::string error;
            const std::string description = std::string(pagegen::sample("chart1")) + "page " + c.settings +
                                            " shifted=" + shifted + "\n";
            ASSERT_TRUE(pagegen::generate(description, page, error)) << error;
            put("rebuild/AQU/" + page.name, page.bytes);
            folder("plotvanes/AQU");
            importer::cutchartpages("\\torvroot\\rebuild", "\\torvroot\\plotvanes", 0);
            EXPECT_EQ(cut("plotvanes/AQU", "AQU20240105"), (std::vector<int>{1, 2, 3})) << c.settings;
            const char* heads[] = {"1st Race", "2nd Race", "3rd Race"};
            std::string all;
            for (int n = 1; n <= 3; n++) {
                const std::string text = race(number("plotvanes/AQU/AQU20240105-%02d.PV", n));
                for (int k = 1; k <= 3; k++)
                    EXPECT_EQ(text.find(heads[k - 1]) != std::string::npos, k == n) << c.settings << n << k;
                all += text;
            }
            const std::string last = race("plotvanes/AQU/AQU20240105-03.PV");
            EXPECT_EQ(last.find("ENDHEADER"), std::string::npos);
            EXPECT_EQ(last.substr(last.size() - std::strlen(c.lastends)), c.lastends) << c.settings;
            if (plain.empty()) plain = all;
            else EXPECT_EQ(all, plain) << c.settings;  // shifted gives the same
        }
    }
}

// Flat sources take this year's pages only, trees the last three years'.
TEST_F(LineChartTest, YearsBySource) {
    for (const char* year : {"2026", "2025", "2024", "2023"}) {
        put(std::string("charts/AQU") + year + "0105C.HTM", page(kAnchored, {1}));
        put(std::string("rebuild/AQU/AQU") + year + "0105C.HTM", page(kAnchored, {1}));
    }
    put("charts/AQUX20260107C.HTM", page(kAnchored, {1}));  // four letters: filed under three
    put("charts/20260107C.HTM", page(kAnchored, {1}));      // no track: passed over
    folder("flat/AQU");
    folder("tree/AQU");
    importer::cutchartpages("\\torvroot\\charts", "\\torvroot\\flat", 1);
    importer::cutchartpages("\\torvroot\\rebuild", "\\torvroot\\tree", 1);
    for (const char* year : {"2026", "2025", "2024", "2023"}) {
        const std::string stem = std::string("AQU") + year + "0105";
        EXPECT_EQ(cut("flat/AQU", stem).size(), std::string(year) == "2026" ? 1u : 0u) << year;
        EXPECT_EQ(cut("tree/AQU", stem).size(), std::string(year) == "2023" ? 0u : 1u) << year;
    }
    EXPECT_EQ(cut("flat/AQU", "AQUX20260107"), std::vector<int>{1});
    EXPECT_FALSE(testsupport::exists(home / "flat/-01.PV"));
}

} // namespace
