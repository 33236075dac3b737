// How this run meets the waits for the user. Two things make every wait for
// a click, a key or a few seconds of reading return at once: a script that
// runs in batch mode (the shell sets `batchflag` while it runs one), and the
// null window, which has no user (tests, headless runs). Every library asks
// waitsreturnatonce() instead of asking which window backend runs.
//
// Callers: the input pump, the forms and the editor, the long-job display,
// the converter wait, the shell's start-up and script runner.
#pragma once

#include <cstdint>

namespace platform {

// Set while a script runs in batch mode; 0 otherwise. Owned by the shell's
// script runner (and tests), read by every floor.
extern uint8_t batchflag;

// True when no user can answer a wait: batch mode or the null window.
bool waitsreturnatonce();

// True when no user can see the program at all: the null window
// (TORVANE_HEADLESS=1, or no display). A batch run on a display is seen: it
// does not wait for the user, but what it opens for the user still opens.
bool headless();

// True when standard output is a terminal: someone watches the run, so the
// progress of a long job is worth printing there. A run under a scheduler
// or with its output sent to a file prints only what went wrong.
bool outputwatched();

} // namespace platform
