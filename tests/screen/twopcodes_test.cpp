/*
 * Tests the opcode table of the page event stream. `tweventlength` sizes one event from a buffer
 * and reports Ok, End, Invalid or Truncated. `twopcode` returns an opcode's row, or null for an
 * unknown byte, and `twopcodebyname` finds the opcode for a name. One table of sample cases drives
 * the length, truncation and flag checks: `sample` turns each case into a zero-filled buffer. The
 * last test walks a short page one event at a time until its end byte.
 */
#include "screen/twopcodes.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace screen;

namespace {

// One known opcode: the bytes to set before asking for its length, and the total length the event
// must then have.
struct LengthCase {
    uint8_t op;
    // Offsets must lie inside the buffer that `sample` builds, because they are written without a
    // bounds check.
    std::vector<std::pair<int, uint8_t>> counts;  // byte offset, value
    uint32_t length;
};

// Every known opcode with sample counts and the length the page format gives.
const std::vector<LengthCase>& lengthCases() {
    // For 0x82, byte 2 is 1 and byte 3 is 2, which read high byte first give a count of 258, so
    // the expected length is 12 + 258 = 270.
    static const std::vector<LengthCase> cases = {
        {0x80, {}, 1}, {0x81, {}, 1}, {0x82, {{2, 1}, {3, 2}}, 12 + 258},
        {0x83, {{2, 3}}, 15}, {0x84, {}, 10}, {0x85, {}, 14}, {0x86, {}, 14},
        {0x87, {{2, 3}}, 15}, {0x97, {{2, 5}}, 12}, {0x98, {{2, 5}}, 12}, {0x99, {{2, 52}}, 59},
        {0xA0, {}, 2}, {0xA1, {}, 2}, {0xA2, {}, 2}, {0xA3, {}, 2}, {0xA4, {{2, 4}}, 7},
        {0xA5, {}, 3}, {0xA6, {}, 3}, {0xA7, {}, 3}, {0xA8, {}, 2}, {0xAA, {}, 10},
        {0xAC, {}, 6}, {0xAE, {}, 14}, {0xAF, {}, 2}, {0xB0, {}, 15}, {0xB1, {}, 10},
        {0xB2, {}, 3}, {0xB3, {}, 5}, {0xB4, {}, 1}, {0xB5, {}, 1}, {0xB6, {{2, 4}}, 15},
        {0xB7, {}, 2}, {0xB9, {}, 11}, {0xBA, {}, 10}, {0xBB, {}, 1}, {0xBC, {}, 11},
        {0xBD, {}, 12}, {0xBE, {}, 12}, {0xBF, {}, 12}, {0xC0, {}, 12}, {0xC1, {}, 12},
        {0xC9, {}, 11}, {0xCA, {{11, 2}}, 21}, {0xCB, {}, 12}, {0xCC, {}, 22}, {0xCD, {}, 11},
        {0xCE, {{11, 6}}, 18}, {0xCF, {}, 12}, {0xD0, {}, 28}, {0xD1, {}, 28}, {0xD2, {}, 13},
        {0xD3, {}, 10}, {0xD4, {}, 13}, {0xD5, {}, 11}, {0xD6, {}, 11},
        {0xD7, {{3, 2}, {4, 3}}, 5 + 12 + 4}, {0xD8, {}, 4}, {0xD9, {}, 8},
        {0xDC, {{5, 7}}, 13}, {0xDD, {{1, 9}}, 11}, {0xDE, {}, 11}, {0xE6, {}, 13},
        {0xE7, {{13, 8}}, 22}, {0xE8, {}, 13}, {0xE9, {{13, 8}}, 22}, {0xEA, {{13, 8}}, 22},
        {0xFE, {}, 1},
    };
    // Returned by reference to a function-local static, so every test shares one table that is
    // built on first use.
    return cases;
}

// Builds a zero-filled event buffer of `size` bytes. The opcode goes at byte 0 and each count at
// its offset; all other operand bytes stay zero.
std::vector<uint8_t> sample(const LengthCase& c, size_t size) {
    std::vector<uint8_t> ev(size, 0);
    ev[0] = c.op;
    for (auto [at, v] : c.counts) ev[size_t(at)] = v;
    return ev;
}

} // namespace

TEST(TwOpcodes, EveryKnownOpcodeHasItsLength) {
    std::set<int> seen;
    for (const auto& c : lengthCases()) {
        // 400 bytes is longer than every expected length in the table (the largest is 270), so no
        // case reads as truncated here.
        auto ev = sample(c, 400);
        TwEvent e = tweventlength(ev.data(), ev.size());
        EXPECT_EQ(e.status, TwStatus::Ok) << std::hex << int(c.op);
        EXPECT_EQ(e.length, c.length) << std::hex << int(c.op);
        seen.insert(c.op);
    }
    // The cases cover exactly the known opcodes (0xFF aside).
    for (int op = 0x80; op < 0xFF; op++)
        EXPECT_EQ(twopcode(uint8_t(op)) != nullptr, seen.count(op) == 1) << std::hex << op;
}

TEST(TwOpcodes, EndInvalidAndUnknown) {
    const uint8_t end = 0xFF;
    EXPECT_EQ(tweventlength(&end, 1).status, TwStatus::End);
    EXPECT_EQ(tweventlength(&end, 1).length, 1u);
    for (uint8_t b : {0x00, 0x41, 0x7F, 0x88, 0x96, 0x9F, 0xA9, 0xB8, 0xC5, 0xDA, 0xE0, 0xFD}) {
        EXPECT_EQ(tweventlength(&b, 1).status, TwStatus::Invalid) << int(b);
        EXPECT_EQ(twopcode(b), nullptr) << int(b);
    }
    // An empty buffer is reported as truncated before its first byte is read, even though that
    // byte is the end marker.
    EXPECT_EQ(tweventlength(&end, 0).status, TwStatus::Truncated);
}

// Cut every sample event short at every length: each is reported truncated,
// and the buffer is exactly that size, so a read past it shows under the
// sanitizer build.
TEST(TwOpcodes, TruncatedEventsAreReportedNeverRead) {
    for (const auto& c : lengthCases()) {
        auto whole = sample(c, c.length);
        for (size_t cut = 1; cut < c.length; cut++) {
            // The copy has exactly `cut` bytes, with no spare capacity the check could read by
            // mistake.
            std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
            TwEvent e = tweventlength(part.data(), part.size());
            EXPECT_EQ(e.status, TwStatus::Truncated) << std::hex << int(c.op) << " " << cut;
            // Once the counts are in, the length needed is known.
            if (cut >= twopcode(c.op)->len.header()) EXPECT_EQ(e.length, c.length);
            else EXPECT_EQ(e.length, 0u);
        }
        // The uncut buffer, exactly as long as its expected length, must be accepted.
        EXPECT_EQ(tweventlength(whole.data(), whole.size()).status, TwStatus::Ok);
    }
    // A 16-bit count that claims more than a page.
    std::vector<uint8_t> stroke(3200, 0);
    stroke[0] = 0x82;
    stroke[2] = 0xFF;
    stroke[3] = 0xFF;
    TwEvent e = tweventlength(stroke.data(), stroke.size());
    EXPECT_EQ(e.status, TwStatus::Truncated);
    // A count of 0xFFFF needs 12 + 65535 = 65547 bytes. That is more than the 3200 supplied, so
    // the event is truncated and still reports the full length it needs.
    EXPECT_EQ(e.length, 12u + 65535u);
}

TEST(TwOpcodes, ColumnsOfTheTable) {
    // Only the viewport events cannot be stepped over by the scanner.
    for (int op = 0x80; op < 0x100; op++) {
        const TwOpcode* o = twopcode(uint8_t(op));
        if (!o) continue;
        bool scan = (o->flags & kTwScan) != 0;
        EXPECT_EQ(scan, op != 0xBA && op != 0xBB) << std::hex << op;
    }
    std::set<int> noPrepass = {0xB1, 0xBA, 0xBB, 0xC9, 0xCA, 0xCC, 0xD2, 0xD3, 0xD4,
                               0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDC, 0xDD, 0xDE};
    std::set<int> interpInvalid = {0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xAE, 0xAF,
                                   0xB0, 0xB1, 0xB6, 0xB7, 0xCC};
    for (const auto& c : lengthCases()) {
        const TwOpcode* o = twopcode(c.op);
        EXPECT_EQ((o->flags & kTwPrepass) == 0, noPrepass.count(c.op) == 1) << std::hex << int(c.op);
        EXPECT_EQ(o->run == TwRun::Invalid, interpInvalid.count(c.op) == 1) << std::hex << int(c.op);
    }
}

TEST(TwOpcodes, NamesAreUniqueAndFindTheirOpcode) {
    std::set<std::string_view> names;
    for (int op = 0x80; op < 0x100; op++) {
        const TwOpcode* o = twopcode(uint8_t(op));
        if (!o) continue;
        EXPECT_TRUE(names.insert(o->name).second) << o->name;
        // Each name maps back to its own opcode; an unknown name or an empty one gives -1.
        EXPECT_EQ(twopcodebyname(o->name), op);
    }
    EXPECT_EQ(twopcodebyname("nosuchevent"), -1);
    EXPECT_EQ(twopcodebyname(""), -1);
}

TEST(TwOpcodes, WalksAStreamToItsEnd) {
    const std::vector<uint8_t> page = {
        0x81,                                          // clear
        0x98, 0x0E, 3, 0, 10, 0, 20, 'A', 'B', 'C',   // text
        0xA3, 20,                                      // pause
        0xFF, 0x41, 0x41,                              // end, then ignored bytes
    };
    size_t at = 0;
    int events = 0;
    for (;;) {
        // Worked walk: 0x81 takes 1 byte, 0x98 with count 3 takes 10, 0xA3 takes 2. That makes 13
        // bytes before 0xFF, and the bytes after the end marker are never examined.
        TwEvent e = tweventlength(page.data() + at, page.size() - at);
        ASSERT_NE(e.status, TwStatus::Invalid);
        ASSERT_NE(e.status, TwStatus::Truncated);
        if (e.status == TwStatus::End) break;
        at += e.length;
        events++;
    }
    EXPECT_EQ(events, 3);
    EXPECT_EQ(at, 13u);
}
