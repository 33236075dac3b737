// The record sorts.
#include "store/sorts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace store;

namespace {

// Records of 8 bytes: a 5-byte key at bytes 2..6 and a payload that must
// travel with it.
std::vector<std::string> makeRecords(int n, unsigned seed) {
    // A fixed seed per size gives the same records on every run.
    std::mt19937 rng(seed);
    std::vector<std::string> recs;
    for (int i = 0; i < n; i++) {
        std::string r(8, '\0');
        // Byte 0 holds the record's index, so no two records are alike and the multiset check
        // below catches a record that was split or mixed with another.
        r[0] = char(i);
        for (int k = 2; k < 7; k++) r[k] = char('A' + rng() % 26);
        r[7] = char(0x80 | (rng() % 128));  // unsigned comparison beyond the key
        r[1] = r[2];
        recs.push_back(r);
    }
    return recs;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (auto& r : v) s += r;
    return s;
}

} // namespace

TEST(RecordSort, MatchesAReferenceOrder) {
    for (int n : {2, 3, 10, 57, 200}) {
        auto recs = makeRecords(n, unsigned(n));
        std::string block = joined(recs);
        // A scratch buffer of one record's size; the descending call passes nullptr instead, so
        // both forms are run.
        char swap[8];
        // Records of 8 bytes, n of them, keyed on bytes 2 through 6 with the last byte included; 1
        // means sorted.
        ASSERT_EQ(sortrecordsasc(block.data(), 8, n, 2, 6, swap), 1);
        auto byKey = [](const std::string& a, const std::string& b) {
            return a.compare(2, 5, b, 2, 5) < 0;
        };
        std::vector<std::string> got;
        for (int i = 0; i < n; i++) got.push_back(block.substr(size_t(i) * 8, 8));
        // is_sorted with a strict less allows equal keys in any order, so only key order is
        // checked, not stability.
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), byKey)) << n;
        // Sorting both lists as whole strings and comparing them shows that every record arrived
        // intact and none was lost or duplicated.
        std::vector<std::string> a = got, b = recs;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << "records were not moved whole";

        // The block is already ascending here, so the descending sort has to reverse it.
        ASSERT_EQ(sortrecordsdesc(block.data(), 8, n, 2, 6, nullptr), 1);
        got.clear();
        for (int i = 0; i < n; i++) got.push_back(block.substr(size_t(i) * 8, 8));
        // Reading a descending block backwards must give ascending keys.
        EXPECT_TRUE(std::is_sorted(got.rbegin(), got.rend(), byKey)) << n;
    }
}

TEST(RecordSort, KeysCompareLikeTextAndUnsigned) {
    // Keys end at a zero byte; bytes above 127 sort after ASCII.
    char block[4][4] = {{'A', 0, 'Z', 1}, {'\xE9', 0, 0, 2}, {'A', 0, 'B', 3}, {'B', 0, 0, 4}};
    // The keys are bytes 0 to 2; both "A" records stop at their zero byte and so tie, and 0xE9
    // sorts after 'B'.
    ASSERT_EQ(sortrecordsasc(block, 4, 4, 0, 2, nullptr), 1);
    EXPECT_EQ(block[0][0], 'A');
    EXPECT_EQ(block[1][0], 'A');
    EXPECT_EQ(block[2][0], 'B');
    // The record with tag 2 (0xE9) ends up last, which a signed byte comparison would not allow.
    EXPECT_EQ(block[3][3], 2);
}

TEST(RecordSort, RefusesABadKeyRangeAndSkipsTinyBlocks) {
    char block[3][4] = {{'C'}, {'A'}, {'B'}};
    char before[3][4];
    std::memcpy(before, block, sizeof block);
    // Record size 4 makes the last valid key byte 3.
    EXPECT_EQ(sortrecordsasc(block, 4, 3, 0, 4, nullptr), -1);  // last equals the size
    EXPECT_EQ(sortrecordsdesc(block, 4, 3, -1, 2, nullptr), -1);
    // Refused calls must leave the block untouched.
    EXPECT_EQ(std::memcmp(before, block, sizeof block), 0);
    // Zero or one record is already sorted: success, with nothing moved.
    EXPECT_EQ(sortrecordsasc(block, 4, 0, 0, 3, nullptr), 1);
    EXPECT_EQ(sortrecordsasc(block, 4, 1, 0, 3, nullptr), 1);
    EXPECT_EQ(std::memcmp(before, block, sizeof block), 0);
}
