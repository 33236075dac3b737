// Recalculation of entries: refreshes the per-horse figures stored in every
// race record of "dbraces" from the histories in the outing and workout
// databases, as the race loader would work them out today.
#pragma once

#include <cstdint>

namespace engine {

// How often the recalculation shows its count.
constexpr int64_t kRecalcProgressEvery = 100;

// For each record of "dbraces" with a key, a distance and a dated key: the
// race image takes the header, the starters up to the first empty name
// (marked rated, POWER 0) and the trailer; the histories are loaded and
// figured (loadhorsepps); the header, those starters and the trailer go back
// into the record. Other records, the slots after the first empty name and a
// partial record at the end of the file are left as they are. Holds the
// databases alone while it runs and gives them back shared; the race image
// is overwritten. Progress on the form "\torvroot\implog.tmp".
void recalcentries();

} // namespace engine
