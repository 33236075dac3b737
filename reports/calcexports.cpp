// The calculated-data exports (EXPORT ALLTRACKSDATA, EXPORT ALLTRACKSEFF,
// EXPORT RACERATINGPARS): the per-track tables of "alltracksdata.fil",
// "efficiency.fil" and "distribution.fil" as comma-separated files, one row
// per track and distance, for data set n (1..3: the finish group of the
// tables, engine/calcdata.h).
//
// The tables are reloaded from disk first through the engine's loader, so
// the files show the tables as last saved; a file that can't be read (or is
// of the wrong size) leaves the table in memory as it was, and that is what
// is written.
//
// Every value cell ends in a comma, the last of a line too; an empty cell is
// nothing between two commas.
#include "reports/calcexports.h"

#include "engine/calcdata.h"
#include "reports/exportframe.h"
#include "reports/exports.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "store/reftables.h"

#include <cstring>

namespace reports {

namespace {

// The blocks each export copies, by the Part's offsets within a distance
// row (data set 1; sets 2 and 3 follow at a fixed step).
static_assert(offsetof(engine::PARROW, group) + offsetof(engine::PARGROUP, mean) == 2);       // A
static_assert(offsetof(engine::PARROW, group) + engine::kParCall * 4 == 126);                 // C
static_assert(offsetof(engine::PARROW, group) + offsetof(engine::PARGROUP, count) == 222);    // B
static_assert(offsetof(engine::PARROW, dev) + offsetof(engine::PARDEV, sd) == 1432);          // D
static_assert(sizeof(engine::PARGROUP) == 330 && sizeof(engine::PARDEV) == 660);
static_assert(offsetof(engine::PARROW, ratingpar) == 2972 && sizeof(engine::RATINGPAR) == 18);
static_assert(offsetof(engine::PARROW, ratingpar) + offsetof(engine::RATINGPAR, count) == 2984);
static_assert(offsetof(engine::PARROW, ratingdev) + offsetof(engine::RATINGDEV, sd) == 3050);
static_assert(sizeof(engine::RATINGDEV) == 36);
static_assert(offsetof(engine::EFFROW, group) + offsetof(engine::EFFGROUP, mean) == 2);       // E
static_assert(offsetof(engine::EFFROW, group) + offsetof(engine::EFFGROUP, sd) == 386);       // G
static_assert(sizeof(engine::EFFGROUP) == 528);
static_assert(offsetof(engine::DISTROW, bucket) == 82);

constexpr int kBlockA = 31;          // fraction pars (and B, their counts)
constexpr int kBlockC = 24;          // call figures, segment speeds, pace figures
constexpr int kBlockD = engine::kParValues;
constexpr int kBlockE = 16;          // efficiency means written with decimals
constexpr int kBlockF = 20;          // efficiency means written as integers
constexpr int kBlockG = engine::kEffColumns;
// Within block C: the stretch and the final call figures.
constexpr int kCStretch = 6, kCFinal = 7;

const char* const kTitleAllTracks = "Torvane is Exporting the ALLTRACKSDATA FILE to ACCESS";
const char* const kTitleEfficiency = "Torvane is Exporting the efficiency FILE to ACCESS";
const char* const kTitleRaceRatings = "Torvane is Exporting the ALLTRACKSRACERATINGPARS FILE to ACCESS";
const char* const kCreated = "ACCESS FILE CREATED...CLICK A MOUSE BUTTON";

std::string filename(const char* pattern, int n) {
    char name[96];
    std::snprintf(name, sizeof name, pattern, n);
    return name;
}

// The names the header of the all-tracks and efficiency files share.
std::vector<std::string> halffurlongs(const char* prefix) {
    std::vector<std::string> names;
    for (int h = 2; h <= 32; h++) {
        std::string n = prefix + std::to_string(h / 2);
        if (h % 2) n += "_5";
        names.push_back(n + "f");
    }
    return names;
}
std::vector<std::string> callnames() {
    std::vector<std::string> names;
    for (int k = 1; k <= 6; k++) names.push_back("Call_Fract_" + std::to_string(k));
    names.insert(names.end(), {"Stretch_Fract", "Final_Fract"});
    for (int k = 1; k <= 6; k++) names.push_back("FPS_Call_" + std::to_string(k));
    names.insert(names.end(), {"FPS_Stretch", "FPS_Final"});
    for (const char* s : {"1Fr", "2Fr", "3Fr", "EP", "SP", "AP", "FX", "PctE"})
        names.push_back(std::string("TALLOWBY_") + s);
    return names;
}

std::string headerline(const std::vector<std::string>& names, bool lastcomma) {
    std::string line;
    for (size_t i = 0; i < names.size(); i++) {
        line.append(names[i]);
        if (lastcomma || i + 1 < names.size()) line.push_back(',');
    }
    line.push_back('\n');
    return line;
}

// The track code of a track-table row, a 2-letter code without its blank.
std::string_view trackcode(int t) {
    std::string_view code = textof(store::TRACKTABLE[t].code);
    while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
    return code;
}

// "%s,%2.2f," of the track and the distance in furlongs.
void putplace(std::string& out, std::string_view track, int16_t yards) {
    puttext(out, track);
    out.push_back(',');
    putfixed(out, double(yards) / 220.0, 2);
    out.push_back(',');
}

// "%2.2f," when positive, else an empty cell.
void putpositive(std::string& out, float v) {
    if (v > 0) putfixed(out, v, 2);
    out.push_back(',');
}

// The data set is one of the three blocks of every row.
bool dataset(int n) {
    if (n >= 1 && n <= 3) return true;
    char text[64];
    std::snprintf(text, sizeof text, "DATA SET %d IS NOT 1, 2 OR 3", n);
    screen::keepnotice(text, screen::kColourError, true);
    std::fprintf(stderr, "Torvane: %s\n", text);
    return false;
}

// The progress form with its title on the top line.
void showtitled(const char* title) {
    showexportform();
    screen::printat(title, 0, 0, screen::kColourInfo);
    screen::drawfields();
}

// The end: the closing line, each written file opened, the click.
void finish(std::initializer_list<const EXPORTFILE*> files) {
    exportprogress(kExportLine2, kCreated);
    for (const EXPORTFILE* f : files) screen::runprogram(false, true, "explorer.exe", f->path);
    endexport();
}

} // namespace

// ---- Headers -----------------------------------------------------------------

std::vector<std::string> alltracksheader() {
    std::vector<std::string> h = {"TRACK", "DISTANCE", "TRACK SPEED"};
    for (const std::string& n : halffurlongs("Fract_")) h.push_back(n);
    for (const std::string& n : halffurlongs("Count_")) h.push_back(n);
    const std::vector<std::string> calls = callnames();
    h.insert(h.end(), calls.begin(), calls.end());
    for (const std::string& n : halffurlongs("Std Dev Fract_")) h.push_back(n);
    for (const std::string& n : calls) h.push_back("STD_" + n);
    return h;
}

std::vector<std::string> efficiencyheader() {
    std::vector<std::string> names;
    for (const char* s : {"1Fr", "2Fr", "3Fr", "EP", "SP", "AP", "FX", "PctE"})
        names.push_back(std::string("TALLOWBY_") + s);
    for (int k = 1; k <= 6; k++) names.push_back("CALL_FRACT_" + std::to_string(k));
    names.insert(names.end(), {"STRETCH_FRACT", "FINAL_FRACT", "DALT_PACE2f", "DALT_PACE3f", "DALT_PACE4f",
                               "DALT_PACE6f", "DALT_PACE8f", "DALT_PACE10f", "DALT_PACELATE", "PACE_E1", "PACE_E2",
                               "DALT_SR", "PACESPPAR", "DRFSR"});
    for (const char* s : {"1Fr", "2Fr", "3Fr", "EP", "SP", "AP", "FX", "PctE"})
        names.push_back(std::string("TALLOWBY_") + s + "_RTG");
    std::vector<std::string> h = {"TRACK", "DISTANCE"};
    for (const std::string& n : names) h.push_back("AVG_" + n);
    for (const std::string& n : names) h.push_back("STDDEV_" + n);
    return h;
}

std::vector<std::string> raceratingsheader() {
    return {"TRACK", "DISTANCE", "GRADE", "avgSpdRtng", "Count_avgSpdRtng", "Std_Dev_avgSpdRtng"};
}

// ---- Rows ------------------------------------------------------------------------

bool trackspeed(const float (&calls)[kBlockC], float& speed) {
    int s = kCStretch;
    if (!(calls[s] > 0)) {
        while (s > 0 && !(calls[s] > 0)) s--;
        if (s > 0) s--;
        while (s > 0 && !(calls[s] > 0)) s--;
    }
    int f = kCFinal;
    while (f > 0 && !(calls[f] > 0)) f--;
    if (!(calls[s] > 0 && calls[f] > 0)) return false;
    speed = calls[f] - calls[s];
    return true;
}

void alltracksrow(std::string_view track, const engine::PARROW& row, int n, std::string& out) {
    putplace(out, track, row.distance);
    // TRACK SPEED always from data set 1's call figures.
    float c1[kBlockC];
    std::memcpy(c1, &row.group[0].mean[engine::kParCall], sizeof c1);
    float speed = 0;
    if (trackspeed(c1, speed)) putfixed(out, speed, 2);
    out.push_back(',');
    const engine::PARGROUP& g = row.group[n - 1];
    for (int i = 0; i < kBlockA; i++) putpositive(out, g.mean[i]);
    for (int i = 0; i < kBlockA; i++) {
        if (g.count[i] >= 1) putint(out, g.count[i]);
        out.push_back(',');
    }
    for (int i = 0; i < kBlockC; i++) putpositive(out, g.mean[engine::kParCall + i]);
    for (int i = 0; i < kBlockD; i++) putpositive(out, row.dev[n - 1].sd[i]);
    out.push_back('\n');
}

void efficiencyrow(std::string_view track, const engine::EFFROW& row, int n, std::string& out) {
    putplace(out, track, row.distance);
    const engine::EFFGROUP& g = row.group[n - 1];
    for (int i = 0; i < kBlockE; i++) putpositive(out, g.mean[i]);
    for (int i = kBlockE; i < kBlockE + kBlockF; i++) {
        if (g.mean[i] > 0) putint(out, truncated(g.mean[i]));
        out.push_back(',');
    }
    for (int i = 0; i < kBlockG; i++) putpositive(out, g.sd[i]);
    out.push_back('\n');
}

void distributionlines(const engine::DISTROW& row, std::string& out) {
    for (int c = 0; c < engine::kDistColumns; c++) {
        for (int i = 0; i < engine::kDistBuckets; i++) {
            putint(out, row.bucket[c][i]);
            out.push_back(',');
        }
        out.push_back('\n');
    }
}

void raceratingline(std::string_view track, const engine::PARROW& row, int n, int level, std::string& out) {
    const engine::RATINGPAR& par = row.ratingpar[n - 1];
    putplace(out, track, row.distance);
    putint(out, level);
    out.push_back(',');
    const float p = par.mean[level - 1];
    if (p == store::kMissingF)
        out.append("UNDEF");
    else
        putfixed(out, p, 2);
    out.push_back(',');
    if (par.count[level - 1] >= 1) putint(out, par.count[level - 1]);
    out.push_back(',');
    putpositive(out, row.ratingdev[n - 1].sd[level - 1]);
    out.push_back('\n');
}

// ---- The exports -------------------------------------------------------------------

bool exportalltracks(int n) {
    if (!dataset(n)) return false;
    exportdaterange();  // asked as by every export; these tables hold no dates
    engine::loadcalcdata(engine::kCalcPars);
    engine::usecalcdata(engine::kCalcPars);
    EXPORTFILE csv;
    const std::string name = filename(kAllTracksCsv, n);
    if (!csv.createwhole(name.c_str())) {
        exportfailed("WRITE", name.c_str());
        return false;
    }
    showtitled(kTitleAllTracks);
    csv.write(headerline(alltracksheader(), true));
    const engine::ALLTRACKSDATA& pars = engine::calcdata.pars;
    std::string line;
    for (int t = 0; t < engine::kCalcTracks && pars.head.TRACKRATING[t] != 0; t++) {
        for (const engine::PARROW& row : pars.row[t]) {
            if (row.distance == 0) continue;
            line.clear();
            alltracksrow(trackcode(t), row, n, line);
            csv.write(line);
        }
    }
    if (!csv.close() || !csv.place()) {
        exportfailed("WRITE", name.c_str());
        return false;
    }
    finish({&csv});
    return true;
}

bool exportefficiency(int n) {
    if (!dataset(n)) return false;
    exportdaterange();
    engine::loadcalcdata(engine::kCalcEfficiency | engine::kCalcDistribution);
    engine::usecalcdata(engine::kCalcEfficiency | engine::kCalcDistribution);
    EXPORTFILE csv;
    const std::string name = filename(kEfficiencyCsv, n);
    if (!csv.createwhole(name.c_str())) {
        exportfailed("WRITE", name.c_str());
        return false;
    }
    showtitled(kTitleEfficiency);
    csv.write(headerline(efficiencyheader(), true));
    std::string line;
    for (int t = 0; t < engine::kCalcTracks && !trackcode(t).empty(); t++) {
        for (int r = 0; r < engine::kCalcRows; r++) {
            const engine::EFFROW& row = engine::calcdata.eff.row[t][r];
            if (row.distance == 0) break;
            line.clear();
            efficiencyrow(trackcode(t), row, n, line);
            if (n == 3) distributionlines(engine::calcdata.dist.row[t][r], line);
            csv.write(line);
        }
    }
    if (!csv.close() || !csv.place()) {
        exportfailed("WRITE", name.c_str());
        return false;
    }
    finish({&csv});
    return true;
}

bool exportraceratings(int n) {
    if (!dataset(n)) return false;
    engine::loadcalcdata(engine::kCalcPars);
    engine::usecalcdata(engine::kCalcPars);
    EXPORTFILE main, errors;
    const std::string mainname = filename(kRaceRatingsCsv, n);
    const std::string errorname = filename(kRaceRatingErrorsCsv, n);
    if (!main.createwhole(mainname.c_str())) {
        exportfailed("WRITE", mainname.c_str());
        return false;
    }
    if (!errors.createwhole(errorname.c_str())) {
        exportfailed("WRITE", errorname.c_str());
        return false;
    }
    showtitled(kTitleRaceRatings);
    const std::string header = headerline(raceratingsheader(), false);
    main.write(header);
    errors.write(header);
    std::string line;
    for (int t = 0; t < engine::kCalcTracks && !trackcode(t).empty(); t++) {
        const std::string_view track = trackcode(t);
        for (int g = 0; g < 3; g++) {
            for (const engine::PARROW& row : engine::calcdata.pars.row[t]) {
                if (row.distance == 0) continue;
                if (g == 0) {
                    // Levels whose pars are out of order in data set 1 go to
                    // the error file, written from data set n.
                    const engine::RATINGPAR& p1 = row.ratingpar[0];
                    line.clear();
                    if (p1.count[0] > 0 && p1.count[1] > 0 && p1.mean[1] > p1.mean[0]) {
                        raceratingline(track, row, n, 1, line);
                        raceratingline(track, row, n, 2, line);
                    }
                    if (p1.count[1] > 0 && p1.count[2] > 0 && p1.mean[2] > p1.mean[1]) {
                        raceratingline(track, row, n, 2, line);
                        raceratingline(track, row, n, 3, line);
                    }
                    errors.write(line);
                }
                if (row.ratingpar[n - 1].count[g] > 0) {
                    line.clear();
                    raceratingline(track, row, n, g + 1, line);
                    main.write(line);
                }
            }
        }
    }
    // Each file is placed only once both were written whole, so a failure
    // leaves the last two.
    const bool mainok = main.close();
    const bool errorsok = errors.close();
    if (!mainok || !errorsok) {
        exportfailed("WRITE", (mainok ? errorname : mainname).c_str());
        return false;
    }
    if (!main.place() || !errors.place()) {
        exportfailed("WRITE", (main.staged.empty() ? errorname : mainname).c_str());
        return false;
    }
    finish({&main, &errors});
    return true;
}

} // namespace reports
