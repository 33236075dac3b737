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
#include <filesystem>
#include <string>
#include <vector>

#include "engine/charterrors.h"
#include "import/html/chart.h"
#include "import/html/page.h"
#include "import/importstate.h"
#include "platform/files.h"
#include "store/keycheck.h"
#include "store/keyrec.h"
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

// Checks the open set and dbjocktrainer's keys, then starts the databases and
// the chart log afresh.
inline void fresh() {
    check();
    if (platform::fileExists(store::kJockTrainerFile)) {
        store::KeyCheckReport report;
        if (!store::keycheck(store::kJockTrainerFile, report)) __builtin_trap();
    }
    store::deletedatabases();
    if (store::opendatabases(0) != 1) std::abort();
    engine::newchartlog();
}

// A chart-page target: a temporary home (named from `pattern`, ending in
// XXXXXX) with the page's folder and the rebuild folder "INVALID", removed at
// exit after a last check; every `every` pages the databases start afresh.
struct CHARTPAGES {
    CHARTPAGES(const char* folder, const char* name, const char* track, const char* date)
        : folder(folder), name(name), track(track), date(date) {}
    const char* folder;
    const char* name;
    const char* track;
    const char* date;
    int every = 300;
    int runs = 0;
    std::string home;
    std::vector<char> page;

    void init(const char* pattern) {
        std::string dir = (std::filesystem::temp_directory_path() / pattern).string();
        if (!mkdtemp(dir.data())) std::abort();
        setenv("TORVANE_HOME", dir.c_str(), 1);
        home = dir;
        page.assign(size_t(importer::kPageBytes), '\0');
        platform::makeFolder(folder);
        platform::makeFolder("\\torvroot\\rebuild\\INVALID");
        fresh();
    }
    // Writes the page's bytes as the page and imports it as a chart page;
    // the data files must hold whole records after it.
    void import(const std::string& bytes) {
        platform::writeWholeFile(std::string(folder) + "\\" + name, bytes);
        std::memset(page.data(), 0, page.size());
        std::memcpy(page.data(), name, std::strlen(name));
        std::FILE* card = nullptr;
        importer::importchart(page.data(), folder, track, date, "", card);
        checkwhole(store::kRacesFile, sizeof(store::RACE));
        checkwhole(store::kOutingsFile, sizeof(store::OUTING));
        if (++runs % every == 0) fresh();
    }
    void done() {
        check();
        engine::closechartlog();
        importer::resetimportstate();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
};

} // namespace fuzzstore
