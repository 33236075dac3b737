#include "installer/install.h"

#include "installer/launcher.h"
#include "installer/manifest.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/sha256.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace installer {

namespace {

// The home folder's tree, made in this order; folders that exist stay.
constexpr const char* kFolders[] = {
    "\\torvroot",              "\\torvroot\\backup",      "\\torvroot\\badfiles",
    "\\torvroot\\charts",      "\\torvroot\\drffiles",    "\\torvroot\\importeddata",
    "\\torvroot\\inpfiles",    "\\torvroot\\programs",    "\\torvroot\\mypicks",
    "\\torvroot\\shared",      "\\torvroot\\columns",     "\\torvroot\\methods",
    "\\torvroot\\printfile",   "\\torvroot\\T-EX-BOX4",   "\\torvroot\\TP_T-EX-BOX4",
    "\\torvroot\\rebuild",     "\\torvroot\\tipsheets",   "\\torvroot\\TOTE",
    "\\torvroot\\uploadfolder",
};

// The release's folders whose entries are moved in one by one, in this
// order, after the release's top folder. The entries of its other folders
// go in only with a folder the home folder does not have yet.
constexpr const char* kWalkedFolders[] = {"columns", "methods", "mypicks", "TP_T-EX-BOX4"};

// The release: this folder below the current folder.
constexpr std::string_view kReleaseFolder = "torvroot";
// A name holding this text is never moved out of the release's top folder.
constexpr std::string_view kInstallerName = "install.exe";
constexpr const char* kUsage =
    "Usage: torvroot/install   (no arguments)\n"
    "Started in the folder that holds a release's \"torvroot\" folder, it moves the\n"
    "release into the home folder (TORVANE_HOME, else ~/torvroot), keeps in its\n"
    "\"backup\" folder a copy of each shipped file you changed, leaves launchers on\n"
    "the desktop and in the applications menu, and starts torvane.\n";
// The main program in the home folder, and the pause before it starts.
constexpr const char* kMainProgram = "\\torvroot\\torvane";
constexpr int64_t kStartPauseMs = 2000;
// The programs a release holds, each of them: one without them all is not
// installed (a home with a new converter beside an old main program).
constexpr const char* kPrograms[] = {"torvane", "daltrex", "dbtool"};
// Shipped files whose absence is the user's answer (the window-size
// question, answered "keep this window"): an update does not put them back.
constexpr const char* kUserAnswers[] = {"howbig.plt"};
// The lines of the record this run has moved in so far (see journalline).
constexpr const char* kJournal = "\\torvroot\\installed.sha256.part";

// One run of the installer (the process's only one).
struct INSTALLRUN {
    std::string startedAs;  // the installer's own file name
    std::string stamp;      // "YYYYMMDD-HHMMSS": the suffix of this run's backups
    MANIFEST manifest;
    MANIFEST stopped;       // what the journal of a stopped run names
    bool update = false;    // the home held an installation before this run
    int journal = -1;       // this run's journal, once a file moved
    int64_t journalat = 0;
    bool journalfailed = false;
    int unknown = 0;        // files moved without their digest
    int copiedin = 0;       // files copied in that the release could not give up
    std::string copiedwhy;
    int failures = 0;
};

void say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// A path as the user can find it: the real path, from the root.
std::string shown(std::string_view logical) { return platform::shownPath(logical); }

void fail(INSTALLRUN& run, const std::string& what, const std::string& why) {
    std::fprintf(stderr, "install: %s: %s\n", what.c_str(), why.c_str());
    std::fflush(stderr);
    run.failures++;
}

std::string reason() { return platform::lastErrorText(); }

// ---- Step 2: the home folder's tree ---------------------------------------

void makefolders(INSTALLRUN& run) {
    for (const char* folder : kFolders) {
        if (platform::folderExists(folder) || platform::makeFolder(folder)) continue;
        fail(run, "cannot create the folder " + shown(folder),
             platform::fileExists(folder) ? "a file of that name is in the way" : reason());
    }
}

// The temporaries that processes killed while writing left in the home
// folder, the copies in "backup" and the launchers' folders: those whose
// process is gone (a running program's stay).
void cleartemporaries() {
    platform::removeDeadTemporaries("\\torvroot", false);
    platform::removeDeadTemporaries("\\torvroot\\backup", true);
    for (const std::string& folder : {desktopFolder(), applicationsFolder()})
        if (!folder.empty()) platform::removeDeadTemporaries(folder, false);
}

// ---- Steps 4 and 5: moving the release in ------------------------------------

std::string localstamp() {
    const platform::LocalTime t = platform::localNow();
    char s[32];
    std::snprintf(s, sizeof s, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return s;
}

// What stands at a name, as the user is told it.
const char* kindtext(platform::FileKind kind) {
    switch (kind) {
    case platform::FileKind::Regular: return "a file";
    case platform::FileKind::Folder: return "a folder";
    case platform::FileKind::Link: return "a symbolic link";
    case platform::FileKind::Fifo: return "a fifo";
    case platform::FileKind::Other: break;
    }
    return "neither a file nor a folder";
}

// Whether two files hold the same bytes (false when either cannot be read).
bool samebytes(const std::string& a, const std::string& b) {
    const int fa = platform::openFile(a, platform::kOpenRead);
    const int fb = platform::openFile(b, platform::kOpenRead);
    bool same = fa >= 0 && fb >= 0 && platform::fileSize(fa) == platform::fileSize(fb);
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (int64_t at = 0; same;) {
        const int64_t na = platform::readAt(fa, ba.data(), ba.size(), at);
        const int64_t nb = platform::readAt(fb, bb.data(), bb.size(), at);
        same = na >= 0 && na == nb && std::memcmp(ba.data(), bb.data(), size_t(na)) == 0;
        if (na <= 0) break;
        at += na;
    }
    if (fa >= 0) platform::closeFile(fa);
    if (fb >= 0) platform::closeFile(fb);
    return same;
}

// The record's line for a file about to be moved in, appended to the
// journal and synced before the move, so that a run stopped anywhere leaves
// every file it moved named: the next run takes the journal into the record.
// The journal is appended in place and only ever grows while an update is
// unfinished: the lines of a run that stopped stay as they are, and a line
// its stop cut short is ended before the next one.
void journalline(INSTALLRUN& run, const std::string& line) {
    if (run.journal < 0) {
        if (run.journalfailed) return;
        platform::FileStamp st;
        if (platform::fileStamp(kJournal, st) && st.kind == platform::FileKind::Regular) {
            run.journal = platform::openFile(kJournal, platform::kOpenExisting);
            run.journalat = run.journal < 0 ? 0 : platform::fileSize(run.journal);
        } else {
            run.journal = platform::createTempFile(kJournal);  // what stands there is removed
            run.journalat = 0;
        }
        if (run.journal < 0 || run.journalat < 0) {
            run.journalfailed = true;  // the record at the end still names them
            return;
        }
        char last = '\n';
        if (run.journalat > 0 && platform::readAt(run.journal, &last, 1, run.journalat - 1) != 1) last = '\n';
        if (last != '\n' && platform::writeAt(run.journal, "\n", 1, run.journalat) == 1) run.journalat++;
    }
    if (platform::writeAt(run.journal, line.data(), line.size(), run.journalat) == int64_t(line.size()) &&
        platform::syncFile(run.journal))
        run.journalat += int64_t(line.size());
}

// The record's line of `rel` (digest empty: not known), as a text.
std::string recordline(const std::string& rel, const std::string& digest) {
    MANIFEST one;
    one.digests[rel] = digest;
    return manifesttext(one);
}

// The home now holds `rel` as the release shipped it; its journal line was
// written before the move.
void recordfile(INSTALLRUN& run, const std::string& rel, const std::string& digest) {
    run.manifest.digests[rel] = digest;
    run.manifest.changed = true;
    if (digest.empty()) run.unknown++;
}

// Copies a home file the user changed to "backup", under its name relative
// to the home folder with the run's date and time after it, and says where.
// False, reported, when no copy could be made: the file is then left as it is.
bool keepchanged(INSTALLRUN& run, const std::string& file, const std::string& rel) {
    std::string logical = "\\torvroot\\backup\\" + rel + "." + run.stamp;
    for (char& c : logical)
        if (c == '/') c = '\\';
    std::string folder, name;
    platform::splitPath(logical, folder, name);
    if (!platform::folderExists(folder)) platform::makeFolder(folder);
    std::string copy = logical;
    for (int n = 2;; n++) {
        if (platform::copyFile(file, copy, false)) {
            std::printf("Your changed %s is kept in %s\n", rel.c_str(), shown(copy).c_str());
            std::fflush(stdout);
            return true;
        }
        if (platform::lastError() != EEXIST || n > 99) break;
        copy = logical + "-" + std::to_string(n);  // a second run within the same second
    }
    fail(run, "cannot keep a copy of " + shown(file) + " in " + shown(copy),
         reason() + " (the file was changed since it was installed and is left as it is)");
    return false;
}

bool useranswer(const std::string& rel) {
    for (const char* name : kUserAnswers)
        if (rel == name) return true;
    return false;
}

// Moves one plain file of the release over its home copy. A home copy whose
// content matches neither the incoming file nor what the record says was
// installed was changed by the user and is kept in "backup" first; so is one
// whose digest cannot be had (libcrypto not loadable) unless it holds the
// incoming bytes. What stands in the home at the name and is not a plain
// file (a link the user made) is the user's and stays.
void installfile(INSTALLRUN& run, const std::string& src, const std::string& dst,
                 const std::string& rel) {
    platform::FileStamp there;
    const bool present = platform::fileStamp(dst, there);
    if (present && there.kind != platform::FileKind::Regular) {
        fail(run, shown(dst) + " is " + kindtext(there.kind) + " in the home folder",
             "left as it is; the release's file stays in " + shown(src));
        return;
    }
    if (!present && run.update && useranswer(rel)) {
        // Its absence is the user's answer: an update does not ask again.
        run.manifest.changed |= run.manifest.digests.erase(rel) > 0;
        return;
    }
    std::string digest;  // the incoming file's, empty when it cannot be had
    platform::Sha256Digest incoming;
    if (platform::sha256File(src, incoming)) {
        digest = platform::sha256Hex(incoming);
    } else if (platform::lastError() != ELIBACC) {
        fail(run, "cannot read " + shown(src), reason());
        return;
    }
    if (present) {
        const auto entry = run.manifest.digests.find(rel);
        const std::string installed = entry == run.manifest.digests.end() ? "" : entry->second;
        bool keep;
        platform::Sha256Digest current;
        if (digest.empty()) {
            keep = !samebytes(src, dst);
        } else if (platform::sha256File(dst, current)) {
            const std::string now = platform::sha256Hex(current);
            keep = now != digest && now != installed;
        } else {
            fail(run, "cannot read " + shown(dst), reason() + " (left as it is)");
            return;
        }
        if (keep && !keepchanged(run, dst, rel)) return;
    }
    journalline(run, recordline(rel, digest));
    if (!platform::moveOver(src, dst)) {
        const std::string why = reason();
        // Across file systems the file is copied in before the release's is
        // deleted: a release that cannot give up its files (read-only) has
        // them copied all the same.
        if (platform::fileExists(src) && samebytes(src, dst)) {
            run.copiedin++;
            run.copiedwhy = why;
            recordfile(run, rel, digest);
            return;
        }
        fail(run, "cannot move " + shown(src) + " to " + shown(dst), why);
        return;
    }
    recordfile(run, rel, digest);
}

// Says that an entry of the release is neither a plain file nor a real
// folder and stays where it is.
void leftinrelease(INSTALLRUN& run, const std::string& src, platform::FileKind kind) {
    fail(run, shown(src) + " is " + kindtext(kind), "left in the release; only files and folders are installed");
}

// The entries of a release folder, by name; the names the home folder cannot
// take are said and left.
std::vector<std::string> releasenames(INSTALLRUN& run, const std::string& from) {
    std::vector<platform::FileInfo> found;
    std::vector<std::string> unlisted, names;
    if (!platform::listFolder(from + "\\*.*", found, &unlisted)) {
        fail(run, "cannot read the folder " + shown(from), reason());
        return names;
    }
    for (const std::string& n : unlisted)
        fail(run, shown(from) + "/" + platform::shownName(n) + " has a name no home file can have",
             "left in the release");
    for (const platform::FileInfo& f : found)
        if (f.name != "." && f.name != "..") names.push_back(f.name);
    return names;
}

// Whether a folder of the release holds only plain files and real folders,
// all the way down (so it can be moved whole).
bool plaintree(const std::string& folder) {
    std::vector<platform::FileInfo> found;
    std::vector<std::string> unlisted;
    if (!platform::listFolder(folder + "\\*.*", found, &unlisted) || !unlisted.empty()) return false;
    for (const platform::FileInfo& f : found) {
        if (f.name == "." || f.name == "..") continue;
        platform::FileStamp st;
        const std::string path = folder + "\\" + f.name;
        if (!platform::fileStamp(path, st)) return false;
        if (st.kind == platform::FileKind::Folder ? !plaintree(path)
                                                  : st.kind != platform::FileKind::Regular)
            return false;
    }
    return true;
}

void walkfolder(INSTALLRUN& run, const std::string& from, const std::string& to, const std::string& rel,
                bool top);

// One entry of the release, looked at itself (a link is not followed): a
// plain file replaces its home copy; a real folder goes in whole when the
// home folder has nothing of its name (an existing folder is left to the
// walk of its own, if it has one), and one that holds what cannot be moved
// is made in the home and walked; anything else is said and left. Nothing
// happens when the entry and its target are one and the same (the release
// is the home).
void installentry(INSTALLRUN& run, const std::string& src, const std::string& dst,
                  const std::string& rel) {
    platform::FileStamp st;
    if (!platform::fileStamp(src, st)) {
        fail(run, "cannot read " + shown(src), reason());
        return;
    }
    if (st.kind != platform::FileKind::Regular && st.kind != platform::FileKind::Folder) {
        leftinrelease(run, src, st.kind);
        return;
    }
    platform::FileId to;
    if (platform::pathId(dst, to) && to == st.id) return;
    if (st.kind == platform::FileKind::Regular) {
        installfile(run, src, dst, rel);
        return;
    }
    if (platform::folderExists(dst)) return;
    if (plaintree(src)) {
        if (platform::moveFile(src, dst)) return;
        const std::string why = reason();
        // Across file systems the copy is put in place before the release's
        // folder is removed (which a read-only release refuses).
        if (platform::folderExists(dst)) {
            run.copiedin++;
            run.copiedwhy = why;
            return;
        }
        fail(run, "cannot move " + shown(src) + " to " + shown(dst), why);
        return;
    }
    if (!platform::makeFolder(dst)) {
        fail(run, "cannot create the folder " + shown(dst), reason());
        return;
    }
    walkfolder(run, src, dst, rel + "/", false);
}

void walkfolder(INSTALLRUN& run, const std::string& from, const std::string& to, const std::string& rel,
                bool top) {
    // The names first: moving changes the folder being listed.
    for (const std::string& name : releasenames(run, from)) {
        if (name[0] == '.') continue;
        if (top && (name.find(kInstallerName) != std::string::npos || name == run.startedAs)) continue;
        installentry(run, from + "\\" + name, to + "\\" + name, rel + name);
    }
}

// Walks the release's top folder (sub empty) or one of its folders; a folder
// that is a link, or no folder at all, is not walked (the top walk said so).
void walkrelease(INSTALLRUN& run, const std::string& sub) {
    if (sub.empty()) {
        walkfolder(run, std::string(kReleaseFolder), "\\torvroot", "", true);
        return;
    }
    const std::string from = std::string(kReleaseFolder) + "\\" + sub;
    platform::FileStamp st;
    if (!platform::fileStamp(from, st) || st.kind != platform::FileKind::Folder) return;
    walkfolder(run, from, "\\torvroot\\" + sub, sub + "/", false);
}

// The record, and what the journal of a run that stopped names: the files
// that run moved in, which the release no longer holds. A line written for
// a move the stop came before (its file still in the release) is passed
// over: the home holds what the record says of that file.
void loadmanifest(INSTALLRUN& run) {
    std::string text;
    if (platform::readWholeFile("\\torvroot\\" + std::string(kManifestName), text))
        parsemanifest(text, run.manifest);
    if (platform::readPlainFile(kJournal, size_t(64) << 20, text)) parsemanifest(text, run.stopped);
    std::erase_if(run.stopped.digests, [](const auto& line) {
        std::string inrelease = std::string(kReleaseFolder) + "\\" + line.first;
        for (char& c : inrelease)
            if (c == '/') c = '\\';
        return platform::fileExists(inrelease);
    });
    for (const auto& [name, digest] : run.stopped.digests) run.manifest.digests[name] = digest;
    if (!run.stopped.digests.empty()) run.manifest.changed = true;
}

// The whole record, at the end of a run that moved files.
void savemanifest(INSTALLRUN& run) {
    if (run.journal >= 0) platform::closeFile(run.journal);
    run.journal = -1;
    if (!run.manifest.changed) return;
    const std::string name = "\\torvroot\\" + std::string(kManifestName);
    if (!platform::writeWholeFile(name, manifesttext(run.manifest))) fail(run, "cannot write " + shown(name), reason());
}

// The journal goes once the record holds what it named and the update is
// whole, launchers included: after a run that failed somewhere, or stopped
// before this, it stays, naming the programs this release has given up
// already, so that a run again from the same release finishes the update.
void endjournal(const INSTALLRUN& run) {
    if (run.failures == 0 && platform::fileExists(kJournal)) platform::deleteFile(kJournal);
}

// The programs the release lacks (a plain file of each, or moved in by a
// run that stopped), by name.
std::string missingprograms(const INSTALLRUN& run) {
    std::string missing;
    for (const char* program : kPrograms) {
        platform::FileStamp st;
        if (platform::fileStamp(std::string(kReleaseFolder) + "\\" + program, st) &&
            st.kind == platform::FileKind::Regular)
            continue;
        if (run.stopped.digests.count(program)) continue;
        missing += std::string(missing.empty() ? "" : ", ") + program;
    }
    return missing;
}

// Whether the main program runs on the home folder: it marks the folder
// from its start (platform::markRunning), before any question it asks; a
// program of an earlier build is seen only once it has the databases open
// (it holds the home folder's lock shared while it has them).
bool mainrunning() {
    if (platform::runningMarked("\\torvroot")) return true;
    const int fd = platform::openFile("\\torvroot", platform::kOpenRead);
    if (fd < 0) return false;
    const bool held =
        !platform::lockFile(fd, platform::kLockExclusive, false) && platform::lastError() == EWOULDBLOCK;
    platform::closeFile(fd);
    return held;
}

// ---- Step 6: the launchers ------------------------------------------------------

// The home folder from the root, and whether it is other than the default
// (so the launchers and the start must name it).
std::string homefromroot() {
    std::string home = platform::homeFolder();
    if (home[0] != '/') home = platform::currentFolder() + "/" + home;
    return home;
}

bool defaulthome(const std::string& home) {
    const char* user = std::getenv("HOME");
    return home == std::string(user && *user ? user : "/tmp") + "/torvroot";
}

void writelauncher(INSTALLRUN& run, const std::string& folder, const std::string& text) {
    const std::string path = folder + "/" + std::string(kLauncherName);
    if (platform::writeWholeFile(path, text) && platform::markExecutable(path)) return;
    fail(run, "cannot write the launcher " + path, reason());
}

void writelaunchers(INSTALLRUN& run, const std::string& program, const std::string& home) {
    const std::string text = desktopEntry(program, home, !defaulthome(home));
    if (const std::string desktop = desktopFolder(); !desktop.empty()) writelauncher(run, desktop, text);
    if (const std::string apps = applicationsFolder(); !apps.empty()) {
        if (platform::folderExists(apps) || platform::makeFolder(apps))
            writelauncher(run, apps, text);
        else
            fail(run, "cannot create the folder " + apps, reason());
    }
}

// ---- Step 7: the main program -----------------------------------------------------

void startmain(INSTALLRUN& run, const std::string& program, const std::string& home) {
    platform::SpawnOptions opts;
    opts.workingFolder = home;
    opts.detached = true;
    // Named outright when it is not the default, or when ours was given
    // relative to a folder the program will not start in.
    const char* given = std::getenv("TORVANE_HOME");
    if (!defaulthome(home) || (given && *given)) opts.env = {"TORVANE_HOME=" + home};
    if (platform::spawnProcess({program}, opts) < 0)
        fail(run, "cannot start " + program, std::strerror(errno));
}

} // namespace

int installmain(std::string_view startedAs, const std::vector<std::string>& args) {
    if (!args.empty()) {
        const bool asked = args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
        std::FILE* to = asked ? stdout : stderr;
        std::fputs(kUsage, to);
        return asked ? 0 : 1;
    }
    INSTALLRUN run;
    const size_t slash = startedAs.rfind('/');
    run.startedAs = std::string(slash == std::string_view::npos ? startedAs : startedAs.substr(slash + 1));
    run.stamp = localstamp();

    // Nothing is made before the release is known to be whole.
    const std::string source = platform::currentFolder();
    if (!platform::folderExists(kReleaseFolder)) {
        fail(run, "no release to install in " + source + "/" + std::string(kReleaseFolder) +
                      " (start the installer in the folder that holds it)",
             std::strerror(ENOENT));
        return 1;
    }
    platform::FileId releaseid, homeid;
    const bool releaseishome = platform::pathId(kReleaseFolder, releaseid) &&
                               platform::pathId("\\torvroot", homeid) && releaseid == homeid;
    loadmanifest(run);
    if (const std::string missing = missingprograms(run); !releaseishome && !missing.empty()) {
        fail(run, "the release in " + source + "/" + std::string(kReleaseFolder) + " lacks " + missing,
             "nothing installed");
        return 1;
    }
    run.update = !run.manifest.digests.empty() || platform::fileExists(kMainProgram);

    say("Creating Torvane Folders...\n");
    makefolders(run);
    cleartemporaries();

    say("Installing Torvane Files...\n");
    std::printf("Transferring Files from %s to %s Folder...\n", source.c_str(), shown("\\torvroot").c_str());
    std::fflush(stdout);
    walkrelease(run, "");
    for (const char* folder : kWalkedFolders) walkrelease(run, folder);
    savemanifest(run);
    if (run.copiedin > 0)
        std::fprintf(stderr,
                     "install: %d files and folders were copied in and left in the release, which "
                     "cannot give them up: %s\n",
                     run.copiedin, run.copiedwhy.c_str());
    if (run.unknown > 0)
        std::fprintf(stderr,
                     "install: %d files are named in the record of installed files without their "
                     "digest (libcrypto cannot be loaded): the next update keeps a copy in backup "
                     "of each it replaces\n",
                     run.unknown);

    const std::string home = homefromroot();
    std::string program = platform::realPath(kMainProgram);
    if (program.empty()) program = home + "/torvane";
    if (program[0] != '/') program = platform::currentFolder() + "/" + program;
    writelaunchers(run, program, home);
    endjournal(run);

    const std::string done = run.failures
                                 ? "Installation or Update is Incomplete: what failed is said above"
                                 : "Installation or Update is Complete";
    if (mainrunning()) {
        say((done + "...Torvane is running on this home folder and its files were replaced under it: "
                    "close it and start it again\n").c_str());
        return run.failures ? 1 : 0;
    }
    say((done + "...Starting Torvane\n").c_str());
    platform::sleepMs(kStartPauseMs);
    startmain(run, program, home);
    return run.failures ? 1 : 0;
}

} // namespace installer
