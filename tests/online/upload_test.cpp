// The shared page upload against a local FTP peer: what is sent, deleted
// and kept, the usage report's name, a refused file within its tries, no
// account, the shared FTP settings left alone, and a stop in the middle of
// a transfer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "online/services.h"
#include "online/upload.h"
#include "screen/winshell.h"
#include "tests/online/onlinefixture.h"

namespace {

using onlinetest::OnlineTest;
using onlinetest::secondssince;

constexpr const char* kUser = "torvshare";
constexpr const char* kPassword = "s3cret-upload";

class Upload : public OnlineTest {
protected:
    std::unique_ptr<testpeers::FtpPeer> ftp;

    void SetUp() override {
        OnlineTest::SetUp();
        online::uploadlimits() = online::UPLOADLIMITS{};
        online::uploadlimits().reconnectWaitMs = 100;
        online::uploadlimits().stopWaitMs = 5000;
        std::filesystem::create_directories(peers / "ftp/SHARED1/INFO");
    }
    void TearDown() override {
        online::stopupload();
        online::uploadlimits() = online::UPLOADLIMITS{};
        if (ftp) ftp->stop();
        OnlineTest::TearDown();
    }

    void startftp(std::vector<std::string> modes = {}) {
        modes.push_back("log=" + (peers / "ftp.log"));
        ftp = std::make_unique<testpeers::FtpPeer>(peers / "ftp", kUser, kPassword, modes);
        ASSERT_TRUE(ftp->start());
        writeservers("UPLOADHOST=" + ftp->host() + "\nUPLOADUSER=" + kUser + "\nUPLOADPASSWORD=" + kPassword + "\n");
    }
    void page(const std::string& name, size_t bytes) const {
        testsupport::writeFile(home / ("uploadfolder/" + name), std::string(bytes, char('A' + bytes % 26)));
    }
    bool local(const std::string& name) const { return testsupport::exists(home / ("uploadfolder/" + name)); }
    std::string remote(const std::string& name) const {
        const std::string path = peers / ("ftp/SHARED1/INFO/" + name);
        return testsupport::exists(path) ? testsupport::readFile(path) : "(none)";
    }
    int logins() const {
        const std::string path = peers / "ftp.log";
        if (!testsupport::exists(path)) return 0;
        const std::string log = testsupport::readFile(path);
        return int(std::count(log.begin(), log.end(), '\n'));
    }
    // Runs an upload to its end; false when it did not end in time.
    static bool uploadtoend() {
        if (!online::startupload()) return false;
        const auto start = std::chrono::steady_clock::now();
        while (online::onlinestate.uploadrunning && secondssince(start) < 30)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        online::waitforupload();
        return !online::onlinestate.uploadrunning;
    }
};

TEST_F(Upload, PagesOfAHundredBytesAreSentAndDeletedSmallerOnesKeptAndTheReportFollows) {
    startftp();
    page("AQU20261209C.HTM", 100);
    page("CD20261210W.HTM", 5000);
    page("AQU20261213E.HTM", 99);
    testsupport::writeFile(home / "downloaded.fil", "2026-12-13 05:00:00\n File: AQU20261209C.HTM\n");
    online::onlinestate.username = "Jo Smith/..";
    online::onlinestate.usageflags = 0x12345;
    // The shared settings of the connection check.
    online::setserversetting(&online::ONLINESTATE::ftpuser, "checkuser");
    online::setserversetting(&online::ONLINESTATE::ftppassword, "checkpassword");
    online::setserversetting(&online::ONLINESTATE::ftphost, "ftp.check.example");

    ASSERT_EQ(online::writesharedlist(), 3);
    EXPECT_EQ(testsupport::readFile(home / "sharedfiles.inp"),
              "\\torvroot\\uploadfolder\nftp://127.0.0.1/SHARED1/INFO\n"
              "AQU20261209C.HTM\nAQU20261213E.HTM\nCD20261210W.HTM\n");
    ASSERT_TRUE(uploadtoend());

    EXPECT_EQ(remote("AQU20261209C.HTM"), std::string(100, char('A' + 100 % 26)));
    EXPECT_EQ(remote("CD20261210W.HTM"), std::string(5000, char('A' + 5000 % 26)));
    EXPECT_EQ(remote("AQU20261213E.HTM"), "(none)");
    EXPECT_FALSE(local("AQU20261209C.HTM"));
    EXPECT_FALSE(local("CD20261210W.HTM"));
    EXPECT_TRUE(local("AQU20261213E.HTM"));
    EXPECT_EQ(online::reportname(2), "0!_JoSmith_2_9029_2026.1.txt");
    EXPECT_EQ(remote("0!_JoSmith_2_9029_2026.1.txt"), "2026-12-13 05:00:00\n File: AQU20261209C.HTM\n");
    EXPECT_FALSE(testsupport::exists(home / "downloaded.fil"));
    EXPECT_FALSE(testsupport::exists(home / "sharedfiles.inp"));
    EXPECT_EQ(logins(), 1);
    EXPECT_EQ(online::onlinestate.uploadrunning, 0);
    const online::SERVERSETTINGS s = online::serversettings();
    EXPECT_EQ(s.ftpuser, "checkuser");
    EXPECT_EQ(s.ftppassword, "checkpassword");
    EXPECT_EQ(s.ftphost, "ftp.check.example");
}

// A file the server refuses is tried fileTries times, each after a fresh
// log-in, and stays; the files around it go.
TEST_F(Upload, ARefusedFileIsTriedABoundedNumberOfTimesAndStays) {
    startftp();
    page("A.HTM", 200);
    page("B.HTM", 200);
    page("C.HTM", 200);
    std::filesystem::create_directories(peers / "ftp/SHARED1/INFO/B.HTM");  // STOR fails
    ASSERT_EQ(online::writesharedlist(), 3);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(uploadtoend());
    EXPECT_LT(secondssince(start), 10);
    EXPECT_FALSE(local("A.HTM"));
    EXPECT_TRUE(local("B.HTM"));
    EXPECT_FALSE(local("C.HTM"));
    EXPECT_NE(remote("C.HTM"), "(none)");
    EXPECT_EQ(remote(std::string("B.HTM") + online::kSharedPartSuffix), "(none)");
    // A, B's three tries (two log-ins more, and one for each try's delete
    // of its part after the refused rename, which closed the connection),
    // C after one more log-in.
    const int tries = online::uploadlimits().fileTries;
    EXPECT_EQ(logins(), 1 + (tries - 1) + tries + 1);
}

// Without an account nothing starts: the pages stay and the status line
// says why; an unreachable host gives up after its reconnects.
TEST_F(Upload, NoAccountSkipsAndAnUnreachableHostGivesUp) {
    page("A.HTM", 200);
    ASSERT_EQ(online::writesharedlist(), 1);
    writeservers("UPLOADHOST=127.0.0.1:1\nUPLOADUSER=torvshare\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(online::startupload());
    EXPECT_NE(testing::internal::GetCapturedStderr().find(online::kNoUploadAccountText), std::string::npos);
    EXPECT_EQ(std::string(screen::DYNPTR->keybartext).rfind(online::kNoUploadAccountText, 0), 0u);
    EXPECT_EQ(online::onlinestate.uploadrunning, 0);
    EXPECT_TRUE(local("A.HTM"));
    EXPECT_TRUE(testsupport::exists(home / "sharedfiles.inp"));

    writeservers(std::string("UPLOADHOST=127.0.0.1:1\nUPLOADUSER=torvshare\nUPLOADPASSWORD=") + kPassword + "\n");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(uploadtoend());
    EXPECT_LT(secondssince(start), 10);
    EXPECT_TRUE(local("A.HTM"));
}

// A stop in the middle of a transfer (the exit path's) ends the thread
// within the bound; the page stays for the next run.
TEST_F(Upload, AStopMidUploadEndsWithinTheBound) {
    startftp({"stall"});
    page("BIG.HTM", size_t(32) << 20);
    ASSERT_EQ(online::writesharedlist(), 1);
    ASSERT_TRUE(online::startupload());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(online::onlinestate.uploadrunning, 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(online::stopupload());
    EXPECT_LT(secondssince(start), 3);
    EXPECT_EQ(online::onlinestate.uploadrunning, 0);
    EXPECT_TRUE(local("BIG.HTM"));
}

// A put that stalls leaves nothing under the page's name on the server (a
// cut page there would be taken as the chart by the next user) and keeps
// the page; the next run, on a server that takes it, puts it whole.
TEST_F(Upload, AStalledPutLeavesNoPartUnderThePagesNameAndTheNextPutsItWhole) {
    startftp({"stall"});
    platform::ftpLimits().lowSpeedSeconds = 2;
    online::uploadlimits().fileTries = 1;
    const std::string name = "AQU20261201C.HTM";
    page(name, size_t(8) << 20);
    const std::string bytes = testsupport::readFile(home / ("uploadfolder/" + name));
    ASSERT_EQ(online::writesharedlist(), 1);
    ASSERT_TRUE(uploadtoend());
    EXPECT_TRUE(local(name));
    EXPECT_EQ(remote(name), "(none)");

    ftp->stop();
    startftp();
    ASSERT_EQ(online::writesharedlist(), 1);
    ASSERT_TRUE(uploadtoend());
    EXPECT_FALSE(local(name));
    EXPECT_TRUE(remote(name) == bytes);
    EXPECT_EQ(remote(name + online::kSharedPartSuffix), "(none)");
}

} // namespace

namespace {

// A server that takes the puts and refuses the renames: no part of a page
// or of the usage report is left on it, the page and the log stay here,
// and the run says it left files; the next run, on a server that renames,
// sends both and says nothing is left.
TEST_F(Upload, ARefusedRenameLeavesNoPartAndTheRunSaysItLeftFiles) {
    startftp({"nornto"});
    online::uploadlimits().fileTries = 1;
    const std::string name = "AQU20261201C.HTM";
    page(name, 500);
    testsupport::writeFile(home / "downloaded.fil", "2026-12-13 05:00:00\n File: " + name + "\n");
    ASSERT_EQ(online::writesharedlist(), 1);
    ASSERT_TRUE(uploadtoend());
    EXPECT_TRUE(online::uploadleftfiles());
    EXPECT_TRUE(local(name));
    EXPECT_TRUE(testsupport::exists(home / "downloaded.fil"));
    std::vector<std::string> onserver;
    for (const auto& e : std::filesystem::directory_iterator(peers / "ftp/SHARED1/INFO"))
        onserver.push_back(e.path().filename().string());
    EXPECT_EQ(onserver, std::vector<std::string>{});

    ftp->stop();
    startftp();
    ASSERT_EQ(online::writesharedlist(), 1);
    ASSERT_TRUE(uploadtoend());
    EXPECT_FALSE(online::uploadleftfiles());
    EXPECT_FALSE(local(name));
    EXPECT_FALSE(testsupport::exists(home / "downloaded.fil"));
    EXPECT_EQ(remote(name + online::kSharedPartSuffix), "(none)");
    EXPECT_EQ(remote(online::reportname(1) + online::kSharedPartSuffix), "(none)");
    EXPECT_NE(remote(online::reportname(1)), "(none)");
}

} // namespace
