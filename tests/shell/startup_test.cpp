// The exit routine, seen through its seam for the end of the process, and
// the forms that start-up shows.
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cstring>
#include <string>
#include <vector>

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "online/services.h"
#include "online/upload.h"
#include "platform/window.h"
#include "screen/dynbuf.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "shell/launcher.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "shell/settings.h"
#include "store/racedb.h"
#include "tests/support/formcheck.h"
#include "tests/support/testsupport.h"

namespace {

std::vector<std::string> launches;
int endstatus = -1;

class Exit : public ::testing::Test {
  protected:
    void SetUp() override {
        launches.clear();
        endstatus = -1;
        shell::startstate = shell::STARTSTATE{};
        shell::startstate.endprocess = [](int status) { endstatus = status; };
        screen::services.runprogram = [](bool wait, bool, std::string_view program,
                                         std::string_view arg) {
            launches.push_back(std::string(program) + "|" + std::string(arg) +
                               (wait ? "|wait" : ""));
        };
        screen::exitstatus = 0;
        builder::methodstate = builder::METHODSTATE{};
        engine::tuning = engine::TUNINGSTATE{};
        engine::tuning.profilefolder = shell::kHomeProfileFolder;
        shell::settings = shell::SETTINGS{};
    }
    void TearDown() override {
        shell::startstate = shell::STARTSTATE{};
        screen::services.runprogram = nullptr;
        screen::winshell = screen::WINSHELL{};
        builder::methodstate = builder::METHODSTATE{};
        engine::tuning = engine::TUNINGSTATE{};
    }
    testsupport::TempHome home;
};

// A restart keeps the window mode for the next start and starts this
// program again, without a script; an exit during start-up leaves the
// settings files alone.
TEST_F(Exit, RestartWritesTheModeAndStartsThisProgram) {
    testsupport::writeFile(home / "dbparms.fil", "KEEP 1 ");
    testsupport::writeFile(home / "statistics.fil", "7");
    testsupport::writeFile(home / "ratingsconvert.fil", "1 0\n");
    testsupport::writeFile(home / "prog20250105101500.fil", "run");
    shell::startstate.restartrequest = true;
    screen::winshell.savedmode = shell::kModeLargerPanel;
    shell::exitprogram();

    EXPECT_EQ(endstatus, 0);
    EXPECT_EQ(testsupport::readFile(home / "screenres.fil"), std::string(1, char(5)));
    EXPECT_EQ(launches, std::vector<std::string>{"\\torvroot\\Torvane.Exe|  "});
    const shell::LAUNCHPLAN plan =
        shell::planlaunch(false, false, shell::kRestartProgram, {shell::kRestartArgument});
    EXPECT_EQ(plan.kind, shell::LaunchKind::Restart);
    ASSERT_EQ(plan.argv.size(), 1u);
    EXPECT_EQ(plan.argv[0].substr(plan.argv[0].rfind('/')), "/torvane");

    EXPECT_EQ(testsupport::readFile(home / "dbparms.fil"), "KEEP 1 ");
    EXPECT_FALSE(testsupport::exists(home / "prog20250105101500.fil"));
    // Start-up had not read them yet: they stay as they were.
    EXPECT_EQ(testsupport::readFile(home / "statistics.fil"), "7");
    EXPECT_EQ(testsupport::readFile(home / "ratingsconvert.fil"), "1 0\n");
}

// Once start-up has opened the databases, exit writes the settings and the
// selected method; without a restart nothing is started.
TEST_F(Exit, AfterStartUpTheSettingsAreWritten) {
    shell::startstate.startupdone = true;
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    std::strcpy(builder::methodstate.method.name, "APR");
    shell::exitprogram();

    EXPECT_EQ(endstatus, 0);
    EXPECT_TRUE(launches.empty());
    EXPECT_FALSE(testsupport::exists(home / "screenres.fil"));
    const std::string line = testsupport::readFile(home / "dbparms.fil");
    EXPECT_NE(line.find(" 2 1 0 0 \\torvroot\\ NONE "), std::string::npos) << line;
    EXPECT_EQ(testsupport::readFile(home / "cmselected").substr(0, 4), std::string("APR\0", 4));
}

// An upload whose flag never clears (a thread stuck on its server) holds the
// exit only for the upload's stop bound, then the exit goes on.
TEST_F(Exit, AStuckUploadHoldsTheExitOnlyForItsBound) {
    online::uploadlimits().stopWaitMs = 300;
    online::onlinestate.uploadrunning = 1;
    const auto start = std::chrono::steady_clock::now();
    shell::exitprogram();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_EQ(endstatus, 0);
    EXPECT_TRUE(online::onlinestate.uploadstop);
    online::onlinestate.uploadrunning = 0;
    online::uploadlimits() = online::UPLOADLIMITS{};
}

// The window closed while a script's command is still at work (here the
// wait for an FTP server that is never reached): when the process ends, the
// ".res" holds what the command wrote and the exit has closed the log.
TEST_F(Exit, ClosingTheWindowDuringAScriptKeepsItsLog) {
    struct ENDED {};
    static std::string logpath, atend;
    static bool closed;
    logpath = home / "CLOSE.res";
    atend.clear();
    closed = false;
    shell::startstate.endprocess = [](int) {
        atend = testsupport::readFile(logpath);
        closed = shell::scriptstate.scriptlog == nullptr;
        throw ENDED{};
    };
    screen::services.exitprogram = shell::exitprogram;
    // The window is closed while the command waits for its server.
    platform::nullwindow::reset();
    shell::scriptcalls.checkconnection = [](int) {
        platform::nullwindow::post({platform::kMsgClose, 0, 0});
        return 0;
    };
    testsupport::writeFile(home / "CLOSE.SCRIPT",
                           "* before\nCREATE_ROADMAP a b c d e\n* never\n");

    EXPECT_THROW(shell::runscriptfile("\\torvroot\\CLOSE.SCRIPT"), ENDED);
    screen::services.exitprogram = nullptr;
    shell::scriptcalls = shell::SCRIPTCALLS{};
    shell::scriptstate = shell::SCRIPTSTATE{};
    shell::setbatchmode(false);
    EXPECT_EQ(atend, "* before\nCreating a Roadmap for A B **** D E\n");
    EXPECT_TRUE(closed);
}

// The forms: the window-size question offers 1, 2 and 3; the two notices
// each have one choice.
TEST(StartUpForms, ChoicesAsStartUpReadsThem) {
    using testsupport::pointCodes;
    using testsupport::stagedPoints;
    EXPECT_EQ(pointCodes(stagedPoints("howbig.plt"), twform::kPtLabelChoice),
              (std::vector<int>{1, 2, 3}));
    for (const char* form : {"update.plt", "notonline.plt", "invalid.plt"}) {
        SCOPED_TRACE(form);
        const auto points = stagedPoints(form);
        EXPECT_EQ(pointCodes(points, twform::kPtLabelChoice), std::vector<int>{1});
        EXPECT_EQ(int(points.size()), 1);
    }
}

} // namespace

// A damaged set's reason is longer than the status line: the line keeps the
// file's name, the damage and the repair rather than losing the repair off
// its end. Standard error has the whole reason.
TEST(StartUpStatus, ADamagedSetsLineKeepsItsRepair) {
    const struct {
        std::string error;
        std::string shown;
    } cases[] = {
        {std::string("\\torvroot\\dboutings") + store::kShortDataError,
         std::string("dboutings HOLDS FEWER RECORDS THAN ITS KEYS NAME") + shell::kDamageRepair},
        {std::string("\\torvroot\\dbworkouts") + store::kShortDataError,
         std::string("dbworkouts HOLDS FEWER RECORDS THAN ITS KEYS NAME") + shell::kDamageRepair},
        {std::string("\\torvroot\\dbraceskey") + store::kLostKeysError,
         std::string("dbraceskey CANNOT BE READ WHOLE") + shell::kDamageRepair},
        {std::string("\\torvroot\\dboutingskey") + store::kCutCommitError + "\\torvroot\\dboutings" +
             store::kCutCommitErrorEnd,
         std::string("dboutingskey LOST THE JOURNAL OF A CHANGE CUT OFF") + shell::kDamageRepair},
        {store::kConvertingError, store::kConvertingError},   // short enough as it is
    };
    for (const auto& c : cases) {
        const std::string line = shell::setfailureline(c.error);
        EXPECT_EQ(line, c.shown);
        EXPECT_LE(line.size(), sizeof(screen::DYNBUF::keybartext) - 1);
    }
}
