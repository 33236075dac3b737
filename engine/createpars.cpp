// Track ratings and pars.
//
// Means are kept as sums and counts in double precision and 32-bit counts
// while the passes run (a million outings would round a float running mean
// and overflow the 16-bit counts of the file); finish() stores them as the
// file's floats and saturated 16-bit counts.
#include "engine/createpars.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/calcjob.h"
#include "engine/raceimage.h"
#include "platform/files.h"
#include "store/racedb.h"
#include "store/reftables.h"

namespace engine {

namespace {

using store::kMissingF;

// The starting low purse: above any purse a counted race can have, so the first race's purse
// replaces it through std::min in addrace, while a track with no counted race keeps it.
constexpr float kNoLowPurse = 9999999.0f;
// The header bytes a build clears: the purse statistics and the built track
// ratings, up to the track ratings in use.
constexpr size_t kParHeadCleared = offsetof(PARHEAD, trackrating);
// The build fails here when the header fields before trackrating change size, so the constructor's
// clear can never reach the track ratings in use.
static_assert(kParHeadCleared == 2124);

// A float a pass takes: a real number above 0.
inline bool positive(float v) { return std::isfinite(v) && v > 0; }

// Up to 6 half-furlong points, 8 call times and 16 speeds and pace figures.
struct PARVALUES {
    // At most 6 + 8 + 16 = 30 values per outing. index is each value's slot among the kParValues
    // of a finish group, and n is how many are filled.
    int n = 0;
    uint8_t index[30];
    double value[30];
    void add(int i, float v) {
        index[n] = uint8_t(i);
        value[n++] = v;
    }
};

// Gathers an outing's par values in three runs. First, the own time at each of calls 1-6 whose
// distance equals a half-furlong point goes to kParFract + point. Next come the eight own times at
// kParCall + i, then eight segment speeds and eight pace figures at kParFps + i. Only finite
// values above 0 are added; a skipped one does not end its run.
void parvalues(const store::OUTING& o, PARVALUES& out) {
    for (int k = 0; k < 6; k++) {
        int feet = int16_t(o.calldist[k]);
        // The int16_t cast makes "none" (-999) negative, so the first call without a distance ends
        // the first run, even if later calls have one.
        if (feet < 1) break;
        for (int j = 0; j < kHalfFurlongPoints; j++) {
            if (kHalfFurlongFeet[j] != feet) continue;
            float t = o.owntime[k];
            if (positive(t)) out.add(kParFract + j, t);
            // A call matches at most one point.
            break;
        }
    }
    for (int i = 0; i < 8; i++) {
        float t = o.owntime[i];
        if (positive(t)) out.add(kParCall + i, t);
    }
    for (int i = 0; i < 16; i++) {
        float v = i < 8 ? o.segspeed[i] : o.pacefig[i - 8];
        if (positive(v)) out.add(kParFps + i, v);
    }
}

} // namespace

// Returns 1 for a race whose purse lies within kParPurseLow..kParPurseHigh and whose type, with
// trailing blanks trimmed, is in the list. Written as a negated range test, the purse check also
// refuses NaN.
int parrace(const store::RACEHEADER& race) {
    float purse = race.purse;
    if (!(purse >= kParPurseLow && purse <= kParPurseHigh)) return 0;
    static constexpr const char* kTypes[] = {"G1", "G2", "G3", "N",  "A", "R",
                                             "T",  "N",  "N",  "FT", "FL"};
    std::string_view type = store::fieldtext(race.racetype);
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    for (const char* t : kTypes)
        if (type == t) return 1;
    return 0;
}

// meanpurse is one track's mean; m and s are the mean and deviation over all tracks. With m =
// 20000 and s = 5000, a track mean of 10000 gives 100 - (35000 - 10000) / 5000 = 95, and 40000
// gives 101. NaN or a result of 0 or below gives 0; 255 or above gives 255.
uint8_t trackrating(double meanpurse, double m, double s) {
    double r = 100.0 - ((m + 3.0 * s) - meanpurse) / 5000.0;
    if (!std::isfinite(r) || r <= 0) return 0;
    if (r >= 255) return 255;
    return uint8_t(r);  // truncated toward zero
}

// ---- The builder ------------------------------------------------------------------------

struct PARSBUILDER::SUMS {
    // All sums are kept in doubles, and dev holds the squared differences from the means, which
    // adddeviation adds in the second outing pass.
    double pursesum = 0;
    double tracksum[kCalcTracks] = {};
    // Class-level final times: [track][bucket][0 dirt, 1 other][slot].
    double tsisum[kCalcTracks][kTsiBuckets][2][kTsiSlots] = {};
    int32_t tsicount[kCalcTracks][kTsiBuckets][2][kTsiSlots] = {};
    // The 55 values of each finish group of each row.
    double sum[kCalcTracks][kCalcRows][kFinishGroups][kParValues] = {};
    int32_t count[kCalcTracks][kCalcRows][kFinishGroups][kParValues] = {};
    double dev[kCalcTracks][kCalcRows][kFinishGroups][kParValues] = {};
};

// Loads the pars and TSI tables, then clears the header up to the ratings in use, all rows and all
// TSI data. The purse minimums start high, for each track up to the first empty code of the track
// table.
PARSBUILDER::PARSBUILDER() : sums_(std::make_unique<SUMS>()) {
    usecalcdata(kCalcPars | kCalcTsi);
    ALLTRACKSDATA& pars = calcdata.pars;
    std::memset(&pars.head, 0, kParHeadCleared);
    std::memset(&pars.row, 0, sizeof pars.row);
    std::memset(&calcdata.tsi, 0, sizeof calcdata.tsi);
    pars.head.minpurse = kNoLowPurse;
    for (int t = 0; t < kCalcTracks && store::TRACKTABLE[t].code[0]; t++)
        pars.head.trackmin[t] = kNoLowPurse;
}

PARSBUILDER::~PARSBUILDER() = default;

// Counts a race only when parrace accepts it, the first three key bytes name a track slot, and the
// date at key + 4 falls in a par year. Returns whether it was counted.
bool PARSBUILDER::addrace(const store::RACEHEADER& h) {
    if (!parrace(h)) return false;
    const char code[3] = {h.key[0], h.key[1], h.key[2]};
    int t = trackslotof(code);
    if (t < 0 || !isparyear(dateyear(h.key + 4))) return false;
    PARHEAD& head = calcdata.pars.head;
    float purse = h.purse;
    head.races++;
    sums_->pursesum += purse;
    head.trackraces[t]++;
    sums_->tracksum[t] += purse;
    head.maxpurse = std::max(head.maxpurse, purse);
    head.minpurse = std::min(head.minpurse, purse);
    head.trackmax[t] = std::max(head.trackmax[t], purse);
    head.trackmin[t] = std::min(head.trackmin[t], purse);
    return true;
}

// Must follow the last addrace and come before finish, which replaces meanpurse. A track without
// races keeps a mean of 0, so finish leaves it out of the spread.
void PARSBUILDER::finishraces() {
    PARHEAD& head = calcdata.pars.head;
    head.sumpurse = float(sums_->pursesum);
    for (int t = 0; t < kCalcTracks; t++) {
        head.tracksum[t] = float(sums_->tracksum[t]);
        if (head.trackraces[t] > 0) head.trackmean[t] = float(sums_->tracksum[t] / head.trackraces[t]);
    }
    // Replaced by the mean of the track means when the build finishes.
    if (head.races > 0) head.meanpurse = float(sums_->pursesum / head.races);
}

// Rows fill from the front. Returns the row with this distance or, when make is set, claims and
// clears the first empty row. Returns -1 when the distance is absent and either make is unset or
// all kCalcRows rows hold other distances.
int PARSBUILDER::rowof(int track, int distance, bool make) {
    PARROW(&rows)[kCalcRows] = calcdata.pars.row[track];
    for (int r = 0; r < kCalcRows; r++) {
        if (rows[r].distance == distance) return r;
        if (rows[r].distance == 0) {
            if (!make) return -1;
            std::memset(&rows[r], 0, sizeof rows[r]);
            rows[r].distance = int16_t(distance);
            return r;
        }
    }
    return -1;
}

// parouting filters the outing and gives its track, distance, yards and finish. A winner's final
// time also goes to the class-level sums. For example, class rating 87.4 gives bucket 8, and 1320
// yards gives slot 2640 / 220 - 8 = 4; a surface of 'D' or 'd' is dirt (0), any other is 1.
bool PARSBUILDER::addouting(const store::OUTING& o) {
    PAROUTING p;
    if (!parouting(o, p)) return false;
    if (p.finish == 1) {
        float classrating = o.classrating;
        float finaltime = o.winnertime[store::kTimeFinish];
        if (std::isfinite(classrating) && std::fabs(classrating) < 1e6f && positive(finaltime)) {
            // int() truncates toward zero, so a rating of -9.9 also gives bucket 0, while -10
            // gives -1 and is skipped.
            int bucket = int(classrating) / 10;
            int slot = p.yards * 2 / 220 - 8;
            int surface = o.surface == 'D' || o.surface == 'd' ? 0 : 1;
            if (bucket >= 0 && bucket < kTsiBuckets) {
                sums_->tsisum[p.track][bucket][surface][slot] += finaltime;
                sums_->tsicount[p.track][bucket][surface][slot]++;
            }
        }
    }
    int r = rowof(p.track, p.distance, true);
    // With every row taken, the outing adds nothing but still counts toward createpars' progress
    // figure.
    if (r < 0) return true;
    PARVALUES v;
    parvalues(o, v);
    // One outing may fall in several finish groups and is summed into each.
    for (int m = 0; m < kFinishGroups; m++) {
        if (!infinishgroup(p.finish, m)) continue;
        double* sum = sums_->sum[p.track][r][m];
        int32_t* count = sums_->count[p.track][r][m];
        for (int i = 0; i < v.n; i++) {
            sum[v.index[i]] += v.value[i];
            count[v.index[i]]++;
        }
    }
    return true;
}

// The second pass: it needs the completed sums of addouting and never claims a row. It adds (value
// - mean)² per value, skipping slots with no count.
void PARSBUILDER::adddeviation(const store::OUTING& o) {
    PAROUTING p;
    if (!parouting(o, p)) return;
    int r = rowof(p.track, p.distance, false);
    if (r < 0) return;
    PARVALUES v;
    parvalues(o, v);
    for (int m = 0; m < kFinishGroups; m++) {
        if (!infinishgroup(p.finish, m)) continue;
        const double* sum = sums_->sum[p.track][r][m];
        const int32_t* count = sums_->count[p.track][r][m];
        double* dev = sums_->dev[p.track][r][m];
        for (int i = 0; i < v.n; i++) {
            int k = v.index[i];
            if (count[k] <= 0) continue;
            double d = v.value[i] - sum[k] / count[k];
            dev[k] += d * d;
        }
    }
}

// Turns the sums into the file's tables. The count is stored even when the mean is missing. Strict
// > keeps the lowest bucket on a tie: buckets 3 and 5 with 12 winners each leave 3.
void PARSBUILDER::finish() {
    // Class-level final times and the bucket with the most winners.
    for (int t = 0; t < kCalcTracks; t++) {
        uint8_t* top = calcdata.tsi.topbucket[t];
        std::memset(top, store::kMissingByte, 2 * kTsiSlots);
        int32_t best[2][kTsiSlots] = {};
        for (int b = 0; b < kTsiBuckets; b++) {
            TSIBUCKET& k = calcdata.tsi.block[t].bucket[b];
            for (int s = 0; s < 2; s++) {
                float* mean = s == 0 ? k.dirtmean : k.othermean;
                int32_t* count = s == 0 ? k.dirtcount : k.othercount;
                for (int d = 0; d < kTsiSlots; d++) {
                    double sum = sums_->tsisum[t][b][s][d];
                    int32_t n = sums_->tsicount[t][b][s][d];
                    count[d] = n;
                    if (sum <= 0 || n <= 0) {
                        mean[d] = kMissingF;
                        continue;
                    }
                    mean[d] = float(sum / n);
                    if (n > best[s][d]) {
                        best[s][d] = n;
                        top[s * kTsiSlots + d] = uint8_t(b);
                    }
                }
            }
        }
    }
    // Means, counts and deviations of the rows in use.
    for (int t = 0; t < kCalcTracks; t++) {
        // Only the leading rows in use, up to the first empty one.
        for (int r = 0; r < kCalcRows && calcdata.pars.row[t][r].distance; r++) {
            PARROW& row = calcdata.pars.row[t][r];
            for (int m = 0; m < kFinishGroups; m++) {
                for (int k = 0; k < kParValues; k++) {
                    int32_t n = sums_->count[t][r][m][k];
                    double dev = sums_->dev[t][r][m][k];
                    // savecount stores the 32-bit count in the file's 16-bit field. The mean is 0
                    // when there are no values; sd is the population deviation sqrt(dev / n).
                    row.group[m].count[k] = savecount(n);
                    row.group[m].mean[k] = n > 0 ? float(sums_->sum[t][r][m][k] / n) : 0.0f;
                    row.dev[m].sd[k] = n > 0 && dev > 0 ? float(std::sqrt(dev / n)) : 0.0f;
                }
            }
        }
    }
    // Track ratings from the spread of the tracks' mean purses.
    PARHEAD& head = calcdata.pars.head;
    // Mean and population deviation over the tracks with a mean purse above 0; these replace the
    // meanpurse set by finishraces.
    double total = 0;
    int n = 0;
    for (int t = 0; t < kCalcTracks; t++)
        if (head.trackmean[t] > 0) total += head.trackmean[t], n++;
    if (n > 0) {
        double m = total / n, spread = 0;
        for (int t = 0; t < kCalcTracks; t++)
            if (head.trackmean[t] > 0) spread += (head.trackmean[t] - m) * (head.trackmean[t] - m);
        double s = std::sqrt(spread / n);
        head.meanpurse = float(m);
        head.sdpurse = float(s);
        for (int t = 0; t < kCalcTracks && store::TRACKTABLE[t].code[0]; t++)
            head.TRACKRATING[t] = trackrating(head.trackmean[t], m, s);
    }
    // Rows are sorted only now, after rowof no longer needs them. Empty rows stay at the end.
    for (int t = 0; t < kCalcTracks; t++) sortcalcrows(calcdata.pars.row[t]);
}

// ---- Row order ---------------------------------------------------------------------------

template <typename ROW> static int usedrows(const ROW (&rows)[kCalcRows]) {
    int n = 0;
    while (n < kCalcRows && rows[n].distance != 0) n++;
    return n;
}

// Only the used rows are sorted; being stable, rows of equal distance keep their order.
void sortcalcrows(PARROW (&rows)[kCalcRows]) {
    int n = usedrows(rows);
    std::stable_sort(rows, rows + n,
                     [](const PARROW& a, const PARROW& b) { return a.distance < b.distance; });
}

// Repeats passes until one makes no swap.
void sortcalcrows(EFFROW (&rows)[kCalcRows], DISTROW (&dist)[kCalcRows]) {
    // Neighbour swaps keep each DISTROW beside its EFFROW (at most 22 rows).
    int n = usedrows(rows);
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int r = 0; r + 1 < n; r++) {
            if (rows[r].distance <= rows[r + 1].distance) continue;
            std::swap(rows[r], rows[r + 1]);
            std::swap(dist[r], dist[r + 1]);
            swapped = true;
        }
    }
}

// ---- The job -------------------------------------------------------------------------------

int createpars() {
    // The order is: the race pass, then finishraces, the outing pass, the deviation pass, finish,
    // and finally the save. Both outing passes must see the same outings, because deviations are
    // measured against the first pass's sums.
    calcjob.lasterror.clear();
    JOBDATABASES databases;
    if (!databases.ok()) {
        joberror(calcjob.lasterror.c_str());
        return 0;
    }
    racestate.csr = 0;
    fillparyears();
    jobform(kFormImplog, "PURGING OLD DATA...PLEASE WAIT");
    jobtitle("Torvane is Analyzing the RACES DATABASE to generate Track Rating Data");
    auto builder = std::make_unique<PARSBUILDER>();

    // The passes read the fields they need where the records lie.
    readpass(
        store::racedb.races, sizeof(store::RACE),
        [&](const uint8_t* record, int64_t) {
            // The race's header is read at the start of each race record.
            builder->addrace(*reinterpret_cast<const store::RACEHEADER*>(record));
        },
        [](int64_t n) { jobprogress("CREATING TRACK RATINGS:  %lld RACES PROCESSED", (long long)n); });
    builder->finishraces();

    jobtitle("Torvane is Analyzing the OUTINGS DATABASE to generate Par Data");
    jobform(kFormImplog, "SEARCHING PAST OUTINGS DATA...PLEASE WAIT");
    int64_t counted = 0;
    readpass(
        store::racedb.outings, sizeof(store::OUTING),
        [&](const uint8_t* record, int64_t) {
            // Only outings that parouting accepts are counted, so the progress line shows counted
            // out of read.
            if (builder->addouting(*reinterpret_cast<const store::OUTING*>(record))) counted++;
        },
        [&](int64_t n) {
            jobprogress("CREATING PARS: %lld OUT OF %lld OUTINGS PROCESSED", (long long)counted,
                        (long long)n);
        });

    jobtitle("Torvane is Analyzing the OUTINGS DATABASE for STD DEV Data");
    jobform(kFormImplog, "CREATING STANDARD DEVIATION DATA...PLEASE WAIT");
    readpass(
        store::racedb.outings, sizeof(store::OUTING),
        [&](const uint8_t* record, int64_t) {
            builder->adddeviation(*reinterpret_cast<const store::OUTING*>(record));
        },
        [](int64_t n) {
            jobprogress("CREATING STANDARD DEVIATIONS - %lld OUTINGS PROCESSED", (long long)n);
        });
    // A job that ends early (a file cut short, or the user's stop) keeps
    // the last files; they go only when the new ones are to be written.
    if (jobcut()) return 0;
    builder->finish();
    platform::deleteFile(kParsFile);
    platform::deleteFile(kTsiFile);

    // The save's reason is copied into calcjob.lasterror for the job.
    if (!savecalcdata(kCalcPars | kCalcTsi)) {
        calcjob.lasterror = calcdata.lasterror;
        joberror(calcjob.lasterror.c_str());
        return 0;
    }
    // A batch run goes on without waiting for a click.
    if (!jobbatch()) {
        jobfield(kFieldStatus, "PAR/STD DEV. Files created...Click a Mouse Button");
        jobclick();
    }
    return 1;
}

} // namespace engine
