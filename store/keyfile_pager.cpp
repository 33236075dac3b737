// Key files: the page cache, the per-call units, the rollback journal and
// the locks between processes.
//
// A call works on cached pages only. The first change of a page in a call
// saves its image for the call's undo; the first change in a batch (the pages
// changed since the last commit) copies its on-disk image into the batch's
// journal, kept in memory as it will be written. A
// commit writes the journal of those images, then the pages and the header,
// then removes the journal. Clean pages are trimmed after a call, dirty pages
// never before their commit.
//
// Journal ("<key file>-journal"), little-endian:
//
//   OFFSET SIZE DESCRIPTION
//      0    8   magic "TVKJRNL" 0x04
//      8    4   page size P
//     12    4   number of page records
//     16    8   length of the key file before the batch
//     24    8   device of the key file
//     32    8   inode of the key file
//     40    8   committed length of the data file before the batch (all
//               ones: not known)
//     48    8   the change counter as the batch's commit set it (all ones:
//               the file had no counter)
//     56    8   the stamp the batch's commit set beside the counter (all
//               ones: none)
//     64    4   checksum of bytes 0..63
//     68    4   zero
//     72        records: u32 page number, P bytes of its old image, u32
//               checksum of the number and the image
//
// Earlier formats are still read: magic ending 0x03 has a 64-byte header,
// without the stamp (the checksum of bytes 0..55 at 56, zero at 60); magic
// ending 0x02 a 56-byte header, without the counter either (the checksum of
// bytes 0..47 at 48, zero at 52); magic ending 0x01 a 48-byte header,
// without the data length either (the checksum of bytes 0..39 at 40, zero
// at 44).
//
// A journal belongs to the key file of its name beside it, wherever the
// folder lies now (a home copied to a backup or a new disk keeps its hot
// journal): it is the batch's own while the change counter beside the key
// file holds the value and the stamp the journal carries, since every
// commit and every rollback moves the counter on and writes a fresh stamp.
// The counter alone would not tell: two homes copied from one backup count
// up alike from the same value, and a journal carried from one into the
// other would be rolled back into a file it was never written for; the
// stamp is a random value no other file's commit repeats. A journal that
// carries no stamp (an earlier format) belongs only to the very file it
// names (device and inode), and by the counter where it carries one; one
// without a counter, or whose counter file cannot be read, falls back to
// the device and inode alone.
//
// Rolling back writes every record whose checksum holds back into the file
// and truncates the file to its old length; the data length goes into the
// change counter, so the records appended after it are cut off where the
// data file is next written (trimData). A journal whose header does not
// hold, or that belongs to another file (stale), was never followed by page
// writes of this file and is removed.
//
// A commit syncs the journal before the first page is overwritten, and the
// key file before the journal is removed, so neither a killed process nor a
// power cut leaves a torn tree.
//
// Change counter ("<key file>-counter"), little-endian:
//
//   OFFSET SIZE DESCRIPTION
//      0    8   counter
//      8    8   committed length of the data file whose records the key
//               file names (all ones, or the field missing: not known)
//     16    8   stamp: a random value each move of the counter writes
//               afresh (the field missing: none)
//
// Every commit advances it under the exclusive lock before the first byte of
// the journal or the key file is written, and so does a rollback and the
// emptying of the file by indexcreate (which commits a data length of 0: no
// key names a record yet). A new counter starts from a random value, so one
// deleted and made again does not repeat a value a process still remembers.
// The stamp tells the commits of two files apart whose counters stand at the
// same value (homes copied from one backup): a journal carries it, and
// belongs only where the counter holds it. A process in the shared mode
// reads the counter under its per-call lock: while it and the key file's
// size are as this process left them, no other process has begun a commit
// since, no journal can be waiting, and the cached pages and header are the
// file's. A counter that is missing, short or
// unreadable means "changed": everything is read afresh, so the counter only
// ever saves reads, never decides what is right. One that cannot be advanced
// is removed instead; a commit that can do neither fails before it writes.
//
// The data length is written by a commit of a file with its data file
// attached (indexattachdata): the data file's length at that moment, which
// covers every record a committed key names. It goes in after the journal is
// safe and before the first page is written, so it never names less than the
// file's keys need. Records past it were appended by a writer that died
// before its commit; the next writer cuts them off before it appends
// (trimData). A commit without the data file attached writes "not known",
// and nothing is cut until an attached commit writes a length again. A
// commit that fails cuts the records its batch appended off at once, back to
// the length it read from the counter before it began: on a full disk the
// counter itself may be what failed (and is removed), leaving no length for
// the next writer to cut back to.
#include "store/keyfile_internal.h"

#include "platform/paths.h"

#include <algorithm>
#include <new>
#include <random>

#include <unistd.h>

namespace store::kf {

KeyErrorWords gKeyErrors;

int fail(uint16_t errclass, uint16_t code, int line) {
    gKeyErrors.errclass = errclass;
    gKeyErrors.code = code;
    gKeyErrors.corruptLine = line;
    return -1;
}

void setFileStatus(uint16_t status) { gKeyErrors.filestatus = status; }

// ---- Header ------------------------------------------------------------------

uint16_t headerCheck(const uint8_t* in) {
    uint16_t x = 0;
    for (int i = 0; i < 12; i++) x ^= rd16(in + 2 * i);
    return x;
}

void encodeHeader(const Header& h, uint8_t* out) {
    wr16(out, h.pageSize);
    wr32(out + 2, h.root);
    wr32(out + 6, h.highest);
    wr32(out + 10, h.firstLeaf);
    wr32(out + 14, h.lastLeaf);
    wr32(out + 18, h.freeHead);
    wr16(out + 22, h.levels);
    wr16(out + 24, headerCheck(out));
}

void decodeHeader(const uint8_t* in, Header& h) {
    h.pageSize = rd16(in);
    h.root = rd32(in + 2);
    h.highest = rd32(in + 6);
    h.firstLeaf = rd32(in + 10);
    h.lastLeaf = rd32(in + 14);
    h.freeHead = rd32(in + 18);
    h.levels = rd16(in + 22);
}

int loadHeader(KFile& f, uint16_t cls) {
    f.diskSize = platform::fileSize(f.fd);
    uint8_t buf[kHeaderBytes] = {};
    if (f.diskSize < 2 || platform::readAt(f.fd, buf, 2, 0) != 2) return fail(cls, kErrOpen);
    int pageSize = rd16(buf);
    if (pageSize > poolPageSize()) return fail(cls, kErrPageTooLarge);
    if (pageSize < kMinPageSize) return fail(cls, kErrOpen, __LINE__);
    if (f.diskSize == 2) {
        // Only the page-size word: a file whose creator never wrote its
        // header page. It holds an empty tree.
        f.hdr = Header{};
        f.hdr.pageSize = uint16_t(pageSize);
        f.hdrDirty = true;
        return 1;
    }
    if (f.diskSize < kHeaderBytes || platform::readAt(f.fd, buf, kHeaderBytes, 0) != kHeaderBytes)
        return fail(cls, kErrOpen);
    if (headerCheck(buf) != rd16(buf + 24)) return fail(kClassHeaderLoad, kErrCheckWord);
    Header h;
    decodeHeader(buf, h);
    if (h.levels > kMaxLevels || (h.root == 0) != (h.levels == 0))
        return fail(kClassHeaderLoad, kErrCheckWord, __LINE__);
    // Every commit leaves each page up to the highest one in the file: a
    // file ending before it was cut by something else, and its tree cannot
    // be walked whole.
    if (f.diskSize < (int64_t(h.highest) + 1) * h.pageSize) return fail(cls, kErrKeyCut, __LINE__);
    // Nor does a commit leave pages past it: pages there were written by a
    // commit cut off before its header, whose journal never rolled it back,
    // and nodes of that commit may name them.
    if (f.diskSize > (int64_t(h.highest) + 1) * h.pageSize) return fail(cls, kErrKeyCut, __LINE__);
    if (f.hdr.pageSize != h.pageSize) dropPages(f);
    f.hdr = h;
    f.hdrDirty = false;
    return 1;
}

// ---- Node check ------------------------------------------------------------------

namespace {

// The slots of a node of `count` slots `Size` bytes apart: each key's text
// begins where the one before ended (a slot giving the offset and length of
// the one before shares its text), and the last ends at the page's end; an
// internal node's slots each name a child. 0, or the line of the check a
// slot failed. A slot's offset and length are taken as one word (offset in
// its low half): a slot that shares its text is the word of the one before.
template <int Size, bool Leaf> int checkSlots(const uint8_t* slot, int count, int keyStart, int pageSize) {
    uint32_t expect = uint32_t(keyStart);
    uint32_t before = count > 0 ? ~rd32(slot) : 0;  // the first slot shares no text
    for (const uint8_t* end = slot + size_t(count) * Size; slot < end; slot += Size) {
        const uint32_t word = rd32(slot);
        if (word != before) {
            if ((word & 0xFFFF) != expect) return __LINE__;
            expect += word >> 16;
            if (expect > uint32_t(pageSize)) return __LINE__;
            before = word;
        }
        if (!Leaf && rd32(slot + 8) == 0) return __LINE__;
    }
    return expect != uint32_t(pageSize) ? __LINE__ : 0;
}

} // namespace

int checkNode(const uint8_t* d, int pageSize) {
    bool leaf = nodeIsLeaf(d);
    int count = nodeCount(d);
    int keyStart = nodeKeyStart(d);
    int ss = slotSize(leaf);
    if (!leaf && nodeLeftmost(d) == 0) return __LINE__;
    if (count > (pageSize - kNodeHeader) / ss) return __LINE__;
    if (keyStart < kNodeHeader + count * ss || keyStart > pageSize) return __LINE__;
    return leaf ? checkSlots<kLeafSlot, true>(d + kNodeHeader, count, keyStart, pageSize)
                : checkSlots<kInnerSlot, false>(d + kNodeHeader, count, keyStart, pageSize);
}

// ---- Cache -------------------------------------------------------------------

static Page* cached(KFile& f, uint32_t pgno) {
    return pgno < f.pages.size() ? f.pages[pgno] : nullptr;
}

// The clean pages the file's cache keeps: every page of a file of at most
// kCacheWholeFile pages, else its limit.
static size_t pageBudget(const KFile& f) {
    return f.hdr.highest < kCacheWholeFile ? std::max(f.cacheLimit, kCacheWholeFile) : f.cacheLimit;
}

// Slabs of pages dropped from a cache (dropPages), kept for the pages any
// file reads next: memory fresh from the system costs a page fault for
// every 4096 bytes, more than reading the pages into it. At most a full
// cache's worth is kept, of one slot size.
namespace {
struct SLABPOOL {
    size_t slotBytes = 0;
    std::vector<std::unique_ptr<uint8_t[]>> slabs;
};
SLABPOOL gSlabPool;
constexpr size_t kPoolSlabs = kCachePages / kSlabPages;
} // namespace

// A free page slot: a spare one, else the next of the open slab for the
// kind of page (`inner` for a page not a leaf). A slot holds the Page and,
// 16-byte aligned after it, its P bytes (left as they were: every caller
// fills them).
static Page* takeSlot(KFile& f, bool inner) {
    if (!f.spare.empty()) {
        Page* p = f.spare.back();
        f.spare.pop_back();
        return p;
    }
    constexpr size_t head = kSlotHead;
    if (f.slabs.empty()) f.slotBytes = head + (size_t(f.hdr.pageSize) + 15) / 16 * 16;
    size_t& open = f.openSlab[inner];
    size_t& used = f.openUsed[inner];
    if (open == KFile::kNoSlab || used == kSlabPages) {
        if (gSlabPool.slotBytes == f.slotBytes && !gSlabPool.slabs.empty()) {
            f.slabs.push_back(std::move(gSlabPool.slabs.back()));
            gSlabPool.slabs.pop_back();
        } else {
            f.slabs.emplace_back(new uint8_t[kSlabPages * f.slotBytes]);
        }
        open = f.slabs.size() - 1;
        used = 0;
    }
    uint8_t* slot = f.slabs[open].get() + used++ * f.slotBytes;
    Page* p = new (slot) Page;
    p->data = slot + head;
    return p;
}

static Page* addPage(KFile& f, uint32_t pgno, bool inner = false) {
    if (pgno >= f.pages.size()) f.pages.resize(size_t(pgno) + 1 + f.pages.size() / 4, nullptr);
    Page* p = takeSlot(f, inner);
    uint8_t* data = p->data;
    *p = Page{};
    p->pgno = pgno;
    p->data = data;
    p->lastUse = ++f.useTick;
    f.pages[pgno] = p;
    f.cached++;
    return p;
}

static void removePage(KFile& f, uint32_t pgno) {
    if (pgno < f.pages.size() && f.pages[pgno]) {
        f.spare.push_back(f.pages[pgno]);
        f.pages[pgno] = nullptr;
        f.cached--;
    }
}

// Reads the pages around a missing page that are missing too, within the
// aligned block of `cluster` bytes, in one read and caches them: leaves and
// their neighbours are often read one after another. Pages cached already
// are not read again.
// The pages of the aligned block of `cluster` bytes around page `pgno`
// that the file holds: `start` to `end` (page 0, the header, never).
static void blockAround(const KFile& f, uint32_t pgno, int64_t cluster, uint32_t& start, uint32_t& end) {
    const int64_t P = f.hdr.pageSize;
    const uint32_t per = uint32_t(std::max<int64_t>(1, cluster / P));
    start = std::max<uint32_t>(1, pgno - pgno % per);
    end = uint32_t(std::min<uint64_t>({uint64_t(start) + per - 1, f.hdr.highest, uint64_t(f.diskSize / P) - 1}));
}

static Page* readCluster(KFile& f, uint32_t pgno, uint16_t cls, int64_t cluster) {
    int64_t P = f.hdr.pageSize;
    uint32_t start = 0, end = 0;
    blockAround(f, pgno, cluster, start, end);
    uint32_t first = pgno, last = pgno;
    while (first > start && !cached(f, first - 1)) first--;
    while (last < end && !cached(f, last + 1)) last++;
    size_t n = size_t(last - first + 1) * size_t(P);
    std::vector<uint8_t>& buf = f.readBuf;
    buf.resize(n);
    if (platform::readAt(f.fd, buf.data(), n, first * P) != int64_t(n)) {
        setFileStatus(4);
        fail(cls, kErrRead);
        return nullptr;
    }
    for (uint32_t q = first; q <= last; q++) {
        const uint8_t* image = buf.data() + size_t(q - first) * size_t(P);
        Page* p = addPage(f, q, !nodeIsLeaf(image));
        std::memcpy(p->data, image, size_t(P));
    }
    return cached(f, pgno);
}

// Whether page `pgno`, not cached, can be read from the file. A page past
// the header's last one, or past the file's end, was never written by a
// commit the header took in: a node naming it was left by a commit cut off
// and never rolled back. The open reads only the header and the root, so
// this is where the rest of the tree is checked: the page cannot be read,
// and the place marks it as damage.
static bool pageInFile(const KFile& f, uint32_t pgno, uint16_t cls) {
    if (pgno == 0) {
        fail(cls, kErrChildZero, __LINE__);
        return false;
    }
    const int64_t P = f.hdr.pageSize;
    if (pgno > f.hdr.highest || int64_t(pgno) * P + P > f.diskSize) {
        fail(cls, kErrRead, __LINE__);
        return false;
    }
    return true;
}

static Page* loadPage(KFile& f, uint32_t pgno, uint16_t cls, int64_t cluster) {
    if (Page* p = pgno == 0 ? nullptr : cached(f, pgno)) {
        p->lastUse = ++f.useTick;
        return p;
    }
    return pageInFile(f, pgno, cls) ? readCluster(f, pgno, cls, cluster) : nullptr;
}

Page* getPage(KFile& f, uint32_t pgno, uint16_t cls) { return loadPage(f, pgno, cls, kReadCluster); }

// Whether every page a node names (its neighbours, its children) lies
// within the file: a link past the highest page is damage, met where the
// page is read rather than where a later step would follow the link (a
// writer would otherwise split or join pages through it).
static bool linksWithin(const uint8_t* d, uint32_t highest) {
    if (nodePrev(d) > highest || nodeNext(d) > highest) return false;
    if (nodeIsLeaf(d)) return true;
    if (nodeLeftmost(d) > highest) return false;
    for (int i = 0, n = nodeCount(d); i < n; i++)
        if (slotChild(d, i) > highest) return false;
    return true;
}

// Whether the node page `d` checks (its slots, its links within the file);
// a failure is noted.
static bool nodeSound(const KFile& f, const uint8_t* d, uint16_t cls) {
    if (int line = checkNode(d, f.hdr.pageSize)) {
        fail(cls, kErrRead, line);
        return false;
    }
    if (!linksWithin(d, f.hdr.highest)) {
        fail(cls, kErrRead, __LINE__);
        return false;
    }
    return true;
}

// Whether the node page `d` is of the kind asked for (`wantLeaf` as getNode
// takes it); a failure is noted.
static bool nodeKind(const uint8_t* d, int wantLeaf, uint16_t cls) {
    if (wantLeaf >= 0 && nodeIsLeaf(d) != (wantLeaf == 1)) {
        fail(cls, kErrRead, __LINE__);
        return false;
    }
    return true;
}

static Page* checkedNode(Page* p, KFile& f, int wantLeaf, uint16_t cls) {
    if (!p) return nullptr;
    if (!p->checked) {
        if (!nodeSound(f, p->data, cls)) return nullptr;
        p->checked = 1;
    }
    return nodeKind(p->data, wantLeaf, cls) ? p : nullptr;
}

Page* getNode(KFile& f, uint32_t pgno, int wantLeaf, uint16_t cls) {
    return checkedNode(getPage(f, pgno, cls), f, wantLeaf, cls);
}

Page* getChainLeaf(KFile& f, uint32_t pgno, bool forward, uint16_t cls) {
    // A block read with a leaf pays only when its other pages stay cached
    // until the walk reaches them: the leaves of a chain lie anywhere in the
    // file, and in a file of more pages than the cache holds the trim drops
    // most of them first, so each later miss would read a block again. There
    // a walk reads each missing leaf alone.
    int64_t cluster = kReadCluster;
    if (!cached(f, pgno) && ++f.chainMisses >= 2) cluster = f.hdr.highest <= pageBudget(f) ? kScanCluster : 1;
    Page* p = checkedNode(loadPage(f, pgno, cls, cluster), f, 1, cls);
    // The two leaves after it in the walk's direction, when cached, are
    // brought into the processor's cache while the entries of this one are
    // taken: the next was asked for at the step before, so its link to the
    // one after is there to read, and a leaf's bytes have two leaves' worth
    // of steps to arrive.
    if (p) {
        auto link = [forward](const uint8_t* d) { return forward ? nodeNext(d) : nodePrev(d); };
        uint32_t after = link(p->data);
        if (const Page* q = cached(f, after)) {
            prefetchPage(f, after);
            uint32_t further = link(reinterpret_cast<const uint8_t*>(q) + kSlotHead);
            prefetchPage(f, further);
        }
    }
    return p;
}

const uint8_t* scanLeaf(KFile& f, uint32_t pgno, SCANBLOCK& block, uint16_t cls) {
    const uint32_t before = block.last;
    block.last = pgno;
    if (Page* p = pgno == 0 ? nullptr : cached(f, pgno)) {
        p->lastUse = ++f.useTick;
        p = checkedNode(p, f, 1, cls);
        return p ? p->data : nullptr;
    }
    if (!pageInFile(f, pgno, cls)) return nullptr;
    const int64_t P = f.hdr.pageSize;
    if (pgno - block.first >= block.count) {
        // The aligned block around the leaf while the leaves lie close
        // together (the last block served more than one, or the walk steps
        // to the next page); where they lie anywhere, the leaf alone.
        uint32_t start = pgno, end = pgno;
        if (block.used > 1 || pgno == before + 1) blockAround(f, pgno, kScanCluster, start, end);
        const size_t n = size_t(end - start + 1) * size_t(P);
        block.bytes.resize(n);
        block.count = 0;
        if (platform::readAt(f.fd, block.bytes.data(), n, int64_t(start) * P) != int64_t(n)) {
            setFileStatus(4);
            fail(cls, kErrRead);
            return nullptr;
        }
        block.first = start;
        block.count = end - start + 1;
        block.used = 0;
    }
    block.used++;
    const uint8_t* d = block.bytes.data() + size_t(pgno - block.first) * size_t(P);
    return nodeSound(f, d, cls) && nodeKind(d, 1, cls) ? d : nullptr;
}

constexpr size_t kJournalHeader = 72;

// Adds a journal record of page `pgno` with its on-disk image to the batch's
// journal (its checksum is filled in by the commit).
static void journalPage(KFile& f, uint32_t pgno, const uint8_t* image) {
    size_t P = f.hdr.pageSize;
    auto& j = f.journalBuf;
    if (j.empty()) j.resize(kJournalHeader);
    size_t at = j.size();
    j.resize(at + P + 8);
    wr32(&j[at], pgno);
    std::memcpy(&j[at + 4], image, P);
}

void touch(KFile& f, Page* p) {
    size_t P = f.hdr.pageSize;
    if (p->undoCall != f.callSerial) {
        size_t at = f.undoData.size();
        f.undoData.insert(f.undoData.end(), p->data, p->data + P);
        f.undo.push_back({p->pgno, false, p->dirty, at});
        p->undoCall = f.callSerial;
    }
    if (!p->dirty) {
        p->dirty = true;
        f.dirty.push_back(p->pgno);
        // The first change in the batch: the page is as the disk holds it.
        // (A page a failed call made clean again and a later one changes
        // again gets a second record of the same image.)
        if (int64_t(p->pgno + 1) * int64_t(P) <= f.diskSize) journalPage(f, p->pgno, p->data);
    }
    // Sound as the tree code writes it; an entry put in or taken out where
    // the search placed it keeps a page in order (a page written anew from
    // a list is marked by its writer).
    if (p->checked != kPageInOrder) p->checked = 1;
}

void setHeader(KFile& f, const Header& h) {
    if (!(h == f.hdr)) {
        f.hdr = h;
        f.hdrDirty = true;
    }
}

Page* allocPage(KFile& f, uint16_t cls) {
    Header h = f.hdr;
    int P = h.pageSize;
    if (h.freeHead) {
        Page* p = getPage(f, h.freeHead, cls);
        if (!p) return nullptr;
        uint8_t* d = p->data;
        // A page on the free list has a zero first word; anything else means
        // the list runs into a live page.
        if (rd32(d) != 0 || rd32(d + 4) == h.freeHead) {
            fail(cls, kErrAllocate, __LINE__);
            return nullptr;
        }
        touch(f, p);
        h.freeHead = rd32(d + 4);
        std::memset(d, 0, size_t(P));
        setHeader(f, h);
        return p;
    }
    if (h.highest == 0xFFFFFFFFu) {
        fail(cls, kErrAllocate);
        return nullptr;
    }
    uint32_t pgno = h.highest + 1;
    removePage(f, pgno);
    Page* p = addPage(f, pgno);
    std::memset(p->data, 0, size_t(P));
    f.undo.push_back({pgno, true, false, 0});
    p->undoCall = f.callSerial;
    p->dirty = true;
    p->checked = 1;
    f.dirty.push_back(pgno);
    h.highest = pgno;
    setHeader(f, h);
    return p;
}

void freePage(KFile& f, Page* p) {
    touch(f, p);
    uint8_t* d = p->data;
    std::memset(d, 0, f.hdr.pageSize);
    wr32(d + 4, f.hdr.freeHead);
    p->checked = 0;
    Header h = f.hdr;
    h.freeHead = p->pgno;
    setHeader(f, h);
}

void dropPages(KFile& f) {
    f.pages.clear();
    f.cached = 0;
    if (gSlabPool.slabs.empty()) gSlabPool.slotBytes = f.slotBytes;
    while (!f.slabs.empty() && gSlabPool.slotBytes == f.slotBytes && gSlabPool.slabs.size() < kPoolSlabs) {
        gSlabPool.slabs.push_back(std::move(f.slabs.back()));
        f.slabs.pop_back();
    }
    f.slabs.clear();
    f.openSlab[0] = f.openSlab[1] = KFile::kNoSlab;
    f.openUsed[0] = f.openUsed[1] = 0;
    f.spare.clear();
    f.dirty.clear();
    f.journalBuf.clear();
    f.version++;
    f.cacheValid = false;
}

// Keeps the cache under its limit, dropping the clean pages used longest ago.
static void trimCacheNow(KFile& f) {
    std::vector<std::pair<uint64_t, uint32_t>> clean;
    for (auto& p : f.pages)
        if (p && !p->dirty) clean.push_back({p->lastUse, p->pgno});
    size_t drop = std::min(clean.size(), f.cached - pageBudget(f) * 3 / 4);
    std::nth_element(clean.begin(), clean.begin() + drop, clean.end());
    for (size_t i = 0; i < drop; i++) removePage(f, clean[i].second);
}

static void trimCache(KFile& f) {
    if (f.cached > pageBudget(f)) trimCacheNow(f);
}

// ---- Locks -------------------------------------------------------------------

// The wait is a queued request (platform::lockFileTimed), woken as the holder
// lets go, rather than tries some milliseconds apart that a writer locking
// again at once (as between its units) could miss for the whole wait.
bool lockWait(KFile& f, platform::LockKind kind) {
    if (f.lockHeld == kind) return true;
    if (f.lockHeld) unlock(f);
    if (!platform::lockFileTimed(f.fd, kind, kLockWaitMs)) return false;
    f.lockHeld = kind;
    return true;
}

void unlock(KFile& f) {
    if (f.lockHeld) platform::unlockFile(f.fd);
    f.lockHeld = 0;
    f.readHeld = false;
}

// ---- Journal -----------------------------------------------------------------

constexpr size_t kJournalHeaderV1 = 48;
constexpr size_t kJournalHeaderV2 = 56;
constexpr size_t kJournalHeaderV3 = 64;
constexpr char kJournalMagic[8] = {'T', 'V', 'K', 'J', 'R', 'N', 'L', 4};

// Checksums of K runs of n bytes each, eight bytes at a time, the runs
// side by side through the chain of multiplies (K > 1 overlaps their
// latency; each run gives what it gives alone).
template <int K>
static void checksumLanes(const uint8_t* const* p, size_t n, uint32_t* out) {
    uint64_t h[K];
    for (int k = 0; k < K; k++) h[k] = 0x9E3779B97F4A7C15ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < K; k++) {
            uint64_t w;
            std::memcpy(&w, p[k] + i, 8);
            h[k] = (h[k] ^ w) * 0x100000001B3ull;
            h[k] ^= h[k] >> 29;
        }
    for (; i < n; i++)
        for (int k = 0; k < K; k++) h[k] = (h[k] ^ p[k][i]) * 0x100000001B3ull;
    for (int k = 0; k < K; k++) out[k] = uint32_t(h[k] ^ (h[k] >> 32));
}

// A checksum of journal records.
static uint32_t checksum(const uint8_t* p, size_t n) {
    uint32_t out;
    checksumLanes<1>(&p, n, &out);
    return out;
}

uint32_t journalChecksum(const uint8_t* p, size_t n) { return checksum(p, n); }

// Fills in the checksum of each of `count` journal records of page size P
// (the checksum of its number and image, after them), four at a time.
static void checksumRecords(uint8_t* records, size_t count, size_t P) {
    const size_t rec = P + 8, n = P + 4;
    size_t r = 0;
    for (; r + 4 <= count; r += 4) {
        const uint8_t* p[4];
        uint32_t sums[4];
        for (int k = 0; k < 4; k++) p[k] = records + (r + size_t(k)) * rec;
        checksumLanes<4>(p, n, sums);
        for (int k = 0; k < 4; k++) wr32(records + (r + size_t(k)) * rec + n, sums[k]);
    }
    for (; r < count; r++) {
        uint8_t* p = records + r * rec;
        wr32(p + n, checksum(p, n));
    }
}

static void wr64(uint8_t* p, uint64_t v) {
    wr32(p, uint32_t(v));
    wr32(p + 4, uint32_t(v >> 32));
}
static uint64_t rd64(const uint8_t* p) { return rd32(p) | (uint64_t(rd32(p + 4)) << 32); }

// ---- Change counter ------------------------------------------------------------

constexpr size_t kCounterBytes = 8;
constexpr size_t kCounterDataBytes = 16;
constexpr size_t kCounterStampBytes = 24;
// After the stamp, the commit mark: the stamp of the commit whose pages are
// being written, set once its journal is out and cleared (kNoStamp) once its
// pages are on the disk, before the journal goes. A mark that is not the
// counter's own stamp (an older counter has none) tells of no commit.
constexpr size_t kCounterMarkBytes = 32;

// A fresh random value: a new counter's first, and every move's stamp.
static uint64_t freshRandom() {
    static std::random_device rd;
    uint64_t value;
    do {
        value = (uint64_t(rd()) << 32) ^ rd();
    } while (value == kNoStamp);
    return value;
}

// The change counter at its real path, or false when it cannot be read.
static bool readCounter(const std::string& counter, uint64_t& value) {
    int fd = platform::openRealFile(counter, platform::kOpenRead);
    if (fd < 0) return false;
    uint8_t b[kCounterBytes];
    bool ok = platform::readAt(fd, b, kCounterBytes, 0) == int64_t(kCounterBytes);
    platform::closeFile(fd);
    if (ok) value = rd64(b);
    return ok;
}

// The same with the stamp beside it (kNoStamp when the counter has none).
static bool readCounter(const std::string& counter, uint64_t& value, uint64_t& stamp) {
    int fd = platform::openRealFile(counter, platform::kOpenRead);
    if (fd < 0) return false;
    uint8_t b[kCounterStampBytes];
    const int64_t got = platform::readAt(fd, b, kCounterStampBytes, 0);
    platform::closeFile(fd);
    if (got < int64_t(kCounterBytes)) return false;
    value = rd64(b);
    stamp = got == int64_t(kCounterStampBytes) ? rd64(b + 16) : kNoStamp;
    return true;
}

bool rememberCounter(KFile& f) {
    f.cacheValid = readCounter(f.counter, f.seenCounter);
    return f.cacheValid;
}

uint64_t committedDataLength(const KFile& f) { return committedDataLength(f.counter); }

uint64_t committedDataLength(const std::string& counter) {
    int fd = platform::openRealFile(counter, platform::kOpenRead);
    if (fd < 0) return kDataLengthUnknown;
    uint8_t b[kCounterDataBytes];
    bool ok = platform::readAt(fd, b, kCounterDataBytes, 0) == int64_t(kCounterDataBytes);
    platform::closeFile(fd);
    return ok ? rd64(b + 8) : kDataLengthUnknown;
}

// Writes the next counter value with `dataLength` after it (kKeepDataLength:
// the length it held) and a fresh stamp; `previous` gets the data length the
// counter held (not known when it had none).
constexpr uint64_t kKeepDataLength = kDataLengthUnknown - 1;
static bool writeCounter(KFile& f, uint64_t dataLength, uint64_t* previous) {
    f.cacheValid = false;
    if (previous) *previous = kDataLengthUnknown;
    int fd = platform::openRealFile(f.counter, platform::kOpenReadWrite);
    if (fd >= 0) {
        uint8_t b[kCounterStampBytes];
        int64_t got = platform::readAt(fd, b, kCounterDataBytes, 0);
        uint64_t next, held = kDataLengthUnknown;
        if (got >= int64_t(kCounterBytes)) {
            next = rd64(b) + 1;
            if (got == int64_t(kCounterDataBytes)) held = rd64(b + 8);
        } else {
            next = freshRandom();
        }
        if (previous) *previous = held;
        if (dataLength == kKeepDataLength) dataLength = held;
        const uint64_t stamp = freshRandom();
        wr64(b, next);
        wr64(b + 8, dataLength);
        wr64(b + 16, stamp);
        bool ok = platform::writeAt(fd, b, kCounterStampBytes, 0) == int64_t(kCounterStampBytes);
        platform::closeFile(fd);
        if (ok) {
            f.seenCounter = next;
            f.seenStamp = stamp;
            f.cacheValid = true;
            return true;
        }
    }
    // Readers take a missing counter as a change.
    return !platform::realFileExists(f.counter) || platform::deleteFile(f.counter);
}

int attachedData(KFile& f) {
    if (f.dataFd < 0) return -1;
    platform::FileId id;
    if (!platform::fileId(f.dataFd, id) || id.device != f.dataId.device ||
        id.inode != f.dataId.inode) {
        // The handle was closed (and its number may name another file now).
        f.dataFd = -1;
        return -1;
    }
    return f.dataFd;
}

// Puts a new committed data length into the counter without advancing it.
static bool writeCounterData(KFile& f, uint64_t dataLength) {
    int fd = platform::openRealFile(f.counter, platform::kOpenReadWrite);
    if (fd < 0) return !platform::realFileExists(f.counter);  // none: nothing is ever cut
    uint8_t b[8];
    wr64(b, dataLength);
    bool ok = platform::writeAt(fd, b, 8, int64_t(kCounterBytes)) == 8;
    platform::closeFile(fd);
    return ok;
}

// The attached data file's length now, or not known when none is attached.
static uint64_t dataLengthNow(KFile& f) {
    int fd = attachedData(f);
    int64_t n = fd < 0 ? -1 : platform::fileSize(fd);
    return n < 0 ? kDataLengthUnknown : uint64_t(n);
}

bool advanceCounter(KFile& f) { return writeCounter(f, dataLengthNow(f), nullptr); }

bool advanceCounterEmpty(KFile& f) { return writeCounter(f, 0, nullptr); }

void noteDataBase(KFile& f) { f.dataBase = dataLengthNow(f); }

bool trimData(KFile& f) {
    int fd = attachedData(f);
    if (fd < 0) return true;
    uint64_t committed = committedDataLength(f);
    int64_t now = platform::fileSize(fd);
    if (committed == kDataLengthUnknown || now < 0 || uint64_t(now) <= committed) return true;
    return platform::truncateFile(fd, int64_t(committed));
}

bool dataShort(const std::string& counter, int datafd) {
    if (datafd < 0) return false;
    // The committed length first: a commit between the two readings only
    // lengthens the data file past it.
    const uint64_t committed = committedDataLength(counter);
    const int64_t now = platform::fileSize(datafd);
    return committed != kDataLengthUnknown && now >= 0 && uint64_t(now) < committed;
}

bool dataShort(KFile& f) { return dataShort(f.counter, attachedData(f)); }

// Sets the commit mark to `mark` (the counter's stamp: pages being written;
// kNoStamp: none), in the same write as a new committed data length when
// one is given (kKeepDataLength: none), so that no counter names a batch's
// records without marking its pages. A counter this process could not write
// keeps no stamp for a mark to match: there is nothing to mark.
static bool markCommit(KFile& f, uint64_t mark, uint64_t dataLength = kKeepDataLength, bool sync = false) {
    if (!f.cacheValid || f.seenStamp == kNoStamp)
        return dataLength == kKeepDataLength || writeCounterData(f, dataLength);
    int fd = platform::openRealFile(f.counter, platform::kOpenReadWrite);
    if (fd < 0) return !platform::realFileExists(f.counter);
    uint8_t b[24];
    wr64(b, dataLength);
    wr64(b + 8, f.seenStamp);
    wr64(b + 16, mark);
    const bool whole = dataLength != kKeepDataLength;
    const uint8_t* from = whole ? b : b + 16;
    const size_t n = whole ? 24 : 8;
    bool ok = platform::writeAt(fd, from, n, int64_t(kCounterMarkBytes - n)) == int64_t(n) &&
              (!sync || platform::syncFile(fd));
    platform::closeFile(fd);
    return ok;
}

// The counter's stamp when its mark matches it (a commit's pages being
// written), else kNoStamp.
static uint64_t markedStamp(const std::string& counter) {
    int fd = platform::openRealFile(counter, platform::kOpenRead);
    if (fd < 0) return kNoStamp;
    uint8_t b[kCounterMarkBytes];
    const bool whole = platform::readAt(fd, b, kCounterMarkBytes, 0) == int64_t(kCounterMarkBytes);
    platform::closeFile(fd);
    return whole && rd64(b + 24) == rd64(b + 16) ? rd64(b + 16) : kNoStamp;
}

bool commitCutOff(const std::string& journal, const std::string& counter) {
    // A live writer's commit marks its pages only while its journal is
    // there, and a stamp is marked once: the same mark on both sides of a
    // look that found no journal was never a live commit's.
    const uint64_t before = markedStamp(counter);
    return before != kNoStamp && !platform::realFileExists(journal) && markedStamp(counter) == before;
}

bool commitCutOff(const KFile& f) { return commitCutOff(f.journal, f.counter); }

bool markCutOff(KFile& f, uint64_t dataLength) {
    f.cacheValid = false;
    const int fd = platform::openRealFile(f.counter, platform::kOpenReadWrite);
    if (fd < 0) return false;
    uint8_t b[kCounterMarkBytes];
    const int64_t got = platform::readAt(fd, b, kCounterBytes, 0);
    const uint64_t stamp = freshRandom();
    wr64(b, got == int64_t(kCounterBytes) ? rd64(b) + 1 : freshRandom());
    wr64(b + 8, dataLength);
    wr64(b + 16, stamp);
    wr64(b + 24, stamp);
    const bool ok = platform::writeAt(fd, b, kCounterMarkBytes, 0) == int64_t(kCounterMarkBytes) &&
                    platform::syncFile(fd);
    platform::closeFile(fd);
    return ok;
}

// ---- Rollback ------------------------------------------------------------------

bool parseJournal(const std::string& text, JOURNALIMAGE& out) {
    out = JOURNALIMAGE{};
    const uint8_t* b = reinterpret_cast<const uint8_t*>(text.data());
    if (text.size() < kJournalHeaderV1 || std::memcmp(b, kJournalMagic, 7) != 0) return false;
    size_t header;
    if (b[7] == 4 && text.size() >= kJournalHeader && checksum(b, 64) == rd32(b + 64)) {
        header = kJournalHeader;
        out.dataLength = rd64(b + 40);
        out.counter = rd64(b + 48);
        out.stamp = rd64(b + 56);
    } else if (b[7] == 3 && text.size() >= kJournalHeaderV3 && checksum(b, 56) == rd32(b + 56)) {
        header = kJournalHeaderV3;
        out.dataLength = rd64(b + 40);
        out.counter = rd64(b + 48);
    } else if (b[7] == 2 && text.size() >= kJournalHeaderV2 && checksum(b, 48) == rd32(b + 48)) {
        header = kJournalHeaderV2;
        out.dataLength = rd64(b + 40);
    } else if (b[7] == 1 && checksum(b, 40) == rd32(b + 40)) {
        header = kJournalHeaderV1;
    } else {
        return false;
    }
    out.id.device = rd64(b + 24);
    out.id.inode = rd64(b + 32);
    uint32_t P = rd32(b + 8);
    if (P < uint32_t(kMinPageSize) || P > 65535) return false;
    out.pageSize = P;
    out.oldLength = int64_t(rd64(b + 16));
    uint32_t count = rd32(b + 12);
    size_t rec = P + 8;
    for (uint32_t i = 0; i < count; i++) {
        size_t at = header + size_t(i) * rec;
        if (at + rec > text.size()) break;
        if (checksum(b + at, P + 4) != rd32(b + at + 4 + P)) continue;
        out.pages.push_back({rd32(b + at), b + at + 4});
    }
    out.sound = true;
    return true;
}

bool journalBelongs(const JOURNALIMAGE& j, const platform::FileId& id, const std::string& counter) {
    const bool sameFile = j.id.device == id.device && j.id.inode == id.inode;
    uint64_t now = 0, stamp = kNoStamp;
    if (j.counter == kNoCounter || !readCounter(counter, now, stamp)) return sameFile;
    // The counter moves on, unsynced, before the batch's journal is written
    // and synced: a power cut can lose that write and keep the journal,
    // leaving the counter of the very file the journal names one short.
    if (sameFile && now + 1 == j.counter) return true;
    // Two homes copied from one backup reach the same counter values: the
    // stamp tells the commit this journal was written for from the other
    // home's. A journal without one belongs to the very file it names.
    if (now != j.counter) return false;
    return j.stamp == kNoStamp ? sameFile : stamp == j.stamp;
}

int recoverJournal(KFile& f, bool keepDropped) {
    if (!platform::realFileExists(f.journal)) return 1;
    std::string j;
    if (!platform::readWholeFile(f.journal, j)) return -1;
    JOURNALIMAGE image;
    if (parseJournal(j, image) && journalBelongs(image, f.id, f.counter)) {
        uint32_t P = image.pageSize;
        for (const auto& [pgno, bytes] : image.pages)
            if (platform::writeAt(f.fd, bytes, P, int64_t(pgno) * P) != int64_t(P)) return -1;
        if (!platform::truncateFile(f.fd, image.oldLength)) return -1;
        if (!platform::syncFile(f.fd)) return -1;
        // The keys of the batch are gone, and so are the records they named:
        // the data length from before the batch goes back into the counter.
        // (The counter moves on with it, so this journal, should it outlive
        // the rollback, is told from a hot one.)
        writeCounter(f, image.dataLength, nullptr);
        trimData(f);
        if (committedDataLength(f) != kDataLengthUnknown) noteDataBase(f);
    } else {
        f.journalDropped = true;
        if (keepDropped) return 1;
    }
    if (!platform::deleteFile(f.journal)) return -1;
    dropPages(f);
    return 1;
}

int gFailCommitWrite = -1;
int gDieInCommit = 0;
int gReadHolds = 0;

// Whether the test shim makes this write of a commit fail.
static bool shimFailsWrite() {
    if (gFailCommitWrite == 0) {
        gFailCommitWrite = -1;
        return true;
    }
    if (gFailCommitWrite > 0) gFailCommitWrite--;
    return false;
}

// One write of a commit; the test shim can make the Nth of them fail.
static bool commitWrite(int fd, const void* buf, size_t n, int64_t off) {
    return !shimFailsWrite() && platform::writeAt(fd, buf, n, off) == int64_t(n);
}

// A gathered write of a commit, one write to the test shim.
static bool commitWriteGather(int fd, const std::vector<platform::WritePiece>& pieces,
                              int64_t off) {
    if (shimFailsWrite()) return false;
    size_t n = 0;
    for (const auto& piece : pieces) n += piece.size;
    return platform::writeAtGather(fd, pieces.data(), pieces.size(), off) == int64_t(n);
}

// Writes the journal of the batch: the old image of every changed page that
// existed on disk (recorded as each page first changed), and of page 0 when
// the header changed.
static bool writeJournal(KFile& f, uint64_t dataBefore, bool sync) {
    // The counter and stamp this batch's commit set, which the journal
    // belongs to (none when the counter could not be written and was
    // removed).
    const uint64_t counter = f.cacheValid ? f.seenCounter : kNoCounter;
    const uint64_t stamp = f.cacheValid ? f.seenStamp : kNoStamp;
    size_t P = f.hdr.pageSize;
    if (f.hdrDirty && f.diskSize >= int64_t(P)) {
        std::vector<uint8_t> old(P);
        if (platform::readAt(f.fd, old.data(), P, 0) != int64_t(P)) return false;
        journalPage(f, 0, old.data());
    }
    auto& j = f.journalBuf;
    if (j.empty()) j.resize(kJournalHeader);
    const size_t size = j.size();
    const uint32_t count = uint32_t((size - kJournalHeader) / (P + 8));
    checksumRecords(j.data() + kJournalHeader, count, P);
    uint8_t* buf = j.data();
    uint8_t* h = buf;
    std::memset(h, 0, kJournalHeader);  // the spare bytes after the checksum go out as zeros
    std::memcpy(h, kJournalMagic, 8);
    wr32(h + 8, uint32_t(P));
    wr32(h + 12, count);
    wr64(h + 16, uint64_t(f.diskSize));
    wr64(h + 24, f.id.device);
    wr64(h + 32, f.id.inode);
    wr64(h + 40, dataBefore);
    wr64(h + 48, counter);
    wr64(h + 56, stamp);
    wr32(h + 64, checksum(h, 64));
    int jfd = platform::createTempFile(f.journal);
    if (jfd < 0) return false;
    bool ok = commitWrite(jfd, buf, size, 0) && (!sync || platform::syncFile(jfd));
    platform::closeFile(jfd);
    if (!ok) platform::deleteFile(f.journal);
    return ok;
}

// Writes the batch's pages in page order, then the header page. A block of
// kReadCluster bytes holding two or more changed pages goes out whole when
// all its pages are cached (the unchanged ones carry what the disk holds
// already); other changed pages go out alone. Blocks and pages that follow
// one another in the file go out together in one write, straight from the
// cached pages.
static bool writePages(KFile& f) {
    size_t P = f.hdr.pageSize;
    uint32_t per = uint32_t(std::max<int64_t>(1, kReadCluster / int64_t(P)));
    constexpr size_t kRunPages = 1024;
    std::vector<platform::WritePiece> run;
    run.reserve(kRunPages);
    uint32_t runFirst = 0, runEnd = 0;  // the pages [runFirst, runEnd) gathered in run
    auto flush = [&] {
        if (run.empty()) return true;
        bool ok = commitWriteGather(f.fd, run, int64_t(runFirst) * int64_t(P));
        run.clear();
        return ok;
    };
    auto add = [&](uint32_t from, uint32_t to) {
        const bool apart = from != runEnd || run.size() + (to - from + 1) > kRunPages;
        if (!run.empty() && apart && !flush()) return false;
        if (run.empty()) runFirst = from;
        // A page's bytes follow its Page in its slot, so their place is
        // known without reading the Page; they are asked for ahead of the
        // write, which then finds them near instead of waiting for each page
        // of the run in turn.
        for (uint32_t q = from; q <= to; q++) {
            prefetchPage(f, q);
            run.push_back({reinterpret_cast<const uint8_t*>(cached(f, q)) + kSlotHead, P});
        }
        runEnd = to + 1;
        return true;
    };
    size_t i = 0;
    while (i < f.dirty.size()) {
        uint32_t pg = f.dirty[i];
        uint32_t first = std::max<uint32_t>(1, pg - pg % per);
        uint32_t last = uint32_t(std::min<uint64_t>(uint64_t(first) + per - 1, f.hdr.highest));
        size_t j = i + 1;
        while (j < f.dirty.size() && f.dirty[j] <= last) j++;
        bool whole = j - i >= 2;
        for (uint32_t q = first; whole && q <= last; q++) whole = cached(f, q) != nullptr;
        if (whole) {
            if (!add(first, last)) return false;
            i = j;
            continue;
        }
        if (!add(pg, pg)) return false;
        i++;
    }
    if (!flush()) return false;
    if (f.hdrDirty) {
        std::vector<uint8_t> page(P, 0);
        encodeHeader(f.hdr, page.data());
        if (!commitWrite(f.fd, page.data(), P, 0)) return false;
    }
    return true;
}

// Returns to the last committed state after a failed commit: the disk is
// rolled back and the cache and header are read afresh. The records the
// batch appended to the attached data file go with its keys: the file is cut
// back to `dataBefore`, the length the last commit left (when known). The
// counter that keeps that length may be what failed (a full disk removes
// it), and then nothing else would cut them: they would stay, named by no
// key, and a rerun would append the same records after them. A journal the
// disk refused to roll back is left to cut them where it is rolled back, as
// pages of the batch may be on the disk until then.
static void abandonBatch(KFile& f, uint64_t dataBefore) {
    recoverJournal(f);
    const int data = attachedData(f);
    const int64_t now = data < 0 ? -1 : platform::fileSize(data);
    // A counter an earlier failed commit removed keeps no length: the
    // length this process knew the committed keys to name stands in, so a
    // second run on a refusing disk cuts its records back as the first did.
    if (dataBefore == kDataLengthUnknown) dataBefore = f.dataBase;
    if (dataBefore != kDataLengthUnknown && now >= 0 && uint64_t(now) > dataBefore &&
        !platform::realFileExists(f.journal) && platform::truncateFile(data, int64_t(dataBefore)))
        f.dataBase = dataBefore;
    dropPages(f);
    f.hdrDirty = false;
    loadHeader(f, 0);
    f.callsInBatch = 0;
}

int commit(KFile& f, bool sync, uint16_t cls) {
    if (f.dirty.empty() && !f.hdrDirty) {
        f.journalBuf.clear();
        f.callsInBatch = 0;
        if (sync && !platform::syncFile(f.fd)) return fail(cls, kErrFlush);
        return 1;
    }
    size_t P = f.hdr.pageSize;
    std::sort(f.dirty.begin(), f.dirty.end());
    // The counter moves first, still with the data length of the last
    // commit; the new length (which covers every record the batch's keys
    // name) goes in once the journal that can take the batch back is safe,
    // and before any page of the batch is written. So the counter never names
    // less data than the file's keys need, and a writer killed before its
    // journal leaves its records to be cut off.
    uint64_t dataBefore = kDataLengthUnknown;
    if (!writeCounter(f, kKeepDataLength, &dataBefore)) {
        abandonBatch(f, dataBefore);
        return fail(cls, kErrWrite);
    }
    // A counter that keeps no length (removed by a commit the disk refused,
    // or made anew just now): the length this process knows the committed
    // keys to name goes into the journal and the counter in its place.
    if (dataBefore == kDataLengthUnknown && attachedData(f) >= 0) dataBefore = f.dataBase;
    // One page write within one 4096-byte block cannot be torn: no journal
    // is needed for it against a power cut. But a batch that appended records
    // is journalled even then, unsynced: the counter names the records before
    // the page that names them is written, and a writer that dies between
    // the two would leave them named by no key, never cut off; the journal's
    // rollback puts the length from before the batch back and cuts them.
    size_t writes = f.dirty.size() + (f.hdrDirty ? 1 : 0);
    const bool onePage = writes == 1 && P <= 4096 && 4096 % P == 0;
    const uint64_t dataNow = dataLengthNow(f);
    const bool appended = dataNow != dataBefore && dataNow != kDataLengthUnknown;
    bool journal = !onePage || appended;
    if (journal && !writeJournal(f, dataBefore, !onePage)) {
        abandonBatch(f, dataBefore);
        return fail(cls, kErrWrite);
    }
    // The counter takes the batch's data length and, with a journal out,
    // marks the pages as being written, in one write: should the journal be
    // lost before the next open (a home copied without it), that open knows
    // the tree may hold part of the batch and the data file records no key
    // names.
    const uint64_t dataAfter = dataNow != dataBefore ? dataNow : kKeepDataLength;
    if (journal ? !markCommit(f, f.seenStamp, dataAfter)
                : dataAfter != kKeepDataLength && !writeCounterData(f, dataAfter)) {
        abandonBatch(f, dataBefore);
        return fail(cls, kErrWrite);
    }
    if (journal && gDieInCommit && !f.dirty.empty()) {
        // Test shim: the journal is out, one page is overwritten (or none),
        // and the writer dies.
        Page* p = cached(f, f.dirty.front());
        if (p && gDieInCommit == kDieAfterPage)
            platform::writeAt(f.fd, p->data, P, int64_t(p->pgno) * int64_t(P));
        _exit(77);
    }
    // The pages must be on the disk before the journal that could undo a
    // torn write of them goes.
    if (!writePages(f) || ((sync || (journal && !onePage)) && !platform::syncFile(f.fd))) {
        setFileStatus(4);
        abandonBatch(f, dataBefore);
        return fail(cls, kErrWrite);
    }
    // The mark goes while the journal is still there: a writer that dies
    // between the two leaves a journal to roll back, never a mark alone. A
    // commit that syncs its pages syncs the cleared mark too, so a power
    // cut that keeps the journal's removal keeps the clearing (a mark left
    // alone would refuse a sound set until a repair). A mark that cannot be
    // cleared goes with its counter (readers take a missing counter as a
    // change); with neither, the batch is taken back.
    const bool synced = sync || (journal && !onePage);
    if (journal && !markCommit(f, kNoStamp, kKeepDataLength, synced) && !platform::deleteFile(f.counter)) {
        abandonBatch(f, dataBefore);
        return fail(cls, kErrWrite);
    }
    if (journal && !platform::deleteFile(f.journal)) {
        // A journal left behind would undo this commit at the next open.
        int jfd = platform::openFile(f.journal, platform::kOpenCreate);
        if (jfd < 0) return fail(cls, kErrWrite);
        platform::closeFile(jfd);
    }
    for (uint32_t pgno : f.dirty)
        if (Page* p = cached(f, pgno)) p->dirty = false;
    f.dirty.clear();
    f.journalBuf.clear();
    f.hdrDirty = false;
    f.diskSize = platform::fileSize(f.fd);
    f.callsInBatch = 0;
    noteDataBase(f);
    return 1;
}

// ---- Calls -------------------------------------------------------------------

// Takes the per-call lock of a file opened shared and makes the cache and
// header the file's: read afresh when another process changed it, after
// rolling back a journal a dead writer left. A writer also cuts off the
// records a dead writer appended to the attached data file.
static int lockShared(KFile& f, bool write, uint16_t cls) {
    if (!lockWait(f, write ? platform::kLockExclusive : platform::kLockShared))
        return fail(cls, write ? kErrWrite : kErrRead);
    uint64_t seen = f.seenCounter;
    bool wasValid = f.cacheValid;
    if (!(rememberCounter(f) && wasValid && f.seenCounter == seen &&
          platform::fileSize(f.fd) == f.diskSize)) {
        // Another process changed the file (or may have): read it afresh.
        bool known = f.cacheValid;
        dropPages(f);
        if (platform::realFileExists(f.journal)) {
            // A writer died in the middle of a commit: roll its pages back.
            if (!lockWait(f, platform::kLockExclusive) || recoverJournal(f) != 1) {
                unlock(f);
                return fail(cls, kErrRead);
            }
            known = rememberCounter(f);
        }
        if (loadHeader(f, cls) != 1) {
            unlock(f);
            return -1;
        }
        f.cacheValid = known && !f.hdrDirty;
    }
    if (write && !trimData(f)) {
        unlock(f);
        return fail(cls, kErrWrite);
    }
    // Another process may have committed since: a batch begun under this
    // lock starts from the data file as it stands.
    if (write && f.dirty.empty() && !f.hdrDirty) noteDataBase(f);
    return 1;
}

int beginCall(KFile& f, bool write, uint16_t cls) {
    // Only a changing call has anything to undo.
    if (write) {
        if (++f.callSerial == 0) f.callSerial = 1;
        f.undo.clear();
        f.undoData.clear();
    }
    if (f.shared && f.writeHolds > 0) {
        // A write hold keeps the exclusive lock: nobody else can have changed
        // the file since it began.
    } else if (f.shared && !write && f.readHeld && f.lockHeld) {
        // Held since an earlier call of this read hold: nobody can have changed
        // the file, so the cache and header stand.
    } else if (f.shared) {
        if (lockShared(f, write, cls) != 1) return -1;
        if (!write && gReadHolds > 0) f.readHeld = true;
    }
    if (write) {
        f.undoHdr = f.hdr;
        f.undoHdrDirty = f.hdrDirty;
    }
    return 1;
}

// The end of a stretch of shared-mode work (a call, or a write hold): the
// cache is kept only when it is exactly the file's state, and the lock goes
// unless a read hold keeps it.
static void leaveShared(KFile& f, bool write) {
    if (f.hdrDirty || !f.dirty.empty()) f.cacheValid = false;
    f.hdrDirty = false;
    if (f.cacheValid) {
        trimCache(f);
    } else {
        dropPages(f);
    }
    if (!(f.readHeld && !write)) unlock(f);
}

int holdWrites(KFile& f, uint16_t cls) {
    if (f.shared && f.writeHolds == 0 && lockShared(f, true, cls) != 1) return -1;
    f.writeHolds++;
    return 1;
}

int releaseWrites(KFile& f, uint16_t cls) {
    if (f.writeHolds == 0 || --f.writeHolds > 0 || !f.shared) return 1;
    int rc = commit(f, false, cls);
    leaveShared(f, true);
    return rc;
}

static void undoCall(KFile& f) {
    size_t P = f.hdr.pageSize;
    for (auto it = f.undo.rbegin(); it != f.undo.rend(); ++it) {
        if (it->created) {
            removePage(f, it->pgno);
            continue;
        }
        Page* p = cached(f, it->pgno);
        if (!p) continue;
        std::memcpy(p->data, &f.undoData[it->at], P);
        p->dirty = it->wasDirty;
        p->checked = 0;
    }
    std::erase_if(f.dirty, [&](uint32_t pgno) {
        Page* p = cached(f, pgno);
        return !p || !p->dirty;
    });
    // Nothing of the batch is left: neither are its journal records.
    if (f.dirty.empty()) f.journalBuf.clear();
    f.hdr = f.undoHdr;
    f.hdrDirty = f.undoHdrDirty;
    f.version++;
}

int endCall(KFile& f, bool write, bool ok, uint16_t cls) {
    int rc = 1;
    const bool held = f.writeHolds > 0;
    if (write) {
        if (!ok) {
            undoCall(f);
        } else {
            f.version++;
            f.callsInBatch++;
            const uint32_t batch = f.shared ? uint32_t(kKeyCommitCalls) : f.commitCalls;
            if ((f.shared && !held) || f.callsInBatch >= batch)
                rc = commit(f, false, cls);
        }
        f.undo.clear();
        f.undoData.clear();
    }
    if (f.shared && !held) {
        leaveShared(f, write);
    } else {
        trimCache(f);
    }
    return rc;
}

} // namespace store::kf
