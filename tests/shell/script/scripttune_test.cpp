// The script's tuning commands on a generated home: BACKTEST and TUNE in
// their list forms, the SET lines of the factor table and of the tuning
// options, INITIALIZE FILE, and the best-run line, against golden result
// files; with the tables of the distance argument, the condition words of
// the log and the profile name a script run takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/culling.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "screen/winshell.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "shell/wiring.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"
#include "tuning/backstats.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"

namespace {

void resettuning() {
    engine::tuning = engine::TUNINGSTATE{};
    engine::culling = engine::CULLINGSTATE{};
    engine::resetracestate();
    builder::methodstate = builder::METHODSTATE{};
    tuning::selectstate = tuning::SELECTSTATE{};
    tuning::tunestate = tuning::TUNESTATE{};
    tuning::tunecounts = tuning::TUNECOUNTS{};
    tuning::tunerun = tuning::TUNINGRUN{};
    tuning::backteststate = tuning::BACKTESTSTATE{};
    tuning::backstats = tuning::BACKSTATS{};
    tuning::scriptruns = tuning::SCRIPTRUNS{};
}

// ---- Tables ------------------------------------------------------------------------------

TEST(ScriptTuneTables, DistanceArgument) {
    const struct {
        const char* word;
        int32_t yards;
        int cls;        // the script distance class after it (-9: unchanged)
        int16_t choice; // the profile's distance choice after it
    } cases[] = {
        {"6", 1320, -9, 0},      {"5.5", 1210, -9, 0},     {"8.5", 1870, -9, 0},
        {"1320Y", 1320, -9, 0},  {"S_SPRINT", -1, 2, 3},   {"L_SPRINT", -1, 3, 3},
        {"SPRINT", -1, 4, 2},    {"ROUTE", -1, 5, 2},      {"MILE", 0, -9, 0},
        {"", 0, -9, 0},
    };
    for (const auto& c : cases) {
        resettuning();
        engine::culling.distanceclass = -9;
        EXPECT_EQ(tuning::parsedistance(c.word), c.yards) << c.word;
        EXPECT_EQ(engine::culling.distanceclass, c.cls) << c.word;
        EXPECT_EQ(tuning::tunestate.distancefilter, c.choice) << c.word;
    }
}

// The condition words of a run's log line, and the filter each leaves.
TEST(ScriptTuneTables, ConditionCodesOnDirtAndTurf) {
    const struct {
        int filter;
        const char *dirt, *turf;
        int dirtafter, turfafter;
    } cases[] = {
        {0, "ALL ", "ALL ", 0, 0},     {1, "(FT) ", "(FM) ", 1, 6}, {2, "(WF) ", "(FM) ", 2, 6},
        {3, "(GD) ", "(YD) ", 3, 7},   {4, "(SY) ", "(ST) ", 4, 8}, {5, "(MY) ", "(ST) ", 5, 8},
        {6, "(FT) ", "(FM) ", 1, 6},   {7, "(GD) ", "(YD) ", 3, 7}, {8, "(SY) ", "(ST) ", 4, 8},
    };
    for (const auto& c : cases) {
        for (char surface : {'D', 'd', 'S', '\0'}) {
            engine::culling.trackcondition = c.filter;
            EXPECT_EQ(tuning::tunedcondition(surface), c.dirt) << c.filter << " " << surface;
            EXPECT_EQ(engine::culling.trackcondition, c.dirtafter) << c.filter << " " << surface;
        }
        for (char surface : {'T', 't', 'h'}) {
            engine::culling.trackcondition = c.filter;
            EXPECT_EQ(tuning::tunedcondition(surface), c.turf) << c.filter << " " << surface;
            EXPECT_EQ(engine::culling.trackcondition, c.turfafter) << c.filter << " " << surface;
        }
    }
    engine::culling = engine::CULLINGSTATE{};
}

// The factor rows a SET line names, by the first row its name begins.
TEST(ScriptTuneTables, FactorRowsByPrefix) {
    const struct {
        const char* name;
        int row;
    } cases[] = {{"S_WF_E", 1},          {"S_WF_E2", 2},         {"S_WF_POWER", 0}, {"S_WF_TN-RT", 6},
                 {"CM_WF_COLUMN_1", 7}, {"CM_WF_COLUMN_8", 14}, {"CM_WF", 7},      {"CM_WF_COLUMN_9", -1},
                 {"X_WF", -1},          {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(tuning::tunefactor(c.name), c.row) << c.name;
}

// A script run's profile name is the one a race of the same kind gets.
TEST(ScriptTuneTables, ScriptedProfileNameIsTheRaceKindsName) {
    const struct {
        char surface;
        int condition;
        int16_t surfacefilter;
        const char* distanceword;  // the script's DISTANCES word ("" none)
        int16_t distance;          // the race's yards
        int16_t distancefilter;    // the race's distance choice
        const char* grade;         // the script's grade ("" none)
        float rating;              // the race's class rating
        const char* racetype;
        int16_t gradefilter;
        const char* name;
    } cases[] = {
        {'D', 0, 2, "6", 1320, 1, "", 0, "", 0, "AQUDI1320.DAT"},
        {'T', 1, 3, "8.5", 1870, 1, "", 0, "", 0, "AQUTU_FM_1870.DAT"},
        {'D', 2, 1, "S_SPRINT", 1100, 3, "", 0, "", 0, "AQUDI_WF_S_SPRINT.DAT"},
        {'D', 0, 1, "L_SPRINT", 1320, 3, "", 0, "", 0, "AQUDIL_SPRINT.DAT"},
        {'S', 0, 1, "SPRINT", 1320, 2, "", 0, "", 0, "AQUSYNSPRINT.DAT"},
        {'D', 0, 2, "ROUTE", 1980, 2, "G1", 0, "G1", 1, "AQUDIROUTEG1.DAT"},
        {'D', 0, 2, "", 1980, 0, "T2", 66, "A", 2, "AQUDIT2.DAT"},
        {'T', 3, 3, "", 1980, 0, "L4", 47, "A", 3, "AQUTU_YL_L4.DAT"},
    };
    for (const auto& c : cases) {
        resettuning();
        std::strcpy(engine::racestate.track, "AQU");
        engine::culling.trackcondition = c.condition;
        tuning::tunestate.surfacefilter = c.surfacefilter;
        // The race's name.
        store::RACEHEADER race;
        std::memset(&race, 0, sizeof race);
        std::memcpy(race.key, "AQU", 3);
        race.surface = c.surface;
        race.distance = c.distance;
        race.postrating = race.prerating = c.rating;
        std::memcpy(race.racetype, c.racetype, std::strlen(c.racetype));
        tuning::tunestate.distancefilter = c.distancefilter;
        tuning::tunestate.gradefilter = c.gradefilter;
        EXPECT_EQ(tuning::profilename(race), c.name) << c.name;
        // The script's name.
        tuning::tunestate.distancefilter = 0;
        tuning::tunestate.gradefilter = c.grade[0] ? 1 : 0;
        engine::culling.distanceclass = 0;
        tuning::selectstate.surface = c.surface;
        if (c.distanceword[0]) {
            const int32_t yards = tuning::parsedistance(c.distanceword);
            if (yards > 0) tuning::selectstate.distance = yards, engine::culling.distanceclass = 1;
        }
        std::strcpy(tuning::selectstate.grade, c.grade);
        EXPECT_EQ(tuning::scriptprofilename(), c.name) << c.name;
    }
    resettuning();
}

// ---- Scripts on a generated home ------------------------------------------------------------

class ScriptTune : public ::testing::Test {
protected:
    static inline std::unique_ptr<testsupport::TempHome> home;
    static inline fixturegen::FIXTURESUMMARY summary;
    platform::TestClock clock{1709251200};  // 2024-03-01, past the generated cards

    static void SetUpTestSuite() {
        home = std::make_unique<testsupport::TempHome>();
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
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
    static void TearDownTestSuite() {
        store::closedatabases();
        engine::clearcalcdata();
        home.reset();
    }
    void SetUp() override {
        platform::setClock(&clock);
        platform::batchflag = 1;
        shell::scriptstate = shell::SCRIPTSTATE{};
        screen::winshell = screen::WINSHELL{};
        resettuning();
        shell::installtuning();
        engine::clearcalcdata();
        ASSERT_EQ(engine::loadcalcdata(), 1);
        ASSERT_EQ(store::opendatabases(1), 1);
        engine::ppstate.current.option[engine::kPpMaxRaces] = 5;
        engine::ppstate.current.option[engine::kPpMinRaces] = 1;
    }
    void TearDown() override {
        store::closedatabases();
        engine::tuninghooks = engine::TUNINGHOOKS{};
        tuning::backtesthandover = tuning::BACKTESTHANDOVER{};
        resettuning();
        platform::batchflag = 0;
        platform::setClock(nullptr);
    }

    std::string run(const std::string& text) {
        testsupport::writeFile(*home / "RUN.SCRIPT", text);
        std::FILE* script = std::fopen((*home / "RUN.SCRIPT").c_str(), "r");
        std::FILE* log = std::fopen((*home / "RUN.res").c_str(), "w");
        EXPECT_TRUE(script && log);
        shell::scriptstate.scriptlog = log;  // as a script file's run sets it
        shell::runscript(script, log);
        shell::scriptstate.scriptlog = nullptr;
        std::fclose(script);
        std::fclose(log);
        return testsupport::readFile(*home / "RUN.res");
    }
    static void golden(const std::string& name, const std::string& text) {
        const std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/script/" + name;
        if (std::getenv("TORVANE_REGEN_GOLDEN")) testsupport::writeFile(path, text);
        ASSERT_TRUE(testsupport::exists(path)) << path << " missing: regenerate it";
        EXPECT_TRUE(testsupport::sametext(testsupport::readFile(path), text)) << name << " differs:\n" << text;
    }
    static std::string profilefile(const std::string& name) {
        return testsupport::readFile(platform::realPath("\\torvroot\\TP_TUNE\\" + name));
    }
    std::string lead() const {
        return "PROFILE TUNE\nSELECT TRACK " + summary.tracks[0] + "\nINITIALIZE STANDARD\nNUMBER OF BACKTEST RACES 30\n";
    }
};

// The list forms over two surfaces and two distances, each run's lines, and
// the best run at the end.
TEST_F(ScriptTune, BacktestAndTuneListForms) {
    // Run from another script, whose RUN line logs the best run at its end.
    testsupport::writeFile(*home / "LIST.SCRIPT", lead() + "SURFACE YES\nTARGET A\n"
                                                          "BACKTEST SURFACES DIRT TURF DISTANCES 8 8.5\n"
                                                          "SET SUPERTUNE_PRECISION 1\n"
                                                          "TUNE SURFACES DIRT DISTANCES 8.5\n");
    const std::string log = run("RUN LIST.SCRIPT\n");
    golden("TUNELIST.res", log);
    EXPECT_EQ(tuning::tunecounts.scriptbacktest, 4);
    EXPECT_EQ(tuning::tunecounts.scriptsupertune, 1);
    EXPECT_EQ(tuning::scriptruns.runnumber, 5);
    EXPECT_NE(log.find("RACES USED FOR BACKTESTING - "), std::string::npos) << log;
    EXPECT_NE(log.find("RACES USED FOR TUNING - "), std::string::npos) << log;
    EXPECT_NE(log.find("BEST METHOD - RUN "), std::string::npos) << log;
    // The tuning run leaves the tuning state off.
    EXPECT_EQ(engine::tuning.tunemode, 0);
    EXPECT_EQ(tuning::tunerun.capture.used, 0u);
}

using testsupport::logvalues;

// A list-form BACKTEST without SURFACES and without a race of a card runs
// over the races of every surface; one whose date window holds no race
// logs why and fails the command.
TEST_F(ScriptTune, BacktestWithoutSurfacesTakesEverySurfaceAndEmptyOnesSayWhy) {
    const std::string track = summary.tracks[0];
    std::string log = run("SELECT TRACK " + track + "\nINITIALIZE STANDARD\nNUMBER OF BACKTEST RACES 50\nBACKTEST\n");
    EXPECT_NE(log.find("RACES USED FOR BACKTESTING - 50\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Backtested - Surf: ALL "), std::string::npos) << log;
    EXPECT_EQ(tuning::backteststate.listed, tuning::backteststate.inwindow) << "every surface listed";
    EXPECT_EQ(shell::scriptstate.failedcommands, 0);
    // The same over dirt only lists fewer races.
    const int32_t every = tuning::backteststate.listed;
    log = run("BACKTEST SURFACES DIRT\n");
    EXPECT_NE(log.find("Backtested - Surf: DIRT "), std::string::npos) << log;
    EXPECT_LT(tuning::backteststate.listed, every);
    EXPECT_GT(tuning::backteststate.listed, 0);
    // A window without a race.
    log = run("BEGIN DATE 2020-01-01\nEND DATE 2020-01-31\nBACKTEST\nTUNE\n");
    EXPECT_NE(log.find("BACKTEST SELECTED NO RACE - no race of " + track + " in the date window\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("TUNE SELECTED NO RACE - no race of " + track + " in the date window\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("RACES USED FOR"), std::string::npos) << log;
    EXPECT_EQ(shell::scriptstate.failedcommands, 2);
}

// Esc during a list-form BACKTEST stops it before the next race: the log
// says so and over how many races, no further run of the list starts, and
// the script stops after the line, as after any key during a line.
TEST_F(ScriptTune, EscStopsTheBacktestAndTheScript) {
    // Esc comes with the wager of the ninth race rated.
    static decltype(engine::tuninghooks.evaluateticket) evaluate;
    static int rated;
    evaluate = engine::tuninghooks.evaluateticket;
    rated = 0;
    engine::tuninghooks.evaluateticket = [](std::string_view ticket, float cost, int kind, float* net,
                                            float* lowest, int32_t* hits, float unit) {
        if (++rated == 9) platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
        return evaluate(ticket, cost, kind, net, lowest, hits, unit);
    };
    const std::string log = run("SELECT TRACK " + summary.tracks[0] +
                                "\nINITIALIZE STANDARD\nNUMBER OF BACKTEST RACES 50\nWAGER 1 $2\n"
                                "BACKTEST SURFACES DIRT TURF\nBACKTEST\n");
    const std::string stopped = "BACKTEST STOPPED BY THE USER - You have Cancelled the ANALYSIS - ";
    const size_t at = log.find(stopped);
    ASSERT_NE(at, std::string::npos) << log;
    const int counted = std::atoi(log.c_str() + at + stopped.size());
    EXPECT_GT(counted, 0);
    EXPECT_LE(counted, 9);
    const std::string asked = " valid races of 50 requested\n";
    EXPECT_EQ(log.substr(at + stopped.size() + std::to_string(counted).size(), asked.size()), asked) << log;
    EXPECT_EQ(tuning::tunecounts.scriptbacktest, 1);  // not the turf run, nor the second line
    EXPECT_EQ(rated, 9);
}

// A TUNE's races do not depend on a BACKTEST before it: with precision 0
// (the weights stay) TUNE, BACKTEST, TUNE log one Target Value, and a TUNE
// over dirt takes the races a BACKTEST over dirt takes.
TEST_F(ScriptTune, TuneBacktestTuneOverOneSetOfRaces) {
    const std::string log = run(lead() + "TARGET A\nSET SUPERTUNE_PRECISION 0\nTUNE\nBACKTEST\nTUNE\n"
                                         "TUNE SURFACES DIRT\nBACKTEST SURFACES DIRT\n");
    const std::vector<std::string> targets = logvalues(log, "Target Value = ");
    ASSERT_EQ(targets.size(), 5u) << log;
    EXPECT_EQ(targets[1], targets[0]) << log;
    EXPECT_EQ(targets[2], targets[0]) << log;
    EXPECT_EQ(targets[4], targets[3]) << log;
    EXPECT_NE(targets[3], targets[0]) << "dirt only is another set of races\n" << log;
    EXPECT_EQ(engine::tuning.samesurface, 0);
}

// SET on the factor table (a value, DNU, USE, a prefix, a column row) and
// the tuning options, with the profile saved.
TEST_F(ScriptTune, SetLines) {
    const std::string log = run("PROFILE TUNE\nREAD SPECIFIC TRACK PROFILE WEIGHTS.DAT\n"
                                "SET S_WF_E 50\nSET S_WF_LATE DNU\nSET S_WF_POWER USE\nSET S_WF_TN-RT 2.5\n"
                                "SET CM_WF_COLUMN_3 DNU\nSET CM_WF_COLUMN_8 7\nSET CM_WF_COL USE\n"
                                "SET SUPERTUNE_PRECISION 5\n");
    golden("TUNESET.res", log);
    const float expect[tuning::kTuneFactors] = {0, 50, 1, -1, 1, 1, 2.5f, 0, 1, -1, 1, 1, 1, 1, 7};
    engine::TRACKPROFILE p;
    const std::string saved = profilefile("WEIGHTS.DAT");
    ASSERT_EQ(saved.size(), sizeof p) << log;
    std::memcpy(&p, saved.data(), sizeof p);
    for (int f = 0; f < tuning::kTuneFactors; f++) {
        EXPECT_FLOAT_EQ(tuning::tunefactorweight(f), expect[f]) << tuning::kTuneFactorNames[f];
        float w;
        std::memcpy(&w, f < 7 ? static_cast<const void*>(&p.weight[f]) : &p.columnweight[f - 7], sizeof w);
        EXPECT_FLOAT_EQ(w, expect[f]) << "saved " << tuning::kTuneFactorNames[f];
    }
    EXPECT_EQ(tuning::tunerun.supertuneprecision, 5);
    EXPECT_EQ(tuning::backteststate.order, 0);
    // Two numbers set the order too; one number puts it back to 0.
    const struct {
        const char* line;
        int precision, order, csr;
    } options[] = {
        {"SET SUPERTUNE_PRECISION 3 2\n", 3, 2, 0},
        {"SET SUPERTUNE_PRECISION 7.9\n", 7, 0, 0},
        {"SET SUPERTUNE_PRECISION\n", 7, 0, 0},
        {"SET SPEED FACTOR 1\n", 7, 0, 1},
        {"SET CONVERT SHIPPER RATINGS 0\n", 7, 0, 0},
    };
    for (const auto& o : options) {
        run(o.line);
        EXPECT_EQ(tuning::tunerun.supertuneprecision, o.precision) << o.line;
        EXPECT_EQ(tuning::backteststate.order, o.order) << o.line;
        EXPECT_EQ(engine::racestate.csr, o.csr) << o.line;
    }
}

// INITIALIZE FILE copies a whole profile over the folder's whole profiles
// only, and logs a source it refuses.
TEST_F(ScriptTune, InitializeFileCopiesOnlyWholeProfiles) {
    ASSERT_TRUE(platform::makeFolder("\\torvroot\\TP_INIT"));
    const std::string folder = platform::realPath("\\torvroot\\TP_INIT") + "/";
    std::string source(sizeof(engine::TRACKPROFILE), '\0');
    source[2] = 'S';
    std::string other(sizeof(engine::TRACKPROFILE), '\0');
    other[2] = 'O';
    testsupport::writeFile(folder + "SRC.DAT", source);
    testsupport::writeFile(folder + "A.DAT", other);
    testsupport::writeFile(folder + "B.DAT", other);
    testsupport::writeFile(folder + "NOTES.DAT", "a text, not a profile");
    testsupport::writeFile(folder + "SHORT.DAT", std::string(100, 'x'));
    const std::string log = run("PROFILE INIT INITIALIZE FILE SRC.DAT\nPROFILE INIT INITIALIZE FILE SHORT.DAT\n"
                                "PROFILE INIT INITIALIZE FILE ../X.DAT\n");
    golden("TUNEINIT.res", log);
    for (const char* f : {"SRC.DAT", "A.DAT", "B.DAT"}) EXPECT_TRUE(testsupport::readFile(folder + f) == source) << f;
    EXPECT_EQ(testsupport::readFile(folder + "NOTES.DAT"), "a text, not a profile");
    EXPECT_EQ(testsupport::readFile(folder + "SHORT.DAT"), std::string(100, 'x'));
    EXPECT_FALSE(testsupport::exists(platform::tempName(folder + "A.DAT")));
}

// ---- The super-handicap ---------------------------------------------------------------------

// The profile names of the races of a card, in race order, as the rating
// selects them.
std::vector<std::string> cardprofiles(const std::string& track, const std::string& date) {
    std::vector<std::string> names;
    const int last = engine::lastracenumber(track, date);
    for (int n = 1; n <= last; n++) {
        engine::racestate.racenumber = int16_t(n);
        if (engine::loadrace(1) != 1 || engine::racestate.racenumber != n) continue;
        names.push_back(tuning::profilename(engine::racestate.image.header));
    }
    return names;
}

size_t distinct(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return size_t(std::unique(v.begin(), v.end()) - v.begin());
}

// A card whose races share one profile is tuned once; a card of two
// profiles twice, each its own profile, and the walk ends by itself.
TEST_F(ScriptTune, SuperhandicapTunesEachProfileOnce) {
    tuning::tunestate.backtestraces = 12;
    tuning::tunerun.supertuneprecision = 1;
    const std::string track = summary.tracks[0];
    std::snprintf(engine::racestate.track, sizeof engine::racestate.track, "%s", track.c_str());
    // The card of the last day, and an earlier one with sprints and routes.
    struct Case {
        int16_t distancefilter;
        size_t profiles;
    } cases[] = {{0, 1}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distancefilter);
        tuning::tunestate.distancefilter = c.distancefilter;
        std::string date;
        std::vector<std::string> names;
        // Walk back from the last card to one with the profiles asked for.
        for (int day = 0; day < 20 && distinct(names) != c.profiles; day++) {
            int64_t n = platform::dayNumber(std::atoi(summary.lastdate.substr(0, 4).c_str()),
                                            std::atoi(summary.lastdate.substr(4, 2).c_str()),
                                            std::atoi(summary.lastdate.substr(6, 2).c_str())) - day;
            int y, m, d;
            platform::dateOfDay(n, y, m, d);
            char text[9];
            std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
            date = text;
            std::snprintf(engine::racestate.date, sizeof engine::racestate.date, "%s", date.c_str());
            names = cardprofiles(track, date);
        }
        ASSERT_EQ(distinct(names), c.profiles);
        tuning::tunecounts = tuning::TUNECOUNTS{};
        tuning::cleartunedprofiles();
        engine::tuning.profilename.clear();
        engine::racestate.racenumber = 4;
        EXPECT_EQ(tuning::superhandicap(1), 1);
        EXPECT_EQ(tuning::tunecounts.backtest, int(c.profiles));
        EXPECT_EQ(distinct(tuning::tunedprofiles.names), c.profiles);
        for (const std::string& name : tuning::tunedprofiles.names)
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        EXPECT_EQ(engine::racestate.racenumber, 4);
        EXPECT_EQ(engine::tuning.tunemode, 0);
        // Run again: the new run tunes every profile of the card again.
        EXPECT_EQ(tuning::superhandicap(1), 1);
        EXPECT_EQ(tuning::tunecounts.backtest, 2 * int(c.profiles));
        EXPECT_EQ(distinct(tuning::tunedprofiles.names), c.profiles);
    }
}

// The list of tuned profiles: whole names compared without case, at most 30.
TEST(ScriptTuneTables, TunedProfilesList) {
    tuning::cleartunedprofiles();
    const std::string longname = "A_METHOD_NAME_OF_20CSAR" + std::string("SX1SF6DI_FT_S_SPRINTG1.DAT");
    EXPECT_TRUE(tuning::addtunedprofile(longname));
    EXPECT_FALSE(tuning::addtunedprofile("a_method_name_of_20csarsx1sf6di_ft_s_sprintg1.dat"));
    EXPECT_TRUE(tuning::addtunedprofile(longname.substr(0, longname.size() - 5) + "2.DAT"));
    for (int k = 2; k < tuning::kTunedProfiles; k++) EXPECT_TRUE(tuning::addtunedprofile("P" + std::to_string(k)));
    EXPECT_FALSE(tuning::addtunedprofile("ONE MORE"));
    EXPECT_EQ(tuning::tunedprofiles.names.size(), size_t(tuning::kTunedProfiles));
    EXPECT_EQ(tuning::tunedprofiles.names[0], longname);
    tuning::cleartunedprofiles();
    EXPECT_TRUE(tuning::tunedprofiles.names.empty());
}

} // namespace
