// The FTP commands: the server settings (FTP USERNAME, FTP PASSWORD, FTP
// SERVER, HTTP SERVER, FTP ROOT), UPLOAD (plain or SMARTUPLOAD), DELETE FTP
// FILES and CREATE_ROADMAP.
//
// UPLOAD and DELETE FTP FILES work in passes over the local files of a
// folder until a pass has no failure: a lost connection is waited for, the
// session is opened again and the failed file goes in the next pass; a file
// the server refused stays out of the later passes and fails the command.
// A file goes up under its part name (online/ftp.h) and takes its own name
// once the server holds it whole.
//
// In the window only the user ends those waits; a run without a user
// (batch mode, the null window) gives a command up once it has taken
// kFtpHeadlessCommandSeconds in all, and says why in the log; a command
// given up (or, for CREATE_ROADMAP, one that could not log in, list or send
// the list) is a failed command of the run.
//
// When the settings host cannot be reached, the commands go on with the
// FTP settings that stand (the script's own FTP commands set them) and the
// log says so once a command.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "online/ftp.h"
#include "online/servers.h"
#include "online/services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/records.h"
#include "platform/runmode.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "shell/script/commands.h"
#include "shell/script/passwordwords.h"
#include "shell/script/script.h"

namespace shell {

FTPSCRIPTSTATE ftpscript;

namespace {

// ---- Small services ---------------------------------------------------------------

// The time text of the log lines: the 24-character calendar form and a line
// feed, from the program's clock.
std::string timetext() {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const platform::LocalTime t = platform::localNow();
    char text[40];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %02d:%02d:%02d %d\n", kDays[t.weekday % 7],
                  kMonths[(t.month + 11) % 12], t.day, t.hour, t.minute, t.second, t.year);
    return text;
}

void flushlog(std::FILE* log) {
    if (log) std::fflush(log);
}

// Text field 1 of the form up (the status field).
void showstatus(const std::string& text) {
    const int index = screen::findfield(screen::kPtText, 1);
    if (index < 0) return;
    screen::setfieldtext(index, text.c_str(), ' ');
    screen::drawfields();
}

void statusline(const char* text) { screen::printat(text, 0, 0, screen::kColourInfo); }

// The input pump once; true when the user clicked or pressed a key, then
// or before (an upload's pump leaves a click in the last-pick code, which
// the drain would clear before it looks at the queue).
bool useracted() {
    const bool before = screen::winshell.mousecode != 0;
    screen::grmouse(screen::kGrDrain);
    return before || screen::winshell.mousecode != 0;
}

// One run of a command: its log, its name in the log lines and, without a
// user, the moment it is given up (every FTP operation is cut there too)
// and the reason it would be given up for.
struct FTPRUN {
    FTPRUN(std::FILE* log, const char* name) : log(log), name(name) {
        if (!platform::waitsreturnatonce()) return;
        endms = platform::nowMs() + int64_t(ftpscript.headlessseconds) * 1000;
        platform::ftpLimits().endMs = endms;
    }
    ~FTPRUN() { platform::ftpLimits().endMs = 0; }
    FTPRUN(const FTPRUN&) = delete;
    FTPRUN& operator=(const FTPRUN&) = delete;

    std::FILE* log;
    const char* name;  // "UPLOAD", "DELETE", "CREATE_ROADMAP"
    int64_t endms = 0;  // 0: a user is there, no end
    std::string reason;  // empty: nothing failed before the end came
    std::set<std::string> refused;  // files whose request the server refused
};

// What the log says of why the last FTP operation failed; empty when it
// says nothing new (it ran into the command's end, or did not fail).
std::string failuretext(platform::FtpFailure f) {
    using platform::FtpFailure;
    switch (f) {
    case FtpFailure::Unreachable: return "SERVER NOT REACHED";
    case FtpFailure::NoAnswer: return "NO ANSWER FROM SERVER";
    case FtpFailure::Refused: return "LOG-IN REFUSED";
    case FtpFailure::Stalled: {
        const platform::FtpLimits& l = platform::ftpLimits();
        char text[100];
        std::snprintf(text, sizeof text,
                      "TRANSFER STALLED - LESS THAN %ld BYTES A SECOND FOR %ld SECONDS",
                      l.lowSpeedBytes, l.lowSpeedSeconds);
        return text;
    }
    case FtpFailure::Lost: return "CONNECTION LOST";
    case FtpFailure::Failed:
    case FtpFailure::TooLarge: return "REFUSED BY SERVER";
    case FtpFailure::Untrusted: return "SERVER NOT TRUSTED - NO TLS OR CERTIFICATE NOT TRUSTED";
    case FtpFailure::OutOfTime:
    case FtpFailure::None: break;
    }
    return {};
}

// Why the last connection check gave no session, for the log.
std::string checkfailuretext() {
    switch (online::lastcheck().fault) {
    case online::CHECKFAULT::SettingsNotReached: return "SETTINGS HOST NOT REACHED - NO FTP SERVER SET";
    case online::CHECKFAULT::Cancelled: return "CANCELLED BY USER";
    case online::CHECKFAULT::FtpRefused: return failuretext(platform::FtpFailure::Refused);
    default: return failuretext(platform::ftpLastFailure());
    }
}

// The connection check of a command, saying in the log when the settings
// host was not reached and the settings that stand were taken.
int commandcheck(const FTPRUN& r, int mode) {
    const int rc = scriptcalls.checkconnection(mode);
    if (!online::lastcheck().settingsstood) return rc;
    logformat(r.log, "%s SETTINGS HOST %s NOT REACHED - %s USES THE SCRIPT'S FTP SETTINGS\n",
              timetext().c_str(), online::hostport(online::servers().settingshost).c_str(), r.name);
    return rc;
}

// The reason of a failed step: the connection's trouble when its
// operation (by default the last one) had one, otherwise `refused` (what the
// server would not do).
std::string why(const std::string& refused, platform::FtpFailure f = platform::ftpLastFailure()) {
    if (f == platform::FtpFailure::Failed || f == platform::FtpFailure::None) return refused;
    return failuretext(f);
}

// Notes why the command failed this time (an empty text says nothing new).
void note(FTPRUN& r, const std::string& reason) {
    if (!reason.empty()) r.reason = reason;
}

// Notes the reason as note does; true when a run without a user has reached
// its end: the command is given up, logged with the reason.
bool givenup(FTPRUN& r, const std::string& reason) {
    note(r, reason);
    if (r.endms == 0 || platform::nowMs() < r.endms) return false;
    const char* said = r.reason.empty() ? "TIME LIMIT REACHED" : r.reason.c_str();
    commandfailed(r.log, "%s %s GIVEN UP AFTER %d SECONDS - %s\n", timetext().c_str(), r.name,
                  ftpscript.headlessseconds, said);
    flushlog(r.log);
    return true;
}

// Waits; without a user never past the command's end.
void waitseconds(const FTPRUN& r, int seconds) {
    int64_t ms = int64_t(seconds) * 1000;
    if (r.endms != 0) ms = std::max<int64_t>(0, std::min(ms, r.endms - platform::nowMs()));
    platform::sleepMs(ms);
}

// ---- Arguments --------------------------------------------------------------------

struct FOLDERARGS {
    std::string folder;  // local folder, ending in a backslash
    std::string mask;    // file mask
    std::string remote;  // remote folder, quotes dropped; may be empty
    bool smart = false;
};

FOLDERARGS folderargs(std::string_view args) {
    FOLDERARGS a;
    size_t pos = 0;
    while (pos < args.size() && args[pos] != ' ' && args[pos] != '\n') a.folder += args[pos++];
    auto word = [&](std::string& out, bool dropquotes) {
        while (pos < args.size() && args[pos] == ' ') pos++;
        for (; pos < args.size() && aboveblank(args[pos]); pos++)
            if (!(dropquotes && args[pos] == '"')) out += args[pos];
    };
    word(a.mask, false);
    word(a.remote, true);
    a.smart = args.find("SMARTUPLOAD") != std::string_view::npos;
    return a;
}


// ---- UPLOAD and DELETE FTP FILES -------------------------------------------------

enum class FTPJOB { Upload, Delete };

// After a failed file: opens the session again, waiting for the server as
// long as it takes (in the window) or the bound allows. False when the user
// cancelled or the command was given up: the command ends.
bool reconnect(FTPRUN& r, FTPJOB job, const std::string& file) {
    if (scriptcalls.checkconnection(online::kConnectOpen)) return true;
    logformat(r.log, "Link Failed %s - after %s\n", timetext().c_str(), file.c_str());
    flushlog(r.log);
    if (givenup(r, checkfailuretext())) return false;
    waitseconds(r, kFtpReconnectWaitSeconds);
    while (!scriptcalls.checkconnection(online::kConnectOpen)) {
        if (givenup(r, checkfailuretext())) {
            scriptcalls.checkconnection(online::kConnectClose);
            return false;
        }
        waitseconds(r, kFtpReconnectWaitSeconds);
        statusline("Please Reconnect - Waiting for CONNECTION...Please Wait");
        if (useracted()) {
            statusline("You have Cancelled the Reconnect");
            if (job == FTPJOB::Upload)
                logformat(r.log, "%s UPLOAD CANCELLED BY USER - WHILE RECONNECT IN PROGRESS\n",
                          timetext().c_str());
            screen::winshell.mousecode = 0;
            scriptcalls.checkconnection(online::kConnectClose);
            return false;
        }
    }
    return true;
}

// How a folder job ended: done, cancelled or given up (the script goes on),
// or the user asked to leave the program while it waited to connect.
enum class JOBEND { Over, LeaveProgram };

// How a step of a folder job's pass ended: the pass goes on, starts again
// (after the step's wait), or the job ends (as JOBEND says).
enum class STEP { On, Again, Over, LeaveProgram };

// The connection check of a pass: when the connection is not open, the
// wait of `counter` minutes for it (the pass then starts again), unless the
// command is given up.
STEP waitconnected(FTPRUN& r, int& counter) {
    if (commandcheck(r, online::kConnectOpen)) {
        counter = 1;
        return STEP::On;
    }
    if (givenup(r, checkfailuretext())) return STEP::Over;
    screen::showform(online::kNotOnlineForm, 1, screen::kFormShow);
    char text[80];
    std::snprintf(text, sizeof text, "Waiting for CONNECTION - %d Minutes...Please Wait", counter);
    for (int s = 0; s < counter * kFtpConnectWaitSeconds; s++) {
        statusline(text);
        waitseconds(r, 1);
        if (useracted()) return STEP::LeaveProgram;
    }
    counter = 1;
    return STEP::Again;
}

// The log-in of a pass and the change into the remote folder below the
// log-in folder; on a failure the connection is closed and the pass starts
// again after its wait, unless the command is given up.
STEP openfolder(FTPRUN& r, const SCRIPTLINE& l, const FOLDERARGS& a) {
    screen::showform(kFtpProgressForm, 1, screen::kFormShow);
    platform::FtpSession* session = online::ftpsession();
    if (!session) {
        scriptcalls.checkconnection(online::kConnectClose);
        showstatus("Unable to Connect to FTP Server");
        if (givenup(r, failuretext(platform::FtpFailure::Refused))) return STEP::Over;
        waitseconds(r, kFtpRetrySeconds);
        return STEP::Again;
    }
    std::string current;
    if (!platform::ftpCurrentFolder(session, current) || current.size() > kFtpFolderChars) {
        scriptcalls.checkconnection(online::kConnectClose);
        if (givenup(r, "NO CURRENT FOLDER FROM SERVER")) return STEP::Over;
        waitseconds(r, kFtpRetrySeconds);
        return STEP::Again;
    }
    if (current.empty() || current.back() != '/') current += '/';
    if (a.remote.empty()) return STEP::On;
    const std::string path = current + a.remote;
    if (platform::ftpChangeFolder(session, path)) return STEP::On;
    logformat(l.log, "%s FAILED to CHANGE FOLDER TO %s\n", timetext().c_str(), path.c_str());
    flushlog(l.log);
    const std::string reason = why("FAILED to CHANGE FOLDER TO " + path);
    scriptcalls.checkconnection(online::kConnectClose);
    if (givenup(r, reason)) return STEP::Over;
    waitseconds(r, kFtpFolderWaitSeconds);
    return STEP::Again;
}

// How one local file of a pass ended: done (the cancel is looked at),
// skipped (it is not), done after a failure and a new session, cut off by
// the user, or the job ends.
enum class FILEEND { Next, Skipped, Reconnected, Cancelled, Over };

// A failed file (`f`: why its operation failed): noted, shown and logged.
// A request the server answered with a refusal would only be refused again:
// the file is left out of the later passes (it stays in the local folder)
// and the command fails at its end. Any other failure marks the pass failed
// and opens the session again; the file goes in the next pass.
FILEEND filefailed(FTPRUN& r, const SCRIPTLINE& l, FTPJOB job, const std::string& name, bool& failed,
                   platform::FtpFailure f = platform::ftpLastFailure()) {
    const bool upload = job == FTPJOB::Upload;
    note(r, why((upload ? "FAILED TO UPLOAD " : "FAILED TO DELETE ") + name, f));
    const std::string text = timetext() + (upload ? " Failed to Upload " : " Failed to Delete ") + name;
    showstatus(text);
    logformat(l.log, "%s\n", text.c_str());
    flushlog(l.log);
    if (f == platform::FtpFailure::Failed) {
        r.refused.insert(name);
        return FILEEND::Next;
    }
    failed = true;
    if (!upload) scriptcalls.checkconnection(online::kConnectClose);
    return reconnect(r, job, name) ? FILEEND::Reconnected : FILEEND::Over;
}

// Uploads the local file `name` of the folder (a smart upload skips one the
// server has, and keeps the local files); the local file is deleted once up.
// The file goes up under its part name and is renamed once the server holds
// it whole, so a name in the remote folder is never a cut file (which a
// smart upload would skip for good); a put that failed or was cut off, or a
// refused rename, leaves no part behind.
FILEEND uploadfile(FTPRUN& r, const SCRIPTLINE& l, const FOLDERARGS& a, const std::string& name, bool& failed) {
    const std::string local = a.folder + name;
    const uint32_t size = platform::findstate.findsize;
    platform::FtpSession* session = online::ftpsession();
    showstatus("Uploading file - " + local);
    if (a.smart && platform::ftpFileExists(session, name)) return FILEEND::Skipped;
    const int64_t start = platform::clock().unixSeconds();
    const bool sent = scriptcalls.ftpputasync(session, local, online::partname(name), true, 0) != 0;
    platform::FtpFailure failure = platform::ftpLastFailure();
    // The user's click or key ended the transfer: the command ends.
    if (!sent && screen::winshell.mousecode != 0) {
        online::ftpputended(session, name, false);
        return FILEEND::Cancelled;
    }
    if (!online::ftpputended(session, name, sent, sent ? &failure : nullptr))
        return filefailed(r, l, FTPJOB::Upload, name, failed, failure);
    int64_t elapsed = platform::clock().unixSeconds() - start;
    if (elapsed <= 0) elapsed = 1;
    const double speed = double(size) / double(elapsed) / 1024.0 * 8.0;
    logformat(l.log, "%s Upload OK %s Completed at SPEED %2.1fkbs\n", timetext().c_str(), name.c_str(), speed);
    flushlog(l.log);
    showstatus("Uploading OK! " + local);
    if (!a.smart) platform::deleteFile(local);
    return FILEEND::Next;
}

// Deletes the file `name` from the server, when it is there, and the local
// file of the folder. A file the server would not delete keeps its local
// name, so a later run asks again: the local folder is the list of what is
// still to go from the server.
FILEEND deletefile(FTPRUN& r, const SCRIPTLINE& l, const FOLDERARGS& a, const std::string& name, bool& failed) {
    const std::string local = a.folder + name;
    platform::FtpSession* session = online::ftpsession();
    showstatus("Deleting file - " + local);
    if (platform::ftpFileExists(session, name)) {
        if (!platform::ftpDelete(session, name)) return filefailed(r, l, FTPJOB::Delete, name, failed);
        showstatus("Delete OK! " + local);
    }
    platform::deleteFile(local);
    return FILEEND::Next;
}

// Back into the remote folder on the session opened after a failure.
bool backintofolder(const FOLDERARGS& a) {
    platform::FtpSession* session = online::ftpsession();
    std::string again;
    return session && platform::ftpCurrentFolder(session, again) &&
           platform::ftpChangeFolder(session, (again.empty() || again.back() != '/' ? again + "/" : again) + a.remote);
}

// The pass over the local files of the folder's mask: STEP::On when it
// ended (`failed` set when a file failed), Over when the job ends.
STEP filepass(FTPRUN& r, const SCRIPTLINE& l, FTPJOB job, const FOLDERARGS& a, bool& failed) {
    platform::findstate.findpattern = a.folder + a.mask;
    platform::findfirst();
    for (; !platform::findended(); platform::findnext()) {
        const std::string name = platform::findstate.findname;
        if (name.find('.') == std::string::npos) break;
        if (name.size() <= 2 || r.refused.count(name)) continue;
        const FILEEND end =
            job == FTPJOB::Upload ? uploadfile(r, l, a, name, failed) : deletefile(r, l, a, name, failed);
        if (end == FILEEND::Over) return STEP::Over;
        if (end == FILEEND::Skipped) continue;
        if (end == FILEEND::Reconnected && !backintofolder(a)) {
            showstatus("Unable to Get Set Ftp folder after Reconnect - Initializing");
            break;
        }
        if (end == FILEEND::Cancelled || useracted()) {
            statusline("You have Cancelled the Transfer");
            logformat(l.log, "%s %s CANCELLED BY USER\n", timetext().c_str(), r.name);
            flushlog(l.log);
            screen::winshell.mousecode = 0;
            scriptcalls.checkconnection(online::kConnectClose);
            return STEP::Over;
        }
    }
    return STEP::On;
}

// A pass without a failure: said, logged, and the connection closed. When
// the server refused files on the way, the command fails, naming how many.
void folderdone(FTPRUN& r, const SCRIPTLINE& l, FTPJOB job, const FOLDERARGS& a) {
    if (!r.refused.empty()) {
        char text[400];
        std::snprintf(text, sizeof text, "%s FOLDER %s %s - THE SERVER REFUSED %d FILE(S)", timetext().c_str(),
                      a.folder.c_str(), job == FTPJOB::Upload ? "NOT UPLOADED" : "NOT DELETED FROM FTP SITE",
                      int(r.refused.size()));
        showstatus(text);
        commandfailed(l.log, "%s\n", text);
    } else if (job == FTPJOB::Upload) {
        showstatus("Success!! Folder Uploaded!!!");
        logformat(l.log, "%s FOLDER %s UPLOADED\n", timetext().c_str(), a.folder.c_str());
    } else {
        showstatus("Success!! Folder Files Deleted from FTP Folder!!!");
        logformat(l.log, "%s FOLDER %s Files Deleted from FTP Site\n", timetext().c_str(), a.folder.c_str());
    }
    flushlog(l.log);
    scriptcalls.checkconnection(online::kConnectClose);
    waitseconds(r, kFtpRetrySeconds);
}

// UPLOAD and DELETE FTP FILES: passes over the folder's files until one
// goes through without a failure, the user cancels or the command is given
// up.
JOBEND folderjob(const SCRIPTLINE& l, FTPJOB job) {
    const bool upload = job == FTPJOB::Upload;
    FTPRUN r{l.log, upload ? "UPLOAD" : "DELETE"};
    int& counter = upload ? ftpscript.uploadwaits : ftpscript.deletewaits;
    if (upload) commandcheck(r, online::kConnectSettings);
    FOLDERARGS a = folderargs(l.text.substr(l.at + l.keyword.size()));
    a.smart = upload && a.smart;

    for (;;) {
        bool failed = false;
        STEP step = waitconnected(r, counter);
        if (step == STEP::On) step = openfolder(r, l, a);
        if (step == STEP::On) step = filepass(r, l, job, a, failed);
        switch (step) {
        case STEP::On: break;
        case STEP::Again: continue;
        case STEP::Over: return JOBEND::Over;
        case STEP::LeaveProgram: return JOBEND::LeaveProgram;
        }
        if (!failed) {
            folderdone(r, l, job, a);
            return JOBEND::Over;
        }
        // The next pass logs in afresh, so it starts from the log-in folder
        // and not from the remote folder this pass changed into.
        scriptcalls.checkconnection(online::kConnectClose);
        if (givenup(r, "")) return JOBEND::Over;
    }
}

// The answer of a folder job to the loop: a user who left during the wait
// to connect ends the script, and the program after it.
FLOW jobflow(JOBEND end) {
    FLOW flow;
    if (end == JOBEND::LeaveProgram) flow.kind = FLOWKIND::LeaveProgram;
    return flow;
}

// ---- Settings ------------------------------------------------------------------------

// The value from one character after the opening quote that follows the
// keyword and a blank, up to the next double quote (or the line end).
void setserversetting(const SCRIPTLINE& l, std::string online::ONLINESTATE::*setting) {
    const size_t from = l.at + l.keyword.size() + 2;
    std::string_view value;
    if (from < l.text.size()) {
        value = std::string_view(l.text).substr(from);
        value = value.substr(0, value.find_first_of("\"\n"));
    }
    online::setserversetting(setting, value.substr(0, online::kServerSettingChars));
}

} // namespace

FLOW cmdftpusername(const SCRIPTLINE& l) {
    setserversetting(l, &online::ONLINESTATE::ftpuser);
    return {};
}
FLOW cmdftppassword(const SCRIPTLINE& l) {
    setserversetting(l, &online::ONLINESTATE::ftppassword);
    return {};
}
FLOW cmdftpserver(const SCRIPTLINE& l) {
    setserversetting(l, &online::ONLINESTATE::ftphost);
    return {};
}
FLOW cmdhttpserver(const SCRIPTLINE& l) {
    setserversetting(l, &online::ONLINESTATE::httphost);
    return {};
}
FLOW cmdftproot(const SCRIPTLINE& l) {
    setserversetting(l, &online::ONLINESTATE::ftproot);
    return {};
}

FLOW cmdupload(const SCRIPTLINE& l) { return jobflow(folderjob(l, FTPJOB::Upload)); }

FLOW cmddeleteftpfiles(const SCRIPTLINE& l) { return jobflow(folderjob(l, FTPJOB::Delete)); }

// ---- CREATE_ROADMAP -----------------------------------------------------------------------

FLOW cmdcreateroadmap(const SCRIPTLINE& l) {
    const std::string_view args = l.text.substr(l.at + l.keyword.size());
    const ROADMAPARGS a = roadmapargs(args);
    const std::string &server = a.word[0], &folder = a.word[3], &mask = a.word[4];
    // The log lines show the line with the password hidden.
    std::string line = hidepassword(l.text);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // Without all five words (or without a server) there is nothing to
    // connect to or to list: the line is refused and fails, and the script
    // goes on.
    if (!a.whole || server.empty()) {
        commandfailed(l.log, kScriptNotValid, int(line.size()), line.data());
        return {};
    }
    logformat(l.log, "Creating a Roadmap for %s\n", line.c_str() + std::min(line.size(), l.at + l.keyword.size()));

    using online::ONLINESTATE;
    online::setserversetting(&ONLINESTATE::ftphost, a.word[0].substr(0, online::kServerSettingChars));
    online::setserversetting(&ONLINESTATE::ftpuser, a.word[1].substr(0, online::kServerSettingChars));
    online::setserversetting(&ONLINESTATE::ftppassword,
                             a.word[2].substr(0, online::kServerSettingChars));

    FTPRUN r{l.log, "CREATE_ROADMAP"};
    while (!commandcheck(r, online::kConnectOpen)) {
        screen::grmouse(screen::kGrDrain);
        if (givenup(r, checkfailuretext())) return {};
        waitseconds(r, kRoadmapWaitSeconds);
    }
    platform::FtpSession* session = online::ftpsession();
    if (!session) {
        // Reached, but the log-in was refused.
        commandfailed(l.log, "%s Unable to Connect to FTP Server - %s\n", timetext().c_str(),
                      failuretext(platform::FtpFailure::Refused).c_str());
    } else {
        logtext(l.log, "Connection to Website Established\n");
        std::string current;
        if (platform::ftpCurrentFolder(session, current))
            logformat(l.log, "Current Path is %s\n", current.c_str());
        if (current.size() > kFtpFolderChars) current.resize(kFtpFolderChars);
        if (current.empty() || current.back() != '/') current += '/';
        logformat(l.log, "Current folder is %s\n", folder.c_str());
        if (!platform::ftpChangeFolder(session, current + folder)) {
            logtext(l.log, "No files found on Server\n");
        } else {
            logtext(l.log, "Logging Files on Server\n");
            std::vector<platform::FtpEntry> entries;
            if (!platform::ftpList(session, mask, entries)) {
                // A roadmap made of a failed listing would be empty and
                // replace the server's list: the old one stays.
                commandfailed(l.log, "Files on Server could not be listed - %s left as it was\n",
                              kRoadmapFile);
                scriptcalls.checkconnection(online::kConnectClose);
                return {};
            }
            const std::string localname = std::string("\\torvroot\\") + kRoadmapFile;
            std::FILE* roadmap = std::fopen(platform::realPath(localname).c_str(), "wb");
            (roadmap ? logformat : commandfailed)(l.log, "Local file %s %s for site %s/%s/%s\n",
                                                  kRoadmapFile, roadmap ? "created ok" : "creation failed",
                                                  server.c_str(), folder.c_str(), mask.c_str());
            if (roadmap) {
                for (const platform::FtpEntry& e : entries)
                    if (e.name.size() >= kRoadmapMinName && e.size >= kRoadmapMinSize)
                        std::fprintf(roadmap, "%s\r\n", e.name.c_str());
                std::fclose(roadmap);
            }
            // The new list goes up under its part name and is renamed over
            // the old one: the server's list stays as it was until the new
            // one is whole there.
            const bool sent = online::ftpputended(
                session, kRoadmapFile,
                roadmap && scriptcalls.ftpputasync(session, localname, online::partname(kRoadmapFile), true, 0));
            (sent ? logformat : commandfailed)(l.log, "%s %s for site %s/%s/%s\n", kRoadmapFile,
                                               sent ? "created" : "creation failed", server.c_str(),
                                               folder.c_str(), mask.c_str());
        }
    }
    scriptcalls.checkconnection(online::kConnectClose);
    return {};
}

} // namespace shell
