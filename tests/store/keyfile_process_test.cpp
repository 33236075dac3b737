// Key files shared between processes: a reader beside a writer, and writers
// killed at random moments.
#include "platform/files.h"
#include "store/keycheck.h"
#include "store/keyfile.h"
#include "store/keyfile_internal.h"
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace store;

namespace {

std::string keyOf(KeyCursor c) {
    char buf[64] = {};
    return indexgetkey(c, buf, sizeof buf) == 1 ? std::string(buf) : std::string();
}

// The forked reader: scans the file again and again until `done` exists; every
// scan must be in order with each entry's record number matching its key.
// After its first scan it creates `ready`, so the writer starts only once the
// reader is at work. Exit status 0 when every scan was sound (at least one
// whole scan counts; scans cut short by a lock wait are not counted).
[[noreturn]] void readerMain(const std::string& path, const std::string& ready,
                             const std::string& done) {
    int status = 0;
    int scans = 0;
    if (indexinit(0, 0) != 1) _exit(2);
    KeyCursor c = indexopenshared(path, nullptr);
    if (!c) _exit(3);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (access(done.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
        uint32_t r;
        std::string prev;
        int rc;
        for (rc = indexfirst(c, r); rc == 1; rc = indexnext(c, r)) {
            std::string k = keyOf(c);
            if (k <= prev || r != uint32_t(std::stoi(k.substr(1)) + 1)) status = 4;
            prev = k;
        }
        // A scan may end when its lock wait runs out on a busy machine (the
        // writer's calls come one after another); that is a read refused,
        // not a tree found unsound. Damage is a failure.
        if (rc != kKeyPastEnd && indexerrors().corruptLine != 0) status = 5;
        if (rc != kKeyPastEnd && indexerrors().code != kErrRead) status = 7;
        if (rc != kKeyPastEnd) continue;
        if (scans++ == 0) close(open(ready.c_str(), O_CREAT | O_WRONLY, 0644));
    }
    indexcloseall();
    _exit(status ? status : (scans > 0 ? 0 : 6));
}

TEST(KeyFileProcesses, ReaderSeesASoundTreeWhileWriterWorks) {
    testsupport::TempDir dir;
    std::string path = dir / "shared", ready = dir / "ready", done = dir / "done";
    ASSERT_EQ(indexinit(0, 0), 1);
    ASSERT_EQ(indexclose(indexcreate(path, nullptr, 0)), 1);
    indexcloseall();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) readerMain(path, ready, done);
    for (int i = 0; i < 3000 && access(ready.c_str(), F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    ASSERT_EQ(indexinit(0, 0), 1);
    KeyCursor c = indexopenshared(path, nullptr);
    ASSERT_NE(c, kNoCursor);
    std::mt19937 rng(99);
    std::vector<int> keys;
    for (int n = 0; n < 4000; n++) {
        int i = int(rng() % 100000);
        char k[16];
        int len = snprintf(k, sizeof k, "K%06d", i);
        if (rng() % 3 || keys.empty()) {
            if (indexinsert(c, k, len, uint32_t(i + 1), 0) == 1) keys.push_back(i);
        } else {
            size_t at = rng() % keys.size();
            len = snprintf(k, sizeof k, "K%06d", keys[at]);
            ASSERT_EQ(indexdelete(c, k, len, uint32_t(keys[at] + 1)), 1);
            keys[at] = keys.back();
            keys.pop_back();
        }
    }
    indexcloseall();
    testsupport::writeFile(done, "");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    KeyCheckReport rep;
    EXPECT_TRUE(keycheck(path, rep)) << keycheckText(rep);
    EXPECT_EQ(rep.entries, keys.size());
}

// A child's open of a file the parent holds: 0 no cursor, 1 a cursor that
// reads the parent's committed entry, 2 a cursor that does not.
int childOpens(const std::string& path, bool exclusive) {
    pid_t pid = fork();
    if (pid == 0) {
        kf::forgetAfterFork();
        if (indexinit(0, 0) != 1) _exit(9);
        KeyCursor c = exclusive ? indexopen(path, nullptr) : indexopenshared(path, nullptr);
        if (!c) _exit(0);
        uint32_t r;
        _exit(indexfind(c, "P", 1, r) == kKeyFound ? 1 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KeyFileProcesses, ExclusiveHolderKeepsOthersOut) {
    testsupport::TempDir dir;
    std::string path = dir / "held";
    ASSERT_EQ(indexinit(0, 0), 1);
    KeyCursor c = indexcreate(path, nullptr, 0);
    ASSERT_EQ(indexinsert(c, "P", 1, 1, 0), 1);
    ASSERT_EQ(indexsync(c), 1);
    // Held alone by the parent: the child opens nothing, in either mode.
    EXPECT_EQ(childOpens(path, true), 0);
    ASSERT_EQ(indexclose(c), 1);
    // Open shared in the parent: the child's exclusive open goes on shared.
    c = indexopenshared(path, nullptr);
    ASSERT_NE(c, kNoCursor);
    EXPECT_EQ(childOpens(path, true), 1);
    EXPECT_EQ(childOpens(path, false), 1);
    indexcloseall();
}

// ---- The shared reader's cache --------------------------------------------------

// Runs `body` in a forked child with a fresh library; its exit status.
template <typename F>
int inChild(F body) {
    pid_t pid = fork();
    if (pid == 0) {
        kf::forgetAfterFork();
        if (indexinit(0, 0) != 1) _exit(9);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child inserts `key` through its own shared open: 0 when it was inserted.
int childInserts(const std::string& path, const std::string& key, uint32_t recno) {
    return inChild([&] {
        KeyCursor c = indexopenshared(path, nullptr);
        if (!c) return 1;
        return indexinsert(c, key.data(), int(key.size()), recno, 0) == 1 && indexclose(c) == 1 ? 0 : 2;
    });
}

// A shared reader whose pages are cached from earlier calls: enough keys for
// a tree of several levels, all read once.
struct CachedReader {
    testsupport::TempDir dir;
    std::string path = dir / "cached";
    KeyCursor c = kNoCursor;
    CachedReader() {
        EXPECT_EQ(indexinit(0, 0), 1);
        c = indexcreate(path, nullptr, 0);
        char k[16];
        for (int i = 0; i < 3000; i += 2) {
            int len = snprintf(k, sizeof k, "K%06d", i);
            EXPECT_EQ(indexinsert(c, k, len, uint32_t(i + 1), 0), 1);
        }
        EXPECT_EQ(indexclose(c), 1);
        c = indexopenshared(path, nullptr);
        EXPECT_NE(c, kNoCursor);
        uint32_t r;
        for (int rc = indexfirst(c, r); rc == 1; rc = indexnext(c, r)) {
        }
    }
    ~CachedReader() { indexcloseall(); }
    int find(const char* key) {
        uint32_t r = 0;
        int rc = indexfind(c, key, int(strlen(key)), r);
        return rc == kKeyFound ? int(r) : rc;
    }
};

TEST(KeyFileSharedCache, ReaderSeesAnotherProcessInsertOnItsNextCall) {
    CachedReader reader;
    ASSERT_TRUE(testsupport::exists(reader.path + "-counter"));
    // The cursor stands on K001000; the child's key goes right after it.
    ASSERT_EQ(reader.find("K001000"), 1001);
    ASSERT_EQ(childInserts(reader.path, "K001000A", 77), 0);
    uint32_t r = 0;
    ASSERT_EQ(indexnext(reader.c, r), 1);
    EXPECT_EQ(keyOf(reader.c), "K001000A");
    EXPECT_EQ(r, 77u);
    EXPECT_EQ(reader.find("K001000A"), 77);
    // Enough inserts from the child to split pages and grow the file, then
    // a write from the reader on top of them.
    ASSERT_EQ(inChild([&] {
                  KeyCursor c = indexopenshared(reader.path, nullptr);
                  char k[16];
                  for (int i = 1; i < 3000; i += 2) {
                      int len = snprintf(k, sizeof k, "K%06d", i);
                      if (indexinsert(c, k, len, uint32_t(i + 1), 0) != 1) return 1;
                  }
                  return 0;
              }),
              0);
    EXPECT_EQ(reader.find("K002999"), 3000);
    ASSERT_EQ(indexinsert(reader.c, "Z", 1, 5, 0), 1);
    int n = 0;
    for (int rc = indexfirst(reader.c, r); rc == 1; rc = indexnext(reader.c, r)) n++;
    EXPECT_EQ(n, 3002);
    KeyCheckReport rep;
    EXPECT_TRUE(keycheck(reader.path, rep)) << keycheckText(rep);
}

// A file this process opened shared stays shared when it is opened again
// alone: steps through the second cursor still check for another process's
// change at every call, though they stay on one leaf.
TEST(KeyFileSharedCache, SecondOpenAloneOfASharedFileSeesAnotherProcessInsert) {
    CachedReader reader;
    KeyCursor alone = indexopen(reader.path, nullptr);
    ASSERT_NE(alone, kNoCursor);
    uint32_t r = 0;
    ASSERT_EQ(indexfind(alone, "K001000", 7, r), kKeyFound);
    for (const char* key : {"K001000A", "K001002A"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(childInserts(reader.path, key, 77), 0);
        ASSERT_EQ(indexnext(alone, r), 1);
        EXPECT_EQ(keyOf(alone), key);
        EXPECT_EQ(r, 77u);
        ASSERT_EQ(indexnext(alone, r), 1);  // on to the next old key
    }
    EXPECT_EQ(keyOf(alone), "K001004");
}

// A read hold keeps the shared lock from the first read to the release, so
// another writer (here a second open file of this process, whose flock
// conflicts like another process's) is kept out only while the hold is on; a
// write inside the hold takes the exclusive lock and ends the hold on the file.
TEST(KeyFileSharedCache, ReadHoldKeepsTheLockUntilReleased) {
    CachedReader reader;
    int other = platform::openRealFile(reader.path, platform::kOpenReadWrite);
    ASSERT_GE(other, 0);
    auto otherCanWrite = [&] {
        bool got = platform::lockFile(other, platform::kLockExclusive, false);
        if (got) platform::unlockFile(other);
        return got;
    };
    EXPECT_TRUE(otherCanWrite());
    {
        KeyReadHold hold;
        {
            KeyReadHold inner;
            ASSERT_EQ(reader.find("K001000"), 1001);
        }
        EXPECT_FALSE(otherCanWrite());  // the inner release is not the last
        uint32_t r = 0;
        ASSERT_EQ(indexnext(reader.c, r), 1);
        EXPECT_EQ(r, 1003u);
        EXPECT_FALSE(otherCanWrite());
    }
    EXPECT_TRUE(otherCanWrite());
    {
        KeyReadHold hold;
        ASSERT_EQ(reader.find("K001000"), 1001);
        EXPECT_FALSE(otherCanWrite());
        ASSERT_EQ(indexinsert(reader.c, "K001000B", 8, 90, 0), 1);
        EXPECT_TRUE(otherCanWrite());
        // Reads after the write take the lock again and see the new key.
        EXPECT_EQ(reader.find("K001000B"), 90);
        EXPECT_FALSE(otherCanWrite());
    }
    EXPECT_TRUE(otherCanWrite());
    platform::closeFile(other);
    KeyCheckReport rep;
    EXPECT_TRUE(keycheck(reader.path, rep)) << keycheckText(rep);
}

// A hold checks the file once, as it takes the lock, and trusts its cache
// from there: a change another process commits between two holds is seen
// by the next one, by a read hold (a find, and a step from where the last
// hold left the cursor) and by a write hold, whose batch goes in beside the
// other process's key rather than over it.
TEST(KeyFileSharedCache, AnotherProcessWriteBetweenTwoHoldsIsSeen) {
    CachedReader reader;
    uint32_t r = 0;
    {
        KeyReadHold hold;
        ASSERT_EQ(reader.find("K001000"), 1001);
        ASSERT_EQ(indexnext(reader.c, r), 1);
        ASSERT_EQ(r, 1003u);
        ASSERT_EQ(reader.find("K001000"), 1001);
    }
    ASSERT_EQ(childInserts(reader.path, "K001000A", 77), 0);
    {
        KeyReadHold hold;
        ASSERT_EQ(indexnext(reader.c, r), 1);
        EXPECT_EQ(keyOf(reader.c), "K001000A");
        EXPECT_EQ(r, 77u);
        EXPECT_EQ(reader.find("K001000A"), 77);
    }
    {
        KeyWriteHold hold(reader.c);
        ASSERT_TRUE(hold.ok());
        ASSERT_EQ(indexinsert(reader.c, "K001000B", 8, 88, 0), 1);
        ASSERT_EQ(hold.release(), 1);
    }
    ASSERT_EQ(childInserts(reader.path, "K001000C", 99), 0);
    {
        KeyWriteHold hold(reader.c);
        ASSERT_TRUE(hold.ok());
        EXPECT_EQ(reader.find("K001000C"), 99);
        ASSERT_EQ(indexinsert(reader.c, "K001000D", 8, 111, 0), 1);
        ASSERT_EQ(hold.release(), 1);
    }
    // Another process finds all four keys where they were put.
    EXPECT_EQ(inChild([&] {
                  KeyCursor c = indexopenshared(reader.path, nullptr);
                  const std::pair<const char*, uint32_t> keys[] = {
                      {"K001000A", 77}, {"K001000B", 88}, {"K001000C", 99}, {"K001000D", 111}};
                  int missing = 0;
                  for (const auto& [key, recno] : keys) {
                      uint32_t at = 0;
                      missing += !(indexfind(c, key, 8, at) == kKeyFound && at == recno);
                  }
                  return missing;
              }),
              0);
    KeyCheckReport rep;
    EXPECT_TRUE(keycheck(reader.path, rep)) << keycheckText(rep);
    EXPECT_EQ(rep.entries, 1500u + 4u);
}

// Without a readable counter the reader cannot know what changed: it reads
// everything afresh.
TEST(KeyFileSharedCache, MissingOrDamagedCounterMeansChanged) {
    for (const char* damage : {"missing", "short"}) {
        SCOPED_TRACE(damage);
        CachedReader reader;
        std::string counter = reader.path + "-counter";
        std::string before = testsupport::readFile(counter);
        ASSERT_EQ(before.size(), 32u);  // the counter, the data length, the stamp, then the commit mark
        ASSERT_EQ(childInserts(reader.path, "K000001", 2), 0);
        if (std::string(damage) == "missing") {
            ASSERT_EQ(std::remove(counter.c_str()), 0);
        } else {
            testsupport::writeFile(counter, before.substr(0, 3));
        }
        EXPECT_EQ(reader.find("K000001"), 2);
        // Still none to trust: the next call reads afresh again.
        ASSERT_EQ(childInserts(reader.path, "K000003", 4), 0);
        if (std::string(damage) == "missing") std::remove(counter.c_str());
        EXPECT_EQ(reader.find("K000003"), 4);
    }
}

// ---- Crashes -------------------------------------------------------------------

// The writer that gets killed. It logs, with plain appends:
//   "~key"       before it deletes key (the delete may or may not happen);
//   "+key rec"   after an insert returned and was committed;
//   "-key"       after a delete returned and was committed.
// In the exclusive mode the entries are committed by indexsync every 150
// calls, and the "+" and "-" lines follow each sync.
[[noreturn]] void writerMain(const std::string& path, const std::string& logPath, bool exclusive, int round) {
    if (indexinit(0, 0) != 1) _exit(2);
    KeyCursor c = exclusive ? indexopen(path, nullptr) : indexopenshared(path, nullptr);
    if (!c) _exit(3);
    int log = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (log < 0) _exit(4);
    auto emit = [&](const std::string& s) {
        if (::write(log, s.data(), s.size()) != ssize_t(s.size())) _exit(5);
    };
    std::mt19937 rng(uint32_t(round * 7919 + 1));
    std::vector<std::pair<std::string, uint32_t>> mine;
    std::string pending;
    for (uint32_t n = 1;; n++) {
        if (rng() % 3 || mine.empty()) {
            std::string k = "R" + std::to_string(round) + "-" + std::to_string(n) + std::string(rng() % 30, 'x');
            if (indexinsert(c, k.data(), int(k.size()), n, 0) != 1) _exit(6);
            mine.push_back({k, n});
            pending += "+" + k + " " + std::to_string(n) + "\n";
        } else {
            size_t at = rng() % mine.size();
            auto [k, r] = mine[at];
            mine[at] = mine.back();
            mine.pop_back();
            emit("~" + k + "\n");
            if (indexdelete(c, k.data(), int(k.size()), r) != 1) _exit(7);
            pending += "-" + k + "\n";
        }
        if (!exclusive || n % 150 == 0) {
            if (exclusive && indexsync(c) != 1) _exit(8);
            emit(pending);
            pending.clear();
        }
    }
}

void crashRounds(bool exclusive, int rounds) {
    testsupport::TempDir dir;
    std::string path = dir / "crash", logPath = dir / "log";
    ASSERT_EQ(indexinit(0, 0), 1);
    ASSERT_EQ(indexclose(indexcreate(path, nullptr, 0)), 1);
    indexcloseall();
    std::mt19937 rng(exclusive ? 5 : 6);
    int journalsSeen = 0;
    for (int round = 0; round < rounds; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) writerMain(path, logPath, exclusive, round);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 40));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself with " << WEXITSTATUS(status);
        // A kill can cut the writer's last log write short: drop the partial
        // line, so the next round's lines start on a line of their own.
        {
            std::string text = testsupport::readFile(logPath);
            size_t end = text.rfind('\n');
            end = end == std::string::npos ? 0 : end + 1;
            if (end != text.size()) ASSERT_EQ(::truncate(logPath.c_str(), off_t(end)), 0);
        }
        if (testsupport::exists(path + "-journal")) {
            journalsSeen++;
            // Checked before anything opens it: as the next open will see it
            // (a journal cut short is never rolled back, and not applied).
            KeyCheckReport pending;
            ASSERT_TRUE(keycheck(path, pending)) << "round " << round << "\n" << keycheckText(pending);
        }

        // The file opens (rolling back what the writer left half done) and
        // is sound, and holds every entry the log says was committed.
        ASSERT_EQ(indexinit(0, 0), 1);
        KeyCursor c = indexopen(path, nullptr);
        ASSERT_NE(c, kNoCursor) << "round " << round;
        KeyCheckReport rep;
        ASSERT_TRUE(keycheck(path, rep)) << "round " << round << "\n" << keycheckText(rep);
        std::map<std::string, uint32_t> committed;
        std::map<std::string, bool> doubtful;
        std::istringstream log(testsupport::readFile(logPath));
        std::string line;
        while (std::getline(log, line)) {
            if (log.eof()) break;  // a line the kill cut short
            std::string k = line.substr(1, line.find(' ') - 1);
            if (line[0] == '+') committed[k] = uint32_t(std::stoul(line.substr(line.find(' ') + 1)));
            if (line[0] == '~') doubtful[k] = true;
            if (line[0] == '-') {
                committed.erase(k);
                doubtful.erase(k);
                uint32_t r;
                ASSERT_NE(indexfind(c, k.data(), int(k.size()), r), kKeyFound) << k << " came back";
            }
        }
        for (const auto& [k, rec] : committed) {
            if (doubtful.count(k)) continue;
            uint32_t r = 0;
            ASSERT_EQ(indexfind(c, k.data(), int(k.size()), r), kKeyFound) << k << " lost in round " << round;
            ASSERT_EQ(r, rec);
        }
        indexcloseall();
    }
    // Kills landed inside commits often enough to exercise the rollback.
    ::testing::Test::RecordProperty("journals", journalsSeen);
    std::printf("%d of %d kills left a journal\n", journalsSeen, rounds);
}

TEST(KeyFileCrash, SharedWriterKilledManyTimes) { crashRounds(false, 30); }

TEST(KeyFileCrash, ExclusiveWriterKilledManyTimes) { crashRounds(true, 20); }

} // namespace
