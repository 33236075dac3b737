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

// An IPv4 address (host order) as dotted digits.
std::string dotted(uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, a >> 16 & 255, a >> 8 & 255, a & 255);
    return text;
}

// Who a connection's peer is, for the counts of its unfinished and refused
// requests: its address, and on this machine its socket's user too.
struct PEERKEY {
    uint32_t address = 0;
    bool here = false;
    unsigned owner = 0;
    bool operator==(const PEERKEY&) const = default;
};

// One request on its way from a connection thread to the UI thread and its
// reply on the way back. Shared by the two: a connection that gave up
// waiting leaves it to the UI thread, which may be running it. Its own
// condition wakes only the connection waiting for it when its reply is in.
struct REQUEST {
    int code = 0;
    PEERKEY peer;        // who sent it (none for a request served on a socket handed in)
    bool frompeer = false;
    uint8_t buffer[kHostRequestBytes] = {};
    uint8_t reply[kHostReplyBytes] = {};
    bool done = false;   // the reply is in `reply`
    std::condition_variable answered;
};
using REQUESTPTR = std::shared_ptr<REQUEST>;

// A whole request handed to a connection thread, with its connection.
struct TAKEN {
    int fd = -1;
    REQUESTPTR request;
};

// What the threads share besides hoststate. Made once and never destroyed:
// the process may end (the exit routine) while the threads run.
//
// The connections are served by kHostMaxConnections connection threads
// started with the listener and kept until the hosting stops (no thread is
// made or ended per connection): the hosting thread receives the requests
// and hands each whole one, with its connection, to an idle thread through
// `accepted`; it takes new connections only while one would be idle.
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
    std::deque<TAKEN> accepted;      // handed over, not yet served
    int idle = 0;                    // connection threads waiting for a request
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

// A request coming in, as far as it has come: the header at 0-2 of
// `buffer`, the body from 4, and a zero after the body once it is whole.
struct FRAMEIN {
    uint8_t buffer[kHostRequestBytes] = {};
    size_t got = 0;              // bytes of the frame in, header and body
    clock::time_point taken;     // when its connection was taken
    clock::time_point begun;     // when its first byte came (got > 0)

    // The whole frame's bytes, once the header is in.
    size_t length() const { return 3 + size_t(buffer[0] << 8 | buffer[1]); }
    // By when more must come: the idle bound before the first byte, then
    // the frame bound from it, however the bytes trickle in.
    clock::time_point deadline() const {
        return got == 0 ? taken + std::chrono::milliseconds(hostlimits().idleMs)
                        : begun + std::chrono::milliseconds(hostlimits().frameMs);
    }
};

// How a step of a request's receipt ended.
enum class FRAMESTEP : uint8_t {
    More,    // all that came is taken; not whole yet
    Whole,   // the request is in
    Closed,  // the peer closed or failed
    TooLong, // the header claims more than a request may hold: closed
};

// Takes what has come of the request on `fd`, without waiting.
FRAMESTEP framestep(int fd, FRAMEIN& f) {
    for (;;) {
        if (f.got >= 3 && f.got == f.length()) {
            f.buffer[f.got + 1] = 0;
            return FRAMESTEP::Whole;
        }
        const size_t want = f.got < 3 ? 3 - f.got : f.length() - f.got;
        uint8_t* into = f.got < 3 ? f.buffer + f.got : f.buffer + f.got + 1;   // the body from 4
        const long n = platform::tcpRecv(fd, into, want);
        if (n == platform::kTcpWouldBlock) return FRAMESTEP::More;
        if (n <= 0) return FRAMESTEP::Closed;
        if (f.got == 0) f.begun = clock::now();
        f.got += size_t(n);
        if (f.got == 3 && f.length() - 3 > kHostRequestBodyBytes) return FRAMESTEP::TooLong;
    }
}

// The line of a request longer than a request may be, from `who` (empty:
// not known).
void saytoolong(const FRAMEIN& f, const std::string& who) {
    std::fprintf(stderr, "hosting: a request of %zu bytes refused (at most %zu)%s%s\n", f.length() - 3,
                 kHostRequestBodyBytes, who.empty() ? "" : " from ", who.c_str());
}

// Receives one request on `fd`, waiting within its bounds. False: close.
bool hostrecvframe(FRAMEIN& f, int fd) {
    const HOSTRUN& r = run();
    f.taken = clock::now();
    for (;;) {
        switch (framestep(fd, f)) {
        case FRAMESTEP::Whole: return true;
        case FRAMESTEP::Closed: return false;
        case FRAMESTEP::TooLong: saytoolong(f, {}); return false;
        case FRAMESTEP::More: break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(f.deadline() - clock::now()).count();
        if (left <= 0 || r.stopping) return false;
        platform::tcpWait(fd, false, int(std::min<long long>(left, hostlimits().pollMs)));
    }
}

// A whole request as a connection thread serves it; nullptr when its code
// is one that closes without a reply (0, and above kHostLastCode).
REQUESTPTR servable(const FRAMEIN& f) {
    const int code = f.buffer[2];
    if (code == 0 || code > kHostLastCode) return nullptr;
    REQUESTPTR q = std::make_shared<REQUEST>();
    std::memcpy(q->buffer, f.buffer, sizeof q->buffer);
    q->code = code;
    return q;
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

// The reply to the whole request `q` of the connection `fd`.
void hostanswer(const REQUESTPTR& q, int fd) {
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

// A connection thread: serves the whole requests handed to it, one at a
// time, until the hosting stops.
void hostconnthread() {
    HOSTRUN& r = run();
    std::unique_lock<std::mutex> hold(r.slots);
    for (;;) {
        r.idle++;
        r.freed.notify_one();   // a slot is free for a waiting request
        r.work.wait(hold, [&] { return !r.accepted.empty() || r.stopping.load(); });
        r.idle--;
        if (r.stopping) return;
        const TAKEN t = r.accepted.front();
        r.accepted.pop_front();
        hold.unlock();
        hostanswer(t.request, t.fd);
        hostclose(t.fd);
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

// Whether the peer on `fd` is one to serve; `peer` is who it is.
bool admitted(int fd, const std::string& allow, HOSTPEER& peer, std::string& why) {
    if (!hostpeerlookup()(fd, peer)) {
        why = "a peer without an address";
        return false;
    }
    return hostadmits(peer, platform::currentUser(), allow, why);
}

// The key of a connection's peer.
PEERKEY peerkeyof(const HOSTPEER& peer) {
    const bool here = peer.where == platform::TcpOwner::Found;
    return PEERKEY{peer.address, here, here ? peer.owner : 0};
}

// The dotted address of a peer, with its socket's user when it is on this
// machine: how the lines on standard error name it.
std::string peername(const PEERKEY& peer) {
    const std::string text = dotted(peer.address);
    return peer.here ? text + " (user " + std::to_string(peer.owner) + ")" : text;
}

// Lines of one kind (refusals, unfinished requests closed, bad requests)
// are said once a peer and period: the first at once by the caller, those
// after it within HOSTLIMITS::reportMs counted and said in one line at the
// period's end, so a flood writes a line a period, not one a connection, a
// request or a pass. At
// most kHostCountedPeers peers are told apart; the counts of any others
// go together.
constexpr size_t kHostCountedPeers = 64;
struct PEERCOUNT {
    PEERKEY peer;
    std::string who;               // the peer as its lines name it
    clock::time_point since;       // its period began
    int more = 0;                  // counted since then, after the line said
};
struct PEERCOUNTS {
    // Says the count of a period: `more` of `who` in `seconds`.
    using SAYMORE = void (*)(const std::string& who, int more, long seconds);
    // Made from its line alone, so the count of the peers not told apart
    // always names them.
    explicit PEERCOUNTS(SAYMORE say) : saymore(say) {}
    SAYMORE saymore;
    std::vector<PEERCOUNT> peers;
    PEERCOUNT others{PEERKEY{}, "other peers", {}, 0};
};

// Counts `n` of `peer` (named `who`): true when it is the first of the
// peer's period, for the caller to say at once.
bool tally(PEERCOUNTS& f, const PEERKEY& peer, const std::string& who, int n) {
    for (PEERCOUNT& c : f.peers)
        if (c.peer == peer) {
            c.more += n;
            return false;
        }
    if (f.peers.size() >= kHostCountedPeers) {
        if (f.others.more == 0) f.others.since = clock::now();
        f.others.more += n;
        return false;
    }
    f.peers.push_back(PEERCOUNT{peer, who, clock::now(), 0});
    return true;
}

// Says the counts of the periods that have ended (all of them when `all`,
// as the hosting stops). A peer counted again in its period starts a new
// one; a peer counted no more is forgotten, and its next line is said at
// once.
void saycounts(PEERCOUNTS& f, bool all) {
    const clock::time_point now = clock::now();
    const auto period = std::chrono::milliseconds(hostlimits().reportMs);
    auto say = [&](PEERCOUNT& c) {
        if (c.more == 0 || (!all && now - c.since < period)) return;
        f.saymore(c.who, c.more, long(std::chrono::duration_cast<std::chrono::seconds>(now - c.since).count()));
        c.more = 0;
        c.since = now;
    };
    for (PEERCOUNT& c : f.peers) say(c);
    say(f.others);
    std::erase_if(f.peers, [&](const PEERCOUNT& c) { return c.more == 0 && (all || now - c.since >= period); });
}

// A refusal of the peer `peer` (`why` names it, its port and the reason).
void refuse(PEERCOUNTS& f, const PEERKEY& peer, const std::string& why) {
    // The peer without the port of this one connection.
    std::string who = why;
    const size_t colon = who.find(':');
    if (colon != std::string::npos) who.erase(colon, who.find(' ', colon) - colon);
    if (tally(f, peer, who, 1)) std::fprintf(stderr, "hosting: refused %s\n", why.c_str());
}

void sayrefusals(const std::string& who, int more, long seconds) {
    std::fprintf(stderr, "hosting: refused %d more connection%s of %s in %ld s\n", more, more == 1 ? "" : "s",
                 who.c_str(), seconds);
}

// Unfinished requests of `peer` closed for newer connections: `n` in one
// pass of the listener.
void saycut(PEERCOUNTS& f, const PEERKEY& peer, int n) {
    const std::string who = peername(peer);
    if (tally(f, peer, who, n))
        std::fprintf(stderr, "hosting: unfinished requests closed for newer connections of %s: %d (a peer keeps %d)\n",
                     who.c_str(), n, kHostPeerPending);
}

void saycuts(const std::string& who, int more, long seconds) {
    std::fprintf(stderr, "hosting: unfinished requests closed for newer connections of %s: %d more in %ld s\n",
                 who.c_str(), more, seconds);
}

void saytoolongs(const std::string& who, int more, long seconds) {
    std::fprintf(stderr, "hosting: %d more request%s of more than %zu bytes refused from %s in %ld s\n", more,
                 more == 1 ? "" : "s", kHostRequestBodyBytes, who.c_str(), seconds);
}

void sayrefusedrequests(const std::string& who, int more, long seconds) {
    std::fprintf(stderr, "hosting: %d more request%s refused from %s in %ld s\n", more, more == 1 ? "" : "s",
                 who.c_str(), seconds);
}

// The requests the handlers refused (bad fields), by peer: the UI thread's
// alone, as the handlers run there. The peer of the request being run, when
// it came from one.
struct UIREFUSALS {
    PEERCOUNTS counts{sayrefusedrequests};
    const REQUEST* running = nullptr;
};
UIREFUSALS& uirefusals() {
    static UIREFUSALS* u = new UIREFUSALS;
    return *u;
}

// A connection taken whose request is still coming in.
struct PENDING {
    int fd = -1;
    PEERKEY peer;
    FRAMEIN frame;
    // It may be closed for a newer one: it began a request and stopped, or
    // has been silent past the grace bound (pastgrace). As `mark` last found.
    bool closable = false;
};

// The listener's connections between their accept and their hand-over to a
// connection thread. The hosting thread's alone.
struct INTAKE {
    std::vector<PENDING> pending;   // requests coming in, the oldest first
    std::deque<TAKEN> whole;        // whole requests waiting for an idle connection thread
    // When bytes last came from a peer, on any of its connections: kept
    // for the peers heard within the grace bound.
    std::vector<std::pair<PEERKEY, clock::time_point>> heard;
    // Unfinished requests closed for newer ones in this pass, by peer.
    std::vector<std::pair<PEERKEY, int>> cut;
    PEERCOUNTS refused{sayrefusals};   // refused peers of the current periods
    PEERCOUNTS cuts{saycuts};          // peers whose unfinished requests were closed, of the current periods
    PEERCOUNTS toolong{saytoolongs};   // peers refused for requests longer than one may be
};

// Notes that bytes came from `peer` now.
void heardfrom(INTAKE& in, const PEERKEY& peer) {
    const clock::time_point now = clock::now();
    const auto grace = std::chrono::milliseconds(hostlimits().graceMs);
    std::erase_if(in.heard, [&](const auto& h) { return h.first == peer || now - h.second >= grace; });
    in.heard.emplace_back(peer, now);
}

// Takes what has come on the pending connection at `i`: a whole request
// goes on to wait for a thread (or is closed when its code is not served),
// a closed one is closed; either way it leaves the pending list. False
// while its request is still coming.
bool stepat(INTAKE& in, size_t i) {
    PENDING& p = in.pending[i];
    const size_t got = p.frame.got;
    const FRAMESTEP step = framestep(p.fd, p.frame);
    if (p.frame.got != got) heardfrom(in, p.peer);
    if (step == FRAMESTEP::More) return false;
    if (step == FRAMESTEP::TooLong) {
        const std::string who = peername(p.peer);
        if (tally(in.toolong, p.peer, who, 1)) saytoolong(p.frame, who);
    }
    const REQUESTPTR q = step == FRAMESTEP::Whole ? servable(p.frame) : nullptr;
    if (q) {
        q->peer = p.peer;
        q->frompeer = true;
        in.whole.push_back(TAKEN{p.fd, q});
    } else {
        platform::tcpClose(p.fd);
    }
    in.pending.erase(in.pending.begin() + std::ptrdiff_t(i));
    return true;
}

// Closes the pending connection at `i` unanswered.
void cutat(INTAKE& in, size_t i) {
    const PEERKEY peer = in.pending[i].peer;
    platform::tcpClose(in.pending[i].fd);
    in.pending.erase(in.pending.begin() + std::ptrdiff_t(i));
    for (auto& [p, n] : in.cut)
        if (p == peer) {
            n++;
            return;
        }
    in.cut.emplace_back(peer, 1);
}

// How many pending connections `peer` keeps.
size_t countof(const INTAKE& in, const PEERKEY& peer) {
    return size_t(std::count_if(in.pending.begin(), in.pending.end(), [&](const PENDING& p) { return p.peer == peer; }));
}

// How many of them may be closed for a newer one (as last marked): the
// ones its bound counts.
size_t closableof(const INTAKE& in, const PEERKEY& peer) {
    return size_t(std::count_if(in.pending.begin(), in.pending.end(),
                                [&](const PENDING& p) { return p.peer == peer && p.closable; }));
}

// Whether a pending connection that has sent nothing is taken as one that
// will send nothing: silent longer than a request on its way takes to come
// (the grace bound), counted from when the connection was made (the kernel
// knows, at least so long; else from its taking: one kept waiting in the
// listen queue has had its time there), while its peer has sent nothing on
// any connection for as long. A peer whose requests keep coming is a
// client sending, not a flood: on a busy machine its requests come late,
// and its quiet connections are those still on their way.
bool pastgrace(const INTAKE& in, const PENDING& p, clock::time_point now) {
    const auto grace = std::chrono::milliseconds(hostlimits().graceMs);
    for (const auto& [peer, when] : in.heard)
        if (peer == p.peer && now - when < grace) return false;
    if (now - p.frame.taken >= grace) return true;
    return platform::tcpSilentMs(p.fd) >= int(grace.count());
}

// Marks which pending connections may be closed for a newer one now.
void mark(INTAKE& in) {
    const clock::time_point now = clock::now();
    for (PENDING& p : in.pending) p.closable = p.frame.got > 0 || pastgrace(in, p, now);
}

// The pending connection of `peer` to close for a newer one: its oldest that
// began a request and stopped, else its oldest silent one past the grace
// bound, else, when `anysilent`, its oldest silent one: otherwise a request
// only just connected, its bytes not yet come, is never closed for another.
// in.pending.size() when there is none.
size_t victim(const INTAKE& in, const PEERKEY& peer, bool anysilent) {
    const clock::time_point now = clock::now();
    size_t silent = in.pending.size(), oldest = in.pending.size();
    for (size_t i = 0; i < in.pending.size(); i++) {
        const PENDING& p = in.pending[i];
        if (!(p.peer == peer)) continue;
        if (p.frame.got > 0) return i;
        if (oldest == in.pending.size()) oldest = i;
        if (silent == in.pending.size() && pastgrace(in, p, now)) silent = i;
    }
    return silent < in.pending.size() || !anysilent ? silent : oldest;
}

// Closes one pending connection of `peer` for a newer one, when one may be
// closed (victim): false when none may. The one chosen is looked at first:
// when it has been answered meanwhile (whole, or closed by its peer) it
// leaves without being cut, and when bytes came on it since the last look
// its request is on its way, and none is cut yet.
bool cutfor(INTAKE& in, const PEERKEY& peer, bool anysilent = false) {
    const size_t i = victim(in, peer, anysilent);
    if (i >= in.pending.size()) return false;
    const size_t got = in.pending[i].frame.got;
    if (stepat(in, i)) return true;
    if (in.pending[i].frame.got != got) return false;
    cutat(in, i);
    return true;
}

// The peer that keeps the most pending connections.
PEERKEY mostpending(const INTAKE& in) {
    return std::max_element(in.pending.begin(), in.pending.end(), [&](const PENDING& a, const PENDING& b) {
        return countof(in, a.peer) < countof(in, b.peer);
    })->peer;
}

// Brings all peers' pending connections down to `most` out of the peer
// that keeps the most: a flood from one peer makes room out of its own, its
// connections on their way too. When bytes came on the one chosen since
// the last look, more are kept (overfull) until settle looks again.
void keepatmost(INTAKE& in, size_t most) {
    while (in.pending.size() > most && cutfor(in, mostpending(in), true)) {}
}

// Takes what has come on the pending connections of `peer` (a prompt
// request is whole by now; bytes come tell that the peer is sending), and
// marks them all again.
void takecome(INTAKE& in, const PEERKEY& peer) {
    for (size_t i = in.pending.size(); i-- > 0;)
        if (in.pending[i].peer == peer) stepat(in, i);
    mark(in);
}

// Room for one more pending connection of `peer`: the peer's own are first
// taken as far as they came (a prompt request is whole by now); then when
// the peer keeps kHostPeerPending that may be closed, one of them is closed.
// A peer's connections within the grace bound are not counted here: its many
// requests sent at once are each waited for. When none may be closed yet
// the newer one is kept all the same, one over the bound, and no more
// connections are taken (overfull) until settle brings the pending back
// within it. Then all peers' bound is kept for the newer one (keepatmost).
void makeroom(INTAKE& in, const PEERKEY& peer) {
    if (countof(in, peer) >= size_t(kHostPeerPending)) {
        takecome(in, peer);
        if (closableof(in, peer) >= size_t(kHostPeerPending)) cutfor(in, peer);
    }
    keepatmost(in, size_t(kHostMaxPending) - 1);
}

// Whether a peer, or all peers, keep more pending connections than their
// bound (as last marked): then no connection is taken.
bool overfull(const INTAKE& in) {
    if (in.pending.size() > size_t(kHostMaxPending)) return true;
    for (const PENDING& p : in.pending)
        if (p.closable && closableof(in, p.peer) > size_t(kHostPeerPending)) return true;
    return false;
}

// Brings the pending connections back within their bounds: those kept over
// a peer's bound are closed as makeroom would have closed them, as far as
// the grace bound lets, and those over all peers' bound by keepatmost.
void settle(INTAKE& in) {
    mark(in);
    for (size_t i = 0; i < in.pending.size(); i++) {
        const PEERKEY peer = in.pending[i].peer;
        if (closableof(in, peer) <= size_t(kHostPeerPending)) continue;
        takecome(in, peer);
        while (closableof(in, peer) > size_t(kHostPeerPending) && cutfor(in, peer)) {}
    }
    keepatmost(in, size_t(kHostMaxPending));
}

// Closes the pending connections past their bounds: silent past the idle
// bound, or their requests not whole within the frame bound.
void expire(INTAKE& in) {
    const clock::time_point now = clock::now();
    for (size_t i = in.pending.size(); i-- > 0;) {
        if (in.pending[i].frame.deadline() > now) continue;
        platform::tcpClose(in.pending[i].fd);
        in.pending.erase(in.pending.begin() + std::ptrdiff_t(i));
    }
}

// Says the unfinished requests closed in this pass, and the counts of the
// periods that have ended (all of them when `all`).
void saypass(INTAKE& in, bool all) {
    for (const auto& [peer, n] : in.cut) saycut(in.cuts, peer, n);
    in.cut.clear();
    saycounts(in.refused, all);
    saycounts(in.cuts, all);
    saycounts(in.toolong, all);
}

// A connection thread is idle with nothing handed to it yet. Under the
// slots lock.
bool slotfree(const HOSTRUN& r) { return r.idle > int(r.accepted.size()); }

// Hands the whole requests to idle connection threads, the oldest first.
void handwhole(INTAKE& in) {
    HOSTRUN& r = run();
    while (!in.whole.empty()) {
        {
            std::lock_guard<std::mutex> hold(r.slots);
            if (!slotfree(r)) return;
        }
        const TAKEN t = in.whole.front();
        in.whole.pop_front();
        hoststate.connections = hoststate.connections + 1;
        // The title goes first: the pump that takes this request shows it.
        settitle(kConnTitleText);
        {
            std::lock_guard<std::mutex> hold(r.slots);
            r.accepted.push_back(t);
        }
        r.work.notify_one();
    }
}

// Whether a new connection can be taken: a connection thread would be free
// for its request, and the pending connections are within their bounds.
// Else new connections wait in the listen queue.
bool cantake(const INTAKE& in) {
    HOSTRUN& r = run();
    if (overfull(in)) return false;
    std::lock_guard<std::mutex> hold(r.slots);
    return in.whole.empty() && slotfree(r);
}

// Takes the connections waiting in the listen queue while a thread would be
// free, at most kHostMaxPending a pass: each admitted one is read at once
// (a prompt request is whole already), else kept pending (makeroom).
void takeconnections(INTAKE& in, const std::string& allow) {
    HOSTRUN& r = run();
    for (int n = 0; n < kHostMaxPending && !r.stopping && cantake(in); n++) {
        int error = 0;
        const int fd = platform::tcpAccept(r.listenfd, &error);
        if (fd < 0) {
            if (error != 0) hostnap(hostlimits().pollMs);   // descriptors run out: do not spin
            return;
        }
        HOSTPEER peer;
        std::string why;
        if (!admitted(fd, allow, peer, why)) {
            refuse(in.refused, peerkeyof(peer), why);
            platform::tcpClose(fd);
            continue;
        }
        PENDING p;
        p.fd = fd;
        p.peer = peerkeyof(peer);
        p.frame.taken = clock::now();
        in.pending.push_back(p);
        if (!stepat(in, in.pending.size() - 1)) {
            // Still coming: it is kept as the peer's newest.
            const PENDING kept = in.pending.back();
            in.pending.pop_back();
            makeroom(in, kept.peer);
            in.pending.push_back(kept);
        }
        handwhole(in);
    }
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
    INTAKE in;
    std::vector<platform::TcpWatch> watch;
    while (!r.stopping && !threads.empty()) {
        handwhole(in);
        expire(in);
        settle(in);
        saypass(in, false);
        const bool take = cantake(in);
        if (!take && in.pending.empty()) {
            // Every thread busy and nothing coming in: wait for one to be free.
            std::unique_lock<std::mutex> hold(r.slots);
            r.freed.wait_for(hold, std::chrono::milliseconds(hostlimits().pollMs),
                             [&] { return slotfree(r) || r.stopping.load(); });
            continue;
        }
        // One wait on every request coming in and, while a thread would be
        // free, on the listen queue.
        watch.clear();
        for (const PENDING& p : in.pending) watch.push_back(platform::TcpWatch{p.fd});
        if (take) watch.push_back(platform::TcpWatch{r.listenfd});
        if (platform::tcpWaitAny(watch.data(), watch.size(), hostlimits().pollMs) == 0) continue;
        for (size_t i = in.pending.size(); i-- > 0;)
            if (watch[i].ready) stepat(in, i);
        handwhole(in);
        if (take && watch.back().ready) takeconnections(in, allow);
    }
    // The hosting stops (hoststop woke every wait): every connection thread
    // ends, and connections taken but not yet served are closed unanswered.
    for (std::thread& t : threads) t.join();
    saypass(in, true);
    for (const PENDING& p : in.pending) platform::tcpClose(p.fd);
    for (const TAKEN& t : in.whole) platform::tcpClose(t.fd);
    std::lock_guard<std::mutex> hold(r.slots);
    for (const TAKEN& t : r.accepted) platform::tcpClose(t.fd);
    r.accepted.clear();
}

// The listening socket on HOSTBIND: 0, or -1 with the failure said.
int hostlisten(uint32_t address, int port) {
    int fd = -1, error = 0;
    switch (platform::tcpListen(dotted(address), port, kHostBacklog, &fd, &error)) {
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
    // The publishing's waits for servers end when the hosting stops.
    setthreadcancel(&r.stopping);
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
            const bool published = localonly || publishaddress() == 0;
            hoststate.publishing = 0;
            if (published && !r.stopping) {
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
    why = dotted(a) + ":" + std::to_string(peer.port);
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

const std::atomic<bool>* hostcancel() { return &run().stopping; }

std::string hostpublishserver() {
    switch (hoststate.publishing) {
    case 1: return servers().myippage;
    case 2: return serversettings().ftphost;
    case 3: return servers().settingshost;
    default: return {};
    }
}

void hostserveon(int fd) {
    FRAMEIN f;
    if (!hostrecvframe(f, fd)) return;
    if (const REQUESTPTR q = servable(f)) hostanswer(q, fd);
}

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

void hostsayrefused(int code, std::string_view why) {
    why = why.substr(0, 200);
    const UIREFUSALS& u = uirefusals();
    if (!onuithread() || !u.running || !u.running->frompeer) {
        std::fprintf(stderr, "hosting: request code %d refused: %.*s\n", code, int(why.size()), why.data());
        return;
    }
    const std::string who = peername(u.running->peer);
    if (tally(uirefusals().counts, u.running->peer, who, 1))
        std::fprintf(stderr, "hosting: request code %d refused from %s: %.*s\n", code, who.c_str(), int(why.size()),
                     why.data());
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
    UIREFUSALS& refusals = uirefusals();
    saycounts(refusals.counts, false);
    if (!q) return false;
    // Codes 10 to 12 have no handler: the last reply goes again.
    if (q->code <= kHostLastHandler) {
        hoststate.busy = 1;
        // A handler that pumps may run another request within it.
        const REQUEST* outer = refusals.running;
        refusals.running = q.get();
        hostdispatcher()(q->code, q->buffer);
        refusals.running = outer;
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
    saycounts(uirefusals().counts, true);
    const bool wason = hoststate.on;
    hoststate = HOSTSTATE{};
    onlinestate.hostrunning = 0;
    if (wason) engine::cardstate.noeditor = r.noeditor;
    r.stopping = false;
}

} // namespace online
