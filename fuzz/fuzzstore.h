// The store's checks the fuzz targets that import into the race databases
// run after each input: data files hold whole records, every key names a
// record that holds it, and the key files are sound. A failed check traps,
// so the fuzzer keeps the input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/keycheck.h"
#include "store/racedb.h"

namespace fuzzstore {

// A data file of fixed records must hold a whole number of them.
inline void checkwhole(const char* path, int64_t size) {
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) return;
    const int64_t bytes = platform::fileSize(fd);
    platform::closeFile(fd);
    if (bytes % size != 0) __builtin_trap();
}

// Verifies the open set, closes it and checks its key files.
inline void check() {
    if (store::racedb.races < 0) return;
    std::vector<std::string> problems;
    if (store::verifydatabases(problems) < 0 || !problems.empty()) __builtin_trap();
    store::closedatabases();
    for (const char* key : {store::kRacesKeyFile, store::kOutingsKeyFile, store::kWorkoutsKeyFile}) {
        store::KeyCheckReport report;
        if (!store::keycheck(key, report)) __builtin_trap();
    }
}

} // namespace fuzzstore
