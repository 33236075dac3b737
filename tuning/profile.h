// The track profile as start-up loads it, the back-test settings the
// settings line "dbparms.fil" keeps (fields 1, 3, 4, 5, 9 and 10), and the
// wager-log setting the scripts set.
//
// The profile image itself, its folder and file name live in the engine
// (engine/tuningiface.h: engine::tuning.profile, profilefolder,
// profilename), which reads the image in place and writes it
// (engine::saveprofile); loadprofile is its reading half.
#pragma once

#include <cstdint>
#include <string>

namespace tuning {

// The back-test settings. Lives for the whole run; tests reset it by
// assigning a fresh instance.
struct TUNESTATE {
    uint8_t dateorder = 0;        // back-test date order: 1 forward, 0 backward
    int16_t surfacefilter = 0;    // race filter of the track profile: surface
    int16_t distancefilter = 0;   // distance classes: 2 sprint/route, 3 short/long sprint/route
    int16_t gradefilter = 0;      // race filter: grade
    int32_t backtestraces = 0;    // races a back-test takes
    int16_t backtestoption = 0;   // back-test option
    std::string loadedpath;       // the profile file loadprofile last read ("" none)
    uint8_t wagerlog = 0;         // wager log: 0 none, 1 hits, 2 hits and losing bets ("wagerlog.fil")
    uint8_t wagerlogdisplay = 0;  // 1: the wager log is opened after the test
};
extern TUNESTATE tunestate;

// Reads the chosen profile file (engine::profilepath) when its path differs
// from the one read last: the 1895 bytes become the profile image, and its
// filter bytes 0..25 the current past-performance filter, the reverse of
// engine::saveprofile. Returns 1 when it read a profile; 0 when none is
// chosen, the path is the one read last, or the file does not hold a whole
// profile (the settings then stay as they were, and a later call tries
// again).
int loadprofile();

} // namespace tuning
