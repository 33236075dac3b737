// The converter's databases: the shared race, outing and workout databases
// of the home folder, opened once for a run, and its list of the tracks it
// converted ("dbtracks").
//
// These are the race-database set and the track list of store/, which the
// main program uses too: a set the converter creates carries the same
// sentinel records, and a set that exists but cannot be opened is reported,
// never deleted and replaced.
#pragma once

#include <cstdint>
#include <string_view>

namespace converter {

// Opens the set for the run. mode 0: alone when no other process has it (the
// main program keeps it closed while the converter runs), else shared; any
// other mode: shared. When "dbraces" is truly absent a new empty set is made
// first. Result 1, or 0 when the set exists but cannot be opened or a new
// one cannot be made (store::racedb.lasterror says why; nothing is deleted).
int convopendbs(int mode);
// Creates a new empty set with its sentinels. Result 1, or 0 on a failure.
int convcreatedbs();
// Closes the set and deletes its files with the comments database,
// "dbtracks" and "dbjocktrainer". Result 1.
int convdeletedbs();
// Closes the set. Result 1.
int convclosedbs();

// The track list: operation 0 loads "dbtracks" (an empty list when it cannot
// be read), 1 adds the code (3 characters; an empty code, one listed already
// or a full list change nothing), 2 sorts the codes in descending order and
// writes the file. Result 1, or 0 when the file could not be written.
int drftracklist(int operation, std::string_view code, uint8_t flag);

} // namespace converter
