// Card files on a generated database of 100,000 races of 12 runners (about
// 1,200,000 outings and as many workouts; made once and kept in the build
// folder, a stamp naming the generator settings it was made with). The card
// is the first 10 races of the last card of the database.
//
//   BM_ImportChartCard  importcardfile of a chart card of the 10 races and
//                       their 120 outings of the day, the databases held
//                       alone (each record replaces itself).
//                       Target: under 20 ms.
//   BM_PackEntriesCard  packcardfile of an entries card of the 10 races: 10
//                       earlier outings and 10 workouts a starter appended
//                       from the databases, then the card deflated,
//                       encrypted and archived, and deleted.
//                       Target: under 50 ms.
//   BM_ImportEntriesPage an entries page (pagegen) of 12 races of 12 starters,
//                       the card's horses, jockeys and trainers, imported
//                       with the jockey and trainer statistics carried
//                       (each race replaces itself after the first run).
//                       Target: under 20 ms.
//   BM_ImportWorkoutsPage a workouts page of 300 workouts of the card's
//                       horses in 10 blocks. Target: under 20 ms.
//   BM_ImportChartPage  a result-chart page (pagegen) of 10 races of 12
//                       starters, the card's horses, jockeys and trainers,
//                       read whole and stored: outings, races, payoffs,
//                       comments, figures and the jockey and trainer keys
//                       (each record replaces itself after the first run).
//                       Target: under 30 ms.
//   BM_ImportChartPages1000  the same page imported 1,000 times in a row.
//                       Target: under 30 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/charterrors.h"
#include "import/cards/cardfile.h"
#include "import/html/chart.h"
#include "import/html/entries.h"
#include "import/html/importpage.h"
#include "import/html/page.h"
#include "import/html/workouts.h"
#include "import/importstate.h"
#include "platform/archive.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/tracklist.h"
#include "bench/keptfixture.h"
#include "tools/fixturegen/fixturegen.h"
#include "tools/pagegen/pagegen.h"

namespace {

constexpr int kRaces = 100000;
constexpr int kCardRaces = 10;
std::string fullrace;

// Points the home folder at the kept database, making it when missing.
bool preparedata() {
    fixturegen::FIXTURESPEC spec;
    spec.races = kRaces;
    spec.racespercard = 11;  // cards of 10 to 12 races
    spec.minrunners = 12;    // every race has 12 runners
    spec.runsperhorse = 50;
    spec.calcdata = false;
    return bench::keptfixture(TORVANE_BENCH_DATA, spec, fullrace);
}

// The card: its name, date, track and first 10 races with their outings
// of the day: the last card of the database at the track of its last full
// race that has 10 races (the very last one may be cut short). The
// databases must be open.
struct CARD {
    store::RACEKEYPARTS parts;
    std::string name;  // e.g. "SAR20220105"
    std::string races, outings;
    int nraces = 0, noutings = 0;
};

bool readday(CARD& card);

bool readcard(CARD& card) {
    if (!store::splitracekey(fullrace, card.parts)) return false;
    int32_t packed = 0;
    store::packdatetext(card.parts.date, packed);
    const int64_t last = platform::dayNumber(packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF);
    for (int64_t day = last; day > last - 7; day--) {
        int y, m, d;
        platform::dateOfDay(day, y, m, d);
        std::snprintf(card.parts.date, sizeof card.parts.date, "%04d%02d%02d", y, m, d);
        card.races.clear(), card.outings.clear();
        card.nraces = card.noutings = 0;
        if (readday(card)) return true;
    }
    return false;
}

bool readday(CARD& card) {
    std::string letters(card.parts.track, 3);
    while (!letters.empty() && letters.back() == ' ') letters.pop_back();
    card.name = letters + card.parts.date;
    store::RACEDB& db = store::racedb;
    for (int n = 1; n <= 14 && card.nraces < kCardRaces; n++) {
        store::RACEKEY key;
        store::makeracekey(key, card.parts.track, card.parts.date, n);
        store::RACE race;
        if (store::readbykey(db.raceskey, db.races, sizeof race, key, &race, 1) != 1) continue;
        card.races.append(reinterpret_cast<const char*>(&race), sizeof race);
        card.nraces++;
        int32_t packed = 0;
        store::packdatetext(card.parts.date, packed);
        for (const store::ANIMAL& a : race.animal) {
            if (a.name[0] == 0) break;
            char okey[store::kKeyWorkArea];
            store::OUTING o;
            if (!store::makeoutingkey(okey, sizeof okey, store::fieldtext(a.name), packed) ||
                store::readbykey(db.outingskey, db.outings, sizeof o, okey, &o, 1) != 1)
                continue;
            card.outings.append(reinterpret_cast<const char*>(&o), sizeof o);
            card.noutings++;
        }
    }
    return card.nraces == kCardRaces;
}

void BM_ImportChartCard(benchmark::State& state) {
    store::opendatabases(0);
    store::tracklist(0, {}, 0);
    CARD card;
    if (!readcard(card)) {
        state.SkipWithError("no card of 10 races");
        store::closedatabases();
        return;
    }
    const std::string path = "\\torvroot\\" + card.name + ".CHT";
    platform::writeWholeFile(path, card.races + card.outings);
    int stored = 0;
    for (auto _ : state) {
        const importer::CARDIMPORT n = importer::importcardfile(path.c_str(), 1);
        stored = n.races + n.outings + n.workouts;
    }
    state.counters["races"] = card.nraces;
    state.counters["outings"] = card.noutings;
    state.counters["stored"] = stored;
    platform::deleteFile(path);
    store::closedatabases();
}
BENCHMARK(BM_ImportChartCard)->Unit(benchmark::kMillisecond);

void BM_PackEntriesCard(benchmark::State& state) {
    store::opendatabases(0);
    CARD card;
    if (!readcard(card)) {
        state.SkipWithError("no card of 10 races");
        store::closedatabases();
        return;
    }
    const std::string path = "\\torvroot\\" + card.name + ".ENT";
    const std::string archive = "\\torvroot\\" + card.name + "E.ZIP";
    const std::string track(card.parts.track, 3);
    for (auto _ : state) {
        state.PauseTiming();
        platform::writeWholeFile(path, card.races);
        state.ResumeTiming();
        if (!importer::packcardfile(path.c_str(), card.parts.date, track.c_str(), importer::kPackMode,
                                    importer::kEntriesCard)) {
            state.SkipWithError("card not packed");
            break;
        }
    }
    std::vector<platform::ArchiveEntry> list;
    std::string error;
    if (platform::listArchive(archive, list, error) && list.size() == 1) {
        const int64_t appended = int64_t(list[0].size) - int64_t(card.races.size());
        state.counters["cardbytes"] = double(list[0].size);
        state.counters["packedbytes"] = double(list[0].packedsize);
        // What was appended, as outings and workouts of up to 10 each a starter.
        state.counters["appended"] = double(appended);
    }
    platform::deleteFile(archive);
    engine::closechartlog();
    store::closedatabases();
}
BENCHMARK(BM_PackEntriesCard)->Unit(benchmark::kMillisecond);

// The page folder and the day of the made-up pages: a day the database
// does not hold, so the fixture's own races are left alone.
constexpr const char* kPageFolder = "\\torvroot\\rebuild\\AQU";
constexpr const char* kPageDay = "20991231";
constexpr int kPageRaces = 12;
constexpr int kPageStarters = 12;
constexpr int kPageBlocks = 10;
constexpr int kPageWorkouts = 300;

// The names of the card's starters, jockeys and trainers in slot order.
struct PEOPLE {
    std::vector<std::string> horses, jockeys, trainers;
};
bool cardpeople(PEOPLE& people) {
    CARD card;
    if (!readcard(card)) return false;
    for (int r = 0; r < card.nraces; r++) {
        store::RACE race;
        std::memcpy(&race, card.races.data() + size_t(r) * sizeof race, sizeof race);
        for (const store::ANIMAL& a : race.animal) {
            if (a.name[0] == 0) break;
            people.horses.emplace_back(store::fieldtext(a.name));
            people.jockeys.emplace_back(store::fieldtext(a.jockey));
            people.trainers.emplace_back(store::fieldtext(a.trainer));
        }
    }
    return !people.horses.empty();
}

// Writes the page a description makes into the page folder; its name.
std::string writepage(const std::string& description) {
    pagegen::PAGEFILE page;
    std::string error;
    if (!pagegen::generate(description, page, error)) return {};
    platform::makeFolder(kPageFolder);
    platform::writeWholeFile(std::string(kPageFolder) + "\\" + page.name, page.bytes);
    return page.name;
}

// Imports the page through the one page entry, as the import driver does.
void runpage(benchmark::State& state, const std::string& name) {
    const importer::PAGE page = importer::describepage(kPageFolder, name);
    for (auto _ : state) importer::importpage(page);
    platform::deleteFile(std::string(kPageFolder) + "\\" + name);
}

void BM_ImportEntriesPage(benchmark::State& state) {
    store::opendatabases(0);
    store::racedb.rebuilt = 0;
    PEOPLE people;
    if (!cardpeople(people)) {
        state.SkipWithError("no card");
        store::closedatabases();
        return;
    }
    std::string d = std::string("page kind=entries track=AQU date=") + kPageDay + "\n";
    size_t k = 0;
    for (int r = 1; r <= kPageRaces; r++) {
        d += "race number=" + std::to_string(r) +
             " conditions=\"CLAIMING. SIX FURLONGS. FOR THREE YEAR OLDS AND UPWARD. (DIRT). PURSE $25,000.\" "
             "wagertypes=\"$1 Exacta\"\n";
        for (int s = 1; s <= kPageStarters; s++, k++) {
            const size_t i = k % people.horses.size();
            d += "starter program=" + std::to_string(s) + " name=\"" + people.horses[i] + "\" jockey=\"" +
                 people.jockeys[i] + "\" trainer=\"" + people.trainers[i] + "\" odds=5/2 weight=120\n";
        }
    }
    const std::string name = writepage(d);
    runpage(state, name);
    state.counters["races"] = kPageRaces;
    state.counters["starters"] = kPageRaces * kPageStarters;
    engine::closechartlog();
    store::closedatabases();
}
BENCHMARK(BM_ImportEntriesPage)->Unit(benchmark::kMillisecond);

void BM_ImportWorkoutsPage(benchmark::State& state) {
    store::opendatabases(0);
    PEOPLE people;
    if (!cardpeople(people)) {
        state.SkipWithError("no card");
        store::closedatabases();
        return;
    }
    std::string d = std::string("page kind=workouts track=AQU date=") + kPageDay + "\n";
    const char* distances[] = {"Three Furlongs", "Four Furlongs", "Five Furlongs", "Six Furlongs", "Seven Furlongs"};
    for (int b = 0, k = 0; b < kPageBlocks; b++) {
        d += std::string("block distance=\"") + distances[b % 5] + "\" surface=" + (b < 5 ? "Dirt" : "Turf") +
             " track=Fast\n";
        for (int w = 0; w < kPageWorkouts / kPageBlocks; w++, k++)
            d += "workout name=\"" + people.horses[size_t(k) % people.horses.size()] + "\" time=48.20 kind=B\n";
    }
    const std::string name = writepage(d);
    runpage(state, name);
    state.counters["workouts"] = kPageWorkouts;
    engine::closechartlog();
    store::closedatabases();
}
BENCHMARK(BM_ImportWorkoutsPage)->Unit(benchmark::kMillisecond);

constexpr int kChartRaces = 10;

// The chart page of the card's people; its name, or "" without a card.
std::string chartpage() {
    PEOPLE people;
    if (!cardpeople(people)) return {};
    std::string d = std::string("page track=AQU date=") + kPageDay + "\n";
    size_t k = 0;
    for (int r = 1; r <= kChartRaces; r++) {
        d += "race number=" + std::to_string(r) +
             " conditions=\"SIX FURLONGS ON THE DIRT. CLAIMING. FOR THREE YEAR OLDS AND UPWARD.\""
             " purse=25000 wagertypes=\"$1 Exacta\" fractions=\"22.40, 45.90\" final=\"1:10.80\""
             " weather=Clear track=Fast\n";
        for (int s = 1; s <= kPageStarters; s++, k++) {
            const size_t i = k % people.horses.size();
            const std::string at = std::to_string(s) + "^" + std::to_string(s % 3 + 1);
            d += "starter program=" + std::to_string(s) + " post=" + std::to_string(s) + " name=\"" +
                 people.horses[i] + "\" start=" + std::to_string(s) + " calls=\"" + at + "," + at + "," + at +
                 "\" finish=\"" + at + "\" time=" + std::to_string(70 + s) + ".80 jockey=\"" + people.jockeys[i] +
                 "\" odds=4.50 weight=120 trainer=\"" + people.trainers[i] +
                 "\" breeder=\"Invented Farm\" state=KY comment=\"bmpd start, rallied.\"\n";
        }
        d += "payoff program=1 win=6.20 place=3.40 show=2.60\npayoff program=2 place=4.00 show=2.80\n"
             "payoff program=3 show=3.20\nwager type=\"$1 Exacta\" combo=1-2 payoff=9.20\n";
    }
    return writepage(d);
}

void BM_ImportChartPage(benchmark::State& state) {
    store::opendatabases(0);
    store::racedb.rebuilt = 0;
    const std::string name = chartpage();
    if (name.empty()) {
        state.SkipWithError("no card");
        store::closedatabases();
        return;
    }
    runpage(state, name);
    state.counters["races"] = kChartRaces;
    state.counters["starters"] = kChartRaces * kPageStarters;
    engine::closechartlog();
    store::closedatabases();
}
BENCHMARK(BM_ImportChartPage)->Unit(benchmark::kMillisecond);

void BM_ImportChartPages1000(benchmark::State& state) {
    store::opendatabases(0);
    store::racedb.rebuilt = 0;
    const std::string name = chartpage();
    if (name.empty()) {
        state.SkipWithError("no card");
        store::closedatabases();
        return;
    }
    const importer::PAGE page = importer::describepage(kPageFolder, name);
    for (auto _ : state)
        for (int n = 0; n < 1000; n++) importer::importpage(page);
    platform::deleteFile(std::string(kPageFolder) + "\\" + name);
    engine::closechartlog();
    store::closedatabases();
}
BENCHMARK(BM_ImportChartPages1000)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!preparedata()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
