// The waits for a server end at the user's Esc: each online command against
// a server on 127.0.0.1 that takes the connection and never answers, with
// an Esc coming some time into the wait (the first try of each included).
// The command must end within a second of the Esc, as cancelled, with the
// status line naming the server, host and port, as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "online/chartfetch.h"
#include "online/connection.h"
#include "online/exchange.h"
#include "online/freedata.h"
#include "online/histories.h"
#include "online/tipsheets.h"
#include "online/updates.h"
#include "platform/net.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "tests/online/onlinefixture.h"

namespace {

using onlinetest::OnlineTest;

constexpr const char* kUser = "tvuser";
constexpr const char* kPassword = "tvpass";
constexpr const char* kRecent = "\\torvroot\\rebuild\\AB\\AB20250614C.HTM";
constexpr const char* kOlder = "\\torvroot\\rebuild\\AB\\AB20230614C.HTM";
// How far into the wait the Esc comes (real time).
constexpr auto kEscAfter = std::chrono::milliseconds(600);
// Every bound of a silent server's wait is this long, so only the Esc ends
// a wait sooner.
constexpr long kSilentSeconds = 12;

// A test clock that puts an Esc into the window's input once, when the UI
// thread asks the time kEscAfter (real time) after it was armed: in the
// middle of whatever wait the command is in by then.
class LateEscClock : public platform::TestClock {
public:
    int64_t monotonicMs() override {
        if (armed && !posted && std::this_thread::get_id() == ui &&
            std::chrono::steady_clock::now() - armedat >= kEscAfter) {
            posted = true;
            postedat = std::chrono::steady_clock::now();
            platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
        }
        return TestClock::monotonicMs();
    }
    void arm() {
        armed = true;
        posted = false;
        armedat = std::chrono::steady_clock::now();
    }
    std::thread::id ui = std::this_thread::get_id();
    bool armed = false, posted = false;
    std::chrono::steady_clock::time_point armedat, postedat;
};

class ServerWait : public OnlineTest {
protected:
    int silentfd = -1;
    std::string silent;   // "127.0.0.1:PORT" of the socket that never answers
    LateEscClock esc;

    void SetUp() override {
        OnlineTest::SetUp();
        int error = 0;
        ASSERT_EQ(platform::tcpListen("127.0.0.1", 0, 64, &silentfd, &error), platform::TcpListen::Listening);
        silent = "127.0.0.1:" + std::to_string(platform::tcpLocalPort(silentfd));
        for (const char* f : {"getchart1.plt", "getchart2.plt", "notonline.plt", "fwall.plt"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        platform::HttpLimits& l = online::httplimits();
        l.connectSeconds = l.lowSpeedSeconds = l.totalSeconds = kSilentSeconds;
        platform::ftpLimits().connectSeconds = platform::ftpLimits().responseSeconds = kSilentSeconds;
        screen::online = screen::ONLINE{};
        screen::services.serverexchange = online::serverexchange;
        screen::services.sendframe = online::sendframe;
        screen::services.runprogram = [](bool, bool, std::string_view, std::string_view) {};
        online::exchangelimits() = online::EXCHANGELIMITS{};
        online::exchangelimits().chartPumpMs = 10;
        online::connectionuser = [] { return true; };
    }
    void TearDown() override {
        online::connectionuser = [] { return !platform::waitsreturnatonce(); };
        platform::setClock(&clock);
        online::onlinestate.settingspending = 0;
        online::checkconnection(online::kConnectClose);
        if (screen::online.socket >= 0) platform::closeSocket(screen::online.socket);
        screen::online = screen::ONLINE{};
        screen::services.serverexchange = nullptr;
        screen::services.sendframe = nullptr;
        screen::services.runprogram = nullptr;
        online::exchangelimits() = online::EXCHANGELIMITS{};
        platform::tcpClose(silentfd);
        OnlineTest::TearDown();
    }

    // The settings the web peer serves: the maker's server, the FTP server
    // and the download host.
    void servesettings(const std::string& maker, const std::string& ftphost, const std::string& download) {
        web.serve("meterobj.txt", testpeers::settingsfile({"1", "2", "3", "4", "5", "6", "7", "8", "9", maker,
                                                           kUser, kPassword, ftphost, download, "NONE"}));
    }
};

// Each online command with one of its servers silent: the command, the
// server that is silent, and what the command gives when its wait is ended.
TEST_F(ServerWait, EscEndsEveryWaitWithinASecond) {
    struct Case {
        const char* what;
        std::function<void()> setup;   // names the silent server
        std::function<void()> run;     // the command, its result checked
    };
    int chartflag = 0, entriesflag = 0;
    const auto silentsettings = [this] {
        testsupport::writeFile(home / "servers.txt", "SETTINGSHOST=http://" + silent + "\n");
        online::reloadservers();
    };
    const Case cases[] = {
        {"Download Free Charts: the connection test asks the settings host", silentsettings,
         [&] { EXPECT_EQ(online::freechartsdownload(0, 1, chartflag, entriesflag), -1); }},
        {"Download Free Charts: the roadmap from the download host",
         [&] { servesettings("127.0.0.1:1", "127.0.0.1:1", "http://" + silent); },
         [&] {
             online::checkconnection(online::kConnectSettings);
             EXPECT_EQ(online::freechartsdownload(0, 1, chartflag, entriesflag), -1);
         }},
        {"TEXT CHART of a recent race: the download host",
         [&] { servesettings("127.0.0.1:1", "127.0.0.1:1", "http://" + silent); },
         [&] {
             EXPECT_EQ(online::fetchracechart(kRecent, 7, 0), 0);
             EXPECT_NE(screen::winshell.formname, online::kChartFailedForm);
         }},
        {"TEXT CHART of an older race: the maker's server",
         [&] { servesettings(silent, "127.0.0.1:1", web.address()); },
         [&] {
             EXPECT_EQ(online::fetchracechart(kOlder, 7, 0), 0);
             EXPECT_NE(screen::winshell.formname, online::kChartFailedForm);
         }},
        {"TEXT CHART as a line chart: the settings host", silentsettings,
         [&] { EXPECT_EQ(online::getserverfile(online::kLineChartProgram, true), -1); }},
        {"a server file: the FTP server", [&] { servesettings("127.0.0.1:1", silent, web.address()); },
         [&] { EXPECT_EQ(online::getserverfile(online::kLineChartProgram, true), -1); }},
        {"Latest Update: the settings host", silentsettings, [&] { online::getlatestupdate(); }},
        {"tip sheets: the list on the download host",
         [&] { servesettings("127.0.0.1:1", "127.0.0.1:1", "http://" + silent); },
         [&] {
             online::checkconnection(online::kConnectSettings);
             EXPECT_EQ(online::fetchtiproadmap(), 0);
         }},
        {"F1: the help host", [] {},
         [&] { EXPECT_EQ(online::probeurl("http://" + silent + "/Edit/Help.htm"), online::PROBED::Cancelled); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeservers();
        servesettings("127.0.0.1:1", "127.0.0.1:1", web.address());
        online::onlinestate = online::ONLINESTATE{};
        online::onlinestate.settingspending = 0;
        online::checkconnection(online::kConnectClose);   // the last case's session closed
        online::onlinestate = online::ONLINESTATE{};
        screen::forms.notice.clear();
        screen::winshell.formname.clear();
        c.setup();
        platform::setClock(&esc);
        esc.arm();
        c.run();
        const auto ended = std::chrono::steady_clock::now();
        platform::setClock(&clock);
        ASSERT_TRUE(esc.posted) << "the command did not wait for the silent server";
        EXPECT_LT(std::chrono::duration<double>(ended - esc.postedat).count(), 1.0);
        EXPECT_EQ(screen::forms.notice, online::notreachedtext(silent));
        EXPECT_EQ(screen::winshell.mousecode, 0);
    }
}

// A history download whose FTP host, named by the settings host's file, is
// silent: Esc ends the run, which leaves no work list behind (the next
// download would fetch its months too), and the status line names the
// server settings, not servers.txt, as where the host came from.
TEST_F(ServerWait, HistoryDownloadEndedLeavesNoListAndNamesWhereTheHostCameFrom) {
    writeservers();
    servesettings("127.0.0.1:1", silent, web.address());
    online::onlinestate = online::ONLINESTATE{};
    screen::forms.notice.clear();
    testsupport::writeFile(home / "dlresults.txt", "ALB202201.ZIP\nALB202202.ZIP\n");
    platform::setClock(&esc);
    esc.arm();
    EXPECT_EQ(online::downloadhistories(), 0);
    platform::setClock(&clock);
    ASSERT_TRUE(esc.posted) << "the run did not wait for the silent server";
    EXPECT_FALSE(testsupport::exists(home / "dlresults.txt"));
    EXPECT_EQ(screen::forms.notice, "NOT REACHED: " + silent + " (THE SERVER SETTINGS NAME IT)");
    // Where each host comes from: servers.txt, the server settings, neither.
    testsupport::writeFile(home / "servers.txt", "SETTINGSHOST=http://" + silent + "\n");
    online::reloadservers();
    EXPECT_EQ(online::notreachedtext(silent), "NOT REACHED: " + silent + " (servers.txt IN HOME NAMES IT)");
    EXPECT_EQ(online::notreachedtext("127.0.0.1:1"), "NOT REACHED: 127.0.0.1:1 (THE SERVER SETTINGS NAME IT)");
    EXPECT_EQ(online::notreachedtext("vendor.example"), "NOT REACHED: vendor.example");
}

// A test clock that notes each status line the UI thread shows while it
// asks the time.
class StatusClock : public platform::TestClock {
public:
    int64_t monotonicMs() override {
        if (std::this_thread::get_id() == ui && screen::DYNPTR) {
            const std::string line = screen::DYNPTR->keybartext;
            if (seen.empty() || seen.back() != line) seen.push_back(line);
        }
        return TestClock::monotonicMs();
    }
    std::thread::id ui = std::this_thread::get_id();
    std::vector<std::string> seen;
};

// A wait that goes on says on the status line whom it waits for and how to
// end it; the line it covered comes back when it ends.
TEST_F(ServerWait, ALongWaitSaysHowToEndIt) {
    online::httplimits().totalSeconds = 2;
    online::httplimits().lowSpeedSeconds = 2;
    screen::DYNPTR->keybartext[0] = 0;
    screen::printat("THE LINE BEFORE", 0, 0, screen::kColourInfo);
    StatusClock status;
    platform::setClock(&status);
    std::string buffer = "http://" + silent + "/meterobj.txt";
    buffer.resize(online::kSettingsBytes);
    EXPECT_EQ(online::downloadurl(buffer.data(), buffer.size()), 0);
    platform::setClock(&clock);
    char said[120];
    std::snprintf(said, sizeof said, online::kServerWaitFormat, silent.c_str());
    EXPECT_LE(std::string(said).size(), 79u);
    EXPECT_NE(std::find(status.seen.begin(), status.seen.end(), said), status.seen.end());
    EXPECT_EQ(keybar(), "THE LINE BEFORE");
}

} // namespace
