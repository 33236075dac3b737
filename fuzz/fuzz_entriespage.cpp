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
#include "import/html/entries.h"
#include "import/importstate.h"
#include "platform/files.h"
#include "store/racedb.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

fuzzstore::PAGEFILE file("\\torvroot\\downloads", "AQU20240105E.HTM");

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzhome::make("torvane-fuzz-entries-XXXXXX");
    platform::makeFolder(file.folder);
    std::atexit(fuzzstore::donepages);
    fuzzstore::fresh(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t options = fuzzhome::options(data, size);
    std::string bytes(fuzzhome::body(data, size));
    if (options & 2) bytes.insert(0, importer::kEntriesMarker);
    if (options & 1) fuzzhome::shift(bytes);
    importer::importstate.buildprograms = (options & 4) ? 1 : 0;
    // A filed page is written again where the importer looks for it.
    file.import(bytes);

    fuzzstore::checkwhole(store::kRacesFile, sizeof(store::RACE));
    if (fuzzstore::freshdue()) fuzzstore::fresh(false);
    return 0;
}
