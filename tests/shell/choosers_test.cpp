// The choosers' forms as compiled, and the file picker driven on the null
// window with scripted clicks on its forms.
#include "tests/screen/formfixture.h"

#include "platform/paths.h"
#include "platform/records.h"
#include "engine/raceimage.h"
#include "builder/method.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "online/services.h"
#include "screen/forms.h"
#include "shell/card.h"
#include "shell/choosers/cardchoice.h"
#include "shell/choosers/cardtitles.h"
#include "shell/choosers/pickfile.h"
#include "shell/choosers/selectrace.h"
#include "shell/menucommand.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/watchlist.h"
#include "store/datasets.h"
#include "store/reftables.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "tests/support/formcheck.h"
#include "tools/drfgen/drfgen.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using formtest::FormTest;
using testsupport::codeRange;
using testsupport::pointCodes;
using testsupport::pointCount;
using testsupport::stagedPoints;

TEST(ChooserForms, FieldsAndCodes) {
    struct Case {
        const char* form;
        int texts;
        std::vector<int> codes;
    };
    std::vector<int> trackcodes(54, 1);
    trackcodes.push_back(2);
    trackcodes.push_back(98);
    std::vector<int> pickercodes = codeRange(1, 15);
    for (int c : {101, 102, 103}) pickercodes.push_back(c);
    std::vector<int> cardcodes = codeRange(1, 15);
    for (int c : {101, 102, 104, 105}) cardcodes.push_back(c);
    std::vector<int> datecodes(5, 3);   // the years, then 12 months, 31 days and CLEAR
    datecodes.insert(datecodes.end(), 12, 1);
    datecodes.insert(datecodes.end(), 31, 2);
    datecodes.push_back(7);
    const Case cases[] = {
        {"tracks.plt", 54, trackcodes},
        {"racelist.plt", 92, codeRange(1, 15)},
        {"getfolder.plt", 33, pickercodes},
        {"horsepro.plt", 33, pickercodes},
        {"getmypks.plt", 33, pickercodes},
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
    // The card history's page and page count hold any count of the listing.
    const auto history = testsupport::pointTexts(stagedPoints("racecards.plt"), twform::kPtText);
    for (int f : {2, 3}) EXPECT_GE(history[size_t(f - 1)].size(), std::to_string(INT16_MAX).size()) << f;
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
    testsupport::writeFile(home / std::string("pf/") + "unix.txt", "lf only\nsecond");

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
    EXPECT_EQ(field(12), "unix");
    EXPECT_EQ(field(13), "lf only");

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
        shell::startstate.failuressaid.clear();
        ASSERT_EQ(store::opendatabases(0), 1);
    }
    void TearDown() override {
        store::closedatabases();
        engine::resetracestate();
        PickFile::TearDown();
    }
    static void putrace(const char* track, const char* date, int number, int runners, float purse = -1) {
        store::RACE r{};
        store::makeracekey(r.header.key, track, date, number);
        r.header.distance = int16_t(1100 + 110 * number);   // race 2: 1320 yards, 6 furlongs
        std::memcpy(r.header.racetype, "AL", 2);
        std::memcpy(r.header.agesex, "3UF", 3);
        r.header.purse = purse >= 0 ? purse : 10000.0f * float(number);
        for (int k = 0; k < runners; k++) store::setfield(r.animal[k].name, "H" + std::to_string(k));
        ASSERT_GT(store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof r, r.header.key, &r, 1), 0);
    }
    static void card(const char* track, const char* date) {
        std::strcpy(engine::racestate.track, track);
        std::strcpy(engine::racestate.date, date);
    }
    // Race 1 of AQU 2026-03-15 with one starter, H0, and two outings of his
    // stored under his keys; the newer holds `newest` as its own key (H0 when
    // sound). The card is chosen, the standard method set, and the set left open
    // as the window has it.
    static void cardwithhistory(const char* newest) {
        store::RACE r{};
        store::makeracekey(r.header.key, "AQU", "20260315", 1);
        store::setfield(r.animal[0].name, "H0");
        store::setfield(r.animal[0].program, "1");
        ASSERT_GT(store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof r, r.header.key, &r, 1), 0);
        card("AQU", "20260315");
        engine::racestate.racenumber = 1;
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        for (const char* date : {"20260301", "20260201"}) {
            store::OUTING o{};
            std::memcpy(o.date, date, 8);
            std::memcpy(o.track, "CD ", 3);
            o.distance = 1320;
            int32_t packed = 0;
            store::packdatetext(date, packed);
            char key[store::kKeyWorkArea];
            store::makeoutingkey(key, sizeof key, "H0", packed);
            store::makeoutingkey(o.key, sizeof o.key, std::string_view(date) == "20260301" ? newest : "H0", packed);
            ASSERT_GT(store::storebykey(store::racedb.outingskey, store::racedb.outings, sizeof o, key, &o, 0), 0);
        }
        store::closedatabases();   // committed, and opened as the window has it
        ASSERT_EQ(store::opendatabases(1), 1);
    }
    // The set closed with "dbraces" cut short of what its keys name, as a
    // start-up finds a damaged set and leaves it closed.
    static void damageset() {
        store::closedatabases();
        const std::string races = platform::realPath(store::kRacesFile);
        std::filesystem::resize_file(races, std::filesystem::file_size(races) - 100);
        ASSERT_EQ(store::opendatabases(1), 0);
        ASSERT_NE(store::racedb.lasterror.find(store::kShortDataError), std::string::npos);
        screen::forms.notice.clear();
    }
    // The damaged set's line, in the status line's short form with the
    // repair, is what the status line keeps; standard error has the reason
    // whole, by the file's real path, once a run (`first`: not said before).
    static void saysdamage(const std::string& stderrtext, bool first = true) {
        const std::string line = shell::setfailureline(store::racedb.lasterror);
        EXPECT_NE(line.find(shell::kDamageRepair), std::string::npos) << line;
        EXPECT_EQ(screen::forms.notice, line);
        const std::string reason = platform::realPathsIn(store::racedb.lasterror);
        const size_t at = stderrtext.find(reason);
        EXPECT_EQ(at != std::string::npos, first) << stderrtext;
        if (first) EXPECT_EQ(stderrtext.find(reason, at + 1), std::string::npos) << stderrtext;
    }
    int16_t lastrace = 0;
};

TEST_F(SelectRace, CardOfNineRaces) {
    for (int n = 1; n <= 9; n++) putrace("CD", "20260315", n, n + 3);
    putrace("CD", "20260314", 11, 5);   // the cards either side stay off the list
    putrace("CD", "20260316", 12, 5);
    putrace("AQU", "20260315", 10, 5);
    card("CD", "20260315");
    engine::tuning.tunemode = 3;
    tuning::tunerun.capture.used = 4 * sizeof(tuning::TUNERACESTD);
    clickcode("racelist.plt", 12);   // a row without a race
    clickcode("racelist.plt", 5);
    EXPECT_EQ(shell::selectrace(lastrace), 5);
    EXPECT_EQ(lastrace, 9);
    EXPECT_EQ(engine::tuning.tunemode, 0);   // the tuning race buffer is emptied
    EXPECT_EQ(tuning::tunerun.capture.used, 0u);
    EXPECT_EQ(field(1), "CHURCHILL DOWNS");
    EXPECT_EQ(field(2), "03-15-2026");
    EXPECT_EQ(field(9), "2");      // race 2's row: fields 9-14
    EXPECT_EQ(field(10), "6.0f");
    EXPECT_EQ(field(11), "AL");
    EXPECT_EQ(field(12), "20000");
    EXPECT_EQ(field(13), "5");
    EXPECT_EQ(field(14), "3UF");
    EXPECT_EQ(field(6 * 9 - 3), "9");
    EXPECT_EQ(field(6 * 10 - 3), "");

    rightclick();
    lastrace = 0;
    EXPECT_EQ(shell::selectrace(lastrace), -1);
    EXPECT_EQ(lastrace, 9);   // left, and still raised
}

// Purses in whole dollars, the fraction dropped, however many digits.
TEST_F(SelectRace, PursesInWholeDollars) {
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0"}, {12500.75f, "12500"}, {150000.0f, "150000"}, {1000000.0f, "1000000"}, {25000.5f, "25000"}};
    int n = 0;
    for (const auto& [purse, shown] : cases) putrace("CD", "20260315", ++n, 6, purse);
    card("CD", "20260315");
    clickcode("racelist.plt", 1);
    ASSERT_EQ(shell::selectrace(lastrace), 1);
    n = 0;
    for (const auto& [purse, shown] : cases) EXPECT_EQ(field(6 * ++n), shown) << purse;
}

// On a set that is not open (found damaged) the race choice lists nothing,
// and a row picked goes nowhere: each turn says why on the status line,
// where a row of the races known before led on to a card that could not
// load and nothing was said.
TEST_F(SelectRace, ADamagedSetSaysWhyAtEachPick) {
    putrace("CD", "20260315", 1, 6);
    putrace("CD", "20260315", 2, 6);
    card("CD", "20260315");
    ASSERT_NO_FATAL_FAILURE(damageset());
    lastrace = 2;   // the card's races, as known before
    clickcode("racelist.plt", 1);
    clickcode("racelist.plt", 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(shell::selectrace(lastrace), -1);   // headless: the input ended
    saysdamage(testing::internal::GetCapturedStderr());
    EXPECT_EQ(field(3), "");
}

// A data file cut while the window has the set open: the card's rate fails
// on the histories it cannot read, and the screen it goes back to says the
// damage in the status line's short form with the repair, where the reason
// went only to standard error. The set is left closed, so every later click
// that needs it says the same. A card that rates leaves the set as it was.
TEST_F(SelectRace, ACardRatedOnASetDamagedWhileOpenSaysWhy) {
    cardwithhistory("H0");   // H0's history, the last record cut
    const std::string outings = platform::realPath(store::kOutingsFile);
    std::filesystem::resize_file(outings, std::filesystem::file_size(outings) - 1000);
    screen::forms.notice.clear();
    testing::internal::CaptureStderr();
    const bool rated = shell::ratecard();
    const std::string err = testing::internal::GetCapturedStderr();
    builder::methodstate = builder::METHODSTATE{};
    EXPECT_FALSE(rated);
    EXPECT_NE(store::racedb.lasterror.find("dboutings"), std::string::npos) << store::racedb.lasterror;
    saysdamage(err);
    EXPECT_LT(store::racedb.races, 0);   // closed: the next click that needs it says why
}

// Damage inside the set that its open does not look at, met as a card is
// rated: an outing record under another key than the one that names it.
// The rate fails, and the screen it goes back to says the damaged file in
// the status line's short form with the repair, where the set opened again
// as good and nothing was said (standard error had "KEY FILE ERROR 0/0").
// The damage is said once: the next command starts without it.
TEST_F(SelectRace, ACardRatedOnDamageInsideTheSetSaysWhy) {
    cardwithhistory("H9");   // H0's history, the newest under another key
    screen::forms.notice.clear();
    testing::internal::CaptureStderr();
    const bool rated = shell::ratecard();
    const std::string err = testing::internal::GetCapturedStderr();
    builder::methodstate = builder::METHODSTATE{};
    EXPECT_FALSE(rated);
    const std::string damage = std::string(store::kOutingsFile) + store::kOtherKeyError;
    const std::string line = shell::setfailureline(damage);
    EXPECT_EQ(line, std::string("dboutings HOLDS RECORDS UNDER OTHER KEYS") + shell::kDamageRepair);
    EXPECT_EQ(screen::forms.notice, line);
    EXPECT_NE(err.find(platform::realPathsIn(damage)), std::string::npos) << err;
    EXPECT_EQ(err.find("KEY FILE ERROR"), std::string::npos) << err;
    EXPECT_TRUE(store::setdamage().empty());
    EXPECT_TRUE(store::setopen());   // the set itself opens: only the record is wrong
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

namespace {

// The card choice on a race index of the track CD, with the card screens'
// forms; today is 2026-03-15.
class CardChoice : public SelectRace {
protected:
    void SetUp() override {
        SelectRace::SetUp();
        for (const char* f : {"getcard.plt", "racecards.plt", "progdate.plt"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        clock.advanceMs((73LL * 24 + 12) * 3600 * 1000);
        shell::cardchoice = shell::CARDCHOICE{};
        tuning::selectstate = tuning::SELECTSTATE{};
        engine::tuning.tunemode = 3;
        tuning::tunerun.capture.used = 5 * sizeof(tuning::TUNERACESTD);
    }
    void TearDown() override {
        shell::stopresultslist();
        SelectRace::TearDown();
    }
    // `n` cards of CD of races 1 to `races`, one every `step` days back from `last`
    // (YYYYMMDD); returns their dates, newest first.
    std::vector<std::string> cards(int n, const char* last = "20260310", int step = 3, int races = 3) {
        std::vector<std::string> dates;
        const int y = std::atoi(std::string(last, 4).c_str()), m = std::atoi(std::string(last + 4, 2).c_str());
        const int64_t day = platform::dayNumber(y, m, std::atoi(last + 6));
        for (int i = 0; i < n; i++) {
            int yy = 0, mm = 0, dd = 0;
            platform::dateOfDay(day - int64_t(i) * step, yy, mm, dd);
            char date[16];
            std::snprintf(date, sizeof date, "%04d%02d%02d", yy, mm, dd);
            for (int r = 1; r <= races; r++) putrace("CD", date, r, 6);
            dates.push_back(date);
        }
        return dates;
    }
    // One click on the action of the form with `code` and, when given, `text`.
    static void clickchoice(const char* form, int code, const char* text) {
        for (const twform::Point& p : stagedPoints(form))
            if (p.type == twform::kPtAction && p.code == code && p.text == text) {
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
                return;
            }
        ADD_FAILURE() << form << " has no action " << code << " " << text;
    }
    // A right click that is one pick of its own.
    static void back() {
        rightclick();
        platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    }
    static std::string date() { return engine::racestate.date; }
    // Waits for the listing to end (its page count turns negative or it
    // found nothing).
    static void listed() {
        auto ended = [] {
            return shell::listready() == shell::kListNothing ||
                   (shell::listready() == shell::kListReady && shell::listpages() <= 0);
        };
        for (int i = 0; i < 2000 && !ended(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(ended());
    }
};

TEST_F(CardChoice, CardFoundDirectly) {
    putrace("CD", "20260315", 2, 6);   // its first race is 2
    putrace("CD", "20260315", 4, 6);
    putrace("CD", "20260316", 1, 6);
    card("CD", "");
    clickcode("getcard.plt", shell::kCardToday);
    EXPECT_EQ(shell::selectracecard(), 1);
    EXPECT_EQ(date(), "20260315");
    EXPECT_EQ(engine::racestate.racenumber, 2);
    EXPECT_EQ(engine::tuning.tunemode, 0);   // the tuning race buffer is emptied
    EXPECT_EQ(tuning::tunerun.capture.used, 0u);
    clickcode("getcard.plt", shell::kCardTomorrow);
    EXPECT_EQ(shell::selectracecard(), 1);
    EXPECT_EQ(date(), "20260316");
    EXPECT_EQ(engine::racestate.racenumber, 1);
}

TEST_F(CardChoice, LeavingKeepsOrClearsThePreviousCard) {
    card("", "");
    EXPECT_EQ(shell::selectracecard(), -1);   // no track
    card("CD", "20260301");
    rightclick();
    EXPECT_EQ(shell::selectracecard(), -2);
    EXPECT_EQ(date(), "20260301");
    EXPECT_EQ(field(1), "CHURCHILL DOWNS  - TRACK RATING: 0");
    card("CD", "");
    EXPECT_EQ(shell::selectracecard(), -1);   // headless: the input ended
    card("ZZZ", "20260301");
    EXPECT_EQ(shell::selectracecard(), -2);
    EXPECT_EQ(field(1), "ZZZ - TRACK RATING: 0");
}

// The program date's bounds: a year lists from the year's last card, a year
// and month from the month's last card; the dates of the fields stay for the
// next search.
TEST_F(CardChoice, ProgramDateBounds) {
    putrace("CD", "20241230", 1, 6);
    putrace("CD", "20250110", 1, 6);
    putrace("CD", "20250110", 7, 6);
    putrace("CD", "20250205", 1, 6);
    putrace("CD", "20260301", 1, 6);
    card("CD", "");
    struct Case {
        std::vector<std::pair<int, const char*>> choices;   // on the program-date screen
        const char* bound;
        const char* newer;
        const char* first;   // the first card listed
    };
    const Case cases[] = {
        {{{shell::kDateYearOffset, "-1"}}, "20251300", "12-31-2025", "CD  20250205-01"},
        {{{shell::kDateMonth, "1"}}, "20250132", "01-31-2025", "CD  20250110-07"},
        {{{shell::kDateDay, "9"}, {shell::kDateMonth, "1"}}, "20250109", "01-09-2025", "CD  20241230-01"},
        {{{shell::kDateClear, "CLEAR"}, {shell::kDateDay, "9"}}, "", "00-00-0000", "CD  20260301-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound);
        clickcode("getcard.plt", shell::kCardDate);
        for (const auto& [code, text] : c.choices) clickchoice("progdate.plt", code, text);
        back();
        clickcode("getcard.plt", shell::kCardSearch);
        clickcode("racecards.plt", 1);
        ASSERT_EQ(shell::selectracecard(), 1);
        EXPECT_EQ(std::string(tuning::selectstate.expdates[1]), c.newer);
        EXPECT_EQ(field(4), c.first);
        EXPECT_EQ(date(), std::string(c.first).substr(4, 8));
        EXPECT_EQ(screen::winshell.programname, std::string("CD  ") + (*c.bound ? c.bound : "20260325") + "-01");
        EXPECT_EQ(tuning::selectstate.programschanged, 1);
    }
}

// A pick that would make a day its month does not have is refused with the
// month's days on the status line; the fields stay as they were.
TEST_F(CardChoice, ProgramDateRefusesADayTheMonthHasNot) {
    const int thisyear = platform::localNow().year;
    auto leap = [](int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); };
    int common = 0, leapyear = 0;   // offsets of a common year and a leap year among the choices
    for (int k = -4; k <= 0; k++) (leap(thisyear + k) ? leapyear : common) = k;
    ASSERT_TRUE(!leap(thisyear + common) && leap(thisyear + leapyear));
    const std::string commontext = std::to_string(common), leaptext = std::to_string(leapyear);
    char said[96];
    struct Case {
        std::vector<std::pair<int, std::string>> choices;
        int year, month, day;   // the fields afterwards (year as an offset, 99: not set)
        std::string said;
    };
    std::snprintf(said, sizeof said, "02-31-%04d IS NOT A DATE...THAT MONTH HAS DAYS 1 TO 28", thisyear + common);
    const std::string feb31 = said;
    std::snprintf(said, sizeof said, "02-29-%04d IS NOT A DATE...THAT MONTH HAS DAYS 1 TO 28", thisyear + common);
    const std::string feb29 = said;
    const Case cases[] = {
        {{{shell::kDateYearOffset, commontext}, {shell::kDateMonth, "2"}, {shell::kDateDay, "31"}}, common, 2, 0, feb31},
        {{{shell::kDateDay, "29"}, {shell::kDateMonth, "2"}, {shell::kDateYearOffset, commontext}}, 99, 2, 29, feb29},
        {{{shell::kDateDay, "29"}, {shell::kDateMonth, "2"}, {shell::kDateYearOffset, leaptext}}, leapyear, 2, 29, ""},
        {{{shell::kDateDay, "31"}, {shell::kDateMonth, "4"}}, 99, 0, 31, "04-31 IS NOT A DATE...THAT MONTH HAS DAYS 1 TO 30"},
        {{{shell::kDateMonth, "4"}, {shell::kDateDay, "30"}}, 99, 4, 30, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        shell::cardchoice = shell::CARDCHOICE{};
        screen::forms.notice.clear();
        for (const auto& [code, text] : c.choices) clickchoice("progdate.plt", code, text.c_str());
        shell::pickprogramdate();
        EXPECT_EQ(shell::cardchoice.year, c.year == 99 ? 0 : thisyear + c.year);
        EXPECT_EQ(shell::cardchoice.month, c.month);
        EXPECT_EQ(shell::cardchoice.day, c.day);
        EXPECT_EQ(screen::forms.notice, c.said);
    }
}

// A finished listing of 20 cards: two pages, newest first, one line a card
// with its highest race; paging wraps both ways, a row without a card does
// nothing.
TEST_F(CardChoice, HistoryPagesWrap) {
    const std::vector<std::string> dates = cards(20);
    putrace("CE", "20260101", 1, 6);   // another track after CD
    card("CD", "");
    shell::startresultslist("CD  20261300-01");
    ASSERT_NO_FATAL_FAILURE(listed());
    EXPECT_EQ(shell::listpages(), -2);
    std::string expect;
    for (const std::string& d : dates) expect += "CD  " + d + "-03\n";
    EXPECT_EQ(testsupport::readFile(home / "results.txt"), expect);

    for (int code : {shell::kHistoryPrevious, shell::kHistoryNext, shell::kHistoryNext, 9, 5})
        clickcode("racecards.plt", code);
    EXPECT_EQ(shell::historycards(), 1);
    EXPECT_EQ(date(), dates[19]);
    EXPECT_EQ(field(1), "THESE RACE CARDS ARE AVAILABLE FROM YOUR HISTORY");
    EXPECT_EQ(field(2), "2");
    EXPECT_EQ(field(3), "2");
    EXPECT_EQ(field(4), "CD  " + dates[15] + "-03");
    EXPECT_EQ(field(5), shell::racekeytitle("CD  " + dates[15]));
    EXPECT_EQ(field(12), "CD  " + dates[19] + "-03");
    EXPECT_EQ(field(14), "");

    // Fifteen cards make exactly one page; previous stays on it.
    clickcode("racecards.plt", shell::kHistoryPrevious);
    clickcode("racecards.plt", 15);
    shell::startresultslist("CD  " + dates[5] + "-99");
    EXPECT_EQ(shell::historycards(), 1);
    EXPECT_EQ(date(), dates[19]);
    EXPECT_EQ(field(3), "1");
}

// A history of more than 99 pages shows its page and page count whole.
TEST_F(CardChoice, HistoryOfMoreThan99Pages) {
    const std::vector<std::string> dates = cards(1501, "20260310", 1, 1);
    card("CD", "");
    shell::startresultslist("CD  20261300-01");
    ASSERT_NO_FATAL_FAILURE(listed());
    EXPECT_EQ(shell::listpages(), -101);
    clickcode("racecards.plt", shell::kHistoryPrevious);   // from page 1 to the last
    clickcode("racecards.plt", 1);
    EXPECT_EQ(shell::historycards(), 1);
    EXPECT_EQ(field(2), "101");
    EXPECT_EQ(field(3), "101");
    EXPECT_EQ(date(), dates[1500]);
}

TEST_F(CardChoice, NothingToList) {
    putrace("AQU", "20260101", 1, 6);
    card("CD", "");
    // The walk meets another track at once: an empty list.
    shell::startresultslist("CD  20261300-01");
    ASSERT_NO_FATAL_FAILURE(listed());
    EXPECT_EQ(shell::listready(), shell::kListReady);
    EXPECT_EQ(shell::listpages(), 0);
    EXPECT_EQ(shell::historycards(), -1);
    EXPECT_EQ(field(3), "0");
    EXPECT_EQ(field(4), "");
    // The start of the index with nothing written: nothing found.
    card("AAA", "");
    shell::startresultslist("AAA 20261300-01");
    ASSERT_NO_FATAL_FAILURE(listed());
    EXPECT_EQ(shell::listready(), shell::kListNothing);
    EXPECT_EQ(shell::historycards(), -1);
    // A list file that cannot be created: nothing found.
    card("CD", "");
    platform::deleteFile("\\torvroot\\results.txt");
    ASSERT_TRUE(platform::makeFolder("\\torvroot\\results.txt"));
    shell::startresultslist("CD  20261300-01");
    ASSERT_NO_FATAL_FAILURE(listed());
    EXPECT_EQ(shell::listready(), shell::kListNothing);
    EXPECT_EQ(shell::historycards(), -1);
}

// On a set that is not open (found damaged at start-up) each search of
// the card screen says why on the status line, in its short form with the
// repair, for as long as the set stays so; where the same screen came back
// with an empty status line. Once the set is mended the search finds the
// card.
TEST_F(CardChoice, ADamagedSetSaysWhyAtEachSearch) {
    putrace("CD", "20260315", 1, 6);
    card("CD", "");
    ASSERT_NO_FATAL_FAILURE(damageset());
    const std::string races = platform::realPath(store::kRacesFile);
    for (const int choice : {shell::kCardSearch, shell::kCardToday}) {
        SCOPED_TRACE(choice);
        clickcode("getcard.plt", choice);
        testing::internal::CaptureStderr();
        EXPECT_EQ(shell::selectracecard(), -1);   // headless: the input ended
        saysdamage(testing::internal::GetCapturedStderr(), choice == shell::kCardSearch);
    }
    std::filesystem::resize_file(races, std::filesystem::file_size(races) + 100);
    clickcode("getcard.plt", shell::kCardToday);
    EXPECT_EQ(shell::selectracecard(), 1);
    EXPECT_EQ(date(), "20260315");
}

// Long lines of the list file are passed over, never split into rows.
TEST_F(CardChoice, LongLinesArePassedOver) {
    cards(2);
    card("CD", "");
    shell::startresultslist("CD  20261300-01");
    ASSERT_NO_FATAL_FAILURE(listed());
    testsupport::writeFile(home / "results.txt",
                           "CD  20260310-03\n" + std::string(150, 'X') + "\nCD  20260307-03\n");
    clickcode("racecards.plt", 2);
    EXPECT_EQ(shell::historycards(), 1);
    EXPECT_EQ(date(), "20260307");
    EXPECT_EQ(field(8), "");
}

// The listing writes while the history screen pages through it; every way
// out of the screens stops the listing and the card choice returns only once
// it has ended.
TEST_F(CardChoice, ListingRunsBesideTheHistoryScreen) {
    const std::vector<std::string> dates = cards(600, "20260310", 1);
    card("CD", "");
    struct Way {
        std::vector<int> history;   // choices on the history screen
        int result;
    };
    const Way ways[] = {
        {{shell::kHistoryNext, shell::kHistoryNext, shell::kHistoryNext, 1}, 1},
        {{shell::kHistoryPrevious, shell::kHistoryPrevious, 15}, 1},
        {{shell::kHistoryCard}, -1},
        {{shell::kHistoryCancel}, -1},
        {{}, -1},   // the input ends
    };
    for (const Way& w : ways) {
        card("CD", "");
        clickcode("getcard.plt", shell::kCardToday);
        for (int code : w.history) clickcode("racecards.plt", code);
        EXPECT_EQ(shell::selectracecard(), w.result);
        EXPECT_LE(shell::listpages(), 0);   // ended
        EXPECT_EQ(shell::listready(), shell::kListReady);
        if (w.result == 1) {
            EXPECT_NE(std::find(dates.begin(), dates.end(), date()), dates.end()) << date();
        }
        // What was written is the list's beginning, in order.
        const std::string written = testsupport::readFile(home / "results.txt");
        std::string expect;
        for (const std::string& d : dates) expect += "CD  " + d + "-03\n";
        EXPECT_EQ(expect.compare(0, written.size(), written), 0);
    }
}

} // namespace

namespace {

// The race-program loop and the track choice on the null window, with the
// card screens' forms and a race index; methods run nothing unless a test
// chooses the standard method.
class Session : public CardChoice {
protected:
    void SetUp() override {
        CardChoice::SetUp();
        for (const char* f : {"tracks.plt", "DOGS.BK"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        shell::startstate.restartrequest = false;
        online::onlinestate.toteview = 0;
        builder::methodstate.METHODTYPE = builder::kMethodNone;
        engine::tuning.profilefolder = "\\torvroot\\TP_SPRINTS";
        engine::tuning.profilename = "CD.DAT";
    }
    void TearDown() override {
        builder::methodstate.METHODTYPE = builder::kMethodNone;
        engine::tuning = engine::TUNINGSTATE{};
        engine::cardscreen = engine::CARDSCREEN{};
        CardChoice::TearDown();
    }
    // The track list file of the codes given.
    void tracklist(const std::vector<std::string>& codes) {
        std::string bytes(400, '\0');
        for (size_t i = 0; i < codes.size(); i++) bytes.replace(4 * i, codes[i].size(), codes[i]);
        testsupport::writeFile(home / "dbtracks", bytes);
    }
    // A click on the k-th track slot (from 1) of the track form.
    static void slot(int k) {
        int n = 0;
        for (const twform::Point& p : stagedPoints("tracks.plt"))
            if (p.type == twform::kPtAction && p.code == shell::kTrackPick && ++n == k) {
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
                return;
            }
        ADD_FAILURE() << "no slot " << k;
    }
    static std::string name(const std::string& code) {
        std::string n = store::TRACKTABLE[store::trackindex(code)].name;
        n.resize(std::min<size_t>(n.size(), 24));
        n.erase(n.find_last_not_of(' ') + 1);
        return n;
    }
};

TEST_F(Session, TracksPageAndWrap) {
    std::vector<std::string> codes;
    for (int r = store::kTrackRows - 1; r >= 0 && codes.size() < 60; r--)
        if (store::TRACKTABLE[r].code[0]) codes.push_back(std::string(store::TRACKTABLE[r].code, 3));
    ASSERT_EQ(codes.size(), 60u);
    tracklist(codes);
    std::sort(codes.begin(), codes.end());
    char track[4] = {};

    clickcode("tracks.plt", shell::kTrackNextPage);
    slot(10);   // an empty slot: nothing happens
    slot(3);
    EXPECT_EQ(shell::selecttrack(track, "dbtracks"), shell::kTrackChosen);
    EXPECT_EQ(std::string(track), codes[56]);
    EXPECT_EQ(field(1), name(codes[54]));
    EXPECT_EQ(field(6), name(codes[59]));
    EXPECT_EQ(field(7), "");
    EXPECT_EQ(field(55), "");

    clickcode("tracks.plt", shell::kTrackNextPage);
    clickcode("tracks.plt", shell::kTrackNextPage);   // past the last page: page 1
    slot(2);
    EXPECT_EQ(shell::selecttrack(track, "dbtracks"), shell::kTrackChosen);
    EXPECT_EQ(std::string(track), codes[1]);
    EXPECT_EQ(field(1), name(codes[0]));
    EXPECT_EQ(field(54), name(codes[53]));

    // The right button goes back, the current track kept; without input the
    // current track stands, and without one nothing is chosen.
    back();
    EXPECT_EQ(shell::selecttrack(track, "dbtracks"), shell::kTrackBack);
    EXPECT_EQ(std::string(track), codes[1]);
    EXPECT_EQ(shell::selecttrack(track, "dbtracks"), shell::kTrackChosen);
    EXPECT_EQ(std::string(track), codes[1]);
    char none[4] = {};
    EXPECT_EQ(shell::selecttrack(none, "dbtracks"), shell::kNoTracks);
    tracklist({});
    EXPECT_EQ(shell::selecttrack(track, "dbtracks"), shell::kNoTracks);
    EXPECT_EQ(std::string(track), codes[1]);

    // The track table as the source: every track, or those with real-time
    // data; the first slot shows the lowest code.
    for (const char* source : {shell::kAllTracks, shell::kRealTimeTracks}) {
        std::string lowest = "~~~";
        for (int r = 0; r < store::kTrackRows; r++)
            if (store::TRACKTABLE[r].code[0] && (source == shell::kAllTracks || store::trackrealtime(r)))
                lowest = std::min(lowest, std::string(store::TRACKTABLE[r].code, 3));
        ASSERT_NE(lowest, "~~~") << source;
        EXPECT_EQ(shell::selecttrack(none, source), shell::kNoTracks);   // the input ended
        EXPECT_EQ(field(1), name(lowest)) << source;
    }
}

// The same track keeps the card's date, another clears it; without input
// the loop ends through the exit routine.
TEST_F(Session, SameTrackKeepsTheDate) {
    putrace("CD", "20260315", 1, 6);
    tracklist({"CD ", "AQU"});
    struct Case {
        int slot;
        const char* track;
        const char* date;
    };
    const Case cases[] = {{2, "CD ", "20260315"}, {1, "AQU", ""}};
    for (const Case& c : cases) {
        card("CD ", "20260315");
        formtest::exits = 0;
        slot(c.slot);
        back();   // the card screen: back to the card there was
        shell::programsession();
        EXPECT_EQ(formtest::exits, 1);
        EXPECT_EQ(std::string(engine::racestate.track), c.track);
        EXPECT_EQ(date(), c.date);
    }
    // The card kept went on to the race screens, whose title names the
    // track profile.
    EXPECT_EQ(platform::nullwindow::record().spec.title.empty(), false);
}

// From the race screens the right button leads to the track choice, and
// there one step back: to the card that was up, not on to the card screen.
TEST_F(Session, RightButtonOnTheTrackChoiceGoesBackToTheCard) {
    putrace("CD", "20260315", 1, 6);
    tracklist({"CD ", "AQU"});
    card("CD ", "20260315");
    formtest::exits = 0;
    slot(2);   // CD
    back();    // the card screen: back to the card there was
    back();    // the race screens: the track choice
    back();    // the track choice: the card again
    shell::programsession();
    EXPECT_EQ(formtest::exits, 1);
    // The card screen was shown once, before the first card.
    EXPECT_NE(std::string(screen::DYNPTR->curscreen), "\\torvroot\\getcard.plt");
    EXPECT_EQ(std::string(engine::racestate.track), "CD ");
    EXPECT_EQ(date(), "20260315");
}

TEST_F(Session, NoDataAndTheTitle) {
    tracklist({});
    shell::programsession();
    EXPECT_EQ(formtest::exits, 1);
    EXPECT_EQ(store::racedb.rebuilt, shell::kConvertRebuild);
    EXPECT_EQ(platform::nullwindow::record().spec.title,
              std::string(screen::kWindowTitle) + " - NO DATA FOUND...SEE BELOW");

    struct Case {
        const char* folder;
        uint8_t csr, forcedirt;
        const char* title;
    };
    const Case cases[] = {
        {"\\torvroot\\TP_SPRINTS\\", 0, 0, " - TP: TP_SPRINTS\\CD.DAT"},
        {"\\other\\", 1, 0, " - TP: \\other\\CD.DAT CSR"},
        {"\\torvroot\\", 1, 1, " - TP: CD.DAT CSR FD"},
    };
    for (const Case& c : cases) {
        engine::tuning.profilefolder = c.folder;
        engine::racestate.csr = c.csr;
        engine::racestate.forcedirt = c.forcedirt;
        shell::setracetitle();
        EXPECT_EQ(platform::nullwindow::record().spec.title, std::string(screen::kWindowTitle) + c.title);
    }
    engine::racestate.csr = engine::racestate.forcedirt = 0;
}

// A race tab of the side panel, picked on the track form, sets the card and
// skips the card screen.
TEST_F(Session, RaceTabSkipsTheCardScreen) {
    twform::Compiled panel;
    twform::Error err;
    ASSERT_TRUE(twform::compile("form\npage 1\naction silver c1 r6 c9 r9 1 69 \"3\"\n", panel, err)) << err.message;
    testsupport::writeFile(home / "panel.plt",
                           std::string(reinterpret_cast<const char*>(panel.bytes.data()), panel.bytes.size()));
    tracklist({"AQU"});
    screen::winshell.sidepanel = 2;
    screen::services.drawtabpanel = [] {
        screen::fields.panelfirst = int16_t(screen::fields.pointcount);
        screen::showform("panel.tmp", 1, screen::kFormPanel);
    };
    screen::services.pageaction = [](std::string_view text, uint8_t code, int) -> uint8_t {
        formtest::actions.push_back(code);
        formtest::actiontexts.emplace_back(text);
        if (code == shell::kTrackRaceTab) card("CD ", "20260315");
        return 0;
    };
    screen::showform("\\torvroot\\tracks.tmp", 1, screen::kFormShow);
    int x = 0, y = 0;
    centre(screen::fields.panelfirst, x, y);
    click(x + screen::geometry.W + 1, y);
    shell::programsession();
    EXPECT_EQ(formtest::actions, std::vector<int>{shell::kTrackRaceTab});
    EXPECT_EQ(formtest::actiontexts, std::vector<std::string>{"3"});
    EXPECT_EQ(std::string(engine::racestate.track), "CD ");
    EXPECT_EQ(date(), "20260315");
    EXPECT_EQ(keybar().find("Race Card"), std::string::npos) << keybar();
    EXPECT_EQ(formtest::exits, 1);
}

// A server message page opens once; its marker file in the folder keeps it
// from opening again. Page names that would reach another folder, and
// addresses that are not web pages, open nothing.
TEST_F(Session, MessagePageOnce) {
    std::vector<std::string> opened;
    static std::vector<std::string>* seen = nullptr;
    seen = &opened;
    screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view arg) {
        seen->push_back(std::string(program) + " " + std::string(arg));
    };
    struct Case {
        const char* address;
        const char* marker;   // null: none is made
    };
    const Case cases[] = {
        {"https://news.example/notes/spring.htm", "spring.htm"},
        {"https://news.example/notes/spring.htm", "spring.htm"},   // the second time: nothing
        {"http://news.example/x/a..b.htm", nullptr},
        {"https://news.example/x\\..\\..\\evil.htm", nullptr},
        {"file:///etc/page.htm", nullptr},
        {"https://news.example/none.html?x", "none.html?x"},
        {"https://news.example/plain.txt", nullptr},
    };
    for (const Case& c : cases) {
        shell::showmessageonce(c.address, "\\torvroot");
        if (c.marker) {
            EXPECT_EQ(testsupport::readFile(home / c.marker), shell::kMessageReceived) << c.address;
        }
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"explorer.exe https://news.example/notes/spring.htm",
                                                "explorer.exe https://news.example/none.html?x"}));
    std::remove((home / "spring.htm").c_str());
    shell::showmessageonce(cases[0].address, "\\torvroot");
    EXPECT_EQ(opened.size(), 3u);
    // The loop serves a waiting notice once.
    online::onlinestate.updatestate = 2;
    online::onlinestate.messagepage = "https://news.example/notes/autumn.htm";
    tracklist({});
    shell::programsession();
    EXPECT_EQ(opened.back(), "explorer.exe https://news.example/notes/autumn.htm");
    EXPECT_EQ(online::onlinestate.updatestate, 0);
    online::onlinestate = online::ONLINESTATE{};
}

} // namespace

namespace {

// A program file dropped into "inpfiles" while the race screens are up (here
// by a menu command that stays on them) is imported at the next race pass,
// which rates and shows the card again: its race is in the index.
TEST_F(Session, FilesDroppedAreImportedAtTheNextPass) {
    putrace("CD", "20260315", 1, 6);
    tracklist({"CD "});
    testsupport::writeFile(home / "paydatauser.fil", store::kPaidMarkerText);   // program files are converted
    shell::installcardscreen();
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    card("CD ", "20260315");
    slot(1);
    back();   // the card screen: the card there was
    static int dropped = 0;
    dropped = 0;
    screen::services.menucommand = [] {
        drfgen::DRFFILES files;
        std::string error;
        ASSERT_TRUE(drfgen::generate("race track=\"AQU\" date=\"20260316\" number=3 distance=1320 surface=\"D\" "
                                     "type=\"C\" agesex=\"3U\" purse=20000\n"
                                     "starter post=1 name=\"Late Arrival\" program=\"1\"\n",
                                     files, error)) << error;
        testsupport::writeFile(platform::realPath("\\torvroot\\inpfiles\\AQU0316.DRF"), files.drf);
        dropped++;
        screen::winshell.mousecode = 1;
    };
    platform::nullwindow::post({platform::kMsgCommand, 40001, 0});
    // Two keys: the first ends the wait's drain, the second keeps the wait
    // from ending for want of input before it runs the command.
    platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    shell::programsession();
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(formtest::exits, 1);
    std::vector<platform::FileInfo> waiting;
    platform::listFolder("\\torvroot\\inpfiles\\*.DRF", waiting);
    EXPECT_TRUE(waiting.empty());
    ASSERT_GE(store::racedb.races, 0);   // open again after the import
    store::RACE race{};
    EXPECT_EQ(store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof race, "AQU 20260316-03", &race, 1), 1);
    EXPECT_EQ(std::string(engine::racestate.track), "CD ");
    EXPECT_EQ(screen::input.helppage, std::string(shell::kHelpSite) + "/Handicapping_Tools/Select_Standard_Method.htm");
    std::remove((home / "paydatauser.fil").c_str());
    store::activedataset();
}

} // namespace

namespace {

// Select Custom Method empties the method buffer so that the race screens
// ask for a method file; leaving that method list with the right button
// goes back one step, to the card rated by the method that was in force
// (it was left with no method at all, the empty method page and the list
// again at the next pass).
TEST_F(Session, LeavingSelectCustomMethodsListKeepsTheMethod) {
    putrace("CD", "20260315", 1, 6);
    tracklist({"CD "});
    testsupport::writeFile(home / "methodx3.plt",
                           testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/methodx3.plt"));
    builder::METHOD listed{};
    std::strcpy(listed.name, "LISTD");
    ASSERT_EQ(builder::writemethod(listed), 129);
    shell::installcardscreen();
    screen::input.f1used = 1;
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    card("CD ", "20260315");
    slot(1);
    back();   // the card screen: the card there was
    screen::services.menucommand = shell::menucommand;
    platform::nullwindow::post({platform::kMsgCommand, 40035, 0});
    platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    back();   // on the method list
    shell::programsession();
    EXPECT_EQ(formtest::exits, 1);
    EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodStandard);
    EXPECT_EQ(screen::input.helppage, std::string(shell::kHelpSite) + "/Handicapping_Tools/Select_Standard_Method.htm");
    EXPECT_FALSE(shell::menustate.custombefore);
}

// The watch list opened from the race screens (here by a menu command): a
// horse picked there makes its race current, and the next race pass rates
// and shows that race.
TEST_F(Session, WatchListPickOpensItsRace) {
    putrace("CD", "20260315", 1, 6);
    putrace("AQU", "20260314", 4, 6);
    store::OUTING o{};
    std::memcpy(o.date, "20260314", 8);
    std::memcpy(o.track, "AQU", 3);
    o.racenumber = 4;
    o.post = 2;
    ASSERT_TRUE(store::makeoutingkey(o.key, sizeof o.key, "WATCHED", store::packdate(2026, 3, 14)));
    ASSERT_GT(store::storebykey(store::racedb.outingskey, store::racedb.outings, sizeof o, o.key, &o, 0), 0);
    testsupport::writeFile(home / "horseprofiles/mine.txt", "MINE\n* Begin -\nWATCHED\n");
    testsupport::writeFile(home / "horselist.plt", testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/horselist.plt"));
    tracklist({"CD "});
    shell::installcardscreen();
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    card("CD ", "20260315");
    slot(1);
    back();   // the card screen: the card there was
    static int picked = 0;
    picked = 0;
    screen::services.menucommand = [] {
        ASSERT_EQ(shell::loadwatchlist("\\torvroot\\horseprofiles\\mine.txt"), 1);
        EXPECT_STREQ(engine::racestate.image.header.key, "CD  20260315-01");
        for (const twform::Point& p : stagedPoints("horselist.plt"))
            if (p.type == twform::kPtLabelChoice && p.code == 1)
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
        shell::watchlistscreen();
        picked++;
        screen::winshell.mousecode = 0;   // stay on the race screens
    };
    platform::nullwindow::post({platform::kMsgCommand, 40001, 0});
    platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    shell::programsession();
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(formtest::exits, 1);
    EXPECT_STREQ(engine::racestate.racekey, "AQU 20260314-04");
    EXPECT_STREQ(engine::racestate.image.header.key, "AQU 20260314-04");
}

} // namespace
