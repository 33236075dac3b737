// What the calculated-data builders share: the years that count, the test
// that decides whether an outing counts for the pars, the sequential passes
// over the race and outing data files, the progress display of a long job,
// and the calls into figure code that other parts of the engine provide.
//
// A builder is written as "accumulate one record / finish": a class that
// takes one record at a time and fills the tables of engine/calcdata.h when
// it finishes. The job functions (createpars, createratingpars,
// createefficiency, createcalcdata) hold the databases alone, run the passes
// over the data files through recordpass, show their progress and write the
// files; tests feed a builder a few records without any database.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/longjob.h"
#include "store/racedb.h"
#include "store/records.h"

namespace engine {

constexpr int kParYears = 5;
// The outings of the par, rating-par and efficiency passes: 4 to 12 furlongs.
constexpr int kParMinYards = 880;
constexpr int kParMaxYards = 2640;
// How often a pass shows its count and lets the window breathe.
constexpr int64_t kProgressEvery = 1000;

// Process-wide state of the builders. Lives for the whole run; tests reset it
// by assigning a fresh instance.
struct CALCJOB {
    // `paryears`: the years whose races and outings count, newest first. All
    // zero means "the current year and the four before it" (fillparyears).
    int32_t paryears[kParYears] = {};
    // Why the last job stopped early or failed to write (empty when it ran).
    std::string lasterror;
    // A job holds the databases (JOBDATABASES), and the user asked it to
    // stop (a click or Esc answered a progress report while it did): its
    // passes end at their next block or report and jobcut() ends it. Both
    // go when the job gives the databases back, so nothing after it (a
    // back-test's look for cut files) takes the stop for its own.
    bool injob = false;
    bool stopasked = false;
    int64_t stoppedafter = -1;  // the records the stopped pass had read (-1: none stopped)
    // The last job ended on the user's stop (kept until the next job).
    bool stopped = false;
    // A job that writes records back where they lie says so (kInPlaceJob
    // before it writes, kInPlaceWriting while it does), so that a stop
    // never leaves some of them written and the rest not. In a script such
    // a job runs to its end and the script stops after it; otherwise a stop
    // before the writing ends the job at once, and one during it is held
    // (`stopheld`) until the pass has written every record, the job then
    // ending as stopped, so nothing after it starts. Both go with the
    // databases, as the stop does.
    int inplace = 0;
    bool stopheld = false;
};
constexpr int kInPlaceJob = 1;
constexpr int kInPlaceWriting = 2;
extern CALCJOB calcjob;

// Sets `paryears` to the current local year and the four before it when all
// five are 0; leaves them alone otherwise.
void fillparyears();
// True when a year is one of `paryears`. Entries of 0 (fewer than five years
// given) are unused places, never a year that matches.
bool isparyear(int year);
// The year of a date text "YYYY...": its first four characters read as a
// number; -1 when they are not four digits.
int dateyear(const char* date);

// The track slot of a 3-character track code: a third character below a
// blank counts as a blank. -1 when the code is not in the track table.
int trackslotof(const char (&code)[3]);

// An outing that counts for the pars (and for the rating pars and the
// efficiency): its race type is one of the twelve ("G" alone as "N"), its
// distance 880..2640 yards, its chart flag set, its data status 0, its track
// in the track table and its year one of `paryears`.
struct PAROUTING {
    int track = -1;     // track slot
    int distance = 0;   // the row key: yards, negated for surface "T" or "t"
    int yards = 0;
    int typegroup = 0;  // race-type group 0..2
    int finish = 0;     // finish position (0 counts as one of the first four)
};
bool parouting(const store::OUTING& outing, PAROUTING& out);

// Finish groups of an outing: 0 winners, 1 first four (0 too), 2 finishers 1..30.
inline bool infinishgroup(int finish, int group) {
    switch (group) {
    case 0: return finish == 1;
    case 1: return finish <= 4;
    default: return finish >= 1 && finish <= 30;
    }
}

// A stored count of a 16-bit field: counts are kept in 32 bits while a pass
// runs and saturate when stored.
inline int16_t savecount(int64_t n) { return int16_t(n > 32767 ? 32767 : n < 0 ? 0 : n); }

// ---- Sequential passes --------------------------------------------------------------

// Reads every whole record of an open data file (records of `size` bytes from
// offset 0) in large blocks and hands each to `each` with its 0-based number.
// When `each` returns true the record was changed in the buffer and is
// written back in place (runs of changed records in one write). After every
// kProgressEvery records read, `progress` gets the count read so far. A read
// that ends early ends the pass. Returns the records read, or -1 when a write
// back failed (the pass stops there). Every pass also stops, with -1 and
// before it writes a block back, when a file was cut short under the
// command's passes (jobcut then says so).
using RecordFn = std::function<bool(uint8_t* record, int64_t index)>;
using ProgressFn = std::function<void(int64_t read)>;
int64_t recordpass(int fd, size_t size, const RecordFn& each, const ProgressFn& progress);

// recordpass for a pass that only reads: `each` gets every whole record in
// order with its 0-based number and changes nothing. The records are read
// where they lie, through a window onto the file a block at a time (no copy;
// a pass that looks at a few fields of a record touches little else), or,
// when no window can be made, through recordpass. Returns the records read.
using ReadFn = std::function<void(const uint8_t* record, int64_t index)>;
int64_t readpass(int fd, size_t size, const ReadFn& each, const ProgressFn& progress);

// The deviations pass of a job that keeps, in its means pass, what the
// deviations need of each item it counts: `add(from, to)` sums the
// deviations of the items kept in [from, to). countedat[k] is how many were
// kept by the k-th progress point of the means pass; the pass shows each
// point as a report of `format` (one %lld, the outings read by then), as the
// file read again would, and adds the items after the last point up to
// `kept`. Ends early at the user's stop.
void deviationsbyreport(const std::vector<size_t>& countedat, size_t kept,
                        const std::function<void(size_t from, size_t to)>& add, const char* format)
    __attribute__((format(printf, 4, 0)));

// The bytes [from, to) of a record that a pass changed; none when empty.
struct RECORDSPAN {
    size_t from = 0, to = 0;
    bool empty() const { return from >= to; }
};
// The span from the first to the last byte in which a and b (n bytes each)
// differ.
RECORDSPAN changedspan(const void* a, const void* b, size_t n);
// Copies the bytes in which `changed` differs from the record back into
// the record; returns their span.
RECORDSPAN copychanged(uint8_t* record, const void* changed, size_t size);
// The same into `out` (a record's room) instead of the record itself.
RECORDSPAN copychangedto(const uint8_t* record, const void* changed, uint8_t* out, size_t size);
// recordpass for a pass that changes a few bytes of a record: `each`
// changes the record in the buffer and gives the span it changed, and only
// the spans are written back (those of neighbouring records a few bytes
// apart in one write, with the unchanged bytes between them).
using SpanFn = std::function<RECORDSPAN(uint8_t* record, int64_t index)>;
int64_t spanpass(int fd, size_t size, const SpanFn& each, const ProgressFn& progress);
// spanpass a block of records at a time: `each` gets `count` records (the
// first numbered `first`) and sets the span it changed of each in spans.
using BlockFn =
    std::function<void(uint8_t* records, size_t count, int64_t first, RECORDSPAN* spans)>;
int64_t blockpass(int fd, size_t size, const BlockFn& each, const ProgressFn& progress);
// blockpass for a pass that changes copies of its records: `each` gets
// `count` records where they lie (read only, through a window onto the file
// when one can be made) and, for each record i it changed, sets spans[i]
// and puts the changed bytes at the same place of `changed` (room for the
// block, laid out as `records`; bytes outside the spans are not read); the
// spans are written back as blockpass writes them.
using CopyBlockFn = std::function<void(const uint8_t* records, uint8_t* changed, size_t count,
                                       int64_t first, RECORDSPAN* spans)>;
int64_t copyblockpass(int fd, size_t size, const CopyBlockFn& each, const ProgressFn& progress);
// copyblockpass a record at a time: `each` gets a copy of every whole record
// in order (`size` bytes at `work`) with its 0-based number and changes the
// copy; it returns false when it left the copy alone. The bytes it changed
// are written back as spanpass writes them.
using CopyRecordFn = std::function<bool(uint8_t* work, int64_t index)>;
int64_t copyrecordpass(int fd, size_t size, const CopyRecordFn& each, const ProgressFn& progress);

// ---- Work shared among processors -------------------------------------------------

// Runs work(first, end) over slices of [0, count) on up to kPassThreads
// threads, this one among them, and returns once every slice is done; a
// thread may be given several slices, about kRunsPerThread each, one after
// another. The work may read what the others only read and write only what
// belongs to its slice: it calls no key file, no display, and changes no
// process-wide state. Results do not depend on the number of threads.
// Eight: the recalculation of a big home still gains from the eighth core
// (a machine with fewer gets as many threads as it has).
constexpr unsigned kPassThreads = 8;
constexpr size_t kRunsPerThread = 8;
void inslices(size_t count, const std::function<void(size_t first, size_t end)>& work);

// ---- The display of a long job ------------------------------------------------------

// A long job shows its progress through the one long-job display
// (engine/longjob.h): its form, the texts of the form's fields and the status
// line. The calls below are the builders' way to it.
constexpr const char* kFormImplog = "\\torvroot\\implog.tmp";
constexpr const char* kFormCrehist = "\\torvroot\\crehist.tmp";
constexpr int kFieldStep = 1;    // the step and its count
constexpr int kFieldStatus = 2;  // the closing text

// Shows page 1 of a progress form with `text` in its first field.
void jobform(const char* form, const char* text);
// Sets a text field of the form that is up.
void jobfield(int field, const char* text);
// The job's title at column 0, row 0 in the information colour.
void jobtitle(const char* text);
// A message at column 0, row 0 in the error colour.
void joberror(const char* text);
// Formats a count into the first field and lets the display keep the window
// responsive. True when the user asked the job to stop (a click, the right
// button or Esc came since the last report), which calcjob.stopasked keeps
// for the passes of a job that holds the databases; a job that offers no
// stop goes on regardless, and the script that started it stops after it.
// A stop that waits for records written in place (CALCJOB::inplace) gives
// false.
bool jobprogress(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same into text field `field`.
bool jobprogressfield(int field, const char* format, ...) __attribute__((format(printf, 2, 3)));
// True while a script runs in batch mode: the builders then return without
// their closing text and click wait.
bool jobbatch();
// Waits for a mouse click (grmouse command 2 until the click flag is set; the
// flag is then cleared). In batch runs and without a window it returns at
// once.
void jobclick();
// Waits `seconds` seconds so the closing text can be read; in batch runs and
// without a window it returns at once.
void jobpause(int seconds);

// True when the job is to end without writing more: a file it read was cut
// short under it by another program (platform::filesCut), and the job's
// error (calcjob.lasterror, shown) names the file and what to do; or the
// user asked it to stop (calcjob.stopasked), and the error says so and
// after how many records (kJobStopped).
// It looks at the size of each viewed file (platform::viewsCut); between
// such looks, platform::filesCut alone tells of a cut a read met.
bool jobcut();
constexpr const char* kJobStopped = "STOPPED BY THE USER AFTER %lld RECORDS - RUN IT AGAIN TO FINISH IT";
// What follows the file's name in that error.
constexpr const char* kFileCutAdvice =
    " was cut short by another program while it was read" TORVANE_REPAIR_ADVICE;

// ---- Holding the databases for a job ---------------------------------------------------

// Closes the race databases and opens them alone for a job (another window
// makes it a shared open); the destructor reopens them shared. ok() is false
// when the open failed (calcjob.lasterror says why); the job then returns.
class JOBDATABASES {
public:
    JOBDATABASES();
    ~JOBDATABASES();
    JOBDATABASES(const JOBDATABASES&) = delete;
    JOBDATABASES& operator=(const JOBDATABASES&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Read views (platform::mapFile) of data files that a job reads at random
// record by record, for the job's life. Declared after JOBDATABASES, so the
// views end before the files close.
class JOBVIEWS {
public:
    JOBVIEWS(std::initializer_list<int> files);
    ~JOBVIEWS();
    JOBVIEWS(const JOBVIEWS&) = delete;
    JOBVIEWS& operator=(const JOBVIEWS&) = delete;

private:
    int files_[4] = {-1, -1, -1, -1};
};

// ---- Figure code called by the jobs ----------------------------------------------------------

// The rating passes over the databases that "CREATE RACERATINGPARS" runs
// after the rating pars (class ratings, then race ratings, then outing
// ratings; engine/ratings.h). A fresh instance calls them; a test may put
// its own calls in, and a call left empty skips its step.
int updateclassratings();
void updateraceratings(int mode);
void updateoutingratings();
struct CALCCALLS {
    int (*updateclassratings)() = engine::updateclassratings;
    void (*updateraceratings)(int classchanged) = engine::updateraceratings;
    void (*updateoutingratings)() = engine::updateoutingratings;
};
extern CALCCALLS calccalls;

} // namespace engine
