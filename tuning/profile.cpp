#include "tuning/profile.h"

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "store/reftables.h"
#include "tuning/scripttune.h"

namespace tuning {

TUNESTATE tunestate;
PROFILESTATE profilestate;
PROFILESHELL profileshell;

namespace {

constexpr float kMissing = -999.0f;
constexpr int kProfileLockMs = 10000;  // another run's save takes far less
constexpr int kFolderNameChars = 24;  // the width of the screen's new-folder field

// ---- Names ----------------------------------------------------------------------------

struct SURFACETOKEN {
    char surface;
    const char* token;
};
constexpr SURFACETOKEN kSurfaceTokens[] = {
    {'D', "DI"}, {'T', "TU"}, {'d', "idi"}, {'t', "iti"}, {'s', "st"}, {'h', "ht"}, {'S', "SYN"},
};

// Condition choice 1..8: the token on dirt and on every other surface.
constexpr const char* kConditionDirt[9] = {"", "_FT_", "_WF_", "_GD_", "_SY_",
                                           "_MY_", "_FT_", "_GD_", "_MY_"};
constexpr const char* kConditionOther[9] = {"", "_FM_", "_FM_", "_YL_", "_ST_",
                                            "_ST_", "_FM_", "_YL_", "_ST_"};

// The labels of the screen's choices.
constexpr const char* kConditionLabels[9] = {"ALL",   "FAST", "WET FAST", "GOOD", "SLOPPY",
                                             "MUDDY", "FIRM", "YIELDING", "SOFT"};
constexpr const char* kDistanceLabels[4] = {"NO", "YES", "SP/RTE", "SPRINTS"};
constexpr const char* kClassLabels[4] = {"NO", "RACE GRADE", "CLASS TIER", "CLASS LEVEL"};
constexpr int kLastCondition = 8, kLastDistance = 3, kLastClass = 3;

bool has(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool startsnocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && platform::sameName(text.substr(0, prefix.size()), prefix);
}

// A rating read from a race header: -999 and values above 1e9 are missing.
bool missing(float v) { return v == kMissing || !(v <= 1e9f); }


std::string methodname() {
    const builder::METHOD& m = builder::methodstate.method;
    return std::string(m.name, strnlen(m.name, sizeof m.name));
}

// The name's method part: the method name while METHODTYPE is above 1.
std::string methodpart() { return builder::methodstate.METHODTYPE > 1 ? methodname() : std::string(); }

// The track code of the race selected (a two-letter code without its
// blank); the image's key when no track is selected.
std::string racetrack() {
    std::string t(engine::racestate.track, strnlen(engine::racestate.track, 3));
    if (t.empty()) {
        const char* key = engine::racestate.image.header.key;
        t.assign(key, strnlen(key, 3));
    }
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// The profile folder with its final backslash; the home folder when none is
// set.
std::string folderpath() {
    std::string f = engine::tuning.profilefolder;
    if (f.empty()) return std::string(kProfileHome) + "\\";
    if (f.back() != '\\' && f.back() != '/') f += '\\';
    return f;
}

bool homefolder(std::string_view folder) {
    return folder.empty() || platform::sameName(folder, kProfileHome) ||
           platform::sameName(folder, std::string(kProfileHome) + "\\");
}

// ---- Files ----------------------------------------------------------------------------

enum class READ : uint8_t { Missing, WrongSize, Read };

// Reads a profile file of exactly 1895 bytes into `out` (left as it was
// otherwise).
READ readprofilefile(const std::string& path, engine::TRACKPROFILE& out) {
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) return READ::Missing;
    engine::TRACKPROFILE p;
    const bool ok = platform::fileSize(fd) == kProfileBytes &&
                    platform::readAt(fd, &p, sizeof p, 0) == int64_t(sizeof p);
    platform::closeFile(fd);
    if (!ok) return READ::WrongSize;
    out = p;
    return READ::Read;
}

// Writes a profile whole: the old file stays as it was until the new one is
// complete.
std::string_view bytesof(const engine::TRACKPROFILE& p) {
    return std::string_view(reinterpret_cast<const char*>(&p), sizeof p);
}

bool writeprofilefile(const std::string& path, const engine::TRACKPROFILE& p) {
    if (!platform::writeWholeFile(path, bytesof(p))) return false;
    profilestate.ondisk[path] = std::string(bytesof(p));
    return true;
}

// A notice on the status line; on standard error (headless) once a run.
void tell(const std::string& text, uint8_t colour) {
    screen::keepnotice(text, colour, !profilestate.said.insert(text).second);
}

// The profile files of the race's track in the profile folder (of the
// current method while METHODTYPE is above 1): names that begin with the
// method and track, of exactly 1895 bytes, and whose track part does not
// begin with a longer track code (SA does not reach SAR's profiles). None
// without a track.
std::vector<std::string> trackfiles() {
    std::vector<std::string> names;
    const std::string track = racetrack();
    if (track.empty()) return names;
    const std::string lead = methodpart() + track;
    std::vector<platform::FileInfo> found;
    std::vector<std::string> outside;
    if (!platform::listHomeFolder(folderpath() + lead + "*.dat", found, outside)) return names;
    for (const platform::FileInfo& f : found) {
        if (f.isFolder || f.size != kProfileBytes || !startsnocase(f.name, lead)) continue;
        const std::string_view trackpart = std::string_view(f.name).substr(lead.size() - track.size());
        bool other = false;
        for (const store::TRACKROW& row : store::TRACKTABLE) {
            std::string code(row.code, strnlen(row.code, 3));
            while (!code.empty() && code.back() == ' ') code.pop_back();
            if (code.size() > track.size() && startsnocase(code, track) && startsnocase(trackpart, code))
                other = true;
        }
        if (!other) names.push_back(f.name);
    }
    return names;
}

// ---- Live settings --------------------------------------------------------------------

// Copies the live values kept outside the image into it.
void fillimage() {
    engine::PPFILTER& f = engine::ppstate.current;
    if (f.option[engine::kPpMaxRaces] == 0) f.option[engine::kPpMaxRaces] = 5;
    if (f.option[engine::kPpMinRaces] == 0) f.option[engine::kPpMinRaces] = 1;
    engine::TRACKPROFILE& p = engine::tuning.profile;
    p.racenumber = engine::racestate.racenumber;
    p.methodtype = builder::methodstate.METHODTYPE;
    std::memcpy(p.filter, f.option, engine::kProfileFilterBytes);
}

// Copies the image's filter bytes into the live filter (the weights, culling
// values, result lines and sort byte are read in the image itself).
void applyimage() {
    const engine::TRACKPROFILE& p = engine::tuning.profile;
    std::memcpy(engine::ppstate.current.option, p.filter, engine::kProfileFilterBytes);
    engine::ppstate.maxraces = p.filter[engine::kPpMaxRaces];
}

} // namespace

// ---- Selecting, writing and reading ---------------------------------------------------

namespace {

// The builder: the name of the profile of `race` under the given distance
// and class choices; the sex-type and field-size tokens only with
// `racetokens` (they need a race on the card).
std::string buildname(const store::RACEHEADER& race, bool racetokens, int distancefilter, int gradefilter) {
    std::string token = " ";
    for (const SURFACETOKEN& s : kSurfaceTokens)
        if (s.surface == race.surface) token = s.token;

    std::string track(race.key, strnlen(race.key, 3));
    if (track.size() == 3 && track[2] == ' ') track.pop_back();
    std::string name = methodpart() + track;

    const engine::CULLINGSTATE& c = engine::culling;
    if (racetokens && c.sextypetest)
        name += "SX" + std::to_string(engine::racesextype(store::fieldtext(race.agesex)));
    if (racetokens && !(c.small == 100 && c.large < 1)) {
        const int n = engine::countentries(engine::racestate.image);
        if (n <= c.small)
            name += "SF" + std::to_string(c.small);
        else if (n >= c.large)
            name += "LF" + std::to_string(c.large);
    }
    switch (tunestate.surfacefilter) {
    case 1: name += token.rfind("SYN", 0) == 0 ? "SYN" : "DI"; break;
    case 2: name += "DI"; break;
    case 3: name += "TU"; break;
    default: break;
    }
    const int condition = c.trackcondition;
    if (condition >= 1 && condition <= kLastCondition) {
        const bool dirt = has(token, "DI") || has(token, "idi");
        name += dirt ? kConditionDirt[condition] : kConditionOther[condition];
    }
    const int d = race.distance;
    switch (distancefilter) {
    case 1: name += std::to_string(d); break;
    case 2: name += d < 880 ? std::to_string(d) : d < 1760 ? "SPRINT" : "ROUTE"; break;
    case 3:
        name += d < 880 ? std::to_string(d) : d <= 1210 ? "S_SPRINT" : d < 1760 ? "L_SPRINT" : "ROUTE";
        break;
    default: break;
    }
    const float rating = classrating(race);
    switch (gradefilter) {
    case 1: name.append(race.racetype, strnlen(race.racetype, sizeof race.racetype)); break;
    case 2: name += "T" + std::to_string(classtier(rating)); break;
    case 3:
        for (int k = 0; k <= 90; k += 10)
            if (float(k) <= rating && rating < float(k + 10)) {
                name += "L" + std::to_string(k / 10);
                break;
            }
        break;
    default: break;
    }
    return name + ".DAT";
}

} // namespace

float classrating(const store::RACEHEADER& race) {
    if (!missing(race.postrating)) return race.postrating;
    if (!missing(race.prerating)) return race.prerating;
    return 0;
}

int classtier(float rating) { return rating < 50 ? 1 : rating < 80 ? 2 : 3; }

std::string profilename(const store::RACEHEADER& race) {
    if (tunestate.distancefilter == 0) engine::culling.distanceclass = 0;
    return buildname(race, true, tunestate.distancefilter, tunestate.gradefilter);
}

std::string scriptprofilename() {
    // A race of the kind the script's settings describe, for the builder.
    store::RACEHEADER race;
    std::memset(&race, 0, sizeof race);
    std::memcpy(race.key, engine::racestate.track, 3);
    race.surface = selectstate.surface;
    race.postrating = race.prerating = kMissing;
    // A distance class stands for a distance of its class under its own
    // scheme; a distance in yards is named as it is.
    int distancefilter = 0;
    switch (engine::culling.distanceclass) {
    case 2: race.distance = 1100, distancefilter = 3; break;
    case 3: race.distance = 1320, distancefilter = 3; break;
    case 4: race.distance = 1320, distancefilter = 2; break;
    case 5: race.distance = 1870, distancefilter = 2; break;
    default:
        if (selectstate.distance > 0) race.distance = int16_t(selectstate.distance), distancefilter = 1;
        break;
    }
    // The grade: 'L' and a digit a class level, 'T' and a digit a class
    // tier, another code the race type.
    int gradefilter = 0;
    const std::string grade(selectstate.grade, strnlen(selectstate.grade, sizeof selectstate.grade));
    if (tunestate.gradefilter != 0 && !grade.empty()) {
        const bool digit = grade.size() > 1 && grade[1] >= '0' && grade[1] <= '9';
        if (digit && grade[0] == 'L') {
            gradefilter = 3;
            race.postrating = float((grade[1] - '0') * 10 + 5);
        } else if (digit && grade[0] == 'T' && grade[1] >= '1' && grade[1] <= '3') {
            gradefilter = 2;
            race.postrating = grade[1] == '1' ? 25.0f : grade[1] == '2' ? 65.0f : 90.0f;
        } else {
            gradefilter = 1;
            std::memcpy(race.racetype, grade.data(), std::min(grade.size(), sizeof race.racetype));
        }
        tunestate.gradefilter = int16_t(gradefilter);
    }
    return buildname(race, false, distancefilter, gradefilter);
}

std::string profilefolderpath() { return folderpath(); }

void raceprofile(const store::RACEHEADER& race) {
    if (engine::profilechosen()) saveprofile();
    engine::tuning.profilename = profilename(race);
    // A race without a file of its own keeps the image in memory, whichever
    // run started it: its profile begins as a copy of the one before.
    loadprofile();
}

void keeprunprofile() {
    fillimage();
    profilestate.runname = engine::tuning.profilename;
    profilestate.runimage = engine::tuning.profile;
}

void droprunprofile() { profilestate.runname.clear(); }

bool selectrunprofile() {
    if (profilestate.runname.empty()) return false;
    engine::tuning.profilename = profilestate.runname;
    engine::tuning.profile = profilestate.runimage;
    tunestate.loadedpath = engine::profilepath();
    applyimage();
    setprofiletitle();
    return true;
}

namespace {

// Whether the image differs from a profile file's bytes in what the user
// tunes: the race number and the method kind the image is stamped with from
// the live settings, and the past-performance counts a read of 0 makes 5
// and 1, are not changes of the profile.
bool changedfrom(const std::string& file) {
    const engine::TRACKPROFILE& now = engine::tuning.profile;
    if (file.size() != sizeof now) return true;
    engine::TRACKPROFILE was;
    std::memcpy(&was, file.data(), sizeof was);
    was.racenumber = now.racenumber;
    was.methodtype = now.methodtype;
    if (was.filter[engine::kPpMaxRaces] == 0) was.filter[engine::kPpMaxRaces] = 5;
    if (was.filter[engine::kPpMinRaces] == 0) was.filter[engine::kPpMinRaces] = 1;
    return std::memcmp(&was, &now, sizeof now) != 0;
}

enum class DISK : uint8_t { Ours, Newer, Cut };

// The file at `path` against what this run last read or wrote there: the
// same (or a file this run never met), another run's since, or the same
// file refused as cut.
DISK diskstate(const std::string& path) {
    const auto known = profilestate.ondisk.find(path);
    if (known == profilestate.ondisk.end()) return DISK::Ours;
    const std::optional<std::string>& base = known->second;
    std::string now;
    const bool present = platform::readWholeFile(path, now);
    if (present != base.has_value() || (present && now != *base)) return DISK::Newer;
    return base && base->size() != size_t(kProfileBytes) ? DISK::Cut : DISK::Ours;
}

// A save that did not write: why, the status line (`shown`, else the
// fault's text) and the fault a script line fails with.
int notsaved(const std::string& path, const std::string& why, bool atexit, const std::string& shown = {}) {
    profilestate.notsaved = why;
    profilestate.fault = "Track Profile - " + path + ", NOT WRITTEN: " + why;
    const std::string& text = shown.empty() ? profilestate.fault : shown;
    if (atexit)
        screen::keepnotice(text, kProfileErrorColour, true);
    else
        tell(text, kProfileErrorColour);
    return 0;
}

// The look at the file and the write over it, made while no other run's
// save is between the two (see save).
int saveunder(const std::string& path, bool atexit) {
    switch (diskstate(path)) {
    case DISK::Newer: {
        // Said with what matters first: a long path may run past the
        // status line.
        const std::optional<std::string>& base = profilestate.ondisk[path];
        if (!base || changedfrom(*base)) return notsaved(path, kNewerProfile, atexit, kNewerProfileLost + path);
        // Nothing of this run's is in the image: the newer file stands.
        profilestate.kept = true;
        if (!atexit) screen::keepnotice(kNewerProfileKept + path, kProfileInfoColour, true);
        return 1;
    }
    case DISK::Cut: return notsaved(path, kCutProfile, atexit);
    case DISK::Ours: break;
    }
    if (!writeprofilefile(path, engine::tuning.profile)) return notsaved(path, platform::lastErrorText(), atexit);
    profilestate.dirty = 0;
    return 1;
}

int save(bool atexit) {
    fillimage();
    profilestate.kept = false;
    const std::string path = engine::profilepath();
    if (path.empty()) return atexit ? 1 : 0;
    if (!profilestate.dirty && engine::tuning.backtestrunning && !profilestate.profilesave) return 0;
    // Two runs saving one file at once (two exits) would each find it as
    // they last read it and write over each other: the save is made under
    // kProfileLockFile, which a save waits for, so a run that waited finds
    // the other run's file newer than its own read. A run that waited its
    // bound, or could not make the lock file, goes on as without the lock.
    const int held = platform::openFile(kProfileLockFile, platform::kOpenReadWrite);
    const bool locked = held >= 0 && platform::lockFileTimed(held, platform::kLockExclusive, kProfileLockMs);
    const int rc = saveunder(path, atexit);
    if (locked) platform::unlockFile(held);
    if (held >= 0) platform::closeFile(held);
    return rc;
}

} // namespace

int saveprofile() { return save(false); }

int saveprofileatexit() { return save(true); }

int loadprofile() {
    int read = 0;
    const std::string path = engine::profilepath();
    // The live filter is what stays when no file is read.
    std::memcpy(engine::tuning.profile.filter, engine::ppstate.current.option,
                engine::kProfileFilterBytes);
    if (!path.empty() && !platform::sameName(path, tunestate.loadedpath)) {
        switch (readprofilefile(path, engine::tuning.profile)) {
        case READ::Read:
            profilestate.ondisk[path] = std::string(bytesof(engine::tuning.profile));
            profilestate.reads++;
            tunestate.loadedpath = path;
            profilestate.refused.clear();
            read = 1;
            break;
        case READ::WrongSize: {
            // Kept as found, so that no save writes over it.
            std::string found;
            if (platform::readWholeFile(path, found)) profilestate.ondisk[path] = found;
            else profilestate.ondisk.erase(path);
            profilestate.reads++;
            const std::string text = "Track Profile - " + path + " is not 1895 bytes long, NOT READ";
            if (profilestate.refused != path) tell(text, kProfileErrorColour);
            profilestate.refused = path;
            profilestate.fault = text;
            break;
        }
        case READ::Missing: profilestate.ondisk[path] = std::nullopt; break;
        }
    }
    applyimage();
    setprofiletitle();
    return read;
}

std::string profiletitle() {
    std::string folder = engine::tuning.profilefolder;
    const std::string home = std::string(kProfileHome) + "\\";
    if (startsnocase(folder, home)) folder.erase(0, home.size());
    std::string title = std::string(screen::kWindowTitle) + " - TP: " + folder + engine::tuning.profilename;
    if (engine::racestate.csr) title += " CSR";
    if (engine::racestate.forcedirt) title += " FD";
    return title;
}

void setprofiletitle() { platform::setTitle(profiletitle()); }

// ---- The profile screen ---------------------------------------------------------------

namespace {

void showfield(int n, const std::string& text) {
    const int index = screen::findfield(screen::kPtText, n);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

std::string fieldtext(int n) {
    const int index = screen::findfield(screen::kPtText, n);
    if (index < 0) return {};
    char buf[128] = {};
    screen::getfieldtext(index, buf, sizeof buf - 1, 0);
    return buf;
}

// The folder as shown: its name after the home path, or "DEFAULT FOLDER".
std::string shownfolder() {
    std::string f = engine::tuning.profilefolder;
    if (homefolder(f)) return "DEFAULT FOLDER";
    const std::string home = std::string(kProfileHome) + "\\";
    if (startsnocase(f, home)) f.erase(0, home.size());
    while (!f.empty() && (f.back() == '\\' || f.back() == '/')) f.pop_back();
    return f;
}

// The current settings into the current folder's "dbparms.fil", when the
// settings may be written.
void writefoldersettings() {
    if (!profileshell.settingsline) return;
    const std::string line = profileshell.settingsline();
    if (!line.empty()) platform::writeWholeFile(folderpath() + "dbparms.fil", line);
}

// Makes `folder` the profile folder and reads its own "dbparms.fil" when
// present; the folder chosen stays the folder (a copied folder's settings
// name the folder they were copied from), and its profile of the current
// name is read.
void enterfolder(const std::string& folder) {
    engine::tuning.profilefolder = folder;
    std::string text;
    if (profileshell.readsettingsline && platform::readWholeFile(folderpath() + "dbparms.fil", text)) {
        profileshell.readsettingsline(text);
        engine::tuning.profilefolder = folder;
    }
    if (engine::profilechosen()) loadprofile();
}

// A typed folder name: trailing blanks cut, upper-cased; only letters,
// digits, "_" and "-". Empty when there is nothing to do; false when the name
// is refused.
bool typedfolder(std::string text, std::string& name) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    size_t lead = text.find_first_not_of(' ');
    text.erase(0, lead == std::string::npos ? text.size() : lead);
    for (char& ch : text) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (!std::isalnum(u) && ch != '_' && ch != '-') return false;
        ch = char(std::toupper(u));
    }
    name = text;
    return true;
}

void newfolder(const std::string& typed) {
    std::string name;
    if (!typedfolder(typed, name)) {
        tell("A FOLDER NAME HOLDS ONLY LETTERS, DIGITS, _ AND -", kProfileErrorColour);
        return;
    }
    if (name.empty()) return;
    writefoldersettings();
    if (engine::profilechosen()) saveprofile();
    std::string folder = std::string(kProfileHome) + "\\" +
                         (name.rfind(kProfileFolderPrefix, 0) == 0 ? "" : kProfileFolderPrefix) + name;
    platform::makeFolder(folder);
    enterfolder(folder + "\\");
}

void choosefolder() {
    writefoldersettings();
    screen::printat(kFolderPickPrompt, 0, 0, kProfileInfoColour);
    char* picked = nullptr;
    const std::string pattern = std::string(kProfileHome) + "\\tp_*.";
    const int rc = profileshell.pickfile
                       ? profileshell.pickfile(pattern, kFolderPickForm, kFolderPickTitle, "ld", picked, 0)
                       : -1;
    if (engine::profilechosen()) saveprofile();
    std::string folder = std::string(kProfileHome) + "\\";
    if (rc == 1 && picked) {
        const std::string entry = std::string(kProfileHome) + "\\" + picked + "\\";
        const bool accepted = !profileshell.correctedfolder || profileshell.correctedfolder(entry) == entry;
        if (accepted && platform::folderExists(entry)) folder = entry;
    }
    if (rc == -2) {
        engine::tuning.profilefolder = folder;
        if (engine::profilechosen()) loadprofile();
    } else {
        enterfolder(folder);
    }
}

// After a choice: the profile of the current race under the new settings,
// so a changed condition, distance, class or folder selects (and reads)
// its own file.
void reselect() {
    tunestate.loadedpath = engine::profilepath();
    if (!engine::profilechosen()) return;
    engine::tuning.profilename.clear();
    const store::RACEHEADER& race = engine::racestate.image.header;
    if (race.key[0] != 0) raceprofile(race);
}

template <class T> void cycle(T& value, int last) { value = T(value >= last || value < 0 ? 0 : value + 1); }

} // namespace

int profilescreen() {
    tunestate.surfacefilter = 1;
    int& condition = engine::culling.trackcondition;
    int16_t& distance = tunestate.distancefilter;
    int16_t& klass = tunestate.gradefilter;
    for (;;) {
        if (condition < 0 || condition > kLastCondition) condition = 0;
        if (distance < 0 || distance > kLastDistance) distance = 0;
        if (klass < 0 || klass > kLastClass) klass = 1;
        if (screen::showform(kProfileForm, 1, screen::kFormShow) != 0) return 0;
        showfield(kProfileFieldCondition, kConditionLabels[condition]);
        showfield(kProfileFieldDistance, kDistanceLabels[distance]);
        showfield(kProfileFieldClass, kClassLabels[klass]);
        showfield(kProfileFieldFolder, shownfolder());
        showfield(kProfileFieldNewFolder, "");
        screen::drawfields();

        int16_t index = 0;
        screen::winshell.mousecode = 0;   // a pick of the screen before is not one of this
        const int rc = screen::pickfield(index, 255, kProfileFieldNewFolder);
        if (screen::forms.inputended || rc == screen::kPickCancel) return 0;
        int code = 0;
        if (rc == screen::kPickPicked) {
            const uint8_t* point = screen::pointat(index);
            code = point ? screen::pointcode(point) : 0;
        } else if (rc == screen::kPickNothing) {
            // Enter in the new-folder field.
            const std::string typed = fieldtext(kProfileFieldNewFolder);
            newfolder(typed.substr(0, kFolderNameChars));
            reselect();
            continue;
        }
        switch (code) {
        case kProfileLeave: return 1;
        case kProfileHelpCode:
        case kProfileHelpCode2: screen::runprogram(false, true, "notepad.exe", kProfileHelp); continue;
        case kProfileCondition:
        case kProfileDistance:
        case kProfileClass:
            // The profile in use keeps what was changed in it.
            if (engine::profilechosen()) saveprofile();
            if (code == kProfileCondition) {
                cycle(condition, kLastCondition);
                tunestate.surfacefilter = 1;
            } else if (code == kProfileDistance) {
                cycle(distance, kLastDistance);
            } else {
                cycle(klass, kLastClass);
            }
            break;
        case kProfileFolder: choosefolder(); break;
        default: continue;
        }
        reselect();
    }
}

// ---- Reset, store, restore and spread -------------------------------------------------

int resettuning() {
    const int choice = platform::batchflag ? kResetDelete : screen::showchoice(kResetForm, nullptr);
    if (choice == kResetCancel) return -1;
    int deleted = 0;
    if (choice == kResetDelete)
        for (const std::string& name : trackfiles())
            if (platform::deleteFile(folderpath() + name)) deleted++;
    engine::TRACKPROFILE& p = engine::tuning.profile;
    if (builder::methodstate.METHODTYPE == builder::kMethodFile)
        for (size_t w = 0; w < sizeof p.columnweight / sizeof(float); w++) p.columnweight[w] = 1.0f;
    else
        for (size_t w = 0; w < sizeof p.weight / sizeof(float); w++) p.weight[w] = 1.0f;
    for (size_t g = 0; g < sizeof p.mingap / sizeof(float); g++) p.mingap[g] = 0;
    for (size_t g = 0; g < sizeof p.maxgap / sizeof(float); g++) p.maxgap[g] = 0;
    return deleted;
}

int storeprofile() {
    const std::string path = engine::profilepath();
    if (path.empty()) {
        tell("Track Profile - NONE CHOSEN, NOT STORED", kProfileErrorColour);
        return 0;
    }
    saveprofile();
    engine::TRACKPROFILE p;
    const std::string backup = kProfileBackupFolder + engine::tuning.profilename;
    platform::makeFolder(std::string(kProfileBackupFolder, std::strlen(kProfileBackupFolder) - 1));
    if (readprofilefile(path, p) != READ::Read || !writeprofilefile(backup, p)) {
        tell("Track Profile - " + path + ", NOT STORED", kProfileErrorColour);
        return 0;
    }
    tell("Track Profile - " + path + ", STORED", kProfileInfoColour);
    return 1;
}

int restoreprofile() {
    const std::string path = engine::profilepath();
    if (path.empty()) {
        tell("Track Profile - NONE CHOSEN, NOT RESTORED", kProfileErrorColour);
        return 0;
    }
    const std::string backup = kProfileBackupFolder + engine::tuning.profilename;
    engine::TRACKPROFILE p;
    switch (readprofilefile(backup, p)) {
    case READ::Missing:
        tell("Track Profile Backup - " + backup + " NOT FOUND, NOTHING RESTORED", kProfileErrorColour);
        return 0;
    case READ::WrongSize:
        tell("Track Profile Backup - " + backup + " is not 1895 bytes long, NOTHING RESTORED",
             kProfileErrorColour);
        return 0;
    case READ::Read: break;
    }
    if (!writeprofilefile(path, p)) {
        tell("Track Profile - " + path + ", NOT RESTORED", kProfileErrorColour);
        return 0;
    }
    tunestate.loadedpath.clear();
    loadprofile();
    tell("Track Profile - " + path + ", RESTORED", kProfileInfoColour);
    return 1;
}

int spreadculling() {
    int written = 0;
    const engine::TRACKPROFILE& live = engine::tuning.profile;
    for (const std::string& name : trackfiles()) {
        const std::string path = folderpath() + name;
        engine::TRACKPROFILE p;
        if (readprofilefile(path, p) != READ::Read) continue;
        std::memcpy(p.mingap, live.mingap, sizeof p.mingap);
        std::memcpy(p.maxgap, live.maxgap, sizeof p.maxgap);
        std::memcpy(p.leastscore, live.leastscore, sizeof p.leastscore);
        std::memcpy(p.largestscore, live.largestscore, sizeof p.largestscore);
        if (writeprofilefile(path, p)) written++;
    }
    return written;
}

} // namespace tuning
