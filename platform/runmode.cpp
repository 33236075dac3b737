/*
 * Answers the run-mode questions from the batch flag, the window backend in use and whether
 * standard output is a terminal.
 */
#include "platform/runmode.h"

#include "platform/window.h"

#include <unistd.h>

namespace platform {

uint8_t batchflag = 0;

bool waitsreturnatonce() { return batchflag != 0 || headless(); }

bool headless() { return backend() == Backend::Null; }

bool outputwatched() { return isatty(STDOUT_FILENO) == 1; }

} // namespace platform
