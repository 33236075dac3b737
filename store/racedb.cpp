#include "store/racedb.h"

#include "platform/records.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "store/keyrec.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace store {

RACEDB racedb;
bool (*lockwaithook)(const char* message) = nullptr;

const SETDATABASE kSetDatabases[3] = {
    {"races", kRacesFile, kRacesKeyFile, int32_t(sizeof(RACE)),
     offsetof(RACE, header) + offsetof(RACEHEADER, key), sizeof(RACEHEADER::key)},
    {"outings", kOutingsFile, kOutingsKeyFile, int32_t(sizeof(OUTING)), offsetof(OUTING, key),
     sizeof(OUTING::key)},
    {"workouts", kWorkoutsFile, kWorkoutsKeyFile, int32_t(sizeof(WORKOUT)), offsetof(WORKOUT, key),
     sizeof(WORKOUT::key)},
};

std::vector<uint8_t> sentinelrecord(const SETDATABASE& db) {
    std::vector<uint8_t> sentinel(size_t(db.size), 0);
    if (db.size == int32_t(sizeof(RACE)))
        std::memcpy(sentinel.data(), kSentinelKey, std::strlen(kSentinelKey));
    return sentinel;
}

std::string recordkey(const SETDATABASE& db, const uint8_t* record) {
    const char* field = reinterpret_cast<const char*>(record + db.keyat);
    return std::string(field, strnlen(field, db.keysize));
}

namespace {

// Damage met in a data file while the set was read (setdamage).
std::string gDataDamage;

// The set's database whose key file `cursor` is open on; null for others.
const SETDATABASE* databaseof(KeyCursor cursor) {
    if (cursor == kNoCursor) return nullptr;
    if (cursor == racedb.raceskey) return &kSetDatabases[0];
    if (cursor == racedb.outingskey) return &kSetDatabases[1];
    if (cursor == racedb.workoutskey) return &kSetDatabases[2];
    return nullptr;
}

// The line of a set whose key file lost the journal of a change cut off.
std::string cutcommitline(const SETDATABASE& db) {
    return std::string(db.key) + kCutCommitError + db.data + kCutCommitErrorEnd;
}

void notedatadamage(const SETDATABASE& db, const char* error) {
    if (gDataDamage.empty()) gDataDamage = std::string(db.data) + error;
}

} // namespace

std::string setdamage() {
    for (const std::string& file : indexdamage())
        for (const SETDATABASE& db : kSetDatabases)
            if (file == db.key) return file + kLostKeysError;
    return gDataDamage;
}

void forgetsetdamage() {
    indexforgetdamage();
    gDataDamage.clear();
}

void noterecorddamage(KeyCursor cursor, const char* error) {
    if (const SETDATABASE* db = databaseof(cursor)) notedatadamage(*db, error);
}

const SETDATABASE* setdatabaseat(int fd) {
    if (fd < 0) return nullptr;
    if (fd == racedb.races) return &kSetDatabases[0];
    if (fd == racedb.outings) return &kSetDatabases[1];
    if (fd == racedb.workouts) return &kSetDatabases[2];
    return nullptr;
}

const SETDATABASE* setdatabasenamed(const char* path) {
    for (const SETDATABASE& db : kSetDatabases)
        if (std::strcmp(db.data, path) == 0) return &db;
    return nullptr;
}

namespace {

// The names' tables: mappings of their own whose pages the system zeroes
// as they are first touched (in huge pages where it lends them: the walk
// writes them at random), so a table of a million records is not cleared
// by the program first, and elements a vector adds keep those zeros.
using ZEROEDWORDS = std::vector<uint64_t, platform::TableAllocator<uint64_t>>;

// What one walk of a database's key file found: for each record number,
// the text of the key that names it, in a slot of its own `width` bytes
// (the key field's first 16 or 32), so that a pass compares each record
// with the slot beside the last one, and the walk writes a name where its
// record's slot is. Kept while the file's entries stay as they were
// (indexversion), so the passes of one job walk it once.
//
// A slot holds:
//   - nothing (all zero): no key names the record;
//   - a name of 1 to width - 1 bytes beginning with a byte not zero, then
//     zeros: the zero after the text is within the slot, so a record holds
//     its name exactly where its field's first `width` bytes are the slot's;
//   - all ones (kOdd): the record is named otherwise, as `odd` says: twice,
//     by a key too long for the field, or by a text the slot cannot hold as
//     it stands (kept whole in `held`). No slot of a name ends in a byte not
//     zero, so no record is ever found at once to hold such a slot.
// Record 1, where the sentinel's key names it in a set whose sentinel keeps
// no text, has an empty slot and kNamedEmpty.
struct RECORDNAMES {
    KeyCursor keys = kNoCursor;
    uint64_t version = 0;
    size_t keysize = 0;
    size_t width = 0;
    bool sentinelempty = false;
    size_t records = 0;  // slots, by record number from 0
    ZEROEDWORDS slots;
    std::vector<uint8_t, platform::TableAllocator<uint8_t>> odd;  // by record number: how a kOdd slot is named
    std::unordered_map<uint32_t, std::string> held;           // kHeldBeside names, whole
    // Records 1 to `sound` were found holding their names while the set was
    // held alone and its data file `soundbytes` long: a later pass of the
    // same hold over the same file finds them so again (no other process
    // writes, and no pass changes a record's key), and skips them.
    int64_t sound = 0;
    int64_t soundbytes = -1;

    uint8_t* slot(size_t recno) { return reinterpret_cast<uint8_t*>(slots.data()) + recno * width; }
    const uint8_t* slot(size_t recno) const {
        return reinterpret_cast<const uint8_t*>(slots.data()) + recno * width;
    }
};
enum : uint8_t { kNamedOnce = 0, kNamedTwice, kUnheld, kHeldBeside, kNamedEmpty };
constexpr uint8_t kOdd = 0xFF;
RECORDNAMES gNames[3];
static_assert(sizeof(RACEHEADER::key) >= 16 && sizeof(OUTING::key) >= 32 && sizeof(WORKOUT::key) >= 32,
              "a name's slot is the key field's first 16 or 32 bytes");

// Copies the `len` bytes of `from` to `to` in a few moves of eight bytes
// (or four), overlapping where the length is not whole; reads nothing past
// `from`'s end. Most names are under 32 bytes.
inline void copyText(uint8_t* to, const uint8_t* from, size_t len) {
    if (len > 32) {
        std::memcpy(to, from, len);
    } else if (len >= 8) {
        std::memcpy(to, from, 8);
        if (len > 16) std::memcpy(to + 8, from + 8, 8);
        if (len > 24) std::memcpy(to + 16, from + 16, 8);
        std::memcpy(to + len - 8, from + len - 8, 8);
    } else if (len >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + len - 4, from + len - 4, 4);
    } else {
        for (size_t k = 0; k < len; k++) to[k] = from[k];
    }
}

// Makes room for records 1 to `last`: those the data file holds when the
// walk is taken.
void makeRoom(RECORDNAMES& names, size_t last) {
    const size_t records = std::max(last + 1, size_t(64));
    names.slots.resize(records * names.width / 8);
    names.odd.resize(records);
    names.records = records;
}

// Marks record `recno` as named otherwise (`how`).
void nameOdd(RECORDNAMES& names, uint32_t recno, uint8_t how) {
    std::memset(names.slot(recno), kOdd, names.width);
    names.odd[recno] = how;
    if (how != kHeldBeside) names.held.erase(recno);
}

// A key naming record `recno` that nameRecords does not name at once. A
// record past the table, which the data file did not hold when the walk was
// taken, is not named: a pass that meets it (appended since) asks the key
// file for its text, and a damaged key naming a record four thousand
// million on makes no table of that size.
void nameRecord(RECORDNAMES& names, const uint8_t* key, size_t len, uint32_t recno) {
    if (recno >= names.records) return;
    const uint8_t* at = names.slot(recno);
    if (names.odd[recno] != kNamedOnce || std::any_of(at, at + names.width, [](uint8_t b) { return b != 0; })) {
        nameOdd(names, recno, kNamedTwice);
        return;
    }
    // The outing and workout sentinels keep no text of their own.
    if (recno == 1 && names.sentinelempty && len == std::strlen(kSentinelKey) &&
        std::memcmp(key, kSentinelKey, len) == 0) {
        names.odd[recno] = kNamedEmpty;
        return;
    }
    if (len > names.keysize) {
        nameOdd(names, recno, kUnheld);
    } else if (len > 0 && len < names.width && key[0] != 0) {
        std::memcpy(names.slot(recno), key, len);
    } else {
        nameOdd(names, recno, kHeldBeside);
        names.held[recno].assign(reinterpret_cast<const char*>(key), len);
    }
}

// A leaf's entries: most name a record inside the table once (its slot
// empty, so all zero past the text), by a text of 1 to Width - 1 bytes
// beginning with a byte not zero, and are named here with the table held
// in registers; any other goes through nameRecord.
template <size_t Width> void nameRecordsOf(RECORDNAMES& names, const KEYENTRY* entries, int count) {
    uint8_t* const slots = names.slot(0);
    const size_t records = names.records;  // at least 64 (makeRoom)
    for (const KEYENTRY* e = entries; e < entries + count; e++) {
        const size_t len = e->len;
        const size_t recno = e->recno;
        // Record 1 is the sentinel's: always looked at whole.
        if (recno - 2 < records - 2 && len - 1 < Width - 1 && e->key[0] != 0) [[likely]] {
            uint8_t* at = slots + recno * Width;
            uint64_t first;
            std::memcpy(&first, at, 8);
            if (first == 0) {  // a slot named before begins with a byte not zero
                copyText(at, e->key, len);
                continue;
            }
        }
        nameRecord(names, e->key, len, e->recno);
    }
}

void nameRecords(void* context, const KEYENTRY* entries, int count) {
    auto& names = *static_cast<RECORDNAMES*>(context);
    if (names.width == 32) nameRecordsOf<32>(names, entries, count);
    else nameRecordsOf<16>(names, entries, count);
}

// The names of db's records as its key file `keys` gives them now: walked
// again when its entries may have changed. False when the walk failed.
bool recordNames(const SETDATABASE& db, KeyCursor keys, RECORDNAMES& names) {
    const uint64_t version = indexversion(keys);
    if (version != 0 && names.keys == keys && names.version == version) return true;
    names = RECORDNAMES{};
    names.keysize = db.keysize;
    names.width = db.keysize >= 32 ? 32 : 16;
    // Room for a name of every record the data file holds.
    const int fd = &db == &kSetDatabases[0] ? racedb.races : &db == &kSetDatabases[1] ? racedb.outings : racedb.workouts;
    const int64_t bytes = fd < 0 ? -1 : platform::fileSize(fd);
    makeRoom(names, bytes > 0 ? size_t(bytes / db.size) : 0);
    names.sentinelempty = recordkey(db, sentinelrecord(db).data()).empty();
    if (indexscan(keys, nameRecords, &names) != 1) {
        names = RECORDNAMES{};
        return false;
    }
    names.keys = keys;
    names.version = version;
    return true;
}

// The first of records `i` to `count` (the key fields of records laid
// `stride` bytes apart from `fields`, the first of them record `first` + 1)
// whose field's first `Width` bytes are not its slot's, or `count`.
template <size_t Width>
size_t slotsHeld(const RECORDNAMES& names, const uint8_t* fields, size_t stride, size_t i, size_t count,
                 int64_t first) {
    const size_t end = std::min(count, names.records - std::min(names.records, size_t(first) + 1));
    const uint8_t* field = fields + i * stride;
    const uint8_t* at = names.slot(size_t(first) + i + 1);
    for (; i < end; i++, field += stride, at += Width) {
        uint64_t differ = at[Width - 1];  // a name held otherwise
        for (size_t k = 0; k < Width; k += 8) {
            uint64_t text, name;
            std::memcpy(&text, field + k, 8);
            std::memcpy(&name, at + k, 8);
            differ |= text ^ name;
        }
        if (differ != 0) return i;
    }
    return i;
}

// Whether record `recno`'s key field holds the name the walk found for it,
// looked at whole: a record no key names holds no text (or a key stored
// since the walk names it by its text), and one a key names holds the
// key's text, whatever bytes follow the zero after it.
bool holdsName(const RECORDNAMES& names, KeyCursor keys, const uint8_t* field, size_t recno) {
    const char* text = reinterpret_cast<const char*>(field);
    const size_t length = strnlen(text, names.keysize);
    const uint8_t how = recno < names.records ? names.odd[recno] : uint8_t(kNamedOnce);
    std::string_view name;
    switch (how) {
    case kNamedTwice:
    case kUnheld:
        return false;
    case kNamedEmpty:
        return length == 0;
    case kHeldBeside: {
        const std::string& whole = names.held.at(uint32_t(recno));
        name = std::string_view(whole.data(), strnlen(whole.data(), whole.size()));
        break;
    }
    default: {
        const char* at = recno < names.records ? reinterpret_cast<const char*>(names.slot(recno)) : "";
        name = std::string_view(at, strnlen(at, recno < names.records ? names.width : 0));
        if (name.empty()) {
            // No key named it when the walk was taken.
            uint32_t found = 0;
            return length == 0 || (length < kKeyWorkArea && indexfind(keys, text, int(length), found) == kKeyFound &&
                                   found == recno);
        }
    }
    }
    return name == std::string_view(text, length);
}

} // namespace

void forgetrecordnames() {
    for (RECORDNAMES& names : gNames) names = RECORDNAMES{};
}

bool recordtextsheld(const SETDATABASE& db, const uint8_t* records, size_t count, int64_t first) {
    const size_t which = size_t(&db - kSetDatabases);
    const KeyCursor keys = which == 0 ? racedb.raceskey : which == 1 ? racedb.outingskey : racedb.workoutskey;
    if (keys == kNoCursor) return true;
    RECORDNAMES& names = gNames[which];
    // Looked at afresh where a pass starts.
    const bool starts = first == 0 || names.keys != keys;
    if (starts && !recordNames(db, keys, names)) {
        // Damage met in the key file is said by its name (setdamage); a
        // walk refused otherwise (a lock not had) is said too.
        if (setdamage().empty()) gDataDamage = std::string("cannot read ") + db.key;
        return false;
    }
    if (starts) {
        const int fd = which == 0 ? racedb.races : which == 1 ? racedb.outings : racedb.workouts;
        const int64_t bytes = fd < 0 ? -1 : platform::fileSize(fd);
        if (!racedb.exclusive || bytes < 0 || bytes != names.soundbytes) names.sound = 0;
        names.soundbytes = bytes;
    }
    if (first + int64_t(count) <= names.sound) return true;
    const uint8_t* fields = records + db.keyat;
    const size_t stride = size_t(db.size);
    for (size_t i = size_t(std::max<int64_t>(0, names.sound - first)); i < count; i++) {
        i = names.width == 32 ? slotsHeld<32>(names, fields, stride, i, count, first)
                              : slotsHeld<16>(names, fields, stride, i, count, first);
        if (i == count) break;
        if (holdsName(names, keys, fields + i * stride, size_t(first) + i + 1)) continue;
        notedatadamage(db, kOtherKeyError);
        return false;
    }
    if (racedb.exclusive && first <= names.sound) names.sound = first + int64_t(count);
    return true;
}

bool recordkeyholds(KeyCursor cursor, const void* record, int32_t size) {
    const SETDATABASE* db = databaseof(cursor);
    if (!db || size < 0 || size_t(size) < db->keyat + db->keysize) return true;
    char key[kKeyWorkArea];
    int len = 0;
    if (indexkeylen(cursor, len) != 1 || len < 0 || len >= int(sizeof key) ||
        indexgetkey(cursor, key, int(sizeof key)) != 1)
        return true;  // not on an entry: nothing named the record
    const char* field = static_cast<const char*>(record) + db->keyat;
    const size_t own = strnlen(field, db->keysize);
    if (own == size_t(len) && std::memcmp(field, key, own) == 0) return true;
    if (size_t(len) == std::strlen(kSentinelKey) && std::memcmp(key, kSentinelKey, size_t(len)) == 0) return true;
    // Where the key's text holds a byte no key holds and the record's does
    // not, the key file is the damaged one.
    if (!keytextsound(key, size_t(len)) && keytextsound(field, own)) {
        if (gDataDamage.empty()) gDataDamage = std::string(db->key) + kDamagedKeyError;
    } else {
        notedatadamage(*db, kOtherKeyError);
    }
    return false;
}

namespace {

using DATABASE = SETDATABASE;
const DATABASE& kRaces = kSetDatabases[0];
const DATABASE& kOutings = kSetDatabases[1];
const DATABASE& kWorkouts = kSetDatabases[2];

// Every file deletedatabases removes, in order. Key files also lose the
// rollback journal and the change counter beside them, so a new file never
// inherits them.
constexpr const char* kSetFiles[] = {
    kRacesKeyFile, kRacesFile, kOutingsKeyFile, kOutingsFile, kWorkoutsKeyFile, kWorkoutsFile,
    "\\torvroot\\dbcommentskey", "\\torvroot\\dbcomments", "\\torvroot\\dbtracks",
    kJockTrainerFile,
};
constexpr const char* kKeyFiles[] = {kRacesKeyFile, kOutingsKeyFile, kWorkoutsKeyFile,
                                     "\\torvroot\\dbcommentskey", kJockTrainerFile};

// One turn of the wait for another window: the message, then a second.
// False when the hook gives up the wait (no sleep then).
bool waitTurn(const char* message = kLockMessage) {
    if (lockwaithook && !lockwaithook(message)) return false;
    platform::sleepMs(kLockRetryMs);
    return true;
}

// ---- The set's hold ------------------------------------------------------------------

constexpr const char* kHoldFolder = "\\torvroot";

// Lets the hold go (a lent one is kept: it is the starting program's).
void dropHold() {
    if (racedb.hold < 0 || racedb.holdlent) return;
    platform::unlockFile(racedb.hold);
    platform::closeFile(racedb.hold);
    racedb.hold = -1;
    racedb.holdkind = 0;
}

// Takes the hold the program that started this one handed down (once a
// process): the handle named by kHoldVariable must be the home folder's and
// must hold its lock alone, which only a handle shared with the holder can.
void adoptLentHold() {
    static bool looked = false;
    if (looked || racedb.hold >= 0) return;
    looked = true;
    const char* text = std::getenv(kHoldVariable);
    char* end = nullptr;
    const long fd = text ? std::strtol(text, &end, 10) : -1;
    if (!text || *end || fd < 3 || fd > 1000000) return;
    platform::FileId lent, home;
    const int folder = platform::openFile(kHoldFolder, platform::kOpenRead);
    const bool same = folder >= 0 && platform::fileId(folder, home) && platform::fileId(int(fd), lent) &&
                      home.device == lent.device && home.inode == lent.inode;
    if (folder >= 0) platform::closeFile(folder);
    if (!same || !platform::lockFile(int(fd), platform::kLockExclusive, false)) return;
    racedb.hold = int(fd);
    racedb.holdkind = platform::kLockExclusive;
    racedb.holdlent = true;
}

// Takes the hold (shared or alone), waiting while another process keeps it
// out: a run holding it alone, or (for a run) processes with the set open.
// A home folder that cannot be locked is used unlocked. False when the wait
// was given up (racedb.held, .converting and .lasterror say so).
bool takeHold(platform::LockKind kind) {
    if (racedb.hold < 0) racedb.hold = platform::openFile(kHoldFolder, platform::kOpenRead);
    if (racedb.hold < 0) return true;
    for (;;) {
        if (platform::lockFile(racedb.hold, kind, false) || platform::lastError() != EWOULDBLOCK) {
            racedb.holdkind = kind;
            return true;
        }
        // Only a run holding the set alone keeps a shared taker out.
        bool converting = kind == platform::kLockShared;
        if (!converting) {
            converting = !platform::lockFile(racedb.hold, platform::kLockShared, false);
            if (!converting) platform::unlockFile(racedb.hold);
        }
        if (!waitTurn(converting ? kConvertingMessage : kLockMessage)) {
            dropHold();
            racedb.held = true;
            racedb.converting = converting;
            racedb.lasterror = converting ? kConvertingError : kHeldError;
            return false;
        }
    }
}

// Takes a shared lock on the races file, waiting while another process holds
// it exclusively. A file system without locks is used unlocked. False when
// the wait was given up.
bool waitForSharedLock(int fd) {
    while (!platform::lockFile(fd, platform::kLockShared, false)) {
        if (platform::lastError() != EWOULDBLOCK) return true;
        if (!waitTurn()) return false;
    }
    return true;
}

void fail(std::string_view what, std::string_view name) {
    racedb.lasterror = std::string(what) + " " + std::string(name) + ": " +
                       platform::lastErrorText();
}

// Whether another open of the file holds a lock on it (another process, or
// another handle of this one): the lock is tried and at once let go.
bool heldByAnother(const char* path) {
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) return false;
    const bool free = platform::lockFile(fd, platform::kLockExclusive, false);
    const bool held = !free && platform::lastError() == EWOULDBLOCK;
    if (free) platform::unlockFile(fd);
    platform::closeFile(fd);
    return held;
}

// Opens a race key file: exclusively first when asked, then shared. With
// `wait`, keeps trying once a second while another open holds the file;
// `gaveup` is set when that wait was given up. A file nobody holds that
// still does not open (cut short, unreadable) is tried once more, in case
// its holder let go just then, and is then a failure: waiting would not
// mend it.
KeyCursor openKeyFile(const char* path, bool exclusive, bool wait, bool& gaveup) {
    bool retried = false;
    for (;;) {
        KeyCursor c = exclusive ? indexopen(path, nullptr) : kNoCursor;
        if (c == kNoCursor) c = indexopenshared(path, nullptr);
        if (c != kNoCursor || !wait || !platform::fileExists(path) ||
            indexerrors().code != kErrOpen)
            return c;
        if (!heldByAnother(path)) {
            if (retried) return kNoCursor;
            retried = true;
            continue;
        }
        if (!waitTurn()) {
            gaveup = true;
            return kNoCursor;
        }
    }
}

// Whether a key file names none of the records its data file (open at
// `fd`) holds: it did not open though no other process held it (emptied,
// or cut so that its tree cannot be walked whole, or gone), or its tree is
// empty. Every data file of a set begins with its sentinel record, which a
// key names. A call that failed (a lock not had in time) says nothing.
bool keysLost(KeyCursor key, int fd) {
    if (fd < 0 || platform::fileSize(fd) <= 0) return false;
    uint32_t recno = 0;
    return key == kNoCursor || indexfirst(key, recno) == kKeyPastEnd;
}

// The open gave up waiting for another window: whatever it opened is closed.
int heldElsewhere() {
    closedatabases();
    racedb.held = true;
    racedb.lasterror = kHeldError;
    return 0;
}

void closeData(int& fd) {
    if (fd >= 0) platform::closeFile(fd);
    fd = -1;
}

// A key file whose last changes cannot be written (a full disk) loses them:
// counted as a failed write.
void closeKey(KeyCursor& c, const char* path) {
    if (c != kNoCursor && indexclose(c) != 1) notefailedwrite(std::string("cannot write ") + path);
    c = kNoCursor;
}

bool createDatabase(const DATABASE& db) {
    const std::vector<uint8_t> sentinel = sentinelrecord(db);
    KeyCursor key = indexcreate(db.key, nullptr, 512);
    if (key == kNoCursor) {
        fail("cannot create", db.key);
        return false;
    }
    bool ok = false;
    int fd = platform::openFile(db.data, platform::kOpenCreate);
    if (fd < 0) {
        fail("cannot create", db.data);
    } else {
        ok = storebykey(key, fd, db.size, kSentinelKey, sentinel.data(), 1) == 1;
        if (!ok) fail("cannot write the first record of", db.data);
    }
    // The key file closes first: its last commit keeps the data file's
    // length, so a writer that dies before its first commit is cut back.
    if (indexclose(key) != 1 && ok) {
        fail("cannot write", db.key);
        ok = false;
    }
    if (fd >= 0) platform::closeFile(fd);
    return ok;
}

// Closes the key-file library, and with it every cursor still open.
void closeLibrary() {
    indexcloseall();
    keyrec.progs = kNoCursor;
    keyrec.jocktrainer = kNoCursor;
    keyrec.walkcursor = kNoCursor;
}

// Only a name that is truly absent (no file or folder of that name in any
// case) counts as missing: anything else is reported, never replaced.
bool present(const char* name) { return platform::fileExists(name) || platform::folderExists(name); }

// Deletes the set and creates it afresh. False when creation failed: what
// was made of the new set is removed again, as "dbraces" alone would
// otherwise pass for a whole set at the next open.
bool rebuildSet() {
    deletedatabases();
    if (!createdatabases()) {
        deletedatabases();
        return false;
    }
    racedb.rebuilt = 1;
    return true;
}

// Creates the set afresh when "dbraces" is missing, under the hold alone: a
// shared hold is let go for it and taken again after, and "dbraces" is
// looked for again once the hold is had, as another process may have made
// the set meanwhile. False when creation failed or a wait was given up.
bool rebuildIfMissing() {
    while (!present(kRacesFile)) {
        if (racedb.holdkind == platform::kLockExclusive) return rebuildSet();
        dropHold();
        if (!takeHold(platform::kLockExclusive)) return false;
        const bool made = present(kRacesFile) || rebuildSet();
        dropHold();
        if (!made || !takeHold(platform::kLockShared)) return false;
    }
    return true;
}

} // namespace

int opendatabases(int shared) {
    if (racedb.races >= 0) closedatabases();
    racedb.lasterror.clear();
    racedb.held = false;
    racedb.converting = false;
    // The hold first: no run deletes the set while this process has it open.
    adoptLentHold();
    if (racedb.holdkind == 0 && !takeHold(platform::kLockShared)) return 0;
    if (!rebuildIfMissing()) {
        closedatabases();
        return 0;
    }

    int fd = platform::openFile(kRacesFile, platform::kOpenExisting);
    if (fd < 0 && !present(kRacesFile)) {
        // Deleted between the check and the open: build it once more.
        if (!rebuildIfMissing()) return 0;
        fd = platform::openFile(kRacesFile, platform::kOpenExisting);
    }
    if (fd < 0) {
        fail("cannot open", kRacesFile);
        return 0;
    }
    // Exclusive only when no other process has the set; otherwise this call
    // goes on as a shared open, without the marker.
    bool exclusive = shared == 0 && platform::lockFile(fd, platform::kLockExclusive, false);
    if (!exclusive && !waitForSharedLock(fd)) {
        platform::closeFile(fd);
        return heldElsewhere();
    }
    racedb.races = fd;
    racedb.exclusive = exclusive;

    indexinit(0, 0);  // "already initialised" is fine
    // Every key file of the set is waited for while another process holds
    // it, as "dbraces" is: a set opened without its outings would show every
    // horse without a history.
    bool gaveup = false;
    racedb.raceskey = openKeyFile(kRacesKeyFile, exclusive, true, gaveup);
    if (!gaveup) racedb.outingskey = openKeyFile(kOutingsKeyFile, exclusive, true, gaveup);
    if (!gaveup) racedb.workoutskey = openKeyFile(kWorkoutsKeyFile, exclusive, true, gaveup);
    if (gaveup) return heldElsewhere();
    // A missing outing or workout file leaves its handle empty: the race
    // loader reports the histories it cannot read.
    racedb.outings = platform::openFile(kOutingsFile, platform::kOpenExisting);
    racedb.workouts = platform::openFile(kWorkoutsFile, platform::kOpenExisting);
    // Each data file rides with its key file, which cuts off what a killed
    // writer appended after its last commit, and tells of a data file cut
    // shorter than that commit: its keys name records it lacks, and every
    // command would read the set short, so the open fails naming the file.
    // So does a key file that lost its records' names (see keysLost).
    // (The records a killed writer appended are cut off first: they are
    // named by no key, and the only records of a file emptied before it.)
    // So does a key file cut off in a change whose journal is gone (whether
    // or not what the change wrote of its pages lets it open): its data
    // file's records past its last whole commit are named by no key, and the
    // next conversion would store them again.
    std::string damaged;
    const auto attach = [&damaged](KeyCursor key, int fd, const DATABASE& db) {
        const int code = key != kNoCursor && fd >= 0 && indexattachdata(key, fd) != 1 ? indexerrors().code : 0;
        if (!damaged.empty()) return;
        if (code == kErrDataShort) damaged = std::string(db.data) + kShortDataError;
        else if (code == kErrCommitCut || (key == kNoCursor && indexcutoff(db.key))) damaged = cutcommitline(db);
        else if (keysLost(key, fd)) damaged = std::string(db.key) + kLostKeysError;
    };
    attach(racedb.raceskey, racedb.races, kRaces);
    attach(racedb.outingskey, racedb.outings, kOutings);
    attach(racedb.workoutskey, racedb.workouts, kWorkouts);
    if (!damaged.empty() && !racedb.opendamaged) {
        closedatabases();
        racedb.lasterror = damaged;
        return 0;
    }

    if (exclusive && racedb.marker < 0) {
        racedb.marker = platform::openFile(kMarkerFile, platform::kOpenCreate);
        if (racedb.marker >= 0) platform::lockFile(racedb.marker, platform::kLockExclusive, false);
    }
    return 1;
}

int closedatabases() {
    int result = 1;
    forgetrecordnames();
    closeKey(keyrec.progs, kProgsFile);
    closeKey(racedb.outingskey, kOutingsKeyFile);
    closeData(racedb.outings);
    closeKey(racedb.workoutskey, kWorkoutsKeyFile);
    closeData(racedb.workouts);
    closeKey(racedb.raceskey, kRacesKeyFile);
    closeLibrary();
    // "dbraces" and the marker go last: their locks tell other processes the
    // set is in use, so they are released only once every other file of the
    // set is written and unlocked.
    closeData(racedb.races);
    if (racedb.marker >= 0) {
        platform::unlockFile(racedb.marker);
        closeData(racedb.marker);
    }
    racedb.exclusive = false;
    // The marker can go unless another window holds it (it keeps it locked).
    int other = platform::openFile(kMarkerFile, platform::kOpenRead);
    if (other >= 0) {
        if (platform::lockFile(other, platform::kLockExclusive, false))
            platform::deleteFile(kMarkerFile);
        else
            result = 0;
        platform::closeFile(other);
    }
    // The shared hold goes with the set; a run's hold stays until released.
    if (racedb.holdkind == platform::kLockShared) dropHold();
    return result;
}

int holddatabases() {
    closedatabases();
    racedb.held = false;
    racedb.converting = false;
    adoptLentHold();
    if (racedb.holdkind == platform::kLockExclusive) return 1;
    dropHold();
    return takeHold(platform::kLockExclusive) ? 1 : 0;
}

void releasedatabases() {
    closedatabases();
    if (racedb.holdkind == platform::kLockExclusive) dropHold();
}

void passhold(std::vector<int>& inherit, std::vector<std::string>& env) {
    if (racedb.hold < 0 || racedb.holdkind != platform::kLockExclusive) return;
    inherit.push_back(racedb.hold);
    env.push_back(std::string(kHoldVariable) + "=" + std::to_string(racedb.hold));
}

const char* heldmessage() { return racedb.converting ? kConvertingMessage : kLockMessage; }

namespace {

// Checks one keyed database as readdatabase reads it.
int64_t verifyone(const DATABASE& db, KeyCursor key, int data, bool records, std::vector<std::string>& problems) {
    const std::string name = db.name;
    if (indexcutoff(db.key))
        problems.push_back(name + ": " + db.key +
                           " lost the journal of a change cut off in its middle: records may be named by no key");
    if (keysLost(key, data))
        problems.push_back(name + ": the key file " +
                           (key == kNoCursor ? "cannot be read whole" : "names no record") +
                           ", while the data file holds " +
                           std::to_string(platform::fileSize(data) / db.size) + " records");
    if (key == kNoCursor || data < 0) return 0;
    DATABASEREAD read;
    if (!readdatabase(db, data, key, read)) return -1;
    if (!read.walked && !read.walkdamaged) return -1;
    problems.insert(problems.end(), read.keylines.begin(), read.keylines.end());
    if (read.walkdamaged)
        problems.push_back(name + ": the key file cannot be read whole, while the data file holds " +
                           std::to_string(read.whole) + " records");
    if (records)
        for (const std::string& line : recorddamage(db, read)) problems.push_back(line);
    return read.checked;
}

} // namespace

int64_t verifydatabases(std::vector<std::string>& problems, bool records) {
    int64_t total = 0;
    const int64_t counts[] = {
        verifyone(kRaces, racedb.raceskey, racedb.races, records, problems),
        verifyone(kOutings, racedb.outingskey, racedb.outings, records, problems),
        verifyone(kWorkouts, racedb.workoutskey, racedb.workouts, records, problems),
    };
    for (int64_t n : counts) {
        if (n < 0) return -1;
        total += n;
    }
    return total;
}

bool shortdatafile(const char* datafile, int fd) {
    for (const DATABASE& db : {kRaces, kOutings, kWorkouts}) {
        if (std::strcmp(db.data, datafile) != 0) continue;
        if (indexcutoff(db.key)) {
            racedb.lasterror = cutcommitline(db);
            return true;
        }
        if (!indexdatashort(db.key, fd)) return false;
        racedb.lasterror = std::string(datafile) + kShortDataError;
        return true;
    }
    return false;
}

int createdatabases() {
    indexinit(0, 0);
    bool ok = true;
    for (const DATABASE& db : {kRaces, kOutings, kWorkouts})
        if (!createDatabase(db)) ok = false;
    closeLibrary();
    return ok ? 1 : 0;
}

int deletedatabases() {
    closedatabases();
    for (const char* name : kSetFiles) platform::deleteFile(name);
    for (const char* name : kKeyFiles)
        for (const char* suffix : {kKeyJournalSuffix, kKeyCounterSuffix})
            platform::deleteFile(std::string(name) + suffix);
    // and what a repair cut off left beside them
    for (const DATABASE& db : kSetDatabases)
        for (const char* suffix : {"", kKeyJournalSuffix, kKeyCounterSuffix})
            platform::deleteFile(std::string(db.key) + kRepairSuffix + suffix);
    return 1;
}

int moveset(const std::string& folder, bool back) {
    closedatabases();
    // The mark written once every file is moved aside: without it a move
    // back finds part of the set still in place (a move aside refused or
    // stopped), and deletes nothing that has no copy to replace it.
    const std::string whole = folder + "\\" + kWholeSetMark;
    if (back && platform::fileExists(whole)) deletedatabases();
    else if (!back && !platform::folderExists(folder)) platform::makeFolder(folder);
    std::vector<std::string> names(std::begin(kSetFiles), std::end(kSetFiles));
    for (const char* name : kKeyFiles)
        for (const char* suffix : {kKeyJournalSuffix, kKeyCounterSuffix}) names.push_back(std::string(name) + suffix);
    bool ok = true;
    for (const std::string& name : names) {
        const std::string kept = folder + name.substr(name.rfind('\\'));
        const std::string& from = back ? kept : name;
        const std::string& to = back ? name : kept;
        if (!platform::fileExists(from)) continue;
        if (!platform::moveOver(from, to)) {
            if (ok) racedb.lasterror = "cannot move " + platform::shownName(from) + " to " + platform::shownName(to) +
                                       ": " + platform::lastErrorText();
            ok = false;
        }
    }
    if (!back && ok && !platform::writeWholeFile(whole, "")) {
        racedb.lasterror = "cannot write " + platform::shownName(whole) + ": " + platform::lastErrorText();
        ok = false;
    }
    if (back && ok) {
        platform::deleteFile(whole);
        platform::removeFolder(folder);
    }
    return ok ? 1 : 0;
}

} // namespace store
