// Whole runs of the installer program on a fake release, with the user's
// home, the XDG folders and the Torvane home folder all temporary.
#include "platform/process.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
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

// The four lines a run prints, the source root in the third.
std::string consolelines(const std::string& source) {
    return "Creating Torvane Folders...\n"
           "Installing Torvane Files...\n"
           "Transferring Files from " + source + " to \\torvroot Folder...\n"
           "Installation or Update is Complete...Starting Torvane\n";
}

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

    // What the stub wrote once it ran (it is not waited for), or "".
    std::string started(const std::string& folder) {
        for (int i = 0; i < 200 && !exists(folder + "/started.txt"); i++) ::usleep(50000);
        ::usleep(50000);
        return exists(folder + "/started.txt") ? readFile(folder + "/started.txt") : "";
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
    fs::create_directories(r("emptyone"));
    fs::create_directories(h("emptyone"));  // exists in the home: no rename over it
    writestub(r("torvane"));
    const std::string program = shippedinstaller();

    RUN run = install(release, program, {"TORVANE_HOME=" + home});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, consolelines(release));
    EXPECT_EQ(run.err, "");

    for (const char* f : kHomeFolders) EXPECT_TRUE(fs::is_directory(h(f))) << f;
    for (const char* f : {"README.TXT", "notepad.alias", "extras/deep/x.txt", "columns/C_PACE.COL",
                          "methods/M_BEST.MET", "mypicks/picks.csv", "TP_T-EX-BOX4/AQU.DAT", "torvane"}) {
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
    // was installed; both come anew, and only the changed one is kept.
    fs::remove(h("started.txt"));
    writeFile(h("notepad.alias"), "my own editor");
    writeFile(r("README.TXT"), "readme 2");
    writeFile(r("notepad.alias"), "alias 2");
    writeFile(r("columns/C_PACE.COL"), "column 2");
    writestub(r("torvane"));
    run = install(release, program, {"TORVANE_HOME=" + home});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, consolelines(release));
    EXPECT_EQ(readFile(h("README.TXT")), "readme 2");
    EXPECT_EQ(readFile(h("notepad.alias")), "alias 2");
    EXPECT_EQ(readFile(h("columns/C_PACE.COL")), "column 2");
    std::vector<std::string> kept;
    for (const auto& e : fs::recursive_directory_iterator(h("backup")))
        if (e.is_regular_file()) kept.push_back(fs::relative(e.path(), h("backup")).string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].substr(0, 14), "notepad.alias.");
    EXPECT_EQ(readFile(h("backup/" + kept[0])), "my own editor");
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
    EXPECT_EQ(run.out, consolelines(user));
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
    writestub(r("torvane"));
    RUN run = install(release, shippedinstaller(), {"TORVANE_HOME=" + blocked});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, consolelines(release));
    EXPECT_NE(run.err.find("install: cannot create the folder " + blocked + ": Not a directory\n"),
              std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cannot move " + r("README.TXT") + " to " + blocked + "/README.TXT: Not a directory\n"),
              std::string::npos) << run.err;
    EXPECT_NE(run.err.find("install: cannot start " + blocked + "/torvane: "), std::string::npos) << run.err;
    EXPECT_EQ(readFile(r("README.TXT")), "readme");
}

// Links left at the names the manifest and the launchers are written under
// first, leading to the user's files elsewhere: those stay as they were, and
// the manifest and the launchers land in their places.
TEST_F(InstallRun, TemporariesAreNeverWrittenThroughALinkLeftAtTheirNames) {
    writeFile(r("README.TXT"), "readme");
    writestub(r("torvane"));
    fs::create_directories(home);
    fs::create_directories(base / "data/applications");
    const std::string temporaries[] = {h("installed.sha256.tmp"), user + "/Desktop/Torvane.desktop.tmp",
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
        EXPECT_FALSE(fs::is_symlink(temporaries[i])) << temporaries[i];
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
    writestub(r("torvane"));
    fs::copy_file(staged + "dbtool", r("dbtool"));
    RUN run = install(release, shippedinstaller(), {"TORVANE_HOME=" + home});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readFile(h("installed.sha256")).find("  dbtool\n"), std::string::npos);
    EXPECT_NE(fs::status(h("dbtool")).permissions() & fs::perms::owner_exec, fs::perms::none);
}

} // namespace
