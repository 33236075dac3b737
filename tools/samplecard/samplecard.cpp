// samplecard FOLDER: writes the demo's sample card into FOLDER under the
// vendor's short names, "AQU0105.DRF" and "AQU0105.XRD": eight races at one
// track, each of 7 to 12 starters with ten past performances and six
// workouts; the first six races have results, the last two are still to be
// run. samplecard --description prints the drfgen description instead.
//
// The card is made from seeded numbers, so it is the same on every run: each
// horse has an ability and a running style, and its past races, workouts and
// today's result follow from them with some noise.
#include "tools/drfgen/drfgen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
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
};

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
    const double winner = basetime(yards) + r.normal() * 0.6 - 0.4;
    const double behind = (finish - 1) * 1.4 + r.uniform(0, 1);
    const double t1 = (yards >= 1760 ? 23.6 : 22.2) + r.normal() * 0.3;
    const double t2 = (yards >= 1760 ? 47.6 : 45.6) + r.normal() * 0.4;
    d += "outing date=\"" + daysbefore(14 + k * 24 + r.below(8)) + "\" track=\"" + kTracks[r.below(6)] +
         "\" race=" + std::to_string(1 + r.below(9)) + " distance=" + std::to_string(yards) +
         " surface=\"" + (turf ? "T" : "D") + "\" condition=\"" + (turf ? "FM" : "FT") +
         "\" fieldsize=" + std::to_string(field) + " post=" + std::to_string(1 + r.below(field)) +
         " start=" + std::to_string(pos[0]) + " call1=" + std::to_string(pos[1]) +
         " call2=" + std::to_string(pos[2]) + " stretch=" + std::to_string(pos[3]) +
         " finish=" + std::to_string(finish) + " odds=" + fixed(1.5 + r.uniform(0, 15)) +
         " weight=" + std::to_string(116 + r.below(8)) +
         " call1behind=" + fixed(pos[1] == 1 ? 0 : (pos[1] - 1) * 1.1, 1) +
         " call2behind=" + fixed(pos[2] == 1 ? 0 : (pos[2] - 1) * 1.2, 1) +
         " stretchbehind=" + fixed(pos[3] == 1 ? 0 : (pos[3] - 1) * 1.3, 1) +
         (finish == 1 ? " finishlead=" + fixed(r.uniform(0.25, 4), 2) : " finishbehind=" + fixed(behind, 2)) +
         " time1=" + fixed(t1) + " time2=" + fixed(t2);
    if (yards >= 1760) {
        const double t3 = 72.0 + r.normal() * 0.5;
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
    d += " final=" + fixed(winner) + " comment=\"" + kComments[r.below(10)] + "\"\n";
}

void workoutline(std::string& d, RNG& r, const HORSE& h, int k) {
    const int furlongs = 3 + r.below(4);
    const double time = furlongs * 12.4 - h.ability * 0.4 + r.normal() * 0.5;
    d += "workout date=\"" + daysbefore(3 + k * 7 + r.below(3)) + "\" track=\"" + kTracks[r.below(4)] +
         "\" distance=" + std::to_string(furlongs * 220) + " time=" + fixed(time) + "\n";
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
             (race % 2 ? "BUM" : "3U") + "\" purse=" + std::to_string(def.purse) + "\n";
        const int n = 7 + r.below(6);
        std::vector<HORSE> horses;
        for (int i = 0; i < n; i++, used++) {
            HORSE h;
            h.name = std::string(kFirst[used % 20]) + " " + kSecond[(used * 7 + used / 20) % 20];
            h.ability = r.normal() * 0.6;
            h.style = r.below(4);
            horses.push_back(h);
            d += "starter post=" + std::to_string(i + 1) + " name=\"" + h.name + "\" program=\"" +
                 std::to_string(i + 1) + "\" jockey=\"" + kJockeys[r.below(10)] + "\" trainer=\"" +
                 kTrainers[r.below(10)] + "\" weight=" + std::to_string(116 + r.below(8)) +
                 " mlodds=" + fixed(1.5 + r.uniform(0, 18)) + " runstyle=\"" + kStyles[h.style] +
                 "\" power=" + fixed(100 + h.ability * 6 + r.normal(), 1) + "\n";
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: samplecard FOLDER | samplecard --description\n");
        return 2;
    }
    const std::string text = description();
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
