// The custom-method report and the single-column run: the current race
// rated by the method in the method buffer or by the builder's column image,
// shown on its book page, written to the print file, or, while stored races
// are rated, only scored, ranked and tallied.
//
// The method page (book page kMethodPage of "DOGS.BK"), text fields from 1:
//   1..3     title, distance/surface/age and sex, race type/purse/ratings
//   4..75    8 rows of 9: program and name, the values of slots 1..8
//   76..83   the weights of slots 1..8      84..91   8 tip lines: program and name
//   92..99   the score cells of the 8 rows  100..107 the slot names
//   108, 109 method description and name   110, 111 page-turn text
//   112      sort label                     113      best-run text
//   114..145 the rest of the 8 tip lines, 4 a line: odds, jockey, trainer, finish
//   146      the rest of line 3 when it is too long for its field (a fourth
//            heading line, last so the other fields keep their numbers)
// The column page (book page kColumnPage):
//   1..3     the three heading lines        4..27    8 rows of 3: program and
//   28       the column's weight                     name, value, score
//   29..36   8 tip lines: program and name  37..68   the rest of the tip lines,
//                                                    4 a line as above
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/records.h"

namespace builder {

constexpr int kMethodPage = 2;   // the book page of the custom-method report
constexpr int kColumnPage = 6;   // the book page of the single-column report

// The one-line banner that opens a printed custom-method or column card.
constexpr const char* kMethodBanner = "TORVANE THOROUGHBRED HANDICAPPING - CUSTOM METHOD CARD\n";

// A method without columns rates nothing, so it gets no tip sheet: the
// printed card has this line in its place, and the plain method page (no
// builder form over it) and a back-test or tune say so on the status line
// (builder::methodnotice), the method's name between the two texts.
constexpr const char* kNoColumnsTipSheet = "NO TIP SHEET: THIS METHOD HAS NO COLUMNS, SO NOTHING IS RATED";
constexpr const char* kNoColumnsNotice = "METHOD ";
constexpr const char* kNoColumnsWhatToDo = " HAS NO COLUMNS YET...ADD SOME: Custom_Method_Builder";
// The same for an unnamed method buffer: no method was chosen.
constexpr const char* kNoMethodChosen = "NO CUSTOM METHOD CHOSEN...PICK ONE WITH METHD OR Handicapping_Tools";

// Method page field numbers.
constexpr int kMfTitle = 1, kMfRowFirst = 4, kMfRowFields = 9, kMfWeightFirst = 76;
constexpr int kMfTipFirst = 84, kMfScoreFirst = 92, kMfSlotNameFirst = 100;
constexpr int kMfDescription = 108, kMfName = 109, kMfPageTurn = 110, kMfSortLabel = 112;
constexpr int kMfBestRun = 113, kMfTipColumnFirst = 114, kMfRaceTypeMore = 146, kMethodFields = 146;
// The characters heading line 3 and its fourth line hold on the page: the
// longest line 3 (the longest age and sex words, the largest purse shown and
// both ratings) is cut before its ratings, which take the fourth line.
constexpr int kMfRaceTypeWidth = 68, kMfRaceTypeMoreWidth = 34;
// Column page field numbers.
constexpr int kCfTitle = 1, kCfRowFirst = 4, kCfRowFields = 3, kCfWeight = 28;
constexpr int kCfTipFirst = 29, kCfTipColumnFirst = 37, kColumnFields = 68;
constexpr int kTipColumns = 4;  // odds, jockey, trainer, finish

// Attributes of the report's cells: 3 normal, 7 best, 11 scratched, 4
// filtered out (and a slot's best value standing clear of the second by the
// highlight threshold), 12 a nested method's slot name.
constexpr uint8_t kAttrNormal = 3, kAttrBest = 7, kAttrScratched = 11, kAttrClear = 4;
constexpr uint8_t kAttrNestedName = 12;

// The page as the last report filled it: text and attribute by field number
// (index 0 unused); `count` the fields the page has.
struct REPORTFIELDS {
    std::string text[kMethodFields + 1];
    uint8_t attr[kMethodFields + 1] = {};
    int count = 0;
};

// The reports' process-wide state. Lives for the whole run; tests reset it
// by assigning a fresh instance.
struct REPORTSTATE {
    REPORTFIELDS fields;
    int16_t racelimit = 0;      // the races-considered count of the filter in force
    int16_t reportrace = 0;     // the race the report rated last
    int textfields = 0;         // text fields of the page shown (the builder's form numbers after them)
};
extern REPORTSTATE reportstate;

// Loads the current race and runs methodreport; 0 done, -1 the race could
// not be loaded.
int runmethod(std::string_view form);

// The method in the method buffer rated on the race loaded: on its book
// page, into the print file (plain, or comma-separated with the export
// format 90), or, while a batch of stored races is rated, quietly: scores,
// ranks and the tallies of the eight slots and the score ranks. The caller's
// form, when named, is shown over the page.
void methodreport(std::string_view form);

// A heading line too long for `width` characters cut in two for two lines of
// the page: at the last group of its texts that fits (the groups stand two
// blanks apart: the conditions, the purse, the ratings), else at the last
// blank that fits, else at the width. `first` gets the whole line when it
// fits (and `rest` nothing); neither keeps the blanks at the cut.
void splitheading(std::string_view line, size_t width, std::string& first, std::string& rest);

// Loads the current race and runs columnreport; 0 done, -1 the race could
// not be loaded.
int runcolumn(std::string_view form);

// The builder's column image rated on the race loaded, on book page 6 and
// into the print file; quietly (columnquiet) while stored races are rated.
// Returns the result of showing the caller's form again (0 shown), or in
// quiet mode the culling result.
int columnreport(std::string_view form);

// The column in the builder image rated quietly on the race loaded (the
// single column's form for stored races): the column's steps run as column 0
// under the global filter (as in a method), each horse's score is the
// first column weight's share of its factor value / 10 (MISSING for a horse
// absent or not running, or with the weight at 0), the ranks follow the
// scores with ties broken in entry order, and the column rank and the score
// rank are tallied against the finish. The race counts as the standard
// card's batch path counts it: when it meets the culling requirements, or
// always while every race is counted (engine::tuning.counteveryrace).
// Returns the culling result (1 the race meets the culling requirements).
int columnquiet();

// Scores of the method just evaluated (evalmethod), by the column weights of
// the profile in force: a horse absent or marked excluded gets 10 and
// EXCLUDED in all its level-0 values; any other gets the weighted mean of
// its factor values / 10 over the named slots with a weight above 0 and a
// value in 0..100, or 10 with none. Score ranks: excluded horses 24, the
// others 1 + the horses with a lower score, ties broken in entry order.
void scoremethod();

} // namespace builder
