// The import and conversion driver as far as it is built: the past-
// performance files waiting in "inpfiles" are handed to the converter. The
// card files, the history archives, the HTML pages, the rebuild and the
// database menu come with the rest of the import.
//
// Callers: start-up (files waiting in "inpfiles"); later the race-program
// loop, the menu, the scripts and the data download.
#pragma once

#include <cstdint>

namespace importer {

// The files the driver converts, and the converter's mode for them (update).
constexpr const char* kWaitingDrfFiles = "\\torvroot\\inpfiles\\*.drf";
constexpr int kConvertUpdate = 0;

// With any request but 0: closes the race databases, runs the converter on
// "\torvroot\inpfiles\*.drf" in update mode to its end (each bad file set
// aside and the run repeated; engine/longjob.h shows the progress), opens
// the databases again for shared use and sets the conversion mode
// (store::racedb.rebuilt) to 0. Returns 1, or -1 when the converter could
// not finish (convwait.lasterror says why; the databases are open again all
// the same). With 0 (the database menu, not built yet): returns 0.
int convertimports(int16_t request);

} // namespace importer
