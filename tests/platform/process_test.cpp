#include "platform/process.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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

// The replacement keeps the process (its id, so its parent and terminal)
// and hands on only standard input, output and error: a descriptor this
// process held, such as a locked database, is closed in the new program.
// A program that cannot be started leaves the caller running.
TEST(Process, ReplaceKeepsTheProcessAndClosesWhatItHeld) {
    testsupport::TempDir dir;
    const std::string out = dir / "out.txt";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int held = ::open(out.c_str(), O_WRONLY | O_CREAT, 0644);
        if (held < 0 || ::dup2(held, 50) != 50) ::_exit(3);
        platform::replaceProcess(
            {"sh", "-c",
             "{ echo $$; if [ -e /proc/$$/fd/50 ]; then echo held; else echo closed; fi; } > \"$0\"",
             out});
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testsupport::readFile(out), std::to_string(child) + "\nclosed\n");

    EXPECT_FALSE(platform::replaceProcess({dir / "no such program"}));
    EXPECT_FALSE(platform::replaceProcess({}));
}

// The options' environment entries replace ours of the same name (a program
// reads the first of a name); standard error can go to a file of its own; a
// detached program leads a process group of its own.
TEST(Process, EnvironmentErrorsFileAndDetachedGroup) {
    testsupport::TempDir dir;
    ::setenv("TORVANE_SPAWN_TEST", "ours", 1);
    platform::SpawnOptions o;
    o.stdoutFile = dir / "out.txt";
    o.env = {"TORVANE_SPAWN_TEST=theirs", "TORVANE_SPAWN_TEST2=new"};
    int pid = platform::spawnProcess({"printenv", "TORVANE_SPAWN_TEST", "TORVANE_SPAWN_TEST2"}, o);
    ::unsetenv("TORVANE_SPAWN_TEST");
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_TRUE(platform::waitProcess(pid, 10000, code));
    EXPECT_EQ(testsupport::readFile(dir / "out.txt"), "theirs\nnew\n");

    // "own" when the shell leads its process group (field 5 of its stat).
    const std::string own = "read p c s pp g rest < /proc/$$/stat; [ \"$g\" = \"$$\" ] && echo own; echo oops >&2";
    o.env.clear();
    o.stderrFile = dir / "err.txt";
    pid = platform::spawnProcess({"sh", "-c", own}, o);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(platform::waitProcess(pid, 10000, code));
    EXPECT_EQ(testsupport::readFile(dir / "out.txt"), "");
    EXPECT_EQ(testsupport::readFile(dir / "err.txt"), "oops\n");

    o.detached = true;
    pid = platform::spawnProcess({"sh", "-c", own}, o);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(platform::waitProcess(pid, 10000, code));
    EXPECT_EQ(testsupport::readFile(dir / "out.txt"), "own\n");
}
