// Split times of a result chart: reading the list from either layout, the
// three conversion regimes, the bad-split pass, the matching to the calls of
// the distance and the line-up verdict, with the exact lines of the import
// log, and the pencil mark on every starter where the splits cannot be
// trusted.
#include "engine/charterrors.h"
#include "import/html/splits.h"
#include "import/importstate.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace importer;

namespace {

constexpr const char* kPath = "\\torvroot\\rebuild\\AQU\\AQU20240105C.HTM";

class SplitTimes : public ::testing::Test {
protected:
    testsupport::TempHome home;
    void SetUp() override {
        resetimportstate();
        ASSERT_TRUE(engine::newchartlog());
    }
    void TearDown() override { engine::closechartlog(); }
    std::string log() const { return testsupport::readFile(home / "daltcharterrors.txt"); }

    // Checks the splits of race 4 of `yards` given as a list of times.
    SPLITTIMES check(int yards, const std::vector<std::string>& times, const SPLITRULES& rules = kSplitRulesChart1) {
        SPLITTIMES s;
        s.hadsplits = true;
        for (size_t i = 0; i < times.size(); i++) store::setfield(s.pcalls[i], times[i]);
        SPLITRACE race;
        race.path = kPath;
        race.racenumber = 4;
        race.yards = yards;
        checksplits(s, race, rules);
        return s;
    }
};

std::vector<std::string> slots(const SPLITTIMES& s) {
    std::vector<std::string> out;
    for (int i = 0; i < splitcount(s); i++) out.push_back(s.pcalls[i]);
    return out;
}

std::vector<int> vec(const uint8_t* v) {
    std::vector<int> out;
    for (int i = 0; i < kCallVector && v[i]; i++) out.push_back(v[i]);
    return out;
}

const std::string P = kPath;

// Whether storing the splits marks every starter's outing pencilled out
// (all of them or none).
bool rowsmarked(const SPLITTIMES& s) {
    store::OUTING rows[4] = {};
    storesplits(s, rows, 4);
    int marked = 0;
    for (const store::OUTING& o : rows) marked += (o.status & 3) == 3;
    EXPECT_TRUE(marked == 0 || marked == 4);
    return marked == 4;
}

} // namespace

TEST(SplitReading, TimesFromTextLabelAndLines) {
    SPLITTIMES s;
    splitsfromtext(s, " 22.91, :46.77 58.90,1:11.80\r");
    EXPECT_EQ(slots(s), (std::vector<std::string>{"22.91", ":46.77", "58.90", "1:11.80"}));

    // At most ten times of at most fourteen characters.
    SPLITTIMES many;
    splitsfromtext(many, "1 2 3 4 5 6 7 8 9 10 11 12 123456789012345678");
    EXPECT_EQ(splitcount(many), kSplitSlots);
    SPLITTIMES wide;
    splitsfromtext(wide, "123456789012345678 9");
    EXPECT_EQ(slots(wide), (std::vector<std::string>{"12345678901234", "9"}));

    // Second layout: the value after the "Fractional Times" item, from its
    // first ':'; a ':' after a digit keeps the minute.
    char page[] = "<td>Time</td><td>Fractional Times</td><td>: 22.91, 46.77</td>"
                  "<td>Fractional Times</td>";
    SPLITTIMES two;
    EXPECT_TRUE(splitsfromlabel(two, page));
    EXPECT_EQ(slots(two), (std::vector<std::string>{"22.91", "46.77"}));
    const char* value = "1:11.80";
    SPLITTIMES back;
    splitsfromtext(back, value + 1, value);
    EXPECT_EQ(slots(back), (std::vector<std::string>{"1:11.80"}));
    char none[] = "<td>Fractions</td><td>22.91</td>";
    SPLITTIMES absent;
    EXPECT_FALSE(splitsfromlabel(absent, none));
    EXPECT_FALSE(absent.hadsplits);

    // First layout: the times between the parentheses of the fractions
    // line, then the final time.
    const char lines[][kSplitValueBytes] = {"WEATHER: CLEAR", "FRACTIONS: ( 22.91, 46.77, 58.90 ) EXTRA 1",
                                            "FINAL TIME: 1:11.80 OFFICIAL", "TRACK: FAST"};
    SPLITTIMES one;
    EXPECT_TRUE(splitsfromlines(one, lines, 4));
    EXPECT_EQ(slots(one), (std::vector<std::string>{"22.91", "46.77", "58.90", "1:11.80"}));
    const char noparen[][kSplitValueBytes] = {"FRACTIONS: 22.91, 46.77", "FINAL TIME: 1:11.80"};
    SPLITTIMES nosplits;
    EXPECT_FALSE(splitsfromlines(nosplits, noparen, 2));
    EXPECT_EQ(splitcount(nosplits), 0);
}

TEST_F(SplitTimes, SixFurlongsWithFourSplitsLineUpWithoutALogLine) {
    for (const SPLITRULES& rules : {kSplitRulesChart1, kSplitRulesChart2}) {
        const SPLITTIMES s = check(1320, {"22.91", "46.77", "58.90", "1:11.80"}, rules);
        EXPECT_EQ(slots(s), (std::vector<std::string>{"22.91", "46.77", "58.90", "71.80"}));
        EXPECT_EQ(vec(s.matched), (std::vector<int>{3, 7, 9, 11}));
        EXPECT_FALSE(rowsmarked(s));
    }
    EXPECT_EQ(log(), "");
}

TEST_F(SplitTimes, BadSplits) {
    // Less than two seconds after the one before: the first goes, no pencil.
    SPLITTIMES s = check(880, {"22.91", "23.50"});
    EXPECT_EQ(slots(s), (std::vector<std::string>{"23.50"}));
    EXPECT_FALSE(rowsmarked(s));
    EXPECT_EQ(log(), "\nBAD SPLIT TIME in " + P + ",4 PCALLS[0] = 22.91 < 2 Seconds less than PCALLS[1] 23.50 - DELETED\n");

    // Out of order: the first goes and the race is pencilled out.
    ASSERT_TRUE(engine::newchartlog());
    s = check(880, {"46.77", "22.91"});
    EXPECT_EQ(slots(s), (std::vector<std::string>{"22.91"}));
    EXPECT_TRUE(rowsmarked(s));
    EXPECT_EQ(log(), "\nBAD SPLIT TIME in " + P + ",4 PCALLS[0] = 46.77, PCALLS[1] 22.91 - TIME DELETED\n");

    // Each out-of-order removal starts the pass again from the first pair.
    ASSERT_TRUE(engine::newchartlog());
    s = check(880, {"50.00", "40.00", "22.00"});
    EXPECT_EQ(slots(s), (std::vector<std::string>{"22.00"}));
    EXPECT_EQ(log(), "\nBAD SPLIT TIME in " + P + ",4 PCALLS[0] = 50.00, PCALLS[1] 40.00 - TIME DELETED\n"
                     "\nBAD SPLIT TIME in " + P + ",4 PCALLS[0] = 40.00, PCALLS[1] 22.00 - TIME DELETED\n");
}

TEST_F(SplitTimes, ShortRegimes) {
    // One split of a five-furlong race: "UP TO 2"; too few splits for the
    // calls of the distance.
    SPLITTIMES s = check(1100, {"57.45"});
    EXPECT_EQ(slots(s), (std::vector<std::string>{"57.45"}));
    EXPECT_TRUE(rowsmarked(s));
    EXPECT_EQ(log(), "\nUP TO 2 PCALLS, Distance 1100 in " + P + "#R4 57.45 and  Converted to "
                     "NOT ENOUGH SPLIT TIMES Chart: d:" + P + "#R4 Dist: 1100 PCALLS: 1, INDICES: 3\n");

    // Under 20 feet a second for the whole race: minutes read as tens of seconds.
    ASSERT_TRUE(engine::newchartlog());
    s = check(1320, {"7:12.40"});
    EXPECT_EQ(slots(s), (std::vector<std::string>{"82.40"}));
    EXPECT_EQ(log(), "\nUP TO 2 PCALLS, Distance 1320 in " + P + "#R4 7:12.40 and  Converted to "
                     "PCALLS[0] = 7:12.40, PCALLS[1] \n"
                     "NOT ENOUGH SPLIT TIMES Chart: d:" + P + "#R4 Dist: 1320 PCALLS: 1, INDICES: 3\n");

    // Minutes of a first split that cannot be minutes are folded into seconds.
    ASSERT_TRUE(engine::newchartlog());
    s = check(1320, {"4:6.77", "1:11.80"});
    EXPECT_EQ(slots(s), (std::vector<std::string>{"46.77", "71.80"}));

    // Three splits, the first beginning "1:": "ONLY 3".
    ASSERT_TRUE(engine::newchartlog());
    s = check(1980, {"1:11.60", "1:36.90", "1:49.80"});
    EXPECT_EQ(slots(s), (std::vector<std::string>{"71.60", "96.90", "109.80"}));
    EXPECT_EQ(log(), "\nONLY 3 PCALLS, Distance 1980 in " + P + "#R4 1:11.60, 1:36.90, 1:49.80 Converted to "
                     "PCALLS[0] = 71.60, PCALLS[1] 96.90, PCALLS[2] 109.80\n");
}

TEST_F(SplitTimes, GeneralRegimeReadings) {
    struct Case {
        std::vector<std::string> times;
        std::vector<std::string> seconds;
    } cases[] = {
        {{":22.91", ":46.77", "58.90", "1:11.80"}, {"22.91", "46.77", "58.90", "71.80"}},
        // A first split shown as 2:34.5 stands for 23.4 seconds.
        {{"2:34.5", "47.10", "59.20", "1:12.00"}, {"23.40", "47.10", "59.20", "72.00"}},
        {{"22.10", "45.60", "1:04.80", "1:11.00"}, {"22.10", "45.60", "64.80", "71.00"}},
        // A zero time ends the list.
        {{"22.10", "0", "58.90", "1:11.00"}, {"22.10"}},
    };
    for (const Case& c : cases) {
        const SPLITTIMES s = check(1320, c.times);
        EXPECT_EQ(slots(s), c.seconds) << c.times[0];
    }
}

TEST_F(SplitTimes, NoSplits) {
    // A distance with expected calls is pencilled out; one without takes the
    // empty vector and is not.
    SPLITTIMES s;
    SPLITRACE race;
    race.path = kPath;
    race.racenumber = 4;
    race.yards = 1320;
    checksplits(s, race, kSplitRulesChart1);
    EXPECT_TRUE(rowsmarked(s));
    EXPECT_EQ(log(), "NOT ENOUGH SPLIT TIMES Chart: d:" + P + "#R4 Dist: 1320 PCALLS: 0, INDICES: 3\n");

    ASSERT_TRUE(engine::newchartlog());
    SPLITTIMES q;
    race.yards = 100;
    checksplits(q, race, kSplitRulesChart1);
    EXPECT_FALSE(rowsmarked(q));
    EXPECT_EQ(q.expectedcount, 0);
    EXPECT_EQ(log(), "");
}

TEST_F(SplitTimes, MatchingEndsOnEveryInput) {
    // A first split exactly at the low limit (1320 feet in 30 seconds) and
    // splits of no time between them end the matching.
    SPLITTIMES s = check(1320, {"30.00", "55.00", "1:10.00", "1:25.00"});
    EXPECT_LE(s.matchedslots, kCallVector);
    s = check(3300, {"60.00", "1:24.00", "1:24.00", "1:50.00", "2:20.00"});
    EXPECT_LE(s.matchedslots, kCallVector);
    for (int i = 0; i < kCallVector; i++) EXPECT_LE(s.matched[i], 35);
}

TEST_F(SplitTimes, StoredIntoEveryRowWithThePencilMark) {
    store::OUTING rows[3] = {};
    rows[1].status = 4;
    SPLITTIMES s = check(880, {"46.77", "22.91"});
    ASSERT_TRUE(s.pencil);
    storesplits(s, rows, 3);
    for (const store::OUTING& o : rows) {
        EXPECT_FLOAT_EQ(float(o.winnertime[0]), 22.91f);
        for (int i = 1; i < kOutingSplits; i++) EXPECT_EQ(float(o.winnertime[i]), -999.0f);
        EXPECT_EQ(o.status & 3, 3);
    }
    EXPECT_EQ(rows[1].status, 7);

    store::OUTING clean[2] = {};
    s = check(1320, {"22.91", "46.77", "58.90", "1:11.80"});
    storesplits(s, clean, 2);
    for (const store::OUTING& o : clean) {
        EXPECT_EQ(o.status, 0);
        EXPECT_FLOAT_EQ(o.winnertime[3], 71.8f);
        EXPECT_EQ(float(o.winnertime[4]), -999.0f);
    }
}

TEST_F(SplitTimes, LineUpVerdicts) {
    struct Case {
        int yards;
        std::vector<std::string> times;
        std::string line;
        bool pencil;
        std::vector<int> matched;
    } cases[] = {
        // A call between two expected ones: logged and set to the expected
        // call, the race kept.
        {1760, {"22.60", "43.93", "60.29"},
         "INDEXES DON'T LINE UP Chart: d:" + P + "#R4 Dist: 1760 (3, 3) ,(7, 7) ,(11, 10) ,(15, 15) ,\n", false,
         {3, 7, 11, 15}},
        // A call more than one off: marked and pencilled out.
        {1870, {"26.09", "42.78", "66.78", "72.07"},
         "INDEXES DON'T LINE UP Chart: d:" + P + "#R4 Dist: 1870 (3, 3) ,(7, 6) ,(11, 10) ,(15, 11)X,(16, 16) ,\n",
         true, {3, 7, 11, 11, 16}},
        // An expected call without a split: dropped, and the race pencilled out.
        {770, {"12.52", "36.35"}, "RACE PENCILED OUT INDEXES DON'T LINE UP Chart: d:" + P + "#R4 Dist: 770 (3, 3) ,\n",
         true, {3}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(engine::newchartlog());
        const SPLITTIMES s = check(c.yards, c.times);
        EXPECT_EQ(log(), c.line) << c.yards;
        EXPECT_EQ(rowsmarked(s), c.pencil) << c.yards;
        EXPECT_EQ(vec(s.matched), c.matched) << c.yards;
    }
}
