#include "store/keepresult.h"

#include "store/keyrec.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace store {

namespace {

// A value of type T at byte `offset` of a record part, read whole: the
// records are packed and their fields are not aligned.
template <typename T> T valueat(const void* base, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}

bool finished(uint8_t position) { return position != 0 && position != kMissingByte; }

// Whether element `i` of a field at `at` holds nothing: a zero, -1 (signed
// kinds) or the missing mark of its kind.
template <typename T> bool empty(const uint8_t* at, uint32_t i, T missing) {
    const T v = valueat<T>(at, sizeof(T) * i);
    if constexpr (T(-1) < T(0))
        if (v == T(-1)) return true;
    return v == 0 || v == missing;
}

// Whether every element of a field holds nothing (a text: blanks up to its
// first NUL).
bool lacks(const FIELDINFO& f, const uint8_t* base) {
    const uint8_t* at = base + f.offset;
    if (f.kind == FieldKind::Text) {
        for (uint32_t i = 0; i < f.count && at[i] != 0; i++)
            if (at[i] != ' ') return false;
        return true;
    }
    for (uint32_t i = 0; i < f.count; i++) {
        const bool none = f.kind == FieldKind::U8    ? empty<uint8_t>(at, i, kMissingByte)
                          : f.kind == FieldKind::I16 ? empty<int16_t>(at, i, int16_t(kMissing))
                          : f.kind == FieldKind::U16 ? empty<uint16_t>(at, i, kMissingU16)
                          : f.kind == FieldKind::I32 ? empty<int32_t>(at, i, int32_t(kMissing))
                                                     : empty<float>(at, i, float(kMissingF));
        if (!none) return false;
    }
    return true;
}

bool named(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (name == n) return true;
    return false;
}

// The fields of a race a chart gives as the race was run (its distance and
// surface, the ratings, each starter's post, weight, rider, trainer, age,
// sex and equipment) and those no card gives: there the chart ranks above
// the card.
bool chartfield(std::string_view name) {
    return named(name, {"distance", "surface", "prerating", "postrating", "x24", "x113", "ident", "post", "weight",
                        "jockey", "trainer", "sex", "x100", "x108"});
}

// Whether a newer record's values replace the stored ones: `others` for
// most fields, `chart` for the chart's.
struct REPLACE {
    bool others;
    bool chart;
};

// Merges each field of a record part from `stored` into `newer`, but for the
// fields named in `never`: a value of stored fills a field newer lacks, and
// stays over newer's unless `replace` says; a none never replaces a value,
// and of two nones the greater bytes are kept, so that the order the two
// came in does not matter.
void merge(RecordKind kind, void* newer, const void* stored, REPLACE replace,
           std::initializer_list<std::string_view> never) {
    auto* n = static_cast<uint8_t*>(newer);
    const auto* k = static_cast<const uint8_t*>(stored);
    for (const FIELDINFO& f : fieldsof(kind)) {
        if (named(f.name, never)) continue;
        const size_t bytes = kindBytes(f.kind) * f.count;
        const bool none = lacks(f, n), storednone = lacks(f, k);
        const bool keep = storednone ? none && std::memcmp(k + f.offset, n + f.offset, bytes) > 0
                                     : none || !(chartfield(f.name) ? replace.chart : replace.others);
        if (keep) std::memcpy(n + f.offset, k + f.offset, bytes);
    }
}

// Fills each field of a record part that `kept` lacks from `newer`, but for
// the fields named in `never` (the result and what the record is keyed by).
void fill(RecordKind kind, void* kept, const void* newer, std::initializer_list<std::string_view> never) {
    auto* k = static_cast<uint8_t*>(kept);
    const auto* n = static_cast<const uint8_t*>(newer);
    for (const FIELDINFO& f : fieldsof(kind)) {
        if (named(f.name, never) || !lacks(f, k) || lacks(f, n)) continue;
        std::memcpy(k + f.offset, n + f.offset, kindBytes(f.kind) * f.count);
    }
}

// A race holds a card's data when its vendor value is set: only a card
// gives it.
bool holdscard(const RACE& race) {
    const float v = valueat<float>(&race.header, offsetof(RACEHEADER, vendorvalue));
    return v != 0 && v != -1 && v != kMissingF;
}

std::string_view nameof(const ANIMAL& a) { return std::string_view(a.name, strnlen(a.name, sizeof a.name)); }

// The slot of `race` whose starter is named `name` (of two, the later), or
// -1.
int slotnamed(const RACE& race, std::string_view name) {
    for (int s = kSlots - 1; s >= 0; s--)
        if (race.animal[s].name[0] != 0 && nameof(race.animal[s]) == name) return s;
    return -1;
}

// A free slot for a starter the race lacks: its post's when free, else the
// first free one, or -1.
int freeslot(const RACE& race, uint8_t post) {
    if (post >= 1 && post <= kSlots && race.animal[post - 1].name[0] == 0) return post - 1;
    for (int s = 0; s < kSlots; s++)
        if (race.animal[s].name[0] == 0) return s;
    return -1;
}

// Moves the named starters down over the empty slots, their finish places
// with them.
void closeslots(RACE& race) {
    int to = 0;
    for (int s = 0; s < kSlots; s++) {
        if (race.animal[s].name[0] == 0) continue;
        if (to != s) {
            race.animal[to] = race.animal[s];
            race.trailer.finish[to] = race.trailer.finish[s];
        }
        to++;
    }
    for (int s = to; s < kSlots; s++) {
        race.animal[s] = ANIMAL{};
        race.trailer.finish[s] = 0;
    }
}

} // namespace

bool holdsresult(const RACE& race) {
    const RACETRAILER& t = race.trailer;
    for (uint8_t p : t.finish)
        if (finished(p)) return true;
    if (t.finaltime > 0) return true;
    for (size_t i = 0; i < 9; i++)
        if (valueat<float>(&t, offsetof(RACETRAILER, pays) + sizeof(float) * i) > 0) return true;
    return t.quinella > 0 || t.exacta > 0 || t.trifecta > 0 || t.superfecta > 0;
}

bool holdsresult(const OUTING& outing) {
    return finished(outing.position[kCallFinish]) || outing.odds > 0 || outing.winnertime[kTimeFinish] > 0;
}

bool mergerace(const RACE& stored, RACE& newer, Source from) {
    const RACE before = newer;
    const bool card = holdscard(stored), result = holdsresult(stored);
    // Whether newer's values replace the stored ones outside the result:
    // the card's over all but the chart's fields, the chart's over its own
    // and over a race no card gave, an entries page's over its own only.
    const bool entries = from == Source::Entries && !card && !result;
    const REPLACE replace = {from == Source::Card || (from == Source::Chart && !card) || entries,
                             from == Source::Chart || (from == Source::Card && !result) || entries};
    // Whether newer gives the result: a chart's replaces any, another's only
    // comes into a race without one. The result says who ran: the starters
    // of the race are then those it names, in its slots.
    const bool newresult = holdsresult(newer) && (from == Source::Chart || !result);
    const bool keptresult = result && !newresult;

    merge(RecordKind::RaceHeader, &newer.header, &stored.header, replace, {"key"});
    bool taken[kSlots] = {};
    for (int s = 0; s < kSlots; s++) {
        ANIMAL& a = newer.animal[s];
        if (a.name[0] == 0) continue;
        const int t = slotnamed(stored, nameof(a));
        if (t >= 0) taken[t] = true;
        if (keptresult && (t < 0 || stored.animal[t].program[0] == 0)) {
            // A starter the stored result does not name did not run.
            a = ANIMAL{};
            newer.trailer.finish[s] = 0;
            continue;
        }
        if (t < 0) continue;
        const ANIMAL& b = stored.animal[t];
        if (newresult) {
            merge(RecordKind::Animal, &a, &b, replace, {"name", "program", "odds"});
        } else if (keptresult) {
            merge(RecordKind::Animal, &a, &b, replace, {"name", "program", "odds"});
            std::memcpy(a.program, b.program, sizeof a.program);
            a.odds = b.odds;
            newer.trailer.finish[s] = stored.trailer.finish[t];
        } else {
            merge(RecordKind::Animal, &a, &b, replace, {"name"});
        }
    }
    if (!newresult) {
        // What newer lacks of the stored race stays: its starters (those of
        // its result, when it has one) and the trailer.
        for (int t = 0; t < kSlots; t++) {
            const ANIMAL& b = stored.animal[t];
            if (taken[t] || b.name[0] == 0 || (keptresult && b.program[0] == 0) || slotnamed(newer, nameof(b)) >= 0)
                continue;
            const int s = freeslot(newer, b.post);
            if (s < 0) continue;
            newer.animal[s] = b;
            newer.trailer.finish[s] = keptresult ? stored.trailer.finish[t] : 0;
        }
    }
    if (keptresult) {
        uint8_t finish[kSlots];
        std::memcpy(finish, newer.trailer.finish, sizeof finish);
        newer.trailer = stored.trailer;
        std::memcpy(newer.trailer.finish, finish, sizeof finish);
        closeslots(newer);
    } else {
        const bool trailer = newresult || replace.others;
        merge(RecordKind::RaceTrailer, &newer.trailer, &stored.trailer, {trailer, trailer}, {"finish"});
    }
    return std::memcmp(&before, &newer, sizeof before) != 0;
}

bool keepresult(const OUTING& stored, OUTING& newer) {
    if (!holdsresult(stored) || holdsresult(newer)) return false;
    OUTING kept = stored;
    fill(RecordKind::Outing, &kept, &newer,
         {"key", "position", "gap", "odds", "status", "figured", "nocount", "chart", "owntime", "winnertime"});
    newer = kept;
    return true;
}

bool keepstoredresult(KeyCursor cursor, int datafile, int32_t size, const char* key, void* record, Source from) {
    if (size == int32_t(sizeof(RACE))) {
        RACE stored;
        if (readbykey(cursor, datafile, size, key, &stored, 1) != 1) return false;
        return mergerace(stored, *static_cast<RACE*>(record), from);
    }
    if (size == int32_t(sizeof(OUTING))) {
        // Most outings a conversion stores hold a result: the stored one is
        // read only for one that holds none.
        auto& newer = *static_cast<OUTING*>(record);
        if (holdsresult(newer)) return false;
        OUTING stored;
        if (readbykey(cursor, datafile, size, key, &stored, 1) != 1) return false;
        return keepresult(stored, newer);
    }
    return false;
}

} // namespace store
