// Entries pages through the entries importer: the readers of the race
// header and the cells on the texts the vendor writes, then pagegen pages
// whose races are read back from "dbraces", with where the page and its
// card file end up.
#include "engine/charterrors.h"
#include "import/cards/cardfile.h"
#include "import/html/chart.h"
#include "import/html/entries.h"
#include "import/html/importpage.h"
#include "import/html/page.h"
#include "import/html/texthelp.h"
#include "import/importstate.h"
#include "import/jockstats.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/import/pagefixture.h"
#include "store/tracklist.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/pagegen/pagegen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace importer;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The page's file name. Every test writes it under downloads/ and expects it filed under
// rebuild/AQU/, and the log lines quote it. It carries the track and date ("AQU", "20240105") that
// race() builds its keys from.
constexpr const char* kName = "AQU20240105E.HTM";
// The folder given to describepage. Logged paths join it and kName with a backslash, e.g.
// "\torvroot\downloads\AQU20240105E.HTM". The tests find what is written under \torvroot by
// reading the same path under home.
constexpr const char* kFolder = "\\torvroot\\downloads";

using pagetest::made;

// Paths relative to home: where a page is written before import, and where an accepted page is
// expected to be moved.
std::string downloaded(const char* name = kName) { return std::string("downloads/") + name; }
std::string filed(const char* name = kName) { return std::string("rebuild/AQU/") + name; }

// The stored conditions text of a race (header bytes 21..100).
std::string conditionsof(const store::RACE& race) {
    // Reads the field straight from the record's bytes at kRaceConditionsAt. The text ends at the
    // first zero byte and is at most kRaceConditionsChars + 1 bytes long.
    const char* field = reinterpret_cast<const char*>(&race) + kRaceConditionsAt;
    return std::string(field, strnlen(field, kRaceConditionsChars + 1));
}

// Builds on pagetest::PageImportTest. The tests use its home directory, its log() text and the
// shared importstate and racedb, so each test starts from that fixture's setup.
class EntriesPage : public pagetest::PageImportTest {
protected:
    // Writes the bytes as the downloaded page and imports the page that describepage names for
    // kFolder and that file. It then closes the chart log before any test reads log(). It returns
    // importpage's result: 1 when the tests expect races stored and the page accepted, 0 when the
    // page is refused.
    int import(const std::string& bytes, const char* name = kName) {
        writeFile(home / downloaded(name), bytes);
        const int rc = importpage(describepage(kFolder, name));
        engine::closechartlog();
        return rc;
    }
    // Reads the record of race `number` for AQU on 20240105 by its key. It gives true only when
    // readbykey returns exactly the one record asked for, copied into r.
    bool race(int number, store::RACE& r) {
        store::RACEKEY key;
        EXPECT_TRUE(store::makeracekey(key, "AQU", "20240105", number));
        const store::RACEDB& db = store::racedb;
        return store::readbykey(db.raceskey, db.races, int32_t(sizeof r), key, &r, 1) == 1;
    }
    // Lists, in ascending order, the race numbers that have a stored record. The loop runs from 0
    // to 100, but race() is only called for 1..99, so out-of-range keys are never built. For the
    // sample page the result is {1, 2, 3}.
    std::vector<int> stored() {
        std::vector<int> out;
        store::RACE r;
        for (int n = 0; n <= 100; n++)
            if (n >= 1 && n <= 99 && race(n, r)) out.push_back(n);
        return out;
    }
};

} // namespace

// Each row pairs a header text with the surface letter entrysurface must return. Rows where no
// surface word lies in the searched span expect the default 'D', and the INNER rows expect
// lower-case letters.
TEST(EntriesHeader, SurfaceFromTheFourthPeriodOn) {
    const struct {
        const char* text;
        char surface;
    } cases[] = {
        {"CLAIMING. FOR THREE YEAR OLDS. SIX FURLONGS. (INNER DIRT). PURSE $20 000.", 'd'},
        {"ALLOWANCE. FOR FILLIES. ONE MILE ON THE TURF OR DIRT. PURSE $1. RAIL.", 'D'},  // DIRT before TURF
        {"MAIDEN. ON THE TURF. SIX FURLONGS", 'T'},  // fewer than four periods: from the first
        {"CLAIMING. SIX FURLONGS. ON THE TURF", 'D'},  // the text after the last period is not searched
        {"CLAIMING ON THE TURF", 'D'},                // no period
        {"STAKES. A. B. C. D. (INNER TURF).", 't'},
        {"hurdles. a. b. c. steeplechase.", 's'},
        {"ALLOWANCE. A. B. C. SYNTHETIC.", 'S'},
    };
    // Streaming c.text names the failing row in the message.
    for (const auto& c : cases) EXPECT_EQ(entrysurface(c.text), c.surface) << c.text;
}

// The expected yards count a mile as 1760 and a furlong as 220. So 1 1/16 miles is 1760 + 110 =
// 1870, and 6 1/2 furlongs is 6.5 × 220 = 1430. In "2 MILES. ... 70 YARDS" the 70 is not added,
// giving 3520. A text with neither a distance phrase nor a digit, or with its phrase past position
// 45, gives 0.
TEST(EntriesHeader, DistanceFromPhrasesOrTheFirstNumber) {
    const struct {
        const char* text;
        float yards;
    } cases[] = {
        {"1 1/16 MILES", 1870},
        {"1 MILE 70 YARDS", 1830},
        {"6 1/2 FURLONGS", 1430},
        {"5F", 1100},
        {"1 1/8 M ", 1980},
        {"1 MILE 70Y", 1830},
        {"2 MILES. FOR 3 YEAR OLDS 70 YARDS", 3520},  // the yards stand in another sentence
        {"400Y", 400},
        {"CLAIMING. FOR THREE YEAR OLDS. SIX FURLONGS. (INNER DIRT).", 1320},
        {"ALLOWANCE. ONE MILE AND SEVENTY YARDS.", 1830},  // the row with the most yards
        {"CLAIMING. FOR THREE YEAR OLDS AND UPWARD WHO. SIX FURLONGS.", 0},  // phrase past 45, no digit
        {"CLAIMING. FOR THREE YEAR OLDS.", 0},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(entryyards(c.text), c.yards) << c.text;
}

// entrygrade rewrites a two-byte type field in place. A "G" or "N" type whose text holds GRADE
// with a Roman or Arabic numeral becomes "G" plus the digit. "N" without a grade stays "N", and
// "A" is left alone even when GRADE appears.
TEST(EntriesHeader, GradesOfAOneLetterStakesType) {
    const struct {
        const char* type;
        const char* text;
        const char* code;
    } cases[] = {
        {"G", "STAKES. GRADE III. FOR THREE YEAR OLDS.", "G3"},
        {"N", "STAKES. GRADE 2.", "G2"},
        {"N", "STAKES. GRADE I.", "G1"},
        {"N", "STAKES.", "N"},
        {"A", "ALLOWANCE. GRADE III.", "A"},
    };
    for (const auto& c : cases) {
        // Two bytes only, so a code like "G3" fills the field completely.
        char type[2];
        store::setfield(type, c.type);
        entrygrade(type, c.text);
        EXPECT_EQ(store::fieldtext(type), c.code) << c.text;
    }
}

// A slash is read as a fraction: 5/2 → 2.5, 8/5 → 1.6. "9-5" keeps only the 9. A zero denominator
// or a non-numeric cell such as "SCR" gives -999.
TEST(EntriesCells, OddsAndHorseNames) {
    const struct {
        const char* cell;
        float odds;
    } odds[] = {{"5/2", 2.5f}, {"9-5", 9.0f}, {"8/5", 1.6f}, {"7", 7.0f}, {"5/0", -999.0f}, {"SCR", -999.0f}};
    for (const auto& c : odds) EXPECT_FLOAT_EQ(entryodds(c.cell), c.odds) << c.cell;

    const struct {
        const char* cell;
        const char* name;
        const char* ident;
    } horses[] = {
        {"SMOKEY RIDGE (IRE)", "SMOKEY RIDGE", "IRE"},
        {"O'Malley's Pride", "OMALLEYS PRIDE", ""},
        {"Far Shore (gb) ", "FAR SHORE", "GB"},
        {"Overlong Suffix (ABCDEFG)", "OVERLONG SUFFIX", "ABCD"},  // cut to its 5-byte field
        {"An Exceedingly Long Horse Name", "AN EXCEEDINGLY LONG HORSE", ""},
    };
    // entryhorse upper-cases the name, drops apostrophes and trailing spaces, and moves a
    // parenthesised suffix into ident. Too-long values are cut: the name after 25 characters, the
    // ident to fit its field with the last byte zero, so "ABCDEFG" keeps "ABCD".
    for (const auto& c : horses) {
        // Zero-initialised, so any byte entryhorse does not write reads as zero. The two non-zero
        // values below would show a write running past the identity.
        store::ANIMAL a{};
        a.rated = 7;
        a.post = 9;
        entryhorse(c.cell, a);
        EXPECT_EQ(store::fieldtext(a.name), c.name) << c.cell;
        // strnlen is capped at the field size, so an ident without a terminator still stops inside
        // the field.
        EXPECT_EQ(std::string(a.ident, strnlen(a.ident, sizeof a.ident)), c.ident) << c.cell;
        EXPECT_EQ(a.ident[sizeof a.ident - 1], 0) << c.cell;
        EXPECT_EQ(a.rated, 7);  // the bytes after the identity are left alone
        EXPECT_EQ(a.post, 9);
    }
}

// The sample has three races: C, A and G3. Every race expects finaltime -1. Starters are counted
// as the run of named slots from slot 0, up to kSlots.
TEST_F(EntriesPage, SampleStoresEveryField) {
    ASSERT_EQ(import(made(std::string(pagegen::sample("entries")))), 1);
    const struct {
        int number;
        const char* type;
        int16_t yards;
        char surface;
        float purse;
        int starters;
    } races[] = {{1, "C", 1320, 'D', 25000, 3}, {2, "A", 1830, 'T', 62000, 2}, {3, "G3", 1870, 'D', 150000, 2}};
    for (const auto& c : races) {
        store::RACE r{};
        ASSERT_TRUE(race(c.number, r)) << c.number;
        EXPECT_EQ(store::fieldtext(r.header.racetype), c.type) << c.number;
        EXPECT_EQ(r.header.distance, c.yards) << c.number;
        EXPECT_EQ(r.header.surface, c.surface) << c.number;
        EXPECT_FLOAT_EQ(r.header.purse, c.purse) << c.number;
        EXPECT_FLOAT_EQ(r.trailer.finaltime, -1.0f);
        EXPECT_FLOAT_EQ(r.header.postrating, 0.0f);  // no card built
        int named = 0;
        while (named < store::kSlots && r.animal[named].name[0]) named++;
        EXPECT_EQ(named, c.starters) << c.number;
    }
    store::RACE r{};
    ASSERT_TRUE(race(1, r));
    // The expected text starts at "FOR" and has "WAGER TYPES: " and the upper-cased wager text
    // appended with no space after the last period. It is cut to the stored length.
    EXPECT_EQ(conditionsof(r), std::string("FOR THREE YEAR OLDS AND UPWARD. (DIRT). PURSE $25 000. CLAIMING PRICE "
                                           "$25 000.WAGER TYPES: $1 EXACTA  $.50 TRIFECTA")
                                   .substr(0, kRaceConditionsChars));
    // Slot 2 holds the race's third starter, program "3".
    const store::ANIMAL& a = r.animal[2];  // "Copper Trail (IRE)"
    EXPECT_EQ(store::fieldtext(a.name), "COPPER TRAIL");
    EXPECT_STREQ(a.ident, "IRE");
    EXPECT_EQ(a.rated, 1);  // the free data set
    EXPECT_EQ(a.post, 3);
    EXPECT_EQ(store::fieldtext(a.program), "3");
    EXPECT_EQ(store::fieldtext(a.jockey), "OSKAR L.");
    EXPECT_EQ(store::fieldtext(a.trainer), "TILDA M.");
    EXPECT_EQ(a.sex, 'G');
    EXPECT_FLOAT_EQ(a.weight, 122.0f);
    EXPECT_FLOAT_EQ(a.mlodds, 4.5f);
    EXPECT_FLOAT_EQ(a.odds, 4.5f);
    EXPECT_EQ(a.x100[0], '0');
    EXPECT_EQ(a.x100[1], '4');
    EXPECT_EQ(a.x108[0], 'B');  // equipment
    EXPECT_EQ(a.x108[1], 'L');  // medication
    EXPECT_EQ(r.animal[1].x108[0], 0);  // no equipment letter
    EXPECT_FLOAT_EQ(r.animal[1].mlodds, 3.0f);  // "3-1"

    // An accepted page is moved from downloads to rebuild/AQU, and the log holds exactly one
    // processing line for it.
    EXPECT_TRUE(exists(home / filed()));
    EXPECT_FALSE(exists(home / downloaded()));
    EXPECT_EQ(log(), std::string("Processing Entry File ") + kName + "\n");
}

// A page with print=1 is processed a second time. The log shows the processing line twice, the
// same three races end up stored, and the page is still filed.
TEST_F(EntriesPage, PrintViewIsHandedOver) {
    ASSERT_EQ(import(made("page print=1\n" + std::string(pagegen::sample("entries")))), 1);
    EXPECT_EQ(stored(), (std::vector<int>{1, 2, 3}));
    const std::string processing = std::string("Processing Entry File ") + kName + "\n";
    EXPECT_EQ(log(), processing + processing);
    EXPECT_TRUE(exists(home / filed()));
}

// A page with marker=none is refused: import returns 0 and no race is stored. No card file or zip
// appears even with buildprograms set, and the downloaded page is left byte for byte as written.
TEST_F(EntriesPage, OtherPagesGiveZeroAndNoCardFile) {
    importstate.buildprograms = 1;
    const std::string bytes = made("page kind=entries marker=none\n"
                                   "race number=1 conditions=\"CLAIMING. SIX FURLONGS.\"\n"
                                   "starter program=1 name=\"Lantern Bay\"\n"
                                   "race number=2 conditions=\"CLAIMING. SIX FURLONGS.\"\n"
                                   "starter program=1 name=\"Lantern Bay\"\n");
    EXPECT_EQ(import(bytes), 0);
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(exists(home / "entprograms/AQU20240105.ENT"));
    EXPECT_FALSE(exists(home / "entprograms/AQU20240105E.ZIP"));
    EXPECT_EQ(readFile(home / downloaded()), bytes);
}

// A refused page leaves the card file an earlier page built for that day.
TEST_F(EntriesPage, RefusedPageKeepsAnEarlierCardFile) {
    // The earlier card file is written first so the test can show the refused page neither
    // overwrites nor deletes it.
    importstate.buildprograms = 1;
    std::filesystem::create_directories(home / "entprograms");
    writeFile(home / "entprograms/AQU20240105.ENT", "earlier card");
    EXPECT_EQ(import(made("page kind=entries marker=none\n"
                          "race number=1 conditions=\"CLAIMING. SIX FURLONGS.\"\n"
                          "starter program=1 name=\"Lantern Bay\"\n")),
              0);
    EXPECT_EQ(readFile(home / "entprograms/AQU20240105.ENT"), "earlier card");
}

// Race 2 carries no table, so importing stops there. Race 1, read before it, stays stored, and
// race 3 is never read. The result is 0: the page stays in downloads, no card files are written,
// and the log names the race that lacked its table.
TEST_F(EntriesPage, RaceWithoutItsTableEndsThePage) {
    importstate.buildprograms = 1;
    EXPECT_EQ(import(made("page kind=entries\n"
                          "race number=1 conditions=\"CLAIMING. SIX FURLONGS.\"\n"
                          "starter program=1 name=\"Lantern Bay\"\n"
                          "race number=2 conditions=\"CLAIMING. SIX FURLONGS.\" notable=1\n"
                          "race number=3 conditions=\"CLAIMING. SIX FURLONGS.\"\n"
                          "starter program=1 name=\"Lantern Bay\"\n")),
              0);
    EXPECT_EQ(stored(), (std::vector<int>{1}));
    EXPECT_TRUE(exists(home / downloaded()));
    EXPECT_FALSE(exists(home / "entprograms/AQU20240105.ENT"));
    EXPECT_FALSE(exists(home / "entprograms/AQU20240105E.ZIP"));
    EXPECT_NE(log().find("\nNo entries table in \\torvroot\\downloads\\AQU20240105E.HTM, Race 2\n"), std::string::npos);
}

TEST_F(EntriesPage, RaceNumbersAndMarks) {
    // A first mark without a number is race 1; a later one belongs to the
    // race before it; numbers outside the key are skipped.
    ASSERT_EQ(import(made("page kind=entries\n"
                          "race number=\"Opening \" conditions=\"CLAIMING. SIX FURLONGS.\"\n"
                          "starter program=1 name=\"Lantern Bay\"\n"
                          "race number=\"Feature \" conditions=\"ALLOWANCE. SIX FURLONGS.\"\n"
                          "starter program=1 name=\"Other Bay\"\n"
                          "race number=100 conditions=\"CLAIMING. SIX FURLONGS.\"\n"
                          "starter program=1 name=\"Lantern Bay\"\n"
                          "race number=0 conditions=\"CLAIMING. SIX FURLONGS.\"\n"
                          "starter program=1 name=\"Lantern Bay\"\n")),
              1);
    // Only race 1 is stored. Its first slot holds the first race's starter, while 100 and 0 each
    // leave a skip line in the log.
    EXPECT_EQ(stored(), (std::vector<int>{1}));
    store::RACE r{};
    ASSERT_TRUE(race(1, r));
    EXPECT_EQ(store::fieldtext(r.animal[0].name), "LANTERN BAY");
    const std::string text = log();
    EXPECT_NE(text.find("\nRace number unreadable in \\torvroot\\downloads\\AQU20240105E.HTM: taken as race 1\n"),
              std::string::npos)
        << text;
    for (const char* number : {"100", "0"})
        EXPECT_NE(text.find(std::string("\nRace number ") + number +
                            " in \\torvroot\\downloads\\AQU20240105E.HTM is outside 1..99: race skipped\n"),
                  std::string::npos)
            << number;
    // The last race read was race 1: the page stays where it is.
    EXPECT_TRUE(exists(home / downloaded()));
}

// "MAIDEN SPECIAL WEIGHT" gives type "S" and "ONE MILE" gives 1760 yards. With no surface word the
// surface is 'D'. The program "1A" is kept as written and 5/2 becomes 2.5. Like the previous test,
// the page stays in downloads and is not filed.
TEST_F(EntriesPage, PageOfRaceOneAloneStaysWhereItIs) {
    ASSERT_EQ(import(made("page kind=entries\n"
                          "race number=1 conditions=\"MAIDEN SPECIAL WEIGHT. ONE MILE. FOR TWO YEAR OLDS.\" "
                          "wagertypes=\"$1 Exacta\"\n"
                          "starter program=1A name=\"Lantern Bay\" odds=5/2\n")),
              1);
    store::RACE r{};
    ASSERT_TRUE(race(1, r));
    EXPECT_EQ(store::fieldtext(r.header.racetype), "S");
    EXPECT_EQ(r.header.distance, 1760);
    EXPECT_EQ(r.header.surface, 'D');
    EXPECT_EQ(store::fieldtext(r.animal[0].program), "1A");
    EXPECT_FLOAT_EQ(r.animal[0].odds, 2.5f);
    // Both the type and the distance sentences are absent from the stored conditions, which start
    // at "FOR".
    EXPECT_EQ(conditionsof(r), "FOR TWO YEAR OLDS.WAGER TYPES: $1 EXACTA");
    EXPECT_TRUE(exists(home / downloaded()));
    EXPECT_FALSE(exists(home / filed()));
}

// Stores one outing and one workout for HARBOR LIGHT before importing, so the card built with
// buildprograms carries them. The card is then read back in a fresh home to check the counts it
// restores.
TEST_F(EntriesPage, CardFileCarriesTheRacesAndHistories) {
    // An earlier outing and workout of one starter.
    const store::RACEDB& db = store::racedb;
    store::OUTING o{};
    std::memcpy(o.date, "20231201", 8);
    o.packeddate = store::packdate(2023, 12, 1);
    std::memcpy(o.track, "AQU", 3);
    o.distance = 1320;
    o.surface = 'D';
    o.odds = 3.0f;
    char key[store::kKeyWorkArea];
    // Outings and workouts are both keyed by horse name and packed date. The key is also copied
    // into the record's own key field.
    ASSERT_TRUE(store::makeoutingkey(key, sizeof key, "HARBOR LIGHT", o.packeddate));
    store::setfield(o.key, key);
    ASSERT_GT(store::storebykey(db.outingskey, db.outings, int32_t(sizeof o), key, &o, 1), 0);
    store::WORKOUT w{};
    std::memcpy(w.date, "20231220", 8);
    w.packeddate = store::packdate(2023, 12, 20);
    store::setfield(w.track, "AQU");
    w.distance = 880;
    w.time = 48.2f;
    ASSERT_TRUE(store::makeoutingkey(key, sizeof key, "HARBOR LIGHT", w.packeddate));
    store::setfield(w.key, key);
    ASSERT_GT(store::storebykey(db.workoutskey, db.workouts, int32_t(sizeof w), key, &w, 1), 0);

    importstate.buildprograms = 1;
    ASSERT_EQ(import(made(std::string(pagegen::sample("entries")))), 1);
    // With buildprograms set, the card exists only inside the zip; no bare .ENT is left behind.
    // Race 1 gets a postrating of -999.
    EXPECT_FALSE(exists(home / "entprograms/AQU20240105.ENT"));
    ASSERT_TRUE(exists(home / "entprograms/AQU20240105E.ZIP"));
    store::RACE r{};
    ASSERT_TRUE(race(1, r));
    EXPECT_FLOAT_EQ(r.header.postrating, -999.0f);
    // The databases are closed before the archive is unpacked and before the fresh home opens its
    // own.
    store::closedatabases();

    std::vector<std::string> files;
    std::string error;
    ASSERT_TRUE(platform::extractArchive("\\torvroot\\entprograms\\AQU20240105E.ZIP", "\\torvroot\\unpacked",
                                         platform::archivePassword(), files, error))
        << error;
    const std::string card = readFile(home / "unpacked/AQU20240105.ENT");
    // The card file is the records laid end to end and nothing else: three RACE records, one
    // OUTING and one WORKOUT.
    ASSERT_EQ(card.size(), 3 * sizeof(store::RACE) + sizeof(store::OUTING) + sizeof(store::WORKOUT));

    // A new home, so importing the card starts from empty databases rather than meeting the
    // records stored above.
    testsupport::TempHome fresh;
    writeFile(fresh / "AQU20240105.ENT", card);
    ASSERT_EQ(store::opendatabases(0), 1) << store::racedb.lasterror;
    store::tracklist(0, {}, 0);
    const CARDIMPORT n = importcardfile("\\torvroot\\AQU20240105.ENT", 0);
    EXPECT_EQ(n.races, 3);
    EXPECT_EQ(n.outings, 1 + 7);  // and a race-day outing a starter (the free set)
    EXPECT_EQ(n.workouts, 1);
    ASSERT_TRUE(race(3, r));
    EXPECT_EQ(store::fieldtext(r.animal[1].name), "RIVER BALLAD");
    EXPECT_FLOAT_EQ(r.header.postrating, -999.0f);
    store::closedatabases();
    // The key files are checked only after the databases are closed.
    storetest::checkKeyFiles();
}

// Stores an earlier win for the sample's first jockey and adds its jockey and trainer keys, so the
// import can find that ride. The loop then imports the sample twice. With racedb.rebuilt set, the
// recent counts stay 0; with it clear, they show one start and one win.
TEST_F(EntriesPage, JockeyStatisticsCarriedUnlessRebuilding) {
    // An earlier ride of the sample's first jockey, won, with its key.
    store::RACE earlier{};
    ASSERT_TRUE(store::makeracekey(earlier.header.key, "AQU", "20240104", 1));
    store::setfield(earlier.animal[0].name, "EARLIER HORSE");
    store::setfield(earlier.animal[0].jockey, "MARA V.");
    // Slot 0 of the earlier race is marked as finishing first.
    earlier.trailer.finish[0] = 1;
    const store::RACEDB& db = store::racedb;
    const int64_t recno = store::storebykey(db.raceskey, db.races, int32_t(sizeof earlier), earlier.header.key,
                                            &earlier, 1);
    ASSERT_GT(recno, 0);
    addjocktrainerkeys(earlier, recno);

    for (const int rebuilt : {1, 0}) {
        store::racedb.rebuilt = rebuilt;
        ASSERT_EQ(import(made(std::string(pagegen::sample("entries")))), 1);
        store::RACE r{};
        ASSERT_TRUE(race(1, r));
        EXPECT_EQ(store::fieldtext(r.animal[0].jockey), "MARA V.");
        EXPECT_EQ(int(r.animal[0].jockeyrecent[store::kStarts]), rebuilt ? 0 : 1) << rebuilt;
        EXPECT_EQ(int(r.animal[0].jockeyrecent[store::kWins]), rebuilt ? 0 : 1) << rebuilt;
    }
}
