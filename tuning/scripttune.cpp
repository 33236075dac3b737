#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "tuning/backtest.h"
#include "tuning/tune.h"
#include "builder/method.h"
#include "engine/culling.h"
#include "engine/ppfilter.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "screen/winshell.h"
#include "screen/services.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "tuning/backstats.h"
#include "tuning/profile.h"
#include "tuning/resultline.h"
#include "tuning/tunepanel.h"
#include "tuning/scripttune.h"

namespace tuning {

SCRIPTRUNS scriptruns;


void resetbestrun() {
    scriptruns.bestrun = BESTRUN{};
    forgetbestruns();
}

void forgetbestruns() {
    for (BESTRUN& b : scriptruns.bytarget) b = BESTRUN{};
}

namespace {

void logtext(std::FILE* log, const char* text) {
    if (log) std::fputs(text, log);
}

} // namespace

namespace {

// Factor rows 0..6 are the profile's standard weights, 7..14 its column
// weights; the profile is packed, so a weight is only copied in and out.
float readweight(int factor) {
    float w;
    if (factor < kStandardFactors) std::memcpy(&w, &engine::tuning.profile.weight[factor], sizeof w);
    else std::memcpy(&w, &engine::tuning.profile.columnweight[factor - kStandardFactors], sizeof w);
    return w;
}

void writeweight(int factor, float w) {
    if (factor < kStandardFactors) std::memcpy(&engine::tuning.profile.weight[factor], &w, sizeof w);
    else std::memcpy(&engine::tuning.profile.columnweight[factor - kStandardFactors], &w, sizeof w);
}

} // namespace

const char* const kStandardFactorNames[kStandardFactors] = {
    "S_WF_POWER", "S_WF_E1", "S_WF_E2", "S_WF_LATE", "S_WF_DL-SR", "S_WF_DR-SR", "S_WF_TN-RT",
};

const char* const kTuneFactorNames[kTuneFactors] = {
    "S_WF_POWER",     "S_WF_E1",        "S_WF_E2",        "S_WF_LATE",      "S_WF_DL-SR",
    "S_WF_DR-SR",     "S_WF_TN-RT",     "CM_WF_COLUMN_1", "CM_WF_COLUMN_2", "CM_WF_COLUMN_3",
    "CM_WF_COLUMN_4", "CM_WF_COLUMN_5", "CM_WF_COLUMN_6", "CM_WF_COLUMN_7", "CM_WF_COLUMN_8",
};

int tunefactor(std::string_view name) {
    if (name.empty()) return -1;
    for (int f = 0; f < kTuneFactors; f++)
        if (std::string_view(kTuneFactorNames[f]).substr(0, name.size()) == name) return f;
    return -1;
}

float tunefactorweight(int factor) { return factor >= 0 && factor < kTuneFactors ? readweight(factor) : 0.0f; }

namespace {
const char* const kWeightRange = "a weight is a number from 0 to 3.4E38, DNU or USE";
const char* const kWeightForm = "a weight begins with a digit, or is DNU or USE";
} // namespace

LINENUMBER linenumber(std::string_view text, size_t from) {
    LINENUMBER n;
    const size_t digit = text.find_first_of("0123456789", std::min(from, text.size()));
    if (digit == std::string_view::npos) return n;
    n.digit = n.start = digit;
    if (n.start > from && text[n.start - 1] == '.') n.start--;
    n.negative = n.start > from && text[n.start - 1] == '-';
    const std::string number(text.substr(n.start));
    char* end = nullptr;
    n.value = std::strtod(number.c_str(), &end);
    n.end = n.start + size_t(end - number.c_str());
    return n;
}

int linefactor(std::string_view line) {
    const size_t set = line.find("SET ");
    if (set == std::string_view::npos) return -1;
    const std::string_view rest = line.substr(set + 4);
    return tunefactor(rest.substr(0, rest.find_first_of(" \n")));
}

std::string settunefactor(std::string_view line, std::FILE* log) {
    const size_t set = line.find("SET ");
    if (set == std::string_view::npos) return {};
    std::string_view rest = line.substr(set + 4);
    const size_t blank = rest.find_first_of(" \n");
    const int factor = linefactor(line);
    if (factor >= 0 && blank != std::string_view::npos && rest[blank] == ' ') {
        const std::string value(rest.substr(blank + 1));
        char text[96] = {};
        const char* fname = kTuneFactorNames[factor];
        if (!value.empty() && value[0] >= '0' && value[0] <= '9') {
            const float w = std::strtof(value.c_str(), nullptr);
            if (!std::isfinite(w)) return kWeightRange;
            writeweight(factor, w);
            std::snprintf(text, sizeof text, "SET %s to %2.2f\n", fname, double(w));
        } else if (value.rfind("DNU", 0) == 0) {
            writeweight(factor, -1.0f);
            std::snprintf(text, sizeof text, "SET %s to DNU\n", fname);
        } else if (value.rfind("USE", 0) == 0) {
            writeweight(factor, 0.0f);
            std::snprintf(text, sizeof text, "SET %s to USE\n", fname);
        } else if (value.find_first_not_of(" \t\r\n") != std::string::npos) {
            return kWeightForm;
        }
        logtext(log, text);
    }
    if (engine::profilechosen()) engine::saveprofile();
    return {};
}

bool istuneoption(std::string_view line) {
    for (const char* name : {"SUPERTUNE_PRECISION", "SPEED FACTOR", "CONVERT SHIPPER RATINGS"})
        if (line.find(name) != std::string_view::npos) return true;
    return false;
}

std::string settuneoption(std::string_view line, std::FILE*) {
    if (!istuneoption(line)) return {};
    const bool precision = line.find("SUPERTUNE_PRECISION") != std::string_view::npos;
    const bool conversion = !precision;
    const std::string range = precision ? "a precision is from 0 to " + std::to_string(kMostPrecision)
                                        : "the conversion is a number from 0 (off) to " + std::to_string(kMostConversion);
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return {};
    const LINENUMBER n = linenumber(line, blank + 1);
    if (n.digit == std::string_view::npos) {
        // A word where the number goes ("NAN", "ON") is no number; a line
        // that ends at its keyword changes nothing.
        const std::string_view keyword = precision ? "SUPERTUNE_PRECISION"
                                         : line.find("SPEED FACTOR") != std::string_view::npos ? "SPEED FACTOR"
                                                                                             : "CONVERT SHIPPER RATINGS";
        const size_t after = line.find(keyword) + keyword.size();
        return line.find_first_not_of(" \t\r\n", after) == std::string_view::npos ? std::string() : range;
    }
    // "%f %d" from the first digit: a point before it is not read, so ".5"
    // is 5 as the stored scripts mean it. Each number is read whole (in a
    // double and a long) so that one beyond its setting's range is refused,
    // never cast; a negative one is refused too, neither setting takes it.
    const std::string number(line.substr(n.digit));
    char* end = nullptr;
    const double first = std::strtod(number.c_str(), &end);
    const std::string rest(end);
    char* after = nullptr;
    errno = 0;
    const long second = std::strtol(rest.c_str(), &after, 10);
    const bool hassecond = after != rest.c_str() && errno != ERANGE;
    if (precision) {
        if (n.negative || !(first < double(kMostPrecision + 1))) return range;
        tunerun.supertuneprecision = int16_t(first);
        backteststate.order = uint8_t(hassecond && second >= 0 && second <= 3 ? second : 0);
    } else if (conversion) {
        if (n.negative || !(first < double(kMostConversion + 1))) return range;
        engine::racestate.csr = int16_t(first);
    }
    return {};
}

} // namespace tuning

// ---- Selection settings and the least tuning runs --------------------------------------


namespace tuning {

SELECTSTATE selectstate;
TUNECOUNTS tunecounts;

char settarget(char letter) {
    if (letter < 'A' || letter > 'J') letter = 'A';
    selectstate.targetletter = letter;
    selectstate.target = TARGET(letter - 'A');
    return letter;
}

int32_t parsedistance(std::string_view word) {
    // The class words first, longest first (S_SPRINT holds SPRINT): each sets
    // the script distance class and the profile's distance choice.
    const struct {
        const char* word;
        int cls;
        int16_t choice;
    } classes[] = {{"S_SPRINT", 2, 3}, {"L_SPRINT", 3, 3}, {"SPRINT", 4, 2}, {"ROUTE", 5, 2}};
    if (word.empty() || !(word[0] >= '0' && word[0] <= '9')) {
        for (const auto& c : classes)
            if (word.find(c.word) != std::string_view::npos) {
                engine::culling.distanceclass = c.cls;
                tunestate.distancefilter = c.choice;
                return -1;
            }
        return 0;
    }
    const std::string text(word);
    char* end = nullptr;
    const double n = std::strtod(text.c_str(), &end);
    const double yards = *end == 'Y' ? n : n * 660.0 / 3.0;  // yards as written, or furlongs
    if (!(yards >= 0 && yards <= double(kMostYards))) return kDistanceRefused;
    return int32_t(yards);  // truncated
}

std::string tunedcondition(char surface) {
    // Dirt, inner dirt and synthetic read the dirt words; no surface chosen
    // reads them too.
    const bool dirt = surface == 0 || surface == ' ' || surface == 'D' || surface == 'd' || surface == 'S';
    static const char* const kDirt[9] = {"ALL ", "(FT) ", "(WF) ", "(GD) ", "(SY) ", "(MY) ", "(FT) ", "(GD) ", "(SY) "};
    static const char* const kTurf[9] = {"ALL ", "(FM) ", "(FM) ", "(YD) ", "(ST) ", "(ST) ", "(FM) ", "(YD) ", "(ST) "};
    // The filter a condition becomes in the surface's own numbers.
    static const int kDirtBecomes[9] = {0, 1, 2, 3, 4, 5, 1, 3, 4};
    static const int kTurfBecomes[9] = {0, 6, 6, 7, 8, 8, 6, 7, 8};
    int& c = engine::culling.trackcondition;
    if (c < 0 || c > 8) return "ALL ";
    const std::string word = dirt ? kDirt[c] : kTurf[c];
    c = dirt ? kDirtBecomes[c] : kTurfBecomes[c];
    return word;
}

int initprofilefiles(const std::string& folder, std::string_view name, std::FILE* log) {
    // The name ends at a line end.
    const std::string source(name.substr(0, name.find_first_of("\r\n")));
    std::string image;
    if (!platform::readWholeFile(folder + source, image) || image.size() != sizeof(engine::TRACKPROFILE)) {
        if (log)
            std::fprintf(log, "INITIALIZE FILE - %s%s is not a track profile of %d bytes, NOT COPIED\n",
                         folder.c_str(), source.c_str(), int(sizeof(engine::TRACKPROFILE)));
        return 0;
    }
    std::vector<platform::FileInfo> files;
    if (!platform::listFolder(folder + "*.DAT", files)) return 0;
    int written = 0;
    for (const platform::FileInfo& f : files) {
        // Only whole profiles are written over, each written whole, so a
        // failed write leaves the old file as it was.
        if (f.isFolder || f.size != int64_t(sizeof(engine::TRACKPROFILE))) continue;
        const std::string path = folder + f.name;
        if (platform::writeWholeFile(path, image)) {
            written++;
        } else if (log) {
            std::fprintf(log, "INITIALIZE FILE - %s NOT WRITTEN\n", path.c_str());
        }
    }
    return written;
}

namespace {

// Notes the surface code, distance setting and grade text one list-form run uses.
void noterun(const char* routine) {
    const char surface = selectstate.surface ? selectstate.surface : ' ';
    char grade[kGradeTextBytes + 1] = {};
    std::memcpy(grade, selectstate.grade, kGradeTextBytes);
    char line[96];
    std::snprintf(line, sizeof line, "%s surface '%c' distance %d grade \"%s\"", routine, surface,
                  int(selectstate.distance), grade);
    tunecounts.runs.emplace_back(line);
}

void logformat(std::FILE* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logformat(std::FILE* log, const char* format, ...) {
    if (!log) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(log, format, args);
    va_end(args);
}

// The class level the culling test reads for a grade code: a race type
// G1..M, "T1".."T3" a class tier, "L0".."L9" a class level.
int classlevelof(std::string_view grade) {
    static const char* const kCodes[13] = {"", "G1", "G2", "G3", "N", "T", "TR", "A", "R", "S", "CO", "C", "M"};
    const bool digit = grade.size() > 1 && grade[1] >= '0' && grade[1] <= '9';
    if (digit && grade[0] == 'L') return 16 + (grade[1] - '0');
    if (digit && grade[0] == 'T' && grade[1] >= '1' && grade[1] <= '3') return 12 + (grade[1] - '0');
    for (int k = 1; k < 13; k++)
        if (grade == kCodes[k]) return k;
    return 0;
}

// The race filter of the run from the script's settings: the surface, the
// distance (a class, or the distance in yards) and the grade.
void scriptfilter() {
    engine::CULLINGSTATE& c = engine::culling;
    if (selectstate.surface != 0) c.surface = selectstate.surface;
    if (c.distanceclass < 2 && selectstate.distance > 0) {
        c.distanceclass = 1;
        c.distance = int16_t(selectstate.distance);
        c.distancef = float(selectstate.distance);
    }
    const std::string grade(selectstate.grade, strnlen(selectstate.grade, sizeof selectstate.grade));
    if (tunestate.gradefilter != 0 && !grade.empty()) c.classlevel = classlevelof(grade);
}

std::string surfacewords() {
    const char s = selectstate.surface;
    if (s == 0 || s == ' ') return "Surf: ALL ";
    if (s == 'D') return "Surf: DIRT ";
    if (s == 'T') return "Surf: TURF ";
    char text[store::kCodeTextMax] = {};
    const char code[2] = {s, 0};
    if (store::codelookup(1, 0, code, text, sizeof text) != 1) std::snprintf(text, sizeof text, "%c", s);
    return std::string("Surf: ") + text + " ";
}

std::string distancewords(bool tune) {
    const int c = engine::culling.distanceclass;
    char text[48];
    if (c == 1 || (c == 0 && selectstate.distance > 0)) {
        const int yards = c == 1 ? engine::culling.distance : selectstate.distance;
        std::snprintf(text, sizeof text, "Distance: %1.1ff ", double(yards) * 3.0 / 660.0);
        return text;
    }
    if (tune) {
        static const char* const kClass[6] = {"Distance: ALL ",     "Distance: ALL ",      "Distance: S_SPRINTS ",
                                              "Distance: L_SPRINTS ", "Distance: SPRINT ", "Distance: ROUTE "};
        return kClass[c >= 0 && c <= 5 ? c : 0];
    }
    switch (tunestate.distancefilter) {
    case 2: return "Distance: SP/RTE ";
    case 3: return "Distance: SPRINTS ";
    default: return "Distance: ALL ";
    }
}

std::string gradewords() {
    const std::string grade(selectstate.grade, strnlen(selectstate.grade, sizeof selectstate.grade));
    if (tunestate.gradefilter == 0 || grade.empty()) return "Grade: ALL\n";
    const int level = classlevelof(grade);
    char text[32];
    if (level >= 13 && level <= 15) {
        std::snprintf(text, sizeof text, " CLS TIER %d\n", level - 12);
        return text;
    }
    if (level >= 16) {
        std::snprintf(text, sizeof text, " CLS LVL %d\n", level - 16);
        return text;
    }
    return " GRADE: " + grade + "\n";
}

std::string methodtitle() {
    const builder::METHOD& m = builder::methodstate.method;
    return std::string(m.name, strnlen(m.name, sizeof m.name));
}

// "suptune.tmp" with the run's two progress lines.
void showprogress() {
    if (screen::showform(kSuperTunePanelForm, 1, screen::kFormShow) != 0) return;
    char line[160];
    std::snprintf(line, sizeof line, "TUNING FOLDER %s", profilefolderpath().c_str());
    setpanelfield(kPanelFieldProgress1, line);
    if (builder::methodstate.METHODTYPE <= builder::kMethodStandard)
        std::snprintf(line, sizeof line, "STANDARD METHOD - PLEASE WAIT...............");
    else
        std::snprintf(line, sizeof line, "%s METHOD - PLEASE WAIT..................", methodtitle().c_str());
    setpanelfield(kPanelFieldProgress2, line);
    screen::drawfields();
}

// Closes the databases and opens them shared (1) or for this program alone
// (0); false, with the reason in the log, when they cannot be opened.
bool reopen(std::FILE* log, int shared) {
    store::closedatabases();
    if (store::opendatabases(shared) == 1) return true;
    logformat(log, "%s\n", store::racedb.lasterror.c_str());
    return false;
}

// The tuning state after a run: tune mode 0, the capture emptied, single tune.
void endrun() {
    tuningoff();
    selectstate.supertune = 0;
}

// The race filter values a run sets for itself, put back when it ends.
struct FILTERKEEP {
    engine::CULLINGSTATE& c = engine::culling;
    const char surface = c.surface;
    const int distanceclass = c.distanceclass, classlevel = c.classlevel;
    const int16_t distance = c.distance;
    const float distancef = c.distancef;
    ~FILTERKEEP() {
        c.surface = surface;
        c.distanceclass = distanceclass;
        c.classlevel = classlevel;
        c.distance = distance;
        c.distancef = distancef;
    }
};

int scriptrun(std::FILE* log, bool tune) {
    const int16_t methodtype = builder::methodstate.METHODTYPE;
    const FILTERKEEP keep;
    // 1. The profile of the script's settings; no race of the card is used.
    engine::racestate.date[0] = 0;
    engine::tuning.profilename.clear();
    const std::string name = scriptprofilename();
    // 2. Its best-run slot cleared.
    if (engine::profilechosen()) saveprofile();
    engine::tuning.profilename = name;
    loadprofile();
    const int slot = engine::resultslot(methodtype);
    std::memset(engine::tuning.profile.resultline[slot], 0, engine::kResultLineBytes);
    saveprofile();
    // 3. A fresh capture; the tune kind.
    endrun();
    selectstate.supertune = tune ? 1 : 0;
    showprogress();
    // 4. The run over the races of the settings.
    engine::tuning.tunemode = tune ? 3 : 0;
    if (!reopen(log, 0)) {
        endrun();
        reopen(nullptr, 1);
        return 1;
    }
    // No race of a card: the filters start from an empty race, not from
    // whatever race was rated last, and the run keeps to the surface the
    // script names (every surface when it names none).
    engine::clearraceimage();
    engine::setracecontext();
    scriptfilter();
    backteststate.surface = selectstate.surface == ' ' ? 0 : selectstate.surface;
    // A tune rates every race under the profile its settings name. A
    // back-test rates each race under the race's own profile; a race without
    // a profile file keeps the image in memory, as in the window's run. The
    // settings' profile is kept to be selected again at the end.
    struct RUNPROFILE {
        explicit RUNPROFILE(bool keep) {
            if (keep) keeprunprofile();
        }
        ~RUNPROFILE() { droprunprofile(); }
    } const runprofile(!tune);
    backtest();
    // After a back-test the profile of its last race is left as its file
    // holds it: the settings' profile is selected again, unsaved.
    if (!tune) selectrunprofile();
    const bool stopped = backteststate.stopped != 0;
    if (stopped)
        logformat(log, "%s STOPPED BY THE USER - %s\n", tune ? "TUNE" : "BACKTEST", backteststate.closing.c_str());
    reopen(log, tune ? 1 : 0);
    // A data file cut short under the run, or damage its reads met in the
    // set: nothing of it is kept or logged (the script's runner fails the
    // command, naming the file).
    if (platform::filesCut() || !store::setdamage().empty()) {
        endrun();
        return 0;
    }
    // The run's lines and result go to the profile of the settings.
    if (tune && !platform::sameName(engine::tuning.profilename, name)) {
        if (engine::profilechosen()) saveprofile();
        engine::tuning.profilename = name;
        loadprofile();
    }
    // 5. No target chosen: the win percentage of the pick.
    if (selectstate.targetletter < 'A' || selectstate.targetletter > 'J') settarget('A');
    const int32_t races = engine::tuning.counted;
    // 6. Nothing counted: one line says so and why.
    if (races < 1) {
        logformat(log, "%s SELECTED NO RACE - %s\n", tune ? "TUNE" : "BACKTEST", noracereason().c_str());
        if (log) std::fflush(log);
        scriptruns.emptyruns++;
        endrun();
        return stopped ? 0 : 1;
    }
    // 7. The log lines.
    logformat(log, tune ? "RACES USED FOR TUNING - %d\n" : "RACES USED FOR BACKTESTING - %d\n", int(races));
    const int run = ++scriptruns.runnumber;
    const std::string folder = profilefolderpath();
    const float target = targetvalue();
    std::string line = "\nProfile " + folder + engine::tuning.profilename + (tune ? " Tuned - " : " Backtested - ");
    line += surfacewords();
    line += tunedcondition(selectstate.surface);
    line += distancewords(tune);
    line += gradewords();
    logformat(log, "%s", line.c_str());
    const int bets = engine::tuning.wager[0].bets;
    if (methodtype <= builder::kMethodStandard) {
        if (tune)
            logformat(log, "RUN %d Standard Method - Target Value = %4.2f, BACK RACES USED = %d\n", run, double(target),
                      int(races));
        else
            logformat(log, "RUN %d Standard Method - Target Value = %4.2f, BACK RACES USED = %d of %d\n", run,
                      double(target), bets, int(races));
        const uint8_t* o = engine::ppstate.current.option;
        logformat(log, "MAX RACES:%d  MIN RACES: %d ", int(o[engine::kPpMaxRaces]), int(o[engine::kPpMinRaces]));
        logformat(log, "%s", o[engine::kPpExcludeTrouble] ? "TRBL:EXCLUDE " : "TRBL:USE ");
        logformat(log, "%s", o[engine::kPpOtherTracks] ? "SHIP:EXCLUDE " : "SHIP:USE  ");
        logformat(log, "%s", o[engine::kPpOtherDistances] ? "DIST:SAME ONLY PPs" : "DIST:ALL PPs");
    } else {
        const std::string m = methodtitle();
        if (tune)
            logformat(log, "RUN %d %s - Target Value = %4.2f, BACK RACES USED = %d\n", run, m.c_str(), double(target),
                      int(races));
        else
            logformat(log, "RUN %d %s - Target Value = %4.2f, BACK RACES USED = %d of %d\n", run, m.c_str(),
                      double(target), bets, int(races));
    }
    // 8. The result line of the run.
    pickstatsreport();
    const char* result = engine::tuning.profile.resultline[slot];
    logformat(log, "%.*s\n\n", int(strnlen(result, engine::kResultLineBytes)), result);
    saveprofile();
    // 9. The best run of this target so far (every run here counted a race);
    // the closing line is that of the latest run's target.
    BESTRUN& best = scriptruns.bytarget[selectstate.targetletter - 'A'];
    if (target > best.target) {
        best.targetletter = selectstate.targetletter;
        best.target = target;
        best.kind = methodtype <= builder::kMethodStandard ? kBestStandard : kBestMethodFile;
        best.run = run;
        std::memset(best.description, 0, sizeof best.description);
        std::snprintf(best.description, sizeof best.description, "%s", engine::tuning.profilename.c_str());
    }
    scriptruns.bestrun = best;
    // 10.
    if (log) std::fflush(log);
    endrun();
    return stopped ? 0 : 1;
}

} // namespace

int scriptsupertune(std::FILE* log) {
    noterun("scriptsupertune");
    ++tunecounts.scriptsupertune;
    return scriptrun(log, true);
}

int scriptbacktest(std::FILE* log) {
    noterun("scriptbacktest");
    ++tunecounts.scriptbacktest;
    return scriptrun(log, false);
}

// ---- The super-handicap ------------------------------------------------------------------

TUNEDPROFILES tunedprofiles;

void cleartunedprofiles() { tunedprofiles.names.clear(); }

bool addtunedprofile(const std::string& name) {
    for (const std::string& n : tunedprofiles.names)
        if (platform::sameName(n, name)) return false;
    if (tunedprofiles.names.size() >= size_t(kTunedProfiles)) return false;
    tunedprofiles.names.push_back(name);
    return true;
}

namespace {

// The set-up screen's fields.
void showsetup() {
    if (selectstate.targetletter < 'A' || selectstate.targetletter > 'J') settarget('A');
    std::string target(1, selectstate.targetletter);
    target += std::string(" ") + goaltitle(selectstate.target);
    setpanelfield(kShFieldTarget, target);
    setpanelfield(kShFieldCount, std::to_string(clampraces(tunestate.backtestraces)));
    const engine::BACKTESTWAGER& w = engine::tuning.wager[0];
    setpanelfield(kShFieldWager, std::string(w.ticket, strnlen(w.ticket, sizeof w.ticket)));
    setpanelfield(kShFieldDates, periodline());
    screen::drawfields();
}

// The set-up screen until START (true) or the right button (false).
bool superhandicapsetup() {
    for (;;) {
        if (screen::showform(kSuperHandicapForm, 1, screen::kFormShow) != 0) return false;
        showsetup();
        bool ended = false;
        const int choice = pickformcode(ended);
        if (ended) return false;
        if (choice >= 'A' && choice <= 'J') {
            settarget(char(choice));
            selectstate.supertune = 0;  // the tune kind: single tune until START
        } else if (choice == 'K') {
            if (!platform::batchflag) screen::runprogram(false, true, "notepad.exe", kSuperTuneHelp);
        } else if (choice == kShCount) {
            tunestate.backtestraces = clampraces(
                int32_t(engine::valuepanel(float(clampraces(tunestate.backtestraces)), 1, kMostRaces, kMostRacesDigits,
                                           kBacktestCountForm)));
            clearcapture();
        } else if (choice == kShStart) {
            return true;
        } else if (choice == kShWager) {
            editwager(engine::tuning.wager[0]);
        } else if (choice == kShDates) {
            daterangeform();
            clearcapture();
        }
    }
}

} // namespace

int superhandicap(int fromscript) {
    ++tunecounts.superhandicap;
    if (!fromscript && !superhandicapsetup()) return 0;
    // Every run tunes each profile of the card, however many ran before.
    cleartunedprofiles();
    engine::RACESTATE& r = engine::racestate;
    const int16_t kept = r.racenumber;
    const std::string track(r.track, strnlen(r.track, sizeof r.track));
    const std::string date(r.date, strnlen(r.date, sizeof r.date));
    const int last = engine::lastracenumber(track, date);
    // Each race of the card loaded directly: the walk stops at the first
    // race the loader does not find or past the card's last race, and asks
    // next for the race after the one actually loaded.
    for (int n = 1; n >= 1 && n <= last && n <= kLastRaceNumber;) {
        engine::tuning.tunemode = 0;
        r.racenumber = int16_t(n);
        if (engine::loadrace(1) != 1 || r.racenumber < n || r.racenumber > last) break;
        const int loaded = r.racenumber;
        if (engine::loadrace(2) == 1) {
            engine::setracecontext();
            engine::raceprofile(r.image.header);
            if (addtunedprofile(engine::tuning.profilename)) {
                tuningoff();
                selectstate.supertune = 1;
                platform::batchflag = 1;
                showprogress();
                engine::tuning.tunemode = 3;
                if (reopen(nullptr, 0)) backtest();
                r.racenumber = int16_t(loaded);
            }
        }
        n = loaded + 1;
    }
    engine::tuning.tunemode = 0;
    reopen(nullptr, 1);
    r.racenumber = kept;
    return 1;
}

} // namespace tuning
