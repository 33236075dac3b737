// Extracting a downloaded archive: 1,000 and 10,000 one-byte entries into an
// empty folder of a temporary home, the whole extractArchive call a download
// makes (the folder checks, the writes, the renames and the closing sync).
// The time per entry printed at the end should stay the same from 1,000 to
// 10,000 entries (linear); the target is 10,000 entries under 2 s.
#include "platform/archive.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A temporary home folder for the run (TORVANE_HOME), removed at the end.
struct BENCHHOME {
    std::string path;
    BENCHHOME() {
        char pattern[] = "/tmp/torvane-bench-archive-XXXXXX";
        path = ::mkdtemp(pattern);
        ::setenv("TORVANE_HOME", path.c_str(), 1);
    }
    ~BENCHHOME() { fs::remove_all(path); }
};

BENCHHOME& home() {
    static BENCHHOME h;
    return h;
}

// "\torvroot\in<n>.zip": n entries of one byte each, spread over ten folders.
std::string archiveof(int n) {
    const std::string name = "in" + std::to_string(n) + ".zip";
    const std::string real = home().path + "/" + name;
    if (!fs::exists(real)) {
        int code = 0;
        zip_t* za = zip_open(real.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        static const char kByte[] = "x";
        for (int i = 0; i < n; i++) {
            char entry[64];
            std::snprintf(entry, sizeof entry, "F%d/E%06d.TXT", i % 10, i);
            zip_source_t* src = zip_source_buffer(za, kByte, 1, 0);
            zip_file_add(za, entry, src, ZIP_FL_OVERWRITE);
        }
        zip_close(za);
    }
    return "\\torvroot\\" + name;
}

std::map<int, double> secondsper;

void BM_ExtractArchive(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::string archive = archiveof(n);
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(home().path + "/out");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> extracted;
        std::string error;
        if (!platform::extractArchive(archive, "\\torvroot\\out", "", extracted, error) ||
            extracted.size() != size_t(n))
            state.SkipWithError(("extraction failed: " + error).c_str());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        runs++;
    }
    secondsper[n] = total / runs;
    state.counters["entries"] = n;
}

BENCHMARK(BM_ExtractArchive)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (secondsper.count(1000) && secondsper.count(10000)) {
        const double small = secondsper[1000], large = secondsper[10000];
        std::printf("extract 1,000 entries: %.3f s, 10,000 entries: %.3f s (target under 2 s); "
                    "time per entry 10,000 / 1,000: %.2f (1 is linear)\n",
                    small, large, (large / 10000) / (small / 1000));
    }
    return 0;
}
