// The catalogues of the method language and the field resolver.
//
// The method language names data by catalogue names ("OUTING_DISTANCE",
// "ANIMAL_ODDS", "EFF_GROUP1_MEAN9") and offers its functions by template
// names. The names come from fixed-record files of the home folder that ship
// with the program, built by the catalogue compiler (builder/compiler.h):
//
//   "dbmethod"             DICTENTRY: the members of the race image
//   "dbtable1".."dbtable9", "dbtableA"
//                          DICTENTRY: the members of one row of a per-track
//                          table; catalogue 1 describes TABLE0 (efficiency,
//                          rows of 1586 bytes), catalogue 2 TABLE1 (the
//                          per-track pars of the all-tracks data, rows of
//                          3134 bytes); the others have no table behind them
//   "dbcomponent"          COMPONENT: the function templates and their help
//
// No header; record n at (n - 1) x size; a record whose first byte is 0 ends
// the list. A file is taken up to its last whole record.
//
// DICTENTRY, 107 bytes:
//
//   offset  size  field
//        0    40  name: record name, "_", member name; NUL-terminated
//       40    61  description, NUL-terminated when shorter
//      101     2  type: 1 unsigned byte, 2 i16, 3 i32, 4 f32 (others refused)
//      103     2  size in bytes (element size x dimensions)
//      105     2  offset: in "dbmethod" from the first byte of the race
//                 image for horse 1 and outing 1 (RACE header members at
//                 their own offset, ANIMAL members at 129 +, OUTINGSLOT
//                 members at 354 +); in a table catalogue within one row
//
// COMPONENT, 162 bytes:
//
//   offset  size  field
//        0    80  template name, NUL-terminated ("_X_" where a count goes)
//       80    80  description, NUL-terminated when shorter
//      160     1  1 when the template has a race-wide (A:OUTING_) form
//      161     1  spare
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "builder/method.h"

namespace builder {

constexpr int kEntryNameBytes = 40;
constexpr int kEntryDescriptionBytes = 61;
constexpr int kComponentNameBytes = 80;
constexpr int kComponentDescriptionBytes = 80;

// Value types of a DICTENTRY.
constexpr int16_t kTypeByte = 1, kTypeShort = 2, kTypeLong = 3, kTypeFloat = 4;

#pragma pack(push, 1)
struct DICTENTRY {
    char name[kEntryNameBytes];
    char description[kEntryDescriptionBytes];
    int16_t type;
    int16_t size;
    int16_t offset;
};
struct COMPONENT {
    char name[kComponentNameBytes];
    char description[kComponentDescriptionBytes];
    uint8_t all;     // "@ALL or SINGLE"
    uint8_t spare;
};
#pragma pack(pop)
static_assert(sizeof(DICTENTRY) == 107);
static_assert(offsetof(DICTENTRY, description) == 40 && offsetof(DICTENTRY, type) == 101);
static_assert(offsetof(DICTENTRY, size) == 103 && offsetof(DICTENTRY, offset) == 105);
static_assert(sizeof(COMPONENT) == 162);
static_assert(offsetof(COMPONENT, description) == 80 && offsetof(COMPONENT, all) == 160);

constexpr const char* kMethodCatalogue = "\\torvroot\\dbmethod";
constexpr const char* kComponentCatalogue = "\\torvroot\\dbcomponent";
// The file of table catalogue t (0..9): "dbtable1" .. "dbtable9", "dbtableA".
std::string tablecataloguefile(int table);

// The catalogue tables behind the table catalogues.
constexpr int kTable0 = 0;   // efficiency.fil, EFFROW
constexpr int kTable1 = 1;   // alltracksdata.fil after its head, PARROW

// Resolves a field of the method language for a horse (1..24) and one of
// its outings (1..200) into out.
//
// The field text may run on (the rest of a step): everything up to and with
// its first ":" is skipped ("A:OUTING_X" is looked up as "OUTING_X"), and
// the name ends at the first blank, ")" or the text's end. A blank and a
// digit after the name give the count argument (methodstate.countargument).
// Names compare without regard to case; the first entry of "dbmethod" with
// the name wins, then the first of the table catalogues in order.
//
// Returns the entry's type 1..4 with its value in out (MISSING for a byte of
// 128 or a value above 1e9); -1 with out MISSING when the name is not known,
// its type or size is refused, the horse or outing is out of range, or the
// entry leaves the record it addresses; 0 with out MISSING when "dbmethod" or
// "dbcomponent" cannot be read (tried again on the next call).
//
// Called with no field text it only loads the field and component
// catalogues (start-up does this) and returns 0, leaving out alone.
int resolvevariable(std::string_view field, int horse, int outing, float& out);

// Table -1 loads the table catalogues not yet loaded, in order, up to the
// first that cannot be read; returns 0. Otherwise reads entry `entry` of
// table catalogue `table` (0..9) for the current race: the row of the race's
// track and distance (a race not on dirt has the negated distance) in TABLE0
// or TABLE1. Returns the entry's type, with out MISSING when the value is 0
// or when the catalogue has no table behind it; 0 when the track or the
// distance row is not found (out left as it was; no track sets out MISSING);
// -1 with out MISSING for a refused type or size, an entry outside the
// catalogue or one leaving the row.
int tablevariable(int table, int entry, float& out);

// A value above 1e9 becomes MISSING. Returns the type.
int checkmissing(int type, float& value);

// Zeroed catalogue buffers of `size` bytes (a file and one spare entry).
// False when the memory cannot be had.
bool allocmethodtable(size_t size);
bool alloccomponents(size_t size);
bool alloctables(size_t size, int table);

// The entries of a loaded catalogue (methodstate's), for the builders.
inline const DICTENTRY* dictentries(const CATALOGUE& c) {
    return reinterpret_cast<const DICTENTRY*>(c.data.data());
}
inline const COMPONENT* componententries(const CATALOGUE& c) {
    return reinterpret_cast<const COMPONENT*>(c.data.data());
}
// The first entry of a loaded DICTENTRY catalogue with the name (compared
// without regard to case), or -1.
int findentry(const CATALOGUE& c, std::string_view name);

} // namespace builder
