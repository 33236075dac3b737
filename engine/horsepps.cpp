// Horse history loading over the keyed outing and workout databases.
#include "engine/horsepps.h"

#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "engine/calcdata.h"
#include "engine/horsefig.h"
#include "engine/outinglist.h"
#include "engine/raceimage.h"
#include "platform/files.h"
#include "platform/records.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"

namespace engine {

namespace {

constexpr const char kScratched[] = "SCRATCHED FROM THIS RACE";
constexpr uint8_t kPencilledBySystem = 3;

// A walk over one horse's keys: the key prefix "NAME-" and the date limits.
struct WALK {
    char key[store::kKeyWorkArea];  // the horse's key at the race date
    size_t prefixlen;               // "NAME-"
    std::string_view ident;         // the starter's identity text
    bool checkident;                // the starter has one
};

bool printable(std::string_view text) {
    return !text.empty() && static_cast<unsigned char>(text[0]) > ' ';
}

// A namesake: both identity texts present and different.
bool namesake(const WALK& w, std::string_view ident) {
    return w.checkident && printable(ident) && ident != w.ident;
}

// Whether a stored key text belongs to the walk's horse.
template <size_t N> bool ownkey(const WALK& w, const char (&key)[N]) {
    return N >= w.prefixlen && std::memcmp(key, w.key, w.prefixlen) == 0;
}

// Date "YYYYMMDD" strictly before another (its eight bytes compared as
// unsigned bytes, the first the highest).
bool before(const char* a, const char* b) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    return __builtin_bswap64(x) < __builtin_bswap64(y);
}

bool startwalk(WALK& w, const store::ANIMAL& a, const char* racedate) {
    int32_t packed = 0;
    if (!store::packdatetext(std::string_view(racedate, 8), packed)) return false;
    // Trailing blanks and control characters are no part of the key.
    std::string_view name = store::fieldtext(a.name);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
    if (!store::makeoutingkey(w.key, sizeof w.key, name, packed))
        return false;
    w.prefixlen = std::strlen(w.key) - 8;  // keep "NAME-"
    w.ident = store::fieldtext(a.ident);
    w.checkident = printable(w.ident);
    return true;
}

// One horse's entries in a history key file, listed once for a run: the
// key texts after its "NAME-", in the key file's order, and the records
// they name.
struct HORSEKEYS {
    bool tried = false;           // the listing was made (or failed)
    bool listed = false;          // false: the horse's walks go through the key file
    std::string suffixes;         // the texts one after another
    std::vector<uint32_t> ends;   // where each text ends in suffixes
    std::vector<uint32_t> recnos; // the record each entry names

    std::string_view suffix(size_t i) const {
        const uint32_t from = i == 0 ? 0 : ends[i - 1];
        return std::string_view(suffixes).substr(from, ends[i] - from);
    }
    // How many entries have a key below "NAME-" + `text`: the entries a walk
    // back from a find of that key steps through, nearest last.
    size_t below(std::string_view text) const {
        size_t lo = 0, hi = recnos.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            const std::string_view k = suffix(mid);
            const int c = store::indexcompare(reinterpret_cast<const uint8_t*>(k.data()), int(k.size()),
                                              reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
            if (c < 0) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }
};

// A horse's entries in the outing and the workout key files.
struct HORSELISTS {
    HORSEKEYS outings, workouts;
    // Asks for the memory the walks' finds read first.
    void prefetch() const {
        for (const HORSEKEYS* h : {&outings, &workouts}) {
            __builtin_prefetch(h->ends.data());
            __builtin_prefetch(h->suffixes.data());
        }
    }
};

// The horses listed while a HISTORYKEYS lives, by "NAME-"; null otherwise.
// The texts sit in an open table of one cache line an entry, so a race's
// horses are found with one memory fetch each, asked for ahead of the finds
// (a node-based map took three or four fetches one after another, each a
// likely miss once thousands of horses are listed). The lists themselves
// stay where they were made.
class RUNKEYS {
public:
    static uint64_t hash(std::string_view prefix) { return std::hash<std::string_view>{}(prefix); }
    // Asks for the memory of the table entry a find of `hash` starts at.
    void prefetch(uint64_t hash) const { __builtin_prefetch(&table_[hash & (table_.size() - 1)]); }
    // The lists of "NAME-" `prefix` (of `hash`), made empty at the first find.
    HORSELISTS& lists(std::string_view prefix, uint64_t hash) {
        if ((lists_.size() + 1) * 2 > table_.size()) grow();
        ENTRY& e = place(prefix, hash);
        if (e.list == 0) {
            lists_.emplace_back();
            e.list = uint32_t(lists_.size());
            e.len = uint8_t(prefix.size());
            std::memcpy(e.key, prefix.data(), prefix.size());
        }
        return lists_[e.list - 1];
    }

private:
    struct alignas(64) ENTRY {
        uint32_t list = 0;  // 1 + the index of the horse's lists; 0: a free entry
        uint8_t len = 0;    // the length of the text
        char key[store::kKeyWorkArea - 1];
    };
    static_assert(sizeof(ENTRY) == 64);
    // The entry holding `prefix`, or the free one where it goes.
    ENTRY& place(std::string_view prefix, uint64_t hash) {
        const size_t mask = table_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            ENTRY& e = table_[i];
            if (e.list == 0 || (e.len == prefix.size() && std::memcmp(e.key, prefix.data(), e.len) == 0))
                return e;
        }
    }
    void grow() {
        std::vector<ENTRY> old(table_.size() * 2);
        old.swap(table_);
        for (const ENTRY& e : old) {
            if (e.list == 0) continue;
            const std::string_view prefix(e.key, e.len);
            place(prefix, hash(prefix)) = e;
        }
    }
    std::vector<ENTRY> table_ = std::vector<ENTRY>(4096);
    std::deque<HORSELISTS> lists_;  // grows without moving what it holds
};
RUNKEYS* runkeys = nullptr;

// Lists the entries of the walk's horse in a key file. They stand for the
// key file only where a walk over them reads what a walk through it would:
// every record a find of the horse can land on lies whole in the data file,
// and the entry before the horse's first names a record of another horse,
// where a walk back ends. Otherwise, and when the key file cannot be read,
// the horse stays unlisted and its walks go through the key file, which
// meets what it met before.
template <typename RECORD>
void listhorse(store::KeyCursor cursor, int datafile, const WALK& w, HORSEKEYS& h) {
    const int64_t size = platform::fileSize(datafile);
    const int64_t records = size < 0 ? 0 : size / int64_t(sizeof(RECORD));
    auto whole = [&](uint32_t recno) { return recno >= 1 && int64_t(recno) <= records; };
    const std::string_view prefix(w.key, w.prefixlen);
    uint32_t recno = 0;
    if (store::indexfind(cursor, prefix.data(), int(prefix.size()), recno) == -1) return;
    // The entry before the horse's first: a walk back reads its record.
    int rc = store::indexprev(cursor, recno);
    if (rc == store::kKeyPositioned) {
        RECORD before;
        if (!platform::readrecordat(datafile, &before, recno, int32_t(sizeof before)) || ownkey(w, before.key))
            return;
    } else if (rc != store::kKeyBeforeFirst) {
        return;
    }
    // From the find's entry on: the horse's, then the one after them.
    std::string key;
    for (rc = store::indexnext(cursor, recno); rc == store::kKeyPositioned; rc = store::indexnext(cursor, recno)) {
        int len = 0;
        if (store::indexkeylen(cursor, len) != 1) return;
        key.resize(size_t(len));
        if (len > 0 && store::indexgetkey(cursor, key.data(), len) != 1) return;
        if (!whole(recno)) return;  // a find can land here and read the record
        if (key.size() < prefix.size() || key.compare(0, prefix.size(), prefix) != 0) break;
        h.suffixes.append(key, prefix.size());
        h.ends.push_back(uint32_t(h.suffixes.size()));
        h.recnos.push_back(recno);
    }
    if (rc == -1) return;
    h.listed = true;
}

// The run's lists of the walk's horse (whose "NAME-" has `hash`); null when
// the run keeps none (or no longer holds the set alone).
HORSELISTS* horselists(const WALK& w, uint64_t hash) {
    if (!runkeys || !store::racedb.exclusive) return nullptr;
    return &runkeys->lists(std::string_view(w.key, w.prefixlen), hash);
}

// The horse's list of a key file, listed at its first walk; null when the
// run keeps none or the horse could not be listed.
template <typename RECORD>
const HORSEKEYS* listedhorse(HORSEKEYS* h, store::KeyCursor cursor, int datafile, const WALK& w) {
    if (!h) return nullptr;
    if (!h->tried) {
        h->tried = true;
        listhorse<RECORD>(cursor, datafile, w, *h);
    }
    return h->listed ? h : nullptr;
}

// A walk back through one horse's records from its key at the race date:
// over the run's list of its entries, or through the key file.
template <typename RECORD>
class BACKWALK {
public:
    BACKWALK(store::KeyCursor cursor, int datafile, const HORSEKEYS* listed, const WALK& w)
        : cursor_(cursor), datafile_(datafile), listed_(listed), w_(w) {}

    // The find; false when the history cannot be read.
    bool start(RECORD& work) {
        if (listed_) {
            at_ = listed_->below(std::string_view(w_.key + w_.prefixlen));
            for (size_t k = 1; k <= kAhead && k <= at_; k++) prefetch(at_ - k);
            return true;
        }
        return store::walkbackkey(cursor_, datafile_, sizeof work, w_.key, &work, 1) != 0 ||
               store::keyrec.lasterror == store::kKeyRecOk;
    }
    // The next record back: `record` points at it where it lies in the
    // data file's view, or at `work` read from the file. 1, 0 past the
    // horse's first, -1 when the history cannot be read.
    int step(RECORD& work, const RECORD*& record) {
        record = &work;
        if (listed_) {
            if (at_ == 0) return 0;  // the entry before is another horse's
            at_--;
            if (at_ >= kAhead) prefetch(at_ - kAhead);
            const int64_t offset = int64_t(listed_->recnos[at_] - 1) * int64_t(sizeof(RECORD));
            if (const char* bytes = platform::viewAt(datafile_, offset, sizeof(RECORD))) {
                record = reinterpret_cast<const RECORD*>(bytes);
                return 1;
            }
            if (platform::readrecordat(datafile_, &work, listed_->recnos[at_], int32_t(sizeof work))) return 1;
            store::noterecorddamage(cursor_, store::kShortDataError);
            return -1;
        }
        if (store::walkbackkey(cursor_, datafile_, sizeof work, w_.key, &work, 0) > 0) return 1;
        return store::keyrec.lasterror != store::kKeyRecOk ? -1 : 0;
    }

    // A record reached that is not the horse's: over the list, whose
    // entries are all the horse's, one that holds another key than its
    // entry (damage, noted; true). Through the key file, the walk's end.
    bool stray() const {
        if (!listed_) return false;
        store::noterecorddamage(cursor_, store::kOtherKeyError);
        return true;
    }

private:
    // The records of the next steps are asked for ahead, so their reads
    // overlap instead of waiting one after another.
    static constexpr size_t kAhead = 4;
    void prefetch(size_t i) const {
        platform::prefetchAt(datafile_, int64_t(listed_->recnos[i] - 1) * int64_t(sizeof(RECORD)), sizeof(RECORD));
    }
    store::KeyCursor cursor_;
    int datafile_;
    const HORSEKEYS* listed_;
    const WALK& w_;
    size_t at_ = 0;
};

// The track ratings in use of the tracks a race's outings name: a handful
// of tracks, each looked up in the track table once a race instead of once
// an outing.
class TRACKRATINGS {
public:
    float of(const char (&track)[3]) {
        // The code from the bytes in registers: three byte copies into a word
        // read back whole would wait for the stores to reach the cache.
        const uint32_t code = uint32_t(uint8_t(track[0])) | uint32_t(uint8_t(track[1])) << 8 |
                              uint32_t(uint8_t(track[2])) << 16;
        for (int i = 0; i < n_; i++)
            if (codes_[i] == code) return ratings_[i];
        const float rating = trackratingof(std::string_view(track, 3));
        if (n_ < kKept) {
            codes_[n_] = code;
            ratings_[n_++] = rating;
        }
        return rating;
    }

private:
    static constexpr int kKept = 32;
    uint32_t codes_[kKept];
    float ratings_[kKept];
    int n_ = 0;
};

void loadoutings(store::HORSEBLOCK& h, const WALK& w, HORSELISTS* lists, const char* racedate, int limit,
                 TRACKRATINGS& ratings) {
    store::RACEDB& db = store::racedb;
    int slot = 0;
    while (slot < limit && h.slot[slot].distance != 0) slot++;
    if (slot >= limit) return;
    store::OUTING work;
    std::memset(&work, 0, sizeof work);
    const HORSEKEYS* listed =
        listedhorse<store::OUTING>(lists ? &lists->outings : nullptr, db.outingskey, db.outings, w);
    BACKWALK<store::OUTING> walk(db.outingskey, db.outings, listed, w);
    if (!walk.start(work)) {
        racestate.historyfailed = 1;
        return;
    }
    while (slot < limit) {
        const store::OUTING* record = nullptr;
        const int rc = walk.step(work, record);
        if (rc <= 0) {
            if (rc < 0) racestate.historyfailed = 1;
            break;
        }
        if (!ownkey(w, record->key)) {
            if (walk.stray()) racestate.historyfailed = 1;
            break;
        }
        if (namesake(w, store::fieldtext(record->ident))) continue;
        const char* limitdate = slot == 0 ? racedate : h.slot[slot - 1].date;
        if (!before(record->date, limitdate)) break;
        // The record goes into the slot as it lies, then gets the slot's own
        // values. The copy is the C library's: the compiler expands a memcpy
        // of a known length in line, as a string move that is much slower than
        // the library's vector copy for a record this size (memmove it calls).
        store::OUTINGSLOT& to = h.slot[slot];
        std::memmove(&to, record, offsetof(store::OUTINGSLOT, wodate));
        to.trackrating = ratings.of(record->track);
        if (to.comment[0] == 0 && to.position[store::kCallStart] == 0) {
            store::setfield(to.comment, kScratched);
            to.status |= kPencilledBySystem;
        }
        slot++;
    }
}

void loadworkouts(store::HORSEBLOCK& h, const WALK& w, HORSELISTS* lists, const char* racedate, int limit) {
    store::RACEDB& db = store::racedb;
    store::WORKOUT work;
    std::memset(&work, 0, sizeof work);
    const HORSEKEYS* listed =
        listedhorse<store::WORKOUT>(lists ? &lists->workouts : nullptr, db.workoutskey, db.workouts, w);
    BACKWALK<store::WORKOUT> walk(db.workoutskey, db.workouts, listed, w);
    if (!walk.start(work)) {
        racestate.historyfailed = 1;
        return;
    }
    for (int slot = 0; slot < limit;) {
        const store::WORKOUT* record = nullptr;
        const int rc = walk.step(work, record);
        if (rc <= 0) {
            if (rc < 0) racestate.historyfailed = 1;
            break;
        }
        if (!ownkey(w, record->key)) {
            if (walk.stray()) racestate.historyfailed = 1;
            break;
        }
        if (namesake(w, store::fieldtext(record->ident))) continue;
        const char* limitdate = slot == 0 ? racedate : h.slot[slot - 1].wodate;
        if (!before(record->date, limitdate)) break;
        std::memcpy(reinterpret_cast<uint8_t*>(&h.slot[slot]) + offsetof(store::OUTINGSLOT, wodate),
                    record, sizeof(store::OUTINGSLOT) - offsetof(store::OUTINGSLOT, wodate));
        slot++;
    }
}

// namesake for an entry of an outing list, its identity text (at most eight
// bytes) compared in line: a walk compares it for every entry it steps over.
bool namesake(const WALK& w, const OUTINGENTRY& e) {
    if (!w.checkident || e.identlen == 0 || static_cast<unsigned char>(e.ident[0]) <= ' ') return false;
    if (e.identlen != w.ident.size()) return true;
    for (size_t k = 0; k < e.identlen; k++)
        if (e.ident[k] != w.ident[k]) return true;
    return false;
}

// loadoutings over an outing list into a clear block: the figure slots of
// the outings it would copy, from slots[0]. Returns how many.
int listoutings(const OUTINGLIST& list, const WALK& w, const OUTINGLIST::HORSEKEY& key,
                size_t i, const char* racedate, int limit, FIGURESLOT* slots) {
    if (limit <= 0) return 0;
    // The find read the record it landed on; a record that cannot be read
    // ends the walk.
    if (i < list.size() && !list.readable(i)) return 0;
    int slot = 0;
    while (slot < limit) {
        if (i == 0) break;  // the step back from the first key
        i--;
        if (!list.readable(i) || !list.recordofhorse(i, key, w.prefixlen)) break;
        const OUTINGENTRY& e = list.entry(i);
        if (namesake(w, e)) continue;
        const char* limitdate = slot == 0 ? racedate : slots[slot - 1].date;
        if (!before(e.slot.date, limitdate)) break;
        slots[slot] = e.slot;
        if (e.unstarted) slots[slot].status |= kPencilledBySystem;
        slot++;
    }
    return slot;
}

} // namespace

void figurehorses(const OUTINGLIST& outings, store::RACEHEADER& race, store::ANIMAL* animals,
                  int horses) {
    const char* racedate = race.key + 4;
    const int limit = racestate.historyslots < store::kOutingSlots ? racestate.historyslots
                                                                   : store::kOutingSlots;
    // The horse's slots as the image would hold them: the outings loaded,
    // then clear ones for what the figures read past them.
    FIGURESLOT slots[store::kOutingSlots + 3];
    FIGURESLOT first[store::kSlots];
    const FIGURESLOT* slot0[store::kSlots];
    // The horses' finds and walks in steps over all of them, each step
    // asking ahead for the memory of the next.
    WALK w[store::kSlots];
    bool walking[store::kSlots];
    OUTINGLIST::HORSEKEY key[store::kSlots];
    size_t at[store::kSlots];
    for (int k = 0; k < horses; k++) {
        walking[k] = startwalk(w[k], animals[k], racedate);
        if (walking[k]) outings.prefetchhorse(w[k].key);
    }
    for (int k = 0; k < horses; k++) {
        if (!walking[k]) continue;
        key[k] = outings.horsekey(w[k].key);
        outings.prefetchfind(key[k]);
    }
    for (int k = 0; k < horses; k++) {
        if (!walking[k]) continue;
        at[k] = outings.find(key[k]);
        outings.prefetchwalk(key[k], at[k], size_t(limit));
    }
    for (int k = 0; k < horses; k++) {
        store::ANIMAL& a = animals[k];
        const int loaded =
            walking[k] ? listoutings(outings, w[k], key[k], at[k], racedate, limit, slots) : 0;
        const int readpast = loaded + 1 > 3 ? loaded + 1 : 3;
        std::memset(slots + loaded, 0, sizeof(FIGURESLOT) * size_t(readpast - loaded));
        horsefigures(a, race, slots);
        first[k] = slots[0];
        slot0[k] = &first[k];
    }
    if (horses > 0) fieldclasslevel(race, slot0, horses);
}

HISTORYKEYS::HISTORYKEYS() {
    if (store::racedb.exclusive && !runkeys) {
        runkeys = new RUNKEYS;
        owner_ = true;
    }
}

HISTORYKEYS::~HISTORYKEYS() {
    if (!owner_) return;
    delete runkeys;
    runkeys = nullptr;
}

void loadhorsepps() {
    store::RACEIMAGE& image = racestate.image;
    char track[4] = {};
    std::memcpy(track, image.header.key, 3);
    if (static_cast<unsigned char>(track[2]) < ' ') track[2] = ' ';
    calcdata.curtrack = store::trackindex(track);

    racestate.historyfailed = 0;
    const store::RACEDB& db = store::racedb;
    if (db.outings < 0 || db.outingskey == store::kNoCursor) {
        racestate.historyfailed = 1;
        return;
    }
    bool workouts = db.workouts >= 0 && db.workoutskey != store::kNoCursor;
    const char* racedate = image.header.key + 4;
    int limit = racestate.historyslots < store::kOutingSlots ? racestate.historyslots
                                                             : store::kOutingSlots;
    // The horses' lists are found in a step over all of them before the
    // walks, each find asked for ahead, so their fetches overlap.
    WALK w[store::kSlots];
    bool walking[store::kSlots];
    uint64_t hash[store::kSlots] = {};
    HORSELISTS* lists[store::kSlots];
    const bool keep = runkeys && store::racedb.exclusive;
    int horses = 0;
    for (; horses < store::kSlots && image.horse[horses].animal.name[0] != 0; horses++) {
        walking[horses] = startwalk(w[horses], image.horse[horses].animal, racedate);
        if (!walking[horses] || !keep) continue;
        hash[horses] = RUNKEYS::hash(std::string_view(w[horses].key, w[horses].prefixlen));
        runkeys->prefetch(hash[horses]);
    }
    for (int k = 0; k < horses; k++) {
        lists[k] = walking[k] ? horselists(w[k], hash[k]) : nullptr;
        if (lists[k]) lists[k]->prefetch();
    }
    TRACKRATINGS ratings;
    for (int k = 0; k < horses; k++) {
        store::HORSEBLOCK& h = image.horse[k];
        if (walking[k]) {
            loadoutings(h, w[k], lists[k], racedate, limit, ratings);
            if (workouts) loadworkouts(h, w[k], lists[k], racedate, limit);
        }
        horsefigures(k, kFiguresHorseOnly);
    }
    if (horses > 0) fieldclasslevel();
}

} // namespace engine
