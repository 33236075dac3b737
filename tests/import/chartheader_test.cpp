// The race header of a first-layout result chart, read from one race's text:
// race types and grades, the claiming-price rule, both purse passes, the
// surface sentence rule, the distance phrase window and each fallback, the
// conditions text and the restriction text of the RACE.
#include "engine/charterrors.h"
#include "import/html/chart.h"
#include "import/importstate.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace importer;

namespace {

constexpr const char* kPath = "\\torvroot\\rebuild\\AQU\\AQU20240105C.HTM";

class ChartHeader : public ::testing::Test {
protected:
    testsupport::TempHome home;
    std::unique_ptr<CHARTRACE> w = std::make_unique<CHARTRACE>();
    void SetUp() override {
        resetimportstate();
        engine::closechartlog();
        ASSERT_TRUE(openimportlog());
        fresh();
    }
    void fresh() {
        clearchartrace(*w);
        w->racenumber = 4;
    }
    void TearDown() override {
        engine::closechartlog();
        resetimportstate();
    }
    // The header of a race whose conditions line holds `conditions`, with
    // `lines` (HTML) between it and the wager types.
    int read(const std::string& conditions, const std::string& lines = "") {
        text = "Race</b></td><td>AQU</td></tr></table>\n<p><b>Conditions:</b> " + conditions + "</p>\n" +
               lines + "<p><b>Wager Types:</b> Exacta, Trifecta, Superfecta</p>\n<p>Weather: Clear</p>\n" +
               "<table class=\"result\">\n<tr><th>#</th><th>Horse</th></tr>\n</table>\n";
        std::vector<char> race(text.begin(), text.end());
        race.push_back('\0');
        return readchartheader(*w, race.data(), kPath);
    }
    std::string type() const { return std::string(store::fieldtext(w->race.header.racetype)); }
    std::string restriction() const {
        return std::string(reinterpret_cast<const char*>(&w->race) + kRaceConditionsAt);
    }
    std::string log() const { return testsupport::readFile(home / "daltcharterrors.txt"); }
    std::string text;
};

} // namespace

TEST_F(ChartHeader, RaceTypesFromTheFirstSentence) {
    struct Case {
        const char* conditions;
        const char* type;
    } cases[] = {
        {"SIX FURLONGS ON THE DIRT. CLAIMING. FOR THREE YEAR OLDS.", "C"},
        // "FURLONGS." ends the first sentence: the type in the second is not seen.
        {"SIX FURLONGS. CLAIMING. FOR THREE YEAR OLDS.", "A"},
        {"SIX FURLONGS ON THE DIRT. MAIDEN SPECIAL WEIGHT. FOR MAIDENS.", "S"},
        {"SIX FURLONGS ON THE DIRT. MAIDEN CLAIMING. FOR MAIDENS.", "M"},
        {"SIX FURLONGS ON THE DIRT. MAIDEN. FOR MAIDENS.", "M"},
        {"ONE MILE ON THE TURF. ALLOWANCE OPTIONAL CLAIMING. FOR FILLIES.", "CO"},
        {"ONE MILE ON THE TURF. STARTER ALLOWANCE. FOR FILLIES.", "R"},
        {"ONE MILE ON THE TURF. STARTER HANDICAP. FOR FILLIES.", "T"},
        {"ONE MILE ON THE TURF. ALLOWANCE. FOR FILLIES.", "A"},
        {"ONE MILE ON THE TURF. HANDICAP. FOR FILLIES.", "N"},
        {"ONE MILE ON THE TURF. FUTURITY. FOR TWO YEAR OLDS.", "FT"},
        // The first sentence is cut before "OTHER THAN".
        {"ONE MILE ON THE DIRT FOR HORSES OTHER THAN CLAIMING. FOR FILLIES.", "A"},
        // Table 2 rows in their settled order: the left pair, then the right.
        {"ONE MILE ON THE DIRT. CONSOLATION STAKES. FOR FILLIES.", "CN"},
        // Stakes take their grade from the whole text, three before two before one.
        {"ONE MILE ON THE DIRT. STAKES. GRADE III. FOR FILLIES.", "G3"},
        {"ONE MILE ON THE DIRT. STAKES. GRADE II. FOR FILLIES.", "G2"},
        {"ONE MILE ON THE DIRT. STAKES. GRADE I. FOR FILLIES.", "G1"},
        {"ONE MILE ON THE DIRT. STAKES. GRADE 2. FOR FILLIES.", "G2"},
        {"ONE MILE ON THE DIRT. STAKES. FOR FILLIES.", "N"},
        {"ONE MILE ON THE DIRT GRADE III STAKES. FOR FILLIES.", "G3"},
        // The claiming-price rule of allowance races.
        {"ONE MILE ON THE DIRT. ALLOWANCE. FOR THREE YEAR OLDS. CLAIMING PRICE $40,000.", "C"},
        {"ONE MILE ON THE DIRT. ALLOWANCE. FOR THREE YEAR OLDS. CLAIMING PRICE OF $40,000.", "A"},
    };
    for (const Case& c : cases) {
        fresh();
        ASSERT_EQ(read(c.conditions), kHeaderRead) << c.conditions;
        EXPECT_EQ(type(), c.type) << c.conditions;
    }
}

TEST_F(ChartHeader, SurfaceFromTheFirstSentenceThatNamesOne) {
    struct Case {
        const char* conditions;
        char stored;
        char surface;
    } cases[] = {
        {"SIX FURLONGS ON THE DIRT. FOR THOSE THAT WON ON THE TURF.", 0, 'D'},
        {"ONE MILE ON THE TURF. ALLOWANCE.", 0, 'T'},
        {"ONE MILE ON THE INNER TURF. ALLOWANCE.", 0, 't'},
        {"ONE MILE ON THE INNER DIRT. ALLOWANCE.", 0, 'd'},
        {"ONE MILE ON THE INR TRACK. ALLOWANCE.", 0, 'd'},
        {"ONE MILE ON THE SYNTHETIC. ALLOWANCE.", 0, 'S'},
        {"ONE MILE ON THE INNER SYNTHETIC. ALLOWANCE.", 0, 's'},
        {"ABOUT TWO MILES. STEEPLECHASE. FOR FOUR YEAR OLDS.", 0, 's'},
        // Within a sentence the words are tried in order: DIRT before TURF.
        {"SIX FURLONGS. FOR THOSE THAT RAN ON TURF OR DIRT.", 0, 'D'},
        {"ONE MILE ON THE TURF. ALLOWANCE. (OFF THE TURF)", 0, 'D'},
        // No surface word: the stored race's surface, else dirt.
        {"SIX FURLONGS. CLAIMING.", 'T', 'T'},
        {"SIX FURLONGS. CLAIMING.", 0, 'D'},
    };
    for (const Case& c : cases) {
        fresh();
        w->race.header.surface = c.stored;
        ASSERT_EQ(read(c.conditions), kHeaderRead) << c.conditions;
        EXPECT_EQ(w->race.header.surface, c.surface) << c.conditions;
    }
}

TEST_F(ChartHeader, DistanceFromThePhraseWindowOrTheNumber) {
    struct Case {
        const char* conditions;
        int yards;
        bool phrase;  // found among the distance phrases
    } cases[] = {
        {"SIX FURLONGS ON THE DIRT. CLAIMING.", 1320, true},
        {"FIVE AND ONE HALF FURLONGS ON THE TURF. CLAIMING.", 1210, true},
        // Several phrases in the window: the most yards wins.
        {"ONE MILE AND SEVENTY YARDS ON THE TURF. ALLOWANCE.", 1830, true},
        {"ABOUT ONE MILE AND ONE SIXTEENTH ON THE TURF. ALLOWANCE.", 1870, true},
        {"ONE MILE AND ONE SIXTEENTH ON THE DIRT. ALLOWANCE.", 1870, true},
        {"THREE HUNDRED THIRTY YARDS. MAIDEN.", 330, true},
        {"TWO MILES AND ONE QUARTER ON THE DIRT. STAKES.", 3960, true},
        // The fallbacks of a distance written with digits.
        {"6 FURLONGS ON THE DIRT. CLAIMING.", 1320, false},
        {"550Y ON THE DIRT. MAIDEN.", 550, false},
        {"5 1/2 FURLONGS ON THE DIRT. CLAIMING.", 1210, false},
        {"1 1/16 MILES ON THE DIRT. ALLOWANCE.", 1870, false},
        {"2 MILES ON THE TURF. STAKES.", 3520, false},
        {"1 M 70Y ON THE DIRT. ALLOWANCE.", 1830, false},
        {"1 MILE 70Y ON THE DIRT. ALLOWANCE.", 1830, false},
        {"1 MILE 70 YARDS ON THE DIRT. ALLOWANCE.", 1830, false},
        {"1 MILE 40 YARDS ON THE DIRT. ALLOWANCE.", 1800, false},
        {"1 1/8 ON THE DIRT. ALLOWANCE.", 247, false},
        // A phrase that starts after the window is not seen: the number is read.
        {"FOR THREE YEAR OLDS AND UPWARD AT 7 FURLONGS. SEVEN FURLONGS.", 1540, false},
    };
    for (const Case& c : cases) {
        fresh();
        ASSERT_TRUE(engine::newchartlog());
        ASSERT_EQ(read(c.conditions), kHeaderRead) << c.conditions;
        EXPECT_EQ(int(w->race.header.distance), c.yards) << c.conditions;
        const std::string line = std::string("Distance Undefined in Table - ") + kPath + ", Race 4\n" +
                                 w->conditionscopy + "\n";
        EXPECT_EQ(log(), c.phrase ? "" : line) << c.conditions;
    }
}

TEST_F(ChartHeader, NoDistanceAtAllIsLoggedTwice) {
    ASSERT_EQ(read("FOR THREE YEAR OLDS. CLAIMING."), kHeaderRead);
    EXPECT_EQ(int(w->race.header.distance), 0);
    const std::string c = w->conditionscopy;
    EXPECT_EQ(log(), std::string("Distance Undefined in Table - ") + kPath + ", Race 4\n" + c + "\nDistance in " +
                         kPath + ", Race 4\n" + c + "\n");
}

TEST_F(ChartHeader, PurseFromTheRaceThenFromTheConditions) {
    struct Case {
        const char* conditions;
        const char* lines;
        float purse;
    } cases[] = {
        // The first pass: the first digits after "Purse" or "Value of Race".
        {"SIX FURLONGS. CLAIMING.", "<p><b>Value of Race:</b> $30,000</p>\n", 30000},
        // The second pass reads the conditions: "PURSE: $", "WITH $", "PURSE".
        {"SIX FURLONGS. CLAIMING.", "<p><b>Purse:</b> $25,000</p>\n", 25000},
        {"SIX FURLONGS. STAKES. WITH $75,000 ADDED.", "", 75000},
        {"SIX FURLONGS. STAKES. WITH $75,000 ADDED.", "<p><b>Purse:</b> $25,000</p>\n", 25000},
        {"SIX FURLONGS. STAKES. PURSE $60,000.", "", 60000},
        {"SIX FURLONGS. STAKES. THE $1 MILLION PURSE.", "", 1000000},
        {"SIX FURLONGS. STAKES. A $250 THOUSAND PURSE.", "", 250000},
        {"SIX FURLONGS. STAKES. A $80,000 PURSE.", "", 80000},
    };
    for (const Case& c : cases) {
        fresh();
        ASSERT_EQ(read(c.conditions, c.lines), kHeaderRead) << c.conditions;
        EXPECT_EQ(float(w->race.header.purse), c.purse) << c.conditions;
    }
}

TEST_F(ChartHeader, ConditionsEndAfterTheWagerTypesItem) {
    ASSERT_EQ(read("SIX FURLONGS ON THE DIRT. CLAIMING.", "<p><b>Purse:</b> $25,000</p>\n"), kHeaderRead);
    EXPECT_STREQ(w->conditionscopy, " SIX FURLONGS ON THE DIRT. CLAIMING. PURSE: $25 000 WAGER TYPES: "
                                    "EXACTA  TRIFECTA  SUPERFECTA");
    // Periods that end no sentence are blanked in the working text.
    EXPECT_STREQ(w->conditions, " SIX FURLONGS ON THE DIRT  CLAIMING. PURSE: $25 000 WAGER TYPES: "
                                "EXACTA  TRIFECTA  SUPERFECTA");
}

TEST_F(ChartHeader, MissingOrOverlongConditions) {
    text = "Race</b>\n<p>Purse: $5,000</p><table><tr><th>#</th></tr></table>";
    std::vector<char> race(text.begin(), text.end());
    race.push_back('\0');
    EXPECT_EQ(readchartheader(*w, race.data(), kPath), kHeaderNoConditions);
    EXPECT_EQ(read(std::string(4700, 'X') + " ONE", "<p>" + std::string(200, 'Y') + "</p>\n"), kHeaderBad);
    EXPECT_EQ(read(std::string(4700, 'X')), kHeaderRead);
}

TEST_F(ChartHeader, RestrictionTextFromTheSentenceOfTheAges) {
    testsupport::writeFile(home / "entriesexp.txt", "THREE YEAR OLDS\nAND UPWARD\n");
    testsupport::writeFile(home / "entriessh.txt", "3YO\n& UP\n");
    ASSERT_EQ(read("SIX FURLONGS ON THE DIRT. CLAIMING. FOR THREE YEAR OLDS AND UPWARD. CLAIMING PRICE $25,000."),
              kHeaderRead);
    EXPECT_EQ(restriction(), std::string("FOR 3YO & UP. CLAIMING PRICE $25 000. WAGER TYPES: EXACTA  TRIFECTA  SUPERFECTA")
                                 .substr(0, kRaceConditionsChars));

    // Without "OLD": the text before its first '(', cut to 79 characters.
    fresh();
    ASSERT_EQ(read("SIX FURLONGS ON THE DIRT. CLAIMING. FOR FILLIES AND MARES WHICH HAVE NOT WON TWO RACES "
                   "SINCE JUNE ONE (CLAIMING RACES EXCEPTED)."),
              kHeaderRead);
    EXPECT_EQ(restriction(), std::string(" SIX FURLONGS ON THE DIRT  CLAIMING. FOR FILLIES AND MARES WHICH HAVE "
                                         "NOT WON TWO RACES SINCE JUNE ONE ")
                                 .substr(0, kRaceConditionsChars));
}
