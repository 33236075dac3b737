// calcdump: prints the rows in use of the calculated-data files of the home
// folder ($TORVANE_HOME) as text.
//
//   calcdump [pars] [tsi] [eff] [dist] [-t CODE]
//
// With no table named, all four are printed; -t limits the output to one
// track. Only tracks and rows that hold something are shown.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/calcdata.h"
#include "store/reftables.h"

using namespace engine;

namespace {

// Element i of an array inside a packed record, copied out: the array may
// sit at any address, so it is never read through a typed pointer.
template <typename T> T elementat(const T* v, int i) {
    // Copies sizeof(T) bytes from byte offset i * sizeof(T); for a float with i = 2 that is bytes
    // 8 to 11 past v.
    T x;
    std::memcpy(&x, reinterpret_cast<const char*>(v) + size_t(i) * sizeof(T), sizeof x);
    return x;
}

// Prints one indented line: the label, then n values in %g form, each widened to double.
void printfloats(const char* label, const float* v, int n) {
    std::printf("    %s:", label);
    for (int i = 0; i < n; i++) std::printf(" %g", double(elementat(v, i)));
    std::printf("\n");
}

// Each element is converted to int before printing, so narrow or unsigned counts show as plain
// decimals.
template <typename T> void printints(const char* label, const T* v, int n) {
    std::printf("    %s:", label);
    for (int i = 0; i < n; i++) std::printf(" %d", int(elementat(v, i)));
    std::printf("\n");
}

// t comes from main's loop over kCalcTracks or from store::trackindex, and is used unchecked as
// the TRACKTABLE index.
const char* trackcode(int t) { return store::TRACKTABLE[t].code; }

// Purse figures across all tracks; main prints them once, only when pars is requested and no -t
// was given.
void dumphead() {
    const PARHEAD& h = calcdata.pars.head;
    std::printf("purses: max %g min %g sum %g races %d mean %g sd %g\n", double(h.maxpurse),
                double(h.minpurse), double(h.sumpurse), h.races, double(h.meanpurse),
                double(h.sdpurse));
}

void dumppars(int t) {
    const PARHEAD& h = calcdata.pars.head;
    // The track's summary line appears when any of its counts or ratings is nonzero, or when its
    // first row has a distance.
    if (h.trackraces[t] || h.TRACKRATING[t] || h.trackrating[t] != 0 ||
        calcdata.pars.row[t][0].distance)
        std::printf("pars %d %s: races %d purse max %g min %g mean %g rating %u in use %g\n", t,
                    trackcode(t), h.trackraces[t], double(h.trackmax[t]), double(h.trackmin[t]),
                    double(h.trackmean[t]), unsigned(h.TRACKRATING[t]), double(h.trackrating[t]));
    // Rows are taken in order until the first zero distance, so rows stored after a gap are never
    // printed.
    for (int r = 0; r < kCalcRows && calcdata.pars.row[t][r].distance; r++) {
        const PARROW& row = calcdata.pars.row[t][r];
        std::printf("  row %d distance %d\n", r, row.distance);
        // For finish group m, the means and counts come from group[m] and the deviations from the
        // parallel dev[m] array.
        for (int m = 0; m < kFinishGroups; m++) {
            std::printf("   group %d\n", m);
            printfloats("mean", row.group[m].mean, kParValues);
            printints("count", row.group[m].count, kParValues);
            printfloats("sd", row.dev[m].sd, kParValues);
        }
        // Rating pars are also indexed by finish group, but each holds kTypeGroups values rather
        // than kParValues.
        for (int k = 0; k < kFinishGroups; k++) {
            std::printf("   rating par %d\n", k);
            printfloats("mean", row.ratingpar[k].mean, kTypeGroups);
            printints("count", row.ratingpar[k].count, kTypeGroups);
            printfloats("sd", row.ratingdev[k].sd, kTypeGroups);
        }
    }
}

void dumptsi(int t) {
    const TSIDATA& d = calcdata.tsi;
    bool any = false;
    for (int i = 0; i < 2 * kTsiSlots; i++) any |= d.topbucket[t][i] != 0;
    // The bucket scan runs only while nothing nonzero has been found yet.
    for (int b = 0; b < kTsiBuckets && !any; b++)
        for (int s = 0; s < kTsiSlots; s++)
            any |= d.block[t].bucket[b].dirtcount[s] || d.block[t].bucket[b].othercount[s];
    if (!any) return;
    std::printf("tsi %d %s\n", t, trackcode(t));
    printints("top dirt", d.topbucket[t], kTsiSlots);
    printints("top other", d.topbucket[t] + kTsiSlots, kTsiSlots);
    for (int b = 0; b < kTsiBuckets; b++) {
        const TSIBUCKET& k = d.block[t].bucket[b];
        bool used = false;
        // A bucket counts as used only by its counts; one with means but all counts zero is
        // skipped.
        for (int s = 0; s < kTsiSlots; s++) used |= k.dirtcount[s] || k.othercount[s];
        if (!used) continue;
        std::printf("   bucket %d\n", b);
        printfloats("dirt mean", k.dirtmean, kTsiSlots);
        printints("dirt count", k.dirtcount, kTsiSlots);
        printfloats("other mean", k.othermean, kTsiSlots);
        printints("other count", k.othercount, kTsiSlots);
    }
}

void dumpeff(int t) {
    // As with pars, rows end at the first zero distance.
    for (int r = 0; r < kCalcRows && calcdata.eff.row[t][r].distance; r++) {
        const EFFROW& row = calcdata.eff.row[t][r];
        std::printf("eff %d %s row %d distance %d\n", t, trackcode(t), r, row.distance);
        for (int g = 0; g < kTypeGroups; g++) {
            std::printf("   group %d\n", g);
            printfloats("mean", row.group[g].mean, kEffColumns);
            printints("count", row.group[g].count, kEffColumns);
            printfloats("sd", row.group[g].sd, kEffColumns);
        }
    }
}

void dumpdist(int t) {
    for (int r = 0; r < kCalcRows && calcdata.dist.row[t][r].distance; r++) {
        const DISTROW& row = calcdata.dist.row[t][r];
        std::printf("dist %d %s row %d distance %d\n", t, trackcode(t), r, row.distance);
        for (int c = 0; c < kDistColumns; c++) {
            // Columns with a zero count are skipped, and the printed column number starts at 1: c
            // = 0 with count 5 gives "column 1 count 5".
            if (!row.count[c]) continue;
            char label[32];
            std::snprintf(label, sizeof label, "column %d count %d", c + 1, row.count[c]);
            printints(label, row.bucket[c], kDistBuckets);
        }
    }
}

// Status 2 marks a usage error, the same status as an unknown track.
int usage() {
    std::fprintf(stderr, "usage: calcdump [pars] [tsi] [eff] [dist] [-t CODE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // files is a bitmask of the tables asked for; only stays -1 for all tracks.
    unsigned files = 0;
    int only = -1;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "pars") files |= kCalcPars;
        else if (a == "tsi") files |= kCalcTsi;
        else if (a == "eff") files |= kCalcEfficiency;
        else if (a == "dist") files |= kCalcDistribution;
        else if (a == "-t" && i + 1 < argc) {
            // A "-t" given last, without a code, falls through to usage.
            only = store::trackindex(argv[++i]);
            if (only < 0) {
                std::fprintf(stderr, "calcdump: unknown track %s\n", argv[i]);
                return 2;
            }
        } else return usage();
    }
    // Naming no table selects all of them.
    if (!files) files = kCalcAll;
    // A failed load is reported on standard error, and printing still goes on from calcdata as it
    // stands.
    if (!loadcalcdata(files)) std::fprintf(stderr, "calcdump: %s\n", calcdata.lasterror.c_str());
    if (files & kCalcPars && only < 0) dumphead();
    for (int t = 0; t < kCalcTracks; t++) {
        if (only >= 0 && t != only) continue;
        if (files & kCalcPars) dumppars(t);
        if (files & kCalcTsi) dumptsi(t);
        if (files & kCalcEfficiency) dumpeff(t);
        if (files & kCalcDistribution) dumpdist(t);
    }
    // The status is 0 even when the load failed.
    return 0;
}
