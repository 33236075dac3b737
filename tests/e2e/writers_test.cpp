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
#include "tools/drfgen/drfgen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kRunLimitMs = 120000;

// A program file of ten races of ten starters at a track, each starter with
// ten past races and six workouts under names of its own: enough records
// that two converters write at the same time for a while.
std::string card(const std::string& track) {
    std::string d;
    for (int r = 1; r <= 10; r++) {
        d += "race track=\"" + track + "\" date=\"20250105\" number=" + std::to_string(r) +
             " distance=1320 surface=\"D\" type=\"C\" agesex=\"BUM\" purse=25000\n";
        for (int s = 1; s <= 10; s++) {
            const std::string name = track + " " + char('A' + r) + char('A' + s) + " STAR";
            d += "starter post=" + std::to_string(s) + " name=\"" + name + "\" program=\"" +
                 std::to_string(s) + "\" weight=120\n";
            for (int o = 1; o <= 10; o++)
                d += "outing date=\"2024" + std::string(o < 10 ? "0" : "") + std::to_string(o) +
                     "15\" track=\"" + track + "\" race=" + std::to_string(r) +
                     " distance=1320 surface=\"D\" fieldsize=10 post=" + std::to_string(s) +
                     " start=1 call1=1 call2=1 stretch=1 finish=" + std::to_string(s) +
                     " time1=22.40 time2=45.90 final=70.60 frac0=22.40 frac2=45.90\n";
            for (int w = 1; w <= 6; w++)
                d += "workout date=\"202412" + std::to_string(10 + w) + "\" time=48.20 track=\"" + track +
                     "\" distance=880 condition=\"ft\" text=\"B\" course=\"D\"\n";
        }
    }
    drfgen::DRFFILES files;
    std::string error;
    EXPECT_TRUE(drfgen::generate(d, files, error)) << error;
    return files.drf;
}

TEST(TwoWriters, ConvertersBesideAReaderKeepEveryKeyOnItsRecord) {
    testsupport::TempHome home;
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    for (const char* track : {"AQU", "GPX", "PEN"})
        testsupport::writeFile(home / ("inpfiles/" + std::string(track) + "0105.DRF"), card(track));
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
