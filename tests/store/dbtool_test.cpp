// The developer tool dbtool, run as a program on a temporary home.
#include "platform/process.h"
#include "store/keyfile_internal.h"
#include "store/racedb.h"
#include "store/records.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

int dbtool(const testsupport::TempHome& home, std::vector<std::string> args, std::string& out) {
    args.insert(args.begin(), std::string(TORVANE_BINARY_DIR) + "/bin/dbtool");
    platform::SpawnOptions opts;
    opts.stdoutFile = home / "dbtool.out";
    opts.env = {"TORVANE_HOME=" + home.path()};
    int pid = platform::spawnProcess(args, opts);
    int code = -1;
    if (pid < 0 || !platform::waitProcess(pid, 30000, code)) return -1;
    out = testsupport::readFile(home / "dbtool.out");
    return code;
}

// A new set of two races and thirty outings, stored by dbtool.
void fillset(const testsupport::TempHome& home) {
    std::string out;
    ASSERT_EQ(dbtool(home, {"create"}, out), 0);
    for (const char* race : {"CD  20240503-01", "CD  20240503-02"})
        ASSERT_EQ(dbtool(home, {"store", "races", race}, out), 0);
    for (int i = 0; i < 30; i++)
        ASSERT_EQ(dbtool(home, {"store", "outings", "HORSE" + std::to_string(1000 + i) + "-07e80503"}, out), 0);
}

} // namespace

TEST(DbTool, CreatesStoresReadsAndWalks) {
    testsupport::TempHome home;
    std::string out;
    EXPECT_EQ(dbtool(home, {"read", "races", "CD  20240503-01"}, out), 2);  // no set
    ASSERT_EQ(dbtool(home, {"create"}, out), 0);
    EXPECT_EQ(dbtool(home, {"create"}, out), 2);  // never over an existing set
    ASSERT_EQ(dbtool(home, {"store", "races", "CD  20240503-01", "distance=1320",
                            "a0.name=SEA HERO", "t.pays[3]=4.5"},
                     out),
              0);
    EXPECT_EQ(out, "2\n");
    ASSERT_EQ(dbtool(home, {"read", "races", "CD  20240503-01"}, out), 0);
    EXPECT_NE(out.find("key = \"CD  20240503-01\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("distance = 1320\n"), std::string::npos);
    EXPECT_NE(out.find("a0.name = \"SEA HERO\"\n"), std::string::npos);
    EXPECT_EQ(out.find("a1.name"), std::string::npos);  // empty slots are left out
    EXPECT_NE(out.find("t.pays = 0 0 0 4.5 0 0 0 0 0\n"), std::string::npos);
    ASSERT_EQ(dbtool(home, {"set", "races", "CD  20240503-01", "distance=1760"}, out), 0);
    ASSERT_EQ(dbtool(home, {"dump", "races", "2"}, out), 0);
    EXPECT_NE(out.find("distance = 1760\n"), std::string::npos);
    ASSERT_EQ(dbtool(home, {"keys", "races"}, out), 0);
    EXPECT_EQ(out, "2\tCD  20240503-01\n1\tZZZZZZZZZZZZZZZZ\n");
    EXPECT_EQ(dbtool(home, {"read", "outings", "NOBODY-07e80101"}, out), 1);
    EXPECT_EQ(dbtool(home, {"set", "races", "CD  20240503-01", "post=1"}, out), 2);
}

// Records no key names: verify names them and fails, where every key naming
// its own record alone would call the set clean. Records past the length
// the last commit kept (a writer killed before its commit) are no such
// records: the open cuts them off and verify passes; without a kept length
// nothing can tell them from the set's own, so they stay and are named.
TEST(DbTool, VerifyReportsRecordsNoKeyNames) {
    testsupport::TempHome home;
    std::string out;
    ASSERT_EQ(dbtool(home, {"create"}, out), 0);
    ASSERT_EQ(dbtool(home, {"store", "outings", "SEA HERO-07e80503"}, out), 0);
    ASSERT_EQ(dbtool(home, {"verify"}, out), 0) << out;
    const std::string data = testsupport::readFile(home / "dboutings");
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "the committed length kept" : "no committed length");
        if (!kept) std::filesystem::remove(home / "dboutingskey-counter");
        testsupport::writeFile(home / "dboutings", data + std::string(2 * sizeof(store::OUTING), 'x'));
        EXPECT_EQ(dbtool(home, {"verify"}, out), kept ? 0 : 1) << out;
        if (kept) {
            EXPECT_EQ(testsupport::readFile(home / "dboutings"), data);
        } else {
            EXPECT_NE(out.find("outings: 2 records named by no key, the first record 3\n"), std::string::npos)
                << out;
        }
    }
}

// A key file emptied or cut so that it cannot be read whole beside a data
// file of records: verify says so and fails, where it once checked the
// other files' keys alone and passed (or could not walk the cut file). So
// does one whose inner page is out of order, which the walk along the leaves
// never meets: verify makes keycheck's checks too, and names the file and
// the repair.
TEST(DbTool, VerifyNamesAKeyFileThatLostItsRecords) {
    enum Damage { kEmptied, kHalved, kLeafLinkPastTheEnd, kSeparatorRaised };
    const struct {
        const char* file;
        Damage damage;
        const char* line;
    } cases[] = {
        {"dbraceskey", kEmptied, "races: the key file cannot be read whole, while the data file holds 3 records\n"},
        {"dboutingskey", kHalved, "outings: the key file cannot be read whole, while the data file holds 31 records\n"},
        // Met by the walk, not the open, which reads the header and the root.
        {"dboutingskey", kLeafLinkPastTheEnd,
         "outings: the key file cannot be read whole, while the data file holds 31 records\n"},
        // The root's separator raised above the first entries of its child.
        {"dboutingskey", kSeparatorRaised,
         "outings: \\torvroot\\dboutingskey holds damaged pages (page 2 slot 0 lies below its subtree's lower "
         "bound, and "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::TempHome home;
        std::string out;
        ASSERT_NO_FATAL_FAILURE(fillset(home));
        ASSERT_EQ(dbtool(home, {"verify"}, out), 0) << out;
        const auto path = std::filesystem::path(home.path()) / c.file;
        if (c.damage == kLeafLinkPastTheEnd) {
            // The first leaf's next link names a page past the header's last.
            std::string bytes = testsupport::readFile(path.string());
            auto* b = reinterpret_cast<uint8_t*>(bytes.data());
            const uint32_t first = store::kf::rd32(b + 10);
            ASSERT_NE(store::kf::rd32(b + 2), first);  // the root is not the leaf: the open reads no link of it
            store::kf::wr32(b + size_t(first) * 512 + 8, store::kf::rd32(b + 6) + 5);
            testsupport::writeFile(path.string(), bytes);
        } else if (c.damage == kSeparatorRaised) {
            // To the key of a later entry of the child, of the same length.
            std::string bytes = testsupport::readFile(path.string());
            auto* b = reinterpret_cast<uint8_t*>(bytes.data());
            uint8_t* root = b + size_t(store::kf::rd32(b + 2)) * 512;
            ASSERT_FALSE(store::kf::nodeIsLeaf(root));
            const uint8_t* child = b + size_t(store::kf::slotChild(root, 0)) * 512;
            int later = store::kf::nodeCount(child) - 1;
            while (later > 0 && store::kf::slotKeyLen(child, later) != store::kf::slotKeyLen(root, 0)) later--;
            ASSERT_GE(later, 1);
            std::memcpy(root + store::kf::slotKeyOff(root, 0), store::kf::slotKey(child, later),
                        size_t(store::kf::slotKeyLen(root, 0)));
            testsupport::writeFile(path.string(), bytes);
        } else {
            std::filesystem::resize_file(path, c.damage == kHalved ? std::filesystem::file_size(path) / 2 : 0);
        }
        EXPECT_EQ(dbtool(home, {"verify"}, out), 1) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        if (c.damage == kSeparatorRaised) {
            EXPECT_NE(out.find(store::kRepairAdvice), std::string::npos) << out;
        }
    }
}

// dbtool repair on a data file cut short, a key file cut short and a key
// file emptied, and on a race sentinel whose first byte was flipped (where
// verify passed, and the repair keyed the sentinel's record under its
// damaged text): it says what it dropped or wrote back, keeps every whole
// record, and verify then calls the set sound.
TEST(DbTool, RepairKeepsEveryWholeRecord) {
    const struct {
        const char* file;
        int64_t cut;  // bytes off the end; -1 to half; -2 to nothing; -3 the first byte flipped
        const char* line;
        const char* verify = nullptr;  // a line verify says before
    } cases[] = {
        // Each key dropped is named.
        {"dboutings", 1000,
         "outings: 2 keys named records the data file does not hold: dropped (\"HORSE1028-07e80503\", "
         "\"HORSE1029-07e80503\")\n"},
        {"dboutingskey", -1, "outings: the key file could not be read whole: its keys are made anew\n"},
        {"dbraceskey", -2, "races: the key file could not be read whole: its keys are made anew\n"},
        {"dbraces", -3, "races: its sentinel record held \"\\245ZZZZZZZZZZZZZZZ\": written back as a new set has it\n",
         "races: the sentinel's record 1 holds \"\\245ZZZZZZZZZZZZZZZ\", not the sentinel's key\n"
         "\\torvroot\\dbraces and \\torvroot\\dbraceskey do not agree: repair the databases (dbtool repair)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::TempHome home;
        std::string out;
        ASSERT_NO_FATAL_FAILURE(fillset(home));
        const std::string path = home / c.file;
        const auto size = int64_t(std::filesystem::file_size(path));
        if (c.cut == -3) {
            std::string bytes = testsupport::readFile(path);
            bytes[0] = char(bytes[0] ^ 0xFF);
            testsupport::writeFile(path, bytes);
        } else {
            std::filesystem::resize_file(path, uintmax_t(c.cut == -1 ? size / 2 : c.cut == -2 ? 0 : size - c.cut));
        }
        EXPECT_EQ(dbtool(home, {"verify"}, out), 1) << out;
        if (c.verify) EXPECT_NE(out.find(c.verify), std::string::npos) << out;
        const int64_t outings = int64_t(std::filesystem::file_size(home / "dboutings") / sizeof(store::OUTING));
        ASSERT_EQ(dbtool(home, {"repair"}, out), 0) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_NE(out.find("races: 3 records keyed\n"), std::string::npos) << out;
        EXPECT_NE(out.find("outings: " + std::to_string(outings) + " records keyed\n"), std::string::npos) << out;
        EXPECT_NE(out.find("repaired: every whole record is named by its key\n"), std::string::npos) << out;
        ASSERT_EQ(dbtool(home, {"verify"}, out), 0) << out;
        EXPECT_NE(out.find(std::to_string(2 + outings - 1) + " keys checked, every one names its own record"),
                  std::string::npos)
            << out;
        ASSERT_EQ(dbtool(home, {"keys", "races"}, out), 0);
        EXPECT_EQ(out, "2\tCD  20240503-01\n3\tCD  20240503-02\n1\tZZZZZZZZZZZZZZZZ\n");
        EXPECT_EQ(testsupport::readFile(home / "dbraces").substr(0, 17), std::string("ZZZZZZZZZZZZZZZZ\0", 17));
    }
}

// dbtool repair on a set verify calls sound says there is nothing to mend
// and leaves the key files as they are (their bytes and identities).
TEST(DbTool, RepairOfASoundSetChangesNothing) {
    testsupport::TempHome home;
    std::string out;
    ASSERT_NO_FATAL_FAILURE(fillset(home));
    ASSERT_EQ(dbtool(home, {"verify"}, out), 0) << out;
    std::vector<std::string> bytes;
    std::vector<ino_t> inodes;
    for (const char* key : {"dbraceskey", "dboutingskey", "dbworkoutskey"}) {
        struct stat st {};
        ASSERT_EQ(::stat((home / key).c_str(), &st), 0) << key;
        inodes.push_back(st.st_ino);
        bytes.push_back(testsupport::readFile(home / key));
    }
    ASSERT_EQ(dbtool(home, {"repair"}, out), 0) << out;
    EXPECT_EQ(out,
              "races: nothing to mend: its files are left as they are\n"
              "races: 3 records keyed\n"
              "outings: nothing to mend: its files are left as they are\n"
              "outings: 31 records keyed\n"
              "workouts: nothing to mend: its files are left as they are\n"
              "workouts: 1 record keyed\n"
              "nothing to mend: every whole record is named by its key; the files are left as they are\n");
    size_t i = 0;
    for (const char* key : {"dbraceskey", "dboutingskey", "dbworkoutskey"}) {
        struct stat st {};
        ASSERT_EQ(::stat((home / key).c_str(), &st), 0) << key;
        EXPECT_EQ(st.st_ino, inodes[i]) << key;
        EXPECT_TRUE(testsupport::readFile(home / key) == bytes[i]) << key;
        i++;
    }
    EXPECT_EQ(dbtool(home, {"verify"}, out), 0) << out;
}
