// OpenSSL's libcrypto, loaded the first time it is called, for its SHA-256
// (which uses the processor's own instructions for it where there are
// some): no program links it, so a run that checks no file's digest loads
// none of it.
//
// The functions sha256.cpp calls are defined here under libcrypto's own
// names and forward to the library, which is opened (and each function
// looked up) on the first call of any of them; hidden, as in curlload.cpp.
// When the library cannot be loaded, no digest context is made
// (EVP_MD_CTX_new gives none, every other call fails as libcrypto reports a
// failure) and the reason goes to standard error once.
//
// A function sha256.cpp starts to call is added to TORVANE_CRYPTO_FUNCTIONS
// and given a forwarder below.
#include <openssl/evp.h>


#include "platform/libload.h"

namespace {

#define TORVANE_CRYPTO_FUNCTIONS(X)                                                        \
    X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_sha256) X(EVP_DigestInit_ex)                  \
    X(EVP_DigestUpdate) X(EVP_DigestFinal_ex)

TORVANE_LIBRARY(CRYPTOAPI, cryptoapi, TORVANE_CRYPTO_FUNCTIONS, "libcrypto", "libcrypto.so.3")

} // namespace

extern "C" {

TORVANE_HIDDEN EVP_MD_CTX* EVP_MD_CTX_new(void) {
    const CRYPTOAPI& c = cryptoapi();
    return c.loaded ? c.EVP_MD_CTX_new() : nullptr;
}

TORVANE_HIDDEN void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
    if (ctx) cryptoapi().EVP_MD_CTX_free(ctx);
}

TORVANE_HIDDEN const EVP_MD* EVP_sha256(void) {
    const CRYPTOAPI& c = cryptoapi();
    return c.loaded ? c.EVP_sha256() : nullptr;
}

// libcrypto's failure is 0.
TORVANE_HIDDEN int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
    const CRYPTOAPI& c = cryptoapi();
    return c.loaded && ctx ? c.EVP_DigestInit_ex(ctx, type, impl) : 0;
}

TORVANE_HIDDEN int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) {
    const CRYPTOAPI& c = cryptoapi();
    return c.loaded && ctx ? c.EVP_DigestUpdate(ctx, d, cnt) : 0;
}

TORVANE_HIDDEN int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) {
    const CRYPTOAPI& c = cryptoapi();
    return c.loaded && ctx ? c.EVP_DigestFinal_ex(ctx, md, s) : 0;
}

} // extern "C"
