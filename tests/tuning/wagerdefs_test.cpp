// Wager definitions and wager files in a temporary home: the file name of
// each script distance class, the conversion of an old ".WAG" file field by
// field (and what a failed write keeps), a file that cannot be read, the
// derived values and the list order.
#include "tuning/wagerdefs.h"

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/raceimage.h"
#include "platform/files.h"
#include "tests/support/testsupport.h"
#include "tuning/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

namespace {

namespace fs = std::filesystem;
using engine::WAGERDEF;

class WagerFiles : public ::testing::Test {
protected:
    testsupport::TempHome home;

    void SetUp() override { reset(); }
    void TearDown() override {
        platform::failWritesAfter(-1);
        reset();
    }
    static void reset() {
        engine::tuning = engine::TUNINGSTATE{};
        engine::culling = engine::CULLINGSTATE{};
        engine::resetracestate();
        builder::methodstate = builder::METHODSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
    }
    // A dirt race of AQU at `yards`, with eight starters.
    static const store::RACEHEADER& race(int16_t yards) {
        store::RACEIMAGE& image = engine::racestate.image;
        store::RACEHEADER& h = image.header;
        h = store::RACEHEADER{};
        std::snprintf(h.key, sizeof h.key, "AQU 20260315-04");
        h.surface = 'D';
        h.distance = yards;
        for (int i = 0; i < store::kSlots; i++)
            std::memset(image.horse[i].animal.program, i < 8 ? '1' : 0, 1);
        std::snprintf(engine::racestate.track, sizeof engine::racestate.track, "AQU");
        return h;
    }
    std::string real(const std::string& rel) const { return home / rel; }
    static std::string bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
};

// ---- Names ---------------------------------------------------------------------------------

// Every script distance class under each distance choice: choices 2 and 3
// are cut to NO (the class is in the file name), YES keeps the yards; the
// choice and the class stay as they were.
TEST_F(WagerFiles, NameOfEachDistanceClass) {
    struct Case {
        int16_t choice;
        int cls;
        const char* want;
    };
    const Case cases[] = {
        {0, 0, "AQUDI_FT_.WAG"},          {0, 1, "AQUDI_FT_.WAG"},
        {0, 2, "AQUDI_FT_S_SPRINT.WAG"},  {0, 3, "AQUDI_FT_L_SPRINT.WAG"},
        {0, 4, "AQUDI_FT_SPRINT.WAG"},    {0, 5, "AQUDI_FT_ROUTE.WAG"},
        {0, 6, "AQUDI_FT_.WAG"},          {0, -1, "AQUDI_FT_.WAG"},
        {1, 1, "AQUDI_FT_1320.WAG"},      {1, 3, "AQUDI_FT_1320L_SPRINT.WAG"},
        {2, 4, "AQUDI_FT_SPRINT.WAG"},    {3, 3, "AQUDI_FT_L_SPRINT.WAG"},
        {3, 5, "AQUDI_FT_ROUTE.WAG"},
    };
    engine::tuning.profilefolder = "\\torvroot\\TP_T-EX-BOX4";
    tuning::tunestate.surfacefilter = 1;
    engine::culling.trackcondition = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.want));
        tuning::tunestate.distancefilter = c.choice;
        engine::culling.distanceclass = c.cls;
        EXPECT_EQ(tuning::wagerfilename(race(1320), c.cls), std::string("\\torvroot\\TP_T-EX-BOX4\\") + c.want);
        EXPECT_EQ(tuning::tunestate.distancefilter, c.choice);
        EXPECT_EQ(engine::culling.distanceclass, c.cls);
    }
    // The path read is upper-cased with the new extension.
    tuning::tunestate.distancefilter = 3;
    EXPECT_EQ(tuning::wagerfilepath(race(1320), 3), "\\TORVROOT\\TP_T-EX-BOX4\\AQUDI_FT_L_SPRINT.WAGER");
    EXPECT_EQ(tuning::pickswagerpath("\\torvroot\\mypicks\\Picks0315.csv"), "\\TORVROOT\\MYPICKS\\PICKS0315.WAGER");
    EXPECT_EQ(tuning::pickswagerpath("\\torvroot\\mypicks\\P.CSV"), "\\TORVROOT\\MYPICKS\\P.WAGER");
}

// ---- Conversion ------------------------------------------------------------------------------

// An old file whose record n carries values made from n in every field.
std::string oldfile() {
    std::string image(tuning::kOldWagerFileBytes, '\0');
    for (int n = 0; n < engine::kWagerDefs; n++) {
        char* r = image.data() + n * tuning::kOldWagerBytes;
        std::snprintf(r, 36, "%d/12 MC,AL", n % 8 + 1);
        const uint16_t kind = uint16_t(n % 9);
        const int16_t bets = int16_t(300 + n), hits = int16_t(n == 5 ? -2 : n);
        const float cost = 2.0f + float(n), lowest = -10.5f * float(n), unit = 1.0f + float(n % 5);
        std::memcpy(r + 36, &kind, 2);
        std::memcpy(r + 38, &bets, 2);
        std::memcpy(r + 40, &cost, 4);
        std::memcpy(r + 44, &lowest, 4);
        std::memcpy(r + 48, &unit, 4);
        std::memcpy(r + 52, &hits, 2);
        for (int k = 54; k < tuning::kOldWagerBytes; k++) r[k] = char((k * 7 + n) & 0xFF);
    }
    return image;
}

TEST_F(WagerFiles, OldFileConvertsFieldByField) {
    const std::string old = oldfile();
    testsupport::writeFile(real("AQUDI_FT_.WAG"), old);
    std::string path = "\\torvroot\\AQUDI_FT_.WAG";
    EXPECT_EQ(tuning::upgradewagerfile(path), 1);
    EXPECT_EQ(path, "\\torvroot\\AQUDI_FT_.WAGER");
    EXPECT_FALSE(testsupport::exists(real("AQUDI_FT_.WAG")));
    const std::string now = testsupport::readFile(real("AQUDI_FT_.WAGER"));
    ASSERT_EQ(now.size(), size_t(41600));
    for (int n = 0; n < engine::kWagerDefs; n++) {
        SCOPED_TRACE(n);
        const char* r = old.data() + n * tuning::kOldWagerBytes;
        WAGERDEF d;
        std::memcpy(&d, now.data() + n * 400, 400);
        EXPECT_EQ(bytes(d.ticket, 36), bytes(r, 36));
        EXPECT_EQ(+d.kind, n % 9);
        EXPECT_EQ(+d.bets, 300 + n);
        EXPECT_EQ(+d.hits, n == 5 ? -2 : n);
        EXPECT_FLOAT_EQ(+d.cost, 2.0f + float(n));
        EXPECT_FLOAT_EQ(+d.lowest, -10.5f * float(n));
        EXPECT_FLOAT_EQ(+d.unit, 1.0f + float(n % 5));
        EXPECT_EQ(bytes(reinterpret_cast<const char*>(&d) + 58, 342), bytes(r + 54, 342));
    }
    // Reading it gives the same tickets with the column numbers 1..24.
    tuning::WAGERTABLE& defs = engine::culling.wagerdefs;
    EXPECT_EQ(tuning::readwagerfile(path, defs), 1);
    EXPECT_EQ(std::string(defs[9].ticket), "2/12 MC,AL");
    for (int k = 0; k < engine::kPickRanks; k++) EXPECT_EQ(+defs[9].pickrank[k], k + 1);
}

// What stays when the conversion cannot finish: a write the disk refuses
// (at every byte of it), a ".WAGER" file already there, an old file of
// another size. The path becomes the new name in every case.
TEST_F(WagerFiles, FailedConversionKeepsTheOldFile) {
    const std::string old = oldfile();
    for (int64_t budget : {int64_t(0), int64_t(4096), int64_t(41599)}) {
        SCOPED_TRACE(budget);
        testsupport::writeFile(real("A.WAG"), old);
        std::string path = "\\torvroot\\a.wag";
        platform::failWritesAfter(budget);
        EXPECT_EQ(tuning::upgradewagerfile(path), 0);
        platform::failWritesAfter(-1);
        EXPECT_EQ(path, "\\torvroot\\a.WAGER");
        EXPECT_EQ(testsupport::readFile(real("A.WAG")), old);
        EXPECT_FALSE(testsupport::exists(real("a.WAGER")));
        EXPECT_FALSE(testsupport::exists(platform::tempName(real("a.WAGER"))));
    }
    // The disk takes it now.
    std::string path = "\\torvroot\\A.WAG";
    EXPECT_EQ(tuning::upgradewagerfile(path), 1);
    EXPECT_FALSE(testsupport::exists(real("A.WAG")));

    // A newer file is never replaced by an old one.
    const std::string newer(41600, 'n');
    testsupport::writeFile(real("B.WAGER"), newer);
    testsupport::writeFile(real("B.WAG"), old);
    path = "\\torvroot\\B.WAG";
    EXPECT_EQ(tuning::upgradewagerfile(path), 0);
    EXPECT_EQ(testsupport::readFile(real("B.WAGER")), newer);
    EXPECT_TRUE(testsupport::exists(real("B.WAG")));

    // Not an old wager file: left alone, nothing written.
    testsupport::writeFile(real("C.WAG"), old.substr(0, 41000));
    path = "\\torvroot\\C.WAG";
    EXPECT_EQ(tuning::upgradewagerfile(path), 0);
    EXPECT_EQ(path, "\\torvroot\\C.WAGER");
    EXPECT_TRUE(testsupport::exists(real("C.WAG")));
    EXPECT_FALSE(testsupport::exists(real("C.WAGER")));
    path = "\\torvroot\\D.WAGER";
    EXPECT_EQ(tuning::upgradewagerfile(path), 0);
    EXPECT_EQ(path, "\\torvroot\\D.WAGER");
}

// A file that cannot be read (missing, short, long) gives 104 empty
// definitions with every flag 1, not the table held before: what is then
// written under its name holds no other file's tickets.
TEST_F(WagerFiles, UnreadableFileGivesEmptyDefinitions) {
    tuning::WAGERTABLE& defs = engine::culling.wagerdefs;
    for (const char* content : {"", "short", static_cast<const char*>(nullptr)}) {
        for (WAGERDEF& d : defs) {
            d = WAGERDEF{};
            std::strcpy(d.ticket, "12/3");
            d.bets = 7;
            d.net = 40;
        }
        testsupport::writeFile(real("X.WAGER"), content ? content : std::string(41601, 'x'));
        if (content && !*content) fs::remove(real("X.WAGER"));
        EXPECT_EQ(tuning::readwagerfile("\\torvroot\\X.WAGER", defs), 0);
        for (const WAGERDEF& d : defs) {
            EXPECT_FALSE(tuning::wagerticketset(d));
            EXPECT_EQ(+d.bets, 0);
            EXPECT_EQ(+d.net, 0);
            EXPECT_EQ(bytes(d.weekday, 7), std::string(7, '\1'));
            EXPECT_EQ(bytes(d.raceflags, 30), std::string(30, '\1'));
            EXPECT_EQ(+d.pickrank[23], 24);
        }
    }
    EXPECT_EQ(tuning::writewagerfile("\\torvroot\\X.WAGER", defs), 1);
    const std::string written = testsupport::readFile(real("X.WAGER"));
    ASSERT_EQ(written.size(), size_t(41600));
    EXPECT_EQ(written.find("12/3"), std::string::npos);
    // A failed write keeps the file as it was.
    std::strcpy(defs[0].ticket, "1");
    platform::failWritesAfter(100);
    EXPECT_EQ(tuning::writewagerfile("\\torvroot\\X.WAGER", defs), 0);
    platform::failWritesAfter(-1);
    EXPECT_EQ(testsupport::readFile(real("X.WAGER")), written);
}

// A file cut short keeps the definitions it holds whole (102 of a file cut
// to 41,000 bytes), the rest empty.
TEST_F(WagerFiles, ACutFileKeepsItsWholeDefinitions) {
    tuning::WAGERTABLE& defs = engine::culling.wagerdefs;
    for (int n = 0; n < engine::kWagerDefs; n++) {
        tuning::emptywagerdef(defs[n]);
        std::snprintf(defs[n].ticket, sizeof defs[n].ticket, "%d", n % 8 + 1);
        defs[n].bets = n;
    }
    ASSERT_EQ(tuning::writewagerfile("\\torvroot\\C.WAGER", defs), 1);
    fs::resize_file(real("C.WAGER"), 41000);
    for (WAGERDEF& d : defs) d = WAGERDEF{};
    EXPECT_EQ(tuning::readwagerfile("\\torvroot\\C.WAGER", defs), tuning::kWagerFileCut);
    for (int n = 0; n < engine::kWagerDefs; n++) {
        EXPECT_EQ(tuning::wagerticketset(defs[n]), n < 102) << n;
        EXPECT_EQ(+defs[n].bets, n < 102 ? n : 0) << n;
        EXPECT_EQ(+defs[n].pickrank[23], 24) << n;
        EXPECT_EQ(bytes(defs[n].raceflags, 30), std::string(30, '\1')) << n;
    }
}

// ---- Derived values and order --------------------------------------------------------------

TEST(WagerFigures, FundsReturnAndWinPercentage) {
    struct Case {
        int32_t bets, hits;
        float cost, lowest, net;
        float funds, roi, winpct;
    };
    const Case cases[] = {
        {0, 0, 2, 0, 0, 2, 0, 0},            // nothing bet: the cost is the funds
        {10, 3, 2, -8, 6, 8, 30, 30},
        {4, 0, 2, -8, -8, 8, -100, 0},
        {4, 1, 0, 0, 5, 0, 0, 25},           // no cost: no return
        {4, 1, -1, 0, 5, -1, 0, 25},
        {40000, 20000, 1, -3, 400, 3, 1, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bets);
        WAGERDEF d{};
        d.bets = c.bets;
        d.hits = c.hits;
        d.cost = c.cost;
        d.lowest = c.lowest;
        d.net = c.net;
        tuning::wagerfigures(d);
        EXPECT_FLOAT_EQ(+d.funds, c.funds);
        EXPECT_FLOAT_EQ(+d.roi, c.roi);
        EXPECT_FLOAT_EQ(+d.winpct, c.winpct);
    }
}

// Definitions 0..7 with tickets (2 and 6 empty or blank) and values with
// ties; every other one is empty.
TEST(WagerOrder, ColumnsTiesAndEmptyTickets) {
    static tuning::WAGERTABLE defs;
    for (WAGERDEF& d : defs) d = WAGERDEF{};
    struct Row {
        const char* ticket;
        int32_t bets;
        float funds, net, roi, winpct;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {"1", 40000, 8, 5, 1, 10},      // more bets than 16 bits hold
        {"12/3", 30000, 4, 5, 2, 10},
        {"", 99999, 0, 99, 99, 99},      // empty: after the others
        {"   2", 30000, 4, -1, 2, 20},
        {"//123", 12, 2, 7, nan, 20},
        {"1/2", 5, nan, 7, 3, 5},
        {"          ", 50000, 1, 50, 50, 50},  // all blank: after the others
        {"3", 5, 8, 6, 3, 30},
    };
    for (int n = 0; n < 8; n++) {
        std::strcpy(defs[n].ticket, rows[n].ticket);
        defs[n].bets = rows[n].bets;
        defs[n].funds = rows[n].funds;
        defs[n].net = rows[n].net;
        defs[n].roi = rows[n].roi;
        defs[n].winpct = rows[n].winpct;
    }
    struct Case {
        int column;
        std::vector<int> first;  // the order's head; the rest follow in file order
    };
    const Case cases[] = {
        {1, {0, 1, 2, 3, 4, 5, 6, 7}},
        {0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {7, {0, 1, 2, 3, 4, 5, 6, 7}},
        {2, {0, 1, 3, 4, 5, 7, 2, 6}},   // bets; 1 and 3 tie, 5 and 7 tie
        {3, {4, 3, 1, 7, 0, 5, 2, 6}},   // funds lowest first; ties: the higher number first
        {4, {4, 5, 7, 0, 1, 3, 2, 6}},   // net; 4 and 5 tie, 0 and 1 tie
        {5, {5, 7, 1, 3, 0, 4, 2, 6}},   // return; not a number last
        {6, {7, 3, 4, 0, 1, 5, 2, 6}},   // win percentage
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        int order[engine::kWagerDefs];
        tuning::wagerorder(order, c.column, defs);
        std::vector<int> want = c.first;
        for (int n = 8; n < engine::kWagerDefs; n++) want.push_back(n);
        EXPECT_EQ(std::vector<int>(order, order + engine::kWagerDefs), want);
    }
}

} // namespace
