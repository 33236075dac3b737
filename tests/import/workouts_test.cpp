// Workouts pages (pagegen) through the workouts importer: the stored
// WORKOUT records, read back by key, where the page ends up, and the log.
#include "engine/charterrors.h"
#include "import/html/entries.h"
#include "import/html/importpage.h"
#include "import/html/page.h"
#include "import/html/workouts.h"
#include "import/importstate.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/import/pagefixture.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/pagegen/pagegen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace importer;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The sample's records are expected with track AQU and date 20240105, the same letters and digits
// as this page name.
constexpr const char* kName = "AQU20240105W.HTM";
// The test writes pages to home/downloads, so this backslash folder resolves under the test home,
// as do the rebuild paths checked later.
constexpr const char* kFolder = "\\torvroot\\downloads";
// The default date for workout(); it forms the date part of each key that makeoutingkey builds.
constexpr int32_t kPacked = store::packdate(2024, 1, 5);

using pagetest::made;

class WorkoutsPage : public pagetest::PageImportTest {
protected:
    void SetUp() override {
        PageImportTest::SetUp();
        // Rejected pages end up in rebuild\INVALID, so the folder is made before any import.
        platform::makeFolder("\\torvroot\\rebuild\\INVALID");
    }
    // Every import expects importpage to return 1, even for the rejected pages in
    // PagesWithoutBlocksOrCutOffGoToInvalid. So 1 does not mean the page was accepted; where the
    // page landed shows that.
    void import(const std::string& bytes, const char* name = kName) {
        writeFile(home / ("downloads/" + std::string(name)), bytes);
        EXPECT_EQ(importpage(describepage(kFolder, name)), 1);
        // The chart log is closed after each import, before log() reads it.
        engine::closechartlog();
    }
    // The stored workout of a horse on the page's day; false when none.
    bool workout(const std::string& horse, store::WORKOUT& w, int32_t packed = kPacked) {
        // The key combines the horse name with the packed date.
        char key[store::kKeyWorkArea];
        EXPECT_TRUE(store::makeoutingkey(key, sizeof key, horse, packed));
        const store::RACEDB& db = store::racedb;
        // Asks for a single record and is true only when exactly one comes back, so a missing key
        // gives false, not a stale w.
        return store::readbykey(db.workoutskey, db.workouts, int32_t(sizeof w), key, &w, 1) == 1;
    }
    // Workout records in the data file (its sentinel left out).
    int64_t stored() {
        const int fd = platform::openFile(store::kWorkoutsFile, platform::kOpenRead);
        // The data file holds one sentinel record beside the workouts. A file the size of 8
        // WORKOUT records therefore counts as 7.
        const int64_t n = platform::fileSize(fd) / int64_t(sizeof(store::WORKOUT)) - 1;
        platform::closeFile(fd);
        return n;
    }
};

} // namespace

// Minutes before a colon count 60 seconds each: "1:01.40" is 60 + 1.40 = 61.4; without a colon the
// text is plain seconds.
TEST(WorkoutTime, MinutesBeforeTheColon) {
    const struct {
        const char* text;
        float seconds;
    } cases[] = {{"1:01.40", 61.4f}, {"48.20", 48.2f}, {"2:00.00", 120.0f}, {"12.00", 12.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(workouttime(c.text), c.seconds) << c.text;
}

// Only four horses are checked here, but the whole sample stores seven records, as stored() shows
// below.
TEST_F(WorkoutsPage, SampleStoresEveryField) {
    import(made(std::string(pagegen::sample("workouts"))));
    const struct {
        const char* horse;
        int16_t yards;
        float time;
        char surface;
        const char* condition;
        const char* kind;
        const char* ident;
    } cases[] = {
        {"HARBOR LIGHT", 880, 48.2f, 'D', "FT", "B", ""},
        {"COPPER TRAIL", 880, 47.8f, 'D', "FT", "BG", "IRE"},
        {"NORTHERN VERSE", 1100, 61.4f, 'T', "FM", "B", ""},  // "Inner Turf"
        {"RIVER BALLAD", 1320, 74.0f, 'D', "", "HG", ""},     // no surface or track line
    };
    for (const auto& c : cases) {
        store::WORKOUT w{};
        ASSERT_TRUE(workout(c.horse, w)) << c.horse;
        EXPECT_EQ(std::string(w.date, 8), "20240105");
        EXPECT_EQ(w.packeddate, kPacked);
        EXPECT_EQ(std::string(w.track), "AQU");
        EXPECT_EQ(w.distance, c.yards) << c.horse;
        EXPECT_FLOAT_EQ(w.time, c.time) << c.horse;
        EXPECT_EQ(w.course[0], c.surface) << c.horse;
        EXPECT_EQ(store::fieldtext(w.condition), c.condition) << c.horse;
        EXPECT_EQ(store::fieldtext(w.text), c.kind) << c.horse;
        EXPECT_EQ(std::string(w.ident), c.ident) << c.horse;
        // A fresh import leaves the second course byte and both flags at zero.
        EXPECT_EQ(w.course[1], 0);
        EXPECT_EQ(w.excluded, 0);
        EXPECT_EQ(w.nocount, 0);
    }
    EXPECT_EQ(stored(), 7);
    // An accepted page is moved, not copied: it appears under rebuild/AQU and is gone from
    // downloads.
    EXPECT_TRUE(exists(home / (std::string("rebuild/AQU/") + kName)));
    EXPECT_FALSE(exists(home / (std::string("downloads/") + kName)));
    EXPECT_EQ(log(), std::string("Processing Workout ") + kName + "\n");
}

// Both workouts of Lantern Bay share one key, so the second block's record is the one kept. Five
// furlongs gives 5 × 220 = 1100 yards, and stored() stays at 1.
TEST_F(WorkoutsPage, SecondWorkoutOfTheDayReplacesTheFirst) {
    import(made("page kind=workouts name=CD20240105W.HTM track=CD\n"
                "block distance=\"Three Furlongs\" surface=Dirt track=Good\n"
                "workout name=\"Lantern Bay\" time=36.40\n"
                "block distance=\"Five Furlongs\" surface=Synthetic track=Sloppy\n"
                "workout name=\"Lantern Bay\" time=1:02.00 kind=H\n"),
           "CD20240105W.HTM");
    store::WORKOUT w{};
    ASSERT_TRUE(workout("LANTERN BAY", w));
    EXPECT_EQ(w.distance, 1100);
    EXPECT_FLOAT_EQ(w.time, 62.0f);
    EXPECT_EQ(w.course[0], 'S');
    EXPECT_EQ(store::fieldtext(w.condition), "SY");
    // A two-letter track fills the four-byte field with a blank and then a zero byte.
    EXPECT_EQ(std::memcmp(w.track, "CD \0", 4), 0);  // two letters padded with a blank
    EXPECT_EQ(stored(), 1);
    EXPECT_TRUE(exists(home / "rebuild/CD/CD20240105W.HTM"));
}

TEST_F(WorkoutsPage, SkippedAndLoggedWorkouts) {
    const std::string longname = "Abcdefghij Klmnopqrst Uvwxyzabcd Efghijk";  // 40 characters
    import(made("page kind=workouts\n"
                "block distance=\"Nine Parsecs\" surface=Dirt\n"  // no distance phrase: skipped
                "workout name=\"Lost Block\" time=48.00\n"
                "block distance=\"Four Furlongs\" surface=Dirt\n"
                "workout name=\"Unnamed Colt (Ire)\" time=48.00\n"
                "workout name=\"" + longname + "\" time=47.00\n"
                "workout name=\"Plain Sailing\" time=49.00\n"));
    store::WORKOUT w{};
    // The "Nine Parsecs" block has no distance phrase, so its workout is skipped.
    EXPECT_FALSE(workout("LOST BLOCK", w));
    // The "(Ire)" name is not found under "UNNAMED COLT".
    EXPECT_FALSE(workout("UNNAMED COLT", w));
    ASSERT_TRUE(workout("PLAIN SAILING", w));
    // The long name is logged with its whole key and stored under the name's
    // first 25 characters, as the race loader looks it up.
    ASSERT_TRUE(workout("ABCDEFGHIJ KLMNOPQRST UVW", w));
    // The stored key keeps 25 name characters before the date part.
    EXPECT_STREQ(w.key, "ABCDEFGHIJ KLMNOPQRST UVW-07e80105");
    EXPECT_FLOAT_EQ(w.time, 47.0f);
    // Only Plain Sailing and the long name are stored.
    EXPECT_EQ(stored(), 2);
    // The logged key is the 40-character name, a dash and eight date characters: 40 + 1 + 8 = 49.
    EXPECT_NE(log().find("ABCDEFGHIJ KLMNOPQRST UVWXYZABCD EFGHIJK-07e80105 is 49 characters long, exceeds test limit\n"),
              std::string::npos)
        << log();
}

TEST_F(WorkoutsPage, WorkoutIsKeyedByTheNameItsEntryStores) {
    // Names the pages print with characters a key drops; the entries
    // importer stores the starter under the same name, so the workout joins.
    const struct {
        const char* printed;
        const char* key;
    } cases[] = {
        {"O'Brien's Day (IRE)", "OBRIENS DAY"},
        {"St. Elmo-Fire", "ST ELMOFIRE"},
        {"Plain Sailing", "PLAIN SAILING"},
    };
    std::string page = "page kind=workouts\nblock distance=\"Four Furlongs\"\n";
    for (const auto& c : cases) page += std::string("workout name=\"") + c.printed + "\" time=48.00\n";
    import(made(page));
    for (const auto& c : cases) {
        store::ANIMAL entered{};
        // entryhorse gives the name the entries importer would store. The workout must be readable
        // under that same text, or the two would not join.
        entryhorse(c.printed, entered);
        EXPECT_EQ(store::fieldtext(entered.name), c.key) << c.printed;
        store::WORKOUT w{};
        EXPECT_TRUE(workout(c.key, w)) << c.printed;
    }
    store::WORKOUT w{};
    ASSERT_TRUE(workout("OBRIENS DAY", w));
    // The ident field may fill its bytes without a terminating zero, so its length is taken with
    // strnlen. "(IRE)" leaves "IRE" there.
    EXPECT_EQ(std::string(w.ident, strnlen(w.ident, sizeof w.ident)), "IRE");
    EXPECT_EQ(stored(), 3);
}

TEST_F(WorkoutsPage, PagesWithoutBlocksOrCutOffGoToInvalid) {
    import(made("page kind=workouts\n"));
    EXPECT_TRUE(exists(home / (std::string("rebuild/INVALID/") + kName)));
    EXPECT_EQ(stored(), 0);

    // The blocks before the cut one are stored.
    import(made("page kind=workouts\n"
                "block distance=\"Four Furlongs\"\nworkout name=\"Harbor Light\" time=48.20\n"
                "block distance=\"Five Furlongs\"\nworkout name=\"Quiet Meadow\" time=1:01.00\n"
                "interrupted\n"));
    store::WORKOUT w{};
    EXPECT_TRUE(workout("HARBOR LIGHT", w));
    // The block cut off by "interrupted" stores nothing, while the earlier Harbor Light block is
    // kept. The page as a whole still goes to INVALID rather than to its track folder.
    EXPECT_FALSE(workout("QUIET MEADOW", w));
    EXPECT_TRUE(exists(home / (std::string("rebuild/INVALID/") + kName)));
    EXPECT_FALSE(exists(home / (std::string("rebuild/AQU/") + kName)));
}
