// The class, race and outing rating passes.
#include "engine/ratings.h"

#include <cstring>
#include <string_view>

#include "engine/calcdata.h"
#include "engine/outingfigures.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"

namespace engine {

using store::kMissingF;

namespace {

bool ratingdistance(int yards) { return yards >= kRatingMinYards && yards <= kRatingMaxYards; }

// A 3-character track code with a third character below a blank read as a
// blank (two-letter codes are stored both ways).
void trackcode3(const char* code, char (&out)[3]) {
    out[0] = code[0];
    out[1] = code[1];
    out[2] = static_cast<unsigned char>(code[2]) < ' ' ? ' ' : code[2];
}

bool sametrack(const char* a, const char* b) {
    char x[3], y[3];
    trackcode3(a, x);
    trackcode3(b, y);
    return std::memcmp(x, y, 3) == 0;
}

int64_t recordsof(int fd, size_t size) {
    int64_t bytes = fd >= 0 ? platform::fileSize(fd) : 0;
    return bytes > 0 ? bytes / int64_t(size) : 0;
}

// Reports a pass whose write back failed; the records before stay written.
void writefailed(const char* file) {
    calcjob.lasterror = std::string("cannot write back a record of ") + file;
    joberror(calcjob.lasterror.c_str());
}

} // namespace

float bandedmean(double sum, int count, int group) {
    if (count <= 0 || group < 0 || group >= kTypeGroups) return kMissingF;
    double mean = sum / count;
    const double base = kGroupBase[group], top = base + kGroupSpan[group];
    if (mean > top) mean = top;
    if (mean < base) mean = base;
    return float(mean);
}

// ---- Class ratings ------------------------------------------------------------------------

void outingclassrating(store::OUTING& o) {
    o.classrating = kMissingF;
    const bool lone = o.racetype[0] == 'G' && (o.racetype[1] == 0 || o.racetype[1] == ' ');
    if (lone) o.racetype[0] = 'N';
    const int group = racetypegroup(o.racetype);
    if (group < 0 || !ratingdistance(o.distance) || o.status != 0) return;
    const int track = trackslotof(o.track);
    if (track < 0) return;
    calcdata.curtrack = track;
    const bool turf = o.surface == 'T' || o.surface == 't';
    const int row = findcalcrow(calcdata.pars.row[track], turf ? -o.distance : o.distance);
    if (row < 0) return;
    const int finish = o.position[store::kCallFinish];
    if (finish < 1 || finish > 30) return;
    o.classrating = classrating(calcdata.pars.row[track][row], group, o.finalpct, row);
}

int updateclassratings() {
    calcjob.lasterror.clear();
    int result = 0;
    {
        JOBDATABASES databases;
        if (!databases.ok()) {
            joberror(calcjob.lasterror.c_str());
            return 0;
        }
        jobform(kFormUpdtdb, "Update FREE Data Outings with ClassRating");
        if (!readcalcfiles(kCalcPars)) {
            calcjob.lasterror = calcdata.lasterror;
            return 0;
        }
        // The track ratings in use as at start-up.
        widentrackratings();
        applyusertrackratings();

        jobtitle("Torvane is Analyzing the Outings Database to compute ClassRatings");
        jobfield(kFieldStep, "SEARCHING PAST OUTINGS DATA...PLEASE WAIT");
        const int64_t total = recordsof(store::racedb.outings, sizeof(store::OUTING));
        store::OUTING o;
        int64_t read = recordpass(
            store::racedb.outings, sizeof o,
            [&](uint8_t* record, int64_t) {
                std::memcpy(&o, record, sizeof o);
                if (!o.chart) return false;
                result = 1;
                outingclassrating(o);
                if (std::memcmp(&o, record, sizeof o) == 0) return false;
                std::memcpy(record, &o, sizeof o);
                return true;
            },
            [&](int64_t n) {
                jobprogress("Updating DaltClassRatings: %lld OUT OF %lld TOTAL", (long long)n,
                            (long long)total);
            });
        if (read < 0) writefailed(store::kOutingsFile);
        jobprogress("Updating DaltClassRatings: %lld OUT OF %lld TOTAL", (long long)total,
                    (long long)total);
        jobfield(kFieldStatus, "Dalt Class Rating Updated");
    }
    jobpause(kPassPauseSeconds);
    return result;
}

// ---- Race ratings -------------------------------------------------------------------------

void raceratings(store::RACE& race, int mode) {
    double presum = 0, postsum = 0;
    int pren = 0, postn = 0;
    const int group = racetypegroup(race.header.racetype);
    int32_t packed = 0;
    const bool dated = store::packdatetext(std::string_view(race.header.key + 4, 8), packed);
    const store::RACEDB& db = store::racedb;
    const bool outings = db.outings >= 0 && db.outingskey != store::kNoCursor;
    if (mode != 0 && group >= 0 && ratingdistance(race.header.distance)) {
        for (store::ANIMAL& a : race.animal) {
            if (a.name[0] == 0) break;
            a.rated = 1;
            std::string_view name = store::fieldtext(a.name);
            while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ')
                name.remove_suffix(1);
            char key[store::kKeyWorkArea];
            if (!dated || !outings || !store::makeoutingkey(key, sizeof key, name, packed))
                continue;
            const size_t prefix = std::strlen(key) - 8;  // "NAME-"
            store::OUTING o;
            if (store::walkbackkey(db.outingskey, db.outings, sizeof o, key, &o, 1) != 1) continue;
            // Only the horse's own outing in this race counts, never its
            // next one in key order.
            if (store::fieldtext(o.key) == key && o.classrating != kMissingF &&
                sametrack(o.track, race.header.key) && o.position[store::kCallFinish] < 5) {
                postsum += o.classrating;
                postn++;
            }
            if (store::walkbackkey(db.outingskey, db.outings, sizeof o, key, &o, 0) != 1) continue;
            if (std::memcmp(o.key, key, prefix) == 0 && o.classrating != kMissingF &&
                sametrack(o.track, race.header.key)) {
                presum += o.classrating;
                pren++;
            }
        }
    }
    race.header.postrating = bandedmean(postsum, postn, group);
    race.header.prerating = bandedmean(presum, pren, group);
}

void updateraceratings(int mode) {
    calcjob.lasterror.clear();
    {
        JOBDATABASES databases;
        if (!databases.ok()) {
            joberror(calcjob.lasterror.c_str());
            return;
        }
        JOBVIEWS views{store::racedb.outings};  // two outings read by key per starter
        jobform(kFormUpdtdb, "Update Races Database with Race Ratings");
        jobtitle("Torvane is Analyzing the Races Database to Compute Race Ratings");
        const int64_t total = recordsof(store::racedb.races, sizeof(store::RACE));
        store::RACE race;
        int64_t read = recordpass(
            store::racedb.races, sizeof race,
            [&](uint8_t* record, int64_t index) {
                std::memcpy(&race, record, sizeof race);
                raceratings(race, mode);
                if ((index + 1) % kRaceProgressEvery == 0)
                    jobprogressfield(kFieldStatus, "%lld Races of %lld Updated with Race Rating",
                                     (long long)(index + 1), (long long)total);
                if (std::memcmp(&race, record, sizeof race) == 0) return false;
                std::memcpy(record, &race, sizeof race);
                return true;
            },
            nullptr);
        if (read < 0) writefailed(store::kRacesFile);
        jobfield(kFieldStatus, "Race Rating Data updated");
    }
    jobpause(kPassPauseSeconds);
}

// ---- Race ratings of the outings --------------------------------------------------------------

void outingracerating(store::OUTING& o) {
    o.racerating = kMissingF;
    const store::RACEDB& db = store::racedb;
    if (ratingdistance(o.distance) && o.status == 0 &&
        std::memchr(o.key, '-', sizeof o.key) != nullptr && db.races >= 0) {
        store::RACEKEY key;
        uint32_t recno = 0;
        store::RACEHEADER header;
        if (store::makeracekey(key, std::string_view(o.track, 3), std::string_view(o.date, 8),
                               o.racenumber) &&
            store::indexfind(db.raceskey, key, int(std::strlen(key)), recno) == store::kKeyFound &&
            platform::readAt(db.races, &header, sizeof header,
                             int64_t(recno - 1) * int64_t(sizeof(store::RACE))) ==
                int64_t(sizeof header))
            o.racerating = header.postrating;
    }
    if (o.status > 1) o.status = 3;
}

void updateoutingratings() {
    calcjob.lasterror.clear();
    {
        JOBDATABASES databases;
        if (!databases.ok()) {
            joberror(calcjob.lasterror.c_str());
            return;
        }
        JOBVIEWS views{store::racedb.races};  // a race header read by key per outing
        jobform(kFormUpdtdb, "Update Free Data Outings with Race Rating");
        jobtitle("Torvane is Updating the Race Rating for Each Outing");
        const int64_t total = recordsof(store::racedb.outings, sizeof(store::OUTING));
        store::OUTING o;
        int64_t read = recordpass(
            store::racedb.outings, sizeof o,
            [&](uint8_t* record, int64_t) {
                std::memcpy(&o, record, sizeof o);
                if (!o.chart) return false;
                outingracerating(o);
                if (std::memcmp(&o, record, sizeof o) == 0) return false;
                std::memcpy(record, &o, sizeof o);
                return true;
            },
            [&](int64_t n) {
                jobprogress("Updating DaltRaceRatings: %lld OUT OF %lld TOTAL", (long long)n,
                            (long long)total);
            });
        if (read < 0) writefailed(store::kOutingsFile);
        jobprogress("Updating DaltRaceRatings: %lld OUT OF %lld TOTAL", (long long)total,
                    (long long)total);
        jobfield(kFieldStatus, "FREE Data Outings Updated with Race Rating Data");
    }
    jobpause(kPassPauseSeconds);
}

} // namespace engine
