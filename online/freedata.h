// The maker's archive fetch: the result charts ("C.ZIP") and entries
// ("E.ZIP") of recent race days that the maker keeps on its download host in
// "/SHARED1/I090306/", listed in that folder's "roadmap.txt".
//
// The roadmap is a run of entries, each a track code of two or three
// capital letters, the date as eight digits and "C.ZIP" or "E.ZIP", then CR
// LF (17 bytes for a two-letter code, 18 for three). The walk ends at an
// entry whose first byte is below "A", at the end of the fetched bytes, and
// at the first entry that breaks that form (the next one could not be found
// safely); the entries before it count. Only names of that form are ever
// fetched or written, into "\torvroot\charts\" and nowhere else.
//
//   freedatarange       the free-data run: every archive of the chosen
//                       tracks dated on or after the cutoff (today minus
//                       eight days, on the program's clock) that the stored
//                       cards do not make needless
//   freechartsdownload  the pay-data run: the chart archives, of any track,
//                       of the stored cards that have no results yet
//
// A card is stored when the race database holds a race whose key begins
// with "%s %04d%02d%02d-" (the three-character track code, so two blanks
// after a two-letter one); its result value is the first race's final time
// (a value of 0 or below: no results yet).
//
// Also here, for both routes of the download run (this one and the vendor
// pages, online/vendorpages.h): the progress line, the track choice, the
// file store that never leaves half a file, and the wait for the transfer
// layer.
//
// UI thread only. The race databases are used as they are open; when they
// are closed the routes open them (shared) and close them again (a home
// without them has no cards stored).
#pragma once

#include <cstddef>
#include <string>
#include <vector>
#include <string_view>

namespace online {

// The roadmap on the download host and the archives' folder on it.
constexpr const char* kRoadmapPath = "/SHARED1/I090306/roadmap.txt";
constexpr const char* kArchiveFolder = "/SHARED1/I090306/";
// Where the archives are stored.
constexpr const char* kChartsFolder = "\\torvroot\\charts";
// The rebuild folder the progress line names as the card file's future home.
constexpr const char* kRebuildFolder = "\\torvroot\\rebuild";

// Bytes of the roadmap and of one archive that are taken; a larger one is
// passed over (it would arrive cut).
constexpr size_t kRoadmapBytes = 600000;
constexpr size_t kArchiveBytes = 600000;
// Days before today the cutoff lies.
constexpr int kCutoffDays = 8;
// Tries of the transfer layer's reset when no user can be waited for.
constexpr int kResetHeadlessTries = 3;
constexpr int kResetRetryMs = 1000;

constexpr const char* kPayChartsText = "Torvane is downloading FREE CHARTS matching your PAYDATA DRF Files";

// The endings of the two kinds of archive.
constexpr const char* kChartArchive = "C.ZIP";
constexpr const char* kEntriesArchive = "E.ZIP";

// One roadmap entry, taken apart.
struct ROADMAPENTRY {
    std::string name;     // the entry as it stands: "AQU20261205C.ZIP"
    std::string letters;  // "AQU", "CD"
    std::string code;     // the key form: "AQU", "CD "
    std::string date;     // YYYYMMDD
    bool chart = false;   // C.ZIP (else E.ZIP)
};

// Reads the entry at `at` of the roadmap text (`n` bytes, which need not end
// in a NUL) and moves `at` past it. False at the end of the list: a first
// byte below "A", the end of the bytes, or an entry that breaks the form.
bool nextroadmapentry(const char* text, size_t n, size_t& at, ROADMAPENTRY& entry);

// The routes. `mode` and `chartsonly` are the download run's; the flags are
// set (never cleared) when a chart or an entries archive was stored. Both
// return the number of archives stored; a roadmap that cannot be had ends
// the route with 0 and nothing fetched. freechartsdownload returns -1 when
// the user ended the wait for the settings host (nothing fetched).
int freedatarange(int mode, int chartsonly, int& chartflag, int& entriesflag);
int freechartsdownload(int mode, int chartsonly, int& chartflag, int& entriesflag);

// What the last route of this process set out to fetch: the archives it
// asked for, and the names of those that did not arrive (cut, refused,
// redirected without end...; kRoadmapName when the roadmap itself did not).
struct ROUTEREPORT {
    int wanted = 0;
    std::vector<std::string> missing;
    bool listunread = false;  // the roadmap came, but its first entry broke the form
};
const ROUTEREPORT& lastroute();

// ---- Shared by the routes of the download run ----------------------------

// One line of a route's progress: through the progress hook when the shell
// filled it, else on the status line (and standard output without a user).
void downloadprogress(std::string_view text, bool error = false);

// Whether the track of a key-form or two-letter code is chosen in the
// track selection (importer::importstate.trackselect).
bool trackchosen(std::string_view code);

// Writes `n` bytes as the file `path` (logical) through a temporary file
// beside it renamed over it, so a failure leaves no half file. True when
// stored.
bool storefile(const std::string& path, const char* data, size_t n);

// Until the transfer layer opens: the "notonline" notice and a one-second
// wait between tries; without a user the tries are bounded
// (kResetHeadlessTries). True when it is open.
bool waitforinternet();

// The date `days` after today on the program's clock, YYYYMMDD.
std::string civildate(int days);

} // namespace online
