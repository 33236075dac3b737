// The set's repair: key files rewritten from the data files, keeping every
// whole record, under the set's hold, and safe where it is cut off.
#include "store/racedb.h"

#include "platform/files.h"
#include "store/keyfile_internal.h"
#include "store/keyrec.h"
#include "tests/store/setholder.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace store;

namespace {

namespace fs = std::filesystem;

class SetRepair : public ::testing::Test {
protected:
    void SetUp() override {
        racedb = RACEDB{};
        keyrec = KEYRECSTATE{};
        lockwaithook = nullptr;
    }
    void TearDown() override {
        closedatabases();
        platform::failRenamesAfter(-1, 0);
        lockwaithook = nullptr;
    }

    // A set of 40 races, 300 outings and 300 workouts, committed.
    void makeSet() {
        ASSERT_EQ(deletedatabases(), 1);
        ASSERT_EQ(opendatabases(0), 1);
        for (int i = 0; i < 300; i++) {
            OUTING o{};
            std::snprintf(o.key, sizeof o.key, "HORSE%04d-07e80101", i);
            ASSERT_GT(storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1), 0);
            WORKOUT w{};
            std::snprintf(w.key, sizeof w.key, "HORSE%04d-07e80102", i);
            ASSERT_GT(storebykey(racedb.workoutskey, racedb.workouts, sizeof w, w.key, &w, 1), 0);
        }
        for (int i = 0; i < 40; i++) {
            RACE r{};
            ASSERT_TRUE(makeracekey(r.header.key, "CD", "20240101", i + 1));
            ASSERT_GT(storebykey(racedb.raceskey, racedb.races, sizeof r, r.header.key, &r, 1), 0);
        }
        closedatabases();
    }

    // Whole records of a data file.
    int64_t records(const char* file, size_t size) const {
        return int64_t(fs::file_size(home / file) / size);
    }

    // The set opens, every key names its own record and every whole record
    // of each data file is named by a key (the sentinels counted), but
    // `cleared` records that hold no key.
    void expectSound(int64_t cleared = 0) {
        ASSERT_EQ(opendatabases(1), 1) << racedb.lasterror;
        std::vector<std::string> problems;
        const int64_t checked = verifydatabases(problems, true);
        closedatabases();
        for (const auto& p : problems) ADD_FAILURE() << p;
        EXPECT_EQ(checked, records("dbraces", sizeof(RACE)) + records("dboutings", sizeof(OUTING)) +
                               records("dbworkouts", sizeof(WORKOUT)) - 3 - cleared);
        storetest::checkKeyFiles(false);
    }

    testsupport::TempHome home;
};

bool said(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

} // namespace

// A data file emptied under a set that holds its sentinels alone: the set
// does not open, and the check says why rather than that every key names
// its own record; the repair writes the sentinel's record again.
TEST_F(SetRepair, TheCheckSeesASentinelsRecordLost) {
    ASSERT_EQ(deletedatabases(), 1);
    ASSERT_EQ(opendatabases(0), 1);
    closedatabases();
    fs::resize_file(home / "dbraces", 0);
    EXPECT_EQ(opendatabases(1), 0);
    racedb.opendamaged = true;
    ASSERT_EQ(opendatabases(1), 1);
    std::vector<std::string> problems;
    EXPECT_EQ(verifydatabases(problems), 0);
    closedatabases();
    racedb.opendamaged = false;
    EXPECT_EQ(joined(problems), std::string("races: key \"") + kSentinelKey +
                                    "\" names record 1, which the data file does not hold whole\n");
    std::vector<std::string> lines;
    ASSERT_EQ(repairdatabases(lines), 1) << racedb.lasterror;
    ASSERT_NO_FATAL_FAILURE(expectSound());
}

// A data file cut short, a key file cut short, a key file emptied, a key
// file whose tree names pages past its end: the repair keys every whole
// record, drops the keys of missing records and the cut record, and says so.
TEST_F(SetRepair, EveryWholeRecordKeepsItsKey) {
    const struct {
        const char* file;
        int64_t keep;  // bytes kept: -1000 a thousand bytes off; -2 half; 0 nothing
        std::vector<std::string> lines;
    } cases[] = {
        {"dboutings", -1000,
         {"outings: a record cut short at the end (210 of 605 bytes) dropped",
          "outings: 2 keys named records the data file does not hold: dropped (\"HORSE0298-07e80101\", "
          "\"HORSE0299-07e80101\")",
          "outings: 299 records keyed"}},
        {"dboutingskey", -2,
         {"outings: the key file could not be read whole: its keys are made anew", "outings: 301 records keyed"}},
        {"dbraceskey", 0,
         {"races: the key file could not be read whole: its keys are made anew", "races: 41 records keyed"}},
        {"dbworkoutskey", -3, {"workouts: 301 records no key named: keyed", "workouts: 301 records keyed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_NO_FATAL_FAILURE(makeSet());
        const std::string path = home / c.file;
        const uintmax_t size = fs::file_size(path);
        if (c.keep == -3) testsupport::writeFile(path, std::string("\x00\x02", 2));  // emptied afresh
        else fs::resize_file(path, c.keep == -1000 ? size - 1000 : c.keep == -2 ? size / 2 : 0);
        EXPECT_EQ(opendatabases(1), 0);  // the damage is seen
        const int64_t outings = fs::file_size(home / "dboutings") / sizeof(OUTING);
        std::vector<std::string> lines;
        ASSERT_EQ(repairdatabases(lines), 1) << racedb.lasterror;
        for (const auto& line : c.lines) EXPECT_TRUE(said(lines, line)) << line << " not in\n" << joined(lines);
        EXPECT_EQ(records("dboutings", sizeof(OUTING)), outings);  // no whole record lost
        EXPECT_EQ(fs::file_size(home / "dboutings") % sizeof(OUTING), 0u);
        EXPECT_EQ(records("dbraces", sizeof(RACE)), 41);
        ASSERT_NO_FATAL_FAILURE(expectSound());
        for (const char* left : {"dbraceskey-repair", "dboutingskey-repair-counter", "dboutingskey-journal"})
            EXPECT_FALSE(testsupport::exists(home / left)) << left;
    }
}

// A record its writer appended and never committed a key for (killed
// before its commit), and a journal a killed commit left: the repair keeps
// the record and keys it.
TEST_F(SetRepair, ARecordNoCommitNamedIsKept) {
    ASSERT_NO_FATAL_FAILURE(makeSet());
    OUTING o{};
    std::snprintf(o.key, sizeof o.key, "LATE HORSE-07e80101");
    testsupport::writeFile(home / "dboutings",
                           testsupport::readFile(home / "dboutings") + std::string(reinterpret_cast<char*>(&o), sizeof o));
    std::vector<std::string> lines;
    ASSERT_EQ(repairdatabases(lines), 1) << racedb.lasterror;
    EXPECT_TRUE(said(lines, "outings: 1 record no key named: keyed")) << joined(lines);
    EXPECT_TRUE(said(lines, "outings: 302 records keyed")) << joined(lines);
    ASSERT_NO_FATAL_FAILURE(expectSound());
    ASSERT_EQ(opendatabases(1), 1);
    OUTING back{};
    EXPECT_EQ(readbykey(racedb.outingskey, racedb.outings, sizeof back, "LATE HORSE-07e80101", &back, 1), 1);
    closedatabases();
}

// While another program has the set, the repair is refused (its wait given
// up) and changes nothing.
TEST_F(SetRepair, IsRefusedWhileAnotherProgramHasTheSet) {
    ASSERT_NO_FATAL_FAILURE(makeSet());
    const std::string keys = testsupport::readFile(home / "dboutingskey");
    const std::string counter = testsupport::readFile(home / "dboutingskey-counter");
    storetest::SetHolder holder;
    ASSERT_TRUE(holder.start());
    lockwaithook = [](const char*) { return false; };
    std::vector<std::string> lines;
    EXPECT_EQ(repairdatabases(lines), 0);
    EXPECT_EQ(racedb.lasterror, kHeldError);
    EXPECT_TRUE(lines.empty());
    holder.letgo();
    holder.finish();
    EXPECT_EQ(testsupport::readFile(home / "dboutingskey"), keys);
    EXPECT_EQ(testsupport::readFile(home / "dboutingskey-counter"), counter);
}

// A repair cut off at each of its renames (as a kill between them would):
// every key file is whole, the set opens sound or says which file is
// damaged, and the next repair finishes the work. Each data file is cut
// short, so that each key file is made anew (two renames each).
TEST_F(SetRepair, ARepairCutOffLeavesEveryKeyFileWhole) {
    for (int renames = 0; renames < 6; renames++) {
        SCOPED_TRACE(renames);
        ASSERT_NO_FATAL_FAILURE(makeSet());
        for (const char* data : {"dbraces", "dboutings", "dbworkouts"})
            fs::resize_file(home / data, fs::file_size(home / data) - 1000);
        platform::failRenamesAfter(renames, 1);
        std::vector<std::string> lines;
        EXPECT_EQ(repairdatabases(lines), 0);
        platform::failRenamesAfter(-1, 0);
        storetest::checkKeyFiles(false);
        if (opendatabases(1) == 1) {
            std::vector<std::string> problems;
            EXPECT_GE(verifydatabases(problems), 0);
            for (const auto& p : problems) ADD_FAILURE() << p;
            closedatabases();
        } else {
            // The first data file left cut short says so.
            const std::string why = racedb.lasterror;
            EXPECT_TRUE(why == std::string(kRacesFile) + kShortDataError ||
                        why == std::string(kOutingsFile) + kShortDataError ||
                        why == std::string(kWorkoutsFile) + kShortDataError)
                << why;
        }
        lines.clear();
        ASSERT_EQ(repairdatabases(lines), 1) << racedb.lasterror;
        ASSERT_NO_FATAL_FAILURE(expectSound());
    }
}

// A repair of a sound set finds nothing to mend and says so: every key file
// and change counter keeps its bytes and its identity (no file is written
// anew). Where one key file is damaged, only that one is made anew, also
// where its keys walk whole but a page does not check (a leaf's link back
// to the one before it naming another page).
TEST_F(SetRepair, ASoundKeyFileIsLeftAsItIs) {
    const struct {
        const char* damaged;  // the key file cut in half; none: a sound set
        std::vector<std::string> lines;
        bool mended;
        bool link = false;    // the second leaf's link back made to name itself, not cut
    } cases[] = {
        {nullptr,
         {"races: nothing to mend: its files are left as they are", "races: 41 records keyed",
          "outings: nothing to mend: its files are left as they are", "outings: 301 records keyed",
          "workouts: nothing to mend: its files are left as they are", "workouts: 301 records keyed"},
         false},
        {"dboutingskey",
         {"races: nothing to mend: its files are left as they are", "races: 41 records keyed",
          "outings: the key file could not be read whole: its keys are made anew", "outings: 301 records keyed",
          "workouts: nothing to mend: its files are left as they are", "workouts: 301 records keyed"},
         true},
        {"dboutingskey",
         {"races: nothing to mend: its files are left as they are", "races: 41 records keyed",
          "outings: the key file holds damaged pages: its keys are made anew", "outings: 301 records keyed",
          "workouts: nothing to mend: its files are left as they are", "workouts: 301 records keyed"},
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damaged ? c.damaged : "a sound set");
        ASSERT_NO_FATAL_FAILURE(makeSet());
        if (c.damaged && !c.link) fs::resize_file(home / c.damaged, fs::file_size(home / c.damaged) / 2);
        if (c.link) {
            std::string image = testsupport::readFile(home / c.damaged);
            auto* bytes = reinterpret_cast<uint8_t*>(image.data());
            kf::Header h;
            kf::decodeHeader(bytes, h);
            const uint32_t second = kf::nodeNext(bytes + size_t(h.firstLeaf) * h.pageSize);
            ASSERT_NE(second, 0u);
            kf::wr32(bytes + size_t(second) * h.pageSize + 4, second);
            testsupport::writeFile(home / c.damaged, image);
            // The set opens and every key walks to its own record.
            ASSERT_EQ(opendatabases(1), 1) << racedb.lasterror;
            std::vector<std::string> problems;
            EXPECT_GT(verifydatabases(problems), 0);
            EXPECT_EQ(joined(problems), "");
            closedatabases();
        }
        struct KEPT {
            std::string name, bytes;
            ino_t inode;
        };
        std::vector<KEPT> files;
        for (const char* key : {"dbraceskey", "dboutingskey", "dbworkoutskey"})
            for (const char* suffix : {"", "-counter"}) {
                const std::string name = std::string(key) + suffix;
                struct stat st {};
                ASSERT_EQ(::stat((home / name).c_str(), &st), 0) << name;
                files.push_back({name, testsupport::readFile(home / name), st.st_ino});
            }
        std::vector<std::string> lines;
        bool mended = !c.mended;
        ASSERT_EQ(repairdatabases(lines, &mended), 1) << racedb.lasterror;
        EXPECT_EQ(joined(lines), joined(c.lines));
        EXPECT_EQ(mended, c.mended);
        for (const auto& f : files) {
            if (c.damaged && f.name.rfind(c.damaged, 0) == 0) continue;
            struct stat st {};
            ASSERT_EQ(::stat((home / f.name).c_str(), &st), 0) << f.name;
            EXPECT_EQ(st.st_ino, f.inode) << f.name;
            EXPECT_TRUE(testsupport::readFile(home / f.name) == f.bytes) << f.name;
        }
        ASSERT_NO_FATAL_FAILURE(expectSound());
    }
}

// Two records holding one key, the key file naming only the later (the
// earlier's key taken out and the record stored again, as a run killed
// before its keys reached the disk and converted again leaves them): the
// check names the earlier, the repair clears it once and says so once, and
// the check then calls the set sound; a second repair has nothing to mend.
TEST_F(SetRepair, ARecordALaterOneSupersededIsClearedOnce) {
    ASSERT_NO_FATAL_FAILURE(makeSet());
    const char* key = "HORSE0005-07e80101";
    ASSERT_EQ(opendatabases(0), 1);
    ASSERT_EQ(indexdelete(racedb.outingskey, key, int(std::strlen(key)), 7), 1);
    OUTING later{};
    std::snprintf(later.key, sizeof later.key, "%s", key);
    later.racenumber = 7;
    ASSERT_EQ(storebykey(racedb.outingskey, racedb.outings, sizeof later, key, &later, 1), 302);
    std::vector<std::string> problems;
    EXPECT_EQ(verifydatabases(problems, true), 40 + 300 + 300);
    closedatabases();
    EXPECT_EQ(joined(problems), "outings: 1 record named by no key, the first record 7\n"
                                "outings: 1 record holds a key a later record holds too, the first record 7\n");
    std::vector<std::string> lines;
    bool mended = false;
    ASSERT_EQ(repairdatabases(lines, &mended), 1) << racedb.lasterror;
    EXPECT_TRUE(mended);
    const std::string outings = "outings: nothing to mend: its files are left as they are\n";
    EXPECT_EQ(joined(lines).find(outings), std::string::npos) << joined(lines);
    EXPECT_TRUE(said(lines, "outings: 1 record held a key a later record holds too: cleared, the later keeps the key"))
        << joined(lines);
    ASSERT_NO_FATAL_FAILURE(expectSound(1));
    // The earlier is all zero; the later is read by its key.
    const std::string data = testsupport::readFile(home / "dboutings");
    EXPECT_EQ(data.substr(6 * sizeof(OUTING), sizeof(OUTING)), std::string(sizeof(OUTING), '\0'));
    ASSERT_EQ(opendatabases(1), 1);
    OUTING back{};
    EXPECT_EQ(readbykey(racedb.outingskey, racedb.outings, sizeof back, key, &back, 1), 1);
    EXPECT_EQ(back.racenumber, 7);
    closedatabases();
    lines.clear();
    ASSERT_EQ(repairdatabases(lines, &mended), 1) << racedb.lasterror;
    EXPECT_FALSE(mended);
    EXPECT_NE(joined(lines).find(outings), std::string::npos) << joined(lines);
    EXPECT_EQ(joined(lines).find("later"), std::string::npos) << joined(lines);
}

// A key that names its neighbour's record (a byte apart: one horse's key
// naming the next horse's outing), the neighbour's own key lost: the key's
// text is not written into the record, which would make the two records one
// key and clear one; each record keeps its own text and is keyed by it.
TEST_F(SetRepair, AKeyNamingItsNeighboursRecordLosesNeither) {
    ASSERT_NO_FATAL_FAILURE(makeSet());
    const std::string five = "HORSE0005-07e80101", six = "HORSE0006-07e80101";
    ASSERT_EQ(opendatabases(0), 1);
    ASSERT_EQ(indexdelete(racedb.outingskey, five.data(), int(five.size()), 7), 1);
    ASSERT_EQ(indexdelete(racedb.outingskey, six.data(), int(six.size()), 8), 1);
    ASSERT_EQ(indexinsert(racedb.outingskey, six.data(), int(six.size()), 7, 0), 1);
    closedatabases();
    std::vector<std::string> lines;
    ASSERT_EQ(repairdatabases(lines), 1) << racedb.lasterror;
    EXPECT_EQ(joined(lines).find("written back"), std::string::npos) << joined(lines);
    EXPECT_EQ(joined(lines).find("cleared"), std::string::npos) << joined(lines);
    ASSERT_NO_FATAL_FAILURE(expectSound());
    ASSERT_EQ(opendatabases(1), 1);
    for (const auto& [key, recno] : {std::pair{five, 7u}, std::pair{six, 8u}}) {
        uint32_t found = 0;
        EXPECT_EQ(indexfind(racedb.outingskey, key.data(), int(key.size()), found), kKeyFound) << key;
        EXPECT_EQ(found, recno) << key;
    }
    closedatabases();
}

// A byte flipped in the key text a record holds, in each data file: the
// check names the key and the text, the repair keeps the key that names the
// record and writes its text back (it keyed the record under the damaged
// text, and the key's own find found nothing); the set is then sound, and
// a second repair has nothing to mend.
TEST_F(SetRepair, ARecordsDamagedKeyTextTakesItsKeyBack) {
    const struct {
        const char* data;
        size_t size, keyat;
        uint32_t recno;
        size_t at;  // the byte flipped, within the key text
        const char* key;
        std::string held;
    } cases[] = {
        {"dbraces", sizeof(RACE), kSetDatabases[0].keyat, 11, 0, "CD  20240101-10", "\274D  20240101-10"},
        {"dboutings", sizeof(OUTING), kSetDatabases[1].keyat, 101, 8, "HORSE0099-07e80101",
         "HORSE009\306-07e80101"},
        // The zero after the text flipped: the text runs on into the field.
        {"dbworkouts", sizeof(WORKOUT), kSetDatabases[2].keyat, 201, 18, "HORSE0199-07e80102",
         "HORSE0199-07e80102\377"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        ASSERT_NO_FATAL_FAILURE(makeSet());
        std::string image = testsupport::readFile(home / c.data);
        const size_t at = size_t(c.recno - 1) * c.size + c.keyat + c.at;
        ASSERT_EQ(image.compare(size_t(c.recno - 1) * c.size + c.keyat, std::strlen(c.key), c.key), 0);
        image[at] = char(uint8_t(image[at]) ^ 0xFF);
        testsupport::writeFile(home / c.data, image);
        const std::string name = std::string(c.data) == "dbraces" ? "races" : c.data + 2;
        const std::string line = name + ": key \"" + c.key + "\" names record " + std::to_string(c.recno) +
                                 ", which holds \"" + [&] {
                                     std::string out;
                                     for (unsigned char ch : c.held) {
                                         char code[5];
                                         std::snprintf(code, sizeof code, "\\%03o", ch);
                                         out += ch >= 0x20 && ch < 0x7F ? std::string(1, char(ch)) : code;
                                     }
                                     return out;
                                 }() + "\"\n";
        ASSERT_EQ(opendatabases(1), 1) << racedb.lasterror;
        std::vector<std::string> problems;
        verifydatabases(problems, true);
        closedatabases();
        EXPECT_EQ(joined(problems), line);
        std::vector<std::string> lines;
        bool mended = false;
        ASSERT_EQ(repairdatabases(lines, &mended), 1) << racedb.lasterror;
        EXPECT_TRUE(mended);
        EXPECT_TRUE(said(lines, name + ": 1 record held a damaged text of the key that names it: the key kept and "
                                       "its text written back (\"" + c.key + "\")"))
            << joined(lines);
        EXPECT_EQ(joined(lines).find("dropped"), std::string::npos) << joined(lines);
        ASSERT_NO_FATAL_FAILURE(expectSound());
        // The record holds its key again, and is read by it.
        image = testsupport::readFile(home / c.data);
        EXPECT_EQ(image.compare(size_t(c.recno - 1) * c.size + c.keyat, std::strlen(c.key) + 1,
                                std::string(c.key) + '\0'),
                  0);
        ASSERT_EQ(opendatabases(1), 1);
        std::vector<uint8_t> back(c.size);
        const KeyCursor keys = name == "races" ? racedb.raceskey : name == "outings" ? racedb.outingskey : racedb.workoutskey;
        const int data = name == "races" ? racedb.races : name == "outings" ? racedb.outings : racedb.workouts;
        EXPECT_EQ(readbykey(keys, data, int32_t(c.size), c.key, back.data(), 1), 1);
        closedatabases();
        lines.clear();
        ASSERT_EQ(repairdatabases(lines, &mended), 1) << racedb.lasterror;
        EXPECT_FALSE(mended) << joined(lines);
    }
}

// Keys swapped in a key file whose records hold sound keys: each record is
// keyed under the key it holds, as before (the key file was damaged, not the
// records), and the repair names the keys it drops.
TEST_F(SetRepair, KeysNamingOtherSoundRecordsAreDroppedByName) {
    ASSERT_NO_FATAL_FAILURE(makeSet());
    std::string image = testsupport::readFile(home / "dbworkouts");
    // Records 3 and 4 change places: their keys now name each other's.
    const size_t a = 2 * sizeof(WORKOUT), b = 3 * sizeof(WORKOUT);
    const std::string first = image.substr(a, sizeof(WORKOUT));
    image.replace(a, sizeof(WORKOUT), image.substr(b, sizeof(WORKOUT)));
    image.replace(b, sizeof(WORKOUT), first);
    testsupport::writeFile(home / "dbworkouts", image);
    std::vector<std::string> lines;
    ASSERT_EQ(repairdatabases(lines), 1) << racedb.lasterror;
    EXPECT_TRUE(said(lines, "workouts: 2 keys named records holding other keys: dropped (\"HORSE0001-07e80102\", "
                            "\"HORSE0002-07e80102\")"))
        << joined(lines);
    EXPECT_TRUE(said(lines, "workouts: 2 records no key named: keyed")) << joined(lines);
    ASSERT_NO_FATAL_FAILURE(expectSound());
}

// A disk that refuses every write from some point on, over runs that each
// store records and fail at their commit (the first of them removes the
// change counter it cannot move on): each run leaves the data files as the
// last commit left them, the check calls the set sound, and a run after the
// disk has room stores the records.
TEST_F(SetRepair, RunsOnADiskThatRefusesWritesLeaveTheLastCommit) {
    for (int64_t budget : {int64_t(0), int64_t(3000), int64_t(30300)}) {
        SCOPED_TRACE(budget);
        ASSERT_NO_FATAL_FAILURE(makeSet());
        const uintmax_t before = fs::file_size(home / "dboutings");
        const auto store = [&](int from) {
            for (int i = from; i < from + 50; i++) {
                OUTING o{};
                std::snprintf(o.key, sizeof o.key, "LATE%04d-07e80201", i);
                storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1);
            }
        };
        for (int run = 0; run < 3; run++) {
            SCOPED_TRACE(run);
            ASSERT_EQ(opendatabases(0), 1) << racedb.lasterror;
            platform::failWritesAfter(budget);
            store(0);
            closedatabases();
            platform::failWritesAfter(-1);
            EXPECT_EQ(fs::file_size(home / "dboutings"), before);
        }
        ASSERT_NO_FATAL_FAILURE(expectSound());
        ASSERT_EQ(opendatabases(0), 1) << racedb.lasterror;
        store(0);
        closedatabases();
        EXPECT_EQ(fs::file_size(home / "dboutings"), before + 50 * sizeof(OUTING));
        ASSERT_NO_FATAL_FAILURE(expectSound());
    }
}

// A byte flipped in a key's text in the races' key file, where the page
// still checks: a walk that reads the record by that key names the key
// file as the damaged one (the record holds its own key, sound), where it
// named the data file.
TEST_F(SetRepair, AKeysDamagedTextNamesTheKeyFile) {
    ASSERT_NO_FATAL_FAILURE(makeSet());
    std::string image = testsupport::readFile(home / "dbraceskey");
    const size_t at = image.find("20240101-40");
    ASSERT_NE(at, std::string::npos);
    image[at + 10] = char(uint8_t(image[at + 10]) ^ 0xFF);  // the last key's last digit: still last
    testsupport::writeFile(home / "dbraceskey", image);
    ASSERT_EQ(opendatabases(1), 1) << racedb.lasterror;
    forgetsetdamage();
    std::vector<uint8_t> race(sizeof(RACE));
    walkbackkey(racedb.raceskey, racedb.races, int32_t(sizeof(RACE)), kSentinelKey, race.data(), 1);
    for (int i = 0; i < 3; i++) walkbackkey(racedb.raceskey, racedb.races, int32_t(sizeof(RACE)), kSentinelKey, race.data(), 0);
    EXPECT_EQ(setdamage(), std::string(kRacesKeyFile) + kDamagedKeyError);
    forgetsetdamage();
    closedatabases();
}

// A pass that reads a data file from end to end takes a record whose key
// text holds letters past plain text (a name of other letters) while its
// key names it by that text, and stops at one whose text no key names it
// by (a byte flipped), naming the data file.
TEST_F(SetRepair, APassTellsAnotherLettersNameFromADamagedText) {
    ASSERT_NO_FATAL_FAILURE(makeSet());
    ASSERT_EQ(opendatabases(0), 1);
    OUTING o{};
    std::snprintf(o.key, sizeof o.key, "JOS\311 LUIS-07e80101");
    ASSERT_EQ(storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1), 302);
    closedatabases();
    std::string image = testsupport::readFile(home / "dboutings");
    ASSERT_EQ(opendatabases(1), 1) << racedb.lasterror;
    forgetsetdamage();
    const SETDATABASE& outings = kSetDatabases[1];
    const auto* records = reinterpret_cast<const uint8_t*>(image.data());
    EXPECT_TRUE(recordtextsheld(outings, records, image.size() / sizeof(OUTING), 0));
    EXPECT_EQ(setdamage(), "");
    // The same record taken for another (its number one off): no key names
    // it by that text.
    EXPECT_FALSE(recordtextsheld(outings, records + 301 * sizeof(OUTING), 1, 300));
    EXPECT_EQ(setdamage(), std::string(kOutingsFile) + kOtherKeyError);
    forgetsetdamage();
    // A byte past plain text flipped into record 2's text, wherever it
    // falls in an eight-byte word (the check the repair makes too).
    for (const unsigned char flipped : {0x7F, 0x1F, 0xC9})
        for (size_t at : {3u, 8u, 15u}) {
            SCOPED_TRACE(int(flipped) * 100 + int(at));
            std::string record = image.substr(sizeof(OUTING), sizeof(OUTING));
            record[outings.keyat + at] = char(flipped);
            EXPECT_FALSE(keytextsound(record.data() + outings.keyat, std::strlen(record.data() + outings.keyat)));
            EXPECT_FALSE(recordtextsheld(outings, reinterpret_cast<const uint8_t*>(record.data()), 1, 1));
            forgetsetdamage();
        }
    closedatabases();
}

// A damaged key naming a record four thousand million on, far past the data
// file: a pass makes no table of that size, and reads the records the file
// holds as before.
TEST_F(SetRepair, AKeyNamingARecordFarPastTheFileMakesNoTableOfItsSize) {
    ASSERT_NO_FATAL_FAILURE(makeSet());
    ASSERT_EQ(opendatabases(0), 1);
    ASSERT_EQ(indexinsert(racedb.outingskey, "ZZZ FAR AWAY-07e80101", 21, 0xFFFFFF00u, 0), 1);
    closedatabases();
    const std::string image = testsupport::readFile(home / "dboutings");
    ASSERT_EQ(opendatabases(1), 1) << racedb.lasterror;
    forgetsetdamage();
    EXPECT_TRUE(recordtextsheld(kSetDatabases[1], reinterpret_cast<const uint8_t*>(image.data()),
                                image.size() / sizeof(OUTING), 0));
    EXPECT_EQ(setdamage(), "");
    closedatabases();
}

// A pass compares each record's text with its name a word at a time: names
// of every length the outings' key field holds with the zero after it (a
// few bytes, a whole word, a byte either side of one) are held as they
// stand, and a
// record whose text has its last byte changed, or a byte where the zero
// after the text is, stops the pass.
TEST_F(SetRepair, APassComparesNamesOfEveryLength) {
    ASSERT_NO_FATAL_FAILURE(makeSet());
    ASSERT_EQ(opendatabases(0), 1);
    const SETDATABASE& outings = kSetDatabases[1];
    std::vector<std::pair<uint32_t, size_t>> stored;  // record, text length
    for (size_t length = 1; length < outings.keysize; length++) {
        OUTING o{};
        for (size_t k = 0; k < length; k++) o.key[k] = char('A' + (k * 7 + length) % 26);
        const int64_t recno = storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1);
        ASSERT_GT(recno, 0) << length;
        stored.push_back({uint32_t(recno), length});
    }
    closedatabases();
    const std::string image = testsupport::readFile(home / "dboutings");
    const size_t count = image.size() / sizeof(OUTING);
    const auto passHolds = [&](const std::string& data) {
        EXPECT_EQ(opendatabases(1), 1) << racedb.lasterror;
        forgetsetdamage();
        const bool held = recordtextsheld(outings, reinterpret_cast<const uint8_t*>(data.data()), count, 0);
        const std::string damage = setdamage();
        forgetsetdamage();
        closedatabases();
        EXPECT_EQ(held, damage.empty());
        return held;
    };
    EXPECT_TRUE(passHolds(image));
    for (const auto& [recno, length] : stored) {
        SCOPED_TRACE(length);
        const size_t at = size_t(recno - 1) * sizeof(OUTING) + outings.keyat;
        std::string changed = image;
        changed[at + length - 1] = 'a';  // the text's last byte
        EXPECT_FALSE(passHolds(changed));
        changed = image;
        changed[at + length] = 'A';  // the zero after it
        EXPECT_FALSE(passHolds(changed));
    }
}

// A record's key text changed in place, the key file sound: to its
// neighbour's key (a key that names its own record), a NUL within it,
// three bytes to other letters, two to plain text; in the races and the
// outings. A pass that reads the data file stops at the record, naming the
// data file; the repair writes the naming key's text back and clears no
// record, so the data file is again byte for byte what it was; a second
// repair has nothing to mend, and the pass reads the file through.
TEST_F(SetRepair, ARecordsTextTheKeyFileNamesOtherwiseIsWrittenBack) {
    const struct {
        const char* what;
        int db;             // in kSetDatabases
        uint32_t recno;
        const char* key;    // the text the record holds
        std::vector<std::pair<size_t, char>> bytes;  // written into its text
    } cases[] = {
        {"a race to its neighbour's key", 0, 11, "CD  20240101-10", {{14, '7'}}},
        {"an outing to its neighbour's key", 1, 7, "HORSE0005-07e80101", {{8, '4'}}},
        {"a NUL in a race's text", 0, 21, "CD  20240101-20", {{2, '\0'}}},
        {"a NUL in an outing's text", 1, 50, "HORSE0048-07e80101", {{4, '\0'}}},
        {"three letters in a race's text", 0, 31, "CD  20240101-30", {{0, '2'}, {8, 'T'}, {13, 'E'}}},
        {"three letters in an outing's text", 1, 90, "HORSE0088-07e80101", {{1, 'A'}, {10, 'X'}, {17, 'Q'}}},
        {"plain text in a race's text", 0, 5, "CD  20240101-04", {{1, '5'}, {2, '2'}}},
        {"plain text in an outing's text", 1, 200, "HORSE0198-07e80101", {{3, '5'}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(makeSet());
        const SETDATABASE& db = kSetDatabases[c.db];
        const std::string file = db.data + std::strlen("\\torvroot\\");
        const std::string sound = testsupport::readFile(home / file);
        const size_t at = size_t(c.recno - 1) * size_t(db.size) + db.keyat;
        ASSERT_EQ(sound.compare(at, std::strlen(c.key) + 1, std::string(c.key) + '\0'), 0);
        std::string image = sound;
        for (const auto& [byte, to] : c.bytes) image[at + byte] = to;
        testsupport::writeFile(home / file, image);
        const auto passReads = [&](const std::string& data) {
            ASSERT_EQ(opendatabases(1), 1) << racedb.lasterror;
            forgetsetdamage();
            const bool held = recordtextsheld(db, reinterpret_cast<const uint8_t*>(data.data()),
                                              data.size() / size_t(db.size), 0);
            const std::string damage = setdamage();
            forgetsetdamage();
            closedatabases();
            EXPECT_EQ(held, damage.empty());
            if (&data == &image) EXPECT_EQ(damage, std::string(db.data) + kOtherKeyError);
            else EXPECT_EQ(damage, "");
        };
        ASSERT_NO_FATAL_FAILURE(passReads(image));
        std::vector<std::string> lines;
        bool mended = false;
        ASSERT_EQ(repairdatabases(lines, &mended), 1) << racedb.lasterror;
        EXPECT_TRUE(mended);
        EXPECT_TRUE(said(lines, std::string(db.name) + ": 1 record held a damaged text of the key that names it: the "
                                                       "key kept and its text written back (\"" + c.key + "\")"))
            << joined(lines);
        for (const char* never : {"dropped", "cleared", "no key named"})
            EXPECT_EQ(joined(lines).find(never), std::string::npos) << joined(lines);
        EXPECT_TRUE(testsupport::readFile(home / file) == sound);
        ASSERT_NO_FATAL_FAILURE(expectSound());
        const std::string repaired = testsupport::readFile(home / file);
        ASSERT_NO_FATAL_FAILURE(passReads(repaired));
        lines.clear();
        ASSERT_EQ(repairdatabases(lines, &mended), 1) << racedb.lasterror;
        EXPECT_FALSE(mended) << joined(lines);
    }
}

// Of two records holding one key, the one the key names keeps it, though
// it is the earlier: the later, which no key names, is the one cleared.
TEST_F(SetRepair, TheRecordTheKeyNamesKeepsItsKey) {
    ASSERT_NO_FATAL_FAILURE(makeSet());
    OUTING copy{};
    std::snprintf(copy.key, sizeof copy.key, "HORSE0005-07e80101");
    copy.racenumber = 9;
    const std::string sound = testsupport::readFile(home / "dboutings");
    testsupport::writeFile(home / "dboutings", sound + std::string(reinterpret_cast<const char*>(&copy), sizeof copy));
    std::vector<std::string> lines;
    ASSERT_EQ(repairdatabases(lines), 1) << racedb.lasterror;
    EXPECT_TRUE(said(lines, "outings: 1 record held a key an earlier record its key names holds too: cleared, the "
                            "earlier keeps the key"))
        << joined(lines);
    const std::string after = testsupport::readFile(home / "dboutings");
    EXPECT_TRUE(after.substr(0, sound.size()) == sound);
    EXPECT_EQ(after.substr(sound.size()), std::string(sizeof(OUTING), '\0'));
    // (The cleared record lies past the last commit: the next open cuts it off.)
    ASSERT_NO_FATAL_FAILURE(expectSound());
}

// A repair stopped part-way, of a set refused for its races whose outings
// hold records a killed writer appended and never keyed: by a disk that
// refuses its writes from some point on (swept over the whole repair), or
// by a rename that fails (each in turn). The set is then refused, or opens
// with every record a writer keeps named by a key (the killed writer's
// records cut off, or keyed by the repair), and never with records counted
// as committed that no key names. A repair with room afterwards makes the
// set sound.
TEST_F(SetRepair, ARepairStoppedAnywhereLeavesNoRecordNoKeyNames) {
    const auto stopped = [&](const std::function<void()>& stop, const std::function<void()>& go) {
        ASSERT_NO_FATAL_FAILURE(makeSet());
        std::string tail;
        for (int i = 0; i < 3; i++) {
            OUTING o{};
            std::snprintf(o.key, sizeof o.key, "KILLED%02d-07e80101", i);
            tail += std::string(reinterpret_cast<const char*>(&o), sizeof o);
        }
        testsupport::writeFile(home / "dboutings", testsupport::readFile(home / "dboutings") + tail);
        fs::resize_file(home / "dbraces", fs::file_size(home / "dbraces") - 1000);
        stop();
        std::vector<std::string> lines;
        const int done = repairdatabases(lines);
        go();
        storetest::checkKeyFiles(false);
        if (opendatabases(0) == 1) {
            closedatabases();
            ASSERT_EQ(opendatabases(1), 1) << racedb.lasterror;
            std::vector<std::string> problems;
            verifydatabases(problems, true);
            closedatabases();
            EXPECT_EQ(joined(problems), "") << (done ? "repaired" : "stopped");
        } else {
            EXPECT_EQ(done, 0);
        }
        lines.clear();
        ASSERT_EQ(repairdatabases(lines), 1) << racedb.lasterror;
        ASSERT_NO_FATAL_FAILURE(expectSound());
    };
    for (int64_t budget = 0; budget <= 16000; budget += 400) {
        SCOPED_TRACE(budget);
        ASSERT_NO_FATAL_FAILURE(stopped([budget] { platform::failWritesAfter(budget); },
                                        [] { platform::failWritesAfter(-1); }));
    }
    for (int renames = 0; renames < 4; renames++) {
        SCOPED_TRACE(renames);
        ASSERT_NO_FATAL_FAILURE(stopped([renames] { platform::failRenamesAfter(renames, 1); },
                                        [] { platform::failRenamesAfter(-1, 0); }));
    }
}
