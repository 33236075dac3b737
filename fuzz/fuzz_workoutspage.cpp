// Workouts pages from anywhere: any bytes imported as a workouts page must
// neither crash nor hang the importer, and the workout database must stay a
// whole number of records with sound key files.
//
// Input: one byte of options (bit 0: the page is stored shifted; bit 1: a
// first "Distance: Four Furlongs" block heading is put in front, so the
// fuzzer spends its time inside the blocks), then the page, written as
// "\torvroot\downloads\AQU20240105W.HTM" of a temporary home whose databases
// are held open alone; every few hundred inputs, and at the end, the store's
// own checks run on them and they start afresh.
#include "fuzz/fuzzstore.h"
#include "import/html/workouts.h"
#include "platform/files.h"
#include "store/racedb.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kHeading = "<html><p>Distance: Four Furlongs</p>\n";
fuzzstore::PAGEFILE file("\\torvroot\\downloads", "AQU20240105W.HTM");

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzhome::make("torvane-fuzz-workouts-XXXXXX");
    platform::makeFolder(file.folder);
    platform::makeFolder("\\torvroot\\rebuild\\INVALID");
    std::atexit(fuzzstore::donepages);
    fuzzstore::fresh(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t options = fuzzhome::options(data, size);
    std::string bytes(fuzzhome::body(data, size));
    if (options & 2) bytes.insert(0, kHeading);
    if (options & 1) fuzzhome::shift(bytes);
    file.import(bytes);

    fuzzstore::checkwhole(store::kWorkoutsFile, sizeof(store::WORKOUT));
    if (fuzzstore::freshdue()) fuzzstore::fresh(false);
    return 0;
}
