// The connection check against a local settings host and FTP server: when
// it fetches the settings, what it takes of them, the session it leaves,
// its messages and notice, and that the FTP password goes nowhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "online/connection.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/winshell.h"
#include "tests/online/onlinefixture.h"

namespace {

using onlinetest::OnlineTest;

constexpr const char* kUser = "maker";
constexpr const char* kPassword = "Pw9secret";
const std::string kSitePage = "http://www.torvane.example/news/autumn.htm";

// A test clock that can act at its first sleep.
class HookClock : public platform::TestClock {
public:
    void sleepMs(int64_t ms) override {
        TestClock::sleepMs(ms);
        if (hook) {
            auto h = std::move(hook);
            hook = nullptr;
            h();
        }
    }
    std::function<void()> hook;
};

class Connection : public OnlineTest {
protected:
    testpeers::FtpPeer ftp{peers / "ftp", kUser, kPassword};

    void SetUp() override {
        OnlineTest::SetUp();
        ASSERT_TRUE(ftp.start());
        testsupport::writeFile(home / "fwall.plt",
                               testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/fwall.plt"));
        serve(lines());
    }
    void TearDown() override {
        online::checkconnection(online::kConnectClose);
        ftp.stop();
        OnlineTest::TearDown();
    }

    // The 18 lines of a settings file naming the FTP peer.
    std::vector<std::string> lines() const {
        return {"1", "2", "3", "4", "5", "6", "7", "8", "9", "tcp.torvane.example",
                kUser, kPassword, ftp.host(), "www.dl.example", "folder15", "16", "17", kSitePage};
    }
    void serve(const std::vector<std::string>& l) { web.serve("meterobj.txt", testpeers::settingsfile(l)); }
    int fetches() const { return int(web.requests().size()); }
};

// Modes 1 to 4, first and later calls of a run: the fetches the settings
// host saw, the result and the session left.
TEST_F(Connection, ModesFetchWhenDueAndOpenOrCloseTheSession) {
    const struct {
        std::vector<int> modes;
        std::vector<int> results, fetches;
        std::vector<bool> session;
    } runs[] = {
        {{1, 2, 3, 4, 3}, {1, 1, 1, 1, 1}, {1, 1, 1, 2, 2}, {true, true, false, true, false}},
        {{4, 4, 2}, {1, 1, 1}, {1, 2, 2}, {false, true, true}},
        {{3, 2, 4}, {1, 1, 1}, {1, 1, 2}, {false, true, true}},
    };
    for (const auto& r : runs) {
        online::onlinestate = online::ONLINESTATE{};
        online::checkconnection(online::kConnectClose);
        online::onlinestate = online::ONLINESTATE{};
        web.clearlog();
        for (size_t i = 0; i < r.modes.size(); i++) {
            SCOPED_TRACE(testing::Message() << "run from mode " << r.modes[0] << ", call " << i);
            EXPECT_EQ(online::checkconnection(r.modes[i]), r.results[i]);
            EXPECT_EQ(fetches(), r.fetches[i]);
            EXPECT_EQ(online::ftpsession() != nullptr, r.session[i]);
        }
        EXPECT_EQ(online::onlinestate.settingspending, 0);
    }
    // Only mode 1 says it tests the connection.
    screen::DYNPTR->keybartext[0] = 0;
    online::checkconnection(online::kConnectOpen);
    online::checkconnection(online::kConnectSettings);
    EXPECT_EQ(keybar(), "");
    online::checkconnection(online::kConnectTest);
    EXPECT_EQ(keybar(), online::kTestingText);
}

// What a settings file gives, as a table of files.
TEST_F(Connection, SettingsFileLinesAndTheirEdges) {
    using online::ONLINESTATE;
    auto text = [](std::vector<std::string> l, bool lastend = true) {
        std::string t = testpeers::settingsfile(l);
        if (!lastend) t.resize(t.size() - 2);
        return t;
    };
    std::vector<std::string> full = lines();
    std::vector<std::string> offsite = full;
    offsite[17] = "http://elsewhere.example/page.htm";
    const std::vector<std::string> ten(full.begin(), full.begin() + 10);
    const std::vector<std::string> thirteen(full.begin(), full.begin() + 13);
    const std::vector<std::string> seventeen(full.begin(), full.begin() + 17);
    const std::vector<std::string> nine(full.begin(), full.begin() + 9);
    std::vector<std::string> injected = full;
    injected[10] = "maker\r\nDELE roadmap.txt";  // shifted, the line ends are no line ends
    const struct {
        const char* what;
        std::string file;
        bool developer;
        // makerserver, ftpuser, ftphost, httphost, ftproot, messagepage, flag
        std::vector<std::string> expect;
        int flag;
    } cases[] = {
        {"whole", text(full), false,
         {"tcp.torvane.example", kUser, ftp.host(), "www.dl.example", "NONE", kSitePage}, 2},
        {"developer", text(full), true,
         {"tcp.torvane.example", kUser, ftp.host(), "www.dl.example", "folder15", kSitePage}, 2},
        {"page elsewhere", text(offsite), false,
         {"tcp.torvane.example", kUser, ftp.host(), "www.dl.example", "NONE",
          "http://elsewhere.example/page.htm"}, 0},
        {"seventeen lines", text(seventeen), false,
         {"tcp.torvane.example", kUser, ftp.host(), "www.dl.example", "NONE", "before"}, 0},
        {"eighteenth line without its end", text(full, false), false,
         {"tcp.torvane.example", kUser, ftp.host(), "www.dl.example", "NONE", "before"}, 0},
        {"tenth line without its end", text(ten, false), false,
         {"tcp.torvane.example", "before", "before", "before", "before", "before"}, 0},
        {"thirteenth line without its end", text(thirteen, false), false,
         {"tcp.torvane.example", kUser, ftp.host(), "before", "NONE", "before"}, 0},
        {"command in a user name", text(injected), false,
         {"tcp.torvane.example", kUser, ftp.host(), "www.dl.example", "NONE", kSitePage}, 2},
        {"nine lines", text(nine), false,
         {"before", "before", "before", "before", "before", "before"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        online::onlinestate = online::ONLINESTATE{};
        for (auto m : {&ONLINESTATE::makerserver, &ONLINESTATE::ftpuser, &ONLINESTATE::ftphost,
                       &ONLINESTATE::httphost, &ONLINESTATE::ftproot, &ONLINESTATE::messagepage})
            online::setserversetting(m, "before");
        importer::importstate.developer = c.developer;
        online::readserversettings(c.file.data(), c.file.size());
        const online::SERVERSETTINGS s = online::serversettings();
        EXPECT_EQ((std::vector<std::string>{s.makerserver, s.ftpuser, s.ftphost, s.httphost,
                                            s.ftproot, s.messagepage}),
                  c.expect);
        EXPECT_EQ(int(online::onlinestate.updatestate), c.flag);
    }
    importer::importstate.developer = false;
}

// The LAN switch puts the maker's server on the local network.
TEST_F(Connection, InsideNetworkTakesTheLanServer) {
    writeservers("LANSERVER=10.9.8.7\n");
    EXPECT_EQ(online::makerserveraddress(), online::SERVERS{}.makerserver);
    ASSERT_EQ(online::checkconnection(online::kConnectSettings), 1);
    EXPECT_EQ(online::makerserveraddress(), "tcp.torvane.example");
    online::onlinestate.insidenetwork = 1;
    ASSERT_EQ(online::checkconnection(online::kConnectSettings), 1);
    EXPECT_EQ(online::makerserveraddress(), "10.9.8.7");
}

// The settings host is down at first and back during the wait: the notice
// is up, the check goes on and says it is connected.
TEST_F(Connection, HostDownThenUp) {
    online::onlinestate.plainwarned = true;  // the plain FTP log-in was said before
    const int port = web.port();
    web.stop();
    HookClock hook;
    hook.hook = [this, port] { ASSERT_TRUE(web.start(port)); };
    platform::setClock(&hook);
    EXPECT_EQ(online::checkconnection(online::kConnectOpen), 1);
    EXPECT_TRUE(online::ftpsession());
    EXPECT_STREQ(screen::DYNPTR->curscreen, "\\torvroot\\fwall.plt");
    EXPECT_EQ(keybar(), online::kConnectedText);
    EXPECT_EQ(hook.sleptMs, online::kSettingsRetrySeconds * 1000);
    platform::setClock(&clock);
}

// Without a user, a settings host that never answers is given up after a
// bounded number of tries; mode 1 then says nothing of the FTP server.
TEST_F(Connection, HeadlessGivesUpOnADeadSettingsHost) {
    web.stop();
    const int64_t slept = clock.sleptMs;
    EXPECT_EQ(online::checkconnection(online::kConnectTest), 0);
    EXPECT_EQ(clock.sleptMs - slept,
              int64_t(online::kSettingsHeadlessTries - 1) * online::kSettingsRetrySeconds * 1000);
    EXPECT_EQ(online::onlinestate.settingspending, 1);
    EXPECT_FALSE(online::ftpsession());

    // Another thread (the upload thread) gives up as soon and draws nothing.
    screen::DYNPTR->keybartext[0] = 0;
    int rc = -1;
    std::thread([&rc] { rc = online::checkconnection(online::kConnectSettings); }).join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(keybar(), "");
}

// With a user, Esc, the right button or a click during the wait for the
// settings host ends it: the check fails as cancelled, the status line
// names the host and "servers.txt", and no notice waits for another click.
TEST_F(Connection, UserEndsTheWaitForTheSettingsHost) {
    web.stop();
    online::connectionuser = [] { return true; };
    const platform::WINMSG actions[] = {
        {platform::kMsgKeyDown, platform::kVkEscape, 0},
        {platform::kMsgRButtonDown, 0, platform::packPoint(5, 5)},
        {platform::kMsgLButtonDown, 0, platform::packPoint(5, 5)},
    };
    for (const platform::WINMSG& action : actions) {
        SCOPED_TRACE(action.message);
        online::onlinestate = online::ONLINESTATE{};
        HookClock hook;
        hook.hook = [action] { platform::nullwindow::post(action); };
        platform::setClock(&hook);
        EXPECT_EQ(online::checkconnection(online::kConnectTest), 0);
        platform::setClock(&clock);
        EXPECT_EQ(online::lastcheck().fault, online::CHECKFAULT::Cancelled);
        EXPECT_LT(hook.sleptMs, online::kSettingsRetrySeconds * 1000);
        EXPECT_EQ(keybar(), "NOT REACHED: 127.0.0.1:" + std::to_string(web.port()) + " (servers.txt IN HOME NAMES IT)");
        EXPECT_EQ(screen::winshell.formname, online::kFirewallForm);
        EXPECT_EQ(screen::winshell.mousecode, 0);
        EXPECT_EQ(online::onlinestate.settingspending, 1);
        screen::winshell.formname.clear();
        online::shownotonline();
        EXPECT_EQ(screen::winshell.formname, "");
    }
    online::connectionuser = [] { return !platform::waitsreturnatonce(); };
    // A long host is cut so the line stays on the screen.
    EXPECT_LE(online::notreachedtext(std::string(90, 'h')).size(), 70u);
}

// While the hosting mode runs, every check fetches and opens nothing.
TEST_F(Connection, HostingFetchesEveryTimeAndOpensNothing) {
    online::onlinestate.hostrunning = 1;
    for (int mode : {1, 2, 3, 2}) EXPECT_EQ(online::checkconnection(mode), 1);
    EXPECT_EQ(fetches(), 4);
    EXPECT_FALSE(online::ftpsession());
    EXPECT_EQ(online::onlinestate.settingspending, 1);
}

// A refused log-in leaves no session but is no lost connection; a server
// that is not there gives 0 and mode 1's message (mode 2 says nothing).
TEST_F(Connection, RefusedAndUnreachableFtpServers) {
    std::vector<std::string> l = lines();
    l[11] = "wrong";
    serve(l);
    EXPECT_EQ(online::checkconnection(online::kConnectTest), 1);
    EXPECT_FALSE(online::ftpsession());
    ftp.stop();
    screen::DYNPTR->keybartext[0] = 0;
    EXPECT_EQ(online::checkconnection(online::kConnectOpen), 0);
    EXPECT_EQ(keybar(), "");
    screen::DYNPTR->keybartext[0] = 0;
    EXPECT_EQ(online::checkconnection(online::kConnectTest), 0);
    // Written over the first message.
    EXPECT_EQ(keybar().rfind(online::kNotConnectedText, 0), 0u) << keybar();
}

// The settings file is read in memory: nothing of it lands in the home
// folder, and the password is on no output.
TEST_F(Connection, PasswordGoesNowhere) {
    std::string err;  // standard output as a watching user sees it, progress and all
    TORVANE_SKIP_WITHOUT_TERMINAL();  // the rest watches a terminal
    const std::string out = testsupport::printedonterminal([&] {
        testing::internal::CaptureStderr();
        EXPECT_EQ(online::checkconnection(online::kConnectTest), 1);
        EXPECT_EQ(online::checkconnection(online::kConnectSettings), 1);
        err = testing::internal::GetCapturedStderr();
    }) + err;
    EXPECT_EQ(out.find(kPassword), std::string::npos);
    EXPECT_EQ(keybar().find(kPassword), std::string::npos);
    EXPECT_FALSE(testsupport::exists(home / "meterobj.txt"));
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
        if (e.is_regular_file())
            EXPECT_EQ(testsupport::readFile(e.path().string()).find(kPassword), std::string::npos)
                << e.path();
    EXPECT_EQ(online::onlinestate.ftppassword, kPassword);
}

} // namespace

namespace {

// onlinetool on the same peers: the settings it prints (never the
// password), a fetch, and an FTP get into the home folder.
TEST_F(Connection, OnlineToolShowsTheSettingsWithoutThePassword) {
    testsupport::writeFile(peers / "ftp/H090306/AQU202306.ZIP", "archive");
    std::vector<std::string> l = lines();
    serve(l);
    web.serve("hello.txt", "hello\n");
    auto run = [this](const std::string& args) {
        const std::string command = "TORVANE_HOME='" + home.path() + "' TORVANE_HEADLESS=1 '" +
                                    std::string(TORVANE_BINARY_DIR) + "/bin/onlinetool' " + args;
        std::string out;
        if (std::FILE* p = popen(command.c_str(), "r")) {
            char chunk[4096];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
            pclose(p);
        }
        return out;
    };
    EXPECT_EQ(run("settings"), "result=1\nserver=tcp.torvane.example\nftpuser=maker\n"
                               "ftppassword=****\nftphost=" + ftp.host() +
                                   "\ndownloadhost=www.dl.example\nftpfolder=NONE\n"
                                   "messagepage=" + kSitePage + "\nmessageflag=2\n");
    EXPECT_EQ(run("fetch " + web.url("/hello.txt") + " 100"), "6\nhello\n");
    EXPECT_EQ(run("fetch " + web.url("/nothere.txt")), "0\n");
    EXPECT_EQ(run("ftpget ../x.zip"), "");
    EXPECT_EQ(run("ftpget AQU202306.ZIP"), "result=0 lasterror=12003\n");  // not in the log-in folder
    testsupport::writeFile(peers / "ftp/AQU202306.ZIP", "archive");
    EXPECT_EQ(run("ftpget AQU202306.ZIP"), "result=1 lasterror=0\n");
    EXPECT_EQ(testsupport::readFile(home / "AQU202306.ZIP"), "archive");
}

} // namespace
