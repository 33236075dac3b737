// The method language: the step text, its IF condition and the aggregates
// over the outing windows of the current race image.
#include "builder/language.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "builder/catalog.h"
#include "builder/evalcontext.h"
#include "builder/evaluate.h"
#include "builder/method.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"

namespace builder {

namespace {

using engine::racestate;

// ---- Where the model leaves a result open, it is decided here ----
//
// VALUE_OF(OUTING_...) reads a horse's chosen outing only when its index is
// below this; a later one reads as MISSING.
constexpr int kChosenOutingLimit = 24;
// The horse count handed to the operations of a step whose function did not
// run (an X in place of the selection number, or no keyword): the number of
// present horses (nohorsecount()). COMPARE( at the bottom of the stack
// judges level 0 in place (the previous level is the level itself).
// The race-wide MAX(, MIN( and SUM( take the largest, smallest or sum over
// the windows of all present horses, judged once and copied, like the other
// race-wide forms (statistic(), extreme()).
// The ANIMAL_ forms of SUM(, AVERAGE(, MEDIAN( and _PERCENTILE( give the
// horse's own value, of USED_PPS( 1 when the horse has a value; a MISSING
// value is none (animalstatistic()).
// An n-th selection with n below 1 finds no value.
// Any other field than A:OUTING_ and ANIMAL_ walks each horse's outings in
// every aggregate but VALUE_OF(, which reads it once for the race.

constexpr float kStartHigh = -9999.0f;  // MAX( and _HIGHEST(: no value while still this
constexpr float kStartLow = 9999.0f;    // MIN( and _LOWEST(
constexpr int kMaxSelection = 9999;     // n of SELECT_n_ is held to this
constexpr int kListValues = kHorses * kOutingLimit;  // a median or percentile list

// What a field walks, by its prefix.
enum class FORM { outings, all, animal, race };

bool startsnocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

FORM formof(std::string_view arg) {
    if (startsnocase(arg, "A:OUTING_")) return FORM::all;
    if (startsnocase(arg, "OUTING_")) return FORM::outings;
    if (startsnocase(arg, "ANIMAL_")) return FORM::animal;
    return FORM::race;
}

// The OUTING_WO fields read the workout part of the slots, and so test its
// does-not-count byte.
bool isworkout(std::string_view arg) {
    if (startsnocase(arg, "A:")) arg.remove_prefix(2);
    return startsnocase(arg, "OUTING_WO");
}

// ---- The race image ----

const store::HORSEBLOCK& horse(int h) { return racestate.image.horse[h]; }

// The horse count: present horses fill the first slots (a name that begins
// above the blank).
int presenthorses() {
    int n = 0;
    while (n < kHorses && uint8_t(horse(n).animal.name[0]) > ' ') n++;
    return n;
}

int nohorsecount() { return presenthorses(); }

// Did not run: no program number, and the race has a result.
bool didnotrun(int h) {
    float finaltime = racestate.image.trailer.finaltime;
    return horse(h).animal.program[0] == 0 && finaltime > 0.0f;
}

// Whether the horse's outings may count at all.
bool counts(int h) { return !didnotrun(h) && horse(h).animal.state == 0; }

float readfield(std::string_view arg, int h, int i) {
    float v = MISSING;
    if (resolvevariable(arg, h + 1, i + 1, v) < 0) {
        // Once a rating: the field's cells show "????" for every horse.
        std::string name(arg.substr(0, arg.find_first_of(" )")));
        std::vector<std::string>& told = methodstate.toldfields;
        if (std::find(told.begin(), told.end(), name) == told.end()) {
            told.push_back(name);
            methodnotice(kFieldNotCatalogued + name);
        }
    }
    return v;
}

struct WINDOW {
    int start;     // first slot read
    int limit;     // slots loaded per horse (the outing limit)
    int maxraces;  // counted slots a window holds past its start
};

WINDOW window() {
    int limit = std::clamp<int>(engine::ppstate.historyslots, 0, kOutingLimit);
    int start = std::clamp<int>(evalcontext.windowstart, 0, limit);
    int maxraces = std::max<int>(engine::ppstate.maxraces, 0);
    return {start, limit, maxraces};
}

// Walks a horse's window, calling use(slot, value) for every counted slot
// whose value is not MISSING. `workouts` tests the workout part's
// does-not-count byte; `bycount` ends the window at the count argument too
// (reset to the outing limit first, so the field's count takes effect from
// its first read).
template <class USE>
void walkwindow(int h, std::string_view arg, bool workouts, bool bycount, USE&& use) {
    if (!counts(h)) return;
    const WINDOW w = window();
    int16_t& countargument = methodstate.countargument;
    if (bycount) countargument = int16_t(w.limit);
    int counted = 0;
    for (int i = w.start; i < w.limit; i++) {
        const store::OUTINGSLOT& s = horse(h).slot[i];
        if ((workouts ? s.wonocount : s.nocount) != 0) continue;
        counted++;
        float v = readfield(arg, h, i);
        if (v != MISSING) use(i, v);
        if (counted >= w.start + w.maxraces) break;
        if (bycount && counted >= countargument) break;
    }
}

// ---- The judgement ----

// A horse's final value against the IF condition: `has` false when the
// aggregate found none.
float judge(bool has, float v) {
    const EVALCONTEXT& ec = evalcontext;
    int truth = evalcondition(has ? v : MISSING);
    if (!has) return ec.elsemode == kElseNone ? MISSING : ec.elsevalue;
    if (truth) return ec.elsemode == kElseBinary ? 1.0f : v;
    if (ec.elsemode == kElseValue) return ec.elsevalue;
    return ec.elsemode == kElseBinary ? 0.0f : MISSING;
}

void fillpresent(float* results, int n, float v) {
    for (int h = 0; h < n; h++) results[h] = v;
}

// ANIMAL_ forms of MAX(, MIN( and the selections: the horse's field, judged
// as read (MISSING like any other value).
void animalvalue(std::string_view arg, float* results, int n) {
    for (int h = 0; h < n; h++)
        results[h] = counts(h) ? judge(true, readfield(arg, h, 0)) : judge(false, 0);
}

// ---- MAX( and MIN( ----

int extreme(std::string_view arg, float* results, bool high) {
    const int n = presenthorses();
    const FORM form = formof(arg);
    if (form == FORM::animal) {
        animalvalue(arg, results, n);
        return n;
    }
    const bool workouts = isworkout(arg);
    const float start = high ? kStartHigh : kStartLow;
    auto better = [high](float v, float best) { return high ? v > best : v < best; };
    if (form == FORM::all) {
        float best = start;
        for (int h = 0; h < n; h++)
            walkwindow(h, arg, workouts, true, [&](int, float v) {
                if (better(v, best)) best = v;
            });
        fillpresent(results, n, judge(best != start, best));
        return n;
    }
    for (int h = 0; h < n; h++) {
        float best = start;
        walkwindow(h, arg, workouts, true, [&](int i, float v) {
            if (!better(v, best)) return;
            best = v;
            evalcontext.chosen[h] = uint16_t(i);
        });
        results[h] = judge(best != start, best);
    }
    return n;
}

// ---- SUM(, AVERAGE(, MEDIAN(, _PERCENTILE(, USED_PPS( ----

enum class STAT { sum, average, median, percentile, used };

struct LIST {
    float value[kListValues];
    int count = 0;
    void add(float v) {
        if (count < kListValues) value[count++] = v;
    }
};

// The statistic of a list of used values; `has` false when there is none.
float statistic(STAT stat, LIST& list, float p, bool& has) {
    has = list.count > 0;
    if (!has) return 0;
    switch (stat) {
    case STAT::sum:
    case STAT::average: {
        float sum = 0;
        for (int k = 0; k < list.count; k++) sum += list.value[k];
        return stat == STAT::sum ? sum : sum / float(list.count);
    }
    case STAT::median: return mediansort(list.value, list.count);
    case STAT::percentile: return percentilesort(list.value, list.count, p);
    case STAT::used: return float(list.count);
    }
    return 0;
}

void animalstatistic(std::string_view arg, float* results, int n, STAT stat) {
    for (int h = 0; h < n; h++) {
        float v = counts(h) ? readfield(arg, h, 0) : MISSING;
        bool has = v != MISSING;
        results[h] = judge(has, stat == STAT::used ? 1.0f : v);
    }
}

int aggregate(std::string_view arg, float* results, STAT stat, float p = 0) {
    const int n = presenthorses();
    const FORM form = formof(arg);
    if (form == FORM::animal) {
        animalstatistic(arg, results, n, stat);
        return n;
    }
    // MEDIAN( and _PERCENTILE( always test the outing part's byte.
    const bool workouts =
        isworkout(arg) && stat != STAT::median && stat != STAT::percentile;
    static thread_local LIST list;
    bool has = false;
    if (form == FORM::all) {
        list.count = 0;
        for (int h = 0; h < n; h++)
            walkwindow(h, arg, workouts, true, [&](int, float v) { list.add(v); });
        float v = statistic(stat, list, p, has);
        fillpresent(results, n, judge(has, v));
        return n;
    }
    for (int h = 0; h < n; h++) {
        list.count = 0;
        walkwindow(h, arg, workouts, true, [&](int, float v) { list.add(v); });
        float v = statistic(stat, list, p, has);
        results[h] = judge(has, v);
    }
    return n;
}

// ---- The n-th selections ----

struct USED {
    int16_t horse;
    int16_t slot;
    float value;
};

// _HIGHEST( and _LOWEST(: n passes, each taking the best value not taken
// before (a value replaces the best only when strictly better, so the most
// recent of equal values is taken); the n-th pass's value.
int nth(std::string_view arg, float* results, int nsel, bool high) {
    const int n = presenthorses();
    const FORM form = formof(arg);
    if (form == FORM::animal) {
        animalvalue(arg, results, n);
        return n;
    }
    EVALCONTEXT& ec = evalcontext;
    const float start = high ? kStartHigh : kStartLow;
    auto better = [high](float v, float best) { return high ? v > best : v < best; };
    static thread_local USED used[kListValues];

    // One selection over the values used[0..count-1]; the last taken in
    // `last`, -1 when a pass found none.
    auto select = [&](int count, int& last) {
        float best = start;
        last = -1;
        if (nsel < 1) return best;
        for (int pass = 0; pass < nsel; pass++) {
            int pick = -1;
            best = start;
            for (int k = 0; k < count; k++) {
                const USED& u = used[k];
                if (ec.taken[u.horse][u.slot] || !better(u.value, best)) continue;
                best = u.value;
                pick = k;
            }
            if (pick < 0) {
                last = -1;
                return best;
            }
            ec.taken[used[pick].horse][used[pick].slot] = 1;
            last = pick;
            if (form != FORM::all) ec.chosen[used[pick].horse] = uint16_t(used[pick].slot);
        }
        return best;
    };

    if (form == FORM::all) {
        int count = 0;
        for (int h = 0; h < n; h++)
            walkwindow(h, arg, false, false, [&](int i, float v) {
                if (count < kListValues) used[count++] = {int16_t(h), int16_t(i), v};
            });
        int last;
        float v = select(count, last);
        fillpresent(results, n, judge(last >= 0, v));
        return n;
    }
    for (int h = 0; h < n; h++) {
        int count = 0;
        walkwindow(h, arg, false, false, [&](int i, float v) {
            if (count < kListValues) used[count++] = {int16_t(h), int16_t(i), v};
        });
        int last;
        float v = select(count, last);
        results[h] = judge(last >= 0, v);
    }
    return n;
}

// The tests of the most-recent selections.
enum class RECENT { any, beaten, good, average };

bool passesrecent(const store::OUTINGSLOT& s, RECENT test) {
    const float lead = s.gap[store::kCallFinish][store::kGapLead];      // +192
    const float behind = s.gap[store::kCallFinish][store::kGapBehind];  // +196
    const int finish = s.position[store::kCallFinish];                  // +126
    switch (test) {
    case RECENT::any: return true;
    case RECENT::beaten: return lead >= 3.0f;
    case RECENT::good: return finish < 4 || behind <= (s.distance < 1760 ? 2.0f : 3.0f);
    case RECENT::average: return 2 * finish <= int(s.fieldsize) || behind <= 6.0f;
    }
    return false;
}

// _MOSTRECENT( and its _BR, _GR, _AR forms: n passes, each taking the most
// recent value not taken before. A pass counts only the slots it passes over
// (taken before, or MISSING) and gives up when that count reaches the max
// races (plain) or the window start plus the max races (the tested forms);
// the tested forms look only at the slots that pass their test.
int mostrecent(std::string_view arg, float* results, int nsel, RECENT test) {
    const int n = presenthorses();
    const FORM form = formof(arg);
    if (form == FORM::all) {
        fillpresent(results, n, MISSING);
        return n;
    }
    if (form == FORM::animal) {
        if (test != RECENT::any) return 0;
        animalvalue(arg, results, n);
        return n;
    }
    EVALCONTEXT& ec = evalcontext;
    const WINDOW w = window();
    const int giveup = test == RECENT::any ? w.maxraces : w.start + w.maxraces;
    for (int h = 0; h < n; h++) {
        if (!counts(h)) {
            results[h] = judge(false, 0);
            continue;
        }
        float value[kOutingLimit];
        uint8_t read[kOutingLimit] = {};
        auto at = [&](int i) {
            if (!read[i]) {
                value[i] = readfield(arg, h, i);
                read[i] = 1;
            }
            return value[i];
        };
        bool has = nsel >= 1;
        float v = MISSING;
        for (int pass = 0; pass < nsel && has; pass++) {
            int passed = 0, found = -1;
            for (int i = w.start; i < w.limit; i++) {
                const store::OUTINGSLOT& s = horse(h).slot[i];
                if (s.nocount != 0 || !passesrecent(s, test)) continue;
                if (ec.taken[h][i] || at(i) == MISSING) {
                    if (++passed >= giveup) break;
                    continue;
                }
                found = i;
                break;
            }
            if (found < 0) {
                has = false;
                break;
            }
            ec.taken[h][found] = 1;
            ec.chosen[h] = uint16_t(found);
            v = at(found);
        }
        results[h] = judge(has, v);
    }
    return n;
}

// ---- Reading the step text ----

// A number written at `pos`: its value and the place after it; a text that
// is no number there reads as 0 and moves one character on.
struct NUMBER {
    float value;
    size_t end;
};

NUMBER readnumber(std::string_view text, size_t pos) {
    if (pos >= text.size()) return {0.0f, text.size()};
    float v = 0;
    const char* first = text.data() + pos;
    auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range) return {0.0f, size_t(ptr - text.data())};
    if (ec != std::errc()) return {0.0f, pos + 1};
    return {v, size_t(ptr - text.data())};
}

// The first digit or "-" at or after pos.
size_t numberstart(std::string_view text, size_t pos) {
    for (size_t i = pos; i < text.size(); i++)
        if ((text[i] >= '0' && text[i] <= '9') || text[i] == '-') return i;
    return std::string_view::npos;
}

// The whole number of SELECT_n_ (held to 0..kMaxSelection).
int readcount(std::string_view text, size_t pos) {
    int n = 0;
    bool negative = pos < text.size() && text[pos] == '-';
    if (negative) pos++;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; pos++)
        n = std::min(n * 10 + (text[pos] - '0'), kMaxSelection);
    return negative ? -n : n;
}

bool contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

// Cuts the IF condition out of the step: from its first "IF" to the first
// operation name after it, or to the end of the text without a trailing
// blank.
void cutcondition(std::string_view step) {
    EVALCONTEXT& ec = evalcontext;
    ec.condition[0] = 0;
    if (!methodstate.ifstate || !contains(step, " IF")) return;
    std::string_view cond = step.substr(step.find("IF"));
    size_t cut = std::string_view::npos;
    for (const char* name : kOperationNames) cut = std::min(cut, cond.find(name));
    if (cut != std::string_view::npos)
        cond = cond.substr(0, cut);
    else if (!cond.empty() && cond.back() == ' ')
        cond.remove_suffix(1);
    size_t len = std::min(cond.size(), sizeof ec.condition - 1);
    std::memcpy(ec.condition, cond.data(), len);
    ec.condition[len] = 0;
}

// Where the operations begin: the first non-blank after the first ")"; with a
// condition cut out, the earliest operation name that has a blank before it
// (a name found without one moves the search start of it and of the later
// names past it), or the text's last character when there is none.
size_t operationsstart(std::string_view step, size_t close) {
    if (evalcontext.condition[0] == 0) {
        size_t p = close + 1;
        while (p < step.size() && step[p] == ' ') p++;
        return p;
    }
    size_t start = 0, best = std::string_view::npos;
    for (const char* name : kOperationNames) {
        for (size_t p = step.find(name, start); p != std::string_view::npos;
             p = step.find(name, start)) {
            if (p > 0 && step[p - 1] == ' ') {
                best = std::min(best, p);
                break;
            }
            start = p + 1;
        }
    }
    return best != std::string_view::npos ? best : step.size() - 1;
}

// Runs the step's function into `result` (or, for COMPARE(, `previous`);
// returns the horse count for the operations.
int dispatch(std::string_view step, float* previous, float* result) {
    std::string_view arg = step.substr(step.find('(') + 1);
    size_t select = step.find("SELECT_");
    if (select != std::string_view::npos) {
        size_t at = select + 7;
        if (at < step.size() && step[at] == 'X') return nohorsecount();
        int n = readcount(step, at);
        float p = readnumber(step, at).value;
        if (contains(step, "_HIGHEST(")) return fnhighest(arg, result, n);
        if (contains(step, "_LOWEST(")) return fnlowest(arg, result, n);
        if (contains(step, "_MOSTRECENT(")) return fnmostrecent(arg, result, n);
        if (contains(step, "_MOSTRECENT_BR(")) return fnmostrecentbr(arg, result, n);
        if (contains(step, "_MOSTRECENT_GR(")) return fnmostrecentgr(arg, result, n);
        if (contains(step, "_MOSTRECENT_AR(")) return fnmostrecentar(arg, result, n);
        if (contains(step, "_PERCENTILE(")) return fnpercentile(arg, result, p);
        return nohorsecount();
    }
    if (contains(step, "AVERAGE(")) return fnaverage(arg, result);
    if (contains(step, "MAX(")) return fnmax(arg, result);
    if (contains(step, "MIN(")) return fnmin(arg, result);
    if (contains(step, "SUM(")) return fnsum(arg, result);
    if (contains(step, "VALUE_OF(")) return fnvalueof(arg, result);
    if (contains(step, "MEDIAN(")) return fnmedian(arg, result);
    if (contains(step, "USED_PPS(")) return fnusedpps(arg, result);
    if (contains(step, "COMPARE(")) {
        // The previous level becomes the working level.
        if (evalcontext.stacktop > 0) evalcontext.stacktop--;
        return fncompare(previous);
    }
    return nohorsecount();
}

} // namespace

// ---- The aggregates ----

int fnmax(std::string_view arg, float* results) { return extreme(arg, results, true); }
int fnmin(std::string_view arg, float* results) { return extreme(arg, results, false); }
int fnsum(std::string_view arg, float* results) { return aggregate(arg, results, STAT::sum); }
int fnaverage(std::string_view arg, float* results) {
    return aggregate(arg, results, STAT::average);
}
int fnmedian(std::string_view arg, float* results) {
    return aggregate(arg, results, STAT::median);
}
int fnusedpps(std::string_view arg, float* results) {
    return aggregate(arg, results, STAT::used);
}
int fnpercentile(std::string_view arg, float* results, float p) {
    return aggregate(arg, results, STAT::percentile, p);
}
int fnhighest(std::string_view arg, float* results, int n) { return nth(arg, results, n, true); }
int fnlowest(std::string_view arg, float* results, int n) { return nth(arg, results, n, false); }
int fnmostrecent(std::string_view arg, float* results, int n) {
    return mostrecent(arg, results, n, RECENT::any);
}
int fnmostrecentbr(std::string_view arg, float* results, int n) {
    return mostrecent(arg, results, n, RECENT::beaten);
}
int fnmostrecentgr(std::string_view arg, float* results, int n) {
    return mostrecent(arg, results, n, RECENT::good);
}
int fnmostrecentar(std::string_view arg, float* results, int n) {
    return mostrecent(arg, results, n, RECENT::average);
}

int fnvalueof(std::string_view arg, float* results) {
    const int n = presenthorses();
    for (int h = n; h < kHorses; h++) results[h] = MISSING;
    const char first = arg.empty() ? 0 : arg[0];
    if ((first >= '0' && first <= '9') || first == '-' || first == '.') {
        // A constant; a text that is no number reads as 0.
        const float v = readnumber(arg, 0).value;
        for (int h = 0; h < n; h++) results[h] = counts(h) ? judge(true, v) : judge(false, 0);
        return n;
    }
    const FORM form = formof(arg);
    const EVALCONTEXT& ec = evalcontext;
    float race = MISSING;
    if (form == FORM::race) race = readfield(arg, 0, 0);
    for (int h = 0; h < n; h++) {
        if (didnotrun(h)) {
            results[h] = judge(false, 0);
            continue;
        }
        const uint8_t state = horse(h).animal.state;
        float v = MISSING;
        switch (form) {
        case FORM::outings:
        case FORM::all:
            if (state == 0 && ec.chosen[h] < kChosenOutingLimit)
                v = readfield(arg, h, ec.chosen[h]);
            break;
        case FORM::animal:
            if (state != engine::kHorseScratched) v = readfield(arg, h, 0);
            break;
        case FORM::race: v = race; break;
        }
        results[h] = judge(true, v);
    }
    return n;
}

int fncompare(float* previous) {
    const int n = presenthorses();
    for (int h = 0; h < n; h++) previous[h] = judge(true, previous[h]);
    return n;
}

// ---- Sorting ----

namespace {

// Ascending, with NaN after every number so that the order stays total.
void sortascending(float* values, int count) {
    std::sort(values, values + count, [](float a, float b) {
        return a < b || (!std::isnan(a) && std::isnan(b));
    });
}

} // namespace

float mediansort(float* values, int count) {
    if (count < 1) return MISSING;
    sortascending(values, count);
    if (count % 2) return values[count / 2];
    return (values[count / 2 - 1] + values[count / 2]) / 2.0f;
}

float percentilesort(float* values, int count, float p) {
    if (count < 1) return MISSING;
    sortascending(values, count);
    // Ranks are 1-based and held to 1..count.
    auto at = [&](float rank) {
        int r = !(rank >= 1.0f) ? 1 : rank >= float(count) ? count : int(rank);
        return values[r - 1];
    };
    const float k = float(count) * p / 100.0f;
    if (k == std::trunc(k)) return at(k);
    const float i = std::trunc(k + 0.5f);
    return (at(i) + at(i + 1.0f)) / 2.0f;
}

// ---- The step ----

int evalcondition(float value) {
    EVALCONTEXT& ec = evalcontext;
    ec.elsemode = kElseNone;
    ec.elsevalue = 0;
    std::string_view cond(ec.condition, strnlen(ec.condition, sizeof ec.condition));
    if (cond.empty()) return 1;

    bool result = false, first = true, useand = false;
    size_t clause = 0, reached = 0;
    for (;;) {
        size_t at = numberstart(cond, clause);
        NUMBER number = at == std::string_view::npos ? NUMBER{0.0f, cond.size()}
                                                     : readnumber(cond, at);
        bool truth = false;
        if (clause + 5 <= cond.size()) {
            std::string_view op = cond.substr(clause + 3, 2);
            const float x = number.value;
            if (op == "EQ") truth = value == x;
            else if (op == "GE") truth = value >= x;
            else if (op == "LE") truth = value <= x;
            else if (op == "NE") truth = value != x;
            else if (op == "GT") truth = value > x;
            else if (op == "LT") truth = value < x;
        }
        result = first ? truth : useand ? (result && truth) : (result || truth);
        first = false;
        // The joining word after the number and one blank; the next clause
        // at the next "IF" after it.
        reached = std::min(number.end + 1, cond.size());
        useand = cond.substr(reached).starts_with("AN");
        size_t next = cond.find("IF", reached);
        if (next == std::string_view::npos) break;
        clause = next;
    }
    std::string_view rest = cond.substr(reached > 0 ? reached - 1 : 0);
    size_t e = rest.find(" ELSE");
    size_t b = rest.find(" BELSE");
    if (e != std::string_view::npos) {
        size_t at = numberstart(rest, e + 5);
        ec.elsevalue = at == std::string_view::npos ? 0.0f : readnumber(rest, at).value;
        ec.elsemode = kElseValue;
    } else if (b != std::string_view::npos) {
        ec.elsevalue = 0.0f;
        ec.elsemode = kElseBinary;
    }
    return result ? 1 : 0;
}

void evalstep(std::string_view step, int column, float* previous, float* result) {
    EVALCONTEXT& ec = evalcontext;
    // The text ends at its NUL, and holds at most 99 characters.
    step = step.substr(0, std::min(step.find('\0'), size_t(kStepTextBytes - 1)));
    const int16_t maxraces = engine::ppstate.maxraces;
    std::fill(result, result + kHorses, 0.0f);
    ec.lowisbest = 0;
    std::memset(ec.taken, 0, sizeof ec.taken);

    if (step.find('(') != std::string_view::npos) {
        cutcondition(step);
        const int n = dispatch(step, previous, result);
        const size_t close = step.find(')');
        if (close != std::string_view::npos) {
            for (size_t place = operationsstart(step, close);;) {
                const rpnop op = operationat(step, place);
                rpnstep(step, place, column, n);
                place += 4;
                if (op == rpnop::ENT || place >= step.size()) break;
            }
        }
    }
    engine::ppstate.maxraces = maxraces;
}

} // namespace builder
