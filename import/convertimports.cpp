#include "import/convertimports.h"

#include "engine/longjob.h"
#include "import/waitconverter.h"
#include "store/racedb.h"

namespace importer {

int convertimports(int16_t request) {
    if (request == 0) return 0;
    store::closedatabases();
    const int rc = runconverter(kWaitingDrfFiles, kConvertUpdate);
    if (rc != kConvDone && engine::longjob.status)
        engine::longjob.status(convwait.lasterror.c_str(), true);
    store::opendatabases(1);
    store::racedb.rebuilt = 0;
    return rc == kConvDone ? 1 : -1;
}

} // namespace importer
