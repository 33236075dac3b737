// Track ratings and pars: "alltracksdata.fil" (purse statistics, track
// ratings, the pars of the three finish groups with their deviations) and
// "alltrackstsidata.fil" (class-level final times of the winners), built from
// the whole race and outing databases.
//
// PARSBUILDER does the arithmetic over records handed to it, in three passes
// (races; outings for the means; outings again for the deviations) and a
// finish; createpars is the job that feeds it the data files.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/calcdata.h"
#include "store/records.h"

namespace engine {

// Whether a race counts for the track ratings: a purse of 1000..1,000,000 and
// a race type of "G1" "G2" "G3" "N" "A" "R" "T" "FT" "FL" (compared as whole
// texts, so "G" alone does not count here). 1 counts, 0 not.
constexpr float kParPurseLow = 1000.0f;
constexpr float kParPurseHigh = 1000000.0f;
int parrace(const store::RACEHEADER& race);

// The track rating of a track's mean purse, given the mean M and population
// deviation S of the tracks' mean purses: 100 - ((M + 3S) - mean) / 5000,
// truncated and kept within 0..255 (the byte it is stored in).
uint8_t trackrating(double meanpurse, double m, double s);

class PARSBUILDER {
public:
    // Clears what a build replaces: the purse statistics and built track
    // ratings (the header's first 2124 bytes; the track ratings in use stay),
    // every track block of the pars and the whole class-level table; sets the
    // lowest purses to 9999999.
    PARSBUILDER();
    ~PARSBUILDER();

    // Races pass: counts a race that parrace accepts, at a known track, in
    // one of `paryears`. True when counted.
    bool addrace(const store::RACEHEADER& header);
    bool addrace(const store::RACE& race) { return addrace(race.header); }
    // Mean purses per track and overall.
    void finishraces();
    // Par pass: the class-level final time of a winner and the running means
    // of each finish group the outing is in. Makes the distance row when the
    // track has fewer than 22. True when the outing counted.
    bool addouting(const store::OUTING& outing);
    // Deviation pass: the squared distances from the means, in rows that
    // exist only.
    void adddeviation(const store::OUTING& outing);
    // Class-level means and top buckets, deviations, track ratings, and the
    // rows of every track sorted by signed distance.
    void finish();

private:
    struct SUMS;
    std::unique_ptr<SUMS> sums_;
    // Index of the row of a track for a signed distance; -1 when the track
    // has none (and, with make, no free row is left).
    int rowof(int track, int distance, bool make);
    // The values an outing adds to its finish groups; NaN where it adds none.
    static void values(const store::OUTING& o, double (&v)[kParValues]);
};

// The job: reads the race data file and the outing data file twice, writes
// "alltracksdata.fil" and "alltrackstsidata.fil". Fills `paryears` when all
// five are 0. Returns 1, or 0 when the databases could not be held or a file
// could not be written (calcjob.lasterror says why).
int createpars();

// Sorts the used rows of a track by signed distance, ascending, stopping at
// the first empty row. The EFFROW variant moves each DISTROW with its row.
void sortcalcrows(PARROW (&rows)[kCalcRows]);
void sortcalcrows(EFFROW (&rows)[kCalcRows], DISTROW (&dist)[kCalcRows]);

} // namespace engine
