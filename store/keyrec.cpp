#include "store/keyrec.h"

#include "platform/files.h"
#include "platform/records.h"
#include "store/racedb.h"

#include <cstring>
#include <thread>

namespace store {

KEYRECSTATE keyrec;

namespace {

// Copies key into the work area; false (and kKeyRecKeyTooLong) when it does
// not fit with its zero byte.
bool copyKey(const char* key, char (&work)[kKeyWorkArea], int& len) {
    size_t n = strnlen(key, kKeyWorkArea);
    if (n >= size_t(kKeyWorkArea)) {
        keyrec.lasterror = kKeyRecKeyTooLong;
        return false;
    }
    std::memcpy(work, key, n);
    std::memset(work + n, 0, sizeof work - n);
    len = int(n);
    return true;
}

// Reads record recno whole; false (kKeyRecShortRead) otherwise.
bool readRecord(int datafile, uint32_t recno, int32_t size, void* buffer) {
    if (platform::readrecordat(datafile, buffer, recno, size)) return true;
    keyrec.lasterror = kKeyRecShortRead;
    return false;
}

// Reads the record the cursor's entry names (recno) whole, holding the
// entry's own key: false (kKeyRecShortRead, kKeyRecOtherKey) otherwise, the
// damage noted for the set's databases.
bool readNamed(KeyCursor cursor, int datafile, uint32_t recno, int32_t size, void* buffer) {
    if (!readRecord(datafile, recno, size, buffer)) {
        noterecorddamage(cursor, kShortDataError);
        return false;
    }
    if (recordkeyholds(cursor, buffer, size)) return true;
    keyrec.lasterror = kKeyRecOtherKey;
    return false;
}

bool writeRecord(int datafile, uint32_t recno, int32_t size, const void* record) {
    if (platform::writerecordat(datafile, record, recno, size)) return true;
    keyrec.lasterror = kKeyRecShortWrite;
    return false;
}

// Reads the record a walk's find landed on (recno 0: it landed past every
// key, so nothing is read and nothing stale is left in the buffer). Found
// exactly, the record must hold the key; landed on the next one, it is the
// caller's to judge by its own key (a walk back does not use it).
int readWhereLanded(KeyCursor cursor, int datafile, uint32_t recno, int32_t size, void* buffer, bool exact) {
    if (size == 0) return 1;
    if (recno == 0) {
        std::memset(buffer, 0, size_t(size));
        return 1;
    }
    if (!exact) {
        if (readRecord(datafile, recno, size, buffer)) return 1;
        noterecorddamage(cursor, kShortDataError);
        return 0;
    }
    return readNamed(cursor, datafile, recno, size, buffer) ? 1 : 0;
}

bool positioned(int found) { return found == kKeyFound || found == kKeyGreater; }

// A walk back reads one record per step, each anywhere in the data file:
// the records of the next steps are asked for ahead (from the entries the
// cursor's leaf holds), so their reads overlap instead of waiting one after
// another. `from` is the first step ahead to ask for, up to kWalkAhead.
constexpr int kWalkAhead = 4;
void walkahead(KeyCursor cursor, int datafile, int32_t size, int from) {
    if (size <= 0) return;
    uint32_t recnos[kWalkAhead];
    const int n = indexpeekprev(cursor, recnos, kWalkAhead);
    for (int i = from - 1; i < n; i++)
        if (recnos[i] != 0) platform::prefetchAt(datafile, int64_t(recnos[i] - 1) * size, size_t(size));
}

// Opens a key file of the keyed lists, creating it with 512-byte pages when
// it cannot be opened. Its cursor stays open while other processes (the
// converter) may write the file too, so it is held alone only while this
// process holds the database set alone.
KeyCursor openOrCreate(const char* path) {
    indexinit(0, 0);  // "already initialised" is fine
    bool alone = racedb.exclusive;
    KeyCursor c = alone ? indexopen(path, nullptr) : indexopenshared(path, nullptr);
    if (c == kNoCursor && !platform::fileExists(path)) {
        c = indexcreate(path, nullptr, 512);  // holds the new file alone until closed
        if (c != kNoCursor && !alone) {
            indexclose(c);
            c = indexopenshared(path, nullptr);
        }
    }
    return c;
}

// A failed transfer (not a refused key) is a write the disk refused.
void noteiffailed(const char* key) {
    if (keyrec.lasterror != kKeyRecOk && keyrec.lasterror != kKeyRecKeyTooLong)
        notefailedwrite(std::string("cannot store ") + key);
}

int64_t storeunit(KeyCursor cursor, int datafile, int32_t size, const char* key,
                  const void* record, int replace) {
    char work[kKeyWorkArea];
    int len = 0;
    if (size < 0 || !copyKey(key, work, len)) return -1;
    // The find, the slot choice, the record's write and the key's insert are
    // one unit: another process storing into the same pair waits for it, so
    // two never take one slot.
    if (size > 0) indexattachdata(cursor, datafile);
    KeyWriteHold hold(cursor);
    if (!hold.ok()) {
        keyrec.lasterror = kKeyRecInsert;
        return -1;
    }
    uint32_t recno = 0;
    int found = indexfind(cursor, work, len, recno);
    if (found == kKeyFound) {
        if (size == 0) return 1;  // key only: the key is there already
        if (replace == 1 && !writeRecord(datafile, recno, size, record)) return -1;
        return recno;
    }
    // Not there: append after the last whole record, then add the key.
    int64_t oldLength = 0;
    if (size == 0) {
        recno = 1;
    } else {
        oldLength = platform::fileSize(datafile);
        if (oldLength < 0) {
            keyrec.lasterror = kKeyRecShortWrite;
            return -1;
        }
        int64_t whole = oldLength / size;
        if (whole >= int64_t(UINT32_MAX)) {
            keyrec.lasterror = kKeyRecTooMany;
            return -1;
        }
        recno = uint32_t(whole + 1);
        if (!writeRecord(datafile, recno, size, record)) {
            platform::truncateFile(datafile, oldLength);
            return -1;
        }
    }
    if (indexinsert(cursor, work, len, recno, 0) != 1) {
        keyrec.lasterror = kKeyRecInsert;
        // No key names the record just written: take it back.
        if (size > 0) platform::truncateFile(datafile, oldLength);
        return -1;
    }
    if (hold.release() != 1) {
        // The commit failed and took the key back; the record it named is cut
        // off by the next store into the pair.
        keyrec.lasterror = kKeyRecInsert;
        return -1;
    }
    keyrec.lastadded = true;
    return recno;
}

} // namespace

void notefailedwrite(const std::string& what) {
    keyrec.failedwrites++;
    keyrec.lastfailure = what + ": " + platform::lastErrorText();
}

int64_t storebykey(KeyCursor cursor, int datafile, int32_t size, const char* key,
                   const void* record, int replace) {
    keyrec.lasterror = kKeyRecOk;
    keyrec.lastadded = false;
    const int64_t recno = storeunit(cursor, datafile, size, key, record, replace);
    if (recno < 0) noteiffailed(key);
    return recno;
}

int64_t STORERUN::store(int datafile, int32_t size, const char* key, const void* record, int replace) {
    const auto now = std::chrono::steady_clock::now();
    if (hold_ && now >= until_) {
        endHold();
        if (!racedb.exclusive) std::this_thread::sleep_for(kStoreHoldPause);
    }
    if (!hold_ && !unheld_) {
        hold_.emplace(cursor_);
        if (hold_->ok()) {
            until_ = std::chrono::steady_clock::now() + kStoreHoldTime;
        } else {
            hold_.reset();
            unheld_ = true;
        }
    }
    const int64_t recno = storebykey(cursor_, datafile, size, key, record, replace);
    if (recno >= 0 && hold_ && keyrec.lastadded) held_++;
    return recno;
}

void STORERUN::endHold() {
    if (hold_ && hold_->release() != 1 && held_ > 0) {
        lost_ += held_;
        notefailedwrite("cannot commit " + std::to_string(held_) + " records stored together");
    }
    hold_.reset();
    held_ = 0;
}

int STORERUN::finish() {
    endHold();
    const int lost = lost_;
    lost_ = 0;
    return lost;
}

int readbykey(KeyCursor cursor, int datafile, int32_t size, const char* key, void* buffer,
              int exact) {
    keyrec.lasterror = kKeyRecOk;
    char work[kKeyWorkArea];
    int len = 0;
    if (!copyKey(key, work, len)) return 0;
    uint32_t recno = 0;
    int found;
    bool landed;
    if (exact) {
        found = indexfind(cursor, work, len, recno);
        landed = positioned(found);
    } else {
        found = indexfindprefix(cursor, work, sizeof work, len, recno);
        if (found == kKeyPrefix) found = kKeyGreater;
        landed = recno != 0;  // a failed prefix find gives 3 without an entry
    }
    if (found == -1) keyrec.lasterror = kKeyRecKeyFile;
    if (landed && size >= 1 && !readNamed(cursor, datafile, recno, size, buffer)) return -1;
    return found == kKeyFound ? 1 : 0;
}

int rewritebykey(KeyCursor cursor, int datafile, int32_t size, const char* key,
                 const void* record) {
    keyrec.lasterror = kKeyRecOk;
    char work[kKeyWorkArea];
    int len = 0;
    if (!copyKey(key, work, len)) return 0;
    uint32_t recno = 0;
    if (indexfind(cursor, work, len, recno) != kKeyFound) return 0;
    if (size >= 1 && !writeRecord(datafile, recno, size, record)) {
        noteiffailed(key);
        return -1;
    }
    return 1;
}

int walkbackkey(KeyCursor cursor, int datafile, int32_t size, const char* key, void* buffer,
                int mode) {
    keyrec.lasterror = kKeyRecOk;
    uint32_t recno = 0;
    if (mode == 1) {
        char work[kKeyWorkArea];
        int len = 0;
        if (!copyKey(key, work, len)) return 0;
        int found = indexfind(cursor, work, len, recno);
        if (found == -1) {
            keyrec.lasterror = kKeyRecKeyFile;
            return 0;
        }
        keyrec.walkrecno = positioned(found) ? recno : 0;
        if (keyrec.walkrecno != 0) walkahead(cursor, datafile, size, 1);
        return readWhereLanded(cursor, datafile, keyrec.walkrecno, size, buffer, found == kKeyFound);
    }
    int moved = indexprev(cursor, recno);
    if (moved != kKeyPositioned) {
        if (moved == -1) keyrec.lasterror = kKeyRecKeyFile;
        return 0;
    }
    walkahead(cursor, datafile, size, kWalkAhead);
    keyrec.walkrecno = recno;
    if (size >= 1 && !readNamed(cursor, datafile, recno, size, buffer)) return 0;
    return 1;
}

int walkbackprefix(KeyCursor cursor, int datafile, int32_t size, const char* key, void* buffer,
                   int mode) {
    keyrec.lasterror = kKeyRecOk;
    uint32_t recno = 0;
    if (mode == 1) {
        char work[kKeyWorkArea];
        int len = 0;
        if (!copyKey(key, work, len)) return 0;
        const int found = indexfindprefix(cursor, work, sizeof work, len, recno);
        keyrec.prefixrecno = recno;
        return readWhereLanded(cursor, datafile, recno, size, buffer, found == kKeyFound);
    }
    if (const int moved = indexprev(cursor, recno); moved == kKeyPositioned) {
        keyrec.prefixrecno = recno;
        if (size == 0 || readNamed(cursor, datafile, recno, size, buffer)) {
            keyrec.prefixlastread = recno;
            return 1;
        }
    } else if (moved == -1) {
        keyrec.lasterror = kKeyRecKeyFile;
    }
    keyrec.prefixlastread = 0;
    return 0;
}

int64_t walkindexkeys(char* keybuffer, size_t bufsize, const char* path, int step) {
    if (bufsize > 0) keybuffer[0] = 0;
    if (step == 0 && keyrec.walkcursor != kNoCursor) {
        indexclose(keyrec.walkcursor);
        keyrec.walkcursor = kNoCursor;
        return 1;
    }
    if (keyrec.walkcursor == kNoCursor) {
        indexinit(0, 0);
        keyrec.walkcursor = indexopen(path, nullptr);
        if (keyrec.walkcursor == kNoCursor) return 0;
    }
    uint32_t recno = 0;
    int moved = step != 0 ? indexnext(keyrec.walkcursor, recno)
                          : indexfirst(keyrec.walkcursor, recno);
    if (moved != kKeyPositioned || bufsize == 0) return 0;
    if (indexgetkey(keyrec.walkcursor, keybuffer, int(bufsize - 1)) != 1) return 0;
    int len = 0;
    indexkeylen(keyrec.walkcursor, len);
    keybuffer[size_t(len) < bufsize - 1 ? size_t(len) : bufsize - 1] = 0;
    return recno;
}

KeyCursor jocktrainercursor() {
    if (keyrec.jocktrainer == kNoCursor) keyrec.jocktrainer = openOrCreate(kJockTrainerFile);
    return keyrec.jocktrainer;
}

int addjocktrainer(const char* name, int n) {
    jocktrainercursor();
    size_t len = strnlen(name, kKeyWorkArea);
    if (keyrec.jocktrainer != kNoCursor && len > 0 && len < size_t(kKeyWorkArea))
        indexinsert(keyrec.jocktrainer, name, int(len), uint32_t(n), 0);
    return n;
}

int completeprogname(char* text, size_t size) {
    if (size == 0) return 0;
    if (keyrec.progs == kNoCursor) keyrec.progs = openOrCreate(kProgsFile);
    if (keyrec.progs == kNoCursor) return 0;
    size_t len = strnlen(text, size);
    if (len >= size) return 0;  // not a terminated text
    uint32_t recno = 0;
    int found = indexfind(keyrec.progs, text, int(len), recno);
    if (!positioned(found)) return 0;
    int keylen = 0;
    if (indexkeylen(keyrec.progs, keylen) != 1 || size_t(keylen) >= size) return 0;
    char key[1024];
    if (size_t(keylen) >= sizeof key || indexgetkey(keyrec.progs, key, int(sizeof key)) != 1)
        return 0;
    if (std::memcmp(key, text, len) != 0) return 0;
    std::memcpy(text, key, size_t(keylen));
    text[keylen] = 0;
    return 1;
}

} // namespace store
