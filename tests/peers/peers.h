// The local peers of the online tests, each a python3 child process on
// 127.0.0.1 with a port of its own (tests/peers/*.py): a web server with a
// request log and paths that misbehave on purpose, and an FTP server with
// one account. A peer is killed when its object goes (or by stop()).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testpeers {

// A certificate for 127.0.0.1 (and "localhost"), made with openssl in
// `folder`: cert.pem and key.pem. Empty paths when openssl failed.
struct CERTIFICATE {
    std::string cert, key;
};
CERTIFICATE makecertificate(const std::string& folder);

class PeerProcess {
public:
    ~PeerProcess() { stop(); }
    // Starts python3 with `script` (a file of tests/peers) and `args`;
    // waits (at most 10 seconds) for the port it writes to `portfile`.
    bool start(const char* script, const std::vector<std::string>& args, const std::string& portfile);
    void stop();
    bool running() const { return pid_ > 0; }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// tests/peers/httppeer.py serving `root` (made when missing); the request
// log beside it.
class HttpPeer {
public:
    explicit HttpPeer(std::string root, CERTIFICATE tls = {}) : root_(std::move(root)), tls_(std::move(tls)) {}
    bool start(int port = 0);
    void stop() { process_.stop(); }
    int port() const { return process_.port(); }
    // "http://127.0.0.1:PORT" (https with a certificate).
    std::string address() const;
    std::string url(const std::string& path) const { return address() + path; }
    // Writes a file the peer serves (`name` relative to the root), whole at once.
    void serve(const std::string& name, const std::string& bytes) const;
    // The request lines logged so far ("GET /path agent"), and forgetting them.
    std::vector<std::string> requests() const;
    void clearlog() const;

private:
    std::string root_;
    CERTIFICATE tls_;
    PeerProcess process_;
};

// tests/peers/ftpserver.py serving `root` to one account; `modes` as the
// script takes them ("stall", "nolist", "tls=CERT,KEY", "log=PATH").
class FtpPeer {
public:
    FtpPeer(std::string root, std::string user, std::string password, std::vector<std::string> modes = {})
        : root_(std::move(root)), user_(std::move(user)), password_(std::move(password)), modes_(std::move(modes)) {}
    // Port 0 takes a free one; a restart may ask for the old one.
    bool start(int port = 0);
    void stop() { process_.stop(); }
    int port() const { return process_.port(); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port()); }

private:
    std::string root_, user_, password_;
    std::vector<std::string> modes_;
    PeerProcess process_;
};

// tests/peers/tcppeer.py: a framed peer answering in `mode` (see the
// script); its frame log in `folder`.
class TcpPeer {
public:
    TcpPeer(std::string folder, std::string mode) : folder_(std::move(folder)), mode_(std::move(mode)) {}
    bool start(int port = 0);
    void stop() { process_.stop(); }
    int port() const { return process_.port(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    // The frames logged so far: "TYPE LENGTH HEXBODY" or "close".
    std::vector<std::string> frames() const;

private:
    std::string folder_, mode_;
    PeerProcess process_;
};

// The text of a server settings file as the settings host sends it: line n
// of `lines` is line n + 1 of the file, each byte shifted by +16, each line
// ending in CR LF.
std::string settingsfile(const std::vector<std::string>& lines);

} // namespace testpeers
