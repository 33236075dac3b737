/*
 * Keeps the server settings that servers.txt in the current home folder gives, and offers helpers
 * that take apart and build host addresses and URLs. servers() hands out a copy of the cached
 * settings and reads the file again only when the home folder differs from the one it was last
 * read from. reloadservers() forces that read. readservers() maps each name=value line onto a
 * SERVERS member through the kServerRows table, so a setting needs only a row there. The mutex
 * guards the cache and the home folder it was read from, which change together.
 */
#include "online/servers.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "import/cards/linechart.h"
#include "import/convertimports.h"
#include "import/html/chart.h"
#include "online/services.h"
#include "platform/paths.h"

namespace online {

const PLACE kFixedPlaces[] = {
    {"maker's web site", kMakerWebSite},
    {"help pages", kHelpSite},
    {"partner wagering site", kWagerSite},
    {"contact page", kContactPage},
    {"maker's home page", kMakerHomePage},
    {"free-data page", kFreeDataPage},
    {"news page", kNewsPage},
    {"browser settings page", kBrowserSettingsPage},
    {"update page", kUpdatePage},
    {"tip-sheet prices", kTipPricingPage},
    {"tip-sheet help", kTipHelpPage},
    {"help desk", importer::kReportContact},
    {"result-chart vendor", importer::kChartVendorHost},
    {"vendor's chart script", importer::kChartScriptVendor},
    {"second publisher's chart script", importer::kChartScriptSecond},
};
// The count comes from the array's size, so adding a place needs no other change.
const size_t kFixedPlaceCount = sizeof kFixedPlaces / sizeof kFixedPlaces[0];

// Each row ties a name in the settings file to a SERVERS member, as a pointer to member, with its
// description; readservers writes the value through that pointer.
const SERVERROW kServerRows[] = {
    {"SETTINGSHOST", &SERVERS::settingshost, "web host of the server settings file"},
    {"DOWNLOADHOST", &SERVERS::downloadhost, "built-in download web host"},
    {"UPLOADHOST", &SERVERS::uploadhost, "FTP host that takes shared pages"},
    {"UPLOADUSER", &SERVERS::uploaduser, "account on the upload host"},
    {"UPLOADPASSWORD", &SERVERS::uploadpassword, "its password"},
    {"MYIPPAGE", &SERVERS::myippage, "page that tells the public address"},
    {"LANSERVER", &SERVERS::lanserver, "maker's TCP server on the local network"},
    {"MAKERSERVER", &SERVERS::makerserver, "maker's TCP server before the settings come"},
    {"HOSTBIND", &SERVERS::hostbind, "address the hosting mode listens on"},
    {"HOSTALLOW", &SERVERS::hostallow, "addresses on other machines the hosting mode answers"},
    {"HOSTSYSTEMCMD", &SERVERS::hostsystemcmd, "\"yes\" lets a remote request's script start SYSTEM CMD"},
    {"HELPHOST", &SERVERS::helphost, "web host of the help pages"},
    {"FTPTLS", &SERVERS::ftptls, "\"try\" or \"require\" TLS on FTP log-ins"},
    {"CAFILE", &SERVERS::cafile, "certificates trusted besides the system's"},
};
const size_t kServerRowCount = sizeof kServerRows / sizeof kServerRows[0];

namespace {

constexpr const char* kServersFile = "\\torvroot\\servers.txt";
// The buffer below has 2 more bytes, for the line end and the terminating zero; fgets splits a
// longer line into pieces, and each piece is parsed as a line of its own.
constexpr size_t kServersLineChars = 1000;

std::mutex serverslock;
SERVERS current;
std::string loadedhome;  // the home folder `current` was read from; empty: not read

// Leading blanks and tabs go; trailing blanks, tabs and line ends go too, so both a "\r\n" and a
// "\n" line give the same value.
std::string_view trimmed(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' ||
                          t.back() == '\n'))
        t.remove_suffix(1);
    return t;
}

SERVERS readservers() {
    SERVERS s;
    std::FILE* f = std::fopen(platform::realPath(kServersFile).c_str(), "r");
    // Without the file, every setting keeps the default of a fresh SERVERS.
    if (!f) return s;
    char line[kServersLineChars + 2];
    while (std::fgets(line, sizeof line, f)) {
        const std::string_view text = trimmed(line);
        // A line without '=' is passed over; the value is everything after the first '=', so
        // "A=b=c" gives "b=c".
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = trimmed(text.substr(0, eq));
        const std::string_view value = trimmed(text.substr(eq + 1));
        // A value that is too long or holds a control byte or DEL drops the whole line, so the
        // setting keeps any value an earlier line gave.
        bool clean = value.size() <= kServerSettingLineChars;
        for (unsigned char c : value)
            if (c < ' ' || c == 0x7F) clean = false;
        if (!clean) continue;
        // Names are compared with sameName; when a name comes twice, the later line's value
        // stands.
        for (size_t i = 0; i < kServerRowCount; i++)
            if (platform::sameName(name, kServerRows[i].name)) s.*kServerRows[i].value = value;
    }
    std::fclose(f);
    return s;
}

} // namespace

SERVERS servers() {
    std::lock_guard<std::mutex> hold(serverslock);
    const std::string home = platform::homeFolder();
    // The first call reads the file, because loadedhome starts empty and differs from the home
    // folder, and a change of home folder reads it again.
    if (loadedhome != home) {
        current = readservers();
        loadedhome = home;
    }
    // The copy is taken under the lock, so callers can use it without holding serverslock.
    return current;
}

void reloadservers() {
    std::lock_guard<std::mutex> hold(serverslock);
    current = readservers();
    loadedhome = platform::homeFolder();
}

// For "ftp.example:21/x" the host is "ftp.example", which ends in ".example", so the result is
// true; a bare "example" is shorter than the suffix and gives false.
bool placeholderhost(std::string_view address) {
    const std::string host = hostname(address);
    constexpr std::string_view kMadeUp = ".example";
    return host.size() >= kMadeUp.size() &&
           platform::sameName(std::string_view(host).substr(host.size() - kMadeUp.size()), kMadeUp);
}

// Any other value, an empty one included, gives false, and TLS is then used only when the server
// offers it.
bool ftptlsrequired(const SERVERS& s) { return platform::sameName(s.ftptls, "require"); }

bool hostsystemallowed(const SERVERS& s) { return platform::sameName(s.hostsystemcmd, "yes"); }

std::string hosturl(std::string_view host, std::string_view path) {
    std::string url;
    auto scheme = [&](std::string_view head) {
        return host.size() >= head.size() && platform::sameName(host.substr(0, head.size()), head);
    };
    if (!scheme("http://") && !scheme("https://")) url = "http://";
    url += host;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += path;
    return url;
}

std::string hostport(std::string_view address) {
    const size_t scheme = address.find("://");
    if (scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
    return std::string(address.substr(0, address.find('/')));
}

std::string hostname(std::string_view address) {
    std::string host = hostport(address);
    // Without a ':', find returns npos, and the min keeps the whole host.
    host.resize(std::min(host.size(), host.find(':')));
    return host;
}

// Letters, digits and "-._~" stay as they are; any other byte becomes '%' and two upper-case hex
// digits, e.g. a space gives "%20" and "a/b" gives "a%2Fb".
std::string percentencode(std::string_view part) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (char ch : part) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

} // namespace online
