// The payoffs page: the result of the current race (engine/raceimage.h).
// The finishers in finish order with their morning-line and post-time odds,
// the win, place and show payoffs of the first three, and the exotic
// payoffs, with the cells marked where the last method's ranking matched
// the result. From it the user steps to the next or previous race of the
// card, opens the trouble word list or shows the race's result chart.
//
// The form "payoffs.tmp": text point 1 the race (40 characters: the race key
// from column 0, the race type's name from column 18); from point 2 the
// finishers, three points each (program number, name, odds), the first
// three followed by their three pay cells (win, place, show), room for 24
// finishers (points 2-82); from point 86 the exotics that were paid, three
// points each (label, payoff, a blank cell). Actions 1-5 are the items.
//
// UI thread only.
#pragma once

#include <cstdint>

namespace reports {

constexpr const char* kPayoffsForm = "\\torvroot\\payoffs.tmp";

// Action codes of the page's form.
enum PayoffsItem : int {
    kPayNextRace = 1,
    kPayPreviousRace = 2,
    kPayTroubleWords = 3,
    kPayTextChart = 4,
    kPayLineChart = 5,
};

constexpr int kPayRaceWidth = 40;        // text point 1
constexpr int kPayRaceTypeColumn = 18;   // the race type's name in it
constexpr int kPayFinisherFirst = 2;     // the first finisher's program number
constexpr int kPayExoticFirst = 86;      // the first exotic's label
constexpr int kPayExotics = 5;           // quinella, exacta, trifecta, box-trifecta, superfecta
constexpr int kPayCardLines = 8;         // lines of the card's tip sheet the match reads
// Colours: a pay cell the method's rank matched, an exotic that paid more
// than it cost.
constexpr uint8_t kColourPayMatched = 7, kColourExoticProfit = 3;
// Offset of the box-trifecta payoff (f32) in the race trailer: the page
// writes the trifecta payoff / 2 there before it lists the exotics.
constexpr int kBoxTrifectaOffset = 87;

// The number of tickets of an exotic over the card's lines: the deepest of
// the card's first eight tip-sheet lines (engine::rated.race.pickfinish,
// line 1 at index 0) holding one of finish positions 1..n gives the line
// count k, and value is multiplied by k x (k - 1) x ... over n factors.
// Returns k; 0, with value unchanged, when the cost is unknown: fewer than n
// of the card's lines finished 1..n (a finisher not on them or none found).
int permproduct(int n, float& value);

// Draws the page once for the current race (the pointer parked on the first
// item when `first`). The visit's loop calls it before each pick; tools call
// it to draw the page once. False when the form cannot be read.
bool drawpayoffspage(bool first);

// One pick of the page: the action code `code`. True when the page is left.
bool payoffsitem(int code);

// One visit of the page, until the right button (or the end of input, or
// item 3). The chart mode of the past-performance page is saved on entry
// and restored on leaving. Returns the last input code.
int payoffspage();

} // namespace reports
