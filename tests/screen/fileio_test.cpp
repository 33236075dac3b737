/*
 * Tests the timed wait and the reading of the rttw.ini settings file. Each settings test builds
 * the dynamic buffer with initdbuf before readrttw and frees it afterwards, because the results
 * land in DYNPTR fields. The wait test installs a test clock and restores the real one at the end.
 */
#include "screen/dynbuf.h"
#include "screen/fileio.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace screen;
using testsupport::TempHome;
using testsupport::writeFile;

TEST(Waits, ZeroSecondsStillWaitsOne) {
    platform::TestClock tc;
    platform::setClock(&tc);
    waitseconds(0);
    // sleptMs adds up across calls: a zero wait still counts 1000 ms, and 3 seconds then adds 3000
    // for 4000.
    EXPECT_EQ(tc.sleptMs, 1000);
    waitseconds(3);
    EXPECT_EQ(tc.sleptMs, 4000);
    platform::setClock(nullptr);
}

TEST(Settings, ReadsRttwAndChangesToTheScreenFolder) {
    TempHome home;
    ASSERT_EQ(initdbuf(), 1);
    platform::makeFolder("\\torvroot\\screens");
    writeFile(home / "rttw.ini", "640 480\n1\n0 0 0\nC:\\TORVROOT\\SCREENS\\TW.PLT\nX\n0 0\nA B\n");
    ASSERT_EQ(readrttw(0, ""), 1);
    EXPECT_FLOAT_EQ(rttw.refwidth, 640);
    EXPECT_FLOAT_EQ(rttw.refheight, 480);
    EXPECT_EQ(rttw.textsetting, 1);
    EXPECT_EQ(rttw.drive, 'C');
    // The fourth line of the file is the screen path. screenfolder is that path without its file
    // name.
    EXPECT_STREQ(DYNPTR->screenpath, "C:\\TORVROOT\\SCREENS\\TW.PLT");
    EXPECT_STREQ(DYNPTR->screenfolder, "\\TORVROOT\\SCREENS");
    EXPECT_EQ(platform::currentFolder(), home / "screens");
    freedbuf();
}

TEST(Settings, MissingFileIsReportedWithItsName) {
    TempHome home;
    ASSERT_EQ(initdbuf(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(readrttw(0, ""), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(home / "rttw.ini"), std::string::npos) << err;
    EXPECT_NE(std::string(DYNPTR->keybartext).find("file not found"), std::string::npos);
    testing::internal::CaptureStderr();
    // With 1 the named file is read instead of the home's rttw.ini, and its name is reported.
    EXPECT_EQ(readrttw(1, "other.ini"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("other.ini"), std::string::npos);
    freedbuf();
}
