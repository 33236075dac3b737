#include "converter/convmain.h"

#include "converter/convdb.h"
#include "converter/convertdrf.h"
#include "converter/convstate.h"
#include "converter/filenames.h"
#include "converter/trouble.h"
#include "engine/calcdata.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "platform/records.h"
#include "store/keyfile.h"
#include "store/keyrec.h"
#include "store/racedb.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

namespace converter {

namespace {

// What one run keeps besides convstate: the file being processed (also laid
// out for the crash handler), and the folder and name the move into the
// rebuild folder takes; and the names and paths logged as passed over.
struct RUN {
    std::string processing = kNoFileYet;
    std::string sourcefolder;
    std::string curfolder, curname;
    std::set<std::string> reported;
    int64_t failedbefore = 0;  // store::keyrec.failedwrites at the start
};
RUN run;

void setprocessing(std::string_view path) {
    run.processing = std::string(path);
    platform::setReportText(path);
}

bool haswildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

// Logs the line once a run for each text.
void reportonce(const char* format, const std::string& text) {
    if (run.reported.insert(text).second) convlog(format, platform::shownName(text).c_str());
}

// Lists the pattern's folder; the names left out of the listing are logged,
// and so are a folder and the entries that lead out of the home folder,
// which are left out too.
void listing(std::string_view pattern, std::vector<platform::FileInfo>& found) {
    std::vector<std::string> unlisted, outside;
    platform::listHomeFolder(pattern, found, outside, &unlisted);
    std::string folder, name;
    platform::splitPath(pattern, folder, name);
    for (const std::string& left : unlisted)
        reportonce(kLogUnlisted, folder + left);
    for (const std::string& path : outside)
        reportonce(kLogOutside, path);
}

// The files (never folders) of a listing.
std::vector<std::string> filesmatching(std::string_view pattern) {
    std::vector<platform::FileInfo> found;
    std::vector<std::string> names;
    listing(pattern, found);
    for (const auto& f : found)
        if (!f.isFolder) names.push_back(f.name);
    return names;
}

// Whether the run may change what the path names: only under the home
// folder, by where links lead.
bool athome(const std::string& path) {
    if (platform::isUnderHome(path)) return true;
    reportonce(kLogOutside, path);
    return false;
}

// name with its extension, from its first point, replaced.
std::string withextension(std::string_view name, std::string_view extension) {
    return std::string(name.substr(0, name.find('.'))) + std::string(extension);
}

// path with the extension of its file name, from the name's first point,
// replaced.
std::string pathwithextension(std::string_view path, std::string_view extension) {
    const size_t cut = path.find_last_of('\\');
    const size_t start = cut == std::string_view::npos ? 0 : cut + 1;
    return std::string(path.substr(0, start)) + withextension(path.substr(start), extension);
}

// Deletes the target, then moves the file there; a file that is not there,
// or a move from or into a place outside the home folder, is not made.
void replacemove(const std::string& from, const std::string& to) {
    if (!platform::fileExists(from) || !athome(from) || !athome(to)) return;
    platform::deleteFile(to);
    platform::moveFile(from, to);
}

// Moves run.curfolder\run.curname into the rebuild folder's subfolder named by
// the name's leading letters.
void movetorebuild() {
    const std::string& name = run.curname;
    size_t n = 0;
    while (n < name.size() && n < size_t(kRebuildLettersMax) && !(name[n] >= '0' && name[n] <= '9')) n++;
    if (n == 0 || n == name.size()) return;  // begins with a digit, or has none
    const std::string letters = name.substr(0, n);
    const std::string folder = std::string(kRebuildFolder) + "\\" + letters;
    if (!athome(folder)) return;
    platform::makeFolder(folder);
    const std::string source = run.curfolder + "\\" + name;
    const std::string target = folder + "\\" + name;
    if (target.compare(0, source.size(), source) == 0) return;
    replacemove(source, target);
}

// Syncs the data files and commits the key files, so what the run stored so
// far survives a crash, then saves the track list. Called after every file.
// False when a sync, a commit or the save failed (a full disk): what the
// file stored is then not known to be kept, and the file counts as failed.
bool syncpoint() {
    const store::RACEDB& db = store::racedb;
    bool ok = true;
    for (int fd : {db.races, db.outings, db.workouts})
        if (fd >= 0 && !platform::syncFile(fd)) ok = false;
    for (store::KeyCursor c : {db.raceskey, db.outingskey, db.workoutskey})
        if (c != store::kNoCursor && store::indexsync(c) != 1) ok = false;
    if (drftracklist(2, {}, 0) != 1) ok = false;
    drftracklist(0, {}, 0);
    if (!ok) {
        convlog(kLogNotKept, platform::lastErrorText().c_str());
        store::notefailedwrite("cannot sync the databases");
    }
    return ok;
}

// Whether the disk refused a write of the databases during the run.
bool refusedwrites() { return store::keyrec.failedwrites != run.failedbefore; }

// Writes the status under its temporary name and gives it its final one. The
// rename is tried kStatusRenameTries times. True once "STATUS.FIL" is there.
bool writestatus(std::string_view text) {
    platform::deleteFile(kStatusFile);
    const std::string line = std::string(text) + "\n";
    for (int i = 0; i < kStatusRenameTries; i++) {
        if (platform::writeWholeFile(kStatusFile, line, kStatusTemp))
            return true;
        platform::sleepMs(kStatusRetryMs);
    }
    return false;
}

void finishdatabases() {
    closetroublerules();
    syncpoint();
    drftracklist(2, {}, 0);
    convclosedbs();
}

// The early end of a run: the file being processed is reported. A run that
// met damage in the databases ends with kExitDamaged, the damage on the
// status's second line; one the disk refused a write with kExitNotStored.
int convabort() {
    const std::string damage = store::setdamage();
    if (!damage.empty()) convlog("%s\n", damage.c_str());
    convlog(kLogAborted, run.processing.c_str());
    closeconvlog();
    platform::catchCrashSignals(platform::CrashReport{nullptr, "", kStatusTemp, kStatusFile,
                                                      kExitAborted, kStatusRenameTries,
                                                      kStatusRetryMs});
    finishdatabases();
    if (!damage.empty()) {
        writestatus(run.processing + "\n" + damage);
        return kExitDamaged;
    }
    writestatus(run.processing);
    return refusedwrites() ? kExitNotStored : kExitAborted;
}

// Converts one file of a mode. False when it failed (the run then ends).
bool convertfile(const std::string& path, bool logged) {
    if (logged) convlog(kLogProcessing, path.c_str());
    setprocessing(path);
    std::string upper = path;
    if (convertdrf(upper) == kConvertFailed) return false;
    drftracklist(1, std::string_view(convstate.trackoffile, strnlen(convstate.trackoffile, 3)), 0);
    if (!syncpoint()) return false;
    // Done with: an end between files blames no file.
    setprocessing(kNoFileYet);
    return true;
}

bool stopping() { return platform::stopRequested(); }

// Each mode returns false when the run must end early.
bool inpfilesmode(const std::string& pattern) {
    platform::makeFolder(kProgramsFolder);
    for (const std::string& found : filesmatching(pattern)) {
        if (stopping()) return false;
        const std::string path = run.sourcefolder + "\\" + found;
        if (!convertfile(path, true)) return false;
        std::string name = found;
        run.curfolder = kInpfilesFolder;
        if (platform::fileExists(pathwithextension(path, ".XRD"))) {
            run.curname = name = withextension(name, ".XRD");
            movetorebuild();
            run.curname = name = withextension(name, ".DRF");
            movetorebuild();
        }
        if (platform::fileExists(path)) replacemove(path, std::string(kProgramsFolder) + "\\" + name);
    }
    // Results whose program went ahead of them wait in "programs".
    std::string xrdpattern = pattern;
    const size_t cut = xrdpattern.find_last_of('\\') + 1;
    for (size_t i = cut; i + 4 <= xrdpattern.size(); i++) {
        if (platform::sameName(std::string_view(xrdpattern).substr(i, 4), ".drf")) {
            xrdpattern.replace(i, 4, ".xrd");
            break;
        }
    }
    for (const std::string& name : filesmatching(xrdpattern)) {
        if (stopping()) return false;
        replacemove(std::string(kInpfilesFolder) + "\\" + name,
                    std::string(kProgramsFolder) + "\\" + name);
    }
    return true;
}

bool programsmode(const std::string& pattern) {
    run.curfolder = kProgramsFolder;
    for (const std::string& name : filesmatching(pattern)) {
        if (stopping()) return false;
        const std::string path = run.sourcefolder + "\\" + name;
        if (!convertfile(path, true)) return false;
        if (platform::fileExists(pathwithextension(path, ".XRD"))) {
            run.curname = withextension(name, ".XRD");
            movetorebuild();
            run.curname = withextension(name, ".DRF");
            movetorebuild();
        }
    }
    for (const std::string& name : filesmatching(std::string(kProgramsFolder) + "\\*.xrd")) {
        if (stopping()) return false;
        run.curname = name;
        movetorebuild();
        const std::string drf = withextension(name, ".DRF");
        if (platform::fileExists(std::string(kRebuildFolder) + "\\" + drf)) {
            run.curname = drf;
            movetorebuild();
        }
    }
    return true;
}

bool skippedrebuildentry(std::string_view name) {
    if (name.empty() || name[0] == '.') return true;
    for (std::string_view word : {"ABORT", "INVALID", "abort", "invalid", "PROBLEM", "problem"})
        if (contains(name, word)) return true;
    return false;
}

bool rebuildmode() {
    for (int i = 0; i < kRebuildEntries; i++) {
        // The listing is taken afresh for every entry, as the folder may change.
        std::vector<platform::FileInfo> entries;
        listing(std::string(kRebuildFolder) + "\\*.", entries);
        if (entries.size() < size_t(i) + 1) return true;
        const std::string& entry = entries[size_t(i)].name;
        if (skippedrebuildentry(entry)) continue;
        run.curfolder = std::string(kRebuildFolder) + "\\" + entry;
        for (const std::string& name : filesmatching(run.curfolder + "\\*.DRF")) {
            if (stopping()) return false;
            run.curname = name;
            if (!convertfile(run.curfolder + "\\" + name, true)) return false;
        }
    }
    return true;
}

// The converter's wait for a database held by another process: a stop asked
// for meanwhile ends the run at once, as nothing is being written. Otherwise
// the wait goes on.
bool lockwait(const char*) {
    if (platform::stopRequested()) platform::writeReportAndExit();
    return true;
}

// The overwrite flag: one character of "wireupdate.txt", 1 without it.
int readoverwrite() {
    char flag[2] = {};
    if (platform::readrecord(kWireUpdateFile, flag, 1, 1) != 1) return 1;
    int value = 0;
    std::sscanf(flag, "%d", &value);
    return value;
}

} // namespace

void requeststop() { platform::requestStop(); }

int convmain(const std::string& cmdline) {
    resetconvstate();
    run = RUN{};
    run.failedbefore = store::keyrec.failedwrites;
    platform::catchStopSignals();
    platform::CrashReport report{nullptr, "", kStatusTemp, kStatusFile, kExitAborted,
                                 kStatusRenameTries, kStatusRetryMs};
    platform::catchCrashSignals(report);
    setprocessing(kNoFileYet);

    // The command line: the pattern and a number (kept, unused).
    std::vector<char> line(cmdline.begin(), cmdline.end());
    line.push_back(0);
    char* words[platform::kMaxArgs + 1] = {};
    int16_t count = 0;
    platform::splitcmdline(count, words, line.data());
    const std::string given = count >= 1 && words[1] ? words[1] : "";
    int number = 0;
    if (count >= 2) std::sscanf(words[2], "%d", &number);
    // The pattern's folder with its "." and ".." resolved, before anything
    // looks at it; the last component is the wildcard.
    const size_t cut = given.find_last_of('\\');
    std::string pattern;
    if (cut != std::string::npos && cut > 0 &&
        platform::normalPath(given.substr(0, cut), run.sourcefolder))
        pattern = run.sourcefolder + given.substr(cut);
    // Names are renamed and deleted in the source folder: it must be one of
    // the home folder's.
    if (pattern.empty() || run.sourcefolder.empty() || !platform::isUnderHome(run.sourcefolder)) {
        std::fprintf(
            stderr, "daltrex: the pattern must name files of a folder of the home folder: \"%s\"\n",
            platform::shownName(given).c_str());
        platform::releaseSignals();
        return kExitUsage;
    }

    convstate.overwrite = readoverwrite();
    convstate.rebuild = number == 1;
    store::lockwaithook = lockwait;
    if (!openconvlog()) std::fprintf(stderr, "daltrex: cannot open %s\n", platform::shownPath(kConvLogFile).c_str());
    report.log = convstate.log;
    report.logprefix = "Daltrex.exe aborted: file being processed: ";
    platform::catchCrashSignals(report);
    if (convopendbs(0) != 1) {
        convlog("Cannot open the race databases: %s\n", store::racedb.lasterror.c_str());
        int rc = convabort();
        platform::releaseSignals();
        return rc;
    }
    drftracklist(0, {}, 0);
    engine::clearcalcdata();
    engine::readcalcfiles(engine::kCalcPars | engine::kCalcEfficiency | engine::kCalcDistribution);

    convlog(kLogStart, cmdline.c_str());

    // Names first: every short name of the source folder gets its year.
    // A file whose first line is no program line ends the run naming it, as
    // a card that fails to convert does: the main program sets it aside.
    bool ok = true;
    for (const char* extension : {"\\*.drf", "\\*.xrd"}) {
        for (const std::string& name : filesmatching(run.sourcefolder + extension)) {
            if (stopping()) {
                // A stop between files blames none.
                setprocessing(kNoFileYet);
                ok = false;
                break;
            }
            std::string path = run.sourcefolder + "\\" + name;
            setprocessing(path);
            if (normalizename(path) == kNameNoCard) {
                ok = false;
                break;
            }
        }
        if (!ok) break;
    }
    if (ok) setprocessing(kNoFileYet);
    if (ok) convlog("%s", kLogNamesDone);

    const bool wild = haswildcard(pattern);
    if (ok && (contains(pattern, "inpfiles") || contains(pattern, "INPFILES") ||
               contains(pattern, "programs") || contains(pattern, "PROGRAMS"))) {
        const bool inpfiles = contains(pattern, "inpfiles") || contains(pattern, "INPFILES");
        if (!wild)
            ok = convertfile(pattern, false);
        else
            ok = inpfiles ? inpfilesmode(pattern) : programsmode(pattern);
    } else if (ok && (contains(pattern, "rebuild") || contains(pattern, "REBUILD"))) {
        ok = rebuildmode();
    }

    int rc;
    if (!ok) {
        rc = convabort();
    } else {
        finishdatabases();
        if (refusedwrites()) {
            // The last commit or the track list did not reach the disk.
            rc = convabort();
        } else if (writestatus("1")) {
            convlog("%s", kLogNormalEnd);
            rc = kExitNormal;
        } else {
            convlog("Cannot write %s\n", kStatusFile);
            rc = kExitAborted;
        }
        closeconvlog();
    }
    store::lockwaithook = nullptr;
    platform::releaseSignals();
    resetconvstate();
    return rc;
}

} // namespace converter
