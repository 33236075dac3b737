// A stand-in for a machine that lacks something, preloaded into a program
// (LD_PRELOAD):
//   TORVANE_REFUSE_LIBRARY=TEXT  dlopen refuses every name that holds TEXT,
//                                as a dlopen that finds no such file does;
//   TORVANE_NO_TERMINAL=1        openpty fails, as in a chroot without
//                                /dev/pts.
// Everything else goes to the real functions.
#include <dlfcn.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" void* dlopen(const char* name, int flags) {
    using DLOPEN = void* (*)(const char*, int);
    static const DLOPEN next = real<DLOPEN>("dlopen");
    const char* refused = std::getenv("TORVANE_REFUSE_LIBRARY");
    if (name && refused && *refused && std::strstr(name, refused)) return nullptr;
    return next ? next(name, flags) : nullptr;
}

extern "C" int openpty(int* master, int* slave, char* name, const struct termios* t, const struct winsize* w) {
    using OPENPTY = int (*)(int*, int*, char*, const struct termios*, const struct winsize*);
    static const OPENPTY next = real<OPENPTY>("openpty");
    const char* none = std::getenv("TORVANE_NO_TERMINAL");
    if ((none && *none) || !next) {
        errno = ENOENT;
        return -1;
    }
    return next(master, slave, name, t, w);
}
