// The script interpreter: golden logs of the fixture scripts, the choice of
// the command for a line, the names of script and log, the runner's start
// and end, and a click during a command.
//
// Golden files: tests/golden/script/NAME.res is the log that runscript
// writes for tests/fixtures/script/NAME.SCRIPT; NAME.calls lists what the
// script asked of the rest of the program (in order) and the settings after
// it. After a deliberate change, regenerate them with
//
//     TORVANE_REGEN_GOLDEN=1 build/bin/test_shell_script
//
// and read the differences before committing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "builder/method.h"
#include "engine/calcjob.h"
#include "engine/charterrors.h"
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/longjob.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "import/cards/history.h"
#include "import/convertimports.h"
#include "import/importstate.h"
#include "online/hooks.h"
#include "online/servers.h"
#include "online/services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "reports/exports.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "shell/jobdisplay.h"
#include "shell/launcher.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "shell/script/simulcast.h"
#include "shell/startup.h"
#include "shell/wiring.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "tests/store/setholder.h"
#include "tests/support/testsupport.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"

namespace {

std::vector<std::string> calls;  // what the script asked for, in order

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 0x20);
    return text;
}

void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
    char text[300];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    calls.emplace_back(text);
}

const char* priorityname(platform::Priority p) {
    switch (p) {
    case platform::Priority::Low: return "low";
    case platform::Priority::Normal: return "normal";
    case platform::Priority::High: return "high";
    case platform::Priority::Highest: return "highest";
    }
    return "?";
}

// Recorders in place of the operations the commands start.
shell::SCRIPTCALLS recorders() {
    shell::SCRIPTCALLS c;
    c.convertimports = [](int16_t request) {
        record("convertimports(%d) batch %d conversion mode %d", request, platform::batchflag,
               store::racedb.rebuilt);
        return 1;
    };
    c.filechartpages = [] { record("filechartpages"); };
    c.cutchartpages = [](const char* from, const char* to, int keep) {
        record("cutchartpages(%s, %s, %d)", from, to, keep);
    };
    c.writemonthhistory = [](char* track, int month, int year) {
        record("writemonthhistory(%s, %d, %d)", track, month, year);
    };
    c.downloaddata = [](int mode) {
        record("downloaddata(%d)", mode);
        return 1;
    };
    c.buildjocktrainer = [] { record("buildjocktrainer"); };
    c.recalcentries = [] { record("recalcentries"); };
    c.exportoutings = [] {
        record("exportoutings track \"%s\" all tracks %d", engine::racestate.track,
               engine::displays.alltracks);
        return 1;  // the export made (reports::kExportDone)
    };
    c.exportalltracks = [](int n) {
        record("exportalltracks(%d)", n);
        return true;
    };
    c.exportraceratings = [](int n) {
        record("exportraceratings(%d)", n);
        return true;
    };
    c.exportefficiency = [](int n) {
        record("exportefficiency(%d)", n);
        return true;
    };
    c.exportjocktrainer = [] {
        record("exportjocktrainer");
        return reports::EXPORTRESULT{};
    };
    c.listracecards = [] {
        record("listracecards track \"%s\" all tracks %d", engine::racestate.track,
               engine::displays.alltracks);
        return true;
    };
    c.selvannamenu = [](int code) {
        record("selvannamenu(%d) file \"%s\"", code, reports::selvanna.tipsheetfile.c_str());
        return 0;
    };
    c.exportchartdata = [] {
        record("exportchartdata");
        return 0;
    };
    c.settuneoption = [](std::string_view line, std::FILE*) {
        record("settuneoption(%.*s)", int(line.size() - 1), line.data());
        return std::string();
    };
    c.simulcasttipsheet = [](int mode, int option) {
        record("simulcasttipsheet(%d, %d)", mode, option);
    };
    c.setpriority = [](platform::Priority p) {
        record("setpriority(%s)", priorityname(p));
        return true;
    };
    c.minimise = [] { record("minimise"); };
    c.hostmode = [] { record("hostmode"); };
    return c;
}

// The progress form a command shows, and the last text it put there.
std::string laststep;
void flushstep() {
    if (!laststep.empty()) record("last shown: %s", laststep.c_str());
    laststep.clear();
}
void recordform(const char* name) {
    flushstep();
    record("form %s", name);
}
void recordstep(int, const char* text) { laststep = text; }

// Runs of three or more history writes as the first, a count and the last.
std::string callstext() {
    flushstep();
    std::string out;
    auto name = [](const std::string& s) { return s.substr(0, s.find('(')); };
    for (size_t i = 0; i < calls.size();) {
        size_t j = i + 1;
        while (j < calls.size() && name(calls[j]) == name(calls[i])) j++;
        if (j - i >= 3 && name(calls[i]) == "writemonthhistory") {
            out += calls[i] + "\n  ... " + std::to_string(j - i) + " calls in all ...\n" +
                   calls[j - 1] + "\n";
        } else {
            for (size_t k = i; k < j; k++) out += calls[k] + "\n";
        }
        i = j;
    }
    return out;
}

// The settings the commands change, after the script.
std::string statetext(const testsupport::TempHome& home) {
    std::ostringstream s;
    const engine::CULLINGSTATE& cu = engine::culling;
    float weights[7];
    std::memcpy(weights, engine::tuning.profile.weight, sizeof weights);
    s << "batch " << int(platform::batchflag) << ", lastpick " << int(screen::winshell.mousecode)
      << ", culling statement " << int(engine::cardstate.printculling) << ", logging off "
      << int(shell::scriptstate.loggingoff) << ", depth " << shell::scriptstate.depth << "\n";
    s << "sound " << int(screen::winshell.soundon) << ", card sort "
      << engine::cardstate.sortcolumn << ", report sort " << builder::methodstate.reportsort
      << "\n";
    s << "culling columns";
    for (uint8_t c : cu.cullingcolumns) s << " " << int(c);
    s << "\nwager log " << int(tuning::tunestate.wagerlog) << " display "
      << int(tuning::tunestate.wagerlogdisplay) << ", date order "
      << int(tuning::tunestate.dateorder) << "\n";
    s << "paryears";
    for (int32_t y : engine::calcjob.paryears) s << " " << y;
    s << "\nconversion mode " << store::racedb.rebuilt << ", download source "
      << int(online::onlinestate.makerhost) << "\n";
    const importer::IMPORTSTATE& im = importer::importstate;
    s << "build programs " << int(im.buildprograms) << ", build charts " << int(im.buildcharts)
      << ", plotvanes " << int(im.plotvanes) << ", no entries " << int(im.noentries) << "\n";
    s << "track \"" << engine::racestate.track << "\", all tracks "
      << int(engine::displays.alltracks) << ", tip sheet \"" << reports::selvanna.tipsheetfile
      << "\" " << int(reports::selvanna.preset) << ", simulcast " << int(shell::simulcast.flag)
      << "\n";
    s << "weights";
    for (float w : weights) s << " " << w;
    s << "\npast-performance options set:";
    for (size_t i = 0; i < sizeof engine::ppstate.current.option; i++)
        if (engine::ppstate.current.option[i]) s << " " << i << "=" << int(engine::ppstate.current.option[i]);
    s << "\n";
    if (testsupport::exists(home / "SysOut.txt"))
        s << "SysOut.txt: " << testsupport::readFile(home / "SysOut.txt");
    return s.str();
}

// Every setting a script may touch, fresh; the IF settings as the fixtures
// expect them (surface 1, distance 0, grade 2).
void resetstate() {
    shell::scriptstate = shell::SCRIPTSTATE{};
    shell::scriptcalls = recorders();
    shell::simulcast = shell::SIMULCASTSTATE{};
    tuning::scriptruns = tuning::SCRIPTRUNS{};
    tuning::tunestate = tuning::TUNESTATE{};
    tuning::tunestate.surfacefilter = 1;
    tuning::tunestate.distancefilter = 0;
    tuning::tunestate.gradefilter = 2;
    engine::culling = engine::CULLINGSTATE{};
    engine::cardstate = engine::CARDSTATE{};
    engine::tuning = engine::TUNINGSTATE{};
    engine::ppstate = engine::PPSTATE{};
    engine::calcjob = engine::CALCJOB{};
    engine::calccalls.updateclassratings = [] {
        record("updateclassratings");
        return 1;
    };
    engine::calccalls.updateraceratings = [](int mode) { record("updateraceratings(%d)", mode); };
    engine::calccalls.updateoutingratings = [] { record("updateoutingratings"); };
    engine::resetracestate();
    engine::displays.alltracks = 0;
    builder::methodstate = builder::METHODSTATE{};
    importer::resetimportstate();
    online::onlinestate = online::ONLINESTATE{};
    reports::selvanna = reports::SELVANNASTATE{};
    screen::winshell = screen::WINSHELL{};
    store::racedb.rebuilt = 0;
    platform::nullwindow::reset();
    engine::longjob = engine::LONGJOBDISPLAY{};
    calls.clear();
    laststep.clear();
}

class Script : public ::testing::Test {
protected:
    testsupport::TempHome home;
    platform::TestClock clock{1685577600};  // 2023-06-01

    void SetUp() override {
        platform::setClock(&clock);
        resetstate();
        platform::batchflag = 1;  // as runscriptfile sets it
        for (const char* f : {"CHILD.SCRIPT", "SELF.SCRIPT"})
            testsupport::writeFile(home / f, fixture(f));
    }
    void TearDown() override {
        platform::batchflag = 0;
        store::closedatabases();
        engine::closechartlog();
        engine::calccalls = engine::CALCCALLS{};
        engine::longjob = engine::LONGJOBDISPLAY{};
        screen::services.runprogram = nullptr;
        shell::scriptcalls = shell::SCRIPTCALLS{};
        platform::setClock(nullptr);
    }

    static std::string fixture(const std::string& name) {
        return testsupport::readFile(std::string(TORVANE_SOURCE_DIR) + "/tests/fixtures/script/" +
                                     name);
    }

    // Runs a script text through runscript with a log, as runscriptfile
    // does; returns the log.
    std::string run(const std::string& text) {
        testsupport::writeFile(home / "RUN.SCRIPT", text);
        std::FILE* script = std::fopen((home / "RUN.SCRIPT").c_str(), "r");
        std::FILE* log = std::fopen((home / "RUN.res").c_str(), "w");
        EXPECT_TRUE(script && log);
        shell::scriptstate.scriptlog = log;
        shell::runscript(script, log);
        shell::scriptstate.scriptlog = nullptr;
        std::fclose(script);
        std::fclose(log);
        return testsupport::readFile(home / "RUN.res");
    }

    // A script, the log it must write and the commands of it that fail.
    struct LOGCASE {
        std::string script, log;
        int failed;
    };
    // Runs each script on fresh settings in batch mode (as runscriptfile
    // sets it), against its log and its count of failed commands.
    void expectlogs(const std::vector<LOGCASE>& cases) {
        for (const LOGCASE& c : cases) {
            SCOPED_TRACE(c.script.substr(0, 80));
            resetstate();
            platform::batchflag = 1;
            EXPECT_EQ(run(c.script), c.log);
            EXPECT_EQ(shell::scriptstate.failedcommands, c.failed);
        }
    }

    void golden(const std::string& name, const std::string& text) {
        const std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/script/" + name;
        if (std::getenv("TORVANE_REGEN_GOLDEN")) testsupport::writeFile(path, text);
        ASSERT_TRUE(testsupport::exists(path)) << path << " missing: regenerate it";
        EXPECT_TRUE(testsupport::sametext(testsupport::readFile(path), text))
            << name << " differs from the build";
    }
};

// ---- Golden logs ----------------------------------------------------------------------

// Each fixture script: its log, and what it asked for and left set.
TEST_F(Script, FixtureScriptsGiveTheirGoldenLogs) {
    // The calculated-data commands run for real, on an empty database set.
    ASSERT_EQ(store::opendatabases(1), 1);
    for (const std::string name :
         {"COMMANDS", "FLOW", "REPEAT", "STOP", "SELF", "LINES", "HISTORY"}) {
        SCOPED_TRACE(name);
        resetstate();
        platform::batchflag = 1;
        // The history export's progress form; the calculated-data passes
        // show theirs to nobody.
        if (name == "HISTORY") {
            engine::longjob.form = recordform;
            engine::longjob.step = recordstep;
        }
        const std::string log = run(fixture(name + ".SCRIPT"));
        golden(name + ".res", log);
        golden(name + ".calls", "---- calls\n" + callstext() + "---- settings\n" + statetext(home));
        std::remove((home / "SysOut.txt").c_str());
    }
}

// ---- Choosing the command ------------------------------------------------------------------

TEST(ScriptChoice, LineToCommand) {
    const struct {
        const char* line;
        const char* command;  // the entry's first keyword; "" none
    } cases[] = {
        {"RUN NIGHTLY.SCRIPT", "RUN "},
        {"RUNNING", ""},
        {"BEEPER OFF", "BEEPER "},
        {"BEEPEROFF", ""},
        {"EXPORT TO HISTORY 2009", "EXPORT TO HISTORY"},
        {"EXPORT TO MONTHLY HISTORY 2010", "EXPORT TO MONTHLY HISTORY"},
        {"CLEAR ALL CULLING COLUMNS", "CLEAR ALL CULLING COLUMNS"},
        {"* SET nothing: a comment", "*"},
        {"A COMMENT - SET NOTHING", "COMMENT -"},
        {"CREATE PARS USING YEARS 2010", "CREATE PARS USING YEARS"},
        {"CREATE PARSLEY", "CREATE PARS"},
        {"CREATE EFFICIENCY USING YEARS 2010", "CREATE EFFICIENCY USING YEARS"},
        {"SET FWDREV 1", "SET FWD "},
        {"SET FWD 1", "SET FWD "},
        {"SET FWDX", "SET"},
        // A line holding SET anywhere that nothing before took is a setting.
        {"RESET THE WAGERS", "SET"},
        {"ASSET", "SET"},
        {"DIST SPRINT UPSET", "SET"},
        {"SET S_WF_E 50", "SET"},
        {"INITIALIZE STANDARD", "INITIALIZE"},
        {"DOWNLOAD DATA", "DOWNLOAD DATA"},
        {"CONVERT ALL", "CONVERT ALL"},
        {"CONVERTED", "CONVERT"},
        // STOP or QUIT anywhere ends the script, TUNE lines included.
        {"TUNE METHOD=STOPPER", "STOP"},
        {"BACKTEST QUITE OFTEN", "STOP"},
        {"SUPERTUNE", "TUNE"},
        {"HANDICAP AQU TOMORROW", "HANDICAP"},
        {"SUPERHANDICAP AQU", "SUPERHANDICAP"},
        {"WAGERS COST EXACTA 2", "WAGERS COST"},
        {"WAGER 1/2", "WAGER"},
        {"READ SPECIFIC TRACK PROFILE X.DAT", "READ SPECIFIC TRACK PROFILE"},
        {"READ TRACK PROFILE DIRT", "READ TRACK PROFILE"},
        {"WRITE TRACK PROFILE DIRT", "WRITE TRACK PROFILE"},
        {"PROFILE NIGHT", "PROFILE"},
        {"SELECT TRACK AQU", "SELECT TRACK"},
        {"GO TO END", "GO TO"},
        {"PLEASE GOTO END", "GO TO"},
        {"GOTO END", "GO TO"},
        {"SYSTEM CMD ECHO HI", "SYSTEM CMD"},
        {"SYSTEM CMD RESET", "SET"},
        {"SYSTEM CMD \"stop\"", "SYSTEM CMD"},
        {"CREATE A RACE CARD LIST AQU", "CREATE A RACE CARD LIST"},
        {"EXPORT TIPSHEET TO CSV AQU TODAY", "EXPORT TIPSHEET TO CSV"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        size_t at = 0;
        const int n = shell::findcommand(shell::normaliseline(c.line), at);
        EXPECT_EQ(std::string(shell::commandkeyword(n)), c.command);
    }
}

TEST(ScriptChoice, NormalisedLines) {
    const struct {
        std::string raw, text;
    } cases[] = {
        {"", "\n"},
        {"      ", "\n"},
        {"run a.script", "RUN A.SCRIPT\n"},
        {"set x \"Keep Me\" y", "SET X \"Keep Me\" Y\n"},
        {"tipper \"My Picks.csv", "TIPPER \"My Picks.csv\n"},
        // Only a-z change: braces, bar, tilde and bytes above 127 stay.
        {"{a|b~} caf\xe9\xff", "{A|B~} CAF\xe9\xff\n"},
        {"trail  \t ", "TRAIL  \t\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::normaliseline(c.raw), c.text) << c.raw;
    EXPECT_EQ(shell::upperletters("later: \"q\" {x}"), "LATER: \"Q\" {X}");
}

TEST(ScriptChoice, FirstLineOptions) {
    using P = shell::SCRIPTPRIORITY;
    const struct {
        const char* raw;
        P priority;
        bool minimise;
    } cases[] = {
        {"* nightly", P::None, false},
        {"* high priority", P::High, false},
        {"* LOW PRIORITY MINIMIZE", P::Low, true},
        {"* realtime priority", P::Realtime, false},
        {"* Normal Priority minimize", P::None, true},  // mixed case is neither form
        {"* normal priority low priority", P::Low, false},  // in the order of the options
    };
    for (const auto& c : cases) {
        const shell::FIRSTLINE f = shell::firstlineoptions(c.raw);
        EXPECT_EQ(f.priority, c.priority) << c.raw;
        EXPECT_EQ(f.minimise, c.minimise) << c.raw;
    }
}

TEST(ScriptNames, LogAndScriptNames) {
    const struct {
        const char* given;
        const char* script;
        const char* log;
    } cases[] = {
        {"daily.SCRIPT", "daily.SCRIPT", "daily.res"},
        {"daily.txt", "daily.SCRIPT", "daily.res"},
        {"night", "night", "night.res"},
        {"a.b.script", "a.SCRIPT", "a.res"},
        // A '.' in a folder name is never the extension.
        {"\\torvroot\\my.scripts\\run.script", "\\torvroot\\my.scripts\\run.SCRIPT",
         "\\torvroot\\my.scripts\\run.res"},
        {"/tmp/x.y/night", "/tmp/x.y/night", "/tmp/x.y/night.res"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::scriptfilename(c.given), c.script) << c.given;
        EXPECT_EQ(shell::scriptlogname(shell::scriptfilename(c.given)), c.log) << c.given;
    }
}

// ---- The runner ----------------------------------------------------------------------------

std::vector<std::string> launches;

class Runner : public Script {
protected:
    void SetUp() override {
        Script::SetUp();
        platform::batchflag = 0;
        launches.clear();
        screen::services.runprogram = [](bool wait, bool, std::string_view program,
                                         std::string_view arg) {
            launches.push_back(std::string(program) + " " + std::string(arg) +
                               (wait ? " (wait)" : ""));
        };
    }
};

// A name without '.' opens the bare name and logs into it with ".res";
// the best run of kind 1 closes the log; the log opens in the editor (on a
// display; headless only a run that failed opens it).
TEST_F(Runner, BareNameLogsBesideItAndTheBestRunClosesTheLog) {
    shell::launcher.simulatedisplay = true;
    testsupport::writeFile(home / "night", "SET FWD 1\n");
    tuning::scriptruns.bestrun.kind = tuning::kBestStandard;
    tuning::scriptruns.bestrun.run = 4;
    tuning::scriptruns.bestrun.target = 31.5f;
    std::strcpy(tuning::scriptruns.bestrun.description, "AQUDI.DAT");
    shell::runscriptfile("night");
    EXPECT_EQ(testsupport::readFile(home / "night.res"),
              "SET FWD 1\n\n\nBEST METHOD - RUN 4 STANDARD AQUDI.DAT - TARGET VALUE 31.500000\n");
    EXPECT_EQ(platform::batchflag, 1);  // the caller clears it
    EXPECT_EQ(launches, std::vector<std::string>{"notepad.exe night.res"});

    // A method file's best run names the method; RUN resets the best run.
    tuning::scriptruns.bestrun.kind = tuning::kBestMethodFile;
    std::strcpy(builder::methodstate.method.name, "APR");
    testsupport::writeFile(home / "night", "RUN CHILD.SCRIPT\n");
    shell::runscriptfile("night");
    EXPECT_EQ(tuning::scriptruns.bestrun.kind, tuning::kBestNone);
    shell::launcher.simulatedisplay = false;
}

TEST_F(Runner, MethodFileBestRunAndNoEditorWhenLoggingIsOff) {
    testsupport::writeFile(home / "night.SCRIPT", "TURN OFF SCRIPTING RESULTS LOGGING\n");
    tuning::scriptruns.bestrun.kind = tuning::kBestMethodFile;
    tuning::scriptruns.bestrun.run = 2;
    tuning::scriptruns.bestrun.target = 1;
    std::strcpy(tuning::scriptruns.bestrun.description, "APRAQU.DAT");
    std::strcpy(builder::methodstate.method.name, "APR");
    shell::runscriptfile("night.whatever");
    EXPECT_EQ(testsupport::readFile(home / "night.res"),
              "\nBEST METHOD - RUN 2 APR APRAQU.DAT - TARGET VALUE 1.000000\n");
    EXPECT_TRUE(launches.empty());

    // Nor while the simulcast tip sheet runs.
    shell::scriptstate.loggingoff = 0;
    shell::simulcast.flag = 2;
    shell::runscriptfile("night.SCRIPT");
    EXPECT_TRUE(launches.empty());
}

// Scripts run for the remote client through the online hook: the log is
// never opened in the editor and batch mode is cleared after; a script the
// host wrote refuses SYSTEM CMD, in the scripts it starts too, and so does
// the user's own script unless "servers.txt" holds HOSTSYSTEMCMD=yes.
std::vector<std::string> spawned;
TEST_F(Runner, HostRunsOpenNoEditorAndRunNoSystemCommandUnlessTheUserAllows) {
    const auto recorder = screen::services.runprogram;
    shell::installhooks();
    screen::services.runprogram = recorder;
    ASSERT_TRUE(online::onlinehooks.runhostscript);
    shell::scriptcalls.spawnprocess = [](const std::vector<std::string>& argv, const platform::SpawnOptions&) {
        spawned.push_back(argv.back());
        return platform::spawnProcess({"/bin/sh", "-c", "exit 0"}, {});
    };
    testsupport::writeFile(home / "OWN.SCRIPT", "SYSTEM CMD echo own\n");
    testsupport::writeFile(home / "ZEZaz.script", "SYSTEM CMD echo written\nRUN OWN.SCRIPT\n");
    const struct {
        const char* script;
        bool written;
        const char* servers;
        bool ran;
        std::vector<std::string> spawned;
    } cases[] = {
        {"OWN.SCRIPT", false, "", false, {}},
        {"OWN.SCRIPT", false, "HOSTSYSTEMCMD=no\n", false, {}},
        {"OWN.SCRIPT", false, "HOSTSYSTEMCMD=yes\n", true, {"echo own"}},
        {"ZEZaz.script", true, "HOSTSYSTEMCMD=yes\n", false, {}},
        {"ZEZaz.script", false, "HOSTSYSTEMCMD=YES\n", true, {"echo written", "echo own"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.script) + (c.written ? " written " : " ") + c.servers);
        testsupport::writeFile(home / "servers.txt", c.servers);
        online::reloadservers();
        spawned.clear();
        launches.clear();
        platform::batchflag = 0;
        EXPECT_EQ(online::onlinehooks.runhostscript(c.script, c.written), c.ran);
        EXPECT_EQ(spawned, c.spawned);
        EXPECT_TRUE(launches.empty());
        EXPECT_EQ(platform::batchflag, 0);
        EXPECT_EQ(shell::scriptstate.nosystem, 0);
        EXPECT_EQ(shell::scriptstate.hosted, 0);
    }
    std::filesystem::remove(home / "servers.txt");
    online::reloadservers();
    spawned.clear();
    shell::runscriptfile("ZEZaz.script", shell::SCRIPTFROM::HostWritten);
    const std::string log = testsupport::readFile(home / "ZEZaz.res");
    EXPECT_NE(log.find(std::string("echo written\n") + shell::kSystemRefused), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("echo own\n") + shell::kSystemRefused), std::string::npos) << log;
    EXPECT_TRUE(spawned.empty());
}

// A script that cannot be opened is passed over: no log, no batch mode.
TEST_F(Runner, MissingScriptIsPassedOver) {
    shell::runscriptfile("absent.SCRIPT");
    EXPECT_FALSE(testsupport::exists(home / "absent.res"));
    EXPECT_EQ(platform::batchflag, 0);
    EXPECT_TRUE(launches.empty());
}

// A log that cannot be created: the script runs all the same, and the
// failure is told on the status line and, with the log's real path, on
// standard error.
TEST_F(Runner, LogThatCannotBeCreatedLeavesTheRunGoing) {
    testsupport::writeFile(home / "night.SCRIPT", "SET FWD 1\nRUN CHILD.SCRIPT\n");
    ASSERT_TRUE(platform::makeFolder("\\torvroot\\night.res"));
    testing::internal::CaptureStderr();
    shell::runscriptfile("night.SCRIPT");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string real = std::filesystem::current_path() / "night.res";
    EXPECT_NE(err.find("SCRIPT LOG " + real + " COULD NOT BE CREATED"), std::string::npos) << err;
    EXPECT_EQ(screen::forms.notice.rfind("SCRIPT LOG night.res COULD NOT BE CREATED", 0), 0u) << screen::forms.notice;
    EXPECT_EQ(tuning::tunestate.dateorder, 1);
    EXPECT_TRUE(launches.empty());
}

// CONVERT REBUILD says what the set holds after it and what it passed over,
// and fails when it left fewer races than the set held.
TEST_F(Script, ARebuildSaysWhatTheSetHoldsAndFailsWhenItHoldsFewerRaces) {
    auto putraces = [](int n) {
        for (int i = 1; i <= n; i++) {
            store::RACE r{};
            store::makeracekey(r.header.key, "AQU", "20251228", i);
            r.animal[0].name[0] = 'A';
            ASSERT_GT(store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof r, r.header.key, &r, 1), 0);
        }
    };
    ASSERT_EQ(store::opendatabases(1), 1);
    putraces(3);
    testsupport::writeFile(home / "badfiles/GP12312025.DRF", "cut card");
    static int keep;
    shell::scriptcalls.convertimports = [](int16_t) {
        store::closedatabases();
        store::deletedatabases();
        store::createdatabases();
        EXPECT_EQ(store::opendatabases(1), 1);
        for (int i = 1; i <= keep; i++) {
            store::RACE r{};
            store::makeracekey(r.header.key, "AQU", "20251228", i);
            store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof r, r.header.key, &r, 1);
        }
        return 1;
    };
    keep = 3;
    std::string log = run("CONVERT REBUILD\n");
    EXPECT_NE(log.find("Convert using REBUILD Option\nThe set holds 3 races, 0 outings, 0 workouts after the rebuild\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("Passed over by the rebuild: 1 files set aside in \\torvroot\\badfiles: GP12312025.DRF\n"),
              std::string::npos) << log;
    EXPECT_EQ(log.find("THE REBUILD LEFT"), std::string::npos) << log;

    keep = 1;
    log = run("CONVERT REBUILD\n");
    EXPECT_NE(log.find("The set holds 1 races, 0 outings, 0 workouts after the rebuild\n"), std::string::npos) << log;
    EXPECT_NE(log.find("THE REBUILD LEFT 1 RACES OF THE 3 THE SET HELD BEFORE IT"), std::string::npos) << log;
}

// A rebuild that put the old set back, or met a cut history file, fails its
// line saying so; one that replaced a damaged set says it.
TEST_F(Script, ARebuildThatKeptTheSetOrMetACutHistoryFails) {
    ASSERT_EQ(store::opendatabases(1), 1);
    static importer::REBUILDRESULT give;
    shell::scriptcalls.convertimports = [](int16_t) {
        importer::lastrebuild = give;
        return 1;
    };
    give = importer::REBUILDRESULT{};
    give.keptold = true;
    give.before = {3, 5, 6};
    give.after = {0, 0, 0};
    give.resultsbefore = 1;
    give.resultsafter = 0;
    give.histories = {"history file \\torvroot\\importeddata\\R202512.AQU is cut short"};
    shell::scriptstate.failedcommands = 0;
    std::string log = run("CONVERT REBUILD\n");
    EXPECT_NE(log.find("THE REBUILD GAVE 0 RACES (0 WITH A RESULT), 0 OUTINGS, 0 WORKOUTS OF THE 3 (1), 5, 6 THE SET "
                       "HELD: THE SET WAS KEPT AS IT WAS\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("THE REBUILD MET A CUT OR MISSING HISTORY FILE: history file "
                       "\\torvroot\\importeddata\\R202512.AQU is cut short\n"),
              std::string::npos) << log;
    EXPECT_EQ(shell::scriptstate.failedcommands, 2);

    give = importer::REBUILDRESULT{};
    give.damagedbefore = true;
    log = run("CONVERT REBUILD\n");
    EXPECT_NE(log.find("The rebuild replaced the damaged set with a sound one\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("FAILED"), std::string::npos) << log;
}

// Another process holds the databases when a script imports: the import
// run ends with its result, the log says why, every level of the script
// ends, and the program's exit runs once, from the runner at the script's end.
TEST_F(Runner, HeldDatabasesEndTheScriptAndThenTheProgram) {
    testsupport::writeFile(home / "night.SCRIPT", "RUN HOLD.SCRIPT\nSET FWD 1\n");
    testsupport::writeFile(home / "HOLD.SCRIPT", "CONVERT UPDATE\nSET FWD 2\n");
    static int exits;
    static int result;
    exits = 0;
    result = 0;
    shell::scriptcalls.convertimports = [](int16_t request) {
        result = importer::convertimports(request);
        return result;
    };
    const auto keptexit = screen::services.exitprogram;
    screen::services.exitprogram = [] { exits++; };
    store::closedatabases();
    storetest::SetHolder holder;
    ASSERT_TRUE(holder.start());
    testing::internal::CaptureStderr();
    shell::runscriptfile("night.SCRIPT");
    const std::string err = testing::internal::GetCapturedStderr();
    holder.finish();
    screen::services.exitprogram = keptexit;

    EXPECT_EQ(result, importer::kImportHeld);
    EXPECT_EQ(testsupport::readFile(home / "night.res"),
              "\nRUNNING Scriptfile HOLD.SCRIPT\n\n" + std::string(store::kLockMessage) + "\n");
    EXPECT_NE(err.find(store::kLockMessage), std::string::npos) << err;
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(screen::exitstatus, 1);
    EXPECT_TRUE(launches.empty());
    EXPECT_EQ(shell::scriptstate.depth, 0);
    screen::exitstatus = 0;
}

// Another process holds the databases when a command opens them and no user
// can answer: the wait gives up after its bound without ending the program,
// the open fails saying why and leaves the set closed, and the program's exit
// runs once, from the shell's command.
TEST_F(Runner, AWaitGivenUpFailsTheOpenAndTheShellEndsTheProgram) {
    static int exits;
    exits = 0;
    const auto keptexit = screen::services.exitprogram;
    screen::services.exitprogram = [] { exits++; };
    store::lockwaithook = shell::lockwait;
    store::closedatabases();
    storetest::SetHolder holder;
    ASSERT_TRUE(holder.start());
    testing::internal::CaptureStderr();

    const int opened = store::opendatabases(1);
    const bool held = store::racedb.held;
    const std::string why = store::racedb.lasterror;
    const bool closed = store::racedb.races < 0 && store::racedb.raceskey == store::kNoCursor;
    const int64_t waited = clock.sleptMs;
    const int exitsafterwait = exits;
    const bool commandopened = shell::opensetforcommand(1);

    const std::string err = testing::internal::GetCapturedStderr();
    holder.finish();
    store::lockwaithook = nullptr;
    screen::services.exitprogram = keptexit;

    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(held);
    EXPECT_EQ(why, store::kHeldError);
    EXPECT_TRUE(closed);
    EXPECT_EQ(waited, int64_t(shell::kHeadlessLockWaitSeconds) * 1000);
    EXPECT_EQ(exitsafterwait, 0);
    EXPECT_FALSE(commandopened);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(screen::exitstatus, 1);
    EXPECT_NE(err.find(std::string(store::kLockMessage) + " (gave up after " +
                       std::to_string(shell::kHeadlessLockWaitSeconds) + " seconds)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(store::kHeldError), std::string::npos) << err;
    screen::exitstatus = 0;
}

// ---- A click during a command -------------------------------------------------------------

// A long job posts a click and keeps draining the input afterwards (as the
// long-job display does between steps): the script stops after that line,
// and a script started by RUN returns to its caller, which goes on.
TEST_F(Script, ClickDuringACommandStopsTheScriptAfterIt) {
    shell::installjobdisplay();
    shell::scriptcalls.buildjocktrainer = [] {
        record("buildjocktrainer");
        platform::nullwindow::post({platform::kMsgLButtonDown, 0, platform::packPoint(5, 5)});
        for (int step = 0; step < 3; step++) engine::jobprogress("%d", step);
    };
    testsupport::writeFile(home / "CLICK.SCRIPT",
                           "BUILD JOCKEY AND TRAINER DATABASE\nSET NOENTRIES 1\n");
    EXPECT_EQ(run("RUN CLICK.SCRIPT\nSET FWD 1\nBUILD JOCKEY AND TRAINER DATABASE\nSET "
                  "BUILDRACECHARTS 1\n"),
              "\nRUNNING Scriptfile CLICK.SCRIPT\n\n"
              "BUILD JOCKEY AND TRAINER DATABASE COMPLETED\n"
              "SET FWD 1\n\n"
              "BUILD JOCKEY AND TRAINER DATABASE COMPLETED\n");
    EXPECT_EQ(importer::importstate.noentries, 0);
    EXPECT_EQ(tuning::tunestate.dateorder, 1);
    EXPECT_EQ(importer::importstate.buildcharts, 0);
    EXPECT_EQ(screen::winshell.mousecode, 0);
    EXPECT_EQ(calls.size(), 2u);
}

// A job that ends on an error (a file it could not write, databases it
// could not hold) fails its command with the job's reason, and its "done"
// line is not written; a job that ran logs that line as before.
TEST_F(Script, AJobThatFailsFailsItsCommand) {
    shell::scriptcalls.buildjocktrainer = [] {
        engine::calcjob.lasterror = "cannot open the race databases: held";
    };
    shell::scriptcalls.recalcentries = [] {};
    // The pars file cannot be written where a folder of its name stands.
    std::filesystem::create_directory(home / "alltracksdata.fil");
    shell::scriptstate.failedcommands = 0;
    const std::string log = run("BUILD JOCKEY AND TRAINER DATABASE\nRE-CALCULATE ENTRIES DATA\nCREATE PARS\n");
    EXPECT_NE(log.find("BUILD JOCKEY AND TRAINER DATABASE FAILED - cannot open the race databases: held\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("BUILD JOCKEY AND TRAINER DATABASE COMPLETED"), std::string::npos) << log;
    EXPECT_NE(log.find("ENTRIES DATA HAS BEEN RE-CALCULATED\n"), std::string::npos) << log;
    EXPECT_NE(log.find("CREATE PARS FAILED - "), std::string::npos) << log;
    EXPECT_EQ(log.find("Created Pars"), std::string::npos) << log;
    EXPECT_EQ(shell::scriptstate.failedcommands, 2);
}

// A line that no command takes is logged and counted as a failed command,
// in the run of the script or after a GO TO; blank lines, comments, the
// first line's options and the labels the script's GO TO lines name are not.
TEST_F(Script, UnknownLinesAreLoggedAndCounted) {
    expectlogs({
        {"FROBNICATE THE HORSES\nSET FWD 1\n", "UNKNOWN COMMAND - FROBNICATE THE HORSES\nSET FWD 1\n\n", 1},
        {"high priority minimize\n\n   \n\t\n* note\nCOMMENT - x\nSET FWD 1\n", "* note\nSET FWD 1\n\n", 0},
        // A first-line option is no command on a later line.
        {"SET FWD 1\nhigh priority\n", "SET FWD 1\n\nUNKNOWN COMMAND - high priority\n", 1},
        // A label reached in the run of the script, before and after its GO TO.
        {"again: top\nSET FWD 1\nGO TO AGAIN\nagain: bottom\nlater\n",
         "SET FWD 1\n\nUNKNOWN COMMAND - later\n", 1},
        {"GO TO END\nSET FWD 1\nEND\nhorses\n", "UNKNOWN COMMAND - horses\n", 1},
        // A comment must begin with '*'; one behind a blank is a mistake.
        {" * indented\n", "UNKNOWN COMMAND -  * indented\n", 1},
        // RUN takes a script name with a '.'; without one the line is
        // refused, and counted, as a script not found is.
        {"RUN NOPE3\nSET FWD 1\n", "CALL to Invalid Scriptfile RUN NOPE3\nSET FWD 1\n\n", 1},
    });
}

// ---- Commands with more to them than a log line ----------------------------------------------

// The monthly history export over every track writes twelve months of
// each row of the track table, a two-letter track by its letters alone
// (as the line naming it does), and shows each step on its form.
TEST_F(Script, HistoryExportOverEveryTrack) {
    static std::vector<std::string> fields;
    fields.clear();
    engine::longjob.form = [](const char* name) { fields.push_back(std::string("form ") + name); };
    engine::longjob.step = [](int field, const char* text) {
        fields.push_back(std::to_string(field) + " " + text);
    };
    int rows = 0;
    while (rows < store::kTrackRows && store::TRACKTABLE[rows].code[0]) rows++;
    char track[importer::kHistoryTrackBytes] = {};
    shell::buildhistoryfiles(2010, 0, track);
    EXPECT_EQ(calls.size(), size_t(12 * rows));
    for (const char* two : {"GP", "SA", "FG", "CT"})
        for (int m = 1; m <= 12; m++)
            EXPECT_NE(std::find(calls.begin(), calls.end(),
                                "writemonthhistory(" + std::string(two) + ", " + std::to_string(m) + ", 2010)"),
                      calls.end())
                << two << " " << m;
    EXPECT_EQ(track[0], '\0');
    ASSERT_EQ(fields.size(), size_t(12 * rows + 3));
    EXPECT_EQ(fields[0], "form \\torvroot\\crehist.tmp");
    EXPECT_EQ(fields.back(), "2 History Files created for All Tracks Year 2010 All Months");

    fields.clear();
    calls.clear();
    std::strcpy(track, "AQU");
    shell::buildhistoryfiles(2010, 5, track);
    EXPECT_EQ(calls, std::vector<std::string>{"writemonthhistory(AQU, 5, 2010)"});
    EXPECT_EQ(fields, (std::vector<std::string>{
                          "form \\torvroot\\crehist.tmp", "1 ",
                          "2 History Files created for AQU, Year 2010, Month 5, Track AQU",
                          "2 History Files created for AQU, Year 2010, All Months"}));
}

// SET with a factor name: the first weight whose name begins with it (the
// seven standard weights, then the eight column weights); a number, DNU or
// USE; an unknown name changes nothing.
TEST_F(Script, FactorWeights) {
    const struct {
        const char* line;
        int factor;  // -1 none changed
        float weight;
        const char* log;
    } cases[] = {
        {"SET S_WF_E 50\n", 1, 50.0f, "SET S_WF_E1 to 50.00\n"},
        {"SET S_WF_E2 7.5\n", 2, 7.5f, "SET S_WF_E2 to 7.50\n"},
        {"SET S_WF_LATE DNU\n", 3, -1.0f, "SET S_WF_LATE to DNU\n"},
        {"SET S_WF_TN-RT USE\n", 6, 0.0f, "SET S_WF_TN-RT to USE\n"},
        {"SET CM_WF_COLUMN_3 DNU\n", 9, -1.0f, "SET CM_WF_COLUMN_3 to DNU\n"},
        {"SET CM_WF_COLUMN_8 12\n", 14, 12.0f, "SET CM_WF_COLUMN_8 to 12.00\n"},
        // A name no weight has: the line fails naming it.
        {"SET S_WF_XX 5\n", -1, 0, "UNKNOWN SETTING - SET S_WF_XX 5\n"},
        {"SET S_WF_POWER\n", -1, 0, ""},  // a weight without a value
        {"SET CM_WF_COLUM_1 2\n", -1, 0, "UNKNOWN SETTING - SET CM_WF_COLUM_1 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        engine::tuning = engine::TUNINGSTATE{};
        const float before[8] = {3, 3, 3, 3, 3, 3, 3, 3};
        std::memcpy(engine::tuning.profile.weight, before, 7 * sizeof(float));
        std::memcpy(engine::tuning.profile.columnweight, before, sizeof before);
        EXPECT_EQ(run(c.line), c.log);
        float after[15];
        std::memcpy(after, engine::tuning.profile.weight, 7 * sizeof(float));
        std::memcpy(after + 7, engine::tuning.profile.columnweight, 8 * sizeof(float));
        for (int f = 0; f < 15; f++) EXPECT_EQ(after[f], f == c.factor ? c.weight : 3.0f) << f;
    }
}

// A SET line whose weight or option no setting has fails naming it, as an
// unknown command does; one that a setting takes fails nothing.
TEST_F(Script, UnknownSettingsFailNamingTheLine) {
    expectlogs({
        {"SET FOO 3\n", "UNKNOWN SETTING - SET FOO 3\n", 1},
        {"SET CM_NO_SUCH_KEY YES\n", "UNKNOWN SETTING - SET CM_NO_SUCH_KEY YES\n", 1},
        {"SET CM_WF_COLUM_1 2\n", "UNKNOWN SETTING - SET CM_WF_COLUM_1 2\n", 1},
        {"SET CM_EXCLUDE_TROUBLE YES\n", "SET CM_EXCLUDE_TROUBLE YES\n", 0},
        {"SET SUPERTUNE_PRECISION 5\n", "", 0},
        {"SET S_WF_E 5\n", "SET S_WF_E1 to 5.00\n", 0},
        // A password line spaced otherwise, taken as a SET by the one in
        // its password, never shows the password.
        {"FTP  PASSWORD sunset7\n", "UNKNOWN SETTING - FTP  PASSWORD ****\n", 1},
    });
}

} // namespace

// ---- Selection and tuning commands --------------------------------------------------------

// The selection commands' log and the settings they leave; the tuning walks
// through the counting stand-ins (runs made, and the settings of each run).
// BEGIN DATE and END DATE take a month-day-year or a year-month-day date
// and keep it month-day-year; no digit after the keyword clears the date; a
// text that is neither is refused and leaves the date as it was.
// The script's numbers: each line is taken with the value its field then
// holds, or refused, when the number does not fit that field (or carries a
// minus sign the field cannot take, or is a word), with the range taken:
// the line says NOT VALID, counts as a failed command and sets nothing (no
// wager, no profile read or written, no run, no date, no history, no
// setting, no export). (The interpreter upper-cases a line: "$3E9" is
// "$3e9".) The test clock stands at 2023-06-01.
TEST_F(Script, NumbersAreTakenAsTheirFieldsHoldThem) {
    const std::string stake = "NOT VALID, a stake is from $0 to $1000000";
    const std::string distance = "NOT VALID, a distance is from 0 to 5720 yards (26 furlongs)";
    const std::string base = "NOT VALID, a base stake is from $0 to $3.4E38";
    const std::string notrack =
        "NOT VALID, no track selected (SELECT TRACK) and nothing else names the profile, no profile read or written";
    const std::string ticket = "NOT VALID, a ticket is ranks from 1 to 9 and '/' between its legs, with no minus sign";
    const std::string weightform = "NOT VALID, a weight begins with a digit, or is DNU or USE";
    const std::string races = "NOT VALID, a race count is from 0 to 2147483647";
    const std::string years = "NOT VALID, up to five years, each from 0 to 9999, a comma between two";
    const std::string days = "NOT VALID, MINUS is a number of days from -2913387 to 738671 (a date from the year 1 to 9999)";
    const std::string month = "NOT VALID, a year is from 0 to 9999 and a month from 0 (all months) to 12";
    const std::string precision = "NOT VALID, a precision is from 0 to 32767";
    const std::string conversion = "NOT VALID, the conversion is a number from 0 (off) to 32767";
    const std::string dataset = "NOT VALID, a data set is 1, 2 or 3";
    const struct {
        const char* before;  // lines run first, taken
        const char* line;
        std::string why;     // what the log says after the line and " - "; empty: taken
        const char* taken;   // for a line taken: what the settings then hold
    } cases[] = {
        {"", "WAGER 1 $2147483648", stake, ""},
        {"", "WAGER 1 $3E9", stake, ""},
        {"", "WAGER 1 $1E39", stake, ""},
        {"", "WAGER 1/2 $1E39", stake, ""},
        {"", "WAGER WQ:1 $3E9", stake, ""},
        {"", "WAGER 1 $-100", stake, ""},
        {"", "WAGER 1 $1000000", "", "unit 1e+06"},
        {"", "WAGER 1/2 $2.50", "", "unit 2.5"},
        {"", "WAGER 1 $.5", "", "unit 0.5"},
        {"", "WAGER -1 $2", ticket, ""},
        {"", "WAGER -.5 $2", ticket, ""},
        {"", "WAGERS COST EXACTA $.5", "", "bases 0.5 4 4 4"},
        {"", "WAGERS COST EXACTA 1.5 Q 2 TRIFECTA .5 SUPER", "", "bases 1.5 2 0.5 4"},
        {"", "WAGERS COST EXACTA 2 TRIFECTA -1", base, ""},
        {"", "WAGERS COST EXACTA $.5 TRIFECTA $2000000", "", "bases 0.5 4 2e+06 4"},
        {"", "WAGERS COST SUPER 3E9", "", "bases 4 4 4 3e+09"},
        {"", "WAGERS COST SUPER 1E39", base, ""},
        {"SELECT TRACK ALB\nDIST S_SPRINT\n", "READ TRACK PROFILE 99999999999", distance, ""},
        {"SELECT TRACK ALB\nDIST YES\n", "WRITE TRACK PROFILE 27", distance, ""},
        {"SELECT TRACK ALB\nDIST YES\n", "WRITE TRACK PROFILE 5721Y", distance, ""},
        {"", "READ TRACK PROFILE", notrack, ""},
        {"STYLE STANDARD\n", "WRITE TRACK PROFILE", notrack, ""},
        {"SELECT TRACK ALB\n", "BACKTEST DISTANCES 6 99999999999", distance, ""},
        {"", "BEGIN DATE MINUS 10", "", "dates 05-22-2023 03-16-2024"},
        {"", "END DATE MINUS -5", "", "dates 03-15-2024 06-06-2023"},
        {"", "BEGIN DATE MINUS 738671", "", "dates 01-01-0001 03-16-2024"},
        {"", "END DATE MINUS -2913387", "", "dates 03-15-2024 12-31-9999"},
        {"", "BEGIN DATE MINUS 738672", days, ""},
        {"", "END DATE MINUS -2913388", days, ""},
        {"", "BEGIN DATE MINUS 99999999999", days, ""},
        {"", "EXPORT TO MONTHLY HISTORY ALB 99999999999 1", month, ""},
        {"", "EXPORT TO MONTHLY HISTORY ALB 2024 13", month, ""},
        {"", "EXPORT TO MONTHLY HISTORY ALB 2024 2147483647", month, ""},
        {"", "EXPORT TO MONTHLY HISTORY ALB 2024 -1", month, ""},
        {"", "SET SUPERTUNE_PRECISION 200", "", "precision 200"},
        {"", "SET SUPERTUNE_PRECISION 32767.9 2", "", "precision 32767 order 2"},
        {"", "SET SUPERTUNE_PRECISION 32768", precision, ""},
        // From the first digit: a point before it is not read.
        {"", "SET SUPERTUNE_PRECISION .5 2", "", "precision 5 order 2"},
        {"", "SET SUPERTUNE_PRECISION .5", "", "precision 5 order 0"},
        {"", "SET SUPERTUNE_PRECISION -.5", precision, ""},
        {"", "SET SUPERTUNE_PRECISION 1E39", precision, ""},
        {"", "SET SUPERTUNE_PRECISION -1", precision, ""},
        {"", "SET SUPERTUNE_PRECISION NAN", precision, ""},
        {"", "SET SPEED FACTOR 256", "", "csr 256"},
        {"", "SET SPEED FACTOR 0", "", "csr 0"},
        {"", "SET CONVERT SHIPPER RATINGS 32767", "", "csr 32767"},
        {"", "SET CONVERT SHIPPER RATINGS 32768", conversion, ""},
        {"", "SET SPEED FACTOR -1", conversion, ""},
        {"", "SET SPEED FACTOR .5", "", "csr 5"},
        {"", "SET CONVERT SHIPPER RATINGS .25", "", "csr 25"},
        {"", "SET SPEED FACTOR NAN", conversion, ""},
        {"", "EXPORT ALLTRACKSDATA 9", dataset, ""},
        {"", "EXPORT ALLTRACKSEFF 0", dataset, ""},
        {"", "EXPORT RACERATINGPARS -5", dataset, ""},
        {"", "NUMBER OF BACKTEST RACES 300", "", "races 300"},
        {"", "NUMBER OF BACKTEST RACES -5", races, ""},
        {"", "NUMBER OF BACKTEST RACES -.5", races, ""},
        {"", "NUMBER OF BACKTEST RACES 99999999999", races, ""},
        {"", "SET S_WF_E2 1E39", "NOT VALID, a weight is a number from 0 to 3.4E38, DNU or USE", ""},
        {"", "SET S_WF_E2 -2", weightform, ""},
        {"", "SET S_WF_E2 NAN", weightform, ""},
        {"", "SET S_WF_E2 .5", weightform, ""},
        {"", "SET S_WF_E2 +5", weightform, ""},
        {"", "CREATE PARS USING YEARS 99999999999", years, ""},
        {"", "CREATE PARS USING YEARS -1 2022", years, ""},
        // "%d, %d, %d, %d, %d": the years end where no comma follows, and
        // a sixth is not read.
        {"", "CREATE PARS USING YEARS 2022, 2021, 2020, 2019, 2018, 2017", "", "years 2022 2021 2020 2019 2018"},
        {"", "CREATE PARS USING YEARS 2022 2021", "", "years 2022 0 0 0 0"},
        {"", "CREATE EFFICIENCY USING YEARS 2022 2147483648", "", "years 2022 0 0 0 0"},
        {"", "CREATE EFFICIENCY USING YEARS 2022 -1", "", "years 2022 0 0 0 0"},
        {"", "CREATE PARS USING YEARS 2022, 2147483648", years, ""},
        {"", "CREATE PARS USING YEARS 2022, -2021", years, ""},
        {"", "CREATE EFFICIENCY USING YEARS 2022, 10000", years, ""},
        {"", "PAUSE FOR 0", "", ""},
        {"", "PAUSE FOR 35791395", "NOT VALID, a pause is a number of minutes up to 35791394", ""},
        {"", "PAUSE FOR 99999999999", "NOT VALID, a pause is a number of minutes up to 35791394", ""},
        {"", "REPEAT SCRIPT 1", "", ""},
        {"", "REPEAT SCRIPT 21474836470", "NOT VALID, a repeat count is a whole number up to 2147483647", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        resetstate();
        platform::batchflag = 1;
        shell::scriptcalls.settuneoption = tuning::settuneoption;
        run(c.before);
        calls.clear();
        std::strcpy(engine::tuning.wager[0].ticket, "7");
        engine::tuning.wager[0].unit = engine::tuning.wager[0].cost = 4;
        engine::tuning.wager[0].kind = 1;
        std::fill(std::begin(tuning::selectstate.exoticbase), std::end(tuning::selectstate.exoticbase), 4.0f);
        engine::tuning.profilename = "KEPT.DAT";
        std::strcpy(tuning::selectstate.expdates[0], "03-15-2024");
        std::strcpy(tuning::selectstate.expdates[1], "03-16-2024");
        tuning::tunerun.supertuneprecision = 7;
        tuning::backteststate.order = 1;
        engine::racestate.csr = 3;
        tuning::tunestate.backtestraces = 250;
        std::fill(std::begin(engine::calcjob.paryears), std::end(engine::calcjob.paryears), 0);
        engine::calcjob.paryears[0] = 2020;
        const float weight = 3;
        std::memcpy(&engine::tuning.profile.weight[2], &weight, sizeof weight);
        const int failed = shell::scriptstate.failedcommands;
        const std::string log = run(std::string(c.line) + "\n");
        std::ostringstream settings;
        const float* b = tuning::selectstate.exoticbase;
        settings << "unit " << engine::tuning.wager[0].unit << ", bases " << b[0] << " " << b[1] << " " << b[2]
                 << " " << b[3] << ", dates " << tuning::selectstate.expdates[0] << " "
                 << tuning::selectstate.expdates[1] << ", precision " << tuning::tunerun.supertuneprecision
                 << " order " << int(tuning::backteststate.order) << ", csr " << engine::racestate.csr
                 << ", races " << tuning::tunestate.backtestraces << ", weight " << tuning::tunefactorweight(2)
                 << ", years";
        for (int32_t y : engine::calcjob.paryears) settings << " " << y;
        if (c.why.empty()) {
            EXPECT_EQ(log.find("NOT VALID"), std::string::npos) << log;
            EXPECT_EQ(shell::scriptstate.failedcommands, failed);
            EXPECT_NE(settings.str().find(c.taken), std::string::npos) << settings.str();
            continue;
        }
        EXPECT_NE(log.find(std::string(c.line) + " - " + c.why + "\n"), std::string::npos) << log;
        EXPECT_EQ(shell::scriptstate.failedcommands, failed + 1);
        EXPECT_STREQ(engine::tuning.wager[0].ticket, "7");
        EXPECT_EQ(engine::tuning.wager[0].cost, 4.0f);
        EXPECT_EQ(engine::tuning.wager[0].kind, 1);
        EXPECT_EQ(engine::tuning.profilename, "KEPT.DAT");
        // A refused date line clears its own date (and only that).
        const std::string line(c.line);
        const std::string dates = std::string(line.rfind("BEGIN DATE", 0) == 0 ? "" : "03-15-2024") + " " +
                                  (line.rfind("END DATE", 0) == 0 ? "" : "03-16-2024");
        EXPECT_EQ(settings.str(), "unit 4, bases 4 4 4 4, dates " + dates +
                                      ", precision 7 order 1, csr 3, races 250, weight 3, years 2020 0 0 0 0");
        EXPECT_TRUE(tuning::tunecounts.runs.empty());
        EXPECT_TRUE(calls.empty()) << calls.front();
        for (const auto& f : std::filesystem::recursive_directory_iterator(home.path()))
            EXPECT_NE(f.path().extension(), ".DAT") << f.path();
    }
}

// A calculated-data export whose file cannot be written fails its line; the
// one written logs it.
TEST_F(Script, CalculatedDataExportThatCannotWriteFails) {
    resetstate();
    platform::batchflag = 1;
    shell::scriptcalls.exportalltracks = reports::exportalltracks;
    shell::scriptcalls.exportefficiency = reports::exportefficiency;
    platform::makeFolder("\\torvroot\\ALLTRACKSDATA2.CSV");
    testing::internal::CaptureStderr();
    const std::string log = run("EXPORT ALLTRACKSDATA 2\nEXPORT ALLTRACKSEFF 2\n");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "Export ALLTRACKSDATA DATA SET 2 FAILED - CANNOT WRITE \\torvroot\\ALLTRACKSDATA2.CSV\n"
                   "Export ALLTRACKSEFF DATA SET 2\n");
    EXPECT_EQ(shell::scriptstate.failedcommands, 1);
    EXPECT_TRUE(testsupport::exists(home / "efficiency2.CSV"));
}

// EXPORT TO ACCESS with no track exports nothing (the export would empty
// the last one's files) and fails; a failed export fails it too, with its
// reason.
TEST_F(Script, ExportToAccessWithoutATrackOrAFailedExportFails) {
    for (const char* line : {"EXPORT TO ACCESS\n", "EXPORT TO ACCESS \n"}) {
        SCOPED_TRACE(line);
        resetstate();
        platform::batchflag = 1;
        EXPECT_EQ(run(line), "EXPORT TO ACCESS - NOT VALID, no track given (a track code, or ALL)\n");
        EXPECT_EQ(shell::scriptstate.failedcommands, 1);
        EXPECT_TRUE(calls.empty());
    }
    // Failed with both files kept, or with the new outings beside the last
    // results (the notice says what stands on disk).
    static int ended;
    const struct {
        int ended;
        const char* logged;
    } cases[] = {
        {0, "EXPORT TO ACCESS FAILED - CANNOT WRITE \\torvroot\\RESULTS.CSV; OUTINGS.CSV and RESULTS.CSV are kept\n"},
        {reports::kExportPairMixed, "EXPORT TO ACCESS FAILED - CANNOT WRITE \\torvroot\\RESULTS.CSV\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ended);
        resetstate();
        platform::batchflag = 1;
        ended = c.ended;
        shell::scriptcalls.exportoutings = [] {
            screen::forms.notice = "CANNOT WRITE \\torvroot\\RESULTS.CSV";
            return ended;
        };
        EXPECT_EQ(run("EXPORT TO ACCESS ZZZ\n"), std::string("Export to Access for track ZZZ\n") + c.logged);
        EXPECT_EQ(shell::scriptstate.failedcommands, 1);
    }
}

// An export the user stopped logs the stop and the status line's words, and
// the script ends after the line, as after any click during a line.
TEST_F(Script, ExportToAccessStoppedByTheUserStopsTheScript) {
    resetstate();
    platform::batchflag = 1;
    shell::scriptcalls.exportoutings = [] {
        screen::forms.notice = "EXPORT STOPPED BY THE USER AFTER 3000 OUTINGS - LAST FILES KEPT";
        return reports::kExportStopped;
    };
    EXPECT_EQ(run("EXPORT TO ACCESS ALL\nSELECT TRACK AQU\n"),
              "Export to Access for track ALL\nEXPORT TO ACCESS STOPPED BY THE USER - EXPORT STOPPED BY THE USER "
              "AFTER 3000 OUTINGS - LAST FILES KEPT\n");
    EXPECT_EQ(shell::scriptstate.failedcommands, 0);
}

// BEGIN DATE and END DATE read the text after the keyword from its first
// digit to the line end, every other character between numbers: three
// numbers that make a date of the calendar, month-day-year (or
// year-month-day, the year first with four digits), are kept
// month-day-year. A line with no digit after the keyword clears the date
// (no bound) and says nothing on standard error, a word there or not. Numbers
// that make no date, or a letter between the first digit and the last (an O
// for a zero), are refused: the line fails and the date is cleared, so no
// earlier line's bound is kept. MINUS anywhere in the line is read first.
// The test clock stands at 2023-06-01.
TEST_F(Script, DateTextsAsTheLineReadsThem) {
    struct Case {
        const char* line;
        const char* stored;  // the end date after the line (it was 03-15-2024)
        bool refused;
    } cases[] = {
        {"END DATE 01 10 2022", "01-10-2022", false},
        {"END DATE: 01/10/2022", "01-10-2022", false},
        {"END DATE FROM 01-10-2022", "01-10-2022", false},
        {"END DATE 01-10-2022 ALB", "01-10-2022", false},
        {"END DATE 01-10-2022.", "01-10-2022", false},
        {"END DATE 1/9/2022", "01-09-2022", false},
        {"END DATE 2023/05/31", "05-31-2023", false},
        {"END DATE 2023-5-1", "05-01-2023", false},
        {"END DATE 12.25.2024", "12-25-2024", false},
        {"END DATE 02-29-2024", "02-29-2024", false},
        {"END DATE 01-10-2022 MINUS 10", "05-22-2023", false},
        // No digit: cleared.
        {"END DATE ALL", "", false},
        {"END DATE NONE", "", false},
        {"END DATE YESTERDAY", "", false},
        {"END DATE", "", false},
        {"END DATE \t", "", false},
        // Numbers that make no date.
        {"END DATE 13-01-2022", "", true},
        {"END DATE 15-03-2024", "", true},
        {"END DATE 24-03-15", "", true},
        {"END DATE 2024/03", "", true},
        {"END DATE 01-10-0000", "", true},
        {"END DATE 02-30-2022", "", true},
        {"END DATE 02-29-2023", "", true},
        {"END DATE 04-31-2022", "", true},
        {"END DATE 01-10-2022 RACE 5", "", true},
        // A letter inside the date.
        {"END DATE 1O-01-2024", "", true},
        {"END DATE 12-1O-2024", "", true},
        {"END DATE 01-O1-2022", "", true},
        {"END DATE 2024-O1-15", "", true},
        {"END DATE 01 OF 10 2022", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::strcpy(tuning::selectstate.expdates[1], "03-15-2024");
        const int failed = shell::scriptstate.failedcommands;
        testing::internal::CaptureStderr();
        const std::string log = run(std::string(c.line) + "\n");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(tuning::selectstate.expdates[1], c.stored);
        if (c.refused)
            EXPECT_EQ(log, std::string(c.line) +
                               " - NOT VALID, no such date (month-day-year, or year-month-day, the year of four "
                               "digits)\n");
        else
            EXPECT_EQ(log, std::string(c.line) + "\n");
        EXPECT_EQ(shell::scriptstate.failedcommands, failed + (c.refused ? 1 : 0));
        EXPECT_EQ(said, "");  // a line taken or refused is said in the log alone
    }
    run("BEGIN DATE 2022/1/2\n");
    EXPECT_STREQ(tuning::selectstate.expdates[0], "01-02-2022");
    run("BEGIN DATE 1O-01-2024\n");  // the begin date is read the same way
    EXPECT_STREQ(tuning::selectstate.expdates[0], "");
    run("BEGIN DATE 2022/1/2\nBEGIN DATE MINUS 99999999\n");  // so is a refused MINUS
    EXPECT_STREQ(tuning::selectstate.expdates[0], "");
    run("BEGIN DATE 2022/1/2\n");
    const int failed = shell::scriptstate.failedcommands;
    EXPECT_EQ(run("BEGIN DATE\n"), "BEGIN DATE\n");
    EXPECT_STREQ(tuning::selectstate.expdates[0], "");
    EXPECT_EQ(shell::scriptstate.failedcommands, failed);
}

// A line longer than 199 characters is read in pieces of 199, each a line
// of its own; a piece that goes on from a line and that no command takes is
// logged without its text and fails the run; a line of exactly 199 is one
// line, with no empty piece after it (with or without a CR before its end).
TEST_F(Script, LongLinesAreReadInPiecesOf199) {
    const std::string xs(1000, 'x');
    std::strcpy(tuning::selectstate.expdates[0], "03-15-2024");
    const int before = shell::scriptstate.failedcommands;
    const std::string log = run("BEGIN DATE " + xs + " 13-10-2022\nEND DATE 01-20-2022\n");
    const std::string line = "BEGIN DATE " + xs + " 13-10-2022";
    std::string want = upper(line.substr(0, 199)) + "\n";  // no digit in it: the begin date cleared
    int pieces = 0;
    for (size_t at = 199; at < line.size(); at += 199, pieces++)
        want += std::string(shell::kScriptLineRest) + "\n";
    want += "END DATE 01-20-2022\n";
    EXPECT_EQ(log, want);
    EXPECT_EQ(shell::scriptstate.failedcommands, before + pieces);
    EXPECT_STREQ(tuning::selectstate.expdates[0], "");
    EXPECT_STREQ(tuning::selectstate.expdates[1], "01-20-2022");

    const std::string exact = "* " + std::string(197, 'c');
    for (const char* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        const int failed = shell::scriptstate.failedcommands;
        EXPECT_EQ(run(exact + end + "END DATE 01-21-2022" + end), exact + "\nEND DATE 01-21-2022\n");
        EXPECT_EQ(shell::scriptstate.failedcommands, failed);
    }
}

// The rest of a long line is not misread as a line of its own: the rest of
// a comment is the comment's (its words never run, the log shows it whole);
// the rest of a password line is neither run nor shown and fails the run;
// a line an IF skips is skipped whole; a rest that a command takes runs as
// before.
TEST_F(Script, TheRestOfALongLineIsReadAsPartOfIt) {
    const std::string comment = "*" + std::string(260, 'x');
    const std::string secret = std::string(190, 'p') + "SECRETTAIL99";
    expectlogs({
        // A comment, then a line; and one whose rest holds words that would
        // be commands.
        {comment + "\nBEGIN DATE 01/10/2022\n", comment + "\nBEGIN DATE 01/10/2022\n", 0},
        {"* " + std::string(197, 'c') + "SET FWD 1 STOP " + std::string(400, 'c') + "\nEND DATE 01-21-2022\n",
         "* " + std::string(197, 'c') + "SET FWD 1 STOP " + std::string(400, 'c') + "\nEND DATE 01-21-2022\n", 0},
        {"FTP PASSWORD " + secret + "\nEND DATE 01-21-2022\n",
         std::string(shell::kScriptLineRest) + "\nEND DATE 01-21-2022\n", 1},
        {"FTP PASSWORD " + std::string(186, 'p') + "SET S_WF_E 5 X\n",
         std::string(shell::kScriptLineRest) + "\n", 1},
        // A long line an IF skips is skipped whole (surface setting 1).
        {"IF SURF = NO\nFTP PASSWORD " + secret + "\nEND DATE 01-21-2022\n", "END DATE 01-21-2022\n", 0},
        // A long IF line skips the next piece, its own rest, and the line
        // after that starts a line of its own: a comment there is a comment.
        {"IF SURF = NO" + std::string(250, ' ') + "\n* note\nEND DATE 01-22-2022\n",
         "* note\nEND DATE 01-22-2022\n", 0},
        // Where a long GO TO line goes on, a comment is a comment.
        {"GO TO END" + std::string(250, ' ') + "\nSET FWD 1\nEND\n* note\nEND DATE 01-22-2022\n",
         "* note\nEND DATE 01-22-2022\n", 0},
        // Blanks past the cut of a password line cut nothing.
        {"FTP PASSWORD word" + std::string(300, ' ') + "\nEND DATE 01-21-2022\n",
         "END DATE 01-21-2022\n", 0},
        // The rest of an ordinary line, taken by a command.
        {"SET FWD 0 " + std::string(189, ' ') + "END DATE 01-22-2022\n", "SET FWD 0\n\nEND DATE 01-22-2022\n", 0},
    });
}

TEST_F(Script, SelectionAndTuningCommands) {
    tuning::selectstate = tuning::SELECTSTATE{};
    tuning::tunecounts = tuning::TUNECOUNTS{};
    const std::string log = run(fixture("SELECT.SCRIPT"));
    std::ostringstream s;
    const tuning::SELECTSTATE& t = tuning::selectstate;
    s << "method type " << builder::methodstate.METHODTYPE << ", track \""
      << engine::racestate.track << "\", profile \"" << engine::tuning.profilename << "\"\n";
    s << "condition " << engine::culling.trackcondition << ", distance class "
      << engine::culling.distanceclass << ", class level " << engine::culling.classlevel
      << ", surface filter " << tuning::tunestate.surfacefilter << ", same surface "
      << int(engine::tuning.samesurface) << ", distance filter "
      << tuning::tunestate.distancefilter << ", grade filter " << tuning::tunestate.gradefilter
      << "\n";
    s << "tally " << int(engine::tuning.tallymode) << " " << int(engine::tuning.tallytarget)
      << ", wager \"" << engine::tuning.wager[0].ticket << "\" " << engine::tuning.wager[0].unit
      << " kind " << engine::tuning.wager[0].kind << " cost " << engine::tuning.wager[0].cost
      << ", exotic " << t.exoticbase[0] << " "
      << t.exoticbase[1] << " " << t.exoticbase[2] << " " << t.exoticbase[3] << "\n";
    s << "target " << t.targetletter << ", backtest races " << tuning::tunestate.backtestraces
      << ", dates \"" << t.expdates[0] << "\" \"" << t.expdates[1] << "\"\n";
    s << "runs: backtest " << tuning::tunecounts.scriptbacktest << ", tune "
      << tuning::tunecounts.scriptsupertune << ", last distance " << t.distance << ", grade \""
      << t.grade << "\"\n";
    for (const std::string& r : tuning::tunecounts.runs) s << "  " << r << "\n";
    golden("SELECT.res", log);
    golden("SELECT.calls", s.str());
    EXPECT_EQ(tuning::tunecounts.scriptbacktest, 4);  // two surfaces by two distances
    EXPECT_EQ(tuning::tunecounts.scriptsupertune, 3);  // one a grade
    // Surfaces outermost, then distances; a grade walk keeps the surface and
    // distance the line before left.
    const std::vector<std::string> runs = {
        "scriptbacktest surface 'D' distance 1320 grade \"\"",
        "scriptbacktest surface 'D' distance 1870 grade \"\"",
        "scriptbacktest surface 'T' distance 1320 grade \"\"",
        "scriptbacktest surface 'T' distance 1870 grade \"\"",
        "scriptsupertune surface 'T' distance 1870 grade \"G1\"",
        "scriptsupertune surface 'T' distance 1870 grade \"G2\"",
        "scriptsupertune surface 'T' distance 1870 grade \"G3\"",
    };
    EXPECT_EQ(tuning::tunecounts.runs, runs);
}
