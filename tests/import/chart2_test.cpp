// Result charts of the second layout on pagegen pages: each race read and
// stored, as the end-of-race hook sees it and as the store holds it after.
#include "engine/charterrors.h"
#include "import/html/chart.h"
#include "import/html/page.h"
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
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace importer;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Tests import a built page text, either the pagegen sample or a card put together with race(),
// through the Chart2 fixture. They then check four things: the CHARTRACE records the record hook
// gathers in seen, the lines of the chart log, the rebuild folder the page file ends up in, and
// the races and outings read back from the store. Chart2 clears seen around each test and installs
// record as chartraceend before any import. The table-driven tests clear seen and call
// engine::closechartlog before every import, so sizes and counts refer to that one page.
constexpr const char* kName = "BEL20240106C.HTM";

using pagetest::finishes;
using pagetest::record;
using pagetest::seen;
using pagetest::slotnames;

// sizeof needs a real array here, so FIELD only works on fixed char fields, never on pointers, and
// fieldstring always gets the field's full width.
#define FIELD(f) pagetest::fieldstring(f, sizeof f)

// The search restarts one character past each hit, so overlapping matches count: "aa" in "aaa"
// gives 2.
int count(const std::string& log, const std::string& line) {
    int n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) n++;
    return n;
}

class Chart2 : public pagetest::ChartImportTest {
protected:
    // The page name, track and date given here are the ones every log key and store lookup below
    // relies on.
    Chart2() : ChartImportTest(kName, "BEL", "20240106") {}
    // seen is cleared before the base SetUp so nothing from an earlier test is counted. Installing
    // record as chartraceend is what fills seen as races finish converting. The INVALID rebuild
    // folder is created so a rejected page has somewhere to be moved.
    void SetUp() override {
        seen.clear();
        ChartImportTest::SetUp();
        chartraceend = record;
        platform::makeFolder("\\torvroot\\rebuild\\INVALID");
    }
    void TearDown() override {
        ChartImportTest::TearDown();
        seen.clear();
    }
    void import(const std::string& description) { importdescribed(description, true); }
    // True when the page file kName sits in home/rebuild/<folder>, which is where a converted page
    // is filed by track and a rejected one under INVALID.
    bool moved(const char* folder) const { return exists(home / (std::string("rebuild/") + folder + "/" + kName)); }
};

// The nine slots are win, place and show for each of the first three finishers. In the sample's
// race 1, {6.20, 3.40, 2.60, 0, 4.00, 2.80, 0, 0, 3.20} means the second finisher has no win pay
// and the third only a show pay.
std::vector<float> pays(const store::RACE& race) {
    std::vector<float> out(9);
    std::memcpy(out.data(), race.trailer.pays, sizeof race.trailer.pays);  // the record is packed
    return out;
}

TEST_F(Chart2, SampleCardReadAndStored) {
    import(std::string(pagegen::sample("chart2")));
    // ASSERT stops the test here so that seen[0] to seen[2] below always exist.
    ASSERT_EQ(seen.size(), 3u) << log();
    EXPECT_EQ(log().find("BAD RACE"), std::string::npos) << log();
    for (int n = 1; n <= 3; n++)
        EXPECT_EQ(count(log(), "Chart BEL20240106C.HTM Race " + std::to_string(n) + " Converted OK!\n"), 1) << log();
    // A page whose races all convert is filed under its track's folder.
    EXPECT_TRUE(moved("BEL"));

    // Race 1: header, starters, calls and margins, payoffs, comments, trainers.
    const CHARTRACE& w = *seen[0];
    const store::RACEHEADER& h = w.race.header;
    // Unary + turns the packed member into a plain value, so gtest never binds a reference to an
    // unaligned field.
    EXPECT_EQ(+h.distance, 1320);
    EXPECT_EQ(h.surface, 'D');
    EXPECT_EQ(FIELD(h.racetype), "C");
    EXPECT_FLOAT_EQ(+h.purse, 25000.0f);
    // The conditions text is read straight from the race bytes at kRaceConditionsAt, with one
    // extra byte for the terminator.
    EXPECT_EQ(pagetest::fieldstring(reinterpret_cast<const char*>(&w.race) + kRaceConditionsAt, kRaceConditionsChars + 1),
              "THREE YEAR OLDS AND UPWARD");
    EXPECT_EQ(w.rows, 3);
    EXPECT_EQ(slotnames(w.race),
              (std::vector<std::string>{"BRIGHT EMBER#1", "TIDEWATER SONG#2", "FLINT HARBOR#3"}));
    // Four slots are asked for but only three horses ran, so the fourth finish is 0.
    EXPECT_EQ(finishes(w.race, 4), (std::vector<int>{1, 2, 3, 0}));
    // Row 2 is FLINT HARBOR, the third slot.
    const store::OUTING& o = w.outings[2];
    EXPECT_EQ(o.position[store::kCallStart], 2);
    // 1/4, 1/2, the stretch (third call), the finish (fourth call).
    EXPECT_EQ(std::vector<int>(o.position + 1, o.position + 5), (std::vector<int>{2, 3, 3, 3}));
    EXPECT_EQ(o.position[store::kCallStretch], 3);
    EXPECT_EQ(o.position[store::kCallFinish], 3);
    EXPECT_FLOAT_EQ(+o.gap[2][store::kGapLead], 3.0f);
    EXPECT_FLOAT_EQ(+o.gap[store::kCallFinish][store::kGapLead], 0.25f);
    EXPECT_FLOAT_EQ(+o.odds, 5.40f);
    EXPECT_EQ(o.x18, 0);
    EXPECT_EQ(w.outings[0].x18, 1);
    EXPECT_FLOAT_EQ(+w.outings[0].odds, 2.10f);
    EXPECT_EQ(o.x76, 'B');
    EXPECT_EQ(o.x77[0], 'F');
    EXPECT_EQ(+o.weight, 122);
    EXPECT_EQ(FIELD(o.jockey), "OSKAR L.");
    EXPECT_EQ(FIELD(o.trainer), "TILDA M.");
    EXPECT_EQ(FIELD(o.condition), "FT");
    EXPECT_EQ(FIELD(w.race.trailer.x24).substr(0, 2), "FT");
    // x419 holds the race's weather text, in upper case, in the outing.
    EXPECT_EQ(pagetest::fieldstring(reinterpret_cast<const char*>(o.x419), 18), "CLEAR");
    EXPECT_EQ(FIELD(o.comment), "chased and bmpd late.");
    // Only FLINT HARBOR's row has trouble set.
    EXPECT_EQ(std::vector<int>({w.outings[0].trouble, w.outings[1].trouble, o.trouble}),
              (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(o.fieldsize, 3);
    EXPECT_EQ(pays(w.race), (std::vector<float>{6.20f, 3.40f, 2.60f, 0, 4.00f, 2.80f, 0, 0, 3.20f}));
    EXPECT_FLOAT_EQ(+w.race.trailer.exacta, 9.20f);
    EXPECT_FLOAT_EQ(+w.race.trailer.trifecta, 22.15f);
    EXPECT_FLOAT_EQ(+w.race.trailer.finaltime, 71.80f);
    EXPECT_EQ(FIELD(w.race.animal[0].trainer), "DORIAN H.");
    EXPECT_EQ(FIELD(w.race.animal[0].jockey), "MARA V.");

    // Race 2: a dead heat for second ("DH-" names) follows the payoff order;
    // a mile's four splits leave none for the stretch column.
    const CHARTRACE& dh = *seen[1];
    EXPECT_EQ(slotnames(dh.race),
              (std::vector<std::string>{"VELVET COMPASS#1", "MORNING LEDGER#2", "SAFFRON GATE#3"}));
    EXPECT_EQ(FIELD(dh.outings[1].jockey), "PETRA D.");
    // MORNING LEDGER holds slot 2 but finished third, while SAFFRON GATE holds slot 3 and finished
    // second.
    EXPECT_EQ(finishes(dh.race, 3), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(pays(dh.race), (std::vector<float>{5.60f, 3.00f, 2.20f, 0, 3.60f, 2.60f, 0, 0, 2.40f}));
    EXPECT_EQ(dh.race.header.surface, 'T');
    EXPECT_EQ(+dh.race.header.distance, 1760);
    EXPECT_EQ(FIELD(dh.race.header.racetype), "A");
    // kNoPosition marks a call that the chart did not give.
    EXPECT_EQ(dh.outings[0].position[store::kCallStretch], kNoPosition);
    // Positions 1 to 4 of the third row read 3, 3, 3, then 2.
    EXPECT_EQ(std::vector<int>(dh.outings[2].position + 1, dh.outings[2].position + 5),
              (std::vector<int>{3, 3, 3, 2}));

    // Race 3: its own race name and grade; race 1 took none of them.
    EXPECT_EQ(FIELD(seen[2]->race.header.racetype), "G2");
    EXPECT_NE(std::string(seen[2]->conditions).find("LANTERN STAKES"), std::string::npos);
    // Each race's conditions carry only its own race name.
    EXPECT_EQ(std::string(seen[0]->conditions).find("RACE NAME"), std::string::npos);
    EXPECT_EQ(std::string(seen[1]->conditions).find("LANTERN"), std::string::npos);

    // Read back from the store.
    for (int number = 1; number <= 3; number++) {
        store::RACE stored;
        ASSERT_TRUE(storedrace(number, stored)) << number;
        // A byte-for-byte match shows the store keeps exactly the record the hook saw.
        EXPECT_EQ(std::memcmp(&stored, &seen[size_t(number - 1)]->race, sizeof stored), 0) << number;
    }
    store::OUTING back;
    // The outing is found by horse name, and racenumber ties it back to its race: FLINT HARBOR to
    // 1, SAFFRON GATE to 2.
    ASSERT_TRUE(storedouting("FLINT HARBOR", back));
    EXPECT_EQ(FIELD(back.comment), "chased and bmpd late.");
    EXPECT_EQ(back.trouble, 1);
    EXPECT_EQ(back.racenumber, 1);
    ASSERT_TRUE(storedouting("SAFFRON GATE", back));
    EXPECT_EQ(back.racenumber, 2);
}

// One race of a card: the header given, two starters and their payoffs.
std::string race(int number, const std::string& extra, const std::string& starters = "") {
    const std::string two =
        "starter program=1 post=1 name=\"Alpha Brook\" jockey=\"Vance Mara\" start=1 calls=\"1^1,1^1,1^1\" "
        "finish=\"1^1\" time=71.80 odds=2.00\n"
        "starter program=2 post=2 name=\"Beta Field\" jockey=\"Keller Ines\" start=2 calls=\"2^1,2^1,2^1\" "
        "finish=\"2^1\" time=72.00 odds=3.00\n"
        "payoff program=1 win=6.00 place=3.00 show=2.00\npayoff program=2 place=4.00 show=2.50\n"
        "wager type=\"$1 Exacta\" combo=\"1-2\" payoff=9.00\n";
    return "race number=" + std::to_string(number) +
           " conditions=\"SIX FURLONGS ON THE DIRT. CLAIMING. FOR THREE YEAR OLDS.\" purse=20000 "
           "fractions=\"22.91, 46.77, 58.90\" final=\"1:11.80\" weather=\"Clear\" track=\"Fast\" " +
           extra + "\n" + (starters.empty() ? two : starters);
}

// The header line every card in the table tests begins with.
const std::string kPage = "page kind=chart2 track=BEL date=20240106\n";

// stored is compared with seen.size() and bad with the count of "BAD RACE" in the log. check may
// be null.
struct CASE {
    const char* what;
    std::string page;
    int stored;  // races that reach the end
    int bad;     // "BAD RACE" lines
    void (*check)(const std::vector<std::unique_ptr<CHARTRACE>>& races, const std::string& log);
};

// The people of a race carry their statistics from their rides earlier on
// the card, with or without entries, and the stored race holds them.
TEST_F(Chart2, StatisticsCarriedFromEarlierRides) {
    import(std::string(pagegen::sample("chart2")));
    // The counts are checked on the stored race 3, not on the hook's copy.
    ASSERT_EQ(seen.size(), 3u) << log();
    store::RACE race3;
    ASSERT_TRUE(storedrace(3, race3));
    // The ANIMAL is packed: its counts are read one by one, by value.
    auto recent = [](const store::ANIMAL& a) {
        return std::vector<int>({a.jockeyrecent[0], a.jockeyrecent[1], a.jockeyrecent[2], a.jockeyrecent[3],
                                 a.trainerrecent[0], a.trainerrecent[1], a.trainerrecent[2], a.trainerrecent[3]});
    };
    // Cedar Refrain: Mara rode and Dorian trained the winner of race 1, one
    // start and one win each.
    EXPECT_EQ(FIELD(race3.animal[1].jockey), "MARA V.");
    // The two cases fix the order of each four: starts, wins, places. Here {1,1,0,0} is one start
    // and one win.
    EXPECT_EQ(recent(race3.animal[1]), (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0}));
    // Iron Quarry: Brandt and Quill had Saffron Gate, second in the dead
    // heat of race 2: one start, one place.
    EXPECT_EQ(FIELD(race3.animal[0].jockey), "LENA B.");
    EXPECT_EQ(recent(race3.animal[0]), (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0}));
    // Their first rides of the card start from nothing.
    store::RACE race1;
    ASSERT_TRUE(storedrace(1, race1));
    // Race 1's first starter has no earlier ride, so all eight counts are 0.
    EXPECT_EQ(recent(race1.animal[0]), std::vector<int>(8, 0));
}

TEST_F(Chart2, EdgeCasesAndMends) {
    // 200 characters, far past the 79 the conditions field keeps.
    const std::string longfor(200, 'X');
    const CASE cases[] = {
        {"the second of three races without its horse table", kPage + race(1, "") + race(2, "notable=1") + race(3, ""),
         2, 1,
         [](const std::vector<std::unique_ptr<CHARTRACE>>& r, const std::string& log) {
             // Race 2 is rejected, yet race 3 after it is still read and stored.
             EXPECT_EQ(r[0]->racenumber, 1);
             EXPECT_EQ(r[1]->racenumber, 3);
             EXPECT_NE(log.find("Unable to Convert Race BEL 20240106-02"), std::string::npos);
         }},
        {"a race without its own race name takes none from the race before",
         kPage + race(1, "racename=\"Orchard Handicap\" grade=3") + race(2, ""), 2, 0,
         [](const std::vector<std::unique_ptr<CHARTRACE>>& r, const std::string&) {
             EXPECT_NE(std::string(r[0]->conditions).find("ORCHARD HANDICAP"), std::string::npos);
             EXPECT_EQ(FIELD(r[0]->race.header.racetype), "G3");  // "GRADE: 3" is tried before "CLAIMING"
             EXPECT_EQ(std::string(r[1]->conditions).find("ORCHARD"), std::string::npos);
         }},
        {"a 200-character sentence after FOR is cut to 79",
         kPage + "race number=1 conditions=\"SIX FURLONGS ON THE DIRT. CLAIMING. FOR " + longfor +
             ".\" fractions=\"22.91, 46.77, 58.90\" final=\"1:11.80\"\n" +
             race(1, "").substr(race(1, "").find('\n') + 1),
         1, 0,
         [](const std::vector<std::unique_ptr<CHARTRACE>>& r, const std::string&) {
             // The field keeps 79 X's and nothing more, so the text is cut before the closing
             // period.
             const char* field = reinterpret_cast<const char*>(&r[0]->race) + kRaceConditionsAt;
             EXPECT_EQ(pagetest::fieldstring(field, kRaceConditionsChars + 1), std::string(79, 'X'));
         }},
        {"a 30-character weather text keeps 18", kPage + race(1, "weather=\"Partly cloudy with a cool breeze\""), 1, 0,
         [](const std::vector<std::unique_ptr<CHARTRACE>>& r, const std::string&) {
             // Reading 19 bytes shows that the stored weather stops at 18 characters, upper-cased.
             EXPECT_EQ(pagetest::fieldstring(reinterpret_cast<const char*>(r[0]->outings[1].x419), 19), "PARTLY CLOUDY WITH");
         }},
        {"a post of 0 makes the race bad",
         kPage + race(1, "", "starter program=1 post=0 name=\"Alpha Brook\" finish=1 odds=2.00\n"
                             "payoff program=1 win=6.00 place=3.00 show=2.00\n"),
         0, 1, nullptr},
        {"a post of 25 makes the race bad",
         kPage + race(1, "", "starter program=1 post=25 name=\"Alpha Brook\" finish=1 odds=2.00\n"
                             "payoff program=1 win=6.00 place=3.00 show=2.00\n"),
         0, 1, nullptr},
        {"race numbers 0 and 100 make their races bad", kPage + race(0, "") + race(100, "") + race(7, ""), 1, 2,
         [](const std::vector<std::unique_ptr<CHARTRACE>>& r, const std::string&) { EXPECT_EQ(r[0]->racenumber, 7); }},
        {"a dead-heated name with its jockey in parentheses and a starred favourite",
         kPage + race(1, "", "starter program=1 post=1 mark=DH name=\"Alpha Brook\" jockey=\"Vance Mara\" "
                             "finish=1 odds=4.50 favorite=1\n"
                             "payoff program=1 win=6.00 place=3.00 show=2.00\n"),
         1, 0,
         [](const std::vector<std::unique_ptr<CHARTRACE>>& r, const std::string&) {
             // The DH mark leaves the key starting "ALPHA BROOK-", and "Vance Mara" is stored
             // surname first as "MARA V.". favorite=1 gives x18 a value of 1.
             const store::OUTING& o = r[0]->outings[0];
             EXPECT_EQ(FIELD(o.key).substr(0, 12), "ALPHA BROOK-");
             EXPECT_EQ(FIELD(o.jockey), "MARA V.");
             EXPECT_EQ(o.x18, 1);
             EXPECT_FLOAT_EQ(+o.odds, 4.50f);
         }},
        {"a name longer than 25 is cut",
         kPage + race(4, "", "starter program=1 post=1 name=\"Abcdefghij Klmnopqrst Uvwxyz Extra\" finish=1 "
                             "odds=2.00\npayoff program=1 win=6.00 place=3.00 show=2.00\n"),
         1, 0,
         [](const std::vector<std::unique_ptr<CHARTRACE>>& r, const std::string&) {
             // 10 + 1 + 10 + 1 + 3 = 25 characters are kept.
             EXPECT_EQ(FIELD(r[0]->race.animal[0].name), "ABCDEFGHIJ KLMNOPQRST UVW");
         }},
        {"the stretch drops the splits before the last two on the first row; later rows copy",
         kPage + "race number=9 conditions=\"ONE MILE AND ONE SIXTEENTH ON THE DIRT. STAKES. FOR THREE YEAR OLDS.\" "
                 "fractions=\"23.40, 47.30, 1:11.60, 1:36.90\" final=\"1:43.50\"\n" +
             "starter program=1 post=1 name=\"Alpha Brook\" start=1 calls=\"1^1,1^1,1^2\" finish=\"1^2\" time=103.50 "
             "odds=2.00\n"
             "starter program=2 post=2 name=\"Beta Field\" start=2 calls=\"2^1,2^1,2^2\" finish=\"2^2\" time=104.00 "
             "odds=3.00\n"
             "payoff program=1 win=6.00 place=3.00 show=2.00\nwager type=\"$1 Trifecta\" combo=\"1-2-3\" payoff=30.00\n"
             "wager type=\"$2 Quinella\" combo=\"1-2\" payoff=8.00\n",
         1, 0,
         [](const std::vector<std::unique_ptr<CHARTRACE>>& r, const std::string&) {
             // 1:36.90 is the fourth fraction, 96.90 seconds, and 103.50 is the final time. Both
             // rows hold the same pair.
             const CHARTRACE& w = *r[0];
             for (int row = 0; row < 2; row++) {
                 EXPECT_FLOAT_EQ(+w.outings[row].winnertime[2], 96.90f) << row;
                 EXPECT_FLOAT_EQ(+w.outings[row].winnertime[3], 103.50f) << row;
             }
             // The second row's stretch and position[3] both read 2.
             EXPECT_EQ(w.outings[1].position[store::kCallStretch], 2);
             EXPECT_EQ(w.outings[1].position[3], 2);
             EXPECT_FLOAT_EQ(+w.race.trailer.trifecta, 30.00f);
             EXPECT_FLOAT_EQ(+w.race.trailer.quinella, 8.00f);
             // One finisher paid: the wager rows are not read as finishers.
             const std::vector<float> paid = pays(w.race);
             // Program 2 has no payoff line here, so slots 3 to 8 stay zero.
             EXPECT_EQ(std::vector<float>(paid.begin() + 3, paid.end()), std::vector<float>(6, 0.0f));
         }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        // The chart log is closed before each case's import.
        engine::closechartlog();
        import(c.page);
        const std::string text = log();
        EXPECT_EQ(int(seen.size()), c.stored) << text;
        EXPECT_EQ(count(text, "BAD RACE"), c.bad) << text;
        // check indexes r, so it runs only when the expected number of races arrived and that
        // number is above zero.
        if (c.check && int(seen.size()) == c.stored && c.stored > 0) c.check(seen, text);
    }
}

// A page whose only race is numbered outside 01..99, however the number is
// written: nothing of it is stored under any race number, and the log names
// the race it skipped.
TEST_F(Chart2, RaceNumbersOutsideTheKeyStoreNothing) {
    // "0" is shown padded as "00", while "-1", "100", "999" and "2147483648", which is past the
    // range of a 32-bit int, appear in the key as written.
    const struct {
        const char* written;
        const char* shown;  // in the log's key
    } numbers[] = {{"0", "00"}, {"-1", "-1"}, {"100", "100"}, {"00", "00"}, {"999", "999"},
                   {"2147483648", "2147483648"}};
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.written);
        seen.clear();
        engine::closechartlog();
        // The error file is removed before each number, and exactly one BAD RACE line is then
        // expected for it.
        std::filesystem::remove(home / "daltcharterrors.txt");
        std::string page = race(1, "");
        // Only the "race number=1" prefix is swapped, so the rest of the race stays the same.
        page.replace(0, std::strlen("race number=1"), std::string("race number=") + n.written);
        import(kPage + page);
        EXPECT_TRUE(seen.empty());
        store::RACE stored;
        // Every key from 0 to 99 is tried, so nothing can have landed under any key.
        for (int number = 0; number <= 99; number++) EXPECT_FALSE(storedrace(number, stored)) << number;
        store::OUTING outing;
        EXPECT_FALSE(storedouting("ALPHA BROOK", outing));
        EXPECT_FALSE(storedouting("BETA FIELD", outing));
        EXPECT_EQ(count(log(), std::string("\nBAD RACE in ") + kName + ", Unable to Convert Race BEL 20240106-" +
                                   n.shown + "\n"),
                  1)
            << log();
    }
}

TEST_F(Chart2, InvalidPages) {
    // No race cut: into INVALID, nothing stored.
    import(kPage);
    EXPECT_TRUE(moved("INVALID"));
    EXPECT_TRUE(seen.empty());

    // The last race cut off: the earlier races stay stored, the page goes to INVALID.
    import(kPage + race(1, "") + race(2, "") + "interrupted\n");
    // Only race 1 reaches the hook. Race 2, followed by the stray line, is not stored.
    EXPECT_EQ(seen.size(), 1u) << log();
    EXPECT_TRUE(moved("INVALID"));
    // A page moved to INVALID is not also filed under BEL.
    EXPECT_FALSE(moved("BEL"));
    store::RACE stored;
    EXPECT_TRUE(storedrace(1, stored));
    EXPECT_FALSE(storedrace(2, stored));
}

} // namespace
