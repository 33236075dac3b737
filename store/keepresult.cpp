#include "store/keepresult.h"

#include "store/keyrec.h"

#include <cstring>
#include <string_view>

namespace store {

namespace {

bool finished(uint8_t position) { return position != 0 && position != kMissingByte; }

// Whether every element of a field holds nothing: a zero, or the missing
// mark of its kind.
bool lacks(const FIELDINFO& f, const uint8_t* base) {
    const uint8_t* at = base + f.offset;
    for (uint32_t i = 0; i < f.count; i++) {
        switch (f.kind) {
        case FieldKind::Text:
            return at[0] == 0;
        case FieldKind::U8:
            if (at[i] != 0 && at[i] != kMissingByte) return false;
            break;
        case FieldKind::I16: {
            int16_t v;
            std::memcpy(&v, at + 2 * i, 2);
            if (v != 0 && v != kMissing) return false;
            break;
        }
        case FieldKind::U16: {
            uint16_t v;
            std::memcpy(&v, at + 2 * i, 2);
            if (v != 0 && v != kMissingU16) return false;
            break;
        }
        case FieldKind::I32: {
            int32_t v;
            std::memcpy(&v, at + 4 * i, 4);
            if (v != 0 && v != kMissing) return false;
            break;
        }
        case FieldKind::F32: {
            float v;
            std::memcpy(&v, at + 4 * i, 4);
            if (v != 0 && v != kMissingF) return false;
            break;
        }
        }
    }
    return true;
}

size_t fieldbytes(const FIELDINFO& f) {
    switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::U8:
        return f.count;
    case FieldKind::I16:
    case FieldKind::U16:
        return 2 * size_t(f.count);
    case FieldKind::I32:
    case FieldKind::F32:
        return 4 * size_t(f.count);
    }
    return 0;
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
        std::memcpy(k + f.offset, n + f.offset, fieldbytes(f));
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

bool keepstoredresult(KeyCursor cursor, int datafile, int32_t size, const char* key, void* record) {
    if (size == int32_t(sizeof(RACE))) {
        RACE stored;
        if (readbykey(cursor, datafile, size, key, &stored, 1) != 1) return false;
        return keepresult(stored, *static_cast<RACE*>(record));
    }
    if (size == int32_t(sizeof(OUTING))) {
        OUTING stored;
        if (readbykey(cursor, datafile, size, key, &stored, 1) != 1) return false;
        return keepresult(stored, *static_cast<OUTING*>(record));
    }
    return false;
}

} // namespace store
