// The class, race and outing rating passes.
#include "engine/ratings.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "engine/calcdata.h"
#include "engine/outinglist.h"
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
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}

int64_t recordsof(int fd, size_t size) {
    int64_t bytes = fd >= 0 ? platform::fileSize(fd) : 0;
    return bytes > 0 ? bytes / int64_t(size) : 0;
}

// Reports a pass whose write back failed; the records before stay written.
void writefailed(const char* file) {
    if (jobcut()) return;  // a file cut short under the pass stopped it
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
    usecalcdata(kCalcPars, track);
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
        calcjob.inplace = kInPlaceWriting;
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
        int64_t read = copyrecordpass(
            store::racedb.outings, sizeof(store::OUTING),
            [&](uint8_t* work, int64_t) {
                store::OUTING& o = *reinterpret_cast<store::OUTING*>(work);
                if (!o.chart) return false;
                result = 1;
                outingclassrating(o);
                return true;
            },
            [&](int64_t n) {
                jobprogress("Updating DaltClassRatings: %lld OUT OF %lld TOTAL", (long long)n,
                            (long long)total);
            });
        // A pass that ended early (its failure or stop said) is not said done.
        if (read < 0) {
            writefailed(store::kOutingsFile);
        } else {
            jobprogress("Updating DaltClassRatings: %lld OUT OF %lld TOTAL", (long long)total,
                        (long long)total);
            jobfield(kFieldStatus, "Dalt Class Rating Updated");
        }
    }
    jobpause(kPassPauseSeconds);
    return result;
}

// ---- Race ratings -------------------------------------------------------------------------

namespace {

// The outings a race rating reads, walked as walkbackkey walks them:
// find(k) lands on the first key at or above horse key k and reads its
// record (none past every key), back() steps to the key before; both are
// false where walkbackkey gives 0. The fields are those of the record read.
// prepare() is told the horse keys of a race before they are walked.
using HORSEKEYS = char[store::kSlots][store::kKeyWorkArea];

// Through the key file and the data file, record by record:
class KEYFILEOUTINGS {
public:
    void prepare(const HORSEKEYS& keys, const bool*, int) { keys_ = &keys; }
    bool find(int k) {
        const store::RACEDB& db = store::racedb;
        key_ = (*keys_)[k];
        return store::walkbackkey(db.outingskey, db.outings, sizeof o_, key_, &o_, 1) == 1;
    }
    bool back() {
        const store::RACEDB& db = store::racedb;
        return store::walkbackkey(db.outingskey, db.outings, sizeof o_, key_, &o_, 0) == 1;
    }
    bool keyis() const { return store::fieldtext(o_.key) == key_; }
    bool ofhorse(size_t prefix) const { return std::memcmp(o_.key, key_, prefix) == 0; }
    float classrating() const { return o_.classrating; }
    const char* track() const { return o_.track; }
    int finish() const { return o_.position[store::kCallFinish]; }

private:
    store::OUTING o_;
    const HORSEKEYS* keys_ = nullptr;
    const char* key_ = "";
};

// Through an outing list in memory, the horses of a race found in steps over
// all of them, each step asking ahead for the memory of the next:
class LISTOUTINGS {
public:
    explicit LISTOUTINGS(const OUTINGLIST& list) : list_(list) {}
    void prepare(const HORSEKEYS& keys, const bool* keyed, int n) {
        for (int k = 0; k < n; k++)
            if (keyed[k]) list_.prefetchhorse(keys[k]);
        for (int k = 0; k < n; k++) {
            if (!keyed[k]) continue;
            keys_[k] = list_.horsekey(keys[k]);
            list_.prefetchfind(keys_[k]);
        }
        for (int k = 0; k < n; k++) {
            if (!keyed[k]) continue;
            at_[k] = list_.find(keys_[k]);
            list_.prefetchentry(at_[k]);
            if (at_[k] > 0) list_.prefetchentry(at_[k] - 1);
        }
    }
    bool find(int k) {
        key_ = &keys_[k];
        here_ = at_[k];
        // walkbackkey refuses a key too long for its work area.
        if (key_->key.size() >= size_t(store::kKeyWorkArea)) return false;
        return here_ >= list_.size() || list_.readable(here_);
    }
    bool back() {
        if (here_ == 0) return false;
        here_--;
        return list_.readable(here_);
    }
    bool keyis() const { return here_ < list_.size() && list_.recordkeyis(here_, *key_); }
    bool ofhorse(size_t prefix) const {
        return here_ < list_.size() && list_.recordofhorse(here_, *key_, prefix);
    }
    // Past every key the record read is all zero.
    float classrating() const { return here_ < list_.size() ? slot().classrating : 0.0f; }
    const char* track() const { return here_ < list_.size() ? slot().track : kNoTrack; }
    int finish() const { return here_ < list_.size() ? slot().finish : 0; }

private:
    static constexpr char kNoTrack[3] = {0, 0, 0};
    const OUTINGLIST& list_;
    OUTINGLIST::HORSEKEY keys_[store::kSlots];
    size_t at_[store::kSlots] = {};
    const OUTINGLIST::HORSEKEY* key_ = nullptr;
    size_t here_ = 0;
    const FIGURESLOT& slot() const { return list_.entry(here_).slot; }
};

template <typename OUTINGS> void raceratingsof(store::RACE& race, int mode, OUTINGS& outings) {
    double presum = 0, postsum = 0;
    int pren = 0, postn = 0;
    const int group = racetypegroup(race.header.racetype);
    int32_t packed = 0;
    const bool dated = store::packdatetext(std::string_view(race.header.key + 4, 8), packed);
    const store::RACEDB& db = store::racedb;
    const bool open = db.outings >= 0 && db.outingskey != store::kNoCursor;
    if (mode != 0 && group >= 0 && ratingdistance(race.header.distance)) {
        // Every starter is rated; those with a horse key are walked.
        HORSEKEYS keys;
        bool keyed[store::kSlots];
        int n = 0;
        for (; n < store::kSlots; n++) {
            store::ANIMAL& a = race.animal[n];
            if (a.name[0] == 0) break;
            a.rated = 1;
            std::string_view name = store::fieldtext(a.name);
            while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ')
                name.remove_suffix(1);
            keyed[n] = dated && open && store::makeoutingkey(keys[n], sizeof keys[n], name, packed);
        }
        outings.prepare(keys, keyed, n);
        for (int k = 0; k < n; k++) {
            if (!keyed[k]) continue;
            const size_t prefix = std::strlen(keys[k]) - 8;  // "NAME-"
            if (!outings.find(k)) continue;
            // Only the horse's own outing in this race counts, never its
            // next one in key order.
            if (outings.keyis() && outings.classrating() != kMissingF &&
                sametrack(outings.track(), race.header.key) && outings.finish() < 5) {
                postsum += outings.classrating();
                postn++;
            }
            if (!outings.back()) continue;
            if (outings.ofhorse(prefix) && outings.classrating() != kMissingF &&
                sametrack(outings.track(), race.header.key)) {
                presum += outings.classrating();
                pren++;
            }
        }
    }
    race.header.postrating = bandedmean(postsum, postn, group);
    race.header.prerating = bandedmean(presum, pren, group);
}

} // namespace

void raceratings(store::RACE& race, int mode) {
    KEYFILEOUTINGS outings;
    raceratingsof(race, mode, outings);
}

void updateraceratings(int mode) {
    calcjob.lasterror.clear();
    {
        JOBDATABASES databases;
        if (!databases.ok()) {
            joberror(calcjob.lasterror.c_str());
            return;
        }
        calcjob.inplace = kInPlaceJob;  // writing once the list is read
        jobform(kFormUpdtdb, "Update Races Database with Race Ratings");
        jobtitle("Torvane is Analyzing the Races Database to Compute Race Ratings");
        // Two outings a starter, from a list of the outings in key order
        // read once, or else through the key file.
        const store::RACEDB& db = store::racedb;
        OUTINGLIST list;
        const bool listed = mode != 0 && db.outings >= 0 && db.outingskey != store::kNoCursor &&
                            list.loadforjob(db.outingskey, db.outings);
        if (!calcjob.stopasked) calcjob.inplace = kInPlaceWriting;
        JOBVIEWS views{listed ? -1 : db.outings};
        KEYFILEOUTINGS keyfile;
        const int64_t total = recordsof(store::racedb.races, sizeof(store::RACE));
        // The races are read where they lie and rated in copies; from the
        // list the races of a block are rated on several threads.
        // A stop during the list's load ends the job before the pass.
        int64_t read = calcjob.stopasked ? -1 : copyblockpass(
            store::racedb.races, sizeof(store::RACE),
            [&](const uint8_t* records, uint8_t* changed, size_t count, int64_t first,
                RECORDSPAN* spans) {
                auto rate = [&](auto& outings, size_t from, size_t to) {
                    store::RACE work;
                    for (size_t i = from; i < to; i++) {
                        const size_t at = i * sizeof work;
                        std::memcpy(&work, records + at, sizeof work);
                        raceratingsof(work, mode, outings);
                        spans[i] = copychangedto(records + at, &work, changed + at, sizeof work);
                    }
                };
                if (listed) {
                    inslices(count, [&](size_t from, size_t to) {
                        LISTOUTINGS outings(list);
                        rate(outings, from, to);
                    });
                } else {
                    rate(keyfile, 0, count);
                }
                for (int64_t index = first; index < first + int64_t(count); index++)
                    if ((index + 1) % kRaceProgressEvery == 0)
                        jobprogressfield(kFieldStatus, "%lld Races of %lld Updated with Race Rating",
                                         (long long)(index + 1), (long long)total);
            },
            nullptr);
        if (read < 0) writefailed(store::kRacesFile);
        else jobfield(kFieldStatus, "Race Rating Data updated");
    }
    jobpause(kPassPauseSeconds);
}

// ---- Race ratings of the outings --------------------------------------------------------------

namespace {

// The post race rating of the race of an outing's track, date and race
// number, as outingracerating finds it, remembered for the outing after it:
// the outings of a race lie together in "dboutings", and the pass changes
// no race.
struct RACEOFOUTING {
    bool known = false;
    char track[3], date[8];
    uint8_t racenumber = 0;
    bool found = false;
    float postrating = 0;
    // The post race rating of each race record read so far, by record
    // number: a pass reads each header once, through the file, so that its
    // memory stays the size of these lists however large "dbraces" grows.
    std::vector<float> ratings;
    std::vector<uint8_t> state;  // 0 not read yet, 1 read, 2 unreadable
};

// The header of race record recno, read through the file, or from what the
// pass read of it before.
bool postratingat(uint32_t recno, float& rating, RACEOFOUTING* last) {
    if (recno == 0) return false;
    const size_t at = recno - 1;
    if (last && at < last->state.size() && last->state[at] != 0) {
        rating = last->ratings[at];
        return last->state[at] == 1;
    }
    store::RACEHEADER header;
    const bool read = platform::readAt(store::racedb.races, &header, sizeof header,
                                       int64_t(at) * int64_t(sizeof(store::RACE))) ==
                      int64_t(sizeof header);
    if (read) rating = header.postrating;
    if (last && at < last->state.size()) {
        last->state[at] = read ? 1 : 2;
        last->ratings[at] = read ? header.postrating : 0;
    }
    return read;
}

bool postratingof(const store::OUTING& o, float& rating, RACEOFOUTING* last) {
    if (last && last->known && std::memcmp(last->track, o.track, 3) == 0 &&
        std::memcmp(last->date, o.date, 8) == 0 && last->racenumber == o.racenumber) {
        rating = last->postrating;
        return last->found;
    }
    const store::RACEDB& db = store::racedb;
    store::RACEKEY key;
    uint32_t recno = 0;
    float value = 0;
    const bool found =
        store::makeracekey(key, std::string_view(o.track, 3), std::string_view(o.date, 8),
                           o.racenumber) &&
        store::indexfind(db.raceskey, key, int(std::strlen(key)), recno) == store::kKeyFound &&
        postratingat(recno, value, last);
    if (found) rating = value;
    if (last) {
        last->known = true;
        std::memcpy(last->track, o.track, 3);
        std::memcpy(last->date, o.date, 8);
        last->racenumber = o.racenumber;
        last->found = found;
        last->postrating = found ? value : 0;
    }
    return found;
}

void outingracerating(store::OUTING& o, RACEOFOUTING* last) {
    o.racerating = kMissingF;
    if (ratingdistance(o.distance) && o.status == 0 &&
        std::memchr(o.key, '-', sizeof o.key) != nullptr && store::racedb.races >= 0) {
        float rating = 0;
        if (postratingof(o, rating, last)) o.racerating = rating;
    }
    if (o.status > 1) o.status = 3;
}

} // namespace

void outingracerating(store::OUTING& o) { outingracerating(o, nullptr); }

void updateoutingratings() {
    calcjob.lasterror.clear();
    {
        JOBDATABASES databases;
        if (!databases.ok()) {
            joberror(calcjob.lasterror.c_str());
            return;
        }
        calcjob.inplace = kInPlaceWriting;
        RACEOFOUTING last;
        const size_t races = size_t(recordsof(store::racedb.races, sizeof(store::RACE)));
        last.ratings.assign(races, 0);
        last.state.assign(races, 0);
        jobform(kFormUpdtdb, "Update Free Data Outings with Race Rating");
        jobtitle("Torvane is Updating the Race Rating for Each Outing");
        const int64_t total = recordsof(store::racedb.outings, sizeof(store::OUTING));
        int64_t read = copyrecordpass(
            store::racedb.outings, sizeof(store::OUTING),
            [&](uint8_t* work, int64_t) {
                store::OUTING& o = *reinterpret_cast<store::OUTING*>(work);
                if (!o.chart) return false;
                outingracerating(o, &last);
                return true;
            },
            [&](int64_t n) {
                jobprogress("Updating DaltRaceRatings: %lld OUT OF %lld TOTAL", (long long)n,
                            (long long)total);
            });
        if (read < 0) {
            writefailed(store::kOutingsFile);
        } else {
            jobprogress("Updating DaltRaceRatings: %lld OUT OF %lld TOTAL", (long long)total,
                        (long long)total);
            jobfield(kFieldStatus, "FREE Data Outings Updated with Race Rating Data");
        }
    }
    jobpause(kPassPauseSeconds);
}

} // namespace engine
