// The database and calculated-data exports on the null window: the column
// names, the frame's date bounds, golden "OUTINGS.CSV" and "RESULTS.CSV" of
// a small generated home with edge records stored by dbtool, golden files of
// the three calculated-data exports for data sets 1 and 3 with edge rows
// written in, and the failures.
//
// After a deliberate change of an export or of fixturegen, build, then run
//     TORVANE_REGEN_GOLDEN=1 build/bin/test_reports --gtest_filter='Export*'
// read the differences, and commit the golden files with the change.
#include "engine/calcdata.h"
#include "engine/displaysiface.h"
#include "engine/longjob.h"
#include "engine/raceimage.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/runmode.h"
#include "platform/contenthash.h"
#include "reports/calcexports.h"
#include "reports/dbexports.h"
#include "reports/exportframe.h"
#include "reports/exports.h"
#include "screen/forms.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/shell/screensfixture.h"
#include "tests/support/formcheck.h"
#include "tools/fixturegen/fixturegen.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRunLimitMs = 60000;

std::string golden(const char* name) { return std::string(TORVANE_SOURCE_DIR) + "/tests/golden/reports/" + name; }

// Compares a text with its golden file (or writes it when regenerating).
void checkgolden(const char* name, const std::string& got) {
    EXPECT_TRUE(testsupport::matchesgolden(golden(name), got)) << name;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t c = line.find(',', start);
        out.push_back(line.substr(start, c == std::string::npos ? std::string::npos : c - start));
        if (c == std::string::npos) return out;
        start = c + 1;
    }
}

TEST(ExportHeaders, CountsAndNames) {
    const auto o = reports::outingsheader();
    ASSERT_EQ(o.size(), 73u);
    EXPECT_EQ(o[0], "PP_TRACK");
    EXPECT_EQ(o[11], "PP_STARTCALL_LENGTHS_BEATEN");
    EXPECT_EQ(o[12], "PP_CALL1");
    EXPECT_EQ(o[35], "PP_CALL4_PACE_RATING");
    EXPECT_EQ(o[36], "PP_STRETCH_CALL");
    EXPECT_EQ(o[41], "PP_LATE_PACE_RATING");
    EXPECT_EQ(o[47], "PP_SPEED_RATING");
    EXPECT_EQ(o[50], "PP_TALW_1Fr");
    EXPECT_EQ(o[65], "PP_TALW_RATING_PctE");
    EXPECT_EQ(o[72], "PP_DATA_STATUS");
    const auto r = reports::resultsheader();
    ASSERT_EQ(r.size(), 186u);
    EXPECT_EQ(r[8], "R_PP1");
    EXPECT_EQ(r[175], "R_PP24_ODDS");
    EXPECT_EQ(r[176], "R_WIN1");
    EXPECT_EQ(r[185], "R_SUPERFECTA");
    const auto a = reports::alltracksheader();
    ASSERT_EQ(a.size(), 144u);
    EXPECT_EQ(a[2], "TRACK SPEED");
    EXPECT_EQ(a[3], "Fract_1f");
    EXPECT_EQ(a[4], "Fract_1_5f");
    EXPECT_EQ(a[33], "Fract_16f");
    EXPECT_EQ(a[34], "Count_1f");
    EXPECT_EQ(a[65], "Call_Fract_1");
    EXPECT_EQ(a[89], "Std Dev Fract_1f");
    EXPECT_EQ(a[120], "STD_Call_Fract_1");
    EXPECT_EQ(a[143], "STD_TALLOWBY_PctE");
    const auto e = reports::efficiencyheader();
    ASSERT_EQ(e.size(), 74u);
    EXPECT_EQ(e[2], "AVG_TALLOWBY_1Fr");
    EXPECT_EQ(e[18], "AVG_DALT_PACE2f");
    EXPECT_EQ(e[38], "STDDEV_TALLOWBY_1Fr");
    EXPECT_EQ(e[73], "STDDEV_TALLOWBY_PctE_RTG");
    EXPECT_EQ(reports::raceratingsheader().size(), 6u);
}

// The frame's date texts: month-day-year of exactly 10 characters without
// a blank; anything else is no bound.
TEST(ExportFrame, DateBounds) {
    struct {
        const char* text;
        int32_t want;
    } const cases[] = {
        {"01-05-2030", store::packdate(2030, 1, 5)},
        {"12-31-1999", store::packdate(1999, 12, 31)},
        {"1-05-2030", -1},    // 9 characters
        {"01-05-2030 ", -1},  // 11
        {"01 05-2030", -1},   // a blank
        {"", -1},
        {"AB-CD-EFGH", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(reports::exportdatebound(c.text, -1), c.want) << c.text;
}

// Cells written independent of the locale, as printf would in "C".
TEST(ExportFrame, Cells) {
    std::string s;
    reports::putint(s, 5, 2, '0');
    s += '|';
    reports::putint(s, -5, 3, '0');
    s += '|';
    reports::putint(s, 7, 2, ' ');
    s += '|';
    reports::putfixed(s, 2.005f, 2);
    s += '|';
    reports::putfixed(s, 1e30f, 6);
    s += '|';
    reports::puttext(s, std::string_view("A,B\nC\0D", 7));
    char want[200];
    std::snprintf(want, sizeof want, "%02d|%03d|%2d|%2.2f|%f|A B C", 5, -5, 7, double(2.005f), double(1e30f));
    EXPECT_EQ(s, want);
    EXPECT_EQ(reports::truncated(1e300), 0);
    EXPECT_EQ(reports::truncated(-7.9), -7);

    // A stored float's "%f" from its own digits, not its binary fraction's.
    struct Float {
        float value;
        const char* text;
    } floats[] = {{18.71f, "18.710000"}, {2.3f, "2.300000"}, {25000.0f, "25000.000000"}, {-0.1f, "-0.100000"}};
    for (const Float& f : floats) {
        std::string t;
        reports::putfloat(t, f.value, 6);
        EXPECT_EQ(t, f.text);
    }
}

// The progress form has its two progress lines; the date form is the
// back-test's date form with the same buttons and fields.
TEST(ExportForms, ProgressAndDateForms) {
    // The two progress lines, then the two lines of the folder's path.
    EXPECT_EQ(testsupport::pointCount(testsupport::stagedPoints("access.plt"), twform::kPtText),
              reports::kExportFolderField + screen::kFolderLines - 1);
    const auto dates = testsupport::stagedPoints("EXPDATES.plt");
    const auto backtest = testsupport::stagedPoints("BTDATES.plt");
    EXPECT_EQ(testsupport::pointCount(dates, twform::kPtText), 8);
    EXPECT_EQ(testsupport::pointCodes(dates, twform::kPtAction), testsupport::pointCodes(backtest, twform::kPtAction));
    EXPECT_EQ(testsupport::pointTexts(dates, twform::kPtAction), testsupport::pointTexts(backtest, twform::kPtAction));
}

class ExportTest : public screenstest::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        copystaged("access.plt");
        copystaged("EXPDATES.plt");
        engine::displays = engine::DISPLAYSTATE{};
        engine::resetracestate();
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
        platform::batchflag = 1;
    }
    void TearDown() override {
        platform::batchflag = 0;
        store::closedatabases();
        engine::clearcalcdata();
        ScreensTest::TearDown();
    }
    std::string file(const char* name) { return testsupport::readFile(home / name); }
    int tool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(TORVANE_BINARY_DIR) + "/bin/dbtool"};
        argv.insert(argv.end(), args.begin(), args.end());
        platform::SpawnOptions opts;
        opts.stdoutFile = home / "dbtool.txt";
        return testsupport::runbounded(argv, opts, kRunLimitMs);
    }
};

// ---- The database export ---------------------------------------------------------

// The fields of an outing on 2030-01-DD with everything present.
std::vector<std::string> outing(const std::string& key, int day, const std::string& track) {
    const std::string date = "203001" + std::string(day < 10 ? "0" : "") + std::to_string(day);
    return {"store", "outings", key, "date=" + date, "racenumber=4",
            "packeddate=" + std::to_string(store::packdate(2030, 1, day)), "racetype=AL", "jockey=SMITH J",
            "trainer=JONES, JR. B", "weight=118", "odds=4.5", "track=" + track, "distance=1320", "surface=D",
            "post=3", "position=2,4,3,2,2,0,0,2,1",
            "gap=0.5,1.25, 1,2.5, 0.5,3, 2,1.75, 0.25,0.5, -999,-999, -999,-999, 1,0.75, 0.25,0.5",
            "callpct=0,77,128,81,0,0", "pacepctcopy=66,128,70", "finalpct=88", "racerating=81.25",
            "classrating=-999", "winnertime=22.1,45.3,57.9,63.5,0,0,64.2,70.85",
            "owntime=22.3,45.6,58.2,64,0,0,64.4,71.05", "segspeed=50.4,52.5,48,47.4,0,0,49.7,47.2",
            "pacefig=101.5,99.25,-999,98,97.5,96,95,12.5", "pacepct=5,128,60,61,62,63,64,99", "purse=25000.5",
            "condition=FT", "status=0", "comment=BUMPED, STEADIED LATE"};
}
std::string key(const std::string& name, int day) {
    char k[64];
    std::snprintf(k, sizeof k, "%s-%08x", name.c_str(), unsigned(store::packdate(2030, 1, day)));
    return k;
}
// A 25-character text: the stem and letters.
std::string full(const std::string& stem) {
    std::string s = stem;
    while (s.size() < 25) s.push_back(char('A' + s.size() % 26));
    return s.substr(0, 25);
}

TEST_F(ExportTest, OutingsAndResultsGolden) {
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    fixturegen::FIXTURESPEC spec;
    spec.races = 60;
    spec.tracks = 2;
    spec.calcdata = false;
    fixturegen::FIXTURESUMMARY made;
    std::string error;
    ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
    store::closedatabases();

    // Outings: call 1 missing and call 2 present on a 2-letter track stored
    // with a NUL, at the range's first day.
    auto a = outing(key("EDGE ONE", 5), 5, "CD");
    a.insert(a.end(), {"gap=0.5,1.25, -999,-999, 1,2.5, 0.5,3, 2,1.75", "callpct=55,60,0,0,0,0"});
    ASSERT_EQ(tool(a), 0);
    // Every call present with the pace bytes 0, 77, 128, 81, 0, 0; a comma in
    // the name; no jockey and no comment; a trainer of the field's whole
    // width; the user's pencil-out; codes not in the tables; the last day.
    auto b = outing(key("AB'CD, E.", 7), 7, "AQU");
    b.insert(b.end(), {"jockey=", "comment=", "trainer=" + full("WIDE TRAINER "), "status=1", "surface=Z",
                       "condition=QQ", "post=31", "position=0,4,3,2,2,0,0,2,1"});
    ASSERT_EQ(tool(b), 0);
    // A "-" in the name; no call present; stretch missing; the import's
    // pencil-out; a jockey of the whole width; a 2-letter track with a blank.
    auto c = outing(key("DASH-NAME", 6), 6, "CD ");
    c.insert(c.end(), {"gap=0.5,1.25, -999,-999, -999,-999, -999,-999, -999,-999, -999,-999, -999,-999, "
                       "-999,-999, 0.25,0.5",
                       "segspeed=50.4,52.5,48,47.4,0,0,49.7,-999", "finalpct=128", "status=3",
                       "jockey=" + full("WIDE JOCKEY "), "trainer=T"});
    ASSERT_EQ(tool(c), 0);
    // Data status 2; the stretch without a pace; the finish missing.
    auto d = outing(key("STATUS TWO", 6), 6, "SAR");
    d.insert(d.end(), {"gap=0.5,1.25, 1,2.5, 0.5,3, 2,1.75, 0.25,0.5, -999,-999, -999,-999, 1,-999, -999,-999",
                       "segspeed=50.4,52.5,48,-999,0,0,-999,47.2", "owntime=22.3,45.6,58.2,64,0,0,-999,71.05",
                       "status=2"});
    ASSERT_EQ(tool(d), 0);
    // Outside the range by a day at each end, and a key without a date.
    ASSERT_EQ(tool(outing(key("EARLY ONE", 4), 4, "CD")), 0);
    ASSERT_EQ(tool(outing(key("LATE ONE", 8), 8, "CD")), 0);
    ASSERT_EQ(tool(outing("BROKENKEY", 6, "CD")), 0);

    // Races: 24 starters with names of 25 characters (commas in them) and
    // odds of 1e30; a starter without a finish; a race without a result;
    // races a day outside the range.
    std::vector<std::string> r1 = {"store", "races", "CD  20300105-03", "racetype=AL", "distance=1320", "surface=D",
                                   "prerating=75.5", "postrating=-999", "t.finaltime=71.25",
                                   "t.pays=5.2,3.4,2.6, 0,6.8,4.2, 0,0,3.1", "t.quinella=12.4", "t.exacta=20.6",
                                   "t.trifecta=150.25", "t.superfecta=1000.5"};
    std::string finish;
    for (int k = 0; k < 24; k++) {
        const std::string n = std::to_string(k);
        r1.push_back("a" + n + ".name=" + full("RUNNER, NUMBER " + n + " "));
        r1.push_back("a" + n + ".jockey=" + full("JOCKEY, NUMBER " + n + " "));
        r1.push_back("a" + n + ".trainer=" + full("TRAINER, NUMBER " + n + " "));
        r1.push_back("a" + n + ".mlodds=" + (k == 1 ? "1e30" : std::to_string(k * 2)));
        r1.push_back("a" + n + ".odds=" + (k == 0 ? "1e30" : std::to_string(k) + ".5"));
        finish += (k ? "," : "") + std::to_string(k + 1);
    }
    r1.push_back("t.finish=" + finish);
    ASSERT_EQ(tool(r1), 0);
    ASSERT_EQ(tool({"store", "races", "AQU 20300107-01", "racetype=MC", "distance=1540", "t.finaltime=60.1",
                    "a0.name=NAMED NO FINISH", "a0.jockey=J", "a0.trainer=T", "a2.name=WINNER", "a2.odds=2.25",
                    "a2.mlodds=3", "t.finish=0,0,1", "t.pays=4.5"}),
              0);
    ASSERT_EQ(tool({"store", "races", "SAR 20300106-02", "a0.name=NO RESULT", "t.finish=1"}), 0);
    ASSERT_EQ(tool({"store", "races", "CD  20300108-01", "a0.name=LATE", "t.finaltime=70", "t.finish=1"}), 0);
    ASSERT_EQ(tool({"store", "races", "CD  20300104-01", "a0.name=EARLY", "t.finaltime=70", "t.finish=1"}), 0);

    std::strcpy(tuning::selectstate.expdates[0], "01-05-2030");
    std::strcpy(tuning::selectstate.expdates[1], "01-07-2030");
    engine::displays.alltracks = 1;
    EXPECT_EQ(reports::exportoutings(), reports::kExportDone);
    const std::string outings = file("OUTINGS.CSV"), results = file("RESULTS.CSV");
    checkgolden("outings.csv", outings);
    checkgolden("results.csv", results);

    // Headers by count and name; every row as wide as its header.
    const auto ol = lines(outings), rl = lines(results);
    ASSERT_EQ(ol.size(), 5u);
    ASSERT_EQ(rl.size(), 3u);
    EXPECT_EQ(cells(ol[0]), reports::outingsheader());
    EXPECT_EQ(cells(rl[0]), reports::resultsheader());
    for (size_t i = 1; i < ol.size(); i++) EXPECT_EQ(cells(ol[i]).size(), 73u) << ol[i];
    for (size_t i = 1; i < rl.size(); i++) EXPECT_EQ(cells(rl[i]).size(), 186u) << rl[i];
    EXPECT_GT(rl[1].size(), 2600u);  // the full race: nothing cut
    EXPECT_EQ(outings.find('\r'), std::string::npos);

    // One track: a 2-letter code finds both spellings of it.
    engine::displays.alltracks = 0;
    std::strcpy(engine::racestate.track, "CD");
    EXPECT_EQ(reports::exportoutings(), reports::kExportDone);
    std::vector<std::string> want = {ol[0]};
    for (size_t i = 1; i < ol.size(); i++)
        if (ol[i].rfind("CD ,", 0) == 0) want.push_back(ol[i]);
    EXPECT_EQ(want.size(), 3u);
    EXPECT_EQ(lines(file("OUTINGS.CSV")), want);
    EXPECT_EQ(lines(file("RESULTS.CSV")), (std::vector<std::string>{rl[0], rl[1]}));

    // Without a script: the date form comes and goes (no user on the null
    // window), the direction is kept, no wait at the end, and the form shows
    // the closing lines.
    platform::batchflag = 0;
    tuning::tunestate.dateorder = 0;
    std::strcpy(tuning::selectstate.expdates[0], "1-05-2030");  // 9 characters: no from-date
    EXPECT_EQ(reports::exportoutings(), reports::kExportDone);
    EXPECT_EQ(tuning::tunestate.dateorder, 0);
    EXPECT_EQ(field(1), "OUTINGS.CSV HAS BEEN CREATED - 3 OUTINGS TOTAL");
    EXPECT_EQ(field(2), "RESULTS.CSV created - 2 RACES TOTAL...CLICK A MOUSE BUTTON");
}

// The staged files left in the home folder ("OUTINGS.CSV~<process id>").
std::vector<std::string> stagedfiles() {
    std::vector<platform::FileInfo> found;
    std::vector<std::string> names;
    platform::listFolder("\\torvroot\\*.CSV~*", found, &names);
    for (const platform::FileInfo& f : found) names.push_back(f.name);
    return names;
}

// An export writes both of its files or neither: one track asked for and
// none chosen is refused and keeps the last pair; a track or a database
// with no row writes the two header lines and succeeds; one with outings
// and no race with a result writes its rows beside the header of
// RESULTS.CSV, never beside the last export's results. No staged file is
// left.
TEST_F(ExportTest, AnExportWritesBothFilesOrNeither) {
    ASSERT_EQ(store::createdatabases(), 1);
    store::closedatabases();
    ASSERT_EQ(tool(outing(key("ONLY ONE", 5), 5, "CD")), 0);  // an outing, and no race
    const char* kLast[] = {"the last export's outings\n", "the last export's results\n"};
    const struct {
        const char* track;
        uint8_t all;
        int done;
        size_t outingrows;  // -1: the last file kept
        size_t resultrows;
    } cases[] = {
        {"", 0, 0, size_t(-1), size_t(-1)},   // no track chosen
        {"   ", 0, 0, size_t(-1), size_t(-1)},
        {"ZZZ", 0, reports::kExportDone, 0, 0},  // no row of the track
        {"CD", 0, reports::kExportDone, 1, 0},   // outings and no result
        {"", 1, reports::kExportDone, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.track) + (c.all ? " all" : ""));
        testsupport::writeFile(home / "OUTINGS.CSV", kLast[0]);
        testsupport::writeFile(home / "RESULTS.CSV", kLast[1]);
        screen::forms.notice.clear();
        std::strcpy(engine::racestate.track, c.track);
        engine::displays.alltracks = c.all;
        platform::batchflag = 0;  // as the menu runs it: the form's lines are drawn
        testing::internal::CaptureStderr();
        EXPECT_EQ(reports::exportoutings(), c.done);
        const std::string said = testing::internal::GetCapturedStderr();
        platform::batchflag = 1;
        const std::string files[] = {file("OUTINGS.CSV"), file("RESULTS.CSV")};
        const size_t rows[] = {c.outingrows, c.resultrows};
        for (int f = 0; f < 2; f++) {
            if (rows[f] == size_t(-1)) {
                EXPECT_EQ(files[f], kLast[f]);
                continue;
            }
            const auto l = lines(files[f]);
            ASSERT_EQ(l.size(), rows[f] + 1) << files[f];
            EXPECT_EQ(cells(l[0]).size(), f == 0 ? 73u : 186u);
        }
        if (c.done == 0) {
            EXPECT_EQ(screen::forms.notice, "NO TRACK IS CHOSEN - CHOOSE ONE, OR ALL TRACKS; THE LAST EXPORT IS KEPT");
            EXPECT_NE(said.find(screen::forms.notice), std::string::npos);
        } else {
            EXPECT_EQ(said, "");
            EXPECT_EQ(field(1), "OUTINGS.CSV HAS BEEN CREATED - " + std::to_string(c.outingrows) + " OUTINGS TOTAL");
            EXPECT_EQ(field(2), "RESULTS.CSV created - 0 RACES TOTAL...CLICK A MOUSE BUTTON");
        }
        EXPECT_EQ(stagedfiles(), std::vector<std::string>{});
    }
}

// On the date screen before the export, Esc leaves it (writing nothing, the
// last pair kept); the right button ends the screen and the export goes on,
// also after an Esc taken by an earlier screen.
TEST_F(ExportTest, EscOnTheDateScreenLeavesTheExportAndTheRightButtonGoesOn) {
    ASSERT_EQ(store::createdatabases(), 1);
    store::closedatabases();
    ASSERT_EQ(tool(outing(key("ONLY ONE", 5), 5, "CD")), 0);
    engine::displays.alltracks = 1;
    const struct {
        const char* name;
        std::vector<platform::WINMSG> input;
        int done;
    } cases[] = {
        {"Esc", {{platform::kMsgKeyDown, platform::kVkEscape, 0}}, reports::kExportCancelled},
        {"right button", {{platform::kMsgRButtonDown, 0, 0}}, reports::kExportDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(home / "OUTINGS.CSV", "the last export's outings\n");
        testsupport::writeFile(home / "RESULTS.CSV", "the last export's results\n");
        screen::winshell.mousecode = 0;
        screen::winshell.escaped = true;  // an earlier screen's Esc
        for (const platform::WINMSG& m : c.input) platform::nullwindow::post(m);
        platform::batchflag = 0;  // as the menu runs it: the date screen is asked
        EXPECT_EQ(reports::exportoutings(), c.done);
        platform::batchflag = 1;
        if (c.done == reports::kExportCancelled) {
            EXPECT_EQ(file("OUTINGS.CSV"), "the last export's outings\n");
            EXPECT_EQ(file("RESULTS.CSV"), "the last export's results\n");
        } else {
            EXPECT_EQ(lines(file("OUTINGS.CSV")).size(), 2u);
        }
        EXPECT_EQ(stagedfiles(), std::vector<std::string>{});
    }
}

// The staged files of exports whose programs were ended before they could
// delete theirs (and placed nothing) go at the next start, and at the next
// export; a running program's stays.
TEST_F(ExportTest, StagedFilesOfEndedProgramsAreDeleted) {
    ASSERT_EQ(store::createdatabases(), 1);
    store::closedatabases();
    const int ended = platform::spawnProcess({"/bin/true"});
    int status = -1;
    ASSERT_TRUE(platform::waitProcess(ended, kRunLimitMs, status));
    const std::string running = "OUTINGS.CSV~" + std::to_string(::getppid());
    engine::displays.alltracks = 1;
    for (const bool start : {true, false}) {
        SCOPED_TRACE(start ? "the next start" : "the next export");
        for (const char* name : {"OUTINGS.CSV~", "RESULTS.CSV~", "JOCKEYDATA.CSV~", "TRAINERDATA.CSV~"})
            testsupport::writeFile(home / (name + std::to_string(ended)), "ended\n");
        testsupport::writeFile(home / running, "running\n");
        if (start) {
            reports::recoverexports();
        } else {
            EXPECT_EQ(reports::exportoutings(), reports::kExportDone);
            platform::deleteFile("\\torvroot\\JOCKEYDATA.CSV~" + std::to_string(ended));
            platform::deleteFile("\\torvroot\\TRAINERDATA.CSV~" + std::to_string(ended));
        }
        EXPECT_EQ(stagedfiles(), std::vector<std::string>{running});
    }
}


// The export files of the home folder (last copies and staged ones with
// them), each with its text.
std::vector<std::pair<std::string, std::string>> exportfiles(const testsupport::TempDir& home) {
    std::vector<std::pair<std::string, std::string>> out;
    std::vector<platform::FileInfo> found;
    platform::listFolder("\\torvroot\\*.CSV*", found, nullptr);
    for (const platform::FileInfo& f : found) out.emplace_back(f.name, testsupport::readFile(home / f.name));
    std::sort(out.begin(), out.end());
    return out;
}

// Once an export has placed a whole pair, what an older unfinished placing
// of the pair left (the last copy the start could not tell whether to put
// back, its record, the staged files) is no pair any more: the export
// deletes it, and no later start names it. The "cannot tell" line is said
// once a run (by the start, or else by the export's first look). A running
// program's placing stays its own.
TEST_F(ExportTest, AWholePairPlacedSettlesWhatOlderPlacingsLeft) {
    ASSERT_EQ(store::createdatabases(), 1);
    store::closedatabases();
    engine::displays.alltracks = 1;
    const int ended = platform::spawnProcess({"/bin/true"});
    int status = -1;
    ASSERT_TRUE(platform::waitProcess(ended, kRunLimitMs, status));
    const std::string id = std::to_string(ended), parent = std::to_string(::getppid());
    const std::string untold = "Torvane: CANNOT TELL WHETHER OUTINGS.CSV IS THE ONE AN UNFINISHED EXPORT (PROCESS " +
                               id + ") PLACED - IF IT IS, THE LAST PAIR IS OUTINGS.CSV~~" + id +
                               " WITH RESULTS.CSV AND THE NEW ONE OUTINGS.CSV WITH RESULTS.CSV~" + id +
                               "; ALL ARE KEPT\n";
    auto count = [](const std::string& text, const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
        return n;
    };
    const struct {
        const char* what;
        std::string record;  // the placing's record as left
        bool start;          // a start runs before the export
        bool running;        // a running program's placing stands too
    } cases[] = {
        // First: the run's first look is the export's.
        {"a record that cannot be read, no start first", "12345 not a record\n", false, false},
        {"a record that cannot be read", "12345 not a record\n", true, false},
        // The build before's record in a copy that kept no identity nor last change.
        {"a record of the build before in a cp -r copy", id + " 12345 1 2 5 3\n", true, false},
        {"a record that cannot be read, a running program's placing beside it", "12345 not a record\n", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(home / "OUTINGS.CSV", "last\n");
        testsupport::writeFile(home / "RESULTS.CSV", "last\n");
        testsupport::writeFile(home / ("OUTINGS.CSV~~" + id), "older\n");
        testsupport::writeFile(home / ("OUTINGS.CSV~~" + id + reports::kPlacingSuffix), c.record);
        testsupport::writeFile(home / ("OUTINGS.CSV~" + id), "new\n");
        testsupport::writeFile(home / ("RESULTS.CSV~" + id), "new\n");
        std::vector<std::string> theirs;
        if (c.running) {
            theirs = {"OUTINGS.CSV~" + parent, "OUTINGS.CSV~~" + parent, "RESULTS.CSV~" + parent};
            for (const std::string& name : theirs) testsupport::writeFile(home / name, "theirs\n");
        }
        testing::internal::CaptureStderr();
        if (c.start) reports::recoverexports();
        EXPECT_EQ(reports::exportoutings(), reports::kExportDone);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(said, untold), 1u) << said;
        std::vector<std::string> left;
        for (const auto& f : exportfiles(home)) left.push_back(f.first);
        std::vector<std::string> expected = {"OUTINGS.CSV", "RESULTS.CSV"};
        expected.insert(expected.end(), theirs.begin(), theirs.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
        EXPECT_NE(file("RESULTS.CSV"), "last\n");
        // A later start names nothing and leaves the pair.
        testing::internal::CaptureStderr();
        reports::recoverexports();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        left.clear();
        for (const auto& f : exportfiles(home)) left.push_back(f.first);
        EXPECT_EQ(left, expected);
        for (const auto& [name, text] : exportfiles(home)) platform::deleteFile("\\torvroot\\" + name);
    }
}

// A pair left unfinished by a program killed while placing it: the first
// file's last copy ("~~" and the process id) is put back while the
// program's staged second is still there (the second never took its
// place) and the first in place is still the very file that program placed
// (its record, "~~", the id and ".placing", says which); otherwise it is
// only deleted. A running program's is its own; a program is known by its
// id and its start, so an id another program has taken since is a program
// gone. A newer pair placed since settles the older placing, and a link at
// the kept name is never put back (nor is what it leads to touched). A
// copy of the home (cp -a, cp -r, tar) is settled as the home itself, the
// first known there by its size and bytes; a copy left without a record
// (by the build before records) is put back. Where the start cannot tell
// (a copied home's record of the build before, whose last change the copy
// did not keep; a record it cannot read), every file stays and standard
// error says which hold the last pair. The staged files of a program gone
// that placed nothing go too. A second start changes nothing more.
TEST_F(ExportTest, APairLeftUnfinishedIsSettledOnceItsProgramIsGone) {
    const int ended = platform::spawnProcess({"/bin/true"});
    int status = -1;
    ASSERT_TRUE(platform::waitProcess(ended, kRunLimitMs, status));
    const int parent = int(::getppid());
    ASSERT_GT(platform::processStartTime(parent), 0);
    testsupport::TempDir outside;
    testsupport::writeFile(outside / "elsewhere.txt", "not an export\n");
    using FILES = std::vector<std::pair<std::string, std::string>>;
    enum WHO { kGone, kRuns, kTaken };  // the program ended; runs; its id taken by another
    enum COPY { kInPlace, kCpA, kCpR, kTar };  // the home the start runs in
    // The record's kind: this build's; the build before's (its own hash,
    // whose kind it does not name); the one before that (no hash); garbled.
    enum RECORD { kThisBuild, kHashUnnamed, kBuildBefore, kGarbled };
    const char* const copiers[] = {nullptr, "cp -a \"$0\"/. \"$1\"", "cp -r \"$0\"/. \"$1\"",
                                   "tar -C \"$0\" -cf - . | tar -C \"$1\" -xf -"};
    auto untold = [](const std::string& id) {
        return "Torvane: CANNOT TELL WHETHER OUTINGS.CSV IS THE ONE AN UNFINISHED EXPORT (PROCESS " + id +
               ") PLACED - IF IT IS, THE LAST PAIR IS OUTINGS.CSV~~" + id +
               " WITH RESULTS.CSV AND THE NEW ONE OUTINGS.CSV WITH RESULTS.CSV~" + id + "; ALL ARE KEPT\n";
    };
    const FILES between = {
        {"OUTINGS.CSV", "new"}, {"OUTINGS.CSV~~P", "last"}, {"RESULTS.CSV", "last"}, {"RESULTS.CSV~P", "new"}};
    const FILES last = {{"OUTINGS.CSV", "last"}, {"RESULTS.CSV", "last"}};
    const struct {
        const char* when;
        WHO who;
        FILES before;         // "P" stands for its process id
        const char* placed;   // the file its record names as placed; none: no record
        FILES after;
        bool newer = false;   // a pair placed since, by a program that completed it
        bool link = false;    // the kept name a link to a file outside the home
        COPY copy = kInPlace;
        RECORD record = kThisBuild;
        bool untold = false;  // standard error says it cannot tell (else nothing is said)
    } cases[] = {
        {"between the two renames", kGone, between, "OUTINGS.CSV", last},
        {"between the two renames, the jockeys and trainers", kGone,
         {{"JOCKEYDATA.CSV", "new"}, {"JOCKEYDATA.CSV~~P", "last"}, {"TRAINERDATA.CSV", "last"},
          {"TRAINERDATA.CSV~P", "new"}},
         "JOCKEYDATA.CSV", {{"JOCKEYDATA.CSV", "last"}, {"TRAINERDATA.CSV", "last"}}},
        {"after both renames", kGone,
         {{"OUTINGS.CSV", "new"}, {"OUTINGS.CSV~~P", "last"}, {"RESULTS.CSV", "new"}},
         "OUTINGS.CSV", {{"OUTINGS.CSV", "new"}, {"RESULTS.CSV", "new"}}},
        {"before the first rename (the last copy is the file itself)", kGone,
         {{"OUTINGS.CSV", "last"}, {"OUTINGS.CSV~P", "new"}, {"RESULTS.CSV", "last"}, {"RESULTS.CSV~P", "new"}},
         "OUTINGS.CSV~P", last},
        {"while the program still runs", kRuns, between, "OUTINGS.CSV", between},
        {"its id taken by another program since", kTaken, between, "OUTINGS.CSV", last},
        {"a newer pair placed since", kGone, between, "OUTINGS.CSV",
         {{"OUTINGS.CSV", "newest"}, {"RESULTS.CSV", "newest"}}, true},
        {"a newer pair placed since, the id taken", kTaken, between, "OUTINGS.CSV",
         {{"OUTINGS.CSV", "newest"}, {"RESULTS.CSV", "newest"}}, true},
        {"a link at the kept name", kGone,
         {{"OUTINGS.CSV", "new"}, {"RESULTS.CSV", "last"}, {"RESULTS.CSV~P", "new"}},
         "OUTINGS.CSV", {{"OUTINGS.CSV", "new"}, {"RESULTS.CSV", "last"}}, false, true},
        {"no record of the placing", kGone, between, nullptr, last},
        {"no record of the placing, its program still runs", kRuns, between, nullptr, between},
        {"no record of the placing, after both renames", kGone,
         {{"OUTINGS.CSV", "new"}, {"OUTINGS.CSV~~P", "last"}, {"RESULTS.CSV", "new"}}, nullptr,
         {{"OUTINGS.CSV", "new"}, {"RESULTS.CSV", "new"}}},
        // The home copied while the placing stood unfinished.
        {"between the two renames, copied by cp -a", kGone, between, "OUTINGS.CSV", last, false, false, kCpA},
        {"between the two renames, copied by cp -r", kGone, between, "OUTINGS.CSV", last, false, false, kCpR},
        {"between the two renames, copied by tar", kGone, between, "OUTINGS.CSV", last, false, false, kTar},
        {"between the two renames, the jockeys and trainers, copied by cp -r", kGone,
         {{"JOCKEYDATA.CSV", "new"}, {"JOCKEYDATA.CSV~~P", "last"}, {"TRAINERDATA.CSV", "last"},
          {"TRAINERDATA.CSV~P", "new"}},
         "JOCKEYDATA.CSV", {{"JOCKEYDATA.CSV", "last"}, {"TRAINERDATA.CSV", "last"}}, false, false, kCpR},
        {"after both renames, copied by cp -r", kGone,
         {{"OUTINGS.CSV", "new"}, {"OUTINGS.CSV~~P", "last"}, {"RESULTS.CSV", "new"}},
         "OUTINGS.CSV", {{"OUTINGS.CSV", "new"}, {"RESULTS.CSV", "new"}}, false, false, kCpR},
        {"before the first rename, copied by cp -a", kGone,
         {{"OUTINGS.CSV", "last"}, {"OUTINGS.CSV~P", "new"}, {"RESULTS.CSV", "last"}, {"RESULTS.CSV~P", "new"}},
         "OUTINGS.CSV~P", last, false,
         false, kCpA},
        {"before the first rename, copied by cp -r (the link broken)", kGone,
         {{"OUTINGS.CSV", "last"}, {"OUTINGS.CSV~P", "new"}, {"RESULTS.CSV", "last"}, {"RESULTS.CSV~P", "new"}},
         "OUTINGS.CSV~P", last, false,
         false, kCpR},
        {"a newer pair placed since, copied by cp -a", kGone, between, "OUTINGS.CSV",
         {{"OUTINGS.CSV", "newest"}, {"RESULTS.CSV", "newest"}}, true, false, kCpA},
        {"no record of the placing, copied by cp -r", kGone, between, nullptr, last, false, false, kCpR},
        // Records of the build before: its own hash, its kind unnamed.
        {"a record of the hash the build before computed, copied by cp -r", kGone, between, "OUTINGS.CSV", last,
         false, false, kCpR, kHashUnnamed},
        {"a record of the hash the build before computed, a newer pair placed since, copied by cp -a", kGone,
         between, "OUTINGS.CSV", {{"OUTINGS.CSV", "newest"}, {"RESULTS.CSV", "newest"}}, true, false, kCpA,
         kHashUnnamed},
        // Records of the build before that: the placed file's identity, size and last change alone.
        {"a record of the build before", kGone, between, "OUTINGS.CSV", last, false, false, kInPlace,
         kBuildBefore},
        {"a record of the build before, a newer pair placed since", kGone, between, "OUTINGS.CSV",
         {{"OUTINGS.CSV", "newest"}, {"OUTINGS.CSV~~P", "last"}, {"RESULTS.CSV", "newest"}, {"RESULTS.CSV~P", "new"}},
         true, false, kInPlace, kBuildBefore, true},
        {"a record of the build before, copied by cp -a (the last change kept)", kGone, between, "OUTINGS.CSV",
         last, false, false, kCpA, kBuildBefore},
        {"a record of the build before, copied by cp -r", kGone, between, "OUTINGS.CSV", between, false, false,
         kCpR, kBuildBefore, true},
        {"a record that cannot be read", kGone, between, "OUTINGS.CSV", between, false, false, kInPlace, kGarbled,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        const int pid = c.who == kGone ? ended : parent;
        const std::string id = std::to_string(pid);
        auto named = [&](const FILES& files) {
            FILES out;
            for (const auto& [name, text] : files) {
                std::string n = name;
                if (n.back() == 'P') n = n.substr(0, n.size() - 1) + id;
                out.emplace_back(n, text);
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        const FILES before = named(c.before);
        for (const auto& [name, text] : before) {
            testsupport::writeFile(home / name, text);
            // A last change a copy made in the same clock tick cannot share.
            const struct timespec times[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (home / name).c_str(), times, 0), 0);
        }
        const std::string first = "\\torvroot\\" + c.before[0].first;
        const std::string kept = reports::keptname(first, pid);
        if (std::string(c.when).rfind("before", 0) == 0) {
            platform::deleteFile(kept);
            ASSERT_TRUE(platform::linkFile(first, kept));
        }
        if (c.link) ASSERT_EQ(::symlink((outside / "elsewhere.txt").c_str(), (home / ("OUTINGS.CSV~~" + id)).c_str()), 0);
        if (c.placed) {
            reports::PLACING placing;
            placing.pid = pid;
            placing.started = c.who == kGone ? 12345 : platform::processStartTime(pid) + (c.who == kTaken ? 1 : 0);
            std::string placed = c.placed;
            if (placed.back() == 'P') placed = placed.substr(0, placed.size() - 1) + id;
            ASSERT_TRUE(platform::fileStamp("\\torvroot\\" + placed, placing.placed));
            placing.hashkind = c.record == kHashUnnamed ? platform::ContentHashKind::Lanes
                                                        : platform::ContentHashKind::Xxh3;
            ASSERT_TRUE(platform::contentHashFile("\\torvroot\\" + placed, placing.hash, placing.hashkind));
            placing.bytes = true;
            platform::FileStamp last;
            ASSERT_TRUE(platform::fileStamp(kept, last));
            placing.kept = last.id;
            ASSERT_TRUE(reports::writeplacing(first, placing));
            if (c.record != kThisBuild) {
                // The build before named no kind; the one before that wrote
                // the first six numbers alone.
                const std::string record = home / (c.before[0].first + "~~" + id + reports::kPlacingSuffix);
                std::string line = testsupport::readFile(record);
                const int fields = c.record == kHashUnnamed ? 9 : 6;
                for (int field = 0, at = 0; at < int(line.size()); at++)
                    if (line[size_t(at)] == ' ' && ++field == fields) line = line.substr(0, size_t(at)) + "\n";
                if (c.record == kGarbled) line = "12345 not a record\n";
                testsupport::writeFile(record, line);
            }
        }
        if (c.newer) {
            // Another program's whole pair, each file renamed into place.
            for (const char* name : {"OUTINGS.CSV", "RESULTS.CSV"}) {
                testsupport::writeFile(home / "newer", "newest");
                ASSERT_TRUE(platform::replaceFile("\\torvroot\\newer", std::string("\\torvroot\\") + name));
            }
        }
        // The start runs in the home, or in a copy of it.
        testsupport::TempDir copy;
        const testsupport::TempDir& where = c.copy == kInPlace ? static_cast<const testsupport::TempDir&>(home) : copy;
        if (c.copy != kInPlace) {
            platform::SpawnOptions opts;
            ASSERT_EQ(testsupport::runbounded({"/bin/sh", "-c", copiers[c.copy], home.path(), copy.path()}, opts,
                                              kRunLimitMs),
                      0);
            ::setenv("TORVANE_HOME", copy.path().c_str(), 1);
        }
        for (int start = 1; start <= 2; start++) {
            SCOPED_TRACE(start == 1 ? "the first start" : "a second start");
            testing::internal::CaptureStderr();
            reports::recoverexports();
            const std::string said = testing::internal::GetCapturedStderr();
            // The placing's record goes with the kept copy.
            FILES left, records;
            for (auto& f : exportfiles(where))
                (f.first.ends_with(reports::kPlacingSuffix) ? records : left).push_back(f);
            EXPECT_EQ(left, named(c.after));
            const bool keptstays = std::any_of(left.begin(), left.end(), [&](const auto& f) {
                return f.first == c.before[0].first + "~~" + id;
            });
            EXPECT_EQ(records.size(), keptstays && c.placed ? 1u : 0u);
            EXPECT_EQ(said, c.untold ? untold(id) : "");
        }
        EXPECT_EQ(testsupport::readFile(outside / "elsewhere.txt"), "not an export\n");
        ::setenv("TORVANE_HOME", home.path().c_str(), 1);
        for (const auto& [name, text] : exportfiles(home)) platform::deleteFile("\\torvroot\\" + name);
    }
}

// The second file cannot be placed and the first cannot be taken back
// either: the export says what stands on disk and leaves the first's last
// copy for a later start to put back; this running program's next export
// puts it back before it places its own pair.
TEST_F(ExportTest, AFailedUndoSaysWhatIsOnDisk) {
    ASSERT_EQ(store::createdatabases(), 1);
    store::closedatabases();
    engine::displays.alltracks = 1;
    testsupport::writeFile(home / "OUTINGS.CSV", "last\n");
    testsupport::writeFile(home / "RESULTS.CSV", "last\n");
    const std::string pid = std::to_string(platform::currentProcessId());
    platform::failRenamesAfter(1, 2);  // the first placed; the second and the undo fail
    testing::internal::CaptureStderr();
    EXPECT_EQ(reports::exportoutings(), reports::kExportPairMixed);
    const std::string said = testing::internal::GetCapturedStderr();
    platform::failRenamesAfter(-1, 0);
    const std::string notice = "CANNOT WRITE \\torvroot\\RESULTS.CSV NOR PUT BACK THE LAST OUTINGS.CSV - THE NEW "
                               "OUTINGS.CSV STANDS BESIDE THE LAST RESULTS.CSV; THE LAST OUTINGS.CSV IS OUTINGS.CSV~~" +
                               pid + ", PUT BACK AT THE NEXT START";
    EXPECT_EQ(screen::forms.notice, notice);
    EXPECT_NE(said.find(platform::realPathsIn(notice)), std::string::npos) << said;  // by its real path
    const std::string header = file("OUTINGS.CSV");
    EXPECT_NE(header, "last\n");
    const decltype(exportfiles(home)) mixed = {
        {"OUTINGS.CSV", header}, {"OUTINGS.CSV~~" + pid, "last\n"}, {"RESULTS.CSV", "last\n"}};
    auto left = exportfiles(home);
    ASSERT_EQ(left.size(), 5u);
    EXPECT_EQ(left[4].first, "RESULTS.CSV~" + pid);  // the staged second, which marks it unfinished
    // The placing's record: this program, and the OUTINGS.CSV it placed.
    EXPECT_EQ(left[2].first, "OUTINGS.CSV~~" + pid + reports::kPlacingSuffix);
    left.erase(left.begin() + 4);
    left.erase(left.begin() + 2);
    EXPECT_EQ(left, mixed);
    reports::recoverexports();  // this program still runs
    EXPECT_EQ(exportfiles(home).size(), 5u);
    EXPECT_EQ(reports::exportoutings(), reports::kExportDone);
    EXPECT_EQ(exportfiles(home).size(), 2u);
    EXPECT_EQ(file("OUTINGS.CSV"), header);
    EXPECT_NE(file("RESULTS.CSV"), "last\n");
}

// After a failed undo the next export of the same program puts the last
// pair back before it stages its files, so an export that then fails to
// write loses neither the last OUTINGS.CSV nor the mark that it was to go
// back: the last pair stands whole.
TEST_F(ExportTest, AnExportAfterAFailedUndoThatFailsKeepsTheLastPair) {
    ASSERT_EQ(store::createdatabases(), 1);
    store::closedatabases();
    engine::displays.alltracks = 1;
    testsupport::writeFile(home / "OUTINGS.CSV", "last\n");
    testsupport::writeFile(home / "RESULTS.CSV", "last\n");
    platform::failRenamesAfter(1, 2);  // the first placed; the second and the undo fail
    testing::internal::CaptureStderr();
    EXPECT_EQ(reports::exportoutings(), reports::kExportPairMixed);
    platform::failRenamesAfter(-1, 0);
    platform::failWritesAfter(0);
    EXPECT_NE(reports::exportoutings(), reports::kExportDone);
    platform::failWritesAfter(-1);
    testing::internal::GetCapturedStderr();
    const decltype(exportfiles(home)) last = {{"OUTINGS.CSV", "last\n"}, {"RESULTS.CSV", "last\n"}};
    EXPECT_EQ(exportfiles(home), last);
}

// The export reports its counts through the long-job display as it reads;
// a click or Esc stops it at the next report, which says so and over how
// many records, and both files stay as the last export left them (stopped
// in the results pass too: OUTINGS.CSV written is not put in place alone).
// Once done, the status line no longer says it can be stopped.
TEST_F(ExportTest, TheExportStopsOnEscAndKeepsTheLastPair) {
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    fixturegen::FIXTURESPEC spec;
    spec.races = 1100;  // a report every 1000 races in the results pass
    spec.tracks = 1;
    spec.calcdata = false;
    fixturegen::FIXTURESUMMARY made;
    std::string error;
    ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
    store::closedatabases();
    engine::displays.alltracks = 1;
    static std::vector<std::pair<int, std::string>> reports;  // the line and text of each
    static size_t escat;  // Esc comes with this report (0 none)
    static std::string status;  // the status line at the first report
    engine::longjob.step = [](int n, const char* text) {
        screen::setfieldtext(screen::findfield(screen::kPtText, n), text, ' ');
        reports.emplace_back(n, text);
        if (reports.size() == 1) status = screen::DYNPTR->keybartext;
        if (reports.size() == escat) platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
    };
    engine::longjob.cancelled = [] {
        screen::grmouse(screen::kGrDrain);
        return screen::winshell.mousecode != 0;
    };
    escat = 0;
    ASSERT_EQ(reports::exportoutings(), reports::kExportDone);
    EXPECT_EQ(status.rfind(reports::kExportRunningLine, 0), 0u) << status;  // how to stop it
    EXPECT_EQ(std::string(screen::DYNPTR->keybartext).find("STOPS IT"), std::string::npos)
        << screen::DYNPTR->keybartext;
    // The first report of the results pass.
    size_t firstresults = 0;
    while (firstresults < reports.size() && reports[firstresults].first == 1) firstresults++;
    ASSERT_GT(firstresults, 2u);
    ASSERT_LT(firstresults, reports.size());
    const struct {
        size_t escat;
        const char* closing;  // printf form, of the records searched
        int line;             // of the progress form
    } cases[] = {
        {2, reports::kOutingsStoppedLine, 1},
        {firstresults + 1, reports::kResultsStoppedLine, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escat);
        testsupport::writeFile(home / "OUTINGS.CSV", "the last export's outings\n");
        testsupport::writeFile(home / "RESULTS.CSV", "the last export's results\n");
        reports.clear();
        escat = c.escat;
        screen::winshell.mousecode = 0;
        EXPECT_EQ(reports::exportoutings(), reports::kExportStopped);
        ASSERT_EQ(reports.size(), c.escat);  // no report after the stop
        // Over as many records as the last report had searched.
        const std::string& last = reports.back().second;
        const size_t of = last.rfind(" OF ");
        ASSERT_NE(of, std::string::npos) << last;
        char closing[160];
        std::snprintf(closing, sizeof closing, c.closing, std::atoll(last.c_str() + of + 4));
        EXPECT_EQ(screen::forms.notice, closing);
        EXPECT_EQ(field(c.line), closing);
        EXPECT_EQ(file("OUTINGS.CSV"), "the last export's outings\n");
        EXPECT_EQ(file("RESULTS.CSV"), "the last export's results\n");
        EXPECT_EQ(stagedfiles(), std::vector<std::string>{});
    }
    engine::longjob = engine::LONGJOBDISPLAY{};
}

// A file that can't be opened ends the export with 0 and says so.
TEST_F(ExportTest, FailuresAreReported) {
    ASSERT_EQ(store::createdatabases(), 1);
    store::closedatabases();
    engine::displays.alltracks = 1;  // one track with none chosen would stop before the files
    platform::makeFolder("\\torvroot\\OUTINGS.CSV");
    testing::internal::CaptureStderr();
    EXPECT_EQ(reports::exportoutings(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CANNOT WRITE \\torvroot\\OUTINGS.CSV"),
              std::string::npos);
    EXPECT_EQ(screen::forms.notice, "CANNOT WRITE \\torvroot\\OUTINGS.CSV");
    platform::removeFolder("\\torvroot\\OUTINGS.CSV");
    // Both written, but the second cannot be placed (a folder stands at its
    // name): the first is taken back to the last export's, or to none.
    platform::makeFolder("\\torvroot\\RESULTS.CSV\\inside");
    for (const char* last : {"the last export's outings\n", ""}) {
        SCOPED_TRACE(last);
        if (*last) testsupport::writeFile(home / "OUTINGS.CSV", last);
        testing::internal::CaptureStderr();
        EXPECT_EQ(reports::exportoutings(), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_NE(screen::forms.notice.find("RESULTS.CSV"), std::string::npos) << screen::forms.notice;
        EXPECT_EQ(testsupport::exists(home / "OUTINGS.CSV"), *last != 0);
        if (*last) {
            EXPECT_EQ(file("OUTINGS.CSV"), last);
        }
        std::vector<platform::FileInfo> left;
        platform::listFolder("\\torvroot\\OUTINGS.CSV~*", left, nullptr);
        EXPECT_TRUE(left.empty());
        platform::deleteFile("\\torvroot\\OUTINGS.CSV");
    }
    platform::removeFolder("\\torvroot\\RESULTS.CSV\\inside");
    platform::removeFolder("\\torvroot\\RESULTS.CSV");
    platform::deleteFile(store::kRacesFile);
    testsupport::writeFile(home / "OUTINGS.CSV", "the last export's outings\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(reports::exportoutings(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(screen::forms.notice, "CANNOT READ \\torvroot\\dbraces");
    // The outings written are not put in place without their results.
    EXPECT_EQ(file("OUTINGS.CSV"), "the last export's outings\n");
    testing::internal::CaptureStderr();
    reports::exportalltracks(4);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("DATA SET 4 IS NOT 1, 2 OR 3"), std::string::npos);
    EXPECT_FALSE(testsupport::exists(home / "ALLTRACKSDATA4.CSV"));
}

// ---- The calculated-data exports ---------------------------------------------------

// Values of one distance row: every block of every data set, with zeros and
// negative values among them (empty cells).
void fillpars(engine::PARROW& row, int16_t yards, float base) {
    row.distance = yards;
    for (int g = 0; g < 3; g++) {
        for (int i = 0; i < engine::kParValues; i++) {
            row.group[g].mean[i] = i % 9 == 4 ? 0.0f : i % 9 == 7 ? -3.0f : base + float(g * 100) + float(i) * 0.25f;
            row.group[g].count[i] = int16_t(i % 4);
            row.dev[g].sd[i] = i % 5 == 0 ? 0.0f : float(i) * 0.125f + float(g);
        }
        for (int l = 0; l < 3; l++) {
            row.ratingpar[g].mean[l] = 70.0f + float(g) - float(l) * 2.5f;
            row.ratingpar[g].count[l] = int16_t(10 + l);
            row.ratingdev[g].sd[l] = 1.5f + float(l);
        }
    }
}
void filleff(engine::EFFROW& row, engine::DISTROW& dist, int16_t yards, float base) {
    row.distance = dist.distance = yards;
    for (int g = 0; g < 3; g++)
        for (int i = 0; i < engine::kEffColumns; i++) {
            row.group[g].mean[i] = i % 7 == 2 ? -999.0f : base + float(g * 50) + float(i) * 0.75f;
            row.group[g].sd[i] = i % 6 == 1 ? 0.0f : float(i) * 0.5f;
        }
    for (int c = 0; c < engine::kDistColumns; c++)
        for (int i = 0; i < engine::kDistBuckets; i++) dist.bucket[c][i] = int16_t((c * 31 + i * 7) % 13);
}

TEST_F(ExportTest, CalculatedDataGolden) {
    engine::clearcalcdata();
    engine::CALCDATA& cd = engine::calcdata;
    // Tracks 0-2 rated (2 is "AP ", a 2-letter code), track 3 not: the
    // all-tracks export ends there; track 4 has rows for the others.
    for (int t : {0, 1, 2, 4}) cd.pars.head.TRACKRATING[t] = uint8_t(t + 3);
    fillpars(cd.pars.row[0][0], 1320, 20);
    fillpars(cd.pars.row[0][2], -1650, 30);  // after an empty row
    fillpars(cd.pars.row[2][0], 1760, 40);
    fillpars(cd.pars.row[2][1], 1540, 50);
    fillpars(cd.pars.row[4][0], 1320, 60);
    // TRACK SPEED: a stretch figure of 0 with calls 1-3 and the final
    // positive (final - call 2); every call figure 0 (empty).
    float* c = cd.pars.row[2][0].group[0].mean + engine::kParCall;
    const float calls[8] = {22.5f, 46.0f, 58.25f, 0, 0, 0, 0, 71.5f};
    std::memcpy(c, calls, sizeof calls);
    std::memset(cd.pars.row[2][1].group[0].mean + engine::kParCall, 0, 8 * sizeof(float));
    // Race-rating pars: levels out of order in data set 1 (level 2 above
    // level 1, then level 3 above level 2), a par of -999, a count of 0.
    engine::PARROW& rr = cd.pars.row[0][0];
    rr.ratingpar[0].mean[0] = 70;
    rr.ratingpar[0].mean[1] = 75;
    rr.ratingpar[0].mean[2] = 72;
    engine::PARROW& rs = cd.pars.row[4][0];
    rs.ratingpar[0].mean[1] = 60;
    rs.ratingpar[0].mean[2] = 65;
    for (int g : {0, 2}) {
        cd.pars.row[0][2].ratingpar[g].mean[0] = -999;
        cd.pars.row[0][2].ratingpar[g].count[1] = 0;
        cd.pars.row[2][0].ratingdev[g].sd[2] = -999;
    }
    filleff(cd.eff.row[0][0], cd.dist.row[0][0], 1320, 10);
    filleff(cd.eff.row[0][2], cd.dist.row[0][2], -1650, 20);  // after the empty row: not written
    filleff(cd.eff.row[4][0], cd.dist.row[4][0], 1320, 30);
    ASSERT_EQ(engine::savecalcdata(engine::kCalcAll), 1) << cd.lasterror;
    engine::clearcalcdata();

    std::string got;
    for (int n : {1, 3}) {
        reports::exportalltracks(n);
        reports::exportefficiency(n);
        reports::exportraceratings(n);
        for (const char* pattern : {"ALLTRACKSDATA%d.CSV", "efficiency%d.CSV", "alltracksraceratingdata%d.CSV",
                                    "errortracksraceratingdata%d.CSV"}) {
            char name[64];
            std::snprintf(name, sizeof name, pattern, n);
            got += std::string("==== ") + name + "\n" + file(name);
        }
    }
    checkgolden("calcexports.txt", got);
    // Each file opened through the launcher, the main race-rating file first.
    EXPECT_EQ(launches, (std::vector<std::string>{
                            "explorer.exe \\torvroot\\ALLTRACKSDATA1.CSV",
                            "explorer.exe \\torvroot\\efficiency1.CSV",
                            "explorer.exe \\torvroot\\alltracksraceratingdata1.CSV",
                            "explorer.exe \\torvroot\\errortracksraceratingdata1.CSV",
                            "explorer.exe \\torvroot\\ALLTRACKSDATA3.CSV",
                            "explorer.exe \\torvroot\\efficiency3.CSV",
                            "explorer.exe \\torvroot\\alltracksraceratingdata3.CSV",
                            "explorer.exe \\torvroot\\errortracksraceratingdata3.CSV",
                        }));
    const auto al = lines(file("ALLTRACKSDATA1.CSV"));
    ASSERT_FALSE(al.empty());
    std::vector<std::string> h = cells(al[0]);
    ASSERT_EQ(h.back(), "");  // the header ends in a comma too
    h.pop_back();
    EXPECT_EQ(h, reports::alltracksheader());
    for (size_t i = 1; i < al.size(); i++) EXPECT_EQ(cells(al[i]).size(), 145u) << al[i];
    EXPECT_EQ(screen::forms.notice, "");

    // A source file of the wrong size is refused and the tables in memory
    // are written as they stand.
    const std::string before = file("ALLTRACKSDATA1.CSV");
    testsupport::writeFile(home / "alltracksdata.fil", "short");
    reports::exportalltracks(1);
    EXPECT_EQ(file("ALLTRACKSDATA1.CSV"), before);
}

// A calculated-data export the disk refuses part of the way (here at its
// first write) leaves the last whole files, and no temporary beside them.
TEST_F(ExportTest, ACalculatedDataExportNotWrittenWholeLeavesTheLastFiles) {
    engine::clearcalcdata();
    const struct {
        void (*run)(int);
        std::vector<const char*> files;
    } cases[] = {
        {[](int n) { reports::exportalltracks(n); }, {"ALLTRACKSDATA1.CSV"}},
        {[](int n) { reports::exportefficiency(n); }, {"efficiency1.CSV"}},
        {[](int n) { reports::exportraceratings(n); },
         {"alltracksraceratingdata1.CSV", "errortracksraceratingdata1.CSV"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files[0]);
        for (const char* f : c.files) testsupport::writeFile(home / f, "the last export\n");
        testing::internal::CaptureStderr();
        platform::failWritesAfter(0);
        c.run(1);
        platform::failWritesAfter(-1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("CANNOT WRITE"), std::string::npos);
        for (const char* f : c.files) {
            EXPECT_EQ(file(f), "the last export\n") << f;
            EXPECT_FALSE(testsupport::exists(platform::tempName(home / f))) << f;
        }
    }
}

} // namespace
