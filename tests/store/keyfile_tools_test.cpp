// The keycheck and keydump programs on a sound and on a damaged key file.
#include "platform/process.h"
#include "store/keyfile.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace store;

namespace {

// Spawns argv with stdout sent to the file out and returns the child's exit code, or -1 if the
// spawn fails or waitProcess (given 30000) fails.
int run(const std::vector<std::string>& argv, const std::string& out) {
    platform::SpawnOptions opts;
    opts.stdoutFile = out;
    int pid = platform::spawnProcess(argv, opts);
    int code = -1;
    if (pid < 0 || !platform::waitProcess(pid, 30000, code)) return -1;
    return code;
}

TEST(KeyTools, CheckAndDump) {
    testsupport::TempDir dir;
    std::string path = dir / "keys", out = dir / "out.txt";
    std::string bin = std::string(TORVANE_BINARY_DIR) + "/bin/";
    ASSERT_EQ(indexinit(0, 0), 1);
    KeyCursor c = indexcreate(path, nullptr, 0);
    // Keys run "TRK 20260101-100" to "-399" in ascending order, with record numbers 1 to 300.
    for (int i = 0; i < 300; i++) {
        std::string k = "TRK 20260101-" + std::to_string(100 + i);
        ASSERT_EQ(indexinsert(c, k.data(), int(k.size()), uint32_t(i + 1), 0), 1);
    }
    indexcloseall();

    EXPECT_EQ(run({bin + "keycheck", path}, out), 0);
    EXPECT_NE(testsupport::readFile(out).find("ok: page size 512"), std::string::npos);
    EXPECT_EQ(run({bin + "keydump", "-k", path}, out), 0);
    std::string keys = testsupport::readFile(out);
    // Each dump line is the key, a tab and its record number: the first key, record 1, then the
    // start of the second key.
    EXPECT_EQ(keys.substr(0, 20), "TRK 20260101-100\t1\nT");
    EXPECT_EQ(std::count(keys.begin(), keys.end(), '\n'), 300);
    EXPECT_EQ(run({bin + "keydump", path}, out), 0);
    EXPECT_NE(testsupport::readFile(out).find("page 1: leaf"), std::string::npos);

    // Swap two keys inside a leaf: out of order.
    std::string img = testsupport::readFile(path);
    size_t at = img.find("TRK 20260101-101");
    ASSERT_NE(at, std::string::npos);
    // Index 15 is the last digit of "TRK 20260101-101", so that key now reads "-100".
    img[at + 15] = '0';
    img[at - 1] = '9';
    testsupport::writeFile(path, img);
    EXPECT_EQ(run({bin + "keycheck", path}, out), 1);
    EXPECT_NE(testsupport::readFile(out).find("DAMAGED"), std::string::npos);
    // The exit codes are 0 for a sound file, 1 for a damaged one and 2 for a file that is not
    // there.
    EXPECT_EQ(run({bin + "keycheck", dir / "missing"}, out), 2);
}

} // namespace
