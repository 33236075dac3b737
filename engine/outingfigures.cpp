#include "engine/outingfigures.h"

#include "engine/calltimes.h"
#include "engine/charterrors.h"
#include "engine/pacefps.h"
#include "engine/percentile.h"
#include "store/racedb.h"
#include "store/reftables.h"

#include <cmath>
#include <cstdlib>

using store::kMissing, store::kMissingByte, store::kMissingF, store::kTimeFinish,
      store::kTimeStretch, store::OUTING;

namespace engine {

namespace {

// The call distances (feet) whose own times have percentile bytes, in the
// order of the bytes (distribution columns 1..6).
constexpr int kPctFeet[kTimedCalls] = {1320, 1980, 2640, 3960, 5280, 6600};
constexpr int kColumnFinal = 10, kColumnFinal2 = 12, kColumnPace = 13, kColumnClass = 0;
constexpr int kColumnNormal = 0;  // percentile's column for the normal table alone
constexpr int kColumnCopies = 7, kColumnMean = 11;  // columns no figure is placed through
constexpr int kMaxCallPars = 5;  // call pars used per outing
constexpr int kPctMax = 120;     // percentile bytes above this are stored as 128
constexpr int kAllFinishers = kFinishGroups - 1, kWinners = 0;

bool hastime(float t) { return t > 0 && std::isfinite(t); }
bool known(float v) { return v != kMissingF && std::isfinite(v); }
bool figuredistance(int yards) { return yards >= kFigureLowYards && yards <= kFigureHighYards; }

// How the percentile bytes are worked out: placed through the distributions
// of their columns (the figures stored), or the normal-table percentiles
// alone (the values the distributions count).
enum class PLACING { Distribution, NormalTable };

// The percentile byte of a difference from a par over its deviation; 128
// when the deviation cannot divide.
uint8_t percentilebyte(float diff, float sd, int column, int track, int row,
                       PLACING placing = PLACING::Distribution) {
    if (!(sd > 0) || !std::isfinite(diff)) return kMissingByte;
    if (placing == PLACING::NormalTable) column = kColumnNormal;
    return uint8_t(int(percentileat(diff / sd, column, track, row)));
}

uint8_t capped(uint8_t b) { return b > kPctMax ? kMissingByte : b; }

// Own times of calls 1-6 from the speeds. The speed slots run with the calls
// except where the call structure stepped over a call, so a slot without a
// speed does not use up a call distance. A call distance of -999 ends the
// walk.
//  - leadersplit: a horse leading at a call takes the winner's split time
//    there as its own time;
//  - pars (with row): the percentile bytes of the calls at the figure
//    distances against the row's call pars, taken in order, zero pars
//    stepped over, at most five.
void walkowntimes(OUTING& o, bool leadersplit, const PARROW* pars, int track, int row,
                  PLACING placing = PLACING::Distribution) {
    float rundist = 0, runtime = 0;
    int d = 0;
    int p = 0, used = 0;
    for (int s = 0; s < kTimedCalls && d < kTimedCalls; s++) {
        const int dist = calldistance(o, d);
        if (dist == kMissing) break;
        float par = 0, sd = 0;
        if (pars && used < kMaxCallPars && p < kTimedCalls) {
            par = pars->group[kAllFinishers].mean[kParCall + p];
            sd = pars->dev[kAllFinishers].sd[kParCall + p];
        }
        const float speed = o.segspeed[s];
        if (speed > 0) {
            float own = (float(dist) - rundist) / speed + runtime;
            if (leadersplit && o.position[1 + s] == 1 && hastime(o.winnertime[d]))
                own = o.winnertime[d];
            if (!std::isfinite(own)) own = kMissingF;
            o.owntime[s] = own;
            rundist = float(dist);
            runtime = own;
            if (pars && used < kMaxCallPars && par > 0 && known(own))
                for (int i = 0; i < kTimedCalls; i++)
                    if (dist == kPctFeet[i])
                        o.callpct[i] = percentilebyte(par - own, sd, i + 1, track, row, placing);
            d++;
        } else {
            o.owntime[s] = kMissingF;
        }
        if (pars && used < kMaxCallPars) {
            do p++;
            while (p < kTimedCalls && pars->group[kAllFinishers].mean[kParCall + p] == 0);
            used++;
        }
    }
}

// The own time at the call whose distance is `dist`: the first (or the last)
// such call, stepping over calls without an own time when asked; -999 when
// there is none.
float owntimeat(const OUTING& o, int dist, bool last, bool skipmissing) {
    float found = kMissingF;
    if (dist == kMissing) return found;
    for (int k = 0; k < kTimedCalls; k++) {
        if (calldistance(o, k) != dist) continue;
        if (skipmissing && o.owntime[k] == kMissingF) continue;
        found = o.owntime[k];
        if (!last) break;
    }
    return found;
}

// Without an own time at the finish call, the final speed over the whole race
// length gives one (when there is a final time). The race length is used
// rather than the finish distance, which the speed figures may have cleared.
void ownfinalfromspeed(OUTING& o) {
    const float speed = o.segspeed[FPS_Final];
    if (o.owntime[kTimeFinish] != kMissingF || !(speed > 0) || !hastime(o.winnertime[kTimeFinish]))
        return;
    const float own = float(racelengthfeet(o.distance)) / speed;
    if (std::isfinite(own)) o.owntime[kTimeFinish] = own;
}

void setbytes(uint8_t* bytes, int n, uint8_t v) {
    for (int i = 0; i < n; i++) bytes[i] = v;
}

// The 3-character track code of an outing (a third character below a blank
// read as a blank).
std::string_view trackcodeof(const OUTING& o, char (&code)[4]) {
    for (int i = 0; i < 3; i++) code[i] = o.track[i];
    code[3] = 0;
    if (code[2] < ' ') code[2] = ' ';
    return std::string_view(code, 3);
}

// Outings whose race type has no figures, or whose distance has no row: own
// times from the speeds alone, every percentile byte missing.
void figureswithoutpars(OUTING& o) {
    for (int k = 0; k <= kTimeFinish; k++) o.owntime[k] = kMissingF;
    walkowntimes(o, true, nullptr, -1, -1);
    setbytes(o.callpct, kTimedCalls, kMissingByte);
    const int stretchdist = calldistance(o, kTimeStretch);
    o.owntime[kTimeStretch] = stretchdist < 1 ? kMissingF : owntimeat(o, stretchdist, true, false);
    if (calldistance(o, kTimeFinish) == kMissing)
        setcalldistance(o, kTimeFinish, racelengthfeet(o.distance));
    o.owntime[kTimeFinish] = owntimeat(o, calldistance(o, kTimeFinish), false, true);
    ownfinalfromspeed(o);
    if (o.owntime[kTimeFinish] == kMissingF) marksuspect(o);
    setbytes(o.pacepctcopy, 3, kMissingByte);
    o.finalpct = o.meanpct = o.finalpct2 = kMissingByte;
    o.figured = kMissingByte;
    setbytes(o.pacepct, 8, kMissingByte);
}

float classratingat(const PARROW& par, int group, uint8_t finalpct, int track, int row) {
    if (finalpct == kMissingByte || group < 0) return kMissingF;
    const RATINGPAR& pars = par.ratingpar[kAllFinishers];
    const RATINGDEV& devs = par.ratingdev[kAllFinishers];
    // A group without a par, or whose deviation cannot divide, hands the
    // outing on to the next group.
    int g = group;
    while (g < kTypeGroups && (pars.mean[g] == kMissingF || !(devs.sd[g] > 0))) g++;
    if (g >= kTypeGroups) return kMissingF;
    const uint8_t p = percentilebyte(float(finalpct) - pars.mean[g], devs.sd[g], kColumnClass, track, row);
    if (p == kMissingByte) return kMissingF;
    return kGroupBase[g] + float(p) / 100 * kGroupSpan[g];
}

void callfiguresat(OUTING& o, int track, int row, PLACING placing = PLACING::Distribution) {
    if (track < 0 || track >= kCalcTracks || row < 0 || row >= kCalcRows) return;
    usecalcdata(kCalcPars, track);
    const PARROW& par = calcdata.pars.row[track][row];
    const int yards = o.distance;

    if (o.chart && figuredistance(yards)) {
        setbytes(o.callpct, kTimedCalls, kMissingByte);
        setbytes(o.pacepctcopy, 3, kMissingByte);
        o.finalpct = o.finalpct2 = kMissingByte;
        for (int k = 0; k <= kTimeFinish; k++) o.owntime[k] = kMissingF;
        walkowntimes(o, false, &par, track, row, placing);

        if (calldistance(o, kTimeStretch) == kMissing) {
            o.winnertime[kTimeStretch] = kMissingF;
            o.owntime[kTimeStretch] = kMissingF;
            o.segspeed[FPS_Stretch] = kMissingF;
        } else {
            o.owntime[kTimeStretch] = owntimeat(o, calldistance(o, kTimeStretch), false, false);
        }
        o.owntime[kTimeFinish] = owntimeat(o, calldistance(o, kTimeFinish), false, false);
        ownfinalfromspeed(o);
        if (o.owntime[kTimeFinish] == kMissingF) marksuspect(o);

        o.pacepctcopy[0] = o.pacepct[TALLOWBY_3Fr];
        o.pacepctcopy[1] = o.pacepct[TALLOWBY_1Fr];
        o.pacepctcopy[2] = o.pacepct[TALLOWBY_EP];

        const float own = o.owntime[kTimeFinish];
        const float finalpar = par.group[kWinners].mean[kParFinal];
        const float finalsd = par.dev[kWinners].sd[kParFinal];
        const bool final = known(own) && finalpar > 0;
        if (final)
            o.finalpct = percentilebyte(finalpar - own, finalsd, kColumnFinal, track, row, placing);

        o.classrating = kMissingF;
        const int group = racetypegroup(o.racetype);
        if (group >= 0 && o.status == 0)
            o.classrating = classratingat(par, group, o.finalpct, track, row);

        const uint8_t meanof[4] = {o.pacepctcopy[0], o.pacepctcopy[1], o.pacepctcopy[2],
                                   o.finalpct};
        int sum = 0, n = 0;
        for (uint8_t b : meanof)
            if (b != kMissingByte) sum += b, n++;
        if (n) o.meanpct = uint8_t(sum / n);

        if (final)
            o.finalpct2 = percentilebyte(finalpar - own, finalsd, kColumnFinal2, track, row, placing);
        o.figured = 1;
        for (int i = 0; i < kTimedCalls; i++) o.callpct[i] = capped(o.callpct[i]);
        for (int i = 0; i < 3; i++) o.pacepctcopy[i] = capped(o.pacepctcopy[i]);
        o.finalpct = capped(o.finalpct);
        o.meanpct = capped(o.meanpct);
        o.finalpct2 = capped(o.finalpct2);
        o.figured = capped(o.figured);
    }

    setbytes(o.pacepct, 8, kMissingByte);
    if (!figuredistance(yards)) return;
    for (int k = 0; k < 8; k++) {
        const float figure = o.pacefig[k];
        const float pacepar = par.group[kAllFinishers].mean[kParPace + k];
        if (!(figure > 0) || !(pacepar > 0)) continue;
        uint8_t b = percentilebyte(figure - pacepar, par.dev[kAllFinishers].sd[kParPace + k],
                                   kColumnPace + k, track, row, placing);
        if (b != kMissingByte && k == TALLOWBY_PctE) b = uint8_t(100 - b);
        o.pacepct[k] = capped(b);
    }
}

// The distance row of track slot `track` (whose pars rows are loaded) that
// an outing's percentiles are worked out against: -1 when its race type has
// no figures or its distance no row.
int figurerow(const OUTING& o, int track) {
    if (racetypegroup(o.racetype) < 0) return -1;
    const int yards = std::abs(int(o.distance));
    const bool turf = o.surface == 'T' || o.surface == 't';
    return findcalcrow(calcdata.pars.row[track], turf ? -yards : yards);
}

// The figures of an outing at track slot `track` (its own, found by the
// caller; nothing when it is unknown); `openlog`: the chart-error log is
// opened, when it is closed, before the speeds are refigured.
void figuresat(OUTING& o, int track, bool openlog) {
    if (track < 0) return;
    usecalcdata(kCalcPars, track);
    const int yards = std::abs(int(o.distance));
    const bool refigure = o.chart || store::racedb.rebuilt == 1;

    const int row = figurerow(o, track);
    if (row < 0 && yards == 0) return;
    o.distance = int16_t(yards);
    if (refigure) {
        if (openlog) openchartlog();
        outingpacefps(o, yards);
    }
    if (row >= 0)
        callfiguresat(o, track, row);
    else if (refigure)
        figureswithoutpars(o);
}

} // namespace

float classrating(const PARROW& par, int group, uint8_t finalpct, int row) {
    return classratingat(par, group, finalpct, calcdata.curtrack, row);
}

void callfigures(OUTING& o, int row) { callfiguresat(o, calcdata.curtrack, row); }

int outingtrack(const OUTING& o) {
    char code[4];
    return store::trackindex(trackcodeof(o, code));
}

void outingfigures(OUTING& o) {
    calcdata.curtrack = outingtrack(o);
    figuresat(o, calcdata.curtrack, true);
}

void outingfiguresat(OUTING& o, int track) { figuresat(o, track, false); }

void normalpercentiles(const OUTING& o, int track, uint8_t (&p)[kDistColumns]) {
    // The columns no figure is placed through keep the record's bytes.
    setbytes(p, kDistColumns, kMissingByte);
    for (int i = 0; i < 3; i++) p[kColumnCopies - 1 + i] = o.pacepctcopy[i];
    p[kColumnMean - 1] = o.meanpct;
    if (track < 0 || track >= kCalcTracks) return;
    usecalcdata(kCalcPars, track);
    const int row = figurerow(o, track);
    if (row < 0) return;
    // The figures of a copy, against the pars as outingfigures works them
    // out from the speeds and pace figures the record holds. The call and
    // final percentiles of an outing that is not from a result chart are
    // not worked out again: it has none of its own.
    OUTING work = o;
    work.distance = int16_t(std::abs(int(o.distance)));
    setbytes(work.callpct, kTimedCalls, kMissingByte);
    work.finalpct = work.finalpct2 = kMissingByte;
    callfiguresat(work, track, row, PLACING::NormalTable);
    for (int i = 0; i < kTimedCalls; i++) p[i] = work.callpct[i];
    p[kColumnFinal - 1] = work.finalpct;
    p[kColumnFinal2 - 1] = work.finalpct2;
    for (int k = 0; k < 8; k++) p[kColumnPace - 1 + k] = work.pacepct[k];
    // The pace byte of TALLOWBY_PctE is 100 minus its percentile: the
    // percentile itself is what its column places.
    uint8_t& pcte = p[kColumnPace - 1 + TALLOWBY_PctE];
    if (pcte != kMissingByte) pcte = uint8_t(100 - pcte);
}

} // namespace engine
