#include "online/connection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "import/html/page.h"
#include "import/importstate.h"
#include "online/servers.h"
#include "online/services.h"
#include "online/transfer.h"
#include "platform/clock.h"
#include "platform/runmode.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/winshell.h"

namespace online {

namespace {

constexpr int kPumpMs = 50;

// This thread's session, closed when the thread ends.
struct SESSIONHOLDER {
    platform::FtpSession* session = nullptr;
    void close() {
        platform::ftpClose(session);
        session = nullptr;
    }
    ~SESSIONHOLDER() { close(); }
};
thread_local SESSIONHOLDER held;

// The status line and the notice are the UI thread's; a check on another
// thread (the upload thread's) shows nothing and waits without pumping.
void status(const char* text, uint8_t colour) {
    if (onuithread()) screen::printat(text, 0, 0, colour);
}

// The next line of the text from `at`: its characters, and whether a line
// end closed it ("\n" or "\r\n"). False at the end of the text.
bool nextline(std::string_view text, size_t& at, std::string& line, bool& ended) {
    if (at >= text.size()) return false;
    size_t end = text.find('\n', at);
    ended = end != std::string_view::npos;
    if (!ended) end = text.size();
    std::string_view l = text.substr(at, end - at);
    at = ended ? end + 1 : text.size();
    if (ended && !l.empty() && l.back() == '\r') l.remove_suffix(1);
    line.assign(l.substr(0, kServerSettingLineChars));
    return true;
}

std::string unshifted(std::string line) {
    line.push_back('\0');
    importer::unshifttext(line.data());
    line.resize(std::strlen(line.c_str()));
    return line;
}

// How a fetch of the settings ended.
enum class FETCHED { Fetched, Stood, NotReached, Cancelled };

thread_local CHECKRESULT lastresult;

// Settings of this run stand: a fetch came before, or a script set its own.
bool settingsstand() {
    const SERVERSETTINGS s = serversettings();
    return !s.ftphost.empty() || !s.httphost.empty();
}

// The settings file, fetched (see the header for the waits).
FETCHED fetchsettings() {
    bool failed = false;
    const bool ui = onuithread();
    const bool user = ui && connectionuser();
    const std::string host = servers().settingshost;
    for (int tries = 1;; tries++) {
        char buffer[kSettingsBytes];
        const std::string url = hosturl(host, kSettingsPath);
        if (url.size() > kUrlChars) return FETCHED::NotReached;  // a settings host that can never be asked
        std::snprintf(buffer, sizeof buffer, "%s", url.c_str());
        const int got = downloadurl(buffer, sizeof buffer);
        if (got > 0) {
            readserversettings(buffer, size_t(got));
            std::memset(buffer, 0, sizeof buffer);  // it held the password
            break;
        }
        // The wait said what was not reached; another thread's stop says it.
        const std::atomic<bool>* stop = threadcancel();
        if (waitended() || (!ui && stop && *stop)) return FETCHED::Cancelled;
        failed = true;
        if (settingsstand()) return FETCHED::Stood;
        if (!user && tries >= kSettingsHeadlessTries) return FETCHED::NotReached;
        if (ui) screen::showform(kFirewallForm, 1, screen::kFormShow);
        SERVERWAIT wait(host);
        for (int ms = 0; ms < kSettingsRetrySeconds * 1000; ms += kPumpMs) {
            if (wait.pass() || (!ui && stop && *stop)) return FETCHED::Cancelled;
            platform::sleepMs(kPumpMs);
        }
    }
    if (onlinestate.insidenetwork) setserversetting(&ONLINESTATE::makerserver, servers().lanserver);
    if (failed) status(kConnectedText, screen::kColourInfo);
    return FETCHED::Fetched;
}

} // namespace

platform::FtpSession* ftpsession() { return held.session; }

CHECKRESULT lastcheck() { return lastresult; }

void shownotonline() {
    if (lastresult.fault == CHECKFAULT::Cancelled) return;
    screen::showchoice(kNotOnlineForm, nullptr);
}

void readserversettings(const char* text, size_t bytes) {
    const std::string_view t(text, strnlen(text, bytes));
    size_t at = 0;
    std::string line;
    bool ended = false;
    for (int n = 1; n <= 10; n++)
        if (!nextline(t, at, line, ended)) return;
    setserversetting(&ONLINESTATE::makerserver, unshifted(line));
    if (!ended) return;
    std::string ONLINESTATE::*const kLines[] = {&ONLINESTATE::ftpuser, &ONLINESTATE::ftppassword,
                                                &ONLINESTATE::ftphost, &ONLINESTATE::httphost,
                                                &ONLINESTATE::ftproot};
    // The per-user folder is taken only in developer mode.
    const bool developer = importer::importstate.developer;
    if (!developer) setserversetting(&ONLINESTATE::ftproot, "NONE");
    int n = 11;
    for (std::string ONLINESTATE::*setting : kLines) {
        if (!nextline(t, at, line, ended)) return;
        if (developer || setting != &ONLINESTATE::ftproot) setserversetting(setting, unshifted(line));
        n++;
    }
    for (; n <= 17; n++)
        if (!nextline(t, at, line, ended)) return;
    if (!nextline(t, at, line, ended) || !ended) return;
    const std::string page = unshifted(line);
    setserversetting(&ONLINESTATE::messagepage, page);
    if (page.find(std::string("http://") + kMakerWebSite + "/") != std::string::npos)
        onlinestate.updatestate = 2;
}

PROBED probeurl(const std::string& url) {
    platform::HttpLimits limits = httplimits();
    limits.connectSeconds = std::min<long>(limits.connectSeconds, kProbeSeconds);
    limits.lowSpeedSeconds = std::min<long>(limits.lowSpeedSeconds, kProbeSeconds);
    limits.totalSeconds = std::min<long>(limits.totalSeconds, kProbeSeconds);
    // A wait for a server like any other: the user ends it.
    platform::HttpStream* stream = openurlasync(url, kAgent, nullptr, &limits);
    platform::httpClose(stream);
    if (waitended()) return PROBED::Cancelled;
    return stream ? PROBED::Reached : PROBED::NotReached;
}

int checkconnection(int mode) {
    // The close that follows a check whose wait the user ended only closes:
    // asking the settings host again would put the user back in the wait
    // just left. The check stays cancelled, so the caller says nothing more.
    if (mode == kConnectClose && lastresult.fault == CHECKFAULT::Cancelled) {
        held.close();
        return 1;
    }
    lastresult = CHECKRESULT{};
    if (mode == kConnectTest) status(kTestingText, screen::kColourInfo);
    const bool pending = onlinestate.settingspending;
    if (mode == kConnectSettings || pending || onlinestate.hostrunning) {
        const FETCHED f = fetchsettings();
        if (f == FETCHED::NotReached || f == FETCHED::Cancelled) {
            lastresult.fault = f == FETCHED::Cancelled ? CHECKFAULT::Cancelled : CHECKFAULT::SettingsNotReached;
            return 0;
        }
        lastresult.settingsstood = f == FETCHED::Stood;
        if (onlinestate.hostrunning) return 1;
    }
    held.close();
    if (mode == kConnectSettings && pending) {
        onlinestate.settingspending = 0;
        return 1;
    }
    onlinestate.settingspending = 0;
    if (mode == kConnectClose) return 1;
    onlinestate.internet = true;
    const SERVERSETTINGS s = serversettings();
    const FTPCONNECT c = ftpconnect(s.ftphost, s.ftpuser, s.ftppassword);
    held.session = c.session;
    if (c.session) return 1;
    if (waitended()) {
        // The user ended the wait for the FTP server.
        lastresult.fault = CHECKFAULT::Cancelled;
        onlinestate.internet = false;
        return 0;
    }
    // Reached but refused: no session, and the caller says why.
    if (c.how == platform::FtpOpen::Refused) {
        lastresult.fault = CHECKFAULT::FtpRefused;
        return 1;
    }
    lastresult.fault = CHECKFAULT::FtpNotReached;
    if (mode != kConnectOpen) status(kNotConnectedText, screen::kColourError);
    onlinestate.internet = false;
    return 0;
}

} // namespace online
