// The standard method card: the current race rated by the built-in standard
// method and shown on book page 1 of "DOGS.BK", printed with its tip sheet
// into the print file, or, during a back-test or tuning pass, rated without
// a screen and tallied against the finish.
//
// Book page 1 text fields, numbered from 1:
//   1        title line              76..82   the seven weights
//   2        distance/surface/age    83..90   8 tip-sheet lines: program and name
//   3        race type/purse/ratings 91, 92   page-turn text
//   4..75    8 rows of 9 fields:     93       sort label
//            program and name,       94       best-run line
//            the seven factors, score
//   95..126  the rest of the 8 tip-sheet lines, 4 fields a line: odds,
//            jockey, trainer, finish; each column has its own field, so it
//            stands under its heading whatever the widths of the names.
//   127      the rest of the best-run line, under it
// Attributes: 3 normal, 7 best in its column, 11 scratched, 4 filtered out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ratedrace.h"
#include "platform/hooks.h"
#include "store/records.h"

namespace engine {

constexpr const char* kCardBook = "\\torvroot\\dogs.bk";
constexpr const char* kPrintForm = "\\torvroot\\print.tmp";
constexpr const char* kStandardMethodName = "parms";
constexpr int kCardFields = 127;
constexpr int kCardRows = 8;
constexpr int kRowFields = 9;
constexpr int kFieldTitle = 1, kFieldDistance = 2, kFieldRaceType = 3, kFieldRowFirst = 4;
constexpr int kFieldWeightFirst = 76, kFieldTipFirst = 83, kFieldPageTurn = 91;
constexpr int kFieldSortLabel = 93, kFieldBestRun = 94;
constexpr int kFieldTipColumnFirst = 95, kTipColumns = 4;   // odds, jockey, trainer, finish
// The best-run line (the last tune's result, up to 79 characters) takes
// two rows under the sort label: one line of it was cut at its field's 50
// characters ("... 16310 RAC").
constexpr int kFieldBestRunMore = 127;
constexpr size_t kBestRunWidth = 50, kBestRunMoreWidth = 33;
constexpr uint8_t kAttrNormal = 3, kAttrBest = 7, kAttrScratched = 11, kAttrFilteredOut = 4;
constexpr int kToteEntries = 16;

// The one-line banner that opens a printed card.
constexpr const char* kCardBanner = "TORVANE THOROUGHBRED HANDICAPPING - RATED RACE CARD\n";

// The fields of the card page as last filled: text and attribute of fields
// 1..94 (index 0 unused). An unused field holds "" and attribute 0.
struct CARDFIELDS {
    std::string text[kCardFields + 1];
    uint8_t attr[kCardFields + 1] = {};
};

// The screen services the card uses, installed by the form runtime. Without
// them the card is filled (cardstate.fields) but not shown.
// Its slots (platform/hooks.h).
#define TORVANE_CARDSCREEN_SLOTS(X)                                                            \
    X(int, showbookpage, (std::string_view book, int page), "shows page `page` of a book; 0 shown") \
    X(int, showform, (std::string_view form, int page, int kind),                              \
      "shows page `page` of a form of the given kind; 0 shown")                                \
    X(void, drawcard, (const CARDFIELDS& fields), "writes the card fields into the page shown and draws them") \
    X(void, openeditor, (std::string_view file),                                               \
      "opens a file in the user's editor (notepad.exe) without waiting")

struct CARDSCREEN {
    TORVANE_CARDSCREEN_SLOTS(TORVANE_HOOK_MEMBER)
};
extern CARDSCREEN cardscreen;

// The card's process-wide state. Lives for the whole run; tests reset it by
// assigning a fresh instance.
struct CARDSTATE {
    std::string methodname;        // the current method name ("parms" for the standard method)
    int page = 1;                  // card page 1..3
    int nextpage = 1;              // the page the bottom field leads to
    int16_t sortcolumn = 0;        // the current sort column (0 or 1: post order)
    uint8_t computeodds = 0;       // "computeodds.txt": fair odds in place of the score
    uint8_t noeditor = 0;          // a printed race is not opened in the editor (nor in batch mode)
    uint8_t printculling = 0;      // script "PRINT CULLING STATEMENT"
    int32_t odds[store::kSlots] = {};  // fair odds (0 none)
    char lastbestrun[81] = {};     // the best-run line last shown
    // The live tote (0 off), its race number and its entry texts for that race.
    uint8_t totelive = 0;
    int16_t toterace = 0;
    std::string toteentries[kToteEntries];
    // The card page as last filled.
    CARDFIELDS fields;
};
extern CARDSTATE cardstate;

// Loads the selected race (engine/raceimage.h), applies the live tote's
// scratches and runs standardcard. racekey is the current race key text; it
// is copied on entry and restored after the race-1 fallback and after a
// single-race print. Returns 0 shown, -1 the race could not be loaded.
int runstandard(char* racekey, int spare);

// Rates the current race image and shows, prints or (batch rating) tallies
// it.
void standardcard();

// Removes the in-text layout codes from a report line in place: 255 8 x is
// dropped, 255 9 n moves to column n (padding with blanks, or writing over
// what is there), 255 and any other byte drops both. At most 199 characters
// are kept, and never more than fit in `size` bytes with the closing zero.
void stripcodes(char* line, size_t size);

// The three heading lines of a rated race as the card shows them: title
// (track, date, race, track rating), distance/surface/age and sex, race
// type/purse/race ratings. After a pre-race rating the post-race one reads
// "POST - %d" when `dashedpost` is set, else "POST %d". With
// `typeondistance` (the custom-method report) the race-type text stands on
// the distance line and the age/sex text opens the purse line.
void raceheadings(std::string& title, std::string& distance, std::string& racetype,
                  bool dashedpost, bool typeondistance = false);

// The card's and the method reports' text helpers: a printf-formatted line
// of at most kCardLineMax characters; a number as a report shows it (0 for
// one that will not format sanely), and its whole part; text cut or padded
// to exactly n characters.
constexpr int kCardLineMax = 200;  // report lines, with the closing zero
std::string cardformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
float shown(float v);
int wholeof(float v);
std::string fixed(std::string_view t, size_t n);
// A line over two lines, `width` and `morewidth` characters: whole on the
// first when it fits; else cut at the last blank that leaves the first
// within its width and the rest within the second's, or at the width when
// no blank does. Neither keeps the blanks at the cut; the second is cut to
// its width.
void wrapline(std::string_view line, size_t width, size_t morewidth, std::string& first, std::string& second);
// A value as the card shows it ("%3.2f") in a printed column of `room`
// characters: with fewer decimals, rounded, when the two do not fit
// ("-16.6" for -16.60, never the cut "-16."), and as the whole number when
// even that is wider than the room (the column then shifts; the number
// stays right). Padded with blanks to the room.
std::string fitvalue(float v, size_t room);

// A report line with layout codes: text, and moves to a column (255 9 n),
// stripped as the print file and the page take it.
constexpr uint8_t kLayoutCode = 255, kLayoutColumn = 9;
struct CODEDLINE {
    std::string text;
    void put(std::string_view t) { text += t; }
    void column(int n) {
        text += char(kLayoutCode);
        text += char(kLayoutColumn);
        text += char(n);
    }
    std::string stripped() const;
};

// Sets the race context the culling and race filters read (culling.distance
// .. .surface) from the current race image, as the card's screen path does.
void setracecontext();

// Marks the live tote's scratches on the current race image and its
// snapshot (scratched: state 1 and program number 0; the others renumbered
// 1, 2, ... in entry order) when the tote runs on this race and no batch of
// stored races is being rated.
void applytotescratches();

// The field size the race filters compare a stored race against: the number
// of entries of the current race.
int currentfieldsize();

} // namespace engine
