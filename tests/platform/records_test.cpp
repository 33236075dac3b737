// The record and find services: fixed-record files, open handles,
// find-first/find-next and the command-line splitter.
#include "platform/records.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform;
using testsupport::TempHome;
using testsupport::readFile;
using testsupport::writeFile;

// Records are numbered from 1, so record 0 gives -1, as a missing file does, while a record that
// starts past the end reads 0 bytes.
TEST(Records, ReadRecordEdgeCases) {
    TempHome home;
    std::string data;
    for (int i = 0; i < 25; i++) data.push_back(char('a' + i));
    writeFile(home / "recs.dat", data);
    char buf[10];
    struct Case {
        int n;
        int got;
        const char* first;
    } cases[] = {
        {3, 5, "uvwxy"},      // record 3 of size 10 is bytes 20-29; only 5 exist
        {1, 10, "abcdefghij"},
        {2, 10, "klmnopqrst"},
        {4, 0, ""},           // past the end
    };
    for (const auto& c : cases) {
        std::memset(buf, 0, sizeof buf);
        // The logical \torvroot path and the upper-case name both reach the recs.dat written in
        // lower case.
        EXPECT_EQ(readrecord("\\torvroot\\RECS.DAT", buf, c.n, 10), c.got) << c.n;
        EXPECT_EQ(std::string(buf, size_t(c.got)), c.first);
    }
    EXPECT_EQ(readrecord("missing.dat", buf, 1, 10), -1);
    EXPECT_EQ(readrecord("recs.dat", buf, 0, 10), -1);
}

// Writing record 2 of size 4 puts it at byte 4 of the new file, so bytes 0-3 read as zeros; record
// 1 then fills them, the name matched without regard to case.
TEST(Records, WriteRecordCreatesAndZeroFillsTheGap) {
    TempHome home;
    const char rec[4] = {'W', 'X', 'Y', 'Z'};
    EXPECT_EQ(writerecord("new.dat", rec, 2, 4), 4);
    EXPECT_EQ(readFile(home / "new.dat"), std::string("\0\0\0\0WXYZ", 8));
    EXPECT_EQ(writerecord("NEW.DAT", "abcd", 1, 4), 4);
    EXPECT_EQ(readFile(home / "new.dat"), "abcdWXYZ");
    // A missing folder is not created, so the write fails with -1.
    EXPECT_EQ(writerecord("nosuchdir/x.dat", rec, 1, 4), -1);
}

TEST(Records, HandlesAppendAndReadAt) {
    TempHome home;
    int16_t slot = -1;
    openrw("log.bin", slot);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(appendfile(slot, "hello", 5), 5);
    EXPECT_EQ(appendfile(slot, " world", 6), 6);
    char buf[16] = {};
    // The file holds the 11 bytes of "hello world"; reading up to 16 from offset 6 returns the 5
    // that remain.
    EXPECT_EQ(readat(slot, buf, 6, 16), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    int16_t other = slot;
    openread("LOG.BIN", other); // closes the old handle first
    ASSERT_GE(other, 0);
    EXPECT_EQ(readat(other, buf, 0, 5), 5);
    closeslot(other);
    // Closing resets the caller's slot variable to -1, and a failed open leaves it -1.
    EXPECT_EQ(other, -1);
    openread("missing.bin", other);
    EXPECT_EQ(other, -1);
}

TEST(Find, WalksMatchesAndClosesAtTheEnd) {
    TempHome home;
    ::setenv("TZ", "UTC", 1);
    writeFile(home / "inpfiles/PEN0821.DRF", std::string(300, 'x'));
    writeFile(home / "inpfiles/aqu1228.drf", "y");
    // The upper-case pattern also matches the lower-case extension.
    findstate.findpattern = "\\torvroot\\inpfiles\\*.DRF";
    findfirst();
    ASSERT_FALSE(findended());
    EXPECT_STREQ(findstate.findname, "aqu1228.drf");
    EXPECT_EQ(findstate.findsize, 1u);
    // Bits 9 and up hold the years since 1980, so a file just written gives at least 2025 - 1980 =
    // 45.
    EXPECT_GE(findstate.finddate >> 9, 2026 - 1980 - 1);
    findnext();
    EXPECT_STREQ(findstate.findname, "PEN0821.DRF");
    EXPECT_EQ(findstate.findsize, 300u);
    EXPECT_TRUE(findstate.open);
    // Running past the last match ends the find and closes its handle; a further findnext stays
    // ended.
    findnext();
    EXPECT_TRUE(findended());
    EXPECT_FALSE(findstate.open);
    findnext();
    EXPECT_TRUE(findended());

    // A pattern with no match ends at once and leaves no handle open.
    findstate.findpattern = "\\torvroot\\inpfiles\\*.xrd";
    findfirst();
    EXPECT_TRUE(findended());
    EXPECT_FALSE(findstate.open);
}

// Arguments start at table[1] and table[0] stays null; each blank separates, so two blanks give an
// empty argument, and an empty line gives one empty argument.
TEST(CommandLine, Splitting) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"", {""}},
        {"one", {"one"}},
        {"a bb ccc", {"a", "bb", "ccc"}},
        {"a  b", {"a", "", "b"}},
        {"\"C:\\My Files\\x.SCRIPT\"", {"C:\\My Files\\x.SCRIPT"}},
        {"pre\"quoted text\" rest", {"prequoted text"}},
        {"\\torvroot\\inpfiles\\*.drf 1", {"\\torvroot\\inpfiles\\*.drf", "1"}},
    };
    for (const auto& c : cases) {
        std::string buf = c.line;
        char* table[kMaxArgs + 1] = {};
        int16_t count = -1;
        splitcmdline(count, table, buf.data());
        ASSERT_EQ(count, int16_t(c.args.size())) << c.line;
        for (int i = 0; i < count; i++) EXPECT_EQ(table[i + 1], c.args[size_t(i)]) << c.line;
        EXPECT_EQ(table[0], nullptr);
    }
}

// Thirty words fill only kMaxArgs entries; the guard past them stays, and the last entry keeps the
// rest of the line unsplit, from w19 on.
TEST(CommandLine, NeverWritesPastTwentyArguments) {
    std::string line;
    for (int i = 0; i < 30; i++) line += "w" + std::to_string(i) + " ";
    char* table[kMaxArgs + 2] = {};
    char* guard = reinterpret_cast<char*>(0x1);
    table[kMaxArgs + 1] = guard;
    int16_t count = 0;
    splitcmdline(count, table, line.data());
    EXPECT_EQ(count, kMaxArgs);
    EXPECT_EQ(table[kMaxArgs + 1], guard);
    EXPECT_EQ(std::string(table[1]), "w0");
    EXPECT_EQ(std::string(table[kMaxArgs]).substr(0, 7), "w19 w20");
}
