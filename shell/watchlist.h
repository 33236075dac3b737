// The horse watch list: a text file of horse names in "horseprofiles", each
// looked up in the outing database for its latest outing (or an entry for a
// coming race), shown fifteen a page on "horselist.tmp"; picking a horse
// makes its race the current race, so the race screens open on it.
//
// The list file (text; CR LF or LF): the first line is the list's title;
// lines are skipped up to and including the first that begins "* Begin -";
// every later line that does not begin with '*' or a character below 33 is a
// horse name (trailing blanks dropped). A line longer than kWatchLineMax is
// read in pieces of that many characters, each a line of its own. Up to
// kWatchEntries names are loaded.
//
// Each entry (kWatchEntryBytes):
//   offset  size  field
//   0       20    horse name, upper case, blank-padded (no zero at 20 characters)
//   20      3     track code of the latest outing, or "???"
//   23      8     date of that outing, YYYYMMDD, or "????????"
//   31      1     zero
//   32      1     race number of that outing, 0 = not found
//   33      1     post position in that outing, 0 = not found
//
// The latest outing is the horse's outing dated up to the cut-off, seven
// calendar days from today (the clock in use): the outing key of the whole
// upper-cased name and that date when it is there, else the key before it
// when that is the horse's. So an outing within the coming seven days (an
// entry) counts, and one loaded for a later day does not.
//
// The screen: text field 1 the title, 2 the page, 3 the page count, then per
// row the name, the track's name (or "HORSE'S NAME WAS NOT FOUND"), the date
// MM-DD-YYYY (or "ERROR") and the race number (or "?"). A row is coloured 12
// when the horse was not found, 3 when its date is after today, 7 when it is
// today. Codes: rows 1-15 (labelled choices) pick, 101 previous page, 102 next
// page (both wrap), 103 leave.
//
// UI thread only; the race databases are open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace shell {

constexpr const char* kWatchListForm = "\\torvroot\\horselist.tmp";
constexpr const char* kWatchListFolder = "\\torvroot\\horseprofiles\\";
constexpr const char* kWatchBeginMarker = "* Begin -";
constexpr size_t kWatchLineMax = 200;
constexpr int kWatchEntries = 500;
constexpr int kWatchRows = 15;
constexpr int kWatchNameChars = 20;
constexpr int kWatchCutoffDays = 7;
constexpr int kWatchPrevious = 101, kWatchNext = 102, kWatchLeave = 103;
constexpr uint8_t kWatchNotFound = 12, kWatchComing = 3, kWatchToday = 7;
constexpr const char* kWatchNoName = "HORSE'S NAME WAS NOT FOUND";

#pragma pack(push, 1)
struct WATCHENTRY {
    char name[kWatchNameChars];
    char track[3];
    char date[8];
    uint8_t zero;
    uint8_t racenumber;
    uint8_t post;
};
#pragma pack(pop)
constexpr int kWatchEntryBytes = 34;
static_assert(sizeof(WATCHENTRY) == kWatchEntryBytes);
static_assert(offsetof(WATCHENTRY, track) == 20 && offsetof(WATCHENTRY, date) == 23);
static_assert(offsetof(WATCHENTRY, racenumber) == 32 && offsetof(WATCHENTRY, post) == 33);

// The watch list loaded last. Lives for the run; tests reset it by assigning
// a fresh instance.
struct WATCHLIST {
    char file[100] = {};
    char title[80] = {};
    WATCHENTRY entry[kWatchEntries] = {};
    int count = 0;  // entries loaded, for the screen
};
extern WATCHLIST watchlist;

// Loads the list file (a logical path). Returns the number of horses loaded
// (also kept in watchlist.count), or -1 when the file cannot be opened.
int loadwatchlist(std::string_view path);

// The list's screen, from page 1, until a pick of a horse with an outing,
// the leave item, a right click or Esc (with no window: the end of the
// scripted input). A pick sets engine::racestate's track, date, race number
// and race key. Returns 0.
int watchlistscreen();

} // namespace shell
