// Monthly history files and line-chart files on a generated database of
// 100,000 races of 12 runners (the one bench_import keeps).
//
//   BM_WriteMonthHistory  writemonthhistory of the track and month of the
//                         database's last full race: the month's races, each
//                         starter's outing of the race and 10 earlier ones,
//                         the same of its workouts, each key once.
//                         Target: under 2 s.
//   BM_ImportMonthHistoryShared  importmonthhistory of that month (the
//                         files BM_WriteMonthHistory wrote) into a home
//                         without it, the databases open shared as in the
//                         program's usual state: every record is new.
//   BM_CutChartPages      cutchartpages over a tree of 100 result-chart pages
//                         of 10 anchored races (about 40 KB each) into 1,000
//                         race files, each rewritten. Target: under 2 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/keptfixture.h"
#include "import/cards/history.h"
#include "import/cards/linechart.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/tracklist.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

// Builds or reuses the kept fixture database, then times three importer paths against it: writing
// one month's history files, importing that month into a fresh home, and cutting generated chart
// pages into race files. main runs preparedata once before any benchmark, and it fills fullrace.
// The first two benchmarks split fullrace into a track and a date to pick their month, and they
// skip when that split fails. Each benchmark takes its counters from file sizes or file counts
// after its timed loop.
constexpr int kRaces = 100000;
constexpr int kPages = 100;
constexpr int kPageRaces = 10;
// The key of the database's last full race, set by keptfixture.
std::string fullrace;

// A false return makes main exit with 1 before any benchmark runs.
bool preparedata() {
    fixturegen::FIXTURESPEC spec;
    spec.races = kRaces;
    spec.racespercard = 11;
    spec.minrunners = 12;
    spec.runsperhorse = 50;
    spec.calcdata = false;
    return bench::keptfixture(TORVANE_BENCH_DATA, spec, fullrace);
}

// Size in bytes of a file, or 0 when it does not open.
int64_t filesize(const std::string& path) {
    const int fd = platform::openFile(path, platform::kOpenRead);
    const int64_t size = fd >= 0 ? platform::fileSize(fd) : 0;
    platform::closeFile(fd);
    return size;
}

void BM_WriteMonthHistory(benchmark::State& state) {
    store::RACEKEYPARTS parts;
    if (!store::splitracekey(fullrace, parts) || store::opendatabases(0) != 1) {
        state.SkipWithError("no database");
        return;
    }
    // The track field is three bytes padded with spaces, so "AQ " becomes "AQ" in the file names.
    std::string letters(parts.track, 3);
    while (!letters.empty() && letters.back() == ' ') letters.pop_back();
    // The date text is YYYYMMDD, so "20220105" gives year 2022 and month 1.
    const int year = std::atoi(std::string(parts.date, 4).c_str());
    const int month = std::atoi(std::string(parts.date + 4, 2).c_str());
    for (auto _ : state) {
        // A zeroed buffer of the history track width, rebuilt each iteration, holds the letters
        // NUL-terminated.
        char track[importer::kHistoryTrackBytes + 1] = {};
        std::snprintf(track, sizeof track, "%s", letters.c_str());
        importer::writemonthhistory(track, month, year);
    }
    char suffix[32];
    // Year 2022, month 1 and track AQU give "202201.AQU"; the prefixes R, O and W name the races,
    // outings and workouts files.
    std::snprintf(suffix, sizeof suffix, "%04d%02d.%s", year, month, letters.c_str());
    const std::string folder = std::string(importer::kHistoryFolder) + "\\";
    // Record count is file size over record size; a file that does not open counts 0.
    state.counters["races"] = double(filesize(folder + "R" + suffix) / int64_t(sizeof(store::RACE)));
    state.counters["outings"] = double(filesize(folder + "O" + suffix) / int64_t(sizeof(store::OUTING)));
    state.counters["workouts"] = double(filesize(folder + "W" + suffix) / int64_t(sizeof(store::WORKOUT)));
    store::closedatabases();
}
BENCHMARK(BM_WriteMonthHistory)->Unit(benchmark::kMillisecond);

void BM_ImportMonthHistoryShared(benchmark::State& state) {
    store::RACEKEYPARTS parts;
    if (!store::splitracekey(fullrace, parts)) {
        state.SkipWithError("no database");
        return;
    }
    std::string letters(parts.track, 3);
    while (!letters.empty() && letters.back() == ' ') letters.pop_back();
    const std::string yyyymm(parts.date, 6);
    // The fresh home sits beside the kept data and is wiped and refilled each iteration, so every
    // imported record is new.
    const std::string kept = TORVANE_BENCH_DATA, fresh = kept + "-historyimport";
    importer::HISTORYIMPORT n;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(fresh);
        std::filesystem::create_directories(fresh + "/importeddata");
        for (const char* letter : {"R", "O", "W"}) {
            const std::string file = "/importeddata/" + std::string(letter) + yyyymm + "." + letters;
            std::filesystem::copy_file(kept + file, fresh + file);
        }
        // TORVANE_HOME points the databases at the fresh home while they open, and is restored
        // after closing.
        setenv("TORVANE_HOME", fresh.c_str(), 1);
        // Only a shared open counts; copying, opening and closing stay outside the timed part, so
        // only the import is measured.
        const bool opened = store::opendatabases(1) == 1 && !store::racedb.exclusive;
        state.ResumeTiming();
        if (opened) n = importer::importmonthhistory((letters + yyyymm).c_str());
        state.PauseTiming();
        store::closedatabases();
        setenv("TORVANE_HOME", kept.c_str(), 1);
        // This is reported after the home is restored, so a failed open still leaves the kept home
        // set.
        if (!opened) state.SkipWithError("the fresh databases did not open shared");
        state.ResumeTiming();
    }
    state.counters["races"] = n.races;
    state.counters["outings"] = n.outings;
    state.counters["workouts"] = n.workouts;
    std::filesystem::remove_all(fresh);
}
// One iteration, since each one rebuilds a whole home.
BENCHMARK(BM_ImportMonthHistoryShared)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string chartpage(int page) {
    std::string out = "<html><body><p>Result charts</p>\n";
    // Each race gets a RACE<n> anchor followed by 40 table rows; the page ends with the ENDHEADER
    // marker.
    for (int n = 1; n <= kPageRaces; n++) {
        char anchor[64];
        std::snprintf(anchor, sizeof anchor, "<A NAME=\"RACE%d\"></A>\n", n);
        out += anchor;
        for (int row = 0; row < 40; row++) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "<tr><td>%d</td><td>Page %d Race %d Starter %d</td><td>1<sup>1/2</sup></td></tr>\n",
                          row, page, n, row);
            out += line;
        }
    }
    return out + "<!--ENDHEADER--></body></html>\n";
}

void BM_CutChartPages(benchmark::State& state) {
    const int year = platform::localNow().year;
    const std::string source = "\\torvroot\\benchpages", target = "\\torvroot\\benchplotvanes";
    platform::makeFolder(source + "\\AQU");
    platform::makeFolder(target + "\\AQU");
    int64_t bytes = 0;
    for (int p = 0; p < kPages; p++) {
        char name[64];
        // Page p falls in month 1 + p/28 on day 1 + p%28, so p=30 gives month 2, day 3; all 100
        // pages stay within valid days of months 1 to 4.
        std::snprintf(name, sizeof name, "\\AQU\\AQU%04d%02d%02dC.HTM", year, 1 + p / 28, 1 + p % 28);
        const std::string page = chartpage(p);
        bytes += int64_t(page.size());
        platform::writeWholeFile(source + name, page);
    }
    // Each iteration cuts the same source tree into the target again.
    for (auto _ : state) importer::cutchartpages(source.c_str(), target.c_str(), 0);
    std::vector<platform::FileInfo> cut;
    // The count of .PV race files in the target gives the racefiles counter.
    platform::listFolder(target + "\\AQU\\*.PV", cut);
    state.counters["pages"] = kPages;
    state.counters["pagebytes"] = double(bytes / kPages);
    state.counters["racefiles"] = double(cut.size());
}
BENCHMARK(BM_CutChartPages)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!preparedata()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
