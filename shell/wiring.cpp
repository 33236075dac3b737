#include "shell/wiring.h"

#include "builder/method.h"
#include "builder/report.h"
#include "engine/displaysiface.h"
#include "engine/longjob.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "import/convertimports.h"
#include "online/chartfetch.h"
#include "online/download.h"
#include "online/exchange.h"
#include "online/hooks.h"
#include "online/servers.h"
#include "online/updates.h"
#include "platform/clock.h"
#include "platform/runmode.h"
#include "reports/cardexports.h"
#include "reports/exports.h"
#include "reports/hooks.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "shell/card.h"
#include "shell/choosers/cardtitles.h"
#include "shell/choosers/pickfile.h"
#include "shell/customize.h"
#include "shell/jobdisplay.h"
#include "shell/launcher.h"
#include "shell/menucommand.h"
#include "shell/pageaction.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "store/racedb.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/tune.h"
#include "tuning/tunepanel.h"
#include "tuning/wager.h"
#include "tuning/wagertest.h"

#include <cstdio>
#include <cstring>

namespace shell {

namespace {

// Another window holds the database set: its message on the status line,
// and the window kept alive while the wait goes on. When no user can answer
// (the null window, a script in batch mode) the wait has a bound: past it
// the message goes to standard error and the wait is given up; the open
// fails and its caller decides what follows.
// Turns of one wait come a second apart; a longer gap starts a new wait.
struct LOCKWAIT {
    int64_t first = -1;  // when the current wait began (monotonic ms)
    int64_t last = -1;   // its latest turn
};
LOCKWAIT lockwaits;

} // namespace

bool lockwait(const char* message) {
    screen::printat(message, 0, 0, screen::kColourError);
    screen::grmouse(screen::kGrDrain);
    if (!platform::waitsreturnatonce()) return true;
    const int64_t now = platform::nowMs();
    if (lockwaits.last < 0 || now - lockwaits.last > 2 * store::kLockRetryMs) lockwaits.first = now;
    lockwaits.last = now;
    if (now - lockwaits.first < int64_t(kHeadlessLockWaitSeconds) * 1000) return true;
    std::fprintf(stderr, "Torvane: %s (gave up after %d seconds)\n", message,
                 kHeadlessLockWaitSeconds);
    lockwaits = LOCKWAIT{};
    return false;
}

namespace {

// Every hook slot of another library, named as written, generated from each
// table's slot list (platform/hooks.h).
struct HOOKSLOT {
    const char* name;
    bool (*filled)();
};
#define HOOK(slot) HOOKSLOT{#slot, [] { return (slot) != nullptr; }},
#define SERVICES_SLOT(ret, name, params, text) HOOK(screen::services.name)
#define CARDSCREEN_SLOT(ret, name, params, text) HOOK(engine::cardscreen.name)
#define LONGJOB_SLOT(ret, name, params, text) HOOK(engine::longjob.name)
#define DBMENU_SLOT(ret, name, params, text) HOOK(importer::dbmenuhooks.name)
#define ONLINE_SLOT(ret, name, params, text) HOOK(online::onlinehooks.name)
#define TUNINGHOOKS_SLOT(ret, name, params, text) HOOK(engine::tuninghooks.name)
#define PROFILESHELL_SLOT(ret, name, params, text) HOOK(tuning::profileshell.name)
#define PICKSOURCE_SLOT(ret, name, params, text) HOOK(tuning::picksource.name)
#define REPORTS_SLOT(ret, name, params, text) HOOK(reports::reportshooks.name)
const HOOKSLOT kHooks[] = {
    TORVANE_SERVICES_SLOTS(SERVICES_SLOT)
    TORVANE_CARDSCREEN_SLOTS(CARDSCREEN_SLOT)
    TORVANE_LONGJOB_SLOTS(LONGJOB_SLOT)
    TORVANE_DBMENU_SLOTS(DBMENU_SLOT)
    TORVANE_ONLINE_SLOTS(ONLINE_SLOT)
    TORVANE_TUNINGHOOKS_SLOTS(TUNINGHOOKS_SLOT)
    TORVANE_PROFILESHELL_SLOTS(PROFILESHELL_SLOT)
    TORVANE_PICKSOURCE_SLOTS(PICKSOURCE_SLOT)
    TORVANE_REPORTS_SLOTS(REPORTS_SLOT)
    HOOK(store::lockwaithook)
};
#undef HOOK
#undef SERVICES_SLOT
#undef CARDSCREEN_SLOT
#undef LONGJOB_SLOT
#undef DBMENU_SLOT
#undef ONLINE_SLOT
#undef TUNINGHOOKS_SLOT
#undef PROFILESHELL_SLOT
#undef PICKSOURCE_SLOT
#undef REPORTS_SLOT

// Each hook table with the size its slot list accounts for: a member written
// into the struct beside its list makes the two differ.
struct HOOKTABLE {
    const char* name;
    size_t bytes;   // the struct's size
    size_t listed;  // what its listed slots take
};
constexpr size_t kSlotBytes = sizeof(void (*)());
const HOOKTABLE kHookTables[] = {
    {"screen::SERVICES", sizeof(screen::SERVICES), (0 TORVANE_SERVICES_SLOTS(TORVANE_HOOK_COUNT)) * kSlotBytes},
    {"engine::CARDSCREEN", sizeof(engine::CARDSCREEN),
     (0 TORVANE_CARDSCREEN_SLOTS(TORVANE_HOOK_COUNT)) * kSlotBytes},
    {"engine::LONGJOBDISPLAY", sizeof(engine::LONGJOBDISPLAY),
     (0 TORVANE_LONGJOB_SLOTS(TORVANE_HOOK_COUNT)) * kSlotBytes},
    {"importer::DBMENUHOOKS", sizeof(importer::DBMENUHOOKS),
     (0 TORVANE_DBMENU_SLOTS(TORVANE_HOOK_COUNT)) * kSlotBytes},
    {"online::ONLINEHOOKS", sizeof(online::ONLINEHOOKS),
     (0 TORVANE_ONLINE_SLOTS(TORVANE_HOOK_COUNT)) * kSlotBytes},
    {"engine::TUNINGHOOKS", sizeof(engine::TUNINGHOOKS),
     (0 TORVANE_TUNINGHOOKS_SLOTS(TORVANE_HOOK_COUNT)) * kSlotBytes},
    {"tuning::PROFILESHELL", sizeof(tuning::PROFILESHELL),
     (0 TORVANE_PROFILESHELL_SLOTS(TORVANE_HOOK_COUNT)) * kSlotBytes},
    {"tuning::PICKSOURCE", sizeof(tuning::PICKSOURCE),
     (0 TORVANE_PICKSOURCE_SLOTS(TORVANE_HOOK_COUNT)) * kSlotBytes},
    {"reports::REPORTSHOOKS", sizeof(reports::REPORTSHOOKS),
     (0 TORVANE_REPORTS_SLOTS(TORVANE_HOOK_COUNT)) * kSlotBytes},
};

// What the online services call of the shell: the choosers, the message
// notice, the script runner, the Customize menu and the download run's
// progress line.
void installonlinecalls() {
    online::ONLINEHOOKS& h = online::onlinehooks;
    h.pickfile = [](std::string_view pattern, const char* form, std::string_view title,
                    std::string_view mode, char*& result) {
        return pickfile(pattern, form, title, mode, result, 0);
    };
    h.datestamp = datestamp;
    h.monthtracktitle = monthtracktitle;
    h.showmessageonce = showmessageonce;
    h.runscriptfile = [](const std::string& name) { runscriptfile(name); };
    h.runhostscript = [](const std::string& name, bool written) {
        const bool ran = runscriptfile(name, written ? SCRIPTFROM::HostWritten : SCRIPTFROM::Host);
        setbatchmode(false);
        return ran;
    };
    h.customizemenu = customizemenu;
    h.downloadprogress = online::downloadfield;
    h.scriptlogline = [](std::string_view text) { logtext(scriptstate.scriptlog, text); };
    screen::services.serverexchange = online::serverexchange;
    screen::services.sendframe = online::sendframe;
}

// The database menu's exports by format; a format without a row is not
// part of this release.
struct EXPORTROW {
    int format;
    void (*run)();
};
constexpr EXPORTROW kExports[] = {
    {4, [] { reports::exportoutings(); }},  // TO ACCESS: the outings and the results
    {5, [] { reports::exportprogram2pp(screen::winshell.programname); }},  // LAST 2 PPs of the card
};

void exportdata(int format, bool alltracks) {
    engine::displays.alltracks = alltracks ? 1 : 0;
    for (const EXPORTROW& e : kExports) {
        if (e.format != format) continue;
        // Both read the set: a damaged one would replace the last files
        // with what it still holds.
        if (!needsetforcommand()) return;
        e.run();
        return;
    }
    screen::keepnotice("THE EXPORT IS NOT PART OF THIS RELEASE", screen::kColourError);
}

} // namespace

void installhooks() {
    installstartup();      // application main, exit routine
    installmenu();         // menu commands
    installpageactions();  // page actions, the race-tab panel
    installcardscreen();   // the standard card's book page, print form, fields, editor
    installjobdisplay();   // progress of the long jobs and of the converter wait
    installlauncher();     // outside programs: editor, opener, hooks, restart
    installonlinecalls();  // the shell's services the online services call
    store::lockwaithook = lockwait;
    installtuning();       // the track profiles, and what they need of the shell
    installrating();       // the rating dispatch: page redraws, the import menu's rerun
    importer::dbmenuhooks.exportdata = exportdata;  // the database menu's exports
    // The race displays: pages of the maker's web site.
    reports::reportshooks.makerpage = [](std::string_view path) {
        return std::string(online::kHelpSite) + std::string(path);
    };
    reports::reportshooks.statusreason = setfailureline;
    reports::reportshooks.fetchracechart = online::fetchracechart;
    reports::reportshooks.getserverfile = online::getserverfile;
    reports::reportshooks.startlinechart = online::startlinechart;
    reports::reportshooks.pickfile = [](std::string_view pattern, const char* form, std::string_view title,
                                        std::string_view mode, char*& result) {
        return pickfile(pattern, form, title, mode, result, 0);
    };
}

void installrating() {
    screen::services.runstandard = [](std::string_view, int) {
        return engine::runstandard(engine::racestate.racekey, 0);
    };
    screen::services.runmethod = [] { builder::runmethod(""); };
    screen::services.runcolumn = [] { builder::runcolumn(""); };
    importer::dbmenuhooks.rerunmethod = [] { builder::raterace(); };
}

void installtuning() {
    engine::tuninghooks.raceprofile = tuning::raceprofile;
    engine::tuninghooks.saveprofile = tuning::saveprofile;
    engine::tuninghooks.evaluateticket = tuning::evaluateticket;
    engine::tuninghooks.supertunemode = tuning::supertunemode;
    // A value entry on a "val7" form: with a race database the factor-weights
    // page and the SuperTune panel, which carries the entry.
    engine::tuninghooks.supertunepanel = tuning::supertunepanel;
    tuning::backtesthandover.supertunemode = tuning::supertunemode;
    tuning::backtesthandover.clearcapture = tuning::clearcapture;
    tuning::profileshell.pickfile = pickfile;
    tuning::profileshell.settingsline = [] {
        return startstate.startupdone ? settingsline(LineKind::ProfileCopy) : std::string();
    };
    tuning::profileshell.readsettingsline = readprofilecopy;
    tuning::profileshell.correctedfolder = correctedfolder;
    // The wager test's picks: the file the Selvanna import took and the
    // records it wrote to "pickdata", read back one at a time.
    tuning::picksource.pickfile = [] { return reports::selvanna.pickfile; };
    tuning::picksource.nextpick = [](int mode, tuning::PICKENTRY& entry) {
        const int rc = reports::pickdatanext(mode);
        if (mode == 2) return rc;
        if (rc == 0) return 0;
        const engine::PICKDATA& pick = engine::displays.pick;
        std::memcpy(entry.track, pick.track, sizeof entry.track - 1);
        std::memcpy(entry.date, pick.date, sizeof entry.date - 1);
        entry.racenumber = int16_t(pick.racenumber);
        std::memcpy(entry.text, pick.text, sizeof pick.text);
        entry.text[sizeof pick.text - 1] = 0;
        entry.picks = pick;
        return 1;
    };
    tuning::backtesthandover.wagertest = [](int mode) { tuning::wagertest(mode); };
}

std::vector<std::string> unlistedhooks() {
    std::vector<std::string> tables;
    for (const HOOKTABLE& t : kHookTables)
        if (t.bytes != t.listed) tables.push_back(t.name);
    return tables;
}

std::vector<std::string> emptyhooks() {
    std::vector<std::string> empty;
    for (const HOOKSLOT& h : kHooks)
        if (!h.filled()) empty.push_back(h.name);
    return empty;
}

} // namespace shell
