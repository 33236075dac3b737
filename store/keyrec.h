// Keyed record operations: a data file of fixed-size records (record n at
// byte (n - 1) * size, 1-based, 64-bit offsets) joined with a key file whose
// entries map a text key to a record number. Store a record under a key, read
// or rewrite the record of a key, and walk keys backwards or forwards.
//
// Callers: the importers, the converter, the race loader and the history
// loader. The data file is an open handle (platform/files.h); the key is a
// zero-terminated text shorter than kKeyWorkArea (60) bytes, and its length is
// its text length. Nothing here shows anything to the user; a failed transfer
// or a refused key is a result, and keyrec.lasterror says what went wrong.
#pragma once

#include "store/keyfile.h"
#include "store/records.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace store {

// What the last failed keyed operation ran into.
enum KeyRecError : int {
    kKeyRecOk = 0,
    kKeyRecKeyTooLong,  // key of kKeyWorkArea or more bytes: refused
    kKeyRecShortRead,   // the data file ended inside the record, or a read failed
    kKeyRecShortWrite,  // a write failed or was cut short
    kKeyRecInsert,      // the key file refused the key (see indexerrors())
    kKeyRecTooMany,     // the data file holds as many records as a key can name
    kKeyRecKeyFile,     // the key file could not be read (see indexerrors())
    kKeyRecOtherKey,    // the record read holds another key than the one that named it
};

// Process-wide state of the keyed record operations. Reset by assigning a
// fresh instance (tests); closedatabases clears the cursors it closes.
struct KEYRECSTATE {
    uint32_t walkrecno = 0;        // record number at the cursor of walkbackkey
    uint32_t prefixrecno = 0;      // record number at the cursor of walkbackprefix
    uint32_t prefixlastread = 0;   // record the last step back of walkbackprefix read; 0 none
    KeyCursor walkcursor = kNoCursor;   // the one walk of walkindexkeys
    KeyCursor jocktrainer = kNoCursor;  // "dbjocktrainer", opened by addjocktrainer
    KeyCursor progs = kNoCursor;        // "dbprogs", opened by completeprogname
    int lasterror = kKeyRecOk;
    bool lastadded = false;        // the last storebykey added its key (not found there)
    // Writes the disk refused (a full disk): records storebykey and
    // rewritebykey could not store, key files closedatabases could not
    // write. Never cleared here: a run compares the count at its end with
    // the count at its start. `lastfailure` says what the last one was.
    int64_t failedwrites = 0;
    std::string lastfailure;
};
extern KEYRECSTATE keyrec;

// Counts a write the disk refused in keyrec.failedwrites and keeps its
// reason (the platform's last error is added) in keyrec.lastfailure.
void notefailedwrite(const std::string& what);

constexpr const char* kJockTrainerFile = "\\torvroot\\dbjocktrainer";
constexpr const char* kProgsFile = "\\torvroot\\dbprogs";

// Stores record under key, as one unit under the key file's write hold:
// another process storing into the same pair waits, so two never take one
// record slot. Found exactly: with replace 1 (and size >= 1) the
// stored record is overwritten; the result is the stored record number. Not
// found: the record goes after the last whole record of the data file (a
// partial tail record is overwritten) and the key is inserted. size 0 keeps
// the key file alone, with record number 1 for every key. Result: the record
// number, or -1 when the key is too long, the write failed (no key is added)
// or the key could not be inserted (the appended record is taken back).
int64_t storebykey(KeyCursor cursor, int datafile, int32_t size, const char* key,
                   const void* record, int replace);

// A write hold over many stores is let go and taken again once it has lasted
// this long, so a process waiting for the key file (it waits up to two
// seconds) never waits for more than this and one commit; in the shared mode
// the next hold is taken after kStoreHoldPause, in which a process woken as
// the lock goes takes it.
constexpr auto kStoreHoldTime = std::chrono::milliseconds(200);
constexpr auto kStoreHoldPause = std::chrono::milliseconds(3);

// A run of storebykey calls into one pair (the records of a whole file) as a
// few units rather than one each: the stores go in under a write hold on the
// key file, one commit for all of them, let go and taken again every
// kStoreHoldTime. In the exclusive mode the holds change nothing. A hold that
// cannot be taken is not tried again: the rest of the run stores one record
// a unit. A hold's commit that fails loses the records stored under it; each
// such commit counts as a failed write, and finish() tells how many records
// it lost (those stored new: a record rewritten under a key that was there
// already stays), so the caller's count of stored records stays true.
class STORERUN {
public:
    explicit STORERUN(KeyCursor cursor) : cursor_(cursor) {}
    ~STORERUN() { finish(); }
    STORERUN(const STORERUN&) = delete;
    STORERUN& operator=(const STORERUN&) = delete;

    // storebykey under the run's hold; its result.
    int64_t store(int datafile, int32_t size, const char* key, const void* record, int replace);
    // Commits the last hold; the records the run's failed commits lost
    // (after the first call, 0).
    int finish();

private:
    void endHold();

    KeyCursor cursor_;
    std::optional<KeyWriteHold> hold_;
    std::chrono::steady_clock::time_point until_;
    bool unheld_ = false;  // a hold could not be taken: one unit a record
    int held_ = 0;         // records stored under the current hold
    int lost_ = 0;
};

// Finds key (exact != 0: indexfind; exact 0: prefix find on a copy) and, when
// the cursor landed on an entry, reads its record into buffer: after a
// "next greater" find the buffer holds the record of the next greater key,
// which the race loader relies on. Result 1 only for an exact find; 0
// otherwise; -1 when the record could not be read whole, or holds another
// key than the one the cursor landed on (kKeyRecOtherKey).
// Damage met on the way (a key file's page, a record cut off or under
// another key) is noted for the set's databases (setdamage).
int readbykey(KeyCursor cursor, int datafile, int32_t size, const char* key, void* buffer,
              int exact);

// Writes record over the stored record of key. 1 when the key was found
// exactly and the record written, 0 when the key is not there (nothing
// written), -1 when the write failed.
int rewritebykey(KeyCursor cursor, int datafile, int32_t size, const char* key,
                 const void* record);

// mode 1: finds key and reads the record where the cursor landed (a find past
// every key reads nothing and clears buffer); result 1, or 0 on an error.
// Other modes: steps back one key and reads that record: 1, or 0 (nothing
// read) at the first key, on an error or a short read. After a 0,
// keyrec.lasterror tells an error (kKeyRecKeyFile, kKeyRecShortRead,
// kKeyRecOtherKey) from the walk's end (kKeyRecOk). Stepping back from a
// found outing key walks one horse's history from newest to oldest; callers
// stop when the key read no longer belongs to the horse or card they want.
int walkbackkey(KeyCursor cursor, int datafile, int32_t size, const char* key, void* buffer,
                int mode);
// The same with a prefix find in mode 1; a step back remembers the record it
// read in keyrec.prefixlastread (0 after a step that read nothing).
int walkbackprefix(KeyCursor cursor, int datafile, int32_t size, const char* key, void* buffer,
                   int mode);

// Walks the keys of the key file at path, one walk at a time: (buf, n, path,
// 0) opens it and gives the first key, (buf, n, path, 1) the next ones, until
// the result is 0; then (buf, n, path, 0) closes the walk and gives 1. Each
// key is copied into keybuffer (bufsize bytes, always zero-terminated, cut to
// fit). Result: the key's record number, 0 at the end or on a failure.
int64_t walkindexkeys(char* keybuffer, size_t bufsize, const char* path, int step);

// Adds name with number n to "dbjocktrainer" (created when missing); a name
// already there keeps its first number. Returns n.
int addjocktrainer(const char* name, int n);
// The one cursor on "dbjocktrainer" (keyrec.jocktrainer), opened, or created
// with 512-byte pages, on first use; kNoCursor when it can be neither.
KeyCursor jocktrainercursor();

// Completes text (a buffer of size bytes) to the first key of "dbprogs" at or
// after it that begins with it. 1 when completed, else 0 (text unchanged).
int completeprogname(char* text, size_t size);

} // namespace store
