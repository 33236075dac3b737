#include "online/chartfetch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import/html/page.h"
#include "import/trackname.h"
#include "online/connection.h"
#include "online/exchange.h"
#include "online/servers.h"
#include "online/services.h"
#include "online/transfer.h"
#include "online/updates.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"

namespace online {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The page's name split into what the URLs take.
struct CHARTPAGE {
    std::string name;     // "AB20250614C.HTM"
    std::string letters;  // "AB", as the name has them
    std::string stem;     // "AB20250614": the letters and the date
};

// The chart page's file name (after its last separator) when it has the
// importers' form with two or three track letters and ends in "C.HTM".
bool chartpage(std::string_view path, CHARTPAGE& out) {
    const size_t slash = path.find_last_of("\\/");
    const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    importer::PAGETRACK track;
    if (!importer::pagetrack(name.c_str(), track)) return false;
    size_t letters = 0;
    while (letters < name.size() && !(name[letters] >= '0' && name[letters] <= '9')) letters++;
    if (letters < 2 || letters > 3) return false;
    const size_t stem = letters + importer::kDateDigits;
    const std::string_view ending = kChartPageEnding;
    if (name.size() != stem + ending.size()) return false;
    for (size_t i = 0; i < ending.size(); i++)
        if (upper(name[stem + i]) != ending[i]) return false;
    out.name = name;
    out.letters = name.substr(0, letters);
    out.stem = name.substr(0, stem);
    return true;
}

// A path that may travel in the server's request: printable, no comma
// (the request's field separator), short enough to stay whole.
bool requestpath(std::string_view path) {
    if (path.empty() || path.size() > sizeof screen::online.requesttext - 4) return false;
    return std::all_of(path.begin(), path.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= ' ' && u < 0x7F && c != ',';
    });
}

// Fetches `path` of the download host into `buffer` (kChartFetchBytes):
// the bytes kept, 0 for none or a URL too long to be one, -1 when the user
// ended the wait for the settings host or the download host.
int fetchchart(const std::string& path, std::vector<char>& buffer) {
    if (serversettings().httphost.empty() && checkconnection(kConnectSettings) == 0 &&
        checkcancelled())
        return -1;
    const std::string url = hosturl(serversettings().httphost, path);
    if (url.size() > kUrlChars) return 0;
    buffer.assign(kChartFetchBytes, 0);
    std::memcpy(buffer.data(), url.data(), url.size());
    const int got = downloadurl(buffer.data(), buffer.size());
    if (got > 0 && downloadcut()) {
        // Shown as far as it came; the user is told it goes on.
        std::fprintf(stderr, "Torvane: %s\n", kChartCutText);
        screen::printat(kChartCutText, 0, 0, screen::kColourError);
    }
    return got == 0 && waitended() ? -1 : got;
}

// Writes the chart and opens it: the line-chart tool in line-chart mode
// (unless `browseronly`), else the browser.
bool showchart(const char* bytes, int n, uint8_t chartmode, bool browseronly) {
    // Written whole through a temporary: the last chart shown stays until
    // this one is there.
    if (!platform::writeWholeFile(kChartFile, std::string_view(bytes, size_t(n)))) {
        std::fprintf(stderr, "Torvane: the chart could not be written to %s\n", kChartFile);
        return false;
    }
    if (chartmode == kLineChartMode && !browseronly)
        startlinechart(kChartFile);
    else
        screen::runprogram(true, true, "explorer.exe", kChartFile);
    return true;
}

// The failure page, held until a click or key (at once without a user).
int chartfailed() {
    screen::showform(kChartFailedForm, 1, screen::kFormShow);
    screen::printat(kChartNotFoundText, 0, 0, screen::kColourError);
    screen::winshell.mousecode = 0;
    do {
        if (platform::waitsreturnatonce() && !platform::messageWaiting()) break;
        screen::grmouse(screen::kGrWait);
    } while (screen::winshell.mousecode == 0);
    return 0;
}

} // namespace

int fetchracechart(std::string_view path, int race, uint8_t chartmode) {
    const int year = platform::localNow().year;
    bool recent = false;
    for (int y = year - kRecentChartYears; y <= year; y++)
        if (path.find(std::to_string(y)) != std::string_view::npos) recent = true;
    screen::showform(kChartLookingForm, 1, screen::kFormShow);

    CHARTPAGE page;
    const bool valid = chartpage(path, page) && race >= 1 && race <= kChartRaceMax;
    std::vector<char> buffer;
    if (recent) {
        if (!valid) return chartfailed();
        char ending[16];
        std::snprintf(ending, sizeof ending, kChartFileEnding, race);
        const int n = fetchchart(std::string(kRecentChartFolder) + percentencode(page.letters) + "/" +
                                     percentencode(page.stem + ending),
                                 buffer);
        if (n < 0) return 0;  // back where the command came from: the status line says why
        if (n == 0 || std::string_view(buffer.data(), size_t(n)).find(kChartMissingMark) != std::string_view::npos)
            return chartfailed();
        buffer[size_t(n)] = 0;
        importer::unshifttext(buffer.data());
        return showchart(buffer.data(), n, chartmode, false) ? 1 : chartfailed();
    }

    if (checkconnection(kConnectSettings) == 0) {
        shownotonline();
        return 0;
    }
    if (!valid || !requestpath(path)) return chartfailed();
    if (!chartlookup(std::string(path) + "," + std::to_string(race))) return waitended() ? 0 : chartfailed();
    screen::printat(kChartFoundText, 0, 0, screen::kColourInfo);
    const int n = fetchchart(std::string(kOlderChartFolder) +
                                 percentencode(reducedusername(onlinestate.username)) + "_" +
                                 std::to_string(race) + "_" + percentencode(page.name),
                             buffer);
    if (n < 0) return 0;
    if (n == 0) return chartfailed();
    bool browseronly = false;
    for (const char* y : kBrowserOnlyYears)
        if (path.find(y) != std::string_view::npos) browseronly = true;
    return showchart(buffer.data(), n, chartmode, browseronly) ? 1 : chartfailed();
}

} // namespace online
