// Hashing a file's bytes, as the exports and the installer do: a 24 MB file
// (the size of an ALL export's OUTINGS.CSV of 20,000 races) read through
// and hashed whole.
//
//   BM_ContentHashFile  contentHashFile, the placing record's hash of the
//                       file an export places (the kind this build writes).
//   BM_LanesHashFile    the same with the hash records of the build before
//                       hold (read only to settle such a record).
//   BM_Sha256File       sha256File, the installer's and the updates' check.
//
// Each reports its speed in bytes a second; the file is read from the page
// cache after the first pass.
#include "platform/contenthash.h"
#include "platform/sha256.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int64_t kFileBytes = 24 << 20;

// A temporary home folder for the run (TORVANE_HOME) holding the file,
// removed at the end.
struct BENCHHOME {
    std::string path;
    BENCHHOME() {
        char pattern[] = "/tmp/torvane-bench-hash-XXXXXX";
        path = ::mkdtemp(pattern);
        ::setenv("TORVANE_HOME", path.c_str(), 1);
        std::string bytes(size_t(kFileBytes), '\0');
        uint64_t x = 0x9e3779b97f4a7c15ull;
        for (char& c : bytes) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            c = char(' ' + x % 90);
        }
        std::ofstream(path + "/OUTINGS.CSV", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    ~BENCHHOME() { fs::remove_all(path); }
};

const char* hashed() {
    static BENCHHOME h;
    return "\\torvroot\\OUTINGS.CSV";
}

void BM_ContentHashFile(benchmark::State& state) {
    const char* name = hashed();
    for (auto _ : state) {
        uint64_t h = 0;
        if (!platform::contentHashFile(name, h)) state.SkipWithError("cannot hash");
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ContentHashFile)->Unit(benchmark::kMillisecond);

void BM_LanesHashFile(benchmark::State& state) {
    const char* name = hashed();
    for (auto _ : state) {
        uint64_t h = 0;
        if (!platform::contentHashFile(name, h, platform::ContentHashKind::Lanes)) state.SkipWithError("cannot hash");
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_LanesHashFile)->Unit(benchmark::kMillisecond);

void BM_Sha256File(benchmark::State& state) {
    const char* name = hashed();
    for (auto _ : state) {
        platform::Sha256Digest d{};
        if (!platform::sha256File(name, d)) state.SkipWithError("cannot digest");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
