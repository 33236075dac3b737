// A test client of the hosting mode: one request on a connection of its
// own, and what came back until the host closed.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/standardcard.h"
#include "online/host.h"
#include "screen/winshell.h"
#include "tests/online/onlinefixture.h"

namespace hosttest {

// What a client got: the bytes until the host closed, and whether it did
// close (within the client's bound).
struct GOT {
    std::string bytes;
    bool closed = false;
};

// Connects to `address`:`port`, sends `request` (`sendAfterMs` after the
// connection is made, as a client over a network may) and reads until the
// host closes, at most `limitMs`. Plain blocking POSIX calls: a client of
// its own.
inline GOT client(const std::string& address, int port, const std::string& request, int limitMs = 5000,
                  int sendAfterMs = 0) {
    GOT got;
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval wait{limitMs / 1000, limitMs % 1000 * 1000};   // a connection not taken fails in time
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(s);
        return got;
    }
    if (sendAfterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sendAfterMs));
    if (!request.empty()) (void)!::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    const auto start = std::chrono::steady_clock::now();
    char buffer[4096];
    while (onlinetest::secondssince(start) * 1000 < limitMs) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) {
            got.closed = true;
            break;
        }
        got.bytes.append(buffer, size_t(n));
    }
    ::close(s);
    return got;
}

inline std::string frame(int code, const std::string& body) {
    std::string f;
    f += char(body.size() >> 8);
    f += char(body.size() & 255);
    f += char(code);
    return f + body;
}

// The hosting mode on the loopback with short bounds, served by the
// program's dispatcher (tests may set another); start() starts it, and
// clients() runs test clients while this thread pumps as the 40192 loop
// does.
class Serving : public onlinetest::OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        online::hostlimits() = online::HOSTLIMITS{};
        online::HOSTLIMITS& l = online::hostlimits();
        l.idleMs = 400;
        l.frameMs = 300;
        l.pollMs = 10;
        l.endPauseMs = 10;
        l.ftpWaitStepMs = 10;
        l.ftpWaitSteps = 2;
        l.ftpFailPauseMs = 10;
        l.successPauseMs = 10;
        online::hostdispatcher() = online::hostdispatch;
        peerlookup = online::hostpeerlookup();
        std::memset(online::hostreply, 0, sizeof online::hostreply);
        engine::cardstate.noeditor = 0;
    }
    void TearDown() override {
        online::hoststop();
        online::hostdispatcher() = online::hostdispatch;
        online::hostpeerlookup() = peerlookup;
        online::hostlimits() = online::HOSTLIMITS{};
        engine::cardstate.noeditor = 0;
        OnlineTest::TearDown();
    }

    online::HOSTPEERLOOKUP peerlookup = nullptr;  // the platform's, put back after each test

    // Starts the hosting on the servers' lines `lines` and pumps until it
    // serves (true) or has ended (false), at most 5 seconds.
    bool start(const std::string& lines) {
        writeservers(lines);
        screen::DYNPTR->keybartext[0] = 0;
        EXPECT_EQ(online::hoststart(), 0);
        const auto began = std::chrono::steady_clock::now();
        while (!online::hoststate.serving && !online::hoststate.ended && onlinetest::secondssince(began) < 5) {
            online::hostpump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        online::hostpump();
        return online::hoststate.serving;
    }

    // Runs the clients on threads of their own while this thread pumps;
    // what each got.
    std::vector<GOT> clients(const std::vector<std::string>& requests, const std::string& address = "127.0.0.1",
                             int limitMs = 5000) {
        std::vector<GOT> got(requests.size());
        std::atomic<size_t> done{0};
        std::vector<std::thread> threads;
        const int port = online::hoststate.port;
        for (size_t i = 0; i < requests.size(); i++)
            threads.emplace_back([&, i] {
                got[i] = client(address, port, requests[i], limitMs);
                done++;
            });
        const auto began = std::chrono::steady_clock::now();
        while (done < requests.size() && onlinetest::secondssince(began) * 1000 < 2 * limitMs) {
            if (!online::hostpump()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (std::thread& t : threads) t.join();
        online::hostpump();
        return got;
    }
    GOT one(const std::string& request, int limitMs = 5000) { return clients({request}, "127.0.0.1", limitMs)[0]; }
};

} // namespace hosttest
