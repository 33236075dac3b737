// Whole-program runs of `torvane` without a window, each on a fresh
// temporary home folder made from the staged one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/charterrors.h"
#include "engine/createcalcdata.h"
#include "engine/jocktrainer.h"
#include "engine/recalc.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/runmode.h"
#include "reports/exportframe.h"
#include "shell/script/simulcast.h"
#include "shell/wiring.h"
#include "store/keyfile.h"
#include "store/keyfile_internal.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/reftables.h"
#include "tests/peers/peers.h"
#include "tests/store/setholder.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

// How long a headless run may take before the test calls it hung.
constexpr int kRunLimitMs = 60000;
// How long another process holds a key file in the wait test.
constexpr int kHoldSeconds = 4;

struct RUN {
    int status = -1;     // exit status, -1 when it did not end in time
    std::string output;  // standard output and standard error together
    std::string errors;  // standard error alone, when asked for (then after the output in `output`)
};

RUN runtool(const testsupport::TempHome& home, const std::string& tool,
            const std::vector<std::string>& args);

// Runs `torvane` headless on the home folder with the arguments given and
// waits for it to end (`env` entries replace those of the same name). With
// `errorsapart` standard error is kept apart in RUN::errors.
RUN runtorvane(const testsupport::TempHome& home, const std::vector<std::string>& args = {},
               const std::vector<std::string>& env = {}, int limitMs = kRunLimitMs,
               bool errorsapart = false, const std::string& startedin = {}) {
    platform::SpawnOptions opts;
    opts.workingFolder = startedin;
    opts.env = {"TORVANE_HOME=" + home.path(), "TORVANE_HEADLESS=1"};
    for (const std::string& e : env) {
        const std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(opts.env, [&](const std::string& o) { return o.rfind(name, 0) == 0; });
        opts.env.push_back(e);
    }
    opts.stdoutFile = home / "out.txt";
    opts.stderrToStdout = !errorsapart;
    if (errorsapart) opts.stderrFile = home / "err.txt";
    RUN run;
    std::vector<std::string> argv = {std::string(TORVANE_BINARY_DIR) + "/bin/torvane"};
    argv.insert(argv.end(), args.begin(), args.end());
    run.status = testsupport::runbounded(argv, opts, limitMs);
    run.output = testsupport::readFile(home / "out.txt");
    if (errorsapart) {
        run.errors = testsupport::readFile(home / "err.txt");
        run.output += run.errors;
    }
    return run;
}

// The files of the home folder whose names match a pattern.
std::vector<std::string> matching(const testsupport::TempHome& home, const char* pattern) {
    std::vector<platform::FileInfo> files;
    platform::listFolder(home / pattern, files);
    std::vector<std::string> names;
    for (const platform::FileInfo& f : files) names.push_back(f.name);
    return names;
}

// The conversion mode the settings line keeps (its third word).
std::string conversionmode(const testsupport::TempHome& home) {
    std::istringstream in(testsupport::readFile(home / "dbparms.fil"));
    std::string w[3];
    in >> w[0] >> w[1] >> w[2];
    return w[2];
}

int wordcount(const std::string& text) {
    std::istringstream in(text);
    std::string w;
    int n = 0;
    while (in >> w) n++;
    return n;
}

// A fresh home (the staged one: it ships the window-size form, which is also
// the marker of the question): start-up runs to the race-program loop, whose
// data-download menu finds no user and ends the program, and exit writes
// the settings, the usage word and the rating options and removes the run
// files. The window-size question and the interview marker answer at once
// without a user.
TEST(Torvane, FreshHomeStartsAndExits) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    testsupport::writeFile(home / "dointerview.fil", "1");
    testsupport::writeFile(home / "prog20250105101500.fil", "an earlier run");
    const RUN run = runtorvane(home);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(wordcount(testsupport::readFile(home / "dbparms.fil")), 17);
    EXPECT_EQ(testsupport::readFile(home / "statistics.fil"), "0");
    EXPECT_EQ(testsupport::readFile(home / "ratingsconvert.fil"), "0 0\n");
    EXPECT_TRUE(matching(home, "prog*.fil").empty());
    EXPECT_TRUE(testsupport::exists(home / "howbig.plt"));
    EXPECT_TRUE(testsupport::exists(home / "f2013_51a.fil"));
    EXPECT_TRUE(testsupport::exists(home / "dbraces"));
}

// A display is named but no server answers there: the program says so on
// standard error and runs without a window, as with no display at all, so
// the run ends by itself at the first choice instead of waiting there unseen.
TEST(Torvane, ADisplayThatCannotBeOpenedIsSaidAndTheRunEnds) {
    const std::string display = ":987";
    if (testsupport::exists("/tmp/.X11-unix/X987")) GTEST_SKIP() << "an X server listens on " << display;
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    const RUN run = runtorvane(home, {},
                               {"TORVANE_HEADLESS=0", "DISPLAY=" + display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
                                "XDG_RUNTIME_DIR=" + home.path()},
                               20000);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("no window: the display \"" + display + "\" cannot be opened"), std::string::npos)
        << run.output;
    EXPECT_TRUE(testsupport::exists(home / "dbparms.fil"));
}

// The start removes the temporaries that writers killed mid-write left in
// the home folder (the exit's settings among them) when their process is
// gone; a running process's, and a file of no process, stay.
TEST(Torvane, TheStartRemovesTemporariesOfProcessesThatAreGone) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string dead = std::to_string(ended), live = std::to_string(::getpid());
    const std::vector<std::string> gone = {"statistics.fil." + dead + ".tmp", "cmselected." + dead + ".tmp",
                                           "dbparms.fil." + dead + ".tmp", "ratingsconvert.fil." + dead + ".tmp"};
    const std::vector<std::string> kept = {"dbparms.fil." + live + ".tmp", "my.notes.tmp"};
    for (const std::string& f : gone) testsupport::writeFile(home / f, "left");
    for (const std::string& f : kept) testsupport::writeFile(home / f, "in use");
    testsupport::writeFile(home / "q.SCRIPT", "QUIT\n");
    const RUN run = runtorvane(home, {"q.SCRIPT"});
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string& f : gone) EXPECT_FALSE(testsupport::exists(home / f)) << f;
    for (const std::string& f : kept) EXPECT_TRUE(testsupport::exists(home / f)) << f;
}

// With a script named on the command line the session is not shown: the
// script runs, its log is written beside it, and the program exits.
TEST(Torvane, BatchScriptRunsInsteadOfTheSession) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    testsupport::writeFile(home / "daily.SCRIPT", "CONVERT UPDATE\n");
    const RUN run = runtorvane(home, {"daily.SCRIPT"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(testsupport::exists(home / "firstframe.png"));
    EXPECT_TRUE(testsupport::exists(home / "dbparms.fil"));
    EXPECT_EQ(testsupport::readFile(home / "daily.res"), "Convert using UPDATE Option\n");

    // A name that does not open runs nothing, not even the script that the
    // name would become with ".SCRIPT" as its ending: standard error says
    // which script and why, and the run ends with status 1 (a scheduler's
    // misspelt name is no run that went well). A name with another ending
    // that opens is read as NAME.SCRIPT, and when that does not open the
    // run fails the same way, naming it. A folder of the name is no script
    // either, nor is a device or a pipe (whose reading would never end, or
    // never begin): refused at once.
    std::filesystem::remove(home / "daily.res");
    std::filesystem::create_directory(home / "DIR.SCRIPT");
    testsupport::writeFile(home / "notes.txt", "SYSTEM CMD true\n");
    std::filesystem::create_symlink("/dev/zero", home / "zero.SCRIPT");
    std::filesystem::create_symlink("/dev/full", home / "full.SCRIPT");
    ASSERT_EQ(::mkfifo((home / "pipe.SCRIPT").c_str(), 0600), 0);
    const std::string notplain = platform::openErrorText(platform::kNotPlainFile);
    const struct {
        const char* name;
        const char* shown;  // the script named on standard error (by its real path)
        std::string why;
    } cases[] = {
        {"daily.txt", "daily.txt", std::strerror(ENOENT)},
        {"NOPE.SCRIPT", "NOPE.SCRIPT", std::strerror(ENOENT)},
        {"DIR.SCRIPT", "DIR.SCRIPT", std::strerror(EISDIR)},
        {"notes.txt", "notes.SCRIPT", std::strerror(ENOENT)},
        {"zero.SCRIPT", "zero.SCRIPT", notplain},
        {"full.SCRIPT", "full.SCRIPT", notplain},
        {"pipe.SCRIPT", "pipe.SCRIPT", notplain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RUN missing = runtorvane(home, {c.name});
        EXPECT_EQ(missing.status, 1) << missing.output;
        EXPECT_NE(missing.output.find("the script " + (home / c.shown) + " could not be opened: " + c.why),
                  std::string::npos)
            << missing.output;
        for (const char* log : {"daily.res", "DIR.res", "notes.res", "zero.res", "full.res", "pipe.res"})
            EXPECT_FALSE(testsupport::exists(home / log)) << log;
    }
    // RUN of such a script fails its line at once, and the run goes on.
    testsupport::writeFile(home / "nested.SCRIPT", "RUN zero.SCRIPT\nRUN pipe.SCRIPT\nSYSTEM CMD true\n");
    const RUN nested = runtorvane(home, {"nested.SCRIPT"});
    EXPECT_EQ(nested.status, 1) << nested.output;
    EXPECT_EQ(testsupport::readFile(home / "nested.res"),
              "CALL to Scriptfile ZERO.SCRIPT, but NOT FOUND\nCALL to Scriptfile PIPE.SCRIPT, but NOT FOUND\ntrue\n");
}

// Another process holds the databases alone: start-up waits for them, gives
// up after its bound without a user, and ends with status 1 and the message
// on standard error, leaving the settings files as they were.
TEST(Torvane, HeldDatabasesLeaveTheSettingsAlone) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    ASSERT_EQ(runtorvane(home).status, 0);
    const std::string settings = "APR 1 0 0 0 0 3 0 0 150 0 2 1 0 0 \\torvroot\\ NONE ";
    const std::string method = std::string("APR") + std::string(126, '\0');
    testsupport::writeFile(home / "dbparms.fil", settings);
    testsupport::writeFile(home / "cmselected", method);

    storetest::SetHolder holder;
    ASSERT_TRUE(holder.start());
    const RUN run = runtorvane(home);
    holder.finish();

    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(store::kLockMessage), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(std::to_string(shell::kHeadlessLockWaitSeconds) + " seconds"),
              std::string::npos);
    EXPECT_EQ(testsupport::readFile(home / "dbparms.fil"), settings);
    EXPECT_EQ(testsupport::readFile(home / "cmselected"), method);
}

// An installation from before the update: the outing figures are recomputed
// and the old update programs deleted once, and the pay data set is decided
// once; the markers keep a second start from doing either again.
TEST(Torvane, MigrationsRunOnce) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    ASSERT_EQ(std::remove((home / "f2014_1212.fil").c_str()), 0);
    testsupport::writeFile(home / "tvupdate1.exe", "old");
    testsupport::writeFile(home / "rebuild/AQU/AQU0105.DRF", "a program file");
    RUN run = runtorvane(home);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(testsupport::exists(home / "tvupdate1.exe"));
    EXPECT_TRUE(testsupport::exists(home / "f2014_1212.fil"));
    EXPECT_TRUE(testsupport::exists(home / "f2013_51a.fil"));
    EXPECT_EQ(testsupport::readFile(home / "paydatauser.fil").substr(0, 14), "Pay Data User\n");
    // The conversion mode of the refiguring is kept for the next start.
    EXPECT_EQ(testsupport::readFile(home / "dbparms.fil").substr(0, 9), "NONE 0 1 ");

    testsupport::writeFile(home / "tvupdate1.exe", "old");
    ASSERT_EQ(std::remove((home / "paydatauser.fil").c_str()), 0);
    // A track to choose, so that the race-program loop does not ask for data
    // (which sets the conversion mode to rebuild).
    testsupport::writeFile(home / "dbtracks", "AQU" + std::string(397, '\0'));
    run = runtorvane(home);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(testsupport::exists(home / "tvupdate1.exe"));
    EXPECT_FALSE(testsupport::exists(home / "paydatauser.fil"));
    EXPECT_EQ(testsupport::readFile(home / "dbparms.fil").substr(0, 9), "NONE 0 0 ");
}

// A home of the paid data set: its marker, and the marker of the start-up step
// that decides the set once (holding a byte, as start-up reads it), so that
// start-up keeps the set.
void paidhome(const testsupport::TempHome& home) {
    testsupport::writeFile(home / "paydatauser.fil", "Pay Data User\n");
    testsupport::writeFile(home / "f2013_51a.fil", "1");
}

// A staged pay-data home with the sample card waiting in "inpfiles".
void samplecardhome(const testsupport::TempHome& home) {
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    const int pid = platform::spawnProcess(
        {std::string(TORVANE_BINARY_DIR) + "/bin/samplecard", home / "inpfiles"});
    int code = -1;
    ASSERT_TRUE(platform::waitProcess(pid, kRunLimitMs, code));
    ASSERT_EQ(code, 0);
    paidhome(home);
}

// A card the converter cannot read (its first line no program line: once
// deleted without a word) or cannot convert (a card cut short) is set aside
// in "badfiles", never deleted; the CONVERT line names each in its log and
// fails, whether the card waited at start-up (converted then, before the
// script ran) or came during the script.
TEST(Torvane, ACardSetAsideIsNamedByTheConvertLineWhichFails) {
    const struct {
        const char* name;
        bool cut;          // the sample card cut short, else a file of no card
        bool duringscript; // put in "inpfiles" by the script, else before the start
    } cases[] = {
        {"no card, waiting at start-up", false, false},
        {"no card, come during the script", false, true},
        {"a cut card, waiting at start-up", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;
        ASSERT_NO_FATAL_FAILURE(samplecardhome(home));
        std::string bytes = "garbage\x01\n\n";
        std::string name = "BAD0101.DRF";
        if (c.cut) {
            const std::vector<std::string> cards = matching(home, "inpfiles/*.DRF");
            ASSERT_EQ(cards.size(), 1u);
            name = cards[0];
            bytes = testsupport::readFile(home / ("inpfiles/" + name)).substr(0, 2000);
        }
        std::filesystem::remove_all(home / "inpfiles");
        std::filesystem::create_directory(home / "inpfiles");
        std::string script = "CONVERT UPDATE\n";
        if (c.duringscript) {
            testsupport::writeFile(home / "card.bin", bytes);
            script = "SYSTEM CMD cp '" + (home / "card.bin") + "' '" + (home / ("inpfiles/" + name)) + "'\n" + script;
        } else {
            testsupport::writeFile(home / ("inpfiles/" + name), bytes);
        }
        testsupport::writeFile(home / "run.SCRIPT", script);
        const RUN run = runtorvane(home, {"run.SCRIPT"}, {}, kRunLimitMs, true);
        EXPECT_EQ(run.status, 1) << run.output;
        const std::vector<std::string> aside = matching(home, "badfiles/*.DRF");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(testsupport::readFile(home / ("badfiles/" + aside[0])), bytes);
        EXPECT_TRUE(std::filesystem::is_empty(home / "inpfiles"));
        const std::string log = testsupport::readFile(home / "run.res");
        EXPECT_NE(log.find("Convert using UPDATE Option\nBAD FILE SET ASIDE IN BADFILES: " +
                           (home / ("badfiles/" + aside[0])) +
                           "\nCONVERSION FAILED: 1 FILE(S) COULD NOT BE CONVERTED\n"),
                  std::string::npos)
            << log;
    }
}

// Program files waiting in "inpfiles" at start-up are converted before the
// race-program loop: the race index holds the card they brought.
TEST(Torvane, WaitingProgramFilesAreConvertedAtStartUp) {
    testsupport::TempHome home;
    ASSERT_NO_FATAL_FAILURE(samplecardhome(home));
    const RUN run = runtorvane(home);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(matching(home, "inpfiles/*.drf").empty());
    EXPECT_EQ(matching(home, "rebuild/AQU/*.drf"), std::vector<std::string>{"AQU01052025.DRF"});
    const std::string keys = runtool(home, "dbtool", {"keys", "races"}).output;
    for (int r = 1; r <= 8; r++)
        EXPECT_NE(keys.find("AQU 20250105-0" + std::to_string(r) + "\n"), std::string::npos) << keys;
    // The conversion mode is update again once the import ran.
    EXPECT_EQ(conversionmode(home), "0");
}

// `torvane NAME.SCRIPT` ends with status 1 when a command of the script
// failed (a converter whose log cannot be made ends without its status; a
// system command ends badly) or when its log cannot be written (a full
// disk: the log leads to /dev/full; a line that is no command); the run says
// so on standard error and, for a failed command, in its log. 0 when every
// command ran, and then nothing is said on standard error.
TEST(Torvane, ABatchScriptEndsWithStatus1WhenACommandOrItsLogFailed) {
    const struct {
        const char* name;
        const char* script;
        int status;
        const char* inlog;  // nullptr: nothing to look for
        const char* said;   // on standard error; nullptr: nothing
    } cases[] = {
        {"good", "SYSTEM CMD true\nCONVERT UPDATE\n", 0, "Convert using UPDATE Option\n", nullptr},
        {"convert", "CONVERT UPDATE\n", 1, "CONVERSION FAILED: the converter ended", "1 COMMAND(S) FAILED"},
        {"system", "SYSTEM CMD false\nSYSTEM CMD true\n", 1, "SYSTEM CMD ENDED WITH STATUS 1\n",
         "1 COMMAND(S) FAILED"},
        {"fulldisk", "SYSTEM CMD true\n", 1, nullptr, "COULD NOT BE WRITTEN WHOLE"},
        {"unknown", "* nightly\n\nFROBNICATE THE HORSES\nSYSTEM CMD true\n", 1,
         "* nightly\nUNKNOWN COMMAND - FROBNICATE THE HORSES\n", "1 COMMAND(S) FAILED"},
        // RUN without a script name; a race card list where a folder holds
        // the list's name.
        {"run", "RUN NOPE3\nSYSTEM CMD true\n", 1, "CALL to Invalid Scriptfile RUN NOPE3\n", "1 COMMAND(S) FAILED"},
        {"cardlist", "CREATE A RACE CARD LIST ALL\n", 1,
         "EXPORT RACE CARD LIST TO RACECARDLIST.TXT FILE\nCREATE A RACE CARD LIST FAILED - CANNOT WRITE "
         "\\torvroot\\RACECARDLIST.TXT\n",
         "1 COMMAND(S) FAILED"},
        // No result race to key: no key file, and an export of the header
        // lines alone.
        {"nokeys", "BUILD JOCKEY AND TRAINER DATABASE\nEXPORT JOCKEY AND TRAINER DATABASE\n", 0,
         "BUILD JOCKEY AND TRAINER DATABASE COMPLETED\nEXPORT JOCKEY AND TRAINER DATABASE COMPLETED\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;
        testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
        paidhome(home);
        testsupport::writeFile(home / "run.SCRIPT", c.script);
        if (std::string(c.name) == "convert")
            std::filesystem::create_directory(home / "filesconverted.txt");
        if (std::string(c.name) == "fulldisk") std::filesystem::create_symlink("/dev/full", home / "run.res");
        if (std::string(c.name) == "cardlist") std::filesystem::create_directory(home / "RACECARDLIST.TXT");
        const RUN run = runtorvane(home, {"run.SCRIPT"}, {}, kRunLimitMs, true);
        EXPECT_EQ(run.status, c.status) << run.output;
        if (c.inlog) {
            const std::string log = testsupport::readFile(home / "run.res");
            EXPECT_NE(log.find(c.inlog), std::string::npos) << log;
        }
        if (c.said) {
            EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.output;
        } else {
            EXPECT_EQ(run.errors, "");   // a run that went well says nothing on standard error
        }
        if (std::string(c.name) == "nokeys") {
            EXPECT_EQ(testsupport::readFile(home / "JOCKEYDATA.CSV").rfind("JOCKEY,RATING THIS YEAR,", 0), 0u);
            EXPECT_EQ(testsupport::readFile(home / "TRAINERDATA.CSV").rfind("TRAINER,RATING THIS YEAR,", 0), 0u);
            for (const char* file : {"JOCKEYDATA.CSV", "TRAINERDATA.CSV"}) {
                const std::string text = testsupport::readFile(home / file);
                EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;  // the header alone
            }
        }
    }
}

// A start file missing from the home folder ends the run with status 1 and
// the file's real path on standard error: without a window nobody sees the
// status line.
TEST(Torvane, MissingStartFileEndsWithItsPath) {
    for (const char* file : {"rttw.ini", "TAMBRO.SCR"}) {
        SCOPED_TRACE(file);
        testsupport::TempHome home;
        testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
        ASSERT_EQ(std::remove((home / file).c_str()), 0);
        const RUN run = runtorvane(home);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(home / file), std::string::npos) << run.output;
    }
}

// A home made from the staged one with a generated database of 200 races at
// two tracks (what was generated in `made`, when given).
void generatedhome(const testsupport::TempHome& home, fixturegen::FIXTURESUMMARY* made = nullptr) {
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    fixturegen::FIXTURESPEC spec;
    spec.races = 200;
    spec.tracks = 2;
    fixturegen::FIXTURESUMMARY s;
    std::string error;
    ASSERT_EQ(fixturegen::generate(spec, s, error), 1) << error;
    if (made) *made = s;
}

// A generated home with "print.SCRIPT", which prints its race of 12 runners
// ("TRK YYYYMMDD-NN") with the standard method and quits.
void printhome(const testsupport::TempHome& home) {
    fixturegen::FIXTURESUMMARY made;
    ASSERT_NO_FATAL_FAILURE(generatedhome(home, &made));
    const std::string& key = made.fullrace;
    ASSERT_EQ(key.size(), 15u) << key;
    testsupport::writeFile(home / "print.SCRIPT", "INITIALIZE STANDARD\nHANDICAP RACE=" + key.substr(13, 2) +
                                                      " TRACK=" + key.substr(0, 3) + " DATE=" +
                                                      key.substr(4, 8) + " STANDARD\nQUIT\n");
}

// A nightly started as a scheduler starts it (from "/", the script named
// relative to the home folder): what it says on standard error names the
// script and its log by their real paths; the same nightly with its fault
// gone (a comment longer than 199 characters, a known setting, a one-race
// print) ends with status 0 and says nothing.
TEST(Torvane, ANightlyStartedElsewhereNamesRealPathsAndOneThatWentWellSaysNothing) {
    testsupport::TempHome home;
    ASSERT_NO_FATAL_FAILURE(printhome(home));
    const std::string print = testsupport::readFile(home / "print.SCRIPT");
    const std::string good = "*" + std::string(260, 'x') + "\nBEGIN DATE 01/10/2022\nSET S_WF_E 5\n" + print;
    const struct {
        const char* name;
        std::string script;  // "": no script
        bool logfolder;      // a folder where the log goes
        int status;
        std::string errors;
    } cases[] = {
        {"failed", "SET FOO 3\n" + good, false, 1,
         "Torvane: SCRIPT " + (home / "night.SCRIPT") + ": 1 COMMAND(S) FAILED - see its log " + (home / "night.res") +
             "\n"},
        {"no log", good, true, 1,
         "Torvane: SCRIPT LOG " + (home / "night.res") + " COULD NOT BE CREATED - running without a log\n"},
        {"no script", "", false, 1, "Torvane: the script " + (home / "night.SCRIPT") + " could not be opened: "},
        {"went well", good, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home / "night.res");
        std::filesystem::remove(home / "night.SCRIPT");
        if (!c.script.empty()) testsupport::writeFile(home / "night.SCRIPT", c.script);
        if (c.logfolder) std::filesystem::create_directory(home / "night.res");
        const RUN run = runtorvane(home, {"night.SCRIPT"}, {}, kRunLimitMs, true, "/");
        EXPECT_EQ(run.status, c.status) << run.output;
        if (c.errors.empty())
            EXPECT_EQ(run.output, "");  // neither standard output nor standard error
        else
            EXPECT_EQ(run.errors.rfind(c.errors, 0), 0u) << run.errors;
    }
}

// On a generated database the race-program loop shows the track choice,
// whose wait finds no user: the program ends there, with status 0, having
// neither taken the no-data path (which sets the conversion mode to rebuild)
// nor left a card listing behind.
TEST(Torvane, OnAGeneratedDatabaseEndsAtTheTrackChoice) {
    testsupport::TempHome home;
    ASSERT_NO_FATAL_FAILURE(generatedhome(home));
    const RUN run = runtorvane(home);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(conversionmode(home), "0");
    EXPECT_FALSE(testsupport::exists(home / "results.txt"));
    // Without data the loop asks for it and sets the conversion mode to rebuild.
    testsupport::writeFile(home / "dbtracks", std::string(400, '\0'));
    EXPECT_EQ(runtorvane(home).status, 0);
    EXPECT_EQ(conversionmode(home), "1");
}

// The outing records in which two images of "dboutings" differ, the bytes
// of the pace-figure copies and the mean percentile left out when asked.
int differingoutings(const std::string& a, const std::string& b, bool withcopies = true) {
    constexpr size_t n = sizeof(store::OUTING);
    if (a.size() != b.size()) return -1;
    int differ = 0;
    for (size_t at = 0; at < a.size(); at += n) {
        std::string x = a.substr(at, n), y = b.substr(at, n);
        if (!withcopies)
            for (size_t k : {offsetof(store::OUTING, pacepctcopy), offsetof(store::OUTING, pacepctcopy) + 1,
                             offsetof(store::OUTING, pacepctcopy) + 2, offsetof(store::OUTING, meanpct)})
                x[k] = y[k] = 0;
        differ += x != y;
    }
    return differ;
}

// The same data rated again gives the same figures. On a generated home
// whose outings are figured as an import leaves them (against no
// distribution), CREATE EFFICIENCY and CREATE CALCULATED DATA place the
// figures through the distributions the first time; run again with no new
// data they leave every figure so placed as it was, and a third time every
// byte of every outing record (the pace-figure copies take the pace
// percentiles a record held before, so they come round a run later). The
// tip sheet of a stored card, whose ratings read the copies too, is the same
// after the second run and the third.
TEST(Torvane, RatingTheSameDataAgainKeepsTheFiguresAndTheTipSheet) {
    testsupport::TempHome home;
    fixturegen::FIXTURESUMMARY made;
    ASSERT_NO_FATAL_FAILURE(generatedhome(home, &made));
    const std::string& key = made.fullrace;  // "TRK YYYYMMDD-NN"
    ASSERT_EQ(key.size(), 15u) << key;
    std::filesystem::remove(home / "distribution.fil");
    testsupport::writeFile(home / "import.SCRIPT", "CREATE CALCULATED DATA\nQUIT\n");
    ASSERT_EQ(runtorvane(home, {"import.SCRIPT"}).status, 0);
    const std::string track = key.substr(0, 3), day = key.substr(4, 8);
    testsupport::writeFile(home / "again.SCRIPT",
                           "CREATE EFFICIENCY\nCREATE CALCULATED DATA\nINITIALIZE STANDARD\n"
                           "HANDICAP RACE=" + key.substr(13, 2) + " TRACK=" + track + " DATE=" + day +
                               " STANDARD\nHANDICAP " + track + " TIPSHEET !AGAIN\nQUIT\n");
    const std::string sheetname = "tipsheets/" + track + day + "S.TXT";
    std::vector<std::string> outings = {testsupport::readFile(home / "dboutings")}, sheets;
    for (int run = 1; run <= 3; run++) {
        SCOPED_TRACE(run);
        const RUN r = runtorvane(home, {"again.SCRIPT"});
        ASSERT_EQ(r.status, 0) << r.output;
        outings.push_back(testsupport::readFile(home / "dboutings"));
        sheets.push_back(testsupport::readFile(home / sheetname));
        ASSERT_NE(sheets.back().find(" RACE 1 OF "), std::string::npos) << sheets.back();
        std::filesystem::remove(home / sheetname);
    }
    EXPECT_GT(differingoutings(outings[0], outings[1], false), 100);
    EXPECT_EQ(differingoutings(outings[1], outings[2], false), 0);
    EXPECT_EQ(differingoutings(outings[2], outings[3]), 0);
    EXPECT_TRUE(sheets[1] == sheets[2]) << "second run:\n" << sheets[1] << "third run:\n" << sheets[2];
}

// What a tool of the build prints for the home folder, and its status.
RUN runtool(const testsupport::TempHome& home, const std::string& tool,
            const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(TORVANE_BINARY_DIR) + "/bin/" + tool};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::SpawnOptions opts;
    opts.stdoutFile = home / (tool + ".txt");
    RUN run;
    run.status = testsupport::runbounded(argv, opts, kRunLimitMs);
    if (run.status != -1) run.output = testsupport::readFile(home / (tool + ".txt"));
    return run;
}

// The nightly data commands of a script, and what each writes in the log.
constexpr const char* kDataCommands[] = {
    "CREATE PARS USING YEARS 2022, 2021", "CREATE RACERATINGPARS",
    "CREATE EFFICIENCY USING YEARS 2022", "CREATE CALCULATED DATA",
};
constexpr const char* kDataResults[] = {
    "Created Pars using Years - 2022, 2021, 0, 0, 0\n",
    "Created Race Rating Pars using Years - ",
    "Created Efficiency using Years - 2022, 0, 0, 0, 0\n",
    "Created Calculated Data\n",
    "BUILD JOCKEY AND TRAINER DATABASE COMPLETED\n",
    "ENTRIES DATA HAS BEEN RE-CALCULATED\n",
};

// A generated home without calculated data: what the data commands write
// is all the calculated data there is.
void homewithoutcalcdata(const testsupport::TempHome& home) {
    ASSERT_NO_FATAL_FAILURE(generatedhome(home));
    for (const char* file : {engine::kParsFile, engine::kTsiFile, engine::kEfficiencyFile,
                             engine::kDistributionFile})
        platform::deleteFile(file);
}

// A batch script of the data commands on a generated database: the program
// exits 0, the log holds each command's result line, the calculated data is
// what the same calls made directly give, every key file is sound, and the
// log is not opened in an editor, and the run says nothing.
TEST(Torvane, BatchScriptRunsTheDataCommands) {
    std::string direct;
    {
        testsupport::TempHome home;
        ASSERT_NO_FATAL_FAILURE(homewithoutcalcdata(home));
        ASSERT_EQ(store::opendatabases(1), 1);
        store::racedb.rebuilt = 0;  // as start-up leaves it
        platform::batchflag = 1;
        std::string result;
        for (const char* line : kDataCommands) ASSERT_EQ(engine::calcscriptline(line, result), 1);
        engine::buildjocktrainer();
        engine::recalcentries();
        platform::batchflag = 0;
        store::closedatabases();
        engine::closechartlog();
        direct = runtool(home, "calcdump", {}).output;
        ASSERT_NE(direct.find("rating par"), std::string::npos) << direct;
    }

    testsupport::TempHome home;
    ASSERT_NO_FATAL_FAILURE(homewithoutcalcdata(home));
    std::string script = "* nightly\n";
    for (const char* line : kDataCommands) script += std::string(line) + "\n";
    script += "BUILD JOCKEY AND TRAINER DATABASE\nRE-CALCULATE ENTRIES DATA\n";
    testsupport::writeFile(home / "nightly.SCRIPT", script);
    const RUN run = runtorvane(home, {"nightly.SCRIPT"}, {}, kRunLimitMs, true);
    EXPECT_EQ(run.status, 0) << run.output;

    const std::string log = testsupport::readFile(home / "nightly.res");
    size_t at = 0;
    for (const char* result : kDataResults) {
        const size_t found = log.find(result, at);
        ASSERT_NE(found, std::string::npos) << result << " missing from\n" << log;
        at = found;
    }
    EXPECT_TRUE(testsupport::sametext(direct, runtool(home, "calcdump", {}).output));
    const RUN check = runtool(home, "keycheck",
                              {home / "dbraceskey", home / "dboutingskey", home / "dbworkoutskey",
                               home / "dbjocktrainer"});
    EXPECT_EQ(check.status, 0) << check.output;
    // Every line went well: nothing said on standard error, which a
    // scheduler would mail each night.
    EXPECT_EQ(run.errors, "");
}

// The log line of a script run's tuning result ("RUN ... Target Value = ...").
std::string tunedline(const std::string& log) {
    const size_t at = log.find("Target Value = ");
    if (at == std::string::npos) return {};
    const size_t begin = log.rfind('\n', at) + 1;
    return log.substr(begin, log.find('\n', at) - begin);
}

// Script lines that find nothing or are refused fail the run, and a card
// with races found writes them; years are read up to the first one not
// after a comma, and a sixth is not read; a precision or speed factor is
// read from its first digit; the tip sheets are deleted on a set that
// cannot be read.
TEST(Torvane, ScriptLinesAsStoredScriptsReadThem) {
    testsupport::TempHome pristine;
    fixturegen::FIXTURESUMMARY made;
    ASSERT_NO_FATAL_FAILURE(generatedhome(pristine, &made));
    const std::string& key = made.fullrace;
    ASSERT_EQ(key.size(), 15u) << key;
    const std::string track = key.substr(0, 3), date = key.substr(4, 8);
    const std::string onerace =
        "HANDICAP RACE=" + key.substr(13, 2) + " TRACK=" + track + " DATE=" + date + " STANDARD\n";
    const struct {
        std::string script;
        int status;
        std::string inlog;
    } cases[] = {
        {"HANDICAP QQQ TIPSHEET\n", 1, "Unable to Handicap - Record QQQ "},
        {"SUPERHANDICAP QQQ TIPSHEET\n", 1, "Unable to Handicap - Record QQQ "},
        {"EXPORT TIPSHEET TO CSV QQQ 20220101\n", 1, "Unable to CONVERT - Program QQQ 20220101- - NOT FOUND\n"},
        {"HANDICAP\n", 1, "- NOT FOUND\n"},
        {"HANDICAP " + track + "\n", 1, "Unable to Handicap - Record " + track + " "},
        {"HANDICAP RACE=1 TRACK=../../X DATE=20220101 STANDARD\n", 1,
         "HANDICAP RACE=1 TRACK=../../X DATE=20220101 STANDARD - NOT VALID\n"},
        {"HANDICAP RACE=1 TRACK=" + track + " DATE=" + date + " METHOD=../X\n", 1, "METHOD=../X - NOT VALID\n"},
        {"SELECT TRACK ../../X\n", 1, "SELECT TRACK ../../X - NOT VALID\n"},
        {onerace + "HANDICAP " + track + " TIPSHEET\n", 0,
         "HANDICAP TIPSHEET \\torvroot\\tipsheets\\" + track + date + "S.TXT generated\n"},
        {"CREATE PARS USING YEARS 2022 2021\n", 0, "Created Pars using Years - 2022, 0, 0, 0, 0\n"},
        {"CREATE PARS USING YEARS 2022, 2021, 2020, 2019, 2018, 2017\n", 0,
         "Created Pars using Years - 2022, 2021, 2020, 2019, 2018\n"},
        {"CREATE PARS USING YEARS 2022, -2021\n", 1, "- NOT VALID, up to five years"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        testsupport::TempHome home;
        testsupport::copyTree(pristine.path(), home.path());
        testsupport::writeFile(home / "lines.SCRIPT", c.script);
        const RUN run = runtorvane(home, {"lines.SCRIPT"});
        const std::string log = testsupport::readFile(home / "lines.res");
        EXPECT_EQ(run.status, c.status) << log << run.output;
        EXPECT_NE(log.find(c.inlog), std::string::npos) << log;
    }

    // ".5" is read as 5, as the stored scripts mean it: the tune after it
    // runs as after "5", and the shipper conversion is switched on.
    std::string tuned[3];
    const char* precisions[3] = {".5", "5", "0"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(precisions[i]);
        testsupport::TempHome home;
        testsupport::copyTree(pristine.path(), home.path());
        testsupport::writeFile(home / "tune.SCRIPT", "PROFILE E2E\nSELECT TRACK " + track +
                                                         "\nINITIALIZE STANDARD\nNUMBER OF BACKTEST RACES 200\n"
                                                         "SET SUPERTUNE_PRECISION " + precisions[i] + "\nTUNE\n"
                                                         "SET SPEED FACTOR " + precisions[i] + "\n");
        const RUN run = runtorvane(home, {"tune.SCRIPT"});
        const std::string log = testsupport::readFile(home / "tune.res");
        EXPECT_EQ(run.status, 0) << log << run.output;
        tuned[i] = tunedline(log);
        EXPECT_NE(tuned[i], "") << log;
        EXPECT_EQ(testsupport::readFile(home / "ratingsconvert.fil").substr(0, 2), i < 2 ? "1 " : "0 ");
    }
    EXPECT_EQ(tuned[0], tuned[1]);
    EXPECT_NE(tuned[1], tuned[2]);  // the precision counts on this set

    // DELETE ALL reads no race: the tip sheets go on a set cut short.
    testsupport::TempHome home;
    testsupport::copyTree(pristine.path(), home.path());
    std::filesystem::resize_file(home / "dboutings", std::filesystem::file_size(home / "dboutings") - 1000);
    std::filesystem::create_directories(home / "tipsheets");
    testsupport::writeFile(home / "tipsheets/OLD.txt", "an old tip sheet\n");
    testsupport::writeFile(home / "delete.SCRIPT", "HANDICAP DELETE ALL\n");
    const RUN run = runtorvane(home, {"delete.SCRIPT"});
    EXPECT_EQ(run.status, 0) << testsupport::readFile(home / "delete.res") << run.output;
    EXPECT_FALSE(testsupport::exists(home / "tipsheets/OLD.txt"));
}

} // namespace

namespace {

// The card's book missing from the home folder: a batch run that shows a
// card ends with status 1 and says so, with the book's real path, on
// standard error (nobody sees the status line).
TEST(Torvane, MissingBookEndsWithItsPath) {
    testsupport::TempHome home;
    ASSERT_NO_FATAL_FAILURE(printhome(home));
    ASSERT_EQ(std::remove((home / "DOGS.BK").c_str()), 0);
    const RUN run = runtorvane(home, {"print.SCRIPT"});
    EXPECT_EQ(run.status, 1) << run.output;
    auto lower = [](std::string t) {
        for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    const std::string said = lower(run.output);
    EXPECT_NE(said.find("dogs.bk - book not found"), std::string::npos) << run.output;
    EXPECT_NE(said.find(lower(home / "DOGS.BK")), std::string::npos) << run.output;
}

// Another process holds the outing key file alone for a few seconds while
// `torvane` starts: it waits for the file (or reports it) and never prints a
// card whose horses show no history.
TEST(Torvane, WaitsForAKeyFileAnotherProcessHolds) {
    testsupport::TempHome home;
    ASSERT_NO_FATAL_FAILURE(printhome(home));
    const RUN alone = runtorvane(home, {"print.SCRIPT"});
    ASSERT_EQ(alone.status, 0) << alone.output;
    const std::string card = testsupport::readFile(home / "printfile.txt");
    ASSERT_NE(card.find("Standard Method\n"), std::string::npos) << card;
    ASSERT_EQ(std::remove((home / "printfile.txt").c_str()), 0);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        store::kf::forgetAfterFork();
        store::indexinit(0, 0);
        const store::KeyCursor c = store::indexopen(store::kOutingsKeyFile, nullptr);
        (void)!::write(ready[1], c ? "1" : "0", 1);
        ::sleep(kHoldSeconds);
        ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, '1');
    const RUN run = runtorvane(home, {"print.SCRIPT"});
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(run.status, 0) << run.output;
    // The same card as without the holder: it waited for the file.
    EXPECT_EQ(testsupport::readFile(home / "printfile.txt"), card);
}

} // namespace

namespace {

// The batch run end to end: the sample card waiting in a purchased-data
// installation is converted, the calculated data built, race 1 printed and
// the card's tip sheet written, each race once.
TEST(Torvane, ScriptConvertsBuildsAndWritesTheTipsheet) {
    testsupport::TempHome home;
    ASSERT_NO_FATAL_FAILURE(samplecardhome(home));
    const char* const lines[] = {
        "TURN OFF SCRIPTING RESULTS LOGGING", "CONVERT UPDATE", "CREATE PARS",
        "CREATE RACERATINGPARS", "CREATE EFFICIENCY", "CREATE CALCULATED DATA",
        "BUILD JOCKEY AND TRAINER DATABASE", "INITIALIZE STANDARD",
        "HANDICAP RACE=1 TRACK=AQU DATE=20250105 STANDARD", "HANDICAP AQU TIPSHEET !E2E", "QUIT",
    };
    std::string script;
    for (const char* l : lines) script += std::string(l) + "\n";
    testsupport::writeFile(home / "e2e.SCRIPT", script);
    const RUN run = runtorvane(home, {"e2e.SCRIPT"});
    ASSERT_EQ(run.status, 0) << run.output;

    const std::string log = testsupport::readFile(home / "e2e.res");
    size_t at = 0;
    for (const char* want :
         {"Convert using UPDATE Option\n", "Created Pars using Years", "Created Race Rating Pars",
          "Created Efficiency", "Created Calculated Data\n",
          "BUILD JOCKEY AND TRAINER DATABASE COMPLETED\n", "INITIALIZE STANDARD\n\n",
          "HANDICAP RACE=1 TRACK=AQU DATE=20250105 STANDARD\n", "HANDICAP AQU TIPSHEET !E2E\n",
          "HANDICAP TIPSHEET \\torvroot\\tipsheets\\AQU20250105S.TXT generated\n", "Quit"}) {
        const size_t found = log.find(want, at);
        ASSERT_NE(found, std::string::npos) << want << " missing from\n" << log;
        at = found;
    }

    const RUN races = runtool(home, "dbtool", {"keys", "races"});
    for (int r = 1; r <= 8; r++)
        EXPECT_NE(races.output.find("AQU 20250105-0" + std::to_string(r) + "\n"), std::string::npos) << r;
    EXPECT_NE(races.output.find("ZZZZZZZZZZZZZZZZ"), std::string::npos);
    const RUN check = runtool(home, "keycheck",
                              {home / "dbraceskey", home / "dboutingskey", home / "dbworkoutskey",
                               home / "dbjocktrainer"});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_TRUE(std::filesystem::is_empty(home / "inpfiles"));
    EXPECT_EQ(matching(home, "rebuild/AQU/*.DRF"), std::vector<std::string>{"AQU01052025.DRF"});
    EXPECT_EQ(testsupport::readFile(home / "STATUS.FIL").substr(0, 1), "1");

    auto times = [](const std::string& text, int race) {
        const std::string what = "AQUEDUCT 01-05-2025 RACE " + std::to_string(race) + " OF ";
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
        return n;
    };
    const std::string printed = testsupport::readFile(home / "printfile.txt");
    EXPECT_EQ(times(printed, 1), 1) << printed;
    // The batch run's heading counts the card's races too.
    EXPECT_NE(printed.find("AQUEDUCT 01-05-2025 RACE 1 OF 8 "), std::string::npos) << printed;
    EXPECT_EQ(times(printed, 2), 0);
    const std::string sheet = testsupport::readFile(home / "tipsheets/AQU20250105S.TXT");
    for (int r = 1; r <= 8; r++) EXPECT_EQ(times(sheet, r), 1) << r;
    EXPECT_EQ(run.output.find("not started"), std::string::npos) << run.output;
}

// A nightly script: converts the card waiting in "inpfiles", rates it,
// writes its tip sheet and uploads the sheets to the user's own FTP server
// (a local one) with its own FTP settings, while the maker's settings host
// cannot be reached. It ends in seconds with status 0; the sheet is on the
// server, and the log says the script's settings were used and that the
// log-in went out without TLS.
TEST(Torvane, NightlyScriptUploadsItsTipSheetWithItsOwnFtpSettings) {
    testsupport::TempHome home;
    testsupport::TempDir server;
    ASSERT_NO_FATAL_FAILURE(samplecardhome(home));
    testpeers::FtpPeer ftp(server / "root", "night", "Owl7pass");
    testsupport::writeFile(server / "root/sheets/.keep", "");
    ASSERT_TRUE(ftp.start());
    // A settings host that refuses every connection.
    testsupport::writeFile(home / "servers.txt", "SETTINGSHOST=http://127.0.0.1:1\n");
    const std::string script = "CONVERT UPDATE\nBUILD JOCKEY AND TRAINER DATABASE\nINITIALIZE STANDARD\n"
                               "HANDICAP RACE=1 TRACK=AQU DATE=20250105 STANDARD\n"
                               "HANDICAP AQU TIPSHEET !NIGHT\n"
                               "FTP SERVER \"" + ftp.host() + "\"\nFTP USERNAME \"night\"\n"
                               "FTP PASSWORD \"Owl7pass\"\n"
                               "UPLOAD \\torvroot\\tipsheets\\ *.TXT \"sheets\"\nQUIT\n";
    testsupport::writeFile(home / "night.SCRIPT", script);
    const auto start = std::chrono::steady_clock::now();
    const RUN run = runtorvane(home, {"night.SCRIPT"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string log = testsupport::readFile(home / "night.res");
    size_t at = 0;
    for (const char* want :
         {"HANDICAP TIPSHEET \\torvroot\\tipsheets\\AQU20250105S.TXT generated\n",
          " SETTINGS HOST 127.0.0.1:1 NOT REACHED - UPLOAD USES THE SCRIPT'S FTP SETTINGS\n",
          "FTP LOG-IN TO 127.0.0.1 SENT WITHOUT ENCRYPTION - set FTPTLS=require in servers.txt\n",
          " Upload OK AQU20250105S.TXT Completed", " FOLDER \\TORVROOT\\TIPSHEETS\\ UPLOADED\n"}) {
        const size_t found = log.find(want, at);
        ASSERT_NE(found, std::string::npos) << want << " missing from\n" << log;
        at = found;
    }
    EXPECT_EQ(log.find("Owl7pass"), std::string::npos);
    EXPECT_TRUE(testsupport::exists(server / "root/sheets/AQU20250105S.TXT"));
    EXPECT_FALSE(testsupport::exists(home / "tipsheets/AQU20250105S.TXT"));  // a plain upload moves it
}

} // namespace

namespace {

// A simulcast tip sheet in a batch run: the settings name a track profile
// whose best-run line passes the profile folder's selection thresholds; a
// race handicapped at each of the two tracks is recorded and both print into
// the tip sheet in that order. The tip sheet run leaves the script's log
// unopened, and no race print opens the editor. A job between the two that
// holds the set alone (closing every key file and opening the set again)
// does not drop the list: the second race is recorded all the same.
TEST(Torvane, BatchScriptPrintsTheSimulcastTipSheet) {
  for (const char* between : {"", "CREATE PARS USING YEARS 2022\n"}) {
    SCOPED_TRACE(between);
    testsupport::TempHome home;
    fixturegen::FIXTURESUMMARY made;
    ASSERT_NO_FATAL_FAILURE(generatedhome(home, &made));
    ASSERT_EQ(made.tracks.size(), 2u);
    const std::string folder = "TP_T-EX-BOX4";
    const std::string settings =
        "STANDARD 0 0 0 0 0 0 0 0 150 0 1 1 0 0 \\torvroot\\" + folder + "\\ SIMUL.DAT ";
    testsupport::writeFile(home / "dbparms.fil", settings);
    testsupport::writeFile(home / (folder + "/dbparms.fil"), settings);
    engine::TRACKPROFILE profile{};
    for (size_t i = 0; i < sizeof profile.weight / sizeof(float); i++) profile.weight[i] = 1.0f;
    profile.methodtype = 1;
    std::strcpy(profile.resultline[engine::resultslot(1)], "WIN 31.0 Pct 60 RACES");
    std::strcpy(profile.resultline[engine::resultslot(2)], "WIN 10.0 Pct 9 RACES");
    testsupport::writeFile(home / (folder + "/SIMUL.DAT"),
                           std::string(reinterpret_cast<const char*>(&profile), sizeof profile));
    std::string selection(shell::kSimulcastSelectionBytes, '\0');
    selection[shell::kSimulcastWinAt] = 30;
    selection[shell::kSimulcastRacesAt] = 50;  // 16 bits, little-endian
    testsupport::writeFile(home / (folder + "/" + shell::kSimulcastSelectionFile), selection);

    const std::string& a = made.tracks[0];
    const std::string& b = made.tracks[1];
    const std::string day = made.firstdate;
    std::string script = "SIMULCAST ON\n";
    script += "HANDICAP RACE=2 TRACK=" + b + " DATE=" + day + " STANDARD\nSIMULCAST ADD\n";
    script += between;
    script += "HANDICAP RACE=1 TRACK=" + a + " DATE=" + day + " STANDARD\nSIMULCAST ADD\n";
    script += "SIMULCAST OFF\n";
    testsupport::writeFile(home / "simul.SCRIPT", script);
    const RUN run = runtorvane(home, {"simul.SCRIPT"});
    ASSERT_EQ(run.status, 0) << run.output;

    const std::string sheet = testsupport::readFile(home / "programs/stipsheet.txt");
    auto heading = [&](const std::string& code, int race) {
        const int row = store::trackindex(code);
        const std::string name(row >= 0 ? store::fieldtext(store::TRACKTABLE[row].name) : "");
        return name + day.substr(4, 2) + "-" + day.substr(6, 2) + "-" + day.substr(0, 4) +
               " RACE " + std::to_string(race) + " OF ";
    };
    const size_t first = sheet.find(heading(b, 2)), second = sheet.find(heading(a, 1));
    ASSERT_NE(first, std::string::npos) << sheet;
    ASSERT_NE(second, std::string::npos) << sheet;
    EXPECT_LT(first, second);
    EXPECT_NE(sheet.find("Method Success - WIN 31.0 Pct 60 RACES\n"), std::string::npos);
    // The second race ends a page; one form feed closes the sheet.
    EXPECT_EQ(sheet.substr(sheet.size() - 3), "\f\n\f");
    EXPECT_EQ(std::count(sheet.begin(), sheet.end(), '\f'), 2);
    EXPECT_TRUE(testsupport::exists(home / "simul.res"));
    EXPECT_EQ(run.output.find("not started"), std::string::npos) << run.output;
  }
}

} // namespace

namespace {

// The exports of a headless script: EXPORT TO ACCESS ALL and EXPORT
// ALLTRACKSDATA 1 end without a wait, the written file's opening is a
// logged launch, and a run under a locale whose decimal mark is a comma
// (de_DE, made here with localedef into a temporary LOCPATH) writes the
// same bytes.
TEST(Torvane, BatchScriptExportsTheSameFilesInEveryLocale) {
    const char* kFiles[] = {"OUTINGS.CSV", "RESULTS.CSV", "ALLTRACKSDATA1.CSV"};
    auto exportrun = [&](const testsupport::TempHome& home, const std::vector<std::string>& env) {
        testsupport::writeFile(home / "export.SCRIPT", "EXPORT TO ACCESS ALL\nEXPORT ALLTRACKSDATA 1\n");
        platform::SpawnOptions opts;
        opts.env = {"TORVANE_HOME=" + home.path(), "TORVANE_HEADLESS=1"};
        for (const std::string& e : env) {
        const std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(opts.env, [&](const std::string& o) { return o.rfind(name, 0) == 0; });
        opts.env.push_back(e);
    }
        opts.stdoutFile = home / "out.txt";
        opts.stderrToStdout = true;
        const int status = testsupport::runbounded({std::string(TORVANE_BINARY_DIR) + "/bin/torvane", "export.SCRIPT"},
                                                   opts, kRunLimitMs);
        EXPECT_EQ(status, 0) << testsupport::readFile(home / "out.txt");
        std::vector<std::string> files;
        for (const char* f : kFiles) files.push_back(testsupport::readFile(home / f));
        return std::make_pair(files, testsupport::readFile(home / "out.txt"));
    };
    testsupport::TempHome home;
    ASSERT_NO_FATAL_FAILURE(generatedhome(home));
    const auto [plain, output] = exportrun(home, {"LC_ALL=C"});
    EXPECT_NE(output.find("launch (not started): explorer.exe \\torvroot\\ALLTRACKSDATA1.CSV"), std::string::npos)
        << output;
    const std::string log = testsupport::readFile(home / "export.res");
    EXPECT_NE(log.find("Export to Access for track ALL"), std::string::npos) << log;
    EXPECT_NE(log.find("Export ALLTRACKSDATA DATA SET 1"), std::string::npos) << log;
    EXPECT_GT(std::count(plain[0].begin(), plain[0].end(), '\n'), 1000);  // every outing
    EXPECT_GT(std::count(plain[1].begin(), plain[1].end(), '\n'), 100);   // every race run
    EXPECT_GT(std::count(plain[2].begin(), plain[2].end(), '\n'), 2);     // rows of both tracks
    EXPECT_NE(plain[1].find(".00,"), std::string::npos);

    testsupport::TempDir locales;
    platform::SpawnOptions quiet;
    quiet.stdoutFile = locales / "localedef.txt";
    quiet.stderrToStdout = true;
    const int made = testsupport::runbounded(
        {"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", locales / "de_DE.UTF-8"}, quiet, kRunLimitMs);
    if (made != 0 && made != 1) {  // 1: made, with warnings
        GTEST_SKIP() << "no de_DE locale could be made (the locales package: scripts/install-deps): "
                     << testsupport::readFile(locales / "localedef.txt");
    }
    testsupport::TempHome again;
    ASSERT_NO_FATAL_FAILURE(generatedhome(again));
    const auto [german, unused] =
        exportrun(again, {"LOCPATH=" + locales.path(), "LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"});
    for (size_t i = 0; i < plain.size(); i++) EXPECT_TRUE(testsupport::sametext(plain[i], german[i])) << kFiles[i];
}

// BEGIN DATE and END DATE with no digit after them (nothing, or a word)
// clear the dates a script set before: EXPORT TO ACCESS after them writes
// every record, as with no date ever set, and the run ends well.
TEST(Torvane, ClearedDatesExportEveryRecord) {
    testsupport::TempHome home;
    fixturegen::FIXTURESUMMARY made;
    ASSERT_NO_FATAL_FAILURE(generatedhome(home, &made));
    const std::string day = made.firstdate.substr(0, 4) + "-" + made.firstdate.substr(4, 2) + "-" +
                            made.firstdate.substr(6, 2);
    const std::string dates = "BEGIN DATE " + day + "\nEND DATE " + day + "\n";
    auto exported = [&](const std::string& script) {
        testsupport::writeFile(home / "export.SCRIPT", script + "EXPORT TO ACCESS ALL\n");
        const RUN run = runtorvane(home, {"export.SCRIPT"});
        EXPECT_EQ(run.status, 0) << run.output << testsupport::readFile(home / "export.res");
        return std::make_pair(testsupport::readFile(home / "OUTINGS.CSV"), testsupport::readFile(home / "RESULTS.CSV"));
    };
    const auto all = exported("");
    const auto oneday = exported(dates);
    EXPECT_LT(oneday.second.size(), all.second.size());   // the dates bound the export
    const auto cleared = exported(dates + "BEGIN DATE\nEND DATE\n");
    EXPECT_TRUE(testsupport::sametext(cleared.first, all.first));
    EXPECT_TRUE(testsupport::sametext(cleared.second, all.second));
    EXPECT_GT(std::count(cleared.second.begin(), cleared.second.end(), '\n'), 100);
    const std::string monthfirst = made.firstdate.substr(4, 2) + "-" + made.firstdate.substr(6, 2) + "-" +
                                   made.firstdate.substr(0, 4);
    const auto endall = exported("END DATE " + monthfirst + "\nEND DATE ALL\n");
    EXPECT_TRUE(testsupport::sametext(endall.second, all.second));

    // A refused date line clears its date too, then fails: the export after
    // it is not bounded by the earlier line's date, and the run ends with
    // status 1.
    for (const char* refused : {"END DATE 02-30-2022\n", "END DATE 1O-01-2024\n"}) {
        SCOPED_TRACE(refused);
        testsupport::writeFile(home / "export.SCRIPT", "END DATE " + monthfirst + "\n" + refused + "EXPORT TO ACCESS ALL\n");
        const RUN run = runtorvane(home, {"export.SCRIPT"});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(testsupport::sametext(testsupport::readFile(home / "RESULTS.CSV"), all.second));
    }
}

// A machine without a library this program loads on first use (hidden here
// by a preloaded stand-in for dlopen that refuses its name): without
// libxxhash, whose hash the program has its own of, an export runs and says
// nothing on standard error; without libcurl, a download can fetch nothing
// and its line fails the run, where a server that does not answer only
// skips it.
TEST(Torvane, AMissingLibraryIsSilentWithAFallbackAndFailsTheLineWithout) {
    testsupport::TempHome home;
    ASSERT_NO_FATAL_FAILURE(generatedhome(home));
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    auto without = [&](const char* library, const char* script) {
        testsupport::writeFile(home / "lib.SCRIPT", script);
        return runtorvane(home, {"lib.SCRIPT"},
                          {std::string("LD_PRELOAD=") + TORVANE_REFUSELIB, std::string("TORVANE_REFUSE_LIBRARY=") + library,
                           "ASAN_OPTIONS=" + asan},
                          kRunLimitMs, true);
    };
    const RUN hashed = without("libxxhash", "EXPORT TO ACCESS ALL\n");
    EXPECT_EQ(hashed.status, 0) << hashed.output;
    EXPECT_EQ(hashed.errors, "");
    EXPECT_GT(testsupport::readFile(home / "RESULTS.CSV").size(), 1000u);

    testsupport::writeFile(home / "servers.txt", "SETTINGSHOST=http://127.0.0.1:1\nDOWNLOADHOST=127.0.0.1:1\n");
    testsupport::writeFile(home / "charts.inp", "* the vendor's list pages\n");
    const RUN fetched = without("libcurl", "DOWNLOAD ALL DATA\n");
    EXPECT_EQ(fetched.status, 1) << fetched.output;
    EXPECT_NE(testsupport::readFile(home / "lib.res").find("DOWNLOAD ALL DATA FAILED - libcurl cannot be loaded\n"),
              std::string::npos)
        << testsupport::readFile(home / "lib.res");
    EXPECT_NE(fetched.errors.find("libcurl cannot be loaded"), std::string::npos) << fetched.errors;
}

} // namespace

namespace {

// EXPORT TO ACCESS run by two programs at once on one home, one of them
// killed as the other ends, round after round: the one that ended did so
// without a failure, and the pair the next start leaves is whole and from
// one export, the one track's or all tracks' (one killed between placing
// its two files leaves its last pair kept beside them, for that start to
// put back). An export of a track with no row first: it writes the two
// header lines and succeeds.
TEST(Torvane, TwoExportsAtOnceLeaveOneWholePair) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    fixturegen::FIXTURESPEC spec;
    spec.races = 1500;  // an export long enough for the two to overlap
    spec.tracks = 2;
    spec.calcdata = false;
    fixturegen::FIXTURESUMMARY made;
    std::string error;
    ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
    store::closedatabases();
    const std::string track = made.tracks[0];
    auto pair = [&] {
        return std::make_pair(testsupport::readFile(home / "OUTINGS.CSV"), testsupport::readFile(home / "RESULTS.CSV"));
    };
    // The pair each export writes alone.
    const std::vector<std::string> scripts = {"EXPORT TO ACCESS " + track + "\n", "EXPORT TO ACCESS ALL\n"};
    std::vector<std::pair<std::string, std::string>> alone;
    for (size_t i = 0; i < scripts.size(); i++) {
        const std::string name = "export" + std::to_string(i) + ".SCRIPT";
        testsupport::writeFile(home / name, scripts[i]);
        ASSERT_EQ(runtorvane(home, {name}).status, 0);
        alone.push_back(pair());
    }
    ASSERT_NE(alone[0].first, alone[1].first);
    ASSERT_NE(alone[0].second, alone[1].second);

    testsupport::writeFile(home / "none.SCRIPT", "EXPORT TO ACCESS ZZZ\n");
    const RUN none = runtorvane(home, {"none.SCRIPT"});
    EXPECT_EQ(none.status, 0) << none.output;
    EXPECT_EQ(testsupport::readFile(home / "none.res"), "Export to Access for track ZZZ\n");
    const auto headers = pair();
    EXPECT_TRUE(headers.first == alone[0].first.substr(0, alone[0].first.find('\n') + 1)) << headers.first.size();
    EXPECT_TRUE(headers.second == alone[0].second.substr(0, alone[0].second.find('\n') + 1)) << headers.second.size();

    testsupport::writeFile(home / "start.SCRIPT", "* a start, and nothing else\n");
    platform::SpawnOptions opts;
    opts.env = {"TORVANE_HOME=" + home.path(), "TORVANE_HEADLESS=1"};
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        const int waited = round % 2;  // the export that runs to its end; the other is killed then
        int pids[2];
        for (int i = 0; i < 2; i++) {
            opts.stdoutFile = home / ("out" + std::to_string(i) + ".txt");
            opts.stderrToStdout = true;
            pids[i] = platform::spawnProcess(
                {std::string(TORVANE_BINARY_DIR) + "/bin/torvane", "export" + std::to_string(i) + ".SCRIPT"}, opts);
            ASSERT_GT(pids[i], 0);
        }
        int status = -1, killed = -1;
        const bool ended = platform::waitProcess(pids[waited], kRunLimitMs, status);
        platform::killProcess(pids[1 - waited], true);
        platform::waitProcess(pids[1 - waited], kRunLimitMs, killed);
        ASSERT_TRUE(ended);
        EXPECT_EQ(status, 0) << testsupport::readFile(home / ("out" + std::to_string(waited) + ".txt"));
        const RUN start = runtorvane(home, {"start.SCRIPT"});
        EXPECT_EQ(start.status, 0) << start.output;
        const auto left = pair();
        EXPECT_TRUE(left == alone[0] || left == alone[1])
            << "OUTINGS.CSV " << left.first.size() << " bytes, RESULTS.CSV " << left.second.size() << " bytes";
    }
}

} // namespace

// A program killed between placing OUTINGS.CSV and RESULTS.CSV left the new
// outings beside the last results, and the last outings under their kept
// name: the next start puts them back before anything else. The jockey and
// trainer pair of a program that still runs stays as that program has it.
TEST(Torvane, AStartPutsBackTheLastFileOfAPairLeftUnfinished) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    const int ended = platform::spawnProcess({"/bin/true"});
    int status = -1;
    ASSERT_TRUE(platform::waitProcess(ended, kRunLimitMs, status));
    const std::string gone = std::to_string(ended), runs = std::to_string(platform::currentProcessId());
    const std::vector<std::pair<std::string, std::string>> files = {
        {"OUTINGS.CSV", "new outings\n"},      {"OUTINGS.CSV~~" + gone, "last outings\n"},
        {"RESULTS.CSV", "last results\n"},     {"RESULTS.CSV~" + gone, "new results\n"},
        {"JOCKEYDATA.CSV", "new jockeys\n"},   {"JOCKEYDATA.CSV~~" + runs, "last jockeys\n"},
        {"TRAINERDATA.CSV", "last trainers\n"}, {"TRAINERDATA.CSV~" + runs, "new trainers\n"},
    };
    for (const auto& [name, text] : files) testsupport::writeFile(home / name, text);
    // Each placing's record: its program, and the first file it placed.
    for (const auto& [first, pid, started] :
         {std::tuple{"OUTINGS.CSV", ended, int64_t(12345)},
          std::tuple{"JOCKEYDATA.CSV", platform::currentProcessId(),
                     platform::processStartTime(platform::currentProcessId())}}) {
        reports::PLACING placing;
        placing.pid = pid;
        placing.started = started;
        ASSERT_TRUE(platform::fileStamp(home / first, placing.placed));
        ASSERT_TRUE(reports::writeplacing(home / first, placing));
    }
    testsupport::writeFile(home / "start.SCRIPT", "* a start\n");
    const RUN run = runtorvane(home, {"start.SCRIPT"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(testsupport::readFile(home / "OUTINGS.CSV"), "last outings\n");
    EXPECT_EQ(testsupport::readFile(home / "RESULTS.CSV"), "last results\n");
    std::vector<std::string> left = matching(home, "*.CSV~*");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"JOCKEYDATA.CSV~~" + runs, "JOCKEYDATA.CSV~~" + runs + ".placing",
                                              "TRAINERDATA.CSV~" + runs}));
    for (size_t i = 4; i < files.size(); i++)
        EXPECT_EQ(testsupport::readFile(home / files[i].first), files[i].second) << files[i].first;
}

namespace {

// A staged home with a generated database of one track whose last card is
// today (made once to learn its last date, then again shifted to end today).
fixturegen::FIXTURESUMMARY todayhome(const testsupport::TempHome& home, int races) {
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    fixturegen::FIXTURESPEC spec;
    spec.races = races;
    spec.tracks = 1;
    spec.racespercard = 6;
    spec.runsperhorse = 10;
    // Made once to learn the last date, then again so that it is today.
    fixturegen::FIXTURESUMMARY made;
    std::string error;
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    EXPECT_EQ(fixturegen::generate(spec, made, error), 1) << error;
    auto day = [](const std::string& ymd) {
        return platform::dayNumber(std::atoi(ymd.substr(0, 4).c_str()), std::atoi(ymd.substr(4, 2).c_str()),
                                   std::atoi(ymd.substr(6, 2).c_str()));
    };
    const platform::LocalTime now = platform::localNow();
    const int64_t shift = platform::dayNumber(now.year, now.month, now.day) - day(made.lastdate);
    int y = 0, m = 0, d = 0;
    platform::dateOfDay(day(spec.startdate) + shift, y, m, d);
    char start[16];
    std::snprintf(start, sizeof start, "%04d%02d%02d", y, m, d);
    spec.startdate = start;
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    EXPECT_EQ(fixturegen::generate(spec, made, error), 1) << error;
    char today[16];
    std::snprintf(today, sizeof today, "%04d%02d%02d", now.year, now.month, now.day);
    EXPECT_EQ(made.lastdate, today);
    return made;
}

// "TUNE RACE=1 TRACK=... STANDARD" in a headless script on a generated home
// whose last card is today: the race is rated, the track's races are
// collected and SuperTuned, and the run ends by itself. Two copies of one
// home leave the same profile files, byte for byte.
TEST(Torvane, OneRaceTuneLeavesTheSameProfiles) {
    testsupport::TempHome first;  // the home the database is generated in
    const fixturegen::FIXTURESUMMARY made = todayhome(first, 120);
    ASSERT_FALSE(made.tracks.empty());
    const std::string folder = "TP_T-EX-BOX4";
    const std::string settings = "STANDARD 0 0 0 0 0 0 0 0 60 0 1 1 0 0 \\torvroot\\" + folder + "\\ TUNE.DAT ";
    testsupport::writeFile(first / "dbparms.fil", settings);
    testsupport::writeFile(first / (folder + "/dbparms.fil"), settings);
    testsupport::writeFile(first / "tune.SCRIPT", "TUNE RACE=1 TRACK=" + made.tracks[0] + " STANDARD\n");
    testsupport::TempHome second;
    testsupport::copyTree(first.path(), second.path());

    for (const testsupport::TempHome* home : {&first, &second}) {
        const RUN run = runtorvane(*home, {"tune.SCRIPT"});
        ASSERT_EQ(run.status, 0) << run.output;
    }
    std::vector<platform::FileInfo> files;
    platform::listFolder(first / (folder + "/*.DAT"), files);
    ASSERT_FALSE(files.empty());
    bool tuned = false;
    for (const platform::FileInfo& f : files) {
        const std::string a = testsupport::readFile(first / (folder + "/" + f.name));
        const std::string b = testsupport::readFile(second / (folder + "/" + f.name));
        EXPECT_EQ(a, b) << f.name;
        engine::TRACKPROFILE p{};
        if (a.size() != sizeof p) continue;
        std::memcpy(&p, a.data(), sizeof p);
        float w[7];
        std::memcpy(w, p.weight, sizeof w);
        for (float v : w) tuned = tuned || v != 1.0f;
    }
    EXPECT_TRUE(tuned) << "no profile holds tuned weights";
}

// "BACKTEST RACE=1 TRACK=... STANDARD" in a headless script on a generated
// home whose last card is today: the race is rated, the track's races are
// back-tested with the standard method and the run ends by itself; the
// profile keeps the run's closing result line, dated today.
TEST(Torvane, OneRaceBacktestEndsAndKeepsItsResultLine) {
    testsupport::TempHome home;
    const fixturegen::FIXTURESUMMARY made = todayhome(home, 600);  // 60 races of either surface
    ASSERT_FALSE(made.tracks.empty());
    const std::string folder = "TP_T-EX-BOX4";
    const std::string settings = "STANDARD 0 0 0 0 0 0 0 0 60 0 1 1 0 0 \\torvroot\\" + folder + "\\ TUNE.DAT ";
    testsupport::writeFile(home / "dbparms.fil", settings);
    testsupport::writeFile(home / (folder + "/dbparms.fil"), settings);
    testsupport::writeFile(home / "bt.SCRIPT", "BACKTEST RACE=1 TRACK=" + made.tracks[0] + " STANDARD\n");
    const RUN run = runtorvane(home, {"bt.SCRIPT"});
    ASSERT_EQ(run.status, 0) << run.output;

    const platform::LocalTime now = platform::localNow();
    char today[16];
    std::snprintf(today, sizeof today, "%02d-%02d-%04d", now.month, now.day, now.year);
    std::vector<platform::FileInfo> files;
    platform::listFolder(home / (folder + "/*.DAT"), files);
    std::vector<std::string> lines;
    for (const platform::FileInfo& f : files) {
        const std::string a = testsupport::readFile(home / (folder + "/" + f.name));
        engine::TRACKPROFILE p{};
        if (a.size() != sizeof p) continue;
        std::memcpy(&p, a.data(), sizeof p);
        const char* line = p.resultline[engine::resultslot(1)];
        if (line[0] != 0) lines.emplace_back(line, strnlen(line, engine::kResultLineBytes));
    }
    ASSERT_EQ(lines.size(), 1u) << run.output;
    // "PICK 1 WINS Result 44.33 PCT - 60 RACES 12-13-2026": no wager is set,
    // so the line counts the races rated (the 60 the settings ask for); the
    // win percentage of the pick is that of a real run.
    const std::string& line = lines[0];
    EXPECT_EQ(line.rfind("PICK 1 WINS Result ", 0), 0u) << line;
    EXPECT_NE(line.find("PCT - 60 RACES " + std::string(today)), std::string::npos) << line;
    const double pct = std::atof(line.c_str() + std::strlen("PICK 1 WINS Result "));
    EXPECT_GT(pct, 0.0) << line;
    EXPECT_LE(pct, 100.0) << line;
}

// A tuning script on a generated home whose last card is today, with the
// standard method and a custom method: BACKTEST, TUNE, BACKTEST with the
// tuned weights, then SUPERHANDICAP of today's card and of yesterday's.
// Two fresh homes leave byte-identical logs, wager logs and profiles; with
// target E over one set of races each second BACKTEST's ROI is the TUNE's
// best Target Value; the same script run again in one home names the same
// profiles.
TEST(Torvane, TuningScriptGivesOneAnswerInTwoHomes) {
    testsupport::TempHome first;
    const fixturegen::FIXTURESUMMARY made = todayhome(first, 240);
    ASSERT_FALSE(made.tracks.empty());
    builder::METHOD method{};
    std::snprintf(method.name, sizeof method.name, "%s", "TUNEME");
    const char* const steps[2] = {"AVERAGE(OUTING_RACERATING 3)", "MEDIAN(OUTING_FINALPCT)"};
    for (int k = 0; k < 2; k++) {
        builder::COLUMN c{};
        std::snprintf(c.name, sizeof c.name, "TM%d", k + 1);
        std::snprintf(c.step[0], sizeof c.step[0], "%s", steps[k]);
        ASSERT_EQ(builder::writecolumn(c), 30751);
        std::snprintf(method.column[k], sizeof method.column[k], "%s", c.name);
    }
    ASSERT_EQ(builder::writemethod(method), 129);
    const std::string track = made.tracks[0];
    const std::string runs = "BACKTEST\nTUNE\nBACKTEST\n";
    testsupport::writeFile(first / "tune.SCRIPT",
                           "CREATE THE WAGER LOG FILE\nSELECT TRACK " + track +
                               "\nNUMBER OF BACKTEST RACES 60\nWAGER 1 $2\nTARGET E\nSET SUPERTUNE_PRECISION 2\n"
                               "INITIALIZE STANDARD\n" + runs + "INITIALIZE METHOD = M_TUNEME\n" + runs +
                               "INITIALIZE STANDARD\nSUPERHANDICAP " + track + "?\nSUPERHANDICAP " + track +
                               "?YESTERDAY\n");
    testsupport::TempHome second;
    testsupport::copyTree(first.path(), second.path());

    for (const testsupport::TempHome* home : {&first, &second}) {
        const RUN run = runtorvane(*home, {"tune.SCRIPT"});
        ASSERT_EQ(run.status, 0) << run.output << testsupport::readFile(*home / "tune.res");
    }
    const std::string log = testsupport::readFile(first / "tune.res");
    EXPECT_TRUE(testsupport::sametext(log, testsupport::readFile(second / "tune.res")));
    EXPECT_EQ(testsupport::readFile(first / "wagerlog.fil"), testsupport::readFile(second / "wagerlog.fil"));
    EXPECT_FALSE(testsupport::readFile(first / "wagerlog.fil").empty());
    std::vector<platform::FileInfo> files;
    platform::listFolder(first / "*.DAT", files);
    ASSERT_FALSE(files.empty());
    for (const platform::FileInfo& f : files)
        EXPECT_EQ(testsupport::readFile(first / f.name), testsupport::readFile(second / f.name)) << f.name;

    // Each method's runs: backtest, tune, backtest, all over the same races.
    std::vector<std::string> targets, used;
    for (size_t at = log.find("Target Value = "); at != std::string::npos; at = log.find("Target Value = ", at + 1))
        targets.push_back(log.substr(at + 15, log.find(',', at) - at - 15));
    for (size_t at = log.find("RACES USED FOR "); at != std::string::npos; at = log.find("RACES USED FOR ", at + 1))
        used.push_back(log.substr(log.find(" - ", at) + 3, log.find('\n', at) - log.find(" - ", at) - 3));
    ASSERT_EQ(targets.size(), 6u) << log;
    ASSERT_EQ(used.size(), 6u) << log;
    for (size_t m = 0; m < 6; m += 3) {
        EXPECT_EQ(targets[m + 2], targets[m + 1]) << "the tuned weights back-test to the tune's best\n" << log;
        EXPECT_EQ(used[m], used[m + 1]) << log;
        EXPECT_EQ(used[m + 2], used[m + 1]) << log;
    }
    EXPECT_EQ(log.find("SELECTED NO RACE"), std::string::npos) << log;
    EXPECT_EQ(log.find("NOT FOUND"), std::string::npos) << log;
    const size_t produced = log.find("Tipsheet Produced");
    ASSERT_NE(produced, std::string::npos) << log;
    EXPECT_NE(log.find("Tipsheet Produced", produced + 1), std::string::npos) << log;

    // Run again in the first home: the same profiles are named.
    auto profiles = [](const std::string& text) {
        std::vector<std::string> names;
        for (size_t at = text.find("\nProfile "); at != std::string::npos; at = text.find("\nProfile ", at + 1))
            names.push_back(text.substr(at + 9, text.find(' ', at + 9) - at - 9));
        return names;
    };
    const RUN again = runtorvane(first, {"tune.SCRIPT"});
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(profiles(testsupport::readFile(first / "tune.res")), profiles(log));
}

} // namespace
