// The generated card the script tests share: 40 races at one track, four
// outings a horse, made into the home folder in use.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "store/keyrec.h"
#include "store/racedb.h"
#include "tools/fixturegen/fixturegen.h"

namespace scripttest {

// Makes the databases and gives the first card's track and date.
inline void makecard(std::string& track, std::string& date) {
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    fixturegen::FIXTURESPEC spec;
    spec.races = 40;
    spec.tracks = 1;
    spec.runsperhorse = 4;
    fixturegen::FIXTURESUMMARY summary;
    std::string error;
    ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
    track = summary.tracks.at(0);
    date = summary.firstdate;
}

} // namespace scripttest
