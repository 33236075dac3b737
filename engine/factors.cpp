// The standard method's factors, their scaling and the score.
#include "engine/factors.h"

#include <cmath>
#include <cstring>

#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "store/reftables.h"

namespace engine {

const float kRatingWeights[4] = {1.0f, 1.1f, 1.2f, 1.3f};

namespace {

constexpr int kSlots = store::kSlots;
constexpr int kFigureBase = 200;  // figure byte 0 in the outing data

uint8_t figurebyte(const store::OUTINGSLOT& slot, int k) {
    return reinterpret_cast<const uint8_t*>(&slot)[kFigureBase + k];
}

int historyslots() {
    return racestate.historyslots < store::kOutingSlots ? racestate.historyslots
                                                        : store::kOutingSlots;
}

// What one figure of an outing is: a pace byte at a call, or a speed byte.
struct FIGURE {
    int call;  // 1..3 for a pace byte, 0 for a speed byte
    int byte;  // the speed byte's figure byte
};

// The figure of an outing, or -1 when the outing gives none.
int figureof(const store::OUTINGSLOT& slot, FIGURE f) {
    if (f.call) return pacebyte(slot, f.call);
    uint8_t b = figurebyte(slot, f.byte);
    return b == store::kMissingByte ? -1 : b;
}

// Walks the counted outings of horse h that give the figure, at most
// MAX_RACES_CONSIDERED of them, calling take(value) for each.
template <typename Take> void eachfigure(int h, FIGURE f, Take take) {
    const store::HORSEBLOCK& block = racestate.image.horse[h];
    int max = ppstate.current.option[kPpMaxRaces], taken = 0, slots = historyslots();
    for (int s = 0; s < slots && taken < max; s++) {
        const store::OUTINGSLOT& o = block.slot[s];
        if (o.nocount != kCounts || o.date[0] == 0) continue;
        int v = figureof(o, f);
        if (v < 0) continue;
        take(v);
        taken++;
    }
}

// The race average of a figure over the field; -999 when no outing gives one.
int16_t averageof(FIGURE f) {
    int n = factorhorses();
    long sum = 0, count = 0;
    for (int h = 0; h < n; h++)
        eachfigure(h, f, [&](int v) {
            sum += v;
            count++;
        });
    return count ? int16_t(sum / count) : store::kMissing;
}

// A factor of mean differences from the race average.
void factorfigure(float* scaled, float* raw, FIGURE f, int16_t average) {
    int n = factorhorses();
    for (int h = 0; h < n; h++) {
        float sum = 0;
        int count = 0;
        eachfigure(h, f, [&](int v) {
            sum += float(v - average);
            count++;
        });
        raw[h] = count ? sum / float(count) : store::kMissingF;
    }
    scalefactor(scaled, raw, n, 1);
}

} // namespace

int factorhorses() {
    int n = 0;
    while (n < kSlots && uint8_t(racestate.image.horse[n].animal.name[0]) > 32) n++;
    return n;
}

int pacebyte(const store::OUTINGSLOT& slot, int call) {
    if (call < 1 || call > 6) return -1;
    uint8_t numbers[6];
    store::callnumbers(slot.distance, 1, numbers);
    int v = numbers[call - 1];
    // A distance without this call has no pace byte for it (rather than the
    // byte in front of figure byte 0, which belongs to the finish margin).
    if (v == 0) return -1;
    // The search runs forward up to figure byte 6; a call number past it
    // (long races) names its byte alone, so the walk never leaves the
    // figure bytes.
    int k = v - 1;
    while (figurebyte(slot, k) == store::kMissingByte && k < kFigPaceLast) k++;
    uint8_t b = figurebyte(slot, k);
    return b == store::kMissingByte ? -1 : b;
}

void raceaverages() {
    int16_t* a = rated.race.averages;
    for (int c = 1; c <= 3; c++) a[kAvgCall1 + c - 1] = averageof({c, 0});
    a[kAvgSpeed1] = averageof({0, kFigSpeed1});
    a[kAvgSpeed2] = averageof({0, kFigSpeed2});
}

void factorvalue(const float* power, float* scaled, float* raw) {
    int n = factorhorses();
    for (int h = 0; h < n; h++) {
        float p = power[h];
        bool in = racestate.image.horse[h].animal.state == kHorseIn;
        raw[h] = in && p != 0.0f && p != store::kMissingF ? p : store::kMissingF;
    }
    scalefactor(scaled, raw, n, 1);
}

void factorpace(float* scaled, float* raw, int call) {
    factorfigure(scaled, raw, {call, 0}, rated.race.averages[kAvgCall1 + call - 1]);
}

void factorspeed(float* scaled, float* raw) {
    factorfigure(scaled, raw, {0, kFigSpeed1}, rated.race.averages[kAvgSpeed1]);
}

void factorspeed2(float* scaled, float* raw) {
    factorfigure(scaled, raw, {0, kFigSpeed2}, rated.race.averages[kAvgSpeed2]);
}

void factorrating(float* scaled, float* raw) {
    int n = factorhorses();
    const RATEDRACE& rr = rated.race;
    for (int h = 0; h < n; h++) {
        float sum = 0;
        int count = 0;
        if (racestate.image.horse[h].animal.state == kHorseIn)
            for (int k = 0; k < 4; k++) {
                float v = rr.raw[kE1 + k][h];
                if (v > store::kExcludedF) {
                    sum += v * kRatingWeights[k];
                    count++;
                }
            }
        raw[h] = count ? sum / float(count) : store::kMissingF;
    }
    scalefactor(scaled, raw, n, 1);
}

void scalefactor(float* scaled, const float* raw, int n, int direction) {
    std::memset(scaled, 0, sizeof(float) * kSlots);
    if (n > kSlots) n = kSlots;
    auto valid = [&](int i) {
        return rated.race.excluded[i] == 0 && raw[i] > store::kExcludedF &&
               raw[i] != kNoFactorScore;
    };
    float min = 0, max = 0, sum = 0;
    int count = 0;
    for (int i = 0; i < n; i++) {
        if (!valid(i)) continue;
        if (count == 0 || raw[i] < min) min = raw[i];
        if (count == 0 || raw[i] > max) max = raw[i];
        sum += raw[i];
        count++;
    }
    float low = 0, range = 1;
    if (count) {
        float mean = sum / float(count), squares = 0;
        for (int i = 0; i < n; i++)
            if (valid(i)) squares += (raw[i] - mean) * (raw[i] - mean);
        float sd = std::sqrt(squares / float(count));
        low = mean - 3.0f * sd < min ? mean - 3.0f * sd : min - 1.0f;
        float high = mean + 3.0f * sd > max ? mean + 3.0f * sd : max + 1.0f;
        range = high - low;
    }
    for (int i = 0; i < n; i++) {
        if (!valid(i)) {
            scaled[i] = 100.0f;
            continue;
        }
        float t = (raw[i] - low) / range;
        scaled[i] = direction == 0 ? t * 100.0f : (1.0f - t) * 100.0f;
    }
}

void ratestandard() {
    RATEDRACE& rr = rated.race;
    std::memset(rr.excluded, 0, sizeof rr.excluded);
    raceaverages();
    std::memset(rr.scaled, 0, sizeof rr.scaled);
    float power[kSlots];
    for (int h = 0; h < kSlots; h++) power[h] = racestate.image.horse[h].animal.power;
    factorvalue(power, rr.scaled[kPower], rr.raw[kPower]);
    factorpace(rr.scaled[kE1], rr.raw[kE1], 1);
    factorpace(rr.scaled[kE2], rr.raw[kE2], 2);
    factorpace(rr.scaled[kLate], rr.raw[kLate], 3);
    factorspeed(rr.scaled[kDlSr], rr.raw[kDlSr]);
    factorspeed2(rr.scaled[kDrfSr], rr.raw[kDrfSr]);
    factorrating(rr.scaled[kTvRt], rr.raw[kTvRt]);

    for (int h = 0; h < kSlots; h++) {
        if (racestate.image.horse[h].animal.name[0] == 0) {
            rr.excluded[h] = 1;
            for (int f = 0; f < kFactors; f++) rr.raw[f][h] = store::kExcludedF;
            rr.score[h] = kNoFactorScore;
            continue;
        }
        float sum = 0, weights = 0;
        for (int f = 0; f < kFactors; f++) {
            float w = tuning.profile.weight[f];
            if (w > 0.0f && rr.scaled[f][h] <= 100.0f) {
                sum += w * rr.scaled[f][h];
                weights += w;
            }
        }
        rr.score[h] = weights > 0.0f ? sum / weights / 10.0f : kNoFactorScore;
    }
}

void fairodds(const float* scores, int32_t* odds) {
    if (!cardstate.computeodds) return;
    float total = 0;
    for (int i = 0; i < kSlots; i++)
        if (scores[i] < 10.0f) total += 10.0f - scores[i];
    for (int i = 0; i < kSlots; i++) {
        if (!(scores[i] < 10.0f)) {
            odds[i] = -1;
            continue;
        }
        float share = 10.0f - scores[i];
        float v = std::round((total - share) / share);
        odds[i] = std::isfinite(v) && v < 1e6f && v > -1e6f ? int32_t(v) : 0;
    }
}

} // namespace engine
