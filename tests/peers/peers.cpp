#include "tests/peers/peers.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testpeers {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string readall(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void makefolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

} // namespace

CERTIFICATE makecertificate(const std::string& folder) {
    makefolders(folder);
    CERTIFICATE c{folder + "/cert.pem", folder + "/key.pem"};
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execl("/usr/bin/openssl", "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
              "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
              "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", c.key.c_str(), "-out",
              c.cert.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !exists(c.cert)) return {};
    return c;
}

bool PeerProcess::start(const char* script, const std::vector<std::string>& args,
                        const std::string& portfile) {
    stop();
    std::remove(portfile.c_str());
    const std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/peers/" + script;
    std::vector<std::string> all{"python3", path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;  // ours less LD_PRELOAD (see below), made before the fork
    for (char** e = environ; *e != nullptr; e++)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) envp.push_back(*e);
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // The peer goes with the test process, also when that one ends
        // without its destructors (a sanitizer's report, a crash): a peer
        // left behind would hold the test runner's output pipe open.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        // No proxy of the environment reaches a peer or its client. The
        // stand-in a test preloads into the program it watches is no part
        // of the peer: in a sanitizer build it brings a runtime the
        // interpreter's own modules crash under.
        execve("/usr/bin/python3", argv.data(), envp.data());
        _exit(127);
    }
    for (int i = 0; i < 200 && !exists(portfile); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!exists(portfile)) {
        stop();
        return false;
    }
    port_ = std::stoi(readall(portfile));
    return true;
}

void PeerProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool HttpPeer::start(int port) {
    makefolders(root_);
    std::vector<std::string> args{root_, std::to_string(port), root_ + ".port", root_ + ".log"};
    if (!tls_.cert.empty()) args.push_back("tls=" + tls_.cert + "," + tls_.key);
    return process_.start("httppeer.py", args, root_ + ".port");
}

std::string HttpPeer::address() const {
    return std::string(tls_.cert.empty() ? "http" : "https") + "://127.0.0.1:" +
           std::to_string(port());
}

void HttpPeer::serve(const std::string& name, const std::string& bytes) const {
    const std::string path = root_ + "/" + name;
    makefolders(path.substr(0, path.rfind('/')));
    // Written beside and renamed over, so a request the peer serves while a
    // test replaces the file gets the old bytes or the new, never a part.
    const std::string part = path + ".part";
    std::ofstream(part, std::ios::binary | std::ios::trunc) << bytes;
    std::rename(part.c_str(), path.c_str());
}

std::vector<std::string> HttpPeer::requests() const {
    std::vector<std::string> lines;
    std::istringstream in(readall(root_ + ".log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void HttpPeer::clearlog() const { std::remove((root_ + ".log").c_str()); }

bool FtpPeer::start(int port) {
    makefolders(root_);
    std::vector<std::string> args{root_, std::to_string(port), root_ + ".port", user_, password_};
    args.insert(args.end(), modes_.begin(), modes_.end());
    return process_.start("ftpserver.py", args, root_ + ".port");
}

bool TcpPeer::start(int port) {
    makefolders(folder_);
    std::remove((folder_ + "/frames.log").c_str());
    return process_.start("tcppeer.py",
                          {std::to_string(port), folder_ + "/port", folder_ + "/frames.log", mode_},
                          folder_ + "/port");
}

std::vector<std::string> TcpPeer::frames() const {
    std::vector<std::string> lines;
    std::istringstream in(readall(folder_ + "/frames.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string settingsfile(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        for (char c : line) text.push_back(char(uint8_t(c) + 16));
        text += "\r\n";
    }
    return text;
}

} // namespace testpeers
