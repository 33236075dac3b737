// A script's TUNE and the BACKTEST after it, on the same settings, in
// headless `torvane` runs on a generated home after the nightly passes: the
// back-test reads the weights the tune saved, so it gives the tune's best
// value whatever filter the runs share; and the closing best-method line
// names a run that used races, of the script's latest target.
#include <gtest/gtest.h>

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
// the tune's target value (where the races' own profiles are other than
// the one the script names, it read those).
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const std::string runs = std::string("SET SUPERTUNE_PRECISION 1\nBACKTEST") + c.suffix + "\nTUNE" + c.suffix +
                                 "\nBACKTEST" + c.suffix + "\n";
        const std::string log = runfresh("SELECT TRACK " + track + "\nNUMBER OF BACKTEST RACES 100\nWAGER 1 $2\n"
                                         "TARGET E\nTRACK CONDITION ALL\n" + c.lines + runs + "QUIT\n");
        const std::vector<std::string> targets = logvalues(log, "Target Value = ");
        ASSERT_EQ(targets.size(), 3u) << log;
        EXPECT_NE(targets[1], targets[0]) << "the tune moved no weight\n" << log;
        EXPECT_EQ(targets[2], targets[1]) << log;
        EXPECT_EQ(logvalues(log, "BACK RACES USED = "), (std::vector<std::string>{"100", "100", "100"})) << log;
    }
}

// The closing line ranks only runs that used races, and of the latest target.
TEST_F(TunePair, BestMethodIsARunThatUsedRacesOfTheLatestTarget) {
    const struct {
        const char* what;
        const char* script;
        const char* best;  // the closing line's run
    } cases[] = {
        // The first back-test runs before the wager is set: it bets on no
        // race, though its win percentage is the second one's.
        {"a run on no race", "TARGET A\nINITIALIZE STANDARD\nBACKTEST\nWAGER 1 $2\nBACKTEST\n", "RUN 2 "},
        // The win percentage of the pick, then the wager's ROI.
        {"another target", "WAGER 1 $2\nTARGET A\nINITIALIZE STANDARD\nBACKTEST\nTARGET E\nBACKTEST\n", "RUN 2 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log =
            runfresh("SELECT TRACK " + track + "\nNUMBER OF BACKTEST RACES 100\n" + c.script + "QUIT\n");
        const std::string closing = "\nBEST METHOD - ";
        const size_t at = log.rfind(closing);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.substr(at + closing.size(), std::string(c.best).size()), c.best) << log;
    }
}

} // namespace
