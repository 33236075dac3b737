/*
 * Parses wager tickets, counts their combinations and cost, settles them against the current
 * race's finish and prices, and logs each bet. It also keeps per-track exotic bases in the
 * fixed-size track-wager image and reads the payoff limit file. A ticket is ranks 1..8 grouped
 * into legs by '/'. readlegs splits it; parsewager names the bet and fills wagerstate.legs for
 * wagercombos and paircombos. evaluateticket maps ranks to horses through pickhorse, checks the
 * finishes, and settles net, hits and lowest through wagerlogline and wagerlogline2. maxpayoff,
 * which wagerlogline applies, is set by readlimits when loadwagerlimits runs.
 */
#include "tuning/wager.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "screen/fields.h"
#include "screen/services.h"
#include "screen/text.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"

namespace tuning {

WAGERSTATE wagerstate;

namespace {

// Each of the first two lines of the limit file is cut to this many characters.
constexpr int kLimitLineChars = 50;
constexpr const char* kMaxPayoffText = "MAX PAYOFF: $";
constexpr const char* kLimitFileName = "limitpayoffs.txt";

// One ticket's legs as typed: the ranks of each leg and the separators.
struct LEGS {
    // rank[leg][k] holds ranks 1..8 in typed order, and count[leg] gives how many each leg has.
    uint8_t rank[kWagerLegs][kLegRanks] = {};
    int count[kWagerLegs] = {};
    // The number of '/' typed, which is one less than the legs used.
    int separators = 0;
    bool refused = false;
    bool empty = true;
    // A view into the caller's ticket, valid only while that text lives.
    std::string_view typed;  // from the first non-blank up to the end of the legs
};

// 0 and 9 are not ranks, so they refuse a ticket.
bool isdigit8(char c) { return c >= '1' && c <= '8'; }

// Reads the legs of a ticket: leading blanks are skipped; the legs end at
// the end of the text, a NUL or the first letter (the race-type codes of a
// definition); blanks may close them. Anything else among them refuses the
// ticket.
LEGS readlegs(std::string_view ticket) {
    LEGS l;
    if (ticket.size() > size_t(kTicketChars)) ticket = ticket.substr(0, kTicketChars);
    size_t i = 0;
    while (i < ticket.size() && ticket[i] == ' ') i++;
    const size_t start = i;
    size_t end = i;
    bool closed = false;  // a blank ended the legs; only blanks may follow
    for (; i < ticket.size(); i++) {
        const char c = ticket[i];
        // The unsigned compare stops at any byte from 'A' up, including bytes above 127.
        if (c == 0 || uint8_t(c) >= 'A') break;
        if (c == ' ') {
            closed = true;
            continue;
        }
        // A rank or '/' after a blank refuses: "12 3" is refused, while "12 " is accepted.
        if (closed) return l.refused = true, l;
        if (c == '/') {
            // At most kWagerLegs - 1 slashes fit.
            if (++l.separators >= kWagerLegs) return l.refused = true, l;
        } else if (isdigit8(c)) {
            int& n = l.count[l.separators];
            // A leg with more than kLegRanks ranks refuses the ticket.
            if (n >= kLegRanks) return l.refused = true, l;
            l.rank[l.separators][n++] = uint8_t(c - '0');
        } else {
            return l.refused = true, l;
        }
        // Only legs characters move the end, so trailing blanks stay out of typed.
        end = i + 1;
    }
    // "  1/23 AL" gives typed "1/23", one separator, and counts 1 and 2.
    l.typed = ticket.substr(start, end - start);
    l.empty = l.typed.empty();
    return l;
}

int legsize(int leg) {
    int n = 0;
    while (n < kLegRanks && wagerstate.legs[leg][n] != 0) n++;
    return n;
}

float exoticbase(int index) {
    const float b = selectstate.exoticbase[index];
    // A base of zero or less falls back to kDefaultExoticBase.
    return b > 0 ? b : kDefaultExoticBase;
}

std::string trimmedname(int slot) {
    std::string name(store::fieldtext(engine::racestate.image.horse[slot].animal.name));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// NUL codes print as blanks so the log columns keep their width.
char shown(char c) { return c == 0 ? ' ' : c; }

// The ticket with each rank replaced by its horse's name: ranks of one leg
// joined by "-", legs by the separator typed.
std::string namedticket(std::string_view typed) {
    std::string out;
    bool inleg = false;
    for (char c : typed) {
        if (isdigit8(c)) {
            if (inleg) out += '-';
            const int slot = pickhorse(c);
            // A rank held by no slot or by several slots stays as its digit, so "1/23" reads as a
            // name, then '/', then two names joined by '-'.
            out += slot >= 0 ? trimmedname(slot) : std::string(1, c);
            inleg = true;
        } else if (c == '/') {
            out += c;
            inleg = false;
        }
    }
    return out;
}

// The finishers' names in finish order, joined by "-".
std::string finishers() {
    const store::RACEIMAGE& image = engine::racestate.image;
    std::string out;
    // For each position, only the first slot holding it is named. Positions no slot holds are left
    // out.
    for (int pos = 1; pos <= store::kSlots; pos++)
        for (int s = 0; s < store::kSlots; s++)
            if (image.trailer.finish[s] == pos) {
                if (!out.empty()) out += '-';
                out += trimmedname(s);
                break;
            }
    return out;
}

void writelogline(const char* lead, bool bankroll, float net, float payout,
                  std::string_view ticket) {
    std::FILE* log = wagerstate.log;
    if (!log) return;
    const store::RACEIMAGE& image = engine::racestate.image;
    const LEGS l = readlegs(ticket);
    const std::string key(store::fieldtext(image.header.key));
    const std::string typed(l.typed);
    // Distance divided by 220: 1320 prints as 6.0.
    const double furlongs = image.header.distance / 220.0;
    char head[160];
    // The detailed form adds the running net as the BR field.
    if (bankroll)
        std::snprintf(head, sizeof head, "%s %s T:%c%c GRD %c%c DT % 4.1ff BR $% 8.2f PD $% 8.2f",
                      lead, key.c_str(), shown(image.trailer.x24[0]), shown(image.trailer.x24[1]),
                      shown(image.header.racetype[0]), shown(image.header.racetype[1]), furlongs,
                      double(net), double(payout));
    else
        std::snprintf(head, sizeof head, "%s %s T:%c%c GRD %c%c DT % 4.1ff PD $% 8.2f", lead,
                      key.c_str(), shown(image.trailer.x24[0]), shown(image.trailer.x24[1]),
                      shown(image.header.racetype[0]), shown(image.header.racetype[1]), furlongs,
                      double(payout));
    // After the head: the ticket as typed, its horse names, "OOF" with the finish order, and the
    // pick record.
    std::fprintf(log, "%s WGR %s %s OOF %s %s\n", head, typed.c_str(),
                 namedticket(typed).c_str(), finishers().c_str(), wagerstate.pickrecord.c_str());
}

// Adds the race's scores by rank into the sum the statistics divide by the
// hits.
void addscoresbyrank() {
    const engine::RATEDRACE& r = engine::rated.race;
    for (int s = 0; s < store::kSlots; s++) {
        const float rank = r.rank[s];
        // Only whole ranks 1..kPickRanks count; a rank of 2.5 is skipped.
        if (rank >= 1 && rank <= engine::kPickRanks && rank == std::floor(rank))
            wagerstate.scorebyrank[int(rank) - 1] += r.score[s];
    }
}

} // namespace

// Counts ordered bets with no horse repeated, from wagerstate.legs as parsewager last filled them.
// "1/23" gives 2, and "12/12" gives 2 (1-2 and 2-1).
int wagercombos(int separators) {
    const auto& g = wagerstate.legs;
    const int n1 = legsize(0), n2 = legsize(1), n3 = legsize(2), n4 = legsize(3);
    int combos = 0;
    switch (separators) {
    case 0: return n1;
    case 1:
        // An empty first leg is a place ticket such as "/12", one bet per horse.
        if (n1 == 0) return n2;
        for (int a = 0; a < n1; a++)
            for (int b = 0; b < n2; b++)
                if (g[0][a] != g[1][b]) combos++;
        return combos;
    case 2:
        // An empty first leg is a show ticket such as "//123", giving 3.
        if (n1 == 0) return n3;
        for (int a = 0; a < n1; a++)
            for (int b = 0; b < n2; b++)
                for (int c = 0; c < n3; c++)
                    if (g[0][a] != g[1][b] && g[0][a] != g[2][c] && g[1][b] != g[2][c]) combos++;
        return combos;
    case 3:
        for (int a = 0; a < n1; a++)
            for (int b = 0; b < n2; b++)
                for (int c = 0; c < n3; c++)
                    for (int d = 0; d < n4; d++) {
                        const uint8_t x[4] = {g[0][a], g[1][b], g[2][c], g[3][d]};
                        if (x[0] != x[1] && x[0] != x[2] && x[0] != x[3] && x[1] != x[2] &&
                            x[1] != x[3] && x[2] != x[3])
                            combos++;
                    }
        return combos;
    // More than three separators count no bets.
    default: return 0;
    }
}

// Counts unordered pairs of different horses, so "12/12" gives 1, because 1-2 and 2-1 are one
// pair.
int paircombos() {
    bool seen[kLegRanks + 1][kLegRanks + 1] = {};
    int pairs = 0;
    for (int a = 0; a < legsize(0); a++)
        for (int b = 0; b < legsize(1); b++) {
            int x = wagerstate.legs[0][a], y = wagerstate.legs[1][b];
            if (x == y) continue;
            if (x > y) std::swap(x, y);
            if (!seen[x][y]) seen[x][y] = true, pairs++;
        }
    return pairs;
}

int parsewager(std::string_view ticket, float& cost, float unit, int kind) {
    // Cleared first, so a refused ticket leaves no stale legs or cost.
    std::memset(wagerstate.legs, 0, sizeof wagerstate.legs);
    cost = 0;
    const bool pairs = kind == kWagerBQ || kind == kWagerWQ;
    const LEGS l = readlegs(ticket);
    if (l.refused) return kWagerNone;
    // A blank quinella ticket keeps its kind at no cost; any other blank ticket is no bet.
    if (l.empty) return pairs ? kind : kWagerNone;
    std::memcpy(wagerstate.legs, l.rank, sizeof wagerstate.legs);
    int result = kWagerNone;
    switch (l.separators) {
    case 0: result = kWagerWin; break;
    // One slash: "1/2" is an exacta, while "/12" with an empty first leg is a place bet.
    case 1: result = l.count[0] ? kWagerExacta : kWagerPlace; break;
    case 2: result = l.count[1] ? kWagerTrifecta : kWagerShow; break;
    // Three or more slashes make a superfecta only when the fourth leg has ranks.
    default: result = l.count[3] ? kWagerSuperfecta : kWagerTrifecta; break;
    }
    if (pairs && (result == kWagerWin || result == kWagerExacta)) {
        // A quinella of exacta shape costs its distinct pairs, and one of win shape costs its rank
        // count: "123" costs 3 units.
        cost = float(l.separators == 1 ? paircombos() : wagercombos(0)) * unit;
        return kind;
    }
    // "1/23/4" is a trifecta of 2 bets (1-2-4 and 1-3-4), so it costs 2 × unit.
    cost = float(wagercombos(l.separators)) * unit;
    return result;
}

int pickhorse(char digit) {
    // Ranks are compared exactly. A rank held by two slots returns -1, just as a rank nobody
    // holds.
    const float want = float(digit - '0');
    int found = -1;
    for (int s = 0; s < store::kSlots; s++)
        if (engine::rated.race.rank[s] == want) {
            if (found >= 0) return -1;
            found = s;
        }
    return found;
}

int wagerlogline(float payout, std::string_view ticket, float* net, int32_t* hits, float cost) {
    const float limit = wagerstate.maxpayoff;
    // A limit of 0 means no limit. A positive limit caps the payout, so 620 with limit 500 pays
    // 500.
    if (limit != 0) {
        // The whole amount, in a type that holds that of every float.
        const double whole = std::trunc(std::fabs(double(limit)));
        if (double(payout) > whole) {
            // A negative limit (SKIP) drops the race instead: it is uncounted, and neither cost
            // nor payout is applied.
            if (limit < 0) {
                engine::tuning.counted--;
                return 0;
            }
            payout = limit;
        }
    }
    *net = *net - cost + payout;
    (*hits)++;
    engine::tuning.betcounter++;
    if (wagerstate.log) {
        // Log level 2 adds a blank line before each win and includes the bankroll in it.
        const bool detailed = tunestate.wagerlog == 2;
        if (detailed) std::fputc('\n', wagerstate.log);
        writelogline("WIN", detailed, *net, payout, ticket);
    }
    return 1;
}

void wagerlogline2(float payout, std::string_view ticket, float net) {
    // Losing bets are logged only at level 2.
    if (wagerstate.log && tunestate.wagerlog == 2) writelogline("   ", true, net, payout, ticket);
}

// Always returns 0; its results go through net, lowest and hits. A refused or blank ticket, or a
// kind outside the range, changes nothing.
int evaluateticket(std::string_view ticket, float cost, int kind, float* net, float* lowest,
                   int32_t* hits, float unit) {
    const LEGS l = readlegs(ticket);
    if (l.refused || l.empty || kind < kWagerWin || kind > kWagerWQ) return 0;
    const store::RACETRAILER& t = engine::racestate.image.trailer;
    auto finish = [&](int slot) { return engine::finishposition(slot); };

    // The scan of the legs: leg k hits when one of its horses finished k-th.
    bool hit[kWagerLegs] = {};
    int placelist[kLegRanks] = {}, places = 0;  // finishes of the paying horses
    int showlist[kLegRanks] = {}, shows = 0;
    bool placestarted = false, showstarted = false;
    for (int leg = 0; leg <= l.separators; leg++) {
        for (int k = 0; k < l.count[leg]; k++) {
            const int slot = pickhorse(char('0' + l.rank[leg][k]));
            if (slot < 0) return 0;  // a tie in the ranks: no bet on this race
            const int f = finish(slot);
            // A horse hits its leg by finishing in that leg's position, so leg 0 needs a winner.
            if (f == leg + 1) hit[leg] = true;
            // After an empty first leg ("/12"), a second-leg horse that finishes 1st or 2nd pays
            // place. With horses finishing 2nd and 5th, placelist holds {2}.
            if (leg == 1 && placestarted && (f == 1 || f == 2)) {
                placelist[places++] = f;
                hit[leg] = true;
            }
            if (leg == 2 && showstarted && f >= 1 && f <= 3) {
                showlist[shows++] = f;
                hit[leg] = true;
            }
        }
        // The scan stops at the first leg whose horses all missed, so later legs stay unhit.
        if (l.count[leg] > 0 && !hit[leg]) break;
        if (leg == 0 && l.count[0] == 0) placestarted = true;
        if (leg == 1 && l.count[1] == 0) showstarted = true;
    }

    const int32_t hitsbefore = *hits;
    // With a unit of 0, exotic kinds only count hits and bets, and net stays untouched.
    const bool countonly =
        unit == 0 && (kind == kWagerExacta || kind == kWagerTrifecta || kind == kWagerSuperfecta);
    if (countonly) {
        const int need = kind == kWagerExacta ? 2 : kind == kWagerTrifecta ? 3 : 4;
        bool all = true;
        for (int k = 0; k < need; k++) all = all && hit[k];
        if (all) (*hits)++;
        engine::tuning.betcounter++;
    } else if (kind != kWagerBQ && kind != kWagerWQ) {
        bool scored = false, won = false;
        float payout = 0;
        switch (kind) {
        case kWagerWin:
            scored = t.pays[0][0] > 0;
            // The price scales with unit / 2: a price of 8.40 with unit 2 pays 8.40.
            payout = t.pays[0][0] * unit / 2;
            won = hit[0];
            break;
        case kWagerPlace:
            scored = t.pays[0][1] > 0 && t.pays[1][1] > 0;
            // Each listed finish adds its own place price, so horses finishing 1st and 2nd add
            // pays[0][1] and pays[1][1].
            for (int k = 0; k < places; k++) payout += t.pays[placelist[k] - 1][1] * unit / 2;
            won = payout > 0;
            break;
        case kWagerShow:
            scored = t.pays[0][2] > 0 && t.pays[1][2] > 0 && t.pays[2][2] > 0;
            for (int k = 0; k < shows; k++) payout += t.pays[showlist[k] - 1][2] * unit / 2;
            won = payout > 0;
            break;
        case kWagerExacta:
            scored = t.exacta > 0;
            // Each exotic price is scaled by its own base: exacta uses base 0, trifecta base 2,
            // superfecta base 3.
            payout = t.exacta * unit / exoticbase(0);
            won = hit[0] && hit[1];
            break;
        case kWagerTrifecta:
            scored = t.trifecta > 0;
            payout = t.trifecta * unit / exoticbase(2);
            won = hit[0] && hit[1] && hit[2];
            break;
        default:
            scored = t.superfecta > 0;
            payout = t.superfecta * unit / exoticbase(3);
            won = hit[0] && hit[1] && hit[2] && hit[3];
            break;
        }
        // A race with no price for the bet is uncounted and charges nothing.
        if (!scored) {
            engine::tuning.counted--;
            return 0;
        }
        if (won) {
            wagerlogline(payout, ticket, net, hits, cost);
        } else {
            *net -= cost;
            // At level 2, the loss log shows the win price for a win ticket, and otherwise the
            // payout worked out above.
            wagerlogline2(kind == kWagerWin ? t.pays[0][0] : payout, ticket, *net);
            engine::tuning.betcounter++;
        }
    }
    if (*lowest > *net) *lowest = *net;
    // Scores are added only when this call raised the hits.
    if (*hits > hitsbefore) addscoresbyrank();
    return 0;
}

// ---- Track settings and the payoff limit -------------------------------------------------

namespace {

float rowfloat(const uint8_t* row, int offset) {
    float v;
    // Row floats sit at byte offsets with no alignment, so they are copied out.
    std::memcpy(&v, row + offset, sizeof v);
    return v;
}

void setrowfloat(uint8_t* row, int offset, float v) { std::memcpy(row + offset, &v, sizeof v); }

// Row layout: the track code, then floats at 4, 8, 12 and 16 holding bases 0, 2, 3 and 1.
// loadwagerlimits reads them in the same order.
void putbases(uint8_t* row) {
    setrowfloat(row, 4, selectstate.exoticbase[0]);
    setrowfloat(row, 8, selectstate.exoticbase[2]);
    setrowfloat(row, 12, selectstate.exoticbase[3]);
    setrowfloat(row, 16, selectstate.exoticbase[1]);
}

// The row of the current track, or -1.
int trackrow() {
    const char* code = engine::racestate.track;
    for (int r = 0; r < kTrackWagerRows; r++) {
        const uint8_t* row = wagerstate.trackrows + r * kTrackWagerRowBytes;
        // A row whose first byte is 0 ends the list; rows are filled in order.
        if (row[0] == 0) return -1;
        // strncmp matches the first three characters of the code, stopping early at a NUL.
        if (std::strncmp(reinterpret_cast<const char*>(row), code, 3) == 0) return r;
    }
    return -1;
}

void limitfailed(const char* message) {
    screen::printat(message, 0, 0, screen::kErrorColour);
    platform::sleepMs(2000);
    // The file opens in the editor only once, until a good read resets limitshown.
    if (!wagerstate.limitshown) {
        wagerstate.limitshown = 1;
        screen::runprogram(false, true, "notepad.exe", kLimitFile);
    }
}

// Reads "limitpayoffs.txt" into wagerstate.maxpayoff.
void readlimits() {
    // Reset first, so a missing file or a bad first line leaves no limit.
    wagerstate.maxpayoff = 0;
    wagerstate.limitrefused.clear();
    std::string text;
    if (!platform::readWholeFile(kLimitFile, text)) return;
    const size_t eol = text.find('\n');
    std::string line1 = text.substr(0, eol), line2;
    if (eol != std::string::npos) line2 = text.substr(eol + 1, text.find('\n', eol + 1) - eol - 1);
    if (line1.size() > size_t(kLimitLineChars)) line1.resize(kLimitLineChars);
    if (line2.size() > size_t(kLimitLineChars)) line2.resize(kLimitLineChars);
    // rfind at position 0 is a prefix test.
    if (line1.rfind(kMaxPayoffText, 0) != 0) return limitfailed(kLimitLine1Invalid);
    // The amount is one float: a number from 0 to the largest float. Any
    // other (negative, not a number, beyond a float) sets no limit.
    std::string written = line1.substr(std::strlen(kMaxPayoffText));
    const double read = std::atof(written.c_str());
    // The negated test also catches NaN, so "-5" is refused. Text atof cannot read gives 0, which
    // is accepted as no limit.
    if (!(read >= 0 && read <= double(FLT_MAX))) {
        while (!written.empty() && (written.back() == '\r' || written.back() == ' ')) written.pop_back();
        char line[160];
        std::snprintf(line, sizeof line, "%s: MAX PAYOFF $%s refused, not an amount from 0 to %.9g - NO PAYOFF LIMIT\n",
                      kLimitFileName, platform::shownName(written).c_str(), double(FLT_MAX));
        wagerstate.limitrefused = line;
        return limitfailed(kLimitLine1Invalid);
    }
    const float amount = float(read);
    const auto has = [&](const char* w) { return line2.find(w) != std::string::npos; };
    if (has("SKIP") || has("skip")) {
        // SKIP stores the limit negated, so wagerlogline skips races paying more. An amount of 0
        // sets no limit either way.
        wagerstate.maxpayoff = -amount;
    } else if (has("LIMIT") || has("limit")) {
        wagerstate.maxpayoff = amount;
    } else {
        wagerstate.maxpayoff = amount;
        return limitfailed(kLimitLine2Invalid);
    }
    wagerstate.limitshown = 0;
}

} // namespace

namespace {

// Reads "trkwager" whole; a missing file or one of another size reads as
// no rows.
void readrows() {
    std::string image;
    // Zeroed first, so a missing file or one of the wrong size leaves an empty list.
    std::memset(wagerstate.trackrows, 0, sizeof wagerstate.trackrows);
    if (platform::readWholeFile(kTrackWagerFile, image) && image.size() == size_t(kTrackWagerBytes))
        std::memcpy(wagerstate.trackrows, image.data(), kTrackWagerBytes);
    // Set even when nothing was read, so a later save does not read again.
    wagerstate.rowsread = 1;
}

} // namespace

void loadwagerlimits() {
    readrows();
    const int r = trackrow();
    if (r >= 0) {
        const uint8_t* row = wagerstate.trackrows + r * kTrackWagerRowBytes;
        selectstate.exoticbase[0] = rowfloat(row, 4);
        selectstate.exoticbase[2] = rowfloat(row, 8);
        selectstate.exoticbase[3] = rowfloat(row, 12);
        selectstate.exoticbase[1] = rowfloat(row, 16);
    } else if (engine::racestate.track[0] != 0) {
        for (int k = 0; k < kTrackWagerRows; k++) {
            uint8_t* row = wagerstate.trackrows + k * kTrackWagerRowBytes;
            if (row[0] != 0) continue;
            std::memset(row, 0, kTrackWagerRowBytes);
            std::memcpy(row, engine::racestate.track, 3);
            putbases(row);
            break;
        }
    }
    readlimits();
}

int savewagersettings() {
    // Never write rows that were not read: the other tracks' rows stay.
    if (!wagerstate.rowsread) readrows();
    const int r = trackrow();
    // Only an existing row takes the bases; a track with no row is not added here.
    if (r >= 0) putbases(wagerstate.trackrows + r * kTrackWagerRowBytes);
    const std::string_view bytes(reinterpret_cast<const char*>(wagerstate.trackrows),
                                 kTrackWagerBytes);
    // Writes the whole image, other tracks' rows included; returns 1 on success and 0 on failure.
    return platform::writeWholeFile(kTrackWagerFile, bytes) ? 1 : 0;
}

} // namespace tuning
