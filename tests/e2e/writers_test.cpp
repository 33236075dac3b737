// Two converters writing one database set at once, beside a reader: every
// key must still name its own record afterwards. Rebuilds started beside
// other writers wait for the set and hold it to their end.
#include "import/waitconverter.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "store/datasets.h"
#include "store/keycheck.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/support/testsupport.h"
#include "tools/drfgen/drfgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRunLimitMs = 120000;

// A program file of ten races of ten starters at a track, each starter with
// ten past races and six workouts under names of its own: enough records
// that two converters write at the same time for a while.
std::string card(const std::string& track) {
    std::string d;
    for (int r = 1; r <= 10; r++) {
        d += "race track=\"" + track + "\" date=\"20250105\" number=" + std::to_string(r) +
             " distance=1320 surface=\"D\" type=\"C\" agesex=\"BUM\" purse=25000\n";
        for (int s = 1; s <= 10; s++) {
            const std::string name = track + " " + char('A' + r) + char('A' + s) + " STAR";
            d += "starter post=" + std::to_string(s) + " name=\"" + name + "\" program=\"" +
                 std::to_string(s) + "\" weight=120\n";
            for (int o = 1; o <= 10; o++)
                d += "outing date=\"2024" + std::string(o < 10 ? "0" : "") + std::to_string(o) +
                     "15\" track=\"" + track + "\" race=" + std::to_string(r) +
                     " distance=1320 surface=\"D\" fieldsize=10 post=" + std::to_string(s) +
                     " start=1 call1=1 call2=1 stretch=1 finish=" + std::to_string(s) +
                     " time1=22.40 time2=45.90 final=70.60 frac0=22.40 frac2=45.90\n";
            for (int w = 1; w <= 6; w++)
                d += "workout date=\"202412" + std::to_string(10 + w) + "\" time=48.20 track=\"" + track +
                     "\" distance=880 condition=\"ft\" text=\"B\" course=\"D\"\n";
        }
    }
    drfgen::DRFFILES files;
    std::string error;
    EXPECT_TRUE(drfgen::generate(d, files, error)) << error;
    return files.drf;
}

TEST(TwoWriters, ConvertersBesideAReaderKeepEveryKeyOnItsRecord) {
    testsupport::TempHome home;
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    for (const char* track : {"AQU", "GPX", "PEN"})
        testsupport::writeFile(home / ("inpfiles/" + std::string(track) + "0105.DRF"), card(track));
    // The reader holds the set shared, so each converter opens it shared too
    // and the two write at the same time.
    ASSERT_EQ(store::opendatabases(1), 1) << store::racedb.lasterror;
    const std::vector<std::string> patterns = {"\\torvroot\\inpfiles\\AQU*.DRF",
                                               "\\torvroot\\inpfiles\\GPX*.DRF",
                                               "\\torvroot\\inpfiles\\PEN*.DRF"};
    std::vector<int> pids;
    for (const auto& p : patterns)
        pids.push_back(platform::spawnProcess({importer::converterprogram(), p, "0"}));
    // Meanwhile the reader walks the races again and again.
    char key[store::kKeyWorkArea];
    int walks = 0;
    std::vector<int> codes(pids.size(), -1);
    std::vector<bool> ended(pids.size(), false);
    const int64_t until = platform::nowMs() + kRunLimitMs;
    for (size_t left = pids.size(); left > 0 && platform::nowMs() < until;) {
        for (int64_t n = store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 0); n > 0;
             n = store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 1)) {
        }
        store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 0);
        walks++;
        for (size_t i = 0; i < pids.size(); i++)
            if (!ended[i] && platform::waitProcess(pids[i], 0, codes[i])) {
                ended[i] = true;
                left--;
            }
    }
    for (size_t i = 0; i < pids.size(); i++) {
        ASSERT_TRUE(ended[i]) << "converter " << i << " did not end";
        EXPECT_EQ(codes[i], 0) << testsupport::readFile(home / "filesconverted.txt");
    }
    EXPECT_GT(walks, 0);

    std::vector<std::string> problems;
    const int64_t checked = store::verifydatabases(problems);
    store::closedatabases();
    EXPECT_GT(checked, 1000);
    EXPECT_TRUE(problems.empty()) << problems.size() << " keys name a wrong record, first: "
                                  << problems.front();
    for (const char* file : {"dbraceskey", "dboutingskey", "dbworkoutskey"}) {
        store::KeyCheckReport report;
        EXPECT_TRUE(store::keycheck(home / file, report)) << file << ": " << store::keycheckText(report);
    }
}

// ---- Rebuilds beside other writers ---------------------------------------------------

std::string tool(const char* name) { return platform::programFolder() + "/" + name; }

// A home of the pay data set with cards waiting in "inpfiles": the sample
// card with its results (a rebuild converts it again from "rebuild") and a
// program of ten races at each of two tracks.
void waitingcards(const testsupport::TempHome& home) {
    testsupport::writeFile(home / "paydatauser.fil", store::kPaidMarkerText);
    for (const char* track : {"GPX", "PEN"})
        testsupport::writeFile(home / ("inpfiles/" + std::string(track) + "0105.DRF"), card(track));
    platform::SpawnOptions quiet;
    quiet.stdoutFile = home / "samplecard.out";
    ASSERT_EQ(testsupport::runbounded({tool("samplecard"), home / "inpfiles"}, quiet, kRunLimitMs), 0);
}

// The races of the sample card in the set at the path's files.
int samplecardraces() {
    int n = 0;
    char key[store::kKeyWorkArea];
    for (int64_t r = store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 0); r > 0;
         r = store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 1))
        n += std::strncmp(key, "AQU 20250105-", 13) == 0;
    store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 0);
    return n;
}

// `dbtool verify`: every key names its own record and every record is named
// by a key. Its output when it fails.
std::string verified(const testsupport::TempHome& home) {
    platform::SpawnOptions options;
    options.stdoutFile = home / "verify.out";
    options.stderrToStdout = true;
    const int code = testsupport::runbounded({tool("dbtool"), "verify"}, options, kRunLimitMs);
    return code == 0 ? "" : "exit " + std::to_string(code) + ": " + testsupport::readFile(home / "verify.out");
}

// A rebuild started while another process has the set open and writes into
// it waits for that process to close the set: nothing is deleted under it.
// Then it runs to its end and the set is sound.
TEST(Rebuilds, ARebuildWaitsWhileAnotherProcessHasTheSetOpen) {
    testsupport::TempHome home;
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    waitingcards(home);
    ASSERT_EQ(store::opendatabases(1), 1) << store::racedb.lasterror;
    auto storeouting = [](int i) {
        store::OUTING o{};
        std::snprintf(o.key, sizeof o.key, "KEEPER%04d-20240101", i);
        return store::storebykey(store::racedb.outingskey, store::racedb.outings, sizeof o, o.key, &o, 1);
    };
    for (int i = 0; i < 5; i++) ASSERT_GT(storeouting(i), 0);
    const int64_t before = platform::fileSize(store::racedb.outings);

    platform::SpawnOptions options;
    options.stdoutFile = home / "rebuild.out";
    options.stderrToStdout = true;
    const int pid = platform::spawnProcess({tool("importtool"), "convert", "1", "1"}, options);
    ASSERT_GE(pid, 0);
    int code = -1;
    EXPECT_FALSE(platform::waitProcess(pid, 3000, code)) << testsupport::readFile(home / "rebuild.out");
    // The files at the set's names are still the ones this process writes.
    for (int i = 5; i < 10; i++) EXPECT_GT(storeouting(i), 0);
    const int64_t after = int64_t(testsupport::readFile(home / "dboutings").size());
    EXPECT_EQ(after, before + 5 * int64_t(sizeof(store::OUTING)));
    std::vector<std::string> problems;
    EXPECT_GT(store::verifydatabases(problems), 0);
    EXPECT_TRUE(problems.empty()) << problems.front();
    store::closedatabases();

    ASSERT_TRUE(platform::waitProcess(pid, kRunLimitMs, code));
    EXPECT_EQ(code, 0) << testsupport::readFile(home / "rebuild.out");
    EXPECT_EQ(verified(home), "");
    EXPECT_EQ(samplecardraces(), 8);
}

// Two rebuilds and a conversion started together, many times over: each
// round ends with every program done, the set sound (no key past the end
// of its data file, no record named by no key) and the sample card's races
// in it after the next update, whichever went first. A rebuild that starts
// while another holds the set alone (the other rebuild, or the converter)
// is refused as locked and changes nothing; the converter waits its turn.
TEST(Rebuilds, TwoRebuildsAndAConversionTogetherLeaveASoundSet) {
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        testsupport::TempHome home;
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        waitingcards(home);
        const std::vector<std::vector<std::string>> writers = {
            {tool("importtool"), "convert", "1", "1"},
            {importer::converterprogram(), "\\torvroot\\inpfiles\\*.drf", "0"},
            {tool("importtool"), "convert", "1", "1"},
        };
        std::vector<int> pids;
        for (size_t i = 0; i < writers.size(); i++) {
            platform::SpawnOptions options;
            options.stdoutFile = home / ("writer" + std::to_string(i) + ".out");
            options.stderrToStdout = true;
            pids.push_back(platform::spawnProcess(writers[i], options));
        }
        for (size_t i = 0; i < pids.size(); i++) {
            int code = -1;
            ASSERT_TRUE(platform::waitProcess(pids[i], kRunLimitMs, code)) << "writer " << i << " did not end";
            const std::string said = testsupport::readFile(home / ("writer" + std::to_string(i) + ".out"));
            const bool refused = writers[i][0] == tool("importtool") && code == 1 &&
                                 said.find(store::kLockMessage) != std::string::npos &&
                                 said.find("result -2") != std::string::npos;
            EXPECT_TRUE(code == 0 || refused) << "writer " << i << " exit " << code << ": " << said;
        }
        EXPECT_EQ(verified(home), "");
        platform::SpawnOptions options;
        options.stdoutFile = home / "update.out";
        options.stderrToStdout = true;
        EXPECT_EQ(testsupport::runbounded({tool("importtool"), "convert", "1", "0"}, options, kRunLimitMs), 0)
            << testsupport::readFile(home / "update.out");
        EXPECT_EQ(verified(home), "");
        EXPECT_EQ(samplecardraces(), 8);
        if (HasFailure()) break;
    }
}

// The converter killed at random moments of its run, alone with the set or
// beside a reader that has it open (so it writes shared): what it appended
// and did not commit is no record named by no key for the database check
// run straight after, and the check passes every round.
TEST(KilledWriters, AKilledConverterLeavesNoRecordNamedByNoKey) {
    testsupport::TempHome home;
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    const std::string cards[] = {card("AQU"), card("GPX"), card("PEN")};
    const auto startconverter = [&] {
        for (int i = 0; i < 3; i++)
            testsupport::writeFile(home / ("inpfiles/T" + std::to_string(i) + "0105.DRF"), cards[i]);
        platform::SpawnOptions options;
        options.stdoutFile = home / "daltrex.out";
        return platform::spawnProcess({importer::converterprogram(), "\\torvroot\\inpfiles\\*.DRF", "0"},
                                      options);
    };
    // One whole run first, timed: the kills fall within a run's length on
    // this machine, however fast or loaded it is. A round the converter
    // finishes before its kill shortens that length to its own, so a first
    // run slowed by a busy machine cannot leave every later round unkilled.
    const auto msfrom = [](std::chrono::steady_clock::time_point began) {
        return std::max(2, int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - began)
                                   .count()));
    };
    auto began = std::chrono::steady_clock::now();
    int code = -1;
    const int first = startconverter();
    ASSERT_GE(first, 0);
    ASSERT_TRUE(platform::waitProcess(first, kRunLimitMs, code));
    int runms = msfrom(began);
    uint32_t seed = 17;
    int killed = 0;
    for (int round = 0; round < 12 || (killed < 6 && round < 40); round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool beside = round % 2 == 1;
        if (beside) {
            ASSERT_EQ(store::opendatabases(1), 1) << store::racedb.lasterror;
        }
        began = std::chrono::steady_clock::now();
        const int pid = startconverter();
        ASSERT_GE(pid, 0);
        seed = seed * 1103515245u + 12345u;
        if (!platform::waitProcess(pid, 1 + int(seed >> 16) % runms, code)) {
            platform::killProcess(pid, true);
            ASSERT_TRUE(platform::waitProcess(pid, kRunLimitMs, code));
            killed++;
        } else {
            runms = std::min(runms, msfrom(began));
        }
        if (beside) store::closedatabases();
        EXPECT_EQ(verified(home), "");
        if (HasFailure()) break;
    }
    EXPECT_GE(killed, 6);
}

} // namespace

namespace {

// One run of dbtool on the home: its exit status and what it printed.
struct DBTOOLRUN {
    int code = -1;
    std::string out, err;
};
DBTOOLRUN dbtool(const testsupport::TempHome& home, const std::vector<std::string>& args) {
    platform::SpawnOptions options;
    options.stdoutFile = home / "dbtool.out";
    options.stderrFile = home / "dbtool.err";
    std::vector<std::string> argv = {tool("dbtool")};
    argv.insert(argv.end(), args.begin(), args.end());
    DBTOOLRUN run;
    run.code = testsupport::runbounded(argv, options, kRunLimitMs);
    run.out = testsupport::readFile(home / "dbtool.out");
    run.err = testsupport::readFile(home / "dbtool.err");
    return run;
}

} // namespace

// dbtool's reads while converters write the set beside a window (so they
// write shared, committing as they go): a read either shows the set as one
// commit left it (every key of the races, a sound set) or says a program is
// writing it, exit 2; it never prints no keys as if there were none, and
// never calls a commit in flight damage. After the writers, both read whole.
TEST(DbtoolBesideAWriter, ReadsWaitForTheCommitOrSayAWriterIsRunning) {
    testsupport::TempHome home;
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    const std::string tracks[] = {"AQU", "GPX", "PEN", "SAR"};
    ASSERT_EQ(store::opendatabases(1), 1) << store::racedb.lasterror;
    // Rounds of four converters, each round converting the cards anew, until
    // enough reads fell beside them.
    constexpr int kReads = 60;
    int reads = 0, refused = 0;
    const int64_t until = platform::nowMs() + kRunLimitMs;
    for (int round = 0; reads < kReads && platform::nowMs() < until && !HasFailure(); round++) {
        for (const std::string& track : tracks)
            testsupport::writeFile(home / ("inpfiles/" + track + "0105.DRF"), card(track));
        std::vector<int> pids;
        for (const std::string& track : tracks)
            pids.push_back(platform::spawnProcess(
                {importer::converterprogram(), "\\torvroot\\inpfiles\\" + track + "*.DRF", "0"}));
        for (size_t left = pids.size(); left > 0 && platform::nowMs() < until; reads++) {
            const bool verify = reads % 2 == 0;
            const DBTOOLRUN run = verify ? dbtool(home, {"verify"}) : dbtool(home, {"keys", "races"});
            const std::string said = "dbtool " + std::string(verify ? "verify" : "keys races") + ", read " +
                                     std::to_string(reads) + ", exit " + std::to_string(run.code) + ":\n" +
                                     run.out + run.err;
            if (run.code == 2) {
                EXPECT_NE(run.err.find("a program is writing the databases"), std::string::npos) << said;
                refused++;
            } else {
                EXPECT_EQ(run.code, 0) << said;
                EXPECT_NE(run.out.find(verify ? "every one names its own record" : "\tZZZZZZZZZZZZZZZZ\n"),
                          std::string::npos)
                    << said;
            }
            for (int& pid : pids) {
                int code = -1;
                if (pid > 0 && platform::waitProcess(pid, 0, code)) {
                    EXPECT_EQ(code, 0) << "a converter of round " << round;
                    pid = -1;
                    left--;
                }
            }
            if (HasFailure()) break;
        }
        for (int& pid : pids) {
            int code = -1;
            if (pid > 0) EXPECT_TRUE(platform::waitProcess(pid, kRunLimitMs, code)) << "a converter did not end";
        }
    }
    store::closedatabases();
    EXPECT_GE(reads, kReads);
    const DBTOOLRUN keys = dbtool(home, {"keys", "races"});
    EXPECT_EQ(keys.code, 0) << keys.err;
    EXPECT_EQ(std::count(keys.out.begin(), keys.out.end(), '\n'), 4 * 10 + 1) << keys.out;
    EXPECT_EQ(verified(home), "");
    std::printf("%d reads beside the writers, %d said a program was writing\n", reads, refused);
}

// While another program holds the set alone (a conversion opens it so when
// no window has it), dbtool's reads neither wait unbounded nor pass an
// unreadable key file off as an empty one: they say the set is held, exit 2.
TEST(DbtoolBesideAWriter, ReadsOfASetHeldAloneSaySoWithStatusTwo) {
    testsupport::TempHome home;
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    ASSERT_EQ(store::opendatabases(1), 1) << store::racedb.lasterror;
    store::closedatabases();
    ASSERT_EQ(store::opendatabases(0), 1) << store::racedb.lasterror;
    ASSERT_TRUE(store::racedb.exclusive);
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"keys", "races"}, "another program holds it alone"},
        {{"verify"}, "run dbtool again once it has ended"},
        {{"read", "races", "AQU"}, "run dbtool again once it has ended"},
        {{"dump", "outings", "1"}, "run dbtool again once it has ended"},
    };
    for (const auto& c : cases) {
        const DBTOOLRUN run = dbtool(home, c.args);
        EXPECT_EQ(run.code, 2) << c.args[0] << ": " << run.out << run.err;
        EXPECT_EQ(run.out, "") << c.args[0];
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.args[0] << ": " << run.err;
    }
    store::closedatabases();
    const DBTOOLRUN keys = dbtool(home, {"keys", "races"});
    EXPECT_EQ(keys.code, 0) << keys.err;
    EXPECT_EQ(keys.out, "1\tZZZZZZZZZZZZZZZZ\n");
}
