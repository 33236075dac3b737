// The simulcast tip sheet on a generated card: the thresholds that decide
// what is recorded, the recording order, and the layout of the printed sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "screen/winshell.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "shell/script/simulcast.h"
#include "store/keycheck.h"
#include "store/keyfile.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/reftables.h"
#include "tests/shell/script/cardfixture.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"
#include "tuning/profile.h"

namespace {

// Fixture for the tip-sheet tests. The suite makes the home and three cards once, and each test
// resets every state the tip sheet reads, so no case sees another's list or thresholds.
class Simulcast : public ::testing::Test {
protected:
    static std::unique_ptr<testsupport::TempHome> home;
    static std::vector<std::string> tracks;  // three tracks with a card on `date`
    static std::string track, date;          // the first of them
    // A fixed clock, installed in SetUp and removed in TearDown, so the platform time is the same
    // on every run.
    platform::TestClock clock{1685577600};

    static void SetUpTestSuite() {
        home = std::make_unique<testsupport::TempHome>();
        // makecards fills `tracks` and `date`, and ASSERT_NO_FATAL_FAILURE stops the suite setup
        // if the helper failed one of its own assertions.
        ASSERT_NO_FATAL_FAILURE(scripttest::makecards(3, tracks, date));
        track = tracks.at(0);
        // The folder that holds the tip sheet; the failure message in
        // ATipSheetNotWrittenFailsItsLine names it as \torvroot\programs\stipsheet.txt.
        ASSERT_TRUE(platform::makeFolder("\\torvroot\\programs"));
    }
    static void TearDownTestSuite() {
        store::closedatabases();
        engine::clearcalcdata();
        home.reset();
    }
    void SetUp() override {
        platform::setClock(&clock);
        platform::batchflag = 1;
        shell::scriptstate = shell::SCRIPTSTATE{};
        shell::simulcast = shell::SIMULCASTSTATE{};
        // Drops any key list a previous test recorded, since the list survives a second ON
        // (OnAfterOnKeepsTheListAndOffWithoutOnPrintsIt).
        shell::closesimulcastkeys();
        engine::tuning = engine::TUNINGSTATE{};
        engine::culling = engine::CULLINGSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};  // the profile names the races take
        engine::resetracestate();
        builder::methodstate = builder::METHODSTATE{};
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        engine::clearcalcdata();
        ASSERT_EQ(engine::loadcalcdata(), 1);
        ASSERT_EQ(store::opendatabases(1), 1);
        engine::ppstate.current.option[engine::kPpMaxRaces] = 5;
        engine::ppstate.current.option[engine::kPpMinRaces] = 1;
        // A default line that passes the all-zero thresholds, so recordrace records a race unless
        // a test changes the line or the selection.
        bestrun("WIN 31.0 Pct 60 RACES");
    }
    void TearDown() override {
        shell::closesimulcastkeys();
        engine::closeprintfile();
        store::closedatabases();
        platform::batchflag = 0;
        platform::setClock(nullptr);
    }
    // The best-run line of a method kind, in the profile slot the method's card shows.
    static void bestrun(const std::string& line, int type = builder::kMethodStandard) {
        // resultslot picks the slot the method kind's card shows, so the standard and file methods
        // each get their own line.
        char* r = engine::tuning.profile.resultline[engine::resultslot(type)];
        // The slot is zeroed first, so a shorter line leaves no old text behind; a longer one is
        // cut at kResultLineBytes.
        std::memset(r, 0, engine::kResultLineBytes);
        std::memcpy(r, line.data(), std::min<size_t>(line.size(), engine::kResultLineBytes));
    }
    // The command's calls: ON, a record, OFF.
    static void on() { shell::simulcast.flag = 1; shell::simulcasttipsheet(1, 0); }
    static void off() { shell::simulcast.flag = 0; shell::simulcasttipsheet(0, 0); }
    static void recordrace(const std::string& code, int race) {
        // The code is left-justified and padded to three characters, so a two-letter code such as
        // "ZZ" is stored as "ZZ ".
        std::snprintf(engine::racestate.track, sizeof engine::racestate.track, "%-3s", code.c_str());
        // Nine bytes: the eight digits of YYYYMMDD and the terminating NUL.
        std::memcpy(engine::racestate.date, date.c_str(), 9);
        engine::racestate.racenumber = int16_t(race);
        // Passing the current flag (2 after on()) makes the call record the race rather than
        // switch the sheet on or off.
        shell::simulcasttipsheet(shell::simulcast.flag, 0);
    }
    static std::string sheet() {
        return testsupport::readFile(platform::realPath(shell::kSimulcastTipSheet));
    }
    // The races printed, in order, by their card headings.
    static std::string races(const std::string& text) {
        std::string out;
        // The race number is one or two digits, and the character after its first digit tells
        // which. For " RACE 12 OF 14" that character is '2', so the width is 2 and " OF " is
        // matched at offset 8, giving "12 ". For " RACE 4 OF 9" it is a space, the width is 1, and
        // the result is "4 ". Other " RACE " text is skipped.
        for (size_t at = text.find(" RACE "); at != std::string::npos; at = text.find(" RACE ", at + 1))
            if (text.compare(at + 6 + (std::isdigit(uint8_t(text[at + 7])) ? 2 : 1), 4, " OF ") == 0)
                out += text.substr(at + 6, std::isdigit(uint8_t(text[at + 7])) ? 2 : 1) + " ";
        return out;
    }
};
// Definitions of the static members shared across the suite.
std::unique_ptr<testsupport::TempHome> Simulcast::home;
std::vector<std::string> Simulcast::tracks;
std::string Simulcast::track, Simulcast::date;

TEST_F(Simulcast, OnThenOffIsOneFormFeed) {
    on();
    EXPECT_EQ(shell::simulcast.flag, 2);
    off();
    // With nothing recorded, the sheet is only the closing form feed.
    EXPECT_EQ(sheet(), "\f");
    EXPECT_EQ(shell::simulcast.flag, 1);
    EXPECT_EQ(platform::batchflag, 1);
    EXPECT_EQ(engine::displays.printfile, nullptr);
}

TEST_F(Simulcast, ThreeRacesLayoutInRecordingOrder) {
    on();
    // The races are recorded out of numeric order, so the sheet is shown to follow recording
    // order, not race number.
    for (int race : {4, 1, 2}) recordrace(track, race);
    store::KeyCheckReport report;
    // The key file must stay consistent while ON still holds it open.
    EXPECT_TRUE(store::keycheck(shell::kSimulcastKeyFile, report)) << store::keycheckText(report);
    off();
    const std::string text = sheet();
    EXPECT_EQ(races(text), "4 1 2 ");
    // Race 1's card and "\n", race 2's card, "\f\n", race 3's card, "\n", "\f".
    const size_t first = text.find(engine::kCardBanner), second = text.find(engine::kCardBanner, first + 1),
                 third = text.find(engine::kCardBanner, second + 1);
    // The sheet opens directly with the first card's banner.
    ASSERT_EQ(first, 0u);
    ASSERT_NE(third, std::string::npos);
    EXPECT_EQ(text[second - 1], '\n');
    EXPECT_EQ(text.substr(third - 2, 2), "\f\n");
    EXPECT_EQ(text.substr(text.size() - 2), "\n\f");
    // The first form feed is the one before the third card, so cards one and two share a page.
    EXPECT_EQ(text.find('\f'), third - 2);
}

// The win threshold applies only to a WIN line, so "ROI 27.5" passes win 30. The race minimum
// applies only when the line gives a count, so a line with no count passes 50. A line without
// "Pct" and a nonzero option byte are never recorded.
TEST_F(Simulcast, ThresholdsAndOption) {
    struct Case {
        const char* line;
        uint8_t win, roi, option;
        int16_t races;
        bool recorded;
    } cases[] = {
        {"WIN 27.5 Pct", 30, 0, 0, 0, false},
        {"WIN 31.0 Pct", 30, 0, 0, 0, true},
        {"ROI 27.5 Pct", 30, 0, 0, 0, true},
        {"ROI 27.5 Pct", 0, 30, 0, 0, false},
        {"WIN 31.0 Pct 40 RACES", 0, 0, 0, 50, false},
        {"WIN 31.0 Pct 60 RACES", 0, 0, 0, 50, true},
        {"WIN 31.0 Pct", 0, 0, 0, 50, true},
        {"WIN 31.0", 0, 0, 0, 0, false},
        {"WIN 31.0 Pct", 0, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        shell::simulcast = shell::SIMULCASTSTATE{};
        shell::simulcast.selection[shell::kSimulcastOptionAt] = c.option;
        shell::simulcast.selection[shell::kSimulcastWinAt] = c.win;
        shell::simulcast.selection[shell::kSimulcastRoiAt] = c.roi;
        // The race minimum sits as two bytes inside the byte array, so it is copied in rather than
        // assigned.
        std::memcpy(shell::simulcast.selection + shell::kSimulcastRacesAt, &c.races, 2);
        bestrun(c.line);
        // Each case starts from an empty list.
        shell::closesimulcastkeys();
        on();
        recordrace(track, 1);
        off();
        EXPECT_EQ(races(sheet()), c.recorded ? "1 " : "");
    }
}

// A tip sheet the disk refuses part of the way: the last whole one stays
// and the SIMULCAST OFF line fails naming it and why; one written whole
// afterwards passes.
TEST_F(Simulcast, ATipSheetNotWrittenFailsItsLine) {
    // The sheet of an earlier run, which must survive a write that is refused part of the way.
    testsupport::writeFile(platform::realPath(shell::kSimulcastTipSheet), "the last sheet\n");
    // The real script runner is used, so the failure shows in the result log and is counted in
    // failedcommands.
    auto offline = [&] {
        testsupport::writeFile(home->path() + "/OFF.SCRIPT", "SIMULCAST OFF\n");
        std::FILE* script = std::fopen((home->path() + "/OFF.SCRIPT").c_str(), "r");
        std::FILE* log = std::fopen((home->path() + "/OFF.res").c_str(), "w");
        EXPECT_TRUE(script && log);
        shell::runscript(script, log);
        std::fclose(script);
        std::fclose(log);
        return testsupport::readFile(home->path() + "/OFF.res");
    };
    on();
    recordrace(track, 1);
    shell::scriptstate.failedcommands = 0;
    // The limit is set just before OFF and lifted with -1 right after, so only OFF's write of the
    // sheet is refused.
    platform::failWritesAfter(100);
    std::string log = offline();
    platform::failWritesAfter(-1);
    // The old sheet is left whole: the partial write never replaced it.
    EXPECT_EQ(sheet(), "the last sheet\n");
    EXPECT_NE(log.find("SIMULCAST TIPSHEET \\torvroot\\programs\\stipsheet.txt COULD NOT BE WRITTEN - No space "
                       "left on device\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(shell::scriptstate.failedcommands, 1);

    // The second round runs with no limit, so the same OFF line now succeeds and replaces the
    // sheet.
    on();
    recordrace(track, 1);
    shell::scriptstate.failedcommands = 0;
    log = offline();
    EXPECT_EQ(races(sheet()), "1 ");
    EXPECT_EQ(log.find("COULD NOT"), std::string::npos) << log;
    EXPECT_EQ(shell::scriptstate.failedcommands, 0);
}

TEST_F(Simulcast, OnAfterOnKeepsTheListAndOffWithoutOnPrintsIt) {
    on();
    recordrace(track, 1);
    on();
    recordrace(track, 2);
    off();
    EXPECT_EQ(races(sheet()), "1 2 ");
    // OFF again without ON prints the list the last ON left.
    off();
    // The second OFF prints the same two races, showing OFF does not clear the list.
    EXPECT_EQ(races(sheet()), "1 2 ");
}

TEST_F(Simulcast, MissingRaceCountsInLayout) {
    on();
    recordrace(track, 1);
    // The padded "ZZ " has no card, so nothing is printed for it, but it still takes a place in
    // the layout. Race 2 therefore follows "\n\f\n", as a third card would.
    recordrace("ZZ", 1);  // no such card
    recordrace(track, 2);
    off();
    const std::string text = sheet();
    EXPECT_EQ(races(text), "1 2 ");
    EXPECT_EQ(text.substr(text.size() - 2), "\n\f");
    EXPECT_NE(text.find("\n\f\n"), std::string::npos);
}

// The line tested is the current method kind's, the one its card shows
// ("Method Success - "): the standard method's is the profile's first slot.
TEST_F(Simulcast, TestsTheBestRunLineOfTheMethodKind) {
    struct Case {
        int16_t type;
        const char* standard;  // the standard method's line
        const char* file;      // the method file's line
        bool recorded;
    } cases[] = {
        {builder::kMethodStandard, "WIN 31.0 Pct", "", true},
        {builder::kMethodStandard, "", "WIN 31.0 Pct", false},
        {builder::kMethodFile, "", "WIN 31.0 Pct", true},
        {builder::kMethodFile, "WIN 31.0 Pct", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.standard << "|" << c.file);
        // A fresh profile per case, so only the two lines set below exist.
        engine::tuning.profile = engine::TRACKPROFILE{};
        bestrun(c.standard, builder::kMethodStandard);
        bestrun(c.file, builder::kMethodFile);
        builder::methodstate.METHODTYPE = c.type;
        shell::closesimulcastkeys();
        on();
        recordrace(track, 1);
        off();
        const std::string text = sheet();
        EXPECT_EQ(races(text), c.recorded ? "1 " : "");
        if (c.recorded && c.type == builder::kMethodStandard) {
            // The standard card shows its slot's line after "Method Success - ".
            EXPECT_NE(text.find("Method Success - WIN 31.0 Pct\n"), std::string::npos) << text;
        }
    }
}

// Three races at two tracks (one code of two letters) print in the
// order recorded, each headed by its own track and its own card's count.
TEST_F(Simulcast, TwoTracksInRecordingOrder) {
    const std::string& a = tracks.at(1);
    const std::string& b = tracks.at(2);
    on();
    recordrace(b, 2);
    recordrace(a, 1);
    recordrace(b, 1);
    off();
    const std::string text = sheet();
    size_t at = 0;
    // The expected order includes two races of the same track with a race of the other track
    // between them.
    for (const auto& [code, race] : {std::pair{b, 2}, std::pair{a, 1}, std::pair{b, 1}}) {
        const int row = store::trackindex(code);
        ASSERT_GE(row, 0) << code;
        char heading[96];
        // The heading is built from the track's table name, the date as MM-DD-YYYY, and the race
        // with its own card's last race number.
        std::snprintf(heading, sizeof heading, "%s%s-%s-%s RACE %d OF %d ",
                      std::string(store::fieldtext(store::TRACKTABLE[row].name)).c_str(),
                      date.substr(4, 2).c_str(), date.substr(6, 2).c_str(),
                      date.substr(0, 4).c_str(), race, engine::lastracenumber(code, date));
        // Each search starts just past the previous match, so finding all three proves their
        // order.
        const size_t found = text.find(heading, at);
        ASSERT_NE(found, std::string::npos) << heading << " after " << at << " in\n" << text;
        at = found + 1;
    }
}

// Keys whose fields do not parse are skipped and do not count in the layout.
TEST_F(Simulcast, KeysThatDoNotParseAreSkipped) {
    on();
    recordrace(track, 1);
    shell::closesimulcastkeys();
    const std::string name = track + date;  // the first track's code has three letters
    const std::string keys[] = {
        "0002-" + track.substr(0, 2) + ",01," + name + ",1",    // no "," fifth
        "0003," + track.substr(0, 2) + ",1x," + name + ",1",    // race not a number
        "0004," + track.substr(0, 2) + ",01," + name + "9,1",   // name over its width
        "0005," + track.substr(0, 2) + ",01," + name + ",x",    // method type not a number
        "0006," + track.substr(0, 2) + ",02," + name + ",1",
    };
    // The key file is opened directly, after the recorded list was closed, to add forged keys next
    // to the real one.
    const store::KeyCursor c = store::indexopen(shell::kSimulcastKeyFile, nullptr);
    ASSERT_NE(c, store::kNoCursor);
    {
        // The write hold covers only the inserts and ends before indexclose.
        store::KeyWriteHold hold(c);
        for (const std::string& k : keys)
            ASSERT_GE(store::indexinsert(c, k.data(), int(k.size()), 1, 0), 0) << k;
    }
    store::indexclose(c);
    off();
    const std::string text = sheet();
    // Only the well-formed key (race 2) prints, after the recorded race 1.
    EXPECT_EQ(races(text), "1 2 ");
    // After the first card of each pair comes "\n", after the second "\f\n", and one "\f" closes
    // the sheet. Two counted cards therefore end in "\f\n\f" with exactly two form feeds; a
    // skipped key would have shifted this.
    EXPECT_EQ(text.substr(text.size() - 3), "\f\n\f");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);
}

} // namespace
