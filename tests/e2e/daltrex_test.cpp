// Whole runs of the converter program on temporary homes, started and
// followed by the main program's side of the handshake.
#include "converter/convmain.h"
#include "engine/longjob.h"
#include "import/waitconverter.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "store/racedb.h"
#include "store/tracklist.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/drfgen/drfgen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A card of one race at a track and date, with results when asked.
std::string card(const std::string& track, const std::string& date, bool results) {
    std::string d = "race track=\"" + track + "\" date=\"" + date +
                    "\" number=1 distance=1320 surface=\"D\" type=\"C\" agesex=\"BUM\" purse=25000\n"
                    "starter post=1 name=\"Harbor Light\" program=\"1\" weight=120\n"
                    "outing date=\"20241214\" track=\"" + track + "\" race=2 distance=1320 surface=\"D\" "
                    "fieldsize=8 post=1 start=1 call1=1 call2=1 stretch=1 finish=1 time1=22.40 "
                    "time2=45.90 final=70.60 frac0=22.40 frac2=45.90\n"
                    "starter post=2 name=\"Quiet Meadow\" program=\"2\" weight=118\n";
    if (results)
        d += "result name=\"HARBOR LIGHT\" program=\"1\" odds=2.10 finaltime=70.45 win=6.20 place=3.40 show=2.60\n";
    return d;
}

class DaltrexRun : public ::testing::Test {
protected:
    testsupport::TempHome home;

    void SetUp() override { engine::longjob = engine::LONGJOBDISPLAY{}; }
    void TearDown() override {
        engine::longjob = engine::LONGJOBDISPLAY{};
        // Whatever a run did, the key files stay whole and every key names its
        // own record.
        store::closedatabases();
        storetest::checkKeyFiles();
    }

    // Writes the card's ".DRF" (and ".XRD" with results) as folder/base.
    void writecard(const std::string& folder, const std::string& base, const std::string& track,
                   const std::string& date, bool results, bool xrd = true) {
        drfgen::DRFFILES files;
        std::string error;
        ASSERT_TRUE(drfgen::generate(card(track, date, results), files, error)) << error;
        testsupport::writeFile(home / (folder + "/" + base + ".DRF"), files.drf);
        if (results && xrd) testsupport::writeFile(home / (folder + "/" + base + ".XRD"), files.xrd);
    }

    std::string log() { return testsupport::readFile(home / "filesconverted.txt"); }
    std::string status() { return testsupport::readFile(home / "STATUS.FIL"); }

    // The tracks listed in "dbtracks".
    std::vector<std::string> tracks() {
        std::string data = testsupport::readFile(home / "dbtracks");
        std::vector<std::string> out;
        for (size_t i = 0; i + 4 <= data.size() && data[i]; i += 4) out.push_back(data.substr(i, 3));
        return out;
    }

    // The race keys stored.
    int races() {
        store::racedb = store::RACEDB{};
        EXPECT_EQ(store::opendatabases(1), 1);
        char key[store::kKeyWorkArea] = {};
        uint32_t recno = 0;
        int n = 0;
        for (int rc = store::indexfirst(store::racedb.raceskey, recno); rc == 1;
             rc = store::indexnext(store::racedb.raceskey, recno)) {
            store::indexgetkey(store::racedb.raceskey, key, sizeof key - 1);
            if (std::string(key) != store::kSentinelKey) n++;
        }
        store::closedatabases();
        return n;
    }

    std::vector<std::string> filesin(const std::string& folder) {
        std::vector<std::string> out;
        if (!fs::exists(home / folder)) return out;
        for (const auto& e : fs::directory_iterator(home / folder))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

using Names = std::vector<std::string>;

TEST_F(DaltrexRun, InpfilesSendsPairsToRebuildAndLoneProgramsToPrograms) {
    writecard("inpfiles", "AQU0105", "AQU", "20250105", true);
    writecard("inpfiles", "BEL0106", "BEL", "20250106", false);
    // Results whose program went ahead of them.
    drfgen::DRFFILES files;
    std::string error;
    ASSERT_TRUE(drfgen::generate(card("SAR", "20250107", true), files, error)) << error;
    testsupport::writeFile(home / "inpfiles/SAR01072025.xrd", files.xrd);

    ASSERT_EQ(importer::runconverter("\\torvroot\\inpfiles\\*.drf", 1), importer::kConvDone)
        << importer::convwait.lasterror;
    EXPECT_EQ(status(), "1\n");
    EXPECT_EQ(log(),
              "Daltrex.exe Activated - \\torvroot\\inpfiles\\*.drf 1\n"
              "Conversion of filenames completed\n"
              "Processing \\torvroot\\inpfiles\\AQU01052025.DRF\n"
              "Processing \\torvroot\\inpfiles\\BEL01062025.DRF\n"
              "Daltrex.exe exited normally\n");
    EXPECT_EQ(filesin("inpfiles"), Names{});
    EXPECT_EQ(filesin("rebuild/AQU"), (Names{"AQU01052025.DRF", "AQU01052025.XRD"}));
    EXPECT_EQ(filesin("programs"), (Names{"BEL01062025.DRF", "SAR01072025.xrd"}));
    EXPECT_EQ(tracks(), (Names{"BEL", "AQU"}));
    EXPECT_EQ(races(), 2);
    EXPECT_EQ(importer::convwait.exitcode, converter::kExitNormal);
}

TEST_F(DaltrexRun, ProgramsWaitForTheirResultsThenMoveToRebuild) {
    writecard("programs", "AQU01052025", "AQU", "20250105", true);
    writecard("programs", "BEL01062025", "BEL", "20250106", true, false);
    ASSERT_EQ(importer::runconverter("\\torvroot\\programs\\*.drf", 0), importer::kConvDone)
        << importer::convwait.lasterror;
    EXPECT_EQ(filesin("rebuild/AQU"), (Names{"AQU01052025.DRF", "AQU01052025.XRD"}));
    EXPECT_EQ(filesin("programs"), Names{"BEL01062025.DRF"});
    EXPECT_EQ(races(), 1);
}

TEST_F(DaltrexRun, APatternWithoutWildcardConvertsOnlyThatFile) {
    writecard("inpfiles", "AQU01052025", "AQU", "20250105", true);
    writecard("inpfiles", "BEL01062025", "BEL", "20250106", false);
    ASSERT_EQ(importer::runconverter("\\torvroot\\inpfiles\\AQU01052025.DRF", 0), importer::kConvDone)
        << importer::convwait.lasterror;
    EXPECT_EQ(log(),
              "Daltrex.exe Activated - \\torvroot\\inpfiles\\AQU01052025.DRF 0\n"
              "Conversion of filenames completed\n"
              "Daltrex.exe exited normally\n");
    EXPECT_EQ(filesin("inpfiles"), (Names{"AQU01052025.DRF", "AQU01052025.XRD", "BEL01062025.DRF"}));
    EXPECT_EQ(tracks(), Names{"AQU"});
    EXPECT_EQ(races(), 1);
}

TEST_F(DaltrexRun, RebuildSkipsAbortInvalidAndProblemFolders) {
    writecard("rebuild/AQU", "AQU01052025", "AQU", "20250105", true);
    writecard("rebuild/ABORTED", "BEL01062025", "BEL", "20250106", true);
    writecard("rebuild/invalid", "SAR01072025", "SAR", "20250107", true);
    writecard("rebuild/PROBLEM1", "CD01082025", "CD", "20250108", true);
    writecard("rebuild/Problem", "KEE01092025", "KEE", "20250109", true);
    ASSERT_EQ(importer::runconverter("\\torvroot\\rebuild\\*.drf", 1), importer::kConvDone)
        << importer::convwait.lasterror;
    const std::string text = log();
    EXPECT_NE(text.find("Processing \\torvroot\\rebuild\\AQU\\AQU01052025.DRF\n"), std::string::npos);
    // Mixed case is not one of the skipped spellings.
    EXPECT_NE(text.find("Processing \\torvroot\\rebuild\\Problem\\KEE01092025.DRF\n"), std::string::npos);
    EXPECT_EQ(text.find("BEL"), std::string::npos);
    EXPECT_EQ(text.find("SAR"), std::string::npos);
    EXPECT_EQ(text.find("CD0"), std::string::npos);
    EXPECT_EQ(tracks(), (Names{"KEE", "AQU"}));
    EXPECT_EQ(filesin("rebuild/AQU"), (Names{"AQU01052025.DRF", "AQU01052025.XRD"}));
}

// Every outing key stored, the sentinel aside.
int outings() {
    store::racedb = store::RACEDB{};
    EXPECT_EQ(store::opendatabases(1), 1);
    uint32_t recno = 0;
    int n = -1;
    for (int rc = store::indexfirst(store::racedb.outingskey, recno); rc == 1;
         rc = store::indexnext(store::racedb.outingskey, recno))
        n++;
    store::closedatabases();
    return n;
}

// A disk that fills up at any point of a run: the file being converted stays
// in inpfiles, the log names it, the files converted before it are kept; a
// rerun with room stores every record, as one run with room does.
TEST_F(DaltrexRun, AFullDiskFailsTheCardAndTheRerunStoresEveryRecord) {
    const std::string cmdline = "\\torvroot\\inpfiles\\*.drf 0";
    // The status a full disk keeps from being written is retried for seconds:
    // the sweep's sleeps take no time.
    platform::TestClock clock;
    platform::setClock(&clock);
    struct Restore {
        ~Restore() {
            platform::setClock(nullptr);
            platform::failWritesAfter(-1);
        }
    } restore;
    // A fresh home: nothing of the run before, the two cards waiting.
    auto cards = [&] {
        for (const auto& e : fs::directory_iterator(home.path())) fs::remove_all(e.path());
        writecard("inpfiles", "AQU01052025", "AQU", "20250105", false);
        writecard("inpfiles", "BEL01062025", "BEL", "20250106", false);
    };
    int64_t total = 0;
    int wantraces = 0, wantoutings = 0;
    {
        cards();
        platform::failWritesAfter(int64_t(1) << 40);
        ASSERT_EQ(converter::convmain(cmdline), converter::kExitNormal);
        total = (int64_t(1) << 40) - platform::writeBudgetLeft();
        platform::failWritesAfter(-1);
        wantraces = races();
        wantoutings = outings();
        ASSERT_EQ(wantraces, 2);
    }
    ASSERT_GT(total, 0);
    constexpr int kPoints = 12;
    for (int k = 0; k < kPoints; k++) {
        const int64_t at = total * k / kPoints;
        SCOPED_TRACE(testing::Message() << "writes fail after " << at << " of " << total << " bytes");
        cards();
        platform::failWritesAfter(at);
        const int rc = converter::convmain(cmdline);
        platform::failWritesAfter(-1);
        const Names left = filesin("inpfiles");
        ASSERT_FALSE(left.empty());
        const std::string text = log();
        if (text.find("Cannot open the race databases") != std::string::npos) {
            EXPECT_TRUE(rc == converter::kExitNotStored || rc == converter::kExitAborted) << rc;
            EXPECT_EQ(left.size(), 2u);  // no file begun
        } else {
            // The file is not at fault: the exit code says the disk refused.
            EXPECT_EQ(rc, converter::kExitNotStored);
            EXPECT_NE(text.find("Daltrex.exe aborted: file being processed: \\torvroot\\inpfiles\\" +
                                left.front()),
                      std::string::npos)
                << text;
        }
        ASSERT_EQ(converter::convmain(cmdline), converter::kExitNormal) << log();
        EXPECT_EQ(filesin("inpfiles"), Names{});
        EXPECT_EQ(races(), wantraces);
        EXPECT_EQ(outings(), wantoutings);
        storetest::checkKeyFiles();
    }
}

// The driver's reading of a converter that ended early: a bad file (exit
// 255) is set aside; one the disk refused to store (kConverterNotStored), or
// that met damage in the databases (kConverterDamaged, the damage on the
// status's second line), is left where it is and the wait ends in an error
// saying why.
TEST_F(DaltrexRun, ACardTheDiskRefusedStaysWhereItIs) {
    const std::string damage = std::string("\\torvroot\\dboutingskey") + store::kLostKeysError;
    const struct {
        int exitcode;
        int result;
        bool setaside;
        std::string said;
    } cases[] = {{255, importer::kConvRerun, true, ""},
                 {importer::kConverterNotStored, importer::kConvError, false, "could not write the databases"},
                 {importer::kConverterDamaged, importer::kConvError, false,
                  damage + " (the converter stopped at \\torvroot\\inpfiles\\AQU01052025.DRF, which is left where it is)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitcode);
        fs::remove_all(home / "badfiles");
        writecard("inpfiles", "AQU01052025", "AQU", "20250105", false);
        testsupport::writeFile(home / "filesconverted.txt", "Daltrex.exe aborted\n");
        testsupport::writeFile(home / "STATUS.FIL", "\\torvroot\\inpfiles\\AQU01052025.DRF\n" +
                                                        (c.exitcode == importer::kConverterDamaged ? damage + "\n" : ""));
        importer::convwait = importer::CONVWAIT{};
        const int pid = platform::spawnProcess({"/bin/sh", "-c", "exit " + std::to_string(c.exitcode)});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(importer::waitconverter(pid), c.result);
        EXPECT_EQ(filesin("badfiles"), c.setaside ? Names{"AQU01052025.DRF"} : Names{});
        EXPECT_EQ(filesin("inpfiles"), c.setaside ? Names{} : Names{"AQU01052025.DRF"});
        if (!c.setaside) {
            EXPECT_NE(importer::convwait.lasterror.find(c.said), std::string::npos) << importer::convwait.lasterror;
        }
    }
}

// A converter the disk refused so that it could not write its status
// either (a disk that refuses every write): the wait says that the disk
// refused its writes, rather than only that it ended without a status, and
// the card stays where it is.
TEST_F(DaltrexRun, AConverterWhoseStatusTheDiskRefusedSaysSo) {
    writecard("inpfiles", "AQU01052025", "AQU", "20250105", false);
    testsupport::writeFile(home / "filesconverted.txt", "Processing\n");
    importer::convwait = importer::CONVWAIT{};
    const int pid = platform::spawnProcess({"/bin/sh", "-c", "exit " + std::to_string(importer::kConverterNotStored)});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(importer::waitconverter(pid), importer::kConvError);
    EXPECT_NE(importer::convwait.lasterror.find("could not write the databases"), std::string::npos)
        << importer::convwait.lasterror;
    EXPECT_EQ(filesin("inpfiles"), Names{"AQU01052025.DRF"});
    EXPECT_EQ(filesin("badfiles"), Names{});
}

TEST_F(DaltrexRun, ABadFileIsSetAsideAndTheRerunCompletes) {
    writecard("inpfiles", "AQU01052025", "AQU", "20250105", false);
    writecard("inpfiles", "BEL01062025", "BEL", "20250106", false);
    // A race number outside 1..99 fails the file.
    std::string bad = testsupport::readFile(home / "inpfiles/BEL01062025.DRF");
    bad.replace(bad.find(", 1,") != std::string::npos ? bad.find(", 1,") : bad.find(",1,"), 3, ",0,");
    testsupport::writeFile(home / "inpfiles/BEL01062025.DRF", bad);
    std::vector<std::string> shown;
    static std::vector<std::string>* seen;
    seen = &shown;
    // The bad-file message on the status line names the file set aside.
    engine::longjob.status = [](const char* text, bool) {
        const std::string prefix = "BAD FILE SET ASIDE IN BADFILES: ";
        if (std::string(text).rfind(prefix, 0) == 0) seen->push_back(text + prefix.size());
    };

    ASSERT_EQ(importer::runconverter("\\torvroot\\inpfiles\\*.drf", 0), importer::kConvDone)
        << importer::convwait.lasterror;
    EXPECT_EQ(shown, Names{"\\torvroot\\inpfiles\\BEL01062025.DRF"});
    EXPECT_EQ(filesin("badfiles"), Names{"BEL01062025.DRF"});
    EXPECT_EQ(testsupport::readFile(home / "badfiles/BEL01062025.DRF"), bad);
    EXPECT_EQ(filesin("inpfiles"), Names{});
    EXPECT_EQ(filesin("programs"), Names{"AQU01052025.DRF"});
    const std::string text = log();
    EXPECT_NE(text.find("Daltrex.exe aborted: file being processed: \\torvroot\\inpfiles\\BEL01062025.DRF\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 28), "Daltrex.exe exited normally\n");
    EXPECT_EQ(status(), "1\n");
    EXPECT_EQ(tracks(), Names{"AQU"});
}

// A full program file (the sample card: eight races, vendor-length lines)
// cut in the middle of its last line, as a broken download leaves it,
// arriving after the whole file was converted: the cut file is set aside,
// nothing of it is stored, and the whole copy in "programs" stays.
TEST_F(DaltrexRun, ACutFileStoresNothingAndKeepsTheWholeCopy) {
    const fs::path sample = home / "sample";
    fs::create_directories(sample);
    const int pid = platform::spawnProcess({platform::programFolder() + "/samplecard", sample});
    int code = -1;
    ASSERT_TRUE(platform::waitProcess(pid, 60000, code));
    ASSERT_EQ(code, 0);
    const std::string whole = testsupport::readFile(sample / "AQU0105.DRF");
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(whole.substr(whole.size() - 2), "\r\n");
    // The last line keeps its first 601 fields and loses its line end.
    const size_t last = whole.rfind('\n', whole.size() - 3) + 1;
    size_t cut = last;
    bool quoted = false;
    for (int commas = 0; cut < whole.size(); cut++) {
        if (whole[cut] == '"') quoted = !quoted;
        if (whole[cut] == ',' && !quoted && ++commas == 601) break;
    }
    ASSERT_LT(cut, whole.size() - 2);
    const std::string cutfile = whole.substr(0, cut);

    const std::string name = "AQU01052025.DRF";
    testsupport::writeFile(home / ("inpfiles/" + name), whole);
    ASSERT_EQ(importer::runconverter("\\torvroot\\inpfiles\\*.drf", 0), importer::kConvDone)
        << importer::convwait.lasterror;
    ASSERT_EQ(filesin("programs"), Names{name});
    const int stored = races();
    ASSERT_GT(stored, 0);
    const std::vector<std::string> databases = {"dbraces", "dbraceskey", "dboutings", "dboutingskey",
                                                "dbworkouts", "dbworkoutskey", "dbtracks"};
    std::vector<std::string> before;
    for (const std::string& db : databases) before.push_back(testsupport::readFile(home / db));

    testsupport::writeFile(home / ("inpfiles/" + name), cutfile);
    ASSERT_EQ(importer::runconverter("\\torvroot\\inpfiles\\*.drf", 0), importer::kConvDone)
        << importer::convwait.lasterror;
    EXPECT_EQ(importer::convwait.badfile, "\\torvroot\\inpfiles\\" + name);
    EXPECT_EQ(filesin("badfiles"), Names{name});
    EXPECT_EQ(testsupport::readFile(home / ("badfiles/" + name)), cutfile);
    EXPECT_EQ(filesin("inpfiles"), Names{});
    EXPECT_EQ(filesin("programs"), Names{name});
    EXPECT_EQ(testsupport::readFile(home / ("programs/" + name)), whole);
    for (size_t i = 0; i < databases.size(); i++)
        EXPECT_TRUE(testsupport::readFile(home / databases[i]) == before[i]) << databases[i] << " changed";
    EXPECT_EQ(races(), stored);
    const std::string text = log();
    EXPECT_NE(text.find("has no line end"), std::string::npos) << text;
    EXPECT_NE(text.find("Daltrex.exe aborted: file being processed: \\torvroot\\inpfiles\\" + name + "\n"),
              std::string::npos)
        << text;
}

// The converter is held before its first file: another process has the
// databases to itself.
class HeldConverter : public DaltrexRun {
protected:
    int pid = -1;
    void SetUp() override {
        DaltrexRun::SetUp();
        writecard("inpfiles", "AQU01052025", "AQU", "20250105", true);
        store::racedb = store::RACEDB{};
        ASSERT_EQ(store::opendatabases(0), 1);
        ASSERT_TRUE(store::racedb.exclusive);
        pid = importer::startconverter("\\torvroot\\inpfiles\\*.drf", 0);
        ASSERT_GT(pid, 0);
        // Running, with its log open, and waiting for the databases.
        for (int i = 0; i < 100 && !testsupport::exists(home / "filesconverted.txt"); i++)
            platform::sleepMs(20);
        platform::sleepMs(200);
    }
    void TearDown() override {
        store::closedatabases();
        DaltrexRun::TearDown();
    }
};

TEST_F(HeldConverter, AKilledConverterEndsTheWaitWithAnError) {
    platform::killProcess(pid, true);
    EXPECT_EQ(importer::waitconverter(pid), importer::kConvError);
    EXPECT_NE(importer::convwait.lasterror.find("without writing"), std::string::npos)
        << importer::convwait.lasterror;
    EXPECT_FALSE(testsupport::exists(home / "STATUS.FIL"));
    EXPECT_EQ(filesin("inpfiles"), (Names{"AQU01052025.DRF", "AQU01052025.XRD"}));
}

TEST_F(HeldConverter, StopAndCrashSignalsWriteTheStatus) {
    // SIGTERM while waiting: nothing is being written, the run ends at once.
    platform::killProcess(pid, false);
    EXPECT_EQ(importer::waitconverter(pid), importer::kConvError);
    EXPECT_EQ(importer::convwait.exitcode, converter::kExitAborted);
    EXPECT_EQ(status(), "ROKA\n");
    EXPECT_NE(log().find("Daltrex.exe aborted: file being processed: ROKA\n"), std::string::npos);

    // A crash signal: the handler's report, written without the run's help.
    // Signalled only once it runs with its log open and its handlers set, as
    // the first start is: a fixed pause is too short on a busy machine.
    std::filesystem::remove(home / "filesconverted.txt");
    pid = importer::startconverter("\\torvroot\\inpfiles\\*.drf", 0);
    for (int i = 0; i < 250 && !testsupport::exists(home / "filesconverted.txt"); i++) platform::sleepMs(20);
    platform::sleepMs(200);
    ::kill(pid, SIGSEGV);
    EXPECT_EQ(importer::waitconverter(pid), importer::kConvError);
    EXPECT_EQ(importer::convwait.exitcode, converter::kExitAborted);
    EXPECT_EQ(status(), "ROKA\n");
    EXPECT_EQ(log(), "Daltrex.exe aborted: file being processed: ROKA\n");
    EXPECT_EQ(filesin("inpfiles"), (Names{"AQU01052025.DRF", "AQU01052025.XRD"}));
}

// The status is written under "STATUS.DAT" first, by the run and by the
// crash handler alike: a link left there, leading to a file elsewhere, is
// replaced, never written through.
TEST_F(HeldConverter, TheStatusIsNeverWrittenThroughALinkAtItsTemporaryName) {
    testsupport::TempDir outside;
    const std::string mine = outside / "mine.txt";
    const std::filesystem::path planted = home / "STATUS.DAT";
    for (const int signal : {SIGTERM, SIGSEGV}) {
        SCOPED_TRACE(signal);
        if (signal == SIGSEGV) {
            std::filesystem::remove(home / "filesconverted.txt");
            pid = importer::startconverter("\\torvroot\\inpfiles\\*.drf", 0);
            for (int i = 0; i < 250 && !testsupport::exists(home / "filesconverted.txt"); i++)
                platform::sleepMs(20);
            platform::sleepMs(200);
        }
        testsupport::writeFile(mine, "the user's own");
        std::filesystem::create_symlink(mine, planted);
        ::kill(pid, signal);
        EXPECT_EQ(importer::waitconverter(pid), importer::kConvError);
        EXPECT_EQ(status(), "ROKA\n");
        EXPECT_EQ(testsupport::readFile(mine), "the user's own");
        EXPECT_FALSE(std::filesystem::is_symlink(planted));
        std::filesystem::remove(planted);
    }
}

TEST_F(DaltrexRun, APatternOutsideTheHomeFolderIsRefused) {
    EXPECT_EQ(importer::runconverter("*.drf", 0), importer::kConvError);
    EXPECT_EQ(importer::convwait.exitcode, converter::kExitUsage);
    EXPECT_FALSE(testsupport::exists(home / "STATUS.FIL"));
}

} // namespace

namespace {

// The demo's sample card converts whole: eight races, their results filed
// with the program in the rebuild folder.
TEST_F(DaltrexRun, TheSampleCardConverts) {
    fs::create_directories(home / "inpfiles");
    const int pid = platform::spawnProcess({platform::programFolder() + "/samplecard", home / "inpfiles"});
    int code = -1;
    ASSERT_TRUE(platform::waitProcess(pid, 60000, code));
    ASSERT_EQ(code, 0);
    ASSERT_EQ(importer::runconverter("\\torvroot\\inpfiles\\*.drf", 0), importer::kConvDone)
        << importer::convwait.lasterror;
    EXPECT_EQ(races(), 8);
    EXPECT_EQ(filesin("rebuild/AQU"), (Names{"AQU01052025.DRF", "AQU01052025.XRD"}));
    EXPECT_EQ(log().find("Conversion failed"), std::string::npos);
}

} // namespace

namespace {

// Runs that must change nothing outside the home folder. Beside the home
// lies a folder with a card of its own ("VIC0105"), which a run that strayed
// there would rename, convert, move or set aside; afterwards every file and
// folder in it must be there still, byte for byte, and nothing added.
class OutsideHome : public DaltrexRun {
protected:
    testsupport::TempDir outside;
    std::vector<std::pair<std::string, std::string>> before;

    // The logical path from "\torvroot\inpfiles" to the outside folder.
    std::string climb() const { return "..\\..\\" + fs::path(outside.path()).filename().string(); }

    void SetUp() override {
        DaltrexRun::SetUp();
        drfgen::DRFFILES files;
        std::string error;
        ASSERT_TRUE(drfgen::generate(card("VIC", "20250105", true), files, error)) << error;
        testsupport::writeFile(outside / "VIC0105.DRF", files.drf);
        testsupport::writeFile(outside / "VIC0105.XRD", files.xrd);
        before = snapshot();
    }

    // Every entry under the outside folder, links not followed: a file with
    // its bytes, a folder as "/".
    std::vector<std::pair<std::string, std::string>> snapshot() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& e : fs::recursive_directory_iterator(outside.path())) {
            const std::string name = fs::relative(e.path(), outside.path()).string();
            out.emplace_back(name,
                             e.is_directory() ? "/" : testsupport::readFile(e.path().string()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void expectOutsideUnchanged() const {
        EXPECT_TRUE(snapshot() == before) << "the outside folder changed";
    }
};

// Names in "inpfiles" that are no single component: each is passed over and
// logged once, and stays as it was; the plain card beside them converts.
TEST_F(OutsideHome, NamesWithSeparatorsOrControlCharactersArePassedOver) {
    writecard("inpfiles", "AQU0105", "AQU", "20250105", true);
    const std::string vic = testsupport::readFile(outside / "VIC0105.DRF");
    struct Name {
        std::string name;
        std::string logged; // as the log shows it
    } names[] = {
        {climb() + "\\VIC0105.DRF", climb() + "\\VIC0105.DRF"}, // leads out of the home
        {"sub\\VIC0105.DRF", "sub\\VIC0105.DRF"},
        {"VIC\n0105.DRF", "VIC\\x0A0105.DRF"},
        {"VIC0105\x1b.DRF", "VIC0105\\x1B.DRF"},
    };
    for (const Name& n : names)
        testsupport::writeFile(home / ("inpfiles/" + n.name), vic);

    EXPECT_EQ(importer::runconverter("\\torvroot\\inpfiles\\*.drf", 0), importer::kConvDone)
        << importer::convwait.lasterror;
    expectOutsideUnchanged();
    const std::string text = log();
    for (const Name& n : names) {
        EXPECT_EQ(testsupport::readFile(home / ("inpfiles/" + n.name)), vic) << n.logged;
        const std::string line =
            std::string("Passed over, a name holding a separator or a control character: ") +
            "\\torvroot\\inpfiles\\" + n.logged + "\n";
        const size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "logged twice: " << n.logged;
    }
    EXPECT_EQ(filesin("rebuild/AQU"), (Names{"AQU01052025.DRF", "AQU01052025.XRD"}));
    EXPECT_EQ(tracks(), Names{"AQU"});
}

// Patterns and folders that lead out of the home folder.
class StrayRun;
struct STRAY {
    const char* what;
    // Prepares the home and gives the pattern to run.
    std::string (*prepare)(StrayRun& t);
    int exitcode;
};
void PrintTo(const STRAY& s, std::ostream* os) {
    *os << s.what;
}

class StrayRun : public OutsideHome, public ::testing::WithParamInterface<STRAY> {
public:
    using OutsideHome::climb;
    // home/name becomes a link to the outside folder.
    void linkout(const std::string& name) {
        fs::create_directories(fs::path(home / name).parent_path());
        fs::create_directory_symlink(outside.path(), home / name);
    }
    void inpcard(const std::string& base, const std::string& track, bool results) {
        writecard("inpfiles", base, track, "20250105", results);
    }
};

TEST_P(StrayRun, ChangesNothingOutsideTheHome) {
    const std::string pattern = GetParam().prepare(*this);
    const int rc = importer::runconverter(pattern, 0);
    EXPECT_EQ(importer::convwait.exitcode, GetParam().exitcode) << importer::convwait.lasterror;
    EXPECT_EQ(rc, GetParam().exitcode == converter::kExitNormal ? importer::kConvDone
                                                                : importer::kConvError);
    expectOutsideUnchanged();
    // A run that went ahead says what it left alone.
    if (GetParam().exitcode == converter::kExitNormal) {
        EXPECT_NE(log().find("Left alone, outside the home folder: \\torvroot\\"),
                  std::string::npos)
            << log();
    }
}

std::string PatternClimbsOut(StrayRun& t) {
    t.inpcard("AQU0105", "AQU", true);
    return "\\torvroot\\inpfiles\\" + t.climb() + "\\*.drf";
}
std::string InpfilesIsALinkOut(StrayRun& t) {
    t.linkout("inpfiles");
    return "\\torvroot\\inpfiles\\*.drf";
}
std::string ProgramsIsALinkOut(StrayRun& t) {
    t.linkout("programs");
    t.inpcard("BEL0106", "BEL", false); // a program without results goes to "programs"
    return "\\torvroot\\inpfiles\\*.drf";
}
std::string RebuildFolderIsALinkOut(StrayRun& t) {
    t.linkout("rebuild/AQU");
    t.inpcard("AQU0105", "AQU", true);
    return "\\torvroot\\inpfiles\\*.drf";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, StrayRun,
    ::testing::Values(STRAY{"PatternClimbsOut", PatternClimbsOut, converter::kExitUsage},
                      STRAY{"InpfilesIsALinkOut", InpfilesIsALinkOut, converter::kExitUsage},
                      STRAY{"ProgramsIsALinkOut", ProgramsIsALinkOut, converter::kExitNormal},
                      STRAY{"RebuildFolderIsALinkOut", RebuildFolderIsALinkOut,
                            converter::kExitNormal}),
    [](const ::testing::TestParamInfo<STRAY>& info) { return std::string(info.param.what); });

// The waiting side sets aside only a file under the home folder, and only
// into a "badfiles" under it.
TEST_F(OutsideHome, AStatusNamingAFileOutsideTheHomeMovesNothing) {
    fs::create_directory_symlink(outside.path(), home / "linked");
    fs::create_directories(home / "inpfiles");
    fs::create_symlink(outside / "VIC0105.DRF", home / "inpfiles/VIC0105.DRF");
    testsupport::writeFile(home / "filesconverted.txt", "Processing\n");
    const std::string lines[] = {
        "\\torvroot\\inpfiles\\" + climb() + "\\VIC0105.DRF",
        "\\torvroot\\..\\" + fs::path(outside.path()).filename().string() + "\\VIC0105.DRF",
        "inpfiles\\" + climb() + "\\VIC0105.DRF", // relative to the current folder, the home
        outside / "VIC0105.DRF",
        "\\torvroot\\linked\\VIC0105.DRF",
        "\\torvroot\\inpfiles\\VIC0105.DRF", // a link to the outside file
    };
    for (const std::string& line : lines) {
        importer::convwait = importer::CONVWAIT{};
        testsupport::writeFile(home / "STATUS.FIL", line + "\n");
        EXPECT_EQ(importer::waitconverter(-1), importer::kConvError) << line;
        EXPECT_FALSE(fs::exists(home / "badfiles")) << line;
    }
    expectOutsideUnchanged();

    // A file of the home, but "badfiles" leads out of it.
    fs::create_directory_symlink(outside.path(), home / "badfiles");
    testsupport::writeFile(home / "inpfiles/BEL01062025.DRF", "bad");
    testsupport::writeFile(home / "STATUS.FIL", "\\torvroot\\inpfiles\\BEL01062025.DRF\n");
    importer::convwait = importer::CONVWAIT{};
    EXPECT_EQ(importer::waitconverter(-1), importer::kConvError);
    EXPECT_EQ(testsupport::readFile(home / "inpfiles/BEL01062025.DRF"), "bad");
    expectOutsideUnchanged();
}

} // namespace
