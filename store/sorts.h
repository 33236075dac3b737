// Record sorts: Shell sorts of a block of fixed-width records in place, on a
// range of key bytes compared like text. The main program and the converter
// both sort their record lists with these.
#pragma once

#include <cstdint>

namespace store {

// Sorts `count` records of `size` bytes at `records` on the key bytes
// first..last (0-based, inclusive). Keys compare as unsigned bytes, ending at
// the first difference or where both keys end (a zero byte). The sort is not
// stable. swapbuffer holds one record (null: the records are swapped in
// place). Returns 1, or -1 (nothing moved) when last is not below size or
// first is negative.
int sortrecordsasc(void* records, int32_t size, int32_t count, int32_t first, int32_t last,
                   void* swapbuffer);
int sortrecordsdesc(void* records, int32_t size, int32_t count, int32_t first, int32_t last,
                    void* swapbuffer);

} // namespace store
