// FTP on libcurl: one session to a server (host, optional ":port", an
// account), the folder it works in, and the few operations the online
// services need of it: log in, the current folder, change folder, list a
// folder with sizes, ask whether a remote file can be opened, put and
// delete. Only net.cpp includes libcurl.
//
// A session is one libcurl handle whose control connection is kept between
// operations. It is used by one thread at a time: the online services hand
// it to the upload worker and take it back after the worker has ended.
//
// The account's password goes to libcurl only as an option (never in a
// URL), and libcurl's verbose output is off, so it is written nowhere.
//
// Callers: online/ftp.cpp.
#pragma once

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
};
FtpFailure ftpLastFailure();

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
                FtpSession** out);
// Ends the session and its connection; nullptr is allowed.
void ftpClose(FtpSession* s);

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

} // namespace platform
