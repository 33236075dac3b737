// The outside libraries no program links (libzip, libcurl, libcrypto,
// libxxhash), each loaded the first time one of its functions is called, so
// a run that needs none of them pays nothing for them.
//
// A loader file lists the functions it forwards in an X-macro and defines
// the library's table of pointers and its one accessor with
// TORVANE_LIBRARY; its forwarders, under the library's own names, call the
// accessor and check `loaded`. When the library cannot be opened, or lacks
// a function, the reason goes to standard error once and `loaded` stays
// false: every forwarder then fails as the library reports a failure. A
// library its callers can do without (libxxhash: the content hash has its
// own) is loaded with TORVANE_QUIET_LIBRARY, which says nothing: a run that
// went well stays quiet on standard error on a machine without it.
//
// Callers: curlload.cpp, zipload.cpp, cryptoload.cpp, xxhashload.cpp.
#pragma once

#include <initializer_list>
#include <mutex>

namespace platform {

// The first of `names` that opens; nullptr, once it has said on standard
// error why `label` cannot be loaded (unless `say` is false), when none does.
void* openlibrary(std::initializer_list<const char*> names, const char* label, bool say = true);

// The function `name` of `lib`; nullptr, with `all` made false, when the
// library lacks it.
void* librarysymbol(void* lib, const char* name, bool& all);

// Says on standard error that `label` lacks a function this program calls.
void saylacking(const char* label);

} // namespace platform

// The forwarders under the libraries' own names stay inside the program.
#define TORVANE_HIDDEN __attribute__((visibility("hidden")))

#define TORVANE_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define TORVANE_LIBRARY_LOOKUP(name) \
    api.name = reinterpret_cast<decltype(&::name)>(platform::librarysymbol(lib, #name, all));

// struct TYPE { loaded, a pointer for each of FUNCTIONS } and
// const TYPE& ACCESSOR(), which loads the first of the library names that
// follow LABEL on its first call and gives the same table after.
#define TORVANE_LIBRARY(TYPE, ACCESSOR, FUNCTIONS, LABEL, ...) \
    TORVANE_LIBRARY_SAYING(TYPE, ACCESSOR, FUNCTIONS, LABEL, true, __VA_ARGS__)
// The same for a library whose absence its callers make up for: nothing is
// said when it cannot be loaded.
#define TORVANE_QUIET_LIBRARY(TYPE, ACCESSOR, FUNCTIONS, LABEL, ...) \
    TORVANE_LIBRARY_SAYING(TYPE, ACCESSOR, FUNCTIONS, LABEL, false, __VA_ARGS__)
#define TORVANE_LIBRARY_SAYING(TYPE, ACCESSOR, FUNCTIONS, LABEL, SAY, ...) \
    struct TYPE {                                                  \
        bool loaded = false;                                       \
        FUNCTIONS(TORVANE_LIBRARY_POINTER)                         \
    };                                                             \
    const TYPE& ACCESSOR() {                                       \
        static TYPE api;                                           \
        static std::once_flag once;                                \
        std::call_once(once, [] {                                  \
            void* lib = platform::openlibrary({__VA_ARGS__}, LABEL, SAY); \
            if (!lib) return;                                      \
            bool all = true;                                       \
            FUNCTIONS(TORVANE_LIBRARY_LOOKUP)                      \
            if (!all) {                                            \
                if (SAY) platform::saylacking(LABEL);              \
                api = TYPE{};                                      \
                return;                                            \
            }                                                      \
            api.loaded = true;                                     \
        });                                                        \
        return api;                                                \
    }
