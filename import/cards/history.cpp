// Monthly history files: writing, importing one month, the rebuild pass (see
// history.h).
#include "import/cards/history.h"

#include "engine/calcjob.h"
#include "engine/charterrors.h"
#include "import/cards/cardfile.h"
#include "import/html/chart.h"
#include "import/html/texthelp.h"
#include "import/importstate.h"
#include "import/trackname.h"
#include "import/trouble.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "store/keyfile.h"
#include "store/keepresult.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "store/tracklist.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

namespace importer {

namespace {

using store::OUTING;
using store::RACE;
using store::WORKOUT;

constexpr int32_t kRaceBytes = int32_t(sizeof(RACE));
constexpr int32_t kCompactBytes = int32_t(sizeof(store::COMPACTRACE));
constexpr int32_t kOutingBytes = int32_t(sizeof(OUTING));
constexpr int32_t kWorkoutBytes = int32_t(sizeof(WORKOUT));
// Characters of the search key that a race of the month shares with it:
// the padded track, a blank and YYYYMM.
constexpr size_t kMonthKeyLen = 10;
constexpr int kTrackPad = 4;
// The one rename of the month import.
constexpr const char* kOldDuz = "DUZ";
constexpr const char* kNewDuz = "BHP";

constexpr const char* kImportTitle = "CONVERTING HISTORY...DO NOT EXIT TORVANE - SEE BELOW";
constexpr const char* kRebuildTitle = "REBUILDING HISTORY...DO NOT EXIT TORVANE - SEE BELOW";
constexpr const char* kRebuildDone = "HISTORY FILES HAVE BEEN IMPORTED!!";
constexpr const char* kNoHorseAndDate = "are no horse's name and date";
constexpr const char* kNoRaceKey = "are no track, date and race number";

// A key field whose text ends inside it and holds more than one character.
template <size_t N> bool storablekey(const char (&field)[N]) {
    const void* end = std::memchr(field, 0, N);
    return end && static_cast<const char*>(end) - field > 1;
}

bool allletters(std::string_view text) {
    for (char c : text)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string historyname(char letter, std::string_view yyyymm, std::string_view track) {
    return std::string(kHistoryFolder) + "\\" + letter + std::string(yyyymm) + "." + std::string(track);
}

void deletekeyfile(const char* path) {
    platform::deleteFile(path);
    platform::deleteFile(std::string(path) + store::kKeyJournalSuffix);
    platform::deleteFile(std::string(path) + store::kKeyCounterSuffix);
}

// ---- Writing ---------------------------------------------------------------------

// One work file with its key file, each key kept once.
struct COLLECTION {
    int fd = -1;
    store::KeyCursor cursor = store::kNoCursor;
    const char* data = nullptr;
    const char* key = nullptr;

    bool open(const char* datapath, const char* keypath) {
        data = datapath;
        key = keypath;
        deletekeyfile(keypath);
        fd = platform::createTempFile(datapath);
        cursor = store::indexcreate(keypath, nullptr, kHistoryKeyPage);
        return fd >= 0 && cursor != store::kNoCursor;
    }
    void close() {
        if (cursor != store::kNoCursor) store::indexclose(cursor);
        platform::closeFile(fd);
        cursor = store::kNoCursor;
        fd = -1;
        deletekeyfile(key);
    }
};

// The starter's record at or after the race date, then up to
// kHistoryEarlierMax earlier ones of the starter, namesakes passed over.
template <typename RECORD>
void collectstarter(COLLECTION& c, store::KeyCursor cursor, int datafile, const store::ANIMAL& slot,
                    int32_t packed) {
    char key[store::kKeyWorkArea];
    if (!store::makeoutingkey(key, sizeof key, startername(slot), packed)) return;
    const std::string_view prefix(key, std::strlen(key) - 8);
    const std::string_view ident = store::fieldtext(slot.ident);
    const auto size = int32_t(sizeof(RECORD));
    RECORD r{};
    auto owns = [&](const RECORD& rec) {
        return storablekey(rec.key) && starterowns(prefix, ident, rec.key, store::fieldtext(rec.ident));
    };
    if (store::walkbackkey(cursor, datafile, size, key, &r, 1) <= 0) return;
    if (owns(r)) store::storebykey(c.cursor, c.fd, size, r.key, &r, 0);
    for (int taken = 0; taken < kHistoryEarlierMax;) {
        if (store::walkbackkey(cursor, datafile, size, key, &r, 0) <= 0) return;
        if (store::fieldtext(r.key).substr(0, prefix.size()) != prefix) return;
        if (!owns(r)) continue;
        store::storebykey(c.cursor, c.fd, size, r.key, &r, 0);
        taken++;
    }
}

// Collects the starters' records of every race into the work file and puts
// it in place of `target` (or deletes both when nothing was collected).
template <typename RECORD>
void writecollection(const std::vector<RACE>& races, const char* datapath, const char* keypath,
                     store::KeyCursor cursor, int datafile, const std::string& target) {
    COLLECTION c;
    if (!c.open(datapath, keypath)) {
        c.close();
        platform::deleteFile(datapath);
        return;
    }
    for (const RACE& race : races) {
        int32_t packed = 0;
        if (!store::packdatetext(std::string_view(race.header.key + 4, 8), packed)) continue;
        for (const store::ANIMAL& slot : race.animal) {
            if (startername(slot).empty()) break;
            collectstarter<RECORD>(c, cursor, datafile, slot, packed);
        }
    }
    const int64_t size = platform::fileSize(c.fd);
    const bool synced = platform::syncFile(c.fd);
    c.close();
    if (size > 0 && synced && platform::replaceFile(datapath, target)) return;
    platform::deleteFile(datapath);
    if (size <= 0) platform::deleteFile(target);
}

// ---- Reading -------------------------------------------------------------------

// The progress texts of one import: the track's name and the counts.
struct PROGRESS {
    std::string trackname;
    std::string month;  // "1/2024" (one month) or "202401" (the rebuild)
    int step = kHistoryImportStep;
    int read = 0;
    int stored = 0;

    void start(const char* what) {
        read = stored = 0;
        char text[160];
        std::snprintf(text, sizeof text, "%s HISTORY - %s %s...PLEASE WAIT", what, trackname.c_str(),
                      month.c_str());
        engine::jobfield(engine::kFieldStep, text);
    }
    void stored1(const char* what, const char* unit) {
        if (++stored % step != 0) return;
        char text[160];
        std::snprintf(text, sizeof text, "%s - %s %s HISTORY - %d %s", what, trackname.c_str(),
                      month.c_str(), read, unit);
        engine::jobfield(engine::kFieldStep, text);
        importpump();
    }
};

// How the track codes of the records are rewritten.
enum RENAMING { kRenameDuz, kRenameAll };

// A file's records not stored, counted for the log.
struct SKIPPED {
    std::string name;  // the file's name, for the log
    int count = 0;     // records whose keys have no key's shape
};

// Whether year, month and day make a date of the calendar.
bool calendardate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= platform::daysInMonth(year, month);
}

SKIPPED skippedof(const std::string& path) {
    SKIPPED s;
    std::string folder;
    platform::splitPath(path, folder, s.name);
    return s;
}

// A race's key, its track already renamed: three letters, digits or blanks
// (a letter or digit first), a date of the calendar and a race number 01..99
// ("ALB 20220114-03"). Any track and any month: a month's file may hold
// races of another track or of a track under its old code, and those are
// races all the same.
bool racefits(const RACE& race) {
    store::RACEKEYPARTS parts;
    if (!storablekey(race.header.key) || !store::splitracekey(store::fieldtext(race.header.key), parts))
        return false;
    for (int i = 0; i < 3; i++) {
        const unsigned char c = static_cast<unsigned char>(parts.track[i]);
        if (!std::isalnum(c) && (c != ' ' || i == 0)) return false;
    }
    auto number = [&](int at, int n) {
        int v = 0;
        for (int i = at; i < at + n; i++) v = v * 10 + (parts.date[i] - '0');
        return v;
    };
    return calendardate(number(0, 4), number(4, 2), number(6, 2)) && parts.racenumber >= kRaceNumberMin &&
           parts.racenumber <= kRaceNumberMax;
}

// An outing's or workout's key: a horse's name (1 to 25 characters, no
// control character, not beginning with a blank), "-" and a date of the
// calendar in 8 hexadecimal digits, the record's own date.
template <typename RECORD> bool outingfits(const RECORD& r) {
    std::string name;
    int32_t packed = 0, own = 0;
    if (!storablekey(r.key) || !store::splitoutingkey(store::fieldtext(r.key), name, packed)) return false;
    if (name.empty() || name.size() > 25 || name[0] == ' ') return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) return false;
    return calendardate(packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF) &&
           store::packdatetext(std::string_view(r.date, sizeof r.date), own) && own == packed;
}

// The log line of a file's records not stored.
void logskipped(const SKIPPED& s, int read, const char* why) {
    if (s.count == 0 || !openimportlog()) return;
    engine::chartlog("\nHistory file %s: %d of its %d records skipped, their keys %s\n",
                     platform::shownName(s.name).c_str(), s.count, read, why);
}

// A file whose size is no whole number of its records was cut short: its
// last record is lost. The import log and `error` (the first such file of
// the call) name it.
void notecut(const std::string& path, int fd, int32_t size, std::string& error) {
    const int64_t bytes = platform::fileSize(fd);
    if (bytes < 0 || bytes % size == 0) return;
    const std::string why = "history file " + platform::shownName(path) + " is cut short: its " +
                            std::to_string(bytes) + " bytes are no whole number of " + std::to_string(size) +
                            "-byte records";
    if (openimportlog()) engine::chartlog("\n%s\n", why.c_str());
    if (error.empty()) error = why;
}

void renamecode(char* code, RENAMING renaming) {
    if (renaming == kRenameAll) renamecardtrack(code);
    else if (std::memcmp(code, kOldDuz, 3) == 0) std::memcpy(code, kNewDuz, 3);
}

int readraces(const std::string& path, PROGRESS& p, RENAMING renaming, bool& opened, std::string& error) {
    store::RACEDB& db = store::racedb;
    const int fd = platform::openFile(path, platform::kOpenRead);
    opened = fd >= 0;
    if (fd < 0) return 0;
    const bool compact = iscompactfile(fd) == 1;
    const int32_t size = compact ? kCompactBytes : kRaceBytes;
    notecut(path, fd, size, error);
    SKIPPED skipped = skippedof(path);
    store::STORERUN run(db.raceskey);
    char listed[3] = {};
    for (int64_t at = 0;; at += size) {
        RACE race;
        if (!readcardrace(fd, at, compact, race)) break;
        p.read++;
        if (!compact || renaming == kRenameAll) renamecode(race.header.key, renaming);
        if (!racefits(race)) {
            skipped.count++;
            continue;
        }
        store::keepstoredresult(db.raceskey, db.races, kRaceBytes, race.header.key, &race, store::Source::Chart);
        if (run.store(db.races, kRaceBytes, race.header.key, &race, 1) < 0) continue;
        // The track pickers list a race's own track, which may be another
        // than the file's (its caller lists that one).
        if (std::memcmp(listed, race.header.key, 3) != 0) {
            std::memcpy(listed, race.header.key, 3);
            store::tracklist(1, std::string_view(listed, 3), 0);
        }
        p.stored1("ENTRIES", "RACES");
    }
    p.stored -= run.finish();
    platform::closeFile(fd);
    logskipped(skipped, p.read, kNoRaceKey);
    return p.stored;
}

int readoutings(const std::string& path, PROGRESS& p, RENAMING renaming, std::string& error) {
    store::RACEDB& db = store::racedb;
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) return 0;
    notecut(path, fd, kOutingBytes, error);
    SKIPPED skipped = skippedof(path);
    store::STORERUN run(db.outingskey);
    for (int64_t at = 0;; at += kOutingBytes) {
        OUTING o;
        if (platform::readAt(fd, &o, sizeof o, at) != int64_t(sizeof o)) break;
        p.read++;
        if (!outingfits(o)) {
            skipped.count++;
            continue;
        }
        o.trouble = uint8_t(istrouble(o));
        renamecode(o.track, renaming);
        store::keepstoredresult(db.outingskey, db.outings, kOutingBytes, o.key, &o, store::Source::Chart);
        if (run.store(db.outings, kOutingBytes, o.key, &o, 1) < 0) continue;
        p.stored1("OUTINGS", "OUTINGS");
    }
    p.stored -= run.finish();
    platform::closeFile(fd);
    logskipped(skipped, p.read, kNoHorseAndDate);
    return p.stored;
}

int readworkouts(const std::string& path, PROGRESS& p, RENAMING renaming, std::string& error) {
    store::RACEDB& db = store::racedb;
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) return 0;
    notecut(path, fd, kWorkoutBytes, error);
    SKIPPED skipped = skippedof(path);
    store::STORERUN run(db.workoutskey);
    for (int64_t at = 0;; at += kWorkoutBytes) {
        WORKOUT w;
        if (platform::readAt(fd, &w, sizeof w, at) != int64_t(sizeof w)) break;
        p.read++;
        if (!outingfits(w)) {
            skipped.count++;
            continue;
        }
        renamecode(w.track, renaming);
        if (run.store(db.workouts, kWorkoutBytes, w.key, &w, 1) < 0) continue;
        p.stored1("WORKOUTS", "WORKOUTS");
    }
    p.stored -= run.finish();
    platform::closeFile(fd);
    logskipped(skipped, p.read, kNoHorseAndDate);
    return p.stored;
}

// The names of the files of a folder that match a pattern, in listing order.
std::vector<std::string> filesof(const std::string& pattern) {
    std::vector<platform::FileInfo> list;
    std::vector<std::string> names;
    if (!listimportfolder(pattern, list)) return names;
    for (const platform::FileInfo& f : list)
        if (!f.isFolder) names.push_back(f.name);
    return names;
}

bool databasesopen() {
    const store::RACEDB& db = store::racedb;
    return db.races >= 0 && db.outings >= 0 && db.workouts >= 0;
}

} // namespace

std::string trackrowcode(int row) {
    std::string code(store::TRACKTABLE[row].code, strnlen(store::TRACKTABLE[row].code, 3));
    while (!code.empty() && code.back() == ' ') code.pop_back();
    return code;
}

void writemonthhistory(char* track, int month, int year) {
    const size_t given = strnlen(track, kTrackPad);
    if (given < 2 || !allletters(std::string_view(track, given)) || month < 1 || month > 12 ||
        year < 0 || year > 9999 || !databasesopen())
        return;
    // The padded code gives the search key; the files take the letters.
    char padded[kTrackPad + 1];
    std::snprintf(padded, sizeof padded, "%-4.*s", int(given), track);
    char search[32];
    std::snprintf(search, sizeof search, "%s%04d%02d32-01", padded, year, month);
    track[given] = 0;
    const std::string letters(track);
    char yyyymm[16];
    std::snprintf(yyyymm, sizeof yyyymm, "%04d%02d", year, month);

    store::RACEDB& db = store::racedb;
    std::vector<RACE> races;
    RACE race;
    if (store::walkbackkey(db.raceskey, db.races, kRaceBytes, search, &race, 1) > 0)
        while (store::walkbackkey(db.raceskey, db.races, kRaceBytes, search, &race, 0) > 0 &&
               strncasecmp(race.header.key, search, kMonthKeyLen) == 0)
            races.push_back(race);
    if (races.empty()) return;
    if (!platform::folderExists(kHistoryFolder)) platform::makeFolder(kHistoryFolder);

    const int fd = platform::createTempFile(kHistoryRacesWork);
    if (fd < 0) return;
    bool written = true;
    for (size_t i = 0; i < races.size() && written; i++)
        written = platform::writeAt(fd, &races[i], sizeof races[i], int64_t(i) * kRaceBytes) == kRaceBytes;
    written = written && platform::syncFile(fd);

    writecollection<OUTING>(races, kHistoryOutingsWork, kHistoryOutingsKey, db.outingskey, db.outings,
                            historyname('O', yyyymm, letters));
    writecollection<WORKOUT>(races, kHistoryWorkoutsWork, kHistoryWorkoutsKey, db.workoutskey,
                             db.workouts, historyname('W', yyyymm, letters));
    platform::closeFile(fd);
    if (!written || !platform::replaceFile(kHistoryRacesWork, historyname('R', yyyymm, letters)))
        platform::deleteFile(kHistoryRacesWork);
}

HISTORYIMPORT importmonthhistory(const char* name) {
    HISTORYIMPORT result;
    const std::string_view text = name ? std::string_view(name) : std::string_view();
    const size_t digits = text.find_first_of("0123456789");
    if (digits == std::string_view::npos || digits < size_t(kTrackLettersMin) ||
        digits > size_t(kTrackLettersMax) || text.size() != digits + kHistoryNameDigits ||
        !allletters(text.substr(0, digits)) ||
        text.find_first_not_of("0123456789", digits) != std::string_view::npos) {
        result.named = false;
        return result;
    }
    if (!databasesopen()) return result;
    const std::string letters(text.substr(0, digits));
    const std::string yyyymm(text.substr(digits));
    const int year = std::atoi(yyyymm.substr(0, 4).c_str());
    const int month = std::atoi(yyyymm.substr(4, 2).c_str());

    importmessage(kImportTitle);
    store::tracklist(0, {}, 0);
    engine::jobform(kHistoryForm, "");

    // The row: the first whose code lies in the padded letters.
    const std::string padded = letters.size() == 2 ? letters + " " : letters;
    int row = -1;
    for (int r = 0; r < store::kTrackRows && store::TRACKTABLE[r].code[0] && row < 0; r++)
        if (padded.find(std::string_view(store::TRACKTABLE[r].code, 3)) != std::string::npos) row = r;
    PROGRESS p;
    p.trackname = row >= 0 ? std::string(store::TRACKTABLE[row].name) : letters;
    const std::string code = row >= 0 ? std::string(store::TRACKTABLE[row].code, 3) : padded;
    p.month = std::to_string(month) + "/" + std::to_string(year);

    p.start("RACE");
    bool opened = false;
    const std::string races = historyname('R', yyyymm, letters);
    result.races = readraces(races, p, kRenameDuz, opened, result.error);
    if (!opened) {
        result.error = "history file " + platform::shownName(races) + " cannot be read: " + platform::lastErrorText();
        if (openimportlog()) engine::chartlog("\n%s\n", result.error.c_str());
        return result;
    }
    store::tracklist(1, code, 0);
    store::tracklist(2, {}, 0);

    p.start("OUTINGS");
    result.outings = readoutings(historyname('O', yyyymm, letters), p, kRenameDuz, result.error);
    closetroublefile();
    p.start("WORKOUTS");
    result.workouts = readworkouts(historyname('W', yyyymm, letters), p, kRenameDuz, result.error);
    return result;
}

HISTORYIMPORT rebuildhistory(int cardpass) {
    HISTORYIMPORT result;
    if (!databasesopen()) return result;
    store::tracklist(0, {}, 0);
    importmessage(kRebuildTitle);
    engine::jobform(kHistoryForm, "");
    if (!platform::folderExists(kHistoryFolder)) platform::makeFolder(kHistoryFolder);

    struct KIND {
        char letter;
        const char* what;
    };
    constexpr KIND kKinds[] = {{'R', "RACE"}, {'O', "OUTINGS"}, {'W', "WORKOUTS"}};
    for (const KIND& kind : kKinds) {
        for (int row = 0; row < store::kTrackRows; row++) {
            const std::string code = trackrowcode(row);
            if (!importstate.trackselect[row] || code.empty()) continue;
            const std::string folder = std::string(kHistoryFolder) + "\\";
            for (const std::string& file : filesof(folder + kind.letter + "*." + code)) {
                PROGRESS p;
                p.step = kHistoryRebuildStep;
                p.trackname = store::TRACKTABLE[row].name;
                p.month = std::to_string(std::atoi(file.c_str() + 1));
                p.start(kind.what);
                const std::string path = folder + file;
                bool opened = false;
                if (kind.letter == 'R') {
                    result.races += readraces(path, p, kRenameAll, opened, result.error);
                    if (opened) store::tracklist(1, store::TRACKTABLE[row].code, 0);
                    // A month's outings or workouts file gone is named as a
                    // cut one is: the rebuild cannot give back what it held.
                    for (const char other : {'O', 'W'}) {
                        const std::string month = folder + other + file.substr(1);
                        if (result.error.empty() && !platform::fileExists(month))
                            result.error = "history file " + platform::shownName(month) + " is missing beside " +
                                           platform::shownName(path);
                    }
                } else if (kind.letter == 'O') {
                    result.outings += readoutings(path, p, kRenameAll, result.error);
                } else {
                    result.workouts += readworkouts(path, p, kRenameAll, result.error);
                }
            }
        }
        if (kind.letter == 'R') store::tracklist(2, {}, 0);
        if (kind.letter == 'O') closetroublefile();
    }
    engine::jobfield(engine::kFieldStatus, kRebuildDone);

    if (cardpass) {
        const std::string folder = std::string(kHistoryFolder) + "\\";
        for (const std::string& file : filesof(folder + "*" + kChartCardEnding)) {
            engine::jobfield(engine::kFieldStep, ("ENTRY FILES - " + file).c_str());
            const std::string path = folder + file;
            // A chart card that gave no race stays where it is, and the
            // track folder's card of its name with it.
            if (importcardfile(path.c_str(), 1).races <= 0) continue;
            PAGETRACK t;
            if (!pagetrack(file.c_str(), t)) continue;
            const std::string target = std::string(kRebuildFolder) + "\\" + t.letters;
            if (!platform::folderExists(target)) platform::makeFolder(target);
            platform::replaceFile(path, target + "\\" + file);
        }
    }
    return result;
}

} // namespace importer
