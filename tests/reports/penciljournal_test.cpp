// The pencil journal over the race databases of a temporary home.
#include "reports/penciljournal.h"

#include "platform/files.h"
#include "store/keycheck.h"
#include "store/racedb.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace reports;

namespace {

// Each test begins with cleared database state, has the race databases open in a fresh temporary
// home, and on teardown closes them and checks the key files that exist.
class PencilJournal : public ::testing::Test {
protected:
    void SetUp() override {
        // Both are reset before opening, so handles or key state left by an earlier test cannot
        // carry into this one.
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        ASSERT_EQ(store::opendatabases(1), 1);
    }
    void TearDown() override {
        // Closing comes first, so keycheck reads the key files as they were last written.
        store::closedatabases();
        for (const char* path : {kPencilJournalFile, store::kOutingsKeyFile}) {
            // Some tests never create the journal, so an absent file is skipped rather than
            // failing the check.
            if (!platform::fileExists(path)) continue;
            store::KeyCheckReport report;
            EXPECT_TRUE(store::keycheck(path, report)) << path << "\n"
                                                       << store::keycheckText(report);
        }
    }

    // Stores an outing of a horse on a day of May 2024 with a status byte.
    static std::string storeOuting(const char* name, int day, uint8_t status) {
        store::OUTING o{};
        o.packeddate = store::packdate(2024, 5, day);
        o.status = status;
        // The key is built from the name and the packed date, and the test returns it so later
        // reads use the exact stored key.
        store::makeoutingkey(o.key, sizeof o.key, name, o.packeddate);
        EXPECT_GE(store::storebykey(store::racedb.outingskey, store::racedb.outings, sizeof o,
                                    o.key, &o, 1),
                  2);
        return o.key;
    }
    static int status(const std::string& key) {
        store::OUTING o{};
        if (store::readbykey(store::racedb.outingskey, store::racedb.outings, sizeof o,
                             key.c_str(), &o, 1) != 1)
            return -1;
        return o.status;
    }
    // The journal's keys in order.
    static std::vector<std::string> journal() {
        std::vector<std::string> keys;
        store::KeyCursor c = store::indexopenshared(kPencilJournalFile, nullptr);
        // If the journal cannot be opened, the list comes back empty, so a missing journal reads
        // the same as an empty one.
        if (c == store::kNoCursor) return keys;
        uint32_t recno = 0;
        for (int at = store::indexfirst(c, recno); at == store::kKeyPositioned;
             at = store::indexnext(c, recno)) {
            char key[64] = {};
            // One byte of the 64 is left out of the limit, so the zero-filled buffer always ends
            // in a terminator.
            store::indexgetkey(c, key, int(sizeof key) - 1);
            // Each entry is the key with its record number, e.g. "SEA HERO-07e80503#1".
            keys.push_back(std::string(key) + "#" + std::to_string(recno));
        }
        store::indexclose(c);
        return keys;
    }

    // The member is built before SetUp and destroyed after TearDown, so both run inside the same
    // home.
    testsupport::TempHome home;
};

} // namespace

TEST_F(PencilJournal, FirstPencilOutCreatesTheJournalAndInAgainLeavesNoKey) {
    EXPECT_FALSE(platform::fileExists(kPencilJournalFile));
    penciljournalset("SEA HERO-07e80503", 1);
    EXPECT_TRUE(platform::fileExists(kPencilJournalFile));
    penciljournalset("ALYSHEBA-07e80501", 1);
    penciljournalset("SEA HERO-07e80503", 1);  // twice: still one key
    // The keys come back in index order, not the order they were set: ALYSHEBA was added second
    // but reads first.
    EXPECT_EQ(journal(), (std::vector<std::string>{"ALYSHEBA-07e80501#1", "SEA HERO-07e80503#1"}));
    penciljournalset("SEA HERO-07e80503", 0);
    penciljournalset("ALYSHEBA-07e80501", 0);
    EXPECT_TRUE(journal().empty());
    penciljournalset("NEVER ADDED-07e80501", 0);  // removing an absent key changes nothing
    EXPECT_TRUE(journal().empty());
}

TEST_F(PencilJournal, MissingJournalGivesZeroAndEmptyOneGivesOne) {
    const std::string a = storeOuting("SEA HERO", 3, 0);
    // With no journal the result is 0, and the call does not create the file.
    EXPECT_EQ(reapplypencilouts(), 0);
    EXPECT_FALSE(platform::fileExists(kPencilJournalFile));
    penciljournalset(a.c_str(), 1);
    penciljournalset(a.c_str(), 0);
    // An existing but empty journal gives 1 and changes no outing.
    EXPECT_EQ(reapplypencilouts(), 1);
    EXPECT_EQ(status(a), 0);
}

TEST_F(PencilJournal, ReapplicationAfterARewrite) {
    // A download rewrote every outing: the user's pencil-out came back as 0,
    // one the import pencilled out stays 3, and a journal key whose outing is
    // gone is skipped and kept.
    const std::string user = storeOuting("SEA HERO", 3, 0);
    const std::string imported = storeOuting("SEA HERO", 17, 3);
    const std::string other = storeOuting("ALYSHEBA", 3, 0);
    const std::string suspect = storeOuting("ALYSHEBA", 9, 2);
    for (const std::string& k : {user, imported, suspect}) penciljournalset(k.c_str(), 1);
    penciljournalset("GONE AWAY-07e80501", 1);
    // A key that is a prefix of a stored one finds the longer key: not its outing.
    penciljournalset("ALYSHEB", 1);

    // The result stays 1 even with a journal key whose outing is gone and a bare prefix key.
    EXPECT_EQ(reapplypencilouts(), 1);
    struct Case {
        const std::string& key;
        int status;
    };
    // The journaled outings end with their low status bit set: 0 becomes 1, 2 becomes 3, and 3
    // stays 3, while the outing that was never journaled keeps 0.
    for (const Case& c : {Case{user, 1}, Case{imported, 3}, Case{other, 0}, Case{suspect, 3}})
        EXPECT_EQ(status(c.key), c.status) << c.key;
    // All five keys stay in the journal, including the gone one and the prefix.
    EXPECT_EQ(journal().size(), 5u);

    // The set closed: the re-application opens it for the run and closes it.
    store::OUTING o{};
    store::readbykey(store::racedb.outingskey, store::racedb.outings, sizeof o, user.c_str(), &o, 1);
    o.status = 0;
    store::rewritebykey(store::racedb.outingskey, store::racedb.outings, sizeof o, user.c_str(), &o);
    store::closedatabases();
    EXPECT_EQ(reapplypencilouts(), 1);
    // A negative outings handle shows the run closed the set again after opening it.
    EXPECT_LT(store::racedb.outings, 0);
    ASSERT_EQ(store::opendatabases(1), 1);
    EXPECT_EQ(status(user), 1);
}

TEST_F(PencilJournal, RewriteKeyedIsTheStoreRewrite) {
    const std::string a = storeOuting("SEA HERO", 3, 0);
    store::OUTING o{};
    std::snprintf(o.key, sizeof o.key, "%s", a.c_str());
    o.status = 7;
    EXPECT_EQ(rewritekeyed(store::racedb.outingskey, store::racedb.outings, sizeof o, a.c_str(), &o),
              1);
    EXPECT_EQ(status(a), 7);
    const int64_t size = platform::fileSize(store::racedb.outings);
    // For an absent key the result is 0, and the unchanged file size shows no record was appended.
    EXPECT_EQ(rewritekeyed(store::racedb.outingskey, store::racedb.outings, sizeof o,
                           "NOT STORED-07e80501", &o),
              0);
    EXPECT_EQ(platform::fileSize(store::racedb.outings), size);
}
