#include "shell/wiring.h"

#include "engine/longjob.h"
#include "engine/standardcard.h"
#include "platform/clock.h"
#include "platform/runmode.h"
#include "screen/fields.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "shell/card.h"
#include "shell/jobdisplay.h"
#include "shell/launcher.h"
#include "shell/menucommand.h"
#include "shell/pageaction.h"
#include "shell/startup.h"
#include "store/racedb.h"

#include <cstdio>

namespace shell {

namespace {

// Another window holds the database set: its message on the status line,
// and the window kept alive while the wait goes on. When no user can answer
// (the null window, a script in batch mode) the wait has a bound: past it
// the message goes to standard error and the program ends with status 1.
// Turns of one wait come a second apart; a longer gap starts a new wait.
struct LOCKWAIT {
    int64_t first = -1;  // when the current wait began (monotonic ms)
    int64_t last = -1;   // its latest turn
};
LOCKWAIT lockwaits;

void lockwait(const char* message) {
    screen::printat(message, 0, 0, screen::kColourError);
    screen::grmouse(screen::kGrDrain);
    if (!platform::waitsreturnatonce()) return;
    const int64_t now = platform::nowMs();
    if (lockwaits.last < 0 || now - lockwaits.last > 2 * store::kLockRetryMs) lockwaits.first = now;
    lockwaits.last = now;
    if (now - lockwaits.first < int64_t(kHeadlessLockWaitSeconds) * 1000) return;
    std::fprintf(stderr, "Torvane: %s (gave up after %d seconds)\n", message,
                 kHeadlessLockWaitSeconds);
    lockwaits = LOCKWAIT{};
    screen::exitstatus = 1;
    screen::exitprogram();
}

// Every hook slot of another library, named as written.
struct HOOKSLOT {
    const char* name;
    bool (*filled)();
};
#define HOOK(slot) HOOKSLOT{#slot, [] { return (slot) != nullptr; }}
const HOOKSLOT kHooks[] = {
    HOOK(screen::services.appmain),
    HOOK(screen::services.exitprogram),
    HOOK(screen::services.menucommand),
    HOOK(screen::services.pageaction),
    HOOK(screen::services.drawtabpanel),
    HOOK(screen::services.runprogram),
    HOOK(screen::services.runprogramargs),
    HOOK(screen::services.runstandard),
    HOOK(screen::services.runmethod),
    HOOK(screen::services.runcolumn),
    HOOK(screen::services.serverexchange),
    HOOK(screen::services.sendframe),
    HOOK(engine::cardscreen.showbookpage),
    HOOK(engine::cardscreen.showform),
    HOOK(engine::cardscreen.drawcard),
    HOOK(engine::cardscreen.openeditor),
    HOOK(engine::longjob.form),
    HOOK(engine::longjob.step),
    HOOK(engine::longjob.status),
    HOOK(engine::longjob.cancelled),
    HOOK(engine::longjob.click),
    HOOK(engine::longjob.pause),
    HOOK(store::lockwaithook),
};
#undef HOOK

} // namespace

void installhooks() {
    installstartup();      // application main, exit routine
    installmenu();         // menu commands
    installpageactions();  // page actions, the race-tab panel
    installcardscreen();   // the standard card's book page, print form, fields, editor
    installjobdisplay();   // progress of the long jobs and of the converter wait
    installlauncher();     // outside programs: editor, opener, hooks, restart
    store::lockwaithook = lockwait;
}

std::vector<std::string> emptyhooks() {
    std::vector<std::string> empty;
    for (const HOOKSLOT& h : kHooks)
        if (!h.filled()) empty.push_back(h.name);
    return empty;
}

} // namespace shell
