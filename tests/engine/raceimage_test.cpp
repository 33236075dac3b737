// The race loader and the history loader over small hand-made databases,
// and both over a generated one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/calcdata.h"
#include "engine/calcjob.h"

#include "platform/paths.h"
#include "platform/records.h"
#include "platform/runmode.h"
#include "engine/horsepps.h"
#include "engine/raceimage.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

using namespace engine;
using store::racedb;

namespace {

constexpr const char* kDate = "20260315";

// The bytes of the image's blocks in use.
std::string blockbytes() {
    return std::string(reinterpret_cast<const char*>(racestate.image.horse),
                       sizeof(store::HORSEBLOCK) * size_t(racestate.imageblocks));
}

class RaceLoading : public ::testing::Test {
protected:
    void SetUp() override {
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        resetracestate();
        clearcalcdata();
        ASSERT_EQ(store::opendatabases(0), 1);
    }
    void TearDown() override {
        store::closedatabases();
        resetracestate();
        clearcalcdata();
    }

    // A race of `runners` starters named H<slot>, slots in `scratched`
    // without a program number.
    static store::RACE makerace(const char* track, const char* date, int number, int runners,
                                std::set<int> scratched = {}) {
        store::RACE r{};
        store::makeracekey(r.header.key, track, date, number);
        r.header.distance = 1320;
        r.header.surface = 'D';
        std::memcpy(r.header.racetype, "C", 1);
        for (int k = 0; k < runners; k++) {
            store::ANIMAL& a = r.animal[k];
            store::setfield(a.name, "H" + std::to_string(k));
            a.rated = 1;
            if (!scratched.count(k)) store::setfield(a.program, std::to_string(k + 1));
            r.trailer.finish[k] = scratched.count(k) ? 0 : uint8_t(runners - k);
        }
        return r;
    }
    static void putrace(const store::RACE& r) {
        ASSERT_GT(store::storebykey(racedb.raceskey, racedb.races, sizeof r, r.header.key, &r, 1),
                  0);
    }
    static void select(const char* track, const char* date, int number) {
        store::padtrackcode(track, racestate.track);
        store::setfield(racestate.date, date);
        racestate.racenumber = int16_t(number);
    }
    // An outing of a horse on a date; the key may carry another date.
    static store::OUTING& putouting(const char* name, const char* ident, const char* date,
                                    const char* keydate = nullptr) {
        static store::OUTING o;
        o = store::OUTING{};
        std::memcpy(o.date, date, 8);
        std::memcpy(o.track, "CD ", 3);
        o.distance = 1320;
        o.surface = 'D';
        o.odds = 2;
        o.position[0] = 3;
        o.classrating = store::kMissingF;
        store::setfield(o.ident, ident);
        int32_t packed = 0;
        store::packdatetext(keydate ? keydate : date, packed);
        store::makeoutingkey(o.key, sizeof o.key, name, packed);
        return o;
    }
    static void store(const store::OUTING& o) {
        ASSERT_GT(store::storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 0), 0);
    }
    static void putworkout(const char* name, const char* ident, const char* date) {
        store::WORKOUT w{};
        std::memcpy(w.date, date, 8);
        int32_t packed = 0;
        store::packdatetext(date, packed);
        w.packeddate = packed;
        std::memcpy(w.track, "CD ", 3);
        w.distance = 880;
        store::makeoutingkey(w.key, sizeof w.key, name, packed);
        store::setfield(w.ident, ident);
        ASSERT_GT(store::storebykey(racedb.workoutskey, racedb.workouts, sizeof w, w.key, &w, 0),
                  0);
    }
    static std::string slotdates(int horse, bool workouts = false) {
        std::string s;
        const store::HORSEBLOCK& h = racestate.image.horse[horse];
        for (int i = 0; i < store::kOutingSlots; i++) {
            const char* d = workouts ? h.slot[i].wodate : h.slot[i].date;
            if (!d[0]) break;
            s += (s.empty() ? "" : " ") + std::string(d, 8);
        }
        return s;
    }

    // Loads the selected race's histories, with the run's lists of the
    // horses' keys or without: loadrace(2)'s result, the failure flag and
    // each horse's dates; `bytes` gets the blocks.
    static std::string loadhistories(bool listed, std::string& bytes) {
        std::unique_ptr<HISTORYKEYS> keys;
        if (listed) keys = std::make_unique<HISTORYKEYS>();
        if (loadrace(0) != 1) return "no race";
        const int rc = loadrace(2);
        std::string got = std::to_string(rc) + "/" + std::to_string(racestate.historyfailed);
        for (int k = 0; k < racestate.imageblocks; k++) got += " [" + slotdates(k) + "|" + slotdates(k, true) + "]";
        bytes = blockbytes();
        return got;
    }

    testsupport::TempHome home;
};

TEST_F(RaceLoading, MissingRacesMoveOnWithinTheCardOnly) {
    for (int n : {1, 2, 4, 5}) putrace(makerace("CD", kDate, n, 6));
    putrace(makerace("CD", "20260316", 1, 6));
    struct Case {
        int want;
        bool noadvance;
        int rc, loaded;
    } cases[] = {
        {3, false, 1, 4},   // the next race of the card
        {3, true, -1, 3},   // never with no-advance
        {2, true, 1, 2},    // an exact find is not an advance
        {6, false, -1, 6},  // past the last race: the next card is not taken
    };
    for (const Case& c : cases) {
        select("CD", kDate, c.want);
        racestate.noadvance = c.noadvance;
        EXPECT_EQ(loadrace(0), c.rc) << c.want;
        EXPECT_EQ(+racestate.racenumber, c.loaded) << c.want;
        if (c.rc == 1) {
            EXPECT_EQ(std::string(racestate.image.header.key),
                      "CD  20260315-0" + std::to_string(c.loaded));
        }
    }
    select("ZZZ", kDate, 1);  // only the sentinel follows
    EXPECT_EQ(loadrace(0), -1);
    select("CD", "2026031", 1);  // not a date
    EXPECT_EQ(loadrace(0), -1);
    EXPECT_EQ(loadrace(7), 0);
}

TEST_F(RaceLoading, ModeOneFillsTheCardsLastRaceOnce) {
    for (int n : {1, 2, 4, 5}) putrace(makerace("CD", kDate, n, 6));
    putrace(makerace("CD", "20260316", 1, 6));
    EXPECT_EQ(lastracenumber("CD", kDate), 5);
    EXPECT_EQ(lastracenumber("CD", "20260317"), 0);
    select("CD", kDate, 1);
    platform::batchflag = 1;
    ASSERT_EQ(loadrace(1), 1);
    EXPECT_EQ(+racestate.lastrace, 0);
    platform::batchflag = 0;
    ASSERT_EQ(loadrace(1), 1);
    EXPECT_EQ(+racestate.lastrace, 5);
    putrace(makerace("CD", kDate, 99, 6));
    EXPECT_EQ(lastracenumber("CD", kDate), 99);
}

TEST_F(RaceLoading, ScratchedSlotsPackOut) {
    // A wide race loaded first leaves nothing behind in the narrower one.
    putrace(makerace("CD", kDate, 1, 12));
    putrace(makerace("CD", kDate, 2, 8, {2, 5}));
    select("CD", kDate, 1);
    ASSERT_EQ(loadrace(0), 1);
    racestate.image.horse[11].slot[3].distance = 1320;  // a history in the last block
    select("CD", kDate, 2);
    ASSERT_EQ(loadrace(0), 1);
    const store::RACEIMAGE& im = racestate.image;
    const char* names[] = {"H0", "H1", "H3", "H4", "H6", "H7"};
    for (int k = 0; k < 6; k++) EXPECT_EQ(store::fieldtext(im.horse[k].animal.name), names[k]);
    static const store::HORSEBLOCK zero{};
    for (int k = 6; k < store::kSlots; k++)
        EXPECT_EQ(std::memcmp(&im.horse[k], &zero, sizeof zero), 0) << k;
    EXPECT_EQ(+racestate.imageblocks, 6);
    const uint8_t finish[8] = {8, 7, 5, 4, 2, 1, 0, 0};  // 6 and 3 were the scratched slots'
    EXPECT_EQ(std::memcmp(im.trailer.finish, finish, 8), 0);
}

TEST_F(RaceLoading, ForceDirtChangesTheImageNotTheDatabase) {
    store::RACE r = makerace("CD", kDate, 1, 4);
    r.header.surface = 't';
    putrace(r);
    select("CD", kDate, 1);
    racestate.forcedirt = 1;
    racestate.csr = 1;
    ASSERT_EQ(loadrace(0), 1);
    ASSERT_EQ(loadrace(2), 1);
    EXPECT_EQ(+racestate.image.header.surface, 'D');
    EXPECT_EQ(+racestate.snapshot.header.surface, 'D');
    EXPECT_EQ(+racestate.csr, 1);
    store::RACE stored{};
    ASSERT_EQ(store::readbykey(racedb.raceskey, racedb.races, sizeof stored, r.header.key, &stored,
                               1),
              1);
    EXPECT_EQ(+stored.header.surface, 't');
    // The snapshot undoes changes to the image.
    racestate.image.horse[0].animal.post = 99;
    racestate.image.header.distance = 1;
    restoresnapshot();
    EXPECT_EQ(+racestate.image.horse[0].animal.post, 0);
    EXPECT_EQ(+racestate.image.header.distance, 1320);
}

TEST_F(RaceLoading, HistoriesWalkBackOneHorseStrictlyOlder) {
    int cd = store::trackindex("CD");
    calcdata.pars.head.trackrating[cd] = 77;
    store::RACE r = makerace("CD", kDate, 1, 4);
    store::setfield(r.animal[0].name, "SEA BISCUIT              ");  // trailing blanks
    store::setfield(r.animal[0].ident, "AAAAA");
    store::setfield(r.animal[1].name, "WAR ADMIRAL");             // no identity: takes all
    store::setfield(r.animal[2].name, "SEABISCUIT\r");            // a stray control character
    store::setfield(r.animal[2].ident, "CCCCC");
    putrace(r);
    store(putouting("SEA BISCUIT", "AAAAA", kDate));                // on the race date
    store(putouting("SEA BISCUIT", "AAAAA", "20260301"));
    store(putouting("SEA BISCUIT", "BBBBB", "20260220"));          // a namesake: skipped
    store::OUTING& dns = putouting("SEA BISCUIT", "AAAAA", "20260210");
    dns.position[0] = 0;                                          // did not start
    std::memcpy(dns.track, "QQQ", 3);                             // unknown track
    store(dns);
    store(putouting("SEA BISCUIT", "AAAAA", "20260101"));
    store(putouting("SEA BISCUITS", "AAAAA", "20260305"));        // another horse
    store(putouting("WAR ADMIRAL", "XXXXX", "20260301"));
    store(putouting("WAR ADMIRAL", "YYYYY", "20260201"));
    // Two outings dated alike (the second key carries another date): the
    // second ends the walk.
    store(putouting("SEABISCUIT", "CCCCC", "20260301", "20260302"));
    store(putouting("SEABISCUIT", "CCCCC", "20260301"));
    store(putouting("SEABISCUIT", "CCCCC", "20260201"));
    putworkout("SEA BISCUIT", "AAAAA", "20260310");
    putworkout("SEA BISCUIT", "BBBBB", "20260308");
    putworkout("SEA BISCUIT", "AAAAA", "20260305");

    select("CD", kDate, 1);
    ASSERT_EQ(loadrace(0), 1);
    ASSERT_EQ(loadrace(2), 1);
    EXPECT_EQ(slotdates(0), "20260301 20260210 20260101");
    EXPECT_EQ(slotdates(0, true), "20260310 20260305");
    EXPECT_EQ(slotdates(1), "20260301 20260201");
    EXPECT_EQ(slotdates(2), "20260301");
    EXPECT_EQ(slotdates(3), "");
    const store::HORSEBLOCK& h = racestate.image.horse[0];
    EXPECT_EQ(+h.slot[0].trackrating, 77.0f);
    EXPECT_EQ(+h.slot[1].trackrating, -999.0f);
    EXPECT_EQ(store::fieldtext(h.slot[1].comment), "SCRATCHED FROM THIS RACE");
    EXPECT_EQ(+h.slot[1].status, 3);
    EXPECT_EQ(+h.slot[0].comment[0], 0);
    EXPECT_EQ(+calcdata.curtrack, cd);
    // Figures were made: one start counted per outing run.
    EXPECT_EQ(+h.animal.allstats[store::kStarts], 3);
    // The snapshot holds the loaded histories.
    EXPECT_EQ(std::memcmp(&racestate.snapshot.horse[0], &h, sizeof h), 0);
}

TEST_F(RaceLoading, TheWalkStopsAtTheHistorySlotCount) {
    putrace(makerace("CD", kDate, 1, 1));
    for (int i = 0; i < 45; i++) {
        char date[9];
        std::snprintf(date, sizeof date, "2025%02d%02d", 1 + i / 28, 1 + i % 28);
        store(putouting("H0", "", date));
    }
    // Back to 40 after 200: the slots filled under 200 are cleared with the
    // rest, in the image and in the snapshot.
    for (uint16_t count : {40, 200, 40}) {
        racestate.historyslots = count;
        select("CD", kDate, 1);
        ASSERT_EQ(loadrace(0), 1);
        ASSERT_EQ(loadrace(2), 1);
        for (const store::RACEIMAGE* image : {&racestate.image, &racestate.snapshot}) {
            int n = 0;
            while (n < store::kOutingSlots && image->horse[0].slot[n].date[0]) n++;
            EXPECT_EQ(n, count == 40 ? 40 : 45);
        }
    }
}

TEST_F(RaceLoading, HistorySlotCountFollowsTheDeveloperMarker) {
    readhistoryoption();
    EXPECT_EQ(+racestate.historyslots, 40);
    testsupport::writeFile(home / "developer.xyz", "");
    readhistoryoption();
    EXPECT_EQ(+racestate.historyslots, 200);
}

TEST_F(RaceLoading, FieldClassLevelUsesEveryHorse) {
    store::RACE r = makerace("CD", kDate, 1, 2);
    putrace(r);
    store(putouting("H0", "", "20260301"));  // no class rating
    store::OUTING& o = putouting("H1", "", "20260301");
    o.classrating = 30;
    store(o);
    select("CD", kDate, 1);
    ASSERT_EQ(loadrace(0), 1);
    ASSERT_EQ(loadrace(2), 1);
    EXPECT_EQ(+racestate.image.header.prerating, 30.0f);  // not group 2's base of 0
}

// A run that lists each horse's keys once loads the very histories the key
// file walks load, also where the files disagree: a record kept under
// another horse's key (damage: the race's histories cannot be read), an
// entry naming a record past the data file's end, a horse whose keys come
// first in the file.
TEST_F(RaceLoading, ListedKeysLoadWhatTheKeyFileWalksLoad) {
    store::RACE r = makerace("CD", kDate, 1, 5);
    store::setfield(r.animal[0].name, "AARDVARK");
    store::setfield(r.animal[1].name, "SEA BISCUIT");
    store::setfield(r.animal[1].ident, "AAAAA");
    store::setfield(r.animal[2].name, "ODD");
    store::setfield(r.animal[3].name, "ZEBRA");
    store::setfield(r.animal[4].name, "WAR ADMIRAL");
    putrace(r);
    store::RACE later = makerace("CD", "20260401", 1, 2);
    store::setfield(later.animal[0].name, "SEA BISCUIT");
    store::setfield(later.animal[0].ident, "AAAAA");
    store::setfield(later.animal[1].name, "ODD");
    putrace(later);
    for (const char* date : {"20260301", "20260101", "20250601"}) store(putouting("AARDVARK", "", date));
    store(putouting("SEA BISCUIT", "AAAAA", "20260320"));  // after the first race, before the later
    store(putouting("SEA BISCUIT", "AAAAA", "20260301"));
    store(putouting("SEA BISCUIT", "BBBBB", "20260220"));  // a namesake
    store(putouting("SEA BISCUIT", "AAAAA", "20260101"));
    putworkout("SEA BISCUIT", "AAAAA", "20260310");
    putworkout("SEA BISCUIT", "AAAAA", "20260305");
    // ODD's outing of 20260201 is kept under a key of the horse before it:
    // a walk back through the key file meets a record holding another key
    // than the one naming it, and the load fails there (it went on into it,
    // as ODD's).
    store(putouting("ODD", "", "20260301"));
    store::OUTING& stray = putouting("ODD", "", "20260201");
    ASSERT_GT(store::storebykey(racedb.outingskey, racedb.outings, sizeof stray, "OCELOT-07ea0201", &stray, 0), 0);
    // ZEBRA's key after the race names a record the data file does not hold.
    store(putouting("ZEBRA", "", "20260301"));
    char zebra[32];
    store::makeoutingkey(zebra, sizeof zebra, "ZEBRA", store::packdate(2026, 4, 1));
    ASSERT_EQ(store::indexinsert(racedb.outingskey, zebra, int(std::strlen(zebra)), 999999, 0), 1);
    store(putouting("WAR ADMIRAL", "", "20260301"));
    struct CASE {
        const char* date;
        const char* histories;  // loadrace(2)/failed [outings|workouts] of each horse
    } cases[] = {
        {kDate, "-1/1 [20260301 20260101 20250601|] [20260301 20260101|20260310 20260305] "
                "[20260301|] [|] [20260301|]"},  // ODD's and ZEBRA's histories cannot be read
        {"20260401", "-1/1 [20260320 20260301 20260101|20260310 20260305] [20260301|]"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.date);
        select("CD", c.date, 1);
        std::string walked, listed;
        EXPECT_EQ(loadhistories(false, walked), c.histories);
        EXPECT_EQ(loadhistories(true, listed), c.histories);
        EXPECT_TRUE(listed == walked);
    }
}

// Generated databases, the state reset before and after.
class RaceLoadingGenerated : public ::testing::Test {
protected:
    void SetUp() override {
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        resetracestate();
    }
    void TearDown() override {
        store::closedatabases();
        resetracestate();
        clearcalcdata();
    }
    // `races` races on `tracks` tracks in the home, their calculated data
    // loaded.
    void generate(int races, int tracks = 2) {
        fixturegen::FIXTURESPEC spec;
        spec.races = races;
        spec.tracks = tracks;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
        clearcalcdata();
        ASSERT_EQ(loadcalcdata(), 1);
    }
    // Selects the race of a race key.
    static void select(const std::string& key) {
        store::RACEKEYPARTS parts;
        ASSERT_TRUE(store::splitracekey(key, parts));
        std::memcpy(racestate.track, parts.track, 4);
        std::memcpy(racestate.date, parts.date, 9);
        racestate.racenumber = int16_t(parts.racenumber);
    }

    testsupport::TempHome home;
    fixturegen::FIXTURESUMMARY made;
};

// The same over a generated database: every race, loaded one after another
// in one run that lists the keys as it goes and reads the records through
// views of the data files (as a back-test does), gets what a load through
// the key files gets. Six tracks race more horses than the run's first
// table of listed horses holds. Each outing carries the rating in use of
// its own track.
TEST_F(RaceLoadingGenerated, ListedKeysLoadWhatTheKeyFileWalksLoad) {
    ASSERT_NO_FATAL_FAILURE(generate(600, 6));
    ASSERT_GT(made.horses, 2048);
    ASSERT_EQ(store::opendatabases(0), 1);
    // The races, the most recent first (record 1 is the sentinel).
    std::vector<std::string> keys;
    store::RACE race;
    for (uint32_t recno = 2; platform::readrecordat(racedb.races, &race, recno, sizeof race); recno++)
        keys.emplace_back(race.header.key);
    std::reverse(keys.begin(), keys.end());
    ASSERT_GT(keys.size(), 500u);
    std::set<std::string> tracks;
    auto loadall = [&](std::vector<std::string>& out) {
        for (const std::string& key : keys) {
            select(key);
            ASSERT_EQ(loadrace(0), 1);
            ASSERT_EQ(loadrace(2), 1) << key;
            out.push_back(blockbytes());
            for (int k = 0; k < racestate.imageblocks; k++)
                for (const store::OUTINGSLOT& s : racestate.image.horse[k].slot) {
                    if (s.date[0] == 0) break;
                    tracks.insert(std::string(s.track, 3));
                    ASSERT_EQ(float(s.trackrating), trackratingof(std::string_view(s.track, 3))) << key;  // a copy: packed
                }
        }
    };
    std::vector<std::string> walked;
    loadall(walked);
    EXPECT_GE(tracks.size(), 6u);
    std::vector<std::string> listed;
    {
        const HISTORYKEYS histories;
        const JOBVIEWS views({racedb.races, racedb.outings, racedb.workouts});
        loadall(listed);
    }
    ASSERT_EQ(listed.size(), walked.size());
    for (size_t i = 0; i < keys.size(); i++) EXPECT_TRUE(listed[i] == walked[i]) << keys[i];  // bytes
}

// Histories that cannot be read are reported (on standard error once a run,
// however often the race is loaded), and the race is not loaded as if its
// horses had none.
TEST_F(RaceLoading, UnreadableHistoriesFailTheLoad) {
    putrace(makerace("CD", kDate, 1, 1));
    store(putouting("H0", "", "20260301"));
    select("CD", kDate, 1);
    ASSERT_EQ(loadrace(0), 1);
    int outings = racedb.outings;
    racedb.outings = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadrace(2), -1);
    EXPECT_EQ(loadrace(2), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("THE PAST PERFORMANCES OF THIS RACE CANNOT BE READ - " + platform::realPath(store::kOutingsFile) +
                            " ",
                        0),
              0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(+racestate.historyfailed, 1);
    racedb.outings = outings;
    EXPECT_EQ(slotdates(0), "");
    EXPECT_EQ(+racestate.image.horse[0].animal.power, 0.0f);  // not figured
}

// A generated database: every starter of a full race gets a history that
// is its own (no namesake's outing), newest first, before the race.
TEST_F(RaceLoadingGenerated, FullRaceLoadsOwnHistories) {
    ASSERT_NO_FATAL_FAILURE(generate(900));
    ASSERT_FALSE(made.fullrace.empty());
    ASSERT_FALSE(made.namesakes.empty());
    storetest::checkKeyFiles();  // the generated key files are sound
    ASSERT_EQ(store::opendatabases(1), 1);
    ASSERT_NO_FATAL_FAILURE(select(made.fullrace));
    ASSERT_EQ(loadrace(1), 1);
    ASSERT_EQ(loadrace(2), 1);
    EXPECT_GT(+racestate.lastrace, 0);
    int withhistory = 0;
    for (int k = 0; k < 12; k++) {
        const store::HORSEBLOCK& h = racestate.image.horse[k];
        ASSERT_NE(h.animal.name[0], 0);
        std::string prev(racestate.date);  // the race's
        for (int i = 0; i < racestate.historyslots && h.slot[i].date[0]; i++) {
            std::string d(h.slot[i].date, 8);
            EXPECT_LT(d, prev);
            prev = d;
            EXPECT_EQ(store::fieldtext(h.slot[i].ident), store::fieldtext(h.animal.ident));
            if (i == 0) withhistory++;
        }
        if (h.slot[0].date[0]) {
            EXPECT_NE(+h.animal.power, 0.0f);
        }
    }
    EXPECT_GT(withhistory, 6);
    EXPECT_NE(+racestate.image.header.prerating, -999.0f);
}

} // namespace
