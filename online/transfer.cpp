#include "online/transfer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "online/hooks.h"
#include "online/servers.h"
#include "online/services.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "screen/dynbuf.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/winshell.h"

namespace online {

namespace {

// The UI thread: the thread that starts the program (static initialisation
// runs on it). Only it pumps input while a worker runs.
const std::thread::id uithread = std::this_thread::get_id();

platform::HttpLimits limits;

// The roadmap list while it is open, and the lock every use of it takes
// (a fetch of another thread may ask the gate too).
std::FILE* roadmap = nullptr;
std::mutex roadmaplock;

thread_local int lasterror = 0;

// The server this thread connected to last (a URL opened, an FTP log-in):
// the one a read of its stream or a get of its session waits for.
thread_local std::string lastserver;

// The cancel flag the UI thread's transfers watch: set when the user ends
// a wait (onlinestate.waitsended says when). Static: a stream or session
// may hold its address for as long as the program runs.
std::atomic<bool> uistop{false};

bool defaultuser() { return !platform::waitsreturnatonce(); }

// One call handed to a worker: the worker runs `work` and then says so.
// Lives on the caller's stack until the worker has ended. On the UI thread
// the wait is a SERVERWAIT for `server`: false, with nothing run, when the
// user has ended the waits (waitended); an end the user asks for meanwhile
// cancels the work through uicancel, and the wait lasts until the worker
// has seen it.
class HANDOFF {
public:
    template <class F>
    bool run(F work, bool sleeping, std::string_view server) {
        if (!onuithread()) {
            work();
            return true;
        }
        if (waitended()) return false;
        SERVERWAIT wait(server);
        std::thread worker([this, &work] {
            work();
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
            woken_.notify_one();
        });
        std::unique_lock<std::mutex> hold(lock_);
        while (!done_) {
            hold.unlock();
            if (sleeping) std::this_thread::sleep_for(std::chrono::milliseconds(kFtpWaitMs));
            wait.pass();
            hold.lock();
            if (!sleeping)
                woken_.wait_for(hold, std::chrono::milliseconds(kUrlWaitMs), [this] { return done_; });
        }
        hold.unlock();
        worker.join();
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable woken_;
    bool done_ = false;
};

void openurlthread(const platform::HttpRequest* request, platform::HttpStream** out) {
    *out = platform::httpOpen(*request);
}

void readurlthread(platform::HttpStream* stream, char* dest, size_t n, size_t* got, bool* ok) {
    *ok = platform::httpRead(stream, dest, n, got);
}

void ftpgetthread(platform::FtpSession* session, const std::string* remote,
                  const std::string* localpath, bool* ok) {
    *ok = platform::ftpGet(session, *remote, *localpath);
}

} // namespace

bool onuithread() { return std::this_thread::get_id() == uithread; }

// ---- Waits for a server ----------------------------------------------------------

bool (*connectionuser)() = defaultuser;

bool waitended() {
    if (!onuithread()) return false;
    ONLINESTATE& o = onlinestate;
    if (o.waitsended && screen::input.userwaits == o.waitsendedat && connectionuser()) return true;
    // The program has waited for the user since (a new command), or no
    // user can answer now.
    o.waitsended = 0;
    uistop = false;
    return false;
}

const std::atomic<bool>* uicancel() { return &uistop; }

namespace {
thread_local const std::atomic<bool>* ownstop = nullptr;
}

void setthreadcancel(const std::atomic<bool>* cancel) { ownstop = cancel; }

std::string notreachedtext(std::string_view host) {
    // Named where the host came from: the home's servers.txt, else the
    // server settings (the settings host's file or the script's commands).
    const std::string port = hostport(host);
    const SERVERS s = servers();
    const char* format = kNotReachedElsewhereFormat;
    for (const std::string* named : {&s.settingshost, &s.downloadhost, &s.uploadhost, &s.myippage,
                                     &s.lanserver, &s.makerserver, &s.helphost})
        if (!named->empty() && hostport(*named) == port) format = kNotReachedFormat;
    if (format != kNotReachedFormat) {
        const SERVERSETTINGS set = serversettings();
        for (const std::string* named : {&set.ftphost, &set.httphost, &set.makerserver})
            if (!named->empty() && hostport(*named) == port) format = kNotReachedSettingsFormat;
    }
    char text[160];
    const std::string cut(host.substr(0, kNotReachedHostChars));
    std::snprintf(text, sizeof text, format, cut.c_str());
    return text;
}

const std::atomic<bool>* threadcancel() { return ownstop; }

SERVERWAIT::SERVERWAIT(std::string_view server)
    : server_(hostport(server)), began_(std::chrono::steady_clock::now()), ui_(onuithread()) {
    user_ = ui_ && connectionuser();
}

SERVERWAIT::~SERVERWAIT() {
    if (!said_ || !screen::DYNPTR) return;
    // Only the wait's own text is taken down: a message the work wrote
    // meanwhile stays.
    if (std::string_view(screen::DYNPTR->keybartext).rfind("WAITING FOR ", 0) != 0) return;
    screen::DYNPTR->keybartext[0] = 0;
    screen::printat(covered_.c_str(), 0, 0, screen::kColourInfo);
}

void SERVERWAIT::end() {
    onlinestate.waitsended = 1;
    onlinestate.waitsendedat = screen::input.userwaits;
    uistop = true;
    // Kept over the redraw of the screen the command goes back to.
    screen::keepnotice(notreachedtext(server_), screen::kColourError);
}

void SERVERWAIT::say() {
    if (!user_ || said_ || !screen::DYNPTR ||
        std::chrono::steady_clock::now() - began_ < std::chrono::milliseconds(kWaitSayMs))
        return;
    said_ = true;
    covered_ = screen::DYNPTR->keybartext;
    char text[120];
    std::snprintf(text, sizeof text, kServerWaitFormat, server_.substr(0, kWaitServerChars).c_str());
    screen::DYNPTR->keybartext[0] = 0;
    screen::printat(text, 0, 0, screen::kColourInfo);
}

bool SERVERWAIT::pass() {
    if (!ui_) return false;
    const bool ended = waitended();
    screen::grmouse(screen::kGrDrain);   // the window repaints meanwhile
    const uint8_t code = screen::winshell.mousecode;
    if (ended || (user_ && (code == 1 || code == 2))) {
        screen::winshell.mousecode = 0;  // the pick is the wait's
        if (!ended) end();
        return true;
    }
    say();
    return false;
}

bool SERVERWAIT::dispatched() {
    if (!ui_) return false;
    screen::WINSHELL& w = screen::winshell;
    const bool escape = w.inputkind == 1 && w.lastkey == platform::kVkEscape;
    const bool ended = waitended();
    if (ended || (user_ && (escape || w.mousecode == 1 || w.mousecode == 2))) {
        w.mousecode = 0;
        if (escape) w.inputkind = 0;
        if (!ended) end();
        return true;
    }
    say();
    return false;
}

platform::HttpLimits& httplimits() { return limits; }

std::string downloadhost() {
    const std::string host = serversettings().httphost;
    return host.empty() ? servers().downloadhost : host;
}

// ---- The roadmap gate ------------------------------------------------------------

bool openroadmap() {
    std::FILE* list = std::fopen(platform::realPath(kRoadmapList).c_str(), "r");
    std::lock_guard<std::mutex> hold(roadmaplock);
    if (roadmap) std::fclose(roadmap);
    roadmap = list;
    return roadmap != nullptr;
}

void closeroadmap() {
    std::lock_guard<std::mutex> hold(roadmaplock);
    if (roadmap) std::fclose(roadmap);
    roadmap = nullptr;
}

int inroadmap(std::string_view url) {
    if (url.find(kRoadmapName) != std::string_view::npos) return 1;
    std::lock_guard<std::mutex> hold(roadmaplock);
    if (!roadmap) return 1;
    std::rewind(roadmap);
    char line[kRoadmapLineChars + 2];
    bool whole = true;  // the piece read begins a line
    while (std::fgets(line, sizeof line, roadmap)) {
        std::string_view entry(line);
        const bool begins = whole;
        whole = !entry.empty() && entry.back() == '\n';
        if (!begins) continue;  // the rest of a line longer than kRoadmapLineChars
        while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r'))
            entry.remove_suffix(1);
        // An empty line would be part of every URL.
        if (!entry.empty() && url.find(entry) != std::string_view::npos) return 1;
    }
    return 0;
}

// ---- URL fetches -----------------------------------------------------------------

platform::HttpStream* openurlasync(const std::string& url, const char* agent,
                                   const std::atomic<bool>* cancel, const platform::HttpLimits* l) {
    if (!cancel) cancel = onuithread() ? uicancel() : threadcancel();
    const platform::HttpRequest request{url, agent, servers().cafile, l ? *l : limits, cancel};
    lastserver = url;
    platform::HttpStream* stream = nullptr;
    HANDOFF handoff;
    handoff.run([&] { openurlthread(&request, &stream); }, false, url);
    return stream;
}

bool readurlasync(platform::HttpStream* stream, char* dest, size_t n, size_t* got) {
    bool ok = false;
    HANDOFF handoff;
    handoff.run([&] { readurlthread(stream, dest, n, got, &ok); }, false, lastserver);
    return ok;
}

namespace {
// Whether this thread's last downloadurl filled its buffer with more to come.
thread_local bool lastcut = false;
} // namespace

int downloadurl(char* buffer, size_t size, const std::atomic<bool>* cancel) {
    lastcut = false;
    if (!buffer || size < 2) return 0;
    const size_t length = strnlen(buffer, std::min(size, kUrlChars + 1));
    if (length == 0 || length > kUrlChars || length == size) return 0;
    const std::string url(buffer, length);
    const std::string gate = hosturl(downloadhost(), kGatedFolder);
    if (url.find(gate) != std::string::npos && !inroadmap(url)) return 0;

    onlinestate.internet = true;
    platform::HttpStream* stream = openurlasync(url, kAgent, cancel);
    if (!stream) {
        onlinestate.internet = false;
        return 0;
    }
    std::memset(buffer, 0, size);
    // The body fills at most size - 1 bytes: the NUL after it is kept, so
    // a caller may read the buffer as text.
    const size_t room = size - 1;
    size_t total = 0;
    for (;;) {
        size_t got = 0;
        if (!readurlasync(stream, buffer + total, room - total, &got)) {
            total = 0;
            break;
        }
        total += got;
        if (got == 0 || total == room) break;
    }
    // A full buffer: whether the body went on past it (the caller keeps
    // the cut body, and may say so).
    lastcut = false;
    if (total == room && total > 0) {
        char more = 0;
        size_t got = 0;
        lastcut = readurlasync(stream, &more, 1, &got) && got > 0;
    }
    platform::httpClose(stream);
    onlinestate.internet = false;
    if (total == 0) std::memset(buffer, 0, size);  // a failed read keeps nothing
    return int(total);
}

bool downloadcut() { return lastcut; }

// ---- FTP ---------------------------------------------------------------------

namespace {

// Says once a run that a log-in went out in the clear (kPlainLogInFormat).
void warnplain(std::string_view host) {
    if (onlinestate.plainwarned.exchange(true)) return;
    char text[240];
    std::snprintf(text, sizeof text, kPlainLogInFormat, hostname(host).c_str());
    std::fprintf(stderr, "Torvane: %s\n", text);
    if (onuithread()) screen::printat(kPlainLogInStatus, 0, 0, screen::kColourError);
    if (onlinehooks.scriptlogline) onlinehooks.scriptlogline(std::string(text) + "\n");
}

} // namespace

namespace {

// The log-in and the change into the per-user folder (a worker's part).
void ftpconnectthread(std::string_view host, std::string_view user, std::string_view password,
                      const platform::FtpSecurity& security, const std::string& folder, FTPCONNECT& c) {
    c.how = platform::ftpOpen(host, user, password, &c.session, security);
    if (!c.session || user.find(kFolderAccount) == std::string_view::npos) return;
    if (folder.compare(0, 4, "NONE") == 0) return;
    std::string path;
    if (!platform::ftpCurrentFolder(c.session, path)) return;
    if (path.empty() || path.back() != '/') path += '/';
    platform::ftpChangeFolder(c.session, path + folder);
}

} // namespace

FTPCONNECT ftpconnect(std::string_view host, std::string_view user, std::string_view password) {
    const SERVERS s = servers();
    platform::FtpSecurity security;
    security.tls = ftptlsrequired(s) ? platform::FtpTls::Required : platform::FtpTls::WhenOffered;
    security.cafile = s.cafile;
    // A session of the UI thread is ended by the user, in its log-in and in
    // every later operation.
    if (onuithread()) security.cancel = uicancel();
    const std::string folder = serversettings().ftproot;
    FTPCONNECT c;
    lastserver = host;
    HANDOFF handoff;
    handoff.run([&] { ftpconnectthread(host, user, password, security, folder, c); }, true, host);
    if (c.session && waitended()) {
        // Ended by the user as the log-in came through: no session.
        platform::ftpClose(c.session);
        c.session = nullptr;
    }
    if (!c.session && waitended()) c.how = platform::FtpOpen::Unreachable;
    // A refused log-in whose password went out in the clear is said too:
    // the password was seen on the way all the same.
    if (c.session ? !platform::ftpEncrypted(c.session) : platform::ftpLastPasswordPlain()) warnplain(host);
    return c;
}

int getfileasync(platform::FtpSession* session, std::string_view remote, std::string_view local) {
    lasterror = kFtpErrorTransfer;
    if (!session || !platform::isUnderHome(local)) return 0;
    const std::string localpath = platform::realPath(local);
    if (localpath.empty()) return 0;
    const std::string temporary = localpath + ".part";
    const std::string name(remote);
    bool ok = false;
    HANDOFF handoff;
    handoff.run([&] { ftpgetthread(session, &name, &temporary, &ok); }, true, lastserver);
    if (ok && std::rename(temporary.c_str(), localpath.c_str()) == 0) {
        lasterror = 0;
        return 1;
    }
    if (!ok && platform::ftpLastFailure() == platform::FtpFailure::Failed)
        lasterror = kFtpErrorExtended;
    std::remove(temporary.c_str());
    return 0;
}

int ftplasterror() { return lasterror; }

int resetinternet(int mode) {
    closeinternet();
    if (mode == 3) return 1;
    onlinestate.internet = true;
    return 1;
}

} // namespace online
