// The frame every export of the databases and the calculated data shares:
// the date range (asked on "EXPDATES.TMP", or preset by a script), the
// progress form "access.tmp", the comma-separated writer and the end of an
// export.
//
// Frame state lives with its owners: the two date texts in
// tuning::selectstate.expdates ([0] the from-date, [1] the to-date,
// month-day-year "MM-DD-YYYY"), the all-tracks switch and the export format
// in engine::displays, the current track in engine::racestate.track, the
// batch flag in platform::batchflag and the date form's direction in
// tuning::tunestate.dateorder.
//
// Numbers are written by std::to_chars, so the files are the same whatever
// locale the process runs under; lines end in LF.
//
// Callers: the exports (reports/dbexports.cpp, reports/calcexports.cpp).
// UI thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/contenthash.h"

namespace reports {

constexpr const char* kExportForm = "\\torvroot\\access.tmp";
constexpr const char* kExportDatesForm = "\\torvroot\\EXPDATES.TMP";
// The progress form's two text points, and the first of the two that name
// the folder the files are written in (the home folder).
constexpr int kExportLine1 = 1, kExportLine2 = 2;
constexpr int kExportFolderField = 3;
constexpr const char* kExportFolder = "\\torvroot";
// The packed date range of an export, inclusive at both ends; no from-date
// is 0, no to-date kRangeLast.
constexpr int32_t kRangeLast = 2147483647;
struct EXPORTRANGE {
    int32_t from = 0;
    int32_t to = kRangeLast;
    bool cancelled = false;  // the user left the date screen with Esc: nothing is written
};
// Progress is shown (and the input pump drained) every this many records.
constexpr int32_t kProgressEvery = 1000;
// What an export returns when no click ends it (a script, no window).
constexpr int kExportDone = 1;

// A date text of the frame as a packed date (year * 65536 + month * 256 +
// day): a text of exactly 10 characters without a blank, read as
// month-day-year; any other text gives `none`.
int32_t exportdatebound(std::string_view text, int32_t none);
// The month, day and year of such a text; false for any other text.
bool exportdateparts(std::string_view text, int& month, int& day, int& year);

// The date-range step: the date form on "EXPDATES.TMP" with the direction
// set FORWARD (restored after), skipped while a script runs; then the range
// of the two date texts.
EXPORTRANGE exportdaterange();

// Shows page 1 of "access.tmp" with the home folder's real path.
void showexportform();
// Sets progress line 1 or 2 of the form and draws it.
void exportprogress(int line, const std::string& text);
// The end of an export: waits for a mouse click unless a script runs (or
// nobody can click) and returns its button code, kExportDone without a wait.
int endexport();
// Reports a file an export could not open, read or write: the status line
// (colour 195) and a line on standard error.
void exportfailed(const char* verb, const char* path);

// ---- Cells -----------------------------------------------------------------

// Appends a value: "%d" with a minimum width padded by `pad` (' ' or '0').
void putint(std::string& out, int64_t value, int width = 0, char pad = ' ');
// Appends a value with `decimals` places ("%2.2f" is 2, "%f" is 6).
void putfixed(std::string& out, double value, int decimals);
// The same for a stored float, from its own seven significant digits: odds
// stored as 18.71 (18.709999 in the float's binary fraction) give 18.710000.
void putfloat(std::string& out, float value, int decimals);
// Appends a text field: up to its first NUL, commas and control characters
// made blanks, so no field can shift the columns after it or break a line.
void puttext(std::string& out, std::string_view text);
// A fixed-width text field up to its first NUL.
template <size_t N> std::string_view textof(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != 0) n++;
    return std::string_view(field, n);
}
// A float held as an integer the way "(int) value" would, with NaN,
// infinities and values out of range giving 0.
int32_t truncated(double value);

// An output file of an export, written in large pieces. Lines are appended
// to `line` by the caller and handed over with endline().
struct EXPORTFILE {
    std::FILE* file = nullptr;
    std::string path;     // the logical path, for messages
    std::string pending;  // text not yet written
    bool failed = false;  // a write failed

    std::string staged;   // the temporary written in the file's stead, when there is one
    int fd = -1;          // its handle while it is written
    int64_t written = 0;  // and its size so far

    // Creates the file (replacing one there); false when it can't be.
    bool create(const char* logical);
    // Creates a temporary beside the file, named for this process (the
    // file's name, "~" and the process id), so the file there stays as it is
    // until place() puts the finished one in its stead, and an export of the
    // same file by another process at the same time writes a temporary of
    // its own. A temporary never placed is deleted; those left by processes
    // that ended without deleting theirs are deleted here, once the pairs
    // those processes left unfinished are settled (recoverexports).
    bool createstaged(const char* logical);
    // Creates a temporary beside the file (platform::tempName of its name,
    // made anew), so that a file that cannot be written whole (a full disk)
    // leaves the last whole file, or none, until place() puts it there.
    bool createwhole(const char* logical);
    void write(std::string_view text);
    // Writes what is pending and closes; false when any write failed.
    bool close();
    // After close(): the temporary renamed over the file; false when it can't be.
    bool place();
    void flush();  // what is pending to the file
    ~EXPORTFILE();
};

// How the placing of two files that belong together ended.
enum class PAIREND : uint8_t {
    Placed,  // both are in place
    Kept,    // neither is: the two files there are as they were
    // The first is in place beside the last second and could not be taken
    // back: the first's last copy stands under its kept name (keptname), to
    // be put back by the next recoverpair that finds its process gone.
    Mixed,
};

// The end of an export of two files that belong together: both staged
// files closed and, only when both were written whole, both put in place,
// the one right after the other. Unless both are, the two files there stay
// as they were, or the end is Mixed. Once both are, what programs that
// have ended left of their placings of the pair goes: no start names it
// as a last pair again. A failure is said on the status line
// and on standard error: the file that could not be written or placed, and
// for Mixed what stands on disk.
PAIREND placeboth(EXPORTFILE& first, EXPORTFILE& second);

// The name the first file's last copy keeps while a pair is placed by
// process `pid`: the file's name, "~~" and the process id.
std::string keptname(std::string_view first, int pid);

// A placing under way, recorded (writeplacing) before the first's last copy
// takes its kept name and deleted after that copy: which program places the
// pair, the first file it puts in place, and the last copy. The record's
// name is the kept name and kPlacingSuffix; it holds one line, the numbers
// in the order below, the hash as 16 hex digits and the hash's kind
// ("xxh3", or "lanes"). Records of builds before hold no kind (their hash
// is of the kind Lanes), or the first six numbers alone (pid to
// placed.mtimeNs).
constexpr const char* kPlacingSuffix = ".placing";
struct PLACING {
    int pid = 0;
    int64_t started = -1;         // the program's start (platform::processStartTime)
    platform::FileStamp placed;   // the first file it places, as it stands in place
    platform::FileId kept;        // the first's last copy, which keeps its identity under the kept name
    // What a copy of the home keeps of the placed file besides its size:
    // the hash of its bytes (platform::contentHashFile), which `bytes` says
    // the record holds (a record of the build before does not).
    bool bytes = false;
    uint64_t hash = 0;
    platform::ContentHashKind hashkind = platform::ContentHashKind::Xxh3;
};
std::string placingname(std::string_view first, int pid);
bool writeplacing(std::string_view first, const PLACING& placing);
// False when there is no whole record of process `pid`'s placing.
bool readplacing(std::string_view first, int pid, PLACING& placing);

// Settles the placings of the pair (first, second) that programs left
// unfinished. A program is known by its process id and its start, so one
// whose id another program has taken since is gone. Each kept copy of
// `first` whose program is gone (or, with `own`, is this one) is put back
// only when all of these hold: the first in place is still the very file
// that program placed (so no placing since has completed: one that has
// settles every older placing of the pair), that program's staged `second`
// is still there (the second never took its place), and the copy is a
// plain file (never a link). Otherwise the copy is deleted with its record
// (the pair was placed, or a newer one, or the first was not yet). Kept
// copies of running programs are theirs. A copy that cannot be put back
// stays, and standard error says what is on disk.
//
// In the home the placing left, the first in place is told by its identity
// (device and inode), size and last change; in a copy of the home (the kept
// copy there no longer the file the record names), which keeps none of the
// identities, by its size and the hash of its bytes. A copy without a
// record (left by the build before records) is put back on its program
// gone and its staged second there: every export settles the placings
// before it places, so no newer pair can have been placed since. Where the
// start cannot tell (a record it cannot read, the first it cannot read, a
// copied home's record of the build before with a last change that was not
// kept), everything stays, and standard error names the files that hold
// the last pair, once a run (each start says it again).
void recoverpair(std::string_view first, std::string_view second, bool own);

} // namespace reports
