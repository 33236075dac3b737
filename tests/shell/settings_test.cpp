// The settings files: the reading rules of the settings line and of the
// option files, the corrections and defaults of the start-up read, and a
// write/read round trip through the owners' variables.
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "import/importstate.h"
#include "online/services.h"
#include "reports/printtabs.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "store/racedb.h"
#include "tests/support/testsupport.h"
#include "tuning/profile.h"

namespace {

using shell::LineKind;

// Every owner of a settings value back at its start.
void resetowners() {
    engine::cardstate = engine::CARDSTATE{};
    engine::culling = engine::CULLINGSTATE{};
    engine::tuning = engine::TUNINGSTATE{};
    engine::ppstate = engine::PPSTATE{};
    engine::closeprintfile();
    engine::displays = engine::DISPLAYSTATE{};
    engine::racestate.csr = 0;
    engine::racestate.historyslots = engine::kHistorySlots;
    importer::importstate.developer = false;
    store::racedb.rebuilt = 0;
    tuning::tunestate = tuning::TUNESTATE{};
    builder::methodstate = builder::METHODSTATE{};
    reports::reportstate = reports::REPORTSTATE{};
    online::onlinestate = online::ONLINESTATE{};
    screen::input.helppage.clear();
    screen::forms.pencilmenus = 0;
    shell::settings = shell::SETTINGS{};
}

class Settings : public ::testing::Test {
  protected:
    void SetUp() override { resetowners(); }
    void TearDown() override { resetowners(); }
    testsupport::TempHome home;
};

// A settings line with the words given in place of the fields named.
std::string line(std::initializer_list<std::pair<int, const char*>> changes) {
    const char* words[shell::kSettingsFields] = {
        "PACE",         "1",   "0", "2", "3", "4", "5", "1", "14", "200", "6", "1", "1", "7", "2",
        "\\torvroot\\", "NONE"};
    for (const auto& [field, word] : changes)
        words[field] = word;
    std::string text;
    for (const char* w : words)
        text += std::string(w) + " ";
    return text;
}

// The start-up read of a home folder holding a settings line (and no copy of
// its own unless the folder is the home folder).
TEST_F(Settings, StartUpReadCorrectsAndDefaults) {
    struct CASE {
        const char* what;
        std::string text;
        std::string folder;
        int16_t field13, format;
        int32_t races;
    } cases[] = {
        {"as written", line({}), "\\torvroot\\", 7, 2, 200},
        {"NONE folder", line({{15, "NONE"}}), "\\torvroot\\", 7, 2, 200},
        {"profile folder", line({{15, "\\torvroot\\TP_T-EX-BOX4\\"}}), "\\torvroot\\TP_T-EX-BOX4\\",
         7, 2, 200},
        {"lower-case prefix", line({{15, "\\TORVROOT\\tp_mine\\"}}), "\\TORVROOT\\tp_mine\\", 7, 2,
         200},
        {"foreign folder", line({{15, "\\torvroot\\MYFOLDER\\"}}), "\\torvroot\\", 7, 2, 200},
        {"climbs out", line({{15, "\\torvroot\\TP_X\\..\\..\\etc\\"}}), "\\torvroot\\", 7, 2, 200},
        {"two folders", line({{15, "\\torvroot\\TP_X\\TP_Y\\"}}), "\\torvroot\\", 7, 2, 200},
        {"slash", line({{15, "\\torvroot\\TP_X/..\\"}}), "\\torvroot\\", 7, 2, 200},
        {"no backslash", line({{15, "\\torvroot\\TP_X"}}), "\\torvroot\\", 7, 2, 200},
        {"outside", line({{15, "/etc/TP_X\\"}}), "\\torvroot\\", 7, 2, 200},
        {"field 13 = 41", line({{13, "41"}}), "\\torvroot\\", 0, 2, 200},
        {"field 13 = -1", line({{13, "-1"}}), "\\torvroot\\", 0, 2, 200},
        {"field 14 = -1", line({{14, "-1"}}), "\\torvroot\\", 7, 0, 200},
        {"field 14 = 4", line({{14, "4"}}), "\\torvroot\\", 7, 0, 200},
        {"field 9 = 0", line({{9, "0"}}), "\\torvroot\\", 7, 2, 150},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        resetowners();
        testsupport::writeFile(home / "dbparms.fil", c.text);
        shell::readsettings();
        EXPECT_EQ(engine::tuning.profilefolder, c.folder);
        EXPECT_EQ(shell::settings.field13, c.field13);
        EXPECT_EQ(engine::displays.exportformat, c.format);
        EXPECT_EQ(tuning::tunestate.backtestraces, c.races);
        EXPECT_EQ(shell::settings.field12, 1);
        EXPECT_EQ(engine::cardstate.methodname, "PACE");
        EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodStandard);
    }
}

// The profile name's surface mode of a fresh home (no settings file yet) is
// the one a read settings file gives, so one script names one profile file
// on its first run and on its second; a mode outside 1..3 reads as 1.
TEST_F(Settings, SurfaceModeOfAFreshHomeIsTheReadOne) {
    shell::readsettings();
    EXPECT_EQ(tuning::tunestate.surfacefilter, 1);
    shell::writesettings();
    resetowners();
    shell::readsettings();
    EXPECT_EQ(tuning::tunestate.surfacefilter, 1);
    for (const char* mode : {"0", "4", "-2"}) {
        resetowners();
        testsupport::writeFile(home / "dbparms.fil", line({{3, mode}, {15, "\\torvroot\\TP_NOCOPY\\"}}));
        shell::readsettings();
        EXPECT_EQ(tuning::tunestate.surfacefilter, 1) << mode;
    }
}

// How words become fields: widths, "NONE", numbers that are not numbers,
// profile names that would leave the folder.
TEST_F(Settings, WordsBecomeFieldsAtTheirWidths) {
    // An empty text written as NONE reads back as empty, and every later
    // field stays in its place.
    EXPECT_EQ(shell::readsettingsline(line({{0, "NONE"}}), LineKind::Home), 17);
    EXPECT_EQ(engine::cardstate.methodname, "");
    EXPECT_EQ(engine::culling.classlevel, 14);
    EXPECT_EQ(engine::tuning.profilename, "");

    // Texts and numbers are cut to their widths without spilling over.
    const std::string longname(30, 'M');
    shell::readsettingsline(line({{0, longname.c_str()}, {1, "257"}, {2, "65537"}, {16, "CD.DAT"}}),
                            LineKind::Home);
    EXPECT_EQ(engine::cardstate.methodname, std::string(20, 'M'));
    EXPECT_EQ(tuning::tunestate.dateorder, 1);
    EXPECT_EQ(store::racedb.rebuilt, 1);
    EXPECT_EQ(tuning::tunestate.surfacefilter, 2);
    EXPECT_EQ(engine::tuning.profilename, "CD.DAT");

    // A word that is not a number ends the read: the fields from there on
    // keep their values.
    resetowners();
    EXPECT_EQ(shell::readsettingsline(line({{7, "X"}}), LineKind::Home), 7);
    EXPECT_EQ(engine::culling.trackcondition, 5);
    EXPECT_EQ(engine::culling.distanceclass, 0);
    EXPECT_EQ(engine::culling.classlevel, 0);

    // A short line sets only the fields it has.
    resetowners();
    EXPECT_EQ(shell::readsettingsline("APR 1 ", LineKind::Home), 2);
    EXPECT_EQ(engine::cardstate.methodname, "APR");
    EXPECT_EQ(tuning::tunestate.backtestraces, 0);
}

TEST_F(Settings, ProfileNameHoldingAPathIsDropped) {
    for (const char* name : {"..\\x.DAT", "TP_X\\CD.DAT", "../CD.DAT", "a/b.dat"}) {
        SCOPED_TRACE(name);
        resetowners();
        testsupport::writeFile(home / "dbparms.fil", line({{16, name}}));
        shell::readsettings();
        EXPECT_EQ(engine::tuning.profilename, "");
    }
}

// The profile copy: read after the home file, fields 0-15 with field 6 into
// the same-surface switch and field 1 not read back; the surface filter
// becomes 1 and the named profile is loaded.
TEST_F(Settings, ProfileCopyOverridesTheHomeFile) {
    engine::TRACKPROFILE profile{};
    profile.weight[0] = 2.5f;
    profile.filter[engine::kPpMaxRaces] = 9;
    testsupport::writeFile(home / "TP_A/CD.DAT",
                           std::string(reinterpret_cast<const char*>(&profile), sizeof profile));
    testsupport::writeFile(home / "dbparms.fil",
                           line({{15, "\\torvroot\\TP_A\\"}, {16, "CD.DAT"}}));
    testsupport::writeFile(home / "TP_A/dbparms.fil", line({{0, "BPACE"},
                                                            {1, "0"},
                                                            {3, "0"},
                                                            {6, "1"},
                                                            {8, "20"},
                                                            {15, "\\torvroot\\TP_A\\"},
                                                            {16, "XX.DAT"}}));
    shell::readsettings();
    EXPECT_EQ(engine::cardstate.methodname, "BPACE");
    EXPECT_EQ(tuning::tunestate.dateorder, 1);      // not read back from the copy
    EXPECT_EQ(tuning::tunestate.surfacefilter, 1);  // set after the copy
    EXPECT_EQ(engine::tuning.samesurface, 1);
    EXPECT_EQ(engine::culling.trackcondition, 5);  // the home file's
    EXPECT_EQ(engine::culling.classlevel, 20);
    EXPECT_EQ(engine::tuning.profilename, "CD.DAT");  // field 16 only from the home file
    EXPECT_EQ(float(engine::tuning.profile.weight[0]), 2.5f);
    EXPECT_EQ(engine::ppstate.current.option[engine::kPpMaxRaces], 9);
    EXPECT_EQ(tuning::tunestate.loadedpath, "\\torvroot\\TP_A\\CD.DAT");
    EXPECT_EQ(store::racedb.rebuilt, 0);

    // A folder without a copy: the conversion mode becomes 2.
    resetowners();
    testsupport::writeFile(home / "dbparms.fil", line({{15, "\\torvroot\\TP_B\\"}}));
    shell::readsettings();
    EXPECT_EQ(store::racedb.rebuilt, shell::kConvertAll);
}

// Which method start-up ends with.
TEST_F(Settings, MethodKindAndHelpPage) {
    builder::METHOD method{};
    std::strcpy(method.name, "APRCJ");
    const std::string bytes(reinterpret_cast<const char*>(&method), sizeof method);

    // No settings at all: the standard method, the home folder, 150 races.
    shell::readsettings();
    EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodStandard);
    EXPECT_EQ(engine::tuning.profilefolder, "\\torvroot\\");
    EXPECT_EQ(tuning::tunestate.backtestraces, 150);
    EXPECT_EQ(store::racedb.rebuilt, shell::kConvertAll);
    EXPECT_EQ(screen::input.helppage,
              std::string(shell::kHelpSite) + "/Handicapping_Tools/Select_Standard_Method.htm");

    // No settings, a default method: that method.
    resetowners();
    testsupport::writeFile(home / "cmdefault", bytes);
    shell::readsettings();
    EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodFile);
    EXPECT_STREQ(builder::methodstate.method.name, "APRCJ");
    EXPECT_EQ(screen::input.helppage,
              std::string(shell::kHelpSite) +
                  "/Handicapping_Tools/Select_Pace_Class_Jockey_Method.htm");

    // The shipped defaults stand in for a missing settings line.
    resetowners();
    testsupport::writeFile(home / "dbparms.init", line({{0, "INIT"}, {2, "1"}}));
    shell::readsettings();
    EXPECT_EQ(engine::cardstate.methodname, "INIT");
    EXPECT_EQ(store::racedb.rebuilt, shell::kConvertAll);  // the home file is no copy either
    EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodStandard);

    // METHODTYPE 2: the selected method; without "cmselected" the buffer
    // stays empty.
    resetowners();
    testsupport::writeFile(home / "dbparms.fil", line({{11, "2"}}));
    shell::readsettings();
    EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodFile);
    EXPECT_STREQ(builder::methodstate.method.name, "");
    testsupport::writeFile(home / "cmselected", bytes);
    shell::readsettings();
    EXPECT_STREQ(builder::methodstate.method.name, "APRCJ");
}

// What exit writes reads back into the same variables; texts are cut at
// their first blank, and an empty one is written as NONE.
TEST_F(Settings, WriteAndReadRoundTrip) {
    engine::cardstate.methodname = "MY METHOD";
    tuning::tunestate = {1, 2, 3, 4, 1000, 5, {}};
    store::racedb.rebuilt = 1;
    engine::culling.trackcondition = 6;
    engine::culling.distanceclass = 3;
    engine::culling.classlevel = 22;
    engine::tuning.samesurface = 1;
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    std::strcpy(builder::methodstate.method.name, "MY");
    shell::settings.field13 = 33;
    engine::displays.exportformat = 3;
    engine::tuning.profilefolder = "\\torvroot\\TP_T-EX-BOX4\\";
    engine::tuning.profilename = "";
    std::filesystem::create_directory(home / "TP_T-EX-BOX4");
    shell::writesettings();

    const std::string written = testsupport::readFile(home / "dbparms.fil");
    EXPECT_EQ(written, "MY 1 1 2 3 4 6 3 22 1000 5 2 1 33 3 \\torvroot\\TP_T-EX-BOX4\\ NONE ");
    // The copy carries the same-surface switch in field 6.
    EXPECT_EQ(testsupport::readFile(home / "TP_T-EX-BOX4/dbparms.fil"),
              "MY 1 1 2 3 4 1 3 22 1000 5 2 1 33 3 \\torvroot\\TP_T-EX-BOX4\\ NONE ");
    EXPECT_EQ(testsupport::readFile(home / "cmselected").size(), sizeof(builder::METHOD));

    const shell::SETTINGS shellbefore = shell::settings;
    resetowners();
    EXPECT_EQ(shell::readsettingsline(written, LineKind::Home), 17);
    EXPECT_EQ(engine::cardstate.methodname, "MY");
    EXPECT_EQ(tuning::tunestate.dateorder, 1);
    EXPECT_EQ(store::racedb.rebuilt, 1);
    EXPECT_EQ(tuning::tunestate.surfacefilter, 2);
    EXPECT_EQ(tuning::tunestate.distancefilter, 3);
    EXPECT_EQ(tuning::tunestate.gradefilter, 4);
    EXPECT_EQ(engine::culling.trackcondition, 6);
    EXPECT_EQ(engine::culling.distanceclass, 3);
    EXPECT_EQ(engine::culling.classlevel, 22);
    EXPECT_EQ(tuning::tunestate.backtestraces, 1000);
    EXPECT_EQ(tuning::tunestate.backtestoption, 5);
    EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodFile);
    EXPECT_EQ(shell::settings.field12, shellbefore.field12);
    EXPECT_EQ(shell::settings.field13, 33);
    EXPECT_EQ(engine::displays.exportformat, 3);
    EXPECT_EQ(engine::tuning.profilefolder, "\\torvroot\\TP_T-EX-BOX4\\");
    EXPECT_EQ(engine::tuning.profilename, "");
    EXPECT_EQ(shell::settingsline(LineKind::Home), written);

    // Any other method kind becomes the standard method and drops
    // "cmselected"; an empty folder writes both lines to the home file.
    builder::methodstate.METHODTYPE = builder::kMethodNone;
    engine::tuning.profilefolder.clear();
    shell::writesettings();
    EXPECT_FALSE(testsupport::exists(home / "cmselected"));
    EXPECT_EQ(testsupport::readFile(home / "dbparms.fil"),
              "MY 1 1 2 3 4 6 3 22 1000 5 1 1 33 3 NONE NONE ");
}

// The option files, each read with its own rule; "present" means at least
// one byte could be read.
TEST_F(Settings, OptionFiles) {
    struct CASE {
        const char* file;
        const char* text;  // nullptr: absent
        bool (*check)();
    } cases[] = {
        {"noupdates.txt", "1", [] { return online::onlinestate.noupdates == 1; }},
        {"insidenetwork.txt", "y", [] { return online::onlinestate.insidenetwork == 1; }},
        {"newwayofcounting.txt", "1", [] { return engine::tuning.counteveryrace == 1; }},
        {"newwayofcounting.txt", nullptr, [] { return engine::tuning.counteveryrace == 0; }},
        {"ivren.txt", "2.5\r\n", [] { return builder::methodstate.ivren == 2.5f; }},
        {"minhorses.txt", "123", [] { return engine::culling.minhorses == 12; }},
        {"usefieldsize.txt", "LARGE=12",
         [] { return engine::culling.small == 100 && engine::culling.large == 12; }},
        {"usefieldsize.txt", "SMALL=6\r\nLARGE=10",
         [] { return engine::culling.small == 6 && engine::culling.large == 10; }},
        {"sextype.txt", "", [] { return engine::culling.sextypetest == 0; }},
        {"sextype.txt", "1", [] { return engine::culling.sextypetest == 1; }},
        {"tup.txt", "1", [] { return reports::reportstate.indepth == 1; }},
        {"computeodds.txt", "1", [] { return engine::cardstate.computeodds == 1; }},
        {"downloadhtmls.fil", "1", [] { return online::onlinestate.downloadhtmls == 1; }},
        {"developer.xyz", "1",
         [] { return engine::racestate.historyslots == 200 && importer::importstate.developer; }},
        {"developer.xyz", nullptr,
         [] { return engine::racestate.historyslots == 40 && !importer::importstate.developer; }},
        {"UNDERDISTANCE.TXT", "6.5", [] { return engine::culling.underdistance == 6.5f; }},
        {"UNDERPTODDS.TXT", "3.25", [] { return engine::ppstate.oddslimit == 3.25f; }},
        {"ifstate.plt", "1", [] { return builder::methodstate.ifstate == 1; }},
        {"printworkouts.txt", "3", [] { return builder::methodstate.printworkouts == 3; }},
        {"printworkouts.txt", "x", [] { return builder::methodstate.printworkouts == 0; }},
        {"ratingsconvert.fil", "2 5",
         [] { return engine::racestate.csr == 2 && shell::settings.ratingsoption == 5; }},
        {"ratingsconvert.fil", "1",
         [] { return engine::racestate.csr == 1 && shell::settings.ratingsoption == 0; }},
        {"ratingsconvert.fil", "-",
         [] { return engine::racestate.csr == 0 && shell::settings.ratingsoption == 0; }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " \"" + (c.text ? c.text : "(absent)") + "\"");
        resetowners();
        engine::racestate.historyslots = 0;
        importer::importstate.developer = true;
        engine::racestate.csr = 9;
        shell::settings.ratingsoption = 9;
        if (c.text) testsupport::writeFile(home / c.file, c.text);
        shell::readmarkerfiles();
        EXPECT_TRUE(c.check());
        std::remove((home / c.file).c_str());
    }
    // Absent, the rating options stay as they are.
    engine::racestate.csr = 9;
    shell::readmarkerfiles();
    EXPECT_EQ(engine::racestate.csr, 9);

    // The pencil-method option also makes its folder.
    testsupport::writeFile(home / "olmo.txt", "1");
    shell::readmarkerfiles();
    EXPECT_EQ(screen::forms.pencilmenus, 1);
    EXPECT_TRUE(testsupport::exists(home / "PENCILMETHOD"));
}

TEST_F(Settings, UsageWordAndRatingOptionsAtExit) {
    shell::readusage();
    EXPECT_EQ(online::onlinestate.usageflags, 0);
    testsupport::writeFile(home / "statistics.fil", "4097");
    shell::readusage();
    EXPECT_EQ(online::onlinestate.usageflags, 4097);
    online::onlinestate.usageflags = 12;
    shell::writeusage();
    EXPECT_EQ(testsupport::readFile(home / "statistics.fil"), "12");

    engine::racestate.csr = 2;
    shell::settings.ratingsoption = 5;
    shell::writeratingsconvert();
    EXPECT_EQ(testsupport::readFile(home / "ratingsconvert.fil"), "1 5\n");
    EXPECT_EQ(engine::racestate.csr, 1);
}

} // namespace
