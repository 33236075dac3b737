// The long passes, one after another as a nightly run makes them, over a
// small generated database with awkward records mixed in: after each pass
// the files it changes must hold exactly the bytes pinned below, and the
// files it does not change must be as they were. The sums were taken from
// the passes as first written (record by record through the key files), so
// a faster pass has to give the very same records.
//
// A deliberate change of what a pass computes (or of fixturegen) changes
// the sums: run with TORVANE_PRINT_PASSSUMS=1 to print the table anew, and
// look at why each line changed before pinning it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/calcdata.h"
#include "engine/calcjob.h"
#include "engine/charterrors.h"
#include "engine/createcalcdata.h"
#include "engine/createpars.h"
#include "engine/efficiency.h"
#include "engine/jocktrainer.h"
#include "engine/raceimage.h"
#include "engine/ratingpars.h"
#include "engine/ratings.h"
#include "engine/recalc.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

using namespace engine;

namespace {

struct SUM {
    uint64_t h = 1469598103934665603ull;  // FNV-1a, 64 bits
    void add(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    }
    std::string text() const {
        char out[20];
        std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
        return out;
    }
};

// What each pass may change. "jocktrainer" is the key list of
// "dbjocktrainer" with its record numbers (not the key file's bytes, which
// belong to the key-file library), "image" the race image a pass leaves.
const char* const kWatched[] = {"dbraces",        "dboutings",         "dbworkouts",
                                "alltracksdata.fil", "alltrackstsidata.fil", "efficiency.fil",
                                "distribution.fil",  "daltcharterrors.txt", "jocktrainer",
                                "image"};

struct PINNED {
    const char* step;
    const char* what;
    const char* sum;
};
// clang-format off
const PINNED kPinned[] = {
    {"createpars", "alltracksdata.fil", "f527f0a8b0216ad4"},
    {"createpars", "alltrackstsidata.fil", "d71a6076fb44faa9"},
    {"createratingpars", "alltracksdata.fil", "49e0de42b308745f"},
    {"updateclassratings", "dboutings", "cedaa6d9282e3dd2"},
    {"updateraceratings", "dbraces", "ad0c9bd04a798245"},
    {"updateoutingratings", "dboutings", "1ab403645870e5bb"},
    {"createefficiency", "efficiency.fil", "f4a7f9125ed670ef"},
    {"createefficiency", "distribution.fil", "41319ad3ec57eaef"},
    {"createcalcdata", "dboutings", "3798fad0b67e6819"},
    {"createcalcdata", "daltcharterrors.txt", "7c9d01ca751dbc0e"},
    {"buildjocktrainer", "dbraces", "d2e89f2664a222b1"},
    {"buildjocktrainer", "jocktrainer", "43d2f777155a3df7 6763"},
    {"buildjocktrainer", "image", "e080aca26f6b0af8"},
    {"recalcentries", "dbraces", "218de5758d4c2c72"},
    {"recalcentries", "image", "e7bc489205ca07c7"},
    {"updateraceratings again", "dbraces", "143627b2936355a5"},
    {"buildjocktrainer again", "image", "d0d0c8da831216fa"},
    {"recalcentries again", "dbraces", "daa22b700c7d700b"},
    {"recalcentries again", "image", "e7bc489205ca07c7"},
    {"createefficiency again", "efficiency.fil", "e455cc70af143cb9"},
    {"createefficiency again", "distribution.fil", "2932d443157f93af"},
    {"createcalcdata again", "dboutings", "326bcde6d90476bd"},
    {"createcalcdata again", "daltcharterrors.txt", "80c22650f041e428"},
    {"createefficiency third", "efficiency.fil", "4918e7d39ff543cf"},
    {"createefficiency third", "distribution.fil", "f8808ac65030ba1d"},
};
// clang-format on

class PassSums : public ::testing::Test {
protected:
    testsupport::TempHome home;
    platform::TestClock clock{1685577600};  // 2023-06-01: the default years reach 2022

    void SetUp() override {
        platform::setClock(&clock);
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        resetracestate();
        clearcalcdata();
        calcjob = CALCJOB{};
        calccalls = CALCCALLS{};
        longjob = LONGJOBDISPLAY{};
        platform::batchflag = 1;
        fixturegen::FIXTURESPEC spec;
        spec.races = 400;
        spec.tracks = 3;
        spec.seed = 5;
        spec.calcdata = false;
        fixturegen::FIXTURESUMMARY summary;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        awkward();
        ASSERT_EQ(store::opendatabases(1), 1);
        store::racedb.rebuilt = 0;
    }
    void TearDown() override {
        platform::batchflag = 0;
        store::closedatabases();
        closechartlog();
        calccalls = CALCCALLS{};
        resetracestate();
        clearcalcdata();
        platform::setClock(nullptr);
    }

    // Records the generator never makes: races without a result, a key or a
    // distance, riders and trainers whose names key oddly or not at all, one
    // person in two seats, stale statistics; outings without the chart flag,
    // with a data status, a lone "G", a short distance, no finish.
    void awkward() {
        std::string keyless;
        int fd = platform::openFile(store::kRacesFile, platform::kOpenExisting);
        ASSERT_GE(fd, 0);
        const int64_t races = platform::fileSize(fd) / int64_t(sizeof(store::RACE));
        for (int64_t n = 2; n <= races; n++) {
            store::RACE r;
            const int64_t at = (n - 1) * int64_t(sizeof r);
            ASSERT_EQ(platform::readAt(fd, &r, sizeof r, at), int64_t(sizeof r));
            if (n % 23 == 0) r.trailer.finaltime = 0;
            if (n % 43 == 0) r.header.distance = 0;
            if (n == 57) {
                // A race record no key names, holding no key.
                keyless = std::string(r.header.key, strnlen(r.header.key, sizeof r.header.key));
                std::memset(r.header.key, 0, sizeof r.header.key);
            }
            if (n % 31 == 0) {
                store::setfield(r.animal[0].jockey, "o'Brien, J.-P.");
                store::setfield(r.animal[1].trainer, "-HOLD");
                store::setfield(r.animal[2].jockey, "lower case");
            }
            if (n % 37 == 0) {
                std::memcpy(r.animal[1].trainer, r.animal[0].trainer, sizeof r.animal[1].trainer);
                std::memcpy(r.animal[2].jockey, r.animal[0].trainer, sizeof r.animal[2].jockey);
            }
            if (n % 19 == 0) {
                r.animal[3].jockeyshare = 12.5f;
                r.animal[4].trainerthisyear[store::kWins] = 77;
            }
            ASSERT_EQ(platform::writeAt(fd, &r, sizeof r, at), int64_t(sizeof r));
        }
        platform::closeFile(fd);
        ASSERT_EQ(store::opendatabases(1), 1);
        ASSERT_EQ(store::indexdelete(store::racedb.raceskey, keyless.data(), int(keyless.size()), 57), 1);
        store::closedatabases();

        fd = platform::openFile(store::kOutingsFile, platform::kOpenExisting);
        ASSERT_GE(fd, 0);
        const int64_t outings = platform::fileSize(fd) / int64_t(sizeof(store::OUTING));
        for (int64_t n = 2; n <= outings; n++) {
            store::OUTING o;
            const int64_t at = (n - 1) * int64_t(sizeof o);
            ASSERT_EQ(platform::readAt(fd, &o, sizeof o, at), int64_t(sizeof o));
            if (n % 17 == 0) o.chart = 0;
            if (n % 29 == 0) o.status = 2;
            if (n % 41 == 0) std::memcpy(o.racetype, "G ", 2);
            if (n % 47 == 0) o.distance = 700;
            if (n % 53 == 0) o.position[store::kCallFinish] = 0;
            ASSERT_EQ(platform::writeAt(fd, &o, sizeof o, at), int64_t(sizeof o));
        }
        platform::closeFile(fd);
    }

    std::string filesum(const char* name) {
        if (!testsupport::exists(home / name)) return "missing";
        std::string bytes = testsupport::readFile(home / name);
        SUM s;
        s.add(bytes.data(), bytes.size());
        return s.text();
    }
    std::string jocktrainersum() {
        if (!platform::fileExists(store::kJockTrainerFile)) return "missing";
        char key[store::kKeyWorkArea];
        SUM s;
        int64_t keys = 0;
        if (store::keyrec.walkcursor != store::kNoCursor)
            store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0);
        for (int64_t recno = store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0);
             recno > 0; recno = store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 1)) {
            s.add(key, std::strlen(key) + 1);
            s.add(&recno, sizeof recno);
            keys++;
        }
        store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0);
        return s.text() + " " + std::to_string(keys);
    }
    std::string imagesum() {
        const store::RACEIMAGE& image = racestate.image;
        SUM s;
        s.add(&image.header, sizeof image.header);
        for (int i = 0; i < racestate.imageblocks && i < store::kSlots; i++)
            s.add(&image.horse[i], sizeof image.horse[i]);
        s.add(&image.trailer, sizeof image.trailer);
        s.add(&racestate.imageblocks, sizeof racestate.imageblocks);
        return s.text();
    }
    std::map<std::string, std::string> sums() {
        std::map<std::string, std::string> out;
        for (const char* what : kWatched) {
            const std::string w = what;
            out[w] = w == "jocktrainer" ? jocktrainersum() : w == "image" ? imagesum() : filesum(what);
        }
        return out;
    }
};

TEST_F(PassSums, EachPassGivesThePinnedRecords) {
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"createpars", [] { EXPECT_EQ(createpars(), 1); }},
        {"createratingpars", [] { EXPECT_EQ(createratingpars(), 1); }},
        {"updateclassratings", [] { EXPECT_EQ(updateclassratings(), 1); }},
        {"updateraceratings", [] { updateraceratings(1); }},
        {"updateoutingratings", [] { updateoutingratings(); }},
        {"createefficiency", [] { EXPECT_EQ(createefficiency(), 1); }},
        {"createcalcdata", [] {
             EXPECT_EQ(createcalcdata(), 1);
             closechartlog();
         }},
        {"buildjocktrainer", [] { buildjocktrainer(); }},
        {"recalcentries", [] {
             ASSERT_EQ(loadcalcdata(), 1);
             recalcentries();
         }},
        // Again over records the passes above have changed.
        {"updateraceratings again", [] { updateraceratings(1); }},
        {"buildjocktrainer again", [] { buildjocktrainer(); }},
        {"recalcentries again", [] { recalcentries(); }},
        // The calculated data built again from the same outings: the second
        // time the figures still move (the pace-figure copies take the pace
        // percentiles the first left, and the distributions count the
        // figures of the speeds the first worked out again in place of the
        // generator's); the third time no outing changes.
        {"createefficiency again", [] { EXPECT_EQ(createefficiency(), 1); }},
        {"createcalcdata again", [] {
             EXPECT_EQ(createcalcdata(), 1);
             closechartlog();
         }},
        {"createefficiency third", [] { EXPECT_EQ(createefficiency(), 1); }},
        {"createcalcdata third", [] {
             EXPECT_EQ(createcalcdata(), 1);
             closechartlog();
         }},
    };
    const bool print = std::getenv("TORVANE_PRINT_PASSSUMS") != nullptr;
    std::map<std::string, std::string> before = sums();
    for (const auto& [step, run] : steps) {
        run();
        EXPECT_TRUE(calcjob.lasterror.empty()) << step << ": " << calcjob.lasterror;
        std::map<std::string, std::string> after = sums();
        for (const char* what : kWatched) {
            const PINNED* pin = nullptr;
            for (const PINNED& p : kPinned)
                if (std::strcmp(p.step, step) == 0 && std::strcmp(p.what, what) == 0) pin = &p;
            if (print && after[what] != before[what])
                std::printf("    {\"%s\", \"%s\", \"%s\"},\n", step, what, after[what].c_str());
            if (pin)
                EXPECT_EQ(after[what], pin->sum) << step << " changed " << what << " otherwise";
            else
                EXPECT_EQ(after[what], before[what]) << step << " changed " << what;
        }
        before = after;
    }
    store::closedatabases();
    storetest::checkKeyFiles(false);  // race 57 lost its key text on purpose
}

} // namespace
