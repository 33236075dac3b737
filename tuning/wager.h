// Wager tickets and their evaluation against the stored result of the
// current race.
//
// A ticket names pick ranks, not horses: "1" is the method's top pick, "12/3"
// the exacta of the first or second pick over the third. Up to four legs are
// separated by "/"; each leg is a run of the digits 1..8, at most eight of
// them. An empty first leg makes a place ticket ("/12"), empty first and
// second legs a show ticket ("//123"). What follows the legs from the first
// letter on (the race-type codes of a wager definition) is not part of them.
// A ticket holding anything else among its legs (a 0 or a 9, a ninth rank in
// a leg, a fifth leg, any other character) is refused: kind 0, cost 0, and
// it is never evaluated.
//
// The evaluation reads the current race image (engine/raceimage.h): its
// finish positions, the win, place and show payoffs for a 2-unit stake and
// the exotic payoffs as stored for their base stake; the ranks come from the
// rated race (engine/ratedrace.h). The exotic bases are the current track's
// row of "trkwager" (selectstate.exoticbase); a base of 0 or less counts as
// the shipped 2.0. Payoffs above the user's limit ("limitpayoffs.txt") are
// cut to it or skip the race.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/tuningiface.h"

namespace tuning {

constexpr int kWagerLegs = 4;
constexpr int kLegRanks = 8;
constexpr int kTicketChars = 35;
// The largest stake of one combination a wager line takes: the widest
// ticket (8 x 7 x 6 x 5 = 1,680 combinations) then costs less than the
// whole dollars a 32-bit count holds.
constexpr float kMostUnit = 1000000.0f;

// Wager kinds: the result of parsewager and the kind evaluateticket scores.
enum WagerKind : int {
    kWagerNone = 0,
    kWagerWin = 1,
    kWagerPlace = 2,
    kWagerShow = 3,
    kWagerExacta = 4,
    kWagerTrifecta = 5,
    kWagerSuperfecta = 6,
    kWagerBQ = 7,   // two legs counted as distinct pairs; parsed and costed, never scored
    kWagerWQ = 8,   // as BQ
};

// The per-track wager settings: 100 rows of 20 bytes, read and written whole.
constexpr int kTrackWagerRows = 100;
constexpr int kTrackWagerRowBytes = 20;
constexpr int kTrackWagerBytes = kTrackWagerRows * kTrackWagerRowBytes;
constexpr const char* kTrackWagerFile = "\\torvroot\\trkwager";
constexpr const char* kLimitFile = "\\torvroot\\limitpayoffs.txt";
constexpr const char* kLimitLine1Invalid =
    "Invalid limitpayoffs.txt file - Line 1 - MAX PAYOFF: $ IS INVALID";
constexpr const char* kLimitLine2Invalid =
    "Invalid limitpayoffs.txt file - Line 2 - LIMIT:  IS INVALID";
constexpr float kDefaultExoticBase = 2.0f;

// The wager state. Lives for the whole run; tests reset it by assigning a
// fresh instance.
struct WAGERSTATE {
    // The legs of the last ticket parsewager read: ranks in order, 0 ends a
    // leg's list (a full leg has no 0).
    uint8_t legs[kWagerLegs][kLegRanks] = {};
    // The payoff limit: 0 none, above 0 payoffs above it are cut to it,
    // below 0 payoffs above its amount skip the race.
    float maxpayoff = 0;
    // The limit file failed to read and was shown in the editor; set back
    // by the next good read.
    uint8_t limitshown = 0;
    // The line saying why the limit file's amount was refused, for the wager
    // log (openwagerlog writes it first); empty when it was not.
    std::string limitrefused;
    // "wagerlog.fil" while the running test keeps it open (the drivers own
    // it); nothing is logged without it.
    std::FILE* log = nullptr;
    // The tip-sheet pick record text the picks came from (20 characters),
    // empty when the picks are the method's.
    std::string pickrecord;
    // The sum of the races' scores by rank over the hits (index rank - 1).
    float scorebyrank[engine::kPickRanks] = {};
    // The "trkwager" rows as last read by loadwagerlimits.
    uint8_t trackrows[kTrackWagerBytes] = {};
    uint8_t rowsread = 0;  // trackrows holds the file (or the file is missing)
};
extern WAGERSTATE wagerstate;

// Parses a ticket into wagerstate.legs and returns its kind; `cost` becomes
// the combinations times `unit`. A given kind of 7 or 8 stays the result of
// a one- or two-leg ticket, whose cost is then the distinct pairs. An empty
// (or all-blank) ticket gives cost 0 and kind 0 (or the 7 or 8 given); a
// refused ticket gives cost 0 and kind 0.
int parsewager(std::string_view ticket, float& cost, float unit, int kind);
// The combinations of the leg table for the number of separators 0..3.
int wagercombos(int separators);
// The distinct unordered pairs of legs 1 and 2.
int paircombos();
// The starter slot whose rank is `digit` ('1'..'8'), or -1 when no slot or
// more than one slot holds that rank.
int pickhorse(char digit);

// Scores one race for a ticket: books a hit with wagerlogline, or takes the
// cost off the net for a miss and counts the bet in engine::tuning.betcounter.
// A race whose needed payoffs are missing leaves engine::tuning.counted. A
// unit of 0 on an exotic counts hits and bets only. Returns 0.
int evaluateticket(std::string_view ticket, float cost, int kind, float* net, float* lowest,
                   int32_t* hits, float unit);
// Books a hit of `payout` (after the payoff limit) and logs it. Returns 1
// booked, 0 skipped by the limit.
int wagerlogline(float payout, std::string_view ticket, float* net, int32_t* hits, float cost);
// Logs a losing bet (only with the detailed log setting).
void wagerlogline2(float payout, std::string_view ticket, float net);

// Loads the current track's row of "trkwager" (taking a free row for a new
// track) and the payoff limit of "limitpayoffs.txt".
void loadwagerlimits();
// Stores the current bases into the current track's row and writes
// "trkwager". Returns 1 written.
int savewagersettings();

} // namespace tuning
