// Horse figures over the loaded history of one starter.
#include "engine/horsefig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/calcdata.h"
#include "engine/raceimage.h"
#include "platform/clock.h"

namespace engine {

using store::kMissing;
using store::kMissingByte;
using store::kMissingF;
using store::kMissingU16;
using store::OUTINGSLOT;

namespace {

// Slot bytes (offsets from the first percentile byte, outing offset 200).
constexpr int kByteCall0 = 0, kByteCall2 = 2, kByteCall3 = 3, kBytePace1 = 6, kByteSpeed = 9,
              kByteSpeed2 = 11;
// The means kept in ANIMAL, in their order.
constexpr int kMeanBytes[5] = {kByteCall0, kByteCall2, kByteCall3, kByteSpeed, kBytePace1};
// Distance starts count outings within this many yards of today's distance.
constexpr int kNearYards = 220;
// POWER weights by the slot of the chosen outing.
constexpr float kPowerNewest = 1.05f, kPowerThird = 0.975f;

// The slot bytes a figure slot keeps, by byte (-1: not kept): those read.
constexpr int8_t kKeptByte[12] = {0, -1, 1, 2, -1, -1, 3, -1, -1, 4, -1, 5};
static_assert(kKeptByte[kByteCall0] >= 0 && kKeptByte[kByteCall2] >= 0 &&
              kKeptByte[kByteCall3] >= 0 && kKeptByte[kBytePace1] >= 0 &&
              kKeptByte[kByteSpeed] >= 0 && kKeptByte[kByteSpeed2] >= 0);

uint8_t slotbyte(const OUTINGSLOT& s, int b) {
    return reinterpret_cast<const uint8_t*>(&s)[offsetof(OUTINGSLOT, callpct) + b];
}
uint8_t slotbyte(const FIGURESLOT& s, int b) { return s.pctbytes[kKeptByte[b]]; }

// The times, distances and places the figures read, from either kind of slot.
uint16_t callfeet(const OUTINGSLOT& s, int call) { return s.calldist[call]; }
uint16_t callfeet(const FIGURESLOT& s, int call) { return s.calldist[call]; }
float calltime(const OUTINGSLOT& s, int call) { return s.owntime[call]; }
float calltime(const FIGURESLOT& s, int call) { return s.owntime[call]; }
float finishtime(const OUTINGSLOT& s) { return s.owntime[store::kTimeFinish]; }
float finishtime(const FIGURESLOT& s) { return s.ownfinish; }
float winnerfirst(const OUTINGSLOT& s) { return s.winnertime[0]; }
float winnerfirst(const FIGURESLOT& s) { return s.winnerfirst; }
uint8_t finishof(const OUTINGSLOT& s) { return s.position[store::kCallFinish]; }
uint8_t finishof(const FIGURESLOT& s) { return s.finish; }

template <typename SLOT> bool ran(const SLOT& s) { return s.odds > 0; }

// A 3-character track code as compared here: up to its first zero byte with
// one trailing blank cut; two codes compare alike when their values do (the
// length in the top byte, the bytes kept in the others).
uint32_t trackcode(const char* code) {
    const uint32_t n = code[0] == 0 ? 0 : code[1] == 0 ? 1 : code[2] == 0 ? 2 : 3;
    const uint32_t len = n > 0 && code[n - 1] == ' ' ? n - 1 : n;
    const uint32_t bytes = uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
                           uint32_t(uint8_t(code[2])) << 16;
    const uint32_t kept = len == 0 ? 0 : 0xFFFFFFu >> (8 * (3 - len));
    return len << 24 | (bytes & kept);
}

// Day number of "YYYYMMDD", or false for any other text.
bool daynumber(const char* text, int64_t& day) {
    int32_t packed = 0;
    if (!store::packdatetext(std::string_view(text, 8), packed)) return false;
    int y = packed >> 16, m = (packed >> 8) & 0xFF, d = packed & 0xFF;
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    day = platform::dayNumber(y, m, d);
    return true;
}

// The year of "YYYY...", or -1 when one of its four characters is no digit.
int yearof(const char* text) {
    const unsigned d0 = uint8_t(text[0]) - unsigned('0'), d1 = uint8_t(text[1]) - unsigned('0'),
                   d2 = uint8_t(text[2]) - unsigned('0'), d3 = uint8_t(text[3]) - unsigned('0');
    const bool digits = (d0 <= 9) & (d1 <= 9) & (d2 <= 9) & (d3 <= 9);
    return digits ? int(((d0 * 10 + d1) * 10 + d2) * 10 + d3) : -1;
}

// The number of slots the walks cover: up to the history slot count and the
// first empty slot.
template <typename SLOT> int usedslots(const SLOT* slot) {
    int n = 0;
    int limit = racestate.historyslots < store::kOutingSlots ? racestate.historyslots
                                                             : store::kOutingSlots;
    while (n < limit && slot[n].distance > 0) n++;
    return n;
}

bool usablefigure(float f) { return std::isfinite(f) && f != kMissingF && f != 0; }

// POWER of the chosen outing: call-1 speed, call-2 speed (or the call-1
// part twice), and the yards per second of the whole race. A term whose
// divisor is zero or missing makes the figure missing.
template <typename SLOT> float powerof(const SLOT& s) {
    float power = 0;
    uint16_t d0 = callfeet(s, 0), d1 = callfeet(s, 1);
    float f0 = calltime(s, 0), f1 = calltime(s, 1), fr = finishtime(s);
    if (d0 != kMissingU16) {
        if (!usablefigure(f0)) return kMissingF;
        power = float(d0) / f0;
    }
    if (d1 != kMissingU16) {
        if (!usablefigure(f1)) return kMissingF;
        power += float(d1) / f1;
    } else {
        power *= 2;
    }
    if (!usablefigure(fr)) return kMissingF;
    return power + float(s.distance) / fr;
}

// The slot of the outing POWER comes from, or -1: among the first three
// outings run, the newest qualifying one, replaced by a later one only when
// its second speed byte is strictly higher.
template <typename SLOT>
int powerchoice(const store::RACEHEADER& race, const SLOT* slot, int nslots, bool sametrip) {
    int chosen = -1, seen = 0;
    for (int i = 0; i < nslots && seen < 3; i++) {
        const SLOT& s = slot[i];
        if (!ran(s)) continue;
        seen++;
        if (s.figured != 1 || s.status != 0 || slotbyte(s, kByteSpeed2) == kMissingByte ||
            winnerfirst(s) == kMissingF)
            continue;
        if (sametrip && (s.distance != race.distance || s.surface != race.surface)) continue;
        if (chosen < 0 || slotbyte(s, kByteSpeed2) > slotbyte(slot[chosen], kByteSpeed2))
            chosen = i;
    }
    return chosen;
}

// Counts a start with its place when `counts` holds (adds 0 otherwise).
void countfinish(uint8_t (&stats)[4], uint8_t finish, bool counts) {
    stats[store::kStarts] += counts;
    stats[store::kWins] += counts & (finish == 1);
    stats[store::kPlaces] += counts & (finish == 2);
    stats[store::kShows] += counts & (finish == 3);
}

// The figures of one horse from its animal slot and its outing slots.
template <typename SLOT>
void figures(store::ANIMAL& a, const store::RACEHEADER& race, const SLOT* slot) {
    // Values that other passes recompute start from missing.
    std::memset(a.x139, kMissingByte, sizeof a.x139);
    a.x104 = kMissingF;
    a.x32 = kMissingByte;
    a.runstyle = kMissingByte;
    a.distvalue = a.trackvalue = a.allvalue = kMissing;

    if (a.rated == 0) {
        if (a.power == 0) a.power = kMissingF;
        return;
    }
    int nslots = usedslots(slot);

    // POWER.
    int chosen = powerchoice(race, slot, nslots, true);
    if (chosen < 0) chosen = powerchoice(race, slot, nslots, false);
    float power = chosen < 0 ? kMissingF : powerof(slot[chosen]);
    if (power != kMissingF) {
        if (chosen == 0) power *= kPowerNewest;
        if (chosen == 2) power *= kPowerThird;
    }
    a.power = power;

    // Means, bests and starts over the outings run. Whether a byte is
    // there, the outing was at today's track or near today's distance, and
    // its place and year, vary from outing to outing as a branch cannot
    // foresee: each counts by adding 0 or 1 and each best takes the larger
    // of itself and the speed or 0.
    int sums[5] = {}, counts[5] = {};
    uint8_t best[4] = {};
    uint8_t all[4] = {}, track[4] = {}, near[4] = {};
    const int raceyear = yearof(race.key + 4);
    const uint32_t today = trackcode(race.key);
    for (int i = 0; i < nslots; i++) {
        const SLOT& s = slot[i];
        if (!ran(s)) continue;
        for (int m = 0; m < 5; m++) {
            const uint8_t b = slotbyte(s, kMeanBytes[m]);
            const bool kept = b != kMissingByte;
            sums[m] += kept ? b : 0;
            counts[m] += kept;
        }
        const bool attrack = trackcode(s.track) == today;
        const bool isnear = std::abs(int(s.distance) - int(race.distance)) <= kNearYards;
        const uint8_t speed = slotbyte(s, kByteSpeed);
        if (speed != kMissingByte) {
            const int year = yearof(s.date);
            best[0] = std::max(best[0], speed);
            best[1] = std::max(best[1], year == raceyear - 1 ? speed : uint8_t(0));
            best[2] = std::max(best[2], year == raceyear - 2 ? speed : uint8_t(0));
            best[3] = std::max(best[3], attrack ? speed : uint8_t(0));
        }
        const uint8_t finish = finishof(s);
        countfinish(all, finish, true);
        countfinish(track, finish, attrack);
        countfinish(near, finish, isnear);
    }
    for (int m = 0; m < 5; m++)
        if (counts[m]) a.means[m] = uint8_t(std::floor(double(sums[m]) / counts[m] + 0.5));
    for (int b = 0; b < 4; b++) a.best[b] = best[b] ? best[b] : kMissingByte;
    std::memcpy(a.allstats, all, 4);
    std::memcpy(a.trackstats, track, 4);
    std::memcpy(a.diststats, near, 4);

    // Days since the newest outing run, in calendar days.
    int16_t days = kMissing;
    for (int i = 0; i < nslots; i++) {
        if (!ran(slot[i])) continue;
        int64_t from = 0, to = 0;
        if (daynumber(slot[i].date, from) && daynumber(race.key + 4, to)) {
            int64_t n = to - from;
            if (n >= -32768 && n <= 32767 && n != kMissing) days = int16_t(n);
        }
        break;
    }
    a.daysoff = days;

    // Mean class rating of the newest three outings.
    float sum = 0;
    int n = 0;
    for (int i = 0; i < 3; i++) {
        const SLOT& s = slot[i];
        if (s.date[0] == 0 || s.classrating == kMissingF || !std::isfinite(s.classrating))
            continue;
        sum += s.classrating, n++;
    }
    a.classmean = n ? sum / float(n) : kMissingF;
}

// The field class level from slot 0 of each horse (slot0(k) for horses
// 0..horses-1).
template <typename SLOTOF> void fieldlevel(store::RACEHEADER& race, int horses, SLOTOF slot0) {
    int g = racetypegroup(race.racetype);
    if (g < 0) return;
    float sum = 0;
    int n = 0;
    for (int k = 0; k < horses; k++) {
        const auto& s = slot0(k);
        if (s.date[0] == 0 || s.classrating == kMissingF || !std::isfinite(s.classrating))
            continue;
        sum += s.classrating, n++;
    }
    float level = kGroupBase[g];
    if (n) {
        level = sum / float(n);
        if (level < kGroupBase[g]) level = kGroupBase[g];
        if (level > kGroupBase[g] + kGroupSpan[g]) level = kGroupBase[g] + kGroupSpan[g];
    }
    race.prerating = level;
}

template <typename OUT> void copyfigureslot(const OUT& o, FIGURESLOT& out) {
    std::memcpy(out.date, o.date, sizeof out.date);
    out.odds = o.odds;
    out.classrating = o.classrating;
    out.owntime[0] = o.owntime[0];
    out.owntime[1] = o.owntime[1];
    out.ownfinish = o.owntime[store::kTimeFinish];
    out.winnerfirst = o.winnertime[0];
    out.calldist[0] = o.calldist[0];
    out.calldist[1] = o.calldist[1];
    out.distance = o.distance;
    std::memcpy(out.track, o.track, sizeof out.track);
    out.surface = o.surface;
    out.finish = o.position[store::kCallFinish];
    const auto* bytes = reinterpret_cast<const uint8_t*>(&o) + offsetof(OUT, callpct);
    for (int b = 0; b < 12; b++)
        if (kKeptByte[b] >= 0) out.pctbytes[kKeptByte[b]] = bytes[b];
    out.figured = o.figured;
    out.status = o.status;
}

} // namespace

void horsefigures(int horse, int mode) {
    if (horse < 0 || horse >= store::kSlots) return;
    store::HORSEBLOCK& h = racestate.image.horse[horse];
    store::ANIMAL& a = h.animal;
    if (a.name[0] == 0) return;
    figures(a, racestate.image.header, h.slot);
    if (a.rated != 0 && horse == 0 && mode == kFiguresWithField) fieldclasslevel();
}

void horsefigures(store::ANIMAL& a, const store::RACEHEADER& race, const FIGURESLOT* slots) {
    if (a.name[0] == 0) return;
    figures(a, race, slots);
}

void fieldclasslevel(store::RACEHEADER& race, const FIGURESLOT* const* slot0, int horses) {
    fieldlevel(race, horses, [&](int k) -> const FIGURESLOT& { return *slot0[k]; });
}

void figureslotof(const store::OUTINGSLOT& slot, FIGURESLOT& out) { copyfigureslot(slot, out); }
void figureslotof(const store::OUTING& outing, FIGURESLOT& out) { copyfigureslot(outing, out); }

void fieldclasslevel() {
    const store::RACEIMAGE& image = racestate.image;
    int horses = 0;
    while (horses < store::kSlots && image.horse[horses].animal.name[0] != 0) horses++;
    fieldlevel(racestate.image.header, horses,
               [&](int k) -> const OUTINGSLOT& { return image.horse[k].slot[0]; });
}

} // namespace engine
