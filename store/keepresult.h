// The one rule every importer stores a race or an outing by, so that a day's
// sources give the same records whatever the order they come in.
//
// A race's fields take their value from the best source that holds one:
//
//   the chart (a chart page, a results file, a chart card, a history month)
//       the result (the trailer, the starters' program numbers, odds and
//       finish places: the result also says who ran) and what the race was
//       run with (distance, surface, ratings, each starter's post, weight,
//       rider, trainer, age, sex, equipment, identity)
//   the card (a past-performance file, an entries card file)
//       everything else a card holds (figures, records, run style, days
//       off, the trainer and rider statistics, the vendor's value)
//   an entries page
//       only what neither gave
//
// Within one kind the newer replaces the older (a corrected chart replaces
// the first). A value a source holds as none (0, -1, the missing mark,
// blank) never replaces a value; of two nones the same one is kept whatever
// the order. Starters are matched by name. A stored race holds a card's data
// when its vendor value is set (no page gives it), and a chart's when it
// holds a result.
//
// An outing that holds a result is never replaced by one of its key that
// holds none; such a newer outing only fills what the stored one lacks.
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

// The kind of source a record about to be stored comes from, lowest first.
enum class Source : uint8_t { Entries, Chart, Card };

bool holdsresult(const RACE& race);
bool holdsresult(const OUTING& outing);

// Merges `stored` into `newer`, about to be stored over it under one key,
// by the rule above. True when newer was changed.
bool mergerace(const RACE& stored, RACE& newer, Source from);
// Where stored holds a result and newer none, newer becomes stored with the
// fields stored lacks filled from newer. True when newer was changed so.
bool keepresult(const OUTING& stored, OUTING& newer);

// The rule for a record of `size` bytes about to replace what `key` names in
// the data file under `cursor`: a RACE or OUTING (told by its size) is read
// as stored and `record` is changed in place as mergerace or keepresult
// says. Other sizes, a key not stored and a stored record that cannot be
// read leave `record` as it is. True when `record` was changed.
bool keepstoredresult(KeyCursor cursor, int datafile, int32_t size, const char* key, void* record, Source from);

} // namespace store
