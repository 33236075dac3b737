#include "engine/calltimes.h"

#include "engine/charterrors.h"

#include <cassert>

using store::kCallFinish, store::kCallStart, store::kCallStretch, store::kGapBehind,
      store::kGapLead, store::kMissing, store::kMissingByte, store::kMissingF, store::kTimeFinish,
      store::kTimeStretch, store::OUTING;

namespace engine {

namespace {

// Call-distance codes in feet; index = code, entry 0 = no code.
constexpr int16_t CALLCODEFEET[kCallDistCodes + 1] = {
    0,    660,  990,  1320, 1650, 1980, 2318, 2640, 2970, 3300,  3630,  3960,
    4290, 4620, 4950, 5280, 5610, 5940, 6270, 6600, 6930, 7260,  7590,  7920,
    8250, 8580, 8918, 9240, 9570, 9900, 10230, 10560, 10770, 11220, 11550, 11880,
};
static_assert(CALLCODEFEET[1] == 660 && CALLCODEFEET[35] == 11880);
static_assert(CALLCODEFEET[5] == 330 * 6 && CALLCODEFEET[31] == 330 * 32);

// The call-point table: yards, then the entries of call points 1..4.
struct CALLPOINTROW {
    int16_t yards;
    int16_t point[4];
};
constexpr CALLPOINTROW CALLPOINTS[] = {
    {990, {1320, 1320, 0, 2640}},     {1100, {1320, 1320, 660, 2640}},
    {1210, {1320, 1320, 990, 2640}},  {1320, {1320, 1320, 1320, 2640}},
    {1430, {1320, 1320, 1650, 2640}}, {1540, {1320, 1320, 1980, 2640}},
    {1650, {1320, 1320, 1320, 2640}}, {1760, {1320, 1320, 1320, 3960}},
    {1800, {1320, 1320, 1440, 3960}}, {1830, {1320, 1320, 1530, 3960}},
    {1870, {1320, 1320, 1650, 3960}}, {1980, {1320, 1320, 1980, 3960}},
    {2090, {1320, 1320, 2310, 3960}}, {2200, {1320, 1320, 2640, 3960}},
    {2420, {1320, 1320, 2970, 3960}}, {2640, {2640, 1320, 3300, 3960}},
};
constexpr int kRouteOverYards = 1650;
// The entry of the importer's call-column list that tells a stretch call.
constexpr size_t kStretchColumn = 6;

// Margins of the starters at one call, indexed by running position 1..24.
struct MarginTable {
    float margin[store::kSlots + 1] = {};
    // Lengths behind the leader of the starter in position p: the margins of
    // the positions ahead of it (a position whose holder gave none adds 0).
    float behind(int p) const {
        float sum = 0;
        for (int q = 1; q < p && q <= store::kSlots; q++) sum += margin[q];
        return sum;
    }
};

bool placed(int p, int count) { return p >= 1 && p <= count; }

// A chart whose fractions have a gap keeps only the times before it: the
// split times after the first missing one become -999.
void dropsplitsaftergap(OUTING& o) {
    int k = 0;
    while (k < kTimedCalls && o.winnertime[k] > 0) k++;
    for (k++; k < kTimedCalls; k++) o.winnertime[k] = kMissingF;
}

void clearcall(OUTING& o, int c) {
    o.position[c] = kMissingByte;
    o.gap[c][kGapLead] = kMissingF;
    o.gap[c][kGapBehind] = kMissingF;
}

// The distance of timed call k (0..5, position and gap index k + 1). A call
// without a code is taken at the race length; when that repeats the call
// before (calls 2 to 5), the two are one call: the earlier one takes this
// call's values and this one is cleared.
void setcallfeet(OUTING& o, int k, int code) {
    if (!(o.winnertime[k] > 0)) return;
    const int feet = callcodefeet(code);
    if (feet > 0) {
        setcalldistance(o, k, feet);
        return;
    }
    setcalldistance(o, k, racelengthfeet(o.distance));
    if (k < 1 || k > 4 || calldistance(o, k) <= 0 || calldistance(o, k - 1) != calldistance(o, k))
        return;
    const int c = k + 1;
    o.position[c - 1] = o.position[c];
    o.gap[c - 1][kGapLead] = o.gap[c][kGapLead];
    o.gap[c - 1][kGapBehind] = o.gap[c][kGapBehind];
    o.winnertime[k - 1] = o.winnertime[k];
    clearcall(o, c);
    o.winnertime[k] = kMissingF;
    setcalldistance(o, k, kMissing);
}

// The final time, the finish and the stretch of one starter from its calls.
void settimesatfinish(OUTING& o, bool stretchcall) {
    int lasttimed = kTimedCalls - 1;
    while (lasttimed >= 0 && !(o.winnertime[lasttimed] > 0)) lasttimed--;
    int lastplaced = kTimedCalls;
    while (lastplaced > kCallStart && o.position[lastplaced] == kMissingByte) lastplaced--;
    const int stretchpos = o.position[kCallStretch];

    if (o.winnertime[kTimeFinish] < 0 || lasttimed < 0) {
        o.winnertime[kTimeFinish] = kMissingF;
        bool stretch = lasttimed >= 1 && stretchcall && stretchpos != kMissingByte;
        o.winnertime[kTimeStretch] = stretch ? float(o.winnertime[lasttimed]) : kMissingF;
    } else {
        // The chart's last fraction is the final time.
        o.winnertime[kTimeFinish] = o.winnertime[lasttimed];
        o.calldist[kTimeFinish] = o.calldist[lasttimed];
        o.gap[kCallFinish][kGapLead] = o.gap[lastplaced][kGapLead];
        o.gap[kCallFinish][kGapBehind] = o.gap[lastplaced][kGapBehind];
        if (stretchcall && stretchpos != 0 && stretchpos != kMissingByte && lasttimed >= 1) {
            o.winnertime[kTimeStretch] = o.winnertime[lasttimed - 1];
            o.calldist[kTimeStretch] = o.calldist[lasttimed - 1];
        } else {
            o.winnertime[kTimeStretch] = kMissingF;
        }
    }
    if (lasttimed == 0) {
        // The only fraction is the final time: there is no call 1.
        o.winnertime[0] = kMissingF;
        setcalldistance(o, 0, kMissing);
        clearcall(o, 1);
    }
}

} // namespace

int callcodefeet(int code) {
    return code >= 1 && code <= kCallDistCodes ? CALLCODEFEET[code] : 0;
}

void setcalldistance(OUTING& o, int k, int feet) {
    assert(k >= 0 && k <= kTimeFinish);
    if (feet < INT16_MIN || feet > INT16_MAX) feet = kMissing;
    o.calldist[k] = uint16_t(int16_t(feet));
}

void calltimes(OUTING* outings, int count, std::span<const int16_t> chartcalls,
               std::span<const uint8_t> callcodes) {
    openchartlog();
    if (!outings || count < 1 || count > store::kSlots) return;
    const bool stretchcall = chartcalls.size() > kStretchColumn && chartcalls[kStretchColumn] != 0;
    auto code = [&](int k) { return size_t(k) < callcodes.size() ? callcodes[k] : 0; };

    for (int c = kCallStart; c <= kCallFinish; c++) {
        MarginTable table;
        for (int s = 0; s < count; s++) {
            const OUTING& o = outings[s];
            const float margin = o.gap[c][kGapLead];
            const int p = o.position[c];
            if (margin >= 0 && placed(p, count)) table.margin[p] = margin;
        }
        for (int s = 0; s < count; s++) {
            OUTING& o = outings[s];
            const int p = o.position[c];
            if (c == kCallStart) {
                if (s == 0) dropsplitsaftergap(o);
                o.gap[c][kGapBehind] = p >= 1 && p <= store::kSlots ? table.behind(p) : 0;
                continue;
            }
            if (o.gap[c][kGapLead] >= 0 && placed(p, count)) {
                o.gap[c][kGapBehind] = table.behind(p);
            } else {
                if (p == 0) o.position[c] = kMissingByte;
                o.gap[c][kGapLead] = kMissingF;
                o.gap[c][kGapBehind] = kMissingF;
            }
            if (c <= kTimedCalls) setcallfeet(o, c - 1, code(c - 1));
        }
    }
    for (int s = 0; s < count; s++) settimesatfinish(outings[s], stretchcall);
}

int countsplits(const OUTING& o) {
    int n = 0;
    while (n <= kTimeFinish && o.winnertime[n] > 0) n++;
    return n;
}

int countcalls(const OUTING& o) {
    int n = 0;
    while (n < kCallFinish && o.position[1 + n] != 0) n++;
    return n;
}

int callpointvalue(int point, int yards, int& route) {
    route = yards > kRouteOverYards ? 1 : 0;
    if (point < 1 || point > 4) return 0;
    for (const CALLPOINTROW& row : CALLPOINTS)
        if (row.yards == yards) return row.point[point - 1];
    return 0;
}

} // namespace engine
