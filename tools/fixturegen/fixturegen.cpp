// The synthetic database: a day-by-day simulation of cards at a few tracks.
// Every horse of a pool has a fixed ability and running style; the starters
// of a race are taken from the pool in turn, so each horse runs every few
// weeks at whichever track and distance comes up. A race's outcome follows
// from the horses' abilities with seeded noise; its outings, workouts and
// the calculated data are all made from the same numbers.
#include "tools/fixturegen/fixturegen.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/calcdata.h"
#include "engine/pacefps.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/reftables.h"
#include "store/tracklist.h"

namespace fixturegen {

namespace {

using store::kMissingByte;
using store::kMissingF;
using store::kMissingU16;

// ---- Seeded numbers -------------------------------------------------------------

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
};

uint64_t hash64(uint64_t x) {
    RNG r{x * 0x2545F4914F6CDD1Dull + 17};
    return r.next();
}

// ---- Names --------------------------------------------------------------------

const char* const kWordsA[] = {
    "SEA",    "STORM",  "GOLD",   "SILVER", "QUIET",  "RAPID",  "NOBLE",  "WILD",
    "LUCKY",  "IRON",   "COPPER", "MIDNIGHT", "SUMMER", "WINTER", "NORTH", "SOUTHERN",
    "ROYAL",  "DANCING", "FLYING", "HIDDEN", "BRAVE",  "CLEVER", "SWIFT",  "DUSTY",
    "RED",    "BLUE",   "MISTY",  "SUNNY",  "HIGH",   "LONG",   "BOLD",   "DARK",
    "BRIGHT", "LITTLE", "GRAND",  "SECRET", "SILENT", "GOLDEN", "STEEL",  "CRIMSON"};
const char* const kWordsB[] = {
    "BEACON", "ADMIRAL", "ARROW",  "RIVER",  "CROWN",  "DANCER", "KNIGHT", "LEGEND",
    "PRINCE",  "QUEEN",   "RUNNER", "SPIRIT", "THUNDER", "VALLEY", "WIND",  "STAR",
    "MOON",    "SUN",     "FLAME",  "HAWK",   "EAGLE",  "FALCON", "TIGER",  "BANDIT",
    "CHARM",   "DREAM",   "EMPIRE", "FORTUNE", "GLORY", "HARBOR", "ISLAND", "JEWEL",
    "LAGOON",  "MEADOW",  "OCEAN",  "PARADE", "RANGER", "SHADOW", "TEMPEST", "VOYAGE"};
constexpr int kNA = int(std::size(kWordsA)), kNB = int(std::size(kWordsB));
const char* const kPeople[] = {"ABBOTT", "BRANNIGAN", "CORLISS", "DELACROIX", "ELDRIDGE", "FENWICK",
                               "GALLOWAY", "HOLLISTER", "IVERSEN", "JARDINE", "KESTREL",
                               "LANGLEY", "MARCHETTI", "NORCROSS", "OAKHURST", "PEMBERTON", "QUAYLE",
                               "RADCLIFFE", "STANWOOD", "THACKERAY", "UPSHAW", "VARGAS", "WHITLOCK"};
constexpr int kNP = int(std::size(kPeople));

std::string basename(int i) {
    std::string n = kWordsA[i % kNA];
    n.append(" ").append(kWordsB[(i / kNA) % kNB]);
    int round = i / (kNA * kNB);
    if (round) n.append(" ").append(std::to_string(round + 1));
    return n;
}

std::string personname(int i) {
    std::string n(1, char('A' + i % 26));
    return n + " " + kPeople[(i / 26) % kNP];
}

// ---- Races --------------------------------------------------------------------

constexpr int kMostRunners = 14;  // the largest field a spec may ask for
// The smallest field a spec may ask for: a race may lose one runner to a
// scratch and must keep one.
constexpr int kFewestRunners = 2;
constexpr int kMaxCalls = 4;      // timed calls of a race; the last is the finish
constexpr double kFeetPerLength = 8.5;

// Distances as a season's cards give them, in yards, each with its weight.
struct DISTANCE {
    int16_t yards;
    int weight;
};
const DISTANCE kDirtDistances[] = {{1100, 2}, {1210, 3}, {1320, 6}, {1430, 2},
                                   {1540, 3}, {1760, 3}, {1870, 4}, {1980, 2}};
const DISTANCE kTurfDistances[] = {{1100, 2}, {1650, 2}, {1760, 3}, {1870, 3}, {1980, 1}};
const char* const kTypes[] = {"M", "M", "C", "C", "C", "C", "A", "A", "A", "N",
                              "S", "CO", "T", "R", "G3", "G2", "G1"};

// Track conditions of a day with their weights, and what each takes off the
// speeds (feet per second).
struct CONDITION {
    const char* code;
    int weight;
    double slower;
};
const CONDITION kDirtConditions[] = {
    {"FT", 74, 0.0}, {"GD", 8, 0.3}, {"SY", 8, 0.4}, {"MY", 6, 0.6}, {"WF", 4, 0.2}};
const CONDITION kTurfConditions[] = {{"FM", 82, 0.0}, {"GD", 12, 0.3}, {"YL", 6, 0.7}};

template <typename T, size_t N> const T& weighted(const T (&table)[N], uint64_t draw) {
    int total = 0;
    for (const T& e : table) total += e.weight;
    int w = int(draw % uint64_t(total));
    for (const T& e : table) {
        if (w < e.weight) return e;
        w -= e.weight;
    }
    return table[0];
}

// The condition of a track's dirt or turf course on a day of the run (0 the
// first): one for every race of the card run on it.
const CONDITION& conditionof(uint64_t seed, int trackrow, int64_t day, bool turf) {
    uint64_t x = hash64((seed * 977 + uint64_t(trackrow)) * 100003 + uint64_t(day) * 2 + turf);
    return turf ? weighted(kTurfConditions, x) : weighted(kDirtConditions, x);
}

// The points of call of a race, in feet from the start, as a chart times
// them: two or three calls, then the finish at the race length. The call
// before the finish is the stretch call.
int callsof(int yards, uint16_t feet[kMaxCalls]) {
    const int racefeet = yards * 3;
    int n = 0;
    if (yards >= 2200) {
        for (int f : {2640, 3960, 5280}) feet[n++] = uint16_t(f);
    } else if (yards > 1320) {
        for (int f : {1320, 2640, 3960}) feet[n++] = uint16_t(f);
    } else {
        for (int f : {1320, 2640, 3300})
            if (f < racefeet) feet[n++] = uint16_t(f);
    }
    feet[n++] = uint16_t(racefeet);
    return n;
}

// A chart's margin: a nose, a head, a neck, then quarters of a length (half
// lengths beyond ten).
double chartmargin(double lengths) {
    if (lengths < 0.075) return 0.05;
    if (lengths < 0.175) return 0.1;
    if (lengths < 0.375) return 0.25;
    if (lengths < 10) return std::round(lengths * 4) / 4;
    return std::round(lengths * 2) / 2;
}

double hundredths(double seconds) { return std::round(seconds * 100) / 100; }

struct HORSE {
    std::string name;
    char ident[6];
    double ability;  // feet per second above the field's mean speed
    double early;    // running style: -1 closer .. 1 front runner
};

struct RUNNER {
    int slot;       // slot in the race
    int horse;
    double speed;              // over the whole race, feet per second
    double t[kMaxCalls];       // own time at each call
    double v[kMaxCalls];       // own speed over the segment to each call
    int pos[kMaxCalls];        // running position at each call
    double margin[kMaxCalls];  // lengths ahead of the next horse at each call
    double behind[kMaxCalls];  // lengths behind the leader at each call
    int start;                 // position at the start
    double odds;
};

// The calls of one race: their distances and the leader's time at each.
struct CALLS {
    int n = 0;
    int racefeet = 0;
    uint16_t feet[kMaxCalls] = {};
    double leader[kMaxCalls] = {};  // in hundredths, as the chart gives them
};

// Running statistics of one value.
struct ACC {
    double sum = 0, sumsq = 0;
    int n = 0;
    void add(double v) { sum += v, sumsq += v * v, n++; }
    float mean() const { return n ? float(sum / n) : 0.0f; }
    float sd() const {
        if (n < 1) return 0;
        double m = sum / n, v = sumsq / n - m * m;
        return v > 1e-9 ? float(std::sqrt(v)) : 0.0f;
    }
};
int16_t clamp16(int n) { return int16_t(std::min(n, 32767)); }

// What the calculated data learn from one track and signed distance.
struct ROWACC {
    ACC values[engine::kFinishGroups][engine::kParValues];
    ACC rating[engine::kFinishGroups][engine::kTypeGroups];
    ACC eff[engine::kTypeGroups][engine::kEffColumns];
    int dist[engine::kDistColumns][engine::kDistBuckets] = {};
    int distcount[engine::kDistColumns] = {};
};

struct TRACKACC {
    std::map<int, ROWACC> rows;  // by signed distance, ascending
    ACC purse;
    double maxpurse = 0, minpurse = 9999999;
    ACC tsi[engine::kTsiBuckets][2][engine::kTsiSlots];  // [bucket][dirt, other][slot]
};

class GENERATOR {
public:
    GENERATOR(const FIXTURESPEC& s, FIXTURESUMMARY& sum) : spec(s), summary(sum), rng{s.seed} {}
    bool run(std::string& error);

private:
    const FIXTURESPEC& spec;
    FIXTURESUMMARY& summary;
    RNG rng;
    std::vector<HORSE> horses;
    std::vector<int> trackrows;
    int nexthorse = 0;
    int64_t firstday = 0;  // the day of the first cards
    std::map<int, TRACKACC> acc;  // by track row
    store::RACE race;
    store::OUTING outing;
    store::WORKOUT workout;
    int64_t failedwrites = 0;  // the store's count of refused writes when the run began

    double gauss();
    // Why a record could not be stored: the record, and the disk's word for
    // a write it refused (a full disk).
    std::string storefailure(const char* what, const char* key) const;
    void makehorses(int pool);
    bool makerace(int trackrow, const char* date, int64_t day, int number, std::string& error);
    // The races of a track's card on a day of the run.
    int cardof(int trackrow, int64_t day) const {
        return spec.racespercard - 1 +
               int(hash64((spec.seed * 7919 + uint64_t(trackrow)) * 65537 + uint64_t(day - firstday)) % 3);
    }
    void runrace(std::vector<RUNNER>& runners, CALLS& calls, double shape);
    void makeouting(const RUNNER& r, const CALLS& calls, int nrunners, const CONDITION& going);
    bool makeworkouts(const HORSE& horse, int64_t day, const char* code, const CONDITION& going,
                      std::string& error);
    void learn(int trackrow, const store::OUTING& o, int finish);
    void writecalcdata();
};

std::string GENERATOR::storefailure(const char* what, const char* key) const {
    std::string text = std::string("cannot store ") + what + " " + key;
    if (store::keyrec.failedwrites > failedwrites) text += ": " + platform::lastErrorText();
    return text;
}

// A normal deviate (Box-Muller).
double GENERATOR::gauss() {
    const double u = rng.uniform(1e-12, 1.0), w = rng.uniform(0.0, 1.0);
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * w);
}

void GENERATOR::makehorses(int pool) {
    horses.resize(size_t(pool));
    for (int i = 0; i < pool; i++) {
        HORSE& h = horses[size_t(i)];
        h.name = basename(i);
        uint64_t x = hash64(spec.seed * 1000003 + uint64_t(i));
        const char* digits = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        for (int k = 0; k < 5; k++) h.ident[k] = digits[(x >> (5 * k)) & 31];
        h.ident[5] = 0;
        h.ability = double(x % 3001) / 1000.0 - 1.5;
        h.early = double((x >> 20) % 2001) / 1000.0 - 1.0;
    }
    // Namesakes: half a pool apart, so the two never run on one day.
    for (int i = 5; i < pool / 2; i += 97) {
        horses[size_t(i + pool / 2)].name = horses[size_t(i)].name;
    }
}

uint8_t pctbyte(double z) {
    double p = 50 + z * 30;
    return uint8_t(std::clamp(p, 0.0, 99.0));
}

// The mean speed of a field over a race (feet per second): slower as the
// distance grows, turf routes a little quicker than dirt ones, an off track
// slower.
double basespeed(int yards, bool turf, const CONDITION& going) {
    return 55.3 - 3.3 * (yards - 1100) / 1000.0 + (turf && yards >= 1650 ? 0.5 : 0) - going.slower;
}

// Each runner's times at the calls, from its speed over the race and its
// running style, then the positions, margins and lengths behind at each call
// as the chart gives them and the leader's times there.
void GENERATOR::runrace(std::vector<RUNNER>& runners, CALLS& calls, double shape) {
    const int n = calls.n;
    for (RUNNER& r : runners) {
        const HORSE& horse = horses[size_t(r.horse)];
        // Quick early and tiring late, more so for a front runner and in a
        // sprint; a closer saves its speed for the end.
        const double style = 0.06 * horse.early + rng.uniform(-0.02, 0.02);
        double raw[kMaxCalls], total = 0;
        int from = 0;
        for (int k = 0; k < n; k++) {
            const double mid = (from + calls.feet[k]) / 2.0 / calls.racefeet;
            raw[k] = (1 + shape * (0.5 - mid)) * (1 + style * (0.5 - mid));
            total += (calls.feet[k] - from) / raw[k];
            from = calls.feet[k];
        }
        const double scale = total * r.speed / calls.racefeet;
        double t = 0;
        from = 0;
        for (int k = 0; k < n; k++) {
            r.v[k] = raw[k] * scale;
            t += (calls.feet[k] - from) / r.v[k];
            r.t[k] = t;
            from = calls.feet[k];
        }
    }
    std::vector<int> order(runners.size());
    for (int k = 0; k < n; k++) {
        for (size_t i = 0; i < order.size(); i++) order[i] = int(i);
        std::sort(order.begin(), order.end(), [&](int x, int y) {
            const double tx = runners[size_t(x)].t[k], ty = runners[size_t(y)].t[k];
            return tx < ty || (tx == ty && x < y);
        });
        const double lead = runners[size_t(order[0])].t[k];
        calls.leader[k] = hundredths(lead);
        double behind = 0, rawbefore = 0;
        for (size_t p = 0; p < order.size(); p++) {
            RUNNER& r = runners[size_t(order[p])];
            const double raw = (r.t[k] - lead) * r.v[k] / kFeetPerLength;
            if (p > 0) {
                RUNNER& ahead = runners[size_t(order[p - 1])];
                ahead.margin[k] = chartmargin(raw - rawbefore);
                behind += ahead.margin[k];
            }
            r.pos[k] = int(p + 1);
            r.behind[k] = behind;
            r.margin[k] = 0;  // the last horse leads nobody
            rawbefore = raw;
        }
    }
    // The break: near the order of the first call.
    std::vector<double> gate(runners.size());
    for (size_t i = 0; i < runners.size(); i++) {
        order[i] = int(i);
        gate[i] = runners[i].pos[0] + rng.uniform(-2.0, 2.0);
    }
    std::sort(order.begin(), order.end(), [&](int x, int y) {
        return gate[size_t(x)] < gate[size_t(y)] || (gate[size_t(x)] == gate[size_t(y)] && x < y);
    });
    for (size_t p = 0; p < order.size(); p++) runners[size_t(order[p])].start = int(p + 1);
}

bool GENERATOR::makerace(int trackrow, const char* date, int64_t day, int number,
                         std::string& error) {
    std::memset(&race, 0, sizeof race);
    store::RACEHEADER& h = race.header;
    const char* code = store::TRACKTABLE[trackrow].code;
    store::makeracekey(h.key, code, date, number);
    bool turf = rng.below(5) == 0;
    h.distance = turf ? weighted(kTurfDistances, rng.next()).yards
                      : weighted(kDirtDistances, rng.next()).yards;
    h.surface = turf ? 'T' : 'D';
    const char* type = kTypes[rng.below(int(std::size(kTypes)))];
    std::memcpy(h.racetype, type, std::strlen(type));
    std::memcpy(h.agesex, "3U ", 3);
    int group = engine::racetypegroup(h.racetype);
    h.purse = float(group == 0 ? 250000 + rng.below(500000)
                               : group == 1 ? 40000 + rng.below(60000) : 8000 + rng.below(30000));
    h.prerating = kMissingF;
    h.postrating = kMissingF;
    h.vendorvalue = 0;
    const CONDITION& going = conditionof(spec.seed, trackrow, day - firstday, turf);

    // Fields gather about the middle of the range asked for, with some of
    // every size (full fields among them).
    const int span = spec.maxrunners - spec.minrunners;
    int n = spec.minrunners +
            (rng.below(2) ? rng.below(span + 1)
                          : (rng.below(span + 1) + rng.below(span + 1) + rng.below(2)) / 2);
    int scratched = rng.below(8) == 0 ? rng.below(n) : -1;
    CALLS calls;
    calls.racefeet = h.distance * 3;
    calls.n = callsof(h.distance, calls.feet);
    const double base = basespeed(h.distance, turf, going);

    std::vector<RUNNER> runners;
    for (int k = 0; k < n; k++) {
        store::ANIMAL& a = race.animal[k];
        int hi = nexthorse;
        nexthorse = (nexthorse + 1) % int(horses.size());
        const HORSE& horse = horses[size_t(hi)];
        store::setfield(a.name, horse.name);
        std::memcpy(a.ident, horse.ident, 5);
        a.rated = 1;
        a.post = uint8_t(k + 1);
        a.x32 = kMissingByte;
        a.runstyle = uint8_t(horse.early > 0.3 ? 1 : horse.early > -0.3 ? 3 : 4);
        store::setfield(a.jockey, personname(int(hash64(uint64_t(hi)) % 200)));
        store::setfield(a.trainer, personname(int(hash64(uint64_t(hi) + 7) % 150)));
        a.sex = "CFG"[hi % 3];
        a.weight = float(118 + rng.below(9));
        a.daysoff = store::kMissing;
        a.power = 0;
        if (k == scratched) {
            summary.scratches++;
            continue;  // no program number: scratched
        }
        char program[12];
        std::snprintf(program, sizeof program, "%d", k + 1);
        store::setfield(a.program, program);
        RUNNER r{};
        r.slot = k;
        r.horse = hi;
        r.speed = base + horse.ability + 0.8 * gauss();
        runners.push_back(r);
    }
    runrace(runners, calls, h.distance < engine::kRouteYards ? 0.22 : 0.10);
    // The public's odds: a fair book on what it sees of each horse (the
    // ability with some error), less the take; the favourite wins about a
    // third of the races.
    std::vector<double> seen(runners.size());
    double book = 0;
    for (size_t i = 0; i < runners.size(); i++) {
        seen[i] = std::exp((horses[size_t(runners[i].horse)].ability + 0.4 * gauss()) / 0.9);
        book += seen[i];
    }
    for (size_t i = 0; i < runners.size(); i++) {
        RUNNER& r = runners[i];
        const double odds = 0.82 * book / seen[i] - 1;
        r.odds = std::clamp(std::round(odds * 10) / 10, 0.1, 99.9);
        race.animal[r.slot].odds = float(r.odds);
        race.animal[r.slot].mlodds =
            float(std::max(1.0, std::round(r.odds * rng.uniform(0.8, 1.3))));
    }
    // Results and payoffs.
    const int last = calls.n - 1;
    store::RACETRAILER& t = race.trailer;
    t.finaltime = float(calls.leader[last]);
    std::memcpy(t.x24, going.code, 2);
    double top[3] = {1, 1, 1};  // odds + 1 of the first three
    for (const RUNNER& r : runners) {
        int finish = r.pos[last];
        t.finish[r.slot] = uint8_t(finish);
        if (finish <= 3) {
            top[finish - 1] = r.odds + 1;
            for (int p = finish - 1; p < 3; p++)
                t.pays[finish - 1][p] = float(std::round((r.odds / (p + 1) + 1) * 20) / 10);
        }
    }
    auto payoff = [](double v) { return float(std::round(v * 10) / 10); };
    t.exacta = payoff(2 * top[0] * (1 + (top[1] - 1) * 0.8));
    t.trifecta = payoff(t.exacta * (1 + (top[2] - 1) * 0.7));
    t.superfecta = payoff(t.trifecta * 0.5 * (2 + rng.uniform(1, 15)));
    t.quinella = payoff(t.exacta * 0.6);

    // Outings, with the post-race rating of the first four.
    double postsum = 0;
    int postn = 0;
    for (const RUNNER& r : runners) {
        makeouting(r, calls, n, going);
        if (r.pos[last] <= 4 && outing.classrating != kMissingF)
            postsum += outing.classrating, postn++;
    }
    if (postn && group >= 0)
        h.postrating = std::clamp(float(postsum / postn), engine::kGroupBase[group],
                                  engine::kGroupBase[group] + engine::kGroupSpan[group]);
    for (const RUNNER& r : runners) {
        makeouting(r, calls, n, going);
        outing.racerating = h.postrating;
        bool didnotstart = hash64(uint64_t(summary.outings) * 31 + spec.seed) % 300 == 0;
        if (didnotstart) {
            std::memset(outing.position, 0, sizeof outing.position);
            std::memset(outing.comment, 0, sizeof outing.comment);  // no trip to tell
            outing.trouble = 0;
            outing.odds = 0;
            outing.figured = 0;
        }
        if (store::storebykey(store::racedb.outingskey, store::racedb.outings, sizeof outing,
                              outing.key, &outing, 0) < 0) {
            error = storefailure("outing", outing.key);
            return false;
        }
        summary.outings++;
        if (!didnotstart) learn(trackrow, outing, r.pos[last]);
        if (!makeworkouts(horses[size_t(r.horse)], day, code,
                          conditionof(spec.seed, trackrow, day - firstday - 3, false), error))
            return false;
    }
    if (store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof race, h.key, &race,
                          1) < 0) {
        error = storefailure("race", h.key);
        return false;
    }
    summary.races++;
    if (int(runners.size()) == spec.maxrunners) summary.fullrace = h.key;
    TRACKACC& ta = acc[trackrow];
    ta.purse.add(h.purse);
    ta.maxpurse = std::max(ta.maxpurse, double(h.purse));
    ta.minpurse = std::min(ta.minpurse, double(h.purse));
    return true;
}

// Workouts in the days before a race, as a workouts page gives them: three to
// six furlongs in times of fifths of a second, breezing or handily, mostly on
// the main dirt course.
bool GENERATOR::makeworkouts(const HORSE& horse, int64_t day, const char* code,
                             const CONDITION& going, std::string& error) {
    static const DISTANCE kWorkYards[] = {{660, 2}, {880, 5}, {1100, 4}, {1320, 1}};
    for (int w = 0; w < spec.workoutsperrun; w++) {
        std::memset(&workout, 0, sizeof workout);
        int y, m, d;
        platform::dateOfDay(day - 3 - 5 * w, y, m, d);
        char text[9];
        std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
        std::memcpy(workout.date, text, 8);
        workout.packeddate = store::packdate(y, m, d);
        std::memcpy(workout.track, code, 3);
        workout.distance = weighted(kWorkYards, rng.next()).yards;
        const bool handily = rng.below(4) == 0;
        const double speed = 54.9 - 0.7 * (workout.distance - 660) / 220.0 / 3 +
                             0.3 * horse.ability - going.slower - (handily ? 0.6 : 0) +
                             rng.uniform(-1.0, 1.0);
        workout.time = float(std::round(workout.distance * 3 / speed * 5) / 5);
        std::memcpy(workout.condition, going.code, 2);
        std::memcpy(workout.text, handily ? "H" : "B", 1);
        std::memcpy(workout.course, rng.below(10) == 0 ? "T" : "D", 1);
        store::makeoutingkey(workout.key, sizeof workout.key, horse.name, workout.packeddate);
        std::memcpy(workout.ident, horse.ident, 5);
        int64_t rc = store::storebykey(store::racedb.workoutskey, store::racedb.workouts,
                                       sizeof workout, workout.key, &workout, 0);
        if (rc < 0) {
            error = storefailure("workout", workout.key);
            return false;
        }
        summary.workouts++;
    }
    return true;
}

// The chart's short note on a trip, from how the horse ran.
const char* tripcomment(const RUNNER& r, int calls) {
    const int first = r.pos[0], stretch = r.pos[calls - 2], finish = r.pos[calls - 1];
    if (finish == 1) return first == 1 ? "SET PACE;DREW CLEAR" : stretch == 1 ? "BID 3/16;GAMELY" : "RALLIED;UP LATE";
    if (first == 1) return finish <= 3 ? "SET PACE;HELD WELL" : "SET PACE;TIRED";
    if (first <= 3) return finish <= 3 ? "STALKED;WILLINGLY" : "CHASED;WEAKENED";
    if (finish + 3 <= first) return "WIDE TURN;RALLIED";
    if (finish <= 3) return "INS TURN;ASK1/4;CLEAR";
    return finish > stretch ? "NO RALLY" : "EVENLY";
}

// One starter's past performance as a result chart gives it: the running
// positions, the margins and lengths behind at each call and the leader's
// times there in the timed calls (the last one the finish at the race
// length), the stretch call copied from the call before the finish and the
// finish from the last, and the speeds, pace figures and own times the
// figures make of them.
void GENERATOR::makeouting(const RUNNER& r, const CALLS& calls, int nrunners,
                           const CONDITION& going) {
    const store::RACEHEADER& h = race.header;
    const store::ANIMAL& a = race.animal[r.slot];
    const HORSE& horse = horses[size_t(r.horse)];
    store::OUTING& o = outing;
    std::memset(&o, 0, sizeof o);
    std::memcpy(o.date, h.key + 4, 8);
    o.racenumber = uint8_t(std::atoi(h.key + 13));
    int32_t packed = 0;
    store::packdatetext(std::string_view(o.date, 8), packed);
    o.packeddate = packed;
    std::memcpy(o.racetype, h.racetype, 2);
    std::memcpy(o.agesex, h.agesex, 3);
    std::memcpy(o.jockey, a.jockey, sizeof o.jockey);
    std::memcpy(o.trainer, a.trainer, sizeof o.trainer);
    o.weight = int16_t(a.weight);
    store::setfield(o.classtext, std::string("CLASS ") + std::string(h.racetype, 2));
    o.odds = float(r.odds);
    std::memcpy(o.track, h.key, 3);
    o.distance = h.distance;
    o.surface = h.surface;
    o.post = a.post;

    const int n = calls.n, last = n - 1, stretch = n - 2;
    std::memset(o.position, kMissingByte, sizeof o.position);
    // The record is packed: its floats are set through the record, never
    // through a reference, which would be misaligned.
    for (size_t c = 0; c < sizeof o.gap / sizeof o.gap[0]; c++)
        o.gap[c][store::kGapLead] = o.gap[c][store::kGapBehind] = kMissingF;
    o.position[store::kCallStart] = uint8_t(r.start);
    o.gap[store::kCallStart][store::kGapBehind] = 0;
    auto setcall = [&](int c, int k) {
        o.position[c] = uint8_t(r.pos[k]);
        o.gap[c][store::kGapLead] = float(r.margin[k]);
        o.gap[c][store::kGapBehind] = float(r.behind[k]);
    };
    for (int k = 0; k < n; k++) setcall(1 + k, k);
    setcall(store::kCallStretch, stretch);
    setcall(store::kCallFinish, last);
    for (int k = 0; k < 8; k++) {
        o.calldist[k] = kMissingU16;
        o.winnertime[k] = o.segspeed[k] = o.owntime[k] = kMissingF;
    }
    for (int k = 0; k < n; k++) {
        o.calldist[k] = calls.feet[k];
        o.winnertime[k] = float(calls.leader[k]);
    }
    o.calldist[store::kTimeStretch] = calls.feet[stretch];
    o.winnertime[store::kTimeStretch] = float(calls.leader[stretch]);
    o.calldist[store::kTimeFinish] = uint16_t(calls.racefeet);
    o.winnertime[store::kTimeFinish] = float(calls.leader[last]);

    // The speed over each segment: the ground the horse covered to the call
    // (the call less its lengths behind) over the leader's time for it; the
    // own times from those speeds, a leader's own time being the leader's.
    // Worked in double from the chart's values and narrowed once, so the
    // figures do not depend on how a build keeps its floats.
    double seg[kMaxCalls], own[kMaxCalls];
    double covered = 0, before = 0, ran = 0, runtime = 0;
    for (int k = 0; k < n; k++) {
        const double feet = calls.feet[k] - covered - r.behind[k] * kFeetPerLength;
        seg[k] = feet / (calls.leader[k] - before);
        covered += feet;
        before = calls.leader[k];
        own[k] = r.pos[k] == 1 ? calls.leader[k] : (calls.feet[k] - ran) / seg[k] + runtime;
        ran = calls.feet[k];
        runtime = own[k];
        o.segspeed[k] = float(seg[k]);
        o.owntime[k] = float(own[k]);
    }
    o.segspeed[store::kTimeStretch] = float(seg[stretch]);
    o.segspeed[store::kTimeFinish] = float(seg[last]);
    o.owntime[store::kTimeStretch] = float(own[stretch]);
    o.owntime[store::kTimeFinish] = float(own[last]);

    // The eight pace figures of the speeds, by the sprint and route rules.
    double figs[8];
    if (h.distance < engine::kRouteYards) {
        const double f3 = n > 3 ? (seg[2] + seg[last]) / 2 : seg[last];
        figs[0] = seg[0], figs[1] = seg[1], figs[2] = f3, figs[3] = (seg[0] + seg[1]) / 2;
    } else {
        figs[0] = (seg[0] + seg[1]) / 2, figs[1] = seg[2], figs[2] = seg[last];
        figs[3] = (figs[0] + figs[1]) / 2;
    }
    figs[4] = (figs[2] + figs[3]) / 2;
    figs[5] = h.distance < engine::kRouteYards ? (figs[0] + figs[1] + figs[2]) / 3
                                               : (figs[4] + figs[3]) / 2;
    figs[6] = (figs[2] + figs[0]) / 2;
    figs[7] = figs[3] / (figs[2] + figs[3]) * 100;
    const bool turf = h.surface == 'T';
    const double par = basespeed(h.distance, turf, going) + 0.8;
    for (int k = 0; k < 8; k++) {
        o.pacefig[k] = float(figs[k]);
        double z = k == 7 ? (figs[k] - 50) / 1.0 : (figs[k] - par) / 1.5;
        o.pacepct[k] = pctbyte(z);
    }
    std::memset(o.callpct, kMissingByte, sizeof o.callpct);
    const uint16_t pctfeet[6] = {1320, 1980, 2640, 3960, 5280, 6600};
    for (int k = 0; k < last; k++)
        for (int i = 0; i < 6; i++)
            if (calls.feet[k] == pctfeet[i])
                o.callpct[i] = pctbyte((calls.feet[k] / own[k] - par) / 1.5);
    o.pacepctcopy[0] = o.pacepct[2];
    o.pacepctcopy[1] = o.pacepct[0];
    o.pacepctcopy[2] = o.pacepct[3];
    o.finalpct = pctbyte((calls.racefeet / own[last] - par) / 1.5);
    o.finalpct2 = uint8_t(std::min(99, o.finalpct + int(hash64(uint64_t(r.horse)) % 5)));
    o.meanpct = uint8_t((o.pacepctcopy[0] + o.pacepctcopy[1] + o.pacepctcopy[2] + o.finalpct) / 4);
    o.figured = 1;
    int g = engine::racetypegroup(h.racetype);
    o.classrating = g < 0 ? kMissingF
                          : engine::kGroupBase[g] + o.finalpct / 100.0f * engine::kGroupSpan[g];
    o.racerating = kMissingF;
    o.purse = h.purse;
    o.trackrating = 0;
    std::memcpy(o.ident, horse.ident, 5);
    o.convratio = kMissingF;
    bool trouble = hash64(uint64_t(r.horse) * 13 + uint64_t(o.packeddate)) % 20 == 0;
    o.trouble = trouble ? 1 : 0;
    store::setfield(o.comment, trouble ? "BUMPED AT START" : tripcomment(r, n));
    o.chart = 1;
    std::memcpy(o.condition, going.code, 2);
    o.fieldsize = uint8_t(nrunners);
    o.status = 0;
    store::makeoutingkey(o.key, sizeof o.key, horse.name, packed);
}

// Adds an outing to what the calculated data of its track learn.
void GENERATOR::learn(int trackrow, const store::OUTING& o, int finish) {
    TRACKACC& ta = acc[trackrow];
    int signeddistance = o.surface == 'T' || o.surface == 't' ? -o.distance : o.distance;
    auto it = ta.rows.find(signeddistance);
    if (it == ta.rows.end()) {
        if (int(ta.rows.size()) >= engine::kCalcRows) return;
        it = ta.rows.emplace(signeddistance, ROWACC{}).first;
    }
    ROWACC& row = it->second;
    double values[engine::kParValues];
    for (double& v : values) v = kMissingF;
    for (int k = 0; k < 8; k++) {
        for (int p = 0; p < engine::kHalfFurlongPoints; p++)
            if (o.calldist[k] != kMissingU16 && o.calldist[k] == engine::kHalfFurlongFeet[p])
                values[engine::kParFract + p] = o.owntime[k];
        values[engine::kParCall + k] = o.owntime[k];
        values[engine::kParFps + k] = o.segspeed[k];
        values[engine::kParPace + k] = o.pacefig[k];
    }
    bool groups[3] = {finish == 1, finish <= 4, finish >= 1 && finish <= 30};
    int g = engine::racetypegroup(o.racetype);
    for (int m = 0; m < engine::kFinishGroups; m++) {
        if (!groups[m]) continue;
        for (int v = 0; v < engine::kParValues; v++)
            if (values[v] != kMissingF) row.values[m][v].add(values[v]);
        if (g >= 0 && o.finalpct != kMissingByte) row.rating[m][g].add(o.finalpct);
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&o);
    auto bytecolumn = [&](int c) {  // efficiency columns 16..35
        return c < 28 ? bytes[200 + (c - 16)] : bytes[365 + (c - 28)];
    };
    if (finish == 1 && g >= 0) {
        for (int c = 0; c < engine::kEffColumns; c++) {
            double v = c < 8 ? o.pacefig[c] : c < 16 ? o.owntime[c - 8] : bytecolumn(c);
            bool missing = c < 16 ? v == kMissingF : v == kMissingByte;
            if (!missing) row.eff[g][c].add(v);
        }
        int slot = o.distance * 2 / 220 - 8;
        int bucket = int(o.classrating) / 10;
        if (slot >= 0 && slot < engine::kTsiSlots && bucket >= 0 && bucket < engine::kTsiBuckets &&
            o.owntime[7] != kMissingF)
            ta.tsi[bucket][o.surface == 'D' ? 0 : 1][slot].add(o.owntime[7]);
    }
    for (int c = 1; c <= engine::kDistColumns; c++) {
        uint8_t b = bytecolumn(15 + c);
        if (b == kMissingByte) continue;
        row.dist[c - 1][std::min<int>(b, 99)]++;
        row.distcount[c - 1]++;
    }
}

void GENERATOR::writecalcdata() {
    engine::clearcalcdata();
    engine::PARHEAD& head = engine::calcdata.pars.head;
    head.minpurse = 9999999;
    for (int t = 0; t < engine::kCalcTracks; t++) {
        head.trackmin[t] = 9999999;
        head.TRACKRATING[t] = uint8_t(60 + (t * 7) % 35);
    }
    ACC means;
    for (auto& [t, ta] : acc) {
        head.trackmax[t] = float(ta.maxpurse);
        head.trackmin[t] = float(ta.minpurse);
        head.tracksum[t] = float(ta.purse.sum);
        head.trackraces[t] = ta.purse.n;
        head.trackmean[t] = ta.purse.mean();
        head.maxpurse = std::max(head.maxpurse, float(ta.maxpurse));
        head.minpurse = std::min(head.minpurse, float(ta.minpurse));
        head.sumpurse += float(ta.purse.sum);
        head.races += ta.purse.n;
        if (head.trackmean[t] > 0) means.add(head.trackmean[t]);
        int r = 0;
        for (auto& [distance, row] : ta.rows) {
            engine::PARROW& pr = engine::calcdata.pars.row[t][r];
            engine::EFFROW& er = engine::calcdata.eff.row[t][r];
            engine::DISTROW& dr = engine::calcdata.dist.row[t][r];
            pr.distance = er.distance = dr.distance = int16_t(distance);
            for (int m = 0; m < engine::kFinishGroups; m++) {
                for (int v = 0; v < engine::kParValues; v++) {
                    pr.group[m].mean[v] = row.values[m][v].mean();
                    pr.group[m].count[v] = clamp16(row.values[m][v].n);
                    pr.dev[m].sd[v] = row.values[m][v].sd();
                }
                for (int g = 0; g < engine::kTypeGroups; g++) {
                    const ACC& a = row.rating[m][g];
                    engine::RATINGPAR& rp = pr.ratingpar[m];
                    rp.mean[g] = a.n ? a.mean() : kMissingF;
                    rp.count[g] = clamp16(a.n);
                    pr.ratingdev[m].sd[g] = a.n ? a.sd() : kMissingF;
                }
            }
            for (int g = 0; g < engine::kTypeGroups; g++)
                for (int c = 0; c < engine::kEffColumns; c++) {
                    const ACC& a = row.eff[g][c];
                    float none = c < 16 ? kMissingF : float(kMissingByte);
                    er.group[g].mean[c] = a.n ? a.mean() : none;
                    er.group[g].count[c] = clamp16(a.n);
                    er.group[g].sd[c] = a.n >= 2 ? a.sd() : kMissingF;
                }
            for (int c = 0; c < engine::kDistColumns; c++) {
                dr.count[c] = row.distcount[c];
                for (int i = 0; i < engine::kDistBuckets; i++)
                    dr.bucket[c][i] = clamp16(row.dist[c][i]);
            }
            r++;
        }
        engine::TSIDATA& tsi = engine::calcdata.tsi;
        for (int s = 0; s < 2; s++)
            for (int d = 0; d < engine::kTsiSlots; d++) {
                int best = -1, bestn = 0;
                for (int b = 0; b < engine::kTsiBuckets; b++) {
                    const ACC& a = ta.tsi[b][s][d];
                    engine::TSIBUCKET& k = tsi.block[t].bucket[b];
                    (s == 0 ? k.dirtmean : k.othermean)[d] = a.n ? a.mean() : kMissingF;
                    (s == 0 ? k.dirtcount : k.othercount)[d] = a.n;
                    if (a.n > bestn) best = b, bestn = a.n;
                }
                tsi.topbucket[t][s * engine::kTsiSlots + d] =
                    best < 0 ? kMissingByte : uint8_t(best);
            }
    }
    head.meanpurse = means.mean();
    head.sdpurse = means.sd();
    engine::widentrackratings();
}

bool GENERATOR::run(std::string& error) {
    if (spec.minrunners < kFewestRunners || spec.maxrunners > kMostRunners || spec.minrunners > spec.maxrunners) {
        error = "runners out of range: minrunners from " + std::to_string(kFewestRunners) +
                " (a scratch must leave a runner) to maxrunners, maxrunners at most " + std::to_string(kMostRunners);
        return false;
    }
    // The counts of the fixture asked for, each by its option's name, and their ranges.
    const struct {
        const char* name;
        int value, least, most;
    } counts[] = {
        {"races", spec.races, 1, INT_MAX},
        {"tracks", spec.tracks, 1, 20},
        {"cardsize", spec.racespercard, 2, 14},
        {"runs", spec.runsperhorse, 1, INT_MAX},
        {"workouts", spec.workoutsperrun, 0, 3},
    };
    for (const auto& c : counts) {
        if (c.value >= c.least && c.value <= c.most) continue;
        error = "spec out of range: " + std::string(c.name) + " " + std::to_string(c.value) + ", from " +
                std::to_string(c.least) + (c.most == INT_MAX ? "" : " to " + std::to_string(c.most));
        return false;
    }
    // The start: a date of the calendar, whose workouts (up to 13 days
    // before the first race) fall on 00010101 or later.
    int32_t packed = 0;
    const bool digits = spec.startdate.size() == 8 && store::packdatetext(spec.startdate, packed);
    const int year = packed >> 16, month = (packed >> 8) & 0xFF, date = packed & 0xFF;
    if (!digits || year < 1 || month < 1 || month > 12 || date < 1 || date > platform::daysInMonth(year, month)) {
        error = "start date " + spec.startdate + " is not a date of the calendar (YYYYMMDD, from 00010101)";
        return false;
    }
    int64_t day = platform::dayNumber(year, month, date);
    firstday = day;
    const int64_t firstworkout = spec.workoutsperrun > 0 ? day - 3 - 5 * (spec.workoutsperrun - 1) : day;
    if (firstworkout < platform::dayNumber(1, 1, 1)) {
        int y, m, d;
        platform::dateOfDay(platform::dayNumber(1, 1, 1) + (day - firstworkout), y, m, d);
        char earliest[16];
        std::snprintf(earliest, sizeof earliest, "%04d%02d%02d", y, m, d);
        error = "start date " + spec.startdate + " puts workouts before 00010101: start on " + earliest + " or later";
        return false;
    }
    for (int row = 0; int(trackrows.size()) < spec.tracks && row < store::kTrackRows * 7; row += 7) {
        int r = row % 95;
        if (store::TRACKTABLE[r].code[0] &&
            std::find(trackrows.begin(), trackrows.end(), r) == trackrows.end())
            trackrows.push_back(r);
    }
    // The calendar of the run, walked without making a race: its last day
    // must be 99991231 or before (a date has four digits of year).
    {
        const int64_t lastallowed = platform::dayNumber(9999, 12, 31);
        int64_t counted = 0, d = day;
        for (; counted < spec.races && d <= lastallowed; d++)
            for (int t : trackrows) {
                counted += cardof(t, d);
                if (counted >= spec.races) break;
            }
        if (counted < spec.races) {
            error = std::to_string(spec.races) + " races from " + spec.startdate +
                    " would run past 99991231: start earlier or ask fewer races";
            return false;
        }
    }
    int daily = spec.tracks * (spec.racespercard + 1) * 12;
    int64_t outings = int64_t(spec.races) * (spec.minrunners + spec.maxrunners) / 2;
    int pool = int(std::max<int64_t>(outings / spec.runsperhorse, daily * 3));
    makehorses(pool);
    summary = FIXTURESUMMARY{};
    summary.horses = pool;
    for (int r : trackrows) summary.tracks.push_back(std::string(store::TRACKTABLE[r].code, 3));
    for (int r = 5; r < pool / 2; r += 97) summary.namesakes.push_back(horses[size_t(r)].name);

    store::deletedatabases();
    failedwrites = store::keyrec.failedwrites;
    if (store::opendatabases(0) != 1) {
        error = "cannot open the race databases: " + store::racedb.lasterror;
        return false;
    }
    store::tracklist(0, "", 0);
    bool ok = true;
    while (ok && summary.races < spec.races) {
        int y, m, d;
        platform::dateOfDay(day, y, m, d);
        char date[9];
        std::snprintf(date, sizeof date, "%04d%02d%02d", y, m, d);
        if (summary.firstdate.empty()) summary.firstdate = date;
        summary.lastdate = date;
        for (int t : trackrows) {
            // The calendar is drawn apart from the races, so a change in
            // how a race is made leaves every card on its day; by the day's
            // place in the run, so a run started later is the same run.
            const int card = cardof(t, day);
            for (int n = 1; ok && n <= card && summary.races < spec.races; n++)
                ok = makerace(t, date, day, n, error);
            store::tracklist(1, store::TRACKTABLE[t].code, 0);
            if (!ok || summary.races >= spec.races) break;
        }
        day++;
    }
    if (store::tracklist(2, "", 0) != 1 && ok) {
        error = std::string("cannot write ") + store::kTrackListFile + ": " + platform::lastErrorText();
        ok = false;
    }
    store::closedatabases();
    if (!ok) return false;
    // Records or key pages the disk refused when the databases closed (a
    // full disk) leave them incomplete: the run failed.
    if (store::keyrec.failedwrites > failedwrites) {
        error = store::keyrec.lastfailure;
        return false;
    }
    if (spec.calcdata) {
        writecalcdata();
        if (!engine::savecalcdata(engine::kCalcAll)) {
            error = engine::calcdata.lasterror;
            return false;
        }
    }
    return true;
}

} // namespace

int generate(const FIXTURESPEC& spec, FIXTURESUMMARY& summary, std::string& error) {
    auto gen = std::make_unique<GENERATOR>(spec, summary);
    return gen->run(error) ? 1 : 0;
}

} // namespace fixturegen
