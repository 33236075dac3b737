#include "online/host.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/standardcard.h"
#include "online/exchange.h"
#include "online/servers.h"
#include "online/transfer.h"
#include "platform/net.h"
#include "platform/window.h"
#include "screen/fields.h"
#include "screen/winshell.h"

namespace online {

HOSTSTATE hoststate;
uint8_t hostreply[kHostReplyBytes];
HOSTWAGER hostwagerset;

namespace {

using clock = std::chrono::steady_clock;

// One request on its way from a connection thread to the UI thread and its
// reply on the way back. Shared by the two: a connection that gave up
// waiting leaves it to the UI thread, which may be running it. Its own
// condition wakes only the connection waiting for it when its reply is in.
struct REQUEST {
    int code = 0;
    uint8_t buffer[kHostRequestBytes] = {};
    uint8_t reply[kHostReplyBytes] = {};
    bool done = false;   // the reply is in `reply`
    std::condition_variable answered;
};
using REQUESTPTR = std::shared_ptr<REQUEST>;

// What the threads share besides hoststate. Made once and never destroyed:
// the process may end (the exit routine) while the threads run.
//
// The connections are served by kHostMaxConnections connection threads
// started with the listener and kept until the hosting stops (no thread is
// made or ended per connection): the hosting thread accepts a connection
// only while one of them is idle and hands it over through `accepted`.
struct HOSTRUN {
    std::mutex lock;
    // `changed` wakes the UI thread (a request or a text queued) and the
    // hosting thread's pauses; each request has its own condition for its
    // reply. The stop wakes them all.
    std::condition_variable changed;
    std::deque<REQUESTPTR> queue;
    std::vector<REQUEST*> waiting;   // the requests whose connections wait for a reply
    std::atomic<bool> stopping{false};
    std::thread hosting;
    int listenfd = -1;
    // The hand-over of accepted connections, under its own lock: `work`
    // wakes an idle connection thread, `freed` the listener waiting for
    // one to be idle.
    std::mutex slots;
    std::condition_variable work, freed;
    std::deque<int> accepted;        // taken, not yet served
    int idle = 0;                    // connection threads waiting for a connection
    uint8_t noeditor = 0;      // the editor-off switch before the hosting set it
    // Texts for the UI thread: the latest status text and title.
    std::string status;
    uint8_t statuscolour = 0;
    bool statusnew = false;
    std::string title;
    bool titlenew = false;
};
HOSTRUN& run() {
    static HOSTRUN* r = new HOSTRUN;
    return *r;
}


void settitle(const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, long(hoststate.connections));
    HOSTRUN& r = run();
    std::lock_guard<std::mutex> hold(r.lock);
    r.title = text;
    r.titlenew = true;   // taken at the UI thread's next pass: no one is woken for it
}

void failtext(const char* format, int value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    hoststatus(text, screen::kColourError, true);
}

// ---- A connection ----------------------------------------------------------------------

// Receives exactly `n` bytes by the deadline; false when the peer closed,
// failed, stayed silent past it, or the hosting stops.
bool recvby(int fd, uint8_t* p, size_t n, clock::time_point deadline) {
    const HOSTRUN& r = run();
    while (n > 0) {
        const long got = platform::tcpRecv(fd, p, n);
        if (got > 0) {
            p += got;
            n -= size_t(got);
            continue;
        }
        if (got != platform::kTcpWouldBlock || r.stopping) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return false;
        platform::tcpWait(fd, false, int(std::min<long long>(left, hostlimits().pollMs)));
    }
    return true;
}

// Receives one request into `buffer`: the header at 0, the body from 4 and
// a zero after it. The whole frame must come within the idle time-out; a
// body longer than the buffer holds is refused. False: close.
bool hostrecvframe(uint8_t* buffer, int fd) {
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(hostlimits().idleMs);
    if (!recvby(fd, buffer, 3, deadline)) return false;
    const size_t length = size_t(buffer[0] << 8 | buffer[1]);
    if (length > kHostRequestBodyBytes) {
        std::fprintf(stderr, "hosting: a request of %zu bytes refused (at most %zu)\n", length,
                     kHostRequestBodyBytes);
        return false;
    }
    if (length > 0 && !recvby(fd, buffer + 4, length, deadline)) return false;
    buffer[4 + length] = 0;
    return true;
}

// How a handed-over request ended.
enum class HANDOVER : uint8_t { Done, TimedOut, Stopped };

// Hands the request to the UI thread and waits for its reply, at most
// HOSTLIMITS::replyMs and never past the hosting's stop.
HANDOVER handover(const REQUESTPTR& q) {
    HOSTRUN& r = run();
    std::unique_lock<std::mutex> hold(r.lock);
    if (r.stopping) return HANDOVER::Stopped;
    r.queue.push_back(q);
    r.waiting.push_back(q.get());
    r.changed.notify_all();
    q->answered.wait_for(hold, std::chrono::milliseconds(hostlimits().replyMs),
                         [&] { return q->done || r.stopping.load(); });
    r.waiting.erase(std::remove(r.waiting.begin(), r.waiting.end(), q.get()), r.waiting.end());
    if (q->done) return HANDOVER::Done;
    r.queue.erase(std::remove(r.queue.begin(), r.queue.end(), q), r.queue.end());
    return r.stopping ? HANDOVER::Stopped : HANDOVER::TimedOut;
}

// Sends one reply frame: the header, then the body in chunks of 200 bytes.
bool hostsendframe(int length, int code, const uint8_t* body, int fd) {
    return sendframeon(fd, int16_t(length), uint8_t(code), body, kHostSliceBytes);
}

// One request of the connection and its reply.
void hostserve(int fd) {
    const REQUESTPTR q = std::make_shared<REQUEST>();
    if (!hostrecvframe(q->buffer, fd)) return;
    q->code = q->buffer[2];
    if (q->code == 0 || q->code > kHostLastCode) return;
    switch (handover(q)) {
    case HANDOVER::Done: break;
    case HANDOVER::Stopped: return;
    case HANDOVER::TimedOut: {
        // The UI thread did not answer in time (a request still running):
        // this one gets its code's error reply and its connection ends.
        std::fprintf(stderr, "hosting: no reply to code %d within %d ms; the error reply sent\n", q->code,
                     hostlimits().replyMs);
        const std::string_view error = hosterrorreply(q->code);
        hostsendframe(int(error.size()), q->code, reinterpret_cast<const uint8_t*>(error.data()), fd);
        return;
    }
    }
    const int length = q->reply[0] << 8 | q->reply[1];
    if (q->reply[0] > 127 || size_t(length) > kHostReplyBodyBytes) {
        std::fprintf(stderr, "hosting: the reply to code %d claims %d bytes; nothing sent\n", q->code, length);
        return;
    }
    if (!hostsendframe(length, q->code, q->reply + 4, fd)) return;
    std::lock_guard<std::mutex> hold(run().lock);
    hoststate.served = hoststate.served + 1;
}

// Closes the connection and shows the count in the title.
void hostclose(int fd) {
    settitle(kConnTitleText);
    platform::tcpClose(fd);
}

// A connection thread: serves the connections handed to it, one at a time,
// until the hosting stops.
void hostconnthread() {
    HOSTRUN& r = run();
    std::unique_lock<std::mutex> hold(r.slots);
    for (;;) {
        r.idle++;
        r.freed.notify_one();   // a slot is free for a waiting connection
        r.work.wait(hold, [&] { return !r.accepted.empty() || r.stopping.load(); });
        r.idle--;
        if (r.stopping) return;
        const int fd = r.accepted.front();
        r.accepted.pop_front();
        hold.unlock();
        hostserve(fd);
        hostclose(fd);
        hold.lock();
    }
}

// Wakes every thread that waits on the hosting: the UI thread, the
// connections waiting for replies, the connection threads and the
// listener. Called after `stopping` is set.
void wakeall() {
    HOSTRUN& r = run();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.changed.notify_all();
        for (REQUEST* q : r.waiting) q->answered.notify_all();
    }
    // Taken and let go, so a thread between its test of `stopping` and its
    // wait is waiting by now.
    { std::lock_guard<std::mutex> hold(r.slots); }
    r.work.notify_all();
    r.freed.notify_all();
}

// ---- The listener ----------------------------------------------------------------------

// The platform's view of a connection's peer.
bool platformpeer(int fd, HOSTPEER& peer) {
    std::string address;
    int unused = 0;
    if (!platform::tcpPeerAddress(fd, address, peer.port) || !parsehostbind(address, 0, peer.address, unused))
        return false;
    peer.where = platform::tcpPeerOwner(fd, peer.owner);
    return true;
}

// Whether the peer on `fd` is one to serve.
bool admitted(int fd, const std::string& allow, std::string& why) {
    HOSTPEER peer;
    if (!hostpeerlookup()(fd, peer)) {
        why = "a peer without an address";
        return false;
    }
    return hostadmits(peer, platform::currentUser(), allow, why);
}

void hostaccept(const std::string& allow) {
    HOSTRUN& r = run();
    std::vector<std::thread> threads;
    for (int i = 0; i < kHostMaxConnections; i++) {
        try {
            threads.emplace_back(hostconnthread);
        } catch (const std::system_error& e) {
            failtext(kHostFailedText, e.code().value());
            break;
        }
    }
    // A slot: a connection thread idle, with no connection handed to it yet.
    auto slotfree = [&] { return r.idle > int(r.accepted.size()); };
    while (!r.stopping && !threads.empty()) {
        // Every slot taken: further connections wait in the listen queue
        // until one ends.
        {
            std::unique_lock<std::mutex> hold(r.slots);
            if (!slotfree()) {
                r.freed.wait_for(hold, std::chrono::milliseconds(hostlimits().pollMs),
                                 [&] { return slotfree() || r.stopping.load(); });
                continue;
            }
        }
        if (!platform::tcpWait(r.listenfd, false, hostlimits().pollMs)) continue;
        int error = 0;
        const int fd = platform::tcpAccept(r.listenfd, &error);
        if (fd < 0) {
            if (error != 0) hostnap(hostlimits().pollMs);   // descriptors run out: do not spin
            continue;
        }
        std::string why;
        if (!admitted(fd, allow, why)) {
            std::fprintf(stderr, "hosting: refused %s\n", why.c_str());
            platform::tcpClose(fd);
            continue;
        }
        hoststate.connections = hoststate.connections + 1;
        // The title goes first: the pump that takes this connection's
        // request shows it.
        settitle(kConnTitleText);
        {
            std::lock_guard<std::mutex> hold(r.slots);
            r.accepted.push_back(fd);
        }
        r.work.notify_one();
    }
    // The hosting stops (hoststop woke every wait): every connection thread
    // ends, and connections taken but not yet served are closed unanswered.
    for (std::thread& t : threads) t.join();
    std::lock_guard<std::mutex> hold(r.slots);
    for (int fd : r.accepted) platform::tcpClose(fd);
    r.accepted.clear();
}

// The listening socket on HOSTBIND: 0, or -1 with the failure said.
int hostlisten(uint32_t address, int port) {
    char dotted[16];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", address >> 24, address >> 16 & 255, address >> 8 & 255,
                  address & 255);
    int fd = -1, error = 0;
    switch (platform::tcpListen(dotted, port, kHostBacklog, &fd, &error)) {
    case platform::TcpListen::Listening: break;
    case platform::TcpListen::NoSocket: failtext(kSocketFailedText, error); return -1;
    case platform::TcpListen::NoBind: failtext(kBindFailedText, error); return -1;
    case platform::TcpListen::NoListen: failtext(kListenFailedText, error); return -1;
    }
    run().listenfd = fd;
    hoststate.port = platform::tcpLocalPort(fd);
    return 0;
}

void hostmain() {
    HOSTRUN& r = run();
    const SERVERS s = servers();
    uint32_t address = 0;
    int port = 0;
    bool started = false;
    if (!parsehostbind(s.hostbind, kHostPort, address, port)) {
        char text[160];
        std::snprintf(text, sizeof text, kHostBindText, s.hostbind.substr(0, 60).c_str());
        hoststatus(text, screen::kColourError, true);
    } else {
        // Beyond the loopback with no address named, only this machine's
        // programs can be served: nothing to publish.
        const bool loopback = address >> 24 == 127;
        bool valid = false, toowide = false;
        inhostallow(s.hostallow, 0, valid, &toowide);
        const bool localonly = !loopback && !valid;
        if (hostlisten(address, port) == 0) {
            settitle(kHostTitleText);
            if ((localonly || publishaddress() == 0) && !r.stopping) {
                started = true;
                hoststate.localonly = localonly ? (toowide ? 2 : 1) : 0;
                hoststatus(hostmodetext(), screen::kColourError, localonly);
                hoststate.serving = 1;
                hostaccept(valid ? s.hostallow : std::string());
                hoststate.serving = 0;
            }
            platform::tcpClose(r.listenfd);
            r.listenfd = -1;
            hoststate.port = 0;
        }
    }
    if (!started) hostnap(hostlimits().endPauseMs);
    hoststate.ended = 1;
}

// The dotted-quad digits of `text` from `at`: a number of 0..255.
bool octet(std::string_view text, size_t& at, uint32_t& value) {
    size_t digits = 0;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
        value = value * 10 + uint32_t(text[at] - '0');
        at++;
        digits++;
    }
    return digits > 0 && value <= 255 && !(at < text.size() && text[at] >= '0' && text[at] <= '9');
}

bool parseaddress(std::string_view text, uint32_t& address) {
    size_t at = 0;
    address = 0;
    for (int i = 0; i < 4; i++) {
        uint32_t v = 0;
        if (i > 0) {
            if (at >= text.size() || text[at] != '.') return false;
            at++;
        }
        if (!octet(text, at, v)) return false;
        address = address << 8 | v;
    }
    return at == text.size();
}

std::string_view trim(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

} // namespace

bool hostadmits(const HOSTPEER& peer, unsigned user, std::string_view allow, std::string& why) {
    const uint32_t a = peer.address;
    char text[40];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%d", a >> 24, a >> 16 & 255, a >> 8 & 255, a & 255, peer.port);
    why = text;
    const bool loopback = a >> 24 == 127;
    switch (peer.where) {
    case platform::TcpOwner::Found:
        if (peer.owner == user) return true;
        why += " (user " + std::to_string(peer.owner) + ")";
        return false;
    case platform::TcpOwner::Unknown:
        why += " (its owner is not known)";
        return false;
    case platform::TcpOwner::NotHere:
        if (loopback) {
            why += " (its owner is not known)";
            return false;
        }
        break;
    }
    bool valid = false;
    if (!inhostallow(allow, a, valid)) {
        why += " (not in HOSTALLOW)";
        return false;
    }
    return true;
}

HOSTPEERLOOKUP& hostpeerlookup() {
    static HOSTPEERLOOKUP lookup = platformpeer;
    return lookup;
}

bool hostnap(int ms) {
    HOSTRUN& r = run();
    std::unique_lock<std::mutex> hold(r.lock);
    return !r.changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return r.stopping.load(); });
}

void hostserveon(int fd) { hostserve(fd); }

HOSTLIMITS& hostlimits() {
    static HOSTLIMITS limits;
    return limits;
}

void sethostreply(const void* body, size_t n) {
    n = std::min(n, kHostReplyBodyBytes);
    hostreply[0] = uint8_t(n >> 8);
    hostreply[1] = uint8_t(n & 255);
    if (n > 0) std::memcpy(hostreply + 4, body, n);  // an empty reply may come without a buffer
    hostreply[4 + n] = 0;
}

HOSTDISPATCH& hostdispatcher() {
    static HOSTDISPATCH d = hostdispatch;
    return d;
}

bool parsehostbind(std::string_view text, int defaultport, uint32_t& address, int& port) {
    text = trim(text);
    port = defaultport;
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 5) return false;
        int p = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            p = p * 10 + (c - '0');
        }
        if (p > 65535) return false;
        port = p;
        text = text.substr(0, colon);
    }
    return parseaddress(text, address);
}

bool inhostallow(std::string_view list, uint32_t address, bool& valid, bool* toowide) {
    valid = false;
    bool in = false;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string_view entry = trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        int bits = 32;
        const size_t slash = entry.find('/');
        if (slash != std::string_view::npos) {
            const std::string_view b = trim(entry.substr(slash + 1));
            if (b.empty() || b.size() > 2 || !std::all_of(b.begin(), b.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            bits = std::stoi(std::string(b));
            entry = trim(entry.substr(0, slash));
            uint32_t any = 0;
            // "/0" would serve everyone: not taken, and said.
            if (bits < 1 && toowide && parseaddress(entry, any)) *toowide = true;
            if (bits < 1 || bits > 32) continue;
        }
        uint32_t net = 0;
        if (!parseaddress(entry, net)) continue;
        valid = true;
        const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
        if ((address & mask) == (net & mask)) in = true;
    }
    return in;
}

std::string hostinfotext() {
    const SERVERS s = servers();
    uint32_t address = 0;
    int port = 0;
    parsehostbind(s.hostbind, kHostPort, address, port);
    char text[200];
    std::snprintf(text, sizeof text, kHostInfoText, address >> 24, address >> 16 & 255, address >> 8 & 255,
                  address & 255, int(hoststate.port), hoststate.localonly ? "YOUR PROGRAMS HERE" :
                  address >> 24 == 127 ? "YOUR PROGRAMS" : "HOSTALLOW AND YOURS", int(hoststate.served));
    return text;
}

const char* hostmodetext() {
    switch (hoststate.localonly) {
    case 0: return kHostingText;
    case 2: return kHostTooWideText;
    default: return kHostLocalOnlyText;
    }
}

bool hostwait(int ms) {
    HOSTRUN& r = run();
    std::unique_lock<std::mutex> hold(r.lock);
    return r.changed.wait_for(hold, std::chrono::milliseconds(ms),
                              [&] { return !r.queue.empty() || r.statusnew || r.titlenew || r.stopping.load(); });
}

void hoststatus(std::string_view text, uint8_t colour, bool error) {
    const std::string t(text.substr(0, 200));
    if (error) std::fprintf(stderr, "hosting: %s\n", t.c_str());
    if (onuithread()) {
        screen::printat(t.c_str(), 0, 0, colour);
        return;
    }
    HOSTRUN& r = run();
    std::lock_guard<std::mutex> hold(r.lock);
    r.status = t;
    r.statuscolour = colour;
    r.statusnew = true;
    r.changed.notify_all();
}

int hoststart() {
    if (hoststate.on) return 0;
    HOSTRUN& r = run();
    r.noeditor = engine::cardstate.noeditor;
    engine::cardstate.noeditor = 1;
    onlinestate.hostrunning = 1;
    hoststate = HOSTSTATE{};
    hoststate.on = 1;
    r.stopping = false;
    try {
        r.hosting = std::thread(hostmain);
    } catch (const std::system_error& e) {
        hoststate.ended = 1;
        failtext(kHostFailedText, e.code().value());
        return -1;
    }
    return 0;
}

bool hostpump() {
    HOSTRUN& r = run();
    REQUESTPTR q;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (r.statusnew) {
            screen::printat(r.status.c_str(), 0, 0, r.statuscolour);
            r.statusnew = false;
        }
        if (r.titlenew) {
            platform::setTitle(r.title);
            r.titlenew = false;
        }
        if (!r.queue.empty()) {
            q = r.queue.front();
            r.queue.pop_front();
        }
    }
    if (!q) return false;
    // Codes 10 to 12 have no handler: the last reply goes again.
    if (q->code <= kHostLastHandler) {
        hoststate.busy = 1;
        hostdispatcher()(q->code, q->buffer);
        hoststate.busy = 0;
    }
    std::lock_guard<std::mutex> hold(r.lock);
    std::memcpy(q->reply, hostreply, sizeof hostreply);
    q->reply[2] = uint8_t(q->code);
    q->done = true;
    q->answered.notify_one();
    return true;
}

void hoststop() {
    HOSTRUN& r = run();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.stopping = true;
    }
    wakeall();
    if (r.hosting.joinable()) r.hosting.join();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.queue.clear();
        r.statusnew = r.titlenew = false;
    }
    const bool wason = hoststate.on;
    hoststate = HOSTSTATE{};
    onlinestate.hostrunning = 0;
    if (wason) engine::cardstate.noeditor = r.noeditor;
    r.stopping = false;
}

} // namespace online
