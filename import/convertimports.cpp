#include "import/convertimports.h"

#include "engine/charterrors.h"
#include "engine/createcalcdata.h"
#include "engine/jocktrainer.h"
#include "engine/longjob.h"
#include "import/cards/cardfile.h"
#include "import/cards/deleteimported.h"
#include "import/cards/history.h"
#include "import/html/importpage.h"
#include "import/importstate.h"
#include "import/trackname.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/runmode.h"
#include "screen/services.h"
#include "store/datasets.h"
#include "store/keyfile.h"
#include "store/keyrec.h"
#include "store/keepresult.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "store/tracklist.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace importer {

namespace {

// One converter row: its pattern, the converter's mode and field 1's text.
struct CONVERTROW {
    const char* pattern;
    int number;
    const char* text;
};
constexpr CONVERTROW kRebuildRows[] = {
    {"\\torvroot\\rebuild\\*.drf", 1, "REBUILDING OLDEST PROGRAMS AND CHART FILES...PLEASE WAIT"},
    {"\\torvroot\\inpfiles\\*.drf", 1, "REBUILDING NEWEST PROGRAMS AND CHART FILES...PLEASE WAIT"},
    {"\\torvroot\\programs\\*.drf", 1, "RE-CHECKING PROGRAMS WITHOUT CHART FILES...PLEASE WAIT"},
};
constexpr CONVERTROW kUpdateRows[] = {
    {"\\torvroot\\inpfiles\\*.drf", 0, "CONVERTING NEW PROGRAMS AND CHART FILES"},
    {"\\torvroot\\programs\\*.drf", 0, "RE-CHECKING PROGRAMS WITHOUT CHART FILES RECENTLY DOWNLOADED"},
};

constexpr const char* kReportHeader[] = {
    "The files below could not be converted by Torvane\n",
    "due to errors in them.  Please check to make sure\n",
    "these are really race program files.  If they are,\n",
    "please send them to us so that we can find out why\n",
    "Torvane will not import them.\n\n",
};
constexpr const char* kReportHelp[] = {
    "\nto check these names, find them in the INPFILES folder,\n",
    "then double-click on them to see whether they are really\n",
    "program files or not.\n\n",
    "If they are not program files, delete them or redownload\n",
    "from the internet using the RIGHT CLICK METHOD described\n",
    "in the HELP file for Button 2 - DOWNLOADING.\n\n",
    "If you can not understand our HELP, please write to us at\n",
};

// Field 1's last text when the free set's update left waiting program files
// alone (only the pay data set converts them), and the reason shown.
constexpr const char* kNothingConverted = "NOTHING WAS CONVERTED: THE FREE DATA SET IS IN USE";
constexpr const char* kDrfWaitFormat =
    "Program files waiting in INPFILES: %d; only the pay data set converts them";

// The run's choices, fixed when it starts.
struct RUN {
    bool paid = false;
    bool developer = false;
    int mode = 0;
    int result = 1;
    bool held = false;  // a wait for another window was given up: the run stops
};

void field(int n, const char* text) {
    if (engine::longjob.step) engine::longjob.step(n, text);
}

void fieldfile(const char* format, const std::string& name) {
    char text[160];
    std::snprintf(text, sizeof text, format, name.c_str());
    field(1, text);
}

// After each file: the input pump once, so the window stays alive.
void afterfile() { importpump(); }

// A reason the run went wrong: the status line in the error colour and
// standard error, once (not on standard output as well, as a headless
// importmessage would say it).
void report(const std::string& why) {
    if (engine::longjob.status) engine::longjob.status(why.c_str(), true);
    std::fprintf(stderr, "Torvane: %s\n", platform::realPathsIn(why).c_str());
}

// The converter's failure: the same reason met again in one program run
// (the start's import, then a script's CONVERT that meets the same full
// disk) is not said on standard error again.
void reportconverter(const std::string& why) {
    static std::string said;
    if (why == said) {
        if (engine::longjob.status) engine::longjob.status(why.c_str(), true);
        return;
    }
    said = why;
    report(why);
}

// Writes of the databases the disk refused during the run: the status line,
// standard error and the import log say how many and the last one's reason.
void refusedwrites(int64_t count) {
    char why[400];
    std::snprintf(why, sizeof why, kWritesFailedFormat, static_cast<long long>(count),
                  store::keyrec.lastfailure.c_str());
    convwait.lasterror = why;
    report(why);
    if (engine::openchartlog()) {
        engine::chartlog("\n%s\n", why);
        engine::closechartlog();
    }
}

// The databases held by another window, or by another program converting
// them: the notice, the report and a click. The run then ends with
// kImportHeld and its caller decides what follows.
void heldelsewhere(const char* why = store::kLockMessage) {
    if (engine::longjob.form) engine::longjob.form(kHeldForm);
    report(why);
    if (engine::longjob.click && !platform::waitsreturnatonce()) engine::longjob.click();
}

// Opens the set alone for a step of the run. False when it did not open:
// the run's result is -1 and the reason reported, or, when the wait for
// another window was given up, the run is marked held (reported at its end).
bool openalone(RUN& run) {
    if (store::opendatabases(0) == 1) return true;
    run.result = -1;
    run.held = store::racedb.held;
    if (!run.held) {
        convwait.lasterror = "cannot open the race databases: " + store::racedb.lasterror;
        report(convwait.lasterror);
    }
    return false;
}

// Calls f(folder) for each track folder among the first kTrackFolderScan
// entries of the rebuild folder, listed afresh for each.
template <class F>
void eachtrackfolder(F&& f) {
    const std::string pattern = std::string(kRebuildFolder) + "\\*.";
    for (int i = 0; i < kTrackFolderScan; i++) {
        std::vector<platform::FileInfo> list;
        if (!listimportfolder(pattern, list) || i >= int(list.size())) return;
        const platform::FileInfo& e = list[size_t(i)];
        if (!e.isFolder || !istrackfolder(e.name.c_str())) continue;
        f(std::string(kRebuildFolder) + "\\" + e.name);
    }
}

// Calls f(name) for each file of the folder matching the wildcard ending.
template <class F>
void eachfile(const std::string& folder, const char* wanted, F&& f) {
    std::vector<platform::FileInfo> list;
    if (!listimportfolder(folder + "\\" + wanted, list)) return;
    for (const platform::FileInfo& e : list)
        if (!e.isFolder) f(e.name);
}

// The card files of one track folder: with `entries`, each ".ENT" (its
// entries page deleted), then each ".CHT".
void importcardfiles(const std::string& folder, bool entries) {
    if (entries)
        eachfile(folder, "*.ENT", [&](const std::string& name) {
            fieldfile("PROCESSING ENTRIES FOR %s", name);
            // The entries page goes only with a card that was read.
            if (importcardfile((folder + "\\" + name).c_str(), 0).races > 0)
                platform::deleteFile(folder + "\\" + name.substr(0, name.size() - 4) + "E.HTM");
            store::tracklist(1, name, 0);
            afterfile();
        });
    eachfile(folder, "*.CHT", [&](const std::string& name) {
        fieldfile("PROCESSING CHART FOR %s", name);
        importcardfile((folder + "\\" + name).c_str(), 1);
        store::tracklist(1, name, 0);
        afterfile();
    });
}

// createcalcdata opens the import log anew and leaves it open: each call's
// lines end up whole in the file.
void calcdata() {
    engine::createcalcdata();
    logoutside();  // the log was begun anew
    engine::closechartlog();
}

// The history rebuild reads the files of the tracks the user selected: the
// selection as its file keeps it, when there is one.
void readselection() {
    if (platform::fileExists(kTrackSelectFile)) loadtrackselect();
}

// The history files of the selected tracks, read again; a file found cut
// or missing is kept for the rebuild's account.
void rereadhistory() {
    readselection();
    const HISTORYIMPORT read = rebuildhistory(1);
    if (!read.error.empty()) lastrebuild.histories.push_back(read.error);
}

// Free set, rebuild: card files, history, figures.
void freeset(RUN& run) {
    if (!openalone(run)) return;
    importmessage("CONVERTING FREE RACE PROGRAMS...Please Wait");
    store::tracklist(0, {}, 0);
    eachtrackfolder([](const std::string& folder) { importcardfiles(folder, true); });
    store::tracklist(2, {}, 0);
    rereadhistory();
    if (engine::longjob.form) engine::longjob.form(kProgressForm);
    calcdata();
}

// The user's batch hook, when present: /bin/sh on it in the home folder,
// waited for with the input pump; with no user to answer, for at most
// kHookLimitSeconds.
void runhook(const char* hook) {
    if (!platform::fileExists(hook)) return;
    platform::SpawnOptions options;
    options.workingFolder = "\\torvroot";
    store::passhold(options.inherit, options.env);  // it works under the run's hold
    const int pid = platform::spawnProcess({"/bin/sh", platform::realPath(hook)}, options);
    if (pid < 0) {
        report(std::string("cannot run ") + hook + ": " + platform::lastErrorText());
        return;
    }
    const int64_t until = platform::nowMs() + int64_t(kHookLimitSeconds) * 1000;
    int code = 0;
    while (!platform::waitProcess(pid, kHookPollMs, code)) {
        importpump();
        if (platform::waitsreturnatonce() && platform::nowMs() >= until) {
            report(std::string(hook) + " still runs after " + std::to_string(kHookLimitSeconds) +
                   " seconds; the import goes on without it");
            return;
        }
    }
    if (code != 0) report(std::string(hook) + " ended with exit code " + std::to_string(code));
}

// One converter row to its end. False when the wait ended in an error
// (reported).
bool converterrow(const CONVERTROW& row) {
    convwait = CONVWAIT{};
    for (;;) {
        field(1, row.text);
        const int pid = startconverter(row.pattern, row.number);
        if (pid < 0) {
            convwait.lasterror = "cannot start " + converterprogram() + ": " + platform::lastErrorText();
            report(convwait.lasterror);
            return false;
        }
        const int rc = waitconverter(pid);
        if (rc == kConvDone) return true;
        if (rc != kConvRerun) {
            reportconverter(convwait.lasterror);
            return false;
        }
    }
}

// Paid set: the converter rows, then the chart card files. False when a row
// ended in an error.
bool paidset(RUN& run) {
    importmessage("CONVERTING PURCHASED PROGRAMS to DATABASE...Please Wait");
    std::string header;
    for (const char* t : kReportHeader) header += t;
    platform::writeWholeFile(kImportReport, header);
    field(1, "CONVERTING INTERNET DATA ENTRIES/CHARTS TO TORVANE FILES");
    field(2, " ");
    platform::deleteFile(kConverterLog);
    if (run.mode == 0) {
        for (const CONVERTROW& row : kUpdateRows)
            if (!converterrow(row)) return false;
    } else {
        for (const CONVERTROW& row : kRebuildRows)
            if (!converterrow(row)) return false;
    }
    if (!openalone(run)) return false;
    importmessage("CONVERTING FREE CHART DATA...Please Wait");
    store::tracklist(0, {}, 0);
    eachtrackfolder([](const std::string& folder) { importcardfiles(folder, false); });
    store::tracklist(2, {}, 0);
    if (run.mode == 1) {
        // A rebuild deleted what the history files brought as well: they are
        // read again, as on the free set.
        rereadhistory();
        if (engine::longjob.form) engine::longjob.form(kProgressForm);
    }
    store::closedatabases();
    return true;
}

// The report of files the converter could not convert: with a name after
// its header, the help text is added and the report opened in the editor.
void checkreport() {
    std::string text;
    if (!platform::readWholeFile(kImportReport, text)) return;
    size_t at = 0;
    for (int line = 0; line < kReportHeaderLines && at < text.size(); line++) {
        const size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    if (at >= text.size()) return;
    std::string help;
    for (const char* t : kReportHelp) help += t;
    help += std::string(kReportContact) + "\n";
    if (text.back() != '\n') text += '\n';
    platform::writeWholeFile(kImportReport, text + help);
    screen::runprogram(false, true, kEditorProgram, kImportReport);
}

// The pages of every track folder matching `wanted`: imported (importpage
// picks the importer), or deleted.
void pagepass(const char* wanted, const char* format, bool import, bool listtrack) {
    eachtrackfolder([&](const std::string& folder) {
        eachfile(folder, wanted, [&](const std::string& name) {
            fieldfile(format, name);
            if (import) {
                importpage(describepage(folder, name));
                if (listtrack) store::tracklist(1, name, 0);
            } else {
                platform::deleteFile(folder + "\\" + name);
            }
            afterfile();
        });
    });
}

void htmlpass(RUN& run) {
    const int64_t failedbefore = store::keyrec.failedwrites;
    if (!openalone(run)) return;
    store::tracklist(0, {}, 0);
    // The chart pages fill the jockey and trainer keys again.
    engine::dropjocktrainer();

    // Every page is imported, in every set and mode: a page is the only
    // source of what it brought (the morning line, the workouts), and the
    // rebuild deleted the set that held it.
    importmessage("Converting HTML ENTRIES to DATABASE...Please Wait");
    opentroublefile();
    pagepass("*E.HTM", "PROCESSING ENTRIES FOR %s", true, true);
    importmessage("Converting HTML CHARTS to DATABASE...Please Wait");
    pagepass("*C.HTM", "PROCESSING CHART FOR %s", true, true);
    closetroublefile();
    importmessage("Converting HTML WORKOUTS to DATABASE...Please Wait");
    pagepass("*W.HTM", "PROCESSING WORKOUTS FOR %s", true, false);

    importstate.pageimport = kPagesImported;
    importmessage("Workouts Successfully Converted");
    store::tracklist(2, {}, 0);
    importmessage("TrackIds File Updated and Closed");
    engine::closechartlog();
    if (!run.paid) calcdata();
    importmessage("Daltchart file Closed, Closing Database Files after Conversions");
    store::closedatabases();
    // A refused write is reported at the run's end.
    if (store::keyrec.failedwrites == failedbefore)
        importmessage("Datbases Closed Successfully after Conversions");
    else
        importmessage("Databases Closed after Conversions, but writes to them failed", true);
}

} // namespace

DBMENUHOOKS dbmenuhooks;

bool istrackfolder(const char* name) {
    return name[0] != '.' && !std::strstr(name, kAbortFolder) && !std::strstr(name, kInvalidFolder);
}

SETCOUNT countset() {
    SETCOUNT n;
    const store::RACEDB& db = store::racedb;
    auto count = [](store::KeyCursor c) -> int64_t {
        if (c == store::kNoCursor) return -1;
        int64_t keys = 0;
        uint32_t recno = 0;
        for (int moved = store::indexfirst(c, recno); moved == store::kKeyPositioned;
             moved = store::indexnext(c, recno))
            keys++;
        return keys > 0 ? keys - 1 : 0;  // the sentinel
    };
    if (!store::setopen()) return n;
    n.races = count(db.raceskey);
    n.outings = count(db.outingskey);
    n.workouts = count(db.workoutskey);
    return n;
}

std::vector<std::string> rebuildpassedover() {
    std::vector<std::string> lines;
    auto files = [](const std::string& pattern) {
        std::vector<platform::FileInfo> list;
        std::vector<std::string> names;
        if (listimportfolder(pattern, list))
            for (const platform::FileInfo& e : list)
                if (!e.isFolder) names.push_back(e.name);
        return names;
    };
    // A few names, then how many more.
    auto named = [](const std::vector<std::string>& names) {
        constexpr size_t kShown = 5;
        std::string text;
        for (size_t i = 0; i < names.size() && i < kShown; i++) text += (i ? ", " : "") + names[i];
        if (names.size() > kShown) text += " and " + std::to_string(names.size() - kShown) + " more";
        return text;
    };
    if (store::activedataset() != store::kPaidSet) {
        std::vector<std::string> folders = {"\\torvroot\\inpfiles", kProgramsFolder};
        eachtrackfolder([&](const std::string& folder) { folders.push_back(folder); });
        for (const std::string& folder : folders) {
            const std::vector<std::string> cards = files(folder + "\\*.drf");
            if (!cards.empty())
                lines.push_back(std::to_string(cards.size()) + " program files in " + platform::shownName(folder) +
                                " (the free data set converts none): " + named(cards));
            if (folder.starts_with(kRebuildFolder) && !importstate.developer) {
                std::vector<std::string> pages;
                for (const char* kind : {"*C.HTM", "*E.HTM", "*W.HTM"})
                    for (const std::string& page : files(folder + "\\" + kind)) pages.push_back(page);
                if (!pages.empty())
                    lines.push_back(std::to_string(pages.size()) + " pages in " + platform::shownName(folder) +
                                    " (the free data set reads its card files instead): " + named(pages));
            }
        }
    }
    // History files of the tracks not selected.
    readselection();
    std::vector<std::string> unselected;
    for (const std::string& name : files(std::string(kHistoryFolder) + "\\*.*")) {
        const size_t point = name.find('.');
        if (point != 1 + size_t(kHistoryNameDigits) || std::string_view("ROWrow").find(name[0]) == std::string_view::npos)
            continue;
        const std::string code = name.substr(point + 1);
        bool selected = false;
        for (int row = 0; row < store::kTrackRows && !selected; row++)
            selected = importstate.trackselect[row] && platform::sameName(trackrowcode(row), code);
        if (!selected) unselected.push_back(name);
    }
    if (!unselected.empty())
        lines.push_back(std::to_string(unselected.size()) + " history files of tracks not selected in " +
                        platform::shownName(kHistoryFolder) + ": " + named(unselected));
    // Folders of "rebuild" no scan enters.
    std::vector<platform::FileInfo> entries;
    if (listimportfolder(std::string(kRebuildFolder) + "\\*.", entries))
        for (const platform::FileInfo& e : entries) {
            if (!e.isFolder || istrackfolder(e.name.c_str()) || e.name == "." || e.name == "..") continue;
            const std::string folder = std::string(kRebuildFolder) + "\\" + e.name;
            const std::vector<std::string> left = files(folder + "\\*.*");
            if (!left.empty())
                lines.push_back(std::to_string(left.size()) + " files in " + platform::shownName(folder) +
                                " (no track folder): " + named(left));
        }
    const std::vector<std::string> bad = files(std::string(kBadFilesFolder) + "\\*.*");
    if (!bad.empty())
        lines.push_back(std::to_string(bad.size()) + " files set aside in " + platform::shownName(kBadFilesFolder) +
                        ": " + named(bad));
    return lines;
}

REBUILDRESULT lastrebuild;

std::string keptoldsaid() {
    const REBUILDRESULT& r = lastrebuild;
    char said[240];
    std::snprintf(said, sizeof said,
                  "The rebuild gave %lld races (%lld with a result), %lld outings, %lld workouts of the %lld (%lld), "
                  "%lld, %lld the set held: the set was kept as it was",
                  static_cast<long long>(r.after.races), static_cast<long long>(r.resultsafter),
                  static_cast<long long>(r.after.outings), static_cast<long long>(r.after.workouts),
                  static_cast<long long>(r.before.races), static_cast<long long>(r.resultsbefore),
                  static_cast<long long>(r.before.outings), static_cast<long long>(r.before.workouts));
    return said;
}

namespace {

// The races of the open set that hold a result; -1 while it is not open.
int64_t countresults() {
    const store::RACEDB& db = store::racedb;
    if (!store::setopen()) return -1;
    int64_t n = 0;
    uint32_t recno = 0;
    store::RACE race;
    for (int moved = store::indexfirst(db.raceskey, recno); moved == store::kKeyPositioned;
         moved = store::indexnext(db.raceskey, recno))
        if (platform::readAt(db.races, &race, sizeof race, int64_t(recno - 1) * int64_t(sizeof race)) ==
                int64_t(sizeof race) &&
            store::holdsresult(race))
            n++;
    return n;
}

// The old set a finished rebuild no longer needs: deleted, with what a
// delete stopped part-way left of it.
constexpr const char* kDroppedSetFolder = "\\torvroot\\setbeforerebuild.old";
void dropkeptset() {
    if (!platform::folderExists(kDroppedSetFolder)) return;
    std::vector<platform::FileInfo> kept;
    if (platform::listFolder(std::string(kDroppedSetFolder) + "\\*.*", kept))
        for (const platform::FileInfo& e : kept)
            if (!e.isFolder) platform::deleteFile(std::string(kDroppedSetFolder) + "\\" + e.name);
    platform::removeFolder(kDroppedSetFolder);
}

// The set a rebuild is about to replace, moved aside whole (a set a rebuild
// that never ended left aside first put back), with its counts. False when
// a file could not be moved: the set is then as it was, and the run fails.
bool keepoldset(RUN& run) {
    dropkeptset();
    if (platform::folderExists(kKeptSetFolder) && store::moveset(kKeptSetFolder, true) != 1) {
        convwait.lasterror = "cannot put back the set an earlier rebuild kept: " + store::racedb.lasterror;
        report(convwait.lasterror);
        run.result = -1;
        return false;
    }
    if (!store::setopen()) store::opendatabases(1);
    lastrebuild.before = countset();
    lastrebuild.resultsbefore = countresults();
    lastrebuild.damagedbefore = !store::setdamage().empty() || lastrebuild.before.races < 0;
    if (lastrebuild.damagedbefore) {
        // A damaged key file's walk may stop short, and a set too damaged
        // to open gives no count: the records its data files hold count,
        // those holding a key's text (a record a repair cleared is zeros).
        auto records = [](const store::SETDATABASE& db, int64_t& count) {
            const int fd = platform::openFile(db.data, platform::kOpenRead);
            if (fd < 0) return;
            const size_t size = size_t(db.size);
            std::vector<uint8_t> block(std::max<size_t>(1, (size_t(1) << 20) / size) * size);
            int64_t held = 0, index = 0, got = 0;
            for (int64_t at = 0; (got = platform::readAt(fd, block.data(), block.size(), at)) > 0; at += got) {
                const size_t whole = size_t(got) / size;
                for (size_t i = 0; i < whole; i++, index++)
                    held += index > 0 && block[i * size + db.keyat] != 0;  // record 1 is the sentinel
                if (whole * size != size_t(got)) break;
            }
            // A file that could not be read through counts by its length,
            // so the old set is never taken for smaller than it is.
            if (got < 0) held = platform::fileSize(fd) / int64_t(size) - 1;
            platform::closeFile(fd);
            if (held > count) count = held;
        };
        records(store::kSetDatabases[0], lastrebuild.before.races);
        records(store::kSetDatabases[1], lastrebuild.before.outings);
        records(store::kSetDatabases[2], lastrebuild.before.workouts);
    }
    if (store::moveset(kKeptSetFolder, false) == 1) {
        // What the old set's reads met is no damage of the set the rebuild
        // makes.
        store::forgetsetdamage();
        return true;
    }
    convwait.lasterror = "cannot keep the set before the rebuild: " + store::racedb.lasterror;
    report(convwait.lasterror);
    store::moveset(kKeptSetFolder, true);
    run.result = -1;
    return false;
}

// After a rebuild: the old set put back when the new one holds less, else
// deleted.
void settlerebuild(RUN& run) {
    if (!openalone(run)) return;
    lastrebuild.after = countset();
    lastrebuild.resultsafter = countresults();
    store::closedatabases();
    const SETCOUNT& b = lastrebuild.before;
    const SETCOUNT& a = lastrebuild.after;
    if (a.races < b.races || a.outings < b.outings || a.workouts < b.workouts ||
        lastrebuild.resultsafter < lastrebuild.resultsbefore) {
        if (store::moveset(kKeptSetFolder, true) == 1) {
            lastrebuild.keptold = true;
            report(keptoldsaid());
        } else {
            convwait.lasterror = "cannot put back the set before the rebuild: " + store::racedb.lasterror;
            report(convwait.lasterror);
            run.result = -1;
        }
        return;
    }
    // Renamed first, so a delete stopped part-way never leaves a piece of
    // the old set where the next rebuild would put it back over this one.
    if (platform::moveFile(kKeptSetFolder, kDroppedSetFolder)) dropkeptset();
}

} // namespace

int convertimports(int16_t request) {
    RUN run;
    run.paid = store::activedataset() == store::kPaidSet;
    if (request == 0) return databasemenu();
    // A rebuild reads the active set's history folder; where a build before
    // left the two sets' history folders crossed, it may hold the other
    // set's history. Nothing is deleted or read until the user renames them.
    if (store::racedb.rebuilt == 1) {
        if (const store::CROSSEDHISTORY crossed = store::crossedhistory(); !crossed.folders.empty()) {
            char why[400];
            std::snprintf(why, sizeof why, kCrossedHistoryFormat, crossed.folders.c_str(), crossed.advice.c_str());
            convwait.lasterror = why;
            report(why);
            store::racedb.rebuilt = 0;
            return -1;
        }
    }
    setasidefiles.clear();
    if (store::racedb.rebuilt == 1) lastrebuild = REBUILDRESULT{};
    // The run's handles and counts, closed on every way out of it.
    const IMPORTRUN importing;
    const int64_t failedbefore = store::keyrec.failedwrites;

    if (engine::longjob.form) engine::longjob.form(kProgressForm);
    if (!store::closedatabases()) {
        heldelsewhere();
        return kImportHeld;
    } else {
        run.mode = store::racedb.rebuilt;
        run.developer = importstate.developer;
        // A rebuild holds the set alone from its delete to its last close:
        // no other process has it open meanwhile but the converter it runs,
        // and another rebuild waits for it or is refused.
        if (run.mode == 1 && store::holddatabases() != 1) {
            heldelsewhere(store::heldmessage());
            return kImportHeld;
        }
        const bool rebuild = run.mode == 1 && keepoldset(run);
        if (rebuild) store::createdatabases();
        if (run.mode == 1 && !rebuild) {
            // the set stays as it was: nothing is converted
        } else if (!run.paid && run.mode == 1) {
            if (!run.developer) freeset(run);
        } else {
            runhook(run.mode == 1 ? kRebuildHook : kUpdateHook);
        }
        store::closedatabases();
        if (!run.held && run.paid && !run.developer && !paidset(run)) run.result = -1;
        if (run.result == 1 && ((run.developer && !run.paid) || (run.paid && run.mode == 1))) {
            field(1, "LOOKING FOR FREE DATA TO CONVERT");
            field(2, " ");
            checkreport();
            if (run.mode == 1) htmlpass(run);
        }
        if (rebuild && !run.held) settlerebuild(run);
    }
    if (run.held) {  // the set stays closed
        store::releasedatabases();
        heldelsewhere(store::heldmessage());
        return kImportHeld;
    }

    // The free set converts no program file: one waiting is said to be left
    // alone, rather than the run said to be complete.
    int waiting = 0;
    if (run.result == 1 && !run.paid && run.mode != 1) {
        std::vector<platform::FileInfo> list;
        if (platform::listFolder(kWaitingDrfFiles, list))
            for (const platform::FileInfo& e : list) waiting += !e.isFolder;
    }
    store::racedb.rebuilt = 0;
    if (store::keyrec.failedwrites != failedbefore) {
        refusedwrites(store::keyrec.failedwrites - failedbefore);
        run.result = -1;
    }
    if (run.result < 0) {
        field(1, kConversionFailed);
    } else if (waiting > 0) {
        char why[160];
        std::snprintf(why, sizeof why, kDrfWaitFormat, waiting);
        report(why);
        field(1, kNothingConverted);
    } else {
        field(1, "TORVANE HAS COMPLETED THE CONVERSION");
    }
    if (engine::longjob.pause && !platform::waitsreturnatonce()) engine::longjob.pause(1, false);
    store::releasedatabases();
    if (store::opendatabases(1) != 1) {
        if (store::racedb.held) {
            heldelsewhere(store::heldmessage());
            return kImportHeld;
        }
        convwait.lasterror = "cannot open the race databases: " + store::racedb.lasterror;
        report(convwait.lasterror);
        run.result = -1;
    }
    return run.result;
}

} // namespace importer
