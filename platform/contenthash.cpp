#include "platform/contenthash.h"

#include "platform/files.h"

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// ---- Lanes: the hash records of the build before hold ----------------------
// Its mixing never changes: records on disk hold it.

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

XXH3_state_t* xxstate(void* state) { return static_cast<XXH3_state_t*>(state); }

} // namespace

// Four running lanes over 32-byte blocks, and the bytes of the block not yet
// whole.
struct ContentHash::LANES {
    uint64_t lane[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull,
                        0x082efa98ec4e6c89ull};
    uint8_t buf[32];
    size_t fill = 0;
    uint64_t total = 0;

    void block(const uint8_t* p) {
        for (int i = 0; i < 4; i++) lane[i] = mix(lane[i], word(p + 8 * i));
    }
    void update(const uint8_t* p, size_t n) {
        total += n;
        if (fill) {
            const size_t take = std::min(n, sizeof buf - fill);
            std::memcpy(buf + fill, p, take);
            fill += take, p += take, n -= take;
            if (fill < sizeof buf) return;
            block(buf);
            fill = 0;
        }
        for (; n >= sizeof buf; p += sizeof buf, n -= sizeof buf) block(p);
        std::memcpy(buf, p, n);
        fill = n;
    }
    uint64_t finish() const {
        uint64_t h = total * kMulA;
        for (int i = 0; i < 4; i++) h = mix(h, lane[i]);
        // The bytes of the last, unfinished block: eight at a time, then one
        // by one, each in its place.
        size_t i = 0;
        for (; i + 8 <= fill; i += 8) h = mix(h, word(buf + i));
        for (; i < fill; i++) h = mix(h, uint64_t(buf[i]) << (8 * (i % 8)) | uint64_t(i) << 56);
        return avalanche(h);
    }
};

ContentHashKind contentHashKind() {
    static const ContentHashKind kind = [] {
        XXH3_state_t* state = XXH3_createState();
        XXH3_freeState(state);
        return state ? ContentHashKind::Xxh3 : ContentHashKind::Lanes;
    }();
    return kind;
}

ContentHash::ContentHash(ContentHashKind kind) : kind_(kind) {
    if (kind_ == ContentHashKind::Xxh3) {
        state_ = XXH3_createState();
        if (state_ && XXH3_64bits_reset(xxstate(state_)) == XXH_OK) return;
        // Not had (contentHashKind says Lanes then): this kind's hash cannot
        // be told, and its finish() is 0.
        XXH3_freeState(xxstate(state_));
        state_ = nullptr;
        return;
    }
    lanes_ = std::make_unique<LANES>();
}

ContentHash::~ContentHash() { XXH3_freeState(xxstate(state_)); }

ContentHash::ContentHash(ContentHash&& other) noexcept
    : kind_(other.kind_), lanes_(std::move(other.lanes_)), state_(std::exchange(other.state_, nullptr)) {}

ContentHash& ContentHash::operator=(ContentHash&& other) noexcept {
    if (this != &other) {
        XXH3_freeState(xxstate(state_));
        kind_ = other.kind_;
        lanes_ = std::move(other.lanes_);
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

void ContentHash::update(const void* data, size_t n) {
    if (lanes_) lanes_->update(static_cast<const uint8_t*>(data), n);
    else if (state_) XXH3_64bits_update(xxstate(state_), data, n);
}

uint64_t ContentHash::finish() const {
    if (lanes_) return lanes_->finish();
    return state_ ? XXH3_64bits_digest(xxstate(state_)) : 0;
}

uint64_t contentHash(std::string_view data, ContentHashKind kind) {
    ContentHash h(kind);
    h.update(data.data(), data.size());
    return h.finish();
}

bool contentHashFile(std::string_view name, uint64_t& out, ContentHashKind kind) {
    ContentHash h(kind);
    if (kind == ContentHashKind::Xxh3 && contentHashKind() != ContentHashKind::Xxh3) {
        setLastError(ELIBACC);
        return false;
    }
    if (!readFileThrough(name, [&](const void* data, size_t n) { h.update(data, n); })) return false;
    out = h.finish();
    return true;
}

} // namespace platform
