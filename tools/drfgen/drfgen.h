// drfgen: writes vendor program (".DRF") and results (".XRD") lines from a
// small description of races, starters, past performances, workouts and
// results.
//
// The description is one directive a line; "#" starts a comment. Each
// directive is a word followed by settings name=value (a value with blanks
// or commas in double quotes, which are written into the file as they are;
// an unquoted value is written bare). A setting fN=value sets field N
// directly (for outings and workouts: field N of the first one, shifted by
// the outing's or workout's number).
//
//   race     number track date distance surface type agesex purse value
//   starter  post name program jockey trainer weight mlodds sex runstyle power
//            starts wins places shows daysoff
//   outing   date track race condition distance surface fieldsize post comment
//            weight odds class purse start call1 call2 stretch finish
//            startlead startbehind call1lead call1behind call2lead call2behind
//            stretchlead stretchbehind finishlead finishbehind
//            time1 time2 time3 final frac0..frac10 trainer jockey type agesex
//   workout  date time track distance condition text course
//   result   name program odds finaltime text win place show
//            wager1..wager9 payoff1..payoff9
//   emptyline                 (an empty ".DRF" line)
//
// A starter line carries the fields of its race and its own; outings and
// workouts after a starter fill its next slots (at most 10 and 12). Results
// belong to the race above them, one finisher a line in finishing order, and
// carry the race's track, date and number. Lines have 1435 fields and end in
// CR LF, as the vendor writes them.
#pragma once

#include <string>
#include <string_view>

namespace drfgen {

constexpr int kDrfFields = 1435;
constexpr int kXrdFields = 110;

struct DRFFILES {
    std::string drf;  // the program file's text
    std::string xrd;  // the results file's text; empty without results
};

// Builds the files' text from a description. False, with the line and the
// reason in error, on an unknown directive or setting or a bad value.
bool generate(std::string_view description, DRFFILES& out, std::string& error);

} // namespace drfgen
