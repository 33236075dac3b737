#include "platform/runmode.h"

#include "platform/window.h"

namespace platform {

uint8_t batchflag = 0;

bool waitsreturnatonce() { return batchflag != 0 || headless(); }

bool headless() { return backend() == Backend::Null; }

} // namespace platform
