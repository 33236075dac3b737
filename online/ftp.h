// The FTP side of the online services: the shared FTP session that
// `checkconnection` opens and closes with the server settings of
// onlinestate, and the upload on a worker thread, `ftpputasync`.
//
// The server settings file is not fetched: mode 2 only opens the session,
// mode 4 does nothing.
//
// UI thread only, but for the worker that ftpputasync starts and ends.
#pragma once

#include <string>
#include <string_view>

#include "platform/net.h"

namespace online {

constexpr int kConnectOpen = 2;      // open the FTP session (0: the server cannot be reached)
constexpr int kConnectClose = 3;     // close it
constexpr int kConnectSettings = 4;  // fetch the server settings again

// Mode 2: when a session is open and still answers, 1; otherwise a new
// session is opened with the server settings: 1 when the server was
// reached (the session is open when the log-in succeeded, else there is
// none), 0 when it could not be reached. Mode 3 closes the session and
// returns 1; mode 4 returns 1.
int checkconnection(int mode);

// The shared FTP session; nullptr when none is open.
platform::FtpSession* ftpsession();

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
