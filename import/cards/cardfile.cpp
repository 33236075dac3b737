// Card files: packing, the compact-form test, splitting and importing (see
// cardfile.h).
#include "import/cards/cardfile.h"

#include "engine/charterrors.h"
#include "import/html/chart.h"
#include "import/importstate.h"
#include "import/trackname.h"
#include "import/trouble.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "store/datasets.h"
#include "store/keepresult.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/tracklist.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace importer {

namespace {

using store::kCardKeyLen;

// Byte ranges copied whole into a race-day outing.
constexpr int kRaceTypeAndDistanceAt = 16;  // RACE header bytes 16-19 ...
// These are raw byte offsets into the two record layouts, used by the memcpy in
// storeracedayoutings; if a field moves in RACE or OUTING, these offsets must move with it.
constexpr int kOutingRaceTypeAt = 13;       // ... go to OUTING bytes 13-16
constexpr int kRaceTypeAndDistanceBytes = 4;

// One line in the import log; every line begins with a line break.
void cardlog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 512-byte buffer, so vsnprintf cuts off longer text. Nothing is written when the
// import log does not open. The finished text goes to chartlog through "%s", so a '%' in a file
// name is not read as a format a second time.
void cardlog(const char* format, ...) {
    if (!openimportlog()) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    engine::chartlog("%s", line);
}

// Whether a key field holds its zero byte (its text ends inside it).
template <size_t N> bool keyends(const char (&field)[N]) {
    // Scans all N bytes of the fixed array. A field filled to its end with no zero byte fails, and
    // the section loops take that as the end of their section.
    return std::memchr(field, 0, N) != nullptr;
}

bool emptyident(std::string_view ident) {
    // An identity counts as empty when it has no bytes or its first byte is at most 0x20. The
    // unsigned cast keeps bytes above 127 from turning negative and passing as empty.
    return ident.empty() || static_cast<unsigned char>(ident[0]) <= ' ';
}

// A record of section 2 or 3: its own date, 8 digits, gives the packed
// date whose 8 hexadecimal digits its key text holds.
bool dateinkey(const char (&date)[8], const char* key) {
    // A date that does not pack gives false, which ends the section. For example, a packed value
    // of 0x1A2B3C prints as "001a2b3c": zero-padded, lower case. The strstr needs a
    // zero-terminated key; both callers test keyends first.
    int32_t packed = 0;
    if (!store::packdatetext(std::string_view(date, 8), packed)) return false;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", uint32_t(packed));
    return std::strstr(key, hex) != nullptr;
}

// A float truncated toward zero into a 16-bit field; a value that is no
// number or does not fit is missing.
int16_t truncated16(float value) {
    // The bounds let every value that truncates into int16 through: -32768.9 gives -32768 and
    // 32767.9 gives 32767. NaN and the infinities fail isfinite.
    if (!std::isfinite(value) || value <= -32769.0f || value >= 32768.0f) return store::kMissing;
    return int16_t(value);
}

// ---- Packing -----------------------------------------------------------------

// One starter's walk over the outing or workout keys.
struct STARTERWALK {
    char key[store::kKeyWorkArea];  // OUTINGKEY of the name at the card date
    std::string_view prefix;        // "NAME-"
    std::string_view ident;
};

// The prefix is the outing key less its last 8 characters, the packed date's hex digits. False
// when makeoutingkey fails; packcardfile takes that as the end of the slots.
bool startwalk(STARTERWALK& w, const store::ANIMAL& slot, int32_t packed) {
    if (!store::makeoutingkey(w.key, sizeof w.key, startername(slot), packed)) return false;
    w.prefix = std::string_view(w.key, std::strlen(w.key) - 8);
    w.ident = store::fieldtext(slot.ident);
    return true;
}

// Appends records at `end`, which starts at the file's size, not at a file position. After one
// short write `failed` stays set and every later append does nothing, so packcardfile checks it
// only once, at the end.
struct PACKER {
    int fd = -1;
    int64_t end = 0;  // where the next record goes
    bool failed = false;
    const char* date = nullptr;

    void append(const void* record, int32_t size) {
        if (failed) return;
        if (platform::writeAt(fd, record, size_t(size), end) != size) {
            failed = true;
            return;
        }
        end += size;
    }
};

// Kind 'C': the starter's outing of the card's date.
void packchartouting(PACKER& p, const STARTERWALK& w) {
    // Only the one record walkbackkey returns for the starter's key is looked at. It is appended
    // only when its key is zero-terminated, its date equals the card date and starterowns accepts
    // it. Otherwise the starter gets nothing.
    store::RACEDB& db = store::racedb;
    store::OUTING o{};
    if (store::walkbackkey(db.outingskey, db.outings, kCardOutingBytes, w.key, &o, 1) <= 0) return;
    if (!keyends(o.key) || std::memcmp(o.date, p.date, 8) != 0) return;
    if (starterowns(w.prefix, w.ident, o.key, store::fieldtext(o.ident)))
        p.append(&o, kCardOutingBytes);
}

// Kind 'E': the starter's earlier outings or workouts, newest first. The
// walk starts at the card date's key (or the next greater one), which is
// not taken, and steps back while the keys are the horse's.
template <typename RECORD>
void packhistory(PACKER& p, const STARTERWALK& w, store::KeyCursor cursor, int datafile,
                 int limit) {
    // The first walkbackkey call (last argument 1) only places the cursor; its record is dropped.
    // Each later call (argument 0) steps back one key. A failed step or a key outside the prefix,
    // which is another horse, ends the walk.
    RECORD r{};
    const auto size = int32_t(sizeof r);
    if (store::walkbackkey(cursor, datafile, size, w.key, &r, 1) <= 0) return;
    for (int taken = 0; taken < limit;) {
        if (store::walkbackkey(cursor, datafile, size, w.key, &r, 0) <= 0) return;
        if (!keyends(r.key) || std::string_view(r.key).substr(0, w.prefix.size()) != w.prefix)
            return;
        // A namesake is passed over without counting, so `limit` counts appended records only.
        if (!starterowns(w.prefix, w.ident, r.key, store::fieldtext(r.ident))) continue;
        // memcmp on 8 YYYYMMDD digits orders the same way as the dates do: "20240104" sorts before
        // "20240105". Records of the card date or later are passed over.
        if (std::memcmp(r.date, p.date, 8) >= 0) continue;
        p.append(&r, size);
        taken++;
    }
}

// ---- Importing ---------------------------------------------------------------

struct IMPORTER {
    int fd = -1;
    std::string name;  // the card file's name, as log lines give it
    // The 12-character card key plus its zero. importraces compares the first kCardKeyLen bytes of
    // each race key with it.
    char cardkey[kCardKeyLen + 1] = {};
    // Set from the active data set. It chooses between merging and race-day outings, and whether
    // sections 2 and 3 are read at all.
    bool paid = false;
    store::Source source = store::Source::Card;  // an entries card (".ENT"); a chart card is a chart
    CARDIMPORT counts;
};

bool storerecord(const IMPORTER& im, store::KeyCursor cursor, int datafile, int32_t size, const char* key,
                 void* record) {
    // keepstoredresult gets the same cursor, key and record, plus the file's source, before
    // storebykey writes them.
    store::keepstoredresult(cursor, datafile, size, key, record, im.source);
    // A failure is logged and returns false; callers count only the records that were stored.
    if (store::storebykey(cursor, datafile, size, key, record, 1) >= 0) return true;
    cardlog("\nCard file %s: the record of %s was not stored", im.name.c_str(), key);
    return false;
}

// The free set: a race without a result gives each named starter its
// race-day outing.
void storeracedayoutings(IMPORTER& im, const store::RACE& race) {
    store::RACEDB& db = store::racedb;
    int32_t packed = 0;
    // The race key's date starts at byte 4, after the 3-character track and the blank: "CD
    // 20240503". A date that does not pack gives no outings. A key that does not split gives race
    // number 0.
    if (!store::packdatetext(std::string_view(race.header.key + 4, 8), packed)) return;
    store::RACEKEYPARTS parts;
    const int number = store::splitracekey(store::fieldtext(race.header.key), parts) ? parts.racenumber : 0;
    for (const store::ANIMAL& slot : race.animal) {
        // An unnamed slot is skipped and later slots are still read. packcardfile instead stops at
        // the first empty name.
        if (slot.name[0] == 0) continue;
        store::OUTING o{};
        if (!store::makeoutingkey(o.key, sizeof o.key, store::fieldtext(slot.name), packed)) continue;
        std::memcpy(o.date, race.header.key + 4, 8);
        o.racenumber = uint8_t(number);
        o.packeddate = packed;
        std::memcpy(reinterpret_cast<char*>(&o) + kOutingRaceTypeAt,
                    reinterpret_cast<const char*>(&race) + kRaceTypeAndDistanceAt,
                    kRaceTypeAndDistanceBytes);
        std::memcpy(o.jockey, slot.jockey, sizeof o.jockey);
        std::memcpy(o.trainer, slot.trainer, sizeof o.trainer);
        // For example, a weight of 118.6 is stored as 118.
        o.weight = truncated16(slot.weight);
        // Takes the first bytes of the race key, which begin with the padded track code.
        std::memcpy(o.track, race.header.key, sizeof o.track);
        o.distance = race.header.distance;
        o.surface = race.header.surface;
        o.post = slot.post;
        // Not run yet: no class or race rating ("none", as readers take it;
        // a 0 would count as a rating in the field's class level).
        o.classrating = store::kMissingF;
        o.racerating = store::kMissingF;
        if (storerecord(im, db.outingskey, db.outings, kCardOutingBytes, o.key, &o)) im.counts.outings++;
        importpump();
    }
}

// The paid set: the race merged into the stored race of its own key.
void mergerace(store::RACE& race) {
    store::RACEDB& db = store::racedb;
    // Cleared before the lookup, so a race not stored yet, and every unmatched slot, keeps `rated`
    // at 0. A matched slot takes the stored value back when it is copied.
    for (store::ANIMAL& slot : race.animal) slot.rated = 0;
    store::RACE stored;
    if (store::readbykey(db.raceskey, db.races, kCardRaceBytes, race.header.key, &stored, 1) != 1)
        return;  // not stored yet: the file's race as it is
    // A copy of the file's race, kept because `race` is overwritten in place from here on.
    const store::RACE file = race;
    // Only the header comes from the stored race; the trailer stays as the file has it.
    race.header = stored.header;
    bool matched = false;
    for (int k = 0; k < store::kSlots; k++) {
        const store::ANIMAL& f = file.animal[k];
        if (startername(f).empty()) continue;
        int take = -1;
        // Compares the whole name field, padding included, and keeps the last stored slot that
        // matches. The skip test above compares trimmed names instead.
        for (int j = 0; j < store::kSlots; j++)
            if (std::memcmp(stored.animal[j].name, f.name, sizeof f.name) == 0) take = j;
        if (take < 0) continue;
        store::ANIMAL& m = race.animal[k];
        m = stored.animal[take];
        m.weight = f.weight;
        std::memcpy(m.jockey, f.jockey, sizeof m.jockey);
        std::memcpy(m.trainer, f.trainer, sizeof m.trainer);
        std::memcpy(m.program, f.program, sizeof m.program);
        m.post = f.post;
        m.odds = f.odds;
        matched = true;
    }
    // With no matching starter the race keeps the stored header and the file's slots.
    if (matched) {
        race.header.surface = file.header.surface;
        race.header.distance = file.header.distance;
        race.header.prerating = file.header.prerating;
        race.header.postrating = file.header.postrating;
        // The trailer, bytes 24-31 with it, is the file's already.
    }
}

void importraces(IMPORTER& im, bool compact) {
    store::RACEDB& db = store::racedb;
    // Compact records are read at their own size but stored as full RACE records (kCardRaceBytes).
    const int32_t size = compact ? kCardCompactBytes : kCardRaceBytes;
    for (int64_t at = 0;; at += size) {
        store::RACE race;
        if (!readcardrace(im.fd, at, compact, race)) return;
        if (!keyends(race.header.key)) return;
        renamecardtrack(race.header.key);
        // The compare comes after the rename, so a race key with an old code still matches a card
        // key built from the renamed track. The first key of another card ends section 1.
        if (std::memcmp(race.header.key, im.cardkey, kCardKeyLen) != 0) return;
        // A race of the card whose number is no race number (00, letters)
        // is refused alone, as the chart pages refuse it.
        store::RACEKEYPARTS parts;
        if (!store::splitracekey(store::fieldtext(race.header.key), parts) ||
            parts.racenumber < kRaceNumberMin || parts.racenumber > kRaceNumberMax) {
            cardlog("\nBAD RACE in %s, Unable to Convert Race %s", im.name.c_str(),
                    std::string(store::fieldtext(race.header.key)).c_str());
            continue;
        }
        im.counts.races++;
        if (!compact && im.paid) mergerace(race);
        storerecord(im, db.raceskey, db.races, kCardRaceBytes, race.header.key, &race);
        importpump();
        // A win payoff of 0 means no result yet. Only full-form races on the free set store
        // race-day outings; compact races never do.
        if (!compact && !im.paid && race.trailer.pays[0][0] == 0.0f) storeracedayoutings(im, race);
    }
}

// Sections 2 and 3 from `at`: each record that belongs is stored; returns
// where the section ended.
int64_t importoutings(IMPORTER& im, int64_t at) {
    store::RACEDB& db = store::racedb;
    for (;; at += kCardOutingBytes) {
        store::OUTING o;
        // A short read ends the section; the returned offset is where section 3 begins.
        if (platform::readAt(im.fd, &o, sizeof o, at) != int64_t(sizeof o)) return at;
        if (!keyends(o.key) || !dateinkey(o.date, o.key)) return at;
        // The trouble flag is worked out again from the record, replacing the file's byte.
        o.trouble = uint8_t(istrouble(o));
        renamecardtrack(o.track);
        if (storerecord(im, db.outingskey, db.outings, kCardOutingBytes, o.key, &o)) im.counts.outings++;
        importpump();
    }
}

void importworkouts(IMPORTER& im, int64_t at) {
    store::RACEDB& db = store::racedb;
    for (;; at += kCardWorkoutBytes) {
        store::WORKOUT w;
        // A short read, or a record that does not belong, ends the import of the file.
        if (platform::readAt(im.fd, &w, sizeof w, at) != int64_t(sizeof w)) return;
        if (!keyends(w.key) || !dateinkey(w.date, w.key)) return;
        renamecardtrack(w.track);
        if (storerecord(im, db.workoutskey, db.workouts, kCardWorkoutBytes, w.key, &w)) im.counts.workouts++;
    }
}

// Both separators count: "C:\cards/AQU20240105.ENT" gives "AQU20240105.ENT".
const char* lastcomponent(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

} // namespace

// The first matching entry wins. "RD" compares 2 characters, so "RD " becomes "BTP" whatever the
// third character is. `code` must have 3 writable bytes.
bool renamecardtrack(char* code) {
    for (const CARDTRACKRENAME& r : kCardTrackRenames)
        if (std::memcmp(code, r.old, size_t(r.compare)) == 0) {
            std::memcpy(code, r.code, 3);
            return true;
        }
    return false;
}

std::string_view startername(const store::ANIMAL& slot) {
    std::string_view name = store::fieldtext(slot.name);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
    return name;
}

bool starterowns(std::string_view prefix, std::string_view starterident, std::string_view key,
                 std::string_view recordident) {
    if (key.substr(0, prefix.size()) != prefix) return false;
    // An empty identity on either side accepts the record; otherwise the two identities must be
    // equal.
    return emptyident(starterident) || emptyident(recordident) || starterident == recordident;
}

bool packcardfile(const char* path, const char* date, const char* track, int mode, char kind) {
    (void)mode;
    char code[4];
    store::padtrackcode(track, code);
    int32_t packed = 0;
    if (!store::packdatetext(date, packed)) {
        cardlog("\nCard file %s not packed: the date %.8s is no date", path, date);
        return false;
    }
    char cardkey[kCardKeyLen + 1];
    // For example, track "CD" and date "20240503" give "CD  20240503".
    std::snprintf(cardkey, sizeof cardkey, "%s %.8s", code, date);

    PACKER p;
    p.date = date;
    p.fd = platform::openFile(path, platform::kOpenExisting);
    if (p.fd < 0) {
        cardlog("\nCard file %s not packed: it does not open", path);
        return false;
    }
    const int64_t size = platform::fileSize(p.fd);
    // Appending starts after everything the file already holds.
    p.end = size;
    std::vector<store::RACE> races;
    // The races are the leading full-size records whose first 12 bytes are the card key. The first
    // short or foreign record ends them.
    for (int64_t at = 0; at + kCardRaceBytes <= size; at += kCardRaceBytes) {
        store::RACE race;
        if (platform::readAt(p.fd, &race, sizeof race, at) != kCardRaceBytes ||
            std::memcmp(race.header.key, cardkey, kCardKeyLen) != 0)
            break;
        races.push_back(race);
    }

    store::RACEDB& db = store::racedb;
    // Entries cards make two passes, every race's outings first and then the workouts, so section
    // 2 ends before section 3 starts. Chart cards make one pass.
    const bool entries = kind == kEntriesCard;
    // Outings first, for every race; then the workouts.
    for (int pass = 0; pass < (entries ? 2 : 1); pass++)
        for (const store::RACE& race : races)
            for (const store::ANIMAL& slot : race.animal) {
                STARTERWALK w;
                if (!startwalk(w, slot, packed)) break;  // the first empty name ends the slots
                if (!entries) packchartouting(p, w);
                else if (pass == 0)
                    packhistory<store::OUTING>(p, w, db.outingskey, db.outings, kPackedOutingsMax);
                else
                    packhistory<store::WORKOUT>(p, w, db.workoutskey, db.workouts,
                                                kPackedWorkoutsMax);
            }
    // The file is synced only when every append was written.
    const bool written = !p.failed && platform::syncFile(p.fd);
    platform::closeFile(p.fd);
    if (!written) {
        cardlog("\nCard file %s not packed: its records could not be written", path);
        return false;
    }

    std::string base = path;
    const size_t dot = base.rfind('.');
    const size_t folder = base.find_last_of("\\/");
    // The ending is stripped only when the last dot comes after the last separator, so
    // "C:\a.b\CARD" stays whole.
    if (dot != std::string::npos && (folder == std::string::npos || dot > folder)) base.resize(dot);
    // The archived name is rebuilt from the kind. It is `path` itself only when `path` already has
    // that ending.
    const std::string card = base + (entries ? kEntriesCardEnding : kChartCardEnding);
    const std::string archive = base + (entries ? kEntriesArchiveEnding : kChartArchiveEnding);
    std::string error;
    if (!platform::addToArchive(archive, card, platform::archivePassword(), error)) {
        cardlog("\nCard file %s not packed into %s: %s", card.c_str(), archive.c_str(),
                error.c_str());
        return false;
    }
    // A card that was archived but could not be deleted is logged and still counts as packed.
    if (!platform::deleteFile(card))
        cardlog("\nCard file %s packed but not deleted: %s", card.c_str(),
                platform::lastErrorText().c_str());
    return true;
}

bool readcardrace(int handle, int64_t at, bool compact, store::RACE& race) {
    if (!compact) return platform::readAt(handle, &race, sizeof race, at) == int64_t(sizeof race);
    store::COMPACTRACE c;
    if (platform::readAt(handle, &c, sizeof c, at) != int64_t(sizeof c)) return false;
    store::compactrace(1, &race, &c);
    return true;
}

int iscompactfile(int handle) {
    const int64_t size = platform::fileSize(handle);
    // Below 6940 bytes (6932 + 4 + 4) the year cannot be read. Then only exactly 3466 or 6932
    // bytes count as compact; one full race of 5626 bytes gives 0.
    if (size < kCompactTestOffset + kCompactYearAt + kCompactYearDigits) {
        for (int64_t only : kCompactOnlySizes)
            if (size == only) return 1;
        return 0;
    }
    char year[kCompactYearDigits];
    if (platform::readAt(handle, year, sizeof year, kCompactTestOffset + kCompactYearAt) !=
        int64_t(sizeof year))
        return 0;
    int value = 0;
    for (char c : year) {
        // Any byte that is not a digit gives 0. "2019" gives 1; "2000" gives 0, since the year
        // must be above 2000.
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value > kCompactYearAbove ? 1 : 0;
}

bool splitcardfile(const char* source, const char* destination) {
    const int in = platform::openFile(source, platform::kOpenRead);
    if (in < 0) return false;
    const int64_t size = platform::fileSize(in);
    char first[kCardKeyLen] = {}, key[kCardKeyLen];
    int64_t races = 0;
    // Counts the leading records whose first 12 bytes equal the first record's. The key's contents
    // are not checked.
    for (int64_t at = 0; at + kCardRaceBytes <= size; at += kCardRaceBytes) {
        if (platform::readAt(in, key, sizeof key, at) != int64_t(sizeof key)) break;
        if (races == 0) std::memcpy(first, key, sizeof first);
        else if (std::memcmp(key, first, sizeof key) != 0) break;
        races++;
    }
    if (races == 0) {
        platform::closeFile(in);
        return false;
    }
    const int out = platform::openFile(destination, platform::kOpenReadWrite);
    platform::FileId a, b;
    // When both file identities are read and equal, the files are one and the same, and nothing is
    // copied.
    if (out < 0 || (platform::fileId(in, a) && platform::fileId(out, b) && a == b)) {
        if (out < 0)
            cardlog("\nCard file %s not moved: %s does not open", source, destination);
        platform::closeFile(out);
        platform::closeFile(in);
        return false;
    }
    const int64_t start = platform::fileSize(out);
    int64_t to = start;
    // A destination whose size cannot be read fails without copying or truncating anything.
    bool ok = start >= 0;
    std::vector<char> piece(static_cast<size_t>(kCardRaceBytes));
    // Copies from the end of the races in pieces of one race record's size. A read that returns 0
    // before the end counts as failure.
    for (int64_t at = races * kCardRaceBytes; ok && at < size;) {
        const int64_t n = platform::readAt(in, piece.data(), piece.size(), at);
        ok = n > 0 && platform::writeAt(out, piece.data(), size_t(n), to) == n;
        at += n;
        to += n;
    }
    ok = ok && platform::syncFile(out);
    // Cuts the destination back to its old size, dropping any partly copied tail.
    if (!ok && start >= 0) platform::truncateFile(out, start);
    platform::closeFile(out);
    platform::closeFile(in);
    if (!ok) {
        cardlog("\nCard file %s not moved onto %s: the copy failed", source, destination);
        return false;
    }
    if (!platform::deleteFile(source)) {
        cardlog("\nCard file %s moved onto %s but not deleted", source, destination);
        return false;
    }
    return true;
}

CARDIMPORT importcardfile(const char* path, int kind) {
    (void)kind;
    IMPORTER im;
    im.fd = platform::openFile(path, platform::kOpenRead);
    if (im.fd < 0) return im.counts;
    const char* name = lastcomponent(path);
    im.name = name;
    // Only ".CHT" and ".cht" mark a chart card; mixed case such as ".Cht" stays an entries card.
    if (std::string_view(name).ends_with(".CHT") || std::string_view(name).ends_with(".cht"))
        im.source = store::Source::Chart;
    PAGETRACK t;
    if (!pagetrack(name, t)) {
        cardlog("\nCard file %s skipped: its name gives no track and date", path);
        platform::closeFile(im.fd);
        return im.counts;
    }
    const store::RACEDB& db = store::racedb;
    // All three data files must be open, or the import stops before any record is read.
    if (db.races < 0 || db.outings < 0 || db.workouts < 0) {
        cardlog("\nCard file %s skipped: the databases are not open", path);
        platform::closeFile(im.fd);
        return im.counts;
    }
    const bool compact = iscompactfile(im.fd) == 1;
    renamecardtrack(t.code);
    std::snprintf(im.cardkey, sizeof im.cardkey, "%s %s", t.code, t.date);
    im.paid = store::activedataset() == store::kPaidSet;

    importraces(im, compact);
    if (!im.paid) {
        // The track is added to the list before the outings and workouts are stored.
        store::tracklist(1, t.code, 0);
        const int64_t races = int64_t(im.counts.races) * (compact ? kCardCompactBytes : kCardRaceBytes);
        // importoutings returns where section 2 ended, and section 3 starts there.
        importworkouts(im, importoutings(im, races));
    }
    platform::closeFile(im.fd);
    return im.counts;
}

} // namespace importer
