/*
 * Keeps one chart row per race date during a back-test, and shows those rows as a paged line chart
 * or writes them to a CSV file. After the last race of each date, closechartrow stores the races
 * counted since the previous row and a copy of the running percentages and wager results from
 * backstats into chartstate. resultschart resets chartview and then loops: it shows the form, and
 * drawchartpage fills the text fields before drawing the grid and one line per shown slot. Each
 * series is scaled over all rows, not only the page, so the scale stays fixed while paging.
 * chartstate and chartview are globals shared by every function here.
 */
#include "tuning/chart.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builder/method.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/hooks.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "screen/draw.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/twindow.h"
#include "screen/winshell.h"
#include "store/records.h"
#include "tuning/backstats.h"
#include "tuning/scripttune.h"

namespace tuning {

CHARTSTATE chartstate;
CHARTVIEW chartview;

namespace {

constexpr int kTitleField = 1;       // 1..3, one per slot
constexpr int kAxisField = 4;        // 4..9, top to bottom
constexpr int kPageField = 10;
constexpr int kDateField = 11;       // 11..35
constexpr int kAxisLabels = 6;
// Indexed by slot number, so slots 1..3 each draw in their own colour.
constexpr uint8_t kSlotColour[kChartSlots] = {1, 7, 3};
constexpr uint8_t kGridColour = 11;

// Indexed by series number; under a custom method seriestitle replaces series 0..8 with column
// names and the pick, while the standard method shows "SPARE" for series 8.
const char* const kSeriesTitles[kChartSeries] = {
    "POWER - WIN PCT.",
    "E1SPEED - WIN PCT.",
    "E2SPEED - WIN PCT.",
    "LATESPEED - WIN PCT.",
    "DALTSR - WIN PCT.",
    "DRFSF - WIN PCT.",
    "TV-RATING - WIN PCT.",
    "OVERALL PICK - WIN PCT.",
    "SPARE",
    "W1-BANKROLL CUMULATIVE",
    "W1-RETURN ON INVESTMENT CUMULATIVE",
    "W1-WIN PERCENTAGE CUMULATIVE",
    "W2-BANKROLL CUMULATIVE",
    "W2-RETURN ON INVESTMENT CUMULATIVE",
    "W2-WIN PERCENTAGE CUMULATIVE",
};

bool standardmethod() { return builder::methodstate.METHODTYPE == builder::kMethodStandard; }

// The name of custom column c ("" when the slot is empty).
std::string columnname(int c) {
    // Column names are fixed-width and may fill the slot with no NUL, so strnlen bounds the read.
    const char* name = builder::methodstate.method.column[c];
    return std::string(name, strnlen(name, builder::kColumnNameBytes));
}

// The columns of the current method up to the first empty one.
int definedcolumns() {
    // Counting stops at the first empty name, so a named column after a gap is neither charted nor
    // exported.
    int n = 0;
    while (n < builder::kMethodColumns && !columnname(n).empty()) n++;
    return n;
}

void showfield(int n, const std::string& text) {
    // findfield gives a negative index when the form lacks that field; the text is then dropped.
    const int index = screen::findfield(screen::kPtText, n);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

std::string seriestitle(int series) {
    if (series < 0 || series >= kChartSeries) return "";
    if (!standardmethod() && series < 8) return columnname(series) + " - WIN PCT.";
    if (!standardmethod() && series == 8) return "OVERALL PICK - WIN PCT.";
    return kSeriesTitles[series];
}

// The chart box in virtual units: the form's first choice point.
bool chartbox(uint16_t& x1, uint16_t& y1, uint16_t& x2, uint16_t& y2) {
    // A zero-width, zero-height or inverted box is refused, so the spans later used for scaling
    // are positive.
    const int index = screen::findfield(screen::kPtChoice, 1);
    const uint8_t* point = index >= 0 ? screen::pointat(index) : nullptr;
    return point && screen::pointbox(point, x1, y1, x2, y2) && x2 > x1 && y2 > y1;
}

// Rows of the page actually held.
int pageend() {
    const CHARTVIEW& v = chartview;
    // The last page may hold fewer rows than rowsperpage.
    const int end = v.first + v.rowsperpage;
    return end < v.count ? end : v.count;
}

// Grid lines and date labels every (rows per page / 25) rows, at least 1.
int gridstep() {
    // 25 rows per page gives a step of 1, 60 gives 2, and 366 gives 14.
    const int step = chartview.rowsperpage / 25;
    return step < 1 ? 1 : step;
}

// The x of row i of the page, as a fraction of the box width.
double rowfraction(int i) {
    // The page's first row sits at 0 and the last row of a full page at 1: with 25 per page and
    // first 25, row 37 gives 12/24 = 0.5. A short last page stops before the right edge.
    return double(i - chartview.first) / double(chartview.rowsperpage - 1);
}

void line(int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint8_t colour) {
    // Lines are drawn through the shared twstate globals; clamp16 keeps each coordinate within the
    // 16-bit fields.
    screen::twstate.currentcolour = colour;
    screen::twstate.xa = screen::clamp16(xa);
    screen::twstate.ya = screen::clamp16(ya);
    screen::twstate.xb = screen::clamp16(xb);
    screen::twstate.yb = screen::clamp16(yb);
    screen::drawline();
}

// Moves a text point's x (virtual units) so that its text is centred on x.
void placefield(int n, double x) {
    const int index = screen::findfield(screen::kPtText, n);
    uint8_t* point = index >= 0 ? screen::pointat(index) : nullptr;
    if (!point) return;
    // Byte 2 of a text point is its width in cells, and bytes 3..4 hold x high byte first. Width 4
    // spans 500 units, so x 5000 gives left 4750; left is held within 0..9500.
    const int width = point[2];
    // A text cell is 125 virtual units wide (80 columns over 10000).
    long left = std::lround(x - width * 125.0 / 2.0);
    if (left < 0) left = 0;
    if (left > 10000 - width * 125) left = 10000 - width * 125;
    point[3] = uint8_t(left >> 8);
    point[4] = uint8_t(left & 0xFF);
}

void grid() {
    uint16_t x1, y1, x2, y2;
    if (!chartbox(x1, y1, x2, y2)) return;
    const int32_t left = screen::pixelx(x1), right = screen::pixelx(x2);
    const int32_t top = screen::pixely(y1), bottom = screen::pixely(y2);
    // One vertical line every gridstep rows from the page's first row, the same rows that get date
    // labels.
    for (int i = chartview.first; i < pageend(); i += gridstep()) {
        const int32_t x = int32_t(left + rowfraction(i) * (right - left) + 0.5);
        line(x, top, x, bottom, kGridColour);
    }
}

} // namespace

// ---- Rows ------------------------------------------------------------------------------

void resetchartrows() { chartstate = CHARTSTATE{}; }

void closechartrow(std::string_view racekey) {
    CHARTROW row{};
    // Characters 8..11 of the key, blank-padded when the key is short: "AQU 20261213-05" gives
    // "1213".
    for (int c = 0; c < 4; c++) row.date[c] = size_t(8 + c) < racekey.size() ? racekey[8 + c] : ' ';
    row.end = 0;
    // The races counted since the last kept row. lastcount moves only when a row is kept, so a
    // date with none counted adds nothing.
    const int64_t races = int64_t(engine::tuning.counted) - chartstate.lastcount;
    if (races <= 0) return;  // a date with no race counted keeps no row
    // Cut at 255 to fit the byte field.
    row.races = uint8_t(races > 255 ? 255 : races);
    const BACKSTATS& s = backstats;
    if (standardmethod()) {
        // Standard method: the factors fill the first series entries, series 7 gets the pick and
        // the pick field stays 0. Custom method: the columns fill series 0..7 and the pick goes to
        // its own field.
        for (int f = 0; f < engine::kFactors; f++) row.series[f] = s.factorpct[f][0];
        row.series[7] = s.pickpct[0];
        row.pick = 0;
    } else {
        for (int c = 0; c < engine::kColumns; c++) row.series[c] = s.columnpct[c][0];
        row.pick = s.pickpct[0];
    }
    row.w1bankroll = s.result[0].bankroll;
    row.w1roi = s.result[0].roi;
    row.w1hitpct = s.result[0].hitpct;
    row.w2bankroll = s.result[1].bankroll;
    row.w2roi = s.result[1].roi;
    row.w2hitpct = s.result[1].hitpct;
    chartstate.lastcount = engine::tuning.counted;
    // Once 366 rows are held, each later date overwrites the last row and count stays at 366.
    const int at = chartstate.count < kChartRows ? chartstate.count : kChartRows - 1;
    chartstate.rows[at] = row;
    if (chartstate.count < kChartRows) chartstate.count++;
}

void closechartrow() { closechartrow(store::fieldtext(engine::racestate.image.header.key)); }

float chartvalue(const CHARTROW& row, int series) {
    if (series >= 0 && series < 8) return row.series[series];
    switch (series) {
    case 8: return row.pick;
    case 9: return row.w1bankroll;
    case 10: return row.w1roi;
    case 11: return row.w1hitpct;
    case 12: return row.w2bankroll;
    case 13: return row.w2roi;
    case 14: return row.w2hitpct;
    default: return 0;
    }
}

// ---- Export ----------------------------------------------------------------------------

int exportchartdata() {
    // A file that cannot be opened returns 0 without a notice; a failed write or close shows one.
    std::FILE* f = std::fopen(platform::realPath(kChartFile).c_str(), "w");
    if (!f) return 0;
    const bool standard = standardmethod();
    // The header and every row use the same column count, so the CSV columns line up.
    const int columns = standard ? 0 : definedcolumns();
    if (standard) {
        std::fputs("Date,Races,PRIME,E1PACE,E2PACE,LATEPACE,DALTSR,DRFSR,TVRATING,PICK,W1_BR,W1_ROI,"
                   "W1_WIN,W2_BR,W2_ROI,W2_WIN\n", f);
    } else {
        std::fputs("Date,Races,", f);
        for (int c = 0; c < columns; c++) std::fprintf(f, "%s,", columnname(c).c_str());
        std::fputs("PICK,W1_BR,W1_ROI,W1_WIN,W2_BR,W2_ROI,W2_WIN\n", f);
    }
    for (int r = 0; r < chartstate.count; r++) {
        const CHARTROW& row = chartstate.rows[r];
        // The precision stops the date at four characters. Each line ends with a comma before the
        // newline.
        std::fprintf(f, "%.4s,%d,", row.date, int(row.races));
        // Standard: series 0..7, which puts the pick in its eighth column; custom: the defined
        // columns, then the pick field. Series 9..14 follow in both cases.
        for (int c = 0; c < (standard ? 8 : columns); c++) std::fprintf(f, "%3.2f,", double(row.series[c]));
        if (!standard) std::fprintf(f, "%3.2f,", double(row.pick));
        for (int series = 9; series < kChartSeries; series++)
            std::fprintf(f, "%4.2f,", double(chartvalue(row, series)));
        std::fputs("\n", f);
    }
    // The error flag is read before fclose, since the stream cannot be queried after it is closed.
    const bool written = !std::ferror(f);
    if (std::fclose(f) != 0 || !written) {
        screen::keepnotice(std::string("CANNOT WRITE ") + kChartFile, 0);
        return 0;
    }
    // The file is opened for viewing only outside batch mode.
    if (!platform::batchflag) screen::runprogram(false, true, "explorer.exe", kChartFile);
    return 1;
}

// ---- The chart screen ------------------------------------------------------------------

int chartrowsperpage(std::string_view text, int current) {
    // Leading blanks are skipped; text not starting with a digit keeps `current`. Digits stop
    // adding once n reaches 100000, so n cannot overflow. "60" gives 60, "1" gives 2, "999" gives
    // 366.
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') at++;
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return current;
    long n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && n < 100000) n = n * 10 + (text[at++] - '0');
    return int(n < 2 ? 2 : n > kChartRows ? kChartRows : n);
}

void chartaxis(int series, float& max, float& min) {
    max = -1;
    min = 1000000;
    if (series < 0 || chartview.count <= 0 || !chartview.rows) {
        max = 100;
        min = 0;
        return;
    }
    // Every row counts, not just the page, so paging keeps one scale.
    for (int i = 0; i < chartview.count; i++) {
        const float v = chartvalue(chartview.rows[i], series);
        if (v > max) max = v;
        if (v < min) min = v;
    }
    // A flat series, for example all 40, runs from 39 to 40, which keeps the divisor in drawchart
    // nonzero.
    if (min >= max) min = max - 1;
}

void charttitle(int line, int series) { showfield(kTitleField + line - 1, seriestitle(series)); }

void drawchart(int slot) {
    const CHARTVIEW& v = chartview;
    // An empty slot or an absent row array draws nothing.
    if (slot < 0 || slot >= kChartSlots || v.slot[slot] < 0 || !v.rows) return;
    uint16_t x1, y1, x2, y2;
    if (!chartbox(x1, y1, x2, y2)) return;
    float max, min;
    chartaxis(v.slot[slot], max, min);
    const double left = screen::pixelx(x1), right = screen::pixelx(x2);
    const double top = screen::pixely(y1), bottom = screen::pixely(y2);
    int32_t px = 0, py = 0;
    for (int i = v.first; i < pageend(); i++) {
        const double value = chartvalue(v.rows[i], v.slot[slot]);
        const int32_t x = int32_t(left + rowfraction(i) * (right - left) + 0.5);
        // The minimum lands on the bottom edge and the maximum on the top: bottom 400, top 100,
        // range 0..50 and value 25 give y 250.
        const int32_t y = int32_t(bottom - (value - min) / double(max - min) * (bottom - top));
        // The first row only sets the start point; each later row is joined to the one before.
        if (i > v.first) line(px, py, x, y, kSlotColour[slot]);
        px = x;
        py = y;
    }
}

void drawchartpage() {
    CHARTVIEW& v = chartview;
    // Bad page sizes fall back to 25, and first is held to a held row, so rowfraction never
    // divides by zero and the page is never empty when rows exist.
    if (v.rowsperpage < 2 || v.rowsperpage > kChartRows) v.rowsperpage = kChartRowsPerPage;
    if (v.first >= v.count) v.first = v.count > 0 ? v.count - 1 : 0;
    if (v.first < 0) v.first = 0;
    for (int s = 0; s < kChartSlots; s++) {
        const bool shown = v.combined ? v.slot[s] >= 0 : s == 0;
        charttitle(s + 1, shown ? v.slot[v.combined ? s : v.active] : -1);
    }
    float max, min;
    // The axis labels follow the active slot's scale even in the combined view, where every line
    // is drawn to its own scale.
    chartaxis(v.slot[v.active], max, min);
    const float range = max - min;
    // Six labels from max down to min in fifths of the range.
    const float labels[kAxisLabels] = {max, min + 0.8f * range, min + 0.6f * range,
                                       min + 0.4f * range, min + 0.2f * range, min};
    for (int k = 0; k < kAxisLabels; k++) {
        char text[32];
        std::snprintf(text, sizeof text, "%2.2f", double(labels[k]));
        showfield(kAxisField + k, text);
    }
    char page[48];
    // With first 25, 25 per page and 40 rows this reads "ROWS 26-40 OF 40"; with no rows it reads
    // "ROWS 0-0 OF 0".
    std::snprintf(page, sizeof page, "ROWS %d-%d OF %d", v.count ? v.first + 1 : 0, pageend(), v.count);
    showfield(kPageField, page);
    uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const bool box = chartbox(x1, y1, x2, y2);
    for (int k = 0; k < kChartLabels; k++) {
        // Label k sits on the row of grid line k; labels past the page end are emptied.
        const int row = v.first + k * gridstep();
        std::string date;
        if (row < pageend() && v.rows) date.assign(v.rows[row].date, strnlen(v.rows[row].date, 4));
        showfield(kDateField + k, date);
        // The label moves in virtual units while the grid uses pixels; both come from the same
        // fraction, so each label centres under its line.
        if (box && !date.empty()) placefield(kDateField + k, x1 + rowfraction(row) * (x2 - x1));
    }
    // The fields are drawn first, then the grid and lines over them.
    screen::drawfields();
    grid();
    if (v.combined)
        for (int s = 0; s < kChartSlots; s++) drawchart(s);
    else
        drawchart(v.active);
}

namespace {

// The next series of the factor or column choice.
int nextfactor(int series) {
    // Standard: 0..7 in turn, then back to 0. Custom with 3 columns: 0, 1, 2, then 8 (the pick),
    // then 0; with no columns, 0 and 8 alternate.
    if (standardmethod()) return series >= 0 && series < 7 ? series + 1 : 0;
    const int columns = definedcolumns();
    if (series >= 0 && series < columns - 1) return series + 1;
    if (series == 8) return 0;
    if (series == columns - 1 || (columns == 0 && series == 0)) return 8;
    return 0;
}

// nextin(10, 9, 11) gives 11, 11 wraps to 9, and a series outside 9..11, such as 3, jumps to 9.
int nextin(int series, int first, int last) { return series >= first && series < last ? series + 1 : first; }

} // namespace

void resultschart(const CHARTROW* rows, int count, int first) {
    // Each call starts fresh: slot 0 shows series 0, the other slots are empty, and 25 rows show
    // per page.
    chartview = CHARTVIEW{};
    chartview.rows = rows;
    // count is held to 0..366 here; first is corrected later by drawchartpage.
    chartview.count = count > kChartRows ? kChartRows : count < 0 ? 0 : count;
    chartview.first = first;
    CHARTVIEW& v = chartview;
    for (;;) {
        // The form is shown again on every turn, so each pick redraws the whole screen.
        if (screen::showform(kChartForm, 1, screen::kFormShow) != 0) return;
        drawchartpage();
        screen::showbackbuffer();
        int16_t index = 0;
        screen::winshell.mousecode = 0;
        const int rc = screen::pickfield(index, 255, 0);
        // Input that has run out, or any result but a pick, ends the screen.
        if (screen::forms.inputended || rc != screen::kPickPicked) return;
        const uint8_t* point = screen::pointat(index);
        if (!point) return;
        const int code = screen::pointcode(point);
        // A reference, so the factor and wager choices change the active slot's series directly.
        int& series = v.slot[v.active];
        switch (code) {
        case kChartNextPage:
            // The page advances only when a further row exists.
            if (v.first + v.rowsperpage < v.count) v.first += v.rowsperpage;
            break;
        case kChartPreviousPage: v.first = v.first - v.rowsperpage < 0 ? 0 : v.first - v.rowsperpage; break;
        case kChartNextFactor: series = nextfactor(series), v.combined = false; break;
        case kChartNextW1: series = nextin(series, 9, 11), v.combined = false; break;
        case kChartNextW2: series = nextin(series, 12, 14), v.combined = false; break;
        // The export writes every row of chartstate, not only the rows of the page.
        case kChartExport: exportchartdata(), v.combined = false; break;
        case kChartNextSlot: {
            const int current = series;
            v.active = (v.active + 1) % kChartSlots;
            // An empty slot takes the series of the slot just left, so the combined view has a
            // line there.
            if (v.slot[v.active] < 0) v.slot[v.active] = current;
            v.combined = false;
            break;
        }
        case kChartCombined: v.combined = !v.combined; break;
        // The choice's own text is the page size, from "12" to "366".
        case kChartRowsChoice: v.rowsperpage = chartrowsperpage(screen::pointtext(point), v.rowsperpage); break;
        default: break;
        }
    }
}

} // namespace tuning
