// Horse figures: the per-horse values that the methods and displays read
// from a starter's ANIMAL slot, made from its loaded history in the current
// race image (engine/raceimage.h), and the field class level of the race.
#pragma once

#include <cstdint>

#include "store/records.h"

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

// What the figures read of an outing slot, for a pass that figures horses
// from outings held outside the race image (the recalculation of entries).
// The figures are worked out by the same code from either kind of slot.
struct FIGURESLOT {
    char date[8];
    float odds;
    float classrating;
    float owntime[2];     // own time at calls 1 and 2
    float ownfinish;      // own final time
    float winnerfirst;    // the winner's time at call 1
    uint16_t calldist[2]; // feet of calls 1 and 2
    int16_t distance;
    char track[3];
    char surface;
    uint8_t finish;       // finish position
    uint8_t pctbytes[6];  // OUTINGSLOT bytes 200, 202, 203, 206, 209 and 211
    uint8_t figured;
    uint8_t status;
};
// The figure slot of a loaded outing slot (or of an OUTING, whose first
// bytes are laid out alike).
void figureslotof(const store::OUTINGSLOT& slot, FIGURESLOT& out);
void figureslotof(const store::OUTING& outing, FIGURESLOT& out);

// horsefigures for a horse whose history is in `slots` instead of the image:
// slots[0..] as the image's slots would hold them, with at least
// max(history slot count, 3) entries, those after the outings loaded zero.
// `race` stands for the image's header.
void horsefigures(store::ANIMAL& a, const store::RACEHEADER& race, const FIGURESLOT* slots);
// fieldclasslevel for `horses` horses with names whose slot 0 is slot0[k].
void fieldclasslevel(store::RACEHEADER& race, const FIGURESLOT* const* slot0, int horses);

} // namespace engine
