// Symbol tables and picture libraries ("moxtbl.dat", "tw.lib") of any
// content: loading keeps every record within its own bytes and the block,
// and every loaded symbol names a picture without reading past it.
#include "platform/files.h"
#include "platform/paths.h"
#include "screen/dynbuf.h"
#include "screen/text.h"
#include "screen/twindow.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        // A folder of this process's own for the two files, gone at exit.
        static std::string dir =
            (std::filesystem::temp_directory_path() / "torvane-fuzz-symbols-XXXXXX").string();
        if (!mkdtemp(dir.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        if (!platform::changeFolder(dir)) std::abort();
        screen::initdbuf();
        return true;
    }();
    (void)ready;
    // The first half is the symbol table, the rest the picture library.
    const size_t half = size / 2;
    platform::writeWholeFile(screen::kSymbolFile, std::string(reinterpret_cast<const char*>(data), half));
    platform::writeWholeFile(screen::kPictureFile,
                             std::string(reinterpret_cast<const char*>(data) + half, size - half));
    screen::loadsymbols();
    for (int n = 0; n <= screen::textstate.symbolcount + 1; n++) screen::symbolpicture(n);
    return 0;
}
