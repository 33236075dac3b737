#include "screen/winshell.h"

namespace screen {

WINSHELL winshell;

} // namespace screen
