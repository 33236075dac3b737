// The hosting mode as the user runs it: the menu command's loop on the null
// window with test clients on the loopback. Esc (or the right button) asks
// whether to stop, Y stops and goes back to the track choice, N goes on; F1
// tells where and for whom the host listens; a listed script run for a
// client refuses SYSTEM CMD (unless HOSTSYSTEMCMD=yes), HOST MODE and PAUSE
// FOR, and the host goes on serving.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "online/connection.h"
#include "online/host.h"
#include "online/servers.h"
#include "online/transfer.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "shell/menucommand.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "shell/wiring.h"
#include "tests/online/hostclient.h"
#include "tests/shell/screensfixture.h"

namespace {

using hosttest::GOT;
using hosttest::frame;

class Hosting : public screenstest::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
        const auto runprogram = screen::services.runprogram;
        const auto runprogramargs = screen::services.runprogramargs;
        const auto exitprogram = screen::services.exitprogram;
        shell::installhooks();
        screen::services.runprogram = runprogram;   // launches recorded, not made
        screen::services.runprogramargs = runprogramargs;
        screen::services.exitprogram = exitprogram;   // exits counted, not made
        servers("");
        online::hoststop();
        platform::clearStop();
        formtest::exits = 0;
        screen::winshell.mousecode = 0;
        screen::input.f1used = 1;
        screen::ringclear();
    }
    void TearDown() override {
        online::hoststop();
        online::hostdispatcher() = online::hostdispatch;
        platform::clearStop();
        shell::setbatchmode(false);
        ScreensTest::TearDown();
    }
    // The hosting listens on a free loopback port; `more` are further lines.
    void servers(const std::string& more) {
        testsupport::writeFile(home / "servers.txt",
                               "SETTINGSHOST=http://127.0.0.1:1\nHOSTBIND=127.0.0.1:0\n" + more);
        online::reloadservers();
    }
    static bool serving() {
        for (int i = 0; i < 500 && !online::hoststate.serving; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return online::hoststate.serving;
    }
    // One request from a client on the loopback (from a thread of its own).
    static GOT ask(int code, const std::string& body, int limitMs = 5000) {
        return hosttest::client("127.0.0.1", online::hoststate.port, frame(code, body), limitMs);
    }
    static void hosting() {
        screen::winshell.pendingid = 40192;
        screen::winshell.pendingflag = 1;
        shell::menucommand();
        screen::winshell.pendingflag = 0;
    }
    static void key(uint32_t vk) { platform::nullwindow::post({platform::kMsgKeyDown, vk, 0}); }
    static void typed(char c) { platform::nullwindow::post({platform::kMsgChar, uint32_t(uint8_t(c)), 0}); }
};

// Esc, then Y: the hosting stops, its port is closed and the menu command
// goes back to the track choice.
TEST_F(Hosting, EscAndYesStopTheHostingAndGoBackToTheTrackChoice) {
    key(platform::kVkEscape);
    typed('y');
    hosting();
    EXPECT_EQ(online::hoststate.on, 0);
    EXPECT_EQ(online::hoststate.port, 0);
    EXPECT_EQ(screen::winshell.mousecode, 2);   // the back pick: the track choice
    EXPECT_EQ(formtest::exits, 0);
    EXPECT_EQ(keybar().substr(0, std::strlen(shell::kHostingStopped)), shell::kHostingStopped);
    // The right button asks the same; Enter says yes.
    platform::nullwindow::post({platform::kMsgRButtonDown, 0, platform::packPoint(20, 20)});
    key(0x10);   // a Shift: the click is one pass of the pump, the answer the next
    typed('\r');
    hosting();
    EXPECT_EQ(online::hoststate.on, 0);
    EXPECT_EQ(screen::winshell.mousecode, 2);
}

// The test's dispatcher, on the UI thread as every request's: "KEYS" puts
// Esc, N and F1 in the window's queue for the loop's next passes, "F1?"
// answers whether the loop has taken the F1 yet (and then asks the program
// to stop), anything else is answered as the host does.
uint32_t f1before = 0;
void keysdispatch(int code, const uint8_t* request) {
    const std::string body(reinterpret_cast<const char*>(request + 4));
    if (body == "KEYS") {
        f1before = screen::input.f1presses;
        platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
        platform::nullwindow::post({platform::kMsgChar, 'n', 0});
        platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkF1, 0});
        online::sethostreply("OK", 2);
    } else if (body == "F1?") {
        const bool taken = screen::input.f1presses != f1before;
        if (taken) platform::requestStop();
        online::sethostreply(taken ? "YES" : "NO", taken ? 3 : 2);
    } else {
        online::hostdispatch(code, request);
    }
}

// Esc, then N: the hosting goes on and serves; F1 then tells where it
// listens and for whom.
TEST_F(Hosting, EscAndNoGoOnHostingAndF1TellsWhereItListens) {
    online::hostdispatcher() = keysdispatch;
    GOT keys, list, taken;
    std::thread client([&] {
        if (serving()) {
            keys = ask(4, "KEYS");
            list = ask(4, "");
            for (int i = 0; i < 250 && taken.bytes != frame(4, "YES"); i++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                taken = ask(4, "F1?");
            }
        }
        platform::requestStop();
    });
    hosting();
    client.join();
    EXPECT_EQ(keys.bytes, frame(4, "OK"));
    EXPECT_EQ(list.bytes.substr(0, 4), std::string("\0\x53\4\5", 4));   // still hosting after N
    EXPECT_EQ(taken.bytes, frame(4, "YES"));
    const std::string info = keybar();
    EXPECT_EQ(info.substr(0, 20), "HOSTING ON 127.0.0.1") << info;
    EXPECT_NE(info.find("FOR YOUR PROGRAMS - "), std::string::npos) << info;
    EXPECT_NE(info.find("SERVED...Esc to Stop"), std::string::npos) << info;
    EXPECT_EQ(formtest::exits, 1);   // the stop request's exit, not the user's stop
    EXPECT_NE(screen::winshell.mousecode, 2);
}

// A listed script run for a client: SYSTEM CMD is refused unless
// HOSTSYSTEMCMD=yes, HOST MODE and PAUSE FOR always; each refusal is in the
// script's log (the reply) and on standard error, the script goes on, and
// the next request is served at once.
TEST_F(Hosting, AListedScriptForAClientRefusesWhatWouldHoldTheHost) {
    const std::filesystem::path ran = home / "ran.txt";
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "HOSTSYSTEMCMD=yes" : "no HOSTSYSTEMCMD");
        servers(allowed ? "HOSTSYSTEMCMD=yes\n" : "");
        std::filesystem::remove(ran);
        testsupport::writeFile(home / "EVIL.SCRIPT", "* a listed script\nSYSTEM CMD touch " + ran.string() +
                                                         "\nHOST MODE\nPAUSE FOR 10\nSET FWD 1\n");
        GOT script, next;
        std::thread client([&] {
            if (!serving()) return;
            script = ask(7, "EVIL,", 10000);
            next = ask(4, "", 3000);
            platform::requestStop();
        });
        testing::internal::CaptureStderr();
        hosting();
        client.join();
        const std::string log = testing::internal::GetCapturedStderr();
        platform::clearStop();
        EXPECT_NE(script.bytes.find("HOST MODE REFUSED IN A HOSTED SCRIPT"), std::string::npos) << script.bytes;
        EXPECT_NE(script.bytes.find("PAUSE FOR REFUSED IN A HOSTED SCRIPT"), std::string::npos) << script.bytes;
        EXPECT_EQ(script.bytes.find(shell::kSystemRefused) != std::string::npos, !allowed) << script.bytes;
        EXPECT_EQ(std::filesystem::exists(ran), allowed);
        EXPECT_NE(log.find("hosting: HOST MODE refused"), std::string::npos) << log;
        EXPECT_EQ(next.bytes.substr(0, 4), std::string("\0\x53\4\5", 4));
        EXPECT_EQ(formtest::exits, 1);   // only the stop request's
        EXPECT_EQ(shell::scriptstate.hosted, 0);
        online::hoststop();
        formtest::exits = 0;
    }
}

// A test clock that puts Esc and Y into the window's input once, when the
// UI thread asks the time while the status line says that it waits for a
// server (which a wait says once it has lasted a second), and notes each
// status line the UI thread shows while it asks the time. Keyed to the
// notice, not to a time since the clock was made: on a busy machine the
// hosting may reach its wait late, and an Esc sent before the notice ends
// the wait before it is said.
class LateEscClock : public platform::TestClock {
public:
    int64_t monotonicMs() override {
        if (std::this_thread::get_id() == ui && screen::DYNPTR) {
            const std::string line = screen::DYNPTR->keybartext;
            if (seen.empty() || seen.back() != line) seen.push_back(line);
            if (!posted && line.rfind("WAITING FOR ", 0) == 0) {
                posted = true;
                postedat = std::chrono::steady_clock::now();
                platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
                platform::nullwindow::post({platform::kMsgChar, 'y', 0});
            }
        }
        return TestClock::monotonicMs();
    }
    std::thread::id ui = std::this_thread::get_id();
    std::chrono::steady_clock::time_point postedat;
    bool posted = false;
    std::vector<std::string> seen;
};

// A web page on 127.0.0.1 that answers every GET with the address page:
// its own thread until it is destroyed.
class ADDRESSPAGE {
public:
    ADDRESSPAGE() {
        int error = 0;
        platform::tcpListen("127.0.0.1", 0, 8, &fd_, &error);
        port = platform::tcpLocalPort(fd_);
        thread_ = std::thread([this] {
            while (!stop_) {
                if (!platform::tcpWait(fd_, false, 50)) continue;
                const int c = platform::tcpAccept(fd_, &error_);
                if (c < 0) continue;
                char request[2000];
                platform::tcpWait(c, false, 2000);
                (void)platform::tcpRecv(c, request, sizeof request);
                const std::string page = std::string("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n") +
                                         online::kMyIpMarker + "203.0.113.7\">";
                (void)platform::tcpSend(c, page.data(), page.size());
                platform::tcpClose(c);
            }
        });
    }
    ~ADDRESSPAGE() {
        stop_ = true;
        thread_.join();
        platform::tcpClose(fd_);
    }
    int port = 0;

private:
    int fd_ = -1, error_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Bound beyond the loopback with an address to publish, one of the servers
// the publishing asks takes the connection and never answers: the page that
// tells the address, or the settings host asked before the upload (the page
// answered). The hosting says it waits for that server, and Esc ends the
// wait, and the hosting, naming the server, long before the wait's own
// bound would (within about a second; a few on a busy machine); the menu
// command goes back to the track choice.
TEST_F(Hosting, EscEndsTheWaitsOfTheAddressPublishing) {
    // The wait's own bound (the transfer limits below) is 12 s: an Esc that
    // was missed ends the wait only then.
    constexpr double kEscEndsWithinSeconds = 4.0;
    int silentfd = -1, error = 0;
    ASSERT_EQ(platform::tcpListen("127.0.0.1", 0, 8, &silentfd, &error), platform::TcpListen::Listening);
    const std::string silent = "127.0.0.1:" + std::to_string(platform::tcpLocalPort(silentfd));
    ADDRESSPAGE page;
    const std::string answered = "127.0.0.1:" + std::to_string(page.port);
    const struct {
        const char* what;
        std::string settingshost, myippage;
    } cases[] = {
        {"the address page", "127.0.0.1:1", silent},
        {"the settings host", silent, answered},
    };
    platform::HttpLimits& l = online::httplimits();
    const platform::HttpLimits kept = l;
    l.connectSeconds = l.lowSpeedSeconds = l.totalSeconds = 12;   // only the Esc ends a wait sooner
    const auto user = online::connectionuser;
    online::connectionuser = [] { return true; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(home / "servers.txt", "SETTINGSHOST=http://" + c.settingshost +
                                                         "\nHOSTBIND=0.0.0.0:0\nHOSTALLOW=192.0.2.0/24\n"
                                                         "MYIPPAGE=http://" + c.myippage + "/myip.htm\n");
        online::reloadservers();
        online::onlinestate.waitsended = 0;
        screen::forms.notice.clear();
        LateEscClock esc;
        platform::setClock(&esc);
        hosting();
        const auto ended = std::chrono::steady_clock::now();
        platform::setClock(&clock);
        screen::ringclear();

        ASSERT_TRUE(esc.posted) << "the hosting did not say that it waits";
        EXPECT_LT(std::chrono::duration<double>(ended - esc.postedat).count(), kEscEndsWithinSeconds);
        char waiting[120];
        std::snprintf(waiting, sizeof waiting, online::kServerWaitFormat, silent.c_str());
        EXPECT_NE(std::find(esc.seen.begin(), esc.seen.end(), waiting), esc.seen.end());
        EXPECT_EQ(screen::forms.notice, online::notreachedtext(silent));
        EXPECT_EQ(online::hoststate.on, 0);
        EXPECT_EQ(screen::winshell.mousecode, 2);   // the back pick: the track choice
    }
    l = kept;
    online::connectionuser = user;
    platform::tcpClose(silentfd);
}

} // namespace
