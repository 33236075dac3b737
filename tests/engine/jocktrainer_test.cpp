// Jockey and trainer statistics: person keys, the carry from one ride to the
// next in memory, and the full build over a three-race database with
// figures worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/calcjob.h"
#include "engine/jocktrainer.h"
#include "engine/raceimage.h"
#include "platform/runmode.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"

using namespace engine;
using store::racedb;

namespace {

std::string personkey(const char* name, char kind, size_t length = 25) {
    char out[kPersonKeyBytes];
    jocktrainerkey(out, sizeof out, name, length, kind);
    return out;
}

// Builds the database twice, its rides put in key order through copies (as
// a build does) and then in place (no ride copied), and checks each build.
template <class Check>
void buildeitherway(Check&& check) {
    const size_t copyrides = gJockTrainerCopyRides;
    for (size_t limit : {copyrides, size_t(0)}) {
        SCOPED_TRACE(limit);
        gJockTrainerCopyRides = limit;
        buildjocktrainer();
        gJockTrainerCopyRides = copyrides;
        check();
    }
}

// Every key of the jockey and trainer file that begins with `prefix`, as
// "key=record", in key order (the walk is put back to the start).
std::vector<std::string> keyedrides(const char* prefix = "") {
    std::vector<std::string> keys;
    char key[store::kKeyWorkArea];
    for (int64_t n = store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0); n > 0;
         n = store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 1))
        if (std::string(key).starts_with(prefix)) keys.push_back(key + std::string("=") + std::to_string(n));
    store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0);
    return keys;
}

TEST(JockTrainerKey, KeepsCapitalsAndDotsOnly) {
    EXPECT_EQ(personkey("AB'CD, E.", kJockey), "J.ABCDE.");
    EXPECT_EQ(personkey("ABC D. E", kJockey), "J.ABCD.E");
    EXPECT_EQ(personkey("smith j", kTrainer), "T.");
    EXPECT_EQ(personkey("", kTrainer), "T.");
    EXPECT_EQ(personkey("SMITH JOHN", kTrainer, 5), "T.SMITH");
    // A full 25-character field without a zero byte.
    const char full[25] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
                           'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y'};
    char out[kPersonKeyBytes];
    EXPECT_EQ(jocktrainerkey(out, sizeof out, full, sizeof full, kJockey), 27u);
    EXPECT_EQ(jocktrainerkey(out, 5, full, sizeof full, kJockey), 4u);  // cut to fit
    EXPECT_STREQ(out, "J.AB");
}

// Two races of one jockey in memory (no file): prev rode slot 2, cur slot 1.
struct TWORACES {
    store::RACE prev{}, cur{};
    TWORACES(const char* prevdate, const char* curdate) {
        store::makeracekey(prev.header.key, "CD", prevdate, 3);
        store::makeracekey(cur.header.key, "CD", curdate, 1);
        store::setfield(prev.animal[1].jockey, "AB'CD, E.");
        store::setfield(cur.animal[0].jockey, "A B C D E .");
        store::ANIMAL& p = prev.animal[1];
        const int16_t recent[4] = {4, 1, 1, 0}, thisyear[4] = {10, 2, 3, 1},
                      lastyear[4] = {20, 5, 4, 3};
        std::memcpy(p.jockeyrecent, recent, sizeof recent);
        std::memcpy(p.jockeythisyear, thisyear, sizeof thisyear);
        std::memcpy(p.jockeylastyear, lastyear, sizeof lastyear);
        p.jockeyshare = 40;
        p.jockeysharelast = 30;
        // Ten finishers; the jockey's horse won.
        for (int k = 0; k < 10; k++) prev.trailer.finish[k] = uint8_t(k == 1 ? 1 : k + 1 + (k < 1));
    }
    int update() {
        std::string pk = "J.ABCDE.-" + std::string(prev.header.key + 4, 11) + "_2";
        std::string ck = "J.ABCDE.-" + std::string(cur.header.key + 4, 11) + "_1";
        return jocktrainerupdate(pk.c_str(), ck.c_str(), cur, prev, 0);
    }
    std::vector<int> stats() const {
        const store::ANIMAL& a = cur.animal[0];
        std::vector<int> v;
        for (int i = 0; i < 4; i++) v.push_back(a.jockeyrecent[i]);
        for (int i = 0; i < 4; i++) v.push_back(a.jockeythisyear[i]);
        for (int i = 0; i < 4; i++) v.push_back(a.jockeylastyear[i]);
        return v;
    }
};

TEST(JockTrainerUpdate, WindowAndYearsCarryFromTheRideBefore) {
    {
        TWORACES t("20250110", "20250710");  // six months apart
        ASSERT_EQ(t.update(), 1);
        EXPECT_EQ(t.stats(), (std::vector<int>{5, 2, 1, 0, 11, 3, 3, 1, 20, 5, 4, 3}));
        // (40 x 10 + (1 - 1/10) x 100) / 11
        EXPECT_NEAR(t.cur.animal[0].jockeyshare, (40.0f * 10 + 90) / 11, 1e-4);
        EXPECT_FLOAT_EQ(t.cur.animal[0].jockeysharelast, 30);
        EXPECT_EQ(+t.cur.animal[0].trainerrecent[0], 0);  // the trainer's fields untouched
    }
    {
        TWORACES t("20250110", "20250810");  // seven months: the window starts again
        ASSERT_EQ(t.update(), 1);
        EXPECT_EQ(t.stats(), (std::vector<int>{0, 0, 0, 0, 11, 3, 3, 1, 20, 5, 4, 3}));
    }
    {
        TWORACES t("20251210", "20260105");  // a year change within the window
        ASSERT_EQ(t.update(), 1);
        EXPECT_EQ(t.stats(), (std::vector<int>{5, 2, 1, 0, 0, 0, 0, 0, 10, 2, 3, 1}));
        EXPECT_FLOAT_EQ(t.cur.animal[0].jockeyshare, 0);
        EXPECT_FLOAT_EQ(t.cur.animal[0].jockeysharelast, 40);
    }
    {
        TWORACES t("20230601", "20250105");  // last year's ride unknown
        ASSERT_EQ(t.update(), 1);
        EXPECT_EQ(t.stats(), (std::vector<int>(12, 0)));
        EXPECT_FLOAT_EQ(t.cur.animal[0].jockeysharelast, 0);
    }
    {
        TWORACES t("20250110", "20250210");  // the horse did not finish: a share of 100
        t.prev.trailer.finish[1] = 0;
        ASSERT_EQ(t.update(), 1);
        EXPECT_EQ(t.stats()[1], 1);  // no win counted
        EXPECT_NEAR(t.cur.animal[0].jockeyshare, (40.0f * 10 + 100) / 11, 1e-4);
    }
    {
        TWORACES t("20250110", "20250210");  // another rider in the present slot
        store::setfield(t.cur.animal[0].jockey, "SOMEONE ELSE");
        EXPECT_EQ(t.update(), 0);
        EXPECT_EQ(t.stats(), (std::vector<int>(12, 0)));
    }
}

// ---- The build ----------------------------------------------------------------------------

class JockTrainerBuild : public ::testing::Test {
protected:
    testsupport::TempHome home;

    void SetUp() override {
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        resetracestate();
        calcjob = CALCJOB{};
        platform::batchflag = 1;
        ASSERT_EQ(store::opendatabases(1), 1);
    }
    void TearDown() override {
        platform::batchflag = 0;
        store::closedatabases();
        resetracestate();
    }

    struct RIDE {
        const char* horse;
        const char* jockey;
        const char* trainer;
        int finish;
    };
    static int64_t putrace(const char* date, int number, std::vector<RIDE> rides,
                           float finaltime = 70, const char* track = "CD") {
        store::RACEKEY key;
        store::makeracekey(key, track, date, number);
        return putkeyed(key, rides, finaltime);
    }
    // A race under a key given whole.
    static int64_t putkeyed(const char* key, std::vector<RIDE> rides, float finaltime = 70) {
        store::RACE r{};
        std::strncpy(r.header.key, key, sizeof r.header.key - 1);
        r.header.distance = 1320;
        r.trailer.finaltime = finaltime;
        for (size_t k = 0; k < rides.size(); k++) {
            store::ANIMAL& a = r.animal[k];
            store::setfield(a.name, rides[k].horse);
            store::setfield(a.jockey, rides[k].jockey);
            store::setfield(a.trainer, rides[k].trainer);
            a.jockeyrecent[0] = a.trainershare = 77;  // poison: the build starts from zero
            r.trailer.finish[k] = uint8_t(rides[k].finish);
        }
        int64_t n = store::storebykey(racedb.raceskey, racedb.races, sizeof r, r.header.key, &r, 1);
        EXPECT_GT(n, 0);
        return n;
    }
    static store::ANIMAL slot(int64_t recno, int k) {
        store::RACE r;
        EXPECT_EQ(platform::readAt(racedb.races, &r, sizeof r, (recno - 1) * int64_t(sizeof r)),
                  int64_t(sizeof r));
        return r.animal[k];
    }
    static std::vector<int> counts(const int16_t (&a)[4]) { return {a[0], a[1], a[2], a[3]}; }
};

TEST_F(JockTrainerBuild, ThreeRacesGiveTheFiguresWorkedOutByHand) {
    const char* j1 = "AB'CD, E.";
    const char* j2 = "SMALL Q";
    const char* t1 = "SMITH J";
    const char* t2 = "JONES";
    const int64_t a = putrace("20250110", 1, {{"X1", j1, t1, 1}, {"X2", j2, t1, 3}, {"X3", "-", t2, 2}});
    const int64_t b = putrace("20250301", 2, {{"Y1", j1, t2, 2}, {"Y2", j2, t1, 1}});
    const int64_t d = putrace("20250201", 1, {{"W1", j1, t1, 1}}, 0);  // no result: not keyed
    const int64_t c = putrace("20260105", 1, {{"Z1", j1, t1, 1}, {"Z2", j2, t2, 2}});

    buildjocktrainer();
    EXPECT_FALSE(racedb.exclusive);
    const float third = (1 - 1.0f / 3) * 100;  // a winner of three
    const std::vector<int> zero(4, 0);

    // The first rides of everyone keep zeros.
    for (int k = 0; k < 3; k++) EXPECT_EQ(counts(slot(a, k).jockeyrecent), zero) << k;
    EXPECT_EQ(counts(slot(a, 0).trainerthisyear), zero);
    EXPECT_EQ(counts(slot(d, 0).jockeyrecent), zero);
    EXPECT_FLOAT_EQ(slot(d, 0).trainershare, 0);

    // The trainer's second starter in race A is carried from the first.
    EXPECT_EQ(counts(slot(a, 1).trainerrecent), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(counts(slot(a, 1).trainerthisyear), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_NEAR(slot(a, 1).trainershare, third, 1e-4);

    // Race B, two months on.
    store::ANIMAL b1 = slot(b, 0), b2 = slot(b, 1);
    EXPECT_EQ(counts(b1.jockeyrecent), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(counts(b1.jockeythisyear), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_NEAR(b1.jockeyshare, third, 1e-4);
    EXPECT_EQ(counts(b1.trainerrecent), (std::vector<int>{1, 0, 1, 0}));  // T2 second in A
    EXPECT_NEAR(b1.trainershare, (1 - 2.0f / 3) * 100, 1e-4);
    EXPECT_EQ(counts(b2.jockeyrecent), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_FLOAT_EQ(b2.jockeyshare, 0);  // last of three
    EXPECT_EQ(counts(b2.trainerrecent), (std::vector<int>{2, 1, 0, 1}));
    EXPECT_NEAR(b2.trainershare, (third + 0) / 2, 1e-4);

    // Race C, ten months after B and in the next year.
    store::ANIMAL c1 = slot(c, 0), c2 = slot(c, 1);
    EXPECT_EQ(counts(c1.jockeyrecent), zero);
    EXPECT_EQ(counts(c1.jockeythisyear), zero);
    EXPECT_EQ(counts(c1.jockeylastyear), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_NEAR(c1.jockeysharelast, third, 1e-4);
    EXPECT_EQ(counts(c1.trainerlastyear), (std::vector<int>{2, 1, 0, 1}));
    EXPECT_NEAR(c1.trainersharelast, third / 2, 1e-4);
    EXPECT_EQ(counts(c2.jockeylastyear), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_EQ(counts(c2.trainerlastyear), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_NEAR(c2.trainersharelast, (1 - 2.0f / 3) * 100, 1e-4);

    // The rides were keyed by person, date, race and slot; "-" and the
    // race without a result were not.
    EXPECT_EQ(keyedrides(), (std::vector<std::string>{
                        "J.ABCDE.-20250110-01_1=" + std::to_string(a),
                        "J.ABCDE.-20250301-02_1=" + std::to_string(b),
                        "J.ABCDE.-20260105-01_1=" + std::to_string(c),
                        "J.SMALLQ-20250110-01_2=" + std::to_string(a),
                        "J.SMALLQ-20250301-02_2=" + std::to_string(b),
                        "J.SMALLQ-20260105-01_2=" + std::to_string(c),
                        "T.JONES-20250110-01_3=" + std::to_string(a),
                        "T.JONES-20250301-02_1=" + std::to_string(b),
                        "T.JONES-20260105-01_2=" + std::to_string(c),
                        "T.SMITHJ-20250110-01_1=" + std::to_string(a),
                        "T.SMITHJ-20250110-01_2=" + std::to_string(a),
                        "T.SMITHJ-20250301-02_2=" + std::to_string(b),
                        "T.SMITHJ-20260105-01_1=" + std::to_string(c),
                    }));
    // The image holds the last result race of the file.
    EXPECT_EQ(std::string(racestate.image.header.key), "CD  20260105-01");
    EXPECT_EQ(racestate.imageblocks, 2);

    // A second build gives the same records.
    store::ANIMAL before = slot(c, 0);
    buildjocktrainer();
    store::ANIMAL after = slot(c, 0);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    storetest::checkKeyFiles();
}

// The keys follow the text of the slot ("_10" before "_2"), and two races
// of one date and number at two tracks give one key, naming the first
// record (the other ride is not carried to): ordered through copies of the
// rides and in place alike.
TEST_F(JockTrainerBuild, KeysFollowTheTextOfTheSlotOrderedEitherWay) {
    std::vector<RIDE> field;
    const char* horses[] = {"H1", "H2", "H3", "H4", "H5", "H6", "H7", "H8", "H9", "H10", "H11"};
    for (int k = 0; k < 11; k++) {
        const bool one = k <= 1 || k >= 9;  // slots 1, 2, 10 and 11
        field.push_back({horses[k], one ? "SAME J" : "OTHER J", one ? "ONE T" : "TWO T", k + 1});
    }
    const int64_t a = putrace("20250110", 1, field);
    const int64_t b = putrace("20250110", 1, {{"X1", "SAME J", "ONE T", 1}}, 70, "AQU");
    const int64_t c = putrace("20250301", 2, {{"Y1", "SAME J", "ONE T", 2}});
    std::vector<std::vector<int>> first;
    buildeitherway([&] {
        EXPECT_EQ(keyedrides("T.ONET"), (std::vector<std::string>{
                            "T.ONET-20250110-01_1=" + std::to_string(a),
                            "T.ONET-20250110-01_10=" + std::to_string(a),
                            "T.ONET-20250110-01_11=" + std::to_string(a),
                            "T.ONET-20250110-01_2=" + std::to_string(a),
                            "T.ONET-20250301-02_1=" + std::to_string(c),
                        }));
        // Carried in key order: slots 1, 10, 11 and 2 of race A, then race
        // C; the ride of race B keeps zeros.
        EXPECT_EQ(counts(slot(a, 0).trainerthisyear), (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(counts(slot(b, 0).trainerthisyear), (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(counts(slot(a, 9).trainerthisyear), (std::vector<int>{1, 1, 0, 0}));
        EXPECT_EQ(counts(slot(a, 10).trainerthisyear), (std::vector<int>{2, 1, 0, 0}));
        EXPECT_EQ(counts(slot(a, 1).trainerthisyear), (std::vector<int>{3, 1, 0, 0}));
        EXPECT_EQ(counts(slot(c, 0).trainerthisyear), (std::vector<int>{4, 1, 1, 0}));
        // Every slot's statistics, the same either way.
        std::vector<std::vector<int>> all;
        for (int64_t recno : {a, b, c})
            for (int k = 0; k < 11; k++) {
                const store::ANIMAL s = slot(recno, k);
                all.push_back(counts(s.jockeyrecent));
                all.push_back(counts(s.jockeythisyear));
                all.push_back(counts(s.trainerrecent));
                all.push_back(counts(s.trainerthisyear));
            }
        if (first.empty()) first = all;
        else EXPECT_EQ(all, first);
    });
    storetest::checkKeyFiles();
}

// A damaged race key with a "_" of its own makes one race's rest the
// beginning of another's, and the keys of their seats interleave:
// "-202501-01_2" before "-202501-01_3_1" before "-202501-01_4". The rides
// are still carried in key order, ordered through copies and in place alike.
TEST_F(JockTrainerBuild, KeysOfRacesWhoseRestsBeginOneAnotherInterleave) {
    const int64_t x = putkeyed("CD  202501-01", {{"H1", "J A", "TWO T", 3},
                                                 {"H2", "J B", "ONE T", 1},
                                                 {"H3", "J C", "TWO T", 4},
                                                 {"H4", "J D", "ONE T", 5}});
    const int64_t y = putkeyed("CD  202501-01_3", {{"H5", "J E", "ONE T", 2}});
    buildeitherway([&] {
        EXPECT_EQ(keyedrides("T.ONET"), (std::vector<std::string>{
                            "T.ONET-202501-01_2=" + std::to_string(x),
                            "T.ONET-202501-01_3_1=" + std::to_string(y),
                            "T.ONET-202501-01_4=" + std::to_string(x),
                        }));
        EXPECT_EQ(counts(slot(x, 1).trainerthisyear), (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(counts(slot(y, 0).trainerthisyear), (std::vector<int>{1, 1, 0, 0}));
        EXPECT_EQ(counts(slot(x, 3).trainerthisyear), (std::vector<int>{2, 1, 1, 0}));
        EXPECT_EQ(counts(slot(x, 2).trainerthisyear), (std::vector<int>{1, 0, 0, 1}));
    });
    storetest::checkKeyFiles();
}

} // namespace
