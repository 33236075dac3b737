// The one rule every importer stores a race or an outing by, whatever the
// order its sources come in: a stored race or outing that holds a result is
// never replaced by a record of the same key that holds none. Such a newer
// record may only fill what the stored one lacks (morning odds, an identity,
// equipment, a header field left empty); the result and everything the
// stored record holds stay. A newer record that holds a result replaces the
// stored one as before, and so does any record over one holding no result.
//
//   race holds a result     a finish position, a final time above 0, or a
//                           payoff above 0
//   outing holds a result   a finish position, odds above 0 (it ran), or a
//                           winner's final time
//
// Callers: the converter, the page importers (entries, charts), the card
// file import and the history files' import and rebuild. Workouts hold no
// result and are stored as their importer says.
#pragma once

#include "store/keyfile.h"
#include "store/records.h"

#include <cstdint>

namespace store {

bool holdsresult(const RACE& race);
bool holdsresult(const OUTING& outing);

// Applies the rule to `newer`, about to be stored over `stored` under one
// key: where stored holds a result and newer none, newer becomes stored with
// the fields stored lacks filled from newer (a race's starters are matched
// by name). True when newer was changed so (the stored record kept).
bool keepresult(const RACE& stored, RACE& newer);
bool keepresult(const OUTING& stored, OUTING& newer);

// The rule for a record of `size` bytes about to replace what `key` names in
// the data file under `cursor`: a RACE or OUTING (told by its size) is read
// as stored and `record` is changed in place as keepresult says. Other
// sizes, a key not stored and a stored record that cannot be read leave
// `record` as it is. True when the stored record was kept.
bool keepstoredresult(KeyCursor cursor, int datafile, int32_t size, const char* key, void* record);

} // namespace store
