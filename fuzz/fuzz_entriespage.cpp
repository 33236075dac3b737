// Entries pages from anywhere: any bytes imported as an entries page (plain
// or print view, with or without its card file) must neither crash nor hang
// the importer, and the race databases must stay whole numbers of records
// with sound key files.
//
// Input: one byte of options (bit 0: the page is stored shifted, as the
// downloads store it; bit 1: the layout's name is put in front, so the
// fuzzer spends its time inside the importer; bit 2: the card file is built
// and packed), then the page. The page is written as
// "\torvroot\downloads\AQU20240105E.HTM" of a temporary home whose databases
// are held open alone; every few hundred inputs, and at the end, the store's
// own checks run on them and they start afresh.
#include "fuzz/fuzzstore.h"
#include "engine/charterrors.h"
#include "import/html/entries.h"
#include "import/html/page.h"
#include "import/importstate.h"
#include "platform/files.h"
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
constexpr const char* kFolder = "\\torvroot\\downloads";
constexpr const char* kName = "AQU20240105E.HTM";
int runs = 0;
std::string homedir;
std::vector<char> page;

using fuzzstore::check;
using fuzzstore::checkwhole;

void fresh() {
    check();
    store::deletedatabases();
    if (store::opendatabases(0) != 1) std::abort();
    engine::newchartlog();  // the log starts empty again
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string dir = (std::filesystem::temp_directory_path() / "torvane-fuzz-entries-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    setenv("TORVANE_HOME", dir.c_str(), 1);
    homedir = dir;
    page.assign(size_t(importer::kPageBytes), '\0');
    platform::makeFolder(kFolder);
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
    if (options & 2) bytes.insert(0, importer::kEntriesMarker);
    if (options & 1)
        for (char& c : bytes) c = char(static_cast<unsigned char>(c) + 16);
    // A filed page is written again where the importer looks for it.
    platform::writeWholeFile(std::string(kFolder) + "\\" + kName, bytes);
    importer::importstate.buildprograms = (options & 4) ? 1 : 0;

    std::memset(page.data(), 0, page.size());
    std::memcpy(page.data(), kName, std::strlen(kName));
    importer::importentries(page.data(), kFolder);

    checkwhole(store::kRacesFile, sizeof(store::RACE));
    if (++runs % kFreshEvery == 0) fresh();
    return 0;
}
