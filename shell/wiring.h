// The one place where `torvane` fills the hook tables through which a lower
// library calls up into a higher one: the screen library's services (the
// application main, the exit routine, the menu dispatcher, page actions),
// the card's screen services, the long-job display, and the wait for a
// database set another window holds. Each is filled once, here, before the
// window library starts; no other file installs a hook of another library.
#pragma once

#include <string>
#include <vector>

namespace shell {

// How long a run without a user (the null window, batch mode) waits for a
// database set another process holds before it gives up.
constexpr int kHeadlessLockWaitSeconds = 30;

// Fills every hook table. The program's main calls it first.
void installhooks();

// The hooks still at their do-nothing default, by name (as written in the
// table of shell/wiring.cpp). After installhooks() only the hooks of parts of
// the program not built yet are left (kNotBuiltYet).
std::vector<std::string> emptyhooks();

// Hooks whose owners are not built yet: the screen library's least behaviour
// stands in for them (see screen/services.h).
inline const std::vector<std::string> kNotBuiltYet = {
    "screen::services.runstandard",    "screen::services.runmethod",
    "screen::services.runcolumn",      "screen::services.serverexchange",
    "screen::services.sendframe",
};

} // namespace shell
