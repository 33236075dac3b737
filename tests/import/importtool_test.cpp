// The developer tool importtool, run as a program on a temporary home.
#include "platform/process.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int importtool(const testsupport::TempHome& home, std::vector<std::string> args, std::string& out) {
    args.insert(args.begin(), std::string(TORVANE_BINARY_DIR) + "/bin/importtool");
    platform::SpawnOptions opts;
    opts.stdoutFile = home / "importtool.out";
    opts.env = {"TORVANE_HOME=" + home.path()};
    int pid = platform::spawnProcess(args, opts);
    int code = -1;
    if (pid < 0 || !platform::waitProcess(pid, 30000, code)) return -1;
    out = testsupport::readFile(home / "importtool.out");
    return code;
}

} // namespace

TEST(ImportTool, TextStepsPrintTheirResults) {
    testsupport::TempHome home;
    testsupport::writeFile(home / "trouble.txt", "WIDE\nS>5\n");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"text", "margin", "3-1 1/2"}, "3 1.5\n"},
        {{"text", "margin", "-"}, "128 -999\n"},
        {{"text", "margin", "7-nk"}, "7 0.25\n"},
        {{"text", "name", "0", "VAN DYKE JOHN ALLEN"}, "[VANDYKE J. A.]\n"},
        {{"text", "name", "1", "JOHN ALLEN SMITH"}, "[SMITH J. A.]\n"},
        {{"text", "cell", "<td>Smith, J.</td><td>x</td>"}, "[SMITH J.]\n"},
        {{"text", "cell", "<td> 3<sup>1/2</sup></td>"}, "[3\x18" "1/2]\n"},
        {{"text", "nobr", "<b>Bold</b> text"}, "[ BOLD  TEXT]\n"},
        {{"text", "sup", "<b>Bold</b> text"}, "[]\n"},
        {{"text", "trouble", "BMPD START"}, "[1]\n"},
        {{"text", "trouble", "BMPD START DSPT", "S=3", "F=2"}, "[0]\n"},
        {{"text", "trouble", "BMPD START DSPT"}, "[1]\n"},  // no stretch position: S>5 holds
        {{"text", "trouble", "RAN WIDE", "S=1", "F=1"}, "[1]\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(importtool(home, c.args, out), 0) << c.args[1];
        EXPECT_EQ(out, c.out) << c.args[1] << " " << c.args.back();
    }
    std::string out;
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {"text"}, {"text", "name", "2", "X"}, {"text", "trouble", "X", "Q=1"},
          {"text", "trouble", "X", "S=x"}, {"other"}})
        EXPECT_EQ(importtool(home, bad, out), 2);
}
