// One run of a program as a user starts it, measured as a whole process:
// wall time, processor time (user and system, its children included), the
// bytes it read and wrote through read and write calls and from and to the
// disk (its children included), and its peak resident memory.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wholerun {

struct RUNSTATS {
    int status = -1;          // the exit status; -1 when it did not end normally
    double wallseconds = 0;
    double cpuseconds = 0;
    int64_t rchar = 0, wchar = 0, readbytes = 0, writebytes = 0;
    int64_t peakrsskb = 0;
};

// /proc/PID/io of a child that has ended but is not yet waited for: what it
// and every child it waited for read and wrote.
inline void readio(pid_t pid, RUNSTATS& s) {
    const std::string path = "/proc/" + std::to_string(pid) + "/io";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return;
    char name[64];
    long long value;
    while (std::fscanf(f, "%63[^:]: %lld\n", name, &value) == 2) {
        if (!std::strcmp(name, "rchar")) s.rchar = value;
        else if (!std::strcmp(name, "wchar")) s.wchar = value;
        else if (!std::strcmp(name, "read_bytes")) s.readbytes = value;
        else if (!std::strcmp(name, "write_bytes")) s.writebytes = value;
    }
    std::fclose(f);
}

// Starts argv[0] with `args` in folder `cwd`, the environment extended by
// `env` ("NAME=value"), its output to `logfile`, its input from /dev/null:
// its process id (-1 when it could not be started). The caller waits for it.
inline pid_t start(const std::vector<std::string>& argv, const std::string& cwd,
                   const std::vector<std::string>& env, const std::string& logfile) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    const int out = ::open(logfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    if (in >= 0) ::dup2(in, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

// Runs argv[0] as start() does and waits for it: its figures.
inline RUNSTATS run(const std::vector<std::string>& argv, const std::string& cwd,
                    const std::vector<std::string>& env, const std::string& logfile) {
    RUNSTATS s;
    const auto began = std::chrono::steady_clock::now();
    const pid_t pid = start(argv, cwd, env, logfile);
    if (pid < 0) return s;
    siginfo_t info{};
    ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT);
    s.wallseconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    readio(pid, s);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    s.cpuseconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                   double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    s.peakrsskb = ru.ru_maxrss;
    return s;
}

// The processor time a running process has used so far (user and system,
// its threads included), in milliseconds.
inline double cpums(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::stringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; i++) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return double(utime + stime) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// The folder of the programs a benchmark runs: this build's, beside the
// benchmark, or the folder TORVANE_BENCH_BIN names (another build to set
// beside this one); and a program of it.
inline std::string bindir() {
    const char* other = std::getenv("TORVANE_BENCH_BIN");
    if (other && *other) return other;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}
inline std::string bin(const char* program) { return bindir() + "/" + program; }

// Writes `text` as the whole of the file at `path`.
inline void writetext(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace wholerun
