// Monthly history files: a track's races of one month with the past
// performances and workouts of their starters, written from the databases
// into "\torvroot\importeddata" as "R%04d%02d.%s", "O..." and "W..." (year,
// month, track).
//
// Not built yet: nothing is written.
//
// Callers: the script command EXPORT TO MONTHLY HISTORY.
#pragma once

namespace importer {

// The track text holds at least five bytes and may be changed (padded, then
// cut at its first blank).
constexpr int kHistoryTrackBytes = 5;

void writemonthhistory(char* track, int month, int year);

} // namespace importer
