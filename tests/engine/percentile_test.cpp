// Percentiles from the normal table and from distributions; track conversion
// over a hand-made class-level table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "engine/calcdata.h"
#include "engine/percentile.h"
#include "engine/raceimage.h"

using namespace engine;

namespace {

class Percentiles : public ::testing::Test {
protected:
    void SetUp() override { clearcalcdata(); }
    void TearDown() override { clearcalcdata(); }
};

TEST_F(Percentiles, NormalTable) {
    EXPECT_FLOAT_EQ(kNormalTable[0], 0.5f);
    EXPECT_FLOAT_EQ(kNormalTable[100], 0.8413f);
    EXPECT_FLOAT_EQ(kNormalTable[196], 0.975f);
    EXPECT_FLOAT_EQ(kNormalTable[299], 0.9986f);
    for (int i = 1; i < kNormalEntries; i++) EXPECT_GE(kNormalTable[i], kNormalTable[i - 1]);

    struct { float z; float want; } cases[] = {
        {0, 50}, {1.0f, 84}, {-1.0f, 15}, {5, 99}, {-5, 0}, {1.96f, 97}, {-0.005f, 50},
        {0.129f, 54},  // index 12 truncated: Phi(0.12) = 0.5478
    };
    for (auto c : cases) EXPECT_EQ(percentile(c.z, 0, 3), c.want) << c.z;
    EXPECT_EQ(percentile(std::numeric_limits<float>::quiet_NaN(), 0, 3), 50);
}

TEST_F(Percentiles, NoRowGivesZero) {
    for (int column : {0, 5, 20}) {
        EXPECT_EQ(percentile(1.0f, column, -1), 0);
        EXPECT_EQ(percentile(-2.0f, column, -1), 0);
    }
    EXPECT_EQ(percentile(1.0f, 0, 22), 0);
}

TEST_F(Percentiles, FromTheDistribution) {
    calcdata.curtrack = 7;
    DISTROW& d = calcdata.dist.row[7][2];
    d.count[9] = 1000;              // column 10
    d.bucket[9][10] = 600;          // below the 84th
    d.bucket[9][84] = 400;          // at it: not below
    EXPECT_EQ(percentile(1.0f, 10, 2), 60);
    EXPECT_EQ(percentile(1.0f, 9, 2), 84);  // a column without values: the normal table
    EXPECT_EQ(percentile(1.0f, 10, 3), 84); // another row
    calcdata.curtrack = 6;
    EXPECT_EQ(percentile(1.0f, 10, 2), 84); // another track
    calcdata.curtrack = 7;
    d.bucket[9][0] = 1000;          // a damaged table cannot pass 100
    EXPECT_EQ(percentile(1.0f, 10, 2), 100);
}

// A pass that holds running sums of the buckets places every value as the
// buckets added up on each call do: every column and bucket edge of rows of
// two tracks, with counts of every size a damaged file may hold.
TEST_F(Percentiles, RunningSumsPlaceAsTheBuckets) {
    for (int track : {0, 7})
        for (int row : {0, 2, 21}) {
            DISTROW& d = calcdata.dist.row[track][row];
            for (int c = 0; c < kDistColumns; c++) {
                d.count[c] = c == 4 ? 0 : c == 5 ? -3 : 1000 + 97 * c + row;
                for (int i = 0; i < kDistBuckets; i++)
                    d.bucket[c][i] = int16_t(c == 6 ? (i % 2 ? 32767 : -32768) : (i * 31 + c * 7 + row) % 41);
            }
        }
    std::vector<float> zs;
    for (int i = -310; i <= 310; i++) zs.push_back(float(i) / 100.0f);
    std::vector<float> plain;
    auto each = [&](const std::function<void(float)>& f) {
        for (int track : {0, 7, 3}) {
            calcdata.curtrack = track;
            for (int row : {-1, 0, 2, 21})
                for (int column = 0; column <= kPercentileColumns + 1; column++)
                    for (float z : zs) f(percentile(z, column, row));
        }
    };
    each([&](float p) { plain.push_back(p); });
    size_t at = 0, differ = 0;
    {
        PERCENTILESUMS sums;
        each([&](float p) { differ += p != plain[at++]; });
    }
    EXPECT_EQ(at, plain.size());
    EXPECT_EQ(differ, 0u);
    // Gone with the pass: a table changed after it is read as it stands.
    calcdata.curtrack = 7;
    calcdata.dist.row[7][2].bucket[9][0] = 30000;
    EXPECT_EQ(percentile(1.0f, 10, 2), 100);
}

// Today's race at track 5, the outing's track 7, both 6 furlongs.
class TrackConversion : public Percentiles {
protected:
    void SetUp() override {
        Percentiles::SetUp();
        resetracestate();
        racestate.image.header.distance = 1320;
        racestate.image.header.surface = 'D';
        std::memset(&outing, 0, sizeof outing);
        outing.distance = 1320;
        outing.surface = 'D';
        // Slot 4 (1320 yards): dirt bucket 3 and turf bucket 6 at each track.
        set(5, 3, 6, 70.0f, 72.0f);
        set(7, 2, 6, 72.0f, 75.0f);
    }
    void TearDown() override {
        resetracestate();
        Percentiles::TearDown();
    }
    static void set(int track, int dirtbucket, int turfbucket, float dirt, float turf) {
        TSIDATA& t = calcdata.tsi;
        t.topbucket[track][4] = uint8_t(dirtbucket);
        t.topbucket[track][kTsiSlots + 4] = uint8_t(turfbucket);
        t.block[track].bucket[dirtbucket].dirtmean[4] = dirt;
        t.block[track].bucket[turfbucket].othermean[4] = turf;
    }
    store::OUTINGSLOT outing;
};

TEST_F(TrackConversion, Cases) {
    EXPECT_FLOAT_EQ(trackconversion(outing, 7, 5, 'R'), 70.0f / 72.0f);
    EXPECT_NEAR(trackconversion(outing, 7, 5, 'D'), (70.0 - 72.0) / 1320, 1e-7);
    // "S" is dirt for today's race but turf for the outing.
    racestate.image.header.surface = 'S';
    outing.surface = 'S';
    EXPECT_FLOAT_EQ(trackconversion(outing, 7, 5, 'R'), 70.0f / 75.0f);
    racestate.image.header.surface = 'T';
    EXPECT_FLOAT_EQ(trackconversion(outing, 7, 5, 'R'), 72.0f / 75.0f);
    racestate.image.header.surface = 'D';
    outing.surface = 'd';
    // Distances scale the times: an outing at 1100 yards, slot 2.
    outing.distance = 1100;
    calcdata.tsi.topbucket[7][2] = 2;
    calcdata.tsi.block[7].bucket[2].dirtmean[2] = 60.0f;
    EXPECT_NEAR(trackconversion(outing, 7, 5, 'R'), (70.0 / 1320) / (60.0 / 1100), 1e-6);
}

TEST_F(TrackConversion, NoValue) {
    struct CASE {
        const char* what;
        void (*change)(store::OUTINGSLOT&);
        int from, to;
    };
    const CASE cases[] = {
        {"today at 2641 yards", [](store::OUTINGSLOT&) { racestate.image.header.distance = 2641; }, 7, 5},
        {"today at 879 yards", [](store::OUTINGSLOT&) { racestate.image.header.distance = 879; }, 7, 5},
        {"outing at 2641 yards", [](store::OUTINGSLOT& o) { o.distance = 2641; }, 7, 5},
        {"no class bucket today", [](store::OUTINGSLOT&) { calcdata.tsi.topbucket[5][4] = 128; }, 7, 5},
        {"bucket above 9", [](store::OUTINGSLOT&) { calcdata.tsi.topbucket[7][4] = 10; }, 7, 5},
        {"missing mean", [](store::OUTINGSLOT&) { calcdata.tsi.block[7].bucket[2].dirtmean[4] = -999; }, 7, 5},
        {"zero mean", [](store::OUTINGSLOT&) { calcdata.tsi.block[5].bucket[3].dirtmean[4] = 0; }, 7, 5},
        {"unknown outing track", [](store::OUTINGSLOT&) {}, -1, 5},
        {"unknown race track", [](store::OUTINGSLOT&) {}, 7, -1},
        {"track slot 100", [](store::OUTINGSLOT&) {}, 100, 5},
    };
    for (const CASE& c : cases) {
        SetUp();
        c.change(outing);
        EXPECT_EQ(trackconversion(outing, c.from, c.to, 'R'), kNoConversion) << c.what;
    }
}

} // namespace
