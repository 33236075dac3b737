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

#include <cstdint>
#include <string>

namespace {

fuzzstore::CHARTPAGES pages("\\torvroot\\rebuild\\BEL", "BEL20240106C.HTM", "BEL", "20240106");

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pages.init("torvane-fuzz-chart2-XXXXXX");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t options = fuzzhome::options(data, size);
    std::string bytes(fuzzhome::body(data, size));
    bytes.insert(0, importer::kChart2Marker);
    if (options & 1) fuzzhome::shift(bytes);
    pages.import(bytes);
    return 0;
}
