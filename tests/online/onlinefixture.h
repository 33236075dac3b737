// The online tests' fixture: the screen on the null window with a
// temporary home (formtest::FormTest), a local web server whose address is
// the settings host of the home's "servers.txt", the online state fresh and
// the HTTP time-outs short, so a stall or a dead peer costs seconds.
#pragma once

#include <chrono>
#include <string>

#include "import/importstate.h"
#include "online/servers.h"
#include "online/services.h"
#include "online/transfer.h"
#include "tests/peers/peers.h"
#include "tests/screen/formfixture.h"

namespace onlinetest {

constexpr long kShortSeconds = 2;

class OnlineTest : public formtest::FormTest {
protected:
    testsupport::TempDir peers;
    testpeers::HttpPeer web{peers / "web"};
    std::string serverslines;  // the lines of "servers.txt" besides SETTINGSHOST

    void SetUp() override {
        FormTest::SetUp();
        online::onlinestate = online::ONLINESTATE{};
        importer::importstate.developer = false;
        platform::HttpLimits& l = online::httplimits();
        l = platform::HttpLimits{};
        l.connectSeconds = kShortSeconds;
        l.lowSpeedSeconds = kShortSeconds;
        l.totalSeconds = 3 * kShortSeconds;
        platform::ftpLimits() = platform::FtpLimits{};
        platform::ftpLimits().connectSeconds = kShortSeconds;
        platform::ftpLimits().responseSeconds = kShortSeconds;
        ASSERT_TRUE(web.start()) << "the web peer did not start";
        writeservers();
    }
    void TearDown() override {
        online::closeroadmap();
        online::httplimits() = platform::HttpLimits{};
        platform::ftpLimits() = platform::FtpLimits{};
        online::onlinestate = online::ONLINESTATE{};
        web.stop();
        FormTest::TearDown();
        online::reloadservers();
    }

    // "servers.txt": the web peer as settings host, then `lines`.
    void writeservers(const std::string& lines = "") {
        serverslines = lines;
        testsupport::writeFile(home / "servers.txt", "SETTINGSHOST=" + web.address() + "\n" + lines);
        online::reloadservers();
    }

    // downloadurl of `url` into a buffer of `size` bytes: the result and
    // the buffer.
    static int fetch(const std::string& url, std::string& buffer, size_t size) {
        buffer.assign(size, '\x7f');
        std::snprintf(buffer.data(), size, "%s", url.c_str());
        return online::downloadurl(buffer.data(), size);
    }
};

// Real seconds since `start`.
inline double secondssince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace onlinetest
