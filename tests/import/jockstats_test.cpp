// Jockey and trainer statistics of an imported race: the earlier ride found
// through "dbjocktrainer" and the statistics carried from it.
#include "engine/jocktrainer.h"
#include "import/jockstats.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace importer;

namespace {

class JockStats : public ::testing::Test {
protected:
    testsupport::TempHome home;
    void SetUp() override { ASSERT_EQ(store::opendatabases(0), 1) << store::racedb.lasterror; }
    void TearDown() override {
        store::closedatabases();
        storetest::checkKeyFiles();
    }
};

struct FINDCASE {
    const char* key;
    int64_t recno;
    const char* found;  // the buffer afterwards; "" when nothing was found
};

TEST_F(JockStats, FindsThePersonsLatestRideBeforeTheKey) {
    char key[kJockTrainerKeyBytes] = "J.SMITH-20240105-03_2";
    EXPECT_EQ(findjocktrainer(key), -1);  // an empty file: the first ride ever
    EXPECT_STREQ(key, "");

    store::addjocktrainer("J.ADAMS-20240101-01_1", 3);
    store::addjocktrainer("J.SMITH-20240105-03_2", 7);
    store::addjocktrainer("J.SMITH-20240301-01_1", 8);
    store::addjocktrainer("T.BROWN-20240601-02_4", 9);
    const FINDCASE cases[] = {
        {"J.SMITH-20240201-01_5", 7, "J.SMITH-20240105-03_2"},
        {"J.SMITH-20240401-01_5", 8, "J.SMITH-20240301-01_1"},
        // Its own key stored already (a page imported again): the one before.
        {"J.SMITH-20240301-01_1", 7, "J.SMITH-20240105-03_2"},
        // Only later rides of the person: the key before is another person's.
        {"J.SMITH-20240101-01_1", -1, "J.ADAMS-20240101-01_1"},
        // A stored name that is a leading part of the given one.
        {"J.SMITHJ.-20240401-01_1", 8, "J.SMITH-20240301-01_1"},
        {"J.SMIT-20240401-01_1", -1, "J.ADAMS-20240101-01_1"},
        {"A.X-20240101-01_1", -1, ""},                         // before every key
        {"T.BROWN-20250101-01_1", 9, "T.BROWN-20240601-02_4"},  // after every key
        {"T.BROWNE-20250101-01_1", 9, "T.BROWN-20240601-02_4"},
        {"T.BROWN-20240601-01_1", -1, "J.SMITH-20240301-01_1"},
    };
    for (const FINDCASE& c : cases) {
        std::memset(key, 'x', sizeof key);
        std::strcpy(key, c.key);
        EXPECT_EQ(findjocktrainer(key), c.recno) << c.key;
        EXPECT_STREQ(key, c.found) << c.key;
    }
}

TEST_F(JockStats, SlotKeysNameThePersonTheRaceAndTheSlot) {
    store::RACE race{};
    store::makeracekey(race.header.key, "AQU", "20240105", 3);
    char key[kJockTrainerKeyBytes];
    EXPECT_EQ(jocktrainerslotkey(key, sizeof key, "SMITH J.", 'J', race, 12), 24u);
    EXPECT_STREQ(key, "J.SMITHJ.-20240105-03_12");
    EXPECT_EQ(jocktrainerslotkey(key, sizeof key, "O'BRIEN", 'T', race, 1), 22u);
    EXPECT_STREQ(key, "T.OBRIEN-20240105-03_1");
    for (const char* none : {"", "-", "- SMITH", "smith"})
        EXPECT_EQ(jocktrainerslotkey(key, sizeof key, none, 'J', race, 1), 0u) << none;
    EXPECT_EQ(jocktrainerslotkey(key, sizeof key, "SMITH", 'J', race, 25), 0u);
    EXPECT_EQ(jocktrainerslotkey(key, 10, "SMITH", 'J', race, 1), 0u);  // does not fit
    EXPECT_STREQ(key, "");
}

// The ANIMAL is packed: its counts are read one by one, by value.
std::vector<int> jockeystats(const store::ANIMAL& a) {
    std::vector<int> v;
    for (int i = 0; i < 4; i++) v.push_back(a.jockeyrecent[i]);
    for (int i = 0; i < 4; i++) v.push_back(a.jockeythisyear[i]);
    return v;
}
std::vector<int> trainerstats(const store::ANIMAL& a) {
    std::vector<int> v;
    for (int i = 0; i < 4; i++) v.push_back(a.trainerrecent[i]);
    for (int i = 0; i < 4; i++) v.push_back(a.trainerthisyear[i]);
    return v;
}

// A race of three finishers with the given people in slot `slot`.
store::RACE raceof(const char* date, int number, int slot, const char* jockey,
                   const char* trainer, int finish) {
    store::RACE race{};
    store::makeracekey(race.header.key, "AQU", date, number);
    store::setfield(race.animal[slot - 1].jockey, jockey);
    store::setfield(race.animal[slot - 1].trainer, trainer);
    for (int k = 0; k < 3; k++) race.trailer.finish[k] = uint8_t(k + 1);
    race.trailer.finish[slot - 1] = uint8_t(finish);
    race.trailer.finish[finish - 1] = uint8_t(slot);
    return race;
}

int64_t storerace(const store::RACE& race) {
    const store::RACEDB& db = store::racedb;
    const int64_t recno =
        store::storebykey(db.raceskey, db.races, sizeof race, race.header.key, &race, 1);
    EXPECT_GT(recno, 0);
    addjocktrainerkeys(race, recno);
    return recno;
}

TEST_F(JockStats, CarriesStatisticsFromTheLatestEarlierRide) {
    // The first ride of each finds nothing and keeps what the importer set.
    store::RACE first = raceof("20240105", 3, 2, "SMITH J", "BROWN T", 1);
    first.animal[1].trainerrecent[0] = 5;
    updatejockstats(first);
    EXPECT_EQ(jockeystats(first.animal[1]), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(trainerstats(first.animal[1]), (std::vector<int>{5, 0, 0, 0, 0, 0, 0, 0}));
    storerace(first);

    // The second finds the first: the win is counted, the share is 2/3 beaten.
    store::RACE second = raceof("20240210", 1, 1, "SMITH J", "JONES A", 3);
    updatejockstats(second);
    EXPECT_EQ(jockeystats(second.animal[0]), (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0}));
    EXPECT_NEAR(second.animal[0].jockeyshare, 100.0f * 2 / 3, 1e-3);
    EXPECT_EQ(trainerstats(second.animal[0]), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
    storerace(second);

    // A later race finds the second, not the first; the trainer of slot 3
    // finds his ride in the first.
    store::RACE third = raceof("20240320", 2, 1, "SMITH J", "JONES A", 1);
    store::setfield(third.animal[2].trainer, "BROWN T");
    updatejockstats(third);
    EXPECT_EQ(jockeystats(third.animal[0]), (std::vector<int>{2, 1, 0, 1, 2, 1, 0, 1}));
    EXPECT_EQ(trainerstats(third.animal[0]), (std::vector<int>{1, 0, 0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(trainerstats(third.animal[2]), (std::vector<int>{6, 1, 0, 0, 1, 1, 0, 0}));

    // A race dated before every ride of the person finds nothing.
    store::RACE early = raceof("20231201", 1, 1, "SMITH J", "JONES A", 1);
    updatejockstats(early);
    EXPECT_EQ(jockeystats(early.animal[0]), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace
