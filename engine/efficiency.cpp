// Efficiency and distribution. Sums and 32-bit counts are kept while the
// passes run; the 16-bit counts and buckets of the files saturate.
#include "engine/efficiency.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/calcjob.h"
#include "engine/createpars.h"
#include "engine/outingfigures.h"
#include "engine/raceimage.h"
#include "platform/files.h"
#include "store/racedb.h"

namespace engine {

namespace {

using store::kMissingByte;
using store::kMissingF;

// Builds the efficiency table (per track, distance row and race-type group: the mean, deviation
// and count of each of 36 outing figures over winners) and the distribution table (per track and
// row: how often each value of 20 byte figures occurred). EFFBUILDER accumulates into a heap SUMS
// of double sums and 32-bit counts. addmeans must run on outings one at a time in file order
// because it creates rows and appends winners; distvalues changes nothing, so createefficiency
// runs it on batches across threads before adddistribution. The deviations run afterwards from the
// stored winners, then finish writes means, deviations and saturated counts into calcdata and
// sorts each track's rows.
constexpr int kByteColumns = kEffColumns - kEffFloatColumns;  // 20, = kDistColumns
static_assert(kByteColumns == kDistColumns);

} // namespace

// Columns 16..35 read the byte fields in order: 16..21 callpct, 22..24 pacepctcopy, 25..27 the
// three single bytes, 28..35 pacepct. For example, c = 23 gives pacepctcopy[1].
float effvalue(const store::OUTING& o, int c) {
    if (c < 8) return o.pacefig[c];
    if (c < 16) return o.owntime[c - 8];
    if (c < 22) return o.callpct[c - 16];
    if (c < 25) return o.pacepctcopy[c - 22];
    if (c == 25) return o.finalpct;
    if (c == 26) return o.meanpct;
    if (c == 27) return o.finalpct2;
    return o.pacepct[c - 28];
}

struct EFFBUILDER::SUMS {
    // [track][row][race-type group][column]
    double sum[kCalcTracks][kCalcRows][kTypeGroups][kEffColumns] = {};
    int32_t count[kCalcTracks][kCalcRows][kTypeGroups][kEffColumns] = {};
    double dev[kCalcTracks][kCalcRows][kTypeGroups][kEffColumns] = {};
    // [track][row][distribution column 0..19][bucket]
    int32_t bucket[kCalcTracks][kCalcRows][kDistColumns][kDistBuckets] = {};
    // What the deviations need of each winner the means pass counted, in
    // its order: the columns' values (the byte columns are bytes of the
    // record).
    struct WINNER {
        // Each winner is kept in compact form, so the deviation pass needs no second read of the
        // outing file.
        float value[kEffFloatColumns];
        uint8_t byte[kByteColumns];
        uint8_t track, row, typegroup;
    };
    std::vector<WINNER> winners;
};
static_assert(kCalcTracks <= 256 && kCalcRows <= 256);
// The byte fields must add up to exactly 20, so that addmeans fills w.byte completely in column
// order.
static_assert(sizeof store::OUTING::callpct + sizeof store::OUTING::pacepctcopy + 3 +
                  sizeof store::OUTING::pacepct == kByteColumns);

namespace {

// Adds a winner's squared distances from the means of its group; value(c)
// is its efficiency column c.
template <typename SUMS, typename VALUE>
void deviation(SUMS& sums, int track, int row, int typegroup, const VALUE& value) {
    const double* sum = sums.sum[track][row][typegroup];
    const int32_t* count = sums.count[track][row][typegroup];
    double* dev = sums.dev[track][row][typegroup];
    for (int c = 0; c < kEffColumns; c++) {
        float v = value(c);
        // A float value counts only when it is finite and above 0, and a byte only when it is
        // neither 0 nor missing. The count check avoids dividing by zero. For example, sum 300
        // over count 3 gives a mean of 100; v = 104 gives d = 4, which adds 16.
        bool skip = c < kEffFloatColumns ? !(std::isfinite(v) && v > 0)
                                         : v == 0 || v == kMissingByte;
        if (skip || count[c] <= 0) continue;
        double d = v - sum[c] / count[c];
        dev[c] += d * d;
    }
}

} // namespace

EFFBUILDER::EFFBUILDER(DISTVALUES values) : sums_(std::make_unique<SUMS>()), values_(values) {
    // A row distance of 0 marks an unused row: addmeans takes the first such row and finish stops
    // at it, so both tables start zeroed.
    usecalcdata(kCalcEfficiency | kCalcDistribution);
    std::memset(&calcdata.eff, 0, sizeof calcdata.eff);
    std::memset(&calcdata.dist, 0, sizeof calcdata.dist);
}

EFFBUILDER::~EFFBUILDER() = default;

void EFFBUILDER::distvalues(const store::OUTING& o, int track, uint8_t (&values)[kDistColumns]) const {
    if (values_ == DISTVALUES::NormalPercentiles)
        normalpercentiles(o, track, values);
    else
        for (int c = 0; c < kDistColumns; c++) values[c] = uint8_t(effvalue(o, kEffFloatColumns + c));
}

bool EFFBUILDER::addmeans(const store::OUTING& o, DISTPLACE& place) {
    // Resetting place leaves row -1 for an outing that fails the filters or finds no row.
    place = DISTPLACE{};
    PAROUTING p;
    if (!parouting(o, p)) return false;
    EFFROW(&rows)[kCalcRows] = calcdata.eff.row[p.track];
    int r = 0;
    while (r < kCalcRows && rows[r].distance != p.distance && rows[r].distance != 0) r++;
    if (r == kCalcRows) return true;
    rows[r].distance = int16_t(p.distance);
    // Both tables use the same row index for a distance, so adddistribution can reuse the row that
    // was found here.
    calcdata.dist.row[p.track][r].distance = int16_t(p.distance);
    if (r > highest_) highest_ = r;

    // Only winners feed the means. Every outing placed in a row still feeds the distribution.
    if (p.finish == 1) {
        double* sum = sums_->sum[p.track][r][p.typegroup];
        int32_t* count = sums_->count[p.track][r][p.typegroup];
        for (int c = 0; c < kEffColumns; c++) {
            float v = effvalue(o, c);
            bool skip = c < kEffFloatColumns ? (v == kMissingF || !std::isfinite(v))
                                             : v == kMissingByte;
            if (skip) continue;
            sum[c] += v;
            count[c]++;
        }
        // The columns as effvalue reads them (a byte column's value is a
        // byte of the record).
        SUMS::WINNER w;
        // Fills the winner in effvalue's column order, so the lambda in adddeviations returns what
        // effvalue would for the same column.
        for (int i = 0; i < 8; i++) w.value[i] = o.pacefig[i], w.value[8 + i] = o.owntime[i];
        uint8_t* b = w.byte;
        for (uint8_t v : o.callpct) *b++ = v;
        for (uint8_t v : o.pacepctcopy) *b++ = v;
        *b++ = o.finalpct, *b++ = o.meanpct, *b++ = o.finalpct2;
        for (uint8_t v : o.pacepct) *b++ = v;
        w.track = uint8_t(p.track), w.row = uint8_t(r), w.typegroup = uint8_t(p.typegroup);
        sums_->winners.push_back(w);
    }
    place.track = p.track, place.row = r;
    return true;
}

bool EFFBUILDER::addouting(const store::OUTING& o) {
    DISTPLACE place;
    if (!addmeans(o, place)) return false;
    // A row of -1 means the outing passed but has no row to count in.
    if (place.row < 0) return true;
    uint8_t values[kDistColumns];
    distvalues(o, place.track, values);
    adddistribution(place, values);
    return true;
}

void EFFBUILDER::adddistribution(DISTPLACE place, const uint8_t (&values)[kDistColumns]) {
    for (int c = 0; c < kDistColumns; c++) {
        const uint8_t v = values[c];
        if (v == kMissingByte) continue;
        // Values above 99 go into the last bucket. For example, 140 is counted in bucket 99.
        // Missing bytes are skipped.
        sums_->bucket[place.track][place.row][c][v > 99 ? 99 : v]++;
    }
}

void EFFBUILDER::adddeviation(const store::OUTING& o) {
    PAROUTING p;
    if (!parouting(o, p) || p.finish != 1) return;
    // findcalcrow only looks up rows made in the first pass and never adds one.
    int r = findcalcrow(calcdata.eff.row[p.track], p.distance);
    if (r < 0) return;
    deviation(*sums_, p.track, r, p.typegroup, [&](int c) { return effvalue(o, c); });
}

size_t EFFBUILDER::winners() const { return sums_->winners.size(); }

void EFFBUILDER::adddeviations(size_t from, size_t to) {
    const auto& winners = sums_->winners;
    // A range beyond the stored winners is cut short at their end.
    for (size_t i = from; i < to && i < winners.size(); i++) {
        const SUMS::WINNER& w = winners[i];
        deviation(*sums_, w.track, w.row, w.typegroup, [&](int c) {
            return c < kEffFloatColumns ? w.value[c] : float(w.byte[c - kEffFloatColumns]);
        });
    }
}

void EFFBUILDER::finish() {
    for (int t = 0; t < kCalcTracks; t++) {
        // Rows are filled from 0 without gaps, so the first distance 0 ends the track.
        for (int r = 0; r < kCalcRows && calcdata.eff.row[t][r].distance; r++) {
            EFFROW& row = calcdata.eff.row[t][r];
            for (int g = 0; g < kTypeGroups; g++) {
                EFFGROUP& eg = row.group[g];
                for (int c = 0; c < kEffColumns; c++) {
                    int32_t n = sums_->count[t][r][g][c];
                    double dev = sums_->dev[t][r][g][c];
                    float mean = n > 0 ? float(sums_->sum[t][r][g][c] / n) : 0.0f;
                    // A mean of 0 is stored as missing, using the float or byte sentinel to suit
                    // the column.
                    if (mean == 0) mean = c < kEffFloatColumns ? kMissingF : float(kMissingByte);
                    eg.mean[c] = mean;
                    eg.count[c] = savecount(n);
                    // Population deviation, which needs more than one value. For example, dev 32
                    // over n = 2 gives sqrt(16) = 4.
                    eg.sd[c] = dev > 0 && n > 1 ? float(std::sqrt(dev / n)) : kMissingF;
                }
            }
            DISTROW& dist = calcdata.dist.row[t][r];
            for (int c = 0; c < kDistColumns; c++) {
                int64_t total = 0;
                for (int i = 0; i < kDistBuckets; i++) {
                    int32_t n = sums_->bucket[t][r][c][i];
                    dist.bucket[c][i] = savecount(n);
                    total += n;
                }
                // The bucket total can exceed 32 bits, so it is summed in 64 bits and capped.
                dist.count[c] = int32_t(total > INT32_MAX ? INT32_MAX : total);
            }
        }
        // Sorting comes last, because the SUMS arrays are indexed by the unsorted row numbers used
        // while filling.
        sortcalcrows(calcdata.eff.row[t], calcdata.dist.row[t]);
    }
}

// ---- The job -------------------------------------------------------------------------------

int createefficiency() {
    calcjob.lasterror.clear();
    JOBDATABASES databases;
    if (!databases.ok()) {
        joberror(calcjob.lasterror.c_str());
        return 0;
    }
    // createefficiency runs the whole job: check the databases, pass over the outing file, run the
    // deviations, then write both files.
    racestate.csr = 0;
    auto builder = std::make_unique<EFFBUILDER>();
    fillparyears();
    jobtitle("Torvane is Analyzing the OUTINGS DATABASE to generate Efficiency Data");
    jobform(kFormImplog, "SEARCHING PAST OUTINGS DATA...PLEASE WAIT");

    // The deviations come from the winners the means pass counted, shown as
    // the file's records would be had they been read again: at each point
    // the first pass reported, the winners it had counted by then.
    std::vector<size_t> countedat;  // winners counted at each progress point
    // The outings are counted in the means one by one in their order; the
    // values the distributions count are worked out for many at a time on
    // several threads, and counted then.
    struct QUEUED {
        store::OUTING outing;
        EFFBUILDER::DISTPLACE place;
        uint8_t value[kDistColumns];
    };
    // kQueued bounds how many outings wait for their distribution values between batches.
    constexpr size_t kQueued = 8192;
    std::vector<QUEUED> queued;
    queued.reserve(kQueued);
    const auto countqueued = [&] {
        // Values are worked out in parallel slices, then counted serially. Counting is
        // order-independent, so the totals match addouting.
        inslices(queued.size(), [&](size_t from, size_t to) {
            for (size_t i = from; i < to; i++)
                builder->distvalues(queued[i].outing, queued[i].place.track, queued[i].value);
        });
        for (const QUEUED& q : queued) builder->adddistribution(q.place, q.value);
        queued.clear();
    };
    const int64_t read = readpass(
        store::racedb.outings, sizeof(store::OUTING),
        [&](const uint8_t* record, int64_t) {
            const auto& o = *reinterpret_cast<const store::OUTING*>(record);
            EFFBUILDER::DISTPLACE place;
            if (!builder->addmeans(o, place) || place.row < 0) return;
            QUEUED& q = queued.emplace_back();
            // The queue keeps its own copy of the record, because the values are worked out after
            // this callback has returned.
            std::memcpy(&q.outing, record, sizeof q.outing);
            q.place = place;
            if (queued.size() == kQueued) countqueued();
        },
        [&](int64_t n) {
            // Records how many winners existed at each progress report, so the deviation pass can
            // report its progress as if it were rereading the file.
            countedat.push_back(builder->winners());
            jobprogress("CREATING EFFICIENCIES: %lld OUTINGS PROCESSED", (long long)n);
        });
    // Flushes the last partial batch.
    countqueued();

    jobtitle("Torvane is Analyzing the OUTINGS DATABASE for EFF STD DEV Data");
    jobform(kFormCrehist, "CREATING EFF STANDARD DEVIATION DATA...PLEASE WAIT");
    if (read >= 0)
        deviationsbyreport(
            countedat, builder->winners(), [&](size_t from, size_t to) { builder->adddeviations(from, to); },
            "CREATING EFF STANDARD DEVIATIONS - %lld OUTINGS PROCESSED");
    // A job that ends early keeps the last files (see createpars).
    if (jobcut()) return 0;
    builder->finish();
    // The old files are deleted before the tables are saved again.
    platform::deleteFile(kEfficiencyFile);
    platform::deleteFile(kDistributionFile);

    if (!savecalcdata(kCalcEfficiency | kCalcDistribution)) {
        calcjob.lasterror = calcdata.lasterror;
        joberror(calcjob.lasterror.c_str());
        return 0;
    }
    char text[96];
    std::snprintf(text, sizeof text, "EFF/STD DEV. Files created MAX = %d...Click a Mouse Button",
                  builder->highestrow());
    jobfield(kFieldStatus, text);
    jobclick();
    return 1;
}

} // namespace engine
