/*
 * Gives tests a temporary folder that is removed on destruction. TempHome also makes that folder
 * the TORVANE_HOME value and the working folder, and restores both afterwards. Around these are
 * file helpers, a line-by-line text comparison that the golden-file check builds on, a process run
 * with a time limit, and the capture of what a body prints to standard output on a
 * pseudo-terminal.
 */
#include "tests/support/testsupport.h"

#include "platform/process.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "torvane-test-XXXXXX").string();
    // mkdtemp replaces the Xs in place, so the buffer of tmpl holds the new path.
    char* made = ::mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing; a failed removal is ignored.
    fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

TempHome::TempHome() {
    if (const char* h = std::getenv("TORVANE_HOME")) {
        hadHome_ = true;
        oldHome_ = h;
    }
    ::setenv("TORVANE_HOME", path().c_str(), 1);
    // The old working folder is saved before the change so the destructor can return to it.
    oldCwd_ = fs::current_path().string();
    fs::current_path(path());
}

TempHome::~TempHome() {
    std::error_code ec;
    fs::current_path(oldCwd_, ec);
    // TORVANE_HOME is unset rather than emptied when it was not set before.
    if (hadHome_)
        ::setenv("TORVANE_HOME", oldHome_.c_str(), 1);
    else
        ::unsetenv("TORVANE_HOME");
}

void writeFile(const std::string& path, std::string_view data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened gives an empty string.
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> logvalues(const std::string& log, const std::string& label) {
    std::vector<std::string> out;
    // Each match restarts the search one byte further on; for the log "pace=12, pace=9\n" and the
    // label "pace=" the result is {"12", "9"}.
    for (size_t at = log.find(label); at != std::string::npos; at = log.find(label, at + 1)) {
        const size_t from = at + label.size();
        // A value ends at a comma, space or newline, or at the end of the log when none follows.
        out.push_back(log.substr(from, log.find_first_of(", \n", from) - from));
    }
    return out;
}

void copyTree(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    // overwrite_existing lets a copy land on a folder that already holds files of the same names.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void clearshippedmethods(const std::string& home) {
    for (const char* folder : {"methods", "columns"}) {
        const fs::path path = fs::path(home) / folder;
        if (!fs::is_directory(path)) continue;
        // Only the contents go; the methods and columns folders themselves remain.
        for (const fs::directory_entry& e : fs::directory_iterator(path)) fs::remove_all(e.path());
    }
}

namespace {

std::vector<std::string_view> splitlines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    // A trailing newline adds no empty line, so "a\n" and "a" both split to {"a"}.
    for (size_t nl; (nl = text.find('\n', at)) != std::string_view::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

} // namespace

::testing::AssertionResult sametext(std::string_view expected, std::string_view got) {
    if (expected == got) return ::testing::AssertionSuccess();
    const std::vector<std::string_view> want = splitlines(expected), have = splitlines(got);
    size_t first = 0;
    while (first < want.size() && first < have.size() && want[first] == have[first]) first++;
    ::testing::AssertionResult r = ::testing::AssertionFailure();
    // Equal line lists with unequal texts can only differ in the final newline that splitlines
    // drops.
    if (first == want.size() && first == have.size())
        return r << "the texts differ only in the line end after the last line";
    r << "the texts differ from line " << first + 1 << " (" << want.size() << " lines expected, "
      << have.size() << " got)\n";
    constexpr size_t kShown = 4;
    // Up to four lines from the first difference are shown, expected lines marked "-" and got
    // lines "+", numbered from 1.
    for (size_t k = first; k < first + kShown && (k < want.size() || k < have.size()); k++) {
        if (k < want.size()) r << "- " << k + 1 << ": " << want[k] << "\n";
        if (k < have.size()) r << "+ " << k + 1 << ": " << have[k] << "\n";
    }
    return r;
}

int runbounded(const std::vector<std::string>& argv, const platform::SpawnOptions& options, int limitMs) {
    const int pid = platform::spawnProcess(argv, options);
    if (pid <= 0) return -1;
    int rc = -1;
    if (platform::waitProcess(pid, limitMs, rc)) return rc;
    // After a timeout the process is killed and waited for again to reap it, and -1 is returned as
    // for a failed start.
    platform::killProcess(pid, true);
    platform::waitProcess(pid, limitMs, rc);
    return -1;
}

::testing::AssertionResult matchesgolden(const std::string& path, std::string_view got) {
    // With TORVANE_REGEN_GOLDEN set, the golden file is rewritten first, so the comparison passes
    // and the file is refreshed.
    if (std::getenv("TORVANE_REGEN_GOLDEN")) writeFile(path, std::string(got));
    if (!exists(path)) return ::testing::AssertionFailure() << path << " is missing";
    ::testing::AssertionResult same = sametext(readFile(path), got);
    if (!same) same << "\n(" << path << ")";
    return same;
}

std::string noterminal() {
    int master = -1, slave = -1;
    // A non-empty result is the reason to skip the test; both ends of a pty that did open are
    // closed at once.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return std::string("no terminal can be opened here (openpty: ") + std::strerror(errno) +
               "; /dev/pts missing?): this test watches what a user at a terminal sees";
    close(slave);
    close(master);
    return "";
}

std::string printedonterminal(const std::function<void()>& body) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "(no terminal: openpty failed)";
    termios raw{};
    tcgetattr(slave, &raw);
    // Raw mode keeps the captured bytes exactly as written, with no carriage return added and no
    // echo.
    cfmakeraw(&raw);  // the bytes as printed: no CR added, no echo
    tcsetattr(slave, TCSANOW, &raw);
    std::string text;
    // Read while the body prints, so a long output never fills the terminal
    // and stops the body; the read ends once every end of the slave closed.
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    });
    // Flushing before the redirection keeps earlier buffered output out of the capture.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(slave, STDOUT_FILENO);
    body();
    // The body's buffered output is flushed while fd 1 still points at the terminal.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // Closing the last slave end makes read on the master stop, so the reader can be joined before
    // the master is closed.
    close(slave);
    reader.join();
    close(master);
    return text;
}

} // namespace testsupport
