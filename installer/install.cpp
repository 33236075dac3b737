#include "installer/install.h"

#include "installer/launcher.h"
#include "installer/manifest.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/records.h"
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
// The main program in the home folder, and the pause before it starts.
constexpr const char* kMainProgram = "\\torvroot\\torvane";
constexpr int64_t kStartPauseMs = 2000;

// One run of the installer (the process's only one).
struct INSTALLRUN {
    std::string startedAs;  // the installer's own file name
    std::string stamp;      // "YYYYMMDD-HHMMSS": the suffix of this run's backups
    MANIFEST manifest;
    int failures = 0;
};

void say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// A path as the user can find it: the real path, from the root.
std::string shown(std::string_view logical) {
    std::string real = platform::realPath(logical);
    if (real.empty()) return std::string(logical);
    if (real[0] != '/') real = platform::currentFolder() + "/" + real;
    return real;
}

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

// ---- Steps 4 and 5: moving the release in ------------------------------------

std::string localstamp() {
    const platform::LocalTime t = platform::localNow();
    char s[32];
    std::snprintf(s, sizeof s, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return s;
}

// Copies a home file the user changed to "backup", under its name relative
// to the home folder with the run's date and time after it. False, reported,
// when no copy could be made: the file is then left as it is.
bool keepchanged(INSTALLRUN& run, const std::string& file, const std::string& rel) {
    std::string logical = "\\torvroot\\backup\\" + rel + "." + run.stamp;
    for (char& c : logical)
        if (c == '/') c = '\\';
    std::string folder, name;
    platform::splitPath(logical, folder, name);
    if (!platform::folderExists(folder)) platform::makeFolder(folder);
    std::string copy = logical;
    for (int n = 2;; n++) {
        if (platform::copyFile(file, copy, false)) return true;
        if (platform::lastError() != EEXIST || n > 99) break;
        copy = logical + "-" + std::to_string(n);  // a second run within the same second
    }
    fail(run, "cannot keep a copy of " + shown(file) + " in " + shown(copy),
         reason() + " (the file was changed since it was installed and is left as it is)");
    return false;
}

// Moves one file of the release over its home copy. A home copy whose content
// matches neither the incoming file nor what the manifest says was installed
// was changed by the user and is kept in "backup" first.
void installfile(INSTALLRUN& run, const std::string& src, const std::string& dst,
                 const std::string& rel) {
    platform::Sha256Digest incoming;
    if (!platform::sha256File(src, incoming)) {
        fail(run, "cannot read " + shown(src), reason());
        return;
    }
    if (platform::fileExists(dst)) {
        platform::Sha256Digest current;
        if (!platform::sha256File(dst, current)) {
            fail(run, "cannot read " + shown(dst), reason() + " (left as it is)");
            return;
        }
        const auto entry = run.manifest.digests.find(rel);
        const bool asinstalled =
            entry != run.manifest.digests.end() && entry->second == platform::sha256Hex(current);
        if (current != incoming && !asinstalled && !keepchanged(run, dst, rel)) return;
    }
    if (!platform::moveOver(src, dst)) {
        fail(run, "cannot move " + shown(src) + " to " + shown(dst), reason());
        return;
    }
    run.manifest.digests[rel] = platform::sha256Hex(incoming);
    run.manifest.changed = true;
}

// One entry of the release: a file replaces its home copy; a folder goes in
// whole when the home folder has nothing of its name (an existing folder is
// left to the walk of its own, if it has one). Nothing happens when the
// entry and its target are one and the same (the release is the home).
void installentry(INSTALLRUN& run, const std::string& src, const std::string& dst,
                  const std::string& rel) {
    platform::FileId from, to;
    if (!platform::pathId(src, from)) {
        fail(run, "cannot read " + shown(src), reason());
        return;
    }
    if (platform::pathId(dst, to) && to == from) return;
    if (!platform::folderExists(src)) {
        installfile(run, src, dst, rel);
        return;
    }
    if (platform::folderExists(dst)) return;
    if (!platform::moveFile(src, dst)) fail(run, "cannot move " + shown(src) + " to " + shown(dst), reason());
}

// Walks the release's top folder (sub empty) or one of its folders.
void walkrelease(INSTALLRUN& run, const std::string& sub) {
    const bool top = sub.empty();
    std::string from(kReleaseFolder), to = "\\torvroot", rel;
    if (!top) {
        from += "\\" + sub;
        to += "\\" + sub;
        rel = sub + "/";
    }
    // The names first: moving changes the folder being listed.
    std::vector<std::string> names;
    platform::findstate.findpattern = from + "\\*.*";
    for (platform::findfirst(); !platform::findended(); platform::findnext())
        names.emplace_back(platform::findstate.findname);
    for (const std::string& name : names) {
        if (name[0] == '.') continue;
        if (top && (name.find(kInstallerName) != std::string::npos || name == run.startedAs)) continue;
        installentry(run, from + "\\" + name, to + "\\" + name, rel + name);
    }
}

void loadmanifest(INSTALLRUN& run) {
    std::string text;
    if (platform::readWholeFile("\\torvroot\\" + std::string(kManifestName), text))
        parsemanifest(text, run.manifest);
}

void savemanifest(INSTALLRUN& run) {
    if (!run.manifest.changed) return;
    const std::string name = "\\torvroot\\" + std::string(kManifestName);
    if (platform::writeWholeFile(name, manifesttext(run.manifest))) return;
    fail(run, "cannot write " + shown(name), reason());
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

int installmain(std::string_view startedAs) {
    INSTALLRUN run;
    const size_t slash = startedAs.rfind('/');
    run.startedAs = std::string(slash == std::string_view::npos ? startedAs : startedAs.substr(slash + 1));
    run.stamp = localstamp();

    say("Creating Torvane Folders...\n");
    makefolders(run);

    say("Installing Torvane Files...\n");
    const std::string source = platform::currentFolder();
    std::printf("Transferring Files from %s to \\torvroot Folder...\n", source.c_str());
    std::fflush(stdout);
    if (!platform::folderExists(kReleaseFolder)) {
        fail(run, "no release to install in " + source + "/" + std::string(kReleaseFolder),
             std::strerror(ENOENT));
    } else {
        loadmanifest(run);
        walkrelease(run, "");
        for (const char* folder : kWalkedFolders) walkrelease(run, folder);
        savemanifest(run);
    }

    const std::string home = homefromroot();
    std::string program = platform::realPath(kMainProgram);
    if (program.empty()) program = home + "/torvane";
    if (program[0] != '/') program = platform::currentFolder() + "/" + program;
    writelaunchers(run, program, home);

    say("Installation or Update is Complete...Starting Torvane\n");
    platform::sleepMs(kStartPauseMs);
    startmain(run, program, home);
    return run.failures ? 1 : 0;
}

} // namespace installer
