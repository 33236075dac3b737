// The outing list: entries in key order and what they keep of the records
// they name, read from the data file in slices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/outinglist.h"
#include "platform/files.h"
#include "store/keyfile.h"
#include "store/records.h"
#include "tests/support/testsupport.h"

using namespace engine;

namespace {

struct RECORDED {
    const char* key;  // the record's own key text
    const char* ident;
    char date[9];
};

class OutingList : public ::testing::Test {
protected:
    testsupport::TempHome home;
    store::KeyCursor cursor = store::kNoCursor;
    int data = -1;

    void SetUp() override { store::indexinit(0, 0); }
    void TearDown() override {
        if (data >= 0) platform::closeFile(data);
        store::indexcloseall();
    }

    // A data file of the records (and `extra` bytes of a record cut short)
    // and a key file of the entries, each naming a record number.
    void make(const std::vector<RECORDED>& records, size_t extra,
              const std::vector<std::pair<std::string, uint32_t>>& entries) {
        std::string bytes;
        for (const RECORDED& r : records) {
            store::OUTING o{};
            std::memcpy(o.key, r.key, strnlen(r.key, sizeof o.key - 1));
            std::memcpy(o.ident, r.ident, strnlen(r.ident, sizeof o.ident));
            std::memcpy(o.date, r.date, sizeof o.date);
            o.comment[0] = 'x';
            bytes.append(reinterpret_cast<const char*>(&o), sizeof o);
        }
        bytes.append(extra, 'z');
        data = platform::openFile("\\torvroot\\dboutings", platform::kOpenCreate);
        ASSERT_GE(data, 0);
        ASSERT_EQ(platform::writeAt(data, bytes.data(), bytes.size(), 0), int64_t(bytes.size()));
        cursor = store::indexcreate("\\torvroot\\dboutingskey", nullptr, 0);
        ASSERT_NE(cursor, store::kNoCursor);
        for (const auto& [key, recno] : entries)
            ASSERT_EQ(store::indexinsert(cursor, key.data(), int(key.size()), recno, 0), 1);
    }
};

// Entries naming one record, a record whose key is not its entry's, a
// record cut short and a record number past the file: each entry keeps what
// its own record holds, and only whole records are readable.
TEST_F(OutingList, EachEntryKeepsItsOwnRecordAndOnlyWholeRecordsAreRead) {
    make({{"ABLE-20250101", "A1", "20250101"},
          {"OTHER-20250202", "A2", "20250202"},
          {"CHARLIE-20250101", "C1", "20250101"}},
         100,
         {{"ABLE-20250101", 1},
          {"ABLE-20250202", 2},
          {"BAKER-20250101", 1},
          {"BAKER-20250303", 4},
          {"CHARLIE-20250101", 3},
          {"DOG-20250101", 9}});
    OUTINGLIST list;
    ASSERT_TRUE(list.load(cursor, data));
    ASSERT_EQ(list.size(), 6u);
    struct EXPECTED {
        const char* key;
        bool readable;
        const char* recordkey;
        const char* ident;
    };
    const EXPECTED expected[] = {
        {"ABLE-20250101", true, "ABLE-20250101", "A1"},
        {"ABLE-20250202", true, "OTHER-20250202", "A2"},
        {"BAKER-20250101", true, "ABLE-20250101", "A1"},
        {"BAKER-20250303", false, "", ""},
        {"CHARLIE-20250101", true, "CHARLIE-20250101", "C1"},
        {"DOG-20250101", false, "", ""},
    };
    for (size_t i = 0; i < list.size(); i++) {
        const EXPECTED& e = expected[i];
        SCOPED_TRACE(e.key);
        EXPECT_EQ(list.key(i), e.key);
        EXPECT_EQ(list.readable(i), e.readable);
        EXPECT_EQ(list.recordkey(i), e.recordkey);
        EXPECT_EQ(std::string(list.entry(i).ident, list.entry(i).identlen), e.ident);
        if (e.readable) {
            EXPECT_TRUE(list.recordkeyis(i, list.horsekey(e.recordkey)));
        }
        EXPECT_EQ(list.find(e.key), i);
    }
}

// Keys that are a horse's ("NAME-" and eight bytes) beside keys that are
// not (no date, a name too long to be kept as a horse's): every key reads
// back whole, finds land on it, and each record's own key is read back.
TEST_F(OutingList, KeysOfHorsesAndOtherKeysReadBackAndFind) {
    const std::string longname(40, 'L');
    const std::vector<std::string> keys = {
        "AB",
        "ABLE-20250101",
        "ABLE-20250202",
        "ABLE-20250202X",
        "ABLEX-20250101",
        longname + "-20250101",
        longname + "-20250303",
        "ZED",
    };
    std::vector<RECORDED> records;
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (size_t i = 0; i < keys.size(); i++) {
        records.push_back({keys[i].c_str(), "", "20250101"});
        entries.emplace_back(keys[i], uint32_t(i + 1));
    }
    make(records, 0, entries);
    OUTINGLIST list;
    ASSERT_TRUE(list.load(cursor, data));
    ASSERT_EQ(list.size(), keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(list.key(i), keys[i]);
        EXPECT_EQ(list.recordkey(i), keys[i]);
        EXPECT_TRUE(list.recordkeyis(i, list.horsekey(keys[i])));
        EXPECT_EQ(list.find(keys[i]), i);
    }
    // Finds between keys land on the next one.
    EXPECT_EQ(list.find("ABLE-20250102"), 2u);
    EXPECT_EQ(list.find("ABLE-20250301"), 4u);
    EXPECT_EQ(list.find(longname + "-20250202"), 6u);
    EXPECT_EQ(list.find("ZZ"), keys.size());
}

// More records than one slice reads: every entry finds its record.
TEST_F(OutingList, ManySlicesReadEveryRecord) {
    std::vector<RECORDED> records;
    std::vector<std::pair<std::string, uint32_t>> entries;
    std::vector<std::string> keys;
    constexpr int kRecords = 20000;  // about 12 MB of records
    for (int i = 0; i < kRecords; i++) keys.push_back("H" + std::to_string(100000 + i) + "-20250101");
    for (int i = 0; i < kRecords; i++) {
        // The records in the reverse of key order.
        records.push_back({keys[size_t(kRecords - 1 - i)].c_str(), "", "20250101"});
        entries.emplace_back(keys[size_t(kRecords - 1 - i)], uint32_t(i + 1));
    }
    make(records, 0, entries);
    OUTINGLIST list;
    ASSERT_TRUE(list.load(cursor, data));
    ASSERT_EQ(list.size(), size_t(kRecords));
    for (size_t i = 0; i < list.size(); i++) {
        ASSERT_TRUE(list.readable(i)) << i;
        ASSERT_EQ(list.recordkey(i), keys[i]) << i;
        ASSERT_EQ(list.recno(i), uint32_t(kRecords - i)) << i;
    }
}

} // namespace
