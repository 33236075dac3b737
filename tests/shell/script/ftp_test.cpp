// The script's FTP commands against a local FTP server (pyftpdlib on
// 127.0.0.1, a temporary root, one user), run headless on a pinned clock:
// the exact log lines, what reaches the server and what stays local. The
// connection check fetches the server settings from a local web server
// (SETTINGSHOST of the home's "servers.txt"), which names the FTP server
// and account; the fetched values win over the script's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "online/ftp.h"
#include "online/servers.h"
#include "online/services.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "tests/peers/peers.h"
#include "tests/support/testsupport.h"

namespace {

constexpr const char* kUser = "maker";
constexpr const char* kPassword = "Pw9secret";

// A test clock that can act at a wait of a given length.
class HookClock : public platform::TestClock {
public:
    using TestClock::TestClock;
    void sleepMs(int64_t ms) override {
        TestClock::sleepMs(ms);
        if (ms == hookMs && hook) {
            auto h = std::move(hook);
            hook = nullptr;
            h();
        }
    }
    int64_t hookMs = -1;
    std::function<void()> hook;
};

// A pinned clock that also runs with real time: sleeps advance it at once,
// and what FTP operations really take counts too, as it does for a user.
class RunningClock : public platform::TestClock {
public:
    using TestClock::TestClock;
    int64_t monotonicMs() override { return TestClock::monotonicMs() + realMs(); }
    int64_t unixSeconds() override { return monotonicMs() / 1000; }

private:
    int64_t realMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start_)
            .count();
    }
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// pyftpdlib on 127.0.0.1 serving `root`; a "stall" one takes in uploads at
// 100 bytes a second, a "nolist" one fails every folder listing.
class FtpServer {
public:
    explicit FtpServer(std::string root, const char* mode = nullptr)
        : root_(std::move(root)), mode_(mode) {}
    ~FtpServer() { stop(); }
    // Port 0 takes a free one; the port is kept for a restart.
    void start(int port = 0) {
        const std::string portfile = root_ + ".port";
        std::remove(portfile.c_str());
        const std::string script = std::string(TORVANE_SOURCE_DIR) + "/tests/peers/ftpserver.py";
        const std::string portarg = std::to_string(port);
        pid_ = fork();
        if (pid_ == 0) {
            execl("/usr/bin/python3", "python3", script.c_str(), root_.c_str(), portarg.c_str(),
                  portfile.c_str(), kUser, kPassword, mode_,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Python and the FTP library take a second or two to start on a quiet
        // machine and far longer on a busy one: 30 s tells a slow start from
        // one that will never come.
        for (int i = 0; i < 600 && !testsupport::exists(portfile); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(testsupport::exists(portfile)) << "the FTP server did not start";
        port_ = std::stoi(testsupport::readFile(portfile));
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    int port() const { return port_; }

private:
    std::string root_;
    const char* mode_;
    pid_t pid_ = -1;
    int port_ = 0;
};

std::vector<std::string> puts;  // the remote names of the uploads asked for

class FtpScript : public ::testing::Test {
protected:
    testsupport::TempHome home;
    testsupport::TempDir serverdir;
    HookClock clock{1685577600};  // Thu Jun  1 00:00:00 2023 UTC
    std::string root = serverdir / "root";
    FtpServer server{root};
    testpeers::HttpPeer settingspeer{serverdir / "web"};
    std::string oldtz;

    // The settings file the settings host sends: the FTP server and account.
    void servesettings(const std::string& host, const std::string& user = kUser,
                       const std::string& password = kPassword) {
        settingspeer.serve("meterobj.txt",
                           testpeers::settingsfile({"", "", "", "", "", "", "", "", "", "tcp.example",
                                                    user, password, host, "www.example", "NONE"}));
    }

    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) oldtz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        platform::setClock(&clock);
        platform::nullwindow::reset();
        shell::scriptstate = shell::SCRIPTSTATE{};
        shell::scriptcalls = shell::SCRIPTCALLS{};
        shell::ftpscript = shell::FTPSCRIPTSTATE{};
        online::onlinestate = online::ONLINESTATE{};
        screen::winshell = screen::WINSHELL{};
        shell::scriptcalls.ftpputasync = [](platform::FtpSession* s, std::string_view local,
                                            std::string_view remote, bool binary, int zero) {
            puts.emplace_back(remote);
            return online::ftpputasync(s, local, remote, binary, zero);
        };
        puts.clear();
        platform::batchflag = 1;
        testsupport::writeFile(root + "/incoming/.keep", "");
        server.start();
        ASSERT_TRUE(settingspeer.start());
        testsupport::writeFile(home / "servers.txt", "SETTINGSHOST=" + settingspeer.address() + "\n");
        online::reloadservers();
        servesettings("127.0.0.1:" + std::to_string(server.port()));
    }
    void TearDown() override {
        online::checkconnection(online::kConnectClose);
        platform::ftpLimits() = platform::FtpLimits{};
        server.stop();
        settingspeer.stop();
        platform::batchflag = 0;
        shell::scriptcalls = shell::SCRIPTCALLS{};
        platform::setClock(nullptr);
        if (oldtz.empty()) unsetenv("TZ");
        else setenv("TZ", oldtz.c_str(), 1);
        tzset();
    }

    std::string account() const {
        return "FTP SERVER \"127.0.0.1:" + std::to_string(server.port()) +
               "\"\nFTP USERNAME \"" + kUser + "\"\nFTP PASSWORD \"" + kPassword + "\"\n";
    }

    std::string run(const std::string& text) {
        testsupport::writeFile(home / "FTP.SCRIPT", text);
        std::FILE* script = std::fopen((home / "FTP.SCRIPT").c_str(), "r");
        std::FILE* log = std::fopen((home / "FTP.res").c_str(), "w");
        EXPECT_TRUE(script && log);
        shell::scriptstate.scriptlog = log;
        testing::internal::CaptureStderr();
        shell::runscript(script, log);
        const std::string err = testing::internal::GetCapturedStderr();
        // The password in any case (the line's letters are raised).
        EXPECT_EQ(shell::upperletters(err).find(shell::upperletters(kPassword)), std::string::npos) << err;
        shell::scriptstate.scriptlog = nullptr;
        std::fclose(script);
        std::fclose(log);
        const std::string out = testsupport::readFile(home / "FTP.res");
        EXPECT_EQ(shell::upperletters(out).find(shell::upperletters(kPassword)), std::string::npos) << out;
        return out;
    }

    void local(const std::string& rel, size_t bytes) {
        testsupport::writeFile(home / rel, std::string(bytes, 'x'));
    }
};

const std::string t0 = "Thu Jun  1 00:00:00 2023\n";

// The names under `folder` (and its folders) that end in the part suffix.
std::vector<std::string> partsunder(const std::string& folder) {
    std::vector<std::string> parts;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) parts.push_back(name);
    }
    return parts;
}

// ---- Settings ----------------------------------------------------------------------

TEST_F(FtpScript, SettingCommandsFillTheServerSettingsAndLogNothing) {
    EXPECT_EQ(run("FTP USERNAME \"Maker One\"\nFTP PASSWORD \"Pw\"\nFTP SERVER \"ftp.example:2121\"\n"
                  "HTTP SERVER \"www.Example\"\nFTP ROOT \"/pub/Data\"\n"),
              "");
    const online::ONLINESTATE& o = online::onlinestate;
    EXPECT_EQ(o.ftpuser, "Maker One");
    EXPECT_EQ(o.ftppassword, "Pw");
    EXPECT_EQ(o.ftphost, "ftp.example:2121");
    EXPECT_EQ(o.httphost, "www.Example");
    EXPECT_EQ(o.ftproot, "/pub/Data");
    // Cleared before it is filled; without its closing quote the value
    // ends at the line end.
    run("FTP ROOT \"open ended\nFTP USERNAME\n");
    EXPECT_EQ(o.ftproot, "open ended");
    EXPECT_EQ(o.ftpuser, "");
}

// ---- UPLOAD ----------------------------------------------------------------------------

TEST_F(FtpScript, PlainUploadSendsAndDeletesTheMatchedFiles) {
    local("up/a.zip", 300);
    local("up/b.zip", 2048);
    local("up/note.txt", 10);
    EXPECT_EQ(run(account() + "UPLOAD \\torvroot\\up\\ *.zip \"incoming\"\n"),
              t0 + " Upload OK a.zip Completed at SPEED 2.3kbs\n" +  //
                  t0 + " Upload OK b.zip Completed at SPEED 16.0kbs\n" +
                  t0 + " FOLDER \\TORVROOT\\UP\\ UPLOADED\n");
    EXPECT_EQ(testsupport::readFile(root + "/incoming/a.zip"), std::string(300, 'x'));
    EXPECT_EQ(testsupport::readFile(root + "/incoming/b.zip"), std::string(2048, 'x'));
    EXPECT_FALSE(testsupport::exists(home / "up/a.zip"));
    EXPECT_FALSE(testsupport::exists(home / "up/b.zip"));
    EXPECT_TRUE(testsupport::exists(home / "up/note.txt"));
}

TEST_F(FtpScript, SmartUploadTwiceSendsNothingTheSecondTime) {
    local("up/a.zip", 300);
    local("up/b.zip", 500);
    const std::string script = account() + "UPLOAD \\torvroot\\up\\ *.zip \"incoming\" SMARTUPLOAD\n";
    run(script);
    EXPECT_EQ(puts, (std::vector<std::string>{"a.zip.part", "b.zip.part"}));
    EXPECT_TRUE(testsupport::exists(home / "up/a.zip"));
    puts.clear();
    // The first run ended with its 2-second wait.
    EXPECT_EQ(run(script), "Thu Jun  1 00:00:02 2023\n FOLDER \\TORVROOT\\UP\\ UPLOADED\n");
    EXPECT_TRUE(puts.empty());
}

// The server goes away after the first file: the second fails, the link
// is lost, the server is back during the reconnect wait, and the failed
// file goes in the next pass. Each file goes up under its part name.
TEST_F(FtpScript, LostServerIsWaitedForAndTheFailedFileGoesInTheNextPass) {
    local("up/a.zip", 1024);
    local("up/b.zip", 1024);
    local("up/c.zip", 1024);
    static FtpServer* srv;
    srv = &server;
    shell::scriptcalls.ftpputasync = [](platform::FtpSession* s, std::string_view local,
                                        std::string_view remote, bool binary, int zero) {
        puts.emplace_back(remote);
        if (puts.size() == 2) srv->stop();
        return online::ftpputasync(s, local, remote, binary, zero);
    };
    const int port = server.port();
    clock.hookMs = shell::kFtpReconnectWaitSeconds * 1000;
    clock.hook = [this, port] { server.start(port); };
    const std::string t20 = "Thu Jun  1 00:00:20 2023\n";
    EXPECT_EQ(run(account() + "UPLOAD \\torvroot\\up\\ *.zip \"incoming\"\n"),
              t0 + " Upload OK a.zip Completed at SPEED 8.0kbs\n" +  //
                  t0 + " Failed to Upload b.zip\n" +                 //
                  "Link Failed " + t0 + " - after b.zip\n" +         //
                  t20 + " Upload OK c.zip Completed at SPEED 8.0kbs\n" +
                  t20 + " Upload OK b.zip Completed at SPEED 8.0kbs\n" +
                  t20 + " FOLDER \\TORVROOT\\UP\\ UPLOADED\n");
    for (const char* f : {"a.zip", "b.zip", "c.zip"}) {
        EXPECT_TRUE(testsupport::exists(root + "/incoming/" + f)) << f;
        EXPECT_FALSE(testsupport::exists(root + "/incoming/" + f + ".part")) << f;
    }
}

// A click after a file cancels the command; the script goes on.
TEST_F(FtpScript, ClickCancelsTheUpload) {
    local("up/a.zip", 100);
    local("up/b.zip", 100);
    shell::scriptcalls.ftpputasync = [](platform::FtpSession* s, std::string_view local,
                                        std::string_view remote, bool binary, int zero) {
        puts.emplace_back(remote);
        const int ok = online::ftpputasync(s, local, remote, binary, zero);
        platform::nullwindow::post({platform::kMsgLButtonDown, 0, platform::packPoint(5, 5)});
        return ok;
    };
    EXPECT_EQ(run(account() + "UPLOAD \\torvroot\\up\\ *.zip \"incoming\"\nFTP ROOT \"after\"\n"),
              t0 + " Upload OK a.zip Completed at SPEED 0.8kbs\n" + t0 +
                  " UPLOAD CANCELLED BY USER\n");
    EXPECT_EQ(puts, std::vector<std::string>{"a.zip.part"});
    EXPECT_TRUE(testsupport::exists(home / "up/b.zip"));
    EXPECT_EQ(online::onlinestate.ftproot, "after");
}

// ---- DELETE FTP FILES -------------------------------------------------------------------

TEST_F(FtpScript, DeleteRemovesServerCopiesAndEveryMatchedLocalFile) {
    testsupport::writeFile(root + "/incoming/a.zip", "a");
    testsupport::writeFile(root + "/incoming/keep.zip", "k");
    local("del/a.zip", 5);
    local("del/c.zip", 5);  // not on the server
    EXPECT_EQ(run(account() + "DELETE FTP FILES \\torvroot\\del\\ *.zip \"incoming\"\n"),
              t0 + " FOLDER \\TORVROOT\\DEL\\ Files Deleted from FTP Site\n");
    EXPECT_FALSE(testsupport::exists(root + "/incoming/a.zip"));
    EXPECT_TRUE(testsupport::exists(root + "/incoming/keep.zip"));
    EXPECT_FALSE(testsupport::exists(home / "del/a.zip"));
    EXPECT_FALSE(testsupport::exists(home / "del/c.zip"));
}

// ---- CREATE_ROADMAP ----------------------------------------------------------------------

TEST_F(FtpScript, RoadmapListsLongNamesOfLargeFiles) {
    const std::string dir = root + "/archives/";
    testsupport::writeFile(dir + "AQU20230601XY.zip", std::string(250, 'x'));  // 17 characters
    testsupport::writeFile(dir + "SAR20230601.zip", std::string(201, 'x'));    // 15, 201 bytes
    testsupport::writeFile(dir + "SHORT11.zip", std::string(300, 'x'));        // 11 characters
    testsupport::writeFile(dir + "BEL20230601.zip", std::string(200, 'x'));    // 200 bytes
    testsupport::writeFile(dir + "BEL20230601.txt", std::string(900, 'x'));    // not the mask
    testsupport::writeFile(dir + "roadmap.txt", "old\r\n");
    const std::string site = "127.0.0.1:" + std::to_string(server.port());
    const std::string tail = " for site " + site + "/archives/*.zip\n";
    EXPECT_EQ(run("CREATE_ROADMAP \"" + site + " " + kUser + " " + kPassword + " archives *.zip\"\n"),
              "Creating a Roadmap for \"" + site + " maker **** archives *.zip\"\n" +
                  "Connection to Website Established\nCurrent Path is /\n"
                  "Current folder is archives\nLogging Files on Server\n"
                  "Local file roadmap.txt created ok" + tail + "roadmap.txt created" + tail);
    std::string listed = testsupport::readFile(dir + "roadmap.txt");
    std::vector<std::string> lines;
    for (size_t pos = 0, end; (end = listed.find("\r\n", pos)) != std::string::npos; pos = end + 2)
        lines.push_back(listed.substr(pos, end - pos));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"AQU20230601XY.zip", "SAR20230601.zip"}));
    EXPECT_EQ(online::onlinestate.ftppassword, kPassword);
}

// A listing that fails says so and leaves the server's roadmap as it was:
// an empty one would drop every file it named.
TEST_F(FtpScript, RoadmapKeptWhenTheListingFails) {
    server.stop();
    FtpServer nolist(serverdir / "nolist", "nolist");
    const std::string dir = serverdir / "nolist/archives/";
    testsupport::writeFile(dir + "AQU20230601XY.zip", std::string(250, 'x'));
    testsupport::writeFile(dir + "roadmap.txt", "AQU20230601XY.zip\r\n");
    nolist.start();
    const std::string site = "127.0.0.1:" + std::to_string(nolist.port());
    servesettings(site);
    const std::string log =
        run("CREATE_ROADMAP \"" + site + " " + kUser + " " + kPassword + " archives *.zip\"\n");
    EXPECT_NE(log.find("Logging Files on Server\nFiles on Server could not be listed - roadmap.txt "
                       "left as it was\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("deleted ok"), std::string::npos) << log;
    EXPECT_EQ(testsupport::readFile(dir + "roadmap.txt"), "AQU20230601XY.zip\r\n");
    EXPECT_EQ(shell::scriptstate.failedcommands, 1);
}

// A line short of its five words (or without a server) is refused whole,
// the password hidden, and fails as every refused line does; the script
// goes on with its next line.
TEST_F(FtpScript, RoadmapWithoutItsFiveWordsIsNotValidAndTheScriptGoesOn) {
    const struct {
        std::string line;
        std::string logged;
    } cases[] = {
        {"CREATE_ROADMAP 127.0.0.1 user", "CREATE_ROADMAP 127.0.0.1 USER - NOT VALID\n"},
        {"CREATE_ROADMAP x", "CREATE_ROADMAP X - NOT VALID\n"},
        {"CREATE_ROADMAP \"", "CREATE_ROADMAP \" - NOT VALID\n"},
        {"CREATE_ROADMAP \"127.0.0.1 maker Pw9secret arch",
         "CREATE_ROADMAP \"127.0.0.1 maker **** arch - NOT VALID\n"},
        // Four words: the third is the password.
        {"CREATE_ROADMAP \" maker pw arch *.zip\"",
         "CREATE_ROADMAP \" maker pw **** *.zip\" - NOT VALID\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        online::onlinestate.ftproot.clear();
        const int failed = shell::scriptstate.failedcommands;
        EXPECT_EQ(run(c.line + "\nFTP ROOT \"after\"\n"), c.logged);
        EXPECT_EQ(online::onlinestate.ftproot, "after");
        EXPECT_EQ(shell::scriptstate.failedcommands, failed + 1);
    }
}

// The password of a line is hidden in the log and kept off standard error
// however the line's words are spaced: CREATE_ROADMAP's words are read
// with any number of blanks between them, and the word it takes as the
// password is the one hidden; a password line that no command takes (a
// blank before it, a tab, a doubled blank inside FTP PASSWORD) is logged
// as unknown with its password hidden. Spaced so, a whole CREATE_ROADMAP
// runs.
TEST_F(FtpScript, APasswordIsHiddenHoweverTheWordsAreSpaced) {
    const struct {
        std::string line;
        std::string logged;
    } cases[] = {
        {"CREATE_ROADMAP  ftp.example.com user Pw9secret dir",
         "CREATE_ROADMAP  FTP.EXAMPLE.COM USER **** DIR - NOT VALID\n"},
        {"CREATE_ROADMAP ftp.example.com  user Pw9secret", "CREATE_ROADMAP FTP.EXAMPLE.COM  USER **** - NOT VALID\n"},
        {"CREATE_ROADMAP \"ftp.example.com  user  Pw9secret  dir\"",
         "CREATE_ROADMAP \"ftp.example.com  user  ****  dir\" - NOT VALID\n"},
        {" CREATE_ROADMAP ftp.example.com user Pw9secret dir *.zip",
         "UNKNOWN COMMAND -  CREATE_ROADMAP ftp.example.com user **** dir *.zip\n"},
        {"create_roadmap\tftp.example.com\tuser\tPw9secret\tdir\t*.zip",
         "UNKNOWN COMMAND - create_roadmap\tftp.example.com\tuser\t****\tdir\t*.zip\n"},
        {"FTP  PASSWORD \"Pw9secret\"", "UNKNOWN COMMAND - FTP  PASSWORD ****\n"},
        {"  ftp password \"Pw9secret\"", "UNKNOWN COMMAND -   ftp password ****\n"},
        {"FTP PASSWORD \"Pw9secret\"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string log = run(c.line + "\n");  // standard error: see run
        EXPECT_EQ(log, c.logged);
    }
    EXPECT_EQ(online::onlinestate.ftppassword, kPassword);

    const std::string site = "127.0.0.1:" + std::to_string(server.port());
    testsupport::writeFile(root + "/archives/AQU20230601XY.zip", std::string(250, 'x'));
    const std::string log = run("CREATE_ROADMAP  \"" + site + "  " + kUser + "  " + kPassword + "  archives  *.zip\"\n");
    EXPECT_EQ(log.rfind("Creating a Roadmap for  \"" + site + "  maker  ****  archives  *.zip\"\n"
                        "Connection to Website Established\n",
                        0),
              0u)
        << log;
    EXPECT_NE(log.find("roadmap.txt created for site " + site + "/archives/*.zip\n"), std::string::npos) << log;
    EXPECT_EQ(testsupport::readFile(root + "/archives/roadmap.txt"), "AQU20230601XY.zip\r\n");
}

// ---- The settings host down -----------------------------------------------------------------

// The maker's settings host cannot be reached: each command goes on with
// the script's own FTP settings at once, says so, and its files land.
TEST_F(FtpScript, SettingsHostDownTakesTheScriptsOwnSettings) {
    const std::string settings = "127.0.0.1:" + std::to_string(settingspeer.port());
    settingspeer.stop();
    const std::string site = "127.0.0.1:" + std::to_string(server.port());
    const std::string tail = " for site " + site + "/archives/*.zip\n";
    const struct {
        std::string lines;
        std::string log;
    } cases[] = {
        {account() + "UPLOAD \\torvroot\\up\\ *.zip \"incoming\"\n",
         t0 + " SETTINGS HOST " + settings + " NOT REACHED - UPLOAD USES THE SCRIPT'S FTP SETTINGS\n" +  //
             t0 + " Upload OK a.zip Completed at SPEED 2.3kbs\n" +                              //
             t0 + " FOLDER \\TORVROOT\\UP\\ UPLOADED\n"},
        {account() + "DELETE FTP FILES \\torvroot\\del\\ *.zip \"incoming\"\n",
         t0 + " SETTINGS HOST " + settings + " NOT REACHED - DELETE USES THE SCRIPT'S FTP SETTINGS\n" +  //
             t0 + " FOLDER \\TORVROOT\\DEL\\ Files Deleted from FTP Site\n"},
        {"CREATE_ROADMAP \"" + site + " " + kUser + " " + kPassword + " archives *.zip\"\n",
         "Creating a Roadmap for \"" + site + " maker **** archives *.zip\"\n" + t0 +
             " SETTINGS HOST " + settings + " NOT REACHED - CREATE_ROADMAP USES THE SCRIPT'S FTP SETTINGS\n"
             "Connection to Website Established\nCurrent Path is /\n"
             "Current folder is archives\nLogging Files on Server\n"
             "Local file roadmap.txt created ok" + tail + "roadmap.txt created" + tail},
    };
    local("up/a.zip", 300);
    testsupport::writeFile(root + "/incoming/b.zip", "b");
    local("del/b.zip", 5);
    testsupport::writeFile(root + "/archives/AQU20230601XY.zip", std::string(250, 'x'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        online::checkconnection(online::kConnectClose);
        online::onlinestate = online::ONLINESTATE{};
        HookClock fresh(1685577600);
        platform::setClock(&fresh);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run(c.lines), c.log);
        platform::setClock(&clock);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    EXPECT_EQ(testsupport::readFile(root + "/incoming/a.zip"), std::string(300, 'x'));
    EXPECT_FALSE(testsupport::exists(root + "/incoming/b.zip"));
    EXPECT_EQ(testsupport::readFile(root + "/archives/roadmap.txt"), "AQU20230601XY.zip\r\n");
    EXPECT_EQ(shell::scriptstate.failedcommands, 0);

    // Without FTP settings of its own there is nothing to go on with: the
    // command is given up at its bound, saying why.
    online::onlinestate = online::ONLINESTATE{};
    local("up/c.zip", 10);
    HookClock fresh(1685577600);
    platform::setClock(&fresh);
    const std::string log = run("UPLOAD \\torvroot\\up\\ *.zip\n");
    const std::string given = " UPLOAD GIVEN UP AFTER 120 SECONDS - SETTINGS HOST NOT REACHED - NO FTP SERVER SET\n";
    ASSERT_GE(log.size(), given.size());
    EXPECT_EQ(log.substr(log.size() - given.size()), given) << log;
    platform::setClock(&clock);
    EXPECT_EQ(shell::scriptstate.failedcommands, 1);
}

// ---- Without a user, a server that never comes -----------------------------------------------

TEST_F(FtpScript, HeadlessWaitsForAServerThatNeverComesAreBounded) {
    const std::string account = this->account();
    const std::string site = "127.0.0.1:" + std::to_string(server.port());
    server.stop();
    local("up/a.zip", 10);
    const std::string given = " GIVEN UP AFTER 120 SECONDS - SERVER NOT REACHED\n";
    const struct {
        std::string line;
        std::string given;  // the closing log line
    } cases[] = {
        {"UPLOAD \\torvroot\\up\\ *.zip\n", "Thu Jun  1 00:02:00 2023\n UPLOAD" + given},
        {"DELETE FTP FILES \\torvroot\\up\\ *.zip\n", "Thu Jun  1 00:02:00 2023\n DELETE" + given},
        {"CREATE_ROADMAP \"" + site + " maker x archives *.zip\"\n",
         "Thu Jun  1 00:02:00 2023\n CREATE_ROADMAP" + given},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        HookClock fresh(1685577600);
        platform::setClock(&fresh);
        const std::string log = run(account + c.line);
        platform::setClock(&clock);
        ASSERT_GE(log.size(), c.given.size());
        EXPECT_EQ(log.substr(log.size() - c.given.size()), c.given) << log;
    }
    EXPECT_TRUE(testsupport::exists(home / "up/a.zip"));
    // Each command given up is a failed command of the run.
    EXPECT_EQ(shell::scriptstate.failedcommands, 3);
}

// A refused log-in: CREATE_ROADMAP says so and ends; UPLOAD tries again
// until its end and gives the reason.
TEST_F(FtpScript, RefusedLogInIsLogged) {
    const std::string site = "127.0.0.1:" + std::to_string(server.port());
    servesettings(site, "maker", "wrong");
    local("up/a.zip", 10);
    EXPECT_EQ(run("CREATE_ROADMAP \"" + site + " maker wrong archives *.zip\"\n"),
              "Creating a Roadmap for \"" + site + " maker **** archives *.zip\"\n" + t0 +
                  " Unable to Connect to FTP Server - LOG-IN REFUSED\n");
    EXPECT_EQ(shell::scriptstate.failedcommands, 1);
    HookClock fresh(1685577600);
    platform::setClock(&fresh);
    const std::string log = run("FTP SERVER \"" + site +
                                "\"\nFTP USERNAME \"maker\"\nFTP PASSWORD \"wrong\"\n"
                                "UPLOAD \\torvroot\\up\\ *.zip\n");
    platform::setClock(&clock);
    EXPECT_EQ(log,
              "Thu Jun  1 00:02:00 2023\n UPLOAD GIVEN UP AFTER 120 SECONDS - LOG-IN REFUSED\n");
    EXPECT_TRUE(testsupport::exists(home / "up/a.zip"));
}

// Headless, against a server that accepts connections and never answers,
// and one that takes in an upload far too slowly: the command ends at its
// bound (shortened here, with the stall time) and says why. Both run on
// real time: the operations' own time-outs are what is tested.
TEST_F(FtpScript, HeadlessCommandEndsAtItsBoundWithTheReason) {
    server.stop();
    shell::ftpscript.headlessseconds = 15;
    platform::ftpLimits().responseSeconds = 1;
    platform::ftpLimits().lowSpeedSeconds = 1;

    // Silent: a listening socket that nobody accepts on.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    local("up/a.zip", 10);
    {
        RunningClock running(1685577600);
        platform::setClock(&running);
        const std::string port = std::to_string(ntohs(addr.sin_port));
        servesettings("127.0.0.1:" + port);
        const std::string log =
            run("FTP SERVER \"127.0.0.1:" + port + "\"\nUPLOAD \\torvroot\\up\\ *.zip\n");
        platform::setClock(&clock);
        const std::string given = " UPLOAD GIVEN UP AFTER 15 SECONDS - NO ANSWER FROM SERVER\n";
        ASSERT_GE(log.size(), given.size());
        EXPECT_EQ(log.substr(log.size() - given.size()), given) << log;
    }
    close(silent);

    // Stalled: once the connection's buffers are full the upload moves
    // below 1 KB a second; it fails a second after libcurl's speed history
    // (about five seconds) shows it, is tried again, and the command ends
    // at its bound (with room for a slow build). The server, busy with the
    // slow transfer, answers the log-ins and the delete of the part after
    // each stall late on a loaded machine: a second is too short for them.
    platform::ftpLimits().responseSeconds = 5;
    FtpServer slow(serverdir / "slow", "stall");
    testsupport::writeFile(serverdir / "slow/incoming/.keep", "");
    slow.start();
    servesettings("127.0.0.1:" + std::to_string(slow.port()));
    local("big/big.zip", 16 << 20);
    {
        RunningClock running(1685577600);
        platform::setClock(&running);
        const std::string log = run("FTP SERVER \"127.0.0.1:" + std::to_string(slow.port()) +
                                    "\"\nFTP USERNAME \"maker\"\nFTP PASSWORD \"Pw9secret\"\n"
                                    "UPLOAD \\torvroot\\big\\ *.zip \"incoming\"\n");
        platform::setClock(&clock);
        EXPECT_NE(log.find(" Failed to Upload big.zip\n"), std::string::npos) << log;
        // The reason is the one the try running at the bound met: the
        // stall, or, where a loaded machine's server is still busy with the
        // last stalled transfer, the log-in it has not yet answered.
        const std::string stalled = " UPLOAD GIVEN UP AFTER 15 SECONDS - TRANSFER STALLED - LESS "
                                    "THAN 1024 BYTES A SECOND FOR 1 SECONDS\n";
        const std::string unanswered = " UPLOAD GIVEN UP AFTER 15 SECONDS - NO ANSWER FROM SERVER\n";
        const auto endswith = [&log](const std::string& end) {
            return log.size() >= end.size() && log.compare(log.size() - end.size(), end.size(), end) == 0;
        };
        EXPECT_TRUE(endswith(stalled) || endswith(unanswered)) << log;
    }
    EXPECT_TRUE(testsupport::exists(home / "big/big.zip"));
    // The cut transfer never held the file's own name, so a smart upload
    // to a sound server right after does not take it for sent: the file
    // goes up whole and nothing is left under its part name.
    EXPECT_FALSE(testsupport::exists(serverdir / "slow/incoming/big.zip"));
    slow.stop();
    FtpServer sound(serverdir / "slow");
    sound.start();
    servesettings("127.0.0.1:" + std::to_string(sound.port()));
    platform::ftpLimits() = platform::FtpLimits{};
    const std::string log = run("UPLOAD \\torvroot\\big\\ *.zip \"incoming\" SMARTUPLOAD\n");
    EXPECT_NE(log.find(" FOLDER \\TORVROOT\\BIG\\ UPLOADED\n"), std::string::npos) << log;
    EXPECT_EQ(testsupport::readFile(serverdir / "slow/incoming/big.zip").size(), size_t(16 << 20));
    EXPECT_EQ(partsunder(serverdir / "slow"), std::vector<std::string>{});
}

// A click or key while a file goes up ends the transfer at once, not at
// the stall limit: the command is cancelled, the part of the file the
// server took is deleted and the local file stays.
TEST_F(FtpScript, ClickDuringAStalledUploadEndsItAtOnce) {
    server.stop();
    FtpServer slow(serverdir / "slow", "stall");
    testsupport::writeFile(serverdir / "slow/incoming/.keep", "");
    slow.start();
    servesettings("127.0.0.1:" + std::to_string(slow.port()));
    local("big/big.zip", 16 << 20);
    shell::ftpscript.headlessseconds = 60;
    shell::scriptcalls.ftpputasync = [](platform::FtpSession* s, std::string_view local,
                                        std::string_view remote, bool binary, int zero) {
        puts.emplace_back(remote);
        platform::nullwindow::post({platform::kMsgLButtonDown, 0, platform::packPoint(5, 5)});
        return online::ftpputasync(s, local, remote, binary, zero);
    };
    RunningClock running(1685577600);
    platform::setClock(&running);
    const std::string log = run("UPLOAD \\torvroot\\big\\ *.zip \"incoming\"\nFTP ROOT \"after\"\n");
    platform::setClock(&clock);
    EXPECT_NE(log.find(" UPLOAD CANCELLED BY USER\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to Upload"), std::string::npos) << log;
    EXPECT_EQ(puts, std::vector<std::string>{"big.zip.part"});
    EXPECT_EQ(online::onlinestate.ftproot, "after");
    EXPECT_TRUE(testsupport::exists(home / "big/big.zip"));
    EXPECT_FALSE(testsupport::exists(serverdir / "slow/incoming/big.zip"));
    EXPECT_EQ(partsunder(serverdir / "slow"), std::vector<std::string>{});
}

// ---- A server that refuses ---------------------------------------------------------------

// A server that answers but will not store, delete or rename: what the line
// was about stays as it was (the local file, the server's copy, the
// server's roadmap), nothing is left under a part name, and the line fails
// at once: a refused file is not asked again in later passes. The same
// line against a sound server right after goes through and leaves nothing
// behind. (A real clock and a short bound, so a command that asks again and
// again still ends.)
TEST_F(FtpScript, RefusedStoreDeleteOrRenameKeepsTheFilesAndFailsTheLine) {
    server.stop();
    shell::ftpscript.headlessseconds = 2;
    const std::string roadmap = "CREATE_ROADMAP \"SITE maker Pw9secret archives *.zip\"\n";
    const std::string notup = "\\TORVROOT\\UP\\ NOT UPLOADED - THE SERVER REFUSED 1 FILE(S)\n";
    const struct {
        const char* mode;
        std::string line;
        std::string failed;  // in the log of the refused run
        std::string ended;   // the end of that log
    } cases[] = {
        {"nostor", "UPLOAD \\torvroot\\up\\ *.zip \"incoming\"\n", " Failed to Upload a.zip\n", " FOLDER " + notup},
        {"nornto", "UPLOAD \\torvroot\\up\\ *.zip \"incoming\"\n", " Failed to Upload a.zip\n", " FOLDER " + notup},
        {"nornto", "UPLOAD \\torvroot\\up\\ *.zip \"incoming\" SMARTUPLOAD\n",
         " Failed to Upload a.zip\n", " FOLDER " + notup},
        {"nodele", "DELETE FTP FILES \\torvroot\\del\\ *.zip \"incoming\"\n",
         " Failed to Delete old.zip\n", " FOLDER \\TORVROOT\\DEL\\ NOT DELETED FROM FTP SITE - THE SERVER REFUSED 1 FILE(S)\n"},
        {"nostor", roadmap, "roadmap.txt creation failed for site ", "/archives/*.zip\n"},
        {"nornto", roadmap, "roadmap.txt creation failed for site ", "/archives/*.zip\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.line);
        const std::string dir = serverdir / ("refusing" + std::to_string(n++));
        testsupport::writeFile(dir + "/incoming/old.zip", "old");
        testsupport::writeFile(dir + "/archives/AQU20230601XY.zip", std::string(250, 'x'));
        testsupport::writeFile(dir + "/archives/roadmap.txt", "OLD20230501XY.zip\r\n");
        local("up/a.zip", 300);
        local("del/old.zip", 5);
        auto line = [&](int port) {
            std::string text = c.line;
            const size_t site = text.find("SITE");
            if (site != std::string::npos) text.replace(site, 4, "127.0.0.1:" + std::to_string(port));
            return "FTP SERVER \"127.0.0.1:" + std::to_string(port) + "\"\n" + text;
        };
        const bool smart = c.line.find("SMARTUPLOAD") != std::string::npos;
        {
            FtpServer refusing(dir, c.mode);
            refusing.start();
            servesettings("127.0.0.1:" + std::to_string(refusing.port()));
            const int failed = shell::scriptstate.failedcommands;
            RunningClock running(1685577600);
            platform::setClock(&running);
            const std::string log = run(line(refusing.port()));
            platform::setClock(&clock);
            EXPECT_NE(log.find(c.failed), std::string::npos) << log;
            // Said once: no pass asks again, the command ends before its bound.
            EXPECT_EQ(log.find(" Failed to ", log.find(" Failed to ") + 1), std::string::npos) << log;
            EXPECT_EQ(log.find("GIVEN UP"), std::string::npos) << log;
            ASSERT_GE(log.size(), c.ended.size());
            EXPECT_EQ(log.substr(log.size() - c.ended.size()), c.ended) << log;
            EXPECT_EQ(shell::scriptstate.failedcommands, failed + 1) << log;
            EXPECT_TRUE(testsupport::exists(home / "up/a.zip"));
            EXPECT_TRUE(testsupport::exists(home / "del/old.zip"));
            EXPECT_FALSE(testsupport::exists(dir + "/incoming/a.zip"));
            EXPECT_EQ(testsupport::readFile(dir + "/incoming/old.zip"), "old");
            EXPECT_EQ(testsupport::readFile(dir + "/archives/roadmap.txt"), "OLD20230501XY.zip\r\n");
            EXPECT_EQ(partsunder(dir), std::vector<std::string>{});
        }
        FtpServer sound(dir);
        sound.start();
        servesettings("127.0.0.1:" + std::to_string(sound.port()));
        const int failed = shell::scriptstate.failedcommands;
        const std::string log = run(line(sound.port()));
        EXPECT_EQ(shell::scriptstate.failedcommands, failed) << log;
        EXPECT_EQ(partsunder(dir), std::vector<std::string>{});
        if (c.line.rfind("UPLOAD", 0) == 0) {
            EXPECT_EQ(testsupport::readFile(dir + "/incoming/a.zip"), std::string(300, 'x'));
            EXPECT_EQ(testsupport::exists(home / "up/a.zip"), smart);
        } else if (c.line.rfind("DELETE", 0) == 0) {
            EXPECT_FALSE(testsupport::exists(dir + "/incoming/old.zip"));
            EXPECT_FALSE(testsupport::exists(home / "del/old.zip"));
        } else {
            EXPECT_EQ(testsupport::readFile(dir + "/archives/roadmap.txt"), "AQU20230601XY.zip\r\n");
        }
    }
}

// A server that renames onto no name it holds: an upload of a file the
// server has, and a roadmap over the last one, take the name all the same;
// nothing is left under a part or an aside name.
TEST_F(FtpScript, AServerThatRenamesOntoNoHeldNameStillTakesTheNewFile) {
    server.stop();
    const std::string dir = serverdir / "noreplace";
    testsupport::writeFile(dir + "/incoming/a.zip", "old");
    testsupport::writeFile(dir + "/archives/AQU20230601XY.zip", std::string(250, 'x'));
    testsupport::writeFile(dir + "/archives/roadmap.txt", "OLD20230501XY.zip\r\n");
    local("up/a.zip", 300);
    FtpServer noreplace(dir, "noreplace");
    noreplace.start();
    const std::string site = "127.0.0.1:" + std::to_string(noreplace.port());
    servesettings(site);
    const int failed = shell::scriptstate.failedcommands;
    const std::string log = run("FTP SERVER \"" + site + "\"\nUPLOAD \\torvroot\\up\\ *.zip \"incoming\"\n" +
                                "CREATE_ROADMAP \"" + site + " maker Pw9secret archives *.zip\"\n");
    EXPECT_EQ(shell::scriptstate.failedcommands, failed) << log;
    EXPECT_EQ(testsupport::readFile(dir + "/incoming/a.zip"), std::string(300, 'x'));
    EXPECT_EQ(testsupport::readFile(dir + "/archives/roadmap.txt"), "AQU20230601XY.zip\r\n");
    EXPECT_FALSE(testsupport::exists(dir + "/incoming/a.zip.old"));
    EXPECT_FALSE(testsupport::exists(dir + "/archives/roadmap.txt.old"));
    EXPECT_EQ(partsunder(dir), std::vector<std::string>{});
    // And again over the file the last run left.
    local("up/a.zip", 400);
    const std::string again = run("FTP SERVER \"" + site + "\"\nUPLOAD \\torvroot\\up\\ *.zip \"incoming\"\n");
    EXPECT_EQ(shell::scriptstate.failedcommands, failed) << again;
    EXPECT_EQ(testsupport::readFile(dir + "/incoming/a.zip"), std::string(400, 'x'));
    EXPECT_FALSE(testsupport::exists(dir + "/incoming/a.zip.old"));
    // A file of the aside name is the server's own: nothing moves, the line fails.
    testsupport::writeFile(dir + "/incoming/a.zip.old", "kept");
    local("up/a.zip", 500);
    const std::string held = run("FTP SERVER \"" + site + "\"\nUPLOAD \\torvroot\\up\\ *.zip \"incoming\"\n");
    EXPECT_EQ(shell::scriptstate.failedcommands, failed + 1) << held;
    EXPECT_EQ(testsupport::readFile(dir + "/incoming/a.zip"), std::string(400, 'x'));
    EXPECT_EQ(testsupport::readFile(dir + "/incoming/a.zip.old"), "kept");
    EXPECT_TRUE(testsupport::exists(home / "up/a.zip"));
    EXPECT_EQ(partsunder(dir), std::vector<std::string>{});
}

// A click while UPLOAD waits to connect leaves the program: the command
// answers the loop, every script ends, and the program is not ended from
// inside the command.
TEST_F(FtpScript, ClickWhileWaitingToConnectEndsTheScriptsToLeave) {
    server.stop();
    local("up/a.zip", 10);
    static int exits;
    exits = 0;
    screen::services.exitprogram = [] { exits++; };
    testsupport::writeFile(home / "INNER.SCRIPT", account() + "UPLOAD \\torvroot\\up\\ *.zip\n");
    clock.hookMs = 1000;  // the first second of the wait to connect
    clock.hook = [] {
        platform::nullwindow::post({platform::kMsgLButtonDown, 0, platform::packPoint(5, 5)});
    };
    EXPECT_EQ(run("RUN INNER.SCRIPT\nFTP ROOT \"after\"\n"),
              "\nRUNNING Scriptfile INNER.SCRIPT\n\n");
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(shell::scriptstate.leaving, 1);
    EXPECT_EQ(shell::scriptstate.depth, 0);
    // As the settings fetch of UPLOAD left it: the line after did not run.
    EXPECT_EQ(online::onlinestate.ftproot, "NONE");
    EXPECT_TRUE(testsupport::exists(home / "up/a.zip"));

    // The runner of the script file is the one that ends the program.
    shell::scriptstate = shell::SCRIPTSTATE{};
    clock.hookMs = 1000;
    clock.hook = [] {
        platform::nullwindow::post({platform::kMsgLButtonDown, 0, platform::packPoint(5, 5)});
    };
    shell::runscriptfile("\\torvroot\\INNER.SCRIPT");
    screen::services.exitprogram = nullptr;
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(shell::scriptstate.leaving, 0);
}

} // namespace
