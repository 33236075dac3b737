// The process-wide chart-error log.
#include "tests/engine/chartfixture.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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

// A built line says what chartlog's format says, to the byte: numbers of
// every size and sign a float holds, two-decimal ties and the values beyond numbers.
TEST_F(ChartLog, BuiltLineIsTheFormattedLine) {
    const double values[] = {0.0,      -0.0,     0.005,    0.015,      0.125,     0.375,  -0.125,
                             1.0 / 3,  99.995,   -471.39,  1234567.891, FLT_MAX,  -1e-300, 2.675,
                             HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan(""), -FLT_MAX};
    const int numbers[] = {0, -1, 7, 2640, -2147483647 - 1, 2147483647};
    ASSERT_TRUE(newchartlog());
    std::string expected;
    char text[512];
    for (double v : values)
        for (int n : numbers) {
            CHARTLINE line;
            line << "AT " << n << ", P.HTM - V: ";
            line.fixed2(v) << "\n";
            std::snprintf(text, sizeof text, "AT %d, P.HTM - V: %3.2f\n", n, v);
            ASSERT_EQ(line.text(), std::string(text)) << v;
            line.write();
            expected += text;
        }
    // A random spread of two-decimal values and their neighbours.
    std::srand(7);
    for (int i = 0; i < 20000; i++) {
        const double v = (std::rand() % 2000000 - 1000000) / 100.0 + (std::rand() % 3 - 1) * 0.005;
        CHARTLINE line;
        line.fixed2(v);
        std::snprintf(text, sizeof text, "%3.2f", v);
        ASSERT_EQ(line.text(), std::string(text)) << v;
    }
    // Floats, as the figures give them: quarters and eighths (ties at two
    // decimals) and a random spread of every size.
    for (int i = -4000; i <= 4000; i++) {
        const float v = float(i) / 8;
        CHARTLINE line;
        line.fixed2(v);
        std::snprintf(text, sizeof text, "%3.2f", double(v));
        ASSERT_EQ(line.text(), std::string(text)) << v;
    }
    for (int i = 0; i < 20000; i++) {
        uint32_t bits = uint32_t(std::rand()) * 2654435761u ^ uint32_t(std::rand());
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        CHARTLINE line;
        line.fixed2(v);
        std::snprintf(text, sizeof text, "%3.2f", double(v));
        ASSERT_EQ(line.text(), std::string(text)) << v;
    }
    EXPECT_EQ(logtext(), expected);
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
