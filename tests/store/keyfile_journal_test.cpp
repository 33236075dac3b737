// A writer killed in the middle of a commit leaves its journal beside the key
// file: the journal is rolled back wherever the folder lies now (a copied
// home), and told stale by what it and the key file's change counter hold,
// not by where the file lies. And an open refuses a tree that names pages
// past the file's end.
#include "store/keycheck.h"
#include "store/keyfile.h"
#include "store/keyfile_internal.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace store;

namespace {

std::string key(int i) { return "JOURNAL-" + std::to_string(100000 + i) + std::string(24, 'j'); }

// A key file of the keys from..to-1 (record number i + 1), committed.
void makeKeys(const std::string& path, int from, int to) {
    ASSERT_EQ(indexinit(0, 0), 1);
    KeyCursor c = indexcreate(path, nullptr, 0);
    ASSERT_NE(c, kNoCursor);
    for (int i = from; i < to; i++) ASSERT_EQ(indexinsert(c, key(i).data(), int(key(i).size()), uint32_t(i + 1), 0), 1);
    ASSERT_EQ(indexcloseall(), 1);
}

// Every key of the file, in order.
std::vector<std::string> keysOf(const std::string& path) {
    std::vector<std::string> keys;
    indexinit(0, 0);
    KeyCursor c = indexopen(path, nullptr);
    if (c == kNoCursor) return {"(no open)"};
    uint32_t recno = 0;
    for (int rc = indexfirst(c, recno); rc == kKeyPositioned; rc = indexnext(c, recno)) {
        char text[128] = {};
        indexgetkey(c, text, sizeof text - 1);
        keys.push_back(text);
    }
    indexcloseall();
    return keys;
}

// A writer in a child process that inserts the keys from..to-1 and dies in
// the commit, after its journal and one page write.
void killedWriter(const std::string& path, int from, int to) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        indexinit(0, 0);
        KeyCursor c = indexopen(path, nullptr);
        if (c == kNoCursor) ::_exit(2);
        for (int i = from; i < to; i++) indexinsert(c, key(i).data(), int(key(i).size()), uint32_t(i + 1), 0);
        kf::gDieInCommit = true;
        indexclose(c);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 77);
    ASSERT_TRUE(testsupport::exists(path + kKeyJournalSuffix));
}

// Writes `bytes` into the file at `path` in place (the same inode), as a
// copy made over an existing file does.
void overwriteInPlace(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void expectSound(const std::string& path) {
    KeyCheckReport report;
    EXPECT_TRUE(keycheck(path, report)) << keycheckText(report);
}

class KeyFileJournal : public ::testing::Test {
protected:
    void TearDown() override { indexcloseall(); }
    testsupport::TempDir dir;
};

} // namespace

// The folder copied (every file a new inode) while the journal waits: the
// copy's open rolls it back, as the open in place does; so does the open in
// place where a power cut lost the counter's last move (it went on, unsynced,
// just before the journal was synced).
TEST_F(KeyFileJournal, AJournalInACopiedFolderIsRolledBack) {
    enum Where { kCopied, kInPlace, kCounterBehind };
    for (Where where : {kCopied, kInPlace, kCounterBehind}) {
        SCOPED_TRACE(where == kCopied ? "in a copy" : where == kInPlace ? "in place" : "counter one behind");
        testsupport::TempDir home;
        const std::string path = home / "keys";
        ASSERT_NO_FATAL_FAILURE(makeKeys(path, 0, 200));
        const std::vector<std::string> before = keysOf(path);
        ASSERT_NO_FATAL_FAILURE(killedWriter(path, 200, 900));
        ASSERT_NE(testsupport::readFile(path), "");
        testsupport::TempDir copy;
        const std::string at = where == kCopied ? copy / "keys" : path;
        if (where == kCopied)
            for (const char* suffix : {"", kKeyJournalSuffix, kKeyCounterSuffix})
                std::filesystem::copy_file(path + suffix, at + suffix);
        if (where == kCounterBehind) {
            std::string counter = testsupport::readFile(path + kKeyCounterSuffix);
            ASSERT_GE(counter.size(), 8u);
            uint64_t value = 0;  // little-endian, as this machine is
            std::memcpy(&value, counter.data(), sizeof value);
            value--;
            std::memcpy(counter.data(), &value, sizeof value);
            overwriteInPlace(path + kKeyCounterSuffix, counter);
        }
        EXPECT_EQ(keysOf(at), before);
        EXPECT_FALSE(testsupport::exists(at + kKeyJournalSuffix));
        expectSound(at);
    }
}

// A journal of an earlier build: its header without the stamp (the
// previous format) or without the counter either. It names its key file by
// device and inode, and by the counter where it carries one, and is rolled
// back in place.
TEST_F(KeyFileJournal, AJournalOfThePreviousFormatIsRolledBackInPlace) {
    const struct {
        const char* what;
        uint8_t version;
        size_t header;  // its length; the checksum of the bytes before it - 8 at header - 8
    } cases[] = {{"without the stamp", 3, 64}, {"without the counter", 2, 56}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir home;
        const std::string path = home / "keys";
        ASSERT_NO_FATAL_FAILURE(makeKeys(path, 0, 200));
        const std::vector<std::string> before = keysOf(path);
        ASSERT_NO_FATAL_FAILURE(killedWriter(path, 200, 900));
        std::string journal = testsupport::readFile(path + kKeyJournalSuffix);
        ASSERT_EQ(journal.substr(0, 8), std::string("TVKJRNL\x04", 8));
        // The fields the format keeps, its checksum and a zero word, then the
        // records after the 72 bytes of this build's header.
        std::string old = journal.substr(0, c.header - 8) + std::string(8, '\0') + journal.substr(72);
        auto* h = reinterpret_cast<uint8_t*>(old.data());
        h[7] = c.version;
        kf::wr32(h + c.header - 8, kf::journalChecksum(h, c.header - 8));
        testsupport::writeFile(path + kKeyJournalSuffix, old);
        EXPECT_EQ(keysOf(path), before);
        EXPECT_FALSE(testsupport::exists(path + kKeyJournalSuffix));
        expectSound(path);
    }
}

// Two homes copied from one backup count up alike from the counter the
// backup holds: a hot journal of one home, carried into the other whose key
// file reached the same counter by commits of its own, was written for
// another file and is not rolled back there; the file keeps its own keys,
// sound, and the journal goes.
TEST_F(KeyFileJournal, ASiblingHomesJournalIsNotRolledBack) {
    testsupport::TempDir backup, left, right;
    ASSERT_NO_FATAL_FAILURE(makeKeys(backup / "keys", 0, 200));
    for (const std::string& home : {left.path(), right.path()})
        for (const char* suffix : {"", kKeyCounterSuffix})
            std::filesystem::copy_file(backup / ("keys" + std::string(suffix)), home + "/keys" + suffix);
    const std::string path = right / "keys";
    // The left home's writer dies in its commit; the right home's commits
    // other keys as many times.
    ASSERT_NO_FATAL_FAILURE(killedWriter(left / "keys", 200, 900));
    {
        ASSERT_EQ(indexinit(0, 0), 1);
        const KeyCursor c = indexopen(path, nullptr);
        ASSERT_NE(c, kNoCursor);
        for (int i = 5000; i < 5700; i++)
            ASSERT_EQ(indexinsert(c, key(i).data(), int(key(i).size()), uint32_t(i + 1), 0), 1);
        ASSERT_EQ(indexcloseall(), 1);
    }
    const std::string leftCounter = testsupport::readFile(left / ("keys" + std::string(kKeyCounterSuffix)));
    const std::string rightCounter = testsupport::readFile(path + kKeyCounterSuffix);
    ASSERT_GE(leftCounter.size(), 8u);
    ASSERT_EQ(leftCounter.substr(0, 8), rightCounter.substr(0, 8));  // the same counter value
    const std::vector<std::string> own = keysOf(path);
    ASSERT_EQ(own.size(), 900u);
    std::filesystem::copy_file(left / ("keys" + std::string(kKeyJournalSuffix)), path + kKeyJournalSuffix);
    KeyCheckReport report;
    EXPECT_TRUE(keycheck(path, report)) << keycheckText(report);
    EXPECT_EQ(report.journalPages, -1);  // the check applies none either
    EXPECT_EQ(keysOf(path), own);
    EXPECT_FALSE(testsupport::exists(path + kKeyJournalSuffix));
    expectSound(path);
}

// A journal whose key file was replaced in place (the same inode) by
// another file with its counter, as a backup copied back over the home
// does: the journal is stale, told by the counter, and the file is left as
// it was copied.
TEST_F(KeyFileJournal, AJournalOfAnotherFileIsStaleWhereverItLies) {
    const std::string path = dir / "keys", other = dir / "other";
    ASSERT_NO_FATAL_FAILURE(makeKeys(path, 0, 200));
    ASSERT_NO_FATAL_FAILURE(makeKeys(other, 5000, 5600));
    const std::vector<std::string> restored = keysOf(other);
    ASSERT_NO_FATAL_FAILURE(killedWriter(path, 200, 900));
    for (const char* suffix : {"", kKeyCounterSuffix})
        overwriteInPlace(path + suffix, testsupport::readFile(other + suffix));
    KeyCheckReport report;
    EXPECT_TRUE(keycheck(path, report)) << keycheckText(report);
    EXPECT_EQ(report.journalPages, -1);  // the check applies no stale journal either
    EXPECT_EQ(keysOf(path), restored);
    EXPECT_FALSE(testsupport::exists(path + kKeyJournalSuffix));
    expectSound(path);
}

// A tree whose nodes name pages past the file's end (a commit cut off and
// never rolled back), or a file going on past its header's last page. The
// open refuses what it reads (the file's length against the header, the
// root, and every page beside a journal it dropped) with the cut code,
// alone or shared; a page deeper down is refused by the call that reads it,
// as a page that cannot be read with the place marked as damage, rather
// than read as a tree ending early, and a change that meets it leaves the
// file as it was. So is a page below the root whose entries are out of
// order, or outside the range its parent's separators give, which a find
// would otherwise leave by the wrong child.
TEST_F(KeyFileJournal, ATreeNamingPagesPastTheEndIsRefusedWhereItIsRead) {
    const std::string path = dir / "keys";
    ASSERT_NO_FATAL_FAILURE(makeKeys(path, 0, 2000));
    const std::string sound = testsupport::readFile(path);
    const uint32_t root = kf::rd32(reinterpret_cast<const uint8_t*>(sound.data()) + 2);
    const uint32_t highest = kf::rd32(reinterpret_cast<const uint8_t*>(sound.data()) + 6);
    const uint16_t levels = kf::rd16(reinterpret_cast<const uint8_t*>(sound.data()) + 22);
    ASSERT_GE(levels, 3);
    // A leaf whose next link names a page past the end: looked for at the
    // open where a journal was found and dropped unread, which may have
    // been the one that could take the cut commit back.
    std::string leafCut = sound;
    {
        auto* b = reinterpret_cast<uint8_t*>(leafCut.data());
        const uint32_t first = kf::rd32(b + 10);
        kf::wr32(b + size_t(first) * 512 + 8, highest + 2);
    }
    // Pages below the root whose entries are out of order, as bytes flipped
    // in a key leave them: the root's leftmost child (its entries below the
    // root's first separator) and that separator's child (at or above it).
    // The keys are all of one length.
    auto page = [](const std::string& b, uint32_t n) { return reinterpret_cast<const uint8_t*>(b.data()) + size_t(n) * 512; };
    auto keyAt = [](const uint8_t* d, int i) {
        return std::string(reinterpret_cast<const char*>(kf::slotKey(d, i)), size_t(kf::slotKeyLen(d, i)));
    };
    const uint32_t leftmost = kf::nodeLeftmost(page(sound, root)), second = kf::slotChild(page(sound, root), 0);
    const std::string separator = keyAt(page(sound, root), 0);  // a key just above it descends to `second`
    // The file with the keys of entries of a page replaced (slot -1: its last).
    auto withKeys = [&](uint32_t n, std::vector<std::pair<int, std::string>> keys) {
        std::string b = sound;
        auto* d = const_cast<uint8_t*>(page(b, n));
        for (auto& [slot, text] : keys) {
            if (slot < 0) slot = kf::nodeCount(d) - 1;
            EXPECT_EQ(kf::slotKeyLen(d, slot), int(text.size()));
            std::memcpy(d + kf::slotKeyOff(d, slot), text.data(), text.size());
        }
        return b;
    };
    enum Caught { kAtOpen, kByAFind, kByAWalk };
    const struct {
        const char* what;
        std::string bytes;
        Caught caught;
        bool journal = false;
        std::string find = {};  // the key found and inserted (by a find): below every key when none
    } cases[] = {
        {"the root's last child", [&] {
             std::string b = sound;
             uint8_t* page = reinterpret_cast<uint8_t*>(b.data()) + size_t(root) * 512;
             kf::wr32(page + (kf::slotAt(page, kf::nodeCount(page) - 1) - page) + 8, highest + 3);
             return b;
         }(), kAtOpen},
        {"the root's leftmost child", [&] {
             std::string b = sound;
             kf::wr32(reinterpret_cast<uint8_t*>(b.data()) + size_t(root) * 512, highest + 1);
             return b;
         }(), kAtOpen},
        {"a page past the header's last", sound + std::string(512, '\0'), kAtOpen},
        {"a leaf's link, beside a dropped journal", leafCut, kAtOpen, true},
        {"a child of an inner page below the root", [&] {
             std::string b = sound;
             auto* d = reinterpret_cast<uint8_t*>(b.data());
             const uint32_t below = kf::rd32(d + size_t(root) * 512);  // the root's leftmost child
             kf::wr32(d + size_t(below) * 512, highest + 4);
             return b;
         }(), kByAFind},
        {"a leaf's link", leafCut, kByAWalk},
        {"an inner page's two first entries swapped",
         withKeys(leftmost, {{0, keyAt(page(sound, leftmost), 1)}, {1, keyAt(page(sound, leftmost), 0)}}), kByAFind},
        {"an inner page's last entry above its upper bound", withKeys(leftmost, {{-1, key(1999)}}), kByAFind},
        {"an inner page's first entry below its lower bound", withKeys(second, {{0, key(0)}}), kByAFind, false,
         separator + "+"},
    };
    // Below every key of the file, unless a case says otherwise: a find and
    // an insert of it descend by the leftmost children.
    for (const auto& c : cases) {
        const std::string first = c.find.empty() ? std::string("JOURNAL-0") : c.find;
        SCOPED_TRACE(c.what);
        testsupport::writeFile(path, c.bytes);
        std::filesystem::remove(path + kKeyJournalSuffix);
        if (c.journal) testsupport::writeFile(path + kKeyJournalSuffix, "a journal cut short");
        for (bool shared : {false, true}) {
            SCOPED_TRACE(shared ? "shared" : "alone");
            ASSERT_EQ(indexinit(0, 0), 1);
            const KeyCursor k = shared ? indexopenshared(path, nullptr) : indexopen(path, nullptr);
            if (c.caught == kAtOpen) {
                EXPECT_EQ(k, kNoCursor);
                EXPECT_EQ(indexerrors().code, kErrKeyCut);
                indexcloseall();
                continue;
            }
            ASSERT_NE(k, kNoCursor);
            uint32_t recno = 0;
            if (c.caught == kByAFind) {
                EXPECT_EQ(indexfind(k, first.data(), int(first.size()), recno), -1);
                EXPECT_EQ(indexerrors().code, kErrRead);
                EXPECT_NE(indexerrors().corruptLine, 0);
                EXPECT_EQ(indexinsert(k, first.data(), int(first.size()), 1, 0), -1);
                EXPECT_EQ(indexerrors().code, kErrRead);
                EXPECT_NE(indexerrors().corruptLine, 0);
            } else {
                int rc = indexfirst(k, recno);
                while (rc == kKeyPositioned) rc = indexnext(k, recno);
                EXPECT_EQ(rc, -1);
                EXPECT_EQ(indexerrors().code, kErrRead);
                EXPECT_NE(indexerrors().corruptLine, 0);
            }
            EXPECT_EQ(indexcloseall(), 1);
            EXPECT_EQ(testsupport::readFile(path), c.bytes);
            EXPECT_FALSE(testsupport::exists(path + kKeyJournalSuffix));
        }
    }
    testsupport::writeFile(path, sound);
    EXPECT_EQ(keysOf(path).size(), 2000u);
}

namespace {

// Read calls this process has made.
long long readCalls() {
    long long calls = -1;
    if (std::FILE* f = std::fopen("/proc/self/io", "r")) {
        char name[64];
        long long value;
        while (std::fscanf(f, "%63[^:]: %lld\n", name, &value) == 2)
            if (!std::strcmp(name, "syscr")) calls = value;
        std::fclose(f);
    }
    return calls;
}

} // namespace

// An open reads the header and the root whatever the file's size: a tree of
// four levels reads as many pages at its open as one of three, alone or
// shared, and a few at most.
TEST_F(KeyFileJournal, AnOpenReadsTheSameFewPagesWhateverTheFileSize) {
    const std::string small = dir / "small", large = dir / "large";
    ASSERT_NO_FATAL_FAILURE(makeKeys(small, 0, 2000));
    ASSERT_NO_FATAL_FAILURE(makeKeys(large, 0, 40000));
    auto levels = [](const std::string& path) {
        return kf::rd16(reinterpret_cast<const uint8_t*>(testsupport::readFile(path).data()) + 22);
    };
    ASSERT_LT(levels(small), levels(large));
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "alone");
        long long reads[2] = {};
        for (int i = 0; i < 2; i++) {
            ASSERT_EQ(indexinit(0, 0), 1);
            const long long before = readCalls();
            const KeyCursor k = shared ? indexopenshared(i ? large : small, nullptr)
                                       : indexopen(i ? large : small, nullptr);
            reads[i] = readCalls() - before;
            ASSERT_NE(k, kNoCursor);
            indexcloseall();
        }
        EXPECT_EQ(reads[0], reads[1]);
        EXPECT_LE(reads[1], 8);
    }
}
