// Switching between the free and the paid data set, and the push file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "store/datasets.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"

using namespace store;

namespace {

class DataSets : public ::testing::Test {
protected:
    testsupport::TempHome home;

    void SetUp() override {
        racedb = RACEDB{};
        keyrec = KEYRECSTATE{};
        dataset = DATASETSTATE{};
        ASSERT_EQ(opendatabases(1), 1);
    }
    void TearDown() override {
        pushwrite(nullptr);
        pushread(nullptr);
        closedatabases();
    }

    // Stores a race under a key naming the set it belongs to.
    void putrace(const char* track) {
        RACE r{};
        makeracekey(r.header.key, track, "20250101", 1);
        r.header.distance = 1320;
        ASSERT_GT(storebykey(racedb.raceskey, racedb.races, sizeof r, r.header.key, &r, 1), 0);
    }
    bool hasrace(const char* track) {
        RACEKEY key;
        makeracekey(key, track, "20250101", 1);
        RACE r;
        return readbykey(racedb.raceskey, racedb.races, sizeof r, key, &r, 1) == 1;
    }
    bool at(const std::string& rel) { return testsupport::exists(home / rel); }
};

TEST_F(DataSets, SwitchToPaidAndBackKeepsBothSets) {
    putrace("CD");
    testsupport::writeFile(home / "dbmethod", "catalogue");
    testsupport::writeFile(home / "dbtable1", "catalogue");
    testsupport::writeFile(home / "dbtool", "the program");   // as an installed home holds it
    testsupport::writeFile(home / "rebuild/a.drf", "free rebuild");
    testsupport::writeFile(home / "importeddata/x.htm", "free import");
    EXPECT_EQ(activedataset(), kFreeSet);

    // To the paid set, never built: an empty race database appears.
    ASSERT_TRUE(platform::makeFolder("\\torvroot\\PAYDB"));
    ASSERT_EQ(switchdataset(kPaidSet), 1);
    EXPECT_EQ(dataset.paid, kPaidSet);
    EXPECT_FALSE(hasrace("CD"));
    EXPECT_TRUE(at("FREEDB/dbraces") && at("FREEDB/dbraceskey") && at("FREEDB/dboutings"));
    EXPECT_TRUE(at("dbraces"));
    EXPECT_EQ(testsupport::readFile(home / "paydatauser.fil"),
              std::string("Pay Data User\n") + std::string(16, '\0'));
    EXPECT_TRUE(at("rebuildfree/a.drf") && at("importeddatafree/x.htm"));
    EXPECT_TRUE(at("rebuild") && at("inpfiles"));
    EXPECT_FALSE(at("rebuild/a.drf"));
    putrace("SA");
    testsupport::writeFile(home / "rebuild/p.drf", "paid rebuild");
    // What a paid rebuild that never ended kept aside goes with the paid set.
    testsupport::writeFile(home / "setbeforerebuild/dbraces", "the paid set before its rebuild");

    // Back to the free set.
    ASSERT_EQ(switchdataset(kFreeSet), 1);
    EXPECT_EQ(dataset.paid, kFreeSet);
    EXPECT_TRUE(hasrace("CD"));
    EXPECT_FALSE(hasrace("SA"));
    EXPECT_TRUE(at("PAYDB/dbraces"));
    EXPECT_FALSE(at("paydatauser.fil"));
    EXPECT_TRUE(at("rebuild/a.drf") && at("importeddata/x.htm") && at("rebuildpay/p.drf"));
    EXPECT_TRUE(at("setbeforerebuildpay/dbraces"));
    EXPECT_FALSE(at("setbeforerebuild"));

    // Switching to the set that is active only reopens: the parked set stays.
    ASSERT_EQ(switchdataset(kFreeSet), 1);
    EXPECT_TRUE(hasrace("CD"));
    EXPECT_TRUE(at("PAYDB/dbraces"));
    ASSERT_EQ(switchdataset(7), 1);
    EXPECT_TRUE(hasrace("CD"));

    // And the paid set comes back whole.
    ASSERT_EQ(switchdataset(kPaidSet), 1);
    EXPECT_TRUE(hasrace("SA"));
    EXPECT_FALSE(hasrace("CD"));
    EXPECT_EQ(testsupport::readFile(home / "setbeforerebuild/dbraces"), "the paid set before its rebuild");
    EXPECT_FALSE(at("setbeforerebuildpay"));
    ASSERT_EQ(switchdataset(kPaidSet), 1);
    EXPECT_TRUE(hasrace("SA"));
    EXPECT_TRUE(at("FREEDB/dbraces"));

    // The method catalogues never moved.
    EXPECT_EQ(testsupport::readFile(home / "dbmethod"), "catalogue");
    EXPECT_EQ(testsupport::readFile(home / "dbtable1"), "catalogue");
    EXPECT_FALSE(at("FREEDB/dbmethod") || at("PAYDB/dbmethod"));
    // Nor did the database tool of an installed home, which is no set's file.
    EXPECT_EQ(testsupport::readFile(home / "dbtool"), "the program");
    EXPECT_FALSE(at("FREEDB/dbtool") || at("PAYDB/dbtool"));
    storetest::checkKeyFiles();
}

// Each set keeps its own history folder however often the sets switch: the
// paid set's exports never take the free set's place, nor the other way.
TEST_F(DataSets, EachSetKeepsItsOwnHistoryFolder) {
    testsupport::writeFile(home / "importeddata/R202512.AQU", "free history");
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(switchdataset(kPaidSet), 1);
        EXPECT_FALSE(at("importeddata/R202512.AQU"));
        if (round == 0) testsupport::writeFile(home / "importeddata/R202508.PEN", "paid history");
        EXPECT_EQ(testsupport::readFile(home / "importeddata/R202508.PEN"), "paid history");
        ASSERT_EQ(switchdataset(kFreeSet), 1);
        EXPECT_EQ(testsupport::readFile(home / "importeddata/R202512.AQU"), "free history");
        EXPECT_FALSE(at("importeddata/R202508.PEN"));
    }
}

// A home where an earlier switch parked the database tool with a set: the
// next switch, either way, puts it back in the home folder, where the
// messages of a damaged set name it; a tool the home holds already stays,
// and so does the parked copy then (nothing is deleted).
TEST_F(DataSets, AParkedDbtoolGoesBackToTheHomeFolder) {
    const struct {
        const char* name;
        bool paidactive;     // the set active when the switch runs
        const char* parked;  // where the earlier switch left the tool
        bool homehasone;
    } cases[] = {
        {"parked with the free set", true, "FREEDB/dbtool", false},
        {"parked with the paid set", false, "PAYDB/dbtool", false},
        {"the home holds its own", true, "FREEDB/dbtool", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(switchdataset(c.paidactive ? kPaidSet : kFreeSet), 1);
        for (const char* tool : {"dbtool", "FREEDB/dbtool", "PAYDB/dbtool"}) std::filesystem::remove(home / tool);
        testsupport::writeFile(home / c.parked, "the program");
        std::filesystem::permissions(home / c.parked, std::filesystem::perms::owner_all);
        if (c.homehasone) testsupport::writeFile(home / "dbtool", "the new program");

        // Back to the other set and over again: the tool is home after the
        // first switch and stays there.
        for (int round = 0; round < 2; round++) {
            const bool topaid = (round == 0) != c.paidactive;
            ASSERT_EQ(switchdataset(topaid ? kPaidSet : kFreeSet), 1);
            EXPECT_EQ(testsupport::readFile(home / "dbtool"), c.homehasone ? "the new program" : "the program");
            EXPECT_EQ(at(c.parked), c.homehasone);
        }
        if (!c.homehasone) {
            const auto perms = std::filesystem::status(home / "dbtool").permissions();
            EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
        }
        // Switching to the set already active brings it back too.
        if (!c.homehasone) {
            std::filesystem::rename(home / "dbtool", home / c.parked);
            ASSERT_EQ(switchdataset(activedataset()), 1);
            EXPECT_EQ(testsupport::readFile(home / "dbtool"), "the program");
        }
    }
    storetest::checkKeyFiles();
}

// The marker made to name the other set than the files do (as the pay answer
// of the window's free-or-pay question once wrote it over a parked paid
// set): no switch either way replaces the parked set that holds records;
// each says why and moves nothing, and once the marker agrees again the set
// comes back whole.
TEST_F(DataSets, NoSwitchReplacesAParkedSet) {
    const struct {
        const char* name;
        int holding;  // the set that holds a race
    } cases[] = {{"paid set parked, marker written", kPaidSet}, {"free set parked, marker deleted", kFreeSet}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closedatabases();
        // Each case from a home of no set: the last case's folders go too.
        for (const char* f : {"PAYDB", "FREEDB", "paydatauser.fil", "dbraces", "dbraceskey", "rebuild", "inpfiles",
                              "rebuildfree", "inpfilesfree", "rebuildpay", "inpfilespay"})
            std::filesystem::remove_all(home / f);
        dataset = DATASETSTATE{};
        const int other = c.holding == kPaidSet ? kFreeSet : kPaidSet;
        const std::string parked = c.holding == kPaidSet ? "PAYDB/dbraces" : "FREEDB/dbraces";
        auto marknamesholding = [&] {
            if (c.holding == kPaidSet) testsupport::writeFile(home / "paydatauser.fil", kPaidMarkerText);
            else std::filesystem::remove(home / "paydatauser.fil");
        };
        ASSERT_EQ(switchdataset(c.holding), 1);
        putrace("SA");
        ASSERT_EQ(switchdataset(other), 1);
        ASSERT_TRUE(at(parked));
        const std::string kept = testsupport::readFile(home / parked);
        marknamesholding();
        for (int set : {other, c.holding}) {
            EXPECT_EQ(switchdataset(set), 1);
            EXPECT_NE(dataset.refused, "") << set;
            EXPECT_EQ(testsupport::readFile(home / parked), kept) << set;
            EXPECT_FALSE(hasrace("SA")) << set;
        }
        // The marker put back as the files have it: the switch works.
        if (c.holding == kPaidSet) std::filesystem::remove(home / "paydatauser.fil");
        else testsupport::writeFile(home / "paydatauser.fil", kPaidMarkerText);
        ASSERT_EQ(switchdataset(c.holding), 1);
        EXPECT_EQ(dataset.refused, "");
        EXPECT_TRUE(hasrace("SA"));
        EXPECT_FALSE(at(parked));
    }
    storetest::checkKeyFiles();
}

// A folder left under the name the switch would give one of the set's
// folders (a switch that stopped half-way, a copy made by hand): the switch
// says so and moves nothing, so neither set takes the other's history,
// cards or pages; with the leftover gone it works.
TEST_F(DataSets, ASwitchWhoseFolderNameIsTakenMovesNothing) {
    const struct {
        int to;                // the set the switch makes active
        const char* leftover;  // a folder already under a parked name
        const char* source;    // the active set's folder that would go there
    } cases[] = {
        {kPaidSet, "importeddatafree", "importeddata"}, {kPaidSet, "rebuildfree", "rebuild"},
        {kPaidSet, "inpfilesfree", "inpfiles"},         {kFreeSet, "importeddatapay", "importeddata"},
        {kFreeSet, "rebuildpay", "rebuild"},            {kFreeSet, "inpfilespay", "inpfiles"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leftover);
        closedatabases();
        for (const char* f : {"PAYDB", "FREEDB", "paydatauser.fil", "dbraces", "dbraceskey", "importeddata",
                              "rebuild", "inpfiles", "importeddatafree", "rebuildfree", "inpfilesfree",
                              "importeddatapay", "rebuildpay", "inpfilespay"})
            std::filesystem::remove_all(home / f);
        dataset = DATASETSTATE{};
        const int from = c.to == kPaidSet ? kFreeSet : kPaidSet;
        ASSERT_EQ(switchdataset(from), 1);
        ASSERT_EQ(switchdataset(c.to), 1);  // each set built once
        ASSERT_EQ(switchdataset(from), 1);
        putrace("AC");
        for (const char* folder : {"importeddata", "rebuild", "inpfiles"})
            testsupport::writeFile(home / (std::string(folder) + "/active.txt"), "the active set's");
        testsupport::writeFile(home / (std::string(c.leftover) + "/left.txt"), "left over");
        const std::string parked = c.to == kPaidSet ? "PAYDB/dbraces" : "FREEDB/dbraces";
        const std::string kept = testsupport::readFile(home / parked);

        EXPECT_EQ(switchdataset(c.to), 1);
        EXPECT_NE(dataset.refused.find(c.leftover), std::string::npos) << dataset.refused;
        EXPECT_EQ(activedataset(), from);
        EXPECT_TRUE(hasrace("AC"));
        EXPECT_EQ(testsupport::readFile(home / parked), kept);
        for (const char* folder : {"importeddata", "rebuild", "inpfiles"})
            EXPECT_EQ(testsupport::readFile(home / (std::string(folder) + "/active.txt")), "the active set's") << folder;
        EXPECT_EQ(testsupport::readFile(home / (std::string(c.leftover) + "/left.txt")), "left over");

        // The leftover moved away by the user: the switch parks the set whole.
        std::filesystem::rename(home / c.leftover, home / "moved-away");
        EXPECT_EQ(switchdataset(c.to), 1);
        EXPECT_EQ(dataset.refused, "");
        EXPECT_FALSE(hasrace("AC"));
        EXPECT_EQ(testsupport::readFile(home / (std::string(c.leftover) + "/active.txt")), "the active set's");
        EXPECT_FALSE(at(std::string(c.source) + "/active.txt"));
        std::filesystem::remove_all(home / "moved-away");
    }
    storetest::checkKeyFiles();
}

TEST_F(DataSets, PushFileWritesAndReadsRecordsInOrder) {
    OUTING o[3] = {};
    for (int i = 0; i < 3; i++) setfield(o[i].comment, "outing " + std::to_string(i));
    for (const OUTING& r : o) EXPECT_EQ(pushwrite(&r), 1);
    pushwrite(nullptr);
    EXPECT_EQ(testsupport::readFile(home / "pushfile.bin").size(), 3 * sizeof(OUTING));

    OUTING in;
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(pushread(&in), 1) << i;
        EXPECT_EQ(std::memcmp(&in, &o[i], sizeof in), 0) << i;
    }
    EXPECT_EQ(pushread(&in), 0);
    // A fresh read starts at the beginning; a short record ends it.
    ASSERT_EQ(pushread(&in), 1);
    EXPECT_EQ(pushread(nullptr), 0);
    testsupport::writeFile(home / "pushfile.bin", std::string(sizeof(OUTING) + 10, 'x'));
    EXPECT_EQ(pushread(&in), 1);
    EXPECT_EQ(pushread(&in), 0);

    // A new write empties the file.
    EXPECT_EQ(pushwrite(&o[2]), 1);
    pushwrite(nullptr);
    EXPECT_EQ(testsupport::readFile(home / "pushfile.bin").size(), sizeof(OUTING));
}

} // namespace

namespace {

// The home a build before left: it switched the paid set to the free one
// by the old renames, which left the paid set's history in "importeddata"
// beside the free set's in "importeddatafree", the free set active.
class OlderHome : public DataSets {
protected:
    void SetUp() override {
        DataSets::SetUp();
        ASSERT_EQ(switchdataset(kPaidSet), 1);  // each set built once
        ASSERT_EQ(switchdataset(kFreeSet), 1);
        putrace("FR");
        std::filesystem::remove_all(home / "importeddata");
        testsupport::writeFile(home / "importeddata/R202501.AQU", "the paid set's history");
        testsupport::writeFile(home / "importeddatafree/R202501.AQU", "the free set's history");
    }
};

} // namespace

// Neither history folder tells which set's it is: the switch moves nothing
// and says which names the two folders take; renamed so, the switch to the
// paid set and back carries each set's history with its set.
TEST_F(OlderHome, TheRefusedSwitchSaysWhichNameEachHistoryFolderTakes) {
    EXPECT_EQ(switchdataset(kPaidSet), 1);
    EXPECT_EQ(activedataset(), kFreeSet);
    EXPECT_TRUE(hasrace("FR"));
    EXPECT_NE(dataset.refused.find("importeddata and importeddatafree both exist; no data set was switched"),
              std::string::npos)
        << dataset.refused;
    EXPECT_EQ(dataset.notice, "Rename the paid set's history importeddatapay, the free set's importeddata");

    std::filesystem::rename(home / "importeddata", home / "importeddatapay");
    std::filesystem::rename(home / "importeddatafree", home / "importeddata");
    EXPECT_EQ(switchdataset(kPaidSet), 1);
    EXPECT_EQ(dataset.refused, "");
    EXPECT_EQ(activedataset(), kPaidSet);
    EXPECT_EQ(testsupport::readFile(home / "importeddata/R202501.AQU"), "the paid set's history");
    EXPECT_EQ(switchdataset(kFreeSet), 1);
    EXPECT_EQ(testsupport::readFile(home / "importeddata/R202501.AQU"), "the free set's history");
    EXPECT_TRUE(hasrace("FR"));
}

// What a rebuild is told of the crossed history folders is what the refused
// switch says; once they are renamed, nothing.
TEST_F(OlderHome, CrossedHistoryNamesTheFoldersAsTheSwitchDoes) {
    const CROSSEDHISTORY crossed = crossedhistory();
    EXPECT_EQ(crossed.folders, "importeddata and importeddatafree");
    EXPECT_EQ(switchdataset(kPaidSet), 1);
    EXPECT_NE(dataset.refused.find(crossed.folders), std::string::npos) << dataset.refused;
    EXPECT_EQ(crossed.advice, dataset.notice);

    std::filesystem::rename(home / "importeddata", home / "importeddatapay");
    std::filesystem::rename(home / "importeddatafree", home / "importeddata");
    EXPECT_EQ(crossedhistory().folders, "");
    EXPECT_EQ(crossedhistory().advice, "");
}

// Program files waiting in "inpfiles" on the free set (which does not
// convert them) go with it when the paid set is made active, and the
// switch says where; with none waiting it says nothing.
TEST_F(DataSets, ProgramFilesParkedWithTheFreeSetAreSaid) {
    ASSERT_EQ(switchdataset(kPaidSet), 1);
    ASSERT_EQ(switchdataset(kFreeSet), 1);
    EXPECT_EQ(dataset.notice, "");
    testsupport::writeFile(home / "inpfiles/AQU0105.DRF", "card");
    testsupport::writeFile(home / "inpfiles/GPX0105.drf", "card");
    testsupport::writeFile(home / "inpfiles/notes.txt", "not a card");
    ASSERT_EQ(switchdataset(kPaidSet), 1);
    EXPECT_EQ(dataset.notice, "Program files waiting in inpfiles parked with the free set in inpfilesfree: 2");
    EXPECT_TRUE(at("inpfilesfree/AQU0105.DRF"));
    ASSERT_EQ(switchdataset(kFreeSet), 1);
    EXPECT_EQ(dataset.notice, "");
    EXPECT_TRUE(at("inpfiles/AQU0105.DRF"));
}
