#include "converter/csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace converter {

int readlongline(char* buffer, int limit, std::FILE* stream) {
    buffer[0] = 0;
    if (!stream || limit < 0) return 0;
    int n = 0;
    for (;;) {
        int c = getc_unlocked(stream);
        if (c == EOF || c == '\n') break;
        if (n == limit) {
            // A CR that only ends the line does not count against the limit.
            if (c == '\r') {
                int next = getc_unlocked(stream);
                if (next == '\n' || next == EOF) break;
            }
            buffer[n] = 0;
            return -1;
        }
        buffer[n++] = char(c);
    }
    if (n > 0 && buffer[n - 1] == '\r') n--;
    buffer[n] = 0;
    return n;
}

namespace {

// The end of the field that begins at pos: the comma after it, or the line's
// end. A field that begins with a double quote holds its commas up to the
// closing quote.
size_t fieldend(std::string_view line, size_t pos) {
    if (pos < line.size() && line[pos] == '"') {
        size_t close = line.find('"', pos + 1);
        pos = close == std::string_view::npos ? line.size() : close + 1;
    }
    return std::min(line.find(',', pos), line.size());
}

// The position of the field after the one that begins at pos.
size_t skipfield(std::string_view line, size_t pos) {
    size_t end = fieldend(line, pos);
    return end == line.size() ? end : end + 1;
}

size_t fieldpos(std::string_view line, int n) {
    size_t pos = 0;
    for (int i = 1; i < n && pos < line.size(); i++) pos = skipfield(line, pos);
    return pos;
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// Whole decimal digits from p, held at INT64_MAX.
int64_t readdigits(const char* p, const char* end) {
    int64_t v = 0;
    for (; p < end && isdigit(*p); p++) {
        int d = *p - '0';
        v = v > (std::numeric_limits<int64_t>::max() - d) / 10 ? std::numeric_limits<int64_t>::max()
                                                               : v * 10 + d;
    }
    return v;
}

void store(void* dest, int type, int64_t integer, float real) {
    switch (type) {
    case kCsvByte: {
        uint8_t b = uint8_t(integer);
        std::memcpy(dest, &b, 1);
        break;
    }
    case kCsvInt16: {
        uint16_t w = uint16_t(integer);
        std::memcpy(dest, &w, 2);
        break;
    }
    case kCsvInt32: {
        int32_t l = integer > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                 : int32_t(integer);
        std::memcpy(dest, &l, 4);
        break;
    }
    case kCsvFloat: std::memcpy(dest, &real, 4); break;
    default: break;
    }
}

} // namespace

void csvtextat(std::string_view line, size_t pos, char* dest, size_t length, int upper) {
    if (!dest) return;
    std::memset(dest, 0, length);
    const size_t end = fieldend(line, pos);
    size_t k = 0;
    for (; pos < end && k < length; pos++) {
        char c = line[pos];
        if (c == '"') continue;
        if (upper == 1 && c >= 'a' && c <= 'z') c = char(c - 32);
        dest[k++] = c;
    }
}

size_t csvnumberat(std::string_view line, size_t pos, void* dest, int type) {
    if (pos < line.size() && line[pos] == '"') pos++;
    while (pos < line.size() && !isdigit(line[pos]) && line[pos] != ',' && line[pos] != '.') pos++;
    if (!dest) return pos;
    const char* p = line.data() + pos;
    const char* end = line.data() + line.size();
    int64_t integer = 0;
    float real = 0;
    // A point must be followed by a digit; an integer read stops at it.
    bool readable = p < end && (isdigit(*p) || (*p == '.' && p + 1 < end && isdigit(p[1])));
    if (readable && type == kCsvFloat) {
        auto [next, ec] = std::from_chars(p, end, real, std::chars_format::general);
        if (ec != std::errc() || !std::isfinite(real)) real = 0;
        (void)next;
    } else if (readable) {
        integer = readdigits(p, end);
    }
    store(dest, type, integer, real);
    return pos;
}

size_t csvtext(std::string_view line, int n, char* dest, size_t length, int upper) {
    size_t pos = fieldpos(line, n);
    csvtextat(line, pos, dest, length, upper);
    return pos;
}

size_t csvnumber(std::string_view line, int n, void* dest, int type) {
    return csvnumberat(line, fieldpos(line, n), dest, type);
}

void CsvFields::index(std::string_view line) {
    line_ = line;
    starts_.clear();
    // Fields past the last one read as empty (at() gives the line's end).
    for (size_t pos = 0; pos < line.size(); pos = skipfield(line, pos))
        starts_.push_back(uint32_t(pos));
    // A comma at the end opens one more, empty field.
    if (!starts_.empty() && fieldend(line, starts_.back()) < line.size())
        starts_.push_back(uint32_t(line.size()));
}

size_t CsvFields::at(int n) const {
    if (n < 1 || size_t(n) > starts_.size()) return line_.size();
    return starts_[size_t(n) - 1];
}

void CsvFields::text(int n, char* dest, size_t length, int upper) const {
    csvtextat(line_, at(n), dest, length, upper);
}

void CsvFields::number(int n, void* dest, int type) const { csvnumberat(line_, at(n), dest, type); }

int32_t CsvFields::integer(int n) const {
    int32_t v = 0;
    number(n, &v, kCsvInt32);
    return v;
}

float CsvFields::real(int n) const {
    float v = 0;
    number(n, &v, kCsvFloat);
    return v;
}

} // namespace converter
