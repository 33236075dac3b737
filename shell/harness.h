// The application main as it stands until the shell's start-up sequence,
// menu dispatcher and exit routine are built: it starts the screen library,
// shows the window with what the library draws so far and runs the input
// pump until the Exit menu item or the window's close ends the program.
// Without a window (the null backend) it writes the first frame as a PNG
// file in the home folder, says where, and ends.
#pragma once

#include <cstdint>

namespace shell {

// Installs the harness's application main, menu dispatcher and exit routine
// into the screen library. The program's main calls it before winmain.
void installharness();

// The file the first frame is written to without a window (logical path).
constexpr const char* kFirstFrameFile = "\\torvroot\\firstframe.png";

} // namespace shell
