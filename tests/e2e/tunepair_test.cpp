// A script's TUNE and the BACKTEST after it, on the same settings, in
// headless `torvane` runs on a generated home after the nightly passes:
// where the races' own profiles do not exist the back-test reads the
// weights the tune saved, so it gives the tune's best value whatever filter
// the runs share, and where they exist it reads theirs; and the closing
// best-method line names a run that used races, of the latest target.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

constexpr int kRunLimitMs = 120000;

class TunePair : public ::testing::Test {
protected:
    static inline std::unique_ptr<testsupport::TempHome> base;  // the home after the nightly passes
    static inline std::string track;

    static void SetUpTestSuite() {
        base = std::make_unique<testsupport::TempHome>();
        testsupport::copyTree(TORVANE_STAGE_HOME, base->path());
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESPEC spec;
        spec.races = 600;
        spec.tracks = 1;
        spec.seed = 5;
        fixturegen::FIXTURESUMMARY made;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
        store::closedatabases();
        track = made.tracks[0];
        ASSERT_NE(run(base->path(), "CREATE PARS\nCREATE RACERATINGPARS\nCREATE EFFICIENCY\n"
                                    "CREATE CALCULATED DATA\nQUIT\n"),
                  "");
    }
    static void TearDownTestSuite() { base.reset(); }

    // Runs a script in `home`; its log ("" when the run did not end).
    static std::string run(const std::string& home, const std::string& script) {
        testsupport::writeFile(home + "/p.SCRIPT", script);
        platform::SpawnOptions opts;
        opts.env = {"TORVANE_HOME=" + home, "TORVANE_HEADLESS=1"};
        opts.stdoutFile = home + "/out.txt";
        opts.stderrToStdout = true;
        if (testsupport::runbounded({std::string(TORVANE_BINARY_DIR) + "/bin/torvane", "p.SCRIPT"}, opts,
                                    kRunLimitMs) == -1)
            return "";
        return testsupport::readFile(home + "/p.res");
    }
    // The script in a copy of the home after the nightly passes.
    static std::string runfresh(const std::string& script) {
        const testsupport::TempDir home;
        testsupport::copyTree(base->path(), home.path());
        return run(home.path(), script);
    }
};

using testsupport::logvalues;

// BACKTEST, TUNE, BACKTEST under each filter: the second back-test gives
// the tune's target value (the races' own profiles, where other than the
// one the script names, do not exist), on a fresh home and on one where
// the cases ran before, one after another.
TEST_F(TunePair, BacktestAfterATuneGivesTheTunesBestValue) {
    const struct {
        const char* filter;   // what the case sets
        const char* lines;    // its setting lines
        const char* suffix;   // what the three run lines add
    } cases[] = {
        {"grade", "INITIALIZE STANDARD\nDIST ROUTE\nGRADE = YES\n", ""},
        {"surface, the grade filter kept on", "INITIALIZE STANDARD\nGRADE = YES\nSURFACE YES\n", " SURFACES DIRT"},
        {"condition", "INITIALIZE STANDARD\nTRACK CONDITION FAST\n", ""},
        {"distance", "INITIALIZE STANDARD\n", " DISTANCES 6"},
        {"custom method", "INITIALIZE METHOD = M_APR\nDIST ROUTE\nGRADE = YES\n", ""},
        {"none", "INITIALIZE STANDARD\nGRADE = NO\n", ""},
    };
    const testsupport::TempDir used;
    testsupport::copyTree(base->path(), used.path());
    for (const bool fresh : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.filter) + (fresh ? ", fresh home" : ", used home"));
            const std::string runs = std::string("SET SUPERTUNE_PRECISION 1\nBACKTEST") + c.suffix + "\nTUNE" +
                                     c.suffix + "\nBACKTEST" + c.suffix + "\n";
            const std::string script = "SELECT TRACK " + track + "\nNUMBER OF BACKTEST RACES 100\nWAGER 1 $2\n"
                                       "TARGET E\nTRACK CONDITION ALL\n" + c.lines + runs + "QUIT\n";
            const std::string log = fresh ? runfresh(script) : run(used.path(), script);
            const std::vector<std::string> targets = logvalues(log, "Target Value = ");
            ASSERT_EQ(targets.size(), 3u) << log;
            // Tuned before on the used home, a tune may find nothing better.
            if (fresh) EXPECT_NE(targets[1], targets[0]) << "the tune moved no weight\n" << log;
            EXPECT_EQ(targets[2], targets[1]) << log;
            EXPECT_EQ(logvalues(log, "BACK RACES USED = "), (std::vector<std::string>{"100", "100", "100"})) << log;
        }
}

// The closing line is the best of the runs that counted a race whose target
// is the latest run's, whenever they ran.
TEST_F(TunePair, BestMethodIsARunThatUsedRacesOfTheLatestTarget) {
    const struct {
        const char* what;
        const char* script;
        const char* best;  // the closing line's run
    } cases[] = {
        // The first back-test runs before the wager is set: it bets on no
        // race, but it counted the races its win percentage, the second
        // one's, stands on.
        {"a run whose wager bet on none", "TARGET A\nINITIALIZE STANDARD\nBACKTEST\nWAGER 1 $2\nBACKTEST\n", "RUN 1 "},
        {"runs without a wager", "TRACK CONDITION ALL\nINITIALIZE STANDARD\nDIST ROUTE\nBACKTEST\nBACKTEST\n", "RUN 1 "},
        // The win percentage of the pick, then the wager's ROI.
        {"another target", "WAGER 1 $2\nTARGET A\nINITIALIZE STANDARD\nBACKTEST\nTARGET E\nBACKTEST\n", "RUN 2 "},
        // The ROI over 6 furlongs, the win percentage, then the ROI over
        // every distance (lower): the first run stays the best of its target.
        {"a target returned to",
         "WAGER 1 $2\nTARGET E\nINITIALIZE STANDARD\nBACKTEST DISTANCES 6\nTARGET A\nBACKTEST\nTARGET E\nBACKTEST\n",
         "RUN 1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log =
            runfresh("SELECT TRACK " + track + "\nNUMBER OF BACKTEST RACES 100\n" + c.script + "QUIT\n");
        const std::string closing = "\nBEST METHOD - ";
        const size_t at = log.rfind(closing);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no best-method line\n" << log;
            continue;
        }
        EXPECT_EQ(log.substr(at + closing.size(), std::string(c.best).size()), c.best) << log;
    }
}

// The profile files of a home's folder, by name.
std::map<std::string, std::string> profiles(const std::string& home) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(home))
        if (e.is_regular_file() && e.path().extension() == ".DAT")
            files[e.path().filename().string()] = testsupport::readFile(e.path().string());
    return files;
}

// A back-test of grade-filtered settings rates each race under the race's
// own profile where that file exists (here the two grades tuned), the
// others under the settings' profile; it writes none of the races'
// profiles, and its result line goes to the settings' profile only.
TEST_F(TunePair, BacktestRatesEachRaceUnderItsOwnProfile) {
    const testsupport::TempDir home;
    testsupport::copyTree(base->path(), home.path());
    const std::string settings = "SELECT TRACK " + track + "\nNUMBER OF BACKTEST RACES 100\nTARGET A\n"
                                 "SET SUPERTUNE_PRECISION 1\nINITIALIZE STANDARD\nDIST ROUTE\nGRADE = YES\n";
    const std::string tuned = run(home.path(), settings + "BACKTEST\nTUNE GRADES C A\nQUIT\n");
    const std::vector<std::string> before = logvalues(tuned, "Target Value = ");
    ASSERT_EQ(before.size(), 3u) << tuned;
    const std::map<std::string, std::string> made = profiles(home.path());
    const std::string own = track + "DIROUTE.DAT";
    ASSERT_EQ(made.count(own), 1u) << own;
    ASSERT_EQ(made.count(track + "DIROUTEC.DAT") + made.count(track + "DIROUTEA.DAT"), 2u);

    const std::string log = run(home.path(), settings + "BACKTEST\nQUIT\n");
    const std::vector<std::string> after = logvalues(log, "Target Value = ");
    ASSERT_EQ(after.size(), 1u) << log;
    EXPECT_NE(after[0], before[0]) << "the tuned profiles were not read\n" << tuned << log;
    std::map<std::string, std::string> left = profiles(home.path());
    ASSERT_EQ(left.count(own), 1u);
    EXPECT_NE(left[own], made.at(own)) << "the result line did not reach the settings' profile";
    left[own] = made.at(own);
    EXPECT_TRUE(left == made) << "a race's profile was written";
}

} // namespace
