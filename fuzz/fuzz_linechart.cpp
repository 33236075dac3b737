// Result-chart pages from anywhere, cut into line-chart race files: any bytes
// stored as a page (plain or shifted) must neither crash nor hang, and every
// race file must be a piece of the page, no longer than it.
//
// Input: the page's bytes. It goes into a track folder of a temporary home's
// "rebuild", under this year's name, and cutchartpages cuts it into
// "plotvanes" (each race file rewritten).
#include "fuzz/fuzzhome.h"
#include "import/cards/linechart.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string homedir;
std::string page;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    homedir = fuzzhome::make("torvane-fuzz-linechart-XXXXXX");
    platform::makeFolder("\\torvroot\\rebuild\\AQU");
    page = "\\torvroot\\rebuild\\AQU\\AQU" + std::to_string(platform::localNow().year) + "0105C.HTM";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::error_code ec;
    std::filesystem::remove_all(homedir + "/plotvanes", ec);
    platform::makeFolder("\\torvroot\\plotvanes\\AQU");
    platform::writeWholeFile(page, std::string_view(reinterpret_cast<const char*>(data), size));

    importer::cutchartpages("\\torvroot\\rebuild", "\\torvroot\\plotvanes", 0);

    std::vector<platform::FileInfo> cut;
    platform::listFolder("\\torvroot\\plotvanes\\AQU\\*.PV", cut);
    for (const platform::FileInfo& f : cut)
        if (f.size > int64_t(size)) __builtin_trap();
    return 0;
}
