// Rating pars: per track, distance, finish group and race-type group, the
// mean and deviation of the outings' final-time percentile byte, kept in the
// last 162 bytes of each PARROW of "alltracksdata.fil". The all-finishers
// mean is the par of the class ratings.
//
// RATINGPARSBUILDER does the arithmetic over outings handed to it (a means
// pass, the folding of thin groups, a deviation pass, a finish) in the rows
// that createpars made; createratingpars is the job over the outing file.
#pragma once

#include <cstddef>
#include <memory>

#include "engine/calcdata.h"
#include "store/records.h"

namespace engine {

class RATINGPARSBUILDER {
public:
    // Clears the rating-par area of every row of every track.
    RATINGPARSBUILDER();
    ~RATINGPARSBUILDER();

    // Means pass: adds the final-time percentile to the groups the outing is
    // in, at the row of its distance (rows are never made here). True when
    // the outing passed the par filters.
    bool addouting(const store::OUTING& outing);
    // Folds each race-type group whose mean is below the next group's into
    // it (g = 0, then 1); a group without outings reads -999.
    void fold();
    // Deviation pass: the squared distance from the mean of the first group
    // from the outing's own on that was not folded away.
    void adddeviation(const store::OUTING& outing);
    // The deviation pass over the outings addouting counted, [from, to) of
    // them in the order they came, as adddeviation of each would make it:
    // the outing file need not be read a second time. (A builder given its
    // outings by adddeviation does not call this too.)
    size_t counted() const;
    void adddeviations(size_t from, size_t to);
    // Means, saturated counts and deviations into the rows.
    void finish();

private:
    struct SUMS;
    std::unique_ptr<SUMS> sums_;
};

// The job: reads "alltracksdata.fil" (does nothing when it is missing or of
// another size), passes over the outing file once and writes the file back.
// Returns 1, 0 when it did nothing or the write failed (calcjob.lasterror).
int createratingpars();

} // namespace engine
