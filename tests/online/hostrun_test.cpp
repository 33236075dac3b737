// The hosting mode's run commands (request code 5) through a client on the
// listener, over a generated database whose last card day is "today": the
// requests HANDICAP, BACKTEST and RUN_SCRIPT on a stored race and the
// refused ones, each with the script the host wrote (or none) and the reply
// file; then LIVE_ODDS with the tote poller against a web peer and the
// maker's server as a framed peer: the odds table of a three-block file, a
// track not in it, no file within the (shortened) wait, and a result file
// too long for the reply beside the table.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "online/exchange.h"
#include "online/host.h"
#include "online/hosthandlers.h"
#include "online/hostrun.h"
#include "online/tote.h"
#include "online/toteboard.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "screen/dynbuf.h"
#include "screen/fields.h"
#include "screen/winshell.h"
#include "shell/script/script.h"
#include "shell/wiring.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/online/onlinefixture.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"

namespace {

using onlinetest::secondssince;
using online::TOTEBLOCK;

std::string frame(int code, const std::string& body) {
    return std::string{char(body.size() >> 8), char(body.size() & 255), char(code)} + body;
}

// How often "RACE n OF" stands in a printed text.
int printedtimes(const std::string& text, int race) {
    const std::string what = " RACE " + std::to_string(race) + " OF ";
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class HostRun : public onlinetest::OnlineTest {
protected:
    fixturegen::FIXTURESUMMARY summary;
    std::string track;  // the first track of the day
    std::unique_ptr<testpeers::TcpPeer> maker;

    void SetUp() override {
        OnlineTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        for (const char* f : {"print.plt", "DOGS.BK", "analstd.plt", "analmet.plt", "BTDATES.plt", "bterror.plt",
                          "supermsg.plt", "tabright.plt"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESPEC spec;
        spec.races = 40;
        spec.tracks = 2;
        spec.runsperhorse = 4;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        track = summary.tracks.at(0);
        const std::string& d = summary.lastdate;
        const int64_t day = platform::dayNumber(std::stoi(d.substr(0, 4)), std::stoi(d.substr(4, 2)),
                                                std::stoi(d.substr(6, 2)));
        clock.advanceMs((day * 86400 + 14 * 3600) * 1000 - clock.monotonicMs());
        reset();
        engine::clearcalcdata();
        ASSERT_EQ(engine::loadcalcdata(), 1);
        ASSERT_EQ(store::opendatabases(1), 1);
        shell::installhooks();
        ASSERT_TRUE(platform::makeFolder("\\torvroot\\methods"));
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        engine::ppstate.current.option[engine::kPpMaxRaces] = 5;
        engine::ppstate.current.option[engine::kPpMinRaces] = 1;
        online::hostlimits() = online::HOSTLIMITS{};
        online::hostlimits().pollMs = 10;
        online::exchangelimits() = online::EXCHANGELIMITS{};
        online::exchangelimits().pumpMs = 10;
        online::exchangelimits().chartPumpMs = 10;
        online::exchangelimits().failPauseMs = 10;
        online::totepoller = online::TOTEPOLLER{};
        online::totelimits() = online::TOTELIMITS{10, 5};
        online::hostoddslimits() = online::HOSTODDSLIMITS{};
    }
    void TearDown() override {
        online::hoststop();
        online::stoppoller();
        online::totepoller = online::TOTEPOLLER{};
        online::totelimits() = online::TOTELIMITS{};
        online::hostoddslimits() = online::HOSTODDSLIMITS{};
        online::hostlimits() = online::HOSTLIMITS{};
        online::exchangelimits() = online::EXCHANGELIMITS{};
        if (screen::online.socket >= 0) platform::closeSocket(screen::online.socket);
        screen::online = screen::ONLINE{};
        if (maker) maker->stop();
        online::toteboard = online::TOTEBOARD{};
        engine::closeprintfile();
        store::closedatabases();
        engine::clearcalcdata();
        shell::setbatchmode(false);
        platform::deleteFile(online::kToteFile);
        online::loadtotebuffer();
        reset();
        OnlineTest::TearDown();
    }
    static void reset() {
        engine::tuning = engine::TUNINGSTATE{};
        engine::culling = engine::CULLINGSTATE{};
        engine::displays.printpath = engine::kPrintFile;
        engine::displays.printrace = engine::kPrintNone;
        engine::resetracestate();
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
        tuning::tunecounts = tuning::TUNECOUNTS{};
        tuning::backteststate = tuning::BACKTESTSTATE{};
        builder::methodstate = builder::METHODSTATE{};
        shell::scriptstate = shell::SCRIPTSTATE{};
        online::onlinestate = online::ONLINESTATE{};
    }

    // The hosting on the loopback, the web peer as download host and, when
    // started, the framed peer as the maker's server.
    void host() {
        std::string lines = "HOSTBIND=127.0.0.1:0\nDOWNLOADHOST=127.0.0.1:" + std::to_string(web.port()) + "\n";
        if (maker) lines += "MAKERSERVER=" + maker->address() + "\n";
        writeservers(lines);
        ASSERT_EQ(online::hoststart(), 0);
        const auto began = std::chrono::steady_clock::now();
        while (!online::hoststate.serving && !online::hoststate.ended && secondssince(began) < 10) {
            online::hostpump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(online::hoststate.serving);
    }
    void startmaker() {
        maker = std::make_unique<testpeers::TcpPeer>(peers / "maker", "ok");
        ASSERT_TRUE(maker->start());
    }

    // One request of code 5 from a client thread while this thread pumps as
    // the hosting loop does: the reply's body (the header checked), or
    // "(none)" when the host closed without one.
    std::string request(const std::string& body) {
        std::string got;
        std::atomic<bool> done{false};
        const int port = online::hoststate.port;
        std::thread client([&] {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(port));
            inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
            if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                const std::string f = frame(5, body);
                (void)!::send(s, f.data(), f.size(), MSG_NOSIGNAL);
                const auto start = std::chrono::steady_clock::now();
                char buffer[4096];
                while (secondssince(start) < 120) {
                    pollfd p{s, POLLIN, 0};
                    if (::poll(&p, 1, 50) <= 0) continue;
                    const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    got.append(buffer, size_t(n));
                }
            }
            ::close(s);
            done = true;
        });
        const auto began = std::chrono::steady_clock::now();
        while (!done && secondssince(began) < 125) {
            if (!online::hostpump()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        client.join();
        if (got.size() < 3) return "(none)";
        EXPECT_EQ(uint8_t(got[2]), 5);
        EXPECT_EQ(size_t(uint8_t(got[0]) << 8 | uint8_t(got[1])), got.size() - 3);
        return got.substr(3);
    }

    static std::string homefile(const std::string& name) {
        return testsupport::readFile(platform::realPath("\\torvroot\\" + name));
    }
    static bool homeexists(const std::string& name) { return platform::fileExists("\\torvroot\\" + name); }
    // Whether the status line shows `text` (a longer text before it leaves
    // its end in the line's buffer).
    static bool says(const std::string& text) { return keybar().substr(0, text.size()) == text; }
};

// ---- Run commands ---------------------------------------------------------------------------

TEST(HostRunRequest, FieldsAsTheClientSendsThem) {
    const struct {
        const char* body;
        const char* command;
        const char* track;
        int race;
        const char* method;
    } cases[] = {
        {"HANDICAP,AQU,2,STANDARD,", "HANDICAP", "AQU", 2, "STANDARD"},
        {"BACKTEST,AQ*,12,MINE,", "BACKTEST", "AQ", 12, "MINE"},
        {"HANDICAP,AQ ,7", "HANDICAP", "AQ", 7, ""},
        {"HANDICAP,ABCDE,345,M\nX,", "HANDICAP", "ABCD", 34, "M\nX"},
        {"A_COMMAND_WORD_OF_26_LETTERS", "A_COMMAND_WORD_OF_2", "", 0, ""},
    };
    for (const auto& c : cases) {
        const online::HOSTRUNREQUEST r = online::parsehostrun(c.body);
        EXPECT_EQ(r.command, c.command) << c.body;
        EXPECT_EQ(r.track, c.track) << c.body;
        EXPECT_EQ(r.race, c.race) << c.body;
        EXPECT_EQ(r.method, c.method) << c.body;
    }
}

// Each request runs with "ZEZazResults.txt" holding a text of its own
// beforehand: HANDICAP prints the race into it and sends it; BACKTEST
// prints into "ZEZazFile.txt" and sends the results file as it stood;
// RUN_SCRIPT runs nothing; a refused field writes no script and gets the
// code's error reply; a results file that is missing gives an empty reply.
TEST_F(HostRun, RunCommandsOnAStoredRace) {
    ASSERT_NO_FATAL_FAILURE(host());
    const std::string kept = "THE LAST RESULTS\n";
    const std::string refusal(online::hostcommand(5)->refusal);
    const std::string t = track;
    const struct {
        std::string body;
        const char* script;   // the host's script afterwards, null: none written
        const char* printed;  // the file that holds race 2, null: none
        bool keptreply;       // the reply is the results file as it stood
        bool refused;
        bool noresults;       // no results file beforehand
    } cases[] = {
        {"HANDICAP," + t + ",2,STANDARD,", "HANDICAP RACE=2 TRACK=%s METHOD=STANDARD \n", "ZEZazResults.txt",
         false, false, false},
        {"BACKTEST," + t + ",2,STANDARD,", "BACKTEST RACE=2 TRACK=%s METHOD=STANDARD \n", "ZEZazFile.txt", true,
         false, false},
        {"SUPERTUNE," + t + ",2,STANDARD,", "SUPERTUNE RACE=2 TRACK=%s METHOD=STANDARD \n", "ZEZazResults.txt",
         false, false, false},
        {"RUN_SCRIPT", nullptr, nullptr, true, false, false},
        {"RUN_SCRIPT", nullptr, nullptr, false, false, true},
        {"HANDICAP," + t + ",2,STANDARD\nSYSTEM CMD touch x,", nullptr, nullptr, false, true, false},
        {"HANDICAP,ABCD,2,STANDARD,", nullptr, nullptr, false, true, false},
        {"BACKTEST," + t + ",0,STANDARD,", nullptr, nullptr, false, true, false},
        {"HANDICAP," + t + ",2,NOSUCHMETHOD,", nullptr, nullptr, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        platform::deleteFile(online::kHostScriptFile);
        platform::deleteFile(online::kHostFileText);
        platform::deleteFile(online::kHostResultsFile);
        if (!c.noresults) testsupport::writeFile(home / "ZEZazResults.txt", kept);
        const int backtests = tuning::tunecounts.backtest;
        const std::string reply = request(c.body);
        if (c.refused) {
            EXPECT_EQ(reply, refusal);
        } else if (c.noresults) {
            EXPECT_EQ(reply, "");
        } else if (c.keptreply) {
            EXPECT_EQ(reply, kept);
        } else {
            EXPECT_EQ(reply, homefile("ZEZazResults.txt"));
        }
        if (c.script) {
            char line[128];
            std::snprintf(line, sizeof line, c.script, t.c_str());
            EXPECT_EQ(homefile("ZEZaz.script"), line);
        } else {
            EXPECT_FALSE(homeexists("ZEZaz.script"));
        }
        if (c.printed) {
            const std::string text = homefile(c.printed);
            EXPECT_EQ(printedtimes(text, 2), 1) << text.substr(0, 300);
        }
        const bool run = !c.refused && (c.body.rfind("BACKTEST", 0) == 0 || c.body.rfind("SUPERTUNE", 0) == 0);
        EXPECT_EQ(tuning::tunecounts.backtest - backtests, run ? 1 : 0);
        EXPECT_EQ(engine::tuning.tunemode, 0);  // a SuperTune's collection is called off
        EXPECT_EQ(tuning::backteststate.armed, 0);
        EXPECT_EQ(engine::displays.printfile, nullptr);
        EXPECT_EQ(engine::displays.printpath, engine::kPrintFile);  // the user's scripts print again
        EXPECT_TRUE(says(online::kHostTalkingText)) << keybar();
    }
    EXPECT_EQ(tuning::tunestate.dateorder, 0);
    EXPECT_FALSE(homeexists("x"));

    // A results file the disk refuses part of the way: the last one stays,
    // the host's status line says so, and the request is refused, never
    // answered with that older file.
    for (const std::string& body : {"HANDICAP," + t + ",2,STANDARD,", "SUPERTUNE," + t + ",2,STANDARD,"}) {
        SCOPED_TRACE(body);
        testsupport::writeFile(home / "ZEZazResults.txt", kept);
        platform::failWritesAfter(200);
        const std::string reply = request(body);
        platform::failWritesAfter(-1);
        EXPECT_EQ(reply, refusal);
        EXPECT_EQ(homefile("ZEZazResults.txt"), kept);
        EXPECT_EQ(engine::displays.printfile, nullptr);
    }

    // DOWNLOAD runs the user's "DOWNLOAD.SCRIPT" and sends its log.
    testsupport::writeFile(home / "DOWNLOAD.SCRIPT", "HANDICAP ZZZ\n");
    const std::string reply = request("DOWNLOAD");
    EXPECT_NE(reply, "");
    EXPECT_EQ(reply, homefile("DOWNLOAD.RES"));
}

// With the card's tab panel up, as in a real window, a HANDICAP request
// leaves the print form alone on the screen: the run of the host's script
// writes none of the card's title, rows or odds into the text fields shown
// (the panel's tabs), and the printed race is as before.
TEST_F(HostRun, AHandicapShowsOnlyThePrintForm) {
    ASSERT_NO_FATAL_FAILURE(host());
    screen::winshell.sidepanel = 2;
    const std::string reply = request("HANDICAP," + track + ",2,STANDARD,");
    std::string shown;
    for (int i = 0; i < screen::fields.pointcount; i++) {
        if (screen::DYNPTR->addrtable[i][0] != screen::kPtText) continue;
        char text[256] = {};
        screen::getfieldtext(i, text, sizeof text - 1, 0);
        if (std::string_view(text).find_first_not_of(' ') != std::string_view::npos)
            shown += std::string(text) + "\n";
    }
    EXPECT_EQ(shown, "");
    EXPECT_TRUE(testsupport::matchesgolden(
        std::string(TORVANE_SOURCE_DIR) + "/tests/golden/hostrun-handicap.txt", reply));
}

// ---- LIVE_ODDS -------------------------------------------------------------------------------

class LiveOdds : public HostRun {
protected:
    void SetUp() override {
        HostRun::SetUp();
        ASSERT_NO_FATAL_FAILURE(startmaker());
        ASSERT_NO_FATAL_FAILURE(host());
        web.serve("tvvideostreams.dat", "");
    }
    // The tote file: the first track's race 2 with odds, morning lines and
    // exacta probables (one pair not offered, one of none), a block with a
    // bad code, and the second track.
    void servetote() {
        std::vector<TOTEBLOCK> blocks(3);
        std::memset(blocks.data(), 0, 3 * sizeof(TOTEBLOCK));
        TOTEBLOCK& a = blocks[0];
        std::snprintf(a.track, 4, "%s", track.c_str());
        std::memcpy(a.posttime, "14:25", 5);
        a.mtp = 7;
        a.race = 2;
        const char* odds[] = {"5/2", "3", "SCR", "---", "9/5", "12", "ENT", "4", "7/2", "20", "8", "6"};
        for (int p = 0; p < 12; p++) {
            std::snprintf(a.winodds[p], 4, "%s", odds[p]);
            std::snprintf(a.morningline[p], 4, "%d", p + 2);
            for (int q = 0; q < 16; q++)
                a.exacta[p][q] = p == q ? online::kNotOffered : uint32_t(p == 1 && q == 2 ? 0 : 10 * p + q + 1);
        }
        a.blockcount = 3;
        a.stamp[0] = 7;
        std::memcpy(blocks[1].track, "A/B", 3);
        std::snprintf(blocks[2].track, 4, "%s", summary.tracks.at(1).c_str());
        blocks[2].race = 3;
        web.serve("TOTEUSERS/tvlivetote.dat",
                  std::string(reinterpret_cast<const char*>(blocks.data()), 3 * sizeof(TOTEBLOCK)));
    }
    // The frames the maker's server got by type ("close" left out), once it
    // holds `n` of them (at most ten seconds).
    std::vector<int> notices(size_t n) const {
        std::vector<int> types;
        for (int i = 0; i < 1000; i++) {
            types.clear();
            for (const std::string& line : maker->frames())
                if (line != "close") types.push_back(std::atoi(line.c_str()));
            if (types.size() >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return types;
    }
    static std::string golden(const std::string& name) {
        return std::string(TORVANE_SOURCE_DIR) + "/tests/golden/" + name;
    }
};

// The race handicapped into the results file and the odds table after it;
// the poller keeps running for the next request, which finds another
// track's block, or none.
TEST_F(LiveOdds, TheTableOfAThreeBlockFile) {
    servetote();
    const std::string reply = request("LIVE_ODDS," + track + ",,STANDARD,");
    const std::string results = homefile("ZEZazResults.txt");
    EXPECT_EQ(printedtimes(results, 2), 1) << results.substr(0, 300);
    ASSERT_EQ(reply.substr(0, results.size()), results);
    EXPECT_TRUE(testsupport::matchesgolden(golden("hostrun-liveodds.txt"), reply.substr(results.size())));
    EXPECT_EQ(homefile("ZEZaz.script"), "HANDICAP RACE=2 TRACK=" + track + " METHOD=STANDARD \n");
    EXPECT_EQ(notices(1), std::vector<int>{7});
    EXPECT_EQ(online::totestate(), online::kToteRunning);
    EXPECT_EQ(online::onlinestate.toteview, online::kViewBoard);
    EXPECT_TRUE(says(online::kHostTalkingText)) << keybar();
    EXPECT_EQ(std::string(online::toteboard.current.track), track);

    EXPECT_EQ(request("LIVE_ODDS,ZZ,,STANDARD,"), "No RealTime Odds are not available for ZZ");
    EXPECT_EQ(notices(1), std::vector<int>{7});
}

// No file within the wait: the poller stopped, TOTESTOP sent, the view off.
TEST_F(LiveOdds, NoFileWithinTheWait) {
    online::hostoddslimits().secondMs = 10;
    EXPECT_EQ(request("LIVE_ODDS," + track + ",,STANDARD,"), "Live Odds are not currently available for " + track);
    EXPECT_TRUE(says(online::kLiveOddsNotAvailable)) << keybar();
    EXPECT_EQ(notices(2), (std::vector<int>{7, 8}));
    EXPECT_EQ(online::totestate(), online::kToteStopped);
    EXPECT_EQ(online::onlinestate.toteview, online::kViewOff);
    EXPECT_FALSE(homeexists("ZEZaz.script"));
}

// A results file longer than the reply holds is shortened so that the whole
// table still follows it within 32,050 bytes.
TEST_F(LiveOdds, ALongResultFileIsShortenedForTheTable) {
    servetote();
    const std::string reply = request("LIVE_ODDS," + track + ",,STANDARD,");
    const std::string table = reply.substr(homefile("ZEZazResults.txt").size());
    ASSERT_GT(table.size(), 200u);
    const std::string longtext(40000, 'r');
    testsupport::writeFile(home / "ZEZazResults.txt", longtext);
    const std::shared_ptr<const online::TOTEBLOCKS> blocks = online::totebuffer();
    online::hostoddsreply(blocks->at(0), online::toteboard.current, track);
    ASSERT_EQ(size_t(online::hostreplylength()), online::kHostReplyBodyBytes);
    const std::string got(reinterpret_cast<const char*>(online::hostreply + 4), online::kHostReplyBodyBytes);
    EXPECT_EQ(got, longtext.substr(0, online::kHostReplyBodyBytes - table.size()) + table);
}

} // namespace
