// fixturegen: a deterministic synthetic race database for tests, benchmarks
// and the demo. It writes through the store's keyed record operations into
// the home folder ($TORVANE_HOME): cards of races with results and payoffs
// at several tracks, starters whose histories run over several tracks and
// distances, workouts, namesakes (two horses of one name told apart by their
// identity text), "dbtracks", and calculated-data files built from the
// generated outings.
//
// The same spec always gives the same files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixturegen {

// The generator's version: raised whenever the same spec gives other
// records, so a database kept from an earlier run (a benchmark's) is made anew.
constexpr int kVersion = 2;

struct FIXTURESPEC {
    int races = 2000;          // races in all
    int tracks = 6;            // tracks racing (1..20), each a card a day
    int racespercard = 9;      // cards hold this many races, give or take one
    int minrunners = 6;        // runners of a race: minrunners .. maxrunners, most
    int maxrunners = 12;       // often about the middle (minrunners 2 or more, maxrunners 14 at most)
    int runsperhorse = 50;     // mean outings per horse: sets the horse pool
    int workoutsperrun = 1;    // workouts before each race run (0..3)
    uint64_t seed = 1;
    std::string startdate = "20220101";
    bool calcdata = true;      // also write the four calculated-data files
};

struct FIXTURESUMMARY {
    int races = 0, outings = 0, workouts = 0, horses = 0, scratches = 0;
    std::string firstdate, lastdate;
    std::vector<std::string> tracks;      // 3-character codes used
    std::string fullrace;                 // key of the last race of maxrunners runners
    std::vector<std::string> namesakes;   // names carried by two horses
};

// Deletes any race databases of the home folder and writes new ones. 1 done;
// 0 with the reason in error.
int generate(const FIXTURESPEC& spec, FIXTURESUMMARY& summary, std::string& error);

} // namespace fixturegen
