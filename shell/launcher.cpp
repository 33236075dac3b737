// The launcher of outside programs (see launcher.h).
#include "shell/launcher.h"

#include "import/waitconverter.h"
#include "online/connection.h"
#include "online/servers.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/dynbuf.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace shell {

LAUNCHER launcher;

namespace {

// The command lines that wait for the focus rather than for "STATUS.FIL",
// by a text they contain (case as written), for each form of the launcher.
// Every editor launch waits for the focus as well, whatever its alias says.
constexpr const char* kFocusTextsOne[] = {"notepad", "explore", "EXPLORE",
                                          "z.exe",   "CMD /C",  "accesschart"};
constexpr const char* kFocusTextsList[] = {"notepad", "explore",       ".htm",   "EXPLORE",
                                           "avail.bat", "tipsheets.bat", "CMD /C", "z.exe"};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Where `part` first occurs in `text`, ASCII case ignored; npos when not.
size_t findnocase(std::string_view text, std::string_view part) {
    auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                          [&](char a, char b) { return lower(a) == lower(b); });
    return it == text.end() ? std::string_view::npos : size_t(it - text.begin());
}

bool startsnocase(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && platform::sameName(text.substr(0, head.size()), head);
}

bool endsnocase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && platform::sameName(text.substr(text.size() - tail.size()), tail);
}

bool blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

std::string_view trimblanks(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Splits a command-line text on blanks; a double-quoted stretch keeps its
// blanks (the quotes are dropped).
std::vector<std::string> splitwords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inword = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inword = true;
        } else if (c == ' ' && !quoted) {
            if (inword) words.push_back(word);
            word.clear();
            inword = false;
        } else {
            word += c;
            inword = true;
        }
    }
    if (inword) words.push_back(word);
    return words;
}

// The file name of a path written with either separator.
std::string_view basename(std::string_view path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool isexecutable(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::is_regular_file(st)) return false;
    return (st.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
           fs::perms::none;
}

// The executable a name stands for: a path (logical or of this machine), or
// a bare name looked up on $PATH. "" when there is none.
std::string findexecutable(std::string_view name) {
    if (name.empty()) return {};
    if (name.find_first_of("\\/") != std::string_view::npos) {
        std::string path = platform::realPath(name);
        return isexecutable(path) ? path : std::string();
    }
    const char* pathvar = std::getenv("PATH");
    std::string_view dirs = pathvar ? pathvar : "";
    while (!dirs.empty()) {
        const size_t cut = dirs.find(':');
        std::string_view dir = dirs.substr(0, cut);
        dirs = cut == std::string_view::npos ? std::string_view() : dirs.substr(cut + 1);
        std::string path = std::string(dir.empty() ? "." : dir) + "/" + std::string(name);
        if (isexecutable(path)) return path;
    }
    return {};
}

// The first line of "notepad.alias", read at each launch: an alias the
// user writes or mends counts from the next launch, without a restart.
const std::string& editoralias() {
    std::string text;
    if (platform::readWholeFile(kEditorAliasFile, text)) {
        text.resize(std::min(text.size(), kEditorAliasBytes));
        text.resize(std::min(text.size(), text.find_first_of(std::string_view("\r\n\0", 3))));
    }
    launcher.alias = text;
    return launcher.alias;
}

// The editor's program and options: the alias when it names an executable,
// else $VISUAL, else $EDITOR, else the opener.
std::vector<std::string> editorcommand() {
    if (std::string program = findexecutable(editoralias()); !program.empty()) return {program};
    for (const char* var : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(var);
        if (value && !blank(value)) {
            std::vector<std::string> words;
            for (std::string_view rest = value; !rest.empty();) {
                const size_t cut = rest.find(' ');
                if (cut != 0) words.emplace_back(rest.substr(0, cut));
                rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            }
            return words;
        }
    }
    return {kOpenerProgram};
}

// What the opener is handed: an address as it stands, else a real path.
std::string openertarget(std::string_view text) {
    if (startsnocase(text, "http://") || startsnocase(text, "https://")) return std::string(text);
    return platform::realPath(text);
}

// A file the editor is handed: its real path, made absolute, since the
// editor need not run in this program's folder.
std::string editorfile(std::string_view text) {
    std::string path = platform::realPath(text);
    if (!path.empty() && path[0] != '/') path = platform::currentFolder() + "/" + path;
    return path;
}

// A line of the launcher on standard error.
void logline(const char* what, std::string_view text) {
    std::fprintf(stderr, "launch (%s): %.*s\n", what, int(text.size()), text.data());
    std::fflush(stderr);
}

// A launch that did not start: the status line and standard error.
void reportfailure(const std::string& line, const char* what, std::string_view text) {
    screen::keepnotice(line, screen::kColourError, true);
    logline(what, text);
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

constexpr const char* kEditorAdvice = "...CHECK notepad.alias, $VISUAL OR $EDITOR";

// The advice of a failed start, by what was started: what gets the user on.
std::string startadvice(const LAUNCHPLAN& plan, std::string_view program) {
    if (program == kOpenerProgram && plan.kind == LaunchKind::Opener)
        return "...INSTALL xdg-utils TO OPEN PAGES AND FOLDERS";
    if (program == kOpenerProgram) return "...INSTALL xdg-utils OR NAME AN EDITOR IN notepad.alias";
    if (plan.kind == LaunchKind::Editor) return kEditorAdvice;
    if (plan.kind == LaunchKind::Converter || plan.kind == LaunchKind::Restart)
        return "...INSTALL THE PROGRAM AGAIN";
    return "...IS IT INSTALLED?";
}

// A status line of `lead`, then the file handed to an editor (a printed
// card, a text to edit), which is there all the same, so the user can open
// it, in the room the advice leaves, then `advice`. The advice is what gets
// the user on, so it always stays: a path too long loses its beginning
// ("...", the file's name kept), and one whose name does not fit is left to
// the log.
std::string failureline(const std::string& lead, const LAUNCHPLAN& plan, const std::string& advice) {
    if (plan.kind == LaunchKind::Editor && !plan.file.empty()) {
        constexpr std::string_view kFor = " FOR ", kCut = "...";
        const std::string& file = plan.file;
        const size_t fixed = lead.size() + kFor.size() + advice.size();
        const size_t room = fixed < screen::kStatusChars ? screen::kStatusChars - fixed : 0;
        if (file.size() <= room) return lead + std::string(kFor) + file + advice;
        if (room >= kCut.size() + basename(file).size())
            return lead + std::string(kFor) + std::string(kCut) + file.substr(file.size() - (room - kCut.size())) +
                   advice;
    }
    return lead + advice;
}

std::string programname(const LAUNCHPLAN& plan) {
    return std::string(plan.argv.empty() ? std::string_view() : basename(plan.argv.front()));
}

// The status line of a start that failed: the program, and what the user
// can do about it (the whole command line goes to the log).
std::string startfailure(const LAUNCHPLAN& plan) {
    const std::string program = programname(plan);
    return failureline("COULD NOT START " + program, plan, startadvice(plan, program));
}

// The status line of an editor or opener that started and gave up at once:
// the opener found no program for the file (or the one it found could not
// run here, such as an editor that needs a terminal), or the editor failed.
std::string openfailure(const LAUNCHPLAN& plan) {
    const std::string program = programname(plan);
    const std::string advice = program != kOpenerProgram   ? kEditorAdvice
                               : plan.kind == LaunchKind::Editor ? "...NAME AN EDITOR IN notepad.alias"
                                                                 : "...NO PROGRAM OPENS IT HERE";
    return failureline(program + " OPENED NOTHING", plan, advice);
}

// Starts the watch of an editor or opener just started without a wait.
void startwatch(int pid, const LAUNCHPLAN& plan) {
    launcher.watchpid = pid;
    launcher.watchuntil = platform::nowMs() + kLaunchWatchMs;
    launcher.watchline = openfailure(plan);
    platform::startTimer(screen::kTimerLaunch, kLaunchWatchTickMs);
}

void endwatch() {
    launcher.watchpid = -1;
    launcher.watchline.clear();
    platform::killTimer(screen::kTimerLaunch);
}

// The watched program has ended with `code`: a failure is said.
void watchedended(int code) {
    if (code != 0)
        reportfailure(launcher.watchline, "gave up",
                      std::to_string(launcher.watchpid) + " ended with exit code " + std::to_string(code));
    endwatch();
}

// True once `pid` (one of ours) has ended and been reaped; its exit code in
// `code` (-1 when another reap took it first).
bool childended(int pid, int& code) {
    auto it = std::find(launcher.children.begin(), launcher.children.end(), pid);
    code = -1;
    if (it == launcher.children.end()) return true;
    if (!platform::waitProcess(pid, 0, code)) return false;
    launcher.children.erase(it);
    return true;
}

bool statusready() {
    const int fd = platform::openFile(importer::kConverterStatus, platform::kOpenRead);
    if (fd < 0) return false;
    platform::closeFile(fd);
    return true;
}

// Pumps input until the user is back in the main window.
WaitEnd focuswait(int pid, bool started) {
    using namespace screen;
    if (!started) return WaitEnd::NotStarted;
    // The started program's end (the viewer closed) ends the wait too: where
    // no window manager hands the focus back, nothing else would but a
    // click. It is looked at on a timer's ticks.
    if (pid >= 0) platform::startTimer(shell::kTimerFocusWait, kFocusWaitTickMs);
    WaitEnd end = WaitEnd::None;
    while (end == WaitEnd::None) {
        if (winshell.focusstate != 2) {
            end = WaitEnd::FocusBack;
            break;
        }
        if (platform::waitsreturnatonce() && !platform::messageWaiting()) {
            end = WaitEnd::NoUser;
            break;
        }
        const uint16_t ringwrite = input.ring.write;
        const uint8_t pending = winshell.pendingflag;
        grmouse(kGrWait);
        int code = -1;
        if (winshell.focusstate != 2)
            end = WaitEnd::FocusBack;
        else if (winshell.mousecode != 0 || input.ring.write != ringwrite || (winshell.pendingflag && !pending))
            end = WaitEnd::Input;
        else if (pid >= 0 && childended(pid, code))
            end = WaitEnd::ProgramEnded;
    }
    if (pid >= 0) platform::killTimer(shell::kTimerFocusWait);
    return end;
}

// Pumps input until "STATUS.FIL" can be opened, or the program has ended
// without it for the grace period.
WaitEnd completionwait(int pid, const LAUNCHPLAN& plan) {
    using namespace screen;
    if (pid < 0) return WaitEnd::NotStarted;
    int64_t endedat = -1;
    int code = -1;
    for (;;) {
        if (statusready()) {
            winshell.mousecode = 0;
            return WaitEnd::Status;
        }
        if (endedat < 0 && childended(pid, code)) endedat = platform::nowMs();
        if (endedat >= 0 && platform::nowMs() - endedat >= kStatusGraceMs) {
            winshell.mousecode = 0;
            const std::string_view line = plan.commandline;
            const std::string program(basename(line.substr(0, line.find(' '))));
            keepnotice("PROGRAM ENDED WITHOUT REPORTING COMPLETION: " + program, kColourError, true);
            logline("no status", plan.commandline + " ended with exit code " + std::to_string(code) +
                                     " and no STATUS.FIL");
            return WaitEnd::NoStatus;
        }
        winshell.mousecode = 1;
        grmouse(kGrDrain);
        platform::sleepMs(kStatusPollMs);
    }
}

int launch(const LAUNCHPLAN& plan, std::string_view shown) {
    reaplaunched();
    platform::releasePointer();
    screen::winshell.focusstate = 2;
    // Only a start whose wait reads the status clears an earlier one: any
    // other launch may come while the converter runs, whose finished status
    // its waiter has yet to read.
    if (plan.wait == WaitKind::Completion) {
        platform::deleteFile(importer::kConverterStatus);
        platform::deleteFile(importer::kConverterStatusTemp);
    }

    int pid = -1;
    if (plan.kind == LaunchKind::Refused) {
        reportfailure("PROGRAM NOT STARTED: " + plan.commandline, "refused", plan.commandline);
    } else if (plan.logonly) {
        logline("not started", shown);
    } else if (plan.kind == LaunchKind::Restart && plan.wait == WaitKind::None) {
        launcher.restart = plan.argv;
    } else {
        pid = platform::spawnProcess(plan.argv);
        if (pid < 0)
            reportfailure(startfailure(plan), "failed", joined(plan.argv));
        else
            launcher.children.push_back(pid);
        if (pid >= 0 && plan.wait == WaitKind::None &&
            (plan.kind == LaunchKind::Editor || plan.kind == LaunchKind::Opener))
            startwatch(pid, plan);
    }
    launcher.lastpid = pid;
    launcher.lastwait = WaitEnd::None;
    if (plan.wait == WaitKind::None) return 0;

    launcher.lastwait = plan.wait == WaitKind::Focus ? focuswait(pid, pid >= 0 || plan.logonly)
                                                     : completionwait(pid, plan);
    screen::winshell.focusstate = 0;
    reaplaunched();
    return 0;
}

} // namespace

bool launchesseen() { return !platform::headless() || launcher.simulatedisplay; }

bool helppath(std::string_view address, std::string& path) {
    const std::string_view site = online::kHelpSite;
    if (!startsnocase(address, site)) return false;
    path = std::string(address.substr(site.size()));
    return true;
}

std::string localhelp(std::string_view address) {
    std::string page;
    if (!helppath(address, page)) return {};
    std::string_view path = page;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    const std::string_view menu = path.substr(0, path.find('/'));
    const std::string home = "\\torvroot\\";
    if (menu.size() == path.size()) return home + kGettingStarted;   // a page at the top
    static constexpr std::pair<const char*, const char*> kMenuTexts[] = {
        {"Edit", "trhelp.txt"},
        {"Handicapping_Tools", "METHOD.TXT"},
        {"Custom_Method_Builder", "builder.txt"},
        {"Scripting", "scripthelp.txt"},
        {"Wager_Testing", "MYPICKS.TXT"},
    };
    for (const auto& [name, text] : kMenuTexts)
        if (platform::sameName(menu, name)) return home + text;
    return home + kGettingStarted;
}

LAUNCHPLAN planlaunch(bool list, bool wait, std::string_view program,
                      const std::vector<std::string>& given) {
    // A help page: on the help host "servers.txt" names, or while that is a
    // placeholder, the home's local text instead.
    std::vector<std::string> onhost;
    std::string page;
    if (findnocase(program, "explorer") != std::string::npos && given.size() == 1 &&
        helppath(trimblanks(given.front()), page)) {
        const std::string host = online::servers().helphost;
        if (online::placeholderhost(host))
            return planlaunch(list, wait, "notepad.exe", {localhelp(trimblanks(given.front()))});
        onhost.push_back(online::hosturl(host, page));
    }
    const std::vector<std::string>& args = onhost.empty() ? given : onhost;
    LAUNCHPLAN plan;

    // The program name: "editor" means the editor, and the alias replaces
    // "notepad.exe" in the command line.
    std::string name(program);
    if (contains(name, "editor") || contains(name, "EDITOR")) name = "notepad.exe";
    const bool editor = contains(name, "notepad.exe");
    if (editor && !editoralias().empty()) name = editoralias();
    if (name == "command") name += ".com";

    plan.commandline = name;
    for (const std::string& a : args) plan.commandline += " " + a;

    // The program and the arguments that follow it.
    std::vector<std::string> words = splitwords(name);
    const std::string first = words.empty() ? std::string() : words.front();
    std::vector<std::string> rest;
    if (!words.empty()) rest.assign(words.begin() + 1, words.end());
    for (const std::string& a : args) {
        if (list) {
            if (!blank(a)) rest.push_back(a);
        } else {
            for (std::string& w : splitwords(a)) rest.push_back(std::move(w));
        }
    }

    const size_t explorer = findnocase(plan.commandline, "explorer");
    if (findnocase(plan.commandline, "cmd /c") != std::string::npos ||
        platform::sameName(basename(first), "z.exe")) {
        plan.kind = LaunchKind::Refused;
    } else if (explorer != std::string::npos) {
        plan.kind = LaunchKind::Opener;
        plan.argv = {kOpenerProgram};
        const size_t gap = plan.commandline.find(' ', explorer);
        if (gap != std::string::npos) {
            std::string_view target = trimblanks(std::string_view(plan.commandline).substr(gap + 1));
            if (!target.empty()) plan.argv.push_back(openertarget(target));
        }
    } else if (editor) {
        plan.kind = LaunchKind::Editor;
        plan.argv = editorcommand();
        for (const std::string& a : args)
            if (!blank(a)) plan.argv.push_back(plan.file = editorfile(a));
    } else {
        const std::string_view base = basename(first);
        if (platform::sameName(base, "daltrex.exe")) {
            plan.kind = LaunchKind::Converter;
            plan.argv = {importer::converterprogram()};
        } else if (platform::sameName(base, "torvane.exe")) {
            plan.kind = LaunchKind::Restart;
            plan.argv = {platform::programFolder() + "/" + kMainProgram};
        } else if (endsnocase(first, ".bat")) {
            plan.kind = LaunchKind::Hook;
            plan.argv = {kCommandShell, platform::realPath(first)};
        } else if (platform::sameName(first, "command.com")) {
            plan.kind = LaunchKind::Command;
            plan.argv = {kCommandShell};
        } else {
            plan.kind = LaunchKind::Program;
            plan.argv = {platform::realPath(first)};
        }
        plan.argv.insert(plan.argv.end(), rest.begin(), rest.end());
    }

    if (wait) {
        plan.wait = WaitKind::Completion;
        if (plan.kind == LaunchKind::Editor) plan.wait = WaitKind::Focus;
        auto focustexts = [&](const auto& texts) {
            for (const char* t : texts)
                if (contains(plan.commandline, t)) plan.wait = WaitKind::Focus;
        };
        if (list)
            focustexts(kFocusTextsList);
        else
            focustexts(kFocusTextsOne);
    }
    plan.logonly = (plan.kind == LaunchKind::Editor || plan.kind == LaunchKind::Opener) && !launchesseen();
    return plan;
}

int runprogram(bool wait, std::string_view program, std::string_view argument) {
    // A help page of a real help host is opened only when the host answers:
    // a browser would show an error page, so the local text comes instead.
    std::string page;
    const std::string host = online::servers().helphost;
    if (findnocase(program, "explorer") != std::string::npos && helppath(trimblanks(argument), page) &&
        !online::placeholderhost(host)) {
        const std::string name = online::hostport(host);
        screen::printat((kHelpLookingFor + name.substr(0, kHelpHostChars) + kHelpLookingHow).c_str(), 0, 0,
                        screen::kColourInfo);
        if (online::probeurl(online::hosturl(host, page)) != online::PROBED::Reached) {
            const std::string text = localhelp(trimblanks(argument));
            screen::keepnotice(kHelpNotReached + name.substr(0, kHelpHostChars) + kHelpLocalOpened,
                               screen::kColourError);
            return launch(planlaunch(false, wait, "notepad.exe", {text}), "notepad.exe " + text);
        }
    }
    const LAUNCHPLAN plan = planlaunch(false, wait, program, {std::string(argument)});
    return launch(plan, std::string(program) + " " + std::string(argument));
}

int runprogramargs(bool wait, std::string_view program, const std::vector<std::string>& args) {
    const LAUNCHPLAN plan = planlaunch(true, wait, program, args);
    std::string shown(program);
    for (const std::string& a : args) shown += " " + a;
    return launch(plan, shown);
}

void reaplaunched() {
    auto& kids = launcher.children;
    kids.erase(std::remove_if(kids.begin(), kids.end(),
                              [](int pid) {
                                  int code = 0;
                                  if (!platform::waitProcess(pid, 0, code)) return false;
                                  if (pid == launcher.watchpid) watchedended(code);
                                  return true;
                              }),
               kids.end());
}

void launchwatch() {
    const auto& kids = launcher.children;
    if (std::find(kids.begin(), kids.end(), launcher.watchpid) == kids.end()) {
        endwatch();   // none, or reaped (and said) by an earlier look
        return;
    }
    int code = -1;
    if (childended(launcher.watchpid, code))
        watchedended(code);
    else if (platform::nowMs() >= launcher.watchuntil)
        endwatch();
}

void restartinplace() {
    if (launcher.restart.empty()) return;
    const std::vector<std::string> argv = std::move(launcher.restart);
    launcher.restart.clear();
    reaplaunched();
    std::fflush(nullptr);
    platform::replaceProcess(argv);
    logline("failed", joined(argv) + ": " + platform::lastErrorText());
}

void installlauncher() {
    screen::services.runprogram = [](bool wait, bool /*show*/, std::string_view program,
                                     std::string_view argument) { runprogram(wait, program, argument); };
    screen::services.runprogramargs = [](bool wait, std::string_view program,
                                         const std::vector<std::string>& args) {
        runprogramargs(wait, program, args);
    };
    screen::services.launchwatch = launchwatch;
    static bool reapatexit = false;
    if (!reapatexit) {
        std::atexit(reaplaunched);
        reapatexit = true;
    }
}

} // namespace shell
