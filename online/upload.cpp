#include "online/upload.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "online/ftp.h"
#include "online/servers.h"
#include "online/services.h"
#include "online/transfer.h"
#include "online/vendorpages.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "screen/fields.h"
#include "screen/input.h"
#include "screen/winshell.h"

namespace online {

namespace {

constexpr size_t kListLineChars = 255;
constexpr int kStopPumpMs = 50;

UPLOADLIMITS limits;

// Who the usage report names, taken on the UI thread before the thread starts.
struct REPORTWHO {
    std::string username;
    int32_t usage = 0;
} who;

// The thread and what wakes its waits early.
std::thread uploader;
std::mutex waitlock;
std::condition_variable woken;
std::atomic<bool> stopping{false};  // the transfer layer's cancel flag
std::atomic<bool> leftbehind{false};  // the last run left a file it was to send

bool stopasked() { return onlinestate.uploadstop || stopping.load(); }

// Waits `ms` unless the stop flag comes first. False when it came.
bool waitunlessstopped(int ms) {
    std::unique_lock<std::mutex> hold(waitlock);
    return !woken.wait_for(hold, std::chrono::milliseconds(ms), [] { return stopasked(); });
}

// One run's connection: its own copy of the servers, its own session.
class UPLOADRUN {
public:
    explicit UPLOADRUN(std::string remotepath) : s_(servers()), path_(std::move(remotepath)) {}
    ~UPLOADRUN() { uploadsession(3); }
    UPLOADRUN(const UPLOADRUN&) = delete;
    UPLOADRUN& operator=(const UPLOADRUN&) = delete;

    // 2 logs in and changes into the remote path; 3 closes. 1 when
    // connected (2) or closed (3), else 0.
    int uploadsession(int mode) {
        if (session_) {
            platform::ftpClose(session_);
            session_ = nullptr;
        }
        if (mode == 3) return 1;
        FTPCONNECT c = ftpconnect(s_.uploadhost, s_.uploaduser, s_.uploadpassword);
        session_ = c.session;
        if (!session_) return 0;
        platform::ftpCancelOn(session_, &stopping);
        std::string folder;
        if (!path_.empty()) {
            if (!platform::ftpCurrentFolder(session_, folder)) return uploadsession(3), 0;
            if (folder.empty() || folder.back() != '/') folder += '/';
            if (!platform::ftpChangeFolder(session_, folder + path_)) return uploadsession(3), 0;
        }
        return 1;
    }

    // Connects again after a failure: at most reconnectTries log-ins,
    // reconnectWaitMs apart. False when they ran out or a stop came.
    bool reconnect() {
        for (int tries = 0; tries < limits.reconnectTries && !stopasked(); tries++) {
            if (tries > 0 && !waitunlessstopped(limits.reconnectWaitMs)) return false;
            if (uploadsession(2) == 1) return true;
        }
        return false;
    }

    bool connected() const { return session_ != nullptr; }

    // 1 sent, -1 failed. The file goes up under a name of its own and takes
    // its real name only once the server holds it whole, so another user
    // never fetches half a page; after a failed put or a refused rename
    // that name is deleted.
    int uploadfile(const std::string& local, const std::string& remote) {
        if (!session_) return -1;
        const bool sent = platform::ftpPut(session_, platform::realPath(local), partname(remote), true);
        return ftpputended(session_, remote, sent) ? 1 : -1;
    }

private:
    SERVERS s_;
    std::string path_;
    platform::FtpSession* session_ = nullptr;
};

// A list name that is one plain file name.
bool plainname(const std::string& name) {
    return platform::listableName(name) && name != "." && name != ".." &&
           name.find(':') == std::string::npos && name.find("..") == std::string::npos;
}

// The path of an "ftp://host/path" address ("" for the log-in folder);
// false when the text is not one.
bool remotepath(const std::string& address, std::string& path) {
    const std::string scheme = "ftp://";
    if (address.compare(0, scheme.size(), scheme) != 0) return false;
    const size_t slash = address.find('/', scheme.size());
    path = slash == std::string::npos ? "" : address.substr(slash + 1);
    while (!path.empty() && path.back() == '/') path.pop_back();
    for (size_t at = 0; at <= path.size();) {  // each part a plain name
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (!plainname(path.substr(at, end - at))) return false;
        at = end + 1;
    }
    return true;
}

int64_t filesize(const std::string& path) {
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) return -1;
    const int64_t size = platform::fileSize(fd);
    platform::closeFile(fd);
    return size;
}

void sharefiles() {
    std::FILE* list = std::fopen(platform::realPath(kSharedFilesList).c_str(), "r");
    if (!list) return;
    std::vector<std::string> lines;
    char line[kListLineChars + 2];
    while (std::fgets(line, sizeof line, list)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        lines.push_back(text);
    }
    std::fclose(list);
    std::string path;
    if (lines.size() < 2 || !platform::isUnderHome(lines[0]) || !remotepath(lines[1], path)) return;
    const std::string& folder = lines[0];

    UPLOADRUN run(path);
    int sent = 0;
    bool gaveup = false;
    bool left = false;  // a file to send that stays
    for (size_t i = 2; i < lines.size() && !gaveup && !stopasked(); i++) {
        const std::string& name = lines[i];
        if (!plainname(name)) continue;
        const std::string local = folder + "\\" + name;
        if (filesize(local) < kSharedMinBytes) continue;
        for (int tries = 0; tries < limits.fileTries && !stopasked(); tries++) {
            if (!run.connected() && !run.reconnect()) {
                gaveup = true;
                break;
            }
            if (run.uploadfile(local, name) == 1) {
                sent++;
                platform::deleteFile(local);
                break;
            }
            run.uploadsession(3);  // a failure: the next try logs in anew
        }
        if (platform::fileExists(local)) left = true;
    }
    if (gaveup) left = true;
    if (!gaveup && !stopasked() && filesize(kDownloadedLog) >= 1) {
        if ((run.connected() || run.reconnect()) && run.uploadfile(kDownloadedLog, reportname(sent)) == 1)
            platform::deleteFile(kDownloadedLog);
        else
            left = true;
    }
    platform::deleteFile(kSharedFilesList);
    leftbehind = left && !stopasked();
}

} // namespace

std::string versionnumber() {
    // The version text from the digits before its first '.' to its end.
    const std::string text = screen::kVersionText;
    const size_t dot = text.find('.');
    size_t from = dot == std::string::npos ? text.size() : dot;
    while (from > 0 && text[from - 1] >= '0' && text[from - 1] <= '9') from--;
    return text.substr(from);
}

UPLOADLIMITS& uploadlimits() { return limits; }

int writesharedlist() {
    std::vector<platform::FileInfo> pages;
    std::vector<std::string> outside;
    platform::listHomeFolder(kSharedPagePattern, pages, outside);
    std::string text = std::string(kUploadFolder) + "\n";
    char remote[160];
    std::snprintf(remote, sizeof remote, kSharedRemoteFormat, hostname(servers().uploadhost).c_str());
    text += std::string(remote) + "\n";
    int named = 0;
    for (const platform::FileInfo& page : pages) {
        if (!plainname(page.name)) continue;
        text += page.name + "\n";
        named++;
    }
    platform::deleteFile(kSharedFilesList);
    if (named == 0) return 0;
    return platform::writeWholeFile(kSharedFilesList, text) ? named : 0;
}

bool haveuploadaccount() {
    const SERVERS s = servers();
    return !s.uploaduser.empty() && !s.uploadpassword.empty() && !s.uploadhost.empty();
}

bool startupload() {
    if (onlinestate.uploadrunning) return false;
    if (uploader.joinable()) uploader.join();  // one that ended by itself
    if (!haveuploadaccount()) {
        if (onuithread()) screen::printat(kNoUploadAccountText, 0, 0, screen::kColourError);
        std::fprintf(stderr, "%s\n", kNoUploadAccountText);
        return false;
    }
    onlinestate.uploadstop = false;
    stopping = false;
    who = REPORTWHO{onlinestate.username, onlinestate.usageflags};
    onlinestate.uploadrunning = 1;
    uploader = std::thread(uploadsharedfiles);
    return true;
}

void uploadsharedfiles() {
    onlinestate.uploadrunning = 1;
    leftbehind = false;
    sharefiles();
    onlinestate.uploadrunning = 0;
}

bool stopupload() {
    {
        std::lock_guard<std::mutex> hold(waitlock);
        onlinestate.uploadstop = true;
        stopping = true;
    }
    woken.notify_all();
    // The thread moves real bytes: real time, not the program's clock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.stopWaitMs);
    while (onlinestate.uploadrunning && std::chrono::steady_clock::now() < end) {
        if (onuithread()) screen::grmouse(screen::kGrDrain);
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopPumpMs));
    }
    if (onlinestate.uploadrunning) {
        if (uploader.joinable()) uploader.detach();
        return false;
    }
    if (uploader.joinable()) uploader.join();
    return true;
}

void waitforupload() {
    while (onlinestate.uploadrunning) {
        if (onuithread()) screen::grmouse(screen::kGrDrain);
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopPumpMs));
    }
    if (uploader.joinable()) uploader.join();
}

bool uploadleftfiles() { return leftbehind.load(); }

std::string reportname(int sent) {
    char name[256];
    std::snprintf(name, sizeof name, kReportFormat, reducedusername("").c_str(),
                  reducedusername(who.username).c_str(), sent,
                  int(uint16_t(who.usage)), versionnumber().c_str());
    return name;
}

} // namespace online
