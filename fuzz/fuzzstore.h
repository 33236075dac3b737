// The store's checks the fuzz targets that import into the race databases
// run after each input: data files hold whole records, every key names a
// record that holds it, and the key files are sound. A failed check traps,
// so the fuzzer keeps the input.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzhome.h"
#include "engine/charterrors.h"
#include "import/html/chart.h"
#include "import/html/importpage.h"
#include "import/html/page.h"
#include "import/importstate.h"
#include "platform/files.h"
#include "store/keycheck.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/tracklist.h"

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

// Every this many inputs a target's databases are checked and start afresh.
constexpr int kFreshEvery = 300;

// True on every kFreshEvery-th call: the input just imported is one after
// which the target starts afresh.
inline bool freshdue() {
    static int runs = 0;
    return ++runs % kFreshEvery == 0;
}

// Checks dbjocktrainer's keys when the file is there.
inline void checkjocktrainer() {
    if (platform::fileExists(store::kJockTrainerFile)) {
        store::KeyCheckReport report;
        if (!store::keycheck(store::kJockTrainerFile, report)) __builtin_trap();
    }
}

// Deletes the databases and opens them empty, held alone.
inline void reopen() {
    store::deletedatabases();
    if (store::opendatabases(0) != 1) std::abort();
}

// Checks the open set and, with `jocktrainer`, dbjocktrainer's keys, then
// starts the databases and the chart log afresh.
inline void fresh(bool jocktrainer = true) {
    check();
    if (jocktrainer) checkjocktrainer();
    reopen();
    engine::newchartlog();
}

// Checks the open set, then starts the databases afresh with the track list
// loaded (the targets that import card and history files).
inline void freshtracks() {
    check();
    reopen();
    store::tracklist(0, {}, 0);
}

// The last check of a file target at exit; its home goes after it.
inline void donefiles() {
    check();
    importer::resetimportstate();
}

// The last check of a page target at exit; its home goes after it.
inline void donepages() {
    check();
    engine::closechartlog();
    importer::resetimportstate();
}

// A page a target imports: its bytes are written as `name` in `folder` of
// the temporary home, and the importers take the name in a page buffer.
struct PAGEFILE {
    PAGEFILE(const char* folder, const char* name) : folder(folder), name(name) {}
    const char* folder;
    const char* name;

    // Writes the bytes as the page and imports it through the one page
    // entry (import/html/importpage.h); the importer's result.
    int import(std::string_view bytes) {
        platform::writeWholeFile(std::string(folder) + "\\" + name, bytes);
        return importer::importpage(importer::describepage(folder, name));
    }
};

// A chart-page target: a temporary home (named from `pattern`, ending in
// XXXXXX) with the page's folder and the rebuild folder "INVALID", removed at
// exit after a last check; every kFreshEvery pages the databases start afresh.
struct CHARTPAGES {
    CHARTPAGES(const char* folder, const char* name, const char* track, const char* date)
        : file(folder, name), track(track), date(date) {}
    PAGEFILE file;
    const char* track;
    const char* date;

    void init(const char* pattern) {
        fuzzhome::make(pattern);
        platform::makeFolder(file.folder);
        platform::makeFolder("\\torvroot\\rebuild\\INVALID");
        std::atexit(donepages);
        fresh();
    }
    // Writes the page's bytes as the page and imports it as a chart page;
    // the data files must hold whole records after it.
    void import(const std::string& bytes) {
        file.import(bytes);
        checkwhole(store::kRacesFile, sizeof(store::RACE));
        checkwhole(store::kOutingsFile, sizeof(store::OUTING));
        if (freshdue()) fresh();
    }
};

} // namespace fuzzstore
