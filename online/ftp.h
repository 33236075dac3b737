// The FTP side of the online services: the upload of one file on a worker
// thread, `ftpputasync`, which the script's FTP commands call with the
// session of the connection check (online/connection.h), and the name a
// file goes up under until the server holds it whole.
//
// UI thread only, but for the worker that ftpputasync starts and ends.
#pragma once

#include <string>
#include <string_view>

#include "online/connection.h"
#include "platform/net.h"

namespace online {

// How often the caller's input pump runs while an upload goes on.
constexpr int kUploadPumpMs = 50;

// Uploads the local file (a logical path) as `remote` in the session's
// folder on a worker thread, running the input pump every kUploadPumpMs
// until the worker ends; a click or key that comes meanwhile ends the
// transfer within a second or so (the upload then fails) and is left in
// the last-pick code. Non-zero on success. The session belongs to the
// worker while it runs.
int ftpputasync(platform::FtpSession* session, std::string_view local, std::string_view remote,
                bool binary, int zero);

// A file goes up as its name with kPartSuffix added and takes its own name
// only once the server holds it whole, so no one fetches part of a file
// under its real name and a name that is there is never a cut file.
constexpr const char* kPartSuffix = ".part";
// Where a server refuses to rename onto a name it holds, the file there
// waits under its name with this added while the new one takes the name.
constexpr const char* kAsideSuffix = ".old";
std::string partname(std::string_view remote);
// Ends a put sent as partname(remote): when `sent`, renames it to `remote`
// (replacing a file of that name, through kAsideSuffix where the server
// refuses to rename onto it); when the put failed or the rename was
// refused, deletes it. True when `remote` now holds the whole file;
// `renamefailure`, when given, is set to why a rename tried failed.
bool ftpputended(platform::FtpSession* session, std::string_view remote, bool sent,
                 platform::FtpFailure* renamefailure = nullptr);

} // namespace online
