// samplecard FOLDER: writes the demo's sample card into FOLDER under the
// vendor's short names, "AQU0105.DRF" and "AQU0105.XRD": eight races at one
// track, each of 7 to 12 starters with ten past performances and six
// workouts; the first six races have results, the last two are still to be
// run. samplecard --description prints the drfgen description instead.
// samplecard --charts FOLDER writes the result charts of the races the
// card's horses ran before (the vendor's first chart layout, one page a
// track and day, "FOLDER/<track>/<track><date>C.HTM"): each such race with
// the card's horse where it finished and invented rivals in the other
// places, so a free-data home can build pars and ratings from them.
//
// The card is made from seeded numbers, so it is the same on every run: each
// horse has an ability and a running style, and its past races, workouts and
// today's result follow from them with some noise.
#include "tools/drfgen/drfgen.h"
#include "tools/pagegen/pagegen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kTrack = "AQU";
constexpr int kYear = 2025, kMonth = 1, kDay = 5;
constexpr int kRaces = 8;
constexpr int kRacesWithResults = 6;
constexpr int kOutings = 10;
constexpr int kWorkouts = 6;

struct RNG {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return n <= 1 ? 0 : int(next() % uint64_t(n)); }
    double uniform(double a, double b) { return a + (b - a) * double(next() >> 11) * 0x1p-53; }
    double normal() { return uniform(-1, 1) + uniform(-1, 1) + uniform(-1, 1); }
};

const char* const kFirst[] = {"Harbor", "Quiet", "Copper", "Northern", "Silver", "Blue", "Golden",
                              "Midnight", "Royal", "Swift", "Misty", "Iron", "Crimson", "Lucky",
                              "Summer", "Winter", "Bold", "Hidden", "Noble", "Dancing"};
const char* const kSecond[] = {"Light", "Meadow", "Trail", "Verse", "Lantern", "Ridge", "Harvest",
                               "Comet", "Falcon", "Tide", "Promise", "Legend", "Echo", "Spirit",
                               "Banner", "Arrow", "Crown", "Voyage", "Thunder", "Whisper"};
const char* const kJockeys[] = {"Vance Mara", "Keller Ines", "Lund Oskar", "Okafor Ben", "Dunne Petra",
                                "Brandt Lena", "Castro Luis", "Moreau Jules", "Ortiz Ana", "Pike Sam"};
const char* const kTrainers[] = {"Holt Dorian", "Abbot Rufus", "Marsh Tilda", "Reyes Clara", "Sato Hiro",
                                 "Quill Amos", "Novak Ida", "Frost Elias", "Baird Nora", "Lowe Cyrus"};
const char* const kTracks[] = {"AQU", "AQU", "AQU", "BEL", "SAR", "PRX"};
// The age and sex condition as the vendor writes it: the age letter (B: 3
// year olds), U (and up), the sex letter (M: fillies and mares, N: none).
constexpr const char* kMaresAndUp = "BUM";
constexpr const char* kOpenAndUp = "BUN";
const char* const kStyles[] = {"E  ", "E/P", "P  ", "S  "};
const char* const kComments[] = {"Set pace; drew off", "Chased; bumped late", "Rallied 4w",
                                 "Trailed; passed tired", "Stalked; led 1/8", "Steadied early",
                                 "Vied inside; weakened", "Wide trip; no rally", "Closed gap", "Even trip"};

struct RACEDEF {
    int yards;
    const char* surface;
    const char* type;
    int purse;
};
const RACEDEF kCard[kRaces] = {
    {1320, "D", "C", 25000}, {1430, "D", "M", 62000}, {1760, "T", "A", 72000}, {1320, "D", "C", 30000},
    {1540, "D", "S", 80000}, {1870, "T", "A", 85000}, {1760, "D", "N", 150000}, {1430, "D", "C", 40000},
};

// The civil date `days` before the card, as YYYYMMDD.
std::string daysbefore(int days) {
    static const int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = kYear, m = kMonth, d = kDay - days;
    while (d < 1) {
        if (--m < 1) m = 12, y--;
        d += kLength[m - 1] + (m == 2 && y % 4 == 0 ? 1 : 0);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
    return text;
}

std::string fixed(double v, int decimals = 2) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// The time a horse of average ability runs over the distance, in seconds.
double basetime(int yards) { return yards / 18.2 - 2.0; }

struct HORSE {
    std::string name;
    double ability;
    int style;  // 0 early .. 3 closer
    const char* type;  // the race type of its race on the card
};

// One past race of a card horse, as its past-performance line gives it.
struct PAST {
    std::string name, date, track, comment, type;
    int race, yards, field, finish, weight, pos[5];
    bool turf;
    double odds, behind, lead, winner, t1, t2, t3;
};
std::vector<PAST> pastraces;

// The race type of past race k of a horse: mostly the type of its race on
// the card (a horse runs at its level), else any. Drawn from numbers of its
// own, so the card's other numbers stay as they were.
const char* pasttype(const HORSE& h, int k) {
    static const char* const kTypes[] = {"C", "M", "S", "A", "N"};
    uint64_t seed = uint64_t(k) + 1;
    for (char c : h.name) seed = seed * 131 + uint8_t(c);
    RNG r{seed};
    return r.below(10) < 6 ? h.type : kTypes[r.below(5)];
}

// Seconds a winner of a race of `type` runs faster than one of a claiming
// race: the better the class, the faster the race.
double classbonus(const std::string& type) {
    return type == "N" ? 1.5 : type == "A" ? 1.0 : type == "S" ? 0.5 : type == "M" ? -0.3 : 0.0;
}

// Running positions at the calls of a field of n for a horse that finishes at
// `finish`, by its style.
void positions(RNG& r, int n, int finish, int style, int (&pos)[5]) {
    const int early = std::clamp(1 + style * (n - 1) / 3 + r.below(3) - 1, 1, n);
    for (int c = 0; c < 5; c++) {
        const double t = c / 4.0;
        pos[c] = std::clamp(int(std::lround(early * (1 - t) + finish * t)), 1, n);
    }
}

void outingline(std::string& d, RNG& r, const HORSE& h, int k) {
    static const int kDistances[] = {1320, 1430, 1540, 1760, 1870};
    const int yards = kDistances[r.below(5)];
    const bool turf = yards >= 1760 && r.below(3) == 0;
    const int field = 6 + r.below(7);
    const double strength = h.ability + r.normal() * 0.5;
    const int finish = std::clamp(int(std::lround((field + 1) / 2.0 - strength * field / 4.0)), 1, field);
    int pos[5];
    positions(r, field, finish, h.style, pos);
    const char* type = pasttype(h, k);
    const double winner = basetime(yards) + r.normal() * 0.6 - 0.4 - classbonus(type);
    const double behind = (finish - 1) * 1.4 + r.uniform(0, 1);
    const double t1 = (yards >= 1760 ? 23.6 : 22.2) + r.normal() * 0.3;
    const double t2 = (yards >= 1760 ? 47.6 : 45.6) + r.normal() * 0.4;
    // The draws in the order the card has always been made with.
    PAST past;
    past.lead = finish == 1 ? r.uniform(0.25, 4) : 0;
    past.weight = 116 + r.below(8);
    past.odds = 1.5 + r.uniform(0, 15);
    const int post = 1 + r.below(field);
    past.race = 1 + r.below(9);
    past.track = kTracks[r.below(6)];
    past.date = daysbefore(14 + k * 24 + r.below(8));
    past.type = type;
    d += "outing date=\"" + past.date + "\" track=\"" + past.track +
         "\" race=" + std::to_string(past.race) + " type=\"" + past.type + "\" distance=" + std::to_string(yards) +
         " surface=\"" + (turf ? "T" : "D") + "\" condition=\"" + (turf ? "FM" : "FT") +
         "\" fieldsize=" + std::to_string(field) + " post=" + std::to_string(post) +
         " start=" + std::to_string(pos[0]) + " call1=" + std::to_string(pos[1]) +
         " call2=" + std::to_string(pos[2]) + " stretch=" + std::to_string(pos[3]) +
         " finish=" + std::to_string(finish);
    d += " odds=" + fixed(past.odds) + " weight=" + std::to_string(past.weight) +
         " call1behind=" + fixed(pos[1] == 1 ? 0 : (pos[1] - 1) * 1.1, 1) +
         " call2behind=" + fixed(pos[2] == 1 ? 0 : (pos[2] - 1) * 1.2, 1) +
         " stretchbehind=" + fixed(pos[3] == 1 ? 0 : (pos[3] - 1) * 1.3, 1);
    d += finish == 1 ? " finishlead=" + fixed(past.lead, 2) : " finishbehind=" + fixed(behind, 2);
    d += " time1=" + fixed(t1) + " time2=" + fixed(t2);
    past.t3 = 0;
    if (yards >= 1760) {
        const double t3 = 72.0 + r.normal() * 0.5;
        past.t3 = t3;
        d += " time3=" + fixed(t3) + " frac0=" + fixed(t1) + " frac2=" + fixed(t2) + " frac4=" + fixed(t3);
    } else {
        d += " frac0=" + fixed(t1) + " frac2=" + fixed(t2);
    }
    // The vendor's figures of the race: pace at the first and second calls
    // and late pace, speed ratings and the track variant.
    const double form = h.ability * 8 + r.normal() * 3;
    const int early = int(std::lround(88 + form + (1.5 - h.style) * 4));
    const int late = int(std::lround(84 + form - (1.5 - h.style) * 4));
    const int speed = int(std::lround(82 + form - behind));
    d += " f766=" + std::to_string(early) + " f776=" + std::to_string(early - 2 + r.below(5)) +
         " f786=" + std::to_string(early - 3 + r.below(5)) + " f816=" + std::to_string(late) +
         " f846=" + std::to_string(speed) + " f856=" + std::to_string(speed - 4 + r.below(5)) +
         " f866=" + std::to_string(12 + r.below(12));
    past.comment = kComments[r.below(10)];
    d += " final=" + fixed(winner) + " comment=\"" + past.comment + "\"\n";
    past.name = h.name;
    past.yards = yards;
    past.turf = turf;
    past.field = field;
    past.finish = finish;
    std::copy(std::begin(pos), std::end(pos), past.pos);
    past.behind = finish == 1 ? 0 : behind;
    past.winner = winner;
    past.t1 = t1;
    past.t2 = t2;
    pastraces.push_back(past);
}

void workoutline(std::string& d, RNG& r, const HORSE& h, int k) {
    const int furlongs = 3 + r.below(4);
    const double time = furlongs * 12.4 - h.ability * 0.4 + r.normal() * 0.5;
    d += "workout date=\"" + daysbefore(3 + k * 7 + r.below(3)) + "\" track=\"" + kTracks[r.below(4)] +
         "\" distance=" + std::to_string(furlongs * 220) + " time=" + fixed(time) + "\n";
}

// The record of a jockey or trainer as the vendor's card carries it with
// each starter: starts, wins, places and shows at the meet, this year and
// last year, and a return figure for each year. The fields of each set.
struct RECORDFIELDS {
    int meet, thisyear, thisreturn, lastyear, lastreturn;
    int meetmost, thisyearmost, lastyearmost;  // the busiest person's starts
};
constexpr RECORDFIELDS kJockeyRecord = {35, 1157, 1161, 1162, 1166, 260, 30, 1300};
constexpr RECORDFIELDS kTrainerRecord = {29, 1147, 1151, 1152, 1156, 70, 12, 600};

// " fN=..." settings of a person's record: the same for the person on
// every line, from numbers of the person's own (so the card's other numbers
// stay as they were). The card runs on January 5: this year's counts are
// those of the first days of racing.
std::string personrecord(const std::string& person, const RECORDFIELDS& f) {
    uint64_t seed = 0x7A11;
    for (char c : person) seed = seed * 131 + uint8_t(c);
    RNG r{seed};
    const double skill = r.uniform(0, 1);                 // how good
    const double busy = 0.3 + 0.7 * r.uniform(0, 1);      // how many rides
    const double winshare = 0.06 + 0.18 * skill;
    std::string d;
    auto counts = [&](int field, int most) {
        const int starts = std::max(1, int(std::lround(most * busy * r.uniform(0.85, 1.0))));
        const int wins = int(std::lround(starts * winshare * r.uniform(0.7, 1.3)));
        const int places = int(std::lround(starts * (0.10 + 0.08 * skill) * r.uniform(0.7, 1.3)));
        const int shows = int(std::lround(starts * (0.10 + 0.05 * skill) * r.uniform(0.7, 1.3)));
        const int in = std::min(starts, wins);
        const int placed = std::min(starts - in, places);
        const int showed = std::min(starts - in - placed, shows);
        const int values[4] = {starts, in, placed, showed};
        for (int k = 0; k < 4; k++) d += " f" + std::to_string(field + k) + "=" + std::to_string(values[k]);
    };
    // The return on a $2 stake, as the vendor gives it: -2.00 for nothing
    // back, a loss for most.
    auto back = [&](int field) { d += " f" + std::to_string(field) + "=" + fixed(-1.6 + 1.8 * skill + r.normal() * 0.15); };
    counts(f.meet, f.meetmost);
    counts(f.thisyear, f.thisyearmost);
    back(f.thisreturn);
    counts(f.lastyear, f.lastyearmost);
    back(f.lastreturn);
    return d;
}

std::string description() {
    RNG r{20250105};
    std::string d = "# The demo's sample card (written by samplecard).\n";
    int used = 0;
    for (int race = 1; race <= kRaces; race++) {
        const RACEDEF& def = kCard[race - 1];
        d += "race track=\"" + std::string(kTrack) + "\" date=\"" + daysbefore(0) +
             "\" number=" + std::to_string(race) + " distance=" + std::to_string(def.yards) +
             " surface=\"" + def.surface + "\" type=\"" + def.type + "\" agesex=\"" +
             (race % 2 ? kMaresAndUp : kOpenAndUp) + "\" purse=" + std::to_string(def.purse) + "\n";
        const int n = 7 + r.below(6);
        std::vector<HORSE> horses;
        for (int i = 0; i < n; i++, used++) {
            HORSE h;
            h.name = std::string(kFirst[used % 20]) + " " + kSecond[(used * 7 + used / 20) % 20];
            h.ability = r.normal() * 0.6;
            h.style = r.below(4);
            h.type = def.type;
            horses.push_back(h);
            const char* jockey = kJockeys[r.below(10)];
            const char* trainer = kTrainers[r.below(10)];
            d += "starter post=" + std::to_string(i + 1) + " name=\"" + h.name + "\" program=\"" +
                 std::to_string(i + 1) + "\" jockey=\"" + jockey + "\" trainer=\"" + trainer +
                 "\" weight=" + std::to_string(116 + r.below(8)) + " mlodds=" + fixed(1.5 + r.uniform(0, 18)) +
                 " runstyle=\"" + kStyles[h.style] + "\" power=" + fixed(100 + h.ability * 6 + r.normal(), 1) +
                 personrecord(jockey, kJockeyRecord) + personrecord(trainer, kTrainerRecord) + "\n";
            for (int k = 0; k < kOutings; k++) outingline(d, r, h, k);
            for (int k = 0; k < kWorkouts; k++) workoutline(d, r, h, k);
        }
        if (race > kRacesWithResults) continue;
        // Today's result: ability with noise decides the order.
        std::vector<std::pair<double, int>> order;
        for (int i = 0; i < n; i++) order.push_back({horses[size_t(i)].ability + r.normal() * 0.5, i});
        std::sort(order.rbegin(), order.rend());
        const double final = basetime(def.yards) + r.normal() * 0.5;
        for (int place = 0; place < n; place++) {
            const int i = order[size_t(place)].second;
            std::string name = horses[size_t(i)].name;
            for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
            d += "result name=\"" + name + "\" program=\"" + std::to_string(i + 1) +
                 "\" odds=" + fixed(1.2 + r.uniform(0, 20));
            if (place == 0)
                d += " finaltime=" + fixed(final) + " win=" + fixed(4 + r.uniform(0, 20)) +
                     " wager1=\"EXACTA\" payoff1=" + fixed(20 + r.uniform(0, 150)) +
                     " wager2=\"TRIFECTA\" payoff2=" + fixed(80 + r.uniform(0, 900)) +
                     " wager3=\"SUPERFECTA\" payoff3=" + fixed(300 + r.uniform(0, 5000));
            if (place <= 1) d += " place=" + fixed(3 + r.uniform(0, 8));
            if (place <= 2) d += " show=" + fixed(2.4 + r.uniform(0, 5));
            d += "\n";
        }
    }
    return d;
}

bool writefile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return bool(out);
}

// ---- Result charts of the past races ---------------------------------------------------

const char* const kRivalFirst[] = {"Amber", "Cedar", "Dusty", "Easy", "Frosty", "Gentle", "Hazy",
                                   "Ivory", "Jolly", "Kindly", "Lofty", "Mellow", "Nimble", "Olive"};
const char* const kRivalSecond[] = {"Ranger", "Sailor", "Tinker", "Pilot", "Rambler", "Drifter",
                                    "Scholar", "Rover", "Jester", "Wander", "Minstrel", "Skipper"};

std::string distancewords(int yards) {
    switch (yards) {
    case 1320: return "SIX FURLONGS";
    case 1430: return "SIX AND ONE HALF FURLONGS";
    case 1540: return "SEVEN FURLONGS";
    case 1760: return "ONE MILE";
    default: return "ONE MILE AND ONE SIXTEENTH";
    }
}

// The conditions and purse of a race of type `type`.
std::string conditions(const PAST& p, int& purse) {
    std::string kind;
    if (p.type == "C") kind = "CLAIMING", purse = 25000;
    else if (p.type == "M") kind = "MAIDEN CLAIMING", purse = 30000;
    else if (p.type == "S") kind = "MAIDEN SPECIAL WEIGHT", purse = 70000;
    else if (p.type == "A") kind = "ALLOWANCE", purse = 72000;
    else kind = "STAKES", purse = 125000;
    return distancewords(p.yards) + " ON THE " + (p.turf ? "TURF" : "DIRT") + ". " + kind +
           ". FOR THREE YEAR OLDS AND UPWARD.";
}

// Seconds as a chart prints them: "58.90", "1:11.80".
std::string charttime(double t) {
    if (t < 60) return fixed(t);
    const int minutes = int(t / 60);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%05.2f", minutes, t - minutes * 60);
    return text;
}

// A margin in lengths as a chart prints it, to the quarter: "1 1/4", "nk".
std::string margin(double lengths) {
    const int quarters = int(std::lround(lengths * 4));
    if (quarters <= 0) return "nose";
    if (quarters == 1) return "nk";
    const int whole = quarters / 4, rest = quarters % 4;
    static const char* const kRest[] = {"", "1/4", "1/2", "3/4"};
    if (whole == 0) return kRest[rest];
    return std::to_string(whole) + (rest ? std::string(" ") + kRest[rest] : "");
}

// The leader's time at `at` yards of a race of `yards` won in `final`
// seconds: the early furlongs run a little faster.
double leadertime(double final, int at, int yards) { return final * std::pow(double(at) / yards, 1.06); }

// One race of a chart page: the card horse where it finished, rivals in the
// other places, every margin the same per call (as the past line's lengths
// behind are), the fractions from the line and the winner's time.
std::string chartrace(const PAST& p, int number, int& rivals) {
    int purse = 0;
    const std::string cond = conditions(p, purse);
    const bool route = p.yards >= 1760;
    // The line's own fractions at 2 and 4 furlongs (and 6 in a route), the
    // others from the winner's time.
    std::string fractions = fixed(p.t1) + ", " + fixed(p.t2) + ", ";
    if (route) fractions += charttime(p.t3);
    else fractions += charttime(leadertime(p.winner, p.yards == 1320 ? 1100 : 1320, p.yards));
    if (p.yards == 1870) fractions += ", " + charttime(leadertime(p.winner, 1760, p.yards));
    std::string d = "race number=" + std::to_string(number) + " conditions=\"" + cond +
                    "\" purse=" + std::to_string(purse) + " wagertypes=\"$1 Exacta\" fractions=\"" +
                    fractions + "\" final=\"" + charttime(p.winner) + "\" weather=\"Clear\" track=\"" +
                    (p.turf ? "Firm" : "Fast") + "\"" + (route ? " calls=\"1/4,1/2,3/4,Str\"" : "") + "\n";
    const int n = p.field;
    // Running positions of every starter at start, the calls and the finish:
    // the card horse's from its line, the rivals in order in the places left.
    const int calls = route ? 4 : 3;
    const int kHorse = 0;
    std::vector<std::vector<int>> at(size_t(n), std::vector<int>(size_t(calls + 2)));
    for (int c = 0; c < calls + 2; c++) {
        int mine;
        if (c == 0) mine = p.pos[0];
        else if (c == calls + 1) mine = p.finish;
        else if (c == calls) mine = p.pos[3];  // stretch
        else mine = p.pos[std::min(c, 2)];
        at[kHorse][size_t(c)] = mine;
        int place = 1;
        for (int i = 1; i < n; i++, place++) {
            if (place == mine) place++;
            at[size_t(i)][size_t(c)] = place;
        }
    }
    const double perplace[] = {1.0, 1.1, 1.2, 1.2, 1.3, 1.4};
    const double finishper = p.finish == 1 ? 1.4 : p.behind / (p.finish - 1);
    for (int i = 0; i < n; i++) {
        std::string name;
        if (i == kHorse) {
            name = p.name;
        } else {
            name = std::string(kRivalFirst[rivals % 14]) + " " + kRivalSecond[(rivals / 14 + rivals) % 12];
            rivals++;
        }
        auto cell = [&](int c, double per) {
            const int place = at[size_t(i)][size_t(c)];
            return place == n ? std::to_string(place) : std::to_string(place) + "^" + margin(per);
        };
        std::string callcells;
        for (int c = 1; c <= calls; c++)
            callcells += (c > 1 ? "," : "") + cell(c, perplace[std::min(c, 5)]);
        const int finish = at[size_t(i)][size_t(calls + 1)];
        const double lead = finish == 1 && p.finish == 1 ? p.lead : finishper;
        const double time = p.winner + (finish - 1) * finishper * 0.2;
        d += "starter program=" + std::to_string(i + 1) + " post=" + std::to_string(i + 1) + " name=\"" + name +
             "\" age=4 sex=G med=L weight=" + std::to_string(i == kHorse ? p.weight : 118 + i % 5) +
             " start=" + std::to_string(at[size_t(i)][0]) + " calls=\"" + callcells + "\" finish=\"" +
             (finish == n ? std::to_string(finish) : std::to_string(finish) + "^" + margin(lead)) +
             "\" time=" + fixed(time) + " jockey=\"" + kJockeys[(i + number) % 10] + "\" odds=" +
             fixed(i == kHorse ? p.odds : 2.0 + (i * 37 % 17)) + " trainer=\"" + kTrainers[(i * 3 + number) % 10] +
             "\" comment=\"" + (i == kHorse ? p.comment : "Even trip") + ".\"\n";
    }
    // The first three home and their pays.
    std::vector<int> byfinish(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) byfinish[size_t(at[size_t(i)][size_t(calls + 1)] - 1)] = i;
    d += "payoff program=" + std::to_string(byfinish[0] + 1) + " win=6.20 place=3.40 show=2.60\n";
    d += "payoff program=" + std::to_string(byfinish[1] + 1) + " place=4.00 show=2.80\n";
    d += "payoff program=" + std::to_string(byfinish[2] + 1) + " show=3.20\n";
    d += "wager type=\"$1 Exacta\" combo=\"" + std::to_string(byfinish[0] + 1) + "-" +
         std::to_string(byfinish[1] + 1) + "\" payoff=18.40\n";
    return d;
}

// The pages, one a track and day; false with the reason in error.
bool writecharts(const std::string& folder, std::string& error, int& pages, int& races) {
    std::map<std::pair<std::string, std::string>, std::vector<const PAST*>> days;
    for (const PAST& p : pastraces) days[{p.track, p.date}].push_back(&p);
    int rivals = 0;
    for (auto& [day, list] : days) {
        std::string d = "page track=" + day.first + " date=" + day.second + "\n";
        std::vector<bool> taken(13, false);
        for (const PAST* p : list) {
            // Two horses of the card in "the same" race of one day each get a
            // race of their own: the next free number.
            int number = p->race;
            while (number < 12 && taken[size_t(number)]) number++;
            if (taken[size_t(number)]) continue;
            taken[size_t(number)] = true;
            d += chartrace(*p, number, rivals);
            races++;
        }
        pagegen::PAGEFILE page;
        if (!pagegen::generate(d, page, error)) return false;
        const std::string dir = folder + "/" + day.first;
        std::filesystem::create_directories(dir);
        if (!writefile(dir + "/" + page.name, page.bytes)) {
            error = "cannot write " + dir + "/" + page.name;
            return false;
        }
        pages++;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: samplecard FOLDER | samplecard --description | samplecard --charts FOLDER\n");
        return 2;
    }
    const std::string text = description();
    if (argc == 3 && !std::strcmp(argv[1], "--charts")) {
        std::string error;
        int pages = 0, races = 0;
        if (!writecharts(argv[2], error, pages, races)) {
            std::fprintf(stderr, "samplecard: %s\n", error.c_str());
            return 1;
        }
        std::printf("%d result charts of %d past races in %s\n", pages, races, argv[2]);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: samplecard FOLDER | samplecard --description | samplecard --charts FOLDER\n");
        return 2;
    }
    if (!std::strcmp(argv[1], "--description")) {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    drfgen::DRFFILES files;
    std::string error;
    if (!drfgen::generate(text, files, error)) {
        std::fprintf(stderr, "samplecard: %s\n", error.c_str());
        return 1;
    }
    char base[16];
    std::snprintf(base, sizeof base, "%s%02d%02d", kTrack, kMonth, kDay);
    const std::string stem = std::string(argv[1]) + "/" + base;
    if (!writefile(stem + ".DRF", files.drf) || !writefile(stem + ".XRD", files.xrd)) {
        std::fprintf(stderr, "samplecard: cannot write %s.DRF and .XRD\n", stem.c_str());
        return 1;
    }
    std::printf("%s.DRF and %s.XRD: %d races at %s\n", stem.c_str(), stem.c_str(), kRaces, kTrack);
    return 0;
}
