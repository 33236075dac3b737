// The synthetic database: a day-by-day simulation of cards at a few tracks.
// Every horse of a pool has a fixed ability and running style; the starters
// of a race are taken from the pool in turn, so each horse runs every few
// weeks at whichever track and distance comes up. A race's outcome follows
// from the horses' abilities with seeded noise; its outings, workouts and
// the calculated data are all made from the same numbers.
#include "tools/fixturegen/fixturegen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "engine/calcdata.h"
#include "platform/clock.h"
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

constexpr int kMaxRunners = 12;
const int16_t kDirtYards[] = {1100, 1210, 1320, 1540, 1760, 1870, 1980};
const int16_t kTurfYards[] = {1650, 1760, 1870};
const char* const kTypes[] = {"M", "M", "C", "C", "C", "C", "A", "A", "A", "N",
                              "S", "CO", "T", "R", "G3", "G2", "G1"};

struct HORSE {
    std::string name;
    char ident[6];
    double ability;  // feet per second above the distance's base speed
    double early;    // running style: -1 closer .. 1 front runner
};

struct RUNNER {
    int slot;       // slot in the race
    int horse;
    double speed;   // over the whole race, feet per second
    double t[8];    // own time at calls 1-6, stretch, finish (-999 none)
    int pos[9];     // start, calls 1-6, stretch, finish
    double odds;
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
    std::map<int, TRACKACC> acc;  // by track row
    store::RACE race;
    store::OUTING outing;
    store::WORKOUT workout;

    void makehorses(int pool);
    bool makerace(int trackrow, const char* date, int64_t day, int number, std::string& error);
    void makeouting(const RUNNER& r, int nrunners, double leader[8], const uint16_t feet[8],
                    int finish);
    void learn(int trackrow, const store::OUTING& o, int finish);
    void writecalcdata();
};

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

bool GENERATOR::makerace(int trackrow, const char* date, int64_t day, int number,
                         std::string& error) {
    std::memset(&race, 0, sizeof race);
    store::RACEHEADER& h = race.header;
    const char* code = store::TRACKTABLE[trackrow].code;
    store::makeracekey(h.key, code, date, number);
    bool turf = rng.below(5) == 0;
    h.distance = turf ? kTurfYards[rng.below(int(std::size(kTurfYards)))]
                      : kDirtYards[rng.below(int(std::size(kDirtYards)))];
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

    int n = spec.minrunners + rng.below(kMaxRunners - spec.minrunners + 1);
    int scratched = rng.below(8) == 0 ? rng.below(n) : -1;
    int racefeet = h.distance * 3;
    uint16_t feet[8];
    for (auto& f : feet) f = kMissingU16;
    bool sprint = h.distance < 1540;
    feet[0] = sprint ? 1320 : 2640;
    feet[1] = sprint ? 2640 : 3960;
    feet[6] = uint16_t(racefeet - 660);
    feet[7] = uint16_t(racefeet);
    double base = 61.5 - h.distance / 1000.0 * 2.5 + (turf ? 0.6 : 0);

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
        r.speed = base + horse.ability + rng.uniform(-1.0, 1.0);
        double early = r.speed * (1 + 0.015 * horse.early + rng.uniform(-0.005, 0.005));
        r.t[7] = racefeet / r.speed;
        for (int c = 0; c < 7; c++) r.t[c] = kMissingF;
        r.t[0] = feet[0] / early;
        r.t[1] = feet[1] / early;
        double late = (racefeet - feet[1]) / (r.t[7] - r.t[1]);
        r.t[6] = r.t[1] + (feet[6] - feet[1]) / late;
        runners.push_back(r);
    }
    // Positions at each timed call and the odds from the abilities.
    const int calls[4] = {0, 1, 6, 7};
    for (int c : calls) {
        std::vector<int> order(runners.size());
        for (size_t i = 0; i < order.size(); i++) order[i] = int(i);
        std::sort(order.begin(), order.end(),
                  [&](int x, int y) { return runners[size_t(x)].t[c] < runners[size_t(y)].t[c]; });
        for (size_t p = 0; p < order.size(); p++)
            runners[size_t(order[p])].pos[c == 6 ? 7 : c == 7 ? 8 : c + 1] = int(p + 1);
    }
    for (RUNNER& r : runners) {
        r.pos[0] = 1 + int(&r - runners.data());  // in the gate in post order
        r.odds = std::max(0.4, 12.0 - 3.5 * horses[size_t(r.horse)].ability +
                                   rng.uniform(-1.5, 3.0));
        race.animal[r.slot].odds = float(r.odds);
        race.animal[r.slot].mlodds = float(std::round(r.odds));
    }
    double leader[8];
    for (int c = 0; c < 8; c++) {
        leader[c] = kMissingF;
        if (feet[c] == kMissingU16) continue;
        for (const RUNNER& r : runners)
            if (leader[c] == kMissingF || r.t[c] < leader[c]) leader[c] = r.t[c];
    }
    // Results and payoffs.
    store::RACETRAILER& t = race.trailer;
    t.finaltime = float(leader[7]);
    for (const RUNNER& r : runners) {
        int finish = r.pos[8];
        t.finish[r.slot] = uint8_t(finish);
        if (finish <= 3)
            for (int p = finish - 1; p < 3; p++)
                t.pays[finish - 1][p] = float(std::round((r.odds / (p + 1) + 1) * 20) / 10);
    }
    t.exacta = float(20 + rng.below(200));
    t.trifecta = float(100 + rng.below(2000));
    t.superfecta = float(500 + rng.below(10000));
    t.quinella = float(10 + rng.below(100));

    // Outings, with the post-race rating of the first four.
    double postsum = 0;
    int postn = 0;
    for (const RUNNER& r : runners) {
        makeouting(r, n, leader, feet, r.pos[8]);
        if (r.pos[8] <= 4 && outing.classrating != kMissingF) postsum += outing.classrating, postn++;
    }
    if (postn && group >= 0)
        h.postrating = std::clamp(float(postsum / postn), engine::kGroupBase[group],
                                  engine::kGroupBase[group] + engine::kGroupSpan[group]);
    for (const RUNNER& r : runners) {
        makeouting(r, n, leader, feet, r.pos[8]);
        outing.racerating = h.postrating;
        bool didnotstart = hash64(uint64_t(summary.outings) * 31 + spec.seed) % 300 == 0;
        if (didnotstart) {
            std::memset(outing.position, 0, sizeof outing.position);
            outing.odds = 0;
            outing.figured = 0;
        }
        if (store::storebykey(store::racedb.outingskey, store::racedb.outings, sizeof outing,
                              outing.key, &outing, 0) < 0) {
            error = std::string("cannot store outing ") + outing.key;
            return false;
        }
        summary.outings++;
        if (!didnotstart) learn(trackrow, outing, r.pos[8]);
        // Workouts in the days before the race.
        const HORSE& horse = horses[size_t(r.horse)];
        for (int w = 0; w < spec.workoutsperrun; w++) {
            std::memset(&workout, 0, sizeof workout);
            int y, m, d;
            platform::dateOfDay(day - 3 - 5 * w, y, m, d);
            char text[9];
            std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
            std::memcpy(workout.date, text, 8);
            workout.packeddate = store::packdate(y, m, d);
            std::memcpy(workout.track, code, 3);
            workout.distance = int16_t(rng.below(2) ? 880 : 1100);
            workout.time = float(workout.distance * 3 / (50 + rng.uniform(-2, 2)));
            std::memcpy(workout.condition, "FT", 2);
            std::memcpy(workout.text, "B", 1);
            std::memcpy(workout.course, "D", 1);
            store::makeoutingkey(workout.key, sizeof workout.key, horse.name, workout.packeddate);
            std::memcpy(workout.ident, horse.ident, 5);
            int64_t rc = store::storebykey(store::racedb.workoutskey, store::racedb.workouts,
                                           sizeof workout, workout.key, &workout, 0);
            if (rc < 0) {
                error = std::string("cannot store workout ") + workout.key;
                return false;
            }
            summary.workouts++;
        }
    }
    if (store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof race, h.key, &race,
                          1) < 0) {
        error = std::string("cannot store race ") + h.key;
        return false;
    }
    summary.races++;
    if (int(runners.size()) == kMaxRunners) summary.fullrace = h.key;
    TRACKACC& ta = acc[trackrow];
    ta.purse.add(h.purse);
    ta.maxpurse = std::max(ta.maxpurse, double(h.purse));
    ta.minpurse = std::min(ta.minpurse, double(h.purse));
    return true;
}

void GENERATOR::makeouting(const RUNNER& r, int nrunners, double leader[8],
                           const uint16_t feet[8], int finish) {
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
    for (int c = 0; c < 9; c++) o.position[c] = uint8_t(r.pos[c]);
    for (int c = 0; c < 9; c++) o.gap[c][0] = o.gap[c][1] = kMissingF;
    const int timed[4] = {0, 1, 6, 7};
    for (int k : timed) {
        int c = k == 6 ? 7 : k == 7 ? 8 : k + 1;
        o.gap[c][store::kGapBehind] = float((r.t[k] - leader[k]) * r.speed / 8.5);
        o.gap[c][store::kGapLead] = 0;
    }
    o.gap[0][store::kGapBehind] = 0;
    for (int k = 0; k < 8; k++) {
        o.calldist[k] = feet[k];
        o.winnertime[k] = float(leader[k]);
        o.owntime[k] = float(r.t[k]);
        o.segspeed[k] = kMissingF;
    }
    // The pace figures come from the segment speeds in double, not from the
    // floats stored: a float widened back to double right after it was
    // narrowed is a round trip GCC 12 drops at -O2 when it vectorises the
    // pair (it keeps the double), so the figures would differ by build.
    const double p0 = feet[0] / r.t[0];
    const double p1 = (feet[1] - feet[0]) / (r.t[1] - r.t[0]);
    const double p2 = (feet[7] - feet[6]) / (r.t[7] - r.t[6]);
    o.segspeed[0] = float(p0);
    o.segspeed[1] = float(p1);
    o.segspeed[6] = float((feet[6] - feet[1]) / (r.t[6] - r.t[1]));
    o.segspeed[7] = float(p2);
    double figs[8] = {p0, p1, p2, (p0 + p1) / 2, (p1 + p2) / 2, (p0 + p1 + p2) / 3,
                      (p0 + p2) / 2, p0 / (p0 + p2) * 100};
    double base = 61.5 - h.distance / 1000.0 * 2.5;
    for (int k = 0; k < 8; k++) {
        o.pacefig[k] = float(figs[k]);
        double z = k == 7 ? (figs[k] - 50) / 1.0 : (figs[k] - base) / 1.5;
        o.pacepct[k] = pctbyte(z);
    }
    std::memset(o.callpct, kMissingByte, sizeof o.callpct);
    const uint16_t pctfeet[6] = {1320, 1980, 2640, 3960, 5280, 6600};
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 6; i++)
            if (feet[k] == pctfeet[i])
                o.callpct[i] = pctbyte((feet[k] / r.t[k] - base) / 1.5 - 0.2 * horse.early);
    o.pacepctcopy[0] = o.pacepct[2];
    o.pacepctcopy[1] = o.pacepct[0];
    o.pacepctcopy[2] = o.pacepct[3];
    o.finalpct = pctbyte((r.speed - base) / 1.5);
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
    if (trouble) store::setfield(o.comment, "BUMPED AT START");
    o.chart = 1;
    std::memcpy(o.condition, "FT", 2);
    o.fieldsize = uint8_t(nrunners);
    o.status = 0;
    (void)finish;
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
    if (spec.races < 1 || spec.tracks < 1 || spec.tracks > 20 || spec.racespercard < 2 ||
        spec.racespercard > 14 || spec.minrunners < 1 || spec.minrunners > kMaxRunners ||
        spec.runsperhorse < 1 || spec.workoutsperrun < 0 ||
        spec.workoutsperrun > 3) {
        error = "spec out of range";
        return false;
    }
    int32_t packed = 0;
    if (!store::packdatetext(spec.startdate, packed)) {
        error = "start date is not YYYYMMDD";
        return false;
    }
    int64_t day = platform::dayNumber(packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF);
    for (int row = 0; int(trackrows.size()) < spec.tracks && row < store::kTrackRows * 7; row += 7) {
        int r = row % 95;
        if (store::TRACKTABLE[r].code[0] &&
            std::find(trackrows.begin(), trackrows.end(), r) == trackrows.end())
            trackrows.push_back(r);
    }
    int daily = spec.tracks * (spec.racespercard + 1) * 12;
    int64_t outings = int64_t(spec.races) * (spec.minrunners + kMaxRunners) / 2;
    int pool = int(std::max<int64_t>(outings / spec.runsperhorse, daily * 3));
    makehorses(pool);
    summary = FIXTURESUMMARY{};
    summary.horses = pool;
    for (int r : trackrows) summary.tracks.push_back(std::string(store::TRACKTABLE[r].code, 3));
    for (int r = 5; r < pool / 2; r += 97) summary.namesakes.push_back(horses[size_t(r)].name);

    store::deletedatabases();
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
            int card = spec.racespercard - 1 + rng.below(3);
            for (int n = 1; ok && n <= card && summary.races < spec.races; n++)
                ok = makerace(t, date, day, n, error);
            store::tracklist(1, store::TRACKTABLE[t].code, 0);
            if (!ok || summary.races >= spec.races) break;
        }
        day++;
    }
    store::tracklist(2, "", 0);
    store::closedatabases();
    if (!ok) return false;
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
