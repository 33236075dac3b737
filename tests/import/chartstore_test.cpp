// Result charts of the first layout read whole and stored: the result table,
// the mutuel table and payoffs, comments, trainers and breeders on pagegen
// pages, as the importer's end-of-race hook sees them and as the store holds
// them afterwards.
#include "engine/charterrors.h"
#include "import/html/chart.h"
#include "import/html/page.h"
#include "import/importstate.h"
#include "platform/files.h"
#include "store/datasets.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/import/pagefixture.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/pagegen/pagegen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace importer;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

constexpr const char* kName = "AQU20240105C.HTM";

using pagetest::finishes;
using pagetest::record;
using pagetest::seen;
using pagetest::slotnames;

#define FIELD(f) pagetest::fieldstring(f, sizeof f)

class ChartStore : public pagetest::ChartImportTest {
protected:
    ChartStore() : ChartImportTest(kName, "AQU", "20240105") {}
    void SetUp() override {
        seen.clear();
        ChartImportTest::SetUp();
        chartraceend = record;
    }
    void TearDown() override {
        ChartImportTest::TearDown();
        seen.clear();
    }
    void import(const std::string& description) { importdescribed(description, false); }
};

TEST_F(ChartStore, SampleCardReadWholeAndStored) {
    import(std::string(pagegen::sample("chart1")));
    ASSERT_EQ(seen.size(), 3u) << log();
    EXPECT_EQ(log().find("BAD RACE"), std::string::npos) << log();
    const CHARTRACE& w = *seen[0];
    EXPECT_EQ(w.rows, 3);
    EXPECT_EQ(slotnames(w.race),
              (std::vector<std::string>{"HARBOR LIGHT#1", "QUIET MEADOW#2", "COPPER TRAIL#3"}));
    EXPECT_EQ(finishes(w.race, 4), (std::vector<int>{1, 2, 3, 0}));

    // Positions and margins, odds and favourite, jockey, condition, weather.
    const store::OUTING& o = w.outings[2];
    EXPECT_EQ(o.position[store::kCallStart], 2);
    EXPECT_EQ(std::vector<int>(o.position + 1, o.position + 4), (std::vector<int>{2, 3, 3}));
    EXPECT_EQ(o.position[store::kCallStretch], 3);
    EXPECT_EQ(o.position[store::kCallFinish], 3);
    EXPECT_FLOAT_EQ(o.gap[2][store::kGapLead], 3.0f);
    EXPECT_FLOAT_EQ(o.gap[store::kCallFinish][store::kGapLead], 0.25f);
    EXPECT_FLOAT_EQ(o.odds, 5.40f);
    EXPECT_EQ(o.x18, 0);
    EXPECT_EQ(w.outings[0].x18, 1);
    EXPECT_EQ(o.x76, 'B');
    EXPECT_EQ(o.x77[0], 'F');
    EXPECT_EQ(int(o.weight), 122);
    EXPECT_EQ(FIELD(o.jockey), "OSKAR L.");
    EXPECT_EQ(FIELD(o.trainer), "TILDA M.");
    EXPECT_EQ(FIELD(o.ident), "NY");
    EXPECT_EQ(FIELD(o.condition), "FT");
    EXPECT_EQ(pagetest::fieldstring(reinterpret_cast<const char*>(o.x419), 18), "CLEAR");
    EXPECT_EQ(FIELD(o.comment), "Chased and bumped late.");
    EXPECT_EQ(o.fieldsize, 3);
    EXPECT_EQ(o.chart, 1);

    // The trailer: payoffs by finisher, exotics for a $2 base, final time.
    EXPECT_EQ(std::vector<float>(&w.race.trailer.pays[0][0], &w.race.trailer.pays[0][0] + 9),
              (std::vector<float>{6.20f, 3.40f, 2.60f, 0, 4.00f, 2.80f, 0, 0, 3.20f}));
    EXPECT_FLOAT_EQ(w.race.trailer.exacta, 18.40f);
    EXPECT_FLOAT_EQ(w.race.trailer.trifecta, 22.15f);
    EXPECT_FLOAT_EQ(w.race.trailer.finaltime, 71.80f);
    EXPECT_EQ(FIELD(w.race.animal[0].trainer), "DORIAN H.");
    EXPECT_EQ(FIELD(w.race.animal[1].ident), "FL");

    // Read back: the race, each outing under its key, the people's keys.
    for (int number = 1; number <= 3; number++) {
        store::RACE stored;
        ASSERT_TRUE(storedrace(number, stored)) << number;
        EXPECT_EQ(std::memcmp(&stored, &seen[size_t(number - 1)]->race, sizeof stored), 0) << number;
    }
    store::OUTING back;
    ASSERT_TRUE(storedouting("COPPER TRAIL", back));
    EXPECT_EQ(FIELD(back.comment), "Chased and bumped late.");
    EXPECT_EQ(back.racenumber, 1);
    EXPECT_EQ(back.trouble, 0);
    EXPECT_FLOAT_EQ(back.racerating, w.race.header.postrating);
    ASSERT_TRUE(storedouting("RIVER BALLAD", back));
    EXPECT_EQ(back.racenumber, 3);
    std::vector<std::string> keys;
    char key[100];
    for (int64_t n = store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0); n > 0;
         n = store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 1))
        if (std::strncmp(key, "J.MARAV.", 8) == 0 || std::strncmp(key, "T.DORIANH.", 10) == 0)
            keys.push_back(key + std::string("=") + std::to_string(n));
    store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0);
    // Record 1 of "dbraces" is the set's own first record.
    EXPECT_EQ(keys, (std::vector<std::string>{"J.MARAV.-20240105-01_1=2", "J.MARAV.-20240105-03_2=4",
                                              "T.DORIANH.-20240105-01_1=2", "T.DORIANH.-20240105-03_2=4"}));
}

// One six-furlong race of three starters; `extra` adds settings to the race
// line, the starters and payoffs follow.
std::string race(int number, const std::string& extra, const std::string& rest) {
    return "race number=" + std::to_string(number) +
           " conditions=\"SIX FURLONGS ON THE DIRT. CLAIMING. FOR THREE YEAR OLDS.\" purse=20000"
           " fractions=\"22.50, 46.00\" final=\"1:11.00\" track=\"Fast\" " + extra + "\n" + rest;
}
const std::string kThree =
    "starter program=1 post=1 name=\"Able Dancer\" start=1 calls=\"1^1,1^1,1^1\" finish=\"1^1\" time=71.00"
    " jockey=\"Ada Moss\" odds=2.00 trainer=\"Ben Cole\" comment=\"bmpd start, led.\"\n"
    "starter program=2 post=2 name=\"Bold Ember\" start=2 calls=\"2^1,2^1,2^1\" finish=\"2^1\" time=71.20"
    " jockey=\"Cy Dunn\" odds=3.00 trainer=\"Dee Eck\" comment=\"bmpd start dspt, rallied.\"\n"
    "starter program=3 post=3 name=\"Cold Fire\" start=3 calls=\"3^1,3^1,3^1\" finish=\"3^1\" time=71.40"
    " jockey=\"Ed Fox\" odds=4.00 trainer=\"Fay Gill\" comment=\"no threat.\"\n";
const std::string kPays =
    "payoff program=1 win=6.00 place=3.00 show=2.00\n"
    "payoff program=2 place=4.00 show=3.00\n"
    "payoff program=3 show=5.00\n";

struct EDGECASE {
    const char* what;
    std::string page;  // race number 1; each case is imported as race 1, 2, ... of the day
    void (*check)(const CHARTRACE& w, const std::string& log);
};

TEST_F(ChartStore, EdgeCasesOfTheTableAndPayoffs) {
    const EDGECASE cases[] = {
        {"trouble words and the words that cancel them", race(1, "", kThree + kPays),
         [](const CHARTRACE& w, const std::string&) {
             EXPECT_EQ(FIELD(w.outings[0].comment), "Bmpd start led.");  // commas are not kept
             EXPECT_EQ(std::vector<int>({w.outings[0].trouble, w.outings[1].trouble, w.outings[2].trouble}),
                       (std::vector<int>{1, 0, 0}));
             // No class figures without the calculated data: no rating.
             EXPECT_EQ(float(w.race.header.postrating), -999.0f);
             for (int r = 0; r < 3; r++) EXPECT_EQ(float(w.outings[r].racerating), -999.0f);
         }},
        {"a disqualified winner: the mutuel table gives the official order",
         race(1, "",
              "starter program=1 post=1 name=\"Able Dancer (DQ)\" finish=\"1^1\" time=71.00\n"
              "starter program=2 post=2 name=\"Bold Ember\" finish=\"2^1\" time=71.20\n"
              "starter program=3 post=3 name=\"Cold Fire\" finish=\"3^1\" time=71.40\n"
              "payoff program=2 win=6.00 place=3.00 show=2.00\n"
              "payoff program=1 place=4.00 show=3.00\n"
              "payoff program=3 show=5.00\n"),
         [](const CHARTRACE& w, const std::string&) {
             EXPECT_EQ(std::vector<int>(w.dq, w.dq + 3), (std::vector<int>{1, 0, 0}));
             EXPECT_EQ(w.outings[0].x443, 1);
             EXPECT_EQ(FIELD(w.race.animal[0].name), "ABLE DANCER");
             EXPECT_EQ(finishes(w.race, 3), (std::vector<int>{2, 1, 3}));
         }},
        {"a fourth mutuel line is not read", race(1, "", kThree + kPays + "payoff program=3 win=9.00 place=9.00 show=9.00\n"),
         [](const CHARTRACE& w, const std::string&) {
             EXPECT_EQ(finishes(w.race, 3), (std::vector<int>{1, 2, 3}));
             EXPECT_FLOAT_EQ(w.race.trailer.pays[2][2], 5.00f);
             EXPECT_FLOAT_EQ(w.race.trailer.pays[2][0], 0.0f);
         }},
        {"exotic payoffs for a $2 base",
         race(1, "", kThree + kPays + "wager type=\"$1 Exacta\" combo=1-2 payoff=25.40\n"
                                      "wager type=\"$.10 Superfecta\" combo=1-2-3-4 payoff=\"1 2.30\"\n"
                                      "wager type=\"$2 Quinella\" combo=1-2 payoff=8.00\n"),
         [](const CHARTRACE& w, const std::string&) {
             EXPECT_FLOAT_EQ(w.race.trailer.exacta, 50.80f);
             EXPECT_FLOAT_EQ(w.race.trailer.superfecta, 246.00f);
             EXPECT_FLOAT_EQ(w.race.trailer.quinella, 8.00f);
             EXPECT_FLOAT_EQ(w.race.trailer.trifecta, 0.0f);
         }},
        {"a 3/16 column the distance has no call for fills nothing",
         race(1, "conditions=\"ONE MILE AND THREE QUARTERS ON THE DIRT. CLAIMING.\" calls=\"3/16,1/2,3/4,Str\""
                 " fractions=\"47.00, 1:11.50, 1:36.00\" final=\"2:55.00\"",
              "starter program=1 post=1 name=\"Able Dancer\" calls=\"5^4,1^2,2^1,3^1\" finish=1 time=175.00\n"
              "payoff program=1 win=6.00\n"),
         [](const CHARTRACE& w, const std::string&) {
             EXPECT_EQ(int(w.race.header.distance), 3080);
             EXPECT_EQ(std::vector<int>(w.outings[0].position + 1, w.outings[0].position + 4),
                       (std::vector<int>{1, 2, 3}));
         }},
        {"seven call columns fill calls 1-6; the stretch keeps its own field",
         race(1, "calls=\"1M,1 1/4,1 3/8,1 1/2,1 3/4,2M,Str\"",
              "starter program=1 post=1 name=\"Able Dancer\" calls=\"1,2,3,4,5,6,7\" finish=8 time=71.00\n"
              "payoff program=1 win=6.00\n"),
         [](const CHARTRACE& w, const std::string&) {
             const store::OUTING& o = w.outings[0];
             EXPECT_EQ(std::vector<int>(o.position + 1, o.position + 7), (std::vector<int>{1, 2, 3, 4, 5, 6}));
             EXPECT_EQ(o.position[store::kCallStretch], 7);
             EXPECT_EQ(o.position[store::kCallFinish], 8);
         }},
        {"a starter in no slot takes the slot of its post",
         race(1, "", "starter program=4 post=5 name=\"Able Dancer\" finish=1 time=71.00\npayoff program=4 win=6.00\n"),
         [](const CHARTRACE& w, const std::string&) {
             EXPECT_EQ(w.slot[0], 4);
             // Slots without a program number are taken out before storing.
             EXPECT_EQ(slotnames(w.race), (std::vector<std::string>{"ABLE DANCER#4"}));
             EXPECT_EQ(finishes(w.race, 2), (std::vector<int>{1, 0}));
         }},
        {"a breeder's state written out in full",
         race(1, "",
              "starter program=1 post=1 name=\"Able Dancer\" finish=1 time=71.00 trainer=\"Ben Cole\""
              " breeder=\"Hill Farm\" state=Kentucky\n"
              "starter program=2 post=2 name=\"Bold Ember\" finish=2 time=71.20 trainer=\"Dee Eck\""
              " breeder=\"Vale Stud\" state=\"O N\"\n"
              "payoff program=1 win=6.00\n"),
         [](const CHARTRACE& w, const std::string& log) {
             EXPECT_EQ(FIELD(w.race.animal[0].ident), "");
             EXPECT_EQ(FIELD(w.outings[0].ident), "");
             EXPECT_EQ(FIELD(w.race.animal[1].ident), "ON");
             EXPECT_NE(log.find("\nNo State Found in \\torvroot\\charts\\AQU20240105C.HTM,8,ABLE DANCER - Date\n"),
                       std::string::npos) << log;
             EXPECT_EQ(FIELD(w.race.animal[0].trainer), "COLE B.");
         }},
    };
    int number = 0;
    for (const EDGECASE& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        platform::deleteFile("\\torvroot\\daltcharterrors.txt");
        std::string page = c.page;
        page.replace(0, std::strlen("race number=1"), "race number=" + std::to_string(++number));
        import(page);
        ASSERT_EQ(seen.size(), 1u) << log();
        c.check(*seen[0], log());
    }
}

// Each bad race logs one line and stores nothing; the page's other races are
// stored.
TEST_F(ChartStore, BadRacesStoreNothingOfThemselves) {
    const char* bad[] = {"post=25", "post=0 name=\"Zed Nobody\""};
    for (const char* settings : bad) {
        SCOPED_TRACE(settings);
        platform::deleteFile("\\torvroot\\daltcharterrors.txt");
        seen.clear();
        import(race(1, "", std::string("starter program=1 ") + settings + " finish=1 time=71.00\npayoff program=1 win=6.00\n") +
               race(2, "", kThree + kPays));
        const std::string text = log();
        size_t lines = 0;
        for (size_t at = text.find("BAD RACE"); at != std::string::npos; at = text.find("BAD RACE", at + 1)) lines++;
        EXPECT_EQ(lines, 1u) << text;
        store::RACE r;
        EXPECT_FALSE(storedrace(1, r));
        EXPECT_TRUE(storedrace(2, r));
        store::OUTING o;
        EXPECT_FALSE(storedouting("ZED NOBODY", o));
        EXPECT_TRUE(storedouting("COLD FIRE", o));
    }
}

// A race an entries page stored first keeps what the chart does not write;
// starters of it that did not run are taken out. With the paid data set only
// the race is stored.
TEST_F(ChartStore, EntriesRaceKeepsItsFieldsAndPaidSetStoresTheRaceAlone) {
    store::RACE entered{};
    ASSERT_TRUE(store::makeracekey(entered.header.key, "AQU", "20240105", 1));
    entered.header.prerating = 77.5f;
    const char* names[] = {"ABLE DANCER", "SCRATCHED ONE", "BOLD EMBER", "COLD FIRE"};
    for (int s = 0; s < 4; s++) {
        store::setfield(entered.animal[s].name, names[s]);
        store::setfield(entered.animal[s].program, std::to_string(s + 1));
        entered.animal[s].mlodds = float(s + 2);
    }
    const store::RACEDB& db = store::racedb;
    ASSERT_GT(store::storebykey(db.raceskey, db.races, sizeof entered, entered.header.key, &entered, 1), 0);
    writeFile(home / "paydatauser.fil", "paid");

    import(race(1, "", kThree + kPays));
    store::RACE r;
    ASSERT_TRUE(storedrace(1, r));
    EXPECT_EQ(float(r.header.prerating), 77.5f);
    EXPECT_EQ(slotnames(r), (std::vector<std::string>{"ABLE DANCER#1", "BOLD EMBER#2", "COLD FIRE#3"}));
    EXPECT_EQ(std::vector<float>({r.animal[0].mlodds, r.animal[1].mlodds, r.animal[2].mlodds}),
              (std::vector<float>{2, 4, 5}));
    EXPECT_EQ(finishes(r, 4), (std::vector<int>{1, 2, 3, 0}));
    store::OUTING o;
    EXPECT_FALSE(storedouting("ABLE DANCER", o));
    EXPECT_EQ(seen[0]->outings[0].chart, 0);
}

// With noentries set the statistics of each race's people are carried from
// their rides earlier on the card, and a race new to the store gets its
// starters' past performances (marked as figured with the free data set).
TEST_F(ChartStore, NoEntriesCarriesStatisticsAndLoadsHistories) {
    importstate.noentries = 1;
    store::racedb.rebuilt = 0;  // a set just made counts as rebuilt
    import(std::string(pagegen::sample("chart1")));
    ASSERT_EQ(seen.size(), 3u) << log();
    const store::ANIMAL& ballad = seen[2]->race.animal[1];  // race 3: Mara and Dorian won race 1
    EXPECT_EQ(FIELD(ballad.jockey), "MARA V.");
    // The ANIMAL is packed: its counts are read one by one, by value.
    EXPECT_EQ(std::vector<int>({ballad.jockeyrecent[0], ballad.jockeyrecent[1], ballad.jockeyrecent[2],
                                ballad.jockeyrecent[3]}),
              (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(std::vector<int>({ballad.trainerrecent[0], ballad.trainerrecent[1], ballad.trainerrecent[2],
                                ballad.trainerrecent[3]}),
              (std::vector<int>{1, 1, 0, 0}));
    const store::ANIMAL& first = seen[0]->race.animal[0];
    EXPECT_EQ(std::vector<int>({first.jockeyrecent[0], first.jockeyrecent[1], first.jockeyrecent[2],
                                first.jockeyrecent[3]}),
              (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(first.rated, 1);
}

// Split times out of order cannot be trusted: every starter of the race is
// pencilled out (3 in the data status), as stored; the races around it with
// their splits in order are not.
TEST_F(ChartStore, SplitsOutOfOrderPencilOutEveryStarter) {
    std::string card(pagegen::sample("chart1"));
    const std::string inorder = "fractions=\"22.91, 46.77, 58.90\"";
    ASSERT_NE(card.find(inorder), std::string::npos);
    card.replace(card.find(inorder), inorder.size(), "fractions=\"46.77, 22.91, 58.90\"");
    import(card);
    ASSERT_EQ(seen.size(), 3u) << log();
    EXPECT_TRUE(seen[0]->splits.pencil);
    for (const char* horse : {"HARBOR LIGHT", "QUIET MEADOW", "COPPER TRAIL"}) {
        store::OUTING back;
        ASSERT_TRUE(storedouting(horse, back)) << horse;
        EXPECT_EQ(back.status & 3, 3) << horse;
    }
    for (int row = 0; row < seen[1]->rows; row++) EXPECT_EQ(seen[1]->outings[row].status & 3, 0) << row;
}

// Without noentries the first layout leaves the people's statistics as the
// entries gave them (none here): only the second layout always carries them.
TEST_F(ChartStore, WithEntriesTheStatisticsAreNotCarried) {
    import(std::string(pagegen::sample("chart1")));
    ASSERT_EQ(seen.size(), 3u) << log();
    const store::ANIMAL& ballad = seen[2]->race.animal[1];
    EXPECT_EQ(std::vector<int>({ballad.jockeyrecent[0], ballad.trainerrecent[0]}), (std::vector<int>{0, 0}));
}

// The user's rule file has the last word: "TRB=NO" clears the flag whatever
// the words found, a later line matching the comment sets it again.
TEST_F(ChartStore, TroubleRulesOverrideTheWords) {
    writeFile(home / "trouble.txt", "TRB=NO\nRALLIED\n");
    import(race(1, "", kThree + kPays));
    ASSERT_EQ(seen.size(), 1u) << log();
    const CHARTRACE& w = *seen[0];
    EXPECT_EQ(std::vector<int>({w.outings[0].trouble, w.outings[1].trouble, w.outings[2].trouble}),
              (std::vector<int>{0, 1, 0}));
}

} // namespace
