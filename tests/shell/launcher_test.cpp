// The launcher of outside programs: command lines to argument vectors and
// waits (no process started), launches of shell-script stand-ins on a
// temporary home, and the focus wait and logged launches on the null window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "import/waitconverter.h"
#include "online/connection.h"
#include "online/servers.h"
#include "online/transfer.h"
#include "platform/net.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "shell/launcher.h"
#include "shell/script/script.h"
#include "shell/startup.h"
#include "tests/peers/peers.h"
#include "tests/screen/formfixture.h"

namespace {

using shell::LaunchKind;
using shell::WaitEnd;
using shell::WaitKind;

// Sets an environment variable for the object's life (unset when `value` is
// nullopt) and restores it afterwards.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class Launcher : public formtest::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        shell::launcher = shell::LAUNCHER{};
        shell::installlauncher();
    }
    void TearDown() override {
        for (int pid : shell::launcher.children) platform::killProcess(pid, true);
        for (int pid : shell::launcher.children) {
            int code = 0;
            platform::waitProcess(pid, -1, code);
        }
        shell::launcher = shell::LAUNCHER{};
        FormTest::TearDown();
    }

    // A stand-in program: an executable shell script in the home folder.
    void script(const std::string& name, const std::string& body) {
        testsupport::writeFile(home / name, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(home / name, std::filesystem::perms::owner_all);
    }

    // The state letter of a process ('Z' defunct), or 0 when it is gone.
    static char procstate(int pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        if (!std::getline(in, stat)) return 0;
        const size_t paren = stat.rfind(')');
        return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
    }

    // The user's own editor settings play no part unless a test sets them.
    EnvVar visual_{"VISUAL", std::nullopt};
    EnvVar editor_{"EDITOR", std::nullopt};
};

// ---- Command lines to argument vectors --------------------------------------

struct PLANCASE {
    const char* what;
    bool list;                      // runprogramargs form
    bool wait;
    const char* program;
    std::vector<std::string> args;
    const char* alias;              // "notepad.alias" ("~/" is the home folder); nullptr none
    const char* visual;             // $VISUAL; nullptr unset
    LaunchKind kind;
    WaitKind waitkind;
    // "~/" is the home folder; "@daltrex" the converter, "@torvane" this program.
    std::vector<std::string> argv;
};

const PLANCASE kPlans[] = {
    {"editor with an alias", false, true, "editor", {"\\torvroot\\trouble.txt"}, "~/myeditor", "vi",
     LaunchKind::Editor, WaitKind::Focus, {"~/myeditor", "~/trouble.txt"}},
    {"notepad.exe with $VISUAL", false, false, "notepad.exe", {"\\torvroot\\printfile.txt"}, nullptr,
     "myedit -n", LaunchKind::Editor, WaitKind::None, {"myedit", "-n", "~/printfile.txt"}},
    {"an alias naming no program here", false, true, "EDITOR", {"\\torvroot\\trouble.txt"},
     "C:\\Windows\\notepad.exe", "myedit", LaunchKind::Editor, WaitKind::Focus,
     {"myedit", "~/trouble.txt"}},
    {"no editor named: the opener", true, true, "notepad.exe", {"\\torvroot\\alerts.inp"}, nullptr, nullptr,
     LaunchKind::Editor, WaitKind::Focus, {"xdg-open", "~/alerts.inp"}},
    {"a name as a batch run writes it: made absolute", false, false, "notepad.exe", {"t.res"}, nullptr, "myedit",
     LaunchKind::Editor, WaitKind::None, {"myedit", "@cwd/t.res"}},
    {"explorer.exe with an address", false, true, "explorer.exe", {"https://example.com/help/a b.htm"},
     nullptr, nullptr, LaunchKind::Opener, WaitKind::Focus,
     {"xdg-open", "https://example.com/help/a b.htm"}},
    {"explorer.exe with a folder", false, false, "explorer.exe", {"\\torvroot\\charts"}, nullptr, nullptr,
     LaunchKind::Opener, WaitKind::None, {"xdg-open", "~/charts"}},
    {"the converter", false, true, "\\torvroot\\daltrex.exe", {"\\torvroot\\inpfiles\\*.drf 0"}, nullptr,
     nullptr, LaunchKind::Converter, WaitKind::Completion,
     {"@daltrex", "\\torvroot\\inpfiles\\*.drf", "0"}},
    {"the restart", false, false, "\\TORVROOT\\TORVANE.EXE", {"  "}, nullptr, nullptr, LaunchKind::Restart,
     WaitKind::None, {"@torvane"}},
    {"command", false, true, "command", {""}, nullptr, nullptr, LaunchKind::Command, WaitKind::Completion,
     {"/bin/sh"}},
    {"a batch hook", false, true, "\\torvroot\\prerebuild.bat", {""}, nullptr, nullptr, LaunchKind::Hook,
     WaitKind::Completion, {"/bin/sh", "~/prerebuild.bat"}},
    {"a batch file with a list", true, true, "\\torvroot\\avail.bat", {"AQU", "race 1"}, nullptr, nullptr,
     LaunchKind::Hook, WaitKind::Focus, {"/bin/sh", "~/avail.bat", "AQU", "race 1"}},
    {"a program with quoted arguments", false, true, "\\torvroot\\accesschart.exe", {"AQU \"race 1\""},
     nullptr, nullptr, LaunchKind::Program, WaitKind::Focus, {"~/accesschart.exe", "AQU", "race 1"}},
    {"CMD /C", false, true, "CMD /C dir", {" "}, nullptr, nullptr, LaunchKind::Refused, WaitKind::Focus, {}},
    {"the archiver", false, true, "\\torvroot\\z.exe", {"-x a.zip"}, nullptr, nullptr, LaunchKind::Refused,
     WaitKind::Focus, {}},
};

TEST_F(Launcher, CommandLinesBecomeArgumentVectors) {
    script("myeditor", "exit 0");
    auto expand = [&](const std::string& s) {
        if (s.rfind("~/", 0) == 0) return home / s.substr(2);
        if (s == "@daltrex") return importer::converterprogram();
        if (s == "@torvane") return platform::programFolder() + "/torvane";
        if (s.rfind("@cwd/", 0) == 0) return platform::currentFolder() + s.substr(4);
        return s;
    };
    for (const PLANCASE& c : kPlans) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(home / "notepad.alias");
        if (c.alias) testsupport::writeFile(home / "notepad.alias", expand(c.alias) + "\r\n");
        EnvVar visual("VISUAL", c.visual ? std::optional<std::string>(c.visual) : std::nullopt);

        const shell::LAUNCHPLAN plan = shell::planlaunch(c.list, c.wait, c.program, c.args);
        std::vector<std::string> argv;
        for (const std::string& a : c.argv) argv.push_back(expand(a));
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.wait, c.waitkind);
        EXPECT_EQ(plan.argv, argv);
    }
}

// The alias is read at each launch: one written or mended while the program
// runs counts from the next launch on.
TEST_F(Launcher, TheAliasCountsFromTheNextLaunch) {
    script("firsteditor", "exit 0");
    script("othereditor", "exit 0");
    std::filesystem::remove(home / "notepad.alias");
    const std::vector<std::string> args = {"trouble.txt"};
    const std::string opener = shell::planlaunch(false, false, "notepad.exe", args).argv.front();
    testsupport::writeFile(home / "notepad.alias", home / "firsteditor");
    EXPECT_EQ(shell::planlaunch(false, false, "notepad.exe", args).argv.front(), home / "firsteditor");
    testsupport::writeFile(home / "notepad.alias", home / "othereditor" + "\n");
    EXPECT_EQ(shell::planlaunch(false, false, "notepad.exe", args).argv.front(), home / "othereditor");
    std::filesystem::remove(home / "notepad.alias");
    EXPECT_EQ(shell::planlaunch(false, false, "notepad.exe", args).argv.front(), opener);
}

// A page of the built-in help host, a placeholder no browser reaches, opens
// the home's help text of its menu in the editor; other addresses go to the
// opener as they are.
TEST_F(Launcher, HelpPagesOfThePlaceholderHostOpenTheLocalText) {
    const std::string site = online::kHelpSite;
    struct Case {
        std::string address;
        const char* text;   // nullptr: the opener with the address
    } cases[] = {
        {site + "/Edit/Force_Dirt.htm", "trhelp.txt"},
        {site + "/Handicapping_Tools/Select_Standard_Method.htm", "METHOD.TXT"},
        {site + "/Custom_Method_Builder/Build_Column.htm", "builder.txt"},
        {site + "/Scripting/Run_Script.htm", "scripthelp.txt"},
        {site + "/Wager_Testing/Run_Selvanna.htm", "MYPICKS.TXT"},
        {site + "/File/Select_Race_Program.htm", "torvanehelp.txt"},
        {site + "/Help.htm", "torvanehelp.txt"},
        {site + "//videos.htm", "torvanehelp.txt"},
        {"https://www.other.example/Edit/x.htm", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const shell::LAUNCHPLAN plan = shell::planlaunch(false, false, "explorer.exe", {c.address});
        if (c.text) {
            EXPECT_EQ(plan.kind, shell::LaunchKind::Editor);
            EXPECT_EQ(plan.argv.back(), platform::realPath(std::string("\\torvroot\\") + c.text));
            EXPECT_TRUE(std::filesystem::exists(std::string(TORVANE_STAGE_HOME) + "/" + c.text)) << "not shipped";
        } else {
            EXPECT_EQ(plan.kind, shell::LaunchKind::Opener);
            EXPECT_EQ(plan.argv.back(), c.address);
        }
    }
}

// A real help host named in "servers.txt" is asked for the page first: the
// page opens in the browser when the host answers; when it does not, or the
// user ends the wait (Esc, the right button, a click), the page's local text
// opens in the editor and the status line names the host.
TEST_F(Launcher, HelpPagesOfARealHostOpenWhenItAnswers) {
    platform::setClock(nullptr);
    testpeers::HttpPeer web(home / "web");
    ASSERT_TRUE(web.start());
    web.serve("Edit/Help.htm", "<html>help</html>");
    // A host that takes the connection and never answers.
    int silent = -1, error = 0;
    ASSERT_EQ(platform::tcpListen("127.0.0.1", 0, 16, &silent, &error), platform::TcpListen::Listening);
    const std::string silenthost = "http://127.0.0.1:" + std::to_string(platform::tcpLocalPort(silent));
    const std::string page = std::string(online::kHelpSite) + "/Edit/Help.htm";
    const std::string browser = "launch (not started): explorer.exe " + page;
    const std::string local = "launch (not started): notepad.exe \\torvroot\\trhelp.txt";
    struct Case {
        const char* what;
        std::string host;
        std::vector<platform::WINMSG> input;   // posted before F1's launch
        bool opened;                           // the browser, not the local text
    };
    const Case cases[] = {
        {"the host answers", web.address(), {}, true},
        {"no page there", web.address() + "/none", {}, false},
        {"nothing listens", "http://127.0.0.1:1", {}, false},
        {"Esc", silenthost, {{platform::kMsgKeyDown, platform::kVkEscape, 0}}, false},
        {"right button", silenthost, {{platform::kMsgRButtonDown, 0, platform::packPoint(5, 5)}}, false},
        {"a click", silenthost, {{platform::kMsgLButtonDown, 0, platform::packPoint(5, 5)}}, false},
    };
    online::connectionuser = [] { return true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(home / "servers.txt", "HELPHOST=" + c.host + "\n");
        online::reloadservers();
        EXPECT_EQ(shell::planlaunch(false, false, "explorer.exe", {page}).argv.back(), c.host + "/Edit/Help.htm");
        screen::forms.notice.clear();
        screen::grmouse(screen::kGrWait);   // F1 comes from a wait for the user's input
        for (const platform::WINMSG& m : c.input) platform::nullwindow::post(m);
        const auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        shell::runprogram(false, "explorer.exe", page);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(online::kProbeSeconds));
        EXPECT_NE(log.find(c.opened ? browser : local), std::string::npos) << log;
        // The host as written, its port with it.
        const std::string written = online::hostport(c.host);
        EXPECT_EQ(written.rfind("127.0.0.1:", 0), 0u);
        const std::string said = std::string(shell::kHelpNotReached) + written + shell::kHelpLocalOpened;
        EXPECT_EQ(screen::forms.notice, c.opened ? "" : said);
        EXPECT_LE(said.size() - written.size() + shell::kHelpHostChars, 79u);   // the longest host still shows whole
        EXPECT_EQ(screen::winshell.mousecode, 0);
    }
    online::connectionuser = [] { return !platform::waitsreturnatonce(); };
    // Without a user the time alone ends the wait (so the silent host does
    // hold a probe: above, the user's input ended it).
    testsupport::writeFile(home / "servers.txt", "HELPHOST=" + silenthost + "\n");
    online::reloadservers();
    online::httplimits().totalSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    shell::runprogram(false, "explorer.exe", page);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    online::httplimits() = platform::HttpLimits{};
    EXPECT_NE(log.find(local), std::string::npos) << log;
    platform::tcpClose(silent);
    std::filesystem::remove(home / "servers.txt");
    online::reloadservers();
}

// F1 as the user presses it, through the input pump: one press is one look-up
// of the help host and then one local text, whether the host refuses, never
// answers (its time ends the look-up), or the user presses F1 again or Esc
// during the look-up. The look-up's own pump must not hand the F1 on again
// (it once started a look-up inside the last until the stack ran out).
TEST_F(Launcher, OneF1IsOneLookUpOfTheHelpHost) {
    platform::setClock(nullptr);
    int silent = -1, error = 0;
    ASSERT_EQ(platform::tcpListen("127.0.0.1", 0, 16, &silent, &error), platform::TcpListen::Listening);
    const std::string silenthost = "http://127.0.0.1:" + std::to_string(platform::tcpLocalPort(silent));
    const platform::WINMSG f1{platform::kMsgKeyDown, platform::kVkF1, 0};
    const platform::WINMSG esc{platform::kMsgKeyDown, platform::kVkEscape, 0};
    struct Case {
        const char* what;
        std::string host;
        std::vector<platform::WINMSG> input;   // F1 first; the rest comes during the look-up
        long seconds;                          // the look-up's time
    };
    const Case cases[] = {
        {"nothing listens", "http://127.0.0.1:1", {f1}, online::kProbeSeconds},
        {"a host that never answers", silenthost, {f1}, 1},
        {"F1 again during the look-up", silenthost, {f1, f1, f1}, 1},
        {"Esc during the look-up", silenthost, {f1, esc}, online::kProbeSeconds},
    };
    const std::string page = std::string(online::kHelpSite) + "/Edit/Help.htm";
    const std::string local = "launch (not started): notepad.exe \\torvroot\\trhelp.txt";
    online::connectionuser = [] { return true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(home / "servers.txt", "HELPHOST=" + c.host + "\n");
        online::reloadservers();
        online::httplimits().totalSeconds = c.seconds;
        screen::input.helppage = page;
        for (const platform::WINMSG& m : c.input) platform::nullwindow::post(m);
        const auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        screen::grmouse(screen::kGrWait);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(online::kProbeSeconds));
        size_t launches = 0;
        for (size_t at = log.find("launch"); at != std::string::npos; at = log.find("launch", at + 1)) launches++;
        EXPECT_EQ(launches, 1u) << log;
        EXPECT_NE(log.find(local), std::string::npos) << log;
        EXPECT_EQ(screen::input.keyaction, 0);
        EXPECT_FALSE(platform::messageWaiting());
        EXPECT_EQ(screen::input.f1used, 1);
    }
    online::connectionuser = [] { return !platform::waitsreturnatonce(); };
    online::httplimits() = platform::HttpLimits{};
    platform::tcpClose(silent);
    std::filesystem::remove(home / "servers.txt");
    online::reloadservers();
}

// ---- Started programs (real clock) ---------------------------------------------

TEST_F(Launcher, CompletionWaitEndsOnTheStatusFileWhileClicksArePumped) {
    platform::setClock(nullptr);
    testsupport::writeFile(home / "STATUS.FIL", "stale\n");
    testsupport::writeFile(home / "STATUS.DAT", "stale\n");
    // Writes its status like the converter, then goes on running.
    script("convert.bat", "sleep 0.3\n"
                          "echo 1 > \"$TORVANE_HOME/STATUS.DAT\"\n"
                          "mv \"$TORVANE_HOME/STATUS.DAT\" \"$TORVANE_HOME/STATUS.FIL\"\n"
                          "exec sleep 30");
    click(10, 10);
    click(20, 20);

    screen::runprogram(true, true, "\\torvroot\\convert.bat", " ");
    EXPECT_EQ(shell::launcher.lastwait, WaitEnd::Status);
    EXPECT_EQ(testsupport::readFile(home / "STATUS.FIL"), "1\n");   // not the stale one
    EXPECT_TRUE(platform::processAlive(shell::launcher.lastpid));   // the file ended the wait
    EXPECT_FALSE(platform::messageWaiting());                       // the clicks were pumped
    EXPECT_EQ(screen::winshell.mousecode, 0);
    EXPECT_EQ(screen::winshell.focusstate, 0);
}

// The converter runs without a wait of the launcher; the import driver
// waits for its status. Launches meanwhile (help, the editor, a program)
// must leave the status it has written for that wait.
TEST_F(Launcher, LaunchesDuringAConverterWaitLeaveItsStatus) {
    platform::setClock(nullptr);
    script("quick.bat", "exit 0");
    ASSERT_TRUE(platform::writeWholeFile(importer::kConverterLog, "started\n"));
    ASSERT_TRUE(platform::writeWholeFile(importer::kConverterStatus, "1\n"));
    testing::internal::CaptureStderr();
    screen::runprogram(true, true, "editor", "\\torvroot\\trouble.txt");
    screen::runprogram(false, true, "\\torvroot\\quick.bat", " ");
    screen::runprogram(true, true, "explorer.exe", "https://example.com/");
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(platform::fileExists(importer::kConverterStatus));
    EXPECT_EQ(testsupport::readFile(home / "STATUS.FIL"), "1\n");
    shell::reaplaunched();
}

TEST_F(Launcher, ProgramEndingWithoutStatusEndsTheWaitWithAMessage) {
    platform::setClock(nullptr);
    script("nostatus.bat", "exit 3");
    testing::internal::CaptureStderr();
    screen::runprogram(true, true, "\\torvroot\\nostatus.bat", " ");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shell::launcher.lastwait, WaitEnd::NoStatus);
    EXPECT_EQ(keybar().rfind("PROGRAM ENDED WITHOUT REPORTING COMPLETION: nostatus.bat", 0), 0u) << keybar();
    EXPECT_NE(err.find("launch (no status): "), std::string::npos) << err;
    EXPECT_NE(err.find("exit code 3"), std::string::npos) << err;
    EXPECT_TRUE(shell::launcher.children.empty());
}

TEST_F(Launcher, RefusedAndFailedStartsAreReported) {
    const struct {
        const char* program;
        const char* status;
        const char* logged;
    } cases[] = {
        {"\\torvroot\\nothere.exe", "COULD NOT START nothere.exe...IS IT INSTALLED?", "launch (failed): "},
        {"CMD /C dir", "PROGRAM NOT STARTED: CMD /C dir", "launch (refused): CMD /C dir"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        testing::internal::CaptureStderr();
        screen::runprogram(true, true, c.program, " ");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(keybar().rfind(c.status, 0), 0u) << keybar();
        EXPECT_EQ(err.rfind(c.logged, 0), 0u) << err;
        EXPECT_EQ(shell::launcher.lastpid, -1);
        EXPECT_EQ(shell::launcher.lastwait, WaitEnd::NotStarted);
        EXPECT_EQ(screen::winshell.focusstate, 0);
    }
}

// A file handed to an editor that cannot start is there all the same: the
// status line names it, as Print and Super-Handicap (the printed card,
// waited on) and Limited Payoffs (its settings file, a list launch) hand
// theirs, in the room the advice leaves (a long path loses its beginning,
// a name that does not fit is only logged); the advice is always there and
// the log has the whole command line.
TEST_F(Launcher, AnEditorThatCannotStartNamesTheFile) {
    shell::launcher.simulatedisplay = true;
    const std::string deep = "/" + std::string(200, 'd');
    const struct {
        const char* editor;   // $VISUAL; nullptr: none, and no opener either
        const char* advice;
    } editors[] = {
        {"/nonexistent/editor", "...CHECK notepad.alias, $VISUAL OR $EDITOR"},
        {nullptr, "...INSTALL xdg-utils OR NAME AN EDITOR IN notepad.alias"},
    };
    const struct {
        const char* what;
        bool list, wait;
        std::string file;
        const char* shown[2];   // the line with each editor; "" where the home's path decides
    } cases[] = {
        {"print", false, true, "\\torvroot\\printfile.txt", {"", ""}},
        {"limited payoffs", true, false, "\\torvroot\\limitpayoffs.txt", {"", ""}},
        {"short path", false, true, "/f.txt",
         {"COULD NOT START editor FOR /f.txt...CHECK notepad.alias, $VISUAL OR $EDITOR",
          "COULD NOT START xdg-open...INSTALL xdg-utils OR NAME AN EDITOR IN notepad.alias"}},
        {"long path, short name", false, true, deep + "/n.txt",
         {"COULD NOT START editor FOR ...d/n.txt...CHECK notepad.alias, $VISUAL OR $EDITOR",
          "COULD NOT START xdg-open...INSTALL xdg-utils OR NAME AN EDITOR IN notepad.alias"}},
        {"long path, long name", false, true, deep + "/printfile.txt",
         {"COULD NOT START editor...CHECK notepad.alias, $VISUAL OR $EDITOR",
          "COULD NOT START xdg-open...INSTALL xdg-utils OR NAME AN EDITOR IN notepad.alias"}},
    };
    for (size_t e = 0; e < std::size(editors); e++) {
        const char* editor = editors[e].editor;
        EnvVar visual("VISUAL", editor ? std::optional<std::string>(editor) : std::nullopt);
        EnvVar path("PATH", editor ? std::optional<std::string>(std::getenv("PATH")) : std::string(home / "nothing"));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + (editor ? editor : "(opener)"));
            const std::string real = platform::realPath(c.file);
            screen::DYNPTR->keybartext[0] = 0;   // a shorter line leaves the rest of a longer one
            testing::internal::CaptureStderr();
            if (c.list)
                screen::runprogramargs(c.wait, "notepad.exe", {c.file});
            else
                screen::runprogram(c.wait, true, "notepad.exe", c.file);
            const std::string err = testing::internal::GetCapturedStderr();
            const std::string line = keybar();
            EXPECT_EQ(line.rfind("COULD NOT START ", 0), 0u) << line;
            EXPECT_GE(line.size(), std::strlen(editors[e].advice));
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), std::strlen(editors[e].advice))),
                      editors[e].advice);
            if (*c.shown[e]) {
                EXPECT_EQ(line, c.shown[e]);
            }
            EXPECT_EQ(err.rfind("launch (failed): ", 0), 0u) << err;
            EXPECT_NE(err.find(real), std::string::npos) << err;
            EXPECT_EQ(shell::launcher.lastpid, -1);
        }
    }
}

// An editor or opener that starts and gives up at once (the opener finding
// no program for a text, or only an editor that needs a terminal) is said on
// the status line when the window's launch timer next looks, the advice kept;
// one that ends well, or is still open, says nothing.
TEST_F(Launcher, AnOpenerThatGivesUpIsSaid) {
    platform::setClock(nullptr);
    shell::launcher.simulatedisplay = true;
    script("xdg-open", "exit 3");
    script("giveup", "exit 1");
    script("fine", "exit 0");
    EnvVar path("PATH", std::string(home / "."));
    const struct {
        const char* what;
        const char* alias;     // "notepad.alias" in the home folder; "" none
        const char* program;   // handed to the launcher, with the file
        const char* shown;     // the status line; "" nothing
    } cases[] = {
        {"help text, no editor", "", "notepad.exe", "xdg-open OPENED NOTHING FOR /f.txt...NAME AN EDITOR IN notepad.alias"},
        {"page", "", "explorer.exe", "xdg-open OPENED NOTHING...NO PROGRAM OPENS IT HERE"},
        {"editor that fails", "giveup", "notepad.exe",
         "giveup OPENED NOTHING FOR /f.txt...CHECK notepad.alias, $VISUAL OR $EDITOR"},
        {"editor that ends well", "fine", "notepad.exe", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(home / "notepad.alias");
        if (*c.alias) testsupport::writeFile(home / "notepad.alias", home / c.alias + "\n");
        screen::DYNPTR->keybartext[0] = 0;
        testing::internal::CaptureStderr();
        screen::runprogram(false, true, c.program, "/f.txt");
        ASSERT_GT(shell::launcher.lastpid, 0);
        EXPECT_EQ(shell::launcher.watchpid, shell::launcher.lastpid);
        // The window's pump, as the program runs it, until the watch ends.
        for (int i = 0; i < 1000 && shell::launcher.watchpid >= 0; i++) {
            platform::WINMSG m;
            if (platform::nextMessage(m, 10)) screen::wndproc(m);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(shell::launcher.watchpid, -1);
        EXPECT_EQ(keybar(), c.shown);
        EXPECT_EQ(err.find("launch (gave up): ") != std::string::npos, *c.shown != 0) << err;
    }
}

// The failure line stays where the user looks: the screen drawn after the
// launch (here the whole buffer cleared) does not take it away, the next
// wait on the race screens shows it again.
TEST_F(Launcher, FailureLineOutlivesTheRedraw) {
    auto band = [] {
        std::vector<uint32_t> b;
        for (int y = 0; y < screen::geometry.rowheight; y++)
            for (int x = 0; x < screen::backbuffer.width; x++) b.push_back(screen::backbuffer.get(x, y));
        return b;
    };
    testing::internal::CaptureStderr();
    screen::runprogram(false, true, "\\torvroot\\nothere.exe", " ");
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(keybar().rfind("COULD NOT START ", 0), 0u) << keybar();
    const std::vector<uint32_t> shown = band();
    screen::backbuffer.fill(0);
    ASSERT_NE(band(), shown);
    screen::waitbookinput();
    EXPECT_EQ(band(), shown);
}

TEST_F(Launcher, LaunchesWithoutAWaitLeaveNoDefunctProcess) {
    platform::setClock(nullptr);
    script("quick.bat", "exit 0");
    auto defunct = [&](int pid) {
        for (int i = 0; i < 500 && procstate(pid) != 'Z'; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return procstate(pid) == 'Z';
    };

    screen::runprogram(false, true, "\\torvroot\\quick.bat", " ");
    const int first = shell::launcher.lastpid;
    ASSERT_GT(first, 0);
    ASSERT_TRUE(defunct(first));
    // The next launch reaps it.
    screen::runprogram(false, true, "\\torvroot\\quick.bat", " ");
    const int second = shell::launcher.lastpid;
    ASSERT_GT(second, 0);
    EXPECT_EQ(procstate(first), 0);
    // As does the program's exit.
    ASSERT_TRUE(defunct(second));
    shell::reaplaunched();
    EXPECT_EQ(procstate(second), 0);
    EXPECT_TRUE(shell::launcher.children.empty());
}

// The restart is not started beside this program (which would leave the
// terminal that started it): it waits for the end of the exit and then
// replaces this process, the same process id going on.
TEST_F(Launcher, RestartReplacesThisProcessAtItsEnd) {
    screen::runprogram(false, true, shell::kRestartProgram, shell::kRestartArgument);
    EXPECT_TRUE(shell::launcher.children.empty());
    EXPECT_EQ(shell::launcher.lastpid, -1);
    EXPECT_EQ(shell::launcher.restart, std::vector<std::string>{platform::programFolder() + "/torvane"});

    const std::string out = home / "pid.txt";
    shell::launcher.restart = {"/bin/sh", "-c", "echo $$ > \"$0\"", out};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        shell::restartinplace();
        ::_exit(9);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testsupport::readFile(out), std::to_string(child) + "\n");
    // Nothing waits: the end of the process goes on.
    shell::launcher.restart.clear();
    shell::restartinplace();
}

// ---- The null window ------------------------------------------------------------

TEST_F(Launcher, FocusWaitEndsOnFocusClickOrKey) {
    const platform::WINMSG move{platform::kMsgMouseMove, 0, platform::packPoint(5, 5)};
    const platform::WINMSG focus{platform::kMsgSetFocus, 0, 0};
    const platform::WINMSG left{platform::kMsgLButtonDown, 0, platform::packPoint(5, 5)};
    const platform::WINMSG key{platform::kMsgChar, 'a', 0};
    const struct {
        const char* what;
        std::vector<platform::WINMSG> queued;
        WaitEnd end;
    } cases[] = {
        {"focus gain", {move, focus}, WaitEnd::FocusBack},
        {"click", {move, left}, WaitEnd::Input},
        {"key", {key}, WaitEnd::Input},
        {"nothing queued", {}, WaitEnd::NoUser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::nullwindow::reset();
        for (const platform::WINMSG& m : c.queued) platform::nullwindow::post(m);
        testing::internal::CaptureStderr();
        screen::runprogram(true, true, "editor", "\\torvroot\\trouble.txt");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(shell::launcher.lastwait, c.end);
        EXPECT_EQ(screen::winshell.focusstate, 0);
    }
}

TEST_F(Launcher, WithoutAUserEditorAndBrowserAreLoggedNotStarted) {
    // An editor that would leave a mark if it ran.
    script("marker", "touch \"$TORVANE_HOME/editor-ran\"");
    EnvVar visual("VISUAL", home / "marker");
    testing::internal::CaptureStderr();
    screen::runprogram(false, true, "notepad.exe", "\\torvroot\\trouble.txt");
    screen::runprogramargs(false, "notepad.exe", {"\\torvroot\\alerts.inp"});
    screen::runprogram(false, true, "explorer.exe", "https://example.com/");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "launch (not started): notepad.exe \\torvroot\\trouble.txt\n"
              "launch (not started): notepad.exe \\torvroot\\alerts.inp\n"
              "launch (not started): explorer.exe https://example.com/\n");
    EXPECT_EQ(shell::launcher.lastpid, -1);
    EXPECT_TRUE(shell::launcher.children.empty());
    EXPECT_FALSE(testsupport::exists(home / "editor-ran"));
}

// A script run in batch mode opens its log at its end: with a display the
// editor starts, although the run does not wait for the user, whether the
// run went well or not. Headless a run that went well says nothing on
// standard error; one that failed says so in one line that names where its
// log really is (no launch of an editor nobody sees).
TEST_F(Launcher, ScriptLogOpensWithADisplayAndIsLoggedHeadlessOnlyWhenTheRunFailed) {
    script("marker", "touch \"$TORVANE_HOME/editor-ran\"");
    EnvVar visual("VISUAL", home / "marker");
    for (const bool failed : {false, true}) {
        testsupport::writeFile(home / "night.SCRIPT", failed ? "* nightly\nFROBNICATE\n" : "* nightly\n");
        for (const bool display : {false, true}) {
            SCOPED_TRACE(std::string(display ? "display" : "headless") + (failed ? ", failed" : ", went well"));
            std::filesystem::remove(home / "editor-ran");
            shell::scriptstate = shell::SCRIPTSTATE{};
            shell::launcher.lastpid = -1;
            shell::launcher.simulatedisplay = display;
            testing::internal::CaptureStderr();
            EXPECT_EQ(shell::runscriptfile("\\torvroot\\night.SCRIPT"), !failed);
            const std::string err = testing::internal::GetCapturedStderr();
            shell::setbatchmode(false);
            int code = -1;
            if (shell::launcher.lastpid > 0) platform::waitProcess(shell::launcher.lastpid, 10000, code);
            EXPECT_EQ(testsupport::readFile(home / "night.res"),
                      failed ? "* nightly\nUNKNOWN COMMAND - FROBNICATE\n" : "* nightly\n");
            EXPECT_EQ(testsupport::exists(home / "editor-ran"), display);
            if (display) {
                EXPECT_EQ(err.find("launch (not started)"), std::string::npos) << err;
            } else if (failed) {
                EXPECT_EQ(err, "Torvane: SCRIPT " + (home / "night.SCRIPT") + ": 1 COMMAND(S) FAILED - see its log " +
                                   (home / "night.res") + "\n");
            } else {
                EXPECT_EQ(err, "");
            }
        }
    }
}

// A script run from the Scripting menu that failed opens its log in the
// editor; when the user is back the card is drawn again over the status
// line, and the failure is still said there (it is the kept notice, which
// the next wait shows again), not only while the editor was up.
TEST_F(Launcher, AFailedScriptRunFromTheMenuKeepsItsFailureOnTheStatusLine) {
    script("marker", "touch \"$TORVANE_HOME/editor-ran\"");
    EnvVar visual("VISUAL", home / "marker");
    testsupport::writeFile(home / "night.SCRIPT", "* nightly\nFROBNICATE\n");
    shell::scriptstate = shell::SCRIPTSTATE{};
    shell::launcher.simulatedisplay = true;
    screen::forms.notice.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(shell::runscriptfile("\\torvroot\\night.SCRIPT", shell::SCRIPTFROM::Menu));
    testing::internal::GetCapturedStderr();
    shell::setbatchmode(false);
    // The editor is left to the launcher, whose watch reaps it: it ran.
    for (int i = 0; i < 100 && !testsupport::exists(home / "editor-ran"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(testsupport::exists(home / "editor-ran"));
    const std::string said = "SCRIPT \\torvroot\\night.SCRIPT: 1 COMMAND(S) FAILED - see its log";
    EXPECT_EQ(screen::forms.notice, said);
    screen::printat("AQUEDUCT 01-05-2025 RACE 1 OF 8", 0, 0, screen::kColourInfo);   // the card again
    screen::waitbookinput();
    EXPECT_EQ(keybar(), said);
}

} // namespace
