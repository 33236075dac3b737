/* Preloaded into an installer run by the installer tests, to stand for two
 * things a test cannot arrange otherwise:
 *   TORVANE_REFUSE_LIBRARY=text   dlopen of a library whose name holds the
 *                                 text fails, as on a machine without it;
 *   TORVANE_KILL_AT_RENAME=n      the process is killed as it is about to
 *                                 make its n-th rename (a stopped update);
 *   TORVANE_KILL_AT_JOURNAL=n     the same at its n-th write to the journal
 *                                 of installed files ("...sha256.part");
 *   TORVANE_NO_PAUSE=1            sleeps end at once (the pause before the
 *                                 main program starts);
 *   TORVANE_WAIT_AT_OPEN=name     at its first open of a file of that name
 *   TORVANE_WAIT_UNTIL=path       the process makes "<path>.reached" and
 *                                 waits (30 s at most) until path exists: a
 *                                 program held at a question it asks. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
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

/* Whether `fd` is the journal of installed files. */
static int isjournal(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    const char* end = ".sha256.part";
    return (size_t)n >= strlen(end) && strcmp(path + n - strlen(end), end) == 0;
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
    static ssize_t (*next)(int, const struct iovec*, int, off_t);
    static int writes;
    if (!next) next = (ssize_t (*)(int, const struct iovec*, int, off_t))dlsym(RTLD_NEXT, "pwritev");
    const char* at = getenv("TORVANE_KILL_AT_JOURNAL");
    if (at && isjournal(fd) && ++writes == atoi(at)) raise(SIGKILL);
    return next(fd, iov, count, offset);
}

int nanosleep(const struct timespec* want, struct timespec* left) {
    static int (*next)(const struct timespec*, struct timespec*);
    if (!next) next = (int (*)(const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "nanosleep");
    const char* none = getenv("TORVANE_NO_PAUSE");
    if (none && *none) return 0;
    return next(want, left);
}

/* Holds the process at its first open of the file TORVANE_WAIT_AT_OPEN. */
static void waitatopen(const char* path) {
    static int held;
    const char* name = getenv("TORVANE_WAIT_AT_OPEN");
    const char* until = getenv("TORVANE_WAIT_UNTIL");
    if (held || !name || !*name || !until || !*until || !path) return;
    const size_t n = strlen(path), k = strlen(name);
    if (n < k || strcmp(path + n - k, name) != 0 || (n > k && path[n - k - 1] != '/')) return;
    held = 1;
    char reached[4096];
    snprintf(reached, sizeof reached, "%s.reached", until);
    static int (*create)(const char*, int, ...);
    if (!create) create = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    const int fd = create(reached, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    for (int i = 0; i < 600 && access(until, F_OK) != 0; i++) usleep(50000);
}

typedef int (*OPENCALL)(const char*, int, ...);

/* An open passed on to the next `symbol`, after the hold at the file. */
static int openon(OPENCALL* next, const char* symbol, const char* path, int flags, int mode) {
    if (!*next) *next = (OPENCALL)dlsym(RTLD_NEXT, symbol);
    waitatopen(path);
    return (*next)(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    static OPENCALL next;
    va_list ap;
    va_start(ap, flags);
    const int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, int) : 0;
    va_end(ap);
    return openon(&next, "open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static OPENCALL next;
    va_list ap;
    va_start(ap, flags);
    const int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, int) : 0;
    va_end(ap);
    return openon(&next, "open64", path, flags, mode);
}
