// The TWINDOW opcode table: every event's name, its length rule and how the
// interpreter, the scanner and the field pre-pass treat it. The interpreter,
// the scanner, the pre-pass, the form compiler and the disassembler all read
// this one table.
//
// A stream is a run of events, each an opcode byte 0x80-0xFE followed by its
// operands, ended by 0xFF. bN below is the byte at offset N of an event (b0 is
// the opcode). An event's length is
//
//     base + mul1 * count1 + mul2 * count2
//
// where each count, when the rule has one, is the byte at a fixed offset of
// the event, or the big-endian 16-bit word at that offset:
//
//   opcode          bytes                      count
//   0x82            12 + (b2*256 + b3)         code bytes
//   0x83, 0x87      3 + 4*b2                   points
//   0x97-0x99       7 + b2                     characters
//   0xA4            3 + b2
//   0xB6            11 + b2
//   0xCA            13 + 4*b11                 points
//   0xCE            12 + b11                   label characters
//   0xD7            5 + 4*b4 + 2*b3            points, colour pairs
//   0xDC            6 + b5                     identifier characters
//   0xDD            2 + b1
//   0xE7, 0xE9, 0xEA 14 + b13                  text or file-name characters
//   every other known opcode has a fixed length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace screen {

constexpr uint8_t kTwEnd = 0xFF;      // ends a stream
constexpr uint8_t kTwFirstOp = 0x80;  // bytes below this are never opcodes

// What the interpreter does with an event.
enum class TwRun : uint8_t {
    Invalid,  // not an event for the interpreter: the stream stops with an error
    Draw,     // the interpreter acts on it (drawing, state, chaining, pause)
    Skip,     // the interpreter steps over it (field, point and book events)
    End,      // 0xFF
};

// Flags of an opcode.
constexpr uint8_t kTwScan = 1;     // the scanner (findtwevent) can step over it
constexpr uint8_t kTwPrepass = 2;  // the field pre-pass (buildfields) knows it

// The length rule of an opcode (see the table at the top).
struct TwLength {
    uint8_t base = 0;      // fixed bytes, opcode included
    uint8_t countAt = 0;   // offset of the first count; 0 = fixed length
    uint8_t countWide = 1; // 1: the count is a byte; 2: a big-endian word
    uint8_t countMul = 0;  // bytes per unit of the first count
    uint8_t count2At = 0;  // offset of the second count (a byte); 0 = none
    uint8_t count2Mul = 0;
    // Bytes that must be present before the length can be known.
    constexpr unsigned header() const {
        unsigned need = 1;
        if (countAt) need = unsigned(countAt) + countWide;
        if (count2At && unsigned(count2At) + 1 > need) need = unsigned(count2At) + 1;
        return need;
    }
    constexpr bool fixed() const { return countAt == 0; }
};

struct TwOpcode {
    std::string_view name;  // mnemonic; also the statement keyword of form sources
    TwLength len;
    TwRun run = TwRun::Invalid;
    uint8_t flags = 0;
    constexpr bool known() const { return !name.empty(); }
};

namespace twdetail {

constexpr TwOpcode fixed(std::string_view name, uint8_t bytes, TwRun run, uint8_t flags) {
    TwOpcode o;
    o.name = name;
    o.len.base = bytes;
    o.run = run;
    o.flags = flags;
    return o;
}

// base + mul * (byte or word at `at`)
constexpr TwOpcode counted(std::string_view name, uint8_t base, uint8_t at, uint8_t mul,
                           TwRun run, uint8_t flags, uint8_t wide = 1) {
    TwOpcode o = fixed(name, base, run, flags);
    o.len.countAt = at;
    o.len.countMul = mul;
    o.len.countWide = wide;
    return o;
}

constexpr uint8_t kSP = kTwScan | kTwPrepass;
constexpr uint8_t kS = kTwScan;

constexpr std::array<TwOpcode, 128> makeTable() {
    std::array<TwOpcode, 128> t{};
    auto set = [&t](uint8_t op, TwOpcode o) { t[op - kTwFirstOp] = o; };
    using R = TwRun;
    set(0x80, fixed("fontreset", 1, R::Draw, kSP));
    set(0x81, fixed("clear", 1, R::Draw, kSP));
    set(0x82, counted("stroke", 12, 2, 1, R::Draw, kSP, 2));
    set(0x83, counted("polyline", 3, 2, 4, R::Draw, kSP));
    set(0x84, fixed("circle", 10, R::Draw, kSP));
    set(0x85, fixed("ellipse", 14, R::Draw, kSP));
    set(0x86, fixed("arc", 14, R::Draw, kSP));
    set(0x87, counted("dashline", 3, 2, 4, R::Draw, kSP));
    set(0x97, counted("fixedtext", 7, 2, 1, R::Draw, kSP));
    set(0x98, counted("text", 7, 2, 1, R::Draw, kSP));
    set(0x99, counted("fonttext", 7, 2, 1, R::Draw, kSP));
    set(0xA0, fixed("colornote", 2, R::Skip, kSP));
    set(0xA1, fixed("continue", 2, R::Draw, kSP));
    set(0xA2, fixed("chain", 2, R::Draw, kSP));
    set(0xA3, fixed("pause", 2, R::Draw, kSP));
    set(0xA4, counted("reserveda4", 3, 2, 1, R::Invalid, kSP));
    set(0xA5, fixed("reserveda5", 3, R::Invalid, kSP));
    set(0xA6, fixed("reserveda6", 3, R::Invalid, kSP));
    set(0xA7, fixed("reserveda7", 3, R::Invalid, kSP));
    set(0xA8, fixed("reserveda8", 2, R::Invalid, kSP));
    set(0xAA, fixed("fillrect", 10, R::Draw, kSP));
    set(0xAC, fixed("floodfill", 6, R::Draw, kSP));
    set(0xAE, fixed("reservedae", 14, R::Invalid, kSP));
    set(0xAF, fixed("reservedaf", 2, R::Invalid, kSP));
    set(0xB0, fixed("reservedb0", 15, R::Invalid, kSP));
    set(0xB1, fixed("reservedb1", 10, R::Invalid, kS));
    set(0xB2, fixed("textscale", 3, R::Draw, kSP));
    set(0xB3, fixed("textcells", 5, R::Draw, kSP));
    set(0xB4, fixed("opaque", 1, R::Draw, kSP));
    set(0xB5, fixed("transparent", 1, R::Draw, kSP));
    set(0xB6, counted("reservedb6", 11, 2, 1, R::Invalid, kSP));
    set(0xB7, fixed("reservedb7", 2, R::Invalid, kSP));
    set(0xB9, fixed("picture", 11, R::Draw, kSP));
    set(0xBA, fixed("viewport", 10, R::Draw, 0));
    set(0xBB, fixed("viewportoff", 1, R::Draw, 0));
    set(0xBC, fixed("xorpicture", 11, R::Draw, kSP));
    set(0xBD, fixed("frame", 12, R::Draw, kSP));
    set(0xBE, fixed("raisedframe", 12, R::Draw, kSP));
    set(0xBF, fixed("sunkenframe", 12, R::Draw, kSP));
    set(0xC0, fixed("shadowframe", 12, R::Draw, kSP));
    set(0xC1, fixed("shadowframelt", 12, R::Draw, kSP));
    set(0xC9, fixed("bookitem", 11, R::Skip, kS));
    set(0xCA, counted("pointlist", 13, 11, 4, R::Skip, kS));
    set(0xCB, fixed("rectangle", 12, R::Draw, kSP));
    set(0xCC, fixed("reservedcc", 22, R::Invalid, kS));
    set(0xCD, fixed("choice", 11, R::Skip, kSP));
    set(0xCE, counted("labelchoice", 12, 11, 1, R::Skip, kSP));
    set(0xCF, fixed("inputarea", 12, R::Draw, kSP));
    set(0xD0, fixed("numeric", 28, R::Skip, kSP));
    set(0xD1, fixed("numeric2", 28, R::Skip, kSP));
    set(0xD2, fixed("symbol", 13, R::Draw, kS));
    set(0xD3, fixed("skipd3", 10, R::Skip, kS));
    set(0xD4, fixed("symbol2", 13, R::Draw, kS));
    set(0xD5, fixed("symbolbox", 11, R::Draw, kS));
    set(0xD6, fixed("symbolbox2", 11, R::Draw, kS));
    {
        TwOpcode o = counted("segments", 5, 4, 4, R::Draw, kS);
        o.len.count2At = 3;
        o.len.count2Mul = 2;
        set(0xD7, o);
    }
    set(0xD8, fixed("skipd8", 4, R::Skip, kS));
    set(0xD9, fixed("skipd9", 8, R::Skip, kS));
    set(0xDC, counted("pointid", 6, 5, 1, R::Skip, kS));
    set(0xDD, counted("remark", 2, 1, 1, R::Skip, kS));
    set(0xDE, fixed("bookitem2", 11, R::Skip, kS));
    set(0xE6, fixed("pagelink", 13, R::Skip, kSP));
    set(0xE7, counted("action", 14, 13, 1, R::Draw, kSP));
    set(0xE8, fixed("pagelink2", 13, R::Skip, kSP));
    set(0xE9, counted("action2", 14, 13, 1, R::Skip, kSP));
    set(0xEA, counted("bitmap", 14, 13, 1, R::Draw, kSP));
    set(0xFE, fixed("nop", 1, R::Skip, kSP));
    set(0xFF, fixed("end", 1, R::End, kSP));
    return t;
}

} // namespace twdetail

// Every opcode 0x80-0xFF, indexed by opcode - 0x80; unknown ones have an
// empty name and run Invalid.
inline constexpr std::array<TwOpcode, 128> kTwOpcodes = twdetail::makeTable();

// The entry of a byte, or nullptr when the byte is not a known opcode (below
// 0x80, or one of the gaps of the table).
const TwOpcode* twopcode(uint8_t op);
// The opcode named `name` (exact, lower case), or -1.
int twopcodebyname(std::string_view name);

// The outcome of measuring the event at a given byte.
enum class TwStatus : uint8_t {
    Ok,         // a whole event of `length` bytes lies within the page
    End,        // 0xFF: the stream ends here (length 1)
    Invalid,    // a byte below 0x80 or an unknown opcode (length 0)
    Truncated,  // the event runs past the end of the page; `length` is what it
                // needs, or 0 when even its count bytes are cut off
};

struct TwEvent {
    TwStatus status = TwStatus::Invalid;
    uint32_t length = 0;
};

// Measures the event at p, reading no byte at or past p + avail (avail is
// what is left of the page from p on). Never reads past the page: an event
// whose count or body would cross the end is reported as Truncated.
TwEvent tweventlength(const uint8_t* p, size_t avail);

} // namespace screen
