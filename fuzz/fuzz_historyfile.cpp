// History files from anywhere (they come in downloaded archives): any bytes
// read as a month's R, O or W file, by the month import or by the rebuild,
// must neither crash nor store a record under a key its own key field does
// not hold, and the databases must stay whole numbers of records.
//
// Input: one byte of options (bits 0-1: the file the bytes become, R, O or
// W, the other two empty; bit 2: read by the rebuild of the selected track
// instead of the month import), then the file's bytes. The files go into a
// temporary home whose databases are held open alone; every few hundred
// inputs, and at the end, the store's own checks run on them and they start
// afresh.
#include "fuzz/fuzzstore.h"
#include "import/cards/history.h"
#include "import/importstate.h"
#include "platform/files.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "store/tracklist.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const char* const kFiles[] = {"\\torvroot\\importeddata\\R202401.AQU", "\\torvroot\\importeddata\\O202401.AQU",
                              "\\torvroot\\importeddata\\W202401.AQU"};

using fuzzstore::checkwhole;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzhome::make("torvane-fuzz-history-XXXXXX");
    std::atexit(fuzzstore::donefiles);
    platform::makeFolder(importer::kHistoryFolder);
    fuzzstore::freshtracks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t options = fuzzhome::options(data, size);
    const std::string_view bytes = fuzzhome::body(data, size);
    const int which = (options & 3) % 3;
    for (int k = 0; k < 3; k++) platform::writeWholeFile(kFiles[k], k == which ? bytes : std::string_view());

    if (options & 4) {
        importer::importstate.trackselect[store::trackindex("AQU")] = 1;
        importer::rebuildhistory(0);
    } else {
        importer::importmonthhistory("AQU202401");
    }

    checkwhole(store::kRacesFile, sizeof(store::RACE));
    checkwhole(store::kOutingsFile, sizeof(store::OUTING));
    checkwhole(store::kWorkoutsFile, sizeof(store::WORKOUT));
    if (fuzzstore::freshdue()) fuzzstore::freshtracks();
    return 0;
}
