// Rating pars. As in the pars, sums and 32-bit counts are kept while the
// passes run and stored as floats and saturated 16-bit counts at the end.
#include "engine/ratingpars.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/calcjob.h"
#include "engine/raceimage.h"
#include "store/racedb.h"

namespace engine {

namespace {

using store::kMissingF;

// The rating-par area of a PARROW: its last 162 bytes.
constexpr size_t kRatingParOffset = offsetof(PARROW, ratingpar);
constexpr size_t kRatingParBytes = sizeof(PARROW) - kRatingParOffset;
static_assert(kRatingParOffset == 2972 && kRatingParBytes == 162);

} // namespace

struct RATINGPARSBUILDER::SUMS {
    // [track][row][finish group][race-type group]
    double sum[kCalcTracks][kCalcRows][kFinishGroups][kTypeGroups] = {};
    int32_t count[kCalcTracks][kCalcRows][kFinishGroups][kTypeGroups] = {};
    double mean[kCalcTracks][kCalcRows][kFinishGroups][kTypeGroups] = {};  // after fold()
    double dev[kCalcTracks][kCalcRows][kFinishGroups][kTypeGroups] = {};
    // What the means pass counted of each outing, in its order, for the
    // deviation pass.
    struct COUNTED {
        uint8_t track, row, typegroup, finish, value;
    };
    std::vector<COUNTED> counted;
};
static_assert(kCalcTracks <= 256 && kCalcRows <= 256);

RATINGPARSBUILDER::RATINGPARSBUILDER() : sums_(std::make_unique<SUMS>()) {
    usecalcdata(kCalcPars);
    for (int t = 0; t < kCalcTracks; t++)
        for (int r = 0; r < kCalcRows; r++) {
            auto* row = reinterpret_cast<uint8_t*>(&calcdata.pars.row[t][r]);
            std::memset(row + kRatingParOffset, 0, kRatingParBytes);
        }
}

RATINGPARSBUILDER::~RATINGPARSBUILDER() = default;

namespace {

// The row and the percentile of an outing that counts; false otherwise.
bool ratingouting(const store::OUTING& o, PAROUTING& p, int& row, int& value) {
    if (!parouting(o, p)) return false;
    row = findcalcrow(calcdata.pars.row[p.track], p.distance);
    value = o.finalpct;
    return row >= 0 && value != store::kMissingByte;
}

} // namespace

bool RATINGPARSBUILDER::addouting(const store::OUTING& o) {
    PAROUTING p;
    int r, v;
    if (!ratingouting(o, p, r, v)) return false;
    for (int k = 0; k < kFinishGroups; k++) {
        if (!infinishgroup(p.finish, k)) continue;
        sums_->sum[p.track][r][k][p.typegroup] += v;
        sums_->count[p.track][r][k][p.typegroup]++;
    }
    // Each field is a byte of the record or an index below 256.
    sums_->counted.push_back({uint8_t(p.track), uint8_t(r), uint8_t(p.typegroup), uint8_t(p.finish),
                              uint8_t(v)});
    return true;
}

void RATINGPARSBUILDER::fold() {
    for (int t = 0; t < kCalcTracks; t++)
        for (int r = 0; r < kCalcRows && calcdata.pars.row[t][r].distance; r++)
            for (int k = 0; k < kFinishGroups; k++) {
                double* mean = sums_->mean[t][r][k];
                int32_t* count = sums_->count[t][r][k];
                const double* sum = sums_->sum[t][r][k];
                for (int g = 0; g < kTypeGroups; g++) mean[g] = count[g] > 0 ? sum[g] / count[g] : 0;
                for (int g = 0; g < 2; g++) {
                    if (count[g] == 0) {
                        mean[g] = kMissingF;
                    } else if (mean[g + 1] > mean[g]) {
                        int32_t n = count[g] + count[g + 1];
                        mean[g + 1] = (count[g] * mean[g] + count[g + 1] * mean[g + 1]) / n;
                        count[g + 1] = n;
                        count[g] = 0;
                        mean[g] = kMissingF;
                    }
                }
            }
}

namespace {

template <typename SUMS> void deviation(SUMS& sums, int track, int row, int typegroup, int finish, int value) {
    for (int k = 0; k < kFinishGroups; k++) {
        if (!infinishgroup(finish, k)) continue;
        const double* mean = sums.mean[track][row][k];
        int g = typegroup;
        while (g < kTypeGroups && mean[g] == kMissingF) g++;
        if (g == kTypeGroups) continue;
        double d = value - mean[g];
        sums.dev[track][row][k][g] += d * d;
    }
}

} // namespace

void RATINGPARSBUILDER::adddeviation(const store::OUTING& o) {
    PAROUTING p;
    int r, v;
    if (!ratingouting(o, p, r, v)) return;
    deviation(*sums_, p.track, r, p.typegroup, p.finish, v);
}

size_t RATINGPARSBUILDER::counted() const { return sums_->counted.size(); }

void RATINGPARSBUILDER::adddeviations(size_t from, size_t to) {
    const auto& counted = sums_->counted;
    for (size_t i = from; i < to && i < counted.size(); i++) {
        const SUMS::COUNTED& c = counted[i];
        deviation(*sums_, c.track, c.row, c.typegroup, c.finish, c.value);
    }
}

void RATINGPARSBUILDER::finish() {
    for (int t = 0; t < kCalcTracks; t++)
        for (int r = 0; r < kCalcRows && calcdata.pars.row[t][r].distance; r++) {
            PARROW& row = calcdata.pars.row[t][r];
            for (int k = 0; k < kFinishGroups; k++)
                for (int g = 0; g < kTypeGroups; g++) {
                    int32_t n = sums_->count[t][r][k][g];
                    double dev = sums_->dev[t][r][k][g];
                    // A group with nothing counted has no par, the last one
                    // too: a par of 0 would rate every outing against zero.
                    row.ratingpar[k].mean[g] = n > 0 ? float(sums_->mean[t][r][k][g]) : kMissingF;
                    row.ratingpar[k].count[g] = savecount(n);
                    row.ratingdev[k].sd[g] = dev > 0 && n > 0 ? float(std::sqrt(dev / n)) : kMissingF;
                }
        }
}

// ---- The job -------------------------------------------------------------------------------

int createratingpars() {
    calcjob.lasterror.clear();
    JOBDATABASES databases;
    if (!databases.ok()) {
        joberror(calcjob.lasterror.c_str());
        return 0;
    }
    racestate.csr = 0;
    fillparyears();
    jobform(kFormCrehist, "PURGING OLD DATA...PLEASE WAIT");
    if (!readcalcfiles(kCalcPars)) {
        calcjob.lasterror = calcdata.lasterror;
        return 0;
    }
    auto builder = std::make_unique<RATINGPARSBUILDER>();
    jobtitle("Torvane is Analyzing the RACES DATABASE to generate Track Rating Data");
    jobtitle("Torvane is Generating Race Rating Par Data");
    jobform(kFormCrehist, "SEARCHING PAST OUTINGS DATA...PLEASE WAIT");

    // The deviations come from what the means pass counted, shown as the
    // file's records would be had they been read again: at each point the
    // first pass reported, the outings it had counted by then.
    int64_t counted = 0;
    std::vector<size_t> countedat;  // outings counted at each progress point
    const int64_t read = readpass(
        store::racedb.outings, sizeof(store::OUTING),
        [&](const uint8_t* record, int64_t) {
            if (builder->addouting(*reinterpret_cast<const store::OUTING*>(record))) counted++;
        },
        [&](int64_t n) {
            countedat.push_back(builder->counted());
            jobprogress("CREATING RATING PARS: %lld OUT OF %lld OUTINGS PROCESSED", (long long)counted,
                        (long long)n);
        });
    builder->fold();

    jobtitle("Torvane is Analyzing the OUTINGS DATABASE for STD DEV Data");
    jobform(kFormCrehist, "CREATING STANDARD DEVIATION DATA...PLEASE WAIT");
    if (read >= 0)
        deviationsbyreport(
            countedat, builder->counted(), [&](size_t from, size_t to) { builder->adddeviations(from, to); },
            "CREATING STANDARD DEVIATIONS - %lld OUTINGS PROCESSED");
    if (jobcut()) return 0;
    builder->finish();

    if (!savecalcdata(kCalcPars)) {
        calcjob.lasterror = calcdata.lasterror;
        joberror(calcjob.lasterror.c_str());
        return 0;
    }
    if (!jobbatch()) {
        jobfield(kFieldStatus, "Race Rating Data created...Click a Mouse Button");
        jobclick();
    }
    return 1;
}

} // namespace engine
