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
// The digest is libcrypto's (platform/cryptoload.cpp); when that library
// cannot be loaded, ok() is false and finish() gives all zeros.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    void update(const void* data, size_t n);
    Sha256Digest finish();
    // False when the digest cannot be had (no library, or it failed).
    bool ok() const { return ok_; }

private:
    void* ctx_ = nullptr;  // the library's digest context
    bool ok_ = false;
};

Sha256Digest sha256(std::string_view data);
// The digest of a file's content (a logical path). False when it cannot be
// opened or read, or no digest can be had; lastError() (platform/files.h)
// tells why (ELIBACC: libcrypto cannot be loaded).
bool sha256File(std::string_view name, Sha256Digest& out);
// The digest as 64 lower-case hex digits.
std::string sha256Hex(const Sha256Digest& d);

} // namespace platform
