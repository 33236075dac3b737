// Archives from anywhere (the downloads unpack what a server sends): any
// bytes opened as a zip archive are listed and extracted with the archive
// password; nothing may be written outside the folder extracted into, and
// an archive is extracted only when every name it holds is a safe one.
//
// Input: the archive's bytes. The folder is emptied after every input.
#include "fuzz/fuzzhome.h"
#include "platform/archive.h"
#include "platform/files.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string homedir;

// Whether the home folder holds nothing but the archive and the out folder.
bool onlyexpected() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(homedir, ec)) {
        const std::string name = e.path().filename().string();
        if (name != "in.zip" && name != "out") return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    homedir = fuzzhome::make("torvane-fuzz-zip-XXXXXX");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::writeWholeFile("\\torvroot\\in.zip",
                             std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<platform::ArchiveEntry> list;
    std::string error;
    const bool listed = platform::listArchive("\\torvroot\\in.zip", list, error);
    std::vector<std::string> files;
    const bool extracted = platform::extractArchive("\\torvroot\\in.zip", "\\torvroot\\out",
                                                    platform::archivePassword(), files, error);
    if (extracted) {
        if (!listed) __builtin_trap();
        for (const auto& e : list)
            if (!platform::safeEntryName(e.name)) __builtin_trap();
    }
    if (!onlyexpected()) __builtin_trap();
    std::error_code ec;
    std::filesystem::remove_all(homedir + "/out", ec);
    return 0;
}
