// The declaration sources of the field catalogues, made from the field tables
// of the records they describe, so a catalogue always matches the layout the
// program reads:
//
//   "structures.h"       RACE (the 129-byte race header), ANIMAL (225) and
//                        OUTING (the 582-byte OUTINGSLOT: the outing, then
//                        the workout, whose members carry the prefix "wo"),
//                        from store/records.h; their running offsets are
//                        those of the race image seen from horse 1 and
//                        outing 1 (ANIMAL at 129, OUTING at 354)
//   "table1structure.h"  EFF, one EFFROW of "efficiency.fil" (TABLE0)
//   "table2structure.h"  PAR, one PARROW of "alltracksdata.fil" (TABLE1)
//                        (engine/calcfields.h)
//
// Every byte is declared. A numeric field becomes one member per element,
// of type char (unsigned bytes; 128 reads as missing), short (16 bits, the
// unsigned call distances included: 64537 reads as -999), long (32 bits) or
// float. Text, bytes the program does not use (x<offset>) and the filter's
// does-not-count bytes are declared "!SKIP" with their room.
//
// Names: an array element takes its 1-based index after the member name, a
// second dimension's after "_" (gap[8][1] is GAP9_2); a group of a row takes
// its 1-based number after the group name (group[2].mean[54] of a PARROW is
// GROUP3_MEAN55).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace builder {

enum class FIELDSOURCE { Structures, Table1, Table2 };

// The text of a source; the names that break the naming rules go to
// `problems` (the source is then not fit to compile).
std::string fieldsource(FIELDSOURCE which, std::vector<std::string>& problems);

// The naming rules of catalogue names (entry names, "RECORD_MEMBER"): A-Z,
// 0-9 and "_", at most 39 characters; none contains "IF", "SELECT_" or
// "PERCENTILE" (the method language searches a whole step for them); an
// OUTING member does not begin "WO" unless it is a workout member; table
// names begin with their table's prefix ("EFF_", "PAR_"). Empty when the
// name passes, else why not.
std::string namerule(std::string_view entry, FIELDSOURCE which, bool workout = false);

} // namespace builder
