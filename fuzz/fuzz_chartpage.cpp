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

#include <cstdint>
#include <string>

namespace {

fuzzstore::CHARTPAGES pages("\\torvroot\\rebuild\\AQU", "AQU20240105C.HTM", "AQU", "20240105");

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pages.init("torvane-fuzz-charts-XXXXXX");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t options = fuzzhome::options(data, size);
    std::string bytes(fuzzhome::body(data, size));
    if (options & 2) bytes.insert(0, importer::kChartMarker);
    if (options & 1) fuzzhome::shift(bytes);
    pages.import(bytes);
    return 0;
}
