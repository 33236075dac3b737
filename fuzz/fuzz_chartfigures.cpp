// Call times, segment speeds and outing figures over arbitrary outing records: whatever a
// stored or imported record holds, the figures must come out without a crash
// or undefined behaviour.
//
// Input: one byte of starter count, one byte of stretch flag, six call codes,
// two bytes of yards, then the starters' records (zero-filled when short).
#include "engine/calcdata.h"
#include "engine/calltimes.h"
#include "engine/outingfigures.h"
#include "engine/pacefps.h"
#include "store/records.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The chart-error log is left unopenable: lines are skipped, not written.
    setenv("TORVANE_HOME", "/nonexistent/torvane-fuzz", 1);
    // Every track has six-furlong rows, dirt and turf, with pars and
    // deviations of every sign, so the outing figures reach their pars.
    for (int t = 0; t < engine::kCalcTracks; t++) {
        engine::PARROW* rows = engine::calcdata.pars.row[t];
        rows[0].distance = -1320;
        rows[1].distance = 1320;
        for (int r = 0; r < 2; r++)
            for (int g = 0; g < engine::kFinishGroups; g++)
                for (int k = 0; k < engine::kParValues; k++) {
                    rows[r].group[g].mean[k] = float(k % 7) * 12 - 10;
                    rows[r].dev[g].sd[k] = float(k % 3) - 1;
                }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = 10;
    if (size < kHead) return 0;
    const int count = 1 + data[0] % store::kSlots;
    const int16_t columns[7] = {0, 0, 0, 0, 0, 0, int16_t(data[1] & 1)};
    uint8_t codes[6];
    std::memcpy(codes, data + 2, 6);
    int16_t yards;
    std::memcpy(&yards, data + 8, 2);
    std::vector<store::OUTING> outings(static_cast<size_t>(count));  // zero-filled
    const size_t body = std::min(size - kHead, outings.size() * sizeof(store::OUTING));
    std::memcpy(outings.data(), data + kHead, body);
    engine::calltimes(outings.data(), count, columns, codes);
    engine::pacefps(outings.data(), count, yards);
    for (store::OUTING& o : outings) engine::outingfigures(o);
    return 0;
}
