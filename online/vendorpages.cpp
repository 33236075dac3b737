/*
 * Fetches the vendor's chart, workout and entries pages for the chosen tracks and stores them in
 * the charts folder. `vendorpages` builds one ROUTE, whose `run` keeps a fixed order: it waits for
 * the internet, reads the link file, fetches the chart list, opens the download log, fetches the
 * roadmap, then handles charts, workouts and entries, each list page giving the links `pagelinks`
 * extracts. Each page is taken from the maker's archive or the shared folder when possible, else
 * from the vendor. Vendor pages are logged and copied to the upload folder, which the shared-page
 * upload later sends from. The result is the number of files stored.
 */
#include "online/vendorpages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "import/cards/linechart.h"
#include "import/html/page.h"
#include "import/importstate.h"
#include "import/trackname.h"
#include "online/freedata.h"
#include "online/servers.h"
#include "online/services.h"
#include "online/transfer.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "screen/input.h"
#include "screen/services.h"

namespace online {

namespace {

constexpr const char* kBrowser = "explorer.exe";

bool contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

// Compares byte by byte with tolower on unsigned char, so bytes above 127 do not reach tolower as
// negative values.
bool containsnocase(std::string_view text, std::string_view what) {
    return std::search(text.begin(), text.end(), what.begin(), what.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

bool isletter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Only the first eight characters are checked; longer text passes.
bool isdigit8(std::string_view t) {
    return t.size() >= 8 && std::all_of(t.begin(), t.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

// The date text of a real date, else "".
std::string datetext(int year, int month, int day) {
    // The range check comes before dayNumber, so that call never sees a wildly out-of-range year
    // or month.
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return "";
    int y = 0, m = 0, d = 0;
    // Only a date that comes back unchanged through the day number is kept, so a day the month
    // lacks is refused rather than shifted.
    platform::dateOfDay(platform::dayNumber(year, month, day), y, m, d);
    if (y != year || m != month || d != day) return "";
    char text[16];
    // Fixed-width digits, e.g. 2024, 3, 7 gives "20240307", so plain string comparison of two such
    // texts orders them by date.
    std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
    return text;
}

// Two or three letters, upper-cased; "" otherwise.
std::string trackletters(std::string_view t) {
    if (t.size() < 2 || t.size() > 3 || !std::all_of(t.begin(), t.end(), isletter)) return "";
    std::string out(t);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The page's file name, checked by the page-name rule of the importers.
std::string pagename(const PAGELINK& link, char kind) {
    // For letters "AQU", date "20240307" and kind 'C' this gives "AQU20240307C.HTM"; the
    // importers' rule must read the same letters back.
    const std::string name = link.letters + link.date + kind + ".HTM";
    importer::PAGETRACK track;
    if (!importer::pagetrack(name.c_str(), track) || link.letters != track.letters) return "";
    return name;
}

// "scheme://host[:port]" of an address.
std::string origin(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return "";
    const size_t path = url.find('/', scheme + 3);
    return std::string(url.substr(0, path));
}

bool webaddress(std::string_view url) {
    // rfind at position 0 is a prefix test.
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// The value of `name` ("track=") in a link, up to the next "&".
std::string_view parameter(std::string_view url, std::string_view name) {
    // For "...?track=AQU&date=2024-03-07", the name "track=" gives "AQU". The last parameter runs
    // to the end of the text.
    size_t at = url.find(name);
    if (at == std::string_view::npos) return {};
    at += name.size();
    const size_t end = url.find('&', at);
    return url.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// Opens a page in the browser for the user: only an http or https address,
// as one argument, and never without a user. True when it was opened.
bool browservisit(const std::string& url) {
    if (platform::waitsreturnatonce() || !webaddress(url)) return false;
    screen::runprogramargs(true, kBrowser, {url});
    return true;
}

// Waits `ms` on the program's clock with the input pumped.
void pause(int ms) {
    constexpr int kStepMs = 100;
    // Waits in steps of kStepMs, the last one shorter: 250 ms waits 100, 100 and 50. Zero or less
    // waits nothing.
    for (int waited = 0; waited < ms; waited += kStepMs) {
        screen::grmouse(screen::kGrDrain);
        platform::sleepMs(std::min(kStepMs, ms - waited));
    }
}

class ROUTE {
public:
    // Both buffers are sized once and reused by every fetch. `tenhoursago_` is the local date of
    // the moment kTenHoursSeconds before now.
    explicit ROUTE(int& chartflag) : chartflag_(chartflag) {
        list_.resize(kListBytes);
        page_.resize(kPageBytes + 2);
        today_ = civildate(0);
        const platform::LocalTime then =
            platform::localTime(platform::clock().unixSeconds() - kTenHoursSeconds);
        tenhoursago_ = datetext(then.year, then.month, then.day);
    }
    ~ROUTE() {
        closeroadmap();
        if (log_) std::fclose(log_);
    }
    ROUTE(const ROUTE&) = delete;
    ROUTE& operator=(const ROUTE&) = delete;

    // Returns 0 without fetching when there is no internet or the link file cannot be read. The
    // log opens only after the chart list is fetched, and pages are logged only when shared.
    int run() {
        if (!waitforinternet()) return 0;
        VENDORLINKS links;
        if (!readvendorlinks(links)) return 0;
        platform::makeFolder(kChartsFolder);
        platform::makeFolder(kUploadFolder);
        const std::string chartlist = fetchlist(links.charts, kChartList);
        log_ = std::fopen(platform::realPath(kDownloadedLog).c_str(), "wb");
        fetchroadmapandgate();

        if (!importer::importstate.buildprograms)
            for (const PAGELINK& link : pagelinks(chartlist, links.charts, 'C')) chartpage(link);
        // Cutting runs once all chart pages are stored, even when none were fetched.
        downloadprogress(kCuttingText);
        importer::cutchartpages(kChartsFolder, kPlotvaneFolder, 0);
        downloadprogress(kChartsDoneText);

        downloadprogress(kWorkoutsText);
        const std::string workoutlist = fetchlist(links.workouts, kWorkoutList);
        for (const PAGELINK& link : pagelinks(workoutlist, links.workouts, 'W')) workoutpage(link);
        downloadprogress(kWorkoutsDoneText);

        downloadprogress(kEntriesText);
        const std::string entrieslist = fetchlist(links.entries, kEntriesList);
        for (const PAGELINK& link : pagelinks(entrieslist, links.entries, 'E')) {
            entriespage(link);
            downloadprogress(kFreeEntriesText);
        }
        return stored_;
    }

private:
    // The caller's flag; set to 1 when a maker archive is stored.
    int& chartflag_;
    std::vector<char> list_, page_;
    std::string today_, tenhoursago_;
    std::FILE* log_ = nullptr;
    int stored_ = 0;
    bool filledout_ = false;  // the workouts' request was shown

    // Fetches `url` into `buffer`: the bytes (a view into the buffer, NUL
    // after them), empty when nothing came.
    std::string_view fetch(const std::string& url, std::vector<char>& buffer) {
        // The buffer carries the address in and the bytes out: downloadurl reads the NUL-ended
        // address from it. The returned view points into the buffer, so the next fetch into the
        // same buffer overwrites it.
        if (url.empty() || url.size() > kUrlChars) return {};
        std::memset(buffer.data(), 0, url.size() + 1);
        std::memcpy(buffer.data(), url.c_str(), url.size());
        const int got = downloadurl(buffer.data(), buffer.size());
        screen::grmouse(screen::kGrDrain);
        return got > 0 ? std::string_view(buffer.data(), size_t(got)) : std::string_view{};
    }

    std::string fetchlist(const std::string& url, const char* keep) {
        const std::string_view got = fetch(url, list_);
        if (!got.empty()) storefile(keep, got.data(), got.size());
        // Copied out because the next list fetch reuses `list_`.
        return std::string(got);
    }

    void fetchroadmapandgate() {
        // The old roadmap is closed and its list deleted first, so a failed or oversized fetch
        // leaves no stale roadmap open.
        closeroadmap();
        platform::deleteFile(kRoadmapList);
        const std::string_view got = fetch(hosturl(downloadhost(), kRoadmapPath), page_);
        if (got.empty() || got.size() > kPageBytes) return;
        if (storefile(kRoadmapList, got.data(), got.size())) openroadmap();
    }

    // Stores a page in the charts folder: `shift` shifts one that holds
    // "<html>"; `share` logs it and copies it for sharing.
    bool storepage(const std::string& name, std::string_view got, bool share) {
        // Writes from `page_`, not from `got`, so `got` must be the bytes of the latest fetch into
        // `page_`. Pages not to be shared, and shared ones without "<html>", are stored as
        // fetched.
        size_t n = got.size();
        if (share && contains(got, "<html>")) {
            importer::shifttext(page_.data());  // a byte 0xF0 ends the shifted text
            n = strnlen(page_.data(), n);
        }
        const std::string path = std::string(kChartsFolder) + "\\" + name;
        // `stored_` counts every stored page, shared or not.
        if (!storefile(path, page_.data(), n)) return false;
        stored_++;
        if (!share) return true;
        if (log_) {
            const platform::LocalTime t = platform::localTime(platform::clock().unixSeconds());
            // One entry per shared page: a date-time line, then " File: " and the name. The flush
            // puts each entry on disk at once.
            std::fprintf(log_, "%04d-%02d-%02d %02d:%02d:%02d\n File: %s\n", t.year, t.month, t.day,
                         t.hour, t.minute, t.second, name.c_str());
            std::fflush(log_);
        }
        // The copy in the upload folder is what the shared-page upload sends and then deletes.
        platform::copyFile(path, std::string(kUploadFolder) + "\\" + name, true);
        return true;
    }

    // With makerhost 1 or 2 the shared folder is skipped and pages come from the vendor.
    bool makerhostset() const { return onlinestate.makerhost == 1 || onlinestate.makerhost == 2; }

    // Whether a chart page, plain or shifted, is whole: more than
    // kAcceptBytes and its closing tag came.
    static bool wholechart(std::string_view got) {
        // A page without "<html" in any case is taken as shifted: a copy is unshifted (a NUL is
        // appended for the C-string routine) and cut at its first NUL before the closing tag is
        // sought.
        if (got.size() <= kAcceptBytes) return false;
        std::string page(got);
        if (!containsnocase(page, "<html")) {
            page.push_back('\0');
            importer::unshifttext(page.data());
            page.resize(std::strlen(page.c_str()));
        }
        return containsnocase(page, "</html");
    }

    // Whether a chart of the link is in its rebuild folder already.
    static bool inrebuild(const PAGELINK& link) {
        // E.g. "...\AQU\AQU20240307": either its ".CHT" or a whole "C.HTM" counts.
        const std::string base =
            std::string(kRebuildFolder) + "\\" + link.letters + "\\" + link.letters + link.date;
        if (platform::fileExists(base + ".CHT")) return true;
        std::string page;
        return platform::readWholeFile(base + "C.HTM", page) && wholechart(page);
    }

    // A refused vendor page: what the vendor asks of the user, the browser
    // visit and one more fetch (taken on `must`). True when then taken.
    bool askuser(const std::string& url, std::string_view got, const char* must, std::string_view& again) {
        // Asks only when HTML downloads are on and programs are not being built. The email check
        // wins over the letters check.
        if (!onlinestate.downloadhtmls || importer::importstate.buildprograms) return false;
        const char* ask = nullptr;
        if (contains(got, kEmailCheck)) ask = kEmailText;
        else if (contains(got, kHiddenLetters) || contains(got, kLocationReplace)) ask = kLettersText;
        if (!ask) return false;
        downloadprogress(ask, true);
        if (!browservisit(url)) return false;
        // The caller passes its own `got` as `again`, so the refetched view replaces it.
        again = fetch(url, page_);
        return vendoraccepted(again, must);
    }

    void chartpage(const PAGELINK& link) {
        // Charts dated on or after the date ten hours back are skipped, as are tracks not chosen.
        // Sources are tried in order: maker archive, shared page, vendor page.
        if (link.date >= tenhoursago_ || !trackchosen(link.letters)) return;
        const std::string name = pagename(link, 'C');
        if (name.empty() || inrebuild(link)) return;
        const std::string stem = link.letters + link.date;

        // The maker's archive.
        char text[64];
        std::snprintf(text, sizeof text, kAccessingFormat, link.letters.c_str(), link.date.c_str());
        downloadprogress(text);
        downloadprogress(kMakerChartsText);
        const std::string zip = stem + kChartArchive;
        // A stored archive replaces the plain page: any "C.HTM" of that name is deleted and the
        // page is not fetched.
        std::string_view got = fetch(hosturl(downloadhost(), std::string(kArchiveFolder) + zip), page_);
        if (!got.empty() && got.size() <= kPageBytes &&
            storefile(std::string(kChartsFolder) + "\\" + zip, got.data(), got.size())) {
            platform::deleteFile(std::string(kChartsFolder) + "\\" + name);
            chartflag_ = 1;
            stored_++;
            return;
        }
        // The page another user shared: only a whole one (a cut page would
        // be taken for the chart and never fetched again).
        if (!makerhostset()) {
            got = fetch(hosturl(downloadhost(), std::string(kSharedFolder) + name), page_);
            // An empty or short fetch fails `wholechart`, so the vendor is tried next.
            if (got.size() <= kPageBytes && wholechart(got) && storepage(name, got, false)) return;
        }
        // The vendor's page.
        downloadprogress(kSecondChartsText);
        std::string url = link.url;
        // "&print=on" is added unless the link carries "&src=(null)".
        if (!contains(url, "&src=(null)")) url += "&print=on";
        got = fetch(url, page_);
        if (got.size() > kPageBytes) return;
        // A refused page is stored only if the user's browser visit makes the refetch hold
        // kCopyright.
        if (!vendoraccepted(got) && !askuser(url, got, kCopyright, got)) return;
        // The pause follows only a stored vendor page, spacing the vendor fetches.
        if (storepage(name, got, true)) pause(kVendorPauseMs);
    }

    void workoutpage(const PAGELINK& link) {
        if (!trackchosen(link.letters)) return;
        const std::string name = pagename(link, 'W');
        if (name.empty()) return;
        // A shared workout page is taken unless it is empty, oversized or holds kNotFound; it is
        // not checked for wholeness.
        if (!makerhostset()) {
            const std::string_view got = fetch(hosturl(downloadhost(), std::string(kSharedFolder) + name), page_);
            if (!got.empty() && got.size() <= kPageBytes && !contains(got, kNotFound) &&
                storepage(name, got, false))
                return;
        }
        downloadprogress(kSecondWorkoutsText);
        std::string_view got = fetch(link.url, page_);
        if (got.size() > kPageBytes) return;
        // A page without kBreedType gets one browser visit and one refetch; the fill-out request
        // shows only once per run. The wait is longer for a developer with a maker host set.
        if (!contains(got, kBreedType)) {
            if (!filledout_) downloadprogress(kFillOutText, true);
            filledout_ = true;
            if (!browservisit(link.url)) return;
            pause(importer::importstate.developer && onlinestate.makerhost ? kWorkoutRetryLongMs
                                                                          : kWorkoutRetryMs);
            got = fetch(link.url, page_);
            if (got.size() > kPageBytes || !contains(got, kBreedType)) return;
        }
        storepage(name, got, true);
    }

    void entriespage(const PAGELINK& link) {
        // Only entries dated today or later; entries pages are never taken from the shared folder.
        if (link.date < today_ || !trackchosen(link.letters)) return;
        const std::string name = pagename(link, 'E');
        if (name.empty()) return;
        std::string url = link.url;
        const size_t type = url.find("type=int");
        // Replaces the final 't' of "type=int", giving "type=inp".
        if (type != std::string::npos) url[type + std::strlen("type=int") - 1] = 'p';
        url += "&print=on";
        std::string_view got = fetch(url, page_);
        if (got.size() > kPageBytes) return;
        if (!vendoraccepted(got) && !askuser(url, got, kFirstRace, got)) return;
        storepage(name, got, true);
    }
};

} // namespace

// False only when the file cannot be read. Lines starting with '*' are skipped only before the
// first other line; an empty line ends that skipping. At most five lines are kept, each trimmed of
// trailing CR and spaces and cut to kLinkChars.
bool readvendorlinks(VENDORLINKS& links) {
    std::string text;
    if (!platform::readWholeFile(kVendorLinkFile, text)) return false;
    std::vector<std::string> lines;
    size_t at = 0;
    bool started = false;
    while (at < text.size() && lines.size() < 5) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!started && !line.empty() && line[0] == '*') continue;
        started = true;
        lines.push_back(line.substr(0, kLinkChars));
    }
    links = VENDORLINKS{};
    auto address = [&](size_t i) { return i < lines.size() && webaddress(lines[i]) ? lines[i] : ""; };
    links.charts = address(0);
    links.workouts = address(3);
    links.entries = address(4);
    return true;
}

std::vector<PAGELINK> pagelinks(std::string_view page, std::string_view listurl, char kind) {
    std::vector<PAGELINK> links;
    const std::string base = origin(listurl);
    size_t at = 0;
    for (;;) {
        // The next href attribute, in any case.
        size_t h = std::string_view::npos;
        // `at` moves to just past each "href=" found, so every pass, even a skipped link, advances
        // the scan.
        for (size_t i = at; i + 5 <= page.size(); i++)
            if (containsnocase(page.substr(i, 5), "href=")) {
                h = i + 5;
                break;
            }
        if (h == std::string_view::npos || h >= page.size()) break;
        at = h;
        // A quoted value runs to its matching quote; a bare one ends at '>' or at a space or
        // control byte.
        const char quote = page[h] == '"' || page[h] == '\'' ? page[h] : 0;
        const size_t from = quote ? h + 1 : h;
        size_t end = from;
        while (end < page.size() && end - from <= kHrefChars &&
               (quote ? page[end] != quote : (page[end] != '>' && page[end] > ' ')))
            end++;
        // A value that is unterminated or longer than kHrefChars is skipped.
        if (end >= page.size() || end - from > kHrefChars) continue;
        std::string url(page.substr(from, end - from));
        // Each "&amp;" becomes "&" by erasing the four characters after its '&'.
        for (size_t amp; (amp = url.find("&amp;")) != std::string::npos;) url.erase(amp + 1, 4);
        // A root-relative "/x" is joined to the list page's origin; a "//host" link is left as it
        // is and then fails the http test.
        if (!url.empty() && url[0] == '/' && (url.size() < 2 || url[1] != '/') && !base.empty())
            url = base + url;
        if (!webaddress(url) || !std::all_of(url.begin(), url.end(), [](char c) {
                return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F;
            }))
            continue;
        PAGELINK link;
        link.url = url;
        if (kind == 'W') {
            // E.g. ".../static/workout/SA/03072024" gives letters "SA" and, read as month, day,
            // year, the date "20240307".
            const size_t w = url.find("/static/workout/");
            if (w == std::string::npos) continue;
            std::string_view rest = std::string_view(url).substr(w + std::strlen("/static/workout/"));
            size_t n = 0;
            while (n < rest.size() && isletter(rest[n])) n++;
            link.letters = trackletters(rest.substr(0, n));
            rest.remove_prefix(n);
            if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
            if (!isdigit8(rest)) continue;
            int month = 0, day = 0, year = 0;
            std::sscanf(std::string(rest.substr(0, 8)).c_str(), "%2d%2d%4d", &month, &day, &year);
            link.date = datetext(year, month, day);
        } else {
            link.letters = trackletters(parameter(url, "track="));
            const std::string_view date = parameter(url, "date=");
            int year = 0, month = 0, day = 0, used = 0;
            const std::string d(date.substr(0, 12));
            // The whole date text taken (at most 12 characters) must be consumed:
            // "date=2024-03-07" reads 10 characters and gives "20240307". Chart links allow up to
            // four day digits, but datetext refuses a day above 31.
            if (std::sscanf(d.c_str(), kind == 'C' ? "%4d-%2d-%4d%n" : "%4d-%2d-%2d%n", &year, &month, &day,
                            &used) == 3 &&
                size_t(used) == d.size())
                link.date = datetext(year, month, day);
        }
        // A link is kept only with two or three track letters and a real date.
        if (link.letters.empty() || link.date.empty()) continue;
        links.push_back(std::move(link));
    }
    return links;
}

bool vendoraccepted(std::string_view page, const char* must) {
    // Accepted means longer than kAcceptBytes, free of kForbidden and kFollowLinks, and holding
    // `must` when one is given.
    return page.size() > kAcceptBytes && !contains(page, kForbidden) && !contains(page, kFollowLinks) &&
           (!must || contains(page, must));
}

int vendorpages(int /*mode*/, int /*chartsonly*/, int& chartflag, int& /*entriesflag*/) {
    // Each call builds a fresh ROUTE, so buffers, counts and the fill-out notice start anew; mode,
    // chartsonly and the entries flag are not used.
    ROUTE route(chartflag);
    return route.run();
}

} // namespace online
