// Field points and the address table.
//
// A screen page is a stream of TWINDOW events. Some events stand for things
// the program must find again once the page is drawn: text fields it fills,
// choice boxes, links to other pages, input areas. The pre-pass buildfields()
// copies the page's drawing events to the event buffer and turns each such
// event into a compact record, a point, in the point heap of the dynamic
// buffer area, with a pointer to it in ADDRTABLE (DYNPTR->addrtable), in page
// order. The program then addresses every value on a screen as the n-th text
// point (findfield) and fills it through the setters here; drawfields() draws
// the text points that changed. printat() writes a line of status text.
//
// POINT records (BE = big-endian 16-bit, virtual units 0..10000):
//
//   type  bytes   layout                                      made from
//   0xFC  7 + n   0xFC, attribute (bits 0-6 colour, bit 7     0x98 with attribute
//                 set = drawn), width n, x BE, y BE, n chars  bit 7 set
//   0xCD  10      0xCD, x1 y1 x2 y2 BE, choice                0xCD
//   0xCE  11 + t  0xCE, x1 y1 x2 y2 BE, choice, t chars, 0    0xCE
//   0xCF  23      input area (below)                          0xCF, 0xCB
//   0xD0  3       0xD0, numeric item index BE                 0xD0, 0xD1
//   0xE6  13      0xE6, event bytes 1-12 (attribute, box,     0xE6
//                 frame width BE, target page)
//   0xE7  14 + t  0xE7, event bytes 1-12 (12 = action or      0xE7, 0xEA
//                 page code), t chars of text, 0
//   0xE8  13      as 0xE6                                     0xE8
//   0xE9  14 + t  as 0xE7                                     0xE9
//
//   0xCF: 0 type; 1 attribute; 2 kind letter ('H'/'h' horizontal, else
//   vertical); 3-10 the box, x1 and y1 one pixel in, and x2 (vertical) or y2
//   (horizontal) one pixel in; 11-12 start (x1 horizontal, y1 vertical, before
//   the pixel); 13-14 zero; 15-16 copy of 11-12; 17 the event's count byte;
//   18 count - 1; 19, 20 zero; 21 copy of 1; 22 numeric items placed in it.
//
// The choice byte of 0xCD/0xCE and byte 12 of 0xE6-0xE9 below 255 make the
// point pickable; 255 marks where the mouse is parked (gotofield).
//
// Everything here runs on the UI thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace screen {

// POINT types.
constexpr uint8_t kPtText = 0xFC;
constexpr uint8_t kPtChoice = 0xCD;
constexpr uint8_t kPtLabelChoice = 0xCE;
constexpr uint8_t kPtInput = 0xCF;
constexpr uint8_t kPtNumeric = 0xD0;
constexpr uint8_t kPtPageLink = 0xE6;
constexpr uint8_t kPtAction = 0xE7;
constexpr uint8_t kPtPageLink2 = 0xE8;
constexpr uint8_t kPtAction2 = 0xE9;

constexpr uint8_t kParked = 255;        // choice / code of the mouse-parking point
constexpr uint8_t kDrawnBit = 0x80;     // text point: drawn since last set
constexpr int kHeapLimit = 12997;       // the pre-pass stops once the heap passes this
constexpr int kPrepassChunk = 3100;     // the pre-pass draws its event buffer past this
constexpr int kFieldsChunk = 2880;      // drawfields draws its event buffer past this
constexpr int kStatusColumns = 80;      // columns of the status line (keybartext)

constexpr const char* kTableOverflow = "DYNAMIC ADDRESS TABLE OVERFLOW";
constexpr const char* kHeapOverflow = "DYNAMIC TABLES OVERFLOW...TAMBRO Abort";

// Pre-pass modes.
constexpr int kPrepassDraw = 1;         // 0, 1 and 5 draw as they go
constexpr int kPrepassPoints = 3;       // 2 and 3 build points only
constexpr int kPrepassPageStarts = 4;   // points, and copy 0x80/0x81 to the event buffer

// The field state. `pointcount` and the heap describe the page last
// pre-passed. Reset by assigning a fresh instance (and the table is in the
// dynamic buffer area, which a test makes anew).
struct FIELDSTATE {
    uint16_t pointcount = 0;   // entries of ADDRTABLE in use
    int16_t panelfirst = -1;   // first point of the side tab panel; -1 = none
    uint16_t heapused = 0;     // bytes of the point heap in use
    uint16_t itemcount = 0;    // numeric items of the page
    uint16_t savedcount = 0;   // savefieldcount(0) keeps pointcount here
    uint8_t clearfields = 0;   // setfieldtext first paints the field in clearcolour
    uint8_t clearcolour = 0;
};
extern FIELDSTATE fields;

// ---- The pre-pass ---------------------------------------------------------------

// Runs the pre-pass over `page` (size bytes, ending in 0xFF), continuing the
// event buffer at `evpos`. Returns the event buffer position after it. The
// page is read from a copy, so a drawing that re-reads the page buffer
// (a pause on the page) cannot pull it away under the walk.
size_t buildfields(const uint8_t* page, size_t size, size_t evpos, int mode);
// The pre-pass over DYNPTR->pagebuf from an empty event buffer.
void buildpagefields(int mode);

// The next point-ID event (0xDC) in the stream from `p`, or nullptr when the
// stream ends first or meets an event the scanner cannot step over.
const uint8_t* nextpointid(const uint8_t* p, size_t size);

// ---- Points ---------------------------------------------------------------------------

// The point at `index`, or nullptr when the index is not in the table.
uint8_t* pointat(int index);
// Bytes of a POINT record.
int pointbytes(const uint8_t* point);
// The box of a point that has one (0xCD, 0xCE, 0xE6-0xE9), virtual units.
bool pointbox(const uint8_t* point, uint16_t& x1, uint16_t& y1, uint16_t& x2, uint16_t& y2);
// The choice byte or byte 12 (0xCD/0xCE, 0xE6-0xE9); 255 for other points.
uint8_t pointcode(const uint8_t* point);
// The label (0xCE) or text (0xE7, 0xE9) of a point; "" for others.
const char* pointtext(const uint8_t* point);

// Index of the n-th point (from 1) of a type, -1 when there are fewer; n 0
// gives 0 when the table is not empty.
int findfield(uint8_t type, int n);
// Index of the first point of a type at or after `start`, or 0xFFFF.
int findfieldfrom(uint8_t type, int start);

// ---- Setters ---------------------------------------------------------------------------

// Copies the text into a text point up to its width, stopping at a NUL,
// 128-254 as blanks, the rest filled with `fill`; clears the drawn bit.
// Returns the width, 0 for an index that is not a text point.
int setfieldtext(int index, const char* text, char fill);

// Writes a long text (a folder's path) into `count` text points from the
// n-th (from 1) on: each takes as much as its width holds, but ends after a
// '/' rather than in the middle of a name; points left over are blanked.
// Returns false when the text did not find room in them all.
bool setfieldlines(int n, int count, std::string_view text);

// A value for setfieldvalue: an integer or a real number. The format's
// letters say how it is read (as a byte, a 16- or 32-bit integer, a float or
// a double), whatever the type handed in.
struct FIELDVALUE {
    bool real = false;
    int64_t i = 0;
    double d = 0;
    template <std::integral T>
    FIELDVALUE(T v) : i(int64_t(v)), d(double(v)) {}
    template <std::floating_point T>
    FIELDVALUE(T v) : real(true), d(double(v)) {}
};

// Formats the value with the printf format (rules in fields.cpp) and copies
// it into the text point like setfieldtext, every blank becoming `fill`.
int setfieldvalue(int index, const char* format, FIELDVALUE value, char fill);
// The formatted text alone (what setfieldvalue copies), at most `cap` - 1
// characters.
void formatfieldvalue(char* out, size_t cap, const char* format, FIELDVALUE value);

// Formats with "%x.yf" (conversion 'F') or "%x.ye" ('E'), x and y the conversion's two
// digits, into exactly 10 characters (blank padded; no NUL written); any
// other conversion gives 10 blanks.
void floatfield(float value, char* out10, const char* spec3);

// Copies a text point's characters into buf until the stop character or the
// width (NULs as blanks), at most cap - 1 of them, and ends buf with a NUL.
// Returns the count copied, 0 when the index is not a text point.
int getfieldtext(int index, char* buf, size_t cap, char stop);

// Moves a text point to pixel (x, y) of the current extents. 1, or 0 when
// not a text point.
int setfieldpos(int index, int x, int y);
// Byte 1 of a point: set (1; 0 when there is no such point) and read (0).
int setfieldattr(int index, uint8_t attr);
uint8_t fieldattr(int index);

// 0: remember pointcount and, with the side panel's points present, hide
// them (pointcount = panelfirst); 1: bring the remembered count back.
void savefieldcount(int restore);

// Draws every text point whose drawn bit is clear.
void drawfields();

// Writes a status line: text at `column` of text row `row`, colour byte
// (high nibble background, low nibble text). '^' takes no column.
void printat(const char* text, int column, int row, uint8_t colour);

// Removes leading blanks of a field of `width` characters and pads it with
// blanks; -1 when it is all blank, else the width.
int leftjustify(char* field, int width);
// Centres text in width - 1 characters and a NUL ('_' shows as a blank);
// -1 (out untouched) when the text is longer than the width. `out` holds
// `width` bytes.
int centertext(char* out, const char* text, int width);

// Writes the 12-byte frame event `opcode` for a point or event: bytes 1-11
// copied, and when byte 1 has bit 7 set it is cleared and the frame is one
// pixel wide. Returns out + 12.
uint8_t* fieldbox(uint8_t opcode, const uint8_t* pointorevent, uint8_t* out);
// Copies [from, to) to out; returns the end of the output.
uint8_t* copybytes(const uint8_t* from, const uint8_t* to, uint8_t* out);

} // namespace screen
