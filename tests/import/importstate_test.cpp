// The importers' state, their one message call and the import log.
#include "engine/charterrors.h"
#include "engine/longjob.h"
#include "import/importstate.h"
#include "platform/runmode.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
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
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Converting HTML CHARTS to DATABASE...Please Wait\nBAD PAGE\n");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Converting HTML CHARTS to DATABASE...Please Wait");
    EXPECT_FALSE(shown[0].error);
    EXPECT_TRUE(shown[1].error);
    EXPECT_EQ(drains, 1);

    // With no display installed nothing is shown and nothing waits.
    engine::longjob = engine::LONGJOBDISPLAY{};
    testing::internal::CaptureStdout();
    importmessage("quiet");
    importpump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quiet\n");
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
    const int handle = importstate.troublefile;
    EXPECT_TRUE(opentroublefile());
    EXPECT_EQ(importstate.troublefile, handle) << "opened once";
    std::remove((home / "trouble.txt").c_str());
    EXPECT_TRUE(opentroublefile()) << "the open handle still reads the file";
    resetimportstate();
    EXPECT_EQ(importstate.troublefile, -1);
    EXPECT_FALSE(opentroublefile());
}
