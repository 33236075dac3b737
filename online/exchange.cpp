#include "online/exchange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "online/connection.h"
#include "online/servers.h"
#include "online/services.h"
#include "online/transfer.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/window.h"
#include "screen/dynbuf.h"
#include "screen/fields.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"

namespace online {

namespace {

// How long one wait for the socket lasts before the window's messages are
// looked at again.
constexpr int kSocketWaitMs = 50;
// How many characters of a reply the status line keeps.
constexpr size_t kReplyStatusChars = 23;

void statuserror(const char* text) {
    if (onuithread()) screen::printat(text, 0, 0, screen::kColourError);
}

void progress(const char* text) {
    if (screen::online.debug && onuithread()) screen::printat(text, 0, 0, screen::kColourError);
}

// Hands the window's waiting messages to the window procedure, so the
// window repaints and the socket's events are counted while a frame comes.
void dispatchwaiting() {
    platform::WINMSG m;
    for (int n = 0; n < 64 && platform::messageWaiting(); n++) {
        if (!platform::nextMessage(m, 0)) break;
        screen::wndproc(m);
    }
}

// Sends all `n` bytes, waiting (bounded) while the peer's window is full.
bool sendall(int fd, const uint8_t* p, size_t n) {
    int waited = 0;
    while (n > 0) {
        long r = platform::tcpSend(fd, p, n);
        if (r > 0) {
            p += r;
            n -= size_t(r);
            continue;
        }
        if (r != platform::kTcpWouldBlock || waited >= exchangelimits().sendMs) return false;
        platform::tcpWait(fd, true, kSocketWaitMs);
        waited += kSocketWaitMs;
    }
    return true;
}

// Receives exactly `n` bytes into `p` (nullptr: read and drop them); a peer
// that closes, fails or stays silent past the bound ends it with false.
bool recvall(int fd, uint8_t* p, size_t n, SERVERWAIT* pump, int& waited) {
    uint8_t scratch[512];
    while (n > 0) {
        uint8_t* into = p ? p : scratch;
        size_t want = p ? n : std::min(n, sizeof scratch);
        long r = platform::tcpRecv(fd, into, want);
        if (r > 0) {
            if (p) p += r;
            n -= size_t(r);
            if (screen::winshell.readevents > 0) screen::winshell.readevents--;
            continue;
        }
        if (r != platform::kTcpWouldBlock || waited >= exchangelimits().receiveMs) return false;
        platform::tcpWait(fd, false, kSocketWaitMs);
        waited += kSocketWaitMs;
        if (pump) {
            dispatchwaiting();
            if (pump->dispatched()) return false;   // the user ended the wait
        }
    }
    return true;
}

// The exchange's state back to idle with the socket closed.
void closeexchange() {
    screen::ONLINE& o = screen::online;
    if (o.socket >= 0) platform::closeSocket(o.socket);
    o.socket = -1;
    o.socketusable = false;
    o.connstate = 0;
}

// Splits "host[:port]"; false when the port is not a number of 1..65535.
bool splitaddress(std::string_view address, std::string& host, int& port) {
    host = std::string(address);
    port = kMakerServerPort;
    size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return !host.empty();
    std::string_view digits = address.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    port = std::atoi(std::string(digits).c_str());
    host = std::string(address.substr(0, colon));
    return port >= 1 && port <= 65535 && !host.empty();
}

// serverrequest's failure: the text, the pause, -1.
int connectfailed() {
    screen::ONLINE& o = screen::online;
    statuserror(kUnableToConnectText);
    closeexchange();
    o.exchangeresult = 0;
    o.exchangekind = 0;
    platform::sleepMs(exchangelimits().failPauseMs);
    return -1;
}

// The longest a whole exchange may take: the connect, a frame each way and
// a margin. A wait past it gives up whatever the window reported.
int64_t exchangebound() {
    const EXCHANGELIMITS& l = exchangelimits();
    return int64_t(l.connectMs) + l.receiveMs + l.sendMs + 5000;
}

} // namespace

EXCHANGELIMITS& exchangelimits() {
    static EXCHANGELIMITS limits;
    return limits;
}

void readusername() {
    onlinestate.username.clear();
    std::string text;
    if (!platform::readWholeFile(kUserNameFile, text)) return;
    size_t end = 0;
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 33) end++;
    onlinestate.username = text.substr(0, end);
}

std::string requestbody(int type) {
    char body[kExchangeBufferBytes] = {};
    const screen::ONLINE& o = screen::online;
    if (type == kRequestChartLookup) {
        const std::string request(o.requesttext, strnlen(o.requesttext, sizeof o.requesttext));
        std::snprintf(body, sizeof body, kChartLookupFormat, onlinestate.username.c_str(), request.c_str());
    } else {
        int freedata = 0;
        if (platform::fileExists(kFreeDataMarker)) {
            freedata = 1;
            platform::deleteFile(kFreeDataMarker);
        }
        std::snprintf(body, sizeof body, kUserLineFormat, onlinestate.username.c_str(), 0, 0, 0,
                      screen::kVersionText, freedata, "", long(onlinestate.usageflags));
    }
    return body;
}

int TcpConnect(std::string_view address) {
    std::string host;
    int port = 0;
    int fd = -1, error = 0;
    platform::TcpStart how =
        splitaddress(address, host, port) ? platform::tcpConnect(host, port, &fd, &error)
                                          : platform::TcpStart::Unresolved;
    if (how == platform::TcpStart::Unresolved) {
        char text[160];
        std::snprintf(text, sizeof text, "Address %.80s Not Found ??? , err = %d",
                      std::string(address).c_str(), error);
        std::fprintf(stderr, "%s: %s\n", kTcpConnectErrorTitle, text);
        statuserror(text);
        return -1;
    }
    if (how != platform::TcpStart::Started) return -1;
    screen::online.socket = fd;
    screen::online.socketusable = false;
    if (onuithread()) platform::watchSocket(fd, platform::kMsgSocketConnected, true);
    return 0;
}

bool sendframeon(int fd, int16_t length, uint8_t type, const uint8_t* body, size_t slice) {
    const uint8_t header[3] = {uint8_t(uint16_t(length) >> 8), uint8_t(uint16_t(length) & 255), type};
    if (!sendall(fd, header, 3)) return false;
    if (length < 1 || !body) return true;
    size_t left = size_t(length);
    while (left > 0) {
        const size_t n = std::min(left, slice);
        if (!sendall(fd, body, n)) return false;
        body += n;
        left -= n;
    }
    return true;
}

bool recvframeon(int fd, uint8_t* buffer, size_t size, bool pump) {
    if (size < 5) return false;
    int waited = 0;
    std::optional<SERVERWAIT> wait;
    if (pump) wait.emplace(makerserveraddress());
    SERVERWAIT* w = pump ? &*wait : nullptr;
    if (!recvall(fd, buffer, 3, w, waited)) return false;
    const int16_t length = int16_t(uint16_t(buffer[0] << 8 | buffer[1]));
    size_t keep = 0;
    if (length > 0) {
        keep = std::min(size_t(length), size - 5);
        if (!recvall(fd, buffer + 4, keep, w, waited)) return false;
        if (!recvall(fd, nullptr, size_t(length) - keep, w, waited)) return false;
    }
    buffer[4 + keep] = 0;
    return true;
}

int sendframe(uint16_t length, uint8_t type, const uint8_t* body) {
    screen::ONLINE& o = screen::online;
    if (o.connstate != 2) return 0;
    if (!sendframeon(o.socket, int16_t(length), type, body, kClientSliceBytes)) o.connstate = 0;
    return 0;
}

int recvframe(uint8_t* buffer, size_t size) {
    screen::ONLINE& o = screen::online;
    if (o.connstate != 2) return 0;
    // A frame that did not come whole is no reply: what part of it came is
    // cleared, so a cut "OK..." is not taken for an answer.
    if (!recvframeon(o.socket, buffer, size, onuithread())) {
        o.connstate = 0;
        std::memset(buffer, 0, size);
    }
    return 0;
}

void serverexchange() {
    screen::ONLINE& o = screen::online;
    const int type = o.exchangekind;
    // The window reports a connect that failed as one that ended: it is a
    // connect failure, as a time-out is.
    if (platform::tcpError(o.socket) != 0) {
        closeexchange();
        if (type == kRequestChartLookup) {
            std::memset(o.requesttext, 0, sizeof o.requesttext);
            o.exchangeresult = 0;
        } else {
            o.exchangeresult = 4;
        }
        return;
    }
    const std::string body = requestbody(type);
    progress("Sending the request to the server");
    sendframe(uint16_t(body.size()), uint8_t(type), reinterpret_cast<const uint8_t*>(body.data()));
    std::memset(o.requestbuf, 0, sizeof o.requestbuf);
    auto* buffer = reinterpret_cast<uint8_t*>(o.requestbuf);
    if (o.connstate == 2) recvframe(buffer, sizeof o.requestbuf);
    if (o.connstate == 2) sendframe(0, 0, nullptr);
    closeexchange();
    const char* reply = o.requestbuf + 4;
    if (screen::DYNPTR && reply[0]) {
        char* line = screen::DYNPTR->keybartext;
        const size_t n = std::min(strnlen(reply, kReplyBodyBytes), kReplyStatusChars);
        std::memcpy(line, reply, n);
        line[n] = 0;
    }
    progress("The server's reply came");
    if (type == kRequestChartLookup && std::strncmp(reply, "OK", 2) != 0)
        std::memset(o.requesttext, 0, sizeof o.requesttext);
    o.exchangeresult = 0;
    o.exchangekind = 0;
}

namespace {

// The exchange of `type` from the UI thread, which pumps while the
// connect and the exchange go on: 0 done, -1 the server not reached (said
// on the status line). `record` takes the type once any earlier exchange
// has ended.
int pumpedexchange(int type, uint16_t* record) {
    screen::ONLINE& o = screen::online;
    const EXCHANGELIMITS& l = exchangelimits();
    // Another exchange first ends (each is bounded; so is this wait).
    const int64_t start = platform::nowMs();
    while (o.exchangeresult != 0) {
        if (o.exchangeresult == 4 || platform::nowMs() - start > exchangebound()) return connectfailed();
        screen::grmouse(screen::kGrDrain);
        platform::sleepMs(l.chartPumpMs);
    }
    if (record) *record = uint16_t(type);
    o.exchangekind = int16_t(type);
    o.connstate = 1;
    o.exchangeresult = 1;
    if (TcpConnect(makerserveraddress()) != 0) {
        o.exchangeresult = 4;
    } else {
        progress("Connecting to the server");
        platform::startTimer(screen::kTimerConnect, l.connectMs);
    }
    const int64_t began = platform::nowMs();
    SERVERWAIT wait(makerserveraddress());
    while (o.exchangeresult > 0 && o.exchangeresult != 4) {
        const bool ended = wait.pass();
        if (o.exchangeresult == 0) break;
        if (ended) {
            // The user ended the wait: the status line names the server.
            platform::killTimer(screen::kTimerConnect);
            closeexchange();
            o.exchangeresult = 0;
            o.exchangekind = 0;
            return -1;
        }
        if (platform::nowMs() - began > exchangebound()) {
            platform::killTimer(screen::kTimerConnect);
            o.exchangeresult = 4;
            break;
        }
        platform::sleepMs(l.pumpMs);
    }
    if (o.exchangeresult == 0) return 0;
    return connectfailed();
}

} // namespace

int serverrequest(int type) {
    if (type == onlinestate.lasttype) return 0;
    if (checkconnection(kConnectSettings) == 0) return -1;
    return pumpedexchange(type, &onlinestate.lasttype);
}

bool chartlookup(std::string_view request) {
    screen::ONLINE& o = screen::online;
    const EXCHANGELIMITS& l = exchangelimits();
    const int64_t start = platform::nowMs();
    while (o.exchangeresult != 0 && platform::nowMs() - start <= exchangebound()) {
        screen::grmouse(screen::kGrDrain);
        platform::sleepMs(l.chartPumpMs);
    }
    if (o.exchangeresult != 0) return false;
    o.exchangekind = kRequestChartLookup;
    o.connstate = 1;
    o.exchangeresult = 1;
    std::memset(o.requesttext, 0, sizeof o.requesttext);
    std::memcpy(o.requesttext, request.data(), std::min(request.size(), sizeof o.requesttext - 1));
    if (TcpConnect(makerserveraddress()) != 0) {
        std::memset(o.requesttext, 0, sizeof o.requesttext);
    } else {
        if (onuithread()) screen::printat(kLocatingText, 0, 0, screen::kColourInfo);
        platform::startTimer(screen::kTimerConnect, l.chartConnectMs);
        const int64_t began = platform::nowMs();
        SERVERWAIT wait(makerserveraddress());
        while (o.exchangeresult != 0) {
            const bool ended = wait.pass();
            if (o.exchangeresult == 0) break;
            if (ended || platform::nowMs() - began > exchangebound()) {
                platform::killTimer(screen::kTimerConnect);
                std::memset(o.requesttext, 0, sizeof o.requesttext);
                break;
            }
            platform::sleepMs(l.chartPumpMs);
        }
    }
    // A time-out leaves the connect's state behind.
    closeexchange();
    o.exchangeresult = 0;
    o.exchangekind = 0;
    return o.requesttext[0] != 0;
}

int serversession(int type) {
    if (type == onlinestate.hostlasttype) return 0;
    onlinestate.hostlasttype = uint16_t(type);
    // The hosting mode's handlers run on the UI thread, whose pump is the
    // one that does the exchange: there it pumps while it waits.
    if (onuithread()) return pumpedexchange(type, nullptr);
    screen::ONLINE& o = screen::online;
    const EXCHANGELIMITS& l = exchangelimits();
    int64_t waited = 0;
    while (o.exchangeresult != 0) {
        if (o.exchangeresult == 4 || waited > exchangebound()) return -1;
        platform::sleepMs(l.pumpMs);
        waited += l.pumpMs;
    }
    // The connect is waited for here, on this thread (the window's events
    // are the UI thread's); once connected the UI thread's pump does the
    // exchange.
    o.exchangeresult = 1;
    if (TcpConnect(makerserveraddress()) != 0) {
        o.exchangeresult = 0;
        return -1;
    }
    const int fd = o.socket;
    int connectwait = 0;
    while (!platform::tcpWait(fd, true, kSocketWaitMs)) {
        connectwait += kSocketWaitMs;
        if (connectwait >= l.connectMs) {
            closeexchange();
            o.exchangeresult = 0;
            return -1;
        }
    }
    o.socketusable = true;
    o.connstate = 2;
    o.exchangekind = int16_t(type);
    waited = 0;
    while (o.exchangeresult != 0) {
        if (o.exchangeresult == 4) {
            o.exchangeresult = 0;
            o.exchangekind = 0;
            return -1;
        }
        if (waited > exchangebound()) return -1;
        platform::sleepMs(l.pumpMs);
        waited += l.pumpMs;
    }
    return 0;
}

} // namespace online
