#include "store/keepresult.h"

#include "store/keyrec.h"

#include <cstring>
#include <string_view>

namespace store {

namespace {

bool finished(uint8_t position) { return position != 0 && position != kMissingByte; }

// Whether element `i` of a field at `at` holds nothing: a zero, or the
// missing mark of its kind.
template <typename T> bool empty(const uint8_t* at, uint32_t i, T missing) {
    T v;
    std::memcpy(&v, at + sizeof(T) * i, sizeof(T));
    return v == 0 || v == missing;
}

// Whether every element of a field holds nothing (a text: its first byte).
bool lacks(const FIELDINFO& f, const uint8_t* base) {
    const uint8_t* at = base + f.offset;
    if (f.kind == FieldKind::Text) return at[0] == 0;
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

} // namespace

bool holdsresult(const RACE& race) {
    const RACETRAILER& t = race.trailer;
    for (uint8_t p : t.finish)
        if (finished(p)) return true;
    if (t.finaltime > 0) return true;
    for (const auto& row : t.pays)
        for (float pay : row)
            if (pay > 0) return true;
    return t.quinella > 0 || t.exacta > 0 || t.trifecta > 0 || t.superfecta > 0;
}

bool holdsresult(const OUTING& outing) {
    return finished(outing.position[kCallFinish]) || outing.odds > 0 || outing.winnertime[kTimeFinish] > 0;
}

bool keepresult(const RACE& stored, RACE& newer) {
    if (!holdsresult(stored) || holdsresult(newer)) return false;
    RACE kept = stored;
    fill(RecordKind::RaceHeader, &kept.header, &newer.header, {"key"});
    // A starter of the stored race takes what it lacks from its namesake of
    // the newer record; the program number and odds are the result's (an
    // empty program marks a starter the result left out).
    for (ANIMAL& a : kept.animal) {
        if (a.name[0] == 0) continue;
        for (const ANIMAL& b : newer.animal)
            if (std::memcmp(a.name, b.name, sizeof a.name) == 0) {
                fill(RecordKind::Animal, &a, &b, {"name", "program", "odds", "rated", "state"});
                break;
            }
    }
    newer = kept;
    return true;
}

bool keepresult(const OUTING& stored, OUTING& newer) {
    if (!holdsresult(stored) || holdsresult(newer)) return false;
    OUTING kept = stored;
    fill(RecordKind::Outing, &kept, &newer,
         {"key", "position", "gap", "odds", "status", "figured", "nocount", "chart", "owntime", "winnertime"});
    newer = kept;
    return true;
}

// The rule for one record kind: the stored record is read only for a newer
// one that holds no result (most records a conversion stores hold one).
template <typename RECORD>
bool keepstored(KeyCursor cursor, int datafile, const char* key, RECORD& newer) {
    if (holdsresult(newer)) return false;
    RECORD stored;
    if (readbykey(cursor, datafile, int32_t(sizeof stored), key, &stored, 1) != 1) return false;
    return keepresult(stored, newer);
}

bool keepstoredresult(KeyCursor cursor, int datafile, int32_t size, const char* key, void* record) {
    if (size == int32_t(sizeof(RACE))) return keepstored(cursor, datafile, key, *static_cast<RACE*>(record));
    if (size == int32_t(sizeof(OUTING))) return keepstored(cursor, datafile, key, *static_cast<OUTING*>(record));
    return false;
}

} // namespace store
