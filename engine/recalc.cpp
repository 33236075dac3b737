// Recalculation of entries.
#include "engine/recalc.h"

#include <cstring>

#include "engine/calcjob.h"
#include "engine/horsepps.h"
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

// Refigures one race record through the race image.
void recalcrace(store::RACE& race) {
    clearraceimage();
    store::RACEIMAGE& image = racestate.image;
    image.header = race.header;
    int n = 0;
    while (n < store::kSlots && race.animal[n].name[0] != 0) {
        store::ANIMAL& a = image.horse[n].animal;
        a = race.animal[n];
        a.rated = 1;
        a.power = 0;
        n++;
    }
    racestate.imageblocks = n;
    image.trailer = race.trailer;
    loadhorsepps();
    race.header = image.header;
    for (int i = 0; i < n; i++) race.animal[i] = image.horse[i].animal;
    race.trailer = image.trailer;
}

} // namespace

void recalcentries() {
    calcjob.lasterror.clear();
    JOBDATABASES databases;
    jobtitle("Torvane is Re-Calculating ENTRIES data...Please Wait");
    jobform(kFormImplog, "");
    if (!databases.ok() || store::racedb.races < 0) return;
    // The histories are read record by record, race after race.
    JOBVIEWS views{store::racedb.outings, store::racedb.workouts};
    jobfield(kFieldStep, "Re-Calculating All ENTRIES data...Please Wait");
    const int64_t total = platform::fileSize(store::racedb.races) / int64_t(sizeof(store::RACE));
    store::RACE race;
    int64_t read = recordpass(
        store::racedb.races, sizeof race,
        [&](uint8_t* record, int64_t index) {
            bool changed = false;
            std::memcpy(&race, record, sizeof race);
            if (entryrace(race)) {
                recalcrace(race);
                changed = std::memcmp(&race, record, sizeof race) != 0;
                if (changed) std::memcpy(record, &race, sizeof race);
            }
            if ((index + 1) % kRecalcProgressEvery == 0)
                jobprogressfield(kFieldStatus, "%lld Races Processed of %lld Total",
                                 (long long)(index + 1), (long long)total);
            return changed;
        },
        nullptr);
    if (read < 0) {
        calcjob.lasterror = "cannot write back a record of \\torvroot\\dbraces";
        joberror(calcjob.lasterror.c_str());
    }
}

} // namespace engine
