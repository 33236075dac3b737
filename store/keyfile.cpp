// Key files: the pool, the registry of open files, cursors and the library's
// operations.
//
// Cursor states:
//   before-first (-2)  new, or stepped back past the first entry;
//   past-end (-3)      a find above every key, or stepped past the last entry;
//   positioned (1)     on an entry. The cursor keeps a copy of the entry's key
//                      and record number, and the page and slot where it was
//                      found, valid while the file's version is unchanged.
//                      When entries may have moved (any change to the file,
//                      by this process or, in the shared mode, another) the
//                      cursor finds its entry again by key before it moves. A delete moves
//                      the cursors standing on the deleted entry to the entry
//                      that followed it.
// Handles carry a generation, so a closed cursor is refused, never followed.
#include "store/keyfile_internal.h"

#include "platform/paths.h"

#include <algorithm>

namespace store {

using namespace kf;

namespace {

// Library state, from indexinit to indexcloseall. Cursor slots (and their
// generations) outlive indexcloseall so stale handles stay refused.
struct Pool {
    bool ready = false;
    int pageSize = 0;
    int buffers = 0;
    std::vector<std::unique_ptr<KFile>> files;
};
Pool gPool;
std::vector<Cursor> gCursors;

void enter(uint16_t function, bool clears) {
    gKeyErrors.function = function;
    if (clears) {
        gKeyErrors.errclass = 0;
        gKeyErrors.code = 0;
        gKeyErrors.corruptLine = 0;
    }
}

Cursor* lookup(KeyCursor h) {
    uint32_t idx = h & 0xFFFFu;
    uint16_t gen = uint16_t(h >> 16);
    if (idx == 0 || idx > gCursors.size()) return nullptr;
    Cursor& c = gCursors[idx - 1];
    return c.used && c.gen == gen ? &c : nullptr;
}

Cursor* checked(KeyCursor h) {
    Cursor* c = lookup(h);
    if (!c) fail(kClassHandle, kErrUnknownCursor);
    return c;
}

KeyCursor newCursor(KFile* f, KeyCompare cmp) {
    size_t idx = 0;
    while (idx < gCursors.size() && gCursors[idx].used) idx++;
    if (idx == gCursors.size()) {
        if (idx >= 0xFFFF) return kNoCursor;
        gCursors.emplace_back();
    }
    Cursor& c = gCursors[idx];
    c.used = true;
    c.file = f;
    c.cmp = cmp ? cmp : indexcompare;
    c.state = kKeyBeforeFirst;
    c.page = 0xFFFFFFFFu;
    c.slot = 0xFFFF;
    c.key.clear();
    c.recno = 0;
    f->openCount++;
    return (uint32_t(c.gen) << 16) | uint32_t(idx + 1);
}

void freeCursor(Cursor& c) {
    c.used = false;
    c.file = nullptr;
    c.key.clear();
    if (++c.gen == 0) c.gen = 1;
}

KFile* findFile(const platform::FileId& id) {
    for (auto& f : gPool.files)
        if (f->id == id) return f.get();
    return nullptr;
}

void removeFile(KFile* f) {
    std::erase_if(gPool.files, [&](const std::unique_ptr<KFile>& p) { return p.get() == f; });
}

// Writes what is pending and syncs; closes the handle. 1 or -1.
int shutFile(KFile& f, uint16_t cls) {
    int rc = f.shared && f.writeHolds == 0 ? (platform::syncFile(f.fd) ? 1 : fail(cls, kErrFlush))
                                           : commit(f, true, cls);
    f.writeHolds = 0;
    unlock(f);
    platform::closeFile(f.fd);
    f.fd = -1;
    dropPages(f);  // its page memory serves the next file
    return rc;
}

// ---- Positions -------------------------------------------------------------------

void place(Cursor& c, const Page* leaf, int slot) {
    const uint8_t* d = leaf->data;
    c.state = kKeyPositioned;
    c.page = leaf->pgno;
    c.slot = slot;
    c.version = c.file->version;
    c.key.assign(slotKey(d, slot), size_t(slotKeyLen(d, slot)));
    c.recno = slotRecno(d, slot);
}

int pastEnd(Cursor& c) {
    c.state = kKeyPastEnd;
    c.page = 0xFFFFFFFFu;
    c.slot = 0xFFFF;
    return kKeyPastEnd;
}

int beforeFirst(Cursor& c) {
    c.state = kKeyBeforeFirst;
    c.page = 0xFFFFFFFFu;
    c.slot = 0xFFFF;
    return kKeyBeforeFirst;
}

// Puts the cursor on the first (forward) or last entry of a leaf; page 0
// means the end of the chain.
int enterLeaf(Cursor& c, uint32_t pgno, bool forward, uint16_t cls) {
    if (pgno == 0) return forward ? pastEnd(c) : beforeFirst(c);
    Page* p = getChainLeaf(*c.file, pgno, forward, cls);
    if (!p) return -1;
    int n = nodeCount(p->data);
    if (n == 0) return fail(cls, kErrRead, __LINE__);
    place(c, p, forward ? 0 : n - 1);
    return 1;
}

// Puts the cursor on the first entry at or above (key, recno): 1, -3 past the
// end, -1 error.
int seek(Cursor& c, const uint8_t* key, int len, uint32_t recno, uint16_t cls) {
    KFile& f = *c.file;
    f.chainMisses = 0;
    if (f.hdr.root == 0) return pastEnd(c);
    uint32_t leaf;
    int slot;
    if (descend(f, c.cmp, key, len, recno, cls, leaf, slot) != 1) return -1;
    Page* p = getNode(f, leaf, 1, cls);
    if (!p) return -1;
    if (slot < nodeCount(p->data)) {
        place(c, p, slot);
        return 1;
    }
    return enterLeaf(c, nodeNext(p->data), true, cls);
}

bool sameKey(const Cursor& c, const uint8_t* key, int len) {
    return int(c.key.size()) == len && equalBytes(c.key.data(), key, size_t(len));
}

// Makes a positioned cursor's page and slot current. 1 when it stands on its
// own entry, 0 when that entry is gone and it now stands on the next one (or
// past the end), -1 on error.
int restore(Cursor& c, uint16_t cls) {
    if (c.version == c.file->version) return 1;
    CursorKey key = c.key;
    uint32_t recno = c.recno;
    int rc = seek(c, key.data(), int(key.size()), recno, cls);
    if (rc == -1) return -1;
    return rc == 1 && c.recno == recno && sameKey(c, key.data(), int(key.size())) ? 1 : 0;
}

int stepFirst(Cursor& c, uint16_t cls) {
    if (c.file->hdr.root == 0) return pastEnd(c);
    return enterLeaf(c, c.file->hdr.firstLeaf, true, cls);
}

int stepNext(Cursor& c) {
    const uint16_t cls = kClassNext;
    if (c.state == kKeyPastEnd) return kKeyPastEnd;
    if (c.state == kKeyBeforeFirst) return stepFirst(c, cls);
    int r = restore(c, cls);
    if (r < 0) return -1;
    if (r == 0) return c.state;
    Page* p = getNode(*c.file, c.page, 1, cls);
    if (!p) return -1;
    if (c.slot + 1 < nodeCount(p->data)) {
        place(c, p, c.slot + 1);
        return 1;
    }
    return enterLeaf(c, nodeNext(p->data), true, cls);
}

int stepPrev(Cursor& c) {
    const uint16_t cls = kClassPrev;
    if (c.state == kKeyBeforeFirst) return kKeyBeforeFirst;
    if (c.state == kKeyPositioned && restore(c, cls) < 0) return -1;
    if (c.state == kKeyPastEnd) {
        if (c.file->hdr.root == 0) return beforeFirst(c);
        return enterLeaf(c, c.file->hdr.lastLeaf, false, cls);
    }
    Page* p = getNode(*c.file, c.page, 1, cls);
    if (!p) return -1;
    if (c.slot > 0) {
        place(c, p, c.slot - 1);
        return 1;
    }
    return enterLeaf(c, nodePrev(p->data), false, cls);
}

// The files reading calls found damaged (indexdamage).
std::vector<std::string> gDamaged;

void noteDamage(const KFile& f) {
    if (indexdamaged(gKeyErrors) && std::find(gDamaged.begin(), gDamaged.end(), f.path) == gDamaged.end())
        gDamaged.push_back(f.path);
}

// Runs a move inside one call on the cursor's file.
template <typename Fn>
int moveCall(KeyCursor h, uint16_t function, uint16_t cls, uint32_t& recno, Fn fn) {
    enter(function, false);
    Cursor* c = checked(h);
    if (!c) return -1;
    if (beginCall(*c->file, false, cls) != 1) {
        noteDamage(*c->file);
        return -1;
    }
    int rc = fn(*c);
    endCall(*c->file, false, rc != -1, cls);
    if (rc == -1) noteDamage(*c->file);
    if (rc == kKeyPositioned) recno = c->recno;
    return rc;
}

KeyCursor noCursor(uint16_t errclass, uint16_t code) {
    fail(errclass, code);
    return kNoCursor;
}

std::unique_ptr<KFile> newFile(int fd, const platform::FileId& id, std::string_view path) {
    auto f = std::make_unique<KFile>();
    f->fd = fd;
    f->id = id;
    f->path = std::string(path);
    std::string real = platform::realPath(path);
    f->journal = real + kKeyJournalSuffix;
    f->counter = real + kKeyCounterSuffix;
    return f;
}

// Enters an opened file in the registry and gives its first cursor.
KeyCursor registerFile(std::unique_ptr<KFile> f, KeyCompare compare) {
    KFile* raw = f.get();
    gPool.files.push_back(std::move(f));
    KeyCursor h = newCursor(raw, compare);
    if (!h) {
        shutFile(*raw, kClassCursorAlloc);
        removeFile(raw);
        fail(kClassCursorAlloc, kErrNoMemory);
    }
    return h;
}

KeyCursor openCommon(std::string_view path, KeyCompare compare, bool alone) {
    enter(kFnOpen, true);
    if (!gPool.ready) return noCursor(kClassOpen, kErrNoPool);
    int fd = platform::openFile(path, platform::kOpenExisting);
    if (fd < 0) return noCursor(kClassOpen, kErrOpen);
    platform::FileId id;
    if (!platform::fileId(fd, id)) {
        platform::closeFile(fd);
        return noCursor(kClassOpen, kErrOpen);
    }
    if (KFile* known = findFile(id)) {
        platform::closeFile(fd);
        KeyCursor h = newCursor(known, compare);
        if (!h) fail(kClassCursorAlloc, kErrNoMemory);
        return h;
    }
    auto f = newFile(fd, id, path);
    // The exclusive mode needs the file to itself; while another process
    // uses it the open goes on in the shared mode.
    if (alone && platform::lockFile(fd, platform::kLockExclusive, false)) {
        f->lockHeld = platform::kLockExclusive;
    } else {
        f->shared = true;
    }
    bool ok = f->shared ? lockWait(*f, platform::kLockShared) : true;
    if (ok && platform::realFileExists(f->journal))
        ok = lockWait(*f, platform::kLockExclusive) && recoverJournal(*f, true) == 1;
    if (ok && f->shared && !rememberCounter(*f)) {
        // A file without a change counter gets one, so that readers can keep
        // their pages; without it everything still works, reading afresh.
        if (lockWait(*f, platform::kLockExclusive))
            advanceCounter(*f);
        else
            ok = lockWait(*f, platform::kLockShared);
    }
    if (!ok) fail(kClassOpen, kErrOpen);
    if (ok && loadHeader(*f, kClassOpen) != 1) ok = false;
    // The open reads what every call needs: the header, checked against
    // the file's length, and the root, whose children and links must lie
    // within the file's pages. A page past the end deeper down is refused
    // where a call reads it, so the open costs the same whatever the file's
    // size. Where a journal was dropped, a commit may have been cut off with
    // nothing to take it back: every page is looked at then. That journal
    // goes once the file is found whole, and stays beside a damaged one, so
    // every open refuses it until it is repaired.
    if (ok && checkReach(*f, kClassOpen, f->journalDropped) != 1) ok = false;
    if (ok && f->journalDropped && !platform::deleteFile(f->journal)) {
        fail(kClassOpen, kErrOpen);
        ok = false;
    }
    if (!ok) {
        unlock(*f);
        platform::closeFile(fd);
        return kNoCursor;
    }
    if (f->shared) {
        if (f->hdrDirty) f->cacheValid = false;
        f->hdrDirty = false;
        unlock(*f);
    }
    return registerFile(std::move(f), compare);
}

} // namespace

const KeyErrorWords& indexerrors() { return gKeyErrors; }

const std::vector<std::string>& indexdamage() { return gDamaged; }

void indexforgetdamage() { gDamaged.clear(); }

bool indexdamaged(const KeyErrorWords& words) {
    switch (words.code) {
    case kErrRead:        // a page that does not check, or past the file's end or its last page
    case kErrCheckWord:   // a header that does not check
    case kErrChildZero:   // a link to no page
    case kErrKeyCut:      // a tree naming pages past the file's end
    case kErrCommitCut:   // a commit cut off whose journal is gone
        return true;
    default:
        return false;
    }
}

int indexcompare(const uint8_t* a, int alen, const uint8_t* b, int blen) {
    return bytesOrder(a, alen, b, blen);
}

int indexinit(int buffers, int pagesize) {
    enter(kFnInit, false);
    if (gPool.ready) return fail(kClassInit, kErrPoolExists);
    if (pagesize == 0 || pagesize < kHeaderBytes) pagesize = kDefaultPageSize;
    gPool.pageSize = std::min(pagesize, 65535);
    gPool.buffers = buffers == 0 ? 5 : std::max(buffers, 4);
    gPool.ready = true;
    return 1;
}

int kf::poolPageSize() { return gPool.ready ? gPool.pageSize : 0; }

int indexpagesize() {
    enter(kFnPageSize, false);
    return poolPageSize();
}

KeyCursor indexcreate(std::string_view path, KeyCompare compare, int pagesize) {
    enter(kFnCreate, true);
    if (!gPool.ready) return noCursor(kClassCreate, kErrNoPool);
    int P = pagesize == 0 ? kDefaultPageSize : std::max(pagesize, kMinPageSize);
    if (P > gPool.pageSize) return noCursor(kClassCreateFormat, kErrPageTooLarge);
    int fd = platform::openFile(path, platform::kOpenReadWrite);
    if (fd < 0) return noCursor(kClassCreate, kErrCreate);
    platform::FileId id;
    // A file open here already is not emptied under its own cursors.
    if (!platform::fileId(fd, id) || findFile(id)) {
        platform::closeFile(fd);
        return noCursor(kClassCreate, kErrCreate);
    }
    auto f = newFile(fd, id, path);
    f->hdr.pageSize = uint16_t(P);
    // A stale journal must never be rolled back into the new file; other
    // processes with the old one open see the counter move.
    bool ok = lockWait(*f, platform::kLockExclusive) &&
              (!platform::realFileExists(f->journal) || platform::deleteFile(f->journal)) &&
              advanceCounterEmpty(*f) && platform::truncateFile(fd, 0);
    uint16_t code = kErrCreate;
    if (ok) {
        std::vector<uint8_t> page(size_t(P), 0);
        encodeHeader(f->hdr, page.data());
        ok = platform::writeAt(fd, page.data(), page.size(), 0) == P;
        if (!ok) code = kErrWrite;
    }
    if (!ok) {
        unlock(*f);
        platform::closeFile(fd);
        return noCursor(kClassCreate, code);
    }
    f->diskSize = P;
    return registerFile(std::move(f), compare);
}

KeyCursor indexopen(std::string_view path, KeyCompare compare) { return openCommon(path, compare, true); }

KeyCursor indexopenshared(std::string_view path, KeyCompare compare) {
    return openCommon(path, compare, false);
}

int indexclose(KeyCursor cursor) {
    enter(kFnClose, true);
    Cursor* c = lookup(cursor);
    if (!c) return fail(kClassCloseUnknown, kErrUnknownCursor);
    KFile* f = c->file;
    freeCursor(*c);
    int rc = 1;
    enter(kFnFlush, true);
    if (!f->shared || f->writeHolds > 0) rc = commit(*f, false, kClassFlush);
    if (--f->openCount == 0) {
        if (shutFile(*f, kClassFileClose) != 1) rc = -1;
        removeFile(f);
    }
    return rc;
}

int indexcloseall() {
    enter(kFnCloseAll, true);
    if (!gPool.ready) return fail(kClassCloseAllNoPool, kErrNoPool);
    int rc = 1;
    for (auto& c : gCursors)
        if (c.used) freeCursor(c);
    for (auto& f : gPool.files)
        if (shutFile(*f, kClassPoolRelease) != 1 && rc == 1) {
            rc = -1;
            fail(kClassPoolRelease, kErrPoolExists);
        }
    gPool.files.clear();
    gPool.ready = false;
    gPool.pageSize = 0;
    gPool.buffers = 0;
    return rc;
}

void indexholdreads() {
    kf::gReadHolds++;
}

void indexreleasereads() {
    if (kf::gReadHolds == 0 || --kf::gReadHolds > 0) return;
    for (auto& f : gPool.files)
        if (f->readHeld) kf::unlock(*f);
}

void kf::forgetAfterFork() {
    kf::gReadHolds = 0;
    for (auto& c : gCursors)
        if (c.used) freeCursor(c);
    for (auto& f : gPool.files) platform::closeFile(f->fd);
    gPool = Pool{};
}

int indexsync(KeyCursor cursor) {
    enter(kFnFlush, true);
    Cursor* c = checked(cursor);
    if (!c) return -1;
    KFile& f = *c->file;
    if (f.shared && f.writeHolds == 0) return platform::syncFile(f.fd) ? 1 : fail(kClassFlush, kErrFlush);
    return commit(f, true, kClassFlush);
}

int indexholdwrites(KeyCursor cursor) {
    enter(kFnInsert, true);
    Cursor* c = checked(cursor);
    if (!c) return -1;
    return holdWrites(*c->file, kClassInsert);
}

int indexreleasewrites(KeyCursor cursor) {
    enter(kFnFlush, true);
    Cursor* c = checked(cursor);
    if (!c) return -1;
    return releaseWrites(*c->file, kClassFlush);
}

int indexattachdata(KeyCursor cursor, int datafd) {
    enter(kFnOpen, true);
    Cursor* c = checked(cursor);
    if (!c) return -1;
    KFile& f = *c->file;
    if (datafd < 0) {
        f.dataFd = -1;
        return 1;
    }
    platform::FileId id;
    if (!platform::fileId(datafd, id)) return fail(kClassOpen, kErrOpen);
    if (attachedData(f) == datafd && id.device == f.dataId.device && id.inode == f.dataId.inode)
        return 1;
    f.dataFd = datafd;
    f.dataId = id;
    // A file held alone cuts its data file now. A shared one does it under
    // the lock of its next change, and now as well when the lock is free
    // within a short wait: a process that only reads (the database check)
    // then finds no records of a dead writer either. A journal waiting is
    // left to the next call, whose rollback cuts the data file too.
    // A data file shorter than the commit left it was cut by something else
    // (a copy, a repair, a hand): its keys name records it lacks, which is
    // said rather than read as an end of the records.
    // The check of a short data file is never skipped: while another
    // process reads (its shared lock keeps the exclusive one out) it is
    // made under a shared lock, which keeps any rollback out as well, and
    // while a writer holds the file longer than a lock's wait, without one.
    // A commit cut off whose journal is gone is said before the cut: the
    // counter names the batch's records, which no open cuts off.
    if (commitCutOff(f)) return fail(kClassOpen, kErrCommitCut);
    if (!f.shared || f.lockHeld != 0 || f.writeHolds > 0) {
        if (!f.shared && !trimData(f)) return fail(kClassOpen, kErrWrite);
        if (!f.shared) noteDataBase(f);
        if (dataShort(f)) return fail(kClassOpen, kErrDataShort);
    } else if (platform::lockFileTimed(f.fd, platform::kLockExclusive, kAttachTrimWaitMs)) {
        f.lockHeld = platform::kLockExclusive;
        const bool waiting = platform::realFileExists(f.journal);
        const bool cut = waiting || trimData(f);
        const bool isshort = !waiting && dataShort(f);
        unlock(f);
        if (!cut) return fail(kClassOpen, kErrWrite);
        if (isshort) return fail(kClassOpen, kErrDataShort);
    } else {
        const bool locked = lockWait(f, platform::kLockShared);
        const bool isshort = !platform::realFileExists(f.journal) && dataShort(f);
        if (locked) unlock(f);
        if (isshort) return fail(kClassOpen, kErrDataShort);
    }
    return 1;
}

int indexadoptdata(KeyCursor cursor, int datafd) {
    enter(kFnOpen, true);
    Cursor* c = checked(cursor);
    if (!c) return -1;
    KFile& f = *c->file;
    platform::FileId id;
    if (f.shared || datafd < 0 || !platform::fileId(datafd, id)) return fail(kClassOpen, kErrOpen);
    f.dataFd = datafd;
    f.dataId = id;
    noteDataBase(f);
    return advanceCounter(f) ? 1 : fail(kClassOpen, kErrWrite);
}

int indexmarkcutoff(KeyCursor cursor, int datafd) {
    enter(kFnOpen, true);
    Cursor* c = checked(cursor);
    if (!c) return -1;
    KFile& f = *c->file;
    const int64_t length = datafd < 0 ? -1 : platform::fileSize(datafd);
    if (f.shared || length < 0) return fail(kClassOpen, kErrOpen);
    if (platform::realFileExists(f.journal) && !platform::deleteFile(f.journal)) return fail(kClassOpen, kErrWrite);
    return markCutOff(f, uint64_t(length)) ? 1 : fail(kClassOpen, kErrWrite);
}

bool indexcutoff(std::string_view path) {
    const std::string real = platform::realPath(path);
    return commitCutOff(real + kKeyJournalSuffix, real + kKeyCounterSuffix);
}

bool indexdatashort(std::string_view path, int datafd) {
    const int key = platform::openFile(path, platform::kOpenRead);
    if (key < 0) return false;
    const bool locked = platform::lockFileTimed(key, platform::kLockShared, kAttachTrimWaitMs);
    const bool isshort = dataShort(platform::realPath(path) + kKeyCounterSuffix, datafd);
    if (locked) platform::unlockFile(key);
    platform::closeFile(key);
    return isshort;
}

int indexfirst(KeyCursor cursor, uint32_t& recno) {
    return moveCall(cursor, kFnFirst, kClassNext, recno, [](Cursor& c) { return stepFirst(c, kClassNext); });
}

// A step to the neighbouring entry on the cursor's own leaf, taken without
// the call's begin and end where they have nothing to do: the file is held
// alone, under a write hold or under this process's read lock, so no other
// process can have changed it; the cursor's entry has not moved; the leaf is
// cached and checked; and reading one cached page leaves no cache to trim.
// False when the step needs the whole call.
static bool stepWithinLeaf(KeyCursor h, int by, uint32_t& recno) {
    Cursor* c = lookup(h);
    if (!c || c->state != kKeyPositioned) return false;
    KFile& f = *c->file;
    if (c->version != f.version || !(!f.shared || f.writeHolds > 0 || (f.readHeld && f.lockHeld)))
        return false;
    Page* p = c->page < f.pages.size() ? f.pages[c->page] : nullptr;
    int slot = c->slot + by;
    if (!p || !p->checked || slot < 0 || slot >= nodeCount(p->data)) return false;
    p->lastUse = ++f.useTick;
    place(*c, p, slot);
    recno = c->recno;
    return true;
}

int indexnext(KeyCursor cursor, uint32_t& recno) {
    enter(kFnNext, false);
    if (stepWithinLeaf(cursor, 1, recno)) return 1;
    return moveCall(cursor, kFnNext, kClassNext, recno, stepNext);
}

int indexprev(KeyCursor cursor, uint32_t& recno) {
    enter(kFnPrev, false);
    if (stepWithinLeaf(cursor, -1, recno)) return 1;
    return moveCall(cursor, kFnPrev, kClassPrev, recno, stepPrev);
}

int indexfind(KeyCursor cursor, const void* key, int len, uint32_t& recno) {
    if (len < 0) return -1;
    auto k = static_cast<const uint8_t*>(key);
    int rc = moveCall(cursor, kFnFind, kClassFind, recno,
                      [&](Cursor& c) { return seek(c, k, len, 0, kClassFind); });
    if (rc != kKeyPositioned) return rc;
    Cursor* c = lookup(cursor);
    return c->cmp(c->key.data(), int(c->key.size()), k, len) == 0 ? kKeyFound : kKeyGreater;
}

int indexfindprefix(KeyCursor cursor, char* keybuf, size_t bufsize, int len, uint32_t& recno) {
    if (len < 0 || len >= 1000 || !keybuf) return kKeyGreater;
    std::vector<uint8_t> search(keybuf, keybuf + len);
    uint32_t found = 0;
    int rc = moveCall(cursor, kFnFind, kClassFind, found,
                      [&](Cursor& c) { return seek(c, search.data(), len, 0, kClassFind); });
    if (rc != kKeyPositioned) return kKeyGreater;
    Cursor* c = lookup(cursor);
    recno = found;
    if (bufsize > 0) {
        size_t n = std::min(c->key.size(), bufsize - 1);
        copyBytes(keybuf, c->key.data(), n);
        keybuf[n] = 0;
    }
    if (c->cmp(c->key.data(), int(c->key.size()), search.data(), len) == 0) return kKeyFound;
    size_t textLen = len ? strnlen(reinterpret_cast<const char*>(search.data()), size_t(len)) : 0;
    if (c->key.size() >= textLen && equalBytes(c->key.data(), search.data(), textLen))
        return kKeyPrefix;
    return kKeyGreater;
}

int indexgetkey(KeyCursor cursor, void* buffer, int size) {
    enter(kFnGetKey, false);
    Cursor* c = checked(cursor);
    if (!c) return -1;
    if (c->state != kKeyPositioned) return c->state;
    int len = int(c->key.size());
    int n = std::min(len, std::max(size, 0));
    copyBytes(buffer, c->key.data(), size_t(n));
    if (len < size) static_cast<uint8_t*>(buffer)[len] = 0;
    return 1;
}

int indexkeylen(KeyCursor cursor, int& len) {
    enter(kFnKeyLen, false);
    Cursor* c = checked(cursor);
    if (!c) return -1;
    if (c->state != kKeyPositioned) return c->state;
    len = int(c->key.size());
    return 1;
}

int indexcachewhole(KeyCursor cursor, int whole) {
    // A hint about memory, not an operation: the error words stay as they are.
    Cursor* c = lookup(cursor);
    if (!c) return -1;
    KFile& f = *c->file;
    f.cacheLimit = whole ? std::clamp<size_t>(size_t(f.hdr.highest) + 1, kCachePages, kKeyCacheWholePages)
                         : kCachePages;
    return 1;
}

int indexcommitevery(KeyCursor cursor, int calls) {
    // A setting, not an operation: the error words stay as they are.
    Cursor* c = lookup(cursor);
    if (!c) return -1;
    c->file->commitCalls = calls > 0 ? uint32_t(calls) : uint32_t(kKeyCommitCalls);
    return 1;
}

int indexpeekprev(KeyCursor cursor, uint32_t* recnos, int count) {
    const Cursor* c = lookup(cursor);
    if (!c || c->state != kKeyPositioned || c->version != c->file->version) return 0;
    const KFile& f = *c->file;
    const Page* p = c->page < f.pages.size() ? f.pages[c->page] : nullptr;
    if (!p || !nodeIsLeaf(p->data) || c->slot > nodeCount(p->data)) return 0;
    int n = 0;
    for (int slot = c->slot - 1; slot >= 0 && n < count; slot--) recnos[n++] = slotRecno(p->data, slot);
    return n;
}

int indexscan(KeyCursor cursor, KeyVisit each, void* context) {
    enter(kFnNext, false);
    Cursor* c = checked(cursor);
    if (!c) return -1;
    KFile& f = *c->file;
    if (beginCall(f, false, kClassNext) != 1) {
        noteDamage(f);
        return -1;
    }
    f.chainMisses = 0;
    int rc = 1;
    // A chain longer than the file's pages runs in a circle.
    uint32_t leaves = 0;
    std::vector<KEYENTRY> entries((f.hdr.pageSize - kNodeHeader) / kLeafSlot + 1);
    SCANBLOCK block;
    for (uint32_t pgno = f.hdr.root == 0 ? 0 : f.hdr.firstLeaf; pgno != 0 && rc == 1;) {
        const uint8_t* d = ++leaves > f.hdr.highest ? nullptr : scanLeaf(f, pgno, block, kClassNext);
        if (!d) {
            rc = leaves > f.hdr.highest ? fail(kClassNext, kErrRead, __LINE__) : -1;
            break;
        }
        const int n = nodeCount(d);
        if (n == 0) rc = fail(kClassNext, kErrRead, __LINE__);
        const uint8_t* slot = d + kNodeHeader;
        for (int i = 0; i < n; i++, slot += kLeafSlot)
            entries[size_t(i)] = {d + rd16(slot), rd16(slot + 2), rd32(slot + 4)};
        if (n > 0) each(context, entries.data(), n);
        pgno = nodeNext(d);
    }
    endCall(f, false, rc != -1, kClassNext);
    if (rc == -1) noteDamage(f);
    return rc;
}

uint64_t indexversion(KeyCursor cursor) {
    enter(kFnNext, false);
    Cursor* c = checked(cursor);
    if (!c) return 0;
    KFile& f = *c->file;
    if (beginCall(f, false, kClassNext) != 1) return 0;
    endCall(f, false, true, kClassNext);
    return f.version;
}

int indexinsert(KeyCursor cursor, const void* key, int len, uint32_t recno, int allowdup) {
    enter(kFnInsert, false);
    Cursor* c = checked(cursor);
    if (!c) return -1;
    KFile& f = *c->file;
    if (len < 0 || len > gPool.pageSize - 28 || len > int(f.hdr.pageSize) - 28) return -1;
    if (beginCall(f, true, kClassInsert) != 1) return -1;
    if (len > int(f.hdr.pageSize) - 28) {
        endCall(f, true, false, kClassInsert);
        return -1;
    }
    int rc = treeInsert(f, c->cmp, static_cast<const uint8_t*>(key), len, recno, allowdup != 0);
    if (rc == -1) noteDamage(f);  // a change that met a damaged page is damage met too
    if (endCall(f, true, rc == 1, kClassInsert) != 1) rc = -1;
    return rc;
}

int indexdelete(KeyCursor cursor, const void* key, int len, uint32_t recno) {
    enter(kFnDelete, false);
    Cursor* c = checked(cursor);
    if (!c) return -1;
    if (len < 0) return -1;
    KFile& f = *c->file;
    auto k = static_cast<const uint8_t*>(key);
    if (beginCall(f, true, kClassDeleteLeaf) != 1) return -1;
    int rc = treeDelete(f, c->cmp, k, len, recno);
    if (rc == -1) noteDamage(f);
    if (rc == 1) {
        // Cursors on the deleted entry move to the entry that followed it.
        f.version++;
        for (auto& other : gCursors)
            if (other.used && other.file == &f && other.state == kKeyPositioned &&
                other.recno == recno && sameKey(other, k, len))
                seek(other, k, len, recno, kClassDeleteLeaf);
    }
    if (endCall(f, true, rc == 1, kClassDeleteLeaf) != 1) rc = -1;
    return rc;
}

} // namespace store
