#include "converter/drffigures.h"

#include "engine/calcdata.h"
#include "engine/calltimes.h"
#include "engine/pacefps.h"
#include "engine/percentile.h"
#include "store/reftables.h"

#include <cmath>
#include <cstdlib>

using store::kCallFinish;
using store::kCallStretch;
using store::kMissing;
using store::kMissingByte;
using store::kMissingF;
using store::kMissingU16;
using store::kTimeFinish;
using store::kTimeStretch;
using store::OUTING;

namespace converter {

namespace {

constexpr int kCalls = engine::kTimedCalls;  // calls 1-6
constexpr float kLength = engine::kFeetPerLength;
constexpr uint8_t kStatusSuspect = 3;
constexpr int kPctFirstColumn = 13;          // distribution columns of the pace figures
constexpr int kPctMinYards = 880, kPctMaxYards = 2640;
constexpr int kAllFinishers = 2;             // the finish group whose pars the figures use

bool known(float v) { return v != kMissingF && std::isfinite(v); }
bool knowndist(const OUTING& o, int k) { return engine::calldistance(o, k) != kMissing; }

// feet / seconds, -999 unless the time runs forward and the result is a number.
float speed(float feet, float seconds) {
    if (!(seconds > 0)) return kMissingF;
    const float v = feet / seconds;
    return std::isfinite(v) ? v : kMissingF;
}

// Moves the timed calls from `from` on one place down over the call before it.
void shiftcalls(OUTING& o, int from) {
    for (int k = from; k < 4; k++) {
        o.position[k] = o.position[k + 1];
        o.calldist[k - 1] = o.calldist[k];
        o.gap[k][0] = o.gap[k + 1][0];
        o.gap[k][1] = o.gap[k + 1][1];
        o.winnertime[k - 1] = o.winnertime[k];
    }
    o.position[4] = kMissingByte;
    o.calldist[3] = kMissingU16;
    o.gap[4][0] = o.gap[4][1] = kMissingF;
    o.winnertime[3] = kMissingF;
}

// One call the segment walk processed: its index (calldist, winnertime) and
// the slot (gap[1 + slot], segspeed[slot]) it filled.
struct WalkedCall {
    int call;
    int slot;
    int dist;  // the call distance as it stood after the call was processed
};

// The speed of the first walked call, among those with a known speed, whose
// winner's time equals `time`; -999 when none does.
float speedattime(const OUTING& o, float time) {
    int j = 0;
    for (int k = 0; k < kCalls; k++, j++) {
        while (j < kCalls && o.segspeed[j] == kMissingF) j++;
        if (j >= kCalls) break;
        if (o.winnertime[k] == time) return o.segspeed[j];
    }
    return kMissingF;
}

void callfigures(OUTING& o, int yards) {
    // Realign the calls over a missing first time, then a missing second-call position.
    if (o.winnertime[0] == kMissingF) shiftcalls(o, 1);
    if (o.position[2] == kMissingByte) shiftcalls(o, 2);

    const int racelen = engine::racelengthfeet(yards);
    for (int i = 0; i < 8; i++) o.segspeed[i] = kMissingF;

    // Segments between the calls.
    WalkedCall walked[kCalls + 1];
    int nwalked = 0;
    float covered = 0, prevtime = 0;
    int k = 0, j = 0;
    for (; k < kCalls && knowndist(o, k); k++, j++) {
        while (j < kCalls && o.gap[1 + j][1] == kMissingF) j++;
        if (j >= kCalls) break;
        const float segment = float(engine::calldistance(o, k)) - covered - o.gap[1 + j][1] * kLength;
        const float time = o.winnertime[k];
        if (segment > 0 && time > 0) {
            o.segspeed[j] = speed(segment, time - prevtime);
        } else if (segment > 0) {
            o.calldist[k] = kMissingU16;
            o.winnertime[k] = kMissingF;
            o.gap[1 + j][1] = kMissingF;
        }
        // A call without a time is timed over with the next one: it moves
        // neither the covered distance nor the time base.
        if (o.winnertime[k] != kMissingF) {
            covered += segment;
            prevtime = o.winnertime[k];
        }
        walked[nwalked++] = WalkedCall{k, j, engine::calldistance(o, k)};
    }

    const float finaltime = o.winnertime[kTimeFinish];
    if (nwalked == 0) {
        // No call: the finish takes the first call's margins.
        if (known(o.gap[1][0])) {
            o.gap[kCallFinish][0] = o.gap[1][0];
            o.gap[kCallFinish][1] = o.gap[1][1];
            o.gap[1][0] = o.gap[1][1] = kMissingF;
            o.calldist[0] = kMissingU16;
            o.position[1] = kMissingByte;
        }
        const float behind = o.gap[kCallFinish][1];
        o.segspeed[engine::FPS_Final] =
            known(behind) && known(finaltime) ? speed(float(racelen) - behind * kLength, finaltime)
                                              : kMissingF;
        engine::setcalldistance(o, kTimeFinish, racelen);
    } else if (walked[nwalked - 1].dist != racelen && o.position[kCallFinish] != kMissingByte &&
               known(o.gap[kCallFinish][0]) && known(o.gap[kCallFinish][1]) && j < kCalls) {
        // The segment from the last call to the finish.
        const float nexttime = k < kCalls ? float(o.winnertime[k]) : kMissingF;
        const float nextbehind = o.gap[1 + j][1];
        if (!known(nextbehind) || !known(nexttime)) {
            o.segspeed[j] = kMissingF;
        } else {
            o.segspeed[j] = speed(float(racelen) - covered - nextbehind * kLength, nexttime - prevtime);
            walked[nwalked++] = WalkedCall{k, j, racelen};
        }
    }

    // Stretch and final speeds from the call whose time they share.
    if (o.winnertime[kTimeStretch] == kMissingF) {
        o.calldist[kTimeStretch] = kMissingU16;
    } else if (known(o.gap[kCallStretch][0]) && known(o.gap[kCallStretch][1])) {
        o.segspeed[engine::FPS_Stretch] = speedattime(o, o.winnertime[kTimeStretch]);
    }
    if (o.segspeed[engine::FPS_Final] != kMissingF || finaltime == kMissingF) {
        o.calldist[kTimeFinish] = kMissingU16;
    } else if (known(o.gap[kCallFinish][0]) && known(o.gap[kCallFinish][1])) {
        o.segspeed[engine::FPS_Final] = speedattime(o, finaltime);
    }

    // Fallback: the last timed call to the finish.
    if (!(o.segspeed[engine::FPS_Final] > 0) && known(o.gap[kCallFinish][0]) && nwalked - 1 > 0 &&
        known(finaltime) && known(o.gap[kCallFinish][1])) {
        for (int n = nwalked - 1; n < nwalked; n++) {
            const WalkedCall& c = walked[n];
            const float time = o.winnertime[c.call];
            if (!known(time)) continue;
            if (finaltime != time) {
                const float v = speed(float(racelen - c.dist) -
                                          (o.gap[kCallFinish][1] - o.gap[1 + c.slot][1]) * kLength,
                                      finaltime - time);
                if (v != kMissingF) {
                    o.segspeed[engine::FPS_Final] = v;
                    o.segspeed[3] = v;
                }
            }
            break;
        }
    }

    // TALLOWBY figures.
    const bool sprint = o.distance < engine::kRouteYards;
    const float f1 = o.segspeed[0], f2 = o.segspeed[1], f3 = o.segspeed[2];
    const float ffinal = o.segspeed[engine::FPS_Final];
    float p[8];
    if (sprint) {
        p[engine::TALLOWBY_1Fr] = f1;
        p[engine::TALLOWBY_2Fr] = f2;
        p[engine::TALLOWBY_3Fr] = f3 == kMissingF ? kMissingF : (f3 + ffinal) / 2;
        p[engine::TALLOWBY_EP] = (f1 + f2) / 2;
    } else {
        p[engine::TALLOWBY_1Fr] = (f1 + f2) / 2;
        p[engine::TALLOWBY_2Fr] = f3;
        float sum = 0;
        int n = 0;
        for (int c = 3; c < kCalls; c++)
            if (o.segspeed[c] != kMissingF) sum += o.segspeed[c], n++;
        p[engine::TALLOWBY_3Fr] = n ? sum / float(n) : kMissingF;
        p[engine::TALLOWBY_EP] = p[engine::TALLOWBY_3Fr] == kMissingF
                                     ? kMissingF
                                     : (p[engine::TALLOWBY_1Fr] + p[engine::TALLOWBY_2Fr]) / 2;
    }
    // Out of range: removed, without a log line and without marking the outing.
    for (int c = engine::TALLOWBY_1Fr; c <= engine::TALLOWBY_EP; c++)
        if (!(p[c] >= engine::kPaceFigMin && p[c] <= engine::kPaceFigMax)) p[c] = kMissingF;
    const float fr1 = p[engine::TALLOWBY_1Fr], fr2 = p[engine::TALLOWBY_2Fr];
    const float fr3 = p[engine::TALLOWBY_3Fr], ep = p[engine::TALLOWBY_EP];
    const bool h13 = known(fr1) && known(fr3), h3e = known(fr3) && known(ep);
    p[engine::TALLOWBY_SP] = h3e ? (fr3 + ep) / 2 : kMissingF;
    const float sp = p[engine::TALLOWBY_SP];
    if (yards < engine::kRouteYards)
        p[engine::TALLOWBY_AP] = h13 && known(fr2) ? (fr1 + fr2 + fr3) / 3 : kMissingF;
    else
        p[engine::TALLOWBY_AP] = known(sp) && known(ep) ? (sp + ep) / 2 : kMissingF;
    p[engine::TALLOWBY_FX] = h13 ? (fr3 + fr1) / 2 : kMissingF;
    p[engine::TALLOWBY_PctE] = h3e && fr3 + ep != 0 ? ep / (fr3 + ep) * 100 : kMissingF;
    for (int c = 0; c < 8; c++) o.pacefig[c] = p[c];
}

// The own time of the first of the six calls whose distance is `feet`.
float owntimeat(const OUTING& o, uint16_t feet) {
    for (int c = 0; c < kCalls; c++)
        if (o.calldist[c] == feet) return o.owntime[c];
    return kMissingF;
}

} // namespace

void drfcallfigures(OUTING* outings, int count, int yards) {
    if (!outings) return;
    for (int i = 0; i < count; i++) callfigures(outings[i], yards);
}

void drfpacefigures(OUTING& o, int row) {
    for (int i = 0; i < 8; i++) o.owntime[i] = kMissingF;
    // Own times at the calls that have lengths behind.
    float rdist = 0, rtime = 0;
    int d = 0;
    for (int c = 0; c < kCalls; c++) {
        if (o.gap[1 + c][1] == kMissingF) continue;
        const float v = o.segspeed[c];
        if (v > 0 && knowndist(o, d)) {
            const float dist = float(engine::calldistance(o, d));
            o.owntime[d] = (dist - rdist) / v + rtime;
            rdist = dist;
            rtime = o.owntime[d];
        }
        d++;
    }
    // Stretch and finish.
    if (!knowndist(o, kTimeStretch)) {
        o.winnertime[kTimeStretch] = kMissingF;
        o.segspeed[engine::FPS_Stretch] = kMissingF;
        o.calldist[kTimeStretch] = kMissingU16;
    } else {
        o.owntime[kTimeStretch] = owntimeat(o, o.calldist[kTimeStretch]);
    }
    float own = owntimeat(o, o.calldist[kTimeFinish]);
    const float ffinal = o.segspeed[engine::FPS_Final];
    const float finaltime = o.winnertime[kTimeFinish];
    if (known(ffinal) && ffinal > 0 && known(finaltime) && own == kMissingF) {
        // Without a finish distance the race length stands in.
        const int finish = knowndist(o, kTimeFinish) ? engine::calldistance(o, kTimeFinish)
                                                     : engine::racelengthfeet(std::abs(int(o.distance)));
        if (finish > 0) own = float(finish) / ffinal;
    }
    if (o.position[kCallFinish] == 1) own = finaltime;
    o.owntime[kTimeFinish] = own;
    if (own == kMissingF) o.status = uint8_t(o.status | kStatusSuspect);

    // Percentiles of the pace figures against the track's pars.
    for (uint8_t& b : o.pacepct) b = kMissingByte;
    const int track = engine::calcdata.curtrack;
    if (row < 0 || row >= kNoRow || track < 0 || track >= engine::kCalcTracks) return;
    if (o.distance < kPctMinYards || o.distance > kPctMaxYards) return;
    engine::usecalcdata(engine::kCalcPars, track);
    const engine::PARROW& pars = engine::calcdata.pars.row[track][row];
    for (int k = 0; k < 8; k++) {
        const float figure = o.pacefig[k];
        const float par = pars.group[kAllFinishers].mean[engine::kParPace + k];
        const float sd = pars.dev[kAllFinishers].sd[engine::kParPace + k];
        if (!(figure > 0) || !(par > 0) || !(sd > 0) || !std::isfinite(figure)) continue;
        float pct = drfpercentile((figure - par) / sd, kPctFirstColumn + k, o, row);
        if (!std::isfinite(pct) || pct < 0 || pct > 255) continue;
        int byte = int(pct);
        if (k == engine::TALLOWBY_PctE) byte = 100 - byte;
        o.pacepct[k] = byte > 120 || byte < 0 ? kMissingByte : uint8_t(byte);
    }
}

float drfpercentile(float z, int column, const OUTING& outing, int row) {
    (void)outing;  // the engine's percentile reads the track from calcdata.curtrack
    return engine::percentile(z, column, row);
}

void drfoutingfigures(OUTING& o) {
    char code[4] = {o.track[0], o.track[1], o.track[2], 0};
    if (static_cast<unsigned char>(code[2]) < ' ') code[2] = ' ';
    const int track = store::trackindex(code);
    engine::calcdata.curtrack = track;
    if (o.surface == 'T' || o.surface == 't') o.distance = int16_t(-o.distance);
    int row = kNoRow;
    if (track >= 0 && o.distance != 0) {
        engine::usecalcdata(engine::kCalcPars, track);
        const int found = engine::findcalcrow(engine::calcdata.pars.row[track], o.distance);
        if (found >= 0) row = found;
    }
    o.distance = int16_t(std::abs(int(o.distance)));
    drfcallfigures(&o, 1, o.distance);
    drfpacefigures(o, row);
}

} // namespace converter
