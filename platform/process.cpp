/*
 * Starts programs with posix_spawnp, replaces this process with execvp, waits for and signals
 * processes, and reads a process's start from /proc. Logical paths given for redirections and the
 * working folder are mapped with realPath before use. The char* arrays passed to the system point
 * into std::string objects, which must stay unchanged until the call returns. A process is
 * identified by its id together with processStartTime, because ids are reused.
 */
#include "platform/process.h"

#include "platform/clock.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

extern char** environ;

namespace platform {

int spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& opts) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Ours, less the names the options give (the first of a name is the one
    // a program reads), then the options' entries.
    auto named = [](std::string_view entry, std::string_view other) {
        // The name keeps its '=', so "PATH=x" replaces "PATH=/usr/bin" but not "PATHEXT=y". An
        // option without '=' drops every entry that starts with its whole text.
        const size_t eq = other.find('=');
        const std::string_view name = other.substr(0, eq == std::string_view::npos ? other.size() : eq + 1);
        return entry.substr(0, name.size()) == name;
    };
    std::vector<std::string> envText;
    for (char** e = environ; *e; e++) {
        bool replaced = false;
        // An entry of ours is dropped when any option names it.
        for (const auto& o : opts.env) replaced = replaced || named(*e, o);
        if (!replaced) envText.emplace_back(*e);
    }
    for (const auto& e : opts.env) envText.push_back(e);
    std::vector<char*> envp;
    // envText is not changed after this point, since resizing it could move the buffers that
    // data() points into.
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string out, err, dir;
    if (!opts.stdoutFile.empty()) {
        out = realPath(opts.stdoutFile);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // File actions run in order, so stderr is duplicated only after stdout's file is open.
        if (opts.stderrToStdout) posix_spawn_file_actions_adddup2(&fa, 1, 2);
    }
    // stderrFile is ignored only when stderr already goes to a stdout file. With stderrToStdout
    // but no stdoutFile, stderrFile still applies.
    if (!opts.stderrFile.empty() && !(opts.stderrToStdout && !opts.stdoutFile.empty())) {
        err = realPath(opts.stderrFile);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (!opts.workingFolder.empty()) {
        dir = realPath(opts.workingFolder);
        // The chdir comes after the opens, so relative redirection paths are taken against our
        // folder, not the child's.
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    }
    // A descriptor given onto itself loses its close-on-exec flag in the child.
    for (int fd : opts.inherit) posix_spawn_file_actions_adddup2(&fa, fd, fd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (opts.detached) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's pid.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawnp returns its error instead of setting errno, so errno is set here for the
    // caller.
    if (rc != 0) errno = rc;
    return rc == 0 ? int(pid) : -1;
}

bool replaceProcess(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        errno = EINVAL;
        return false;
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Marked close-on-exec rather than closed: should the start fail, this
    // process goes on with what it holds.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // When close_range fails, descriptors 3 to 65535 are marked one by one, and numbers that
        // are not open fail F_GETFD and are skipped.
        for (int fd = 3; fd < 65536; fd++) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    ::execvp(args[0], args.data());
    // execvp returns only on failure, with errno set.
    return false;
}

bool waitProcess(int pid, int timeoutMs, int& exitCode) {
    int64_t start = nowMs();
    for (;;) {
        int status = 0;
        // A negative timeout blocks in waitpid; otherwise waitpid is polled every 5 ms.
        pid_t r = ::waitpid(pid_t(pid), &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid_t(pid)) {
            if (WIFEXITED(status))
                exitCode = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                exitCode = 128 + WTERMSIG(status);
            else
                exitCode = -1;
            return true;
        }
        // An error other than EINTR, such as a pid that is not our child or is already reaped,
        // counts as ended with code -1.
        if (r < 0 && errno != EINTR) {
            exitCode = -1;
            return true;
        }
        // The check comes before the sleep, so a timeout of 0 polls exactly once.
        if (timeoutMs >= 0 && nowMs() - start >= timeoutMs) return false;
        if (timeoutMs >= 0) {
            timespec ts{0, 5 * 1000000};
            nanosleep(&ts, nullptr);
        }
    }
}

// For our own child that has ended, this waitpid reaps it and its exit code is lost. For any other
// pid, waitpid fails and kill with signal 0 probes it, where EPERM means it exists.
bool processAlive(int pid) {
    int status = 0;
    pid_t r = ::waitpid(pid_t(pid), &status, WNOHANG);
    if (r == 0) return true;
    if (r == pid_t(pid)) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

int currentProcessId() { return int(::getpid()); }

int64_t processStartTime(int pid) {
    if (pid <= 0) return -1;
    // "/proc/<pid>/stat": the id, the program's name in parentheses (which
    // may itself hold blanks and parentheses, so the fields are counted from
    // the last ')'), then the state (field 3) ... the start time (field 22).
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return -1;
    const std::string_view stat(buf, size_t(n));
    // The last ')' is used because the name in parentheses may itself hold ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return -1;
    size_t at = close + 1;
    // The first word after ')' is field 3 (the state), and the loop walks to field 22 (the start
    // time).
    for (int field = 3; field <= 22; field++) {
        while (at < stat.size() && stat[at] == ' ') at++;
        const size_t end = std::min(stat.find(' ', at), stat.size());
        if (at >= end) return -1;
        const std::string_view word = stat.substr(at, end - at);
        if (field == 3 && (word == "Z" || word == "X")) return -1;  // ended, not yet reaped
        if (field == 22) {
            int64_t ticks = 0;
            for (char c : word) {
                // The guard stops before ticks * 10 + 9 could exceed INT64_MAX.
                if (c < '0' || c > '9' || ticks > (INT64_MAX - 9) / 10) return -1;
                ticks = ticks * 10 + (c - '0');
            }
            return ticks;
        }
        at = end;
    }
    return -1;
}

void killProcess(int pid, bool hard) { ::kill(pid_t(pid), hard ? SIGKILL : SIGTERM); }

std::string programFolder() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink does not add a terminator, so only n bytes are used; on failure the current folder
    // "." is returned.
    if (n <= 0) return ".";
    std::string s(buf, size_t(n));
    size_t cut = s.rfind('/');
    return cut == std::string::npos ? "." : s.substr(0, cut);
}

bool setPriority(Priority level) {
    // Starts at the normal nice value, so a level the switch does not list keeps normal.
    int nice = kNiceNormal;
    switch (level) {
    case Priority::Low: nice = kNiceLow; break;
    case Priority::Normal: nice = kNiceNormal; break;
    case Priority::High: nice = kNiceHigh; break;
    case Priority::Highest: nice = kNiceHighest; break;
    }
    // On Linux the nice value of PRIO_PROCESS 0 is the calling thread's.
    return setpriority(PRIO_PROCESS, 0, nice) == 0;
}

} // namespace platform
