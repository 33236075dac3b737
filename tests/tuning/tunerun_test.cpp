// Whole tuning runs through the back-test driver on a small fixturegen
// database: the collection run captures what it rated, a replay at the
// capture-time weights gives back the collection's pick tallies, percentages
// and both wagers' accumulators (standard method and a custom method), and a
// SuperTune and a single tune leave weights whose replay is the target they
// report, with the current race read again afterwards; the SuperTune
// panel's start and the factor-weights page's rating on the same database.
#include "tuning/tune.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/culling.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/runmode.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/shell/screensfixture.h"
#include "tools/fixturegen/fixturegen.h"
#include "tuning/backstats.h"
#include "tuning/backtest.h"
#include "tuning/chart.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/tunepanel.h"
#include "tuning/wager.h"
#include "tuning/wagersetup.h"

namespace {

using screenstest::ScreensTest;

// What a run leaves to compare: the pick tally and percentages of the first
// eight ranks, and both wagers' net, hits and bets.
struct STATS {
    uint32_t tally[8] = {};
    float pct[8] = {};
    float net[2] = {};
    int32_t hits[2] = {}, bets[2] = {};
    int32_t races = 0;
};

STATS stats() {
    STATS s;
    for (int k = 0; k < 8; k++) {
        s.tally[k] = engine::rated.ranktally[k];
        s.pct[k] = tuning::backstats.pickpct[k];
    }
    for (int i = 0; i < 2; i++) {
        s.net[i] = engine::tuning.wager[i].net;
        s.hits[i] = engine::tuning.wager[i].hits;
        s.bets[i] = engine::tuning.wager[i].bets;
    }
    s.races = engine::tuning.counted;
    return s;
}

void expectsame(const STATS& a, const STATS& b, const char* what) {
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(a.tally[k], b.tally[k]) << what << " tally " << k;
        EXPECT_FLOAT_EQ(a.pct[k], b.pct[k]) << what << " percentage " << k;
    }
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(a.net[i], b.net[i], 0.005) << what << " net " << i;
        EXPECT_EQ(a.hits[i], b.hits[i]) << what << " hits " << i;
        EXPECT_EQ(a.bets[i], b.bets[i]) << what << " bets " << i;
    }
    EXPECT_EQ(a.races, b.races) << what;
}

class TuneRun : public ScreensTest {
protected:
    static inline std::unique_ptr<testsupport::TempHome> fixture;
    static inline fixturegen::FIXTURESUMMARY summary;
    static inline STATS collected, replayed;
    static inline int handovers = 0;

    static void SetUpTestSuite() {
        fixture = std::make_unique<testsupport::TempHome>();
        fixturegen::FIXTURESPEC spec;
        spec.races = 300;
        spec.tracks = 1;
        spec.racespercard = 6;
        spec.runsperhorse = 10;
        spec.startdate = "20240101";
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        store::closedatabases();
    }
    static void TearDownTestSuite() { fixture.reset(); }

    void SetUp() override {
        ScreensTest::SetUp();
        testsupport::copyTree(fixture->path(), home.path());
        for (const char* f : {"analstd.plt", "analmet.plt", "bterror.plt", "supermsg.plt", "sngltune.plt", "dbmethod",
                              "dbcomponent", "dbtable1", "dbtable2"})
            copystaged(f);
        reset();
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        engine::clearcalcdata();
        ASSERT_EQ(engine::loadcalcdata(), 1);
        ASSERT_EQ(store::opendatabases(1), 1);
        engine::tuninghooks.evaluateticket = tuning::evaluateticket;
        engine::tuninghooks.supertunemode = tuning::supertunemode;
        tuning::backtesthandover.clearcapture = tuning::clearcapture;
        std::snprintf(engine::racestate.track, sizeof engine::racestate.track, "%s", summary.tracks[0].c_str());
        std::snprintf(engine::racestate.date, sizeof engine::racestate.date, "%s", summary.lastdate.c_str());
        engine::racestate.racenumber = 1;
        tuning::tunestate.backtestraces = 80;
        platform::batchflag = 1;  // START at once, one run, no waits
        // Wager 1 "1" for 2, wager 2 the exacta box "12/12" for 1.
        setwager(0, "1", 2);
        setwager(1, "12/12", 1);
        handovers = 0;
    }
    void TearDown() override {
        store::closedatabases();
        engine::clearcalcdata();
        reset();
        ScreensTest::TearDown();
    }
    static void reset() {
        engine::tuning = engine::TUNINGSTATE{};
        engine::tuninghooks = engine::TUNINGHOOKS{};
        engine::culling = engine::CULLINGSTATE{};
        engine::resetracestate();
        engine::rated = engine::RATEDSTATE{};
        builder::methodstate = builder::METHODSTATE{};
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        tuning::tunerun = tuning::TUNINGRUN{};
        tuning::backstats = tuning::BACKSTATS{};
        tuning::wagerstate = tuning::WAGERSTATE{};
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
        tuning::backteststate = tuning::BACKTESTSTATE{};
        tuning::backtesthandover = tuning::BACKTESTHANDOVER{};
        tuning::tunecounts = tuning::TUNECOUNTS{};
        tuning::resetchartrows();
        platform::batchflag = 0;
    }
    static void setwager(int i, const char* ticket, float unit) {
        engine::BACKTESTWAGER& w = engine::tuning.wager[i];
        std::snprintf(w.ticket, sizeof w.ticket, "%s", ticket);
        w.unit = unit;
        w.kind = uint16_t(tuning::parsewager(ticket, w.cost, unit, 0));
    }
    // A two-column custom method: power, and the final odds.
    static void custommethod() {
        builder::COLUMN c{};
        std::snprintf(c.name, sizeof c.name, "POW");
        std::snprintf(c.step[0], sizeof c.step[0], "VALUE_OF(ANIMAL_POWER)");
        ASSERT_EQ(builder::writecolumn(c), 30751);
        c = builder::COLUMN{};
        std::snprintf(c.name, sizeof c.name, "ODD");
        std::snprintf(c.step[0], sizeof c.step[0], "VALUE_OF(ANIMAL_ODDS) RLO");
        ASSERT_EQ(builder::writecolumn(c), 30751);
        builder::METHOD& m = builder::methodstate.method;
        m = builder::METHOD{};
        std::snprintf(m.name, sizeof m.name, "TWO");
        std::snprintf(m.column[0], sizeof m.column[0], "POW");
        std::snprintf(m.column[1], sizeof m.column[1], "ODD");
        builder::methodstate.METHODTYPE = builder::kMethodFile;
        engine::tuning.profile.columnweight[0] = 1;
        engine::tuning.profile.columnweight[1] = 2;
    }
    // The collection run's statistics, then the replay's at the same weights.
    static void compare(int) {
        handovers++;
        tuning::rankpercentages();
        collected = stats();
        tuning::replay();
        replayed = stats();
    }
    static std::string currenttrailer() {
        return std::string(reinterpret_cast<const char*>(&engine::racestate.image.trailer),
                           sizeof engine::racestate.image.trailer);
    }
};

TEST_F(TuneRun, ReplayReproducesTheCollectionStandard) {
    tuning::backtesthandover.supertunemode = compare;
    engine::tuning.tunemode = 3;
    tuning::backtest();
    ASSERT_EQ(handovers, 1);
    EXPECT_EQ(collected.races, 80);
    EXPECT_EQ(tuning::tunerun.capture.used, 0u);  // the driver's end empties it
    EXPECT_GT(collected.bets[0], 0);
    EXPECT_GT(collected.hits[1], 0);
    expectsame(collected, replayed, "standard");
}

TEST_F(TuneRun, ReplayReproducesTheCollectionCustom) {
    custommethod();
    tuning::backtesthandover.supertunemode = compare;
    engine::tuning.tunemode = 3;
    tuning::backtest();
    ASSERT_EQ(handovers, 1);
    EXPECT_EQ(collected.races, 80);
    EXPECT_GT(collected.hits[0], 0);
    expectsame(collected, replayed, "custom");
}

// A SuperTune and a single tune through the driver: the weights left replay
// to the target the search reports, the search found no worse than the
// collection, and the race image is the current race again.
TEST_F(TuneRun, TunesThroughTheDriver) {
    engine::loadrace(1);
    engine::loadrace(2);
    const std::string trailer = currenttrailer();
    tuning::backtesthandover.supertunemode = tuning::supertunemode;
    tuning::settarget('A');
    tuning::tunerun.supertuneprecision = 2;
    engine::tuning.tunemode = 3;
    tuning::selectstate.supertune = 1;
    tuning::backtest();
    EXPECT_GT(tuning::tunerun.replays, 100);
    EXPECT_EQ(engine::tuning.counted, 80);  // the last replay's races: all captured
    const float target = tuning::targetvalue();
    EXPECT_EQ(tuning::selectstate.supertune, 0);  // single tune from now on
    EXPECT_EQ(engine::tuning.tunemode, 0);
    EXPECT_EQ(currenttrailer(), trailer);
    std::vector<float> weights(engine::tuning.profile.weight, engine::tuning.profile.weight + 7);

    // The same run again gives the same weights, bit for bit.
    for (size_t i = 0; i < sizeof engine::tuning.profile.weight / sizeof(float); i++)
        engine::tuning.profile.weight[i] = 1;
    tuning::tunerun.tunedweight = 0;
    engine::tuning.tunemode = 3;
    tuning::selectstate.supertune = 1;
    tuning::backtest();
    EXPECT_EQ(std::memcmp(weights.data(), engine::tuning.profile.weight, 7 * sizeof(float)), 0);
    EXPECT_EQ(tuning::targetvalue(), target);

    // A single tune of the first weight from the tuned setting.
    engine::tuning.tunemode = 3;
    tuning::tunerun.tunedweight = 3;
    tuning::backtest();
    EXPECT_GE(tuning::targetvalue(), target);
    EXPECT_EQ(currenttrailer(), trailer);
}

// A search over many races takes seconds (a SuperTune pass, a single tune's
// 101 replays): while it runs it shows where it stands (SuperTune on its
// screen's first line, single tune on the status line), and Esc ends it at
// its next tick, not at the end of the sweep or of the search, with the best
// setting tried kept and the status line saying it was stopped and over how
// many races; a stopped single tune shows no screen that waits for a click.
// The test clock moves a millisecond a wager evaluated, so a replay of the
// 80 races takes 160 ms.
TEST_F(TuneRun, EscStopsATuneAtItsNextTickAndSaysSo) {
    static platform::TestClock* ticking;
    static int64_t escreplays;      // replays made when Esc was pressed (-1 not yet)
    static int64_t escat;           // Esc is pressed during this replay
    static std::string placeshown;  // the first line of the screen, or the status line, then
    static bool super;
    ticking = &clock;
    engine::tuninghooks.evaluateticket = [](std::string_view ticket, float cost, int kind, float* net,
                                            float* lowest, int32_t* hits, float unit) {
        ticking->advanceMs(1);
        if (escreplays < 0 && tuning::tunerun.replays >= escat) {
            escreplays = tuning::tunerun.replays;
            placeshown = super ? field(1) : keybar();
            platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
        }
        return tuning::evaluateticket(ticket, cost, kind, net, lowest, hits, unit);
    };
    const struct {
        bool super, standard;
        const char* place;  // the start of the place shown
        const char* kind;   // the closing line's
    } cases[] = {
        {true, true, "ESC OR A CLICK STOPS SUPERTUNE - PASS 0, WEIGHT ", "SUPERTUNE"},
        {false, true, "ESC OR A CLICK STOPS SINGLE TUNE - WEIGHT 2 AT ", "SINGLE TUNE"},
        {true, false, "ESC OR A CLICK STOPS SUPERTUNE - PASS 0, WEIGHT ", "SUPERTUNE"},
        {false, false, "ESC OR A CLICK STOPS SINGLE TUNE - WEIGHT 2 AT ", "SINGLE TUNE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.standard ? " standard" : " custom"));
        if (!c.standard) custommethod();
        super = c.super;
        escreplays = -1;
        escat = tuning::tunerun.replays + 20;
        placeshown.clear();
        tuning::backtesthandover.supertunemode = tuning::supertunemode;
        tuning::settarget('A');
        tuning::tunerun.tunedweight = 1;
        engine::tuning.tunemode = 3;
        tuning::selectstate.supertune = c.super ? 1 : 0;
        screen::winshell.formname.clear();
        tuning::backtest();
        ASSERT_GE(escreplays, 0);
        // The place in the search was on the screen before the Esc.
        EXPECT_EQ(placeshown.rfind(c.place, 0), 0u) << placeshown;
        // Stopped within a tick (two replays) and the replay at the best.
        EXPECT_LE(tuning::tunerun.replays - escreplays, 3);
        EXPECT_EQ(tuning::backteststate.stopped, 1);
        EXPECT_NE(screen::winshell.formname, tuning::kSingleTuneForm);
        const float best = tuning::targetvalue();
        char line[96];
        std::snprintf(line, sizeof line, "%s STOPPED BY THE USER - BEST TARGET %2.2f OVER 80 RACES", c.kind,
                      double(best));
        EXPECT_EQ(tuning::backteststate.closing, line);
        // The status line says so. The single tune, stopped without a
        // screen, keeps it for the card; SuperTune keeps nothing over the
        // card's first heading line.
        EXPECT_EQ(keybar().rfind(line, 0), 0u) << keybar();
        EXPECT_EQ(screen::forms.notice, c.super ? std::string() : std::string(line));
    }
}

// The SuperTune panel's start, clicked as a user does (the page's TUNE, the
// precision typed, the kind, the back-test's START): the races are collected
// in tune mode 3 with the databases held alone and the kind chosen reaches
// the search.
TEST_F(TuneRun, PanelStartHandsTheKindToTheSearch) {
    for (const char* f : {"pststan.plt", "suptune.plt"}) copystaged(f);
    static std::vector<std::string> seen;
    tuning::backtesthandover.supertunemode = [](int mode) {
        seen.push_back(std::to_string(mode) + " mode " + std::to_string(engine::tuning.tunemode) +
                       (store::racedb.exclusive ? " alone " : " shared ") + std::to_string(engine::tuning.counted));
    };
    const struct {
        int choice;
        const char* handed;
    } cases[] = {
        {tuning::kTuneSuper, "2 mode 3 alone 80"},
        {tuning::kTuneSingle, "3 mode 3 alone 80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handed);
        seen.clear();
        platform::batchflag = 0;
        clickcode("pststan.plt", tuning::kWeightTune);
        clickcode("suptune.plt", '4');
        clickcode("suptune.plt", c.choice);
        clickcode("analstd.plt", tuning::kBtStart);
        EXPECT_EQ(tuning::supertunepanel(9, "ENTER A VALUE", 0, "\\torvroot\\entrval7.tmp", 100, 0, 3), 4.0f);
        EXPECT_EQ(seen, std::vector<std::string>{c.handed});
        EXPECT_EQ(tuning::tunerun.supertuneprecision, 4);
        EXPECT_EQ(+engine::tuning.tunemode, 0);
        EXPECT_FALSE(store::racedb.exclusive);
    }
}

// Every choice of the factor-weights page rates the current race again:
// locking POWER out changes the card's scores to those of a rating with
// that weight.
TEST_F(TuneRun, WeightsPageRatesTheRaceAgain) {
    copystaged("pststan.plt");
    platform::batchflag = 0;
    auto scores = [] { return std::vector<float>(engine::rated.race.score, engine::rated.race.score + store::kSlots); };
    for (int k = 0; k < tuning::kStandardFactors; k++) engine::tuning.profile.weight[k] = 1;
    ASSERT_EQ(builder::raterace(), 0);
    const std::vector<float> before = scores();
    engine::tuning.profile.weight[engine::kPower] = -1;
    ASSERT_EQ(builder::raterace(), 0);
    const std::vector<float> locked = scores();
    ASSERT_NE(locked, before);
    engine::tuning.profile.weight[engine::kPower] = 1;
    ASSERT_EQ(builder::raterace(), 0);
    clickcode("pststan.plt", 1);  // POWER: locked out
    EXPECT_EQ(tuning::factorweightpage(), 0);
    EXPECT_EQ(float(engine::tuning.profile.weight[engine::kPower]), -1.0f);
    EXPECT_EQ(scores(), locked);
}

} // namespace
