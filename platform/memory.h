// Memory: what the system can tell of the process's own pages.
#pragma once

#include <cstddef>

namespace platform {

// Whether the `size` bytes at `p` are zeros the process never touched: each
// whole page of them neither present in memory nor swapped out, and the
// bytes they share with pages of other data zeros. Lets a caller that would
// clear or read through a large zero-initialised table leave it alone, so
// its pages are never made. False whenever that cannot be told (the caller
// then does the work as usual). Called by the calculated-data loader.
bool untouchedZeros(const void* p, size_t size);

// Gives the memory the process has freed back to the system, so that the
// working set of one long job does not stay resident under the next one.
// Called when a job gives the databases back.
void returnFreedMemory();

// Zeroed memory for a large buffer that is soon filled whole (the back
// buffer): a mapping of its own, whose pages the system zeroes as they are
// first written, so nothing is written twice. Sizes under kMappedBytes come
// from calloc. Null when there is no memory. Released by freeZeroed with
// the same size.
constexpr size_t kMappedBytes = size_t(2) << 20;
void* allocateZeroed(size_t size);
void freeZeroed(void* p, size_t size);

} // namespace platform
