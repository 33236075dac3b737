// Result-chart pages from anywhere: any bytes imported as a chart page must
// neither crash nor hang the importer, from the race header through the
// result and mutuel tables, comments, trainers and breeders to the storing of
// each race (its scanners stop at the page's NUL, its loops end on every
// split list), and the race databases and "dbjocktrainer" must stay whole
// numbers of records with sound key files.
//
// Input: one byte of options (bit 0: the page is stored shifted, as the
// downloads store it; bit 1: the first layout's name is put in front, so the
// fuzzer spends its time inside the importer), then the page. The page is
// written as "\torvroot\rebuild\AQU\AQU20240105C.HTM" of a temporary home
// whose databases are held open alone; every few hundred inputs, and at the
// end, the store's own checks run on them and they start afresh.
#include "fuzz/fuzzstore.h"
#include "engine/charterrors.h"
#include "import/html/chart.h"
#include "import/html/page.h"
#include "import/importstate.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFreshEvery = 300;
constexpr const char* kFolder = "\\torvroot\\rebuild\\AQU";
constexpr const char* kName = "AQU20240105C.HTM";
int runs = 0;
std::string homedir;
std::vector<char> page;

using fuzzstore::check;
using fuzzstore::checkwhole;

void fresh() {
    check();
    if (platform::fileExists(store::kJockTrainerFile)) {
        store::KeyCheckReport report;
        if (!store::keycheck(store::kJockTrainerFile, report)) __builtin_trap();
    }
    store::deletedatabases();
    if (store::opendatabases(0) != 1) std::abort();
    engine::newchartlog();  // the log starts empty again
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string dir = (std::filesystem::temp_directory_path() / "torvane-fuzz-charts-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    setenv("TORVANE_HOME", dir.c_str(), 1);
    homedir = dir;
    page.assign(size_t(importer::kPageBytes), '\0');
    platform::makeFolder(kFolder);
    platform::makeFolder("\\torvroot\\rebuild\\INVALID");
    std::atexit([] {
        check();
        engine::closechartlog();
        importer::resetimportstate();
        std::error_code ec;
        std::filesystem::remove_all(homedir, ec);
    });
    fresh();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t options = size ? data[0] : 0;
    std::string bytes(reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
    if (options & 2) bytes.insert(0, importer::kChartMarker);
    if (options & 1)
        for (char& c : bytes) c = char(static_cast<unsigned char>(c) + 16);
    platform::writeWholeFile(std::string(kFolder) + "\\" + kName, bytes);

    std::memset(page.data(), 0, page.size());
    std::memcpy(page.data(), kName, std::strlen(kName));
    std::FILE* card = nullptr;
    importer::importchart(page.data(), kFolder, "AQU", "20240105", "", card);

    checkwhole(store::kRacesFile, sizeof(store::RACE));
    checkwhole(store::kOutingsFile, sizeof(store::OUTING));
    if (++runs % kFreshEvery == 0) fresh();
    return 0;
}
