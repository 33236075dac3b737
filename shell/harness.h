// The application main as it stands until the shell's start-up sequence,
// menu dispatcher and exit routine are built: it starts the screen library,
// opens the window and shows the test form and, from it, the test book,
// both reacting to the mouse, until the form's QUIT, the book's Exit menu
// item or the window's close ends the program. Without a window (the null
// backend) it writes the form as first drawn and the book page a scripted
// click opens as PNG files in the home folder, says where, and ends. When the
// home folder holds a race database, the program ends on the standard card
// of its opening race instead: in the window until it closes, or, without
// one, printed on standard output with the card's screen as a PNG file.
#pragma once

#include <cstdint>

namespace shell {

// Installs the harness's application main, menu dispatcher and exit routine
// into the screen library. The start-up wiring (shell/wiring.cpp) calls it.
void installharness();

// The file the first frame is written to without a window (logical path).
constexpr const char* kFirstFrameFile = "\\torvroot\\firstframe.png";
// Without a window, the book page that a scripted click on the form opens.
constexpr const char* kBookFrameFile = "\\torvroot\\bookframe.png";
// Without a window, the opening standard card as drawn on the screen (when
// the home folder has a race database).
constexpr const char* kCardFrameFile = "\\torvroot\\cardframe.png";

} // namespace shell
