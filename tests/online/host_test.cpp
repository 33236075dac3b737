// The hosting mode on a real listener on the loopback, with test clients:
// who is served (loopback peers of this user; beyond loopback the peers of
// HOSTALLOW), the codes that close without a byte, the resend codes, the
// idle and frame time-outs and the oversized request, connections that
// never finish their requests, replies in 200-byte chunks, and requests
// served one at a time on this (the UI) thread. Then the address
// publishing against a web peer and an FTP peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/standardcard.h"
#include "online/connection.h"
#include "online/host.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/window.h"
#include "tests/online/hostclient.h"
#include "tests/online/onlinefixture.h"

namespace {

using onlinetest::OnlineTest;
using onlinetest::secondssince;
using hosttest::GOT;
using hosttest::client;
using hosttest::frame;

constexpr const char* kUser = "tvuser";
constexpr const char* kPassword = "tvpass";

// The test dispatcher: a reply of the size the request names ("N"), else
// "reply to CODE:BODY"; it counts its calls and notes any that overlap.
std::atomic<int> calls{0}, overlaps{0}, inside{0};
std::atomic<int> dispatchms{30};   // how long each request runs
void testdispatch(int code, const uint8_t* request) {
    if (inside++ > 0) overlaps++;
    calls++;
    EXPECT_EQ(online::hoststate.busy, 1);
    const std::string body(reinterpret_cast<const char*>(request + 4));
    std::string reply;
    if (!body.empty() && body[0] == 'N') {
        const int n = std::atoi(body.c_str() + 1);
        for (int i = 0; i < n; i++) reply += char('a' + i % 26);
    } else {
        reply = "reply to " + std::to_string(code) + ":" + body;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dispatchms));
    online::sethostreply(reply.data(), reply.size());
    inside--;
}

class Host : public hosttest::Serving {
protected:
    void SetUp() override {
        Serving::SetUp();
        online::hostdispatcher() = testdispatch;
        calls = overlaps = inside = 0;
        dispatchms = 30;
    }
};

TEST_F(Host, ListensOnLoopbackByDefaultAndAnswersOneRequestAConnection) {
    EXPECT_EQ(online::servers().hostbind, "127.0.0.1:9996");
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    EXPECT_EQ(engine::cardstate.noeditor, 1);
    EXPECT_EQ(online::onlinestate.hostrunning, 1);
    EXPECT_EQ(platform::nullwindow::record().spec.title, "TVHost V: 0");
    EXPECT_EQ(keybar(), online::kHostingText);
    // Nothing on another address of the machine.
    EXPECT_FALSE(client("127.0.0.2", online::hoststate.port, frame(4, "")).closed);

    const GOT got = one(frame(4, "N450"));
    EXPECT_TRUE(got.closed);
    ASSERT_EQ(got.bytes.size(), 3u + 450u);
    EXPECT_EQ(got.bytes.substr(0, 3), std::string("\x01\xC2\x04", 3));
    EXPECT_EQ(got.bytes.substr(3, 4), "abcd");
    EXPECT_EQ(online::hoststate.connections, 1);
    EXPECT_EQ(platform::nullwindow::record().spec.title, "ZEZaz V: 1");
}

// A reply goes out as the header and chunks of 200 bytes: on a packet
// socket pair each send arrives as one record.
TEST_F(Host, RepliesGoOutInChunksOf200) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    (void)!::send(pair[1], "\x00\x04\x05", 3, 0);
    (void)!::send(pair[1], "N450", 4, 0);
    std::atomic<bool> done{false};
    std::thread conn([&] {
        online::hostserveon(pair[0]);
        done = true;
    });
    const auto began = std::chrono::steady_clock::now();
    while (!done && secondssince(began) < 5) online::hostpump();
    conn.join();
    std::vector<size_t> sizes;
    char buffer[1000];
    ssize_t n;
    while ((n = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) sizes.push_back(size_t(n));
    EXPECT_EQ(sizes, (std::vector<size_t>{3, 200, 200, 50}));
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST_F(Host, BadCodesOversizedAndIncompleteRequestsCloseWithoutAByte) {
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    const struct {
        const char* what;
        std::string request;
    } cases[] = {
        {"code 0", frame(0, "x")},
        {"code 13", frame(13, "x")},
        {"code 255", frame(255, "")},
        {"a body of 196 bytes", frame(3, std::string(196, 'x'))},
        {"a length with its top bit set", std::string("\x80\x01\x03x", 4)},
        {"no header within the idle time", ""},
        {"half a header", std::string("\x00", 1)},
        {"a body that stops", frame(3, "0123456789").substr(0, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto began = std::chrono::steady_clock::now();
        const GOT got = one(c.request);
        EXPECT_TRUE(got.closed);
        EXPECT_EQ(got.bytes, "");
        EXPECT_LT(secondssince(began), 3.0);
    }
    EXPECT_EQ(calls, 0);
    // The longest body that fits is served.
    const GOT fits = one(frame(2, std::string(195, 'y')));
    EXPECT_EQ(fits.bytes.substr(3), "reply to 2:" + std::string(195, 'y'));
}

TEST_F(Host, ResendCodesGetTheLastReplyOnANewConnection) {
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    EXPECT_EQ(one(frame(3, "list")).bytes, frame(3, "reply to 3:list"));
    for (int code : {10, 11, 12}) EXPECT_EQ(one(frame(code, "")).bytes, frame(code, "reply to 3:list")) << code;
    EXPECT_EQ(calls, 1);
    // A reply whose length claims the top bit is not sent.
    online::hostreply[0] = 0x80;
    testing::internal::CaptureStderr();
    EXPECT_EQ(one(frame(10, "")).bytes, "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("nothing sent"), std::string::npos);
}

TEST_F(Host, ClientsAtOnceAreServedOneAfterTheOther) {
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    const std::vector<GOT> got = clients({frame(1, "first"), frame(2, "second"), frame(5, "third")});
    EXPECT_EQ(got[0].bytes, frame(1, "reply to 1:first"));
    EXPECT_EQ(got[1].bytes, frame(2, "reply to 2:second"));
    EXPECT_EQ(got[2].bytes, frame(5, "reply to 5:third"));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(online::hoststate.busy, 0);
}

// Nobody answers (the UI thread is held): each connection waits for its
// reply at most the bound, then gets its code's error reply and ends, which
// frees its slot; the connections beyond the slots wait in the listen queue
// meanwhile and are answered the same way, none reset.
TEST_F(Host, AnUnansweredRequestGetsItsErrorReplyAndFreesItsSlot) {
    online::hostlimits().replyMs = 300;
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    const int port = online::hoststate.port;
    const int n = online::kHostMaxConnections + 4;
    std::vector<GOT> got(size_t(n), GOT{});
    std::vector<std::thread> threads;
    for (int i = 0; i < n; i++)
        threads.emplace_back([&, i] { got[size_t(i)] = client("127.0.0.1", port, frame(i % 2 ? 2 : 4, "AQU,")); });
    for (std::thread& t : threads) t.join();   // nobody pumps meanwhile
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(got[size_t(i)].closed);
        EXPECT_EQ(got[size_t(i)].bytes, i % 2 ? frame(2, std::string("\0Error", 6)) : frame(4, ""));
    }
    EXPECT_EQ(calls, 0);
    // With the pump going again the next request is served.
    EXPECT_EQ(one(frame(4, "")).bytes, frame(4, "reply to 4:"));
}

// More clients than slots, all of one address, each sending requests one
// after another, each request a moment after its connection is made (as
// over a network), up to just within the grace bound: the connections
// still silent are live requests on their way, and every request is
// answered, none closed for a newer connection of its peer. On a busy
// machine some of them come after the grace (here every tenth, 70 ms after
// its connection): their peer's requests keep coming, so they are still
// taken as on their way.
TEST_F(Host, ManyClientsSendingBackToBackAreAllAnswered) {
    dispatchms = 0;
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    const int port = online::hoststate.port;
    const struct {
        int clients, requests;
        int firstMs, lastMs;   // each request is sent this long after its connection is made
        int lateMs;            // but every tenth this long after it, when not 0
    } cases[] = {{10, 25, 2, 2, 0}, {20, 25, 2, 2, 0}, {50, 60, 1, 49, 0}, {50, 60, 30, 49, 0}, {50, 60, 1, 49, 70}};
    for (const auto& k : cases) {
        const int n = k.clients;
        SCOPED_TRACE(std::to_string(n) + " clients sending " + std::to_string(k.firstMs) + "-" +
                     std::to_string(k.lastMs) + " ms after connecting, late " + std::to_string(k.lateMs));
        std::atomic<int> unanswered{0}, done{0};
        std::vector<std::thread> threads;
        for (int c = 0; c < n; c++)
            threads.emplace_back([&, c] {
                for (int i = 0; i < k.requests; i++) {
                    const std::string body = "AQU," + std::to_string(c) + "." + std::to_string(i);
                    int after = k.firstMs + (c + 7 * i) % (k.lastMs - k.firstMs + 1);
                    if (k.lateMs > 0 && (c + i) % 10 == 0) after = k.lateMs;
                    if (client("127.0.0.1", port, frame(2, body), 5000, after).bytes !=
                        frame(2, "reply to 2:" + body))
                        unanswered++;
                }
                done++;
            });
        const auto began = std::chrono::steady_clock::now();
        while (done < n && secondssince(began) < 60)
            if (!online::hostpump()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(unanswered, 0);
    }
}

// A connection to the host from `from` that has sent `sent`: its socket.
int connected(int port, const std::string& sent, const char* from = "127.0.0.1") {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval wait{5, 0};   // a connection the host does not take fails in time
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, from, &at.sin_addr);
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    at.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    if (!sent.empty()) {
        EXPECT_EQ(::send(s, sent.data(), sent.size(), MSG_NOSIGNAL), ssize_t(sent.size()));
    }
    return s;
}

// Sends the request on the connection `s` and pumps until the host closes
// it, at most 3 seconds: what came. `s` is closed.
std::string answer(int s, const std::string& request) {
    EXPECT_EQ(::send(s, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    std::string got;
    const auto sent = std::chrono::steady_clock::now();
    for (char buffer[256]; secondssince(sent) < 3;) {
        online::hostpump();
        const ssize_t n = ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN)) break;
        if (n > 0) got.append(buffer, size_t(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(s);
    return got;
}

// The lines of the log that start with `text`.
std::vector<std::string> lines(const std::string& log, const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = 0; at < log.size();) {
        const size_t end = std::min(log.find('\n', at), log.size());
        if (log.compare(at, text.size(), text) == 0) found.push_back(log.substr(at, end - at));
        at = end + 1;
    }
    return found;
}

// What the log says of the unfinished requests of this user's programs at
// the address `from` closed for newer connections: its lines said at once,
// its lines with the count at a period's end, and their counts added.
constexpr const char* kCutLine = "hosting: unfinished requests closed for newer connections";
struct CUTLINES {
    int first = 0, more = 0, count = 0;
};
CUTLINES cutlines(const std::string& log, const std::string& from) {
    const std::string head =
        std::string(kCutLine) + " of " + from + " (user " + std::to_string(platform::currentUser()) + "): ";
    CUTLINES said;
    for (const std::string& line : lines(log, head)) {
        (line.find(" more in ") == std::string::npos ? said.first : said.more)++;
        said.count += std::atoi(line.c_str() + head.size());
    }
    return said;
}

// Connections from `from` that send nothing, kept `n` strong on a thread of
// their own until the flood stops: each one the host closes is made again
// at once, without waiting for it to be taken.
class Flood {
public:
    Flood(int port, const char* from, int n) : thread_([this, port, from, n] { run(port, from, n); }) {}
    ~Flood() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::atomic<int> made{0};     // connections begun
    std::atomic<int> closed{0};   // of them, closed by the host (or failed)

private:
    void run(int port, const char* from, int n) {
        std::vector<pollfd> open;
        while (!stopping_) {
            while (int(open.size()) < n) {
                const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                sockaddr_in at{};
                at.sin_family = AF_INET;
                inet_pton(AF_INET, from, &at.sin_addr);
                (void)::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
                at.sin_port = htons(uint16_t(port));
                inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
                (void)::connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
                open.push_back(pollfd{s, POLLIN, 0});
                made++;
            }
            if (::poll(open.data(), open.size(), 20) <= 0) continue;
            for (size_t i = open.size(); i-- > 0;)
                if (open[i].revents != 0) {
                    ::close(open[i].fd);
                    open.erase(open.begin() + std::ptrdiff_t(i));
                    closed++;
                }
        }
        for (const pollfd& p : open) ::close(p.fd);
    }
    std::atomic<bool> stopping_{false};
    std::thread thread_;   // last: it starts once the counts are made
};

// How many of `sockets` the host has not closed.
int stillopen(const std::vector<int>& sockets) {
    int open = 0;
    char c;
    for (int s : sockets) open += ::recv(s, &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
    return open;
}

// More connections than there are slots, from this user's own programs on
// 127.0.0.1 (the peer the owner's client is), each sending part of a request
// or nothing and then stopping: none holds a slot, and a whole request
// behind them is answered at once, well within the frame bound. The peer
// keeps at most kHostPeerPending of them: of those that began a request the
// older are closed at once; silent ones are held for their grace, then
// closed the same way. The begun ones kept are closed by the frame bound;
// silent ones only by the idle bound. A request another peer (127.0.0.2)
// began before the flood is served when it is finished after it.
TEST_F(Host, HalfOpenConnectionsHoldNoSlotAndKeepNoOneOut) {
    online::hostlimits().idleMs = 60000;
    online::hostlimits().frameMs = 2000;
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    const int port = online::hoststate.port;
    const struct {
        const char* what;
        std::string sent;
        int n;
    } floods[] = {
        {"half a header on every slot", std::string("\x00\x05", 2), online::kHostMaxConnections},
        {"a header and part of its body, many", frame(4, "0123456789").substr(0, 6), 50},
        {"nothing, many", "", 50},
    };
    for (const auto& f : floods) {
        SCOPED_TRACE(f.what);
        const std::string other = frame(3, "other");
        const int begun = connected(port, other.substr(0, 1), "127.0.0.2");
        std::vector<int> flood;
        for (int i = 0; i < f.n; i++) flood.push_back(connected(port, f.sent));
        // Within the frame bound: not answered by its running out.
        const GOT owner = one(frame(4, "owner"), 1500);
        EXPECT_EQ(owner.bytes, frame(4, "reply to 4:owner"));
        const auto answered = std::chrono::steady_clock::now();
        while (f.sent.empty() && stillopen(flood) > online::kHostPeerPending && secondssince(answered) < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_LE(stillopen(flood), online::kHostPeerPending);

        EXPECT_EQ(::send(begun, other.data() + 1, other.size() - 1, MSG_NOSIGNAL), ssize_t(other.size() - 1));
        std::string reply;
        const auto sent = std::chrono::steady_clock::now();
        for (char buffer[256]; secondssince(sent) < 1.5;) {
            online::hostpump();
            const ssize_t n = ::recv(begun, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) break;
            if (n > 0) reply.append(buffer, size_t(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(reply, frame(3, "reply to 3:other"));
        ::close(begun);

        const int kept = stillopen(flood);
        if (f.sent.empty()) {
            EXPECT_GT(kept, 0);
        }
        const auto waited = std::chrono::steady_clock::now();
        while (stillopen(flood) > 0 && secondssince(waited) < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(stillopen(flood), f.sent.empty() ? kept : 0);
        for (int s : flood) ::close(s);
    }
    EXPECT_EQ(calls, 3 * 2);
}

// A connection silent past the grace bound is closed for newer ones of its
// peer only while the peer keeps kHostPeerPending such ones: newer
// connections still within the grace are requests on their way and count
// only toward all peers' bound, so the older one's late request, and
// theirs, are answered. The grace and idle bounds are seconds here: the
// newer ones must still be within their grace when the late request is
// sent, and the last of them not idle past its bound while the others are
// answered one at a time, also when a busy machine runs this test slowly
// (with the shipped grace of tenths, the five are then all silent past it,
// a flood's pattern, and the oldest is closed as it should be).
TEST_F(Host, ALateRequestIsNotClosedForNewerOnesOnTheirWay) {
    online::hostlimits().graceMs = 1000;
    online::hostlimits().idleMs = 10000;
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    const int port = online::hoststate.port;
    const int late = connected(port, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(online::hostlimits().graceMs * 3 / 2));
    std::vector<int> newer;
    for (int i = 0; i < online::kHostPeerPending; i++) newer.push_back(connected(port, ""));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(answer(late, frame(4, "late")), frame(4, "reply to 4:late"));
    for (size_t i = 0; i < newer.size(); i++)
        EXPECT_EQ(answer(newer[i], frame(4, std::to_string(i))), frame(4, "reply to 4:" + std::to_string(i))) << i;
}


// A flood of 100 connections from another address that send nothing, kept
// 100 strong as the host closes them: the owner (this user's programs on
// 127.0.0.1) and a third peer ask again and again and are answered every
// time, while the flood's connections go on being closed. At the shipped
// limits, and with a grace bound longer than the test, so that the flood's
// connections are all requests on their way: the flood makes room out of
// its own, and the others are not kept waiting for its grace to run out.
// The closings are said once for the flood's peer, with their count, not
// once a pass of the listener; none of the owner's are closed.
TEST_F(Host, TheOwnerIsAnsweredUnderASilentFloodFromAnotherAddress) {
    for (const int grace : {online::HOSTLIMITS{}.graceMs, 600000}) {
        SCOPED_TRACE("grace " + std::to_string(grace) + " ms");
        calls = 0;
        online::hostlimits() = online::HOSTLIMITS{};
        online::hostlimits().graceMs = grace;
        ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
        testing::internal::CaptureStderr();
        {
            Flood flood(online::hoststate.port, "127.0.0.2", 100);
            const auto began = std::chrono::steady_clock::now();
            while (flood.made < 100 && secondssince(began) < 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (int i = 0; i < 5; i++) {
                SCOPED_TRACE(i);
                const std::string body = "owner " + std::to_string(i);
                EXPECT_EQ(one(frame(4, body), 5000).bytes, frame(4, "reply to 4:" + body));
                EXPECT_EQ(answer(connected(online::hoststate.port, "", "127.0.0.3"), frame(4, "other")),
                          frame(4, "reply to 4:other"));
                if (HasFailure()) break;   // kept out: the rest would wait as long
            }
            EXPECT_GT(flood.closed, 0);
        }
        online::hoststop();
        const std::string log = testing::internal::GetCapturedStderr();
        const CUTLINES flooder = cutlines(log, "127.0.0.2");
        EXPECT_EQ(flooder.first, 1) << log;
        EXPECT_EQ(flooder.more, 1) << log;
        EXPECT_EQ(lines(log, kCutLine).size(), 2u) << log;
        EXPECT_EQ(calls, 10);
    }
}

// Unfinished requests closed for newer connections are said once a peer and
// period: the first at once, with the count of that pass, then one line with
// the count of those after it when the period ends or the hosting stops;
// another peer's are its own. The counts add up to the connections closed.
TEST_F(Host, UnfinishedRequestsClosedAreSaidOnceAPeerAndPeriodWithACount) {
    online::hostlimits().idleMs = 60000;
    // The connections made from each address.
    std::map<std::string, std::vector<int>> made;
    // How many of those from `from` the host closed.
    auto closedof = [&](const std::string& from) { return int(made[from].size()) - stillopen(made[from]); };
    // Floods the host from `from` with `n` silent connections; the host
    // closes all but kHostPeerPending of the peer's once their grace is
    // past.
    auto flood = [&](const std::string& from, int n) {
        std::vector<int>& sockets = made[from];
        for (int i = 0; i < n; i++) sockets.push_back(connected(online::hoststate.port, "", from.c_str()));
        const auto began = std::chrono::steady_clock::now();
        while (stillopen(sockets) > online::kHostPeerPending && secondssince(began) < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    auto closeall = [&] {
        for (const auto& [from, sockets] : made)
            for (int s : sockets) ::close(s);
        made.clear();
    };

    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    testing::internal::CaptureStderr();
    flood("127.0.0.2", 20);
    flood("127.0.0.3", 10);
    flood("127.0.0.2", 10);
    const int closed = closedof("127.0.0.2"), other = closedof("127.0.0.3");
    online::hoststop();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(closed, 16 + 10);
    EXPECT_EQ(other, 6);
    for (const auto& [from, count] : {std::pair<std::string, int>{"127.0.0.2", closed}, {"127.0.0.3", other}}) {
        SCOPED_TRACE(from);
        const CUTLINES said = cutlines(log, from);
        EXPECT_EQ(said.first, 1) << log;
        EXPECT_LE(said.more, 1) << log;
        EXPECT_EQ(said.count, count) << log;
    }
    // The second flood of 127.0.0.2 came within the period of its first.
    EXPECT_EQ(cutlines(log, "127.0.0.2").more, 1) << log;
    closeall();

    // A short period: its count is said when it ends; a quiet period after
    // it, and the next closing is said at once.
    online::hostlimits().reportMs = 100;
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    testing::internal::CaptureStderr();
    flood("127.0.0.2", 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    flood("127.0.0.2", 10);
    const int again = closedof("127.0.0.2");
    online::hoststop();
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(again, 6 + 10);
    EXPECT_EQ(cutlines(log, "127.0.0.2").count, again) << log;
    EXPECT_EQ(cutlines(log, "127.0.0.2").first, 2) << log;
    closeall();
}

// The hosting stopped while every slot waits for a reply nobody gives and
// more connections wait behind them: the stop ends every wait at once (not
// at the reply bound), every connection closes without a byte, and the
// hosting starts again and serves.
TEST_F(Host, AStopEndsEveryWaitAtOnce) {
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    const int port = online::hoststate.port;
    const int n = online::kHostMaxConnections + 2;
    std::vector<GOT> got(size_t(n), GOT{});
    std::vector<std::thread> threads;
    for (int i = 0; i < n; i++)
        threads.emplace_back([&, i] { got[size_t(i)] = client("127.0.0.1", port, frame(4, ""), 10000); });
    const auto began = std::chrono::steady_clock::now();
    while (online::hoststate.connections < online::kHostMaxConnections && secondssince(began) < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(online::hoststate.connections, online::kHostMaxConnections);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // their requests handed over
    const auto stopped = std::chrono::steady_clock::now();
    online::hoststop();
    EXPECT_LT(secondssince(stopped), 2.0);
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(got[size_t(i)].closed);
        EXPECT_EQ(got[size_t(i)].bytes, "");
    }
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    EXPECT_EQ(one(frame(4, "")).bytes, frame(4, "reply to 4:"));
}

// The program's own dispatcher answers on the listener.
TEST_F(Host, TheDispatcherAnswers) {
    online::hostdispatcher() = online::hostdispatch;
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    const GOT got = one(frame(4, ""));
    EXPECT_EQ(got.bytes.size(), 86u);
    EXPECT_EQ(got.bytes.substr(0, 4), std::string("\0\x53\4\5", 4));
}

// A real peer of another user (uid 65534) on 127.0.0.1, on the loopback
// bind and on a wide one: the kernel names its owner, and it is refused.
TEST_F(Host, APeerOfAnotherUserIsRefusedWhateverTheBind) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching users needs root; the peer-owner check is not exercised";
    for (const char* bind : {"127.0.0.1:0", "0.0.0.0:0"}) {
    SCOPED_TRACE(bind);
    ASSERT_TRUE(start("HOSTBIND=" + std::string(bind) + "\n"));
    calls = 0;
    const int port = online::hoststate.port;
    const std::string request = frame(4, "");
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        const GOT got = client("127.0.0.1", port, request, 3000);
        ::_exit(got.closed ? int(std::min<size_t>(got.bytes.size(), 99)) : 101);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    const auto began = std::chrono::steady_clock::now();
    while (::waitpid(child, &status, WNOHANG) == 0 && secondssince(began) < 10) {
        online::hostpump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);   // closed without a byte
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(online::hoststate.connections, 0);
    // This user's peer is served.
    EXPECT_EQ(one(request).bytes, frame(4, "reply to 4:"));
    online::hoststop();
    }
}

// The kernel's answer for a real peer: this user's socket on this machine.
TEST_F(Host, TheOwnerOfALoopbackPeerIsFoundExactly) {
    int listener = -1, error = 0;
    ASSERT_EQ(platform::tcpListen("127.0.0.1", 0, 4, &listener, &error), platform::TcpListen::Listening);
    int client = -1;
    ASSERT_EQ(platform::tcpConnect("127.0.0.1", platform::tcpLocalPort(listener), &client, &error),
              platform::TcpStart::Started);
    ASSERT_TRUE(platform::tcpWait(listener, false, 2000));
    const int served = platform::tcpAccept(listener, &error);
    ASSERT_GE(served, 0);
    unsigned uid = 12345;
    EXPECT_EQ(platform::tcpPeerOwner(served, uid), platform::TcpOwner::Found);
    EXPECT_EQ(uid, platform::currentUser());
    // Its peer closed: its socket is no process's any more, and its owner
    // (reported as user 0) is not taken.
    platform::tcpClose(client);
    for (int i = 0; i < 100 && platform::tcpPeerOwner(served, uid) == platform::TcpOwner::Found; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(platform::tcpPeerOwner(served, uid), platform::TcpOwner::Found);
    platform::tcpClose(served);
    platform::tcpClose(listener);
}

// How long a connection has been silent, as the kernel tells: from when it
// was made (its wait in the listen queue counted), then from its last byte.
TEST_F(Host, ASilentConnectionsTimeCountsFromWhenItWasMade) {
    int listener = -1, error = 0;
    ASSERT_EQ(platform::tcpListen("127.0.0.1", 0, 4, &listener, &error), platform::TcpListen::Listening);
    int client = -1;
    ASSERT_EQ(platform::tcpConnect("127.0.0.1", platform::tcpLocalPort(listener), &client, &error),
              platform::TcpStart::Started);
    ASSERT_TRUE(platform::tcpWait(listener, false, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // waiting to be taken
    const int served = platform::tcpAccept(listener, &error);
    ASSERT_GE(served, 0);
    EXPECT_GE(platform::tcpSilentMs(served), 250);
    ASSERT_EQ(::send(client, "x", 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(platform::tcpWait(served, false, 2000));
    EXPECT_LT(platform::tcpSilentMs(served), 250);
    EXPECT_EQ(platform::tcpSilentMs(-1), -1);
    platform::tcpClose(client);
    platform::tcpClose(served);
    platform::tcpClose(listener);
}

// A client of this machine on an IPv6 socket reaches the IPv4 listener
// through a mapped address: its owner is found all the same, never taken
// for another machine's.
TEST_F(Host, TheOwnerOfAMappedIpv6PeerIsFound) {
    int listener = -1, error = 0;
    ASSERT_EQ(platform::tcpListen("127.0.0.1", 0, 4, &listener, &error), platform::TcpListen::Listening);
    const int client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) GTEST_SKIP() << "no IPv6 sockets on this machine";
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(uint16_t(platform::tcpLocalPort(listener)));
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr), 1);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(platform::tcpWait(listener, false, 2000));
    const int served = platform::tcpAccept(listener, &error);
    ASSERT_GE(served, 0);
    unsigned uid = 12345;
    EXPECT_EQ(platform::tcpPeerOwner(served, uid), platform::TcpOwner::Found);
    EXPECT_EQ(uid, platform::currentUser());
    ::close(client);
    platform::tcpClose(served);
    platform::tcpClose(listener);
}

// ---- Beyond loopback -------------------------------------------------------------------

class Published : public Host {
protected:
    testpeers::FtpPeer ftp{peers / "ftp", kUser, kPassword};

    void SetUp() override {
        Host::SetUp();
        std::filesystem::create_directories(peers / "ftp/ZEZaz");
        ASSERT_TRUE(ftp.start());
        web.serve("meterobj.txt", testpeers::settingsfile({"1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                           "tcp.torvane.example", kUser, kPassword,
                                                           ftp.host(), "www.dl.example", "NONE"}));
        web.serve("myip.htm", std::string("<html><form>") + online::kMyIpMarker + "203.0.113.7\"></form>");
        web.serve("nomarker.htm", "<html>your address is 203.0.113.7</html>");
        online::onlinestate.username = "jo.smith/../x";
    }
    void TearDown() override {
        online::hostftpsession(3);
        online::checkconnection(online::kConnectClose);
        ftp.stop();
        Host::TearDown();
    }
    std::string lines(const std::string& bind, const std::string& allow, const std::string& page = "myip.htm") {
        return "HOSTBIND=" + bind + "\nHOSTALLOW=" + allow + "\nMYIPPAGE=" + web.url("/" + page) + "\n";
    }
    std::filesystem::path uploaded() const { return peers / "ftp/ZEZaz/ZEZazjosmithx.txt"; }
};

// Who is served, on the loopback bind and on a wide one: the peer lookup
// stands in for the kernel (the test's own clients all come from this user
// on 127.0.0.1), so each row is the peer the listener sees. Only this
// user's programs and the addresses HOSTALLOW names are served; the bind
// plays no part.
// The peer the lookup gives: set by the test, read by the hosting thread.
std::mutex fakelock;
online::HOSTPEER fakepeer;
bool fakelookup(int, online::HOSTPEER& peer) {
    std::lock_guard<std::mutex> hold(fakelock);
    peer = fakepeer;
    return true;
}

TEST_F(Published, OnlyThisUsersProgramsAndNamedAddressesAreServedWhateverTheBind) {
    using platform::TcpOwner;
    const unsigned me = platform::currentUser(), other = me == 65534 ? 1000 : 65534;
    constexpr uint32_t kLoopback = 0x7F000001, kNamed = 0xC000020A /* 192.0.2.10 */,
                       kUnnamed = 0xC6336407 /* 198.51.100.7 */;
    const struct {
        const char* what;
        uint32_t address;
        TcpOwner where;
        unsigned owner;
        bool served;
    } peers[] = {
        {"this user on the loopback", kLoopback, TcpOwner::Found, me, true},
        {"another user on the loopback", kLoopback, TcpOwner::Found, other, false},
        {"a loopback peer whose socket is not found", kLoopback, TcpOwner::NotHere, me, false},
        {"another user here on a named address", kNamed, TcpOwner::Found, other, false},
        {"this user here on an unnamed address", kUnnamed, TcpOwner::Found, me, true},
        {"an address named in HOSTALLOW", kNamed, TcpOwner::NotHere, 0, true},
        {"an address not named", kUnnamed, TcpOwner::NotHere, 0, false},
        {"a named address whose owner could not be asked", kNamed, TcpOwner::Unknown, 0, false},
    };
    online::hostpeerlookup() = fakelookup;
    for (const char* bind : {"127.0.0.1:0", "0.0.0.0:0"}) {
        ASSERT_TRUE(start(lines(bind, "192.0.2.0/24")));
        for (const auto& p : peers) {
            SCOPED_TRACE(std::string(bind) + ", " + p.what);
            {
                std::lock_guard<std::mutex> hold(fakelock);
                fakepeer = online::HOSTPEER{p.address, 40000, p.where, p.owner};
            }
            testing::internal::CaptureStderr();
            const GOT got = one(frame(4, ""));
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(got.closed);
            EXPECT_EQ(got.bytes, p.served ? frame(4, "reply to 4:") : "");
            EXPECT_EQ(log.find("hosting: refused") == std::string::npos, p.served) << log;
        }
        online::hoststop();
    }
}

// A peer refused again and again is said once a period: its first refusal
// at once, then one line with the count of those after it when the period
// ends or the hosting stops; another peer's refusals are its own. A peer
// refused no more through a period is forgotten, and its next refusal is
// said at once again.
TEST_F(Host, ARefusedPeerIsSaidOnceAPeriodWithACount) {
    const std::string other = std::to_string(platform::currentUser() == 65534 ? 1000 : 65534);
    online::hostpeerlookup() = fakelookup;
    auto refused = [&](uint32_t address, int n) {
        {
            std::lock_guard<std::mutex> hold(fakelock);
            fakepeer = online::HOSTPEER{address, 40000, platform::TcpOwner::Found, unsigned(std::stoul(other))};
        }
        for (int i = 0; i < n; i++) EXPECT_EQ(one(frame(4, "")).bytes, "");
    };
    const std::string first = "hosting: refused 127.0.0.1:40000 (user " + other + ")";
    const std::string count = " of 127.0.0.1 (user " + other + ") in ";

    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    testing::internal::CaptureStderr();
    refused(0x7F000001, 5);
    refused(0x7F000002, 2);
    refused(0x7F000001, 20);
    online::hoststop();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines(log, "hosting: refused").size(), 4u) << log;
    EXPECT_EQ(lines(log, first).size(), 1u) << log;
    EXPECT_EQ(lines(log, "hosting: refused 127.0.0.2:40000 (user " + other + ")").size(), 1u) << log;
    EXPECT_EQ(lines(log, "hosting: refused 24 more connections" + count).size(), 1u) << log;
    EXPECT_EQ(lines(log, "hosting: refused 1 more connection of 127.0.0.2 (user " + other + ") in ").size(), 1u)
        << log;

    // A short period: its count is said when it ends; a quiet period after
    // it, and the next refusal is said at once.
    online::hostlimits().reportMs = 100;
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    testing::internal::CaptureStderr();
    refused(0x7F000001, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    refused(0x7F000001, 1);
    online::hoststop();
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines(log, first).size(), 2u) << log;
    int more = 0;
    for (const std::string& line : lines(log, "hosting: refused ")) {
        if (line.find(count) == std::string::npos) continue;
        more += std::atoi(line.c_str() + std::strlen("hosting: refused "));
    }
    EXPECT_EQ(more, 2) << log;

    // Past the peers told apart, the count of the others names them so.
    online::hostlimits().reportMs = 60000;
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    testing::internal::CaptureStderr();
    for (uint32_t peer = 0; peer < 66; peer++) refused(0x7F000001 + peer, 1);
    refused(0x7F000001 + 70, 1);
    online::hoststop();
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines(log, "hosting: refused 3 more connections of other peers in ").size(), 1u) << log;
    EXPECT_EQ(lines(log, "hosting: refused 127.0.0.").size(), 64u) << log;
}

// Bad requests of a peer (longer than a request may be; code 2 with a body
// that is no track code) are said once a peer and period, as refusals are:
// the first of each kind at once, naming the peer, then one line with the
// count of those after it when the period ends or the hosting stops. The
// counts add up to the requests sent; each code 2 still gets its error
// reply.
TEST_F(Host, BadRequestsOfAPeerAreSaidOnceAPeriodWithACount) {
    online::hostdispatcher() = online::hostdispatch;
    const std::string who = "127.0.0.2 (user " + std::to_string(platform::currentUser()) + ")";
    constexpr int kEach = 40;
    ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    testing::internal::CaptureStderr();
    for (int i = 0; i < kEach; i++) {
        const int port = online::hoststate.port;
        EXPECT_EQ(answer(connected(port, "", "127.0.0.2"), frame(3, std::string(9808, 'x'))), "");
        EXPECT_EQ(answer(connected(port, "", "127.0.0.2"), frame(2, "AQUX,")), frame(2, std::string("\0Error", 6)));
        if (HasFailure()) break;
    }
    online::hoststop();
    const std::string log = testing::internal::GetCapturedStderr();
    // Each kind: its first line, and its count lines ("N more ...").
    const struct {
        const char* first;
        std::string more;
    } kinds[] = {
        {"hosting: a request of 9808 bytes refused (at most 195) from ", " more requests of more than 195 bytes refused from "},
        {"hosting: request code 2 refused from ", " more requests refused from "},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.first);
        EXPECT_EQ(lines(log, k.first + who).size(), 1u) << log;
        int more = 0, morelines = 0;
        for (const std::string& line : lines(log, "hosting: ")) {
            if (line.find(k.more + who + " in ") == std::string::npos) continue;
            morelines++;
            more += std::atoi(line.c_str() + std::strlen("hosting: "));
        }
        EXPECT_EQ(morelines, 1) << log;
        EXPECT_EQ(more, kEach - 1) << log;
    }
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 4) << log;
}

// Bound beyond the loopback with no address named (HOSTALLOW is empty by
// default), the hosting serves this user's programs here and says so;
// there is no one to publish the address to.
TEST_F(Published, AnEmptyHostAllowBeyondLoopbackServesThisMachineOnly) {
    EXPECT_EQ(online::SERVERS{}.hostallow, "");
    // An entry of 0 bits would serve every address: refused, and the status
    // line says so rather than that none was written.
    const struct {
        const char* allow;
        const char* status;
    } cases[] = {
        {"", online::kHostLocalOnlyText},
        {" , ", online::kHostLocalOnlyText},
        {"nonsense/0", online::kHostLocalOnlyText},
        {"10.0.0.1/0,nonsense", online::kHostTooWideText},
        {"0.0.0.0/0", online::kHostTooWideText},
    };
    for (const auto& [allow, status] : cases) {
        SCOPED_TRACE(allow);
        web.clearlog();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(start(lines("0.0.0.0:0", allow)));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(keybar(), status);
        EXPECT_NE(log.find(status), std::string::npos);
        EXPECT_TRUE(web.requests().empty());
        EXPECT_FALSE(std::filesystem::exists(uploaded()));
        EXPECT_EQ(one(frame(4, "")).bytes, frame(4, "reply to 4:"));
        online::hoststop();
    }
    // A HOSTBIND that is no address, or a port already taken, is said too.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(start("HOSTBIND=localhost\n"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("HOSTBIND localhost"), std::string::npos);
    online::hoststop();
    int fd = -1, error = 0;
    ASSERT_EQ(platform::tcpListen("127.0.0.1", 0, 1, &fd, &error), platform::TcpListen::Listening);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(start("HOSTBIND=127.0.0.1:" + std::to_string(platform::tcpLocalPort(fd)) + "\n"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bind() failed, errno=98"), std::string::npos);
    EXPECT_EQ(keybar(), "bind() failed, errno=98");
    platform::tcpClose(fd);
}

TEST_F(Published, TheAddressIsUploadedShiftedUnderTheReducedUserName) {
    writeservers(lines("0.0.0.0:9996", "127.0.0.1"));
    online::onlinestate.hostrunning = 1;
    EXPECT_EQ(online::publishaddress(), 0);
    std::string old, shifted;
    ASSERT_TRUE(platform::readWholeFile("\\torvroot\\oldipaddress.txt", old));
    EXPECT_EQ(old, "203.0.113.7\n");
    shifted = testsupport::readFile(uploaded().string());
    std::string want = "203.0.113.7";
    for (char& c : want) c = char(c + 16);
    EXPECT_EQ(shifted, want + "\n\n");
    EXPECT_TRUE(std::filesystem::exists(home / "ZEZazjosmithx.txt"));
    bool agent = false;
    for (const std::string& r : web.requests()) agent |= r == "GET /myip.htm ZEZaz";
    EXPECT_TRUE(agent);
    EXPECT_EQ(online::hostwagerset.races, 50);
    EXPECT_EQ(online::hostwagerset.target, 'F');

    // A page without the marker: 1, nothing uploaded, so no serving.
    std::filesystem::remove(uploaded());
    writeservers(lines("0.0.0.0:9996", "127.0.0.1", "nomarker.htm"));
    EXPECT_EQ(online::publishaddress(), 1);
    EXPECT_FALSE(std::filesystem::exists(uploaded()));
    online::hoststop();
    EXPECT_FALSE(start(lines("0.0.0.0:0", "127.0.0.1", "nomarker.htm")));
    EXPECT_TRUE(online::hoststate.ended);
}

TEST_F(Published, OnLoopbackOnlyTheWagerDefaultsAreSet) {
    writeservers(lines("127.0.0.1:9996", "127.0.0.1"));
    web.clearlog();
    online::hostwagerset = online::HOSTWAGER{};
    EXPECT_EQ(online::publishaddress(), 0);
    EXPECT_STREQ(online::hostwagerset.wager, "1");
    EXPECT_EQ(online::hostwagerset.amount, 2.0);
    EXPECT_EQ(online::hostwagerset.races, 50);
    EXPECT_EQ(online::hostwagerset.target, 'F');
    EXPECT_TRUE(web.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(home / "oldipaddress.txt"));
}

TEST_F(Published, AFailedLogInWaitsItsMinutesAndFails) {
    writeservers(lines("0.0.0.0:9996", "127.0.0.1"));
    online::onlinestate.hostrunning = 1;
    ftp.stop();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(online::publishaddress(), 1);
    EXPECT_LT(secondssince(began), 30.0);
    // The second wait was two "minutes" long.
    EXPECT_EQ(keybar(), "Waiting for CONNECTION - 2 Minutes...Please Wait");
}

} // namespace
