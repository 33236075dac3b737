// onlinetool: the online services' transfers on a home folder
// ($TORVANE_HOME), for developers and tests, on the null window with no
// user (the connection check gives up where it would wait for one).
//
//   onlinetool settings         the connection check in mode 4, then
//                               "result=N" and the settings it left:
//                               server=, ftpuser=, ftppassword=**** (never
//                               the password), ftphost=, downloadhost=,
//                               ftpfolder=, messagepage=, messageflag=
//   onlinetool fetch URL [SIZE] downloadurl with a buffer of SIZE bytes
//                               (600000): the byte count on a line, then
//                               the body
//   onlinetool ftpget NAME      the connection check (mode 2), then NAME
//                               of the FTP folder into the home folder:
//                               "result=N lasterror=N" (lasterror 0 when
//                               no get was tried: no FTP session)
//   onlinetool freedata         the maker's archive fetch of the free-data
//                               run for the tracks of "trackselect.fil"
//                               (the settings first): "stored=N chartflag=N
//                               entriesflag=N"; the archives in "charts"
//   onlinetool vendor           the vendor-page route for the same tracks,
//                               its list pages named by "charts.inp":
//                               "stored=N chartflag=N"; the pages in
//                               "charts", those to share in "uploadfolder",
//                               the log "downloaded.fil"
//   onlinetool host             the hosting mode (HOSTBIND, HOSTALLOW of
//                               "servers.txt") with the stand-in dispatcher,
//                               on the race databases and track list opened
//                               shared, as the program's start-up has them:
//                               "listening ADDRESS:PORT" once it serves,
//                               then it serves until SIGTERM or SIGINT and
//                               prints "served=N"; status 1 when it did not
//                               come to serve
//   onlinetool request TYPE...  one exchange with the maker's TCP server
//                               per type, in order (7 and 8 the tote
//                               notices; "3:PATH,RACE" a chart look-up):
//                               "type=N result=N reply=TEXT" (result 0
//                               done, -1 failed or the chart not there)
//   onlinetool chart PATH RACE [MODE]
//                               the result chart of race RACE of the chart
//                               page PATH (chart mode MODE, 0): "result=N"
//                               and, when one came, the chart's byte count
//   onlinetool update           the update run without the program's end:
//                               "result=WORD name=NAME", WORD one of
//                               notonline, noupdate, failed, unverified,
//                               notstarted, started, refused, listfailed
//                               (exit status 0 for noupdate and started)
//   onlinetool serverfile NAME  NAME of the FTP folder into the home folder
//                               with the progress form: "result=N" (1
//                               fetched, 2 not, 0 no FTP connection)
//   onlinetool historylist N    the monthly history names of the last N
//                               months (21 and up: N - 20 years) for the
//                               tracks of "trackselect.fil", appended to
//                               "dlresults.txt": "lines=N"
//   onlinetool search ROW       the server's archives of track-table row ROW
//                               in the month list (the settings first); the
//                               pages end as done when the input runs out:
//                               "result=N picked=N"
//   onlinetool histories        the history download of "dlresults.txt"
//                               (the settings first): fetched, installed
//                               and imported, one progress line each;
//                               "result=N" (1 went through the list)
//   onlinetool tipsheets NAME...
//                               the tip-sheet roadmap of the download host,
//                               then the sheets NAME (without ".TXT") as if
//                               picked, into "T-EX-BOX4": "listed=N
//                               picked=N stored=N"; the folder's launch is
//                               printed as "launch: PROGRAM ARGUMENT"
//   onlinetool tiplist          the tip-sheet roadmap of the download host
//                               into the list's pages (done when the input
//                               runs out): "listed=N"
//   onlinetool tote SECONDS     runs the live tote poller that long against
//                               the download host, then stops it (no
//                               server notice): one line per accepted file,
//                               "stamp=N blocks=N tracks=CODE,CODE..." (a
//                               block whose track code is bad shows "?"),
//                               then "accepted=N"
//   onlinetool upload           writes "sharedfiles.inp" naming the pages
//                               of "uploadfolder" and runs the upload to
//                               its end: "named=N left=N" (left: pages
//                               still in "uploadfolder"); exit status 1
//                               without an upload account or when a page
//                               or the usage report was not sent
//
// Any command may be preceded by "--png FILE": the screen as the run left
// it (the last page it drew, in screen mode 1) is written to FILE as a
// picture.
//
// The user name is read from the home's user-name file as at start-up.
// The marker files "developer.xyz" and "insidenetwork.txt" count as at
// start-up. Exit status 0 when the step succeeded, 1 when it failed, 2 on
// a usage error.
#include "import/cards/deleteimported.h"
#include "import/importstate.h"
#include "online/chartfetch.h"
#include "online/connection.h"
#include "online/exchange.h"
#include "online/freedata.h"
#include "online/histories.h"
#include "online/tipsheets.h"
#include "online/host.h"
#include "online/servers.h"
#include "online/upload.h"
#include "online/services.h"
#include "online/tote.h"
#include "online/transfer.h"
#include "online/vendorpages.h"
#include "online/updates.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/records.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/colours.h"
#include "screen/dynbuf.h"
#include "screen/fileio.h"
#include "screen/forms.h"
#include "screen/geometry.h"
#include "screen/services.h"
#include "screen/text.h"
#include "screen/winshell.h"
#include "store/racedb.h"
#include "store/tracklist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// Set by --png: the screen is laid out with the home's fonts, so its
// picture shows the texts.
bool picture = false;

constexpr size_t kFetchBytes = 600000;
constexpr size_t kFetchMaxBytes = size_t(64) << 20;

int usage() {
    std::fprintf(stderr,
                 "usage: onlinetool settings\n"
                 "       onlinetool fetch URL [SIZE]\n"
                 "       onlinetool ftpget NAME\n"
                 "       onlinetool freedata\n"
                 "       onlinetool vendor\n"
                 "       onlinetool host\n"
                 "       onlinetool request TYPE|3:PATH,RACE...\n"
                 "       onlinetool chart PATH RACE [MODE]\n"
                 "       onlinetool update\n"
                 "       onlinetool serverfile NAME\n"
                 "       onlinetool historylist N\n"
                 "       onlinetool search ROW\n"
                 "       onlinetool histories\n"
                 "       onlinetool tiplist\n"
                 "       onlinetool tipsheets NAME...\n"

                 "       onlinetool tote SECONDS\n"
                 "       onlinetool upload\n");
    return 2;
}

// A marker file of the home folder that holds at least one byte.
bool marker(const char* name) {
    struct stat st {};
    return stat(platform::realPath(std::string("\\torvroot\\") + name).c_str(), &st) == 0 &&
           st.st_size >= 1;
}

int settings() {
    const int rc = online::checkconnection(online::kConnectSettings);
    const online::SERVERSETTINGS s = online::serversettings();
    std::printf("result=%d\nserver=%s\nftpuser=%s\nftppassword=%s\nftphost=%s\ndownloadhost=%s\n"
                "ftpfolder=%s\nmessagepage=%s\nmessageflag=%d\n",
                rc, online::makerserveraddress().c_str(), s.ftpuser.c_str(),
                s.ftppassword.empty() ? "" : "****", s.ftphost.c_str(), s.httphost.c_str(),
                s.ftproot.c_str(), s.messagepage.c_str(), int(online::onlinestate.updatestate));
    return rc == 1 ? 0 : 1;
}

int fetch(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    size_t size = kFetchBytes;
    if (argc == 4) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(argv[3], &end, 10);
        if (!end || *end || n < 2 || n > kFetchMaxBytes) return usage();
        size = size_t(n);
    }
    if (std::strlen(argv[2]) > online::kUrlChars) {
        std::fprintf(stderr, "onlinetool: the URL is longer than %zu characters\n", online::kUrlChars);
        return 2;
    }
    std::vector<char> buffer(size, 0);
    std::snprintf(buffer.data(), size, "%s", argv[2]);
    const int got = online::downloadurl(buffer.data(), size);
    std::printf("%d\n", got);
    std::fwrite(buffer.data(), 1, size_t(got), stdout);
    return got > 0 ? 0 : 1;
}

int ftpget(int argc, char** argv) {
    if (argc != 3) return usage();
    const std::string name = argv[2];
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
        return usage();
    int rc = online::checkconnection(online::kConnectOpen);
    if (rc == 1 && online::ftpsession())
        rc = online::getfileasync(online::ftpsession(), name, "\\torvroot\\" + name);
    else
        rc = 0;
    std::printf("result=%d lasterror=%d\n", rc, online::ftplasterror());
    online::checkconnection(online::kConnectClose);
    return rc == 1 ? 0 : 1;
}

int freedata() {
    importer::loadtrackselect();
    online::checkconnection(online::kConnectSettings);
    int chartflag = 0, entriesflag = 0;
    const int stored = online::freedatarange(1, 0, chartflag, entriesflag);
    std::printf("stored=%d chartflag=%d entriesflag=%d\n", stored, chartflag, entriesflag);
    return 0;
}

int vendor() {
    importer::loadtrackselect();
    online::checkconnection(online::kConnectSettings);
    if (!platform::fileExists(online::kVendorLinkFile)) {
        std::fprintf(stderr, "onlinetool: no charts.inp in the home folder\n");
        return 1;
    }
    int chartflag = 0, entriesflag = 0;
    const int stored = online::vendorpages(1, 0, chartflag, entriesflag);
    std::printf("stored=%d chartflag=%d\n", stored, chartflag);
    return 0;
}

// The hosting loop of menu command 40192 without a window: a stop signal
// goes to the exit routine, which here stops the hosting.
int host() {
    platform::catchStopSignals();
    online::readusername();
    // The race databases and the track list, as the program's start-up has
    // them, so the list replies hold what the program's would.
    if (store::opendatabases(1) != 1) {
        std::fprintf(stderr, "onlinetool: %s\n", store::racedb.lasterror.c_str());
        return 1;
    }
    platform::readrecord(store::kTrackListFile, store::dbtracks.entry, 1, int32_t(sizeof store::dbtracks.entry));
    struct CLOSEDATABASES {
        ~CLOSEDATABASES() { store::closedatabases(); }
    } closeatend;
    screen::services.exitprogram = [] { online::hoststop(); };
    if (online::hoststart() != 0) return 1;
    while (!online::hoststate.serving && !online::hoststate.ended && !platform::stopRequested())
        platform::sleepMs(10);
    if (!online::hoststate.serving) {
        online::hoststop();
        return 1;
    }
    const std::string bind = online::servers().hostbind;
    std::printf("listening %s:%d\n", bind.substr(0, bind.find(':')).c_str(), int(online::hoststate.port));
    std::fflush(stdout);
    int32_t served = 0;
    while (online::hoststate.on) {
        if (platform::stopRequested()) {
            served = online::hoststate.served;
            screen::exitprogram();
            break;
        }
        if (!online::hostpump()) platform::sleepMs(50);
    }
    std::printf("served=%d\n", int(served));
    return 0;
}

// A whole number of [low, high] from a text; -1 when it is none.
long number(const char* text, long low, long high);

int tote(int argc, char** argv) {
    const long seconds = argc == 3 ? number(argv[2], 1, 86400) : -1;
    if (seconds < 0) return usage();
    platform::catchStopSignals();
    online::startlivetote();
    const int64_t end = platform::nowMs() + seconds * 1000;
    int accepted = 0;
    while (platform::nowMs() < end && !platform::stopRequested()) {
        if (online::onlinestate.totenewdata) {
            const auto blocks = online::totebuffer();
            std::string tracks;
            for (const online::TOTEBLOCK& b : *blocks) {
                const std::string code = online::totetrack(b);
                tracks += (tracks.empty() ? "" : ",") + (code.empty() ? std::string("?") : code);
            }
            std::printf("stamp=%lld blocks=%zu tracks=%s\n",
                        blocks->empty() ? 0LL : (long long)online::totestamp(blocks->front()), blocks->size(),
                        tracks.c_str());
            std::fflush(stdout);
            accepted++;
            online::onlinestate.totenewdata = 0;
        }
        platform::sleepMs(20);
    }
    online::stoppoller();
    std::printf("accepted=%d\n", accepted);
    return accepted > 0 ? 0 : 1;
}

long number(const char* text, long low, long high) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return (end && end != text && !*end && n >= low && n <= high) ? n : -1;
}

// The screen on the null window, for the forms and the status line of the
// exchange, the chart lookup and the updates.
void screenup() {
    screen::winshell.screenmode = 1;
    screen::geometry = screen::layoutgeometry(1, 639, 479, 640, 480);
    screen::defaultcolours();
    screen::ensurebackbuffer();
    screen::initdbuf();
    screen::installtext();
    screen::installforms();
    if (picture && screen::readrttw(0, "")) screen::makefonts();
    screen::services.serverexchange = online::serverexchange;
    screen::services.sendframe = online::sendframe;
    online::readusername();
}

int request(int argc, char** argv) {
    if (argc < 3) return usage();
    std::vector<std::pair<int, std::string>> types;  // a type and its chart request
    for (int i = 2; i < argc; i++) {
        std::string arg = argv[i], text;
        if (arg.rfind("3:", 0) == 0) {
            text = arg.substr(2);
            arg = "3";
        }
        const long t = number(arg.c_str(), 1, 255);
        if (t < 0 || (t == online::kRequestChartLookup && text.empty())) return usage();
        types.emplace_back(int(t), text);
    }
    screenup();
    int failures = 0;
    for (const auto& [type, text] : types) {
        std::memset(screen::online.requestbuf, 0, sizeof screen::online.requestbuf);
        int rc = 0;
        if (type == online::kRequestChartLookup) {
            rc = online::checkconnection(online::kConnectSettings) && online::chartlookup(text) ? 0 : -1;
        } else {
            rc = online::serverrequest(type);
        }
        if (rc != 0) failures++;
        std::printf("type=%d result=%d reply=%s\n", type, rc, screen::online.requestbuf + 4);
    }
    return failures ? 1 : 0;
}

int chart(int argc, char** argv) {
    if (argc < 4 || argc > 5) return usage();
    const long race = number(argv[3], 0, 255);
    const long mode = argc == 5 ? number(argv[4], 0, 255) : 0;
    if (race < 0 || mode < 0) return usage();
    screenup();
    // The chart shown before stays when this one does not come.
    const int rc = online::fetchracechart(argv[2], int(race), uint8_t(mode));
    std::string chart;
    std::printf("result=%d\n", rc);
    if (rc == 1 && platform::readWholeFile(online::kChartFile, chart)) std::printf("bytes=%zu\n", chart.size());
    return rc == 1 ? 0 : 1;
}

int update() {
    static const char* const kWords[] = {"notonline",  "noupdate", "failed",  "unverified",
                                         "notstarted", "started",  "refused", "listfailed"};
    screenup();
    std::string name;
    const online::UPDATERESULT rc = online::updateprogram(name);
    std::printf("result=%s name=%s\n", kWords[int(rc)], name.c_str());
    return rc == online::UPDATERESULT::Started || rc == online::UPDATERESULT::NoUpdate ? 0 : 1;
}

int serverfile(int argc, char** argv) {
    if (argc != 3) return usage();
    screenup();
    const int rc = online::getserverfile(argv[2], true);
    std::printf("result=%d\n", rc);
    return rc == 1 ? 0 : 1;
}

int pagesleft() {
    std::vector<platform::FileInfo> pages;
    std::vector<std::string> outside;
    platform::listHomeFolder(online::kSharedPagePattern, pages, outside);
    return int(pages.size());
}

int upload() {
    online::readusername();  // the report's name, as at start-up
    const int named = online::writesharedlist();
    int rc = 0;
    if (named > 0) {
        if (online::startupload()) {
            online::waitforupload();
            if (online::uploadleftfiles()) rc = 1;
        } else {
            rc = 1;
        }
    }
    std::printf("named=%d left=%d\n", named, pagesleft());
    return rc;
}

int historylist(int argc, char** argv) {
    if (argc != 3) return usage();
    const long n = number(argv[2], 1, 99);
    if (n < 1) return usage();
    importer::loadtrackselect();
    std::string before;
    platform::readWholeFile(online::kHistoryWorkList, before);
    online::writehistorylist(int(n));
    std::string after;
    platform::readWholeFile(online::kHistoryWorkList, after);
    int lines = 0;
    for (size_t i = before.size(); i < after.size(); i++) lines += after[i] == '\n';
    std::printf("lines=%d\n", lines);
    return 0;
}

int search(int argc, char** argv) {
    if (argc != 3) return usage();
    const long row = number(argv[2], 0, 99);
    if (row < 0) return usage();
    screenup();
    const int rc = online::historysearch(int(row));
    std::printf("result=%d picked=%zu\n", rc, online::historypicks().size());
    return rc == 1 ? 0 : 1;
}

int tiplist() {
    screenup();
    online::checkconnection(online::kConnectSettings);
    online::fetchtiproadmap();
    screen::showform(online::kTipConnectForm, 1, screen::kFormShow);
    const int rc = online::tipsheetlist();
    std::printf("listed=%zu\n", online::tipsheets.names.size());
    return rc == 0 && !online::tipsheets.names.empty() ? 0 : 1;
}

int histories() {
    screenup();
    online::checkconnection(online::kConnectSettings);
    const int rc = online::downloadhistories();
    std::printf("result=%d\n", rc);
    return rc == 1 ? 0 : 1;
}

int tipsheets(int argc, char** argv) {
    if (argc < 3) return usage();
    screenup();
    screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view argument) {
        std::printf("launch: %.*s %.*s\n", int(program.size()), program.data(), int(argument.size()),
                    argument.data());
    };
    online::checkconnection(online::kConnectSettings);
    online::fetchtiproadmap();
    const int listed = online::readtipsheets();
    int picked = 0;
    for (int i = 2; i < argc; i++)
        for (size_t k = 0; k < online::tipsheets.names.size(); k++)
            if (online::tipsheets.names[k] == argv[i] && !online::tipsheets.flags[k]) {
                online::tipsheets.flags[k] = 1;
                picked++;
            }
    const int stored = picked > 0 ? online::downloadtipsheets() : 0;
    std::printf("listed=%d picked=%d stored=%d\n", listed, picked, stored);
    return stored == picked ? 0 : 1;
}

} // namespace

int command(int argc, char** argv);

int main(int argc, char** argv) {
    platform::selectBackend(platform::Backend::Null);
    if (argc >= 3 && std::strcmp(argv[1], "--png") == 0) {
        const std::string png = argv[2];
        argv[2] = argv[0];
        picture = true;
        const int rc = command(argc - 2, argv + 2);
        // The screen as the run left it: the back buffer every page is drawn in.
        const screen::BACKBUFFER& b = screen::backbuffer;
        const platform::FRAMEVIEW view{b.pixels.data(), screen::geometry.W + 1, screen::geometry.H + 1, b.pitch};
        if (b.pixels.empty() || !platform::writePng(png, view))
            std::fprintf(stderr, "onlinetool: no picture written to %s\n", png.c_str());
        return rc;
    }
    return command(argc, argv);
}

int command(int argc, char** argv) {
    if (argc < 2) return usage();
    importer::importstate.developer = marker("developer.xyz");
    online::onlinestate.insidenetwork = marker("insidenetwork.txt");
    online::onlinestate.noupdates = marker("noupdates.txt");
    online::onlinestate.downloadhtmls = marker("downloadhtmls.fil");
    if (std::strcmp(argv[1], "settings") == 0 && argc == 2) return settings();
    if (std::strcmp(argv[1], "fetch") == 0) return fetch(argc, argv);
    if (std::strcmp(argv[1], "ftpget") == 0) return ftpget(argc, argv);
    if (std::strcmp(argv[1], "freedata") == 0 && argc == 2) return freedata();
    if (std::strcmp(argv[1], "vendor") == 0 && argc == 2) return vendor();
    if (std::strcmp(argv[1], "host") == 0 && argc == 2) return host();
    if (std::strcmp(argv[1], "request") == 0) return request(argc, argv);
    if (std::strcmp(argv[1], "chart") == 0) return chart(argc, argv);
    if (std::strcmp(argv[1], "update") == 0 && argc == 2) return update();
    if (std::strcmp(argv[1], "serverfile") == 0) return serverfile(argc, argv);
    if (std::strcmp(argv[1], "upload") == 0 && argc == 2) return upload();
    if (std::strcmp(argv[1], "tote") == 0) return tote(argc, argv);
    if (std::strcmp(argv[1], "historylist") == 0) return historylist(argc, argv);
    if (std::strcmp(argv[1], "histories") == 0 && argc == 2) return histories();
    if (std::strcmp(argv[1], "search") == 0) return search(argc, argv);
    if (std::strcmp(argv[1], "tiplist") == 0 && argc == 2) return tiplist();
    if (std::strcmp(argv[1], "tipsheets") == 0) return tipsheets(argc, argv);
    return usage();
}
