// Race figures on display.
#include "engine/racefig.h"

#include <cmath>
#include <cstring>

#include "engine/calcdata.h"
#include "engine/horsefig.h"
#include "engine/outingfigures.h"
#include "engine/percentile.h"
#include "engine/raceimage.h"
#include "store/reftables.h"

namespace engine {

using store::kMissingByte;
using store::kMissingF;
using store::kMissingU16;
using store::OUTINGSLOT;

namespace {

constexpr int kCalls = 6;            // calls 1-6 of an outing
constexpr int kLastCall = store::kTimeStretch;
constexpr int kRaceLength = store::kTimeFinish;
constexpr int kMaxParsUsed = 5;      // call pars consumed per outing
// The call distances (feet) that have percentile bytes 0..5 (columns 1..6).
constexpr uint16_t kPctFeet[kCalls] = {1320, 1980, 2640, 3960, 5280, 6600};
// Percentile columns passed to pctbyte: columns 1..6 are the call distances, 10 the scaled final
// speed, 12 the final time, and 13..20 the eight fraction averages (kColumnPace + i).
constexpr int kColumnFinal = 10, kColumnFinal2 = 12, kColumnPace = 13;
// Fraction averages 1-4 outside this band are not believed.
constexpr float kFractionLow = 20, kFractionHigh = 70;
// ORed into the slot's status, so a pencilled outing has status bits 0 and 1 set, and any nonzero
// status later blocks the class rating.
constexpr uint8_t kPencilled = 3;
constexpr int kPctMax = 120;         // percentile bytes above this are stored as 128
constexpr int kFigureBytes = 13;     // bytes 0..12 from callpct on
constexpr int kSprintYards = 1760;

// An exact compare with the missing value: any other float, NaN included, counts as present.
bool has(float v) { return v != kMissingF; }
bool turf(char surface) { return surface == 'T' || surface == 't'; }

// A percentile byte: (numerator / deviation) placed by percentile(); 128
// when the deviation cannot divide.
uint8_t pctbyte(float numerator, float sd, int column, int row) {
    // The negated test also turns a NaN deviation into 128.
    if (!(sd > 0) || !std::isfinite(numerator)) return kMissingByte;
    // The percentile is cut to int and then to a byte; bytes above 120 are turned into 128 later
    // by the callers.
    return uint8_t(int(percentile(numerator / sd, column, row)));
}

// The 3-character code of a track field: a third character below a blank
// becomes a blank.
std::string_view trackcode(const char* field, char (&out)[4]) {
    // Exactly three bytes are read, so the field must hold at least three; a two-letter code such
    // as "AQ" followed by a zero becomes "AQ ".
    std::memcpy(out, field, 3);
    out[3] = 0;
    if (out[2] < ' ') out[2] = ' ';
    return std::string_view(out, 3);
}

// Reaches the 13 figure bytes callpct through figured as one run, which relies on them lying next
// to each other from callpct on.
uint8_t* figurebytes(OUTINGSLOT& s) { return reinterpret_cast<uint8_t*>(&s) + offsetof(OUTINGSLOT, callpct); }

} // namespace

void fractionaverages(OUTINGSLOT& s) {
    float p[8], a[8];
    for (int i = 0; i < 8; i++) p[i] = s.segspeed[i], a[i] = kMissingF;
    // Sprints (under 1760 yards, sign ignored) build averages 1-4 from single paces and the
    // race-length pace p[7]; routes average paces 0-1 and 3-5.
    if (std::abs(int(s.distance)) < kSprintYards) {
        a[0] = p[0];
        a[1] = p[1];
        a[2] = has(p[2]) ? (p[2] + p[7]) / 2 : kMissingF;
        a[3] = (p[0] + p[1]) / 2;
    } else {
        a[0] = (p[0] + p[1]) / 2;
        a[1] = p[2];
        float sum = 0;
        int n = 0;
        for (int i = 3; i <= 5; i++)
            if (has(p[i])) sum += p[i], n++;
        a[2] = n ? sum / float(n) : kMissingF;
        // In a route the fourth average exists only when some pace of 3-5 was known.
        a[3] = has(a[2]) ? (a[0] + a[1]) / 2 : kMissingF;
    }
    for (int i = 0; i < 4; i++)
        if (has(a[i]) && !(a[i] >= kFractionLow && a[i] <= kFractionHigh)) {
            a[i] = kMissingF;
            s.status |= kPencilled;
        }
    if (has(a[2]) && has(a[3])) a[4] = (a[2] + a[3]) / 2;
    if (std::abs(int(s.distance)) < kSprintYards) {
        if (has(a[0]) && has(a[1]) && has(a[2])) a[5] = (a[0] + a[1] + a[2]) / 3;
    } else if (has(a[4]) && has(a[3])) {
        a[5] = (a[4] + a[3]) / 2;
    }
    if (has(a[2]) && has(a[0])) a[6] = (a[2] + a[0]) / 2;
    if (has(a[3]) && has(a[2])) {
        float sum = a[2] + a[3];
        // After the band check both terms are at least 20, so the sum is never 0; a[2] = 40, a[3]
        // = 60 gives 60.
        a[7] = a[3] / sum * 100;
    }
    for (int i = 0; i < 8; i++) s.pacefig[i] = a[i];
}

// Does nothing to the slot when calcdata.curtrack or todayrow is out of range, so racefigures must
// set curtrack first.
void pacespeed(OUTINGSLOT& s, int todayrow, int outingtrack, int /*outingrow*/) {
    int track = calcdata.curtrack;
    if (track < 0 || track >= kCalcTracks || todayrow < 0 || todayrow >= kCalcRows) return;
    usecalcdata(kCalcPars, track);
    const PARROW& par = calcdata.pars.row[track][todayrow];
    const PARGROUP& means = par.group[kFinishGroups - 1];  // all finishers
    const PARDEV& devs = par.dev[kFinishGroups - 1];
    int todayyards = std::abs(int(racestate.image.header.distance));
    uint8_t* b = figurebytes(s);

    // The slot's distance is made positive in place, so every later reader sees yards without a
    // sign.
    s.distance = int16_t(std::abs(int(s.distance)));
    int yards = s.distance;
    // Only a slot already marked figured, at a distance inside the figure band, has its calls
    // converted; others get only the fraction averages below.
    if (s.figured && yards >= kFigureLowYards && yards <= kFigureHighYards) {
        // Old figures are cleared first so a call that is not run ends as 128 or -999 rather than
        // keeping a stale value.
        std::memset(s.callpct, kMissingByte, sizeof s.callpct);
        std::memset(s.pacepctcopy, kMissingByte, sizeof s.pacepctcopy);
        s.finalpct = s.finalpct2 = kMissingByte;
        for (int k = 0; k < 8; k++) s.owntime[k] = kMissingF;

        float ratio = trackconversion(s, outingtrack, track, 'R');
        // A negative ratio means no conversion: stored as missing and times are left unscaled.
        if (ratio < 0) ratio = kMissingF;
        s.convratio = ratio;

        // Calls in order, each converted to today's track; the call pars of
        // today's row are taken in order, one per call run, zeros passed over.
        float lastfeet = 0, total = 0;
        int parcol = 0, parsused = 0;
        for (int k = 0; k < kCalls; k++) {
            // A call that was not run is skipped without taking a par.
            if (s.gap[k + 1][store::kGapBehind] == kMissingF) continue;
            uint16_t feet = s.calldist[k];
            if (feet == kMissingU16) break;  // no further calls
            while (parcol < kCalls && means.mean[kParCall + parcol] == 0) parcol++;
            float callpar = 0, callsd = 0;
            if (parcol < kCalls && parsused < kMaxParsUsed) {
                callpar = means.mean[kParCall + parcol];
                callsd = devs.sd[kParCall + parcol];
                parcol++, parsused++;
            }
            float pace = s.segspeed[k];
            float segment = float(feet) - lastfeet;
            // lastfeet and total are not advanced, so the next good call's segment spans back to
            // the last good call.
            if (!(pace > 0) || !(segment > 0)) {
                s.owntime[k] = kMissingF;
                continue;
            }
            float time = segment / pace;
            if (has(ratio)) {
                time *= ratio;
                if (has(s.winnertime[k])) s.winnertime[k] *= ratio;
            }
            // The pace is rewritten as converted: 1320 ft at pace 55 takes 24, times ratio 1.02 is
            // 24.48, giving pace 53.92.
            s.segspeed[k] = segment / time;
            s.owntime[k] = time + total;
            total = s.owntime[k];
            lastfeet = float(feet);
            for (int i = 0; i < kCalls; i++)
                if (feet == kPctFeet[i] && callpar > 0)
                    s.callpct[i] = pctbyte(callpar - s.owntime[k], callsd, i + 1, todayrow);
        }

        // The last call and the race length take the figures of the call run
        // at the same distance.
        uint16_t last = s.calldist[kLastCall], length = s.calldist[kRaceLength];
        if (last == kMissingU16) {
            s.winnertime[kLastCall] = s.owntime[kLastCall] = kMissingF;
            s.winnertime[kRaceLength] = kMissingF;
        } else {
            // The first run call at the stretch distance lends its split and figure to index 6.
            for (int k = 0; k < kCalls; k++)
                if (s.calldist[k] == last) {
                    s.winnertime[kLastCall] = s.winnertime[k];
                    s.owntime[kLastCall] = s.owntime[k];
                    break;
                }
        }
        for (int k = 0; k < kCalls && length != kMissingU16; k++)
            if (s.calldist[k] == length) {
                s.winnertime[kRaceLength] = s.winnertime[k];
                s.owntime[kRaceLength] = s.owntime[k];
                break;
            }
        float finalpace = s.segspeed[kRaceLength];
        // When no call matched the race length, the figure is rebuilt from the length and the
        // unconverted final pace, provided the winner's time is known.
        if (!has(s.owntime[kRaceLength]) && length != kMissingU16 && finalpace > 0 &&
            has(s.winnertime[kRaceLength]))
            s.owntime[kRaceLength] = float(length) / finalpace;
        if (!has(s.owntime[kRaceLength])) s.status |= kPencilled;
    }

    // Fraction averages and their percentiles.
    fractionaverages(s);
    for (int i = 0; i < 8; i++) {
        s.pacepct[i] = kMissingByte;
        float avg = s.pacefig[i], p = means.mean[kParPace + i];
        if (!(avg > 0) || !(p > 0)) continue;
        uint8_t v = pctbyte(avg - p, devs.sd[kParPace + i], kColumnPace + i, todayrow);
        // The share average is inverted so that a higher byte means the same direction as the
        // other fraction bytes.
        if (v != kMissingByte && i == 7) v = uint8_t(100 - v);
        s.pacepct[i] = v > kPctMax ? kMissingByte : v;
    }
    // An unfigured slot keeps its stored call and final bytes; only pacefig and pacepct change.
    if (!s.figured) return;

    s.pacepctcopy[0] = s.pacepct[2];
    s.pacepctcopy[1] = s.pacepct[0];
    s.pacepctcopy[2] = s.pacepct[3];
    float fig = s.owntime[kRaceLength];
    float finalpar = means.mean[kParFinal], finalsd = devs.sd[kParFinal];
    if (has(fig) && finalpar > 0 && yards > 0)
        s.finalpct = pctbyte(finalpar - float(todayyards) * fig / float(yards), finalsd,
                             kColumnFinal, todayrow);

    // Class rating, in the band of the first race-type group from the
    // outing's on that has a class par.
    int g = racetypegroup(s.racetype);
    // Any status bit, including a pencil set above, skips the class rating.
    if (g >= 0 && s.status == 0 && s.finalpct != kMissingByte) {
        float rating = classrating(par, g, s.finalpct, todayrow);
        if (has(rating)) s.classrating = rating;
    }

    // Byte 10: the mean of bytes 7, 8, 6 and 9 that are known.
    const uint8_t meanof[4] = {s.pacepctcopy[1], s.pacepctcopy[2], s.pacepctcopy[0], s.finalpct};
    int sum = 0, n = 0;
    for (uint8_t v : meanof)
        if (v != kMissingByte) sum += v, n++;
    // An integer mean, e.g. 50 and 61 give 55; with none known the byte is not written here.
    if (n) s.meanpct = uint8_t(sum / n);

    if (has(fig) && finalpar > 0)
        s.finalpct2 = pctbyte(finalpar - fig, finalsd, kColumnFinal2, todayrow);
    s.figured = 1;
    // The figured byte of 1 is untouched; any other byte above 120 becomes 128.
    for (int i = 0; i < kFigureBytes; i++)
        if (b[i] > kPctMax) b[i] = kMissingByte;
}

void racefigures() {
    RACESTATE& r = racestate;
    const store::RACEHEADER& race = r.image.header;
    char code[4];
    int today = store::trackindex(trackcode(race.key, code));
    // Set before any pacespeed call, which reads today's pars through it.
    calcdata.curtrack = today;
    int slots = r.historyslots < store::kOutingSlots ? r.historyslots : store::kOutingSlots;
    int blocks = r.imageblocks < store::kSlots ? r.imageblocks : store::kSlots;
    if (today >= 0) {
        // Turf distances are passed negated to the row lookup; todayrow may be -1, which pencils
        // every outing below.
        int todaydist = turf(race.surface) ? -std::abs(int(race.distance)) : race.distance;
        usecalcdata(kCalcPars, today);
        int todayrow = findcalcrow(calcdata.pars.row[today], todaydist);
        for (int k = 0; k < blocks; k++) {
            store::HORSEBLOCK& h = r.image.horse[k];
            if (h.animal.name[0] == 0) break;
            // Each outing is figured from its slot as loaded, never from
            // figures an earlier run converted already; the image serves only
            // when the snapshot holds no copy of this race's horse.
            bool loaded = k < r.snapshotblocks &&
                          std::memcmp(r.snapshot.header.key, race.key, sizeof race.key) == 0 &&
                          std::memcmp(r.snapshot.horse[k].animal.name, h.animal.name,
                                      sizeof h.animal.name) == 0;
            // The snapshot copy is used only when its race key and horse name match, so repeated
            // runs start from unconverted slots.
            const store::HORSEBLOCK& src = loaded ? r.snapshot.horse[k] : h;
            for (int i = 0; i < slots; i++) {
                if (src.slot[i].date[0] == 0) break;
                OUTINGSLOT work = src.slot[i];
                char ocode[4];
                work.trackrating = trackratingof(trackcode(work.track, ocode));
                // ocode was filled by the trackcode call on the line above.
                int otrack = store::trackindex(std::string_view(ocode, 3));
                int odist = turf(work.surface) ? -std::abs(int(work.distance)) : work.distance;
                // Loading the outing track's pars switches the calculated data; pacespeed loads
                // today's track again before reading it.
                if (otrack >= 0) usecalcdata(kCalcPars, otrack);
                int orow = otrack >= 0 ? findcalcrow(calcdata.pars.row[otrack], odist) : -1;
                if (orow < 0 || todayrow < 0) {
                    work.status |= kPencilled;
                } else {
                    work = src.slot[i];
                    pacespeed(work, todayrow, otrack, orow);
                }
                // Only the bytes before wodate go back to the image; the slot's fields from wodate
                // on are left as they are.
                std::memcpy(&h.slot[i], &work, offsetof(OUTINGSLOT, wodate));
            }
        }
    }
    // Horse figures run for every starter, even when today's track is not in the table and the
    // outings were left unchanged.
    for (int k = 0; k < blocks; k++) {
        if (r.image.horse[k].animal.name[0] == 0) break;
        horsefigures(k, kFiguresHorseOnly);
    }
    // The field class level comes after every horse is figured.
    fieldclasslevel();
}

} // namespace engine
