// What a pass over the race databases reads and writes, from /proc/self/io,
// set beside its time as benchmark counters:
//
//   read, written      bytes through read and write calls (rchar, wchar;
//                      reads served from a read view are not counted)
//   disk_rd, disk_wr   bytes the pass made the system fetch from or send to
//                      the disk (read_bytes, write_bytes)
//   files              bytes of the files the pass covers (after the pass)
//   rd/files           the larger of read and disk_rd over files
//   wr/changed         the larger of written and disk_wr over the bytes of
//                      the files the pass changes
//
// Counters are per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/files.h"

namespace benchio {

struct IOCOUNTS {
    int64_t rchar = 0, wchar = 0, syscr = 0, syscw = 0, readbytes = 0, writebytes = 0;
};

inline IOCOUNTS iocounts() {
    IOCOUNTS c;
    std::FILE* f = std::fopen("/proc/self/io", "r");
    if (!f) return c;
    char name[64];
    long long value;
    while (std::fscanf(f, "%63[^:]: %lld\n", name, &value) == 2) {
        if (!std::strcmp(name, "rchar")) c.rchar = value;
        else if (!std::strcmp(name, "wchar")) c.wchar = value;
        else if (!std::strcmp(name, "syscr")) c.syscr = value;
        else if (!std::strcmp(name, "syscw")) c.syscw = value;
        else if (!std::strcmp(name, "read_bytes")) c.readbytes = value;
        else if (!std::strcmp(name, "write_bytes")) c.writebytes = value;
    }
    std::fclose(f);
    return c;
}

// The sizes of logical files of the home folder, summed (missing ones 0).
inline int64_t filebytes(std::initializer_list<const char*> files) {
    int64_t total = 0;
    for (const char* name : files) {
        int fd = platform::openFile(name, platform::kOpenRead);
        if (fd < 0) continue;
        int64_t n = platform::fileSize(fd);
        if (n > 0) total += n;
        platform::closeFile(fd);
    }
    return total;
}

// Sets the counters of what happened between `before` and now. `covered`
// and `changed` are byte counts of the files the pass covers and changes.
inline void setiocounters(benchmark::State& state, const IOCOUNTS& before, int64_t covered,
                          int64_t changed) {
    const IOCOUNTS after = iocounts();
    const double n = state.iterations() > 0 ? double(state.iterations()) : 1.0;
    const double read = double(after.rchar - before.rchar) / n;
    const double written = double(after.wchar - before.wchar) / n;
    const double diskrd = double(after.readbytes - before.readbytes) / n;
    const double diskwr = double(after.writebytes - before.writebytes) / n;
    using C = benchmark::Counter;
    state.counters["read"] = C(read, C::kDefaults, C::kIs1024);
    state.counters["written"] = C(written, C::kDefaults, C::kIs1024);
    state.counters["disk_rd"] = C(diskrd, C::kDefaults, C::kIs1024);
    state.counters["disk_wr"] = C(diskwr, C::kDefaults, C::kIs1024);
    state.counters["rd_calls"] = double(after.syscr - before.syscr) / n;
    state.counters["wr_calls"] = double(after.syscw - before.syscw) / n;
    state.counters["files"] = C(double(covered), C::kDefaults, C::kIs1024);
    state.counters["rd/files"] = covered > 0 ? (read > diskrd ? read : diskrd) / double(covered) : 0;
    state.counters["wr/changed"] =
        changed > 0 ? (written > diskwr ? written : diskwr) / double(changed) : 0;
}

} // namespace benchio
