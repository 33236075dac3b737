// Whole runs a user starts, each measured as a process (bench/wholerun/runproc.h):
// wall time (the benchmark's time), processor time, the bytes read and
// written and the peak resident memory. They stand beside the benchmarks of
// the passes and importers they are made of, so a gap between a pass and the
// run that calls it shows at once.
//
//   BM_NightlyScript   the nightly script headless on a generated home of
//                      100,000 races (made once, kept in the build folder,
//                      the nightly passes run on it once; each run works on
//                      a fresh copy):
//                      CONVERT UPDATE of a day's cards, the calculated data,
//                      the jockey and trainer statistics, the recalculation,
//                      the standard method, a tip sheet per track.
//                                                Target: under 10 s, 300 MB.
//                      TORVANE_BENCH_RACES=300000 runs it on a home of that
//                      many races instead (kept in its own folder).
//                                                Target: under 20 s, 400 MB.
//                      Beside them the home's size (home_MB), what the run
//                      read against it (rd_x_home = read_MB / home_MB), and
//                      `cat` of every file of the home in the same run (the
//                      anchor, counter cat_s).   Target: rd_x_home under 3.
//   BM_QuitScript      `torvane q.SCRIPT` holding QUIT, on the same home.
//                                                Target: under 50 ms.
//   BM_ImportPage      one `importtool page` process: a chart, an entries
//                      and a workouts page.      Target: under 40 ms.
//   BM_HtmlPass        the import driver's HTML pass in one `torvane` script
//                      (CONVERT REBUILD of the purchased set) importing
//                      1,000 chart pages of three races (pagegen's chart1
//                      card on 1,000 days) waiting in "rebuild\AQU", on a
//                      fresh copy of the staged home each run.
//                                                Target: under 20 s.
//   BM_BacktestScript  a scripted BACKTEST headless on the same home: the
//                      standard method over one track's dirt races, every
//                      one the home holds (about 13,000), beside a plain
//                      read of the same race records with Python scoring
//                      each race's favourite (counters plain_s, x_plain).
//                                                Target: under 3 s, x_plain
//                                                under 5.
//   BM_ExportScript    EXPORT JOCKEY AND TRAINER DATABASE (/jocktrainer: two
//                      files of about two million rows) and CREATE A RACE
//                      CARD LIST ALL (/cardlist) headless on the same home,
//                      beside Python's csv module writing the same rows
//                      (read back from the files made) in the same run
//                      (counters csv_s, x_csv).      Target: x_csv under 2.
//   BM_Converter       `daltrex` on the real vendor files, beside a plain
//                      read of them with Python's csv module in the same run
//                      (counter csv_s; the ratio x_csv).
//                                                Target: x_csv under 2.
//
// Counters: cpu_s (user and system, children included), read_MB and
// written_MB (through read and write calls), disk_rd_MB and disk_wr_MB,
// peak_MB (the largest resident set of the run's processes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "bench/keptfixture.h"
#include "bench/wholerun/runproc.h"
#include "tools/pagegen/pagegen.h"

namespace {

namespace fs = std::filesystem;

// The generated home's size: 100,000 races, or as TORVANE_BENCH_RACES says.
int benchraces() {
    const char* text = std::getenv("TORVANE_BENCH_RACES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 100000;
}
const int kRaces = benchraces();

// The programs run: this build's, or those of the folder TORVANE_BENCH_BIN
// names (another build to set beside this one).
std::string bindir() {
    const char* other = std::getenv("TORVANE_BENCH_BIN");
    if (other && *other) return other;
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}
std::string bin(const char* program) { return bindir() + "/" + program; }

const std::string kSuffix = kRaces == 100000 ? "" : "-" + std::to_string(kRaces);
const std::string kPristine = std::string(TORVANE_BENCH_DATA) + "/pristine" + kSuffix;
const std::string kWork = std::string(TORVANE_BENCH_DATA) + "/work" + kSuffix;

void writetext(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The nightly's passes, in their order.
constexpr const char* kPasses =
    "CREATE PARS\nCREATE RACERATINGPARS\nCREATE EFFICIENCY\nCREATE CALCULATED DATA\n"
    "BUILD JOCKEY AND TRAINER DATABASE\nRE-CALCULATE ENTRIES DATA\nINITIALIZE STANDARD\n";

// The generated home: the staged home's files, a database of kRaces races
// with its calculated data, and the purchased data set active.
bool pristinehome() {
    const fs::path home = kPristine;
    if (!fs::exists(home / "fixture.stamp")) {
        fs::remove_all(home);
        fs::create_directories(home);
        fs::copy(TORVANE_STAGE_HOME, home, fs::copy_options::recursive);
    }
    fixturegen::FIXTURESPEC spec;
    spec.races = kRaces;
    spec.minrunners = 8;  // 10 runners a race on average: about 10 outings a race
    std::string fullrace;
    if (!bench::keptfixture(kPristine.c_str(), spec, fullrace)) return false;
    writetext(home / "paydatauser.fil", "Pay Data User\n");
    writetext(home / "f2013_51a.fil", "1");
    // A home as a user has it: the nightly passes have run on it once (the
    // first run after the generator changes every record). The settled stamp
    // names the database it settled, so a database made anew settles again.
    const std::string settled = bench::fixturestamp(spec) + "\n";
    auto issettled = [&] {
        std::ifstream in(home / "settled.stamp", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}) == settled;
    };
    if (!issettled()) {
        std::fprintf(stderr, "running the nightly passes once on %s...\n", kPristine.c_str());
        writetext(home / "settle.SCRIPT", std::string(kPasses) + "QUIT\n");
        const wholerun::RUNSTATS s = wholerun::run(
            {bin("torvane"), "settle.SCRIPT"}, kPristine,
            {"TORVANE_HOME=" + kPristine, "TORVANE_HEADLESS=1"}, kPristine + "/settle.out");
        if (s.status == 0) writetext(home / "settled.stamp", settled);
        std::fprintf(stderr, "settled in %.1f s, peak %lld MB\n", s.wallseconds,
                     static_cast<long long>(s.peakrsskb / 1024));
    }
    return issettled();
}

// A fresh copy of the pristine home to run in.
bool workhome() {
    std::error_code ec;
    fs::remove_all(kWork, ec);
    fs::copy(kPristine, kWork, fs::copy_options::recursive, ec);
    // The copy leaves gigabytes of unwritten pages; a user's home has long
    // been on disk, so they are written out here and not by the first
    // fdatasync of the timed run.
    ::sync();
    return !ec;
}

// Adds one run's figures to the sum of several (the peak is the largest).
void add(wholerun::RUNSTATS& total, const wholerun::RUNSTATS& s) {
    total.cpuseconds += s.cpuseconds, total.rchar += s.rchar, total.wchar += s.wchar;
    total.readbytes += s.readbytes, total.writebytes += s.writebytes;
    total.peakrsskb = std::max(total.peakrsskb, s.peakrsskb);
}

void counters(benchmark::State& state, const wholerun::RUNSTATS& s, double runs = 1) {
    constexpr double kMB = 1e6;
    state.counters["cpu_s"] = s.cpuseconds / runs;
    state.counters["read_MB"] = double(s.rchar) / kMB / runs;
    state.counters["written_MB"] = double(s.wchar) / kMB / runs;
    state.counters["disk_rd_MB"] = double(s.readbytes) / kMB / runs;
    state.counters["disk_wr_MB"] = double(s.writebytes) / kMB / runs;
    state.counters["peak_MB"] = double(s.peakrsskb) / 1024.0;
}

wholerun::RUNSTATS torvane(const std::string& home, const char* script, const std::string& text) {
    writetext(fs::path(home) / script, text);
    return wholerun::run({bin("torvane"), script}, home,
                         {"TORVANE_HOME=" + home, "TORVANE_HEADLESS=1"}, home + "/bench.out");
}

void BM_NightlyScript(benchmark::State& state) {
    if (!pristinehome()) {
        state.SkipWithError("no generated home");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!workhome()) {
            state.SkipWithError("cannot copy the generated home");
            return;
        }
        // A day's cards: the sample card and the real vendor files present.
        const fs::path inp = fs::path(kWork) / "inpfiles";
        fs::create_directories(inp);
        wholerun::run({bin("samplecard"), inp.string()}, kWork, {}, kWork + "/samplecard.out");
        // Each card's track and day, as its first record gives them: the
        // tip sheet line writes the card of the day the line before chose.
        std::vector<std::pair<std::string, std::string>> cards = {{"AQU", "20250105"}};
        const fs::path real = fs::path(TORVANE_SHARED_DATA) / "drf";
        for (const char* f : {"GPX1224.DRF", "PEN0821.DRF"}) {
            if (!fs::exists(real / f)) continue;
            fs::copy_file(real / f, inp / f, fs::copy_options::overwrite_existing);
            char head[16] = {};
            std::ifstream in(real / f, std::ios::binary);
            in.read(head, sizeof head);   // "GP ","20251224",...
            std::string track(head + 1, 3);
            while (!track.empty() && track.back() == ' ') track.pop_back();
            cards.push_back({track, std::string(head + 7, 8)});
        }
        uintmax_t homebytes = 0;
        for (const auto& e : fs::recursive_directory_iterator(kWork))
            if (e.is_regular_file()) homebytes += e.file_size();
        std::string script = std::string("CONVERT UPDATE\n") + kPasses;
        for (const auto& [track, day] : cards)
            script += "HANDICAP RACE=1 TRACK=" + track + " DATE=" + day + " STANDARD\nHANDICAP " + track +
                      " TIPSHEET !BENCH\n";
        script += "QUIT\n";
        const wholerun::RUNSTATS cat = wholerun::run(
            {"/usr/bin/find", kWork, "-type", "f", "-exec", "cat", "{}", "+"}, kWork, {}, "/dev/null");
        state.ResumeTiming();
        const wholerun::RUNSTATS s = torvane(kWork, "nightly.SCRIPT", script);
        state.SetIterationTime(s.wallseconds);
        if (s.status != 0) state.SkipWithError("the nightly script failed (see work/bench.out)");
        std::ifstream log(fs::path(kWork) / "nightly.res", std::ios::binary);
        const std::string logtext((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        if (logtext.find("NOT FOUND") != std::string::npos)
            state.SkipWithError("a tip sheet's card was not found (see work/nightly.res)");
        counters(state, s);
        state.counters["tracks"] = double(cards.size());
        state.counters["home_MB"] = double(homebytes) / 1e6;
        state.counters["rd_x_home"] = homebytes > 0 ? double(s.rchar) / double(homebytes) : 0;
        state.counters["cat_s"] = cat.wallseconds;
    }
}
BENCHMARK(BM_NightlyScript)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void BM_QuitScript(benchmark::State& state) {
    if (!pristinehome() || (!fs::exists(kWork) && !workhome())) {
        state.SkipWithError("no generated home");
        return;
    }
    wholerun::RUNSTATS total;
    double runs = 0;
    for (auto _ : state) {
        const wholerun::RUNSTATS s = torvane(kWork, "q.SCRIPT", "QUIT\n");
        state.SetIterationTime(s.wallseconds);
        if (s.status != 0) state.SkipWithError("torvane q.SCRIPT failed");
        add(total, s);
        runs++;
    }
    if (runs > 0) counters(state, total, runs);
}
BENCHMARK(BM_QuitScript)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_ImportPage(benchmark::State& state, const char* sample) {
    if (!pristinehome() || (!fs::exists(kWork) && !workhome())) {
        state.SkipWithError("no generated home");
        return;
    }
    const fs::path folder = fs::path(kWork) / "benchpages";
    fs::create_directories(folder);
    wholerun::run({bin("pagegen"), "--sample", sample, folder.string()}, kWork, {},
                  kWork + "/pagegen.out");
    std::string name;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".HTM") name = e.path().filename().string();
    if (name.empty()) {
        state.SkipWithError("pagegen made no page");
        return;
    }
    // An imported page is filed away from its folder: each run gets it back
    // first, so every run imports the page rather than finding it gone.
    const fs::path page = folder / name, kept = fs::path(kWork) / ("kept-" + name);
    fs::copy_file(page, kept, fs::copy_options::overwrite_existing);
    wholerun::RUNSTATS total;
    double runs = 0;
    for (auto _ : state) {
        fs::copy_file(kept, page, fs::copy_options::overwrite_existing);
        const wholerun::RUNSTATS s =
            wholerun::run({bin("importtool"), "page", "\\torvroot\\benchpages", name}, kWork,
                          {"TORVANE_HOME=" + kWork, "TORVANE_HEADLESS=1"}, kWork + "/importtool.out");
        state.SetIterationTime(s.wallseconds);
        if (s.status != 0) state.SkipWithError("importtool page failed");
        add(total, s);
        runs++;
    }
    fs::remove_all(folder);
    fs::remove(kept);
    if (runs > 0) counters(state, total, runs);
}
BENCHMARK_CAPTURE(BM_ImportPage, chart, "chart1")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_ImportPage, entries, "entries")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_ImportPage, workouts, "workouts")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The chart1 card on `pages` days from 2021-01-01, in the home's rebuild
// folder for AQU; false when a page could not be made.
bool chartpages(const fs::path& home, int pages) {
    const std::string card(pagegen::sample("chart1"));
    const std::string day = "date=20240105";
    const size_t at = card.find(day);
    if (at == std::string::npos) return false;
    const fs::path folder = home / "rebuild" / "AQU";
    fs::create_directories(folder);
    int y = 2021, m = 1, d = 1;
    for (int n = 0; n < pages; n++) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d", y, m, d);
        std::string description = card;
        description.replace(at, day.size(), std::string("date=") + date);
        pagegen::PAGEFILE page;
        std::string error;
        if (!pagegen::generate(description, page, error)) {
            std::fprintf(stderr, "pagegen: %s\n", error.c_str());
            return false;
        }
        writetext(folder / page.name, page.bytes);
        if (++d > 28) d = 1, m = m == 12 ? (y++, 1) : m + 1;  // 28 days a month will do
    }
    return true;
}

void BM_HtmlPass(benchmark::State& state) {
    constexpr int kPages = 1000;
    const fs::path home = fs::path(TORVANE_BENCH_DATA) / "htmlpass";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(home);
        fs::create_directories(home);
        fs::copy(TORVANE_STAGE_HOME, home, fs::copy_options::recursive);
        writetext(home / "paydatauser.fil", "Pay Data User\n");
        writetext(home / "f2013_51a.fil", "1");
        if (!chartpages(home, kPages)) {
            state.SkipWithError("the chart pages could not be made");
            return;
        }
        state.ResumeTiming();
        const wholerun::RUNSTATS s = torvane(home.string(), "html.SCRIPT", "CONVERT REBUILD\nQUIT\n");
        state.SetIterationTime(s.wallseconds);
        if (s.status != 0) state.SkipWithError("the HTML pass failed (see htmlpass/bench.out)");
        counters(state, s);
        int left = 0;
        for (const auto& e : fs::directory_iterator(home / "rebuild" / "AQU"))
            left += e.path().extension() == ".HTM";
        state.counters["pages"] = kPages;
        state.counters["pages_left"] = left;
    }
}
BENCHMARK(BM_HtmlPass)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// Python reading every race record of the home and scoring the favourite of
// each of the track's dirt races: what the back-test's own reads come to
// without the histories.
constexpr const char* kPlainBacktest =
    "import struct,sys\n"
    "track=sys.argv[2].encode()\n"
    "races=wins=0\n"
    "with open(sys.argv[1],'rb') as f:\n"
    "    while True:\n"
    "        r=f.read(5626)\n"
    "        if len(r)<5626: break\n"
    "        if r[0:3]!=track or r[20:21]!=b'D': continue\n"
    "        best=None\n"
    "        for k in range(24):\n"
    "            a=129+225*k\n"
    "            if r[a]==0: break\n"
    "            odds=struct.unpack_from('<f',r,a+96)[0]\n"
    "            if odds>0 and (best is None or odds<best[0]): best=(odds,k)\n"
    "        races+=1\n"
    "        wins+=best is not None and best[1]==0\n"
    "print(races,wins)\n";

void BM_BacktestScript(benchmark::State& state) {
    if (!pristinehome()) {
        state.SkipWithError("no generated home");
        return;
    }
    std::string track;
    {
        std::ifstream in(fs::path(kPristine) / "fixture.stamp");
        std::string stamp;
        std::getline(in, stamp);
        std::getline(in, track);
        track = track.substr(0, 3);
    }
    const std::string script = "PROFILE BTBENCH\nSELECT TRACK " + track +
                               "\nINITIALIZE STANDARD\nNUMBER OF BACKTEST RACES 99999\nSURFACE YES\n"
                               "BACKTEST SURFACES DIRT\nQUIT\n";
    for (auto _ : state) {
        state.PauseTiming();
        if (!workhome()) {
            state.SkipWithError("no work copy of the home");
            return;
        }
        state.ResumeTiming();
        const wholerun::RUNSTATS s = torvane(kWork, "bt.SCRIPT", script);
        state.SetIterationTime(s.wallseconds);
        std::ifstream in(fs::path(kWork) / "bt.res");
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = log.find("RACES USED FOR BACKTESTING - ");
        const int races = at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 29);
        if (s.status != 0 || races == 0) {
            state.SkipWithError("the back-test logged no races (see work/bt.res)");
            return;
        }
        const wholerun::RUNSTATS plain =
            wholerun::run({"/usr/bin/env", "python3", "-c", kPlainBacktest, kWork + "/dbraces", track}, kWork, {},
                          kWork + "/plain.out");
        counters(state, s);
        state.counters["races"] = races;
        state.counters["plain_s"] = plain.wallseconds;
        state.counters["x_plain"] = plain.wallseconds > 0 ? s.wallseconds / plain.wallseconds : 0;
    }
}
BENCHMARK(BM_BacktestScript)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// Python's csv module writing the rows of files: each file is read and its
// rows written to a copy.
constexpr const char* kCsvRewrite =
    "import csv,sys\n"
    "for p in sys.argv[1:]:\n"
    "    with open(p, newline='', encoding='latin-1') as f, open(p + '.py', 'w', newline='', encoding='latin-1') as o:\n"
    "        w = csv.writer(o, lineterminator='\\n')\n"
    "        for row in csv.reader(f): w.writerow(row)\n";

void BM_ExportScript(benchmark::State& state, const char* script, std::vector<std::string> outputs) {
    if (!pristinehome() || (!fs::exists(kWork) && !workhome())) {
        state.SkipWithError("no generated home");
        return;
    }
    for (auto _ : state) {
        for (const std::string& f : outputs) fs::remove(fs::path(kWork) / f);
        const wholerun::RUNSTATS s = torvane(kWork, "export.SCRIPT", script);
        state.SetIterationTime(s.wallseconds);
        std::vector<std::string> csvargs = {"/usr/bin/env", "python3", "-c", kCsvRewrite};
        double bytes = 0;
        for (const std::string& f : outputs) {
            const fs::path made = fs::path(kWork) / f;
            if (!fs::exists(made)) {
                state.SkipWithError("the export made no file (see work/export.res)");
                return;
            }
            bytes += double(fs::file_size(made));
            csvargs.push_back(made.string());
        }
        if (s.status != 0) state.SkipWithError("torvane export.SCRIPT failed");
        const wholerun::RUNSTATS csv = wholerun::run(csvargs, kWork, {}, kWork + "/csv.out");
        counters(state, s);
        state.counters["out_MB"] = bytes / 1e6;
        state.counters["csv_s"] = csv.wallseconds;
        state.counters["x_csv"] = csv.wallseconds > 0 ? s.wallseconds / csv.wallseconds : 0;
    }
}
BENCHMARK_CAPTURE(BM_ExportScript, jocktrainer, "EXPORT JOCKEY AND TRAINER DATABASE\nQUIT\n",
                  {"JOCKEYDATA.CSV", "TRAINERDATA.CSV"})
    ->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_ExportScript, cardlist, "CREATE A RACE CARD LIST ALL\nQUIT\n", {"RACECARDLIST.TXT"})
    ->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void BM_Converter(benchmark::State& state) {
    const fs::path real = fs::path(TORVANE_SHARED_DATA) / "drf";
    std::vector<std::string> files;
    if (fs::exists(real))
        for (const auto& e : fs::directory_iterator(real))
            if (e.path().extension() == ".DRF") files.push_back(e.path().filename().string());
    if (files.empty()) {
        state.SkipWithError("the real vendor files are absent");
        return;
    }
    const fs::path home = fs::path(TORVANE_BENCH_DATA) / "converter";
    std::string csvscript = "import csv,sys\nfor p in sys.argv[1:]:\n"
                            "    with open(p, newline='', encoding='latin-1') as f:\n"
                            "        for row in csv.reader(f): pass\n";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(home);
        fs::create_directories(home);
        fs::copy(TORVANE_STAGE_HOME, home, fs::copy_options::recursive);
        fs::create_directories(home / "inpfiles");
        std::vector<std::string> csvargs = {"/usr/bin/env", "python3", "-c", csvscript};
        for (const std::string& f : files) {
            fs::copy_file(real / f, home / "inpfiles" / f);
            csvargs.push_back((real / f).string());
        }
        state.ResumeTiming();
        const wholerun::RUNSTATS s =
            wholerun::run({bin("daltrex"), "\\torvroot\\inpfiles\\*.drf", "1"}, home.string(),
                          {"TORVANE_HOME=" + home.string(), "TORVANE_HEADLESS=1"},
                          (home / "daltrex.out").string());
        state.SetIterationTime(s.wallseconds);
        if (s.status != 0) state.SkipWithError("daltrex failed");
        const wholerun::RUNSTATS csv = wholerun::run(csvargs, home.string(), {},
                                                     (home / "csv.out").string());
        counters(state, s);
        state.counters["files"] = double(files.size());
        state.counters["csv_s"] = csv.wallseconds;
        state.counters["x_csv"] = csv.wallseconds > 0 ? s.wallseconds / csv.wallseconds : 0;
    }
}
BENCHMARK(BM_Converter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
