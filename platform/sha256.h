// SHA-256 digests (FIPS 180-4) of byte runs and whole files.
//
// Used to tell whether a file changed: the installer keeps the digest of each
// file it installed, so an update can recognise a file the user edited since.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;

// A digest built up piece by piece: update() any number of times, then
// finish() once (the object is then spent; assign a fresh one to start over).
class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t n);
    Sha256Digest finish();

private:
    void block(const uint8_t* p);
    uint32_t h_[8];
    uint8_t buf_[64];
    size_t fill_ = 0;     // bytes waiting in buf_
    uint64_t total_ = 0;  // bytes hashed, for the length field
};

Sha256Digest sha256(std::string_view data);
// The digest of a file's content (a logical path). False when it cannot be
// opened or read; lastError() (platform/files.h) tells why.
bool sha256File(std::string_view name, Sha256Digest& out);
// The digest as 64 lower-case hex digits.
std::string sha256Hex(const Sha256Digest& d);

} // namespace platform
