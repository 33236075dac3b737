// The race tabs on a generated home: filling them with a day's cards in the
// order of "dbtracks", and printing them into "PRINTTABS.TXT" with the
// separators between the printed races.
#include "reports/printtabs.h"

#include "builder/method.h"
#include "engine/displaysiface.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "store/keyrec.h"
#include "store/reftables.h"
#include "store/tracklist.h"
#include "tests/reports/racescreen.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using reports::PRINTTAB;
using reports::reportstate;

// Noon UTC of a date: the same local day in every usual time zone.
int64_t noon(int y, int m, int d) { return platform::dayNumber(y, m, d) * 86400 + 12 * 3600; }

class Tabs : public racescreen::RaceScreen {
protected:
    platform::TestClock pinned{noon(2026, 12, 31)};
    std::string track, date;   // the card of the generated race of 12 runners

    void SetUp() override {
        RaceScreen::SetUp();
        platform::setClock(&pinned);
        store::dbtracks = store::TRACKLIST{};
        ASSERT_EQ(store::tracklist(0, "", 0), 1);
        builder::methodstate = builder::METHODSTATE{};
        engine::closeprintfile();
        engine::displays = engine::DISPLAYSTATE{};
        track = engine::racestate.track;
        date = engine::racestate.date;
        std::remove(printfile().c_str());
    }
    void TearDown() override {
        engine::closeprintfile();
        engine::displays = engine::DISPLAYSTATE{};
        store::dbtracks = store::TRACKLIST{};
        builder::methodstate = builder::METHODSTATE{};
        RaceScreen::TearDown();
    }
    static std::string printfile() { return home->path() + "/PRINTTABS.TXT"; }
    // The clock at noon of a YYYYMMDD date.
    void today(const std::string& ymd) {
        pinned.advanceMs((noon(std::stoi(ymd.substr(0, 4)), std::stoi(ymd.substr(4, 2)), std::stoi(ymd.substr(6, 2))) -
                          pinned.unixSeconds()) *
                         1000);
    }
    // A race stored under its key alone (enough for a card to exist).
    static void storerace(const std::string& key) {
        store::RACE race{};
        std::memcpy(race.header.key, key.data(), std::min(key.size(), sizeof race.header.key - 1));
        ASSERT_GT(store::storebykey(store::racedb.raceskey, store::racedb.races, int32_t(sizeof race), key.c_str(),
                                    &race, 1),
                  0);
    }
    static PRINTTAB tab(const std::string& trk, const std::string& day, int race, int16_t kind = builder::kMethodStandard) {
        PRINTTAB t{};
        std::snprintf(t.label, sizeof t.label, "%s %s %02d", trk.c_str(), day.c_str(), race);
        std::memcpy(t.track, trk.data(), std::min(trk.size(), size_t(3)));
        std::memcpy(t.date, day.data(), 8);
        t.toteindex = reports::kToteNone;
        t.racenumber = int16_t(race);
        t.METHODTYPE = kind;
        return t;
    }
    // Prints exactly these tabs and gives the file's bytes.
    std::string print(const std::vector<PRINTTAB>& tabs, int expected) {
        reportstate = reports::REPORTSTATE{};
        for (size_t i = 0; i < tabs.size(); i++) reportstate.tabs[i] = tabs[i];
        EXPECT_EQ(reports::printtabs(reports::kTabsPrint), expected);
        return testsupport::readFile(printfile());
    }
};

TEST_F(Tabs, ADaysCardsFollowTheTrackListFromItsEnd) {
    const std::string day = made.firstdate;   // every track races on the first day
    today(day);
    std::vector<std::string> racing;   // the list's tracks with a card that day, last entry first
    for (int i = store::kTrackListEntries - 1; i >= 0; i--) {
        const char* e = store::dbtracks.entry[i];
        if (e[0] == 0) continue;
        const std::string code(e, 3);
        if (engine::lastracenumber(code, day) > 0) racing.push_back(code);
    }
    ASSERT_GE(racing.size(), 2u);
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    std::strcpy(builder::methodstate.method.name, "MINE");
    engine::racestate.racenumber = 7;
    EXPECT_EQ(reports::printtabs(0), int(racing.size()));
    for (size_t k = 0; k < racing.size(); k++) {
        SCOPED_TRACE(racing[k]);
        const PRINTTAB& t = reportstate.tabs[k];
        EXPECT_EQ(std::string(t.track), racing[k]);
        EXPECT_EQ(std::string(t.date), day);
        EXPECT_EQ(+t.racenumber, 1);
        EXPECT_EQ(std::string(t.label), racing[k] + " " + day + " 01");
        EXPECT_EQ(+t.toteindex, reports::kToteNone);
        EXPECT_EQ(+t.METHODTYPE, builder::kMethodFile);
        EXPECT_STREQ(t.method.name, "MINE");
    }
    EXPECT_EQ(reportstate.tabs[racing.size()].track[0], 0);
    // The selection kept; the race key left at the last card looked up.
    EXPECT_EQ(std::string(engine::racestate.track), track);
    EXPECT_EQ(std::string(engine::racestate.date), date);
    EXPECT_EQ(engine::racestate.racenumber, 7);
    EXPECT_EQ(std::string(engine::racestate.racekey).substr(4), day + "-");
    // The day before the first card: no tab.
    reports::printtabs(-4000);
    EXPECT_EQ(reportstate.tabs[0].label[0], 0);
}

// Tomorrow from 31 December is 1 January of the next year; with 30 tracks
// racing that day only the last 26 of the list get a tab.
TEST_F(Tabs, ThirtyTracksOnNewYearsDayGiveTheLast26) {
    today("20261231");
    store::dbtracks = store::TRACKLIST{};
    for (int i = 0; i < 30; i++) {
        const std::string code(store::TRACKTABLE[i].code, 3);
        std::memcpy(store::dbtracks.entry[i], code.data(), 3);
        storerace(code + " 20270101-05");
        storerace(code + " 20270101-03");
    }
    storerace(std::string(store::TRACKTABLE[30].code, 3) + " 20261231-01");   // not listed, the day before
    EXPECT_EQ(reports::printtabs(1), reports::kPrintTabs);
    for (int k = 0; k < reports::kPrintTabs; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::string(reportstate.tabs[k].track), std::string(store::TRACKTABLE[29 - k].code, 3));
        EXPECT_STREQ(reportstate.tabs[k].date, "20270101");
        EXPECT_EQ(+reportstate.tabs[k].racenumber, 3);
    }
    EXPECT_EQ(reports::printtabs(-365), 0);   // 31 December 2025: no card
}

TEST_F(Tabs, ClearedThenPrintedGivesAnEmptyFileInTheEditor) {
    EXPECT_EQ(reports::printtabs(0), 0);
    reportstate.tabs[4] = tab(track, date, 1);
    EXPECT_EQ(reports::printtabs(reports::kTabsClear), 0);
    EXPECT_EQ(reports::printtabs(reports::kTabsPrint), 0);
    EXPECT_TRUE(platform::fileExists(printfile()));
    EXPECT_EQ(testsupport::readFile(printfile()), "");
    EXPECT_EQ(launched, (std::vector<std::string>{"notepad.exe \\torvroot\\PRINTTABS.TXT"}));
}

// A form feed after every second printed race, two line ends after the
// others; a standard run that fails is not counted. The selection and the
// batch flag come back; the print state is off.
TEST_F(Tabs, SeparatorsFollowTheCountOfPrintedRaces) {
    std::string race[4];
    for (int n = 1; n <= 3; n++) {
        race[n] = print({tab(track, date, n)}, 1);
        ASSERT_GT(race[n].size(), 2u);
        ASSERT_EQ(race[n].substr(race[n].size() - 2), "\n\n");
        race[n].resize(race[n].size() - 2);
        EXPECT_NE(race[n].find("Standard Method"), std::string::npos);
    }
    EXPECT_NE(race[1], race[2]);
    EXPECT_EQ(print({tab(track, date, 1), tab(track, date, 2)}, 2), race[1] + "\n\n" + race[2] + "\f");
    engine::racestate.racenumber = 9;
    platform::batchflag = 0;
    EXPECT_EQ(print({tab(track, date, 1), tab(track, date, 2), tab(track, date, 3)}, 3),
              race[1] + "\n\n" + race[2] + "\f" + race[3] + "\n\n");
    EXPECT_EQ(std::string(engine::racestate.track), track);
    EXPECT_EQ(std::string(engine::racestate.date), date);
    EXPECT_EQ(engine::racestate.racenumber, 9);
    EXPECT_EQ(engine::displays.printrace, engine::kPrintNone);
    EXPECT_EQ(engine::displays.printtabs, 0);
    EXPECT_EQ(engine::displays.printfile, nullptr);
    // Race 99 is on no card: not counted, so race 3 is the second printed.
    EXPECT_EQ(print({tab(track, date, 1), tab(track, date, 99), tab(track, date, 3)}, 2),
              race[1] + "\n\n" + "\n\n" + race[3] + "\f");
}

// A tab whose race is not on the card prints nothing in its place, though
// a later race of the card exists; the step-back switch comes back as it was.
TEST_F(Tabs, AMissingTabRaceIsNotReplacedByALaterOne) {
    const int last = engine::lastracenumber(track, date);
    ASSERT_GT(last, 0);
    storerace(track + " " + date + "-" + std::to_string(last + 2));
    for (uint8_t noadvance : {0, 1}) {
        SCOPED_TRACE(+noadvance);
        engine::racestate.noadvance = noadvance;
        EXPECT_EQ(print({tab(track, date, last + 1)}, 0), "\f");
        EXPECT_EQ(engine::racestate.noadvance, noadvance);
    }
}

// A custom-method tab prints with the METHOD it carries, not the method
// current when the print runs.
TEST_F(Tabs, ACustomMethodTabPrintsItsOwnMethod) {
    PRINTTAB custom = tab(track, date, 2, builder::kMethodFile);
    std::strcpy(custom.method.name, "TABM");
    std::strcpy(custom.method.description, "THE TABS OWN");
    builder::methodstate.METHODTYPE = builder::kMethodStandard;
    std::strcpy(builder::methodstate.method.name, "OTHER");
    const std::string text = print({tab(track, date, 1), custom}, 2);
    const size_t standard = text.find("Standard Method");
    const size_t own = text.find("Custom Method: TABM - THE TABS OWN");
    ASSERT_NE(standard, std::string::npos);
    ASSERT_NE(own, std::string::npos);
    EXPECT_LT(standard, own);
    EXPECT_EQ(text.find("OTHER"), std::string::npos);
    EXPECT_EQ(text.back(), '\f');
}

} // namespace

namespace {

// A print file that cannot be opened: the status line says so, nothing is
// printed or opened, the selection comes back.
TEST_F(Tabs, APrintFileThatCannotBeOpenedPrintsNothing) {
    std::filesystem::create_directories(printfile());
    reportstate.tabs[0] = tab(track, date, 1);
    engine::racestate.racenumber = 6;
    std::memset(screen::DYNPTR->keybartext, 0, sizeof screen::DYNPTR->keybartext);
    EXPECT_EQ(reports::printtabs(reports::kTabsPrint), -1);
    EXPECT_EQ(std::string(screen::DYNPTR->keybartext).rfind(reports::kPrintTabsFailed, 0), 0u);
    EXPECT_TRUE(launched.empty());
    EXPECT_EQ(engine::racestate.racenumber, 6);
    EXPECT_EQ(engine::displays.printrace, engine::kPrintNone);
    EXPECT_EQ(engine::displays.printtabs, 0);
    std::remove(printfile().c_str());
}

// Tabs the disk refuses part of the way: the last whole PRINTTABS.TXT stays,
// the status line says the print failed, and the editor does not show that
// older print as this one.
TEST_F(Tabs, TabsNotWrittenAreSaidAndNotShown) {
    testsupport::writeFile(printfile(), "the last tabs\n");
    reportstate.tabs[0] = tab(track, date, 1);
    std::memset(screen::DYNPTR->keybartext, 0, sizeof screen::DYNPTR->keybartext);
    platform::failWritesAfter(100);
    EXPECT_EQ(reports::printtabs(reports::kTabsPrint), -1);
    platform::failWritesAfter(-1);
    EXPECT_EQ(testsupport::readFile(printfile()), "the last tabs\n");
    EXPECT_EQ(std::string(screen::DYNPTR->keybartext).rfind("PRINTTABS.TXT NOT PRINTED: No space left on device", 0),
              0u)
        << screen::DYNPTR->keybartext;
    EXPECT_TRUE(launched.empty());
    EXPECT_EQ(engine::displays.printtabs, 0);
}

} // namespace
