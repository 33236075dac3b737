/*
 * Builds and splits the set's key texts, converts a race to and from its compact form, and
 * describes each record kind as a table of named fields. A race key reads "TTT YYYYMMDD-NN" and an
 * outing key "NAME-xxxxxxxx", and each split function accepts exactly what its make function
 * writes. The field tables come from the records' field-list macros, one entry per field with its
 * offset, element kind and element count. dumpfields and setfieldtext both walk that table, so a
 * field dumped as text can be set back from the same text.
 */
#include "store/records.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace store {

// ---- Keys ----------------------------------------------------------------------------

namespace {

bool allDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The text of a possibly unterminated buffer: up to the first zero byte.
std::string_view upToZero(std::string_view s) {
    // A buffer with no zero byte is taken whole, so keys read from fixed-size record fields need
    // no terminator.
    size_t n = s.find('\0');
    return n == std::string_view::npos ? s : s.substr(0, n);
}

} // namespace

void padtrackcode(std::string_view code, char (&out)[4]) {
    // Only the first three bytes count, cut again at a zero byte; an empty code gives three
    // spaces.
    code = upToZero(code.substr(0, code.size() < 3 ? code.size() : 3));
    for (size_t i = 0; i < 3; i++) out[i] = i < code.size() ? code[i] : ' ';
    out[3] = 0;
}

bool makeracekey(RACEKEY& key, std::string_view track, std::string_view date, int racenumber) {
    // The key is zeroed first, so a rejected date or race number leaves it all zero rather than
    // half written.
    std::memset(key, 0, sizeof key);
    date = upToZero(date);
    // The race number must fit the two digits of "%02d"; e.g. track "AB", date "12345678", race 7
    // gives "AB  12345678-07", 15 characters.
    if (date.size() != 8 || !allDigits(date) || racenumber < 0 || racenumber > 99) return false;
    char code[4];
    padtrackcode(track, code);
    std::snprintf(key, sizeof key, "%s %.8s-%02d", code, date.data(), racenumber);
    return true;
}

bool splitracekey(std::string_view key, RACEKEYPARTS& parts) {
    parts = RACEKEYPARTS{};
    key = upToZero(key);
    // 15 is the length makeracekey writes: 3 code bytes, the space at 3, 8 date digits, the dash
    // at 12 and 2 number digits.
    if (key.size() != 15 || key[3] != ' ' || key[12] != '-') return false;
    std::string_view date = key.substr(4, 8), number = key.substr(13, 2);
    if (!allDigits(date) || !allDigits(number)) return false;
    std::memcpy(parts.track, key.data(), 3);
    std::memcpy(parts.date, date.data(), 8);
    parts.racenumber = (number[0] - '0') * 10 + (number[1] - '0');
    return true;
}

bool packdatetext(std::string_view yyyymmdd, int32_t& packed) {
    packed = 0;
    // Text past the eighth character is ignored; the first four digits are the year, the next two
    // the month, the last two the day.
    if (yyyymmdd.size() < 8 || !allDigits(yyyymmdd.substr(0, 8))) return false;
    auto num = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; i++) v = v * 10 + (yyyymmdd[i] - '0');
        return v;
    };
    packed = packdate(num(0, 4), num(4, 2), num(6, 2));
    return true;
}

bool makeoutingkey(char* out, size_t size, std::string_view name, int32_t packed) {
    if (size > 0) out[0] = 0;
    // The name is cut to 25 bytes and trailing spaces dropped, so names that differ only in
    // padding give one key.
    name = upToZero(name.substr(0, name.size() < 25 ? name.size() : 25));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // Ten bytes beyond the name are needed: the dash, eight hex digits and the terminator.
    if (name.empty() || size < name.size() + 10) return false;
    // "NAME-%08x", made by hand: the passes make one for every starter.
    static constexpr char kHex[] = "0123456789abcdef";
    std::memcpy(out, name.data(), name.size());
    char* p = out + name.size();
    *p++ = '-';
    // Eight lowercase hex digits of the unsigned value, high nibble first: name "BOLT" with 0x1A2B
    // gives "BOLT-00001a2b", and -1 gives "ffffffff".
    for (int shift = 28; shift >= 0; shift -= 4) *p++ = kHex[(uint32_t(packed) >> shift) & 15];
    *p = 0;
    return true;
}

bool splitoutingkey(std::string_view key, std::string& name, int32_t& packed) {
    name.clear();
    packed = 0;
    key = upToZero(key);
    // The last dash is taken, so a name that holds dashes itself still splits; a dash at 0 would
    // leave the name empty and is refused.
    size_t dash = key.rfind('-');
    if (dash == std::string_view::npos || dash == 0 || key.size() - dash != 9) return false;
    uint32_t v = 0;
    for (char c : key.substr(dash + 1)) {
        // Only lowercase hex is accepted, as makeoutingkey writes it; uppercase makes the split
        // fail.
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + uint32_t(d);
    }
    name.assign(key.substr(0, dash));
    packed = int32_t(v);
    return true;
}

// ---- Compaction ---------------------------------------------------------------------------

int compactrace(int mode, RACE* race, COMPACTRACE* compact) {
    // Mode 0 compacts: the target is zeroed first and only the first kCompactSlotBytes of each
    // animal slot are kept.
    if (mode == 0) {
        std::memset(compact, 0, sizeof *compact);
        std::memcpy(&compact->header, &race->header, sizeof race->header);
        for (int k = 0; k < kSlots; k++)
            std::memcpy(compact->animal[k], &race->animal[k], kCompactSlotBytes);
        std::memcpy(&compact->trailer, &race->trailer, sizeof race->trailer);
        return 1;
    }
    // Mode 1 expands: the race is zeroed first, so each slot's bytes past kCompactSlotBytes come
    // back as zero; any other mode returns 0 and touches neither record.
    if (mode == 1) {
        std::memset(race, 0, sizeof *race);
        std::memcpy(&race->header, &compact->header, sizeof race->header);
        for (int k = 0; k < kSlots; k++)
            std::memcpy(&race->animal[k], compact->animal[k], kCompactSlotBytes);
        std::memcpy(&race->trailer, &compact->trailer, sizeof race->trailer);
        return 1;
    }
    return 0;
}

// ---- Field lists ----------------------------------------------------------------------------

namespace {

// The general template has no definition, so a field of any element type without a specialization
// below fails to build.
template <typename T> constexpr FieldKind kindOf();
template <> constexpr FieldKind kindOf<char>() { return FieldKind::Text; }
template <> constexpr FieldKind kindOf<uint8_t>() { return FieldKind::U8; }
template <> constexpr FieldKind kindOf<int16_t>() { return FieldKind::I16; }
template <> constexpr FieldKind kindOf<uint16_t>() { return FieldKind::U16; }
template <> constexpr FieldKind kindOf<int32_t>() { return FieldKind::I32; }
template <> constexpr FieldKind kindOf<float>() { return FieldKind::F32; }

// Each field-list entry becomes name, offset within TORVANE_RECORD, kind, element count (field
// size over element size, so char[25] gives 25) and the entry's last argument.
#define TORVANE_FIELDINFO(t, n, d, o, x)                                                          \
    {#n, uint32_t(offsetof(TORVANE_RECORD, n)), kindOf<t>(),                                     \
     uint32_t(sizeof(TORVANE_RECORD::n) / sizeof(t)), x},

// TORVANE_RECORD is redefined before each table so offsetof and sizeof resolve against that
// table's struct.
#define TORVANE_RECORD RACEHEADER
const FIELDINFO kRaceHeaderFields[] = {TORVANE_RACEHEADER_FIELDS(TORVANE_FIELDINFO)};
#undef TORVANE_RECORD
#define TORVANE_RECORD ANIMAL
const FIELDINFO kAnimalFields[] = {TORVANE_ANIMAL_FIELDS(TORVANE_FIELDINFO)};
#undef TORVANE_RECORD
#define TORVANE_RECORD RACETRAILER
const FIELDINFO kRaceTrailerFields[] = {TORVANE_RACETRAILER_FIELDS(TORVANE_FIELDINFO)};
#undef TORVANE_RECORD
#define TORVANE_RECORD OUTING
// The key is appended by hand at a fixed offset, so dumps and edits reach it under the name "key".
const FIELDINFO kOutingFields[] = {
    TORVANE_OUTING_FIELDS(TORVANE_FIELDINFO)
    {"key", 545, FieldKind::Text, kKeyArea, "OUTINGKEY"},
};
#undef TORVANE_RECORD
#define TORVANE_RECORD WORKOUT
// Key at 37 for 55 bytes ends at 92, where ident begins; ident's 5 bytes end at 97, the workout
// record size.
const FIELDINFO kWorkoutFields[] = {
    TORVANE_WORKOUT_FIELDS(TORVANE_FIELDINFO)
    {"key", 37, FieldKind::Text, 55, "OUTINGKEY"},
    {"ident", 92, FieldKind::Text, 5, "identity text of the horse"},
};
#undef TORVANE_RECORD
#undef TORVANE_FIELDINFO

template <typename T> T load(const uint8_t* p) {
    T v;
    // Copying out avoids reading a misaligned multi-byte value straight from the record bytes.
    std::memcpy(&v, p, sizeof v);
    return v;
}

void appendText(std::string& out, const uint8_t* p, uint32_t n) {
    // Trailing zero padding is not shown; anything else unprintable is.
    while (n > 0 && p[n - 1] == 0) n--;
    out += '"';
    for (uint32_t i = 0; i < n; i++) {
        uint8_t c = p[i];
        // The quote and backslash are written as \x22 and \x5C, so unescape reads the text back;
        // bytes 'A',0,'B',0,0 show as "A\x00B".
        if (c >= 32 && c < 127 && c != '"' && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    out += '"';
}

} // namespace

size_t kindBytes(FieldKind k) {
    switch (k) {
    case FieldKind::Text:
    case FieldKind::U8: return 1;
    case FieldKind::I16:
    case FieldKind::U16: return 2;
    case FieldKind::I32:
    case FieldKind::F32: return 4;
    }
    // Reached only for a value outside the enumerators.
    return 1;
}

std::span<const FIELDINFO> fieldsof(RecordKind kind) {
    switch (kind) {
    case RecordKind::RaceHeader: return kRaceHeaderFields;
    case RecordKind::Animal: return kAnimalFields;
    case RecordKind::RaceTrailer: return kRaceTrailerFields;
    case RecordKind::Outing: return kOutingFields;
    case RecordKind::Workout: return kWorkoutFields;
    }
    // An unknown kind gives no fields, so dumpfields returns empty and setfieldtext reports no
    // such field.
    return {};
}

size_t recordbytes(RecordKind kind) {
    switch (kind) {
    case RecordKind::RaceHeader: return sizeof(RACEHEADER);
    case RecordKind::Animal: return sizeof(ANIMAL);
    case RecordKind::RaceTrailer: return sizeof(RACETRAILER);
    case RecordKind::Outing: return sizeof(OUTING);
    case RecordKind::Workout: return sizeof(WORKOUT);
    }
    return 0;
}

std::string dumpfields(RecordKind kind, const void* data, std::string_view prefix) {
    const auto* base = static_cast<const uint8_t*>(data);
    std::string out;
    for (const FIELDINFO& f : fieldsof(kind)) {
        out += prefix;
        out += f.name;
        out += " = ";
        const uint8_t* p = base + f.offset;
        if (f.kind == FieldKind::Text) {
            appendText(out, p, f.count);
        } else {
            for (uint32_t i = 0; i < f.count; i++, p += kindBytes(f.kind)) {
                char num[32];
                switch (f.kind) {
                case FieldKind::U8: std::snprintf(num, sizeof num, "%u", unsigned(*p)); break;
                case FieldKind::I16: std::snprintf(num, sizeof num, "%d", int(load<int16_t>(p))); break;
                case FieldKind::U16: std::snprintf(num, sizeof num, "%u", unsigned(load<uint16_t>(p))); break;
                case FieldKind::I32: std::snprintf(num, sizeof num, "%d", int(load<int32_t>(p))); break;
                // Only F32 reaches here, since text fields are handled above; nine significant
                // digits are enough to read the same float back.
                default: std::snprintf(num, sizeof num, "%.9g", double(load<float>(p))); break;
                }
                if (i) out += ' ';
                out += num;
            }
        }
        out += '\n';
    }
    return out;
}

namespace {

// Parses one number for a field element and stores it at p.
bool putNumber(FieldKind kind, uint8_t* p, std::string_view text, std::string& error) {
    std::string s(text);
    char* end = nullptr;
    // errno is cleared so that only a range error from this parse rejects the value.
    errno = 0;
    if (kind == FieldKind::F32) {
        float v = std::strtof(s.c_str(), &end);
        if (end == s.c_str() || *end != 0 || errno == ERANGE) {
            error = "not a number: " + s;
            return false;
        }
        std::memcpy(p, &v, sizeof v);
        return true;
    }
    // Base 0 takes "0x" hex and a leading-zero octal, so "010" stores 8.
    long long v = std::strtoll(s.c_str(), &end, 0);
    long long lo = 0, hi = 0;
    switch (kind) {
    case FieldKind::U8: lo = 0, hi = 255; break;
    case FieldKind::I16: lo = INT16_MIN, hi = INT16_MAX; break;
    case FieldKind::U16: lo = 0, hi = UINT16_MAX; break;
    default: lo = INT32_MIN, hi = INT32_MAX; break;
    }
    if (end == s.c_str() || *end != 0 || errno == ERANGE || v < lo || v > hi) {
        error = "not a number in range: " + s;
        return false;
    }
    if (kind == FieldKind::U8) {
        *p = uint8_t(v);
    } else if (kind == FieldKind::I16 || kind == FieldKind::U16) {
        // Both 16-bit kinds store the low 16 bits, so -1 into I16 writes 0xFFFF, which reads back
        // as -1.
        uint16_t w = uint16_t(v);
        std::memcpy(p, &w, sizeof w);
    } else {
        int32_t w = int32_t(v);
        std::memcpy(p, &w, sizeof w);
    }
    return true;
}

// Text with \xNN escapes decoded.
bool unescape(std::string_view in, std::string& out, std::string& error) {
    out.clear();
    for (size_t i = 0; i < in.size(); i++) {
        // An escape needs both hex digits present; a backslash without them is kept as a plain
        // byte, and "\x41" gives 'A'.
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            std::string hex(in.substr(i + 2, 2));
            char* end = nullptr;
            long v = std::strtol(hex.c_str(), &end, 16);
            if (*end != 0 || hex.size() != 2) {
                error = "bad escape in text";
                return false;
            }
            out += char(v);
            i += 3;
        } else {
            out += in[i];
        }
    }
    return true;
}

} // namespace

bool setfieldtext(RecordKind kind, void* data, std::string_view name, std::string_view value,
                  std::string& error) {
    error.clear();
    long index = -1;
    // A name like "x[3]" picks element 3; the index must be a non-negative number closed by "]"
    // and nothing after it.
    size_t bracket = name.find('[');
    if (bracket != std::string_view::npos) {
        std::string idx(name.substr(bracket + 1));
        char* end = nullptr;
        index = std::strtol(idx.c_str(), &end, 10);
        if (end == idx.c_str() || std::string_view(end) != "]" || index < 0) {
            error = "bad index in " + std::string(name);
            return false;
        }
        name = name.substr(0, bracket);
    }
    for (const FIELDINFO& f : fieldsof(kind)) {
        if (name != f.name) continue;
        auto* p = static_cast<uint8_t*>(data) + f.offset;
        size_t width = kindBytes(f.kind);
        if (f.kind == FieldKind::Text) {
            std::string text;
            if (!unescape(value, text, error)) return false;
            if (index >= 0) {
                // An indexed text element takes exactly one byte, after escapes are decoded.
                if (size_t(index) >= f.count || text.size() != 1) {
                    error = "bad index or value for " + std::string(name);
                    return false;
                }
                p[index] = uint8_t(text[0]);
                return true;
            }
            if (text.size() > f.count) {
                error = std::string(name) + " holds at most " + std::to_string(f.count) + " bytes";
                return false;
            }
            // A whole text field is zeroed before the copy, so shorter text leaves zero padding as
            // appendText expects.
            std::memset(p, 0, f.count);
            std::memcpy(p, text.data(), text.size());
            return true;
        }
        if (index >= 0) {
            if (size_t(index) >= f.count) {
                error = "index out of range for " + std::string(name);
                return false;
            }
            return putNumber(f.kind, p + size_t(index) * width, value, error);
        }
        size_t i = 0, at = 0;
        while (at < value.size()) {
            // Elements are split at commas or spaces and empty pieces skipped, so "1, 2" sets two
            // elements; elements past those given keep their old values.
            size_t stop = value.find_first_of(", ", at);
            if (stop == std::string_view::npos) stop = value.size();
            if (stop > at) {
                // A failure partway through leaves the elements before it already written.
                if (i >= f.count) {
                    error = std::string(name) + " has " + std::to_string(f.count) + " elements";
                    return false;
                }
                if (!putNumber(f.kind, p + i * width, value.substr(at, stop - at), error))
                    return false;
                i++;
            }
            at = stop + 1;
        }
        if (i == 0) {
            error = "no value for " + std::string(name);
            return false;
        }
        return true;
    }
    error = "no field " + std::string(name);
    return false;
}

} // namespace store
