// Hand-made result charts for the call-time and segment-speed tests.
#pragma once

#include "engine/calltimes.h"
#include "engine/charterrors.h"
#include "store/records.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace charttest {

constexpr float M = store::kMissingF;

// An outing as a chart importer hands it over: no call data yet (positions 0,
// margins, lengths behind, distances and times missing), a final time of 0
// ("the last fraction is the final time").
inline store::OUTING blankouting(int yards, int race = 5) {
    store::OUTING o;
    std::memset(&o, 0, sizeof o);
    store::setfield(o.date, "20240504");
    store::setfield(o.track, "CD ");
    store::setfield(o.key, "SAMPLE HORSE-07e80504");
    o.racenumber = uint8_t(race);
    o.distance = int16_t(yards);
    o.surface = 'D';
    for (int c = 0; c < 9; c++) o.gap[c][0] = o.gap[c][1] = M;
    for (int k = 0; k < 8; k++) {
        engine::setcalldistance(o, k, store::kMissing);
        o.winnertime[k] = M;
        o.segspeed[k] = M;
        o.pacefig[k] = M;
        o.owntime[k] = M;
    }
    o.winnertime[store::kTimeFinish] = 0;
    return o;
}

// One starter's running line: position and margin at the start, calls 1-6,
// stretch and finish (position 0 = not given).
struct Line {
    std::vector<int> pos;      // up to 9 entries
    std::vector<float> margin; // as many entries
};

// A chart: the starters' lines and the winner's fractions (up to six),
// copied into every starter's record as the importers do.
inline std::vector<store::OUTING> makechart(int yards, std::initializer_list<Line> lines,
                                            std::initializer_list<float> fractions) {
    std::vector<store::OUTING> v;
    for (const Line& l : lines) {
        store::OUTING o = blankouting(yards);
        for (size_t c = 0; c < l.pos.size(); c++) o.position[c] = uint8_t(l.pos[c]);
        for (size_t c = 0; c < l.margin.size(); c++) o.gap[c][store::kGapLead] = l.margin[c];
        int k = 0;
        for (float t : fractions) o.winnertime[k++] = t;
        v.push_back(o);
    }
    return v;
}

// An outing whose calls are in place as calltimes() leaves them: distances
// and the winner's times at calls 1-6, this horse's lengths behind there
// (M = no call data) and at the finish, the final time. The finish distance
// is the race length.
inline store::OUTING withcalls(int yards, std::vector<int> feet, std::vector<float> times,
                               std::vector<float> behind, float finishbehind, float finaltime) {
    store::OUTING o = blankouting(yards);
    for (size_t k = 0; k < feet.size(); k++) engine::setcalldistance(o, int(k), feet[k]);
    for (size_t k = 0; k < times.size(); k++) o.winnertime[k] = times[k];
    for (size_t k = 0; k < behind.size(); k++) {
        if (behind[k] == M) continue;
        o.position[1 + k] = 2;
        o.gap[1 + k][store::kGapLead] = 0.5f;
        o.gap[1 + k][store::kGapBehind] = behind[k];
    }
    o.position[store::kCallFinish] = 2;
    o.gap[store::kCallFinish][store::kGapLead] = 0.5f;
    o.gap[store::kCallFinish][store::kGapBehind] = finishbehind;
    o.winnertime[store::kTimeFinish] = finaltime;
    engine::setcalldistance(o, store::kTimeFinish, engine::racelengthfeet(yards));
    return o;
}

// A six-furlong chart (1320 yards) of three starters after calltimes():
// fractions at 1320 and 2640 feet and the final time, 70.0, at the race
// length, with a stretch call. The second horse is 2, 1 and 0.5 lengths
// behind at the calls, 1 at the stretch.
inline std::vector<store::OUTING> sixfurlongchart() {
    auto chart = makechart(1320,
                           {
                               {{1, 1, 1, 1, 0, 0, 0, 1, 1}, {0, 2.0f, 1.0f, 0.5f, 0, 0, 0, 1.0f, 0.5f}},
                               {{2, 2, 2, 2, 0, 0, 0, 2, 2}, {0, 1.0f, 1.0f, 1.0f, 0, 0, 0, 1.0f, 1.0f}},
                               {{3, 3, 3, 3, 0, 0, 0, 3, 3}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
                           },
                           {22.0f, 45.0f, 70.0f});
    const int16_t columns[7] = {1, 1, 1, 0, 0, 0, 1};
    const uint8_t codes[6] = {3, 7, 0};
    engine::calltimes(chart.data(), 3, columns, codes);
    return chart;
}

// A temporary home with the chart-error log closed before and after.
class ChartTest : public ::testing::Test {
protected:
    void SetUp() override { engine::closechartlog(); }
    void TearDown() override { engine::closechartlog(); }
    // Everything written to the log so far (the log is closed to read it).
    std::string logtext() {
        engine::closechartlog();
        std::string path = home / "daltcharterrors.txt";
        return testsupport::exists(path) ? testsupport::readFile(path) : std::string();
    }
    testsupport::TempHome home;
};

} // namespace charttest
