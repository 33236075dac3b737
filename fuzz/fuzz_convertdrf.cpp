// The converter over arbitrary program and results files: the line reader
// and convertdrf must neither crash nor write outside a record, whatever the
// bytes, and the databases must stay whole numbers of records.
//
// Input: the ".DRF" text, then optionally the byte sequence "\n#XRD#\n"
// followed by the ".XRD" text. Both go into files of a temporary home with
// its databases open; every few hundred inputs the databases start afresh.
#include "converter/convdb.h"
#include "converter/convertdrf.h"
#include "converter/convstate.h"
#include "converter/csv.h"
#include "platform/files.h"
#include "store/racedb.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kSplit = "\n#XRD#\n";
constexpr int kFreshEvery = 300;
int runs = 0;
std::string homedir;

void fresh() {
    converter::convclosedbs();
    converter::convdeletedbs();
    if (converter::convopendbs(0) != 1) std::abort();
}

// A data file of fixed records must hold a whole number of them.
void checkwhole(const char* path, int64_t size) {
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) return;
    const int64_t bytes = platform::fileSize(fd);
    platform::closeFile(fd);
    if (bytes % size != 0) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/torvane-fuzz-drf-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    setenv("TORVANE_HOME", dir, 1);
    homedir = dir;
    std::atexit([] {
        converter::convclosedbs();
        std::error_code ec;
        std::filesystem::remove_all(homedir, ec);
    });
    platform::makeFolder("\\torvroot\\inpfiles");
    fresh();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t split = all.find(kSplit);
    const std::string_view drf = all.substr(0, split);
    const std::string_view xrd = split == std::string_view::npos ? std::string_view() : all.substr(split + kSplit.size());

    // The line reader alone, with a small limit so long lines are met often.
    if (std::FILE* f = fmemopen(const_cast<char*>(drf.data()), drf.size() ? drf.size() : 1, "rb")) {
        std::vector<char> buf(65);
        for (int i = 0; i < 64 && converter::readlongline(buf.data(), 64, f) != 0; i++) {
        }
        std::fclose(f);
    }

    platform::writeWholeFile("\\torvroot\\inpfiles\\FUZ01012025.DRF", drf);
    if (split != std::string_view::npos)
        platform::writeWholeFile("\\torvroot\\inpfiles\\FUZ01012025.XRD", xrd);
    else
        platform::deleteFile("\\torvroot\\inpfiles\\FUZ01012025.XRD");
    std::string path = "\\torvroot\\inpfiles\\FUZ01012025.DRF";
    converter::convertdrf(path);

    checkwhole(store::kRacesFile, sizeof(store::RACE));
    checkwhole(store::kOutingsFile, sizeof(store::OUTING));
    checkwhole(store::kWorkoutsFile, sizeof(store::WORKOUT));
    if (++runs % kFreshEvery == 0) fresh();
    return 0;
}
