// The import text helpers: abbreviation lists, names, margins, trip
// comments, the OUTING check, track letters of page names and the filing of
// pages into the rebuild folder.
#include "import/html/scan.h"
#include "import/html/importpage.h"
#include "import/html/texthelp.h"
#include "import/importstate.h"
#include "import/trackname.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace importer;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class ImportHelpers : public ::testing::Test {
protected:
    void SetUp() override { resetimportstate(); }
    void TearDown() override { resetimportstate(); }
};

// Runs abbreviatetext on a copy of the text with the lists of the home.
std::string abbreviated(const std::string& text, const char* longfile = "\\torvroot\\long.txt",
                        const char* shortfile = "\\torvroot\\short.txt") {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    const int n = abbreviatetext(buf.data(), int(text.size()), longfile, shortfile);
    EXPECT_EQ(n, int(std::strlen(buf.data())));
    return std::string(buf.data());
}

} // namespace

TEST_F(ImportHelpers, AbbreviationListsShortenTheText) {
    struct Case {
        const char* longlist;
        const char* shortlist;
        const char* text;
        const char* result;
    } cases[] = {
        {"SMOKEY RIDGE\n", "SMKY RDG\n", "SMOKEY RIDGE WON", "SMKY RDG WON"},
        {"(\n", "^)\n", "BUMPED (DH) RALLIED (WIDE) LATE", "BUMPED  RALLIED  LATE"},
        {"(\n", "^)\n", "STEADIED (LATE", "STEADIED "},  // no ')': to the end of the text
        // CR LF lists, and a last line without a line end, which keeps its
        // last character.
        {"SMOKEY RIDGE\r\nWON\r\n", "SMKY RDG\r\nW\r\n", "SMOKEY RIDGE WON", "SMKY RDG W"},
        {"RIDGE", "RDG", "RIDGE RUNNER", "RDG RUNNER"},
        // Each pair works on the text the pairs before it left.
        {"FOR THREE\nTHREE\n", "F3\n3\n", "FOR THREE YEAR OLDS THREE", "F3 YEAR OLDS 3"},
        // A short line longer than its long line is passed over.
        {"WON\nRIDGE\n", "WINNER\nRDG\n", "WON RIDGE", "WON RDG"},
        // Searches that would stand still: a one-character line that
        // abbreviates to itself, a line that begins with '*'.
        {"A\n", "A\n", "A BANANA", "A BANANA"},
        {"*\n", "^.\n", "LED*ALL WAY. DREW OFF", "LED DREW OFF"},
        {"**\n", "*\n", "A**B", "AB"},
        // An empty long line ends the lists.
        {"AAA\n\nBBB\n", "X\n\nY\n", "AAA BBB", "X BBB"},
        // Gap bytes that stood in the text are removed too.
        {"ZZZ\n", "Z\n", "A*B", "AB"},
        {"", "", "A*B", "AB"},
    };
    testsupport::TempHome home;
    for (const Case& c : cases) {
        writeFile(home / "long.txt", c.longlist);
        writeFile(home / "short.txt", c.shortlist);
        EXPECT_EQ(abbreviated(c.text), c.result) << c.longlist;
    }
}

TEST_F(ImportHelpers, AbbreviationListsOpenOncePerPairAndNoneWithoutNames) {
    testsupport::TempHome home;
    writeFile(home / "entriesexp.txt", "ALLOWANCE\n");
    writeFile(home / "entriessh.txt", "ALW\n");
    writeFile(home / "commentsexp.txt", "RALLIED\n");
    writeFile(home / "commentssh.txt", "RLD\n");
    const std::string text = "ALLOWANCE RALLIED A*";
    EXPECT_EQ(abbreviated(text, kEntriesLongList, kEntriesShortList), "ALW RALLIED A");
    EXPECT_EQ(abbreviated(text, kCommentsLongList, kCommentsShortList), "ALLOWANCE RLD A");
    // An empty long-file name leaves no lists: the text is only cleaned.
    EXPECT_EQ(abbreviated(text, "", ""), "ALLOWANCE RALLIED A");
    EXPECT_EQ(importrun.abbrevlongfile, -1);
    // Missing files are empty lists; a file made afterwards is opened on the
    // next call.
    EXPECT_EQ(abbreviated(text, "\\torvroot\\nolong.txt", "\\torvroot\\noshort.txt"), "ALLOWANCE RALLIED A");
    writeFile(home / "nolong.txt", "A\n");
    writeFile(home / "noshort.txt", "\n");
    EXPECT_EQ(abbreviated(text, "\\torvroot\\nolong.txt", "\\torvroot\\noshort.txt"), "LLOWNCE RLLIED ");
    // A list changed between calls is read again.
    EXPECT_EQ(abbreviated(text, kEntriesLongList, kEntriesShortList), "ALW RALLIED A");
    writeFile(home / "entriessh.txt", "ALWNC\n");
    EXPECT_EQ(abbreviated(text, kEntriesLongList, kEntriesShortList), "ALWNC RALLIED A");
}

TEST(ImportNames, AbbrevnameFormsSurnameAndInitials) {
    struct Case {
        int order;
        const char* name;
        const char* stored;
    } cases[] = {
        {0, "SMITH JOHN", "SMITH J."},
        {0, "VAN DYKE JOHN ALLEN", "VANDYKE J. A."},
        {0, "SMITH JR JOHN", "SMITH JR J."},
        {0, "LI WEI MING", "LIWEI M."},
        {0, "SMITH JOHN ALLEN", "SMITH J. A."},
        {0, "SMITH JOHN ALLEN ROY", "SMITH J. A. R."},
        {0, "  SMITH--JONES   MARY ", "SMITH J. M."},
        {0, "SMITH", "SMITH"},
        {1, "JOHN ALLEN SMITH", "SMITH J. A."},
        {1, "JOHN SMITH", "SMITH J."},
        {1, "JOHN A SMITH III", "SMITH III J. A."},
        {1, "JOHN ALLEN ROY SMITH", "SMITH J. A. R."},
        // A joined prefix is tried again, so the two-word prefixes join whole.
        {0, "DE LA ROSA JUAN", "DELAROSA J."},
        {1, "PIETER VAN DER BERG", "VANDERBERG P."},
        // Prefixes and suffixes count only in names of more than two words;
        // a suffix that is the first word stays a word.
        {0, "VAN DYKE", "VAN D."},
        {0, "JR SMITH JOHN", "JRSMITH J."},
        // Words beyond 29 characters are cut, the result to the size.
        {0, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ KARL", "ABCDEFGHIJKLMNOPQRSTUVWX"},
    };
    for (const Case& c : cases) {
        char out[32];
        std::memset(out, 'Z', sizeof out);
        abbrevname(out, c.name, 24, c.order);
        EXPECT_EQ(std::string(out), c.stored) << c.name;
        EXPECT_EQ(std::string(out + 25, out + 32), std::string(7, 'Z')) << "written past size + 1";
    }

    // No words, five or more (also after the eleventh is dropped): the output
    // stays as it was.
    for (const char* name : {"", " - ", "A B C D E", "A B C D E F G H I J K L"}) {
        char out[25] = "KEPT";
        abbrevname(out, name, 24, 0);
        EXPECT_STREQ(out, "KEPT") << name;
    }
}

TEST(ImportMargins, ParsemarginReadsPositionAndLengths) {
    const std::string sup(1, kSupMark);
    struct Case {
        std::string text;
        int position;
        float lengths;
    } cases[] = {
        {"3-1 1/2", 3, 1.5f},
        {"2-nk", 2, 0.25f},
        {"2" + sup + "nk", 2, 0.25f},
        {"1", 1, 0.0f},
        {"4-3/4", 4, 0.75f},
        {"-", 128, -999.0f},
        {"7-dnf", 7, -999.0f},
        {"5-HD", 5, 0.125f},
        {"5-head", 5, 0.125f},
        {"6-NOSE", 6, 0.0625f},
        {"6-neck", 6, 0.25f},
        {"10-12", 10, 12.0f},
        {"9" + sup + "1" + sup + "1/4 ", 9, 0.0f},  // "1", byte 24, "1/4": no number pair
        {"3-7 1/4", 3, 7.25f},
        {"8-", 8, 0.0f},
        {"112-3", 112, 0.0f},  // the separator is looked for in three characters only
        {"A", 'A', 0.0f},
        {"", 0, 0.0f},
        // A zero denominator gives no lengths.
        {"5-3/0", 5, 0.0f},
        {"5-1 3/0", 5, 0.0f},
        {"5-1 3/", 5, 0.0f},
    };
    for (const Case& c : cases) {
        uint8_t position = 99;
        float lengths = 99;
        parsemargin(c.text.c_str(), position, lengths);
        EXPECT_EQ(position, c.position) << c.text;
        EXPECT_FLOAT_EQ(lengths, c.lengths) << c.text;
    }
}

TEST_F(ImportHelpers, TripcommentCopiesOneCommentAndLogsLongOnes) {
    struct Case {
        const char* source;
        const char* comment;
        const char* rest;
    } cases[] = {
        {"BUMPED START (DH), RALLIED. NEXT", "BUMPED START , RALLIED.", " NEXT"},
        {"WIDE<b>LY</b>\nTIRED", "WIDELY TIRED", ""},
        {"AB (CD", "AB ", ""},
        {"AB <i", "AB ", ""},
        {".", ".", ""},
    };
    for (const Case& c : cases) {
        std::vector<char> src(c.source, c.source + std::strlen(c.source) + 1);
        char out[kCommentBytes];
        char* cursor = tripcomment(out, src.data(), kCommentBytes);
        EXPECT_EQ(std::string(out), c.comment) << c.source;
        EXPECT_EQ(std::string(cursor), c.rest) << c.source;
    }
    EXPECT_EQ(importrun.commentsseen, 5);
    EXPECT_EQ(importrun.longcommentsseen, 0);
    EXPECT_EQ(importrun.longcomments, nullptr);
    char out[4] = "ABC";
    char src[] = "X";
    EXPECT_EQ(tripcomment(nullptr, src, 10), src);
    EXPECT_EQ(tripcomment(out, nullptr, 4), nullptr);
}

TEST_F(ImportHelpers, LongTripcommentIsCutAtItsLastWord) {
    testsupport::TempHome home;
    const char* page = "AQU20240105C.HTM";
    char out[kCommentBytes + 4];
    char shortone[] = "RALLIED.";
    tripcomment(out, shortone, kCommentBytes, page);

    std::string words;
    while (words.size() < 120) words += "RALLIED ";
    struct Case {
        std::string source;
        std::string comment;
        const char* rest;
    } cases[] = {
        // Cut at the last blank within 99 characters; the cut word becomes dots.
        {words + "LATE. NEXT", std::string(words, 0, 96) + "...", " NEXT"},
        // No blank at all: every byte becomes a dot, and the walk stops at the start.
        {std::string(150, 'X') + ". NEXT", std::string(99, '.'), " NEXT"},
        // The comment's own point is its 100th byte: nothing more is skipped.
        {std::string(99, 'Y') + ". NEXT", std::string(99, '.'), " NEXT"},
    };
    for (const Case& c : cases) {
        std::vector<char> src(c.source.begin(), c.source.end());
        src.push_back('\0');
        std::memset(out, 'Z', sizeof out);
        char* cursor = tripcomment(out, src.data(), kCommentBytes, page);
        EXPECT_EQ(std::string(out), c.comment);
        EXPECT_EQ(std::string(cursor), c.rest);
        EXPECT_EQ(std::string(out + kCommentBytes, out + kCommentBytes + 4), "ZZZZ");
    }
    EXPECT_EQ(importrun.commentsseen, 4);
    EXPECT_EQ(importrun.longcommentsseen, 3);
    resetimportstate();  // closes the log
    EXPECT_EQ(readFile(home / "longcomments.txt"),
              std::string(words, 0, 96) + "...AQU20240105C.HTM 50.0\n" + std::string(99, '.') +
                  "AQU20240105C.HTM 66.7\n" + std::string(99, '.') + "AQU20240105C.HTM 75.0\n");
}

TEST(ImportOutings, CheckoutingReportsTheFirstFailedTest) {
    store::OUTING good{};
    std::memcpy(good.date, "20240105", 8);
    good.packeddate = (2024 << 16) | (1 << 8) | 5;
    good.racenumber = 3;
    std::memcpy(good.track, "AQU", 3);
    good.distance = 1320;
    good.post = 2;
    good.position[store::kCallStart] = 4;
    good.fieldsize = 8;
    std::memcpy(good.racetype, "C", 1);
    good.surface = 'D';
    std::strcpy(good.key, "SEA HERO-07e80105");
    ASSERT_EQ(checkouting(good), 0);

    struct Case {
        const char* what;
        void (*change)(store::OUTING&);
        int code;
    } cases[] = {
        {"date digit", [](store::OUTING& o) { o.date[7] = 'X'; }, 1},
        {"packed date", [](store::OUTING& o) { o.packeddate = 0; o.date[7] = 'X'; }, 1},
        {"packed date", [](store::OUTING& o) { o.packeddate = 0; }, 2},
        {"race number", [](store::OUTING& o) { o.racenumber = 0; }, 3},
        {"track", [](store::OUTING& o) { std::memcpy(o.track, "A\0\0", 3); }, 4},
        {"two-letter track", [](store::OUTING& o) { std::memcpy(o.track, "CD ", 3); }, 0},
        {"no distance", [](store::OUTING& o) { o.distance = 0; }, 5},
        {"too far", [](store::OUTING& o) { o.distance = 5721; }, 5},
        {"longest", [](store::OUTING& o) { o.distance = 5720; }, 0},
        {"post", [](store::OUTING& o) { o.post = 0; }, 6},
        {"no start call", [](store::OUTING& o) { o.position[store::kCallStart] = 0; }, 7},
        {"start call past the field", [](store::OUTING& o) { o.position[store::kCallStart] = 9; }, 7},
        {"route without start call",
         [](store::OUTING& o) { o.distance = 1800; o.position[store::kCallStart] = 0; }, 0},
        {"race type", [](store::OUTING& o) { o.racetype[0] = 0; }, 9},
        {"surface", [](store::OUTING& o) { o.surface = 0; }, 18},
        {"field size", [](store::OUTING& o) { o.distance = 1800; o.fieldsize = 0; }, 19},
        {"key", [](store::OUTING& o) { o.key[0] = 0; }, 20},
    };
    for (const Case& c : cases) {
        store::OUTING o = good;
        c.change(o);
        EXPECT_EQ(checkouting(o), c.code) << c.what;
    }
}

TEST(ImportNames, PagetrackTakesTheTrackLettersOfAName) {
    struct Case {
        const char* name;
        bool ok;
        const char* letters;
        const char* code;
        const char* date;
    } cases[] = {
        {"AQU20240105C.HTM", true, "AQU", "AQU", "20240105"},
        {"CD20240503E.HTM", true, "CD", "CD ", "20240503"},
        {"aqu20240105w.htm", true, "AQU", "AQU", "20240105"},
        {"AQUX20240105C.HTM", true, "AQU", "AQU", "20240105"},  // four letters: filed under three
        {"SAR20230812.ENT", true, "SAR", "SAR", "20230812"},
        {"A20240105C.HTM", false, "", "", ""},
        {"ABCDE20240105C.HTM", false, "", "", ""},
        {"20240105C.HTM", false, "", "", ""},
        {"AQU2024015C.HTM", false, "", "", ""},
        {"AQ-20240105C.HTM", false, "", "", ""},
        {"A Q20240105C.HTM", false, "", "", ""},
        {"AQU", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        PAGETRACK t;
        EXPECT_EQ(pagetrack(c.name, t), c.ok) << c.name;
        EXPECT_STREQ(t.letters, c.letters) << c.name;
        EXPECT_STREQ(t.code, c.code) << c.name;
        EXPECT_STREQ(t.date, c.date) << c.name;
    }
    PAGETRACK t;
    EXPECT_FALSE(pagetrack(nullptr, t));
}

TEST_F(ImportHelpers, MovetorebuildFilesPagesIntoTrackFolders) {
    testsupport::TempHome home;
    PAGE page;
    auto place = [&](const char* name, const char* text = "page") {
        writeFile(home / (std::string("inpfiles/") + name), text);
        page = describepage("\\torvroot\\inpfiles", name);
    };

    place("AQU20240105C.HTM");
    EXPECT_TRUE(movetorebuild(page));
    EXPECT_EQ(readFile(home / "rebuild/AQU/AQU20240105C.HTM"), "page");
    EXPECT_FALSE(exists(home / "inpfiles/AQU20240105C.HTM"));

    // A page there already is replaced.
    place("AQU20240105C.HTM", "newer");
    EXPECT_TRUE(movetorebuild(page));
    EXPECT_EQ(readFile(home / "rebuild/AQU/AQU20240105C.HTM"), "newer");

    place("AQUX20240106C.HTM");
    EXPECT_TRUE(movetorebuild(page));
    EXPECT_TRUE(exists(home / "rebuild/AQU/AQUX20240106C.HTM"));
    place("CD20240503E.HTM");
    EXPECT_TRUE(movetorebuild(page));
    EXPECT_TRUE(exists(home / "rebuild/CD/CD20240503E.HTM"));

    // A page in its place stays.
    page.folder = "\\torvroot\\rebuild\\CD";
    EXPECT_FALSE(movetorebuild(page));
    EXPECT_TRUE(exists(home / "rebuild/CD/CD20240503E.HTM"));

    // Unusable pages go into ABORT or INVALID, made where missing; the
    // track's folder is made too.
    testsupport::writeFile(home / "rebuild/ABORT/.keep", "");
    place("SAR20230812C.HTM");
    EXPECT_TRUE(movetorebuild(page, kAbortFolder));
    EXPECT_TRUE(exists(home / "rebuild/ABORT/SAR20230812C.HTM"));
    EXPECT_TRUE(exists(home / "rebuild/SAR"));
    place("SAR20230813C.HTM");
    EXPECT_TRUE(movetorebuild(page, kInvalidFolder));
    EXPECT_FALSE(exists(home / "inpfiles/SAR20230813C.HTM"));
    EXPECT_TRUE(exists(home / "rebuild/INVALID/SAR20230813C.HTM"));
    // One of the same name set aside again (from another folder) keeps the first.
    place("SAR20230813C.HTM", "second");
    EXPECT_TRUE(movetorebuild(page, kInvalidFolder));
    EXPECT_EQ(readFile(home / "rebuild/INVALID/SAR20230813C.HTM"), "page");
    EXPECT_EQ(readFile(home / "rebuild/INVALID/SAR20230813C-2.HTM"), "second");

    // Names without usable track letters stay where they are.
    for (const char* name : {"20240105C.HTM", "A20240105C.HTM", "ABCDE20240105C.HTM", "AQU2024C.HTM",
                             "AQ-20240105C.HTM"}) {
        place(name);
        EXPECT_FALSE(movetorebuild(page)) << name;
        EXPECT_FALSE(movetorebuild(page, kAbortFolder)) << name;
        EXPECT_TRUE(exists(home / (std::string("inpfiles/") + name))) << name;
    }
    page.name = "AQU20240105C.HTM\\..\\..\\x";
    EXPECT_FALSE(movetorebuild(page));
    page.name.clear();
    EXPECT_FALSE(movetorebuild(page));
    EXPECT_FALSE(exists(home / "rebuild/A"));
    EXPECT_FALSE(exists(home / "rebuild/ABC"));
}
