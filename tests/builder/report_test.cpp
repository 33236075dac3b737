// The custom-method report and the single-column report on a pinned
// generated card: the printed card, the comma-separated card and the method
// page's fields against golden files, the quiet runs' tallies and counts,
// and the method and column pages of the book.
//
// To regenerate the golden files after a deliberate change of the report:
// build, run TORVANE_REGEN_GOLDEN=1 build/bin/test_builder_report, read the
// new tests/golden/methodreport*.txt and commit them with the change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "builder/catalog.h"
#include "builder/evalcontext.h"
#include "builder/evaluate.h"
#include "builder/method.h"
#include "builder/report.h"
#include "engine/calcdata.h"
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "screen/forms.h"
#include "screen/winshell.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/support/formcheck.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

using namespace builder;

namespace {

constexpr int kAnimalAt = 129;  // ANIMAL of horse 1 in the catalogue's offsets
constexpr int kOutingAt = 354;  // the first outing slot

void resetall() {
    engine::resetracestate();
    engine::rated = engine::RATEDSTATE{};
    engine::tuning = engine::TUNINGSTATE{};
    engine::culling = engine::CULLINGSTATE{};
    engine::ppstate = engine::PPSTATE{};
    engine::cardstate = engine::CARDSTATE{};
    engine::cardscreen = engine::CARDSCREEN{};
    engine::closeprintfile();
    engine::displays = engine::DISPLAYSTATE{};
    methodstate = METHODSTATE{};
    reportstate = REPORTSTATE{};
    resetevalcontext();
}

COLUMN column(const char* name, const std::vector<std::string>& steps) {
    COLUMN c{};
    std::strncpy(c.name, name, sizeof c.name - 1);
    for (size_t s = 0; s < steps.size(); s++) std::strncpy(c.step[s], steps[s].c_str(), kStepBytes - 1);
    return c;
}

METHOD method(const char* name, const char* description, const std::vector<std::string>& slots) {
    METHOD m{};
    std::strncpy(m.name, name, sizeof m.name - 1);
    std::strncpy(m.description, description, sizeof m.description - 1);
    for (size_t k = 0; k < slots.size(); k++) {
        std::string s = slots[k];
        if (!s.empty() && s[0] == '*') {
            m.nested[k] = 1;
            s.erase(0, 1);
        }
        std::strncpy(m.column[k], s.c_str(), kColumnNameBytes - 1);
    }
    return m;
}

// A field catalogue of the members the fixture columns read.
void catalogue(const testsupport::TempHome& home) {
    struct FIELD {
        const char* name;
        int16_t type, size, offset;
    } fields[] = {
        {"OUTING_FINALPCT", kTypeByte, 1, kOutingAt + 209},
        {"OUTING_ODDS", kTypeFloat, 4, kOutingAt + 105},
        {"ANIMAL_POWER", kTypeFloat, 4, kAnimalAt + 135},
    };
    std::string data;
    for (const FIELD& f : fields) {
        DICTENTRY e{};
        std::snprintf(e.name, sizeof e.name, "%s", f.name);
        e.type = f.type;
        e.size = f.size;
        e.offset = f.offset;
        data.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    testsupport::writeFile(home / "dbmethod", data);
    testsupport::writeFile(home / "dbcomponent", "");
}

class Report : public ::testing::Test {
protected:
    static std::unique_ptr<testsupport::TempHome> home;
    static fixturegen::FIXTURESUMMARY summary;
    static store::RACEKEYPARTS card;

    static void SetUpTestSuite() {
        home = std::make_unique<testsupport::TempHome>();
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESPEC spec;
        spec.races = 600;
        spec.tracks = 2;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        ASSERT_TRUE(store::splitracekey(summary.fullrace, card));
        catalogue(*home);
        // The fixture method: a column of power, a nested method of the
        // outings' odds, and a column whose second step has its own filter.
        COLUMN odds = column("ODDS", {"AVERAGE(OUTING_ODDS 3)"});
        ASSERT_EQ(writecolumn(column("POW", {"VALUE_OF(ANIMAL_POWER)"})), 30751);
        ASSERT_EQ(writecolumn(odds), 30751);
        COLUMN pct = column("PCT", {"AVERAGE(OUTING_FINALPCT 5)", "MAX(OUTING_FINALPCT 2) ADD"});
        pct.stepfilter[1] = 1;
        pct.filter[1].option[engine::kPpMaxRaces] = 2;
        pct.filter[1].option[engine::kPpMinRaces] = 1;
        ASSERT_EQ(writecolumn(pct), 30751);
        ASSERT_EQ(writemethod(method("NODDS", "ODDS ALONE", {"ODDS"})), 129);
        ASSERT_EQ(writemethod(method("FIX", "FIXTURE METHOD", {"POW", "*NODDS", "PCT"})), 129);
    }
    static void TearDownTestSuite() {
        store::closedatabases();
        engine::clearcalcdata();
        home.reset();
    }
    void SetUp() override {
        resetall();
        engine::clearcalcdata();
        ASSERT_EQ(engine::loadcalcdata(), 1);
        ASSERT_EQ(store::opendatabases(1), 1);
        // Pinned: five races considered, one needed; weights 1, 2, 1.
        engine::ppstate.current.option[engine::kPpMaxRaces] = 5;
        engine::ppstate.current.option[engine::kPpMinRaces] = 1;
        ASSERT_EQ(readmethod("FIX", methodstate.method), 129);
        methodstate.METHODTYPE = kMethodFile;
        pinweights();
        select(card.racenumber);
    }
    void TearDown() override {
        engine::closeprintfile();
        store::closedatabases();
        resetall();
    }
    // The profile has no file here: every race keeps these weights.
    static void pinweights() {
        const float w[] = {1, 2, 1, 0, 0, 0, 0, 0};
        std::memcpy(engine::tuning.profile.columnweight, w, sizeof w);
    }
    // Back-test wager w bets $2 on `ticket` in every race and on every day.
    static void betson(int w, const char* ticket) {
        engine::BACKTESTWAGER& wager = engine::tuning.wager[w];
        std::snprintf(wager.ticket, sizeof wager.ticket, "%s", ticket);
        wager.cost = 2;
        wager.unit = 2;
        wager.kind = 1;
        std::memset(wager.raceflags, 1, sizeof wager.raceflags);
        std::memset(wager.weekday, 1, sizeof wager.weekday);
        std::memset(engine::tuning.raceflags, 1, sizeof engine::tuning.raceflags);
        std::memset(engine::tuning.weekday, 1, sizeof engine::tuning.weekday);
    }
    static void select(int race) {
        std::memcpy(engine::racestate.track, card.track, 4);
        std::memcpy(engine::racestate.date, card.date, 9);
        engine::racestate.racenumber = int16_t(race);
    }
    static std::string printed() {
        std::ifstream in(platform::realPath(engine::displays.printpath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string fielddump() {
        std::string out;
        const REPORTFIELDS& f = reportstate.fields;
        for (int n = 1; n <= kMethodFields; n++) {
            char head[16];
            std::snprintf(head, sizeof head, "%03d %2d |", n, int(f.attr[n]));
            out += head + f.text[n] + "|\n";
        }
        return out;
    }
    static void golden(const std::string& name, const std::string& got) {
        std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/" + name;
        if (std::getenv("TORVANE_REGEN_GOLDEN")) testsupport::writeFile(path, got);
        ASSERT_TRUE(testsupport::exists(path)) << path;
        EXPECT_TRUE(testsupport::sametext(testsupport::readFile(path), got))
            << name << " differs from its golden file";
    }
    // The card printed through the dispatch, race 1 on, as the menu's print
    // run does.
    static std::string printcard(int16_t exportformat) {
        engine::displays.exportformat = exportformat;
        EXPECT_TRUE(engine::openprintfile());
        engine::displays.printrace = engine::kPrintWholeCard;
        int races = 0;
        for (int r = 1; r < 99; r++) {
            select(r);
            pinweights();
            if (raterace() == -1) break;
            races++;
        }
        EXPECT_GT(races, 1);
        engine::displays.printrace = engine::kPrintNone;
        engine::closeprintfile();
        return printed();
    }
};
std::unique_ptr<testsupport::TempHome> Report::home;
fixturegen::FIXTURESUMMARY Report::summary;
store::RACEKEYPARTS Report::card;

TEST_F(Report, PrintedCardMatchesItsGoldenFile) {
    const std::string text = printcard(0);
    EXPECT_NE(text.find("Custom Method: FIX - FIXTURE METHOD\n"), std::string::npos);
    EXPECT_NE(text.find("MY TIP SHEET PREDICTIONS (USING FIXTURE METHOD):"), std::string::npos);
    EXPECT_NE(text.find("*NODDS"), std::string::npos);
    EXPECT_EQ(text.find("CUSTOM METHODS ARE NOT AVAILABLE YET"), std::string::npos);
    golden("methodreport_print.txt", text);
}

TEST_F(Report, CommaSeparatedCardMatchesItsGoldenFile) {
    const std::string text = printcard(90);
    EXPECT_EQ(text.find(kMethodBanner), std::string::npos);
    EXPECT_EQ(text.find("MY TIP SHEET"), std::string::npos);
    EXPECT_NE(text.find("\nPP,Name,POW,*NODDS,PCT,SCORE\n"), std::string::npos);
    golden("methodreport_print.csv", text);
}

// With the ratings conversion on (as the window's settings have it) the
// race as loaded has no field class level yet: the method and column pages
// show the pre-race rating the standard card shows for the race, the one of
// the race figured against today's track, where they showed the loaded 0.
TEST_F(Report, MethodPageShowsTheCardsPreRaceRating) {
    // Outings stored before the calculated data existed have no class
    // rating; the ratings conversion figures them against today's pars.
    store::closedatabases();
    const std::string outings = platform::realPath(store::kOutingsFile);
    const std::string kept = testsupport::readFile(outings);
    std::string unrated = kept;
    for (size_t at = 0; at + sizeof(store::OUTING) <= unrated.size(); at += sizeof(store::OUTING)) {
        const float missing = store::kMissingF;
        std::memcpy(&unrated[at + offsetof(store::OUTING, classrating)], &missing, sizeof missing);
    }
    testsupport::writeFile(outings, unrated);
    struct Restore {
        std::string path, text;
        ~Restore() {
            store::closedatabases();
            testsupport::writeFile(path, text);
        }
    } restore{outings, kept};
    ASSERT_EQ(store::opendatabases(1), 1);
    // Class pars at every distance, so that the conversion has a class
    // rating to give.
    for (auto& track : engine::calcdata.pars.row)
        for (engine::PARROW& row : track)
            for (int g = 0; g < engine::kTypeGroups; g++) {
                row.ratingpar[engine::kFinishGroups - 1].mean[g] = 60;
                row.ratingdev[engine::kFinishGroups - 1].sd[g] = 10;
            }
    engine::racestate.csr = 1;
    // A race of the claiming group, whose band starts at 0: the level of a
    // field without class ratings.
    int race = 0;
    for (int r = 1; r < 16 && race == 0; r++) {
        select(r);
        if (engine::loadrace(1) == 1 && engine::racetypegroup(engine::racestate.image.header.racetype) == 2) race = r;
    }
    ASSERT_GT(race, 0);
    select(race);
    auto rating = [](const std::string& line) {
        const size_t at = line.find("RACE RATINGS: PRE ");
        return at == std::string::npos ? line : line.substr(at, line.find(' ', at + 18) - at);
    };
    ASSERT_EQ(engine::runstandard(engine::racestate.racekey, 0), 0);
    const std::string standard = rating(engine::cardstate.fields.text[engine::kFieldRaceType]);
    EXPECT_NE(standard, "RACE RATINGS: PRE 0") << standard;
    select(race);
    ASSERT_EQ(raterace(), 0);
    const REPORTFIELDS& f = reportstate.fields;
    EXPECT_EQ(rating(f.text[kMfTitle + 2] + "  " + f.text[kMfRaceTypeMore]), standard);
    // The column page too.
    ASSERT_EQ(readcolumn("POW", methodstate.builderimage), 30751);
    methodstate.METHODTYPE = kMethodColumn;
    select(race);
    ASSERT_EQ(raterace(), 0);
    EXPECT_EQ(rating(reportstate.fields.text[kCfTitle + 2]), standard);
}

TEST_F(Report, MethodPageFieldsOfOneRace) {
    ASSERT_EQ(raterace(), 0);
    golden("methodreport_fields.txt", fielddump());
    const REPORTFIELDS& f = reportstate.fields;
    // Every text of the page fits its field.
    const std::vector<std::string> widths =
        testsupport::pointTexts(testsupport::stagedPoints("DOGS.BK", kMethodPage), twform::kPtText);
    ASSERT_EQ(widths.size(), size_t(kMethodFields));
    for (int n = 1; n <= kMethodFields; n++) EXPECT_LE(f.text[n].size(), widths[size_t(n - 1)].size()) << n << " " << f.text[n];
    EXPECT_EQ(f.text[kMfSlotNameFirst + 1], "NODDS");
    EXPECT_EQ(f.attr[kMfSlotNameFirst + 1], kAttrNestedName);
    EXPECT_EQ(f.text[kMfName], "FIX");
    EXPECT_EQ(f.text[kMfDescription], "FIXTURE METHOD");
    // 12 runners: page 1 leads on to page 2, which shows rows 9..12.
    EXPECT_EQ(f.text[kMfPageTurn], "  PAGE HERE FOR MORE");
    EXPECT_EQ(engine::cardstate.nextpage, 2);
    engine::cardstate.page = 2;
    select(card.racenumber);
    pinweights();
    ASSERT_EQ(raterace(), 0);
    EXPECT_EQ(f.text[kMfPageTurn + 1], "  ENTRIES - GO BACK");
    EXPECT_FALSE(f.text[kMfRowFirst + kMfRowFields * 3].empty());  // row 12
    EXPECT_TRUE(f.text[kMfRowFirst + kMfRowFields * 4].empty());   // no row 13
    // Exactly one score is the best of the race, whatever the page.
    int best = 0;
    for (int h = 0; h < store::kSlots; h++) best += engine::rated.race.rank[h] == 1.0f;
    EXPECT_EQ(best, 1);
}

// A starter's jockey and trainer are cut on the tip line only: the race
// image keeps them whole for the readers after the report.
TEST_F(Report, TipLinesCutNamesInACopy) {
    ASSERT_EQ(raterace(), 0);
    store::ANIMAL& a = engine::racestate.image.horse[0].animal;
    store::setfield(a.jockey, "ABCDEFGHIJKLMNOPQRSTUVW");
    engine::takesnapshot();
    engine::cardstate.page = 1;
    methodreport({});
    EXPECT_EQ(std::string(store::fieldtext(engine::racestate.image.horse[0].animal.jockey)),
              "ABCDEFGHIJKLMNOPQRSTUVW");
    bool cut = false;
    for (int c = kMfTipColumnFirst; c < kMfTipColumnFirst + 32; c++)
        cut |= reportstate.fields.text[c] == "ABCDEFGHIJKLMNOPQR";
    EXPECT_TRUE(cut);
}

// A one-race print writes the report, closes the file, shows the race again
// and opens the file in the editor (not in batch mode).
TEST_F(Report, SingleRacePrintRedrawsAndOpensTheEditor) {
    static std::string opened;
    opened.clear();
    engine::cardscreen.openeditor = [](std::string_view file) { opened = std::string(file); };
    ASSERT_TRUE(engine::printonerace(card.racenumber));
    ASSERT_EQ(raterace(), 0);
    EXPECT_EQ(engine::displays.printfile, nullptr);
    EXPECT_EQ(opened, engine::kPrintFile);
    const std::string text = printed();
    EXPECT_NE(text.find("Custom Method: FIX"), std::string::npos);
    EXPECT_NE(text.find("The number of past races used is 5\n"), std::string::npos);
    EXPECT_NE(text.find("Method Success - "), std::string::npos);
}

// A one-race print the disk refuses (full part of the way) leaves the last
// whole print file, says so on the status line and opens no editor on that
// older print: the standard card, a method and a column alike.
TEST_F(Report, ASingleRacePrintNotWrittenIsSaidAndNotShown) {
    static std::string opened;
    engine::cardscreen.openeditor = [](std::string_view file) { opened = std::string(file); };
    const std::string real = platform::realPath(engine::kPrintFile);
    const struct {
        const char* name;
        int16_t kind;
    } cases[] = {{"standard", kMethodStandard}, {"method", kMethodFile}, {"column", kMethodColumn}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        screen::forms.notice.clear();
        testsupport::writeFile(real, "the last print\n");
        if (c.kind == kMethodColumn) ASSERT_EQ(readcolumn("POW", methodstate.builderimage), 30751);
        methodstate.METHODTYPE = c.kind;
        select(card.racenumber);
        pinweights();
        ASSERT_TRUE(engine::printonerace(card.racenumber));
        platform::failWritesAfter(100);
        EXPECT_EQ(raterace(), 0);
        platform::failWritesAfter(-1);
        EXPECT_EQ(engine::displays.printfile, nullptr);
        EXPECT_EQ(opened, "");
        EXPECT_EQ(testsupport::readFile(real), "the last print\n");
        EXPECT_EQ(screen::forms.notice, "printfile.txt NOT PRINTED: No space left on device");
        EXPECT_EQ(screen::forms.noticecolour, screen::kColourError);
    }
    // Written whole, it opens in the editor as before.
    screen::forms.notice.clear();
    methodstate.METHODTYPE = kMethodFile;
    select(card.racenumber);
    ASSERT_TRUE(engine::printonerace(card.racenumber));
    EXPECT_EQ(raterace(), 0);
    EXPECT_EQ(opened, engine::kPrintFile);
    EXPECT_EQ(screen::forms.notice, "");
}

// With the workouts option each starter's workouts follow the tip sheet.
TEST_F(Report, WorkoutLinesFollowTheTipSheet) {
    methodstate.printworkouts = 2;
    ASSERT_TRUE(engine::printonerace(card.racenumber));
    ASSERT_EQ(raterace(), 0);
    const std::string text = printed();
    const size_t tips = text.find("Method Success - ");
    ASSERT_NE(tips, std::string::npos);
    const std::string after = text.substr(tips);
    // Every starter has a line; the fixture's workouts are written "*MM-DD-YYYY".
    EXPECT_NE(after.find(" ~"), std::string::npos) << after;
    EXPECT_NE(after.find("*"), std::string::npos) << after;
}

// The quiet run: the same scores and ranks as the screen, the eight slots
// and the score ranks tallied into 32-bit tallies, and the race counted as
// the batch path counts it.
TEST_F(Report, QuietRunTalliesAndCountsAsTheBatchPath) {
    ASSERT_EQ(raterace(), 0);
    float screenscore[store::kSlots], screenrank[store::kSlots];
    std::memcpy(screenscore, engine::rated.race.score, sizeof screenscore);
    std::memcpy(screenrank, engine::rated.race.rank, sizeof screenrank);
    for (bool every : {false, true}) {
        SCOPED_TRACE(every ? "every race counted" : "culled races counted");
        engine::rated = engine::RATEDSTATE{};
        engine::tuning.counted = 0;
        engine::tuning.counteveryrace = every;
        // Culling that no race meets: a first gap of at least 1000.
        engine::tuning.profile.mingap[0] = 1000;
        engine::tuning.batchrating = 1;
        ASSERT_EQ(raterace(), 0);
        engine::tuning.batchrating = 0;
        engine::tuning.profile.mingap[0] = 0;
        for (int h = 0; h < store::kSlots; h++) {
            EXPECT_EQ(engine::rated.race.score[h], screenscore[h]) << h;
            EXPECT_EQ(engine::rated.race.rank[h], screenrank[h]) << h;
        }
        EXPECT_EQ(engine::tuning.counted, every ? 1 : 0);
    }
    // Meeting the culling test the race is tallied, and counted once.
    engine::rated = engine::RATEDSTATE{};
    engine::tuning.counted = 0;
    engine::tuning.counteveryrace = 1;
    engine::tuning.batchrating = 1;
    ASSERT_EQ(raterace(), 0);
    engine::tuning.batchrating = 0;
    EXPECT_EQ(engine::tuning.counted, 1);
    uint64_t tallied = 0;
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < store::kSlots; i++) tallied += engine::rated.columntally[c][i];
    EXPECT_GT(tallied, 0u);
    // The tallies run past 16 bits.
    engine::rated.columntally[0][0] = 70000;
    engine::tuning.batchrating = 1;
    for (int i = 0; i < 3; i++) ASSERT_EQ(raterace(), 0);
    engine::tuning.batchrating = 0;
    EXPECT_GE(engine::rated.columntally[0][0], 70000u);
}

// A custom-method race rated quietly whose payoffs both back-test wagers
// miss leaves the count of races once, however the wagers drop it.
TEST_F(Report, RaceBothWagersMissCountsOnce) {
    static int tickets = 0, bet = 0;
    engine::tuninghooks.evaluateticket = [](std::string_view, float cost, int, float* net, float*, int32_t*,
                                            float) {
        tickets++;
        engine::tuning.betcounter = bet;  // bets made, none paid
        *net -= cost * float(bet);
        return 0;
    };
    betson(0, "1");
    betson(1, "1,2");
    engine::tuning.tunemode = 3;
    struct CASE {
        int bet;      // bets each wager makes
        bool every;   // every race counted
        int counted;  // the count after the race (5 before)
    };
    const CASE cases[] = {{1, false, 6}, {1, true, 6}, {0, false, 5}, {0, true, 6}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.bet) + (c.every ? " every race counted" : " culled races counted"));
        bet = c.bet;
        engine::tuning.counteveryrace = c.every;
        engine::tuning.counted = 5;
        tickets = 0;
        select(card.racenumber);
        ASSERT_EQ(engine::loadrace(1), 1);
        ASSERT_EQ(engine::loadrace(2), 1);
        engine::tuning.batchrating = 1;
        ASSERT_EQ(raterace(), 0);
        engine::tuning.batchrating = 0;
        EXPECT_GE(tickets, 1);
        EXPECT_EQ(engine::tuning.counted, c.counted);
    }
    engine::tuninghooks = engine::TUNINGHOOKS{};
}

// A race whose wager 1 payoff is missing (the ticket evaluation takes it
// back from the count) is counted alike by the standard method, a custom
// method and a column: not at all, whether or not every race counts.
TEST_F(Report, MissingPayoffCountsAlikeInEveryMethod) {
    engine::tuninghooks.evaluateticket = [](std::string_view, float, int, float*, float*, int32_t*, float) {
        engine::tuning.counted--;  // no payoff for the ticket's pool
        return 0;
    };
    betson(0, "1");
    ASSERT_EQ(readcolumn("POW", methodstate.builderimage), 30751);
    for (const int16_t kind : {kMethodStandard, kMethodFile, kMethodColumn}) {
        for (const bool every : {false, true}) {
            SCOPED_TRACE(std::to_string(kind) + (every ? " every race counted" : " culled races counted"));
            methodstate.METHODTYPE = kind;
            engine::tuning.counteveryrace = every;
            engine::tuning.counted = 5;
            select(card.racenumber);
            pinweights();
            ASSERT_EQ(engine::loadrace(1), 1);
            ASSERT_EQ(engine::loadrace(2), 1);
            engine::tuning.batchrating = 1;
            ASSERT_EQ(raterace(), 0);
            engine::tuning.batchrating = 0;
            EXPECT_EQ(engine::tuning.counted, 5);
        }
    }
    engine::tuninghooks = engine::TUNINGHOOKS{};
}

// A slot whose column file is gone rates as a column without steps: its
// cells show "????" and the status line names the file. Rated race after
// race where no user watches (a back-test, a run without a window) it is
// said once, not once per race; another missing file is said in its turn.
TEST_F(Report, MissingColumnFileIsNamedOncePerRun) {
    const std::string gone = std::string("notice: ") + kColumnFileMissing + "GONE.COL\n";
    const std::string lost = std::string("notice: ") + kColumnFileMissing + "LOST.COL\n";
    auto count = [](const std::string& log, const std::string& line) {
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) n++;
        return n;
    };
    methodstate.method = method("GAP", "A COLUMN GONE", {"POW", "GONE"});
    testing::internal::CaptureStderr();
    ASSERT_EQ(raterace(), 0);
    EXPECT_EQ(screen::forms.notice, std::string(kColumnFileMissing) + "GONE.COL");
    EXPECT_EQ(reportstate.fields.text[kMfRowFirst + 2], "????");
    EXPECT_NE(reportstate.fields.text[kMfRowFirst + 1], "????");
    engine::tuning.batchrating = 1;
    for (int r = 1; r <= 4; r++) {
        select(r);
        pinweights();
        ASSERT_EQ(engine::loadrace(1), 1);
        ASSERT_EQ(engine::loadrace(2), 1);
        ASSERT_EQ(raterace(), 0);
    }
    methodstate.method = method("GAP", "TWO COLUMNS GONE", {"LOST", "GONE"});
    ASSERT_EQ(raterace(), 0);
    ASSERT_EQ(raterace(), 0);
    engine::tuning.batchrating = 0;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, gone), 1) << log;
    EXPECT_EQ(count(log, lost), 1) << log;
}

// A method without columns rates nothing: no tip sheet in post-position
// order on the page or in the print file, but a line that says why, and the
// status line names the method and where columns are added (once in a run
// without a user, the back-test's quiet rating included).
TEST_F(Report, MethodWithoutColumnsHasNoTipSheet) {
    methodstate.method = method("BARE", "NOTHING IN IT", {});
    const std::string said = std::string(kNoColumnsNotice) + "BARE" + kNoColumnsWhatToDo;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(engine::printonerace(card.racenumber));
    ASSERT_EQ(raterace(), 0);
    const std::string text = printed();
    engine::tuning.batchrating = 1;
    ASSERT_EQ(raterace(), 0);
    engine::tuning.batchrating = 0;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("notice: " + said), log.rfind("notice: " + said)) << log;
    EXPECT_NE(log.find("notice: " + said), std::string::npos) << log;
    EXPECT_EQ(text.find("MY TIP SHEET"), std::string::npos) << text;
    EXPECT_NE(text.find(kNoColumnsTipSheet), std::string::npos) << text;
    EXPECT_EQ(screen::forms.notice, said);
    const REPORTFIELDS& f = reportstate.fields;
    for (int line = 0; line < 8; line++) EXPECT_EQ(f.text[kMfTipFirst + line], "") << line;
    EXPECT_FALSE(f.text[kMfRowFirst].empty());   // the starters are still listed
    // A method with a column has its tip sheet.
    methodstate.method = method("ONE", "POW ALONE", {"POW"});
    screen::forms.notice.clear();
    select(card.racenumber);
    pinweights();
    ASSERT_EQ(raterace(), 0);
    EXPECT_FALSE(f.text[kMfTipFirst].empty());
    EXPECT_EQ(screen::forms.notice, "");
}

// A one-column method and the column alone rate a race alike.
TEST_F(Report, OneColumnMethodAndTheColumnAloneRateAlike) {
    methodstate.method = method("ONE", "POW ALONE", {"POW"});
    engine::tuning.batchrating = 1;
    ASSERT_EQ(engine::loadrace(1), 1);
    ASSERT_EQ(engine::loadrace(2), 1);
    ASSERT_EQ(raterace(), 0);
    float score[store::kSlots], rank[store::kSlots];
    std::memcpy(score, engine::rated.race.score, sizeof score);
    std::memcpy(rank, engine::rated.race.rank, sizeof rank);
    ASSERT_EQ(readcolumn("POW", methodstate.builderimage), 30751);
    methodstate.METHODTYPE = kMethodColumn;
    pinweights();
    ASSERT_EQ(raterace(), 0);
    engine::tuning.batchrating = 0;
    for (int h = 0; h < store::kSlots && engine::racestate.image.horse[h].animal.name[0]; h++) {
        EXPECT_FLOAT_EQ(engine::rated.race.score[h], score[h]) << h;
        EXPECT_EQ(engine::rated.race.rank[h], rank[h]) << h;
    }
}

// The column report on its page and in the print file.
TEST_F(Report, ColumnReportShowsAndPrints) {
    ASSERT_EQ(readcolumn("POW", methodstate.builderimage), 30751);
    methodstate.METHODTYPE = kMethodColumn;
    ASSERT_TRUE(engine::printonerace(card.racenumber));
    ASSERT_EQ(raterace(), 0);
    EXPECT_EQ(methodstate.METHODTYPE, kMethodColumn);
    const std::string text = printed();
    EXPECT_NE(text.find(std::string("RACE ") + std::to_string(card.racenumber) + " OF "), std::string::npos);
    EXPECT_NE(text.find("PP  Name            1       SCORE\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MY TIP SHEET PREDICTIONS:"), std::string::npos);
    // Its tip lines: the program number at 0, the name at 4, the jockey at
    // 30 and the trainer at 50 (both cut to 18), the finish at 72.
    const std::string header = "TRAINER            OOF\n";
    size_t at = text.find(header);
    ASSERT_NE(at, std::string::npos) << text;
    int tips = 0;
    for (at += header.size(); at < text.size() && text[at] != '\n'; at = text.find('\n', at) + 1) {
        const std::string line = text.substr(at, text.find('\n', at) - at);
        for (const store::HORSEBLOCK& h : engine::racestate.image.horse) {
            const store::ANIMAL& a = h.animal;
            const std::string name(store::fieldtext(a.name));
            if (name.empty() || a.post == 0 || line.compare(4, name.size(), name) != 0) continue;
            tips++;
            EXPECT_EQ(line.substr(0, std::strlen(a.program)), std::string(store::fieldtext(a.program))) << line;
            const std::string jockey(store::fieldtext(a.jockey).substr(0, 18));
            const std::string trainer(store::fieldtext(a.trainer).substr(0, 18));
            EXPECT_EQ(line.substr(30, jockey.size()), jockey) << line;
            EXPECT_EQ(line.substr(50, trainer.size()), trainer) << line;
        }
    }
    EXPECT_GT(tips, 1) << text;
    const REPORTFIELDS& f = reportstate.fields;
    EXPECT_EQ(f.count, kColumnFields);
    EXPECT_FALSE(f.text[kCfRowFirst].empty());
    EXPECT_EQ(f.text[kCfWeight], "1.00");
    // With the first weight at 0 every score shows "????".
    engine::tuning.profile.columnweight[0] = 0;
    select(card.racenumber);
    ASSERT_EQ(raterace(), 0);
    for (int row = 0; row < 8; row++) {
        if (f.text[kCfRowFirst + 3 * row].empty()) continue;
        EXPECT_EQ(f.text[kCfRowFirst + 3 * row + 2], "????") << row;
    }
}

} // namespace

// The method page and the column page of the book, with the fields and
// action boxes the report and the page actions use.
TEST(ReportBook, MethodAndColumnPages) {
    auto method = testsupport::stagedPoints("DOGS.BK", kMethodPage);
    ASSERT_EQ(testsupport::pointCount(method, twform::kPtText), kMethodFields);
    std::vector<std::string> texts = testsupport::pointTexts(method, twform::kPtText);
    EXPECT_EQ(texts[kMfRowFirst - 1].size(), 19u);
    EXPECT_EQ(texts[kMfRowFirst].size(), 6u);
    EXPECT_EQ(texts[kMfScoreFirst - 1].size(), 4u);
    EXPECT_EQ(texts[kMfTipColumnFirst].size(), 17u);
    EXPECT_EQ(texts[kMfTitle + 1].size(), size_t(kMfRaceTypeWidth));
    EXPECT_EQ(texts[kMfRaceTypeMore - 1].size(), size_t(kMfRaceTypeMoreWidth));
    auto column = testsupport::stagedPoints("DOGS.BK", kColumnPage);
    EXPECT_EQ(testsupport::pointCount(column, twform::kPtText), kColumnFields);
}

// A heading line too long for its field is cut between its groups of texts
// (two blanks apart), else between words, else at the width.
TEST(ReportHeading, LongLineIsCutBetweenItsTexts) {
    const struct {
        const char* line;
        size_t width;
        const char* first;
        const char* rest;
    } cases[] = {
        {"Fillies Only  PURSE: $25000  RACE RATINGS: PRE N/A  ", 68,
         "Fillies Only  PURSE: $25000  RACE RATINGS: PRE N/A  ", ""},
        {"3 Year Olds And Up Mares and Fillies Only  PURSE: $25000  RACE RATINGS: PRE N/A  POST 62", 68,
         "3 Year Olds And Up Mares and Fillies Only  PURSE: $25000", "RACE RATINGS: PRE N/A  POST 62"},
        {"2 Year Olds  PURSE: $25000  RACE RATINGS: PRE 100  POST - 100", 56,
         "2 Year Olds  PURSE: $25000  RACE RATINGS: PRE 100", "POST - 100"},
        {"ONE TWO THREE", 9, "ONE TWO", "THREE"},
        {"ABCDEFGHIJ", 4, "ABCD", "EFGHIJ"},
    };
    for (const auto& c : cases) {
        std::string first, rest;
        splitheading(c.line, c.width, first, rest);
        EXPECT_EQ(first, c.first) << c.line;
        EXPECT_EQ(rest, c.rest) << c.line;
    }
}
