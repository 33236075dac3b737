// HTTP and FTP on libcurl. HTTP: one GET of one URL, opened and then read
// in pieces into the caller's memory (http and https only). FTP: one session
// to a server (host, optional ":port", an account), the folder it works in,
// and the few operations the online services need of it: log in, the
// current folder, change folder, list a folder with sizes, ask whether a
// remote file can be opened, get, put and delete. Only net.cpp includes
// libcurl.
//
// Security, the same for every transfer: certificates and host names are
// always checked (a certificate file only adds trust to the system's), no
// proxy is taken from the environment, an https fetch is never redirected
// to http, redirects go only to http or https and only so many times, and
// an FTP log-in takes TLS when the server offers it (or fails without it
// when the caller requires it).
//
// A session is one libcurl handle whose control connection is kept between
// operations. It is used by one thread at a time: the online services hand
// it to the upload worker and take it back after the worker has ended.
//
// The account's password goes to libcurl only as an option (never in a
// URL), and libcurl's verbose output is off, so it is written nowhere.
//
// Callers: online/transfer.cpp, online/ftp.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A connection that has not come up in this time fails; a server that does
// not answer a command in kFtpResponseSeconds fails; a transfer that moves
// less than kFtpLowSpeedBytes a second for kFtpLowSpeedSeconds is stalled
// and fails. So no operation hangs on a dead, silent or stalled server.
constexpr long kFtpConnectSeconds = 30;
constexpr long kFtpLowSpeedBytes = 1024;
constexpr long kFtpLowSpeedSeconds = 20;
constexpr long kFtpResponseSeconds = 60;

// The bounds every operation runs under: the ones above, and the moment a
// caller's whole job must end (an operation still going then fails).
struct FtpLimits {
    long connectSeconds = kFtpConnectSeconds;
    long responseSeconds = kFtpResponseSeconds;
    long lowSpeedBytes = kFtpLowSpeedBytes;
    long lowSpeedSeconds = kFtpLowSpeedSeconds;
    int64_t endMs = 0;  // on the program's clock (platform::nowMs); 0: no end
};
// The limits of this process's operations. Changed only between
// operations, by the thread that starts them (tests shorten them).
FtpLimits& ftpLimits();

// Why the last operation that ended failed.
enum class FtpFailure : uint8_t {
    None,
    Unreachable,  // no connection: name, refused or timed-out connect
    NoAnswer,     // connected, but a command got no answer in time
    Refused,      // the log-in was refused
    Stalled,      // a transfer moved too little for too long
    Lost,         // the connection broke
    OutOfTime,    // the job's end (FtpLimits::endMs) came first
    Failed,       // the server refused the request
    Untrusted,    // TLS was required and not offered, or the certificate is not trusted
    TooLarge,     // a file got bigger than the get allowed
};
FtpFailure ftpLastFailure();

// How a session protects its log-in and its transfers.
enum class FtpTls : uint8_t {
    WhenOffered,  // TLS when the server offers it, else plain
    Required,     // no TLS, no session
};
struct FtpSecurity {
    FtpTls tls = FtpTls::WhenOffered;
    std::string cafile;  // certificates trusted besides the system's; empty: none
    // When set, the log-in ends soon (within a second or so), failing, once
    // *cancel holds true, and so do the session's later operations (as
    // ftpCancelOn). The flag must outlive the session.
    const std::atomic<bool>* cancel = nullptr;
};

struct FtpSession;

// How a log-in ended.
enum class FtpOpen : uint8_t {
    Ok,           // logged in; the session is returned
    Unreachable,  // the server could not be reached (name, connection, time-out)
    Refused,      // reached, but the log-in or the first exchange failed
};

// Connects to `host` ("name" or "name:port") and logs in. On Ok `*out` is
// the new session; otherwise it is nullptr.
FtpOpen ftpOpen(std::string_view host, std::string_view user, std::string_view password,
                FtpSession** out, const FtpSecurity& security = {});
// Ends the session and its connection; nullptr is allowed.
void ftpClose(FtpSession* s);
// Whether the session's log-in went over TLS (false for nullptr).
bool ftpEncrypted(const FtpSession* s);
// Whether libcurl, which every HTTP and FTP call goes through, can be
// loaded (it is, on the first call): false on a machine without it, where
// every such call fails.
bool netLibraryLoaded();
// Whether the last ftpOpen that ended sent its password without TLS, the
// log-in accepted or refused.
bool ftpLastPasswordPlain();
// Makes the session's later operations end soon (within a second or so)
// once *flag holds true, failing; nullptr takes the flag away. The flag
// must outlive the session's operations.
void ftpCancelOn(FtpSession* s, const std::atomic<bool>* flag);
// The flag the session's operations end on (nullptr: none).
const std::atomic<bool>* ftpCancelFlag(const FtpSession* s);

// The folder the session works in: the server's folder after log-in, then
// the last folder changed into. False when the server did not tell it.
bool ftpCurrentFolder(FtpSession* s, std::string& folder);
// Changes into `folder` (absolute, as the server writes folders); false
// when the server refuses it, and the session stays where it was.
bool ftpChangeFolder(FtpSession* s, std::string_view folder);

struct FtpEntry {
    std::string name;
    int64_t size = 0;
};
// The files of the current folder whose names match `mask` (the wildcard
// rules of matchWildcard), asked fresh of the server; folders are not
// files and are left out. False when the listing failed.
bool ftpList(FtpSession* s, std::string_view mask, std::vector<FtpEntry>& out);

// Whether `name` in the current folder can be opened for reading.
bool ftpFileExists(FtpSession* s, std::string_view name);
// Sends the local file (a path of this machine) as `name` in the current
// folder; `binary` false sends text. True when the server has it whole.
bool ftpPut(FtpSession* s, const std::string& localRealPath, std::string_view name, bool binary);
// Deletes `name` in the current folder.
bool ftpDelete(FtpSession* s, std::string_view name);
// Renames `from` to `to` in the current folder (a file under `to` is
// replaced, as the server's rename does).
bool ftpRename(FtpSession* s, std::string_view from, std::string_view to);

// The largest file an FTP get takes: a server sending more is cut off and
// the get fails (TooLarge).
constexpr int64_t kFtpGetMaxBytes = int64_t(256) << 20;
// Fetches `name` of the current folder into the local file (a path of this
// machine), a temporary made anew (createRealTempFile) and synced once
// written; binary. True when the whole file came; on failure the local file
// may hold part of it (callers fetch into a temporary name and rename it).
bool ftpGet(FtpSession* s, std::string_view name, const std::string& localRealPath,
            int64_t maxBytes = kFtpGetMaxBytes);

// ---- HTTP -------------------------------------------------------------------

// A connection that has not come up in connectSeconds fails; a fetch that
// moves less than lowSpeedBytes a second for lowSpeedSeconds is stalled and
// fails, and so does one that has not ended after totalSeconds. At most
// `redirects` redirects are followed.
constexpr long kHttpConnectSeconds = 20;
constexpr long kHttpLowSpeedBytes = 1;
constexpr long kHttpLowSpeedSeconds = 30;
constexpr long kHttpTotalSeconds = 600;
constexpr long kHttpRedirects = 5;
struct HttpLimits {
    long connectSeconds = kHttpConnectSeconds;
    long lowSpeedBytes = kHttpLowSpeedBytes;
    long lowSpeedSeconds = kHttpLowSpeedSeconds;
    long totalSeconds = kHttpTotalSeconds;
    long redirects = kHttpRedirects;
};

// One GET. A URL without a scheme is http.
struct HttpRequest {
    std::string url;
    std::string agent;   // the User-Agent text
    std::string cafile;  // certificates trusted besides the system's; empty: none
    HttpLimits limits;
    // When set, the fetch ends soon (within kHttpPollMs or so), failing,
    // once *cancel holds true. The flag must outlive the stream.
    const std::atomic<bool>* cancel = nullptr;
};

// Why the last HTTP operation that ended failed (on whichever thread).
enum class HttpFailure : uint8_t {
    None,
    Unreachable,  // name, refused or timed-out connect
    Status,       // the server answered with status 400 or above
    Refused,      // a scheme other than http/https, a redirect not allowed, too many
    Untrusted,    // the certificate or the host name did not check out
    Stalled,      // too little came for too long, or the fetch ran out of time
    Lost,         // the connection broke before the body was whole
};
HttpFailure httpLastFailure();

struct HttpStream;
// Sends the request and waits for the answer to begin (its first bytes, or
// its end). nullptr when it failed. A stream is used by one thread at a
// time; it may pass from one thread to another between calls.
HttpStream* httpOpen(const HttpRequest& request);
// Moves up to `n` bytes of the body into `dest`; `*got` is 0 once the body
// has ended. False when the fetch failed (the stream stays failed).
bool httpRead(HttpStream* s, char* dest, size_t n, size_t* got);
// Ends the fetch; nullptr is allowed.
void httpClose(HttpStream* s);

} // namespace platform

namespace platform {

// ---- TCP client ---------------------------------------------------------------
// One IPv4 stream socket, non-blocking from its creation: a connect is
// started and completes later (the window reports it, watchSocket), sends
// and receives never wait. A send never raises SIGPIPE. Callers:
// online/exchange.cpp.

// How a connect start ended.
enum class TcpStart : uint8_t {
    Started,     // connecting (or connected); the socket is returned
    Unresolved,  // the name did not resolve
    Failed,      // no socket, or the connect failed at once (refused)
};
// Starts a connect to `address` (dotted digits, else a name resolved to
// IPv4) and `port`. `*error` is the system's error number of a failure.
TcpStart tcpConnect(std::string_view address, int port, int* fd, int* error);
// Results of tcpSend and tcpRecv besides a byte count.
constexpr long kTcpWouldBlock = -1;
constexpr long kTcpFailed = -2;
// Sends up to `n` bytes: the count sent, kTcpWouldBlock or kTcpFailed.
long tcpSend(int fd, const void* data, size_t n);
// Receives up to `n` bytes: the count, 0 when the peer closed,
// kTcpWouldBlock or kTcpFailed.
long tcpRecv(int fd, void* data, size_t n);
// Waits at most `ms` for the socket to become writable (or readable):
// true when it is (or has failed, which the next call then tells).
bool tcpWait(int fd, bool writable, int ms);
// The error a connect ended with (0: connected or still going).
int tcpError(int fd);
// Closes a socket that no window watches.
void tcpClose(int fd);

} // namespace platform

namespace platform {

// ---- TCP server ---------------------------------------------------------------
// A listening IPv4 socket and the connections it takes, non-blocking like
// the client's; a caller waits for them with tcpWait (readable: a
// connection is waiting, or bytes are). Callers: online/host.cpp.

// How a listen ended; `*error` holds the system's error number of a failure.
enum class TcpListen : uint8_t {
    Listening,  // the socket is returned
    NoSocket,   // no socket could be made
    NoBind,     // the address or port could not be bound
    NoListen,   // the listen itself failed
};
// Binds `address` (dotted IPv4 digits) and `port` (0: a free one) and
// listens with `backlog`.
TcpListen tcpListen(std::string_view address, int port, int backlog, int* fd, int* error);
// The local port a socket is bound to; 0 when unknown.
int tcpLocalPort(int fd);
// Takes one waiting connection: its socket, or -1 when none was waiting or
// the accept failed (`*error` then holds why; 0 for none waiting).
int tcpAccept(int listenfd, int* error);
// How long no byte has come on a connection, in milliseconds: since its
// last byte, or, when none came, since the connection was made (while it
// waited to be taken too); -1 when the platform cannot tell. At least that
// long, never more: the kernel counts in ticks of its clock (kTcpSilentTickMs
// at the coarsest), and a count of ticks can tell up to one tick more than
// the time that passed.
constexpr int kTcpSilentTickMs = 10;
int tcpSilentMs(int fd);
// The peer's IPv4 address as dotted digits and its port; false when the
// peer cannot be named.
bool tcpPeerAddress(int fd, std::string& address, int& port);
// Whose the peer's end of a connection is.
enum class TcpOwner : uint8_t {
    Found,    // a socket of this machine: its owner is returned
    NotHere,  // no socket of this machine (a peer on another machine, or one that has gone)
    Unknown,  // the kernel could not be asked, or no process holds the socket any more
};
// The user that owns the peer's end of a connection on this machine: one
// exact lookup of the kernel's socket by the connection's four addresses
// and ports (the peer's socket is bound at our peer's address and connected
// to ours).
TcpOwner tcpPeerOwner(int fd, unsigned& uid);
// The user this process runs as.
unsigned currentUser();

// One socket of a wait on several: `ready` is set when it is readable (a
// connection is waiting, or bytes are), or has closed or failed, which the
// next receive tells.
struct TcpWatch {
    int fd = -1;
    bool ready = false;
};
// Waits at most `ms` for any of the `n` sockets of `watch`: how many are
// ready (0 when none became so in the time). The host's listener waits so
// on its listening socket and every connection whose request is coming in.
int tcpWaitAny(TcpWatch* watch, size_t n, int ms);

} // namespace platform
