// What every fuzz target that reads or writes files starts from: a temporary
// home of its own, and the input split into its option byte and the bytes
// after it.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzzhome {

// The temporary home's real path once made; empty before.
inline std::string& home() {
    static std::string dir;
    return dir;
}

// Makes a temporary home (named from `pattern`, ending in XXXXXX), points
// TORVANE_HOME at it and removes it with all it holds at exit. Called once,
// from LLVMFuzzerInitialize; handlers the target registers after it run
// before the removal.
inline const std::string& make(const char* pattern) {
    std::string dir = (std::filesystem::temp_directory_path() / pattern).string();
    if (!mkdtemp(dir.data())) std::abort();
    setenv("TORVANE_HOME", dir.c_str(), 1);
    home() = dir;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(home(), ec);
    });
    return home();
}

// The first byte of the input, the target's options (0 for no input).
inline uint8_t options(const uint8_t* data, size_t size) { return size ? data[0] : 0; }

// The input after its option byte.
inline std::string_view body(const uint8_t* data, size_t size) {
    return size ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string_view();
}

// Every byte raised by 16, as the downloads store a page.
inline void shift(std::string& bytes) {
    for (char& c : bytes) c = char(static_cast<unsigned char>(c) + 16);
}

} // namespace fuzzhome
