// The rated race and its ranking machinery.
#include "engine/ratedrace.h"

#include <cstring>

#include "engine/raceimage.h"
#include "engine/tuningiface.h"

namespace engine {

RATEDSTATE rated;

namespace {

constexpr int kSlots = store::kSlots;

// The whole-number part of a rank, 0 for anything outside 0..24 (a rank
// from a custom column may be anything).
int wholerank(float r) {
    if (!(r >= 0.0f) || r > float(kSlots)) return 0;
    return int(r);
}

// Whether slot i of the image takes part in the tie test of breakties and
// breaktiesbyte.
bool takespart(const store::RACEIMAGE& image, int i) {
    const store::ANIMAL& a = image.horse[i].animal;
    if (a.name[0] == 0) return false;
    return a.program[0] != 0 || !(image.trailer.finaltime > 0.0f);
}

// The shared tie-break over 24 ranks of any type: counts the taking-part
// horses per whole rank, then renumbers every shared rank in slot order.
template <typename T, typename TakesPart> void breaktiesof(T* ranks, TakesPart takespart) {
    int held[kSlots + 1] = {};
    bool shared = false;
    for (int i = 0; i < kSlots; i++) {
        if (!takespart(i)) continue;
        int r = wholerank(float(ranks[i]));
        if (r >= 1 && ++held[r] >= 2) shared = true;
    }
    if (!shared) return;
    for (int r = 1; r <= kSlots; r++) {
        if (held[r] < 2) continue;
        int next = r;
        for (int i = 0; i < kSlots; i++)
            if (ranks[i] == T(r)) ranks[i] = T(next++);
    }
}

// Maps a column value so that missing values sort after real ones and
// excluded slots last: lower-first maps -998 to 1000 and -999 to 999,
// higher-first maps them to -1000 and -999.
float mapped(float v, bool lowerfirst) {
    if (v == store::kExcludedF) return lowerfirst ? 1000.0f : -1000.0f;
    if (v == store::kMissingF) return lowerfirst ? 999.0f : -999.0f;
    return v;
}

// The display order of 24 column values. Excluded or empty slots at the end
// of the table keep their own places; every other slot goes to the position
// given by the number of slots with a strictly better value, ties in slot
// order.
void orderof(uint8_t* order, const float* values, bool lowerfirst) {
    float m[kSlots];
    for (int i = 0; i < kSlots; i++) m[i] = mapped(values[i], lowerfirst);
    int remaining = kSlots;
    while (remaining > 0) {
        int i = remaining - 1;
        if (!(rated.race.excluded[i] || !slothashorse(i))) break;
        order[i] = uint8_t(i);
        remaining--;
    }
    bool taken[kSlots] = {};
    for (int i = 0; i < remaining; i++) {
        int p = 0;
        for (int j = 0; j < remaining; j++)
            if (lowerfirst ? m[j] < m[i] : m[j] > m[i]) p++;
        while (p < remaining && taken[p]) p++;
        if (p >= remaining) continue;  // cannot happen: one free place per slot
        taken[p] = true;
        order[p] = uint8_t(i);
    }
}

void slotorder(uint8_t* order) {
    for (int i = 0; i < kSlots; i++) order[i] = uint8_t(i);
}

} // namespace

bool slothashorse(int slot) {
    return slot >= 0 && slot < kSlots && racestate.image.horse[slot].animal.name[0] != 0;
}

int finishposition(int slot) {
    if (slot < 0 || slot >= kSlots) return 0;
    uint8_t f = racestate.image.trailer.finish[slot];
    return f == store::kMissingByte ? 0 : f;
}

void rankbyscore() {
    RATEDRACE& rr = rated.race;
    for (int i = 0; i < kSlots; i++) {
        rr.rank[i] = 0;
        if (rr.excluded[i]) continue;
        int lower = 0;
        for (int j = 0; j < kSlots; j++)
            if (!rr.excluded[j] && rr.score[j] < rr.score[i]) lower++;
        rr.rank[i] = float(1 + lower);
    }
    breakties(rr.rank);
}

void factorranks() {
    std::memset(rated.factorrank, 0, sizeof rated.factorrank);
    int n = 0;
    for (int i = 0; i < kSlots; i++)
        if (slothashorse(i)) n++;
    for (int f = 0; f < kFactors; f++) {
        const float* raw = rated.race.raw[f];
        for (int i = 0; i < n; i++) {
            int r;
            if (raw[i] == store::kMissingF) r = n;
            else if (raw[i] == store::kExcludedF) r = n + 1;
            else {
                r = 1;
                for (int j = 0; j < n; j++)
                    if (raw[j] > store::kExcludedF && raw[j] > raw[i]) r++;
            }
            rated.factorrank[f][i] = uint8_t(r);
        }
    }
}

void breakties(float* ranks) {
    const store::RACEIMAGE& image = racestate.image;
    breaktiesof(ranks, [&](int i) { return takespart(image, i); });
}

void breaktiesbyte(uint8_t* ranks) {
    const store::RACEIMAGE& image = racestate.image;
    breaktiesof(ranks, [&](int i) { return takespart(image, i); });
}

void breaktiestune(float* ranks) {
    breaktiesof(ranks, [](int i) { return tuning.exclusions[i] == 0; });
}

void rankslots(const float* values, uint8_t* ranks, int n) {
    if (n > kSlots) n = kSlots;
    std::memset(ranks, 0, kSlots);
    for (int i = 0; i < n; i++) {
        int r;
        if (values[i] == store::kMissingF) r = n;
        else if (values[i] == store::kExcludedF) r = n + 1;
        else {
            r = 1;
            for (int j = 0; j < n; j++)
                if (values[j] > store::kExcludedF && values[j] < values[i]) r++;
        }
        ranks[i] = uint8_t(r);
    }
    breaktiesbyte(ranks);
}

void tallyrank(const store::RACEIMAGE& image, const uint8_t* ranks, uint32_t* tally, int k, int n) {
    if (n > kSlots) n = kSlots;
    auto finish = [&](int slot) {
        uint8_t f = image.trailer.finish[slot];
        return f == store::kMissingByte ? 0 : int(f);
    };
    int s = -1;
    for (int i = 0, seen = 0; i < kSlots; i++) {
        if (finish(i) == 0) continue;
        if (seen++ == k) {
            s = i;
            break;
        }
    }
    if (k < 0 || s < 0 || s >= n) return;
    if (tuning.tallymode == 0) {
        int r = ranks[s];
        if (r >= 1 && r <= 8 && finish(s) <= r) tally[r - 1]++;
    } else if (tuning.tallymode == 1 && k < 9) {
        for (int i = 0; i < n; i++) {
            if (ranks[i] != tuning.tallytarget) continue;
            if (finish(i) > 0 && finish(i) <= k + 1) tally[k]++;
            break;
        }
    }
}

void rankandtally(const store::RACEIMAGE& image, const float* values, uint8_t* ranks,
                  uint32_t* tally, int k, int n) {
    rankslots(values, ranks, n);
    tallyrank(image, ranks, tally, k, n);
}

void orderbyfactor(uint8_t* order, int16_t column) {
    if (column >= 2 && column <= 8) orderof(order, rated.race.raw[column - 2], false);
    else if (column == 9) orderof(order, rated.race.score, true);
    else slotorder(order);
}

void orderbycolumn(uint8_t* order, int16_t column, uint8_t direction) {
    if (column >= 2 && column <= 9)
        orderof(order, rated.customcolumns[column - 2], direction == 1);
    else if (column == 10) orderof(order, rated.race.score, true);
    else slotorder(order);
}

} // namespace engine
