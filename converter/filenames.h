// Names of downloaded program and results files.
//
// The vendor's downloads arrive under short names: the track code and the
// month and day of the card ("AQU0105.DRF"). Before a run converts anything,
// every ".drf" and ".xrd" of the source folder passes through normalizename,
// which adds the card's year, read from the file's first line, so that the
// name tells cards of different years apart ("AQU01052025.DRF"). The main
// program names the files it downloads itself the same way.
#pragma once

#include <string>

namespace converter {

// The longest name that is still a short vendor name; longer ones are left
// alone (a name renamed already is longer).
constexpr size_t kShortNameMax = 11;
// Characters of the first line read to find the track and the year.
constexpr size_t kFirstLineMax = 100;

// Results of normalizename.
enum NormalizeResult : int {
    kNameKept = 0,      // left as it was (long name, no digit, unreadable,
                        // unusable characters, or the new name is taken)
    kNameRenamed = 1,   // renamed; path holds the new path
    kNameNoCard = 2,    // the first line is no program line: the file is left for
                        // the run to report, so that it is set aside
};

// path is "folder\name" of a file just found in the source folder. A short
// name with a digit is renamed to folder\ + track + the 4 characters of the
// name from its first digit + the year of the first line + the extension;
// path then receives the new path. A file whose first line has no comma, or a
// first field of four or more characters, is no card: it is left as it is
// (kNameNoCard) and the run reports it as the file it failed on, so the main
// program sets it aside in "badfiles" as it does any card it cannot convert;
// a user's file is never deleted for being unreadable. A file that cannot be
// read is left alone, and a rename never replaces an existing file.
int normalizename(std::string& path);

} // namespace converter
