// The one place where `torvane` fills the hook tables through which a lower
// library calls up into a higher one: the screen library's services (the
// application main, the exit routine, the menu dispatcher, page actions,
// the launcher), the card's screen services, the long-job display, the
// database menu's export and method run, the shell services the online
// services call, the engine's track-profile calls into tuning and tuning's
// calls into the shell, and the wait for a database set another window
// holds.
//
// The rule: each owner of hooks has one install function (installstartup,
// installmenu, installpageactions, installcardscreen, installjobdisplay,
// installlauncher, installtuning), which assigns its slots and nothing else, and
// installhooks is the only caller of those in the program; the lock wait is
// the wiring's own and is assigned in installhooks. Each table is declared
// by a slot list beside it (platform/hooks.h), and the list of every slot
// below is generated from those lists, so a slot added to a table is one
// the wiring test checks. Tables a library fills for itself (the screen
// library's own hooks) and test seams whose empty slot means the library's
// own behaviour (engine::ppscreen, engine::calccalls) are not hooks here.
#pragma once

#include <string>
#include <vector>

namespace shell {

// How long a run without a user (the null window, batch mode) waits for a
// database set another process holds before it gives up.
constexpr int kHeadlessLockWaitSeconds = 30;

// The wait for a database set another process holds (installed as
// store::lockwaithook): the message on the status line and the input pumped
// once. True to wait on; false, to give up, once a run without a user has
// waited kHeadlessLockWaitSeconds (the message then goes to standard error).
bool lockwait(const char* message);

// Fills every hook table. The program's main calls it first.
void installhooks();

// The tuning library's slots: the engine's profile selection and writing
// (engine::tuninghooks), and what the profiles need of the shell
// (tuning::profileshell: the file picker, the settings line of a profile
// folder's copy, written only once start-up is done, and its reading).
void installtuning();

// The rating dispatch's forms: the redraws of the rated page after a resize
// (screen::services.runstandard, runmethod, runcolumn) and the import menu's
// rerun of the current method (importer::dbmenuhooks.rerunmethod).
void installrating();

// The hooks still at their do-nothing default, by name (as written in
// shell/wiring.cpp, "screen::services.appmain"). After installhooks() only
// the hooks of parts of the program not built yet are left (kNotBuiltYet).
std::vector<std::string> emptyhooks();

// The hook tables with a member beside their slot list (a slot the wiring
// would not see), by name. Empty when every slot is listed.
std::vector<std::string> unlistedhooks();

// Hooks whose owners are not built yet (the method builder, the reports and
// the online services): the calling library's least behaviour stands in for
// them (see screen/services.h and import/convertimports.h).
inline const std::vector<std::string> kNotBuiltYet = {};

} // namespace shell
