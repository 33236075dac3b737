// Card files from anywhere: any bytes imported as a card file must neither
// crash nor store a record under a key its own key field does not hold, and
// the databases must stay whole numbers of records.
//
// Input: one byte of options (bit 0: the paid data set is active; bits 1-2:
// the card's name, from kNames), then the card file's bytes. The file goes
// into a temporary home whose databases are held open alone; every few
// hundred inputs, and at the end, the store's own checks run on them and
// they start afresh.
#include "fuzz/fuzzstore.h"
#include "import/cards/cardfile.h"
#include "import/importstate.h"
#include "platform/files.h"
#include "store/datasets.h"
#include "store/racedb.h"
#include "store/tracklist.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kFreshEvery = 300;
const char* const kNames[] = {"\\torvroot\\AQU20240105.CHT", "\\torvroot\\AQU20240105.ENT",
                              "\\torvroot\\RD20240105.CHT", "\\torvroot\\PLN20240105.ENT"};
int runs = 0;
std::string homedir;

using fuzzstore::check;
using fuzzstore::checkwhole;

void fresh() {
    check();
    store::deletedatabases();
    if (store::opendatabases(0) != 1) std::abort();
    store::tracklist(0, {}, 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string dir = (std::filesystem::temp_directory_path() / "torvane-fuzz-cards-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    setenv("TORVANE_HOME", dir.c_str(), 1);
    homedir = dir;
    std::atexit([] {
        check();
        importer::resetimportstate();
        std::error_code ec;
        std::filesystem::remove_all(homedir, ec);
    });
    fresh();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t options = size ? data[0] : 0;
    const std::string_view card(reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
    if (options & 1) platform::writeWholeFile(store::kPaidMarkerFile, store::kPaidMarkerText);
    else platform::deleteFile(store::kPaidMarkerFile);
    const char* name = kNames[(options >> 1) & 3];
    platform::writeWholeFile(name, card);

    importer::importcardfile(name, 0);

    checkwhole(store::kRacesFile, sizeof(store::RACE));
    checkwhole(store::kOutingsFile, sizeof(store::OUTING));
    checkwhole(store::kWorkoutsFile, sizeof(store::WORKOUT));
    if (++runs % kFreshEvery == 0) fresh();
    return 0;
}
