// Horse figures: the per-horse values that the methods and displays read
// from a starter's ANIMAL slot, made from its loaded history in the current
// race image (engine/raceimage.h), and the field class level of the race.
#pragma once

namespace engine {

enum HorseFigureMode : int {
    kFiguresWithField = 0,  // horse 0 also sets the field class level
    kFiguresHorseOnly = 1,  // the horse alone (the history loader sets the
                            // field level once every horse is loaded)
};

// Figures of horse 0..23 of the image: the POWER figure, the mean and best
// percentile bytes, starts and finishes overall, at today's track and at
// today's distance, days since the last race and the mean class rating. A
// horse with an empty name gets nothing; one not yet rated (present flag 0)
// gets no figures, and a POWER of exactly 0 becomes -999.
void horsefigures(int horse, int mode);

// The field class level into the race header's pre-race rating: the mean
// slot-0 class rating of the horses, clamped to the band of the race type's
// group (the group's base when no horse has one). A race type outside the
// known groups leaves the pre-race rating as it stands.
void fieldclasslevel();

} // namespace engine
