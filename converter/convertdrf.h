// Conversion of one vendor program file (".DRF") and its results companion
// (".XRD") into the race databases.
//
// A ".DRF" line describes one starter of one race, the race's own fields
// repeated on each line; the lines of a race follow each other. From them
// come one RACE per race, and for each starter its past performances as
// OUTING records and its workouts as WORKOUT records. An ".XRD" line
// describes one finisher of one race, in finishing order: the results, odds
// and payoffs go into the RACE before it is stored. A race without results
// gets one "today" OUTING per named starter, which marks the horse entered.
//
// The databases must be open (convopendbs). Records are stored with the
// overwrite flag of convstate for outings and workouts; races are always
// replaced.
#pragma once

#include "store/records.h"

#include <string>
#include <string_view>

namespace converter {

constexpr int kDrfFields = 1435;  // fields of a program line; the last is empty
constexpr int kDrfOutings = 10;   // past performances on one line
constexpr int kDrfWorkouts = 12;  // workouts on one line
constexpr int kDrfFractions = 11; // fraction times of one past performance

// Results of convertdrf.
enum ConvertResult : int {
    kConvertDone = 1,
    kConvertSkipped = 2,  // a programs file whose ".XRD" is not there: left as it is
    kConvertFailed = -1,  // convstate.lasterror says why; what was stored before stays
};

// Converts the file. The path is upper-cased in place. The file fails (and
// the caller reports it as the file that failed) when it cannot be opened,
// when a line is longer than kDrfLineLimit, has fewer than kDrfFields fields
// or is the last without its line end (a file cut short), when a race number
// is outside 1..99 or a race date is not eight digits, or when a record
// cannot be stored. The lines are all read and checked before the first
// record is stored, so only a failure to store leaves part of a file behind.
// The lines after an empty line are not read. Lines beyond the 24th of a
// race, and ".XRD" lines that match no starter, are skipped and logged. Sets
// convstate.trackoffile.
int convertdrf(std::string& path);

// The track code remapping of stored records, in place on the 3 characters
// at code.
void remaptrack(char* code);
// The run style of a 3-character field text: 1..4, or 128 for none.
uint8_t runstyleof(std::string_view text);
// A horse name as the converter keeps it: upper case, only "A"-"Z", "0"-"9"
// and blanks, closed up, at most 25 characters.
std::string horsename(std::string_view text);

// Completes an outing whose fields were read from a line: positions, margins,
// times and call distances by the converter's rules. fractions are the
// outing's eleven fraction times; the line supplies the fields read only
// under conditions (second call, stretch and finish margins) for outing w.
class CsvFields;
void completeouting(store::OUTING& o, const float (&fractions)[kDrfFractions],
                    const CsvFields& line, int w);

} // namespace converter
