// The result-chart lookup in 2026 (the test clock's year) against local
// peers: a recent chart from the per-race chart files, an older one looked
// up on the framed TCP peer and fetched from the chart folder, the failure
// page in every other case, and where the chart opens.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "import/html/page.h"
#include "online/chartfetch.h"
#include "online/connection.h"
#include "online/exchange.h"
#include "online/updates.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "tests/online/onlinefixture.h"

namespace {

using onlinetest::OnlineTest;

constexpr const char* kUser = "tvuser";
constexpr const char* kPassword = "tvpass";
// In 2025, one year before the test clock's 2026, so this counts as a recent chart fetched from
// the per-race files.
constexpr const char* kRecent = "\\torvroot\\rebuild\\AB\\AB20250614C.HTM";
// In 2023, so the lookup goes through the TCP server.
constexpr const char* kOlder = "\\torvroot\\rebuild\\AB\\AB20230614C.HTM";
const std::string kChart = "<html>chart of race 7</html>";

// Each launch the runprogram stub records, as "program argument", in place of starting a program.
std::vector<std::string> launches;

std::string shifted(std::string text) {
    // The per-race files are served in this shifted form. The fetch must turn them back into
    // kChart before writing charts.htm.
    importer::shifttext(text.data());
    return text;
}

class Chart : public OnlineTest {
protected:
    testpeers::FtpPeer ftp{peers / "ftp", kUser, kPassword};
    std::unique_ptr<testpeers::TcpPeer> tcp;

    void SetUp() override {
        OnlineTest::SetUp();
        ASSERT_TRUE(ftp.start());
        // The three .plt files are copied from the stage home into the test home.
        for (const char* f : {"getchart1.plt", "getchart2.plt", "notonline.plt"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        screen::online = screen::ONLINE{};
        screen::services.serverexchange = online::serverexchange;
        screen::services.sendframe = online::sendframe;
        launches.clear();
        // Records each launch in launches and starts no program.
        screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view argument) {
            launches.push_back(std::string(program) + " " + std::string(argument));
        };
        online::exchangelimits() = online::EXCHANGELIMITS{};
        // Pump interval lowered to 10 ms for the tests.
        online::exchangelimits().chartPumpMs = 10;
        online::onlinestate.username = "jo_smith";
        // The default server address is port 1 on the loopback. Tests that need a real server call
        // startpeer, which serves the peer's address instead.
        serveaddress("127.0.0.1:1");
    }
    void TearDown() override {
        online::checkconnection(online::kConnectClose);
        // A socket the connection close left open is closed here.
        if (screen::online.socket >= 0) platform::closeSocket(screen::online.socket);
        screen::online = screen::ONLINE{};
        online::exchangelimits() = online::EXCHANGELIMITS{};
        if (tcp) tcp->stop();
        ftp.stop();
        OnlineTest::TearDown();
    }

    void startpeer(const std::string& mode) {
        if (tcp) tcp->stop();
        // The peer's folder name uses the mode's first five characters: "text=NOT AVAILABLE" gives
        // "tcp-text=". Each new peer replaces the one before it.
        tcp = std::make_unique<testpeers::TcpPeer>(peers / ("tcp-" + mode.substr(0, 5)), mode);
        ASSERT_TRUE(tcp->start());
        serveaddress(tcp->address());
    }
    // The settings: `address` the maker's TCP server, the web peer the
    // download host.
    void serveaddress(const std::string& address) {
        // The tenth of the fifteen settings fields carries the TCP address, followed by the FTP
        // user, password and host, then the web peer's address.
        web.serve("meterobj.txt",
                  testpeers::settingsfile({"1", "2", "3", "4", "5", "6", "7", "8", "9", address, kUser,
                                           kPassword, ftp.host(), web.address(), "NONE"}));
        // Marks the settings as pending so the newly served file is read again.
        online::onlinestate.settingspending = 1;
    }
    void failed(int result) const {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(screen::winshell.formname, online::kChartFailedForm);
        // Only the start of the key bar is compared with the not-found text.
        EXPECT_EQ(keybar().substr(0, std::string(online::kChartNotFoundText).size()), online::kChartNotFoundText);
        EXPECT_TRUE(launches.empty());
    }
    std::vector<std::string> gets() const {
        std::vector<std::string> out;
        for (const std::string& r : web.requests())
            if (r.find("meterobj") == std::string::npos) out.push_back(r.substr(0, r.find(' ', 4)));
        return out;
    }
};

TEST_F(Chart, RecentChartComesUnshiftedFromThePerRaceFiles) {
    // The per-race file is named from the page's track and date plus the race as two digits: race
    // 7 of AB20250614C.HTM gives AB20250614-07.PV.
    web.serve("PLOTVANES/AB/AB20250614-07.PV", shifted(kChart));
    EXPECT_EQ(online::fetchracechart(kRecent, 7, 0), 1);
    EXPECT_EQ(gets(), std::vector<std::string>{"GET /PLOTVANES/AB/AB20250614-07.PV"});
    // The chart is written to charts.htm with its shift undone and opened with explorer.exe.
    EXPECT_EQ(testsupport::readFile(home / "charts.htm"), kChart);
    EXPECT_EQ(launches, std::vector<std::string>{"explorer.exe \\torvroot\\charts.htm"});
}

TEST_F(Chart, RecentChartFailuresShowTheFailurePage) {
    web.serve("PLOTVANES/AB/AB20240301-02.PV", "<html>404 Not Found</html>");
    web.serve("PLOTVANES/AB/AB20240301-03.PV", "");
    const struct {
        const char* path;
        int race;
        bool asked;  // a request went to the download host
    } cases[] = {
        {"\\torvroot\\rebuild\\AB\\AB20240301C.HTM", 2, true},       // "Not Found"
        {"\\torvroot\\rebuild\\AB\\AB20240301C.HTM", 3, true},       // empty
        {"\\torvroot\\rebuild\\AB\\AB20240301C.HTM", 4, true},       // none there
        {"\\torvroot\\rebuild\\ABCD\\ABCD20240301C.HTM", 2, false},  // four letters
        {"\\torvroot\\rebuild\\AB\\AB20240301E.HTM", 2, false},      // not a chart page
        {"\\torvroot\\rebuild\\AB\\AB%2F..20240301C.HTM", 2, false},
        {"\\torvroot\\rebuild\\AB\\AB20240301C.HTM", 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " race " + std::to_string(c.race));
        web.clearlog();
        launches.clear();
        failed(online::fetchracechart(c.path, c.race, 0));
        // Only the three well-formed recent pages reach the download host. The four-letter track,
        // the non-chart page, the "%2F.." path and race 100 fail before any request is made.
        EXPECT_EQ(gets().size(), c.asked ? 1u : 0u);
        EXPECT_FALSE(testsupport::exists(home / "charts.htm"));
    }
}

TEST_F(Chart, OlderChartIsConfirmedByTheServerThenFetched) {
    startpeer("ok");
    web.serve("CHARTS/jo_smith_7_AB20230614C.HTM", kChart);
    EXPECT_EQ(online::fetchracechart(kOlder, 7, 0), 1);
    const std::string body = std::string("jo_smith,") + kOlder + ",7 ";
    std::vector<std::string> frames;
    // Polls for up to 200 × 10 ms = 2 s until the peer has received two frames.
    for (int i = 0; i < 200 && frames.size() < 2; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        frames = tcp->frames();
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].substr(0, 2), "3 ");
    // The first frame starts with "3 ", followed by the length of the body "jo_smith,<path>,7 ".
    EXPECT_EQ(frames[0].substr(2, frames[0].find(' ', 2) - 2), std::to_string(body.size()));
    EXPECT_EQ(gets(), std::vector<std::string>{"GET /CHARTS/jo_smith_7_AB20230614C.HTM"});
    // A server chart is written as it came, with no shift undone.
    EXPECT_EQ(testsupport::readFile(home / "charts.htm"), kChart);  // as it came
    EXPECT_EQ(launches, std::vector<std::string>{"explorer.exe \\torvroot\\charts.htm"});
    EXPECT_EQ(keybar().substr(0, std::string(online::kChartFoundText).size()), online::kChartFoundText);

    // The user name goes reduced and encoded.
    online::onlinestate.username = "jo.smith";
    web.clearlog();
    web.serve("CHARTS/josmith_7_AB20230614C.HTM", kChart);
    EXPECT_EQ(online::fetchracechart(kOlder, 7, 0), 1);
    EXPECT_EQ(gets(), std::vector<std::string>{"GET /CHARTS/josmith_7_AB20230614C.HTM"});
}

TEST_F(Chart, OlderChartRefusedTimedOutOrOffline) {
    web.serve("CHARTS/jo_smith_7_AB20230614C.HTM", kChart);
    // A refusal text or an empty answer gives the failure page, and no file is fetched.
    for (const char* mode : {"text=NOT AVAILABLE", "empty"}) {
        SCOPED_TRACE(mode);
        startpeer(mode);
        failed(online::fetchracechart(kOlder, 7, 0));
        EXPECT_TRUE(gets().empty());
    }
    // A server that takes no connection: the failure after the 10-second
    // connect bound of the program's clock.
    startpeer("full");
    const int64_t before = platform::nowMs();
    failed(online::fetchracechart(kOlder, 7, 0));
    // The failure must take at least the connect bound but less than five seconds more.
    EXPECT_GE(platform::nowMs() - before, online::exchangelimits().chartConnectMs);
    EXPECT_LT(platform::nowMs() - before, online::exchangelimits().chartConnectMs + 5000);
    EXPECT_TRUE(gets().empty());
    // No server settings: the "notonline" notice, nothing fetched.
    web.stop();
    // With the settings cleared, the notonline form is shown instead of the failure page.
    online::onlinestate = online::ONLINESTATE{};
    launches.clear();
    EXPECT_EQ(online::fetchracechart(kOlder, 7, 0), 0);
    EXPECT_EQ(screen::winshell.formname, online::kNotOnlineForm);
    EXPECT_TRUE(launches.empty());
}

// Line-chart mode: the checked tool on the chart, except for a server chart
// of 2004 or 2005; without a checked tool, the browser.
TEST_F(Chart, LineChartModeStartsOnlyTheCheckedTool) {
    // The tool copies the chart beside itself (whole before it has its name).
    const std::string tool = "#!/bin/sh\ncd \"$(dirname \"$0\")\" && cat \"$1\" > shown.tmp && mv shown.tmp shown.txt\n";
    // The tool copies its argument to shown.tmp and renames it, so shown.txt only appears once the
    // copy is whole.
    testsupport::writeFile(home / online::kLineChartProgram, tool);
    web.serve("PLOTVANES/AB/AB20250614-07.PV", shifted(kChart));
    startpeer("ok");
    for (const char* y : {"2005", "2004", "2023"})
        web.serve(std::string("CHARTS/jo_smith_7_AB") + y + "0614C.HTM", kChart + y);
    auto shown = [this] {
        // Waits up to 2 s for the tool's copy, then deletes it so the next case starts without
        // one.
        for (int i = 0; i < 200 && !testsupport::exists(home / "shown.txt"); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string s = testsupport::exists(home / "shown.txt") ? testsupport::readFile(home / "shown.txt") : "";
        platform::deleteFile("\\torvroot\\shown.txt");
        return s;
    };
    const std::vector<std::string> browser = {"explorer.exe \\torvroot\\charts.htm"};

    // Not in the known list: the browser.
    EXPECT_EQ(online::fetchracechart(kRecent, 7, online::kLineChartMode), 1);
    EXPECT_EQ(launches, browser);

    testsupport::writeFile(home / "programhashes.txt",
                           std::string(online::kLineChartProgram) + " " +
                               platform::sha256Hex(platform::sha256(tool)) + "\n");
    const struct {
        const char* path;
        std::string shown;
    } cases[] = {
        {kRecent, kChart},
        {kOlder, kChart + "2023"},
        {"\\torvroot\\rebuild\\AB\\AB20050614C.HTM", ""},
        {"\\torvroot\\rebuild\\AB\\AB20040614C.HTM", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        launches.clear();
        EXPECT_EQ(online::fetchracechart(c.path, 7, online::kLineChartMode), 1);
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(launches, c.shown.empty() ? browser : std::vector<std::string>{});
    }
}

} // namespace
