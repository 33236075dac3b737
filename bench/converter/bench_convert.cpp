// Converting the real vendor program files (../shared/data/drf), one file
// per iteration, with the databases open for the run as the converter holds
// them:
//
//   BM_ConvertEmpty   into empty databases (made afresh before each
//                     iteration, outside the timing). Target: under 50 ms.
//   BM_ConvertLarge   into a generated database of 100,000 races (made once
//                     and kept in the build folder). Each iteration converts
//                     the file with its date and horse names changed, so
//                     every race, outing and workout is a new key (the
//                     variants are numbered on from run to run).
//                     Target: under 150 ms.
//   BM_ConvertBig     into the same database, one file of kBigCopies such
//                     variants of the largest vendor file (about 30 MB),
//                     timed with the commit point the converter reaches
//                     after each file (the key files committed and synced,
//                     the data files synced).
//
// The time is convertdrf alone: reading, figures and storing every record.
// The commit of the key files at the end of the run is not in it, except in
// BM_ConvertBig.
//
// The ":shared:1" runs hold the set shared while they convert, as the main
// program does beside a converter it waited for: the converter then finds
// the set in use and opens every key file shared, where changes are made
// and committed under the key file's lock (the converter takes it once for a
// unit of records). Against ":shared:0" (the set held alone) they show what
// sharing costs; the goal is at most 1.5 times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/convdb.h"
#include "store/keyfile.h"
#include "converter/convertdrf.h"
#include "converter/convstate.h"
#include "engine/calcdata.h"
#include "platform/files.h"
#include "store/racedb.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

const std::string kBase = TORVANE_BENCH_DATA;
const std::string kEmptyHome = kBase + "/emptyhome";
const std::string kLargeHome = kBase + "/largehome";
constexpr const char* kStamp = "\\torvroot\\fixture.stamp";

std::vector<std::string> files;

void home(const std::string& dir) {
    setenv("TORVANE_HOME", dir.c_str(), 1);
    platform::makeFolder(dir);
}

// The 100,000-race database, made once.
bool preparelarge() {
    home(kLargeHome);
    fixturegen::FIXTURESPEC spec;
    spec.races = 100000;
    spec.minrunners = 8;
    spec.runsperhorse = 50;
    const std::string stamp =
        "races 100000 min 8 runs 50 v" + std::to_string(fixturegen::kVersion);
    std::string kept;
    if (platform::readWholeFile(kStamp, kept) && kept == stamp) return true;
    std::fprintf(stderr, "generating %d races into %s (once)...\n", spec.races, kLargeHome.c_str());
    fixturegen::FIXTURESUMMARY s;
    std::string error;
    if (!fixturegen::generate(spec, s, error)) {
        std::fprintf(stderr, "fixturegen: %s\n", error.c_str());
        return false;
    }
    return platform::writeWholeFile(kStamp, stamp);
}

// Splits a line into its fields, quoted ones kept with their quotes.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// The file with another race date and every horse name changed.
std::string variant(const std::string& text, int n) {
    char date[24], prefix[16];
    std::snprintf(date, sizeof date, "\"2%03d%02d%02d\"", 100 + n / 336, 1 + n / 28 % 12, 1 + n % 28);
    std::snprintf(prefix, sizeof prefix, "Q%d ", n);
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? end : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> f = split(line);
        if (f.size() > 45) {
            f[1] = date;
            f[44] = "\"" + std::string(prefix) + f[44].substr(1);
        }
        for (size_t i = 0; i < f.size(); i++) out += (i ? "," : "") + f[i];
        out += "\r\n";
    }
    return out;
}

// Another process's hold on the set: a shared lock on "dbraces" through an
// open of its own, as the main program keeps while it has the set open.
struct SHAREDHOLD {
    int fd = -1;
    explicit SHAREDHOLD(bool on) {
        if (!on) return;
        fd = platform::openFile(store::kRacesFile, platform::kOpenExisting);
        if (fd >= 0 && !platform::lockFile(fd, platform::kLockShared, false)) {
            platform::closeFile(fd);
            fd = -1;
        }
    }
    ~SHAREDHOLD() {
        if (fd >= 0) platform::closeFile(fd);
    }
    bool failed(bool on) const { return on && fd < 0; }
};

// Opens the set for a run, alone or beside a shared hold; false when the
// set's mode is not the one asked for.
bool openset(bool shared) {
    return converter::convopendbs(0) == 1 && store::racedb.exclusive == !shared;
}

// The commit point after a file: key files committed and synced, data files
// synced.
void commitpoint() {
    const store::RACEDB& db = store::racedb;
    for (store::KeyCursor c : {db.raceskey, db.outingskey, db.workoutskey})
        if (c != store::kNoCursor) store::indexsync(c);
    for (int fd : {db.races, db.outings, db.workouts})
        if (fd >= 0) platform::syncFile(fd);
}

void BM_ConvertEmpty(benchmark::State& state) {
    const std::string& file = files[size_t(state.range(0))];
    state.SetLabel(std::filesystem::path(file).filename().string());
    home(kEmptyHome);
    converter::resetconvstate();
    engine::clearcalcdata();
    for (auto _ : state) {
        state.PauseTiming();
        converter::convclosedbs();
        converter::convdeletedbs();
        if (converter::convopendbs(0) != 1) {
            state.SkipWithError("databases not opened");
            break;
        }
        std::string path = file;
        state.ResumeTiming();
        if (converter::convertdrf(path) != converter::kConvertDone) {
            state.SkipWithError(converter::convstate.lasterror.c_str());
            break;
        }
    }
    converter::convclosedbs();
}

// The number of the next variant: kept in the large home, so that every run
// of the benchmark converts keys the database does not hold yet.
constexpr const char* kMadeFile = "\\torvroot\\bench.variants";
int nextvariant() {
    std::string text;
    int n = platform::readWholeFile(kMadeFile, text) ? std::atoi(text.c_str()) : 0;
    platform::writeWholeFile(kMadeFile, std::to_string(n + 1));
    return n;
}

void BM_ConvertLarge(benchmark::State& state) {
    const std::string& file = files[size_t(state.range(0))];
    const bool shared = state.range(1) != 0;
    state.SetLabel(std::filesystem::path(file).filename().string());
    home(kLargeHome);
    converter::resetconvstate();
    engine::clearcalcdata();
    engine::loadcalcdata(engine::kCalcPars | engine::kCalcEfficiency | engine::kCalcDistribution);
    std::string text;
    SHAREDHOLD other(shared);
    if (other.failed(shared) || !platform::readWholeFile(file, text) || !openset(shared)) {
        state.SkipWithError("cannot read the file or open the databases");
        return;
    }
    const std::string path = "\\torvroot\\inpfiles\\BENCH.DRF";
    platform::makeFolder("\\torvroot\\inpfiles");
    for (auto _ : state) {
        state.PauseTiming();
        platform::writeWholeFile(path, variant(text, nextvariant()));
        std::string p = path;
        state.ResumeTiming();
        if (converter::convertdrf(p) != converter::kConvertDone) {
            state.SkipWithError(converter::convstate.lasterror.c_str());
            break;
        }
    }
    converter::convclosedbs();
}

constexpr int kBigCopies = 60;

void BM_ConvertBig(benchmark::State& state) {
    const bool shared = state.range(0) != 0;
    // The largest vendor file.
    std::string file = files.front();
    for (const std::string& f : files)
        if (std::filesystem::file_size(f) > std::filesystem::file_size(file)) file = f;
    home(kLargeHome);
    converter::resetconvstate();
    engine::clearcalcdata();
    engine::loadcalcdata(engine::kCalcPars | engine::kCalcEfficiency | engine::kCalcDistribution);
    std::string text;
    SHAREDHOLD other(shared);
    if (other.failed(shared) || !platform::readWholeFile(file, text) || !openset(shared)) {
        state.SkipWithError("cannot read the file or open the databases");
        return;
    }
    const std::string path = "\\torvroot\\inpfiles\\BENCHBIG.DRF";
    platform::makeFolder("\\torvroot\\inpfiles");
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string big;
        for (int i = 0; i < kBigCopies; i++) big += variant(text, nextvariant());
        bytes = big.size();
        platform::writeWholeFile(path, big);
        std::string p = path;
        state.ResumeTiming();
        if (converter::convertdrf(p) != converter::kConvertDone) {
            state.SkipWithError(converter::convstate.lasterror.c_str());
            break;
        }
        commitpoint();
    }
    state.SetLabel(std::to_string(bytes >> 20) + " MB");
    converter::convclosedbs();
}

void args(benchmark::internal::Benchmark* b) {
    for (size_t i = 0; i < files.size(); i++) b->Arg(int64_t(i));
    b->ArgName("file")->Unit(benchmark::kMillisecond);
}

void largeargs(benchmark::internal::Benchmark* b) {
    for (int shared : {0, 1})
        for (size_t i = 0; i < files.size(); i++) b->Args({int64_t(i), shared});
    b->ArgNames({"file", "shared"})->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(std::string(TORVANE_SHARED_DATA) + "/drf", ec))
        if (e.path().extension() == ".DRF") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no vendor files in %s/drf\n", TORVANE_SHARED_DATA);
        return 1;
    }
    benchmark::RegisterBenchmark("BM_ConvertEmpty", BM_ConvertEmpty)->Apply(args);
    if (!preparelarge()) return 1;
    benchmark::RegisterBenchmark("BM_ConvertLarge", BM_ConvertLarge)->Apply(largeargs);
    benchmark::RegisterBenchmark("BM_ConvertBig", BM_ConvertBig)
        ->ArgName("shared")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
