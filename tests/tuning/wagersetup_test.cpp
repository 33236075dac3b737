// The wager setup screen on the null window, driven by scripted clicks on
// its forms' codes: a ticket, unit and flags built, a refused ticket, the
// BQ and WQ switches, the culling values through the value panel, the grade
// list panel, the bases and the per-track file, and runs without input.
#include "tuning/wagersetup.h"

#include "engine/culling.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "tests/shell/screensfixture.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/wager.h"

#include <cstring>

namespace {

using screenstest::ScreensTest;

class WagerSetup : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        for (const char* f : {"enterbet.plt", "entergrd.plt", "daysraces.plt", "entrvalu.plt", "entrx.plt"})
            copystaged(f);
        reset();
        std::strcpy(engine::racestate.track, "AQU");
    }
    void TearDown() override {
        reset();
        ScreensTest::TearDown();
    }
    static void reset() {
        engine::tuning = engine::TUNINGSTATE{};
        engine::tuninghooks = engine::TUNINGHOOKS{};
        engine::valuepanelstate = engine::VALUEPANELSTATE{};
        engine::resetracestate();
        tuning::wagerstate = tuning::WAGERSTATE{};
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
        tuning::profilestate = tuning::PROFILESTATE{};
        tuning::wagersetupstate = tuning::WAGERSETUPSTATE{};
    }
    static void bet(std::initializer_list<int> codes) {
        for (int c : codes) clickcode("enterbet.plt", c);
    }
    // A right click, then a Shift key: one pick, as clickcode makes.
    static void cancel() {
        rightclick();
        platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    }
    static void typechars(const char* text) {
        for (const char* k = text; *k; k++)
            platform::nullwindow::post({platform::kMsgChar, uint32_t(uint8_t(*k)), 0});
    }
    // A wager as a new definition has it: every flag on.
    static tuning::WAGEREDIT fresh() {
        tuning::WAGEREDIT w;
        std::memset(w.raceflags, 1, sizeof w.raceflags);
        std::memset(w.weekday, 1, sizeof w.weekday);
        return w;
    }
    static std::string ticket(const tuning::WAGEREDIT& w) {
        std::string t(w.ticket);
        return t.substr(t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
    }
};

// The forms carry the fields and codes the screens read.
TEST_F(WagerSetup, FormsCarryTheirFieldsAndCodes) {
    const auto bet = testsupport::stagedPoints("enterbet.plt");
    EXPECT_EQ(testsupport::pointCount(bet, twform::kPtText), 52);
    std::vector<int> want = {'1', '2', '3', '4', '5', '6', '7', '8', '/', 65, 67, 66, 87, 72};
    for (int u = 101; u <= 108; u++) want.push_back(u);
    for (int c : {83, 75, 80}) want.push_back(c);
    for (int q = 110; q <= 137; q++) want.push_back(q);
    for (int r = 140; r <= 147; r++) want.push_back(r);
    for (int c : {76, 71, 150, 151, 152, 153, 79, 68, 88}) want.push_back(c);
    EXPECT_EQ(testsupport::pointCodes(bet, twform::kPtAction), want);
    // Each gap's box carries the ranks its code stands for.
    std::vector<std::string> pairs;
    for (const twform::Point& p : bet)
        if (p.type == twform::kPtAction && p.code >= 110 && p.code <= 137) pairs.push_back(p.text);
    ASSERT_EQ(pairs.size(), size_t(engine::kGapEntries));
    for (int q = 0; q < engine::kGapEntries; q++) {
        const engine::RANKPAIR pr = engine::gappair(q);
        EXPECT_EQ(pairs[q], std::to_string(pr.first) + "-" + std::to_string(pr.second));
    }

    const auto days = testsupport::stagedPoints("daysraces.plt");
    EXPECT_EQ(testsupport::pointCount(days, twform::kPtText), 31);
    want.clear();
    for (int c = 1; c <= 31; c++) want.push_back(c);
    want.push_back(99);
    EXPECT_EQ(testsupport::pointCodes(days, twform::kPtAction), want);

    const auto grades = testsupport::stagedPoints("entergrd.plt");
    EXPECT_EQ(testsupport::pointCount(grades, twform::kPtText), 1);
    EXPECT_EQ(testsupport::pointCodes(grades, twform::kPtAction),
              (std::vector<int>{65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 67, 79}));

    // The value panels: the range and the value, the keys of enternum;
    // entrvalu adds the sign.
    const std::vector<int> keys = testsupport::pointCodes(testsupport::stagedPoints("enternum.plt"), twform::kPtAction);
    std::vector<int> signedkeys = keys;
    signedkeys.push_back('N');
    EXPECT_EQ(testsupport::pointCodes(testsupport::stagedPoints("entrvalu.plt"), twform::kPtAction), signedkeys);
    EXPECT_EQ(testsupport::pointCodes(testsupport::stagedPoints("entrx.plt"), twform::kPtAction), keys);
    for (const char* f : {"entrvalu.plt", "entrx.plt"})
        EXPECT_EQ(testsupport::pointCount(testsupport::stagedPoints(f), twform::kPtText), 2) << f;
}

// A run through the screen: the ticket typed on the key pad, a unit, the
// odds switch and the day and race flags; the track's settings saved.
TEST_F(WagerSetup, BuildsTicketUnitAndFlags) {
    bet({'1', '2', '/', '3', 103});
    bet({79, 68});
    clickcode("daysraces.plt", 1);    // Sunday off
    clickcode("daysraces.plt", 10);   // race 3 off
    clickcode("daysraces.plt", 31);   // race 24 off
    clickcode("daysraces.plt", 10);   // race 3 on again
    clickcode("daysraces.plt", 99);
    bet({88});
    tuning::WAGEREDIT w = fresh();
    EXPECT_EQ(tuning::wagersetup(w), tuning::kWagerExacta);
    EXPECT_EQ(ticket(w), "12/3");
    EXPECT_EQ(std::strlen(w.ticket), size_t(35));
    EXPECT_EQ(w.kind, tuning::kWagerExacta);
    EXPECT_FLOAT_EQ(w.unit, 3);
    EXPECT_FLOAT_EQ(w.cost, 6);
    EXPECT_EQ(w.oddsflag, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.weekday), 7), std::string("\0\1\1\1\1\1\1", 7));
    for (int k = 0; k < tuning::kFlaggedRaces; k++) EXPECT_EQ(w.raceflags[k], k == 23 ? 0 : 1) << k;
    // The screen as last drawn.
    EXPECT_EQ(field(tuning::kBetFieldKind), "EXACTA");
    EXPECT_EQ(field(tuning::kBetFieldUnit), "$3");
    EXPECT_EQ(field(tuning::kBetFieldCost), "6.00");
    EXPECT_EQ(field(tuning::kBetFieldOdds), "MORNING LINE ODDS");
    EXPECT_EQ(field(tuning::kBetFieldDays), "-MTWTFS");
    EXPECT_EQ(field(tuning::kBetFieldRaces), "12345678901234567890123-");
    EXPECT_EQ(field(tuning::kBetFieldSet), "CULLING FILTERS - AT LEAST");
    // "trkwager" was made on the first call and holds the track's row.
    const std::string rows = testsupport::readFile(home / "trkwager");
    ASSERT_EQ(rows.size(), size_t(2000));
    EXPECT_EQ(rows.substr(0, 3), "AQU");

    // Typed keys and the eight-rank key; the clear key starts afresh.
    typechars("1/2");
    bet({67, 65, '/'});
    typechars("1x\b2 mc,al\r");
    tuning::WAGEREDIT t = fresh();
    std::strcpy(t.ticket, "4");
    t.unit = 2;
    EXPECT_EQ(tuning::wagersetup(t), tuning::kWagerExacta);
    EXPECT_EQ(ticket(t), "12345678/12 MC,AL");
    EXPECT_FLOAT_EQ(t.unit, 0);
    EXPECT_FLOAT_EQ(t.cost, 0);
}

// A ticket the parser refuses says so while it is typed, and is not kept
// when the screen is left: the ticket given stays, and the status line says
// so; BQ and WQ switch the kind and show the cost; a second press gives the
// ticket's own kind.
TEST_F(WagerSetup, RefusedTicketAndTheQuinellaSwitches) {
    struct Refused {
        const char* given;
        const char* typed;
        const char* kept;
        int kind;
    };
    const Refused refused[] = {
        {"", "19", "", tuning::kWagerNone},
        {"", "abc9//", "", tuning::kWagerNone},   // letters only after the ranks
        {"12", "/9", "12", tuning::kWagerWin},
        {"1/2", "0", "1/2", tuning::kWagerExacta},
        {"", "1/2/3/4/5", "", tuning::kWagerNone},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.typed);
        typechars(r.typed);
        tuning::WAGEREDIT w = fresh();
        std::strcpy(w.ticket, r.given);
        w.unit = 1;
        EXPECT_EQ(tuning::wagersetup(w), r.kind);
        EXPECT_EQ(ticket(w), r.kept);
        EXPECT_EQ(w.kind, r.kind);
        EXPECT_EQ(screen::forms.notice, tuning::kTicketNotKept);
    }

    struct Case {
        const char* ticket;
        std::vector<int> keys;
        int kind;
        const char* bq;
        const char* wq;
    };
    const Case cases[] = {
        {"", {66}, tuning::kWagerBQ, "BQ: 0", "WQ"},
        {"", {66, 66}, tuning::kWagerNone, "BQ", "WQ"},
        {"12/12", {66}, tuning::kWagerBQ, "BQ: 2", "WQ"},
        {"12/12", {66, 66}, tuning::kWagerExacta, "BQ", "WQ"},
        {"123/23", {66, 87}, tuning::kWagerWQ, "BQ", "WQ: 6"},
        {"123/23", {87, 87}, tuning::kWagerExacta, "BQ", "WQ"},
        {"123/23/1", {66}, tuning::kWagerTrifecta, "BQ", "WQ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticket + std::string(" ") + std::to_string(c.keys.size()));
        screen::forms.notice.clear();
        for (int k : c.keys) clickcode("enterbet.plt", k);
        tuning::WAGEREDIT q = fresh();
        std::strcpy(q.ticket, c.ticket);
        q.unit = 2;
        EXPECT_EQ(tuning::wagersetup(q), c.kind);
        EXPECT_EQ(q.kind, c.kind);
        EXPECT_EQ(field(tuning::kBetFieldBQ), c.bq);
        EXPECT_EQ(field(tuning::kBetFieldWQ), c.wq);
        EXPECT_EQ(screen::forms.notice, "");
    }
}

// The culling values of the chosen set through the value panel: held to
// their ranges, shown as "%2.1f" (blank for 0), the profile marked dirty;
// the log setting cycles; the help files open.
TEST_F(WagerSetup, CullingValuesLogAndHelp) {
    bet({140});                                                   // least score, rank 1
    for (int c : {'1', '2', 'O'}) clickcode("entrfltr.plt", c);   // 12: refused (0 to 10)...
    for (int c : {'1', '0', 'O'}) clickcode("entrfltr.plt", c);   // ... 10 taken
    bet({83, 110});                                               // AT MOST, gap 1-2
    for (int c : {'2', '.', '5', 'O'}) clickcode("entrfltr.plt", c);
    bet({115});                                                   // gap 6-7: left as it was
    cancel();
    bet({76, 76, 76, 76, 72, 75});
    tuning::WAGEREDIT w = fresh();
    tuning::wagersetup(w);
    const engine::TRACKPROFILE& p = engine::tuning.profile;
    EXPECT_FLOAT_EQ(+p.leastscore[0], 10);
    EXPECT_FLOAT_EQ(+p.maxgap[0], 2.5f);
    EXPECT_FLOAT_EQ(+p.mingap[0], 0);
    EXPECT_FLOAT_EQ(+p.maxgap[5], 0);
    EXPECT_EQ(tuning::profilestate.dirty, 1);
    EXPECT_EQ(tuning::tunestate.wagerlog, 1);
    EXPECT_EQ(field(tuning::kBetFieldLog), "YES");
    EXPECT_EQ(field(tuning::kBetFieldSet), "CULLING FILTERS - AT MOST");
    EXPECT_EQ(field(tuning::kBetFieldGapFirst), "2.5");
    EXPECT_EQ(field(tuning::kBetFieldGapFirst + 1), "");
    EXPECT_EQ(field(tuning::kBetFieldBoundFirst), "");  // the AT MOST bound of rank 1
    EXPECT_EQ(launches, (std::vector<std::string>{"notepad.exe bet.txt", "notepad.exe culling.txt"}));

    // Nothing changed: not dirty.
    tuning::profilestate.dirty = 0;
    bet({140});
    cancel();
    tuning::wagersetup(w);
    EXPECT_EQ(tuning::profilestate.dirty, 0);
    EXPECT_EQ(field(tuning::kBetFieldBoundFirst), "10.0");
}

// The grade list panel: codes added after a ",", a code listed twice or
// past 15 characters refused, the clear key; the bases kept per track.
TEST_F(WagerSetup, GradeListAndBases) {
    bet({71});
    for (int n : {1, 4, 1, 9}) clickitem("entergrd.plt", twform::kPtAction, n, true);  // G1 N G1 CO
    clickcode("entergrd.plt", 79);
    bet({151});
    for (int c : {'3', 'O'}) clickcode("entrfltr.plt", c);      // trifecta base 3
    bet({150});
    cancel();                                                    // exacta base left unset
    bet({152});
    for (int c : {'0', 'O', '1', 'O'}) clickcode("entrfltr.plt", c);  // superfecta: 0 refused, 1 taken
    tuning::WAGEREDIT w = fresh();
    tuning::wagersetup(w);
    EXPECT_EQ(engine::tuning.racetypeexclusions, "G1,N,CO");
    EXPECT_FLOAT_EQ(tuning::selectstate.exoticbase[0], 0);
    EXPECT_FLOAT_EQ(tuning::selectstate.exoticbase[2], 3);
    EXPECT_FLOAT_EQ(tuning::selectstate.exoticbase[3], 1);
    EXPECT_EQ(field(tuning::kBetFieldBaseFirst), "2.0");
    EXPECT_EQ(field(tuning::kBetFieldBaseFirst + 1), "3.0");
    const std::string rows = testsupport::readFile(home / "trkwager");
    ASSERT_EQ(rows.size(), size_t(2000));
    float trifecta = 0;
    std::memcpy(&trifecta, rows.data() + 8, 4);
    EXPECT_FLOAT_EQ(trifecta, 3);

    std::string list = "G1,G2,G3,N,A,R";
    for (int n : {7, 13, 1, 2, 3, 4, 5, 6, 8}) clickitem("entergrd.plt", twform::kPtAction, n, true);
    EXPECT_EQ(tuning::textpanel(list, 15, "entergrd.tmp"), 1);
    EXPECT_EQ(list, "G1,G2,G3,N,A,R");  // T refused (16), then cleared and refilled to 14
}

// Without input the screens give back what they were given; the setup
// screen still parses the ticket and returns its kind. A wager definition
// is edited in place and keeps its kind.
TEST_F(WagerSetup, WithoutInputAndOnADefinition) {
    tuning::WAGEREDIT w = fresh();
    std::strcpy(w.ticket, "1234/1234/1234/1234");
    w.unit = 1;
    EXPECT_EQ(tuning::wagersetup(w), tuning::kWagerSuperfecta);
    EXPECT_FLOAT_EQ(w.cost, 24);
    EXPECT_EQ(ticket(w), "1234/1234/1234/1234");
    std::string list = "MC";
    EXPECT_EQ(tuning::textpanel(list, 15, "entergrd.tmp"), 1);
    EXPECT_EQ(list, "MC");
    uint8_t races[24], days[7];
    std::memset(races, 1, sizeof races);
    std::memset(days, 0, sizeof days);
    tuning::daysracesmenu(races, days);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(days), 7), std::string(7, '\0'));

    engine::WAGERDEF def{};
    std::strcpy(def.ticket, "//123");
    def.unit = 2;
    def.kind = 0;
    std::memset(def.raceflags, 1, sizeof def.raceflags);
    def.raceflags[29] = 0;  // beyond what the menu edits: kept
    bet({68});
    clickcode("daysraces.plt", 8);
    clickcode("daysraces.plt", 99);
    bet({105, 88});
    EXPECT_EQ(tuning::wagersetup(def), tuning::kWagerShow);
    EXPECT_EQ(+def.kind, tuning::kWagerShow);
    EXPECT_FLOAT_EQ(+def.unit, 5);
    EXPECT_FLOAT_EQ(+def.cost, 15);
    EXPECT_EQ(def.raceflags[0], 0);
    EXPECT_EQ(def.raceflags[1], 1);
    EXPECT_EQ(def.raceflags[29], 0);

    // A ticket cleared and left blank is stored empty, as the culling test
    // skips it.
    bet({67, 88});
    EXPECT_EQ(tuning::wagersetup(def), tuning::kWagerNone);
    EXPECT_EQ(std::string(def.ticket, sizeof def.ticket), std::string(sizeof def.ticket, '\0'));
    EXPECT_FLOAT_EQ(+def.unit, 0);
}

} // namespace
