/*
 * Holds the run's shared state and its append-mode log: convlog writes only while openconvlog has
 * the stream open, and resetconvstate closes what is open before clearing the state.
 */
#include "converter/convstate.h"

#include "converter/trouble.h"
#include "platform/paths.h"

#include <cstdarg>

namespace converter {

CONVSTATE convstate;

void resetconvstate() {
    closeconvlog();
    closetroublerules();
    // Closing comes first, because assigning a fresh state would drop the open log pointer without
    // closing it.
    convstate = CONVSTATE{};
}

int openconvlog() {
    if (convstate.log) return 1;
    convstate.log = std::fopen(platform::realPath(kConvLogFile).c_str(), "a+");
    return convstate.log ? 1 : 0;
}

void closeconvlog() {
    if (convstate.log) std::fclose(convstate.log);
    convstate.log = nullptr;
}

void convlog(const char* format, ...) {
    if (!convstate.log) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(convstate.log, format, args);
    va_end(args);
    // Each line is flushed so it reaches the file even if the process ends abruptly.
    std::fflush(convstate.log);
}

} // namespace converter
