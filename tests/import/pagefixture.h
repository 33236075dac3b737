// The set-up the page-import tests (charts, entries, workouts) share: a
// temporary home with the race databases open and the chart log closed, and,
// after each test, the databases closed and their key files checked. The
// chart-page fixture adds the end-of-race hook, one page name, track and date,
// and the import of a page pagegen makes from a description, from
// "\torvroot\charts".
#pragma once

#include "engine/charterrors.h"
#include "import/html/chart.h"
#include "import/html/importpage.h"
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
#include <memory>
#include <string>
#include <vector>

namespace pagetest {

// The bytes of the page pagegen makes of the description.
inline std::string made(const std::string& description) {
    pagegen::PAGEFILE page;
    std::string error;
    EXPECT_TRUE(pagegen::generate(description, page, error)) << error;
    return page.bytes;
}

// Every race the end-of-race hook was given, copied whole: the hook a chart
// test sets is `record`.
inline std::vector<std::unique_ptr<importer::CHARTRACE>> seen;
inline void record(const importer::CHARTRACE& w) { seen.push_back(std::make_unique<importer::CHARTRACE>(w)); }

// A fixed text field of n bytes up to its first NUL.
inline std::string fieldstring(const void* field, size_t n) {
    const char* text = static_cast<const char*>(field);
    return std::string(text, strnlen(text, n));
}

// The names and program numbers ("NAME#1A") of a race's filled starter slots.
inline std::vector<std::string> slotnames(const store::RACE& race) {
    std::vector<std::string> names;
    for (const store::ANIMAL& a : race.animal)
        if (a.name[0])
            names.push_back(fieldstring(a.name, sizeof a.name) + "#" + fieldstring(a.program, sizeof a.program));
    return names;
}

// The first n finish places of a race's trailer.
inline std::vector<int> finishes(const store::RACE& race, int n) {
    return std::vector<int>(race.trailer.finish, race.trailer.finish + n);
}

class PageImportTest : public ::testing::Test {
protected:
    testsupport::TempHome home;

    // Import state and chart log afresh, the databases open.
    void SetUp() override {
        importer::resetimportstate();
        engine::closechartlog();
        ASSERT_EQ(store::opendatabases(0), 1) << store::racedb.lasterror;
    }
    void TearDown() override {
        store::closedatabases();
        engine::closechartlog();
        importer::resetimportstate();
        storetest::checkKeyFiles();
    }
    std::string log() const { return testsupport::readFile(home / "daltcharterrors.txt"); }
};

class ChartImportTest : public PageImportTest {
protected:
    // The page's file name, its track and its date (YYYYMMDD).
    ChartImportTest(const char* name, const char* track, const char* date)
        : name(name), track(track), date(date) {}

    static constexpr const char* kChartsFolder = "\\torvroot\\charts";
    const char* name;
    const char* track;
    const char* date;

    // The test sets importer::chartraceend after SetUp; it is cleared here.
    void TearDown() override {
        importer::chartraceend = nullptr;
        PageImportTest::TearDown();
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
        EXPECT_EQ(importer::importpage(importer::describepage(kChartsFolder, name)), 1);
        engine::closechartlog();
    }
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

} // namespace pagetest
