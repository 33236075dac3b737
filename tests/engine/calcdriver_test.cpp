// The calculated-data jobs over a generated database: the script commands,
// the passes over the real data files, the progress shown, the outings
// refigured in place, the start-up marker, and golden calcdump outputs.
//
// The golden files are tests/golden/calcdump_*.txt. After a deliberate change
// of the builders or of the generator, regenerate them with
//
//     TORVANE_REGEN_GOLDEN=1 build/bin/test_engine_calcdriver
//
// and look at the differences before committing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/calcdata.h"
#include "engine/calcjob.h"
#include "engine/charterrors.h"
#include "engine/createcalcdata.h"
#include "engine/createpars.h"
#include "engine/outingfigures.h"
#include "engine/ratingpars.h"
#include "platform/runmode.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/store/storetest.h"
#include "tests/support/formcheck.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

using namespace engine;

namespace {

std::vector<std::string> shown;  // what the jobs showed, in order

// What the job shows, as the long-job display receives it: its form, the
// texts of the form's fields and the status line with its colour.
void showform(const char* name) { shown.push_back(std::string("form ") + name); }
void setfield(int field, const char* text) {
    shown.push_back("field " + std::to_string(field) + " " + text);
}
void status(const char* text, bool error) {
    shown.push_back(std::string(error ? "error " : "print ") + text);
}

int count(const std::string& prefix) {
    int n = 0;
    for (const auto& s : shown) n += s.rfind(prefix, 0) == 0;
    return n;
}

// A pinned database: 400 races at two tracks in January 2022, without
// calculated data. The clock stands in 2023, so the default years count it.
class CalcDriver : public ::testing::Test {
protected:
    testsupport::TempHome home;
    platform::TestClock clock{1685577600};  // 2023-06-01
    fixturegen::FIXTURESUMMARY summary;

    void SetUp() override {
        platform::setClock(&clock);
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        clearcalcdata();
        calcjob = CALCJOB{};
        calccalls = CALCCALLS{};
        longjob = LONGJOBDISPLAY{showform, setfield, status};
        platform::batchflag = 1;
        shown.clear();
        fixturegen::FIXTURESPEC spec;
        spec.races = 400;
        spec.tracks = 2;
        spec.seed = 7;
        spec.calcdata = false;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        ASSERT_EQ(store::opendatabases(1), 1);
        store::racedb.rebuilt = 0;  // the generator made the set afresh
    }
    void TearDown() override {
        platform::batchflag = 0;
        store::closedatabases();
        closechartlog();
        longjob = LONGJOBDISPLAY{};
        calccalls = CALCCALLS{};
        clearcalcdata();
        platform::setClock(nullptr);
    }

    std::string run(const std::string& line) {
        std::string result;
        EXPECT_EQ(calcscriptline(line, result), 1) << line;
        return result;
    }

    // What calcdump prints of the home folder's files with these arguments.
    std::string calcdump(const std::vector<std::string>& args) {
        std::vector<std::string> argv{std::string(TORVANE_BINARY_DIR) + "/bin/calcdump"};
        argv.insert(argv.end(), args.begin(), args.end());
        platform::SpawnOptions opts;
        opts.stdoutFile = home / "dump.txt";
        int pid = platform::spawnProcess(argv, opts);
        int rc = -1;
        EXPECT_TRUE(pid > 0 && platform::waitProcess(pid, 60000, rc));
        EXPECT_EQ(rc, 0);
        return testsupport::readFile(home / "dump.txt");
    }

    void golden(const std::string& name, const std::string& text) {
        std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/" + name;
        if (std::getenv("TORVANE_REGEN_GOLDEN")) testsupport::writeFile(path, text);
        ASSERT_TRUE(testsupport::exists(path)) << path << " missing: regenerate it";
        EXPECT_TRUE(testsupport::sametext(testsupport::readFile(path), text))
            << name << " differs from the build";
    }

    static constexpr uint8_t kPoison = 125;
    store::OUTING record(int64_t n) {
        store::OUTING o;
        EXPECT_EQ(platform::readAt(store::racedb.outings, &o, sizeof o, n * int64_t(sizeof o)),
                  int64_t(sizeof o));
        return o;
    }
    void poison(int64_t n, bool chart) {
        store::OUTING o = record(n);
        ASSERT_TRUE(o.track[0]);
        o.pacepct[0] = kPoison;
        o.chart = chart ? 1 : 0;
        ASSERT_EQ(platform::writeAt(store::racedb.outings, &o, sizeof o, n * int64_t(sizeof o)),
                  int64_t(sizeof o));
    }

    int64_t outingrecords() {
        return platform::fileSize(store::racedb.outings) / int64_t(sizeof(store::OUTING));
    }
};

TEST_F(CalcDriver, EachJobBuildsItsFilesAsTheGoldenDumpsShow) {
    EXPECT_EQ(run("CREATE PARS USING YEARS 2022, 2021"),
              "Created Pars using Years - 2022, 2021, 0, 0, 0\n");
    EXPECT_EQ(run("CREATE RACERATINGPARS ONLY"),
              "Created Race Rating Pars using Years - 2023, 2022, 2021, 2020, 2019\n");
    EXPECT_EQ(run("CREATE EFFICIENCY"),
              "Created Efficiency using Years - 2023, 2022, 2021, 2020, 2019\n");
    EXPECT_TRUE(calcjob.lasterror.empty()) << calcjob.lasterror;
    // Each job gives the databases back shared, open.
    EXPECT_GE(store::racedb.races, 0);
    EXPECT_FALSE(store::racedb.exclusive);
    storetest::checkKeyFiles();

    const std::string track = summary.tracks[0];
    golden("calcdump_pars.txt", calcdump({"pars"}));
    golden("calcdump_tsi.txt", calcdump({"tsi", "-t", track}));
    golden("calcdump_eff.txt", calcdump({"eff", "-t", track}));
    golden("calcdump_dist.txt", calcdump({"dist", "-t", track}));
}

TEST_F(CalcDriver, ParsShowTheirStepsAndCountOnTheRealFiles) {
    ASSERT_EQ(createpars(), 1);
    int64_t outings = outingrecords();
    EXPECT_EQ(shown.front(), "form \\torvroot\\implog.tmp");
    EXPECT_EQ(count("field 1 CREATING PARS: "), outings / 1000);
    EXPECT_EQ(count("field 1 CREATING STANDARD DEVIATIONS - "), outings / 1000);
    EXPECT_EQ(count("print Torvane is Analyzing the OUTINGS DATABASE for STD DEV Data"), 1);
    EXPECT_EQ(count("field 2 "), 0);  // no closing text in a batch run
    const PARHEAD& h = calcdata.pars.head;
    EXPECT_GT(h.races, summary.races / 3);  // claiming, maiden and stakes races do not count
    EXPECT_LT(h.races, summary.races);
    int rows = 0;
    for (int t = 0; t < kCalcTracks; t++)
        for (int r = 0; r < kCalcRows && calcdata.pars.row[t][r].distance; r++) rows++;
    EXPECT_EQ(rows, 2 * 13);  // eight dirt and five turf distances at each track
    EXPECT_TRUE(platform::fileExists(kParsFile));
    EXPECT_TRUE(platform::fileExists(kTsiFile));

    // Years with no data: nothing counts, and nothing is divided by zero.
    clearcalcdata();
    run("CREATE PARS USING YEARS 1999");
    EXPECT_EQ(calcdata.pars.head.races, 0);
    EXPECT_EQ(calcdata.pars.head.meanpurse, 0.0f);
    EXPECT_EQ(calcdata.pars.row[0][0].distance, 0);
}

TEST_F(CalcDriver, RatingParsNeedTheParsFile) {
    EXPECT_EQ(createratingpars(), 0);
    EXPECT_FALSE(platform::fileExists(kParsFile));
    ASSERT_EQ(createpars(), 1);
    testsupport::writeFile(home / "alltracksdata.fil", "short");
    EXPECT_EQ(createratingpars(), 0);
    EXPECT_EQ(testsupport::readFile(home / "alltracksdata.fil"), "short");
}

TEST_F(CalcDriver, RatingParsCommandRunsTheRatingPassesUnlessOnly) {
    static std::vector<std::string> calls;
    calls.clear();
    calccalls.updateclassratings = [] { calls.push_back("class"); return 1; };
    calccalls.updateraceratings = [](int changed) { calls.push_back("race " + std::to_string(changed)); };
    calccalls.updateoutingratings = [] { calls.push_back("outing"); };
    ASSERT_EQ(createpars(), 1);
    run("CREATE RACERATINGPARS");
    EXPECT_EQ(calls, (std::vector<std::string>{"class", "race 1", "outing"}));
    calls.clear();
    run("CREATE RACERATINGPARS ONLY");
    EXPECT_TRUE(calls.empty());
    std::string result;
    EXPECT_EQ(calcscriptline("CREATE NOTHING", result), 0);
    EXPECT_EQ(calcscriptline("SET CM_X 1", result), 0);
}

TEST_F(CalcDriver, CalculatedDataRefiguresChartOutingsInPlace) {
    run("CREATE PARS");
    run("CREATE RACERATINGPARS ONLY");
    run("CREATE EFFICIENCY");
    // Records 2 and 3 get a pace percentile no figure code stores (over 120);
    // record 3 also loses its chart flag.
    poison(1, true);
    poison(2, false);
    testsupport::writeFile(home / "daltcharterrors.txt", "old lines\n");
    shown.clear();

    ASSERT_EQ(run("CREATE CALCULATED DATA"), "Created Calculated Data\n");
    EXPECT_TRUE(chartlogopen());
    EXPECT_EQ(testsupport::readFile(home / "daltcharterrors.txt").find("old lines"), std::string::npos);
    int64_t outings = outingrecords();
    EXPECT_EQ(count("field 1 CREATING CALCULATED DATA - "), outings / 1000);
    EXPECT_EQ(count("field 1 CREATING CALCULATED DATA - 2000 OUTINGS PROCESSED"), 1);
    EXPECT_EQ(count("field 2 "), 0);  // no closing text
    EXPECT_NE(record(1).pacepct[0], kPoison);
    EXPECT_EQ(record(2).pacepct[0], kPoison);  // kept: no chart flag
    EXPECT_EQ(outingrecords(), outings);

    // With the database-rebuilt flag every outing is refigured.
    store::racedb.rebuilt = 1;
    ASSERT_EQ(createcalcdata(), 1);
    EXPECT_NE(record(2).pacepct[0], kPoison);
    storetest::checkKeyFiles();
}

// The outings are figured on several threads: each record, the chart-error
// log (its lines in the records' order) and the track left for the figure
// routines come out as figuring the outings one by one gives them. Every
// third outing's last call is moved off the race length, so its figures log
// a line and change it.
TEST_F(CalcDriver, CalculatedDataFiguresAsOutingsOneByOne) {
    run("CREATE PARS");
    run("CREATE RACERATINGPARS ONLY");
    run("CREATE EFFICIENCY");
    run("CREATE CALCULATED DATA");
    ASSERT_TRUE(chartlogopen());
    const int64_t outings = outingrecords();
    std::vector<store::OUTING> want;
    int spoiled = 0;
    for (int64_t n = 0; n < outings; n++) {
        store::OUTING o = record(n);
        int k = 0;
        while (k < 6 && int16_t(o.calldist[k]) != store::kMissing) k++;
        if (n % 3 == 0 && k > 0 && k < 6 && int16_t(o.calldist[k - 1]) > 10) {
            o.calldist[k - 1] = uint16_t(o.calldist[k - 1] - 10);
            ASSERT_EQ(platform::writeAt(store::racedb.outings, &o, sizeof o, n * int64_t(sizeof o)),
                      int64_t(sizeof o));
            spoiled++;
        }
        want.push_back(o);
    }
    ASSERT_GT(spoiled, outings / 4);
    std::string wantlog;
    int wanttrack = calcdata.curtrack;
    chartlogcapture(&wantlog);
    for (store::OUTING& o : want) {
        if (!o.chart) continue;
        outingfigures(o);
        wanttrack = calcdata.curtrack;
    }
    chartlogcapture(nullptr);
    ASSERT_NE(wantlog.find("FINAL DISTANCE DOESN'T MATCH RACELENGTH"), std::string::npos);
    calcdata.curtrack = -1;

    run("CREATE CALCULATED DATA");
    EXPECT_EQ(testsupport::readFile(home / "daltcharterrors.txt"), wantlog);
    EXPECT_EQ(calcdata.curtrack, wanttrack);
    for (int64_t n = 0; n < outings; n++) {
        const store::OUTING o = record(n);
        ASSERT_EQ(std::memcmp(&o, &want[size_t(n)], sizeof o), 0) << "outing " << n;
    }
}

// Esc or a click at a progress report stops a calculated-data job: its
// passes end there (a pass that writes its records back writes those
// before the report, not those after), the job writes no file (the last
// ones stay), the rating passes of CREATE RACERATINGPARS do not follow, and
// the job's error says it was stopped and after how many records; the
// databases are given back shared, and the stop with them.
TEST_F(CalcDriver, AStopAtAReportEndsTheJobWithoutWritingMore) {
    static int reports, stopat;
    static std::vector<std::string> calls;
    calccalls.updateclassratings = [] { calls.push_back("class"); return 1; };
    calccalls.updateraceratings = [](int) { calls.push_back("race"); };
    calccalls.updateoutingratings = [] { calls.push_back("outing"); };
    longjob.cancelled = [] { return ++reports == stopat; };
    stopat = 0;
    run("CREATE PARS");
    const std::string pars = testsupport::readFile(home / "alltracksdata.fil");
    const int64_t last = outingrecords() - 1;  // past the stop at the second report
    ASSERT_GT(last, 2 * kProgressEvery);
    poison(last, true);
    for (const char* line : {"CREATE PARS", "CREATE RACERATINGPARS", "CREATE EFFICIENCY", "CREATE CALCULATED DATA"}) {
        SCOPED_TRACE(line);
        reports = 0;
        stopat = 2;
        calls.clear();
        run(line);
        EXPECT_EQ(calcjob.lasterror.rfind("STOPPED BY THE USER AFTER ", 0), 0u) << calcjob.lasterror;
        EXPECT_EQ(count("error STOPPED BY THE USER AFTER "), 1);
        shown.clear();
        EXPECT_TRUE(testsupport::readFile(home / "alltracksdata.fil") == pars);  // the last pars
        EXPECT_FALSE(platform::fileExists(kEfficiencyFile));
        EXPECT_EQ(record(last).pacepct[0], kPoison);
        EXPECT_TRUE(calls.empty());
        EXPECT_GE(store::racedb.races, 0);
        EXPECT_FALSE(store::racedb.exclusive);
        // The stop went with the job: what runs after it (a back-test's
        // look for cut files) is not stopped by it.
        calcjob.lasterror.clear();
        EXPECT_FALSE(jobcut());
    }
    // Outside a job a stop answered is the caller's alone.
    stopat = reports + 1;
    EXPECT_TRUE(jobprogress("%d", 1));
    EXPECT_FALSE(jobcut());
    // The next job, not stopped, runs through.
    stopat = 0;
    calcjob.lasterror.clear();
    run("CREATE EFFICIENCY");
    EXPECT_TRUE(calcjob.lasterror.empty()) << calcjob.lasterror;
    EXPECT_TRUE(platform::fileExists(kEfficiencyFile));
}

TEST_F(CalcDriver, StartUpRefiguresOnceAndWritesTheMarker) {
    run("CREATE PARS");
    run("CREATE EFFICIENCY");
    poison(2, false);
    EXPECT_EQ(calcmarkerstartup(), 1);
    EXPECT_NE(record(2).pacepct[0], kPoison);  // every outing, chart flag or not
    EXPECT_EQ(store::racedb.rebuilt, 0);
    EXPECT_EQ(testsupport::readFile(home / "f2014_1212.fil").size(), 1u);
    poison(2, false);
    EXPECT_EQ(calcmarkerstartup(), 0);
    EXPECT_EQ(record(2).pacepct[0], kPoison);
}

TEST_F(CalcDriver, CalculatedDataReadsTheFilesAsStored) {
    ASSERT_EQ(createpars(), 1);
    calcdata.pars.head.trackrating[3] = 55.0f;
    ASSERT_EQ(savecalcdata(kCalcPars), 1);
    clearcalcdata();
    calcdata.eff.row[0][0].distance = 999;  // no efficiency file: the table ends up zero
    ASSERT_EQ(createcalcdata(), 1);
    EXPECT_EQ(calcdata.pars.head.trackrating[3], 55.0f);
    EXPECT_EQ(calcdata.eff.row[0][0].distance, 0);
    EXPECT_GT(calcdata.pars.head.races, 0);
}

// The two progress forms carry the step in their first text field and the
// closing text in their second, wide enough for the longest text.
TEST(CalcForms, ProgressFormsHaveTwoWideTextFields) {
    for (const char* form : {"implog.plt", "crehist.plt"}) {
        auto points = testsupport::stagedPoints(form);
        auto texts = testsupport::pointTexts(points, twform::kPtText);
        ASSERT_EQ(texts.size(), 2u) << form;
        for (const auto& t : texts)
            EXPECT_GE(t.size(), std::string("EFF/STD DEV. Files created MAX = 21...Click a Mouse Button").size());
    }
}

// Every line of a progress form reads as its first: the count lines are in
// the first line's colour.
TEST(CalcForms, ProgressLinesHaveTheFirstLinesColour) {
    for (const char* form : {"implog.plt", "crehist.plt", "updtdb.plt"}) {
        std::vector<int> colours;
        for (const twform::Point& p : testsupport::stagedPoints(form))
            if (p.type == twform::kPtText) colours.push_back(p.attr & 0x7F);
        ASSERT_FALSE(colours.empty()) << form;
        for (size_t i = 1; i < colours.size(); i++) EXPECT_EQ(colours[i], colours[0]) << form << " line " << i + 1;
    }
}

} // namespace
