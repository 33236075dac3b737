// Horse history loading over the keyed outing and workout databases.
#include "engine/horsepps.h"

#include <cstring>
#include <string_view>

#include "engine/calcdata.h"
#include "engine/horsefig.h"
#include "engine/outinglist.h"
#include "engine/raceimage.h"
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

void loadoutings(store::HORSEBLOCK& h, const WALK& w, const char* racedate, int limit) {
    store::RACEDB& db = store::racedb;
    int slot = 0;
    while (slot < limit && h.slot[slot].distance != 0) slot++;
    if (slot >= limit) return;
    store::OUTING work;
    std::memset(&work, 0, sizeof work);
    if (store::walkbackkey(db.outingskey, db.outings, sizeof work, w.key, &work, 1) == 0 &&
        store::keyrec.lasterror != store::kKeyRecOk) {
        racestate.historyfailed = 1;
        return;
    }
    while (slot < limit) {
        if (store::walkbackkey(db.outingskey, db.outings, sizeof work, w.key, &work, 0) <= 0) {
            if (store::keyrec.lasterror != store::kKeyRecOk) racestate.historyfailed = 1;
            break;
        }
        if (!ownkey(w, work.key)) break;
        if (namesake(w, store::fieldtext(work.ident))) continue;
        work.trackrating = trackratingof(std::string_view(work.track, 3));
        const char* limitdate = slot == 0 ? racedate : h.slot[slot - 1].date;
        if (!before(work.date, limitdate)) break;
        if (work.comment[0] == 0 && work.position[store::kCallStart] == 0) {
            store::setfield(work.comment, kScratched);
            work.status |= kPencilledBySystem;
        }
        std::memcpy(&h.slot[slot], &work, offsetof(store::OUTINGSLOT, wodate));
        slot++;
    }
}

void loadworkouts(store::HORSEBLOCK& h, const WALK& w, const char* racedate, int limit) {
    store::RACEDB& db = store::racedb;
    store::WORKOUT work;
    std::memset(&work, 0, sizeof work);
    if (store::walkbackkey(db.workoutskey, db.workouts, sizeof work, w.key, &work, 1) == 0 &&
        store::keyrec.lasterror != store::kKeyRecOk) {
        racestate.historyfailed = 1;
        return;
    }
    for (int slot = 0; slot < limit;) {
        if (store::walkbackkey(db.workoutskey, db.workouts, sizeof work, w.key, &work, 0) <= 0) {
            if (store::keyrec.lasterror != store::kKeyRecOk) racestate.historyfailed = 1;
            break;
        }
        if (!ownkey(w, work.key)) break;
        if (namesake(w, store::fieldtext(work.ident))) continue;
        const char* limitdate = slot == 0 ? racedate : h.slot[slot - 1].wodate;
        if (!before(work.date, limitdate)) break;
        std::memcpy(reinterpret_cast<uint8_t*>(&h.slot[slot]) + offsetof(store::OUTINGSLOT, wodate),
                    &work, sizeof(store::OUTINGSLOT) - offsetof(store::OUTINGSLOT, wodate));
        slot++;
    }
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
        if (namesake(w, std::string_view(e.ident, e.identlen))) continue;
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
    int horses = 0;
    for (; horses < store::kSlots; horses++) {
        store::HORSEBLOCK& h = image.horse[horses];
        if (h.animal.name[0] == 0) break;
        WALK w;
        if (startwalk(w, h.animal, racedate)) {
            loadoutings(h, w, racedate, limit);
            if (workouts) loadworkouts(h, w, racedate, limit);
        }
        horsefigures(horses, kFiguresHorseOnly);
    }
    if (horses > 0) fieldclasslevel();
}

} // namespace engine
