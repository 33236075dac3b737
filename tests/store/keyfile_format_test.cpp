// The bytes of key files, the error words and the library's edge cases.
#include "platform/sha256.h"
#include "store/keycheck.h"
#include "store/keyfile.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace store;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class KeyFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(indexinit(0, 0), 1); }
    void TearDown() override { indexcloseall(); }
    testsupport::TempDir dir;
    std::string path = dir / "keys";
};

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(char(v));
    return s;
}

int insertText(KeyCursor c, const std::string& k, uint32_t r) {
    return indexinsert(c, k.data(), int(k.size()), r, 0);
}

std::string keyAt(KeyCursor c) {
    char buf[600] = {};
    return indexgetkey(c, buf, sizeof buf) == 1 ? std::string(buf) : std::string("<none>");
}

TEST_F(KeyFile, FreshFileIsOneHeaderPage) {
    KeyCursor c = indexcreate(path, nullptr, 0);
    ASSERT_NE(c, kNoCursor);
    // Written at creation, not only at close.
    std::string img = readFile(path);
    ASSERT_EQ(img.size(), 512u);
    std::string want(512, '\0');
    want[1] = 2;   // page size 512
    want[25] = 2;  // check word equals the page size
    EXPECT_EQ(img, want);
    ASSERT_EQ(indexclose(c), 1);
    EXPECT_EQ(readFile(path), want);
}

TEST_F(KeyFile, LeafOfThreeKeys) {
    KeyCursor c = indexcreate(path, nullptr, 0);
    ASSERT_EQ(insertText(c, "BB", 2), 1);
    ASSERT_EQ(insertText(c, "CCC", 3), 1);
    ASSERT_EQ(insertText(c, "A", 1), 1);
    ASSERT_EQ(indexclose(c), 1);
    std::string img = readFile(path);
    ASSERT_EQ(img.size(), 1024u);
    // Header: size 512, root 1, highest 1, first leaf 1, last leaf 1, no free
    // page, one level, check word.
    std::string header = bytes({0x00, 0x02, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0});
    uint16_t check = 0;
    for (int i = 0; i < 12; i++) check ^= uint16_t(uint8_t(header[2 * i]) | (uint8_t(header[2 * i + 1]) << 8));
    header += bytes({check & 0xFF, check >> 8});
    EXPECT_EQ(img.substr(0, 26), header);
    EXPECT_EQ(img.substr(26, 512 - 26), std::string(512 - 26, '\0'));
    std::string leaf = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0xFA, 0x01,
                              // slots: offset, length, record number
                              0xFA, 0x01, 1, 0, 1, 0, 0, 0,
                              0xFB, 0x01, 2, 0, 2, 0, 0, 0,
                              0xFD, 0x01, 3, 0, 3, 0, 0, 0});
    leaf += std::string(506 - leaf.size(), '\0');
    leaf += "ABBCCC";
    EXPECT_EQ(img.substr(512), leaf);
}

// Where splits and shifts cut a page is part of the file: the same inserts
// must always give the same bytes. Small pages, keys of many lengths and runs
// of equal keys (whose bytes a page stores once) make many cuts of each kind.
TEST_F(KeyFile, SplitsAndShiftsCutPagesAlwaysAlike) {
    KeyCursor c = indexcreate(path, nullptr, 128);
    ASSERT_NE(c, kNoCursor);
    std::mt19937 rng(11);
    for (uint32_t r = 1; r <= 4000; r++) {
        std::string k = "K" + std::to_string(rng() % 700);
        const size_t tail = rng() % 9;
        k.append(tail, char('a' + rng() % 3));
        ASSERT_EQ(indexinsert(c, k.data(), int(k.size()), r, 1), 1) << r;
    }
    ASSERT_EQ(indexclose(c), 1);
    platform::Sha256Digest d;
    ASSERT_TRUE(platform::sha256File(path, d));
    EXPECT_EQ(platform::sha256Hex(d), "544c4a156ca6e97db92dfd769ea734f35583e2e377b4b535ee570fe94cb5becd");
}

TEST_F(KeyFile, WrongCheckWordIsRefused) {
    KeyCursor c = indexcreate(path, nullptr, 0);
    ASSERT_EQ(insertText(c, "X", 1), 1);
    ASSERT_EQ(indexclose(c), 1);
    std::string img = readFile(path);
    img[24] ^= 1;
    writeFile(path, img);
    EXPECT_EQ(indexopen(path, nullptr), kNoCursor);
    EXPECT_EQ(indexerrors().function, kFnOpen);
    EXPECT_EQ(indexerrors().errclass, 7);
    EXPECT_EQ(indexerrors().code, kErrCheckWord);
}

TEST_F(KeyFile, LongestKey) {
    KeyCursor c = indexcreate(path, nullptr, 0);
    std::string k484(484, 'k'), k485(485, 'k');
    EXPECT_EQ(insertText(c, k484, 1), 1);
    EXPECT_EQ(insertText(c, k485, 2), -1);
    // Several longest keys need a page each and a root above them.
    for (int i = 0; i < 6; i++) {
        std::string k(484, char('a' + i));
        ASSERT_EQ(insertText(c, k, uint32_t(10 + i)), 1);
    }
    ASSERT_EQ(indexclose(c), 1);
    KeyCheckReport rep;
    EXPECT_TRUE(keycheck(path, rep)) << keycheckText(rep);
    EXPECT_EQ(rep.entries, 7u);
}

TEST_F(KeyFile, ErrorWords) {
    // Each case: what is done, then the function, class and code expected.
    KeyCursor c = indexcreate(path, nullptr, 0);
    ASSERT_NE(c, kNoCursor);
    ASSERT_EQ(insertText(c, "A", 1), 1);
    struct Case {
        const char* what;
        std::function<int()> run;
        int result;
        uint16_t function, errclass, code;
    };
    uint32_t r;
    std::vector<Case> cases = {
        {"second init", [] { return indexinit(0, 0); }, -1, kFnInit, 4, kErrPoolExists},
        {"duplicate", [&] { return insertText(c, "A", 2); }, -1, kFnInsert, 21, kErrDuplicate},
        {"delete missing", [&] { return indexdelete(c, "B", 1, 1); }, -1, kFnDelete, 27, kErrNotFound},
        {"unknown cursor", [&] { return indexnext(c + 1, r); }, -1, kFnNext, 10, kErrUnknownCursor},
        {"close unknown", [&] { return indexclose(c ^ 0x10000); }, -1, kFnClose, 12, kErrUnknownCursor},
        {"create too large", [&] { return int(indexcreate(dir / "big", nullptr, 1024)); }, 0, kFnCreate, 9,
         kErrPageTooLarge},
        {"open missing", [&] { return int(indexopen(dir / "none", nullptr)); }, 0, kFnOpen, 2, kErrOpen},
        {"delete last", [&] { return indexdelete(c, "A", 1, 1); }, 1, kFnDelete, 0, 0},
        {"delete on empty", [&] { return indexdelete(c, "A", 1, 1); }, -1, kFnDelete, 25, kErrEmptyTree},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(k.run(), k.result) << k.what;
        if (k.errclass) {
            EXPECT_EQ(indexerrors().function, k.function) << k.what;
            EXPECT_EQ(indexerrors().errclass, k.errclass) << k.what;
            EXPECT_EQ(indexerrors().code, k.code) << k.what;
        }
    }
    ASSERT_EQ(indexcloseall(), 1);
    EXPECT_EQ(indexcloseall(), -1);
    EXPECT_EQ(indexerrors().errclass, 3);
    EXPECT_EQ(indexerrors().code, kErrNoPool);
    EXPECT_EQ(indexcreate(path, nullptr, 0), kNoCursor);
    EXPECT_EQ(indexerrors().errclass, 1);
    EXPECT_EQ(indexerrors().code, kErrNoPool);
    EXPECT_EQ(indexopen(path, nullptr), kNoCursor);
    EXPECT_EQ(indexerrors().errclass, 2);
    EXPECT_EQ(indexerrors().code, kErrNoPool);
    // A file of 1024-byte pages does not open with a 512-byte pool.
    ASSERT_EQ(indexinit(0, 1024), 1);
    ASSERT_EQ(indexclose(indexcreate(path, nullptr, 1024)), 1);
    indexcloseall();
    ASSERT_EQ(indexinit(0, 0), 1);
    EXPECT_EQ(indexopen(path, nullptr), kNoCursor);
    EXPECT_EQ(indexerrors().errclass, 2);
    EXPECT_EQ(indexerrors().code, kErrPageTooLarge);
}

TEST_F(KeyFile, OneFileUnderTwoNames) {
    KeyCursor a = indexcreate(path, nullptr, 0);
    ASSERT_EQ(insertText(a, "A", 1), 1);
    ASSERT_EQ(::symlink(path.c_str(), (dir / "alias").c_str()), 0);
    KeyCursor b = indexopen(dir / "alias", nullptr);
    ASSERT_NE(b, kNoCursor);
    uint32_t r = 0;
    // The second cursor sees the first one's uncommitted entry: one file.
    EXPECT_EQ(indexfind(b, "A", 1, r), kKeyFound);
    ASSERT_EQ(indexclose(a), 1);
    ASSERT_EQ(insertText(b, "B", 2), 1);
    EXPECT_EQ(indexclose(a), -1);
    ASSERT_EQ(indexclose(b), 1);
    KeyCheckReport rep;
    ASSERT_TRUE(keycheck(path, rep)) << keycheckText(rep);
    EXPECT_EQ(rep.entries, 2u);
}

TEST_F(KeyFile, CursorsDroppedByCloseAllAreRefused) {
    KeyCursor c = indexcreate(path, nullptr, 0);
    ASSERT_EQ(insertText(c, "A", 1), 1);
    indexcloseall();
    ASSERT_EQ(indexinit(0, 0), 1);
    KeyCursor d = indexopen(path, nullptr);
    ASSERT_NE(d, kNoCursor);
    EXPECT_NE(c, d);
    uint32_t r;
    EXPECT_EQ(indexfirst(c, r), -1);
    EXPECT_EQ(indexerrors().code, kErrUnknownCursor);
    EXPECT_EQ(indexfirst(d, r), 1);
}

TEST_F(KeyFile, GetKeyBuffers) {
    KeyCursor c = indexcreate(path, nullptr, 0);
    ASSERT_EQ(insertText(c, "HORSE", 7), 1);
    uint32_t r;
    char buf[8];
    EXPECT_EQ(indexgetkey(c, buf, sizeof buf), kKeyBeforeFirst);
    ASSERT_EQ(indexfirst(c, r), 1);
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(indexgetkey(c, buf, 5), 1);  // exactly the key: no zero after it
    EXPECT_EQ(std::string(buf, 6), "HORSE#");
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(indexgetkey(c, buf, 3), 1);
    EXPECT_EQ(std::string(buf, 4), "HOR#");
    EXPECT_EQ(indexgetkey(c, buf, 8), 1);
    EXPECT_STREQ(buf, "HORSE");
    int len = 0;
    EXPECT_EQ(indexkeylen(c, len), 1);
    EXPECT_EQ(len, 5);
}

TEST_F(KeyFile, FindPrefix) {
    KeyCursor c = indexcreate(path, nullptr, 0);
    ASSERT_EQ(insertText(c, "ABD", 1), 1);
    ASSERT_EQ(insertText(c, "ABCX", 2), 1);
    uint32_t r = 0;
    char buf[16] = "ABC";
    EXPECT_EQ(indexfindprefix(c, buf, sizeof buf, 3, r), kKeyPrefix);
    EXPECT_STREQ(buf, "ABCX");
    EXPECT_EQ(r, 2u);
    std::strcpy(buf, "ABD");
    EXPECT_EQ(indexfindprefix(c, buf, sizeof buf, 3, r), kKeyFound);
    std::strcpy(buf, "ABA");
    EXPECT_EQ(indexfindprefix(c, buf, sizeof buf, 3, r), kKeyGreater);
    EXPECT_STREQ(buf, "ABCX");
    // Past the end is 3, not -3, and the text stays.
    std::strcpy(buf, "ZZ");
    EXPECT_EQ(indexfindprefix(c, buf, sizeof buf, 2, r), kKeyGreater);
    EXPECT_STREQ(buf, "ZZ");
    // The copy never runs past the caller's buffer.
    char small[3] = {'A', 'B', 'C'};
    EXPECT_EQ(indexfindprefix(c, small, sizeof small, 3, r), kKeyPrefix);
    EXPECT_EQ(std::string(small, 3), std::string("AB\0", 3));
}

// The edge cases of search, stepping and delete, on a tree of several leaves.
TEST_F(KeyFile, SearchAndStepEdges) {
    KeyCursor c = indexcreate(path, nullptr, 0);
    const int n = 200;
    auto key = [](int i) {
        char k[16];
        snprintf(k, sizeof k, "K%04d", i * 2);
        return std::string(k);
    };
    for (int i = 0; i < n; i++) ASSERT_EQ(insertText(c, key(i), uint32_t(i + 1)), 1);
    uint32_t r = 0;
    struct Case {
        std::string find;
        int result;
        std::string reached;
    };
    std::vector<Case> cases = {
        {"K0000", kKeyFound, "K0000"},  {"A", kKeyGreater, "K0000"},    {"K0001", kKeyGreater, "K0002"},
        {"K0398", kKeyFound, "K0398"},  {"K0399", kKeyPastEnd, ""},     {"Z", kKeyPastEnd, ""},
        {"K03", kKeyGreater, "K0300"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(indexfind(c, k.find.data(), int(k.find.size()), r), k.result) << k.find;
        if (k.result != kKeyPastEnd) {
            EXPECT_EQ(keyAt(c), k.reached) << k.find;
        }
    }
    // From past the end, Previous reaches the last key; Next stays.
    EXPECT_EQ(indexfind(c, "Z", 1, r), kKeyPastEnd);
    EXPECT_EQ(indexnext(c, r), kKeyPastEnd);
    EXPECT_EQ(indexprev(c, r), 1);
    EXPECT_EQ(keyAt(c), key(n - 1));
    // Every leaf boundary: a key just above a leaf's last lands on slot 0 of
    // the next leaf with 3.
    int boundaries = 0;
    ASSERT_EQ(indexfirst(c, r), 1);
    std::string prev = keyAt(c);
    while (indexnext(c, r) == 1) {
        std::string cur = keyAt(c);
        std::string between = prev + "!";
        ASSERT_EQ(indexfind(c, between.data(), int(between.size()), r), kKeyGreater);
        ASSERT_EQ(keyAt(c), cur);
        prev = cur;
        boundaries++;
    }
    EXPECT_EQ(boundaries, n - 1);
    // Before the first: Previous stays, Next goes to the first.
    ASSERT_EQ(indexfirst(c, r), 1);
    EXPECT_EQ(indexprev(c, r), kKeyBeforeFirst);
    EXPECT_EQ(indexprev(c, r), kKeyBeforeFirst);
    EXPECT_EQ(indexnext(c, r), 1);
    EXPECT_EQ(keyAt(c), key(0));
}

// Inserts at and near the end of the tree, as an ascending load makes
// them, between runs of keys that each go after the last: every entry lands
// where a find puts it, and the file's bytes are those the search down the
// tree always gave.
TEST_F(KeyFile, InsertsAtTheEndPlaceAsTheSearchDoes) {
    KeyCursor c = indexcreate(path, nullptr, 128);
    ASSERT_NE(c, kNoCursor);
    std::set<std::pair<std::string, uint32_t>> model;
    std::string last;
    uint32_t lastRecno = 0;
    auto insert = [&](const std::string& k, uint32_t r, int dup) {
        const int rc = indexinsert(c, k.data(), int(k.size()), r, dup);
        if (rc == 1) model.insert({k, r});
        last = model.rbegin()->first;
        lastRecno = model.rbegin()->second;
        return rc;
    };
    struct Case {
        const char* name;
        std::function<int()> insert;
        int result;
    };
    const std::vector<Case> cases = {
        {"the last key again", [&] { return insert(last, lastRecno + 1, 0); }, -1},
        {"the last key with a later record", [&] { return insert(last, lastRecno + 1, 1); }, 1},
        {"the last key with an earlier record", [&] { return insert(last, lastRecno - 5, 1); }, 1},
        {"the last entry again", [&] { return insert(last, lastRecno, 1); }, -1},
        {"a key just before the last", [&] { return insert(last.substr(0, last.size() - 1), 7, 0); }, 1},
        {"a key just after the last", [&] { return insert(last + "!", 8, 0); }, 1},
        {"a key between the last two after the last is deleted", [&] {
             EXPECT_EQ(indexdelete(c, last.data(), int(last.size()), lastRecno), 1);
             model.erase({last, lastRecno});
             return insert(last + "!", 9, 0);
         }, 1},
    };
    // The first key goes into an empty file; 128-byte pages hold four
    // entries a leaf, so the runs split full leaves at the end at every level.
    ASSERT_EQ(insert("K0000", 1000, 0), 1);
    for (int i = 1; i <= 300; i++) {
        char k[16];
        snprintf(k, sizeof k, "K%04d", i * 3);
        ASSERT_EQ(insert(k, uint32_t(1000 + i), 0), 1) << k;
        if (i % 20 == 0) {
            for (const Case& t : cases) ASSERT_EQ(t.insert(), t.result) << t.name << " after " << k;
        }
    }
    uint32_t r = 0;
    auto it = model.begin();
    for (int rc = indexfirst(c, r); rc == 1; rc = indexnext(c, r), ++it) {
        ASSERT_TRUE(it != model.end());
        ASSERT_EQ(keyAt(c), it->first);
        ASSERT_EQ(r, it->second) << it->first;
    }
    EXPECT_TRUE(it == model.end());
    ASSERT_EQ(indexclose(c), 1);
    KeyCheckReport rep;
    ASSERT_TRUE(keycheck(path, rep)) << keycheckText(rep);
    EXPECT_EQ(rep.entries, model.size());
    platform::Sha256Digest d;
    ASSERT_TRUE(platform::sha256File(path, d));
    EXPECT_EQ(platform::sha256Hex(d), "9fb4cc91799d99a5841b55b4abdc72a38be562463000bcc4a0635f7a0018cfed");
}

TEST_F(KeyFile, EmptiedTreeReusesFreePages) {
    KeyCursor c = indexcreate(path, nullptr, 0);
    ASSERT_EQ(insertText(c, "ONLY", 1), 1);
    ASSERT_EQ(indexdelete(c, "ONLY", 4, 1), 1);
    ASSERT_EQ(indexsync(c), 1);
    std::string img = readFile(path);
    // root 0, highest 1, no leaves, free list at page 1, no levels.
    EXPECT_EQ(img.substr(2, 22), bytes({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    uint32_t r;
    EXPECT_EQ(indexfirst(c, r), kKeyPastEnd);
    EXPECT_EQ(indexprev(c, r), kKeyBeforeFirst);
    ASSERT_EQ(insertText(c, "NEXT", 2), 1);
    ASSERT_EQ(indexclose(c), 1);
    img = readFile(path);
    EXPECT_EQ(img.size(), 1024u);  // page 1 taken again, the file did not grow
    KeyCheckReport rep;
    EXPECT_TRUE(keycheck(path, rep)) << keycheckText(rep);
}

TEST_F(KeyFile, HeaderWordAloneOpensAsEmpty) {
    // A file whose creator stopped before writing its header page.
    writeFile(path, bytes({0x00, 0x02}));
    KeyCursor c = indexopen(path, nullptr);
    ASSERT_NE(c, kNoCursor);
    uint32_t r;
    EXPECT_EQ(indexfirst(c, r), kKeyPastEnd);
    ASSERT_EQ(insertText(c, "A", 1), 1);
    ASSERT_EQ(indexclose(c), 1);
    KeyCheckReport rep;
    EXPECT_TRUE(keycheck(path, rep)) << keycheckText(rep);
}

// A call that fails part-way leaves the file exactly as it was.
TEST_F(KeyFile, FailedCallChangesNothing) {
    KeyCursor c = indexcreate(path, nullptr, 0);
    for (int i = 0; i < 400; i++) ASSERT_EQ(insertText(c, "K" + std::to_string(1000 + i), uint32_t(i + 1)), 1);
    for (int i = 0; i < 200; i++) ASSERT_EQ(indexdelete(c, ("K" + std::to_string(1000 + i)).data(), 5, uint32_t(i + 1)), 1);
    ASSERT_EQ(indexclose(c), 1);
    // Damage the head of the free list: the next page allocation fails.
    std::string img = readFile(path);
    uint32_t freeHead = uint8_t(img[18]) | (uint8_t(img[19]) << 8);
    ASSERT_NE(freeHead, 0u);
    img[size_t(freeHead) * 512] = 1;
    writeFile(path, img);
    c = indexopenshared(path, nullptr);
    ASSERT_NE(c, kNoCursor);
    int failures = 0;
    for (int i = 0; i < 400 && failures == 0; i++) {
        std::string before = readFile(path);
        if (insertText(c, "K" + std::to_string(2000 + i), uint32_t(1000 + i)) != 1) {
            failures++;
            EXPECT_EQ(indexerrors().code, kErrAllocate);
            EXPECT_EQ(readFile(path), before);
        }
    }
    EXPECT_EQ(failures, 1);
    // The tree in memory was restored too: it still reads and accepts keys
    // that need no new page.
    uint32_t r;
    EXPECT_EQ(indexfind(c, "K1200", 5, r), kKeyFound);
}

} // namespace
