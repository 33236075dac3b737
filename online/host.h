// The hosting mode: the program serves the remote client application
// ZEZaz over TCP, one framed request (NETFRAME, online/exchange.h) and one
// framed reply per connection, until the program exits.
//
// Threads. The hosting thread (hoststart) listens on HOSTBIND of
// "servers.txt" (kHostBind: the loopback address, port kHostPort), publishes
// the address (publishaddress), takes connections by poll while one of
// kHostMaxConnections connection threads (started with the listener, kept
// until the hosting stops) is idle, and receives their requests itself, a
// few bytes at a time as they come, on all of them at once: only a whole
// request with a code to serve is handed to an idle connection thread, so a
// connection that sends part of a request and stops holds no thread and
// delays no one. A connection thread hands the request to the UI thread,
// then sends the reply it is handed back and closes. The UI thread (menu
// command 40192's
// loop) takes one request between passes of the input pump (hostpump) and
// runs the dispatcher there, so the handlers run one at a time over the
// program's state. Codes 10 to 12 resend the last reply; codes 0 and above
// 12 close without a reply; after code 9, as after every reply, the
// connection closes.
//
// Who is served (hostadmits), whatever address HOSTBIND names: a peer on
// this machine (its socket found here, or any loopback address) only when
// it is this program's user's: the protocol has no log-in, and any local
// user could connect. A peer on another machine only when HOSTALLOW names
// its address; HOSTALLOW is empty until the user fills it, and a wide
// HOSTBIND without it serves this machine's programs only (said on the
// status line). At most kHostMaxConnections whole requests are served at
// once; while they are, more connections wait in the listen queue until one
// ends. Of the connections whose requests are still coming in, one peer (an
// address, and on this machine the socket's user) keeps at most
// kHostPeerPending of those that began a request and stopped or have sent
// nothing for longer than HOSTLIMITS::graceMs since they were made while
// the peer sent nothing on any other either (a peer whose requests keep
// coming is a client sending, whose late requests are on their way): a
// connection beyond them closes one of its peer's unfinished ones (the
// oldest that began a request and stopped, else the oldest silent one), so
// a flood of connections that never finish their requests cannot keep
// anyone's next request out. A connection made no longer ago that has sent
// nothing yet is a request on its way, never closed so: a peer's many
// requests sent at once are each waited for. All peers keep at most
// kHostMaxPending: a connection beyond that bound closes one of the peer
// that keeps the most, the same way, or, while that peer's are all on
// their way, its oldest: a flood from one peer makes room out of its own,
// and the listener goes on taking connections, so the others' are taken at
// once. A connection is looked at before it is closed: bytes come on it
// since the last look keep it. A refused connection, and the unfinished
// requests closed for newer connections, are said on standard error once a
// peer and HOSTLIMITS::reportMs, with the count of those after the first.
//
// A script run for a remote request (code 7, the DOWNLOAD command) runs
// unattended: SYSTEM CMD is refused in it unless "servers.txt" holds
// HOSTSYSTEMCMD=yes, and the commands that start the hosting or wait are
// refused (the shell's script runner). A connection waits for its reply at
// most HOSTLIMITS::replyMs; then it gets its code's error reply and ends.
//
// Every wait is bounded: a connection that sends nothing within the idle
// time-out closes, as does one whose request, once its first byte came, is
// not whole (the header and the body) within the frame time-out; and every
// wait ends when the hosting stops (hoststop, at exit).
//
// Texts of the hosting and connection threads reach the status line
// through the UI thread (hostpump); failures also go to standard error.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "online/services.h"
#include "platform/net.h"

namespace online {

constexpr const char* kHostBind = "127.0.0.1";
constexpr int kHostPort = 9996;
// Connections beyond those being served wait in the listen queue.
constexpr int kHostBacklog = 64;
// Whole requests served at once (the connection threads).
constexpr int kHostMaxConnections = 8;
// Connections whose requests are still coming in: at most this many of one
// peer that may be closed for a newer one (begun and stopped, or silent past
// the grace bound), and this many in all (as many as the listen queue holds,
// for as many clients sending at once).
constexpr int kHostPeerPending = 4;
constexpr int kHostMaxPending = kHostBacklog;

// The request buffer: header at 0-2, body from 4, a zero after the body.
constexpr size_t kHostRequestBytes = 200;
constexpr size_t kHostRequestBodyBytes = kHostRequestBytes - 5;
// The reply buffer: header at 0-2 (length high, length low, code), body
// from 4.
constexpr size_t kHostReplyBodyBytes = 32050;
constexpr size_t kHostReplyBytes = 4 + kHostReplyBodyBytes + 1;

// Request codes: 1 to 9 have handlers; 10 to 12 resend the last reply;
// after kHostLastHandler the connection closes (as after every reply).
constexpr int kHostLastHandler = 9;
constexpr int kHostLastCode = 12;

// Texts.
constexpr const char* kHostingText = "ZEZaz Hosting Mode...Press F1 for More Info, Esc to Stop";
constexpr const char* kHostLocalOnlyText = "ZEZaz Hosting Mode for this computer only (no HOSTALLOW)...Esc to Stop";
// The same, when HOSTALLOW names only entries taken as too wide ("/0", which
// would serve every address).
constexpr const char* kHostTooWideText = "ZEZaz Hosting Mode for this computer only (HOSTALLOW too wide)...Esc to Stop";
// What F1 shows while hosting: the address listened on, whom it serves and
// the requests served.
constexpr const char* kHostInfoText = "HOSTING ON %u.%u.%u.%u:%d FOR %s - %d SERVED...Esc to Stop";
constexpr const char* kHostFailedText = "ZEZaz Hosting Failed - Reason %d";
constexpr const char* kSocketFailedText = "socket() failed, errno=%d";
constexpr const char* kBindFailedText = "bind() failed, errno=%d";
constexpr const char* kListenFailedText = "listen() failed, error =%d";
constexpr const char* kHostBindText = "ZEZaz Hosting Failed - HOSTBIND %s is not an address:port";
constexpr const char* kHostTitleText = "TVHost V: %ld";
constexpr const char* kConnTitleText = "ZEZaz V: %ld";

// The bounds of the hosting mode. Tests shorten them; changed only while
// no hosting runs.
struct HOSTLIMITS {
    int idleMs = 60000;        // a connection that sends nothing in this time closes
    int frameMs = 5000;        // a request not whole this long after its first byte closes its connection
    int graceMs = 50;          // a connection silent since it was made no longer than this is not closed for a newer one
    int endPauseMs = 2000;     // the hosting thread's pause before it ends unserved
    int pollMs = 50;           // how long one wait for a socket lasts
    int ftpWaitStepMs = 2000;  // the sleeps of the wait after a failed FTP log-in
    int ftpWaitSteps = 30;     // sleeps per minute of that wait
    int ftpFailPauseMs = 2000; // the pause after a failed FTP folder step
    int successPauseMs = 3000; // the pause after the upload's success message
    int replyMs = 300000;      // the longest a connection waits for its reply
    int reportMs = 60000;      // a peer's refusals, its refused requests and its unfinished requests closed, after the first are said once in this time, with their count
};
HOSTLIMITS& hostlimits();

// The hosting mode's state: shared by the UI thread, the hosting thread
// and the connection threads. Lives for the whole run; hoststop resets it.
struct HOSTSTATE {
    SHAREDFLAG<uint8_t> on = 0;         // hoststart ran: the 40192 loop pumps while it is set
    SHAREDFLAG<uint8_t> serving = 0;    // the hosting thread takes connections
    SHAREDFLAG<uint8_t> ended = 0;      // the hosting thread has ended
    SHAREDFLAG<uint8_t> busy = 0;       // the dispatcher runs a request
    SHAREDFLAG<int32_t> connections = 0;  // connections whose requests were taken for serving since the start
    SHAREDFLAG<int32_t> port = 0;       // the port listened on; 0 while none
    SHAREDFLAG<int32_t> served = 0;     // requests answered (tests, onlinetool)
    // Bound beyond the loopback with no HOSTALLOW: 1, or 2 when what it names
    // was refused as too wide.
    SHAREDFLAG<uint8_t> localonly = 0;
    // The hosting thread waits for a server of the address publishing:
    // 1 the page that tells the address (MYIPPAGE), 2 the FTP server, 3 the
    // settings host (the connection check before an upload).
    SHAREDFLAG<uint8_t> publishing = 0;
};
extern HOSTSTATE hoststate;

// The reply buffer: what the dispatcher fills, kept for the resend codes.
// UI thread only.
extern uint8_t hostreply[kHostReplyBytes];
// The reply's body length as the header holds it.
inline int hostreplylength() { return hostreply[0] << 8 | hostreply[1]; }
// Sets the reply: `n` bytes of `body` (cut to kHostReplyBodyBytes).
void sethostreply(const void* body, size_t n);

// The request handlers (online/hosthandlers.h): fills hostreply for the
// request of `code` (1..12; 10 to 12 leave the last reply); `request` is the
// request buffer (body from offset 4, a zero after it). The busy flag is set
// while a handler runs.
using HOSTDISPATCH = void (*)(int code, const uint8_t* request);
void hostdispatch(int code, const uint8_t* request);
// The error reply of a request of `code` (online/hosthandlers.h): what a
// request the UI thread did not answer in time gets.
std::string_view hosterrorreply(int code);
// The dispatcher the UI thread runs (hostdispatch unless a test sets another).
HOSTDISPATCH& hostdispatcher();
// Says on standard error that a request of `code` was refused, and `why`:
// for a request a peer sent, once a peer and period as the refused
// connections are (the first at once, naming the peer, the rest counted),
// so that no client can grow the log a line a request.
void hostsayrefused(int code, std::string_view why);

// The wager settings of the host (request code 6, hostwager), process-wide.
struct HOSTWAGER {
    char wager[36] = {};
    double amount = 0;
    int32_t races = 0;
    char target = 0;        // 'F' win percentage, 'E' ROI, 'G' bank roll
    int kind = 0;           // parsewager's result on the wager text
    float cost = 0;
};
extern HOSTWAGER hostwagerset;

// Starts the hosting mode from the UI thread: the editor-off switch and the
// hosting flag of the connection check set, the hosting thread started.
// 0 started (or already on), -1 when the thread could not be started (said
// with kHostFailedText).
int hoststart();
// The UI thread's part, between passes of the input pump: the texts and
// title the other threads left, then one waiting request run through the
// dispatcher and its reply handed back. True when a request was served.
bool hostpump();
// One connection's request and reply on an open socket (left open), the
// request received with the same bounds as the listener's: tests on a
// socket pair.
void hostserveon(int fd);
// Waits at most `ms` for work of hostpump (a request or a text): true when
// some came (or the hosting stops). UI thread, between pumps.
bool hostwait(int ms);
// Stops the hosting: the listener and every connection closed, the threads
// ended, the state reset, the editor-off switch as it was before the start.
// UI thread (the exit routine, the user's stop, tests, onlinetool).
void hoststop();

// The status text of the running hosting mode (kHostingText, or
// kHostLocalOnlyText), and what F1 shows (kHostInfoText filled in).
const char* hostmodetext();
std::string hostinfotext();

// Sleeps `ms` in short steps: false when the hosting stops meanwhile.
bool hostnap(int ms);
// The flag the publishing's fetch and FTP session are cancelled by: it
// holds true while the hosting stops, so a stop ends their waits within
// about a second.
const std::atomic<bool>* hostcancel();
// The server the publishing waits for as written (hoststate.publishing):
// the MYIPPAGE address, the FTP host or the settings host; empty when it
// waits for none.
std::string hostpublishserver();

// Shows `text` on the status line in `colour`: at once on the UI thread,
// else at its next hostpump. `error` also writes it to standard error.
void hoststatus(std::string_view text, uint8_t colour, bool error = false);

// ---- Who is served ----------------------------------------------------------------------

// A connection's peer as the admission sees it.
struct HOSTPEER {
    uint32_t address = 0;   // host order
    int port = 0;
    platform::TcpOwner where = platform::TcpOwner::Unknown;  // whether its socket is on this machine
    unsigned owner = 0;     // that socket's user (when found here)
};
// Whether the peer is served, by the rules above; `user` is this program's
// user, `allow` the HOSTALLOW list. `why` names the peer and any refusal.
bool hostadmits(const HOSTPEER& peer, unsigned user, std::string_view allow, std::string& why);
// How the listener learns a connection's peer (its address, and its
// socket's owner from the platform); tests set another. False when the
// peer cannot be named.
using HOSTPEERLOOKUP = bool (*)(int fd, HOSTPEER& peer);
HOSTPEERLOOKUP& hostpeerlookup();

// Parses "a.b.c.d[:port]" (no port: `defaultport`): false when it is not
// one. The address as a host-order number.
bool parsehostbind(std::string_view text, int defaultport, uint32_t& address, int& port);
// Whether `address` (host order) is in the list "a.b.c.d[/bits],..." (blanks
// allowed). `valid` is false when the list holds no usable entry; `toowide`
// (when given) is set when an entry was refused for a width of 0 bits.
bool inhostallow(std::string_view list, uint32_t address, bool& valid, bool* toowide = nullptr);

// ---- Address publishing ----------------------------------------------------------------

// The page that tells the public address: the marker before the address,
// and its longest text.
constexpr const char* kMyIpMarker = "<input type=\"text\" name=\"IP\" class=\"ip-lookup-box\" value=\"";
constexpr size_t kMyIpChars = 19;
constexpr size_t kMyIpPageBytes = 600000;
constexpr const char* kOldAddressFile = "\\torvroot\\oldipaddress.txt";
constexpr const char* kAddressFileFormat = "ZEZaz%s.txt";
constexpr const char* kAddressFolder = "ZEZaz/";
constexpr const char* kWaitingText = "Waiting for CONNECTION...Please Wait";
constexpr const char* kWaitingMinutesText = "Waiting for CONNECTION - %d Minutes...Please Wait";
constexpr const char* kNoFolderText = "Failed to Get FTP Directory Name from Server";
constexpr const char* kSetFolderText = "Failed to Set FTP Directory Name to Server";
constexpr const char* kUploadedText = "Success!! %s Uploaded!!!";

// The host's defaults, then, only when HOSTBIND is beyond loopback, the
// public address learned from MYIPPAGE and uploaded: 0 done (or nothing to
// tell on loopback), 1 when the address was not found or not uploaded.
int publishaddress();
// Fetches the URL the buffer holds into it (agent kHostAgent): the bytes
// read, 0 for an empty URL or a failure, or when the hosting stops
// meanwhile (hostcancel). A zero follows the bytes.
int readurl(char* buffer, size_t size);
// Adds 16 to every byte of the text up to its first zero but CR and LF.
void shiftline(char* text);
// The FTP session of the uploads: mode 3 closes it (1); any other mode
// closes and logs in to the settings' FTP server: 1 on success.
int hostftpsession(int mode);
// Uploads the file `local` of the home folder as `remote` into `folder`
// below the FTP log-in folder: 1 uploaded, 0 not (after the waits of a
// failed log-in).
int hostftpput(std::string_view local, std::string_view remote, std::string_view folder, bool quiet);

} // namespace online
