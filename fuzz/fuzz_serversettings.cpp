// Server settings files from the settings host: any bytes must neither
// crash nor hang, and every setting taken is at most 127 characters without
// a control character (a line end would carry a command to a server).
//
// Input: the first byte says developer mode (its low bit); the rest is the
// settings file as it came.
#include "import/importstate.h"
#include "online/connection.h"
#include "online/services.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    online::onlinestate = online::ONLINESTATE{};
    importer::importstate.developer = size > 0 && (data[0] & 1);
    const std::string text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                           size > 0 ? size - 1 : 0);
    online::readserversettings(text.c_str(), text.size());
    const online::SERVERSETTINGS s = online::serversettings();
    for (const std::string* t : {&s.makerserver, &s.ftpuser, &s.ftppassword, &s.ftphost,
                                 &s.httphost, &s.ftproot, &s.messagepage})
    {
        if (t->size() > online::kServerSettingLineChars) std::abort();
        for (unsigned char c : *t)
            if (c < ' ' || c == 0x7F) std::abort();
    }
    return 0;
}
