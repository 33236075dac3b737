/*
 * Holds the importers' settings and run state, and the run's shared services. endimportrun closes
 * the trouble file, the abbreviation handles and the long-comment log, then puts a fresh RUNSTATE
 * in place; this also empties the set of outside paths, so those paths are logged again in the
 * next run. Messages and the input pump go through the long-job callbacks when these are set.
 */
#include "import/importstate.h"

#include "engine/charterrors.h"
#include "engine/longjob.h"
#include "platform/files.h"
#include "platform/runmode.h"

namespace importer {

IMPORTSTATE importstate;
RUNSTATE importrun;

void endimportrun() {
    closetroublefile();
    platform::closeFile(importrun.abbrevlongfile);
    platform::closeFile(importrun.abbrevshortfile);
    if (importrun.longcomments) std::fclose(importrun.longcomments);
    // The handles are closed before the assignment, so none of them is lost.
    importrun = RUNSTATE{};
}

void resetimportstate() {
    endimportrun();
    importstate = IMPORTSTATE{};
}

bool opentroublefile() {
    // Opens the file only while it is closed, so repeated calls share one handle.
    if (importrun.troublefile < 0)
        importrun.troublefile = platform::openFile(kTroubleFile, platform::kOpenRead);
    return importrun.troublefile >= 0;
}

void closetroublefile() {
    platform::closeFile(importrun.troublefile);
    // -1 marks the handle as closed, so opentroublefile will open it again.
    importrun.troublefile = -1;
}

void importmessage(const char* text, bool error) {
    if (engine::longjob.status) engine::longjob.status(text, error);
    // Without a user the line goes to standard output instead: a failure
    // always, progress only to someone watching, so a scheduled run that
    // went well prints nothing.
    if (platform::waitsreturnatonce() && (error || platform::outputwatched())) {
        std::printf("%s\n", text);
        std::fflush(stdout);
    }
}

void importpump() {
    if (engine::longjob.cancelled) engine::longjob.cancelled();
}

// Keeps a log that is already open; otherwise starts a new one.
bool openimportlog() { return engine::chartlogopen() || engine::newchartlog(); }

namespace {

void outsideline(const std::string& path) {
    if (openimportlog())
        engine::chartlog("\n%s skipped: it leads out of the home folder", platform::shownName(path).c_str());
}

} // namespace

bool listimportfolder(const std::string& pattern, std::vector<platform::FileInfo>& list) {
    std::vector<std::string> outside;
    const bool listed = platform::listHomeFolder(pattern, list, outside);
    for (const std::string& path : outside)
        if (importrun.outside.insert(path).second) outsideline(path);
    return listed;
}

void logoutside() {
    // Logs every path in the set again, even those already logged.
    for (const std::string& path : importrun.outside) outsideline(path);
}

} // namespace importer
