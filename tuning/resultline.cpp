/*
 * Builds the one-line summary of a run into the track profile's result-line slot for the current
 * method kind, and writes the multi-wager report as a text file. pickstatsreport picks a line form
 * by selectstate.targetletter and fills it from targetvalue(), resultwagertext and the back-test
 * stats in backstats, then appends the date that reportdate derives from clocktext.
 * multiwagerreport writes a header from periodline, reportcondition, reportdistance and
 * reportclass, then one row per ticketed wager definition in wagerorder's order, and opens the
 * file in notepad.exe. Everything reads shared globals such as engine::tuning, engine::culling and
 * selectstate.
 */
#include "tuning/resultline.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/raceimage.h"
#include "platform/paths.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "store/records.h"
#include "tuning/backstats.h"
#include "tuning/scripttune.h"
#include "tuning/profile.h"
#include "tuning/wager.h"
#include "tuning/wagerdefs.h"

namespace tuning {

namespace {

// Indexed by month minus one; reportdate also matches a text's second word against these names to
// get the month number.
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Splits on blanks only, so tabs stay inside words; runs of blanks yield no empty words, e.g. "  a
// b" gives {"a", "b"}, and an empty text gives an empty vector.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') at++;
        const size_t start = at;
        while (at < text.size() && text[at] != ' ') at++;
        if (at > start) out.push_back(text.substr(start, at - start));
    }
    return out;
}

// atoi reads the leading digits of a copy: "13" gives 13, "13:20" gives 13, and a word with no
// leading number gives 0.
int number(std::string_view word) { return std::atoi(std::string(word).c_str()); }

} // namespace

std::string clocktext() {
    const platform::LocalTime t = platform::localTime(platform::clock().unixSeconds());
    char text[64];
    // The weekday is folded into 0..6 even when negative (-1 becomes 6, "Sat"), and a month
    // outside 1..12 falls back to "Jan", so neither table is indexed out of range.
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kWeekdays[(t.weekday % 7 + 7) % 7],
                  kMonths[t.month >= 1 && t.month <= 12 ? t.month - 1 : 0], t.day, t.hour, t.minute,
                  t.second, t.year);
    return text;
}

std::string reportdate(std::string_view text) {
    const std::vector<std::string_view> w = words(text);
    // Missing words leave day and year at 0. Tracing "Sun Dec 13 11:20:38 2026": word 1 "Dec"
    // gives month 12, word 2 gives 13, word 3 (the time) is skipped, and word 4 gives 2026, so the
    // result is "12-13-2026".
    int month = 13, day = 0, year = 0;
    if (w.size() > 1)
        for (int m = 0; m < 12; m++)
            if (w[1] == kMonths[m]) month = m + 1;
    if (w.size() > 2) day = number(w[2]);
    if (w.size() > 4) year = number(w[4]);
    char out[48];
    std::snprintf(out, sizeof out, "%02d-%02d-%04d", month, day, year);
    return out;
}

std::string resultwagertext(int wager) {
    // Any nonzero argument selects wager index 1.
    const engine::BACKTESTWAGER& w = engine::tuning.wager[wager ? 1 : 0];
    std::string text = w.kind == kWagerBQ ? "BQ:" : w.kind == kWagerWQ ? "WQ:" : "";
    std::string_view ticket = store::fieldtext(w.ticket);
    size_t at = 0;
    while (at < ticket.size() && uint8_t(ticket[at]) <= ' ') at++;
    text += ticket.substr(at);
    // Whole dollars, cut as a cast would, and never through a cast: a cost
    // beyond an int (a stake set elsewhere than the script) is shown whole.
    if (w.cost > 0) {
        char cost[48];
        std::snprintf(cost, sizeof cost, " $%.0f", std::trunc(double(w.cost)));
        text += cost;
    }
    return text;
}

void pickstatsreport() {
    tunecounts.pickstatsreport++;
    // The whole slot is zeroed first; the copy at the end writes no terminator and relies on these
    // zeros to end the line.
    char* slot = engine::tuning.profile.resultline[engine::resultslot(builder::methodstate.METHODTYPE)];
    std::memset(slot, 0, engine::kResultLineBytes);
    const engine::TUNINGSTATE& t = engine::tuning;
    const BACKSTATS& s = backstats;
    const double target = targetvalue();
    // Starts empty so a wager line whose wager has no ticket leaves the text empty; then no date
    // is added and the slot stays all zeros.
    char line[512] = {};
    auto hasticket = [&](int w) { return t.wager[w].ticket[0] != 0; };
    auto wagerline = [&](int w, char form) {
        if (!hasticket(w)) return;
        const std::string text = resultwagertext(w);
        const int bets = int(t.wager[w].bets);
        const double roi = s.result[w].roi, win = s.result[w].hitpct;
        switch (form) {
        case 'E':
            std::snprintf(line, sizeof line, "ROI %-6.2fPCT WGR-%s - %d RACES, WIN %-6.2f", target,
                          text.c_str(), bets, win);
            break;
        case 'F':
            std::snprintf(line, sizeof line, "WIN %-6.2fPCT WGR-%s - %d RACES, ROI %-6.2f PCT", target,
                          text.c_str(), bets, roi);
            break;
        case 'G':
            std::snprintf(line, sizeof line, "BR $%-6.2f WGR-%s - WIN %-6.2f %d RACES, ROI %-6.2f PCT",
                          target, text.c_str(), win, bets, roi);
            break;
        case 'J':
            std::snprintf(line, sizeof line, "BR $%-6.2f WGR-%s -WIN %-6.2f %d RACES, ROI %-6.2f PCT",
                          target, text.c_str(), win, bets, roi);
            break;
        }
    };
    // The pick lines count wager 1's bets; without a wager 1 ticket there
    // are none, and the races rated are counted instead.
    const int bets1 = hasticket(0) ? int(t.wager[0].bets) : int(t.counted);
    switch (selectstate.targetletter) {
    case 'A': std::snprintf(line, sizeof line, "PICK 1 WINS Result %-6.2fPCT - %d RACES", target, bets1); break;
    case 'B':
        std::snprintf(line, sizeof line, "PICK 1 WINS OR PLACES Result %-6.2fPCT - %d RACES", target, bets1);
        break;
    case 'C':
        std::snprintf(line, sizeof line, "PICK 1 WINS PLACES OR SHOWS Result %-6.2fPCT - %d RACES", target,
                      bets1);
        break;
    case 'D':
        std::snprintf(line, sizeof line, "PICK IN TOP 4 FINISHERS Result %-6.2fPCT - %d RACES", target, bets1);
        break;
    case 'E': wagerline(0, 'E'); break;
    case 'F': wagerline(0, 'F'); break;
    case 'G': wagerline(0, 'G'); break;
    case 'H': wagerline(1, 'E'); break;
    case 'I': wagerline(1, 'F'); break;
    case 'J': wagerline(1, 'J'); break;
    default: {
        // For a letter outside A..J, the target becomes the chosen wager's win percentage before
        // targetvalue() is read again, so this line shows that value rather than the earlier
        // target. Wager 1 is used whenever wager 0 has no ticket.
        const int w = hasticket(0) ? 0 : 1;
        selectstate.target = w == 0 ? TARGET::Wager1WinPct : TARGET::Wager2WinPct;
        std::snprintf(line, sizeof line, "WIN %-6.2f PCT WGR-%s - %d RACES, ROI %-6.2f PCT",
                      double(targetvalue()), resultwagertext(w).c_str(), int(t.wager[w].bets),
                      double(s.result[w].roi));
        break;
    }
    }
    std::string text = line;
    if (!text.empty()) {
        // The date is added only when the line, a blank and the date leave room for the
        // terminator: with 80 bytes a 68-character line plus " 12-13-2026" makes 79 and fits,
        // while a 69-character line gets no date.
        const std::string date = reportdate(clocktext());
        if (text.size() + 1 + date.size() < size_t(engine::kResultLineBytes)) text += " " + date;
    }
    // At most kResultLineBytes - 1 characters are copied, so the last byte of the slot stays zero.
    if (text.size() > size_t(engine::kResultLineBytes - 1)) text.resize(engine::kResultLineBytes - 1);
    std::memcpy(slot, text.data(), text.size());
}

// ---- The multi-wager report -------------------------------------------------------------

std::string roitext(float roi) {
    // Seven significant digits are all a float holds; the rest is noise of
    // its binary fraction.
    char digits[32], out[48];
    // Printing with seven significant digits and reading the result back as a double makes "%-f"
    // show the float's decimal digits instead of its binary expansion.
    std::snprintf(digits, sizeof digits, "%.7g", double(roi));
    std::snprintf(out, sizeof out, "%-f", std::strtod(digits, nullptr));
    return out;
}

std::string multiwagerpath(std::string_view wagerpath) {
    std::string path(wagerpath);
    // Whichever extension occurs later wins, and everything from it on is replaced: "X.WAG.bak"
    // becomes "X.txt". A mixed-case ".Wag" is not matched, so "a.Wag" becomes "a.Wag.txt".
    size_t at = path.rfind(".WAG");
    const size_t lower = path.rfind(".wag");
    if (at == std::string::npos || (lower != std::string::npos && lower > at)) at = lower;
    if (at == std::string::npos) return path + ".txt";
    return path.substr(0, at) + ".txt";
}

namespace {

// A date text of the back-test settings is a bound when it holds 10
// characters and no blank.
bool dateset(const char* text) {
    // strnlen stops at kDateTextBytes, so a field with no terminator is read no further.
    const std::string_view d(text, strnlen(text, kDateTextBytes));
    return d.size() == 10 && d.find(' ') == std::string_view::npos;
}

// The condition code of choice 1..8 on the surface: dirt, inner dirt and
// synthetic (D, d, S), or turf.
const char* conditioncode(int condition, char surface) {
    // Callers pass condition 1..8, giving index 0..7. Any surface other than D, d or S, including
    // none, reads the turf codes.
    static const char* const dirt[8] = {"(FT)", "(WF)", "(GD)", "(SY)", "(MY)", "(FT)", "(GD)", "(MY)"};
    static const char* const turf[8] = {"(FM)", "(FM)", "(YL)", "(ST)", "(ST)", "(FM)", "(YG)", "(ST)"};
    const bool isdirt = surface == 'D' || surface == 'd' || surface == 'S';
    return (isdirt ? dirt : turf)[condition - 1];
}

// Any column not named here shows "WAGER #".
const char* sortname(int column) {
    switch (column) {
    case kOrderBets: return "# RACES";
    case kOrderFunds: return "FUNDS";
    case kOrderNet: return "BANKROLL";
    case kOrderWinPct: return "WIN %";
    default: return "WAGER #";
    }
}

} // namespace

std::string reportcondition() {
    const int condition = engine::culling.trackcondition;
    // Conditions outside 1..8, including 0, give " ALL"; its leading blank separates it from
    // "SURF/COND:", which has no blank of its own.
    return condition >= 1 && condition <= 8 ? conditioncode(condition, selectstate.surface) : " ALL";
}

std::string reportdistance() {
    static const char* const classes[] = {"S_SPRINTS", "L_SPRINTS", "SPRINT", "ROUTE"};
    const int c = engine::culling.distanceclass;
    // Classes 2..5 map to entries 0..3; otherwise the distance in yards is divided by 220 yards
    // per furlong, so 1320 prints "6.0f".
    if (c >= 2 && c <= 5) return classes[c - 2];
    char text[32];
    std::snprintf(text, sizeof text, "%1.1ff", double(engine::culling.distance) / 220.0);
    return text;
}

std::string reportclass() {
    const store::RACEHEADER& race = engine::racestate.image.header;
    const float figure = classrating(race);
    char text[32];
    switch (tunestate.gradefilter) {
    case 2: return "TIER " + std::to_string(classtier(figure));
    // The level is the truncated figure's tens digit or more: a rating of 87.5 becomes 87, which
    // gives "LVL 8".
    case 3: std::snprintf(text, sizeof text, "LVL %d", int(figure) / 10); return text;
    default: return std::string(store::fieldtext(race.racetype));
    }
}

std::string periodline() {
    const char* oldest = selectstate.expdates[0];
    const char* recent = selectstate.expdates[1];
    const bool r = dateset(recent), o = dateset(oldest);
    const bool forward = tunestate.dateorder == 1;
    char text[96];
    // Only dateorder 1 means forward; every other value reads as backward.
    if (!r && !o) return forward ? "OLDEST TO MOST RECENT PROGRAM FILE" : "MOST RECENT TO OLDEST PROGRAM FILE";
    if (forward) {
        // "%.10s" caps each date at its 10 characters, since the fields need not be terminated.
        if (r && o) std::snprintf(text, sizeof text, "FROM %.10s FWD TO %.10s", oldest, recent);
        else if (r) std::snprintf(text, sizeof text, "BEGINNING OF HISTORY to %.10s", recent);
        else std::snprintf(text, sizeof text, "%.10s TO MOST RECENT", oldest);
    } else {
        if (r && o) std::snprintf(text, sizeof text, "FROM %.10s BACK TO %.10s", recent, oldest);
        else if (r) std::snprintf(text, sizeof text, "%.10s BACK THROUGH ALL HISTORY", recent);
        else std::snprintf(text, sizeof text, "MOST RECENT BACK TO %.10s", oldest);
    }
    return text;
}

int multiwagerreport(std::string_view wagerpath, std::string_view title, int column) {
    const std::string out = multiwagerpath(wagerpath);
    // The path is mapped through realPath for opening, but the notices show the unmapped name.
    std::FILE* f = std::fopen(platform::realPath(out).c_str(), "w");
    if (!f) {
        screen::keepnotice("CANNOT WRITE " + out, 0);
        return 0;
    }
    // The precision bounds the print to the view's length, so a title without a terminator is
    // printed safely.
    if (!title.empty()) std::fprintf(f, "MULTI-WAGER REPORT\t%.*s\n", int(title.size()), title.data());
    std::fprintf(f, "%s\n\n", periodline().c_str());
    std::fprintf(f, "SURF/COND:%s\n", reportcondition().c_str());
    std::fprintf(f, "DISTANCE: %s\n", reportdistance().c_str());
    std::fprintf(f, "CLASS: %s\n", reportclass().c_str());
    std::fprintf(f, "Number of Races %ld\n", long(engine::tuning.counted));
    if (engine::tuning.wagermode == 2)
        std::fprintf(f, "MYPICKS - File: %s\n", std::string(wagerpath).c_str());
    else
        std::fprintf(f, "%s - File: %s\n",
                     builder::methodstate.METHODTYPE == builder::kMethodStandard
                         ? "STANDARD"
                         : std::string(store::fieldtext(builder::methodstate.method.name)).c_str(),
                     std::string(wagerpath).c_str());
    std::fprintf(f, "%s\n\n", sortname(column));
    std::fputs("# Races\tFunds\t\tBR\t\tROI\tWin Pct\tWager\n", f);
    // wagerorder fills all kWagerDefs slots; definitions without a ticket are skipped when the
    // rows are written.
    int order[engine::kWagerDefs];
    wagerorder(order, column);
    for (const int n : order) {
        const engine::WAGERDEF& d = engine::culling.wagerdefs[n];
        if (!wagerticketset(d)) continue;
        std::string_view ticket = store::fieldtext(d.ticket);
        while (!ticket.empty() && ticket[0] == ' ') ticket.remove_prefix(1);
        std::fprintf(f, "%ld\t%-10.2f\t%-10.2f\t%-3.1f\t%2.1f\t%.*s\n", long(d.bets), double(d.funds),
                     double(d.net), double(d.roi), double(d.winpct), int(ticket.size()), ticket.data());
    }
    // The error flag is read before fclose because the stream cannot be queried after closing. A
    // failed close, which flushes buffered output, also counts as a failed write.
    const bool written = !std::ferror(f);
    if (std::fclose(f) != 0 || !written) {
        screen::keepnotice("CANNOT WRITE " + out, 0);
        return 0;
    }
    // The editor is opened only after a successful write, and 1 is returned without checking
    // whether it started.
    screen::runprogram(false, true, "notepad.exe", out);
    return 1;
}

} // namespace tuning
