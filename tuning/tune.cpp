#include "tuning/tune.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "builder/evalcontext.h"
#include "builder/method.h"
#include "engine/culling.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/text.h"
#include "screen/winshell.h"
#include "tuning/backstats.h"
#include "tuning/backtest.h"
#include "tuning/scripttune.h"
#include "tuning/wager.h"

namespace tuning {

TUNINGRUN tunerun;

namespace {

constexpr int kSlots = store::kSlots;
constexpr uint8_t kBlinkOn = 7, kBlinkOff = 11;  // the first line's two attributes
constexpr float kNoBest = -100000000.0f;         // below every target

int16_t methodtype() { return builder::methodstate.METHODTYPE; }

// ---- Capture -----------------------------------------------------------------------------

template <class R> void capturerace(int16_t form, const float (*values)[kSlots]) {
    CAPTUREBUFFER& c = tunerun.capture;
    const store::RACEIMAGE& image = engine::racestate.image;
    store::RACEKEYPARTS parts;
    store::splitracekey(store::fieldtext(image.header.key), parts);
    if (!capturefilter(selectstate.targetletter, parts.racenumber, parts.date)) return;
    if (c.used == 0) {
        const int32_t races = backteststate.listcount > 0 ? backteststate.listcount : 0;
        if (!tunealloc(size_t(races) * sizeof(R))) {
            screen::keepnotice(kCannotSuperTune, screen::kErrorColour);
            backteststate.armed = 0;
            return;
        }
        c.form = form;
    }
    // One form to a buffer, and never past its end.
    if (c.form != form || !c.block || c.used + sizeof(R) > c.size) return;
    R race{};
    std::memcpy(race.excluded, engine::rated.race.excluded, sizeof race.excluded);
    std::memcpy(race.values, values, sizeof race.values);
    const store::RACETRAILER& t = image.trailer;
    std::memcpy(race.result.finish, t.finish, sizeof race.result.finish);
    std::memcpy(race.result.pays, t.pays, sizeof race.result.pays);
    race.result.spare = form == builder::kMethodStandard ? t.quinella : 0.0f;
    race.result.exotic[0] = t.exacta;
    race.result.exotic[1] = t.trifecta;
    race.result.exotic[2] = t.superfecta;
    std::memcpy(c.block.get() + c.used, &race, sizeof race);
    c.used += sizeof race;
}

// ---- Replay ------------------------------------------------------------------------------

// The result block's finish positions as the rating code reads them: 0 and
// the missing byte mean none.
int finishof(const TUNERESULT& r, int slot) {
    const uint8_t f = r.finish[slot];
    return f == store::kMissingByte ? 0 : f;
}

int finishers(const TUNERESULT& r) {
    int n = 0;
    for (int s = 0; s < kSlots; s++)
        if (finishof(r, s) != 0) n++;
    return n;
}

// Rank by composite, lower is better: 1 + the non-excluded slots of the
// first n with a strictly lower composite; excluded slots get `excludedrank`.
void rankcomposites(const float* composite, const uint8_t* excluded, int n, float excludedrank,
                    float* rank) {
    int in[kSlots], m = 0;
    for (int s = 0; s < n; s++)
        if (!excluded[s]) in[m++] = s;
    for (int s = 0; s < kSlots; s++) rank[s] = s < n && excluded[s] ? excludedrank : 0.0f;
    for (int a = 0; a < m; a++) {
        const float v = composite[in[a]];
        int lower = 0;
        for (int b = 0; b < m; b++) lower += composite[in[b]] < v;
        rank[in[a]] = float(1 + lower);
    }
}

// The pick tally of one race, as the back-test's rank-and-tally step counts
// it: the float ranks of the first n slots ranked again as bytes (ties given
// out again in slot order among the slots taking part, here the ones not
// excluded), then, for every finisher in slot order, mode A adds its rank's
// entry when it finished within its rank, mode B adds entry k when the horse
// of rank N finished within k + 1. The byte ranks are left in `ranks`.
void tallyrace(const float* rank, const uint8_t* excluded, const TUNERESULT& r, int n,
               uint8_t* ranks, uint32_t* tally) {
    std::memset(ranks, 0, kSlots);
    for (int i = 0; i < n; i++) {
        int lower = 0;
        for (int j = 0; j < n; j++) lower += rank[j] < rank[i];
        ranks[i] = uint8_t(1 + lower);
    }
    int held[kSlots + 1] = {};
    bool shared = false;
    for (int i = 0; i < kSlots; i++) {
        if (excluded[i]) continue;
        const int v = ranks[i];
        if (v >= 1 && v <= kSlots && ++held[v] >= 2) shared = true;
    }
    if (shared)
        for (int v = 1; v <= kSlots; v++) {
            if (held[v] < 2) continue;
            int next = v;
            for (int i = 0; i < kSlots; i++)
                if (ranks[i] == v) ranks[i] = uint8_t(next++);
        }

    const engine::TUNINGSTATE& t = engine::tuning;
    int target = -1;  // mode B: the first of the n slots holding rank N
    if (t.tallymode == 1)
        for (int i = 0; i < n; i++)
            if (ranks[i] == t.tallytarget) {
                target = i;
                break;
            }
    for (int s = 0, k = 0; s < kSlots; s++) {
        const int f = finishof(r, s);
        if (f == 0) continue;
        const int seen = k++;
        if (s >= n) continue;
        if (t.tallymode == 0) {
            const int v = ranks[s];
            if (v >= 1 && v <= 8 && f <= v) tally[v - 1]++;
        } else if (t.tallymode == 1 && seen < 9 && target >= 0) {
            const int p = finishof(r, target);
            if (p > 0 && p <= seen + 1) tally[seen]++;
        }
    }
}

// The wagers of the race just re-rated; a race whose payoffs the wagers miss
// leaves the race count once, however many wagers missed them.
void countrace() {
    int32_t& counted = engine::tuning.counted;
    const int32_t before = counted;
    scorewagers();
    if (counted < before) counted = before - 1;
    counted++;
}

// After the last race: the pick percentages of all 24 ranks over the races
// counted (0 when none was), unless the keep-pick switch holds them; then
// the wager results.
void replayend() {
    const int32_t races = engine::tuning.counted;
    if (!backteststate.keeppick)
        for (int k = 0; k < engine::kPickRanks; k++)
            backstats.pickpct[k] =
                races > 0 ? float(double(engine::rated.ranktally[k]) * 100.0 / races) : 0.0f;
    wagerstats();
}

template <class R> bool readrace(R& race) {
    CAPTUREBUFFER& c = tunerun.capture;
    if (!c.block || c.position + sizeof(R) > c.used) return false;
    std::memcpy(&race, c.block.get() + c.position, sizeof race);
    c.position += sizeof race;
    return true;
}

// ---- Screens -----------------------------------------------------------------------------

void showline(int line, const char* text, bool blink) {
    const int index = screen::findfield(screen::kPtText, line);
    if (index < 0) return;
    if (line == 1) screen::setfieldattr(index, blink ? kBlinkOn : kBlinkOff);
    screen::setfieldtext(index, text, ' ');
    screen::drawfields();
}

// The races the target values stand on (those the last replay counted), on
// the third line of the tuning screens.
void showraces() { showline(kTuneRacesLine, ("TARGET VALUES OF " + racesbehind(engine::tuning.counted)).c_str(), false); }

std::string format(const char* f, double a, double b = 0) {
    char buf[96];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

// Pumps input once; true when the user clicked (the run's cancel flag).
bool clicked() {
    screen::grmouse(screen::kGrDrain);
    if (screen::winshell.mousecode == 0) return false;
    screen::winshell.mousecode = 0;
    backteststate.cancel = 1;
    return true;
}

// The closing screens wait until the user clicks; no user, no wait.
void waitclick() {
    if (platform::waitsreturnatonce()) return;
    screen::winshell.mousecode = 0;
    do screen::grmouse(screen::kGrWait);
    while (screen::winshell.mousecode == 0 && !screen::forms.inputended);
    screen::winshell.mousecode = 0;
    backteststate.cancel = 0;
}

// The weights a search moves: the seven standard weights, or the column
// weights of the named columns in column order up to the first unnamed one.
struct WEIGHTS {
    bool standard;
    int count;
};

WEIGHTS searchweights(bool standard) {
    if (standard) return {true, engine::kFactors};
    const builder::METHOD& m = builder::methodstate.method;
    int n = 0;
    while (n < engine::kColumns && m.column[n][0] != 0) n++;
    return {false, n};
}

void readweights(const WEIGHTS& w, float* out) {
    if (w.standard) std::memcpy(out, engine::tuning.profile.weight, sizeof(float) * engine::kFactors);
    else std::memcpy(out, engine::tuning.profile.columnweight, sizeof(float) * size_t(w.count));
}

void writeweights(const WEIGHTS& w, const float* in) {
    if (w.standard) std::memcpy(engine::tuning.profile.weight, in, sizeof(float) * engine::kFactors);
    else std::memcpy(engine::tuning.profile.columnweight, in, sizeof(float) * size_t(w.count));
}

TUNESEARCH searchof(bool standard, bool super) {
    const WEIGHTS w = searchweights(standard);
    TUNESEARCH s;
    s.factors = w.count;
    readweights(w, s.weight);
    for (int f = 0; f < w.count; f++)
        s.statistic[f] = standard ? backstats.factorpct[f][0] : backstats.columnpct[f][0];
    s.order = backteststate.order;
    s.precision = tunerun.supertuneprecision;
    s.trial = [w](const float* weight) {
        writeweights(w, weight);
        replay();
        return targetvalue();
    };
    s.show = showline;
    s.clicked = clicked;
    // The place shown and the input looked at no more often than the tick:
    // the clock is read before every trial, the rest only then. SuperTune
    // shows it on its screen's first line, single tune on the status line.
    s.tick = [last = platform::nowMs(), factors = w.count, super](int pass, int place, int value) mutable {
        const int64_t now = platform::nowMs();
        if (now - last < kTuneTickMs) return false;
        last = now;
        char line[96];
        if (super) {
            std::snprintf(line, sizeof line, kSuperTunePlace, pass, place + 1, factors, value);
            showline(1, line, true);
        } else {
            std::snprintf(line, sizeof line, kSingleTunePlace, place + 1, value, kTrialTop);
            screen::printat(line, 0, 0, screen::kColourInfo);
        }
        return clicked();
    };
    return s;
}

// The status line a search ends with, how it ended and over how many races;
// backteststate.closing holds it and backteststate.stopped says a stop. The
// search's own screen comes after. `keep`: the line is kept so that the card
// shows it too (the single tune, whose stop has no screen of its own);
// otherwise it stands over the search's screen only, and no line is kept
// over the card's first heading line (SuperTune says how it ended on its
// screen).
void closingline(const char* kind, const SEARCHRESULT& r, bool keep) {
    char line[96];
    std::snprintf(line, sizeof line, r.stopped ? kTuneStopped : kTuneDone, kind, double(r.best),
                  int(engine::tuning.counted));
    backteststate.closing = line;
    if (r.stopped) backteststate.stopped = 1;
    const uint8_t colour = r.stopped ? screen::kErrorColour : screen::kColourInfo;
    if (keep) {
        screen::keepnotice(line, colour, true);
        return;
    }
    screen::forms.notice.clear();   // nor the collection run's line
    screen::printat(line, 0, 0, colour);
}

void single(bool standard) {
    TUNESEARCH s = searchof(standard, false);
    const int factor = tunerun.tunedweight < s.factors ? tunerun.tunedweight : 0;
    if (s.factors == 0) {
        replay();  // no weight to move: the statistics of the weights as they are
        return;
    }
    backteststate.cancel = 0;
    const SEARCHRESULT r = singlesearch(s, factor);
    writeweights(searchweights(standard), s.weight);
    // In place of the collection run's closing line. The screen that waits
    // for a click is for a search that went through; a stop ends at once.
    closingline("SINGLE TUNE", r, true);
    if (r.stopped) return;
    screen::printat(kSingleTuneDone, 0, 0, screen::kColourInfo);
    screen::showform(kSingleTuneForm, 1, screen::kFormShow);
    showline(1, format("MAXIMUM TARGET VALUE FOUND WAS %2.2f", r.best).c_str(), false);
    showline(2, format("THE ASSOCIATED WEIGHTING FACTOR VALUE IS %2.2f", s.weight[factor]).c_str(), false);
    showraces();
    platform::beep();
    waitclick();
}

void super(bool standard) {
    wagerstats();  // the collection run's wager results, for a wager target
    TUNESEARCH s = searchof(standard, true);
    s.start = targetvalue();
    backteststate.cancel = 0;
    const SEARCHRESULT r = supersearch(s);
    writeweights(searchweights(standard), s.weight);
    // In place of the collection run's closing line.
    closingline("SUPERTUNE", r, false);
    showraces();
    if (r.stopped) {
        // Stopped: no wait for yet another click.
        const std::string stopped = format("SUPERTUNE STOPPED - THE BEST TARGET VALUE FOUND WAS %2.2f", r.best);
        showline(1, stopped.c_str(), true);
        return;
    }
    showline(1, format("SUPERTUNE COMPLETE - MAXIMUM TARGET VALUE FOUND WAS %2.2f", r.best).c_str(), true);
    platform::beep();
    waitclick();
}

} // namespace

// ---- Capture and the buffer ----------------------------------------------------------------

bool capturefilter(char letter, int racenumber, const char* date) {
    const int set = targetflagset(letter);
    if (set < 0) return true;
    const DAYRACEFLAGS f = dayraceflags(set);
    if (racenumber < 0 || racenumber >= f.races || f.raceflags[racenumber] == 0) return false;
    return engine::weekdayallowed(date ? std::string_view(date) : std::string_view(), f.weekday) != 0;
}

void tunecapture() { capturerace<TUNERACE>(builder::kMethodFile, builder::evalcontext.factor); }

void tunecapturestd() { capturerace<TUNERACESTD>(builder::kMethodStandard, engine::rated.race.scaled); }

bool tunealloc(size_t size) {
    tunefree();
    CAPTUREBUFFER& c = tunerun.capture;
    if (c.failalloc) {
        c.failalloc = 0;
        return false;
    }
    c.block.reset(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!c.block) return false;
    c.size = size;
    return true;
}

// The block is released by its owner, which cannot fail here: kCannotFree
// stays for a release that could.
void tunefree() {
    CAPTUREBUFFER& c = tunerun.capture;
    c.block.reset();
    c.size = c.used = c.position = 0;
    c.form = 0;
}

void clearcapture() {
    tunerun.capture.used = 0;
    tunerun.capture.position = 0;
}

void tuningoff() {
    engine::tuning.tunemode = 0;
    clearcapture();
}

void supertunemode(int mode) {
    BACKTESTSTATE& b = backteststate;
    const int16_t kind = methodtype();
    switch (mode) {
    case 1:
        if (b.armed || engine::tuning.tunemode != 3) return;
        if (kind == builder::kMethodStandard) tunecapturestd();
        else if (kind == builder::kMethodFile) tunecapture();
        return;
    case 2:
        b.armed = 1;
        screen::printat(kSuperTuneMode, 0, 0, screen::kErrorColour);
        screen::showform(kSuperTuneForm, 1, screen::kFormShow);
        showraces();
        if (kind == builder::kMethodStandard) supertunestd();
        else if (kind == builder::kMethodFile) supertune();
        return;
    case 3:
        b.armed = 1;
        screen::printat(kSingleTuneMode, 0, 0, screen::kErrorColour);
        if (kind == builder::kMethodStandard) singletunestd();
        else if (kind == builder::kMethodFile) singletune();
        return;
    default: return;
    }
}

// ---- Replay --------------------------------------------------------------------------------

void tunestatsreset() {
    engine::TUNINGSTATE& t = engine::tuning;
    t.counted = 0;
    t.betcounter = 0;
    for (engine::BACKTESTWAGER& w : t.wager) {
        w.net = 0;
        w.lowest = 0;
        w.hits = 0;
        w.bets = 0;
    }
    std::memset(wagerstate.scorebyrank, 0, sizeof wagerstate.scorebyrank);
    std::memset(backstats.scorebyrank, 0, sizeof backstats.scorebyrank);
    std::memset(t.winners, 0, sizeof t.winners);
    std::memset(engine::rated.race.tally, 0, sizeof engine::rated.race.tally);
    std::memset(engine::rated.columntally, 0, sizeof engine::rated.columntally);
    std::memset(engine::rated.ranktally, 0, sizeof engine::rated.ranktally);
}

void tunerestoreresult(const TUNERESULT& block) {
    store::RACETRAILER& t = engine::racestate.image.trailer;
    std::memcpy(t.finish, block.finish, sizeof t.finish);
    std::memcpy(t.pays, block.pays, sizeof t.pays);
    t.exacta = block.exotic[0];
    t.trifecta = block.exotic[1];
    t.superfecta = block.exotic[2];
}

void tunereplay() {
    tunestatsreset();
    tunerun.replays++;
    CAPTUREBUFFER& c = tunerun.capture;
    c.position = 0;
    engine::RATEDRACE& rr = engine::rated.race;
    const builder::METHOD& m = builder::methodstate.method;
    float weight[engine::kColumns];
    bool use[engine::kColumns];
    for (int k = 0; k < engine::kColumns; k++) {
        weight[k] = engine::tuning.profile.columnweight[k];
        use[k] = m.column[k][0] != 0 && weight[k] > 0;
    }
    TUNERACE race;
    while (c.form == builder::kMethodFile && readrace(race)) {
        for (int h = 0; h < kSlots; h++) {
            rr.excluded[h] = race.excluded[h];
            if (race.excluded[h]) {
                rr.score[h] = 10.0f;
                continue;
            }
            float sum = 0, wsum = 0;
            for (int k = 0; k < engine::kColumns; k++) {
                const float v = race.values[k][h];
                if (use[k] && v >= 0 && v <= 100) {
                    sum += weight[k] * v;
                    wsum += weight[k];
                }
            }
            rr.score[h] = wsum > 0 ? sum / wsum / 10.0f : 10.0f;
        }
        rankcomposites(rr.score, race.excluded, kSlots, 24.0f, rr.rank);
        std::memcpy(engine::tuning.exclusions, race.excluded, sizeof race.excluded);
        engine::breaktiestune(rr.rank);
        tunerestoreresult(race.result);
        const int n = finishers(race.result);
        tallyrace(rr.rank, race.excluded, race.result, n, engine::rated.rankbyte, engine::rated.ranktally);
        countrace();
    }
    replayend();
}

void tunereplaystd() {
    tunestatsreset();
    tunerun.replays++;
    CAPTUREBUFFER& c = tunerun.capture;
    c.position = 0;
    engine::RATEDRACE& rr = engine::rated.race;
    float weight[engine::kFactors];
    for (int f = 0; f < engine::kFactors; f++) weight[f] = engine::tuning.profile.weight[f];
    TUNERACESTD race;
    while (c.form == builder::kMethodStandard && readrace(race)) {
        tunerestoreresult(race.result);
        const int n = finishers(race.result);
        for (int h = 0; h < kSlots; h++) {
            rr.excluded[h] = race.excluded[h];
            rr.score[h] = engine::kNoFactorScore;
            if (h >= n || race.excluded[h]) continue;
            float sum = 0, wsum = 0;
            for (int f = 0; f < engine::kFactors; f++) {
                const float v = race.values[f][h];
                if (weight[f] > 0 && v <= 100) {
                    sum += weight[f] * v;
                    wsum += weight[f];
                }
            }
            rr.score[h] = wsum > 0 ? sum / wsum / 10.0f : engine::kNoFactorScore;
        }
        rankcomposites(rr.score, race.excluded, n, 0.0f, rr.rank);
        std::memcpy(engine::tuning.exclusions, race.excluded, sizeof race.excluded);
        engine::breaktiestune(rr.rank);
        tallyrace(rr.rank, race.excluded, race.result, n, engine::rated.rankbyte, engine::rated.ranktally);
        countrace();
    }
    replayend();
}

void replay() {
    if (tunerun.capture.form == builder::kMethodStandard) tunereplaystd();
    else tunereplay();
}

// ---- The searches ----------------------------------------------------------------------------

void singletune() { single(false); }
void singletunestd() { single(true); }
void supertune() { super(false); }
void supertunestd() { super(true); }

void searchorder(const TUNESEARCH& s, int* order) {
    for (int f = 0; f < s.factors; f++) order[f] = f;
    if (s.order == 1)
        std::stable_sort(order, order + s.factors,
                         [&](int a, int b) { return s.statistic[a] > s.statistic[b]; });
    else if (s.order == 2)
        std::stable_sort(order, order + s.factors,
                         [&](int a, int b) { return s.statistic[a] < s.statistic[b]; });
}

SEARCHRESULT singlesearch(TUNESEARCH& s, int factor) {
    SEARCHRESULT r;
    r.best = kNoBest;
    float bestweight = s.weight[factor];  // kept when stopped before a trial
    for (int v = 0; v <= kTrialTop; v++) {
        if (s.tick && s.tick(0, factor, v)) {
            r.stopped = true;
            break;
        }
        s.weight[factor] = float(v);
        const float t = s.trial(s.weight);
        r.trials++;
        if (t > r.best) {
            r.best = t;
            bestweight = float(v);
        }
    }
    // The best value tried, replayed once so that the statistics are its own.
    s.weight[factor] = bestweight;
    const float last = s.trial(s.weight);
    if (r.trials++ == 0) r.best = last;
    return r;
}

SEARCHRESULT supersearch(TUNESEARCH& s) {
    SEARCHRESULT r;
    const int n = s.factors;
    int order[engine::kColumns];
    searchorder(s, order);
    float* w = s.weight;
    float b[engine::kColumns], c[engine::kColumns], start[engine::kColumns];
    auto trial = [&] {
        r.trials++;
        return s.trial(w);
    };
    auto show = [&](int line, const std::string& text, bool blink) {
        if (s.show) s.show(line, text.c_str(), blink);
    };
    float best = s.start;
    // A stop keeps the best setting of the whole run, replayed once so that
    // the statistics are its own.
    auto stop = [&] {
        std::memcpy(w, b, sizeof(float) * size_t(n));
        trial();
        r.stopped = true;
        r.best = best;
        return r;
    };
    show(2, format("STARTING METHOD TARGET VALUE IS %2.2f", best), false);
    std::memcpy(b, w, sizeof(float) * size_t(n));
    int noimprove = 0;
    bool blink = false;
    for (int p = 0; p <= kTrialTop && noimprove < s.precision; p++) {
        r.passes++;
        for (int f = 0; f < n; f++)
            if (w[f] >= 0) w[f] = float(p);
        float cur = trial();
        std::memcpy(c, w, sizeof(float) * size_t(n));
        if (cur > best) {
            best = cur;
            std::memcpy(b, w, sizeof(float) * size_t(n));
        }
        bool changed;
        do {
            std::memcpy(start, w, sizeof(float) * size_t(n));
            for (int i = 0; i < n; i++) {
                const int f = order[i];
                if (w[f] < 0) continue;
                bool restart = false;
                for (int v = 0; v <= kTrialTop; v++) {
                    if (s.tick && s.tick(p, i, v)) return stop();
                    w[f] = float(v);
                    const float t = trial();
                    if (!(t > cur)) continue;
                    cur = t;
                    c[f] = float(v);
                    if (cur > best) {
                        best = cur;
                        std::memcpy(b, w, sizeof(float) * size_t(n));
                        noimprove = 0;
                        restart = true;
                    }
                    show(2, format("MAXIMUM TARGET VALUE FOUND THIS PASS IS %2.2f - BEST %2.2f", t, best), false);
                }
                w[f] = c[f];
                // A new best found past the first factor: the sweep goes on
                // from the second factor of the order.
                if (restart && i > 0) i = 0;
            }
            if (s.clicked && s.clicked()) return stop();
            changed = std::memcmp(start, w, sizeof(float) * size_t(n)) != 0;
        } while (changed);
        if (s.clicked && s.clicked()) return stop();
        blink = !blink;
        char line[96];
        std::snprintf(line, sizeof line, "YOU MAY STOP SUPERTUNE BY CLICKING EITHER MOUSE BUTTON - PASS %d", p);
        show(1, line, blink);
        noimprove++;
    }
    std::memcpy(w, b, sizeof(float) * size_t(n));
    trial();
    r.best = best;
    return r;
}

} // namespace tuning
