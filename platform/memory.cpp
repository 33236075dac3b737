#include "platform/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

bool zeros(const uint8_t* p, size_t n) {
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

} // namespace

// Reads the page table entries of /proc/self/pagemap: 8 bytes a page, bit 63
// present, bit 62 swapped. Readable by the process itself without privilege
// (only the frame numbers are hidden then, and they are not used).
bool untouchedZeros(const void* p, size_t size) {
    static const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    const long pagesize = ::sysconf(_SC_PAGESIZE);
    if (pagemap < 0 || pagesize <= 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(p);
    const uintptr_t at = reinterpret_cast<uintptr_t>(bytes), ps = uintptr_t(pagesize);
    const uintptr_t from = (at + ps - 1) / ps, to = (at + size) / ps;  // whole pages [from, to)
    if (from >= to) return zeros(bytes, size);
    if (!zeros(bytes, from * ps - at) || !zeros(bytes + (to * ps - at), at + size - to * ps))
        return false;
    constexpr uint64_t kPresent = 1ull << 63, kSwapped = 1ull << 62;
    uint64_t entries[512];
    for (uintptr_t page = from; page < to;) {
        const size_t n = std::min<size_t>(512, to - page);
        const ssize_t got = ::pread(pagemap, entries, n * sizeof(uint64_t), off_t(page * 8));
        if (got != ssize_t(n * sizeof(uint64_t))) return false;
        for (size_t i = 0; i < n; i++)
            if (entries[i] & (kPresent | kSwapped)) return false;
        page += n;
    }
    return true;
}

void returnFreedMemory() { ::malloc_trim(0); }

// Sizes from kMappedBytes up get a mapping of their own, its pages zeroed by
// the system and entered when it is made: the one user of such sizes, the
// window's back buffer, is cleared whole for the first frame, and entering
// its pages one fault at a time cost more than the clear where a fault goes
// through a virtual machine's host. No huge pages are asked for: where the
// system has none free it would first compact memory to make one, and the
// buffer's making would wait for that, tens of milliseconds on a machine
// whose memory is full of cached files.
void* allocateZeroed(size_t size) {
    if (size < kMappedBytes) {
        // On a cache line, as the tables of cache-line entries declare
        // (calloc promises only 16 bytes).
        const size_t n = (size + kLineBytes - 1) / kLineBytes * kLineBytes;
        void* p = std::aligned_alloc(kLineBytes, n ? n : kLineBytes);
        if (p) std::memset(p, 0, n);
        return p;
    }
    void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                     -1, 0);
    return m == MAP_FAILED ? nullptr : m;
}

void freeZeroed(void* p, size_t size) {
    if (!p) return;
    if (size < kMappedBytes) std::free(p);
    else ::munmap(p, size);
}

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

size_t hugeSpan(size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

} // namespace

// A mapping a huge page longer than asked, trimmed to a huge-page boundary
// at both ends, then marked for huge pages (a hint: without them the pages
// are ordinary ones, zeroed all the same).
void* allocateTable(size_t size) {
    if (size < kHugePage) return allocateZeroed(size);
    const size_t span = hugeSpan(size);
    void* m = ::mmap(nullptr, span + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const uintptr_t from = reinterpret_cast<uintptr_t>(m);
    const uintptr_t at = (from + kHugePage - 1) & ~(kHugePage - 1);
    if (at > from) ::munmap(m, at - from);
    const uintptr_t end = from + span + kHugePage;
    if (end > at + span) ::munmap(reinterpret_cast<void*>(at + span), end - (at + span));
    ::madvise(reinterpret_cast<void*>(at), span, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(at);
}

void freeTable(void* p, size_t size) {
    if (size < kHugePage) freeZeroed(p, size);
    else if (p) ::munmap(p, hugeSpan(size));
}

} // namespace platform
