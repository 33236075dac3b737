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
    std::lock_guard<std::mutex> hold(settingslock);
    onlinestate.*setting = std::string(value.substr(0, kServerSettingLineChars));
}

std::string makerserveraddress() {
    std::string address = serversettings().makerserver;
    return address.empty() ? servers().makerserver : address;
}

uint8_t& totestate() { return screen::online.livetotestate; }

int downloaddata(int mode) {
    if (mode == 0) screen::showchoice(kNotOnlineForm, nullptr);
    return 1;
}

int serverrequest(int) { return 1; }

void closeinternet() { onlinestate.internet = false; }

} // namespace online
