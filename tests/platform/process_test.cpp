#include "platform/process.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

TEST(Process, SpawnPassesArgumentsWithoutAShell) {
    testsupport::TempDir dir;
    platform::SpawnOptions o;
    o.stdoutFile = dir / "out.txt";
    int pid = platform::spawnProcess({"printf", "%s|", "a b", "$HOME;rm -rf /"}, o);
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_TRUE(platform::waitProcess(pid, 10000, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testsupport::readFile(dir / "out.txt"), "a b|$HOME;rm -rf /|");
}

TEST(Process, ExitCodesTimeoutsAndKill) {
    int code = 0;
    int pid = platform::spawnProcess({"sh", "-c", "exit 7"});
    ASSERT_TRUE(platform::waitProcess(pid, 10000, code));
    EXPECT_EQ(code, 7);

    pid = platform::spawnProcess({"sleep", "30"});
    EXPECT_FALSE(platform::waitProcess(pid, 50, code));
    EXPECT_TRUE(platform::processAlive(pid));
    platform::killProcess(pid, true);
    ASSERT_TRUE(platform::waitProcess(pid, 10000, code));
    EXPECT_EQ(code, 128 + 9);

    EXPECT_EQ(platform::spawnProcess({"/nonexistent/program"}), -1);
}
