// Memory: what the system can tell of the process's own pages.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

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
// from the heap, on a cache line. Null when there is no memory. Released by
// freeZeroed with the same size.
constexpr size_t kMappedBytes = size_t(2) << 20;
constexpr size_t kLineBytes = 64;
void* allocateZeroed(size_t size);
void freeZeroed(void* p, size_t size);

// Zeroed memory for a large table a long pass reads at random (the outing
// list): as allocateZeroed, in huge pages where the system lends them, so
// that a read at random does not first look its page up in the page tables
// (in a virtual machine two sets of them), a cost larger than the read's
// own. The system may first compact memory to make a huge page, a wait of
// milliseconds a pass of seconds can afford and a window's first frame
// cannot. Released by freeTable with the same size.
void* allocateTable(size_t size);
void freeTable(void* p, size_t size);

// A std::vector allocator over allocateZeroed (Huge: allocateTable), for
// large buffers and large tables. Elements made without a value keep the
// allocation's zeros.
template <typename T, bool Huge = false> struct ZeroedAllocator {
    using value_type = T;
    template <typename U> struct rebind {
        using other = ZeroedAllocator<U, Huge>;
    };
    ZeroedAllocator() = default;
    template <typename U> ZeroedAllocator(const ZeroedAllocator<U, Huge>&) noexcept {}
    static_assert(alignof(T) <= kLineBytes, "the allocations keep no wider alignment than a cache line");
    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        if (void* p = Huge ? allocateTable(n * sizeof(T)) : allocateZeroed(n * sizeof(T)))
            return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t n) noexcept {
        if (Huge) freeTable(p, n * sizeof(T));
        else freeZeroed(p, n * sizeof(T));
    }
    template <typename U> void construct(U*) noexcept {}
    template <typename U, typename... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    template <typename U> bool operator==(const ZeroedAllocator<U, Huge>&) const noexcept { return true; }
};
template <typename T> using TableAllocator = ZeroedAllocator<T, true>;

} // namespace platform
