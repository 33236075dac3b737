// The race card list, the jockey and trainer export and the 2-PP file on
// the null window: card texts and their tests, the list of a generated
// home with cards added, rows of the jockey and trainer files against
// figures worked out by hand, and a golden 2-PP file of a generated card
// in a home whose path holds a blank, with the tote's scratches and the
// failures.
//
// After a deliberate change of the 2-PP file or of fixturegen, build, then
// run
//     TORVANE_REGEN_GOLDEN=1 build/bin/test_reports --gtest_filter='CardExport*'
// read the differences, and commit the golden file with the change.
#include "engine/calcdata.h"
#include "engine/displaysiface.h"
#include "engine/jocktrainer.h"
#include "engine/longjob.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/runmode.h"
#include "reports/cardexports.h"
#include "reports/exports.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "tests/shell/screensfixture.h"
#include "tools/fixturegen/fixturegen.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRunLimitMs = 60000;

std::string golden(const char* name) { return std::string(TORVANE_SOURCE_DIR) + "/tests/golden/reports/" + name; }

void checkgolden(const char* name, const std::string& got) {
    EXPECT_TRUE(testsupport::matchesgolden(golden(name), got)) << name;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}
size_t cellcount(const std::string& line) { return size_t(std::count(line.begin(), line.end(), ',')) + 1; }

// ---- Card texts ----------------------------------------------------------------

TEST(CardList, CardTextsTheirTestsAndTheProgressWording) {
    std::string card;
    EXPECT_TRUE(reports::cardtext("AQU 20090101-03", card));
    EXPECT_EQ(card, "AQU20090101");
    EXPECT_TRUE(reports::cardtext("AP  20090101-03", card));
    EXPECT_EQ(card, "AP20090101");
    EXPECT_FALSE(reports::cardtext("ZZZZZZZZZZZZZZZZ", card));  // the sentinel
    EXPECT_FALSE(reports::cardtext(std::string(99, 'A') + "-01", card));  // no "-" within the buffer

    struct {
        const char* card;
        const char* track;
        const char* from;
        const char* to;
        bool listed;
    } const cases[] = {
        {"AP20090101", "AP", "00000000", "99999999", true},
        {"APX20090101", "AP", "00000000", "99999999", false},  // a longer code that begins alike
        {"AP20090101", "APX", "00000000", "99999999", false},
        {"AQU20090101", "", "00000000", "99999999", true},    // all tracks
        {"AP20090101", "AP", "20090101", "20090101", true},   // both ends count
        {"AP20081231", "AP", "20090101", "20090102", false},
        {"AP20090103", "AP", "20090101", "20090102", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reports::cardlisted(c.card, c.track, c.from, c.to), c.listed) << c.card << " " << c.track;

    EXPECT_EQ(reports::cardprogress(1000, "AP", 9000), "RACE CARDS LISTED - 1000 AP RACE CARDS OF 9000 SEARCHED");
    EXPECT_EQ(reports::cardprogress(2000, "", 19000), "RACE CARDS LISTED - 2000 ALL TRACKS RACES OF 19000 SEARCHED");
}

class CardExport : public screenstest::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        copystaged("access.plt");
        copystaged("EXPDATES.plt");
        copystaged("printcsv.plt");
        engine::displays = engine::DISPLAYSTATE{};
        engine::resetracestate();
        engine::cardstate = engine::CARDSTATE{};
        engine::tuning = engine::TUNINGSTATE{};
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        platform::batchflag = 1;
    }
    void TearDown() override {
        platform::batchflag = 0;
        engine::longjob = engine::LONGJOBDISPLAY{};
        store::closedatabases();
        engine::clearcalcdata();
        engine::cardstate = engine::CARDSTATE{};
        ScreensTest::TearDown();
    }
    std::string homefile(const std::string& logical) { return testsupport::readFile(platform::realPath(logical)); }
    int tool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(TORVANE_BINARY_DIR) + "/bin/dbtool"};
        argv.insert(argv.end(), args.begin(), args.end());
        platform::SpawnOptions opts;
        opts.stdoutFile = home / "dbtool.txt";
        return testsupport::runbounded(argv, opts, kRunLimitMs);
    }
    static void generate(fixturegen::FIXTURESUMMARY& made, int races = 40) {
        fixturegen::FIXTURESPEC spec;
        spec.races = races;
        spec.runsperhorse = 4;
        spec.tracks = 2;
        spec.calcdata = false;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
        store::closedatabases();
    }
    static void putrace(const char* track, const char* date, int number) {
        store::RACE r{};
        ASSERT_TRUE(store::makeracekey(r.header.key, track, date, number));
        store::setfield(r.animal[0].name, "ONE");
        EXPECT_GT(store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof r, r.header.key, &r, 1), 0);
    }
    void dates(const char* from, const char* to) {
        std::strcpy(tuning::selectstate.expdates[0], from);
        std::strcpy(tuning::selectstate.expdates[1], to);
    }
    std::vector<std::string> list() {
        reports::listracecards();
        return lines(homefile(reports::kRaceCardList));
    }
};

// ---- The race card list -------------------------------------------------------------

TEST_F(CardExport, RaceCardListOfAGeneratedHome) {
    fixturegen::FIXTURESUMMARY made;
    generate(made);
    ASSERT_EQ(store::opendatabases(1), 1);
    for (int n = 1; n <= 9; n++) putrace("AP", "20090101", n);  // nine races, one card
    putrace("APX", "20090101", 1);
    putrace("AP", "20090102", 1);
    putrace("AP", "20081231", 1);

    // All tracks, no dates: every card once, in key order.
    engine::displays.alltracks = 1;
    const auto all = list();
    ASSERT_GT(all.size(), 5u);
    EXPECT_EQ(std::count(all.begin(), all.end(), "AP20090101"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "APX20090101"), 1);
    for (size_t i = 1; i < all.size(); i++) EXPECT_LT(all[i - 1], all[i]);

    // One track: AP lists its own cards, not APX's; both range ends count.
    engine::displays.alltracks = 0;
    std::strcpy(engine::racestate.track, "AP");
    dates("01-01-2009", "01-02-2009");
    EXPECT_EQ(list(), (std::vector<std::string>{"AP20090101", "AP20090102"}));
    std::strcpy(engine::racestate.track, "AP ");  // the padded code is the same track
    EXPECT_EQ(list(), (std::vector<std::string>{"AP20090101", "AP20090102"}));
    std::strcpy(engine::racestate.track, "APX");
    EXPECT_EQ(list(), (std::vector<std::string>{"APX20090101"}));

    // An empty to-date lists every card from the from-date on.
    engine::displays.alltracks = 1;
    dates("12-31-2008", "");
    EXPECT_EQ(list(), all);
    dates("01-02-2009", "");
    std::vector<std::string> later;
    for (const std::string& c : all)
        if (c.substr(c.size() - 8) >= "20090102") later.push_back(c);
    EXPECT_EQ(later.size(), all.size() - 3);
    EXPECT_EQ(list(), later);

    // Without a script: the closing line on the form, and no wait with
    // nobody to click.
    platform::batchflag = 0;
    dates("", "");
    EXPECT_EQ(list(), all);
    // The form's field shows what fits of the line.
    const std::string closing =
        "File: RACECARDLIST.TXT created - " + std::to_string(all.size()) + " RACE CARDS TOTAL...CLICK A MOUSE BUTTON";
    EXPECT_GE(field(2).size(), 60u);
    EXPECT_EQ(field(2), closing.substr(0, field(2).size()));
}

// ---- Jockey and trainer -----------------------------------------------------------

struct RIDE {
    const char* horse;
    const char* jockey;
    const char* trainer;
    int finish;
};
int64_t putresult(const char* date, int number, std::vector<RIDE> rides, float finaltime = 70) {
    store::RACE r{};
    store::makeracekey(r.header.key, "CD", date, number);
    r.header.distance = 1320;
    r.trailer.finaltime = finaltime;
    for (size_t k = 0; k < rides.size(); k++) {
        store::ANIMAL& a = r.animal[k];
        store::setfield(a.name, rides[k].horse);
        store::setfield(a.jockey, rides[k].jockey);
        store::setfield(a.trainer, rides[k].trainer);
        r.trailer.finish[k] = uint8_t(rides[k].finish);
    }
    const int64_t n = store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof r, r.header.key, &r, 1);
    EXPECT_GT(n, 0);
    return n;
}

TEST_F(CardExport, JockeyAndTrainerRowsAsWorkedOutByHand) {
    ASSERT_EQ(store::opendatabases(1), 1);
    const char* j1 = "AB'CD, E.";
    const char* j2 = "SMALL Q";
    const char* t1 = "SMITH J";
    const char* t2 = "JONES";
    const int64_t a = putresult("20250110", 1, {{"X1", j1, t1, 1}, {"X2", j2, t1, 3}, {"X3", "-", t2, 2}});
    putresult("20250301", 2, {{"Y1", j1, t2, 2}, {"Y2", j2, t1, 1}});
    putresult("20250201", 1, {{"W1", j1, t1, 1}}, 0);  // no result: not keyed
    putresult("20260105", 1, {{"Z1", j1, t1, 1}, {"Z2", j2, t2, 2}});
    engine::buildjocktrainer();
    // Keys the build never makes: a person in neither seat of the slot,
    // slots 0 and 25, a slot past the digits, a record past the file's end.
    store::addjocktrainer("J.NOBODY-20250110-01_1", int(a));
    store::addjocktrainer("J.ABCDE.-20250110-01_0", int(a));
    store::addjocktrainer("T.JONES-20250110-01_25", int(a));
    store::addjocktrainer("J.ABCDE.-20250110-01_1X", 99);

    reports::exportjocktrainer();
    const std::string header =
        ",RATING THIS YEAR,RATING LAST YEAR,CURRENT YEAR STARTS,CURRENT YEAR WINS,CURRENT YEAR PLACES,"
        "CURRENT YEAR SHOWS,LAST YEAR STARTS,LAST YEAR WINS,LAST YEAR PLACES,LAST YEAR SHOWS,THIS MEET STARTS,"
        "THIS MEET WINS,THIS MEET PLACES,THIS MEET SHOWS";
    // A winner of three has a share of 66.67; the last of three 0; the
    // trainer's two starters in race A average 33.33.
    EXPECT_EQ(lines(homefile(reports::kJockeyCsv)),
              (std::vector<std::string>{
                  "JOCKEY" + header,
                  "J.ABCDE.-20250110-01_1,0.00,0.00,0,0,0,0,0,0,0,0,0,0,0,0",
                  "J.ABCDE.-20250301-02_1,66.67,0.00,1,1,0,0,0,0,0,0,1,1,0,0",
                  "J.ABCDE.-20260105-01_1,0.00,66.67,0,0,0,0,1,1,0,0,0,0,0,0",
                  "J.SMALLQ-20250110-01_2,0.00,0.00,0,0,0,0,0,0,0,0,0,0,0,0",
                  "J.SMALLQ-20250301-02_2,0.00,0.00,1,0,0,1,0,0,0,0,1,0,0,1",
                  "J.SMALLQ-20260105-01_2,0.00,0.00,0,0,0,0,1,0,0,1,0,0,0,0",
              }));
    EXPECT_EQ(lines(homefile(reports::kTrainerCsv)),
              (std::vector<std::string>{
                  "TRAINER" + header,
                  "T.JONES-20250110-01_3,0.00,0.00,0,0,0,0,0,0,0,0,0,0,0,0",
                  "T.JONES-20250301-02_1,33.33,0.00,1,0,1,0,0,0,0,0,1,0,1,0",
                  "T.JONES-20260105-01_2,0.00,33.33,0,0,0,0,1,0,1,0,0,0,0,0",
                  "T.SMITHJ-20250110-01_1,0.00,0.00,0,0,0,0,0,0,0,0,0,0,0,0",
                  "T.SMITHJ-20250110-01_2,66.67,0.00,1,1,0,0,0,0,0,0,1,1,0,0",
                  "T.SMITHJ-20250301-02_2,33.33,0.00,2,1,0,1,0,0,0,0,2,1,0,1",
                  "T.SMITHJ-20260105-01_1,0.00,33.33,0,0,0,0,2,1,0,1,0,0,0,0",
              }));

    // An empty key file or none: both files hold their header lines alone,
    // and the export is done.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted);
        engine::dropjocktrainer();
        if (deleted) platform::deleteFile(store::kJockTrainerFile);
        const reports::EXPORTRESULT r = reports::exportjocktrainer();
        EXPECT_EQ(r.end, reports::EXPORTEND::Done);
        EXPECT_EQ(r.read, 0);
        EXPECT_EQ(homefile(reports::kJockeyCsv), "JOCKEY" + header + "\n");
        EXPECT_EQ(homefile(reports::kTrainerCsv), "TRAINER" + header + "\n");
        EXPECT_EQ(field(1), "JOCKEYDATA.CSV AND TRAINERDATA.CSV CREATED - 0 RIDES");
    }
}

// The export of a generated home reports its count through the long-job
// display as it walks; Esc stops it at the next report, which says so and
// over how many rides, and the files of the last export stay as they were.
TEST_F(CardExport, JockeyAndTrainerExportShowsProgressAndStopsOnEsc) {
    fixturegen::FIXTURESUMMARY made;
    generate(made, 1200);
    ASSERT_EQ(store::opendatabases(1), 1);
    engine::buildjocktrainer();
    // A display as the shell's: the field set and drawn, the input drained
    // and a click or key taken as a stop. Esc comes at report `escat`.
    static std::vector<std::string> reported;
    static size_t escat;
    reported.clear();
    escat = 0;
    engine::longjob.step = [](int n, const char* text) {
        screen::setfieldtext(screen::findfield(screen::kPtText, n), text, ' ');
        screen::drawfields();
        reported.push_back(text);
        if (reported.size() == escat)
            platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
    };
    engine::longjob.cancelled = [] {
        screen::grmouse(screen::kGrDrain);
        return screen::winshell.mousecode != 0;
    };
    // Through: every ride read, a report every few thousand, the files in
    // place, the closing line.
    const reports::EXPORTRESULT done = reports::exportjocktrainer();
    EXPECT_EQ(done.end, reports::EXPORTEND::Done);
    const int64_t rides = done.read;
    ASSERT_GT(rides, 4 * reports::kJockTrainerKeysPerLook);
    const int64_t every = reports::kJockTrainerKeysPerLook;
    EXPECT_EQ(int64_t(reported.size()), (rides + every - 1) / every);
    EXPECT_EQ(reported[1], "JOCKEYS AND TRAINERS - " + std::to_string(reports::kJockTrainerKeysPerLook) +
                               " RIDES READ...ESC OR A CLICK STOPS IT");
    EXPECT_EQ(field(1), "JOCKEYDATA.CSV AND TRAINERDATA.CSV CREATED - " + std::to_string(rides) + " RIDES");
    EXPECT_GT(lines(homefile(reports::kJockeyCsv)).size(), 100u);
    EXPECT_GT(lines(homefile(reports::kTrainerCsv)).size(), 100u);

    // Esc at the third report: stopped there.
    reported.clear();
    escat = 3;
    testsupport::writeFile(platform::realPath(reports::kJockeyCsv), "LAST JOCKEYS\n");
    testsupport::writeFile(platform::realPath(reports::kTrainerCsv), "LAST TRAINERS\n");
    const reports::EXPORTRESULT stopped = reports::exportjocktrainer();
    engine::longjob = engine::LONGJOBDISPLAY{};
    EXPECT_EQ(stopped.end, reports::EXPORTEND::Stopped);
    EXPECT_EQ(reported.size(), 3u);
    EXPECT_EQ(stopped.read, 2 * reports::kJockTrainerKeysPerLook);
    const std::string closing =
        "EXPORT STOPPED AFTER " + std::to_string(stopped.read) + " RIDES - THE LAST FILES ARE KEPT";
    EXPECT_EQ(field(1), closing);
    EXPECT_EQ(screen::forms.notice, closing);
    EXPECT_EQ(homefile(reports::kJockeyCsv), "LAST JOCKEYS\n");
    EXPECT_EQ(homefile(reports::kTrainerCsv), "LAST TRAINERS\n");
    std::vector<platform::FileInfo> staged;
    platform::listFolder("\\torvroot\\*.CSV~*", staged);
    EXPECT_TRUE(staged.empty());
}

// ---- Two past performances ------------------------------------------------------------

TEST(TwoPp, FileNames) {
    EXPECT_EQ(reports::twoppname("AQU 20090101-03"), "\\torvroot\\pencilmethod\\AQU_20090101_2PP.CSV");
    EXPECT_EQ(reports::twoppname("AQU 20090101-"), "\\torvroot\\pencilmethod\\AQU_20090101_2PP.CSV");
    // A 2-letter code: only the path's first blank becomes "_".
    EXPECT_EQ(reports::twoppname("AP  20090101-11"), "\\torvroot\\pencilmethod\\AP_ 20090101_2PP.CSV");
}

TEST_F(CardExport, TwoPpGoldenInAHomeWithABlank) {
    // The home's own path holds a blank; the file name's rule never
    // reaches it.
    const std::string tvhome = home / "TV HOME";
    platform::makeFolder("\\torvroot\\TV HOME");
    ::setenv("TORVANE_HOME", tvhome.c_str(), 1);
    testsupport::writeFile(tvhome + "/printcsv.plt", testsupport::readFile(home / "printcsv.plt"));
    fixturegen::FIXTURESUMMARY made;
    generate(made, 209);  // the last card (the first track's) whole: ten races

    // Race 1 of the last card of the first track: a race type without a
    // class group (the load keeps its ratings), no pre-race rating and a
    // post-race one of 77.5; a newcomer; a horse of one outing whose comment
    // holds a comma; a name with a comma.
    ASSERT_EQ(store::opendatabases(1), 1);
    store::RACEKEY first;
    ASSERT_TRUE(store::makeracekey(first, made.tracks.at(0), made.lastdate, 1));
    const std::string card = std::string(first).substr(0, 13);
    const std::string race1 = card + "01";
    store::RACE r{};
    ASSERT_EQ(store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof r, race1.c_str(), &r, 1), 1);
    store::closedatabases();
    std::vector<int> starters;
    for (int k = 0; k < store::kSlots; k++)
        if (r.animal[k].program[0] != 0 && r.animal[k].name[0] != 0) starters.push_back(k);
    ASSERT_GE(starters.size(), 4u);
    const std::string date = card.substr(4, 8);
    const std::string slot1 = "a" + std::to_string(starters[1]), slot2 = "a" + std::to_string(starters[2]),
                      slot3 = "a" + std::to_string(starters[3]);
    ASSERT_EQ(tool({"set", "races", race1, "racetype=AL", "prerating=-999", "postrating=77.5", slot1 + ".name=NEWCOMER",
                    slot1 + ".ident=", slot2 + ".name=ONCE RAN", slot2 + ".ident=", slot3 + ".name=COMMA, NAME",
                    slot3 + ".ident="}),
              0);
    char okey[64];
    const int32_t packed = store::packdate(std::stoi(date.substr(0, 4)) - 1, 3, 9);
    std::snprintf(okey, sizeof okey, "ONCE RAN-%08x", unsigned(packed));
    ASSERT_EQ(tool({"store", "outings", okey, "date=" + std::to_string(std::stoi(date.substr(0, 4)) - 1) + "0309",
                    "packeddate=" + std::to_string(packed), "racetype=AL", "track=AQU", "distance=1320",
                    "surface=T", "condition=FM", "odds=3.5", "comment=WIDE, TIRED LATE"}),
              0);

    ASSERT_EQ(store::opendatabases(1), 1);
    const std::string key = card + "03";
    std::memcpy(engine::racestate.track, card.data(), 3);
    std::memcpy(engine::racestate.date, date.data(), 8);
    engine::racestate.racenumber = 3;
    engine::calcdata.pars.head.TRACKRATING[store::trackindex(card.substr(0, 3))] = 7;
    EXPECT_EQ(reports::exportprogram2pp(key), 1);
    EXPECT_EQ(engine::racestate.racenumber, 3);
    const std::string name = reports::twoppname(key);
    EXPECT_EQ(platform::realPath(name), tvhome + "/pencilmethod/" + card.substr(0, 3) + "_" + date + "_2PP.CSV");
    const std::string got = homefile(name);
    checkgolden("twopp.csv", got);

    const auto l = lines(got);
    ASSERT_GT(l.size(), 10u);
    EXPECT_EQ(l[2].substr(l[2].size() - 16), "PRE N/A  POST 78");
    EXPECT_NE(got.find("POST " + std::to_string(r.animal[starters[1]].post) + ",NEWCOMER\n"), std::string::npos);
    EXPECT_NE(got.find("COMMA  NAME"), std::string::npos);
    EXPECT_NE(got.find(",ONCE RAN,,,3/9/"), std::string::npos);
    EXPECT_NE(got.find("WIDE  TIRED LATE,,\n"), std::string::npos);
    // No text adds a cell: a row of two outings has 15.
    int full = 0;
    for (const std::string& line : l) {
        if (line.rfind("POST ", 0) != 0 || line.find("PURSE") != std::string::npos) continue;
        EXPECT_LE(cellcount(line), 15u) << line;
        full += cellcount(line) == 15 && line.back() != ',';
    }
    EXPECT_GE(full, 5);
    EXPECT_EQ(got.find('\r'), std::string::npos);

    // Without a script the file opens in the editor, waited for.
    platform::batchflag = 0;
    launches.clear();
    EXPECT_EQ(reports::exportprogram2pp(key), 0);
    EXPECT_EQ(launches, (std::vector<std::string>{"notepad.exe " + name + " (wait)"}));
    EXPECT_EQ(homefile(name), got);
}

// The live tote board's row of the race scratches the first 16 blocks whose
// win odds read "SCR" or nothing, unless a back-test walks the races.
TEST_F(CardExport, TwoPpToteScratches) {
    fixturegen::FIXTURESUMMARY made;
    generate(made);
    ASSERT_EQ(store::opendatabases(1), 1);
    const std::string card = made.fullrace.substr(0, 13);
    std::memcpy(engine::racestate.track, card.data(), 3);
    std::memcpy(engine::racestate.date, card.data() + 4, 8);
    const int last = engine::lastracenumber(engine::racestate.track, engine::racestate.date);
    ASSERT_GT(last, 1);
    auto states = [] {
        std::string s;
        for (int k = 0; k < 18; k++) s += char('0' + engine::racestate.snapshot.horse[k].animal.state);
        return s;
    };
    engine::CARDSTATE& c = engine::cardstate;
    c.totelive = 1;
    c.toterace = int16_t(last);
    for (int k = 0; k < engine::kToteEntries; k++) c.toteentries[k] = k % 3 == 0 ? "5-2" : "9-1";
    c.toteentries[1] = "SCR";
    c.toteentries[4] = " SCR ";
    c.toteentries[6] = "";
    reports::exportprogram2pp(card);
    EXPECT_EQ(engine::racestate.image.header.key, card + (last < 10 ? "0" : "") + std::to_string(last));
    EXPECT_EQ(states(), "010010100000000000");
    EXPECT_EQ(+engine::racestate.image.horse[1].animal.state, 1);

    for (int k = 0; k < 3; k++) {
        c.totelive = k != 0;
        c.toterace = int16_t(k == 1 ? last - 1 : last);
        engine::tuning.batchrating = k == 2;
        reports::exportprogram2pp(card);
        EXPECT_EQ(states(), std::string(18, '0')) << k;
    }
}

// Without the open "dbraces" (a set that did not open) no row can be read:
// the export fails, and the last files stay, rather than two files of
// headers alone taking their place.
TEST_F(CardExport, JockeyAndTrainerExportWithoutTheSetKeepsTheLastFiles) {
    ASSERT_EQ(store::createdatabases(), 1);
    ASSERT_EQ(store::opendatabases(1), 1);
    store::addjocktrainer("J.SOMEONE-20250110-01_1", 1);
    store::closedatabases();
    testsupport::writeFile(platform::realPath(reports::kJockeyCsv), "the last jockeys\n");
    testsupport::writeFile(platform::realPath(reports::kTrainerCsv), "the last trainers\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(reports::exportjocktrainer().end, reports::EXPORTEND::Failed);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(std::string("CANNOT READ ") + store::kRacesFile),
              std::string::npos);
    EXPECT_EQ(homefile(reports::kJockeyCsv), "the last jockeys\n");
    EXPECT_EQ(homefile(reports::kTrainerCsv), "the last trainers\n");
}

// A race card list the disk refuses part of the way leaves the last whole
// list, and no temporary beside it.
TEST_F(CardExport, ARaceCardListNotWrittenWholeLeavesTheLastOne) {
    ASSERT_EQ(store::createdatabases(), 1);
    ASSERT_EQ(store::opendatabases(1), 1);
    for (int n = 1; n <= 3; n++) putrace("AP", "20090101", n);
    engine::displays.alltracks = 1;
    dates("", "");
    testsupport::writeFile(platform::realPath(reports::kRaceCardList), "the last list\n");
    testing::internal::CaptureStderr();
    platform::failWritesAfter(0);
    EXPECT_FALSE(reports::listracecards());
    platform::failWritesAfter(-1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(std::string("CANNOT WRITE ") + reports::kRaceCardList),
              std::string::npos);
    EXPECT_EQ(homefile(reports::kRaceCardList), "the last list\n");
    EXPECT_FALSE(testsupport::exists(platform::tempName(platform::realPath(reports::kRaceCardList))));
    // Written whole, it replaces the last one.
    EXPECT_TRUE(reports::listracecards());
    EXPECT_EQ(homefile(reports::kRaceCardList), "AP20090101\n");
}

// Files that can't be created: said on the status line and standard error;
// nothing else is written.
TEST_F(CardExport, FilesThatCannotBeCreatedAreReported) {
    ASSERT_EQ(store::createdatabases(), 1);
    ASSERT_EQ(store::opendatabases(1), 1);
    store::addjocktrainer("J.SOMEONE-20250110-01_1", 1);  // a database to export
    struct {
        const char* path;
        void (*run)();
    } const cases[] = {
        {reports::kRaceCardList, [] { EXPECT_FALSE(reports::listracecards()); }},
        {reports::kJockeyCsv, [] { reports::exportjocktrainer(); }},
        {reports::kTrainerCsv, [] { reports::exportjocktrainer(); }},
    };
    for (const auto& c : cases) {
        platform::makeFolder(c.path);
        screen::forms.notice.clear();
        testing::internal::CaptureStderr();
        c.run();
        EXPECT_NE(testing::internal::GetCapturedStderr().find(std::string("CANNOT WRITE ") + c.path),
                  std::string::npos);
        EXPECT_EQ(screen::forms.notice, std::string("CANNOT WRITE ") + c.path);
        platform::removeFolder(c.path);
    }

    const std::string name = reports::twoppname("AQU 20090101-03");
    platform::makeFolder(name);
    engine::racestate.racenumber = 4;
    testing::internal::CaptureStderr();
    EXPECT_EQ(reports::exportprogram2pp("AQU 20090101-03"), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CANNOT WRITE " + name), std::string::npos);
    EXPECT_EQ(screen::forms.notice, "CANNOT WRITE " + name);
    EXPECT_EQ(engine::racestate.racenumber, 4);
    platform::batchflag = 0;
    launches.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(reports::exportprogram2pp("AQU 20090101-03"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(launches.empty());
}

} // namespace
