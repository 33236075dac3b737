// The TCP client of platform/net.h on POSIX sockets.
#include "platform/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

// The address is tried as an IPv4 literal first, else resolved through getaddrinfo limited to
// IPv4, taking the first result. Started means a non-blocking connect is under way, and its
// outcome is known once the socket is writable and tcpError() is read.
TcpStart tcpConnect(std::string_view address, int port, int* fd, int* error) {
    *fd = -1;
    *error = 0;
    // Port 0 and an empty address are rejected as Unresolved with EINVAL.
    if (port <= 0 || port > 65535 || address.empty()) {
        *error = EINVAL;
        return TcpStart::Unresolved;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    // A copy is needed because inet_pton and getaddrinfo take NUL-terminated text.
    const std::string name(address);
    if (inet_pton(AF_INET, name.c_str(), &to.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
        if (rc != 0 || !found) {
            *error = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
            if (found) freeaddrinfo(found);
            return TcpStart::Unresolved;
        }
        to.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *error = errno;
        return TcpStart::Failed;
    }
    // EINPROGRESS is the expected answer on a non-blocking socket.
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        *error = errno;
        ::close(s);
        return TcpStart::Failed;
    }
    *fd = s;
    return TcpStart::Started;
}

long tcpSend(int fd, const void* data, size_t n) {
    if (fd < 0) return kTcpFailed;
    // A zero-length send returns 0 without a system call.
    if (n == 0) return 0;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure instead of SIGPIPE.
        ssize_t r = ::send(fd, data, n, MSG_NOSIGNAL);
        if (r >= 0) return long(r);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kTcpWouldBlock : kTcpFailed;
    }
}

long tcpRecv(int fd, void* data, size_t n) {
    if (fd < 0) return kTcpFailed;
    for (;;) {
        ssize_t r = ::recv(fd, data, n, 0);
        // 0 means the peer closed, or n was 0.
        if (r >= 0) return long(r);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kTcpWouldBlock : kTcpFailed;
    }
}

bool tcpWait(int fd, bool writable, int ms) {
    if (fd < 0) return true;
    pollfd p{fd, short(writable ? POLLOUT : POLLIN), 0};
    // A negative wait becomes 0, a check that does not block.
    int r = ::poll(&p, 1, ms < 0 ? 0 : ms);
    // False only on timeout. Readiness, a poll error and fd < 0 all give true, leaving the next
    // call to surface any error.
    return r != 0;
}

int tcpError(int fd) {
    int error = 0;
    socklen_t n = sizeof error;
    // EBADF for a bad descriptor. Otherwise the pending socket error, or 0 when none.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &n) != 0) return EBADF;
    return error;
}

void tcpClose(int fd) {
    if (fd >= 0) ::close(fd);
}

} // namespace platform
