#include "platform/contenthash.h"

#include "platform/files.h"

#include <bit>
#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr uint64_t kMulA = 0x9e3779b97f4a7c15ull;  // odd constants with well-spread bits
constexpr uint64_t kMulB = 0xc2b2ae3d27d4eb4full;

uint64_t word(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

uint64_t mix(uint64_t lane, uint64_t w) { return std::rotl(lane ^ (w * kMulB), 29) * kMulA; }

// Spreads every input bit over the whole value (a finaliser of the
// splitmix kind).
uint64_t avalanche(uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

} // namespace

void ContentHash::block(const uint8_t* p) {
    for (int i = 0; i < 4; i++) lane_[i] = mix(lane_[i], word(p + 8 * i));
}

void ContentHash::update(const void* data, size_t n) {
    auto p = static_cast<const uint8_t*>(data);
    total_ += n;
    if (fill_) {
        const size_t take = std::min(n, sizeof buf_ - fill_);
        std::memcpy(buf_ + fill_, p, take);
        fill_ += take, p += take, n -= take;
        if (fill_ < sizeof buf_) return;
        block(buf_);
        fill_ = 0;
    }
    for (; n >= sizeof buf_; p += sizeof buf_, n -= sizeof buf_) block(p);
    std::memcpy(buf_, p, n);
    fill_ = n;
}

uint64_t ContentHash::finish() const {
    uint64_t h = total_ * kMulA;
    for (int i = 0; i < 4; i++) h = mix(h, lane_[i]);
    // The bytes of the last, unfinished block: eight at a time, then one by
    // one, each in its place.
    size_t i = 0;
    for (; i + 8 <= fill_; i += 8) h = mix(h, word(buf_ + i));
    for (; i < fill_; i++) h = mix(h, uint64_t(buf_[i]) << (8 * (i % 8)) | uint64_t(i) << 56);
    return avalanche(h);
}

uint64_t contentHash(std::string_view data) {
    ContentHash h;
    h.update(data.data(), data.size());
    return h.finish();
}

bool contentHashFile(std::string_view name, uint64_t& out) {
    ContentHash h;
    if (!readFileThrough(name, [&](const void* data, size_t n) { h.update(data, n); })) return false;
    out = h.finish();
    return true;
}

} // namespace platform
