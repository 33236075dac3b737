// The files a run of `torvane` writes for the next one (the settings line
// "dbparms.fil" with "cmselected", "ratingsconvert.fil", "statistics.fil",
// the track profiles), on copies of the demo's home, with the run's renames
// stopped (the process killed at the rename) or refused (a full disk) by
// strace: whatever is kept, the next start rates the sample card as before,
// or says why it cannot; a write that failed is said and fails the run; and
// a run that ends later never puts its profile back over a newer one.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "builder/method.h"
#include "platform/process.h"
#include "tests/e2e/demohome.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRunLimitMs = 120000;

// The sample card handicapped by the standard method and its tip sheet.
constexpr const char* kTipsheetScript =
    "INITIALIZE STANDARD\nHANDICAP RACE=1 TRACK=AQU DATE=20250105 STANDARD\nHANDICAP AQU TIPSHEET\nQUIT\n";
constexpr const char* kQuitScript = "QUIT\n";
// Said where a save keeps the file another run wrote since this run read it.
constexpr const char* kNewerProfile = "another run wrote it after this run read it, the newer file is kept";

// strace, when it is installed and may trace here (a sandbox may refuse
// ptrace); "" otherwise.
std::string strace() {
    static const std::string found = [] {
        for (const char* p : {"/usr/bin/strace", "/bin/strace"}) {
            if (!testsupport::exists(p)) continue;
            platform::SpawnOptions opts;
            opts.stdoutFile = "/dev/null";
            opts.stderrFile = "/dev/null";
            if (testsupport::runbounded({p, "-f", "-qq", "-o", "/dev/null", "/bin/true"}, opts, 30000) == 0)
                return std::string(p);
        }
        return std::string();
    }();
    return found;
}

struct RUN {
    int status = -1;
    std::string err;  // standard error
    std::string log;  // the script's log (NAME.res)
};

class ExitWrites : public ::testing::Test {
protected:
    static testsupport::TempDir* scratch;
    static std::string demohome;
    static std::string baseline;  // the tip sheet of kTipsheetScript after a QUIT

    testsupport::TempDir work;
    std::string home;

    static void SetUpTestSuite() {
        if (strace().empty()) return;
        scratch = new testsupport::TempDir;
        demohome = makedemohome(*scratch, kRunLimitMs);
    }
    static void TearDownTestSuite() {
        delete scratch;
        scratch = nullptr;
    }

    void SetUp() override {
        if (strace().empty())
            GTEST_SKIP() << "strace is not installed or may not trace here: the runs' writes cannot be stopped";
        ASSERT_FALSE(demohome.empty()) << "scripts/demo failed";
        fresh();
        if (baseline.empty()) {
            ASSERT_EQ(run("q", kQuitScript).status, 0);
            baseline = tipsheet();
            ASSERT_FALSE(baseline.empty());
            fresh();
        }
    }

    // A new copy of the demo's home.
    void fresh() {
        static int n = 0;
        home = work / ("home" + std::to_string(++n));
        testsupport::copyTree(demohome, home);
    }

    // The command that runs a script (written as NAME.SCRIPT) in the home
    // under strace, tracing `calls` to `trace` when one is named and
    // injecting `inject` ("call:how", "" none) into them.
    std::vector<std::string> traced(const std::string& name, const std::string& script, const std::string& calls,
                                    const std::string& inject, const std::string& trace) {
        testsupport::writeFile(home + "/" + name + ".SCRIPT", script);
        fs::remove(home + "/" + name + ".res");
        std::vector<std::string> argv = {strace(), "-f", "-qq", "-o", trace.empty() ? "/dev/null" : trace,
                                         "-e", "trace=" + calls};
        if (!inject.empty()) argv.insert(argv.end(), {"-e", "inject=" + inject});
        argv.insert(argv.end(), {std::string(TORVANE_BINARY_DIR) + "/bin/torvane", name + ".SCRIPT"});
        return argv;
    }
    platform::SpawnOptions runoptions(const std::string& name) {
        platform::SpawnOptions opts;
        // A sanitizer build's leak check cannot run under a tracer and
        // would fail every traced run at its end.
        opts.env = {"TORVANE_HEADLESS=1", "DISPLAY=", "TORVANE_HOME=" + home, "LSAN_OPTIONS=detect_leaks=0"};
        opts.workingFolder = home;
        opts.stdoutFile = home + "/../" + name + ".out";
        opts.stderrFile = home + "/../" + name + ".err";
        return opts;
    }
    RUN ran(const std::string& name, int status) {
        RUN r;
        r.status = status;
        r.err = testsupport::readFile(home + "/../" + name + ".err");
        if (testsupport::exists(home + "/" + name + ".res")) r.log = testsupport::readFile(home + "/" + name + ".res");
        return r;
    }

    // Runs a script under strace with `inject` ("" for a plain run of
    // strace), its renames traced to `trace` when one is named.
    RUN run(const std::string& name, const std::string& script, const std::string& inject = "",
            const std::string& trace = "") {
        const std::vector<std::string> argv =
            traced(name, script, "rename", inject.empty() ? "" : "rename:" + inject, trace);
        return ran(name, testsupport::runbounded(argv, runoptions(name), kRunLimitMs));
    }

    // The calls of a traced run, each with the file it went to, in order.
    struct CALL {
        std::string call, file;
    };
    static std::vector<CALL> calls(const std::string& trace) {
        std::vector<CALL> out;
        std::istringstream in(testsupport::readFile(trace));
        for (std::string line; std::getline(in, line);) {
            // "PID call(..., "path") = result": the call's last path.
            const size_t open = line.find('('), result = line.rfind(") = ");
            if (open == std::string::npos || result == std::string::npos) continue;
            const size_t end = line.rfind('"', result);
            if (end == std::string::npos || end <= open) continue;
            const size_t from = line.rfind('"', end - 1);
            if (from == std::string::npos || from <= open) continue;
            const size_t at = line.rfind(' ', open) == std::string::npos ? 0 : line.rfind(' ', open) + 1;
            out.push_back({line.substr(at, open - at),
                           fs::path(line.substr(from + 1, end - from - 1)).filename().string()});
        }
        return out;
    }

    // The files the renames of a plain run of a script went to, in order.
    std::vector<std::string> renames(const std::string& script) {
        const std::string trace = home + "/../renames.txt";
        run("r", script, "", trace);
        std::vector<std::string> targets;
        for (const CALL& c : calls(trace)) targets.push_back(c.file);
        return targets;
    }

    // Starts b.SCRIPT: `lead`, then a wait (SYSTEM CMD) until letgo, then
    // `tail`. Returns b's process once the lead has run (0 when it did not).
    int startwaiting(const std::string& lead, const std::string& tail) {
        testsupport::writeFile(home + "/b.SCRIPT", lead + "SYSTEM CMD touch " + home + "/b-read; while [ ! -e " +
                                                       home + "/go ]; do sleep 0.1; done\n" + tail);
        fs::remove(home + "/b.res");
        platform::SpawnOptions opts = runoptions("b");
        const int b = platform::spawnProcess({std::string(TORVANE_BINARY_DIR) + "/bin/torvane", "b.SCRIPT"}, opts);
        if (b <= 0) return 0;
        int status = -1;
        bool ended = false;
        for (int i = 0; i < 1200 && !ended && !testsupport::exists(home + "/b-read"); i++)
            ended = platform::waitProcess(b, 100, status);
        if (testsupport::exists(home + "/b-read")) return b;
        if (!ended) letgo(b);
        return 0;
    }
    RUN letgo(int b) {
        testsupport::writeFile(home + "/go", "");
        int status = -1;
        if (!platform::waitProcess(b, kRunLimitMs, status)) status = -1;
        return ran("b", status);
    }

    std::vector<std::string> files(const std::string& folder) {
        std::vector<std::string> names;
        if (!fs::is_directory(folder)) return names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        return names;
    }

    // The tip sheet of kTipsheetScript run now (the folder emptied first);
    // "" when it did not run well.
    std::string tipsheet() {
        fs::remove_all(home + "/tipsheets");
        fs::create_directory(home + "/tipsheets");
        const RUN r = run("ts", kTipsheetScript);
        EXPECT_EQ(r.status, 0) << r.err << r.log;
        const std::vector<std::string> sheets = files(home + "/tipsheets");
        EXPECT_EQ(sheets.size(), 1u) << r.log;
        return r.status == 0 && sheets.size() == 1 ? testsupport::readFile(home + "/tipsheets/" + sheets[0]) : "";
    }

    std::vector<std::string> settingsfields() {
        std::vector<std::string> w;
        std::istringstream in(testsupport::readFile(home + "/dbparms.fil"));
        for (std::string s; in >> s;) w.push_back(s);
        return w;
    }
};
testsupport::TempDir* ExitWrites::scratch = nullptr;
std::string ExitWrites::demohome;
std::string ExitWrites::baseline;

// The files of the exit, whose failed write the run says and fails for.
bool exitfile(const std::string& name) {
    for (const char* f : {"dbparms.fil", "cmselected", "ratingsconvert.fil", "statistics.fil"})
        if (name == f) return true;
    return false;
}

// Every rename of a QUIT, and of a QUIT that drops the custom method for
// the standard one, stopped and refused: the next start rates the sample
// card as before (the ratings conversion kept on), or handicaps under one
// method of the two with its tip sheet written and named; a refused write of
// the exit is said and the run ends with status 1.
TEST_F(ExitWrites, EachStoppedOrRefusedWriteLeavesFilesTheNextStartReadsAsOneState) {
    struct ROW {
        const char* what;
        const char* before;  // a plain run first ("" none)
        const char* script;  // the run whose renames are stopped or refused
    };
    const ROW rows[] = {
        {"a QUIT", "", kQuitScript},
        {"a QUIT that drops the custom method", "STYLE METHOD = APR\nQUIT\n", "STYLE STANDARD\nQUIT\n"},
    };
    for (const ROW& row : rows) {
        fresh();
        if (*row.before) {
            ASSERT_EQ(run("b", row.before).status, 0);
        }
        const std::vector<std::string> targets = renames(row.script);
        ASSERT_FALSE(targets.empty());
        for (size_t n = 1; n <= targets.size(); n++) {
            for (const bool stopped : {true, false}) {
                SCOPED_TRACE(testing::Message() << row.what << ", rename " << n << " (" << targets[n - 1] << ") "
                                                << (stopped ? "stopped" : "refused"));
                fresh();
                if (*row.before) {
                    ASSERT_EQ(run("b", row.before).status, 0);
                }
                const RUN r = run("x", row.script,
                                  (stopped ? "signal=KILL:when=" : "error=ENOSPC:when=") + std::to_string(n));
                if (!stopped && exitfile(targets[n - 1])) {
                    EXPECT_EQ(r.status, 1);
                    EXPECT_NE(r.err.find(targets[n - 1] + " could not be written"), std::string::npos) << r.err;
                }
                EXPECT_EQ(testsupport::readFile(home + "/ratingsconvert.fil"), "1 0\n");
                if (!*row.before) {
                    EXPECT_TRUE(testsupport::sametext(baseline, tipsheet()));
                    continue;
                }
                // The settings and "cmselected" as one state: the custom
                // method with its file, or the standard method.
                const std::vector<std::string> f = settingsfields();
                ASSERT_GT(f.size(), 11u);
                if (f[11] == "2") {
                    ASSERT_TRUE(testsupport::exists(home + "/cmselected"));
                    EXPECT_EQ(testsupport::readFile(home + "/cmselected").substr(0, 4), std::string("APR", 4));
                }
                fs::remove_all(home + "/tipsheets");
                fs::create_directory(home + "/tipsheets");
                const RUN h = run("h", "HANDICAP RACE=1 TRACK=AQU DATE=20250105\nHANDICAP AQU TIPSHEET\nQUIT\n");
                EXPECT_EQ(h.status, 0) << h.err << h.log;
                const std::vector<std::string> sheets = files(home + "/tipsheets");
                ASSERT_EQ(sheets.size(), 1u) << h.log;
                EXPECT_NE(h.log.find("tipsheets\\" + sheets[0] + " generated"), std::string::npos) << h.log;
                EXPECT_GT(fs::file_size(home + "/tipsheets/" + sheets[0]), 0u);
            }
        }
    }
}

// A "cmselected" that is missing while the settings name a custom method:
// the tip sheet has no name, which the command says, failing the run,
// rather than logging an empty name "generated".
TEST_F(ExitWrites, ATipSheetWithoutAMethodNameIsNotLoggedGenerated) {
    ASSERT_EQ(run("b", "STYLE METHOD = APR\nQUIT\n").status, 0);
    fs::remove(home + "/cmselected");
    const RUN h = run("h", "HANDICAP RACE=1 TRACK=AQU DATE=20250105\nHANDICAP AQU TIPSHEET\nQUIT\n");
    EXPECT_EQ(h.status, 1);
    EXPECT_EQ(h.log.find("generated"), std::string::npos) << h.log;
    EXPECT_NE(h.log.find("HANDICAP TIPSHEET NOT WRITTEN - the custom method selected has no name"),
              std::string::npos)
        << h.log;
}

// Settings changed by a run whose writes are refused from the second
// rename: the run says so and ends with status 1, the old settings and the
// ratings conversion kept; a later run that succeeds leaves the settings the
// user set.
TEST_F(ExitWrites, ARefusedExitIsSaidAndALaterRunKeepsTheSettingsTheUserSet) {
    const std::string script = "SET FWDREV 1\nSORTRANK NO\nQUIT\n";
    const std::string before = testsupport::readFile(home + "/dbparms.fil");
    ASSERT_EQ(settingsfields().at(1), "0") << "the demo's date order is forward already";
    const RUN r = run("s", script, "error=ENOSPC:when=2+");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not be written"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::readFile(home + "/dbparms.fil"), before);
    EXPECT_EQ(testsupport::readFile(home + "/ratingsconvert.fil"), "1 0\n");

    const RUN again = run("s", script);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(settingsfields().at(1), "1");
    EXPECT_EQ(testsupport::readFile(home + "/ratingsconvert.fil"), "1 0\n");
    EXPECT_TRUE(testsupport::sametext(baseline, tipsheet()));
}

// Settings files the user made read-only are skipped by the exit, as files
// that cannot be opened: they keep their bytes and their mode, the exit says
// so once for each, and the run ends well; the next start rates as before.
TEST_F(ExitWrites, ReadOnlySettingsAreSkippedAndSaidOnce) {
    const char* const readonly[] = {"dbparms.fil", "ratingsconvert.fil"};
    std::vector<std::string> before;
    for (const char* f : readonly) {
        before.push_back(testsupport::readFile(home + "/" + f));
        fs::permissions(home + "/" + f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const RUN r = run("s", "SET FWDREV 1\nQUIT\n");
    EXPECT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < std::size(readonly); i++) {
        const std::string path = home + "/" + readonly[i];
        EXPECT_EQ(testsupport::readFile(path), before[i]) << readonly[i];
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read)
            << readonly[i];
        const std::string said = fs::canonical(path).string() + " is read-only";
        const size_t at = r.err.find(said);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << "said twice:\n" << r.err;
    }
    for (const char* f : readonly) fs::permissions(home + "/" + f, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(testsupport::sametext(baseline, tipsheet()));
}

// WRITE TRACK PROFILE whose write is refused fails the line, saying why,
// and keeps the last good profile; the exit's own save of it fails the run.
TEST_F(ExitWrites, ARefusedProfileWriteFailsTheLineAndKeepsTheLastGoodProfile) {
    const std::string lead = "SELECT TRACK AQU\nPROFILE MYP\nWRITE TRACK PROFILE AQU\n";
    ASSERT_EQ(run("p", lead + "SET S_WF_E1 40\nWRITE TRACK PROFILE AQU\nQUIT\n").status, 0);
    const std::vector<std::string> made = files(home + "/TP_MYP");
    std::string profile;
    for (const std::string& f : made)
        if (f.size() > 4 && f.substr(f.size() - 4) == ".DAT") profile = home + "/TP_MYP/" + f;
    ASSERT_FALSE(profile.empty());
    const std::string good = testsupport::readFile(profile);

    const RUN r = run("p", lead + "SET S_WF_E1 50\nSET S_WF_POWER 77\nQUIT\n", "error=ENOSPC:when=2+");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.log.find("WRITE TRACK PROFILE - \\torvroot\\TP_MYP\\"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("COULD NOT BE WRITTEN - "), std::string::npos) << r.log;
    EXPECT_NE(r.err.find("was not saved"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::readFile(profile), good);
}

// Two runs on one profile: b reads it and waits while a changes and saves
// it; b, ending later, leaves a's profile as a wrote it, whichever save
// meets it: the exit, the save before another profile is read, WRITE TRACK
// PROFILE, or a SET that changed it in b too (which fails, saying why).
TEST_F(ExitWrites, ARunEndingLaterNeverPutsItsProfileBackOverANewerOne) {
    const std::string lead = "SELECT TRACK AQU\nPROFILE MYP\nREAD TRACK PROFILE AQU\n";
    const struct {
        const char* tail;  // b's lines after its wait
        int status;
        const char* logged;  // in b's log ("" nothing asked)
    } rows[] = {
        {"QUIT\n", 0, ""},
        {"READ TRACK PROFILE PEN\nQUIT\n", 0, "READ TRACK PROFILE - \\torvroot\\TP_MYP\\AQU.DAT was NOT WRITTEN"},
        {"WRITE TRACK PROFILE AQU\nQUIT\n", 0, "WRITE TRACK PROFILE - \\torvroot\\TP_MYP\\AQU.DAT was NOT WRITTEN"},
        {"SET S_WF_E1 5\nQUIT\n", 1, "SET FAILED - Track Profile - \\torvroot\\TP_MYP\\AQU.DAT, NOT WRITTEN"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tail);
        fresh();
        ASSERT_EQ(run("p", lead + "WRITE TRACK PROFILE AQU\nQUIT\n").status, 0);
        const std::string profile = home + "/TP_MYP/AQU.DAT";
        ASSERT_TRUE(testsupport::exists(profile));
        const std::string before = testsupport::readFile(profile);

        // b waits (SYSTEM CMD) until the test lets it go.
        const int b = startwaiting(lead, row.tail);
        ASSERT_GT(b, 0) << testsupport::readFile(home + "/../b.err");

        const RUN a = run("a", lead + "SET S_WF_E1 99\nSET S_WF_POWER 98\nQUIT\n");
        EXPECT_EQ(a.status, 0) << a.err;
        const std::string after = testsupport::readFile(profile);
        EXPECT_NE(after, before);

        const RUN bdone = letgo(b);
        EXPECT_EQ(bdone.status, row.status) << bdone.err << bdone.log;
        EXPECT_EQ(testsupport::readFile(profile), after);
        EXPECT_NE(bdone.log.find(row.logged), std::string::npos) << bdone.log;
        EXPECT_EQ(bdone.log.find("AQU.DAT was WRITTEN"), std::string::npos) << bdone.log;
        if (row.status != 0) {
            EXPECT_NE(bdone.log.find(kNewerProfile), std::string::npos) << bdone.log;
        }
    }
}

// The tip sheet's profile cut short: the lines that needed it fail naming
// it (no tip sheet logged generated), the notice is said once, and the cut
// file is never written over with the image of the race before.
TEST_F(ExitWrites, ACutProfileFailsTheLinesThatNeedItAndIsNeverWrittenOver) {
    const std::string profile = home + "/AQUDI.DAT";
    ASSERT_TRUE(testsupport::exists(profile));
    fs::resize_file(profile, 1000);
    const std::string cut = testsupport::readFile(profile);
    const RUN r = run("c", kTipsheetScript);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.log.find("HANDICAP FAILED - Track Profile - \\torvroot\\AQUDI.DAT is not 1895 bytes long"),
              std::string::npos)
        << r.log;
    EXPECT_EQ(r.log.find("generated"), std::string::npos) << r.log;
    const std::string notice = "AQUDI.DAT is not 1895 bytes long, NOT READ";
    EXPECT_EQ(r.err.find(notice), r.err.rfind(notice)) << r.err;
    EXPECT_EQ(testsupport::readFile(profile), cut);
}

// Each write of the tip sheet's track profile refused (a full disk): the
// line whose save failed fails, the failure said once on standard error;
// the exit's own save failing fails the run.
TEST_F(ExitWrites, ARefusedProfileSaveFailsItsLine) {
    const std::vector<std::string> targets = renames(kTipsheetScript);
    ASSERT_FALSE(targets.empty());
    int points = 0;
    for (size_t n = 1; n <= targets.size(); n++) {
        if (targets[n - 1] != "AQUDI.DAT") continue;
        points++;
        SCOPED_TRACE(testing::Message() << "rename " << n);
        fresh();
        const RUN r = run("x", kTipsheetScript, "error=ENOSPC:when=" + std::to_string(n));
        EXPECT_EQ(r.status, 1) << r.log << r.err;
        const std::string notice = "AQUDI.DAT, NOT WRITTEN: ";
        EXPECT_EQ(r.err.find(notice), r.err.rfind(notice)) << r.err;
        const bool failedline = r.log.find("FAILED - Track Profile - \\torvroot\\AQUDI.DAT, NOT WRITTEN") !=
                                std::string::npos;
        const bool failedexit = r.err.find("AQUDI.DAT was not saved") != std::string::npos;
        EXPECT_TRUE(failedline != failedexit) << r.log << r.err;
    }
    EXPECT_GT(points, 1);
}

// PROFILE writes the settings into the folder it leaves: a copy that
// cannot be written (a folder in its place) fails the line, naming it.
TEST_F(ExitWrites, AProfileFolderCopyThatCannotBeWrittenFailsTheLine) {
    fs::create_directories(home + "/TP_MYP/dbparms.fil");
    const RUN r = run("f", "PROFILE MYP\nPROFILE OTHER\nQUIT\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.log.find("PROFILE - \\torvroot\\TP_MYP\\dbparms.fil COULD NOT BE WRITTEN - "), std::string::npos)
        << r.log;
}

// Two exits at once, one slowed inside its writes of the settings and
// "cmselected" (after its cmselected, or before it deletes cmselected)
// while the other runs whole: the pair is one state, the choice of the run
// that ended last, and the next tip sheet is written.
TEST_F(ExitWrites, TwoExitsAtOnceLeaveTheLastOnesMethodChoiceWhole) {
    const struct {
        const char* what;
        const char* before;  // a plain run first ("" none)
        const char* slowed;  // the run slowed
        const char* call;    // at this call
        const char* file;    // on this file, the first such call after the one on cmselected
        const char* other;   // the run beside it
    } rows[] = {
        {"a custom method slowed after its cmselected", "", "STYLE METHOD = APR\nQUIT\n", "rename", "",
         "STYLE STANDARD\nQUIT\n"},
        {"the standard method slowed before it deletes cmselected", "STYLE METHOD = APR\nQUIT\n",
         "STYLE STANDARD\nQUIT\n", "unlink", "cmselected", "STYLE METHOD = CxOPV\nQUIT\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fresh();
        if (*row.before) {
            ASSERT_EQ(run("b", row.before).status, 0);
        }
        // Where the slowed run's call falls in a plain run of it.
        const std::string plain = home + "/../plain.txt";
        ASSERT_EQ(testsupport::runbounded(traced("s", row.slowed, "rename,unlink", "", plain), runoptions("s"),
                                          kRunLimitMs),
                  0);
        const std::vector<CALL> seen = calls(plain);
        size_t at = 0, nth = 0;  // the call's place among all calls seen, and among its own kind (from 1)
        bool pastcm = false;
        for (size_t i = 0; i < seen.size() && at == 0; i++) {
            if (seen[i].call == row.call && ++nth && (*row.file ? seen[i].file == row.file : pastcm)) at = i + 1;
            pastcm = pastcm || (seen[i].call == "rename" && seen[i].file == "cmselected");
        }
        ASSERT_GT(at, 0u) << testsupport::readFile(plain);

        fresh();
        if (*row.before) {
            ASSERT_EQ(run("b", row.before).status, 0);
        }
        const std::string trace = home + "/../slowed.txt";
        fs::remove(trace);
        const int slowed = platform::spawnProcess(
            traced("s", row.slowed, "rename,unlink",
                   std::string(row.call) + ":delay_enter=5000000:when=" + std::to_string(nth), trace),
            runoptions("s"));
        ASSERT_GT(slowed, 0);
        int status = -1;
        bool ended = false;
        for (int i = 0; i < 1200 && !ended && calls(trace).size() < at - 1; i++)
            ended = platform::waitProcess(slowed, 100, status);
        ASSERT_FALSE(ended) << testsupport::readFile(trace);
        const RUN other = run("o", row.other);
        const bool slowedlast = !platform::waitProcess(slowed, 0, status);
        if (slowedlast) {
            ASSERT_TRUE(platform::waitProcess(slowed, kRunLimitMs, status));
        }
        EXPECT_EQ(status, 0) << testsupport::readFile(home + "/../s.err");
        EXPECT_EQ(other.status, 0) << other.err;

        // The pair as one state, the last run's choice.
        const std::string& last = slowedlast ? row.slowed : row.other;
        const std::vector<std::string> f = settingsfields();
        ASSERT_GT(f.size(), 11u);
        const bool custom = last.find("STYLE METHOD = ") != std::string::npos;
        EXPECT_EQ(f[11], custom ? "2" : "1") << (slowedlast ? "the slowed run ended last" : "the other ended last");
        EXPECT_EQ(testsupport::exists(home + "/cmselected"), custom);
        if (custom) {
            const std::string name = last.substr(15, last.find('\n') - 15);
            EXPECT_EQ(testsupport::readFile(home + "/cmselected").substr(0, name.size()), name);
        }
        fs::remove_all(home + "/tipsheets");
        fs::create_directory(home + "/tipsheets");
        const RUN h = run("h", "HANDICAP RACE=1 TRACK=AQU DATE=20250105\nHANDICAP AQU TIPSHEET\nQUIT\n");
        EXPECT_EQ(h.status, 0) << h.err << h.log;
        EXPECT_NE(h.log.find(" generated"), std::string::npos) << h.log;
    }
}

// The field catalogue "dbmethod" cut in half (at an entry's end, and inside
// one): the custom method's fields it no longer holds are said, once each,
// and a cut inside an entry is said as such.
TEST_F(ExitWrites, ACutFieldCatalogueIsSaid) {
    const std::string script =
        "STYLE METHOD = APR\nHANDICAP RACE=1 TRACK=AQU DATE=20250105\nHANDICAP AQU TIPSHEET\nQUIT\n";
    const std::string catalogue = home + "/dbmethod";
    const std::string whole = testsupport::readFile(catalogue);
    ASSERT_EQ(whole.size() % 107, 0u);
    const std::string field = "FIELD NOT IN THE FIELD CATALOGUES...ITS CELLS SHOW ????: ";
    const RUN before = run("c", script);
    EXPECT_EQ(before.err.find(field), std::string::npos) << before.err;
    for (const size_t size : {whole.size() / 107 / 2 * 107, whole.size() / 2 - 9}) {
        SCOPED_TRACE(size);
        testsupport::writeFile(catalogue, whole.substr(0, size));
        const RUN r = run("c", script);
        const size_t first = r.err.find(field);
        ASSERT_NE(first, std::string::npos) << r.err;
        const std::string name = r.err.substr(first, r.err.find('\n', first) - first);
        EXPECT_EQ(r.err.find(name, first + 1), std::string::npos) << r.err;  // once
        EXPECT_EQ(r.err.find("FIELD CATALOGUE CUT SHORT...FIELDS PAST ITS END SHOW ????: dbmethod") !=
                      std::string::npos,
                  size % 107 != 0)
            << r.err;
    }
}

// A column file cut to nothing, cut short or longer than one record (a long
// tail, a text) is said as a missing one is, its cells shown "????", and
// never rated as a whole column.
TEST_F(ExitWrites, AnEmptyColumnFileIsSaidAndNotRatedAsWhole) {
    const std::string script =
        "STYLE METHOD = APR\nHANDICAP RACE=1 TRACK=AQU DATE=20250105\nHANDICAP AQU TIPSHEET\nQUIT\n";
    const std::string column = home + "/columns/C_FTRTG.COL";
    ASSERT_TRUE(testsupport::exists(column));
    const std::string whole = testsupport::readFile(column);
    std::string missing;  // the tip sheet with no column file
    for (const char* how : {"missing", "empty", "cut", "a long tail", "a long text"}) {
        SCOPED_TRACE(how);
        fs::remove(column);
        if (std::string(how) == "empty") testsupport::writeFile(column, "");
        if (std::string(how) == "cut") testsupport::writeFile(column, whole.substr(0, whole.size() / 2));
        if (std::string(how) == "a long tail") testsupport::writeFile(column, whole + std::string(1 << 20, 'x'));
        if (std::string(how) == "a long text") {
            std::string text;
            for (int line = 0; line < 10000; line++) text += "FTRTG " + std::to_string(line) + "\n";
            testsupport::writeFile(column, text);
        }
        fs::remove_all(home + "/tipsheets");
        fs::create_directory(home + "/tipsheets");
        const RUN r = run("c", script);
        EXPECT_NE(r.err.find("...ITS CELLS SHOW ????: columns\\C_FTRTG.COL"), std::string::npos) << r.err;
        const std::vector<std::string> sheets = files(home + "/tipsheets");
        ASSERT_EQ(sheets.size(), 1u) << r.log;
        const std::string sheet = testsupport::readFile(home + "/tipsheets/" + sheets[0]);
        if (missing.empty()) missing = sheet;
        EXPECT_TRUE(testsupport::sametext(missing, sheet));
    }
    testsupport::writeFile(column, whole);
}

} // namespace
