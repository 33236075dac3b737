// What the engine needs of tuning, back-testing and wagering: the track
// profile with its weights, culling settings and filter copy, the wager
// definitions the culling test evaluates, the back-test state the rating
// routines read and write, and the switches of that subsystem.
//
// Until the tuning subsystem fills them, these are the least behaviour that
// keeps every caller correct: the default profile (nothing chosen, nothing
// loaded), no bets placed, no SuperTune capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hooks.h"
#include "store/records.h"

namespace engine {

struct PPFILTER;

constexpr int kPickRanks = 24;
constexpr int kWagerDefs = 104;
constexpr int kProfileFilterBytes = 26;  // a profile keeps filter bytes 0..25
constexpr int kResultLines = 10;         // one result line per method kind
constexpr int kResultLineBytes = 80;
// The result line of a method kind (METHODTYPE 1 standard, 2 a method
// file) is slot METHODTYPE - 1; the standard card shows slot 0. A kind out
// of range reads the nearest slot.
constexpr int resultslot(int methodtype) {
    return methodtype < 1 ? 0 : methodtype > kResultLines ? kResultLines - 1 : methodtype - 1;
}

#pragma pack(push, 1)

// A track profile, one ".DAT" file of 1895 bytes, little-endian.
struct TRACKPROFILE {
    int16_t racenumber;                            // 0: race current when written
    float weight[7];                               // 2: the standard-method factor weights
    int16_t methodtype;                            // 30: METHODTYPE when written
    uint8_t x32[370];                              // 32: reserved
    float mingap[28];                              // 402: culling gaps "AT LEAST"
    float maxgap[28];                              // 514: culling gaps "AT MOST"
    uint8_t x626[30];                              // 626: reserved
    float columnweight[8];                         // 656: custom-method column weights
    uint8_t filter[kProfileFilterBytes];           // 688: PPFILTER bytes 0..25
    uint8_t x714[180];                             // 714: reserved
    float leastscore[8];                           // 894: culling bounds "AT LEAST" by rank
    uint8_t x926[64];                              // 926: reserved
    float largestscore[8];                         // 990: culling bounds "AT MOST" by rank
    uint8_t x1022[64];                             // 1022: reserved
    char resultline[kResultLines][kResultLineBytes];  // 1086: best-run line, slot resultslot(kind)
    uint8_t sortcolumn;                            // 1886: the card's sort column byte
    uint8_t x1887[8];                              // 1887: reserved
};

// One wager definition, 400 bytes; a wager file holds 104.
struct WAGERDEF {
    char ticket[36];                 // 0: ticket text; letters after the digits list race types
    uint16_t kind;                   // 36: wager kind
    int32_t bets;                    // 38: bets placed
    float cost;                      // 42: cost of the ticket (combinations x unit)
    float lowest;                    // 46: lowest net reached
    float unit;                      // 50: unit stake
    int32_t hits;                    // 54
    float funds;                     // 58
    float net;                       // 62: net bankroll
    float roi;                       // 66
    float winpct;                    // 70
    float leastodds[kPickRanks];     // 74: least odds by pick position (0 none)
    float largestodds[kPickRanks];   // 170: largest odds by pick position (0 none)
    int32_t pickrank[kPickRanks];    // 266
    uint8_t oddsflag;                // 362: 1 = morning line
    uint8_t weekday[7];              // 363: Sunday first; 1 = races on that day count
    uint8_t raceflags[30];           // 370: race k at entry k - 1 (the byte at 369 + k); 1 = counts
};

#pragma pack(pop)

static_assert(sizeof(TRACKPROFILE) == 1895);
static_assert(offsetof(TRACKPROFILE, weight) == 2 && offsetof(TRACKPROFILE, mingap) == 402);
static_assert(offsetof(TRACKPROFILE, maxgap) == 514 && offsetof(TRACKPROFILE, filter) == 688);
static_assert(offsetof(TRACKPROFILE, leastscore) == 894);
static_assert(offsetof(TRACKPROFILE, largestscore) == 990);
static_assert(offsetof(TRACKPROFILE, resultline) == 1086);
static_assert(offsetof(TRACKPROFILE, sortcolumn) == 1886);
static_assert(sizeof(WAGERDEF) == 400 && offsetof(WAGERDEF, kind) == 36);
static_assert(offsetof(WAGERDEF, unit) == 50 && offsetof(WAGERDEF, net) == 62);
static_assert(offsetof(WAGERDEF, leastodds) == 74 && offsetof(WAGERDEF, pickrank) == 266);
static_assert(offsetof(WAGERDEF, oddsflag) == 362 && offsetof(WAGERDEF, raceflags) == 370);

// One wager of the back-test (wager 1 and wager 2).
struct BACKTESTWAGER {
    char ticket[36] = {};
    float cost = 0;              // combinations x unit (parsewager)
    uint16_t kind = 0;
    float net = 0, lowest = 0;
    int32_t hits = 0;
    float unit = 0;              // the stake of one combination
    int32_t bets = 0;
    uint8_t raceflags[32] = {};  // index = race number
    uint8_t weekday[7] = {};     // Sunday first
};

// The tuning subsystem's process-wide state as the engine sees it. Lives for
// the whole run; tests reset it by assigning a fresh instance.
struct TUNINGSTATE {
    // The track profile: the name of the current ".DAT" file inside the
    // profile folder (empty or without ".DAT": none chosen) and its image.
    // The image is also the live copy of the weights, the culling values,
    // the result lines and the sort byte: what rates a race reads them here.
    std::string profilefolder;
    std::string profilename;
    TRACKPROFILE profile{};
    // The back-test state read and written by the rating routines.
    uint8_t batchrating = 0;         // a batch of stored races is being rated
    uint8_t backtestrunning = 0;     // a back-test or wager test rates stored races
    uint8_t tunemode = 0;            // 0 back-test, 3 tuning collection (rated races captured)
    uint8_t wagermode = 0;           // 0, 1, 2 = the user's picks
    uint8_t tallymode = 0;           // 0 "A", 1 "B"
    uint8_t tallytarget = 1;         // target rank of the tally
    uint8_t exclusions[kPickRanks] = {};
    std::string racetypeexclusions;  // comma-separated race types
    uint8_t raceflags[32];           // index = race number 0..31
    uint8_t weekday[7];              // Sunday first
    int32_t pickrank[kPickRanks] = {};
    float leastodds[kPickRanks] = {};
    float largestodds[kPickRanks] = {};
    uint8_t morningline = 0;
    BACKTESTWAGER wager[2];
    int32_t qualifying = 0;          // races that met the culling test
    int32_t counted = 0;             // races counted
    float winners[kPickRanks] = {};  // winners by slot
    uint8_t counteveryrace = 0;
    uint8_t samesurface = 0;         // the race filters' same-surface switch
    uint8_t passall = 0;             // the race filters pass every race
    int32_t betcounter = 0;          // bets counted by evaluateticket
    TUNINGSTATE();
};
extern TUNINGSTATE tuning;

// What the tuning subsystem puts in place of the least forms of this file
// (tuning/ fills the slots through the shell's wiring; an empty slot runs the
// least form written below).
#define TORVANE_TUNINGHOOKS_SLOTS(X)                                                           \
    X(void, raceprofile, (const store::RACEHEADER& race),                                      \
      "selects and loads the track profile of a race, saving the one before")                  \
    X(int, saveprofile, (), "fills the profile image from the live settings and writes it when required; 1 written") \
    X(int, evaluateticket,                                                                     \
      (std::string_view ticket, float cost, int kind, float* net, float* lowest, int32_t* hits, \
       float unit),                                                                            \
      "scores one wager ticket against the current race's finish and payoffs")                 \
    X(void, supertunemode, (int mode),                                                         \
      "the tuning hook: 1 captures the race just counted, 2 SuperTune, 3 single tune")          \
    X(float, supertunepanel,                                                                   \
      (float value, std::string_view label, int row, const char* form, int limit, int lower,   \
       int digits),                                                                            \
      "the SuperTune panel of a \"val7\" form around its value entry; the value given back")

struct TUNINGHOOKS {
    TORVANE_TUNINGHOOKS_SLOTS(TORVANE_HOOK_MEMBER)
};
extern TUNINGHOOKS tuninghooks;

// Chooses the track profile of a race and loads it, saving the previous one
// (tuninghooks.raceprofile). Least behaviour: the profile stays as it is (no
// profile folder is chosen until the tuning subsystem picks one); a chosen
// profile is saved first.
void raceprofile(const store::RACEHEADER& race);

// True when a profile file is chosen: its name contains ".DAT" or ".dat".
bool profilechosen();

// The path of the current profile file: the profile folder, a backslash and
// the profile name; "" when no profile is chosen or the name is not a plain
// file name (it holds a separator or "..").
std::string profilepath();

// Fills the profile image from the current settings and writes it
// (tuninghooks.saveprofile). Least behaviour: the race number and bytes
// 0..25 of the current past-performance filter (a byte 6 of 0 first becomes
// 5 and a byte 7 of 0 becomes 1 in the live filter); then the 1895-byte
// image is written to the current profile file when one is chosen. Returns
// 1 written, 0 not (no profile chosen, or the write failed).
int saveprofile();

// Evaluates one wager ticket of the given cost, kind and unit stake against
// the race's finish and payoffs, adding to net, lowest and hits and counting
// bets in tuning.betcounter (tuninghooks.evaluateticket). Least behaviour: no
// bets are placed; nothing changes. Returns 0.
int evaluateticket(std::string_view ticket, float cost, int kind, float* net, float* lowest,
                   int32_t* hits, float unit);

// The tuning hook (tuninghooks.supertunemode): 1 after a race the culling
// test counted (captured for tuning in tune mode 3), 2 SuperTune, 3 single
// tune. Least behaviour: nothing is captured or tuned.
void supertunemode(int mode);

// The numeric value panel, the one numeric entry of the filter, builder,
// back-test, wager and tuning screens, on a form laid out like
// "enternum.tmp": text field 1 shows the label, the caller's row number
// after it when above 0, and the range ("GAP 1-2 FROM 0 TO 8"); text field
// 2 the 10-character value, right-justified. The action codes '0'-'9' and
// '.' type a new value from the right (at most `digits` digits before the
// point), 'N' changes its sign, 'C' clears, '-' and '+' move the value down
// or up by the percentage step, 'O' takes the entry. Digits typed just
// before a percent key are read as the new percentage step, which then
// moves the value. Typed digits and '.' work as their buttons, Enter as OK,
// Backspace takes back the last character, and a typed '-' changes the
// sign when the range takes negative values; such a range shows page
// kSignedPage of the form, with its sign key, when the form has one. An
// entry outside lower..limit is refused: the status line says the range
// and the panel goes on with the value given. OK on the value given,
// untouched, returns it as it stands, even outside the range. Returns the entry, or on the
// right button or Esc (or without input) the value given, held within
// lower..limit.
//
// A form whose name holds "val7" is not a plain entry: it opens the
// SuperTune panel (tuninghooks.supertunepanel), whose value the call gives
// back; while that slot is empty the plain entry runs.
float valuepanel(float value, std::string_view label, int row, const char* form, int limit,
                 int lower, int digits);
// The plain entry, whatever the form's name (the SuperTune panel's own).
float valueentry(float value, std::string_view label, int row, const char* form, int limit,
                 int lower, int digits);
// The panel with the label "ENTER A VALUE": from 0, or from `lower`, up to
// `limit`.
float valuepanel(float value, int limit, int digits, const char* form);
float valuepanel(float value, int lower, int limit, int digits, const char* form);
constexpr const char* kPanelLabel = "ENTER A VALUE";
constexpr int kSignedPage = 2;
// The percentage step of the panel's '-' and '+' keys at start.
constexpr float kPanelStepPercent = 10;

// The panel's state: the percentage step, shared by every use of the panel
// for the whole run. Tests reset it by assigning a fresh instance.
struct VALUEPANELSTATE {
    float step = kPanelStepPercent;
};
extern VALUEPANELSTATE valuepanelstate;

} // namespace engine
