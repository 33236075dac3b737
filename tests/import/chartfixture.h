// The set-up the chart-page tests share: a temporary home with the race
// databases open and the chart log closed, an end-of-race hook the test sets,
// and, after each test, the databases closed and their key files checked.
// One page name, track and date per fixture; pages are made by pagegen from
// a description and imported from "\torvroot\charts".
#pragma once

#include "engine/charterrors.h"
#include "import/html/chart.h"
#include "import/html/page.h"
#include "import/importstate.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/pagegen/pagegen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace charttest {

class ChartImportTest : public ::testing::Test {
protected:
    // The page's file name, its track and its date (YYYYMMDD).
    ChartImportTest(const char* name, const char* track, const char* date)
        : name(name), track(track), date(date) {}

    static constexpr const char* kChartsFolder = "\\torvroot\\charts";
    const char* name;
    const char* track;
    const char* date;
    testsupport::TempHome home;

    // Import state and chart log afresh, the databases open; the test sets
    // importer::chartraceend after.
    void SetUp() override {
        importer::resetimportstate();
        engine::closechartlog();
        ASSERT_EQ(store::opendatabases(0), 1) << store::racedb.lasterror;
    }
    void TearDown() override {
        importer::chartraceend = nullptr;
        store::closedatabases();
        engine::closechartlog();
        importer::resetimportstate();
        storetest::checkKeyFiles();
    }
    // Makes the page of the description (with `samename`, it must be given
    // the fixture's name), writes it into the charts folder under the
    // fixture's name and imports it.
    void importdescribed(const std::string& description, bool samename) {
        pagegen::PAGEFILE page;
        std::string error;
        ASSERT_TRUE(pagegen::generate(description, page, error)) << error;
        if (samename) {
            ASSERT_EQ(page.name, name);
        }
        platform::makeFolder(kChartsFolder);
        testsupport::writeFile(home / (std::string("charts/") + name), page.bytes);
        std::vector<char> buffer(size_t(importer::kPageBytes), '\0');
        std::memcpy(buffer.data(), name, std::strlen(name));
        std::FILE* card = nullptr;
        EXPECT_EQ(importer::importchart(buffer.data(), kChartsFolder, track, date, "", card), 1);
        engine::closechartlog();
    }
    std::string log() const { return testsupport::readFile(home / "daltcharterrors.txt"); }
    // The stored race of this track and date, and a horse's stored outing
    // of the date.
    bool storedrace(int number, store::RACE& race) const {
        store::RACEKEY key;
        store::makeracekey(key, track, date, number);
        const store::RACEDB& db = store::racedb;
        return store::readbykey(db.raceskey, db.races, sizeof race, key, &race, 1) == 1;
    }
    bool storedouting(const char* horse, store::OUTING& o) const {
        char key[store::kKeyWorkArea];
        const std::string d(date);
        store::makeoutingkey(key, sizeof key, horse,
                             store::packdate(std::stoi(d.substr(0, 4)), std::stoi(d.substr(4, 2)),
                                             std::stoi(d.substr(6, 2))));
        const store::RACEDB& db = store::racedb;
        return store::readbykey(db.outingskey, db.outings, sizeof o, key, &o, 1) == 1;
    }
};

} // namespace charttest
