// The race database set: creation, sentinels, opening modes and the sharing
// between processes (each forked child plays a second window).
#include "store/racedb.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "store/keyfile_internal.h"
#include "store/keyrec.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <thread>
#include <string>
#include <vector>

using namespace store;

namespace {

class RaceDatabases : public ::testing::Test {
protected:
    void SetUp() override {
        racedb = RACEDB{};
        keyrec = KEYRECSTATE{};
        lockwaithook = nullptr;
        hookCalls = 0;
        hookMessage.clear();
    }
    void TearDown() override {
        closedatabases();
        storetest::checkKeyFiles();
        lockwaithook = nullptr;
        platform::setClock(nullptr);
    }

    static std::vector<std::string> keysOf(const char* keyfile) {
        std::vector<std::string> keys;
        char key[64];
        for (int64_t r = walkindexkeys(key, sizeof key, keyfile, 0); r > 0;
             r = walkindexkeys(key, sizeof key, keyfile, 1))
            keys.push_back(std::string(key) + "@" + std::to_string(r));
        walkindexkeys(key, sizeof key, keyfile, 0);
        return keys;
    }

    static int hookCalls;
    static std::string hookMessage;
    testsupport::TempHome home;
};
int RaceDatabases::hookCalls = 0;
std::string RaceDatabases::hookMessage;

// A second window in a child process: runs `body` with a pipe to and from the
// test, then leaves without running the test's destructors.
struct Window {
    pid_t pid = -1;
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};

    template <typename F> explicit Window(F body) {
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            racedb = RACEDB{};
            int rc = body(*this);
            ::_exit(rc);
        }
    }
    // Child side.
    void tell(char c) { (void)!::write(fromChild[1], &c, 1); }
    char wait() {
        char c = 0;
        (void)!::read(toChild[0], &c, 1);
        return c;
    }
    // Test side.
    char heard() {
        char c = 0;
        (void)!::read(fromChild[0], &c, 1);
        return c;
    }
    void say(char c) { (void)!::write(toChild[1], &c, 1); }
    int finish() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

} // namespace

TEST_F(RaceDatabases, AnEmptyHomeGetsThreeOneRecordDatabases) {
    ASSERT_EQ(opendatabases(1), 1);
    EXPECT_EQ(racedb.rebuilt, 1);
    EXPECT_FALSE(racedb.exclusive);
    EXPECT_EQ(platform::fileSize(racedb.races), 5626);
    EXPECT_EQ(platform::fileSize(racedb.outings), 605);
    EXPECT_EQ(platform::fileSize(racedb.workouts), 97);
    EXPECT_FALSE(testsupport::exists(home / "databasetest"));

    // The race sentinel is a zero race with its key at the start.
    std::string races = testsupport::readFile(home / "dbraces");
    EXPECT_EQ(races.substr(0, 16), std::string("ZZZZZZZZZZZZZZZZ"));
    EXPECT_EQ(races.substr(16), std::string(5626 - 16, '\0'));
    EXPECT_EQ(testsupport::readFile(home / "dboutings"), std::string(605, '\0'));
    EXPECT_EQ(testsupport::readFile(home / "dbworkouts"), std::string(97, '\0'));

    // A find by any real race key lands on the sentinel.
    RACE race{};
    RACEKEY key;
    ASSERT_TRUE(makeracekey(key, "CD", "20240503", 1));
    EXPECT_EQ(readbykey(racedb.raceskey, racedb.races, sizeof race, key, &race, 1), 0);
    EXPECT_STREQ(race.header.key, kSentinelKey);

    closedatabases();
    for (const char* keyfile : {kRacesKeyFile, kOutingsKeyFile, kWorkoutsKeyFile})
        EXPECT_EQ(keysOf(keyfile), std::vector<std::string>{"ZZZZZZZZZZZZZZZZ@1"}) << keyfile;
}

TEST_F(RaceDatabases, AnExistingSetIsKeptWhateverTheCaseOfItsName) {
    ASSERT_EQ(createdatabases(), 1);
    ASSERT_EQ(opendatabases(1), 1);
    RACE race{};
    RACEKEY key;
    makeracekey(key, "AQU", "20241228", 3);
    setfield(race.header.key, key);
    ASSERT_EQ(storebykey(racedb.raceskey, racedb.races, sizeof race, key, &race, 1), 2);
    closedatabases();

    std::filesystem::rename(home / "dbraces", home / "DBRaces");
    racedb = RACEDB{};
    ASSERT_EQ(opendatabases(1), 1);
    EXPECT_EQ(racedb.rebuilt, 0);
    EXPECT_EQ(readbykey(racedb.raceskey, racedb.races, sizeof race, key, &race, 1), 1);
}

TEST_F(RaceDatabases, ADbracesThatCannotBeOpenedIsReportedNotReplaced) {
    ASSERT_EQ(createdatabases(), 1);
    std::filesystem::remove(home / "dbraces");
    std::filesystem::create_directory(home / "dbraces");
    EXPECT_EQ(opendatabases(1), 0);
    EXPECT_NE(racedb.lasterror.find("dbraces"), std::string::npos);
    EXPECT_EQ(racedb.rebuilt, 0);
    EXPECT_TRUE(testsupport::exists(home / "dboutingskey"));
}

// A disk that fills up while a new set is made leaves none of it behind (a
// lone "dbraces" would pass for a whole set), and the next open with room
// makes the set whole.
TEST_F(RaceDatabases, ASetWhoseCreationFailedIsMadeAfreshAtTheNextOpen) {
    for (int64_t room : {0, 100, 600, 2000}) {
        SCOPED_TRACE(room);
        racedb = RACEDB{};
        platform::failWritesAfter(room);
        EXPECT_EQ(opendatabases(0), 0);
        platform::failWritesAfter(-1);
        EXPECT_FALSE(racedb.lasterror.empty());
        for (const char* name : {"dbraces", "dbraceskey", "dboutings", "dboutingskey", "dbworkoutskey"})
            EXPECT_FALSE(testsupport::exists(home / name)) << name;
        ASSERT_EQ(opendatabases(0), 1);
        EXPECT_EQ(racedb.rebuilt, 1);
        EXPECT_NE(racedb.outingskey, kNoCursor);
        closedatabases();
        deletedatabases();
    }
}

// A key file that nobody holds and that still does not open (cut to nothing)
// fails the open of its key at once: waiting for it would never end.
TEST_F(RaceDatabases, AKeyFileNobodyHoldsThatDoesNotOpenIsNotWaitedFor) {
    ASSERT_EQ(createdatabases(), 1);
    std::filesystem::resize_file(home / "dboutingskey", 0);
    lockwaithook = [](const char*) {
        hookCalls++;
        return hookCalls < 3;
    };
    for (int shared : {0, 1}) {
        racedb = RACEDB{};
        racedb.opendamaged = true;  // the open goes on past the key file
        opendatabases(shared);
        EXPECT_EQ(hookCalls, 0) << shared;
        EXPECT_EQ(racedb.outingskey, kNoCursor);
        EXPECT_NE(racedb.raceskey, kNoCursor);
        closedatabases();
    }
    deletedatabases();
}

TEST_F(RaceDatabases, AnExclusiveOpenHoldsTheMarkerUntilClosed) {
    ASSERT_EQ(opendatabases(0), 1);
    EXPECT_TRUE(racedb.exclusive);
    EXPECT_TRUE(testsupport::exists(home / "databasetest"));
    EXPECT_EQ(closedatabases(), 1);
    EXPECT_FALSE(testsupport::exists(home / "databasetest"));
    EXPECT_EQ(racedb.races, -1);
    EXPECT_EQ(racedb.raceskey, kNoCursor);
}

// A set moved aside and back comes back whole; one whose move aside stopped
// part-way (a file that would not move, a kill) comes back from both
// places, and a file still in place is never deleted for want of a copy.
TEST_F(RaceDatabases, ASetMovedAsidePartWayComesBackWhole) {
    ASSERT_EQ(opendatabases(1), 1);
    closedatabases();
    const std::string races = testsupport::readFile(home / "dbraces");
    const std::string aside = "\\torvroot\\aside";
    ASSERT_EQ(moveset(aside, false), 1);
    EXPECT_FALSE(testsupport::exists(home / "dbraces"));
    EXPECT_TRUE(testsupport::exists(home / (std::string("aside/") + kWholeSetMark)));
    testsupport::writeFile(home / "dbraces", "a newer set");  // what a rebuild made meanwhile
    ASSERT_EQ(moveset(aside, true), 1);
    EXPECT_EQ(testsupport::readFile(home / "dbraces"), races);
    EXPECT_FALSE(testsupport::exists(home / "aside"));

    // Part-way: dbraces moved, dbraceskey still in place, no mark.
    const std::string key = testsupport::readFile(home / "dbraceskey");
    std::filesystem::create_directories(home / "aside");
    std::filesystem::rename(home / "dbraces", home / "aside/dbraces");
    ASSERT_EQ(moveset(aside, true), 1);
    EXPECT_EQ(testsupport::readFile(home / "dbraces"), races);
    EXPECT_EQ(testsupport::readFile(home / "dbraceskey"), key);
    EXPECT_FALSE(testsupport::exists(home / "aside"));
}

TEST_F(RaceDatabases, DeletingTheSetRemovesItsFiles) {
    ASSERT_EQ(opendatabases(1), 1);
    addjocktrainer("SMITH J", 1);
    testsupport::writeFile(home / "dbcomments", "x");
    testsupport::writeFile(home / "dbtracks", std::string(400, '\0'));
    testsupport::writeFile(home / "dbraceskey-journal", "stale");
    testsupport::writeFile(home / "dbmethod", "kept");
    EXPECT_TRUE(testsupport::exists(home / "dbraceskey-counter"));
    EXPECT_TRUE(testsupport::exists(home / "dbjocktrainer-counter"));
    EXPECT_EQ(deletedatabases(), 1);
    for (const char* name : {"dbraces", "dbraceskey", "dboutings", "dboutingskey", "dbworkouts",
                             "dbworkoutskey", "dbcomments", "dbtracks", "dbjocktrainer",
                             "dbraceskey-journal", "dbraceskey-counter", "dboutingskey-counter",
                             "dbworkoutskey-counter", "dbjocktrainer-counter"})
        EXPECT_FALSE(testsupport::exists(home / name)) << name;
    EXPECT_TRUE(testsupport::exists(home / "dbmethod"));
    EXPECT_EQ(keyrec.jocktrainer, kNoCursor);
}

// The jockey/trainer list stays open for the program run; another process
// (the converter) adds to it meanwhile.
TEST_F(RaceDatabases, AnotherProcessAddsToTheOpenJockeyList) {
    ASSERT_EQ(opendatabases(1), 1);
    addjocktrainer("SMITH J", 1);
    ASSERT_NE(keyrec.jocktrainer, kNoCursor);
    Window other([](Window&) {
        kf::forgetAfterFork();
        keyrec = KEYRECSTATE{};
        addjocktrainer("JONES A", 2);
        uint32_t r = 0;
        return indexfind(keyrec.jocktrainer, "JONES A", 7, r) == kKeyFound ? 0 : 1;
    });
    EXPECT_EQ(other.finish(), 0);
    addjocktrainer("BROWN B", 3);
    EXPECT_EQ(keysOf(kJockTrainerFile), (std::vector<std::string>{"BROWN B@3", "JONES A@2", "SMITH J@1"}));
}

TEST_F(RaceDatabases, ASecondWindowWaitsWhileTheSetIsHeldAlone) {
    ASSERT_EQ(createdatabases(), 1);
    Window other([](Window& w) {
        if (opendatabases(0) != 1 || !racedb.exclusive) return 1;
        w.tell('h');  // holding
        w.wait();
        return closedatabases() == 1 ? 0 : 2;
    });
    ASSERT_EQ(other.heard(), 'h');

    // While the other window holds the marker, closing here reports it.
    EXPECT_EQ(closedatabases(), 0);
    EXPECT_TRUE(testsupport::exists(home / "databasetest"));

    platform::TestClock clock;
    platform::setClock(&clock);
    static Window* waitingFor;
    waitingFor = &other;
    lockwaithook = [](const char* message) {
        if (hookCalls++ == 0) waitingFor->say('r');  // release after the first message
        hookMessage = message;
        ::usleep(2000);
        return true;
    };
    ASSERT_EQ(opendatabases(1), 1);
    EXPECT_GE(hookCalls, 1);
    EXPECT_EQ(hookMessage, "A 2nd Torvane Window has LOCKED THE DATABASE...Close that Window");
    EXPECT_EQ(clock.sleptMs, int64_t(hookCalls) * 1000);
    EXPECT_EQ(other.finish(), 0);
    EXPECT_FALSE(testsupport::exists(home / "databasetest"));
}

TEST_F(RaceDatabases, AnExclusiveRequestBesideASharedWindowGoesOnShared) {
    ASSERT_EQ(createdatabases(), 1);
    Window other([](Window& w) {
        if (opendatabases(1) != 1) return 1;
        w.tell('s');
        w.wait();
        return closedatabases() == 1 ? 0 : 2;
    });
    ASSERT_EQ(other.heard(), 's');
    lockwaithook = [](const char*) {
        hookCalls++;
        return true;
    };
    ASSERT_EQ(opendatabases(0), 1);
    EXPECT_FALSE(racedb.exclusive);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_FALSE(testsupport::exists(home / "databasetest"));

    // Both windows work side by side.
    OUTING o{};
    makeoutingkey(o.key, sizeof o.key, "SIDE BY SIDE", packdate(2024, 1, 1));
    EXPECT_EQ(storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1), 2);
    other.say('c');
    EXPECT_EQ(other.finish(), 0);
    EXPECT_EQ(closedatabases(), 1);
}

// ---- What a killed writer leaves -------------------------------------------------

namespace {

OUTING namedOuting(int i) {
    OUTING o{};
    std::snprintf(o.key, sizeof o.key, "HORSE%04d-20240101", i);
    return o;
}

int64_t outingRecords() { return platform::fileSize(racedb.outings) / int64_t(sizeof(OUTING)); }

// A set of the outings 0 to n-1, stored by key and committed.
void storeOutings(int n) {
    ASSERT_EQ(opendatabases(0), 1);
    for (int i = 0; i < n; i++) {
        OUTING o = namedOuting(i);
        ASSERT_GT(storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1), 0);
    }
    closedatabases();
}

} // namespace

// Records appended after the last commit (a writer killed before it) are cut
// off: at once by a process that opens the set, alone or shared; when
// another process uses the key file just then, before the next store.
TEST_F(RaceDatabases, RecordsPastTheLastCommitAreCutOff) {
    ASSERT_NO_FATAL_FAILURE(storeOutings(3));
    const int64_t committed = int64_t(testsupport::readFile(home / "dboutings").size());
    const std::string tail(sizeof(OUTING) * 3 / 2, '\xAB');
    auto killedwriter = [&] {
        testsupport::writeFile(home / "dboutings", testsupport::readFile(home / "dboutings") + tail);
    };

    killedwriter();
    ASSERT_EQ(opendatabases(0), 1);
    EXPECT_EQ(platform::fileSize(racedb.outings), committed);
    closedatabases();

    killedwriter();
    ASSERT_EQ(opendatabases(1), 1);
    EXPECT_EQ(platform::fileSize(racedb.outings), committed);
    closedatabases();

    killedwriter();
    const int reader = platform::openFile(kOutingsKeyFile, platform::kOpenRead);  // another process's read
    ASSERT_TRUE(platform::lockFile(reader, platform::kLockShared, false));
    ASSERT_EQ(opendatabases(1), 1);
    platform::unlockFile(reader);
    platform::closeFile(reader);
    EXPECT_EQ(platform::fileSize(racedb.outings), committed + int64_t(tail.size()));  // not waited for
    OUTING o = namedOuting(3);
    EXPECT_EQ(storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1), outingRecords());
    EXPECT_EQ(platform::fileSize(racedb.outings), committed + int64_t(sizeof(OUTING)));
}

// A data file written through a cursor without its data attached (so the
// committed length is not known) is never cut.
TEST_F(RaceDatabases, AnUnknownCommittedLengthCutsNothing) {
    ASSERT_EQ(opendatabases(0), 1);
    indexattachdata(racedb.outingskey, -1);
    OUTING o = namedOuting(1);
    // storebykey attaches its data file: insert the key by hand instead.
    const int64_t before = platform::fileSize(racedb.outings);
    ASSERT_TRUE(platform::writeAt(racedb.outings, &o, sizeof o, before) == int64_t(sizeof o));
    ASSERT_EQ(indexinsert(racedb.outingskey, o.key, int(std::strlen(o.key)),
                          uint32_t(before / int64_t(sizeof o) + 1), 0), 1);
    closedatabases();
    ASSERT_EQ(opendatabases(0), 1);
    EXPECT_EQ(platform::fileSize(racedb.outings), before + int64_t(sizeof o));
}

// A data file cut shorter than its key file's last commit (by a copy, a
// repair, a hand) fails the open, alone or shared, naming the file and the
// repair; the set is left closed. The database check opens it all the same,
// and a reader of the file by its path is told the same.
TEST_F(RaceDatabases, ADataFileShorterThanItsLastCommitFailsTheOpen) {
    const struct {
        const char* file;
        const char* name;
        int64_t cut;  // bytes off the end; -1 to nothing
    } cases[] = {
        {"dboutings", kOutingsFile, 1000},
        {"dbraces", kRacesFile, -1},
        {"dbworkouts", kWorkoutsFile, int64_t(sizeof(WORKOUT))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(deletedatabases(), 1);
        ASSERT_EQ(opendatabases(0), 1);
        for (int i = 0; i < 3; i++) {
            OUTING o = namedOuting(i);
            ASSERT_GT(storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1), 0);
            WORKOUT w{};
            std::snprintf(w.key, sizeof w.key, "HORSE%04d-20240101", i);
            ASSERT_GT(storebykey(racedb.workoutskey, racedb.workouts, sizeof w, w.key, &w, 1), 0);
        }
        closedatabases();
        const std::string path = home / c.file;
        const int64_t size = int64_t(std::filesystem::file_size(path));
        std::filesystem::resize_file(path, uintmax_t(c.cut < 0 ? 0 : size - c.cut));
        const std::string said = std::string(c.name) + kShortDataError;
        for (int shared : {0, 1}) {
            EXPECT_EQ(opendatabases(shared), 0) << shared;
            EXPECT_EQ(racedb.lasterror, said);
            EXPECT_LT(racedb.races, 0);
        }
        const int fd = platform::openFile(c.name, platform::kOpenRead);
        racedb.lasterror.clear();
        EXPECT_TRUE(shortdatafile(c.name, fd));
        EXPECT_EQ(racedb.lasterror, said);
        platform::closeFile(fd);
        racedb.opendamaged = true;
        EXPECT_EQ(opendatabases(1), 1);
        closedatabases();
        racedb.opendamaged = false;
        // The file is cut no further.
        EXPECT_EQ(int64_t(std::filesystem::file_size(path)), c.cut < 0 ? 0 : size - c.cut);
    }
    deletedatabases();
}

// Another process reading a key file (its shared lock keeps the exclusive
// one out) while the data file beside it is cut short: the open still fails
// naming the file, alone or shared.
TEST_F(RaceDatabases, AReaderOfTheKeyFileDoesNotHideAShortDataFile) {
    ASSERT_NO_FATAL_FAILURE(storeOutings(3));
    const std::string path = home / "dboutings";
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 100);
    Window reader([](Window& w) {
        const int fd = platform::openFile(kOutingsKeyFile, platform::kOpenRead);
        if (fd < 0 || !platform::lockFile(fd, platform::kLockShared, false)) return 2;
        w.tell('L');
        w.wait();
        return 0;
    });
    ASSERT_EQ(reader.heard(), 'L');
    for (int shared : {0, 1}) {
        EXPECT_EQ(opendatabases(shared), 0) << shared;
        EXPECT_EQ(racedb.lasterror, std::string(kOutingsFile) + kShortDataError) << shared;
        EXPECT_LT(racedb.races, 0);
    }
    reader.say('x');
    EXPECT_EQ(reader.finish(), 0);
    deletedatabases();
}

// A key file that names none of the records its data file holds (emptied,
// cut so that its tree cannot be walked whole, or made empty afresh) fails
// the open, alone or shared, naming the key file and the repair. The
// database check opens the set all the same and says which keys are lost.
TEST_F(RaceDatabases, AKeyFileThatLostItsRecordsFailsTheOpen) {
    const struct {
        const char* file;
        const char* name;
        const char* problem;  // the check's line
        int64_t keep;         // bytes kept; -1: half the file; -2: made empty afresh;
                              // -3: the root names a page past the end
    } cases[] = {
        {"dbraceskey", kRacesKeyFile, "races: the key file cannot be read whole, while the data file holds", 0},
        {"dboutingskey", kOutingsKeyFile, "outings: the key file cannot be read whole, while the data file holds", -1},
        {"dbworkoutskey", kWorkoutsKeyFile, "workouts: the key file names no record, while the data file holds", -2},
        {"dboutingskey", kOutingsKeyFile, "outings: the key file cannot be read whole, while the data file holds", -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(deletedatabases(), 1);
        ASSERT_NO_FATAL_FAILURE(storeOutings(300));
        std::map<std::string, uintmax_t> sizes;
        for (const char* data : {"dbraces", "dboutings", "dbworkouts"})
            sizes[data] = std::filesystem::file_size(home / data);
        const std::string path = home / c.file;
        if (c.keep == -2) {
            // Two bytes: the page size of a file whose header was never written.
            testsupport::writeFile(path, std::string("\x00\x02", 2));
        } else if (c.keep == -3) {
            // A commit cut off after it wrote the root, before the page the
            // root's new child was to be.
            std::string bytes = testsupport::readFile(path);
            auto* b = reinterpret_cast<uint8_t*>(bytes.data());
            ASSERT_GE(kf::rd16(b + 22), 2);  // the root is an inner page
            kf::wr32(b + size_t(kf::rd32(b + 2)) * 512, kf::rd32(b + 6) + 1);
            testsupport::writeFile(path, bytes);
        } else {
            const uintmax_t size = std::filesystem::file_size(path);
            std::filesystem::resize_file(path, c.keep < 0 ? size / 2 : uintmax_t(c.keep));
        }
        for (int shared : {0, 1}) {
            EXPECT_EQ(opendatabases(shared), 0) << shared;
            EXPECT_EQ(racedb.lasterror, std::string(c.name) + kLostKeysError) << shared;
            EXPECT_LT(racedb.races, 0);
        }
        racedb.opendamaged = true;
        ASSERT_EQ(opendatabases(1), 1);
        std::vector<std::string> problems;
        verifydatabases(problems);
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems[0].rfind(c.problem, 0), 0u) << problems[0];
        closedatabases();
        racedb.opendamaged = false;
        // No data file was cut.
        for (const char* data : {"dbraces", "dboutings", "dbworkouts"})
            EXPECT_EQ(std::filesystem::file_size(home / data), sizes.at(data)) << data;
    }
    deletedatabases();
}

// A writer killed after the first record of an empty data file and before
// its first key reached the disk: the set's creation killed after its
// sentinel, or the first commit into an emptied key file killed in its
// middle. The next open cuts the record no key names.
TEST_F(RaceDatabases, ARecordWrittenBeforeTheFirstKeyIsCutOff) {
    const struct {
        const char* what;
        bool diesincommit;
    } cases[] = {{"killed before the key file closed", false}, {"killed in the first commit", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(deletedatabases(), 1);
        ASSERT_EQ(createdatabases(), 1);
        for (const char* name : {kOutingsFile, kOutingsKeyFile})
            ASSERT_TRUE(platform::deleteFile(name));
        platform::deleteFile(std::string(kOutingsKeyFile) + kKeyCounterSuffix);
        Window writer([&c](Window&) {
            indexinit(0, 0);
            KeyCursor key = indexcreate(kOutingsKeyFile, nullptr, 512);
            const int fd = platform::openFile(kOutingsFile, platform::kOpenCreate);
            if (key == kNoCursor || fd < 0) return 2;
            if (c.diesincommit) {
                if (indexclose(key) != 1) return 3;
                key = indexopenshared(kOutingsKeyFile, nullptr);
                kf::gDieInCommit = true;  // the commit dies after its journal and one page
            }
            OUTING o = namedOuting(1);
            storebykey(key, fd, sizeof o, o.key, &o, 1);
            ::_exit(77);  // before the key file is closed
        });
        ASSERT_EQ(writer.finish(), 77);
        ASSERT_EQ(testsupport::readFile(home / "dboutings").size(), sizeof(OUTING));

        ASSERT_EQ(opendatabases(1), 1) << racedb.lasterror;
        EXPECT_EQ(platform::fileSize(racedb.outings), 0);
        OUTING o = namedOuting(2);
        EXPECT_EQ(storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1), 1);
        closedatabases();
    }
}

// A writer killed in the middle of a commit: keycheck sees the file as the
// next open will (its journal rolled back), and the open then rolls it back
// and cuts off the records of the lost batch.
TEST_F(RaceDatabases, AWriterKilledInItsCommitIsRolledBack) {
    ASSERT_NO_FATAL_FAILURE(storeOutings(5));
    const std::string keysBefore = testsupport::readFile(home / "dboutingskey");
    const int64_t dataBefore = int64_t(testsupport::readFile(home / "dboutings").size());

    Window writer([](Window&) {
        if (opendatabases(0) != 1) return 2;
        for (int i = 5; i < 400; i++) {
            OUTING o = namedOuting(i);
            if (storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1) <= 0) return 3;
        }
        kf::gDieInCommit = true;
        closedatabases();  // its commit dies after the journal and one page
        return 4;
    });
    ASSERT_EQ(writer.finish(), 77);
    ASSERT_TRUE(testsupport::exists(home / "dboutingskey-journal"));
    EXPECT_NE(testsupport::readFile(home / "dboutingskey"), keysBefore);

    KeyCheckReport report;
    EXPECT_TRUE(keycheck(kOutingsKeyFile, report)) << keycheckText(report);
    EXPECT_GT(report.journalPages, 0);
    EXPECT_EQ(report.entries, 6u);  // the sentinel and five
    EXPECT_NE(keycheckText(report).find("pending journal"), std::string::npos);

    ASSERT_EQ(opendatabases(0), 1);
    EXPECT_FALSE(testsupport::exists(home / "dboutingskey-journal"));
    EXPECT_EQ(platform::fileSize(racedb.outings), dataBefore);
    closedatabases();
    EXPECT_EQ(testsupport::readFile(home / "dboutingskey").substr(0, keysBefore.size()), keysBefore);
}

// A writer killed in the middle of a commit whose journal is then lost (a
// home copied without it): the tree may hold part of the batch, and the
// outing file holds records no key names, which a conversion run again would
// store a second time and a pass over the file would count. The open, alone
// or shared, a reader of the data file and the check say so, naming both
// files and the repair; the repair makes the keys anew from the records,
// after which the set is sound and a second repair has nothing to mend.
TEST_F(RaceDatabases, ACommitCutOffWhoseJournalIsLostIsSaidUntilRepaired) {
    const struct {
        const char* what;
        int die;
    } cases[] = {{"killed after one page", kf::kDieAfterPage}, {"killed before its pages", kf::kDieBeforePages}};
    const std::string line = std::string(kOutingsKeyFile) + kCutCommitError + kOutingsFile + kCutCommitErrorEnd;
    auto contains = [](const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(deletedatabases(), 1);
        ASSERT_NO_FATAL_FAILURE(storeOutings(5));
        Window writer([&c](Window&) {
            if (opendatabases(0) != 1) return 2;
            for (int i = 5; i < 400; i++) {
                OUTING o = namedOuting(i);
                if (storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1) <= 0) return 3;
            }
            kf::gDieInCommit = c.die;
            closedatabases();  // its commit dies after the journal
            return 4;
        });
        ASSERT_EQ(writer.finish(), 77);
        ASSERT_TRUE(std::filesystem::remove(home / "dboutingskey-journal"));

        for (int shared : {1, 0}) {
            EXPECT_EQ(opendatabases(shared), 0);
            EXPECT_EQ(racedb.lasterror, line);
        }
        const int fd = platform::openFile(kOutingsFile, platform::kOpenRead);
        EXPECT_TRUE(shortdatafile(kOutingsFile, fd));
        EXPECT_EQ(racedb.lasterror, line);
        platform::closeFile(fd);

        std::vector<std::string> problems;
        racedb.opendamaged = true;
        ASSERT_EQ(opendatabases(1), 1) << racedb.lasterror;
        verifydatabases(problems, true);
        closedatabases();
        racedb.opendamaged = false;
        EXPECT_TRUE(contains(problems, "outings: " + std::string(kOutingsKeyFile) + " lost the journal"));

        std::vector<std::string> said;
        ASSERT_EQ(repairdatabases(said), 1) << racedb.lasterror;
        EXPECT_TRUE(contains(said, "outings: the key file lost the journal of a change cut off in its middle"));
        ASSERT_EQ(opendatabases(1), 1) << racedb.lasterror;
        problems.clear();
        verifydatabases(problems, true);
        EXPECT_TRUE(problems.empty()) << problems.front();
        // Every outing the file holds is named, each once.
        const int64_t records = outingRecords();
        closedatabases();
        EXPECT_EQ(int64_t(keysOf(kOutingsKeyFile).size()), records);
        said.clear();
        ASSERT_EQ(repairdatabases(said), 1);
        EXPECT_TRUE(contains(said, "outings: nothing to mend"));
    }
}

// A live writer's commits, each marking its pages while its journal is out,
// are never taken for a commit cut off: windows opening the set beside it
// open it every time, and so does the data file's reader.
TEST_F(RaceDatabases, ALiveWritersCommitIsNotTakenForOneCutOff) {
    ASSERT_NO_FATAL_FAILURE(storeOutings(1));
    Window writer([](Window& w) {
        if (opendatabases(1) != 1) return 2;
        w.tell('r');
        for (int i = 1; i < 1500; i++) {
            OUTING o = namedOuting(i);
            if (storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1) <= 0) return 3;
        }
        closedatabases();
        return 0;
    });
    ASSERT_EQ(writer.heard(), 'r');
    int opens = 0, status = 0;
    while (::waitpid(writer.pid, &status, WNOHANG) == 0) {
        ASSERT_EQ(opendatabases(1), 1) << racedb.lasterror;
        EXPECT_FALSE(shortdatafile(kOutingsFile, racedb.outings)) << racedb.lasterror;
        closedatabases();
        opens++;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GT(opens, 0);
}

// Writers storing outings killed at random moments, sharing the set or
// holding it alone, one record a unit or many under a hold: afterwards the
// set is sound, every key names its own record, and from the next open on
// (shared, as the database check opens it) the outing file holds no record
// that no key names.
void storeKillRounds(bool alone, int rounds) {
    testsupport::TempHome home;
    racedb = RACEDB{};
    ASSERT_EQ(opendatabases(1), 1);
    closedatabases();
    std::mt19937 rng(alone ? 11 : 12);
    int strays = 0;
    for (int round = 0; round < rounds; round++) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            racedb = RACEDB{};
            if (opendatabases(alone ? 0 : 1) != 1) ::_exit(2);
            STORERUN run(racedb.outingskey);
            for (int i = 0;; i++) {
                OUTING o = namedOuting(round * 100000 + i);
                const int64_t stored = round % 2 == 0
                                           ? storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1)
                                           : run.store(racedb.outings, sizeof o, o.key, &o, 1);
                if (stored <= 0) ::_exit(3);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 60));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << WEXITSTATUS(status);

        racedb = RACEDB{};
        ASSERT_EQ(opendatabases(1), 1);
        auto keys = [] {
            int64_t n = 0;
            uint32_t recno;
            for (int rc = indexfirst(racedb.outingskey, recno); rc == kKeyPositioned;
                 rc = indexnext(racedb.outingskey, recno))
                n++;
            return n;
        };
        strays = int(outingRecords() - keys());
        ASSERT_EQ(strays, 0) << "round " << round << ", after the open";
        OUTING o = namedOuting(9000000 + round);
        ASSERT_GT(storebykey(racedb.outingskey, racedb.outings, sizeof o, o.key, &o, 1), 0);
        std::vector<std::string> problems;
        ASSERT_GT(verifydatabases(problems), 0);
        ASSERT_TRUE(problems.empty()) << "round " << round << ": " << problems.front();
        strays = int(outingRecords() - keys());
        ASSERT_EQ(strays, 0) << "round " << round << ", after a store";
        closedatabases();
        storetest::checkKeyFiles();
    }
}

TEST(StoreCrash, SharedWritersKilledManyTimes) { storeKillRounds(false, 15); }

TEST(StoreCrash, ExclusiveWritersKilledManyTimes) { storeKillRounds(true, 15); }
