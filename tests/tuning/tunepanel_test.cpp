// The factor-weights page and the SuperTune panel on the null window, driven
// by scripted clicks on their codes: toggles that give back the weight the
// page opened with, VALUE entries held to -1..100, the "all" choices on the
// factors shown, the result line they clear, and the panel around a value
// entry with and without a race database.
#include "tuning/tunepanel.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/method.h"
#include "engine/tuningiface.h"
#include "platform/runmode.h"
#include "screen/dynbuf.h"
#include "store/racedb.h"
#include "tests/engine/ratingfixture.h"
#include "tests/shell/screensfixture.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"

namespace {

using screenstest::ScreensTest;
namespace fs = std::filesystem;

class TunePanel : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        for (const char* f : {"pststan.plt", "pstmeth.plt", "suptune.plt", "entrval7.plt", "analstd.plt",
                              "analmet.plt", "inittune.plt"})
            copystaged(f);
        reset();
    }
    void TearDown() override {
        store::closedatabases();
        reset();
        ScreensTest::TearDown();
    }
    static void reset() {
        ratingfixture::resetrating();
        builder::methodstate = builder::METHODSTATE{};
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        engine::valuepanelstate = engine::VALUEPANELSTATE{};
        tuning::tunepanelstate = tuning::TUNEPANELSTATE{};
        tuning::tunerun = tuning::TUNINGRUN{};
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
        tuning::profilestate = tuning::PROFILESTATE{};
        tuning::backteststate = tuning::BACKTESTSTATE{};
        tuning::tunecounts = tuning::TUNECOUNTS{};
        platform::batchflag = 0;
    }
    // A custom method whose columns are named in the slots given (others empty).
    static void custommethod(std::initializer_list<int> slots) {
        builder::methodstate.METHODTYPE = builder::kMethodFile;
        for (int k : slots) std::snprintf(builder::methodstate.method.column[k], builder::kColumnNameBytes, "C%d", k + 1);
    }
    static void weights(float w) {
        for (int k = 0; k < tuning::kWeightRows; k++) {
            if (k < tuning::kStandardFactors) engine::tuning.profile.weight[k] = w + float(k);
            engine::tuning.profile.columnweight[k] = w + float(k);
        }
    }
    static void resultline(const char* text) {
        std::strcpy(engine::tuning.profile.resultline[engine::resultslot(builder::methodstate.METHODTYPE)], text);
    }
    static std::string shownresult() {
        return engine::tuning.profile.resultline[engine::resultslot(builder::methodstate.METHODTYPE)];
    }
    static void page(int code) { clickcode(builder::methodstate.METHODTYPE == builder::kMethodFile ? "pstmeth.plt" : "pststan.plt", code); }
    static float weight(int k) {
        return builder::methodstate.METHODTYPE == builder::kMethodFile ? float(engine::tuning.profile.columnweight[k])
                                                                        : float(engine::tuning.profile.weight[k]);
    }
};

TEST(TuneFloatField, RightJustifiedInTenCharacters) {
    const struct {
        float value;
        const char* format;
        const char* field;
    } cases[] = {
        {1.5f, "%2.2f", "      1.50"},
        {-1, "%2.2f", "     -1.00"},
        {0, "%g", "         0"},
        {100, "%5.1f", "     100.0"},
        {123456789.0f, "%.0f", " 123456792"},    // as the float holds it
        {1e10f, "%.0f", "10000000000"},       // longer than the field: kept whole
    };
    for (const auto& c : cases) EXPECT_EQ(tuning::tunefloatfield(c.value, c.format), c.field) << c.format;
}

// TOGGLE: a factor picked once is locked out ("DNU"); picked again it has the
// weight it had when the page was opened, not 1 or 0. It becomes the tuned
// weight, and the result line of the method kind is cleared.
TEST_F(TunePanel, ToggleTwiceGivesBackTheRememberedWeight) {
    for (bool custom : {false, true}) {
        SCOPED_TRACE(custom ? "custom method" : "standard method");
        reset();
        if (custom) custommethod({0, 1, 2, 3, 4});
        weights(2.5f);
        resultline("RUN 3 WIN 31%");
        page(3);
        EXPECT_EQ(tuning::factorweightpage(), 0);
        EXPECT_EQ(weight(2), -1.0f);
        EXPECT_EQ(field(tuning::kWeightFieldValue + 2), "       DNU");
        EXPECT_EQ(field(tuning::kWeightFieldName + 2), custom ? "C3" : "E2");
        EXPECT_EQ(field(tuning::kWeightFieldMode), "TOGGLE");
        EXPECT_EQ(shownresult(), "");
        EXPECT_EQ(+tuning::tunerun.tunedweight, 2);
        // A new visit remembers the weights it opens with: -1 stays -1.
        for (int code : {4, 4, 3, 5}) page(code);  // rows 4, 4, 3, 5: weights 3, 3, 2, 4
        EXPECT_EQ(tuning::factorweightpage(), 0);
        EXPECT_EQ(weight(3), 5.5f);
        EXPECT_EQ(weight(2), -1.0f);
        EXPECT_EQ(weight(4), -1.0f);
        EXPECT_EQ(field(tuning::kWeightFieldValue + 3), "      5.50");
        EXPECT_EQ(+tuning::tunerun.tunedweight, 4);
    }
}

// VALUE: the value panel asks for the weight within -1..100: 150 is refused
// (the range said) and the next entry taken; a percentage move is held.
TEST_F(TunePanel, ValueModeHoldsTheWeightToMinusOneToHundred) {
    weights(2);
    page(tuning::kWeightMode);
    page(1);
    type("enternum.plt", {'1', '5', '0', 'O'});
    type("enternum.plt", {'1', '0', '0', 'O'});
    page(2);
    type("enternum.plt", {'5', '0', '0', '-', 'O'});  // 500 % down from 3: -12
    page(5);
    type("enternum.plt", {'0', 'O'});
    page(6);
    type("enternum.plt", {'7', '.', '2', '5', 'O'});
    EXPECT_EQ(tuning::factorweightpage(), 0);
    EXPECT_EQ(weight(0), 100.0f);
    EXPECT_EQ(weight(1), -1.0f);
    EXPECT_EQ(weight(4), 0.0f);
    EXPECT_EQ(weight(5), 7.25f);
    EXPECT_EQ(field(tuning::kWeightFieldMode), "VALUE");
    EXPECT_EQ(field(tuning::kWeightFieldValue + 4), "       USE");
    // The mode stays for the next visit.
    EXPECT_EQ(tuning::tunepanelstate.valuemode, 1);
}

// The three "all" choices set every factor shown and no other: a slot of a
// custom method without a column keeps its weight and shows nothing.
TEST_F(TunePanel, AllChoicesSetEveryShownFactor) {
    const struct {
        int choice;
        float weight;
        const char* text;
    } cases[] = {
        {tuning::kWeightAllDnu, -1, "DNU"},
        {tuning::kWeightAllUse, 0, "USE"},
        {tuning::kWeightAllOne, 1, "1.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        reset();
        custommethod({0, 1, 3, 7});
        weights(4);
        resultline("RUN 1");
        page(c.choice);
        EXPECT_EQ(tuning::factorweightpage(), 0);
        for (int k : {0, 1, 3, 7}) {
            EXPECT_EQ(weight(k), c.weight) << k;
            EXPECT_EQ(field(tuning::kWeightFieldValue + k), std::string(10 - std::strlen(c.text), ' ') + c.text);
        }
        for (int k : {2, 4, 5, 6}) {
            EXPECT_EQ(weight(k), 4.0f + float(k)) << k;
            EXPECT_EQ(field(tuning::kWeightFieldValue + k), "") << k;
            EXPECT_EQ(field(tuning::kWeightFieldName + k), "") << k;
        }
        EXPECT_EQ(shownresult(), "");
        // A pick on a slot without a column changes nothing.
        page(3);
        EXPECT_EQ(tuning::factorweightpage(), 0);
        EXPECT_EQ(weight(2), 6.0f);
    }
    // The standard method has seven.
    reset();
    weights(4);
    page(tuning::kWeightAllDnu);
    EXPECT_EQ(tuning::factorweightpage(), 0);
    for (int k = 0; k < tuning::kStandardFactors; k++) EXPECT_EQ(weight(k), -1.0f) << k;
    EXPECT_EQ(float(engine::tuning.profile.columnweight[0]), 4.0f);
}

// The page's other choices: TUNE leaves with 1, help opens its text, store
// keeps a copy of the profile and says so (and says nothing of the kind
// when no profile is chosen), reset clears every result line unless its
// question is cancelled.
TEST_F(TunePanel, PageChoices) {
    page(tuning::kWeightStore);
    EXPECT_EQ(tuning::factorweightpage(), 0);
    EXPECT_EQ(std::string(screen::DYNPTR->keybartext).find(tuning::kFactorsStored), std::string::npos);

    fs::create_directories(home / "TP_TEST");
    fs::create_directories(home / "backup");
    engine::tuning.profilefolder = "\\torvroot\\TP_TEST";
    engine::tuning.profilename = "AQUDI.DAT";
    page(tuning::kWeightHelp);
    page(tuning::kWeightStore);
    page(tuning::kWeightTune);
    EXPECT_EQ(tuning::factorweightpage(), 1);
    EXPECT_EQ(launches, (std::vector<std::string>{"notepad.exe pickfactors.txt"}));
    EXPECT_EQ(std::string(screen::DYNPTR->keybartext).substr(0, 19), tuning::kFactorsStored);
    EXPECT_EQ(fs::file_size(home / "backup/AQUDI.DAT"), sizeof(engine::TRACKPROFILE));
    engine::tuning.profilename.clear();

    weights(3);
    std::strcpy(engine::tuning.profile.resultline[4], "KEPT");
    page(tuning::kWeightReset);
    clickchoice("inittune.plt", tuning::kResetCancel);
    EXPECT_EQ(tuning::factorweightpage(), 0);
    EXPECT_EQ(std::string(engine::tuning.profile.resultline[4]), "KEPT");
    EXPECT_EQ(weight(1), 4.0f);
    page(tuning::kWeightReset);
    clickchoice("inittune.plt", 3);  // reset only
    EXPECT_EQ(tuning::factorweightpage(), 0);
    EXPECT_EQ(std::string(engine::tuning.profile.resultline[4]), "");
    EXPECT_EQ(weight(1), 1.0f);
}

// Without a race database a "val7" entry is the plain value entry.
TEST_F(TunePanel, WithoutARaceDatabaseThePlainEntry) {
    type("entrval7.plt", {'4', '2', 'O'});
    EXPECT_EQ(tuning::supertunepanel(5, "ENTER A VALUE", 0, "\\torvroot\\entrval7.tmp", 100, 0, 3), 42.0f);
    EXPECT_TRUE(launches.empty());
}

// With one: the factor-weights page first; left without TUNE, no panel and
// the value given back. The panel types the value, sets the target and the
// precision with their messages (a snapshot only when the profile was
// stored); RESTORE and the end of input leave it with the value typed, held
// to the range.
TEST_F(TunePanel, PanelAroundTheValueEntry) {
    ASSERT_EQ(store::opendatabases(1), 1);
    EXPECT_EQ(tuning::supertunepanel(5, "ENTER A VALUE", 0, "\\torvroot\\entrval7.tmp", 100, 0, 3), 5.0f);
    // No profile chosen: no snapshot, and the panel does not claim one.
    page(tuning::kWeightTune);
    clickcode("suptune.plt", tuning::kTuneSnapshot);
    EXPECT_EQ(tuning::supertunepanel(5, "ENTER A VALUE", 0, "\\torvroot\\entrval7.tmp", 100, 0, 3), 5.0f);
    EXPECT_EQ(field(tuning::kPanelFieldMessage), tuning::kPanelWelcome[0]);

    fs::create_directories(home / "TP_TEST");
    fs::create_directories(home / "backup");
    engine::tuning.profilefolder = "\\torvroot\\TP_TEST";
    engine::tuning.profilename = "AQUDI.DAT";

    const struct {
        std::vector<int> keys;   // after TUNE on the page
        float value;
        const char* line1;
        const char* line2;
    } cases[] = {
        {{'C', '1', '2'}, 12, tuning::kPanelWelcome[0], tuning::kPanelWelcome[1]},
        {{'2', '0', '0'}, 100, tuning::kPanelWelcome[0], tuning::kPanelWelcome[1]},
        {{'3', tuning::kTuneClearEntry}, 0, tuning::kPanelWelcome[0], tuning::kPanelWelcome[1]},
        {{'1', tuning::kTuneSnapshot, '9'}, 9, tuning::kSnapshotTaken, tuning::kSelectTarget1},
        {{'4', tuning::kTuneRestore}, 4, tuning::kDataRestored, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        page(tuning::kWeightTune);
        for (int k : c.keys) clickcode("suptune.plt", k);
        EXPECT_EQ(tuning::supertunepanel(5, "ENTER A VALUE", 0, "\\torvroot\\entrval7.tmp", 100, 0, 3), c.value);
        EXPECT_EQ(field(tuning::kPanelFieldMessage), c.line1);
        EXPECT_EQ(field(tuning::kPanelFieldMessage + 1), c.line2);
    }
    EXPECT_EQ(tuning::selectstate.targetletter, 'C');
    EXPECT_EQ(tuning::selectstate.target, tuning::TARGET::WinPlaceShowPct);

    page(tuning::kWeightTune);
    clickcode("suptune.plt", tuning::kTunePrecision);
    type("enternum.plt", {'7', 'O'});
    EXPECT_EQ(tuning::supertunepanel(5, "ENTER A VALUE", 0, "\\torvroot\\entrval7.tmp", 100, 0, 3), 5.0f);
    EXPECT_EQ(tuning::tunerun.supertuneprecision, 7);
    EXPECT_EQ(field(tuning::kPanelFieldMessage), tuning::kPrecisionSet);
    EXPECT_EQ(field(tuning::kPanelFieldMessage + 2), tuning::kSelectTarget2);
    EXPECT_EQ(field(tuning::kPanelFieldPrecision), "7");
}

// START: the value typed, held to the range, becomes the precision; the
// back-test runs in tune mode 3 with the databases held alone (over an
// empty set it ends with its failure), then the tune mode and the script flag are 0 and the databases
// shared again.
TEST_F(TunePanel, StartRunsTheBacktestInTuneMode) {
    ASSERT_EQ(store::opendatabases(1), 1);
    static std::vector<std::string> runs;
    runs.clear();
    tuning::backtesthandover.clearcapture = [] {
        runs.push_back("mode " + std::to_string(engine::tuning.tunemode) +
                       (store::racedb.exclusive ? " alone" : " shared"));
    };
    const struct {
        int choice;
        std::vector<int> keys;
        float value;
        const char* run;
    } cases[] = {
        {tuning::kTuneSuper, {'3'}, 3, "mode 3 alone"},
        {tuning::kTuneSingle, {'4', '0', '0'}, 100, "mode 3 alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        runs.clear();
        page(tuning::kWeightTune);
        for (int k : c.keys) clickcode("suptune.plt", k);
        clickcode("suptune.plt", c.choice);
        clickcode("analstd.plt", tuning::kBtStart);
        platform::batchflag = 0;
        EXPECT_EQ(tuning::supertunepanel(5, "ENTER A VALUE", 0, "\\torvroot\\entrval7.tmp", 100, 0, 3), c.value);
        EXPECT_EQ(tuning::tunerun.supertuneprecision, int16_t(c.value));
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back(), c.run);
        EXPECT_EQ(+engine::tuning.tunemode, 0);
        EXPECT_FALSE(store::racedb.exclusive);
        EXPECT_GE(store::racedb.races, 0);
    }
}

} // namespace
