// The horse's past-performance page: the stored history of one starter of
// the current race, a page of rows at a time, in one of four views (calls
// and comments, split times, pace ratings, workouts). From it the user moves
// to the next or previous starter and page, opens the in-depth screen of an
// outing, pencils outings out or in, marks workouts and scratches the horse.
//
// The page works on the current race image and its snapshot
// (engine/raceimage.h); the forms are "outings.tmp" (view 0), "outings1.tmp"
// (view 1), "outings3.tmp" (view 2) and "outings2.tmp" (view 3). Each form
// has the header text fields 1-11, then the cells of its rows in row order,
// then (views 0-2) the three chart-mode fields and in view 0 the horse's
// eight distance and track counts; the kViews table names the points.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace reports {

constexpr int kViews = 4;

// Action codes of the page's forms.
enum OutingsItem : int {
    kItemNextHorse = 12,
    kItemPreviousHorse = 13,
    kItemClearPencils = 14,
    kItemTroubleWords = 15,
    kItemNextPage = 16,
    kItemPreviousPage = 17,
    kItemNextView = 18,
    kItemScratch = 19,
    kItemChartNone = 89,
    kItemChartText = 90,
    kItemChartLine = 91,
};

constexpr int kPaceWindows = 5;
// pickfield's answers to the Right and Left arrows while input.arrowpicks is set.
constexpr int kPickRightArrow = 4, kPickLeftArrow = 5;          // pace-rating window starts 0..4
constexpr int kViewHeadingBytes = 100;
constexpr int kPaceHeadingBytes = 75;
constexpr uint8_t kColourChartOn = 7, kColourChartOff = 11;
// The colours of a row (outingcolour): kept rows yellow, rows the filter
// leaves out white, pencilled-out rows cornflower blue (by the system) or
// silver (by the user), every row of a scratched or filtered-out horse and
// the trouble cell magenta. Each reads on the page's navy, as black and
// maroon did not. A field's colour is below 128 (its top bit marks the field
// drawn), which the palette's light reds are not.
constexpr uint8_t kColourOutingKept = 7, kColourOutingDim = 3, kColourPencilSystem = 113, kColourPencilUser = 11,
                  kColourOutingOut = 2, kColourOutingTrouble = 2;
constexpr const char* kTroubleWordsFile = "trouble.txt";
constexpr const char* kChartFile = "\\torvroot\\charts.htm";
constexpr const char* kChartLoading = "LOADING THE SELECTED CHART...PLEASE WAIT";
// The line-chart tool in the home folder, and the status-line text while it
// is fetched the first time.
constexpr const char* kLineChartTool = "Plotvane.Exe";
constexpr const char* kLineChartToolPath = "\\torvroot\\Plotvane.Exe";
constexpr const char* kLineChartFirstTime = "Accessing Plotvane.Exe from the Internet - First Time Only";

// One view: its form, rows a page, status-line text, last row index, and the
// points of its cells.
struct VIEWDEF {
    const char* form;
    int rows;
    const char* status;
    int lastindex;      // -1: the horse's outing count - 1
    int cells;          // text points a row
    int chartfirst;     // the first of the three chart-mode points; 0 none
    int countsfirst;    // the first of the eight counts; 0 none
};
extern const VIEWDEF kViewDefs[kViews];

// The view heading rows (text with tab events 0xFF, 9, column) and the
// pace-rating heading rows, one per window start.
extern const char VIEWHEADINGS[kViews][kViewHeadingBytes];
extern const char PACEHEADINGS[kPaceWindows][kPaceHeadingBytes];

// The page's state. Lives for the whole run (view and chart mode survive
// between visits); tests reset it by assigning a fresh instance.
struct OUTINGSSTATE {
    int16_t view = 0;          // 0 calls/comments, 1 split times, 2 pace ratings, 3 workouts
    uint8_t chartmode = 0;     // 0 none, 1 text chart, 2 line chart (shared with the chart look-up)
    int16_t page = 1;          // page of rows shown; 1 on each visit
    uint8_t profilehold = 0;   // set: the page neither selects the profile nor applies the filter
};
extern OUTINGSSTATE outingsstate;

// One visit of the page for the horse shown at 1-based place `position` of
// the rated race's display order.
void outingspage(int position);

// One pick of the page: the action code `code` on horse `horse` (0-based;
// changed by the next and previous horse). True when the page is left.
bool outingsitem(int& horse, int code);
// The pace-rating window after an arrow pick (pickfield's 4 Right, 5 Left).
int pacewindow(int window, int arrow);

// Draws one page of horse `horse` (0-based) in the current view, with the
// pace-rating window `window`; `first` parks the pointer. The visit's loop
// calls it before each pick; tools call it to draw the page once.
void drawoutingspage(int horse, int window, bool first);

// The pencil toggle on the outing stored under key (an OUTINGKEY): bit 0 of
// its status flipped in "dboutings" (the rest of the record as stored) and
// the key added to the pencil journal when the new status is not 0, taken
// out when it is. The new status, or -1 when no outing is stored under key.
int pencilstored(const char* key);

// A time as the page shows it (below 60 seconds "%2.2f", else "%d:0%1.2f" or
// "%d:%2.2f"), put into text point `point` (when it is one) and returned.
std::string formatracetime(int point, float seconds);

// Sets the colour of text point `point` for outing `slot` of horse `horse`
// (both 0-based); `distance` is the outing's distance in yards.
void outingcolour(int horse, int slot, int point, int distance);

// The result chart of race `racenumber` of the card of `track` (3
// characters, a 2-letter code padded with a blank or ended) on `date8`
// (YYYYMMDD), in the chart mode of outingsstate (1 text, 2 line chart): cut
// from the day's local chart page, or looked up on the maker's server when
// the page or its race is missing.
void showracechart(const char* track, const char* date8, int racenumber);

// Shortens a distance text ("6.0f" to "6f", "5.5f" to "5.|f").
std::string distancetext(std::string text);

} // namespace reports
