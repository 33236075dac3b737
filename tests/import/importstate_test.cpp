// The importers' state, their one message call and the import log.
#include "engine/charterrors.h"
#include "engine/longjob.h"
#include "import/importstate.h"
#include "platform/runmode.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace importer;

namespace {

struct Shown {
    std::string text;
    bool error;
};
std::vector<Shown> shown;
int drains = 0;

} // namespace

// Without a user a message goes to standard output as well: a failure
// always, progress only to a terminal, so a scheduled run that went well
// prints nothing.
TEST(ImportState, MessagesGoToTheStatusLineAndToStandardOutputWithoutAUser) {
    const engine::LONGJOBDISPLAY saved = engine::longjob;
    engine::longjob.status = [](const char* text, bool error) { shown.push_back({text, error}); };
    engine::longjob.cancelled = [] { return ++drains, false; };
    shown.clear();
    ASSERT_TRUE(platform::waitsreturnatonce()) << "tests run on the null window";

    testing::internal::CaptureStdout();
    importmessage("Converting HTML CHARTS to DATABASE...Please Wait");
    importmessage("BAD PAGE", true);
    importpump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BAD PAGE\n");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Converting HTML CHARTS to DATABASE...Please Wait");
    EXPECT_FALSE(shown[0].error);
    EXPECT_TRUE(shown[1].error);
    EXPECT_EQ(drains, 1);

    TORVANE_SKIP_WITHOUT_TERMINAL();  // the rest watches a terminal
    EXPECT_EQ(testsupport::printedonterminal([] {
                  importmessage("Converting HTML CHARTS to DATABASE...Please Wait");
                  importmessage("BAD PAGE", true);
              }),
              "Converting HTML CHARTS to DATABASE...Please Wait\nBAD PAGE\n");

    // With no display installed nothing is shown and nothing waits.
    engine::longjob = engine::LONGJOBDISPLAY{};
    EXPECT_EQ(testsupport::printedonterminal([] { importmessage("quiet"); importpump(); }), "quiet\n");
    engine::longjob = saved;
}

TEST(ImportState, ImportLogIsStartedAnewWhenClosed) {
    testsupport::TempHome home;
    engine::closechartlog();
    testsupport::writeFile(home / "daltcharterrors.txt", "from the last run\n");
    ASSERT_TRUE(openimportlog());
    engine::chartlog("\nProcessing %s\n", "AQU20240105C.HTM");
    ASSERT_TRUE(openimportlog());  // open: kept as it is
    engine::chartlog("\nRace 1\n");
    engine::closechartlog();
    EXPECT_EQ(testsupport::readFile(home / "daltcharterrors.txt"), "\nProcessing AQU20240105C.HTM\n\nRace 1\n");
}

TEST(ImportState, TroubleHandleIsSharedUntilClosed) {
    testsupport::TempHome home;
    testsupport::writeFile(home / "trouble.txt", "WIDE\n");
    resetimportstate();
    ASSERT_TRUE(opentroublefile());
    const int handle = importrun.troublefile;
    EXPECT_TRUE(opentroublefile());
    EXPECT_EQ(importrun.troublefile, handle) << "opened once";
    std::remove((home / "trouble.txt").c_str());
    EXPECT_TRUE(opentroublefile()) << "the open handle still reads the file";
    resetimportstate();
    EXPECT_EQ(importrun.troublefile, -1);
    EXPECT_FALSE(opentroublefile());
}

// An import run's handles and counts end with the run, however it ends; the
// settings of the program run stay.
TEST(ImportState, RunStateEndsWithItsRunOnEveryWayOut) {
    testsupport::TempHome home;
    testsupport::writeFile(home / "trouble.txt", "WIDE\n");
    resetimportstate();
    importstate.noentries = 1;
    auto run = [](bool fail) {
        const IMPORTRUN importing;
        EXPECT_TRUE(opentroublefile());
        importrun.longcomments = std::fopen((std::string(std::getenv("TORVANE_HOME")) + "/long.txt").c_str(), "w");
        importrun.commentsseen = 3;
        if (fail) throw std::runtime_error("the run failed");
    };
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "an error ends it" : "it ends");
        if (fail) {
            EXPECT_THROW(run(true), std::runtime_error);
        } else {
            run(false);
        }
        EXPECT_EQ(importrun.troublefile, -1);
        EXPECT_EQ(importrun.longcomments, nullptr);
        EXPECT_EQ(importrun.commentsseen, 0);
        EXPECT_EQ(importstate.noentries, 1);
    }
    resetimportstate();
}
