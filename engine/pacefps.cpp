#include "engine/pacefps.h"

#include "engine/calltimes.h"
#include "engine/charterrors.h"

#include <cmath>

using store::kCallFinish, store::kCallStretch, store::kGapBehind, store::kGapLead, store::kMissing,
      store::kMissingByte, store::kMissingF, store::kTimeFinish, store::kTimeStretch, store::OUTING;

namespace engine {

namespace {

// Negative segments of races of this distance are not logged.
constexpr int kQuietNegativeYards = 1830;

bool known(float v) { return v != kMissingF && std::isfinite(v); }
bool hastime(float t) { return t > 0 && std::isfinite(t); }

// Feet over seconds; -999 when the time does not run forward or the result
// is not a number.
float perSecond(float feet, float seconds) {
    if (!(seconds > 0)) return kMissingF;
    const float v = feet / seconds;
    return std::isfinite(v) ? v : kMissingF;
}

// Lengths behind at timed call k (0..5 calls 1-6).
float behindat(const OUTING& o, int k) { return o.gap[1 + k][kGapBehind]; }

// One segment the walk timed: the call whose distance and split time end it
// (0..5) and the speed slot it fills (0..5), which runs ahead of the call
// when calls without lengths behind were stepped over.
struct Segment {
    int call;
    int slot;
};

// The walk over the calls of one outing.
struct SegmentWalk {
    Segment done[kTimedCalls + 1];  // the calls processed, then the final segment
    int processed = 0;              // calls processed by the walk
    int segments = 0;               // the same, with the final segment
    int lasttimed = -1;             // index into done: last processed call that kept its time
    float covered = 0;              // feet the horse had run at the last timed call
    float prevtime = 0;             // the split time there
    int nextcall = 0;               // where the walk stopped
    int nextslot = 0;
    int lastdist = kMissing;        // distance of the last processed call
};

// The first timed segment whose split time equals `time`, or null.
const Segment* segmentat(const OUTING& o, const SegmentWalk& w, float time) {
    for (int n = 0; n < w.segments; n++)
        if (o.winnertime[w.done[n].call] == time) return &w.done[n];
    return nullptr;
}

class OutingFigures {
public:
    OutingFigures(OUTING& o, int yards)
        : o(o), yards(yards), racelen(racelengthfeet(yards)) {}

    void run() {
        for (int k = 0; k <= FPS_Final; k++) o.segspeed[k] = kMissingF;
        checkfinishdistance();
        walksegments();
        finalsegment();
        stretchspeed();
        finalspeed();
        fallbackfinalspeed();
        pacefigures();
    }

private:
    OUTING& o;
    const int yards;
    const int racelen;
    SegmentWalk w;

    int race() const { return o.racenumber; }
    // Made for a log line only: the walk changes neither track nor date.
    std::string page() const { return chartpagename(o); }

    // The last call before the first call without a distance must be the
    // finish; when it is not, it is moved there.
    void checkfinishdistance() {
        int k = 0;
        while (k < kTimedCalls && calldistance(o, k) != kMissing) k++;
        if (k < 1 || k >= kTimedCalls) return;
        const int before = calldistance(o, k - 1);
        if (before <= 0 || before == racelen) return;
        chartlog("FINAL DISTANCE DOESN'T MATCH RACELENGTH - %s#R%d %d - Changed %d to %d\n",
                 page().c_str(), race(), yards, before, racelen);
        setcalldistance(o, k - 1, racelen);
        setcalldistance(o, kTimeFinish, racelen);
    }

    // The segments up to the call before the finish. A call whose split time
    // is missing loses its distance and time, and the next segment is taken
    // from the last call that has one, in distance and in time.
    void walksegments() {
        const int finishdist = calldistance(o, kTimeFinish);
        int i = 0, j = 0;
        for (; i < kTimedCalls; i++, j++) {
            const int dist = calldistance(o, i);
            if (dist == kMissing || dist == finishdist) break;
            while (j < kTimedCalls && behindat(o, j) == kMissingF) j++;
            if (j >= kTimedCalls) break;

            const float segment = float(dist) - w.covered - behindat(o, j) * kFeetPerLength;
            const float time = o.winnertime[i];
            const bool timed = hastime(time);
            if (segment > 0 && timed) {
                o.segspeed[j] = perSecond(segment, time - w.prevtime);
            } else if (segment > 0) {
                o.segspeed[j] = kMissingF;
                setcalldistance(o, i, kMissing);
                o.winnertime[i] = kMissingF;
                o.gap[1 + j][kGapBehind] = kMissingF;
            } else {
                o.segspeed[j] = kMissingF;
                if (yards != kQuietNegativeYards)
                    chartlog("DISTANCE RUN BETWEEN CALLS IS NEGATIVE (IMPOSSIBLE) - %s#R%d %2.2f"
                             " - %s Race Length %d\n",
                             page().c_str(), race(), double(segment),
                             std::string(store::fieldtext(o.key)).c_str(), yards);
            }
            if (timed) {
                w.covered += segment;
                w.prevtime = time;
                w.lasttimed = w.processed;
            }
            w.done[w.processed++] = Segment{i, j};
            w.lastdist = calldistance(o, i);
        }
        w.segments = w.processed;
        w.nextcall = i;
        w.nextslot = j;
    }

    // The segment from the last call processed to the finish.
    void finalsegment() {
        const float finishbehind = o.gap[kCallFinish][kGapBehind];
        if (w.processed == 0) {
            if (known(o.gap[1][kGapLead])) {
                o.gap[kCallFinish][kGapLead] = o.gap[1][kGapLead];
                o.gap[kCallFinish][kGapBehind] = o.gap[1][kGapBehind];
                o.gap[1][kGapLead] = kMissingF;
                o.gap[1][kGapBehind] = kMissingF;
                setcalldistance(o, 0, kMissing);
                o.position[1] = kMissingByte;
            }
            const float behind = o.gap[kCallFinish][kGapBehind];
            o.segspeed[FPS_Final] =
                known(behind) ? perSecond(float(racelen) - behind * kFeetPerLength,
                                          o.winnertime[kTimeFinish])
                              : kMissingF;
            setcalldistance(o, kTimeFinish, racelen);
            return;
        }
        if (w.lastdist == racelen || o.position[kCallFinish] == kMissingByte ||
            !known(o.gap[kCallFinish][kGapLead]) || !known(finishbehind))
            return;
        const int i = w.nextcall, j = w.nextslot;
        if (i >= kTimedCalls || j >= kTimedCalls || !hastime(o.winnertime[i]) ||
            behindat(o, j) == kMissingF) {
            if (j < kTimedCalls) o.segspeed[j] = kMissingF;
            chartlog("FINAL DISTANCE DOESN'T MATCH RACELENGTH - %s#R%d %d\n", page().c_str(),
                     race(), yards);
            return;
        }
        o.segspeed[j] = perSecond(float(racelen) - w.covered - finishbehind * kFeetPerLength,
                                  o.winnertime[i] - w.prevtime);
        w.done[w.segments++] = Segment{i, j};
    }

    void stretchspeed() {
        const float time = o.winnertime[kTimeStretch];
        if (time == kMissingF) {
            setcalldistance(o, kTimeStretch, kMissing);
            return;
        }
        const Segment* s = segmentat(o, w, time);
        if (s && known(o.gap[kCallStretch][kGapLead]) && known(o.gap[kCallStretch][kGapBehind]))
            o.segspeed[FPS_Stretch] = o.segspeed[s->slot];
    }

    void finalspeed() {
        const float time = o.winnertime[kTimeFinish];
        if (o.segspeed[FPS_Final] != kMissingF || !hastime(time)) {
            setcalldistance(o, kTimeFinish, kMissing);
            return;
        }
        const Segment* s = segmentat(o, w, time);
        if (s && known(o.gap[kCallFinish][kGapLead]) && known(o.gap[kCallFinish][kGapBehind]))
            o.segspeed[FPS_Final] = o.segspeed[s->slot];
    }

    // Without a final speed, the last timed call to the finish.
    void fallbackfinalspeed() {
        if (o.segspeed[FPS_Final] > 0 || !known(o.gap[kCallFinish][kGapLead])) return;
        if (w.processed < 2 || w.lasttimed < 0) return;
        const Segment last = w.done[w.lasttimed];
        const float finaltime = o.winnertime[kTimeFinish];
        const float finishbehind = o.gap[kCallFinish][kGapBehind];
        const float split = o.winnertime[last.call];
        if (!hastime(finaltime) || !known(finishbehind) || finaltime == split) return;
        const float feet = float(racelen) - float(calldistance(o, last.call)) -
                           (finishbehind - behindat(o, last.slot)) * kFeetPerLength;
        float speed = feet / (finaltime - split);
        if (!std::isfinite(speed)) speed = kMissingF;
        o.segspeed[FPS_Final] = speed;
        if ((o.status == 0 && speed > kPaceFigMax) || speed < kPaceFigMin) {
            chartlog("SUSPECT FPS FINAL %s#R%d %d - %3.2f\n", page().c_str(), race(), yards,
                     double(speed));
            marksuspect(o);
        }
    }

    void pacefigures() {
        const float f1 = o.segspeed[0], f2 = o.segspeed[1], f3 = o.segspeed[2];
        const float ffinal = o.segspeed[FPS_Final];
        const bool sprint = yards < kRouteYards;
        float p[8];
        // Averages of the first four are taken as they stand: a missing
        // operand gives a value far out of range, which the check removes.
        if (sprint) {
            p[TALLOWBY_1Fr] = f1;
            p[TALLOWBY_2Fr] = f2;
            p[TALLOWBY_3Fr] = f3 == kMissingF ? kMissingF : (f3 + ffinal) / 2;
            p[TALLOWBY_EP] = (f1 + f2) / 2;
        } else {
            p[TALLOWBY_1Fr] = (f1 + f2) / 2;
            p[TALLOWBY_2Fr] = f3;
            float sum = 0;
            int n = 0;
            for (int k = 3; k < kTimedCalls; k++)
                if (o.segspeed[k] != kMissingF) sum += o.segspeed[k], n++;
            p[TALLOWBY_3Fr] = n ? sum / float(n) : kMissingF;
            p[TALLOWBY_EP] =
                p[TALLOWBY_3Fr] == kMissingF ? kMissingF : (p[TALLOWBY_1Fr] + p[TALLOWBY_2Fr]) / 2;
        }
        for (int k = TALLOWBY_1Fr; k <= TALLOWBY_EP; k++) {
            const float v = p[k];
            if (v == kMissingF) continue;
            if (std::isfinite(v) && v >= kPaceFigMin && v <= kPaceFigMax) continue;
            if (chartlogopen()) {
                CHARTLINE line;
                line << "BAD TALW CALC at fps index " << k << ", " << page() << " #R" << race()
                     << " D: " << yards << " - V: ";
                line.fixed2(double(v)) << "\n";
                line.write();
            }
            marksuspect(o);
            p[k] = kMissingF;
        }
        const float fr1 = p[TALLOWBY_1Fr], fr2 = p[TALLOWBY_2Fr], fr3 = p[TALLOWBY_3Fr];
        const float ep = p[TALLOWBY_EP];
        auto all = [](std::initializer_list<float> v) {
            for (float x : v)
                if (x == kMissingF) return false;
            return true;
        };
        p[TALLOWBY_SP] = all({fr3, ep}) ? (fr3 + ep) / 2 : kMissingF;
        const float sp = p[TALLOWBY_SP];
        if (sprint)
            p[TALLOWBY_AP] = all({fr1, fr2, fr3}) ? (fr1 + fr2 + fr3) / 3 : kMissingF;
        else
            p[TALLOWBY_AP] = all({sp, ep}) ? (sp + ep) / 2 : kMissingF;
        p[TALLOWBY_FX] = all({fr3, fr1}) ? (fr3 + fr1) / 2 : kMissingF;
        p[TALLOWBY_PctE] = all({ep, fr3}) ? ep / (fr3 + ep) * 100 : kMissingF;
        for (int k = 0; k < 8; k++) o.pacefig[k] = p[k];
    }
};

} // namespace

std::string chartpagename(const OUTING& o) {
    std::string_view track = store::fieldtext(o.track);
    while (!track.empty() && track.back() == ' ') track.remove_suffix(1);
    std::string page(track);
    page += store::fieldtext(o.date);
    page += "C.HTM";
    return page;
}

void pacefps(OUTING* outings, int count, int yards) {
    openchartlog();
    if (!outings) return;
    for (int s = 0; s < count; s++) OutingFigures(outings[s], yards).run();
}

void outingpacefps(OUTING& o, int yards) { OutingFigures(o, yards).run(); }

} // namespace engine
