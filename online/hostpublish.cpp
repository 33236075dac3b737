// The hosting mode's address publishing: the host's defaults, the public
// address read from the what-is-my-address page, and its upload, shifted,
// into the maker's FTP folder where the remote client finds it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "online/connection.h"
#include "online/host.h"
#include "online/servers.h"
#include "online/services.h"
#include "online/transfer.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "screen/winshell.h"
#include "tuning/wager.h"

namespace online {

namespace {

// The uploads' FTP session and the minutes the next failed log-in waits
// (1 to 5, then 1 again). The hosting thread's, or a direct caller's.
platform::FtpSession* session = nullptr;
int waitcount = 1;

// The top of the wait count's cycle: waitcount % 5 + 1 turns 3 into 4 and 5 back into 1.
constexpr int kWaitCountMax = 5;
// The address file's text is the address and two line ends, cut to this many bytes by snprintf.
constexpr size_t kAddressFileBytes = 40;

// The address after the marker: its digits and points, at most kMyIpChars.
std::string addressin(const char* page, size_t n) {
    const std::string_view text(page, n);
    // Only the first n bytes, those readurl read, are searched; a page without the marker gives an
    // empty address, which publishaddress takes as a failure.
    const size_t at = text.find(kMyIpMarker);
    if (at == std::string_view::npos) return {};
    std::string address;
    for (size_t i = at + std::strlen(kMyIpMarker); i < n && address.size() < kMyIpChars; i++) {
        const char c = text[i];
        if ((c < '0' || c > '9') && c != '.') break;
        address += c;
    }
    return address;
}

} // namespace

// Each byte before the terminating zero, line ends apart, gets 16 added in place, with unsigned
// wrap-around: '1' (0x31) becomes 'A' (0x41), and '.' (0x2E) becomes '>' (0x3E).
void shiftline(char* text) {
    for (; *text; text++)
        if (*text != '\r' && *text != '\n') *text = char(static_cast<unsigned char>(*text) + 16);
}

int readurl(char* buffer, size_t size) {
    if (size < 2 || buffer[0] == 0) return 0;
    const std::string url(buffer, strnlen(buffer, size));
    // The URL is copied out first, because the same buffer is zeroed and then takes the page.
    std::memset(buffer, 0, size);
    platform::HttpStream* stream = openurlasync(url, kHostAgent, hostcancel());
    if (!stream) return 0;
    size_t total = 0;
    bool ok = true;
    // One byte is kept back for the terminating zero: with size 4096, at most 4095 bytes are read.
    while (total < size - 1) {
        size_t got = 0;
        if (!readurlasync(stream, buffer + total, size - 1 - total, &got)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        total += got;
    }
    platform::httpClose(stream);
    buffer[total] = 0;
    // A failed read gives 0, even though the bytes read before it stay in the buffer.
    return ok ? int(total) : 0;
}

// Closes the session first; mode 3 only closes it, and any other mode logs in again with the FTP
// settings, with TLS required or taken when offered as servers() says.
int hostftpsession(int mode) {
    platform::ftpClose(session);
    session = nullptr;
    if (mode == 3) return 1;
    const SERVERS s = servers();
    const SERVERSETTINGS settings = serversettings();
    platform::FtpSecurity security;
    security.tls = ftptlsrequired(s) ? platform::FtpTls::Required : platform::FtpTls::WhenOffered;
    security.cafile = s.cafile;
    security.cancel = hostcancel();
    if (platform::ftpOpen(settings.ftphost, settings.ftpuser, settings.ftppassword, &session, security) !=
        platform::FtpOpen::Ok) {
        platform::ftpClose(session);
        session = nullptr;
        return 0;
    }
    return 1;
}

int hostftpput(std::string_view local, std::string_view remote, std::string_view folder, bool quiet) {
    const HOSTLIMITS& l = hostlimits();
    // checkconnection runs while hoststate.publishing reads 3, and the earlier value comes back
    // after it; a zero value is left alone.
    const uint8_t publishing = hoststate.publishing;
    if (publishing) hoststate.publishing = 3;
    checkconnection(kConnectTest);
    if (publishing) hoststate.publishing = publishing;
    // A failed log-in shows a count-down of waitcount * ftpWaitSteps naps and stops early when
    // hostnap returns false; waitcount 2 gives twice the naps of waitcount 1.
    if (hostftpsession(2) == 0) {
        hoststatus(kWaitingText, screen::kColourInfo);
        char text[80];
        for (int i = 0; i < waitcount * l.ftpWaitSteps; i++) {
            if (!hostnap(l.ftpWaitStepMs)) break;
            std::snprintf(text, sizeof text, kWaitingMinutesText, waitcount);
            hoststatus(text, screen::kColourInfo);
        }
        waitcount = waitcount % kWaitCountMax + 1;
        return 0;
    }
    waitcount = 1;
    // Shows the error, pauses, closes the session and returns 0 to the caller.
    auto failed = [&](const char* text) {
        hoststatus(text, screen::kColourError, true);
        hostnap(l.ftpFailPauseMs);
        hostftpsession(3);
        return 0;
    };
    std::string path;
    if (!platform::ftpCurrentFolder(session, path)) return failed(kNoFolderText);
    // The log-in folder as the server names it may lack its closing "/".
    if (path.empty() || path.back() != '/') path += '/';
    path += folder;
    if (!platform::ftpChangeFolder(session, path)) return failed(kSetFolderText);
    const std::string localpath = platform::realPath("\\torvroot\\" + std::string(local));
    if (!platform::ftpPut(session, localpath, remote, true)) return 0;
    checkconnection(kConnectClose);
    if (!quiet) {
        char text[160];
        // The local name is cut to 100 characters so that it fits with the text in 160 bytes.
        std::snprintf(text, sizeof text, kUploadedText, std::string(local.substr(0, 100)).c_str());
        hoststatus(text, screen::kColourInfo);
        hostnap(l.successPauseMs);
    }
    return 1;
}

// Returns 0 when the address was uploaded or the bind is loopback, and 1 on any other ending. The
// wager defaults are set in every case.
int publishaddress() {
    // The host's wager defaults.
    hostwagerset = HOSTWAGER{};
    std::strcpy(hostwagerset.wager, "1");
    hostwagerset.amount = 2.0;
    hostwagerset.races = 50;
    hostwagerset.target = 'F';
    hostwagerset.kind = tuning::parsewager(hostwagerset.wager, hostwagerset.cost, float(hostwagerset.amount), 0);

    // On loopback there is nobody to tell.
    const SERVERS s = servers();
    uint32_t bind = 0;
    int port = 0;
    // A bind that cannot be parsed ends here with 1, before anything is read or written.
    if (!parsehostbind(s.hostbind, kHostPort, bind, port)) return 1;
    // A top byte of 127 is a loopback address, such as 127.0.0.1.
    if (bind >> 24 == 127) return 0;

    hoststate.publishing = 1;
    std::vector<char> page(kMyIpPageBytes, 0);
    // readurl takes the URL in the buffer that then receives the page.
    std::snprintf(page.data(), page.size(), "%s", s.myippage.c_str());
    const int got = readurl(page.data(), page.size());
    // A failed read gives 0 bytes, and so an empty address.
    const std::string address = addressin(page.data(), size_t(std::max(got, 0)));
    if (address.empty() && *hostcancel()) return 1;   // the hosting stopped meanwhile
    if (address.empty()) {
        std::fprintf(stderr, "hosting: no public address on %s\n", s.myippage.c_str());
        return 1;
    }
    platform::deleteFile(kOldAddressFile);
    platform::writeWholeFile(kOldAddressFile, address + "\n");

    const std::string name = "ZEZaz" + reducedusername(onlinestate.username) + ".txt";
    char text[kAddressFileBytes + 1] = {};
    // The address and two line ends, cut to kAddressFileBytes bytes, are shifted as a whole; the
    // line ends stay unshifted.
    std::snprintf(text, sizeof text, "%s\n\n", address.c_str());
    shiftline(text);
    const std::string local = "\\torvroot\\" + name;
    platform::deleteFile(local);
    if (!platform::writeWholeFile(local, text)) {
        std::fprintf(stderr, "hosting: %s could not be written\n", name.c_str());
        return 1;
    }
    hoststate.publishing = 2;
    // The first upload's result is not looked at; the second, which also shows its status, decides
    // what is returned.
    hostftpput(name, name, kAddressFolder, true);
    return hostftpput(name, name, kAddressFolder, false) == 0 ? 1 : 0;
}

} // namespace online
