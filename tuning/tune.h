// Tuning: the captured races of a tuning run, their replay at the weights
// of the moment, and the two searches over the weights (single tune and
// SuperTune).
//
// Rating a stored race is slow, so a tuning run rates each selected race
// once, through the back-test driver in tune mode 3, and keeps only what the
// weighting needs: which slots are excluded, the 0..100 scaled value of
// every factor (standard method) or column (custom method) of every slot,
// and the race's finish positions and payoffs. A replay re-rates every
// captured race from these numbers alone and recomputes the statistics of
// tuning/backstats.h, so that the target value of a weight setting costs one
// pass over memory: no database, no allocation.
//
// One captured race, TUNERACE, in the form of the method kind at capture
// time (the buffer holds one form only), little-endian:
//
//   offset  size      field
//   0       24        excluded, one byte per slot (1 = left out)
//   24      768/672   values f32[columns][24]: 8 custom columns, or the 7
//                     standard factors POWER, E1, E2, LATE, DL-SR, DRF-SR,
//                     TV-RT; 0..100, lower is better
//   792/696 76        the result block (TUNERESULT): finish u8[24], the
//                     nine win/place/show payoffs f32[3][3] as the trailer
//                     keeps them, a spare f32 (custom: 0; standard: the
//                     trailer's quinella, the float before the first exotic),
//                     and the exacta, trifecta and superfecta payoffs f32[3]
//   868/772           record size: custom / standard
//
// The tuning hook `supertunemode` (filled into engine::tuninghooks by the
// shell's wiring) is how the rating code and the back-test driver reach
// capture (mode 1), SuperTune (2) and single tune (3).
//
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/ratedrace.h"
#include "store/records.h"

namespace tuning {

#pragma pack(push, 1)
struct TUNERESULT {
    uint8_t finish[store::kSlots];  // 0: finish position per slot (0 none)
    float pays[3][3];               // 24: win, place, show of the first three finishers
    float spare;                    // 60: never read back
    float exotic[3];                // 64: exacta, trifecta, superfecta
};
template <int Columns> struct TUNERACEFORM {
    uint8_t excluded[store::kSlots];       // 0
    float values[Columns][store::kSlots];  // 24
    TUNERESULT result;
};
#pragma pack(pop)
using TUNERACE = TUNERACEFORM<engine::kColumns>;     // a custom method
using TUNERACESTD = TUNERACEFORM<engine::kFactors>;  // the standard method
static_assert(sizeof(TUNERESULT) == 76 && offsetof(TUNERESULT, spare) == 60);
static_assert(sizeof(TUNERACE) == 868 && offsetof(TUNERACE, result) == 792);
static_assert(sizeof(TUNERACESTD) == 772 && offsetof(TUNERACESTD, result) == 696);

// Screens and texts.
constexpr const char* kSuperTuneForm = "supermsg.tmp";  // text fields 1 and 2: the two lines
constexpr int kTuneRacesLine = 3;  // both forms: the races the target values stand on
constexpr const char* kSingleTuneForm = "sngltune.tmp";
constexpr const char* kSuperTuneMode = "SUPERTUNE MODE";
constexpr const char* kSingleTuneMode = "SINGLE-TUNE MODE";
constexpr const char* kCannotSuperTune = "Torvane is UNABLE to SUPERTUNE, Please reduce the number of races";
constexpr const char* kCannotFree = "Torvane could not FREE the SUPERTUNE BUFFER...EXIT and RESTART Torvane";
constexpr const char* kSingleTuneDone = "SINGLE VALUE TUNING IS COMPLETE!";
// The status line a search ends with (the kind, SUPERTUNE or SINGLE TUNE,
// then the best target and its races).
constexpr const char* kTuneDone = "%s COMPLETE - BEST TARGET VALUE %2.2f OVER %d RACES";
constexpr const char* kTuneStopped = "%s STOPPED BY THE USER - BEST TARGET %2.2f OVER %d RACES";
// Where a search stands while it runs: SuperTune's on the first line of
// "supermsg.tmp", single tune's on the status line (its screen comes at
// the end).
constexpr const char* kSuperTunePlace = "ESC OR A CLICK STOPS SUPERTUNE - PASS %d, WEIGHT %d OF %d AT %d";
constexpr const char* kSingleTunePlace = "ESC OR A CLICK STOPS SINGLE TUNE - WEIGHT %d AT %d OF %d";
constexpr int kDefaultPrecision = 10;
constexpr int kTrialTop = 100;  // every search tries the whole values 0..100

// The capture buffer: one block sized for the race list, its used length,
// and the replay's position in it.
struct CAPTUREBUFFER {
    std::unique_ptr<uint8_t[]> block;
    size_t size = 0;       // bytes of the block
    size_t used = 0;       // bytes captured; 0 = the next capture starts a run
    size_t position = 0;   // the record being replayed, in bytes
    int16_t form = 0;      // METHODTYPE of the captured races (1 or 2)
    uint8_t failalloc = 0; // fault injection for tests: the next tunealloc fails
};

// Tuning's state. The capture buffer lives from the first capture of a
// tuning run to the next run's first capture; the precision and the tuned
// weight are the user's settings for the whole program run. Tests reset it by
// assigning a fresh instance.
struct TUNINGRUN {
    CAPTUREBUFFER capture;
    // SuperTune stops after this many passes in a row without a new best
    // (menu 40160, the SuperTune panel, SET SUPERTUNE_PRECISION).
    int16_t supertuneprecision = kDefaultPrecision;
    // The weight single tune moves: its index among the current method's
    // weights (the seven standard weights, or the eight column weights).
    uint8_t tunedweight = 0;
    int64_t replays = 0;   // replays made since the program started
};
extern TUNINGRUN tunerun;

// ---- The hook and the capture --------------------------------------------------------

// 1: after a counted race of the collection run (the culling test), when no
// search is armed and the tune mode is 3, captures the race by METHODTYPE
// (1 standard, 2 custom; other kinds capture nothing). 2: arms the search,
// "SUPERTUNE MODE", the screen "supermsg.tmp", then SuperTune by METHODTYPE.
// 3: arms the search, "SINGLE-TUNE MODE", then single tune.
void supertunemode(int mode);

// Appends the race in the race image and the rated race as one TUNERACE
// (custom) or TUNERACESTD (standard), unless the day and race filter of the
// target letter drops it or the block has no room left. The first capture of
// a run (used length 0) sizes the block for the races of the back-test's race
// list (backteststate.listcount); an
// allocation that fails shows kCannotSuperTune, disarms the search and drops
// the race.
void tunecapture();
void tunecapturestd();

// True when the target letter's day and race set lets the race (its number
// and date YYYYMMDD) into the capture: 'E'..'G' the first set, 'H'..'J' the
// second, other letters every race.
bool capturefilter(char letter, int racenumber, const char* date);

// Allocates the capture block of `size` bytes, freeing one left over; false
// when it fails (the buffer is then empty). tunefree releases it; a release
// that fails shows kCannotFree and the program goes on.
bool tunealloc(size_t size);
void tunefree();

// Empties the capture buffer: the used length back to 0, so that the next
// capture starts a new run (the back-test driver's end, a FORWARD list).
void clearcapture();
// The one way a tuning run is called off: tune mode 0 and the capture
// buffer emptied.
void tuningoff();

// ---- The replay -------------------------------------------------------------------------

// Replays every captured race at the current weights after tunestatsreset;
// afterwards the target value reflects them. The replay leaves the float
// ranks in engine::rated.race.rank, the byte ranks in engine::rated.rankbyte
// and the last captured race's result block in the race image's trailer.
void tunereplay();
void tunereplaystd();
// The replay of the captured form.
void replay();

// Clears the race count, the bet counter, both wagers' net, lowest net, hits
// and bets, the score-by-rank sums, the win counts and every per-rank tally.
void tunestatsreset();

// Copies a captured result block into the race image's trailer: finish
// positions, the nine payoffs and the three exotic payoffs (not the spare).
void tunerestoreresult(const TUNERESULT& block);

// ---- The searches -------------------------------------------------------------------------

// Single tune: every whole value 0..100 of the tuned weight, the best (the
// lower on equal targets) kept with its statistics; the result screen
// "sngltune.tmp" waits for a click. A click or Esc stops it with the best
// value tried so far, without the screen: the status line says so
// (kTuneStopped, also in backteststate.closing, with backteststate.stopped
// set).
void singletune();
void singletunestd();
// SuperTune: the coordinate search over every weight of the method not
// locked (below 0), passes from a common value, sweeps until no weight moves,
// up to 101 passes and until `supertuneprecision` passes bring no new best;
// a click or Esc stops it with the best setting found. The result on
// "supermsg.tmp"; the status line over it says how it ended (kTuneDone or
// kTuneStopped, also in backteststate.closing, with
// backteststate.stopped set when stopped). No line is kept for the card,
// whose first heading line the status line would cover.
void supertune();
void supertunestd();

// What a search moves and how it judges a setting; the searches above fill
// it from the track profile, tests give their own trial.
struct TUNESEARCH {
    int factors = 0;
    float weight[engine::kColumns] = {};     // in list order: the weights at the start, then left
    float statistic[engine::kColumns] = {};  // each factor's win% of the collection run (orders 1, 2)
    uint8_t order = 0;                       // 0 list, 1 highest first, 2 lowest first, 3 list
    int precision = kDefaultPrecision;
    float start = 0;                         // the target value before the search (SuperTune)
    std::function<float(const float* weight)> trial;  // replays at the weights; the target value
    // The lines of "supermsg.tmp" (empty: nothing shown) and the input pump
    // (empty: no click ever comes; true on a click).
    std::function<void(int line, const char* text, bool blink)> show;
    std::function<bool()> clicked;
    // Called before every trial of a search with the pass (0 for single
    // tune), the place in the search order (0 the first; single tune: the
    // weight tuned) and the value to try; true when the search is to stop.
    // It decides itself how often it shows where the search stands and
    // looks at the input (empty: never stops).
    std::function<bool(int pass, int place, int value)> tick;
};
// How often the tuning screen's tick shows the search's place and looks for
// a click or Esc: a trial replays every captured race, so a pass over many
// races takes seconds.
constexpr int64_t kTuneTickMs = 250;
// The outcome of a search, for the caller's screen and for tests.
struct SEARCHRESULT {
    float best = 0;         // the best target found
    int passes = 0;         // SuperTune passes begun
    int64_t trials = 0;     // trials made (replays)
    bool stopped = false;   // a click ended it
};
// The search order: entry k is the list index of the k-th factor searched
// (option 1 by descending, 2 by ascending statistic, ties in list order).
void searchorder(const TUNESEARCH& s, int* order);
// Single tune of factor `factor`; SuperTune of every factor not below 0.
// Both leave the weights in s.weight, replayed last; stopped by the tick,
// the best setting tried so far.
SEARCHRESULT singlesearch(TUNESEARCH& s, int factor);
SEARCHRESULT supersearch(TUNESEARCH& s);

} // namespace tuning
