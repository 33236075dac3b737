// Two converters writing one database set at once, beside a reader: every
// key must still name its own record afterwards.
#include "import/waitconverter.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "store/keycheck.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kRunLimitMs = 120000;

std::string vendorfile(const char* name) {
    return testsupport::readFile(std::string(TORVANE_SHARED_DATA) + "/drf/" + name);
}

TEST(TwoWriters, ConvertersBesideAReaderKeepEveryKeyOnItsRecord) {
    testsupport::TempHome home;
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    for (const char* name : {"AQU1228.DRF", "GPX1224.DRF", "PEN0821.DRF"})
        testsupport::writeFile(home / (std::string("inpfiles/") + name), vendorfile(name));
    // The reader holds the set shared, so each converter opens it shared too
    // and the two write at the same time.
    ASSERT_EQ(store::opendatabases(1), 1) << store::racedb.lasterror;
    const std::vector<std::string> patterns = {"\\torvroot\\inpfiles\\AQU*.DRF",
                                               "\\torvroot\\inpfiles\\GPX*.DRF",
                                               "\\torvroot\\inpfiles\\PEN*.DRF"};
    std::vector<int> pids;
    for (const auto& p : patterns)
        pids.push_back(platform::spawnProcess({importer::converterprogram(), p, "0"}));
    // Meanwhile the reader walks the races again and again.
    char key[store::kKeyWorkArea];
    int walks = 0;
    std::vector<int> codes(pids.size(), -1);
    std::vector<bool> ended(pids.size(), false);
    const int64_t until = platform::nowMs() + kRunLimitMs;
    for (size_t left = pids.size(); left > 0 && platform::nowMs() < until;) {
        for (int64_t n = store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 0); n > 0;
             n = store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 1)) {
        }
        store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 0);
        walks++;
        for (size_t i = 0; i < pids.size(); i++)
            if (!ended[i] && platform::waitProcess(pids[i], 0, codes[i])) {
                ended[i] = true;
                left--;
            }
    }
    for (size_t i = 0; i < pids.size(); i++) {
        ASSERT_TRUE(ended[i]) << "converter " << i << " did not end";
        EXPECT_EQ(codes[i], 0) << testsupport::readFile(home / "filesconverted.txt");
    }
    EXPECT_GT(walks, 0);

    std::vector<std::string> problems;
    const int64_t checked = store::verifydatabases(problems);
    store::closedatabases();
    EXPECT_GT(checked, 1000);
    EXPECT_TRUE(problems.empty()) << problems.size() << " keys name a wrong record, first: "
                                  << problems.front();
    for (const char* file : {"dbraceskey", "dboutingskey", "dbworkoutskey"}) {
        store::KeyCheckReport report;
        EXPECT_TRUE(store::keycheck(home / file, report)) << file << ": " << store::keycheckText(report);
    }
}

} // namespace
