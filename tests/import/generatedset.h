// The set-up the card and history import tests share: a home with a
// generated database of two tracks (ALB and BTP, from 2022-01-01 on),
// opened alone with the track list loaded, as the importers expect it; each
// test ends with the key-file checker.
#pragma once

#include "engine/charterrors.h"
#include "import/importstate.h"
#include "store/racedb.h"
#include "store/tracklist.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace importtest {

class GeneratedSetTest : public ::testing::Test {
public:
    testsupport::TempHome home;

    // The races generated, spread over the two tracks day by day.
    explicit GeneratedSetTest(int races) : races(races) {}

    void SetUp() override {
        importer::resetimportstate();
        fixturegen::FIXTURESPEC spec;
        spec.races = races;
        spec.tracks = 2;
        spec.calcdata = false;
        fixturegen::FIXTURESUMMARY summary;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        ASSERT_EQ(summary.tracks, (std::vector<std::string>{"ALB", "BTP"}));
        open();
    }
    void TearDown() override {
        store::closedatabases();
        engine::closechartlog();
        importer::resetimportstate();
        storetest::checkKeyFiles();
    }
    void open() {
        ASSERT_EQ(store::opendatabases(0), 1) << store::racedb.lasterror;
        store::tracklist(0, {}, 0);
    }
    // Empty databases, for a file imported into nothing.
    void fresh() {
        store::closedatabases();
        store::deletedatabases();
        open();
    }

private:
    int races;
};

} // namespace importtest
