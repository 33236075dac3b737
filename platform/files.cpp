#include "platform/files.h"

#include "platform/paths.h"

#include <dirent.h>
#include <signal.h>
#include <time.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

thread_local int tLastError = 0;

void remember() { tLastError = errno; }

} // namespace

int lastError() { return tLastError; }
std::string lastErrorText() { return std::strerror(tLastError); }
void setLastError(int error) { tLastError = error; }

// ---- Handles -------------------------------------------------------------

int openFile(std::string_view name, OpenMode mode) { return openRealFile(realPath(name), mode); }

int openRealFile(const std::string& path, OpenMode mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case kOpenRead: flags |= O_RDONLY; break;
    case kOpenReadWrite: flags |= O_RDWR | O_CREAT; break;
    case kOpenCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case kOpenExisting: flags |= O_RDWR; break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) remember();
    return fd;
}

namespace {

// ---- Mappings a cut may reach ----------------------------------------------
// Every view and window is listed while it is mapped, so that the SIGBUS
// handler can tell a read past a file's new end in one of them from any
// other fault. The thread that maps claims an entry, fills it and publishes
// it by its start; the handler reads the entries without a lock.
constexpr int kMaxMappings = 64;
struct MAPPING {
    std::atomic<bool> taken{false};
    std::atomic<uintptr_t> from{0};  // 0 while not published
    std::atomic<uintptr_t> to{0};
    std::atomic<int> fd{-1};
};
MAPPING mappings[kMaxMappings];

// The handles whose files were found cut, as fd + 1 (0: a free entry), and
// how many cuts were found since they were last forgotten: while none was,
// every check is one load.
constexpr int kMaxCutFiles = 8;
std::atomic<int> cutfiles[kMaxCutFiles];
std::atomic<int> cutsfound{0};
// The first cut file's name, taken outside the handler.
std::mutex cutnamemutex;
std::string cutname;

uintptr_t pagebytes = 4096;  // set before the handler is installed

bool isCut(int fd) {
    if (fd < 0 || cutsfound.load(std::memory_order_acquire) == 0) return false;
    for (const std::atomic<int>& c : cutfiles)
        if (c.load(std::memory_order_relaxed) == fd + 1) return true;
    return false;
}

// Remembers a cut of the file of `fd` (also from the handler: atomics only).
void noteCut(int fd) {
    if (!isCut(fd))
        for (std::atomic<int>& c : cutfiles) {
            int free = 0;
            if (c.compare_exchange_strong(free, fd + 1)) break;
        }
    cutsfound.fetch_add(1, std::memory_order_release);
}

// The name of the file of `fd` kept, when none is yet.
void nameCut(int fd) {
    std::lock_guard<std::mutex> hold(cutnamemutex);
    if (!cutname.empty()) return;
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) {
        cutname = "a data file";
        return;
    }
    std::string name(path, size_t(n));
    const std::string home = homeFolder() + "/";
    if (name.compare(0, home.size(), home) == 0) {
        name = "\\torvroot\\" + name.substr(home.size());
        std::replace(name.begin(), name.end(), '/', '\\');
    }
    cutname = name;
}

// A fault at `address`: when it lies in a mapping, the pages from its page
// to the mapping's end become zeros (the file has none there any more), the
// cut is remembered, and the read is tried again. Async-signal-safe.
bool mendCut(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    for (MAPPING& m : mappings) {
        const uintptr_t from = m.from.load(std::memory_order_acquire);
        if (from == 0 || at < from || at >= m.to.load(std::memory_order_relaxed)) continue;
        const uintptr_t page = at & ~(pagebytes - 1);
        const uintptr_t end = (m.to.load(std::memory_order_relaxed) + pagebytes - 1) & ~(pagebytes - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), size_t(end - page), PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) return false;
        noteCut(m.fd.load(std::memory_order_relaxed));
        return true;
    }
    return false;
}

// The SIGBUS handler, and the handling it hands other faults to.
struct sigaction busbefore {};
std::atomic<bool> busarmed{false};
std::mutex busmutex;

void onBus(int signo, siginfo_t* info, void* context) {
    const int saved = errno;
    const bool mended = info && info->si_code > 0 && mendCut(info->si_addr);
    errno = saved;
    if (mended) return;
    if (busbefore.sa_flags & SA_SIGINFO) {
        if (busbefore.sa_sigaction) busbefore.sa_sigaction(signo, info, context);
        return;
    }
    if (busbefore.sa_handler != SIG_DFL && busbefore.sa_handler != SIG_IGN) {
        busbefore.sa_handler(signo);
        return;
    }
    // The default action, as without this handler: the fault comes again
    // when the handler returns; a signal sent by a process is sent again
    // (held until the handler returns).
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    ::sigaction(SIGBUS, &deflt, nullptr);
    if (!info || info->si_code <= 0) ::raise(SIGBUS);
}

void installBus() {
    struct sigaction sa {}, before {};
    sa.sa_sigaction = onBus;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    if (::sigaction(SIGBUS, &sa, &before) != 0) return;
    if (!((before.sa_flags & SA_SIGINFO) && before.sa_sigaction == onBus)) busbefore = before;
}

void armBus() {
    if (busarmed.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(busmutex);
    if (busarmed.load(std::memory_order_relaxed)) return;
    pagebytes = uintptr_t(::sysconf(_SC_PAGESIZE));
    installBus();
    busarmed.store(true, std::memory_order_release);
}

// Lists a mapping of `fd` at [base, base + length); -1 when the list is full
// (the mapping is then not to be made: a cut could not be told apart).
int listMapping(const void* base, size_t length, int fd) {
    armBus();
    for (int i = 0; i < kMaxMappings; i++) {
        MAPPING& m = mappings[i];
        if (m.taken.exchange(true, std::memory_order_acquire)) continue;
        m.fd.store(fd, std::memory_order_relaxed);
        m.to.store(reinterpret_cast<uintptr_t>(base) + length, std::memory_order_relaxed);
        m.from.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
        return i;
    }
    return -1;
}

void unlistMapping(int slot) {
    if (slot < 0) return;
    MAPPING& m = mappings[slot];
    m.from.store(0, std::memory_order_release);
    m.to.store(0, std::memory_order_relaxed);
    m.fd.store(-1, std::memory_order_relaxed);
    m.taken.store(false, std::memory_order_release);
}

} // namespace

void closeFile(int fd) {
    unmapFile(fd);  // a view never outlives its handle, whose number may come back
    if (isCut(fd)) {
        nameCut(fd);
        for (std::atomic<int>& c : cutfiles) {
            int mine = fd + 1;
            c.compare_exchange_strong(mine, 0);
        }
    }
    if (fd >= 0) ::close(fd);
}

namespace {

// The read views in use; `views` counts them so readAt looks only when one
// exists. Made and ended by the one thread that runs a long job.
struct FILEVIEW {
    int fd = -1;
    const char* data = nullptr;
    int64_t size = 0;
    int slot = -1;  // its entry in the list of mappings
};
FILEVIEW fileviews[kMaxFileViews];
std::atomic<int> views{0};

FILEVIEW* viewof(int fd) {
    for (FILEVIEW& v : fileviews)
        if (v.fd == fd) return &v;
    return nullptr;
}

} // namespace

bool mapFile(int fd) {
    if (fd < 0 || viewof(fd)) return fd >= 0;
    FILEVIEW* free = viewof(-1);
    int64_t size = fileSize(fd);
    if (!free || size <= 0) return false;
    void* data = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        remember();
        return false;
    }
    const int slot = listMapping(data, size_t(size), fd);
    if (slot < 0) {
        ::munmap(data, size_t(size));
        return false;
    }
    ::madvise(data, size_t(size), MADV_RANDOM);
    *free = FILEVIEW{fd, static_cast<const char*>(data), size, slot};
    views++;
    return true;
}

const char* viewAt(int fd, int64_t offset, size_t n) {
    if (views.load(std::memory_order_relaxed) == 0 || offset < 0) return nullptr;
    const FILEVIEW* v = fd >= 0 ? viewof(fd) : nullptr;
    if (!v || offset > v->size || int64_t(n) > v->size - offset) return nullptr;
    return v->data + offset;
}

void prefetchAt(int fd, int64_t offset, size_t n) {
    const char* bytes = viewAt(fd, offset, n);
    if (!bytes) return;
    constexpr size_t kLine = 64;
    for (size_t at = 0; at < n; at += kLine) __builtin_prefetch(bytes + at);
    if (n > 0) __builtin_prefetch(bytes + n - 1);  // the last line when not aligned
}

void unmapFile(int fd) {
    FILEVIEW* v = fd >= 0 ? viewof(fd) : nullptr;
    if (!v) return;
    unlistMapping(v->slot);
    ::munmap(const_cast<char*>(v->data), size_t(v->size));
    *v = FILEVIEW{};
    views--;
}

bool FileWindow::map(int fd, int64_t offset, size_t n) {
    unmap();
    if (fd < 0 || offset < 0 || n == 0) return false;
    static const int64_t kPage = ::sysconf(_SC_PAGESIZE);
    const int64_t start = offset - offset % kPage;
    const size_t length = size_t(offset - start) + n;
    // A window is read whole, so its pages are entered in one call rather
    // than one fault at a time: where a fault is dear (a virtual machine
    // whose page faults go through its host) that halved a rating pass.
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, off_t(start));
    if (base == MAP_FAILED) {
        remember();
        return false;
    }
    slot_ = listMapping(base, length, fd);
    if (slot_ < 0) {
        ::munmap(base, length);
        return false;
    }
    // The pass reads the window, then most likely the bytes after it: the
    // system reads both ahead of the pass where they are not in memory (a
    // hint only; past the end of the file it does nothing). The pages stay
    // cached as other reads leave them, for the passes after this one. A
    // window that goes on from the last one of the file asks only for what
    // that one did not: the hint looks up every page it names, in memory or
    // not, and a pass would otherwise name each page twice.
    int64_t from = offset;
    const int64_t to = offset + 2 * int64_t(n);
    if (fd == advisedfd_ && offset >= advisedfrom_ && offset < advisedto_) from = advisedto_;
    if (to > from) ::posix_fadvise(fd, off_t(from), off_t(to - from), POSIX_FADV_WILLNEED);
    advisedfd_ = fd;
    advisedfrom_ = offset;
    advisedto_ = std::max(to, from);
    base_ = base;
    length_ = length;
    data_ = static_cast<const uint8_t*>(base) + (offset - start);
    fd_ = fd;
    end_ = offset + int64_t(n);
    return true;
}

void FileWindow::unmap() {
    unlistMapping(slot_);
    if (base_) ::munmap(base_, length_);
    base_ = nullptr;
    length_ = 0;
    data_ = nullptr;
    fd_ = -1;
    end_ = 0;
    slot_ = -1;
}

bool FileWindow::cut() const { return data_ && fileCut(fd_, end_); }

// ---- Files cut under a mapping ----------------------------------------------

bool fileCut(int fd, int64_t end) {
    if (fd < 0) return false;
    if (isCut(fd)) {
        nameCut(fd);
        return true;
    }
    if (end < 0) {
        if (views.load(std::memory_order_relaxed) == 0) return false;
        const FILEVIEW* v = viewof(fd);
        if (!v) return false;
        end = v->size;
    }
    const int64_t size = fileSize(fd);
    if (size < 0 || size >= end) return false;
    noteCut(fd);
    nameCut(fd);
    return true;
}

bool filesCut() { return cutsfound.load(std::memory_order_acquire) != 0; }

bool viewsCut() {
    if (views.load(std::memory_order_relaxed) == 0) return false;
    bool cut = false;
    for (const FILEVIEW& v : fileviews)
        if (v.fd >= 0 && fileCut(v.fd, v.size)) cut = true;
    return cut;
}

std::string cutFileName() {
    if (cutsfound.load(std::memory_order_acquire) == 0) return {};
    for (const std::atomic<int>& c : cutfiles)
        if (const int n = c.load(std::memory_order_relaxed); n != 0) nameCut(n - 1);
    std::lock_guard<std::mutex> hold(cutnamemutex);
    return cutname.empty() ? "a data file" : cutname;
}

void forgetFileCuts() {
    for (std::atomic<int>& c : cutfiles) c.store(0, std::memory_order_relaxed);
    cutsfound.store(0, std::memory_order_release);
    std::lock_guard<std::mutex> hold(cutnamemutex);
    cutname.clear();
}

void keepCutHandler() {
    if (!busarmed.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(busmutex);
    installBus();
}

int64_t readAt(int fd, void* buf, size_t n, int64_t offset) {
    if (const char* bytes = viewAt(fd, offset, n)) {
        std::memcpy(buf, bytes, n);
        return int64_t(n);
    }
    size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = ::pread(fd, p + done, n - done, off_t(offset + int64_t(done)));
        if (r < 0) {
            if (errno == EINTR) continue;
            remember();
            return done ? int64_t(done) : -1;
        }
        if (r == 0) break;
        done += size_t(r);
    }
    return int64_t(done);
}

namespace {

// The fault-injection budget: -1 off, else the bytes writes may still take.
std::atomic<int64_t> writeBudget{-1};
std::atomic<bool> writeFailed{false};

} // namespace

void failWritesAfter(int64_t bytes) {
    writeBudget = bytes < 0 ? -1 : bytes;
    writeFailed = false;
}

int64_t writeBudgetLeft() { return writeBudget; }

namespace {
// failRenamesAfter: the renames still to do, then those to fail.
std::atomic<int> renamesLeft{-1}, renamesToFail{0};

// Whether this rename is to fail.
bool renameFails() {
    if (renamesLeft < 0) return false;
    if (renamesLeft > 0) {
        renamesLeft--;
        return false;
    }
    if (renamesToFail <= 0) return false;
    renamesToFail--;
    return true;
}
} // namespace

void failRenamesAfter(int renames, int count) {
    renamesLeft = renames < 0 ? -1 : renames;
    renamesToFail = count;
}

int64_t writeAtGather(int fd, const WritePiece* pieces, size_t count, int64_t offset) {
    if (isCut(fd)) {
        // What the job read of the file may be zeros where the file was cut.
        errno = EIO;
        remember();
        return -1;
    }
    size_t n = 0;
    for (size_t i = 0; i < count; i++) n += pieces[i].size;
    if (int64_t left = writeBudget.load(std::memory_order_relaxed); left >= 0) {
        if (int64_t(n) > left) {
            writeBudget = 0;
            writeFailed = true;
            errno = ENOSPC;
            remember();
            return -1;
        }
        writeBudget = left - int64_t(n);
    }
    constexpr size_t kMaxPieces = 1024;  // IOV_MAX
    iovec iov[kMaxPieces];
    // Bytes written; the first piece not written whole, and its bytes written.
    size_t done = 0, next = 0, skip = 0;
    while (done < n) {
        size_t k = 0;
        for (size_t i = next; i < count && k < kMaxPieces; i++, k++) {
            size_t from = i == next ? skip : 0;
            iov[k].iov_base = const_cast<char*>(static_cast<const char*>(pieces[i].data)) + from;
            iov[k].iov_len = pieces[i].size - from;
        }
        ssize_t r = ::pwritev(fd, iov, int(k), off_t(offset + int64_t(done)));
        if (r < 0) {
            if (errno == EINTR) continue;
            remember();
            return done ? int64_t(done) : -1;
        }
        if (r == 0) {
            errno = EIO;
            remember();
            return int64_t(done);
        }
        done += size_t(r);
        for (size_t got = size_t(r); got > 0 && next < count;) {
            size_t rest = pieces[next].size - skip;
            if (got < rest) {
                skip += got;
                break;
            }
            got -= rest;
            next++;
            skip = 0;
        }
        while (next < count && pieces[next].size == 0) next++;
    }
    return int64_t(done);
}

int64_t writeAt(int fd, const void* buf, size_t n, int64_t offset) {
    const WritePiece whole{buf, n};
    return writeAtGather(fd, &whole, 1, offset);
}

int64_t fileSize(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        remember();
        return -1;
    }
    return int64_t(st.st_size);
}

bool truncateFile(int fd, int64_t size) {
    if (views.load(std::memory_order_relaxed) != 0) {
        // A view must never reach past the end of its file (a read there
        // would fault): the views of this file, through any handle, that
        // the cut would leave reaching past the new end end first, and
        // their reads go to the file again. A cut that keeps the mapped
        // bytes (a failed append put back) leaves them.
        FileId cut;
        const bool known = fileId(fd, cut);
        for (FILEVIEW& v : fileviews) {
            if (v.fd < 0 || v.size <= size) continue;
            FileId id;
            if (v.fd == fd || !known || (fileId(v.fd, id) && id == cut)) unmapFile(v.fd);
        }
    }
    if (::ftruncate(fd, off_t(size)) != 0) {
        remember();
        return false;
    }
    return true;
}

bool syncFile(int fd) {
    if (writeFailed.load(std::memory_order_relaxed)) {
        errno = ENOSPC;
        remember();
        return false;
    }
    if (::fdatasync(fd) != 0) {
        remember();
        return false;
    }
    return true;
}

bool readFileThrough(std::string_view name, const std::function<void(const void* data, size_t n)>& take) {
    const int fd = openFile(name, kOpenRead);
    if (fd < 0) return false;
    std::vector<char> buf(1 << 16);
    int64_t off = 0;
    bool ok = true;
    for (;;) {
        const int64_t n = readAt(fd, buf.data(), buf.size(), off);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        take(buf.data(), size_t(n));
        off += n;
    }
    closeFile(fd);
    return ok;
}

bool readWholeFile(std::string_view name, std::string& out) {
    out.clear();
    int fd = openFile(name, kOpenRead);
    if (fd < 0) return false;
    int64_t size = fileSize(fd);
    bool ok = size >= 0;
    if (ok) {
        out.resize(size_t(size));
        int64_t got = size ? readAt(fd, out.data(), size_t(size), 0) : 0;
        ok = got == size;
    }
    closeFile(fd);
    if (!ok) out.clear();
    return ok;
}

bool readPlainFile(std::string_view name, size_t most, std::string& out) {
    out.clear();
    int fd;
    do {
        fd = ::open(realPath(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        remember();
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= most;
    if (ok) {
        // One byte past the bound tells a file grown since the look.
        out.resize(most + 1);
        const int64_t got = readAt(fd, out.data(), out.size(), 0);
        ok = got >= 0 && size_t(got) <= most;
        out.resize(ok ? size_t(got) : 0);
    }
    closeFile(fd);
    return ok;
}

std::FILE* openPlainText(std::string_view name) {
    const std::string real = realPath(name);
    if (real.empty()) {
        tLastError = ENOENT;
        return nullptr;
    }
    int fd;
    do {
        fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        remember();
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        remember();
        closeFile(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        tLastError = S_ISDIR(st.st_mode) ? EISDIR : kNotPlainFile;
        closeFile(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "r");
    if (!f) {
        remember();
        closeFile(fd);
    }
    return f;
}

std::string openErrorText(int error) {
    return error == kNotPlainFile ? "not a plain file (a device, a pipe or the like)" : std::strerror(error);
}

// ---- Writing a file whole ---------------------------------------------------

int createRealTempFile(const char* path, unsigned mode) {
    ::unlink(path);  // a leftover, or a link: never written through
    int fd;
    do {
        fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) remember();
    return fd;
}

std::string tempName(std::string_view name) {
    return std::string(name) + "." + std::to_string(::getpid()) + kTempSuffix;
}

std::string copyTempName(std::string_view target) {
    return std::string(target) + "." + std::to_string(::getpid()) + kCopyTempSuffix;
}

namespace {

// The process id a temporary's name carries before `suffix`, or 0.
long temporaryOwner(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) return 0;
    name.remove_suffix(suffix.size());
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size() || name.size() - dot > 11) return 0;
    long pid = 0;
    for (char c : name.substr(dot + 1)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 && pid <= INT_MAX ? pid : 0;
}

// Whether no running process has the id.
bool processGone(long pid) { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

bool removeTreeReal(const std::string& path);

int removeDeadReal(const std::string& folder, bool below) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d)) {
        const std::string_view n(e->d_name);
        if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
    int removed = 0;
    for (const std::string& n : names) {
        const std::string path = folder + "/" + n;
        long pid = temporaryOwner(n, kTempSuffix);
        if (pid == 0) pid = temporaryOwner(n, kCopyTempSuffix);
        if (pid != 0 && processGone(pid)) {
            if (removeTreeReal(path)) removed++;
            continue;
        }
        struct stat st;
        if (below && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) removed += removeDeadReal(path, true);
    }
    return removed;
}

} // namespace

int removeDeadTemporaries(std::string_view folder, bool below) {
    const std::string real = realPath(folder);
    return real.empty() ? 0 : removeDeadReal(real, below);
}

int createTempFile(std::string_view name, unsigned mode) {
    return createRealTempFile(realPath(name).c_str(), mode);
}

namespace {

// finishTempFile on real paths.
bool finishReal(int fd, const std::string& temp, const std::string& target) {
    bool ok = syncFile(fd);
    closeFile(fd);
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        remember();
        ok = false;
    }
    if (!ok) {
        const int why = tLastError;
        ::unlink(temp.c_str());
        tLastError = why;
    }
    return ok;
}

} // namespace

bool finishTempFile(int fd, std::string_view temp, std::string_view name) {
    return finishReal(fd, realPath(temp), realPath(name));
}

bool writeWholeFile(std::string_view name, std::string_view data, std::string_view temp) {
    const std::string target = realPath(name);
    const std::string tempPath = temp.empty() ? tempName(target) : realPath(temp);
    struct stat st;
    const bool kept = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const int fd = createRealTempFile(tempPath.c_str(), kept ? unsigned(st.st_mode & 07777) : 0600);
    if (fd < 0) return false;
    bool ok = writeAt(fd, data.data(), data.size(), 0) == int64_t(data.size());
    if (ok && kept && ::fchmod(fd, st.st_mode & 07777) != 0) {
        remember();
        ok = false;
    }
    if (!ok) {
        closeFile(fd);
        const int why = tLastError;
        ::unlink(tempPath.c_str());
        tLastError = why;
        return false;
    }
    return finishReal(fd, tempPath, target);
}

// ---- Locks -----------------------------------------------------------------

bool lockFile(int fd, LockKind kind, bool wait) {
    int op = (kind == kLockExclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    int r;
    do {
        r = ::flock(fd, op);
    } while (r != 0 && errno == EINTR);
    if (r != 0) remember();
    return r == 0;
}

namespace {

// The signal that ends a timed lock wait: a real-time signal with a handler
// that does nothing, installed without SA_RESTART so that the blocked flock
// returns EINTR. The timer sends it to the waiting thread only.
int lockAlarmSignal() {
    static const int signo = [] {
        const int s = SIGRTMIN + 7;
        struct sigaction sa {};
        sa.sa_handler = [](int) {};
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(s, &sa, nullptr);
        return s;
    }();
    return signo;
}

// How often the timed lock's signal comes again once the deadline is past.
constexpr long kLockAlarmRepeatNs = 10 * 1000000L;

} // namespace

bool lockFileTimed(int fd, LockKind kind, int timeoutMs) {
    const int op = kind == kLockExclusive ? LOCK_EX : LOCK_SH;
    if (::flock(fd, op | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) {
        remember();
        return false;
    }
    if (timeoutMs <= 0) {
        remember();
        return false;
    }
    struct sigevent ev {};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = lockAlarmSignal();
    ev._sigev_un._tid = pid_t(::syscall(SYS_gettid));
    timer_t timer;
    if (::timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) return lockFile(fd, kind, false);
    struct timespec deadline;
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    // The signal repeats past the deadline: one that comes while the thread
    // is between two flock calls (after another signal) would otherwise be
    // the last, and the next flock would wait on with no end.
    struct itimerspec when {};
    when.it_value = deadline;
    when.it_interval.tv_nsec = kLockAlarmRepeatNs;
    ::timer_settime(timer, TIMER_ABSTIME, &when, nullptr);
    int r;
    for (;;) {
        r = ::flock(fd, op);
        if (r == 0 || errno != EINTR) break;
        // Another signal, or the deadline: go on waiting only before it.
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
            errno = EWOULDBLOCK;
            break;
        }
    }
    const int saved = errno;
    ::timer_delete(timer);
    errno = saved;
    if (r != 0) remember();
    return r == 0;
}

void unlockFile(int fd) { ::flock(fd, LOCK_UN); }

namespace {

// The folder's first byte, as the running mark locks it.
struct flock runmark(short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 1;
    return l;
}

} // namespace

int markRunning(std::string_view folder) {
    const int fd = ::open(realPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        remember();
        return -1;
    }
    struct flock l = runmark(F_RDLCK);
    if (::fcntl(fd, F_OFD_SETLK, &l) != 0) {
        remember();
        ::close(fd);
        return -1;
    }
    return fd;
}

bool runningMarked(std::string_view folder) {
    const int fd = ::open(realPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock l = runmark(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// ---- Wildcards and listings -------------------------------------------------

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Plain '*' and '?' matching, case-insensitive, iterative with one backtrack
// point (the last '*').
bool globMatch(std::string_view p, std::string_view s) {
    size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || lowerAscii(p[pi]) == lowerAscii(s[si]))) {
            pi++;
            si++;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') pi++;
    return pi == p.size();
}

} // namespace

bool matchWildcard(std::string_view pattern, std::string_view name) {
    if (pattern == "*" || pattern == "*.*") return true;
    if (name == "." || name == "..") {
        // The folder entries answer only patterns that take any name.
        return pattern == "*." || globMatch(pattern, name);
    }
    if (!pattern.empty() && pattern.back() == '.' && pattern != "." && pattern != "..") {
        // A trailing dot asks for names without an extension.
        if (name.find('.') != std::string_view::npos) return false;
        return globMatch(pattern.substr(0, pattern.size() - 1), name);
    }
    // "name.*" also takes "name" with no extension at all.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos &&
        globMatch(pattern.substr(0, pattern.size() - 2), name))
        return true;
    return globMatch(pattern, name);
}

void splitPath(std::string_view logical, std::string& folder, std::string& name) {
    size_t cut = logical.find_last_of("/\\");
    if (cut == std::string_view::npos && logical.size() >= 2 && logical[1] == ':') cut = 1;
    if (cut == std::string_view::npos) {
        folder.clear();
        name = std::string(logical);
    } else {
        folder = std::string(logical.substr(0, cut + 1));
        name = std::string(logical.substr(cut + 1));
    }
}

bool listableName(std::string_view name) {
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '/' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

std::string shownName(std::string_view name) {
    std::string shown;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(u));
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

bool listFolder(std::string_view pattern, std::vector<FileInfo>& out,
                std::vector<std::string>* unlisted) {
    out.clear();
    if (unlisted) unlisted->clear();
    std::string folder, name;
    splitPath(pattern, folder, name);
    std::string real = realPath(folder.empty() ? std::string_view(".") : std::string_view(folder));
    DIR* d = ::opendir(real.c_str());
    if (!d) {
        remember();
        return false;
    }
    while (struct dirent* e = ::readdir(d)) {
        std::string_view n(e->d_name);
        if (!matchWildcard(name, n)) continue;
        if (!listableName(n)) {
            if (unlisted)
                unlisted->emplace_back(n);
            else
                std::fprintf(stderr,
                             "%s: left out of the listing, a name holding a separator or a control "
                             "character: %s\n",
                             shownName(pattern).c_str(), shownName(n).c_str());
            continue;
        }
        FileInfo fi;
        fi.name = std::string(n);
        struct stat st;
        std::string full = real == "/" ? "/" + fi.name : real + "/" + fi.name;
        if (::stat(full.c_str(), &st) == 0) {
            fi.size = int64_t(st.st_size);
            fi.mtime = int64_t(st.st_mtime);
            fi.isFolder = S_ISDIR(st.st_mode);
        }
        out.push_back(std::move(fi));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const FileInfo& a, const FileInfo& b) {
        int c = compareNames(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    if (unlisted) std::sort(unlisted->begin(), unlisted->end());
    return true;
}

bool listHomeFolder(std::string_view pattern, std::vector<FileInfo>& out,
                    std::vector<std::string>& outside, std::vector<std::string>* unlisted) {
    out.clear();
    outside.clear();
    std::string folder, name;
    splitPath(pattern, folder, name);
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    const std::string_view shown = folder.empty() ? std::string_view(".") : std::string_view(folder);
    if (!isUnderHome(shown)) {
        if (unlisted) unlisted->clear();
        outside.emplace_back(shown);
        return false;
    }
    if (!listFolder(pattern, out, unlisted)) return false;
    // In a folder inside the home folder only a link can lead out of it.
    const std::string real = realPath(shown);
    std::erase_if(out, [&](const FileInfo& f) {
        struct stat st;
        const std::string full = real == "/" ? "/" + f.name : real + "/" + f.name;
        if (::lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
        const std::string entry = std::string(shown) + "\\" + f.name;
        if (isUnderHome(entry)) return false;
        outside.push_back(entry);
        return true;
    });
    return true;
}

// ---- Whole-file operations -------------------------------------------------

bool fileExists(std::string_view name) {
    struct stat st;
    return ::stat(realPath(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool realFileExists(const std::string& realPathName) {
    struct stat st;
    return ::stat(realPathName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool folderExists(std::string_view name) {
    struct stat st;
    return ::stat(realPath(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeFolder(std::string_view name) {
    std::string path = realPath(name);
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                remember();
                return false;
            }
        }
    }
    return folderExists(name);
}

bool deleteFile(std::string_view name) {
    if (::unlink(realPath(name).c_str()) != 0) {
        remember();
        return false;
    }
    return true;
}

bool removeFolder(std::string_view name) {
    if (::rmdir(realPath(name).c_str()) != 0) {
        remember();
        return false;
    }
    return true;
}

namespace {

bool copyReal(const std::string& from, const std::string& to, bool replace, bool sync = false) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        remember();
        return false;
    }
    struct stat st;
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) errno = EISDIR;
        remember();
        ::close(in);
        return false;
    }
    // Written beside the target and renamed into place, so a reader never sees
    // half a copy and a failed copy leaves the target as it was.
    const std::string tmp = copyTempName(to);
    int out = createRealTempFile(tmp.c_str(), st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<char> buf(1 << 16);
    bool ok = true;
    int64_t off = 0;
    for (;;) {
        int64_t n = readAt(in, buf.data(), buf.size(), off);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (writeAt(out, buf.data(), size_t(n), off) != n) {
            ok = false;
            break;
        }
        off += n;
    }
    ::close(in);
    if (ok && sync && !syncFile(out)) ok = false;
    if (::close(out) != 0) ok = false;
    if (ok) {
        if (replace) {
            ok = ::rename(tmp.c_str(), to.c_str()) == 0;
        } else {
            // link() refuses an existing target, atomically.
            ok = ::link(tmp.c_str(), to.c_str()) == 0;
        }
        if (!ok) remember();
    }
    ::unlink(tmp.c_str());
    return ok;
}

// Removes a folder with everything in it (links are removed, never followed).
bool removeTreeReal(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
    DIR* d = ::opendir(path.c_str());
    if (!d) return false;
    bool ok = true;
    while (struct dirent* e = ::readdir(d)) {
        const std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        if (!removeTreeReal(path + "/" + std::string(n))) ok = false;
    }
    ::closedir(d);
    return ::rmdir(path.c_str()) == 0 && ok;
}

// Copies a folder tree: folders with their modes, files through copyReal,
// links as links.
bool copyTreeReal(const std::string& from, const std::string& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        std::string target(size_t(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0) return false;
        target.resize(size_t(n));
        return ::symlink(target.c_str(), to.c_str()) == 0;
    }
    if (!S_ISDIR(st.st_mode)) return copyReal(from, to, false);
    if (::mkdir(to.c_str(), (st.st_mode & 0777) | 0700) != 0) return false;
    DIR* d = ::opendir(from.c_str());
    if (!d) return false;
    bool ok = true;
    while (ok) {
        struct dirent* e = ::readdir(d);
        if (!e) break;
        const std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        ok = copyTreeReal(from + "/" + std::string(n), to + "/" + std::string(n));
    }
    ::closedir(d);
    return ok;
}

// Carries a folder to another file system: a copy under a temporary name
// beside the target, renamed into place (refusing an existing target), then
// the original removed.
bool moveFolderAcross(const std::string& src, const std::string& dst) {
    const std::string tmp = copyTempName(dst);
    removeTreeReal(tmp);  // the leftover of an interrupted move
    if (!copyTreeReal(src, tmp)) {
        const int why = errno;
        removeTreeReal(tmp);
        errno = why;
        return false;
    }
    if (::syscall(SYS_renameat2, AT_FDCWD, tmp.c_str(), AT_FDCWD, dst.c_str(), 1u) != 0) {
        const int why = errno;
        removeTreeReal(tmp);
        errno = why;
        return false;
    }
    return removeTreeReal(src);
}

} // namespace

bool copyFile(std::string_view from, std::string_view to, bool replace) {
    return copyReal(realPath(from), realPath(to), replace);
}

bool moveFile(std::string_view from, std::string_view to) {
    std::string src = realPath(from), dst = realPath(to);
    // renameat2 with RENAME_NOREPLACE refuses an existing target atomically.
    long r = ::syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), 1u);
    if (r == 0) return true;
    if (errno == ENOSYS || errno == EINVAL) {
        struct stat st;
        if (::lstat(dst.c_str(), &st) == 0) {
            errno = EEXIST;
            remember();
            return false;
        }
        if (::rename(src.c_str(), dst.c_str()) == 0) return true;
    }
    if (errno == EXDEV) {
        struct stat st;
        if (::lstat(src.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (moveFolderAcross(src, dst)) return true;
            remember();
            return false;
        }
        if (!copyReal(src, dst, false)) return false;
        if (::unlink(src.c_str()) != 0) {
            remember();
            return false;
        }
        return true;
    }
    remember();
    return false;
}

bool moveOver(std::string_view from, std::string_view to) {
    const std::string src = realPath(from), dst = realPath(to);
    if (::rename(src.c_str(), dst.c_str()) == 0) return true;
    if (errno != EXDEV) {
        remember();
        return false;
    }
    if (!copyReal(src, dst, true, true)) return false;
    if (::unlink(src.c_str()) != 0) {
        remember();
        return false;
    }
    return true;
}

bool replaceFile(std::string_view from, std::string_view to) {
    if (renameFails()) {
        errno = EIO;
        remember();
        return false;
    }
    if (::rename(realPath(from).c_str(), realPath(to).c_str()) != 0) {
        remember();
        return false;
    }
    return true;
}

bool linkFile(std::string_view from, std::string_view to) {
    if (::link(realPath(from).c_str(), realPath(to).c_str()) != 0) {
        remember();
        return false;
    }
    return true;
}

bool fileId(int fd, FileId& out) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        remember();
        return false;
    }
    out.device = uint64_t(st.st_dev);
    out.inode = uint64_t(st.st_ino);
    return true;
}

bool pathId(std::string_view name, FileId& out) {
    struct stat st;
    if (::stat(realPath(name).c_str(), &st) != 0) {
        remember();
        return false;
    }
    out.device = uint64_t(st.st_dev);
    out.inode = uint64_t(st.st_ino);
    return true;
}

bool fileReadOnly(std::string_view name) {
    const std::string path = realPath(name);
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool fileStamp(std::string_view name, FileStamp& out) {
    struct stat st;
    if (::lstat(realPath(name).c_str(), &st) != 0) {
        remember();
        return false;
    }
    out.id.device = uint64_t(st.st_dev);
    out.id.inode = uint64_t(st.st_ino);
    out.size = int64_t(st.st_size);
    out.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
    out.regular = S_ISREG(st.st_mode);
    out.kind = S_ISREG(st.st_mode)    ? FileKind::Regular
               : S_ISDIR(st.st_mode)  ? FileKind::Folder
               : S_ISLNK(st.st_mode)  ? FileKind::Link
               : S_ISFIFO(st.st_mode) ? FileKind::Fifo
                                      : FileKind::Other;
    return true;
}

bool markExecutable(std::string_view name) {
    const std::string path = realPath(name);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        remember();
        return false;
    }
    // Each read bit gains its execute bit (r-- becomes r-x).
    const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
    if (::chmod(path.c_str(), mode) != 0) {
        remember();
        return false;
    }
    return true;
}

bool markOwnerProgram(std::string_view name) {
    if (::chmod(realPath(name).c_str(), S_IRWXU) != 0) {
        remember();
        return false;
    }
    return true;
}

} // namespace platform
