// The calculated-data tables: whole-file load and save, the track ratings in
// use and the user's track ratings.
#include "engine/calcdata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/memory.h"
#include "store/reftables.h"

namespace engine {

CALCDATA calcdata;

const uint16_t kHalfFurlongFeet[kHalfFurlongPoints] = {
    660,  990,  1320, 1650, 1980, 2318, 2640, 2970,  3300,  3630,  3960,
    4290, 4620, 4950, 5280, 5610, 5940, 6270, 6600,  6930,  7260,  7590,
    7920, 8250, 8580, 8918, 9240, 9570, 9900, 10230, 10560};

namespace {

// Zeroes a table, unless the process never touched it: its pages are never
// made then.
void zerotable(void* table, size_t size) {
    if (!platform::untouchedZeros(table, size)) std::memset(table, 0, size);
}

} // namespace

void clearcalcdata() {
    zerotable(&calcdata.pars, sizeof calcdata.pars);
    zerotable(&calcdata.tsi, sizeof calcdata.tsi);
    zerotable(&calcdata.eff, sizeof calcdata.eff);
    zerotable(&calcdata.dist, sizeof calcdata.dist);
    calcdata.curtrack = 0;
    calcdata.lasterror.clear();
}

namespace {

struct TABLEFILE {
    unsigned which;
    const char* name;
    void* table;
    size_t size;
};

TABLEFILE tablefile(unsigned which) {
    switch (which) {
    case kCalcPars: return {which, kParsFile, &calcdata.pars, sizeof calcdata.pars};
    case kCalcTsi: return {which, kTsiFile, &calcdata.tsi, sizeof calcdata.tsi};
    case kCalcEfficiency:
        return {which, kEfficiencyFile, &calcdata.eff, sizeof calcdata.eff};
    default: return {which, kDistributionFile, &calcdata.dist, sizeof calcdata.dist};
    }
}

// Reads one file whole into its table. A missing file is not an error; a
// file of another size is left unread, so a damaged file never half-replaces
// a table.
bool loadtable(const TABLEFILE& f) {
    if (!platform::fileExists(f.name)) return true;
    int fd = platform::openFile(f.name, platform::kOpenRead);
    if (fd < 0) {
        calcdata.lasterror = std::string(f.name) + ": " + platform::lastErrorText();
        return false;
    }
    bool ok = false;
    int64_t size = platform::fileSize(fd);
    if (size != int64_t(f.size)) {
        calcdata.lasterror = std::string(f.name) + ": " + std::to_string(size) +
                             " bytes where " + std::to_string(f.size) + " belong";
    } else if (platform::untouchedZeros(f.table, f.size)) {
        // A table the process never touched (the first load at start) is
        // read straight into; a failing read empties it again.
        ok = platform::readAt(fd, f.table, f.size, 0) == int64_t(f.size);
        if (!ok) std::memset(f.table, 0, f.size);
    } else {
        // A filled table is read through a scratch copy: a failing read
        // keeps it as it was.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[f.size]);
        ok = platform::readAt(fd, buffer.get(), f.size, 0) == int64_t(f.size);
        if (ok) std::memcpy(f.table, buffer.get(), f.size);
    }
    if (!ok && size == int64_t(f.size)) calcdata.lasterror = std::string(f.name) + ": short read";
    platform::closeFile(fd);
    return ok;
}

// Writes one table whole through a temporary beside the file.
bool savetable(const TABLEFILE& f) {
    std::string temp = std::string(f.name) + ".tmp";
    int fd = platform::openFile(temp, platform::kOpenCreate);
    if (fd < 0) {
        calcdata.lasterror = temp + ": " + platform::lastErrorText();
        return false;
    }
    bool ok = platform::writeAt(fd, f.table, f.size, 0) == int64_t(f.size) &&
              platform::syncFile(fd);
    if (!ok) calcdata.lasterror = temp + ": " + platform::lastErrorText();
    platform::closeFile(fd);
    if (ok && !platform::replaceFile(temp, f.name)) {
        calcdata.lasterror = std::string(f.name) + ": " + platform::lastErrorText();
        ok = false;
    }
    if (!ok) platform::deleteFile(temp);
    return ok;
}

} // namespace

int loadcalcdata(unsigned files) {
    bool ok = true;
    if (files & kCalcPars) ok &= loadtable(tablefile(kCalcPars));
    if (files & kCalcTsi) ok &= loadtable(tablefile(kCalcTsi));
    if (files & kCalcPars) {
        widentrackratings();
        applyusertrackratings();
    }
    if (files & kCalcEfficiency) ok &= loadtable(tablefile(kCalcEfficiency));
    if (files & kCalcDistribution) ok &= loadtable(tablefile(kCalcDistribution));
    return ok ? 1 : 0;
}

int readcalcfiles(unsigned files) {
    bool ok = true;
    for (unsigned which : {kCalcPars, kCalcTsi, kCalcEfficiency, kCalcDistribution}) {
        if (!(files & which)) continue;
        TABLEFILE f = tablefile(which);
        if (!platform::fileExists(f.name)) {
            calcdata.lasterror = std::string(f.name) + ": missing";
            ok = false;
        } else {
            ok &= loadtable(f);
        }
    }
    return ok ? 1 : 0;
}

int savecalcdata(unsigned files) {
    bool ok = true;
    for (unsigned which : {kCalcPars, kCalcTsi, kCalcEfficiency, kCalcDistribution})
        if (files & which) ok &= savetable(tablefile(which));
    return ok ? 1 : 0;
}

void widentrackratings() {
    PARHEAD& h = calcdata.pars.head;
    for (int t = 0; t < kCalcTracks; t++) h.trackrating[t] = float(h.TRACKRATING[t]);
}

// One line "CODE,rating": the code is the text before the comma, at most 4
// characters and at least 2. Any track of the table may be set, row 0 too.
// A rating that is not a finite number leaves the line unused.
static bool usertrackrating(std::string_view line) {
    if (line.size() > 256) line = line.substr(0, 256);
    size_t comma = line.find(',');
    if (comma == std::string_view::npos || comma < 2) return false;
    std::string_view code = line.substr(0, comma < 4 ? comma : 4);
    int slot = store::trackindex(code);
    if (slot < 0) return false;
    std::string value(line.substr(comma + 1));
    float rating = 0;
    if (std::sscanf(value.c_str(), "%f", &rating) != 1 || !std::isfinite(rating)) return false;
    calcdata.pars.head.trackrating[slot] = rating;
    return true;
}

int applyusertrackratingstext(std::string_view text) {
    int set = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (usertrackrating(line)) set++;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return set;
}

int applyusertrackratings() {
    std::string text;
    if (!platform::readWholeFile(kUserTrackRatingsFile, text)) return 0;
    return applyusertrackratingstext(text);
}

template <typename ROW> static int findrow(const ROW (&rows)[kCalcRows], int signeddistance) {
    for (int r = 0; r < kCalcRows; r++) {
        int16_t d = rows[r].distance;
        if (d == 0) return -1;
        if (d == signeddistance) return r;
    }
    return -1;
}

int findcalcrow(const PARROW (&rows)[kCalcRows], int signeddistance) {
    return findrow(rows, signeddistance);
}
int findcalcrow(const EFFROW (&rows)[kCalcRows], int signeddistance) {
    return findrow(rows, signeddistance);
}

int racetypegroup(const char (&type)[2]) {
    std::string_view code = store::fieldtext(type);
    while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
    static constexpr struct {
        const char* code;
        int group;
    } kTypes[] = {{"G1", 0}, {"G2", 0}, {"G3", 0}, {"G", 1},  {"N", 1},  {"T", 1},
                  {"TR", 1}, {"A", 1},  {"R", 1},  {"S", 2}, {"CO", 2}, {"C", 2}, {"M", 2}};
    for (const auto& t : kTypes)
        if (code == t.code) return t.group;
    return -1;
}

float trackratingof(std::string_view trackcode) {
    int slot = store::trackindex(trackcode);
    return slot < 0 ? store::kMissingF : calcdata.pars.head.trackrating[slot];
}

} // namespace engine
