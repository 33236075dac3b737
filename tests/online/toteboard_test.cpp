// The live tote board's rules: "alerts.inp", odds values and attributes,
// status texts, the date of the races shown, and the board rows of blocks
// with a bad track code or program number; then the board itself on the
// null window over a generated database (the choice page and a race view,
// with a picture).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/raceimage.h"
#include "online/toteboard.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "screen/backbuffer.h"
#include "screen/fields.h"
#include "screen/geometry.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/screen/formfixture.h"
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
        for (const char* f : {"DOGS.BK", "video.plt", "basignup.plt"})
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
        launched.clear();
        screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view arg) {
            launched.push_back(std::string(program) + " " + std::string(arg));
        };
    }
    void TearDown() override {
        online::toteboard = online::TOTEBOARD{};
        online::onlinestate = online::ONLINESTATE{};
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
    static inline std::vector<std::string> launched;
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

} // namespace
