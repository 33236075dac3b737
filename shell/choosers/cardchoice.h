// The race card choice, "Select the Race Card You Wish to Handicap" (form
// "getcard.tmp"): a date for the current track (engine::racestate.track) by
// tomorrow, today, yesterday or the date set on the program-date screen
// ("progdate.tmp"), searched in the race index. A card found there is
// chosen at once. Otherwise a listing thread writes the track's cards, newest
// first from the date asked for, into "results.txt", 15 to a page, while the
// history screen ("racecards.tmp") pages through what it has written.
//
// The date fields and the search bound they make (carddate below):
//   no year                 -> no date
//   year only               -> YYYY1300, after the last card of the year
//   year and month, no day  -> YYYYMM32, after the last card of the month
//   year, month and day     -> YYYYMMDD
//
// The listing thread reads the race index through a cursor and a buffer of
// its own; while it runs, the UI thread reads nothing from the race
// databases (the key files serve one thread at a time). The history screen
// tells it to stop on every way out, and the card choice waits for it to end
// before it returns, so no listing outlives the screens that show it; the
// exit routine stops a listing that is still running too.
//
// UI thread, except writeresultslist.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

constexpr const char* kCardForm = "\\torvroot\\getcard.tmp";
constexpr const char* kHistoryForm = "\\torvroot\\racecards.tmp";
constexpr const char* kProgramDateForm = "\\torvroot\\progdate.tmp";
constexpr int kHistoryRows = 15;          // cards a page, lines a flush
constexpr int kHistoryLineChars = 100;    // longer lines of the list are passed over
constexpr int kListWaitSteps = 30;        // the history screen waits for a first page
constexpr int kListWaitStepMs = 250;      // ... 30 x 250 ms
constexpr int kListPollMs = 5;            // how often it looks meanwhile
constexpr int kCardSearchDaysAhead = 10;  // a search without a date lists from here back

// Choices of the card screen.
constexpr int kCardTomorrow = 1, kCardToday = 2, kCardYesterday = 3, kCardSearch = 4;
constexpr int kCardDate = 5, kCardYearBox = 6, kCardMonthBox = 7;
// Choices of the history screen (rows are 1-15).
constexpr int kHistoryPrevious = 101, kHistoryNext = 102, kHistoryCard = 104, kHistoryCancel = 105;
// Choices of the program-date screen; each carries its number as text.
constexpr int kDateMonth = 1, kDateDay = 2, kDateYearOffset = 3, kDateClear = 7;
// A pick that would make a day its month does not have is refused, saying
// the date and the month's days (with and without a year set).
constexpr const char* kNotADate = "%02d-%02d-%04d IS NOT A DATE...THAT MONTH HAS DAYS 1 TO %d";
constexpr const char* kNotADayOfMonth = "%02d-%02d IS NOT A DATE...THAT MONTH HAS DAYS 1 TO %d";

// The listing's handshake.
constexpr uint8_t kListWaiting = 0, kListReady = 1, kListNothing = 2;

// The card choice's state that lives for the whole run (tests reset it by
// assigning a fresh instance): the date fields (0 = not set) and whether the
// program-date screen has parked the pointer yet.
struct CARDCHOICE {
    int year = 0, month = 0, day = 0;
    bool dateparked = false;
};
extern CARDCHOICE cardchoice;

// The card screen. 1: a card is chosen (engine::racestate track and date;
// racenumber is its first race when found in the index directly); -1: left
// with no previous card (or no current track); -2: left, and the previous
// card (track and date as they were) stays current. Headless, a wait that
// ends for want of input leaves as the right button does.
int selectracecard();

// The program-date screen: sets the date fields, the date (as a search bound,
// see above), the back-test's newer date bound and its selection-changed
// flag.
void pickprogramdate();

// The history screen over "results.txt" while the listing runs: 1 with
// engine::racestate.date set from the row picked, -1 left or nothing found.
// Tells the listing to stop on every way out.
int historycards();

// Starts the listing of the current track's cards backwards from `key`
// ("TRK YYYYMMDD-NN"), after stopping any listing still running.
void startresultslist(const std::string& key);
// Tells a running listing to stop and waits for it to end.
void stopresultslist();
// The handshake as the history screen reads it: kList..., and the complete
// pages written so far (negative once the listing has ended).
uint8_t listready();
int16_t listpages();

} // namespace shell
