// A 64-bit hash of a file's bytes, for telling whether a file a record
// names is still the one it was when a copy of the folder keeps no device
// or inode: fast rather than secure. Never use it where someone could
// choose the bytes to match (use sha256.h there).
//
// The hash is libxxhash's XXH3 (64 bits, no seed; platform/xxhashload.cpp).
// Records on disk keep the kind of hash they hold, so a record written with
// the hash the build before computed itself (Lanes) is still read; that
// hash is kept for them and for a machine without libxxhash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

enum class ContentHashKind : uint8_t {
    Lanes,  // four lanes over 32-byte blocks, computed here (the build before's)
    Xxh3,   // XXH3-64 of libxxhash
};
// The kind this machine writes: XXH3, or Lanes when libxxhash cannot be loaded.
ContentHashKind contentHashKind();

// A hash built up piece by piece: update() any number of times, then
// finish() (which does not spend the object).
class ContentHash {
public:
    explicit ContentHash(ContentHashKind kind = contentHashKind());
    ~ContentHash();
    ContentHash(ContentHash&&) noexcept;
    ContentHash& operator=(ContentHash&&) noexcept;
    void update(const void* data, size_t n);
    uint64_t finish() const;
    ContentHashKind kind() const { return kind_; }

private:
    struct LANES;
    ContentHashKind kind_;
    std::unique_ptr<LANES> lanes_;
    void* state_ = nullptr;  // libxxhash's
};

uint64_t contentHash(std::string_view data, ContentHashKind kind = contentHashKind());
// The hash of a file's content (a logical path). False when it cannot be
// opened or read; lastError() (platform/files.h) tells why.
bool contentHashFile(std::string_view name, uint64_t& out, ContentHashKind kind = contentHashKind());

} // namespace platform
