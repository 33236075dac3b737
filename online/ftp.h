// The FTP side of the online services: the upload of one file on a worker
// thread, `ftpputasync`, which the script's FTP commands call with the
// session of the connection check (online/connection.h).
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
// until the worker ends; a click or key that came meanwhile is left in the
// last-pick code. Non-zero on success. The session belongs to the worker
// while it runs.
int ftpputasync(platform::FtpSession* session, std::string_view local, std::string_view remote,
                bool binary, int zero);

} // namespace online
