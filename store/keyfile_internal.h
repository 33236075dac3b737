// Key files: the on-disk format and the library's internal structures.
//
// ---- File format -----------------------------------------------------------
//
// A key file is an array of pages of one size P (512 in every file the system
// makes), fixed at creation. Page n lies at byte n * P. All integers are
// little-endian.
//
//   +--------+--------+--------+--------+-- ... --+
//   | page 0 | page 1 | page 2 | page 3 |         |
//   | header | node or free pages ...             |
//   +--------+--------+--------+--------+-- ... --+
//
// Header page (page 0):
//
//   OFFSET SIZE DESCRIPTION
//      0    2   page size P
//      2    4   root page (0 = empty tree)
//      6    4   highest page number ever allocated (N)
//     10    4   first leaf (0 = none)
//     14    4   last leaf (0 = none)
//     18    4   head of the free-page list (0 = none)
//     22    2   levels (0 = empty, 1 = the root is a leaf)
//     24    2   check word: XOR of the twelve 16-bit words at 0..23
//     26  P-26  zero
//
// Node page (leaf or internal):
//
//   OFFSET SIZE DESCRIPTION
//      0    4   0xFFFFFFFF in a leaf; the leftmost child in an internal page
//      4    4   previous page on the same level (0 = none)
//      8    4   next page on the same level (0 = none)
//     12    2   slot count
//     14    2   start of the key area (P when no key bytes)
//     16        slot array, in entry order
//
//   Leaf slot (8 bytes):      u16 key offset, u16 key length, u32 record number
//   Internal slot (12 bytes): the same, then u32 child page
//
//   +--------+--------------------+---- zero ----+--------------------------+
//   | header | slot 0 | slot 1 |..|              | key 0 | key 1 | ... key n |
//   +--------+--------------------+--------------+--------------------------+
//   0        16                              key start                      P
//
// Keys lie in slot order from the key start to the end of the page; two
// adjacent slots with equal keys share one copy. Entries are ordered by key,
// then by record number. The leftmost child of an internal page holds the
// entries below separator 0; the child of separator i those from separator i
// up to separator i + 1. All leaves sit on one level, chained both ways; the
// header names the first and last. Free pages are chained through offset 4
// (offset 0 zero) from the header's free-list head.
//
// Bytes used by a node = 16 + slots * slot size + (P - key start). A non-root
// node is under-filled below (3P - 48) / 4 bytes.
#pragma once

#include "platform/files.h"
#include "store/keyfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace store::kf {

constexpr uint32_t kLeafMark = 0xFFFFFFFFu;
constexpr int kHeaderBytes = 26;
constexpr int kNodeHeader = 16;
constexpr int kLeafSlot = 8;
constexpr int kInnerSlot = 12;
constexpr int kMinPageSize = 37;
constexpr int kDefaultPageSize = 512;
// Far deeper than any real tree (keys of the longest length still branch two
// ways): a deeper header is damage.
constexpr int kMaxLevels = 64;
// Clean pages kept cached per file (16 MB of 512-byte pages, about 20 MB
// with their slots): enough to keep the inner levels of the largest key file
// of a 300,000-race database (some 19,000 of its 245,000 pages) in memory,
// and no more, since a walk through a larger file fills the cache with
// leaves that a long job holds to its end.
constexpr size_t kCachePages = 32768;
// A file of at most this many pages (32 MB of 512-byte pages) is kept cached
// whole, above kCachePages: each page is then read once, where a cache of
// half such a file reads most leaves of a run of finds or inserts again.
// Larger files keep kCachePages (the outing and workout key files of a
// 100,000-race database already run to 80,000 pages, those of a 300,000-race
// one to 245,000), so the memory a long job holds at its largest is as
// before.
constexpr size_t kCacheWholeFile = 65536;
// Bytes read at once when a page is missing.
constexpr int64_t kReadCluster = 4096;
// Bytes read at once when a leaf is missing that a step along the leaf chain
// reaches, once another step since the last find missed too, in a file the
// cache holds whole: a walk through many keys needs most pages of the file,
// and reads them in fewer calls. (In a larger file such a step reads the leaf
// alone.)
constexpr int64_t kScanCluster = 65536;
// Page slots allocated at once.
constexpr size_t kSlabPages = 256;
// How long a shared-mode call waits for another process's lock.
constexpr int kLockWaitMs = 2000;
// How long a shared file's attach waits for the lock to cut its data file.
constexpr int kAttachTrimWaitMs = 200;

// The default key order (indexcompare), in line for the searches: keys
// compared eight bytes at a time as big-endian words, then byte by byte; a
// key that is a prefix of another comes first.
inline int bytesOrder(const uint8_t* a, int alen, const uint8_t* b, int blen) {
    if (alen <= 0) return blen <= 0 ? 0 : -1;
    if (blen <= 0) return 1;
    int n = std::min(alen, blen), i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    for (; i < n; i++)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return alen < blen ? -1 : alen > blen ? 1 : 0;
}

// Error classes: the step that failed.
enum : uint16_t {
    kClassCreate = 1, kClassOpen = 2, kClassCloseAllNoPool = 3, kClassInit = 4, kClassPoolRelease = 5,
    kClassRegistry = 6, kClassHeaderLoad = 7, kClassHeaderStore = 8, kClassCreateFormat = 9,
    kClassHandle = 10, kClassCursorAlloc = 11, kClassCloseUnknown = 12, kClassRecno = 13,
    kClassLast = 14, kClassKey = 15, kClassNext = 16, kClassPrev = 17, kClassFileClose = 18,
    kClassCompare = 19, kClassFind = 20, kClassInsert = 21, kClassFirstInsert = 22,
    kClassAllocate = 23, kClassLeftmost = 24, kClassDeleteEmpty = 25, kClassDeleteDescent = 26,
    kClassDeleteLeaf = 27, kClassShiftRight = 28, kClassShiftLeft = 29, kClassChildChoice = 30,
    kClassInsertDescent = 31, kClassPrevLink = 32, kClassNextLink = 33, kClassMove = 34,
    kClassRootSplit = 38, kClassReadNext = 39, kClassSlotCount = 41, kClassSeparator = 42,
    kClassMerge = 45, kClassMergeParent = 46, kClassCollapse = 48, kClassFlush = 49,
};

inline uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void wr16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void wr32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// memcpy and memcmp that take the null pointer of an empty key with length 0.
// The keys compared for equality are mostly neighbours in key order, which
// begin alike and differ near their ends: the last bytes are looked at
// first, and most unequal keys need no call.
inline void copyBytes(void* to, const void* from, size_t n) {
    if (n) std::memcpy(to, from, n);
}
inline bool equalBytes(const void* a, const void* b, size_t n) {
    if (n == 0) return true;
    const auto *x = static_cast<const uint8_t*>(a), *y = static_cast<const uint8_t*>(b);
    return x[n - 1] == y[n - 1] && std::memcmp(x, y, n) == 0;
}

// The 26-byte header of page 0.
struct Header {
    uint16_t pageSize = 0;
    uint32_t root = 0;
    uint32_t highest = 0;
    uint32_t firstLeaf = 0;
    uint32_t lastLeaf = 0;
    uint32_t freeHead = 0;
    uint16_t levels = 0;
    bool operator==(const Header&) const = default;
};
// Writes the 26 header bytes with a fresh check word.
void encodeHeader(const Header& h, uint8_t* out);
void decodeHeader(const uint8_t* in, Header& h);
// XOR of the twelve words at 0..23.
uint16_t headerCheck(const uint8_t* in);

// Node page field access.
inline bool nodeIsLeaf(const uint8_t* d) { return rd32(d) == kLeafMark; }
inline uint32_t nodeLeftmost(const uint8_t* d) { return rd32(d); }
inline uint32_t nodePrev(const uint8_t* d) { return rd32(d + 4); }
inline uint32_t nodeNext(const uint8_t* d) { return rd32(d + 8); }
inline int nodeCount(const uint8_t* d) { return rd16(d + 12); }
inline int nodeKeyStart(const uint8_t* d) { return rd16(d + 14); }
inline int slotSize(bool leaf) { return leaf ? kLeafSlot : kInnerSlot; }
inline const uint8_t* slotAt(const uint8_t* d, int i) {
    return d + kNodeHeader + i * slotSize(nodeIsLeaf(d));
}
inline int slotKeyOff(const uint8_t* d, int i) { return rd16(slotAt(d, i)); }
inline int slotKeyLen(const uint8_t* d, int i) { return rd16(slotAt(d, i) + 2); }
inline uint32_t slotRecno(const uint8_t* d, int i) { return rd32(slotAt(d, i) + 4); }
inline uint32_t slotChild(const uint8_t* d, int i) { return rd32(slotAt(d, i) + 8); }
inline const uint8_t* slotKey(const uint8_t* d, int i) { return d + slotKeyOff(d, i); }
inline int nodeUsed(const uint8_t* d, int pageSize) {
    return kNodeHeader + nodeCount(d) * slotSize(nodeIsLeaf(d)) + (pageSize - nodeKeyStart(d));
}

// Checks a node page's fields and slot layout against the page size: counts,
// key area, every key inside the page, keys laid out in slot order. Returns 0
// when sound, else the source line of the first violation.
int checkNode(const uint8_t* d, int pageSize);

// One cached page. Pages are owned by their file and live from the first read
// until the end of the call that drops them (dirty pages until their commit).
// A page and its P bytes sit in one slot of the file's page slabs.
struct Page {
    uint32_t pgno = 0;
    bool dirty = false;        // changed since the last commit
    uint8_t checked = 0;       // 0 not yet checked as a node, 1 sound node,
                               // kPageInOrder its entries in order too
    uint32_t undoCall = 0;     // the call serial that saved its undo image
    uint64_t lastUse = 0;      // recency, for trimming the cache
    uint8_t* data = nullptr;   // P bytes, in the same slot
};

// Page::checked of a sound node whose entries a descent found in order,
// within the bounds the separators above it gave.
constexpr uint8_t kPageInOrder = 2;

// Where a page slot's P bytes begin: the Page, then its bytes.
constexpr size_t kSlotHead = (sizeof(Page) + 15) / 16 * 16;

// A std::vector allocator that leaves elements made without a value
// uninitialised, for a buffer whose bytes are all written right after it
// grows (a zero fill first would write them twice).
template <typename T> struct UninitAllocator : std::allocator<T> {
    template <typename U> struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <typename U> UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// One registry entry: an open key file.
struct KFile {
    int fd = -1;
    platform::FileId id;
    std::string path;         // as the first caller wrote it
    std::string journal;      // real path of the rollback journal
    std::string counter;      // real path of the change counter
    bool shared = false;      // locks per call; rereads when another process changed the file
    // Shared mode: the change counter as this process last saw it under the
    // lock, and whether the cached pages and header still match the file as
    // of that counter.
    uint64_t seenCounter = 0;
    uint64_t seenStamp = ~uint64_t(0);  // the stamp of this process's last move of the counter
    bool cacheValid = false;
    bool readHeld = false;    // the shared lock is kept for a read hold
    int writeHolds = 0;       // depth of write holds (indexholdwrites) on this file
    int dataFd = -1;          // the attached data file (indexattachdata), -1 none
    platform::FileId dataId;  // and which file it is, checked before every use
    // The attached data file's length where this process last knew it to
    // be what the committed keys name (at the attach, after each commit, at
    // a shared writer's lock with no batch open): what a failed commit cuts
    // its batch's records back to when the change counter keeps no length
    // (a counter an earlier failed commit had to remove). Not known: ~0.
    uint64_t dataBase = ~uint64_t(0);
    int openCount = 0;
    Header hdr;               // the tree's header as this process sees it
    bool hdrDirty = false;
    int64_t diskSize = 0;     // file length at the last commit or read
    std::vector<Page*> pages;     // by page number; null when not cached
    size_t cached = 0;
    size_t cacheLimit = kCachePages;  // clean pages kept (indexcachewhole raises it;
                                      // a file of at most kCacheWholeFile pages is kept whole)
    // Page slots: slabs of kSlabPages slots of slotBytes each, and the slots
    // of pages dropped from the cache, taken again first.
    std::vector<std::unique_ptr<uint8_t[]>> slabs;
    size_t slotBytes = 0;
    // The slab each kind of page takes its next slot from (an index into
    // slabs, or none), and the slots handed out of it: inner pages and leaves
    // fill slabs of their own, so the inner pages every descent passes
    // through lie together in few pages of memory.
    static constexpr size_t kNoSlab = ~size_t(0);
    size_t openSlab[2] = {kNoSlab, kNoSlab};  // [0] leaves, [1] inner pages
    size_t openUsed[2] = {0, 0};
    std::vector<Page*> spare;
    std::vector<uint32_t> dirty;  // pages dirty in this batch
    // The journal of the batch as it will be written: room for its header,
    // then a record (page number, on-disk image, checksum) for each page the
    // batch changed that existed on disk, taken when the page first changed.
    std::vector<uint8_t, UninitAllocator<uint8_t>> journalBuf;
    uint64_t useTick = 0;
    int chainMisses = 0;      // leaves stepped to that were missing, since the last find
    uint32_t callsInBatch = 0;
    uint32_t commitCalls = kKeyCommitCalls;  // calls a batch in the exclusive mode (indexcommitevery)
    uint64_t version = 1;     // changes whenever cursor positions may be stale
    // The unit of the current call: undo images to restore on failure.
    uint32_t callSerial = 0;
    Header undoHdr;
    bool undoHdrDirty = false;
    struct Undo {
        uint32_t pgno;
        bool created;       // the page did not exist before the call
        bool wasDirty;
        size_t at;          // offset of its image in undoData
    };
    std::vector<Undo> undo;
    std::vector<uint8_t> undoData;
    int lockHeld = 0;       // 0, or the platform lock kind held
    bool journalDropped = false;  // a journal was found and not rolled back (stale or unsound)
    std::vector<uint8_t> readBuf;        // one block of pages read at once
};

// ---- Pager (keyfile_pager.cpp) -----------------------------------------------

// The process-wide error words.
extern KeyErrorWords gKeyErrors;

// Sets class and code in the error words; `line` marks damage (0 = none).
// Always returns -1.
int fail(uint16_t errclass, uint16_t code, int line = 0);
void setFileStatus(uint16_t status);

// Reads page `pgno` (1..highest) into the cache. Null on failure (class
// `cls`, code 6, with the damage marked for a page past the header's
// highest or the file's end; code 20 for page 0).
Page* getPage(KFile& f, uint32_t pgno, uint16_t cls);
// Brings a cached page's slot (its Page and bytes) into the processor's
// cache without waiting for it; nothing when the page is not cached.
inline void prefetchPage(const KFile& f, uint32_t pgno) {
    if (pgno >= f.pages.size()) return;
    const uint8_t* slot = reinterpret_cast<const uint8_t*>(f.pages[pgno]);
    if (!slot) return;
    for (size_t at = 0; at < f.slotBytes; at += 64) __builtin_prefetch(slot + at);
}
// getPage, then checks it as a node page (once per read); `wantLeaf` is 1 for
// a leaf, 0 for an internal page, -1 for either.
Page* getNode(KFile& f, uint32_t pgno, int wantLeaf, uint16_t cls);
// getNode of a leaf reached by a step along the leaf chain, forward or back
// (after the first such leaf found missing: kScanCluster reads, or the leaf
// alone in a file of more pages than the cache holds).
Page* getChainLeaf(KFile& f, uint32_t pgno, bool forward, uint16_t cls);
// The pages a walk of every leaf read from the file itself (scanLeaf):
// `count` pages from page `first`, and how many of them it used.
struct SCANBLOCK {
    std::vector<uint8_t> bytes;
    uint32_t first = 0, count = 0, used = 0;
    uint32_t last = 0;  // the leaf asked for before
};
// Leaf `pgno` of a walk along the whole chain (indexscan), checked as
// getChainLeaf checks it: from the cache where it is there (a page changed
// and not yet committed is there alone), else from the file through `block`
// without taking it into the cache, which a walk of a file larger than the
// cache would only empty of the pages other calls use. Null (the failure
// noted) where getChainLeaf fails.
const uint8_t* scanLeaf(KFile& f, uint32_t pgno, SCANBLOCK& block, uint16_t cls);
// Makes a cached page writable within the current call (undo image, dirty,
// journal record); a page found in order keeps that mark.
void touch(KFile& f, Page* p);
// A new page: the free-list head, else highest + 1; zeroed and writable.
Page* allocPage(KFile& f, uint16_t cls);
// Pushes a page on the free list.
void freePage(KFile& f, Page* p);
void setHeader(KFile& f, const Header& h);

// Starts and ends a call on a file. beginCall takes the per-call lock in the
// shared mode, rolls back a journal left by a dead writer, and rereads the
// header. endCall commits a successful mutating call (every call in the shared
// mode, every kKeyCommitCalls in the exclusive one) or undoes a failed one,
// trims the cache and drops the lock. Both return 1 or -1.
int beginCall(KFile& f, bool write, uint16_t cls);
int endCall(KFile& f, bool write, bool ok, uint16_t cls);
// A write hold (indexholdwrites): in the shared mode the first takes the
// exclusive lock as a changing call does and keeps it; the calls inside add
// to one batch, which the outermost release commits before the lock goes.
// In the exclusive mode a hold changes nothing. 1, or -1.
int holdWrites(KFile& f, uint16_t cls);
int releaseWrites(KFile& f, uint16_t cls);
// The attached data file's handle, or -1 when none is attached or the handle
// no longer names the file attached (it is then forgotten).
int attachedData(KFile& f);
// Writes every pending change of the file through the journal; `sync` also
// flushes the file to disk.
int commit(KFile& f, bool sync, uint16_t cls);
// Test shim: when >= 0, the number of commit writes (journal or page) that
// succeed before one fails; it then returns to -1.
extern int gFailCommitWrite;
// Test shim for a forked child: when set, a commit that writes a journal
// ends the process right after the journal and its first page write, as a
// writer killed in the middle of a commit (kDieBeforePages: before the
// first page write).
constexpr int kDieAfterPage = 1;
constexpr int kDieBeforePages = 2;
extern int gDieInCommit;
// Depth of the read holds (indexholdreads) this process has on.
extern int gReadHolds;
// Rolls back a journal beside the file, if one is there (the caller holds the
// exclusive lock). 1 done or none, -1.
// A journal that is not rolled back (stale or unsound) sets
// f.journalDropped and is removed, or with `keepDropped` left for the caller
// to remove once it has checked the file.
int recoverJournal(KFile& f, bool keepDropped = false);
// A journal as read from its file: sound when its header holds; then the
// key file it was written for (device and inode, and the change counter and
// stamp its commit set: kNoCounter, kNoStamp when it carries none), and its
// page records (number, old image of P bytes) whose checksums hold. The
// images point into the text parsed.
constexpr uint64_t kDataLengthUnknown = ~uint64_t(0);
constexpr uint64_t kNoCounter = ~uint64_t(0);
constexpr uint64_t kNoStamp = ~uint64_t(0);
struct JOURNALIMAGE {
    bool sound = false;
    uint32_t pageSize = 0;
    int64_t oldLength = 0;                     // the key file's length before the batch
    uint64_t dataLength = kDataLengthUnknown;  // the data file's, before the batch
    uint64_t counter = kNoCounter;
    uint64_t stamp = kNoStamp;
    platform::FileId id;
    std::vector<std::pair<uint32_t, const uint8_t*>> pages;
};
bool parseJournal(const std::string& text, JOURNALIMAGE& out);
// The checksum of a journal's header and records.
uint32_t journalChecksum(const uint8_t* p, size_t n);
// Whether a sound journal belongs to the key file `id` whose change counter
// is at the real path `counter` (so it is rolled back) rather than being
// stale: by the counter and stamp both carry; by device and inode, and the
// counter where the journal carries one, for a journal without a stamp.
// (The counter one short of the journal's, in the very file the journal
// names, is a move lost to a power cut: it belongs then too.)
bool journalBelongs(const JOURNALIMAGE& j, const platform::FileId& id, const std::string& counter);
// The committed data length kept in the change counter (kDataLengthUnknown
// when the counter has none).
uint64_t committedDataLength(const KFile& f);
// The same from the counter at its real path.
uint64_t committedDataLength(const std::string& counter);
// Cuts the attached data file back to the committed data length when it is
// longer (records of a writer that died before its commit). The caller holds
// the exclusive lock. False when the cut failed.
bool trimData(KFile& f);
// Takes the attached data file's length now as the one the committed keys
// name (KFile::dataBase); not known without a data file attached.
void noteDataBase(KFile& f);
// Whether the attached data file is shorter than the committed data length:
// cut by something other than a commit, so keys name records it no longer
// holds. The caller holds a lock on the key file, or holds none and no
// rollback can come between (a rollback lowers the committed length and
// then cuts the data file).
bool dataShort(KFile& f);
// The same for the data file `datafd` (-1: none, never short) of the key
// file whose change counter is at the real path `counter`.
bool dataShort(const std::string& counter, int datafd);
// Whether the key file whose journal and change counter are at the real
// paths `journal` and `counter` was cut off in the middle of a commit whose
// journal is gone (removed, or left out of a copy): the counter still marks
// that commit's pages as being written, and no journal can take them back.
// Its tree may hold part of the batch, and its data file records no key
// names, which no open can cut off (the counter names them). Read without a
// lock: the counter is read on both sides of the look for the journal, and
// a commit marks its pages only while its journal is there.
bool commitCutOff(const std::string& journal, const std::string& counter);
bool commitCutOff(const KFile& f);
// Marks the file as cut off in the middle of a commit whose journal is gone
// (commitCutOff, once no journal is beside it), with `dataLength` as its
// committed data length: the counter moved on, and its length, stamp and
// mark, in one synced write. False when the counter cannot be written (it
// is then as it was, or holds no mark).
bool markCutOff(KFile& f, uint64_t dataLength);
// Reads the change counter into f.seenCounter and marks the cache valid for
// it; false (cache not valid) when the counter is missing or unreadable.
bool rememberCounter(KFile& f);
// Advances the change counter before the file is changed (the caller holds
// the exclusive lock), creating it when missing, with the attached data
// file's length (or "not known") as the committed data length. False when it can be
// neither written nor removed, so the change must not be made.
bool advanceCounter(KFile& f);
// Advances the counter of a key file being made empty, with a committed
// data length of 0: an empty key file names no record, so whatever a data
// file attached to it holds before its first commit was appended by a
// writer that died before that commit.
bool advanceCounterEmpty(KFile& f);
// Reads and checks the header of page 0 into f.hdr and the file length into
// f.diskSize. 1, or -1 with class `cls` (code 2, 12, 13, or 23 for a file
// that ends before its highest page or goes on past it).
int loadHeader(KFile& f, uint16_t cls);
// Takes a lock on the file, waiting at most kLockWaitMs; drops it.
bool lockWait(KFile& f, platform::LockKind kind);
void unlock(KFile& f);
// Releases every cached page (the cache no longer matches any counter).
void dropPages(KFile& f);

// ---- Registry and cursors (keyfile.cpp) -------------------------------------

// A cursor's copy of the key of its entry: in place up to kInline bytes (the
// keys of the system's files are shorter), on the heap beyond. A step copies
// a key, so the short copy is a few word moves rather than a call.
class CursorKey {
public:
    const uint8_t* data() const { return len_ <= kInline ? small_ : big_.data(); }
    size_t size() const { return len_; }
    void clear() { len_ = 0; }
    void assign(const uint8_t* k, size_t n) {
        len_ = n;
        if (n > kInline) {
            big_.assign(k, k + n);
            return;
        }
        uint8_t* to = small_;
        for (; n >= 8; n -= 8, k += 8, to += 8) std::memcpy(to, k, 8);
        for (; n > 0; n--) *to++ = *k++;
    }

private:
    static constexpr size_t kInline = 64;
    uint8_t small_[kInline] = {};
    std::vector<uint8_t> big_;
    size_t len_ = 0;
};

struct Cursor {
    uint16_t gen = 1;
    bool used = false;
    KFile* file = nullptr;
    KeyCompare cmp = nullptr;
    int state = kKeyBeforeFirst;
    uint32_t page = 0;        // valid while version == file->version
    int slot = 0;
    uint64_t version = 0;
    CursorKey key;            // the entry the cursor stands on
    uint32_t recno = 0;
};

// The pool page size (0 without a pool), without touching the error words.
int poolPageSize();

// Test shim for a forked child: drops the library state inherited from the
// parent without writing or unlocking anything (the locks belong to the
// parent's open files, which the child shares).
void forgetAfterFork();

// ---- Tree (keyfile_tree.cpp) ---------------------------------------------------

// Compares the entry (a, alen, arec) with slot i of a node.
int compareEntry(KeyCompare cmp, const uint8_t* a, int alen, uint32_t arec, const uint8_t* d,
                 int i);
// Descends to the leaf for (key, recno) and gives the insertion slot there.
// Returns 1, or -1 (error words set with class `cls`).
int descend(KFile& f, KeyCompare cmp, const uint8_t* key, int len, uint32_t recno,
            uint16_t cls, uint32_t& leaf, int& slot);
int treeInsert(KFile& f, KeyCompare cmp, const uint8_t* key, int len, uint32_t recno,
               bool allowdup);
int treeDelete(KFile& f, KeyCompare cmp, const uint8_t* key, int len, uint32_t recno);
// Checks that the pages the tree names lie within the file's pages: the
// header's root and leaf ends and the root's children and links; with
// `whole` the children and links of every page of every level, for a file
// whose journal was found and not rolled back. Pages are read past the
// cache. A commit cut off in the middle and never rolled back can leave
// nodes that name pages it had yet to write; below the root, where no
// journal was dropped, such a page is refused where a call reads it
// (getPage, code 6 marked as damage). 1, or -1 (kErrKeyCut, or the read's
// error).
int checkReach(KFile& f, uint16_t cls, bool whole);

} // namespace store::kf
