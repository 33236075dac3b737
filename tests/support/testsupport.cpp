#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "torvane-test-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

TempHome::TempHome() {
    if (const char* h = std::getenv("TORVANE_HOME")) {
        hadHome_ = true;
        oldHome_ = h;
    }
    ::setenv("TORVANE_HOME", path().c_str(), 1);
    oldCwd_ = fs::current_path().string();
    fs::current_path(path());
}

TempHome::~TempHome() {
    std::error_code ec;
    fs::current_path(oldCwd_, ec);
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
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string& path) { return fs::exists(path); }

void copyTree(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

} // namespace testsupport
