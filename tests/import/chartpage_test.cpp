// Whole pages through the first-layout chart importer: the hand-written pages
// of tests/fixtures/pages (which pin the markers) and pagegen pages. What
// each race read is taken from the importer's end-of-race hook; where the
// page ends up and the import log are read from the home.
#include "engine/charterrors.h"
#include "import/cards/cardfile.h"
#include "import/html/chart.h"
#include "import/html/importpage.h"
#include "import/html/page.h"
#include "import/importstate.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/import/pagefixture.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/pagegen/pagegen.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace importer;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

constexpr const char* kName = "AQU20240105C.HTM";
constexpr const char* kTrackFolder = "\\torvroot\\rebuild\\AQU";
constexpr const char* kChartsFolder = "\\torvroot\\charts";

// What the importer made of one race.
struct SEEN {
    int number = 0;
    std::string type;
    int yards = 0;
    char surface = 0;
    float purse = 0;
    std::vector<std::string> splits;
    bool pencil = false;
    bool stored = false;
    std::string firstname;  // the race's first starter slot
};
std::vector<SEEN> seen;

void record(const CHARTRACE& w) {
    SEEN s;
    s.number = w.racenumber;
    s.type = std::string(store::fieldtext(w.race.header.racetype));
    s.yards = w.race.header.distance;
    s.surface = w.race.header.surface;
    s.purse = w.race.header.purse;
    for (int i = 0; i < splitcount(w.splits); i++) s.splits.push_back(w.splits.pcalls[i]);
    s.pencil = w.splits.pencil;
    s.stored = w.stored;
    s.firstname = std::string(store::fieldtext(w.race.animal[0].name));
    seen.push_back(s);
}

std::vector<int> numbers() {
    std::vector<int> out;
    for (const SEEN& s : seen) out.push_back(s.number);
    return out;
}

std::string fixture(const char* name) {
    return readFile(std::string(TORVANE_SOURCE_DIR) + "/tests/fixtures/pages/" + name);
}

using pagetest::made;

class ChartPage : public pagetest::ChartImportTest {
protected:
    ChartPage() : ChartImportTest(kName, "AQU", "20240105") {}
    void SetUp() override {
        seen.clear();
        ChartImportTest::SetUp();
        chartraceend = record;
        platform::makeFolder("\\torvroot\\rebuild\\INVALID");
    }
    // Writes the page into the folder (a logical path under the home) and
    // imports it.
    void import(const std::string& bytes, const char* folder = kTrackFolder, const char* name = kName,
                const char* cardpath = "") {
        writeFile(real(folder) + "/" + name, bytes);
        PAGE page = describepage(folder, name);
        page.cardpath = cardpath;
        EXPECT_EQ(importpage(page), 1);
        engine::closechartlog();
    }
    std::string real(const std::string& logical) const {
        std::string rel = logical.substr(std::strlen("\\torvroot\\"));
        for (char& c : rel)
            if (c == '\\') c = '/';
        return home / rel;
    }
    std::string processing(const char* folder = kTrackFolder) const {
        return std::string("Processing ") + folder + "\\" + kName + "\n";
    }
};

} // namespace

TEST_F(ChartPage, FixturePagesPinTheMarkers) {
    import(fixture("first-layout.htm"), kChartsFolder);
    ASSERT_EQ(numbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(seen[0].type, "C");
    EXPECT_EQ(seen[0].yards, 1320);
    EXPECT_EQ(seen[0].surface, 'D');
    EXPECT_EQ(seen[0].purse, 25000);
    EXPECT_EQ(seen[0].splits, (std::vector<std::string>{"22.91", "46.77", "58.90", "71.80"}));
    EXPECT_FALSE(seen[0].pencil);
    EXPECT_EQ(seen[1].type, "G3");
    EXPECT_EQ(seen[1].yards, 1870);
    EXPECT_EQ(seen[1].surface, 'T');
    EXPECT_EQ(seen[1].purse, 150000);
    EXPECT_EQ(seen[1].splits, (std::vector<std::string>{"23.40", "47.30", "71.60", "96.90", "103.50"}));
    // Moved from the download folder into the track's folder.
    EXPECT_TRUE(exists(home / (std::string("rebuild/AQU/") + kName)));
    EXPECT_FALSE(exists(home / (std::string("charts/") + kName)));

    // The vendor's web host marks the layout too.
    seen.clear();
    import(fixture("vendor-host.htm"));
    ASSERT_EQ(numbers(), (std::vector<int>{5}));
    EXPECT_EQ(seen[0].type, "A");
    EXPECT_EQ(seen[0].yards, 1210);
    EXPECT_EQ(seen[0].surface, 't');
    EXPECT_TRUE(seen[0].pencil);  // no splits for a distance with calls
    EXPECT_EQ(log(), processing() + "NOT ENOUGH SPLIT TIMES Chart: d:" + kTrackFolder + "\\" + kName +
                         "#R5 Dist: 1210 PCALLS: 0, INDICES: 3\n");
}

TEST_F(ChartPage, OtherLayoutsAreLeftAlone) {
    const std::string bytes = made("page marker=none\nrace number=1 conditions=\"SIX FURLONGS.\"");
    import(bytes, kChartsFolder);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(readFile(home / (std::string("charts/") + kName)), bytes);
    EXPECT_FALSE(exists(home / (std::string("rebuild/AQU/") + kName)));
    EXPECT_EQ(log(), processing(kChartsFolder));
}

// Pages of the second layout go to its importer: a race without its horse
// table is bad and the page is filed under its track; a page without its race
// cuts (" - Race 1") goes into INVALID.
TEST_F(ChartPage, SecondLayoutPagesGoToItsImporter) {
    const std::string second = fixture("second-layout.htm");
    import(second, kChartsFolder);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(exists(home / (std::string("charts/") + kName)));
    EXPECT_EQ(readFile(home / (std::string("rebuild/AQU/") + kName)), second);
    EXPECT_EQ(log().rfind(processing(kChartsFolder), 0), 0u) << log();
    EXPECT_NE(log().find("Unable to Convert Race AQU 20240105-01"), std::string::npos) << log();

    const std::string uncut = made("page marker=chart2\nrace number=1 conditions=\"SIX FURLONGS.\"");
    import(uncut, kChartsFolder);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(readFile(home / (std::string("rebuild/INVALID/") + kName)), uncut);
}

TEST_F(ChartPage, ShiftedPageImportsAsPlainAndIsPlainOnDisk) {
    const std::string description(pagegen::sample("chart1"));
    const std::string plain = made(description);
    import(plain);
    const std::vector<SEEN> first = seen;
    ASSERT_EQ(numbers(), (std::vector<int>{1, 2, 3}));

    seen.clear();
    const std::string shifted = made("page shifted=1\n" + description);
    ASSERT_NE(shifted, plain);
    import(shifted);
    ASSERT_EQ(seen.size(), first.size());
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(seen[i].type, first[i].type);
        EXPECT_EQ(seen[i].yards, first[i].yards);
        EXPECT_EQ(seen[i].splits, first[i].splits);
    }
    EXPECT_EQ(readFile(home / (std::string("rebuild/AQU/") + kName)), plain);
}

TEST_F(ChartPage, PagesWithoutRacesOrCutOffGoToInvalid) {
    import(made("page track=AQU date=20240105\n"), kChartsFolder);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(exists(home / (std::string("rebuild/INVALID/") + kName)));
    EXPECT_FALSE(exists(home / (std::string("charts/") + kName)));

    // The races before the interrupted one are read; the page is set aside
    // beside the one of its name set aside before.
    const std::string cut = made(std::string(pagegen::sample("chart1")) + "interrupted\n");
    import(cut, kChartsFolder);
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(readFile(home / "rebuild/INVALID/AQU20240105C-2.HTM"), cut);
    EXPECT_FALSE(exists(home / (std::string("rebuild/AQU/") + kName)));
}

// A home without the INVALID folder (as every new home is): it is made
// where the page goes, rather than the page staying where it was.
TEST_F(ChartPage, TheInvalidFolderIsMadeForTheFirstPageSetAside) {
    std::filesystem::remove_all(home / "rebuild");
    const std::string cut = made(std::string(pagegen::sample("chart1")) + "interrupted\n");
    import(cut, kChartsFolder);
    EXPECT_EQ(readFile(home / (std::string("rebuild/INVALID/") + kName)), cut);
    EXPECT_FALSE(exists(home / (std::string("charts/") + kName)));
}

TEST_F(ChartPage, RaceWithoutConditionsEndsThePage) {
    import(made("race number=1 conditions=\"SIX FURLONGS ON THE DIRT. CLAIMING.\" final=70.45\n"
                "starter program=1 post=1 name=\"Lantern Bay\" finish=1\n"
                "payoff program=1 win=4.20\n"
                "race number=2 noconditions=1\n"
                "race number=3 conditions=\"SEVEN FURLONGS ON THE DIRT. ALLOWANCE.\" final=70.45\n"
                "starter program=1 post=1 name=\"Lantern Bay\" finish=1\n"
                "payoff program=1 win=4.20\n"),
           kChartsFolder);
    EXPECT_EQ(numbers(), (std::vector<int>{1}));
    // The page ends as after its last race: filed in its track's folder.
    EXPECT_TRUE(exists(home / (std::string("rebuild/AQU/") + kName)));
}

TEST_F(ChartPage, RaceNumbersOutsideTheKeyAreBadRaces) {
    import(made("race number=0 conditions=\"SIX FURLONGS ON THE DIRT. CLAIMING.\" final=70.45\n"
                "starter program=1 post=1 name=\"Lantern Bay\" finish=1\n"
                "payoff program=1 win=4.20\n"
                "race number=100 conditions=\"SIX FURLONGS ON THE DIRT. CLAIMING.\" final=70.45\n"
                "starter program=1 post=1 name=\"Lantern Bay\" finish=1\n"
                "payoff program=1 win=4.20\n"
                "race number=99 conditions=\"SIX FURLONGS ON THE DIRT. CLAIMING.\" final=70.45\n"
                "starter program=1 post=1 name=\"Lantern Bay\" finish=1\n"
                "payoff program=1 win=4.20\n"));
    EXPECT_EQ(numbers(), (std::vector<int>{99}));
    const std::string text = log();
    EXPECT_NE(text.find(std::string("\nBAD RACE in ") + kName + ", Unable to Convert Race AQU 20240105-00\n"),
              std::string::npos);
    EXPECT_NE(text.find(std::string("\nBAD RACE in ") + kName + ", Unable to Convert Race AQU 20240105-100\n"),
              std::string::npos);
}

TEST_F(ChartPage, StoredRaceIsTheStartingPoint) {
    store::RACE race{};
    ASSERT_TRUE(store::makeracekey(race.header.key, "AQU", "20240105", 1));
    race.header.surface = 'T';
    store::setfield(race.animal[0].name, "ENTERED EARLIER");
    store::RACEDB& db = store::racedb;
    ASSERT_GT(store::storebykey(db.raceskey, db.races, sizeof race, race.header.key, &race, 1), 0);

    import(made("race number=1 conditions=\"SIX FURLONGS. CLAIMING.\" final=70.45\n"
                "starter program=1 post=1 name=\"Lantern Bay\" finish=1\n"
                "payoff program=1 win=4.20\n"
                "race number=2 conditions=\"SIX FURLONGS. CLAIMING.\" final=70.45\n"
                "starter program=1 post=1 name=\"Lantern Bay\" finish=1\n"
                "payoff program=1 win=4.20\n"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].stored);
    // The chart's starter, whose name matches no stored one, takes the slot of
    // its post.
    EXPECT_EQ(seen[0].firstname, "LANTERN BAY");
    EXPECT_EQ(seen[0].surface, 'T');  // no surface word: the stored surface stays
    EXPECT_FALSE(seen[1].stored);
    EXPECT_EQ(seen[1].surface, 'D');
}

TEST_F(ChartPage, CardFileIsClosedAndPackedAtTheEnd) {
    const std::string cardpath = "\\torvroot\\chtcharts\\AQU20240105.CHT";
    platform::makeFolder("\\torvroot\\chtcharts");
    import(made(std::string(pagegen::sample("chart1"))), kTrackFolder, kName, cardpath.c_str());
    EXPECT_TRUE(exists(home / "chtcharts/AQU20240105C.ZIP"));
    EXPECT_FALSE(exists(home / "chtcharts/AQU20240105.CHT"));
}
