// The set's repair: key files rewritten from the records their data files
// hold (see repairdatabases in store/racedb.h).
#include "store/racedb.h"

#include "platform/files.h"
#include "store/keycheck.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace store {

namespace {

// Records read at once.
constexpr int64_t kRecordsAtOnce = 1024;

// "1,234": counts in the lines a repair says.
std::string counted(int64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string records(int64_t n) { return counted(n) + (n == 1 ? " record" : " records"); }
std::string keys(int64_t n) { return counted(n) + (n == 1 ? " key" : " keys"); }

bool failed(const std::string& what, const char* name) {
    racedb.lasterror = what + " " + name + ": " + platform::lastErrorText();
    return false;
}

// The data file of a database made whole: a record cut short at its end cut
// off, and the sentinel written into one that holds no record. Its handle
// (created when missing), and the number of whole records; -1 on failure.
int wholeData(const SETDATABASE& db, int64_t& whole, std::vector<std::string>& said) {
    const int fd = platform::openFile(db.data, platform::kOpenReadWrite);
    if (fd < 0) {
        failed("cannot open", db.data);
        return -1;
    }
    const int64_t bytes = platform::fileSize(fd);
    whole = bytes < 0 ? 0 : bytes / db.size;
    const int64_t cut = bytes < 0 ? 0 : bytes % db.size;
    bool ok = bytes >= 0;
    if (ok && cut > 0) {
        ok = platform::truncateFile(fd, whole * db.size);
        said.push_back(std::string(db.name) + ": a record cut short at the end (" + counted(cut) +
                       " of " + counted(db.size) + " bytes) dropped");
    }
    if (ok && whole == 0) {
        const std::vector<uint8_t> sentinel = sentinelrecord(db);
        ok = platform::writeAt(fd, sentinel.data(), sentinel.size(), 0) == int64_t(sentinel.size());
        whole = 1;
        said.push_back(std::string(db.name) + ": held no record: its first record written");
    }
    if (!ok) {
        failed("cannot write", db.data);
        platform::closeFile(fd);
        return -1;
    }
    return fd;
}

// The key of every whole record, by record number (empty: none).
bool recordKeys(const SETDATABASE& db, int fd, int64_t whole, std::vector<std::string>& keyof) {
    keyof.assign(size_t(whole) + 1, std::string());
    std::vector<uint8_t> block(size_t(kRecordsAtOnce * db.size));
    for (int64_t first = 0; first < whole; first += kRecordsAtOnce) {
        const int64_t n = std::min(kRecordsAtOnce, whole - first);
        if (platform::readAt(fd, block.data(), size_t(n * db.size), first * db.size) != n * db.size)
            return failed("cannot read", db.data);
        for (int64_t i = 0; i < n; i++)
            keyof[size_t(first + i + 1)] = recordkey(db, block.data() + i * db.size);
    }
    // The sentinel of the outings and workouts keeps no key of its own.
    if (keyof[1].empty()) keyof[1] = kSentinelKey;
    return true;
}

// What the old key file named.
struct OLDKEYS {
    bool read = false;       // walked whole
    int64_t count = 0;       // keys walked
    int64_t missing = 0;     // keys naming records the data file lacks
    int64_t wrong = 0;       // keys naming a record that holds another key
    std::vector<bool> named; // records a key of their own named
};

// Walks the old key file.
OLDKEYS oldKeys(const SETDATABASE& db, const std::vector<std::string>& keyof) {
    OLDKEYS old;
    old.named.assign(keyof.size(), false);
    const bool present = platform::fileExists(db.key);
    KeyCursor c = present ? indexopen(db.key, nullptr) : kNoCursor;
    if (c != kNoCursor) {
        uint32_t recno = 0;
        int rc;
        for (rc = indexfirst(c, recno); rc == kKeyPositioned; rc = indexnext(c, recno)) {
            char text[kKeyWorkArea + 1] = {};
            if (indexgetkey(c, text, kKeyWorkArea) != 1) break;
            old.count++;
            if (recno == 0 || recno >= keyof.size()) old.missing++;
            else if (keyof[recno] != text) old.wrong++;
            else old.named[recno] = true;
        }
        old.read = rc == kKeyPastEnd || rc == kKeyBeforeFirst;
        indexclose(c);
    }
    return old;
}

// Whether the old key file's keys are those of `order`'s records, no more.
bool namesOrder(const OLDKEYS& old, const std::vector<uint32_t>& order) {
    if (!old.read || old.missing > 0 || old.wrong > 0 || old.count != int64_t(order.size())) return false;
    for (uint32_t r : order)
        if (!old.named[r]) return false;
    return true;
}

// Whether the old key file, naming `order`'s records, is already what the
// repair would build: every page of it sound, its change counter there,
// and the data file no shorter than its last commit left it. Looked at once
// the walk's open has rolled back a journal waiting.
bool pagesSound(const SETDATABASE& db, int fd, size_t entries, bool& damaged) {
    KeyCheckReport report;
    damaged = !keycheck(db.key, report) || report.entries != entries;
    return !damaged && platform::fileExists(std::string(db.key) + kKeyCounterSuffix) &&
           !indexdatashort(db.key, fd);
}

// The old key file's change counter made safe to stand beside the new key
// file, should the repair be cut off between the two renames: where the
// data file is no shorter than the last commit left it, the counter takes
// the data file's length now (so no record the new keys name is cut off as
// a dead writer's), or goes when the file cannot be opened; where it is
// shorter, it stays, and still tells of that.
void adoptData(const SETDATABASE& db, int fd) {
    if (!platform::fileExists(db.key) || indexdatashort(db.key, fd)) return;
    const KeyCursor c = indexopen(db.key, nullptr);
    if (c == kNoCursor || indexadoptdata(c, fd) != 1)
        platform::deleteFile(std::string(db.key) + kKeyCounterSuffix);
    if (c != kNoCursor) indexclose(c);
}

// The records to key, in key order: of two records holding one key, the
// later (the copy written last); `superseded` counts the others.
std::vector<uint32_t> keyOrder(const std::vector<std::string>& keyof, int64_t& superseded,
                               int64_t& unkeyed) {
    std::vector<uint32_t> order;
    order.reserve(keyof.size());
    for (uint32_t r = 1; r < keyof.size(); r++) {
        if (keyof[r].empty()) unkeyed++;
        else order.push_back(r);
    }
    std::sort(order.begin(), order.end(), [&keyof](uint32_t a, uint32_t b) {
        const int c = keyof[a].compare(keyof[b]);
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<uint32_t> kept;
    kept.reserve(order.size());
    for (size_t i = 0; i < order.size(); i++) {
        if (i + 1 < order.size() && keyof[order[i]] == keyof[order[i + 1]]) {
            superseded++;
            continue;
        }
        kept.push_back(order[i]);
    }
    return kept;
}

// Writes the new key file beside the old one, naming `order`'s records.
bool buildKeys(int fd, const std::string& temp,
               const std::vector<std::string>& keyof, const std::vector<uint32_t>& order) {
    const KeyCursor c = indexcreate(temp, nullptr, 512);
    if (c == kNoCursor) return failed("cannot create", temp.c_str());
    // A file built afresh: few commits, each of many keys.
    indexcommitevery(c, 65536);
    bool ok = indexadoptdata(c, fd) == 1;
    for (size_t i = 0; ok && i < order.size(); i++) {
        const std::string& key = keyof[order[i]];
        ok = indexinsert(c, key.data(), int(key.size()), order[i], 0) == 1;
    }
    if (indexclose(c) != 1) ok = false;
    return ok || failed("cannot write", temp.c_str());
}

// Puts the new key file in the old one's place, then its change counter
// (see oldKeys for the old counter beside the new file); the old journal
// goes last, stale for either file by then.
bool switchKeys(const SETDATABASE& db, const std::string& temp) {
    if (!platform::replaceFile(temp, db.key)) return failed("cannot replace", db.key);
    const std::string counter = std::string(db.key) + kKeyCounterSuffix;
    const std::string tempCounter = temp + kKeyCounterSuffix;
    const bool counted = platform::fileExists(tempCounter) ? platform::replaceFile(tempCounter, counter)
                                                           : !platform::fileExists(counter) ||
                                                                 platform::deleteFile(counter);
    if (!counted) return failed("cannot replace", counter.c_str());
    const std::string journal = std::string(db.key) + kKeyJournalSuffix;
    if (platform::fileExists(journal)) platform::deleteFile(journal);
    return true;
}

// The lines that say what the repair of one database dropped and did.
void sayRepair(const SETDATABASE& db, const OLDKEYS& old, const std::vector<uint32_t>& order,
               int64_t superseded, int64_t unkeyed, std::vector<std::string>& said) {
    const std::string name = std::string(db.name) + ": ";
    if (!old.read) said.push_back(name + "the key file could not be read whole: its keys are made anew");
    if (old.missing > 0) said.push_back(name + keys(old.missing) + " named records the data file does not hold: dropped");
    if (old.wrong > 0) said.push_back(name + keys(old.wrong) + " named records holding other keys: dropped");
    int64_t added = 0;
    for (uint32_t r : order) added += old.named[r] ? 0 : 1;
    if (old.read && added > 0) said.push_back(name + records(added) + " no key named: keyed");
    if (superseded > 0)
        said.push_back(name + records(superseded) + " held a key a later record holds too: the later keeps it");
    if (unkeyed > 0) said.push_back(name + records(unkeyed) + " held no key: left unnamed");
    said.push_back(name + records(int64_t(order.size())) + " keyed");
}

bool repairOne(const SETDATABASE& db, std::vector<std::string>& said, bool& mended) {
    // What a repair cut off before left beside the key file goes first.
    const std::string temp = std::string(db.key) + kRepairSuffix;
    for (const char* suffix : {"", kKeyJournalSuffix, kKeyCounterSuffix})
        if (platform::fileExists(temp + suffix)) platform::deleteFile(temp + suffix);
    int64_t whole = 0;
    const size_t before = said.size();
    const int fd = wholeData(db, whole, said);
    if (fd < 0) return false;
    // The data file made whole said what it did.
    const bool datamended = said.size() > before;
    std::vector<std::string> keyof;
    bool ok = recordKeys(db, fd, whole, keyof);
    if (ok) {
        const OLDKEYS old = oldKeys(db, keyof);
        int64_t superseded = 0, unkeyed = 0;
        const std::vector<uint32_t> order = keyOrder(keyof, superseded, unkeyed);
        bool damaged = false;
        if (!datamended && namesOrder(old, order) && pagesSound(db, fd, order.size(), damaged)) {
            // Nothing to mend: the key file and its counter stay as they are.
            said.push_back(std::string(db.name) + ": nothing to mend: its files are left as they are");
            sayRepair(db, old, order, superseded, unkeyed, said);
        } else {
            mended = true;
            adoptData(db, fd);
            ok = buildKeys(fd, temp, keyof, order) && switchKeys(db, temp);
            if (ok && damaged)
                said.push_back(std::string(db.name) + ": the key file holds damaged pages: its keys are made anew");
            if (ok) sayRepair(db, old, order, superseded, unkeyed, said);
        }
    }
    platform::closeFile(fd);
    return ok;
}

} // namespace

int repairdatabases(std::vector<std::string>& said, bool* mended) {
    bool any = false;
    racedb.lasterror.clear();
    if (!platform::fileExists(kRacesFile)) {
        racedb.lasterror = std::string("no databases: ") + kRacesFile + " is missing";
        return 0;
    }
    if (holddatabases() != 1) return 0;
    indexinit(0, 0);  // "already initialised" is fine
    bool ok = true;
    for (const SETDATABASE& db : kSetDatabases)
        if (!(ok = repairOne(db, said, any))) break;
    releasedatabases();
    if (mended) *mended = any;
    return ok ? 1 : 0;
}

} // namespace store
