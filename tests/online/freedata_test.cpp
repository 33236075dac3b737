// The maker's archive fetch against a local web peer: the roadmap walk and
// its end, the cutoff, the stored-card rules with and without
// "noupdates.txt", the pay-data chart route, and what lands in "charts".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "import/importstate.h"
#include "online/freedata.h"
#include "online/services.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "tests/online/onlinefixture.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

using onlinetest::OnlineTest;

// 2026-12-13 12:00 UTC: today 20261213, the cutoff 20261205.
constexpr int64_t kToday = 1797163200;

// The roadmap of the route tests, and the cards stored beside it.
const std::vector<std::string> kEntries = {
    "AQU20261204C.ZIP",  // the day before the cutoff
    "AQU20261205C.ZIP",  // the cutoff day, no card stored
    "CD20261205C.ZIP",   // a two-letter code, no card stored
    "AQU20261206C.ZIP",  // stored, result below 0
    "AQU20261207C.ZIP",  // stored, result 0
    "CD20261208C.ZIP",   // stored (two blanks in its key), result above 0
    "AQU20261207E.ZIP",  // stored, before today
    "CD20261214E.ZIP",   // stored, after today
    "AQU20261215E.ZIP",  // no card stored
    "BEL20261210C.ZIP",  // a track not chosen, stored, result 0
};
const struct {
    const char* track;
    const char* date;
    float result;
} kCards[] = {
    {"AQU", "20261206", -1.0f}, {"AQU", "20261207", 0.0f}, {"CD", "20261208", 101.5f},
    {"CD", "20261214", 0.0f},   {"BEL", "20261210", 0.0f},
};

class FreeData : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        clock.advanceMs((kToday - clock.unixSeconds()) * 1000);
        importer::resetimportstate();
        importer::importstate.trackselect[store::trackindex("AQU")] = 1;
        importer::importstate.trackselect[store::trackindex("CD")] = 1;
        online::setserversetting(&online::ONLINESTATE::httphost, web.address());
        store::racedb = store::RACEDB{};
    }
    void TearDown() override {
        store::closedatabases();
        store::racedb = store::RACEDB{};
        importer::resetimportstate();
        OnlineTest::TearDown();
    }

    // A fixturegen database with the test's cards added: two races each,
    // copies of a generated race under the card's key and result value.
    void storecards() {
        fixturegen::FIXTURESPEC spec;
        spec.races = 30;
        spec.tracks = 2;
        spec.startdate = "20261201";
        spec.calcdata = false;
        fixturegen::FIXTURESUMMARY summary;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        ASSERT_EQ(store::opendatabases(1), 1);
        auto race = std::make_unique<store::RACE>();
        ASSERT_EQ(store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof(store::RACE),
                                   "A", race.get(), 0),
                  0);
        for (const auto& card : kCards)
            for (int number = 1; number <= 2; number++) {
                store::RACEKEY key;
                ASSERT_TRUE(store::makeracekey(key, card.track, card.date, number));
                std::memset(race->header.key, 0, sizeof race->header.key);
                std::memcpy(race->header.key, key, std::strlen(key));
                race->trailer.finaltime = number == 1 ? card.result : 99.0f;
                ASSERT_GT(store::storebykey(store::racedb.raceskey, store::racedb.races,
                                            sizeof(store::RACE), key, race.get(), 1),
                          0);
            }
        store::closedatabases();
    }

    // Serves the roadmap text and every archive of kEntries (its name as
    // its body).
    void serveroadmap(const std::string& text) {
        web.serve("SHARED1/I090306/roadmap.txt", text);
        for (const std::string& name : kEntries) web.serve("SHARED1/I090306/" + name, "PK" + name);
        web.clearlog();
    }
    static std::string roadmapof(const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names) text += n + "\r\n";
        return text + "\x1a";
    }

    // The archive names requested, in order, after the roadmap.
    std::vector<std::string> fetched() const {
        std::vector<std::string> names;
        const std::vector<std::string> log = web.requests();
        EXPECT_FALSE(log.empty());
        if (!log.empty()) {
            EXPECT_EQ(log[0].rfind("GET /SHARED1/I090306/roadmap.txt ", 0), 0u) << log[0];
        }
        for (size_t i = 1; i < log.size(); i++) {
            const std::string prefix = "GET /SHARED1/I090306/";
            EXPECT_EQ(log[i].rfind(prefix, 0), 0u) << log[i];
            names.push_back(log[i].substr(prefix.size(), log[i].find(' ', prefix.size()) - prefix.size()));
        }
        return names;
    }
    // The files of the charts folder, each checked to hold what was served.
    std::vector<std::string> stored() const {
        std::vector<std::string> names;
        const std::string folder = home / "charts";
        for (const std::string& name : kEntries) {
            if (!testsupport::exists(folder + "/" + name)) continue;
            EXPECT_EQ(testsupport::readFile(folder + "/" + name), "PK" + name);
            names.push_back(name);
        }
        return names;
    }
};

TEST_F(FreeData, RoadmapEntriesAreTakenApartAndTheWalkEndsAtAnythingElse) {
    const struct {
        std::string text;
        std::vector<std::string> names;  // the entries read, in order
    } cases[] = {
        {roadmapof({"AQU20261205C.ZIP", "CD20261205E.ZIP"}), {"AQU20261205C.ZIP", "CD20261205E.ZIP"}},
        {"AQU20261205C.ZIP", {"AQU20261205C.ZIP"}},          // the last entry without CR LF
        {"AQU20261205C.ZIP\r\nAQU2026120", {"AQU20261205C.ZIP"}},  // cut short
        {"AQU20261205C.ZIP\nCD20261205E.ZIP\r\n", {}},       // a bare line end
        {"AQ/20261205C.ZIP\r\n", {}},                        // a separator
        {"..U20261205C.ZIP\r\n", {}},
        {"AQU2026120/C.ZIP\r\n", {}},
        {"AQU20261305C.ZIP\r\n", {}},                        // month 13
        {"AQU20260231C.ZIP\r\n", {}},                        // 31 February
        {"AQU20261205C.EXE\r\n", {}},
        {"AQUX20261205C.ZIP\r\n", {}},                       // four letters
        {"aqu20261205C.ZIP\r\n", {}},
        {"AQU20261205C.ZIP\r\n\x1a" "CD20261205E.ZIP\r\n", {"AQU20261205C.ZIP"}},  // the end byte
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> names;
        size_t at = 0;
        online::ROADMAPENTRY e;
        // The text is copied to a buffer of its own size: nothing past it is read.
        std::vector<char> bytes(c.text.begin(), c.text.end());
        while (online::nextroadmapentry(bytes.data(), bytes.size(), at, e)) {
            names.push_back(e.name);
            EXPECT_LE(at, bytes.size());
        }
        EXPECT_EQ(names, c.names);
    }
    size_t at = 0;
    online::ROADMAPENTRY e;
    const std::string two = "CD20261205E.ZIP\r\n";
    ASSERT_TRUE(online::nextroadmapentry(two.data(), two.size(), at, e));
    EXPECT_EQ(at, 17u);
    EXPECT_EQ(e.code, "CD ");
    EXPECT_EQ(e.letters, "CD");
    EXPECT_EQ(e.date, "20261205");
    EXPECT_FALSE(e.chart);
}

TEST_F(FreeData, RangeFetchesWhatTheStoredCardsAndNoUpdatesLeaveOut) {
    storecards();
    const struct {
        bool noupdates;
        std::vector<std::string> names;
        int chartflag, entriesflag;
    } cases[] = {
        {false,
         {"AQU20261205C.ZIP", "CD20261205C.ZIP", "AQU20261206C.ZIP", "AQU20261207C.ZIP",
          "CD20261208C.ZIP", "CD20261214E.ZIP", "AQU20261215E.ZIP"},
         1, 1},
        {true, {"AQU20261205C.ZIP", "CD20261205C.ZIP", "AQU20261206C.ZIP", "AQU20261215E.ZIP"}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noupdates ? "noupdates on" : "noupdates off");
        std::filesystem::remove_all(home / "charts");
        serveroadmap(roadmapof(kEntries));
        online::onlinestate.noupdates = c.noupdates;
        int chartflag = 0, entriesflag = 0;
        EXPECT_EQ(online::freedatarange(1, 0, chartflag, entriesflag), int(c.names.size()));
        EXPECT_EQ(fetched(), c.names);
        EXPECT_EQ(stored(), [&] {
            std::vector<std::string> sorted = c.names;
            std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
                return std::find(kEntries.begin(), kEntries.end(), a) <
                       std::find(kEntries.begin(), kEntries.end(), b);
            });
            return sorted;
        }());
        EXPECT_EQ(chartflag, c.chartflag);
        EXPECT_EQ(entriesflag, c.entriesflag);
        EXPECT_EQ(testsupport::readFile(home / "roadmap.txt"), roadmapof(kEntries));
        EXPECT_EQ(store::racedb.races, -1);  // the databases it opened are closed again
    }
}

TEST_F(FreeData, PayChartsFetchOnlyStoredCardsWithoutResultsOfAnyTrack) {
    storecards();
    serveroadmap(roadmapof(kEntries));
    int chartflag = 0, entriesflag = 0;
    EXPECT_EQ(online::freechartsdownload(0, 1, chartflag, entriesflag), 3);
    const std::vector<std::string> names = {"AQU20261206C.ZIP", "AQU20261207C.ZIP", "BEL20261210C.ZIP"};
    EXPECT_EQ(fetched(), names);
    EXPECT_EQ(stored(), names);
    EXPECT_EQ(chartflag, 1);
    EXPECT_EQ(entriesflag, 0);
}

// A roadmap that cannot be had, or that breaks off, ends the route with what
// came before; an archive that cannot be had is passed over and leaves no file.
TEST_F(FreeData, AMissingShortOrBrokenRoadmapEndsCleanly) {
    const struct {
        const char* what;
        std::string roadmap;  // "" not served
        std::vector<std::string> names;
    } cases[] = {
        {"none", "", {}},
        {"short", "AQU20261205C.ZIP\r\nCD2026120", {"AQU20261205C.ZIP"}},
        {"broken", "AQU20261205C.ZIP\r\n../20261205C.ZIP\r\nCD20261205C.ZIP\r\n", {"AQU20261205C.ZIP"}},
        {"missing archive", "AQU20261211C.ZIP\r\nCD20261205C.ZIP\r\n", {"AQU20261211C.ZIP", "CD20261205C.ZIP"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home / "charts");
        std::filesystem::remove_all(peers / "web/SHARED1");
        if (!c.roadmap.empty()) serveroadmap(c.roadmap);
        web.clearlog();
        int chartflag = 0, entriesflag = 0;
        const int got = online::freedatarange(1, 0, chartflag, entriesflag);
        if (c.roadmap.empty()) {
            EXPECT_EQ(web.requests().size(), 1u);
            EXPECT_FALSE(testsupport::exists(home / "roadmap.txt"));
        } else {
            EXPECT_EQ(fetched(), c.names);
        }
        std::vector<std::string> names = stored();
        EXPECT_EQ(got, int(names.size()));
        EXPECT_EQ(chartflag, names.empty() ? 0 : 1);
        EXPECT_FALSE(testsupport::exists(home / "charts/AQU20261211C.ZIP"));
        EXPECT_FALSE(testsupport::exists(home / "charts/AQU20261211C.ZIP.part"));
    }
}

} // namespace
