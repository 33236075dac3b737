// A temporary home with the race databases open for the converter, and
// readers of what a conversion stored.
#pragma once

#include "converter/convdb.h"
#include "converter/convertdrf.h"
#include "converter/convstate.h"
#include "converter/trouble.h"
#include "engine/calcdata.h"
#include "platform/files.h"
#include "store/keycheck.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/tracklist.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/drfgen/drfgen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace convtest {

// Gives each test a fresh temporary home with the converter's race databases open and a log file
// the test can read back. SetUp clears the converter state, the calculated data and the race
// database before opening, so nothing from an earlier test reaches the next one. The helpers write
// generated card files, run a conversion, and read back what it stored, either by key or by
// walking a key file. TearDown closes the databases and checks that the key files still match
// their records.
class ConvFixture : public ::testing::Test {
protected:
    testsupport::TempHome home;

    void SetUp() override {
        converter::resetconvstate();
        engine::clearcalcdata();
        store::racedb = store::RACEDB{};
        // ASSERT stops the test here if opening fails, and prints the database's last error with
        // it.
        ASSERT_EQ(converter::convopendbs(0), 1) << store::racedb.lasterror;
        logpath = home / "convlog.txt";
        // "w+" empties any earlier log and leaves the file open for reading back through log().
        converter::convstate.log = std::fopen(logpath.c_str(), "w+");
    }

    void TearDown() override {
        converter::convclosedbs();
        converter::resetconvstate();
        // Whatever a conversion did, the key files stay whole and every key
        // names its own record.
        storetest::checkKeyFiles();
    }

    std::string logpath;
    // Flushes first, because lines still held in the stream's buffer would otherwise be missing
    // from the text read back.
    std::string log() {
        std::fflush(converter::convstate.log);
        return testsupport::readFile(logpath);
    }

    // Writes the files of a description under the given logical folder
    // ("inpfiles") and base name; gives the logical path of the ".DRF".
    std::string writefiles(const std::string& description, const std::string& base = "TST01012025",
                           const std::string& folder = "inpfiles") {
        drfgen::DRFFILES files;
        std::string error;
        // EXPECT rather than ASSERT: a failed generation is reported, and the files are still
        // written from whatever was filled in.
        EXPECT_TRUE(drfgen::generate(description, files, error)) << error;
        testsupport::writeFile(home / (folder + "/" + base + ".DRF"), files.drf);
        // An XRD file is written only when the description produced one.
        if (!files.xrd.empty()) testsupport::writeFile(home / (folder + "/" + base + ".XRD"), files.xrd);
        return "\\torvroot\\" + folder + "\\" + base + ".drf";
    }

    int convert(const std::string& description, const std::string& base = "TST01012025",
                const std::string& folder = "inpfiles") {
        std::string path = writefiles(description, base, folder);
        return converter::convertdrf(path);
    }

    // True only when readbykey reports exactly one record read into race.
    static bool readrace(const std::string& key, store::RACE& race) {
        return store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof race, key.c_str(),
                                &race, 1) == 1;
    }
    static bool readouting(const std::string& name, const char* date, store::OUTING& o) {
        char key[store::kKeyArea];
        int32_t packed = 0;
        // Returns false when the date text does not pack or no key can be built from the name and
        // packed date.
        if (!store::packdatetext(date, packed) || !store::makeoutingkey(key, sizeof key, name, packed))
            return false;
        return store::readbykey(store::racedb.outingskey, store::racedb.outings, sizeof o, key, &o, 1) == 1;
    }
    // Builds its key the same way as readouting but reads from the workout key file and records.
    static bool readworkout(const std::string& name, const char* date, store::WORKOUT& w) {
        char key[store::kKeyArea];
        int32_t packed = 0;
        if (!store::packdatetext(date, packed) || !store::makeoutingkey(key, sizeof key, name, packed))
            return false;
        return store::readbykey(store::racedb.workoutskey, store::racedb.workouts, sizeof w, key, &w, 1) == 1;
    }
    // The keys of a key file, the sentinel left out.
    static std::vector<std::string> keys(const char* keyfile) {
        std::vector<std::string> out;
        char buf[64];
        // Mode 0 starts the walk and mode 1 continues it for as long as the result is positive.
        for (int64_t r = store::walkindexkeys(buf, sizeof buf, keyfile, 0); r > 0;
             r = store::walkindexkeys(buf, sizeof buf, keyfile, 1))
            if (std::string(buf) != store::kSentinelKey) out.push_back(buf);
        // Calls once more in the starting mode after the loop, so the walk is back where it began
        // for the next caller.
        store::walkindexkeys(buf, sizeof buf, keyfile, 0);
        return out;
    }
    static int countprefix(const char* keyfile, const std::string& prefix) {
        int n = 0;
        // rfind(prefix, 0) == 0 tests whether the key begins with prefix. For keys "AQU1" and
        // "AQX" with prefix "AQU" the count is 1, and an empty prefix counts every key.
        for (const std::string& k : keys(keyfile)) n += k.rfind(prefix, 0) == 0;
        return n;
    }
};

} // namespace convtest
