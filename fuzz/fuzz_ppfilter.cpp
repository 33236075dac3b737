// The past-performance filter, the race figures and the script lines of the
// filter over arbitrary input: whatever a stored race, its outings or a
// script holds, they must run without a crash or undefined behaviour.
//
// Input: 26 filter bytes, one byte of switches (bit 0 workouts, bit 1 the
// shipper-ratings conversion, bit 2 back-test running), then a script line
// up to the first zero byte, then the race header, two ANIMAL slots and
// outing slots of the two horses (zero-filled when short).
#include "engine/calcdata.h"
#include "engine/ppfilter.h"
#include "engine/racefig.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "store/records.h"
#include "store/reftables.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kHorses = 2;
constexpr int kFuzzSlots = 6;

// Calculated data for the first two tracks of the table: a dirt and a turf
// row at 6 furlongs with pars, deviations and class-level times.
void setupcalcdata() {
    engine::clearcalcdata();
    for (int t = 0; t < 2; t++) {
        engine::PARROW (&rows)[engine::kCalcRows] = engine::calcdata.pars.row[t];
        rows[0].distance = -1320;
        rows[1].distance = 1320;
        for (engine::PARROW& r : rows) {
            for (int v = 0; v < engine::kParValues; v++) {
                r.group[2].mean[v] = 20.0f + float(v);
                r.dev[2].sd[v] = v % 3 ? 1.5f : 0.0f;
            }
            r.ratingpar[2].mean[1] = 50;
            r.ratingdev[2].sd[1] = 10;
        }
        engine::calcdata.tsi.topbucket[t][4] = 1;
        engine::calcdata.tsi.topbucket[t][engine::kTsiSlots + 4] = 200;
        engine::calcdata.tsi.block[t].bucket[1].dirtmean[4] = 70.0f + float(t);
        engine::calcdata.dist.row[t][1].count[9] = 10;
        engine::calcdata.dist.row[t][1].bucket[9][40] = 10;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TORVANE_HOME", "/nonexistent/torvane-fuzz", 1);
    setupcalcdata();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = engine::kPpOptionBytes + 1;
    if (size < kHead) return 0;
    engine::ppstate = engine::PPSTATE{};
    engine::tuning = engine::TUNINGSTATE{};
    engine::resetracestate();

    engine::PPFILTER filter{};
    std::memcpy(filter.option, data, engine::kPpOptionBytes);
    uint8_t switches = data[engine::kPpOptionBytes];
    data += kHead, size -= kHead;

    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    size_t linelen = zero ? size_t(zero - data) : size;
    engine::setppoption(std::string_view(reinterpret_cast<const char*>(data), linelen));
    data += std::min(size, linelen + 1), size -= std::min(size, linelen + 1);

    engine::RACESTATE& r = engine::racestate;
    auto take = [&](void* to, size_t n) {
        size_t k = std::min(size, n);
        std::memcpy(to, data, k);
        data += k, size -= k;
    };
    take(&r.image.header, sizeof r.image.header);
    for (int k = 0; k < kHorses; k++) take(&r.image.horse[k].animal, sizeof(store::ANIMAL));
    for (int i = 0; i < kFuzzSlots; i++)
        for (int k = 0; k < kHorses; k++) take(&r.image.horse[k].slot[i], sizeof(store::OUTINGSLOT));
    r.imageblocks = kHorses;
    r.csr = switches & 2;
    engine::ppstate.workouts = switches & 1;
    engine::ppstate.oddslimit = 5;
    engine::tuning.backtestrunning = switches & 4;
    engine::takesnapshot();
    engine::applyppfilter(filter);
    engine::racefigures();
    return 0;
}
