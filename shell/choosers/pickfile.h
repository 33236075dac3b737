// The file picker: the files (or folders) matching a path pattern, sorted by
// name, a page at a time on a screen form, each row the name and either the
// file's first line or its date and time; returns the name picked.
//
// The form's text fields, in order: the title, the page, the page count, then
// a name field and an information field per row; rows per page = (text fields
// of the main screen - 3) / 2. Its action codes: 1 up to the rows per page pick
// a row, 101 previous page, 102 next page, 103 leave without a choice.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

constexpr int kPickEntryBytes = 27;   // name (25, NUL-padded) and find-order number (2, high byte first)
constexpr int kPickNameBytes = 25;
constexpr int kPickMaxEntries = 999;
constexpr int kPickPrevious = 101;
constexpr int kPickNext = 102;
constexpr int kPickNone = 103;

// The page last shown and its pattern, kept for the whole run: the picker
// opened again on the same pattern comes back on that page.
struct PICKMEMORY {
    std::string pattern;
    uint16_t page = 0;   // from 0
};
extern PICKMEMORY pickmemory;

// pattern: "\torvroot\horseprofiles\*.txt" (its folder is everything up to the
// last '\'); form: the ".tmp" name of the form; title: centred in 60
// characters in text field 1; mode: first letter 'l' lists names without their
// extension, second letter 'r' shows each file's first line, 'd' its date and
// time. `result` receives the entry list; after a pick it starts with the
// chosen name (up to its first blank, NUL-terminated). `single` is 0.
// Returns 1 a name was chosen, 0 left with the right button or Esc (or, with
// no window, for want of input) or 103, -1 nothing matches (nothing shown),
// -2 1000 or more matches (the form was shown).
int pickfile(std::string_view pattern, const char* form, std::string_view title, std::string_view mode,
             char*& result, int single);

// The information text of mode 'd': "MM-DD-YYYY  HH:MM:SS" of an MS-DOS date
// and time.
std::string dosdatetime(uint16_t date, uint16_t time);

} // namespace shell
