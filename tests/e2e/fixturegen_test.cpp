// The generated database as the benchmarks and tests use it, put through what
// a user's nightly run does to a home: its outings come out of the nightly
// passes whole, a later race's card rates its starters, a TUNE moves the
// weights and the track-condition filter finds races. One headless `torvane`
// run on a temporary home made from the staged one.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/process.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

constexpr int kRunLimitMs = 120000;

// The lines of a text.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

class GeneratedHome : public ::testing::Test {
protected:
    static inline std::unique_ptr<testsupport::TempHome> home;
    static inline fixturegen::FIXTURESUMMARY made;
    static inline std::string log;  // the script's log
    static inline int status = -1;

    static void SetUpTestSuite() {
        home = std::make_unique<testsupport::TempHome>();
        testsupport::copyTree(TORVANE_STAGE_HOME, home->path());
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESPEC spec;
        spec.races = 400;
        spec.tracks = 2;
        spec.seed = 3;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
        const std::string& key = made.fullrace;  // "TRK YYYYMMDD-NN", late in the period
        ASSERT_EQ(key.size(), 15u) << key;
        const std::string track = made.tracks[0];
        testsupport::writeFile(
            *home / "night.SCRIPT",
            "CREATE PARS\nCREATE RACERATINGPARS\nCREATE EFFICIENCY\nCREATE CALCULATED DATA\n"
            "EXPORT TO ACCESS ALL\n"
            "INITIALIZE STANDARD\nHANDICAP RACE=" + key.substr(13, 2) + " TRACK=" + key.substr(0, 3) +
                " DATE=" + key.substr(4, 8) + " STANDARD\n"
            "PROFILE TUNE\nSELECT TRACK " + track + "\nINITIALIZE STANDARD\n"
            "NUMBER OF BACKTEST RACES 100\nTARGET A\nTUNE\n"
            "TRACK CONDITION FAST\nBACKTEST\nQUIT\n");
        platform::SpawnOptions opts;
        opts.env = {"TORVANE_HOME=" + home->path(), "TORVANE_HEADLESS=1"};
        opts.stdoutFile = *home / "out.txt";
        opts.stderrToStdout = true;
        status = testsupport::runbounded(
            {std::string(TORVANE_BINARY_DIR) + "/bin/torvane", "night.SCRIPT"}, opts, kRunLimitMs);
        log = testsupport::readFile(*home / "night.res");
    }
    static void TearDownTestSuite() { home.reset(); }
};

// Every outing is exported; the nightly passes pencil out at most 2% of them
// (on a database whose calls do not end at the finish they pencil out all).
TEST_F(GeneratedHome, NightlyPassesKeepNearlyEveryOuting) {
    ASSERT_NE(status, -1) << "the run did not end\n" << log;
    const std::vector<std::string> rows = lines(testsupport::readFile(*home / "OUTINGS.CSV"));
    ASSERT_EQ(int(rows.size()), made.outings + 1) << "a heading and a row per outing";
    int pencilled = 0, good = 0;
    for (size_t i = 1; i < rows.size(); i++) {
        if (rows[i].ends_with(",TV Pencil Out")) pencilled++;
        if (rows[i].ends_with(",DATA OK")) good++;
    }
    EXPECT_LE(pencilled * 50, made.outings) << pencilled << " of " << made.outings << " pencilled out";
    EXPECT_EQ(good + pencilled, made.outings);
}

// The standard card of the last race of a full field shows every starter's
// factors (a starter without figures shows "????" in them).
TEST_F(GeneratedHome, CardOfALaterRaceShowsItsStartersFigures) {
    ASSERT_NE(status, -1) << log;
    const std::vector<std::string> card = lines(testsupport::readFile(*home / "printfile.txt"));
    size_t row = 0;
    while (row < card.size() && card[row].rfind("PP  Name", 0) != 0) row++;
    ASSERT_LT(row, card.size()) << "no card printed";
    int starters = 0;
    for (row++; row < card.size() && !card[row].empty() && std::isdigit(uint8_t(card[row][0])); row++) {
        starters++;
        EXPECT_EQ(card[row].find("????"), std::string::npos) << card[row];
    }
    EXPECT_GE(starters, fixturegen::FIXTURESPEC{}.maxrunners - 1);
}

// A TUNE over the track's races finds weights other than the standard ones
// (all 1) and a better target; the condition filter CONDITION FT (here the
// script's TRACK CONDITION FAST) keeps races to back-test.
TEST_F(GeneratedHome, TuneMovesAWeightAndTheConditionFilterFindsRaces) {
    ASSERT_NE(status, -1) << log;
    const std::string tuned = "Profile \\torvroot\\TP_TUNE\\";
    const size_t at = log.find(tuned);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string name = log.substr(at + tuned.size(), log.find(' ', at + tuned.size()) - at - tuned.size());
    const std::string saved = testsupport::readFile(*home / ("TP_TUNE/" + name));
    engine::TRACKPROFILE p;
    ASSERT_EQ(saved.size(), sizeof p) << name;
    std::memcpy(&p, saved.data(), sizeof p);
    int moved = 0;
    for (int f = 0; f < 7; f++) {
        float w;
        std::memcpy(&w, static_cast<const void*>(&p.weight[f]), sizeof w);
        if (w != 1.0f) moved++;
    }
    EXPECT_GT(moved, 0) << log;

    const std::string after = log.substr(log.find("TRACK CONDITION FAST"));
    EXPECT_EQ(after.find("SELECTED NO RACE"), std::string::npos) << after;
    EXPECT_NE(after.find("RACES USED FOR BACKTESTING - 100\n"), std::string::npos) << after;
    EXPECT_NE(after.find("(FT)"), std::string::npos) << after;
    EXPECT_EQ(status, 0) << "no command of the script failed\n" << log;
}

// The generator refuses what it cannot make, saying the range, before it
// touches the home's databases: a race left with no runner by a scratch, a
// start that is no calendar date, a run whose dates or workouts would leave
// the years 1 to 9999. At the edges of those ranges it makes the run.
TEST(Fixturegen, RefusesWhatItCannotMake) {
    const struct {
        int races, minrunners, maxrunners, workouts;
        const char* start;
        const char* refused;  // a part of the reason; "" made
        const char* lastdate;
    } cases[] = {
        {2000, 1, 12, 1, "20220101", "minrunners from 2 (a scratch must leave a runner)", ""},
        {200, 2, 2, 1, "20220101", "", ""},
        {3000, 6, 12, 1, "99991231", "3000 races from 99991231 would run past 99991231", ""},
        {16, 6, 12, 1, "99991231", "", "99991231"},  // two cards of 8 or more races
        {10, 6, 12, 1, "20241301", "start date 20241301 is not a date of the calendar", ""},
        {10, 6, 12, 1, "20230229", "start date 20230229 is not a date of the calendar", ""},
        {10, 6, 12, 1, "00000101", "start date 00000101 is not a date of the calendar", ""},
        {10, 6, 12, 3, "00010113", "puts workouts before 00010101: start on 00010114 or later", ""},
        {10, 6, 12, 3, "00010114", "", "00010114"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " runners " + std::to_string(c.minrunners));
        testsupport::TempHome home;
        testsupport::writeFile(home / "dbraces", "kept");
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESPEC spec;
        spec.races = c.races;
        spec.tracks = 2;
        spec.minrunners = c.minrunners;
        spec.maxrunners = c.maxrunners;
        spec.workoutsperrun = c.workouts;
        spec.startdate = c.start;
        spec.calcdata = false;
        fixturegen::FIXTURESUMMARY made;
        std::string error;
        const int done = fixturegen::generate(spec, made, error);
        if (*c.refused) {
            EXPECT_EQ(done, 0);
            EXPECT_NE(error.find(c.refused), std::string::npos) << error;
            EXPECT_EQ(testsupport::readFile(home / "dbraces"), "kept");
            continue;
        }
        ASSERT_EQ(done, 1) << error;
        EXPECT_EQ(made.races, c.races);
        if (*c.lastdate) {
            EXPECT_EQ(made.lastdate, c.lastdate);
        }
    }
}

// A count of the fixture asked for outside its range is refused naming the count (as its
// option is named), the value and the range.
TEST(Fixturegen, NamesTheRangeOfACountOutsideIt) {
    using fixturegen::FIXTURESPEC;
    const struct {
        void (*set)(FIXTURESPEC&);
        const char* refused;
    } cases[] = {
        {[](FIXTURESPEC& s) { s.races = 0; }, "spec out of range: races 0, from 1"},
        {[](FIXTURESPEC& s) { s.tracks = 21; }, "spec out of range: tracks 21, from 1 to 20"},
        {[](FIXTURESPEC& s) { s.racespercard = 1; }, "spec out of range: cardsize 1, from 2 to 14"},
        {[](FIXTURESPEC& s) { s.runsperhorse = 0; }, "spec out of range: runs 0, from 1"},
        {[](FIXTURESPEC& s) { s.workoutsperrun = 4; }, "spec out of range: workouts 4, from 0 to 3"},
    };
    for (const auto& c : cases) {
        FIXTURESPEC spec;
        c.set(spec);
        fixturegen::FIXTURESUMMARY made;
        std::string error;
        EXPECT_EQ(fixturegen::generate(spec, made, error), 0) << c.refused;
        EXPECT_EQ(error, c.refused);
    }
}

// A disk that fills at any point of the run fails it, and the reason names
// what was not written and the disk's word for it: the databases' creation,
// their records, their key files as they close, the calculated data. The
// points swept run from the first byte to the last of a whole run.
TEST(Fixturegen, AFullDiskFailsTheRunAndSaysWhy) {
    fixturegen::FIXTURESPEC spec;
    spec.races = 30;
    spec.tracks = 2;
    auto generate = [&](int64_t budget, std::string& error) {
        testsupport::TempHome home;
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESUMMARY made;
        platform::failWritesAfter(budget);
        const int done = fixturegen::generate(spec, made, error);
        const int64_t left = platform::writeBudgetLeft();
        platform::failWritesAfter(-1);
        return std::make_pair(done, left);
    };
    constexpr int64_t kPlenty = int64_t(1) << 40;
    std::string error;
    const auto [done, left] = generate(kPlenty, error);
    ASSERT_EQ(done, 1) << error;
    const int64_t total = kPlenty - left;
    std::vector<int64_t> points = {0, total - 1};
    for (int64_t b = 1000; b < total; b *= 3) points.push_back(b);
    for (const int64_t budget : points) {
        SCOPED_TRACE("a disk full after " + std::to_string(budget) + " of " + std::to_string(total) + " bytes");
        error.clear();
        EXPECT_EQ(generate(budget, error).first, 0);
        EXPECT_NE(error.find(": No space left on device"), std::string::npos) << error;
    }
}

// The summary is what the benchmarks and scripts read the tracks and dates
// from: an output that refuses it (a full disk) fails the run, and standard
// error says so.
TEST(Fixturegen, AnOutputThatRefusesTheSummaryFailsTheRun) {
    testsupport::TempHome home;
    platform::SpawnOptions opts;
    opts.env = {"TORVANE_HOME=" + home.path()};
    opts.stdoutFile = "/dev/full";
    opts.stderrFile = home / "err.txt";
    const int status = testsupport::runbounded(
        {std::string(TORVANE_BINARY_DIR) + "/bin/fixturegen", "--races", "10", "--tracks", "1", "--no-calcdata"},
        opts, kRunLimitMs);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(testsupport::readFile(home / "err.txt"),
              "fixturegen: cannot write the summary: No space left on device\n");
}

} // namespace
