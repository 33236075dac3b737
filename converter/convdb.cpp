/*
 * Forwards the converter's database calls to the race-database set and track list in store/,
 * adding only the mode mapping and the fixed closing result.
 */
#include "converter/convdb.h"

#include "store/racedb.h"
#include "store/tracklist.h"

namespace converter {

// Every mode other than 0 reaches store::opendatabases as 1.
int convopendbs(int mode) { return store::opendatabases(mode == 0 ? 0 : 1); }

int convcreatedbs() { return store::createdatabases(); }

int convdeletedbs() { return store::deletedatabases(); }

int convclosedbs() {
    store::closedatabases();
    return 1;
}

int drftracklist(int operation, std::string_view code, uint8_t flag) {
    return store::tracklist(operation, code, flag);
}

} // namespace converter
