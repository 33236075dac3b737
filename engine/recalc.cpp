// Recalculation of entries.
#include "engine/recalc.h"

#include <cstddef>
#include <cstring>

#include "engine/calcjob.h"
#include "engine/horsepps.h"
#include "engine/outinglist.h"
#include "engine/raceimage.h"
#include "platform/files.h"
#include "store/racedb.h"

namespace engine {

namespace {

// A stored race with starters to figure (the sentinel and empty records fail).
bool entryrace(const store::RACE& race) {
    const char d = race.header.key[4];
    return race.header.key[0] != 0 && race.header.distance >= 1 && d >= '0' && d <= '9';
}

// How many starters a race record holds: those up to the first empty name.
int namedstarters(const store::RACE& race) {
    int n = 0;
    while (n < store::kSlots && race.animal[n].name[0] != 0) n++;
    return n;
}

// The first `n` starters marked rated, POWER 0, as the race image holds them.
void markstarters(store::ANIMAL* animals, int n) {
    for (int i = 0; i < n; i++) {
        animals[i].rated = 1;
        animals[i].power = 0;
    }
}

// The race image's starters: the header, the starters up to the first empty
// name (marked rated, POWER 0) and the trailer of the race. Returns how many.
int startersof(store::RACE& race) {
    const int n = namedstarters(race);
    markstarters(race.animal, n);
    return n;
}

// Refigures one race record through the race image.
void recalcrace(store::RACE& race) {
    clearraceimage();
    store::RACEIMAGE& image = racestate.image;
    image.header = race.header;
    const int n = startersof(race);
    for (int i = 0; i < n; i++) image.horse[i].animal = race.animal[i];
    racestate.imageblocks = n;
    image.trailer = race.trailer;
    loadhorsepps();
    race.header = image.header;
    for (int i = 0; i < n; i++) race.animal[i] = image.horse[i].animal;
    race.trailer = image.trailer;
}

// Whether the horse blocks of the image past those in use are clear, as each
// clear of the image leaves the blocks it clears. Race after race, the image
// then holds nothing but what the race loaded, and the figures of a race can
// be worked out beside it (figurehorses).
bool imageclear() {
    const store::RACEIMAGE& image = racestate.image;
    const int used = racestate.imageblocks < 0 ? 0 : racestate.imageblocks;
    for (int b = used; b < store::kSlots; b++) {
        const auto* p = reinterpret_cast<const uint8_t*>(&image.horse[b]);
        if (p[0] != 0 || std::memcmp(p, p + 1, sizeof image.horse[b] - 1) != 0) return false;
    }
    return true;
}

} // namespace

void recalcentries() {
    calcjob.lasterror.clear();
    JOBDATABASES databases;
    calcjob.inplace = kInPlaceJob;  // writing once the outing list is read
    jobtitle("Torvane is Re-Calculating ENTRIES data...Please Wait");
    jobform(kFormImplog, "");
    if (!databases.ok() || store::racedb.races < 0) return;
    const store::RACEDB& db = store::racedb;
    // The step goes up before the outing list is read (seconds on a big
    // home), which shows its count and ends at the user's stop.
    jobfield(kFieldStep, "Re-Calculating All ENTRIES data...Please Wait");
    // The histories are walked race after race: from an outing list in
    // memory, or else through the key files (record by record).
    OUTINGLIST outings;
    const bool listed = db.outings >= 0 && db.outingskey != store::kNoCursor &&
                        racestate.imageblocks <= store::kSlots && imageclear() &&
                        outings.loadforjob(db.outingskey, db.outings);
    if (calcjob.stopasked) {
        jobcut();
        return;
    }
    calcjob.inplace = kInPlaceWriting;
    JOBVIEWS views{listed ? -1 : db.outings, listed ? -1 : db.workouts};
    const int64_t total = platform::fileSize(db.races) / int64_t(sizeof(store::RACE));
    store::RACE last;
    bool any = false;
    // The races are read where they lie and figured in copies.
    int64_t read = copyblockpass(
        db.races, sizeof(store::RACE),
        [&](const uint8_t* records, uint8_t* changed, size_t count, int64_t first, RECORDSPAN* spans) {
            if (listed) {
                // The last race of the block to figure, as it stands.
                for (size_t i = count; i-- > 0;) {
                    const auto& r =
                        *reinterpret_cast<const store::RACE*>(records + i * sizeof(store::RACE));
                    if (!entryrace(r)) continue;
                    std::memcpy(&last, &r, sizeof last);
                    any = true;
                    break;
                }
                // The races of the block are figured on several threads.
                // Only the header and the starters change: they alone are
                // copied and compared, not the empty slots and the trailer
                // after them (most of a record).
                inslices(count, [&](size_t from, size_t to) {
                    store::RACE work;
                    for (size_t i = from; i < to; i++) {
                        const size_t at = i * sizeof work;
                        const auto& r = *reinterpret_cast<const store::RACE*>(records + at);
                        if (!entryrace(r)) continue;
                        const int n = namedstarters(r);
                        const size_t used = offsetof(store::RACE, animal) + size_t(n) * sizeof(store::ANIMAL);
                        std::memcpy(&work, records + at, used);
                        markstarters(work.animal, n);
                        figurehorses(outings, work.header, work.animal, n);
                        spans[i] = copychangedto(records + at, &work, changed + at, used);
                    }
                });
            } else {
                store::RACE race;
                for (size_t i = 0; i < count; i++) {
                    const size_t at = i * sizeof race;
                    std::memcpy(&race, records + at, sizeof race);
                    if (!entryrace(race)) continue;
                    recalcrace(race);
                    spans[i] = copychangedto(records + at, &race, changed + at, sizeof race);
                }
            }
            for (int64_t index = first; index < first + int64_t(count); index++)
                if ((index + 1) % kRecalcProgressEvery == 0)
                    jobprogressfield(kFieldStatus, "%lld Races Processed of %lld Total",
                                     (long long)(index + 1), (long long)total);
        },
        nullptr);
    if (jobcut()) return;
    // The image holds the last race figured, loaded whole.
    if (listed && any) recalcrace(last);
    if (read < 0) {
        calcjob.lasterror = "cannot write back a record of \\torvroot\\dbraces";
        joberror(calcjob.lasterror.c_str());
    }
}

} // namespace engine
