// Percentiles and track conversion.
#include "engine/percentile.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/calcdata.h"
#include "engine/raceimage.h"

namespace engine {

// The standard normal distribution Phi(z), z = 0.00 .. 2.99 by 0.01, rounded
// to four decimals.
const float kNormalTable[kNormalEntries] = {
    0.5000f, 0.5040f, 0.5080f, 0.5120f, 0.5160f, 0.5199f, 0.5239f, 0.5279f, 0.5319f, 0.5359f,  // 0.00
    0.5398f, 0.5438f, 0.5478f, 0.5517f, 0.5557f, 0.5596f, 0.5636f, 0.5675f, 0.5714f, 0.5753f,  // 0.10
    0.5793f, 0.5832f, 0.5871f, 0.5910f, 0.5948f, 0.5987f, 0.6026f, 0.6064f, 0.6103f, 0.6141f,  // 0.20
    0.6179f, 0.6217f, 0.6255f, 0.6293f, 0.6331f, 0.6368f, 0.6406f, 0.6443f, 0.6480f, 0.6517f,  // 0.30
    0.6554f, 0.6591f, 0.6628f, 0.6664f, 0.6700f, 0.6736f, 0.6772f, 0.6808f, 0.6844f, 0.6879f,  // 0.40
    0.6915f, 0.6950f, 0.6985f, 0.7019f, 0.7054f, 0.7088f, 0.7123f, 0.7157f, 0.7190f, 0.7224f,  // 0.50
    0.7257f, 0.7291f, 0.7324f, 0.7357f, 0.7389f, 0.7422f, 0.7454f, 0.7486f, 0.7517f, 0.7549f,  // 0.60
    0.7580f, 0.7611f, 0.7642f, 0.7673f, 0.7704f, 0.7734f, 0.7764f, 0.7794f, 0.7823f, 0.7852f,  // 0.70
    0.7881f, 0.7910f, 0.7939f, 0.7967f, 0.7995f, 0.8023f, 0.8051f, 0.8078f, 0.8106f, 0.8133f,  // 0.80
    0.8159f, 0.8186f, 0.8212f, 0.8238f, 0.8264f, 0.8289f, 0.8315f, 0.8340f, 0.8365f, 0.8389f,  // 0.90
    0.8413f, 0.8438f, 0.8461f, 0.8485f, 0.8508f, 0.8531f, 0.8554f, 0.8577f, 0.8599f, 0.8621f,  // 1.00
    0.8643f, 0.8665f, 0.8686f, 0.8708f, 0.8729f, 0.8749f, 0.8770f, 0.8790f, 0.8810f, 0.8830f,  // 1.10
    0.8849f, 0.8869f, 0.8888f, 0.8907f, 0.8925f, 0.8944f, 0.8962f, 0.8980f, 0.8997f, 0.9015f,  // 1.20
    0.9032f, 0.9049f, 0.9066f, 0.9082f, 0.9099f, 0.9115f, 0.9131f, 0.9147f, 0.9162f, 0.9177f,  // 1.30
    0.9192f, 0.9207f, 0.9222f, 0.9236f, 0.9251f, 0.9265f, 0.9279f, 0.9292f, 0.9306f, 0.9319f,  // 1.40
    0.9332f, 0.9345f, 0.9357f, 0.9370f, 0.9382f, 0.9394f, 0.9406f, 0.9418f, 0.9429f, 0.9441f,  // 1.50
    0.9452f, 0.9463f, 0.9474f, 0.9484f, 0.9495f, 0.9505f, 0.9515f, 0.9525f, 0.9535f, 0.9545f,  // 1.60
    0.9554f, 0.9564f, 0.9573f, 0.9582f, 0.9591f, 0.9599f, 0.9608f, 0.9616f, 0.9625f, 0.9633f,  // 1.70
    0.9641f, 0.9649f, 0.9656f, 0.9664f, 0.9671f, 0.9678f, 0.9686f, 0.9693f, 0.9699f, 0.9706f,  // 1.80
    0.9713f, 0.9719f, 0.9726f, 0.9732f, 0.9738f, 0.9744f, 0.9750f, 0.9756f, 0.9761f, 0.9767f,  // 1.90
    0.9772f, 0.9778f, 0.9783f, 0.9788f, 0.9793f, 0.9798f, 0.9803f, 0.9808f, 0.9812f, 0.9817f,  // 2.00
    0.9821f, 0.9826f, 0.9830f, 0.9834f, 0.9838f, 0.9842f, 0.9846f, 0.9850f, 0.9854f, 0.9857f,  // 2.10
    0.9861f, 0.9864f, 0.9868f, 0.9871f, 0.9875f, 0.9878f, 0.9881f, 0.9884f, 0.9887f, 0.9890f,  // 2.20
    0.9893f, 0.9896f, 0.9898f, 0.9901f, 0.9904f, 0.9906f, 0.9909f, 0.9911f, 0.9913f, 0.9916f,  // 2.30
    0.9918f, 0.9920f, 0.9922f, 0.9925f, 0.9927f, 0.9929f, 0.9931f, 0.9932f, 0.9934f, 0.9936f,  // 2.40
    0.9938f, 0.9940f, 0.9941f, 0.9943f, 0.9945f, 0.9946f, 0.9948f, 0.9949f, 0.9951f, 0.9952f,  // 2.50
    0.9953f, 0.9955f, 0.9956f, 0.9957f, 0.9959f, 0.9960f, 0.9961f, 0.9962f, 0.9963f, 0.9964f,  // 2.60
    0.9965f, 0.9966f, 0.9967f, 0.9968f, 0.9969f, 0.9970f, 0.9971f, 0.9972f, 0.9973f, 0.9974f,  // 2.70
    0.9974f, 0.9975f, 0.9976f, 0.9977f, 0.9977f, 0.9978f, 0.9979f, 0.9979f, 0.9980f, 0.9981f,  // 2.80
    0.9981f, 0.9982f, 0.9982f, 0.9983f, 0.9984f, 0.9984f, 0.9985f, 0.9985f, 0.9986f, 0.9986f,  // 2.90
};

namespace {

// Phi of each table entry in ten-thousandths, exactly as the four decimals
// read (worked out once: the figure passes place millions of values).
struct TENTHOUSANDTHS {
    int value[kNormalEntries];
    TENTHOUSANDTHS() {
        for (int i = 0; i < kNormalEntries; i++)
            value[i] = int(std::lround(double(kNormalTable[i]) * 10000.0));
    }
};
int tenthousandths(int index) {
    static const TENTHOUSANDTHS table;
    return table.value[index];
}

// A percentile from the normal table: the index is the single-precision
// truncation of |z| x 100, clamped to the table.
int normalpercentile(float z) {
    bool below = z < 0;
    float scaled = (below ? -z : z) * 100.0f;
    int index = !(scaled >= 0) ? 0 : scaled >= float(kNormalEntries - 1) ? kNormalEntries - 1
                                                                          : int(scaled);
    int t = tenthousandths(index);
    int p = below ? (10000 - t) / 100 : t / 100;
    return p > 99 ? 99 : p;
}

bool isdirttoday(char surface) { return surface == 'D' || surface == 'd' || surface == 'S'; }
bool isdirtouting(char surface) { return surface == 'D' || surface == 'd'; }

// The class-level mean final time of a track at a distance, per yard; false
// when the track, the distance slot, the class bucket or the mean is unusable.
bool timeperyard(int track, int yards, bool dirt, double& out) {
    int slot = tsislot(yards);
    if (slot < 0 || track < 0 || track >= kCalcTracks) return false;
    usecalcdata(kCalcTsi, track);
    const TSIDATA& tsi = calcdata.tsi;
    int bucket = tsi.topbucket[track][dirt ? slot : kTsiSlots + slot];
    if (bucket >= kTsiBuckets) return false;  // 128: no bucket
    const TSIBUCKET& b = tsi.block[track].bucket[bucket];
    float mean = dirt ? b.dirtmean[slot] : b.othermean[slot];
    if (!std::isfinite(mean) || mean <= 0) return false;  // missing (-999) or empty
    out = double(mean) / yards;
    return true;
}

// The share of the distribution below a bucket: 0..100 as a whole number.
int shareof(int32_t below, int32_t total) {
    const double share = double(below) / double(total) * 100.0;
    // Counts from a damaged file cannot push the share outside 0..100.
    if (!(share > 0)) return 0;
    return share >= 100 ? 100 : int(share);
}

// The shares of one track's row, worked out from running sums of its
// buckets: share[c][p] for a value at percentile p in column c + 1, or
// kNoShare where the column counted no value.
constexpr uint8_t kNoShare = 255;
struct ROWSHARES {
    uint8_t share[kPercentileColumns][kDistBuckets];
};
static_assert(kPercentileColumns <= kDistColumns);

// The shares of the PERCENTILESUMS alive, by track and row, each made on
// first use: threads read a row's shares once it is made, and make it under
// the lock.
struct SHARESTABLE {
    std::vector<std::atomic<ROWSHARES*>> rows;
    std::mutex making;
    SHARESTABLE() : rows(size_t(kCalcTracks) * kCalcRows) {}
    ~SHARESTABLE() {
        for (std::atomic<ROWSHARES*>& r : rows) delete r.load();
    }
};
SHARESTABLE* rowshares = nullptr;

ROWSHARES* makeshares(const DISTROW& d) {
    auto shares = std::make_unique<ROWSHARES>();
    for (int c = 0; c < kPercentileColumns; c++) {
        const int32_t total = d.count[c];
        // At most 99 counts of 16 bits are added: 32 bits hold them.
        int32_t below = 0;
        for (int p = 0; p < kDistBuckets; p++) {
            shares->share[c][p] = total <= 0 ? kNoShare : uint8_t(shareof(below, total));
            below += d.bucket[c][p];
        }
    }
    return shares.release();
}

const ROWSHARES& sharesof(int track, int row, const DISTROW& d) {
    std::atomic<ROWSHARES*>& slot = rowshares->rows[size_t(track) * kCalcRows + size_t(row)];
    if (const ROWSHARES* made = slot.load(std::memory_order_acquire)) return *made;
    std::lock_guard<std::mutex> hold(rowshares->making);
    ROWSHARES* made = slot.load(std::memory_order_relaxed);
    if (!made) {
        made = makeshares(d);
        slot.store(made, std::memory_order_release);
    }
    return *made;
}

} // namespace

PERCENTILESUMS::PERCENTILESUMS() { rowshares = new SHARESTABLE; }

PERCENTILESUMS::~PERCENTILESUMS() {
    delete rowshares;
    rowshares = nullptr;
}

float percentile(float z, int column, int row) {
    return percentileat(z, column, calcdata.curtrack, row);
}

float percentileat(float z, int column, int track, int row) {
    if (row < 0 || row >= kCalcRows) return 0;
    int p = normalpercentile(z);
    if (column < 1 || column > kPercentileColumns) return float(p);
    if (track < 0 || track >= kCalcTracks) return float(p);
    usecalcdata(kCalcDistribution, track);
    const DISTROW& d = calcdata.dist.row[track][row];
    if (rowshares) {
        const uint8_t share = sharesof(track, row, d).share[column - 1][p];
        return float(share == kNoShare ? p : share);
    }
    int32_t total = d.count[column - 1];
    if (total <= 0) return float(p);
    // At most 99 counts of 16 bits: the sum fits 32 bits whatever they hold.
    const int16_t* bucket = d.bucket[column - 1];
    int32_t below = 0;
    for (int i = 0; i < p; i++) below += bucket[i];
    return float(shareof(below, total));
}

int tsislot(int yards) {
    if (yards < 880 || yards > 2640) return -1;
    return yards * 2 / 220 - 8;
}

float trackconversion(const store::OUTINGSLOT& outing, int fromtrack, int totrack, char mode) {
    const store::RACEHEADER& race = racestate.image.header;
    double today = 0, past = 0;
    if (tsislot(race.distance) < 0) return kNoConversion;
    if (!timeperyard(totrack, race.distance, isdirttoday(race.surface), today))
        return kNoConversion;
    if (tsislot(outing.distance) < 0) return kNoConversion;
    if (!timeperyard(fromtrack, outing.distance, isdirtouting(outing.surface), past))
        return kNoConversion;
    return mode == 'R' ? float(today / past) : float(today - past);
}

} // namespace engine
