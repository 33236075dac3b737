// The trouble flag of an outing: whether the horse had trouble in the race,
// which the handicapping side uses to excuse a poor run.
//
// The flag comes from the outing's trip comment and its running positions:
//   1. the built-in trouble words (TRBLWORDS) mark trouble, unless one of
//      the phrases that cancel them (OVRCMWORDS) stands in the comment too;
//      both tables are searched in upper case, the comment as it is
//      (the importers write comments in upper case);
//   2. then the user's rules in "\torvroot\trouble.txt", one a line, in
//      order, each overriding what came before:
//        - a line holding "TRB=NO" clears the flag;
//        - any other line sets it when the comment holds the line's text,
//          and is also read as a position condition (troublecondition):
//          "S>5" sets the flag when the stretch or finish position is
//          greater than 5, "B<3" clears it when the start position is
//          less than 3.
//      Lines are upper-cased and cut of their line end and trailing blanks;
//      a line of nothing but blanks and control characters is passed over;
//      an empty line ends the rules; a line keeps at most kTroubleLineMax
//      characters, the rest of it is dropped.
// The file is read through the shared handle (importrun.troublefile, import/importstate.h),
// opened here when it is not open; its rules are kept while its bytes stay
// the same.
//
// Callers: the card-file import, the monthly history import and the history
// rebuild (istrouble); the chart importers, which apply the word tables
// themselves and call troublecondition for the rule lines. The converter has
// its own reader of the same file (converter/trouble.h).
#pragma once

#include "store/records.h"

#include <cstddef>

namespace importer {

// Bytes of a row of the word tables.
constexpr int kTroubleWordBytes = 16;
constexpr int kTroubleWordRows = 21;
constexpr int kOvercomeWordRows = 16;
// Characters of a rule line that count.
constexpr size_t kTroubleLineMax = 255;
constexpr const char* kTroubleClear = "TRB=NO";

// The word tables as written: NUL-terminated words in rows of 16 bytes, each
// ending at the first row whose first byte is a blank.
extern const char TRBLWORDS[kTroubleWordRows][kTroubleWordBytes];
extern const char OVRCMWORDS[kOvercomeWordRows][kTroubleWordBytes];

// Results of troublecondition.
constexpr int kConditionNone = 0;
constexpr int kConditionGreater = 1;  // a '>' condition holds: trouble
constexpr int kConditionLess = 2;     // a '<' condition holds: no trouble

// The position condition of a rule text: its first character names a
// position ('1' first call, '2' second call, 'B' start, 'F' finish, 'S'
// stretch or finish; letters in either case), the second is '>' or '<', the
// third a digit. kConditionGreater or kConditionLess when it holds,
// kConditionNone when it does not or the text is no condition. Positions
// compare as unsigned bytes: no position (128) is greater than every digit.
int troublecondition(const store::OUTING& outing, const char* rule);

// 1 when the outing had trouble by the rules above, else 0.
int istrouble(const store::OUTING& outing);

} // namespace importer
