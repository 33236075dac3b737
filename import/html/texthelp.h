// Small text operations the page importers share: shortening texts with the
// user's abbreviation lists, the stored form of jockey and trainer names,
// finish positions with their margins, trip comments, the surface and grade
// words of race conditions, the completeness check of an OUTING built from a
// chart, and the filing of a processed page.
//
// All texts are byte texts ending in NUL; the importers pass upper case.
//
// Callers: the result-chart (both layouts), entries and workouts importers.
#pragma once

#include "import/html/page.h"
#include "store/records.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace importer {

// ---- Abbreviation lists -----------------------------------------------------

// The list pairs: long forms, and their short forms line by line.
constexpr const char* kEntriesLongList = "\\torvroot\\entriesexp.txt";
constexpr const char* kEntriesShortList = "\\torvroot\\entriessh.txt";
constexpr const char* kCommentsLongList = "\\torvroot\\commentsexp.txt";
constexpr const char* kCommentsShortList = "\\torvroot\\commentssh.txt";
// The first byte of a short line that deletes instead of abbreviating.
constexpr char kDeleteRule = '^';
// The byte that stands for a removed character until the gaps are closed.
constexpr char kGapByte = '*';

// Shortens text[0..length) in place with the list pair and returns the new
// length; text must hold length + 1 bytes (a NUL is put at text[length]).
// Line i of the short file is the short form of line i of the long file; the
// lists end where either file ends or at an empty long line. A short line
// "^c" instead removes each occurrence of the long line and everything after
// it up to and including the next c. Each pair in turn rewrites the text,
// whose gaps (and every '*', even one that stood there before) are then
// closed. A pair whose short line is longer than its long line is passed
// over. The two files stay open for the next call with the same names (and
// their lines are kept while the files are unchanged); other names close
// them and open the new pair; an empty long-file name, or files that cannot
// be opened, give no lists: the text is only cleaned of '*'.
int abbreviatetext(char* text, int length, const char* longfile, const char* shortfile);

// ---- Names --------------------------------------------------------------------

constexpr int kNameOrderSurnameFirst = 0;  // "SMITH JOHN A"
constexpr int kNameOrderSurnameLast = 1;   // "JOHN A SMITH"
// Words of a name kept, and characters of a word kept; the rest is dropped.
constexpr int kNameWordsMax = 10;
constexpr int kNameWordMax = 29;
// Names of one to this many words are abbreviated; longer ones leave the
// output as it was.
constexpr int kNameWordsAbbreviated = 4;

// The stored form of a jockey's or trainer's name: the surname and the
// initials of the given names ("SMITH J. A."). Words are split at blanks and
// hyphens; with more than two words a prefix ("VAN", "DE", ...) is joined to
// the next word and a suffix ("JR", "III", ...) to the word before. The
// result has at most `size` characters and a NUL (output holds size + 1
// bytes); a name of no words or of five or more leaves the output as it was.
void abbrevname(char* output, const char* name, int size, int order);

// A horse's name as the race, outing and workout keys hold it, from the
// text a page prints: the characters before the first '(', letters
// upper-cased, only A-Z, 0-9 and blanks kept (an apostrophe, a hyphen or a
// period is dropped), trailing blanks cut down to `keep` characters. Every
// page importer keys a horse by it, so one horse joins across entries,
// charts and workouts ("O'BRIEN'S DAY (IRE)" is "OBRIENS DAY").
std::string pagehorsename(const char* text, size_t keep = 0);

// ---- Margins --------------------------------------------------------------------

constexpr uint8_t kNoPosition = 128;
constexpr float kNoLengths = -999.0f;
constexpr float kHeadLengths = 0.125f;
constexpr float kNoseLengths = 0.0625f;
constexpr float kNeckLengths = 0.25f;
// Characters at the start of the text in which the separator is looked for.
constexpr int kMarginSeparatorSpan = 3;

// A finish position and its beaten margin from a cell such as "3-1 1/2" or
// "2", byte 24, "nk": the position from the leading digits (or the first
// character's code), the lengths after a '-' or the superscript mark among
// the first three characters: a fraction, "whole num/den", a word (head,
// nose, neck, dnf) or a number. "-" alone is no position and no lengths.
void parsemargin(const char* text, uint8_t& position, float& lengths);

// ---- Trip comments ----------------------------------------------------------------

// Characters of a comment field (the OUTING comment).
constexpr int kCommentBytes = 100;

// Copies one trip comment from chart text into output (size bytes, cleared):
// remarks in parentheses and tags are left out, a line end becomes a blank,
// and the comment ends after its '.' or at the end of the text. The cursor
// after the comment. A comment that fills the output is cut at its last
// whole word (the cut word becomes dots) to size - 1 characters, logged in
// "longcomments.txt" with `pagename` and the share of long comments so
// far, and the text is skipped past the comment's '.'. Without source or
// output the source comes back unchanged.
char* tripcomment(char* output, char* source, int size, const char* pagename = "");

// ---- Surface and grade words ------------------------------------------------------

// The surface code of the first surface word found in the text, the words
// tried in a fixed order (inner track and turf before plain dirt and turf):
// 'D' dirt, 'd' inner dirt, 'T' turf, 't' inner turf, 'S' synthetic, 's'
// inner synthetic or steeplechase; 0 when the text names no surface.
char surfaceword(std::string_view text);

// The grade code ("G3", "G2" or "G1") of the grade the text names as
// "GRADE 3" or "GRADE III" and so on, three tried before two before one (so
// "GRADE III" is not read as grade one); nullptr when it names none.
const char* gradeword(std::string_view text);

// ---- Distances ---------------------------------------------------------------------

// The most yards of the distance phrases (store::DISTPHRASES) held in the
// first `window` characters of the text; 0 when none is.
float phraseyards(const char* text, int window);

// Yards as a record's 16-bit field holds them (truncated); 0 for anything
// that does not fit (or is no number).
int16_t yardsfield(float yards);

// ---- OUTING check -------------------------------------------------------------------

constexpr int16_t kMaxYards = 5720;
// Below this distance the start-call position must be a place in the field.
constexpr int16_t kStartCallYards = 1760;

// 0 when the OUTING may be stored as complete, else the number of the first
// test it fails: 1 date's last digit, 2 packed date, 3 race number, 4 track
// code, 5 distance, 6 post, 7 start-call position, 9 race type, 18 surface,
// 19 field size, 20 key.
int checkouting(const store::OUTING& outing);

// ---- Filing -------------------------------------------------------------------------

constexpr const char* kRebuildFolder = "\\torvroot\\rebuild";
// Folders of the rebuild folder for unusable pages (made when a page goes there).
constexpr const char* kAbortFolder = "ABORT";
constexpr const char* kInvalidFolder = "INVALID";

// Moves the page (page.name in page.folder) into its track's folder of "\torvroot\rebuild", made when missing, or,
// with a folder name, into that folder of "\torvroot\rebuild", made when
// missing (the track's folder is made all the same). A page of the same name there is replaced in
// the one rename; in a named folder it stays, and the page takes the next
// free name "NAME-n.HTM" (n from 2). Nothing moves without a page name, for a name whose track
// letters are refused (import/trackname.h), or when the page is there
// already, nor, into its track's folder, when the stores of the page failed
// (a database write refused since importpage began it, or damage noted in
// the set): the page stays for the import to be run again. True when the
// page was moved; a failed move leaves it where it was.
bool movetorebuild(const PAGE& page, const char* folder = nullptr);

} // namespace importer
