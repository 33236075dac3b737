// Reading the vendor's comma-separated files: whole lines of any length up to
// a limit, and single fields of a line as text or as numbers.
//
// A field is counted from 1. Skipping the fields before it, a field that
// begins with a double quote runs to its closing quote, commas inside it
// included; a line with fewer fields gives empty fields. Numbers are read as
// magnitudes: everything before the first digit, comma or point is passed
// over, so a minus sign is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace converter {

// The longest line the converter takes from a program or results file.
constexpr int kDrfLineLimit = 45000;

// Reads one line of stream into buffer, which holds limit + 1 bytes: the line
// without its line end (LF or CR LF) and a zero byte. Result: the length of
// the line; 0 at the end of the file and for an empty line; -1 when the line
// is longer than limit (the buffer then holds its first limit characters).
int readlongline(char* buffer, int limit, std::FILE* stream);

// Number types of csvnumber.
enum CsvType : int { kCsvByte = 1, kCsvInt16 = 2, kCsvInt32 = 3, kCsvFloat = 4 };

// Copies field n of line as text into dest (length bytes): dest is cleared,
// then receives the field's characters up to its end or `length` (a quoted
// field keeps its commas), double quotes left out, "a"-"z" made capitals
// when upper is 1. There is no zero byte when the text fills the length.
// Result: the position of the field in the line. A null dest only gives the
// position.
size_t csvtext(std::string_view line, int n, char* dest, size_t length, int upper);

// Reads field n of line as a number of the given type into dest (1 byte, 2,
// 4 or 4 bytes): an empty field, or a point or other character not followed
// by a digit, gives 0; bytes and 16-bit integers keep the low bits of the
// value, 32-bit integers are held to their range, and a float that is not
// finite reads as 0. Result: the position after the characters passed over.
// A null dest reads nothing.
size_t csvnumber(std::string_view line, int n, void* dest, int type);

// The same on a line whose field positions were found once: the converter
// reads hundreds of fields of each long line.
class CsvFields {
public:
    // Finds where every field of line begins. The line must outlive this.
    void index(std::string_view line);
    std::string_view line() const { return line_; }
    // The fields of the line: a line that ends in a comma has an empty last
    // field; an empty line has none.
    int count() const { return int(starts_.size()); }
    // Position of field n (1-based); the line's end for a field it lacks.
    size_t at(int n) const;
    void text(int n, char* dest, size_t length, int upper) const;
    void number(int n, void* dest, int type) const;
    // Convenience readers of one field.
    int32_t integer(int n) const;
    float real(int n) const;

private:
    std::string_view line_;
    std::vector<uint32_t> starts_;
};

// The text and number readers at a known field position.
void csvtextat(std::string_view line, size_t pos, char* dest, size_t length, int upper);
size_t csvnumberat(std::string_view line, size_t pos, void* dest, int type);

} // namespace converter
