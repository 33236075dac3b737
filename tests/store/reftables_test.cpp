// Track table, code tables and the distance table.
#include "store/reftables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace store;

TEST(TrackTable, Rows) {
    EXPECT_STREQ(TRACKTABLE[0].code, "ALB");
    EXPECT_STREQ(TRACKTABLE[11].code, "CD ");
    EXPECT_STREQ(TRACKTABLE[11].name, "CHURCHILL DOWNS ");
    EXPECT_STREQ(TRACKTABLE[94].code, "ZIA");
    for (int row = 0; row < 95; row++) EXPECT_EQ(std::strlen(TRACKTABLE[row].code), 3u) << row;
    for (int row = 95; row < kTrackRows; row++) EXPECT_EQ(TRACKTABLE[row].code[0], 0) << row;
    EXPECT_TRUE(trackrealtime(11));   // CHUX
    EXPECT_TRUE(trackrealtime(91));   // WOBX, Woodbine
    EXPECT_FALSE(trackrealtime(89));  // WRD
    EXPECT_FALSE(trackrealtime(30));  // FLX has no fourth character
    EXPECT_FALSE(trackrealtime(-1));
}

TEST(TrackTable, Index) {
    struct Case {
        std::string_view code;
        int row;
    } cases[] = {
        {"CD", 11}, {"CD ", 11}, {"CD0503.DRF", -1}, {"CDX", -1}, {"XYZ", -1},
        {"ALB", 0}, {"ZIA", 94}, {"WO", 91},         {"", -1},    {"cd", -1},
        {std::string_view("CD\0\0", 4), 11},
    };
    for (const Case& c : cases) EXPECT_EQ(trackindex(c.code), c.row) << c.code;
    // Every row's code finds the first row holding it.
    for (int row = 0; row < 95; row++) {
        int first = 0;
        while (std::memcmp(TRACKTABLE[first].code, TRACKTABLE[row].code, 4) != 0) first++;
        EXPECT_EQ(trackindex(TRACKTABLE[row].code), first) << TRACKTABLE[row].code;
    }
}

TEST(CodeTables, Lookup) {
    struct Case {
        int table, mode;
        const char* input;
        int result;
        const char* output;
    } cases[] = {
        {2, 0, "CO", 1, "OPTIONAL CLMG"},
        {2, 0, "CL", 1, "CLAIMING"},          // begins with the code "C"
        {2, 0, "R", 1, "STARTER ALW"},        // duplicate codes: the first row's text
        {4, 0, "B", 1, "BLINKERS"},
        {4, 1, "BUTE", 1, "B"},               // text to code is exact for every row
        {2, 1, "STARTER ALLOWANCE", 1, "R"},
        {7, 1, "SLOPPY", 1, "SY"},
        {7, 0, "SY", 1, "SLOPPY"},
        {1, 0, "d", 1, "INR DIRT"},           // codes are case-sensitive
        {1, 0, "X", 0, ""},
        {1, 0, "", 0, ""},
        {6, 0, "L -", 1, "LASIX"},
        {9, 1, "  ", 1, "26"},
        {9, 0, "26", 1, "  "},
        {0, 0, "D", 0, ""},                   // no such table
        {10, 0, "D", 0, ""},
        {0, 2, "BUF", 1, "3 Year Olds And Up Fillies Only "},
        {5, 2, "HON", 1, "All Ages  No Sex Restrictions "},
        {0, 2, "ZZZ", 1, ""},
        {0, 2, "G", 1, "3, 4 & 5 Year Olds "},  // a short condition reads what is there
    };
    for (const Case& c : cases) {
        char out[kCodeTextMax];
        std::memset(out, 'q', sizeof out);
        EXPECT_EQ(codelookup(c.table, c.mode, c.input, out, sizeof out), c.result)
            << c.table << "/" << c.mode << " " << c.input;
        EXPECT_STREQ(out, c.output) << c.table << "/" << c.mode << " " << c.input;
    }
    char small[6];
    EXPECT_EQ(codelookup(2, 0, "CO", small, sizeof small), 1);
    EXPECT_STREQ(small, "OPTIO");
}

TEST(DistanceTable, CallPoints) {
    uint8_t points[6], spare10[10], spare8[8];
    auto reset = [&] {
        std::memset(points, 0xFF, sizeof points);
        std::memset(spare10, 0xFF, sizeof spare10);
        std::memset(spare8, 0xFF, sizeof spare8);
    };
    struct Case {
        int distance, column, layout, result;
        uint8_t points[6];
    } cases[] = {
        {5280, 0, 1, 5, {3, 7, 11, 13, 15, 0}},
        {5280, 0, 0, 4, {3, 7, 11, 15, 0, 0}},
        {1760, 1, 1, 5, {3, 7, 11, 13, 15, 0}},   // the same row by yards
        {7920, 0, 1, 6, {3, 7, 11, 15, 19, 23}},  // six points
        {1650, 0, 1, 0, {0, 0, 3, 0, 0, 0}},      // a leading 0 ends the count
        {300, 0, 1, 0, {0, 0, 0, 0, 0, 0}},
        {11880, 0, 2, 6, {7, 15, 23, 31, 33, 35}},
        {1000, 0, 1, -1, {0, 0, 0, 0, 0, 0}},
        {5280, 1, 1, -1, {0, 0, 0, 0, 0, 0}},     // feet are not yards
        {0, 0, 1, -1, {0, 0, 0, 0, 0, 0}},        // the ending row is no distance
    };
    for (const Case& c : cases) {
        reset();
        EXPECT_EQ(callpoints(c.distance, c.column, c.layout, spare10, points, spare8), c.result)
            << c.distance;
        EXPECT_EQ(std::memcmp(points, c.points, 6), 0) << c.distance;
        uint8_t want = c.result < 0 ? 0 : 0xFF;  // spares are cleared only on a miss
        for (uint8_t b : spare10) EXPECT_EQ(b, want) << c.distance;
        for (uint8_t b : spare8) EXPECT_EQ(b, want) << c.distance;
    }
    EXPECT_EQ(callpoints(1000, 0, 1, nullptr, points, nullptr), -1);
}

TEST(DistanceTable, CallNumbers) {
    uint8_t numbers[6];
    struct Case {
        int distance, column, result;
        uint8_t numbers[6];
    } cases[] = {
        {5280, 0, 0, {1, 3, 5, 7, 0, 0}},
        {880, 1, 0, {1, 2, 0, 3, 0, 0}},
        {10560, 0, 0, {3, 5, 7, 9, 0, 11}},
        {11880, 0, 0, {0, 0, 0, 0, 0, 0}},  // the last distance has no call numbers
        {1001, 0, -1, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::memset(numbers, 0xFF, sizeof numbers);
        EXPECT_EQ(callnumbers(c.distance, c.column, numbers), c.result) << c.distance;
        EXPECT_EQ(std::memcmp(numbers, c.numbers, 6), 0) << c.distance;
    }
}

TEST(DistancePhrases, Rows) {
    int rows = 0;
    while (rows < kDistPhraseRows && DISTPHRASES[rows].yards > 0) rows++;
    // The last row ends the table.
    ASSERT_EQ(rows, kDistPhraseRows - 1);
    EXPECT_EQ(DISTPHRASES[rows].yards, 0.0f);
    EXPECT_STREQ(DISTPHRASES[rows].phrase, "");

    for (int i = 0; i < rows; i++) {
        const std::string phrase(DISTPHRASES[i].phrase,
                                 strnlen(DISTPHRASES[i].phrase, kDistPhraseBytes));
        EXPECT_LT(phrase.size(), size_t(kDistPhraseBytes)) << i;  // ends inside its row
        EXPECT_FALSE(phrase.empty()) << i;
        EXPECT_GE(DISTPHRASES[i].yards, 100.0f) << phrase;
        EXPECT_LE(DISTPHRASES[i].yards, 5720.0f) << phrase;
        for (char c : phrase) EXPECT_FALSE(c >= 'a' && c <= 'z') << phrase;
        // Digits only in " N YARDS": miles and furlongs in digits are read
        // from the number, not from the table.
        if (phrase.find_first_of("0123456789") != std::string::npos) {
            int yards = 0;
            char rest[16] = {};
            EXPECT_EQ(std::sscanf(phrase.c_str(), " %d %15s", &yards, rest), 2) << phrase;
            EXPECT_STREQ(rest, "YARDS") << phrase;
            EXPECT_EQ(phrase, " " + std::to_string(yards) + " YARDS");
            EXPECT_EQ(float(yards), DISTPHRASES[i].yards) << phrase;
        }
        // A phrase that holds another stands before it, so the first row
        // found is the longer phrase.
        for (int j = 0; j < i; j++)
            EXPECT_EQ(phrase.find(DISTPHRASES[j].phrase), std::string::npos)
                << "\"" << phrase << "\" holds \"" << DISTPHRASES[j].phrase << "\", which stands before it";
        for (int j = i + 1; j < rows; j++)
            EXPECT_NE(phrase, DISTPHRASES[j].phrase) << "twice: " << phrase;
    }
}

TEST(DistancePhrases, EveryStandardDistanceHasAPhrase) {
    for (const DISTROW* row = DISTTABLE; row->feet != 0; row++) {
        bool found = false;
        for (const DISTPHRASE* p = DISTPHRASES; p->yards > 0; p++) found = found || p->yards == float(row->yards);
        EXPECT_TRUE(found) << row->yards << " yards";
    }
}
