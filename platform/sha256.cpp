/*
 * Computes SHA-256 with an OpenSSL EVP digest context. The constructor allocates and initialises
 * the context, update() feeds bytes and finish() finalises it. ok_ is sticky: after any failed
 * step, later updates are skipped and finish() returns all zeros. sha256() and sha256File() are
 * one-shot helpers on the class, and sha256Hex() renders the 32 bytes as text.
 */
#include "platform/sha256.h"

#include "platform/files.h"

#include <openssl/evp.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

EVP_MD_CTX* context(void* ctx) { return static_cast<EVP_MD_CTX*>(ctx); }

} // namespace

Sha256::Sha256() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ctx_ = ctx;
    ok_ = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(context(ctx_)); }

// The moved-from object keeps a null context and ok_ false, so its destructor frees nothing and
// its calls do nothing.
Sha256::Sha256(Sha256&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)), ok_(std::exchange(other.ok_, false)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        EVP_MD_CTX_free(context(ctx_));
        ctx_ = std::exchange(other.ctx_, nullptr);
        ok_ = std::exchange(other.ok_, false);
    }
    return *this;
}

void Sha256::update(const void* data, size_t n) {
    if (ok_ && n > 0) ok_ = EVP_DigestUpdate(context(ctx_), data, n) == 1;
}

Sha256Digest Sha256::finish() {
    Sha256Digest d{};
    unsigned int size = 0;
    // The size check demands exactly 32 bytes written.
    if (ok_) ok_ = EVP_DigestFinal_ex(context(ctx_), d.data(), &size) == 1 && size == d.size();
    if (!ok_) d.fill(0);
    return d;
}

Sha256Digest sha256(std::string_view data) {
    Sha256 s;
    s.update(data.data(), data.size());
    return s.finish();
}

bool sha256File(std::string_view name, Sha256Digest& out) {
    Sha256 s;
    if (!s.ok()) {
        setLastError(ELIBACC);
        return false;
    }
    // On a read failure, out is left untouched.
    if (!readFileThrough(name, [&](const void* data, size_t n) { s.update(data, n); })) return false;
    out = s.finish();
    if (!s.ok()) setLastError(ELIBACC);
    return s.ok();
}

std::string sha256Hex(const Sha256Digest& d) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    s.reserve(64);
    for (uint8_t b : d) {
        // High nibble first: byte 0xa7 gives "a7".
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

} // namespace platform
