// Result-chart pages of the second layout from anywhere: any bytes behind the
// layout's marker phrase, imported as a chart page, must neither crash nor
// hang the importer, from the race cuts and the race header through the horse
// table, its rows and calls, the payoff, wager and comment tables and the
// trainers to the storing of each race, and the race databases and
// "dbjocktrainer" must stay whole numbers of records with sound key files.
//
// Input: one byte of options (bit 0: the page is stored shifted, as the
// downloads store it), then the page; kChart2Marker is put in front of it so
// that the first layout's importer hands every input on. The page is written
// as "\torvroot\rebuild\BEL\BEL20240106C.HTM" of a temporary home whose
// databases are held open alone; every few hundred inputs, and at the end,
// the store's own checks run on them and they start afresh.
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
constexpr const char* kFolder = "\\torvroot\\rebuild\\BEL";
constexpr const char* kName = "BEL20240106C.HTM";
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
    engine::newchartlog();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string dir = (std::filesystem::temp_directory_path() / "torvane-fuzz-chart2-XXXXXX").string();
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
    bytes.insert(0, importer::kChart2Marker);
    if (options & 1)
        for (char& c : bytes) c = char(static_cast<unsigned char>(c) + 16);
    platform::writeWholeFile(std::string(kFolder) + "\\" + kName, bytes);

    std::memset(page.data(), 0, page.size());
    std::memcpy(page.data(), kName, std::strlen(kName));
    std::FILE* card = nullptr;
    importer::importchart(page.data(), kFolder, "BEL", "20240106", "", card);

    checkwhole(store::kRacesFile, sizeof(store::RACE));
    checkwhole(store::kOutingsFile, sizeof(store::OUTING));
    if (++runs % kFreshEvery == 0) fresh();
    return 0;
}
