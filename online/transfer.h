// The transfer layer: every download and upload of the online services goes
// through it. An HTTP GET of one URL into a caller's buffer (`downloadurl`),
// the roadmap gate in front of the maker's chart folder, the FTP connection
// with its per-user folder (`ftpconnect`), the FTP get of one file
// (`getfileasync`; the put is ftpputasync in online/ftp.h) and the switch
// of the whole layer (`resetinternet`). The +16 text shift of the settings
// lines and stored pages is shifttext/unshifttext (import/html/page.h).
//
// Each blocking call made on the UI thread (a URL open or read, an FTP
// log-in or get) runs on a worker thread of its own while the UI thread
// keeps the input pump running, so the window takes input and repaints
// during a transfer: a URL wait pumps, then waits at most kUrlWaitMs for the
// worker; an FTP wait sleeps kFtpWaitMs between pumps. Every call has a
// hand-off of its own and every worker its own libcurl handles, so calls of
// several threads (the upload thread's settings fetch) never share one.
// Called from another thread, a wrapper makes its call on that thread.
// Each such wait is a wait for a server (SERVERWAIT below): the user ends it.
//
// Nothing here shows a message or retries: a failure is a 0 result, and the
// callers decide.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/net.h"

namespace online {

// The User-Agent texts: the program's own fetches, and the hosting mode's.
constexpr const char* kAgent = "Microsoft Internet Explorer TV";
constexpr const char* kHostAgent = "ZEZaz";

// The longest URL a caller passes to downloadurl.
constexpr size_t kUrlChars = 199;
// How long a URL wait waits for its worker between passes of the pump.
constexpr int kUrlWaitMs = 10;
// How long an FTP wait sleeps between passes of the pump.
constexpr int kFtpWaitMs = 50;

// The roadmap list of the chart downloads, and the maker's folder it gates
// ("%s" the download host).
constexpr const char* kRoadmapList = "\\torvroot\\roadmap.txt";
constexpr const char* kRoadmapName = "roadmap.txt";
constexpr const char* kGatedFolder = "/SHARED1/I090306/";
// The longest line of the roadmap list that is read.
constexpr size_t kRoadmapLineChars = 255;

// The last error of a failed FTP get: the server refused it (a missing
// file, 550: callers read it as "not there"), or the transfer itself failed
// (the connection, the local file, a file past the size limit); 0 after a
// success.
constexpr int kFtpErrorExtended = 12003;
constexpr int kFtpErrorTransfer = 12031;

// Whether the calling thread is the UI thread (the one that started the
// program): only it draws and pumps input.
bool onuithread();

// ---- Waits for a server ----------------------------------------------------------
// Every wait of the UI thread for a server (the fetches and FTP calls here,
// the settings host's retries, a help page's probe, the maker's exchange)
// pumps the input through one SERVERWAIT. When a user can answer
// (connectionuser), Esc, the right button or a click ends the wait: the
// pick is taken and the work cancelled (libcurl's cancel flag of the UI
// thread, see uicancel; it ends within about a second), and the call fails
// as ended by the user (waitended). From then until the program next waits
// for the user's input (screen::input.userwaits), every other wait for a
// server of the UI thread fails at once the same way, so the command whose
// wait was ended goes back to where it came from without a second wait.
// A wait that lasts kWaitSayMs says on the status line whom it waits for
// and how to end it (kServerWaitFormat); the line it covered comes back
// when the wait ends.

// Whether a user can end the waits; by default one can when waits do not
// return at once (platform::waitsreturnatonce). Tests of the user's side on
// the null window put their own answer here.
extern bool (*connectionuser)();

constexpr int kWaitSayMs = 1000;
// "%s" the server as written (host and port), cut to kWaitServerChars.
constexpr const char* kServerWaitFormat = "WAITING FOR %s...Esc OR A CLICK ENDS THE WAIT";
constexpr size_t kWaitServerChars = 26;
// The status line after the user ended the wait for a host ("%s" the host,
// cut to kNotReachedHostChars so the line stays on the screen), naming
// where the host came from: servers.txt, the server settings (the settings
// host's file or the script's FTP commands), or elsewhere (a page's link).
constexpr const char* kNotReachedFormat = "NOT REACHED: %s (servers.txt IN HOME NAMES IT)";
constexpr const char* kNotReachedSettingsFormat = "NOT REACHED: %s (THE SERVER SETTINGS NAME IT)";
constexpr const char* kNotReachedElsewhereFormat = "NOT REACHED: %s";
constexpr size_t kNotReachedHostChars = 26;
// The status-line text of a host that was not reached.
std::string notreachedtext(std::string_view host);

// Whether the user ended a wait for a server of the UI thread since the
// program last waited for the user's input (false on other threads).
bool waitended();
// The flag the UI thread's transfers are cancelled by: set when the user
// ends a wait. Requests and FTP sessions of the UI thread watch it.
const std::atomic<bool>* uicancel();
// The flag the fetches of the calling thread, when it is not the UI thread,
// are cancelled by (nullptr: none, the default), and so the settings
// host's retries: the hosting thread's is the hosting's stop.
void setthreadcancel(const std::atomic<bool>* cancel);
const std::atomic<bool>* threadcancel();

class SERVERWAIT {
public:
    // A wait for `server` (an address as written; the host and port are
    // shown) begins on the calling thread.
    explicit SERVERWAIT(std::string_view server);
    // Puts back the status line the wait's text covered.
    ~SERVERWAIT();
    SERVERWAIT(const SERVERWAIT&) = delete;
    SERVERWAIT& operator=(const SERVERWAIT&) = delete;
    // One pass of the input pump (UI thread; nothing elsewhere): true when
    // the wait is over for the user, ended now or before (waitended).
    bool pass();
    // The same after messages dispatched by a pump of the caller's own (the
    // exchange's, which runs inside the input pump and cannot call it):
    // true when they held the user's end (a button, or Esc) or the waits
    // were ended before.
    bool dispatched();

private:
    // The user's end of the wait taken: the waits ended, the status line
    // naming the server.
    void end();
    // After kWaitSayMs, the wait's text on the status line.
    void say();

    std::string server_;
    std::string covered_;   // the status line before the wait's text
    std::chrono::steady_clock::time_point began_;
    bool ui_ = false, user_ = false, said_ = false;
};

// The time-outs of every HTTP fetch. Changed only while no fetch runs
// (tests shorten them).
platform::HttpLimits& httplimits();

// Fetches the URL the buffer holds (NUL-terminated, at most kUrlChars
// characters) into the same buffer: the body from its start, at most
// size - 1 bytes and a NUL after them (a longer body is cut there). Returns
// the bytes kept; 0 for any failure, an empty body, a URL of the gated
// folder the roadmap list does not admit (then nothing is sent and the
// buffer is untouched), or a buffer too small to hold a byte and its NUL.
// With `cancel`, the fetch fails (0) soon after *cancel turns true.
int downloadurl(char* buffer, size_t size, const std::atomic<bool>* cancel = nullptr);
// Whether this thread's last downloadurl kept a body cut at its buffer's
// end (the server had more to send).
bool downloadcut();

// The download host: the server settings' one, else the built-in one
// (servers.txt DOWNLOADHOST). The roadmap gate and the downloads use it.
std::string downloadhost();

// The roadmap list: while it is open, URLs of the gated folder on the
// download host are fetched only when one of its lines is part of them.
// Open fails (false) when the list cannot be read; open again rereads it.
bool openroadmap();
void closeroadmap();
// 1 admitted, 0 refused: a URL holding "roadmap.txt" is always admitted,
// and every URL while no list is open; otherwise the URL must hold a line
// of the list (line ends dropped, empty lines passed over).
int inroadmap(std::string_view url);

// One fetch, opened and then read on workers. openurlasync returns the
// open fetch, nullptr on failure; readurlasync moves up to `n` bytes into
// `dest` (`*got` 0 at the end of the body) and is false when the fetch
// failed. httpClose ends it. `limits` replaces httplimits() for this fetch.
// A fetch of the UI thread without a `cancel` of its caller's is ended by
// the user (uicancel).
platform::HttpStream* openurlasync(const std::string& url, const char* agent = kAgent,
                                   const std::atomic<bool>* cancel = nullptr,
                                   const platform::HttpLimits* limits = nullptr);
bool readurlasync(platform::HttpStream* stream, char* dest, size_t n, size_t* got);

// How an FTP connection ended.
struct FTPCONNECT {
    platform::FtpSession* session = nullptr;  // nullptr: none
    platform::FtpOpen how = platform::FtpOpen::Unreachable;
};
// Logs in to `host` (optional ":port") with TLS when offered (required
// with FTPTLS=require); a log-in that went out without TLS is said once a
// run (kPlainLogInFormat of online/connection.h). When the user name holds the account word
// kFolderAccount and the FTP folder setting does not begin with "NONE",
// changes into that folder below the log-in folder (a failed change is not
// looked at).
constexpr const char* kFolderAccount = "diroza3";
// The warning of a log-in sent in the clear ("%s" the FTP host): on
// standard error and in the running script's log; the status line, which
// shows about 70 characters, has it without the host.
constexpr const char* kPlainLogInFormat =
    "FTP LOG-IN TO %s SENT WITHOUT ENCRYPTION - set FTPTLS=require in servers.txt";
constexpr const char* kPlainLogInStatus = "FTP LOG-IN SENT WITHOUT ENCRYPTION - set FTPTLS=require in servers.txt";
FTPCONNECT ftpconnect(std::string_view host, std::string_view user, std::string_view password);

// Fetches `remote` of the session's folder into the local file (a logical
// path under the home folder) on a worker: it comes into a temporary name
// beside it, which takes the local name once it is whole. 1 fetched, 0
// failed; ftplasterror() then says why.
int getfileasync(platform::FtpSession* session, std::string_view remote, std::string_view local);
// The last error of this thread's last getfileasync: 0, kFtpErrorExtended
// or kFtpErrorTransfer.
int ftplasterror();

// Mode 3 closes the transfer layer and returns 1; any other mode closes and
// opens it again: 1 when it is open.
int resetinternet(int mode);

} // namespace online
