// The past-performance filter over the current race image.
#include "engine/ppfilter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/racefig.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"

namespace engine {

using store::HORSEBLOCK;
using store::OUTINGSLOT;

PPSTATE ppstate;

const char kPpConditionCodes[kPpConditions][3] = {"FT", "WF", "GD", "SY", "MY", "FM", "YL", "ST"};

namespace {

// Routes start at a mile.
constexpr int kRouteYards = 1760;

// Day number of a "YYYYMMDD" field; false for any other text.
bool daynumber(const char* text, int64_t& day) {
    int32_t packed = 0;
    if (!store::packdatetext(std::string_view(text, 8), packed)) return false;
    int y = packed >> 16, m = (packed >> 8) & 0xFF, d = packed & 0xFF;
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    day = platform::dayNumber(y, m, d);
    return true;
}

// What every test of one application needs of today's race.
struct TODAY {
    char track[3];
    int64_t day;       // the race date as a day number
    bool dated;        // the race date could be read
    int distance;      // yards
    char surface;
    bool result;       // the race has a result (final time above 0)
};

// Today's surface accepts the outing's: dirt "D"/"d" either dirt, turf
// "T"/"t" either turf, "s", "h" and "S" only themselves, anything else none.
bool samesurface(char today, char outing) {
    switch (today) {
    case 'D': case 'd': return outing == 'D' || outing == 'd';
    case 'T': case 't': return outing == 'T' || outing == 't';
    case 's': case 'h': case 'S': return outing == today;
    default: return false;
    }
}

// The distance tests of bytes 2, 20 and 21 (and 24 when sameclass is asked).
bool distancepasses(const PPFILTER& f, const TODAY& t, int yards, bool sameclass) {
    const uint8_t* o = f.option;
    int d = std::abs(yards);
    if (o[kPpOtherDistances] && d != t.distance) return false;
    if (o[kPpMinDistance] && d < ppdistanceyards(o[kPpMinDistance])) return false;
    if (o[kPpMaxDistance] && d > ppdistanceyards(o[kPpMaxDistance])) return false;
    if (sameclass && o[kPpSameDistanceClass] && (t.distance >= kRouteYards) != (d >= kRouteYards))
        return false;
    return true;
}

// Byte 11 with bytes 12..19: the condition code is one of those selected.
bool conditionexcluded(const PPFILTER& f, const char (&code)[2]) {
    if (!f.option[kPpUseConditions] || code[0] == 0) return false;
    for (int c = 0; c < kPpConditions; c++)
        if (f.option[kPpConditionFirst + c] && std::memcmp(code, kPpConditionCodes[c], 2) == 0)
            return true;
    return false;
}

// The date lies on or after the race date minus `days` days.
bool within(const TODAY& t, const char* date, int days) {
    int64_t day = 0;
    return t.dated && daynumber(date, day) && day >= t.day - days;
}

// A workout override: W and D above 0 and the horse's W newest workouts all
// within D days of the race. A horse with fewer than W workouts has none.
bool workoutoverride(const HORSEBLOCK& h, const TODAY& t, int count, int days, int slots) {
    if (count <= 0 || days <= 0 || count > slots) return false;
    for (int i = 0; i < count; i++) {
        const char* date = h.slot[i].wodate;
        if (date[0] == 0 || !within(t, date, days)) return false;
    }
    return true;
}

// The layoff tests on the newest entry's date: true when at least one test
// ran and none kept the horse. The override applies to outings only.
bool laidoff(const PPFILTER& f, const HORSEBLOCK& h, const TODAY& t, const char* newest,
             bool overrides, int slots) {
    const uint8_t* o = f.option;
    struct TEST { int days, count, within; };
    const TEST tests[2] = {{o[kPpShortLayoff], o[kPpShortWorkouts], o[kPpShortWorkoutDays]},
                           {o[kPpLongLayoff], o[kPpLongWorkouts], o[kPpLongWorkoutDays]}};
    bool ran = false;
    for (const TEST& test : tests) {
        if (test.days <= 0) continue;
        ran = true;
        if (within(t, newest, test.days)) return false;
        if (overrides && workoutoverride(h, t, test.count, test.within, slots)) return false;
    }
    return ran;
}

// The outing branch for one horse.
void filteroutings(const PPFILTER& f, HORSEBLOCK& h, const TODAY& t, int slots) {
    const uint8_t* o = f.option;
    store::ANIMAL& a = h.animal;
    if (ppstate.oddslimit > 0 && tuning.backtestrunning && a.odds >= ppstate.oddslimit)
        a.state = kHorseScratched;
    bool noprogram = a.program[0] == 0;
    for (int i = 0; i < slots && a.state == kHorseIn; i++) {
        OUTINGSLOT& s = h.slot[i];
        bool surfaceok = !(o[kPpSameSurface] == 1 || o[kPpSameSurface] == 2) ||
                         samesurface(t.surface, s.surface);
        size_t len = strnlen(s.track, 3);
        bool trackok = len > 0 && (!o[kPpOtherTracks] || std::memcmp(s.track, t.track, len) == 0);
        bool distanceok = distancepasses(f, t, s.distance, true);
        if (s.trouble > 1) s.trouble = 0;
        bool trouble = o[kPpExcludeTrouble] && s.trouble == 1;
        bool condition = conditionexcluded(f, s.condition);
        if (i == 0 && laidoff(f, h, t, s.date, true, slots)) {
            a.state = kHorseFilteredOut;
            break;
        }
        if (o[kPpMaxAge] && s.date[0] != 0) {
            int64_t day = 0;
            if (t.dated && daynumber(s.date, day) && day < t.day - o[kPpMaxAge]) s.status |= 1;
        }
        uint8_t mask = s.status & 3;
        if (o[kPpStatusRelief] && s.position[store::kCallStart] != 0) mask = s.status & 1;
        bool counts = surfaceok && trackok && distanceok && mask == 0 && a.state == kHorseIn &&
                      !trouble && !condition && !(noprogram && t.result);
        s.nocount = counts ? kCounts : kDoesNotCount;
    }
    if (a.state != kHorseIn)
        for (int i = 0; i < slots; i++) h.slot[i].nocount = kDoesNotCount;
}

// Course codes of the training tracks.
bool trainingcourse(const char (&course)[2]) {
    static const char kCourses[3][3] = {"IM", "MT", "TT"};
    for (const auto& c : kCourses)
        if (std::memcmp(course, c, 2) == 0) return true;
    return false;
}

// The workout branch for one horse.
void filterworkouts(const PPFILTER& f, HORSEBLOCK& h, const TODAY& t, int slots) {
    const uint8_t* o = f.option;
    store::ANIMAL& a = h.animal;
    if (a.state == kHorseFilteredOut) a.state = kHorseIn;
    bool noprogram = a.program[0] == 0;
    for (int i = 0; i < slots && a.state == kHorseIn; i++) {
        OUTINGSLOT& s = h.slot[i];
        bool training = trainingcourse(s.wocourse);
        bool surfaceok = o[kPpSameSurface] == 1 ? !training
                         : o[kPpSameSurface] == 2 ? training
                                                  : true;
        bool trackok = !o[kPpOtherTracks] || std::memcmp(s.wotrack, t.track, 3) == 0;
        bool distanceok = distancepasses(f, t, s.wodistance, false);
        bool condition = conditionexcluded(f, s.wocondition);
        if (i == 0 && laidoff(f, h, t, s.wodate, false, slots)) {
            a.state = kHorseFilteredOut;
            break;
        }
        // An empty workout part holds no workout and never counts.
        bool counts = s.wodate[0] != 0 && surfaceok && trackok && distanceok && !condition &&
                      s.woexcluded == 0 &&
                      a.state == kHorseIn && !(noprogram && t.result);
        s.wonocount = counts ? kCounts : kDoesNotCount;
    }
    if (a.state != kHorseIn)
        for (int i = 0; i < slots; i++) h.slot[i].wonocount = kDoesNotCount;
}

} // namespace

void applyppfilter(PPFILTER& filter) {
    RACESTATE& r = racestate;
    restoresnapshot();
    if (r.csr != 0) racefigures();
    ppstate.historyslots = r.historyslots;
    ppstate.maxraces = filter.option[kPpMaxRaces];
    std::memset(ppstate.windowend, 0, sizeof ppstate.windowend);

    const store::RACEHEADER& race = r.image.header;
    TODAY t{};
    std::memcpy(t.track, race.key, 3);
    t.dated = daynumber(race.key + 4, t.day);
    t.distance = std::abs(int(race.distance));
    t.surface = race.surface;
    t.result = r.image.trailer.finaltime > 0;

    bool workouts = ppstate.workouts != 0;
    if (workouts && filter.option[kPpMaxRaces] == 0) {
        filter.option[kPpMaxRaces] = 3;
        filter.option[kPpMinRaces] = 1;
    }
    int slots = r.historyslots < store::kOutingSlots ? r.historyslots : store::kOutingSlots;
    int blocks = r.imageblocks < store::kSlots ? r.imageblocks : store::kSlots;
    for (int k = 0; k < blocks; k++) {
        HORSEBLOCK& h = r.image.horse[k];
        if (workouts)
            filterworkouts(filter, h, t, slots);
        else
            filteroutings(filter, h, t, slots);

        // The window: slots walked until MAX_RACES_CONSIDERED entries count.
        int max = filter.option[kPpMaxRaces], counted = 0, walked = 0;
        while (walked < slots && counted < max) {
            const OUTINGSLOT& s = h.slot[walked++];
            if ((workouts ? s.wonocount : s.nocount) == kCounts) counted++;
        }
        ppstate.windowend[k] = uint8_t(walked);
        if (h.animal.state != kHorseScratched)
            h.animal.state = counted >= filter.option[kPpMinRaces] ? kHorseIn : kHorseFilteredOut;
    }
}

namespace {

struct PPKEY {
    const char* key;
    int byte;
};
// The keys in the order they are tried.
constexpr PPKEY kYesNoKeys[] = {
    {"EXCLUDE_TROUBLE", kPpExcludeTrouble},
    {"EXCLUDE_RACES_FROM_OTHER_TRACKS", kPpOtherTracks},
    {"EXCLUDE_DISTANCES_OTHER_THAN_TODAYS", kPpOtherDistances},
    {"USE_SURFACE_CONDITIONS", kPpUseConditions},
    {"EXCLUDE_TRACK_CONDITION_FAST", 12},
    {"EXCLUDE_TRACK_CONDITION_SLOW", 15},
    {"EXCLUDE_TRACK_CONDITION_MUDDY", 16},
    {"EXCLUDE_TRACK_CONDITION_WETFAST", 13},
    {"EXCLUDE_TRACK_CONDITION_GOOD", 14},
    {"EXCLUDE_TRACK_CONDITION_FIRM", 17},
    {"EXCLUDE_TRACK_CONDITION_YIELDING", 18},
    {"EXCLUDE_TRACK_CONDITION_SOFT", 19},
};
constexpr PPKEY kNumberKeys[] = {
    {"MAX_RACES_CONSIDERED", kPpMaxRaces},
    {"MIN_RACES_CONSIDERED", kPpMinRaces},
    {"NO_RACES_OLDER_THAN_NUMBER_DAYS", kPpMaxAge},
    {"EXCLUDE_HORSE_SHORT_LAYOFF_WITHIN_DAYS", kPpShortLayoff},
    {"OVERRIDE_SHORT_IF_WORKOUTS_OCCURED_RACES", kPpShortWorkouts},
    {"OVERRIDE_SHORT_IF_WORKOUTS_OCCURED_WITHIN_DAYS", kPpShortWorkoutDays},
    {"EXCLUDE_HORSE_LONG_LAYOFF_WITHIN_DAYS", kPpLongLayoff},
    {"OVERRIDE_LONG_IF_WORKOUTS_OCCURED_RACES", kPpLongWorkouts},
    {"OVERRIDE_LONG_IF_WORKOUTS_OCCURED_WITHIN_DAYS", kPpLongWorkoutDays},
};

// The largest value a filter byte holds; larger script values are cut to it.
constexpr double kPpByteMax = 255;

bool isdigitchar(char c) { return c >= '0' && c <= '9'; }

// Sets the byte of the first key of the list found in the text.
template <size_t N>
bool setbykey(const PPKEY (&keys)[N], std::string_view text, uint8_t value) {
    for (const PPKEY& k : keys)
        if (text.find(k.key) != std::string_view::npos) {
            ppstate.current.option[k.byte] = value;
            return true;
        }
    return false;
}

int recognise(std::string_view line) {
    size_t at = line.find("CM_");
    if (at == std::string_view::npos) return 0;
    std::string_view rest = line.substr(at + 3);
    size_t end = rest.find('\n');
    if (end != std::string_view::npos) rest = rest.substr(0, end);
    size_t number = 0;
    while (number < rest.size() && !isdigitchar(rest[number]) && rest[number] != '.') number++;
    if (number == rest.size()) {
        uint8_t value = line.find(" YES") != std::string_view::npos   ? 1
                        : line.find(" DIS") != std::string_view::npos ? 2
                                                                      : 0;
        return setbykey(kYesNoKeys, rest, value) ? 1 : 0;
    }
    // A decimal number from the first digit or point on, truncated.
    std::string text(rest.substr(number));
    double v = std::strtod(text.c_str(), nullptr);
    if (!(v > 0)) v = 0;
    if (v > kPpByteMax) v = kPpByteMax;
    return setbykey(kNumberKeys, rest.substr(0, number), uint8_t(v)) ? 1 : 0;
}

} // namespace

int setppoption(std::string_view line) {
    int rc = recognise(line);
    if (profilechosen()) saveprofile();
    return rc;
}

} // namespace engine
