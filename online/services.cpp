/*
 * Holds the online services' shared state and keeps its server settings behind one mutex:
 * setserversetting writes a member under it and serversettings copies all of them out, so no
 * thread sees a half-written string. makerserveraddress falls back to servers() while the settings
 * name no server.
 */
#include "online/services.h"

#include <mutex>

#include "online/servers.h"
#include "screen/forms.h"
#include "screen/services.h"

namespace online {

ONLINESTATE onlinestate;

namespace {
std::mutex settingslock;
} // namespace

SERVERSETTINGS serversettings() {
    std::lock_guard<std::mutex> hold(settingslock);
    const ONLINESTATE& o = onlinestate;
    return SERVERSETTINGS{o.makerserver, o.ftpuser,  o.ftppassword, o.ftphost,
                          o.httphost,    o.ftproot, o.messagepage};
}

void setserversetting(std::string ONLINESTATE::*setting, std::string_view value) {
    // A control character ends the text: a line end in a user name or host
    // would carry a command of its own to the server.
    size_t end = 0;
    // Stops at the first byte below a blank, at DEL or at kServerSettingLineChars; e.g.
    // "host\r\nQUIT" stores "host".
    while (end < value.size() && end < kServerSettingLineChars &&
           static_cast<unsigned char>(value[end]) >= ' ' && value[end] != 0x7F)
        end++;
    std::lock_guard<std::mutex> hold(settingslock);
    onlinestate.*setting = std::string(value.substr(0, end));
}

std::string makerserveraddress() {
    std::string address = serversettings().makerserver;
    return address.empty() ? servers().makerserver : address;
}

// E.g. "a.b-2" gives "ab2", and "..." gives "0".
std::string reducedusername(std::string_view name) {
    std::string out;
    for (char c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (keep) out.push_back(c);
    }
    return out.empty() ? std::string(kEmptyUserName) : out;
}

uint8_t totestate() { return onlinestate.totestate; }

void closeinternet() { onlinestate.internet = false; }

} // namespace online
