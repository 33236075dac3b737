/*
 * Turns a race's split times into per-call seconds and checks them against the distance table's
 * call positions. splitsfromlabel or splitsfromlines fills the text slots of SPLITTIMES and sets
 * hadsplits. checksplits then runs convert, badsplits, expectedcalls, matchsplits and verdict in
 * that order, each reading what the one before left in the shared pcalls, count, expected,
 * matched, matchedslots and expectedcount. storesplits finally writes the slots as seconds into
 * outing rows, marking them suspect when any step set pencil. Call numbers in expected and matched
 * are 1-based positions of CALLFEET, 0 ending a list.
 */
#include "import/html/splits.h"

#include "engine/calltimes.h"
#include "engine/charterrors.h"
#include "import/html/scan.h"
#include "store/reftables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace importer {

// Steps of 330 feet, with three entries that are part of the table as they
// stand: index 6 is 2318, 26 is 8918 and 32 is 10770.
const float CALLFEET[kCallFeetRows] = {
    660,  990,  1320, 1650, 1980, 2318,  2640,  2970,  3300,  3630,  3960,  4290,
    4620, 4950, 5280, 5610, 5940, 6270,  6600,  6930,  7260,  7590,  7920,  8250,
    8580, 8918, 9240, 9570, 9900, 10230, 10560, 10770, 11220, 11550, 11880,
};

namespace {

// The variants of the distance table's call vectors, asked in this order.
constexpr int kCallVariant1 = 1;
constexpr int kCallVariant2 = 2;
constexpr int kCallColumnYards = 1;

// Only ASCII '0'..'9' count; no locale is consulted.
bool isdigit(char c) { return c >= '0' && c <= '9'; }

// Feet of call position k (0-based: entry k + 1 of CALLFEET); the distance
// before the first entry (and any position outside the table) is 0.
float callfeet(int k) { return k >= 0 && k < kCallFeetRows ? CALLFEET[k] : 0.0f; }

// Entry i of a call vector; entries past its end are 0.
uint8_t entry(const uint8_t* v, int i) { return i >= 0 && i < kCallVector ? v[i] : 0; }
void setentry(uint8_t* v, int i, int value) {
    if (i >= 0 && i < kCallVector) v[i] = uint8_t(value);
}
// Shifts the entries after i left by one and zeroes the last, so {3,5,7,0} without entry 0 becomes
// {5,7,0,0}.
void removeentry(uint8_t* v, int i) {
    if (i < 0 || i >= kCallVector) return;
    std::memmove(v + i, v + i + 1, size_t(kCallVector - 1 - i));
    v[kCallVector - 1] = 0;
}

// A slot is set when its first byte is non-NUL; an index outside the slots is unset, so loops may
// probe one past the end.
bool slotset(const SPLITTIMES& s, int i) { return i >= 0 && i < kSplitSlots && s.pcalls[i][0]; }

// Text with no leading number reads as 0, since sscanf leaves v untouched.
float readfloat(const char* text) {
    float v = 0;
    std::sscanf(text, "%f", &v);
    return v;
}

// Keeps the set slots contiguous, which splitcount relies on: it stops at the first empty slot.
void removeslot(SPLITTIMES& s, int i) {
    for (int j = i; j + 1 < kSplitSlots; j++) std::memcpy(s.pcalls[j], s.pcalls[j + 1], kSplitChars + 1);
    std::memset(s.pcalls[kSplitSlots - 1], 0, kSplitChars + 1);
}

// A time of 0 empties the slot, ending the list there. Any other time is written "%5.2f" and cut
// to kSplitChars, so 23.4 becomes "23.40".
void writeseconds(SPLITTIMES& s, int i, float t) {
    if (t == 0.0f) {
        std::memset(s.pcalls[i], 0, kSplitChars + 1);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%5.2f", double(t));
    std::memset(s.pcalls[i], 0, kSplitChars + 1);
    std::memcpy(s.pcalls[i], text, std::min(std::strlen(text), size_t(kSplitChars)));
}

// Reads at most `most` times from the list into the free slots.
void readtimes(SPLITTIMES& s, const char* list, const char* base, int most) {
    // Starts at the first free slot, so a second call appends; splitsfromlines appends the final
    // time this way.
    if (!list) return;
    if (!base) base = list;
    int slot = splitcount(s);
    const char* p = list;
    for (int n = 0; n < most && slot < kSplitSlots; n++, slot++) {
        while (*p && *p != ':' && !isdigit(*p)) p++;
        if (!*p) return;
        // A list that starts on a colon right after a digit of base is widened back by that digit,
        // so base "1:12" with the list at ":12" reads "1:12".
        if (*p == ':' && p > base && isdigit(p[-1])) p--;
        // No terminator is written: the slot must already be all NUL. Bytes past kSplitChars are
        // scanned but dropped.
        int len = 0;
        for (; *p && *p != ',' && *p != ' ' && *p != '\r'; p++)
            if (len < kSplitChars) s.pcalls[slot][len++] = *p;
    }
}

// The minutes and seconds of one slot as the two short regimes read them,
// with their folding of minutes that are really tens of seconds.
void readshort(const SPLITTIMES& s, int i, float& a, float& b) {
    const char* slot = s.pcalls[i];
    a = 0;
    b = 0;
    if (!std::strchr(slot, ':')) std::sscanf(slot, "%f", &b);
    else if (slot[0] == ':') std::sscanf(slot, ":%f", &b);
    else std::sscanf(slot, "%f:%f", &a, &b);
    // A first split's minutes are folded into tens of seconds when they exceed 3 or the next
    // split's leading digit, or that digit exceeds 3. Slot 0 "2:3.4" before a slot starting with 4
    // becomes 23.4 seconds.
    if (i == 0 && a > 0 && isdigit(s.pcalls[1][0])) {
        const float d = float(s.pcalls[1][0] - '0');
        if (a > d || a > 3 || d > 3) {
            b = a * 10 + b;
            a = 0;
        }
    } else if (i == 1 && a > 3) {
        b = a * 10 + b;
        a = 0;
    }
}

// The general regime's reading of one slot.
void readgeneral(const SPLITTIMES& s, int i, float& a, float& b) {
    const char* slot = s.pcalls[i];
    a = 0;
    b = 0;
    const char* colon = std::strchr(slot, ':');
    if (!colon) {
        std::sscanf(slot, "%f", &b);
    } else if (colon == slot) {
        std::sscanf(slot, ":%f", &b);
    } else if (i >= 3) {
        std::sscanf(slot, "%f:%f", &a, &b);
    } else {
        float a2 = 0, b2 = 0, x = 0;
        std::sscanf(slot, "%f:%f", &a2, &b2);
        char swapped[kSplitChars + 1];
        std::memcpy(swapped, slot, sizeof swapped);
        // Only a slot whose colon is its second byte swaps into ":"-form; otherwise x stays 0 and
        // the plain reading holds.
        std::swap(swapped[0], swapped[1]);
        std::sscanf(swapped, ":%f", &x);
        if (x < 100 || i > 0) {
            a = a2;
            b = b2;
        } else {
            // A first split shown as 2:34.5 stands for 23.4 seconds.
            swapped[5] = '\0';
            float y = 0;
            std::sscanf(swapped, ":%f", &y);
            b = y / 10;
            a = 0;
        }
    }
}

// Picks one of three readings. Long races with at most two splits use the short reading, re-read
// as tens of seconds when too slow. Long races with three splits and a first one starting "1:" use
// the short reading alone. All others use the general reading. Each loop stops at the first empty
// slot, including one a zero time has just cleared.
void convert(SPLITTIMES& s, const SPLITRACE& race) {
    const int n = splitcount(s);
    const bool longrace = race.yards >= kShortSplitYards;
    const float feet = float(engine::racelengthfeet(race.yards));
    if (longrace && n <= 2) {
        engine::chartlog("\nUP TO 2 PCALLS, Distance %d in %s#R%d %s and %s Converted to ", race.yards,
                         race.path, race.racenumber, s.pcalls[0], s.pcalls[1]);
        for (int i = 0; i < kSplitSlots && s.pcalls[i][0]; i++) {
            float a, b;
            readshort(s, i, a, b);
            float t = a * 60 + b;
            // If "1:05" (65 s) gives a speed below kSlowestRaceSpeed over the race's feet, it is
            // re-read as 15 s.
            if (t != 0.0f && feet / t < kSlowestRaceSpeed) {
                t = a * 10 + b;
                engine::chartlog("PCALLS[0] = %s, PCALLS[1] %s\n", s.pcalls[0], s.pcalls[1]);
            }
            writeseconds(s, i, t);
        }
    } else if (longrace && n == 3 && std::strncmp(s.pcalls[0], "1:", 2) == 0) {
        engine::chartlog("\nONLY 3 PCALLS, Distance %d in %s#R%d %s, %s, %s Converted to ", race.yards,
                         race.path, race.racenumber, s.pcalls[0], s.pcalls[1], s.pcalls[2]);
        for (int i = 0; i < kSplitSlots && s.pcalls[i][0]; i++) {
            float a, b;
            readshort(s, i, a, b);
            writeseconds(s, i, a * 60 + b);
        }
        engine::chartlog("PCALLS[0] = %s, PCALLS[1] %s, PCALLS[2] %s\n", s.pcalls[0], s.pcalls[1],
                         s.pcalls[2]);
    } else {
        for (int i = 0; i < kSplitSlots && s.pcalls[i][0]; i++) {
            float a, b;
            readgeneral(s, i, a, b);
            writeseconds(s, i, a * 60 + b);
        }
    }
}

// Removes splits that cannot follow the one before them.
void badsplits(SPLITTIMES& s, const SPLITRACE& race) {
    // Checks each neighbouring pair. A later time not below the earlier one but closer than
    // kSplitGapMin removes the earlier split and ends the check. A later time below the earlier
    // one removes the earlier split, sets pencil and restarts from the first pair.
    for (int i = 0; i + 1 < kSplitSlots && s.pcalls[i + 1][0];) {
        const float p = readfloat(s.pcalls[i]), c = readfloat(s.pcalls[i + 1]);
        if (c - p >= kSplitGapMin) {
            i++;
            continue;
        }
        if (p <= c) {
            engine::chartlog("\nBAD SPLIT TIME in %s,%d PCALLS[%d] = %s < 2 Seconds less than "
                             "PCALLS[%d] %s - DELETED\n",
                             race.path, race.racenumber, i, s.pcalls[i], i + 1, s.pcalls[i + 1]);
            removeslot(s, i);
            return;
        }
        engine::chartlog("\nBAD SPLIT TIME in %s,%d PCALLS[%d] = %s, PCALLS[%d] %s - TIME DELETED\n",
                         race.path, race.racenumber, i, s.pcalls[i], i + 1, s.pcalls[i + 1]);
        removeslot(s, i);
        s.pencil = true;
        i = 0;
    }
}

// E for the distance: variant 1, or variant 2 when variant 1 does not give
// as many calls as there are splits. Entries after the list's end are 0.
void expectedcalls(SPLITTIMES& s, int yards) {
    // Needs s.count set first: variant 2 is asked only when variant 1's call count differs from
    // the number of splits. A negative count copies nothing.
    uint8_t points[6];
    std::memset(s.expected, 0, sizeof s.expected);
    int c = store::callpoints(yards, kCallColumnYards, kCallVariant1, nullptr, points, nullptr);
    if (c != s.count) c = store::callpoints(yards, kCallColumnYards, kCallVariant2, nullptr, points, nullptr);
    if (c < 0) c = 0;
    std::memcpy(s.expected, points, size_t(c));
    s.expectedcount = c;
}

// The call position (0-based) whose feet are exactly the race length, or -1.
int finishposition(int feet) {
    // Exact comparison: 5280 feet gives position 14, which is call 15 in the 1-based lists.
    for (int k = 0; k < kCallFeetRows; k++)
        if (CALLFEET[k] == float(feet)) return k;
    return -1;
}

// `INDEXMATRIX`: each split to the call distance at which its segment speed
// best fits, then the finish.
void matchsplits(SPLITTIMES& s, int yards, const SPLITRULES& rules) {
    uint8_t* E = s.expected;
    uint8_t* M = s.matched;
    std::memset(M, 0, kCallVector);
    const int feet = engine::racelengthfeet(yards);
    int f = 0, slot = 0, e = 0, k = 0;
    float prevdist = 0, prevtime = 0, prevspeed = rules.high, prevdiff = 0;
    // The first call is set from E once, on the first turn: a first split
    // whose speed equals the low limit exactly would otherwise be tried
    // against the same call for ever.
    bool firstturn = true;
    // f walks the splits and k the call positions. f-- keeps a split for the next call; k-- with
    // the loop's k++ keeps the call for the next split. The walk ends when the call reaches the
    // race length or after kMatchCallLimit steps.
    for (; k < kMatchCallLimit && slotset(s, f); f++, k++) {
        const float t = readfloat(s.pcalls[f]);
        // On the first turn the walk starts at the first expected call. If that call is too slow
        // for the first split, the call is dropped from E and the next one is fixed as the first
        // match.
        if (firstturn && entry(E, e) && slot == 0 && M[0] == 0) {
            k = E[0] - 1;
            if (std::trunc(callfeet(k)) / t < rules.low) {
                removeentry(E, 0);
                k = E[0] - 1;
                M[0] = uint8_t(k + 1);
            }
        }
        firstturn = false;
        if (float(feet) <= callfeet(k)) break;
        // A segment of no time counts as too fast, one of negative time as
        // too slow (as the sign of the speed gives), both outside the limits.
        const float dt = t - prevtime;
        // The distance is cut to whole feet before dividing by the segment's time.
        const float v = dt > 0 ? std::trunc(callfeet(k) - prevdist) / dt : 0.0f;
        if (dt > 0 && v > rules.low && v < rules.high) {
            const float d = std::fabs(v - prevspeed);
            const bool better = v >= rules.closemin && prevdiff != 0 && prevdiff < d;
            // A segment within the limits is accepted, with the slot keeping its first match, when
            // it is a better fit or when the expected call lies before k. Otherwise this call is
            // only recorded as a candidate and the same split is tried on the next call.
            if (better || (entry(E, e) && entry(M, slot) && entry(E, e) < k + 1)) {
                if (entry(M, slot) == 0) setentry(M, slot, entry(E, e));
                prevtime = t;
                prevdist = callfeet(k - 1);
                slot++;
                e++;
                k--;
                prevspeed = rules.high;
                prevdiff = 0;
            } else {
                prevdiff = d;
                setentry(M, slot, k + 1);
                if (entry(M, slot) > entry(E, e)) e++;
                prevspeed = v;
                f--;
            }
        } else {
            prevspeed = rules.high;
            prevdiff = 0;
            if (dt < 0 || (dt > 0 && v <= rules.low)) {
                f--;  // too slow: the same split against the next call
            } else {
                // Too fast: the slot takes k + 1, or the expected call when that is smaller.
                if (entry(M, slot) == 0) {
                    int m = k + 1;
                    if (entry(E, slot) && entry(E, slot) < m) m = entry(E, slot);
                    setentry(M, slot, m);
                }
                prevtime = t;
                prevdist = callfeet(k - 1);
                slot++;
                e++;
                k--;
            }
        }
    }
    // A slot left holding a candidate counts as matched.
    if (entry(M, slot)) slot++;
    if (slot > kCallVector) slot = kCallVector;

    const int fin = finishposition(feet);
    // The finish position closes the matched list unless it is already last; a race length outside
    // the table closes it with 0.
    if (fin >= 0 && (slot == 0 || entry(M, slot - 1) != fin + 1)) setentry(M, slot, fin + 1);
    else setentry(M, slot, 0);
    s.matchedslots = slot;

    // E is rebuilt from the table here, so an entry dropped on the first turn returns. The finish
    // is then appended when the list does not end at the race length.
    expectedcalls(s, yards);
    const int c = s.expectedcount;
    const bool lastisfinish = c > 0 && callfeet(E[c - 1] - 1) == float(feet);
    if ((c == 0 || !lastisfinish) && fin >= 0 && (c == 0 || E[c - 1] != fin + 1) && c < kCallVector) {
        E[c] = uint8_t(fin + 1);
        s.expectedcount = c + 1;
    }
}

// The verdict of checksplits: whether the matched calls line up with the
// expected ones.
void verdict(SPLITTIMES& s, const SPLITRACE& race) {
    uint8_t* E = s.expected;
    uint8_t* M = s.matched;
    const int c = s.expectedcount;
    // The lists are compared entry by entry only when E holds one more call than the matched
    // slots.
    if (c == s.matchedslots + 1) {
        enum { kLinedUp, kNotLinedUp, kPencilOut } found = kLinedUp;
        for (int j = 0; j < kCallVector && E[j]; j++) {
            if (M[j] == E[j]) continue;
            // If M[j] equals E[j + 1], the expected call j was skipped. With E {3,5,7,15} and M
            // {5,7,15}, call 3 is dropped and the race is penciled out; this outcome wins even
            // after an earlier mismatch.
            if (M[j] == entry(E, j + 1)) {
                removeentry(E, j);
                found = kPencilOut;
                break;
            }
            found = kNotLinedUp;
        }
        if (found == kLinedUp) return;
        if (found == kPencilOut) {
            engine::chartlog("RACE PENCILED OUT INDEXES DON'T LINE UP Chart: d:%s#R%d Dist: %d ", race.path,
                             race.racenumber, race.yards);
            s.pencil = true;
        } else {
            engine::chartlog("INDEXES DON'T LINE UP Chart: d:%s#R%d Dist: %d ", race.path, race.racenumber,
                             race.yards);
        }
        for (int j = 0; j < kCallVector && E[j]; j++) {
            engine::chartlog("(%d, %d)", E[j], M[j]);
            // Pairs more than one call apart set pencil. Closer pairs keep the expected call when
            // the lists do not line up.
            if (std::abs(int(E[j]) - int(M[j])) > 1) {
                engine::chartlog("X,");
                s.pencil = true;
            } else {
                engine::chartlog(" ,");
                if (found == kNotLinedUp) M[j] = E[j];
            }
        }
        engine::chartlog("\n");
    } else if (s.count == c) {
        std::memcpy(M, E, kCallVector);
    } else if (s.count <= 2 || s.count < c - 2) {
        engine::chartlog("NOT ENOUGH SPLIT TIMES Chart: d:%s#R%d Dist: %d PCALLS: %d, INDICES: %d\n",
                         race.path, race.racenumber, race.yards, s.count, c);
        s.pencil = true;
    }
}

} // namespace

int splitcount(const SPLITTIMES& splits) {
    int n = 0;
    while (n < kSplitSlots && splits.pcalls[n][0]) n++;
    return n;
}

void splitsfromtext(SPLITTIMES& splits, const char* list, const char* base) {
    readtimes(splits, list, base, kSplitSlots);
}

// Clears the slots and returns false when the race text lacks kSplitLabel2. Otherwise it returns
// true, even when no times are found.
bool splitsfromlabel(SPLITTIMES& splits, char* race) {
    std::memset(splits.pcalls, 0, sizeof splits.pcalls);
    splits.hadsplits = false;
    if (!race || !std::strstr(race, kSplitLabel2)) return false;
    splits.hadsplits = true;
    const size_t n = std::strlen(kSplitLabel2);
    char* p = race;
    while (p && *p && std::strncmp(p, kSplitLabel2, n) != 0) p = htmlnexttext(p, 1);
    // A walk ending on the NUL becomes null, so both copiers return cleared output and no times
    // are read.
    if (p && !*p) p = nullptr;
    char label[kSplitLabelBytes + 1];
    char value[kSplitValueBytes + 1];
    p = htmltextsup(label, p, sizeof label);
    htmltextsup(value, htmlnexttext(p, 1), sizeof value);
    // htmltextsup has turned commas into blanks, which readtimes treats as separators; the value
    // is the base so a digit before the colon can join the first time.
    if (const char* colon = std::strchr(value, ':')) splitsfromtext(splits, colon + 1, value);
    return true;
}

// Uses the first line beginning with kFractionsLabel and the first beginning with kFinalTimeLabel.
// The times are read between the '(' and the ')', or up to the end when ')' is missing. The final
// time is appended as one more slot.
bool splitsfromlines(SPLITTIMES& splits, const char (*lines)[kSplitValueBytes], int count) {
    std::memset(splits.pcalls, 0, sizeof splits.pcalls);
    splits.hadsplits = false;
    const char* fractions = nullptr;
    const char* finaltime = nullptr;
    for (int i = 0; i < count; i++) {
        const char* line = lines[i];
        if (!fractions && std::strncmp(line, kFractionsLabel, std::strlen(kFractionsLabel)) == 0)
            fractions = line;
        if (!finaltime && std::strncmp(line, kFinalTimeLabel, std::strlen(kFinalTimeLabel)) == 0)
            finaltime = line + std::strlen(kFinalTimeLabel);
    }
    const char* open = fractions ? std::strchr(fractions, '(') : nullptr;
    if (!open) return false;
    splits.hadsplits = true;
    char list[kSplitValueBytes];
    std::snprintf(list, sizeof list, "%s", open + 1);
    if (char* close = std::strchr(list, ')')) *close = '\0';
    readtimes(splits, list, list, kSplitSlots);
    if (finaltime) readtimes(splits, finaltime, finaltime, 1);
    return true;
}

void checksplits(SPLITTIMES& splits, const SPLITRACE& race, const SPLITRULES& rules) {
    // pencil is reset each time, so only this run's checks decide the verdict.
    splits.pencil = false;
    if (splits.hadsplits) convert(splits, race);
    badsplits(splits, race);
    // The count is taken after badsplits, whose removals shorten the list.
    splits.count = splitcount(splits);
    expectedcalls(splits, race.yards);
    matchsplits(splits, race.yards, rules);
    verdict(splits, race);
}

// Every row starts with kMissingF in all kOutingSplits places and gets the slot seconds only when
// splits were found. A penciled race marks each row suspect.
void storesplits(const SPLITTIMES& splits, store::OUTING* rows, int count) {
    for (int r = 0; r < count; r++) {
        store::OUTING& o = rows[r];
        for (int i = 0; i < kOutingSplits; i++) o.winnertime[i] = store::kMissingF;
        if (splits.hadsplits)
            for (int i = 0; i < kOutingSplits && splits.pcalls[i][0]; i++)
                o.winnertime[i] = readfloat(splits.pcalls[i]);
        if (splits.pencil) engine::marksuspect(o);
    }
}

} // namespace importer
