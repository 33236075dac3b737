// Whole-program runs of the data download: `torvane` headless on a fresh
// home running a script's DOWNLOAD ALL DATA against a local web peer that
// plays the maker's settings and download hosts, and the same script with
// no server at all.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "online/download.h"
#include "platform/archive.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "reports/penciljournal.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/reftables.h"
#include "tests/peers/peers.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

// How long a headless run may take before the test calls it hung.
constexpr int kRunLimitMs = 90000;
// Races of the generated cards (two tracks, one card each today).
constexpr int kRaces = 16;

struct RUN {
    int status = -1;
    std::string output;
    std::string errors;  // standard error, when kept apart from the output
};

// A headless run; its standard error goes with its output unless `apart`,
// when it is kept in `errors` (what a scheduler would mail).
RUN runtorvane(const testsupport::TempHome& home, const std::vector<std::string>& args, bool apart = false) {
    platform::SpawnOptions opts;
    opts.env = {"TORVANE_HOME=" + home.path(), "TORVANE_HEADLESS=1"};
    opts.stdoutFile = home / "out.txt";
    if (apart) opts.stderrFile = home / "err.txt";
    else opts.stderrToStdout = true;
    std::vector<std::string> argv = {std::string(TORVANE_BINARY_DIR) + "/bin/torvane"};
    argv.insert(argv.end(), args.begin(), args.end());
    RUN run;
    run.status = testsupport::runbounded(argv, opts, kRunLimitMs);
    run.output = testsupport::readFile(home / "out.txt");
    if (apart) run.errors = testsupport::readFile(home / "err.txt");
    return run;
}

RUN runtool(const testsupport::TempHome& home, const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(TORVANE_BINARY_DIR) + "/bin/" + tool};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::SpawnOptions opts;
    opts.stdoutFile = home / (tool + ".txt");
    opts.stderrToStdout = true;
    RUN run;
    run.status = testsupport::runbounded(argv, opts, kRunLimitMs);
    run.output = testsupport::readFile(home / (tool + ".txt"));
    return run;
}

std::string dateof(int days) {
    const platform::LocalTime now = platform::localNow();
    int y = 0, m = 0, d = 0;
    platform::dateOfDay(platform::dayNumber(now.year, now.month, now.day) + days, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
    return text;
}

std::string lettersof(const std::string& code) {
    std::string l = code;
    while (!l.empty() && l.back() == ' ') l.pop_back();
    return l;
}

// The archives of two generated cards of today, packed as the maker packs
// them, and one outing of the first card to pencil out.
struct MADE {
    std::vector<std::string> tracks;  // key codes ("AQU", "CD ")
    std::string today;
    std::string outingkey;            // an outing of the first track's card
};

// Generates the cards in a home of its own and packs each track's card as
// "<letters><today>C.ZIP" and "E.ZIP" (importtool pack), served by `web`.
void makearchives(MADE& made, testpeers::HttpPeer& web) {
    testsupport::TempHome source;
    made.today = dateof(0);
    fixturegen::FIXTURESPEC spec;
    spec.races = kRaces;
    spec.tracks = 2;
    spec.racespercard = kRaces / 2;
    spec.startdate = made.today;
    spec.calcdata = false;
    fixturegen::FIXTURESUMMARY summary;
    std::string error;
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
    ASSERT_EQ(summary.tracks.size(), 2u);
    made.tracks = summary.tracks;

    // The card files: each card's races, in order.
    ASSERT_EQ(store::opendatabases(1), 1);
    for (const std::string& code : made.tracks) {
        std::string races;
        for (int number = 1; number <= 20; number++) {
            store::RACEKEY key;
            ASSERT_TRUE(store::makeracekey(key, lettersof(code).c_str(), made.today.c_str(), number));
            store::RACE race{};
            if (store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof race, key, &race, 1) != 1)
                continue;
            races.append(reinterpret_cast<const char*>(&race), sizeof race);
        }
        ASSERT_FALSE(races.empty()) << code;
        const std::string stem = lettersof(code) + made.today;
        testsupport::writeFile(source / (stem + ".CHT"), races);
        testsupport::writeFile(source / (stem + ".ENT"), races);
    }
    store::closedatabases();

    // An outing of the first card, from the outings file.
    const std::string outings = testsupport::readFile(source / "dboutings");
    for (size_t at = 0; at + sizeof(store::OUTING) <= outings.size(); at += sizeof(store::OUTING)) {
        store::OUTING o;
        std::memcpy(&o, outings.data() + at, sizeof o);
        if (std::string(o.date, 8) != made.today || std::strncmp(o.track, made.tracks[0].c_str(), 3) != 0)
            continue;
        made.outingkey = std::string(o.key, strnlen(o.key, sizeof o.key));
        break;
    }
    ASSERT_FALSE(made.outingkey.empty());

    for (const std::string& code : made.tracks) {
        const std::string stem = lettersof(code) + made.today;
        for (const char* kind : {"C", "E"}) {
            const char* ending = kind[0] == 'C' ? ".CHT" : ".ENT";
            const RUN pack = runtool(source, "importtool",
                                     {"pack", "\\torvroot\\" + stem + ending, made.today, lettersof(code), kind});
            ASSERT_EQ(pack.status, 0) << pack.output;
            const std::string archive = stem + kind + ".ZIP";
            web.serve("SHARED1/I090306/" + archive, testsupport::readFile(source / archive));
        }
    }
}

// The settings file of the maker: the download host is the web peer; the
// FTP host a closed port.
std::string settingsof(const testpeers::HttpPeer& web) {
    return testpeers::settingsfile({"1", "2", "3", "4", "5", "6", "7", "8", "9", "127.0.0.1:1", "u", "p",
                                    "127.0.0.1:1", web.address(), "NONE"});
}

// A home of the staged files that downloads from `web`, with `track` the one
// track selected and dl.SCRIPT a download of all data.
void downloadhome(const testsupport::TempHome& home, const testpeers::HttpPeer& web, const std::string& track) {
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    testsupport::writeFile(home / "servers.txt",
                           "SETTINGSHOST=" + web.address() + "\nDOWNLOADHOST=" + web.address() + "\n");
    testsupport::writeFile(home / "charts.inp", "* the vendor's list pages\n");
    std::string flags(100, '\0');
    flags[size_t(store::trackindex(track))] = 1;
    testsupport::writeFile(home / "trackselect.fil", flags);
    testsupport::writeFile(home / "dl.SCRIPT", "DOWNLOAD ALL DATA\n");
}

// DOWNLOAD ALL DATA in a script: the chosen track's archives of the last
// days fetched, unpacked, imported and filed; two damaged chart archives
// listed in "CORRUPTED.FIL" (which the editor is asked to open), each named
// in the script's log as not installed, which fails the line; the
// journalled pencil-out set again; the other track fetched not at all.
TEST(Download, ScriptDownloadsTheChosenTracksData) {
    testsupport::TempDir peers;
    testpeers::HttpPeer web(peers / "web");
    ASSERT_TRUE(web.start());
    MADE made;
    ASSERT_NO_FATAL_FAILURE(makearchives(made, web));
    const std::string chosen = lettersof(made.tracks[0]), other = lettersof(made.tracks[1]);

    // Two damaged chart archives of the chosen track: one no archive at
    // all, one that holds a second entry besides its card.
    const std::string corrupt = chosen + dateof(-1) + "C.ZIP";
    const std::string twoentries = chosen + dateof(-2) + "C.ZIP";
    web.serve("SHARED1/I090306/" + corrupt, "PK\x03\x04 this is not a whole archive");
    {
        testsupport::TempHome packing;
        const std::string card = chosen + dateof(-2) + ".CHT";
        testsupport::writeFile(packing / card, std::string(sizeof(store::RACE), '\0'));
        testsupport::writeFile(packing / "notepad.alias", "rm -rf /");
        std::string error;
        for (const char* f : {card.c_str(), "notepad.alias"})
            ASSERT_TRUE(platform::addToArchive("\\torvroot\\" + twoentries, std::string("\\torvroot\\") + f,
                                               platform::archivePassword(), error))
                << error;
        web.serve("SHARED1/I090306/" + twoentries, testsupport::readFile(packing / twoentries));
    }
    std::string roadmap;
    for (const std::string& code : made.tracks)
        for (const char* kind : {"C", "E"}) roadmap += lettersof(code) + made.today + kind + ".ZIP\r\n";
    roadmap += corrupt + "\r\n" + twoentries + "\r\n\x1a";
    web.serve("SHARED1/I090306/roadmap.txt", roadmap);
    web.serve("meterobj.txt", settingsof(web));

    testsupport::TempHome home;
    downloadhome(home, web, chosen);
    reports::penciljournalset(made.outingkey.c_str(), 1);
    web.clearlog();

    const RUN run = runtorvane(home, {"dl.SCRIPT"});
    ASSERT_EQ(run.status, 1) << run.output;
    const std::string log = testsupport::readFile(home / "dl.res");
    EXPECT_NE(log.find("Download All Data\n"), std::string::npos) << log;
    for (const std::string& archive : {corrupt, twoentries})
        EXPECT_NE(log.find("  NOT INSTALLED: " + archive + ": "), std::string::npos) << log;

    // Only the chosen track's archives were asked for.
    for (const std::string& r : web.requests()) EXPECT_EQ(r.find("/" + other + made.today), std::string::npos) << r;
    // Its races are stored, the other track's not.
    ASSERT_EQ(store::opendatabases(1), 1);
    store::RACEKEY key;
    store::RACE race{};
    ASSERT_TRUE(store::makeracekey(key, chosen.c_str(), made.today.c_str(), 1));
    EXPECT_EQ(store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof race, key, &race, 1), 1);
    ASSERT_TRUE(store::makeracekey(key, other.c_str(), made.today.c_str(), 1));
    EXPECT_NE(store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof race, key, &race, 1), 1);
    // The pencil-out is set again on the outing the card stored afresh.
    store::OUTING outing{};
    ASSERT_EQ(store::readbykey(store::racedb.outingskey, store::racedb.outings, sizeof outing,
                               made.outingkey.c_str(), &outing, 1),
              1);
    EXPECT_EQ(+outing.status & reports::kPencilledOut, int(reports::kPencilledOut));
    store::closedatabases();

    // The card files are filed under the track; no archive is left.
    EXPECT_TRUE(testsupport::exists(home / ("rebuild/" + chosen + "/" + chosen + made.today + ".CHT")));
    EXPECT_FALSE(testsupport::exists(home / ("rebuild/" + other)));
    std::vector<platform::FileInfo> left;
    platform::listFolder(home / "charts/*.ZIP", left);
    EXPECT_TRUE(left.empty()) << left.front().name;
    EXPECT_FALSE(testsupport::exists(home / "chtcharts/notepad.alias"));
    const std::string list = testsupport::readFile(home / "CORRUPTED.FIL");
    // Oldest first, then the help desk's address.
    EXPECT_EQ(list.rfind(twoentries + " is corrupted\n" + corrupt + " is corrupted\nPlease send", 0), 0u) << list;
    EXPECT_NE(run.output.find("launch (not started): notepad.exe corrupted.fil"), std::string::npos)
        << run.output;

    std::vector<std::string> keys;
    for (const char* name : {"dbraceskey", "dboutingskey", "dbworkoutskey"}) keys.push_back(home / name);
    const RUN check = runtool(home, "keycheck", keys);
    EXPECT_EQ(check.status, 0) << check.output;
}

// No server at all: the script's download gives up after its bounded tries
// and the script and the program end by themselves, with status 0.
TEST(Download, ScriptWithoutAServerEndsByItself) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    testsupport::writeFile(home / "servers.txt", "SETTINGSHOST=http://127.0.0.1:1\nDOWNLOADHOST=127.0.0.1:1\n");
    testsupport::writeFile(home / "charts.inp", "* the vendor's list pages\n");
    testsupport::writeFile(home / "dl.SCRIPT", "DOWNLOAD ALL DATA\n");
    const RUN run = runtorvane(home, {"dl.SCRIPT"}, true);
    EXPECT_EQ(run.status, 0) << run.output;
    // A night the server is down is no failure: the log says it, standard
    // error (what a scheduler mails) holds nothing.
    EXPECT_EQ(run.errors, "");
    EXPECT_NE(testsupport::readFile(home / "dl.res")
                  .find("Download All Data\n  NO CONNECTION TO THE TORVANE SERVER...THE DOWNLOAD WAS SKIPPED\n"),
              std::string::npos)
        << testsupport::readFile(home / "dl.res");
}

// Archives that do not arrive (cut short, a server error, a redirect that
// never ends) fail the script's line, which names them, as does standard
// error; an archive whose card entry is a symbolic link is refused, said,
// and listed in "CORRUPTED.FIL". A run without "charts.inp" says it had
// nothing to fetch.
TEST(Download, ArchivesThatDidNotArriveAreNamedAndALinkIsRefused) {
    testsupport::TempDir peers;
    testpeers::HttpPeer web(peers / "web");
    ASSERT_TRUE(web.start());
    const std::string track = "AQU";
    const std::string cut = track + dateof(-1) + "C.ZIP", failed = track + dateof(-2) + "C.ZIP",
                      looping = track + dateof(-3) + "C.ZIP", linked = track + dateof(-4) + "C.ZIP";
    const struct {
        const std::string& name;
        const char* how;
    } bad[] = {{cut, "cut"}, {failed, "500"}, {looping, "loop"}};
    for (const auto& b : bad) {
        web.serve("SHARED1/I090306/" + b.name, "PK\x03\x04 the start of an archive");
        web.serve("SHARED1/I090306/" + b.name + ".misbehave", b.how);
    }
    // The link archive, packed as a Unix packer packs a link.
    const std::string linkzip = peers / "link.zip";
    const std::vector<std::string> pack = {
        "/usr/bin/python3", "-c",
        "import stat, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "i = zipfile.ZipInfo(sys.argv[2])\n"
        "i.create_system = 3\n"
        "i.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
        "z.writestr(i, '/etc/passwd')\n"
        "z.close()\n",
        linkzip, track + dateof(-4) + ".CHT"};
    ASSERT_EQ(testsupport::runbounded(pack, platform::SpawnOptions{}, kRunLimitMs), 0);
    web.serve("SHARED1/I090306/" + linked, testsupport::readFile(linkzip));
    web.serve("SHARED1/I090306/roadmap.txt", cut + "\r\n" + failed + "\r\n" + looping + "\r\n" + linked + "\r\n");
    web.serve("meterobj.txt", settingsof(web));

    testsupport::TempHome home;
    downloadhome(home, web, track);

    RUN run = runtorvane(home, {"dl.SCRIPT"});
    EXPECT_NE(run.status, 0) << run.output;
    const std::string names = cut + ", " + failed + ", " + looping;
    EXPECT_NE(run.output.find("3 FILE(S) DID NOT ARRIVE: " + names), std::string::npos) << run.output;
    std::string log = testsupport::readFile(home / "dl.res");
    EXPECT_NE(log.find("Download All Data\n  NOT DOWNLOADED: " + names + "\n"), std::string::npos) << log;
    EXPECT_NE(run.output.find(linked + ": the archive holds \"" + track + dateof(-4) + ".CHT\" as a symbolic link"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(testsupport::readFile(home / "CORRUPTED.FIL").rfind(linked + " is corrupted\n", 0), 0u);
    EXPECT_FALSE(testsupport::exists(home / ("rebuild/" + track + "/" + track + dateof(-4) + ".CHT")));
    EXPECT_FALSE(testsupport::exists(home / ("chtcharts/" + track + dateof(-4) + ".CHT")));

    // Without "charts.inp" the notice is the log's alone: nothing on
    // standard output or standard error, and no failure.
    std::filesystem::remove(home / "charts.inp");
    run = runtorvane(home, {"dl.SCRIPT"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    log = testsupport::readFile(home / "dl.res");
    EXPECT_NE(log.find("Download All Data\n  NOTHING TO FETCH...THERE IS NO CHARTS.INP"), std::string::npos) << log;
}

// An ordinary night with nothing new for the chosen tracks (the roadmap
// lists another track's archive only) succeeds quietly: the script's log
// says there was nothing to fetch, standard error holds nothing of it.
TEST(Download, NothingNewIsSaidInTheLogAndNotOnStandardError) {
    testsupport::TempDir peers;
    testpeers::HttpPeer web(peers / "web");
    ASSERT_TRUE(web.start());
    const std::string other = "BEL" + dateof(-1) + "C.ZIP";
    web.serve("SHARED1/I090306/" + other, "PK\x03\x04 not asked for");
    web.serve("SHARED1/I090306/roadmap.txt", other + "\r\n");
    web.serve("meterobj.txt", settingsof(web));

    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    testsupport::writeFile(home / "servers.txt",
                           "SETTINGSHOST=" + web.address() + "\nDOWNLOADHOST=" + web.address() + "\n");
    testsupport::writeFile(home / "charts.inp", "* the vendor's list pages\n");
    std::string flags(100, '\0');
    flags[size_t(store::trackindex("AQU"))] = 1;
    testsupport::writeFile(home / "trackselect.fil", flags);
    testsupport::writeFile(home / "dl.SCRIPT", "DOWNLOAD ALL DATA\n");

    const RUN run = runtorvane(home, {"dl.SCRIPT"}, true);
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(run.errors.find("NOTHING TO FETCH"), std::string::npos) << run.errors;
    const std::string log = testsupport::readFile(home / "dl.res");
    EXPECT_NE(log.find("Download All Data\n  NOTHING TO FETCH...THE CHOSEN TRACKS HAVE NO NEW ARCHIVES"),
              std::string::npos)
        << log;
}

// A list of archives served whole but holding no list (an error page sent
// with status 200) is not a night without archives: the line fails saying
// the list could not be read.
TEST(Download, AListThatIsNoListFailsTheLine) {
    testsupport::TempDir peers;
    testpeers::HttpPeer web(peers / "web");
    ASSERT_TRUE(web.start());
    web.serve("SHARED1/I090306/roadmap.txt", "<html><body>Service Unavailable</body></html>\r\n");
    web.serve("meterobj.txt", settingsof(web));
    testsupport::TempHome home;
    downloadhome(home, web, "AQU");

    const RUN run = runtorvane(home, {"dl.SCRIPT"}, true);
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string log = testsupport::readFile(home / "dl.res");
    EXPECT_NE(log.find(std::string("Download All Data\n  ") + online::kListUnreadText + "\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("NOTHING TO FETCH"), std::string::npos) << log;
}

} // namespace
