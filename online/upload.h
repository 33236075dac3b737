// The shared page upload: the vendor pages a download run fetched
// (online/vendorpages.h) go back to the maker's upload host, so that other
// users can take them from "/SHARED1/INFO/" on the download host, and the
// run's log "downloaded.fil" follows as a usage report.
//
// The download run writes the upload list "sharedfiles.inp" (line 1 the
// local folder "\torvroot\uploadfolder", line 2 "ftp://%s/SHARED1/INFO"
// with the upload host, then one file name a line) and starts
// `uploadsharedfiles` on a thread of its own. The thread:
//   - logs in to the upload host (UPLOADHOST) with the upload account of
//     "servers.txt" (UPLOADUSER, UPLOADPASSWORD) on an FTP session of its
//     own, and changes into the path of the list's "ftp://" address (below
//     the log-in folder, whatever host the address names);
//   - sends each listed file of at least kSharedMinBytes bytes and deletes
//     it once sent; a smaller file is left alone. Each file goes up as its
//     name with kSharedPartSuffix added and is renamed to its own name once
//     the server holds it whole (that name is deleted after a failed put
//     or a refused rename),
//     so a shared name never holds part of a page. A file that fails is tried
//     again after a reconnect, at most uploadlimits().fileTries times in
//     all, and then stays in the folder for the next run; reconnects are
//     bounded too (uploadlimits().reconnectTries, reconnectWaitMs apart),
//     and when they run out the rest of the list stays;
//   - sends "downloaded.fil", when it holds a byte, as
//     "%s!_%s_%d_%d_%s.txt" (the user identity and user name, each reduced
//     to a file-name part, the files sent, the 16-bit usage number, the
//     version number) and deletes it; deletes "sharedfiles.inp";
//   - notes whether a file it was to send stays (uploadleftfiles);
//   - clears the busy flag (onlinestate.uploadrunning) as its last act.
// List names are taken only when they are plain names of one file; the
// local folder must lie in the home folder.
//
// Without an upload account nothing is started: the pages stay in
// "uploadfolder" and the status line says so. The shared FTP settings of
// the connection check are neither read nor written, and the password goes
// only to the FTP layer.
//
// The thread ends early on the stop flag (onlinestate.uploadstop): between
// files, during a wait, and inside a transfer within about a second.
// stopupload() sets it and joins; the exit path calls it.
#pragma once

#include <cstdint>
#include <string>

#include "online/ftp.h"

namespace online {

constexpr const char* kSharedFilesList = "\\torvroot\\sharedfiles.inp";
constexpr const char* kSharedRemoteFormat = "ftp://%s/SHARED1/INFO";
constexpr const char* kSharedPagePattern = "\\torvroot\\uploadfolder\\*.HTM";
constexpr const char* kReportFormat = "%s!_%s_%d_%d_%s.txt";
constexpr int64_t kSharedMinBytes = 100;
// What a file is called on the server while it goes up.
constexpr const char* kSharedPartSuffix = kPartSuffix;

constexpr const char* kNoUploadAccountText =
    "NO UPLOAD ACCOUNT IN SERVERS.TXT...THE PAGES STAY IN THE UPLOADFOLDER";

// The bounds of an upload run. Changed only while no upload runs (tests
// shorten them).
struct UPLOADLIMITS {
    int fileTries = 3;           // sends of one file, the first included
    int reconnectTries = 3;      // log-ins in a row before the run gives up
    int reconnectWaitMs = 3000;  // between two log-ins
    int stopWaitMs = 10000;      // how long stopupload waits for the thread
};
UPLOADLIMITS& uploadlimits();

// Writes "sharedfiles.inp" naming every page of "uploadfolder"
// (kSharedPagePattern). The number named; 0 writes no list.
int writesharedlist();

// Whether the servers name an upload account.
bool haveuploadaccount();

// Starts the upload thread when no upload runs: false (nothing started,
// the status message shown) without an account, or while one runs.
bool startupload();

// The thread body that startupload starts.
void uploadsharedfiles();

// Asks a running upload to end and waits for it at most
// uploadlimits().stopWaitMs with the input pumped; then joins it. True when
// no upload runs afterwards; false when it outlived the wait (it is then
// left to end by itself).
bool stopupload();

// Waits for the running upload to end by itself (the download run's wait),
// with the input pumped; then joins it.
void waitforupload();

// Whether the last upload that ended left a listed page or the usage
// report unsent (a failed put or a refused rename, or the log-ins ran
// out); not after a stop asked for.
bool uploadleftfiles();

// The version text's number from the digits before its first '.' to its
// end ("2026.1"): what the usage report and the counting lists name.
std::string versionnumber();

// The name the usage report is sent under (the user name and usage number
// as startupload took them).
std::string reportname(int sent);

} // namespace online
