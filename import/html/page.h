// The page reader of the importers, and the text shift pages are stored
// under.
//
// Vendor pages are kept on disk either plain or shifted: every byte plus 16
// (modulo 256), which the downloads apply before they write a page. An
// importer reads a page whole into its page buffer with readpage(), which
// gives back plain text ending in NUL and turns a shifted page on disk into
// a plain one:
//
//   page on disk                          buffer     disk afterwards
//   holds "<html" (any case)              as read    as it was
//   no "<html", unshifted text holds it   unshifted  the unshifted page, written
//                                                    through a temporary file
//                                                    renamed over the page
//   no "<html" either way (a plain page   as read    as it was
//   that lacks it, a cut-off download,
//   a file that is no page at all)
//
// Workout pages are tested for "html" instead of "<html". A page cut at the
// buffer's size is unshifted in the buffer but left on disk as it is, so no
// byte of it is lost.
//
// Callers: the result-chart, entries and workouts importers and the
// line-chart cutter (readpage); the downloads and the settings reader
// (shifttext, unshifttext).
#pragma once

#include "import/trackname.h"

#include <cstdint>
#include <string>

namespace importer {

// One page to import, as its caller describes it. Made once per page
// (describepage, import/html/importpage.h) and handed, const, with the
// page's text to the importer; it lives for the import of that one page.
// Tests make one with describepage, or fill the fields themselves.
struct PAGE {
    std::string folder;    // the folder it lies in (logical path; "" none)
    std::string name;      // its file name
    std::string path;      // pagepath(folder, name): what log lines name
    PAGETRACK track;       // track letters, key code and date of the name
    bool named = false;    // the name gave a track and a date
    std::string cardpath;  // the card file its races go to ("" none)
};

// Bytes of a page buffer; a page is read as record 1 of this size.
constexpr int32_t kPageBytes = 600000;
// What a page holds when it is stored plain.
constexpr const char* kPageMarker = "<html";
constexpr const char* kWorkoutPageMarker = "html";
// Ending of the temporary file a plain page is written to before it
// replaces the shifted one.
constexpr const char* kPlainPageSuffix = ".plain";

// Adds 16 to every byte of the text up to its NUL (which stays), in place.
// A byte 0xF0 becomes 0, so the shifted text ends there.
void shifttext(char* text);
// Subtracts 16 from every byte of the text up to its first NUL, in place.
void unshifttext(char* text);

// Reads the page "<folder>\<name>" into `page` (kPageBytes bytes) as above,
// zeroing the buffer behind the text; the name may be held in `page` itself.
// `marker` is kPageMarker, or kWorkoutPageMarker for workout pages (each in
// lower case). The page's length (at most
// kPageBytes - 1: a longer page is cut, and the cut is logged in the import
// log), or -1 when the page cannot be read or the name is no name of one
// file (empty, ".", "..", or holding a separator or a control character;
// platform::listableName): nothing is logged, the buffer is cleared.
int32_t readpage(char* page, const char* folder, const char* name, const char* marker);

// How many times readpage has read a page from disk since the program
// started (tests check that one import reads its page once).
int64_t pagereads();

// The path "<folder>\\<name>", or the name alone when there is no folder.
std::string pagepath(const char* folder, const char* name);

} // namespace importer
