// Cursors held while entries move under them: splits, shifts, merges and
// deletes of the entries they stand on.
#include "store/keycheck.h"
#include "store/keyfile.h"
#include "store/keyfile_internal.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace store;

namespace {

std::string key(int i) {
    char k[16];
    snprintf(k, sizeof k, "H%06d", i);
    return k;
}

std::string keyAt(KeyCursor c) {
    char buf[64] = {};
    return indexgetkey(c, buf, sizeof buf) == 1 ? std::string(buf) : std::string("<none>");
}

class KeyCursors : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(indexinit(0, 0), 1);
        a = indexcreate(path, nullptr, 0);
        ASSERT_NE(a, kNoCursor);
        b = indexopen(path, nullptr);
        ASSERT_NE(b, kNoCursor);
    }
    void TearDown() override { indexcloseall(); }
    testsupport::TempDir dir;
    std::string path = dir / "cursors";
    KeyCursor a = kNoCursor, b = kNoCursor;
    std::set<int> present;

    void put(int i) {
        ASSERT_EQ(indexinsert(a, key(i).data(), 7, uint32_t(i + 1), 0), 1);
        present.insert(i);
    }
    void del(int i) {
        ASSERT_EQ(indexdelete(a, key(i).data(), 7, uint32_t(i + 1)), 1);
        present.erase(i);
    }
    void at(KeyCursor c, int i) {
        uint32_t r;
        ASSERT_EQ(indexfind(c, key(i).data(), 7, r), kKeyFound);
    }
};

TEST_F(KeyCursors, StayOnTheirEntriesWhileOthersMove) {
    for (int i = 0; i < 4000; i += 2) put(i);
    at(a, 1000);
    at(b, 3000);
    // Inserts all around them split and shift the pages they stand on.
    std::mt19937 rng(7);
    for (int n = 0; n < 3000; n++) {
        int i = int(rng() % 8000);
        if (!present.count(i)) put(i);
    }
    EXPECT_EQ(keyAt(a), key(1000));
    EXPECT_EQ(keyAt(b), key(3000));
    // Deletes around them merge pages.
    for (int n = 0; n < 4000; n++) {
        int i = int(rng() % 8000);
        if (present.count(i) && i != 1000 && i != 3000) del(i);
    }
    EXPECT_EQ(keyAt(a), key(1000));
    EXPECT_EQ(keyAt(b), key(3000));
    // Each steps on to the entry after its own.
    uint32_t r;
    ASSERT_EQ(indexnext(a, r), 1);
    EXPECT_EQ(keyAt(a), key(*present.upper_bound(1000)));
    EXPECT_EQ(r, uint32_t(*present.upper_bound(1000) + 1));
    ASSERT_EQ(indexprev(b, r), 1);
    EXPECT_EQ(keyAt(b), key(*std::prev(present.find(3000))));
}

TEST_F(KeyCursors, CursorOnADeletedEntryMovesToTheNext) {
    for (int i = 0; i < 600; i++) put(i);
    at(b, 300);
    del(300);
    // Now on the entry that followed; Next goes on from there.
    EXPECT_EQ(keyAt(b), key(301));
    uint32_t r;
    ASSERT_EQ(indexnext(b, r), 1);
    EXPECT_EQ(keyAt(b), key(302));
    // A later insert between them does not pull the cursor back.
    at(b, 301);
    del(301);
    put(301);
    EXPECT_EQ(keyAt(b), key(302));
    // The last entry deleted under it: past the end.
    at(b, 599);
    del(599);
    EXPECT_EQ(indexgetkey(b, nullptr, 0), kKeyPastEnd);
    ASSERT_EQ(indexprev(b, r), 1);
    EXPECT_EQ(keyAt(b), key(598));
    ASSERT_EQ(indexclose(a), 1);
    ASSERT_EQ(indexclose(b), 1);
    KeyCheckReport rep;
    EXPECT_TRUE(keycheck(path, rep)) << keycheckText(rep);
}

TEST_F(KeyCursors, WalkWhileDeletingBehind) {
    // The common clean-up loop: step, delete what was passed.
    for (int i = 0; i < 3000; i++) put(i);
    uint32_t r;
    int seen = 0;
    std::string prevKey;
    uint32_t prevRec = 0;
    for (int rc = indexfirst(b, r); rc == 1; rc = indexnext(b, r)) {
        if (!prevKey.empty()) {
            ASSERT_EQ(indexdelete(a, prevKey.data(), 7, prevRec), 1);
        }
        prevKey = keyAt(b);
        prevRec = r;
        seen++;
    }
    EXPECT_EQ(seen, 3000);
}

// A cursor walking one entry at a time while the other cursor's inserts on
// both sides of it shift its entry along its leaf and split the leaf: each
// step lands on the entry next to the one it stood on, new entries included.
TEST_F(KeyCursors, StepsWhileAnotherCursorInsertsBesideIt) {
    for (int i = 0; i < 9000; i += 3) put(i);
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "next" : "prev");
        int pos = 4500;
        at(b, pos);
        for (int step = 0; step < 400; step++) {
            for (int near : {pos - 1, pos + 1})
                if (near >= 0 && !present.count(near)) put(near);
            uint32_t r = 0;
            ASSERT_EQ(forward ? indexnext(b, r) : indexprev(b, r), 1);
            auto it = forward ? present.upper_bound(pos) : std::prev(present.lower_bound(pos));
            ASSERT_EQ(keyAt(b), key(*it));
            ASSERT_EQ(r, uint32_t(*it + 1));
            pos = *it;
        }
    }
    KeyCheckReport rep;
    ASSERT_EQ(indexclose(a), 1);
    EXPECT_TRUE(keycheck(path, rep)) << keycheckText(rep);
}

// Bytes this process has read through read calls.
long long bytesRead() {
    long long v = -1;
    if (std::FILE* f = std::fopen("/proc/self/io", "r")) {
        char name[64];
        long long value;
        while (std::fscanf(f, "%63[^:]: %lld\n", name, &value) == 2)
            if (!std::strcmp(name, "rchar")) v = value;
        std::fclose(f);
    }
    return v;
}

// A key file of `keys` keys (record i + 1 for key i) in pages of 64 bytes;
// put in at random or in order. Returns its size; the library is closed.
long long keysfile(const std::string& path, bool shuffled, int keys) {
    EXPECT_EQ(indexinit(0, 0), 1);
    KeyCursor c = indexcreate(path, nullptr, 64);
    EXPECT_NE(c, kNoCursor);
    std::vector<int> order(static_cast<size_t>(keys));
    std::iota(order.begin(), order.end(), 0);
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int i : order)
        if (indexinsert(c, key(i).data(), 7, uint32_t(i + 1), 0) != 1) ADD_FAILURE() << i;
    EXPECT_EQ(indexcloseall(), 1);
    return (long long)std::filesystem::file_size(path);
}

// A file of kLargeKeys keys, more pages than the cache keeps.
constexpr int kLargeKeys = 150000;
long long largefile(const std::string& path, bool shuffled) {
    const long long size = keysfile(path, shuffled, kLargeKeys);
    EXPECT_GT(size / 64, (long long)kf::kCacheWholeFile) << "the file must outgrow the cache";
    return size;
}

TEST(KeyWalk, ReadsAFileLargerThanTheCacheAboutOnce) {
    // Keys put in at random scatter the leaves over the file; with small
    // pages the file holds more pages than the cache, so pages read ahead
    // for the walk are trimmed unless the walk reaches them first.
    testsupport::TempDir dir;
    const std::string path = dir / "walk";
    KeyCursor c = kNoCursor;
    long long size = 0;
    ASSERT_NO_FATAL_FAILURE(size = largefile(path, true));

    constexpr int kN = kLargeKeys;
    for (bool forward : {true, false}) {
        ASSERT_EQ(indexinit(0, 0), 1);  // a cold cache each way
        c = indexopen(path, nullptr);
        ASSERT_NE(c, kNoCursor);
        const long long before = bytesRead();
        uint32_t r;
        int seen = 0;
        bool inOrder = true;
        if (forward) {
            for (int rc = indexfirst(c, r); rc == 1; rc = indexnext(c, r)) inOrder &= r == uint32_t(++seen);
        } else {  // from past the end
            uint32_t at;
            ASSERT_EQ(indexfind(c, "I", 1, at), kKeyPastEnd);
            for (int rc = indexprev(c, r); rc == 1; rc = indexprev(c, r)) inOrder &= r == uint32_t(kN - seen++);
        }
        const long long read = bytesRead() - before;
        EXPECT_EQ(seen, kN) << (forward ? "forward" : "back");
        EXPECT_TRUE(inOrder) << (forward ? "forward" : "back");
        EXPECT_LT(read, 2 * size) << (forward ? "forward: " : "back: ") << read << " bytes read of " << size;
        ASSERT_EQ(indexcloseall(), 1);
    }
}

// A scan of a file larger than the cache reads it about once, whether its
// leaves lie in order or anywhere; it gives the entries the cache holds and
// the file does not yet (not committed), and a leaf of the file that does
// not check ends it as damage, naming the file.
TEST(KeyWalk, AScanReadsTheFileOnceSeesWhatIsNotYetWrittenAndChecksEachLeaf) {
    testsupport::TempDir dir;
    const KeyVisit each = [](void* context, const KEYENTRY* entries, int count) {
        auto& seen = *static_cast<std::vector<uint32_t>*>(context);
        for (int i = 0; i < count; i++) seen.push_back(entries[i].recno);
    };
    for (bool shuffled : {false, true}) {
        const std::string path = dir / (shuffled ? "anywhere" : "inorder");
        long long size = 0;
        ASSERT_NO_FATAL_FAILURE(size = largefile(path, shuffled));
        ASSERT_EQ(indexinit(0, 0), 1);
        KeyCursor c = indexopen(path, nullptr);
        ASSERT_NE(c, kNoCursor);
        ASSERT_EQ(indexcommitevery(c, 1 << 30), 1);
        for (int i = kLargeKeys; i < kLargeKeys + 50; i++)
            ASSERT_EQ(indexinsert(c, key(i).data(), 7, uint32_t(i + 1), 0), 1);
        std::vector<uint32_t> seen;
        const long long before = bytesRead();
        ASSERT_EQ(indexscan(c, each, &seen), 1);
        const long long read = bytesRead() - before;
        ASSERT_EQ(seen.size(), size_t(kLargeKeys + 50));
        for (size_t i = 0; i < seen.size(); i++) ASSERT_EQ(seen[i], uint32_t(i + 1)) << i;
        EXPECT_LT(read, 2 * size) << read << " bytes read of " << size;
        ASSERT_EQ(indexcloseall(), 1);
    }
    // A leaf in the middle of the chain whose first entry's text runs past
    // its page.
    const std::string path = dir / "inorder";
    std::string image = testsupport::readFile(path);
    auto* bytes = reinterpret_cast<uint8_t*>(image.data());
    kf::Header h;
    kf::decodeHeader(bytes, h);
    uint32_t leaf = h.firstLeaf;
    for (int k = 0; k < 100; k++) leaf = kf::rd32(bytes + size_t(leaf) * h.pageSize + 8);
    kf::wr16(bytes + size_t(leaf) * h.pageSize + kf::kNodeHeader + 2, uint16_t(h.pageSize));
    testsupport::writeFile(path, image);
    ASSERT_EQ(indexinit(0, 0), 1);
    KeyCursor c = indexopen(path, nullptr);
    ASSERT_NE(c, kNoCursor);
    indexforgetdamage();
    std::vector<uint32_t> seen;
    EXPECT_EQ(indexscan(c, each, &seen), -1);
    EXPECT_EQ(indexdamage(), std::vector<std::string>{path});
    indexforgetdamage();
    ASSERT_EQ(indexcloseall(), 1);
}

// A file larger than the usual cache, kept whole for a job that finds its
// keys at random again and again: after one walk through it the finds read
// nothing more; kept as usual, they read the pages the trim dropped again.
TEST(KeyWalk, ACacheKeptWholeReadsEachPageOnce) {
    testsupport::TempDir dir;
    const std::string path = dir / "whole";
    KeyCursor c = kNoCursor;
    long long size = 0;
    ASSERT_NO_FATAL_FAILURE(size = largefile(path, false));
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        ASSERT_EQ(indexinit(0, 0), 1);
        c = indexopen(path, nullptr);
        ASSERT_NE(c, kNoCursor);
        if (whole) ASSERT_EQ(indexcachewhole(c, 1), 1);
        uint32_t r;
        int seen = 0;
        for (int rc = indexfirst(c, r); rc == 1; rc = indexnext(c, r)) seen++;
        ASSERT_EQ(seen, kLargeKeys);
        std::mt19937 rng(11);
        const long long before = bytesRead();
        for (int n = 0; n < 20000; n++) {
            const int i = int(rng() % kLargeKeys);
            ASSERT_EQ(indexfind(c, key(i).data(), 7, r), kKeyFound);
            ASSERT_EQ(r, uint32_t(i + 1));
        }
        const long long read = bytesRead() - before;
        if (whole) EXPECT_LT(read, size / 100);  // reading the count itself counts
        else EXPECT_GT(read, size / 10);
        ASSERT_EQ(indexcachewhole(c, 0), 1);
        ASSERT_EQ(indexcloseall(), 1);
    }
}

// A file of more pages than the usual cache keeps, but not many more, is
// kept whole in either mode: random finds read each page once, where a
// cache of half the file would read most of their leaves again.
TEST(KeyWalk, AFileOfUpToTwiceTheCacheIsKeptWhole) {
    testsupport::TempDir dir;
    const std::string path = dir / "mid";
    long long size = 0;
    ASSERT_NO_FATAL_FAILURE(size = keysfile(path, true, 100000));
    ASSERT_GT(size / 64, (long long)kf::kCachePages);
    ASSERT_LE(size / 64, (long long)kf::kCacheWholeFile);
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "alone");
        ASSERT_EQ(indexinit(0, 0), 1);
        KeyCursor c = shared ? indexopenshared(path, nullptr) : indexopen(path, nullptr);
        ASSERT_NE(c, kNoCursor);
        long long read[2] = {};
        std::mt19937 rng(11);
        for (long long& pass : read) {
            const long long before = bytesRead();
            for (int n = 0; n < 20000; n++) {
                const int i = int(rng() % 100000);
                uint32_t r = 0;
                ASSERT_EQ(indexfind(c, key(i).data(), 7, r), kKeyFound);
                ASSERT_EQ(r, uint32_t(i + 1));
            }
            pass = bytesRead() - before;
        }
        // The second pass reads no page again (the shared open reads its
        // change counter at each call).
        EXPECT_LT(read[1], size / 10) << read[0] << " then " << read[1] << " bytes read of " << size;
        ASSERT_EQ(indexcloseall(), 1);
    }
}

// A cursor tells the record numbers of the entries before it that its leaf
// holds, nearest first; an unplaced cursor tells none.
TEST_F(KeyCursors, PeekBackGivesTheRecordsBeforeTheCursor) {
    for (int i = 0; i < 300; i++) put(i);
    uint32_t recnos[4] = {};
    EXPECT_EQ(indexpeekprev(b, recnos, 4), 0);  // not placed yet
    at(b, 0);
    EXPECT_EQ(indexpeekprev(b, recnos, 4), 0);  // the first entry
    int gaps = 0;
    for (int i = 1; i < 300; i++) {
        at(b, i);
        const int n = indexpeekprev(b, recnos, 4);
        ASSERT_LE(n, std::min(i, 4));
        gaps += n < std::min(i, 4);  // the leaf begins within the last four
        for (int k = 0; k < n; k++) EXPECT_EQ(recnos[k], uint32_t(i - k)) << i;
    }
    EXPECT_LT(gaps, 150) << "a leaf holds more than a handful of entries";
    EXPECT_EQ(indexpeekprev(kNoCursor, recnos, 4), 0);
}

} // namespace

// A scan hands over every entry in key order, as stepping a cursor does,
// without moving the cursor; the version moves with each change. A chain of
// leaves that runs in a circle ends the scan as damage, where it would run on.
TEST_F(KeyCursors, AScanGivesEveryEntryAndStopsAtACircle) {
    for (int i = 0; i < 3000; i += 3) put(i);
    at(b, 300);
    const uint64_t before = indexversion(a);
    ASSERT_NE(before, 0u);
    std::vector<std::pair<std::string, uint32_t>> seen;
    const KeyVisit each = [](void* context, const KEYENTRY* entries, int count) {
        for (int i = 0; i < count; i++)
            static_cast<std::vector<std::pair<std::string, uint32_t>>*>(context)->push_back(
                {std::string(reinterpret_cast<const char*>(entries[i].key), entries[i].len), entries[i].recno});
    };
    ASSERT_EQ(indexscan(a, each, &seen), 1);
    ASSERT_EQ(seen.size(), present.size());
    size_t n = 0;
    for (int i : present) {
        EXPECT_EQ(seen[n].first, key(i));
        EXPECT_EQ(seen[n].second, uint32_t(i + 1));
        n++;
    }
    EXPECT_EQ(keyAt(b), key(300));
    EXPECT_EQ(indexversion(a), before);
    put(1);
    EXPECT_NE(indexversion(a), before);
    ASSERT_EQ(indexclose(b), 1);
    ASSERT_EQ(indexclose(a), 1);
    b = kNoCursor;
    // The last leaf linked on to the first.
    std::string image = testsupport::readFile(path);
    auto* bytes = reinterpret_cast<uint8_t*>(image.data());
    kf::Header h;
    kf::decodeHeader(bytes, h);
    kf::wr32(bytes + size_t(h.lastLeaf) * h.pageSize + 8, h.firstLeaf);
    ASSERT_EQ(kf::rd32(bytes + size_t(h.lastLeaf) * h.pageSize + 8), h.firstLeaf);
    testsupport::writeFile(path, image);
    a = indexopen(path, nullptr);
    ASSERT_NE(a, kNoCursor);
    indexforgetdamage();
    seen.clear();
    EXPECT_EQ(indexscan(a, each, &seen), -1);
    EXPECT_EQ(indexdamage(), std::vector<std::string>{path});
    indexforgetdamage();
}

// A page whose link to a neighbour or a child lies past the file's end: a
// writer descending through it fails as damage met in the file (naming it),
// as a reader does, and leaves the file as it was, where it went on writing
// into a tree it could not walk whole. Each link in turn: a leaf's back
// and forward links, an inner page's first child and its last.
TEST_F(KeyCursors, AWriterThroughAPageLinkingPastTheEndFails) {
    for (int i = 0; i < 80000; i += 2) put(i);
    ASSERT_EQ(indexclose(b), 1);
    ASSERT_EQ(indexclose(a), 1);
    b = a = kNoCursor;
    const std::string sound = testsupport::readFile(path);
    const auto* bytes = reinterpret_cast<const uint8_t*>(sound.data());
    kf::Header h;
    kf::decodeHeader(bytes, h);
    ASSERT_GE(h.levels, 3);
    const uint32_t P = h.pageSize;
    // An inner page below the root (the open reads the root's links itself).
    const uint32_t innerpg = kf::nodeLeftmost(bytes + size_t(h.root) * P);
    const uint8_t* inner = bytes + size_t(innerpg) * P;
    ASSERT_FALSE(kf::nodeIsLeaf(inner));
    const std::string last(reinterpret_cast<const char*>(kf::slotKey(inner, kf::nodeCount(inner) - 1)),
                           size_t(kf::slotKeyLen(inner, kf::nodeCount(inner) - 1)));
    // A leaf in the middle of the chain, and the key that goes into it.
    uint32_t leaf = h.firstLeaf;
    for (int n = 0; n < 3; n++) leaf = kf::nodeNext(bytes + size_t(leaf) * P);
    const uint8_t* lp = bytes + size_t(leaf) * P;
    const std::string inleaf(reinterpret_cast<const char*>(kf::slotKey(lp, 0)), size_t(kf::slotKeyLen(lp, 0)));
    const struct {
        const char* what;
        size_t at;          // the link's byte in the file
        std::string key;    // inserted: its descent reads the page
    } cases[] = {
        {"a leaf's link back", size_t(leaf) * P + 4, inleaf + "x"},
        {"a leaf's link on", size_t(leaf) * P + 8, inleaf + "x"},
        {"an inner page's first child", size_t(innerpg) * P + 0, last + "x"},
        {"an inner page's last child", size_t(kf::slotAt(inner, kf::nodeCount(inner) - 1) - bytes) + 8, key(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = sound;
        kf::wr32(reinterpret_cast<uint8_t*>(image.data()) + c.at, h.highest + 7);
        testsupport::writeFile(path, image);
        a = indexopen(path, nullptr);
        ASSERT_NE(a, kNoCursor);
        indexforgetdamage();
        EXPECT_EQ(indexinsert(a, c.key.data(), int(c.key.size()), 99999, 0), -1);
        EXPECT_TRUE(indexdamaged(indexerrors()));
        EXPECT_EQ(indexdamage(), std::vector<std::string>{path});
        uint32_t r = 0;
        EXPECT_EQ(indexfind(a, c.key.data(), int(c.key.size()), r), -1);
        indexforgetdamage();
        ASSERT_EQ(indexclose(a), 1);
        a = kNoCursor;
        EXPECT_TRUE(testsupport::readFile(path) == image);
    }
}
