// Jockey and trainer statistics.
#include "engine/jocktrainer.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/calcjob.h"
#include "engine/raceimage.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "store/keyrec.h"
#include "store/racedb.h"

namespace engine {

size_t gJockTrainerCopyRides = size_t(1) << 18;

namespace {

using store::kPlaces, store::kShows, store::kStarts, store::kWins;

// The build's lists, by ride and by race, are read at random (a person's
// rides lie all over "dbraces"): they sit in huge pages where the system
// lends them, so a read seldom waits for a page-table walk.
template <typename T> using TABLE = std::vector<T, platform::TableAllocator<T>>;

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

// The starters of a race given a finish position.
int finishers(const store::RACE& race) {
    int f = 0;
    for (uint8_t pos : race.trailer.finish) f += pos != 0;
    return f;
}

// Carries a person's statistics p before the previous ride (in a race of f
// finishers, placed r) to those of the present ride, c.
void carry(PERSONSTATS& c, const PERSONSTATS& p, int r, int f, int curyear, int curmonth,
           int prevyear, int prevmonth) {
    if ((curyear * 12 + curmonth) - (prevyear * 12 + prevmonth) < kWindowMonths)
        addride(c.recent, p.recent, r);
    if (curyear == prevyear) {
        addride(c.thisyear, p.thisyear, r);
        const int n = c.thisyear[kStarts];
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

    PERSONSTATS c = statsof(a, kind);
    carry(c, statsof(prev.animal[prevslot - 1], kind), prev.trailer.finish[prevslot - 1],
          finishers(prev), curyear, curmonth, prevyear, prevmonth);
    setstats(a, kind, c);
    if (recno > 0) {
        if (!writerace(recno, cur)) return -1;
        prev = cur;
    }
    return 1;
}

namespace {

const PERSONSTATS kZeroStats{};

// Passes over the race records marked in `changes` (every record when it
// is empty), in runs of neighbouring ones read and written back at once;
// `change` changes each. Returns the records passed over, or -1 when a read
// or write failed.
template <typename FN>
int64_t changedpass(int fd, const TABLE<uint8_t>& changes, FN change) {
    constexpr size_t kRun = (size_t(4) << 20) / sizeof(store::RACE);
    const int64_t records = platform::fileSize(fd) / int64_t(sizeof(store::RACE));
    std::vector<store::RACE> run(kRun);
    int64_t done = 0;
    for (int64_t at = 0; at < records;) {
        if (!changes.empty() && (size_t(at) >= changes.size() || !changes[size_t(at)])) {
            at++;
            continue;
        }
        int64_t end = at + 1;
        while (end < records && end - at < int64_t(kRun) &&
               (changes.empty() || (size_t(end) < changes.size() && changes[size_t(end)])))
            end++;
        const size_t bytes = size_t(end - at) * sizeof(store::RACE);
        const int64_t offset = at * int64_t(sizeof(store::RACE));
        if (platform::readAt(fd, run.data(), bytes, offset) != int64_t(bytes)) return -1;
        for (int64_t i = at; i < end; i++) change(run[size_t(i - at)], i);
        if (platform::writeAt(fd, run.data(), bytes, offset) != int64_t(bytes)) return -1;
        done += end - at;
        at = end;
    }
    return done;
}

// One ride keyed by the build: the person (by rank, in key order), its
// place in record order and its race. The rest of its key,
// "-<YYYYMMDD>-<NN>_<slot>", follows from the race and the seat
// (RIDES::rest), which keeps the list, the largest the build holds, at 12
// bytes a ride.
struct RIDE {
    uint32_t person;
    uint32_t index;  // its number in record order
    uint32_t race;   // the 0-based record number of its race
};
static_assert(sizeof(RIDE) == 12);
// What the carry reads of a race: its date and its finish positions; and
// what its rides' keys are made of.
struct RACEFACTS {
    int16_t year;
    int8_t month;
    bool dated;     // the date of its key is digits
    uint8_t finishers;
    uint8_t finish[store::kSlots];
};
// The rest of the keys of a race's rides up to the seat: "-", at most 11
// characters of the race key's date and race, "_"; zero-padded, with room
// for the seat's digits. Its length beside it, so that the keys, made in
// their order from races all over the lists, read one place of a race.
struct RACEREST {
    char text[15];
    uint8_t len;
};
// The rest of a ride's key as two numbers of eight bytes each (zero-padded,
// the first byte the highest): ordered as the texts are.
struct RESTKEY {
    uint64_t high, low;
    bool operator==(const RESTKEY&) const = default;
    auto operator<=>(const RESTKEY&) const = default;
};

// Persons by key text, numbered as met.
class PERSONS {
public:
    uint32_t idof(const char* text, size_t len) {
        if (used_ * 2 >= places_.size()) grow();
        size_t at = hash(text, len) & (places_.size() - 1);
        for (;; at = (at + 1) & (places_.size() - 1)) {
            PLACE& p = places_[at];
            if (p.len == 0) {
                std::memcpy(p.text, text, len);
                p.len = uint8_t(len);
                p.id = uint32_t(names.size());
                names.emplace_back(text, len);
                used_++;
                return p.id;
            }
            if (p.len == len && std::memcmp(p.text, text, len) == 0) return p.id;
        }
    }
    std::vector<std::string> names;  // by number

private:
    struct PLACE {
        char text[kPersonKeyBytes];
        uint8_t len = 0;
        uint32_t id = 0;
    };
    std::vector<PLACE> places_ = std::vector<PLACE>(1024);
    size_t used_ = 0;

    static uint64_t hash(const char* text, size_t len) {
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < len; i++) h = (h ^ uint8_t(text[i])) * 1099511628211ull;
        return h;
    }
    void grow() {
        std::vector<PLACE> old = std::move(places_);
        places_.assign(old.size() * 2, PLACE{});
        for (const PLACE& p : old) {
            if (p.len == 0) continue;
            size_t at = hash(p.text, p.len) & (places_.size() - 1);
            while (places_[at].len != 0) at = (at + 1) & (places_.size() - 1);
            places_[at] = p;
        }
    }
};

// The seat of a ride: its slot 1..24, with kTrainerSeat for the trainer's.
constexpr uint8_t kTrainerSeat = 0x80;

uint64_t highfirst(const char* bytes) {
    uint64_t v;
    std::memcpy(&v, bytes, 8);
    return __builtin_bswap64(v);
}

// The rides of the result races of "dbraces" in record order, with the
// facts of every race. Each ride is kept once, in 12 bytes; by its number
// in record order (RIDE::index) the build keeps its statistics and seat.
struct RIDES {
    TABLE<RIDE> rides;          // in record order, then in key order
    TABLE<PERSONSTATS> stats;   // by ride: as the race holds them, then as they are to be
    TABLE<uint8_t> seats;       // by ride: slot, kTrainerSeat for the trainer's
    TABLE<uint8_t> changes;     // by race: its statistics bytes are to change
    TABLE<uint32_t> racefirst;  // rides of race i: [racefirst[i], racefirst[i + 1])
    TABLE<RACEFACTS> facts;
    TABLE<RACEREST> rests;      // by race
    PERSONS persons;

    // The rest of the key of a ride: its race's, then its slot's digits.
    RESTKEY rest(const RIDE& ride) const {
        return restof(ride.race, seats[ride.index] & ~kTrainerSeat);
    }
    // The rest of the keys of race `race`, with the digits of slot `slot`
    // when it is not 0.
    RESTKEY restof(uint32_t race, int slot) const {
        char text[16];
        std::memcpy(text, &rests[race], sizeof text);
        text[15] = 0;
        size_t n = rests[race].len;
        if (slot >= 10) text[n++] = char('0' + slot / 10);
        if (slot > 0) text[n] = char('0' + slot % 10);
        return {highfirst(text), highfirst(text + 8)};
    }
    // Asks for the memory rest() reads of a ride a few turns ahead: rides in
    // key order come from races all over the lists.
    void prefetchrest(const RIDE& ride) const {
        __builtin_prefetch(&rests[ride.race]);
        __builtin_prefetch(&seats[ride.index]);
    }
};
// How many rides ahead of the one keyed prefetchrest asks.
constexpr size_t kRestAhead = 16;

// The rest of the keys of a race's rides up to the seat: "-<date>-<race>_"
// with at most 11 characters of the race key's date and race.
void racerest(const char* dateandrace, RACEREST& rest) {
    rest = RACEREST{};
    size_t n = 0;
    rest.text[n++] = '-';
    for (size_t i = 0; i < 11 && dateandrace[i] != 0; i++) rest.text[n++] = dateandrace[i];
    rest.text[n++] = '_';
    rest.len = uint8_t(n);
}

// Keys the jockey or trainer of one slot of race `race` (0-based):
// "<person>" and the race's rest with the slot, "-<date>-<race>_<slot>".
bool addride(RIDES& r, const char* name, char kind, uint32_t race, int slot) {
    if (name[0] == 0 || name[0] == '-') return false;
    char person[kPersonKeyBytes];
    const size_t len = jocktrainerkey(person, sizeof person, name, 25, kind);
    if (len <= 2) return false;
    RIDE ride{};
    ride.person = r.persons.idof(person, len);
    ride.index = uint32_t(r.rides.size());
    ride.race = race;
    r.rides.push_back(ride);
    r.seats.push_back(uint8_t(slot | (kind == kTrainer ? kTrainerSeat : 0)));
    return true;
}

// The place of each slot's digits in text order: "1", "10" to "19", "2",
// "20" to "24", "3" to "9".
struct SLOTTEXTORDER {
    uint8_t place[store::kSlots + 1] = {};
    SLOTTEXTORDER() {
        for (int a = 1; a <= store::kSlots; a++)
            for (int b = 1; b <= store::kSlots; b++)
                place[a] += std::to_string(b) < std::to_string(a);
    }
};

// The order of the rests of the rides' keys, "-<date>-<race>_<slot>",
// as numbers: a seat's rank among the texts of all seats ridden, equal for
// equal texts. A race's rest up to the seat ends in its only "_", so no
// race's is the beginning of another's and the texts follow the races'
// rests, then the slots' digits: a seat's rank is its race's rest's rank
// with the slot's place in text order below it. A race key with a "_" of
// its own (damaged) can make one race's rest the beginning of another's
// ("-202501-01_" and "-202501-01_3_", whose seats' texts interleave); the
// seats of every race are then ranked by their texts one by one.
class SEATRANKS {
public:
    explicit SEATRANKS(const RIDES& r) : r_(r) {
        const size_t races = r.rests.size();
        struct RANKED {
            RESTKEY text;
            uint32_t race;
        };
        std::vector<RANKED> byrest;
        for (uint32_t race = 0; race < races; race++)
            if (r.racefirst[race] != r.racefirst[race + 1])
                byrest.push_back({r.restof(race, 0), race});
        std::sort(byrest.begin(), byrest.end(),
                  [](const RANKED& a, const RANKED& b) { return a.text < b.text; });
        racerank_.assign(races, 0);
        uint32_t rank = 0;
        for (size_t i = 0; i < byrest.size(); i++) {
            if (i > 0 && byrest[i].text != byrest[i - 1].text) {
                if (beginsrest(byrest[i - 1].race, byrest[i].race) || ++rank >= kMostRests) {
                    rankseats();
                    return;
                }
            }
            racerank_[byrest[i].race] = rank;
        }
    }
    // The rank of slot `slot` (1..24) of race `race`.
    uint32_t of(uint32_t race, int slot) const {
        if (!seatrank_.empty()) return seatrank_[size_t(race) * store::kSlots + size_t(slot - 1)];
        return racerank_[race] << kSlotBits | kSlotText.place[slot];
    }
    void prefetch(uint32_t race) const {
        __builtin_prefetch(seatrank_.empty() ? &racerank_[race]
                                             : &seatrank_[size_t(race) * store::kSlots]);
    }

private:
    static constexpr int kSlotBits = 5;
    static constexpr uint32_t kMostRests = uint32_t(1) << (32 - kSlotBits);
    static inline const SLOTTEXTORDER kSlotText;
    const RIDES& r_;
    TABLE<uint32_t> racerank_;  // by race: its rest's rank
    TABLE<uint32_t> seatrank_;  // by race and slot, when the races' ranks do not tell

    // Whether the rest of race a is the beginning of race b's.
    bool beginsrest(uint32_t a, uint32_t b) const {
        const size_t alen = r_.rests[a].len;
        return alen < r_.rests[b].len &&
               std::memcmp(r_.rests[a].text, r_.rests[b].text, alen) == 0;
    }
    void rankseats() {
        racerank_ = TABLE<uint32_t>();
        const size_t races = r_.rests.size();
        struct RANKED {
            RESTKEY text;
            uint32_t seat;  // race * 24 + slot - 1
        };
        std::vector<RANKED> seats;
        for (uint32_t race = 0; race < races; race++)
            for (uint32_t i = r_.racefirst[race]; i < r_.racefirst[race + 1]; i++) {
                const int slot = r_.seats[i] & ~kTrainerSeat;
                const uint32_t seat = race * uint32_t(store::kSlots) + uint32_t(slot - 1);
                seats.push_back({r_.restof(race, slot), seat});
            }
        std::sort(seats.begin(), seats.end(),
                  [](const RANKED& a, const RANKED& b) { return a.text < b.text; });
        seatrank_.assign(races * store::kSlots, 0);
        uint32_t rank = 0;
        for (size_t i = 0; i < seats.size(); i++) {
            if (i > 0 && seats[i].text != seats[i - 1].text) rank++;
            seatrank_[seats[i].seat] = rank;
        }
    }
};

// Puts the rides in the order of the keys of "dbjocktrainer": by person,
// then by the rest of the key; rides of one key in record order, of which
// only the first is kept (the file keys it once). (A person key holds
// capitals and dots only, which sort after the "-" that follows it, so a
// person before another sorts its keys before the other's.) `rank` numbers
// the persons in key order; each ride's person becomes its rank. Within a
// person the rides are ordered by their seats' ranks, then their numbers in
// record order, both in one number. The rides are moved within their own
// list, which is the largest the build keeps; a person's are ordered through
// a copy of them with those numbers, unless they are more than
// gJockTrainerCopyRides.
void keyorder(const RIDES& r, TABLE<RIDE>& order, const std::vector<uint32_t>& rank) {
    const size_t npersons = rank.size();
    std::vector<uint32_t> start(npersons + 1, 0);
    for (RIDE& ride : order) {
        ride.person = rank[ride.person];
        start[ride.person + 1]++;
    }
    for (size_t p = 0; p < npersons; p++) start[p + 1] += start[p];
    // Each ride swapped into the block of its person.
    std::vector<uint32_t> at(start.begin(), start.end() - 1);
    for (size_t p = 0; p < npersons; p++) {
        while (at[p] < start[p + 1]) {
            RIDE& ride = order[at[p]];
            if (ride.person == p) at[p]++;
            else std::swap(ride, order[at[ride.person]++]);
        }
    }
    const SEATRANKS seatranks(r);
    // A ride's seat's rank above its number in record order.
    auto keyof = [&](const RIDE& ride) {
        const int slot = r.seats[ride.index] & ~kTrainerSeat;
        return uint64_t(seatranks.of(ride.race, slot)) << 32 | ride.index;
    };
    auto prefetch = [&](const RIDE& ride) {
        seatranks.prefetch(ride.race);
        __builtin_prefetch(&r.seats[ride.index]);
    };
    struct KEYED {
        uint64_t key;
        uint32_t race;
    };
    std::vector<KEYED> keyed;
    size_t kept = 0;
    for (size_t p = 0; p < npersons; p++) {
        const size_t first = start[p], last = start[p + 1];
        if (last - first <= gJockTrainerCopyRides) {
            keyed.clear();
            for (size_t i = first; i < last; i++) {
                if (i + kRestAhead < last) prefetch(order[i + kRestAhead]);
                keyed.push_back({keyof(order[i]), order[i].race});
            }
            std::sort(keyed.begin(), keyed.end(),
                      [](const KEYED& a, const KEYED& b) { return a.key < b.key; });
            for (size_t i = 0; i < keyed.size(); i++)
                if (i == 0 || keyed[i].key >> 32 != keyed[i - 1].key >> 32)
                    order[kept++] = RIDE{uint32_t(p), uint32_t(keyed[i].key), keyed[i].race};
        } else {
            auto from = order.begin() + ptrdiff_t(first), to = order.begin() + ptrdiff_t(last);
            std::sort(from, to, [&](const RIDE& a, const RIDE& b) { return keyof(a) < keyof(b); });
            for (size_t i = first; i < last; i++)
                if (i == first || keyof(order[i]) >> 32 != keyof(order[i - 1]) >> 32)
                    order[kept++] = order[i];
        }
    }
    order.resize(kept);
}

// The statistics bytes of every slot of a race record cleared.
void clearstats(store::RACE& race) {
    for (store::ANIMAL& a : race.animal)
        std::memset(reinterpret_cast<uint8_t*>(&a) + kStatsOffset, 0, kStatsBytes);
}

// The update of the old build over the keys of "dbjocktrainer" as they
// stand: one person's rides in date order, each race read and written back
// through the file. For a key list the build could not make itself.
void updatefromkeyfile(int64_t total) {
    JOBVIEWS views{store::racedb.races};  // a race read (and written) per ride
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
        if (keys % kJockTrainerProgressEvery == 0 && jobcut()) break;
        if (keys % kJockTrainerProgressEvery == 0)
            jobprogressfield(kFieldStatus, "%lld Keys of %lld used to Update JockTrainer Data",
                             (long long)keys, (long long)total);
    }
    store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0);
    jobcut();  // a cut the last steps met is the job's error
}

// The statistics of each key's ride (r.rides: the rides of the keys in key
// order) carried from the ride before it: a person's first ride keeps
// zeros, and so does a ride that cannot be carried to (an undated race),
// which the next ride is then carried from. Each ride's statistics in
// r.stats become what they are to be (zeros for a ride not carried to, which
// `carried` tells), and a race whose statistics so change is marked in
// r.changes.
void carrystats(RIDES& r, TABLE<uint8_t>& carried) {
    const TABLE<RIDE>& keyed = r.rides;
    PERSONSTATS before{};
    // Each ride's race, found once: the ride before's is kept from its turn.
    uint32_t race = 0, prevrace = 0;
    for (size_t k = 0; k < keyed.size(); k++, prevrace = race) {
        const RIDE& ride = keyed[k];
        race = ride.race;
        if (k + kRestAhead < keyed.size()) {
            const RIDE& ahead = keyed[k + kRestAhead];
            __builtin_prefetch(&r.facts[ahead.race]);
            __builtin_prefetch(&r.stats[ahead.index]);
            __builtin_prefetch(&r.seats[ahead.index]);
        }
        if (k == 0 || ride.person != keyed[k - 1].person) {
            before = kZeroStats;
            continue;
        }
        const RIDE& prev = keyed[k - 1];
        const RACEFACTS& cur = r.facts[race];
        const RACEFACTS& then = r.facts[prevrace];
        if (!cur.dated || !then.dated) {
            before = kZeroStats;
            continue;
        }
        const int prevslot = r.seats[prev.index] & ~kTrainerSeat;
        PERSONSTATS c{};
        carry(c, before, then.finish[prevslot - 1], then.finishers, cur.year, cur.month,
              then.year, then.month);
        PERSONSTATS& now = r.stats[ride.index];
        if (std::memcmp(&c, &now, sizeof c) != 0) {
            r.changes[race] = 1;
            now = c;
        }
        carried[ride.index] = 1;
        before = c;
    }
    for (size_t n = 0; n + 1 < r.racefirst.size(); n++)
        for (uint32_t i = r.racefirst[n]; i < r.racefirst[n + 1]; i++)
            if (!carried[i] && std::memcmp(&r.stats[i], &kZeroStats, sizeof kZeroStats) != 0) {
                r.changes[n] = 1;
                r.stats[i] = kZeroStats;
            }
}

// The name the build writes the new "dbjocktrainer" under, beside the old
// one, which it replaces only once the new one is whole: a build stopped or
// failed before then leaves the old one as it was.
std::string buildingname() { return std::string(store::kJockTrainerFile) + ".new"; }

// Puts the file built under buildingname() in the place of "dbjocktrainer"
// in one step, while the job holds the set: an open finds the old file or the
// new one, never part of either. The new file's change counter goes with it,
// so a process that kept pages of the old file reads afresh (a counter that
// cannot follow is removed, which means the same); a journal left of the old
// file names that file and is dropped where it is next met.
bool placejocktrainer() {
    const std::string building = buildingname();
    const std::string counter = std::string(store::kJockTrainerFile) + store::kKeyCounterSuffix;
    if (!platform::replaceFile(building, store::kJockTrainerFile)) return false;
    if (!platform::replaceFile(building + store::kKeyCounterSuffix, counter)) platform::deleteFile(counter);
    return true;
}

// The first pass, which only reads: the rides of the result races of
// "dbraces" in record order, with the facts of every race, each ride's
// statistics as its race holds them and the races whose statistics of an
// unkeyed seat are to be cleared. Returns the record index of the last
// result race, -1 when there is none.
int64_t readrides(RIDES& r, int64_t total) {
    // Room for a jockey and a trainer in every slot: only what the rides
    // fill is ever made.
    const size_t races = size_t(total > 0 ? total : 0);
    const size_t mostrides = races * store::kSlots * 2;
    r.rides.reserve(mostrides);
    r.stats.reserve(mostrides);
    r.seats.reserve(mostrides);
    r.racefirst.reserve(races + 1);
    r.facts.reserve(races);
    r.rests.reserve(races);
    r.changes.reserve(races);
    int64_t lastresult = -1;
    readpass(
        store::racedb.races, sizeof(store::RACE),
        [&](const uint8_t* record, int64_t index) {
            const auto& rec = *reinterpret_cast<const store::RACE*>(record);
            r.racefirst.push_back(uint32_t(r.rides.size()));
            RACEFACTS facts{};
            int year = 0, month = 0;
            facts.dated = yearmonth(rec, year, month);
            facts.year = int16_t(year);
            facts.month = int8_t(month);
            facts.finishers = uint8_t(finishers(rec));
            std::memcpy(facts.finish, rec.trailer.finish, sizeof facts.finish);
            RACEREST rest;
            racerest(rec.header.key + 4, rest);
            r.facts.push_back(facts);
            r.rests.push_back(rest);
            // Each seat keyed keeps its statistics to compare; those of the
            // others are to be zero.
            const bool result = resultrace(rec);
            bool changes = false;
            for (int s = 0; s < store::kSlots; s++) {
                const store::ANIMAL& a = rec.animal[s];
                for (char kind : {kJockey, kTrainer}) {
                    const PERSONSTATS now = statsof(a, kind);
                    if (result && addride(r, kind == kJockey ? a.jockey : a.trainer, kind,
                                          uint32_t(index), s + 1))
                        r.stats.push_back(now);
                    else if (std::memcmp(&now, &kZeroStats, sizeof now) != 0)
                        changes = true;
                }
            }
            r.changes.push_back(changes ? 1 : 0);
            if (result) lastresult = index;
            if ((index + 1) % kJockTrainerProgressEvery == 0)
                jobprogressfield(kFieldStatus, "%lld Races of %lld used to Build JockTrainer Data",
                                 (long long)(index + 1), (long long)total);
        },
        nullptr);
    return lastresult;
}

// The persons in key order: byname[i] is the i-th, rank[person] its place.
void personorder(const RIDES& r, std::vector<uint32_t>& byname, std::vector<uint32_t>& rank) {
    const std::vector<std::string>& names = r.persons.names;
    byname.resize(names.size());
    rank.resize(names.size());
    for (uint32_t i = 0; i < byname.size(); i++) byname[i] = i;
    std::sort(byname.begin(), byname.end(),
              [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });
    for (uint32_t i = 0; i < byname.size(); i++) rank[byname[i]] = i;
}

// The statistics of the rides carried in key order (`carried` tells which
// were), and the race records whose statistics so change written back: those
// cleared and those carried set. Returns the records written, -1 when the
// memory or a read or write failed.
int64_t carryandwrite(RIDES& r, TABLE<uint8_t>& carried) {
    try {
        carried.assign(r.stats.size(), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    carrystats(r, carried);
    return changedpass(store::racedb.races, r.changes, [&](store::RACE& rec, int64_t index) {
        clearstats(rec);
        for (uint32_t i = r.racefirst[index]; i < r.racefirst[index + 1]; i++) {
            if (!carried[i]) continue;
            const uint8_t seat = r.seats[i];
            setstats(rec.animal[(seat & ~kTrainerSeat) - 1], seat & kTrainerSeat ? kTrainer : kJockey,
                     r.stats[i]);
        }
    });
}

// The keys of the rides (in key order) into the new "dbjocktrainer". True
// when the file then holds these keys and nothing else; otherwise the rest
// are added one by one as the old build added them.
bool writekeys(const RIDES& r, const std::vector<uint32_t>& byname, int64_t total) {
    const TABLE<RIDE>& keyed = r.rides;
    const std::vector<std::string>& names = r.persons.names;
    bool exact = true;
    char key[store::kKeyWorkArea];
    auto keytext = [&](const RIDE& ride) {
        const std::string& person = names[byname[ride.person]];
        char rest[16];
        const RESTKEY key16 = r.rest(ride);
        const uint64_t high = __builtin_bswap64(key16.high), low = __builtin_bswap64(key16.low);
        std::memcpy(rest, &high, 8);
        std::memcpy(rest + 8, &low, 8);
        const size_t restlen = strnlen(rest, sizeof rest);
        std::memcpy(key, person.data(), person.size());
        std::memcpy(key + person.size(), rest, restlen);
        key[person.size() + restlen] = 0;
        return std::string_view(key, person.size() + restlen);
    };
    for (size_t k = 0; k < keyed.size(); k++) {
        const RIDE& ride = keyed[k];
        if (k + kRestAhead < keyed.size()) r.prefetchrest(keyed[k + kRestAhead]);
        const std::string_view text = keytext(ride);
        const uint32_t recno = ride.race + 1;
        if (k == 0) {
            // The first key goes into the new file; it must then hold that
            // key alone.
            store::addjocktrainer(key, int(recno));
            const store::KeyCursor c = store::keyrec.jocktrainer;
            store::indexcommitevery(c, kJockTrainerCommitKeys);
            uint32_t at = 0;
            char first[store::kKeyWorkArea];
            exact = c != store::kNoCursor && store::indexfirst(c, at) == store::kKeyPositioned &&
                    at == recno && store::indexgetkey(c, first, sizeof first) == 1 &&
                    text == first && store::indexnext(c, at) == store::kKeyPastEnd;
        } else if (exact) {
            exact = store::indexinsert(store::keyrec.jocktrainer, text.data(), int(text.size()),
                                       recno, 0) == 1;
        } else {
            store::addjocktrainer(key, int(recno));
        }
        if (exact && (k + 1) % kJockTrainerProgressEvery == 0)
            jobprogressfield(kFieldStatus, "%lld Keys of %lld used to Update JockTrainer Data",
                             (long long)(k + 1), (long long)total);
    }
    return exact;
}

// The keys whole, the new file takes the old one's place; a build of no
// rides (`none`) leaves none. False when the new file is not in place, with
// why in `notplaced` when the placing failed.
bool placekeys(bool none, std::string& notplaced) {
    bool placed = none;
    if (placed) dropjocktrainer();
    if (store::keyrec.jocktrainer != store::kNoCursor) {
        placed = store::indexclose(store::keyrec.jocktrainer) == 1 && placejocktrainer();
        store::keyrec.jocktrainer = store::kNoCursor;
        if (!placed)
            notplaced = "cannot put " + buildingname() + " in the place of " + store::kJockTrainerFile + ": " +
                        platform::lastErrorText() + " - the last database is kept";
    }
    return placed;
}

} // namespace

void dropjocktrainer() {
    if (store::keyrec.jocktrainer != store::kNoCursor) {
        store::indexclose(store::keyrec.jocktrainer);
        store::keyrec.jocktrainer = store::kNoCursor;
    }
    // The rollback journal and change counter beside the old file go with it.
    platform::deleteFile(store::kJockTrainerFile);
    for (const char* suffix : {store::kKeyJournalSuffix, store::kKeyCounterSuffix})
        platform::deleteFile(std::string(store::kJockTrainerFile) + suffix);
}

// The build reads "dbraces" once for the rides, writes "dbjocktrainer" in
// key order, carries the statistics from ride to ride in memory in that
// order, and writes each race record back once, when its statistics
// changed. What it leaves is what keying every ride, clearing every slot's
// statistics, and then walking the keys and carrying each person's figures
// through the races (jocktrainerupdate) leaves.
void buildjocktrainer() {
    calcjob.lasterror.clear();
    jobtitle("Initializing Entries Database with ZERO Jockey Trainer Stats");
    JOBDATABASES databases;
    jobform(kFormImplog, "Keying All Jockey-Trainer Data...Please Wait");
    if (!databases.ok() || store::racedb.races < 0) {
        joberror(calcjob.lasterror.c_str());
        return;
    }
    // The first pass only reads: a stop there ends the job with the old
    // database and statistics untouched. From the keys on, the job writes
    // the race records and runs through.
    calcjob.inplace = kInPlaceJob;

    // The rides of the result races, in record order.
    const int64_t total = platform::fileSize(store::racedb.races) / int64_t(sizeof(store::RACE));
    RIDES r;
    const int64_t lastresult = readrides(r, total);
    if (jobcut()) return;
    r.racefirst.push_back(uint32_t(r.rides.size()));
    std::vector<uint32_t> byname, rank;
    personorder(r, byname, rank);

    // The keys in key order, each naming the first of its rides.
    keyorder(r, r.rides, rank);
    const TABLE<RIDE>& keyed = r.rides;
    // The image holds the last result race with its statistics cleared
    // (read again once: keeping a copy of each result race as the pass went
    // by copied most of the file).
    store::RACE last;
    if (lastresult >= 0 && readrace(lastresult + 1, last)) {
        clearstats(last);
        fillimage(last);
    }
    jobtitle("Updating Entries Database with Jockey Trainer Stats");
    jobfield(kFieldStep, "Updating Jockey-Trainer Data...Please Wait");
    calcjob.inplace = kInPlaceWriting;

    // The new "dbjocktrainer" is made beside the old one before any race
    // record changes.
    if (!keyed.empty()) {
        store::indexinit(0, 0);  // "already initialised" is fine
        store::keyrec.jocktrainer = store::indexcreate(buildingname(), nullptr, 512);
        if (store::keyrec.jocktrainer == store::kNoCursor) {
            calcjob.lasterror = "cannot create " + buildingname() + ": " + platform::lastErrorText() +
                                " - the last database is kept";
            joberror(calcjob.lasterror.c_str());
            return;
        }
    }

    // While this thread writes the keys, another carries the statistics of
    // each key's ride from the ride before it and writes the race records
    // whose statistics change, on the keys as they are meant to be. (When
    // the file turns out to hold other keys, the update through the file
    // below starts again from cleared statistics.)
    TABLE<uint8_t> carried;
    int64_t written = 0;
    auto update = [&] { written = carryandwrite(r, carried); };
    std::thread updater;
    try {
        updater = std::thread(update);
    } catch (const std::system_error&) {
        // No thread to be had: the update follows the keys.
    }
    struct JOIN {
        std::thread& t;
        ~JOIN() {
            if (t.joinable()) t.join();
        }
    } join{updater};

    // "dbjocktrainer" in key order. The keys then are these and nothing
    // else, or the update goes through the file.
    const bool exact = writekeys(r, byname, total);
    std::string notplaced;
    const bool placed = placekeys(keyed.empty(), notplaced);
    if (updater.joinable()) updater.join();
    else update();
    if (!placed) {
        calcjob.lasterror = notplaced;
        joberror(calcjob.lasterror.c_str());
        return;
    }

    if (exact && written >= 0) return;
    if (!exact)
        written = changedpass(store::racedb.races, TABLE<uint8_t>(),
                              [&](store::RACE& rec, int64_t) { clearstats(rec); });
    if (written < 0) {
        calcjob.lasterror = "cannot write back a record of \\torvroot\\dbraces";
        joberror(calcjob.lasterror.c_str());
        return;
    }
    updatefromkeyfile(total);
}

} // namespace engine
