// The track and date of a page or card file name.
//
// Imported files are named by the track letters, the date as eight digits
// and an ending: "AQU20240105C.HTM", "CD20240503E.HTM", "SAR20230812.ENT".
// Every importer and filer takes the track from the name through this one
// function, so a page is keyed, filed and deleted under the same letters:
//   - the leading part (the characters before the first digit) must be two
//     to four ASCII letters, and eight digits must follow it; any other name
//     is refused;
//   - keys and folders use at most the first three letters, upper-cased (a
//     four-letter page is filed under its first three);
//   - in keys a two-letter code is padded with a blank to three characters
//     ("CD "); folder names are the letters alone ("CD").
//
// Callers: movetorebuild and the page, card and history importers.
#pragma once

namespace importer {

// Letters of a name's leading part that may stand before its date.
constexpr int kTrackLettersMin = 2;
constexpr int kTrackLettersMax = 4;
// Letters that keys and folder names use.
constexpr int kTrackCodeLen = 3;
constexpr int kDateDigits = 8;

struct PAGETRACK {
    char letters[kTrackCodeLen + 1] = {};  // folder form: "AQU", "CD"
    char code[kTrackCodeLen + 1] = {};     // key form: "AQU", "CD "
    char date[kDateDigits + 1] = {};       // YYYYMMDD
};

// Fills `out` from a file name (without its folder). False, `out` cleared,
// for a name that breaks the rules above; a null name is refused.
bool pagetrack(const char* name, PAGETRACK& out);

} // namespace importer
