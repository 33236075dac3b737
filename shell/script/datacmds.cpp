// The script's data, maintenance and settings commands: imports and
// conversions, the calculated-data passes, exports, housekeeping of the
// imported pages, and the settings a batch run switches.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/method.h"
#include "engine/calcjob.h"
#include "engine/createcalcdata.h"
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "import/convertimports.h"
#include "import/importstate.h"
#include "online/download.h"
#include "import/waitconverter.h"
#include "online/services.h"
#include "shell/script/passwordwords.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/records.h"
#include "reports/exports.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/winshell.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "shell/script/simulcast.h"
#include "shell/settings.h"
#include "store/racedb.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"

namespace shell {

namespace {

bool has(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

// The line, then one more line end.
void logline(const SCRIPTLINE& l) {
    logtext(l.log, l.text);
    logtext(l.log, "\n");
}

// The number that follows the line's keyword.
int32_t argument(const SCRIPTLINE& l) { return numberat(l.text, l.at + l.keyword.size()); }

// A track code from `pos`: up to three characters above a blank (the width
// of the current track code). With `blankfill` a two-letter code gets a
// blank as its third character.
std::string trackcodeat(std::string_view text, size_t pos, bool blankfill) {
    std::string code;
    while (code.size() < 3 && pos < text.size() && uint8_t(text[pos]) > ' ') code.push_back(text[pos++]);
    if (blankfill && code.size() == 2) code.push_back(' ');
    return code;
}

// The current track code and the exports' all-tracks switch from a track
// code or ALL.
void selectexporttrack(const std::string& code) {
    std::memset(engine::racestate.track, 0, sizeof engine::racestate.track);
    std::memcpy(engine::racestate.track, code.data(), std::min(code.size(), size_t(3)));
    engine::displays.alltracks = code.rfind("ALL", 0) == 0 ? 1 : 0;
}

// 1 when the digit stands anywhere in the line, else 0.
uint8_t digitflag(const SCRIPTLINE& l) { return has(l.text, "1") ? 1 : 0; }

FLOW cullingcolumn(const SCRIPTLINE& l, uint8_t value, const char* done) {
    const size_t column = l.text.find("COLUMN ");
    const int32_t n = column == std::string_view::npos ? 0 : numberat(l.text, column + 7);
    if (n >= 1 && n <= engine::kCullRanks) {
        engine::culling.cullingcolumns[n - 1] = value;
        logformat(l.log, done, int(n));
    } else {
        logformat(l.log, "Culling Column %d is not a column 1-8 - nothing changed\n", int(n));
    }
    return {};
}

// The conversion mode for the run, batch mode off while the import driver
// runs (it shows its progress and the converter's notices), and on again.
// What a rebuild gave back: the set's counts after it, the sources it
// passed over, and a failure when it left fewer races than the set held.
void rebuildsaid(const SCRIPTLINE& l, const importer::SETCOUNT& before) {
    const importer::SETCOUNT after = importer::countset();
    if (after.races >= 0)
        logformat(l.log, "The set holds %lld races, %lld outings, %lld workouts after the rebuild\n",
                  static_cast<long long>(after.races), static_cast<long long>(after.outings),
                  static_cast<long long>(after.workouts));
    for (const std::string& line : importer::rebuildpassedover())
        logformat(l.log, "Passed over by the rebuild: %s\n", line.c_str());
    const importer::REBUILDRESULT& rebuild = importer::lastrebuild;
    if (rebuild.keptold) {
        std::string said = importer::keptoldsaid();
        for (char& c : said) c = char(std::toupper(static_cast<unsigned char>(c)));
        commandfailed(l.log, "%s\n", said.c_str());
    } else if (before.races >= 0 && after.races >= 0 && after.races < before.races) {
        commandfailed(l.log, "THE REBUILD LEFT %lld RACES OF THE %lld THE SET HELD BEFORE IT\n",
                      static_cast<long long>(after.races), static_cast<long long>(before.races));
    } else if (rebuild.damagedbefore) {
        logtext(l.log, "The rebuild replaced the damaged set with a sound one\n");
    }
    for (const std::string& history : rebuild.histories)
        commandfailed(l.log, "THE REBUILD MET A CUT OR MISSING HISTORY FILE: %s\n", history.c_str());
}

FLOW convert(const SCRIPTLINE& l, int mode, bool updateafter, const char* logtextline) {
    const importer::SETCOUNT before = mode == kConvertRebuild ? importer::countset() : importer::SETCOUNT{};
    importer::lastrebuild = importer::REBUILDRESULT{};
    store::racedb.rebuilt = mode;
    std::vector<std::string> setaside = std::move(scriptstate.setasidebefore);
    scriptstate.setasidebefore.clear();
    setbatchmode(false);
    const int rc = scriptcalls.convertimports(1);
    setaside.insert(setaside.end(), importer::setasidefiles.begin(), importer::setasidefiles.end());
    importer::setasidefiles.clear();
    setbatchmode(true);
    if (rc == importer::kImportHeld) {
        // Another window holds the databases: the script ends here, every
        // level of it, and the program ends once the log is closed.
        logformat(l.log, "%s\n", store::heldmessage());
        scriptstate.setheld = 1;
        return {};
    }
    if (updateafter) store::racedb.rebuilt = kConvertUpdate;
    logtext(l.log, logtextline);
    // Each card the converter could not convert is named, as the window
    // shows it, and the line fails: the morning's log says what was left out.
    for (const std::string& copy : setaside)
        logformat(l.log, "BAD FILE SET ASIDE IN BADFILES: %s\n", platform::realPath(copy).c_str());
    if (rc < 0) commandfailed(l.log, "CONVERSION FAILED: %s\n", importer::convwait.lasterror.c_str());
    else {
        // A rebuild says what it gave back (and may fail for it); a card set
        // aside fails the line once, whatever the rebuild said.
        const int failedbefore = scriptstate.failedcommands;
        if (mode == kConvertRebuild) rebuildsaid(l, before);
        if (!setaside.empty() && scriptstate.failedcommands == failedbefore)
            commandfailed(l.log, "CONVERSION FAILED: %zu FILE(S) COULD NOT BE CONVERTED\n", setaside.size());
    }
    return {};
}

} // namespace

FLOW cmdtipper(const SCRIPTLINE& l) {
    if (!needset(l)) return {};
    std::string_view name = l.text.substr(l.keyword.size());
    name = name.substr(0, name.find('\n'));
    reports::selvanna.tipsheetfile = std::string(name);
    reports::selvanna.preset = 1;
    scriptcalls.selvannamenu(4);
    logline(l);
    return {};
}

FLOW cmdprintculling(const SCRIPTLINE& l) {
    engine::cardstate.printculling = 1;
    logline(l);
    return {};
}

FLOW cmdmovehistory(const SCRIPTLINE& l) {
    scriptcalls.filechartpages();
    logtext(l.log, "REBUILD HISTORY HAS BEEN MOVED\n");
    return {};
}

FLOW cmdplotvanesscratch(const SCRIPTLINE& l) {
    scriptcalls.cutchartpages(kRebuildFolder, kPlotvanesFolder, 1);
    logtext(l.log, "ALL PLOTVANE FILES CREATED FROM SCRATCH IN THE PLOTVANES FOLDER\n");
    logtext(l.log, "KELLAVOX WILL TRANSFER THEM TO THE WEB SERVER\n");
    return {};
}

FLOW cmdplotvanesnew(const SCRIPTLINE& l) {
    scriptcalls.cutchartpages(kChartsFolder, kPlotvanesFolder, 1);
    logtext(l.log, "NEW PLOTVANES FILES HAVE BEEN CREATED IN THE PLOTVANES FOLDER\n");
    logtext(l.log, "KELLAVOX WILL TRANSFER THEM TO THE WEB SERVER\n");
    return {};
}

FLOW cmdbeeper(const SCRIPTLINE& l) {
    screen::winshell.soundon = has(l.text, "OFF") ? 0 : 1;
    return {};
}

FLOW cmdexporthistory(const SCRIPTLINE& l) {
    logformat(l.log, "Export History for the Year %d - No Longer Supported\n", int(argument(l)));
    return {};
}

FLOW cmdexportaccess(const SCRIPTLINE& l) {
    const std::string code = trackcodeat(l.text, l.keyword.size() + 1, true);
    // Without a track the export would match nothing and only empty the
    // last one's files.
    if (code.find_first_not_of(' ') == std::string::npos) {
        refusednumber(l, "no track given (a track code, or ALL)");
        return {};
    }
    if (!needset(l)) return {};
    selectexporttrack(code);
    const int done = scriptcalls.exportoutings();
    logformat(l.log, "Export to Access for track %s\n", code.c_str());
    if (done == reports::kExportStopped) {
        // The export took the click or Esc from the input: the script stops
        // after this line as it would for any click during a line.
        logformat(l.log, "EXPORT TO ACCESS STOPPED BY THE USER - %s\n", screen::forms.notice.c_str());
        scriptstate.picked = 1;
    } else if (done == 0 && store::setdamage().empty()) {
        // (Damage a read met in the set is the runner's to say.)
        commandfailed(l.log, "EXPORT TO ACCESS FAILED - %s; OUTINGS.CSV and RESULTS.CSV are kept\n",
                      screen::forms.notice.c_str());
    } else if (done == reports::kExportPairMixed) {
        // The notice says what stands on disk.
        commandfailed(l.log, "EXPORT TO ACCESS FAILED - %s\n", screen::forms.notice.c_str());
    }
    return {};
}

FLOW cmdexportdrf(const SCRIPTLINE& l) {
    std::string name;
    const size_t program = l.text.find("PROGRAM");
    for (size_t i = program == std::string_view::npos ? l.text.size() : program + 8;
         i < l.text.size() && l.text[i] >= '*'; i++)
        name.push_back(l.text[i]);
    logformat(l.log, "Export %s to DRF Format\n", name.c_str());
    return {};
}

namespace {

// A calculated-data export of the line's data set, 1, 2 or 3: another
// number is refused, and a file the export could not write fails the line.
FLOW calcexport(const SCRIPTLINE& l, bool (*run)(int), const char* what) {
    const int32_t n = argument(l);
    if (n < 1 || n > 3) {
        refusednumber(l, "a data set is 1, 2 or 3");
        return {};
    }
    if (!run(n)) {
        commandfailed(l.log, "Export %s DATA SET %d FAILED - %s\n", what, int(n), screen::forms.notice.c_str());
        return {};
    }
    logformat(l.log, "Export %s DATA SET %d\n", what, int(n));
    return {};
}

} // namespace

FLOW cmdexportalltracks(const SCRIPTLINE& l) {
    return calcexport(l, scriptcalls.exportalltracks, "ALLTRACKSDATA");
}

FLOW cmdexportraceratings(const SCRIPTLINE& l) {
    return calcexport(l, scriptcalls.exportraceratings, "RACERATINGPARS");
}

FLOW cmdexportalltrackseff(const SCRIPTLINE& l) {
    return calcexport(l, scriptcalls.exportefficiency, "ALLTRACKSEFF");
}

namespace {

// How a calculated-data job ended, for its script line: the line done
// logged, or the job's own reason (calcjob.lasterror) as the command's
// failure, or the user's stop. A data file cut under the job, or damage a
// read met in the set, is the runner's to say.
void jobended(const SCRIPTLINE& l, std::string_view done) {
    if (platform::filesCut() || !store::setdamage().empty()) return;
    if (engine::calcjob.lasterror.empty()) {
        logtext(l.log, done);
        return;
    }
    if (engine::calcjob.stopped) {
        // The job took the click or Esc from the input: the script stops
        // after this line as it would for any click during a line.
        logformat(l.log, "%.*s %s\n", int(l.keyword.size()), l.keyword.data(), engine::calcjob.lasterror.c_str());
        scriptstate.picked = 1;
        return;
    }
    commandfailed(l.log, "%.*s FAILED - %s\n", int(l.keyword.size()), l.keyword.data(),
                  engine::calcjob.lasterror.c_str());
}

} // namespace

FLOW cmdbuildjocktrainer(const SCRIPTLINE& l) {
    engine::calcjob.lasterror.clear();
    scriptcalls.buildjocktrainer();
    jobended(l, "BUILD JOCKEY AND TRAINER DATABASE COMPLETED\n");
    return {};
}

FLOW cmdrecalcentries(const SCRIPTLINE& l) {
    engine::calcjob.lasterror.clear();
    scriptcalls.recalcentries();
    jobended(l, "ENTRIES DATA HAS BEEN RE-CALCULATED\n");
    return {};
}

FLOW cmdexportjocktrainer(const SCRIPTLINE& l) {
    // The rows are read from "dbraces": a damaged set would leave both
    // files with their headers alone in place of the last ones.
    if (!needset(l)) return {};
    const reports::EXPORTRESULT r = scriptcalls.exportjocktrainer();
    switch (r.end) {
    case reports::EXPORTEND::Done: logtext(l.log, "EXPORT JOCKEY AND TRAINER DATABASE COMPLETED\n"); break;
    case reports::EXPORTEND::Stopped:
        // The export took the click or Esc from the input: the script stops
        // after this line as it would for any click during a line.
        logformat(l.log, "EXPORT JOCKEY AND TRAINER DATABASE STOPPED BY THE USER AFTER %lld RIDES\n",
                  (long long)r.read);
        scriptstate.picked = 1;
        break;
    case reports::EXPORTEND::Failed:
        commandfailed(l.log, "EXPORT JOCKEY AND TRAINER DATABASE FAILED - %s\n", screen::forms.notice.c_str());
        break;
    }
    return {};
}

FLOW cmdsortrank(const SCRIPTLINE& l) {
    if (has(l.text, " YES")) {
        engine::cardstate.sortcolumn = kSortCardByRank;
        builder::methodstate.reportsort = kSortReportByRank;
        logtext(l.log, "Sort By Rank option selected\n");
    } else {
        engine::cardstate.sortcolumn = 0;
        builder::methodstate.reportsort = 0;
        logtext(l.log, "Sort By Rank option CLEARED...display in Post Position Order\n");
    }
    return {};
}

FLOW cmdsimulcast(const SCRIPTLINE& l) {
    if (has(l.text, " ON")) {
        simulcast.flag = 1;
        std::string file = engine::tuning.profilefolder;
        if (!file.empty() && file.back() != '\\' && file.back() != '/') file.push_back('\\');
        file += kSimulcastSelectionFile;
        platform::readrecord(file, simulcast.selection, 1, kSimulcastSelectionBytes);
    } else if (has(l.text, " OFF")) {
        // The tip sheet rates every race recorded: a set that cannot be
        // opened fails the line, naming why, and the list stays for a later OFF.
        if (!needset(l)) return {};
        simulcast.flag = 0;
    }
    simulcast.printerror = 0;
    scriptcalls.simulcasttipsheet(simulcast.flag, 0);
    if (simulcast.printerror != 0)
        commandfailed(l.log, kTipsheetNotWritten, "SIMULCAST TIPSHEET ", kSimulcastTipSheet,
                      std::strerror(simulcast.printerror));
    return {};
}

FLOW cmdsetculling(const SCRIPTLINE& l) { return cullingcolumn(l, 1, "Set Culling Column %d\n"); }

FLOW cmdclearculling(const SCRIPTLINE& l) {
    return cullingcolumn(l, 0, "Clear Culling Column %d\n");
}

FLOW cmdclearallculling(const SCRIPTLINE& l) {
    std::memset(engine::culling.cullingcolumns, 0, sizeof engine::culling.cullingcolumns);
    logtext(l.log, "Clear All Culling Columns\n");
    return {};
}

FLOW cmdwagerlog(const SCRIPTLINE& l) {
    tuning::tunestate.wagerlog = kWagerLogDetailed;
    tuning::tunestate.wagerlogdisplay = 0;
    logtext(l.log, "Create a Wager Log but DO NOT Display that log file\n");
    return {};
}

FLOW cmddisplaywagerlog(const SCRIPTLINE& l) {
    tuning::tunestate.wagerlog = kWagerLogDetailed;
    tuning::tunestate.wagerlogdisplay = 1;
    logtext(l.log, "Create a Wager Log and Display that log file\n");
    return {};
}

// The calculated data: the engine reads the line, runs the pass and gives
// the line for the log.
FLOW cmdcreate(const SCRIPTLINE& l) {
    std::string result;
    engine::calcjob.lasterror.clear();
    const int rc = engine::calcscriptline(l.text, result);
    if (rc < 0) refusednumber(l, result);
    else if (rc != 0) jobended(l, result);
    return {};
}

FLOW cmdsetfwd(const SCRIPTLINE& l) {
    tuning::tunestate.dateorder = digitflag(l);
    logline(l);
    return {};
}

FLOW cmdsethost(const SCRIPTLINE& l) {
    online::onlinestate.makerhost = has(l.text, "1") ? 1 : has(l.text, "2") ? 2 : 0;
    return {};
}

FLOW cmdsetbuildprograms(const SCRIPTLINE& l) {
    importer::importstate.buildprograms = digitflag(l);
    return {};
}

FLOW cmdsetbuildcharts(const SCRIPTLINE& l) {
    importer::importstate.buildcharts = digitflag(l);
    return {};
}

FLOW cmdsetplotvanes(const SCRIPTLINE& l) {
    importer::importstate.plotvanes = digitflag(l);
    return {};
}

FLOW cmdsetnoentries(const SCRIPTLINE& l) {
    importer::importstate.noentries = digitflag(l);
    return {};
}

// A tuning weight, a past-performance option, or a tuning option.
FLOW cmdset(const SCRIPTLINE& l) {
    // A weight or option no setting has (a misspelt name) changes nothing,
    // and the line fails naming it, as an unknown command does.
    bool known = true;
    if (has(l.text, "_WF_")) {
        known = tuning::linefactor(l.text) >= 0;
        const std::string why = tuning::settunefactor(l.text, l.log);
        if (!why.empty()) refusednumber(l, why);
    } else if (has(l.text, " S_") || has(l.text, " CM_")) {
        known = engine::setppoption(l.text) != 0;
        if (known) logtext(l.log, l.text);
    } else {
        known = tuning::istuneoption(l.text);
        const std::string why = scriptcalls.settuneoption(l.text, l.log);
        if (!why.empty()) refusednumber(l, why);
    }
    if (!known) {
        // A password line whose words are spaced otherwise can reach here
        // through a "SET" in its password: it is shown masked.
        const std::string shown = hidepassword(l.text);
        commandfailed(l.log, kUnknownSetting, int(shown.size() - 1), shown.data());
    }
    return {};
}

namespace {

// A download line's log: what it did, then what did not arrive, a list of
// archives that could not be read and the archives that could not be
// installed (each fails the line), or why it had nothing to fetch or was
// skipped (a notice). On a machine where libcurl cannot
// be loaded the download fetched nothing and never could: its line fails, so
// the run that needed the data says so (a server that does not answer is
// another matter: the download is skipped, as on any night it is down).
void download(const SCRIPTLINE& l, int mode, const char* done) {
    scriptcalls.downloaddata(mode);
    logtext(l.log, done);
    if (!platform::netLibraryLoaded()) {
        commandfailed(l.log, "%.*s FAILED - libcurl cannot be loaded\n", int(l.keyword.size()), l.keyword.data());
        return;
    }
    const online::DOWNLOADSHORTFALL& s = online::lastdownload();
    std::string failures;
    if (s.listunread) failures += std::string("  ") + online::kListUnreadText + "\n";
    if (!s.missing.empty()) {
        std::string names;
        for (const std::string& name : s.missing) names += (names.empty() ? "" : ", ") + name;
        failures += "  NOT DOWNLOADED: " + names.substr(0, 500) + "\n";
    }
    for (const std::string& archive : s.notinstalled) failures += "  NOT INSTALLED: " + archive.substr(0, 200) + "\n";
    if (!failures.empty())
        commandfailed(l.log, "%s", failures.c_str());
    else if (!s.nothing.empty())
        logformat(l.log, "  %s\n", s.nothing.c_str());
}

} // namespace

FLOW cmddownloadall(const SCRIPTLINE& l) {
    download(l, 1, "Download All Data\n");
    return {};
}

FLOW cmddownloadcharts(const SCRIPTLINE& l) {
    download(l, 2, "Download Charts only\n");
    return {};
}

FLOW cmdconvertrebuild(const SCRIPTLINE& l) {
    return convert(l, kConvertRebuild, true, "Convert using REBUILD Option\n");
}

FLOW cmdconvertupdate(const SCRIPTLINE& l) {
    return convert(l, kConvertUpdate, false, "Convert using UPDATE Option\n");
}

FLOW cmdconvertall(const SCRIPTLINE& l) {
    return convert(l, kConvertAll, true, "Convert ALL but don't REBUILD\n");
}

FLOW cmdexportchartdata(const SCRIPTLINE& l) {
    scriptcalls.exportchartdata();
    logtext(l.log, "EXPORT CHART DATA\n");
    return {};
}

FLOW cmdracecardlist(const SCRIPTLINE& l) {
    if (!needset(l)) return {};
    selectexporttrack(trackcodeat(l.text, l.keyword.size() + 1, false));
    logtext(l.log, "EXPORT RACE CARD LIST TO RACECARDLIST.TXT FILE\n");
    if (l.log) std::fflush(l.log);
    // A list that could not be written fails the line, as the exports do.
    if (!scriptcalls.listracecards())
        commandfailed(l.log, "CREATE A RACE CARD LIST FAILED - %s\n", screen::forms.notice.c_str());
    return {};
}

// The one place a text runs through a shell: the command as the user wrote
// it (Linux commands and file names are case-sensitive), waited for with
// the window kept alive.
FLOW cmdsystem(const SCRIPTLINE& l) {
    const size_t from = l.at + kSystemTextAt;
    const std::string command(from < l.raw.size() ? l.raw.substr(from) : std::string_view());
    logtext(l.log, command);
    logtext(l.log, "\n");
    if (command.find_first_not_of(' ') == std::string::npos) return {};
    if (scriptstate.nosystem) {
        commandfailed(l.log, "%s\n", kSystemRefused);
        return {};
    }
    const int pid = scriptcalls.spawnprocess({kSystemShell, "-c", command}, {});
    if (pid <= 0) {
        commandfailed(l.log, "SYSTEM CMD COULD NOT BE STARTED\n");
        return {};
    }
    int status = 0;
    while (!platform::waitProcess(pid, kSystemPollMs, status)) drainpump();
    if (status != 0) commandfailed(l.log, "SYSTEM CMD ENDED WITH STATUS %d\n", status);
    return {};
}

} // namespace shell
