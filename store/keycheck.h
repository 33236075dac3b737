// The key-file integrity checker: reads a key file as it stands on disk and
// verifies every invariant of its format, independently of the library's
// own reading code.
//
// Checked: the header (page size, check word, zero tail, consistent root,
// levels and leaf ends); every node (counts, key area, slot layout, zero gap,
// leaf or internal by level); entry order within and across pages, and every
// entry inside the bounds its parents' separators give; equal leaf depth;
// the previous/next chain of every level; the free list (no cycles, no live
// page on it); every page from 1 to the highest used exactly once.
//
// Callers: tools/keycheck, tools/keydump, and the store tests after every
// run.
#pragma once

#include "store/keyfile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store {

struct KeyCheckReport {
    bool ok = false;
    std::vector<std::string> problems;  // the first kKeyCheckMaxProblems
    int pageSize = 0;
    int levels = 0;
    uint64_t entries = 0;
    uint64_t nodePages = 0;
    uint64_t freePages = 0;
    uint64_t highestPage = 0;
    // Pages a pending journal beside the file put back before the check (the
    // file is checked as the next open will see it); -1 without a journal.
    int journalPages = -1;
};

constexpr size_t kKeyCheckMaxProblems = 100;

// Checks the key file at the logical path with the given comparison (null =
// indexcompare). A journal left beside it by a writer that died is applied to
// the image first, as the next open rolls it back. Returns report.ok.
bool keycheck(std::string_view path, KeyCheckReport& report, KeyCompare compare = nullptr);
// The same for a file image in memory (used by the fuzz target).
bool keycheckImage(const uint8_t* data, size_t size, KeyCheckReport& report,
                   KeyCompare compare = nullptr);
// The report as readable text, one finding a line.
std::string keycheckText(const KeyCheckReport& report);

} // namespace store
