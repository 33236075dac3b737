// The race choice, "Select the Race You Wish to Handicap" (form
// "racelist.tmp"): the races of the current card (engine::racestate track and
// date) from the race index, one row a race - number, distance in furlongs,
// race type, purse, starters and the age and sex restriction - and the race
// picked. Race n fills text fields 6n-3 to 6n+2 of its row (races 1-15);
// text field 1 is the track's name, 2 the card date MM-DD-YYYY. Each showing
// turns the tuning mode off and empties the tuning race buffer.
//
// UI thread only; the race databases are open.
#pragma once

#include <cstdint>

namespace shell {

constexpr const char* kRaceListForm = "racelist.tmp";

// Returns the race picked (1-15), or -1 when left with the right button or
// Esc (with no window: for want of input) or with a code of 0 or above 15. A
// row without a race shows the screen again. On return `lastrace` is at
// least the highest race number of the card (races above 15 raise it too).
int selectrace(int16_t& lastrace);

} // namespace shell
