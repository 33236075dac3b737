// The hosting mode as a whole process: `torvane` started headless on a
// script holding HOST MODE, over a home with today's cards (fixturegen,
// three tracks of nine races), answering clients on the loopback as the
// remote client asks: one race-list request (code 2) a connection. Beside
// it, in the same run, a trivial Python server of the same framing (it
// reads the request and sends a reply of the same size) under the same
// clients.
//
//   BM_HostOneClient    one client, 1,000 requests one after another.
//                       Target: at least 500 a second.
//   BM_HostTenClients   10 clients at once, 100 requests each.
//                       Target: all served, p99 under 20 ms.
//   BM_EchoOneClient, BM_EchoTenClients: the same clients against the
//                       Python server (the anchor).
//   BM_HostFloodedOwner one client, 200 requests one after another, while
//                       200 connections from the same user on the loopback
//                       each send part of a request header and stop, each
//                       one the host closes opened again at once.
//                       Target: none failed, p99 under 20 ms (no anchor:
//                       the Python server waits on the first of them).
//
// Counters: req_s (requests answered a second, wall time), p50_ms and
// p99_ms (connect to close, per request), failed (requests without a whole
// reply: reset, refused or cut, or none within the client's bound),
// cpu_ms (the server process's processor time over the run, user and
// system), flood_opened (the flood's connections opened over the run). TORVANE_BENCH_BIN names another
// build's programs to set beside this one.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/wholerun/runproc.h"

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

using wholerun::bin;
using wholerun::writetext;

const fs::path kData = TORVANE_BENCH_DATA;

// A port free on the loopback now.
int freeport() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof at;
    ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &n);
    ::close(s);
    return ntohs(at.sin_port);
}

// Asks the process to end (as the user's window manager or a service
// stop does), then makes sure.
void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; i++) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

std::string frame(int code, const std::string& body) {
    return std::string{char(body.size() >> 8), char(body.size() & 255), char(code)} + body;
}

// One request on a connection of its own: the reply's bytes until the
// server closed, "" when the connect failed or the connection was reset,
// or the connect or a receive took more than `seconds`.
std::string ask(int port, const std::string& request, int seconds = 10) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{seconds, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::string got;
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::send(s, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
            if (n == 0) break;
            if (n < 0) {
                got.clear();
                break;
            }
            got.append(buffer, size_t(n));
        }
    }
    ::close(s);
    return got;
}

// A whole reply of `code`: the header's length matches the body.
bool whole(const std::string& reply, int code) {
    return reply.size() >= 3 && uint8_t(reply[2]) == code &&
           size_t(uint8_t(reply[0]) << 8 | uint8_t(reply[1])) == reply.size() - 3;
}

// ---- The servers ---------------------------------------------------------------------------

// The host: a fresh copy of the staged home with today's cards, `torvane`
// headless on HOST MODE. The request asks for the first track's races.
struct HOST {
    pid_t pid = -1;
    int port = 0;
    std::string request;
    std::string error;
};

HOST starthost() {
    HOST h;
    const fs::path home = kData / "host-home";
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::copy(TORVANE_STAGE_HOME, home, fs::copy_options::recursive, ec);
    if (ec) {
        h.error = "cannot copy the staged home";
        return h;
    }
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%Y%m%d", std::gmtime(&now));
    const std::vector<std::string> env = {"TORVANE_HOME=" + home.string(), "TORVANE_HEADLESS=1", "TZ=UTC"};
    const std::string genlog = (kData / "fixturegen.out").string();
    wholerun::run({bin("fixturegen"), "--races", "27", "--tracks", "3", "--cardsize", "9", "--start", today,
                   "--no-calcdata"},
                  home.string(), env, genlog);
    std::ifstream in(genlog);
    std::string line, tracks;
    while (std::getline(in, line))
        if (line.rfind("dates ", 0) == 0 && line.find(" tracks ") != std::string::npos)
            tracks = line.substr(line.find(" tracks ") + 8);
    std::vector<std::string> codes;
    for (size_t at = tracks.find('\''); at != std::string::npos; at = tracks.find('\'', tracks.find('\'', at + 1) + 1))
        codes.push_back(tracks.substr(at + 1, tracks.find('\'', at + 1) - at - 1));
    if (codes.empty()) {
        h.error = "fixturegen made no cards (see fixturegen.out)";
        return h;
    }
    // The track list names them.
    std::string list;
    for (const std::string& c : codes) {
        std::string entry = c.substr(0, 3);
        entry.resize(3, ' ');
        list += entry + '\0';
    }
    list.resize(400, '\0');
    writetext(home / "dbtracks", list);
    h.port = freeport();
    writetext(home / "servers.txt", "HOSTBIND=127.0.0.1:" + std::to_string(h.port) + "\n");
    writetext(home / "host.SCRIPT", "HOST MODE\n");
    h.pid = wholerun::start({bin("torvane"), "host.SCRIPT"}, home.string(), env, (kData / "host.out").string());
    h.request = frame(2, codes[0] + ",");
    // Listening once a request is answered.
    for (int i = 0; i < 300; i++) {
        if (whole(ask(h.port, frame(4, "")), 4)) return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop(h.pid);
    h.pid = -1;
    h.error = "the host did not answer (see host.out)";
    return h;
}

// The anchor: a plain Python server of the same framing, one connection at a
// time, replying with as many bytes as the host's reply holds.
constexpr const char* kEchoServer = R"(import socket, sys
port, size = int(sys.argv[1]), int(sys.argv[2])
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port))
s.listen(128)
body = b"x" * size
while True:
    c, _ = s.accept()
    head = b""
    while len(head) < 3:
        part = c.recv(3 - len(head))
        if not part:
            break
        head += part
    if len(head) == 3:
        n = head[0] << 8 | head[1]
        while n > 0:
            part = c.recv(n)
            if not part:
                break
            n -= len(part)
        c.sendall(bytes([size >> 8, size & 255, head[2]]) + body)
    c.close()
)";

HOST startecho(const HOST& like) {
    HOST h;
    h.port = freeport();
    h.request = like.request;
    const std::string reply = ask(like.port, like.request);
    writetext(kData / "echo.py", kEchoServer);
    h.pid = wholerun::start({"/usr/bin/env", "python3", (kData / "echo.py").string(), std::to_string(h.port),
                   std::to_string(reply.size() >= 3 ? reply.size() - 3 : 0)},
                  kData.string(), {}, (kData / "echo.out").string());
    for (int i = 0; i < 100; i++) {
        if (whole(ask(h.port, h.request), 2)) return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop(h.pid);
    h.pid = -1;
    h.error = "the Python server did not answer";
    return h;
}

// The host and the anchor, started on first use and stopped at exit.
struct SERVERS {
    HOST host, echo;
    SERVERS() {
        host = starthost();
        if (host.pid > 0) echo = startecho(host);
    }
    ~SERVERS() {
        stop(host.pid);
        stop(echo.pid);
    }
};
SERVERS& servers() {
    static SERVERS s;
    return s;
}

// ---- The clients ---------------------------------------------------------------------------

// Connections on the loopback that each send two bytes of a request header
// and stop: `n` kept open from the start to the end, each one the host
// closes opened again at once. A thread of its own.
class FLOOD {
public:
    FLOOD(int port, int n) : thread_([this, port, n] { run(port, n); }) {}
    ~FLOOD() {
        stop_ = true;
        thread_.join();
    }
    int opened() const { return opened_; }

private:
    void run(int port, int n) {
        std::vector<pollfd> held;
        auto open = [&] {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            (void)::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
            opened_++;
            return pollfd{s, POLLOUT, 0};
        };
        for (int i = 0; i < n; i++) held.push_back(open());
        while (!stop_) {
            if (::poll(held.data(), nfds_t(held.size()), 50) <= 0) continue;
            for (pollfd& p : held) {
                if (p.revents == 0) continue;
                // Connected: the part of a header, then nothing.
                if (p.events == POLLOUT && !(p.revents & (POLLERR | POLLHUP)) &&
                    ::send(p.fd, "\x00\x05", 2, MSG_NOSIGNAL) == 2) {
                    p.events = POLLIN;
                    p.revents = 0;
                    continue;
                }
                // Refused, or closed by the host: another in its place.
                ::close(p.fd);
                p = open();
            }
        }
        for (const pollfd& p : held) ::close(p.fd);
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0};
    std::thread thread_;
};

// `clients` threads at once, `each` requests one after another, each given
// `seconds`, while `flood` half-open connections come from beside them (0:
// none): the counters.
void load(benchmark::State& state, const HOST& h, int clients, int each, int flood = 0, int seconds = 10) {
    if (h.pid <= 0) {
        state.SkipWithError(h.error.c_str());
        return;
    }
    for (auto _ : state) {
        std::optional<FLOOD> flooding;
        if (flood > 0) {
            flooding.emplace(h.port, flood);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));   // the flood under way
        }
        const double cpubefore = wholerun::cpums(h.pid);
        std::vector<double> ms;
        std::mutex lock;
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        const auto began = steady::now();
        for (int c = 0; c < clients; c++)
            threads.emplace_back([&] {
                std::vector<double> mine;
                for (int i = 0; i < each; i++) {
                    const auto t = steady::now();
                    if (!whole(ask(h.port, h.request, seconds), 2)) failed++;
                    mine.push_back(std::chrono::duration<double, std::milli>(steady::now() - t).count());
                }
                std::lock_guard<std::mutex> hold(lock);
                ms.insert(ms.end(), mine.begin(), mine.end());
            });
        for (std::thread& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(steady::now() - began).count();
        state.SetIterationTime(seconds);
        std::sort(ms.begin(), ms.end());
        auto at = [&](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
        state.counters["req_s"] = double(clients * each - failed) / seconds;
        state.counters["p50_ms"] = at(0.50);
        state.counters["p99_ms"] = at(0.99);
        state.counters["failed"] = double(failed.load());
        state.counters["cpu_ms"] = wholerun::cpums(h.pid) - cpubefore;
        if (flooding) state.counters["flood_opened"] = flooding->opened();
    }
}

void BM_HostOneClient(benchmark::State& state) { load(state, servers().host, 1, 1000); }
void BM_HostTenClients(benchmark::State& state) { load(state, servers().host, 10, 100); }
void BM_EchoOneClient(benchmark::State& state) { load(state, servers().echo, 1, 1000); }
void BM_EchoTenClients(benchmark::State& state) { load(state, servers().echo, 10, 100); }
// Each request given 2 s: a host held by the flood fails them in minutes, not hours.
void BM_HostFloodedOwner(benchmark::State& state) { load(state, servers().host, 1, 200, 200, 2); }

BENCHMARK(BM_HostOneClient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_EchoOneClient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_HostTenClients)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_EchoTenClients)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_HostFloodedOwner)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
