#include "shell/settings.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <variant>
#include <vector>

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "import/importstate.h"
#include "online/services.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/records.h"
#include "reports/printtabs.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "store/racedb.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"

namespace shell {

SETTINGS settings;

namespace {

// ---- The settings line ------------------------------------------------------------------

// The variable a field is kept in; monostate: none (not read back).
using OWNER = std::variant<std::monostate, std::string*, uint8_t*, int16_t*, int32_t*>;
static_assert(std::is_same_v<int, int32_t>, "the owners keep their fields in int");

constexpr int kByte = 8, k16 = 16, k32 = 32;  // widths of numbers, in bits
constexpr int kNameChars = 20;                // a method name (the METHOD header's 21 bytes)
constexpr int kPathChars = 99;                // the folder and the file name (100 bytes)

struct SETTINGFIELD {
    OWNER home;  // the variable of the field in the home file
    OWNER copy;  // the variable of the field in the profile copy
    int width;   // bits of a number, characters of a text
};

const SETTINGFIELD kFields[kSettingsFields] = {
    {&engine::cardstate.methodname, &engine::cardstate.methodname, kNameChars},
    {&tuning::tunestate.dateorder, std::monostate{}, kByte},
    {&store::racedb.rebuilt, &store::racedb.rebuilt, k16},
    {&tuning::tunestate.surfacefilter, &tuning::tunestate.surfacefilter, k16},
    {&tuning::tunestate.distancefilter, &tuning::tunestate.distancefilter, k16},
    {&tuning::tunestate.gradefilter, &tuning::tunestate.gradefilter, k16},
    {&engine::culling.trackcondition, &engine::tuning.samesurface, k16},
    {&engine::culling.distanceclass, &engine::culling.distanceclass, k16},
    {&engine::culling.classlevel, &engine::culling.classlevel, k16},
    {&tuning::tunestate.backtestraces, &tuning::tunestate.backtestraces, k32},
    {&tuning::tunestate.backtestoption, &tuning::tunestate.backtestoption, k16},
    {&builder::methodstate.METHODTYPE, &builder::methodstate.METHODTYPE, k16},
    {&settings.field12, &settings.field12, k16},
    {&settings.field13, &settings.field13, k16},
    {&engine::displays.exportformat, &engine::displays.exportformat, k16},
    {&engine::tuning.profilefolder, &engine::tuning.profilefolder, kPathChars},
    {&engine::tuning.profilename, std::monostate{}, kPathChars},
};

// A number cut to a width, as storing it in a variable of that width does.
int32_t atwidth(long value, int width) {
    const int32_t v = int32_t(std::clamp<long>(value, INT32_MIN, INT32_MAX));
    if (width == kByte) return uint8_t(v);
    if (width == k16) return int16_t(v);
    return v;
}

// Calls f with the variable of a number field (nothing for a text or none).
template <class F> void onnumber(const OWNER& owner, F f) {
    std::visit(
        [&f](auto p) {
            using P = decltype(p);
            if constexpr (std::is_pointer_v<P> && !std::is_same_v<P, std::string*>) f(p);
        },
        owner);
}

// Stores a word into a field's variable. False when a number field's word
// is not a number.
bool store(const OWNER& owner, int width, std::string_view word) {
    if (std::holds_alternative<std::monostate>(owner)) return true;
    if (std::string* const* text = std::get_if<std::string*>(&owner)) {
        std::string value(word.substr(0, size_t(width)));
        if (value == kEmptyWord) value.clear();
        **text = value;
        return true;
    }
    const std::string w(word);
    char* end = nullptr;
    const long value = std::strtol(w.c_str(), &end, 10);
    if (end == w.c_str()) return false;
    const int32_t v = atwidth(value, width);
    onnumber(owner, [v](auto* p) { *p = std::remove_pointer_t<decltype(p)>(v); });
    return true;
}

// The word a field's variable is written as.
std::string word(const OWNER& owner, int width) {
    if (std::string* const* text = std::get_if<std::string*>(&owner)) {
        std::string value = **text;
        const size_t blank = value.find_first_of(" \t\r\n\v\f");
        if (blank != std::string::npos) value.resize(blank);
        if (value.size() > size_t(width)) value.resize(size_t(width));
        return value.empty() ? kEmptyWord : value;
    }
    long value = 0;
    onnumber(owner, [&value](auto* p) { value = long(*p); });
    return std::to_string(atwidth(value, width));
}

// The variable a field is written from: the copy's own where it has one.
const OWNER& writtenfrom(const SETTINGFIELD& f, LineKind kind) {
    if (kind == LineKind::ProfileCopy && !std::holds_alternative<std::monostate>(f.copy))
        return f.copy;
    return f.home;
}

// ---- Reading helpers ----------------------------------------------------------------------

bool blankchar(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && blankchar(line[at]))
            at++;
        size_t end = at;
        while (end < line.size() && !blankchar(line[end]))
            end++;
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

bool startsnocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           platform::sameName(text.substr(0, prefix.size()), prefix);
}

// A plain file name: no separator, no "..".
bool plainname(std::string_view name) {
    return name.find_first_of("\\/") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

// A file the exit could not write, said on standard error with why (the
// error of the call that failed) and what was kept. Always false.
// A settings file the user made read-only is skipped, as one that cannot
// be opened for writing: said once for each file in a run. True when `file`
// is to be skipped.
bool skipreadonly(const std::string& file) {
    if (!platform::fileReadOnly(file)) return false;
    static std::vector<std::string> said;
    const std::string path = platform::realPath(file);
    if (std::find(said.begin(), said.end(), path) == said.end()) {
        said.push_back(path);
        std::fprintf(stderr, "Torvane: %s is read-only: it was not written, and keeps what it held\n", path.c_str());
    }
    return true;
}

bool saywritefailure(const std::string& file, std::string_view kept) {
    const std::string why = platform::lastErrorText();
    std::fprintf(stderr, "Torvane: %s could not be written: %s%s%.*s\n", platform::realPath(file).c_str(),
                 why.c_str(), kept.empty() ? "" : "; ", int(kept.size()), kept.data());
    return false;
}

// The settings lines and "cmselected" are one state: an exit writes them
// holding this lock alone, a start reads them holding it shared, so two
// exits at once never leave lines naming a method file the other deleted,
// whichever ends last. The lock lies on a file of its own (the renames
// replace the pair's files, so neither can carry it); a run stopped while it
// holds the lock lets go as it ends. A wait past the bound, or a home where
// no lock can be taken, goes on unlocked rather than lose the settings.
class SETTINGSLOCK {
public:
    explicit SETTINGSLOCK(platform::LockKind kind)
        : fd_(platform::openFile(kSettingsLockFile, platform::kOpenReadWrite)) {
        if (fd_ >= 0 && !platform::lockFileTimed(fd_, kind, kSettingsLockWaitMs)) {
            platform::closeFile(fd_);
            fd_ = -1;
        }
    }
    ~SETTINGSLOCK() {
        if (fd_ < 0) return;
        platform::unlockFile(fd_);
        platform::closeFile(fd_);
    }
    SETTINGSLOCK(const SETTINGSLOCK&) = delete;
    SETTINGSLOCK& operator=(const SETTINGSLOCK&) = delete;

private:
    int fd_;
};

// The settings of the method kind once a line is read: METHODTYPE 2 reads
// the method buffer from "cmselected" (left as it is when the file is
// missing); anything else becomes 1.
void methodtyperule() {
    builder::METHODSTATE& m = builder::methodstate;
    if (m.METHODTYPE == builder::kMethodFile) {
        // Only a whole method header is taken: a cut file is as a missing one.
        std::string image;
        if (platform::readWholeFile(kSelectedMethodFile, image) && image.size() == sizeof m.method)
            std::memcpy(&m.method, image.data(), sizeof m.method);
    } else
        m.METHODTYPE = builder::kMethodStandard;
}

// Reads a home settings file ("dbparms.fil" or "dbparms.init"). False when it
// cannot be read.
bool readhomefile(const char* file) {
    std::string text;
    if (!platform::readWholeFile(file, text)) return false;
    readsettingsline(text, LineKind::Home);
    engine::TUNINGSTATE& t = engine::tuning;
    t.profilefolder = correctedfolder(t.profilefolder);
    if (!plainname(t.profilename)) t.profilename.clear();
    if (engine::profilechosen()) tuning::loadprofile();
    methodtyperule();
    return true;
}

// ---- Option marker files ------------------------------------------------------------------

// One option file: its name, how many bytes of it are read, and what the
// bytes read (`n` of them, -1 or 0 when the file is absent or empty) set.
struct MARKERFILE {
    const char* file;
    int32_t bytes;
    void (*apply)(const char* text, int n);
};

float floatof(const char* text, int n) {
    float v = 0;
    return n >= 1 && std::sscanf(text, "%f", &v) == 1 ? v : 0.0f;
}

int intof(const char* text, int n) {
    int v = 0;
    return n >= 1 && std::sscanf(text, "%d", &v) == 1 ? v : 0;
}

// The number after a key ("SMALL=") in a text, when the key is there.
void keyednumber(const char* text, const char* key, int& value) {
    if (const char* p = std::strstr(text, key)) value = std::atoi(p + std::strlen(key));
}

const MARKERFILE kMarkerFiles[] = {
    {kNoUpdatesFile, 1,
     [](const char*, int n) { online::onlinestate.noupdates = n >= 1; }},
    {"\\torvroot\\insidenetwork.txt", 1,
     [](const char*, int n) { online::onlinestate.insidenetwork = n >= 1; }},
    {"\\torvroot\\newwayofcounting.txt", 1,
     [](const char*, int n) { engine::tuning.counteveryrace = n >= 1 ? 1 : 0; }},
    {kHighlightFile, 10,
     [](const char* t, int n) { builder::methodstate.ivren = floatof(t, n); }},
    {engine::kMinHorsesFile, 2,
     [](const char* t, int n) { engine::culling.minhorses = intof(t, n); }},
    {engine::kFieldSizeFile, 30,
     [](const char* t, int n) {
         engine::culling.small = 100;
         engine::culling.large = 0;
         if (n < 1) return;
         keyednumber(t, "SMALL=", engine::culling.small);
         keyednumber(t, "LARGE=", engine::culling.large);
     }},
    {engine::kSexTypeFile, 2, [](const char*, int n) { engine::culling.sextypetest = n >= 1; }},
    {"\\torvroot\\tup.txt", 2, [](const char*, int n) { reports::reportstate.indepth = n >= 1; }},
    {kComputeOddsFile, 2,
     [](const char*, int n) { engine::cardstate.computeodds = n >= 1; }},
    {"\\torvroot\\olmo.txt", 2,
     [](const char*, int n) {
         screen::forms.pencilmenus = n >= 1;
         if (n >= 1) platform::makeFolder(kPencilFolder);
     }},
    {"\\torvroot\\downloadhtmls.fil", 1,
     [](const char*, int n) { online::onlinestate.downloadhtmls = n >= 1; }},
    {engine::kDeveloperMarker, 1,
     [](const char*, int n) {
         engine::racestate.historyslots =
             n >= 1 ? engine::kHistorySlotsDeveloper : engine::kHistorySlots;
         importer::importstate.developer = n >= 1;
     }},
    {engine::kUnderDistanceFile, 10,
     [](const char* t, int n) { engine::culling.underdistance = floatof(t, n); }},
    {kOddsLimitFile, 10,
     [](const char* t, int n) { engine::ppstate.oddslimit = floatof(t, n); }},
    {"\\torvroot\\ifstate.plt", 1,
     [](const char*, int n) { builder::methodstate.ifstate = n >= 1; }},
    {"\\torvroot\\printworkouts.txt", 1,
     [](const char* t, int n) {
         if (n >= 1 && t[0] >= '0' && t[0] <= '9')
             builder::methodstate.printworkouts = uint8_t(t[0] - '0');
     }},
    {kRatingsConvertFile, 10,
     [](const char* t, int n) {
         if (n < 1) return;
         int flag = 0, option = 0;
         const int got = std::sscanf(t, "%d %d", &flag, &option);
         engine::racestate.csr = int16_t(got >= 1 ? flag : 0);
         settings.ratingsoption = uint8_t(got >= 2 ? option : 0);
     }},
};

} // namespace

int readsettingsline(std::string_view line, LineKind kind) {
    const std::vector<std::string_view> w = words(line);
    const int fields = kind == LineKind::Home ? kSettingsFields : kCopyFields;
    int read = 0;
    for (; read < fields && read < int(w.size()); read++) {
        const SETTINGFIELD& f = kFields[read];
        if (!store(kind == LineKind::Home ? f.home : f.copy, f.width, w[size_t(read)])) break;
    }
    return read;
}

std::string settingsline(LineKind kind) {
    std::string line;
    for (const SETTINGFIELD& f : kFields)
        line += word(writtenfrom(f, kind), f.width) + " ";
    return line;
}

int readprofilecopy(std::string_view line) {
    const int read = readsettingsline(line, LineKind::ProfileCopy);
    engine::tuning.profilefolder = correctedfolder(engine::tuning.profilefolder);
    methodtyperule();
    tuning::tunestate.surfacefilter = 1;
    return read;
}

std::string correctedfolder(std::string_view folder) {
    const std::string_view home = kHomeProfileFolder;
    if (folder.size() > home.size() + 1 && startsnocase(folder, home) && folder.back() == '\\') {
        const std::string_view name = folder.substr(home.size(), folder.size() - home.size() - 1);
        if ((name.substr(0, 3) == "TP_" || name.substr(0, 3) == "tp_") && plainname(name))
            return std::string(folder);
    }
    return std::string(home);
}

void readsettings() {
    engine::TUNINGSTATE& t = engine::tuning;
    builder::METHODSTATE& m = builder::methodstate;
    const SETTINGSLOCK lock(platform::kLockShared);
    if (!readhomefile(kSettingsFile)) {
        t.profilefolder = kHomeProfileFolder;
        store::racedb.rebuilt = kConvertAll;
        readhomefile(kSettingsInitFile);
    }
    settings.field12 = 1;

    // The profile folder's copy overrides the home file (with the home
    // folder as profile folder, it is the home file read again).
    if (!t.profilefolder.empty()) {
        std::string text;
        if (platform::readWholeFile(t.profilefolder + kSettingsCopyName, text)) {
            readprofilecopy(text);
        } else {
            store::racedb.rebuilt = kConvertAll;
        }
    }

    int16_t& format = engine::displays.exportformat;
    if (format < 0 || format > kLastExportFormat) format = 0;
    // The profile name's surface mode is 1..3; a fresh home (no settings
    // read) names its profiles as one whose settings were read.
    int16_t& surface = tuning::tunestate.surfacefilter;
    if (surface < 1 || surface > 3) surface = 1;
    if (settings.field13 < 0 || settings.field13 > kLastField13) settings.field13 = 0;

    if (m.METHODTYPE == builder::kMethodNone) {
        m.METHODTYPE = builder::kMethodFile;
        const int n =
            platform::readrecord(kDefaultMethodFile, &m.method, 1, int32_t(sizeof m.method));
        if (n < 1) {
            m.METHODTYPE = builder::kMethodStandard;
            screen::input.helppage = std::string(kHelpSite) + kHelpStandardMethod;
        } else {
            screen::input.helppage = std::string(kHelpSite) + kHelpPaceClassJockey;
        }
    }
    // A count beyond the race list's room, or below one race, is held to it.
    tuning::tunestate.backtestraces = tuning::tunestate.backtestraces == 0
                                          ? kDefaultBacktestRaces
                                          : tuning::clampraces(tuning::tunestate.backtestraces);
    settings.field12 = 1;
}

bool writesettings() {
    const std::string& folder = engine::tuning.profilefolder;
    // An empty folder stands for the home folder (and is written as "NONE");
    // a folder the settings would not accept gets no copy.
    const bool copy = folder.empty() || correctedfolder(folder) == folder;
    const std::string copypath =
        folder.empty() ? std::string(kSettingsFile) : folder + kSettingsCopyName;
    const struct {
        bool write;
        std::string path;
        LineKind kind;
    } files[] = {{copy, copypath, LineKind::ProfileCopy}, {true, kSettingsFile, LineKind::Home}};
    builder::METHODSTATE& m = builder::methodstate;
    const SETTINGSLOCK lock(platform::kLockExclusive);
    // The lines and "cmselected" go together: a method file is written
    // before the lines that name it, and "cmselected" is deleted only after
    // lines that no longer read it are in place. A stop between them, or a
    // write that fails, leaves a pair that reads as one state: the old lines
    // with whatever "cmselected" they read, or the new ones.
    if (m.METHODTYPE == builder::kMethodFile) {
        if (!platform::writeWholeFile(kSelectedMethodFile,
                                      std::string_view(reinterpret_cast<const char*>(&m.method), sizeof m.method)))
            return saywritefailure(kSelectedMethodFile, "the settings were not written");
    } else {
        m.METHODTYPE = builder::kMethodStandard;
    }
    bool written = true, skipped = false;
    for (const auto& f : files) {
        if (!f.write) continue;
        if (skipreadonly(f.path)) {
            skipped = true;  // its line may read "cmselected": that stays
            continue;
        }
        if (!platform::writeWholeFile(f.path, settingsline(f.kind)))
            written = saywritefailure(f.path, m.METHODTYPE != builder::kMethodFile &&
                                                      platform::fileExists(kSelectedMethodFile)
                                                  ? "cmselected is kept"
                                                  : "");
    }
    if (written && !skipped && m.METHODTYPE != builder::kMethodFile && !platform::deleteFile(kSelectedMethodFile) &&
        platform::fileExists(kSelectedMethodFile))
        return saywritefailure(kSelectedMethodFile, "it could not be deleted");
    return written;
}

namespace {

void readmarker(const MARKERFILE& f) {
    char text[32] = {};
    static_assert(sizeof text > 30);
    const int n = platform::readrecord(f.file, text, 1, f.bytes);
    f.apply(text, n);
}

} // namespace

void readmarkerfiles() {
    for (const MARKERFILE& f : kMarkerFiles)
        readmarker(f);
}

bool readmarkerfile(std::string_view file) {
    for (const MARKERFILE& f : kMarkerFiles)
        if (file == f.file) {
            readmarker(f);
            return true;
        }
    return false;
}

bool markerpresent(const char* file) {
    uint8_t b = 0;
    return platform::readrecord(file, &b, 1, 1) >= 1;
}

void readusage() {
    std::string text;
    online::onlinestate.usageflags = platform::readWholeFile(kUsageFile, text)
                              ? int32_t(std::strtol(text.c_str(), nullptr, 10))
                              : 0;
}

bool writeusage() {
    return skipreadonly(kUsageFile) ||
           platform::writeWholeFile(kUsageFile, std::to_string(online::onlinestate.usageflags)) ||
           saywritefailure(kUsageFile, "");
}

bool writeratingsconvert() {
    int16_t& flag = engine::racestate.csr;
    if (flag > 1) flag = 1;
    char text[16];
    std::snprintf(text, sizeof text, "%d %d\n", int(flag), int(settings.ratingsoption));
    // Written whole over the old file, which stays as it was when the write
    // fails.
    return skipreadonly(kRatingsConvertFile) || platform::writeWholeFile(kRatingsConvertFile, text) ||
           saywritefailure(kRatingsConvertFile, "");
}

} // namespace shell
