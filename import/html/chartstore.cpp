// The last steps of one race of a first-layout result chart: trip comments
// and trouble flags, trainers and breeders, then the race completed and
// stored (import/html/chart.h).
#include "import/html/chart.h"

#include "engine/calcdata.h"
#include "engine/calltimes.h"
#include "engine/charterrors.h"
#include "engine/horsepps.h"
#include "engine/outingfigures.h"
#include "engine/raceimage.h"
#include "import/html/scan.h"
#include "import/html/texthelp.h"
#include "import/importstate.h"
#include "import/jockstats.h"
#include "import/trouble.h"
#include "store/datasets.h"
#include "store/keepresult.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace importer {

namespace {

// The three marks are found with strstr in the race's own text, so only a race that holds them
// gets comments, trainers or breeders.
constexpr const char* kSummaryMark = "Race Summary";
constexpr const char* kTrainersMark = "Trainers:";
constexpr const char* kBreedersMark = "Breeders:";
constexpr int kPersonChars = 50;     // characters of a trainer's or breeder's entry name
constexpr int kStateChars = 4;       // letters of a breeder's state code
// Outings whose distance is above this are never written to the outing store (see the storing loop
// of storechartrace).
constexpr int kStoredYardsMax = 7040;

// Only ASCII a to z change; every other byte, including those above 127, passes through as it is.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
bool isletter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isdigitchar(char c) { return c >= '0' && c <= '9'; }

// The HORSE column of the table; -1 when it has none.
int horsecolumn(const CHARTRACE& w) {
    // The first column whose header starts with "HORSE" wins, so a header such as "HORSES" matches
    // too.
    for (int c = 0; c < kChartColumns; c++)
        if (std::strncmp(w.columns[c], "HORSE", 5) == 0) return c;
    return -1;
}

// The name as the HORSE cell prints it, up to its first '(', blanks cut.
std::string printedname(const char* cell) {
    // The cell may fill its bytes without a terminator, hence the bounded length.
    std::string name(cell, strnlen(cell, kChartCellBytes));
    // With no '(' find gives npos and the whole cell is kept; "Fast Lad (IRE)" becomes "Fast Lad "
    // and then, blanks cut, "Fast Lad".
    name = name.substr(0, name.find('('));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// The summary text from `from` up to the next '<': letters, blanks, '.' and
// apostrophes kept, parenthesised parts (and one blank after them) and all
// other characters dropped, a line break without a blank before it made a
// blank. At most kConditionsMax characters.
std::string summarytext(const char* from) {
    std::string out;
    const char* p = from;
    // The loop ends at the text's end, at a '<' or once kConditionsMax characters are kept.
    while (*p && *p != '<' && int(out.size()) < kConditionsMax) {
        // If '<' or the end comes before ')', the skip stops there and the outer loop then ends.
        if (*p == '(') {
            while (*p && *p != ')' && *p != '<') p++;
            if (*p == ')') p++;
            if (*p == ' ') p++;
            continue;
        }
        // A '\r' is dropped and a '\n' adds a blank only after a non-blank, so "word\r\nnext"
        // gives "word next"; digits and commas are dropped.
        if (*p == '\n' || *p == '\r') {
            if (*p == '\n' && (out.empty() || out.back() != ' ')) out += ' ';
        } else if (isletter(*p) || *p == ' ' || *p == '.' || *p == '\'') {
            out += *p;
        }
        p++;
    }
    return out;
}

// The name of an entry of the trainers' or breeders' list: after the dash,
// blanks skipped, up to the next digit, ';' and control characters dropped,
// trailing blanks cut. The cursor after it.
const char* entryname(const char* p, std::string& name) {
    name.clear();
    while (*p == ' ') p++;
    int n = 0;
    // n counts every character scanned, dropped ones included, so only characters among the first
    // kPersonChars are kept; the cursor stops on the digit that begins the next entry's program
    // number.
    for (; *p && !isdigitchar(*p); p++, n++)
        if (n < kPersonChars && *p != ';' && static_cast<unsigned char>(*p) >= ' ') name += *p;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return p;
}

// Reads the list after `mark` (the trainers or the breeders) and calls
// take(slot, name) for each entry whose program number names a slot.
template <typename TAKE>
bool readlist(CHARTRACE& w, char* race, const char* mark, TAKE take) {
    // False only when the mark is absent; readtrainers reads breeders only after a true here.
    char* at = std::strstr(race, mark);
    if (!at) return false;
    at = htmlnexttext(at, 2);
    if (!at) return true;
    std::vector<char> text(size_t(kConditionsBytes), '\0');
    htmltextnobr(text.data(), at, kConditionsBytes);
    const char* p = text.data();
    // At most w.rows entries are read, and reading stops at the first entry without a '-' or ':'.
    for (int n = 0; n < w.rows; n++) {
        while (*p == ' ') p++;
        const char* dash = p;
        while (*dash && *dash != '-' && *dash != ':') dash++;
        if (!*dash) break;
        // The program number is the text before the first blank ahead of the dash: "1A - Smith J"
        // gives "1A".
        const std::string program(p, size_t(std::find(p, dash, ' ') - p));
        std::string name;
        p = entryname(dash + 1, name);
        // An entry whose number matches no slot is skipped, its cursor still advanced; an empty
        // number never matches.
        for (int s = 0; s < store::kSlots; s++)
            if (!program.empty() && store::fieldtext(w.race.animal[s].program) == program) {
                take(s, name);
                break;
            }
    }
    return true;
}

// The row read into slot s; -1 when none.
int rowofslot(const CHARTRACE& w, int s) {
    for (int r = 0; r < w.rows; r++)
        if (w.present[r] && w.slot[r] == s) return r;
    return -1;
}

// The breeder's state code: between the last '(' of the entry and its ')',
// blanks dropped, upper-cased, at most kStateChars letters; false when more
// stand before the ')'.
bool statecode(const std::string& entry, std::string& code) {
    code.clear();
    // The last '(' is used, so "Smith (Joe) (KY)" gives "KY"; with no '(' the code is empty and
    // the result true.
    const size_t open = entry.rfind('(');
    if (open == std::string::npos) return true;
    for (size_t i = open + 1; i < entry.size() && entry[i] != ')'; i++) {
        if (entry[i] == ' ') continue;
        // A fifth non-blank character clears the code and fails: "(ONTARIO)" returns false.
        if (int(code.size()) == kStateChars) {
            code.clear();
            return false;
        }
        code += upper(entry[i]);
    }
    return true;
}

// The post-race rating groups by race type: base and span.
struct RATINGGROUP {
    const char* types[5];
    float base, span;
};
constexpr RATINGGROUP kRatingGroups[] = {
    {{"G1", "G2", "G3"}, 80.0f, 20.0f},
    {{"N", "T", "TR", "A", "R"}, 50.0f, 30.0f},
    {{"S", "CO", "C", "M"}, 0.0f, 50.0f},
};

// Reads exactly eight characters, so the caller must pass at least that many.
bool eightdigits(const char* date) {
    for (int i = 0; i < 8; i++)
        if (!isdigitchar(date[i])) return false;
    return true;
}

// Removes the slots without a program number, the later slots and their
// finishing positions moving up; the slots left over are cleared.
void compactslots(store::RACE& race) {
    // Order is kept: with programs only in slots 0 and 2, slot 2 and its finish move to slot 1 and
    // slots 2 on are cleared.
    int to = 0;
    for (int s = 0; s < store::kSlots; s++) {
        if (race.animal[s].program[0] == 0) continue;
        if (to != s) {
            race.animal[to] = race.animal[s];
            race.trailer.finish[to] = race.trailer.finish[s];
        }
        to++;
    }
    for (int s = to; s < store::kSlots; s++) {
        race.animal[s] = store::ANIMAL{};
        race.trailer.finish[s] = 0;
    }
}

} // namespace

// Without the summary or a HORSE column, only the trouble flags are set again from the comments
// already held.
void readcomments(CHARTRACE& w, char* race, const char* pagename) {
    const int horse = horsecolumn(w);
    char* at = std::strstr(race, kSummaryMark);
    if (at && horse >= 0) {
        std::string summary = summarytext(at + std::strlen(kSummaryMark));
        std::vector<char> text(summary.size() + 2, '\0');
        std::memcpy(text.data(), summary.data(), summary.size());
        // The abbreviated length is clamped to the summary's size before terminating, so a bad
        // count cannot run past the buffer.
        const int n = abbreviatetext(text.data(), int(summary.size()), kCommentsLongList, kCommentsShortList);
        text[size_t(std::clamp(n, 0, int(summary.size())))] = '\0';
        for (int r = 0; r < w.rows; r++) {
            if (!w.present[r]) continue;
            const std::string name = printedname(w.cells[r][horse]);
            // The first occurrence of the printed name in the summary is taken.
            char* found = name.empty() ? nullptr : std::strstr(text.data(), name.c_str());
            if (!found) continue;
            char* p = found + name.size();
            // One character after the name (such as a blank or comma) is skipped, then blanks and
            // control characters, and the comment's first letter is raised.
            if (*p) p++;
            while (*p && static_cast<unsigned char>(*p) <= ' ') p++;
            *p = upper(*p);
            tripcomment(w.comments[r], p, kCommentBytes, pagename);
            // Carriage returns become blanks and the last byte is forced to end the string.
            for (int i = 0; i < kCommentBytes; i++)
                if (w.comments[r][i] == '\r') w.comments[r][i] = ' ';
            w.comments[r][kCommentBytes - 1] = '\0';
        }
    }
    charttrouble(w);
}

void charttrouble(CHARTRACE& w) {
    for (int r = 0; r < w.rows; r++) {
        if (!w.present[r]) continue;
        // istrouble sees a copy whose comment is the upper-cased row comment, so only the trouble
        // field of the outing changes.
        store::OUTING copy = w.outings[r];
        for (int i = 0; i < kCommentBytes; i++) copy.comment[i] = upper(w.comments[r][i]);
        copy.comment[kCommentBytes - 1] = '\0';
        w.outings[r].trouble = uint8_t(istrouble(copy));
    }
}

void readtrainers(CHARTRACE& w, char* race, const char* path) {
    const bool trainers = readlist(w, race, kTrainersMark, [&](int s, const std::string& name) {
        store::ANIMAL& a = w.race.animal[s];
        std::memset(a.trainer, 0, sizeof a.trainer);
        // After the memset, a length of size - 1 keeps the field terminated.
        abbrevname(a.trainer, name.c_str(), int(sizeof a.trainer) - 1, kNameOrderSurnameLast);
        const int r = rowofslot(w, s);
        // The slot's trainer is copied to the outing of the row read into it, if any.
        if (r >= 0) std::memcpy(w.outings[r].trainer, a.trainer, sizeof a.trainer);
    });
    if (!trainers) return;
    readlist(w, race, kBreedersMark, [&](int s, const std::string& entry) {
        store::ANIMAL& a = w.race.animal[s];
        std::string code;
        // A state code that is too long is logged and the ident stored empty.
        if (!statecode(entry, code))
            engine::chartlog("\nNo State Found in %s,%d,%.25s - Date\n", path, w.racenumber, a.name);
        std::memset(a.ident, 0, sizeof a.ident);
        std::memcpy(a.ident, code.data(), std::min(code.size(), sizeof a.ident - 1));
        const int r = rowofslot(w, s);
        if (r >= 0) {
            std::memset(w.outings[r].ident, 0, sizeof w.outings[r].ident);
            std::memcpy(w.outings[r].ident, a.ident, sizeof a.ident);
        }
    });
}

// Mean class rating of present outings with a key, a finish of 1 to 4 and a rating other than
// -999, clamped to the group's range: type "N" with 40 and 70 gives 55; 40 and 44 give 42, raised
// to 50.
float chartracerating(const CHARTRACE& w) {
    const std::string_view type = store::fieldtext(w.race.header.racetype);
    for (const RATINGGROUP& g : kRatingGroups)
        for (const char* t : g.types) {
            if (!t || type != t) continue;
            float sum = 0;
            int n = 0;
            for (int r = 0; r < w.rows; r++) {
                const store::OUTING& o = w.outings[r];
                const uint8_t fin = o.position[store::kCallFinish];
                if (!w.present[r] || o.key[0] == 0 || fin < 1 || fin > 4 || o.classrating == -999.0f)
                    continue;
                sum += o.classrating;
                n++;
            }
            if (n == 0) return -999.0f;
            return std::clamp(sum / float(n), g.base, g.base + g.span);
        }
    return -999.0f;
}

int64_t storechartrace(CHARTRACE& w, std::FILE* cardfile, ChartLayout layout) {
    const bool free = store::activedataset() == store::kFreeSet;
    char code[4];
    // The current track comes from the first three characters of the race key and is set before
    // any figures are made.
    store::padtrackcode(std::string_view(w.race.header.key, 3), code);
    engine::calcdata.curtrack = store::trackindex(code);
    compactslots(w.race);

    // The race's final time is the first row's own finish time.
    const float finaltime = w.rows > 0 ? w.outings[0].owntime[store::kTimeFinish] : 0.0f;
    for (int r = 0; r < w.rows; r++) {
        if (!w.present[r]) continue;
        store::OUTING& o = w.outings[r];
        std::memcpy(o.racetype, w.race.header.racetype, sizeof o.racetype);
        // The key field holds the name here; the outing key is rebuilt from it and the packed
        // date.
        const std::string name(store::fieldtext(o.key));
        std::memset(o.key, 0, sizeof o.key);
        store::makeoutingkey(o.key, sizeof o.key, name, o.packeddate);
        // The field size is the table's row count, rows not present included.
        o.fieldsize = uint8_t(w.rows);
        std::memcpy(o.comment, w.comments[r], sizeof o.comment);
        // Only the free dataset marks outings as charts, and only those reach the outing store
        // below.
        o.chart = free ? 1 : 0;
        if (checkouting(o) != 0) engine::marksuspect(o);
        engine::outingfigures(o);
    }
    engine::chartlogflush();
    importpump();
    w.race.trailer.finaltime = finaltime;
    // A race key shorter than two characters stops here, after the outings are figured but before
    // anything is stored.
    if (strnlen(w.race.header.key, sizeof w.race.header.key) < 2) return -1;

    const store::RACEDB& db = store::racedb;
    const bool enrich = importstate.noentries && db.rebuilt != 1;
    // The second layout always updates jockey statistics; the first only when enriching.
    if (enrich || layout == ChartLayout::kSecond) updatejockstats(w.race);
    if (enrich) {
        // An unstored race passes its header, the leading named slots and trailer through the race
        // image so loadhorsepps can fill them, and is copied back; in the free dataset each slot
        // is marked rated.
        if (!w.stored) {
            engine::clearraceimage();
            store::RACEIMAGE& image = engine::racestate.image;
            image.header = w.race.header;
            int n = 0;
            while (n < store::kSlots && w.race.animal[n].name[0] != 0) {
                image.horse[n].animal = w.race.animal[n];
                n++;
            }
            engine::racestate.imageblocks = n;
            image.trailer = w.race.trailer;
            engine::loadhorsepps();
            w.race.header = image.header;
            for (int s = 0; s < n; s++) {
                w.race.animal[s] = image.horse[s].animal;
                if (free) w.race.animal[s].rated = 1;
            }
            w.race.trailer = image.trailer;
        }
    }

    // The rating is taken after enrichment, so it sees the outings as they will be stored.
    const float rating = chartracerating(w);
    w.race.header.postrating = rating;
    for (int r = 0; r < w.rows; r++) {
        store::OUTING& o = w.outings[r];
        if (!w.present[r]) continue;
        o.racerating = rating;
        o.purse = w.race.header.purse;
        if (o.chart && o.key[0] && eightdigits(o.date) && o.distance <= kStoredYardsMax && db.outings >= 0) {
            // The stored result is kept before the record is written by key.
            store::keepstoredresult(db.outingskey, db.outings, int32_t(sizeof o), o.key, &o, store::Source::Chart);
            store::storebykey(db.outingskey, db.outings, int32_t(sizeof o), o.key, &o, 1);
        }
    }
    // Without a race store the call returns -1, though outings may already be stored.
    if (db.races < 0) return -1;
    store::keepstoredresult(db.raceskey, db.races, int32_t(sizeof w.race), w.race.header.key, &w.race, store::Source::Chart);
    const int64_t recno =
        store::storebykey(db.raceskey, db.races, int32_t(sizeof w.race), w.race.header.key, &w.race, 1);
    if (recno > 0) addjocktrainerkeys(w.race, recno);
    // The card file gets the race only under the same conditions as enrichment and only when one
    // is open; the record number, or -1, is returned.
    if (recno > 0 && importstate.noentries && db.rebuilt != 1 && cardfile)
        std::fwrite(&w.race, sizeof w.race, 1, cardfile);
    return recno;
}

} // namespace importer
