// Whole-program runs of `torvane` without a window, each on a fresh
// temporary home folder made from the staged one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"
#include "store/keyfile.h"
#include "store/keyfile_internal.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

// How long a headless run may take before the test calls it hung.
constexpr int kRunLimitMs = 60000;
// How long another process holds a key file in the wait test.
constexpr int kHoldSeconds = 4;

struct RUN {
    int status = -1;     // exit status, -1 when it did not end in time
    std::string output;  // standard output and standard error together
};

// Runs `torvane` headless on the home folder and waits for it to end.
RUN runtorvane(const testsupport::TempHome& home) {
    platform::SpawnOptions opts;
    opts.env = {"TORVANE_HOME=" + home.path(), "TORVANE_HEADLESS=1"};
    opts.stdoutFile = home / "out.txt";
    opts.stderrToStdout = true;
    RUN run;
    const int pid = platform::spawnProcess({std::string(TORVANE_BINARY_DIR) + "/bin/torvane"}, opts);
    if (pid <= 0) return run;
    int rc = -1;
    if (!platform::waitProcess(pid, kRunLimitMs, rc)) {
        platform::killProcess(pid, true);
        platform::waitProcess(pid, kRunLimitMs, rc);
        rc = -1;
    }
    run.status = rc;
    run.output = testsupport::readFile(home / "out.txt");
    return run;
}

// Without a race database: the test form, a click on its BOOK button, and
// both screens written as PNG files.
TEST(Torvane, WithoutARaceDatabaseWritesTheFormAndTheBookPage) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    const RUN run = runtorvane(home);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(testsupport::exists(home / "firstframe.png"));
    EXPECT_TRUE(testsupport::exists(home / "bookframe.png"));
}

// A start file missing from the home folder ends the run with status 1 and
// the file's real path on standard error: without a window nobody sees the
// status line.
TEST(Torvane, MissingStartFileEndsWithItsPath) {
    for (const char* file : {"rttw.ini", "TAMBRO.SCR"}) {
        SCOPED_TRACE(file);
        testsupport::TempHome home;
        testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
        ASSERT_EQ(std::remove((home / file).c_str()), 0);
        const RUN run = runtorvane(home);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(home / file), std::string::npos) << run.output;
    }
}

// On a generated database: it ends on the printed card of the opening race
// and writes the card's screen.
TEST(Torvane, OnAGeneratedDatabasePrintsTheOpeningCard) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    fixturegen::FIXTURESPEC spec;
    spec.races = 200;
    spec.tracks = 2;
    fixturegen::FIXTURESUMMARY s;
    std::string error;
    ASSERT_EQ(fixturegen::generate(spec, s, error), 1) << error;
    const RUN run = runtorvane(home);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Standard Method\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" RACE 1 OF "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("MY TIP SHEET PREDICTIONS"), std::string::npos) << run.output;
    EXPECT_TRUE(testsupport::exists(home / "cardframe.png"));
    // The editor is not started without a window; the launch is logged.
    EXPECT_NE(run.output.find("notepad.exe \\torvroot\\printfile.txt"), std::string::npos);
}

} // namespace

namespace {

// Another process holds the outing key file alone for a few seconds while
// `torvane` starts: it waits for the file (or reports it) and never prints a
// card whose horses show no history.
TEST(Torvane, WaitsForAKeyFileAnotherProcessHolds) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    fixturegen::FIXTURESPEC spec;
    spec.races = 200;
    spec.tracks = 2;
    fixturegen::FIXTURESUMMARY s;
    std::string error;
    ASSERT_EQ(fixturegen::generate(spec, s, error), 1) << error;
    const RUN alone = runtorvane(home);
    ASSERT_EQ(alone.status, 0) << alone.output;

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        store::kf::forgetAfterFork();
        store::indexinit(0, 0);
        const store::KeyCursor c = store::indexopen(store::kOutingsKeyFile, nullptr);
        (void)!::write(ready[1], c ? "1" : "0", 1);
        ::sleep(kHoldSeconds);
        ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, '1');
    const RUN run = runtorvane(home);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(run.status, 0) << run.output;
    // The same card as without the holder: it waited for the file.
    const auto card = [](const std::string& out) { return out.substr(out.find("Standard Method\n")); };
    ASSERT_NE(run.output.find("Standard Method\n"), std::string::npos) << run.output;
    EXPECT_EQ(card(run.output), card(alone.output));
}

} // namespace
