// Writes that fail in the middle of a commit, at every point of it: the call
// fails, the file stays sound and holds exactly the committed entries.
#include "store/keycheck.h"
#include "store/keyfile.h"
#include "store/keyfile_internal.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace store;

namespace {

std::string key(int i) { return "FAULT-" + std::to_string(100000 + i) + std::string(20, 'p'); }

bool has(KeyCursor c, int i) {
    uint32_t r;
    std::string k = key(i);
    return indexfind(c, k.data(), int(k.size()), r) == kKeyFound;
}

void expectSound(const std::string& path) {
    KeyCheckReport rep;
    EXPECT_TRUE(keycheck(path, rep)) << keycheckText(rep);
}

class KeyFileFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(indexinit(0, 0), 1);
        KeyCursor c = indexcreate(path, nullptr, 0);
        for (int i = 0; i < 600; i += 2) ASSERT_EQ(indexinsert(c, key(i).data(), int(key(i).size()), uint32_t(i + 1), 0), 1);
        ASSERT_EQ(indexclose(c), 1);
    }
    void TearDown() override {
        kf::gFailCommitWrite = -1;
        indexcloseall();
    }
    testsupport::TempDir dir;
    std::string path = dir / "faults";
};

TEST_F(KeyFileFaults, SharedCallsFailWhole) {
    KeyCursor c = indexopenshared(path, nullptr);
    ASSERT_NE(c, kNoCursor);
    int failed = 0;
    // Odd keys land between the even ones: splits and shifts, commits of
    // several pages with a journal.
    for (int n = 0, i = 1; i < 600; i += 2, n = (n + 1) % 6) {
        kf::gFailCommitWrite = n;
        int rc = indexinsert(c, key(i).data(), int(key(i).size()), uint32_t(i + 1), 0);
        bool injected = kf::gFailCommitWrite == -1;
        kf::gFailCommitWrite = -1;
        if (injected) {
            ASSERT_EQ(rc, -1);
            failed++;
        } else {
            ASSERT_EQ(rc, 1);
        }
        ASSERT_EQ(has(c, i), rc == 1) << i;
        EXPECT_FALSE(testsupport::exists(path + "-journal"));
    }
    EXPECT_GT(failed, 20);
    indexcloseall();
    expectSound(path);
}

TEST_F(KeyFileFaults, ExclusiveBatchFailsWhole) {
    for (int n = 0; n < 8; n++) {
        KeyCursor c = indexopen(path, nullptr);
        ASSERT_NE(c, kNoCursor);
        int base = 1 + 2 * (n * 30);
        for (int i = base; i < base + 60; i += 2)
            ASSERT_EQ(indexinsert(c, key(i).data(), int(key(i).size()), uint32_t(i + 1), 0), 1);
        kf::gFailCommitWrite = n;
        int rc = indexsync(c);
        bool injected = kf::gFailCommitWrite == -1;
        kf::gFailCommitWrite = -1;
        ASSERT_EQ(rc, injected ? -1 : 1) << n;
        // The whole batch is gone when its commit failed, in memory and on disk.
        for (int i = base; i < base + 60; i += 2) ASSERT_EQ(has(c, i), !injected) << n << " " << i;
        ASSERT_EQ(indexclose(c), 1);
        expectSound(path);
        c = indexopen(path, nullptr);
        for (int i = base; i < base + 60; i += 2) ASSERT_EQ(has(c, i), !injected) << n << " " << i;
        ASSERT_EQ(indexclose(c), 1);
    }
}

// A file held alone commits every so many changing calls: the change
// counter beside it moves at the commits and nowhere else.
TEST_F(KeyFileFaults, ExclusiveCommitsComeEveryGivenCalls) {
    KeyCursor c = indexopen(path, nullptr);
    ASSERT_NE(c, kNoCursor);
    const std::string counter = path + "-counter";
    auto insert = [&](int i) {
        return indexinsert(c, key(i).data(), int(key(i).size()), uint32_t(i + 1), 0);
    };
    ASSERT_EQ(indexcommitevery(c, 10), 1);
    std::string before = testsupport::readFile(counter);
    ASSERT_EQ(before.size(), 32u);  // the counter, the data length, the stamp and the commit mark
    for (int round = 0; round < 3; round++) {
        for (int k = 0; k < 9; k++) ASSERT_EQ(insert(1 + 2 * (round * 10 + k)), 1);
        EXPECT_EQ(testsupport::readFile(counter), before) << round;
        ASSERT_EQ(insert(1 + 2 * (round * 10 + 9)), 1);
        const std::string after = testsupport::readFile(counter);
        EXPECT_NE(after, before) << round;
        before = after;
    }
    // 0 gives back the usual batch, far longer than ten calls.
    ASSERT_EQ(indexcommitevery(c, 0), 1);
    for (int i = 61; i < 101; i += 2) ASSERT_EQ(insert(i), 1);
    EXPECT_EQ(testsupport::readFile(counter), before);
    ASSERT_EQ(indexclose(c), 1);
    EXPECT_NE(testsupport::readFile(counter), before);
    expectSound(path);
    c = indexopen(path, nullptr);
    for (int i = 1; i < 101; i += 2) ASSERT_TRUE(has(c, i)) << i;
    ASSERT_EQ(indexclose(c), 1);
    EXPECT_EQ(indexcommitevery(kNoCursor, 10), -1);
}

} // namespace
