#include "import/html/chart2.h"

#include "engine/calltimes.h"
#include "engine/charterrors.h"
#include "import/html/chart.h"
#include "import/html/page.h"
#include "import/html/scan.h"
#include "import/html/texthelp.h"
#include "import/importstate.h"
#include "import/trackname.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace importer {

namespace {

// Race-type phrases, tried in this order; the first held gives the type.
constexpr RACETYPEPHRASE RACETYPEPHRASES3[] = {
    {"STARTER A", "R"},      {"STARTER H", "T"},   {"ALLOWANCE", "A"},      {" ALW ", "A"},
    {"GRADE III", "G3"},     {"GRADE II", "G2"},   {"GRADE I", "G1"},       {"GRADE 1", "G1"},
    {"GRADE 2", "G2"},       {"GRADE 3", "G3"},    {"GRADE: 1", "G1"},      {"GRADE: 2", "G2"},
    {"GRADE: 3", "G3"},      {"MATCH RACE", "N"},  {"NONGRADED ST", "N"},   {"OPTIONAL C", "CO"},
    {"MDN SP WT", "S"},      {"MDN CLAIM", "M"},   {"MAIDEN SPECIAL WEIGHT", "S"}, {"STAKES", "N"},
    {"MAIDEN CLAIM", "M"},   {"OPTIONAL CLAIM", "CO"}, {"CLAIMING", "C"},   {"HANDICAP", "N"},
    {"MAIDEN", "M"},         {"RACE NAME", "RN"},  {"FUTURITY", "FT"},      {"DERBY TRIAL", "DT"},
    {"FINAL", "FL"},         {"TRIALS", "TR"},     {"TRIAL", "TR"},         {"CONSOLATION", "CN"},
    {"SPEED INDEX", "SI"},   {"", ""},
};

constexpr const char* kRaceCut = " - Race ";
constexpr const char* kRaceNameLabel = "Race name";
constexpr const char* kGradeLabel = "Grade:";
constexpr const char* kConditionsEnds[] = {"WAGER TYPES", "PGM"};
constexpr size_t kEndWordMax = 11;  // the longer end word
constexpr const char* kDistanceEnd = "PURSE";
constexpr const char* kPurseLabel = "Purse";
constexpr const char* kForMark = " FOR ";
constexpr const char* kWeatherLabel = "Weather:";
constexpr const char* kTrackLabel = "Track:";
constexpr const char* kTableMark = ">Pgm<";
constexpr const char* kPgm = "Pgm";
constexpr const char* kTableEnd = "FRACTIONAL TIMES";
constexpr const char* kDisqualified = "(DQ)";
constexpr const char* kWagerMark = "Wager Type";
constexpr const char* kCommentWord = "Comment";
constexpr const char* kOwners = "Owners:";
constexpr int kLabelChars = 20;        // weather and track condition text read
constexpr int kWeatherField = 18;      // the OUTING's weather text
constexpr int kNameChars = 25;         // a horse name
constexpr int kPersonChars = 24;       // a jockey's stored name
constexpr int kPayoffCellBytes = 50;
constexpr int kCallList = 10;          // the running-line call list
constexpr int kCallsFilled = 6;        // call fields of an OUTING (calls 1-6)
constexpr int kPaidFinishers = 3;

// A column word and, for a point of call, the call indexes it may fill.
enum Column {
    kHorse, kAgeSex, kMedEquip, kWeight, kPost, kSpeedIndex, kStart, kStretch, kCall, kAlways,
    kFinish, kTime, kJockey, kOdds, kProgram,
};
struct COLUMN2 {
    const char* word;
    Column kind;
    uint8_t lo = 0, hi = 0;
};
// Compared on their leading characters, in this order ("SP. INDEX" before "SP").
constexpr COLUMN2 kColumns[] = {
    {"HOR", kHorse},      {"NAME", kHorse},       {"A/S", kAgeSex},       {"M/E", kMedEquip},
    {"M/M", kMedEquip},   {"M/G", kMedEquip},     {"O/E", kMedEquip},     {"WG", kWeight},
    {"PP", kPost},        {"XP", kPost},          {"PR", kPost},          {"RP", kPost},
    {"SP. INDEX", kSpeedIndex}, {"SP", kStart},   {"START", kStart},      {"STR", kStretch},
    {"1/4", kCall, 3, 3}, {"3/16", kCall, 2, 3},  {"3/8", kCall, 5, 7},   {"1/2", kCall, 7, 7},
    {"5/8", kCall, 9, 9}, {"3/4", kCall, 11, 11}, {"(3/4", kCall, 11, 11}, {"7/8", kCall, 13, 13},
    {"1M", kAlways},      {"1 1/4", kAlways},     {"1 3/8", kAlways},     {"1 1/2", kAlways},
    {"1 3/4", kAlways},   {"2M", kAlways},        {"FIN", kFinish},       {"IND. TIME", kTime},
    {"IND.TIME", kTime},  {"JOCKEY", kJockey},    {"ODDS", kOdds},        {"PGM", kProgram},
};

const COLUMN2* column(const char* header) {
    for (const COLUMN2& c : kColumns)
        if (std::strncmp(header, c.word, std::strlen(c.word)) == 0) return &c;
    return nullptr;
}

bool isdigitchar(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// The first occurrence of `word` in any case; null when none.
char* findnocase(char* text, const char* word) {
    const size_t n = std::strlen(word);
    for (char* p = text; *p; p++) {
        size_t i = 0;
        while (i < n && p[i] && lower(p[i]) == lower(word[i])) i++;
        if (i == n) return p;
    }
    return nullptr;
}

// Whether a race number stands at `p`: digits, a sign before them or not.
bool numberat(const char* p) {
    return isdigitchar(p[0]) || ((p[0] == '-' || p[0] == '+') && isdigitchar(p[1]));
}

// The next race cut after `from`: a " - Race " followed by a number.
char* nextcut(char* from) {
    for (char* p = std::strstr(from, kRaceCut); p; p = std::strstr(p + 1, kRaceCut))
        if (numberat(p + std::strlen(kRaceCut))) return p;
    return nullptr;
}

// Font tags written "{IZE=" get their S back; then the letters inside every
// tag are lowered.
void repairtags(char* race) {
    for (char* p = race; (p = std::strstr(p, "{IZE=")); p++) *p = 'S';
    for (char* p = race; (p = std::strstr(p, "{ize=")); p++) *p = 's';
    for (char* p = race; *p; p++) {
        if (*p != '<') continue;
        for (p++; *p && *p != '>'; p++) *p = lower(*p);
        if (!*p) return;
    }
}

// The digits from the first digit at or after p, commas (and with `blanks`,
// blanks) skipped; false when there is none.
bool firstnumber(const char* p, bool blanks, float& value) {
    if (!p) return false;
    while (*p && !isdigitchar(*p)) p++;
    std::string digits;
    for (; *p && digits.size() < 31; p++) {
        if (isdigitchar(*p)) digits += *p;
        else if (!(*p == ',' || (blanks && *p == ' '))) break;
    }
    if (digits.empty()) return false;
    value = std::strtof(digits.c_str(), nullptr);
    return true;
}

// The text after a label up to the next tag (the label's own closing tag
// skipped when one follows it), blanks and a colon before it skipped,
// upper-cased, line ends as blanks.
std::string labeltext(const char* at, size_t label) {
    const char* p = at + label;
    if (*p == '<') {
        while (*p && *p != '>') p++;
        if (*p) p++;
    }
    while (*p == ' ' || *p == ':') p++;
    std::string text;
    for (; *p && *p != '<' && text.size() < kConditionsBytes / 4; p++)
        text += *p == '\n' || *p == '\r' || *p == '\t' ? ' ' : upper(*p);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The race's own label, else one standing in the page's head (before its
// first race); null when neither has it.
const char* labelat(const char* page, const char* head, const char* race, const char* label) {
    if (const char* at = std::strstr(race, label)) return at;
    const char* at = std::strstr(page, label);
    return at && at < head ? at : nullptr;
}

// The conditions text: the race name and grade texts, then the race's text
// items until "WAGER TYPES" or "PGM" is held. False when it passes
// kConditionsMax.
bool collectconditions(CHARTRACE& w, const char* page, const char* head, char* race) {
    std::string text;
    if (const char* at = labelat(page, head, race, kRaceNameLabel)) text += labeltext(at, std::strlen(kRaceNameLabel)) + " ";
    if (const char* at = labelat(page, head, race, kGradeLabel)) text += labeltext(at, std::strlen(kGradeLabel)) + " ";
    auto item = std::make_unique<char[]>(kConditionsBytes);
    for (char* p = race; p && *p;) {
        char* after = htmltextsup(item.get(), p, kConditionsBytes);
        const std::string_view piece(item.get());
        // An end word may span the joint: look from a word's length before it.
        const size_t from = text.size() > kEndWordMax ? text.size() - kEndWordMax : 0;
        if (!piece.empty() && !text.empty() && text.back() != ' ' && piece.front() != ' ') text += ' ';
        text += piece;
        if (int(text.size()) > kConditionsMax) return false;
        bool end = false;
        for (const char* word : kConditionsEnds) end = end || text.find(word, from) != std::string::npos;
        if (end) break;
        p = htmlnexttext(after, 1);
    }
    std::memset(w.conditions, 0, sizeof w.conditions);
    std::memcpy(w.conditions, text.data(), text.size());
    std::memcpy(w.conditionscopy, w.conditions, sizeof w.conditionscopy);
    return true;
}

// Distance: the first distance phrase found in the text before "PURSE".
int16_t distanceof(const CHARTRACE& w, const char* path) {
    std::string_view text(w.conditions);
    text = text.substr(0, text.find(kDistanceEnd));
    for (const store::DISTPHRASE* row = store::DISTPHRASES; row->yards > 0; row++)
        if (text.find(row->phrase) != std::string_view::npos)
            return int16_t(std::clamp(std::lround(row->yards), 0L, long(INT16_MAX)));
    engine::chartlog("Distance in %s, Race %d\n%s\n", path, w.racenumber, w.conditions);
    return 0;
}

// Race type: the first phrase of the table held anywhere in the conditions.
void racetypeof(CHARTRACE& w, const char* path) {
    const std::string_view text(w.conditions);
    std::string code;
    for (const RACETYPEPHRASE* row = RACETYPEPHRASES3; row->code[0] && code.empty(); row++)
        if (text.find(row->phrase) != std::string_view::npos) code = row->code;
    if (code.empty()) {
        engine::chartlog("Grade in %s, Race %d\n%s\n", path, w.racenumber, w.conditions);
        code = std::string(store::fieldtext(w.race.header.racetype));
    }
    if (code == "G" || code == "N") {
        struct GRADE {
            const char* digits;
            const char* numerals;
            const char* code;
        };
        constexpr GRADE grades[] = {
            {"GRADE 3", "GRADE III", "G3"}, {"GRADE 2", "GRADE II", "G2"}, {"GRADE 1", "GRADE I", "G1"}};
        for (const GRADE& g : grades)
            if (text.find(g.digits) != std::string_view::npos || text.find(g.numerals) != std::string_view::npos) {
                code = g.code;
                break;
            }
    }
    if (code == "?") code = "C";
    store::setfield(w.race.header.racetype, code);
}

// The purse as the conditions give it.
void pursefromconditions(CHARTRACE& w) {
    for (const char* word : {"PURSE: $", "WITH $", "PURSE"}) {
        const char* at = std::strstr(w.conditions, word);
        if (!at) continue;
        float purse = 0;
        if (firstnumber(at + std::strlen(word), true, purse)) w.race.header.purse = purse;
        return;
    }
}

// The restriction text: the rest of the sentence after " FOR ", control
// characters as blanks, at most kRaceConditionsChars characters.
void restrictionof(CHARTRACE& w) {
    const char* at = std::strstr(w.conditions, kForMark);
    if (!at) return;
    at += std::strlen(kForMark);
    char* field = reinterpret_cast<char*>(&w.race) + kRaceConditionsAt;
    std::memset(field, 0, kRaceConditionsChars + 1);
    for (int i = 0; i < kRaceConditionsChars && at[i] && at[i] != '.'; i++)
        field[i] = static_cast<unsigned char>(at[i]) < ' ' ? ' ' : at[i];
}

// The text after a label of the race (any case) up to the next tag or line
// end, at most kLabelChars characters, blanks cut, upper-cased.
std::string racelabel(char* race, const char* label) {
    const char* at = findnocase(race, label);
    if (!at) return {};
    const char* p = at + std::strlen(label);
    while (*p == ' ') p++;
    std::string text;
    for (; *p && *p != '<' && *p != '\n' && *p != '\r' && int(text.size()) < kLabelChars; p++) text += upper(*p);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The horse's name from its cell: a "DH-" or "DQ-" mark skipped, up to '(',
// letters, digits and blanks kept, trailing blanks cut, at most kNameChars;
// the text in the parentheses is the jockey.
void horsename(const char* cell, std::string& name, std::string& jockey) {
    if (std::strncmp(cell, "DH-", 3) == 0 || std::strncmp(cell, "DQ-", 3) == 0) cell += 3;
    jockey.clear();
    name = pagehorsename(cell);
    if (name.size() > size_t(kNameChars)) name.resize(kNameChars);
    const char* p = std::strchr(cell, '(');
    if (p)
        for (p++; *p && *p != ')'; p++) jockey += *p;
}

// The slot whose stored name begins the name (compared over the stored
// name's length); -1 when none.
int slotbyname(const store::RACE& race, const std::string& name) {
    if (name.empty()) return -1;
    for (int s = 0; s < store::kSlots; s++) {
        const std::string_view stored = store::fieldtext(race.animal[s].name);
        if (!stored.empty() && name.compare(0, stored.size(), stored) == 0) return s;
    }
    return -1;
}

// The working state of the horse rows beyond CHARTRACE.
struct ROWS2 {
    int columns = 0;
    const COLUMN2* kinds[kChartColumns] = {};
    int16_t calllist[kCallList] = {};
    int splitsleft = 0;                       // splits not yet placed on the first row
    float firstsplits[kCallsFilled] = {};     // the first row's split times after the stretch rule
    bool stretchstored = false;
    std::string weather, condition;
};

// The horse table from ">Pgm<": the header cells up to "ODDS", then each row
// of that many cells up to the row holding "FRACTIONAL TIMES" or the table's
// end. The cursor after the table; null when the race is bad.
char* readtable(CHARTRACE& w, ROWS2& x, char* race) {
    char* mark = std::strstr(race, kTableMark);
    if (!mark) return nullptr;
    char* p = mark;
    while (p > race && *p != '<') p--;
    for (bool odds = false; !odds;) {
        if (x.columns >= kChartColumns || !p) return nullptr;
        char* cell = w.columns[x.columns];
        p = htmlcelltext(cell, p, kChartColumnBytes, "</th", "<th");
        x.kinds[x.columns] = column(cell);
        odds = std::strncmp(cell, "ODDS", 4) == 0;
        x.columns++;
        if (!odds) p = p ? std::strstr(p, "<th") : nullptr;
    }
    for (int c = 0; c < x.columns; c++)
        if (!x.kinds[c])
            engine::chartlog("UNKNOWN FIELD STRING - %s followed by %s\n", w.columns[c],
                             c + 1 < x.columns ? w.columns[c + 1] : "");
    p = p ? std::strstr(p, "</tr>") : nullptr;
    if (!p) return nullptr;
    int rows = 0;
    while (rows < kChartRows) {
        char* row = std::strstr(p, "<tr");
        char* tableend = std::strstr(p, "</table>");
        if (!row || (tableend && tableend < row)) {
            if (tableend) p = tableend;
            break;
        }
        char* rowend = std::strstr(row, "</tr>");
        if (!rowend) return nullptr;
        char first[kChartCellBytes] = {};
        char* firstcell = std::strstr(row, "<td");
        if (firstcell && firstcell < rowend) htmlcelltext(first, firstcell, kChartCellBytes, "</td", "<td");
        if (std::strstr(first, kTableEnd)) {
            p = rowend;
            break;
        }
        p = rowend + 5;
        if (htmlrowcells(row) != x.columns) continue;
        char* q = row;
        for (int c = 0; c < x.columns; c++) {
            q = std::strstr(q, "<td");
            if (!q || q > rowend) return nullptr;
            q = htmlcelltext(w.cells[rows][c], q, kChartCellBytes, "</td", "<td");
            if (std::strstr(w.cells[rows][c], kDisqualified)) w.dq[rows] = 1;
        }
        w.present[rows] = 1;
        rows++;
    }
    w.rows = rows;
    return rows > 0 ? p : nullptr;
}

// One horse row into OUTING r and its slot. False when the race is bad.
bool readrow(CHARTRACE& w, ROWS2& x, int r) {
    store::OUTING& o = w.outings[r];
    std::string name, jockey;
    char agesex[3] = {'-', '-', '-'};
    int post = 0;
    int q = 0, wl = 0;
    const uint8_t* matched = w.splits.matched;
    auto storecall = [&](const char* cell) {
        if (q < kCallsFilled) chartcall(o, 1 + q, cell);
        if (wl < kCallList) x.calllist[wl] = q < kCallVector ? matched[q] : 0;
        q++;
        wl++;
    };
    for (int c = 0; c < x.columns; c++) {
        const COLUMN2* col = x.kinds[c];
        if (!col) continue;
        const char* cell = w.cells[r][c];
        switch (col->kind) {
        case kHorse: {
            horsename(cell, name, jockey);
            if (!jockey.empty()) abbrevname(o.jockey, jockey.c_str(), kPersonChars, kNameOrderSurnameLast);
            break;
        }
        case kAgeSex: std::memcpy(agesex, cell, strnlen(cell, 3)); break;
        case kMedEquip: chartmedequip(o, cell); break;
        case kWeight: o.weight = int16_t(std::clamp(std::atoi(cell), 0, int(INT16_MAX))); break;
        case kPost:
            post = std::atoi(cell);
            o.post = uint8_t(std::clamp(post, 0, 255));
            break;
        case kSpeedIndex: o.finalpct2 = uint8_t(std::clamp(std::atoi(cell), 0, 255)); break;
        case kStart: chartcall(o, store::kCallStart, cell); break;
        case kCall:
            if (q < kCallVector && matched[q] >= col->lo && matched[q] <= col->hi) storecall(cell);
            break;
        case kAlways: storecall(cell); break;
        case kStretch:
            if (x.splitsleft - q < 2) {
                wl++;
                break;
            }
            if (r == 0) {
                // The stretch takes the second last split: the ones between are dropped.
                while (x.splitsleft - q > 2) {
                    for (int i = q; i + 1 < kCallsFilled; i++) o.winnertime[i] = o.winnertime[i + 1];
                    if (q < kCallsFilled) o.winnertime[kCallsFilled - 1] = -999.0f;
                    uint8_t* m = w.splits.matched;
                    for (int i = q; i + 1 < kCallVector; i++) m[i] = m[i + 1];
                    if (q < kCallVector) m[kCallVector - 1] = 0;
                    x.splitsleft--;
                }
                std::memcpy(x.firstsplits, o.winnertime, sizeof x.firstsplits);
            } else {
                std::memcpy(o.winnertime, x.firstsplits, sizeof x.firstsplits);
            }
            storecall(cell);
            chartcall(o, store::kCallStretch, cell);
            x.stretchstored = true;
            break;
        case kFinish:
            storecall(cell);
            chartcall(o, store::kCallFinish, cell);
            break;
        case kTime:
            o.owntime[store::kTimeFinish] = std::strtof(cell, nullptr);
            o.winnertime[store::kTimeFinish] = o.owntime[store::kTimeFinish];
            break;
        case kJockey: abbrevname(o.jockey, cell, kPersonChars, kNameOrderSurnameLast); break;
        case kOdds:
            o.x18 = cell[0] == '*' ? 1 : 0;
            o.odds = std::strtof(cell + (cell[0] == '*' ? 1 : 0), nullptr);
            break;
        case kProgram: break;
        }
    }
    if (post < 1 || post > store::kSlots) return false;
    int s = slotbyname(w.race, name);
    if (s < 0) s = starterslot(w.race, post, name);
    if (s < 0) return false;
    w.slot[r] = s;
    std::memset(o.key, 0, sizeof o.key);
    std::memcpy(o.key, name.data(), name.size());
    store::ANIMAL& a = w.race.animal[s];
    a.sex = agesex[2];
    a.x100[0] = uint8_t(agesex[0]);
    a.x100[1] = uint8_t(agesex[1]);
    a.x108[1] = o.x77[1];
    o.x443 = w.dq[r];

    std::memset(o.x419, 0, kWeatherField);
    std::memcpy(o.x419, x.weather.data(), std::min(x.weather.size(), size_t(kWeatherField)));
    char code[store::kCodeTextMax + 1] = {};
    if (!x.condition.empty() && store::codelookup(7, 1, x.condition, code, sizeof code)) {
        std::memcpy(o.condition, code, strnlen(code, sizeof o.condition));
        if (r == 0) std::memcpy(w.race.trailer.x24, o.condition, sizeof o.condition);
    }
    return true;
}

// The starters into the race: program number, post, odds, finish, weight,
// jockey of each row's slot.
void starters(CHARTRACE& w, const ROWS2& x) {
    int program = -1;
    for (int c = 0; c < x.columns; c++)
        if (x.kinds[c] && x.kinds[c]->kind == kProgram) program = c;
    for (int r = 0; r < w.rows; r++) {
        const int s = w.slot[r];
        if (!w.present[r] || s < 0) continue;
        const store::OUTING& o = w.outings[r];
        store::ANIMAL& a = w.race.animal[s];
        if (program >= 0) {
            const char* text = w.cells[r][program];
            std::string digits;
            for (; *text; text++)
                if (*text != ' ') digits += *text;
            store::setfield(a.program, digits);
        }
        a.post = o.post;
        a.odds = o.odds;
        w.race.trailer.finish[s] = o.position[store::kCallFinish];
        a.weight = float(o.weight);
        std::memcpy(a.jockey, o.jockey, sizeof a.jockey);
    }
}

// The slot whose program number is the text (at most the field's width);
// -1 when none.
int slotbyprogram(const store::RACE& race, const char* text) {
    while (*text == ' ') text++;
    const std::string_view wanted(text);
    if (wanted.empty() || wanted.size() > sizeof race.animal[0].program) return -1;
    for (int s = 0; s < store::kSlots; s++)
        if (store::fieldtext(race.animal[s].program) == wanted) return s;
    return -1;
}

// The win, place and show table: the rows after the first "Pgm" past the horse
// table, up to its table's end or the next "Pgm"; row r is the (r + 1)-th
// finisher, its payoffs from place r on.
void readmutuel(store::RACE& race, char* from) {
    char* first = std::strstr(from, kPgm);
    if (!first) return;
    char* end = std::strstr(first + 1, kPgm);
    char* tableend = std::strstr(first, "</table>");
    if (!end || (tableend && tableend < end)) end = tableend;
    char* p = std::strstr(first, "</tr>");
    for (int r = 0; p && r < kPaidFinishers; r++) {
        char* row = std::strstr(p, "<tr");
        if (!row || (end && row > end)) break;
        char* rowend = std::strstr(row, "</tr>");
        if (!rowend) break;
        p = rowend;
        const int cells = htmlrowcells(row);
        if (cells < 3) continue;
        int place = r;
        char* q = row;
        for (int c = 0; c < cells; c++) {
            q = std::strstr(q, "<td");
            if (!q || q > rowend) break;
            q = std::strchr(q, '>');
            if (!q) break;
            char cell[kPayoffCellBytes] = {};
            q = htmltextsup(cell, q + 1, kPayoffCellBytes);
            if (!q) break;
            const char* text = cell;
            while (*text == ' ') text++;
            if (!*text) {
                place++;
            } else if (*text < 'A' && std::strchr(text, '.')) {
                if (place < kPaidFinishers) race.trailer.pays[r][place] = std::strtof(text, nullptr);
                place++;
            } else {
                int number = 0;
                if (std::sscanf(text, "%d", &number) != 1) continue;
                const int s = slotbyprogram(race, text);
                if (s < 0) continue;
                const uint8_t old = race.trailer.finish[s];
                for (int t = 0; t < store::kSlots; t++)
                    if (t != s && race.trailer.finish[t] == r + 1) race.trailer.finish[t] = old;
                race.trailer.finish[s] = uint8_t(r + 1);
            }
        }
    }
}

// The exotic payoffs from the "Wager Type" table: each row's name cell picks
// the field, the digits and point of the next cell are its payoff. False
// when the race has no such table. The cursor after the table.
char* readwagers(store::RACETRAILER& trailer, char* from) {
    char* at = std::strstr(from, kWagerMark);
    if (!at) return nullptr;
    char* end = std::strstr(at, "</table>");
    char* p = std::strstr(at, "</tr>");
    while (p) {
        char* row = std::strstr(p, "<tr");
        if (!row || (end && row > end)) break;
        char* rowend = std::strstr(row, "</tr>");
        if (!rowend) break;
        p = rowend;
        char name[kPayoffCellBytes] = {}, amount[kChartCellBytes] = {};
        char* q = std::strstr(row, "<td");
        if (!q || q > rowend) continue;
        q = htmlcelltext(name, q, kPayoffCellBytes, "</td", "<td");
        q = q ? std::strstr(q, "<td") : nullptr;
        if (!q || q > rowend) continue;
        htmlcelltext(amount, q, kChartCellBytes, "</td", "<td");
        std::string digits;
        for (const char* c = amount; *c; c++)
            if (isdigitchar(*c) || *c == '.') digits += *c;
        const float value = std::strtof(digits.c_str(), nullptr);
        chartwager(trailer, name, value);
    }
    return end ? end : at;
}

// The comment table after the wagers: its header row holds "Pgm" and
// "Comment"; row r's comment is the text two items on from the one before,
// "Owners:" ending the table. A comment is the part two characters after its
// first '-' (else its first ':'), else the whole text.
void readcomments2(CHARTRACE& w, char* from) {
    char* pgm = std::strstr(from, kPgm);
    if (!pgm) return;
    char* rowend = std::strstr(pgm, "</tr>");
    char* p = std::strstr(pgm, kCommentWord);
    if (!p || (rowend && p > rowend)) return;
    for (int r = 0; r < w.rows; r++) {
        p = htmlnexttext(p, 2);
        if (!p || !*p || std::strncmp(p, kOwners, std::strlen(kOwners)) == 0) break;
        std::string text;
        for (const char* c = p; *c && *c != '<' && *c != '\n' && int(text.size()) < kCommentBytes - 1; c++)
            text += *c == '\r' || *c == '\t' ? ' ' : *c;
        size_t cut = text.find('-');
        if (cut == std::string::npos) cut = text.find(':');
        const std::string comment = cut == std::string::npos ? text : text.substr(std::min(cut + 2, text.size()));
        std::memset(w.comments[r], 0, kCommentBytes);
        std::memcpy(w.comments[r], comment.data(), std::min(comment.size(), size_t(kCommentBytes - 1)));
    }
}

// One race of the page; false when it is bad.
bool importrace2(CHARTRACE& w, const PAGE& page, const char* text, const char* head, char* race, long number) {
    const char* path = page.path.c_str();
    repairtags(race);
    store::RACEKEY key = {};
    if (!startchartrace(w, page, number, key)) return false;

    // The race header.
    float purse = 0;
    if (const char* at = std::strstr(race, kPurseLabel); at && firstnumber(at, false, purse))
        w.race.header.purse = purse;
    if (!collectconditions(w, text, head, race)) {
        chartbadrace(page, key);
        return false;
    }
    const char surface = chartsurface(w);
    w.race.header.distance = distanceof(w, path);
    w.race.header.surface = surface;
    racetypeof(w, path);
    pursefromconditions(w);
    restrictionof(w);
    auto x = std::make_unique<ROWS2>();
    x->weather = racelabel(race, kWeatherLabel);
    x->condition = racelabel(race, kTrackLabel);

    // Split times, the horse table and its rows.
    splitsfromlabel(w.splits, race);
    SPLITRACE splitrace;
    splitrace.path = path;
    splitrace.racenumber = w.racenumber;
    splitrace.yards = w.race.header.distance;
    checksplits(w.splits, splitrace, kSplitRulesChart2);
    char* after = readtable(w, *x, race);
    if (!after) {
        chartbadrace(page, key);
        return false;
    }
    for (store::ANIMAL& a : w.race.animal) {
        std::memset(a.program, 0, sizeof a.program);
        a.state = 0;
    }
    for (int r = 0; r < w.rows; r++) startchartrow(w, r);
    x->splitsleft = splitcount(w.splits);
    for (int r = 0; r < w.rows; r++)
        if (!readrow(w, *x, r)) {
            chartbadrace(page, key);
            return false;
        }
    if (w.splits.hadsplits && splitcount(w.splits) > 0) {
        int16_t calls[kCallsFilled + 1] = {};
        std::copy(x->calllist, x->calllist + kCallsFilled, calls);
        calls[kCallsFilled] = x->stretchstored ? 1 : 0;
        engine::calltimes(w.outings, w.rows, calls, w.splits.matched);
    }
    starters(w, *x);

    // Payoffs, comments and trouble, trainers; then the race is stored.
    readmutuel(w.race, after);
    char* wagersend = readwagers(w.race.trailer, after);
    if (!wagersend) {
        chartbadrace(page, key);
        return false;
    }
    readcomments2(w, wagersend);
    charttrouble(w);
    readtrainers(w, race, path);
    w.recno = storechartrace(w, nullptr, ChartLayout::kSecond);
    if (chartraceend) chartraceend(w);
    engine::chartlog("Chart %s Race %d Converted OK!\n", page.name.c_str(), w.racenumber);
    return true;
}

} // namespace

int importchart2(const PAGE& page, char* text) {
    openimportlog();
    char* start = std::strstr(text, kRaceCut);
    if (!start) {
        movetorebuild(page, kInvalidFolder);
        return 1;
    }
    const char* head = start;
    auto work = std::make_unique<CHARTRACE>();
    while (start) {
        // The number as it stands after the cut, its sign with it: a race
        // numbered "-1" is no race 1 (startchartrace refuses what lies
        // outside 1..99, and no number at all reads as 0).
        const char* p = start + std::strlen(kRaceCut);
        const long number = numberat(p) ? std::strtol(p, nullptr, 10) : 0;
        char* next = nextcut(start + 1);
        if (next) {
            *next = '\0';
        } else if (std::strstr(start, kTransferInterrupted)) {
            setasideinterrupted(page, number);
            return 1;
        }
        importrace2(*work, page, text, head, start, number);
        engine::chartlogflush();
        importpump();
        if (!next) break;
        *next = kRaceCut[0];
        start = next;
    }
    movetorebuild(page, nullptr);
    return 1;
}

} // namespace importer
