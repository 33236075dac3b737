// The transfer layer against local peers: downloadurl's buffer rule and its
// failures, the roadmap gate, https trust, and the FTP connection, get and
// put with TLS.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "online/connection.h"
#include "online/ftp.h"
#include "online/hooks.h"
#include "online/transfer.h"
#include "tests/online/onlinefixture.h"

namespace {

using onlinetest::OnlineTest;
using onlinetest::secondssince;

class Transfer : public OnlineTest {};

// One table: what each path of the web peer gives a buffer of each size.
TEST_F(Transfer, DownloadKeepsTheBodyAndItsTerminatorOrFails) {
    web.serve("ten.txt", "0123456789");
    web.serve("long.txt", std::string(300, 'L'));
    web.serve("full.txt", std::string(99, 'F'));
    const struct {
        const char* path;
        size_t size;
        int result;
        std::string kept;  // the buffer's first result + 1 bytes, after a body
        double within;     // seconds the fetch may take
    } cases[] = {
        {"/full.txt", 100, 99, std::string(99, 'F') + '\0', 3},        // the body fills the buffer
        {"/long.txt", 100, 99, std::string(99, 'L') + '\0', 3},        // longer: cut and terminated
        {"/empty", 100, 0, "", 3},                   // zero bytes
        {"/missing.txt", 100, 0, "", 3},             // 404 with an error page
        {"/status/500", 2000, 0, "", 3},             // 500 with an error page
        {"/redirect/1?/ten.txt", 100, 10, std::string("0123456789\0", 11), 3},
        {"/redirect/1?ftp://127.0.0.1/ten.txt", 100, 0, "", 3},
        {"/stall/ten.txt", 100, 0, "", 4 * onlinetest::kShortSeconds},
        {"/drop/ten.txt", 100, 0, "", 4 * onlinetest::kShortSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string buffer;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(fetch(web.url(c.path), buffer, c.size), c.result);
        EXPECT_LT(secondssince(start), c.within);
        if (!c.kept.empty()) EXPECT_EQ(buffer.substr(0, c.kept.size()), c.kept);
    }
}

// While a fetch stalls, the input pump runs: a click that came meanwhile is
// taken in, not left queued.
TEST_F(Transfer, InputIsHandledDuringAStall) {
    web.serve("ten.txt", "0123456789");
    click(20, 20);
    ASSERT_TRUE(platform::messageWaiting());
    std::string buffer;
    EXPECT_EQ(fetch(web.url("/stall/ten.txt"), buffer, 100), 0);
    EXPECT_FALSE(platform::messageWaiting());
}

// A URL of the maker's gated folder goes out only when the open roadmap
// list names it; roadmap.txt itself always goes; no list, no gate.
TEST_F(Transfer, RoadmapGateSendsNothingForAnUnlistedName) {
    online::setserversetting(&online::ONLINESTATE::httphost, "127.0.0.1:" + std::to_string(web.port()));
    web.serve("SHARED1/I090306/AQU20230601C.ZIP", "chart archive");
    web.serve("SHARED1/I090306/SAR20230601C.ZIP", "other archive");
    web.serve("SHARED1/I090306/roadmap.txt", "AQU20230601C.ZIP\r\n");
    testsupport::writeFile(home / "roadmap.txt", "AQU20230601C.ZIP\r\n\r\n");
    ASSERT_TRUE(online::openroadmap());
    const std::string folder = web.url("/SHARED1/I090306/");
    std::string buffer;
    EXPECT_EQ(fetch(folder + "SAR20230601C.ZIP", buffer, 100), 0);
    EXPECT_EQ(buffer.substr(0, folder.size() + 16), folder + "SAR20230601C.ZIP");  // untouched
    EXPECT_EQ(fetch(folder + "AQU20230601C.ZIP", buffer, 100), 13);
    EXPECT_EQ(fetch(folder + "roadmap.txt", buffer, 100), 18);
    online::closeroadmap();
    EXPECT_EQ(fetch(folder + "SAR20230601C.ZIP", buffer, 100), 13);
    const std::vector<std::string> sent = web.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "GET /SHARED1/I090306/AQU20230601C.ZIP Microsoft Internet Explorer TV");
    EXPECT_EQ(sent[1], "GET /SHARED1/I090306/roadmap.txt Microsoft Internet Explorer TV");
    EXPECT_EQ(sent[2], "GET /SHARED1/I090306/SAR20230601C.ZIP Microsoft Internet Explorer TV");
}

// Before the server settings name a download host the gate holds for the
// built-in one (servers.txt DOWNLOADHOST), which the downloads then use.
TEST_F(Transfer, RoadmapGateHoldsForTheBuiltInDownloadHost) {
    writeservers("DOWNLOADHOST=127.0.0.1:" + std::to_string(web.port()) + "\n");
    ASSERT_EQ(online::serversettings().httphost, "");
    web.serve("SHARED1/I090306/SAR20230601C.ZIP", "other archive");
    testsupport::writeFile(home / "roadmap.txt", "AQU20230601C.ZIP\r\n");
    ASSERT_TRUE(online::openroadmap());
    std::string buffer;
    EXPECT_EQ(fetch(online::hosturl(online::downloadhost(), "/SHARED1/I090306/SAR20230601C.ZIP"), buffer, 100), 0);
    EXPECT_TRUE(web.requests().empty());
}

// https: a certificate nobody trusts is refused; CAFILE adds it; an https
// fetch is not redirected to http.
TEST_F(Transfer, HttpsTrustsOnlyCheckedCertificates) {
    const testpeers::CERTIFICATE cert = testpeers::makecertificate(peers / "cert");
    ASSERT_FALSE(cert.cert.empty()) << "openssl could not make a certificate";
    testpeers::HttpPeer secure(peers / "secure", cert);
    ASSERT_TRUE(secure.start());
    secure.serve("ten.txt", "0123456789");
    web.serve("ten.txt", "0123456789");
    std::string buffer;
    EXPECT_EQ(fetch(secure.url("/ten.txt"), buffer, 100), 0);
    EXPECT_EQ(platform::httpLastFailure(), platform::HttpFailure::Untrusted);
    writeservers("CAFILE=" + cert.cert + "\n");
    EXPECT_EQ(fetch(secure.url("/ten.txt"), buffer, 100), 10);
    EXPECT_EQ(fetch(secure.url("/redirect/1?" + web.url("/ten.txt")), buffer, 100), 0);
    EXPECT_EQ(platform::httpLastFailure(), platform::HttpFailure::Refused);
    EXPECT_TRUE(web.requests().empty());
}

// ---- FTP ----------------------------------------------------------------------------

constexpr const char* kUser = "maker";
constexpr const char* kFolderUser = "tvdiroza3";
constexpr const char* kPassword = "Pw9secret";

class FtpTransfer : public OnlineTest {
protected:
    testpeers::CERTIFICATE cert;
    std::string root() { return peers / "ftp"; }
    std::string logpath() { return peers / "ftp.log"; }

    std::string folderafter(const char* user, const char* folder) {
        testpeers::FtpPeer ftp(root(), user, kPassword);
        testsupport::writeFile(root() + "/sub/.keep", "");
        EXPECT_TRUE(ftp.start());
        online::setserversetting(&online::ONLINESTATE::ftproot, folder);
        const online::FTPCONNECT c = online::ftpconnect(ftp.host(), user, kPassword);
        std::string where;
        EXPECT_TRUE(c.session && platform::ftpCurrentFolder(c.session, where));
        platform::ftpClose(c.session);
        return where;
    }
};

TEST_F(FtpTransfer, FolderRuleChangesOnlyForTheAccountWordAndAFolder) {
    EXPECT_EQ(folderafter(kFolderUser, "sub"), "/sub");
    EXPECT_EQ(folderafter(kFolderUser, "NONE"), "/");
    EXPECT_EQ(folderafter(kUser, "sub"), "/");
}

TEST_F(FtpTransfer, GetPutAndAMissingFile) {
    testpeers::FtpPeer ftp(root(), kUser, kPassword);
    testsupport::writeFile(root() + "/H090306/AQU202306.ZIP", std::string(5000, 'z'));
    ASSERT_TRUE(ftp.start());
    online::FTPCONNECT c = online::ftpconnect(ftp.host(), kUser, kPassword);
    ASSERT_TRUE(c.session);
    ASSERT_TRUE(platform::ftpChangeFolder(c.session, "/H090306"));
    EXPECT_EQ(online::getfileasync(c.session, "AQU202306.ZIP", "\\torvroot\\AQU202306.ZIP"), 1);
    EXPECT_EQ(online::ftplasterror(), 0);
    EXPECT_EQ(testsupport::readFile(home / "AQU202306.ZIP"), std::string(5000, 'z'));
    EXPECT_EQ(online::getfileasync(c.session, "SAR202306.ZIP", "\\torvroot\\SAR202306.ZIP"), 0);
    EXPECT_EQ(online::ftplasterror(), online::kFtpErrorExtended);
    EXPECT_FALSE(testsupport::exists(home / "SAR202306.ZIP"));
    EXPECT_FALSE(testsupport::exists(home / "SAR202306.ZIP.part"));
    // Never outside the home folder.
    EXPECT_EQ(online::getfileasync(c.session, "AQU202306.ZIP", "\\torvroot\\..\\AQU202306.ZIP"), 0);
    EXPECT_EQ(online::ftplasterror(), online::kFtpErrorTransfer);
    testsupport::writeFile(home / "up.txt", "sent");
    EXPECT_EQ(online::ftpputasync(c.session, "\\torvroot\\up.txt", "up.txt", true, 0), 1);
    EXPECT_EQ(testsupport::readFile(root() + "/H090306/up.txt"), "sent");
    // A server gone is no missing file.
    ftp.stop();
    EXPECT_EQ(online::getfileasync(c.session, "AQU202306.ZIP", "\\torvroot\\again.ZIP"), 0);
    EXPECT_EQ(online::ftplasterror(), online::kFtpErrorTransfer);
    EXPECT_FALSE(testsupport::exists(home / "again.ZIP.part"));
    platform::ftpClose(c.session);
}

// TLS is taken when the server offers it; FTPTLS=require refuses a plain
// server; a certificate nobody trusts is refused.
TEST_F(FtpTransfer, TlsWhenOfferedRequiredOnAskAndTrustedOnly) {
    cert = testpeers::makecertificate(peers / "cert");
    ASSERT_FALSE(cert.cert.empty()) << "openssl could not make a certificate";
    testpeers::FtpPeer secure(root(), kUser, kPassword,
                              {"tls=" + cert.cert + "," + cert.key, "log=" + logpath()});
    ASSERT_TRUE(secure.start());
    testpeers::FtpPeer plain(peers / "plain", kUser, kPassword);
    ASSERT_TRUE(plain.start());

    // Untrusted: refused, no log-in.
    online::FTPCONNECT c = online::ftpconnect(secure.host(), kUser, kPassword);
    EXPECT_FALSE(c.session);
    EXPECT_EQ(platform::ftpLastFailure(), platform::FtpFailure::Untrusted);
    EXPECT_FALSE(testsupport::exists(logpath()));

    writeservers("CAFILE=" + cert.cert + "\n");
    c = online::ftpconnect(secure.host(), kUser, kPassword);
    EXPECT_TRUE(c.session);
    platform::ftpClose(c.session);
    EXPECT_EQ(testsupport::readFile(logpath()), "LOGIN maker tls\n");

    c = online::ftpconnect(plain.host(), kUser, kPassword);
    EXPECT_TRUE(c.session);
    platform::ftpClose(c.session);

    writeservers("CAFILE=" + cert.cert + "\nFTPTLS=require\n");
    c = online::ftpconnect(plain.host(), kUser, kPassword);
    EXPECT_FALSE(c.session);
    EXPECT_EQ(c.how, platform::FtpOpen::Refused);
    EXPECT_EQ(platform::ftpLastFailure(), platform::FtpFailure::Untrusted);
    c = online::ftpconnect(secure.host(), kUser, kPassword);
    EXPECT_TRUE(c.session);
    platform::ftpClose(c.session);
}

// A log-in that went out in the clear is said once a run: standard error,
// the status line and the running script's log; one over TLS says nothing.
TEST_F(FtpTransfer, PlainLogInIsSaidOnceARun) {
    cert = testpeers::makecertificate(peers / "cert");
    ASSERT_FALSE(cert.cert.empty()) << "openssl could not make a certificate";
    testpeers::FtpPeer secure(root(), kUser, kPassword, {"tls=" + cert.cert + "," + cert.key});
    ASSERT_TRUE(secure.start());
    testpeers::FtpPeer plain(peers / "plain", kUser, kPassword);
    ASSERT_TRUE(plain.start());
    writeservers("CAFILE=" + cert.cert + "\n");
    static std::string logged;
    logged.clear();
    online::onlinehooks.scriptlogline = [](std::string_view text) { logged += text; };
    const std::string warning =
        "FTP LOG-IN TO 127.0.0.1 SENT WITHOUT ENCRYPTION - set FTPTLS=require in servers.txt";

    auto login = [](const testpeers::FtpPeer& peer) {
        testing::internal::CaptureStderr();
        online::FTPCONNECT c = online::ftpconnect(peer.host(), kUser, kPassword);
        EXPECT_TRUE(c.session);
        platform::ftpClose(c.session);
        return testing::internal::GetCapturedStderr();
    };
    screen::DYNPTR->keybartext[0] = 0;
    EXPECT_EQ(login(secure), "");
    EXPECT_EQ(keybar(), "");
    EXPECT_EQ(logged, "");
    EXPECT_EQ(login(plain), "Torvane: " + warning + "\n");
    EXPECT_EQ(keybar(), online::kPlainLogInStatus);
    EXPECT_LE(keybar().size(), 70u);
    EXPECT_EQ(logged, warning + "\n");
    // Once a run.
    EXPECT_EQ(login(plain), "");
    EXPECT_EQ(logged, warning + "\n");

    // A refused log-in sent its password in the clear just the same: said
    // as an accepted one is. One over TLS that was refused says nothing.
    auto refused = [](const testpeers::FtpPeer& peer) {
        online::onlinestate.plainwarned = false;
        testing::internal::CaptureStderr();
        online::FTPCONNECT c = online::ftpconnect(peer.host(), kUser, "not the password");
        EXPECT_FALSE(c.session);
        EXPECT_EQ(c.how, platform::FtpOpen::Refused);
        return testing::internal::GetCapturedStderr();
    };
    logged.clear();
    EXPECT_EQ(refused(secure), "");
    EXPECT_EQ(logged, "");
    EXPECT_EQ(refused(plain), "Torvane: " + warning + "\n");
    EXPECT_EQ(logged, warning + "\n");
    online::onlinehooks.scriptlogline = nullptr;
}

TEST(Servers, LinesOverrideTheDefaultsAndBadOnesArePassedOver) {
    testsupport::TempHome home;
    testsupport::writeFile(home / "servers.txt",
                           "# a comment\n downloadhost = https://dl.example:8443/ \r\n"
                           "UPLOADPASSWORD=\x01secret\nNOTANAME=x\nLANSERVER=10.0.0.9\n");
    online::reloadservers();
    const online::SERVERS s = online::servers();
    EXPECT_EQ(s.downloadhost, "https://dl.example:8443/");
    EXPECT_EQ(s.uploadpassword, "");
    EXPECT_EQ(s.lanserver, "10.0.0.9");
    EXPECT_EQ(s.settingshost, online::SERVERS{}.settingshost);
    EXPECT_EQ(online::SERVERS{}.settingshost.rfind("https://", 0), 0u);
    EXPECT_EQ(online::hosturl(s.downloadhost, "/x.txt"), "https://dl.example:8443/x.txt");
    EXPECT_EQ(online::hosturl("dl.example", "/x.txt"), "http://dl.example/x.txt");
    std::remove((home / "servers.txt").c_str());
    online::reloadservers();
}

} // namespace
