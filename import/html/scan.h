// Scanning a page of HTML in place.
//
// The page importers hold a whole page as one text ending in NUL (the page
// reader guarantees the NUL, import/html/page.h) and walk it with a cursor,
// a pointer into the page. Nothing is parsed into a tree: the operations
// below jump to marker texts, step over tags and lines, count cells and
// items, and copy one cell into a fixed buffer in a normalised form.
//
// Rules every operation keeps:
//   - A null cursor gives a null cursor, 0 or a cleared output, so a failed
//     search can be chained without tests.
//   - No operation reads past the page's NUL. A skip that reaches it stops
//     there and returns the cursor on the NUL; the searches that can fail
//     give null (htmlfindnth, htmlnexttext, htmlnextline).
//   - Tags are '<' ... '>'; lines end in LF (a CR may stand before it).
//   - The cell copiers clear their whole output first and always leave a
//     NUL: at most size - 1 characters. In their output a..z become A..Z,
//     "&nbsp;" a blank, a "<sup>" tag the superscript mark (byte 24) and
//     "</sup>" a blank, so that 3 and a superscript 1/2 arrive as '3', byte
//     24, "1/2"; trailing blanks are cut.
//   - Two operations change the page: htmlcountitems (blanks out an item
//     that holds control bytes) and htmlrowcells (turns "</vr>" into
//     "</tr>").
//   - Counts are signed 16-bit. A count below 1 leaves the cursor where it
//     is, except in htmlnextline (the start of the next line) and
//     htmlskiplines (count 0 or any other: 1).
//
// Callers: the result-chart, entries and workouts importers, and parsemargin
// and tripcomment (import/html/texthelp.h), which read the copiers' output.
#pragma once

#include <cstdint>

namespace importer {

// The byte a "<sup>" tag becomes in copied cell text.
constexpr char kSupMark = 24;

// The cursor at the count-th occurrence of `text` (exact bytes) at or after
// the cursor; each search after the first starts one byte past the last
// occurrence. Null when an occurrence is missing.
char* htmlfindnth(char* cursor, int16_t count, const char* text);

// The cursor at the text that follows the count-th tag followed by text: at
// each '<' the tag is skipped through its '>', then blanks; the tag counts
// when the byte reached is neither CR nor '<' (an LF counts as text).
char* htmlskiptags(char* cursor, int16_t count);

// Copies the text after the cursor's blanks up to the next '<' into
// `output` (size bytes, cleared), lowering every byte from 'a' (0x61) up by
// 32; the copy is cut at size - 1 bytes. The cursor at that '<'.
char* htmltexttotag(char* output, char* cursor, int16_t size);

// The cursor at the count-th piece of text that follows a tag or a line end:
// each pass steps to the next '<' or LF, on to the next '>' or LF and one
// byte past it, again while that byte is '<', LF, CR or TAB. Null when the
// page ends first; the cursor may stand on the NUL when the page ends right
// after a tag.
char* htmlnexttext(char* cursor, int16_t count);

// The cursor at the count-th text item of the line after the cursor's line;
// null when there is no next line or when that line ends first.
char* htmlnextline(char* cursor, int16_t count);

// Count 0: the start of the next line. Count 1: the LF that ends the line
// after the cursor's line (the cursor on it).
char* htmlskiplines(char* cursor, int16_t count);

// The number of places from the cursor to the end of the line where a tag is
// followed by text. An item holding a control byte below 10 is blanked in
// the page up to the next '<'.
int16_t htmlcountitems(char* cursor);

// The number of cells ("</td" texts) from the cursor to the row's "</tr>";
// 0 when no "</tr>" follows. The first "</vr>" after the cursor becomes
// "</tr>" first.
int16_t htmlrowcells(char* cursor);

// The cell copier: skips the tag at the cursor and the blanks and control
// bytes after it, then copies up to either end text (compared over its own
// length; a null end text is not looked for). Other tags are skipped,
// commas and LFs dropped. The cursor where the copy stopped.
char* htmlcelltext(char* output, char* cursor, int16_t size, const char* end1, const char* end2);

// As htmlcelltext without the first tag skip and without end texts: bold and
// no-break tags become blanks, any other tag stops the copy, a comma becomes
// a blank.
char* htmltextnobr(char* output, char* cursor, int16_t size);

// As htmltextnobr, knowing only the superscript tags: any other tag stops.
char* htmltextsup(char* output, char* cursor, int16_t size);

} // namespace importer
