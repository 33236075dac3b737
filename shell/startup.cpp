#include "shell/startup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "builder/catalog.h"
#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/calcjob.h"
#include "engine/raceimage.h"
#include "engine/createcalcdata.h"
#include "engine/tuningiface.h"
#include "import/convertimports.h"
#include "import/waitconverter.h"
#include "online/exchange.h"
#include "online/host.h"
#include "online/services.h"
#include "online/tote.h"
#include "online/upload.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/records.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "reports/exports.h"
#include "reports/printtabs.h"
#include "screen/backbuffer.h"
#include "screen/colours.h"
#include "screen/dynbuf.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/geometry.h"
#include "screen/input.h"
#include "screen/menus.h"
#include "screen/services.h"
#include "screen/text.h"
#include "screen/winshell.h"
#include "shell/choosers/cardchoice.h"
#include "shell/helpmenu.h"
#include "shell/launcher.h"
#include "shell/script/script.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "store/datasets.h"
#include "store/keyfile.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/tracklist.h"
#include "tuning/profile.h"

namespace shell {

STARTSTATE startstate;

namespace {

void writemarker(const char* file) {
    const uint8_t b = 1;
    platform::writerecord(file, &b, 1, 1);
}

// Whether a file opens for reading (it is closed again at once): 0, or the
// error number of the open that failed. A folder opens, but holds no lines
// to read: EISDIR.
int openerror(const std::string& name) {
    std::FILE* f = platform::openPlainText(name);
    if (!f) return platform::lastError();
    std::fclose(f);
    return 0;
}

// The files (not folders) a pattern matches.
std::vector<platform::FileInfo> filesmatching(const std::string& pattern) {
    std::vector<platform::FileInfo> all, files;
    platform::listFolder(pattern, all);
    for (platform::FileInfo& f : all)
        if (!f.isFolder) files.push_back(std::move(f));
    return files;
}

void deletematching(const std::string& pattern) {
    std::string folder, name;
    platform::splitPath(pattern, folder, name);
    for (const platform::FileInfo& f : filesmatching(pattern))
        platform::deleteFile(folder + f.name);
}

// The pay data set is in use when a program file waits in "programs", or a
// track folder of "rebuild" (a name of at most 3 characters, no dot) holds
// one.
bool usespaydata() {
    if (!filesmatching("\\torvroot\\programs\\*.drf").empty()) return true;
    std::vector<platform::FileInfo> folders;
    platform::listFolder("\\torvroot\\rebuild\\*", folders);
    for (const platform::FileInfo& f : folders) {
        if (!f.isFolder || f.name.size() > 3 || f.name.find('.') != std::string::npos) continue;
        if (!filesmatching("\\torvroot\\rebuild\\" + f.name + "\\*.drf").empty()) return true;
    }
    return false;
}

// The one-time migrations of start-up, each guarded by its marker.
void migrations() {
    if (!markerpresent(engine::kCalcMarkerFile)) {
        screen::showchoice(kUpdateForm, nullptr);
        deletematching(kOldUpdatePrograms);
        store::racedb.rebuilt = kConvertRebuild;
        // Refigures every stored outing and writes the marker once that
        // succeeded, so a failed run is tried again at the next start.
        if (engine::calcmarkerstartup() < 0) {
            std::fprintf(stderr, "Torvane: the outing figures could not be recomputed; "
                                 "the next start tries again\n");
            if (platform::filesCut()) {
                std::fprintf(stderr, "Torvane: %s%s\n", platform::cutFileName().c_str(), engine::kFileCutAdvice);
                platform::forgetFileCuts();
            }
        }
    }
    if (!markerpresent(kPayDataMarker)) {
        if (usespaydata()) {
            char record[store::kPaidMarkerBytes] = {};
            std::snprintf(record, sizeof record, "%s", store::kPaidMarkerText);
            platform::writerecord(store::kPaidMarkerFile, record, 1, store::kPaidMarkerBytes);
        } else {
            platform::deleteFile(store::kPaidMarkerFile);
        }
        store::activedataset();
    }
    writemarker(kPayDataMarker);
}

void endprocessdefault(int status) {
    restartinplace();
    std::fflush(nullptr);
    std::exit(status);
}

} // namespace

void appmain(int16_t argc, char** argv) {
    // The home folder is the data root and the current folder, so bare
    //    names ("dbparms.fil") resolve into it.
    startstate.homeroot = kHomeRoot;
    platform::changeFolder(startstate.homeroot);
    // The program's mark on its home folder, held to its end: an update
    // sees it running from here on, before any question is asked.
    static const int runmark = platform::markRunning(startstate.homeroot);
    (void)runmark;
    // The temporaries of writers killed in the home folder go (those of
    // processes still running stay).
    platform::removeDeadTemporaries(startstate.homeroot, false);
    // Before anything else, an export pair that a program ended while
    // placing is made whole again (its first file's last copy put back).
    reports::recoverexports();
    // The colour-blind palette.
    if (markerpresent(kColourBlindFile)) screen::colourblind = true;
    // The screen library.
    screen::tambroinit(argc, argv);
    screen::showbackbuffer();
    // One argument names a script to run in batch mode.
    if (argc == 1 && argv[1]) startstate.batchscript = argv[1];
    // Then the start-up sequence.
    startup();
}

void startup() {
    // The time of the start names the run file.
    const platform::LocalTime now = platform::localNow();

    // The window-size question: 1 and 2 restart in the larger or smaller
    //    window with the side panel (the marker stays, so the question comes
    //    again), 3 keeps the window and removes the marker.
    if (markerpresent(kWindowSizeMarker)) {
        const uint8_t choice = screen::pickchoice(kWindowSizeForm, nullptr, true);
        if (choice == kChoiceLarger || choice == kChoiceSmaller) {
            screen::winshell.savedmode =
                choice == kChoiceLarger ? kModeLargerPanel : kModeSmallerPanel;
            startstate.restartrequest = true;
            screen::exitprogram();
        } else if (choice == kChoiceKeep) {
            platform::deleteFile(kWindowSizeMarker);
        }
    }

    // The run file's name.
    char runfile[64];
    std::snprintf(runfile, sizeof runfile, kRunFileFormat, now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    startstate.runfile = runfile;

    // The option files; the browser (the desktop's opener).
    readmarkerfiles();
    online::onlinestate.browser = kOpenerProgram;

    // The menu bar again, and the first page of the book.
    screen::setmenubar(screen::menubar.variant);
    startstate.bookpage = 1;

    // The usage word, the user's name.
    readusage();
    online::readusername();
    startstate.optionsread = true;

    // The profile image from the current settings (no profile is named
    // yet, so nothing is written); then no profile file, no method kind.
    engine::saveprofile();
    engine::tuning.profilename.clear();
    builder::methodstate.METHODTYPE = builder::kMethodNone;

    // The settings line, with the track profile and the method it names;
    // the conversion mode is update.
    readsettings();
    store::racedb.rebuilt = kConvertUpdate;

    // The databases, shared with other windows (waiting while one holds
    // them alone); from here on exit writes the settings. A wait given up
    // (no user to answer) ends the program before that.
    if (store::opendatabases(1) != 1) {
        saysetfailure();
        if (store::racedb.held) {
            endheldset();
            return;
        }
    }
    startstate.startupdone = true;

    // The method-language catalogues.
    float unused = builder::MISSING;
    builder::resolvevariable("", 0, 0, unused);
    builder::tablevariable(-1, 0, unused);

    // The calculated data, with the track ratings widened and the user's
    // track ratings applied; a track's rows are read when first used.
    engine::deferloadcalcdata(engine::kCalcAll);

    // The one-time migrations.
    migrations();

    // Files waiting in "inpfiles".
    if (!filesmatching(kWaitingZipFiles).empty() ||
        !filesmatching(importer::kWaitingDrfFiles).empty()) {
        // A failed run has said why (the status line and standard error).
        if (importer::convertimports(1) == importer::kImportHeld) endheldset();
        // Cards set aside here, before a script runs, are named in the log
        // by its CONVERT line (the window showed each already).
        if (!startstate.batchscript.empty()) scriptstate.setasidebefore = importer::setasidefiles;
    }

    // The first-run interview, while the installation asks for it.
    if (markerpresent(kInterviewFile)) runinterview(0);

    // The book the race screens show.
    startstate.bookpath = kBookFile;

    // A script in batch mode, or the interactive loops.
    if (!startstate.batchscript.empty()) {
        // Only a name that opens for reading runs, and then only when the
        // file runscriptfile reads opens too (a name with another ending,
        // "notes.txt", is read as "notes.SCRIPT"); one that does not is said
        // on standard error, naming the file and why, and ends the program
        // with status 1, as does a run in which a command failed or whose
        // log could not be written.
        const std::string script = scriptfilename(startstate.batchscript);
        int error = openerror(startstate.batchscript);
        const std::string& tried = error != 0 ? startstate.batchscript : script;
        if (error == 0 && script != startstate.batchscript) error = openerror(script);
        if (error != 0) {
            std::fprintf(stderr, "Torvane: the script %s could not be opened: %s\n",
                         platform::shownPath(tried).c_str(),
                         platform::openErrorText(error).c_str());
            screen::exitstatus = 1;
        } else if (!runscriptfile(startstate.batchscript)) {
            screen::exitstatus = 1;
        }
        setbatchmode(false);
    } else {
        while (online::downloaddata(0) == 0) {
        }
        platform::readrecord(store::kTrackListFile, store::dbtracks.entry, 1,
                             int32_t(sizeof store::dbtracks.entry));
        reports::printtabs(0);
        programsession();
    }

    // Either way the program ends here.
    screen::exitprogram();
}

void endheldset() {
    screen::exitstatus = 1;
    screen::exitprogram();
}

std::string setfailureline(const std::string& error) {
    using screen::kStatusChars;
    if (error.size() <= kStatusChars) return error;
    const struct {
        const char* error;  // the reason after the file's name
        const char* shown;  // the reason on the line
    } kDamage[] = {
        {store::kShortDataError, " HOLDS FEWER RECORDS THAN ITS KEYS NAME"},
        {store::kLostKeysError, " CANNOT BE READ WHOLE"},
        {store::kOtherKeyError, " HOLDS RECORDS UNDER OTHER KEYS"},
        {store::kCutCommitError, " LOST THE JOURNAL OF A CHANGE CUT OFF"},
    };
    for (const auto& d : kDamage) {
        const size_t at = error.find(d.error);
        if (at == std::string::npos) continue;
        const std::string path = error.substr(0, at);
        const std::string line = path.substr(path.find_last_of("\\/") + 1) + d.shown + kDamageRepair;
        if (line.size() <= kStatusChars) return line;
    }
    return error;
}

namespace {

void sayfailure(const std::string& reason) {
    screen::keepnotice(setfailureline(reason), screen::kColourError, true);
    // Once a run, also when the race's load said it with its histories.
    std::vector<std::string>& said = startstate.failuressaid;
    const std::vector<std::string>& loadsaid = engine::racestate.historyfailuressaid;
    if (std::find(said.begin(), said.end(), reason) != said.end() ||
        std::find(loadsaid.begin(), loadsaid.end(), reason) != loadsaid.end())
        return;
    said.push_back(reason);
    std::fprintf(stderr, "Torvane: %s\n", platform::realPathsIn(reason).c_str());
}

} // namespace

// A failed open on the status line and standard error.
void saysetfailure() { sayfailure(store::racedb.lasterror); }

bool saysetdamage() {
    const std::string damage = store::setdamage();
    if (damage.empty()) return false;
    sayfailure(damage);
    store::forgetsetdamage();
    return true;
}

bool opensetforcommand(int shared) {
    if (store::opendatabases(shared) == 1) return true;
    saysetfailure();
    if (store::racedb.held) endheldset();
    return false;
}

bool needsetforcommand() {
    return store::setopen() || opensetforcommand(1);
}

void exitprogram() {
    // The notice.
    screen::printat(kExitMessage, 0, 0, screen::kColourInfo);
    // A script still running (the window closed during it) keeps its log.
    closescriptlog();
    // The hosting mode's listener and connections.
    online::hoststop();

    // The live tote: the poller is stopped (its wait woken, a transfer
    //    under way aborted, the thread joined), then the server is told.
    if (online::totestate() != online::kToteStopped) {
        if (online::totestate() == online::kToteRunning)
            screen::printat(kToteStopMessage, 0, 0, screen::kColourInfo);
        online::stoplivetote();
    }

    // A card listing still running, the jockey and trainer key file, then
    //    the databases.
    stopresultslist();
    if (store::keyrec.jocktrainer != store::kNoCursor) {
        store::indexclose(store::keyrec.jocktrainer);
        store::keyrec.jocktrainer = store::kNoCursor;
    }
    store::closedatabases();

    // A shared-file upload still running is asked to stop and waited for,
    //    within its bound (the pages it did not send stay for the next run).
    online::stopupload();

    // The usage word, once start-up read it (an exit before, at the
    // window-size question, would write the default over what is kept); the
    // run files and the archives left over.
    if (startstate.optionsread && !writeusage()) screen::exitstatus = 1;
    deletematching(kRunFilePattern);
    deletematching("\\TORVROOT\\IMPORTEDDATA\\*.ZIP");
    deletematching("\\TORVROOT\\*.ZIP");

    // An open find-first search.
    platform::findstate = platform::FINDSTATE{};

    // The track profile; the settings, once start-up opened the databases;
    // the rating options, once start-up read them. An exit before either
    // (the window-size question, or a restart it asked for) leaves the files
    // as they are: the values in memory are only defaults then. A file that
    // could not be written is said on standard error (the profile also on
    // the status line) and the run ends with status 1.
    if (engine::profilechosen() && !tuning::saveprofileatexit()) {
        std::fprintf(stderr, "Torvane: the track profile %s%s was not saved: %s\n",
                     engine::tuning.profilefolder.c_str(), engine::tuning.profilename.c_str(),
                     tuning::profilestate.notsaved.c_str());
        screen::exitstatus = 1;
    }
    if (startstate.startupdone && !writesettings()) screen::exitstatus = 1;
    if (startstate.optionsread && !writeratingsconvert()) screen::exitstatus = 1;

    // The online services' internet handle.
    online::closeinternet();

    // The screen's resources.
    screen::releasetextfont();
    screen::destroybackbuffer();
    screen::freedbuf();

    // The method-language catalogues.
    if (!builder::freemethoddatatable())
        screen::printat(kMethodTableMessage, 0, 0, screen::kColourError);
    if (!builder::freecomponentdatatable())
        screen::printat(kComponentTableMessage, 0, 0, screen::kColourError);

    // The card listing's "results.txt" of this run.
    platform::deleteFile(kResultsFile);

    // A restart: the window mode for the next start, and this program
    // started again.
    if (startstate.restartrequest) {
        const uint8_t mode = screen::winshell.savedmode;
        platform::writerecord(kScreenModeFile, &mode, 1, 1);
        screen::runprogram(false, false, kRestartProgram, kRestartArgument);
    }

    // The window, then the process.
    platform::closeWindow();
    (startstate.endprocess ? startstate.endprocess : endprocessdefault)(screen::exitstatus);
}

void installstartup() {
    screen::services.appmain = appmain;
    screen::services.exitprogram = exitprogram;
}

} // namespace shell
