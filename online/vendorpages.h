// The vendor-page route of the download run (developer mode, or the option
// "downloadhtmls.fil"): the result-chart, workout and entries pages listed
// on the vendor's list pages, each taken from the best source there is.
//
// "charts.inp" (home folder) names the list pages: lines beginning with "*"
// before the first address are comments; the first other line is the
// chart list, the fourth the workouts list and the fifth the entries list
// (each cut at 99 characters). The lists are kept as "charts\charts.htm",
// "charts\workouts.htm" and "charts\entries.htm".
//
// The links of a list page are its href attributes ("&amp;" read as "&"),
// absolute http or https addresses or paths from "/" on the list's host:
//   chart links    "track=" (up to the next "&") and "date=YYYY-MM-DD"
//   entries links  the same
//   workout links  a path holding "/static/workout/", then the track's
//                  letters, an optional "/", and the date as MMDDYYYY
// The track must be two or three letters and the date a real one; the
// page's file name is then built of them alone ("AQU20261205C.HTM", "W.HTM",
// "E.HTM"), so nothing of a link but those chooses a name.
//
// Chart pages (unless `buildprograms`; of chosen tracks dated before the
// date of the moment ten hours ago, not yet in the track's rebuild folder
// as a ".CHT" card file or a complete "C.HTM"): the maker's archive (through
// the roadmap gate, stored as "C.ZIP"), then the page another user shared in
// "/SHARED1/INFO/" (not with `makerhost` 1 or 2), then the vendor's page with
// "&print=on". Workout pages: the shared page, then the publisher's. Entries
// pages (dated today or later): the vendor's print view. A vendor page is
// stored shifted, logged in "downloaded.fil" and copied into
// "uploadfolder" for sharing (online/upload.h).
//
// When the vendor asks the user for an e-mail address or hidden letters
// (or a workout page lacks its data), the page is opened in the browser
// for the user and fetched once more; runs without a user make no such
// visit, and the page counts as refused.
//
// UI thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace online {

constexpr const char* kVendorLinkFile = "\\torvroot\\charts.inp";
constexpr const char* kChartList = "\\torvroot\\charts\\charts.htm";
constexpr const char* kWorkoutList = "\\torvroot\\charts\\workouts.htm";
constexpr const char* kEntriesList = "\\torvroot\\charts\\entries.htm";
constexpr const char* kDownloadedLog = "\\torvroot\\downloaded.fil";
constexpr const char* kUploadFolder = "\\torvroot\\uploadfolder";
constexpr const char* kPlotvaneFolder = "\\torvroot\\plotvanes";
constexpr const char* kSharedFolder = "/SHARED1/INFO/";

constexpr size_t kListBytes = 200000;
constexpr size_t kPageBytes = 600000;
constexpr size_t kLinkChars = 99;     // a line of "charts.inp"
constexpr size_t kHrefChars = 300;    // a longer link is passed over
constexpr size_t kAcceptBytes = 1100;  // a page must be longer to be taken
constexpr int kTenHoursSeconds = 36000;
constexpr int kVendorPauseMs = 4000;      // after each vendor chart page
constexpr int kWorkoutRetryMs = 1000;     // before a workout page is fetched again
constexpr int kWorkoutRetryLongMs = 5000; // the same in developer mode with a maker host

// What refuses a vendor page, and what the vendor asks of the user.
constexpr const char* kForbidden = "<TITLE>Forbidden";
constexpr const char* kFollowLinks =
    "We apologize, but you must follow the links from our home page to access this area";
constexpr const char* kEmailCheck = "email_check.js";
constexpr const char* kHiddenLetters = "img_verification.php";
constexpr const char* kLocationReplace = ">location.replace";
constexpr const char* kCopyright = "Copyright";
constexpr const char* kNotFound = ">Not Found (404)<";
constexpr const char* kBreedType = "Breed Type:";
constexpr const char* kFirstRace = "1st Race";

// The route's texts.
constexpr const char* kMakerChartsText = "OSTREVIK FREE DATA CHARTS ARE BEING DOWNLOADED...PLEASE WAIT";
constexpr const char* kAccessingFormat = "accessing %s%sC.ZIP";  // track letters, date
constexpr const char* kSecondChartsText = "SECOND TRY TO DOWNLOAD FREE DATA CHARTS...PLEASE WAIT";
constexpr const char* kEmailText = "PLEASE PROVIDE EMAIL ADDRESS TO DALTREX WEB PAGE";
constexpr const char* kLettersText = "PLEASE PROVIDE HIDDEN LETTERS TO DALTREX WEB PAGE";
constexpr const char* kCuttingText = "TORVANE IS CREATING SINGLE RACE CHARTS";
constexpr const char* kChartsDoneText = "CHARTS FINISHED...";
constexpr const char* kWorkoutsText = "WORKOUTS ARE BEING DOWNLOADED...PLEASE WAIT";
constexpr const char* kSecondWorkoutsText = "SECOND TRY TO DOWNLOAD WORKOUT DATE...PLEASE WAIT";
constexpr const char* kFillOutText = "PLEASE FILL OUT THE HTML REQUEST";
constexpr const char* kWorkoutsDoneText = "WORKOUTS AND CHARTS FINISHED";
constexpr const char* kEntriesText = "ENTRIES ARE BEING DOWNLOADED...PLEASE WAIT";
constexpr const char* kFreeEntriesText = "FREE ENTRIES ARE BEING DOWNLOADED...PLEASE WAIT";

// The three list pages of "charts.inp"; empty for a line not there.
struct VENDORLINKS {
    std::string charts, workouts, entries;
};
// False when "charts.inp" cannot be read.
bool readvendorlinks(VENDORLINKS& links);

// One page link of a list page.
struct PAGELINK {
    std::string url;      // the address to fetch
    std::string letters;  // "AQU", "CD"
    std::string date;     // YYYYMMDD
};
// The links of a list page of `kind` 'C', 'W' or 'E' (see above), with the
// list's own address for paths from "/".
std::vector<PAGELINK> pagelinks(std::string_view page, std::string_view listurl, char kind);

// Whether a vendor page is taken: longer than kAcceptBytes, without either
// refusal text, and holding `must` when one is given.
bool vendoraccepted(std::string_view page, const char* must = nullptr);

// The route. The chart flag is set when a chart archive was stored; the
// number of pages and archives stored is returned.
int vendorpages(int mode, int chartsonly, int& chartflag, int& entriesflag);

} // namespace online
