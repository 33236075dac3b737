/*
 * Keeps the one dynamic buffer area: initdbuf allocates it on first call and zeroes it on every
 * call; freedbuf deletes it and resets the pointer, so a later initdbuf allocates again.
 */
#include "screen/dynbuf.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace screen {

DYNBUF* DYNPTR = nullptr;

int initdbuf() {
    if (!DYNPTR) {
        DYNPTR = new (std::nothrow) DYNBUF;
        if (!DYNPTR) {
            std::fputs("Unable to allocate memory for dynamic buffers\n", stderr);
            return 0;
        }
    }
    // Runs even when the area already existed, so calling initdbuf again clears every buffer
    // without reallocating.
    std::memset(static_cast<void*>(DYNPTR), 0, sizeof(DYNBUF));
    return 1;
}

void freedbuf() {
    delete DYNPTR;
    DYNPTR = nullptr;
}

} // namespace screen
