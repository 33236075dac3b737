// What the rest of the program calls of the online services, as far as
// start-up and exit need it (the FTP session and the uploads of the script's
// FTP commands are in ftp.h). The downloads, the shared-file upload, the
// live tote board and the maker's server are not built yet: the data-download menu says so
// on the notice "notonline.tmp" and lets the program go on, no thread is ever
// started, and a server exchange fails.
//
// The live tote state `totestate` is screen::online.livetotestate (the input
// pump reads it there): 0 off, 1 the poller runs, 2 the poller has ended.
#pragma once

#include <cstdint>
#include <string>

namespace online {

// The notice shown in place of the data-download menu (one choice; Esc or
// the right button also close it).
constexpr const char* kNotOnlineForm = "\\torvroot\\notonline.tmp";

// The longest text a server setting holds.
constexpr size_t kServerSettingChars = 99;

// Server requests.
constexpr int kRequestToteStart = 7;
constexpr int kRequestToteStop = 8;

// The online services' process-wide state. Lives for the whole run; tests
// reset it by assigning a fresh instance.
struct ONLINESTATE {
    // Option files read at start-up.
    uint8_t noupdates = 0;       // "noupdates.txt": no update check on the server
    uint8_t insidenetwork = 0;   // "insidenetwork.txt": the server on the local network
    uint8_t downloadhtmls = 0;   // "downloadhtmls.fil": the download fetches the HTML pages
    std::string browser;         // the program that opens a page address (start-up)
    uint8_t toterunning = 0;     // the live tote poller runs while this is set
    uint8_t uploadrunning = 0;   // non-zero while the shared-file upload runs
    uint8_t updatestate = 0;     // pending server notice: 2 a message page waits, 0 none
    std::string messagepage;     // the address of that page
    bool internet = false;       // the internet handle is open
    uint8_t makerhost = 0;       // the download source a script chose: 0, 1 or 2
    // The server settings (texts of at most kServerSettingChars characters),
    // set by the script's FTP setting commands. The FTP host may carry
    // ":port". Kept in memory only, never written to a file.
    std::string ftpuser;         // FTP log-in name
    std::string ftppassword;     // FTP password
    std::string ftphost;         // FTP host
    std::string httphost;        // download web host
    std::string ftproot;         // FTP folder
};
extern ONLINESTATE onlinestate;

// The live tote state (screen::online.livetotestate).
uint8_t& totestate();

// The data download. Mode 0, the menu: for now the notice that the services
// are not online, shown until a click (at once without a user); returns 1,
// go on. Modes 1 (all data) and 2 (charts only), the script's: nothing is
// downloaded; returns 1.
int downloaddata(int mode);

// One exchange with the maker's server; non-zero on failure, which is every
// exchange for now.
int serverrequest(int type);

// Closes the internet handle when it is open.
void closeinternet();

} // namespace online
