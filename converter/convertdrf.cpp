#include "converter/convertdrf.h"

#include "converter/convstate.h"
#include "converter/csv.h"
#include "converter/drffigures.h"
#include "converter/trouble.h"
#include "engine/calltimes.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/keepresult.h"
#include "store/keyrec.h"
#include "store/racedb.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <thread>
#include <vector>

using store::ANIMAL;
using store::kMissingByte;
using store::kMissingF;
using store::kMissingU16;
using store::OUTING;
using store::RACE;
using store::WORKOUT;

namespace converter {

namespace {

// ---- Field maps ------------------------------------------------------------------

enum FieldKind : uint8_t {
    kUpper,  // text, "a"-"z" made capitals
    kAsIs,   // text, case kept
    kByte,
    kInt16,
    kInt32,
    kReal,
};

// Field `field` (plus the outing or workout number) goes to byte `offset` of
// the record.
struct FIELDMAP {
    int16_t field;
    uint16_t offset;
    FieldKind kind;
    uint8_t length = 0;  // text only
};

constexpr FIELDMAP kHeaderFields[] = {
    {6, 18, kInt16}, {7, 20, kAsIs, 1}, {9, 16, kUpper, 2}, {10, 21, kUpper, 3},
    {12, 121, kReal}, {15, 125, kReal},
};
static_assert(offsetof(store::RACEHEADER, distance) == 18 && offsetof(store::RACEHEADER, purse) == 121);

// The starter slot; the horse name (45) and run style (210) are read apart.
constexpr FIELDMAP kAnimalFields[] = {
    {4, 31, kByte}, {24, 110, kByte}, {28, 62, kUpper, 25},
    {29, 160, kInt16}, {30, 162, kInt16}, {31, 164, kInt16}, {32, 166, kInt16},
    {33, 37, kUpper, 25},
    {35, 168, kInt16}, {36, 170, kInt16}, {37, 172, kInt16}, {38, 174, kInt16},
    {43, 34, kUpper, 3}, {44, 92, kReal}, {46, 101, kByte}, {47, 100, kByte},
    {49, 87, kUpper, 1}, {51, 88, kReal}, {62, 109, kByte}, {64, 108, kByte},
    {65, 111, kByte}, {66, 112, kByte}, {67, 113, kByte}, {68, 114, kByte}, {69, 115, kInt32},
    {70, 119, kByte}, {71, 120, kByte}, {72, 121, kByte}, {73, 122, kByte}, {74, 123, kInt32},
    {97, 127, kByte}, {98, 128, kByte}, {99, 129, kByte}, {100, 130, kByte}, {101, 131, kInt32},
    {211, 32, kByte},
    {214, 147, kByte}, {215, 148, kByte}, {216, 149, kByte}, {217, 150, kByte}, {218, 151, kByte},
    {224, 102, kInt16}, {251, 135, kReal},
    {1146, 156, kReal}, {1147, 176, kInt16}, {1148, 178, kInt16}, {1149, 180, kInt16},
    {1150, 182, kInt16},
    {1151, 208, kReal}, {1152, 192, kInt16}, {1153, 194, kInt16}, {1154, 196, kInt16},
    {1155, 198, kInt16},
    {1156, 216, kReal}, {1157, 184, kInt16}, {1158, 186, kInt16}, {1159, 188, kInt16},
    {1160, 190, kInt16},
    {1161, 212, kReal}, {1162, 200, kInt16}, {1163, 202, kInt16}, {1164, 204, kInt16},
    {1165, 206, kInt16},
    {1166, 220, kReal},
    {1178, 139, kByte}, {1179, 140, kByte}, {1180, 141, kByte}, {1181, 142, kByte},
    {1264, 143, kByte}, {1265, 144, kByte}, {1266, 145, kByte}, {1267, 146, kByte},
    {1328, 152, kByte}, {1329, 153, kByte}, {1330, 154, kByte}, {1331, 155, kByte},
};
static_assert(offsetof(ANIMAL, trainerrecent) == 160 && offsetof(ANIMAL, trainerthisyear) == 176);
static_assert(offsetof(ANIMAL, program) == 34 && offsetof(ANIMAL, power) == 135);
constexpr int kNameField = 45;
constexpr int kRunStyleField = 210;

// Workout w reads field + w.
constexpr FIELDMAP kWorkoutFields[] = {
    {102, 0, kUpper, 8}, {114, 24, kReal}, {126, 12, kUpper, 10}, {138, 22, kInt16},
    {150, 28, kUpper, 2}, {162, 30, kUpper, 3}, {174, 33, kUpper, 2},
};
static_assert(offsetof(WORKOUT, time) == 24 && offsetof(WORKOUT, course) == 33);

// Outing w reads field + w. The margins of the second call, the stretch and
// the finish are read by the completion rules, only where a position exists.
constexpr FIELDMAP kOutingFields[] = {
    {256, 0, kUpper, 8}, {286, 109, kUpper, 3}, {296, 8, kByte}, {306, 439, kUpper, 2},
    {316, 112, kInt16}, {326, 114, kAsIs, 1}, {346, 441, kByte}, {356, 117, kByte},
    {366, 76, kAsIs, 1}, {386, 78, kByte}, {396, 444, kUpper, 100}, {506, 70, kInt16},
    {516, 105, kReal}, {526, 115, kAsIs, 1}, {536, 80, kUpper, 25}, {546, 72, kReal},
    {556, 373, kReal},
    {566, 118, kByte}, {576, 119, kByte}, {586, 120, kByte}, {606, 125, kByte}, {616, 126, kByte},
    {626, 127, kByte},
    {636, 128, kReal}, {646, 132, kReal}, {656, 136, kReal}, {666, 140, kReal},
    {766, 200, kByte}, {776, 202, kByte}, {786, 203, kByte}, {796, 204, kByte}, {806, 205, kByte},
    {816, 206, kByte},
    {826, 213, kReal}, {836, 217, kReal}, {846, 209, kByte}, {856, 211, kByte}, {866, 212, kByte},
    {986, 237, kReal}, {996, 241, kReal}, {1006, 245, kReal}, {1036, 265, kReal},
    {1046, 417, kAsIs, 1}, {1056, 45, kUpper, 25}, {1066, 20, kUpper, 25}, {1086, 13, kUpper, 2},
    {1096, 15, kUpper, 3}, {1116, 19, kUpper, 1}, {1126, 18, kByte}, {1136, 77, kByte},
    {1167, 210, kByte}, {1254, 79, kByte},
};
static_assert(offsetof(OUTING, position) == 118 && offsetof(OUTING, gap) == 128);
static_assert(offsetof(OUTING, winnertime) == 237 && offsetof(OUTING, comment) == 444);
constexpr int kFractionField = 876;  // fraction k of outing w: 876 + 10k + w
constexpr int kSecondCallFields = 676, kStretchFields = 716, kFinishFields = 736;  // margin; +10 behind

// Feet of the fraction times 0..10.
constexpr int kFractionFeet[kDrfFractions] = {1320, 1980, 2640, 3300, 3960, 4620,
                                              5280, 6600, 7920, 9240, 10560};

void readfields(const CsvFields& line, void* record, std::span<const FIELDMAP> map, int add) {
    auto* base = static_cast<char*>(record);
    for (const FIELDMAP& m : map) {
        const int n = m.field + add;
        char* at = base + m.offset;
        switch (m.kind) {
        case kUpper: line.text(n, at, m.length, 1); break;
        case kAsIs: line.text(n, at, m.length, 0); break;
        case kByte: line.number(n, at, kCsvByte); break;
        case kInt16: line.number(n, at, kCsvInt16); break;
        case kInt32: line.number(n, at, kCsvInt32); break;
        case kReal: line.number(n, at, kCsvFloat); break;
        }
    }
}

// ---- Results file -------------------------------------------------------------------

constexpr int kXrdRaceField = 3;
constexpr int kXrdFinalTime = 16, kXrdText = 17, kXrdName = 20, kXrdOdds = 37, kXrdProgram = 50;
constexpr int kXrdPays = 75;         // win, place, show of the line's finisher
constexpr int kXrdWagerNames = 78;   // 78..86: wager names; payoff 18 fields on
constexpr int kXrdWagers = 9;
constexpr int kXrdPayoffOffset = 18;
constexpr size_t kWagerNameLength = 45;

// Where each wager's payoff goes in the race trailer.
struct WAGERPLACE {
    const char* name;
    uint16_t offset;
};
constexpr WAGERPLACE kWagerPlaces[] = {
    {"QUINELLA", 72}, {"EXACTA", 77}, {"EXACTOR", 77}, {"TRIFECTA", 82},
    {"TRIACTOR", 82}, {"SUPERFECTA", 92}, {"PERFECTA", 77},
};
static_assert(offsetof(store::RACETRAILER, quinella) == 72 && offsetof(store::RACETRAILER, exacta) == 77);
static_assert(offsetof(store::RACETRAILER, trifecta) == 82 && offsetof(store::RACETRAILER, superfecta) == 92);

// ---- Run styles, track codes ------------------------------------------------------

constexpr const char* kRunStyles[2][4] = {{"E  ", "EP ", "P  ", "S  "}, {"E  ", "E/P", "P  ", "S  "}};

struct TRACKMAP {
    const char* from;
    size_t compared;
    const char* to;
};
constexpr TRACKMAP kTrackMaps[] = {
    {"PHA", 3, "PRX"}, {"DUZ", 3, "BHP"}, {"FPX", 3, "BSR"},
    {"RD", 2, "BTP"},  {"PLN", 3, "OTP"}, {"CRC", 3, "GPW"},
};

// ---- Small helpers ----------------------------------------------------------------

bool hastext(const char* p, size_t n) { return n > 0 && p[0] != 0; }

// Bytes 96..127 of a text area lowered by 32 ("a"-"z" and a few signs).
void capitalise(char* p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i] > 95) p[i] = char(p[i] - 32);
}

// The slot name without trailing blanks.
std::string_view trimmedname(const ANIMAL& a) {
    std::string_view name = store::fieldtext(a.name);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

// A float as a 16-bit integer, truncated; 0 when it does not fit.
int16_t toint16(float v) {
    if (!std::isfinite(v) || v <= -32769.0f || v >= 32768.0f) return 0;
    return int16_t(v);
}

// The race number of a program line (field 3).
int racenumberof(const CsvFields& line) {
    int16_t number = 0;
    line.number(3, &number, kCsvInt16);
    return number;
}

// The race key of a program line: its track, its date and the race number.
// False when the date is not eight digits.
bool racekeyof(const CsvFields& line, int racenumber, store::RACEKEY& key) {
    char track[3], date[12];
    line.text(1, track, sizeof track, 1);
    line.text(2, date, sizeof date, 1);
    char code[4];
    store::padtrackcode(std::string_view(track, sizeof track), code);
    return store::makeracekey(key, code, std::string_view(date, 8), racenumber);
}

// ---- Storing in units ------------------------------------------------------------------

// Records are not stored one by one as the lines are read: they wait in one
// queue per database and go in together, a unit at a time, after the race
// that brings a queue to kStoreUnit records and at the end of the file.
// Each queue is stored under one write hold on its key file, so in the
// shared mode (another process has the set) its keys are committed together
// (every kKeyCommitCalls, as in the exclusive mode), not one by one. The
// holds are taken one at a time, never two together, so two converters
// cannot wait for each other; the lines of the next unit are read with no
// hold on, which gives the readers and writers of other processes their
// turn. Outings and workouts go before the races, so another process finds a
// race's horses' histories stored once it finds the race.
constexpr size_t kStoreUnit = 4 * size_t(store::kKeyCommitCalls);
// A hold is let go and taken again once it has lasted this long, and the
// next one taken after a pause, as in every run of stores (store/keyrec.h).
constexpr auto kHoldTime = store::kStoreHoldTime;
constexpr auto kHoldPause = store::kStoreHoldPause;

// The records waiting for one database, in the order the file gives them.
struct STOREQUEUE {
    struct ITEM {
        std::string key;
        const char* what;  // "outing", "workout", "race" or "entry", for the failure
        int replace;
    };
    explicit STOREQUEUE(size_t recordsize) : size(int32_t(recordsize)) {}
    const int32_t size;
    std::vector<char> records;
    std::vector<ITEM> items;

    void add(const char* what, std::string_view key, const void* record, int replace) {
        items.push_back({std::string(key), what, replace});
        const char* bytes = static_cast<const char*>(record);
        records.insert(records.end(), bytes, bytes + size);
    }
    void clear() {
        items.clear();
        records.clear();
    }
};

// ---- The conversion of one file -----------------------------------------------------

class DrfFile {
public:
    explicit DrfFile(std::string path) : path_(std::move(path)) {}

    int run();

private:
    std::string path_, xrdpath_;
    bool programs_ = false;
    std::vector<std::string> lines_;  // of the ".DRF", up to its end or first empty line
    std::vector<std::string> xrdlines_;

    // Working storage.
    std::unique_ptr<char[]> buffer_{new char[kDrfLineLimit + 1]};
    CsvFields line_;
    RACE race_{};
    int racenumber_ = 0;  // of the race in hand; 0 before the first
    int slot_ = 0;        // of the starter in hand (1..24); 0 none
    bool starter_ = false;
    OUTING outing_[kDrfOutings]{};
    WORKOUT workout_[kDrfWorkouts]{};
    STOREQUEUE outings_{sizeof(OUTING)};
    STOREQUEUE workouts_{sizeof(WORKOUT)};
    STOREQUEUE races_{sizeof(RACE)};

    int fail(std::string why);
    bool store(STOREQUEUE& queue, store::KeyCursor cursor, int datafile);
    bool storequeued();
    bool readfiles();
    void newrace();
    void fillstarter();
    void queuestarter();
    void finishrace();
    bool loadxrd();
    void applyresults(int racenumber);
    void queuetodayoutings();
};

int DrfFile::fail(std::string why) {
    convstate.lasterror = path_ + ": " + why;
    convlog("Conversion failed: %s\n", convstate.lasterror.c_str());
    return kConvertFailed;
}

int DrfFile::run() {
    const size_t slash = path_.find_last_of("\\/");
    const size_t point = path_.find('.', slash == std::string::npos ? 0 : slash + 1);
    xrdpath_ = path_.substr(0, point) + ".XRD";
    // A card in "programs" was converted when it came: an update converts it
    // again only once its results came, and then stores its races alone. A
    // rebuild, which starts from an empty set, converts it whole.
    programs_ = path_.find("PROGRAMS") != std::string::npos && !convstate.rebuild;
    if (programs_ && !platform::fileExists(xrdpath_)) return kConvertSkipped;

    std::memset(convstate.trackoffile, 0, sizeof convstate.trackoffile);
    loadtroublerules();
    if (!readfiles()) return kConvertFailed;

    for (size_t i = 0;; i++) {
        const int lineno = int(i) + 1;
        const bool end = i == lines_.size();
        int racenumber = 0;
        if (!end) {
            line_.index(lines_[i]);
            if (i == 0) line_.text(1, convstate.trackoffile, 3, 1);
            racenumber = racenumberof(line_);
        }
        // Every line is a starter of its own: the one in hand is complete.
        if (starter_) queuestarter();
        if (end || racenumber != racenumber_) {
            if (racenumber_ != 0) finishrace();
            const size_t queued = std::max({outings_.items.size(), workouts_.items.size(), races_.items.size()});
            if ((end || queued >= kStoreUnit) && !storequeued()) return kConvertFailed;
            if (end) break;
            racenumber_ = racenumber;
            slot_ = 0;
            newrace();
        }
        if (++slot_ > store::kSlots) {
            convlog("Skipped line %d of %s: race %d has more than %d starters\n", lineno,
                    path_.c_str(), racenumber_, store::kSlots);
            continue;
        }
        fillstarter();
    }
    return kConvertDone;
}

// Stores the queue under write holds on its key file, each kept at most
// kHoldTime, and empties it. False (the conversion failed) when a record
// cannot be stored or a hold cannot be taken or committed; the records before
// it in the queue stay stored.
bool DrfFile::store(STOREQUEUE& queue, store::KeyCursor cursor, int datafile) {
    using clock = std::chrono::steady_clock;
    const size_t n = queue.items.size();
    for (size_t i = 0; i < n;) {
        if (i > 0 && !store::racedb.exclusive) std::this_thread::sleep_for(kHoldPause);
        store::KeyWriteHold hold(cursor);
        const STOREQUEUE::ITEM* failed = hold.ok() ? nullptr : &queue.items[i];
        const auto until = clock::now() + kHoldTime;
        while (!failed && i < n) {
            const STOREQUEUE::ITEM& item = queue.items[i];
            char* record = &queue.records[i * size_t(queue.size)];
            // A stored result is never replaced by an entry that holds none.
            if (item.replace == 1) store::keepstoredresult(cursor, datafile, queue.size, item.key.c_str(), record, store::Source::Card);
            if (store::storebykey(cursor, datafile, queue.size, item.key.c_str(), record, item.replace) < 0)
                failed = &item;
            else
                i++;
            if (clock::now() >= until) break;
        }
        // The hold's commit: when it fails, the keys since the last commit
        // are taken back.
        if (hold.release() != 1 && !failed) {
            failed = &queue.items[i - 1];
            store::notefailedwrite(std::string("cannot commit the ") + failed->what + " " + failed->key);
        }
        if (failed) {
            fail(std::string("cannot store the ") + failed->what + " " + failed->key);
            queue.clear();
            return false;
        }
    }
    queue.clear();
    return true;
}

// Stores what the queues hold: outings, workouts, then races.
bool DrfFile::storequeued() {
    const store::RACEDB& db = store::racedb;
    return store(outings_, db.outingskey, db.outings) && store(workouts_, db.workoutskey, db.workouts) &&
           store(races_, db.raceskey, db.races);
}

// Reads the ".DRF" up to its end or its first empty line, and the ".XRD",
// and checks every line before anything of them is stored: a file cut short,
// or one with a line the conversion cannot take, fails whole and leaves the
// databases as they were.
bool DrfFile::readfiles() {
    std::FILE* drf = std::fopen(platform::realPath(path_).c_str(), "rb");
    if (!drf) {
        fail("cannot open the file");
        return false;
    }
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{drf};

    int racenumber = 0;  // of the line before
    for (int lineno = 1;; lineno++) {
        const int n = readlongline(buffer_.get(), kDrfLineLimit, drf);
        const std::string where = "line " + std::to_string(lineno);
        if (n < 0) {
            fail(where + " is longer than " + std::to_string(kDrfLineLimit) + " characters");
            return false;
        }
        if (n == 0) break;  // the end, or an empty line, which ends the file as well
        if (std::feof(drf)) {
            fail(where + " has no line end: the file is cut short");
            return false;
        }
        const std::string_view text(buffer_.get(), size_t(n));
        line_.index(text);
        if (line_.count() < kDrfFields) {
            fail(where + " has " + std::to_string(line_.count()) + " fields, fewer than " +
                 std::to_string(kDrfFields));
            return false;
        }
        const int number = racenumberof(line_);
        if (number < 1 || number > 99) {
            fail(where + ": race number " + std::to_string(number) + " is outside 1..99");
            return false;
        }
        store::RACEKEY key;
        if (number != racenumber && !racekeyof(line_, number, key)) {
            fail(where + ": the race date is not YYYYMMDD");
            return false;
        }
        racenumber = number;
        lines_.emplace_back(text);
    }
    if (!loadxrd()) {
        fail("a line of " + xrdpath_ + " is longer than " + std::to_string(kDrfLineLimit) + " characters");
        return false;
    }
    return true;
}

// Clears the RACE and fills its header from the first line of a race.
void DrfFile::newrace() {
    std::memset(&race_, 0, sizeof race_);
    racekeyof(line_, racenumber_, race_.header.key);
    readfields(line_, &race_, kHeaderFields, 0);
}

// Fills the slot, the workouts and the outings of the starter of this line.
void DrfFile::fillstarter() {
    ANIMAL& a = race_.animal[slot_ - 1];
    readfields(line_, &a, kAnimalFields, 0);
    char text[25];
    line_.text(kNameField, text, sizeof text, 1);
    store::setfield(a.name, horsename(std::string_view(text, sizeof text)));
    line_.text(kRunStyleField, text, 3, 1);
    a.runstyle = runstyleof(std::string_view(text, 3));
    const std::string_view name = store::fieldtext(a.name);

    std::memset(workout_, 0, sizeof workout_);
    for (int w = 0; w < kDrfWorkouts; w++) {
        WORKOUT& wo = workout_[w];
        readfields(line_, &wo, kWorkoutFields, w);
        if (!hastext(wo.date, sizeof wo.date)) continue;
        int32_t packed = 0;
        if (!store::packdatetext(store::fieldtext(wo.date), packed)) {
            convlog("Skipped a workout of %s in %s: bad date\n", std::string(name).c_str(), path_.c_str());
            continue;
        }
        wo.packeddate = packed;
        store::setfield(wo.key, name);
    }

    std::memset(outing_, 0, sizeof outing_);
    for (int w = 0; w < kDrfOutings; w++) {
        OUTING& o = outing_[w];
        readfields(line_, &o, kOutingFields, w);
        float fractions[kDrfFractions];
        for (int k = 0; k < kDrfFractions; k++) fractions[k] = line_.real(kFractionField + 10 * k + w);
        completeouting(o, fractions, line_, w);
        o.trouble = troubleflag(o);
        if (!hastext(o.date, sizeof o.date)) continue;
        int32_t packed = 0;
        if (!store::packdatetext(store::fieldtext(o.date), packed)) {
            convlog("Skipped an outing of %s in %s: bad date\n", std::string(name).c_str(), path_.c_str());
            continue;
        }
        o.packeddate = packed;
        store::setfield(o.key, name);
    }
    starter_ = true;
}

// Queues the outings and workouts of the starter in hand, in order up to the
// first without a date.
void DrfFile::queuestarter() {
    starter_ = false;
    char key[store::kKeyArea];
    for (OUTING& o : outing_) {
        if (!hastext(o.key, sizeof o.key)) break;
        capitalise(o.key, sizeof o.key);
        capitalise(o.jockey, sizeof o.jockey);
        std::string name(store::fieldtext(o.key));
        if (!store::makeoutingkey(key, sizeof key, name, o.packeddate)) break;
        store::setfield(o.key, key);
        if (programs_) continue;
        remaptrack(o.track);
        drfoutingfigures(o);
        outings_.add("outing", key, &o, convstate.overwrite);
    }
    for (WORKOUT& wo : workout_) {
        if (!hastext(wo.key, sizeof wo.key)) break;
        capitalise(wo.key, sizeof wo.key);
        std::string name(store::fieldtext(wo.key));
        if (!store::makeoutingkey(key, sizeof key, name, wo.packeddate)) break;
        store::setfield(wo.key, key);
        if (programs_) continue;
        remaptrack(wo.track);
        workouts_.add("workout", key, &wo, convstate.overwrite);
    }
    std::memset(outing_, 0, sizeof outing_);
    std::memset(workout_, 0, sizeof workout_);
}

// Reads the ".XRD" whole, when there is one. False when a line is too long.
bool DrfFile::loadxrd() {
    std::FILE* f = std::fopen(platform::realPath(xrdpath_).c_str(), "rb");
    if (!f) return true;
    // Its own buffer: the ".DRF" line in hand stays where it is.
    std::unique_ptr<char[]> buffer(new char[kDrfLineLimit + 1]);
    bool ok = true;
    for (;;) {
        const int n = readlongline(buffer.get(), kDrfLineLimit, f);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            if (std::feof(f)) break;
            continue;  // an empty line carries no result
        }
        xrdlines_.emplace_back(buffer.get(), size_t(n));
    }
    std::fclose(f);
    return ok;
}

// Results, odds and payoffs of the race from its ".XRD" lines.
void DrfFile::applyresults(int racenumber) {
    CsvFields x;
    size_t i = 0;
    while (i < xrdlines_.size()) {
        x.index(xrdlines_[i]);
        int16_t number = 0;
        x.number(kXrdRaceField, &number, kCsvInt16);
        if (number > racenumber) return;
        if (number == racenumber) break;
        i++;
    }
    store::RACETRAILER& t = race_.trailer;
    for (int place = 0; i < xrdlines_.size(); i++, place++) {
        x.index(xrdlines_[i]);
        int16_t number = 0;
        x.number(kXrdRaceField, &number, kCsvInt16);
        if (number != racenumber) break;
        if (place == 0) {
            t.finaltime = x.real(kXrdFinalTime);
            for (ANIMAL& a : race_.animal) std::memset(a.program, 0, sizeof a.program);
        }
        x.text(kXrdText, t.x24, 2, 1);
        if (place < 3) {
            for (int k = 0; k < 3; k++) t.pays[place][k] = x.real(kXrdPays + k);
        }
        if (place == 0) {
            char wager[kWagerNameLength + 1] = {};
            for (int k = 0; k < kXrdWagers; k++) {
                x.text(kXrdWagerNames + k, wager, kWagerNameLength, 1);
                for (const WAGERPLACE& p : kWagerPlaces) {
                    if (std::strcmp(wager, p.name) != 0) continue;
                    const float payoff = x.real(kXrdWagerNames + k + kXrdPayoffOffset);
                    std::memcpy(reinterpret_cast<char*>(&t) + p.offset, &payoff, sizeof payoff);
                    break;
                }
            }
        }
        if (place >= store::kSlots) {
            convlog("Skipped result line %d of race %d in %s: more than %d finishers\n", place + 1,
                    racenumber, xrdpath_.c_str(), store::kSlots);
            continue;
        }
        char text[25];
        x.text(kXrdName, text, sizeof text, 1);
        const std::string name = horsename(std::string_view(text, sizeof text));
        int slot = 0;
        for (int s = 0; s < store::kSlots && !name.empty() && slot == 0; s++)
            if (store::fieldtext(race_.animal[s].name).starts_with(name)) slot = s + 1;
        if (slot == 0) {
            convlog("Skipped result line %d of race %d in %s: no starter named \"%s\"\n", place + 1,
                    racenumber, xrdpath_.c_str(), name.c_str());
            continue;
        }
        ANIMAL& a = race_.animal[slot - 1];
        a.odds = x.real(kXrdOdds);
        x.text(kXrdProgram, a.program, sizeof a.program, 1);
        a.post = uint8_t(slot);
        t.finish[slot - 1] = uint8_t(place + 1);
    }
}

// Queues the race in hand: results first, then the RACE, then today outings
// when it has no results.
void DrfFile::finishrace() {
    if (!xrdlines_.empty()) applyresults(racenumber_);
    remaptrack(race_.header.key);
    race_.header.prerating = kMissingF;
    race_.header.postrating = kMissingF;
    char key[store::kRaceKeyBytes];
    std::memcpy(key, race_.header.key, sizeof key);
    key[sizeof key - 1] = 0;
    races_.add("race", key, &race_, 1);
    if (race_.trailer.pays[0][0] == 0) queuetodayoutings();
}

// One OUTING per named starter that marks the horse entered in this race.
void DrfFile::queuetodayoutings() {
    const store::RACEHEADER& h = race_.header;
    int32_t packed = 0;
    store::packdatetext(std::string_view(h.key + 4, 8), packed);
    for (const ANIMAL& a : race_.animal) {
        const std::string_view name = trimmedname(a);
        if (name.size() < 2) continue;
        OUTING o{};
        std::memcpy(o.date, h.key + 4, sizeof o.date);
        o.racenumber = uint8_t(racenumber_);
        o.packeddate = packed;
        std::memcpy(o.track, h.key, sizeof o.track);
        o.post = a.post;
        o.distance = h.distance;
        o.surface = h.surface;
        std::memcpy(o.racetype, h.racetype, sizeof o.racetype);
        std::memcpy(o.agesex, h.agesex, sizeof o.agesex);
        std::memcpy(o.trainer, a.trainer, sizeof o.trainer);
        std::memcpy(o.jockey, a.jockey, sizeof o.jockey);
        o.weight = toint16(a.weight);
        o.status = 3;
        // Not run yet: no class or race rating ("none", as readers take it;
        // a 0 would count as a rating in the field's class level).
        o.classrating = kMissingF;
        o.racerating = kMissingF;
        if (!store::makeoutingkey(o.key, sizeof o.key, name, packed)) continue;
        outings_.add("entry", store::fieldtext(o.key), &o, convstate.overwrite);
    }
}

} // namespace

// ---- Completion rules -------------------------------------------------------------------

// Lengths-behind and margin pairs (gap[k]) and positions, by call.
constexpr int kCall1 = 1, kCall2 = 2, kCall3 = 3, kCall4 = 4, kCall5 = 5, kCall6 = 6;
using store::kCallFinish;
using store::kCallStart;
using store::kCallStretch;

// +207 and +208 of an outing between 1101 and 1759 yards without any of the
// seven percentile bytes: left missing.
constexpr uint8_t kNoPercentileCopy = kMissingByte;

void completeouting(OUTING& o, const float (&fractions)[kDrfFractions], const CsvFields& line, int w) {
    const int distance = o.distance;
    const int yards = std::abs(distance);
    auto setgap = [&](int k, float lead, float behind) {
        o.gap[k][0] = lead;
        o.gap[k][1] = behind;
    };
    // 1-2. Positions; calls 3 and 4 carry the stretch and finish.
    for (int k : {kCallStart, kCall1, kCall2, kCallStretch, kCallFinish})
        if (o.position[k] == 0) o.position[k] = kMissingByte;
    o.position[kCall3] = distance >= 881 ? o.position[kCallStretch] : kMissingByte;
    o.position[kCall4] = o.position[kCallFinish];
    o.position[kCall5] = o.position[kCall6] = kMissingByte;
    // 3-4. Start and first call.
    if (o.position[kCallStart] == 1)
        o.gap[kCallStart][1] = 0;
    else if (o.gap[kCallStart][1] == 0)
        o.gap[kCallStart][1] = o.gap[kCallStart][0];
    if (o.position[kCall1] == 1) o.gap[kCall1][1] = 0;
    // 5-7. Second call, stretch and finish, read only where there is a position.
    auto readpair = [&](int call, int field) {
        setgap(call, line.real(field + w), line.real(field + 10 + w));
        if (o.position[call] == 1) o.gap[call][1] = 0;
    };
    if (o.position[kCall2] == kMissingByte)
        setgap(kCall2, kMissingF, kMissingF);
    else
        readpair(kCall2, kSecondCallFields);
    if (o.position[kCallStretch] == kMissingByte) {
        setgap(kCallStretch, kMissingF, kMissingF);
        setgap(kCall3, kMissingF, kMissingF);
    } else {
        readpair(kCallStretch, kStretchFields);
        if (distance >= 881)
            setgap(kCall3, o.gap[kCallStretch][0], o.gap[kCallStretch][1]);
        else
            setgap(kCall3, kMissingF, kMissingF);
    }
    if (o.position[kCallFinish] == kMissingByte)
        setgap(kCallFinish, kMissingF, kMissingF);
    else
        readpair(kCallFinish, kFinishFields);
    setgap(kCall4, o.gap[kCallFinish][0], o.gap[kCallFinish][1]);
    setgap(kCall5, kMissingF, kMissingF);
    setgap(kCall6, kMissingF, kMissingF);
    // 8. Percentile bytes and ratings.
    o.callpct[1] = kMissingByte;
    for (int k : {0, 2, 3, 4, 5})
        if (o.callpct[k] == 0) o.callpct[k] = kMissingByte;
    if (o.pacepctcopy[0] == 0) o.pacepctcopy[0] = kMissingByte;
    if (o.racerating == 0) o.racerating = kMissingF;
    if (o.classrating == 0) o.classrating = kMissingF;
    if (o.finalpct == 0) o.finalpct = 25;
    if (o.finalpct2 == 0) o.finalpct2 = 25;
    if (o.figured == 0) o.figured = 25;
    // 9. The winner's times at the calls.
    constexpr int kT1 = 0, kT2 = 1, kT3 = 2, kTFinal = 3, kTStretch = store::kTimeStretch,
                  kTRace = store::kTimeFinish;
    for (int k : {kT1, kT2, kT3, kTRace})
        if (o.winnertime[k] == 0) o.winnertime[k] = kMissingF;
    o.winnertime[kTStretch] = kMissingF;
    if (distance > 1099) {
        if (o.winnertime[kT3] != kMissingF && o.position[kCallStretch] != kMissingByte)
            o.winnertime[kTStretch] = o.winnertime[kT3];
    } else if (o.position[kCall3] != kMissingByte && o.winnertime[kT3] == kMissingF) {
        o.winnertime[kT3] = o.winnertime[kT2];
        o.winnertime[kT2] = kMissingF;
        if (o.position[kCallStretch] != kMissingByte) o.winnertime[kTStretch] = o.winnertime[kT3];
    } else if (o.position[kCall4] != kMissingByte) {
        o.winnertime[kT2] = kMissingF;
    }
    o.winnertime[kTFinal] = o.winnertime[kTRace];
    o.winnertime[4] = o.winnertime[5] = kMissingF;
    if (o.winnertime[kT3] > 0 && o.winnertime[kT3] == o.winnertime[kTFinal]) {
        o.winnertime[kT3] = kMissingF;
        o.winnertime[kTStretch] = kMissingF;
    }
    // 10. Call distances from the fraction a time equals.
    for (int k = 0; k <= kTStretch; k++) {
        const float t = o.winnertime[k];
        uint16_t feet = kMissingU16;
        if (t == kMissingF || t == 0) {
            o.winnertime[k] = kMissingF;
        } else {
            for (int j = 0; j < kDrfFractions; j++)
                if (fractions[j] == t) {
                    feet = uint16_t(kFractionFeet[j]);
                    break;
                }
        }
        o.calldist[k] = feet;
    }
    engine::setcalldistance(o, kTRace, yards * 3);
    o.calldist[kTFinal] = o.calldist[kTRace];
    // 11. The percentile copies.
    const uint8_t bytes[7] = {o.callpct[0], o.callpct[1], o.callpct[2], o.callpct[3],
                              o.callpct[4], o.callpct[5], o.pacepctcopy[0]};
    uint8_t found[2] = {kNoPercentileCopy, kNoPercentileCopy};
    int nfound = 0;
    for (uint8_t b : bytes)
        if (b != kMissingByte && nfound < 2) found[nfound++] = b;
    if (nfound == 1) found[1] = found[0];
    o.pacepctcopy[1] = found[0];
    o.pacepctcopy[2] = found[1];
    if (yards <= 1100) {
        o.pacepctcopy[1] = kMissingByte;
        o.pacepctcopy[2] = o.callpct[0];
    } else if (yards >= 1760) {
        o.pacepctcopy[1] = o.callpct[2];
        o.pacepctcopy[2] = o.callpct[3];
    }
    // 12. Own times are the figures' to compute.
    for (int k = 0; k < 8; k++) o.owntime[k] = kMissingF;
}

void remaptrack(char* code) {
    for (const TRACKMAP& m : kTrackMaps)
        if (std::memcmp(code, m.from, m.compared) == 0) std::memcpy(code, m.to, 3);
}

uint8_t runstyleof(std::string_view text) {
    for (const auto& list : kRunStyles)
        for (int i = 0; i < 4; i++)
            if (text.size() == 3 && text == std::string_view(list[i], 3)) return uint8_t(i + 1);
    return kMissingByte;
}

std::string horsename(std::string_view text) {
    std::string name;
    for (char c : text) {
        if (c == 0 || name.size() == 25) break;
        if (c >= 'a' && c <= 'z') c = char(c - 32);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') name += c;
    }
    return name;
}

int convertdrf(std::string& path) {
    // Letters only: other bytes (a '|' or '~') keep what the path names.
    for (char& c : path)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    convstate.lasterror.clear();
    return DrfFile(path).run();
}

} // namespace converter
