// The process-wide chart-error log.
#include "tests/engine/chartfixture.h"

#include <cstdlib>

using namespace charttest;
using namespace engine;

namespace {

using ChartLog = ChartTest;

TEST_F(ChartLog, OpensOnceAppendsAndFlushesEachLine) {
    testsupport::writeFile(home / "daltcharterrors.txt", "earlier run\n");
    ASSERT_TRUE(openchartlog());
    chartlog("LINE %d\n", 1);
    // A second open keeps the same handle: nothing is lost or doubled.
    ASSERT_TRUE(openchartlog());
    chartlog("LINE %s\n", "two");
    // Readable while still open.
    EXPECT_EQ(testsupport::readFile(home / "daltcharterrors.txt"), "earlier run\nLINE 1\nLINE two\n");
    EXPECT_TRUE(chartlogopen());
}

TEST_F(ChartLog, NewLogStartsEmpty) {
    testsupport::writeFile(home / "daltcharterrors.txt", "earlier run\n");
    ASSERT_TRUE(openchartlog());
    chartlog("before\n");
    ASSERT_TRUE(newchartlog());
    chartlog("after\n");
    EXPECT_EQ(logtext(), "after\n");
}

TEST_F(ChartLog, UnopenableLogSkipsLines) {
    ASSERT_EQ(setenv("TORVANE_HOME", (home / "no/such/folder").c_str(), 1), 0);
    EXPECT_FALSE(openchartlog());
    EXPECT_FALSE(chartlogopen());
    chartlog("lost %d\n", 1);  // does nothing, and does not fail
    ASSERT_EQ(setenv("TORVANE_HOME", home.path().c_str(), 1), 0);
    EXPECT_EQ(logtext(), "");
}

TEST_F(ChartLog, CallTimesOpensTheLogForTheFiguresThatFollow) {
    auto chart = makechart(1320, {{{0, 1}, {0, 1.0f}}}, {22.0f});
    const int16_t columns[7] = {};
    const uint8_t codes[6] = {};
    calltimes(chart.data(), 1, columns, codes);
    EXPECT_TRUE(chartlogopen());
    EXPECT_TRUE(testsupport::exists(home / "daltcharterrors.txt"));
}

} // namespace
