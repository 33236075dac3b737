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

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kNames[] = {"\\torvroot\\AQU20240105.CHT", "\\torvroot\\AQU20240105.ENT",
                              "\\torvroot\\RD20240105.CHT", "\\torvroot\\PLN20240105.ENT"};

using fuzzstore::checkwhole;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzhome::make("torvane-fuzz-cards-XXXXXX");
    std::atexit(fuzzstore::donefiles);
    fuzzstore::freshtracks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t options = fuzzhome::options(data, size);
    const std::string_view card = fuzzhome::body(data, size);
    if (options & 1) platform::writeWholeFile(store::kPaidMarkerFile, store::kPaidMarkerText);
    else platform::deleteFile(store::kPaidMarkerFile);
    const char* name = kNames[(options >> 1) & 3];
    platform::writeWholeFile(name, card);

    importer::importcardfile(name, 0);

    checkwhole(store::kRacesFile, sizeof(store::RACE));
    checkwhole(store::kOutingsFile, sizeof(store::OUTING));
    checkwhole(store::kWorkoutsFile, sizeof(store::WORKOUT));
    if (fuzzstore::freshdue()) fuzzstore::freshtracks();
    return 0;
}
