/*
 * Looks up entries of the opcode table and measures the event at a byte against what is left of
 * its page. Compile-time checks confirm that only the listed gaps are unknown and that each known
 * opcode's count bytes lie inside its fixed part.
 */
#include "screen/twopcodes.h"

namespace screen {

namespace {

constexpr const TwOpcode& entry(uint8_t op) { return kTwOpcodes[op - kTwFirstOp]; }

// The table's shape, checked once at compile time: every gap is unknown and
// every opcode's header fits inside its own fixed part.
constexpr bool tableIsSound() {
    // The ranges expected to have no entry; with the count of known opcodes they must add up to
    // all 128 slots.
    constexpr uint8_t gaps[][2] = {{0x88, 0x96}, {0x9A, 0x9F}, {0xA9, 0xA9}, {0xAB, 0xAB},
                                   {0xAD, 0xAD}, {0xB8, 0xB8}, {0xC2, 0xC8}, {0xDA, 0xDB},
                                   {0xDF, 0xE5}, {0xEB, 0xFD}};
    int unknown = 0;
    for (const auto& g : gaps)
        for (int op = g[0]; op <= g[1]; op++) {
            if (entry(uint8_t(op)).known()) return false;
            unknown++;
        }
    int known = 0;
    for (const auto& o : kTwOpcodes) {
        if (!o.known()) continue;
        known++;
        // A zero base would give a zero-length event, and a header past the base would put count
        // bytes outside the fixed part.
        if (o.len.base == 0 || o.len.header() > o.len.base) return false;
    }
    return known + unknown == 128;
}
static_assert(tableIsSound());
static_assert(entry(0xCE).len.base == 12 && entry(0xCE).len.countAt == 11);
static_assert(entry(0xD0).len.base == 28 && entry(0xE6).len.base == 13);

} // namespace

const TwOpcode* twopcode(uint8_t op) {
    // Bytes below 0x80 would index before the table.
    if (op < kTwFirstOp) return nullptr;
    const TwOpcode& o = entry(op);
    return o.known() ? &o : nullptr;
}

int twopcodebyname(std::string_view name) {
    for (int i = 0; i < 128; i++)
        if (kTwOpcodes[size_t(i)].known() && kTwOpcodes[size_t(i)].name == name)
            return kTwFirstOp + i;
    return -1;
}

TwEvent tweventlength(const uint8_t* p, size_t avail) {
    if (avail == 0) return {TwStatus::Truncated, 0};
    const TwOpcode* o = twopcode(p[0]);
    if (!o) return {TwStatus::Invalid, 0};
    if (o->run == TwRun::End) return {TwStatus::End, 1};
    const TwLength& l = o->len;
    // The count bytes are read only after this check, so they always lie inside avail. Example:
    // 0xCE with avail 20 and b11 = 10 gives 12 + 10 = 22 > 20, so Truncated with length 22.
    if (l.header() > avail) return {TwStatus::Truncated, 0};
    uint32_t n = l.base;
    if (l.countAt) {
        uint32_t count = p[l.countAt];
        // A wide count is big-endian: 0x82 with b2 = 1 and b3 = 4 counts 260, so 272 bytes.
        if (l.countWide == 2) count = count << 8 | p[l.countAt + 1];
        n += count * l.countMul;
    }
    if (l.count2At) n += uint32_t(p[l.count2At]) * l.count2Mul;
    if (n > avail) return {TwStatus::Truncated, n};
    return {TwStatus::Ok, n};
}

} // namespace screen
