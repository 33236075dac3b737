#include "builder/catalog.h"

#include <cstring>
#include <new>
#include <string>

#include "builder/evaluate.h"
#include "engine/calcdata.h"
#include "engine/raceimage.h"
#include "platform/files.h"
#include "store/reftables.h"

namespace builder {

namespace {

constexpr int kHorseStride = sizeof(store::HORSEBLOCK);   // 116,625
constexpr int kOutingStride = sizeof(store::OUTINGSLOT);  // 582
constexpr int kImageHorses = store::kSlots;
constexpr int kImageOutings = store::kOutingSlots;

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// FNV-1a over the upper-cased name.
uint32_t namehash(const char* name, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ uint8_t(upper(name[i]))) * 16777619u;
    return h;
}

// The name of entry i: up to its NUL or the whole field.
std::string_view entryname(const CATALOGUE& c, int i) {
    const char* p = reinterpret_cast<const char*>(c.data.data()) + size_t(i) * sizeof(DICTENTRY);
    return std::string_view(p, strnlen(p, kEntryNameBytes));
}

bool sameupper(std::string_view entry, const char* upperquery, size_t n) {
    if (entry.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (upper(entry[i]) != upperquery[i]) return false;
    return true;
}

// Builds the name index of a DICTENTRY catalogue: each name points at the
// first entry carrying it, so the first-match rule of a plain search holds.
void buildindex(CATALOGUE& c) {
    size_t slots = 16;
    while (slots < size_t(c.entries) * 2) slots *= 2;
    c.index.assign(slots, -1);
    const size_t mask = slots - 1;
    for (int i = 0; i < c.entries; i++) {
        const std::string_view name = entryname(c, i);
        if (name.empty()) continue;
        char up[kEntryNameBytes];
        for (size_t k = 0; k < name.size(); k++) up[k] = upper(name[k]);
        for (size_t s = namehash(name.data(), name.size()) & mask;; s = (s + 1) & mask) {
            if (c.index[s] < 0) {
                c.index[s] = i;
                break;
            }
            if (sameupper(entryname(c, c.index[s]), up, name.size())) break;  // an earlier twin
        }
    }
}

// Looks up an upper-cased name of n characters.
int findupper(const CATALOGUE& c, const char* up, size_t n) {
    if (c.index.empty()) return -1;
    const size_t mask = c.index.size() - 1;
    for (size_t s = namehash(up, n) & mask;; s = (s + 1) & mask) {
        const int i = c.index[s];
        if (i < 0) return -1;
        if (sameupper(entryname(c, i), up, n)) return i;
    }
}

bool allocate(CATALOGUE& c, size_t size) {
    try {
        c.data.assign(size, 0);
    } catch (const std::bad_alloc&) {
        c.data.clear();
        return false;
    }
    return true;
}

// Loads a catalogue file whole, up to its last whole record, with one zeroed
// record behind it. False when the file cannot be read.
bool loadcatalogue(CATALOGUE& c, std::string_view file, size_t recordsize) {
    std::string image;
    if (!platform::readWholeFile(file, image)) return false;
    const size_t n = image.size() / recordsize;
    if (image.size() % recordsize != 0) {
        const size_t slash = file.find_last_of("\\/");
        methodnotice(kCatalogueCut + std::string(file.substr(slash == std::string_view::npos ? 0 : slash + 1)));
    }
    if (!allocate(c, (n + 1) * recordsize)) return false;
    std::memcpy(c.data.data(), image.data(), n * recordsize);
    c.entries = int32_t(n);
    c.loaded = true;
    if (recordsize == sizeof(DICTENTRY)) buildindex(c);
    return true;
}

// Reads a member of `type` and `size` at p into out. -1 (out MISSING) for a
// size that does not fit the type or a type outside 1..4.
int readmember(const uint8_t* p, int16_t type, int16_t size, float& out) {
    out = MISSING;
    if (type == kTypeByte && size == 1) {
        if (*p != store::kMissingByte) out = float(*p);
    } else if (type == kTypeShort && size == 2) {
        int16_t v;
        std::memcpy(&v, p, 2);
        out = float(v);
    } else if (type == kTypeLong && size == 4) {
        int32_t v;
        std::memcpy(&v, p, 4);
        out = float(v);
    } else if (type == kTypeFloat && size == 4) {
        std::memcpy(&out, p, 4);
    } else {
        return -1;
    }
    return type;
}

// Whether [offset, offset + size) lies inside a record of `bytes` bytes.
bool inside(int64_t offset, int16_t size, int64_t bytes) {
    return offset >= 0 && size > 0 && offset + size <= bytes;
}

// The row of the current race's distance among the 22 rows of a track in a
// per-track table (the first equal row), or null.
template <typename Row>
const Row* racerow(const Row (&rows)[engine::kCalcTracks][engine::kCalcRows], int track) {
    const store::RACEHEADER& h = engine::racestate.image.header;
    int yards = h.distance;
    if (h.surface != 'D' && h.surface != 'd' && h.surface != 'S') yards = -yards;
    for (int r = 0; r < engine::kCalcRows; r++) {
        int16_t d;
        std::memcpy(&d, &rows[track][r], 2);
        if (d == yards) return &rows[track][r];
    }
    return nullptr;
}

// The track row of the current race (the first three characters of its key,
// a third below the blank counting as a blank), or -1.
int racetrack() {
    const char* key = engine::racestate.image.header.key;
    char code[4] = {key[0], key[1], key[2], 0};
    if (uint8_t(code[2]) < ' ') code[2] = ' ';
    return store::trackindex(std::string_view(code, 3));
}

} // namespace

std::string tablecataloguefile(int table) {
    static const char kSuffix[] = "123456789A";
    if (table < 0 || table >= kTableCatalogues) return {};
    return std::string("\\torvroot\\dbtable") + kSuffix[table];
}

bool allocmethodtable(size_t size) { return allocate(methodstate.METHODDATATABLE, size); }
bool alloccomponents(size_t size) { return allocate(methodstate.COMPONENTDATATABLE, size); }
bool alloctables(size_t size, int table) {
    if (table < 0 || table >= kTableCatalogues) return false;
    return allocate(methodstate.TABLEDATA[table], size);
}

int checkmissing(int type, float& value) {
    if (value > 1e9f) value = MISSING;
    return type;
}

int findentry(const CATALOGUE& c, std::string_view name) {
    if (name.size() >= size_t(kEntryNameBytes)) return -1;
    char up[kEntryNameBytes];
    for (size_t k = 0; k < name.size(); k++) up[k] = upper(name[k]);
    return findupper(c, up, name.size());
}

int resolvevariable(std::string_view field, int horse, int outing, float& out) {
    METHODSTATE& m = methodstate;
    if (!m.METHODDATATABLE.loaded || !m.COMPONENTDATATABLE.loaded) {
        if (!m.COMPONENTDATATABLE.loaded &&
            !loadcatalogue(m.COMPONENTDATATABLE, kComponentCatalogue, sizeof(COMPONENT))) {
            if (!field.empty()) out = MISSING;
            return 0;
        }
        if (!loadcatalogue(m.METHODDATATABLE, kMethodCatalogue, sizeof(DICTENTRY))) {
            if (!field.empty()) out = MISSING;
            return 0;
        }
        m.catalogues = true;
    }
    if (field.empty()) return 0;

    if (const size_t colon = field.find(':'); colon != std::string_view::npos)
        field.remove_prefix(colon + 1);
    out = MISSING;

    // The name ends at a blank, ")" or the text's end (or a NUL); a blank and
    // a digit after it begin the count.
    size_t n = 0;
    while (n < field.size() && field[n] != ' ' && field[n] != ')' && field[n] != '\0') n++;
    if (n + 1 < field.size() && field[n] == ' ' && field[n + 1] >= '0' && field[n + 1] <= '9') {
        int count = 0;
        for (size_t k = n + 1; k < field.size() && field[k] >= '0' && field[k] <= '9'; k++)
            count = count < 3277 ? count * 10 + (field[k] - '0') : 32767;
        m.countargument = int16_t(count > 32767 ? 32767 : count);
    }
    if (n == 0 || n >= size_t(kEntryNameBytes)) return -1;
    char up[kEntryNameBytes];
    for (size_t k = 0; k < n; k++) up[k] = upper(field[k]);

    if (horse < 1 || horse > kImageHorses || outing < 1 || outing > kImageOutings) return -1;

    if (const int i = findupper(m.METHODDATATABLE, up, n); i >= 0) {
        const DICTENTRY& e = dictentries(m.METHODDATATABLE)[i];
        const int64_t at = int64_t(horse - 1) * kHorseStride + int64_t(outing - 1) * kOutingStride + e.offset;
        if (e.offset < 0 || !inside(at, e.size, int64_t(sizeof(store::RACEIMAGE)))) return -1;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&engine::racestate.image) + at;
        const int type = readmember(p, e.type, e.size, out);
        return type < 0 ? -1 : checkmissing(type, out);
    }
    for (int t = 0; t < kTableCatalogues && m.TABLEDATA[t].loaded; t++) {
        if (const int i = findupper(m.TABLEDATA[t], up, n); i >= 0) {
            const int type = tablevariable(t, i, out);
            return type < 0 ? -1 : checkmissing(type, out);
        }
    }
    return -1;
}

int tablevariable(int table, int entry, float& out) {
    METHODSTATE& m = methodstate;
    if (table == -1) {
        for (int t = 0; t < kTableCatalogues; t++) {
            if (m.TABLEDATA[t].loaded) continue;
            if (!loadcatalogue(m.TABLEDATA[t], tablecataloguefile(t), sizeof(DICTENTRY))) break;
        }
        m.tables = true;
        return 0;
    }
    if (table < 0 || table >= kTableCatalogues || !m.TABLEDATA[table].loaded || entry < 0 ||
        entry >= m.TABLEDATA[table].entries) {
        out = MISSING;
        return -1;
    }
    const DICTENTRY& e = dictentries(m.TABLEDATA[table])[entry];
    if (e.type < kTypeByte || e.type > kTypeFloat) {
        out = MISSING;
        return -1;
    }
    const int track = racetrack();
    if (track < 0) {
        out = MISSING;
        return 0;
    }
    engine::calcdata.curtrack = track;
    if (table != kTable0 && table != kTable1) {  // no table behind it
        out = MISSING;
        return e.type;
    }
    const uint8_t* row = nullptr;
    int64_t rowbytes = 0;
    if (table == kTable0) {
        engine::usecalcdata(engine::kCalcEfficiency, track);
        row = reinterpret_cast<const uint8_t*>(racerow(engine::calcdata.eff.row, track));
        rowbytes = sizeof(engine::EFFROW);
    } else {
        engine::usecalcdata(engine::kCalcPars, track);
        row = reinterpret_cast<const uint8_t*>(racerow(engine::calcdata.pars.row, track));
        rowbytes = sizeof(engine::PARROW);
    }
    if (!row) return 0;
    if (!inside(e.offset, e.size, rowbytes)) {
        out = MISSING;
        return -1;
    }
    const int type = readmember(row + e.offset, e.type, e.size, out);
    if (type < 0) return -1;
    if (out == 0.0f) out = MISSING;
    return type;
}

} // namespace builder
