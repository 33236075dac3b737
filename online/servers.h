// The maker's servers and the other places on the net the program talks
// to, in one table: what each endpoint is, its built-in default and, for
// those a user (or a test) may point elsewhere, the name of its line in the
// home folder's "servers.txt".
//
// "servers.txt" holds lines NAME=value (blanks around either are dropped,
// a line of another shape or an unknown name is passed over, a value with
// a control character is refused). Hosts may carry ":port" and a scheme
// ("https://"); a host without one is taken as http.
//
// The defaults are made-up names under ".example": a release that talks to
// real servers names them in its "servers.txt". No account's password is
// built in: UPLOADPASSWORD is empty until "servers.txt" gives one.
//
// The server settings that the settings host sends (online/connection.h)
// are not here: they come with every run.
#pragma once

#include <string>
#include <string_view>

namespace online {

// Fixed places, not in "servers.txt".
constexpr const char* kMakerWebSite = "www.torvane.example";  // the maker's web site (host)
// The help pages' host as the screens name their pages: the host they are
// fetched from is the one "servers.txt" names (HELPHOST), this by default.
constexpr const char* kHelpSite = "https://help.torvane.example";
constexpr const char* kWagerSite = "https://wager.torvane.example/";
constexpr const char* kContactPage = "https://www.torvane.example/contact.htm";
// The download menu's pages of the maker's web site: its home page, the
// free-data page, the news page, the browser settings the vendor pages
// need, and the update page an announced update opens.
constexpr const char* kMakerHomePage = "https://www.torvane.example/";
constexpr const char* kFreeDataPage = "https://www.torvane.example/freedata.htm";
constexpr const char* kNewsPage = "https://www.torvane.example/news.htm";
constexpr const char* kBrowserSettingsPage = "https://www.torvane.example/browsersettings.htm";
constexpr const char* kUpdatePage = "https://www.torvane.example/update.htm";
// The tip-sheet menu's pages: their prices, and how they are read.
constexpr const char* kTipPricingPage = "https://www.torvane.example/tipsheets.htm";
constexpr const char* kTipHelpPage = "https://www.torvane.example/tipsheethelp.htm";
// The port of the maker's TCP server when its address names none.
constexpr int kMakerServerPort = 8889;

// Every fixed place, for listings: the ones above and those the importers
// and reports name where they use them (the chart vendor's host and
// scripts, the help desk's address).
struct PLACE {
    const char* what;
    const char* address;
};
extern const PLACE kFixedPlaces[];
extern const size_t kFixedPlaceCount;

// The places "servers.txt" may change, with their defaults.
struct SERVERS {
    std::string settingshost = "https://settings.torvane.example";  // SETTINGSHOST
    std::string downloadhost = "download.torvane.example";  // DOWNLOADHOST: built-in download host
    std::string uploadhost = "upload.torvane.example";      // UPLOADHOST: FTP host of shared pages
    std::string uploaduser = "torvshare";                   // UPLOADUSER
    std::string uploadpassword;                             // UPLOADPASSWORD: none built in
    std::string myippage = "https://myip.torvane.example/";  // MYIPPAGE: tells the public address
    std::string lanserver = "192.168.1.20";                 // LANSERVER: the TCP server on the LAN
    std::string makerserver = "server.torvane.example";     // MAKERSERVER: TCP server before settings
    std::string hostbind = "127.0.0.1:9996";                // HOSTBIND: hosting mode's address:port
    // HOSTALLOW: addresses on other machines the hosting mode answers
    // (comma-separated, with "/bits"); none until the user names them.
    std::string hostallow;
    // HOSTSYSTEMCMD: "yes" lets a script run for a remote request start
    // SYSTEM CMD; refused otherwise.
    std::string hostsystemcmd;
    // HELPHOST: the web host of the help pages F1 and the help items open;
    // while it is a placeholder they open the home's help texts instead.
    std::string helphost = kHelpSite;
    std::string ftptls = "try";  // FTPTLS: "try" (TLS when offered) or "require"
    std::string cafile;          // CAFILE: certificates trusted besides the system's
};

// One row of the table: the line name and the member it sets.
struct SERVERROW {
    const char* name;
    std::string SERVERS::*value;
    const char* what;
};
extern const SERVERROW kServerRows[];
extern const size_t kServerRowCount;

// The servers of this run: the defaults with the lines of "servers.txt"
// over them, read on the first call (again when the home folder changed,
// and by reloadservers). A copy, so any thread may ask.
SERVERS servers();
// Reads "servers.txt" again (start-up; tests that change it).
void reloadservers();

// Whether an address is on a made-up host (a name under ".example") that
// no browser reaches.
bool placeholderhost(std::string_view address);

// Whether FTP log-ins must take TLS (FTPTLS=require).
bool ftptlsrequired(const SERVERS& s);
// Whether a script run for a remote request may start SYSTEM CMD
// (HOSTSYSTEMCMD=yes).
bool hostsystemallowed(const SERVERS& s);

// The URL of `path` (which begins with '/') on `host`: a host with
// "http://" or "https://" keeps it, any other is http; a '/' the host ends
// with is dropped.
std::string hosturl(std::string_view host, std::string_view path);

// The host of an address: without scheme, path and ":port".
std::string hostname(std::string_view address);
// The host and port of an address as written ("127.0.0.1:59005"): without
// scheme and path. What a message naming a server the user wrote shows.
std::string hostport(std::string_view address);

// A text as one part of a URL's path: every byte but the letters, digits
// and "-._~" becomes "%XX" (so a '/', '?', '#', '%' or blank in it stays
// inside the part).
std::string percentencode(std::string_view part);

} // namespace online
