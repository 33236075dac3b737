// Method evaluation on a small hand-made race: stepped columns, nested
// methods with their composite, the refusals of nested methods that cannot
// be evaluated, and the column ranks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builder/catalog.h"
#include "builder/evalcontext.h"
#include "builder/evaluate.h"
#include "builder/method.h"
#include "builder/report.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "engine/tuningiface.h"
#include "tests/support/testsupport.h"

using namespace builder;

namespace {

constexpr int kAnimalAt = 129;  // ANIMAL of horse 1 in the catalogue's offsets

COLUMN column(const char* name, const std::vector<std::string>& steps) {
    COLUMN c{};
    std::strncpy(c.name, name, sizeof c.name - 1);
    for (size_t s = 0; s < steps.size(); s++) std::strncpy(c.step[s], steps[s].c_str(), kStepBytes - 1);
    return c;
}

// A method of slots: "name" a column, "*name" a nested method.
METHOD method(const char* name, const std::vector<std::string>& slots) {
    METHOD m{};
    std::strncpy(m.name, name, sizeof m.name - 1);
    for (size_t k = 0; k < slots.size(); k++) {
        std::string s = slots[k];
        if (!s.empty() && s[0] == '*') {
            m.nested[k] = 1;
            s.erase(0, 1);
        }
        std::strncpy(m.column[k], s.c_str(), kColumnNameBytes - 1);
    }
    return m;
}

class Evaluate : public ::testing::Test {
protected:
    testsupport::TempHome home;

    void SetUp() override {
        DICTENTRY e{};
        std::strncpy(e.name, "ANIMAL_POWER", sizeof e.name - 1);
        e.type = kTypeFloat;
        e.size = 4;
        e.offset = kAnimalAt + 135;
        testsupport::writeFile(home / "dbmethod", std::string(reinterpret_cast<const char*>(&e), sizeof e));
        testsupport::writeFile(home / "dbcomponent", "");
        methodstate = METHODSTATE{};
        resetevalcontext();
        engine::resetracestate();
        engine::rated = engine::RATEDSTATE{};
        engine::ppstate = engine::PPSTATE{};
        engine::tuning = engine::TUNINGSTATE{};
        for (float& w : engine::tuning.profile.columnweight) w = 1;
        // Four runners (power 10, 40, 20, 40), one that did not run.
        engine::racestate.image.trailer.finaltime = 70.5f;
        const float power[] = {10, 40, 20, 40, 30};
        const char* names[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO"};
        for (int h = 0; h < 5; h++) {
            store::ANIMAL& a = engine::racestate.image.horse[h].animal;
            std::strncpy(a.name, names[h], sizeof a.name);
            if (h < 4) a.program[0] = char('1' + h);
            a.power = power[h];
        }
        engine::racestate.imageblocks = 5;
        engine::takesnapshot();
        ASSERT_EQ(writecolumn(column("POW", {"VALUE_OF(ANIMAL_POWER)"})), 30751);
        ASSERT_EQ(writecolumn(column("FIVE", {"VALUE_OF(5)"})), 30751);
    }
    void TearDown() override {
        methodstate = METHODSTATE{};
        resetevalcontext();
        engine::resetracestate();
        engine::ppstate = engine::PPSTATE{};
        engine::tuning = engine::TUNINGSTATE{};
    }

    // Puts a method in the method buffer with its column images, as the
    // report does, and evaluates it.
    static void evaluate(const METHOD& m) {
        methodstate.method = m;
        for (int k = 0; k < kColumns && m.column[k][0]; k++) {
            methodstate.evaluation[k] = COLUMN{};
            if (!m.nested[k]) readcolumn(m.column[k], methodstate.evaluation[k]);
        }
        evalmethod();
    }
    static std::vector<float> factors(int c) { return {evalcontext.factor[c], evalcontext.factor[c] + 5}; }
    static std::vector<int> ranks(int c) {
        return {evalcontext.columnrank[c], evalcontext.columnrank[c] + 5};
    }
};

TEST_F(Evaluate, SteppedColumnRanksWithSharedRanks) {
    evaluate(method("ONE", {"POW"}));
    // A high power is best: 40 gets 0, 10 gets 100 on the rescaled column.
    EXPECT_LT(evalcontext.factor[0][1], evalcontext.factor[0][2]);
    EXPECT_EQ(evalcontext.factor[0][1], evalcontext.factor[0][3]);
    // Equal values share the lower rank and the next is skipped; the slot
    // that did not run, and every slot after it, keeps 0.
    EXPECT_EQ(ranks(0), (std::vector<int>{4, 1, 3, 1, 0}));
    EXPECT_EQ(evalcontext.stack[0][0][2], 20.0f);
    // One level left on the stack: the column's colour is 12.
    EXPECT_EQ(evalcontext.colour[0], kColourStacked);
}

TEST_F(Evaluate, NestedColumnIsTheCompositeAndLeavesTheOthers) {
    ASSERT_EQ(writemethod(method("INNER", {"POW", "FIVE"})), 129);
    evaluate(method("ONE", {"POW"}));
    const std::vector<float> alone = factors(0);

    evaluate(method("OUTER", {"POW", "*INNER", "FIVE"}));
    EXPECT_EQ(factors(0), alone);
    EXPECT_EQ(methodstate.method.column[2], std::string("FIVE"));
    EXPECT_EQ(methodstate.evaluation[0].step[0], std::string("VALUE_OF(ANIMAL_POWER)"));
    // Column 1: the mean of the nested POW and FIVE factor values (all FIVE
    // values are equal and rescale to one value).
    const float five = evalcontext.factor[2][0];
    for (int h = 0; h < 4; h++) {
        EXPECT_FLOAT_EQ(evalcontext.factor[1][h], (alone[h] + five) / 2) << h;
        EXPECT_FLOAT_EQ(evalcontext.stack[0][1][h], 100 - evalcontext.factor[1][h]) << h;
    }
    EXPECT_EQ(evalcontext.factor[1][4], EXCLUDED);
    EXPECT_EQ(engine::rated.race.excluded[4], 1);
    EXPECT_EQ(ranks(1), ranks(0));
    EXPECT_EQ(evalcontext.colour[1], kColourSingle);
    EXPECT_EQ(evalcontext.direction[1], 0);
}

TEST_F(Evaluate, NestedMethodWithoutUsableWeightsExcludesEveryHorse) {
    ASSERT_EQ(writemethod(method("INNER", {"POW"})), 129);
    for (float& w : engine::tuning.profile.columnweight) w = 0;
    evaluate(method("OUTER", {"*INNER"}));
    for (int h = 0; h < 5; h++) EXPECT_EQ(evalcontext.factor[0][h], EXCLUDED) << h;
    EXPECT_EQ(ranks(0), (std::vector<int>{5, 5, 5, 5, 0}));
}

TEST_F(Evaluate, StepFilterHoldsForItsColumnOnly) {
    COLUMN c = column("FILT", {"VALUE_OF(5)", "VALUE_OF(ANIMAL_POWER)"});
    c.stepfilter[1] = 1;
    c.filter[1].option[engine::kPpMaxRaces] = 7;
    ASSERT_EQ(writecolumn(c), 30751);
    engine::ppstate.current.option[engine::kPpMaxRaces] = 3;
    const engine::PPFILTER before = engine::ppstate.current;
    evaluate(method("TWO", {"FILT", "FIVE"}));
    // The second column ran under the global filter again, and the global
    // filter is as it was.
    EXPECT_EQ(engine::ppstate.maxraces, 3);
    EXPECT_EQ(std::memcmp(&before, &engine::ppstate.current, sizeof before), 0);
    evaluate(method("ONE", {"FILT"}));
    EXPECT_EQ(engine::ppstate.maxraces, 7);
}

// Nested methods that are not evaluated, and a column file that cannot be
// read: the method around them is rated all the same.
TEST_F(Evaluate, Refusals) {
    ASSERT_EQ(writemethod(method("SELF", {"POW", "*SELF"})), 129);
    ASSERT_EQ(writemethod(method("A", {"*B"})), 129);
    ASSERT_EQ(writemethod(method("B", {"FIVE", "*A"})), 129);
    // A chain ten deep: D0 -> D1 -> ... -> D9, which holds a column.
    for (int d = 0; d < 9; d++) {
        const std::string next = "*D" + std::to_string(d + 1);
        ASSERT_EQ(writemethod(method(("D" + std::to_string(d)).c_str(), {next})), 129);
    }
    ASSERT_EQ(writemethod(method("D9", {"POW"})), 129);
    struct CASE {
        const char* what;
        METHOD m;
        int slot;          // the slot refused
        float factor;      // its factor value for every present horse
        float raw;         // its level-0 value
    };
    const CASE cases[] = {
        {"names itself", method("SELF", {"POW", "*SELF"}), 1, EXCLUDED, EXCLUDED},
        // X -> A -> B -> A: B's second slot is refused; A and so X's slot
        // rate by B's FIVE column alone, as X's first slot does.
        {"a cycle through another", method("X", {"FIVE", "*A"}), 1, 50.0f, 50.0f},
        {"a missing method file", method("X", {"POW", "*NONE"}), 1, EXCLUDED, EXCLUDED},
        {"too deep", method("X", {"POW", "*D0"}), 1, EXCLUDED, EXCLUDED},
        {"a missing column file", method("X", {"POW", "NOCOL"}), 1, 100.0f, MISSING},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        resetevalcontext();
        methodstate.method = c.m;
        for (int k = 0; k < kColumns; k++) std::memset(&methodstate.evaluation[k], 0x41, sizeof(COLUMN));
        for (int k = 0; k < kColumns && c.m.column[k][0]; k++) {
            methodstate.evaluation[k] = COLUMN{};
            if (!c.m.nested[k] && readcolumn(c.m.column[k], methodstate.evaluation[k]) < 0)
                methodstate.evaluation[k] = COLUMN{};
        }
        evalmethod();
        for (int h = 0; h < 4; h++) {
            EXPECT_EQ(evalcontext.factor[c.slot][h], c.factor) << h;
            EXPECT_EQ(evalcontext.stack[0][c.slot][h], c.raw) << h;
        }
        // The slot before it is rated as usual.
        if (c.m.column[0] == std::string("POW")) EXPECT_EQ(ranks(0), (std::vector<int>{4, 1, 3, 1, 0}));
        else EXPECT_EQ(evalcontext.factor[0][1], 50.0f);
        EXPECT_STREQ(methodstate.method.name, c.m.name);
    }
}

// The single column rated quietly: scores from the first weight, ranks with
// ties broken in entry order, and the race counted when it meets the
// culling test or, with every race counted, always.
TEST_F(Evaluate, ColumnQuietScoresRanksAndCounts) {
    methodstate.builderimage = column("POW", {"VALUE_OF(ANIMAL_POWER)"});
    const uint8_t finish[] = {2, 1, 4, 3};
    std::memcpy(engine::racestate.image.trailer.finish, finish, sizeof finish);
    engine::takesnapshot();
    const int meets = columnquiet();
    const engine::RATEDRACE& rr = engine::rated.race;
    for (int h = 0; h < 4; h++) EXPECT_FLOAT_EQ(rr.score[h], evalcontext.factor[0][h] / 10) << h;
    EXPECT_EQ(rr.score[4], MISSING);
    EXPECT_EQ(rr.excluded[4], 1);
    EXPECT_EQ(std::vector<float>(rr.rank, rr.rank + 5), (std::vector<float>{4, 1, 3, 2, 0}));
    EXPECT_EQ(engine::tuning.counted, meets == 1 ? 1 : 0);
    engine::tuning.counteveryrace = 1;
    columnquiet();
    EXPECT_EQ(engine::tuning.counted, meets == 1 ? 2 : 1);
    // With the first weight at 0 no horse has a score.
    engine::tuning.profile.columnweight[0] = 0;
    columnquiet();
    for (int h = 0; h < 5; h++) EXPECT_EQ(rr.score[h], MISSING) << h;
}

// A nested chain of exactly the depth allowed is evaluated.
TEST_F(Evaluate, NestingUpToTheLimitIsEvaluated) {
    for (int d = 0; d < kNestingLimit - 1; d++) {
        const std::string next = "*N" + std::to_string(d + 1);
        ASSERT_EQ(writemethod(method(("N" + std::to_string(d)).c_str(), {next})), 129);
    }
    ASSERT_EQ(writemethod(method(("N" + std::to_string(kNestingLimit - 1)).c_str(), {"POW"})), 129);
    evaluate(method("TOP", {"*N0"}));
    EXPECT_NE(evalcontext.factor[0][0], EXCLUDED);
    EXPECT_EQ(ranks(0), (std::vector<int>{4, 1, 3, 1, 0}));
}

} // namespace
