// The choosers' forms as compiled, and the file picker driven on the null
// window with scripted clicks on its forms.
#include "tests/screen/formfixture.h"

#include "platform/records.h"
#include "engine/raceimage.h"
#include "shell/choosers/cardtitles.h"
#include "shell/choosers/pickfile.h"
#include "shell/choosers/selectrace.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "tests/support/formcheck.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using formtest::FormTest;
using testsupport::pointCodes;
using testsupport::pointCount;
using testsupport::stagedPoints;

std::vector<int> range(int first, int last) {
    std::vector<int> v;
    for (int i = first; i <= last; i++) v.push_back(i);
    return v;
}

TEST(ChooserForms, FieldsAndCodes) {
    struct Case {
        const char* form;
        int texts;
        std::vector<int> codes;
    };
    std::vector<int> trackcodes(54, 1);
    trackcodes.push_back(2);
    trackcodes.push_back(98);
    std::vector<int> pickercodes = range(1, 15);
    for (int c : {101, 102, 103}) pickercodes.push_back(c);
    std::vector<int> cardcodes = range(1, 15);
    for (int c : {101, 102, 104, 105}) cardcodes.push_back(c);
    std::vector<int> datecodes(5, 3);   // the years, then 12 months, 31 days and CLEAR
    datecodes.insert(datecodes.end(), 12, 1);
    datecodes.insert(datecodes.end(), 31, 2);
    datecodes.push_back(7);
    const Case cases[] = {
        {"tracks.plt", 54, trackcodes},
        {"racelist.plt", 92, range(1, 15)},
        {"getfolder.plt", 33, pickercodes},
        {"horsepro.plt", 33, pickercodes},
        {"getcard.plt", 4, {1, 2, 3, 6, 7, 5, 4}},
        {"racecards.plt", 33, cardcodes},
        {"progdate.plt", 6, datecodes},
    };
    for (const Case& c : cases) {
        auto pts = stagedPoints(c.form);
        EXPECT_EQ(pointCount(pts, twform::kPtText), c.texts) << c.form;
        EXPECT_EQ(pointCodes(pts, twform::kPtAction), c.codes) << c.form;
    }
    // Each track slot's action comes right before its name field.
    auto pts = stagedPoints("tracks.plt");
    int slots = 0;
    for (size_t i = 0; i + 1 < pts.size(); i++)
        if (pts[i].type == twform::kPtAction && pts[i].code == 1 && pts[i + 1].type == twform::kPtText) slots++;
    EXPECT_EQ(slots, 54);
    // The program date's choices carry their numbers: year offsets up to 0,
    // months 1-12, days 1-31.
    std::vector<std::string> numbers;
    for (int i = -4; i <= 0; i++) numbers.push_back(std::to_string(i));
    for (int i = 1; i <= 12; i++) numbers.push_back(std::to_string(i));
    for (int i = 1; i <= 31; i++) numbers.push_back(std::to_string(i));
    numbers.push_back("CLEAR");
    EXPECT_EQ(testsupport::pointTexts(stagedPoints("progdate.plt"), twform::kPtAction), numbers);
}

TEST(ChooserDates, DosDateTime) {
    struct Case {
        uint16_t date, time;
        const char* text;
    };
    const Case cases[] = {
        {uint16_t((46 << 9) | (12 << 5) | 31), uint16_t((23 << 11) | (59 << 5) | 29), "12-31-2026  23:59:58"},
        {uint16_t((44 << 9) | (2 << 5) | 29), 0, "02-29-2024  00:00:00"},
        {uint16_t((0 << 9) | (1 << 5) | 1), uint16_t((1 << 11) | (2 << 5) | 3), "01-01-1980  01:02:06"},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::dosdatetime(c.date, c.time), c.text);
}

TEST(ChooserTitles, HistoryLineAndMonthlyFile) {
    EXPECT_EQ(shell::racekeytitle("ALB 20020518"), "ALBUQUERQUE 05-18-2002");
    EXPECT_EQ(shell::racekeytitle("CD  20260315-03"), "CHURCHILL DOWNS 03-15-2026");   // a 2-letter code, padded
    EXPECT_EQ(shell::racekeytitle("ZZZ 20260315"), "TRACK NAME UNKNOWN, PLEASE TELL US ABOUT THIS");

    struct Case {
        const char* name;
        int row;
        const char* title;
    };
    const Case cases[] = {
        {"ALB200205.txt", 0, "MAY, 2002            RACES RUN AT ALBUQUERQUE "},
        {"CD 202609", 11, "SEPTEMBER, 2026      RACES RUN AT CHURCHILL DOWNS "},
        {"ZZZ202612", 100, "DECEMBER, 2026       RACES RUN AT UNKNOWN TRACK - WRITE US ABOUT THIS"},
    };
    for (const Case& c : cases) {
        int row = -1;
        EXPECT_EQ(shell::monthtracktitle(c.name, row), c.title);
        EXPECT_EQ(row, c.row) << c.name;
    }
}

TEST(ChooserTitles, DateStampCountsCalendarDays) {
    struct Case {
        int64_t now;   // noon UTC: the same local day in every usual zone
        int days;
        const char* date;
    };
    const Case cases[] = {
        {1709121600, 0, "20240228"},  {1709121600, 1, "20240229"},  {1709121600, 2, "20240301"},
        {1798718400, 1, "20270101"},  {1798718400, -365, "20251231"}, {1772366400, -1, "20260228"},
        {1772366400, 10, "20260311"}, {1772366400, 31, "20260401"},
    };
    for (const Case& c : cases) {
        platform::TestClock clock(c.now);
        platform::setClock(&clock);
        EXPECT_EQ(shell::datestamp(c.days), c.date) << c.now << " " << c.days;
        platform::setClock(nullptr);
    }
}

class PickFile : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        for (const char* f : {"getfolder.plt", "horsepro.plt"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        shell::pickmemory = shell::PICKMEMORY{};
    }
    void files(int n, const char* stem = "f", const char* ext = ".txt") {
        for (int i = 0; i < n; i++) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%04d%s", stem, i, ext);
            testsupport::writeFile(home / std::string("pf/") + name, std::string("line ") + name + "\r\nmore");
        }
    }
    // One click on the action with `code` of the form, then a Shift key so
    // that each click is one pick.
    static void clickcode(const char* form, int code) {
        for (const twform::Point& p : stagedPoints(form))
            if (p.type == twform::kPtAction && p.code == code) {
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
                return;
            }
        ADD_FAILURE() << form << " has no action " << code;
    }
    static std::string field(int n) {
        int index = screen::findfield(screen::kPtText, n);
        char buf[128] = {};
        screen::getfieldtext(index, buf, sizeof buf - 1, 0);
        std::string s = buf;
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    int pick(const char* pattern = "\\torvroot\\pf\\*.txt", const char* mode = "lr") {
        return shell::pickfile(pattern, "getfolder.tmp", "FILES", mode, result, 0);
    }
    char* result = nullptr;
};

TEST_F(PickFile, NothingMatches) {
    EXPECT_EQ(pick(), -1);
}

TEST_F(PickFile, PagesWrapAndAreRemembered) {
    files(31);   // 15 rows a page: 3 pages, the last with one row
    clickcode("getfolder.plt", shell::kPickPrevious);   // page 1 -> page 3
    EXPECT_EQ(pick(), 0);   // the input ends: left as with a right click
    EXPECT_EQ(field(1), std::string(27, ' ') + "FILES");
    EXPECT_EQ(field(2), "3");
    EXPECT_EQ(field(3), "3");
    EXPECT_EQ(field(4), "f0030");
    EXPECT_EQ(field(5), "line f0030.txt");
    EXPECT_EQ(field(6), "");
    EXPECT_EQ(field(7), "");

    // The same pattern comes back on page 3; next wraps to page 1.
    clickcode("getfolder.plt", shell::kPickNext);
    EXPECT_EQ(pick(), 0);
    EXPECT_EQ(field(2), "1");
    EXPECT_EQ(field(4), "f0000");

    // Another pattern starts on page 1.
    files(20, "g", ".dat");
    clickcode("getfolder.plt", shell::kPickNext);
    clickcode("getfolder.plt", 2);   // page 2, row 2: the 17th name
    EXPECT_EQ(pick("\\torvroot\\pf\\*.dat", "rr"), 1);
    EXPECT_STREQ(result, "g0016.dat");
}

TEST_F(PickFile, RowsNamesAndInformation) {
    testsupport::writeFile(home / std::string("pf/") + "notes.txt", "  first line\r\nsecond");
    testsupport::writeFile(home / std::string("pf/") + "empty.txt", "");
    testsupport::writeFile(home / std::string("pf/") + "a name with blanks.txt", "x");
    testsupport::writeFile(home / std::string("pf/") + "abcdefghijklmnopqrstuvwxyz0123.txt", "long");

    clickcode("getfolder.plt", 9);   // a row without a file: nothing happens
    clickcode("getfolder.plt", 1);
    EXPECT_EQ(pick(), 1);
    EXPECT_STREQ(result, "a");   // up to its first blank
    EXPECT_EQ(field(4), "a name with blanks");
    EXPECT_EQ(field(6), "abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(field(8), "empty");
    EXPECT_EQ(field(9), "<empty>");
    EXPECT_EQ(field(10), "notes");
    EXPECT_EQ(field(11), "first line");

    clickcode("getfolder.plt", 2);
    EXPECT_EQ(pick(), 1);
    EXPECT_STREQ(result, "abcdefghijklmnopqrstuvwxy");   // cut at 25
    clickcode("getfolder.plt", 4);
    EXPECT_EQ(pick(), 1);
    EXPECT_STREQ(result, "notes.txt");   // the extension stays on the name returned

    clickcode("getfolder.plt", shell::kPickNone);
    clickcode("getfolder.plt", 1);
    EXPECT_EQ(pick(), 0);
}

TEST_F(PickFile, DateModeAndCounts) {
    files(999);
    EXPECT_EQ(pick("\\torvroot\\pf\\*.txt", "ld"), 0);
    EXPECT_EQ(field(3), "67");
    EXPECT_EQ(field(5).size(), 20u);   // MM-DD-YYYY  HH:MM:SS
    EXPECT_EQ(field(5)[2], '-');
    testsupport::writeFile(home / std::string("pf/") + "z.txt", "");
    EXPECT_EQ(pick(), -2);
}

class SelectRace : public PickFile {
protected:
    void SetUp() override {
        PickFile::SetUp();
        testsupport::writeFile(home / std::string("racelist.plt"),
                               testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/racelist.plt"));
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        engine::resetracestate();
        ASSERT_EQ(store::opendatabases(0), 1);
    }
    void TearDown() override {
        store::closedatabases();
        engine::resetracestate();
        PickFile::TearDown();
    }
    static void putrace(const char* track, const char* date, int number, int runners) {
        store::RACE r{};
        store::makeracekey(r.header.key, track, date, number);
        r.header.distance = int16_t(1100 + 110 * number);   // race 2: 1320 yards, 6 furlongs
        std::memcpy(r.header.racetype, "AL", 2);
        std::memcpy(r.header.agesex, "3UF", 3);
        r.header.purse = 10000.0f * float(number);
        for (int k = 0; k < runners; k++) store::setfield(r.animal[k].name, "H" + std::to_string(k));
        ASSERT_GT(store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof r, r.header.key, &r, 1), 0);
    }
    static void card(const char* track, const char* date) {
        std::strcpy(engine::racestate.track, track);
        std::strcpy(engine::racestate.date, date);
    }
    int16_t lastrace = 0;
};

TEST_F(SelectRace, CardOfNineRaces) {
    for (int n = 1; n <= 9; n++) putrace("CD", "20260315", n, n + 3);
    putrace("CD", "20260314", 11, 5);   // the cards either side stay off the list
    putrace("CD", "20260316", 12, 5);
    putrace("AQU", "20260315", 10, 5);
    card("CD", "20260315");
    clickcode("racelist.plt", 12);   // a row without a race
    clickcode("racelist.plt", 5);
    EXPECT_EQ(shell::selectrace(lastrace), 5);
    EXPECT_EQ(lastrace, 9);
    EXPECT_EQ(field(1), "CHURCHILL DOWNS");
    EXPECT_EQ(field(2), "03-15-2026");
    EXPECT_EQ(field(9), "2");      // race 2's row: fields 9-14
    EXPECT_EQ(field(10), "6.0f");
    EXPECT_EQ(field(11), "AL");
    EXPECT_EQ(field(12), "20000.000000");
    EXPECT_EQ(field(13), "5");
    EXPECT_EQ(field(14), "3UF");
    EXPECT_EQ(field(6 * 9 - 3), "9");
    EXPECT_EQ(field(6 * 10 - 3), "");

    rightclick();
    lastrace = 0;
    EXPECT_EQ(shell::selectrace(lastrace), -1);
    EXPECT_EQ(lastrace, 9);   // left, and still raised
}

TEST_F(SelectRace, LastDayOfTheMonthAndRacesAbove15) {
    putrace("CD", "20260331", 1, 6);
    putrace("CD", "20260331", 16, 6);
    putrace("CD", "20260401", 1, 6);
    card("CD", "20260331");
    clickcode("racelist.plt", 1);
    EXPECT_EQ(shell::selectrace(lastrace), 1);
    EXPECT_EQ(lastrace, 16);   // listed nowhere, but raised
    EXPECT_EQ(field(3), "1");
}

} // namespace
