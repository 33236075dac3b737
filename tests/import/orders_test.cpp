// One day's sources stored in every order: the chart's result stays stored
// whatever comes after it (the entries page, the card, a history file
// written before the result, the history rebuild), and what comes after
// may only fill what the stored race lacks.
#include "converter/convertdrf.h"
#include "converter/convstate.h"
#include "import/cards/history.h"
#include "store/datasets.h"
#include "store/keepresult.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "tests/import/pagefixture.h"
#include "tools/drfgen/drfgen.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The card of the chart1 sample's first race, without results.
constexpr const char* kCardText = R"(
race track="AQU" date="20240105" number=1 distance=1320 surface="D" type="C" agesex="BUM" purse=25000
starter post=1 name="Harbor Light" program="1" jockey="Vance Mara" trainer="Holt Dorian" weight=120 mlodds=2.50
starter post=2 name="Quiet Meadow" program="2" jockey="Keller Ines" trainer="Abbot Rufus" weight=118 mlodds=3.00
starter post=3 name="Copper Trail" program="3" jockey="Lund Oskar" trainer="Marsh Tilda" weight=122 mlodds=4.00
)";

enum Step { kEntries, kChart, kCard, kExport, kImport, kRebuild };

struct ORDER {
    const char* name;
    std::vector<Step> steps;
};

// The chart page fixture for AQU 2024-01-05, with a day's sources at hand.
class DayTest : public pagetest::ChartImportTest {
protected:
    // Binds the fixture to the chart page file, the track and the date that every helper and
    // lookup in this file shares; the card texts and the generated pages must name the same track
    // and date (AQU, 2024-01-05) for their races to meet in one stored record.
    DayTest() : ChartImportTest("AQU20240105C.HTM", "AQU", "20240105") {}

    // Imports the sample page pagegen makes, from "\torvroot\charts".
    void page(const char* sample) {
        // ASSERT_TRUE returns from this helper only, so when generation fails the calling test
        // keeps running and its later checks report too.
        pagegen::PAGEFILE made;
        std::string error;
        ASSERT_TRUE(pagegen::generate(pagegen::sample(sample), made, error)) << error;
        // The page goes under the charts folder and is imported by that folder and the name
        // pagegen chose, so the two must agree; importpage returning 1 is the import this test
        // expects.
        platform::makeFolder(kChartsFolder);
        testsupport::writeFile(home / ("charts/" + made.name), made.bytes);
        EXPECT_EQ(importer::importpage(importer::describepage(kChartsFolder, made.name.c_str())), 1);
        // Closes the chart log an import may open, so the next step or test starts with it closed.
        engine::closechartlog();
    }
    // Converts the card drfgen makes of the description.
    void card(const char* text) {
        // The card is written under the DRF name this track and date give, month and day before
        // the year.
        drfgen::DRFFILES files;
        std::string error;
        ASSERT_TRUE(drfgen::generate(text, files, error)) << error;
        testsupport::writeFile(home / "inpfiles/AQU01052024.DRF", files.drf);
        // The converter's state is reset before each conversion so nothing from an earlier card
        // carries into this one; on failure its last error is printed.
        converter::resetconvstate();
        std::string path = "\\torvroot\\inpfiles\\AQU01052024.DRF";
        EXPECT_EQ(converter::convertdrf(path), converter::kConvertDone) << converter::convstate.lasterror;
    }
};

class ImportOrders : public DayTest, public ::testing::WithParamInterface<ORDER> {
protected:
    // Plays one Step; each history step checks its own outcome so a failing order shows which step
    // failed.
    void run(Step step) {
        switch (step) {
        case kEntries: page("entries"); break;
        case kChart: page("chart1"); break;
        case kCard: card(kCardText); break;
        case kExport: {
            // The track code is passed in a writable buffer; the export must leave R202401.AQU,
            // the race file for January 2024, before any later import can read it.
            char track[8] = "AQU";
            importer::writemonthhistory(track, 1, 2024);
            ASSERT_TRUE(testsupport::exists(home / "importeddata/R202401.AQU"));
            break;
        }
        // The argument names track and month together; the import must read at least one race.
        case kImport: EXPECT_GT(importer::importmonthhistory("AQU202401").races, 0); break;
        case kRebuild:
            // AQU is selected in the import state before the rebuild, and the rebuild must read at
            // least one race.
            importer::importstate.trackselect[store::trackindex("AQU")] = 1;
            EXPECT_GT(importer::rebuildhistory(0).races, 0);
            break;
        }
    }
};

// Plays the order's steps, noting whether the entries page or the card was among them, then checks
// that race 1 still holds the chart's result: final time 71.80, first payoff 6.20, Harbor Light
// first at odds 2.10.
TEST_P(ImportOrders, TheChartsResultStaysAndLaterSourcesFillWhatItLacks) {
    const ORDER& order = GetParam();
    bool entries = false, card = false;
    for (Step s : order.steps) {
        run(s);
        entries = entries || s == kEntries;
        card = card || s == kCard;
    }
    store::RACE race;
    ASSERT_TRUE(storedrace(1, race));
    EXPECT_TRUE(store::holdsresult(race));
    EXPECT_FLOAT_EQ(float(race.trailer.finaltime), 71.80f);
    EXPECT_FLOAT_EQ(float(race.trailer.pays[0][0]), 6.20f);
    const store::ANIMAL* light = nullptr;
    // The starter is found by its stored name rather than by slot position, and its finish is read
    // at that same slot index.
    for (int s = 0; s < store::kSlots; s++)
        if (pagetest::fieldstring(race.animal[s].name, sizeof race.animal[s].name) == "HARBOR LIGHT") {
            light = &race.animal[s];
            EXPECT_EQ(race.trailer.finish[s], 1);
        }
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(float(light->odds), 2.10f);
    // The morning line came only with the entries page or the card.
    if (entries || card) {
        EXPECT_GT(float(light->mlodds), 0.0f);
    }
    // The chart's outing of the day (stored on the free set) keeps its finish.
    store::OUTING o;
    // When the outing is found it must agree with the race record on finish and odds.
    if (storedouting("HARBOR LIGHT", o)) {
        EXPECT_EQ(o.position[store::kCallFinish], 1);
        EXPECT_FLOAT_EQ(float(o.odds), 2.10f);
    }
}

// Each generated test takes the ORDER's name as its suffix, so names must stay unique and fit for
// test names.
INSTANTIATE_TEST_SUITE_P(
    OneDay, ImportOrders,
    ::testing::Values(ORDER{"EntriesThenChart", {kEntries, kChart}}, ORDER{"ChartThenEntries", {kChart, kEntries}},
                      ORDER{"CardThenChart", {kCard, kChart}}, ORDER{"ChartThenCard", {kChart, kCard}},
                      ORDER{"HistoryImportBeforeChart", {kEntries, kExport, kImport, kChart}},
                      ORDER{"HistoryImportAfterChart", {kEntries, kExport, kChart, kImport}},
                      ORDER{"RebuildAfterChart", {kEntries, kExport, kChart, kRebuild}}),
    [](const ::testing::TestParamInfo<ORDER>& info) { return std::string(info.param.name); });

// ---- Every order of one day's sources stores the same records -------------

// A card of the chart1 sample's first race with what only a card gives (the
// vendor's value, power, record, days off, run style, trainer figures), and
// an empty pre-race rating, where the chart leaves 0.
constexpr const char* kFullCardText = R"(
race track="AQU" date="20240105" number=1 distance=1320 surface="D" type="C" agesex="BUM" purse=25000 value=88.5
starter post=1 name="Harbor Light" program="1" jockey="Vance Mara" trainer="Holt Dorian" weight=120 mlodds=2.50 runstyle=E power=108.98 starts=13 wins=0 places=2 shows=3 daysoff=38 f29=7 f30=0 f31=0 f32=3
starter post=2 name="Quiet Meadow" program="2" jockey="Keller Ines" trainer="Abbot Rufus" weight=118 mlodds=3.00 runstyle=S power=105.27 starts=9 wins=2 places=1 shows=1 daysoff=21
starter post=3 name="Copper Trail" program="3" jockey="Lund Oskar" trainer="Marsh Tilda" weight=122 mlodds=4.00 runstyle=P power=99.10 starts=4 wins=1 places=0 shows=1 daysoff=60
)";

// The sources SourceOrders can play; kHistorySource imports the files writehistory captured
// earlier.
enum Source { kCardSource, kChartSource, kEntriesSource, kHistorySource };

// The stored bytes of one race and of the day's outing of each of its
// starters, by key, for comparing one run's set with another's.
struct DAYRECORDS {
    // One entry per race number 1 to 3, the empty string for a race not stored, so index r always
    // means race r+1.
    std::vector<std::string> races;
    // Raw bytes of each outing found, in the slot order of the races above.
    std::vector<std::string> outings;
};

// Every test here runs once on the paid set and once on the free set.
class SourceOrders : public DayTest, public ::testing::WithParamInterface<store::DataSet> {
protected:
    void SetUp() override {
        // The paid marker file is written before DayTest::SetUp so that setup opens the paid set;
        // the assert confirms the active set matches the parameter.
        if (GetParam() == store::kPaidSet) testsupport::writeFile(home / "paydatauser.fil", store::kPaidMarkerText);
        DayTest::SetUp();
        ASSERT_EQ(store::activedataset(), GetParam());
    }
    // A new empty set, as before the first source.
    void emptyset() {
        // Deletes, recreates and reopens the databases and resets the import state, so each
        // ordering starts from an empty set; create and open must each return 1.
        store::deletedatabases();
        ASSERT_EQ(store::createdatabases(), 1);
        ASSERT_EQ(store::opendatabases(0), 1) << store::racedb.lasterror;
        importer::resetimportstate();
    }
    void run(Source source) {
        switch (source) {
        case kCardSource: card(kFullCardText); break;
        case kChartSource: page("chart1"); break;
        case kEntriesSource: page("entries"); break;
        case kHistorySource:
            // Writes the R and O files captured by writehistory back before importing; without
            // writehistory the map lookups would yield empty files.
            for (const char* letter : {"R", "O"})
                testsupport::writeFile(home / (std::string("importeddata/") + letter + "202401.AQU"), history[letter]);
            EXPECT_GT(importer::importmonthhistory("AQU202401").races, 0);
            break;
        }
    }
    // Records are copied as sizeof raw bytes, padding included, so two days compare equal only
    // when every byte matches.
    DAYRECORDS stored() const {
        DAYRECORDS day;
        for (int number = 1; number <= 3; number++) {
            store::RACE race;
            if (!storedrace(number, race)) {
                day.races.push_back("");
                continue;
            }
            day.races.emplace_back(reinterpret_cast<const char*>(&race), sizeof race);
            for (const store::ANIMAL& a : race.animal) {
                store::OUTING o;
                // Only named slots are looked up, and a starter without an outing adds nothing, so
                // outing counts can differ between runs; the test checks the counts before
                // comparing.
                if (a.name[0] && storedouting(pagetest::fieldstring(a.name, sizeof a.name).c_str(), o))
                    day.outings.emplace_back(reinterpret_cast<const char*>(&o), sizeof o);
            }
        }
        return day;
    }
    // The month's history files written from the set all three sources made.
    void writehistory() {
        for (Source s : {kCardSource, kChartSource, kEntriesSource}) run(s);
        char code[8] = "AQU";
        importer::writemonthhistory(code, 1, 2024);
        for (const char* letter : {"R", "O"}) {
            const std::string file = home / (std::string("importeddata/") + letter + "202401.AQU");
            ASSERT_TRUE(testsupport::exists(file)) << file;
            history[letter] = testsupport::readFile(file);
        }
    }
    // Keyed by the file letter, "R" or "O".
    std::map<std::string, std::string> history;
};

// The names of a race's fields whose bytes differ between two records.
std::string differences(const std::string& a, const std::string& b) {
    // Sizes differ when one side is the empty entry of a race not stored.
    if (a.size() != b.size()) return "one of them is not stored";
    std::string said;
    // Compares each field fieldsof lists for the kind at base offset at, its width being kindBytes
    // of its kind times its count; a field of animal slot 2 starts at offsetof(RACE, animal) plus
    // twice sizeof(ANIMAL) and is reported as " a2." and its name.
    auto part = [&](store::RecordKind kind, size_t at, const char* prefix) {
        for (const store::FIELDINFO& f : store::fieldsof(kind))
            if (std::memcmp(a.data() + at + f.offset, b.data() + at + f.offset, store::kindBytes(f.kind) * f.count))
                said += std::string(" ") + prefix + f.name;
    };
    // A string of RACE size is split into header, each animal slot and trailer; any other size is
    // read as an OUTING.
    if (a.size() == sizeof(store::RACE)) {
        part(store::RecordKind::RaceHeader, 0, "");
        for (int s = 0; s < store::kSlots; s++)
            part(store::RecordKind::Animal, offsetof(store::RACE, animal) + sizeof(store::ANIMAL) * s,
                 ("a" + std::to_string(s) + ".").c_str());
        part(store::RecordKind::RaceTrailer, offsetof(store::RACE, trailer), "");
    } else {
        part(store::RecordKind::Outing, 0, "");
    }
    return said;
}

// The first ordering builds the reference records; every other ordering, on its own emptied set,
// must store byte-identical races and outings.
TEST_P(SourceOrders, EveryOrderOfCardChartAndEntriesStoresTheSameRecords) {
    struct ORDERING {
        std::vector<Source> sources;
        const char* name;
    };
    const std::vector<ORDERING> orders = {
        {{kCardSource, kChartSource, kEntriesSource}, "card, chart, entries"},
        {{kCardSource, kEntriesSource, kChartSource}, "card, entries, chart"},
        {{kChartSource, kCardSource, kEntriesSource}, "chart, card, entries"},
        {{kChartSource, kEntriesSource, kCardSource}, "chart, entries, card"},
        {{kEntriesSource, kCardSource, kChartSource}, "entries, card, chart"},
        {{kEntriesSource, kChartSource, kCardSource}, "entries, chart, card"},
        {{kHistorySource, kCardSource, kChartSource, kEntriesSource}, "history, card, chart, entries"},
        {{kEntriesSource, kChartSource, kCardSource, kHistorySource}, "entries, chart, card, history"},
    };
    // History is written from a full day before the set is emptied, so the orderings with
    // kHistorySource import those files into the empty set.
    writehistory();
    emptyset();
    for (Source s : orders[0].sources) run(s);
    const DAYRECORDS first = stored();
    store::RACE race;
    ASSERT_TRUE(storedrace(1, race));
    // The card's own figures and the chart's result, both kept.
    EXPECT_FLOAT_EQ(float(race.animal[0].power), 108.98f);
    EXPECT_EQ(race.animal[0].allstats[store::kStarts], 13);
    EXPECT_EQ(int(race.animal[0].daysoff), 38);
    EXPECT_EQ(int(race.animal[0].trainerrecent[store::kStarts]), 7);
    EXPECT_FLOAT_EQ(float(race.header.vendorvalue), 88.5f);
    EXPECT_FLOAT_EQ(float(race.trailer.finaltime), 71.80f);
    EXPECT_EQ(race.trailer.finish[0], 1);
    for (size_t i = 1; i < orders.size(); i++) {
        SCOPED_TRACE(orders[i].name);
        emptyset();
        for (Source s : orders[i].sources) run(s);
        const DAYRECORDS day = stored();
        // Stops this test on a count mismatch so the indexed comparisons below stay in range.
        ASSERT_EQ(day.races.size(), first.races.size());
        for (size_t r = 0; r < day.races.size(); r++)
            EXPECT_TRUE(day.races[r] == first.races[r])
                << "race " << r + 1 << " differs from " << orders[0].name << " in" << differences(day.races[r], first.races[r]);
        ASSERT_EQ(day.outings.size(), first.outings.size());
        for (size_t o = 0; o < day.outings.size(); o++)
            EXPECT_TRUE(day.outings[o] == first.outings[o])
                << "outing " << o + 1 << " differs from " << orders[0].name << " in" << differences(day.outings[o], first.outings[o]);
    }
}

// A chart that spells a starter otherwise, over a race whose slots the first
// chart closed up (a starter scratched): the starter is the one of its post,
// every horse keeps its own card figures, and no second outing of the day is
// left for the old spelling.
TEST_P(SourceOrders, ACorrectedChartSpellingANameOtherwiseKeepsEachHorsesData) {
    // Four starters with post 2 scratched; the chart below lists programs 1, 3 and 4 only, so the
    // stored race closes up to three slots.
    static constexpr const char* kScratchCard = R"(
race track="AQU" date="20240105" number=1 distance=1320 surface="D" type="C" agesex="BUM" purse=25000 value=88.5
starter post=1 name="Harbor Light" program="1" jockey="Vance Mara" trainer="Holt Dorian" weight=120 mlodds=2.50 power=108.98 daysoff=38
starter post=2 name="Scratched One" program="2" jockey="Keller Ines" trainer="Abbot Rufus" weight=118 mlodds=6.00 power=90.10 daysoff=12
starter post=3 name="Quiet Meadow" program="3" jockey="Keller Ines" trainer="Abbot Rufus" weight=118 mlodds=3.00 power=105.27 daysoff=21
starter post=4 name="Copper Trail" program="4" jockey="Lund Oskar" trainer="Marsh Tilda" weight=122 mlodds=10.00 power=99.10 daysoff=60
)";
    // Builds the same chart description each time, differing only in the spelling given for the
    // post-3 starter.
    auto chart = [](const char* meadow) {
        return std::string(R"(page track=AQU date=20240105
race number=1 conditions="SIX FURLONGS ON THE DIRT. CLAIMING. FOR THREE YEAR OLDS AND UPWARD. CLAIMING PRICE $25,000." purse=25000 wagertypes="$1 Exacta" fractions="22.91, 46.77, 58.90" final="1:11.80" weather="Clear" track="Fast"
starter program=1 post=1 name="Harbor Light" age=4 sex=G med=L weight=120 start=1 calls="1^1 1/2,1^1,1^2" finish="1^2 1/4" time=71.80 jockey="Vance Mara" odds=2.10 trainer="Holt Dorian" comment="set the pace."
starter program=3 post=3 name=")") + meadow + R"(" age=5 sex=M med=L weight=118 start=4 calls="3^2,2^1,2^2" finish="2^1" time=72.20 jockey="Keller Ines" odds=3.20 trainer="Abbot Rufus" comment="rallied."
starter program=4 post=4 name="Copper Trail" age=4 sex=G med=L weight=122 start=2 calls="2^1,3^3,3^hd" finish="3^nk" time=72.40 jockey="Lund Oskar" odds=5.40 trainer="Marsh Tilda" comment="chased."
payoff program=1 win=6.20 place=3.40 show=2.60
payoff program=3 place=4.00 show=2.80
payoff program=4 show=3.20
wager type="$1 Exacta" combo="1-3" payoff=9.20
)";
    };
    card(kScratchCard);
    importdescribed(chart("Quiet Meadow"), true);
    // The second import spells that starter one letter short.
    importdescribed(chart("Quiet Medow"), true);

    store::RACE race;
    ASSERT_TRUE(storedrace(1, race));
    // Slots are closed up with each name kept with its program number; the fourth slot is left
    // with finish 0.
    EXPECT_EQ(pagetest::slotnames(race), (std::vector<std::string>{"HARBOR LIGHT#1", "QUIET MEADOW#3", "COPPER TRAIL#4"}));
    EXPECT_EQ(pagetest::finishes(race, 4), (std::vector<int>{1, 2, 3, 0}));
    // Power follows the horse, not the slot: slot 1 holds Quiet Meadow's 105.27 rather than the
    // scratched starter's 90.10, and slot 2 holds Copper Trail's 99.10 and 60 days off.
    const std::vector<float> power = {float(race.animal[0].power), float(race.animal[1].power),
                                      float(race.animal[2].power)};
    EXPECT_EQ(power, (std::vector<float>{108.98f, 105.27f, 99.10f}));
    EXPECT_EQ(int(race.animal[2].daysoff), 60);
    store::OUTING o;
    // No outing is left under the short spelling on either set; on the free set the outing under
    // the right spelling holds finish 2.
    EXPECT_FALSE(storedouting("QUIET MEDOW", o));
    if (GetParam() == store::kFreeSet) {
        ASSERT_TRUE(storedouting("QUIET MEADOW", o));
        EXPECT_EQ(o.position[store::kCallFinish], 2);
    }
}

INSTANTIATE_TEST_SUITE_P(BothSets, SourceOrders, ::testing::Values(store::kPaidSet, store::kFreeSet),
                         [](const ::testing::TestParamInfo<store::DataSet>& info) {
                             return std::string(info.param == store::kPaidSet ? "Paid" : "Free");
                         });

} // namespace
