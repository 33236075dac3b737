// Key files: the B+tree that maps text keys to record numbers of a
// fixed-record data file. Every keyed database of the system keeps one.
//
// Callers: the keyed record operations and the race databases (store/), the
// converter, the jockey/trainer and program lists, picks and the pencil
// journal. One thread uses the library at a time.
//
// Life cycle: indexinit -> indexcreate / indexopen / indexopenshared (each
// gives a cursor; later cursors on the same file share it) -> operations ->
// indexclose per cursor (the last one writes and closes the file) ->
// indexcloseall.
//
// Results follow the library's convention: 1 success, -1 error (0 = no cursor
// for create and open), and for moves -2 before the first entry, -3 past the
// last. Failures leave the function code, error class and error code in the
// error words (indexerrors()).
//
// Safety:
//  - Every mutating call is one unit: it changes pages in memory and only a
//    call that succeeded reaches the file. A failed call leaves the file, and
//    the tree in memory, as they were before it.
//  - Pages are written through a rollback journal ("<key file>-journal"); a
//    key file found with a journal is rolled back when it is next opened or
//    used, so a process killed while writing never leaves a broken tree.
//  - A change counter beside the key file ("<key file>-counter") goes up
//    with every commit, before the file changes, and takes a fresh random
//    stamp each time.
//  - indexopen is the mode of a process that holds the file alone (the long
//    jobs and the converter): it holds an exclusive lock on the file while
//    open, keeps pages cached across calls and commits every
//    kKeyCommitCalls mutating calls, at indexsync and at close.
//    indexopenshared locks per call (shared to read, exclusive to change)
//    and commits every mutating call. It keeps its cached pages from call
//    to call while the change counter and the file's size stay as it left
//    them, and reads the file afresh when they do not (or when the counter
//    is missing or unreadable).
//  - A commit syncs its journal before it overwrites a page and the key file
//    before it removes the journal: a power cut leaves the tree as it was
//    before the commit or after it.
//  - A write hold (indexholdwrites) makes several calls one unit under one
//    exclusive lock in the shared mode, so a caller can choose a record slot
//    of the data file, write it and insert its key without another process
//    between the steps.
//  - A data file attached to its key file (indexattachdata) is cut back to
//    the length of the last commit before the next change, so the records
//    a killed writer appended without committing their keys take no space;
//    a commit that fails (a full disk) cuts its records off at once.
//  - The counter also marks a commit's pages as being written, from the
//    moment its journal is out until they are on the disk. A mark found
//    with no journal beside the file tells of a journal lost (a home copied
//    without it): the tree may hold part of the batch and the data file
//    records no key names, and nothing can take them back. An attach
//    refuses such a file (kErrCommitCut) until a repair rebuilds its keys.
//  - A journal belongs to the key file of its name beside it wherever the
//    folder lies (a copied home rolls it back): it carries the change
//    counter and the stamp its commit set, and is stale once the counter
//    has moved on, or beside a file whose counter holds another stamp (a
//    sibling home copied from the same backup, whose counter reached the
//    same value).
//  - A page past the header's last one (named by a commit cut off and
//    never rolled back) is refused. An open reads the header, checks the
//    file's length against it (a file ending before its last page or going
//    on past it is refused), and reads the root, whose children and links
//    must lie within the file: it fails with kErrKeyCut. A page below the
//    root is checked where a call reads it: the call fails as a page that
//    cannot be read (kErrRead, the damage marked in corruptLine), with
//    nothing changed. So does a page a find or an insert descends through
//    whose entries are out of order, or lie outside the range the
//    separators above it give (checked once for each page read). So an
//    open reads the same few pages whatever the file's size. Where an open
//    found a journal it did not roll back, it checks every page, and leaves
//    that journal beside a file that fails the check.
//  - Open files are recognised by device and inode; cursors are checked ids,
//    and a cursor closed (or dropped by indexcloseall) is refused, never
//    followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// Key comparison: -1, 0 or 1 for a below, equal to or above b.
using KeyCompare = int (*)(const uint8_t* a, int alen, const uint8_t* b, int blen);

// A cursor handle; 0 is "no cursor".
using KeyCursor = uint32_t;
constexpr KeyCursor kNoCursor = 0;

// Cursor states as the move and key functions report them.
constexpr int kKeyPositioned = 1;
constexpr int kKeyBeforeFirst = -2;
constexpr int kKeyPastEnd = -3;

// indexfind / indexfindprefix results.
constexpr int kKeyFound = 2;       // the entry reached has exactly the key
constexpr int kKeyGreater = 3;     // the entry reached is the next greater key
constexpr int kKeyPrefix = 100;    // the entry reached begins with the text

// Files kept beside a key file, named by its path and these endings. Code
// that deletes a key file deletes them with it.
constexpr const char* kKeyJournalSuffix = "-journal";
constexpr const char* kKeyCounterSuffix = "-counter";

// In the exclusive mode, mutating calls between automatic commits.
constexpr int kKeyCommitCalls = 4096;

// The process-wide error words: the function code of the last operation
// entered, the step that failed (class), what failed (code), and the page-file
// status. `corruptLine` names the library source line that found a damaged
// page (0 when the failure was not damage), for the integrity reports.
struct KeyErrorWords {
    uint16_t function = 0;
    uint16_t errclass = 0;
    uint16_t code = 0;
    uint16_t filestatus = 0;
    int corruptLine = 0;
};
const KeyErrorWords& indexerrors();

// Damage a call (a find, a move, an insert or a delete) met in a file: a
// page that does not check, a link or a page past the file's end. The files so met since
// indexforgetdamage, in the order met, by their paths as they were opened.
// A lock not had, or a cursor refused, is no damage.
const std::vector<std::string>& indexdamage();
void indexforgetdamage();
// Whether the error words of a failed call tell of damage to its file.
bool indexdamaged(const KeyErrorWords& words);

// Function codes.
enum KeyFunction : uint16_t {
    kFnInit = 1, kFnCloseAll = 2, kFnClose = 3, kFnCreate = 4, kFnFlush = 5, kFnOpen = 6,
    kFnFirst = 7, kFnNext = 9, kFnPrev = 10, kFnGetKey = 12, kFnKeyLen = 13, kFnInsert = 14,
    kFnDelete = 15, kFnFind = 17, kFnPageSize = 22,
};

// Error codes.
enum KeyErrorCode : uint16_t {
    kErrCreate = 1, kErrOpen = 2, kErrNoPool = 3, kErrPoolExists = 4, kErrNoMemory = 5,
    kErrRead = 6, kErrAllocate = 7, kErrWrite = 8, kErrRelease = 9, kErrFlush = 10,
    kErrCloseFile = 11, kErrCheckWord = 12, kErrPageTooLarge = 13, kErrUnknownFile = 14,
    kErrUnknownCursor = 15, kErrBadSlot = 16, kErrDuplicate = 17, kErrSearch = 18,
    kErrEmptyTree = 19, kErrChildZero = 20, kErrNotFound = 21,
    kErrDataShort = 22,  // the attached data file ends before the records the keys name
    kErrKeyCut = 23,     // the key file ends before the pages its tree names, or goes on
                         // past its header's highest page (a commit cut off, never rolled back)
    kErrCommitCut = 24,  // a commit was cut off in its pages and its journal is gone
};

// The default comparison: unsigned bytes, the shorter key first when one is a
// prefix of the other; an empty key comes before every other.
int indexcompare(const uint8_t* a, int alen, const uint8_t* b, int blen);

// Creates the page pool. pagesize 0 or below 26 becomes 512; buffers is the
// least number of pages kept (0 becomes 5, fewer than 4 become 4). -1 when a
// pool exists already (class 4 code 4).
int indexinit(int buffers, int pagesize);
// The pool page size (0 without a pool).
int indexpagesize();

// Creates (or empties) a key file with the given page size (0 = 512, below 37
// becomes 37) and writes its header page. compare may be null (indexcompare).
KeyCursor indexcreate(std::string_view path, KeyCompare compare, int pagesize);
// Opens a key file for this process alone (exclusive lock, cached pages).
// While another process has the file in use it is opened as indexopenshared
// would; while another process holds it alone, both opens fail (class 2
// code 2) after a wait of two seconds, and so do the calls of a shared open.
KeyCursor indexopen(std::string_view path, KeyCompare compare);
// Opens a key file that other processes may use at the same time.
KeyCursor indexopenshared(std::string_view path, KeyCompare compare);
// Closes a cursor; the last cursor of a file commits, syncs and closes it.
int indexclose(KeyCursor cursor);
// Closes every cursor and file and releases the pool.
int indexcloseall();
// Commits the file's pending changes and syncs it to disk: the commit point a
// long job asks for.
int indexsync(KeyCursor cursor);

// A read hold, for a burst of finds and steps (loading one race). While a
// hold is on, the first reading call on a file opened shared takes its shared
// lock and checks the change counter as usual, then keeps the lock, so the
// calls after it need neither: no other process can commit while the lock is
// held. Another process's change waits (within its lock wait) until the hold
// ends. A changing call inside a hold takes the exclusive lock as always and
// ends the hold on that file. Holds nest; the outermost release drops the
// locks. Files opened alone (the exclusive mode) are not affected.
void indexholdreads();
void indexreleasereads();

// Holds reads for the life of the object.
struct KeyReadHold {
    KeyReadHold() { indexholdreads(); }
    ~KeyReadHold() { indexreleasereads(); }
    KeyReadHold(const KeyReadHold&) = delete;
    KeyReadHold& operator=(const KeyReadHold&) = delete;
};

// A write hold on the cursor's file, for a unit of several calls (choose a
// data record's slot, write it, insert its key). In the shared mode the
// first hold takes the exclusive lock (waiting as a changing call does; -1
// when it cannot) and keeps it; the changing calls inside are one batch,
// committed by the outermost release, which then drops the lock (a batch
// that reaches kKeyCommitCalls calls is committed as it goes, to bound the
// memory it holds). Keep holds
// short: readers in other processes wait for them. Files opened alone are
// not affected. Holds nest per file. 1, or -1.
int indexholdwrites(KeyCursor cursor);
int indexreleasewrites(KeyCursor cursor);
// Holds writes for the life of the object; ok() is false when the hold
// could not be taken.
struct KeyWriteHold {
    explicit KeyWriteHold(KeyCursor c) : cursor(c), held(indexholdwrites(c) == 1) {}
    ~KeyWriteHold() {
        if (held) indexreleasewrites(cursor);
    }
    bool ok() const { return held; }
    // Ends the hold now (its commit's result), so a failed commit is seen.
    int release() {
        if (!held) return 1;
        held = false;
        return indexreleasewrites(cursor);
    }
    KeyWriteHold(const KeyWriteHold&) = delete;
    KeyWriteHold& operator=(const KeyWriteHold&) = delete;
    KeyCursor cursor;
    bool held;
};
// Attaches the data file (an open handle) whose records the key file's
// entries name. Each commit then keeps the data file's length beside the key
// file, and the data file is cut back to that length before the next change
// (at once for a file held alone), removing records appended after the last
// commit by a process that died. The handle is checked before each use; a
// closed one is forgotten. datafd -1 detaches. 1, or -1; -1 with code
// kErrDataShort (the file attached all the same) when the data file is
// shorter than the last commit left it: records that keys name are gone;
// -1 with code kErrCommitCut (the file attached all the same) when a commit
// was cut off in its pages and its journal is gone (see indexcutoff).
// That is looked at whoever else has the key file open (reading under a
// shared lock, waiting for a writer's commit as a call does).
int indexattachdata(KeyCursor cursor, int datafd);
// Attaches the data file of a key file just built from every record it
// holds, taking its length now as the committed one (indexattachdata would
// cut it back to the length the empty file committed). The file must be
// held alone (indexcreate, indexopen). 1, or -1.
int indexadoptdata(KeyCursor cursor, int datafd);
// For a repair about to put a key file built anew in the place of the
// cursor's file (held alone): marks that file as cut off in the middle of a
// commit whose journal is gone (indexcutoff), its committed data length the
// whole of the data file `datafd`, in one write of its change counter, and
// removes a journal left beside it (stale by then). Should the repair stop
// before the new file and its counter stand, the old file is refused until
// a repair makes its keys anew, and no record the new file names is cut off.
// 1, or -1.
int indexmarkcutoff(KeyCursor cursor, int datafd);
// Whether the data file `datafd` is shorter than the last commit of the key
// file at `path` left it (keys name records it lacks), for a reader of the
// data file that does not open the key file. Looked at under a shared lock
// of the key file when one is had within a short wait (so no commit or
// rollback falls between reading the two lengths), else as they stand. A
// key file whose commits keep no data length is never short.
bool indexdatashort(std::string_view path, int datafd);
// Whether the key file at `path` was cut off in the middle of a commit whose
// journal is gone (removed, or left out of a copy of the home): its tree may
// hold part of that commit and its data file records no key names, and
// nothing but a rebuild of its keys puts that right. Needs no lock.
bool indexcutoff(std::string_view path);
// Moves; at 1 `recno` is the record number of the entry reached.
int indexfirst(KeyCursor cursor, uint32_t& recno);
int indexnext(KeyCursor cursor, uint32_t& recno);
int indexprev(KeyCursor cursor, uint32_t& recno);

// Positions on the first entry whose key is at or above the key: 2 exact, 3
// next greater, -3 none (past the end), -1 error.
int indexfind(KeyCursor cursor, const void* key, int len, uint32_t& recno);
// Positions as indexfind with the first `len` bytes of keybuf (less than 1000)
// and copies the key reached, with a zero byte after it, into keybuf (at most
// bufsize bytes, always terminated): 2 exact, 100 when the key reached begins
// with the text, 3 otherwise and on every failure.
int indexfindprefix(KeyCursor cursor, char* keybuf, size_t bufsize, int len, uint32_t& recno);

// The key at the cursor: min(length, size) bytes, and a zero byte after it
// when the key is shorter than size. 1, or the cursor state when not
// positioned, -1 on error.
int indexgetkey(KeyCursor cursor, void* buffer, int size);
int indexkeylen(KeyCursor cursor, int& len);

// For a long job that reads a file at random many times over: whole != 0
// lets the cache of the cursor's file keep every page of it (up to
// kKeyCacheWholePages), so each page is read once; whole 0 returns it to
// its usual size. 1, or -1.
constexpr size_t kKeyCacheWholePages = 262144;  // 128 MB of 512-byte pages
int indexcachewhole(KeyCursor cursor, int whole);
// Keeps the cursor's file cached whole for the life of the object.
struct KeyCacheWhole {
    explicit KeyCacheWhole(KeyCursor c) : cursor(c) { indexcachewhole(c, 1); }
    ~KeyCacheWhole() { indexcachewhole(cursor, 0); }
    KeyCacheWhole(const KeyCacheWhole&) = delete;
    KeyCacheWhole& operator=(const KeyCacheWhole&) = delete;
    KeyCursor cursor;
};

// For a long job that writes a great many keys into a file it holds alone
// (a file it builds afresh): the automatic commits of the exclusive mode come
// every `calls` mutating calls instead of every kKeyCommitCalls (0 or below
// restores that), so the journal and the two syncs of a commit are paid that
// many times less often; the pages a batch changes stay in memory until its
// commit. Files opened shared are not affected. 1, or -1.
int indexcommitevery(KeyCursor cursor, int calls);

// The record numbers of up to `count` entries before the cursor's, nearest
// first, as far as the cursor's leaf page holds them in memory. No page is
// read and no lock taken, so they are hints only (a walk backwards asks for
// the records it is about to read). Returns how many were given.
int indexpeekprev(KeyCursor cursor, uint32_t* recnos, int count);

// Hands every entry of the cursor's file to `each`, in key order, within
// one call, a leaf's entries at a time: each entry's key bytes (valid only
// while `each` runs), their length and its record number. For a pass that
// needs the whole file's names at once, at a fraction of the cost of
// stepping a cursor; the cursor stays where it was. A leaf that does not
// check, or a chain of leaves that runs on past the file's pages, ends the
// scan as it ends a move (indexdamage). 1, or -1.
struct KEYENTRY {
    const uint8_t* key;
    uint32_t len;
    uint32_t recno;
};
using KeyVisit = void (*)(void* context, const KEYENTRY* entries, int count);
int indexscan(KeyCursor cursor, KeyVisit each, void* context);
// A number that changes whenever the entries of the cursor's file may have
// changed since it was last taken: a change by this process, or in the
// shared mode one another process committed (looked at as a reading call
// looks). 0 on error.
uint64_t indexversion(KeyCursor cursor);

// Inserts (key, recno). len at most the pool page size - 28 (and the file's).
// With allowdup 0 an existing equal key is refused (class 21 code 17).
int indexinsert(KeyCursor cursor, const void* key, int len, uint32_t recno, int allowdup);
// Removes the entry (key, recno).
int indexdelete(KeyCursor cursor, const void* key, int len, uint32_t recno);

} // namespace store
