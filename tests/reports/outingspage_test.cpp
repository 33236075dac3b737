// The horse's past-performance page: its text helpers, its forms, the
// navigation and the changes it stores, on a generated race.
//
// The golden files tests/golden/outings_view0.txt .. outings_view3.txt are
// what `reportstool page` prints for the first place of the generated race
// of 12 runners in each view. After a deliberate change of the page or of
// fixturegen, build, then run
//     TORVANE_REGEN_GOLDEN=1 build/bin/test_reports --gtest_filter='OutingsTool.*'
// read the differences, look at the pictures it leaves in the build folder
// (outings_view0.png ..), and commit the golden files with the change.
#include "reports/outingspage.h"

#include "platform/files.h"
#include "platform/process.h"
#include "reports/penciljournal.h"
#include "store/keyfile.h"
#include "tests/reports/racescreen.h"
#include "screen/fileio.h"
#include "screen/textfont.h"
#include "tests/support/formcheck.h"

#include <cstdio>
#include <cstdlib>

namespace {

using racescreen::kHorse;
using racescreen::kSlot;
using reports::outingsstate;

TEST(OutingsText, RaceTimesAndDistances) {
    struct Time {
        float seconds;
        const char* text;
    } times[] = {{59.99f, "59.99"}, {65.5f, "1:05.50"}, {75.25f, "1:15.25"}, {9.5f, "9.50"}, {120.0f, "2:00.00"}};
    for (const Time& t : times) EXPECT_EQ(reports::formatracetime(-1, t.seconds), t.text) << t.seconds;
    struct Distance {
        const char* in;
        const char* out;
    } distances[] = {{"6.0f", "6f"}, {"5.5f", "5.|f"}, {"10.0f", "10f"}, {"22.62-2.0f", "22.62-2f"},
                     {"1:05.50-5.5f", "1:05.50-5.|f"}, {"0f", ""}};
    for (const Distance& d : distances) EXPECT_EQ(reports::distancetext(d.in), d.out) << d.in;
}

constexpr int kNavy = 14;   // the forms' colour "navy", the pages' background

TEST(OutingsForms, EachViewHasItsCellsItemsAndChartPoints) {
    struct Form {
        const char* file;
        int view;
        int texts;
        int rows;
    } forms[] = {
        {"outings.plt", 0, 106, 6}, {"outings1.plt", 1, 80, 6}, {"outings3.plt", 2, 104, 6}, {"outings2.plt", 3, 61, 10}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.file);
        const reports::VIEWDEF& v = reports::kViewDefs[f.view];
        EXPECT_NE(std::string(v.form).find(std::string(f.file).substr(0, std::string(f.file).size() - 4) + ".tmp"),
                  std::string::npos);
        auto pts = testsupport::stagedPoints(f.file);
        EXPECT_EQ(testsupport::pointCount(pts, twform::kPtText), f.texts);
        EXPECT_EQ(v.rows, f.rows);
        EXPECT_EQ(11 + v.rows * v.cells + (v.chartfirst ? 3 : 0) + (v.countsfirst ? 8 : 0), f.texts);
        std::vector<int> codes = testsupport::pointCodes(pts, twform::kPtAction);
        std::vector<int> want = testsupport::codeRange(1, f.rows);
        if (v.chartfirst) want.insert(want.end(), {89, 90, 91});
        want.insert(want.end(), {12, 13, 16, 17, 18, 14, 15, 19});
        EXPECT_EQ(codes, want);
        // The chart modes are compiled in the page's navy: the page paints
        // them, over no ink of the form's that would be taken for the
        // background of the repainted text (a grey bar behind it).
        if (v.chartfirst) {
            std::vector<int> colours;
            for (const twform::Point& p : pts)
                if (p.type == twform::kPtText) colours.push_back(p.attr & 0x7F);
            for (int m = 0; m < 3; m++) EXPECT_EQ(colours[size_t(v.chartfirst + m - 1)], kNavy) << m;
        }
    }
}

class Outings : public racescreen::RaceScreen {
protected:
    // The OUTINGKEY of a slot of the first horse.
    static std::string key(int slot) {
        char k[store::kKeyWorkArea] = {};
        const store::HORSEBLOCK& h = engine::racestate.image.horse[kHorse];
        EXPECT_TRUE(store::makeoutingkey(k, sizeof k, store::fieldtext(h.animal.name), h.slot[slot].packeddate));
        return k;
    }
    static store::OUTING storedouting(const std::string& k) {
        store::OUTING o{};
        EXPECT_EQ(store::walkbackkey(store::racedb.outingskey, store::racedb.outings, sizeof o, k.c_str(), &o, 1), 1);
        return o;
    }
    static bool injournal(const std::string& k) {
        store::KeyCursor c = store::indexopen(reports::kPencilJournalFile, nullptr);
        if (c == store::kNoCursor) return false;
        uint32_t recno = 0;
        const bool found = store::indexfind(c, k.c_str(), int(k.size()), recno) == 2;
        store::indexclose(c);
        return found;
    }
    // Bytes that differ between two records.
    template <typename T> static int differ(const T& a, const T& b) {
        int n = 0;
        for (size_t i = 0; i < sizeof a; i++) n += reinterpret_cast<const uint8_t*>(&a)[i] != reinterpret_cast<const uint8_t*>(&b)[i];
        return n;
    }
};

TEST_F(Outings, NextPagePassesEmptyPagesToTheLastSlotAndViewsAndHorsesWrap) {
    int horse = kHorse;
    for (int view : {0, 3}) {
        outingsstate.view = int16_t(view);
        outingsstate.page = 1;
        const int rows = reports::kViewDefs[view].rows;
        const int pages = (store::kOutingSlots + rows - 1) / rows;  // 34 of 6 rows, 20 of 10
        for (int p = 2; p <= pages; p++) {
            reports::outingsitem(horse, reports::kItemNextPage);
            EXPECT_EQ(outingsstate.page, p);
        }
        reports::outingsitem(horse, reports::kItemNextPage);
        EXPECT_EQ(outingsstate.page, 1) << view;
        reports::outingsitem(horse, reports::kItemPreviousPage);
        EXPECT_EQ(outingsstate.page, 1);
    }
    outingsstate.view = 3;
    reports::outingsitem(horse, reports::kItemNextView);
    EXPECT_EQ(outingsstate.view, 0);
    // Twelve runners: the next from the last is the first, and back.
    horse = 11;
    reports::outingsitem(horse, reports::kItemNextHorse);
    EXPECT_EQ(horse, 0);
    reports::outingsitem(horse, reports::kItemPreviousHorse);
    EXPECT_EQ(horse, 11);
    reports::outingsitem(horse, reports::kItemPreviousHorse);
    EXPECT_EQ(horse, 10);
    // Five Right arrows come back to window 0; Left at 0 stays.
    int window = 0;
    for (int i = 0; i < 5; i++) window = reports::pacewindow(window, reports::kPickRightArrow);
    EXPECT_EQ(window, 0);
    EXPECT_EQ(reports::pacewindow(0, reports::kPickLeftArrow), 0);
    EXPECT_EQ(reports::pacewindow(3, reports::kPickLeftArrow), 2);
}

TEST_F(Outings, ColourRulesApplyInOrder) {
    const store::OUTINGSLOT& s = outing();
    const int today = std::abs(int(engine::racestate.image.header.distance));
    struct Case {
        uint8_t trouble, excludetrouble, otherdistances, nocount, status, relief, start, state;
        int distance;
        int colour;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 1, 0, today, reports::kColourOutingKept},
        {1, 1, 0, 0, 0, 0, 1, 0, today, reports::kColourOutingDim},      // trouble excluded
        {1, 0, 0, 0, 0, 0, 1, 0, today, reports::kColourOutingKept},     // trouble, not excluded
        {0, 0, 1, 0, 0, 0, 1, 0, today + 110, reports::kColourOutingDim},  // another distance excluded
        {0, 0, 0, 1, 0, 0, 1, 0, today, reports::kColourOutingDim},      // does not count
        {0, 0, 0, 1, 3, 0, 1, 0, today, reports::kColourPencilSystem},   // import pencil-out over the filter's dim
        {0, 0, 0, 0, 3, 1, 1, 0, today, reports::kColourOutingKept},     // ... relieved: it started
        {0, 0, 0, 0, 3, 1, 0, 0, today, reports::kColourPencilSystem},   // ... not relieved: did not start
        {0, 0, 0, 0, 1, 0, 1, 0, today, reports::kColourPencilUser},     // the user's pencil-out
        {0, 0, 0, 0, 1, 0, 1, 1, today, reports::kColourOutingOut},      // the horse scratched wins
        {0, 0, 0, 0, 0, 0, 1, 2, today, reports::kColourOutingOut},      // filtered out
    };
    ASSERT_EQ(screen::showform(reports::kViewDefs[0].form, 1, screen::kFormPointsOnly), 0);
    const int point = screen::findfield(screen::kPtText, 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        store::OUTINGSLOT& w = engine::racestate.image.horse[kHorse].slot[kSlot];
        w = s;
        w.trouble = c.trouble;
        w.nocount = c.nocount;
        w.status = c.status;
        w.position[store::kCallStart] = c.start;
        engine::ppstate.current.option[engine::kPpExcludeTrouble] = c.excludetrouble;
        engine::ppstate.current.option[engine::kPpOtherDistances] = c.otherdistances;
        engine::ppstate.current.option[engine::kPpStatusRelief] = c.relief;
        engine::racestate.image.horse[kHorse].animal.state = c.state;
        reports::outingcolour(kHorse, kSlot, point, c.distance);
        EXPECT_EQ(screen::fieldattr(point) & 0x7F, c.colour);
    }
}

TEST_F(Outings, PencilToggleChangesOneStoredByteAndTheJournal) {
    const std::string k = key(kSlot);
    const store::OUTING before = storedouting(k);
    ASSERT_EQ(before.status, 0);
    // The image holds figures of today's race; the store keeps its own.
    engine::racestate.snapshot.horse[kHorse].slot[kSlot].racerating += 1;
    EXPECT_EQ(reports::pencilstored(k.c_str()), 1);
    const store::OUTING out = storedouting(k);
    EXPECT_EQ(differ(before, out), 1);
    EXPECT_EQ(out.status, 1);
    EXPECT_TRUE(injournal(k));
    EXPECT_EQ(reports::pencilstored(k.c_str()), 0);
    EXPECT_EQ(differ(before, storedouting(k)), 0);
    EXPECT_FALSE(injournal(k));
    // An import pencil-out: 3 gives 2 (journalled), then 3 again.
    store::OUTING three = before;
    three.status = 3;
    ASSERT_EQ(store::rewritebykey(store::racedb.outingskey, store::racedb.outings, sizeof three, k.c_str(), &three), 1);
    EXPECT_EQ(reports::pencilstored(k.c_str()), 2);
    EXPECT_TRUE(injournal(k));
    EXPECT_EQ(reports::pencilstored(k.c_str()), 3);
    EXPECT_EQ(reports::pencilstored("NO SUCH HORSE-07e60101"), -1);
    ASSERT_EQ(store::rewritebykey(store::racedb.outingskey, store::racedb.outings, sizeof before, k.c_str(), &before), 1);
}

TEST_F(Outings, ClearingPencilOutsTakesTheKeysOutAndScratchChangesOneStoredByte) {
    const std::string k = key(kSlot);
    const store::OUTING before = storedouting(k);
    ASSERT_EQ(reports::pencilstored(k.c_str()), 1);
    engine::racestate.snapshot.horse[kHorse].slot[kSlot].status |= 1;
    engine::restoresnapshot();
    int horse = kHorse;
    EXPECT_FALSE(reports::outingsitem(horse, reports::kItemClearPencils));
    EXPECT_EQ(differ(before, storedouting(k)), 0);
    EXPECT_FALSE(injournal(k));

    // Scratch and leave: the horse's own slot of the stored race, one byte.
    const char* racekey = engine::racestate.image.header.key;
    store::RACE race{};
    ASSERT_EQ(store::walkbackkey(store::racedb.raceskey, store::racedb.races, sizeof race, racekey, &race, 1), 1);
    horse = 3;
    EXPECT_TRUE(reports::outingsitem(horse, reports::kItemScratch));
    store::RACE after{};
    ASSERT_EQ(store::walkbackkey(store::racedb.raceskey, store::racedb.races, sizeof after, racekey, &after, 1), 1);
    EXPECT_EQ(differ(race, after), 1);
    EXPECT_EQ(engine::racestate.image.horse[3].animal.state, engine::kHorseScratched);
    EXPECT_TRUE(reports::outingsitem(horse, reports::kItemScratch));
    ASSERT_EQ(store::walkbackkey(store::racedb.raceskey, store::racedb.races, sizeof after, racekey, &after, 1), 1);
    EXPECT_EQ(differ(race, after), 0);
}

TEST_F(Outings, DaysSinceInTheRowsAndTheTroubleWordsLeave) {
    int32_t today = 0;
    ASSERT_TRUE(store::packdatetext(engine::racestate.image.header.key + 4, today));
    int y, m, d;
    platform::dateOfDay(platform::dayNumber(today >> 16, (today >> 8) & 0xFF, today & 0xFF) - 30, y, m, d);
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", y, m, d);
    std::memcpy(engine::racestate.snapshot.horse[kHorse].slot[kSlot].date, date, 8);
    outingsstate.profilehold = 1;
    engine::restoresnapshot();
    reports::reportstate.dayssince = 1;
    reports::drawoutingspage(kHorse, 0, true);
    EXPECT_EQ(field(12).substr(0, 8), "-30Ds   ");
    reports::reportstate.dayssince = 0;
    reports::drawoutingspage(kHorse, 0, false);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%02d-%02d-%02d", m, d, y % 100);
    EXPECT_EQ(field(12).substr(0, 8), shown);
    int horse = kHorse;
    EXPECT_TRUE(reports::outingsitem(horse, reports::kItemTroubleWords));
    EXPECT_EQ(launched, (std::vector<std::string>{"notepad.exe trouble.txt"}));
}

// The heading row's ink, column by column of pixels: each heading starts
// at or after the pixel of its tab column (the form's column) and ends
// before the next heading's, on the standard screens of each size (glyph
// text, the larger ones proportional) and on a window of its own size with
// the user's font (font text). So does each row's condition under "CN".
TEST_F(Outings, HeadingsStandOverTheirColumnsOnEveryWindowSize) {
    using namespace screen;
    struct Size {
        uint8_t mode;
        int width, height;
        bool font;
    } sizes[] = {{1, 640, 480, false}, {2, 960, 720, false}, {3, 1280, 960, false}, {4, 1000, 700, true}};
    // The heading's runs and the columns they start at.
    struct Run {
        int column;
        std::string text;
    };
    std::vector<Run> runs{{0, ""}};
    for (const char* h = reports::VIEWHEADINGS[0]; *h; h++) {
        if (uint8_t(*h) == 0xFF) {
            runs.push_back({uint8_t(h[2]), ""});
            h += 2;
        } else {
            runs.back().text += *h;
        }
    }
    ASSERT_EQ(runs.size(), 16u);
    ASSERT_EQ(readrttw(0, ""), 1);   // the screen file, for the glyph tables
    for (const Size& z : sizes) {
        SCOPED_TRACE(std::to_string(z.width) + "x" + std::to_string(z.height));
        winshell.screenmode = z.mode;
        geometry = layoutgeometry(z.mode, z.width - 1, z.height - 1, 640, 480);
        destroybackbuffer();
        ensurebackbuffer();
        loadfonts();
        if (z.font) {
            FONTRECORD rec = basefontrecord();
            rec.pointsize = 10;
            setfacename(rec, "Arial");
            std::memcpy(winshell.userfont, &rec, sizeof rec);
        }
        reports::drawoutingspage(kHorse, 0, true);
        std::memset(winshell.userfont, 0, sizeof winshell.userfont);
        // Pixel x of a form column and the band of a field's text row.
        auto columnx = [&](int c) { return c * z.width / kTextColumns; };
        auto inkcolumns = [&](int field) {
            const uint8_t* p = pointat(findfield(kPtText, field));
            EXPECT_NE(p, nullptr);
            if (!p) return std::vector<bool>(size_t(z.width), false);
            const int left = pixelx(uint16_t(p[3] << 8 | p[4])), top = pixely(uint16_t(p[5] << 8 | p[6]));
            const int rowh = z.height / 60;
            const uint32_t colour = colourpixel(uint8_t(p[1] & 0x7F));
            std::vector<bool> ink(size_t(z.width), false);
            for (int y = top; y < top + rowh; y++)
                for (int x = left; x < z.width; x++)
                    if (backbuffer.get(x, y) == colour) ink[size_t(x)] = true;
            return ink;
        };
        const std::vector<bool> heading = inkcolumns(10);
        for (size_t k = 0; k < runs.size(); k++) {
            const int from = columnx(runs[k].column);
            const int to = k + 1 < runs.size() ? columnx(runs[k + 1].column) : z.width;
            int first = -1, last = -1;
            for (int x = from; x < to; x++)
                if (heading[size_t(x)]) {
                    if (first < 0) first = x;
                    last = x;
                }
            const int blanks = int(runs[k].text.find_first_not_of(' '));
            EXPECT_GE(first, from) << runs[k].text;
            EXPECT_LT(first, columnx(runs[k].column + blanks + 1)) << runs[k].text;
            EXPECT_LT(last, to) << runs[k].text;
            // Nothing of this heading left of its column.
            if (k > 0) {
                const int gap = columnx(runs[k].column) - 1;
                EXPECT_FALSE(heading[size_t(gap)] && heading[size_t(gap - 1)] && heading[size_t(gap - 2)])
                    << runs[k].text;
            }
        }
        // The first row: the condition starts at column 12, the track at 8.
        const std::vector<bool> row = inkcolumns(12);
        for (int c : {8, 12}) {
            int first = -1;
            for (int x = columnx(c); x < columnx(c + 2) && first < 0; x++)
                if (row[size_t(x)]) first = x;
            EXPECT_GE(first, columnx(c)) << "column " << c;
            EXPECT_FALSE(row[size_t(columnx(c) - 1)] && row[size_t(columnx(c) - 2)]) << "column " << c;
        }
    }
}

TEST_F(Outings, WorkoutMarkChangesOneStoredByte) {
    const store::HORSEBLOCK& h = engine::racestate.image.horse[kHorse];
    ASSERT_NE(h.slot[0].wodate[0], 0);
    char k[store::kKeyWorkArea] = {};
    ASSERT_TRUE(store::makeoutingkey(k, sizeof k, store::fieldtext(h.animal.name), h.slot[0].wopackeddate));
    auto stored = [&k] {
        store::WORKOUT w{};
        EXPECT_EQ(store::walkbackkey(store::racedb.workoutskey, store::racedb.workouts, sizeof w, k, &w, 1), 1);
        return w;
    };
    const store::WORKOUT before = stored();
    outingsstate.view = 3;
    int horse = kHorse;
    EXPECT_FALSE(reports::outingsitem(horse, 1));
    const store::WORKOUT marked = stored();
    EXPECT_EQ(differ(before, marked), 1);
    EXPECT_EQ(marked.excluded, before.excluded ? 0 : 1);
    EXPECT_EQ(engine::racestate.snapshot.horse[kHorse].slot[0].woexcluded, marked.excluded);
    reports::outingsitem(horse, 1);
    EXPECT_EQ(differ(before, stored()), 0);
}

TEST_F(Outings, ChartModeCutsTheRaceFromItsLocalPageOrSaysTheLookUpIsMissing) {
    const store::OUTINGSLOT& s = outing();
    std::string letters(s.track, 3);
    if (letters[2] == ' ') letters.resize(2);
    const std::string page = home->path() + "/rebuild/" + letters + "/" + letters + std::string(s.date, 8) + "C.HTM";
    const int n = s.racenumber;
    const std::string race = "<A NAME=\"RACE" + std::to_string(n) + "\">THE RACE ";
    testsupport::writeFile(page, "<html><body>" + race + "<A NAME=\"RACE" + std::to_string(n + 1) + "\">NEXT");
    outingsstate.chartmode = 1;
    int horse = kHorse;
    EXPECT_FALSE(reports::outingsitem(horse, 1));  // row 1: the newest outing
    EXPECT_EQ(testsupport::readFile(home->path() + "/charts.htm"), race);
    EXPECT_EQ(launched, (std::vector<std::string>{"explorer.exe \\torvroot\\charts.htm"}));
    // A page without the race: nothing opens, the status line says why.
    testsupport::writeFile(page, "<html><body>no races</body></html>");
    std::memset(screen::DYNPTR->keybartext, 0, sizeof screen::DYNPTR->keybartext);
    reports::outingsitem(horse, 1);
    EXPECT_EQ(launched.size(), 1u);
    EXPECT_EQ(std::string(screen::DYNPTR->keybartext).rfind(reports::kHookMissing, 0), 0u);
    std::remove(page.c_str());
}

// The server look-up and the line-chart tool through the hook slots: a page
// missing or without the race goes to the look-up with the page's path, the
// race and the chart mode; a page holding the race is still cut locally, and
// line-chart mode opens it in the line-chart tool, fetched first when absent.
TEST_F(Outings, ChartModeHandsMissingRacesToTheLookUpAndLineChartsToTheTool) {
    const store::OUTINGSLOT& s = outing();
    std::string letters(s.track, 3);
    if (letters[2] == ' ') letters.resize(2);
    const std::string name = letters + std::string(s.date, 8) + "C.HTM";
    const std::string page = home->path() + "/rebuild/" + letters + "/" + name;
    const std::string logical = "\\torvroot\\rebuild\\" + letters + "\\" + name;
    const int n = s.racenumber;
    static std::vector<std::string> calls;
    calls.clear();
    reports::reportshooks.fetchracechart = [](std::string_view path, int race, uint8_t mode) {
        calls.push_back("fetch " + std::string(path) + " " + std::to_string(race) + " " + std::to_string(mode));
        return 1;
    };
    reports::reportshooks.getserverfile = [](std::string_view file, bool) {
        calls.push_back("get " + std::string(file));
        return 1;
    };
    reports::reportshooks.startlinechart = [](std::string_view chart) {
        calls.push_back("line " + std::string(chart));
        return true;
    };
    int horse = kHorse;
    std::remove(page.c_str());
    std::remove((home->path() + "/Plotvane.Exe").c_str());
    outingsstate.chartmode = 1;
    reports::outingsitem(horse, 1);  // no page
    testsupport::writeFile(page, "<html><body>no races</body></html>");
    reports::outingsitem(horse, 1);  // no race on the page
    const std::string fetch1 = "fetch " + logical + " " + std::to_string(n) + " 1";
    EXPECT_EQ(calls, (std::vector<std::string>{fetch1, fetch1}));
    // Line chart, no tool yet: fetched first, then the look-up in mode 2.
    calls.clear();
    outingsstate.chartmode = 2;
    std::memset(screen::DYNPTR->keybartext, 0, sizeof screen::DYNPTR->keybartext);
    reports::outingsitem(horse, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"get Plotvane.Exe", "fetch " + logical + " " + std::to_string(n) + " 2"}));
    EXPECT_EQ(std::string(screen::DYNPTR->keybartext).rfind(reports::kLineChartFirstTime, 0), 0u);
    // A page holding the race: cut locally, the look-up not called; the tool
    // present is not fetched again.
    const std::string race = "<A NAME=\"RACE" + std::to_string(n) + "\">THE RACE ";
    testsupport::writeFile(page, "<html><body>" + race + "<A NAME=\"RACE" + std::to_string(n + 1) + "\">NEXT");
    testsupport::writeFile(home->path() + "/Plotvane.Exe", "tool");
    calls.clear();
    reports::outingsitem(horse, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"line \\torvroot\\charts.htm"}));
    EXPECT_EQ(testsupport::readFile(home->path() + "/charts.htm"), race);
    EXPECT_TRUE(launched.empty());
    // Text chart: the browser as before, no slot called.
    calls.clear();
    outingsstate.chartmode = 1;
    reports::outingsitem(horse, 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(launched, (std::vector<std::string>{"explorer.exe \\torvroot\\charts.htm"}));
    // The user ended the wait for the maker's servers while the tool was
    // being fetched: the look-up is not asked for and nothing opens, whether
    // the page holds the race or not.
    reports::reportshooks.getserverfile = [](std::string_view file, bool) {
        calls.push_back("get " + std::string(file));
        return -1;
    };
    outingsstate.chartmode = 2;
    std::remove((home->path() + "/Plotvane.Exe").c_str());
    const std::string held = testsupport::readFile(page);
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local);
        if (!local) std::remove(page.c_str());
        calls.clear();
        launched.clear();
        reports::outingsitem(horse, 1);
        EXPECT_EQ(calls, (std::vector<std::string>{"get Plotvane.Exe"}));
        EXPECT_TRUE(launched.empty());
    }
    testsupport::writeFile(page, held);
    testsupport::writeFile(home->path() + "/Plotvane.Exe", "tool");
    // Empty slots: the status line says so and nothing opens.
    reports::reportshooks = reports::REPORTSHOOKS{};
    reports::reportshooks.makerpage = [](std::string_view p) { return "http://maker" + std::string(p); };
    outingsstate.chartmode = 2;
    launched.clear();
    std::memset(screen::DYNPTR->keybartext, 0, sizeof screen::DYNPTR->keybartext);
    reports::outingsitem(horse, 1);
    EXPECT_TRUE(launched.empty());
    EXPECT_EQ(std::string(screen::DYNPTR->keybartext).rfind(reports::kHookMissing, 0), 0u);
    std::remove(page.c_str());
    std::remove((home->path() + "/Plotvane.Exe").c_str());
}

TEST(OutingsTool, GoldenFieldsOfEachView) {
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
    store::closedatabases();
    for (int view = 0; view < reports::kViews; view++) {
        SCOPED_TRACE(view);
        const std::string png = home / "page.png";
        std::vector<std::string> argv = {std::string(TORVANE_BINARY_DIR) + "/bin/reportstool", "page",
                                         made.fullrace, "1", std::to_string(view), png};
        platform::SpawnOptions opts;
        opts.stdoutFile = home / "out.txt";
        ASSERT_EQ(testsupport::runbounded(argv, opts, 60000), 0) << testsupport::readFile(home / "out.txt");
        const std::string got = testsupport::readFile(home / "out.txt");
        const std::string name = "outings_view" + std::to_string(view);
        const std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/" + name + ".txt";
        if (std::getenv("TORVANE_REGEN_GOLDEN")) {
            testsupport::writeFile(path, got);
            testsupport::writeFile(std::string(TORVANE_BINARY_DIR) + "/" + name + ".png", testsupport::readFile(png));
        }
        EXPECT_TRUE(testsupport::sametext(testsupport::readFile(path), got));
        EXPECT_TRUE(platform::fileExists(png));
    }
}

} // namespace
