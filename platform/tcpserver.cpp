// The TCP server of platform/net.h on POSIX sockets, and the owner of a
// local peer from the kernel's socket diagnostics (netlink).
#include "platform/net.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// How long the kernel may take to answer the owner lookup.
constexpr int kDiagWaitMs = 1000;

// The socket's addresses as the diagnostics interface gives them: in the
// first word for an IPv4 socket; as mapped addresses (::ffff:a.b.c.d) for
// an IPv6 one of this machine that reached an IPv4 listener that way.
void diagaddress(int family, const sockaddr_in& at, uint32_t (&words)[4]) {
    words[0] = words[1] = words[2] = words[3] = 0;
    if (family == AF_INET) {
        words[0] = at.sin_addr.s_addr;
    } else {
        words[2] = htonl(0xffff);
        words[3] = at.sin_addr.s_addr;
    }
}

// The owner of the TCP socket of this machine bound at `local` and
// connected to `remote`: one request to the socket-diagnostics interface
// for exactly that socket (no listing of the tables).
TcpOwner diagowner(const sockaddr_in& local, const sockaddr_in& remote, unsigned& uid) {
    const int s = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (s < 0) return TcpOwner::Unknown;
    timeval wait{kDiagWaitMs / 1000, (kDiagWaitMs % 1000) * 1000};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.header.nlmsg_seq = 1;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    ask.request.id.idiag_sport = local.sin_port;   // both in network order, as the sockets hold them
    ask.request.id.idiag_dport = remote.sin_port;
    ask.request.id.idiag_src[0] = local.sin_addr.s_addr;
    ask.request.id.idiag_dst[0] = remote.sin_addr.s_addr;
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    TcpOwner result = TcpOwner::Unknown;
    if (::sendto(s, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        ssize_t(sizeof ask)) {
        alignas(nlmsghdr) char answer[8192];
        ssize_t n;
        do {
            n = ::recv(s, answer, sizeof answer, 0);
        } while (n < 0 && errno == EINTR);
        int left = n > 0 ? int(n) : 0;
        for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != ask.header.nlmsg_seq) continue;
            if (h->nlmsg_type == NLMSG_ERROR) {
                if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                    const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                    if (e->error == -ENOENT) result = TcpOwner::NotHere;
                }
                break;
            }
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            // The answer is the socket asked for, or nothing.
            uint32_t src[4], dst[4];
            diagaddress(m->idiag_family, local, src);
            diagaddress(m->idiag_family, remote, dst);
            if (m->id.idiag_sport != local.sin_port || m->id.idiag_dport != remote.sin_port ||
                std::memcmp(m->id.idiag_src, src, sizeof src) != 0 ||
                std::memcmp(m->id.idiag_dst, dst, sizeof dst) != 0)
                continue;
            // A socket no process holds any more (closed, in its last
            // states) is reported with user 0: its owner is not known.
            if (m->idiag_inode == 0) break;
            uid = m->idiag_uid;
            result = TcpOwner::Found;
            break;
        }
    }
    ::close(s);
    return result;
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

int tcpSilentMs(int fd) {
    tcp_info info{};
    socklen_t n = sizeof info;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &n) != 0 ||
        n < offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv)
        return -1;
    const uint32_t ticked = std::min<uint32_t>(info.tcpi_last_data_recv, 1u << 30);
    return int(ticked > uint32_t(kTcpSilentTickMs) ? ticked - uint32_t(kTcpSilentTickMs) : 0);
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

TcpOwner tcpPeerOwner(int fd, unsigned& uid) {
    sockaddr_in self{}, peer{};
    socklen_t n = sizeof self;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &n) != 0 || self.sin_family != AF_INET)
        return TcpOwner::Unknown;
    n = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0 || peer.sin_family != AF_INET)
        return TcpOwner::Unknown;
    // The peer's socket is the one bound at the peer's address and
    // connected to ours.
    return diagowner(peer, self, uid);
}

unsigned currentUser() { return unsigned(::geteuid()); }

int tcpWaitAny(TcpWatch* watch, size_t n, int ms) {
    std::vector<pollfd> polled(n);
    for (size_t i = 0; i < n; i++) {
        polled[i] = pollfd{watch[i].fd, POLLIN, 0};
        watch[i].ready = false;
    }
    int r;
    do {
        r = ::poll(polled.data(), nfds_t(n), ms < 0 ? 0 : ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return 0;
    int ready = 0;
    for (size_t i = 0; i < n; i++) {
        watch[i].ready = polled[i].revents != 0;
        ready += watch[i].ready;
    }
    return ready;
}

} // namespace platform
