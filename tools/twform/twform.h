// Screen forms as text: the source language of data/forms/*.tws, its compiler
// into ".plt" forms and books of 3200-byte pages, the disassembler back to
// source, and a model of the field pre-pass that lists the points a page
// makes (the manifest) and checks the limits of the screen library.
//
// docs/forms.md describes the language for authors. In short: one statement a
// line, `#` starts a comment; the file starts with `form` or `book`, `page N`
// starts page N, and every other statement is one TWINDOW event named as in
// screen/twopcodes.h, with its operands in a fixed order.
#pragma once

#include "screen/fields.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace twform {

constexpr int kPageBytes = 3200;
// The most points one page may make: the address table has 1000 slots and the
// library reports an overflow when the 1000th is reached (it also needs a slot
// for the end sentinel), so a page keeps to 999.
constexpr int kMaxPoints = 999;
// The point heap of the pre-pass overflows once it passes this many bytes.
constexpr int kHeapBudget = screen::kHeapLimit;
// Numeric items of one page (the tables hold 200).
constexpr int kMaxNumericItems = 200;

enum class FileKind { Form, Book };

// Where a compile or a check failed: the source line (0 when none applies).
struct Error {
    int line = 0;
    std::string message;
};

// A compiled file and, for each page, the source line of each event.
struct Compiled {
    FileKind kind = FileKind::Form;
    std::vector<uint8_t> bytes;  // the file as written
    struct EventLine {
        int page;
        int offset;
        int line;
    };
    std::vector<EventLine> lines;
    int lineOf(int page, int offset) const;
};

// Compiles source text. On failure returns false with the line and reason;
// `out` is then incomplete. The compiled file also passes checkfields().
bool compile(std::string_view source, Compiled& out, Error& err);

// Turns a compiled file back into source; compiling the result gives the
// same bytes. A file whose size is a multiple of 3200 is a book, any other a
// form. Returns false (with the reason) for a file that is not a well-formed
// sequence of pages of events.
bool disassemble(const std::vector<uint8_t>& file, std::string& source, std::string& err);

// ---- The field pre-pass, modelled ------------------------------------------------

// POINT types as the pre-pass makes them (the screen library's own).
constexpr uint8_t kPtText = screen::kPtText;              // 0x98 text with attribute bit 7 set
constexpr uint8_t kPtChoice = screen::kPtChoice;          // choice box
constexpr uint8_t kPtLabelChoice = screen::kPtLabelChoice;  // labelled choice
constexpr uint8_t kPtInput = screen::kPtInput;            // input area (from 0xCF or 0xCB)
constexpr uint8_t kPtNumeric = screen::kPtNumeric;        // numeric item (from 0xD0 or 0xD1)
constexpr uint8_t kPtPageLink = screen::kPtPageLink;
constexpr uint8_t kPtAction = screen::kPtAction;          // action box (from 0xE7 or 0xEA)
constexpr uint8_t kPtPageLink2 = screen::kPtPageLink2;
constexpr uint8_t kPtAction2 = screen::kPtAction2;

struct Point {
    int index = 0;       // slot in the address table, from 0
    uint8_t type = 0;    // kPt...
    uint8_t event = 0;   // the opcode it was made from
    int attr = 0;        // attribute / colour byte of the event
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int code = -1;       // choice byte, byte 12 (page or action) or numeric index
    int width = 0;       // characters of a text point; count byte of an input area
    std::string text;    // text point characters, label, action text or file name
    int page = 0;        // page and offset of the event in the file
    int offset = 0;
};

struct PageFields {
    int page = 0;
    std::vector<Point> points;
    int heapBytes = 0;
    int numericItems = 0;
};

// Runs the pre-pass model over page `page` of a compiled file, following its
// 0xA1 continuations within the file. Returns false with the reason (and the
// page and offset of the event in `where`) when the library would overflow or
// the page cannot be walked.
bool fieldsof(const std::vector<uint8_t>& file, int page, PageFields& out, std::string& err,
              Compiled::EventLine* where = nullptr);

// Number of pages of a compiled file.
int pagecount(const std::vector<uint8_t>& file);

// The manifest: every page's points, one line each.
std::string manifest(const std::vector<uint8_t>& file, std::string_view name);

// The name of a point type as the manifest writes it ("text", "choice", ...).
std::string_view pointname(uint8_t type);

} // namespace twform
