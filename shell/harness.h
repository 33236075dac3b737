// What stands in for the menu dispatcher and the page actions until they are
// built: the Exit menu item ends the program, other menu commands and the
// page actions are only reported on standard output (and the status line).
#pragma once

namespace shell {

// Installs the menu dispatcher and the page actions into the screen library.
// The start-up wiring (shell/wiring.cpp) calls it.
void installharness();

} // namespace shell
