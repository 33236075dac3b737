#include "online/download.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "import/cards/cardfile.h"
#include "import/cards/deleteimported.h"
#include "import/convertimports.h"
#include "import/html/importpage.h"
#include "import/html/page.h"
#include "import/html/texthelp.h"
#include "import/importstate.h"
#include "import/trackname.h"
#include "online/connection.h"
#include "online/exchange.h"
#include "online/freedata.h"
#include "online/histories.h"
#include "online/hooks.h"
#include "online/servers.h"
#include "online/services.h"
#include "online/tipsheets.h"
#include "online/transfer.h"
#include "online/updates.h"
#include "online/upload.h"
#include "online/vendorpages.h"
#include "platform/archive.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/records.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "reports/penciljournal.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "store/datasets.h"
#include "store/racedb.h"
#include "store/tracklist.h"

namespace online {

namespace {

constexpr const char* kEditor = "notepad.exe";
constexpr const char* kOpener = "explorer.exe";
constexpr const char* kHomeFolder = "\\torvroot";
// The steps of the waits for the upload thread.
constexpr int kUploadPollMs = 1000;

// The maker's pages of the free-data menu (choices 7-9) and of the
// pay-data menu (6-7).
constexpr const char* kFreeMakerPages[] = {kMakerHomePage, kFreeDataPage, kNewsPage};
constexpr const char* kPayMakerPages[] = {kMakerHomePage, kNewsPage};

DOWNLOADLIMITS limits;
DOWNLOADSHORTFALL shortfall;

// One download run: who runs it and what it fetched.
struct RUN {
    int mode = 0;        // 0 from a menu, 1 all data and 2 charts only from a script
    bool paid = false;   // a pay-data user
    int chartsonly = 0;  // result charts only
    int chartflag = 0;   // a chart archive was stored
    int entriesflag = 0; // an entries archive was stored
};

bool inputgone() { return screen::forms.inputended; }

// The progress field of the form shown and the status line.
void progress(const std::string& text, bool error = false) { downloadprogress(text, error); }

void progressof(const char* format, const std::string& name) {
    char text[160];
    std::snprintf(text, sizeof text, format, name.c_str());
    progress(text);
}

// A pause for the user to read a text; none when nobody can.
void pause(int ms) {
    if (!platform::waitsreturnatonce()) platform::sleepMs(ms);
}

// A menu: the form, its line on the status line, and its choice (0 for a
// right click).
int menuchoice(const char* text, const char* form) {
    screen::showform(form, 1, screen::kFormShow);
    screen::printat(text, 0, 0, screen::kColourInfo);
    return screen::pickchoice(form, nullptr, false);
}

void openpage(const char* address) { screen::runprogram(false, true, kOpener, address); }

// The files of a folder matching a pattern ("*.ENT"), plain names only, in
// name order (cards are imported, and damaged archives listed, oldest day
// of a track first).
std::vector<std::string> filesof(const char* folder, const char* pattern) {
    std::vector<platform::FileInfo> found;
    std::vector<std::string> names;
    if (!importer::listimportfolder(std::string(folder) + "\\" + pattern, found)) return names;
    for (const platform::FileInfo& f : found)
        if (!f.isFolder && platform::listableName(f.name)) names.push_back(f.name);
    std::sort(names.begin(), names.end());
    return names;
}

std::string pathof(const char* folder, const std::string& name) { return std::string(folder) + "\\" + name; }

// Empties a card folder (made when missing) of its files.
void emptyfolder(const char* folder) {
    platform::makeFolder(folder);
    for (const std::string& name : filesof(folder, "*")) platform::deleteFile(pathof(folder, name));
}

// "freedata.fil": one record, reported to the maker's server once.
void markfreedata() {
    const char record[kFreeDataRecordBytes] = {};
    platform::deleteFile(kFreeDataMarker);
    platform::writerecord(kFreeDataMarker, record, 1, kFreeDataRecordBytes);
}

// Moves a card file or a page of `folder` into its track's rebuild folder.
bool filecard(const char* folder, const std::string& name) {
    return importer::movetorebuild(importer::describepage(folder, name));
}

// A page of the charts folder read once (a shifted one is written back
// plain) and moved into its track's rebuild folder.
void filepage(const std::string& name, std::vector<char>& buffer) {
    buffer.resize(importer::kPageBytes);
    const bool workout = name.size() >= 5 && platform::sameName(name.substr(name.size() - 5), "W.HTM");
    importer::readpage(buffer.data(), kChartsFolder, name.c_str(),
                       workout ? importer::kWorkoutPageMarker : importer::kPageMarker);
    filecard(kChartsFolder, name);
}

// Waits, pumping, while the share-back upload runs; at most
// limits.uploadWaitMs. True when it ended (it is then joined).
bool waitupload() {
    const int64_t end = platform::clock().monotonicMs() + limits.uploadWaitMs;
    while (onlinestate.uploadrunning) {
        if (platform::clock().monotonicMs() >= end) return false;
        screen::grmouse(screen::kGrDrain);
        platform::sleepMs(kUploadPollMs);
    }
    waitforupload();
    return true;
}

// A counting list: the names of the folder's archives, one a line, under
// the user's name or, when that cannot be written, the fallback name.
void writecountinglist(const char* format, const char* fallback, const char* folder, const char* pattern) {
    const std::vector<std::string> names = filesof(folder, pattern);
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    const int count = int(names.size());
    if (platform::writeWholeFile(countinglistname(format, count), text)) return;
    char name[160];
    std::snprintf(name, sizeof name, fallback, count);
    platform::writeWholeFile(name, text);
}

// ---- The run ----------------------------------------------------------------------

// Step 1: the connection check. In a script a failure shows the notice,
// waits and tries again, at most limits.scriptTries checks (a menu command
// meanwhile ends the program); then the run is skipped. Outside a script
// the notice waits for the user and the program ends; a user who ended the
// wait for the settings host goes back to the menu. False: no run.
bool connected() {
    for (int tries = 1;; tries++) {
        if (checkconnection(kConnectSettings) == 1) return true;
        if (checkcancelled()) return false;
        if (!platform::batchflag) {
            screen::showchoice(kNotOnlineForm, nullptr);
            screen::exitprogram();
            return false;
        }
        if (tries >= limits.scriptTries) {
            // A night the server is down: a notice for the script's log,
            // no failure.
            shortfall.nothing = kNoServerSkippedText;
            progress(kNoServerSkippedText);
            return false;
        }
        screen::showform(kNotOnlineForm, 1, screen::kFormShow);
        const int64_t end = platform::clock().monotonicMs() + limits.scriptRetryMs;
        while (platform::clock().monotonicMs() < end) {
            screen::grmouse(screen::kGrDrain);
            if (screen::winshell.pendingflag) {
                screen::exitprogram();
                return false;
            }
            platform::sleepMs(kUploadPollMs);
        }
    }
}

// An archive that arrived but could not be installed: said on standard
// error, and kept for the script's line, which fails.
void notinstalled(const std::string& name, const std::string& error) {
    std::fprintf(stderr, "Torvane: %s: %s\n", name.c_str(), error.c_str());
    shortfall.notinstalled.push_back(name + ": " + error);
}

// Step 6: the entries archives into "entprograms"; every one deleted.
void unpackentries() {
    emptyfolder(kEntriesCardFolder);
    markfreedata();
    for (const std::string& name : filesof(kChartsFolder, "*E.ZIP")) {
        std::string error;
        if (!unpackcardarchive(name, kEntriesCardFolder, error)) notinstalled(name, error);
        platform::deleteFile(pathof(kChartsFolder, name));
        screen::grmouse(screen::kGrDrain);
    }
}

// Step 10's archives: the chart archives into "chtcharts"; those whose card
// did not come listed in "CORRUPTED.FIL" and shown; every one deleted.
void unpackcharts() {
    progress(kFreeChartsText);
    emptyfolder(kChartCardFolder);
    markfreedata();
    std::string corrupted;
    for (const std::string& name : filesof(kChartsFolder, "*C.ZIP")) {
        std::string error;
        if (!unpackcardarchive(name, kChartCardFolder, error)) notinstalled(name, error);
        const std::string card = archivecard(name);
        if (card.empty() || !platform::fileExists(pathof(kChartCardFolder, card))) {
            char line[160];
            std::snprintf(line, sizeof line, kCorruptedFormat, name.c_str());
            corrupted += line;
        }
        platform::deleteFile(pathof(kChartsFolder, name));
        screen::grmouse(screen::kGrDrain);
    }
    platform::deleteFile(kCorruptedList);
    if (corrupted.empty()) return;
    char help[200];
    std::snprintf(help, sizeof help, kCorruptedHelpFormat, importer::kReportContact);
    platform::writeWholeFile(kCorruptedList, corrupted + help);
    screen::runprogram(false, true, kEditor, kCorruptedEditorName);
}

// Steps 7 to 11: the imports and the filing, with the databases open alone.
void processdata(const RUN& run) {
    const importer::IMPORTSTATE& is = importer::importstate;
    const bool buildprograms = is.buildprograms != 0, buildcharts = is.buildcharts != 0;
    store::closedatabases();
    if (store::opendatabases(0) != 1) {
        // Held by another window: the files wait for the next run.
        progress(store::racedb.lasterror, true);
        return;
    }
    importer::opentroublefile();
    screen::showform(kProcessingForm, 1, screen::kFormShow);
    store::tracklist(0, {}, 0);
    std::vector<char> page;

    // 8. The entries.
    if (run.paid || !buildprograms) {
        if (!run.paid && !run.chartsonly) {
            progress(kConvertEntriesText);
            for (const std::string& name : filesof(kEntriesCardFolder, "*.ENT")) {
                progressof(kEntriesForFormat, name);
                importer::importcardfile(pathof(kEntriesCardFolder, name).c_str(), 0);
                filecard(kEntriesCardFolder, name);
                store::tracklist(1, name, 0);
                screen::grmouse(screen::kGrDrain);
            }
        }
        for (const std::string& name : filesof(kChartsFolder, "*E.HTM")) filepage(name, page);
    } else {
        progress(kHtmlEntriesText);
        for (const std::string& name : filesof(kChartsFolder, "*E.HTM")) {
            importer::importpage(importer::describepage(kChartsFolder, name));
            store::tracklist(1, name, 0);
            screen::grmouse(screen::kGrDrain);
        }
    }

    // 9. The entries cards made, counted.
    if (buildprograms) {
        progress(kCountEntriesText);
        writecountinglist(kEntriesCountFormat, kEntriesCountFallback, kEntriesCardFolder, "*E.ZIP");
    }

    // 10. The charts.
    if (!buildcharts && run.chartflag) unpackcharts();
    if (!run.paid && buildcharts) {
        progress(kHtmlChartsText);
        // Each chart page also writes the day's chart card of its track into
        // "chtcharts", packed into its C.ZIP when the page is done.
        platform::makeFolder(kChartCardFolder);
        for (const std::string& name : filesof(kChartsFolder, "*C.HTM")) {
            progressof(kChartForFormat, name);
            importer::PAGE page = importer::describepage(kChartsFolder, name);
            if (page.named)
                page.cardpath = pathof(kChartCardFolder,
                                       std::string(page.track.letters) + page.track.date + importer::kChartCardEnding);
            importer::importpage(page);
            screen::grmouse(screen::kGrDrain);
        }
        progress(kHtmlWorkoutsText);
        for (const std::string& name : filesof(kChartsFolder, "*W.HTM")) {
            importer::importpage(importer::describepage(kChartsFolder, name));
            screen::grmouse(screen::kGrDrain);
        }
    } else {
        for (const std::string& name : filesof(kChartCardFolder, "*.CHT")) {
            progressof(kChartForFormat, name);
            const std::string path = pathof(kChartCardFolder, name);
            importer::importcardfile(path.c_str(), 1);
            importer::PAGETRACK track;
            if (importer::pagetrack(name.c_str(), track)) {
                const std::string folder = std::string(kRebuildFolder) + "\\" + track.letters;
                if (run.paid) {
                    // The pay program of the card goes along.
                    int y = 0, m = 0, d = 0;
                    std::sscanf(track.date, "%4d%2d%2d", &y, &m, &d);
                    char program[96];
                    std::snprintf(program, sizeof program, kPayProgramFormat, track.letters, m, d, y);
                    if (platform::fileExists(program))
                        filecard(importer::kProgramsFolder, std::string(program).substr(
                                                               std::strlen(importer::kProgramsFolder) + 1));
                } else {
                    // The day's entries card joins the chart card.
                    const std::string entries =
                        folder + "\\" + track.letters + track.date + importer::kEntriesCardEnding;
                    importer::splitcardfile(entries.c_str(), path.c_str());
                }
            }
            filecard(kChartCardFolder, name);
            screen::grmouse(screen::kGrDrain);
        }
    }

    // 11. The pages left, filed; the track list saved; the charts counted.
    for (const char* pattern : {"*E.HTM", "*W.HTM", "*C.HTM"})
        for (const std::string& name : filesof(kChartsFolder, pattern)) filepage(name, page);
    store::tracklist(2, {}, 0);
    if (buildcharts) {
        progress(kCountChartsText);
        writecountinglist(kChartsCountFormat, kChartsCountFallback, kChartCardFolder, "*C.ZIP");
    }
    importer::closetroublefile();
}

// Step 14: the server's message. An announced update (1) shows the notice,
// opens the update page and runs the update; a message page (2) opens once.
void messagenotice() {
    if (onlinestate.updatestate == 1) {
        platform::writeWholeFile(kUpdateFoundFile, screen::kVersionText);
        screen::showchoice(kUpdateFoundForm, nullptr);
        openpage(kUpdatePage);
        getlatestupdate();
    } else if (onlinestate.updatestate == 2) {
        const std::string page = serversettings().messagepage;
        if (!page.empty() && onlinehooks.showmessageonce) onlinehooks.showmessageonce(page, kHomeFolder);
        onlinestate.updatestate = 0;
    }
}

// The end of the maker-archive route: what did not arrive is named (the
// status line, standard error, and the script's line through
// lastdownload()); a route that asked for nothing says so on the status
// line and in the script's log only.
void saywhatcame() {
    const ROUTEREPORT& r = lastroute();
    shortfall.missing = r.missing;
    shortfall.listunread = r.listunread;
    if (r.listunread) {
        std::fprintf(stderr, "Torvane: %s\n", kListUnreadText);
        progress(kListUnreadText, true);
    } else if (!r.missing.empty()) {
        std::string names;
        for (size_t i = 0; i < r.missing.size() && i < kNotArrivedNames; i++)
            names += (i ? ", " : "") + r.missing[i];
        if (r.missing.size() > kNotArrivedNames) names += ", ...";
        char text[400];
        std::snprintf(text, sizeof text, kNotArrivedFormat, int(r.missing.size()), names.c_str());
        std::fprintf(stderr, "Torvane: %s\n", text);
        progress(text, true);
        // Held on the status line over the screens that follow, as a host
        // not reached is: the progress field is gone a moment later.
        screen::keepnotice(text, screen::kColourError, true);
    } else if (r.wanted == 0) {
        // An ordinary night with nothing new: the status line and the
        // script's log say it; standard error stays for what went wrong.
        shortfall.nothing = kNothingNewText;
        progress(kNothingNewText);
    }
}

int downloadrun(RUN& run) {
    // 1, 2. The connection; the databases closed and opened again.
    if (!connected()) return inputgone() ? 1 : 0;
    store::closedatabases();
    store::opendatabases(1);
    screen::showform(kLookingForm, 1, screen::kFormShow);
    progress(kLookingText);
    importer::IMPORTRUN importrun;

    // 3, 4. The fetch: the maker's archives or the vendor pages (a pay-data
    // user's files come through the converter).
    bool archives = false;
    if (!run.paid) {
        if (importer::importstate.developer || onlinestate.downloadhtmls) {
            vendorpages(run.mode, run.chartsonly, run.chartflag, run.entriesflag);
        } else {
            freedatarange(run.mode, run.chartsonly, run.chartflag, run.entriesflag);
            archives = true;
        }
    }
    closeinternet();
    // The user ended a wait for a server: back where the command came from,
    // the status line saying what was not reached.
    if (waitended()) return 0;
    progress(kFetchedText);
    // A pay-data user's charts come by the same route: what did not arrive
    // is said too.
    if (archives || (run.paid && !lastroute().missing.empty())) saywhatcame();

    // 5. The pages fetched from the vendor go back to the maker's server.
    const bool sharing = onlinestate.downloadhtmls && writesharedlist() > 0 && startupload();

    // 6. The entries archives.
    if (!run.paid && !importer::importstate.buildprograms && run.entriesflag) {
        unpackentries();
        if (platform::batchflag && onlinestate.uploadrunning) {
            progress(kCleaningUpText);
            if (!waitupload()) progress(kUploadStillRunningText);
        }
    }

    // 7-11. The imports (a script's OSTREVIKHOST 2 fetches only).
    if (onlinestate.makerhost != 2) processdata(run);

    // 12. The pencil-outs set again; the upload waited for.
    if (reports::reapplypencilouts() == 1) {
        progress(kPencilsBackText);
        pause(limits.pencilNoticeMs);
    }
    store::closedatabases();
    pause(limits.closeMs);
    // An upload that left pages says so, whether it ended before or now.
    if (onlinestate.uploadrunning) {
        progress(kConversionCleaningText);
        if (waitupload()) {
            if (uploadleftfiles()) progress(kUploadLeftFilesText, true);
            else progress(kUploadFinishedText);
            pause(limits.uploadDoneMs);
        } else {
            progress(kUploadStillRunningText);
        }
    } else if (sharing && uploadleftfiles()) {
        progress(kUploadLeftFilesText, true);
        pause(limits.uploadDoneMs);
    }

    // 13. A free-data user's charts-only run from the menu ends the program.
    if (!run.paid && !platform::batchflag && run.chartsonly) {
        progress(kRebuildFoldersText + platform::realPath(kRebuildFolder));
        pause(limits.rebuildNoticeMs);
        screen::runprogram(false, true, kOpener, kRebuildFolder);
        messagenotice();
        screen::exitprogram();
        return 1;
    }

    // 14, 15.
    messagenotice();
    store::opendatabases(1);
    return 1;
}

// ---- The menus ------------------------------------------------------------------------

bool paiduser() {
    char byte = 0;
    return platform::readrecord(store::kPaidMarkerFile, &byte, 1, 1) == 1;
}

bool newinstallation() {
    char list[store::kTrackListEntries * 4] = {};
    return platform::readrecord(store::kTrackListFile, list, 1, int32_t(sizeof list)) < 1 || list[0] == 0;
}

// Makes data set `set` active; a switch refused (the marker and the files
// disagree, a folder in the way) is said on the status line, and so are the
// program files a switch parked with the free set.
void switchset(int set) {
    store::switchdataset(set);
    if (store::dataset.refused.empty() && !store::dataset.notice.empty()) {
        std::string line = store::dataset.notice;
        for (char& c : line) c = char(std::toupper(static_cast<unsigned char>(c)));
        screen::keepnotice(line, screen::kColourInfo, true);
    }
    if (store::dataset.refused.empty()) return;
    // A refusal that says how to mend it shows how, which fits the line.
    std::string line = store::dataset.notice.empty() ? store::dataset.refused : store::dataset.notice;
    for (char& c : line) c = char(std::toupper(static_cast<unsigned char>(c)));
    screen::keepnotice(line, screen::kColourError, true);
}

// Free or pay, asked of a user only: a batch run, or one without a window
// whose input has run out, keeps free data and writes nothing.
bool askfreeorpay() {
    if (platform::batchflag || (platform::waitsreturnatonce() && !platform::messageWaiting())) return false;
    for (;;) {
        const int choice = menuchoice(kPayChoiceText, kPayChoiceForm);
        if (inputgone()) return false;
        if (choice == kChooseFree) return false;
        if (choice != kChoosePay) continue;
        // A paid set parked by an earlier switch becomes active, as the
        // switch makes it; the marker alone would name the empty free set
        // in the home folder paid, and the next switch would park it over
        // the purchased one.
        if (store::setparked(store::kPaidSet)) {
            switchset(store::kPaidSet);
            return paiduser();
        }
        return platform::writeWholeFile(store::kPaidMarkerFile, store::kPaidMarkerText);
    }
}

// The track choice of a run or the histories: 1 chosen, 0 left, -1 the
// input ended.
int choosetracks() {
    const int chosen = importer::deleteimported();
    if (inputgone()) return -1;
    return chosen == 0 ? 0 : 1;
}

// "dlq2" choice 1: the monthly histories. The result of downloaddata, or
// -1 to show the options again.
int historyoption() {
    uint8_t before[importer::kTrackSelectFlags];
    uint8_t* flags = importer::importstate.trackselect;
    std::memcpy(before, flags, sizeof before);
    std::memset(flags, 0, sizeof before);
    const int chosen = choosetracks();
    if (chosen <= 0) {
        std::memcpy(flags, before, sizeof before);
        return chosen < 0 ? 1 : 0;
    }
    const int months = menuchoice(kFreeOptionsText, kMonthsForm);
    if (inputgone()) {
        std::memcpy(flags, before, sizeof before);
        return 1;
    }
    bool ended = false;   // the user ended the wait for the maker's servers
    if (months == kMonthsSearch) {
        for (int row = 0; row < importer::kTrackSelectFlags; row++)
            if (flags[row] && historysearch(row) == 0) {
                ended = checkcancelled();
                break;
            }
    } else if (months > 0) {
        writehistorylist(months);
    }
    if (months > 0 && !ended) downloadhistories();
    for (int row = 0; row < importer::kTrackSelectFlags; row++)
        if (before[row]) flags[row] = before[row];
    importer::savetrackselect();
    return -1;
}

int freeoptions() {
    for (;;) {
        const int choice = menuchoice(kFreeOptionsText, kFreeOptionsForm);
        if (inputgone()) return 1;
        switch (choice) {
        case kOptionHistories: {
            const int r = historyoption();
            if (r >= 0) return r;
            break;
        }
        case kOptionAllData:
        case kOptionChartsOnly: {
            if (!platform::fileExists(kVendorLinkFile)) return 0;
            const int chosen = choosetracks();
            if (chosen <= 0) return chosen < 0 ? 1 : 0;
            importer::savetrackselect();
            RUN run;
            run.chartsonly = choice == kOptionChartsOnly;
            return downloadrun(run);
        }
        case kOptionHelp:
            screen::runprogram(false, true, kEditor, kDownloadHelpFile);
            openpage(kHelpSite);
            break;
        case kOptionBrowser: openpage(kBrowserSettingsPage); break;
        default: return 0;
        }
    }
}

// The menu's choice; the database menu, left with the right button or Esc,
// is one step back from the menu it was chosen on, which is asked again.
int menuchoiceafterdatabase(const char* text, const char* form, int database) {
    for (;;) {
        const int choice = menuchoice(text, form);
        if (inputgone() || choice != database) return choice;
        importer::convertimports(0);
        if (inputgone()) return choice;
    }
}

int freemenu() {
    const int choice = menuchoiceafterdatabase(kFreeMenuText, kFreeMenuForm, kFreeConvert);
    if (inputgone()) return 1;
    switch (choice) {
    case kFreeDownload: return freeoptions();
    case kFreeContinue: return 1;
    case kFreeContact: openpage(kContactPage); return 1;
    case kFreeTipsheets: buildtipsheets(); return 0;
    case kFreeMakerPage:
    case kFreeMakerPage + 1:
    case kFreeMakerPage + 2: openpage(kFreeMakerPages[choice - kFreeMakerPage]); return 0;
    case kFreeCustomize:
        if (onlinehooks.customizemenu) onlinehooks.customizemenu();
        return 0;
    case kFreeSwitch: switchset(store::kPaidSet); return 0;
    default: return 0;
    }
}

int paymenu() {
    const int choice = menuchoiceafterdatabase(kPayMenuText, kPayMenuForm, kPayConvert);
    if (inputgone()) return 1;
    switch (choice) {
    case kPayCharts: {
        RUN run;
        run.paid = true;
        run.chartsonly = 1;
        // A user who ended the wait for the settings host is back at the menu.
        if (freechartsdownload(0, run.chartsonly, run.chartflag, run.entriesflag) < 0) return 0;
        return downloadrun(run);
    }
    case kPayInpfiles:
        platform::makeFolder(kInpfilesFolder);
        screen::runprogram(false, true, kOpener, kInpfilesFolder);
        for (;;) {
            screen::showfolderform(kInpfilesForm, 1, kInpfilesFolder);
            if (screen::pickchoice(kInpfilesForm, nullptr, false) == kInpfilesReady) break;
            if (inputgone()) return 1;
        }
        // Nothing waiting: the menu again, saying where the files go.
        if (filesof(kInpfilesFolder, "*.drf").empty()) {
            screen::keepnotice(kNothingToConvert + platform::realPath(kInpfilesFolder), screen::kColourError);
            return 0;
        }
        importer::convertimports(1);
        return 1;
    case kPayContinue: return 1;
    case kPayTipsheets: buildtipsheets(); return 0;
    case kPayMakerPage:
    case kPayMakerPage + 1: openpage(kPayMakerPages[choice - kPayMakerPage]); return 0;
    case kPayCustomize:
        if (onlinehooks.customizemenu) onlinehooks.customizemenu();
        return 0;
    case kPaySwitch: switchset(store::kFreeSet); return 0;
    default: return 0;
    }
}

} // namespace

DOWNLOADLIMITS& downloadlimits() { return limits; }

const DOWNLOADSHORTFALL& lastdownload() { return shortfall; }

std::string archivecard(std::string_view archive) {
    const size_t ending = std::strlen(importer::kChartArchiveEnding);
    if (archive.size() <= ending) return {};
    const std::string name(archive);
    const std::string tail = name.substr(name.size() - ending);
    const char* card = tail == importer::kChartArchiveEnding     ? importer::kChartCardEnding
                       : tail == importer::kEntriesArchiveEnding ? importer::kEntriesCardEnding
                                                                 : nullptr;
    importer::PAGETRACK track;
    if (!card || !importer::pagetrack(name.c_str(), track)) return {};
    // Nothing but the track's letters and the date may stand before the ending.
    const std::string stem = std::string(track.letters) + track.date;
    if (name.size() != stem.size() + ending || name.compare(0, stem.size(), stem) != 0) return {};
    return stem + card;
}

bool unpackcardarchive(const std::string& name, const char* folder, std::string& error) {
    const std::string card = archivecard(name);
    if (card.empty()) {
        error = "not the name of a card archive";
        return false;
    }
    std::vector<std::string> written;
    return platform::extractNamedEntries(pathof(kChartsFolder, name), folder, {card}, platform::archivePassword(),
                                         written, error, kCardArchiveMaxBytes);
}

std::string countinglistname(const char* format, int count) {
    char name[256];
    std::snprintf(name, sizeof name, format, reducedusername("").c_str(),
                  reducedusername(onlinestate.username).c_str(), count, versionnumber().c_str());
    return name;
}

void downloadfield(std::string_view text, int colour) {
    const std::string& form = screen::winshell.formname;
    if (platform::sameName(form, kLookingForm) || platform::sameName(form, kProcessingForm)) {
        const int index = screen::findfield(screen::kPtText, 1);
        if (index >= 0) {
            screen::setfieldtext(index, std::string(text).c_str(), ' ');
            screen::drawfields();
        }
    }
    importer::importmessage(std::string(text).c_str(), colour == screen::kColourError);
}

int downloaddata(int mode) {
    importer::loadtrackselect();
    bool paid = paiduser();
    if (!paid && newinstallation()) paid = askfreeorpay();
    if (mode == 1 || mode == 2) {
        shortfall = DOWNLOADSHORTFALL{};
        if (!platform::fileExists(kVendorLinkFile)) {
            // A notice for the script's log, no failure.
            shortfall.nothing = kNoLinksText;
            progress(kNoLinksText);
            return 0;
        }
        RUN run;
        run.mode = mode;
        run.paid = paid;
        run.chartsonly = mode == 2;
        return downloadrun(run);
    }
    return paid ? paymenu() : freemenu();
}

} // namespace online
