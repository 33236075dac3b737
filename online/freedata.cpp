#include "online/freedata.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "import/importstate.h"
#include "import/trackname.h"
#include "online/connection.h"
#include "online/hooks.h"
#include "online/servers.h"
#include "online/services.h"
#include "online/transfer.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/winshell.h"
#include "store/racedb.h"
#include "store/keyrec.h"
#include "store/reftables.h"

namespace online {

namespace {

bool isdigitbyte(char c) { return c >= '0' && c <= '9'; }
bool isupperbyte(char c) { return c >= 'A' && c <= 'Z'; }

// The race databases for one route: used as they are when open, else
// opened shared for the route and closed after it.
class CARDLOOKUP {
public:
    CARDLOOKUP() {
        // A home without databases has no cards: none is made for the look-up.
        if (store::racedb.races < 0 && platform::fileExists(store::kRacesFile))
            opened_ = store::opendatabases(1) == 1;
    }
    ~CARDLOOKUP() {
        if (opened_) store::closedatabases();
    }
    CARDLOOKUP(const CARDLOOKUP&) = delete;
    CARDLOOKUP& operator=(const CARDLOOKUP&) = delete;

    // Whether a card of the entry is stored; its first race's final time
    // in `result`.
    bool stored(const ROADMAPENTRY& e, float& result) {
        if (store::racedb.races < 0) return false;
        char key[32];
        std::snprintf(key, sizeof key, "%s %s-", e.code.c_str(), e.date.c_str());
        store::RACE& race = *record_;
        std::memset(&race, 0, sizeof race);
        if (store::readbykey(store::racedb.raceskey, store::racedb.races, int32_t(sizeof race), key,
                             &race, 0) < 0)
            return false;
        if (std::strncmp(race.header.key, key, std::strlen(key)) != 0) return false;
        std::memcpy(&result, reinterpret_cast<const char*>(&race) + kResultOffset, sizeof result);
        return true;
    }

private:
    static constexpr size_t kResultOffset = 5561;  // the trailer's final time
    static_assert(offsetof(store::RACE, trailer) + offsetof(store::RACETRAILER, finaltime) ==
                  kResultOffset);
    bool opened_ = false;
    std::unique_ptr<store::RACE> record_ = std::make_unique<store::RACE>();
};

// What a route does with one entry.
enum class TAKE { Pass, Fetch };

// The progress line of an archive: the card file it will become, where the
// user will find it.
void archiveprogress(const ROADMAPENTRY& e) {
    char text[128];
    std::snprintf(text, sizeof text, "%s\\%s\\%s%s%s", kRebuildFolder, e.letters.c_str(),
                  e.letters.c_str(), e.date.c_str(), e.chart ? ".CHT" : ".ENT");
    downloadprogress(platform::realPath(text));
}

// Fetches the roadmap into `buffer` and keeps it as the home's roadmap
// file. The bytes fetched, 0 when none came.
size_t fetchroadmap(std::vector<char>& buffer) {
    platform::deleteFile(kRoadmapList);
    buffer.assign(kRoadmapBytes + 2, 0);
    const std::string url = hosturl(downloadhost(), kRoadmapPath);
    if (url.size() > kUrlChars) return 0;
    std::memcpy(buffer.data(), url.c_str(), url.size() + 1);
    const int got = downloadurl(buffer.data(), buffer.size());
    if (got <= 0 || size_t(got) > kRoadmapBytes) return 0;
    storefile(kRoadmapList, buffer.data(), size_t(got));
    return size_t(got);
}

// Fetches one archive and stores it in the charts folder. True when stored.
bool fetcharchive(const ROADMAPENTRY& e, std::vector<char>& buffer) {
    const std::string url = hosturl(downloadhost(), std::string(kArchiveFolder) + e.name);
    if (url.size() > kUrlChars) return false;
    buffer.assign(kArchiveBytes + 2, 0);
    std::memcpy(buffer.data(), url.c_str(), url.size() + 1);
    const int got = downloadurl(buffer.data(), buffer.size());
    if (got <= 0 || size_t(got) > kArchiveBytes) return false;
    platform::makeFolder(kChartsFolder);
    return storefile(std::string(kChartsFolder) + "\\" + e.name, buffer.data(), size_t(got));
}

ROUTEREPORT report;

// The walk of both routes: `decide` says what to do with each entry.
template <class DECIDE>
int walkroadmap(int& chartflag, int& entriesflag, DECIDE decide) {
    report = ROUTEREPORT{};
    if (!waitforinternet()) return 0;
    closeroadmap();  // no list gates this route: every archive is admitted
    std::vector<char> roadmap, archive;
    const size_t n = fetchroadmap(roadmap);
    if (n == 0) {
        report.missing.push_back(kRoadmapName);
        return 0;
    }
    CARDLOOKUP cards;
    int stored = 0;
    size_t at = 0;
    ROADMAPENTRY e;
    while (nextroadmapentry(roadmap.data(), n, at, e)) {
        screen::grmouse(screen::kGrDrain);
        float result = 0;
        const bool known = cards.stored(e, result);
        if (decide(e, known, result) != TAKE::Fetch) continue;
        archiveprogress(e);
        report.wanted++;
        if (!fetcharchive(e, archive)) {
            report.missing.push_back(e.name);
            if (waitended()) break;  // the user ended the wait: no more fetches
            continue;                // the run names it at its end
        }
        stored++;
        (e.chart ? chartflag : entriesflag) = 1;
    }
    // Not one entry, where the bytes hold text: no list (an error page
    // served in its place), which is no night without archives.
    if (at == 0)
        for (size_t i = 0; i < n && !report.listunread; i++)
            report.listunread = static_cast<unsigned char>(roadmap[i]) > ' ';
    return stored;
}

} // namespace

const ROUTEREPORT& lastroute() { return report; }

// ---- The roadmap ---------------------------------------------------------------

bool nextroadmapentry(const char* text, size_t n, size_t& at, ROADMAPENTRY& entry) {
    if (!text || at >= n) return false;
    const char* e = text + at;
    const size_t left = n - at;
    if (static_cast<unsigned char>(e[0]) < 'A') return false;
    size_t letters = 0;
    while (letters < left && letters < 4 && isupperbyte(e[letters])) letters++;
    if (letters < 2 || letters > 3) return false;
    const size_t namelen = letters + importer::kDateDigits + std::strlen(kChartArchive);
    if (namelen > left) return false;
    // The entry's line end; the list's last entry may end without one.
    size_t step = namelen;
    if (left >= namelen + 2 && e[namelen] == '\r' && e[namelen + 1] == '\n')
        step = namelen + 2;
    else if (left != namelen)
        return false;
    const std::string name(e, namelen);
    for (size_t i = letters; i < letters + importer::kDateDigits; i++)
        if (!isdigitbyte(name[i])) return false;
    const std::string tail = name.substr(letters + importer::kDateDigits);
    if (tail != kChartArchive && tail != kEntriesArchive) return false;
    importer::PAGETRACK track;
    if (!importer::pagetrack(name.c_str(), track)) return false;
    int year = 0, month = 0, day = 0;
    std::sscanf(track.date, "%4d%2d%2d", &year, &month, &day);
    int y = 0, m = 0, d = 0;
    platform::dateOfDay(platform::dayNumber(year, month, day), y, m, d);
    if (month < 1 || month > 12 || y != year || m != month || d != day) return false;
    entry.name = name;
    entry.letters = track.letters;
    entry.code = track.code;
    entry.date = track.date;
    entry.chart = tail == kChartArchive;
    at += step;
    return true;
}

// ---- The routes ------------------------------------------------------------------

int freedatarange(int /*mode*/, int /*chartsonly*/, int& chartflag, int& entriesflag) {
    const std::string today = civildate(0);
    const std::string cutoff = civildate(-kCutoffDays);
    const bool noupdates = onlinestate.noupdates != 0;
    return walkroadmap(chartflag, entriesflag, [&](const ROADMAPENTRY& e, bool known, float result) {
        if (e.date < cutoff || !trackchosen(e.code)) return TAKE::Pass;
        if (!known) return TAKE::Fetch;
        if (e.chart) return result < 0.0f || !noupdates ? TAKE::Fetch : TAKE::Pass;
        return !noupdates && e.date >= today ? TAKE::Fetch : TAKE::Pass;
    });
}

int freechartsdownload(int /*mode*/, int /*chartsonly*/, int& chartflag, int& entriesflag) {
    if (serversettings().httphost.empty() && checkconnection(kConnectTest) == 0 &&
        checkcancelled())
        return -1;
    downloadprogress(kPayChartsText);
    const std::string cutoff = civildate(-kCutoffDays);
    const int stored = walkroadmap(chartflag, entriesflag, [&](const ROADMAPENTRY& e, bool known, float result) {
        if (!e.chart || e.date < cutoff) return TAKE::Pass;
        return known && result <= 0.0f ? TAKE::Fetch : TAKE::Pass;
    });
    return waitended() ? -1 : stored;  // the user ended a wait: back to the menu
}

// ---- Shared by the routes ----------------------------------------------------

void downloadprogress(std::string_view text, bool error) {
    if (onlinehooks.downloadprogress) {
        onlinehooks.downloadprogress(text, error ? screen::kColourError : screen::kColourInfo);
        return;
    }
    importer::importmessage(std::string(text).c_str(), error);
}

bool trackchosen(std::string_view code) {
    const int row = store::trackindex(code);
    return row >= 0 && row < importer::kTrackSelectFlags && importer::importstate.trackselect[row] != 0;
}

bool storefile(const std::string& path, const char* data, size_t n) {
    return platform::writeWholeFile(path, std::string_view(data, n), path + ".part");
}

bool waitforinternet() {
    for (int tries = 1;; tries++) {
        if (resetinternet(1) == 1) return true;
        if (platform::waitsreturnatonce() && tries >= kResetHeadlessTries) return false;
        screen::showchoice(kNotOnlineForm, nullptr);
        platform::sleepMs(kResetRetryMs);
    }
}

std::string civildate(int days) {
    const platform::LocalTime now = platform::localTime(platform::clock().unixSeconds());
    int y = 0, m = 0, d = 0;
    platform::dateOfDay(platform::dayNumber(now.year, now.month, now.day) + days, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
    return text;
}

} // namespace online
