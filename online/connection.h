// The connection check: the one gate in front of every exchange with the
// maker's servers. It fetches the server settings file from the settings
// host (the first check of a run, and every check in mode 4), keeps the
// settings in onlinestate, and opens the FTP session that the history,
// update and server-file downloads and the script's FTP commands then use.
//
// The settings file, "meterobj.txt" on the settings host, is read in memory
// and never written: it holds the FTP password. Its lines 10 to 15 and 18,
// each byte shifted by +16, give the maker's TCP server, the FTP user name,
// password and host, the download host, the per-user FTP folder and a
// message page:
//   - fewer than ten lines: nothing is taken;
//   - a tenth line without a line end: only the maker's server is taken;
//   - lines 11 to 15 are cut at their line end; the last line of the text
//     runs to its end; a line not there leaves its setting as it was;
//   - outside developer mode the FTP folder is "NONE";
//   - line 18, when it ends in a line end, is the message page; one on the
//     maker's web site sets updatestate 2 (the message notice).
// Every line is cut to kServerSettingLineChars characters.
//
// While the settings host cannot be reached:
//   - settings of this run already stand (an FTP or download host, set by
//     an earlier fetch or by a script's FTP commands): after one try the
//     check goes on with them, as if they had come, and says so in
//     lastcheck() (a nightly script uploads to its own FTP server when the
//     maker's settings host is down or a placeholder);
//   - with a user (on the UI thread of a run that waits for one) the fwall
//     notice stays up and the fetch is tried again every
//     kSettingsRetrySeconds, with the input pumped; Esc, the right button or
//     a click ends the wait: the check returns 0 with the status line
//     naming the host not reached and "servers.txt" (notreachedtext of
//     online/transfer.h);
//   - without a user (platform::waitsreturnatonce), and on any thread but
//     the UI thread, the check gives up after kSettingsHeadlessTries tries
//     and returns 0.
//
// Each thread has its own FTP session (the UI thread's, an upload thread's);
// only the UI thread's check shows its messages and the notice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "online/transfer.h"
#include "platform/net.h"

namespace online {

constexpr int kConnectTest = 1;      // the status-line test: fetch when due, open the FTP session
constexpr int kConnectOpen = 2;      // the same without messages of its own
constexpr int kConnectClose = 3;     // fetch when due, close the FTP session (after a
                                     // wait the user ended: close only)
constexpr int kConnectSettings = 4;  // fetch the server settings again

// The notice shown while the settings host cannot be reached.
constexpr const char* kFirewallForm = "\\torvroot\\fwall.tmp";
constexpr const char* kSettingsPath = "/meterobj.txt";
constexpr size_t kSettingsBytes = 1500;
constexpr int kSettingsRetrySeconds = 5;
constexpr int kSettingsHeadlessTries = 3;

constexpr const char* kTestingText = "Testing Your Internet Connection...Please Wait";
constexpr const char* kNotConnectedText = "You Are not Connected to the Internet";
constexpr const char* kConnectedText = "Torvane Connected to Ostrevik WebSite - Please Continue";

// How the last check of this thread went.
enum class CHECKFAULT : uint8_t {
    None,                // settings had, and the session open where asked for
    SettingsNotReached,  // the settings host was not reached and no settings stood
    Cancelled,           // the user ended the wait for the settings host
    FtpNotReached,       // the FTP server was not reached
    FtpRefused,          // reached, the log-in refused (ftpsession() is nullptr)
};
struct CHECKRESULT {
    CHECKFAULT fault = CHECKFAULT::None;
    // The settings host was not reached and the settings that stood were
    // taken (see above).
    bool settingsstood = false;
};
// The last check of this thread.
CHECKRESULT lastcheck();
// Whether the user ended the last check's wait: the command then goes back
// where it came from, saying nothing more.
inline bool checkcancelled() { return lastcheck().fault == CHECKFAULT::Cancelled; }

// The notice of a check that gave no connection: the "notonline" form,
// held for the user's choice, unless the user ended the wait for the
// settings host (the status line already says what was not reached, and
// the command goes back to where it came from).
void shownotonline();

// Whether a user can end the check's waits: connectionuser of
// online/transfer.h, which every wait for a server asks.

// How a probe of one address ended.
enum class PROBED : uint8_t { Reached, NotReached, Cancelled };
// The longest a probe waits for an answer to begin.
constexpr int kProbeSeconds = 5;
// Asks once for `url` and keeps nothing of the answer: Reached when an
// answer began with a status below 400 within kProbeSeconds (the shorter
// time-outs of httplimits() hold too). With a user on the UI thread the
// input is pumped meanwhile, and Esc, the right button or a click ends the
// wait at once (Cancelled; the pick is taken); without one only the time
// ends it.
PROBED probeurl(const std::string& url);

// Returns 1 (settings read and, where the mode asks for it, the FTP session
// open) or 0 (no FTP session):
//   1, 2: fetch the settings while they are pending; close any session of
//         this thread and open a new one; 1 when the server was reached
//         (a refused log-in leaves no session: ftpsession() is then
//         nullptr), 0 when it was not or the settings could not be had.
//         Mode 1 says so on the status line.
//   3:    fetch while pending; close the session; 1.
//   4:    fetch now; the first check of a run returns 1 after it, later
//         ones go on as mode 1 without its first message.
// While the hosting mode runs (onlinestate.hostrunning) every check
// fetches and returns 1 after it, opening nothing.
int checkconnection(int mode);

// This thread's FTP session of the check; nullptr when none is open.
platform::FtpSession* ftpsession();

// Takes the settings out of the text of a settings file (see above).
void readserversettings(const char* text, size_t bytes);

} // namespace online
