// The set's repair: key files rewritten from the records their data files
// hold (see repairdatabases in store/racedb.h).
#include "store/racedb.h"

#include "platform/files.h"
#include "store/keycheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_map>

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

// A key's text as a line shows it: a byte no text holds as \ and its three
// octal digits (a damaged key's bytes).
std::string shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\%03o", c);
            out += code;
        }
    }
    return out;
}

// Keys a line of the repair names by their text, at most.
constexpr size_t kKeysNamed = 5;

std::string records(int64_t n) { return counted(n) + (n == 1 ? " record" : " records"); }
std::string keys(int64_t n) { return counted(n) + (n == 1 ? " key" : " keys"); }

bool failed(const std::string& what, const char* name) {
    racedb.lasterror = what + " " + name + ": " + platform::lastErrorText();
    return false;
}

// A data file made whole: its handle (created when missing), its whole
// records, and whether it was changed to be so; fd -1 on failure.
struct WHOLEDATA {
    int fd = -1;
    int64_t whole = 0;
    bool changed = false;
};

// The data file of a database made whole: a record cut short at its end cut
// off, and the sentinel written into one that holds no record.
WHOLEDATA wholeData(const SETDATABASE& db, std::vector<std::string>& said) {
    WHOLEDATA data;
    const int fd = platform::openFile(db.data, platform::kOpenReadWrite);
    if (fd < 0) {
        failed("cannot open", db.data);
        return data;
    }
    const int64_t bytes = platform::fileSize(fd);
    int64_t whole = bytes < 0 ? 0 : bytes / db.size;
    const int64_t cut = bytes < 0 ? 0 : bytes % db.size;
    bool ok = bytes >= 0;
    if (ok && cut > 0) {
        ok = platform::truncateFile(fd, whole * db.size);
        data.changed = true;
        said.push_back(std::string(db.name) + ": a record cut short at the end (" + counted(cut) +
                       " of " + counted(db.size) + " bytes) dropped");
    }
    if (ok && whole == 0) {
        const std::vector<uint8_t> sentinel = sentinelrecord(db);
        ok = platform::writeAt(fd, sentinel.data(), sentinel.size(), 0) == int64_t(sentinel.size());
        whole = 1;
        data.changed = true;
        said.push_back(std::string(db.name) + ": held no record: its first record written");
    }
    if (!ok) {
        failed("cannot write", db.data);
        platform::closeFile(fd);
        return data;
    }
    data.fd = fd;
    data.whole = whole;
    return data;
}

// The key each whole record holds, by record number (empty: none), and a
// record cut short at the end.
bool recordKeys(const SETDATABASE& db, int fd, DATABASEREAD& read) {
    const int64_t bytes = platform::fileSize(fd);
    if (bytes < 0) return false;
    read.whole = bytes / db.size;
    read.cut = bytes % db.size;
    read.keyof.assign(size_t(read.whole) + 1, std::string());
    std::vector<uint8_t> block(size_t(kRecordsAtOnce * db.size));
    for (int64_t first = 0; first < read.whole; first += kRecordsAtOnce) {
        const int64_t n = std::min(kRecordsAtOnce, read.whole - first);
        if (platform::readAt(fd, block.data(), size_t(n * db.size), first * db.size) != n * db.size)
            return false;
        for (int64_t i = 0; i < n; i++) {
            const uint8_t* record = block.data() + i * db.size;
            std::string& key = read.keyof[size_t(first + i + 1)];
            key = recordkey(db, record);
            if (key.empty() && std::all_of(record, record + db.size, [](uint8_t b) { return b == 0; }))
                read.cleared.push_back(uint32_t(first + i + 1));
        }
    }
    return true;
}

// The key a sentinel holds in its own key field: the race sentinel its key,
// the others none.
std::string sentinelText(const SETDATABASE& db) { return recordkey(db, sentinelrecord(db).data()); }

// Of the records whose text differs from the sound key that names them,
// the key file is the authority over those whose own text is a damaged
// copy: a byte flipped, to plain text, a NUL, or a neighbour's key that
// names its own record holding it. The key stays and its text is written
// back. Where the key file itself names records wrongly its keys go, as
// any key naming a record that holds another: a record named by another
// key holding its text too (two keys, one record), a record a key names
// that holds no key at all (cleared), a key whose own text a record no key
// names holds (the key names its neighbour's record, whose own key was
// lost), and a record whose text is a key naming another record that
// holds something else (keys crossed between records).
void judgeTextDamage(KeyCursor keys, DATABASEREAD& read) {
    std::vector<bool> claimed = read.named;
    std::unordered_map<std::string_view, size_t> judged;
    for (size_t i = 0; i < read.textdamaged.size(); i++) {
        claimed[read.textdamaged[i].first] = true;
        judged.emplace(read.textdamaged[i].second, i);
    }
    std::vector<bool> wrong(read.textdamaged.size(), false);
    for (uint32_t r = 1; r < read.keyof.size(); r++) {
        const auto it = judged.find(read.keyof[r]);
        if (it != judged.end() && !claimed[r] && read.textdamaged[it->second].first != r) wrong[it->second] = true;
    }
    for (size_t i = 0; i < read.textdamaged.size(); i++) {
        const auto& [recno, key] = read.textdamaged[i];
        const std::string& held = read.keyof[recno];
        if (wrong[i] || read.named[recno] ||
            (held.empty() && std::binary_search(read.cleared.begin(), read.cleared.end(), recno))) {
            wrong[i] = true;
            continue;
        }
        uint32_t other = 0;
        wrong[i] = held.size() < kKeyWorkArea && indexfind(keys, held.data(), int(held.size()), other) == kKeyFound &&
                   other != recno && other < read.keyof.size() && read.keyof[other] != held;
    }
    std::vector<std::pair<uint32_t, std::string>> kept;
    for (size_t i = 0; i < read.textdamaged.size(); i++) {
        auto& [recno, key] = read.textdamaged[i];
        if (wrong[i]) {
            read.wrong++;
            if (read.wrongkeys.size() < kVerifyMaxProblems) read.wrongkeys.push_back(key);
            continue;
        }
        read.keyof[recno] = key;
        read.named[recno] = true;
        kept.push_back({recno, std::move(key)});
    }
    read.textdamaged = std::move(kept);
}

// Walks the key file: every key against the record it names. A key naming
// record 1 is judged once record 1 is (see readdatabase): its texts are
// kept in `first`.
void walkKeys(const SETDATABASE& db, KeyCursor keys, DATABASEREAD& read, std::vector<std::string>& first) {
    read.named.assign(read.keyof.size(), false);
    if (keys == kNoCursor) return;
    const std::string name = std::string(db.name) + ": key \"";
    uint32_t recno = 0;
    int rc;
    for (rc = indexfirst(keys, recno); rc == kKeyPositioned; rc = indexnext(keys, recno)) {
        char text[kKeyWorkArea + 1] = {};
        if (indexgetkey(keys, text, kKeyWorkArea) != 1) return;
        read.keys++;
        if (std::strcmp(text, kSentinelKey) != 0) read.checked++;
        if (recno == 0 || recno >= read.keyof.size()) {
            read.missing++;
            if (read.missingkeys.size() < kVerifyMaxProblems) read.missingkeys.push_back(text);
            if (read.keylines.size() < kVerifyMaxProblems)
                read.keylines.push_back(name + shown(text) + "\" names record " + std::to_string(recno) +
                                        ", which the data file does not hold whole");
        } else if (recno == 1) {
            first.push_back(text);
        } else if (read.keyof[recno] != text && keytextsound(text, std::strlen(text)) &&
                   std::strlen(text) <= db.keysize && text[0] != 0) {
            // Judged once the walk is done (whether a key holds the record's
            // text); the line is the same either way.
            read.textdamaged.push_back({recno, text});
            if (read.keylines.size() < kVerifyMaxProblems)
                read.keylines.push_back(name + shown(text) + "\" names record " + std::to_string(recno) +
                                        ", which holds \"" + shown(read.keyof[recno]) + "\"");
        } else if (read.keyof[recno] != text) {
            read.wrong++;
            if (read.wrongkeys.size() < kVerifyMaxProblems) read.wrongkeys.push_back(text);
            if (read.keylines.size() < kVerifyMaxProblems)
                read.keylines.push_back(name + shown(text) + "\" names record " + std::to_string(recno) +
                                        ", which holds \"" + shown(read.keyof[recno]) + "\"");
        } else {
            read.named[recno] = true;
        }
    }
    read.walked = rc == kKeyPastEnd || rc == kKeyBeforeFirst;
    // Damage cut the walk short (a page past the file's end or one that does
    // not check, met where it is read, as an open reads only the header and
    // the root).
    read.walkdamaged = !read.walked && indexerrors().corruptLine != 0;
}

// The records to key, in key order; the others holding their keys are
// superseded.
void keyOrder(DATABASEREAD& read) {
    const std::vector<std::string>& keyof = read.keyof;
    std::vector<uint32_t> order;
    order.reserve(keyof.size());
    for (uint32_t r = 1; r < keyof.size(); r++) {
        if (keyof[r].empty()) read.unkeyed++;
        else order.push_back(r);
    }
    std::sort(order.begin(), order.end(), [&keyof](uint32_t a, uint32_t b) {
        const int c = keyof[a].compare(keyof[b]);
        return c != 0 ? c < 0 : a < b;
    });
    read.order.reserve(order.size());
    // Of records holding one key, the one a key names keeps it; of records
    // no key names, the later.
    for (size_t i = 0; i < order.size();) {
        size_t end = i + 1;
        while (end < order.size() && keyof[order[end]] == keyof[order[i]]) end++;
        size_t keeps = end - 1;
        for (size_t j = i; j < end; j++)
            if (read.named[order[j]]) keeps = j;
        for (size_t j = i; j < end; j++) {
            (j == keeps ? read.order : read.superseded).push_back(order[j]);
            if (j > keeps) read.supersededlater++;
        }
        i = end;
    }
    std::sort(read.superseded.begin(), read.superseded.end());
}

// Whether the key file names the records to key, each by its key, and no more.
bool keysNameOrder(const DATABASEREAD& read) {
    if (!read.walked || read.missing > 0 || read.wrong > 0 || read.keys != int64_t(read.order.size())) return false;
    for (uint32_t r : read.order)
        if (!read.named[r]) return false;
    return true;
}

// Whether the old key file, naming the records to key, is already what the
// repair would build: every page of it sound, its change counter there,
// and the data file no shorter than its last commit left it. Looked at once
// the walk's open has rolled back a journal waiting.
bool pagesSound(const SETDATABASE& db, int fd, size_t entries, bool& damaged) {
    KeyCheckReport report;
    damaged = !keycheck(db.key, report) || report.entries != entries;
    return !damaged && platform::fileExists(std::string(db.key) + kKeyCounterSuffix) &&
           !indexdatashort(db.key, fd);
}

// The old key file made safe to stand beside the new one, once that is
// whole and before anything of the old set changes: where the old file
// opens and is not refused already (a data file shorter than its last
// commit left it, a commit cut off), it is marked as cut off in a commit
// with the whole data file committed (indexmarkcutoff), so that a repair
// stopped before the new key file and its counter stand leaves the set
// refused, and no record the new keys name is cut off; a file that does
// not open loses its counter (it is refused as it stands).
bool markOld(const SETDATABASE& db, int fd) {
    if (!platform::fileExists(db.key) || indexdatashort(db.key, fd) || indexcutoff(db.key)) return true;
    const std::string counter = std::string(db.key) + kKeyCounterSuffix;
    const KeyCursor c = indexopen(db.key, nullptr);
    if (c == kNoCursor)
        return !platform::fileExists(counter) || platform::deleteFile(counter) || failed("cannot remove", counter.c_str());
    const bool marked = indexmarkcutoff(c, fd) == 1;
    indexclose(c);
    return marked || failed("cannot write", counter.c_str());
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
// (see markOld for the old counter beside the new file); the old journal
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

// Writes the sentinel back where record 1 holds another key.
bool writeSentinel(const SETDATABASE& db, int fd) {
    const std::vector<uint8_t> sentinel = sentinelrecord(db);
    if (platform::writeAt(fd, sentinel.data(), sentinel.size(), 0) == int64_t(sentinel.size())) return true;
    return failed("cannot write", db.data);
}

// Writes each key's text back into the record it names, whose own text was
// a damaged copy of it: the key field zero-padded, as a record is stored.
bool writeKeyTexts(const SETDATABASE& db, int fd, const std::vector<std::pair<uint32_t, std::string>>& texts) {
    std::vector<char> field(db.keysize, 0);
    for (const auto& [recno, key] : texts) {
        std::fill(field.begin(), field.end(), 0);
        std::memcpy(field.data(), key.data(), std::min(key.size(), db.keysize));
        const int64_t at = int64_t(recno - 1) * db.size + int64_t(db.keyat);
        if (platform::writeAt(fd, field.data(), field.size(), at) != int64_t(field.size()))
            return failed("cannot write", db.data);
    }
    return texts.empty() || platform::syncFile(fd) || failed("cannot write", db.data);
}

// Clears the superseded records, once no key names them: each is made all
// zero, a record that holds no key.
bool clearSuperseded(const SETDATABASE& db, int fd, const std::vector<uint32_t>& superseded) {
    const std::vector<uint8_t> zero(size_t(db.size), 0);
    for (uint32_t r : superseded)
        if (platform::writeAt(fd, zero.data(), zero.size(), int64_t(r - 1) * db.size) != int64_t(zero.size()))
            return failed("cannot write", db.data);
    return superseded.empty() || platform::syncFile(fd) || failed("cannot write", db.data);
}

// The first kKeysNamed of `texts` (of `count` keys in all), as a line
// names them: ' ("A", "B" and 3 more)'.
std::string keysNamed(const std::vector<std::string>& texts, int64_t count) {
    std::string out;
    const size_t named = std::min(texts.size(), kKeysNamed);
    for (size_t i = 0; i < named; i++) out += std::string(i ? ", \"" : " (\"") + shown(texts[i]) + "\"";
    if (named == 0) return out;
    if (count > int64_t(named)) out += " and " + counted(count - int64_t(named)) + " more";
    return out + ")";
}

// The lines that say what the repair of one database dropped and did.
void sayRepair(const SETDATABASE& db, const DATABASEREAD& old, std::vector<std::string>& said) {
    const std::string name = std::string(db.name) + ": ";
    if (!old.walked) said.push_back(name + "the key file could not be read whole: its keys are made anew");
    if (old.sentineldamaged)
        said.push_back(name + "its sentinel record held \"" + shown(old.sentinelheld) + "\": written back as a new set has it");
    if (old.missing > 0)
        said.push_back(name + keys(old.missing) + " named records the data file does not hold: dropped" +
                       keysNamed(old.missingkeys, old.missing));
    if (old.wrong > 0)
        said.push_back(name + keys(old.wrong) + " named records holding other keys: dropped" +
                       keysNamed(old.wrongkeys, old.wrong));
    if (!old.textdamaged.empty()) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < old.textdamaged.size() && i < kKeysNamed; i++) texts.push_back(old.textdamaged[i].second);
        said.push_back(name + records(int64_t(old.textdamaged.size())) +
                       " held a damaged text of the key that names it: the key kept and its text written back" +
                       keysNamed(texts, int64_t(old.textdamaged.size())));
    }
    int64_t added = 0;
    for (uint32_t r : old.order) added += old.named[r] ? 0 : 1;
    if (old.walked && added > 0) said.push_back(name + records(added) + " no key named: keyed");
    const int64_t earlier = int64_t(old.superseded.size()) - old.supersededlater;
    if (earlier > 0)
        said.push_back(name + records(earlier) + " held a key a later record holds too: cleared, the later keeps the key");
    if (old.supersededlater > 0)
        said.push_back(name + records(old.supersededlater) +
                       " held a key an earlier record its key names holds too: cleared, the earlier keeps the key");
    if (old.unkeyed > 0) said.push_back(name + records(old.unkeyed) + " held no key: left unnamed");
    said.push_back(name + records(int64_t(old.order.size())) + " keyed");
}

// What the repair of one database came to.
enum class REPAIRED { kFailed, kLeft, kMended };

REPAIRED repairOne(const SETDATABASE& db, std::vector<std::string>& said) {
    // What a repair cut off before left beside the key file goes first.
    const std::string temp = std::string(db.key) + kRepairSuffix;
    for (const char* suffix : {"", kKeyJournalSuffix, kKeyCounterSuffix})
        if (platform::fileExists(temp + suffix)) platform::deleteFile(temp + suffix);
    const WHOLEDATA data = wholeData(db, said);
    if (data.fd < 0) return REPAIRED::kFailed;
    const int fd = data.fd;
    const bool cutoff = platform::fileExists(db.key) && indexcutoff(db.key);
    const KeyCursor old = platform::fileExists(db.key) ? indexopen(db.key, nullptr) : kNoCursor;
    DATABASEREAD read;
    bool ok = readdatabase(db, fd, old, read) || failed("cannot read", db.data);
    if (old != kNoCursor) indexclose(old);
    REPAIRED result = REPAIRED::kFailed;
    bool damaged = false;
    // A key file that already names the records to key, and no more, stays;
    // a damaged sentinel or superseded records alone are mended in the data
    // file. One cut off in a commit whose journal is gone never stays: its
    // keys are made anew, and the new counter marks no commit.
    const bool keysound = ok && !data.changed && !cutoff && keysNameOrder(read) &&
                          pagesSound(db, fd, read.order.size(), damaged);
    if (keysound && databasesound(read)) {
        // Nothing to mend: the key file and its counter stay as they are.
        said.push_back(std::string(db.name) + ": nothing to mend: its files are left as they are");
        sayRepair(db, read, said);
        result = REPAIRED::kLeft;
    } else if (ok) {
        // No file of the set changes until the new key file is whole.
        ok = (keysound || (buildKeys(fd, temp, read.keyof, read.order) && markOld(db, fd))) &&
             (!read.sentineldamaged || writeSentinel(db, fd)) && writeKeyTexts(db, fd, read.textdamaged) &&
             (keysound || switchKeys(db, temp)) && clearSuperseded(db, fd, read.superseded);
        if (ok && cutoff)
            said.push_back(std::string(db.name) +
                           ": the key file lost the journal of a change cut off in its middle: its keys are made anew");
        else if (ok && damaged)
            said.push_back(std::string(db.name) + ": the key file holds damaged pages: its keys are made anew");
        if (ok) sayRepair(db, read, said);
        result = ok ? REPAIRED::kMended : REPAIRED::kFailed;
    }
    platform::closeFile(fd);
    return result;
}

} // namespace

bool readdatabase(const SETDATABASE& db, int fd, KeyCursor keys, DATABASEREAD& read) {
    read = DATABASEREAD{};
    if (!recordKeys(db, fd, read)) return false;
    std::vector<std::string> first;
    walkKeys(db, keys, read, first);
    if (!read.textdamaged.empty()) judgeTextDamage(keys, read);
    // Record 1 is the sentinel, keyed under the sentinel's key, unless it
    // holds another key that the key file names it by.
    if (read.whole > 0) {
        const std::string held = read.keyof[1];
        const bool real = !held.empty() && held != kSentinelKey && read.walked &&
                          std::find(first.begin(), first.end(), held) != first.end();
        if (!real) {
            read.sentineldamaged = held != sentinelText(db);
            read.sentinelheld = held;
            read.keyof[1] = kSentinelKey;
        }
    }
    for (const std::string& text : first) {
        if (read.keyof.size() > 1 && text == read.keyof[1]) {
            read.named[1] = true;
            continue;
        }
        read.wrong++;
        if (read.wrongkeys.size() < kVerifyMaxProblems) read.wrongkeys.push_back(text);
        if (read.keylines.size() < kVerifyMaxProblems)
            read.keylines.push_back(std::string(db.name) + ": key \"" + shown(text) + "\" names record 1, which holds \"" +
                                    shown(read.whole > 0 ? read.keyof[1] : std::string()) + "\"");
    }
    keyOrder(read);
    // Records holding a key that no key names (a superseded one among them).
    for (uint32_t r = 1; r < read.keyof.size(); r++)
        if (!read.keyof[r].empty() && !read.named[r] && read.unnamed++ == 0) read.firstunnamed = r;
    return true;
}

bool databasesound(const DATABASEREAD& read) {
    return keysNameOrder(read) && read.whole > 0 && read.cut == 0 && !read.sentineldamaged &&
           read.superseded.empty() && read.textdamaged.empty();
}

bool keytextsound(const char* text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

std::vector<std::string> recorddamage(const SETDATABASE& db, const DATABASEREAD& read) {
    std::vector<std::string> lines;
    const std::string name = std::string(db.name) + ": ";
    if (read.cut > 0)
        lines.push_back(name + "a record cut short at the end (" + counted(read.cut) + " of " + counted(db.size) +
                        " bytes)");
    if (read.sentineldamaged)
        lines.push_back(name + "the sentinel's record 1 holds \"" + shown(read.sentinelheld) +
                        "\", not the sentinel's key");
    // Named only of a key file walked whole.
    if (read.walked && read.unnamed > 0)
        lines.push_back(name + records(read.unnamed) + " named by no key, the first record " +
                        std::to_string(read.firstunnamed));
    if (!read.superseded.empty())
        lines.push_back(name + records(int64_t(read.superseded.size())) +
                        (read.superseded.size() == 1 ? " holds" : " hold") +
                        (read.supersededlater == 0 ? " a key a later record holds too" : " a key another record holds too") +
                        ", the first record " +
                        std::to_string(read.superseded.front()));
    return lines;
}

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
    for (const SETDATABASE& db : kSetDatabases) {
        const REPAIRED done = repairOne(db, said);
        any = any || done == REPAIRED::kMended;
        if (!(ok = done != REPAIRED::kFailed)) break;
    }
    releasedatabases();
    if (mended) *mended = any;
    return ok ? 1 : 0;
}

} // namespace store
