// One day's sources stored in every order: the chart's result stays stored
// whatever comes after it (the entries page, the card, a history file
// written before the result, the history rebuild), and what comes after
// may only fill what the stored race lacks.
#include "converter/convertdrf.h"
#include "converter/convstate.h"
#include "import/cards/history.h"
#include "store/keepresult.h"
#include "store/reftables.h"
#include "tests/import/pagefixture.h"
#include "tools/drfgen/drfgen.h"

#include <gtest/gtest.h>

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

class ImportOrders : public pagetest::ChartImportTest, public ::testing::WithParamInterface<ORDER> {
protected:
    ImportOrders() : ChartImportTest("AQU20240105C.HTM", "AQU", "20240105") {}

    void page(const char* sample) {
        pagegen::PAGEFILE made;
        std::string error;
        ASSERT_TRUE(pagegen::generate(pagegen::sample(sample), made, error)) << error;
        platform::makeFolder(kChartsFolder);
        testsupport::writeFile(home / ("charts/" + made.name), made.bytes);
        EXPECT_EQ(importer::importpage(importer::describepage(kChartsFolder, made.name.c_str())), 1);
        engine::closechartlog();
    }
    void card() {
        drfgen::DRFFILES files;
        std::string error;
        ASSERT_TRUE(drfgen::generate(kCardText, files, error)) << error;
        testsupport::writeFile(home / "inpfiles/AQU01052024.DRF", files.drf);
        converter::resetconvstate();
        std::string path = "\\torvroot\\inpfiles\\AQU01052024.DRF";
        EXPECT_EQ(converter::convertdrf(path), converter::kConvertDone) << converter::convstate.lasterror;
    }
    void run(Step step) {
        switch (step) {
        case kEntries: page("entries"); break;
        case kChart: page("chart1"); break;
        case kCard: card(); break;
        case kExport: {
            char track[8] = "AQU";
            importer::writemonthhistory(track, 1, 2024);
            ASSERT_TRUE(testsupport::exists(home / "importeddata/R202401.AQU"));
            break;
        }
        case kImport: EXPECT_GT(importer::importmonthhistory("AQU202401").races, 0); break;
        case kRebuild:
            importer::importstate.trackselect[store::trackindex("AQU")] = 1;
            EXPECT_GT(importer::rebuildhistory(0).races, 0);
            break;
        }
    }
};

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
    EXPECT_FLOAT_EQ(race.trailer.finaltime, 71.80f);
    EXPECT_FLOAT_EQ(race.trailer.pays[0][0], 6.20f);
    const store::ANIMAL* light = nullptr;
    for (int s = 0; s < store::kSlots; s++)
        if (pagetest::fieldstring(race.animal[s].name, sizeof race.animal[s].name) == "HARBOR LIGHT") {
            light = &race.animal[s];
            EXPECT_EQ(race.trailer.finish[s], 1);
        }
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->odds, 2.10f);
    // The morning line came only with the entries page or the card.
    if (entries || card) {
        EXPECT_GT(light->mlodds, 0.0f);
    }
    // The chart's outing of the day (stored on the free set) keeps its finish.
    store::OUTING o;
    if (storedouting("HARBOR LIGHT", o)) {
        EXPECT_EQ(o.position[store::kCallFinish], 1);
        EXPECT_FLOAT_EQ(o.odds, 2.10f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    OneDay, ImportOrders,
    ::testing::Values(ORDER{"EntriesThenChart", {kEntries, kChart}}, ORDER{"ChartThenEntries", {kChart, kEntries}},
                      ORDER{"CardThenChart", {kCard, kChart}}, ORDER{"ChartThenCard", {kChart, kCard}},
                      ORDER{"HistoryImportBeforeChart", {kEntries, kExport, kImport, kChart}},
                      ORDER{"HistoryImportAfterChart", {kEntries, kExport, kChart, kImport}},
                      ORDER{"RebuildAfterChart", {kEntries, kExport, kChart, kRebuild}}),
    [](const ::testing::TestParamInfo<ORDER>& info) { return std::string(info.param.name); });

} // namespace
