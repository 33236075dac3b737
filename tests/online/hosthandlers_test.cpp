// The request handlers of the hosting mode, served by the program's own
// dispatcher on a real listener on the loopback: a fixturegen database with
// today's cards of a few tracks, one table of requests and the exact reply
// bytes, then the settings the requests change and the requests refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builder/method.h"
#include "engine/culling.h"
#include "online/hosthandlers.h"
#include "platform/files.h"
#include "screen/fields.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/tracklist.h"
#include "tests/online/hostclient.h"
#include "tools/fixturegen/fixturegen.h"
#include "tuning/profile.h"

namespace {

using hosttest::frame;

constexpr int64_t kToday = 1797163200;  // 2026-12-13 12:00 UTC

// A race stored for the test: its card, number and what its record shows.
struct RACEROW {
    const char* track;
    const char* date;
    int number;
    int16_t yards;
    const char* type;
    float purse;
    int entries;
    const char* agesex;
};
constexpr RACEROW kRaces[] = {
    {"GF", "20261213", 1, 1320, "CL", 12500.75f, 7, "3U"},
    {"GF", "20261213", 2, 1540, "AL", 30000.0f, 12, "3UF"},
    {"GF", "20261213", 4, 1870, "MS", 8000.0f, 5, "2F"},
    {"AQU", "20261213", 3, 1760, "ST", 150000.0f, 9, "3U"},
    {"AP", "20261213", 9, 1100, "CL", 5000.0f, 6, "3U"},
    {"ATL", "20261214", 1, 1320, "CL", 5000.0f, 6, "3U"},   // tomorrow only
    {"BOI", "20261212", 5, 1320, "CL", 5000.0f, 6, "3U"},   // yesterday only
    {"GF", "20261214", 1, 1320, "CL", 5000.0f, 6, "3U"},    // GF's next card
};

class HostHandlers : public hosttest::Serving {
protected:
    void SetUp() override {
        Serving::SetUp();
        clock.advanceMs((kToday - clock.unixSeconds()) * 1000);
        testsupport::writeFile(home / "racelist.plt",
                               testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/racelist.plt"));
        storeraces();
        // The track list, unsorted; SAR has no races at all.
        char codes[store::kTrackListEntries][4] = {};
        const char* listed[] = {"GF ", "SAR", "AQU", "BOI", "AP ", "ATL"};
        for (size_t i = 0; i < std::size(listed); i++) std::memcpy(codes[i], listed[i], 3);
        testsupport::writeFile(home / "dbtracks", std::string(reinterpret_cast<const char*>(codes), sizeof codes));
        // Two method files, and one that is no method.
        platform::makeFolder("\\torvroot\\methods");
        writemethod("PACE", "Pace and class");
        writemethod("ALPHA", "The first of all, its description long");
        ASSERT_EQ(store::opendatabases(1), 1);
        ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    }
    void TearDown() override {
        Serving::TearDown();
        store::closedatabases();
        store::racedb = store::RACEDB{};
    }

    static void writemethod(const char* name, const char* description) {
        builder::METHOD m;
        std::memset(&m, 0, sizeof m);
        std::strcpy(m.name, name);
        std::strcpy(m.description, description);
        ASSERT_GT(builder::writemethod(m), 0);
    }

    // A fixturegen database, and a generated race stored again under each
    // card of kRaces with the row's fields.
    void storeraces() {
        fixturegen::FIXTURESPEC spec;
        spec.races = 12;
        spec.tracks = 1;
        spec.startdate = "20261101";
        spec.calcdata = false;
        fixturegen::FIXTURESUMMARY summary;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        ASSERT_EQ(store::opendatabases(1), 1);
        auto race = std::make_unique<store::RACE>();
        ASSERT_EQ(store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof(store::RACE), "A",
                                   race.get(), 0),
                  0);
        for (const RACEROW& r : kRaces) {
            store::RACEKEY key;
            ASSERT_TRUE(store::makeracekey(key, r.track, r.date, r.number));
            std::memset(race->header.key, 0, sizeof race->header.key);
            std::memcpy(race->header.key, key, std::strlen(key));
            std::memcpy(race->header.racetype, r.type, 2);
            race->header.distance = r.yards;
            race->header.purse = r.purse;
            std::memset(race->header.agesex, 0, sizeof race->header.agesex);
            std::memcpy(race->header.agesex, r.agesex, std::strlen(r.agesex));
            for (int i = 0; i < store::kSlots; i++)
                std::strcpy(race->animal[i].name, i < r.entries ? "HORSE" : "");
            ASSERT_GT(store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof(store::RACE), key,
                                        race.get(), 1),
                      0);
        }
        store::closedatabases();
    }

    // `text` as a record of `width` bytes: blank-padded, a zero byte last.
    static std::string record(std::string text, size_t width) {
        text.resize(width - 1, ' ');
        return text + '\0';
    }
    static std::string field(int n) {
        char text[100] = {};
        screen::getfieldtext(screen::findfield(screen::kPtText, n), text, sizeof text, 0);
        std::string t(text);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    }
};

TEST_F(HostHandlers, ListsAnswerWithTheirExactBytes) {
    const std::string gfraces = std::string(1, char(4)) + record(" 1 6.0f CL $12500 #E:7 3U", 36) +
                                record(" 2 7.0f AL $30000 #E:12 3UF", 36) + record(" 4 8.5f MS $8000 #E:5 2F", 36);
    std::string commands = "\x05";
    for (const char* c : {"BACKTEST", "DOWNLOAD", "HANDICAP", "RUN_SCRIPT", "SUPERTUNE"})
        commands += record(c, 14);
    commands += "LIVE_ODDS   ";
    const struct {
        const char* what;
        int code;
        std::string body;
        std::string reply;
    } cases[] = {
        // Tracks with a race today: the marker after a real-time track's
        // code; tomorrow's and yesterday's cards do not count.
        {"tracks", 1, "", record("AP*", 5) + record("AQU*", 5) + record("GF", 5)},
        // The count byte is the highest race, not the number of records.
        {"races of a two-letter code", 2, "GF,", gfraces},
        {"the code as listed, marker and all", 2, "GF  ,", gfraces},
        {"races of a marked code", 2, "AQU*,", std::string(1, char(3)) + record(" 3 8.0f ST $150000 #E:9 3U", 36)},
        {"a track without races today", 2, "SAR,", std::string(1, '\0')},
        {"no track code", 2, ",", std::string("\0Error", 6)},
        {"methods", 3, "", std::string(1, char(2)) + record("ALPHA The first of all, its description long", 40) +
                               record("PACE Pace and class", 40)},
        {"commands", 4, "ignored", commands},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(one(frame(c.code, c.body)).bytes, frame(c.code, c.reply));
    }
    // The command list is 86 bytes on the wire.
    EXPECT_EQ(frame(4, commands).size(), 86u);
}

TEST_F(HostHandlers, RacesFillTheRaceListForm) {
    screen::DYNPTR->keybartext[0] = 0;
    ASSERT_EQ(one(frame(2, "GF,")).bytes.size(), 3u + 1 + 3 * 36);
    EXPECT_EQ(keybar(), "Today's Available Races");
    EXPECT_EQ(field(1), "GREAT FALLS");
    EXPECT_EQ(field(2), "12-13-2026");
    // Race 2 in fields 9 to 14, race 4 from 21; race 3's row stays empty.
    const std::vector<std::string> race2 = {field(9), field(10), field(11), field(12), field(13), field(14)};
    EXPECT_EQ(race2, (std::vector<std::string>{"2", "7.0f", "AL", "30000", "12", "3UF"}));
    EXPECT_EQ(field(21), "4");
    EXPECT_EQ(field(15), "");
}

TEST_F(HostHandlers, BadTrackCodesGetTheErrorReply) {
    for (const char* body : {"AQUX,", "G1,", "G,", "A\nQ,"}) {
        SCOPED_TRACE(body);
        testing::internal::CaptureStderr();
        EXPECT_EQ(one(frame(2, body)).bytes, frame(2, std::string("\0Error", 6)));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("code 2 refused"), std::string::npos);
    }
}

} // namespace
