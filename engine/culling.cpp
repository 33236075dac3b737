// Culling and the race filters.
#include "engine/culling.h"

#include <cstdlib>
#include <cstring>

#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace engine {

// The one culling state: readracefilteroptions fills its filter options, filterrace and
// racerecordfilter read them, and meetsculling and wagerdefinitions read its culling columns and
// wager definitions.
CULLINGSTATE culling;

namespace {

constexpr int kSlots = store::kSlots;
// Indexed by culling.trackcondition; filterrace compares only for 1..8, so the empty entry 0 means
// no track-condition test.
constexpr const char* kConditionCodes[9] = {"", "FT", "WF", "GD", "SY", "MY", "FM", "YL", "ST"};
// Indexed by culling.classlevel 1..12 and compared with the header's race type as whole text, so
// "G" never matches "G1".
constexpr const char* kClassCodes[13] = {"",  "G1", "G2", "G3", "N", "T", "TR",
                                         "A", "R",  "S",  "CO", "C", "M"};

// The race number of a race header's key: the number after its "-"; 0 when
// the key is not a race key.
int keyracenumber(const store::RACEHEADER& h) {
    store::RACEKEYPARTS parts;
    return store::splitracekey(store::fieldtext(h.key), parts) ? parts.racenumber : 0;
}

// The eight characters from offset 4 of the key, taken as "YYYYMMDD" by weekdayallowed; the key
// must hold at least 12 characters.
std::string_view keydate(const store::RACEHEADER& h) { return std::string_view(h.key + 4, 8); }

// The trailer's track condition: its two characters at +24.
std::string_view trailercondition(const store::RACETRAILER& t) {
    return std::string_view(t.x24, 2);
}

// The race type of a header: its two characters up to a NUL.
std::string_view racetypeof(const store::RACEHEADER& h) {
    // The length stops at the first NUL, so "N" followed by NUL gives "N" and compares equal to
    // the one-letter codes.
    return std::string_view(h.racetype, h.racetype[0] == 0 ? 0 : h.racetype[1] == 0 ? 1 : 2);
}

// Whether a race number and date pass a set of race-number and weekday flags.
bool raceallowed(int racenumber, std::string_view date, const uint8_t* raceflags, int nflags,
                 const uint8_t* weekday) {
    // Here the race number indexes the flags from 0, while wagerdefinitions tests race numbers
    // 1..30 at raceflags[racenumber - 1].
    if (racenumber < 0 || racenumber >= nflags || raceflags[racenumber] == 0) return false;
    return weekdayallowed(date, weekday) != 0;
}

// The slot holding a whole rank r, or -1.
int slotofrank(int r) {
    // Ranks are floats, so a tied or fractional rank never equals a whole r; the first
    // non-excluded slot with that rank wins.
    for (int i = 0; i < kSlots; i++)
        if (!rated.race.excluded[i] && rated.race.rank[i] == float(r)) return i;
    return -1;
}

// Whether the picks' odds pass a set of pick-rank bounds.
bool oddswithin(const int32_t* pickrank, const float* least, const float* largest,
                bool morningline) {
    for (int p = 0; p < kPickRanks; p++) {
        // A pick rank of 0 or below switches its bounds off, and a rank no horse holds is skipped
        // too.
        if (pickrank[p] <= 0) continue;
        int h = slotofrank(pickrank[p]);
        if (h < 0) continue;
        const store::ANIMAL& a = racestate.image.horse[h].animal;
        float odds = morningline ? a.mlodds : a.odds;
        // A bound of 0 or below is off; with least 2.0, odds of 1.5 fail, and with largest 10.0,
        // odds of 12.0 fail.
        if (least[p] > 0 && least[p] > odds) return false;
        if (largest[p] > 0 && largest[p] < odds) return false;
    }
    return true;
}

// Whether a wager definition's ticket restricts race types and, when so,
// whether the race's type is one of them: the comma-separated items from
// the first letter on, at most two letters each, padded with a blank.
bool tickettypeallows(const char (&ticket)[36], std::string_view racetype) {
    // The first character at code 65 or above ('A' in ASCII) starts the type list; a ticket with
    // no such character restricts nothing.
    int first = -1;
    for (int i = 0; i < 36 && ticket[i]; i++)
        if (uint8_t(ticket[i]) >= 65) {
            first = i;
            break;
        }
    if (first < 0) return true;
    char type[3] = {' ', ' ', 0};
    for (size_t i = 0; i < racetype.size() && i < 2; i++) type[i] = racetype[i];
    int i = first;
    // Each comma-separated item keeps only its first two characters, padded with a blank, so an
    // item "N" matches race type "N" and "G12" is taken as "G1".
    while (i < 36 && ticket[i]) {
        char item[3] = {' ', ' ', 0};
        int len = 0;
        while (i < 36 && ticket[i] && ticket[i] != ',') {
            if (len < 2) item[len] = ticket[i];
            len++;
            i++;
        }
        if (std::memcmp(item, type, 2) == 0) return true;
        if (i < 36 && ticket[i] == ',') i++;
    }
    return false;
}

// Runs one back-test wager on the race: clears the bet count, evaluates the
// ticket and adds the bets. Returns the bets made.
int32_t runwager(BACKTESTWAGER& w) {
    // Cleared so that the bets added below are only this evaluation's.
    tuning.betcounter = 0;
    evaluateticket(store::fieldtext(w.ticket), w.cost, w.kind, &w.net, &w.lowest, &w.hits,
                   w.unit);
    w.bets += tuning.betcounter;
    return tuning.betcounter;
}

// The back-test wager definitions (step 4 of the culling test).
int wagerdefinitions(int racenumber, std::string_view date, std::string_view racetype) {
    // The count before the definitions run, compared with the count after them below.
    int32_t counted = tuning.counted;
    int nonempty = 0, meets = 1;
    for (WAGERDEF& w : culling.wagerdefs) {
        if (w.ticket[0] == 0) continue;
        nonempty++;
        float least[kPickRanks], largest[kPickRanks];
        int32_t pickrank[kPickRanks];
        std::memcpy(least, w.leastodds, sizeof least);
        std::memcpy(largest, w.largestodds, sizeof largest);
        std::memcpy(pickrank, w.pickrank, sizeof pickrank);
        bool ok = oddswithin(pickrank, least, largest, w.oddsflag != 0);
        if (ok) {
            ok = tickettypeallows(w.ticket, racetype);
            if (racenumber < 1 || racenumber > 30 || w.raceflags[racenumber - 1] == 0) ok = false;
            if (weekdayallowed(date, w.weekday) == 0) ok = false;
        }
        if (ok) {
            tuning.betcounter = 0;
            // The definition's totals are copied into locals, passed to evaluateticket and stored
            // back.
            float net = w.net, lowest = w.lowest;
            int32_t hits = w.hits;
            evaluateticket(store::fieldtext(w.ticket), w.cost, w.kind, &net, &lowest, &hits,
                           w.unit);
            w.net = net;
            w.lowest = lowest;
            w.hits = hits;
            w.bets += tuning.betcounter;
        }
        // Set for every non-empty definition, so the result is that of the last one; with no
        // non-empty definition it stays 1.
        meets = ok ? 1 : 0;
    }
    // When the count ended exactly `nonempty` below where it started, including an unchanged count
    // when no definition is non-empty, it is left one below the start; in any other case it is put
    // back to the start.
    if (tuning.counted + nonempty != counted) tuning.counted = counted;
    else tuning.counted = counted - 1;
    return meets;
}

int readnumberfile(const char* file, int fallback) {
    std::string text;
    if (!platform::readWholeFile(file, text)) return fallback;
    // An unreadable file gives the fallback; readable text with no leading number gives 0 through
    // atoi.
    return std::atoi(text.c_str());
}

// A tuning run collects its races (tune mode 3): every race that passes the
// filters is rated without the score-gap, column and odds culling, the
// scope of related profiles does not apply, and each counted race is
// captured.
bool collecting() { return tuning.tunemode == 3; }

// Whether a stored race passes the filters (the steps both versions share).
int filterrace(const store::RACEHEADER& h, const store::RACETRAILER& t) {
    const CULLINGSTATE& c = culling;
    int f = 0;
    // Finishers are the slots with a non-zero finish position; a race with none never passes.
    for (int i = 0; i < kSlots; i++)
        if (t.finish[i] != 0) f++;
    if (f == 0) return 0;
    if (f < c.minhorses) return 0;
    // With the defaults SMALL 100 and LARGE 0, a field size of 1..100 takes neither branch; a
    // field of at most SMALL asks for at most SMALL finishers, a larger field for at least LARGE.
    if (c.fieldsize <= c.small && c.fieldsize < c.large) {
        if (f > c.small) return 0;
    } else if (c.fieldsize > c.small) {
        if (f < c.large) return 0;
    }
    // Furlongs times 220 give yards: an under-distance of 6 is 1320 yards, so a 1210-yard race
    // fails.
    if (c.underdistance * 220 > float(h.distance)) return 0;
    // passall lets a race through after the basic tests; when it is not honoured it is cleared, so
    // later races get every test.
    if (!collecting() && tuning.passall) return 1;
    tuning.passall = 0;
    if (tuning.samesurface && h.surface != c.surface && tuning.wagermode != 2) return 0;
    if (c.trackcondition >= 1 && c.trackcondition <= 8 &&
        trailercondition(t) != kConditionCodes[c.trackcondition])
        return 0;
    int d = h.distance;
    // 880 yards is four furlongs and 1760 a mile: class 2 keeps 880..1210 inclusive, 3 strictly
    // between 1210 and 1760, 4 from 880 up to but not including 1760, 5 a mile and over.
    switch (c.distanceclass) {
    case 1: if (d != c.distance) return 0; break;
    case 2: if (d < 880 || d > 1210) return 0; break;
    case 3: if (d <= 1210 || d >= 1760) return 0; break;
    case 4: if (d < 880 || d >= 1760) return 0; break;
    case 5: if (d < 1760) return 0; break;
    default: break;
    }
    int level = c.classlevel;
    float post = h.postrating;
    if (level >= 1 && level <= 12) {
        if (racetypeof(h) != kClassCodes[level]) return 0;
    } else if (level == 13) {
        if (!(post < 50)) return 0;
    } else if (level == 14) {
        if (!(post >= 50 && post < 80)) return 0;
    } else if (level == 15) {
        if (!(post >= 80)) return 0;
    } else if (level >= 16 && level <= 25) {
        // Levels 16..25 are post-rating bands of ten: level 18 keeps 20 <= post < 30.
        if (!(post >= float((level - 16) * 10) && post < float((level - 15) * 10))) return 0;
    }
    return 1;
}

} // namespace

RANKPAIR gappair(int q) {
    // Pairs run by rank distance d, then first rank a, while q counts down: q 0..6 give
    // (1,2)..(7,8), so q 7 gives (1,3); any q past 27 gives {0,0}.
    for (int d = 1; d < kCullRanks; d++)
        for (int a = 1; a + d <= kCullRanks; a++)
            if (q-- == 0) return {a, a + d};
    return {0, 0};
}

void readracefilteroptions() {
    CULLINGSTATE& c = culling;
    c.minhorses = readnumberfile(kMinHorsesFile, 0);
    // The defaults are set first so that an absent file or key leaves them; the number starts
    // right after the six characters of "SMALL=" or "LARGE=".
    c.small = 100;
    c.large = 0;
    std::string text;
    if (platform::readWholeFile(kFieldSizeFile, text)) {
        if (auto p = text.find("SMALL="); p != std::string::npos)
            c.small = std::atoi(text.c_str() + p + 6);
        if (auto p = text.find("LARGE="); p != std::string::npos)
            c.large = std::atoi(text.c_str() + p + 6);
    }
    c.underdistance = 0;
    if (platform::readWholeFile(kUnderDistanceFile, text))
        c.underdistance = std::strtof(text.c_str(), nullptr);
    // Only the file's presence counts; its content is not read.
    c.sextypetest = platform::fileExists(kSexTypeFile) ? 1 : 0;
}

int meetsculling(int mode) {
    const store::RACEHEADER& h = racestate.image.header;
    const RATEDRACE& rr = rated.race;
    std::string_view racetype = racetypeof(h);
    int racenumber = keyracenumber(h);
    std::string_view date = keydate(h);

    // The race-type exclusion list.
    std::string_view list = tuning.racetypeexclusions;
    // Each item must equal the race type as a whole, and empty items are skipped, so "G1,,N"
    // excludes "G1" and "N" but not "G".
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        if (!item.empty() && item == racetype) return 0;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }

    int meets = 1;
    // A race failing the race-number or weekday flags while collecting keeps going with meets 0,
    // which skips the wager definitions and the odds test below.
    if (collecting() && tuning.wagermode < 2 &&
        !raceallowed(racenumber, date, tuning.raceflags, 32, tuning.weekday))
        meets = 0;

    if (!collecting() && tuning.wagermode < 2 && meets == 1) {
        int top = slotofrank(1);
        // With no horse at whole rank 1 the race fails before any column is tested.
        if (top < 0) return 0;
        for (int k = 0; k < kColumns; k++)
            if (culling.cullingcolumns[k] && rated.factorrank[k][top] != 1) return 0;
        // Scores indexed by whole rank; a negative score counts as 24, and a rank no horse holds
        // stays 0.
        float s[kSlots + 1] = {};
        for (int i = 0; i < kSlots; i++) {
            if (rr.excluded[i]) continue;
            float r = rr.rank[i];
            if (r >= 1 && r <= float(kSlots) && r == float(int(r)))
                s[int(r)] = rr.score[i] >= 0 ? rr.score[i] : 24.0f;
        }
        const TRACKPROFILE& p = tuning.profile;
        for (int q = 0; q < kGapEntries; q++) {
            RANKPAIR pr = gappair(q);
            float t = p.mingap[q];
            // A minimum gap fails when the later rank's lead is smaller: mingap 3 for (1,2) with
            // scores 10 and 12 gives 2, and the race fails.
            if (t != 0 && t > s[pr.second] - s[pr.first]) return 0;
        }
        for (int q = 0; q < kGapEntries; q++) {
            RANKPAIR pr = gappair(q);
            float t = p.maxgap[q];
            if (t != 0 && s[pr.second] - s[pr.first] > t) return 0;
        }
        for (int r = 1; r <= kCullRanks; r++) {
            float least = p.leastscore[r - 1], largest = p.largestscore[r - 1];
            if (least > 0 && least > s[r]) return 0;
            if (largest > 0 && s[r] > largest) return 0;
        }
    }

    // With a wager mode, mode 1 and the culling met, the result is the wager definitions' alone,
    // and the back-test wagers below do not run.
    if (tuning.wagermode != 0 && meets == 1 && mode != 0)
        return wagerdefinitions(racenumber, date, racetype);

    if (!collecting() && meets == 1 &&
        !oddswithin(tuning.pickrank, tuning.leastodds, tuning.largestodds, tuning.morningline))
        return 0;

    BACKTESTWAGER& w1 = tuning.wager[0];
    BACKTESTWAGER& w2 = tuning.wager[1];
    // The race flags decide meets afresh; in mode 1 a wager 1 with a ticket that made no bets
    // marks -1, which keeps wager 2 from running and ends as 0.
    if (raceallowed(racenumber, date, tuning.raceflags, 32, tuning.weekday)) {
        meets = 1;
        if (mode == 1 && runwager(w1) == 0 && w1.ticket[0] != 0) meets = -1;
    } else {
        meets = 0;
    }
    if (meets != -1 && w2.ticket[0] != 0) {
        bool allowed = raceallowed(racenumber, date, w2.raceflags, 32, w2.weekday);
        // Wager 2 runs only where its own flags allow, and any bets it makes make the race count
        // even when the race flags did not allow it.
        if (mode == 1 && allowed && runwager(w2) > 0) meets = 1;
    }
    if (meets == -1) meets = 0;
    if (meets == 1 && collecting() && mode == 1) supertunemode(1);
    return meets;
}

int countratedrace() {
    const int32_t before = tuning.counted;
    const int meets = meetsculling(1);
    // When meetsculling lowered the count below where it started, the race is not added and the
    // count goes back to that start.
    if (tuning.counteveryrace || meets == 1)
        tuning.counted = tuning.counted < before ? before : before + 1;
    else
        tuning.counted = before;
    return meets;
}

int racefilter(const store::RACEIMAGE& image) { return filterrace(image.header, image.trailer); }

int racerecordfilter(const store::RACE& race) {
    // The sex-type test runs only when "sextype.txt" exists and the current race has a sex type
    // above 0.
    if (culling.sextypetest && culling.sextype > 0 &&
        racesextype(store::fieldtext(race.header.agesex)) != culling.sextype)
        return 0;
    return filterrace(race.header, race.trailer);
}

int racesextype(std::string_view text) {
    // Checked first, so a text holding both "F&M" and "GLD" gives 2; "COLTS" needs its trailing
    // blank to match.
    if (text.find("F&M") != text.npos || text.find("FILS") != text.npos ||
        text.find("DISTAFF") != text.npos)
        return 2;
    if (text.find("GLD") != text.npos || text.find("COLTS ") != text.npos) return 1;
    return 0;
}

int countentries(const store::RACEIMAGE& image) {
    // Counting stops at the first empty program number, so filled slots after a gap are not
    // counted.
    int n = 0;
    while (n < kSlots && image.horse[n].animal.program[0] != 0) n++;
    return n;
}

int weekdayallowed(std::string_view date, const uint8_t* flags) {
    if (date.size() < 8) return 0;
    int v[3] = {}, widths[3] = {4, 2, 2}, at = 0;
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < widths[k]; i++, at++) {
            char ch = date[at];
            // Any non-digit in the first eight characters gives 0.
            if (ch < '0' || ch > '9') return 0;
            v[k] = v[k] * 10 + (ch - '0');
        }
    // The calendar normalises a day or month out of range, as mktime would.
    int year = v[0], month = v[1] - 1;
    // Month 13 becomes month 1 of the next year, and month 0 becomes month 12 of the year before;
    // a day of 0 falls on the last day of the month before.
    year += month / 12;
    month %= 12;
    if (month < 0) {
        month += 12;
        year--;
    }
    int64_t day = platform::dayNumber(year, month + 1, 1) + v[2] - 1;
    // The double modulo keeps days before the day-number origin in 0..6, with Sunday 0 as the
    // flags expect.
    int weekday = int(((day + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    return flags[weekday] != 0 ? 1 : 0;
}

// Always 0, so no race is treated as live.
int raceislive() { return 0; }

} // namespace engine
