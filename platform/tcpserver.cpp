// The TCP server of platform/net.h on POSIX sockets, and the owner of a
// local peer from the kernel's TCP tables (/proc/net/tcp, /proc/net/tcp6).
#include "platform/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// The 32-bit address field of a TCP table (the address's bytes as a host
// integer, in hex) of an IPv4 peer: in tcp6, an IPv4-mapped address.
bool tableaddress(const char* hex, size_t n, uint32_t& raw) {
    unsigned long v = 0;
    char digits[9] = {};
    if (n == 8) {
        std::memcpy(digits, hex, 8);
    } else if (n == 32) {
        // ::ffff:a.b.c.d as four host words: 0, 0, 0x0000FFFF in network
        // byte order, then the address.
        uint32_t mapped = htonl(0x0000FFFFu);
        char word[9];
        std::snprintf(word, sizeof word, "%08X", mapped);
        if (std::strncmp(hex, "0000000000000000", 16) != 0 || std::strncmp(hex + 16, word, 8) != 0)
            return false;
        std::memcpy(digits, hex + 24, 8);
    } else {
        return false;
    }
    char* end = nullptr;
    v = std::strtoul(digits, &end, 16);
    if (!end || *end) return false;
    raw = uint32_t(v);
    return true;
}

// Looks in one table for the socket bound at `local` and connected to
// `remote` (raw addresses, ports in host order).
bool findowner(const char* table, uint32_t local, int localport, uint32_t remote, int remoteport,
               unsigned& uid) {
    std::FILE* f = std::fopen(table, "r");
    if (!f) return false;
    char line[512];
    bool found = false;
    if (std::fgets(line, sizeof line, f)) {   // the heading
        while (!found && std::fgets(line, sizeof line, f)) {
            char la[40], ra[40];
            unsigned lp = 0, rp = 0, st = 0, owner = 0;
            unsigned long slot = 0, txq = 0, rxq = 0, tr = 0, when = 0, retr = 0;
            if (std::sscanf(line, " %lu: %39[0-9A-Fa-f]:%x %39[0-9A-Fa-f]:%x %x %lx:%lx %lx:%lx %lx %u",
                            &slot, la, &lp, ra, &rp, &st, &txq, &rxq, &tr, &when, &retr, &owner) != 12)
                continue;
            uint32_t l = 0, r = 0;
            if (!tableaddress(la, std::strlen(la), l) || !tableaddress(ra, std::strlen(ra), r)) continue;
            if (l == local && int(lp) == localport && r == remote && int(rp) == remoteport) {
                uid = owner;
                found = true;
            }
        }
    }
    std::fclose(f);
    return found;
}

} // namespace

TcpListen tcpListen(std::string_view address, int port, int backlog, int* fd, int* error) {
    *fd = -1;
    *error = 0;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    const std::string text(address);
    if (port < 0 || port > 65535 || inet_pton(AF_INET, text.c_str(), &at.sin_addr) != 1) {
        *error = EINVAL;
        return TcpListen::NoBind;
    }
    at.sin_port = htons(uint16_t(port));
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *error = errno;
        return TcpListen::NoSocket;
    }
    // A listener started again soon after the last one ended binds at once.
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        *error = errno;
        ::close(s);
        return TcpListen::NoBind;
    }
    if (::listen(s, backlog) != 0) {
        *error = errno;
        ::close(s);
        return TcpListen::NoListen;
    }
    *fd = s;
    return TcpListen::Listening;
}

int tcpLocalPort(int fd) {
    sockaddr_in at{};
    socklen_t n = sizeof at;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &n) != 0 || at.sin_family != AF_INET)
        return 0;
    return ntohs(at.sin_port);
}

int tcpAccept(int listenfd, int* error) {
    *error = 0;
    for (;;) {
        int c = ::accept4(listenfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c >= 0) return c;
        if (errno == EINTR) continue;
        // A peer that gave up before it was taken is no failure.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) *error = errno;
        return -1;
    }
}

bool tcpPeerAddress(int fd, std::string& address, int& port) {
    sockaddr_in at{};
    socklen_t n = sizeof at;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&at), &n) != 0 || at.sin_family != AF_INET)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &at.sin_addr, text, sizeof text)) return false;
    address = text;
    port = ntohs(at.sin_port);
    return true;
}

bool tcpPeerOwner(int fd, unsigned& uid) {
    sockaddr_in self{}, peer{};
    socklen_t n = sizeof self;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &n) != 0 || self.sin_family != AF_INET)
        return false;
    n = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0 || peer.sin_family != AF_INET)
        return false;
    // The peer's socket is the row bound at the peer's address and
    // connected to ours.
    const uint32_t l = peer.sin_addr.s_addr, r = self.sin_addr.s_addr;
    const int lp = ntohs(peer.sin_port), rp = ntohs(self.sin_port);
    return findowner("/proc/net/tcp", l, lp, r, rp, uid) || findowner("/proc/net/tcp6", l, lp, r, rp, uid);
}

unsigned currentUser() { return unsigned(::geteuid()); }

} // namespace platform
