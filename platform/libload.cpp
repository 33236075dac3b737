/*
 * Opens an outside library from a list of candidate names and looks up its functions, clearing a
 * shared flag when any lookup fails; the TORVANE_LIBRARY accessors call these once per library.
 */
#include "platform/libload.h"

#include <dlfcn.h>

#include <cstdio>

namespace platform {

void* openlibrary(std::initializer_list<const char*> names, const char* label, bool say) {
    for (const char* name : names)
        if (void* lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return lib;
    // dlerror reports only the last name that failed to open.
    const char* why = ::dlerror();
    if (say) std::fprintf(stderr, "Torvane: %s cannot be loaded: %s\n", label, why ? why : "not found");
    return nullptr;
}

void* librarysymbol(void* lib, const char* name, bool& all) {
    void* f = ::dlsym(lib, name);
    if (!f) all = false;
    return f;
}

void saylacking(const char* label) { std::fprintf(stderr, "Torvane: %s lacks a function Torvane calls\n", label); }

} // namespace platform
