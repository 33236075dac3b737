#include "online/services.h"

#include "screen/forms.h"
#include "screen/services.h"

namespace online {

ONLINESTATE onlinestate;

uint8_t& totestate() { return screen::online.livetotestate; }

int downloaddata(int mode) {
    if (mode == 0) screen::showchoice(kNotOnlineForm, nullptr);
    return 1;
}

int serverrequest(int) { return 1; }

void closeinternet() { onlinestate.internet = false; }

} // namespace online
