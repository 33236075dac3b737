// Wager tickets: parsing into legs and cost, the evaluation of each kind
// against small hand-made race results, the payoff limit, the wager log
// lines, the "trkwager" rows and the limit file in a temporary home.
#include "tuning/wager.h"

#include "engine/culling.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "shell/wiring.h"
#include "tests/shell/screensfixture.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/wagertest.h"

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

using screenstest::ScreensTest;

// ---- Parsing ---------------------------------------------------------------------------

struct TICKETCASE {
    const char* ticket;
    // Passed to parsewager as its last argument; the cases show 7 turning a ticket into kWagerBQ
    // and 8 into kWagerWQ, except the three-leg "1/2/3" with 7, which stays a trifecta.
    int given;
    float unit;
    int kind;
    // Expected cost: the number of combinations times the unit. "123/123/123" has 3·2·1 = 6 orders
    // of distinct ranks, so 6 at unit 1, while "12/12/12" has no three distinct ranks and costs 0.
    float cost;
    const char* legs;  // the leg table as "ranks|ranks|ranks|ranks"
};

// Renders wagerstate.legs as text: each leg's ranks as digits, stopping at the first 0 or after
// kLegRanks, with legs joined by '|'. Legs {1,2}, {}, {}, {} give "12|||".
std::string legtext() {
    std::string s;
    for (int l = 0; l < tuning::kWagerLegs; l++) {
        if (l) s += '|';
        for (int k = 0; k < tuning::kLegRanks && tuning::wagerstate.legs[l][k]; k++)
            s += char('0' + tuning::wagerstate.legs[l][k]);
    }
    return s;
}

// Text after a space or letters ends the ticket ("12 MC,AL" and "12MC" read as "12"). A rank of 0
// or 9, nine ranks in one leg, five legs, a '-', a '.' or an inner space refuses the ticket.
TEST(WagerTicket, KindCostAndLegs) {
    const TICKETCASE cases[] = {
        {"1", 0, 2, tuning::kWagerWin, 2, "1|||"},
        {"12", 0, 1, tuning::kWagerWin, 2, "12|||"},
        {"   12", 0, 1, tuning::kWagerWin, 2, "12|||"},
        {"12/12", 0, 1, tuning::kWagerExacta, 2, "12|12||"},
        {"123/123/123", 0, 1, tuning::kWagerTrifecta, 6, "123|123|123|"},
        {"123/123/123/", 0, 1, tuning::kWagerTrifecta, 0, "123|123|123|"},
        {"12/12/12", 0, 1, tuning::kWagerTrifecta, 0, "12|12|12|"},
        {"1234/1234/1234/1234", 0, 0.5f, tuning::kWagerSuperfecta, 12, "1234|1234|1234|1234"},
        {"/12", 0, 1, tuning::kWagerPlace, 2, "|12||"},
        {"//123", 0, 1, tuning::kWagerShow, 3, "||123|"},
        {"1/23", 0, 2, tuning::kWagerExacta, 4, "1|23||"},
        {"12/12", 7, 1, tuning::kWagerBQ, 1, "12|12||"},
        {"123/23", 8, 1, tuning::kWagerWQ, 3, "123|23||"},
        {"12", 7, 1, tuning::kWagerBQ, 2, "12|||"},
        {"1/2/3", 7, 1, tuning::kWagerTrifecta, 1, "1|2|3|"},
        {"12 MC,AL", 0, 1, tuning::kWagerWin, 2, "12|||"},
        {"12MC", 0, 1, tuning::kWagerWin, 2, "12|||"},
        {"", 0, 1, tuning::kWagerNone, 0, "|||"},
        {"", 8, 1, tuning::kWagerWQ, 0, "|||"},
        {"                                   ", 0, 1, tuning::kWagerNone, 0, "|||"},
        // Refused: kind 0, cost 0, an empty leg table.
        {"10", 0, 1, tuning::kWagerNone, 0, "|||"},
        {"19/2", 0, 1, tuning::kWagerNone, 0, "|||"},
        {"123456781", 0, 1, tuning::kWagerNone, 0, "|||"},
        {"1/2/3/4/5", 0, 1, tuning::kWagerNone, 0, "|||"},
        {"1-2", 0, 1, tuning::kWagerNone, 0, "|||"},
        {"1.2", 0, 1, tuning::kWagerNone, 0, "|||"},
        {"1 2", 0, 1, tuning::kWagerNone, 0, "|||"},
        {"12/12", 8, 1, tuning::kWagerWQ, 1, "12|12||"},
    };
    for (const TICKETCASE& c : cases) {
        // Fills every leg with rank 9 so that any leg parsewager fails to rewrite shows as '9' in
        // legtext. The "|||" expected for refused tickets proves the table is cleared.
        std::memset(tuning::wagerstate.legs, 9, sizeof tuning::wagerstate.legs);
        // Starts below any real cost, so each case proves parsewager wrote the cost, including the
        // 0 of a refused ticket.
        float cost = -1;
        EXPECT_EQ(tuning::parsewager(c.ticket, cost, c.unit, c.given), c.kind) << c.ticket;
        EXPECT_FLOAT_EQ(cost, c.cost) << c.ticket;
        EXPECT_EQ(legtext(), c.legs) << c.ticket;
    }
    // Eight ranks in a leg fit.
    float cost = 0;
    // Eight distinct ranks are the most a leg can hold; at unit 1 the eight single picks cost 8.
    EXPECT_EQ(tuning::parsewager("12345678", cost, 1, 0), tuning::kWagerWin);
    EXPECT_FLOAT_EQ(cost, 8);
}

// ---- Evaluation ------------------------------------------------------------------------

class Wagers : public ScreensTest {
protected:
    // The test clock lets LimitFileMessagesAndTheEditorOnce measure the pause after a bad limit
    // file without really sleeping.
    void SetUp() override {
        ScreensTest::SetUp();
        reset();
        platform::setClock(&clock);
    }
    // A test that fails before closing its log leaves the file open here. The clock is removed
    // before the fixture's own teardown.
    void TearDown() override {
        platform::setClock(nullptr);
        if (tuning::wagerstate.log) std::fclose(tuning::wagerstate.log);
        reset();
        ScreensTest::TearDown();
    }
    // Every global the wager code reads or writes goes back to its default, so each case in a loop
    // starts with no stake, no limit, no bases and no log.
    static void reset() {
        engine::tuning = engine::TUNINGSTATE{};
        engine::tuninghooks = engine::TUNINGHOOKS{};
        engine::resetracestate();
        engine::rated = engine::RATEDSTATE{};
        tuning::wagerstate = tuning::WAGERSTATE{};
        tuning::selectstate = tuning::SELECTSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
    }
    // Eight starters A..H; slot k holds rank k + 1 and finishes as `order`
    // says (the slot of each place, 1st first). Win pays 8.40, place 4.20
    // and 3.00, show 3.20, 2.60, 2.10; exacta 30, trifecta 120, superfecta
    // 900.
    static void race(std::vector<int> order = {0, 1, 2, 3}) {
        store::RACEIMAGE& im = engine::racestate.image;
        // The key, race type MC, track code FT and distance 1320 all reappear in the log lines as
        // "AQU 20261212-05 T:FT GRD MC DT  6.0f".
        std::strcpy(im.header.key, "AQU 20261212-05");
        im.header.racetype[0] = 'M';
        im.header.racetype[1] = 'C';
        im.header.distance = 1320;
        im.trailer.x24[0] = 'F';
        im.trailer.x24[1] = 'T';
        const char* names[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF", "HOTEL"};
        for (int s = 0; s < 8; s++) {
            std::strcpy(im.horse[s].animal.name, names[s]);
            // Rank s + 1 sits in slot s, so ticket digit k names slot k - 1. The scores 10, 20,
            // ... 80 are what scorebyrank collects on each hit.
            engine::rated.race.rank[s] = float(s + 1);
            engine::rated.race.score[s] = float(10 * (s + 1));
        }
        // finish is indexed by slot and holds the place. Order {1, 0, 2, 3} puts slot 1 (rank 2)
        // first and slot 0 (rank 1) second. Slots not listed keep place 0.
        for (size_t p = 0; p < order.size(); p++) im.trailer.finish[order[p]] = uint8_t(p + 1);
        // Row i is the horse that finished i + 1, and column j is the win, place or show pool.
        // pays[1][1] is the place price of the runner-up and pays[2][2] the show price of the
        // third.
        const float pays[3][3] = {{8.4f, 4.2f, 3.2f}, {0, 3.0f, 2.6f}, {0, 0, 2.1f}};
        std::memcpy(im.trailer.pays, pays, sizeof pays);
        im.trailer.exacta = 30;
        im.trailer.trifecta = 120;
        im.trailer.superfecta = 900;
        // Evaluation lowers this by one for each race it drops for a missing or skipped payoff, so
        // tests compare against kRaces.
        engine::tuning.counted = kRaces;
    }
    struct OUTCOME {
        float net, lowest;
        int32_t hits, bets, counted;
    };
    // Zeroes betcounter so bets counts only this ticket. net, lowest and hits start at 0, so
    // lowest reads min(0, net) after one call.
    static OUTCOME run(const char* ticket, float unit, int given = 0) {
        float cost = 0;
        const int kind = tuning::parsewager(ticket, cost, unit, given);
        OUTCOME o{0, 0, 0, 0, 0};
        engine::tuning.betcounter = 0;
        tuning::evaluateticket(ticket, cost, kind, &o.net, &o.lowest, &o.hits, unit);
        o.bets = engine::tuning.betcounter;
        o.counted = engine::tuning.counted;
        return o;
    }
    static constexpr int32_t kRaces = 10;
    platform::TestClock clock;
};

// Prices are for a stake of 2, so a unit of u collects price × u / 2. WIN "1" at unit 1 collects
// 8.40 / 2 = 4.20, and "12" at unit 2 costs 4 and nets 8.40 − 4 = 4.40. A ticket counts one bet
// and at most one hit, however many of its combinations pay.
TEST_F(Wagers, EachKindHitAndMissed) {
    struct CASE {
        const char* ticket;
        float unit;
        std::vector<int> order;  // slots 1st, 2nd, ...
        float net;
        int32_t hits, bets;
    } cases[] = {
        {"1", 2, {0, 1, 2, 3}, 8.4f - 2, 1, 1},                   // WIN, unit 2 pays 8.40
        {"1", 1, {0, 1, 2, 3}, 4.2f - 1, 1, 1},                   // unit 1 pays 4.20
        {"2", 2, {0, 1, 2, 3}, -2, 0, 1},                         // WIN missed
        {"12", 2, {1, 0, 2, 3}, 8.4f - 4, 1, 1},                  // either pick wins
        {"/12", 2, {1, 0, 2, 3}, 4.2f + 3.0f - 4, 1, 1},         // both place
        {"/13", 2, {1, 0, 2, 3}, 3.0f - 4, 1, 1},                 // rank 1 ran 2nd
        {"/34", 2, {0, 1, 2, 3}, -4, 0, 1},                       // PLACE missed
        {"//123", 2, {0, 1, 2, 3}, 3.2f + 2.6f + 2.1f - 6, 1, 1}, // SHOW, all three
        {"//4", 2, {0, 1, 2, 3}, -2, 0, 1},
        {"1/2", 1, {0, 1, 2, 3}, 15 - 1, 1, 1},                   // EXACTA 30 / base 2
        {"2/1", 1, {0, 1, 2, 3}, -1, 0, 1},
        {"12/12", 1, {1, 0, 2, 3}, 15 - 2, 1, 1},
        {"1/2/3", 1, {0, 1, 2, 3}, 60 - 1, 1, 1},                 // TRIFECTA 120 / 2
        {"1/2/4", 1, {0, 1, 2, 3}, -1, 0, 1},
        {"2/1/3", 2, {0, 1, 2, 3}, -2, 0, 1},                     // leg-1 miss: the full cost
        {"1/2/3/4", 1, {0, 1, 2, 3}, 450 - 1, 1, 1},              // SUPERFECTA 900 / 2
        {"1/2/3/5", 1, {0, 1, 2, 3}, -1, 0, 1},
    };
    for (const CASE& c : cases) {
        reset();
        race(c.order);
        const OUTCOME o = run(c.ticket, c.unit);
        EXPECT_NEAR(o.net, c.net, 1e-4) << c.ticket;
        // lowest only follows net downward, so after one hit it stays 0.
        EXPECT_NEAR(o.lowest, std::min(0.0f, c.net), 1e-4) << c.ticket;
        EXPECT_EQ(o.hits, c.hits) << c.ticket;
        EXPECT_EQ(o.bets, c.bets) << c.ticket;
        EXPECT_EQ(o.counted, kRaces) << c.ticket;
    }
}

// Zeroing the one price a winning ticket would collect drops the race from the count. Net, hits
// and bets stay 0 rather than scoring the ticket as a loss.
TEST_F(Wagers, MissingPayoffsLeaveTheCount) {
    struct CASE {
        const char* ticket;
        void (*clear)(store::RACETRAILER&);
    } cases[] = {
        {"1", [](store::RACETRAILER& t) { t.pays[0][0] = 0; }},
        {"/12", [](store::RACETRAILER& t) { t.pays[1][1] = 0; }},
        {"//123", [](store::RACETRAILER& t) { t.pays[2][2] = 0; }},
        {"1/2", [](store::RACETRAILER& t) { t.exacta = 0; }},
        {"1/2/3", [](store::RACETRAILER& t) { t.trifecta = 0; }},
        {"1/2/3/4", [](store::RACETRAILER& t) { t.superfecta = 0; }},
    };
    for (const CASE& c : cases) {
        reset();
        race();
        c.clear(engine::racestate.image.trailer);
        const OUTCOME o = run(c.ticket, 2);
        EXPECT_EQ(o.counted, kRaces - 1) << c.ticket;
        EXPECT_EQ(o.net, 0) << c.ticket;
        EXPECT_EQ(o.hits + o.bets, 0) << c.ticket;
    }
}

TEST_F(Wagers, CountOnlyTiesRefusedAndPairKinds) {
    // An exotic of unit 0 counts hits and bets, with or without payoffs.
    race();
    engine::racestate.image.trailer.exacta = 0;
    // With unit 0 an exotic is only counted: the hit and bet are recorded, net stays 0, and the
    // zeroed exacta price does not drop the race.
    OUTCOME o = run("1/2", 0);
    EXPECT_EQ(o.hits, 1);
    EXPECT_EQ(o.bets, 1);
    EXPECT_EQ(o.net, 0);
    EXPECT_EQ(o.counted, kRaces);
    o = run("2/1", 0);
    EXPECT_EQ(o.hits, 0);
    EXPECT_EQ(o.bets, 1);
    // A tie leaves rank 2 without one horse: no bet, the race stays counted.
    reset();
    race();
    // Slots 1 and 2 now both hold rank 2 and no slot holds rank 3. With a pick of rank 2
    // unresolved, the ticket places no bet, and the race is still counted.
    engine::rated.race.rank[2] = 2;
    o = run("12/12", 1);
    EXPECT_EQ(o.bets + o.hits, 0);
    EXPECT_EQ(o.counted, kRaces);
    EXPECT_EQ(o.net, 0);
    // A refused ticket is never evaluated, whatever kind it is given.
    float net = 0, lowest = 0;
    int32_t hits = 0;
    for (const char* t : {"10", "1/9", "1-2"}) {
        // The kind and cost passed here would make a WIN bet, yet net stays 0. The ticket text is
        // read again and refused, rank 9 included.
        tuning::evaluateticket(t, 2, tuning::kWagerWin, &net, &lowest, &hits, 2);
        EXPECT_EQ(net, 0) << t;
    }
    // BQ and WQ are costed but never scored.
    reset();
    race();
    // Given 7, "12/12" parses as BQ with a cost, but evaluation neither bets nor pays it.
    o = run("12/12", 2, tuning::kWagerBQ);
    EXPECT_EQ(o.net, 0);
    EXPECT_EQ(o.bets + o.hits, 0);
}

TEST_F(Wagers, LowestNetAndScoresByRank) {
    race();
    // Nonzero starting values show the evaluator updates its outputs in place. Missing "2/1" at
    // unit 4 costs 4: net 5 → 1, and lowest 1 stays because it never rises to meet the net. A
    // second miss takes net to −3, and lowest follows.
    float net = 5, lowest = 1;
    int32_t hits = 0;
    float cost = 0;
    const int kind = tuning::parsewager("2/1", cost, 4, 0);
    tuning::evaluateticket("2/1", cost, kind, &net, &lowest, &hits, 4);
    EXPECT_EQ(net, 1);
    EXPECT_EQ(lowest, 1);  // not above the net
    tuning::evaluateticket("2/1", cost, kind, &net, &lowest, &hits, 4);
    EXPECT_EQ(lowest, -3);
    // Each hit adds the race's scores by rank; a miss adds nothing.
    tuning::evaluateticket("1/2", cost, kind, &net, &lowest, &hits, 4);
    tuning::evaluateticket("1/2", cost, kind, &net, &lowest, &hits, 4);
    EXPECT_EQ(hits, 2);
    for (int r = 0; r < 8; r++) EXPECT_EQ(tuning::wagerstate.scorebyrank[r], 20.0f * (r + 1));
    EXPECT_EQ(tuning::wagerstate.scorebyrank[8], 0);
}

// exoticbase divides the exotic price before the unit multiplies it. Base 1 gives 30 for the
// exacta, trifecta base 0.5 gives 120 / 0.5 = 240, and superfecta 0.1 gives 900 / 0.1 = 9000. A
// base of 0 or below is taken as 2, so 30 / 2 = 15 and 900 / 2 = 450.
TEST_F(Wagers, ExoticBasesDivideThePayoffs) {
    struct CASE {
        float base[4];  // exacta, quinella, trifecta, superfecta
        const char* ticket;
        float payout;
    } cases[] = {
        {{1, 0, 0, 0}, "1/2", 30},
        {{0, 0, 0, 0}, "1/2", 15},       // a fresh row counts as 2.0
        {{-1, 0, 0, 0}, "1/2", 15},
        {{0, 0, 0.5f, 0}, "1/2/3", 240},
        {{0, 0, 0, 0.1f}, "1/2/3/4", 9000},
        {{0, 0, 0, 0}, "1/2/3/4", 450},
    };
    for (const CASE& c : cases) {
        reset();
        race();
        std::memcpy(tuning::selectstate.exoticbase, c.base, sizeof c.base);
        const OUTCOME o = run(c.ticket, 1);
        EXPECT_NEAR(o.net, c.payout - 1, 1e-2) << c.ticket << " " << c.base[0];
    }
}

// A positive maxpayoff caps the payout at the amount, and a negative one drops the race when the
// payout exceeds its magnitude. A payout equal to the amount pays in full under either sign, and 0
// sets no limit.
TEST_F(Wagers, PayoffLimitBelowAtAndAbove) {
    // WIN of unit 2 on prices 49, 50, 75 against LIMIT 50 and SKIP 50.
    struct CASE {
        float maximum, price;
        float payout;
        int32_t counted;
    } cases[] = {
        {50, 49, 49, kRaces},  {50, 50, 50, kRaces},  {50, 75, 50, kRaces},
        {-50, 49, 49, kRaces}, {-50, 50, 50, kRaces}, {-50, 75, 0, kRaces - 1},
        {50.5f, 50.4f, 50.5f, kRaces},  // above the whole amount: cut to the limit
        {0, 75, 75, kRaces},
    };
    for (const CASE& c : cases) {
        reset();
        race();
        // SKIP at −50 with price 75: the race leaves the count and the ticket scores nothing.
        // LIMIT at 50 pays 50 for the same price.
        tuning::wagerstate.maxpayoff = c.maximum;
        engine::racestate.image.trailer.pays[0][0] = c.price;
        const OUTCOME o = run("1", 2);
        const bool skipped = c.counted != kRaces;
        EXPECT_NEAR(o.net, skipped ? 0 : c.payout - 2, 1e-4) << c.maximum << " " << c.price;
        EXPECT_EQ(o.hits, skipped ? 0 : 1) << c.maximum << " " << c.price;
        EXPECT_EQ(o.counted, c.counted) << c.maximum << " " << c.price;
    }
}

TEST_F(Wagers, LogLinesForBothSettings) {
    const std::filesystem::path file = home / "wagerlog.fil";
    // The evaluator writes to whatever stream wagerstate.log holds. The stream is closed and
    // cleared before reading, so the text is flushed and TearDown does not close it twice.
    tuning::wagerstate.log = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(tuning::wagerstate.log);
    race({0, 1, 2, 3});
    float net = 0, lowest = 0;
    int32_t hits = 0;
    // Setting 1: hit lines without the bankroll, no losing lines.
    tuning::tunestate.wagerlog = 1;
    tuning::evaluateticket(" 12/12", 4, tuning::kWagerExacta, &net, &lowest, &hits, 2);
    tuning::evaluateticket("3", 2, tuning::kWagerWin, &net, &lowest, &hits, 2);
    // Setting 2: a blank line and the bankroll; one line per losing bet.
    tuning::tunestate.wagerlog = 2;
    tuning::wagerstate.pickrecord = "PICKS 05";
    tuning::evaluateticket("1", 2, tuning::kWagerWin, &net, &lowest, &hits, 2);
    tuning::evaluateticket("3/1/2", 2, tuning::kWagerTrifecta, &net, &lowest, &hits, 2);
    tuning::evaluateticket("//8", 2, tuning::kWagerShow, &net, &lowest, &hits, 2);
    std::fclose(tuning::wagerstate.log);
    tuning::wagerstate.log = nullptr;
    // The first four finishers' names by place; every line carries them, and setting-2 lines add
    // pickrecord after them.
    const std::string oof = "OOF ALPHA-BRAVO-CHARLIE-DELTA";
    EXPECT_EQ(testsupport::readFile(file),
              "WIN AQU 20261212-05 T:FT GRD MC DT  6.0f PD $   30.00 WGR 12/12 ALPHA-BRAVO/ALPHA-BRAVO " + oof + " \n"
              "\n"
              "WIN AQU 20261212-05 T:FT GRD MC DT  6.0f BR $   30.40 PD $    8.40 WGR 1 ALPHA " + oof + " PICKS 05\n"
              "    AQU 20261212-05 T:FT GRD MC DT  6.0f BR $   28.40 PD $  120.00 WGR 3/1/2 CHARLIE/ALPHA/BRAVO " + oof + " PICKS 05\n"
              "    AQU 20261212-05 T:FT GRD MC DT  6.0f BR $   26.40 PD $    0.00 WGR //8 //HOTEL " + oof + " PICKS 05\n");
    EXPECT_NEAR(net, 26.4f, 1e-3);
}

// ---- Track settings and the limit file ---------------------------------------------------

std::string row(const char* code, float exacta, float trifecta, float superfecta, float fourth) {
    // A row is 20 bytes: the track code from byte 0, then four raw floats at 4, 8, 12 and 16 in
    // file order (exacta, trifecta, superfecta, and the fourth value).
    std::string r(tuning::kTrackWagerRowBytes, '\0');
    std::memcpy(r.data(), code, std::strlen(code));
    std::memcpy(r.data() + 4, &exacta, 4);
    std::memcpy(r.data() + 8, &trifecta, 4);
    std::memcpy(r.data() + 12, &superfecta, 4);
    std::memcpy(r.data() + 16, &fourth, 4);
    return r;
}

// AQU is the second row, bytes 20 to 39, so finding it needs a scan past BEL.
TEST_F(Wagers, TrackRowsFoundNewAndFull) {
    const std::filesystem::path file = home / "trkwager";
    std::string image = row("BEL", 1, 0.5f, 0.1f, 3) + row("AQU", 1, 1, 0.2f, 2);
    image.resize(tuning::kTrackWagerBytes, '\0');
    testsupport::writeFile(file, image);
    // Found: the row's values become current, the fourth as the quinella base.
    std::strcpy(engine::racestate.track, "AQU");
    tuning::loadwagerlimits();
    // exoticbase is ordered exacta, quinella, trifecta, superfecta, so the row's fourth float 2
    // lands at index 1. Saving writes it back to the fourth slot, and only the loaded row changes.
    const float found[4] = {1, 2, 1, 0.2f};
    for (int i = 0; i < 4; i++) EXPECT_EQ(tuning::selectstate.exoticbase[i], found[i]) << i;
    tuning::selectstate.exoticbase[2] = 0.5f;
    ASSERT_EQ(tuning::savewagersettings(), 1);
    std::string saved = testsupport::readFile(file);
    ASSERT_EQ(saved.size(), size_t(tuning::kTrackWagerBytes));
    EXPECT_EQ(saved.substr(20, 20), row("AQU", 1, 0.5f, 0.2f, 2));
    EXPECT_EQ(saved.substr(0, 20), row("BEL", 1, 0.5f, 0.1f, 3));
    // New: the first free row takes the track and the current values.
    std::strcpy(engine::racestate.track, "SAR");
    tuning::loadwagerlimits();
    tuning::savewagersettings();
    saved = testsupport::readFile(file);
    EXPECT_EQ(saved.substr(40, 20), row("SAR", 1, 0.5f, 0.2f, 2));
    // Full: no row changes and the file keeps its 2000 bytes.
    std::string full;
    // Codes "T" + r % 10 + 'A' + r / 10 stay distinct across every row, so none matches XYZ and no
    // row is free. The save still reports 1 but writes nothing.
    for (int r = 0; r < tuning::kTrackWagerRows; r++) full += row(("T" + std::to_string(r % 10) + char('A' + r / 10)).c_str(), 2, 2, 2, 2);
    testsupport::writeFile(file, full);
    std::strcpy(engine::racestate.track, "XYZ");
    tuning::loadwagerlimits();
    EXPECT_EQ(tuning::savewagersettings(), 1);
    EXPECT_EQ(testsupport::readFile(file), full);
    // Saving before any load keeps the other tracks' rows.
    tuning::wagerstate = tuning::WAGERSTATE{};
    tuning::savewagersettings();
    EXPECT_EQ(testsupport::readFile(file), full);
}

TEST_F(Wagers, LimitFileMessagesAndTheEditorOnce) {
    const std::filesystem::path file = home / "limitpayoffs.txt";
    struct CASE {
        const char* text;  // nullptr: no file
        float maximum;
        bool failed;
    } cases[] = {
        {nullptr, 0, false},
        {"MAX PAYOFF: $50\nLIMIT\n", 50, false},
        {"MAX PAYOFF: $75.5\nskip\n", -75.5f, false},
        {"MAX PAYOFF $50\nLIMIT\n", 0, true},
        {"MAX PAYOFF: $40\nCAP\n", 40, true},
        {"MAX PAYOFF: $40\r\nlimit\r\n", 40, false},
    };
    for (const CASE& c : cases) {
        std::filesystem::remove(file);
        if (c.text) testsupport::writeFile(file, c.text);
        // 123 is no case's result, so each case proves the load overwrote maxpayoff.
        tuning::wagerstate.maxpayoff = 123;
        const int64_t slept = clock.sleptMs;
        tuning::loadwagerlimits();
        EXPECT_FLOAT_EQ(tuning::wagerstate.maxpayoff, c.maximum) << (c.text ? c.text : "none");
        // Each failed read pauses 2000 ms on the test clock.
        EXPECT_EQ(clock.sleptMs - slept, c.failed ? 2000 : 0) << (c.text ? c.text : "none");
    }
    // The editor opened once for the two failures in a row, then again after
    // a good read and a new failure.
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_NE(launches[0].find("limitpayoffs.txt"), std::string::npos);
    // "none" is an unknown word after the good CRLF read, so the editor opens again. Reading the
    // same file a second time is a repeat failure and opens nothing.
    testsupport::writeFile(file, "MAX PAYOFF: $40\nnone\n");
    tuning::loadwagerlimits();
    EXPECT_EQ(launches.size(), 2u);
    tuning::loadwagerlimits();
    EXPECT_EQ(launches.size(), 2u);
}

// The limit file's amount as the wager log shows it: a WIN of unit 2 paying
// 150 under each amount, LIMIT and SKIP. Amounts of 2^31 and more cut and
// skip nothing here; an amount that is no float from 0 up sets no limit and
// says so on the log's first line.
TEST_F(Wagers, LimitAmountsInTheWagerLog) {
    const std::filesystem::path limits = home / "limitpayoffs.txt", log = home / "wagerlog.fil";
    // The %s slot takes the payout text. A WIN of unit 2 at price 150 collects 150 unless the
    // limit acts.
    const std::string paid = "WIN AQU 20261212-05 T:FT GRD MC DT  6.0f PD $  %s WGR 1 ALPHA OOF ALPHA-BRAVO-CHARLIE-DELTA \n";
    const auto line = [&](const char* payout) {
        std::string l = paid;
        return l.replace(l.find("%s"), 2, payout);
    };
    // An amount beyond float's range, below 0 or not a number sets no limit. The refusal is the
    // first line of the log opened after the load.
    const auto refused = [](const char* amount) {
        return std::string("limitpayoffs.txt: MAX PAYOFF $") + amount +
               " refused, not an amount from 0 to 3.40282347e+38 - NO PAYOFF LIMIT\n";
    };
    struct CASE {
        const char* amount;
        const char* kind;
        std::string logged;
    } cases[] = {
        {"100", "LIMIT", line("100.00")},
        {"100", "SKIP", ""},
        {"2147483648", "LIMIT", line("150.00")},
        {"2147483648", "SKIP", line("150.00")},
        {"3e9", "LIMIT", line("150.00")},
        {"3e9", "SKIP", line("150.00")},
        {"1e39", "LIMIT", refused("1e39") + line("150.00")},
        {"-100", "SKIP", refused("-100") + line("150.00")},
        {"nan", "LIMIT", refused("nan") + line("150.00")},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " " + c.kind);
        reset();
        race();
        engine::racestate.image.trailer.pays[0][0] = 150;
        testsupport::writeFile(limits, std::string("MAX PAYOFF: $") + c.amount + "\n" + c.kind + "\n");
        tuning::loadwagerlimits();
        tuning::tunestate.wagerlog = 1;
        tuning::wagerstate.log = tuning::openwagerlog();
        ASSERT_TRUE(tuning::wagerstate.log);
        engine::tuning.counted = kRaces;
        float net = 0, lowest = 0;
        int32_t hits = 0;
        tuning::evaluateticket("1", 2, tuning::kWagerWin, &net, &lowest, &hits, 2);
        std::fclose(tuning::wagerstate.log);
        tuning::wagerstate.log = nullptr;
        EXPECT_EQ(testsupport::readFile(log), c.logged);
        // An empty log means SKIP dropped the race, so one race fewer is counted. Every other case
        // keeps the full count.
        EXPECT_EQ(engine::tuning.counted, c.logged.empty() ? kRaces - 1 : kRaces);
    }
}

TEST_F(Wagers, WiredIntoTheCullingTest) {
    // After the wiring is installed, the engine's evaluateticket reaches the tuning evaluation.
    // The exacta "1/2" at unit 2 collects 30 / 2 × 2 = 30 against a cost of 2.
    shell::installtuning();
    race();
    engine::BACKTESTWAGER& w = engine::tuning.wager[0];
    std::strcpy(w.ticket, "1/2");
    w.unit = 2;
    // parsewager fills w.cost in place, and the kind is stored narrowed to the engine's 16-bit
    // field.
    w.kind = uint16_t(tuning::parsewager(w.ticket, w.cost, w.unit, 0));
    float net = 0, lowest = 0;
    int32_t hits = 0;
    engine::evaluateticket(w.ticket, w.cost, w.kind, &net, &lowest, &hits, w.unit);
    EXPECT_NEAR(net, 30 - 2, 1e-4);
    EXPECT_EQ(hits, 1);
}

} // namespace
