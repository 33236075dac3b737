// The horse's past-performance page.
#include "reports/outingspage.h"

#include "builder/method.h"
#include "engine/ppfilter.h"
#include "engine/ratedrace.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "import/cards/linechart.h"
#include "import/trackname.h"
#include "platform/files.h"
#include "platform/clock.h"
#include "reports/hooks.h"
#include "reports/indepth.h"
#include "reports/penciljournal.h"
#include "reports/printtabs.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/text.h"
#include "screen/winshell.h"
#include "store/keyrec.h"
#include "store/racedb.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace reports {

// Page state that outlives each call: `view` is masked with & 3 wherever it is read, `page` counts
// from 1, and `chartmode` is 0 for none, 1 for the text chart and 2 for the line chart. While
// `profilehold` is non-zero, drawing skips recomputing the race profile and the filter.
OUTINGSSTATE outingsstate;

// Tab event: 0xFF, 9, column.
#define TAB(c) "\xFF\x09" c

// One entry per view: form, rows per page, status line and last slot index. -1 there means "up to
// the last outing the loader filled" (see lastindex). The pace and workout views walk to the last
// slot, and their rows stop at the first empty date instead.
const VIEWDEF kViewDefs[kViews] = {
    {"\\torvroot\\outings.tmp", 6,
     "CALLS/COMMENTS...CLICK \"CLICK FOR SPLIT TIMES\" FOR SPLIT TIMES", -1, 14, 96, 99},
    {"\\torvroot\\outings1.tmp", 6,
     "SPLIT TIMES...CLICK \"CLICK FOR PACE RATINGS\" FOR PACE RATINGS", -1, 11, 78, 0},
    {"\\torvroot\\outings3.tmp", 6,
     "PACE RATINGS...CLICK \"CLICK HERE FOR WORKOUTS\" TO DISPLAY WORKOUTS", store::kOutingSlots - 1, 15,
     102, 0},
    {"\\torvroot\\outings2.tmp", 10,
     "WORKOUTS...CLICK \"CLICK FOR CALLS INFO\" FOR CALLS/COMMENTS INFO", store::kOutingSlots - 1, 5, 0,
     0},
};

// Heading line of each view, drawn into text point 10. Each TAB event moves the next label to its
// column, so the labels line up with the tabs firstcell writes into the rows.
const char VIEWHEADINGS[kViews][kViewHeadingBytes] = {
    "DATE" TAB("\x08") "TR" TAB("\x0B") " CN" TAB("\x0E") " DIS" TAB("\x13") "S" TAB("\x15") "GRD"
        TAB("\x19") "WT" TAB("\x1D") "POST" TAB("\x22") "OFF" TAB("\x25") " C1" TAB("\x28") " C2"
            TAB("\x2C") "STR" TAB("\x2F") " FIN" TAB("\x34") "TIME" TAB("\x3C") "WTIME" TAB("\x44") "ODDS",
    "DATE" TAB("\x08") "TR" TAB("\x0B") " CN" TAB("\x0E") " DIS" TAB("\x13") "S" TAB("\x15") "GRD"
        TAB("\x19") "WT" TAB("\x1D") "#" TAB("\x20") " SPLIT TIMES (ACTUAL over LEADER)",
    "DATE" TAB("\x08") "TR" TAB("\x0B") " CN" TAB("\x0E") " DIS" TAB("\x13") "S" TAB("\x15") "CLS"
        TAB("\x19") "WT" TAB("\x1D") "#" TAB("\x20") " PACE RATINGS (TALLOWBY FPS / RATING)",
    "DATE" TAB("\x08") "TR" TAB("\x0B") " CN" TAB("\x0E") " DIS" TAB("\x15") "TIME" TAB("\x1B") " DESC"
        TAB("\x23") "(RECENT WORKOUTS)",
};

// Pace-rating heading, drawn into text point 11 on view 2 only. The four labels sit at columns
// 0x1F, 0x28, 0x31 and 0x3A.
#define PACEHEAD(a, b, c, d)                                                                      \
    "DATE" TAB("\x08") "TRK" TAB("\x0B") " CN" TAB("\x0E") " DIS" TAB("\x13") "S" TAB("\x15") "CLS" \
        TAB("\x19") "WT" TAB("\x1D") "#" TAB("\x1F") a TAB("\x28") b TAB("\x31") c TAB("\x3A") d
// Each window shifts the labels by one, matching row2, which shows pacefig and pacepct from index
// `window` to `window + 3`. So window 4 reads indices 4 to 7.
const char PACEHEADINGS[kPaceWindows][kPaceHeadingBytes] = {
    PACEHEAD(" 1Fr", " 2Fr", " 3Fr", " EP"),   PACEHEAD(" 2Fr", " 3Fr", " EP", " SP"),
    PACEHEAD(" 3Fr", " EP", " SP", " AP"),      PACEHEAD(" EP", " SP", " AP", " FX"),
    PACEHEAD(" SP", " AP", " FX", " ENERGY"),
};
#undef PACEHEAD
#undef TAB

namespace {

using store::kMissingByte;
using store::kMissingF;
using store::OUTINGSLOT;

// Text points 1 to 11 belong to the header, so the rows start at point 12.
constexpr int kHeaderPoints = 11;
constexpr int kPointHeading = 10, kPointPaceHeading = 11;
constexpr int kPaceSlots = 4;             // pace-rating values and bytes a row shows
// Any value this large or larger counts as garbage rather than a figure.
constexpr float kValueLimit = 1e9f;
constexpr uint8_t kColourPlain = kColourOutingKept, kColourDim = kColourOutingDim, kColourOut = kColourOutingOut;
constexpr uint8_t kWorkoutMarked = 3;
// Only the low seven bits of a colour reach setfieldattr.
constexpr uint8_t kColourBits = 0x7F;
constexpr int kCounts = 8;  // view 0 below the rows: at today's track, then at today's distance

// A figure is shown only when it is finite, is not kMissingF and lies below kValueLimit in
// magnitude.
bool present(float v) { return std::isfinite(v) && v != kMissingF && std::fabs(v) < kValueLimit; }

// snprintf truncates anything longer than the 48-byte buffer instead of overrunning it.
std::string fmt(const char* f, double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}
std::string fmtint(const char* f, int v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}
template <size_t N> std::string text(const char (&field)[N]) { return std::string(store::fieldtext(field)); }

const VIEWDEF& view() { return kViewDefs[outingsstate.view & 3]; }

// The n-th text point of the form now shown. put and paint skip it when it is negative, so a form
// with fewer points simply shows less.
int textpoint(int n) { return screen::findfield(screen::kPtText, n); }
void put(int point, const std::string& value) {
    if (point >= 0) screen::setfieldtext(point, value.c_str(), ' ');
}
void paint(int point, uint8_t colour) {
    if (point >= 0) screen::setfieldattr(point, uint8_t(colour & kColourBits));
}

// The horse index is not checked here; callers keep it within store::kSlots.
store::HORSEBLOCK& block(int horse) { return engine::racestate.image.horse[horse]; }

// The outings the loader filled for a horse: slots up to the first empty one.
int outingcount(int horse) {
    int n = 0;
    while (n < store::kOutingSlots && block(horse).slot[n].date[0] != 0) n++;
    return n;
}

// With no outings this returns -1, so the drawing loop draws no rows.
int lastindex(int horse) {
    const VIEWDEF& v = view();
    return v.lastindex >= 0 ? v.lastindex : outingcount(horse) - 1;
}

// The date part of a row: MM-DD-YY, or "-%dDs" padded to 8 with the days
// before today's race under the days-since switch.
std::string datepart(const char* date8) {
    // packdatetext packs the date as year << 16 | month << 8 | day. A date it cannot read becomes
    // eight blanks.
    int32_t packed = 0;
    if (!store::packdatetext(std::string_view(date8, 8), packed)) return std::string(8, ' ');
    const int y = packed >> 16, m = (packed >> 8) & 0xFF, d = packed & 0xFF;
    std::string out;
    // Today's date is read from bytes 4 to 11 of the race key. Example: race on the 10th, outing
    // on the 1st of the same month gives "-9Ds". If either date is unusable, `out` stays empty and
    // the resize turns it into blanks.
    if (reportstate.dayssince) {
        int32_t today = 0;
        const char* key = engine::racestate.image.header.key;
        if (store::packdatetext(std::string_view(key + 4, 8), today) && m >= 1 && m <= 12 && d >= 1 &&
            d <= 31) {
            const int64_t days = platform::dayNumber(today >> 16, (today >> 8) & 0xFF, today & 0xFF) -
                                 platform::dayNumber(y, m, d);
            out = "-" + std::to_string(days) + "Ds";
        }
    } else {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", m, d, y % 100);
        out = buf;
    }
    // Pads a short text to 8 characters and cuts a longer one to 8.
    out.resize(8, ' ');
    return out;
}

// The first cell of a row: date, a tab to column 8, track, a tab to column
// 12, condition. The tabs keep track and condition under their headings when
// the date's characters are narrower than their cells.
std::string firstcell(const char* date8, const char* track, size_t tracklen, const char* condition) {
    std::string s = datepart(date8);
    // At most the first three characters of the track, padded with blanks to three.
    std::string t(track, strnlen(track, tracklen < 3 ? tracklen : 3));
    t.resize(3, ' ');
    s += "\xFF\x09\x08";
    s += t;
    // Condition is limited to its first two characters.
    s += "\xFF\x09\x0C";
    s += std::string(condition, strnlen(condition, 2));
    return s;
}

std::string weightdiff(const OUTINGSLOT& s, int horse) {
    // Today's weight counts as 0 when it is absent or 10000 or more. An outing weight of 122
    // against today's 118 shows "+4"; 115 shows "-3".
    const float today = block(horse).animal.weight;
    const int whole = present(today) && std::fabs(today) < 10000 ? int(today) : 0;
    const int diff = int(s.weight) - whole;
    return fmtint(diff >= 0 ? "+%d" : "%d", diff);
}

// Only positions 1 to 29 are shown; anything else leaves the cell blank.
std::string position(uint8_t p) { return p >= 1 && p <= 29 ? std::to_string(p) : ""; }

// ---- Rows -------------------------------------------------------------------------------

// A row's last cell, `value` (the comment or the trouble word); then every
// cell of the row from `first` takes the outing's colour, and the last one
// `troublecolour` when the outing had trouble.
void troublecell(int horse, int slot, const std::string& value, int first, int& point, int yards,
                 uint8_t troublecolour) {
    // The trouble cell's point is kept before `point` moves on, so it can be painted last. That
    // overrides the outing colour that the loop gives it along with the rest of the row.
    const int trouble = point;
    put(textpoint(point++), value);
    for (int p = first; p < point; p++) outingcolour(horse, slot, textpoint(p), yards);
    if (block(horse).slot[slot].trouble) paint(textpoint(trouble), troublecolour);
}

void row0(int horse, int slot, int& point) {
    const OUTINGSLOT& s = block(horse).slot[slot];
    const int yards = std::abs(int(s.distance));
    const int first = point;
    put(textpoint(point++), firstcell(s.date, s.track, sizeof s.track, s.condition));
    // Yards times 3 over 660 gives furlongs. 1320 yards shows "6.0f", then the surface letter or a
    // blank.
    put(textpoint(point++), fmt("%1.1f", double(yards) * 3.0 / 660.0) + "f" + std::string(1, s.surface ? s.surface : ' '));
    put(textpoint(point++), std::string(s.racetype, strnlen(s.racetype, 2)));
    put(textpoint(point++), weightdiff(s, horse));
    put(textpoint(point++), fmtint("%d", s.post));
    // Five finishing-order cells: start, first and second calls, stretch and finish.
    for (int k : {store::kCallStart, 1, 2, store::kCallStretch, store::kCallFinish})
        put(textpoint(point++), position(s.position[k]));
    const float own = s.owntime[store::kTimeFinish], win = s.winnertime[store::kTimeFinish];
    // `point` advances whether or not a time is written, so the following cells keep their points.
    if (present(own) && own > 0) formatracetime(textpoint(point), own); else put(textpoint(point), "-----");
    point++;
    if (present(win) && win > 0) formatracetime(textpoint(point), win); else put(textpoint(point), "-----");
    point++;
    put(textpoint(point++), present(s.odds) && s.odds > 0 ? fmt("%2.2f", double(s.odds)) : "----");
    // An empty comment still fills the cell with a placeholder, so the trouble colour has text to
    // show on.
    const std::string comment = text(s.comment);
    troublecell(horse, slot, comment.empty() ? "NO COMMENTS AVAILABLE" : comment, first, point, yards,
                kColourOutingTrouble);
}

void row1(int horse, int slot, int& point) {
    const OUTINGSLOT& s = block(horse).slot[slot];
    const int yards = std::abs(int(s.distance));
    const int first = point;
    put(textpoint(point++), firstcell(s.date, s.track, sizeof s.track, s.condition));
    put(textpoint(point++), fmt("%1.1f", double(yards) * 3.0 / 660.0) + "f" + std::string(1, s.surface ? s.surface : ' '));
    put(textpoint(point++), std::string(s.racetype, strnlen(s.racetype, 2)));
    // Weight change and race number share one cell.
    put(textpoint(point++), weightdiff(s, horse) + " " + std::to_string(s.racenumber));
    // Up to three calls, walked until the call run at the stretch or finish.
    const uint16_t stretch = s.calldist[store::kTimeStretch], finish = s.calldist[store::kTimeFinish];
    int shown = 0;
    // Shows up to three calls and stops at the first call run at the stretch or finish distance,
    // since those have their own cells. The call's position is read one index later, at k + 1.
    for (int k = 0; k < 6 && shown < 3; k++) {
        const uint16_t feet = s.calldist[k];
        if (feet == stretch || feet == finish) break;
        std::string cell;
        const int pos = s.position[k + 1];
        if (feet >= 1 && feet != store::kMissingU16) {
            // A leader is timed by the winner's time at that call, and positions up to 24 by the
            // horse's own time. Any other position leaves the cell blank.
            const float t = pos == 1 ? s.winnertime[k] : pos <= 24 ? s.owntime[k] : kMissingF;
            const float furlongs = float(feet) / 660.0f;
            if (furlongs > 0 && present(t) && t > 0) {
                const std::string time = formatracetime(-1, t);
                // distancetext trims the furlongs. "22.40-2.0f" becomes "22.40-2f", and
                // "22.40-2.5f" becomes "22.40-2|f".
                cell = distancetext(time + "-" + fmt("%2.1f", double(furlongs)) + "f");
            }
        }
        put(textpoint(point++), cell);
        shown++;
    }
    // Pads to three call cells, so stretch and finish always land on the same points.
    for (; shown < 3; shown++) put(textpoint(point++), "");
    const float st = s.owntime[store::kTimeStretch], fin = s.owntime[store::kTimeFinish];
    // The cell is cleared first, so a missing stretch time leaves it blank rather than showing the
    // previous drawing.
    put(textpoint(point), "");
    if (stretch != store::kMissingU16 && stretch > 0 && present(st) && st > 0 &&
        s.position[store::kCallStretch] != kMissingByte)
        formatracetime(textpoint(point), st);
    point++;
    put(textpoint(point), "");
    if (finish != store::kMissingU16 && finish > 0 && present(fin) && fin > 0 &&
        s.position[store::kCallFinish] != kMissingByte)
        formatracetime(textpoint(point), fin);
    point++;
    // A star only marks that the outing has a comment; view 0 shows the comment itself.
    put(textpoint(point++), s.comment[0] ? "*" : "");
    troublecell(horse, slot, s.trouble ? "TROUBLE" : "", first, point, yards, kColourOutingTrouble);
}

void row2(int horse, int slot, int window, int& point) {
    const OUTINGSLOT& s = block(horse).slot[slot];
    const int yards = std::abs(int(s.distance));
    const int first = point;
    put(textpoint(point++), firstcell(s.date, s.track, sizeof s.track, s.condition));
    put(textpoint(point++), fmt("%1.1f", double(yards) * 3.0 / 660.0) + "f" + std::string(1, s.surface ? s.surface : ' '));
    put(textpoint(point++), std::string(s.racetype, strnlen(s.racetype, 2)));
    put(textpoint(point++), weightdiff(s, horse) + " " + std::to_string(s.racenumber));
    for (int k = 0; k < kPaceSlots; k++) {
        // The pace window picks four consecutive figures (see PACEHEADINGS). A missing figure
        // shows "NA".
        const float v = s.pacefig[window + k];
        put(textpoint(point++), v == kMissingF || !present(v) ? "NA" : fmt("%2.2f", double(v)));
    }
    const float own = s.owntime[store::kTimeFinish], win = s.winnertime[store::kTimeFinish];
    // Feet over the horse's final time gives feet per second. 1320 yards in 72 seconds shows
    // "55.00".
    put(textpoint(point++), present(own) && own > 0 ? fmt("%2.2f", double(yards) * 3.0 / double(own)) : "");
    for (int k = 0; k < kPaceSlots; k++) {
        const uint8_t b = s.pacepct[window + k];
        put(textpoint(point++), b == kMissingByte ? "NA-Rtng" : fmtint("%d-Rtng", b));
    }
    // The same speed for the winner's final time, marked "-WIN".
    put(textpoint(point++), present(win) && win > 0 ? fmt("%2.1f-WIN", double(yards) * 3.0 / double(win)) : "");
    const std::string comment = text(s.comment);
    troublecell(horse, slot, comment.empty() ? "NO COMMENTS AVAILABLE" : comment, first, point, yards,
                kColourOutingTrouble);
}

void row3(int horse, int slot, int& point) {
    const OUTINGSLOT& s = block(horse).slot[slot];
    const int first = point;
    put(textpoint(point++), firstcell(s.wodate, s.wotrack, sizeof s.wotrack, s.wocondition));
    // Yards over 220 gives furlongs, so 880 yards shows "4.0f".
    put(textpoint(point++), fmt("%1.1f", double(std::abs(int(s.wodistance))) / 220.0) + "f");
    // The time's sign is dropped before display.
    const float t = std::fabs(s.wotime);
    put(textpoint(point), "");
    if (present(t) && t > 0) formatracetime(textpoint(point), t);
    point++;
    put(textpoint(point++), std::string(s.wotext, strnlen(s.wotext, sizeof s.wotext)));
    put(textpoint(point++), std::string(s.wocourse, strnlen(s.wocourse, sizeof s.wocourse)));
    const uint8_t state = block(horse).animal.state;
    // Workouts excluded or not counted take kWorkoutMarked. A scratched or filtered-out horse
    // greys the whole row whatever its marks.
    for (int p = first; p < point; p++) {
        uint8_t c = kColourPlain;
        if (s.woexcluded || s.wonocount) c = kWorkoutMarked;
        if (state == engine::kHorseScratched || state == engine::kHorseFilteredOut) c = kColourOut;
        paint(textpoint(p), c);
    }
}

// The header: program, name, weight, counts, amount, page, headings.
void header(int horse, int window) {
    const store::ANIMAL& a = block(horse).animal;
    put(textpoint(1), std::string(a.program, strnlen(a.program, sizeof a.program)));
    put(textpoint(2), text(a.name));
    // Only the name cell shows the scratched or filtered-out state in the header.
    if (a.state == engine::kHorseScratched) paint(textpoint(2), 11);
    if (a.state == engine::kHorseFilteredOut) paint(textpoint(2), kColourOut);
    put(textpoint(3), fmtint("%d", present(a.weight) && std::fabs(a.weight) < 10000 ? int(a.weight) : 0));
    for (int k = 0; k < 4; k++) put(textpoint(4 + k), fmtint("%d", a.allstats[k]));
    // -999 marks a missing amount.
    put(textpoint(8), a.allvalue == -999 ? "-----" : std::to_string(a.allvalue));
    put(textpoint(9), fmtint("%d", outingsstate.page));
    const int v = outingsstate.view & 3;
    put(textpoint(kPointHeading), std::string(VIEWHEADINGS[v], strnlen(VIEWHEADINGS[v], kViewHeadingBytes)));
    // Only the pace view has a second heading; the window was already clamped by drawoutingspage.
    if (v == 2)
        put(textpoint(kPointPaceHeading),
            std::string(PACEHEADINGS[window], strnlen(PACEHEADINGS[window], kPaceHeadingBytes)));
    screen::printat(view().status, 0, 0, screen::kColourInfo);
}

} // namespace

// Writes into `point` only when it is 0 or more; row1 passes -1 just to get the text. 58.4 gives
// "58.40", 65.5 gives "1:05.50" and 75.25 gives "1:15.25". A non-finite or huge value gives "".
std::string formatracetime(int point, float seconds) {
    std::string out;
    if (std::isfinite(seconds) && std::fabs(seconds) < kValueLimit) {
        if (seconds < 60) {
            out = fmt("%2.2f", double(seconds));
        } else {
            const int minutes = int(seconds / 60);
            const float rest = seconds - 60.0f * float(minutes);
            char buf[32];
            std::snprintf(buf, sizeof buf, rest < 10 ? "%d:0%1.2f" : "%d:%2.2f", minutes, double(rest));
            out = buf;
        }
    }
    if (point >= 0) put(point, out);
    return out;
}

std::string distancetext(std::string t) {
    while (!t.empty() && (t.back() == '0' || t.back() == 'f')) t.pop_back();
    if (t.empty()) return t;
    if (t.back() == '.') {
        t.back() = 'f';
    } else {
        t.back() = '|';
        t.push_back('f');
    }
    return t;
}

void outingcolour(int horse, int slot, int point, int distance) {
    // Out-of-range arguments leave the cell's colour as it was.
    if (point < 0 || horse < 0 || horse >= store::kSlots || slot < 0 || slot >= store::kOutingSlots) return;
    const OUTINGSLOT& s = block(horse).slot[slot];
    const uint8_t* f = engine::ppstate.current.option;
    const int today = std::abs(int(engine::racestate.image.header.distance));
    // Each rule below overrides the ones before it. From lowest to highest: a troubled trip under
    // the exclude-trouble option, another distance under that option, not counted, system
    // pencil-out, user pencil-out, and a scratched or filtered-out horse.
    uint8_t c = kColourPlain;
    if (s.trouble && f[engine::kPpExcludeTrouble]) c = kColourDim;
    if (f[engine::kPpOtherDistances] && distance != today) c = kColourDim;
    if (s.nocount) c = kColourDim;
    // A system pencil-out (status 3) is relieved only when the filter option is set and the horse
    // started.
    if (s.status == 3 && !(f[engine::kPpStatusRelief] && s.position[store::kCallStart] != 0))
        c = kColourPencilSystem;
    if (s.status == 1) c = kColourPencilUser;
    const uint8_t state = block(horse).animal.state;
    if (state == engine::kHorseScratched || state == engine::kHorseFilteredOut) c = kColourOut;
    paint(point, c);
}

void drawoutingspage(int horse, int window, bool first) {
    // Unless held, the profile and the past-performance filter are recomputed on every drawing, so
    // colours follow the current options.
    if (outingsstate.profilehold == 0) {
        engine::raceprofile(engine::racestate.image.header);
        engine::applyppfilter(engine::ppstate.current);
    }
    const VIEWDEF& v = view();
    // A form that fails to show leaves the page undrawn.
    if (screen::showform(v.form, 1, screen::kFormShow) != 0) return;
    if (window < 0 || window >= kPaceWindows) window = 0;
    header(horse, window);
    int point = kHeaderPoints + 1;
    const int last = lastindex(horse);
    const int vw = outingsstate.view & 3;
    for (int i = 0; i < v.rows; i++) {
        // Page 2 of a six-row view covers slots 6 to 11.
        const int index = v.rows * (outingsstate.page - 1) + i;
        if (index > last || index >= store::kOutingSlots) break;
        const OUTINGSLOT& s = block(horse).slot[index];
        if (vw < 3 && s.date[0] == 0) break;
        if (vw == 3 && s.wodate[0] == 0) break;
        // `continue` skips the outing without using points, so the rows after it move up. A page
        // can then show fewer outings than the view has rows.
        if ((vw == 1 || vw == 2) && s.distance == 0) continue;
        if (vw == 3 && s.wodistance == 0) continue;
        switch (vw) {
        case 0: row0(horse, index, point); break;
        case 1: row1(horse, index, point); break;
        case 2: row2(horse, index, window, point); break;
        default: row3(horse, index, point); break;
        }
    }
    // Three chart-mode cells start at chartfirst; only the one matching chartmode is lit.
    if (v.chartfirst) {
        for (int m = 0; m < 3; m++)
            paint(textpoint(v.chartfirst + m), m == outingsstate.chartmode ? kColourChartOn : kColourChartOff);
    }
    if (v.countsfirst) {
        const store::ANIMAL& a = block(horse).animal;
        // Four track counts, then four distance counts, in that order from countsfirst.
        const uint8_t counts[kCounts] = {a.trackstats[0], a.trackstats[1], a.trackstats[2], a.trackstats[3],
                                   a.diststats[0],  a.diststats[1],  a.diststats[2],  a.diststats[3]};
        for (int k = 0; k < kCounts; k++) put(textpoint(v.countsfirst + k), fmtint("%d", counts[k]));
    }
    // The headings and the first cells tab to the form's columns.
    screen::columncells(true);
    screen::drawfields();
    screen::columncells(false);
    // Only the first drawing of a page moves the cursor to field 0.
    if (first) screen::gotofield(0);
}

namespace {

// The OUTINGKEY (or workout key) of a slot of the horse: "" when the name is
// empty.
std::string slotkey(int horse, int32_t packed) {
    // A zeroed key area. When makeoutingkey fails the key is "", and changestored refuses it.
    char key[store::kKeyWorkArea] = {};
    if (!store::makeoutingkey(key, sizeof key, store::fieldtext(block(horse).animal.name), packed)) return {};
    return key;
}

// Reads the stored record under key exactly, changes it and writes it back:
// the figures the race image holds (measured against today's race, marked by
// the filter) never reach the database. False when it is not stored.
template <typename RECORD, typename CHANGE>
bool changestored(store::KeyCursor cursor, int datafile, const std::string& key, CHANGE change) {
    RECORD r{};
    if (key.empty() || cursor == store::kNoCursor || datafile < 0) return false;
    // Only one record is read back from the key. A record under a different key is rejected on the
    // next line and never rewritten.
    if (store::walkbackkey(cursor, datafile, int32_t(sizeof r), key.c_str(), &r, 1) != 1) return false;
    if (store::fieldtext(r.key) != key) return false;
    change(r);
    // True only when exactly one record was rewritten.
    return rewritekeyed(cursor, datafile, int32_t(sizeof r), key.c_str(), &r) == 1;
}

// Flips bit 0 of the pencil status of the outing stored under key: the new
// status, or -1 when it is not stored.
int flipstored(const std::string& key) {
    uint8_t status = 0;
    const bool ok = changestored<store::OUTING>(store::racedb.outingskey, store::racedb.outings, key,
                                                [&status](store::OUTING& o) {
                                                    // kPencilledOut is flipped without touching the
                                                    // other status bits; the result is the record's
                                                    // whole status byte.
                                                    o.status ^= kPencilledOut;
                                                    status = o.status;
                                                });
    return ok ? status : -1;
}

// The same change in the image and the snapshot, when the store took it.
bool flipslot(int horse, int slot, int stored) {
    if (stored < 0) return false;
    // The flip is made on the restored image and then snapshotted. That way the snapshot carries
    // it, and the image's rated figures are not captured.
    engine::restoresnapshot();
    block(horse).slot[slot].status ^= kPencilledOut;
    engine::takesnapshot();
    return true;
}

// The pencil toggle of an outing: stored, journalled, and the race rated again.
void pencil(int horse, int slot) {
    // The slot's key date is read from the restored image, before any rating figures replace it.
    engine::restoresnapshot();
    const std::string key = slotkey(horse, block(horse).slot[slot].packeddate);
    // The image is flipped only when the store took the change. Re-rating is skipped when the
    // outing is not stored.
    if (!flipslot(horse, slot, pencilstored(key.c_str()))) return;
    builder::raterace();
}

// The workout's user mark (0/1), stored, and the race rated again.
void markworkout(int horse, int slot) {
    engine::restoresnapshot();
    OUTINGSLOT& s = block(horse).slot[slot];
    const std::string key = slotkey(horse, s.wopackeddate);
    uint8_t mark = 0;
    const bool ok = changestored<store::WORKOUT>(store::racedb.workoutskey, store::racedb.workouts, key,
                                                 [&mark](store::WORKOUT& w) {
                                                     // The mark toggles strictly between 0 and 1. The
                                                     // image slot takes the stored value only after the
                                                     // rewrite succeeds.
                                                     w.excluded = w.excluded ? 0 : 1;
                                                     mark = w.excluded;
                                                 });
    if (!ok) return;
    s.woexcluded = mark;
    engine::takesnapshot();
    builder::raterace();
}

// Item 14: every pencil-out of the horse taken back, its key out of the
// journal (so the next download does not pencil it out again).
void clearpencils(int horse) {
    for (int i = 0; i < store::kOutingSlots; i++) {
        // Restored on each pass because flipslot snapshots the image. Walking stops at the first
        // empty outing.
        engine::restoresnapshot();
        const OUTINGSLOT& s = block(horse).slot[i];
        if (s.date[0] == 0) break;
        if ((s.status & kPencilledOut) == 0) continue;
        const std::string key = slotkey(horse, s.packeddate);
        // The journal entry is set to 0 only when both the store and the image flipped.
        if (flipslot(horse, i, flipstored(key))) penciljournalset(key.c_str(), 0);
    }
    // The race is rated again once, even when nothing was pencilled out.
    builder::raterace();
}

// Item 19: the horse's state in the stored race flips between scratched and
// in, on its own slot of the stored record (found by name and program
// number: the image packs its runners to the front).
void scratch(int horse) {
    store::ANIMAL& a = block(horse).animal;
    const uint8_t state = a.state == engine::kHorseScratched ? engine::kHorseIn : engine::kHorseScratched;
    const char* key = engine::racestate.image.header.key;
    store::RACE race{};
    // The stored race is found under the image's header key. Its runners are matched byte for byte
    // on name and program.
    if (store::racedb.raceskey == store::kNoCursor || store::racedb.races < 0) return;
    if (store::walkbackkey(store::racedb.raceskey, store::racedb.races, int32_t(sizeof race), key, &race, 1) != 1)
        return;
    for (store::ANIMAL& stored : race.animal) {
        if (std::memcmp(stored.name, a.name, sizeof a.name) != 0 ||
            std::memcmp(stored.program, a.program, sizeof a.program) != 0)
            continue;
        stored.state = state;
        // Image and snapshot take the new state only when the rewrite succeeded. The loop ends at
        // the first match either way.
        if (store::rewritebykey(store::racedb.raceskey, store::racedb.races, int32_t(sizeof race), key, &race) == 1) {
            a.state = state;
            engine::racestate.snapshot.horse[horse].animal.state = state;
        }
        return;
    }
}

// The line-chart tool, fetched from the maker's FTP folder the first time it
// is wanted. False when the user ended the wait for the maker's servers: the
// chart is then not looked for either, and the page stays as it was.
bool ensurelinechart() {
    // Reaching the server is tried only when the tool is not already on disk.
    if (platform::fileExists(kLineChartToolPath)) return true;
    screen::printat(kLineChartFirstTime, 0, 0, screen::kColourError);
    return reports::getserverfile(kLineChartTool, true) != -1;
}

} // namespace

// The race cut from the result-chart page of its day in the track's folder
// under "rebuild", written plain to "charts.htm" and opened in the browser
// (text chart) or the line-chart tool (line chart). A page that is missing,
// or holds no section of the race, goes to the chart look-up on the maker's
// server with the page's path and the race number.
void showracechart(const char* track, const char* date8, int racenumber) {
    // A blank or empty third character cuts the code to two letters. So track "SA " makes a file
    // name of "SA", the eight date characters and "C.HTM".
    char code[4] = {};
    std::memcpy(code, track, strnlen(track, 3));
    if (code[2] == ' ' || code[2] == 0) code[2] = 0;
    std::string name = code;
    name += std::string(date8, strnlen(date8, 8)) + "C.HTM";
    importer::PAGETRACK t;
    // A track with no known page folder reports kHookMissing and stops there.
    if (!importer::pagetrack(name.c_str(), t)) {
        screen::printat(kHookMissing, 0, 0, screen::kColourError);
        return;
    }
    const std::string path = std::string("\\torvroot\\rebuild\\") + t.letters + "\\" + name;
    const bool line = outingsstate.chartmode == 2;
    std::string page;
    size_t begin = 0, end = 0;
    // Without the page or the race's section, the chart is fetched from the server instead. For a
    // line chart the tool must be present first.
    if (!importer::readchartpage(path.c_str(), page) || !importer::chartsection(page, racenumber, begin, end)) {
        if (line && !ensurelinechart()) return;
        reports::fetchracechart(path, racenumber, outingsstate.chartmode);
        return;
    }
    platform::deleteFile(kChartFile);
    // An end at or before begin writes an empty chart.
    platform::writeWholeFile(kChartFile, std::string_view(page).substr(begin, end > begin ? end - begin : 0));
    if (line) {
        if (ensurelinechart()) reports::startlinechart(kChartFile);
        return;
    }
    screen::printat(kChartLoading, 0, 0, screen::kColourInfo);
    screen::runprogram(true, true, "explorer.exe", kChartFile);
}

namespace {

// A row picked while a chart mode is set: the chart of the outing's race.
void showchart(int horse, int slot) {
    const OUTINGSLOT& s = block(horse).slot[slot];
    // Copies into zero-terminated buffers, since the slot fields are fixed width.
    char track[4] = {};
    std::memcpy(track, s.track, 3);
    char date[9] = {};
    std::memcpy(date, s.date, 8);
    showracechart(track, date, s.racenumber);
}

// A slot holds a horse when its name starts above a blank.
bool hashorse(int horse) { return horse >= 0 && horse < store::kSlots && block(horse).animal.name[0] > ' '; }

// The row `code` of the current page: the in-depth screen of the outing (or
// its chart), or the workout's mark.
void pickrow(int horse, int code) {
    const VIEWDEF& v = view();
    // Page 2 of a six-row view with row code 3 maps to slot 8.
    int index = v.rows * (outingsstate.page - 1) + code - 1;
    if (index < 0 || index >= store::kOutingSlots) return;
    if ((outingsstate.view & 3) == 3) {
        if (block(horse).slot[index].wodate[0] != 0) markworkout(horse, index);
        return;
    }
    if (outingsstate.chartmode != 0) {
        showchart(horse, index);
        return;
    }
    // Previous and next stay on this screen and move within the filled outings: previous stops at
    // slot 0, and next stops where the next slot has no date. A chart clears chartmode afterwards,
    // so the page's own mode stays off.
    for (;;) {
        const int rc = indepthscreen(&block(horse).slot[index], horse);
        if (rc == kInDepthPrevious) {
            if (index > 0) index--;
        } else if (rc == kInDepthNext) {
            if (index + 1 < store::kOutingSlots && block(horse).slot[index + 1].date[0] != 0) index++;
        } else if (rc == kInDepthTextChart || rc == kInDepthLineChart) {
            outingsstate.chartmode = uint8_t(rc == kInDepthTextChart ? 1 : 2);
            showchart(horse, index);
            outingsstate.chartmode = 0;
        } else if (rc == kInDepthPencil) {
            pencil(horse, index);
            return;
        } else {
            // Any other answer rates the race again before the page is drawn.
            builder::raterace();
            return;
        }
    }
}

} // namespace

int pencilstored(const char* key) {
    const int status = key ? flipstored(key) : -1;
    // The journal records 1 for any non-zero status and 0 otherwise. A null key or an unstored
    // outing leaves the journal untouched and returns -1.
    if (status >= 0) penciljournalset(key, status != 0 ? 1 : 0);
    return status;
}

// True tells outingspage to close the page (the trouble-words editor or a scratch). False redraws
// it.
bool outingsitem(int& horse, int code) {
    if (code >= 1 && code <= view().rows) {
        pickrow(horse, code);
        return false;
    }
    switch (code) {
    // Moving past the last horse wraps back to horse 0.
    case kItemNextHorse: horse = hashorse(horse + 1) ? horse + 1 : 0; break;
    case kItemPreviousHorse:
        if (horse > 0) {
            horse--;
        } else {
            while (hashorse(horse + 1)) horse++;
        }
        break;
    case kItemClearPencils: clearpencils(horse); break;
    case kItemTroubleWords:
        screen::runprogram(false, true, "notepad.exe", kTroubleWordsFile);
        return true;
    case kItemNextPage: {
        // Advances while slots remain past the last one shown, and otherwise wraps to page 1. With
        // six rows, page 2 ends at slot 11.
        const int shownlast = view().rows * outingsstate.page - 1;
        outingsstate.page = shownlast < store::kOutingSlots - 1 ? int16_t(outingsstate.page + 1) : 1;
        break;
    }
    case kItemPreviousPage:
        if (outingsstate.page > 1) outingsstate.page--;
        break;
    case kItemNextView: outingsstate.view = int16_t((outingsstate.view + 1) % kViews); break;
    case kItemScratch: scratch(horse); return true;
    case kItemChartNone: outingsstate.chartmode = 0; break;
    case kItemChartText: outingsstate.chartmode = 1; break;
    case kItemChartLine: outingsstate.chartmode = 2; break;
    default: break;
    }
    return false;
}

int pacewindow(int window, int arrow) {
    // The right arrow wraps from window 4 back to 0; the left arrow stops at 0.
    if (arrow == kPickRightArrow) return (window + 1) % kPaceWindows;
    if (arrow == kPickLeftArrow) return window > 0 ? window - 1 : 0;
    return window;
}

void outingspage(int position) {
    // `position` is 1-based in the rated order, not a slot of the race image.
    if (position < 1 || position > store::kSlots) return;
    int horse = engine::rated.race.order[position - 1];
    if (!hashorse(horse)) return;
    outingsstate.page = 1;
    int window = 0;
    bool first = true;
    for (;;) {
        drawoutingspage(horse, window, first);
        first = false;
        // Arrow picks are switched on only around pickfield, so that arrows come back as results
        // and can move the pace window.
        screen::input.arrowpicks = 1;
        int16_t index = 0;
        const int rc = screen::pickfield(index, 255, 0);
        screen::input.arrowpicks = 0;
        if (rc == screen::kPickCancel || screen::forms.inputended) return;
        window = pacewindow(window, rc);
        // Results other than a pick, such as arrows, only redraw with the new window.
        if (rc != screen::kPickPicked) continue;
        const uint8_t* point = screen::pointat(index);
        if (outingsitem(horse, point ? screen::pointcode(point) : 0)) return;
    }
}

} // namespace reports
