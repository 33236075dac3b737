// The online services' process-wide state and what start-up and exit call
// of them. The transfer layer is online/transfer.h, the connection check
// and the server settings online/connection.h, the maker's servers
// online/servers.h, the uploads of the script's FTP commands online/ftp.h,
// the maker's TCP exchange online/exchange.h, program updates and server
// files online/updates.h, the result-chart look-up online/chartfetch.h, the
// maker's archive fetch online/freedata.h, the vendor pages
// online/vendorpages.h, the shared page upload online/upload.h, the monthly
// history archives online/histories.h and the tip sheets
// online/tipsheets.h (their picking pages online/picklist.h), and the
// data-download menu and run online/download.h. The live tote poller and
// its data are online/tote.h (its shared flags are here), the live tote
// board online/toteboard.h, the hosting mode online/host.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace online {

// A flag that the UI thread and the online workers share: every read and
// write is atomic. Copies (a test's fresh ONLINESTATE) copy the value.
template <class T>
class SHAREDFLAG {
public:
    SHAREDFLAG(T v = T{}) : v_(v) {}
    SHAREDFLAG(const SHAREDFLAG& o) : v_(o.v_.load()) {}
    SHAREDFLAG& operator=(const SHAREDFLAG& o) {
        v_.store(o.v_.load());
        return *this;
    }
    SHAREDFLAG& operator=(T v) {
        v_.store(v);
        return *this;
    }
    operator T() const { return v_.load(); }
    T exchange(T v) { return v_.exchange(v); }

private:
    std::atomic<T> v_;
};

// The notice of a download, update, server file or chart fetch that found
// no connection (one choice; Esc or the right button also close it).
constexpr const char* kNotOnlineForm = "\\torvroot\\notonline.tmp";

// The longest text a script's server setting command sets.
constexpr size_t kServerSettingChars = 99;
// The longest text a line of the server settings file gives a setting.
constexpr size_t kServerSettingLineChars = 127;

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
    // The live tote poller (online/tote.h): its state (0 stopped or a stop
    // asked for, 1 running, 2 the thread has ended), whether it may fetch,
    // and the new-data flag (a new file was accepted and not yet taken).
    SHAREDFLAG<uint8_t> totestate = 0;
    SHAREDFLAG<uint8_t> totefetch = 0;
    SHAREDFLAG<uint8_t> totenewdata = 0;
    // The tote view (UI thread): 0 off, 1 the race view, 2 the board asked
    // for or refreshing, 3 back at the track choice after a race view, 4 and
    // 5 the race-program loop re-enters the board (race view, choice), 6
    // left by the user (online/toteboard.h).
    uint8_t toteview = 0;
    SHAREDFLAG<uint8_t> uploadrunning = 0;  // non-zero while the shared-file upload runs
    SHAREDFLAG<bool> uploadstop = false;    // asks the shared-file upload to end (online/upload.h)
    // Pending server notice: 2 a message page waits (messagepage), 0 none.
    SHAREDFLAG<uint8_t> updatestate = 0;
    SHAREDFLAG<bool> internet = false;      // the transfer layer is open (resetinternet)
    // An FTP log-in of this run went out without TLS and was said
    // (online/transfer.h, kPlainLogInFormat).
    SHAREDFLAG<bool> plainwarned = false;
    uint8_t makerhost = 0;       // the download source a script chose: 0, 1 or 2
    // The user ended a wait for a server of the UI thread, when the program
    // had waited for the user's input `waitsendedat` times
    // (screen::input.userwaits): online/transfer.h, waitended.
    uint8_t waitsended = 0;
    uint32_t waitsendedat = 0;
    // Set at start; cleared once a connection check has fetched the server
    // settings and run to its end (online/connection.h).
    SHAREDFLAG<uint8_t> settingspending = 1;
    // Set by the hosting mode while its listener runs: every connection
    // check then fetches the settings and opens no FTP session.
    SHAREDFLAG<uint8_t> hostrunning = 0;
    // The server settings: the fetched settings file's lines (at most
    // kServerSettingLineChars characters) or the script's FTP setting
    // commands. The FTP host may carry ":port". Kept in memory only, never
    // written to a file. Shared by the UI thread and the online workers:
    // written only through setserversetting, read through serversettings
    // (a copy), both under one lock; tests may read them directly.
    std::string makerserver;     // the maker's TCP server; empty: servers().makerserver
    std::string ftpuser;         // FTP log-in name
    std::string ftppassword;     // FTP password
    std::string ftphost;         // FTP host
    std::string httphost;        // download web host
    std::string ftproot;         // FTP folder ("NONE": the log-in folder)
    std::string messagepage;     // the address of the message page (updatestate 2)
    // The maker-server exchange (online/exchange.h).
    std::string username;        // the user-name file's text, cut at its first byte below 33
    int32_t usageflags = 0;      // the word of "statistics.fil" (the shell reads and writes it)
    uint16_t lasttype = 0;       // the type of the last serverrequest
    SHAREDFLAG<uint16_t> hostlasttype = 0;  // the type of the last serversession
};
extern ONLINESTATE onlinestate;

// A copy of the server settings of onlinestate.
struct SERVERSETTINGS {
    std::string makerserver, ftpuser, ftppassword, ftphost, httphost, ftproot, messagepage;
};
SERVERSETTINGS serversettings();
// Sets one server setting (a member of ONLINESTATE that holds one) under
// the settings lock, cut to kServerSettingLineChars characters and at its
// first control character.
void setserversetting(std::string ONLINESTATE::*setting, std::string_view value);
// The maker's TCP server address: the settings' one, or the built-in
// default before the settings came.
std::string makerserveraddress();

// A user name as a part of a file name or a remote name (the counting
// lists, the published address file, the usage report, the chart look-up):
// only its letters, digits and '_' are kept; a name left empty is "0".
// Every such name is made here, so none carries a path separator, "..", a
// blank or a byte a server would take for something else.
constexpr const char* kEmptyUserName = "0";
std::string reducedusername(std::string_view name);

// The live tote poller's state (onlinestate.totestate).
uint8_t totestate();

// The data download (online/download.h): mode 0 the menus, 1 all data and
// 2 result charts only without menus (a script's). 1 when the caller goes
// on to the race programs, 0 when it shows the menu again.
int downloaddata(int mode);

// Closes the transfer layer when it is open (resetinternet with mode 3).
void closeinternet();

} // namespace online
