/*
 * Turns one entries page into stored race records. importtext walks the page's race marks and, for
 * each numbered one, puts a NUL at the tag of the next numbered mark, so every search made for
 * that race stops inside its own part of the text. importrace clears the one reused ENTRYRACE,
 * gathers the conditions, derives the header from them, reads the table and maps each row into a
 * starter slot. storerace stores the record by key and, while the CARD holds an open file, first
 * runs the starters through the shared race image and appends the record to that file. dropcard
 * closes and deletes the card when a race has no table.
 */
#include "import/html/entries.h"

#include "engine/charterrors.h"
#include "engine/horsepps.h"
#include "engine/raceimage.h"
#include "import/cards/cardfile.h"
#include "import/html/chart.h"
#include "import/html/page.h"
#include "import/html/scan.h"
#include "import/html/texthelp.h"
#include "import/importstate.h"
#include "import/jockstats.h"
#include "import/trackname.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/datasets.h"
#include "store/keepresult.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace importer {

namespace {

constexpr const char* kWagerTypes = "WAGER TYPES";
constexpr char kConditionsEndMark = '#';
constexpr char kDefaultSurface = 'D';
constexpr const char* kDefaultType = "C";
constexpr float kYardsPerFurlong = 220.0f;
constexpr float kYardsPerMile = 1760.0f;
constexpr float kMileSeventyYards = 70.0f;
constexpr float kNoOdds = store::kMissingF;
constexpr float kNoFinalTime = -1.0f;
constexpr float kNoPostRating = store::kMissingF;

// Purse labels in the order they are looked for.
constexpr const char* kPurseLabels[] = {"PURSE: $", "WITH $", "PURSE"};

enum Column { kColProgram, kColHorse, kColOdds, kColJockey, kColWeight, kColAgeSex, kColMedEquip, kColTrainer };
struct COLUMNNAME {
    const char* name;
    Column column;
};
// Header cells are matched to these names without regard to case. A header that matches none
// leaves its column's cells unread.
constexpr COLUMNNAME kColumns[] = {
    {"#", kColProgram},     {"HORSE", kColHorse}, {"ODDS", kColOdds},   {"JOCKEY", kColJockey},
    {"WGT", kColWeight},    {"A/S", kColAgeSex},  {"M/E", kColMedEquip}, {"TRAINER", kColTrainer},
};

// ASCII digits only, whatever the locale.
bool isdigit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII 'a'..'z' change; every other byte is returned as it is.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool samenocase(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (upper(*a) != upper(*b)) return false;
    // Both strings must end together, so "WGT" does not match "WGTS".
    return *a == *b;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The yards of the number ending in "0Y" or "0 Y" in the sentence, read from
// the blank before it; 0 when none.
float sentenceyards(std::string_view sentence) {
    // Only a number whose last digit is 0 is found. "1 MILE 70 YARDS" matches "0 Y" at the '0' of
    // 70.
    size_t zero = sentence.find("0Y");
    if (zero == std::string_view::npos) zero = sentence.find("0 Y");
    if (zero == std::string_view::npos) return 0;
    size_t start = zero;
    while (start > 0 && isdigit(sentence[start - 1])) start--;
    return std::strtof(std::string(sentence.substr(start, zero + 1 - start)).c_str(), nullptr);
}

// The distance read from the first number of the text; 0 without a digit.
float yardsfromnumber(const char* text) {
    const char* p = text;
    while (*p && !isdigit(*p)) p++;
    if (!*p) return 0;
    float x = std::strtof(p, nullptr);
    const char* q = p;
    while (isdigit(*q)) q++;
    // Over 2, a number followed at once by 'F' or 'Y' settles the unit: "5F" is 5 × 220 = 1100
    // yards and "70Y" is 70.
    if (x > 2 && *q == 'F') return x * kYardsPerFurlong;
    if (x > 2 && *q == 'Y') return x;
    float num = 0, den = 0;
    // A fraction after the whole number is added to it: "6 1/2 FURLONGS" gives 6.5 and then 6.5 ×
    // 220 = 1430.
    if (std::sscanf(q, "%f/%f", &num, &den) == 2 && den != 0) x += num / den;
    const std::string_view rest(q);
    if (contains(rest, "FURLONG")) return x * kYardsPerFurlong;
    // "1 M 70Y" is 1 × 1760 + 70 = 1830.
    if (contains(rest, "M 70Y") || contains(rest, "MILE 70Y")) return x * kYardsPerMile + kMileSeventyYards;
    if (const size_t mile = rest.find("MILE"); mile != std::string_view::npos) {
        const size_t dot = rest.find('.', mile);
        // Only the text from "MILE" up to the next '.' is searched for extra yards, so a yard
        // figure in a later sentence is never added. "1 MILE 70 YARDS" gives 1760 + 70 = 1830, and
        // "1 1/16 MILES" gives 1.0625 × 1760 = 1870.
        return x * kYardsPerMile + sentenceyards(rest.substr(mile, dot == std::string_view::npos ? dot : dot - mile));
    }
    if (contains(rest, "M ")) return x * kYardsPerMile;
    // A bare number with no unit word is taken as furlongs: "6" gives 1320.
    return x * kYardsPerFurlong;
}

// The digits after the purse label, blanks dropped; false when none.
bool pursefrom(const char* p, float& purse) {
    while (*p && !isdigit(*p)) p++;
    char digits[24];
    int n = 0;
    // Blanks inside the number are skipped and any other non-digit ends it, so "$40 000" reads as
    // 40000. At most 23 digits are kept.
    for (; *p && (isdigit(*p) || *p == ' '); p++)
        if (*p != ' ' && n < int(sizeof digits) - 1) digits[n++] = *p;
    digits[n] = '\0';
    if (n == 0) return false;
    purse = std::strtof(digits, nullptr);
    return true;
}

// The race number after the '>' before the mark at `mark`, looking back no
// further than `floor`; `lt` is the '<' of that tag. False when there is no
// such tag or no number follows it.
bool racenumberat(char* floor, char* mark, long& number, char*& lt) {
    char* gt = mark;
    while (gt > floor && *gt != '>') gt--;
    if (*gt != '>') return false;
    char* end = nullptr;
    // strtol stops at the first non-digit, so ">1st Race<" gives 1. A text that starts with no
    // digit leaves `end` at gt + 1 and is refused.
    number = std::strtol(gt + 1, &end, 10);
    if (end == gt + 1) return false;
    lt = gt;
    while (lt > floor && *lt != '<') lt--;
    return true;
}

// The next race mark after `mark` that carries a number, and where its tag
// begins (the race at `mark` ends there); null when none.
char* nextmark(char* mark, char*& cut) {
    const size_t len = std::strlen(kRaceMark);
    // Marks whose tag holds no number are passed over, so their text stays inside the current
    // race. The floor mark + len stops the look-back before it reaches the current mark's own tag.
    for (char* m = std::strstr(mark + len, kRaceMark); m; m = std::strstr(m + len, kRaceMark)) {
        long number = 0;
        if (racenumberat(mark + len, m, number, cut)) return m;
    }
    return nullptr;
}

// The card file being written for the page.
struct CARD {
    std::string path;
    // Null when no card is being written. `path` is used both to delete the card and to pack it.
    std::FILE* file = nullptr;
};

void dropcard(CARD& card) {
    if (!card.file) return;
    std::fclose(card.file);
    card.file = nullptr;
    platform::deleteFile(card.path);
}

// Collects the conditions texts after the race heading.
void collectconditions(ENTRYRACE& w, char* mark) {
    char* item = htmlnexttext(mark, 1);  // the race heading
    int n = 0;
    bool last = false;
    // Stops at the end of the texts, on an empty text, after the text holding '#', or one text
    // after the one holding "WAGER TYPES". Both of those last texts are kept.
    while (item && *item && (item = htmlnexttext(item, 1)) && *item) {
        htmltextsup(w.item, item, kEntriesConditionsBytes);
        // The copy is clamped so that `n` never goes past kEntriesConditionsBytes - 1. Once the
        // buffer is full, later texts add nothing, but the end marks are still checked.
        const int len = std::min(int(std::strlen(w.item)), kEntriesConditionsBytes - 1 - n);
        std::memcpy(w.conditions + n, w.item, size_t(len));
        n += len;
        if (last || std::strchr(w.item, kConditionsEndMark)) break;
        last = std::strstr(w.item, kWagerTypes) != nullptr;
    }
    w.conditions[n] = '\0';
}

// The header cells and the rows of the race's table. False when the table
// mark, a header cell or a row's cell is missing.
bool readtable(ENTRYRACE& w, char* race) {
    char* mark = std::strstr(race, kEntriesTableMark);
    if (!mark) return false;
    // mark + 1 is the '#' itself, so the first header is "#".
    htmltexttotag(w.columns[0], mark + 1, kEntriesColumnBytes);
    w.columncount = 1;
    char* p = mark + std::strlen(kEntriesTableMark);
    // Header cells are read until one begins with "TRAI" or kEntriesColumns are held. A missing
    // "<th" fails the whole table.
    while (w.columncount < kEntriesColumns &&
           std::strncmp(w.columns[w.columncount - 1], kEntriesLastColumn, std::strlen(kEntriesLastColumn)) != 0) {
        char* th = std::strstr(p, "<th");
        if (!th) return false;
        p = htmlcelltext(w.columns[w.columncount++], th, kEntriesColumnBytes, "</th", "<th");
    }
    w.rows = 0;
    // Each row reads exactly `columncount` cells, one from each following "<td". Rows stop at
    // kEntriesRows or when no further line holds a text.
    while (w.rows < kEntriesRows && htmlnextline(p, 1)) {
        for (int c = 0; c < w.columncount; c++) {
            char* td = std::strstr(p, "<td");
            if (!td) return false;
            p = htmlcelltext(w.cells[w.rows][c], td, kEntriesCellBytes, "</td", "<td");
        }
        w.rows++;
    }
    return true;
}

// The cells of row r into ANIMAL slot r.
void readrow(ENTRYRACE& w, int r) {
    store::ANIMAL& a = w.race.animal[r];
    for (int c = 0; c < w.columncount; c++) {
        const char* cell = w.cells[r][c];
        const COLUMNNAME* col = nullptr;
        for (const COLUMNNAME& k : kColumns)
            if (samenocase(w.columns[c], k.name)) col = &k;
        if (!col) continue;
        switch (col->column) {
        case kColProgram: {
            const char* text = cell;
            while (*text == ' ') text++;
            store::setfield(a.program, std::string_view(text, strnlen(text, kEntriesProgramChars)));
            // The post comes from the row index, so the first row is post 1, whatever program
            // number it shows.
            a.post = uint8_t(r + 1);
            break;
        }
        case kColHorse: entryhorse(cell, a); break;
        // The morning line and the current odds start out equal.
        case kColOdds: a.mlodds = a.odds = entryodds(cell); break;
        case kColJockey: abbrevname(a.jockey, cell, int(sizeof a.jockey) - 1, kNameOrderSurnameLast); break;
        case kColTrainer: abbrevname(a.trainer, cell, int(sizeof a.trainer) - 1, kNameOrderSurnameLast); break;
        case kColWeight: a.weight = std::strtof(cell, nullptr); break;
        case kColAgeSex:
            // The copier clears the whole cell: bytes past a short text are 0.
            a.x100[0] = uint8_t(cell[0]);
            a.x100[1] = uint8_t(cell[1]);
            a.sex = cell[2];
            break;
        case kColMedEquip:
            a.x108[1] = uint8_t(cell[0]);
            a.x108[0] = uint8_t(cell[2]);
            break;
        }
    }
}

// Fills the starters' histories through the race image, as a card carries
// them.
void loadhistories(store::RACE& race, bool freeset) {
    // The image is cleared first so that starters left from an earlier race cannot stay in the
    // slots past `n`.
    engine::clearraceimage();
    store::RACEIMAGE& image = engine::racestate.image;
    image.header = race.header;
    int n = 0;
    // The copy stops at the first unnamed slot, and imageblocks tells the history loader how many
    // horses to fill.
    for (; n < store::kSlots && race.animal[n].name[0] != 0; n++) {
        image.horse[n].animal = race.animal[n];
        if (freeset) image.horse[n].animal.rated = 1;
    }
    engine::racestate.imageblocks = n;
    image.trailer = race.trailer;
    engine::loadhorsepps();
    // Header, starters and trailer are copied back, so the race takes whatever loadhorsepps wrote
    // into the image.
    race.header = image.header;
    for (int i = 0; i < n; i++) race.animal[i] = image.horse[i].animal;
    race.trailer = image.trailer;
    // Set after the copy back, so any value the image held there is replaced.
    race.header.postrating = kNoPostRating;
}

void storerace(ENTRYRACE& w, CARD& card, bool freeset) {
    store::RACE& race = w.race;
    race.trailer.finaltime = kNoFinalTime;
    if (store::racedb.rebuilt != 1) updatejockstats(race);
    if (card.file) loadhistories(race, freeset);
    // Marks the starters when there is no card file too, since loadhistories does not run then.
    for (store::ANIMAL& a : race.animal)
        if (freeset && a.name[0] != 0) a.rated = 1;
    const store::RACEDB& db = store::racedb;
    // A race stored with its result keeps it: the page fills what it lacks.
    store::keepstoredresult(db.raceskey, db.races, int32_t(sizeof race), race.header.key, &race, store::Source::Entries);
    store::storebykey(db.raceskey, db.races, int32_t(sizeof race), race.header.key, &race, 1);
    // The card gets the record after it was stored, so the card and the database carry the same
    // race. A failed write is only logged, and the race stays stored.
    if (card.file && std::fwrite(&race, sizeof race, 1, card.file) != 1)
        engine::chartlog("\nCard file %s: race %d not written\n", card.path.c_str(), w.racenumber);
}

enum RaceEnd { kRaceStored, kNoTable };

RaceEnd importrace(ENTRYRACE& w, char* mark, const PAGETRACK& track, const char* path, CARD& card,
                   bool freeset) {
    const int number = w.racenumber;
    // The work record is reused for every race, so each buffer is cleared in full. The row copier
    // and the A/S bytes depend on unused cell bytes being 0.
    std::memset(&w.race, 0, sizeof w.race);
    std::memset(w.conditions, 0, sizeof w.conditions);
    std::memset(w.columns, 0, sizeof w.columns);
    std::memset(w.cells, 0, sizeof w.cells);
    w.rows = w.columncount = 0;
    // The key is built on the cleared record before anything else fills it.
    store::makeracekey(w.race.header.key, track.code, track.date, number);
    collectconditions(w, mark);
    readentryheader(w, path);
    // The table is searched from the race's mark. The NUL placed by importtext keeps the search
    // from finding the next race's table.
    if (!readtable(w, mark)) {
        engine::chartlog("\nNo entries table in %s, Race %d\n", path, number);
        return kNoTable;
    }
    for (int r = 0; r < w.rows; r++) readrow(w, r);
    storerace(w, card, freeset);
    return kRaceStored;
}

int importtext(const PAGE& page, char* text) {
    const PAGETRACK& track = page.track;
    // Returns before the card is opened, so a page that is not an entries page leaves any card
    // already on disk untouched.
    if (!std::strstr(text, kEntriesMarker)) return 0;
    // The day's card file is opened (and emptied) only once the page is
    // known to be an entries page, so a refused page leaves an earlier
    // card of that track and day as it was.
    CARD card;
    if (!page.cardpath.empty()) {
        card.path = page.cardpath;
        const size_t slash = card.path.rfind('\\');
        // The card's folder is created first; the path uses '\\' as its separator.
        if (slash != std::string::npos) platform::makeFolder(card.path.substr(0, slash));
        card.file = std::fopen(platform::realPath(card.path).c_str(), "wb");
        if (!card.file) engine::chartlog("\nCard file %s cannot be written\n", card.path.c_str());
    }

    const std::string& path = page.path;
    const bool freeset = store::activedataset() == store::kFreeSet;
    // Allocated once on the heap and reused for every race of the page.
    auto work = std::make_unique<ENTRYRACE>();
    int lastnumber = 0;
    char* mark = std::strstr(text, kRaceMark);
    // Only the page's first mark can lack a number: nextmark passes over the
    // later ones.
    while (mark) {
        long number = 0;
        char* lt = nullptr;
        // Only the first mark can fail here. Such a race is read as kRaceNumberMin.
        if (!racenumberat(text, mark, number, lt)) {
            number = kRaceNumberMin;
            engine::chartlog("\nRace number unreadable in %s: taken as race %ld\n", path.c_str(), number);
        }
        char* cut = nullptr;
        // The next numbered mark is found before the cut is made, since the NUL would hide it. The
        // byte saved here is put back after the race so the search can go on.
        char* following = nextmark(mark, cut);
        const char saved = following ? *cut : 0;
        if (following) *cut = '\0';
        RaceEnd end = kRaceStored;
        // A skipped race keeps `end` at kRaceStored, so the loop goes on to the next mark.
        if (number < kRaceNumberMin || number > kRaceNumberMax) {
            engine::chartlog("\nRace number %ld in %s is outside %d..%d: race skipped\n", number, path.c_str(),
                             kRaceNumberMin, kRaceNumberMax);
        } else {
            work->racenumber = int(number);
            end = importrace(*work, mark, track, path.c_str(), card, freeset);
            // `lastnumber` is the number of the last race stored, not a count. Skipped races leave
            // it unchanged.
            if (end == kRaceStored) lastnumber = int(number);
        }
        if (following) *cut = saved;
        engine::chartlogflush();
        importpump();
        if (end == kNoTable) {
            dropcard(card);
            importrun.stoppedpages.push_back("entries page " + page.name + " stops at race " +
                                             std::to_string(number) + ", which has no entries table: " +
                                             (lastnumber > 0 ? "the races before it are stored"
                                                             : "nothing of it is stored"));
            return 0;
        }
        mark = following;
    }

    if (card.file) {
        std::fclose(card.file);
        card.file = nullptr;
        // The card is packed only after it is closed, once every race has been written.
        packcardfile(card.path.c_str(), track.date, track.letters, kPackMode, kEntriesCard);
    }
    // For example, races 1 to 9 stored give 9, and the page is moved.
    if (lastnumber >= 2) movetorebuild(page, nullptr);
    return 1;
}

} // namespace

char entrysurface(const char* conditions) {
    std::string text(conditions);
    for (char& c : text) c = upper(c);
    size_t dot = text.find('.');
    if (dot == std::string::npos) return kDefaultSurface;
    // Steps from the first '.' up to the fourth. With "A. B. C." only three exist, so `dot` goes
    // back to the first.
    for (int k = 1; k < 4; k++) {
        const size_t more = text.find('.', dot + 1);
        if (more == std::string::npos) {
            dot = text.find('.');  // fewer than four: from the first
            break;
        }
        dot = more;
    }
    // Each pass searches all the text before the current '.', not just the last sentence, and the
    // first surface letter found wins.
    for (; dot != std::string::npos; dot = text.find('.', dot + 1)) {
        const std::string_view before = std::string_view(text).substr(0, dot);
        if (const char surface = surfaceword(before)) return surface;
    }
    return kDefaultSurface;
}

float entryyards(const char* conditions) {
    // A distance phrase wins over the first number. The number is read only when no phrase gives
    // more than 0.
    if (const float best = phraseyards(conditions, kEntriesDistanceWindow); best > 0) return best;
    return yardsfromnumber(conditions);
}

float entryodds(const char* cell) {
    float num = 0, den = 0;
    // "5/" has only its numerator read and gives 5; "/2" and "8/0" give kNoOdds.
    if (std::strchr(cell, '/')) {
        const int n = std::sscanf(cell, "%f/%f", &num, &den);
        if (n == 2) return den == 0 ? kNoOdds : num / den;
        return n == 1 ? num : kNoOdds;
    }
    // With no '/', only the leading number counts, so "9-5" gives 9.
    return std::sscanf(cell, "%f", &num) == 1 ? num : kNoOdds;
}

void entrygrade(char (&racetype)[2], const char* conditions) {
    const std::string_view type = store::fieldtext(racetype);
    if (type != "G" && type != "N") return;
    if (const char* grade = gradeword(conditions)) store::setfield(racetype, grade);
}

void entryhorse(const char* cell, store::ANIMAL& animal) {
    // The first character stays even when it is a blank.
    store::setfield(animal.name, pagehorsename(cell, 1));
    // Cleared first, so a cell without '(' leaves no identity from an earlier horse.
    std::memset(animal.ident, 0, sizeof animal.ident);
    const char* p = std::strchr(cell, '(');
    if (!p) return;
    p++;
    // Stops at ')', at the end of the cell or after kEntriesIdentChars characters, whichever comes
    // first.
    for (int i = 0; i < kEntriesIdentChars && *p && *p != ')'; i++, p++) animal.ident[i] = char(*p & ~0x20);
}

void readentryheader(ENTRYRACE& w, const char* path) {
    store::RACEHEADER& h = w.race.header;
    const char* text = w.conditions;
    h.surface = entrysurface(text);

    size_t digit = 0;
    while (text[digit] && !isdigit(text[digit])) digit++;
    const std::string typetext(text, std::min(digit, size_t(kEntriesTypeChars)));
    char code[store::kCodeTextMax + 1] = {};
    store::setfield(h.racetype, store::codelookup(store::kCodeRaceType, 1, typetext, code, sizeof code)
                                    ? std::string_view(code)
                                    : std::string_view(kDefaultType));

    h.distance = yardsfield(entryyards(text));
    if (h.distance == 0) engine::chartlog("\nDistance in %s, Race %d\n%s\n", path, w.racenumber, text);
    // Called after the type is set, because entrygrade reads it.
    entrygrade(h.racetype, text);

    // The first label found in the text is used, even when no digits follow it. "PURSE: $" is
    // tried before "PURSE", which matches inside it.
    for (const char* label : kPurseLabels)
        if (const char* at = std::strstr(text, label)) {
            float purse = 0;
            if (pursefrom(at, purse)) h.purse = purse;
            break;
        }
    restrictiontext(w.race, w.conditions);
}

int importentries(const PAGE& page, char* text) {
    // The print view is tested first because that page also holds the entries marker.
    if (std::strstr(text, kPrintViewMarker)) return importentries2(page, text);
    return importtext(page, text);
}

int importentries2(const PAGE& page, char* text) {
    // The print view is taken up as a page of its own: its intake line is
    // logged again.
    if (openimportlog()) engine::chartlog("Processing Entry File %s\n", page.name.c_str());
    engine::chartlogflush();
    return importtext(page, text);
}

} // namespace importer
