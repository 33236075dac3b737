// The form chart and its data choice (builder/formchart.h).
#include "builder/formchart.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "builder/catalog.h"
#include "builder/columnpage.h"
#include "builder/evaluate.h"
#include "builder/method.h"
#include "engine/pacefps.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "platform/paths.h"
#include "screen/draw.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/twindow.h"
#include "screen/winshell.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"

namespace builder {

// The chart's shared state: the choice, the ranks shown (first..last), the points, the scale
// (high, low) and the page of the data list.
FORMCHART formchartstate;

namespace {

using namespace columnpage;
using engine::racestate;

constexpr const char* kChartForm = "\\torvroot\\fchart.tmp";
constexpr const char* kDataForm = "\\torvroot\\fcdatasel.tmp";

// Text fields of "fchart".
constexpr int kTitleField = 1;
constexpr int kYLabelField = 2;    // 2..7, top to bottom
constexpr int kXLabelField = 8;    // 8..17, outings 1..10
constexpr int kLineLabelField = 18;   // 18..41, horse slots 1..24
constexpr int kLegendField = 42;
// The y labels run from high to low in fifths of the range.
constexpr int kYLabels = 6;

// Codes of "fchart".
constexpr int kNextStarter = 1, kChooseData = 2, kDefaultChart = 3, kLastStarter = 4, kChartHelpCode = 5,
              kScratch = 6;
// Codes of "fcdatasel".
constexpr int kDataRows = 10;
// Codes 1..kDataRows pick a row of the data list.
constexpr int kPreviousPage = 101, kNextPage = 102, kChartColumn = 105, kDataHelp = 106;

constexpr int kLineWidth = 3;      // pixels of a chart line
constexpr int kXSteps = 29;        // the box width in steps; the outings stand 3 steps apart
// Chart colours by rank: rank 1 gets 7, and rank 8 comes back round to 7.
constexpr uint8_t kColourCycle[] = {7, 3, 1, 6, 5, 11, 2};
constexpr int kCycle = int(sizeof kColourCycle);

// Both messages come from togglescratch; the starter then keeps its state.
constexpr const char* kNotStored = "THE SCRATCH COULD NOT BE STORED - THE RACE IS NOT IN THE DATABASE";
constexpr const char* kNotWritten = "THE SCRATCH COULD NOT BE STORED - THE RACE FILE COULD NOT BE WRITTEN";

// The text of a fixed-size record field, as store::fieldtext returns it.
template <size_t N> std::string textof(const char (&field)[N]) { return std::string(store::fieldtext(field)); }

// A string of only spaces becomes empty: find_last_not_of gives npos, and npos + 1 is 0.
std::string rtrim(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The first byte is read as unsigned, so a name that begins with a byte above 127 also counts as
// present.
bool present(int h) {
    return h >= 0 && h < kHorses && uint8_t(racestate.image.horse[h].animal.name[0]) > ' ';
}

// k is 1-based: outing 1 is slot[0], the newest.
const store::OUTINGSLOT& outing(int h, int k) { return racestate.image.horse[h].slot[k - 1]; }

// A value read from the image: MISSING when it is not a number or above 1e9.
float readvalue(float v) { return std::isfinite(v) && v <= 1e9f ? v : MISSING; }

// Adding kCycle * 24 keeps the index non-negative for small ranks. Rank 1 gives index 0 (7) and
// rank 9 gives index 1 (3).
uint8_t colourof(int rank) { return kColourCycle[(rank - 1 + kCycle * 24) % kCycle]; }

// A case-insensitive prefix test, used to match a picked row back to its catalogue entry.
bool iequalprefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++)
        if (std::toupper(uint8_t(text[i])) != std::toupper(uint8_t(prefix[i]))) return false;
    return true;
}

// rfind with a start position of 0 acts as a starts-with test.
bool columnlabel(const std::string& label) { return label.rfind(kChartColumnPrefix, 0) == 0; }

// The first word after the prefix of a column label: the column's name.
std::string labelcolumn(const std::string& label) {
    std::string rest = label.substr(std::strlen(kChartColumnPrefix));
    return rest.substr(0, rest.find(' '));
}

// The catalogue name a field label starts with.
std::string labelfield(const std::string& label) { return label.substr(0, label.find(' ')); }

// The chart box: the form's first input area, in virtual units.
bool chartbox(uint16_t& x1, uint16_t& y1, uint16_t& x2, uint16_t& y2) {
    // Reads the box as big-endian words at bytes 3..10 of the field record. It returns false when
    // the form has no input area or the box has no width or height.
    const int index = screen::findfield(screen::kPtInput, 1);
    const uint8_t* p = index >= 0 ? screen::pointat(index) : nullptr;
    if (!p) return false;
    x1 = screen::be16(p + 3);
    y1 = screen::be16(p + 5);
    x2 = screen::be16(p + 7);
    y2 = screen::be16(p + 9);
    return x2 > x1 && y2 > y1;
}

// The x of outing k (1..10) in the box: the newest on the right.
double outingx(int k, uint16_t x1, uint16_t x2) {
    // With a box 2900 units wide, step is 100. Outing 1 stands at x2 - 100 and outing 10 at x2 -
    // 2800, which leaves one step inside each side of the 29 steps.
    const double step = double(x2 - x1) / kXSteps;
    return double(x2) - step * (1 + 3 * (k - 1));
}

// low maps to the bottom (y2) and high to the top (y1). With low 0, high 100, y1 1000 and y2 5000,
// the value 25 gives 5000 - 0.25 × 4000 = 4000. chartscale always leaves high above low.
double valuey(float v, uint16_t y1, uint16_t y2) {
    const FORMCHART& fc = formchartstate;
    double y = double(y2) - double(v - fc.low) / double(fc.high - fc.low) * double(y2 - y1);
    if (y < y1) y = y1;   // a default-chart value beyond 0..100 stays at the box's edge
    if (y > y2) y = y2;
    return y;
}

// An attribute of 0 leaves the field's attribute as it is. A missing field is ignored.
void field(int n, const std::string& text, uint8_t attr = 0) {
    const int index = screen::findfield(screen::kPtText, n);
    if (index < 0) return;
    if (attr != 0) screen::setfieldattr(index, attr);
    screen::setfieldtext(index, text.c_str(), ' ');
}

// Moves text field n so that it starts at virtual (x, y), kept on the screen.
void placefield(int n, double x, double y) {
    // p[2] is the field's width in text cells. An 8-cell field cannot start past 9000, so its end
    // stays within 10000.
    const int index = screen::findfield(screen::kPtText, n);
    const uint8_t* p = index >= 0 ? screen::pointat(index) : nullptr;
    if (!p) return;
    const double widest = 10000.0 - p[2] * 125.0;   // a text cell is 125 virtual units wide
    if (x > widest) x = widest;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    screen::setfieldpos(index, screen::pixelx(uint16_t(std::lround(x))), screen::pixely(uint16_t(std::lround(y))));
}

// One thick line between two virtual points in a colour.
void thickline(double xa, double ya, double xb, double yb, uint8_t colour) {
    // The end points and colour go through the shared twstate that drawthickline reads.
    screen::twstate.currentcolour = colour;
    screen::twstate.xa = screen::clamp16(screen::pixelx(uint16_t(std::lround(xa))));
    screen::twstate.ya = screen::clamp16(screen::pixely(uint16_t(std::lround(ya))));
    screen::twstate.xb = screen::clamp16(screen::pixelx(uint16_t(std::lround(xb))));
    screen::twstate.yb = screen::clamp16(screen::pixely(uint16_t(std::lround(yb))));
    screen::drawthickline(kLineWidth);
}

// The three lines of a starter over its points (`draw`), or only its label
// at the end of the first line that has a point (the labels go on before
// the lines, so no label hides a line).
void drawstarter(int h, uint8_t colour, bool draw) {
    // Each series is walked from outing 10 down to 1, that is from left to right, and each point
    // is joined to the one before it. The first point of a series is a line from itself to itself.
    // When labelling, the first series with a point places the program number 260 units above its
    // newest point. The label is pulled left so it ends 40 units inside the box, and the function
    // returns after one label.
    uint16_t x1, y1, x2, y2;
    if (!chartbox(x1, y1, x2, y2)) return;
    const FORMCHART& fc = formchartstate;
    for (int s = 0; s < kChartSeries; s++) {
        double px = 0, py = 0;
        bool any = false;
        for (int k = kChartOutings; k >= 1; k--) {
            const float v = fc.points[h][k - 1][s];
            if (v == MISSING) continue;
            const double x = outingx(k, x1, x2), y = valuey(v, y1, y2);
            if (draw) thickline(any ? px : x, any ? py : y, x, y, colour);
            px = x;
            py = y;
            any = true;
        }
        if (any && !draw) {
            // Above the line's end, kept inside the box.
            const int index = screen::findfield(screen::kPtText, kLineLabelField + h);
            const uint8_t* p = index >= 0 ? screen::pointat(index) : nullptr;
            const double room = double(x2) - (p ? p[2] : 3) * 125.0 - 40;
            field(kLineLabelField + h, rtrim(textof(racestate.image.horse[h].animal.program)), colour);
            placefield(kLineLabelField + h, px < room ? px : room, py - 260);
            return;
        }
    }
}

// The column of a column label over the ten windows. The method's own
// column 0, the global filter and the image's filter marks are as before.
void columnpoints(const std::string& name) {
    FORMCHART& fc = formchartstate;
    METHODSTATE& ms = methodstate;
    // builderimage is cleared first, so a short read leaves no bytes of an earlier column in it.
    ms.builderimage = COLUMN{};
    // Only a whole column is charted: a cut or empty file is as a missing one.
    const bool read = readcolumn(name, ms.builderimage) == int(sizeof ms.builderimage);
    if (!read) {
        ms.builderimage = COLUMN{};
        tell("COLUMN " + name + " CANNOT BE READ - NOT CHARTED");
    }
    // evalcolumn overwrites column 0, the stack and the global filter. The method context and the
    // filter are saved here and put back in the reverse order at the end.
    auto saved = std::make_unique<METHODCONTEXT>();
    methodcontext(1, *saved);
    engine::PPFILTER global;
    filtercontext(1, global);
    // The workout setting is kept and restored after the windows are evaluated.
    const uint8_t workouts = engine::ppstate.workouts;
    // Which outings count is fixed from the image before any evaluation runs.
    bool valid[kHorses][kChartOutings] = {};
    for (int h = 0; h < kHorses; h++)
        for (int k = 1; k <= kChartOutings; k++) valid[h][k - 1] = chartedouting(h, k);
    // Window w is evaluated with windowstart w, and its column-0 result becomes point w (outing w
    // + 1) of every horse.
    for (int w = 0; w < kChartOutings; w++) {
        evalcontext.windowstart = int16_t(w);
        if (read) evalcolumn(ms.builderimage, 0, true);
        const float* result = stacklevel(0, 0);
        for (int h = 0; h < kHorses; h++) {
            const float v = read && valid[h][w] ? result[h] : MISSING;
            // An excluded horse draws no point, and all three series get the same value.
            for (int s = 0; s < kChartSeries; s++) fc.points[h][w][s] = v == EXCLUDED ? MISSING : v;
        }
    }
    evalcontext.windowstart = 0;
    filtercontext(2, global);
    engine::ppstate.workouts = workouts;
    if (read) engine::applyppfilter(engine::ppstate.current);   // the steps' own filters are undone
    methodcontext(2, *saved);
}

// The rank shown after `rank`, or 0 when no starter holds it.
int nextrank(int rank) { return rankholder(rank + 1) >= 0 ? rank + 1 : 0; }

// last = 0 means no starter is shown. This happens when no starter holds rank 1.
void restart() {
    FORMCHART& fc = formchartstate;
    fc.first = 1;
    fc.last = rankholder(1) >= 0 ? 1 : 0;
}

// The chart page, drawn: the fields, then the lines of the ranks shown.
bool drawchart(PAGE& page) {
    FORMCHART& fc = formchartstate;
    // When the form cannot be shown, formchart leaves its loop.
    if (!showpage(kChartForm, page)) return false;
    // The points come first because chartscale takes the scale from them.
    chartpoints(fc.choice);
    chartscale(fc.choice.mode, fc.high, fc.low);
    const float range = fc.high - fc.low;
    // With high 120 and low 20, the labels read 120, 100, 80, 60, 40 and 20.
    const float ylabels[kYLabels] = {fc.high, fc.low + range * 0.8f, fc.low + range * 0.6f,
                                     fc.low + range * 0.4f, fc.low + range * 0.2f, fc.low};
    uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const bool box = chartbox(x1, y1, x2, y2);
    for (int i = 0; i < kYLabels; i++) {
        char text[32];
        std::snprintf(text, sizeof text, "%2.2f", double(ylabels[i]));
        field(kYLabelField + i, text);
    }
    for (int k = 1; k <= kChartOutings; k++) {
        field(kXLabelField + k - 1, std::to_string(k));
        // Shifted left by half of a 125-unit text cell, so the number is centred under its outing,
        // and set 60 units below the box.
        if (box) placefield(kXLabelField + k - 1, outingx(k, x1, x2) - 62, y2 + 60);
    }
    // Every line label is cleared, and drawstarter fills only those of the starters drawn.
    for (int h = 0; h < kHorses; h++) field(kLineLabelField + h, "");
    const int shown = fc.last > 0 ? rankholder(fc.last) : -1;
    field(kTitleField, shown >= 0 ? startertitle(shown, fc.last) : "");
    // A custom legend is the chosen label with the field mark and everything after it cut off.
    const bool custom = fc.choice.mode == 1 && !fc.choice.label.empty();
    std::string legend = kChartLegend;
    if (custom) {
        legend = fc.choice.label;
        const size_t mark = legend.find(kChartFieldMark);
        if (mark != std::string::npos) legend = rtrim(legend.substr(0, mark));
    }
    field(kLegendField, legend);
    // The fields first, the lines over them.
    for (int pass = 0; pass < 2; pass++) {
        for (int r = fc.first; fc.last > 0 && r <= fc.last; r++) {
            const int h = rankholder(r);
            if (h >= 0 && chartlines(h)) drawstarter(h, colourof(r), pass == 1);
        }
        if (pass == 0) screen::drawfields();
    }
    screen::showbackbuffer();
    return true;
}

} // namespace

// ---- The choice and its file ---------------------------------------------------------

CHARTCHOICE parsechartchoice(std::string_view head) {
    // "1 120 OUTING_X - text" gives mode 1, offset 120 and a label starting at "OUTING". The head
    // is cut at kChartLabelBytes and at the first NUL.
    CHARTCHOICE c;
    if (head.size() > size_t(kChartLabelBytes)) head = head.substr(0, kChartLabelBytes);
    const std::string text(head.substr(0, head.find('\0')));
    long mode = 0, offset = 0;
    char* end = nullptr;
    mode = std::strtol(text.c_str(), &end, 10);
    if (end) offset = std::strtol(end, nullptr, 10);
    std::string label;
    size_t at = text.find("OUTING");
    // A head without "OUTING" but with a column label is forced to mode 1. A head with neither
    // gives the default choice.
    if (at == std::string::npos) {
        at = text.find(kChartColumnPrefix);
        if (at != std::string::npos) mode = 1;
    }
    if (at == std::string::npos) return c;
    label = text.substr(at);
    label = label.substr(0, label.find_first_of("\r\n"));
    if (label.size() > size_t(kChartLabelBytes - 1)) label.resize(kChartLabelBytes - 1);
    // Any positive mode counts as 1. An offset outside 0..32767 becomes 0.
    c.mode = int16_t(mode <= 0 ? 0 : 1);
    c.offset = int16_t(offset < 0 || offset > 32767 ? 0 : offset);
    c.label = label;
    return c;
}

// A field label gets kChartFieldMark added when it lacks one; a column label never does. The line
// is "mode offset label" followed by a newline.
std::string chartchoiceline(const CHARTCHOICE& choice) {
    std::string label = choice.label;
    if (!label.empty() && !columnlabel(label) && label.find(kChartFieldMark) == std::string::npos)
        label += kChartFieldMark;
    char head[32];
    std::snprintf(head, sizeof head, "%d %d ", int(choice.mode), int(choice.offset));
    return head + label + "\n";
}

// A missing file gives the default choice. Only the first kChartLabelBytes bytes are read.
CHARTCHOICE readchartchoice() {
    std::FILE* f = std::fopen(platform::realPath(kChartFile).c_str(), "rb");
    if (!f) return CHARTCHOICE{};
    char head[kChartLabelBytes] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return parsechartchoice(std::string_view(head, n));
}

// Counts as written only when the whole line is written and the close also succeeds.
bool writechartchoice(const CHARTCHOICE& choice) {
    std::FILE* f = std::fopen(platform::realPath(kChartFile).c_str(), "w");
    if (!f) return false;
    const std::string line = chartchoiceline(choice);
    const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    return std::fclose(f) == 0 && written;
}

// ---- The points and the scale ------------------------------------------------------------

bool chartedouting(int h, int k) {
    // Charted outings are those that are dated, have finite positive odds and are counted by the
    // filter, for a present horse with k in 1..10.
    if (!present(h) || k < 1 || k > kChartOutings) return false;
    const store::OUTINGSLOT& o = outing(h, k);
    const float odds = o.odds;
    return o.date[0] != 0 && std::isfinite(odds) && odds > 0 && o.nocount == engine::kCounts;
}

// Every point starts as MISSING. A column label is charted by columnpoints. A chosen field is read
// through resolvevariable, with horse h + 1 and outing k. Otherwise the default uses final FPS,
// the 2Fr pace and the 1Fr pace as the three series.
void chartpoints(const CHARTCHOICE& choice) {
    FORMCHART& fc = formchartstate;
    for (auto& horse : fc.points)
        for (auto& point : horse)
            for (float& v : point) v = MISSING;
    if (choice.mode == 1 && columnlabel(choice.label)) {
        columnpoints(labelcolumn(choice.label));
        return;
    }
    const bool chosenfield = choice.mode == 1 && !choice.label.empty();
    const std::string name = chosenfield ? labelfield(choice.label) : std::string();
    for (int h = 0; h < kHorses; h++) {
        for (int k = 1; k <= kChartOutings; k++) {
            if (!chartedouting(h, k)) continue;
            float* p = fc.points[h][k - 1];
            if (chosenfield) {
                float v = MISSING;
                resolvevariable(name, h + 1, k, v);
                // 128 is the missing value of a one-byte field, so it is not drawn.
                if (v == 128.0f) v = MISSING;
                for (int s = 0; s < kChartSeries; s++) p[s] = v;
            } else {
                const store::OUTINGSLOT& o = outing(h, k);
                p[0] = readvalue(o.segspeed[engine::FPS_Final]);
                p[1] = readvalue(o.pacefig[engine::TALLOWBY_2Fr]);
                p[2] = readvalue(o.pacefig[engine::TALLOWBY_1Fr]);
            }
        }
    }
}

void chartscale(int mode, float& high, float& low) {
    const FORMCHART& fc = formchartstate;
    float hi = -99999, lo = 9999;
    bool any = false;
    for (int h = 0; h < kHorses; h++) {
        if (!present(h)) continue;
        for (const auto& point : fc.points[h])
            for (float v : point) {
                if (v == MISSING) continue;
                if (v > hi) hi = v;
                if (v < lo) lo = v;
                any = true;
            }
    }
    if (!any) {
        high = 100;
        low = 0;
        return;
    }
    const bool held = mode != 1;
    const float widen = (hi - lo) * (held ? 0.2f : 0.1f);
    hi += widen;
    lo -= widen;
    auto hold = [&] {
        if (!held) return;
        if (lo < 0) lo = 0;
        if (lo > 100) lo = 100;
        if (hi > 100) hi = 100;
        if (hi < 0) hi = 0;
    };
    hold();
    if (hi <= lo) {
        const float v = hi;
        hi = v + 1;
        lo = v - 1;
        hold();
    }
    high = hi;
    low = lo;
}

// ---- The starters ------------------------------------------------------------------------

std::string startertitle(int h, int rank) {
    // A starter is marked shipped when its newest outing's padded track code differs from today's.
    // The track table's name is used when the code is listed there, otherwise the three characters
    // are shown.
    if (!present(h)) return "";
    const store::ANIMAL& a = racestate.image.horse[h].animal;
    char text[200];
    std::snprintf(text, sizeof text, "%s(%d) %s   %s   %s", rtrim(textof(a.program)).c_str(), rank,
                  rtrim(textof(a.name)).c_str(), rtrim(textof(a.jockey)).c_str(), rtrim(textof(a.trainer)).c_str());
    std::string title = text;
    const store::OUTINGSLOT& newest = outing(h, 1);
    if (newest.date[0] == 0) {
        title += " (NO PP DATA)";
    } else {
        char track[4], today[4];
        store::padtrackcode(std::string_view(newest.track, strnlen(newest.track, 3)), track);
        store::padtrackcode(store::fieldtext(racestate.image.header.key), today);
        if (std::memcmp(track, today, 3) != 0) {
            const int row = store::trackindex(track);
            if (row >= 0) {
                title += " (SHIPPED - " + rtrim(textof(store::TRACKTABLE[row].name)) + ")";
            } else {
                std::snprintf(text, sizeof text, " (SHIPPED - %c%c%c)", track[0], track[1], track[2]);
                title += text;
            }
        }
    }
    if (a.state == engine::kHorseScratched) title += "   (! SCRATCHED !)";
    return title;
}

// A starter gets lines only when it has a dated newest outing and is not scratched.
bool chartlines(int h) {
    return present(h) && outing(h, 1).date[0] != 0 &&
           racestate.image.horse[h].animal.state != engine::kHorseScratched;
}

// The horse whose rated rank equals r is returned. If any present horse holds a rank from 1 to 24
// and none holds r, the result is -1. Only in an unrated race is rank r the r-th present slot:
// with horses in slots 0, 2 and 3, rank 2 is slot 2.
int rankholder(int r) {
    if (r < 1 || r > kHorses) return -1;
    const float* rank = engine::rated.race.rank;
    bool ranked = false;
    for (int h = 0; h < kHorses; h++) {
        if (!present(h)) continue;
        if (rank[h] == float(r)) return h;
        if (rank[h] >= 1 && rank[h] <= kHorses) ranked = true;
    }
    if (ranked) return -1;
    int n = 0;
    for (int h = 0; h < kHorses; h++)
        if (present(h) && ++n == r) return h;
    return -1;
}

bool togglescratch(int h) {
    if (!present(h)) return false;
    store::ANIMAL& a = racestate.image.horse[h].animal;
    // Any state other than scratched becomes scratched, and scratched becomes kHorseIn.
    const uint8_t state = a.state == engine::kHorseScratched ? engine::kHorseIn : engine::kHorseScratched;
    // Only that starter's state byte of the stored race changes: the image's
    // starters are packed and filtered, so the stored slot is found by name
    // (and program number, should two share a name).
    const std::string key(store::fieldtext(racestate.image.header.key));
    auto race = std::make_unique<store::RACE>();
    if (store::readbykey(store::racedb.raceskey, store::racedb.races, int32_t(sizeof(store::RACE)), key.c_str(),
                         race.get(), 1) != 1) {
        tell(kNotStored);
        return false;
    }
    int slot = -1;
    for (int k = 0; k < store::kSlots; k++) {
        const store::ANIMAL& s = race->animal[k];
        if (std::memcmp(s.name, a.name, sizeof a.name) != 0) continue;
        // The first slot with a matching name is kept unless a slot with a matching program number
        // is found.
        if (slot < 0) slot = k;
        if (std::memcmp(s.program, a.program, sizeof a.program) == 0) {
            slot = k;
            break;
        }
    }
    if (slot < 0) {
        tell(kNotStored);
        return false;
    }
    race->animal[slot].state = state;
    if (store::rewritebykey(store::racedb.raceskey, store::racedb.races, int32_t(sizeof(store::RACE)), key.c_str(),
                            race.get()) != 1) {
        tell(kNotWritten);
        return false;
    }
    // The image changes only after the stored race has been rewritten, so the two keep the same
    // state.
    a.state = state;
    return true;
}

// ---- The data choice ---------------------------------------------------------------------

std::vector<std::string> chartfieldlines() {
    // Calling with an empty name loads the catalogues when they are not loaded yet.
    float unused = 0;
    if (!methodstate.catalogues) resolvevariable({}, 0, 0, unused);
    std::vector<std::string> lines;
    const CATALOGUE& c = methodstate.METHODDATATABLE;
    const DICTENTRY* e = dictentries(c);
    // The list stops at the first empty name. It keeps only OUTING entries whose description
    // carries the chart mark, and shows each one without the mark.
    for (int i = 0; i < c.entries && e; i++) {
        if (e[i].name[0] == 0) break;
        const std::string name = textof(e[i].name), description = textof(e[i].description);
        if (name.rfind("OUTING", 0) != 0) continue;
        const size_t mark = description.find(kChartFieldMark);
        if (mark == std::string::npos) continue;
        lines.push_back(name + " - " + description.substr(0, mark) + description.substr(mark + 4));
    }
    return lines;
}

int formchartdata(int16_t& mode, int16_t& offset, std::string& label) {
    const std::vector<std::string> lines = chartfieldlines();
    int16_t& pg = formchartstate.datapage;
    for (;;) {
        // The page is reset to 0 when it lies out of range. With 20 lines, page 2 can be reached
        // but shows no rows, and Next then goes back to page 0 because fewer than ten rows were
        // shown.
        if (pg < 0 || size_t(pg) * kDataRows >= lines.size() + kDataRows) pg = 0;
        PAGE page;
        if (!showpage(kDataForm, page)) return 0;
        int shown = 0;
        for (int r = 0; r < kDataRows; r++) {
            const size_t n = size_t(pg) * kDataRows + size_t(r);
            setfield(page, 1 + r, n < lines.size() ? lines[n] : std::string());
            if (n < lines.size()) shown++;
        }
        const int code = waitpick(page);
        if (code >= 1 && code <= kDataRows) {
            const size_t n = size_t(pg) * kDataRows + size_t(code - 1);
            if (n >= lines.size()) continue;   // an empty row
            // The mark is added back so the row can be matched, by a case-insensitive prefix test,
            // against the name and description of its catalogue entry. That entry supplies the
            // offset and the type.
            const std::string line = lines[n] + kChartFieldMark;
            const CATALOGUE& c = methodstate.METHODDATATABLE;
            const DICTENTRY* e = dictentries(c);
            for (int i = 0; i < c.entries && e && e[i].name[0] != 0; i++) {
                if (!iequalprefix(textof(e[i].name) + " - " + textof(e[i].description), line)) continue;
                mode = 1;
                offset = e[i].offset;
                formchartstate.choice.type = e[i].type;
                label = line.substr(0, kChartLabelBytes - 1);
                return 1;
            }
            continue;
        }
        if (code == kPreviousPage) {
            if (pg > 0) pg--;
        } else if (code == kNextPage) {
            pg = shown == kDataRows ? int16_t(pg + 1) : int16_t(0);
        } else if (code == kChartColumn) {
            // windowstart is 1 while a column is picked and is set back to 0 before anything else
            // runs.
            evalcontext.windowstart = 1;
            const int picked = pickcolumn();
            evalcontext.windowstart = 0;
            if (picked == 0) continue;   // no column picked: the list of fields again
            const COLUMN& col = methodstate.builderimage;
            // pickcolumn leaves the picked column in methodstate.builderimage, and its name and
            // description become the label.
            label = kChartColumnPrefix + textof(col.name) + " " + textof(col.description);
            if (label.size() > size_t(kChartLabelBytes - 1)) label.resize(kChartLabelBytes - 1);
            mode = 1;
            offset = 0;
            formchartstate.choice.type = 0;
            return 1;
        } else if (code == kDataHelp) {
            openhelp(kChartHelp);
        } else {
            return 0;
        }
    }
}

// ---- The chart screen ------------------------------------------------------------------

void formchart() {
    // The choice is read from its file on entry and written back on exit. A failed write is kept
    // as a notice.
    FORMCHART& fc = formchartstate;
    fc.choice = readchartchoice();
    evalcontext.windowstart = 0;
    restart();
    for (;;) {
        PAGE page;
        if (!drawchart(page)) break;
        const int code = waitpick(page);
        if (code == kBack) break;
        switch (code) {
        case kChooseData: {
            CHARTCHOICE chosen = fc.choice;
            if (formchartdata(chosen.mode, chosen.offset, chosen.label) == 1) {
                // formchartdata sets fc.choice.type directly, so the copy taken before the call
                // carries the old type and has to take it back.
                chosen.type = fc.choice.type;   // the entry's type, set by the choice
                fc.choice = chosen;
            }
            restart();
            break;
        }
        case kDefaultChart:
            fc.choice = CHARTCHOICE{};
            restart();
            break;
        case kLastStarter:
            if (fc.last > 0) fc.first = fc.last;
            break;
        case kChartHelpCode: openhelp(kChartHelp); break;
        case kScratch: {
            const int h = fc.last > 0 ? rankholder(fc.last) : -1;
            // A scratch that is stored re-rates the race, so the ranks can change and the chart
            // starts again from rank 1.
            if (h >= 0 && togglescratch(h)) raterace();
            restart();
            break;
        }
        default: {   // 1, or a click outside the items
            // The next rank is shown when a starter holds it; past the last rank the chart starts
            // again from rank 1.
            const int next = fc.last > 0 ? nextrank(fc.last) : 0;
            if (next == 0) restart();
            else fc.last = next;
            break;
        }
        }
    }
    if (!writechartchoice(fc.choice))
        screen::keepnotice(std::string("CANNOT WRITE ") + kChartFile, screen::kColourError);
    evalcontext.windowstart = 0;
}

} // namespace builder
