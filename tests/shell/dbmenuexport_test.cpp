// The database menu's export as the program wires it: TO ACCESS writes the
// two files through the export, on the current track or all; LAST 2 PPs
// writes the card's last two past performances; a format without an export
// says so.
#include "engine/displaysiface.h"
#include "engine/raceimage.h"
#include "import/convertimports.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "platform/files.h"
#include "screen/winshell.h"
#include "shell/menucommand.h"
#include "shell/startup.h"
#include "shell/wiring.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "tests/shell/screensfixture.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

class DbMenuExport : public screenstest::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        for (const char* f : {"dbmenu1.plt", "access.plt", "EXPDATES.plt", "printcsv.plt"}) copystaged(f);
        shell::installhooks();
        importer::dbmenuhooks.rerunmethod = [] { reruns++; };
        reruns = 0;
        shell::startstate.failuressaid.clear();
        engine::displays = engine::DISPLAYSTATE{};
        engine::resetracestate();
        ASSERT_EQ(store::createdatabases(), 1);
        store::closedatabases();
    }
    static inline int reruns = 0;
};

std::string firstline(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST_F(DbMenuExport, ToAccessWritesBothFilesThenRerunsTheMethod) {
    clickcode("dbmenu1.plt", 12);  // all tracks
    clickcode("dbmenu1.plt", 10);  // export
    EXPECT_EQ(importer::databasemenu(), 0);
    EXPECT_EQ(engine::displays.alltracks, 1);
    EXPECT_EQ(firstline(testsupport::readFile(home / "OUTINGS.CSV")).substr(0, 17), "PP_TRACK,PP_NAME,");
    EXPECT_EQ(firstline(testsupport::readFile(home / "RESULTS.CSV")).substr(0, 15), "R_DATE,R_TRACK,");
    EXPECT_EQ(reruns, 1);
    EXPECT_EQ(screen::forms.notice, "");
}

// With no track current (a fresh start) and not ALL, EXPORT THE DATABASE
// writes nothing over the last export and says to choose a track.
TEST_F(DbMenuExport, ToAccessWithNoTrackKeepsTheLastExport) {
    testsupport::writeFile(home / "OUTINGS.CSV", "380 MB of outings\n");
    testsupport::writeFile(home / "RESULTS.CSV", "the results\n");
    ASSERT_EQ(engine::racestate.track[0], 0);
    clickcode("dbmenu1.plt", 10);  // export
    testing::internal::CaptureStderr();
    EXPECT_EQ(importer::databasemenu(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(engine::displays.alltracks, 0);
    EXPECT_EQ(field(2), "NONE CHOSEN");  // where a track or ALL stands
    EXPECT_EQ(testsupport::readFile(home / "OUTINGS.CSV"), "380 MB of outings\n");
    EXPECT_EQ(testsupport::readFile(home / "RESULTS.CSV"), "the results\n");
    EXPECT_EQ(screen::forms.notice,
              "NO TRACK IS CHOSEN - CHOOSE ONE, OR ALL TRACKS; THE LAST EXPORT IS KEPT");
}

// On a set whose outings file is cut short the export writes nothing and
// the status line names the file, the damage and the repair in the short
// form the start-up line uses, where the whole reason ran past the line's
// end and lost the repair; standard error has the reason whole.
TEST_F(DbMenuExport, ToAccessOnADamagedSetSaysTheFileAndTheRepair) {
    testsupport::writeFile(home / "OUTINGS.CSV", "the last export's outings\n");
    const std::string outings = platform::realPath(store::kOutingsFile);
    ASSERT_GT(std::filesystem::file_size(outings), 100u);
    std::filesystem::resize_file(outings, std::filesystem::file_size(outings) - 100);
    clickcode("dbmenu1.plt", 12);  // all tracks
    clickcode("dbmenu1.plt", 10);  // export
    testing::internal::CaptureStderr();
    EXPECT_EQ(importer::databasemenu(), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string reason = std::string(store::kOutingsFile) + store::kShortDataError;
    EXPECT_NE(said.find(platform::realPathsIn(reason)), std::string::npos) << said;
    EXPECT_EQ(screen::forms.notice, shell::setfailureline(reason));
    EXPECT_NE(screen::forms.notice.find(shell::kDamageRepair), std::string::npos) << screen::forms.notice;
    EXPECT_EQ(testsupport::readFile(home / "OUTINGS.CSV"), "the last export's outings\n");
}

// LAST 2 PPs writes the current card's file and opens it in the editor.
TEST_F(DbMenuExport, LastTwoPpsWritesTheCardsFile) {
    screen::winshell.programname = "AQU 20090101-03";
    testing::internal::CaptureStderr();
    importer::dbmenuhooks.exportdata(5, false);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(screen::forms.notice, "");
    EXPECT_TRUE(testsupport::exists(home / "pencilmethod/AQU_20090101_2PP.CSV"));
    // The program's launcher, with no window to launch from, logs it.
    EXPECT_NE(said.find("launch (not started): notepad.exe \\torvroot\\pencilmethod\\AQU_20090101_2PP.CSV"),
              std::string::npos)
        << said;
}

// Without the pencil-method option EXPORT FORMAT has nothing else to offer:
// the status line says what the other format needs; with it the choice
// alternates.
TEST_F(DbMenuExport, ExportFormatSaysWhenThereIsOnlyOne) {
    screen::forms.pencilmenus = 0;
    clickcode("dbmenu1.plt", 11);
    EXPECT_EQ(importer::databasemenu(), 0);
    EXPECT_EQ(engine::displays.exportformat, 4);
    EXPECT_EQ(screen::forms.notice, "ONE EXPORT FORMAT ONLY...LAST 2 PPs NEEDS olmo.txt IN THE HOME FOLDER");
    screen::forms.notice.clear();
    screen::forms.pencilmenus = 1;
    clickcode("dbmenu1.plt", 11);
    EXPECT_EQ(importer::databasemenu(), 0);
    EXPECT_EQ(engine::displays.exportformat, 5);
    EXPECT_EQ(screen::forms.notice, "");
    screen::forms.pencilmenus = 0;
}

// A set damaged since its last commit (the outings cut short): TO ACCESS
// and LAST 2 PPs of the database menu, and Export 2PPs to CSV of the File
// menu, fail as every command on such a set does, with the file, the damage
// and the repair on the status line; the last files stay as they were.
TEST_F(DbMenuExport, ADamagedSetKeepsTheLastFiles) {
    ASSERT_EQ(store::opendatabases(0), 1);
    for (int i = 0; i < 3; i++) {
        store::OUTING o{};
        std::snprintf(o.key, sizeof o.key, "HORSE%04d-20240101", i);
        ASSERT_GT(store::storebykey(store::racedb.outingskey, store::racedb.outings, sizeof o, o.key, &o, 1), 0);
    }
    store::closedatabases();
    const std::string outings = home / "dboutings";
    std::filesystem::resize_file(outings, std::filesystem::file_size(outings) - 1000);
    const std::string twopp = "pencilmethod/AQU_20090101_2PP.CSV";
    const std::vector<std::pair<std::string, std::string>> last = {
        {"OUTINGS.CSV", "the last outings\n"}, {"RESULTS.CSV", "the last results\n"}, {twopp, "the last 2 PPs\n"}};
    platform::makeFolder("\\torvroot\\pencilmethod");
    for (const auto& [name, text] : last) testsupport::writeFile(home / name, text);
    screen::winshell.programname = "AQU 20090101-03";
    const struct {
        const char* what;
        void (*run)();
    } cases[] = {
        {"TO ACCESS", [] { importer::dbmenuhooks.exportdata(4, true); }},
        {"LAST 2 PPs", [] { importer::dbmenuhooks.exportdata(5, false); }},
        {"Export 2PPs to CSV", [] {
             screen::winshell.pendingid = 40187;
             shell::menucommand();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen::forms.notice.clear();
        launches.clear();
        testing::internal::CaptureStderr();
        c.run();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_LT(store::racedb.races, 0);
        const std::string damage = std::string(store::kOutingsFile) + store::kShortDataError;
        EXPECT_EQ(screen::forms.notice, shell::setfailureline(damage));
        // Standard error has it once a run, by the file's real path: the
        // status line says it at each command.
        EXPECT_EQ(said.find(platform::realPathsIn(damage)) != std::string::npos, &c == &cases[0]) << said;
        for (const auto& [name, text] : last) EXPECT_EQ(testsupport::readFile(home / name), text) << name;
        EXPECT_TRUE(launches.empty());
    }
}

TEST_F(DbMenuExport, AFormatWithoutARowIsNotPartOfThisRelease) {
    testing::internal::CaptureStderr();
    importer::dbmenuhooks.exportdata(6, false);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(screen::forms.notice, "THE EXPORT IS NOT PART OF THIS RELEASE");
    EXPECT_FALSE(testsupport::exists(home / "OUTINGS.CSV"));
}

} // namespace
