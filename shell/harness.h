// What stands in for the race-program loop and the menu dispatcher until
// they are built: the opening session shows the standard card of race 1 of
// the newest card of the first track, or, without races, the test form and
// from it the test book, both reacting to the mouse, until the form's QUIT,
// the book's Exit menu item or the window's close. Without a window (the null
// backend) it writes the form as first drawn and the book page a scripted
// click opens as PNG files in the home folder, says where, and prints the
// opening card on standard output with the card's screen as a PNG file.
// Menu commands other than Exit and the page actions are only reported.
#pragma once

#include <cstdint>

namespace shell {

// Installs the menu dispatcher and the page actions into the screen library.
// The start-up wiring (shell/wiring.cpp) calls it.
void installharness();

// The opening session (see above); returns when it ends (start-up then runs
// the exit routine). The databases and the calculated data are loaded.
void demosession();

// The file the first frame is written to without a window (logical path).
constexpr const char* kFirstFrameFile = "\\torvroot\\firstframe.png";
// Without a window, the book page that a scripted click on the form opens.
constexpr const char* kBookFrameFile = "\\torvroot\\bookframe.png";
// Without a window, the opening standard card as drawn on the screen (when
// the home folder has a race database).
constexpr const char* kCardFrameFile = "\\torvroot\\cardframe.png";

} // namespace shell
