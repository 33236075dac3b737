// The horse watch list on a small outing database with the clock pinned to
// 2026-03-15: which outing each horse shows, how its row is coloured, the
// pages, and what a pick makes current.
#include "shell/watchlist.h"

#include <cstring>

#include "engine/raceimage.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "tests/shell/screensfixture.h"

namespace {

using screenstest::ScreensTest;

constexpr int64_t kNoonMarch15 = 1773576000;   // 2026-03-15 12:00 UTC: the same day in usual zones

class WatchList : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        platform::setClock(&today);
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        engine::resetracestate();
        shell::watchlist = shell::WATCHLIST{};
        ASSERT_EQ(store::opendatabases(0), 1);
    }
    void TearDown() override {
        store::closedatabases();
        engine::resetracestate();
        ScreensTest::TearDown();
    }
    static void outing(const char* name, const char* date, int race, int post,
                       const char* track = "CD ") {
        store::OUTING o{};
        std::memcpy(o.date, date, 8);
        std::memcpy(o.track, track, 3);
        o.racenumber = uint8_t(race);
        o.post = uint8_t(post);
        int32_t packed = 0;
        ASSERT_TRUE(store::packdatetext(date, packed));
        ASSERT_TRUE(store::makeoutingkey(o.key, sizeof o.key, name, packed));
        ASSERT_GT(store::storebykey(store::racedb.outingskey, store::racedb.outings, sizeof o, o.key,
                                    &o, 0),
                  0);
    }
    int load(const std::string& text) {
        testsupport::writeFile(home / "horseprofiles/mine.txt", text);
        return shell::loadwatchlist("\\torvroot\\horseprofiles\\mine.txt");
    }
    platform::TestClock today{kNoonMarch15};
};

TEST_F(WatchList, LatestOutingsRowsAndColours) {
    outing("ALPHA", "20260301", 5, 3);
    outing("BRAVO", "20260201", 1, 1);
    outing("BRAVO", "20260315", 2, 4);                 // racing today
    outing("BRAVO KING", "20260310", 3, 2);            // "BRAVO" is not his prefix
    outing("CHARLIE", "20260110", 7, 7);
    outing("CHARLIE", "20260320", 8, 6);               // entered within the week
    outing("HIDDEN HORSE", "20260301", 1, 1);
    outing("MISS ANNA", "20260305", 4, 2);
    outing("MISS ANNE", "20260310", 6, 9);
    outing("ABCDEFGHIJKLMNOPQRSTUV", "20260228", 1, 5);   // a name longer than the table's 20
    outing("ZULU", "20260314", 9, 8);                  // the last key of the file

    const std::string text = "MY WATCH LIST\r\n"
                             "kept for the spring meet\r\n"
                             "HIDDEN HORSE\r\n"
                             "* Begin - horses\r\n"
                             "alpha\r\n"
                             "BRAVO\r\n"
                             "* a comment\r\n"
                             "CHARLIE\r\n"
                             "\r\n"
                             " BRAVO KING\r\n"
                             "ECHO\r\n"
                             "Miss Anna\r\n"
                             "MISS ANNE\r\n"
                             "ABCDEFGHIJKLMNOPQRSTUV\r\n" +
                             std::string(120, 'X') + " " + std::string(120, 'Y') + "\r\n" +
                             "ZULU   \n";
    ASSERT_EQ(load(text), 10);   // the line of 241 is two: 200 and 41
    EXPECT_STREQ(shell::watchlist.title, "MY WATCH LIST");
    EXPECT_STREQ(shell::watchlist.file, "\\torvroot\\horseprofiles\\mine.txt");

    struct Row {
        const char* name;   // as the table keeps it (20 characters, blank padded)
        const char* track;
        const char* date;
        int race, post;
        const char* trackname;
        const char* shown;
        int colour;         // -1: the form's own
    };
    const Row rows[] = {
        {"ALPHA", "CD ", "20260301", 5, 3, "CHURCHILL DOWNS", "03-01-2026", -1},
        {"BRAVO", "CD ", "20260315", 2, 4, "CHURCHILL DOWNS", "03-15-2026", shell::kWatchToday},
        {"CHARLIE", "CD ", "20260320", 8, 6, "CHURCHILL DOWNS", "03-20-2026", shell::kWatchComing},
        {"ECHO", "???", "????????", 0, 0, shell::kWatchNoName, "ERROR", shell::kWatchNotFound},
        {"MISS ANNA", "CD ", "20260305", 4, 2, "CHURCHILL DOWNS", "03-05-2026", -1},
        {"MISS ANNE", "CD ", "20260310", 6, 9, "CHURCHILL DOWNS", "03-10-2026", -1},
        {"ABCDEFGHIJKLMNOPQRST", "CD ", "20260228", 1, 5, "CHURCHILL DOWNS", "02-28-2026", -1},
        {"XXXXXXXXXXXXXXXXXXXX", "???", "????????", 0, 0, shell::kWatchNoName, "ERROR", shell::kWatchNotFound},
        {"YYYYYYYYYYYYYYYYYYYY", "???", "????????", 0, 0, shell::kWatchNoName, "ERROR", shell::kWatchNotFound},
        {"ZULU", "CD ", "20260314", 9, 8, "CHURCHILL DOWNS", "03-14-2026", -1},
    };
    EXPECT_EQ(shell::watchlistscreen(), 0);   // no input: left as on a right click
    EXPECT_EQ(field(1), "MY WATCH LIST");
    EXPECT_EQ(field(2), "1");
    EXPECT_EQ(field(3), "1");
    const int plain = colour(4 + 4 * 10);   // a row left empty keeps the form's colour
    for (int r = 0; r < 10; r++) {
        const Row& w = rows[r];
        SCOPED_TRACE(w.name);
        const shell::WATCHENTRY& e = shell::watchlist.entry[r];
        std::string name(w.name);
        name.resize(20, ' ');
        EXPECT_EQ(std::string(e.name, 20), name);
        EXPECT_EQ(std::string(e.track, 3), w.track);
        EXPECT_EQ(std::string(e.date, 8), w.date);
        EXPECT_EQ(e.zero, 0);
        EXPECT_EQ(e.racenumber, w.race);
        EXPECT_EQ(e.post, w.post);
        const int f = 4 + 4 * r;
        EXPECT_EQ(field(f), w.name);
        EXPECT_EQ(field(f + 1), w.trackname);
        EXPECT_EQ(field(f + 2), w.shown);
        EXPECT_EQ(field(f + 3), w.race ? std::to_string(w.race) : "?");
        for (int k = 0; k < 4; k++) EXPECT_EQ(colour(f + k), w.colour < 0 ? plain : w.colour) << k;
    }
    EXPECT_EQ(field(4 + 4 * 10), "");
}

// A line longer than 200 characters is read in pieces of 200, each a line
// of its own: a line of 5,000 gives 25 names (a CR before its end is no
// piece), and the first of a long title line is the title.
TEST_F(WatchList, ALongLineIsReadInPiecesOf200) {
    std::string names;
    for (int i = 0; i < 25; i++) {
        std::string piece = "HORSE " + std::to_string(100 + i);
        piece.resize(200, 'Q');
        names += piece;
    }
    ASSERT_EQ(names.size(), 5000u);
    ASSERT_EQ(load("LIST " + std::string(300, 'T') + "\r\n* Begin -\r\n" + names + "\r\n"), 25);
    EXPECT_EQ(std::string(shell::watchlist.title), "LIST " + std::string(74, 'T'));
    for (int i = 0; i < 25; i++) {
        std::string name = "HORSE " + std::to_string(100 + i);
        name.resize(20, 'Q');
        EXPECT_EQ(std::string(shell::watchlist.entry[i].name, 20), name) << i;
    }
}

// The cut-off is 2026-03-22: an outing loaded for a later day is not the
// one shown; the horse's outing up to the cut-off is, and one on the cut-off
// day itself counts.
TEST_F(WatchList, AnOutingPastTheCutOffIsNotShown) {
    outing("DELTA", "20260310", 3, 5);
    outing("DELTA", "20260330", 4, 6);       // loaded a fortnight ahead
    outing("FOXTROT", "20260322", 2, 1);     // on the cut-off day
    outing("FOXTROT", "20260402", 9, 9);
    outing("GOLF", "20260401", 1, 2);        // only a later outing
    ASSERT_EQ(load("T\n* Begin -\nDELTA\nFOXTROT\nGOLF\n"), 3);
    const struct {
        const char* date;
        int race;
    } want[] = {{"20260310", 3}, {"20260322", 2}, {"????????", 0}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(shell::watchlist.entry[i].date, 8), want[i].date);
        EXPECT_EQ(shell::watchlist.entry[i].racenumber, want[i].race);
    }
}

// A list with no begin line loads nothing; a list that cannot be opened
// gives -1.
TEST_F(WatchList, NoBeginLineOrNoFile) {
    EXPECT_EQ(load("TITLE\nALPHA\nBRAVO\n"), 0);
    EXPECT_STREQ(shell::watchlist.title, "TITLE");
    EXPECT_EQ(shell::loadwatchlist("\\torvroot\\horseprofiles\\none.txt"), -1);
}

// 16 names make two pages; the pages wrap both ways.
TEST_F(WatchList, SixteenNamesMakeTwoPages) {
    std::string text = "SIXTEEN\n* Begin -\n";
    for (int i = 1; i <= 16; i++) text += "HORSE " + std::to_string(i) + "\n";
    ASSERT_EQ(load(text), 16);
    struct Case {
        std::vector<int> codes;
        const char* page;
        const char* firstname;
    };
    const Case cases[] = {
        {{}, "1", "HORSE 1"},
        {{shell::kWatchNext}, "2", "HORSE 16"},
        {{shell::kWatchNext, shell::kWatchNext}, "1", "HORSE 1"},
        {{shell::kWatchPrevious}, "2", "HORSE 16"},
        {{shell::kWatchPrevious, shell::kWatchNext}, "1", "HORSE 1"},
    };
    for (const Case& c : cases) {
        for (int code : c.codes) clickcode("horselist.plt", code);
        EXPECT_EQ(shell::watchlistscreen(), 0);
        EXPECT_EQ(field(2), c.page);
        EXPECT_EQ(field(3), "2");
        EXPECT_EQ(field(4), c.firstname);
        EXPECT_EQ(field(8), c.page == std::string("2") ? "" : "HORSE 2");
    }
}

// A pick of a horse with an outing makes its race current; a horse without
// one cannot be picked; the leave item changes nothing.
TEST_F(WatchList, APickMakesItsRaceCurrent) {
    outing("ALPHA", "20260301", 5, 3);
    outing("BRAVO", "20260315", 12, 4, "SA ");
    ASSERT_EQ(load("T\n* Begin -\nECHO\nALPHA\nBRAVO\n"), 3);

    clickchoice("horselist.plt", 1);   // ECHO: not found, stays
    clickcode("horselist.plt", shell::kWatchLeave);
    EXPECT_EQ(shell::watchlistscreen(), 0);
    EXPECT_STREQ(engine::racestate.racekey, "");
    EXPECT_EQ(engine::racestate.racenumber, 0);

    clickchoice("horselist.plt", 3);
    EXPECT_EQ(shell::watchlistscreen(), 0);
    EXPECT_STREQ(engine::racestate.track, "SA ");
    EXPECT_STREQ(engine::racestate.date, "20260315");
    EXPECT_EQ(engine::racestate.racenumber, 12);
    EXPECT_STREQ(engine::racestate.racekey, "SA  20260315-12");
}

TEST(WatchListForm, FieldsAndCodes) {
    const auto points = testsupport::stagedPoints("horselist.plt");
    EXPECT_EQ(testsupport::pointCount(points, twform::kPtText), 63);
    std::vector<int> rows = {255};
    for (int n = 1; n <= 15; n++) rows.push_back(n);
    EXPECT_EQ(testsupport::pointCodes(points, twform::kPtLabelChoice), rows);
    EXPECT_EQ(testsupport::pointCodes(points, twform::kPtAction), (std::vector<int>{101, 102, 103}));
}

} // namespace
