// The standard card on the screen: the screen services the engine's card
// uses, and the card the program opens on until the race-program loop of the
// shell exists.
#pragma once

#include <string>

namespace shell {

// Installs the card's screen services (book page, print form, the 94 fields,
// the editor launch) into the engine.
void installcardscreen();

// Shows the standard card of race 1 of the newest card of the first track,
// with the settings, the calculated data and the open race databases that
// start-up loaded. With `print`, the race is printed first (the print file is
// written and the card drawn again on the screen) and the printed card is
// returned in `printed`. Returns false when the databases are not open or
// hold no race.
bool showdemocard(bool print, std::string& printed);

} // namespace shell
