// The exchange with the maker's TCP server against tests/peers/tcppeer.py:
// the frames on the wire, the repeat rule, the chart look-up's answer, long
// bodies both ways, and the failures (refused, connect time-out, a silent
// peer), each ending within its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "online/connection.h"
#include "online/chartfetch.h"
#include "online/exchange.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/window.h"
#include "screen/input.h"
#include "screen/services.h"
#include "tests/online/onlinefixture.h"

namespace {

using onlinetest::OnlineTest;

constexpr const char* kUser = "tvuser";
constexpr const char* kPassword = "tvpass";

std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

class Exchange : public OnlineTest {
protected:
    testpeers::FtpPeer ftp{peers / "ftp", kUser, kPassword};
    std::unique_ptr<testpeers::TcpPeer> tcp;

    void SetUp() override {
        OnlineTest::SetUp();
        ASSERT_TRUE(ftp.start());
        screen::online = screen::ONLINE{};
        screen::services.serverexchange = online::serverexchange;
        screen::services.sendframe = online::sendframe;
        online::exchangelimits() = online::EXCHANGELIMITS{};
        online::exchangelimits().pumpMs = 10;
        online::exchangelimits().chartPumpMs = 10;
        online::exchangelimits().failPauseMs = 10;
        online::onlinestate.username = "jo_smith";
    }
    void TearDown() override {
        online::checkconnection(online::kConnectClose);
        screen::services.serverexchange = nullptr;
        screen::services.sendframe = nullptr;
        if (screen::online.socket >= 0) platform::closeSocket(screen::online.socket);
        screen::online = screen::ONLINE{};
        online::exchangelimits() = online::EXCHANGELIMITS{};
        if (tcp) tcp->stop();
        ftp.stop();
        OnlineTest::TearDown();
    }

    // A peer answering in `mode`, named as the maker's server by the settings.
    void startpeer(const std::string& mode) {
        tcp = std::make_unique<testpeers::TcpPeer>(peers / ("tcp-" + mode.substr(0, 5)), mode);
        ASSERT_TRUE(tcp->start());
        serveaddress(tcp->address());
    }
    void serveaddress(const std::string& address) {
        web.serve("meterobj.txt",
                  testpeers::settingsfile({"1", "2", "3", "4", "5", "6", "7", "8", "9", address, kUser,
                                           kPassword, ftp.host(), "www.dl.example", "NONE"}));
    }
    // Settings naming the peer and this web peer (onlinetool reads them).
    void servetoolsettings() {
        web.serve("meterobj.txt",
                  testpeers::settingsfile({"1", "2", "3", "4", "5", "6", "7", "8", "9", tcp->address(), kUser,
                                           kPassword, ftp.host(), web.address(), "NONE"}));
    }
    // onlinetool run bounded in the home: its exit status, ':' and what it
    // printed on standard output.
    std::string run(std::vector<std::string> args) {
        platform::SpawnOptions opts;
        opts.env = {"TORVANE_HOME=" + home.path(), "TORVANE_HEADLESS=1"};
        opts.stdoutFile = home / "out.txt";
        opts.stderrFile = home / "err.txt";
        args.insert(args.begin(), std::string(TORVANE_BINARY_DIR) + "/bin/onlinetool");
        const int status = testsupport::runbounded(args, opts, 60000);
        return std::to_string(status) + ":" + testsupport::readFile(home / "out.txt");
    }
    // The peer's log once it holds `n` frames (it writes after the client
    // has moved on), waiting at most ten seconds (the peer is slow on a
    // loaded machine).
    std::vector<std::string> frames(size_t n) const {
        for (int i = 0; i < 1000 && tcp->frames().size() < n; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return tcp->frames();
    }
    static std::string frame(int type, const std::string& body) {
        return std::to_string(type) + " " + std::to_string(body.size()) + " " + hex(body);
    }
    // A chart look-up started by hand: whether the chart is there.
    static bool lookup(const std::string& request) {
        if (!online::checkconnection(online::kConnectSettings)) return false;
        return online::chartlookup(request);
    }
};

TEST_F(Exchange, ToteNoticesSendTheUserLineOnceEachAndTheCloseNotice) {
    startpeer("ok");
    online::onlinestate.usageflags = 4097;
    testsupport::writeFile(home / "freedata.fil", "x");
    // 7, 7, 8, 7: the repeat is not sent; the stop lets the next start through.
    for (int type : {7, 7, 8, 7}) EXPECT_EQ(online::serverrequest(type), 0) << type;
    EXPECT_FALSE(platform::fileExists(online::kFreeDataMarker));
    // Each connection's frame is logged before the peer answers it, so the
    // frames keep their order; a close notice is logged by its connection's
    // own thread and may come after the next connection's frame.
    const std::vector<std::string> want = {frame(7, "jo_smith,0,0,0,2026.1,1,,4097"),
                                           frame(8, "jo_smith,0,0,0,2026.1,0,,4097"),
                                           frame(7, "jo_smith,0,0,0,2026.1,0,,4097")};
    std::vector<std::string> got;
    size_t closes = 0;
    for (const std::string& line : frames(2 * want.size())) {
        if (line == "close")
            closes++;
        else
            got.push_back(line);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(closes, want.size());
    EXPECT_EQ(screen::online.connstate, 0);
    EXPECT_EQ(screen::online.exchangekind, 0);
    EXPECT_EQ(screen::online.socket, -1);
    EXPECT_EQ(keybar().substr(0, 2), "OK");
}

TEST_F(Exchange, ChartLookupKeepsTheRequestOnlyOnAnOkReply) {
    const std::string request = "\\torvroot\\rebuild\\AB\\AB20230614C.HTM,7";
    online::exchangelimits().receiveMs = 800;
    // A reply that promises 80 bytes and ends after "OK" (closed, or the
    // peer falls silent) is no answer: no "OK", and no close notice goes
    // on a link that broke.
    const struct {
        const char* mode;
        bool found;
        const char* reply;
        bool closed;
    } cases[] = {{"ok", true, "OK", true},         {"text=NOT HERE", false, "NOT HERE", true},
                 {"empty", false, "", true},        {"cut=80,OK", false, "", false},
                 {"stall=80,OK", false, "", false}};
    for (const auto& c : cases) {
        startpeer(c.mode);
        EXPECT_EQ(lookup(request), c.found) << c.mode;
        EXPECT_EQ(std::string(screen::online.requesttext), c.found ? request : "") << c.mode;
        EXPECT_EQ(std::string(screen::online.requestbuf + 4), c.reply) << c.mode;
        std::vector<std::string> want = {frame(3, "jo_smith," + request + " ")};
        if (c.closed) want.push_back("close");
        EXPECT_EQ(frames(want.size()), want) << c.mode;
        EXPECT_EQ(screen::online.exchangeresult, 0);
        tcp->stop();
    }
}

TEST_F(Exchange, LongBodiesAreSlicedOutAndCutOnTheWayIn) {
    // A reply of 400 bytes: 195 kept, the rest read, and the link goes on
    // to the close notice.
    startpeer("long=400");
    EXPECT_EQ(online::serverrequest(7), 0);
    ASSERT_EQ(frames(2).size(), 2u);
    EXPECT_EQ(tcp->frames()[1], "close");
    const std::string reply(screen::online.requestbuf + 4);
    EXPECT_EQ(reply.size(), online::kReplyBodyBytes);
    EXPECT_EQ(reply.substr(0, 12), "012345678901");
    EXPECT_EQ(keybar().substr(0, 24), "01234567890123456789012");

    // A frame of 32,051 bytes goes out whole (a slice of 32,050 and one of 1).
    online::checkconnection(online::kConnectClose);
    startpeer("ok");
    std::string body(32051, 'b');
    body.back() = 'z';
    ASSERT_EQ(online::TcpConnect(tcp->address()), 0);
    screen::online.connstate = 1;
    for (int i = 0; i < 200 && screen::online.connstate != 2; i++) {
        screen::grmouse(screen::kGrDrain);
        platform::sleepMs(10);
    }
    ASSERT_EQ(screen::online.connstate, 2);
    online::sendframe(uint16_t(body.size()), 9, reinterpret_cast<const uint8_t*>(body.data()));
    online::sendframe(0, 0, nullptr);
    EXPECT_EQ(screen::online.connstate, 2);
    const std::vector<std::string> want = {frame(9, body), "close"};
    EXPECT_EQ(frames(2).size(), 2u);
    EXPECT_TRUE(tcp->frames() == want);
}

TEST_F(Exchange, FailuresEndWithinTheirBounds) {
    online::exchangelimits().connectMs = 800;
    online::exchangelimits().chartConnectMs = 800;
    online::exchangelimits().receiveMs = 800;

    // A peer that takes no connection: the connect times out, the text, -1;
    // the same type again is skipped as a repeat.
    startpeer("full");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(online::serverrequest(7), -1);
    EXPECT_LT(onlinetest::secondssince(start), 10.0);
    EXPECT_EQ(keybar().substr(0, 51), online::kUnableToConnectText);
    EXPECT_EQ(online::serverrequest(7), 0);
    EXPECT_FALSE(lookup("\\torvroot\\rebuild\\AB\\AB20230614C.HTM,7"));
    EXPECT_EQ(screen::online.requesttext[0], 0);
    tcp->stop();

    // A silent peer: the exchange ends after the receive bound, the link
    // counted broken (no close notice goes).
    startpeer("nothing");
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(online::serverrequest(8), 0);
    EXPECT_LT(onlinetest::secondssince(start), 10.0);
    EXPECT_EQ(frames(1).size(), 1u);
    EXPECT_EQ(screen::online.connstate, 0);
    const int port = tcp->port();
    tcp->stop();

    // Refused at once, and an address that cannot be one.
    serveaddress("127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(online::serverrequest(7), -1);
    EXPECT_FALSE(lookup("\\torvroot\\rebuild\\AB\\AB20230614C.HTM,7"));
    serveaddress("127.0.0.1:99999");
    EXPECT_EQ(online::serverrequest(8), -1);
    EXPECT_EQ(screen::online.socket, -1);
}

} // namespace

// onlinetool's server commands on the same peers, each run bounded: the
// requests in order, a chart look-up and its fetch, a server file and an
// update run.
TEST_F(Exchange, OnlineToolRunsRequestsChartsServerFilesAndUpdates) {
    startpeer("ok");
    servetoolsettings();
    web.serve("CHARTS/jo_smith_7_AB20230614C.HTM", "chart");
    testsupport::writeFile(home / "username.txt", "jo_smith\r\n");
    testsupport::writeFile(peers / "ftp/Plotvane.Exe", "tool");
    for (const char* f : {"getchart1.plt", "getchart2.plt", "notonline.plt", "ftpfile.plt", "updtmess.plt"})
        testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
    const std::string chart = "3:\\torvroot\\rebuild\\AB\\AB20230614C.HTM,7";
    EXPECT_EQ(run({"request", "7", "7", "8", chart}),
              "0:type=7 result=0 reply=OK\ntype=7 result=0 reply=\ntype=8 result=0 reply=OK\n"
              "type=3 result=0 reply=OK\n");
    EXPECT_EQ(run({"request", "3"}), "2:");
    EXPECT_EQ(run({"chart", "\\torvroot\\rebuild\\AB\\AB20230614C.HTM", "7"}), "0:result=1\nbytes=5\n");
    EXPECT_EQ(run({"serverfile", "Plotvane.Exe"}), "0:result=1\n");
    EXPECT_EQ(testsupport::readFile(home / "Plotvane.Exe"), "tool");
    EXPECT_EQ(run({"serverfile", "tv9.exe"}), "1:result=2\n");
    EXPECT_EQ(run({"update"}), "0:result=noupdate name=\n");
    testsupport::writeFile(peers / "ftp/tv9.exe", "#!/bin/sh\n");
    EXPECT_EQ(run({"update"}), "1:result=unverified name=tv9.exe\n");
    const std::vector<std::string> want = {frame(7, "jo_smith,0,0,0,2026.1,0,,0"), "close",
                                           frame(8, "jo_smith,0,0,0,2026.1,0,,0"), "close"};
    const std::vector<std::string> got = frames(8);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4), want);
}

// onlinetool against a reply cut short and a chart that fails or runs
// long: a cut "OK" is no answer, a failed fetch keeps the chart shown last,
// and a chart past the fetch buffer is shown cut and said to be.
TEST_F(Exchange, OnlineToolCutRepliesAndChartsThatFailOrRunLong) {
    startpeer("cut=80,OK");
    servetoolsettings();
    testsupport::writeFile(home / "username.txt", "jo_smith\r\n");
    for (const char* f : {"getchart1.plt", "getchart2.plt", "notonline.plt"})
        testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
    const std::string page = "\\torvroot\\rebuild\\AB\\AB20230614C.HTM";
    const std::string served = "CHARTS/jo_smith_7_AB20230614C.HTM";
    web.serve(served, "chart");
    testsupport::writeFile(home / "charts.htm", "the last chart");
    EXPECT_EQ(run({"request", "3:" + page + ",7"}), "1:type=3 result=-1 reply=\n");
    EXPECT_EQ(run({"chart", page, "7"}), "1:result=0\n");
    EXPECT_EQ(testsupport::readFile(home / "charts.htm"), "the last chart");

    startpeer("ok");
    servetoolsettings();
    for (const char* how : {"500", "cut"}) {
        web.serve(served + ".misbehave", how);
        EXPECT_EQ(run({"chart", page, "7"}), "1:result=0\n") << how;
        EXPECT_EQ(testsupport::readFile(home / "charts.htm"), "the last chart") << how;
    }
    web.serve(served + ".misbehave", "");
    const std::string longchart(60000, 'c');
    web.serve(served, longchart);
    EXPECT_EQ(run({"chart", page, "7"}), "0:result=1\nbytes=49999\n");
    EXPECT_EQ(testsupport::readFile(home / "charts.htm"), longchart.substr(0, 49999));
    EXPECT_NE(testsupport::readFile(home / "err.txt").find(online::kChartCutText), std::string::npos);
}

namespace {

TEST(UserName, ReducedToLettersDigitsAndUnderscoreForNames) {
    const struct {
        const char* name;
        const char* reduced;
    } cases[] = {
        {"jo_smith", "jo_smith"},    {"Jo Smith", "JoSmith"},   {"../../etc/passwd", "etcpasswd"},
        {"a\\b:c/d", "abcd"},        {"", "0"},                  {"..", "0"},
        {"\xc3\xa9mile", "mile"},    {"r%2e%2e", "r2e2e"},       {"x\r\nDELE y", "xDELEy"},
    };
    for (const auto& c : cases) EXPECT_EQ(online::reducedusername(c.name), c.reduced) << c.name;
}

} // namespace
