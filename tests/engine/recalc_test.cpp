// Recalculation of entries over a generated database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/calcdata.h"
#include "engine/calcjob.h"
#include "engine/createpars.h"
#include "engine/raceimage.h"
#include "engine/recalc.h"
#include "platform/runmode.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

using namespace engine;
using store::racedb;

namespace {

std::vector<std::string> fields;
void setfield(int field, const char* text) { fields.push_back(std::to_string(field) + " " + text); }

class Recalc : public ::testing::Test {
protected:
    testsupport::TempHome home;
    int64_t races = 0;

    void SetUp() override {
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        resetracestate();
        clearcalcdata();
        calcjob = CALCJOB{};
        longjob = LONGJOBDISPLAY{nullptr, setfield};
        platform::batchflag = 1;
        fields.clear();
        fixturegen::FIXTURESPEC spec;
        spec.races = 250;
        spec.tracks = 2;
        fixturegen::FIXTURESUMMARY summary;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        ASSERT_EQ(loadcalcdata(), 1);
        ASSERT_EQ(store::opendatabases(1), 1);
        races = platform::fileSize(racedb.races) / int64_t(sizeof(store::RACE));
    }
    void TearDown() override {
        platform::batchflag = 0;
        store::closedatabases();
        longjob = LONGJOBDISPLAY{};
        resetracestate();
        clearcalcdata();
    }

    std::string racesfile() { return testsupport::readFile(home / "dbraces"); }
    store::RACE race(int64_t recno) {
        store::RACE r;
        EXPECT_EQ(platform::readAt(racedb.races, &r, sizeof r, (recno - 1) * int64_t(sizeof r)),
                  int64_t(sizeof r));
        return r;
    }
    void putrace(int64_t recno, const store::RACE& r) {
        ASSERT_EQ(platform::writeAt(racedb.races, &r, sizeof r, (recno - 1) * int64_t(sizeof r)),
                  int64_t(sizeof r));
    }
};

TEST_F(Recalc, RefiguresStoredRacesAndLeavesTheRestAlone) {
    ASSERT_GT(races, 200);
    // A late race (its horses have histories) loses its figures; record 6
    // has no key (but other bytes).
    const int64_t late = races - 3;
    store::RACE r5 = race(late);
    ASSERT_NE(r5.animal[0].name[0], 0);
    store::RACE poisoned = r5;
    for (int k = 0; k < store::kSlots && poisoned.animal[k].name[0]; k++) {
        poisoned.animal[k].rated = 0;
        poisoned.animal[k].power = 12345;
        poisoned.animal[k].means[0] = 77;
    }
    putrace(late, poisoned);
    store::RACE blank = race(6);
    const std::string key6(blank.header.key, strnlen(blank.header.key, sizeof blank.header.key));
    ASSERT_EQ(store::indexdelete(racedb.raceskey, key6.data(), int(key6.size()), 6), 1);
    blank.header.key[0] = 0;
    blank.animal[0].power = 12345;
    putrace(6, blank);
    // A partial record at the end of the file.
    const std::string tail(1000, '\xAB');
    ASSERT_EQ(platform::writeAt(racedb.races, tail.data(), tail.size(),
                                races * int64_t(sizeof(store::RACE))),
              int64_t(tail.size()));
    const std::string before = racesfile();

    recalcentries();
    EXPECT_FALSE(racedb.exclusive);
    const std::string after = racesfile();
    // The partial record past the last commit is what a killed writer
    // leaves: opening the set alone for the pass cuts it off.
    ASSERT_EQ(after.size(), before.size() - tail.size());
    EXPECT_EQ(after.substr(0, sizeof(store::RACE)), before.substr(0, sizeof(store::RACE)))
        << "the sentinel record";
    store::RACE r6 = race(6);
    EXPECT_EQ(std::memcmp(&r6, &blank, sizeof r6), 0);
    store::RACE again = race(late);
    int refigured = 0;
    for (int k = 0; k < store::kSlots && again.animal[k].name[0]; k++) {
        EXPECT_EQ(again.animal[k].rated, 1) << k;
        EXPECT_NE(+again.animal[k].power, 12345.0f) << k;
        refigured += again.animal[k].means[0] != 77;
        EXPECT_EQ(std::memcmp(again.animal[k].name, r5.animal[k].name, 25), 0);
    }
    EXPECT_GT(refigured, 0);
    // The slots after the first empty name and the trailer are kept.
    EXPECT_EQ(std::memcmp(&again.trailer, &r5.trailer, sizeof again.trailer), 0);

    // The step goes up before the outing list is read, with its count at
    // the start, once the keys are read and after each round of records;
    // then progress after every 100
    // records, against the total taken at the start.
    const std::string total = std::to_string(races);
    const std::string outings = std::to_string(platform::fileSize(racedb.outings) / int64_t(sizeof(store::OUTING)));
    EXPECT_EQ(fields, (std::vector<std::string>{
                          "1 ",
                          "1 Re-Calculating All ENTRIES data...Please Wait",
                          "2 0 Outing Keys Read of " + outings + " Total",
                          "2 " + outings + " Outing Keys Read of " + outings + " Total",
                          "2 " + outings + " Outings Read of " + outings + " Total",
                          "2 100 Races Processed of " + total + " Total",
                          "2 200 Races Processed of " + total + " Total",
                      }));

    // A second run finds nothing more to change.
    recalcentries();
    EXPECT_EQ(racesfile(), after);
    storetest::checkKeyFiles();
}

// A stop asked at any look while the outing list is read (before it, after
// its keys, after its records) ends the job there: no race is written and
// the job says it stopped.
TEST_F(Recalc, AStopWhileTheOutingListIsReadEndsTheJobBeforeAnyRace) {
    platform::batchflag = 0;  // from the menus: a script's job runs to its end
    static int polls, stopat;
    longjob.cancelled = [] {
        fields.push_back("poll");
        return ++polls == stopat;
    };
    const std::string before = racesfile();
    const std::string outings = std::to_string(platform::fileSize(racedb.outings) / int64_t(sizeof(store::OUTING)));
    const std::vector<std::string> looks = {"1 ",
                                            "1 Re-Calculating All ENTRIES data...Please Wait",
                                            "2 0 Outing Keys Read of " + outings + " Total",
                                            "poll",
                                            "2 " + outings + " Outing Keys Read of " + outings + " Total",
                                            "poll",
                                            "2 " + outings + " Outings Read of " + outings + " Total",
                                            "poll"};
    for (int at : {1, 2, 3}) {
        SCOPED_TRACE(at);
        polls = 0, stopat = at;
        fields.clear();
        recalcentries();
        EXPECT_EQ(fields, std::vector<std::string>(looks.begin(), looks.begin() + 2 + 2 * at));
        EXPECT_TRUE(calcjob.stopped);
        EXPECT_EQ(calcjob.lasterror.rfind("STOPPED BY THE USER AFTER 0 RECORDS", 0), 0u) << calcjob.lasterror;
        EXPECT_EQ(racesfile(), before);
    }
}

} // namespace

// A record whose key text a flip left as plain text, another key's or its
// own cut by a NUL, its key file sound: CREATE PARS, which reads the races
// and the outings from end to end, stops at it naming the data file and
// the repair, where it read the record as data under the damaged text.
TEST_F(Recalc, CreateParsStopsAtARecordItsKeyNamesOtherwise) {
    const struct {
        const char* what;
        bool outing;
        size_t at;      // in the key text
        char to;
    } cases[] = {
        {"a race's track as plain text", false, 1, '5'},
        {"a race's number as its neighbour's", false, 14, '1'},
        {"a NUL in a race's text", false, 2, '\0'},
        {"an outing's name as plain text", true, 2, 'Q'},
    };
    const int64_t outings = platform::fileSize(racedb.outings) / int64_t(sizeof(store::OUTING));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = c.outing ? racedb.outings : racedb.races;
        const size_t size = c.outing ? sizeof(store::OUTING) : sizeof(store::RACE);
        const store::SETDATABASE& db = store::kSetDatabases[c.outing ? 1 : 0];
        const int64_t recno = c.outing ? outings / 2 : races / 2;
        const int64_t at = (recno - 1) * int64_t(size) + int64_t(db.keyat + c.at);
        char was = 0;
        ASSERT_EQ(platform::readAt(fd, &was, 1, at), 1);
        ASSERT_NE(was, c.to);
        ASSERT_EQ(platform::writeAt(fd, &c.to, 1, at), 1);
        calcjob = CALCJOB{};
        store::forgetsetdamage();
        EXPECT_NE(createpars(), 1);
        EXPECT_EQ(calcjob.lasterror, std::string(db.data) + store::kOtherKeyError);
        store::forgetsetdamage();
        if (!store::setopen()) ASSERT_EQ(store::opendatabases(1), 1) << racedb.lasterror;
        const int back = c.outing ? racedb.outings : racedb.races;
        ASSERT_EQ(platform::writeAt(back, &was, 1, at), 1);
    }
    calcjob = CALCJOB{};
    EXPECT_EQ(createpars(), 1) << calcjob.lasterror;
}
