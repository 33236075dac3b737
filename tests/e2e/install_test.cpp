// Whole runs of the installer program on a fake release, with the user's
// home, the XDG folders and the Torvane home folder all temporary.
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sha256.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

// How long a run may take (it pauses 2 s before it starts the main program).
constexpr int kRunLimitMs = 30000;

const char* const kHomeFolders[] = {
    "backup",  "badfiles", "charts",    "drffiles",  "importeddata", "inpfiles",     "programs",
    "mypicks", "shared",   "columns",   "methods",   "printfile",    "T-EX-BOX4",    "TP_T-EX-BOX4",
    "rebuild", "tipsheets", "TOTE",     "uploadfolder",
};

struct RUN {
    int status = -1;
    std::string out, err;
};

// The four lines a run prints, the source root and the home folder's real
// path in the third; `said` are the lines between the third and the last.
constexpr const char* kComplete = "Installation or Update is Complete...Starting Torvane\n";
constexpr const char* kIncomplete =
    "Installation or Update is Incomplete: what failed is said above...Starting Torvane\n";
std::string consolelines(const std::string& source, const std::string& home, const std::string& last = kComplete,
                         const std::string& said = "") {
    return "Creating Torvane Folders...\n"
           "Installing Torvane Files...\n"
           "Transferring Files from " + source + " to " + home + " Folder...\n" + said + last;
}

// The lines of a record of installed files: name -> digest.
using MANIFESTLINES = std::map<std::string, std::string>;
MANIFESTLINES manifestlines(const std::string& path) {
    MANIFESTLINES lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);)
        if (line.size() > 66 && line.substr(64, 2) == "  ") lines[line.substr(66)] = line.substr(0, 64);
    return lines;
}

// The programs every release holds, beside the main program's stub.
constexpr const char* kOtherPrograms[] = {"daltrex", "dbtool"};

// A stub main program: it writes the folder it was started in, and the home
// folder it was given, to "started.txt" there.
constexpr const char* kStub = "#!/bin/sh\n{ pwd -P; echo \"$TORVANE_HOME\"; } > started.txt\n";

class InstallRun : public ::testing::Test {
protected:
    testsupport::TempDir base;
    std::string user, release, home;

    void SetUp() override {
        user = fs::canonical(base.path()).string() + "/user";
        release = fs::canonical(base.path()).string() + "/release";
        home = fs::canonical(base.path()).string() + "/my torvroot";
        fs::create_directories(user + "/Desktop");
        fs::create_directories(release + "/torvroot");
    }

    // Runs the installer program in `folder` as `program`, with these
    // environment entries, and waits for it.
    RUN install(const std::string& folder, const std::string& program, std::vector<std::string> env) {
        env.push_back("HOME=" + user);
        env.push_back("XDG_DATA_HOME=" + base / "data");
        env.push_back("XDG_CONFIG_HOME=" + base / "config");
        platform::SpawnOptions opts;
        opts.workingFolder = folder;
        opts.stdoutFile = base / "out.txt";
        opts.stderrFile = base / "err.txt";
        opts.env = env;
        RUN run;
        run.status = testsupport::runbounded({program}, opts, kRunLimitMs);
        run.out = readFile(base / "out.txt");
        run.err = readFile(base / "err.txt");
        return run;
    }

    // The installer built beside the tests, copied into the release as a
    // release ships it.
    std::string shippedinstaller() {
        const std::string in = release + "/torvroot/install";
        fs::copy_file(std::string(TORVANE_BINARY_DIR) + "/bin/install", in, fs::copy_options::overwrite_existing);
        return in;
    }

    void writestub(const std::string& path) {
        writeFile(path, kStub);
        ::chmod(path.c_str(), 0755);
    }

    // The three programs of a release in `torvroot` (the release's by default).
    void writeprograms(std::string torvroot = "") {
        if (torvroot.empty()) torvroot = release + "/torvroot";
        writestub(torvroot + "/torvane");
        for (const char* program : kOtherPrograms) {
            writeFile(torvroot + "/" + program, std::string("#!/bin/sh\n# ") + program + "\n");
            ::chmod((torvroot + "/" + program).c_str(), 0755);
        }
    }

    // The environment of a run with the test shim preloaded.
    std::vector<std::string> shimmed(std::vector<std::string> env) {
        env.push_back(std::string("LD_PRELOAD=") + TORVANE_INSTALLSHIM);
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0");
        return env;
    }

    // The files of the backup folder, relative to it.
    std::vector<std::string> backups() {
        std::vector<std::string> kept;
        if (fs::is_directory(h("backup")))
            for (const auto& e : fs::recursive_directory_iterator(h("backup")))
                if (e.is_regular_file()) kept.push_back(fs::relative(e.path(), h("backup")).string());
        std::sort(kept.begin(), kept.end());
        return kept;
    }

    // What the stub wrote once it ran (it is not waited for), or "".
    std::string started(const std::string& folder) {
        for (int i = 0; i < 200 && !exists(folder + "/started.txt"); i++) ::usleep(50000);
        ::usleep(50000);
        return exists(folder + "/started.txt") ? readFile(folder + "/started.txt") : "";
    }

    // An update run while the main program runs on the home: the files are
    // replaced, the run says so and starts no second program.
    void updatedbesideit(const RUN& run) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, consolelines(release, home,
                                        "Installation or Update is Complete...Torvane is running on this home folder "
                                        "and its files were replaced under it: close it and start it again\n"));
        EXPECT_EQ(readFile(h("README.TXT")), "readme 2");
        ::usleep(500000);
        EXPECT_FALSE(exists(h("started.txt")));
    }

    std::string r(const std::string& rel) { return release + "/torvroot/" + rel; }
    std::string h(const std::string& rel) { return home + "/" + rel; }
};

// A first installation and then an update, on a home folder whose path holds
// a blank: what moves, what stays, what replaces, what is kept as a backup,
// the launchers and the start.
TEST_F(InstallRun, InstallsAReleaseThenUpdatesItKeepingWhatTheUserChanged) {
    writeFile(r("README.TXT"), "readme 1");
    writeFile(r("notepad.alias"), "alias 1");
    writeFile(r("extras/deep/x.txt"), "nested");
    writeFile(r("columns/C_PACE.COL"), "column 1");
    writeFile(r("methods/M_BEST.MET"), "method");
    writeFile(r("mypicks/picks.csv"), "picks");
    writeFile(r("TP_T-EX-BOX4/AQU.DAT"), "profile");
    writeFile(r("charts/page.htm"), "chart");
    writeFile(r(".hidden"), "dot");
    writeFile(r("columns/.keep"), "dot");
    writeFile(r("install.exe"), "old installer");
    writeFile(r("setup-install.exe.txt"), "holds the name");
    writeFile(r("howbig.plt"), "the window-size question");
    fs::create_directories(r("emptyone"));
    fs::create_directories(h("emptyone"));  // exists in the home: no rename over it
    writeprograms();
    const std::string program = shippedinstaller();

    RUN run = install(release, program, {"TORVANE_HOME=" + home});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, consolelines(release, home));
    EXPECT_EQ(run.err, "");

    for (const char* f : kHomeFolders) EXPECT_TRUE(fs::is_directory(h(f))) << f;
    for (const char* f : {"README.TXT", "notepad.alias", "extras/deep/x.txt", "columns/C_PACE.COL",
                          "methods/M_BEST.MET", "mypicks/picks.csv", "TP_T-EX-BOX4/AQU.DAT", "torvane",
                          "howbig.plt"}) {
        EXPECT_TRUE(exists(h(f))) << f;
        EXPECT_FALSE(exists(r(f))) << f;
    }
    EXPECT_EQ(readFile(h("extras/deep/x.txt")), "nested");
    for (const char* f : {"charts/page.htm", ".hidden", "columns/.keep", "install.exe", "setup-install.exe.txt", "install"}) {
        EXPECT_TRUE(exists(r(f))) << f;
        EXPECT_FALSE(exists(h(f))) << f;
    }
    EXPECT_TRUE(fs::is_directory(r("emptyone")));

    const std::string launcher = "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Torvane\n"
                                 "Exec=env \"TORVANE_HOME=" + home + "\" \"" + home + "/torvane\"\n"
                                 "Path=" + home + "\n"
                                 "Terminal=false\n"
                                 "Categories=Utility;\n";
    EXPECT_EQ(readFile(user + "/Desktop/Torvane.desktop"), launcher);
    EXPECT_EQ(readFile(base / "data/applications/Torvane.desktop"), launcher);
    EXPECT_NE(fs::status(user + "/Desktop/Torvane.desktop").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(started(home), home + "\n" + home + "\n");

    const std::string manifest = readFile(h("installed.sha256"));
    EXPECT_NE(manifest.find("  columns/C_PACE.COL\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("  README.TXT\n"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("x.txt"), std::string::npos) << manifest;

    // The update: the user changed one shipped file and left another as it
    // was installed; both come anew, and only the changed one is kept, with
    // a line saying where. The user answered the window-size question for
    // good (its file deleted): the update does not ask it again.
    fs::remove(h("started.txt"));
    writeFile(h("notepad.alias"), "my own editor");
    fs::remove(h("howbig.plt"));
    writeFile(r("README.TXT"), "readme 2");
    writeFile(r("notepad.alias"), "alias 2");
    writeFile(r("columns/C_PACE.COL"), "column 2");
    writeFile(r("howbig.plt"), "the window-size question");
    writeprograms();
    run = install(release, program, {"TORVANE_HOME=" + home});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(h("README.TXT")), "readme 2");
    EXPECT_EQ(readFile(h("notepad.alias")), "alias 2");
    EXPECT_EQ(readFile(h("columns/C_PACE.COL")), "column 2");
    EXPECT_FALSE(exists(h("howbig.plt")));
    EXPECT_EQ(readFile(h("installed.sha256")).find("howbig.plt"), std::string::npos);
    const std::vector<std::string> kept = backups();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].substr(0, 14), "notepad.alias.");
    EXPECT_EQ(readFile(h("backup/" + kept[0])), "my own editor");
    EXPECT_EQ(run.out, consolelines(release, home, kComplete,
                                    "Your changed notepad.alias is kept in " + h("backup/" + kept[0]) + "\n"));
    EXPECT_EQ(started(home), home + "\n" + home + "\n");
}

// Started where the release folder is the home folder itself (the default
// home, the user's torvroot): nothing is deleted or moved, the launchers are
// written (to the desktop user-dirs.dirs names) and the program starts.
TEST_F(InstallRun, StartedWhereTheReleaseIsTheHomeMovesNothing) {
    const std::string own = user + "/torvroot";
    writeFile(own + "/README.TXT", "readme");
    writeFile(own + "/columns/C_PACE.COL", "column");
    writeFile(own + "/extras/x.txt", "x");
    writestub(own + "/torvane");
    fs::create_directories(user + "/Bureau");
    writeFile(base / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    std::map<std::string, std::pair<uint64_t, std::string>> before;
    for (const auto& e : fs::recursive_directory_iterator(own))
        if (e.is_regular_file()) {
            struct stat st;
            ::stat(e.path().c_str(), &st);
            before[e.path().string()] = {uint64_t(st.st_ino), readFile(e.path().string())};
        }

    RUN run = install(user, std::string(TORVANE_BINARY_DIR) + "/bin/install", {"TORVANE_HOME="});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, consolelines(user, user + "/torvroot"));
    EXPECT_EQ(run.err, "");
    for (const auto& [path, was] : before) {
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(uint64_t(st.st_ino), was.first) << path;
        EXPECT_EQ(readFile(path), was.second) << path;
    }
    EXPECT_FALSE(exists(own + "/installed.sha256"));
    const std::string launcher = readFile(user + "/Bureau/Torvane.desktop");
    EXPECT_NE(launcher.find("\nExec=\"" + own + "/torvane\"\nPath=" + own + "\n"), std::string::npos) << launcher;
    EXPECT_TRUE(exists(base / "data/applications/Torvane.desktop"));
    EXPECT_FALSE(exists(user + "/Desktop/Torvane.desktop"));
    EXPECT_EQ(started(own), own + "\n\n");
}

// A home folder that cannot be made (a file stands where its parent should
// be): each failure on standard error with its path, the console lines all
// the same, the release left where it is, and exit status 1.
TEST_F(InstallRun, AnUnwritableHomeIsReportedWithExitStatusOne) {
    writeFile(base / "afile", "in the way");
    const std::string blocked = base / "afile/torvroot";
    writeFile(r("README.TXT"), "readme");
    writeprograms();
    RUN run = install(release, shippedinstaller(), {"TORVANE_HOME=" + blocked});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, consolelines(release, blocked, kIncomplete));
    EXPECT_NE(run.err.find("install: cannot create the folder " + blocked + ": Not a directory\n"),
              std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cannot move " + r("README.TXT") + " to " + blocked + "/README.TXT: Not a directory\n"),
              std::string::npos) << run.err;
    EXPECT_NE(run.err.find("install: cannot start " + blocked + "/torvane: "), std::string::npos) << run.err;
    EXPECT_EQ(readFile(r("README.TXT")), "readme");
}

// Links left at the names the manifest and the launchers are written under
// first, leading to the user's files elsewhere: those stay as they were, and
// the manifest and the launchers land in their places. The whole-file writes
// go through temporaries named after the installer's process, so a link at
// the shared ".tmp" name is left alone altogether (the guard against a link
// at the temporary's own name is tested where that name is known, in the
// temporary writers' test); the download's ".part" is replaced.
TEST_F(InstallRun, TemporariesAreNeverWrittenThroughALinkLeftAtTheirNames) {
    writeFile(r("README.TXT"), "readme");
    writeprograms();
    fs::create_directories(home);
    fs::create_directories(base / "data/applications");
    const std::string temporaries[] = {h("installed.sha256.tmp"), h("installed.sha256.part"),
                                       user + "/Desktop/Torvane.desktop.tmp",
                                       base / "data/applications/Torvane.desktop.tmp"};
    for (size_t i = 0; i < std::size(temporaries); i++) {
        const std::string mine = base / ("mine" + std::to_string(i) + ".txt");
        writeFile(mine, "the user's own");
        fs::create_symlink(mine, temporaries[i]);
    }
    RUN run = install(release, shippedinstaller(), {"TORVANE_HOME=" + home});
    EXPECT_EQ(run.status, 0) << run.err;
    for (size_t i = 0; i < std::size(temporaries); i++) {
        EXPECT_EQ(readFile(base / ("mine" + std::to_string(i) + ".txt")), "the user's own") << temporaries[i];
        EXPECT_EQ(fs::is_symlink(temporaries[i]), temporaries[i].ends_with(platform::kTempSuffix)) << temporaries[i];
    }
    EXPECT_NE(readFile(h("installed.sha256")).find("  README.TXT\n"), std::string::npos);
    for (const std::string& launcher : {user + "/Desktop/Torvane.desktop", base / "data/applications/Torvane.desktop"}) {
        EXPECT_NE(readFile(launcher).find("[Desktop Entry]\n"), std::string::npos) << launcher;
        EXPECT_NE(fs::status(launcher).permissions() & fs::perms::owner_exec, fs::perms::none) << launcher;
    }
    EXPECT_EQ(started(home), home + "\n" + home + "\n");
}

// The staged release ships dbtool beside the two programs, since the
// damaged-set messages name its repair; the installer puts it in the home
// folder, runnable, and lists it.
TEST_F(InstallRun, TheReleaseShipsTheRepairTheMessagesName) {
    const std::string staged = std::string(TORVANE_BINARY_DIR) + "/release/torvroot/";
    for (const char* program : {"torvane", "daltrex", "dbtool"}) {
        ASSERT_TRUE(fs::exists(staged + program)) << program;
        EXPECT_NE(fs::status(staged + program).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
    }
    writeprograms();
    fs::copy_file(staged + "dbtool", r("dbtool"), fs::copy_options::overwrite_existing);
    RUN run = install(release, shippedinstaller(), {"TORVANE_HOME=" + home});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readFile(h("installed.sha256")).find("  dbtool\n"), std::string::npos);
    EXPECT_NE(fs::status(h("dbtool")).permissions() & fs::perms::owner_exec, fs::perms::none);
}

// What a release may hold besides files and folders, each in a release of
// its own: only plain files and real folders are installed; what else stands
// there is named on standard error and stays where it is, the run installs
// the rest and ends with exit status 1. A release that lacks one of its
// programs installs nothing, and says which.
TEST_F(InstallRun, ReleaseEntriesThatAreNotFilesOrFoldersStayWhereTheyAre) {
    struct PATHS {
        std::string release, home, outside;
        std::string r(const std::string& rel) const { return release + "/torvroot/" + rel; }
        std::string h(const std::string& rel) const { return home + "/" + rel; }
    };
    struct ENTRYCASE {
        const char* what;
        std::function<void(const PATHS&)> arrange;
        std::string said;  // on standard error, after the path named
        std::string named; // the path named, relative to the release (or home:)
        std::vector<std::string> installed;  // relative to the home folder
        std::function<void(const PATHS&)> check;
    };
    const ENTRYCASE cases[] = {
        {"a link to a file outside the release",
         [](const PATHS& p) {
             writeFile(p.outside + "/mine.txt", "my own method");
             fs::create_directories(p.r("methods"));
             fs::create_symlink(p.outside + "/mine.txt", p.r("methods/M_APR.MET"));
         },
         " is a symbolic link: left in the release", "methods/M_APR.MET", {"methods/M_BEST.MET", "README.TXT"},
         [](const PATHS& p) {
             EXPECT_TRUE(fs::is_symlink(p.r("methods/M_APR.MET")));
             EXPECT_FALSE(fs::exists(fs::symlink_status(p.h("methods/M_APR.MET"))));
         }},
        {"a link to another file of the release",
         [](const PATHS& p) { fs::create_symlink("C_PACE.COL", p.r("columns/C_ZZZ.COL")); },
         " is a symbolic link: left in the release", "columns/C_ZZZ.COL", {"columns/C_PACE.COL"},
         [](const PATHS& p) { EXPECT_FALSE(fs::exists(fs::symlink_status(p.h("columns/C_ZZZ.COL")))); }},
        {"a walked folder that is a link to a folder of the user's",
         [](const PATHS& p) {
             fs::remove_all(p.r("methods"));
             writeFile(p.outside + "/letters/a.txt", "letter a");
             writeFile(p.outside + "/letters/b.txt", "letter b");
             fs::create_symlink(p.outside + "/letters", p.r("methods"));
         },
         " is a symbolic link: left in the release", "methods", {"README.TXT", "columns/C_PACE.COL"},
         [](const PATHS& p) {
             EXPECT_EQ(readFile(p.outside + "/letters/a.txt"), "letter a");
             EXPECT_EQ(readFile(p.outside + "/letters/b.txt"), "letter b");
             EXPECT_FALSE(exists(p.h("methods/a.txt")));
         }},
        {"a fifo among the columns",
         [](const PATHS& p) { ASSERT_EQ(::mkfifo(p.r("columns/C_GAIN.COL").c_str(), 0644), 0); },
         " is a fifo: left in the release", "columns/C_GAIN.COL", {"columns/C_PACE.COL", "methods/M_BEST.MET"},
         [](const PATHS& p) {
             EXPECT_FALSE(exists(p.h("columns/C_GAIN.COL")));
             EXPECT_NE(readFile(p.h("installed.sha256")).find("  columns/C_PACE.COL\n"), std::string::npos);
         }},
        {"a link inside a folder new to the home",
         [](const PATHS& p) {
             writeFile(p.outside + "/mine.txt", "mine");
             writeFile(p.r("extras/deep/x.txt"), "nested");
             fs::create_symlink(p.outside + "/mine.txt", p.r("extras/deep/mine.txt"));
         },
         " is a symbolic link: left in the release", "extras/deep/mine.txt", {"extras/deep/x.txt"},
         [](const PATHS& p) {
             EXPECT_FALSE(exists(p.h("extras/deep/mine.txt")));
             EXPECT_TRUE(fs::is_symlink(p.r("extras/deep/mine.txt")));
         }},
        {"a link the user made in the home",
         [](const PATHS& p) {
             writeFile(p.outside + "/mine.txt", "my own method");
             fs::create_directories(p.h("methods"));
             fs::create_symlink(p.outside + "/mine.txt", p.h("methods/M_BEST.MET"));
         },
         " is a symbolic link in the home folder: left as it is", "home:methods/M_BEST.MET", {"README.TXT"},
         [](const PATHS& p) {
             EXPECT_TRUE(fs::is_symlink(p.h("methods/M_BEST.MET")));
             EXPECT_EQ(readFile(p.r("methods/M_BEST.MET")), "method");
         }},
    };
    int n = 0;
    for (const ENTRYCASE& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string at = fs::canonical(base.path()).string() + "/case" + std::to_string(n++);
        const PATHS p{at + "/release", at + "/home", at + "/outside"};
        fs::create_directories(p.outside);
        writeFile(p.r("README.TXT"), "readme");
        writeFile(p.r("columns/C_PACE.COL"), "column");
        writeFile(p.r("methods/M_BEST.MET"), "method");
        writeprograms(p.release + "/torvroot");
        c.arrange(p);
        RUN run = install(p.release, std::string(TORVANE_BINARY_DIR) + "/bin/install", {"TORVANE_HOME=" + p.home});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out, consolelines(p.release, p.home, kIncomplete));
        const std::string named =
            c.named.rfind("home:", 0) == 0 ? p.h(c.named.substr(5)) : p.r(c.named);
        EXPECT_NE(run.err.find("install: " + named + c.said), std::string::npos) << run.err;
        for (const std::string& f : c.installed) EXPECT_TRUE(exists(p.h(f))) << f;
        for (const char* program : {"torvane", "daltrex", "dbtool"}) EXPECT_TRUE(exists(p.h(program))) << program;
        c.check(p);
        started(p.home);
    }

    // A release without its main program: nothing is made or moved.
    const std::string at = fs::canonical(base.path()).string() + "/missing";
    writeFile(at + "/release/torvroot/README.TXT", "readme");
    writeprograms(at + "/release/torvroot");
    fs::remove(at + "/release/torvroot/torvane");
    fs::remove(base / "data/applications/Torvane.desktop");
    RUN run = install(at + "/release", std::string(TORVANE_BINARY_DIR) + "/bin/install",
                      {"TORVANE_HOME=" + at + "/home"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "install: the release in " + at + "/release/torvroot lacks torvane: nothing installed\n");
    EXPECT_FALSE(exists(at + "/home"));
    EXPECT_TRUE(exists(at + "/release/torvroot/daltrex"));
    EXPECT_FALSE(exists(base / "data/applications/Torvane.desktop"));
}

// Run with arguments, or where there is no release: it says how to use it
// or that there is nothing to install, and makes nothing at all.
TEST_F(InstallRun, ArgumentsOrNoReleaseInstallNothing) {
    writeFile(r("README.TXT"), "readme");
    writeprograms();
    const std::string program = std::string(TORVANE_BINARY_DIR) + "/bin/install";
    struct ARGCASE {
        std::string folder;
        std::vector<std::string> args;
        int status;
        std::string out, err;  // the start of each
    };
    const ARGCASE cases[] = {
        {release, {"--help"}, 0, "Usage: torvroot/install", ""},
        {release, {"now"}, 1, "", "Usage: torvroot/install"},
        {user, {}, 1, "", "install: no release to install in " + user + "/torvroot"},
    };
    for (const ARGCASE& c : cases) {
        SCOPED_TRACE(c.folder + " " + (c.args.empty() ? "" : c.args[0]));
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        platform::SpawnOptions opts;
        opts.workingFolder = c.folder;
        opts.stdoutFile = base / "out.txt";
        opts.stderrFile = base / "err.txt";
        opts.env = {"HOME=" + user, "XDG_DATA_HOME=" + base / "data", "XDG_CONFIG_HOME=" + base / "config",
                    "TORVANE_HOME=" + home};
        EXPECT_EQ(testsupport::runbounded(argv, opts, kRunLimitMs), c.status);
        EXPECT_EQ(readFile(base / "out.txt").substr(0, c.out.size()), c.out);
        EXPECT_EQ(readFile(base / "err.txt").substr(0, c.err.size()), c.err);
        if (c.out.empty()) {
            EXPECT_EQ(readFile(base / "out.txt"), "");
        }
        EXPECT_FALSE(exists(home));
        EXPECT_FALSE(exists(base / "data/applications/Torvane.desktop"));
        EXPECT_FALSE(exists(user + "/Desktop/Torvane.desktop"));
        EXPECT_TRUE(exists(r("README.TXT")));
    }
}

// On a machine where libcrypto cannot be loaded, the install completes; the
// record names the files as unknown, so the next update keeps a copy of
// each it replaces, changed by the user or not, and records them anew.
TEST_F(InstallRun, WithoutLibcryptoItInstallsAndTheNextUpdateKeepsWhatItCannotTell) {
    writeFile(r("README.TXT"), "readme 1");
    writeFile(r("notepad.alias"), "alias 1");
    writeFile(r("columns/C_PACE.COL"), "column 1");
    writeprograms();
    RUN run = install(release, std::string(TORVANE_BINARY_DIR) + "/bin/install",
                      shimmed({"TORVANE_HOME=" + home, "TORVANE_REFUSE_LIBRARY=libcrypto"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, consolelines(release, home));
    EXPECT_NE(run.err.find("libcrypto cannot be loaded"), std::string::npos) << run.err;
    for (const char* f : {"README.TXT", "notepad.alias", "columns/C_PACE.COL", "torvane", "daltrex", "dbtool"}) {
        EXPECT_TRUE(exists(h(f))) << f;
        EXPECT_NE(readFile(h("installed.sha256")).find(std::string("# unknown  ") + f + "\n"), std::string::npos)
            << f;
    }
    EXPECT_EQ(started(home), home + "\n" + home + "\n");

    // The update, with libcrypto: the user changed notepad.alias; the column
    // is as installed, but the record cannot tell: both are kept; README.TXT
    // comes unchanged and needs no copy.
    fs::remove(h("started.txt"));
    writeFile(h("notepad.alias"), "my own editor");
    writeFile(r("README.TXT"), "readme 1");
    writeFile(r("notepad.alias"), "alias 2");
    writeFile(r("columns/C_PACE.COL"), "column 2");
    writeprograms();
    run = install(release, std::string(TORVANE_BINARY_DIR) + "/bin/install", {"TORVANE_HOME=" + home});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> kept = backups();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(readFile(h("backup/" + kept[0])), "column 1");
    EXPECT_EQ(readFile(h("backup/" + kept[1])), "my own editor");
    EXPECT_EQ(readFile(h("notepad.alias")), "alias 2");
    EXPECT_EQ(readFile(h("installed.sha256")).find("# unknown"), std::string::npos);
    started(home);
}

// An update stopped half-way (killed as it was about to move its fifth
// file), then run again: the record names every file with what the home
// now holds of the release, those the stopped run moved included, so the
// next update finds none of them changed by the user.
TEST_F(InstallRun, AnUpdateStoppedHalfWayLeavesEveryFileItMovedInTheRecord) {
    const std::string program = std::string(TORVANE_BINARY_DIR) + "/bin/install";
    auto releaseof = [&](const std::string& v) {
        for (const char* f : {"a.txt", "b.txt", "c.txt", "columns/C_PACE.COL"}) writeFile(r(f), std::string(f) + v);
        writeprograms();
        writeFile(r("daltrex"), "#!/bin/sh\n# daltrex " + v + "\n");
        writeFile(r("dbtool"), "#!/bin/sh\n# dbtool " + v + "\n");
    };
    releaseof("1");
    ASSERT_EQ(install(release, program, {"TORVANE_HOME=" + home}).status, 0);
    started(home);
    fs::remove(h("started.txt"));

    releaseof("2");
    RUN run = install(release, program, shimmed({"TORVANE_HOME=" + home, "TORVANE_KILL_AT_RENAME=5"}));
    EXPECT_NE(run.status, 0);
    ASSERT_TRUE(exists(h("daltrex")));
    ASSERT_FALSE(exists(r("daltrex")));  // moved before the stop
    ASSERT_TRUE(exists(r("dbtool")));    // not yet
    run = install(release, program, {"TORVANE_HOME=" + home});
    EXPECT_EQ(run.status, 0) << run.err;
    MANIFESTLINES lines = manifestlines(h("installed.sha256"));
    for (const char* f : {"a.txt", "b.txt", "c.txt", "columns/C_PACE.COL", "daltrex", "dbtool", "torvane"}) {
        ASSERT_TRUE(lines.count(f)) << f;
        EXPECT_EQ(lines[f], platform::sha256Hex(platform::sha256(readFile(h(f))))) << f;
    }
    started(home);
    fs::remove(h("started.txt"));

    releaseof("3");
    run = install(release, program, {"TORVANE_HOME=" + home});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(backups(), std::vector<std::string>{});
    EXPECT_EQ(readFile(h("daltrex")), "#!/bin/sh\n# daltrex 3\n");
    started(home);
}

// An update stopped at each of its renames and at each of its writes to the
// journal, and one stopped there again when run again: a run from the same
// release after the stops finishes the update, its record matches every file
// of the home (what `sha256sum -c` checks), the programs are the release's,
// and the next update from a new release goes through.
TEST_F(InstallRun, AnUpdateStoppedOnceOrTwiceAnywhereIsFinishedByTheNextRun) {
    const std::string program = std::string(TORVANE_BINARY_DIR) + "/bin/install";
    const char* const kFiles[] = {"a.txt", "columns/C_PACE.COL", "torvane", "daltrex", "dbtool"};
    auto releaseof = [&](const std::string& v) {
        fs::create_directories(release + "/torvroot/columns");
        writeFile(r("a.txt"), "a " + v);
        writeFile(r("columns/C_PACE.COL"), "column " + v);
        writeprograms();
        writeFile(r("daltrex"), "#!/bin/sh\n# daltrex " + v + "\n");
        writeFile(r("dbtool"), "#!/bin/sh\n# dbtool " + v + "\n");
    };
    auto run = [&](std::vector<std::string> env) {
        env.push_back("TORVANE_HOME=" + home);
        env.push_back("TORVANE_NO_PAUSE=1");
        return install(release, program, shimmed(env));
    };
    auto stopped = [](const RUN& run) { return run.out.find("Installation or Update is") == std::string::npos; };
    // The home after a run that finished: the record names the release's files
    // with what the home holds, and no journal is left.
    auto finished = [&](const std::string& v, const std::string& what) {
        EXPECT_FALSE(exists(h("installed.sha256.part"))) << what;
        MANIFESTLINES lines = manifestlines(h("installed.sha256"));
        for (const char* f : kFiles) {
            ASSERT_TRUE(lines.count(f)) << what << ": " << f;
            EXPECT_EQ(lines[f], platform::sha256Hex(platform::sha256(readFile(h(f))))) << what << ": " << f;
        }
        EXPECT_EQ(readFile(h("a.txt")), "a " + v) << what;
        EXPECT_EQ(readFile(h("dbtool")), "#!/bin/sh\n# dbtool " + v + "\n") << what;
        EXPECT_EQ(readFile(h("daltrex")), "#!/bin/sh\n# daltrex " + v + "\n") << what;
        started(home);
        fs::remove(h("started.txt"));
    };
    // One case: the update stopped at `first`, then (when given) the run
    // again stopped at `second`; false once `first`/`second` lies past the
    // run's last such call.
    auto trycase = [&](const std::string& first, const std::string& second) {
        fs::remove_all(home);
        fs::remove_all(release);
        releaseof("1");
        EXPECT_EQ(run({}).status, 0);
        started(home);
        fs::remove(h("started.txt"));
        releaseof("2");
        const std::string what = first + (second.empty() ? "" : ", then " + second);
        RUN r1 = run({first});
        if (!stopped(r1)) {
            started(home);
            return false;
        }
        if (!second.empty()) {
            RUN r2 = run({second});
            if (!stopped(r2)) {
                started(home);
                return false;
            }
        }
        RUN last = run({});
        EXPECT_EQ(last.status, 0) << what << "\n" << last.err;
        EXPECT_NE(last.out.find(kComplete), std::string::npos) << what << "\n" << last.out;
        finished("2", what);
        releaseof("3");
        last = run({});
        EXPECT_EQ(last.status, 0) << what << ", the next update\n" << last.err;
        finished("3", what + ", the next update");
        EXPECT_EQ(backups(), std::vector<std::string>{}) << what;
        return true;
    };
    int cases = 0;
    for (const char* stop : {"TORVANE_KILL_AT_RENAME=", "TORVANE_KILL_AT_JOURNAL="}) {
        for (int n = 1; trycase(stop + std::to_string(n), ""); n++) cases++;
        // The run again stopped anywhere, after a first run stopped half-way
        // (the main program moved, the other two not).
        for (int n = 1; trycase("TORVANE_KILL_AT_JOURNAL=4", stop + std::to_string(n)); n++) cases++;
    }
    EXPECT_GE(cases, 20);
}

// An update while the main program runs on that home (it holds the home
// folder's lock shared): the files are replaced, and the run says so and
// starts no second program beside it.
TEST_F(InstallRun, AnUpdateWhileTheProgramRunsSaysSoAndStartsNoSecond) {
    const std::string program = std::string(TORVANE_BINARY_DIR) + "/bin/install";
    writeFile(r("README.TXT"), "readme 1");
    writeprograms();
    ASSERT_EQ(install(release, program, {"TORVANE_HOME=" + home}).status, 0);
    ASSERT_NE(started(home), "");
    fs::remove(h("started.txt"));

    const int held = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    writeFile(r("README.TXT"), "readme 2");
    writeprograms();
    RUN run = install(release, program, {"TORVANE_HOME=" + home});
    ::close(held);
    updatedbesideit(run);
}

// The temporaries a killed writer left (the exit's settings, the record,
// the launchers, a copy into "backup") are removed by the next install when
// their process is gone; a running process's stay.
TEST_F(InstallRun, TemporariesOfProcessesThatAreGoneAreRemoved) {
    const std::string program = std::string(TORVANE_BINARY_DIR) + "/bin/install";
    writeFile(r("README.TXT"), "readme");
    writeprograms();
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string dead = std::to_string(ended), live = std::to_string(::getpid());
    const std::string gone[] = {h("statistics.fil." + dead + ".tmp"), h("dbparms.fil." + dead + ".tmp"),
                                h("installed.sha256." + dead + ".tmp"),
                                h("backup/columns/C_PACE.COL.20250101-000000." + dead + ".copy-tmp"),
                                user + "/Desktop/Torvane.desktop." + dead + ".tmp"};
    const std::string kept[] = {h("cmselected." + live + ".tmp"), h("notes.tmp")};
    for (const std::string& f : gone) writeFile(f, "left");
    for (const std::string& f : kept) writeFile(f, "in use");
    RUN run = install(release, program, {"TORVANE_HOME=" + home});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& f : gone) EXPECT_FALSE(exists(f)) << f;
    for (const std::string& f : kept) EXPECT_TRUE(exists(f)) << f;
    started(home);
}

// An update while the main program is held at its first question, the
// window size, before it has the databases open: the program is seen
// running from its start, so the run says so and starts no second one.
TEST_F(InstallRun, AnUpdateWhileTheProgramAsksItsFirstQuestionStartsNoSecond) {
    const std::string program = std::string(TORVANE_BINARY_DIR) + "/bin/install";
    testsupport::copyTree(TORVANE_STAGE_HOME, home);  // what the program reads before it asks
    writeFile(r("README.TXT"), "readme 1");
    writeprograms();
    ASSERT_EQ(install(release, program, {"TORVANE_HOME=" + home}).status, 0);
    ASSERT_NE(started(home), "");
    fs::remove(h("started.txt"));
    writeFile(h("howbig.plt"), "ask");

    const std::string go = base / "go";
    platform::SpawnOptions opts;
    opts.env = shimmed({"TORVANE_HOME=" + home, "TORVANE_HEADLESS=1", "HOME=" + user,
                        "TORVANE_WAIT_AT_OPEN=howbig.plt", "TORVANE_WAIT_UNTIL=" + go});
    opts.stdoutFile = base / "torvane.txt";
    opts.stderrToStdout = true;
    const int asking = platform::spawnProcess({std::string(TORVANE_BINARY_DIR) + "/bin/torvane"}, opts);
    ASSERT_GT(asking, 0);
    for (int i = 0; i < 400 && !exists(go + ".reached"); i++) ::usleep(50000);
    ASSERT_TRUE(exists(go + ".reached")) << readFile(base / "torvane.txt");

    writeFile(r("README.TXT"), "readme 2");
    writeprograms();
    RUN run = install(release, program, {"TORVANE_HOME=" + home});
    writeFile(go, "");
    int code = -1;
    for (int i = 0; i < 400 && !platform::waitProcess(asking, 0, code); i++) ::usleep(50000);
    updatedbesideit(run);
}

} // namespace
