// Efficiency and distribution: "efficiency.fil" (per track, distance and
// race-type group, the means and deviations of 36 figures of the winners) and
// "distribution.fil" (per track and distance, how often each value 0..99 of
// 20 byte figures occurred among all counted outings; for the figures that
// percentile places through a distribution, the value counted is the
// figure's normal-table percentile, the kind of value percentile places).
//
// EFFBUILDER does the arithmetic over outings handed to it (a pass for the
// means and distributions, a deviation pass, a finish); createefficiency is
// the job over the outing file.
#pragma once

#include <memory>

#include "engine/calcdata.h"
#include "store/records.h"

namespace engine {

// The value of efficiency column c (0..35) of an outing: [0..7] the pace
// figures, [8..15] the own call times, [16..27] the bytes at 200..211,
// [28..35] the pace percentile bytes. Distribution column c (1..20) is
// efficiency column 15 + c.
constexpr int kEffFloatColumns = 16;
float effvalue(const store::OUTING& outing, int column);

// What the distributions count of each counted outing: the record's bytes
// at 200..211 and 365..372, or the normal-table percentiles of its figures
// (normalpercentiles, engine/outingfigures.h) against the pars in memory.
// The job counts the percentiles: a distribution of the bytes the last
// refiguring placed through the distributions would feed the next one, and
// refiguring the same outings would change their figures every time.
// The record's bytes are counted only where a caller asks for them.
enum class DISTVALUES { RecordBytes, NormalPercentiles };

class EFFBUILDER {
public:
    // Clears both tables.
    explicit EFFBUILDER(DISTVALUES values = DISTVALUES::NormalPercentiles);
    ~EFFBUILDER();

    // First pass: makes the row of the outing's distance when the track has
    // fewer than 22; winners add to the means of their race-type group (the
    // record's bytes), every counted outing to the distribution (the values
    // the builder was made to count). True when the outing passed the
    // filters.
    bool addouting(const store::OUTING& outing);
    // addouting in steps, for a pass that works out the distributions'
    // values of many outings at once on several threads: addmeans does all
    // of it but the distribution (its result is addouting's) and says where
    // the outing's values are counted (row -1: nowhere); distvalues works
    // them out (those the builder was made to count) and changes nothing;
    // adddistribution counts them there. The counts come out the same
    // whatever the order the values are counted in.
    struct DISTPLACE {
        int track = -1, row = -1;
    };
    bool addmeans(const store::OUTING& outing, DISTPLACE& place);
    void distvalues(const store::OUTING& outing, int track, uint8_t (&values)[kDistColumns]) const;
    void adddistribution(DISTPLACE place, const uint8_t (&values)[kDistColumns]);
    // Deviation pass over the winners, in rows that exist only.
    void adddeviation(const store::OUTING& outing);
    // The deviation pass over the winners addouting counted, [from, to) of
    // them in the order they came, as adddeviation of each would make it:
    // the outing file need not be read a second time. (A builder given its
    // outings by adddeviation does not call this too.)
    size_t winners() const;
    void adddeviations(size_t from, size_t to);
    // Means (0 becomes missing), saturated counts, deviations, and the rows
    // of every track sorted by signed distance with their distributions.
    void finish();
    // The highest row index used (0..21).
    int highestrow() const { return highest_; }

private:
    struct SUMS;
    std::unique_ptr<SUMS> sums_;
    DISTVALUES values_;
    int highest_ = 0;
};

// The job: one pass over the outing file; writes "efficiency.fil" and
// "distribution.fil". Returns 1, or 0 when the databases could not be held
// or a file could not be written (calcjob.lasterror says why).
int createefficiency();

} // namespace engine
