// libxxhash, loaded the first time it is called, for its XXH3 (64 bits),
// the hash a placing's record keeps of a file: no program links it, so a
// run that places no export pair loads none of it.
//
// The functions contenthash.cpp calls are defined here under libxxhash's
// own names and forward to the library, which is opened (and each function
// looked up) on the first call of any of them; hidden, as in curlload.cpp.
// When the library cannot be loaded, no hash state is made
// (XXH3_createState gives none, every other call fails as libxxhash
// reports a failure) and nothing is said: the content hash then uses its
// own (contenthash.cpp), and a run that works says nothing about it.
//
// A function contenthash.cpp starts to call is added to
// TORVANE_XXHASH_FUNCTIONS and given a forwarder below.
#include <xxhash.h>


#include "platform/libload.h"

namespace {

#define TORVANE_XXHASH_FUNCTIONS(X)                                                        \
    X(XXH3_createState) X(XXH3_freeState) X(XXH3_64bits_reset) X(XXH3_64bits_update)         \
    X(XXH3_64bits_digest)

TORVANE_QUIET_LIBRARY(XXHASHAPI, xxhashapi, TORVANE_XXHASH_FUNCTIONS, "libxxhash", "libxxhash.so.0")

} // namespace

extern "C" {

TORVANE_HIDDEN XXH3_state_t* XXH3_createState(void) {
    const XXHASHAPI& x = xxhashapi();
    return x.loaded ? x.XXH3_createState() : nullptr;
}

TORVANE_HIDDEN XXH_errorcode XXH3_freeState(XXH3_state_t* state) {
    if (state) return xxhashapi().XXH3_freeState(state);
    return XXH_OK;
}

TORVANE_HIDDEN XXH_errorcode XXH3_64bits_reset(XXH3_state_t* state) {
    const XXHASHAPI& x = xxhashapi();
    return x.loaded && state ? x.XXH3_64bits_reset(state) : XXH_ERROR;
}

TORVANE_HIDDEN XXH_errorcode XXH3_64bits_update(XXH3_state_t* state, const void* input, size_t length) {
    const XXHASHAPI& x = xxhashapi();
    return x.loaded && state ? x.XXH3_64bits_update(state, input, length) : XXH_ERROR;
}

TORVANE_HIDDEN XXH64_hash_t XXH3_64bits_digest(const XXH3_state_t* state) {
    const XXHASHAPI& x = xxhashapi();
    return x.loaded && state ? x.XXH3_64bits_digest(state) : 0;
}

} // extern "C"
