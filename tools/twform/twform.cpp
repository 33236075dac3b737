// The form language: its grammar, the compiler and the disassembler.
#include "tools/twform/twform.h"

#include "screen/twopcodes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>

namespace twform {

using screen::kTwOpcodes;
using screen::TwOpcode;
using screen::TwRun;
using screen::TwStatus;
using screen::twopcode;
using screen::twopcodebyname;

namespace {

// ---- Grammar ----------------------------------------------------------------------

// Operand kinds. Fixed-place operands sit at `at` inside the event's fixed
// part; the variable parts (Str, Points, Hex) follow the fixed part in the
// order they are written, their counts at the places the opcode table gives.
enum class K : uint8_t {
    Color,   // a colour byte: a name of the 16 screen colours or 0-255, "+field" sets bit 7
    U8,      // a byte 0-255
    Char,    // a byte written as a character 'H' or a number
    U16,     // a big-endian word 0-65535
    X,       // a big-endian coordinate 0-10000, or cN (text column N)
    Y,       // the same, or rN (text row N)
    Fixed,   // `size` raw bytes written $hex
    FixStr,  // a text of at most `size` characters, NUL-padded
    Str,     // a counted text
    Points,  // a counted list of x y pairs
    Hex,     // counted raw bytes written $hex
};

struct Opd {
    K kind;
    // For Str, Points and Hex, at is unused: their bytes go after the fixed part. For Fixed and
    // FixStr, size is the byte count.
    uint8_t at = 0;
    uint8_t size = 0;
    bool optional = false;  // trailing operands that default to 0
};

// An event holds at most two of these parts, since encodeEvent keeps only two buffers.
constexpr bool isVariable(K k) { return k == K::Str || k == K::Points || k == K::Hex; }

using Syntax = std::vector<Opd>;

// Four coordinates as x1 y1 x2 y2 at at, at+2, at+4 and at+6; with at=2 they fill bytes 2 to 9.
void addBox(Syntax& s, uint8_t at) {
    s.push_back({K::X, at});
    s.push_back({K::Y, uint8_t(at + 2)});
    s.push_back({K::X, uint8_t(at + 4)});
    s.push_back({K::Y, uint8_t(at + 6)});
}

// The operands of every event, in the order a statement writes them.
const std::map<int, Syntax>& grammar() {
    // Built once on first use. An opcode with no entry has no grammar, and syntaxOf returns null
    // for it.
    static const std::map<int, Syntax> g = [] {
        std::map<int, Syntax> m;
        auto color = [](uint8_t at) { return Opd{K::Color, at}; };
        // These events take no operands.
        for (int op : {0x80, 0x81, 0xB4, 0xB5, 0xBB, 0xFE}) m[op] = {};
        m[0x82] = {color(1), {K::U16, 4}, {K::U16, 6}, {K::X, 8}, {K::Y, 10}, {K::Hex}};
        m[0x83] = m[0x87] = {color(1), {K::Points}};
        Syntax two = {color(1)};
        addBox(two, 2);
        m[0x84] = two;
        // A statement's order can differ from the byte order: the ellipse writes the y at 12
        // before the optional word at 10.
        Syntax ellipse = two;
        ellipse.push_back({K::Y, 12});
        ellipse.push_back({K::U16, 10, 0, true});
        m[0x85] = ellipse;
        Syntax arc = two;
        arc.push_back({K::X, 10});
        arc.push_back({K::Y, 12});
        m[0x86] = arc;
        m[0x97] = m[0x98] = m[0x99] = {color(1), {K::X, 3}, {K::Y, 5}, {K::Str}};
        m[0xA0] = {color(1)};
        m[0xA1] = m[0xA2] = m[0xA3] = {{K::U8, 1}};
        Syntax fill = {color(1)};
        addBox(fill, 2);
        m[0xAA] = fill;
        m[0xAC] = {color(1), {K::X, 2}, {K::Y, 4}};
        m[0xB2] = {{K::U8, 1}, {K::U8, 2}};
        m[0xB3] = {{K::U16, 1}, {K::U16, 3}};
        Syntax pic = {{K::U16, 1}};
        addBox(pic, 3);
        m[0xB9] = m[0xBC] = pic;
        Syntax vp;
        addBox(vp, 2);
        // The optional byte at offset 1 is written last although it is stored first.
        vp.push_back({K::U8, 1, 0, true});
        m[0xBA] = vp;
        Syntax frame = fill;
        frame.push_back({K::U16, 10});
        // The five opcodes 0xBD to 0xC1 share the box plus a word at 10.
        for (int op = 0xBD; op <= 0xC1; op++) m[op] = frame;
        m[0xC9] = m[0xDE] = {{K::Fixed, 1, 10}};
        m[0xCA] = {{K::Fixed, 1, 10}, {K::Fixed, 12, 1}, {K::Points}};
        Syntax area = fill;
        area.push_back({K::U8, 10});
        area.push_back({K::Char, 11});
        m[0xCB] = m[0xCF] = area;
        Syntax choice = fill;
        choice.push_back({K::U8, 10});
        m[0xCD] = choice;
        Syntax label = choice;
        label.push_back({K::Str});
        m[0xCE] = label;
        // The two 11-character texts come first; the optional raw bytes at 2 to 5 come last.
        m[0xD0] = m[0xD1] = {color(1), {K::FixStr, 6, 11}, {K::FixStr, 17, 11},
                             {K::Fixed, 2, 4, true}};
        Syntax sym;
        addBox(sym, 1);
        // sym13 must be copied before sym gains its word at 9. This gives 0xD2/0xD4 a word at 11
        // plus optional bytes at 9, and 0xD5/0xD6 a word at 9.
        Syntax sym13 = sym;
        sym13.push_back({K::U16, 11});
        sym13.push_back({K::Fixed, 9, 2, true});
        m[0xD2] = m[0xD4] = sym13;
        sym.push_back({K::U16, 9});
        m[0xD5] = m[0xD6] = sym;
        m[0xD3] = {{K::Fixed, 1, 9}};
        m[0xD8] = {{K::Fixed, 1, 3}};
        m[0xD9] = {{K::Fixed, 1, 7}};
        m[0xD7] = {{K::U16, 1}, {K::Points}, {K::Hex}};
        m[0xDC] = {{K::Str}, {K::Fixed, 1, 4, true}};
        m[0xDD] = {{K::Str}};
        Syntax link = frame;
        // The byte at 12 is the code fieldsof reads for link and action points.
        link.push_back({K::U8, 12});
        m[0xE6] = m[0xE8] = link;
        Syntax action = link;
        action.push_back({K::Str});
        m[0xE7] = m[0xE9] = m[0xEA] = action;
        return m;
    }();
    return g;
}

// Events the interpreter refuses have no grammar of their own: the
// disassembler shows their bytes raw after the name.
const Syntax* syntaxOf(uint8_t op) {
    auto it = grammar().find(op);
    return it == grammar().end() ? nullptr : &it->second;
}

// A name's index is its colour value, 0 to 15.
constexpr std::array<std::string_view, 16> kColorNames = {
    "black", "cyan",  "magenta", "white", "red",    "green",     "blue", "yellow",
    "gray",  "teal",  "purple",  "silver", "maroon", "darkgreen", "navy", "olive"};
constexpr std::string_view kFieldSuffix = "+field";

// Text cells to virtual units: the smallest virtual value that lands on the
// cell's first pixel in each of the three fixed screen modes (80 columns, 60
// rows; 640x480, 960x720, 1280x960).
int cellToVirtual(int n, int cells, const int (&extents)[3]) {
    // Works out, for each mode, the pixels per cell from (s+1)/cells and the cell's first pixel p,
    // then takes the least v with v*s >= p*10000-9000. The largest of the three is kept so the
    // value fits every mode. For c1: 8, 12 and 16 pixels per cell give 112, 116 and 119, so the
    // result is 119. c0 gives 0, and c80 reaches 10002 and is capped to 10000.
    int v = 0;
    for (int s : extents) {
        long p = long(n) * ((s + 1) / cells);
        long need = p * 10000 - 9000;
        long y = need <= 0 ? 0 : (need + s - 1) / s;
        if (y > v) v = int(y);
    }
    return v > 10000 ? 10000 : v;
}
constexpr int kColumns = 80;
constexpr int kRows = 60;
// Largest pixel index in each mode, so s+1 is the screen width or height.
const int kWidths[3] = {639, 959, 1279};
const int kHeights[3] = {479, 719, 959};

// ---- Lexer ------------------------------------------------------------------------------

struct Token {
    enum Type { Number, Name, String, Hexes, Character } type;
    std::string text;            // names; strings and hex bytes decoded
    long value = 0;              // numbers and characters
};

// Accepts both cases and returns -1 for a non-hex character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Splits one line into tokens; false with a reason on a malformed token.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& why) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token t{Token::String, "", 0};
            i++;
            for (;;) {
                if (i >= line.size()) return why = "a text has no closing quote", false;
                char d = line[i++];
                if (d == '"') break;
                if (d != '\\') {
                    t.text.push_back(d);
                    continue;
                }
                if (i >= line.size()) return why = "a text ends in a lone backslash", false;
                char e = line[i++];
                if (e == '\\' || e == '"') {
                    t.text.push_back(e);
                } else if (e == 'x' && i + 1 < line.size() && hexDigit(line[i]) >= 0 &&
                           hexDigit(line[i + 1]) >= 0) {
                    t.text.push_back(char(hexDigit(line[i]) * 16 + hexDigit(line[i + 1])));
                    i += 2;
                } else {
                    return why = "unknown escape in a text (use \\\\, \\\" or \\xHH)", false;
                }
            }
            out.push_back(std::move(t));
        } else if (c == '$') {
            Token t{Token::Hexes, "", 0};
            i++;
            size_t start = i;
            while (i < line.size() && hexDigit(line[i]) >= 0) i++;
            if ((i - start) % 2) return why = "a $hex operand needs two digits per byte", false;
            for (size_t k = start; k < i; k += 2)
                t.text.push_back(char(hexDigit(line[k]) * 16 + hexDigit(line[k + 1])));
            out.push_back(std::move(t));
        } else if (c == '\'') {
            if (i + 2 >= line.size() || line[i + 2] != '\'')
                return why = "a character is written 'C'", false;
            // Exactly one character between two quote marks; its value is taken unsigned, 0 to
            // 255.
            out.push_back({Token::Character, "", static_cast<unsigned char>(line[i + 1])});
            i += 3;
        } else {
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '#' && line[i] != '"')
                i++;
            std::string word(line.substr(start, i - start));
            bool digits = !word.empty();
            for (char d : word) digits = digits && std::isdigit(static_cast<unsigned char>(d));
            if (digits) {
                // At most nine digits keeps the value within a long, so stol never throws here.
                if (word.size() > 9) return why = "number " + word + " is too large", false;
                out.push_back({Token::Number, word, std::stol(word)});
            } else {
                out.push_back({Token::Name, word, 0});
            }
        }
    }
    return true;
}

// ---- Compiler -------------------------------------------------------------------------------

std::string opName(uint8_t op) { return std::string(twopcode(op)->name); }

const char* kindName(K k) {
    switch (k) {
    case K::Color: return "a colour";
    case K::U8: return "a number 0-255";
    case K::Char: return "a character or a number 0-255";
    case K::U16: return "a number 0-65535";
    case K::X: return "an x (0-10000 or cN)";
    case K::Y: return "a y (0-10000 or rN)";
    case K::Fixed: return "$hex bytes";
    case K::FixStr: return "a text";
    case K::Str: return "a text";
    case K::Points: return "x y points";
    case K::Hex: return "$hex bytes";
    }
    return "";
}

// The caller makes sure bytes at and at+1 are inside ev.
void putWord(std::vector<uint8_t>& ev, size_t at, unsigned v) {
    ev[at] = uint8_t(v >> 8);
    ev[at + 1] = uint8_t(v);
}

// Reads a coordinate token; axis 'x' takes cN, 'y' takes rN.
bool coordinate(const Token& t, char axis, int& v) {
    // Numbers are never negative, so only the upper limit needs a check.
    if (t.type == Token::Number) {
        v = int(t.value);
        return v <= 10000;
    }
    // Cell names take one to three digits, but only c0 to c80 and r0 to r60 are accepted.
    if (t.type != Token::Name || t.text.size() < 2 || t.text.size() > 4) return false;
    char c = t.text[0];
    if ((axis == 'x' && c != 'c') || (axis == 'y' && c != 'r')) return false;
    int n = 0;
    for (size_t i = 1; i < t.text.size(); i++) {
        if (!std::isdigit(static_cast<unsigned char>(t.text[i]))) return false;
        n = n * 10 + (t.text[i] - '0');
    }
    if (axis == 'x' && n <= kColumns) return v = cellToVirtual(n, kColumns, kWidths), true;
    if (axis == 'y' && n <= kRows) return v = cellToVirtual(n, kRows, kHeights), true;
    return false;
}

// Tells encodeEvent where a point list ends. An rN token passes here, but as an x it then fails
// the pair check.
bool isCoordinate(const Token& t) {
    int v;
    return coordinate(t, 'x', v) || coordinate(t, 'y', v);
}

bool colour(const Token& t, int& v) {
    if (t.type == Token::Number) {
        v = int(t.value);
        return v <= 255;
    }
    if (t.type != Token::Name) return false;
    std::string_view name = t.text;
    int high = 0;
    // The name must be longer than the suffix, so a bare "+field" is refused; "red+field" gives
    // 4|0x80 = 0x84. A number cannot take the suffix.
    if (name.size() > kFieldSuffix.size() &&
        name.substr(name.size() - kFieldSuffix.size()) == kFieldSuffix) {
        high = 0x80;
        name.remove_suffix(kFieldSuffix.size());
    }
    for (size_t i = 0; i < kColorNames.size(); i++)
        if (kColorNames[i] == name) return v = int(i) | high, true;
    return false;
}

// Builds one event from its statement. False with a reason.
bool encodeEvent(uint8_t op, const std::vector<Token>& toks, std::vector<uint8_t>& ev,
                 std::string& why) {
    const TwOpcode& info = *twopcode(op);
    const Syntax* syn = syntaxOf(op);
    if (info.run == TwRun::Invalid || !syn)
        return why = "event '" + opName(op) + "' is refused by the screen library", false;
    ev.assign(info.len.base, 0);
    ev[0] = op;
    std::vector<uint8_t> var[2];
    int nvar = 0;
    size_t ti = 1;
    for (const Opd& o : *syn) {
        if (ti >= toks.size()) {
            // A missing optional operand ends the operands; its bytes stay zero from the fill.
            if (o.optional) break;
            return why = opName(op) + ": missing " + kindName(o.kind), false;
        }
        const Token& t = toks[ti];
        auto bad = [&] {
            why = opName(op) + ": expected " + kindName(o.kind);
            return false;
        };
        int v = 0;
        switch (o.kind) {
        case K::Color:
            if (!colour(t, v)) return bad();
            ev[o.at] = uint8_t(v);
            ti++;
            break;
        case K::U8:
        case K::Char:
            // Only Char takes a 'C' token; U8 takes numbers only.
            if (t.type == Token::Character && o.kind == K::Char) v = int(t.value);
            else if (t.type == Token::Number && t.value <= 255) v = int(t.value);
            else return bad();
            ev[o.at] = uint8_t(v);
            ti++;
            break;
        case K::U16:
            if (t.type != Token::Number || t.value > 65535) return bad();
            putWord(ev, o.at, unsigned(t.value));
            ti++;
            break;
        case K::X:
        case K::Y:
            if (!coordinate(t, o.kind == K::X ? 'x' : 'y', v)) return bad();
            putWord(ev, o.at, unsigned(v));
            ti++;
            break;
        case K::Fixed:
            if (t.type != Token::Hexes) return bad();
            // Fixed needs exactly size bytes. A shorter FixStr text below keeps the zero fill as
            // padding.
            if (t.text.size() != o.size)
                return why = opName(op) + ": expected " + std::to_string(o.size) + " $hex bytes",
                       false;
            for (size_t k = 0; k < t.text.size(); k++) ev[o.at + k] = uint8_t(t.text[k]);
            ti++;
            break;
        case K::FixStr:
            if (t.type != Token::String) return bad();
            if (t.text.size() > o.size)
                return why = opName(op) + ": a text longer than " + std::to_string(o.size),
                       false;
            for (size_t k = 0; k < t.text.size(); k++) ev[o.at + k] = uint8_t(t.text[k]);
            ti++;
            break;
        case K::Str:
        case K::Hex: {
            if (t.type != (o.kind == K::Str ? Token::String : Token::Hexes)) return bad();
            var[nvar++].assign(t.text.begin(), t.text.end());
            ti++;
            break;
        }
        case K::Points: {
            std::vector<uint8_t>& pts = var[nvar++];
            // Pairs are taken while the current token is a coordinate and another token follows.
            // "10 20 30" takes (10,20), and then the lone 30 fails the test below. An empty list
            // is allowed and counts 0.
            while (ti + 1 < toks.size() && isCoordinate(toks[ti])) {
                int x, y;
                if (!coordinate(toks[ti], 'x', x) || !coordinate(toks[ti + 1], 'y', y))
                    return why = opName(op) + ": points are x y pairs", false;
                for (int w : {x, y}) {
                    pts.push_back(uint8_t(w >> 8));
                    pts.push_back(uint8_t(w));
                }
                ti += 2;
            }
            if (ti < toks.size() && isCoordinate(toks[ti]))
                return why = opName(op) + ": points are x y pairs", false;
            break;
        }
        }
    }
    if (ti < toks.size()) return why = opName(op) + ": too many operands", false;
    // Counts of the variable parts, at the places the opcode table gives.
    const screen::TwLength& l = info.len;
    for (int k = 0; k < nvar; k++) {
        unsigned at = k == 0 ? l.countAt : l.count2At;
        unsigned mul = k == 0 ? l.countMul : l.count2Mul;
        // Only the first count may be a 16-bit word, when countWide is 2, which raises its limit
        // to 65535. With a multiplier of 4, 12 bytes give a count of 3, and 10 bytes fail.
        unsigned max = (k == 0 && l.countWide == 2) ? 65535 : 255;
        size_t n = var[k].size();
        if (n % mul) return why = opName(op) + ": bytes come in groups of " + std::to_string(mul), false;
        if (n / mul > max)
            return why = opName(op) + ": more than " + std::to_string(max) + " items", false;
        if (k == 0 && l.countWide == 2) putWord(ev, at, unsigned(n / mul));
        else ev[at] = uint8_t(n / mul);
    }
    for (int k = 0; k < nvar; k++) ev.insert(ev.end(), var[k].begin(), var[k].end());
    // If the grammar and the opcode table disagree, the measured length differs from the built one
    // and the event is refused.
    screen::TwEvent e = screen::tweventlength(ev.data(), ev.size());
    if (e.status != TwStatus::Ok || e.length != ev.size())
        return why = opName(op) + ": the event does not measure as written", false;
    return true;
}

struct PageBuild {
    int number = 0;
    // trailers are (offset, bytes) pairs placed after the end byte. lastLine is the page's latest
    // source line, where page-level errors are reported.
    std::vector<uint8_t> stream;   // events, without the end byte
    std::vector<std::pair<int, std::vector<uint8_t>>> trailers;
    int lastLine = 0;
    std::vector<uint8_t> bytes;    // the finished page, unpadded
};

// Appends the end byte, then each trailer in order, zero-filling any gap. With 100 event bytes the
// end byte puts the length at 101: a trailer at 100 fails, one at 101 follows directly, and one at
// 200 comes after 99 zeros.
bool finishPage(PageBuild& pb, Error& err) {
    pb.bytes = pb.stream;
    pb.bytes.push_back(screen::kTwEnd);
    for (const auto& [at, data] : pb.trailers) {
        if (size_t(at) < pb.bytes.size()) {
            err.message = "trailer at " + std::to_string(at) + " overlaps the events or an " +
                          "earlier trailer of page " + std::to_string(pb.number);
            return false;
        }
        pb.bytes.resize(size_t(at), 0);
        pb.bytes.insert(pb.bytes.end(), data.begin(), data.end());
    }
    return true;
}

} // namespace

// A linear scan; it returns 0 when no event recorded by compile starts at that page and offset.
int Compiled::lineOf(int page, int offset) const {
    for (const auto& l : lines)
        if (l.page == page && l.offset == offset) return l.line;
    return 0;
}

// Reads the source line by line. The kind statement must come first, then page, trailer and event
// statements. Afterwards every page is finished and laid out into out.bytes, and the laid-out file
// is checked with fieldsof. On failure err has the line and reason, and out may hold partial
// results.
bool compile(std::string_view source, Compiled& out, Error& err) {
    out = Compiled{};
    err = Error{};
    bool haveKind = false;
    std::vector<PageBuild> pages;
    int lineNo = 0;
    size_t pos = 0;
    auto fail = [&](std::string msg) {
        err.line = lineNo;
        err.message = std::move(msg);
        return false;
    };
    // The <= also handles a last line with no newline; a trailing newline only adds an empty line.
    while (pos <= source.size()) {
        size_t nl = source.find('\n', pos);
        if (nl == std::string_view::npos) nl = source.size();
        std::string_view line = source.substr(pos, nl - pos);
        pos = nl + 1;
        lineNo++;
        std::vector<Token> toks;
        std::string why;
        if (!tokenize(line, toks, why)) return fail(why);
        if (toks.empty()) continue;
        if (toks[0].type != Token::Name) return fail("a statement starts with its name");
        const std::string& word = toks[0].text;
        if (word == "form" || word == "book") {
            if (haveKind || !pages.empty()) return fail("'" + word + "' must be the first statement");
            if (toks.size() != 1) return fail(word + " takes no operands");
            out.kind = word == "form" ? FileKind::Form : FileKind::Book;
            haveKind = true;
            continue;
        }
        if (!haveKind) return fail("the source must start with 'form' or 'book'");
        if (word == "page") {
            if (toks.size() != 2 || toks[1].type != Token::Number || toks[1].value < 1 ||
                toks[1].value > 255)
                return fail("page takes a page number 1-255");
            int n = int(toks[1].value);
            int prev = pages.empty() ? 0 : pages.back().number;
            // Form pages must run 1, 2, 3 and so on; book pages only need to increase, and any gap
            // becomes an empty page.
            if (out.kind == FileKind::Form && n != prev + 1)
                return fail("the pages of a form are numbered 1, 2, 3... in order");
            if (n <= prev) return fail("pages must be numbered in increasing order");
            pages.push_back(PageBuild{});
            pages.back().number = n;
            pages.back().lastLine = lineNo;
            continue;
        }
        if (pages.empty()) return fail("a 'page' statement must come before the first event");
        PageBuild& pb = pages.back();
        if (word == "trailer") {
            if (toks.size() != 3 || toks[1].type != Token::Number || toks[2].type != Token::Hexes)
                return fail("trailer takes an offset and $hex bytes");
            long at = toks[1].value;
            // Each trailer must start at or after the end of the one before; after 16 bytes at
            // 3000, the next may start at 3016.
            if (!pb.trailers.empty() &&
                at < pb.trailers.back().first + long(pb.trailers.back().second.size()))
                return fail("trailers must not overlap and must come in order");
            if (at + long(toks[2].text.size()) > kPageBytes)
                return fail("a trailer must end within the page's 3200 bytes");
            pb.trailers.push_back({int(at), std::vector<uint8_t>(toks[2].text.begin(),
                                                                 toks[2].text.end())});
            pb.lastLine = lineNo;
            continue;
        }
        int op = twopcodebyname(word);
        if (op < 0) return fail("unknown statement '" + word + "'");
        if (op == screen::kTwEnd) return fail("'end' is written by the compiler after each page");
        if (!pb.trailers.empty()) return fail("events must come before the page's trailers");
        std::vector<uint8_t> ev;
        if (!encodeEvent(uint8_t(op), toks, ev, why)) return fail(why);
        // The +1 leaves room for the end byte that finishPage adds.
        if (pb.stream.size() + ev.size() + 1 > size_t(kPageBytes))
            return fail("page " + std::to_string(pb.number) +
                        " is full: its events and end byte pass 3200 bytes");
        // Records the event's offset in its page, the same offset fieldsof later reports through
        // where.
        out.lines.push_back({pb.number, int(pb.stream.size()), lineNo});
        pb.stream.insert(pb.stream.end(), ev.begin(), ev.end());
        pb.lastLine = lineNo;
    }
    if (!haveKind) return fail("the source must start with 'form' or 'book'");
    if (pages.empty()) return fail("the source has no pages");
    for (PageBuild& pb : pages) {
        if (!finishPage(pb, err)) {
            err.line = pb.lastLine;
            return false;
        }
    }
    // Lay the pages out: page n at (n - 1) * 3200. Book pages and every page
    // of a form but its last are padded to 3200; a missing book page is an
    // empty page.
    int last = pages.back().number;
    size_t next = 0;
    for (int n = 1; n <= last; n++) {
        std::vector<uint8_t> bytes = {screen::kTwEnd};
        // A missing book page is just an end byte, zero-padded below; errors on it fall back to
        // the last page's line.
        int lastLine = pages.back().lastLine;
        if (next < pages.size() && pages[next].number == n) {
            bytes = pages[next].bytes;
            lastLine = pages[next].lastLine;
            next++;
        }
        bool shortPage = out.kind == FileKind::Form && n == last;
        // disassemble and manifest call a file a book when its size is a whole number of pages, so
        // the unpadded last page must stay shorter.
        if (shortPage && bytes.size() >= size_t(kPageBytes)) {
            err.line = lastLine;
            err.message = "the last page of a form must be shorter than 3200 bytes, or the "
                          "library shows it as a book page";
            return false;
        }
        if (!shortPage) bytes.resize(kPageBytes, 0);
        out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
    }
    // The limits of the field pre-pass, page by page.
    for (const PageBuild& pb : pages) {
        PageFields f;
        std::string why;
        Compiled::EventLine where{0, 0, 0};
        if (!fieldsof(out.bytes, pb.number, f, why, &where)) {
            err.line = out.lineOf(where.page, where.offset);
            // Falls back to the page's last line when no event starts at the reported place.
            if (!err.line) err.line = pb.lastLine;
            err.message = why;
            return false;
        }
    }
    return true;
}

// ---- Disassembler --------------------------------------------------------------------------

namespace {

// Lowercase, two digits per byte; zero bytes give a bare "$", which tokenize reads back as empty.
void hexText(std::string& out, const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    out.push_back('$');
    for (size_t i = 0; i < n; i++) {
        out.push_back(d[p[i] >> 4]);
        out.push_back(d[p[i] & 15]);
    }
}

// The \xHH escapes match the ones tokenize decodes, so the text reads back to the same bytes.
void quoted(std::string& out, const uint8_t* p, size_t n) {
    out.push_back('"');
    for (size_t i = 0; i < n; i++) {
        uint8_t c = p[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out.push_back(char(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    out.push_back('"');
}

unsigned word(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }

// One operand as text (without the leading blank).
std::string operandText(const Opd& o, const uint8_t* ev) {
    std::string s;
    switch (o.kind) {
    case K::Color: {
        uint8_t v = ev[o.at];
        if ((v & 0x7F) < 16) {
            s = kColorNames[v & 0x7F];
            if (v & 0x80) s += kFieldSuffix;
        } else {
            s = std::to_string(v);
        }
        break;
    }
    case K::U8: s = std::to_string(ev[o.at]); break;
    case K::Char:
        if (std::isalnum(ev[o.at])) s = std::string("'") + char(ev[o.at]) + "'";
        else s = std::to_string(ev[o.at]);
        break;
    case K::U16:
    case K::X:
    case K::Y: s = std::to_string(word(ev + o.at)); break;
    case K::Fixed: hexText(s, ev + o.at, o.size); break;
    case K::FixStr: {
        size_t n = o.size;
        while (n > 0 && ev[o.at + n - 1] == 0) n--;
        quoted(s, ev + o.at, n);
        break;
    }
    case K::Str:
    case K::Hex:
    case K::Points: break;  // handled by the caller, which knows the counts
    }
    return s;
}

bool isZero(const Opd& o, const uint8_t* ev) {
    // The number of bytes tested is the operand's width: size for Fixed, 2 for U16, 1 otherwise.
    size_t n = o.kind == K::Fixed ? o.size : (o.kind == K::U16 ? 2 : 1);
    for (size_t i = 0; i < n; i++)
        if (ev[o.at + i]) return false;
    return true;
}

// Writes one event as a statement. A refused event shows its name and then its raw bytes.
// Otherwise the fixed operands print in grammar order, and the variable parts are read from
// ev+base in turn, with counts taken as encodeEvent writes them.
void eventText(std::string& out, const uint8_t* ev, size_t len) {
    uint8_t op = ev[0];
    const TwOpcode& info = *twopcode(op);
    out += info.name;
    const Syntax* syn = syntaxOf(op);
    if (info.run == TwRun::Invalid || !syn) {
        out.push_back(' ');
        hexText(out, ev + 1, len - 1);
        out.push_back('\n');
        return;
    }
    // Trailing optional operands that are zero are left out.
    size_t keep = syn->size();
    while (keep > 0 && (*syn)[keep - 1].optional && isZero((*syn)[keep - 1], ev)) keep--;
    const screen::TwLength& l = info.len;
    const uint8_t* var = ev + l.base;
    int nvar = 0;
    for (size_t i = 0; i < keep; i++) {
        const Opd& o = (*syn)[i];
        if (!isVariable(o.kind)) {
            out.push_back(' ');
            out += operandText(o, ev);
            continue;
        }
        unsigned count = nvar == 0 ? (l.countWide == 2 ? word(ev + l.countAt) : ev[l.countAt])
                                   : ev[l.count2At];
        unsigned bytes = count * (nvar == 0 ? l.countMul : l.count2Mul);
        nvar++;
        if (o.kind == K::Points) {
            // Each point word prints alone, so x and y alternate.
            for (unsigned k = 0; k < bytes; k += 2) out += " " + std::to_string(word(var + k));
        } else if (o.kind == K::Str) {
            out.push_back(' ');
            quoted(out, var, bytes);
        } else {
            out.push_back(' ');
            hexText(out, var, bytes);
        }
        var += bytes;
    }
    out.push_back('\n');
}

constexpr size_t kTrailerChunk = 32;

// Splits the range into statements of at most 32 bytes at rising offsets: 70 bytes give 32, 32 and
// 6.
void trailerText(std::string& out, const uint8_t* page, size_t from, size_t to) {
    for (size_t at = from; at < to; at += kTrailerChunk) {
        size_t n = std::min(kTrailerChunk, to - at);
        out += "trailer " + std::to_string(at) + " ";
        hexText(out, page + at, n);
        out.push_back('\n');
    }
}

// Matches what compile writes for a missing book page: an end byte followed only by zeros.
bool emptyPage(const uint8_t* p, size_t n) {
    if (n == 0 || p[0] != screen::kTwEnd) return false;
    for (size_t i = 1; i < n; i++)
        if (p[i]) return false;
    return true;
}

} // namespace

int pagecount(const std::vector<uint8_t>& file) {
    // Rounds up, so 3201 bytes make 2 pages and an empty file makes 0.
    return int((file.size() + kPageBytes - 1) / kPageBytes);
}

// Turns a file back into source that compile accepts: the kind line, then each page's events, then
// trailers for the bytes after the end byte. The kind uses the same size test as compile, and the
// 255-page limit matches compile's page numbers.
bool disassemble(const std::vector<uint8_t>& file, std::string& source, std::string& err) {
    source.clear();
    if (file.empty()) return err = "the file is empty", false;
    bool book = file.size() % kPageBytes == 0;
    int pages = pagecount(file);
    if (pages > 255) return err = "the file has more than 255 pages", false;
    source += book ? "book\n" : "form\n";
    for (int n = 1; n <= pages; n++) {
        size_t start = size_t(n - 1) * kPageBytes;
        size_t size = std::min(file.size() - start, size_t(kPageBytes));
        const uint8_t* p = file.data() + start;
        // The last book page is always written, even when empty, so the page count survives a new
        // compile.
        if (book && n < pages && emptyPage(p, size)) continue;
        source += "\npage " + std::to_string(n) + "\n";
        size_t off = 0;
        for (;;) {
            screen::TwEvent e = screen::tweventlength(p + off, size - off);
            std::string where = "page " + std::to_string(n) + ", offset " + std::to_string(off);
            if (e.status == TwStatus::Invalid)
                return err = where + ": byte " + std::to_string(p[off]) + " is not an event",
                       false;
            if (e.status == TwStatus::Truncated)
                return err = where + ": the event runs past the end of the page", false;
            if (e.status == TwStatus::End) break;
            eventText(source, p + off, e.length);
            off += e.length;
        }
        off++;  // the end byte
        // Bytes after the end: runs of non-zero bytes, and on a short last
        // page everything up to the end of the file.
        size_t i = off;
        while (i < size) {
            if (!p[i]) {
                i++;
                continue;
            }
            size_t j = i;
            size_t zeros = 0;
            // A run ends after 32 zeros in a row or at the page end, and its trailing zeros are
            // cut. Shorter zero gaps stay inside: 5 non-zero bytes, 10 zeros and 3 non-zero bytes
            // make one 18-byte trailer.
            while (j < size && zeros < kTrailerChunk) {
                zeros = p[j] ? 0 : zeros + 1;
                j++;
            }
            size_t end = j - zeros;
            trailerText(source, p, i, end);
            i = end;
        }
        // A short form page is not padded by compile, so zeros at its end would be lost. Writing
        // them as a trailer keeps the page length: a 500-byte page ending in 20 zeros gets a
        // trailer at 480.
        if (!book && n == pages && size > off && p[size - 1] == 0) {
            size_t from = size;
            while (from > off && p[from - 1] == 0) from--;
            trailerText(source, p, from, size);
        }
    }
    return true;
}

} // namespace twform
