// The calculated data: four tables that the system learns from its own race
// and outing databases, each the exact memory image of one file of the home
// folder, read and written whole.
//
//   file                     bytes      table
//   "alltracksdata.fil"      6,897,324  PARHEAD + 100 x 22 PARROW
//   "alltrackstsidata.fil"     275,400  100 x 34 class-bucket bytes + 100 TSIBLOCK
//   "efficiency.fil"         3,489,200  100 x 22 EFFROW
//   "distribution.fil"       8,980,400  100 x 22 DISTROW
//
// The outer index is the track slot 0..99, the row of the track in the track
// table (store::trackindex); slots of tracks that never occur stay zero. Each
// track block holds 22 distance rows keyed by their first field, a signed
// distance in yards (negative for turf). A row of distance 0 is empty and the
// rows in use come first, so a lookup stops at the first 0; builders sort the
// used rows by signed distance, turf first.
//
// Everything is little-endian (checked in store/records.h), floats are IEEE
// singles; a missing float is -999 and a missing byte 128. Reserved areas
// carry no meaning and are written as zero by new builds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/records.h"

namespace engine {

constexpr int kCalcTracks = 100;   // track slots (the rows of the track table)
constexpr int kCalcRows = 22;      // distance rows per track
constexpr int kFinishGroups = 3;   // 0 winners, 1 first four, 2 all finishers
constexpr int kTypeGroups = 3;     // race-type groups: 0 G1-G3, 1 N T TR A R, 2 S CO C M

// ---- alltracksdata.fil ------------------------------------------------------

// The 55 values of a finish group of a PARROW, in this order.
constexpr int kParValues = 55;
constexpr int kParFract = 0;   // [0..30] own time at the half-furlong points 1f .. 16f
constexpr int kParCall = 31;   // [31..38] own time at calls 1-6, stretch, finish
constexpr int kParFps = 39;    // [39..46] speed over the segment ending at calls 1-6, stretch, finish
constexpr int kParPace = 47;   // [47..54] the eight pace figures
constexpr int kParFinal = kParCall + 7;  // own final time
constexpr int kHalfFurlongPoints = 31;
// The distance in feet that a call must have exactly to count for each
// half-furlong point (note 2318 and 8918).
extern const uint16_t kHalfFurlongFeet[kHalfFurlongPoints];

#pragma pack(push, 1)

// First 2524 bytes of "alltracksdata.fil": purse statistics and track ratings.
struct PARHEAD {
    float maxpurse;                    // 0: highest purse of a counted race (starts 0)
    float minpurse;                    // 4: lowest purse (starts 9999999)
    float sumpurse;                    // 8: sum of the purses of the counted races
    int32_t races;                     // 12: number of counted races
    float meanpurse;                   // 16: mean of the per-track mean purses above 0
    float sdpurse;                     // 20: population deviation of those means
    float trackmax[kCalcTracks];       // 24: per track: highest purse
    float trackmin[kCalcTracks];       // 424: per track: lowest purse
    float tracksum[kCalcTracks];       // 824: per track: sum of purses
    int32_t trackraces[kCalcTracks];   // 1224: per track: counted races
    float trackmean[kCalcTracks];      // 1624: per track: mean purse (0 without races)
    uint8_t TRACKRATING[kCalcTracks];  // 2024: built track rating, one byte per track
    float trackrating[kCalcTracks];    // 2124: track rating in use (set at load)
};

struct PARGROUP {                 // one finish group's running means
    float mean[kParValues];       // 0 where nothing was counted
    int16_t count[kParValues];    // values counted into each mean
};

struct PARDEV {                   // one finish group's standard deviations
    uint8_t reserved[440];
    float sd[kParValues];         // 0 where nothing counted or all values equal
};

struct RATINGPAR {                // rating-par means of one finish kind, by race-type group
    float mean[kTypeGroups];      // -999 none (or folded into the next group)
    int16_t count[kTypeGroups];
};

struct RATINGDEV {                // their standard deviations
    uint8_t reserved[24];
    float sd[kTypeGroups];        // -999 none
};

// One track and distance of "alltracksdata.fil", 3134 bytes. The rating pars
// average the outings' final-time percentile byte; kind 0 winners, 1 first
// four, 2 all finishers (the class-rating par: ratingpar[2].mean at 3008).
struct PARROW {
    int16_t distance;                    // 0: yards, negative turf, 0 empty
    PARGROUP group[kFinishGroups];       // 2 + 330m
    PARDEV dev[kFinishGroups];           // 992 + 660m (deviations at 1432 + 660m)
    RATINGPAR ratingpar[kFinishGroups];  // 2972 + 18k
    RATINGDEV ratingdev[kFinishGroups];  // 3026 + 36k (deviations at 3050 + 36k)
};

struct ALLTRACKSDATA {
    PARHEAD head;
    PARROW row[kCalcTracks][kCalcRows];  // track t at 2524 + 68,948t, row r at + 3134r
};

// ---- alltrackstsidata.fil ------------------------------------------------------

constexpr int kTsiSlots = 17;    // distance slot = yards * 2 / 220 - 8 (880 yd = 0, 2640 yd = 16)
constexpr int kTsiBuckets = 10;  // class bucket = (int)class rating / 10

struct TSIBUCKET {                 // 272 bytes
    float dirtmean[kTsiSlots];     // mean final time of the winners; -999 none
    int32_t dirtcount[kTsiSlots];
    float othermean[kTsiSlots];    // other surfaces
    int32_t othercount[kTsiSlots];
};

struct TSIBLOCK {                  // 2720 bytes, one track
    TSIBUCKET bucket[kTsiBuckets];
};

struct TSIDATA {
    // Per track: [0..16] dirt, [17..33] other surfaces: the class bucket with
    // the most winners at each distance slot (lowest on a tie); 128 none.
    uint8_t topbucket[kCalcTracks][2 * kTsiSlots];
    TSIBLOCK block[kCalcTracks];   // track t at 3400 + 2720t
};

// ---- efficiency.fil ------------------------------------------------------------------

constexpr int kEffColumns = 36;  // [0..7] pace figures, [8..15] own times, [16..35] figure bytes

struct EFFGROUP {                   // 528 bytes, one race-type group (winners only)
    float mean[kEffColumns];        // float columns 0 -> -999, byte columns 0 -> 128
    int16_t count[kEffColumns];
    uint8_t reserved[168];
    float sd[kEffColumns];          // -999 none or fewer than 2 values
};

struct EFFROW {                     // 1586 bytes
    int16_t distance;               // yards, negative turf, 0 empty
    EFFGROUP group[kTypeGroups];    // 2 + 528g
};

struct EFFDATA {
    EFFROW row[kCalcTracks][kCalcRows];
};

// ---- distribution.fil -------------------------------------------------------------------

constexpr int kDistColumns = 20;  // column c = 1..20 is EFFROW byte column 15 + c
constexpr int kDistBuckets = 100;

struct DISTROW {                                  // 4082 bytes
    int16_t distance;                             // the same as the EFFROW's
    int32_t count[kDistColumns];                  // 2 + 4(c-1): values counted, 0 none
    int16_t bucket[kDistColumns][kDistBuckets];   // 82 + 200(c-1) + 2i: values equal to i
};

struct DISTDATA {
    DISTROW row[kCalcTracks][kCalcRows];
};

#pragma pack(pop)

static_assert(sizeof(PARHEAD) == 2524 && offsetof(PARHEAD, trackmax) == 24);
static_assert(offsetof(PARHEAD, trackraces) == 1224 && offsetof(PARHEAD, trackmean) == 1624);
static_assert(offsetof(PARHEAD, TRACKRATING) == 2024 && offsetof(PARHEAD, trackrating) == 2124);
static_assert(sizeof(PARGROUP) == 330 && sizeof(PARDEV) == 660);
static_assert(sizeof(PARROW) == 3134);
static_assert(offsetof(PARROW, group) == 2 && offsetof(PARROW, dev) == 992);
static_assert(offsetof(PARROW, dev) + offsetof(PARDEV, sd) == 1432);
static_assert(offsetof(PARROW, ratingpar) == 2972 && offsetof(PARROW, ratingdev) == 3026);
static_assert(offsetof(PARROW, ratingpar) + sizeof(RATINGPAR) * 2 == 3008);
static_assert(offsetof(PARROW, ratingdev) + offsetof(RATINGDEV, sd) == 3050);
static_assert(offsetof(PARROW, ratingdev) + 2 * sizeof(RATINGDEV) + 24 == 3122);
static_assert(sizeof(ALLTRACKSDATA) == 6897324 && offsetof(ALLTRACKSDATA, row) == 2524);
static_assert(sizeof(TSIBUCKET) == 272 && sizeof(TSIBLOCK) == 2720);
static_assert(sizeof(TSIDATA) == 275400 && offsetof(TSIDATA, block) == 3400);
static_assert(sizeof(EFFGROUP) == 528 && offsetof(EFFGROUP, count) == 144);
static_assert(offsetof(EFFGROUP, sd) == 384 && sizeof(EFFROW) == 1586);
static_assert(sizeof(EFFDATA) == 3489200);
static_assert(sizeof(DISTROW) == 4082 && offsetof(DISTROW, bucket) == 82);
static_assert(sizeof(DISTDATA) == 8980400);

// ---- The tables in memory -------------------------------------------------------------

constexpr const char* kParsFile = "\\torvroot\\alltracksdata.fil";
constexpr const char* kTsiFile = "\\torvroot\\alltrackstsidata.fil";
constexpr const char* kEfficiencyFile = "\\torvroot\\efficiency.fil";
constexpr const char* kDistributionFile = "\\torvroot\\distribution.fil";
constexpr const char* kUserTrackRatingsFile = "\\torvroot\\usertrackratings.txt";

// The four process-wide tables, zero at start. Figure code reads them in
// place; loadcalcdata or deferloadcalcdata fills them at start-up, the
// builders rewrite them. Tests reset them with clearcalcdata() (never by
// assigning a fresh instance: the tables are too large for the stack).
struct CALCDATA {
    ALLTRACKSDATA pars;
    TSIDATA tsi;
    EFFDATA eff;
    DISTDATA dist;
    int curtrack = 0;        // track slot the figure routines work on
    std::string lasterror;   // why the last load or save of a file failed
    // Files whose track slots a deferred load still owes (CalcFile bits);
    // read without a lock by usecalcdata, so it is atomic.
    std::atomic<unsigned> owed{0};
};
extern CALCDATA calcdata;

// Zeroes the four tables and the state; whatever a deferred load still owed
// is dropped.
void clearcalcdata();

// Which files loadcalcdata and savecalcdata touch.
enum CalcFile : unsigned {
    kCalcPars = 1,          // alltracksdata.fil
    kCalcTsi = 2,           // alltrackstsidata.fil
    kCalcEfficiency = 4,    // efficiency.fil
    kCalcDistribution = 8,  // distribution.fil
    kCalcAll = 15,
};

// Reads the chosen files whole into their tables, in the start-up order:
// "alltracksdata.fil" and "alltrackstsidata.fil"; then (with the pars) the
// track ratings in use are set from the built TRACKRATING bytes and
// "usertrackratings.txt" is applied; then "efficiency.fil" and
// "distribution.fil". A missing file leaves its table as it was. A file
// whose size is not its table's is not read (its table is left as it was)
// and counts as a failure. Returns 1, or 0 when some file existing could not
// be read whole (calcdata.lasterror names it).
int loadcalcdata(unsigned files = kCalcAll);

// The start-up load, put off until the tables are used, so a run that
// reads no figures reads no calculated data. It opens the chosen files now
// and checks their sizes as loadcalcdata does (a missing file is passed
// over; one of another size is not read and counts as a failure), reads the
// small parts whole (the pars head, whose track ratings are then widened and
// the user's applied, and the TSI top buckets), and keeps the files open:
// the track slots' rows are read from them the first time usecalcdata asks
// for them. So every row is read as the file stood at start-up, even when a
// builder has since replaced it. Returns as loadcalcdata.
int deferloadcalcdata(unsigned files = kCalcAll);

// Code about to read or rewrite the rows of the chosen files asks for them
// here first: with a track slot, that slot's rows; without, every slot's.
// Whatever of them a deferred load still owes is read then (safe from
// several threads at once). Costs one atomic read when nothing is owed.
// The pars head and the TSI top buckets are never owed.
void loadowedcalcdata(unsigned files, int track);
inline void usecalcdata(unsigned files, int track) {
    if (calcdata.owed.load(std::memory_order_acquire) & files) loadowedcalcdata(files, track);
}
inline void usecalcdata(unsigned files = kCalcAll) { usecalcdata(files, -1); }

// Reads the chosen files whole into their tables as they stand on disk: no
// track ratings are widened and no user ratings applied (the builders that
// rewrite a file read it so). Returns 1 when every chosen file was read
// whole; 0 when one is missing, of another size or unreadable (its table is
// then left as it was; calcdata.lasterror names it).
int readcalcfiles(unsigned files);

// Writes the chosen tables whole to their files, each through a temporary
// file that replaces the old one only once complete. Returns 1, or 0 on a
// failed write (the old file is then kept; calcdata.lasterror says why).
int savecalcdata(unsigned files);

// Sets each track rating in use from its TRACKRATING byte (unsigned).
void widentrackratings();

// Applies "usertrackratings.txt" when present: lines "CODE,rating". Returns
// the number of ratings set.
int applyusertrackratings();
// The same over a text (for tests and tools).
int applyusertrackratingstext(std::string_view text);

// The row of a signed distance (yards, negative turf) among the used rows of
// a track, or -1. Stops at the first empty row.
int findcalcrow(const PARROW (&rows)[kCalcRows], int signeddistance);
int findcalcrow(const EFFROW (&rows)[kCalcRows], int signeddistance);

// The race-type group of a race type code: 0 for "G1" "G2" "G3", 1 for "N"
// "T" "TR" "A" "R" ("G" alone counts as "N"), 2 for "S" "CO" "C" "M"; -1 for
// any other code. The code is the 2-character field (zero- or blank-padded).
int racetypegroup(const char (&type)[2]);
// Rating band of each group: base .. base + span.
constexpr float kGroupBase[kTypeGroups] = {80, 50, 0};
constexpr float kGroupSpan[kTypeGroups] = {20, 30, 50};

// The track rating in use for a track code, or -999 when the code is not in
// the track table.
float trackratingof(std::string_view trackcode);

} // namespace engine
