// The script's handicapping commands on a generated card with a gap in its
// race numbers: the printed race, the tip sheets of the whole card (each
// race once), SuperHandicap, the CSV tip sheet, the track-profile commands
// and the one-race tuning run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "reports/cardexports.h"
#include "screen/winshell.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "store/keyfile.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "tests/shell/script/cardfixture.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"

namespace {

// How often "RACE n OF" stands in a printed text.
int printedtimes(const std::string& text, int race) {
    const std::string what = " RACE " + std::to_string(race) + " OF ";
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class Handicap : public ::testing::Test {
protected:
    static std::unique_ptr<testsupport::TempHome> home;
    static std::string track, date;  // the card: its track and date
    static int last;                 // its last race; race 3 is missing
    platform::TestClock clock{1685577600};  // 2023-06-01

    static void SetUpTestSuite() {
        home = std::make_unique<testsupport::TempHome>();
        ASSERT_NO_FATAL_FAILURE(scripttest::makecard(track, date));
        ASSERT_EQ(store::opendatabases(0), 1);
        last = engine::lastracenumber(track, date);
        ASSERT_GE(last, 5);
        // Take race 3 out of the card's key file.
        store::RACEKEY key;
        ASSERT_TRUE(store::makeracekey(key, track, date, 3));
        uint32_t recno = 0;
        {
            store::KeyWriteHold hold(store::racedb.raceskey);
            ASSERT_EQ(store::indexfind(store::racedb.raceskey, key, int(std::strlen(key)), recno), 2);
            ASSERT_GE(store::indexdelete(store::racedb.raceskey, key, int(std::strlen(key)), recno), 0);
        }
        store::closedatabases();
        // The folders of an installation the files go to.
        for (const char* f : {"tipsheets", "pencilmethod", "methods"})
            ASSERT_TRUE(platform::makeFolder(std::string("\\torvroot\\") + f));
    }
    static void TearDownTestSuite() {
        store::closedatabases();
        engine::clearcalcdata();
        home.reset();
    }
    void SetUp() override {
        platform::setClock(&clock);
        platform::batchflag = 1;
        shell::scriptstate = shell::SCRIPTSTATE{};
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::tunecounts = tuning::TUNECOUNTS{};
        tuning::tunestate = tuning::TUNESTATE{};
        engine::culling = engine::CULLINGSTATE{};
        engine::tuning = engine::TUNINGSTATE{};
        engine::resetracestate();
        builder::methodstate = builder::METHODSTATE{};
        screen::winshell = screen::WINSHELL{};
        engine::clearcalcdata();
        ASSERT_EQ(engine::loadcalcdata(), 1);
        ASSERT_EQ(store::opendatabases(1), 1);
        engine::ppstate.current.option[engine::kPpMaxRaces] = 5;
        engine::ppstate.current.option[engine::kPpMinRaces] = 1;
        std::memcpy(engine::racestate.date, date.c_str(), 9);
    }
    void TearDown() override {
        engine::closeprintfile();
        store::closedatabases();
        platform::batchflag = 0;
        platform::setClock(nullptr);
    }

    std::string run(const std::string& text) {
        testsupport::writeFile(*home / "RUN.SCRIPT", text);
        std::FILE* script = std::fopen((*home / "RUN.SCRIPT").c_str(), "r");
        std::FILE* log = std::fopen((*home / "RUN.res").c_str(), "w");
        EXPECT_TRUE(script && log);
        shell::runscript(script, log);
        std::fclose(script);
        std::fclose(log);
        return testsupport::readFile(*home / "RUN.res");
    }
    static std::string homefile(const std::string& name) {
        return testsupport::readFile(platform::realPath("\\torvroot\\" + name));
    }
    static bool homeexists(const std::string& name) {
        return testsupport::exists(platform::realPath("\\torvroot\\" + name));
    }
    // A method file of the methods folder named `name`.
    static void methodfile(const std::string& stem, const std::string& name) {
        builder::METHOD m{};
        std::snprintf(m.name, sizeof m.name, "%s", name.c_str());
        testsupport::writeFile(platform::realPath("\\torvroot\\methods\\" + stem + ".MET"),
                               std::string(reinterpret_cast<const char*>(&m), sizeof m));
    }
};
std::unique_ptr<testsupport::TempHome> Handicap::home;
std::string Handicap::track, Handicap::date;
int Handicap::last = 0;

TEST_F(Handicap, OneRacePrintFile) {
    const std::string line = "HANDICAP RACE=2 TRACK=" + track + " DATE=" + date + " STANDARD\n";
    engine::racestate.lastrace = int16_t(last + 7);  // left by an earlier line's card
    EXPECT_EQ(run(line), line);
    const std::string printed = homefile("printfile.txt");
    EXPECT_EQ(printedtimes(printed, 2), 1) << printed.substr(0, 400);
    EXPECT_NE(printed.find(" RACE 2 OF " + std::to_string(last)), std::string::npos) << printed.substr(0, 400);
    EXPECT_EQ(printedtimes(printed, 1), 0);
    EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodStandard);
    EXPECT_EQ(engine::displays.printrace, engine::kPrintNone);
}

// A one-race print the disk refuses part way fails the line, naming the
// print file and why, and the last whole print file stays.
TEST_F(Handicap, OneRacePrintTheDiskRefusesFails) {
    const std::string line = "HANDICAP RACE=2 TRACK=" + track + " DATE=" + date + " STANDARD\n";
    testsupport::writeFile(platform::realPath("\\torvroot\\PRINTFILE.TXT"), "the last print\n");
    platform::failWritesAfter(100);
    const std::string log = run(line);
    platform::failWritesAfter(-1);
    EXPECT_NE(log.find("COULD NOT BE WRITTEN - "), std::string::npos) << log;
    EXPECT_EQ(shell::scriptstate.failedcommands, 1);
    EXPECT_EQ(homefile("printfile.txt"), "the last print\n");
}

// A one-race print whose file cannot be made (a folder where it goes) fails
// the line naming the file, and the race is not rated for it.
TEST_F(Handicap, OneRacePrintThatCannotBeMadeFails) {
    const std::string print = platform::realPath(engine::kPrintFile);
    std::filesystem::remove(print);
    ASSERT_TRUE(std::filesystem::create_directory(print));
    const std::string line = "HANDICAP RACE=1 TRACK=" + track + " DATE=" + date + " STANDARD\n";
    const std::string log = run(line);
    std::filesystem::remove(print);
    EXPECT_EQ(log, line + "HANDICAP " + engine::kPrintFile + " COULD NOT BE WRITTEN - " + std::strerror(EISDIR) + "\n");
    EXPECT_EQ(shell::scriptstate.failedcommands, 1);
    EXPECT_EQ(engine::displays.printfile, nullptr);
    EXPECT_EQ(engine::displays.printsingle, 0);
}

// STYLE METHOD selects a method only when its file is read whole and its
// own name could name files: otherwise the line fails naming the file and
// why, and the method selected before stays for the lines that follow.
TEST_F(Handicap, StyleKeepsTheMethodBeforeWhenTheFileIsNoMethod) {
    methodfile("M_APR", "APR");
    builder::METHOD cut{};
    std::snprintf(cut.name, sizeof cut.name, "CUT");
    testsupport::writeFile(platform::realPath("\\torvroot\\methods\\M_CUT.MET"),
                           std::string(reinterpret_cast<const char*>(&cut), sizeof cut - 1));
    testsupport::writeFile(platform::realPath("\\torvroot\\methods\\M_EMPTY.MET"), "");
    methodfile("M_EVIL", "../../EV");
    const struct {
        const char* name;
        const char* why;  // nullptr: selected
    } cases[] = {
        {"APR", nullptr},
        {"NOSUCHM", "could not be read whole"},
        {"EMPTY", "could not be read whole"},
        {"CUT", "could not be read whole"},
        {"EVIL", "names a method that is no file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell::scriptstate.failedcommands = 0;
        builder::methodstate.METHODTYPE = builder::kMethodFile;
        std::snprintf(builder::methodstate.method.name, sizeof builder::methodstate.method.name, "BEFORE");
        const std::string log = run(std::string("STYLE METHOD = ") + c.name + "\n");
        const std::string file = std::string("\\torvroot\\methods\\M_") + c.name + ".MET";
        if (!c.why) {
            EXPECT_EQ(log, std::string("Style - Custom Method ") + c.name + " Selected\n");
            EXPECT_STREQ(builder::methodstate.method.name, c.name);
            EXPECT_EQ(shell::scriptstate.failedcommands, 0);
            continue;
        }
        EXPECT_EQ(log, std::string("Style - Custom Method ") + c.name + " NOT SELECTED - " + file + " " + c.why +
                           "; the method selected before stays\n");
        EXPECT_STREQ(builder::methodstate.method.name, "BEFORE");
        EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodFile);
        EXPECT_EQ(shell::scriptstate.failedcommands, 1);
    }
}

// A race the card does not hold (the missing race 3, one beyond the card, a
// race 0, a number read as 42) is not handicapped: the line says so, fails,
// and the last print file stays.
TEST_F(Handicap, OneRaceThatIsNotStoredFails) {
    const struct {
        const char* race;
        const char* record;
    } cases[] = {{"3", "03"}, {"99", "99"}, {"0", "00"}, {"4294967297", "42"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.race);
        testsupport::writeFile(platform::realPath("\\torvroot\\PRINTFILE.TXT"), "the last print\n");
        const std::string line =
            "HANDICAP RACE=" + std::string(c.race) + " TRACK=" + track + " DATE=" + date + " STANDARD\n";
        const int failed = shell::scriptstate.failedcommands;
        EXPECT_EQ(run(line), line + "Unable to Handicap - Record " + track + " " + date + "-" + c.record +
                                 " - NOT FOUND\n");
        EXPECT_EQ(shell::scriptstate.failedcommands, failed + 1);
        EXPECT_EQ(homefile("PRINTFILE.TXT"), "the last print\n");
    }
}

// With no track selected the profile's name is built from the other words
// (surface, condition, distance, grade); only a name of ".DAT" alone is
// refused.
TEST_F(Handicap, TrackProfileWithoutATrack) {
    ASSERT_STREQ(engine::racestate.track, "");
    std::string log = run("PROFILE NOTRACK\nDIST YES\nSURFACE YES\nWRITE TRACK PROFILE TURF 6\n"
                          "READ TRACK PROFILE DIRT 5.5\n");
    EXPECT_NE(log.find("WRITE TRACK PROFILE - \\torvroot\\TP_NOTRACK\\TU1320.DAT was WRITTEN\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("READ TRACK PROFILE - \\torvroot\\TP_NOTRACK\\DI1210.DAT was READ\n"), std::string::npos)
        << log;
    EXPECT_EQ(engine::tuning.profilename, "DI1210.DAT");
    EXPECT_TRUE(homeexists("TP_NOTRACK\\TU1320.DAT"));
    EXPECT_EQ(shell::scriptstate.failedcommands, 0);

    engine::tuning.samesurface = 0;  // no script line turns it off
    log = run("DIST NO\nREAD TRACK PROFILE\n");
    EXPECT_NE(log.find("READ TRACK PROFILE - NOT VALID, no track selected (SELECT TRACK) and nothing else names "
                       "the profile, no profile read or written\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(shell::scriptstate.failedcommands, 1);
    EXPECT_EQ(engine::tuning.profilename, "DI1210.DAT");
}

// The tip sheet of the whole card: its name from track and date, each race
// once and the missing race 3 left out.
TEST_F(Handicap, TipsheetOfACardWithAGapHoldsEachRaceOnce) {
    const std::string file = "tipsheets\\" + track + date + "S.TXT";
    const std::string log = run("HANDICAP " + track + " TIPSHEET !MY HEADING\n");
    EXPECT_EQ(log, "HANDICAP " + track + " TIPSHEET !MY HEADING\nHANDICAP TIPSHEET \\torvroot\\" +
                       file + " generated\n");
    EXPECT_EQ(shell::scriptstate.tipsheetmode, 1);
    EXPECT_EQ(shell::scriptstate.tipsheetheading, "MY HEADING");
    EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodNone);  // restored
    const std::string sheet = homefile(file);
    for (int r = 1; r <= last; r++) EXPECT_EQ(printedtimes(sheet, r), r == 3 ? 0 : 1) << r;

    // A card that is not there.
    EXPECT_EQ(run("HANDICAP ZZZ\n"),
              "HANDICAP ZZZ\nUnable to Handicap - Record ZZZ " + date + "- - NOT FOUND\n");

    // DELETE ALL empties the tip-sheet folder.
    ASSERT_TRUE(homeexists(file));
    run("HANDICAP DELETE ALL\n");
    EXPECT_FALSE(homeexists(file));
}

// A line that finds no race of its card, or whose name would reach a path
// and is refused, fails as a refused number does; a card with races found
// (its race 3 missing) does not fail.
TEST_F(Handicap, LinesThatFindNothingOrAreRefusedFail) {
    const std::string card = track + " " + date + "-";
    const struct {
        std::string line;
        std::string log;  // what follows the line in the log
        int failed;
    } cases[] = {
        {"HANDICAP QQQ TIPSHEET", "Unable to Handicap - Record QQQ " + date + "- - NOT FOUND\n", 1},
        {"SUPERHANDICAP QQQ TIPSHEET", "Unable to Handicap - Record QQQ " + date + "- - NOT FOUND\n", 1},
        {"EXPORT TIPSHEET TO CSV QQQ 20220101", "Unable to CONVERT - Program QQQ 20220101- - NOT FOUND\n", 1},
        {"EXPORT TIPSHEET TO CSV " + track + " " + date, "Unable to CONVERT - Program " + card + " - NOT FOUND\n", 1},
        {"HANDICAP", "Unable to Handicap - Record     " + date + "- - NOT FOUND\n", 1},
        {"HANDICAP RACE=1 TRACK=../../X DATE=" + date + " STANDARD",
         "HANDICAP RACE=1 TRACK=../../X DATE=" + date + " STANDARD - NOT VALID\n", 1},
        {"HANDICAP RACE=1 TRACK=" + track + " DATE=" + date + " METHOD=../X",
         "HANDICAP RACE=1 TRACK=" + track + " DATE=" + date + " METHOD=../X - NOT VALID\n", 1},
        {"SELECT TRACK ../../X", "SELECT TRACK ../../X - NOT VALID\n", 1},
        {"HANDICAP ../X", "HANDICAP ../X - NOT VALID\n", 1},
        {"INITIALIZE METHOD = ../X", "\nINITIALIZE METHOD = ../X - NOT VALID\n", 1},
        {"HANDICAP " + track, "HANDICAP TIPSHEET \\torvroot\\tipsheets\\" + track + date + "S.TXT generated\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::memcpy(engine::racestate.date, date.c_str(), 9);
        builder::methodstate.METHODTYPE = builder::kMethodNone;
        shell::scriptstate.failedcommands = 0;
        const std::string log = run(c.line + "\n");
        // The handicapping lines log themselves first.
        const bool logged = c.line.rfind("HANDICAP", 0) == 0 || c.line.rfind("SUPERHANDICAP", 0) == 0 ||
                            c.line.rfind("INITIALIZE", 0) == 0;
        EXPECT_EQ(log, (logged ? c.line + "\n" : "") + c.log);
        EXPECT_EQ(shell::scriptstate.failedcommands, c.failed);
    }
}

TEST_F(Handicap, SuperhandicapWritesNothingOverAnExistingTipsheet) {
    const std::string name = track + date + "S.TXT";
    // The card is tuned and its tip sheet written; the card's race 1 is current.
    tuning::tunestate.backtestraces = 10;
    tuning::tunerun.supertuneprecision = 1;
    std::string log = run("SUPERHANDICAP " + track + "\n");
    EXPECT_EQ(log, "SUPERHANDICAP " + track + "\nTipsheet Produced: \\torvroot\\" + name + "\n");
    EXPECT_EQ(tuning::tunecounts.superhandicap, 1);
    EXPECT_TRUE(homeexists(name));
    EXPECT_EQ(engine::racestate.racenumber, 1);

    testsupport::writeFile(platform::realPath("\\torvroot\\" + name), "kept\n");
    log = run("SUPERHANDICAP " + track + "\n");
    EXPECT_EQ(log, "SUPERHANDICAP " + track + "\nTipsheet Already Exists: \\torvroot\\" + name +
                       "\nTipsheet Produced: \\torvroot\\" + name + "\n");
    EXPECT_EQ(tuning::tunecounts.superhandicap, 1);
    EXPECT_EQ(homefile(name), "kept\n");

    // In a profile folder the folder's name leads the file name. (A folder
    // of its own: the run tunes the card's profiles into it.)
    engine::tuning.profilefolder = "\\torvroot\\TP_SH\\";
    log = run("SUPERHANDICAP " + track + "\n");
    EXPECT_NE(log.find("Tipsheet Produced: \\torvroot\\SH" + name + "\n"), std::string::npos);
    EXPECT_EQ(tuning::tunecounts.superhandicap, 2);
}

TEST_F(Handicap, CsvTipsheetNeedsAMethodFile) {
    const std::string line = "EXPORT TIPSHEET TO CSV " + track + " " + date + "\n";
    EXPECT_EQ(run(line), "Unable to CONVERT - Program " + track + " " + date + "- - NOT FOUND\n");
    methodfile("M_APR", "APR");
    const std::string csv = "pencilmethod\\" + track + "_APR_" + date + ".CSV";
    EXPECT_EQ(run("STYLE METHOD = APR\n" + line.substr(0, line.size() - 1) + " PP2\n"),
              "Style - Custom Method APR Selected\nCONVERTED Program \\torvroot\\" + csv +
                  " to CSV  PLUS 2PPs\n");
    EXPECT_TRUE(homeexists(csv));
    // The card's last two past performances beside it, no editor in a script.
    store::RACEKEY key;
    ASSERT_TRUE(store::makeracekey(key, track, date, 1));
    const std::string pp = testsupport::readFile(platform::realPath(reports::twoppname(key)));
    EXPECT_EQ(printedtimes(pp, 1), 1);
    EXPECT_EQ(printedtimes(pp, 3), 0);  // the missing race: race 4 follows race 2
    EXPECT_EQ(printedtimes(pp, 4), 1);
    EXPECT_EQ(printedtimes(pp, last), 1);
    EXPECT_NE(pp.find("Race 1,,,,,FIRST PAST PERFORMANCE,,,,,,SECOND PAST PERFORMANCE\n"), std::string::npos);
    EXPECT_EQ(engine::displays.exportformat, 0);
    EXPECT_EQ(builder::methodstate.METHODTYPE, builder::kMethodFile);
}

// A tip sheet's folder missing from the home is made where the file goes;
// a tip sheet that cannot be written (a file where its folder should be, a
// folder where the file should be, a disk that is full) fails its line,
// which names the file and why, and says nothing was converted or made (the
// 2-PP file after a CSV written: the CSV is said, then the 2-PP file).
TEST_F(Handicap, TipsheetsMakeTheirFolderAndFailNamingAFileNotWritten) {
    methodfile("M_APR", "APR");
    const std::string csv = "pencilmethod\\" + track + "_APR_" + date + ".CSV";
    const std::string sheet = "tipsheets\\" + track + date + "S.TXT";
    const std::string top = track + date + "S.TXT";
    store::RACEKEY key;
    ASSERT_TRUE(store::makeracekey(key, track, date, 1));
    const std::string twopp = reports::twoppname(key).substr(std::strlen("\\torvroot\\"));
    auto real = [](const std::string& name) { return platform::realPath("\\torvroot\\" + name); };
    const struct {
        const char* what;
        std::string line;
        std::string blocked;  // made a file ("file"), a folder ("folder") or a full disk ("full"); or removed
        const char* how;
        std::string logged;   // in the log; empty: the file is written
        const char* why;
    } cases[] = {
        {"no CSV folder", "STYLE METHOD = APR\nEXPORT TIPSHEET TO CSV " + track + " " + date, "pencilmethod", "gone",
         "", nullptr},
        {"a file as the CSV folder", "STYLE METHOD = APR\nEXPORT TIPSHEET TO CSV " + track + " " + date,
         "pencilmethod", "file", "Unable to CONVERT - Program \\torvroot\\" + csv + " COULD NOT BE WRITTEN - ",
         "Not a directory"},
        // A full disk part of the way through the CSV or the tip sheet: the
        // last whole one stays, or none is there.
        {"a full disk under the CSV, the last one there",
         "STYLE METHOD = APR\nEXPORT TIPSHEET TO CSV " + track + " " + date, csv, "full part way",
         "Unable to CONVERT - Program \\torvroot\\" + csv + " COULD NOT BE WRITTEN - ", "No space left on device"},
        {"a full disk under the CSV, none there", "STYLE METHOD = APR\nEXPORT TIPSHEET TO CSV " + track + " " + date,
         csv, "gone part way", "Unable to CONVERT - Program \\torvroot\\" + csv + " COULD NOT BE WRITTEN - ",
         "No space left on device"},
        {"a full disk under the tip sheet, the last one there", "HANDICAP " + track, sheet, "full part way",
         "HANDICAP TIPSHEET \\torvroot\\" + sheet + " COULD NOT BE WRITTEN - ", "No space left on device"},
        // A link where the CSV goes (to a full device) is replaced, never
        // written through.
        {"a link to a full device as the CSV", "STYLE METHOD = APR\nEXPORT TIPSHEET TO CSV " + track + " " + date,
         csv, "full", "", nullptr},
        {"no tip-sheet folder", "HANDICAP " + track, "tipsheets", "gone", "", nullptr},
        {"a file as the tip-sheet folder", "HANDICAP " + track, "tipsheets", "file",
         "HANDICAP TIPSHEET \\torvroot\\" + sheet + " COULD NOT BE WRITTEN - ", "Not a directory"},
        {"a folder as the tuned tip sheet", "SUPERHANDICAP " + track, top, "folder",
         "Tipsheet \\torvroot\\" + top + " COULD NOT BE WRITTEN - ", "Is a directory"},
        // The CSV is written; the 2-PP file beside it is not.
        {"a folder as the 2-PP file", "STYLE METHOD = APR\nEXPORT TIPSHEET TO CSV " + track + " " + date + " PP2",
         twopp, "folder", "2PPs \\torvroot\\" + twopp + " COULD NOT BE WRITTEN - ", "Is a directory"},
        // The disk full part of the way through the 2-PP file: the last
        // whole one stays, or none is there.
        {"a full disk under the 2-PP file, the last one there",
         "STYLE METHOD = APR\nEXPORT TIPSHEET TO CSV " + track + " " + date + " PP2", twopp, "full part way",
         "2PPs \\torvroot\\" + twopp + " COULD NOT BE WRITTEN - ", "No space left on device"},
        {"a full disk under the 2-PP file, none there",
         "STYLE METHOD = APR\nEXPORT TIPSHEET TO CSV " + track + " " + date + " PP2", twopp, "gone part way",
         "2PPs \\torvroot\\" + twopp + " COULD NOT BE WRITTEN - ", "No space left on device"},
    };
    tuning::tunestate.backtestraces = 10;
    tuning::tunerun.supertuneprecision = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memcpy(engine::racestate.date, date.c_str(), 9);
        builder::methodstate.METHODTYPE = builder::kMethodNone;
        shell::scriptstate.failedcommands = 0;
        const std::string blocked = real(c.blocked);
        std::filesystem::remove_all(blocked);
        std::filesystem::remove_all(real(csv));
        std::filesystem::remove_all(real(sheet));
        if (std::string(c.how) == "file") testsupport::writeFile(blocked, "no folder\n");
        if (std::string(c.how) == "folder") std::filesystem::create_directory(blocked);
        if (std::string(c.how) == "full") {
            std::filesystem::create_directories(std::filesystem::path(blocked).parent_path());
            std::filesystem::create_symlink("/dev/full", blocked);
        }
        const bool partway = std::string(c.how).ends_with("part way");
        // The disk fills 1000 bytes into the blocked file: for the 2-PP
        // file, after the CSV written whole before it.
        int64_t budget = 1000;
        if (partway && c.blocked == twopp) {
            run(c.line + "\n");
            budget += int64_t(std::filesystem::file_size(real(csv)));
            std::filesystem::remove_all(real(csv));
            std::filesystem::remove_all(blocked);
        }
        const std::string lastpp = "the last whole file\n";
        if (std::string(c.how) == "full part way") testsupport::writeFile(blocked, lastpp);
        if (partway) platform::failWritesAfter(budget);
        const std::string log = run(c.line + "\n");
        platform::failWritesAfter(-1);
        if (partway) {
            if (std::string(c.how) == "full part way")
                EXPECT_EQ(testsupport::readFile(blocked), lastpp);
            else
                EXPECT_FALSE(std::filesystem::exists(blocked));
            EXPECT_FALSE(std::filesystem::exists(platform::tempName(blocked)));
        }
        if (c.logged.empty()) {
            EXPECT_FALSE(std::filesystem::is_symlink(blocked));
            EXPECT_EQ(log.find("COULD NOT"), std::string::npos) << log;
            EXPECT_TRUE(homeexists(c.line.find("CSV") != std::string::npos ? csv : sheet)) << log;
            EXPECT_EQ(shell::scriptstate.failedcommands, 0);
        } else {
            EXPECT_NE(log.find(c.logged + c.why + "\n"), std::string::npos) << log;
            EXPECT_EQ(log.find("CONVERTED") != std::string::npos, c.blocked == twopp) << log;
            EXPECT_EQ(log.find("generated"), std::string::npos) << log;
            EXPECT_EQ(log.find("Produced"), std::string::npos) << log;
            EXPECT_EQ(shell::scriptstate.failedcommands, 1);
        }
        std::filesystem::remove_all(blocked);
    }
    for (const char* f : {"tipsheets", "pencilmethod"}) std::filesystem::create_directories(real(f));
}

// The profile name built from the settings and the words of the line; the
// profile folder; the one-race tuning and back-test runs.
TEST_F(Handicap, TrackProfilesAndTheOneRaceRuns) {
    std::string log = run("PROFILE BOX\nSELECT TRACK " + track +
                          "\nSURFACE YES\nTRACK CONDITION SLOPPY\nDIST SPRINT\nGRADE TIER\n"
                          "WRITE TRACK PROFILE TURF 6 G1\n");
    EXPECT_EQ(engine::tuning.profilefolder, "\\torvroot\\TP_BOX\\");
    const std::string turf = track + "TU_ST_1320G1.DAT";
    EXPECT_EQ(engine::tuning.profilename, turf);
    EXPECT_NE(log.find("WRITE TRACK PROFILE - \\torvroot\\TP_BOX\\" + turf + " was WRITTEN\n"),
              std::string::npos)
        << log;
    ASSERT_TRUE(homeexists("TP_BOX\\" + turf));

    // Reading another saves the current one first.
    const std::string dirt = track + "DI_SY_1320G1.DAT";
    log = run("READ TRACK PROFILE DIRT 6 G1\n");
    EXPECT_EQ(log, "READ TRACK PROFILE - \\torvroot\\TP_BOX\\" + turf +
                       " was WRITTEN\nREAD TRACK PROFILE - \\torvroot\\TP_BOX\\" + dirt +
                       " was READ\n");
    EXPECT_EQ(engine::tuning.profilename, dirt);

    log = run("READ SPECIFIC TRACK PROFILE " + turf + "\n");
    EXPECT_EQ(log, "READ SPECIFIC TRACK PROFILE - \\torvroot\\TP_BOX\\" + dirt +
                       " was WRITTEN\nREAD SPECIFIC TRACK PROFILE - \\torvroot\\TP_BOX\\" + turf +
                       " was READ\n");
    EXPECT_EQ(engine::tuning.profilename, turf);
    EXPECT_EQ(run("READ SPECIFIC TRACK PROFILE ..\\X.DAT\n"),
              "READ SPECIFIC TRACK PROFILE ..\\X.DAT - NOT VALID\n");
    EXPECT_EQ(engine::tuning.profilename, turf);
    EXPECT_EQ(shell::scriptstate.failedcommands, 1);  // a refused name fails its line

    // INITIALIZE FILE copies one profile over every profile of the new folder.
    // Only whole profiles are written over: A.DAT is one, NOTE.DAT is not.
    testsupport::writeFile(platform::realPath("\\torvroot\\TP_BOX2\\A.DAT"), std::string(1895, 'x'));
    testsupport::writeFile(platform::realPath("\\torvroot\\TP_BOX2\\NOTE.DAT"), "x");
    testsupport::writeFile(platform::realPath("\\torvroot\\TP_BOX2\\" + turf),
                           homefile("TP_BOX\\" + turf));
    run("PROFILE BOX2 INITIALIZE FILE " + turf + "\n");
    EXPECT_EQ(engine::tuning.profilefolder, "\\torvroot\\TP_BOX2\\");
    EXPECT_EQ(homefile("TP_BOX2\\A.DAT"), homefile("TP_BOX\\" + turf));
    EXPECT_EQ(homefile("TP_BOX2\\NOTE.DAT"), "x");

    // The one-race forms run the method, then one back-test; the result line
    // of the method kind (the standard method's first slot) is written anew
    // (no race was counted: target A at 0).
    for (char* line : engine::tuning.profile.resultline) std::strcpy(line, "WIN 31.0 Pct");
    log = run("TUNE RACE=1 TRACK=" + track + " STANDARD\n");
    // The run says that it selected no race, and the command failed.
    EXPECT_NE(log.find("TUNE SELECTED NO RACE - "), std::string::npos) << log;
    EXPECT_EQ(shell::scriptstate.failedcommands, 2);
    EXPECT_EQ(std::string(engine::tuning.profile.resultline[0]).rfind("PICK 1 WINS Result 0.00  PCT - 0 RACES ", 0), 0u)
        << engine::tuning.profile.resultline[0];
    EXPECT_STREQ(engine::tuning.profile.resultline[1], "WIN 31.0 Pct");
    EXPECT_EQ(tuning::tunecounts.backtest, 1);
    EXPECT_EQ(tuning::tunecounts.pickstatsreport, 1);
    EXPECT_EQ(engine::tuning.tunemode, 0);  // the driver clears the run's mode as it ends
    EXPECT_EQ(tuning::selectstate.supertune, 0);  // and its tune kind
    run("BACKTEST RACE=1 TRACK=" + track + " STANDARD\n");
    EXPECT_EQ(tuning::tunecounts.backtest, 2);
    EXPECT_EQ(engine::tuning.tunemode, 0);
    EXPECT_EQ(store::racedb.races >= 0, true);  // the databases are open again
}

} // namespace
