// The standard card on the screen: the screen services the engine's card
// uses.
#pragma once

#include <string>

namespace shell {

// Installs the card's screen services (book page, print form, the 126 fields,
// the editor launch) into the engine.
void installcardscreen();

} // namespace shell
