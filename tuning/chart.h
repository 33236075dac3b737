// The back-test's chart rows, the results chart on the screen "btchart.tmp"
// and the chart data export "chartdata.csv".
//
// The back-test closes one CHARTROW per race date: the running win
// percentages of the pick and of each factor or column, and the running
// results of the two wagers, as they stood after the last race of that date
// (backstats.h). The rows live here, in CHARTSTATE, and outlive the run: in
// batch mode the script's EXPORT CHART DATA writes them after the back-test
// has ended.
//
// CHARTROW, 66 bytes, packed, little-endian:
//
//   offset  size  field
//        0     4  date: month and day as four digits (race key chars 8..11)
//        4     1  end: 0, ends the date text
//        5     1  races counted on this date (cut at 255)
//        6    32  series[8]: standard method: entry 0 of the per-rank
//                 percentages of POWER, E1, E2, LATE, DL-SR, DRF-SR, TV-RT,
//                 then of the pick; custom method: of columns 1..8
//       38     4  pick: custom method: the pick's entry 0; standard: 0
//       42     4  W1 bankroll     (running)
//       46     4  W1 ROI
//       50     4  W1 hit percentage
//       54     4  W2 bankroll
//       58     4  W2 ROI
//       62     4  W2 hit percentage
//
// Series numbers of the chart (0..14): 0..7 the series fields, 8 the pick,
// 9..11 W1 bankroll, ROI, hit percentage, 12..14 the same for W2.
//
// The screen "btchart.tmp" (data/forms/btchart.tws), in its point order:
//   text fields 1..3   the titles of series slots 1..3 (60 characters)
//   text fields 4..9   the axis labels, top to bottom (8 characters)
//   text field 10      the page: "ROWS %d-%d OF %d" (24 characters)
//   text fields 11..35 the date labels under the grid lines (4 characters;
//                      the chart moves each under its line)
//   choice 1 (code 255) the chart box
//   actions 1, 2, 11..16 and labelled choices 17 ("12" .. "366": rows per
//   page)
//
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tuning {

#pragma pack(push, 1)
struct CHARTROW {
    char date[4];
    uint8_t end;
    uint8_t races;
    float series[8];
    float pick;
    float w1bankroll, w1roi, w1hitpct;
    float w2bankroll, w2roi, w2hitpct;
};
#pragma pack(pop)
static_assert(sizeof(CHARTROW) == 66);
static_assert(offsetof(CHARTROW, races) == 5 && offsetof(CHARTROW, series) == 6);
static_assert(offsetof(CHARTROW, pick) == 38 && offsetof(CHARTROW, w1bankroll) == 42);
static_assert(offsetof(CHARTROW, w2hitpct) == 62);

constexpr int kChartRows = 366;
constexpr int kChartSeries = 15;
constexpr int kChartSlots = 3;
constexpr int kChartRowsPerPage = 25;  // the default
constexpr int kChartLabels = 25;       // date labels a page shows at most
constexpr const char* kChartForm = "btchart.tmp";
constexpr const char* kChartFile = "\\torvroot\\chartdata.csv";

// Chart screen choices.
enum ChartChoice : int {
    kChartNextPage = 1,
    kChartPreviousPage = 2,
    kChartNextFactor = 11,
    kChartNextW1 = 12,
    kChartNextW2 = 13,
    kChartExport = 14,
    kChartNextSlot = 15,
    kChartCombined = 16,
    kChartRowsChoice = 17,
};

// The chart rows of the last back-test. Cleared at the start of a back-test
// (resetchartrows); tests reset it by assigning a fresh instance.
struct CHARTSTATE {
    CHARTROW rows[kChartRows] = {};
    int32_t count = 0;      // rows held (closed with races > 0), at most 366
    int32_t lastcount = 0;  // the race count at the row closed before
};
extern CHARTSTATE chartstate;

void resetchartrows();
// Closes the row of a race date after its last race: the date characters of
// the race key ("AQU 20261213-05" gives "1213"), the races counted since
// the row before and the running values of backstats. A row is kept only
// when races were counted; the 366th and later rows all go to the last one.
void closechartrow(std::string_view racekey);
// The same for the race in the race image.
void closechartrow();

// The value of series 0..14 of a row (0 for another number).
float chartvalue(const CHARTROW& row, int series);

// What the chart screen shows. Set up by resultschart; kept here so that
// the screen's state can be read between picks.
struct CHARTVIEW {
    const CHARTROW* rows = nullptr;
    int count = 0;
    int first = 0;                            // the first row of the page
    int rowsperpage = kChartRowsPerPage;      // 2..366
    int slot[kChartSlots] = {0, -1, -1};      // series of each slot, -1 empty
    int active = 0;                           // the active slot
    bool combined = false;                    // every filled slot, else the active one
};
extern CHARTVIEW chartview;

// The chart screen over `count` rows from row `first`, until a right-button
// pick or a pick outside the screen. Headless it draws once and returns.
void resultschart(const CHARTROW* rows, int count, int first);
// Writes the title of a series into text field `line` (1..3).
void charttitle(int line, int series);
// Draws the line of the series of one slot for the rows of the page, scaled
// to its own highest and lowest value over all rows, and the grid.
void drawchart(int slot);
// Shows the view: titles, axis labels, page text and date labels into the
// fields, then the lines. The chart screen calls it after each pick.
void drawchartpage();
// The rows per page a choice's text asks for, held within 2..366; `current`
// when the text holds no number.
int chartrowsperpage(std::string_view text, int current);
// The axis of a series over all rows: its highest and lowest value (100 and
// 0 for an empty slot; a flat series runs from its value - 1).
void chartaxis(int series, float& max, float& min);

// exportchartdata (scripttune.h) writes chartstate's rows.

} // namespace tuning
