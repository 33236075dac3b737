// A 64-bit hash of a file's bytes, for telling whether a file a record
// names is still the one it was when a copy of the folder keeps no device
// or inode: fast (several bytes a cycle) rather than secure. Never use it
// where someone could choose the bytes to match (use sha256.h there).
//
// The value is part of records on disk: the mixing below never changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// A hash built up piece by piece: update() any number of times, then
// finish() (which does not spend the object).
class ContentHash {
public:
    void update(const void* data, size_t n);
    uint64_t finish() const;

private:
    void block(const uint8_t* p);
    // Four running lanes over 32-byte blocks, and the bytes of the block
    // not yet whole.
    uint64_t lane_[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull,
                         0x082efa98ec4e6c89ull};
    uint8_t buf_[32];
    size_t fill_ = 0;
    uint64_t total_ = 0;
};

uint64_t contentHash(std::string_view data);
// The hash of a file's content (a logical path). False when it cannot be
// opened or read; lastError() (platform/files.h) tells why.
bool contentHashFile(std::string_view name, uint64_t& out);

} // namespace platform
