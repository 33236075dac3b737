// The script runner, the interpreter loop, the command table SCRIPTCMD and
// the interpreter's own commands (control flow, logging, pauses).
#include "shell/script/script.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "builder/method.h"
#include "engine/calcjob.h"
#include "engine/jocktrainer.h"
#include "engine/recalc.h"
#include "engine/standardcard.h"
#include "import/cards/history.h"
#include "import/cards/linechart.h"
#include "import/convertimports.h"
#include "import/filing.h"
#include "online/ftp.h"
#include "online/servers.h"
#include "online/services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "reports/exports.h"
#include "screen/fields.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/forms.h"
#include "screen/winshell.h"
#include "shell/script/commands.h"
#include "shell/script/passwordwords.h"
#include "shell/launcher.h"
#include "shell/script/simulcast.h"
#include "shell/startup.h"
#include "store/racedb.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"

namespace shell {

SCRIPTSTATE scriptstate;

void setbatchmode(bool on) { platform::batchflag = on ? 1 : 0; }

void drainpump() {
    screen::grmouse(screen::kGrDrain);
    if (screen::winshell.mousecode != 0) scriptstate.picked = 1;
}

// ---- The command table ----------------------------------------------------------------

namespace {

enum class MATCH : uint8_t {
    Starts,     // the line begins with the keyword
    Contains,   // the keyword stands anywhere in the line
    FirstChar,  // the line's first character is the keyword's
};

// One entry: a keyword (and a second one tried after it), how it matches,
// and the handler.
struct SCRIPTCMD {
    const char* keyword;
    const char* keyword2;
    MATCH how;
    SCRIPTHANDLER run;
};

constexpr MATCH S = MATCH::Starts, C = MATCH::Contains;

// In the order the commands must be tried (the order is part of the
// language; see script.h).
const SCRIPTCMD kScriptCmd[] = {
    {"RUN ", nullptr, S, cmdrun},
    {"HOST MODE", nullptr, S, cmdhostmode},
    {"TIPPER ", nullptr, S, cmdtipper},
    {"PRINT CULLING STATEMENT", nullptr, S, cmdprintculling},
    {"PAUSE FOR ", nullptr, S, cmdpausefor},
    {"REPEAT SCRIPT", nullptr, S, cmdrepeatscript},
    {"FTP USERNAME", nullptr, S, cmdftpusername},
    {"FTP PASSWORD", nullptr, S, cmdftppassword},
    {"FTP SERVER", nullptr, S, cmdftpserver},
    {"HTTP SERVER", nullptr, S, cmdhttpserver},
    {"FTP ROOT", nullptr, S, cmdftproot},
    {"MOVE REBUILD HISTORY TO TRACK FOLDERS", nullptr, S, cmdmovehistory},
    {"CREATE PLOTVANES FOLDER FROM SCRATCH", nullptr, S, cmdplotvanesscratch},
    {"CREATE NEW PLOTVANES FILES IN PLOTVANE FOLDER", nullptr, S, cmdplotvanesnew},
    {"BEEPER ", nullptr, S, cmdbeeper},
    {"TURN OFF SCRIPTING RESULTS LOGGING", nullptr, S, cmdloggingoff},
    {"TURN ON SCRIPTING RESULTS LOGGING", nullptr, S, cmdloggingon},
    {"EXPORT TO HISTORY", nullptr, S, cmdexporthistory},
    {"EXPORT TO MONTHLY HISTORY", nullptr, S, cmdmonthlyhistory},
    {"EXPORT TO ACCESS", nullptr, S, cmdexportaccess},
    {"EXPORT TO DRF FILE", nullptr, S, cmdexportdrf},
    {"EXPORT ALLTRACKSDATA ", nullptr, S, cmdexportalltracks},
    {"EXPORT RACERATINGPARS ", nullptr, S, cmdexportraceratings},
    {"EXPORT ALLTRACKSEFF ", nullptr, S, cmdexportalltrackseff},
    {"BUILD JOCKEY AND TRAINER DATABASE", nullptr, S, cmdbuildjocktrainer},
    {"RE-CALCULATE ENTRIES DATA", nullptr, S, cmdrecalcentries},
    {"EXPORT JOCKEY AND TRAINER DATABASE", nullptr, S, cmdexportjocktrainer},
    {"SORTRANK ", nullptr, S, cmdsortrank},
    {"SIMULCAST ", nullptr, S, cmdsimulcast},
    {"SET CULLING COLUMN", nullptr, S, cmdsetculling},
    {"CLEAR CULLING COLUMN", nullptr, S, cmdclearculling},
    {"CLEAR ALL CULLING COLUMNS", nullptr, S, cmdclearallculling},
    {"CREATE THE WAGER LOG FILE", nullptr, S, cmdwagerlog},
    {"DISPLAY THE WAGER LOG FILE", nullptr, S, cmddisplaywagerlog},
    {"IF ", nullptr, S, cmdif},
    {"*", nullptr, MATCH::FirstChar, cmdcomment},
    {"COMMENT -", nullptr, C, cmdcomment},
    {"GO TO", "GOTO", C, cmdgoto},
    {"UPLOAD ", nullptr, S, cmdupload},
    {"DELETE FTP FILES ", nullptr, S, cmddeleteftpfiles},
    {"CREATE_ROADMAP ", nullptr, S, cmdcreateroadmap},
    {"CREATE PARS USING YEARS", nullptr, S, cmdcreate},
    {"CREATE PARS", nullptr, S, cmdcreate},
    {"CREATE RACERATINGPARS", nullptr, S, cmdcreate},
    {"CREATE CALCULATED DATA", nullptr, S, cmdcreate},
    {"CREATE EFFICIENCY USING YEARS", nullptr, S, cmdcreate},
    {"CREATE EFFICIENCY", nullptr, S, cmdcreate},
    {"SET FWD ", "SET FWDREV", C, cmdsetfwd},
    {"SET OSTREVIKHOST", nullptr, C, cmdsethost},
    {"SET BUILDRACEPROGRAMS", nullptr, C, cmdsetbuildprograms},
    {"SET BUILDRACECHARTS", nullptr, C, cmdsetbuildcharts},
    {"SET DOPLOTVANES", nullptr, C, cmdsetplotvanes},
    {"SET NOENTRIES", nullptr, C, cmdsetnoentries},
    {"SET", nullptr, C, cmdset},
    {"INITIALIZE", nullptr, S, cmdinitialize},
    {"DOWNLOAD ALL DATA", nullptr, C, cmddownloadall},
    {"DOWNLOAD CHARTS ONLY", nullptr, C, cmddownloadcharts},
    {"DOWNLOAD DATA", nullptr, C, cmddownloadall},
    {"CONVERT REBUILD", nullptr, S, cmdconvertrebuild},
    {"CONVERT UPDATE", nullptr, S, cmdconvertupdate},
    {"CONVERT ALL", nullptr, S, cmdconvertall},
    {"CONVERT", nullptr, S, cmdconvertupdate},
    {"STOP", "QUIT", C, cmdstop},
    {"TUNE", "SUPERTUNE", S, cmdtune},
    {"EXPORT CHART DATA", nullptr, S, cmdexportchartdata},
    {"BACKTEST", nullptr, S, cmdbacktest},
    {"READ SPECIFIC TRACK PROFILE", nullptr, C, cmdreadspecificprofile},
    {"READ TRACK PROFILE", nullptr, C, cmdreadprofile},
    {"WRITE TRACK PROFILE", nullptr, C, cmdwriteprofile},
    {"PROFILE", nullptr, C, cmdprofile},
    {"SELECT TRACK", nullptr, C, cmdselecttrack},
    {"SURFACE", nullptr, S, cmdsurface},
    {"TRACK CONDITION", nullptr, S, cmdtrackcondition},
    {"DIST", nullptr, S, cmddist},
    {"GRADE", nullptr, S, cmdgrade},
    {"METHOD", nullptr, S, cmdmethod},
    {"STYLE", nullptr, C, cmdstyle},
    {"WAGERS COST", nullptr, C, cmdwagerscost},
    {"WAGER", nullptr, C, cmdwager},
    {"TARGET", nullptr, C, cmdtarget},
    {"NUMBER OF BACKTEST RACES", nullptr, C, cmdbacktestraces},
    {"BEGIN DATE", nullptr, C, cmdbegindate},
    {"END DATE", nullptr, C, cmdenddate},
    {"SUPERHANDICAP", nullptr, C, cmdsuperhandicap},
    {"CREATE A RACE CARD LIST", nullptr, S, cmdracecardlist},
    {"HANDICAP", nullptr, C, cmdhandicap},
    {"EXPORT TIPSHEET TO CSV", nullptr, S, cmdexporttipsheetcsv},
    {"SYSTEM CMD", nullptr, C, cmdsystem},
};
constexpr int kScriptCmds = int(sizeof kScriptCmd / sizeof kScriptCmd[0]);

bool matches(std::string_view line, const char* keyword, MATCH how, size_t& at) {
    switch (how) {
    case MATCH::Starts:
        at = 0;
        return line.substr(0, std::strlen(keyword)) == keyword;
    case MATCH::Contains:
        at = line.find(keyword);
        return at != std::string_view::npos;
    case MATCH::FirstChar:
        at = 0;
        return !line.empty() && line[0] == keyword[0];
    }
    return false;
}

} // namespace

int findcommand(std::string_view line, size_t& at) {
    for (int n = 0; n < kScriptCmds; n++) {
        const SCRIPTCMD& c = kScriptCmd[n];
        if (matches(line, c.keyword, c.how, at)) return n;
        if (c.keyword2 && matches(line, c.keyword2, c.how, at)) return n;
    }
    at = 0;
    return -1;
}

std::string_view commandkeyword(int n) {
    return n >= 0 && n < kScriptCmds ? kScriptCmd[n].keyword : "";
}

// ---- Reading ---------------------------------------------------------------------------

bool readscriptline(std::FILE* script, std::string& raw, bool* goeson) {
    raw.clear();
    if (goeson) *goeson = false;
    int c = std::getc(script);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        raw.push_back(char(c));
        if (raw.size() == kScriptLineChars) {
            // A piece full: its line end, when that comes next, ends it
            // (a line of exactly the length is one line); anything else
            // starts the next piece.
            c = std::getc(script);
            if (c == '\r') {
                const int after = std::getc(script);
                if (after == '\n') break;
                if (after != EOF) {
                    std::ungetc(after, script);
                    if (goeson) *goeson = true;
                }
            } else if (c != '\n' && c != EOF) {
                std::ungetc(c, script);
                if (goeson) *goeson = true;
            }
            break;
        }
        c = std::getc(script);
    }
    const size_t nul = raw.find('\0');
    if (nul != std::string::npos) raw.resize(nul);
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    return true;
}

std::string normaliseline(std::string_view raw) {
    std::string line(raw.substr(0, raw.find('\0')));
    bool quoted = false;
    for (char& c : line) {
        if (c == '"') quoted = !quoted;
        else if (!quoted && c >= 'a' && c <= 'z') c = char(c - 0x20);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
    line.push_back('\n');
    return line;
}

std::string upperletters(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 0x20);
    return out;
}

FIRSTLINE firstlineoptions(std::string_view raw) {
    struct OPTION {
        const char* lower;
        const char* upper;
        SCRIPTPRIORITY priority;
    };
    static const OPTION kOptions[] = {
        {"high priority", "HIGH PRIORITY", SCRIPTPRIORITY::High},
        {"low priority", "LOW PRIORITY", SCRIPTPRIORITY::Low},
        {"realtime priority", "REALTIME PRIORITY", SCRIPTPRIORITY::Realtime},
        {"normal priority", "NORMAL PRIORITY", SCRIPTPRIORITY::Normal},
    };
    FIRSTLINE options;
    for (const OPTION& o : kOptions) {
        if (raw.find(o.lower) != std::string_view::npos ||
            raw.find(o.upper) != std::string_view::npos) {
            options.priority = o.priority;
            break;
        }
    }
    options.minimise = raw.find("minimize") != std::string_view::npos ||
                       raw.find("MINIMIZE") != std::string_view::npos;
    return options;
}

// ---- Names --------------------------------------------------------------------------

namespace {

// Where the file name of a path begins (after its last separator).
size_t filenamestart(std::string_view path) {
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string_view::npos ? 0 : sep + 1;
}

std::string withending(std::string_view name, const char* ending, bool onlyreplace) {
    const size_t dot = name.find('.', filenamestart(name));
    if (dot == std::string_view::npos) return onlyreplace ? std::string(name) : std::string(name) + ending;
    return std::string(name.substr(0, dot)) + ending;
}

} // namespace

std::string scriptlogname(std::string_view script) { return withending(script, ".res", false); }

std::string scriptfilename(std::string_view name) { return withending(name, ".SCRIPT", true); }

// ---- Log ------------------------------------------------------------------------------

// Every write reaches the file at once: a run ended from outside (the
// window closed during a long command) keeps every line written so far.
// A line the log refused (a full disk) is remembered for the run's end.
void logtext(std::FILE* log, std::string_view text) {
    if (!log) return;
    if (std::fwrite(text.data(), 1, text.size(), log) != text.size() || std::fflush(log) != 0)
        scriptstate.logfailed = 1;
}

void logformat(std::FILE* log, const char* format, ...) {
    if (!log) return;
    va_list args;
    va_start(args, format);
    const int written = std::vfprintf(log, format, args);
    va_end(args);
    if (written < 0 || std::fflush(log) != 0) scriptstate.logfailed = 1;
}

void commandfailed(std::FILE* log, const char* format, ...) {
    scriptstate.failedcommands++;
    if (!log) return;
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(size_t(std::max(size, 0)) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, again);
    va_end(again);
    line.pop_back();
    logtext(log, line);
}

void closescriptlog() {
    if (!scriptstate.scriptlog) return;
    std::fclose(scriptstate.scriptlog);
    scriptstate.scriptlog = nullptr;
}

void refusednumber(const SCRIPTLINE& l, const std::string& why) {
    std::string_view line = l.text;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    commandfailed(l.log, "%.*s - NOT VALID, %s\n", int(line.size()), line.data(), why.c_str());
}

int32_t numberat(std::string_view text, size_t pos, bool* fits) {
    while (pos < text.size() && text[pos] == ' ') pos++;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    int64_t n = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; pos++)
        if (n <= INT32_MAX) n = n * 10 + (text[pos] - '0');
    if (fits) *fits = n <= (negative ? int64_t(INT32_MAX) + 1 : int64_t(INT32_MAX));
    if (n > INT32_MAX) n = INT32_MAX;
    return int32_t(negative ? -n : n);
}

namespace {

// The best run of the script's tuning runs, when there is one, between the
// given texts.
void logbestrun(std::FILE* log, const char* before, const char* after) {
    const tuning::BESTRUN& b = tuning::scriptruns.bestrun;
    const int dlen = int(strnlen(b.description, sizeof b.description));
    const builder::METHOD& m = builder::methodstate.method;
    const int mlen = int(strnlen(m.name, sizeof m.name));
    if (b.kind == tuning::kBestStandard)
        logformat(log, "%sBEST METHOD - RUN %d STANDARD %.*s - TARGET VALUE %f%s", before, b.run,
                  dlen, b.description, double(b.target), after);
    else if (b.kind == tuning::kBestMethodFile)
        logformat(log, "%sBEST METHOD - RUN %d %.*s %.*s - TARGET VALUE %f%s", before, b.run, mlen,
                  m.name, dlen, b.description, double(b.target), after);
}

void flushlog(std::FILE* log) {
    if (log && std::fflush(log) != 0) scriptstate.logfailed = 1;
}

// A line on the status line in the error colour and on standard error,
// where `name` is given as its real path; `more` follows it on standard
// error alone (a path too long for the line).
// The status line keeps it over the redraws after the run (a run from the
// Script menu returns to the card, and its log opens beside it).
void sayfailure(const char* format, const std::string& name, int count = 0, const std::string& more = {}) {
    auto formatted = [&](const std::string& shown) {
        char message[400];
        if (count > 0)
            std::snprintf(message, sizeof message, format, shown.c_str(), count);
        else
            std::snprintf(message, sizeof message, format, shown.c_str());
        return std::string(message);
    };
    screen::keepnotice(formatted(name), screen::kColourError, true);
    std::fprintf(stderr, "Torvane: %s%s\n", formatted(platform::shownPath(name)).c_str(), more.c_str());
}

std::FILE* openreal(std::string_view logical, const char* mode) {
    const std::string real = platform::realPath(logical);
    return real.empty() ? nullptr : std::fopen(real.c_str(), mode);
}

// A script to read: only a plain file (a link to one taken) is a script; a
// folder, a device or a pipe is refused at once.
std::FILE* openscript(std::string_view logical) { return platform::openPlainText(logical); }

// Reads forward to the line that begins with the label (a-z raised in the
// lines read); that line is not run. True when it was found.
bool seeklabel(std::FILE* script, std::string_view label) {
    std::string raw;
    while (readscriptline(script, raw))
        if (upperletters(raw).rfind(label, 0) == 0) return true;
    return false;
}

void applyfirstline(std::string_view raw) {
    const FIRSTLINE options = firstlineoptions(raw);
    switch (options.priority) {
    case SCRIPTPRIORITY::None: break;
    case SCRIPTPRIORITY::High: scriptcalls.setpriority(platform::Priority::High); break;
    case SCRIPTPRIORITY::Low: scriptcalls.setpriority(platform::Priority::Low); break;
    case SCRIPTPRIORITY::Realtime: scriptcalls.setpriority(platform::Priority::Highest); break;
    case SCRIPTPRIORITY::Normal: scriptcalls.setpriority(platform::Priority::Normal); break;
    }
    if (options.minimise) scriptcalls.minimise();
}

// The labels the script's GO TO lines name, read once from the whole file;
// the reading place is kept. A label line reached in the run of the script
// is passed over like a comment.
std::vector<std::string> gotolabels(std::FILE* script) {
    std::vector<std::string> labels;
    const long here = std::ftell(script);
    if (here < 0) return labels;
    std::rewind(script);
    std::string raw;
    while (readscriptline(script, raw)) {
        const std::string line = normaliseline(raw);
        size_t at = 0;
        const int n = findcommand(line, at);
        if (n < 0 || kScriptCmd[n].run != cmdgoto) continue;
        const FLOW flow = cmdgoto(SCRIPTLINE{raw, line, at, kScriptCmd[n].keyword, nullptr});
        if (flow.kind == FLOWKIND::Seek) labels.push_back(flow.label);
    }
    std::clearerr(script);
    std::fseek(script, here, SEEK_SET);
    return labels;
}

// What the next piece of a line longer than kScriptLineChars goes on from.
enum class LINEREST : uint8_t {
    None,     // the piece begins a line
    Comment,  // part of the comment: logged with it, not run
    Secret,   // the rest of a password line: neither run nor shown
    Other,    // tried as a line; logged without its text when no entry takes it
};

bool islabelline(const std::vector<std::string>& labels, std::string_view text) {
    const std::string upper = upperletters(text);
    for (const std::string& label : labels)
        if (upper.rfind(label, 0) == 0) return true;
    return false;
}

// A line no command takes: blank lines, the first line's options and the
// labels of GO TO are part of the language; anything else is a mistake the
// author should hear of (a misspelt command would otherwise be skipped on
// every run).
bool unknownline(const std::vector<std::string>& labels, std::string_view raw, std::string_view text,
                 bool firstline) {
    if (text.find_first_not_of(" \t\n\v\f") == std::string_view::npos) return false;
    if (firstline) {
        const FIRSTLINE options = firstlineoptions(raw);
        if (options.priority != SCRIPTPRIORITY::None || options.minimise) return false;
    }
    return !islabelline(labels, text);
}

// The user clicked or pressed a key during the line or just after it.
bool userstopped() { return screen::winshell.mousecode != 0 || scriptstate.picked != 0; }

void clearpick() {
    screen::winshell.mousecode = 0;
    scriptstate.picked = 0;
}

} // namespace

// ---- The runner and the loop ---------------------------------------------------------------

bool runscriptfile(const std::string& name, SCRIPTFROM from) {
    const std::string file = scriptfilename(name);
    std::FILE* script = openscript(file);
    if (!script) return true;
    setbatchmode(true);
    scriptstate.failedcommands = 0;
    scriptstate.logfailed = 0;
    if (from == SCRIPTFROM::Menu) {
        tuning::scriptruns.bestrun.target = -9999.0f;  // its kind stays
        tuning::scriptruns.bestrun.run = -9999;
        tuning::forgetbestruns();
        tuning::scriptruns.runnumber = 0;
    }
    const std::string logname = scriptlogname(file);
    scriptstate.scriptlog = openreal(logname, "w");
    const bool logged = scriptstate.scriptlog != nullptr;
    if (!logged) sayfailure(kScriptLogFailed, logname);

    const bool host = from == SCRIPTFROM::Host || from == SCRIPTFROM::HostWritten;
    const uint8_t nosystem = scriptstate.nosystem, hosted = scriptstate.hosted;
    if (from == SCRIPTFROM::HostWritten || (host && !online::hostsystemallowed(online::servers())))
        scriptstate.nosystem = 1;
    if (host) scriptstate.hosted = 1;
    runscript(script, scriptstate.scriptlog);
    scriptstate.nosystem = nosystem;
    scriptstate.hosted = hosted;

    logbestrun(scriptstate.scriptlog, "\n", "\n");
    std::fclose(script);
    if (scriptstate.scriptlog && std::fclose(scriptstate.scriptlog) != 0) scriptstate.logfailed = 1;
    scriptstate.scriptlog = nullptr;
    if (scriptstate.leaving) {  // the user left while an FTP command waited
        scriptstate.leaving = 0;
        screen::exitprogram();
        return false;
    }
    if (scriptstate.setheld) {  // an import found the databases held by another window
        scriptstate.setheld = 0;
        endheldset();
        return false;
    }
    if (from == SCRIPTFROM::Batch || host) {
        screen::printat(kScriptDoneMessage, 0, 0, screen::kColourInfo);
        // The remote client waits for its reply: no pause for a reader.
        if (!host && !platform::waitsreturnatonce()) platform::sleepMs(int64_t(kScriptDoneSeconds) * 1000);
    }
    // The failures last, so the status line keeps them. Where nobody can
    // see the editor (a nightly run from a scheduler, which mails what it
    // prints) the log is not opened: the one line that says the run failed
    // names where its log really is. A run that went well says nothing on
    // standard error.
    const bool opensforuser = from == SCRIPTFROM::Menu || launchesseen();
    if (scriptstate.failedcommands > 0)
        sayfailure(kScriptCommandsFailed, file, scriptstate.failedcommands,
                   logged && !opensforuser ? " " + platform::shownPath(logname) : std::string());
    if (scriptstate.logfailed) sayfailure(kScriptLogNotWritten, logname);
    const bool succeeded = logged && !scriptstate.logfailed && scriptstate.failedcommands == 0;
    const bool simulcastrun = from == SCRIPTFROM::Batch && simulcast.flag;
    if (logged && !simulcastrun && !host && !scriptstate.loggingoff && opensforuser)
        screen::runprogram(false, true, "notepad.exe", logname);
    return succeeded;
}

void runscript(std::FILE* script, std::FILE* log) {
    scriptstate.depth++;
    bool firstline = true;
    int repeats = 0;
    std::string raw, skipped;
    const std::vector<std::string> labels = gotolabels(script);
    // What the piece read goes on from, when the line before was cut.
    LINEREST rest = LINEREST::None;
    for (;;) {
        // The file's first line, also when REPEAT SCRIPT went back to it.
        const bool atstart = std::ftell(script) == 0;
        bool goeson = false;
        if (!readscriptline(script, raw, &goeson)) {
            clearpick();
            engine::cardstate.printculling = 0;
            break;
        }
        const LINEREST restof = rest;
        rest = LINEREST::None;
        if (restof == LINEREST::Comment || (restof == LINEREST::None && !raw.empty() && raw[0] == '*')) {
            // A comment, and the rest of a long one: the log shows it whole.
            logtext(log, raw);
            if (goeson) rest = LINEREST::Comment;
            else logtext(log, "\n");
        }
        if (firstline) {
            applyfirstline(raw);
            firstline = false;
        }

        const std::string text = normaliseline(raw);
        scriptstate.picked = 0;
        size_t at = 0;
        const int n = restof == LINEREST::Comment || restof == LINEREST::Secret ? -1 : findcommand(text, at);
        if (goeson && rest == LINEREST::None) {
            const bool secret = n >= 0 && (kScriptCmd[n].run == cmdftppassword || kScriptCmd[n].run == cmdcreateroadmap);
            rest = restof == LINEREST::Comment || restof == LINEREST::Secret ? restof
                   : secret                                                ? LINEREST::Secret
                                                                           : LINEREST::Other;
        }
        FLOW flow;
        if (restof == LINEREST::Secret) {
            // Never run: a command taking it could show the password. Only
            // blanks past the cut cut nothing.
            if (text.find_first_not_of(" \t\n\v\f") != std::string::npos) commandfailed(log, "%s\n", kScriptLineRest);
        } else if (n >= 0) {
            const SCRIPTCMD& c = kScriptCmd[n];
            const char* keyword = c.keyword2 && text.compare(at, std::strlen(c.keyword), c.keyword) != 0
                                      ? c.keyword2
                                      : c.keyword;
            tuning::profilestate.fault.clear();
            flow = c.run(SCRIPTLINE{raw, text, at, keyword, log});
            // A data file cut short by another program under the command:
            // its job stopped there, and the command failed. So did one
            // whose reads met damage in the set (a key file's page that does
            // not check, a record under another key): its line names the
            // file and the repair, as a damaged set's open does.
            if (platform::filesCut()) {
                commandfailed(log, "%s FAILED - %s%s\n", keyword, platform::cutFileName().c_str(),
                              engine::kFileCutAdvice);
                platform::forgetFileCuts();
            } else if (const std::string damage = store::setdamage(); !damage.empty()) {
                commandfailed(log, "%s FAILED - %s\n", keyword, damage.c_str());
            }
            // A track profile the line needed that could not be read or
            // saved, where the command did not say so itself.
            if (!tuning::profilestate.fault.empty()) {
                commandfailed(log, "%s FAILED - %s\n", keyword, tuning::profilestate.fault.c_str());
                tuning::profilestate.fault.clear();  // a RUN line's script said it: not again for the RUN
            }
            store::forgetsetdamage();
        } else if (restof == LINEREST::Other) {
            if (unknownline(labels, raw, text, false)) commandfailed(log, "%s\n", kScriptLineRest);
        } else if (restof == LINEREST::None && unknownline(labels, raw, text, atstart)) {
            commandfailed(log, "UNKNOWN COMMAND - %s\n", hidepassword(raw).c_str());
        }
        // Also when a script this line ran (RUN) is the one that ended so.
        if (flow.kind == FLOWKIND::LeaveProgram) scriptstate.leaving = 1;
        if (scriptstate.setheld || scriptstate.leaving) {
            flushlog(log);
            scriptstate.depth--;
            return;
        }

        switch (flow.kind) {
        case FLOWKIND::Next: break;
        case FLOWKIND::SkipNext: {
            // The whole of a long line is skipped: its rest run on its own
            // could show a password or fail as a cut command. The line
            // after it starts a line of its own.
            bool more = false;
            if (readscriptline(script, skipped, &more))
                while (more && readscriptline(script, skipped, &more)) {
                }
            rest = LINEREST::None;
            break;
        }
        // A cut line's rest is left behind where the reading goes on at
        // another line, which is read as a line of its own.
        case FLOWKIND::Seek:
            seeklabel(script, flow.label);
            rest = LINEREST::None;
            break;
        case FLOWKIND::Repeat:
            repeats++;
            if (repeats < flow.count || flow.count == kRepeatForever) {
                logtext(scriptstate.scriptlog, text);
                std::rewind(script);
                flushlog(scriptstate.scriptlog);
                rest = LINEREST::None;
            }
            break;
        case FLOWKIND::Quit:
            logtext(log, "Quit\n");
            flushlog(log);
            scriptstate.tipsheetmode = 0;
            scriptstate.depth--;
            return;
        case FLOWKIND::LeaveProgram: break;  // handled above
        }

        // After every line, taken or not.
        flushlog(log);
        drainpump();
        if (userstopped()) {
            clearpick();
            engine::cardstate.printculling = 0;
            break;
        }
    }
    scriptstate.depth--;
}

// ---- The interpreter's own commands ------------------------------------------------------

FLOW cmdrun(const SCRIPTLINE& l) {
    std::FILE* slog = scriptstate.scriptlog;
    std::string name(l.text.substr(4));
    name.resize(name.find('\n'));
    const size_t dot = name.find('.');
    if (dot == std::string::npos) {
        // No script name: refused, and the run fails, as a script that is
        // not found does.
        commandfailed(slog, "CALL to Invalid Scriptfile %s", std::string(l.text).c_str());
    } else {
        if (name.size() > dot + 7) name.resize(dot + 7);
        std::FILE* nested = nullptr;
        if (scriptstate.depth >= kMaxScriptDepth)
            commandfailed(slog, "CALL to Scriptfile %s REFUSED - scripts are nested %d deep\n",
                          name.c_str(), scriptstate.depth);
        else if (!(nested = openscript(name)))
            commandfailed(slog, "CALL to Scriptfile %s, but NOT FOUND\n", name.c_str());
        if (nested) {
            logformat(slog, "\nRUNNING Scriptfile %s\n\n", name.c_str());
            tuning::resetbestrun();
            runscript(nested, slog);
            logbestrun(slog, "", "\n\n");
            std::fclose(nested);
        }
    }
    flushlog(slog);
    return {};
}

// A command a script run for a remote request may not run: logged as
// refused (true), and the script goes on.
bool refusedhosted(const SCRIPTLINE& l) {
    if (!scriptstate.hosted) return false;
    std::string keyword(l.keyword);
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    commandfailed(l.log, kHostedRefused, keyword.c_str());
    std::fprintf(stderr, "hosting: %s refused in a script run for a remote request\n", keyword.c_str());
    return true;
}

FLOW cmdhostmode(const SCRIPTLINE& l) {
    if (refusedhosted(l)) return {};
    scriptcalls.hostmode();
    return {};
}

FLOW cmdpausefor(const SCRIPTLINE& l) {
    if (refusedhosted(l)) return {};
    // The seconds still to wait are shown as a whole number: the minutes
    // are those whose seconds it holds.
    bool fits = false;
    const int32_t minutes = numberat(l.text, l.keyword.size(), &fits);
    if (!fits || minutes > INT32_MAX / 60) {
        refusednumber(l, "a pause is a number of minutes up to " + std::to_string(INT32_MAX / 60));
        return {};
    }
    logtext(scriptstate.scriptlog, l.text);
    flushlog(scriptstate.scriptlog);
    const int64_t steps = int64_t(minutes) * 60 / kPauseStepSeconds;
    for (int64_t i = 0; i < steps; i++) {
        char message[64];
        std::snprintf(message, sizeof message, kPauseMessage,
                      int(int64_t(minutes) * 60 - i * kPauseStepSeconds));
        screen::printat(message, 0, 0, screen::kColourInfo);
        drainpump();
        platform::sleepMs(int64_t(kPauseStepSeconds) * 1000);
    }
    return {};
}

FLOW cmdrepeatscript(const SCRIPTLINE& l) {
    bool fits = false;
    const int32_t count = numberat(l.text, l.keyword.size(), &fits);
    if (!fits) {
        refusednumber(l, "a repeat count is a whole number up to " + std::to_string(INT32_MAX));
        return {};
    }
    FLOW flow;
    flow.kind = FLOWKIND::Repeat;
    flow.count = count;
    return flow;
}

FLOW cmdloggingoff(const SCRIPTLINE&) {
    scriptstate.loggingoff = 1;
    return {};
}

FLOW cmdloggingon(const SCRIPTLINE&) {
    scriptstate.loggingoff = 0;
    return {};
}

FLOW cmdif(const SCRIPTLINE& l) {
    const tuning::TUNESTATE& t = tuning::tunestate;
    const struct {
        const char* text;
        bool skips;
    } kConditions[] = {
        {"SURF = NO", t.surfacefilter == 1},   {"SURFACE = YES", t.surfacefilter == 0},
        {"DIST = NO", t.distancefilter == 1},  {"DIST = YES", t.distancefilter == 0},
        {"GRADE = NO", t.gradefilter == 1},    {"GRADE = YES", t.gradefilter == 0},
    };
    const std::string_view condition = l.text.substr(l.keyword.size());
    for (const auto& c : kConditions) {
        if (condition.find(c.text) != std::string_view::npos && c.skips) {
            FLOW flow;
            flow.kind = FLOWKIND::SkipNext;
            return flow;
        }
    }
    return {};
}

FLOW cmdcomment(const SCRIPTLINE&) { return {}; }

FLOW cmdgoto(const SCRIPTLINE& l) {
    // The label: the word from five characters after the keyword's start.
    size_t pos = l.at + 5;
    while (pos < l.text.size() && l.text[pos] == ' ') pos++;
    size_t end = pos;
    while (end < l.text.size() && !std::isspace(static_cast<unsigned char>(l.text[end]))) end++;
    FLOW flow;
    if (end > pos) {
        flow.kind = FLOWKIND::Seek;
        flow.label = std::string(l.text.substr(pos, end - pos));
    }
    return flow;
}

FLOW cmdstop(const SCRIPTLINE&) {
    FLOW flow;
    flow.kind = FLOWKIND::Quit;
    return flow;
}

// ---- Calls out --------------------------------------------------------------------------------

namespace {

void minimisewindow() { platform::systemAction(screen::kScMinimize); }

// HOST MODE: the hosting mode's menu command, and then the program ends.
void hostmodeandexit() {
    screen::winshell.pendingid = kCmdHostMode;
    screen::winshell.pendingflag = 1;
    screen::menucommand();
    screen::exitprogram();
}

} // namespace

SCRIPTCALLS::SCRIPTCALLS()
    : convertimports(importer::convertimports),
      filechartpages(importer::filechartpages),
      cutchartpages(importer::cutchartpages),
      writemonthhistory(importer::writemonthhistory),
      downloaddata(online::downloaddata),
      buildjocktrainer(engine::buildjocktrainer),
      recalcentries(engine::recalcentries),
      exportoutings(reports::exportoutings),
      exportalltracks(reports::exportalltracks),
      exportraceratings(reports::exportraceratings),
      exportefficiency(reports::exportefficiency),
      exportjocktrainer(reports::exportjocktrainer),
      listracecards(reports::listracecards),
      selvannamenu(reports::selvannamenu),
      exportchartdata(tuning::exportchartdata),
      settuneoption(tuning::settuneoption),
      simulcasttipsheet(shell::simulcasttipsheet),
      setpriority(platform::setPriority),
      minimise(minimisewindow),
      hostmode(hostmodeandexit),
      spawnprocess(platform::spawnProcess),
      checkconnection(online::checkconnection),
      ftpputasync(online::ftpputasync) {}

SCRIPTCALLS scriptcalls;

} // namespace shell
