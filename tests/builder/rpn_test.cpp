// The stack calculator: each operation on a column's stack, the bounds of the
// stack, and the rescale after every operation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builder/evalcontext.h"
#include "engine/ratedrace.h"

using namespace builder;

namespace {

constexpr float M = MISSING;

class Rpn : public ::testing::Test {
protected:
    void SetUp() override {
        resetevalcontext();
        engine::rated = engine::RATEDSTATE{};
    }
    void TearDown() override { resetevalcontext(); }

    static void fill(int level, int column, const std::vector<float>& v) {
        for (size_t i = 0; i < v.size(); i++) evalcontext.stack[level][column][i] = v[i];
    }
    static std::vector<float> values(int level, int column, int n) {
        return std::vector<float>(evalcontext.stack[level][column],
                                  evalcontext.stack[level][column] + n);
    }
};

void expectvalues(const std::vector<float>& got, const std::vector<float>& want,
                  const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++) {
        if (want[i] == M)
            EXPECT_EQ(got[i], M) << what << " horse " << i;
        else
            EXPECT_NEAR(got[i], want[i], 1e-4f) << what << " horse " << i;
    }
}

TEST_F(Rpn, OperationTable) {
    // top level (the stack top), the level below it, the operation, then the
    // stack top after it and the values it leaves on top.
    struct CASE {
        const char* op;
        int top;
        std::vector<float> below, values;
        int newtop;
        std::vector<float> result;
    } cases[] = {
        {"ADD", 1, {1, M, 3, 2}, {10, 5, M, -2}, 0, {11, M, M, 0}},
        {"SUB", 1, {1, M, 3, 2}, {10, 5, M, -2}, 0, {-9, M, M, 4}},
        {"MUL", 1, {2, M, 3, 0.5f}, {10, 5, M, -2}, 0, {20, M, M, -1}},
        {"DIV", 1, {9, 9, M, 0}, {3, 0, 2, 4}, 0, {3, M, M, 0}},
        {"SQT", 0, {}, {16, 0, M, -4, 2.25f}, 0, {4, M, M, M, 1.5f}},
        {"ENT", 0, {}, {1, 2, M}, 1, {0, 0, 0}},  // the new top is a fresh level
        {"NHI", 0, {}, {10, M, 30, 20}, 0, {0, M, 100, 50}},
        {"NLO", 0, {}, {10, M, 30, 20}, 0, {100, M, 0, 50}},
        {"NHI", 0, {}, {7, 7, M}, 0, {0, 0, M}},      // all equal: 0
        {"NLO", 0, {}, {M, 7, M}, 0, {M, 100, M}},    // one usable value: 100
        {"SWT", 1, {1, 2, 3}, {4, 5, 6}, 1, {1, 2, 3}},
        {"SWT", 0, {}, {4, 5, 6}, 0, {4, 5, 6}},      // no level below: nothing
        {"ABS", 0, {}, {-3, M, 3, 0}, 0, {3, M, 3, 0}},
        {"RHI", 0, {}, {1, M}, 0, {1, M}},
        {"XYZ", 0, {}, {1, M}, 0, {1, M}},            // no operation: rescale only
        // Bounds: nothing below level 0, nothing above level 19.
        {"ADD", 0, {}, {1, 2, M}, 0, {1, 2, M}},
        {"DIV", 0, {}, {1, 0, M}, 0, {1, 0, M}},
        {"ENT", 19, {}, {1, 2}, 19, {1, 2}},
    };
    for (const CASE& c : cases) {
        SetUp();
        std::string what = std::string(c.op) + " at level " + std::to_string(c.top);
        int n = int(c.values.size());
        if (c.top > 0) fill(c.top - 1, 3, c.below);
        fill(c.top, 3, c.values);
        evalcontext.stacktop = int16_t(c.top);
        rpnstep(c.op, 0, 3, n);
        EXPECT_EQ(evalcontext.stacktop, c.newtop) << what;
        expectvalues(values(evalcontext.stacktop, 3, n), c.result, what);
        if (std::string(c.op) == "SWT" && c.top == 1)
            expectvalues(values(0, 3, n), {4, 5, 6}, "SWT below");
        // No other column is touched.
        for (int col = 0; col < kColumns; col++) {
            if (col == 3) continue;
            for (int l = 0; l < kStackLevels; l++)
                for (int i = 0; i < kHorses; i++) {
                    ASSERT_EQ(evalcontext.stack[l][col][i], 0.0f) << what;
                }
        }
    }
}

TEST_F(Rpn, OperationsReachOnlyTheCountedHorses) {
    fill(0, 0, {1, 2, 3, 4});
    fill(1, 0, {10, 10, 10, 10});
    evalcontext.stacktop = 1;
    rpnstep("ADD", 0, 0, 2);
    expectvalues(values(0, 0, 4), {11, 12, 3, 4}, "ADD over 2 horses");
    // SWT exchanges all 24 slots whatever the count.
    fill(1, 0, {7, 7, 7, 7});
    evalcontext.stacktop = 1;
    rpnstep("SWT", 0, 0, 1);
    expectvalues(values(1, 0, 4), {11, 12, 3, 4}, "SWT");
}

TEST_F(Rpn, RescaleFollowsTheLowIsBestFlag) {
    // The highest raw value is best unless RLO was given in the step.
    fill(0, 1, {10, 20, 30});
    rpnstep("RHI", 0, 1, 3);
    EXPECT_LT(evalcontext.factor[1][2], evalcontext.factor[1][1]);
    EXPECT_LT(evalcontext.factor[1][1], evalcontext.factor[1][0]);
    rpnstep("RLO", 0, 1, 3);
    EXPECT_EQ(evalcontext.lowisbest, 1);
    EXPECT_LT(evalcontext.factor[1][0], evalcontext.factor[1][1]);
    EXPECT_LT(evalcontext.factor[1][1], evalcontext.factor[1][2]);
    // MISSING is the worst either way; horses past the count get 0.
    fill(0, 1, {10, M, 30, 99});
    rpnstep("NOP", 0, 1, 3);
    EXPECT_EQ(evalcontext.factor[1][1], 100.0f);
    EXPECT_EQ(evalcontext.factor[1][3], 0.0f);
    // ENT rescales the level it pushes, then rises.
    rpnstep("ENT", 0, 1, 3);
    EXPECT_EQ(evalcontext.stacktop, 1);
    EXPECT_EQ(evalcontext.scaledlevel, 0);
    EXPECT_EQ(evalcontext.factor[1][1], 100.0f);
    EXPECT_LT(evalcontext.factor[1][0], evalcontext.factor[1][2]);
}

TEST_F(Rpn, MemoryCarriesValuesAcrossColumns) {
    fill(0, 2, {5, M, 7});
    rpnstep("MEM", 0, 2, 3);
    fill(4, 6, {1, 1, 1, 1});
    evalcontext.stacktop = 4;
    rpnstep("RCL", 0, 6, 3);
    expectvalues(values(4, 6, 4), {5, M, 7, 1}, "RCL in column 6");
}

TEST_F(Rpn, OperationNamesAreReadOnlyInsideTheText) {
    std::string text = "MAX(OUTING_X) ADD";
    EXPECT_EQ(operationat(text, 14), rpnop::ADD);
    EXPECT_EQ(operationat(text, 15), rpnop::none);  // "DD" and the end
    EXPECT_EQ(operationat(text, 16), rpnop::none);
    EXPECT_EQ(operationat(text, 17), rpnop::none);
    EXPECT_EQ(operationat(text, 400), rpnop::none);
    // A step text cut short inside a buffer that holds more: only the view
    // counts.
    const char buffer[] = "SUM(X) ENTRCL";
    EXPECT_EQ(operationat(std::string_view(buffer, 9), 7), rpnop::none);
    for (int k = 0; k < kOperations; k++)
        EXPECT_EQ(operationat(kOperationNames[k], 0), rpnop(k + 1)) << kOperationNames[k];
}

} // namespace
