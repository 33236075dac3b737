/*
 * Shell-sorts a block of fixed-width records in place on a byte range of each record. The
 * ascending and descending entry points share one routine. Each passes the comparison result that
 * counts as out of order, so one loop serves both directions.
 */
#include "store/sorts.h"

#include <algorithm>
#include <cstring>

namespace store {

namespace {

// Compares two keys like text over at most n bytes.
int compareKeys(const uint8_t* a, const uint8_t* b, int32_t n) {
    // The loop stops at the first differing byte or at a zero byte both keys share, so bytes after
    // a shared terminator never affect the result.
    for (int32_t i = 0; i < n; i++) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) return 0;
    }
    return 0;
}

int shellSort(void* records, int32_t size, int32_t count, int32_t first, int32_t last,
              void* swapbuffer, int outOfOrder) {
    if (first < 0 || last >= size) return -1;
    auto* base = static_cast<uint8_t*>(records);
    auto* tmp = static_cast<uint8_t*>(swapbuffer);
    int32_t keylen = last - first + 1;
    // Gaps halve from count/2 down to 1, so with count 0 or 1 the loop never runs and the block is
    // left untouched.
    for (int32_t gap = count / 2; gap > 0; gap /= 2) {
        for (int32_t i = gap; i < count; i++) {
            for (int32_t j = i - gap; j >= 0; j -= gap) {
                uint8_t* a = base + int64_t(j) * size;
                uint8_t* b = base + int64_t(j + gap) * size;
                // outOfOrder is 1 for ascending and -1 for descending, and an equal key (0) always
                // ends the inner pass, as a correctly ordered pair does.
                if (compareKeys(a + first, b + first, keylen) != outOfOrder) break;
                if (tmp) {
                    std::memcpy(tmp, a, size_t(size));
                    std::memcpy(a, b, size_t(size));
                    std::memcpy(b, tmp, size_t(size));
                } else {
                    std::swap_ranges(a, a + size, b);
                }
            }
        }
    }
    return 1;
}

} // namespace

int sortrecordsasc(void* records, int32_t size, int32_t count, int32_t first, int32_t last,
                   void* swapbuffer) {
    return shellSort(records, size, count, first, last, swapbuffer, 1);
}

int sortrecordsdesc(void* records, int32_t size, int32_t count, int32_t first, int32_t last,
                    void* swapbuffer) {
    return shellSort(records, size, count, first, last, swapbuffer, -1);
}

} // namespace store
