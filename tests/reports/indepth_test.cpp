// The in-depth screen's small-font cells and the displays' hook table.
#include "reports/hooks.h"
#include "reports/indepth.h"

#include "tests/screen/formfixture.h"
#include "tests/screen/twstream.h"

#include <cstring>
#include <string>

using namespace screen;
using twtest::Stream;

namespace {

class SmallCells : public formtest::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        reports::indepthstate = reports::INDEPTHSTATE{};
        // Two text points of `width` characters, as the comment's two cells.
        Stream s;
        s.b(0x81);
        for (uint16_t y : {1000, 1400}) {
            s.b(0x98).b(0x80 | 14).b(uint8_t(kWidth)).pt(1000, y);
            for (int i = 0; i < kWidth; i++) s.b('.');
        }
        s.b(0xFF);
        buildfields(s.bytes.data(), s.bytes.size(), 0, kPrepassPoints);
    }
    static std::string chars(int index) {
        const uint8_t* p = pointat(index);
        return std::string(reinterpret_cast<const char*>(p + 7), p[2]);
    }
    static constexpr int kWidth = 60;
};

// "word " repeated: a blank at every fifth position (4, 9, 14, ...).
std::string words(size_t n) {
    std::string s;
    while (s.size() < n) s += s.size() % 5 == 4 ? ' ' : 'a' + char(s.size() % 5);
    return s;
}

} // namespace

TEST_F(SmallCells, PairsSplitAfterTheFirstBlankPastHalf) {
    struct Case {
        std::string text;
        size_t firstlen;  // characters the first cell takes
    };
    const Case cases[] = {
        {words(80), 45},                           // blank at 44, the first at or past 40
        {words(76), 40},                           // blank at 39, past half (38)
        {std::string(70, 'x'), 60},                // no blank: the cell fills
        {std::string(62, 'x') + " yy", 60},        // the blank past the width: the cell fills
        {"ab", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* rest = reports::setfieldsmall(0, c.text.c_str(), 0);
        EXPECT_EQ(size_t(rest - c.text.c_str()), c.firstlen);
        EXPECT_EQ(chars(0), c.text.substr(0, c.firstlen) + std::string(kWidth - c.firstlen, '\0'));
        const char* end = reports::setfieldsmall(1, rest, 0);
        const std::string second = c.text.substr(c.firstlen);
        EXPECT_EQ(chars(1), second + std::string(kWidth - second.size(), '\0'));
        EXPECT_EQ(*end, 0);
        EXPECT_EQ(pointat(0)[1] & kDrawnBit, 0);
        EXPECT_EQ(pointat(1)[1] & kDrawnBit, 0);
    }
}

TEST_F(SmallCells, FillSwitchesTheSmallFontAndBadPointsTakeNothing) {
    // A zero fill: transparent background (the small font); a fill: opaque.
    textstate.background = kTextOpaque;
    reports::setfieldsmall(0, "a\xC8" "b", 0);
    EXPECT_EQ(textstate.background, kTextTransparent);
    EXPECT_EQ(chars(0).substr(0, 3), "a b");  // 128-254 show as blanks
    reports::setfieldsmall(1, "c", '.');
    EXPECT_EQ(textstate.background, kTextOpaque);
    EXPECT_EQ(chars(1).substr(0, 3), "c..");

    const char* text = "some text";
    EXPECT_EQ(reports::setfieldsmall(-1, text, 0), text);
    EXPECT_EQ(reports::setfieldsmall(7, text, 0), text);
    // Each call counted in its pair: the next is a first again, and splits.
    const std::string longtext = words(80);
    EXPECT_EQ(reports::setfieldsmall(0, longtext.c_str(), 0) - longtext.c_str(), 45);
}

TEST_F(SmallCells, AnEmptyHookPutsAStatusMessage) {
    reports::reportshooks = reports::REPORTSHOOKS{};
    std::memset(DYNPTR->keybartext, 0, sizeof DYNPTR->keybartext);
    EXPECT_EQ(reports::makerpage("/Data_Library/Outing_Data.htm"), "");
    EXPECT_EQ(std::string(DYNPTR->keybartext).rfind(reports::kHookMissing, 0), 0u);
    reports::reportshooks.makerpage = [](std::string_view p) { return "http://m" + std::string(p); };
    EXPECT_EQ(reports::makerpage("/x.htm"), "http://m/x.htm");
    reports::reportshooks = reports::REPORTSHOOKS{};
}

// ---- The in-depth screen on a generated race -----------------------------------------

#include "engine/calcdata.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "reports/printtabs.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/reports/racescreen.h"
#include "tests/support/formcheck.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using reports::indepthscreen;
using reports::indepthstate;
using reports::reportstate;

constexpr int kRunLimitMs = 60000;

TEST(InDepthForm, FieldsAndItemsInTheScreensOrder) {
    auto pts = testsupport::stagedPoints("indepth.plt");
    EXPECT_EQ(testsupport::pointCount(pts, twform::kPtText), reports::kInDepthFields);
    // Days since over the date, CSR over its cell, then the bottom rows.
    EXPECT_EQ(testsupport::pointCodes(pts, twform::kPtAction),
              (std::vector<int>{9, 8, 1, 2, 3, 4, 5, 6, 7}));
    std::vector<std::string> texts = testsupport::pointTexts(pts, twform::kPtText);
    ASSERT_EQ(texts.size(), size_t(reports::kInDepthFields));
    EXPECT_EQ(texts[reports::kFieldDate - 1].size(), 10u);
    EXPECT_EQ(texts[reports::kFieldCsr - 1].size(), 18u);
    EXPECT_EQ(texts[reports::kFieldComment - 1].size(), 76u);
    EXPECT_EQ(texts[reports::kFieldComment].size(), 76u);
    EXPECT_EQ(texts[reports::kFieldPencilLabel - 1].size(), 12u);
    EXPECT_FALSE(testsupport::stagedFile("indepth.txt").empty());
}

using racescreen::kHorse;
using racescreen::kSlot;

class InDepth : public racescreen::RaceScreen {};

TEST_F(InDepth, PencilItemQuickPencilAndLabelByStatusAndStatusRelief) {
    struct Case {
        uint8_t status, relief, start;
        int item, quick;
        const char* label;
    } cases[] = {
        {0, 0, 1, 1, 1, "  PENCILOUT"},
        {1, 0, 1, 1, 1, "UN-PENCILOUT"},
        {2, 0, 1, 0, 0, "  ---------"},
        {3, 0, 1, 0, 0, "  ---------"},
        {3, 1, 1, 1, 0, "UN-PENCILOUT"},  // status relief, the horse started: the user's bit
        {2, 1, 1, 1, 0, "  PENCILOUT"},
        {3, 1, 0, 0, 0, "  ---------"},   // did not start: no relief
        {1, 1, 0, 1, 1, "UN-PENCILOUT"},
        {0, 1, 0, 1, 1, "  PENCILOUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << int(c.status) << " relief " << int(c.relief)
                                        << " start " << int(c.start));
        stored().status = c.status;
        stored().position[store::kCallStart] = c.start;
        engine::ppstate.current.option[engine::kPpStatusRelief] = c.relief;
        reportstate.indepth = 0;
        EXPECT_EQ(visit({reports::kItemPencil}), c.item);
        EXPECT_EQ(field(reports::kFieldPencilLabel), std::string(c.label) + std::string(12 - std::strlen(c.label), ' '));
        EXPECT_EQ(indepthstate.firstdraw, 1);
        // The quick-pencil switch answers without drawing.
        reportstate.indepth = 1;
        screen::setfieldtext(screen::findfield(screen::kPtText, reports::kFieldPencilLabel), "", ' ');
        EXPECT_EQ(visit(), c.quick);
        EXPECT_EQ(trimmed(field(reports::kFieldPencilLabel)), "");
    }
}

TEST_F(InDepth, ItemsAnswerOrOpenTheirPagesAndAnEmptyOutingAnswersNothing) {
    EXPECT_EQ(visit({reports::kItemTextChart}), reports::kInDepthTextChart);
    EXPECT_EQ(visit({reports::kItemLineChart}), reports::kInDepthLineChart);
    EXPECT_EQ(visit({reports::kItemPrevious}), reports::kInDepthPrevious);
    EXPECT_EQ(visit({reports::kItemNext}), reports::kInDepthNext);
    EXPECT_EQ(screen::input.helppage, "http://maker/Handicapping_Tools/Select_Standard_Method.htm");
    // The web page and the help text open and the screen stays until the
    // input runs out.
    EXPECT_EQ(visit({reports::kItemOutingData}), reports::kInDepthNothing);
    EXPECT_EQ(visit({reports::kItemHelp}), reports::kInDepthNothing);
    EXPECT_EQ(launched, (std::vector<std::string>{"explorer.exe http://maker/Data_Library/Outing_Data.htm",
                                                  "explorer.exe \\torvroot\\indepth.txt"}));
    store::OUTINGSLOT empty{};
    indepthstate.firstdraw = 0;
    EXPECT_EQ(indepthscreen(&empty, kHorse), reports::kInDepthNothing);
    EXPECT_EQ(indepthstate.firstdraw, 1);
}

TEST_F(InDepth, CsrRecomputesOnTheImageAndNeverTheStoredOutings) {
    const store::ANIMAL& a = engine::racestate.image.horse[kHorse].animal;
    char key[store::kKeyWorkArea] = {};
    ASSERT_TRUE(store::makeoutingkey(key, sizeof key, store::fieldtext(a.name), outing().packeddate));
    auto readstored = [&key](store::OUTING& o) {
        return store::walkbackkey(store::racedb.outingskey, store::racedb.outings, sizeof o, key, &o, 1);
    };
    store::OUTING before{}, after{};
    ASSERT_EQ(readstored(before), 1);
    const auto snapshot = std::make_unique<store::RACEIMAGE>(engine::racestate.snapshot);

    EXPECT_EQ(visit(), reports::kInDepthNothing);
    EXPECT_EQ(field(reports::kFieldCsr), "CSR OFF (TOGGLE)  ");  // the cell's own blank and the pad
    EXPECT_EQ(attr(reports::kFieldRaceRating), 3);
    // On: the figures converted to today's track, the ratio of this outing,
    // every value cell in colour 7.
    visit({reports::kItemCsr});
    ASSERT_EQ(indepthstate.csr, 1);
    const float ratio = outing().convratio;
    ASSERT_NE(ratio, store::kMissingF);
    char want[32];
    std::snprintf(want, sizeof want, "CSR %1.3f(TOGGLE)", double(ratio));
    EXPECT_EQ(trimmed(field(reports::kFieldCsr)), want);
    for (int f = reports::kFieldTrack; f < reports::kFieldComment; f++) EXPECT_EQ(attr(f), reports::kColourCsr) << f;
    // Nothing of it reached the stored outing or the snapshot.
    ASSERT_EQ(readstored(after), 1);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(std::memcmp(snapshot.get(), &engine::racestate.snapshot, sizeof *snapshot), 0);
    // An outing at a track outside the table keeps its stored ratio: none.
    stored().convratio = store::kMissingF;
    store::setfield(stored().track, "ZZZ");
    visit();
    EXPECT_EQ(field(reports::kFieldCsr), "CSR Undef (TOGGLE)");
    visit({reports::kItemCsr});
    EXPECT_EQ(indepthstate.csr, 0);
    EXPECT_EQ(field(reports::kFieldCsr), "CSR OFF (TOGGLE)  ");  // the cell's own blank and the pad
    EXPECT_EQ(attr(reports::kFieldRaceRating), 3);
}

TEST_F(InDepth, DaysSinceShowsTheDaysBeforeTodaysRace) {
    int32_t today = 0;
    ASSERT_TRUE(store::packdatetext(engine::racestate.image.header.key + 4, today));
    int y, m, d;
    platform::dateOfDay(platform::dayNumber(today >> 16, (today >> 8) & 0xFF, today & 0xFF) - 30, y, m, d);
    char date[16], shown[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", y, m, d);
    std::snprintf(shown, sizeof shown, "%02d-%02d-%04d", m, d, y);
    std::memcpy(stored().date, date, 8);
    visit();
    EXPECT_EQ(trimmed(field(reports::kFieldDate)), shown);
    visit({reports::kItemDaysSince});
    EXPECT_EQ(reportstate.dayssince, 1);
    EXPECT_EQ(trimmed(field(reports::kFieldDate)), "-30 Days");
    visit({reports::kItemDaysSince});
    EXPECT_EQ(reportstate.dayssince, 0);
    EXPECT_EQ(trimmed(field(reports::kFieldDate)), shown);
}

TEST_F(InDepth, CommentCellsSplitPastOneCellAndTheScratchNoteStaysWhole) {
    const std::string w80 = words(80), w75 = words(75);
    const std::string scratched = "BUMPED START SCRATCHED FROM THIS RACE BY THE STEWARDS OF THE MEETING AFTER THE";
    struct Case {
        std::string comment;
        uint8_t trouble;
        std::string first, second;
        int firstattr, secondattr;
    } cases[] = {
        {w80, 0, w80.substr(0, 45), w80.substr(45), 3, 3},  // after the blank at 44
        {w80, 1, w80.substr(0, 45), w80.substr(45), reports::kColourTrouble, reports::kColourTrouble},
        {w75, 1, w75, "", reports::kColourTrouble, 3},
        {w75, 0, w75, "", 3, 3},
        {scratched, 1, scratched.substr(0, 76), "", reports::kColourScratched, 3},  // as the cell takes it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment + " trouble " + std::to_string(c.trouble));
        store::setfield(stored().comment, c.comment);
        stored().trouble = c.trouble;
        visit();
        EXPECT_EQ(trimmed(field(reports::kFieldComment)), trimmed(c.first));
        EXPECT_EQ(trimmed(field(reports::kFieldComment + 1)), trimmed(c.second));
        EXPECT_EQ(attr(reports::kFieldComment), c.firstattr);
        EXPECT_EQ(attr(reports::kFieldComment + 1), c.secondattr);
    }
}

// The whole screen of an outing changed by dbtool, as reportstool prints it,
// against tests/golden/indepth_fields.txt. After a deliberate change of the
// screen or of fixturegen, build, then run
//     TORVANE_REGEN_GOLDEN=1 build/bin/test_reports --gtest_filter='InDepthTool.*'
// read the differences, look at the picture it leaves (the command prints
// its path), and commit the golden file with the change.
TEST(InDepthTool, GoldenFieldsAndPictureOfAFullOuting) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    fixturegen::FIXTURESPEC spec;
    spec.races = 200;
    spec.tracks = 2;
    fixturegen::FIXTURESUMMARY made;
    std::string error;
    ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
    // The key of the first starter's newest outing.
    store::RACEKEYPARTS race;
    ASSERT_TRUE(store::splitracekey(made.fullrace, race));
    engine::resetracestate();
    ASSERT_EQ(store::opendatabases(1), 1);
    std::memcpy(engine::racestate.track, race.track, 4);
    std::memcpy(engine::racestate.date, race.date, 9);
    engine::racestate.racenumber = int16_t(race.racenumber);
    ASSERT_EQ(engine::loadrace(0), 1);
    ASSERT_EQ(engine::loadrace(2), 1);
    const store::HORSEBLOCK& h = engine::racestate.image.horse[0];
    char key[store::kKeyWorkArea] = {};
    ASSERT_TRUE(store::makeoutingkey(key, sizeof key, store::fieldtext(h.animal.name), h.slot[0].packeddate));
    store::closedatabases();
    engine::resetracestate();

    auto run = [&home](const std::string& tool, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(TORVANE_BINARY_DIR) + "/bin/" + tool};
        argv.insert(argv.end(), args.begin(), args.end());
        platform::SpawnOptions opts;
        opts.stdoutFile = home / "out.txt";
        const int status = testsupport::runbounded(argv, opts, kRunLimitMs);
        return std::make_pair(status, testsupport::readFile(home / "out.txt"));
    };
    // A troubled trip with a comment of 80 characters, pencilled out by the user.
    ASSERT_EQ(run("dbtool", {"set", "outings", key, "comment=" + words(80), "trouble=1", "status=1"}).first, 0);
    const std::string png = home / "indepth.png";
    auto [status, got] = run("reportstool", {"indepth", made.fullrace, "1", "1", png});
    ASSERT_EQ(status, 0) << got;
    EXPECT_NE(got.find("|UN-PENCILOUT|"), std::string::npos) << got;
    const std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/indepth_fields.txt";
    if (std::getenv("TORVANE_REGEN_GOLDEN")) {
        testsupport::writeFile(path, got);
        const std::string keep = std::string(TORVANE_BINARY_DIR) + "/indepth.png";
        testsupport::writeFile(keep, testsupport::readFile(png));
        std::printf("picture: %s\n", keep.c_str());
    }
    EXPECT_TRUE(testsupport::sametext(testsupport::readFile(path), got));
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::readPng(png, pixels, width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // Refusals: no such starter, outing or race.
    EXPECT_EQ(run("reportstool", {"indepth", made.fullrace, "13", "1"}).first, 1);
    EXPECT_EQ(run("reportstool", {"indepth", made.fullrace, "1", "200"}).first, 1);
    EXPECT_EQ(run("reportstool", {"indepth", made.fullrace.substr(0, 13) + "77", "1", "1"}).first, 1);
    EXPECT_EQ(run("reportstool", {"indepth", "NOT A KEY", "1", "1"}).first, 2);
}

} // namespace
