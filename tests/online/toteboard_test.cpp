// The live tote board's rules: "alerts.inp", odds values and attributes,
// status texts, the date of the races shown, and the board rows of blocks
// with a bad track code or program number; then the board itself on the
// null window over a generated database: the choice page and a race view
// (with a picture), the "DUZ" races stored as "OTH", the video and refresh
// items, the race tabs beside the race view, and the failures, each of
// which tells the server that the tote stops.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "builder/method.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "online/connection.h"
#include "online/exchange.h"
#include "online/servers.h"
#include "online/toteboard.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "screen/backbuffer.h"
#include "screen/fields.h"
#include "screen/geometry.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/peers/peers.h"
#include "tests/screen/formfixture.h"
#include "tests/support/formcheck.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

using online::TOTEBLOCK;

TEST(ToteAlerts, PickLinesRunInOrderAndTheLowListFollowsItsLine) {
    testsupport::TempHome home;
    testsupport::writeFile(home / "alerts.inp",
                           "HIGH ALERTS\n"
                           "TORVANE PICK 1 odds = 2.5\n"
                           "TORVANE PICK 2 odds = 3\n"
                           "TORVANE PICK 4 odds = 9\n"  // 3 was expected: skipped
                           "TORVANE PICK 3 no value\n"  // no "=": skipped, 3 still expected
                           "TORVANE PICK 3 = x\n"       // no number: skipped
                           "TORVANE PICK 3 =  12.5 and more\n"
                           "BEGIN LOW ALERT ODDS\n"
                           "TORVANE PICK 1 = 999\n"
                           "TORVANE PICK 2 = 1.5\n");
    const online::ALERTS a = online::readalerts();
    EXPECT_EQ(a.high[0], 2.5f);
    EXPECT_EQ(a.high[1], 3.0f);
    EXPECT_EQ(a.high[2], 12.5f);
    EXPECT_EQ(a.high[3], 0.0f);
    EXPECT_EQ(a.low[0], 999.0f);
    EXPECT_EQ(a.low[1], 1.5f);
    EXPECT_EQ(a.low[2], 0.0f);
}

TEST(ToteAlerts, OddsValuesAndAttributes) {
    const struct {
        const char* text;
        float value;
    } values[] = {{"5/2", 2.5f}, {"---", 99.0f}, {"ENT", 0.0f}, {"SCR", 0.0f}, {"", 0.0f}, {"12", 12.0f},
                  {"1/0", 0.0f}};
    for (const auto& v : values) EXPECT_EQ(online::oddsvalue(v.text), v.value) << v.text;

    const struct {
        const char* text;
        float high, low;
        bool blink, nearpost;
        uint8_t attr;
    } attrs[] = {
        {"5/2", 2.5f, 0, true, false, online::kAttrAlertOn},   // high alert at the value
        {"5/2", 2.5f, 0, false, false, online::kAttrAlertOff}, // the other blink phase
        {"5/2", 2.5f, 0, false, true, online::kAttrAlertOn},   // near post: no blinking
        {"5/2", 3.0f, 0, true, false, online::kAttrNormal},    // not reached
        {"5/2", 0, 3.0f, true, false, online::kAttrAlertOn},   // low alert at or above
        {"5/2", 0, 999.0f, true, false, online::kAttrEntry},
        {"SCR", 0, 0, true, false, online::kAttrScratched},
        {"ENT", 0, 0, true, false, online::kAttrEntry},
        {"", 0, 0, true, false, online::kAttrNormal},
    };
    for (const auto& c : attrs)
        EXPECT_EQ(online::oddsattr(c.text, online::oddsvalue(c.text), c.high, c.low, c.blink, c.nearpost), c.attr)
            << c.text << " " << c.high << " " << c.low;
}

TEST(ToteTexts, StatusTextsAndTheDateOfTheRacesShown) {
    TOTEBLOCK b{};
    b.pooltotals[0] = 1000;
    b.pooltotals[4] = 0xFFFFFFFFu;  // summed in 64 bits
    const struct {
        uint8_t mtp;
        const char* board;
        const char* race;
        uint8_t attr;
    } cases[] = {
        {0, "POST TIME - POOLS $4294968295", "POST TIME", online::kAttrStatusPost},
        {255, "THEY'RE OFF - POOLS $42949682", "THEY'RE OFF", online::kAttrStatusNear},
        {254, "STAND BY - POOLS $4294968295", "STAND BY", online::kAttrStatusNear},
        {7, "7 MTP - POOLS $4294968295", "7 MINS. TO POST", online::kAttrStatusOther},
    };
    for (const auto& c : cases) {
        b.mtp = c.mtp;
        EXPECT_EQ(online::boardstatus(b), c.board);
        EXPECT_EQ(online::racestatus(c.mtp), c.race);
        EXPECT_EQ(online::statusattr(online::racestatus(c.mtp)), c.attr);
    }
    // A board opened at 2 a.m. shows the races of the day before.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(online::toteracedate(1767232800 /* 2026-01-01 02:00 UTC */), "20251231");
    EXPECT_EQ(online::toteracedate(1767268800 /* 2026-01-01 12:00 UTC */), "20260101");
    std::memcpy(b.posttime, "13:45\0\0\0\0", 9);
    EXPECT_EQ(online::posttimetext(b, 1767232800), "02:45");
}

} // namespace

// The board's pages read top to bottom: on the choice page each track
// row's four fields lie inside that row's box, the boxes one under the
// other; on the race view the runners' lines and the finishers' lines run
// down the page.
TEST(BoardPages, RowsRunDownThePageInsideTheirBoxes) {
    const auto choice = testsupport::stagedPoints("DOGS.BK", online::kBoardPage);
    std::vector<twform::Point> texts, boxes;
    for (const twform::Point& p : choice) {
        if (p.type == twform::kPtText) texts.push_back(p);
        if (p.type == twform::kPtAction && p.code >= online::kItemRow && p.code < online::kItemRow + online::kBoardRows)
            boxes.push_back(p);
    }
    ASSERT_EQ(boxes.size(), size_t(online::kBoardRows));
    ASSERT_EQ(texts.size(), size_t(1 + 4 * online::kBoardRows));
    for (int r = 0; r < online::kBoardRows; r++) {
        const twform::Point& box = boxes[size_t(r)];
        if (r > 0) EXPECT_GE(box.y1, boxes[size_t(r - 1)].y2) << "row " << r;
        for (int k = 0; k < 4; k++) {
            const twform::Point& t = texts[size_t(1 + 4 * r + k)];
            EXPECT_TRUE(t.y1 >= box.y1 && t.y1 < box.y2) << "row " << r << " field " << k;
        }
    }
    const auto race = testsupport::stagedPoints("DOGS.BK", online::kRacePage);
    std::vector<int> ys;
    for (const twform::Point& p : race)
        if (p.type == twform::kPtText) ys.push_back(p.y1);
    ASSERT_EQ(ys.size(), 101u);
    constexpr int kHeadingBottom = 9 * 10000 / 60;  // the heading's frame ends at row 9
    for (int f = 0; f < 6; f++) EXPECT_LT(ys[size_t(f)], kHeadingBottom) << "field " << f + 1;
    for (int p = 1; p < online::kToteRunners; p++) EXPECT_GT(ys[size_t(6 + 4 * p)], ys[size_t(6 + 4 * (p - 1))]) << p;
    for (int f = 1; f < 4; f++) EXPECT_GT(ys[size_t(73 + 4 * f)], ys[size_t(73 + 4 * (f - 1))]) << f;
}

namespace {

// The board on the null window over a generated database whose last card
// day is "today" (the clock pinned to 14:00 of it): a tote file of three
// blocks (two tracks of the day, one with a bad track code), the choice
// page and the race view of the first track, dumped as text and drawn.
class Board : public formtest::FormTest {
protected:
    fixturegen::FIXTURESUMMARY summary;

    void SetUp() override {
        FormTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        for (const char* f : {"DOGS.BK", "video.plt", "basignup.plt", "tabright.plt"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESPEC spec;
        spec.races = 80;
        spec.tracks = 2;
        spec.calcdata = false;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        ASSERT_EQ(store::opendatabases(1), 1);
        const std::string& d = summary.lastdate;
        const int64_t day = platform::dayNumber(std::stoi(d.substr(0, 4)), std::stoi(d.substr(4, 2)),
                                                std::stoi(d.substr(6, 2)));
        clock.advanceMs((day * 86400 + 14 * 3600) * 1000 - clock.monotonicMs());
        online::onlinestate = online::ONLINESTATE{};
        online::toteboard = online::TOTEBOARD{};
        engine::resetracestate();
        engine::cardstate = engine::CARDSTATE{};
        builder::methodstate = builder::METHODSTATE{};
        reports::reportstate = reports::REPORTSTATE{};
        launched.clear();
        screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view arg) {
            launched.push_back(std::string(program) + " " + std::string(arg));
        };
    }
    void TearDown() override {
        online::toteboard = online::TOTEBOARD{};
        online::onlinestate = online::ONLINESTATE{};
        engine::cardstate = engine::CARDSTATE{};
        engine::cardscreen = engine::CARDSCREEN{};
        builder::methodstate = builder::METHODSTATE{};
        reports::reportstate = reports::REPORTSTATE{};
        store::closedatabases();
        platform::deleteFile(online::kToteFile);
        online::loadtotebuffer();
        FormTest::TearDown();
    }

    // The published tote data: race 1 of the first track with odds,
    // pools, probables and results; race 2 of the second; a bad block.
    void publish() {
        std::vector<TOTEBLOCK> blocks(3);
        std::memset(blocks.data(), 0, 3 * sizeof(TOTEBLOCK));
        TOTEBLOCK& a = blocks[0];
        std::snprintf(a.track, 4, "%s", summary.tracks[0].c_str());
        std::memcpy(a.posttime, "13:25", 5);
        a.mtp = 5;
        a.race = 1;
        a.resultsrace = 1;
        const char* odds[] = {"5/2", "3", "SCR", "---", "9/5", "12", "ENT", "4"};
        for (int p = 0; p < 8; p++) {
            std::snprintf(a.winodds[p], 4, "%s", odds[p]);
            std::snprintf(a.morningline[p], 4, "%d", p + 2);
            a.pools[p][0] = 1000 * (p + 1);
            a.pools[p][1] = 500 * (p + 1);
            a.pools[p][2] = p == 3 ? -1 : 250 * (p + 1);
            for (int q = 0; q < 8; q++) a.quinella[p][q] = a.exacta[p][q] = p == q ? online::kNotOffered : uint32_t(10 * p + q);
        }
        a.pooltotals[0] = 36000;
        a.pooltotals[1] = 18000;
        a.pooltotals[2] = 9000;
        a.pooltotals[3] = 4000;
        a.finishers[0] = 2;
        a.finishers[1] = 5;
        a.finishers[2] = 17;  // outside 1..16: not shown
        a.payoffs[0][0] = 8.4f;
        a.payoffs[0][1] = 4.2f;
        a.payoffs[1][1] = 3.6f;
        std::snprintf(a.exotics[0], 24, "$2 EXACTA 2-5");
        a.exoticpayoffs[0] = 31.2f;
        std::snprintf(a.exotics[4], 24, "CARRYOVER RACE: 9");
        a.blockcount = 3;
        a.stamp[0] = 1;
        TOTEBLOCK& b = blocks[1];
        std::memcpy(b.track, "A/B", 3);  // a bad code: skipped
        TOTEBLOCK& c = blocks[2];
        std::snprintf(c.track, 4, "%s", summary.tracks[1].c_str());
        c.race = 2;
        c.mtp = 255;
        testsupport::writeFile(home / "livetote.dat",
                               std::string(reinterpret_cast<const char*>(blocks.data()), 3 * sizeof(TOTEBLOCK)));
        online::loadtotebuffer();
        online::onlinestate.totenewdata = 1;
    }
    static std::string dump(int fields) {
        std::string out;
        for (int n = 1; n <= fields; n++) {
            const int index = screen::findfield(screen::kPtText, n);
            char buf[128] = {};
            if (index >= 0) screen::getfieldtext(index, buf, sizeof buf - 1, 0);
            std::string s = buf;
            s.erase(s.find_last_not_of(' ') + 1);
            char head[16];
            std::snprintf(head, sizeof head, "%03d %2d |", n, index >= 0 ? screen::fieldattr(index) & 0x7F : -1);
            out += head + s + "|\n";
        }
        return out;
    }
    static void golden(const std::string& name, const std::string& got) {
        const std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/" + name;
        EXPECT_TRUE(testsupport::matchesgolden(path, got)) << name << " differs from its golden file";
    }
    void picture(const std::string& name) {
        const screen::BACKBUFFER& b = screen::backbuffer;
        const platform::FRAMEVIEW view{b.pixels.data(), screen::geometry.W + 1, screen::geometry.H + 1, b.pitch};
        ASSERT_TRUE(platform::writePng("\\torvroot\\" + name, view));
        EXPECT_GT(testsupport::readFile(home / name).size(), 1000u);
        if (const char* keep = std::getenv("TORVANE_KEEP_PNG"))
            testsupport::writeFile(std::string(keep) + "/" + name, testsupport::readFile(home / name));
    }
    // The centre pixel of the first point from `from` on with the code
    // `code` (any code when negative) and, when given, the text `text`.
    static bool where(int code, const char* text, int& x, int& y, int from = 0) {
        for (int i = from; i < screen::fields.pointcount; i++) {
            const uint8_t* p = screen::pointat(i);
            if (!p || (code >= 0 && screen::pointcode(p) != code)) continue;
            if (text && std::string(screen::pointtext(p)) != text) continue;
            centre(i, x, y);
            return true;
        }
        return false;
    }
    static bool showpage(int page) {
        uint8_t p = uint8_t(page);
        return screen::showbookpage(online::kBoardBook, &p, 0) == 0;
    }
    // The stored race of `track` `race` on the last card day.
    bool readrace(const std::string& track, int race, store::RACE& out) const {
        store::RACEKEY k{};
        std::memset(&out, 0, sizeof out);
        return store::makeracekey(k, track, summary.lastdate, race) &&
               store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof out, k, &out, 1) == 1;
    }
    // Stores `r` under `track` and race number `race` of the last card day.
    bool storerace(store::RACE r, const std::string& track, int race) const {
        store::RACEKEY k{};
        if (!store::makeracekey(k, track, summary.lastdate, race)) return false;
        std::memcpy(r.header.key, k, sizeof r.header.key);
        return store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof r, k, &r, 1) > 0;
    }
    static inline std::vector<std::string> launched;
    static inline std::vector<std::pair<int, int>> clicks;
};

// Without data in 30 seconds (the clock's) the board fails: the dark text,
// the view off, the poller's flags down.
TEST_F(Board, NoDataInThirtySecondsLeavesTheBoardDark) {
    const int64_t start = clock.monotonicMs();
    EXPECT_EQ(online::livetoteboard(3), 0);
    EXPECT_EQ(online::onlinestate.toteview, online::kViewOff);
    EXPECT_GE(clock.monotonicMs() - start, 30000);
    EXPECT_TRUE(online::toteboard.firstopen);
    EXPECT_EQ(online::totestate(), online::kToteStopped);
}

// The choice page: one row a good block (the bad code skipped); the input
// running out leaves with view 6. Then the race view of the first track,
// drawn and dumped.
TEST_F(Board, ChoicePageAndRaceViewOfTheFirstTrack) {
    publish();
    EXPECT_EQ(online::livetoteboard(3), 0);
    EXPECT_EQ(online::onlinestate.toteview, online::kViewLeft);
    ASSERT_EQ(online::toteboard.rows.size(), 2u);
    golden("toteboard-choice.txt", dump(49));
    picture("bk-null-choice.png");

    online::toteboard.current = online::toteboard.rows[0];
    online::toteboard.chosen = true;
    online::onlinestate.totenewdata = 1;
    EXPECT_EQ(online::livetoteboard(1), 0);
    golden("toteboard-race.txt", dump(101));
    picture("bk-null-race.png");
    EXPECT_EQ(online::onlinestate.toteview, online::kViewBoard);
}

// The race of each row is rated quietly: ranked, with no card page shown
// or drawn over the board.
TEST_F(Board, RowsAreRatedWithoutDrawingTheCard) {
    static int cardpages = 0;
    cardpages = 0;
    engine::cardscreen.showbookpage = [](std::string_view, int) { return ++cardpages, 0; };
    engine::cardscreen.drawcard = [](const engine::CARDFIELDS&) { ++cardpages; };
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    publish();
    engine::rated = engine::RATEDSTATE{};
    ASSERT_EQ(online::toteoddsboard(), 2);
    EXPECT_EQ(cardpages, 0);
    EXPECT_EQ(+engine::tuning.batchrating, 0);
    int ranked = 0;
    for (float r : engine::rated.race.rank) ranked += r > 0;
    EXPECT_GE(ranked, 2);
}

// A block of "DUZ" finds its race under "OTH" when "DUZ" has none (never
// the other way round); a runner whose program number lies outside 1..16
// is left out of its row (the number indexes the 16 odds texts).
TEST_F(Board, DuzFallsBackToOthAndProgramsOutside1To16AreLeftOut) {
    store::RACE race;
    ASSERT_TRUE(readrace(summary.tracks[0], 1, race));
    std::memcpy(race.animal[0].program, "17", 3);
    ASSERT_TRUE(storerace(race, "OTH", 1));
    ASSERT_TRUE(storerace(race, "OTH", 2));
    ASSERT_TRUE(storerace(race, "DUZ", 2));
    const std::string d = summary.lastdate;
    const struct {
        const char* track;
        int race;
        std::string key;  // "" not found
    } cases[] = {
        {"DUZ", 1, "OTH " + d + "-01"},
        {"DUZ", 2, "DUZ " + d + "-02"},
        {"DUZ", 3, ""},
        {"OTH", 1, "OTH " + d + "-01"},
        {"OTH", 3, ""},
    };
    for (const auto& c : cases) {
        online::BOARDROW row{};
        std::memcpy(row.labeltrack, c.track, 3);
        row.race = uint16_t(c.race);
        std::string key = "unchanged";
        EXPECT_EQ(online::racelabel(row, key), c.key.empty() ? 0 : 1) << c.track << " " << c.race;
        if (!c.key.empty()) {
            EXPECT_EQ(key, c.key);
        }
    }

    std::vector<TOTEBLOCK> blocks(1);
    std::memset(blocks.data(), 0, sizeof(TOTEBLOCK));
    std::memcpy(blocks[0].track, "DUZ", 3);
    blocks[0].race = 1;
    for (int p = 0; p < online::kToteRunners; p++) std::snprintf(blocks[0].winodds[p], 4, "%d", p + 1);
    testsupport::writeFile(home / "livetote.dat", std::string(reinterpret_cast<const char*>(blocks.data()),
                                                             sizeof(TOTEBLOCK)));
    online::loadtotebuffer();
    ASSERT_EQ(online::toteoddsboard(), 1);
    const online::BOARDROW& row = online::toteboard.rows[0];
    EXPECT_EQ(std::string(row.distance).empty(), false) << "the race of the row was not loaded";
    EXPECT_EQ(+row.programs[0], 0);
    EXPECT_EQ(std::string(row.winodds[0]), "");
    const int second = std::atoi(std::string(store::fieldtext(race.animal[1].program)).c_str());
    ASSERT_TRUE(online::toteprogram(second));
    EXPECT_EQ(+row.programs[1], second);
    EXPECT_EQ(std::string(row.winodds[1]), std::to_string(second));
}

// The choice page's items in a window with the side panel: a track row
// chosen opens its race view at once (left with the right button); the
// video option's choice 1 opens that track's stream (the first line of its
// code, without its line end); refresh reads "alerts.inp" again and
// rebuilds the rows from the latest data, with no track chosen; the input
// running out leaves.
TEST_F(Board, VideoAndRefreshOnTheChoicePage) {
    const std::string t0 = summary.tracks[0];
    testsupport::writeFile(home / "tvvideostreams.dat", "ZZZhttp://video.example/zzz\r\n" + t0 +
                                                           "http://video.example/first\r\n" + t0 +
                                                           "http://video.example/second\r\n");
    publish();
    int rx = 0, ry = 0, vx = 0, vy = 0, fx = 0, fy = 0, cx = 0, cy = 0;
    ASSERT_TRUE(showpage(online::kBoardPage));
    ASSERT_TRUE(where(online::kItemRow, nullptr, rx, ry));
    ASSERT_TRUE(where(online::kItemVideo, nullptr, vx, vy));
    ASSERT_TRUE(where(online::kItemRefresh, nullptr, fx, fy));
    ASSERT_EQ(screen::showform(online::kVideoForm, 1, screen::kFormShow), 0);
    ASSERT_TRUE(where(-1, "VIDEO", cx, cy));
    // One click for each page or form shown: the clicks a user makes, one
    // at a time (clicks queued at once would all reach the first wait).
    clicks = {{rx, ry}, {-1, -1}, {vx, vy}, {cx, cy}, {fx, fy}};  // -1: the right button
    screen::winshell.sidepanel = 2;
    screen::services.drawtabpanel = [] {
        if (clicks.empty()) return;
        if (clicks.front().first < 0)
            rightclick();
        else
            click(clicks.front().first, clicks.front().second);
        clicks.erase(clicks.begin());
    };
    // While the stream opens, new alerts and new data for the first track.
    screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view arg) {
        launched.push_back(std::string(program) + " " + std::string(arg));
        testsupport::writeFile(platform::realPath(online::kAlertsFile), "TORVANE PICK 1 = 4\n");
        std::vector<TOTEBLOCK> blocks(*online::totebuffer());
        blocks[0].mtp = online::kMtpOff;
        testsupport::writeFile(platform::realPath(online::kToteFile),
                               std::string(reinterpret_cast<const char*>(blocks.data()),
                                           blocks.size() * sizeof(TOTEBLOCK)));
        online::loadtotebuffer();
    };
    EXPECT_EQ(online::livetoteboard(3), 0);
    EXPECT_EQ(online::toteboard.laststatus.rfind("5 MTP", 0), 0u) << "no race view: " << online::toteboard.laststatus;
    EXPECT_EQ(launched, std::vector<std::string>{"explorer.exe http://video.example/first"});
    EXPECT_TRUE(online::toteboard.video);
    EXPECT_EQ(online::toteboard.alerts.high[0], 4.0f);
    ASSERT_EQ(online::toteboard.rows.size(), 2u);
    EXPECT_EQ(std::string(online::toteboard.rows[0].status).rfind("THEY'RE OFF", 0), 0u)
        << online::toteboard.rows[0].status;
    EXPECT_FALSE(online::toteboard.chosen);
    EXPECT_EQ(online::onlinestate.toteview, online::kViewLeft);
    EXPECT_TRUE(clicks.empty());
}

// The race tabs beside the race view. The tote tab table of the rated rows
// fills them; the clear item (99) empties all 26; tab n makes its race
// current with its board row (the card's live odds and scratches) and
// leaves the board with the pending command that shows the race.
TEST_F(Board, RaceTabsBesideTheRaceView) {
    publish();
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    screen::winshell.sidepanel = 2;
    screen::services.drawtabpanel = [] {
        screen::fields.panelfirst = int16_t(screen::fields.pointcount);
        screen::showform("\\torvroot\\tabright.tmp", 1, screen::kFormPanel);
    };
    ASSERT_EQ(online::toteoddsboard(), 2);
    const reports::PRINTTAB& tab = reports::reportstate.tabs[0];
    EXPECT_EQ(std::string(tab.label), summary.tracks[0] + " " + summary.lastdate + " 01");
    EXPECT_EQ(+tab.toteindex, 0);
    EXPECT_EQ(+tab.racenumber, 1);
    EXPECT_EQ(+tab.METHODTYPE, builder::kMethodStandard);
    EXPECT_EQ(reports::reportstate.tabs[1].label[0], 0) << "the second row's race is not stored";

    int clearx = 0, cleary = 0, onex = 0, oney = 0;
    screen::fields = screen::FIELDSTATE{};
    ASSERT_EQ(screen::showform("\\torvroot\\tabright.tmp", 1, screen::kFormShow), 0);
    ASSERT_TRUE(where(online::kItemRaceTab, "99", clearx, cleary));
    ASSERT_TRUE(where(online::kItemRaceTab, "1", onex, oney));
    const int panel = screen::geometry.W + 1;

    online::toteboard.current = online::toteboard.rows[0];
    online::toteboard.chosen = true;
    online::toteboard.firstopen = false;
    click(clearx + panel, cleary);
    EXPECT_EQ(online::livetoteboard(1), 0);
    for (const reports::PRINTTAB& t : reports::reportstate.tabs) EXPECT_EQ(t.label[0], 0);
    EXPECT_EQ(online::onlinestate.toteview, online::kViewBoard);

    engine::cardstate = engine::CARDSTATE{};
    engine::racestate.racenumber = 7;
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    click(onex + panel, oney);
    EXPECT_EQ(online::livetoteboard(1), 0);
    EXPECT_EQ(online::onlinestate.toteview, online::kViewLeft);
    EXPECT_EQ(screen::winshell.mousecode, online::kPendingHandicap);
    EXPECT_EQ(std::string(engine::racestate.track), summary.tracks[0]);
    EXPECT_EQ(engine::racestate.racenumber, 1);
    EXPECT_EQ(+engine::cardstate.totelive, 1);
    EXPECT_EQ(engine::cardstate.toterace, 1);
    int scratched = 0;
    for (const std::string& e : engine::cardstate.toteentries) scratched += e == "SCR";
    EXPECT_EQ(scratched, 1);
}

// Every failure of the board stops the poller and tells the server: the
// server's log holds one stop notice (type 8) for each path, and the view
// is off.
class BoardServer : public Board {
protected:
    testsupport::TempDir peers;
    testpeers::HttpPeer web{peers / "web"};
    testpeers::FtpPeer ftp{peers / "ftp", "tvuser", "tvpass"};
    testpeers::TcpPeer tcp{peers / "tcp", "ok"};

    void SetUp() override {
        Board::SetUp();
        ASSERT_TRUE(web.start());
        ASSERT_TRUE(ftp.start());
        ASSERT_TRUE(tcp.start());
        testsupport::writeFile(home / "servers.txt", "SETTINGSHOST=" + web.address() + "\n");
        online::reloadservers();
        web.serve("meterobj.txt", testpeers::settingsfile({"1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                           tcp.address(), "tvuser", "tvpass", ftp.host(),
                                                           "www.dl.example", "NONE"}));
        screen::online = screen::ONLINE{};
        screen::services.serverexchange = online::serverexchange;
        screen::services.sendframe = online::sendframe;
        online::exchangelimits() = online::EXCHANGELIMITS{};
        online::exchangelimits().pumpMs = 10;
        online::exchangelimits().failPauseMs = 10;
    }
    void TearDown() override {
        online::checkconnection(online::kConnectClose);
        screen::services.serverexchange = nullptr;
        screen::services.sendframe = nullptr;
        if (screen::online.socket >= 0) platform::closeSocket(screen::online.socket);
        screen::online = screen::ONLINE{};
        online::exchangelimits() = online::EXCHANGELIMITS{};
        tcp.stop();
        ftp.stop();
        web.stop();
        Board::TearDown();
        online::reloadservers();
    }
    // The stop notices in the server's log once it holds `n` of them (the
    // peer logs after the client has moved on), waiting at most ten seconds.
    size_t stops(size_t n) const {
        size_t got = 0;
        for (int i = 0; i < 1000; i++) {
            got = 0;
            for (const std::string& line : tcp.frames()) got += line.rfind("8 ", 0) == 0;
            if (got >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return got;
    }
};

TEST_F(BoardServer, EveryFailureStopsThePollerAndSendsTheStopNotice) {
    const struct {
        const char* path;
        int mode;
        int data;  // 0 none, 1 only a block with a bad track code, 2 the three blocks
        const char* text;
        bool chosen = false;  // a track chosen whose block the tote data no longer has
    } cases[] = {
        {"no data in 30 seconds", 3, 0, online::kToteDark},
        {"no board rows", 3, 1, online::kToteUnavailable},
        {"a race view with no track chosen", 1, 2, online::kToteNotStarted},
        {"a race view of a track without tote data", 1, 2, online::kToteNotBegun, true},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        online::toteboard = online::TOTEBOARD{};
        online::onlinestate.totestate = online::kToteRunning;  // as a poller that runs
        online::onlinestate.lasttype = online::kRequestToteStart;
        online::onlinestate.totenewdata = 0;
        platform::deleteFile(online::kToteFile);
        online::loadtotebuffer();
        if (c.data == 1) {
            std::string block(sizeof(TOTEBLOCK), '\0');
            std::memcpy(block.data(), "A/B", 3);
            testsupport::writeFile(home / "livetote.dat", block);
            online::loadtotebuffer();
            online::onlinestate.totenewdata = 1;
        } else if (c.data == 2) {
            publish();
        }
        if (c.chosen) {
            online::toteboard.chosen = true;
            online::toteboard.current.block = 99;
        }
        EXPECT_EQ(online::livetoteboard(c.mode), 0);
        EXPECT_EQ(screen::forms.notice, c.text);
        EXPECT_EQ(online::totestate(), online::kToteStopped);
        EXPECT_EQ(+online::onlinestate.totefetch, 0);
        EXPECT_EQ(online::onlinestate.toteview, online::kViewOff);
        EXPECT_TRUE(online::toteboard.firstopen);
        EXPECT_EQ(stops(++n), n);
    }
}

} // namespace
