// The generated card the script tests share: 40 races at one track (or a
// few), four outings a horse, made into the home folder in use.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/keyrec.h"
#include "store/racedb.h"
#include "tools/fixturegen/fixturegen.h"

namespace scripttest {

// Makes the databases with `tracks` tracks racing each day and gives their
// codes and the first day, on which every track has a card.
inline void makecards(int tracks, std::vector<std::string>& codes, std::string& date) {
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    fixturegen::FIXTURESPEC spec;
    spec.races = 40;
    spec.tracks = tracks;
    spec.runsperhorse = 4;
    fixturegen::FIXTURESUMMARY summary;
    std::string error;
    ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
    codes = summary.tracks;
    date = summary.firstdate;
}

// Makes the databases and gives the first card's track and date.
inline void makecard(std::string& track, std::string& date) {
    std::vector<std::string> codes;
    ASSERT_NO_FATAL_FAILURE(makecards(1, codes, date));
    track = codes.at(0);
}

} // namespace scripttest
