// Monthly history files: written from a generated database, imported into a
// fresh one, and the rebuild over the selected tracks.
#include "engine/calcjob.h"
#include "engine/charterrors.h"
#include "engine/longjob.h"
#include "import/cards/cardfile.h"
#include "import/cards/history.h"
#include "import/importstate.h"
#include "import/trouble.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "store/tracklist.h"
#include "tests/import/generatedset.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using store::OUTING;
using store::RACE;
using store::WORKOUT;

std::vector<std::string> steps;  // the texts of field 1, in order

template <typename T> std::vector<T> records(const std::string& bytes) {
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}
template <typename T> std::string bytesof(const T& r) { return std::string(reinterpret_cast<const char*>(&r), sizeof r); }

template <typename T> bool readkey(store::KeyCursor c, int fd, const char* key, T& r) {
    return store::readbykey(c, fd, sizeof r, key, &r, 1) == 1;
}
bool readrace(const char* key, RACE& r) { return readkey(store::racedb.raceskey, store::racedb.races, key, r); }
bool readouting(const char* key, OUTING& r) { return readkey(store::racedb.outingskey, store::racedb.outings, key, r); }
bool readworkout(const char* key, WORKOUT& r) {
    return readkey(store::racedb.workoutskey, store::racedb.workouts, key, r);
}

// Every race of a track and month in the database, newest first.
std::vector<RACE> monthraces(const char* track, int year, int month) {
    std::vector<RACE> out;
    for (int day = 31; day >= 1; day--)
        for (int n = 14; n >= 1; n--) {
            char key[20];
            std::snprintf(key, sizeof key, "%-3s %04d%02d%02d-%02d", track, year, month, day, n);
            RACE r;
            if (readrace(key, r)) out.push_back(r);
        }
    return out;
}

class HistoryTest : public importtest::GeneratedSetTest {
public:
    HistoryTest() : GeneratedSetTest(700) {}  // two tracks from 2022-01-01 into February

    void SetUp() override {
        steps.clear();
        engine::longjob = engine::LONGJOBDISPLAY{};
        engine::longjob.step = [](int field, const char* text) {
            if (field == engine::kFieldStep && text[0]) steps.emplace_back(text);
        };
        GeneratedSetTest::SetUp();
    }
    void TearDown() override {
        GeneratedSetTest::TearDown();
        engine::longjob = engine::LONGJOBDISPLAY{};
    }
    std::string file(const std::string& name) const {
        const std::string path = home / ("importeddata/" + name);
        return testsupport::exists(path) ? testsupport::readFile(path) : std::string("<none>");
    }
    void put(const std::string& name, const std::string& bytes) const {
        testsupport::writeFile(home / ("importeddata/" + name), bytes);
    }
    void write(const char* track, int month, int year = 2022) {
        char text[importer::kHistoryTrackBytes + 3] = {};
        std::snprintf(text, sizeof text, "%s", track);
        importer::writemonthhistory(text, month, year);
    }
    std::vector<std::string> listed() {
        store::tracklist(0, {}, 0);
        std::vector<std::string> codes;
        for (const auto& e : store::dbtracks.entry)
            if (e[0]) codes.emplace_back(e, 3);
        return codes;
    }
};

// Links left at the work files' names, leading to files elsewhere: those
// stay as they were, and the month's files are written all the same.
TEST_F(HistoryTest, WorkFilesAreNeverWrittenThroughALinkAtTheirNames) {
    testsupport::TempDir outside;
    const char* const works[] = {"raceprograms.dat", "monthlyoutings", "monthlyworkouts"};
    for (const char* work : works) {
        testsupport::writeFile(outside / work, "the user's own");
        std::filesystem::create_symlink(outside / work, home / work);
    }
    write("ALB", 1);
    for (const char* work : works) {
        EXPECT_EQ(testsupport::readFile(outside / work), "the user's own") << work;
        EXPECT_FALSE(std::filesystem::is_symlink(home / work)) << work;
    }
    EXPECT_EQ(records<RACE>(file("R202201.ALB")).size(), monthraces("ALB", 2022, 1).size());
    EXPECT_FALSE(records<OUTING>(file("O202201.ALB")).empty());
    EXPECT_FALSE(records<WORKOUT>(file("W202201.ALB")).empty());
}

// A month's file cut short, or a month without its R file: the import
// names the file in its error, whatever it could store.
TEST_F(HistoryTest, ACutOrMissingFileIsNamed) {
    write("ALB", 1);
    const std::string races = file("R202201.ALB"), outings = file("O202201.ALB");
    ASSERT_GT(races.size(), 2 * sizeof(RACE));
    struct Case {
        const char* name;
        std::string r, o;  // the R and O files; "<none>" missing
        const char* error;
    };
    const Case cases[] = {
        {"whole", races, outings, ""},
        {"races cut", races.substr(0, races.size() - 100), outings, "R202201.ALB is cut short"},
        {"outings cut", races, outings.substr(0, outings.size() - 1), "O202201.ALB is cut short"},
        {"races missing", "<none>", outings, "R202201.ALB cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(home / "importeddata/R202201.ALB");
        if (c.r != "<none>") put("R202201.ALB", c.r);
        put("O202201.ALB", c.o);
        const importer::HISTORYIMPORT n = importer::importmonthhistory("ALB202201");
        if (*c.error == 0) {
            EXPECT_EQ(n.error, "");
        } else {
            EXPECT_NE(n.error.find(c.error), std::string::npos) << n.error;
        }
    }
}

// The three files of a month, and the same records in a fresh database.
TEST_F(HistoryTest, RoundTrip) {
    const std::vector<RACE> races = monthraces("ALB", 2022, 1);
    ASSERT_GT(races.size(), 100u);
    write("ALB", 1);
    for (const char* work : {"raceprograms.dat", "monthlyoutings", "monthlyoutingskey", "monthlyworkouts",
                             "monthlyworkoutskey"})
        EXPECT_FALSE(testsupport::exists(home / work)) << work;

    const std::vector<RACE> r = records<RACE>(file("R202201.ALB"));
    ASSERT_EQ(r.size(), races.size());
    for (size_t i = 0; i < r.size(); i++) EXPECT_EQ(bytesof(r[i]), bytesof(races[i])) << races[i].header.key;

    // Each starter's outing of the race and up to ten earlier ones, each key once.
    const std::vector<OUTING> o = records<OUTING>(file("O202201.ALB"));
    const std::vector<WORKOUT> w = records<WORKOUT>(file("W202201.ALB"));
    ASSERT_FALSE(o.empty());
    ASSERT_FALSE(w.empty());
    std::set<std::string> keys;
    for (const OUTING& x : o) EXPECT_TRUE(keys.insert(x.key).second) << x.key;
    for (const RACE& race : races)
        for (const store::ANIMAL& a : race.animal) {
            if (a.name[0] == 0) break;
            int32_t packed = 0;
            store::packdatetext(std::string_view(race.header.key + 4, 8), packed);
            char key[store::kKeyWorkArea];
            store::makeoutingkey(key, sizeof key, store::fieldtext(a.name), packed);
            OUTING day;
            if (readouting(key, day)) EXPECT_EQ(keys.count(key), 1u) << key;
        }
    keys.clear();
    for (const WORKOUT& x : w) EXPECT_TRUE(keys.insert(x.key).second) << x.key;

    std::vector<OUTING> stored;
    for (const OUTING& x : o) {
        OUTING s;
        ASSERT_TRUE(readouting(x.key, s));
        stored.push_back(s);
    }
    fresh();
    const importer::HISTORYIMPORT n = importer::importmonthhistory("ALB202201");
    EXPECT_EQ(n.races, int(races.size()));
    EXPECT_EQ(n.outings, int(o.size()));
    EXPECT_EQ(n.workouts, int(w.size()));
    for (const RACE& race : races) {
        RACE s;
        ASSERT_TRUE(readrace(race.header.key, s));
        EXPECT_EQ(bytesof(s), bytesof(race));
    }
    for (size_t i = 0; i < o.size(); i++) {
        OUTING s;
        ASSERT_TRUE(readouting(o[i].key, s));
        OUTING want = stored[i];
        want.trouble = uint8_t(importer::istrouble(want));
        EXPECT_EQ(bytesof(s), bytesof(want)) << o[i].key;
    }
    for (const WORKOUT& x : w) {
        WORKOUT s;
        ASSERT_TRUE(readworkout(x.key, s));
        EXPECT_EQ(bytesof(s), bytesof(x));
    }
    EXPECT_EQ(listed(), std::vector<std::string>{"ALB"});
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "RACE HISTORY - ALBUQUERQUE  1/2022...PLEASE WAIT");
    EXPECT_EQ(steps[1], "ENTRIES - ALBUQUERQUE  1/2022 HISTORY - 10 RACES");
    EXPECT_EQ(steps.back().substr(0, 20), "WORKOUTS - ALBUQUERQ");
}

TEST_F(HistoryTest, WritingEdges) {
    // No races in the month: nothing written.
    write("ALB", 6);
    write("AQU", 1);
    EXPECT_FALSE(testsupport::exists(home / "importeddata/R202206.ALB"));
    EXPECT_FALSE(testsupport::exists(home / "importeddata/R202201.AQU"));

    // Written twice: all three files replaced.
    write("BTP", 1);
    const std::string r = file("R202201.BTP"), o = file("O202201.BTP"), w = file("W202201.BTP");
    for (const char* f : {"R202201.BTP", "O202201.BTP", "W202201.BTP"}) put(f, "stale");
    write("BTP", 1);
    EXPECT_EQ(file("R202201.BTP"), r);
    EXPECT_EQ(file("O202201.BTP"), o);
    EXPECT_EQ(file("W202201.BTP"), w);

    // Races whose starters have no outings or workouts: R written, an old O
    // and W of the month deleted.
    const std::vector<RACE> races = monthraces("BTP", 2022, 1);
    fresh();
    for (const RACE& race : races)
        ASSERT_GT(store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof race, race.header.key,
                                    &race, 1), 0);
    write("BTP", 1);
    EXPECT_EQ(file("R202201.BTP"), r);
    EXPECT_EQ(file("O202201.BTP"), "<none>");
    EXPECT_EQ(file("W202201.BTP"), "<none>");

    // A track text that is no code writes nothing.
    write("B/P", 1);
    write("B", 1);
    EXPECT_EQ(testsupport::readFile(home / "importeddata/R202201.BTP"), r);
}

TEST_F(HistoryTest, ImportEdges) {
    write("ALB", 2);
    const std::vector<RACE> races = records<RACE>(file("R202202.ALB"));
    std::vector<OUTING> o = records<OUTING>(file("O202202.ALB"));
    ASSERT_GE(o.size(), 3u);
    fresh();

    // Refused names read nothing.
    for (const char* name : {"AL202202X", "A202202", "ALBXY202202", "AL/202202", "ALB20220", "ALB2022021", ""})
        EXPECT_FALSE(importer::importmonthhistory(name).named) << name;

    // A track the table does not hold: its own letters name it; the row
    // search ends at the last row. DUZ becomes BHP, PHA stays.
    std::memcpy(o[0].track, "DUZ", 3);
    std::memcpy(o[1].track, "PHA", 3);
    std::string bytes;
    for (const OUTING& x : o) bytes += bytesof(x);
    OUTING empty{};
    bytes += bytesof(empty);  // an empty key: not stored
    std::string zzz;  // the month's races, as a file of that track holds them
    for (RACE r : races) {
        std::memcpy(r.header.key, "ZZZ", 3);
        zzz += bytesof(r);
    }
    put("R202202.ZZZ", zzz);
    put("O202202.ZZZ", bytes);
    const importer::HISTORYIMPORT n = importer::importmonthhistory("ZZZ202202");
    EXPECT_EQ(n.races, int(races.size()));
    EXPECT_EQ(n.outings, int(o.size()));
    EXPECT_EQ(n.workouts, 0);
    EXPECT_EQ(steps.front(), "RACE HISTORY - ZZZ 2/2022...PLEASE WAIT");
    EXPECT_EQ(listed(), std::vector<std::string>{"ZZZ"});
    OUTING s;
    ASSERT_TRUE(readouting(o[0].key, s));
    EXPECT_EQ(std::string(s.track, 3), "BHP");
    ASSERT_TRUE(readouting(o[1].key, s));
    EXPECT_EQ(std::string(s.track, 3), "PHA");

    // No R file: the O and W files are not read either.
    fresh();
    put("O202203.ALB", bytes);
    EXPECT_EQ(importer::importmonthhistory("ALB202203").outings, 0);
    EXPECT_FALSE(readouting(o[2].key, s));

    // The rebuild renames PHA to PRX.
    importer::importstate.trackselect[store::trackindex("ALB")] = 1;
    std::remove((home / "importeddata/O202203.ALB").c_str());
    put("O202202.ALB", bytes);
    importer::rebuildhistory(0);
    ASSERT_TRUE(readouting(o[1].key, s));
    EXPECT_EQ(std::string(s.track, 3), "PRX");
}

// A month whose files are noise: 3 races' and 7 outings' worth of random
// bytes, each key field ending inside it as a text would. Nothing is stored;
// the log counts what each file skipped.
TEST_F(HistoryTest, NoiseStoresNothing) {
    std::mt19937 random(85);
    const auto noise = [&](size_t records, size_t size, size_t keyat) {
        std::string bytes(records * size, '\0');
        for (char& c : bytes) c = char(random());
        for (size_t r = 0; r < records; r++) bytes[r * size + keyat + 10] = 0;
        return bytes;
    };
    fresh();
    put("R202201.ALB", noise(3, sizeof(RACE), offsetof(RACE, header.key)));
    put("O202201.ALB", noise(7, sizeof(OUTING), offsetof(OUTING, key)));
    put("W202201.ALB", noise(5, sizeof(WORKOUT), offsetof(WORKOUT, key)));
    const importer::HISTORYIMPORT n = importer::importmonthhistory("ALB202201");
    EXPECT_EQ(n.races, 0);
    EXPECT_EQ(n.outings, 0);
    EXPECT_EQ(n.workouts, 0);
    for (store::KeyCursor key : {store::racedb.raceskey, store::racedb.outingskey, store::racedb.workoutskey}) {
        uint32_t recno = 0;
        char first[store::kKeyWorkArea] = {};
        ASSERT_EQ(store::indexfirst(key, recno), 1);
        store::indexgetkey(key, first, sizeof first - 1);
        EXPECT_STREQ(first, store::kSentinelKey);  // the sentinel alone
        EXPECT_NE(store::indexnext(key, recno), 1);
    }
    engine::closechartlog();
    const std::string log = testsupport::readFile(home / "daltcharterrors.txt");
    EXPECT_NE(log.find("\nHistory file R202201.ALB: 3 of its 3 records skipped, their keys are no track, date "
                       "and race number\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\nHistory file O202201.ALB: 7 of its 7 records skipped, their keys are no horse's name "
                       "and date\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\nHistory file W202201.ALB: 5 of its 5 records skipped"), std::string::npos) << log;
}

// One bad record among good ones in each file: the good ones are stored,
// each under its own key, and the bad one is skipped and counted.
TEST_F(HistoryTest, ABadRecordAmongGoodOnes) {
    write("ALB", 1);
    std::vector<RACE> races = records<RACE>(file("R202201.ALB"));
    std::vector<OUTING> outings = records<OUTING>(file("O202201.ALB"));
    ASSERT_GE(races.size(), 6u);
    ASSERT_GE(outings.size(), 6u);
    // Races of a track that is no code, a track beginning with a blank, a
    // day the month lacks, the 29th of February of a common year and the
    // race numbers 00 and -1; an outing whose date is no date, and one
    // whose key holds another date than the record.
    const char* const badraces[] = {"B/P 20220110-01", " LB 20220110-01", "ALB 20220132-01", "ALB 20220229-01",
                                    "ALB 20220110-00", "ALB 20220110--1"};
    for (size_t i = 0; i < std::size(badraces); i++) store::setfield(races[i].header.key, badraces[i]);
    store::setfield(outings[0].key, "NOBODY HOME-07e6021e");  // 2022-02-30
    std::string name;
    int32_t packed = 0;
    ASSERT_TRUE(store::splitoutingkey(outings[1].key, name, packed));
    char moved[store::kKeyWorkArea];
    store::makeoutingkey(moved, sizeof moved, name, packed + 1);
    store::setfield(outings[1].key, moved);
    std::string r, o;
    for (const RACE& x : races) r += bytesof(x);
    for (const OUTING& x : outings) o += bytesof(x);
    fresh();
    put("R202201.ALB", r);
    put("O202201.ALB", o);
    put("W202201.ALB", "");

    const importer::HISTORYIMPORT n = importer::importmonthhistory("ALB202201");
    EXPECT_EQ(n.races, int(races.size() - std::size(badraces)));
    EXPECT_EQ(n.outings, int(outings.size() - 2));
    RACE sr;
    for (size_t i = 0; i < races.size(); i++) {
        const bool bad = i < std::size(badraces);
        ASSERT_EQ(readrace(races[i].header.key, sr), !bad) << races[i].header.key;
        if (!bad) EXPECT_EQ(bytesof(sr), bytesof(races[i])) << races[i].header.key;
    }
    EXPECT_FALSE(readrace("ALB 20220110-01", sr) && bytesof(sr) == bytesof(races[3]));
    OUTING so;
    for (size_t i = 0; i < outings.size(); i++) {
        ASSERT_EQ(readouting(outings[i].key, so), i >= 2) << outings[i].key;
        if (i >= 2) EXPECT_EQ(std::string(so.key), std::string(outings[i].key));
    }
    engine::closechartlog();
    const std::string log = testsupport::readFile(home / "daltcharterrors.txt");
    EXPECT_NE(log.find("\nHistory file R202201.ALB: 6 of its " + std::to_string(races.size()) + " records skipped"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\nHistory file O202201.ALB: 2 of its " + std::to_string(outings.size()) + " records skipped"),
              std::string::npos)
        << log;
    store::closedatabases();
    storetest::checkKeyFiles();
}

// A month's file of races of other tracks, renamed tracks and another
// month: each race is stored under its own track, renamed as each command
// renames (the month import DUZ alone, the rebuild all six), and listed.
TEST_F(HistoryTest, RacesOfOtherAndRenamedTracks) {
    write("ALB", 1);
    std::vector<RACE> races = records<RACE>(file("R202201.ALB"));
    ASSERT_GE(races.size(), 6u);
    races.resize(6);
    struct CASE {
        const char* key;       // in the file
        const char* imported;  // as the month import stores it
        const char* rebuilt;   // as the rebuild stores it
    };
    const CASE cases[] = {
        {"PHA 20220110-01", "PHA 20220110-01", "PRX 20220110-01"},
        {"DUZ 20220111-01", "BHP 20220111-01", "BHP 20220111-01"},
        {"CRC 20220112-02", "CRC 20220112-02", "GPW 20220112-02"},
        {"BTP 20220113-03", "BTP 20220113-03", "BTP 20220113-03"},  // another track
        {"CD  20211231-09", "CD  20211231-09", "CD  20211231-09"},  // and another month
        {"RD/ 20220114-04", nullptr, "BTP 20220114-04"},            // a code only once renamed
    };
    std::string bytes;
    for (size_t i = 0; i < std::size(cases); i++) {
        store::setfield(races[i].header.key, cases[i].key);
        bytes += bytesof(races[i]);
    }
    const auto check = [&](bool rebuilt, int stored, const std::vector<std::string>& tracks) {
        RACE s;
        for (size_t i = 0; i < std::size(cases); i++) {
            const char* key = rebuilt ? cases[i].rebuilt : cases[i].imported;
            if (!key) continue;
            ASSERT_TRUE(readrace(key, s)) << key;
            RACE want = races[i];
            store::setfield(want.header.key, key);
            EXPECT_EQ(bytesof(s), bytesof(want)) << key;
        }
        EXPECT_EQ(stored, rebuilt ? 6 : 5);
        EXPECT_EQ(listed(), tracks);
    };

    const auto empty = [&] {  // no race and no track listed
        fresh();
        store::dbtracks = store::TRACKLIST{};
        ASSERT_EQ(store::tracklist(2, {}, 0), 1);
    };

    empty();
    put("R202201.AQU", bytes);
    check(false, importer::importmonthhistory("AQU202201").races, {"PHA", "CRC", "CD ", "BTP", "BHP", "AQU"});
    RACE s;
    EXPECT_FALSE(readrace("RD/ 20220114-04", s));

    empty();
    importer::importstate.trackselect[store::trackindex("AQU")] = 1;
    check(true, importer::rebuildhistory(0).races, {"PRX", "GPW", "CD ", "BTP", "BHP", "AQU"});
}

TEST_F(HistoryTest, RebuildSelectedTracks) {
    write("ALB", 1);
    write("ALB", 2);
    write("BTP", 1);
    const std::vector<RACE> jan = monthraces("ALB", 2022, 1), feb = monthraces("ALB", 2022, 2),
                            btp = monthraces("BTP", 2022, 1);
    ASSERT_FALSE(feb.empty());
    // A chart card waiting beside them, and one whose name gives no track.
    std::string card;
    for (const RACE& r : btp)
        if (std::memcmp(r.header.key + 4, "20220105", 8) == 0) card += bytesof(r);
    ASSERT_FALSE(card.empty());
    fresh();

    // Nothing selected: no history file, but the card files.
    put("BTP20220105.CHT", card);
    put("20220105.CHT", card);
    testsupport::writeFile(home / "rebuild/BTP/BTP20220105.CHT", "old");
    importer::rebuildhistory(1);
    RACE s;
    EXPECT_FALSE(readrace(jan.front().header.key, s));
    EXPECT_TRUE(readrace("BTP 20220105-01", s));
    EXPECT_EQ(testsupport::readFile(home / "rebuild/BTP/BTP20220105.CHT"), card);
    EXPECT_FALSE(testsupport::exists(home / "importeddata/BTP20220105.CHT"));
    EXPECT_TRUE(testsupport::exists(home / "importeddata/20220105.CHT"));

    // ALB selected: both of its months, not BTP's.
    fresh();
    importer::importstate.trackselect[store::trackindex("ALB")] = 1;
    steps.clear();
    const importer::HISTORYIMPORT n = importer::rebuildhistory(0);
    EXPECT_EQ(n.races, int(jan.size() + feb.size()));
    for (const RACE& r : jan) EXPECT_TRUE(readrace(r.header.key, s)) << r.header.key;
    for (const RACE& r : feb) EXPECT_TRUE(readrace(r.header.key, s)) << r.header.key;
    EXPECT_FALSE(readrace(btp.front().header.key, s));
    EXPECT_GT(n.outings, 0);
    EXPECT_GT(n.workouts, 0);
    EXPECT_EQ(listed(), std::vector<std::string>{"ALB"});
    EXPECT_EQ(steps.front(), "RACE HISTORY - ALBUQUERQUE  202201...PLEASE WAIT");
}

} // namespace
