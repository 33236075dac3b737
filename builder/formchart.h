// The form chart: line charts of the starters' last ten outings, one starter
// after another in the order of the current method's score ranks, drawn
// over each other in the colour cycle 7, 3, 1, 6, 5, 11, 2 (then 7 again).
//
// What is charted (the chart's choice):
//   mode 0   the default: three pace values of each outing, FPS_Final
//            (segspeed[7]), TALLOWBY_2Fr (pacefig[1]) and TALLOWBY_1Fr
//            (pacefig[0]); the scale is kept within 0..100
//   mode 1   a field of "dbmethod" marked "(FC)" (label "NAME - description
//            (FC)"), its value in all three series; or a column (label
//            "CHART COLUMN - NAME description"), evaluated ten times with
//            the outing window starting at outing 1..10
// An outing is charted when its slot is filled, its odds are above 0 (the
// horse ran) and the past-performance filter counts it; any other point,
// and a value that is missing (or 128 in field mode), is -999: the line
// skips it.
//
// "formchart.dat" (in the current folder, the home folder) keeps the choice
// between runs: one line "%d %d " (mode, value offset of the field) and the
// label. Its first 100 bytes are read when the chart starts; it is written
// when the chart is left. The offset is kept for the file's sake only: a
// field is always read through the catalogue entry its label names.
//
//   form      screen            text fields (from 1)
//   fchart    the chart         1 the starter's title, 2-7 the y labels (top
//                               to bottom), 8-17 the x labels (outings 1-10),
//                               18-41 the line labels of horse slots 1-24,
//                               42 the legend; the first input area is the
//                               chart box; codes 1 next starter, 2 choose
//                               the data, 3 the default chart, 4 the last
//                               starter alone, 5 help, 6 scratch or put back
//   fcdatasel the data choice   1-10 the field lines; codes 1-10 the lines,
//                               101 previous page, 102 next page, 105 chart
//                               a column, 106 help
//
// The right button (Esc) leaves; on the null window the chart ends when its
// input runs out, as with the right button.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builder/evalcontext.h"

namespace builder {

constexpr int kChartOutings = 10;   // points of a line: outings 1 (newest) .. 10
constexpr int kChartSeries = 3;     // lines of a starter
constexpr int kChartLabelBytes = 100;   // a label: at most 99 characters
constexpr const char* kChartFile = "formchart.dat";
constexpr const char* kChartHelp = "\\torvroot\\fchart.txt";
constexpr const char* kChartLegend = "LINEFORM CHART Finish_Call_FPS Tallowby_2Fr, Tallowby_1Fr";
constexpr const char* kChartColumnPrefix = "CHART COLUMN - ";
constexpr const char* kChartFieldMark = "(FC)";

// The chart's choice (see above). `offset` and `type` are those of the
// field's catalogue entry when a field was chosen in this run.
struct CHARTCHOICE {
    int16_t mode = 0;
    int16_t offset = 0;
    int16_t type = 0;
    std::string label;
};

// The form chart's state. The choice is read again at every start; the data
// choice's page lives for the whole run. Tests reset it by assigning a fresh
// instance.
struct FORMCHART {
    CHARTCHOICE choice;
    // Per horse slot, outing 1..10 (index 0..9) and series: the points, -999
    // none.
    float points[kHorses][kChartOutings][kChartSeries] = {};
    float high = 100, low = 0;   // the scale of the last redraw
    int first = 1;               // the first score rank shown
    int last = 0;                // the last score rank shown (0: none)
    int16_t datapage = 0;        // the data choice's page, from 0
};
extern FORMCHART formchartstate;

// The chart screen on the current race (menu "Display Form Chart").
void formchart();

// The data choice ("fcdatasel"): 1 with the mode, the value offset and the
// label of a field or a column chosen; 0 when left.
int formchartdata(int16_t& mode, int16_t& offset, std::string& label);

// ---- The pieces, for the screen and its tests -------------------------------------

// The choice kept in the first 100 bytes of "formchart.dat".
CHARTCHOICE parsechartchoice(std::string_view head);
// The line written to "formchart.dat".
std::string chartchoiceline(const CHARTCHOICE& choice);
// Reads and writes "formchart.dat" (a missing file gives the default chart;
// false when it could not be written).
CHARTCHOICE readchartchoice();
bool writechartchoice(const CHARTCHOICE& choice);

// Whether outing k (1..10) of horse slot h is charted.
bool chartedouting(int h, int k);
// Fills formchartstate.points for the choice, every horse slot.
void chartpoints(const CHARTCHOICE& choice);
// The scale over the points of the horses present: mode 1 widens the range
// by 10% at both ends, mode 0 by 20% held within 0..100; a flat range
// becomes low - 1 .. high + 1 (held the same way), and no point at all gives
// 0..100.
void chartscale(int mode, float& high, float& low);
// The starter's title (text field 1) for the horse slot shown with its rank.
std::string startertitle(int h, int rank);
// Whether the starter's lines are drawn: it has an outing and is not
// scratched.
bool chartlines(int h);
// The horse slot holding score rank r, -1 when none. A race that no method
// has ranked is taken in slot order.
int rankholder(int r);
// The "(FC)" lines of "dbmethod" as the data choice lists them: "%s - %s"
// with the "(FC)" cut off.
std::vector<std::string> chartfieldlines();
// Toggles the scratch mark of horse slot h: state 1 becomes 0, any other 1,
// in the stored race (only that starter's state byte, found by name) and in
// the race image. False, with the image unchanged and the reason on the
// status line, when the stored race could not be read or written.
bool togglescratch(int h);

} // namespace builder
