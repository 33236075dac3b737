// The calculated-data tables: whole-file load and save, the track ratings in
// use and the user's track ratings.
#include "engine/calcdata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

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

void dropowed();

// Zeroes a table, unless the process never touched it: its pages are never
// made then.
void zerotable(void* table, size_t size) {
    if (!platform::untouchedZeros(table, size)) std::memset(table, 0, size);
}

} // namespace

void clearcalcdata() {
    dropowed();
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

// Writes one table whole (through a temporary beside the file).
bool savetable(const TABLEFILE& f) {
    if (platform::writeWholeFile(f.name, std::string_view(static_cast<const char*>(f.table), f.size)))
        return true;
    calcdata.lasterror = std::string(f.name) + ": " + platform::lastErrorText();
    return false;
}

// ---- The deferred load ----------------------------------------------------------

constexpr unsigned kCalcFiles[] = {kCalcPars, kCalcTsi, kCalcEfficiency, kCalcDistribution};
constexpr int kFileCount = 4;

int fileslot(unsigned which) {
    for (int i = 0; i < kFileCount; i++)
        if (kCalcFiles[i] == which) return i;
    return 0;
}

// One track slot's rows of a file: where they lie in the table and in the file.
struct SLOTROWS {
    void* at;
    size_t size;
    int64_t offset;
};

SLOTROWS slotrows(unsigned which, int track) {
    const auto offset = [](const void* table, const void* rows) {
        return int64_t(static_cast<const uint8_t*>(rows) - static_cast<const uint8_t*>(table));
    };
    switch (which) {
    case kCalcPars:
        return {&calcdata.pars.row[track], sizeof calcdata.pars.row[track],
                offset(&calcdata.pars, &calcdata.pars.row[track])};
    case kCalcTsi:
        return {&calcdata.tsi.block[track], sizeof calcdata.tsi.block[track],
                offset(&calcdata.tsi, &calcdata.tsi.block[track])};
    case kCalcEfficiency:
        return {&calcdata.eff.row[track], sizeof calcdata.eff.row[track],
                offset(&calcdata.eff, &calcdata.eff.row[track])};
    default:
        return {&calcdata.dist.row[track], sizeof calcdata.dist.row[track],
                offset(&calcdata.dist, &calcdata.dist.row[track])};
    }
}

// The files a deferred load keeps open and the slots read from each. The
// flags are read without the lock (usecalcdata's fast path); everything
// else is changed under it.
struct OWEDLOAD {
    std::mutex lock;
    int fd[kFileCount] = {-1, -1, -1, -1};
    int left[kFileCount] = {};  // slots still owed
    std::atomic<bool> ready[kFileCount][kCalcTracks] = {};
};
OWEDLOAD owedload;

// Ends what a file still owes (the lock held).
void settle(int i) {
    platform::closeFile(owedload.fd[i]);
    owedload.fd[i] = -1;
    owedload.left[i] = 0;
    calcdata.owed.fetch_and(~kCalcFiles[i], std::memory_order_release);
}

void dropowed() {
    std::lock_guard<std::mutex> hold(owedload.lock);
    for (int i = 0; i < kFileCount; i++)
        if (owedload.fd[i] >= 0) settle(i);
}

// Reads one owed slot (the lock held). A failed read leaves the slot's rows
// zero, as a failed whole load leaves a table that was never filled.
void readslot(int i, int track) {
    const SLOTROWS rows = slotrows(kCalcFiles[i], track);
    if (platform::readAt(owedload.fd[i], rows.at, rows.size, rows.offset) != int64_t(rows.size)) {
        std::memset(rows.at, 0, rows.size);
        calcdata.lasterror = std::string(tablefile(kCalcFiles[i]).name) + ": short read";
    }
    owedload.ready[i][track].store(true, std::memory_order_release);
    if (--owedload.left[i] == 0) settle(i);
}

// Opens one file for a deferred load: checks its size, reads its small part
// whole (`head` bytes from the start, through a copy, so a failed read
// changes nothing) and marks every slot owed.
bool deferfile(unsigned which, size_t head) {
    const TABLEFILE f = tablefile(which);
    if (!platform::fileExists(f.name)) return true;
    const int fd = platform::openFile(f.name, platform::kOpenRead);
    if (fd < 0) {
        calcdata.lasterror = std::string(f.name) + ": " + platform::lastErrorText();
        return false;
    }
    const int64_t size = platform::fileSize(fd);
    if (size != int64_t(f.size)) {
        calcdata.lasterror = std::string(f.name) + ": " + std::to_string(size) + " bytes where " +
                             std::to_string(f.size) + " belong";
        platform::closeFile(fd);
        return false;
    }
    if (head > 0) {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[head]);
        if (platform::readAt(fd, buffer.get(), head, 0) != int64_t(head)) {
            calcdata.lasterror = std::string(f.name) + ": short read";
            platform::closeFile(fd);
            return false;
        }
        std::memcpy(f.table, buffer.get(), head);
    }
    std::lock_guard<std::mutex> hold(owedload.lock);
    const int i = fileslot(which);
    if (owedload.fd[i] >= 0) settle(i);
    owedload.fd[i] = fd;
    owedload.left[i] = kCalcTracks;
    for (auto& ready : owedload.ready[i]) ready.store(false, std::memory_order_relaxed);
    calcdata.owed.fetch_or(which, std::memory_order_release);
    return true;
}

} // namespace

void loadowedcalcdata(unsigned files, int track) {
    for (int i = 0; i < kFileCount; i++) {
        if (!(files & kCalcFiles[i] & calcdata.owed.load(std::memory_order_acquire))) continue;
        if (track >= kCalcTracks) continue;
        if (track >= 0) {
            if (owedload.ready[i][track].load(std::memory_order_acquire)) continue;
            std::lock_guard<std::mutex> hold(owedload.lock);
            if (owedload.fd[i] >= 0 && !owedload.ready[i][track].load(std::memory_order_relaxed))
                readslot(i, track);
        } else {
            std::lock_guard<std::mutex> hold(owedload.lock);
            for (int t = 0; t < kCalcTracks && owedload.fd[i] >= 0; t++)
                if (!owedload.ready[i][t].load(std::memory_order_relaxed)) readslot(i, t);
        }
    }
}

int deferloadcalcdata(unsigned files) {
    // A load deferred earlier gives what it owes first, as a whole load
    // made then would have.
    usecalcdata(files);
    bool ok = true;
    if (files & kCalcPars) ok &= deferfile(kCalcPars, sizeof calcdata.pars.head);
    if (files & kCalcTsi) ok &= deferfile(kCalcTsi, sizeof calcdata.tsi.topbucket);
    if (files & kCalcPars) {
        widentrackratings();
        applyusertrackratings();
    }
    if (files & kCalcEfficiency) ok &= deferfile(kCalcEfficiency, 0);
    if (files & kCalcDistribution) ok &= deferfile(kCalcDistribution, 0);
    return ok ? 1 : 0;
}

int loadcalcdata(unsigned files) {
    usecalcdata(files);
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
    usecalcdata(files);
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
    usecalcdata(files);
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
    // The code up to its first zero byte, its trailing blanks dropped:
    // G1 G2 G3 are group 0; G N T TR A R group 1; S CO C M group 2.
    int n = type[0] == 0 ? 0 : type[1] == 0 ? 1 : 2;
    while (n > 0 && type[n - 1] == ' ') n--;
    if (n == 0) return -1;
    const char second = n == 2 ? type[1] : 0;
    switch (type[0]) {
    case 'G':
        if (second == 0) return 1;
        return second == '1' || second == '2' || second == '3' ? 0 : -1;
    case 'N':
    case 'A':
    case 'R': return second == 0 ? 1 : -1;
    case 'T': return second == 0 || second == 'R' ? 1 : -1;
    case 'S':
    case 'M': return second == 0 ? 2 : -1;
    case 'C': return second == 0 || second == 'O' ? 2 : -1;
    default: return -1;
    }
}

float trackratingof(std::string_view trackcode) {
    int slot = store::trackindex(trackcode);
    return slot < 0 ? store::kMissingF : calcdata.pars.head.trackrating[slot];
}

} // namespace engine
