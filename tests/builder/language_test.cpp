// The method language on a small hand-made race: the aggregates in each of
// their forms, the outing window, the selections, the IF condition and the
// step's operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builder/catalog.h"
#include "builder/evalcontext.h"
#include "builder/language.h"
#include "builder/method.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "tests/support/testsupport.h"

using namespace builder;

namespace {

constexpr float M = MISSING;
constexpr float A = 0.0f;  // an absent slot the aggregates leave alone

// Catalogue offsets count from the race image's first byte for horse 1 and
// outing 1: the header, then ANIMAL at 129, the first outing slot at 354.
constexpr int kAnimalAt = 129, kSlotAt = 129 + 225;

struct FIELD {
    const char* name;
    int16_t type, size, offset;
};
// The fields of the test catalogue.
const FIELD kFields[] = {
    {"OUTING_FIG", kTypeFloat, 4, kSlotAt + 213},        // racerating
    {"OUTING_PCT", kTypeByte, 1, kSlotAt + 209},         // finalpct (128 missing)
    {"OUTING_WOTIME", kTypeFloat, 4, kSlotAt + 545 + 24},  // the workout's time
    {"ANIMAL_POWER", kTypeFloat, 4, kAnimalAt + 135},
    {"RACE_PURSE", kTypeFloat, 4, 121},
};

// One outing of the fixture: the value of OUTING_FIG, whether the filter
// flagged it, and what the _BR, _GR, _AR selections test.
struct OUTINGDATA {
    float fig;
    bool flagged = false;
    float lead = 0, behind = 0;  // lengths at the finish: ahead of the next, behind the winner
    int finish = 0, fieldsize = 0, distance = 1320;
};

class Language : public ::testing::Test {
protected:
    testsupport::TempHome home;

    void SetUp() override {
        writecatalogue();
        methodstate = METHODSTATE{};
        methodstate.ifstate = 1;
        resetevalcontext();
        engine::resetracestate();
        engine::rated = engine::RATEDSTATE{};
        engine::ppstate = engine::PPSTATE{};
        engine::ppstate.historyslots = 40;
        engine::ppstate.maxraces = 10;
        buildrace();
    }
    void TearDown() override {
        methodstate = METHODSTATE{};
        resetevalcontext();
        engine::resetracestate();
        engine::ppstate = engine::PPSTATE{};
    }

    void writecatalogue() {
        std::string data;
        for (const FIELD& f : kFields) {
            DICTENTRY e{};
            std::strncpy(e.name, f.name, sizeof e.name - 1);
            e.type = f.type;
            e.size = f.size;
            e.offset = f.offset;
            data.append(reinterpret_cast<const char*>(&e), sizeof e);
        }
        testsupport::writeFile(home / "dbmethod", data);
        testsupport::writeFile(home / "dbcomponent", "");
    }

    static store::HORSEBLOCK& horse(int h) { return engine::racestate.image.horse[h]; }

    static void addhorse(int h, const char* name, const char* program, uint8_t state,
                         float power, const std::vector<OUTINGDATA>& outings) {
        store::HORSEBLOCK& b = horse(h);
        std::strncpy(b.animal.name, name, sizeof b.animal.name);
        std::memcpy(b.animal.program, program, std::strlen(program));
        b.animal.state = state;
        b.animal.power = power;
        // As the filter leaves them: slots without an outing do not count.
        for (auto& s : b.slot) s.nocount = s.wonocount = engine::kDoesNotCount;
        for (size_t i = 0; i < outings.size(); i++) {
            store::OUTINGSLOT& s = b.slot[i];
            const OUTINGDATA& o = outings[i];
            s.racerating = o.fig;
            s.finalpct = uint8_t(10 * (i + 1));
            s.nocount = o.flagged ? engine::kDoesNotCount : engine::kCounts;
            s.gap[store::kCallFinish][store::kGapLead] = o.lead;
            s.gap[store::kCallFinish][store::kGapBehind] = o.behind;
            s.position[store::kCallFinish] = uint8_t(o.finish);
            s.fieldsize = uint8_t(o.fieldsize);
            s.distance = int16_t(o.distance);
        }
    }

    // Six present horses and an empty seventh slot:
    //   0 ALPHA    80 90 M 70 95 60       (outings with the selection data)
    //   1 BRAVO    50 [85 flagged] 75 65
    //   2 CHARLIE  scratched (state 1)
    //   3 DELTA    did not run (no program number, the race has a result)
    //   4 ECHO     M M
    //   5 FOXTROT  88
    static void buildrace() {
        engine::racestate.image.header.purse = 5000;
        engine::racestate.image.trailer.finaltime = 70.5f;
        addhorse(0, "ALPHA", "1", 0, 10,
                 {
                     {80, false, 3.0f, 2.5f, 5, 10, 1500},
                     {90, false, 2.99f, 3.0f, 4, 10, 1760},
                     {M, false, 5.0f, 0.0f, 1, 10, 1320},
                     {70, false, 0.0f, 6.5f, 3, 5, 1320},
                     {95, false, 4.0f, 6.0f, 9, 12, 1500},
                     {60, false, 0.0f, 1.0f, 2, 8, 1320},
                 });
        addhorse(1, "BRAVO", "2", 0, 20, {{50}, {85, true}, {75}, {65}});
        addhorse(2, "CHARLIE", "3", engine::kHorseScratched, 30, {{99}});
        addhorse(3, "DELTA", "", 0, 40, {{99}});
        addhorse(4, "ECHO", "5", 0, M, {{M}, {M}});
        addhorse(5, "FOXTROT", "6", 0, 5, {{88}});
        engine::racestate.imageblocks = 6;
    }

    // Evaluates a step into column 0 from the current stack top; the first
    // seven slots of the level the step leaves its values in.
    static std::vector<float> step(const std::string& text) {
        EVALCONTEXT& ec = evalcontext;
        int top = ec.stacktop;
        float* result = stacklevel(top, 0);
        float* previous = stacklevel(top > 0 ? top - 1 : 0, 0);
        bool compare = text.find("COMPARE(") != std::string::npos;
        evalstep(text, 0, previous, result);
        const float* out = compare ? previous : result;
        return std::vector<float>(out, out + 7);
    }
};

::testing::AssertionResult same(const std::vector<float>& got, const std::vector<float>& want) {
    for (size_t i = 0; i < want.size(); i++) {
        bool ok = want[i] == M ? got[i] == M : std::fabs(got[i] - want[i]) < 1e-3f;
        if (!ok)
            return ::testing::AssertionFailure()
                   << "horse " << i << ": got " << got[i] << ", want " << want[i];
    }
    return ::testing::AssertionSuccess();
}

struct STEPCASE {
    const char* text;
    std::vector<float> values;  // slots 0..6
};

TEST_F(Language, AggregatesInEachForm) {
    const STEPCASE cases[] = {
        // Each horse's outings; the scratched horse, the one that did not run
        // and the one with only MISSING values get the no-value judgement.
        {"MAX(OUTING_FIG)", {95, 75, M, M, M, 88, A}},
        {"MIN(OUTING_FIG)", {60, 50, M, M, M, 88, A}},
        {"SUM(OUTING_FIG)", {395, 190, M, M, M, 88, A}},
        {"AVERAGE(OUTING_FIG)", {79, 63.3333f, M, M, M, 88, A}},
        {"MEDIAN(OUTING_FIG)", {80, 65, M, M, M, 88, A}},
        {"USED_PPS(OUTING_FIG)", {5, 3, M, M, M, 1, A}},
        {"SELECT_50_PERCENTILE(OUTING_FIG)", {85, 70, M, M, M, 88, A}},
        {"SELECT_2_HIGHEST(OUTING_FIG)", {90, 65, M, M, M, M, A}},
        {"SELECT_2_LOWEST(OUTING_FIG)", {70, 65, M, M, M, M, A}},
        {"SELECT_1_MOSTRECENT(OUTING_FIG)", {80, 50, M, M, M, 88, A}},
        // The n-th most recent skips MISSING values and flagged outings.
        {"SELECT_2_MOSTRECENT(OUTING_FIG)", {90, 75, M, M, M, M, A}},
        {"SELECT_3_MOSTRECENT(OUTING_FIG)", {70, 65, M, M, M, M, A}},
        // A byte field: 128 would be MISSING; here the window's bytes.
        {"MAX(OUTING_PCT)", {60, 40, M, M, 20, 10, A}},
        // The race-wide forms: one value for the windows of all horses,
        // copied to every present horse.
        {"MAX(A:OUTING_FIG)", {95, 95, 95, 95, 95, 95, A}},
        {"MIN(A:OUTING_FIG)", {50, 50, 50, 50, 50, 50, A}},
        {"SUM(A:OUTING_FIG)", {673, 673, 673, 673, 673, 673, A}},
        {"AVERAGE(A:OUTING_FIG)", {74.7778f, 74.7778f, 74.7778f, 74.7778f, 74.7778f, 74.7778f, A}},
        {"MEDIAN(A:OUTING_FIG)", {75, 75, 75, 75, 75, 75, A}},
        {"USED_PPS(A:OUTING_FIG)", {9, 9, 9, 9, 9, 9, A}},
        {"SELECT_25_PERCENTILE(A:OUTING_FIG)", {62.5f, 62.5f, 62.5f, 62.5f, 62.5f, 62.5f, A}},
        {"SELECT_2_HIGHEST(A:OUTING_FIG)", {90, 90, 90, 90, 90, 90, A}},
        {"SELECT_3_LOWEST(A:OUTING_FIG)", {65, 65, 65, 65, 65, 65, A}},
        {"SELECT_1_MOSTRECENT(A:OUTING_FIG)", {M, M, M, M, M, M, A}},
        {"SELECT_1_MOSTRECENT_GR(A:OUTING_FIG)", {M, M, M, M, M, M, A}},
        // The horse's own record.
        {"MAX(ANIMAL_POWER)", {10, 20, M, M, M, 5, A}},
        {"MIN(ANIMAL_POWER)", {10, 20, M, M, M, 5, A}},
        {"SELECT_1_HIGHEST(ANIMAL_POWER)", {10, 20, M, M, M, 5, A}},
        {"SELECT_1_MOSTRECENT(ANIMAL_POWER)", {10, 20, M, M, M, 5, A}},
        {"SUM(ANIMAL_POWER)", {10, 20, M, M, M, 5, A}},
        {"AVERAGE(ANIMAL_POWER)", {10, 20, M, M, M, 5, A}},
        {"MEDIAN(ANIMAL_POWER)", {10, 20, M, M, M, 5, A}},
        {"SELECT_50_PERCENTILE(ANIMAL_POWER)", {10, 20, M, M, M, 5, A}},
        {"USED_PPS(ANIMAL_POWER)", {1, 1, M, M, M, 1, A}},
        {"SELECT_1_MOSTRECENT_BR(ANIMAL_POWER)", {A, A, A, A, A, A, A}},  // not handled
        // VALUE_OF(: a constant, the horse, the race; absent slots MISSING.
        {"VALUE_OF(5.5)", {5.5f, 5.5f, M, M, 5.5f, 5.5f, M}},
        {"VALUE_OF(-2)", {-2, -2, M, M, -2, -2, M}},
        {"VALUE_OF(.25)", {0.25f, 0.25f, M, M, 0.25f, 0.25f, M}},
        {"VALUE_OF(ANIMAL_POWER)", {10, 20, M, M, M, 5, M}},
        {"VALUE_OF(RACE_PURSE)", {5000, 5000, 5000, M, 5000, 5000, M}},
        {"VALUE_OF(NO_SUCH_FIELD)", {M, M, M, M, M, M, M}},
        // No function runs.
        {"SELECT_X_HIGHEST(OUTING_FIG)", {A, A, A, A, A, A, A}},
        {"SELECT_2_NOTHING(OUTING_FIG)", {A, A, A, A, A, A, A}},
        {"NOTHING(OUTING_FIG)", {A, A, A, A, A, A, A}},
        {"MAX OUTING_FIG", {A, A, A, A, A, A, A}},
    };
    for (const STEPCASE& c : cases) {
        evalcontext.stacktop = 0;
        std::fill_n(evalcontext.stack[0][0], kHorses, 7.0f);
        EXPECT_TRUE(same(step(c.text), c.values)) << c.text;
    }
}

TEST_F(Language, TheOutingWindow) {
    const STEPCASE cases[] = {
        // The count: the first three counted outings (a MISSING one counted
        // but not averaged; the flagged one not counted).
        {"AVERAGE(OUTING_FIG 3)", {85, 63.3333f, M, M, M, 88, A}},
        {"SUM(OUTING_FIG 2)", {170, 125, M, M, M, 88, A}},
        // A count of 0 still reads one outing.
        {"USED_PPS(OUTING_FIG 0)", {1, 1, M, M, M, 1, A}},
        {"USED_PPS(A:OUTING_FIG 1)", {3, 3, 3, 3, 3, 3, A}},
        // The count does not bound the selections.
        {"SELECT_4_HIGHEST(OUTING_FIG 1)", {70, M, M, M, M, M, A}},
    };
    for (const STEPCASE& c : cases) EXPECT_TRUE(same(step(c.text), c.values)) << c.text;

    // The max races of the filter in force: three counted outings.
    engine::ppstate.maxraces = 3;
    EXPECT_TRUE(same(step("MAX(OUTING_FIG)"), {90, 75, M, M, M, 88, A}));
    EXPECT_TRUE(same(step("USED_PPS(OUTING_FIG)"), {2, 3, M, M, M, 1, A}));
    // The window start moves the window back (the form chart): from slot 1.
    evalcontext.windowstart = 1;
    EXPECT_TRUE(same(step("MAX(OUTING_FIG)"), {95, 75, M, M, M, M, A}));
    EXPECT_TRUE(same(step("SELECT_1_MOSTRECENT(OUTING_FIG)"), {90, 75, M, M, M, M, A}));
    // The outing limit ends every window.
    evalcontext.windowstart = 0;
    engine::ppstate.historyslots = 2;
    EXPECT_TRUE(same(step("USED_PPS(OUTING_FIG)"), {2, 1, M, M, M, 1, A}));
    // The step leaves the max races as it found them.
    EXPECT_EQ(engine::ppstate.maxraces, 3);

    // The workout forms test the workout part's byte.
    engine::ppstate.historyslots = 40;
    horse(0).slot[0].wotime = 48.2f;
    horse(0).slot[3].wotime = 47.0f;
    horse(0).slot[3].wonocount = engine::kCounts;
    horse(0).slot[0].wonocount = engine::kCounts;
    horse(1).slot[1].wotime = 49.0f;  // counts as a workout, not as an outing
    horse(1).slot[1].wonocount = engine::kCounts;
    EXPECT_TRUE(same(step("MIN(OUTING_WOTIME)"), {47, 49, M, M, M, M, A}));
    EXPECT_TRUE(same(step("USED_PPS(OUTING_WOTIME)"), {2, 1, M, M, M, M, A}));
}

TEST_F(Language, RecentSelectionsAtTheirBoundaries) {
    // ALPHA's outings (value, lead, behind, finish, field size, distance):
    //   0  80  3.00  2.5  5  10  1500   BR (3.0)             AR (2 x 5 = 10)
    //   1  90  2.99  3.0  4  10  1760            GR (3.0 at 1760) AR
    //   2   M  5.00  0.0  1  10  1320   BR       GR           AR
    //   3  70  0.00  6.5  3   5  1320            GR (finish 3)
    //   4  95  4.00  6.0  9  12  1500   BR                    AR (6.0 behind)
    //   5  60  0.00  1.0  2   8  1320            GR           AR
    // The other horses have no lengths: BR never passes, GR and AR always.
    const STEPCASE cases[] = {
        {"SELECT_1_MOSTRECENT_BR(OUTING_FIG)", {80, M, M, M, M, M, A}},
        {"SELECT_2_MOSTRECENT_BR(OUTING_FIG)", {95, M, M, M, M, M, A}},
        {"SELECT_3_MOSTRECENT_BR(OUTING_FIG)", {M, M, M, M, M, M, A}},
        {"SELECT_1_MOSTRECENT_GR(OUTING_FIG)", {90, 50, M, M, M, 88, A}},
        {"SELECT_2_MOSTRECENT_GR(OUTING_FIG)", {70, 75, M, M, M, M, A}},
        {"SELECT_3_MOSTRECENT_GR(OUTING_FIG)", {60, 65, M, M, M, M, A}},
        {"SELECT_1_MOSTRECENT_AR(OUTING_FIG)", {80, 50, M, M, M, 88, A}},
        {"SELECT_3_MOSTRECENT_AR(OUTING_FIG)", {95, 65, M, M, M, M, A}},
        {"SELECT_4_MOSTRECENT_AR(OUTING_FIG)", {60, M, M, M, M, M, A}},
    };
    for (const STEPCASE& c : cases) EXPECT_TRUE(same(step(c.text), c.values)) << c.text;

    // A pass gives up after the max races of slots passed over.
    engine::ppstate.maxraces = 1;
    EXPECT_TRUE(same(step("SELECT_2_MOSTRECENT_BR(OUTING_FIG)"), {M, M, M, M, M, M, A}));
    EXPECT_TRUE(same(step("SELECT_2_MOSTRECENT(OUTING_FIG)"), {M, M, M, M, M, M, A}));
    engine::ppstate.maxraces = 2;
    EXPECT_TRUE(same(step("SELECT_2_MOSTRECENT(OUTING_FIG)"), {90, 75, M, M, M, M, A}));
    EXPECT_TRUE(same(step("SELECT_3_MOSTRECENT(OUTING_FIG)"), {M, M, M, M, M, M, A}));
}

TEST_F(Language, SelectionsReachPastTheFortiethOuting) {
    // ALPHA with 60 outings worth 1..60; the windows reach all of them.
    std::vector<OUTINGDATA> sixty;
    for (int i = 0; i < 60; i++) sixty.push_back({float(i + 1)});
    addhorse(0, "ALPHA", "1", 0, 10, sixty);
    engine::ppstate.historyslots = 200;
    engine::ppstate.maxraces = 100;
    EXPECT_TRUE(same(step("SELECT_50_HIGHEST(OUTING_FIG)"), {11, M, M, M, M, M, A}));
    EXPECT_EQ(evalcontext.chosen[0], 10);
    EXPECT_TRUE(same(step("SELECT_45_MOSTRECENT(OUTING_FIG)"), {45, M, M, M, M, M, A}));
    // Race-wide, ALPHA's marks past slot 40 stand apart from BRAVO's: in
    // ascending order 1..50, BRAVO's 50, 51..60, 65, then BRAVO's 75.
    EXPECT_TRUE(same(step("SELECT_63_LOWEST(A:OUTING_FIG)"), {75, 75, 75, 75, 75, 75, A}));
    EXPECT_TRUE(same(step("SELECT_64_LOWEST(A:OUTING_FIG)"), {88, 88, 88, 88, 88, 88, A}));
    // The median of all 64 values: the 32nd and 33rd.
    EXPECT_TRUE(same(step("MEDIAN(A:OUTING_FIG)"), {32.5f, 32.5f, 32.5f, 32.5f, 32.5f, 32.5f, A}));
}

TEST_F(Language, ValueOfReadsTheChosenOuting) {
    EXPECT_TRUE(same(step("MAX(OUTING_FIG)"), {95, 75, M, M, M, 88, A}));
    // ECHO has no chosen outing of its own: it reads the one it last had.
    EXPECT_TRUE(same(step("VALUE_OF(OUTING_PCT)"), {50, 30, M, M, 10, 10, M}));
    EXPECT_TRUE(same(step("MIN(OUTING_FIG)"), {60, 50, M, M, M, 88, A}));
    EXPECT_TRUE(same(step("VALUE_OF(OUTING_FIG)"), {60, 50, M, M, M, 88, M}));
    EXPECT_TRUE(same(step("SELECT_2_HIGHEST(OUTING_FIG)"), {90, 65, M, M, M, M, A}));
    EXPECT_TRUE(same(step("VALUE_OF(OUTING_PCT)"), {20, 40, M, M, 10, 10, M}));
    // A chosen outing from the 25th slot on reads as MISSING.
    evalcontext.chosen[0] = 24;
    EXPECT_TRUE(same(step("VALUE_OF(OUTING_FIG)"), {M, 65, M, M, M, 88, M}));
}

TEST_F(Language, Conditions) {
    const STEPCASE cases[] = {
        {"MAX(OUTING_FIG) IF GT 80", {95, M, M, M, M, 88, A}},
        // A condition that runs to the end keeps its last digit.
        {"MAX(OUTING_FIG) IF LT 80", {M, 75, M, M, M, M, A}},
        {"MAX(OUTING_FIG) IF GT 80 ELSE 5", {95, 5, 5, 5, 5, 88, A}},
        {"MAX(OUTING_FIG) IF GT 80 ELSE -1.5", {95, -1.5f, -1.5f, -1.5f, -1.5f, 88, A}},
        {"MAX(OUTING_FIG) IF GT 80 BELSE", {1, 0, 0, 0, 0, 1, A}},
        {"MAX(OUTING_FIG) IF GT 80 AND IF LT 90", {M, M, M, M, M, 88, A}},
        {"MAX(OUTING_FIG) IF GT 90 OR IF LT 80", {95, 75, M, M, M, M, A}},
        {"MAX(OUTING_FIG) IF GE 75 AND IF LE 88 BELSE", {0, 1, 0, 0, 0, 1, A}},
        {"MAX(OUTING_FIG) IF EQ 75 OR IF EQ 88 ELSE 0", {0, 75, 0, 0, 0, 88, A}},
        {"MAX(OUTING_FIG) IF NE 75 ENT", {95, M, M, M, M, 88, A}},
        // The judgement is of the final value, not of single outings.
        {"SUM(OUTING_FIG) IF GT 100", {395, 190, M, M, M, M, A}},
        {"SUM(A:OUTING_FIG) IF GT 1000 ELSE 3", {3, 3, 3, 3, 3, 3, A}},
        // MISSING read from the horse's record is a value to judge.
        {"MAX(ANIMAL_POWER) IF LT 0 BELSE", {0, 0, 0, 0, 1, 0, A}},
        {"VALUE_OF(7) IF GT 5 BELSE", {1, 1, 0, 0, 1, 1, M}},
    };
    for (const STEPCASE& c : cases) {
        evalcontext.stacktop = 0;
        EXPECT_TRUE(same(step(c.text), c.values)) << c.text;
    }
}

TEST_F(Language, WithTheIfOptionOffConditionsAreWords) {
    methodstate.ifstate = 0;
    EXPECT_TRUE(same(step("MAX(OUTING_FIG) IF GT 80 BELSE"), {95, 75, M, M, M, 88, A}));
    EXPECT_EQ(evalcontext.stacktop, 0);
    // The words after ")" are read as operations 4 characters apart: the
    // condition's words are none, and "ENT" out of step with them is missed.
    step("MAX(OUTING_FIG) IF GT 80 ENT");
    EXPECT_EQ(evalcontext.stacktop, 0);
    step("MAX(OUTING_FIG) IFX GTX 80X ENT");
    EXPECT_EQ(evalcontext.stacktop, 1);
    EXPECT_TRUE(same(std::vector<float>(evalcontext.stack[0][0], evalcontext.stack[0][0] + 7),
                     {95, 75, M, M, M, 88, A}));
}

TEST_F(Language, ConditionTable) {
    struct CASE {
        const char* condition;
        float value;
        int truth;
        uint8_t mode;
        float elsevalue;
    } cases[] = {
        {"", 5, 1, kElseNone, 0},
        {"IF GT 80 AND IF LT 100", 90, 1, kElseNone, 0},
        {"IF GT 80 AND IF LT 100", 100, 0, kElseNone, 0},
        {"IF GT 80 OR IF LT 10", 5, 1, kElseNone, 0},
        {"IF GT 80 OR IF LT 10", 50, 0, kElseNone, 0},
        {"IF EQ -5", -5, 1, kElseNone, 0},
        {"IF EQ 2.5", 2.5f, 1, kElseNone, 0},
        {"IF XX 5", 5, 0, kElseNone, 0},
        {"IF GE 5 ELSE -3", 1, 0, kElseValue, -3},
        {"IF LE 5 BELSE", 1, 1, kElseBinary, 0},
        // Folded left to right: (NE 5 AND NE 6) OR EQ 6.
        {"IF NE 5 AND IF NE 6 OR IF EQ 6", 6, 1, kElseNone, 0},
        {"IF NE 5 AND IF NE 6 OR IF EQ 6", 5, 0, kElseNone, 0},
        {"IF GT 1 AND IF GT 2 AND IF GT 3 ELSE 9", 2.5f, 0, kElseValue, 9},
        // Torn conditions end cleanly.
        {"IF", 5, 0, kElseNone, 0},
        {"IF GT", 5, 1, kElseNone, 0},
        {"IF GT 4 AND IF", 5, 0, kElseNone, 0},
        {"IF GT 4 ELSE", 5, 1, kElseValue, 0},
    };
    for (const CASE& c : cases) {
        std::strncpy(evalcontext.condition, c.condition, sizeof evalcontext.condition - 1);
        EXPECT_EQ(evalcondition(c.value), c.truth) << c.condition << " for " << c.value;
        EXPECT_EQ(evalcontext.elsemode, c.mode) << c.condition;
        EXPECT_EQ(evalcontext.elsevalue, c.elsevalue) << c.condition;
    }
}

TEST_F(Language, MedianAndPercentile) {
    constexpr float kMedian = NAN;
    struct CASE {
        std::vector<float> values;
        float p;  // kMedian: the median
        float result;
    } cases[] = {
        {{7}, kMedian, 7},
        {{3, 1, 2}, kMedian, 2},
        {{4, 1, 3, 2}, kMedian, 2.5f},
        {{1, 2, 3, 4}, 50, 2},     // k = 2
        {{1, 2, 3}, 50, 2.5f},     // k = 1.5, i = 2
        {{3, 1, 2}, 100, 3},       // k = 3
        {{1, 2, 3}, 90, 3},        // k = 2.7: the 3rd and the (held) 3rd
        {{1, 2, 3}, 0, 1},         // k = 0, held to the first
        {{1, 2, 3}, 10, 1},        // k = 0.3, i = 0: held to 1 and 1
        {{1, 2, 3}, 250, 3},       // beyond the list
        {{1, 2, 3}, -50, 1},
    };
    for (const CASE& c : cases) {
        std::vector<float> v = c.values;
        float r = std::isnan(c.p) ? mediansort(v.data(), int(v.size()))
                                  : percentilesort(v.data(), int(v.size()), c.p);
        EXPECT_FLOAT_EQ(r, c.result) << c.values.size() << " values, p " << c.p;
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    }
    float none[1] = {5};
    EXPECT_EQ(mediansort(none, 0), M);
    EXPECT_EQ(percentilesort(none, 0, 50), M);
    // NaN from a damaged field sorts last and does not break the sort.
    float withnan[4] = {3, NAN, 1, 2};
    EXPECT_FLOAT_EQ(percentilesort(withnan, 4, 75), 3);
}

TEST_F(Language, StepsCombineOnTheStack) {
    // AVERAGE( ENT, then MAX( ADD: one level holding the per-horse sum.
    step("AVERAGE(OUTING_FIG) ENT");
    EXPECT_EQ(evalcontext.stacktop, 1);
    step("MAX(OUTING_FIG) ADD");
    EXPECT_EQ(evalcontext.stacktop, 0);
    EXPECT_TRUE(same(std::vector<float>(evalcontext.stack[0][0], evalcontext.stack[0][0] + 6),
                     {79 + 95, 63.3333f + 75, M, M, M, 88 + 88}));

    // COMPARE( judges the previous level in place and makes it the working
    // level.
    resetevalcontext();
    step("MAX(OUTING_FIG) ENT");
    std::vector<float> judged = step("COMPARE(LAST_RESULT) IF GT 80 BELSE");
    EXPECT_TRUE(same(judged, {1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(evalcontext.stacktop, 0);
    // At the bottom of the stack it stays there.
    step("COMPARE(LAST_RESULT) IF GT 80 BELSE");
    EXPECT_EQ(evalcontext.stacktop, 0);

    // Operations after a condition: the first name with a blank before it.
    resetevalcontext();
    step("MAX(OUTING_FIG) IF GT 80 ELSE 0 ENT VALUE_OF(1)");
    EXPECT_EQ(evalcontext.stacktop, 1);
    // None: only the rescale (and a text ending in its last character).
    step("MAX(OUTING_FIG) IF GT 80");
    EXPECT_EQ(evalcontext.stacktop, 1);
}

TEST_F(Language, FactorValuesFollowTheStepsLastOperation) {
    // The constant is the same for every usable horse: the middle of the
    // scale; MISSING is the worst.
    step("VALUE_OF(5)");
    std::vector<float> f(evalcontext.factor[0], evalcontext.factor[0] + 7);
    EXPECT_TRUE(same(f, {50, 50, 100, 100, 50, 50, 0}));
    // A high raw value is best, unless the step ends with RLO.
    step("MAX(OUTING_FIG)");
    const float* g = evalcontext.factor[0];
    EXPECT_LT(g[0], g[5]);
    EXPECT_LT(g[5], g[1]);
    EXPECT_EQ(g[2], 100.0f);
    step("MAX(OUTING_FIG) RLO");
    EXPECT_LT(g[1], g[5]);
    EXPECT_LT(g[5], g[0]);
    // Every step starts with a high value best again.
    step("MAX(OUTING_FIG)");
    EXPECT_LT(g[0], g[5]);
    EXPECT_EQ(evalcontext.lowisbest, 0);
    // A step with no "(" does nothing at all.
    float before = g[0];
    step("ENT");
    EXPECT_EQ(evalcontext.stacktop, 0);
    EXPECT_EQ(g[0], before);
}

TEST_F(Language, TextsAreReadOnlyAsFarAsTheyGo) {
    // A text without its NUL inside a larger buffer: only 99 characters.
    std::string longtext = "MAX(OUTING_FIG)" + std::string(84, ' ') + "ENT";
    ASSERT_EQ(longtext.size(), 102u);
    evalstep(longtext, 0, stacklevel(0, 0), stacklevel(0, 0));
    EXPECT_EQ(evalcontext.stacktop, 0);
    // The text ends at a NUL.
    evalstep(std::string_view("MAX(OUTING_FIG)\0 ENT", 20), 0, stacklevel(0, 0),
             stacklevel(0, 0));
    EXPECT_EQ(evalcontext.stacktop, 0);
    // Torn texts.
    for (const char* text : {"(", ")", "SELECT_", "SELECT_(", "MAX(", "VALUE_OF(", "VALUE_OF(-",
                             "MAX(OUTING_FIG) IF", "MAX(OUTING_FIG) IF GT 5 E", "X( IF",
                             "SELECT_99999999999_HIGHEST(OUTING_FIG)"}) {
        evalcontext.stacktop = 0;
        step(text);
    }
}

} // namespace
