// The script's selection, handicapping and tuning commands: what is
// handicapped and how (track, race filters, method, wagers, target, dates,
// track profile), the printed race card, the tip sheets of whole cards, and
// the back-test and tuning runs over lists of surfaces, distances and grades.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "reports/cardexports.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/text.h"
#include "screen/winshell.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/reftables.h"
#include "tuning/profile.h"
#include "tuning/backtest.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"
#include "tuning/wager.h"

namespace shell {

namespace {

constexpr size_t npos = std::string_view::npos;

bool has(std::string_view text, std::string_view what) { return text.find(what) != npos; }
bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The line without its line end.
std::string_view body(const SCRIPTLINE& l) {
    std::string_view t = l.text;
    if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
    return t;
}
void logline(const SCRIPTLINE& l) { logtext(l.log, l.text); }

// Text that becomes part of a path: one component (no separator, no
// control byte), no "..", no drive letter's colon.
bool safename(std::string_view text) {
    return !has(text, "..") && text.find(':') == npos && platform::listableName(text);
}
// Logs a refused line and fails the command, as a refused number does:
// true when the text is refused.
bool refused(const SCRIPTLINE& l, std::string_view text) {
    if (safename(text)) return false;
    commandfailed(l.log, kScriptNotValid, int(body(l).size()), body(l).data());
    return true;
}

// The word from `pos`: white space skipped, ending at white space.
std::string wordat(std::string_view text, size_t pos) {
    while (pos < text.size() && white(text[pos])) pos++;
    std::string w;
    while (pos < text.size() && !white(text[pos])) w.push_back(text[pos++]);
    return w;
}

void copytext(char* to, size_t width, std::string_view text) {
    std::memset(to, 0, width + 1);
    std::memcpy(to, text.data(), std::min(width, text.size()));
}

// The current track code: three characters, a two-letter code padded.
void selecttrack(std::string_view code) {
    std::string c(code.substr(0, 3));
    if (c.size() < 3) c.resize(3, ' ');
    copytext(engine::racestate.track, 3, c);
}
std::string trimmedtrack() {
    std::string t = engine::racestate.track;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// A civil date `days` from today, "%04d%02d%02d".
std::string datefromtoday(int days) {
    const platform::LocalTime now = platform::localNow();
    int y, m, d;
    platform::dateOfDay(platform::dayNumber(now.year, now.month, now.day) + days, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
    return text;
}
int relativeday(std::string_view line) {
    if (has(line, "TOMORROW")) return 1;
    if (has(line, "YESTERDAY")) return -1;
    return 0;
}

// Reads a method file whole into the method buffer; METHODTYPE 2 when it was.
bool readmethodfile(const std::string& file) {
    std::string image;
    if (file.empty() || !platform::readWholeFile(file, image) || image.size() < sizeof(builder::METHOD))
        return false;
    std::memcpy(&builder::methodstate.method, image.data(), sizeof(builder::METHOD));
    builder::methodstate.METHODTYPE = builder::kMethodFile;
    return true;
}
// "M_%s.MET" of a method name.
bool readmethod(std::string_view name) {
    return readmethodfile(builder::namefile(builder::NAMEFILE::Method, name));
}

// The method choice of the handicapping lines; false when the name is refused.
bool choosemethod(const SCRIPTLINE& l) {
    if (has(l.text, "STANDARD")) {
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        return true;
    }
    const size_t at = l.text.find("METHOD=");
    if (at == npos) return true;
    const std::string name = wordat(l.text, at + 7);
    if (refused(l, name)) return false;
    readmethod(name);
    return true;
}

std::string methodname() {
    const builder::METHOD& m = builder::methodstate.method;
    return std::string(m.name, strnlen(m.name, sizeof m.name));
}

// Opens the database set for a command; false when it did not open, with
// the reason in the log, and the command failed. A wait given up for
// another window ends the script, every level of it, and then the program,
// as a held import does.
bool openset(const SCRIPTLINE& l, int shared) {
    if (store::opendatabases(shared) == 1) return true;
    commandfailed(l.log, "%s\n", store::racedb.lasterror.c_str());
    if (store::racedb.held) scriptstate.setheld = 1;
    return false;
}

// Reads race `number` of the current card by its key (`mode` as readbykey
// takes it) into `race`: readbykey's result, -1 with no key or no set.
int readcardrace(int number, int mode, store::RACE& race) {
    store::RACEKEY key;
    if (!store::makeracekey(key, engine::racestate.track, engine::racestate.date, number)) return -1;
    if (store::racedb.races < 0) return -1;
    std::memset(&race, 0, sizeof race);
    return store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof race, key, &race, mode);
}

// The first race of the current card; false when the card has none.
bool findcard(std::string& prefix) {
    prefix = std::string(engine::racestate.track, 3) + " " + engine::racestate.date + "-";
    store::RACE race;
    if (readcardrace(0, 0, race) < 0) return false;
    if (std::strncmp(race.header.key, prefix.c_str(), prefix.size()) != 0) return false;
    engine::racestate.racenumber = int16_t(std::atoi(race.header.key + prefix.size()));
    return true;
}

// One race of the current card, its key in `record`; false when it is not
// stored.
bool findrace(int race, std::string& record) {
    char key[32];
    std::snprintf(key, sizeof key, "%.3s %.8s-%02d", engine::racestate.track, engine::racestate.date, race);
    record = key;
    store::RACE stored;
    return readcardrace(race, 1, stored) == 1;
}

// Runs the method over the whole card into the open print file: the next
// race asked for is the one after the race the loader actually took (it
// moves on past a missing race).
void runcard() {
    engine::racestate.racenumber = 1;
    while (builder::raterace() != -1) {
        engine::racestate.racenumber = int16_t(engine::racestate.racenumber + 1);
        if (engine::racestate.racenumber > 99) break;
    }
}

// Why a tip sheet has no name: the custom method selected has none a file
// may take (an empty method buffer: "cmselected" was missing or cut).
constexpr const char* kNoMethodName =
    "the custom method selected has no name (its copy \\torvroot\\cmselected is missing or cut): "
    "select one with STYLE METHOD = name";

// The tip-sheet file's name from its stem: blanks removed, last character
// dropped, then S.TXT or the method's name and .TXT; "" without a name.
std::string tipsheetname(const std::string& folder, std::string stem) {
    stem.erase(std::remove(stem.begin(), stem.end(), ' '), stem.end());
    if (!stem.empty()) stem.pop_back();
    if (builder::methodstate.METHODTYPE == builder::kMethodFile) {
        const std::string m = methodname();
        if (m.empty() || !safename(m)) return "";
        return folder + stem + m + ".TXT";
    }
    return folder + stem + "S.TXT";
}

// Makes the folder of a file's logical path when it is missing (a home made
// before the folder was shipped, or one the user removed).
void makefolderof(const std::string& file) {
    const size_t cut = file.find_last_of('\\');
    if (cut == npos || cut == 0) return;
    const std::string folder = file.substr(0, cut);
    if (!platform::folderExists(folder)) platform::makeFolder(folder);
}

// The open print file written out: 0, or the error number of the write that
// failed (a full disk).
int printfileerror() {
    std::FILE* f = engine::displays.printfile;
    errno = 0;
    const bool flushed = std::fflush(f) == 0;
    const int error = errno;
    if (flushed && !std::ferror(f)) return 0;
    return error != 0 ? error : EIO;
}

// Prints the whole card into `file`, its folder made when missing: 0 once
// written, else the error number of the open or write that failed.
int printcard(const std::string& file) {
    screen::winshell.mousecode = 0;
    engine::displays.printrace = engine::kPrintWholeCard;
    screen::showform(engine::kPrintForm, 1, 0);
    makefolderof(file);
    int error = 0;
    if (engine::openprintfile(file)) {
        engine::displays.printpath = file;
        runcard();
        error = printfileerror();
    } else {
        error = errno != 0 ? errno : EIO;
    }
    engine::displays.printrace = engine::kPrintNone;
    // Written whole or not at all: the close puts it in place.
    if (!engine::closeprintfile() && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

// A race or card that is not stored fails the line; one whose find met
// damage in the set is the runner's to say (the file and the repair).
void notfound(const SCRIPTLINE& l, const std::string& record) {
    if (store::setdamage().empty())
        commandfailed(l.log, "Unable to Handicap - Record %s - NOT FOUND\n", record.c_str());
}

// A sheet of a card that met damage in the set: the races after the one that
// could not be read are missing, so the file is deleted rather than left as
// if it were the card's; true then, and the runner fails the line naming
// the damaged file and the repair.
bool shortsheet(const std::string& file) {
    if (store::setdamage().empty()) return false;
    if (!file.empty()) platform::deleteFile(file);
    return true;
}

// ---- Track profiles ----------------------------------------------------------------

std::string distancerange() {
    return "a distance is from 0 to " + std::to_string(tuning::kMostYards) + " yards (" +
           std::to_string(tuning::kMostYards / 220) + " furlongs)";
}

struct WORDS {
    std::string_view text;
    size_t pos;
    std::string next(bool dot = false) {
        while (pos < text.size() && uint8_t(text[pos]) <= ' ') pos++;
        std::string w;
        while (pos < text.size() && (uint8_t(text[pos]) > ' ' || (dot && text[pos] == '.')))
            w.push_back(text[pos++]);
        return w;
    }
};

// The profile's name from the selection and the line's words; "" with the
// reason in `why` for a distance beyond a race's, or for a name of ".DAT"
// alone.
std::string profilename(std::string_view text, size_t pos, std::string& why) {
    WORDS words{text, pos};
    std::string name;
    if (builder::methodstate.METHODTYPE > 1) name = methodname();
    name += trimmedtrack();
    std::string surface;
    // The surface chosen is set only once the line is taken.
    char code[store::kCodeTextMax] = {};
    if (engine::tuning.samesurface) {
        const std::string word = words.next();
        store::codelookup(1, 1, word, code, sizeof code);
        switch (code[0]) {
        case 'D': surface = "DI"; break;
        case 'T': surface = "TU"; break;
        case 'd': surface = "idi"; break;
        case 't': surface = "iti"; break;
        case 's': surface = "st"; break;
        case 'h': surface = "ht"; break;
        default: surface = "SYN";
        }
        name += surface;
    }
    // Without a surface word the dirt form.
    const bool dirt = !engine::tuning.samesurface || has(surface, "DI") || has(surface, "idi");
    static const char* const kDirt[] = {"", "_FT_", "_WF_", "_GD_", "_SY_", "_MY_", "_FT_", "_GD_", "_MY_"};
    static const char* const kTurf[] = {"", "_FM_", "_FM_", "_YL_", "_ST_", "_ST_", "_FM_", "_YL_", "_ST_"};
    const int c = engine::culling.trackcondition;
    if (c >= 1 && c <= 8) name += dirt ? kDirt[c] : kTurf[c];
    if (engine::culling.distanceclass != 0) {
        // A class word sets the class and leaves the distance out.
        const int32_t yards = tuning::parsedistance(words.next(true));
        if (yards == tuning::kDistanceRefused) {
            why = distancerange();
            return "";
        }
        if (yards != -1) {
            tuning::selectstate.distance = yards;
            name += std::to_string(yards);
        }
    }
    if (tuning::tunestate.gradefilter != 0) name += words.next();
    // Nothing at all names the profile (no track, no word taken): ".DAT"
    // alone is no profile to read or write.
    if (name.empty()) {
        why = "no track selected (SELECT TRACK) and nothing else names the profile, no profile read or written";
        return "";
    }
    if (engine::tuning.samesurface) tuning::selectstate.surface = code[0];
    return name + ".DAT";
}

bool namedprofile(const std::string& name) { return has(name, ".DAT") || has(name, ".dat"); }

// The save of the profile in use logged: written; a newer file another run
// wrote kept (nothing of this run's lost in it); or not written, which fails
// the command, saying why (the file keeps what it held).
void logsave(const SCRIPTLINE& l, const char* what, bool saved) {
    const char* folder = engine::tuning.profilefolder.c_str();
    const char* name = engine::tuning.profilename.c_str();
    if (!saved)
        commandfailed(l.log, "%s - %s%s COULD NOT BE WRITTEN - %s\n", what, folder, name,
                      tuning::profilestate.notsaved.c_str());
    else if (tuning::profilestate.kept)
        logformat(l.log, "%s - %s%s was NOT WRITTEN - %s\n", what, folder, name, tuning::kNewerProfile);
    else
        logformat(l.log, "%s - %s%s was WRITTEN\n", what, folder, name);
    tuning::profilestate.fault.clear();  // said here
}

// The profile in use written before another is read.
void saveandlog(const SCRIPTLINE& l, const char* what) {
    if (!namedprofile(engine::tuning.profilename)) return;
    logsave(l, what, engine::saveprofile() != 0);
}

// ---- Tuning walks ------------------------------------------------------------------

// The words of one list: after its keyword up to the next list keyword.
std::vector<std::string> listwords(std::string_view text, std::string_view keyword) {
    std::vector<std::string> out;
    size_t at = text.find(keyword);
    if (at == npos) return out;
    size_t end = text.size();
    for (const char* k : {"SURFACES", "DISTANCES", "GRADES"}) {
        const size_t e = text.find(k, at + keyword.size());
        if (e != npos) end = std::min(end, e);
    }
    WORDS w{text.substr(0, end), at + keyword.size()};
    for (std::string s = w.next(true); !s.empty(); s = w.next(true)) out.push_back(s);
    return out;
}

void walklists(const SCRIPTLINE& l, int (*run)(std::FILE*)) {
    int status = 1;
    const bool surfaces = has(l.text, "SURFACES"), distances = has(l.text, "DISTANCES"),
               grades = has(l.text, "GRADES");
    auto gradewalk = [&] {
        if (!grades) {
            status = run(l.log);
            return;
        }
        for (const std::string& g : listwords(l.text, "GRADES")) {
            copytext(tuning::selectstate.grade, tuning::kGradeTextBytes, g);
            status = run(l.log);
            if (status != 1) break;
        }
    };
    auto distancewalk = [&] {
        if (!distances) return gradewalk();
        for (const std::string& d : listwords(l.text, "DISTANCES")) {
            if (status == 0) break;
            // A distance is matched exactly; a class word sets the class and
            // leaves the distance out.
            const int32_t yards = tuning::parsedistance(d);
            if (yards != -1) {
                tuning::selectstate.distance = yards;
                if (yards > 0) engine::culling.distanceclass = 1;
            } else {
                tuning::selectstate.distance = 0;
            }
            gradewalk();
        }
    };
    if (!surfaces) return distancewalk();
    for (std::string s : listwords(l.text, "SURFACES")) {
        if (status == 0) break;
        std::replace(s.begin(), s.end(), '_', ' ');
        char code[store::kCodeTextMax] = {};
        store::codelookup(1, 1, s, code, sizeof code);
        tuning::selectstate.surface = code[0];
        distancewalk();
    }
}

// The runs of a list-form command; a run that counted no race (it logs
// why) fails the command.
void walk(const SCRIPTLINE& l, int (*run)(std::FILE*)) {
    if (has(l.text, "DISTANCES"))
        for (const std::string& d : listwords(l.text, "DISTANCES"))
            if (tuning::parsedistance(d) == tuning::kDistanceRefused) return refusednumber(l, distancerange());
    const int32_t empty = tuning::scriptruns.emptyruns;
    walklists(l, run);
    if (tuning::scriptruns.emptyruns != empty) scriptstate.failedcommands++;
}

// A run the user stopped stops the script after its line too, as any click
// during a line does (the run took the click from the input).
void keepstop() {
    if (tuning::backteststate.stopped) scriptstate.picked = 1;
}

FLOW tuneorbacktest(const SCRIPTLINE& l, bool tune) {
    tuning::backteststate.stopped = 0;
    if (!needset(l)) return {};
    if (!has(l.text, "RACE=")) {
        walk(l, tune ? tuning::scriptsupertune : tuning::scriptbacktest);
        keepstop();
        return {};
    }
    const size_t r = l.text.find("RACE=");
    engine::racestate.racenumber = int16_t(std::atoi(std::string(l.text.substr(r + 5, 2)).c_str()));
    const size_t t = l.text.find("TRACK=");
    if (t != npos) {
        const std::string code(l.text.substr(t + 6, 3));
        if (refused(l, code)) return {};
        selecttrack(code);
    }
    copytext(engine::racestate.date, 8, datefromtoday(0));
    if (!choosemethod(l)) return {};
    builder::raterace();
    if (tune) {
        tuning::tuningoff();  // a new run: the capture starts empty
        engine::tuning.tunemode = 3;
        tuning::selectstate.supertune = 1;
    } else {
        engine::tuning.tunemode = 0;
    }
    store::closedatabases();
    const bool ran = openset(l, 0);
    if (ran)
        tuning::backtest();
    else if (scriptstate.setheld)
        return {};
    keepstop();
    if (ran && tuning::backteststate.stopped)
        logformat(l.log, "%s STOPPED BY THE USER - %s\n", tune ? "TUNE" : "BACKTEST",
                  tuning::backteststate.closing.c_str());
    store::closedatabases();
    if (!openset(l, 1)) return {};
    if (platform::filesCut() || !store::setdamage().empty()) return {};  // the runner fails the command
    const int slot = engine::resultslot(builder::methodstate.METHODTYPE);
    std::memset(engine::tuning.profile.resultline[slot], 0, engine::kResultLineBytes);
    tuning::pickstatsreport();
    engine::saveprofile();
    // A run that counted no race says so and why, and fails the command.
    if (ran && engine::tuning.counted < 1)
        commandfailed(l.log, "%s SELECTED NO RACE - %s\n", tune ? "TUNE" : "BACKTEST", tuning::noracereason().c_str());
    return {};
}

} // namespace

bool needset(const SCRIPTLINE& l) { return store::setopen() || openset(l, 1); }

// ---- Method and filter selection -----------------------------------------------------

FLOW cmdinitialize(const SCRIPTLINE& l) {
    logline(l);
    logtext(l.log, "\n");
    if (has(l.text, "STANDARD")) {
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
    } else if (const size_t at = l.text.find("METHOD = "); at != npos) {
        const std::string stem = wordat(l.text, at + 9);
        // INITIALIZE takes the whole file stem, without the "M_" of the others.
        if (!refused(l, stem)) readmethodfile("\\torvroot\\methods\\" + stem + ".MET");
    }
    return {};
}

FLOW cmdselecttrack(const SCRIPTLINE& l) {
    std::string code(body(l).substr(std::min(body(l).size(), l.at + 13)));
    if (refused(l, code)) return {};
    logline(l);
    if (code.size() == 2) code.push_back(' ');
    selecttrack(code);
    engine::tuning.profilename = code.substr(0, 3);
    return {};
}

FLOW cmdsurface(const SCRIPTLINE& l) {
    const bool yes = has(l.text, "YES"), no = has(l.text, "NO");
    if (!yes && !no) return {};
    tuning::tunestate.surfacefilter = 1;
    engine::tuning.samesurface = 1;
    engine::culling.trackcondition = 0;
    // The line keeps its line end, so the log shows the command and the
    // setting on the line after it.
    if (yes) logformat(l.log, "%.*s - Track Condition set to ALL Conditions\n", int(l.text.size()), l.text.data());
    else logformat(l.log, "%.*s - SURFACE IS NOW ALWAYS SET YES - There is no way to change it.\n",
                   int(l.text.size()), l.text.data());
    return {};
}

FLOW cmdtrackcondition(const SCRIPTLINE& l) {
    if (has(l.text, "ALL") || has(l.text, "NO")) {
        engine::culling.trackcondition = 0;
        logline(l);
    }
    const struct {
        const char* word;
        int value;
    } words[] = {{"WET FAST", 2}, {"FAST", 1}, {"GOOD", 3}, {"SLOPPY", 4},
                 {"MUDDY", 5},    {"FIRM", 6}, {"YIELDING", 7}, {"SOFT", 8}};
    for (const auto& w : words)
        if (has(l.text.substr(l.at + l.keyword.size()), w.word)) {
            engine::culling.trackcondition = w.value;
            logline(l);
            break;
        }
    return {};
}

FLOW cmddist(const SCRIPTLINE& l) {
    const struct {
        const char* word;
        int16_t filter;
        int cls;
    } words[] = {{"YES", 1, 1},      {"NO", 0, 0},    {"S_SPRINT", 3, 2}, {"L_SPRINT", 3, 3},
                 {"SPRINT", 3, 4},   {"ROUTE", 3, 5}, {"SP/RTE", 3, 5}};
    for (const auto& w : words)
        if (has(l.text, w.word)) {
            tuning::tunestate.distancefilter = w.filter;
            engine::culling.distanceclass = w.cls;
            logline(l);
            return {};
        }
    logformat(l.log, "DIST NOT RECOGNIZED - %.*s", int(l.text.size()), l.text.data());
    return {};
}

FLOW cmdgrade(const SCRIPTLINE& l) {
    const std::string_view arg = l.text.substr(l.at + l.keyword.size());
    if (has(arg, "YES") || has(arg, "TYPE")) tuning::tunestate.gradefilter = 1;
    else if (has(arg, "TIER")) tuning::tunestate.gradefilter = 2;
    else if (has(arg, "LEVEL")) tuning::tunestate.gradefilter = 3;
    else {
        tuning::tunestate.gradefilter = 0;
        engine::culling.classlevel = 0;
    }
    logline(l);
    return {};
}

FLOW cmdmethod(const SCRIPTLINE& l) {
    const size_t b = l.text.find('B');
    if (b == npos) {
        engine::tuning.tallymode = 0;
    } else {
        engine::tuning.tallymode = 1;
        engine::tuning.tallytarget = 1;
        for (size_t i = b + 1; i < l.text.size() && l.text[i] != '\n'; i++)
            if (l.text[i] >= '0' && l.text[i] <= '9') {
                engine::tuning.tallytarget = uint8_t(l.text[i] - '0');
                break;
            }
    }
    logline(l);
    return {};
}

FLOW cmdstyle(const SCRIPTLINE& l) {
    if (has(l.text, "STANDARD")) {
        screen::printat("   *** STANDARD METHOD SELECTED ***       ", 0, 0, screen::kColourInfo);
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
        logtext(l.log, "Style - Standard Method Selected\n");
    } else if (const size_t at = l.text.find("METHOD = "); at != npos) {
        const std::string name = wordat(l.text, at + 9);
        if (refused(l, name)) return {};
        // A method that cannot be read whole, or whose own name could not
        // name its files (the tip sheet, the track profile), is not
        // selected: the one selected before stays, and the line fails.
        const builder::METHOD before = builder::methodstate.method;
        const uint8_t typebefore = builder::methodstate.METHODTYPE;
        const std::string file = builder::namefile(builder::NAMEFILE::Method, name);
        const char* why = !readmethodfile(file) ? "could not be read whole"
                          : !safename(methodname()) ? "names a method that is no file name"
                                                    : nullptr;
        if (why) {
            builder::methodstate.method = before;
            builder::methodstate.METHODTYPE = typebefore;
            commandfailed(l.log, kStyleNotSelected, name.c_str(), file.empty() ? ("M_" + name).c_str() : file.c_str(),
                          why);
        } else {
            const std::string status = " *** " + methodname() + " METHOD SELECTED *** ";
            screen::printat(status.c_str(), 0, 0, screen::kColourInfo);
            logformat(l.log, "Style - Custom Method %s Selected\n", methodname().c_str());
        }
    }
    tuning::settarget(tuning::selectstate.targetletter);
    return {};
}

namespace {

enum class STAKE { None, Taken, Refused };

// A dollar amount from `from` on, its first number (tuning::linenumber).
// None when no digit follows; Refused for a minus or an amount beyond `most`.
STAKE stakeat(std::string_view text, size_t from, double most, double& amount) {
    const tuning::LINENUMBER n = tuning::linenumber(text, from);
    if (n.digit == npos) return STAKE::None;
    amount = n.value;
    return n.negative || !(amount <= most) ? STAKE::Refused : STAKE::Taken;
}

std::string stakerange() {
    char why[96];
    std::snprintf(why, sizeof why, "a stake is from $0 to $%.0f", double(tuning::kMostUnit));
    return why;
}

} // namespace

FLOW cmdwagerscost(const SCRIPTLINE& l) {
    const char* words[] = {"EXACTA", "Q", "TRIFECTA", "SUPER"};
    // A base only divides a payout: any amount a float holds.
    const double most = std::numeric_limits<float>::max();
    // Every base read before any is set: one refused sets none.
    float base[4];
    std::copy(std::begin(tuning::selectstate.exoticbase), std::end(tuning::selectstate.exoticbase), base);
    for (int i = 0; i < 4; i++) {
        const size_t at = l.text.find(words[i]);
        if (at == npos) continue;
        double amount = 0;
        const STAKE got = stakeat(l.text, at, most, amount);
        if (got == STAKE::Refused) {
            refusednumber(l, "a base stake is from $0 to $3.4E38");
            return {};
        }
        if (got == STAKE::Taken) base[i] = float(amount);
    }
    std::copy(std::begin(base), std::end(base), tuning::selectstate.exoticbase);
    return {};
}

FLOW cmdwager(const SCRIPTLINE& l) {
    engine::BACKTESTWAGER& w = engine::tuning.wager[0];
    const int given = has(l.text, "WQ:") ? 8 : has(l.text, "BQ:") ? 7 : 0;
    const size_t from = l.at + l.keyword.size();
    size_t at = from;
    while (at < l.text.size() && l.text[at] != '/' && !(l.text[at] >= '0' && l.text[at] <= '9')) at++;
    // A minus sign before the ticket's first rank is no rank: the ticket
    // is not read as if the sign were not there.
    if (const tuning::LINENUMBER n = tuning::linenumber(l.text, from); n.digit == at && n.negative) {
        refusednumber(l, "a ticket is ranks from 1 to 9 and '/' between its legs, with no minus sign");
        return {};
    }
    std::string ticket;
    for (size_t t = at; t < l.text.size() && uint8_t(l.text[t]) > ' ' && ticket.size() < sizeof w.ticket - 1; t++)
        ticket.push_back(l.text[t]);
    // The stake of one combination; one beyond its range refuses the line.
    float unit = 0;
    if (const size_t dollar = l.text.find('$'); dollar != npos) {
        double amount = 0;
        if (stakeat(l.text, dollar, double(tuning::kMostUnit), amount) == STAKE::Refused) {
            refusednumber(l, stakerange());
            return {};
        }
        unit = float(amount);
    }
    if (at < l.text.size()) copytext(w.ticket, sizeof w.ticket - 1, ticket);
    w.unit = unit;
    w.kind = uint16_t(tuning::parsewager(w.ticket, w.cost, w.unit, given));
    logformat(l.log, "Wager is %s\n", w.ticket);
    return {};
}

FLOW cmdtarget(const SCRIPTLINE& l) {
    size_t at = l.at + l.keyword.size();
    while (at < l.text.size() && !white(l.text[at])) at++;
    if (at >= l.text.size() || l.text[at] == '\n') return {};
    while (at < l.text.size() && white(l.text[at])) at++;
    if (at >= l.text.size()) return {};
    const char letter = tuning::settarget(l.text[at]);
    const char* t1 = engine::tuning.wager[0].ticket;
    const char* t2 = engine::tuning.wager[1].ticket;
    switch (letter) {
    case 'B': logtext(l.log, "Target Value is Win or Place Percentage\n"); break;
    case 'C': logtext(l.log, "Target Value is Win Place or Show Percentage\n"); break;
    case 'D': logtext(l.log, "Target Value is Win Place Show or 4th Finisher Percentage\n"); break;
    case 'E': logformat(l.log, "Target Value is %.36s ROI\n", t1); break;
    case 'F': logformat(l.log, "Target Value is %.36s Win Percentage\n", t1); break;
    case 'G': logformat(l.log, "Target Value is %.36s Bankroll\n", t1); break;
    case 'H': logformat(l.log, "Target Value is %.36s ROI\n", t2); break;
    case 'I': logformat(l.log, "Target Value is %.36s Win Percentage\n", t2); break;
    case 'J': logformat(l.log, "Target Value is %.36s Bankroll\n", t2); break;
    default: logtext(l.log, "Target Value is Win Percentage\n");
    }
    return {};
}

FLOW cmdbacktestraces(const SCRIPTLINE& l) {
    const tuning::LINENUMBER count = tuning::linenumber(l.text, l.at + l.keyword.size());
    if (count.digit != npos) {
        // The count as "%d" reads it from its first digit: a minus sign
        // before it, or a count beyond an int, is no count of races.
        bool fits = false;
        const int32_t n = numberat(l.text, count.digit, &fits);
        if (!fits || count.negative) {
            refusednumber(l, "a race count is from 0 to " + std::to_string(INT32_MAX));
            return {};
        }
        tuning::tunestate.backtestraces = tuning::clampraces(n);
    }
    return {};
}

namespace {

// The date of a BEGIN DATE or END DATE line from the text after its
// keyword: read from the first digit to the line end, every other character
// taken as a '-' between numbers, so "01 10 2022", ": 01/10/2022",
// "FROM 01-10-2022", "01-10-2022 ALB" and "01-10-2022." all read
// 01-10-2022. Three numbers make the date, month-day-year, or
// year-month-day when the first has four digits; the year has four digits
// and the date must be one of the calendar. Kept month-day-year, as the
// back-test reads it. A letter between the first digit and the last makes
// no date: "1O-01-2024" (a letter O for a zero) would otherwise read
// 01-01-2024, a bound the user never wrote.
struct SCRIPTDATE {
    bool digit = false;  // a digit after the keyword
    std::string date;    // "%02d-%02d-%04d"; empty when the numbers make no date
};
SCRIPTDATE scriptdate(std::string_view text) {
    SCRIPTDATE out;
    std::vector<std::string> parts;
    bool innumber = false;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (digit && !innumber) parts.emplace_back();
        if (digit) parts.back().push_back(c);
        innumber = digit;
    }
    out.digit = !parts.empty();
    if (parts.size() != 3) return out;
    const size_t first = text.find_first_of("0123456789"), last = text.find_last_of("0123456789");
    for (size_t i = first; i < last; i++)
        if ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z')) return out;
    for (const std::string& p : parts)
        if (p.size() > 4) return out;
    const bool yearfirst = parts[0].size() == 4;
    if (!yearfirst && parts[2].size() != 4) return out;
    const int y = std::atoi((yearfirst ? parts[0] : parts[2]).c_str());
    const int m = std::atoi((yearfirst ? parts[1] : parts[0]).c_str());
    const int d = std::atoi((yearfirst ? parts[2] : parts[1]).c_str());
    // A day past its month's end (02-30) is no date of the calendar.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > platform::daysInMonth(y, m)) return out;
    char date[40];  // room for any int the compiler cannot rule out
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", m, d, y);
    out.date = date;
    return out;
}

FLOW datetext(const SCRIPTLINE& l, int which) {
    // The date is cleared first: a line refused below fails the run and
    // leaves no bound on its side, never the one an earlier line set.
    char* out = tuning::selectstate.expdates[which];
    std::memset(out, 0, tuning::kDateTextBytes + 1);
    if (const size_t m = l.text.find("MINUS"); m != npos) {
        // Days before today, or after it when negative; the date reached
        // must have a year of four digits.
        const int32_t n = numberat(l.text, m + 5);
        const platform::LocalTime now = platform::localNow();
        const int64_t today = platform::dayNumber(now.year, now.month, now.day);
        const int64_t fewest = today - platform::dayNumber(9999, 12, 31);
        const int64_t most = today - platform::dayNumber(1, 1, 1);
        if (n < fewest || n > most) {
            refusednumber(l, "MINUS is a number of days from " + std::to_string(fewest) + " to " +
                                 std::to_string(most) + " (a date from the year 1 to 9999)");
            return {};
        }
        int y, mo, d;
        platform::dateOfDay(today - n, y, mo, d);
        std::snprintf(out, tuning::kDateTextBytes + 1, "%02d-%02d-%04d", mo, d, y);
    } else {
        std::string_view b = body(l);
        b.remove_prefix(std::min(b.size(), l.at + l.keyword.size()));
        const SCRIPTDATE date = scriptdate(b);
        if (!date.digit) {
            // No digit after the keyword, so no date: the date stays
            // cleared, and the commands that read it take no bound on that
            // side. The line is logged as it stands and nothing else is
            // said: a run whose lines all went well stays quiet on standard
            // error.
            logline(l);
            return {};
        }
        if (date.date.empty()) {
            refusednumber(l, "no such date (month-day-year, or year-month-day, the year of four digits)");
            return {};
        }
        copytext(out, tuning::kDateTextBytes, date.date);
    }
    logline(l);
    return {};
}
} // namespace

FLOW cmdbegindate(const SCRIPTLINE& l) { return datetext(l, 0); }
FLOW cmdenddate(const SCRIPTLINE& l) { return datetext(l, 1); }

// ---- Track profiles -----------------------------------------------------------------

FLOW cmdreadspecificprofile(const SCRIPTLINE& l) {
    const std::string_view b = body(l);
    const std::string name(b.substr(std::min(b.size(), l.at + 28)));
    if (refused(l, name)) return {};
    saveandlog(l, "READ SPECIFIC TRACK PROFILE");
    engine::tuning.profilename = name;
    tuning::loadprofile();
    if (tuning::profilestate.fault.empty())  // else the runner fails the line, naming the file
        logformat(l.log, "READ SPECIFIC TRACK PROFILE - %s%s was READ\n", engine::tuning.profilefolder.c_str(),
                  name.c_str());
    return {};
}

FLOW cmdreadprofile(const SCRIPTLINE& l) {
    std::string why;
    const std::string name = profilename(l.text, l.at + l.keyword.size(), why);
    if (!why.empty()) {
        refusednumber(l, why);
        return {};
    }
    if (refused(l, name)) return {};
    saveandlog(l, "READ TRACK PROFILE");
    engine::tuning.profilename = name;
    tuning::loadprofile();
    if (tuning::profilestate.fault.empty())  // else the runner fails the line, naming the file
        logformat(l.log, "READ TRACK PROFILE - %s%s was READ\n", engine::tuning.profilefolder.c_str(),
                  name.c_str());
    return {};
}

FLOW cmdwriteprofile(const SCRIPTLINE& l) {
    std::string why;
    const std::string name = profilename(l.text, l.at + l.keyword.size(), why);
    if (!why.empty()) {
        refusednumber(l, why);
        return {};
    }
    if (refused(l, name)) return {};
    engine::tuning.profilename = name;
    if (!namedprofile(name)) return {};
    logsave(l, "WRITE TRACK PROFILE", engine::saveprofile() != 0);
    return {};
}

FLOW cmdprofile(const SCRIPTLINE& l) {
    const std::string folderword = wordat(body(l), l.at + l.keyword.size());
    const size_t init = l.text.find("INITIALIZE FILE ");
    const std::string initfile = init == npos ? "" : std::string(body(l).substr(init + 16));
    if (refused(l, folderword) || refused(l, initfile)) return {};
    logline(l);
    if (startstate.startupdone) {
        const std::string copy = engine::tuning.profilefolder + "dbparms.fil";
        if (!platform::writeWholeFile(copy, settingsline(LineKind::ProfileCopy)))
            commandfailed(l.log, "PROFILE - %s COULD NOT BE WRITTEN - %s\n", copy.c_str(),
                          platform::lastErrorText().c_str());
    }
    if (namedprofile(engine::tuning.profilename)) engine::saveprofile();
    const std::string folder = "\\torvroot\\TP_" + folderword;
    platform::makeFolder(folder);
    engine::tuning.profilefolder = folder + "\\";
    if (!initfile.empty()) tuning::initprofilefiles(engine::tuning.profilefolder, initfile, l.log);
    return {};
}

// ---- Handicapping -----------------------------------------------------------------

FLOW cmdhandicap(const SCRIPTLINE& l) {
    logline(l);
    if (has(l.text, "RACE=")) {
        if (!needset(l)) return {};
        const size_t r = l.text.find("RACE=");
        int race = 0;
        std::sscanf(std::string(l.text.substr(r + 5, 2)).c_str(), "%2d", &race);
        std::string code, date;
        if (const size_t t = l.text.find("TRACK="); t != npos) code = std::string(l.text.substr(t + 6, 3));
        if (const size_t d = l.text.find("DATE="); d != npos) date = std::string(l.text.substr(d + 5, 8));
        else date = datefromtoday(relativeday(l.text));
        if (refused(l, code) || refused(l, date)) return {};
        engine::racestate.racenumber = int16_t(race);
        engine::racestate.lastrace = 0;  // the line may name another card: its heading counts its own races
        if (!code.empty()) selecttrack(code);
        copytext(engine::racestate.date, 8, date);
        // A race that is not stored is a failure, not an empty print file:
        // the line says so and the print file is left as it was.
        std::string record;
        if (!findrace(race, record)) {
            notfound(l, record);
            return {};
        }
        if (!choosemethod(l)) return {};
        const bool hosting = has(engine::displays.printpath, "ZEZazResults");
        if (!hosting) {
            // A print file that cannot be made fails the line: there is
            // nothing to rate the race for.
            if (!engine::printonerace(race)) {
                commandfailed(l.log, kTipsheetNotWritten, "HANDICAP ", engine::displays.printtarget.c_str(),
                              std::strerror(errno));
                return {};
            }
            screen::showform(engine::kPrintForm, 1, 0);
        }
        // The race's run may close the print file itself: a print the disk
        // refused fails the line either way.
        engine::displays.printerror = 0;
        builder::raterace();
        if (!hosting) {
            engine::displays.printsingle = 0;
            engine::displays.printrace = engine::kPrintNone;
            engine::closeprintfile();
            if (engine::displays.printerror != 0)
                commandfailed(l.log, kTipsheetNotWritten, "HANDICAP ", engine::displays.printtarget.c_str(),
                              std::strerror(engine::displays.printerror));
        }
        return {};
    }
    const int16_t methodtype = builder::methodstate.METHODTYPE;
    scriptstate.tipsheetmode = has(l.text, " TIPSHEET ") ? 1 : 0;
    if (const size_t bang = body(l).find('!'); bang != npos)
        scriptstate.tipsheetheading = std::string(body(l).substr(bang + 1, kTipsheetHeadingBytes));
    if (has(l.text, "DELETE ALL")) {
        std::vector<platform::FileInfo> files;
        platform::listFolder("\\torvroot\\tipsheets\\*.txt", files);
        for (const platform::FileInfo& f : files) platform::deleteFile("\\torvroot\\tipsheets\\" + f.name);
        return {};
    }
    // Only the tip sheets of a card read races.
    if (!needset(l)) return {};
    size_t at = l.at + 9, end = at;
    while (end < l.text.size() && !white(l.text[end]) && l.text[end] != '?') end++;
    std::string code(l.text.substr(std::min(at, l.text.size()), end - std::min(at, end)));
    if (refused(l, code)) return {};
    if (end < l.text.size() && l.text[end] == '?') copytext(engine::racestate.date, 8, datefromtoday(relativeday(l.text)));
    if (code.size() == 2) code.push_back(' ');
    selecttrack(code);
    engine::tuning.profilename = code.substr(0, 3);
    std::string prefix;
    if (!findcard(prefix)) {
        notfound(l, prefix);
        return {};
    }
    if (builder::methodstate.METHODTYPE == builder::kMethodNone)
        builder::methodstate.METHODTYPE = builder::kMethodStandard;
    const std::string file = tipsheetname("\\torvroot\\tipsheets\\", prefix);
    if (file.empty()) {
        builder::methodstate.METHODTYPE = methodtype;
        commandfailed(l.log, "HANDICAP TIPSHEET NOT WRITTEN - %s\n", kNoMethodName);
        return {};
    }
    const int error = printcard(file);
    if (shortsheet(file)) {
        builder::methodstate.METHODTYPE = methodtype;
        return {};
    }
    if (error != 0) {
        builder::methodstate.METHODTYPE = methodtype;
        commandfailed(l.log, kTipsheetNotWritten, "HANDICAP TIPSHEET ", file.c_str(), std::strerror(error));
        return {};
    }
    // A profile a race needed that could not be read, or saved: the runner
    // fails the line, naming it.
    if (!tuning::profilestate.fault.empty()) {
        builder::methodstate.METHODTYPE = methodtype;
        return {};
    }
    logformat(l.log, "HANDICAP TIPSHEET %s generated\n", file.c_str());
    if (l.log) std::fflush(l.log);
    builder::methodstate.METHODTYPE = methodtype;
    return {};
}

FLOW cmdsuperhandicap(const SCRIPTLINE& l) {
    logline(l);
    if (!needset(l)) return {};
    scriptstate.tipsheetmode = has(l.text, " TIPSHEET ") ? 1 : 0;
    size_t at = l.at + 14, end = at;
    while (end < l.text.size() && !white(l.text[end]) && l.text[end] != '?') end++;
    std::string code(l.text.substr(std::min(at, l.text.size()), end - std::min(at, end)));
    if (refused(l, code)) return {};
    if (end < l.text.size() && l.text[end] == '?') copytext(engine::racestate.date, 8, datefromtoday(relativeday(l.text)));
    if (code.size() == 2) code.push_back(' ');
    selecttrack(code);
    std::string prefix;
    if (!findcard(prefix)) {
        notfound(l, prefix);
        return {};
    }
    std::string stem = prefix;
    const std::string& pf = engine::tuning.profilefolder;
    if (const size_t tp = pf.find("TP_"); tp != npos) {
        std::string p = pf.substr(tp + 3);
        while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
        stem = p + prefix;
    }
    const std::string file = tipsheetname("\\torvroot\\", stem);
    int error = 0;
    std::string existing;
    if (!file.empty() && platform::readWholeFile(file, existing)) {
        logformat(l.log, "Tipsheet Already Exists: %s\n", file.c_str());
    } else if (tuning::superhandicap(1) != 0) {
        engine::tuning.tunemode = 0;
        store::closedatabases();
        if (!openset(l, 1)) return {};
        error = file.empty() ? 0 : printcard(file);
        if (shortsheet(file)) return {};
    }
    engine::racestate.racenumber = 1;
    builder::raterace();
    if (file.empty()) {
        commandfailed(l.log, "Tipsheet NOT WRITTEN - %s\n", kNoMethodName);
        return {};
    }
    if (error != 0) {
        commandfailed(l.log, kTipsheetNotWritten, "Tipsheet ", file.c_str(), std::strerror(error));
        return {};
    }
    logformat(l.log, "Tipsheet Produced: %s\n", file.c_str());
    return {};
}

FLOW cmdexporttipsheetcsv(const SCRIPTLINE& l) {
    if (!needset(l)) return {};
    const int16_t methodtype = builder::methodstate.METHODTYPE;
    const std::string_view b = body(l);
    size_t at = std::min(b.size(), l.at + 23), end = at;
    while (end < b.size() && !white(b[end])) end++;
    std::string code(b.substr(at, end - at));
    if (refused(l, code)) return {};
    if (has(b, "TODAY") || has(b, "TOMORROW") || has(b, "YESTERDAY")) {
        copytext(engine::racestate.date, 8, datefromtoday(relativeday(b)));
    } else {
        size_t d = end;
        while (d < b.size() && d < at + 40 && !(b[d] >= '0' && b[d] <= '9')) d++;
        if (d < b.size() && d < at + 40) {
            const std::string date(b.substr(d, 8));
            if (refused(l, date)) return {};
            copytext(engine::racestate.date, 8, date);
        }
    }
    const size_t letters = std::min<size_t>(code.size(), 3);
    if (code.size() == 2) code.push_back(' ');
    selecttrack(code);
    engine::tuning.profilename = code.substr(0, 3);
    std::string prefix;
    if (!findcard(prefix) || builder::methodstate.METHODTYPE != builder::kMethodFile) {
        commandfailed(l.log, "Unable to CONVERT - Program %s - NOT FOUND\n", prefix.c_str());
        return {};
    }
    const std::string m = methodname();
    if (refused(l, m)) return {};
    const int16_t format = engine::displays.exportformat;
    const int16_t race = engine::racestate.racenumber;
    engine::displays.exportformat = kCsvExportFormat;
    engine::racestate.racenumber = 0;
    screen::winshell.mousecode = 0;
    std::string datepart = prefix.substr(4);
    datepart.pop_back();
    const std::string file = "\\torvroot\\pencilmethod\\" + code.substr(0, letters) + "_" + m + "_" + datepart + ".CSV";
    screen::showform(kPrintCsvForm, 1, 0);
    // The method report writes the card into the open print file.
    makefolderof(file);
    int error = 0;
    if (engine::openprintfile(file)) {
        engine::displays.printrace = engine::kPrintWholeCard;
        engine::racestate.racenumber = 1;
        while (builder::raterace() != -1 && engine::racestate.racenumber < 99) engine::racestate.racenumber++;
        engine::displays.printrace = engine::kPrintNone;
        error = printfileerror();
        if (!engine::closeprintfile() && error == 0) error = errno != 0 ? errno : EIO;
    } else {
        error = errno != 0 ? errno : EIO;
    }
    engine::racestate.racenumber = race;
    engine::displays.exportformat = format;
    builder::raterace();
    if (error != 0) {
        builder::methodstate.METHODTYPE = methodtype;
        commandfailed(l.log, kTipsheetNotWritten, "Unable to CONVERT - Program ", file.c_str(), std::strerror(error));
        return {};
    }
    logformat(l.log, "CONVERTED Program %s to CSV ", file.c_str());
    int pp2 = 0;
    if (has(l.text, "PP2")) {
        logtext(l.log, " PLUS 2PPs");
        pp2 = reports::writeprogram2pp(prefix);
    }
    logtext(l.log, "\n");
    if (pp2 != 0)
        commandfailed(l.log, kTipsheetNotWritten, "2PPs ", reports::twoppname(prefix).c_str(), std::strerror(pp2));
    builder::methodstate.METHODTYPE = methodtype;
    return {};
}

// ---- Tuning -------------------------------------------------------------------------

FLOW cmdtune(const SCRIPTLINE& l) { return tuneorbacktest(l, true); }
FLOW cmdbacktest(const SCRIPTLINE& l) { return tuneorbacktest(l, false); }

} // namespace shell
