// The line reader and the field readers of the converter.
#include "converter/csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace converter;

namespace {

// Reads every line of text with the given limit: lengths and texts.
std::vector<std::pair<int, std::string>> readall(const std::string& text, int limit) {
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    std::vector<std::pair<int, std::string>> out;
    std::vector<char> buf(size_t(limit) + 1);
    for (int i = 0; i < 10; i++) {
        int n = readlongline(buf.data(), limit, f);
        out.emplace_back(n, std::string(buf.data()));
        if (n <= 0 && std::feof(f)) break;
    }
    std::fclose(f);
    return out;
}

TEST(ReadLongLine, LineEndsAndLimits) {
    using L = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(readall("ab\r\ncd\n", 10), (L{{2, "ab"}, {2, "cd"}, {0, ""}}));
    // The last line needs no line end; an empty line reads as 0.
    EXPECT_EQ(readall("ab\n\r\nlast", 10), (L{{2, "ab"}, {0, ""}, {4, "last"}, {0, ""}}));
    // Exactly at the limit is fine, one more fails.
    EXPECT_EQ(readall("abcd\r\n", 4), (L{{4, "abcd"}, {0, ""}}));
    EXPECT_EQ(readall("abcde\n", 4)[0].first, -1);
    // A line of several pieces of a thousand characters reads whole.
    std::string longline(2500, 'x');
    EXPECT_EQ(readall(longline + "\n", kDrfLineLimit)[0], (std::pair<int, std::string>{2500, longline}));
}

TEST(CsvText, FieldsQuotesAndWidths) {
    const std::string line = "\"AQU\",\"20251228\", 1,\"a, b\",,plain,\"zapata (ire)\","
                             "\"Fitz Dixon, Jr. Memorial Juvenile S.\",\"x\"y,z";
    char buf[40];
    struct Case {
        int field;
        size_t width;
        int upper;
        const char* text;  // expected, up to the width
    } cases[] = {
        {1, 3, 1, "AQU"},  {2, 8, 1, "20251228"}, {3, 4, 1, " 1"},
        // A quoted field keeps its commas as text.
        {4, 8, 1, "A, B"}, {5, 8, 1, ""},         {6, 8, 0, "plain"},
        {6, 3, 1, "PLA"},  {7, 8, 1, "ZAPATA ("},
        {8, 39, 1, "FITZ DIXON, JR. MEMORIAL JUVENILE S."}, {8, 12, 0, "Fitz Dixon, "},
        // After the closing quote the field runs to the next comma.
        {9, 8, 1, "XY"},   {10, 8, 1, "Z"},       {11, 8, 1, ""}, {99, 8, 1, ""},
    };
    for (const Case& c : cases) {
        std::memset(buf, 'Q', sizeof buf);
        csvtext(line, c.field, buf, c.width, c.upper);
        EXPECT_EQ(std::string(buf, strnlen(buf, c.width)), c.text) << "field " << c.field;
        for (size_t i = std::strlen(c.text); i < c.width; i++) EXPECT_EQ(buf[i], 0);
        EXPECT_EQ(buf[c.width < sizeof buf ? c.width : 0], c.width < sizeof buf ? 'Q' : buf[0]);
    }
    EXPECT_EQ(csvtext(line, 3, nullptr, 0, 0), line.find(" 1"));
}

TEST(CsvNumber, MagnitudesTypesAndEmptyFields) {
    const std::string line = "\"-49.00\",1760,-1760,,.5,x,70000,300,99999999999,1e999, 12.7,\"7\"";
    struct Case {
        int field, type;
        double value;
    } cases[] = {
        {1, kCsvFloat, 49.0},   {2, kCsvInt16, 1760},   {3, kCsvInt16, 1760},
        {4, kCsvInt32, 0},      {5, kCsvFloat, 0.5},    {5, kCsvInt32, 0},
        {6, kCsvInt32, 0},      {7, kCsvInt16, int16_t(70000 & 0xFFFF)},
        {8, kCsvByte, 300 & 0xFF}, {9, kCsvInt32, 2147483647.0}, {10, kCsvFloat, 0},
        {11, kCsvInt32, 12},    {11, kCsvFloat, 12.7f}, {12, kCsvByte, 7},
        {40, kCsvFloat, 0},
    };
    for (const Case& c : cases) {
        double got = 0;
        switch (c.type) {
        case kCsvByte: { uint8_t v = 0xAA; csvnumber(line, c.field, &v, c.type); got = v; break; }
        case kCsvInt16: { int16_t v = 99; csvnumber(line, c.field, &v, c.type); got = v; break; }
        case kCsvInt32: { int32_t v = 99; csvnumber(line, c.field, &v, c.type); got = v; break; }
        default: { float v = 99; csvnumber(line, c.field, &v, c.type); got = v; break; }
        }
        EXPECT_EQ(got, c.value) << "field " << c.field << " type " << c.type;
    }
    // The position is after what was passed over: at the digits.
    EXPECT_EQ(csvnumber(line, 3, nullptr, kCsvInt16), line.find("1760,,"));
}

TEST(CsvFields, IndexedReadsMatchTheScans) {
    const std::string line = "a,\"b,c\",,\"d\" x,-5.5,\"unclosed, here";
    CsvFields f;
    f.index(line);
    for (int n = 1; n <= 9; n++) {
        EXPECT_EQ(f.at(n), csvtext(line, n, nullptr, 0, 0)) << n;
        char a[6], b[6];
        f.text(n, a, sizeof a, 1);
        csvtext(line, n, b, sizeof b, 1);
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << n;
    }
    EXPECT_EQ(f.real(5), 5.5f);
}

// The count the converter checks a program line against: a trailing comma
// opens an empty last field (the vendor ends every line with one), a quoted
// comma opens none.
TEST(CsvFields, CountsTheFieldsOfALine) {
    const std::pair<const char*, int> cases[] = {
        {"", 0}, {"a", 1}, {",", 2}, {"a,", 2}, {"a,,b", 3}, {"a,,b,", 4},
        {"\"x,y\",", 2}, {"a,\"unclosed, here", 2},
    };
    for (const auto& [line, count] : cases) {
        CsvFields f;
        f.index(line);
        EXPECT_EQ(f.count(), count) << line;
        EXPECT_EQ(f.at(count + 1), std::strlen(line)) << line;
    }
}

} // namespace
