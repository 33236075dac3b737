// Jockey and trainer statistics.
#include "engine/jocktrainer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/calcjob.h"
#include "engine/raceimage.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"

namespace engine {

namespace {

using store::kPlaces, store::kShows, store::kStarts, store::kWins;

// One person's statistics in a slot, unpacked.
struct PERSONSTATS {
    int16_t recent[4];
    int16_t thisyear[4];
    int16_t lastyear[4];
    float share;
    float sharelast;
};

PERSONSTATS statsof(const store::ANIMAL& a, char kind) {
    PERSONSTATS s;
    const bool j = kind == kJockey;
    std::memcpy(s.recent, j ? a.jockeyrecent : a.trainerrecent, sizeof s.recent);
    std::memcpy(s.thisyear, j ? a.jockeythisyear : a.trainerthisyear, sizeof s.thisyear);
    std::memcpy(s.lastyear, j ? a.jockeylastyear : a.trainerlastyear, sizeof s.lastyear);
    s.share = j ? a.jockeyshare : a.trainershare;
    s.sharelast = j ? a.jockeysharelast : a.trainersharelast;
    return s;
}

void setstats(store::ANIMAL& a, char kind, const PERSONSTATS& s) {
    if (kind == kJockey) {
        std::memcpy(a.jockeyrecent, s.recent, sizeof s.recent);
        std::memcpy(a.jockeythisyear, s.thisyear, sizeof s.thisyear);
        std::memcpy(a.jockeylastyear, s.lastyear, sizeof s.lastyear);
        a.jockeyshare = s.share;
        a.jockeysharelast = s.sharelast;
    } else {
        std::memcpy(a.trainerrecent, s.recent, sizeof s.recent);
        std::memcpy(a.trainerthisyear, s.thisyear, sizeof s.thisyear);
        std::memcpy(a.trainerlastyear, s.lastyear, sizeof s.lastyear);
        a.trainershare = s.share;
        a.trainersharelast = s.sharelast;
    }
}

// Counts before a ride plus that ride's result (finish position r).
void addride(int16_t (&to)[4], const int16_t (&from)[4], int r) {
    const int add[4] = {1, r == 1, r == 2, r == 3};
    for (int i = kStarts; i <= kShows; i++) to[i] = savecount(int64_t(from[i]) + add[i]);
}

// Year and month of the date of a race key; false when it is not digits.
bool yearmonth(const store::RACE& race, int& year, int& month) {
    const char* d = race.header.key + 4;
    for (int i = 0; i < 6; i++)
        if (d[i] < '0' || d[i] > '9') return false;
    year = (d[0] - '0') * 1000 + (d[1] - '0') * 100 + (d[2] - '0') * 10 + (d[3] - '0');
    month = (d[4] - '0') * 10 + (d[5] - '0');
    return true;
}

// The slot number after the last "_" of a "dbjocktrainer" key, 1..24; 0 when
// there is none.
int slotofkey(std::string_view key) {
    size_t at = key.rfind('_');
    if (at == std::string_view::npos || at + 1 >= key.size()) return 0;
    int slot = 0;
    for (char c : key.substr(at + 1)) {
        if (c < '0' || c > '9' || slot > store::kSlots) return 0;
        slot = slot * 10 + (c - '0');
    }
    return slot >= 1 && slot <= store::kSlots ? slot : 0;
}

// The person of a key: the text up to its first "-", or up to the next "-"
// when the first is not followed by a digit (the date).
std::string_view personofkey(std::string_view key) {
    size_t at = key.find('-');
    if (at == std::string_view::npos) return key;
    if (at + 1 < key.size() && (key[at + 1] < '0' || key[at + 1] > '9')) {
        size_t next = key.find('-', at + 1);
        if (next != std::string_view::npos) at = next;
    }
    return key.substr(0, at);
}

bool readrace(int64_t recno, store::RACE& race) {
    return recno > 0 && platform::readAt(store::racedb.races, &race, sizeof race,
                                         (recno - 1) * int64_t(sizeof race)) ==
                            int64_t(sizeof race);
}

bool writerace(int64_t recno, const store::RACE& race) {
    return recno > 0 && platform::writeAt(store::racedb.races, &race, sizeof race,
                                          (recno - 1) * int64_t(sizeof race)) ==
                            int64_t(sizeof race);
}

// A race with a result: a key, a distance, a dated key and a final time.
bool resultrace(const store::RACE& race) {
    const char d = race.header.key[4];
    return race.header.key[0] != 0 && race.header.distance > 0 && d >= '0' && d <= '9' &&
           race.trailer.finaltime > 0;
}

// Keys the jockey or trainer of one slot: "<person>-<date>-<race>_<slot>".
void keyride(const char* name, char kind, const char* dateandrace, int slot, int64_t recno) {
    if (name[0] == 0 || name[0] == '-') return;
    char person[kPersonKeyBytes];
    if (jocktrainerkey(person, sizeof person, name, 25, kind) <= 2) return;
    char key[store::kKeyWorkArea];
    std::snprintf(key, sizeof key, "%s-%.11s_%d", person, dateandrace, slot);
    store::addjocktrainer(key, int(recno));
}

// The current race image takes the race's header, its starters up to the
// first empty name and its trailer (only the blocks in use are cleared).
void fillimage(const store::RACE& race) {
    clearraceimage();
    store::RACEIMAGE& image = racestate.image;
    image.header = race.header;
    int n = 0;
    while (n < store::kSlots && race.animal[n].name[0] != 0) {
        image.horse[n].animal = race.animal[n];
        n++;
    }
    racestate.imageblocks = n;
    image.trailer = race.trailer;
}

} // namespace

size_t jocktrainerkey(char* out, size_t outsize, const char* name, size_t length, char kind) {
    if (outsize == 0) return 0;
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < outsize) out[n++] = c;
    };
    put(kind);
    put('.');
    for (size_t i = 0; i < length && name[i] != 0; i++)
        if ((name[i] >= 'A' && name[i] <= 'Z') || name[i] == '.') put(name[i]);
    out[n] = 0;
    return n;
}

int jocktrainerupdate(const char* prevkey, const char* curkey, store::RACE& cur,
                      store::RACE& prev, int64_t recno) {
    if (recno > 0 && !readrace(recno, cur)) return -1;
    int curyear, curmonth, prevyear, prevmonth;
    const int prevslot = slotofkey(prevkey), curslot = slotofkey(curkey);
    if (!yearmonth(cur, curyear, curmonth) || !yearmonth(prev, prevyear, prevmonth) ||
        prevslot == 0 || curslot == 0)
        return 0;

    // Whose seat in the present slot the person rides in.
    const std::string_view person = personofkey(prevkey);
    store::ANIMAL& a = cur.animal[curslot - 1];
    char key[kPersonKeyBytes];
    char kind = 0;
    if (jocktrainerkey(key, sizeof key, a.jockey, sizeof a.jockey, kJockey) && person == key)
        kind = kJockey;
    else if (jocktrainerkey(key, sizeof key, a.trainer, sizeof a.trainer, kTrainer) &&
             person == key)
        kind = kTrainer;
    if (kind == 0) return 0;

    const PERSONSTATS p = statsof(prev.animal[prevslot - 1], kind);
    PERSONSTATS c = statsof(a, kind);
    const int r = prev.trailer.finish[prevslot - 1];
    if ((curyear * 12 + curmonth) - (prevyear * 12 + prevmonth) < kWindowMonths)
        addride(c.recent, p.recent, r);
    if (curyear == prevyear) {
        addride(c.thisyear, p.thisyear, r);
        const int n = c.thisyear[kStarts];
        int f = 0;
        for (uint8_t pos : prev.trailer.finish) f += pos != 0;
        if (f >= 1) {
            const int placed = r == store::kMissingByte || r > f ? f : r;
            const float beaten = (1 - float(placed) / float(f)) * 100;
            c.share = (p.share * float(n - 1) + beaten) / float(n);
        } else {
            // A race without finish positions tells nothing of the share.
            c.share = p.share;
        }
        std::memcpy(c.lastyear, p.lastyear, sizeof c.lastyear);
        c.sharelast = p.sharelast;
    } else if (curyear == prevyear + 1) {
        std::memcpy(c.lastyear, p.thisyear, sizeof c.lastyear);
        c.sharelast = p.share;
    } else {
        // The previous ride is older than last year: nothing of last year is
        // known.
        std::memset(c.lastyear, 0, sizeof c.lastyear);
        c.sharelast = 0;
    }
    setstats(a, kind, c);
    if (recno > 0) {
        if (!writerace(recno, cur)) return -1;
        prev = cur;
    }
    return 1;
}

void buildjocktrainer() {
    calcjob.lasterror.clear();
    jobtitle("Initializing Entries Database with ZERO Jockey Trainer Stats");
    if (store::keyrec.jocktrainer != store::kNoCursor) {
        store::indexclose(store::keyrec.jocktrainer);
        store::keyrec.jocktrainer = store::kNoCursor;
    }
    // The rollback journal and change counter beside the old file go with it.
    platform::deleteFile(store::kJockTrainerFile);
    for (const char* suffix : {store::kKeyJournalSuffix, store::kKeyCounterSuffix})
        platform::deleteFile(std::string(store::kJockTrainerFile) + suffix);
    JOBDATABASES databases;
    jobform(kFormImplog, "Keying All Jockey-Trainer Data...Please Wait");
    if (!databases.ok() || store::racedb.races < 0) {
        joberror(calcjob.lasterror.c_str());
        return;
    }

    // Keying pass: every ride of a result race into "dbjocktrainer", every
    // slot's statistics to zero.
    const int64_t total = platform::fileSize(store::racedb.races) / int64_t(sizeof(store::RACE));
    store::RACE race;
    int64_t lastresult = -1;
    int64_t read = recordpass(
        store::racedb.races, sizeof race,
        [&](uint8_t* record, int64_t index) {
            std::memcpy(&race, record, sizeof race);
            const bool result = resultrace(race);
            for (int s = 0; s < store::kSlots; s++) {
                store::ANIMAL& a = race.animal[s];
                std::memset(reinterpret_cast<uint8_t*>(&a) + kStatsOffset, 0, kStatsBytes);
                if (!result) continue;
                keyride(a.jockey, kJockey, race.header.key + 4, s + 1, index + 1);
                keyride(a.trainer, kTrainer, race.header.key + 4, s + 1, index + 1);
            }
            if (result) lastresult = index;
            if ((index + 1) % kJockTrainerProgressEvery == 0)
                jobprogressfield(kFieldStatus, "%lld Races of %lld used to Build JockTrainer Data",
                                 (long long)(index + 1), (long long)total);
            if (std::memcmp(&race, record, sizeof race) == 0) return false;
            std::memcpy(record, &race, sizeof race);
            return true;
        },
        nullptr);
    if (store::keyrec.jocktrainer != store::kNoCursor) {
        store::indexclose(store::keyrec.jocktrainer);
        store::keyrec.jocktrainer = store::kNoCursor;
    }
    if (read < 0) {
        calcjob.lasterror = "cannot write back a record of \\torvroot\\dbraces";
        joberror(calcjob.lasterror.c_str());
        return;
    }
    // The image holds the last result race, as it stands in the file now.
    if (lastresult >= 0 && readrace(lastresult + 1, race)) fillimage(race);

    store::closedatabases();
    if (store::opendatabases(0) != 1 || store::racedb.races < 0) return;
    JOBVIEWS views{store::racedb.races};  // a race read (and written) per ride
    jobtitle("Updating Entries Database with Jockey Trainer Stats");
    jobfield(kFieldStep, "Updating Jockey-Trainer Data...Please Wait");

    // Update pass: one person's rides in date order, each carried from the
    // one before.
    store::RACE prev, cur;
    char key[store::kKeyWorkArea], prevkey[store::kKeyWorkArea];
    char person[store::kKeyWorkArea];
    int64_t keys = 0;
    // One key walk at a time: an earlier one left open is closed first.
    if (store::keyrec.walkcursor != store::kNoCursor)
        store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0);
    auto startperson = [&](int64_t recno) {
        if (!readrace(recno, prev)) std::memset(&prev, 0, sizeof prev);
        std::string_view p = personofkey(key);
        std::memcpy(person, p.data(), p.size());
        person[p.size()] = 0;
        std::memcpy(prevkey, key, sizeof key);
    };
    for (int64_t recno = store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0);
         recno > 0; recno = store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 1)) {
        const size_t plen = std::strlen(person);
        if (keys > 0 && std::strncmp(key, person, plen) == 0 && key[plen] == '-') {
            if (jocktrainerupdate(prevkey, key, cur, prev, recno) == 0) prev = cur;
            std::memcpy(prevkey, key, sizeof key);
        } else {
            startperson(recno);
        }
        keys++;
        if (keys % kJockTrainerProgressEvery == 0)
            jobprogressfield(kFieldStatus, "%lld Keys of %lld used to Update JockTrainer Data",
                             (long long)keys, (long long)total);
    }
    store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0);
}

} // namespace engine
