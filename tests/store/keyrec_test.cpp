// Keyed record operations over the race databases of a temporary home.
#include "store/keyrec.h"

#include "platform/files.h"
#include "store/keyfile_internal.h"
#include "store/racedb.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace store;

namespace {

class KeyedRecords : public ::testing::Test {
protected:
    void SetUp() override {
        racedb = RACEDB{};
        keyrec = KEYRECSTATE{};
        ASSERT_EQ(opendatabases(1), 1);
    }
    void TearDown() override {
        closedatabases();
        // Some tests here store records that do not carry their keys.
        storetest::checkKeyFiles(false);
    }

    // An outing of a horse on a date, with a marker byte to tell records apart.
    static OUTING outing(const char* name, int y, int m, int d, uint8_t mark) {
        OUTING o{};
        char date[9];
        std::snprintf(date, sizeof date, "%04d%02d%02d", y, m, d);
        setfield(o.date, date);
        o.packeddate = packdate(y, m, d);
        o.x18 = mark;
        makeoutingkey(o.key, sizeof o.key, name, o.packeddate);
        return o;
    }
    static int64_t store(const OUTING& o, int replace = 1) {
        return storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, replace);
    }
    static int64_t outingsSize() { return platform::fileSize(racedb.outings); }

    testsupport::TempHome home;
};

} // namespace

TEST_F(KeyedRecords, StoreReadAndRewrite) {
    OUTING a = outing("SEA HERO", 2024, 5, 3, 1);
    EXPECT_EQ(store(a), 2);  // record 1 is the sentinel
    OUTING got{};
    EXPECT_EQ(readbykey(racedb.outingskey, racedb.outings, sizeof got, a.key, &got, 1), 1);
    EXPECT_EQ(std::memcmp(&got, &a, sizeof a), 0);

    // replace 0 on a stored key: nothing written, the stored number comes back
    OUTING b = a;
    b.x18 = 2;
    EXPECT_EQ(store(b, 0), 2);
    EXPECT_EQ(outingsSize(), 2 * 605);
    readbykey(racedb.outingskey, racedb.outings, sizeof got, a.key, &got, 1);
    EXPECT_EQ(got.x18, 1);
    // replace 1 writes over it in place
    EXPECT_EQ(store(b, 1), 2);
    readbykey(racedb.outingskey, racedb.outings, sizeof got, a.key, &got, 1);
    EXPECT_EQ(got.x18, 2);

    b.x18 = 3;
    EXPECT_EQ(rewritebykey(racedb.outingskey, racedb.outings, sizeof b, a.key, &b), 1);
    readbykey(racedb.outingskey, racedb.outings, sizeof got, a.key, &got, 1);
    EXPECT_EQ(got.x18, 3);
    OUTING c = outing("NOT STORED", 2024, 1, 1, 9);
    EXPECT_EQ(rewritebykey(racedb.outingskey, racedb.outings, sizeof c, c.key, &c), 0);
    EXPECT_EQ(outingsSize(), 2 * 605);
}

TEST_F(KeyedRecords, AnInexactReadLeavesTheNextGreaterRecord) {
    store(outing("ALPHA", 2024, 1, 1, 1));
    store(outing("CHARLIE", 2024, 1, 1, 3));
    OUTING got{};
    EXPECT_EQ(readbykey(racedb.outingskey, racedb.outings, sizeof got, "BRAVO-07e80101", &got, 1),
              0);
    EXPECT_EQ(got.x18, 3);
    // Above every horse: the sentinel, an all-zero record.
    got.x18 = 77;
    EXPECT_EQ(readbykey(racedb.outingskey, racedb.outings, sizeof got, "ZEBRA-07e80101", &got, 1),
              0);
    EXPECT_EQ(got.x18, 0);
    // A prefix read gives 0 too, and the first record beginning with the text.
    EXPECT_EQ(readbykey(racedb.outingskey, racedb.outings, sizeof got, "CHAR", &got, 0), 0);
    EXPECT_EQ(got.x18, 3);
}

TEST_F(KeyedRecords, WalksBackAcrossOneHorsesHistory) {
    // Stored out of order; the key order is oldest first per horse.
    store(outing("ALPHA", 2024, 3, 1, 13));
    store(outing("ALPHA", 2023, 12, 30, 11));
    store(outing("BRAVO", 2024, 1, 1, 21));
    store(outing("ALPHA", 2024, 1, 15, 12));
    store(outing("ALPH", 2024, 6, 1, 5));

    OUTING got{};
    ASSERT_EQ(walkbackkey(racedb.outingskey, racedb.outings, sizeof got, "ALPHA-ffffffff", &got, 1),
              1);
    EXPECT_EQ(got.x18, 21);  // landed on the next horse
    std::vector<int> walked;
    while (walkbackkey(racedb.outingskey, racedb.outings, sizeof got, "", &got, 0) == 1) {
        std::string name;
        int32_t packed;
        if (!splitoutingkey(got.key, name, packed) || name != "ALPHA") break;
        walked.push_back(got.x18);
    }
    EXPECT_EQ(walked, (std::vector<int>{13, 12, 11}));
    EXPECT_EQ(got.x18, 5);  // the step that left the horse read the one before

    // At the first key a step back reads nothing and leaves the buffer alone.
    EXPECT_EQ(walkbackkey(racedb.outingskey, racedb.outings, sizeof got, "", &got, 0), 0);
    EXPECT_EQ(got.x18, 5);
}

TEST_F(KeyedRecords, WalkBackPrefixRemembersTheRecordItRead) {
    store(outing("ALPHA", 2024, 1, 1, 1));
    store(outing("ALPHA", 2024, 2, 1, 2));
    OUTING got{};
    ASSERT_EQ(walkbackprefix(racedb.outingskey, racedb.outings, sizeof got, "ALPHA-07e802", &got, 1),
              1);
    EXPECT_EQ(got.x18, 2);
    EXPECT_EQ(keyrec.prefixrecno, 3u);
    EXPECT_EQ(walkbackprefix(racedb.outingskey, racedb.outings, sizeof got, "", &got, 0), 1);
    EXPECT_EQ(got.x18, 1);
    EXPECT_EQ(keyrec.prefixlastread, 2u);
    EXPECT_EQ(walkbackprefix(racedb.outingskey, racedb.outings, sizeof got, "", &got, 0), 0);
    EXPECT_EQ(keyrec.prefixlastread, 0u);
}

TEST_F(KeyedRecords, AppendsAfterAPartialTailRecord) {
    store(outing("ALPHA", 2024, 1, 1, 1));
    std::string junk(100, 'J');
    ASSERT_EQ(platform::writeAt(racedb.outings, junk.data(), junk.size(), 2 * 605), 100);
    EXPECT_EQ(store(outing("BRAVO", 2024, 1, 1, 2)), 3);
    EXPECT_EQ(outingsSize(), 3 * 605);
    OUTING got{};
    EXPECT_EQ(readbykey(racedb.outingskey, racedb.outings, sizeof got, "BRAVO-07e80101", &got, 1),
              1);
    EXPECT_EQ(got.x18, 2);
}

TEST_F(KeyedRecords, RefusesLongKeysAndReportsShortTransfers) {
    OUTING o{};
    std::string key59(59, 'K'), key60(60, 'K');
    EXPECT_EQ(storebykey(racedb.outingskey, racedb.outings, sizeof o, key60.c_str(), &o, 1), -1);
    EXPECT_EQ(keyrec.lasterror, kKeyRecKeyTooLong);
    EXPECT_EQ(outingsSize(), 605);
    EXPECT_EQ(storebykey(racedb.outingskey, racedb.outings, sizeof o, key59.c_str(), &o, 1), 2);
    EXPECT_EQ(readbykey(racedb.outingskey, racedb.outings, sizeof o, key60.c_str(), &o, 1), 0);
    EXPECT_EQ(keyrec.lasterror, kKeyRecKeyTooLong);

    // Cut the last record short: reading it is an error, not a record.
    ASSERT_TRUE(platform::truncateFile(racedb.outings, 605 + 300));
    EXPECT_EQ(readbykey(racedb.outingskey, racedb.outings, sizeof o, key59.c_str(), &o, 1), -1);
    EXPECT_EQ(keyrec.lasterror, kKeyRecShortRead);
    EXPECT_EQ(walkbackkey(racedb.outingskey, racedb.outings, sizeof o, key59.c_str(), &o, 1), 0);

    // A key the key file refuses takes its appended record back.
    const KeyCursor bogus = 0x7777;
    ASSERT_TRUE(platform::truncateFile(racedb.outings, 605));
    EXPECT_EQ(storebykey(bogus, racedb.outings, sizeof o, "NEW-07e80101", &o, 1), -1);
    EXPECT_EQ(keyrec.lasterror, kKeyRecInsert);
    EXPECT_EQ(outingsSize(), 605);
}

// A run of stores commits once for its hold: a commit that fails loses the
// records stored new under it (one failed write, and finish() says how many),
// while a record rewritten under a key that was there stays rewritten; the
// next run stores them afresh.
TEST_F(KeyedRecords, AStoreRunCommitsOnceAndCountsWhatAFailedCommitLost) {
    const OUTING kept = outing("KEPT", 2024, 1, 1, 1);
    ASSERT_EQ(store(kept), 2);
    std::vector<OUTING> batch;
    for (int d = 1; d <= 20; d++) batch.push_back(outing("BATCH", 2024, 2, d, 2));
    const int64_t failedBefore = keyrec.failedwrites;
    {
        STORERUN run(racedb.outingskey);
        for (const OUTING& o : batch) ASSERT_GT(run.store(racedb.outings, sizeof o, o.key, &o, 1), 2);
        const OUTING rewritten = outing("KEPT", 2024, 1, 1, 3);
        ASSERT_EQ(run.store(racedb.outings, sizeof rewritten, rewritten.key, &rewritten, 1), 2);
        kf::gFailCommitWrite = 0;  // the hold's commit fails at its first write
        EXPECT_EQ(run.finish(), 20);
        kf::gFailCommitWrite = -1;
        EXPECT_EQ(run.finish(), 0);
    }
    EXPECT_EQ(keyrec.failedwrites, failedBefore + 1);
    OUTING got{};
    for (const OUTING& o : batch)
        EXPECT_EQ(readbykey(racedb.outingskey, racedb.outings, sizeof got, o.key, &got, 1), 0);
    ASSERT_EQ(readbykey(racedb.outingskey, racedb.outings, sizeof got, kept.key, &got, 1), 1);
    EXPECT_EQ(got.x18, 3);

    {
        STORERUN run(racedb.outingskey);
        for (const OUTING& o : batch) ASSERT_GT(run.store(racedb.outings, sizeof o, o.key, &o, 1), 2);
        EXPECT_EQ(run.finish(), 0);
    }
    EXPECT_EQ(keyrec.failedwrites, failedBefore + 1);
    for (const OUTING& o : batch) {
        ASSERT_EQ(readbykey(racedb.outingskey, racedb.outings, sizeof got, o.key, &got, 1), 1);
        EXPECT_EQ(std::memcmp(&got, &o, sizeof o), 0);
    }
}

// A full disk refuses the commit at its first write, the change counter's,
// which then goes, and with it the data length the next writer cuts back to:
// the records of the failed commit are cut off there and then, so that the
// rerun stores each record once, in the place the failed one took, and no
// record is left named by no key or superseded by the rerun's. The same for
// a store run's commit in the shared mode and for the batch the exclusive
// mode commits at its close.
TEST_F(KeyedRecords, RecordsOfACommitAFullDiskRefusedAreCutOff) {
    struct Restore {
        ~Restore() { platform::failWritesAfter(-1); }
    } restore;
    for (const int shared : {1, 0}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        closedatabases();
        racedb = RACEDB{};
        ASSERT_EQ(opendatabases(shared), 1);
        ASSERT_EQ(racedb.exclusive, shared == 0);
        const int64_t before = outingsSize();
        std::vector<OUTING> batch;
        for (int d = 1; d <= 20; d++) batch.push_back(outing(shared ? "SHARED" : "ALONE", 2024, 3, d, 4));
        const int64_t failedBefore = keyrec.failedwrites;
        {
            STORERUN run(racedb.outingskey);
            for (const OUTING& o : batch) ASSERT_GT(run.store(racedb.outings, sizeof o, o.key, &o, 1), 1);
            platform::failWritesAfter(0);
            EXPECT_EQ(run.finish(), shared ? 20 : 0);
        }
        if (!shared) closedatabases();
        platform::failWritesAfter(-1);
        // (the close writes every key file of the set: each one counts)
        EXPECT_GT(keyrec.failedwrites, failedBefore);
        if (shared) EXPECT_EQ(outingsSize(), before);

        // The rerun.
        closedatabases();
        racedb = RACEDB{};
        ASSERT_EQ(opendatabases(shared), 1);
        EXPECT_EQ(outingsSize(), before);
        {
            STORERUN run(racedb.outingskey);
            for (size_t i = 0; i < batch.size(); i++)
                EXPECT_EQ(run.store(racedb.outings, sizeof batch[i], batch[i].key, &batch[i], 1),
                          before / int64_t(sizeof(OUTING)) + 1 + int64_t(i));
            EXPECT_EQ(run.finish(), 0);
        }
        EXPECT_EQ(outingsSize(), before + int64_t(batch.size() * sizeof(OUTING)));
        std::vector<std::string> problems;
        EXPECT_GT(verifydatabases(problems, true), 0);
        EXPECT_EQ(problems, std::vector<std::string>{});
    }
}

TEST_F(KeyedRecords, KeyOnlyListsAndKeyWalks) {
    EXPECT_EQ(storebykey(racedb.outingskey, -1, 0, "ONLY-A-KEY", nullptr, 0), 1);
    EXPECT_EQ(storebykey(racedb.outingskey, -1, 0, "ONLY-A-KEY", nullptr, 0), 1);

    EXPECT_EQ(addjocktrainer("SMITH J", 7), 7);
    EXPECT_EQ(addjocktrainer("JONES A", 8), 8);
    EXPECT_EQ(addjocktrainer("SMITH J", 9), 9);  // keeps its first number
    char key[64];
    std::vector<std::string> keys;
    std::vector<int64_t> recnos;
    for (int64_t r = walkindexkeys(key, sizeof key, kJockTrainerFile, 0); r > 0;
         r = walkindexkeys(key, sizeof key, kJockTrainerFile, 1)) {
        keys.push_back(key);
        recnos.push_back(r);
    }
    EXPECT_EQ(walkindexkeys(key, sizeof key, kJockTrainerFile, 0), 1);  // closes the walk
    EXPECT_EQ(keys, (std::vector<std::string>{"JONES A", "SMITH J"}));
    EXPECT_EQ(recnos, (std::vector<int64_t>{8, 7}));

    // A key cut to the caller's buffer.
    char small[4];
    EXPECT_EQ(walkindexkeys(small, sizeof small, kJockTrainerFile, 0), 8);
    EXPECT_STREQ(small, "JON");
    walkindexkeys(small, sizeof small, kJockTrainerFile, 0);

    // A key file without keys ends the walk at once.
    KeyCursor empty = indexcreate("\\torvroot\\emptykey", nullptr, 512);
    ASSERT_NE(empty, kNoCursor);
    indexclose(empty);
    EXPECT_EQ(walkindexkeys(key, sizeof key, "\\torvroot\\emptykey", 0), 0);
    walkindexkeys(key, sizeof key, "\\torvroot\\emptykey", 0);
}

TEST_F(KeyedRecords, CompletesProgramNames) {
    char text[16] = "AQU12";
    EXPECT_EQ(completeprogname(text, sizeof text), 0);  // creates an empty list
    ASSERT_NE(keyrec.progs, kNoCursor);
    indexinsert(keyrec.progs, "AQU1228", 7, 1, 0);
    indexinsert(keyrec.progs, "BEL0101", 7, 1, 0);
    EXPECT_EQ(completeprogname(text, sizeof text), 1);
    EXPECT_STREQ(text, "AQU1228");
    char other[16] = "AQX";
    EXPECT_EQ(completeprogname(other, sizeof other), 0);
    EXPECT_STREQ(other, "AQX");
    char tight[7] = "AQU";  // no room for the whole name
    EXPECT_EQ(completeprogname(tight, sizeof tight), 0);
    EXPECT_STREQ(tight, "AQU");
}
