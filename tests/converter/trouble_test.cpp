// Trouble flags from the rules of "trouble.txt".
#include "converter/trouble.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace converter;

namespace {

// Builds an outing with this comment and five call positions: the start, calls 1 and 2, the
// stretch and the finish.
store::OUTING outing(const char* comment, uint8_t start, uint8_t call1, uint8_t call2,
                     uint8_t stretch, uint8_t finish) {
    store::OUTING o{};
    store::setfield(o.comment, comment);
    o.position[store::kCallStart] = start;
    o.position[1] = call1;
    o.position[2] = call2;
    o.position[store::kCallStretch] = stretch;
    o.position[store::kCallFinish] = finish;
    return o;
}

// Each row loads its own rule text and checks the flag: with "BUMPED\nF<4\n" and "BUMPED START", a
// finish of 3 gives 0 and a finish of 6 gives 1, and empty rules give 0.
TEST(Trouble, RuleTable) {
    struct Case {
        const char* rules;
        const char* comment;
        uint8_t start, call1, call2, stretch, finish;
        int flag;
    } cases[] = {
        {"", "BUMPED START", 1, 1, 1, 1, 1, 0},
        {"BUMPED\nF<4\n", "BUMPED START", 2, 2, 2, 3, 3, 0},
        {"BUMPED\nF<4\n", "BUMPED START", 2, 2, 2, 6, 6, 1},
        {"bumped  \r\n", "bumped start", 2, 2, 2, 6, 6, 1},
        {"BUMPED\nTRB=NO\n", "BUMPED START", 2, 2, 2, 6, 6, 0},
        {"TRB=NO\nBUMPED\n", "BUMPED START", 2, 2, 2, 6, 6, 1},
        {"STEADIED\n\nBUMPED\n", "BUMPED START", 2, 2, 2, 6, 6, 0},
        {"STEADIED\r\n\r\nBUMPED\r\n", "BUMPED START", 2, 2, 2, 6, 6, 0},
        {"   \nBUMPED\n", "BUMPED START", 2, 2, 2, 6, 6, 1},
        {"S>3\n", "", 1, 1, 1, 4, 1, 1},
        {"S>3\n", "", 1, 1, 1, 2, 5, 1},
        {"S>3\n", "", 1, 1, 1, 2, 3, 0},
        {"1>3\n", "", 1, 128, 1, 1, 1, 1},
        {"1>3\n", "", 1, 2, 1, 1, 1, 0},
        {"2>3\n", "", 1, 1, 5, 1, 1, 1},
        {"b>3\n", "", 9, 1, 1, 1, 1, 1},
        {"BUMPED\nS<2\n", "BUMPED", 9, 9, 9, 1, 9, 0},
        {"X>1\n1=3\n", "", 9, 9, 9, 9, 9, 0},
    };
    for (const Case& c : cases) {
        settroublerules(c.rules);
        store::OUTING o = outing(c.comment, c.start, c.call1, c.call2, c.stretch, c.finish);
        EXPECT_EQ(troubleflag(o), c.flag) << c.rules << " / " << c.comment;
    }
    // Rules are closed so later tests start without them.
    closetroublerules();
}

TEST(Trouble, RulesFileReadOncePerRun) {
    testsupport::TempHome home;
    // Clears any rules an earlier test left loaded, so the first load reads this home.
    closetroublerules();
    store::OUTING o = outing("BUMPED", 1, 1, 1, 1, 6);
    loadtroublerules();  // no file: no rules
    EXPECT_EQ(troubleflag(o), 0);
    // Closing lets the next load read the newly written file.
    closetroublerules();
    testsupport::writeFile(home / "trouble.txt", "BUMPED\r\n");
    loadtroublerules();
    EXPECT_EQ(troubleflag(o), 1);
    testsupport::writeFile(home / "trouble.txt", "TRB=NO\r\n");
    loadtroublerules();  // kept from the first read
    EXPECT_EQ(troubleflag(o), 1);
    // Leaves no rules for the tests after this one.
    closetroublerules();
}

} // namespace
