// The track list "dbtracks".
#include "store/tracklist.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace store;

namespace {

// Entries are 4 bytes, a 3-byte code and a flag byte; the list ends at the first entry whose code
// starts with 0.
std::string entries() {
    std::string s;
    for (auto& e : dbtracks.entry) {
        if (e[0] == 0) break;
        s += std::string(e, 3) + "|";
    }
    return s;
}

} // namespace

TEST(TrackList, CreatesAddsOnceSortsAndSaves) {
    testsupport::TempHome home;
    // dbtracks is global and outlives a test, so it is reset before loading.
    dbtracks = TRACKLIST{};
    // With no file, mode 0 creates one of 100 zeroed 4-byte entries.
    ASSERT_EQ(tracklist(0, "", 0), 1);
    EXPECT_EQ(testsupport::readFile(home / "dbtracks"), std::string(400, '\0'));

    // The code is the leading letters padded to 3 with spaces: "CD0503.DRF" and "CD" both give "CD
    // ", so later calls add nothing.
    for (int i = 0; i < 3; i++) tracklist(1, "CD0503.DRF", 0);
    tracklist(1, "AQU1228.DRF", 0);
    tracklist(1, "CD", 0);                                // the converter's form of the code
    tracklist(1, std::string_view("CD\0", 3), 0);
    tracklist(1, "GP ", 7);
    tracklist(1, "", 0);                                  // empty: nothing
    tracklist(1, "123.DRF", 0);                           // no letters: nothing
    EXPECT_EQ(entries(), "CD |AQU|GP |");
    EXPECT_EQ(dbtracks.entry[2][3], 7);

    // Mode 2 sorts in descending code order and saves: GP, CD, AQU.
    ASSERT_EQ(tracklist(2, "", 0), 1);
    EXPECT_EQ(entries(), "GP |CD |AQU|");
    std::string file = testsupport::readFile(home / "dbtracks");
    ASSERT_EQ(file.size(), 400u);
    EXPECT_EQ(file.substr(0, 12), std::string("GP \7CD \0AQU\0", 12));
    EXPECT_EQ(file.substr(12), std::string(388, '\0'));

    dbtracks = TRACKLIST{};
    // Loading the saved file again gives back the sorted list.
    ASSERT_EQ(tracklist(0, "", 0), 1);
    EXPECT_EQ(entries(), "GP |CD |AQU|");
}

TEST(TrackList, AFullListIsLeftAloneAndSortsWhole) {
    testsupport::TempHome home;
    dbtracks = TRACKLIST{};
    ASSERT_EQ(tracklist(0, "", 0), 1);
    // The codes run AAQ, ABQ, …; the 100th (i = 99: 99/26 = 3, 99%26 = 21) is DVQ.
    for (int i = 0; i < kTrackListEntries; i++) {
        char code[4] = {char('A' + i / 26 % 26), char('A' + i % 26), 'Q', 0};
        tracklist(1, code, 0);
    }
    tracklist(1, "ZZZ", 0);  // no room
    EXPECT_EQ(entries().find("ZZZ"), std::string::npos);
    ASSERT_EQ(tracklist(2, "", 0), 1);
    EXPECT_EQ(std::string(dbtracks.entry[0], 3), "DVQ");
    EXPECT_EQ(std::string(dbtracks.entry[99], 3), "AAQ");
}

TEST(TrackList, AShortFileLoadsWhatItHolds) {
    testsupport::TempHome home;
    // The file is named in upper case and is cut short in the second entry.
    testsupport::writeFile(home / "DBTRACKS", std::string("SA \0BEL", 7));  // any case
    dbtracks = TRACKLIST{};
    ASSERT_EQ(tracklist(0, "", 0), 1);
    EXPECT_EQ(entries(), "SA |BEL|");  // the cut entry's flag byte reads as 0
    EXPECT_EQ(dbtracks.entry[1][3], 0);
}
