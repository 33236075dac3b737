#include "tools/twform/twform.h"

#include "platform/process.h"
#include "screen/dynbuf.h"
#include "screen/fields.h"
#include "screen/twopcodes.h"
#include "tests/support/formcheck.h"
#include "tests/support/testsupport.h"
#include "tools/twform/fileutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace twform;
using testsupport::pointCodes;
using testsupport::stagedFile;
using testsupport::stagedPoints;

namespace {

std::string formsFolder() { return std::string(TORVANE_SOURCE_DIR) + "/data/forms"; }

// The staged name of a source: NAME.tws -> NAME.plt, NAME.EXT.tws -> NAME.EXT.
std::string stagedName(const std::filesystem::path& src) {
    std::string stem = src.stem().string();
    return stem.find('.') == std::string::npos ? stem + ".plt" : stem;
}

// The staged screen file carries the 8x8 glyphs that fontgen writes into page
// 21 (bytes 1152-3199) after the compile; that range is left out when it is
// compared with its source.
std::vector<uint8_t> withoutGlyphPage(std::vector<uint8_t> bytes, const std::string& name) {
    const size_t at = 20 * 3200 + 1152;
    if (name == "TAMBRO.SCR" && bytes.size() >= at + 2048)
        std::fill(bytes.begin() + long(at), bytes.begin() + long(at + 2048), uint8_t(0));
    return bytes;
}

std::vector<uint8_t> compiled(const std::string& source) {
    Compiled out;
    Error err;
    EXPECT_TRUE(compile(source, out, err)) << err.line << ": " << err.message;
    return out.bytes;
}

Error refused(const std::string& source) {
    Compiled out;
    Error err;
    EXPECT_FALSE(compile(source, out, err)) << source.substr(0, 200);
    return err;
}

// A form of `pages` pages, each continued on the next, with `perPage`
// copies of `stmt` on each.
std::string chained(const std::string& first, const std::string& stmt, int pages, int perPage) {
    std::string s = "form\n";
    for (int p = 1; p <= pages; p++) {
        s += "page " + std::to_string(p) + "\n";
        if (p == 1) s += first;
        for (int i = 0; i < perPage; i++) s += stmt + "\n";
        if (p < pages) s += "continue " + std::to_string(p + 1) + "\n";
    }
    return s;
}

// The line of the first statement from which the source holds `count`
// copies of `stmt` (counting from 1).
int lineOfCopy(const std::string& source, const std::string& stmt, int count) {
    std::istringstream in(source);
    std::string line;
    int n = 0, seen = 0;
    while (std::getline(in, line)) {
        n++;
        if (line == stmt && ++seen == count) return n;
    }
    return -1;
}

} // namespace

// Every source in data/forms (and the test forms of tests/forms) compiles to
// what the build staged, and disassembling it and compiling the result gives
// the same bytes.
TEST(Forms, EverySourceRoundTrips) {
    int sources = 0;
    std::vector<std::filesystem::directory_entry> entries;
    for (const std::string& folder : {formsFolder(), std::string(TORVANE_SOURCE_DIR) + "/tests/forms"})
        for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.push_back(entry);
    for (const auto& entry : entries) {
        if (entry.path().extension() != ".tws") continue;
        sources++;
        SCOPED_TRACE(entry.path().filename().string());
        std::vector<uint8_t> text;
        ASSERT_TRUE(readbytes(entry.path().string(), text));
        std::vector<uint8_t> bytes = compiled(std::string(text.begin(), text.end()));
        const std::string name = stagedName(entry.path());
        EXPECT_EQ(withoutGlyphPage(bytes, name), withoutGlyphPage(stagedFile(name), name));
        std::string source, err;
        ASSERT_TRUE(disassemble(bytes, source, err)) << err;
        EXPECT_EQ(compiled(source), bytes);
    }
    EXPECT_GE(sources, 5);
}

// The programs themselves: twdis of a staged form, then twc of its output.
TEST(Forms, ToolsRoundTripFromTheCommandLine) {
    testsupport::TempDir dir;
    std::string bin = std::string(TORVANE_BINARY_DIR) + "/bin/";
    std::string staged = std::string(TORVANE_TEST_FORMS) + "/twtest.plt";
    int code = -1;
    int pid = platform::spawnProcess({bin + "twdis", staged, "-o", dir / "t.tws"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(platform::waitProcess(pid, 30000, code));
    ASSERT_EQ(code, 0);
    pid = platform::spawnProcess(
        {bin + "twc", dir / "t.tws", "-o", dir / "t.plt", "-m", dir / "t.manifest"});
    ASSERT_TRUE(platform::waitProcess(pid, 30000, code));
    ASSERT_EQ(code, 0);
    EXPECT_EQ(testsupport::readFile(dir / "t.plt"), testsupport::readFile(staged));
    EXPECT_NE(testsupport::readFile(dir / "t.manifest").find("action2"), std::string::npos);

    // A refused source leaves no output and names its line.
    testsupport::writeFile(dir / "bad.tws", "form\npage 1\nclear\nsquiggle 1\n");
    pid = platform::spawnProcess({bin + "twc", dir / "bad.tws", "-o", dir / "bad.plt"});
    ASSERT_TRUE(platform::waitProcess(pid, 30000, code));
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(testsupport::exists(dir / "bad.plt"));
}

TEST(Forms, PageLayout) {
    // A one-page form is written short; a book page is padded to 3200.
    std::vector<uint8_t> form = compiled("form\npage 1\nclear\n");
    EXPECT_EQ(form, (std::vector<uint8_t>{0x81, 0xFF}));
    std::vector<uint8_t> book = compiled("book\npage 1\nclear\n");
    ASSERT_EQ(book.size(), 3200u);
    EXPECT_EQ(book[0], 0x81);
    EXPECT_EQ(book[1], 0xFF);
    // Every page of a form but the last is padded; missing book pages are empty.
    std::vector<uint8_t> two = compiled("form\npage 1\nclear\ncontinue 2\npage 2\nnop\n");
    EXPECT_EQ(two.size(), 3202u);
    EXPECT_EQ(two[3200], 0xFE);
    std::vector<uint8_t> gaps = compiled("book\npage 3\nnop\n");
    ASSERT_EQ(gaps.size(), 9600u);
    EXPECT_EQ(gaps[0], 0xFF);
    EXPECT_EQ(gaps[3200], 0xFF);
    EXPECT_EQ(gaps[6400], 0xFE);
    // Trailers place bytes after the events, and survive the round trip,
    // including zeros that end a form's last page.
    std::vector<uint8_t> tail = compiled("form\npage 1\nnop\ntrailer 10 $0102\ntrailer 40 $0000\n");
    ASSERT_EQ(tail.size(), 42u);
    EXPECT_EQ(tail[10], 1);
    EXPECT_EQ(tail[11], 2);
    std::string source, err;
    ASSERT_TRUE(disassemble(tail, source, err)) << err;
    EXPECT_EQ(compiled(source), tail);
}

// Text cells land on the first pixel of the cell in every fixed screen mode.
TEST(Forms, TextCellsLandOnTheirPixels) {
    for (int col : {0, 1, 10, 40, 79, 80}) {
        for (int row : {0, 1, 29, 59, 60}) {
            std::string src = "form\npage 1\nfixedtext white c" + std::to_string(col) + " r" +
                              std::to_string(row) + " \"\"\n";
            std::vector<uint8_t> b = compiled(src);
            ASSERT_EQ(b.size(), 8u);
            int x = b[3] << 8 | b[4], y = b[5] << 8 | b[6];
            for (int mode = 1; mode <= 3; mode++) {
                int w = 640 * (mode + 1) / 2, h = 480 * (mode + 1) / 2;
                int px = (x * (w - 1) + 9000) / 10000, py = (y * (h - 1) + 9000) / 10000;
                EXPECT_EQ(px, std::min(col * w / 80, w - 1)) << col << " mode " << mode;
                EXPECT_EQ(py, std::min(row * h / 60, h - 1)) << row << " mode " << mode;
            }
        }
    }
}

// What the screen library would reject is refused at the line that causes it.
TEST(Forms, RefusesWithTheSourceLine) {
    struct Case {
        std::string source;
        int line;
        std::string says;
    } cases[] = {
        {"form\npage 1\nclear\nsquiggle 1 2\n", 4, "unknown statement"},
        {"form\npage 1\nreserveda5 $0000\n", 3, "refused by the screen library"},
        {"form\npage 1\nend\n", 3, "written by the compiler"},
        {"page 1\n", 1, "must start with"},
        {"form\nclear\n", 2, "before the first event"},
        {"form\npage 2\n", 2, "numbered 1, 2, 3"},
        {"book\npage 2\npage 2\n", 3, "increasing"},
        {"form\npage 1\nfillrect white 0 0 10001 5\n", 3, "expected an x"},
        {"form\npage 1\nfillrect white r1 0 10 5\n", 3, "expected an x"},
        {"form\npage 1\nfillrect mauve 0 0 10 5\n", 3, "expected a colour"},
        {"form\npage 1\nfillrect white 0 0 10\n", 3, "missing"},
        {"form\npage 1\nfillrect white 0 0 10 5 6\n", 3, "too many operands"},
        {"form\npage 1\ntext white 0 0 \"open\n", 3, "closing quote"},
        {"form\npage 1\nbookitem $00\n", 3, "10 $hex bytes"},
        {"form\npage 1\nsegments 0 0 0 $00\n", 3, "groups of 2"},
        {"form\npage 1\ncontinue 1\n", 3, "loop"},
        {"form\npage 1\ncontinue 7\n", 3, "not in the file"},
        {"form\npage 1\nnumeric white \"1\" \"0\"\n", 3, "follow the input area"},
        {"form\npage 1\nnop\ntrailer 0 $01\n", 4, "overlaps"},
        {chained("", "choice white 0 0 10 10 1", 4, 280), 0, "address table"},
        {chained("", "action white 0 0 10 10 30 1 \"" + std::string(255, 'A') + "\"", 5, 11),
         0, "point heap"},
        {chained("inputarea white 0 0 10 10 1 'H'\npointid \"ID\"\n",
                 "numeric white \"1\" \"0\"", 2, 110),
         0, "numeric items"},
        {chained("", "fillrect white 0 0 10 10", 1, 320), 0, "is full"},
        // 319 x 10 + 6 + 3 bytes of events and the end byte: exactly 3200.
        {chained("", "fillrect white 0 0 10 10", 1, 319) + "floodfill white 0 0\ntextscale 2 2\n",
         323, "shorter than 3200"},
    };
    const std::string overflowAt[] = {"choice white 0 0 10 10 1"};
    for (auto& c : cases) {
        Error err = refused(c.source);
        EXPECT_NE(err.message.find(c.says), std::string::npos) << err.message;
        if (c.line) {
            EXPECT_EQ(err.line, c.line) << err.message;
            continue;
        }
        EXPECT_GT(err.line, 0) << err.message;
    }
    // The limits name the statement that passes them.
    EXPECT_EQ(refused(cases[19].source).line,
              lineOfCopy(cases[19].source, overflowAt[0], kMaxPoints + 1));
    EXPECT_EQ(refused(cases[21].source).line,
              lineOfCopy(cases[21].source, "numeric white \"1\" \"0\"", kMaxNumericItems + 1));
    EXPECT_EQ(refused(cases[22].source).line,
              lineOfCopy(cases[22].source, "fillrect white 0 0 10 10", 320));
    // Up to the limits a page is accepted.
    compiled(chained("", "choice white 0 0 10 10 1", 4, 249) + "choice white 0 0 10 10 1\n" +
             "choice white 0 0 10 10 1\n" + "choice white 0 0 10 10 1\n");
}

// Input areas after a point-ID with a blank first character are not recorded,
// and numeric items count into the input area before them.
TEST(Forms, InputAreasAndNumericItems) {
    std::vector<uint8_t> b = compiled(
        "form\npage 1\ninputarea white 0 0 100 100 3 'H'\nnumeric white \"9\" \"1\"\n"
        "numeric2 white \"9\" \"1\"\npointid \"A\"\ninputarea white 0 0 100 100 3 'H'\n"
        "pointid \" \"\ninputarea white 0 0 100 100 3 'H'\nnumeric white \"9\" \"1\"\n");
    PageFields f;
    std::string err;
    ASSERT_TRUE(fieldsof(b, 1, f, err)) << err;
    ASSERT_EQ(f.points.size(), 3u);
    EXPECT_EQ(f.points[0].type, kPtInput);
    EXPECT_EQ(f.points[0].width, 5);  // the count byte plus two items
    EXPECT_EQ(pointCodes(f.points, kPtNumeric), (std::vector<int>{0, 1}));
    EXPECT_EQ(f.numericItems, 2);
    EXPECT_EQ(f.heapBytes, 23 + 3 + 3);
}

// The colour editors patch these forms by walking their events: after the
// first action box, one filled rectangle then one action box per colour.
TEST(Forms, ColourFormsHaveTheirStructure) {
    struct Form {
        const char* name;
        int first;
        int colours;
        int last;
    } forms[] = {{"pickclr.plt", 90, 16, 253}, {"extcolor.plt", 99, 64, 253}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        auto pts = stagedPoints(f.name);
        std::vector<int> want = {f.first};
        for (int k = 1; k <= f.colours; k++) want.push_back(k);
        want.push_back(f.last);
        EXPECT_EQ(pointCodes(pts, kPtAction), want);
        EXPECT_EQ(int(pts.size()), f.colours + 2);

        std::vector<uint8_t> bytes = stagedFile(f.name);
        ASSERT_LT(bytes.size(), 3200u);  // shown as a form, not a book page
        std::vector<uint8_t> ops;
        for (size_t off = 0;;) {
            screen::TwEvent e = screen::tweventlength(bytes.data() + off, bytes.size() - off);
            ASSERT_NE(e.status, screen::TwStatus::Invalid);
            ASSERT_NE(e.status, screen::TwStatus::Truncated);
            if (e.status == screen::TwStatus::End) break;
            if (bytes[off] == 0xAA || bytes[off] == 0xE7) ops.push_back(bytes[off]);
            off += e.length;
        }
        auto first = std::find(ops.begin(), ops.end(), 0xE7);
        ASSERT_NE(first, ops.end());
        std::vector<uint8_t> after(first + 1, ops.end());
        ASSERT_EQ(after.size(), size_t(2 * f.colours + 1));
        for (int k = 0; k < f.colours; k++) {
            EXPECT_EQ(after[size_t(2 * k)], 0xAA) << k;
            EXPECT_EQ(after[size_t(2 * k + 1)], 0xE7) << k;
        }
    }
}

TEST(Forms, ScreenFileAndSettings) {
    // rttw.ini names the screen file; its page 21 is there to hold the glyphs.
    std::string ini = testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/rttw.ini");
    std::istringstream in(ini);
    std::string w[7];
    for (auto& s : w) in >> s;
    EXPECT_EQ(w[6], "\\TORVROOT\\TAMBRO.SCR");
    EXPECT_GE(stagedFile("TAMBRO.SCR").size(), 21u * 3200u);
    EXPECT_EQ(stagedFile("DOGS.BK").size() % 3200, 0u);
}

// The model the compiler checks limits with makes the same points as the
// screen library's own pre-pass, on every page of every staged screen file
// and test form.
TEST(Forms, ModelAgreesWithTheScreenLibrary) {
    ASSERT_EQ(screen::initdbuf(), 1);
    int pages = 0;
    std::vector<std::filesystem::directory_entry> entries;
    for (const char* folder : {TORVANE_STAGE_HOME, TORVANE_TEST_FORMS})
        for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.push_back(entry);
    for (const auto& entry : entries) {
        std::string ext = entry.path().extension().string();
        if (ext != ".plt" && ext != ".BK" && ext != ".SCR") continue;
        std::vector<uint8_t> file;
        ASSERT_TRUE(readbytes(entry.path().string(), file));
        std::string path = entry.path().string();
        std::snprintf(screen::DYNPTR->curscreen, sizeof screen::DYNPTR->curscreen, "%s",
                      path.c_str());
        for (int n = 1; n <= pagecount(file); n++) {
            SCOPED_TRACE(entry.path().filename().string() + " page " + std::to_string(n));
            PageFields model;
            std::string err;
            ASSERT_TRUE(fieldsof(file, n, model, err)) << err;
            std::vector<uint8_t> page(file.begin() + (n - 1) * kPageBytes,
                                      file.begin() + std::min<size_t>(file.size(), n * kPageBytes));
            screen::fields = screen::FIELDSTATE{};
            screen::buildfields(page.data(), page.size(), 0, screen::kPrepassPoints);
            ASSERT_EQ(int(screen::fields.pointcount), int(model.points.size()));
            EXPECT_EQ(int(screen::fields.heapused), model.heapBytes);
            for (const Point& pt : model.points) {
                const uint8_t* real = screen::pointat(pt.index);
                ASSERT_NE(real, nullptr);
                EXPECT_EQ(real[0], pt.type) << pt.index;
                if (pt.type != kPtText && pt.type != kPtInput && pt.type != kPtNumeric) {
                    EXPECT_EQ(int(screen::pointcode(real)), pt.code) << pt.index;
                }
            }
            pages++;
        }
    }
    screen::freedbuf();
    EXPECT_GT(pages, 20);
}

// A page at the compiler's limits stays within the screen library's tables.
TEST(Forms, LimitsHoldInTheScreenLibrary) {
    testsupport::TempDir dir;
    ASSERT_EQ(screen::initdbuf(), 1);
    std::string most = chained("", "choice white 0 0 10 10 1", 4, 249) +
                       "choice white 0 0 10 10 1\nchoice white 0 0 10 10 1\n"
                       "choice white 0 0 10 10 1\n";
    std::vector<uint8_t> file = compiled(most);
    testsupport::writeFile(dir / "most.plt", std::string(file.begin(), file.end()));
    std::snprintf(screen::DYNPTR->curscreen, sizeof screen::DYNPTR->curscreen, "%s",
                  (dir / "most.plt").c_str());
    screen::fields = screen::FIELDSTATE{};
    screen::buildfields(file.data(), kPageBytes, 0, screen::kPrepassPoints);
    EXPECT_EQ(int(screen::fields.pointcount), kMaxPoints);
    EXPECT_EQ(std::string(screen::DYNPTR->keybartext).find("OVERFLOW"), std::string::npos);
    screen::freedbuf();
}

// The notices a script shows while it prints a card or writes its CSV tip
// sheet: short forms with their one line of text and no points, so nothing
// waits for a click in a batch run.
TEST(Forms, PrintNoticesWaitForNothing) {
    const struct {
        const char* name;
        const char* text;
    } notices[] = {{"print.plt", "PRINTING THE RACE CARD...PLEASE WAIT"},
                   {"printcsv.plt", "WRITING THE CSV FILE...PLEASE WAIT"}};
    for (const auto& n : notices) {
        SCOPED_TRACE(n.name);
        std::vector<uint8_t> bytes = stagedFile(n.name);
        ASSERT_FALSE(bytes.empty());
        EXPECT_LT(bytes.size(), 3200u);
        EXPECT_TRUE(stagedPoints(n.name).empty());
        std::string source, err;
        ASSERT_TRUE(disassemble(bytes, source, err)) << err;
        EXPECT_NE(source.find(n.text), std::string::npos) << source;
    }
}
