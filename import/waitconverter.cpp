#include "import/waitconverter.h"

#include "engine/longjob.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/runmode.h"
#include "store/racedb.h"

#include <cctype>
#include <string>
#include <vector>

namespace importer {

CONVWAIT convwait;
std::vector<std::string> setasidefiles;

namespace {

int fail(std::string why) {
    convwait.lasterror = std::move(why);
    return kConvError;
}

// A run that ended without completing: stopped by the user, or `why`.
int failedorstopped(std::string why) { return fail(convwait.stopasked ? kConvStoppedText : std::move(why)); }

// Lets the window breathe, then waits a step for the converter to end;
// true (its exit code kept) once it has. A converter that ends within the
// step is seen at once, not at the step's end. A process id of -1 is never
// watched: the step is a plain wait.
bool step(int pid) {
    // The user's stop asks the converter to stop once; the wait goes on
    // until it has.
    if (engine::longjob.cancelled && engine::longjob.cancelled() && !convwait.stopasked && pid >= 0) {
        convwait.stopasked = true;
        platform::killProcess(pid, false);
    }
    if (pid < 0) {
        platform::sleepMs(kConvWaitStepMs);
        return false;
    }
    int code = 0;
    if (!platform::waitProcess(pid, kConvWaitStepMs, code)) return false;
    convwait.exitcode = code;
    return true;
}

// The last line of the log that holds anything, upper-cased.
std::string lastlogline() {
    std::string text;
    if (!platform::readWholeFile(kConverterLog, text)) return {};
    size_t end = text.size();
    while (end > 0) {
        while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) end--;
        const size_t start = text.find_last_of('\n', end == 0 ? 0 : end - 1);
        const size_t from = (start == std::string::npos || end == 0) ? 0 : start + 1;
        std::string line = text.substr(from, end - from);
        if (!line.empty()) {
            for (char& c : line) c = char(std::toupper(static_cast<unsigned char>(c)));
            return line;
        }
        end = from;
    }
    return {};
}

void showprogress() {
    const std::string line = lastlogline();
    if (line.empty() || line == convwait.lastline) return;
    convwait.lastline = line;
    if (engine::longjob.step) engine::longjob.step(kProgressField, line.c_str());
}

// The bad-file notice, left up for a while unless no user can see it, then
// the progress form again.
void showbadfile(const std::string& path) {
    const std::string text = "BAD FILE SET ASIDE IN BADFILES: " + path;
    const size_t cut = path.find_last_of("\\/");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (engine::longjob.form) engine::longjob.form(kBadFileForm);
    if (engine::longjob.step) {
        engine::longjob.step(1, converterprogram().c_str());
        engine::longjob.step(2, name.c_str());
    }
    if (engine::longjob.status) engine::longjob.status(text.c_str(), false);
    if (engine::longjob.pause && !platform::waitsreturnatonce())
        engine::longjob.pause(kBadFileScreenSeconds, true);
    if (engine::longjob.form) engine::longjob.form(kProgressForm);
    convwait.lastline.clear();
}

std::string endedwithoutstatus() {
    // The disk refused the converter's writes, its status among them.
    if (convwait.exitcode == kConverterNotStored)
        return std::string("the converter could not write the databases (is the disk full?) nor ") +
               kConverterStatus + ": the files it was converting are left where they are; see " + kConverterLog;
    return "the converter ended (exit code " + std::to_string(convwait.exitcode) +
           ") without writing " + kConverterStatus;
}

// Line `n` (0 the first) of the status file, without its line end.
std::string statusline(int n = 0) {
    std::string text;
    platform::readWholeFile(kConverterStatus, text);
    size_t at = 0;
    for (; n > 0 && at < text.size(); n--) {
        at = text.find('\n', at);
        at = at == std::string::npos ? text.size() : at + 1;
    }
    const size_t end = text.find_first_of("\r\n", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

} // namespace

std::string converterprogram() { return platform::programFolder() + "/" + kConverterProgram; }

int startconverter(std::string_view pattern, int number) {
    platform::deleteFile(kConverterStatus);
    platform::deleteFile(kConverterStatusTemp);
    // A converter started under a rebuild's hold on the set works under it.
    platform::SpawnOptions options;
    store::passhold(options.inherit, options.env);
    return platform::spawnProcess({converterprogram(), std::string(pattern), std::to_string(number)},
                                  options);
}

int waitconverter(int pid) {
    convwait.lasterror.clear();
    convwait.exitcode = 0;
    bool ended = false;
    // The log first: the converter opens it at its start.
    while (!platform::fileExists(kConverterLog)) {
        if (ended) return failedorstopped(endedwithoutstatus());
        ended = step(pid);
    }
    // Then the status, which comes last; a converter that ended is looked
    // for once more, as it renames the status just before it ends.
    while (!platform::fileExists(kConverterStatus)) {
        showprogress();
        if (ended) return failedorstopped(endedwithoutstatus());
        ended = step(pid);
    }
    showprogress();
    if (!ended && pid >= 0) {
        int code = 0;
        if (platform::waitProcess(pid, kConverterEndMs, code)) convwait.exitcode = code;
    }

    const std::string line = statusline();
    if (!line.empty() && line[0] == '1') return kConvDone;
    // Stopped between files: no file is at fault.
    if (convwait.stopasked) return fail(kConvStoppedText);
    if (convwait.exitcode == kConverterDamaged)
        return fail(statusline(1) + " (the converter stopped at " + platform::shownName(line) +
                    ", which is left where it is)");
    if (convwait.exitcode == kConverterNotStored)
        return fail("the converter could not write the databases (is the disk full?) while converting " +
                    platform::shownName(line) + ", which is left where it is; see " + kConverterLog);

    // The file the converter failed on: set aside, so the next run goes past
    // it. Only a file under the home folder is touched, by where links lead.
    if (line.empty() || !platform::isUnderHome(line) || !platform::fileExists(line) ||
        platform::folderExists(line))
        return fail("the converter failed (" + std::string(kConverterStatus) + ": \"" +
                    platform::shownName(line) + "\"); see " + kConverterLog);
    if (platform::sameName(line, convwait.badfile))
        return fail("the converter failed on " + line + " again");
    convwait.badfile = line;
    showbadfile(line);
    const size_t cut = line.find_last_of("\\/");
    const std::string target = std::string(kBadFilesFolder) + "\\" + line.substr(cut + 1);
    if (!platform::isUnderHome(target))
        return fail("cannot set " + line + " aside: " + kBadFilesFolder +
                    " is outside the home folder");
    platform::makeFolder(kBadFilesFolder);
    if (!platform::copyFile(line, target, true))
        return fail("cannot copy " + line + " into " + kBadFilesFolder + ": " + platform::lastErrorText());
    platform::deleteFile(line);
    setasidefiles.push_back(target);
    return kConvRerun;
}

int runconverter(std::string_view pattern, int number) {
    convwait = CONVWAIT{};
    for (;;) {
        const int pid = startconverter(pattern, number);
        if (pid < 0) return fail("cannot start " + converterprogram() + ": " + platform::lastErrorText());
        const int rc = waitconverter(pid);
        if (rc != kConvRerun) return rc;
    }
}

} // namespace importer
