/* Preloaded into an installer run by the installer tests, to stand for two
 * things a test cannot arrange otherwise:
 *   TORVANE_REFUSE_LIBRARY=text   dlopen of a library whose name holds the
 *                                 text fails, as on a machine without it;
 *   TORVANE_KILL_AT_RENAME=n      the process is killed as it is about to
 *                                 make its n-th rename (a stopped update). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

void* dlopen(const char* name, int flags) {
    static void* (*next)(const char*, int);
    if (!next) next = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    const char* refuse = getenv("TORVANE_REFUSE_LIBRARY");
    if (name && refuse && *refuse && strstr(name, refuse)) return NULL;
    return next(name, flags);
}

int rename(const char* from, const char* to) {
    static int (*next)(const char*, const char*);
    static int count;
    if (!next) next = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const char* at = getenv("TORVANE_KILL_AT_RENAME");
    if (at && ++count == atoi(at)) raise(SIGKILL);
    return next(from, to);
}
