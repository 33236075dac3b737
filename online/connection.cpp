#include "online/connection.h"

#include <cstring>
#include <string>
#include <string_view>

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

// The settings file, fetched; false when it could not be had (headless,
// after kSettingsHeadlessTries tries).
bool fetchsettings() {
    bool failed = false;
    for (int tries = 1;; tries++) {
        char buffer[kSettingsBytes];
        const std::string url = hosturl(servers().settingshost, kSettingsPath);
        if (url.size() > kUrlChars) return false;  // a settings host that can never be asked
        std::snprintf(buffer, sizeof buffer, "%s", url.c_str());
        const int got = downloadurl(buffer, sizeof buffer);
        if (got > 0) {
            readserversettings(buffer, size_t(got));
            std::memset(buffer, 0, sizeof buffer);  // it held the password
            break;
        }
        failed = true;
        const bool ui = onuithread();
        if ((platform::waitsreturnatonce() || !ui) && tries >= kSettingsHeadlessTries) return false;
        if (ui) screen::showform(kFirewallForm, 1, screen::kFormShow);
        for (int ms = 0; ms < kSettingsRetrySeconds * 1000; ms += kPumpMs) {
            if (ui) screen::grmouse(screen::kGrDrain);
            platform::sleepMs(kPumpMs);
        }
    }
    if (onlinestate.insidenetwork) setserversetting(&ONLINESTATE::makerserver, servers().lanserver);
    if (failed) status(kConnectedText, screen::kColourInfo);
    return true;
}

} // namespace

platform::FtpSession* ftpsession() { return held.session; }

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

int checkconnection(int mode) {
    if (mode == kConnectTest) status(kTestingText, screen::kColourInfo);
    const bool pending = onlinestate.settingspending;
    if (mode == kConnectSettings || pending || onlinestate.hostrunning) {
        if (!fetchsettings()) return 0;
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
    // Reached but refused: no session, and the caller says why.
    if (c.session || c.how == platform::FtpOpen::Refused) return 1;
    if (mode != kConnectOpen) status(kNotConnectedText, screen::kColourError);
    onlinestate.internet = false;
    return 0;
}

} // namespace online
