/*
 * Imports a results-chart page, race by race, into stored RACE records and per-starter OUTING
 * rows. importchart cuts the page text at each race mark, ending each race with a zero at the tag
 * that holds the next race's number, and passes it to importrace. importrace reuses one CHARTRACE:
 * startchartrace clears it and loads any stored race by key, and readchartheader reads purse,
 * conditions, surface, distance, type and restriction. Split-time lines are then gathered and
 * checked, and readresulttable reads starters, call times, mutuel payoffs and wagers before
 * storechartrace writes the race. After the page, the card file is packed and the page moved to
 * the rebuild folder.
 */
#include "import/html/chart.h"

#include "engine/calltimes.h"
#include "engine/charterrors.h"
#include "import/cards/cardfile.h"
#include "import/html/chart2.h"
#include "import/html/page.h"
#include "import/html/scan.h"
#include "import/html/texthelp.h"
#include "import/importstate.h"
#include "platform/paths.h"
#include "import/trackname.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace importer {

// Race-type phrases that racetypeof tries first. The first row whose phrase appears in the first
// sentence gives the code and ends the search, so "MAIDEN SPECIAL WEIGHT" must stand before
// "MAIDEN" to yield S rather than M. The row with an empty code ends the table.
const RACETYPEPHRASE RACETYPEPHRASES1[] = {
    {"OCL", "CO"},
    {"MCL", "M"},
    {"AOC", "CO"},
    {"OPTIONAL C", "CO"},
    {"MDN SP WT", "S"},
    {"MDN CLAIM", "M"},
    {"MAIDEN SPECIAL WEIGHT", "S"},
    {"MAIDEN CLAIM", "M"},
    {"OPTIONAL CLAIM", "CO"},
    {"MAIDEN", "M"},
    {"CLAIMING", "C"},
    {"", ""},
};

// The printed table's left column pair top to bottom, then its right pair.
const RACETYPEPHRASE RACETYPEPHRASES2[] = {
    {"STARTER A", "R"},
    {"STARTER H", "T"},
    {"ALLOWANC", "A"},
    {" ALW ", "A"},
    {"ALLOWANCO", "A"},
    {"GRADE III", "G3"},
    {"GRADE II", "G2"},
    {"GRADE I", "G1"},
    {"GRADE 1", "G1"},
    {"GRADE 2", "G2"},
    {"GRADE 3", "G3"},
    {"NONGRADED ST", "N"},
    {"MDN SP WT", "S"},
    {"MAIDEN SPECIAL WEIGHT", "S"},
    {"CONSOLATION", "CN"},
    {"MATCH RACE", "N"},
    {"STAKES", "N"},
    {"STK", "N"},
    {" S ", "N"},
    {" H ", "N"},
    {"HANDICAP", "N"},
    {"MAIDEN", "S"},
    {"RACE NAME", "RN"},
    {"FUTURITY", "FT"},
    {" D FNL ", "FL"},
    {" D ", "DT"},
    {"DERBY TRIAL", "DT"},
    {"FINAL", "FL"},
    {"TRIALS", "TR"},
    {"TRIAL", "TR"},
    {"SPEED INDEX", "SI"},
    {"", ""},
};

// Amount words for a purse written as "$1.5 MILLION". pursefromconditions multiplies the amount
// before the word by the first row whose word follows it, giving 1500000. The empty word ends the
// table.
const PURSEWORD PURSEWORDS[] = {
    {"MILLION", 1000000.0f},
    {"THOUSAND", 1000.0f},
    {"", 0.0f},
};

// When set, importrace calls it with the finished work record after each race is stored; while it
// stays null nothing is called.
void (*chartraceend)(const CHARTRACE& w) = nullptr;

namespace {

constexpr const char* kConditionsLabel = "Conditions:";
constexpr const char* kPurseLabels[] = {"Purse", "Value of Race"};
// An item holding this text or kConditionsEndMark marks the end of the conditions.
// collectconditions then takes one more item and stops.
constexpr const char* kConditionsEnd = "WAGER TYPES";
constexpr char kConditionsEndMark = '#';
// When this appears anywhere in the conditions, a turf letter read from the sentences becomes
// kDefaultSurface.
constexpr const char* kOffTheTurf = "(OFF THE TURF)";
constexpr const char* kOtherThan = "OTHER THAN";
// A type still A whose conditions hold this text, but not kClaimingPriceOf, becomes C in
// readchartheader.
constexpr const char* kClaimingPrice = " CLAIMING PRICE";
constexpr const char* kClaimingPriceOf = " CLAIMING PRICE OF ";
constexpr const char* kOldMark = "OLD";
constexpr char kDefaultSurface = 'D';
// Characters kept of the weather text, the class text and the comments'
// leading blanks of a cleared OUTING.
constexpr int kWeatherChars = 18;
constexpr int kClassChars = 24;

// ASCII-only digit test and case changes; any other byte passes through unchanged.
bool isdigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Whether the text at p begins with `word` in any case.
bool startsnocase(const char* p, const char* word) {
    // Returns false as soon as the text runs out before the word; an empty word matches anywhere.
    for (; *word; p++, word++)
        if (!*p || lower(*p) != lower(*word)) return false;
    return true;
}

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// The race number after the '>' before the race mark at `mark`, looking no
// further back than `floor`. False when no '>' stands there or no number
// follows it; `gt` is that '>' (null when none).
bool racenumberat(const char* floor, const char* mark, long& number, const char*& gt) {
    // Scans back from the mark, one character at a time, to the nearest '>', which may be `floor`
    // itself. strtol skips blanks after it, so ">  7" still gives 7, while ">Race" leaves end at
    // gt + 1 and fails.
    gt = nullptr;
    for (const char* p = mark; p > floor;) {
        if (*--p == '>') {
            gt = p;
            break;
        }
    }
    if (!gt) return false;
    char* end = nullptr;
    number = std::strtol(gt + 1, &end, 10);
    return end != gt + 1;
}

// The end mark of the race whose mark is at `mark`: the '<' that opens the
// tag holding the next race's number, or null when no race follows. A race
// mark counts as the next race when its '>' stands after this race's mark and
// a number follows that '>'.
char* nextrace(char* page, char* mark) {
    // Each later mark is tested in turn. A mark whose nearest '>' lies at or before the end of
    // this race's own mark shares this race's tag and is passed over, as is a mark with no number
    // after its '>'.
    for (char* p = std::strstr(mark + std::strlen(kRaceMark), kRaceMark); p;
         p = std::strstr(p + std::strlen(kRaceMark), kRaceMark)) {
        long number = 0;
        const char* gt = nullptr;
        const bool numbered = racenumberat(page, p, number, gt);
        if (!numbered || gt <= mark + std::strlen(kRaceMark) - 1) continue;
        // Walks back from that '>' to the '<' of its tag, stopping at this race's mark when no '<'
        // lies between.
        char* lt = const_cast<char*>(gt);
        while (lt > mark && *lt != '<') lt--;
        return lt;
    }
    return nullptr;
}

// Lowers the letters inside every tag up to the first link tag.
void lowertags(char* race) {
    // Tag text is lowered so the later searches for "<td", "<th", "<tr" and "</td" match whatever
    // case the page used; text between tags keeps its case. The walk stops at the first link tag,
    // leaving it and everything after it as it was, and it also stops at an unclosed tag.
    for (char* p = race; *p; p++) {
        if (*p != '<') continue;
        if (startsnocase(p, kLinkTag)) return;
        for (p++; *p && *p != '>'; p++) *p = lower(*p);
        if (!*p) return;
    }
}

// Reads a run of digits at p (commas dropped; with `blanks`, blanks too) as
// a float. False when no digit stands there.
bool readdigits(const char* p, bool blanks, float& value, bool point = false) {
    // Digits (and, with `point`, periods) are gathered into a 31-character buffer, skipping commas
    // and, with `blanks`, blanks; digits past 31 are dropped. "1,250,000" reads 1250000, and with
    // blanks "12 500" reads 12500. A run of periods alone, such as ".", holds no digit and fails.
    char digits[32];
    int n = 0;
    for (; *p; p++) {
        if (isdigit(*p) || (point && *p == '.')) {
            if (n < int(sizeof digits) - 1) digits[n++] = *p;
        } else if (!(*p == ',' || (blanks && *p == ' '))) {
            break;
        }
    }
    digits[n] = '\0';
    if (n == 0 || !std::strpbrk(digits, "0123456789")) return false;
    value = std::strtof(digits, nullptr);
    return true;
}

// The purse, first reading: the first run of digits after "Purse" (or "Value of Race").
void pursefromrace(CHARTRACE& w, const char* race) {
    // The first label found wins, "Purse" before "Value of Race". The number is the first digit
    // run anywhere after it, so "Purse: $25,000" gives 25000. The purse is left as it was when
    // neither label appears or no digit follows, and pursefromconditions may replace it later.
    const char* p = nullptr;
    for (const char* label : kPurseLabels)
        if ((p = std::strstr(race, label))) break;
    if (!p) return;
    while (*p && !isdigit(*p)) p++;
    float purse = 0;
    if (readdigits(p, false, purse)) w.race.header.purse = purse;
}

// The conditions text. False when the text passes kConditionsMax.
bool collectconditions(CHARTRACE& w, char* label) {
    std::memset(w.conditions, 0, sizeof w.conditions);
    char* item = label + std::strlen(kConditionsLabel);
    // When the label is followed at once by a tag, a line break or a tab, the text starts at the
    // next text item instead.
    if (*item == '<' || *item == '\n' || *item == '\r' || *item == '\t') item = htmlnexttext(item, 1);
    auto text = std::make_unique<char[]>(kConditionsBytes);
    int n = 0;
    bool last = false;
    while (item && *item) {
        // Each item's text passes through a buffer of kConditionsBytes before it is appended. The
        // whole must fit in kConditionsMax characters, or readchartheader reports the race bad.
        char* after = htmltextsup(text.get(), item, kConditionsBytes);
        const int len = int(std::strlen(text.get()));
        // Items are joined by a blank unless one side has it.
        const bool gap = n > 0 && len > 0 && w.conditions[n - 1] != ' ' && text[0] != ' ';
        if (n + (gap ? 1 : 0) + len > kConditionsMax) return false;
        if (gap) w.conditions[n++] = ' ';
        std::memcpy(w.conditions + n, text.get(), size_t(len));
        n += len;
        // The end test runs after the copy, so it acts one item late. The item holding "WAGER
        // TYPES" or '#' is copied, then one more item is copied before the loop stops.
        if (last) break;
        last = std::strstr(text.get(), kConditionsEnd) || std::strchr(text.get(), kConditionsEndMark);
        item = htmlnexttext(after, 1);
    }
    w.conditions[n] = '\0';
    // The copy keeps the text as read, because blankperiods later rewrites w.conditions and
    // gradeword reads the copy.
    std::memcpy(w.conditionscopy, w.conditions, sizeof w.conditionscopy);
    return true;
}

} // namespace

// Splits the conditions at each period and asks surfaceword about each sentence in order; the
// first letter it gives wins. The bound `at <= size` lets the last sentence, or an empty text, be
// tried once. A turf letter becomes kDefaultSurface when "(OFF THE TURF)" appears anywhere. With
// no letter found, the stored header surface is used if there is one, else kDefaultSurface.
char chartsurface(const CHARTRACE& w) {
    std::string_view text(w.conditions);
    char surface = 0;
    for (size_t at = 0; at <= text.size() && !surface;) {
        size_t dot = text.find('.', at);
        if (dot == std::string_view::npos) dot = text.size();
        const std::string_view sentence = text.substr(at, dot - at);
        surface = surfaceword(sentence);
        at = dot + 1;
    }
    if (surface == 'T' && contains(text, kOffTheTurf)) surface = kDefaultSurface;
    if (!surface) surface = w.race.header.surface ? w.race.header.surface : kDefaultSurface;
    return surface;
}

// When "OLD" is present, the text runs from the start of its sentence (after the last period
// before it, blanks skipped) to the end, so "PURSE $20,000. FOR THREE YEAR OLDS" keeps "FOR THREE
// YEAR OLDS". Without it, the text is cut at the first '('. The result is abbreviated through the
// entries word lists and written into the RACE's fixed conditions field at kRaceConditionsAt.
void restrictiontext(store::RACE& race, const char* conditions) {
    std::string text(conditions);
    if (const size_t old = text.find(kOldMark); old != std::string::npos) {
        const size_t dot = text.rfind('.', old);
        size_t start = dot == std::string::npos ? 0 : dot + 1;
        while (start < text.size() && text[start] == ' ') start++;
        text = text.substr(start);
    } else {
        text = text.substr(0, text.find('('));
    }
    std::string work = text;
    work.push_back('\0');
    // abbreviatetext works on a writable, zero-ended copy. Its count is clamped to
    // 0..kRaceConditionsChars, and the byte after stays zero from the memset.
    const int n = abbreviatetext(work.data(), int(text.size()), kEntriesLongList, kEntriesShortList);
    char* field = reinterpret_cast<char*>(&race) + kRaceConditionsAt;
    std::memset(field, 0, kRaceConditionsChars + 1);
    std::memcpy(field, work.data(), size_t(std::clamp(n, 0, kRaceConditionsChars)));
}

namespace {

// The yards standing before "0Y" or "0 Y" in the text (0 when none).
float yardsbefore(const char* text) {
    // Finds the first "0Y" (else "0 Y") and walks back over its digits, so "1 MILE 40 YARDS" gives
    // 40. A yard count that does not end in 0 is not found and gives 0.
    const char* zero = std::strstr(text, "0Y");
    if (!zero) zero = std::strstr(text, "0 Y");
    if (!zero) return 0;
    const char* start = zero;
    while (start > text && isdigit(start[-1])) start--;
    return float(std::atoi(start));
}

// The distance when no phrase is found: read from the first number.
float distancefromnumber(const char* conditions) {
    // Reads the first number in the conditions and the word after it. "6 FURLONGS" gives 6
    // furlongs in yards. "1 1/16 MILES" reads 1, then the fraction 1/16, giving 1.0625 miles. "1
    // MILE 70 YARDS" gives a mile plus kMileSeventyYards. Text with no digit gives 0.
    const char* p = conditions;
    while (*p && !isdigit(*p)) p++;
    if (!*p) return 0;
    char* end = nullptr;
    float x = std::strtof(p, &end);
    const char* q = end;
    while (*q == ' ') q++;
    // Only numbers above 2 are taken as a furlong or yard count from the letter right after them;
    // 1 or 2 go on to the fraction and word tests.
    if (x > 2 && *q == 'F') return x * kYardsPerFurlong;
    if (x > 2 && *q == 'Y') return x;
    // A fraction after the whole number: "1 1/16".
    if (isdigit(*q)) {
        char* slash = nullptr;
        const float num = std::strtof(q, &slash);
        if (slash && *slash == '/' && isdigit(slash[1])) {
            char* after = nullptr;
            const float den = std::strtof(slash + 1, &after);
            // A zero denominator leaves the whole number alone.
            if (den != 0) x += num / den;
            q = after;
        }
    }
    if (std::strstr(q, "FURLONG")) return x * kYardsPerFurlong;
    if (std::strstr(q, "M 70Y") || std::strstr(q, "MILE 70Y") || std::strstr(q, "MILE 70 YARD"))
        return x * kYardsPerMile + kMileSeventyYards;
    // Any other yard count is added to the miles, with yardsbefore finding it.
    if (std::strstr(q, "YARD")) return x * kYardsPerMile + yardsbefore(q);
    if (std::strstr(q, "MILE")) return x * kYardsPerMile;
    // With no unit word, the number is taken as furlongs.
    return x * kYardsPerFurlong;
}

// The distance: the phrase with the most yards in the first characters,
// else the number.
int16_t distanceof(const CHARTRACE& w, const char* path) {
    // A phrase found among the first kDistanceWindow characters wins. Only when no phrase gives
    // yards is the first number read, and each miss is logged. The result may be 0.
    if (const float best = phraseyards(w.conditions, kDistanceWindow); best > 0) return yardsfield(best);
    engine::chartlog("Distance Undefined in Table - %s, Race %d\n%s\n", path, w.racenumber, w.conditions);
    const int16_t yards = yardsfield(distancefromnumber(w.conditions));
    if (yards == 0) engine::chartlog("Distance in %s, Race %d\n%s\n", path, w.racenumber, w.conditions);
    return yards;
}

// Sentence ends: periods that end no sentence become blanks.
void blankperiods(char* text) {
    // Periods that end no sentence are blanked so the later sentence split in racetypeof does not
    // stop at them. chartsurface and distanceof have already read the text with its periods.
    auto each = [text](const char* word, auto&& change) {
        for (char* p = std::strstr(text, word); p; p = std::strstr(p + 1, word)) change(p);
    };
    each("ING.", [](char* p) {
        if (p[4]) p[4] = ' ';
    });
    for (const char* word : {"YARDS.", "DIRT.", "TURF."})
        each(word, [n = std::strlen(word)](char* p) { p[n - 1] = ' '; });
    // The double-period forms go first. If the single forms ran first, " S.." would become " S ."
    // and keep its second period.
    for (const char* word : {" S..", " H.."})
        each(word, [](char* p) { p[2] = p[3] = ' '; });
    for (const char* word : {" S.", " H."})
        each(word, [](char* p) { p[2] = ' '; });
    each(").", [](char* p) { p[1] = ' '; });
}

// The race type, from the first sentence (cut before "OTHER THAN").
void racetypeof(CHARTRACE& w) {
    // The first sentence ends at the first period or at "OTHER THAN", whichever comes first. When
    // either is missing (npos), the other one sets the cut.
    std::string first(w.conditions);
    const size_t dot = first.find('.');
    const size_t other = first.find(kOtherThan);
    first = first.substr(0, std::min(dot, other));
    // A is the type when no phrase matches.
    std::string code = "A";
    for (const RACETYPEPHRASE* row = RACETYPEPHRASES1; row->code[0]; row++)
        if (contains(first, row->phrase)) {
            code = row->code;
            break;
        }
    // The second table is read only while the type is still A. A hit that gives A lets the scan go
    // on, so "ALLOWANCE STAKES" first gives A at "ALLOWANC" and then N at "STAKES".
    for (const RACETYPEPHRASE* row = RACETYPEPHRASES2; row->code[0] && code == "A"; row++)
        if (contains(first, row->phrase)) code = row->code;
    // An N type is replaced by the code gradeword finds in the unblanked copy, when it finds one.
    if (code == "N" || code == "G") {
        if (const char* grade = gradeword(w.conditionscopy)) code = grade;
    }
    store::setfield(w.race.header.racetype, code);
}

// The purse again, as the conditions give it.
void pursefromconditions(CHARTRACE& w) {
    // Each form is tried in order, and `word` is the length skipped before looking for the '$'.
    // "PURSE: $ 25,000" skips "PURSE:" and the blanks, then reads 25000, with blanks allowed
    // inside the number.
    const char* text = w.conditions;
    struct FORM {
        const char* find;
        size_t word;  // characters of the word before its '$'
    } forms[] = {{"PURSE: $", 6}, {"WITH $", 4}, {"PURSE", 5}};
    const char* at = nullptr;
    size_t word = 0;
    for (const FORM& f : forms)
        if ((at = std::strstr(text, f.find))) {
            word = f.word;
            break;
        }
    if (!at) return;
    const char* p = at + word;
    while (*p == ' ') p++;
    float purse = 0;
    if (*p == '$') {
        if (readdigits(p + 1, true, purse)) w.race.header.purse = purse;
        return;
    }
    // "$1 MILLION PURSE": the amount before the word, times its multiplier.
    const char* dollar = at;
    while (dollar > text && *dollar != '$') dollar--;
    if (*dollar != '$') return;
    const char* q = dollar + 1;
    // Periods are kept here so "$1.5 MILLION" reads 1.5 before the multiplier is applied.
    if (!readdigits(q, true, purse, true)) return;
    while (*q && (isdigit(*q) || *q == ',' || *q == '.' || *q == ' ')) q++;
    for (const PURSEWORD* m = PURSEWORDS; m->word[0]; m++)
        if (std::strncmp(q, m->word, std::strlen(m->word)) == 0) {
            purse *= m->multiplier;
            break;
        }
    // With no amount word after the number, the number itself is the purse.
    w.race.header.purse = purse;
}

// The restriction text of the RACE, from the sentence that says how
// old the horses are.
void restrictionof(CHARTRACE& w) { restrictiontext(w.race, w.conditions); }

// Copies one split-time line: the item and the items after it to the line
// end, tags left out, upper-cased.
void copyline(const char* p, char* line) {
    // Stops at the line end or after kSplitLineBytes - 1 characters, and an unclosed tag is
    // skipped up to the line end. "&nbsp;", carriage returns and tabs become blanks, and trailing
    // blanks are cut.
    int n = 0;
    while (*p && *p != '\n' && n < kSplitLineBytes - 1) {
        if (*p == '<') {
            while (*p && *p != '>' && *p != '\n') p++;
            if (*p == '>') p++;
        } else if (std::strncmp(p, "&nbsp;", 6) == 0) {
            line[n++] = ' ';
            p += 6;
        } else {
            line[n++] = *p == '\r' || *p == '\t' ? ' ' : upper(*p);
            p++;
        }
    }
    while (n > 0 && line[n - 1] == ' ') n--;
    line[n] = '\0';
}

// How one race ended.
enum RaceEnd { kRaceDone, kRaceBad, kPageEnds };

// One race: the key, the stored race, the header and the split times.
RaceEnd importrace(CHARTRACE& w, char* race, const PAGE& page, long number, std::FILE* cardfile) {
    // Tags are lowered first because every later search for cell and row tags is in lower case. A
    // race without a conditions label ends the page without a bad-race report, while a bad header
    // or result table is reported by key. Split times are gathered and checked before the result
    // table, since readrow and startchartrow read w.splits.
    const std::string& path = page.path;
    lowertags(race);
    store::RACEKEY key = {};
    if (!startchartrace(w, page, number, key)) return kRaceBad;

    const int header = readchartheader(w, race, path.c_str());
    if (header == kHeaderNoConditions) return kPageEnds;
    if (header == kHeaderBad) {
        chartbadrace(page, key);
        return kRaceBad;
    }

    w.splitlinecount = collectsplitlines(race, w.splitlines, kSplitLines);
    w.splits = SPLITTIMES{};
    splitsfromlines(w.splits, w.splitlines, w.splitlinecount);
    // The check gets the page path, race number and distance just read; the path points into
    // `page`, which outlives the call.
    SPLITRACE named_race;
    named_race.path = path.c_str();
    named_race.racenumber = w.racenumber;
    named_race.yards = w.race.header.distance;
    checksplits(w.splits, named_race, kSplitRulesChart1);
    if (!readresulttable(w, race, path.c_str())) {
        chartbadrace(page, key);
        return kRaceBad;
    }
    readcomments(w, race, page.name.c_str());
    readtrainers(w, race, path.c_str());
    // The record number that storechartrace returns is kept in w.recno before the hook sees the
    // race.
    w.recno = storechartrace(w, cardfile, ChartLayout::kFirst);
    if (chartraceend) chartraceend(w);
    return kRaceDone;
}

} // namespace

// Resets the work record before each race. Every OUTING gets its '-' placeholder fields, type C
// and classrating -999, and each comment is zeroed and then starts with kCommentBlanks blanks. A
// slot of -1 marks a row with no starter slot.
void clearchartrace(CHARTRACE& w) {
    w.racenumber = 0;
    w.stored = false;
    w.race = store::RACE{};
    std::memset(w.outings, 0, sizeof w.outings);
    std::memset(w.cells, 0, sizeof w.cells);
    std::memset(w.columns, 0, sizeof w.columns);
    std::memset(w.present, 0, sizeof w.present);
    std::memset(w.dq, 0, sizeof w.dq);
    w.rows = 0;
    w.recno = 0;
    for (int& s : w.slot) s = -1;
    std::memset(w.callcodes, 0, sizeof w.callcodes);
    w.callcodecount = 0;
    std::memset(w.conditions, 0, sizeof w.conditions);
    std::memset(w.conditionscopy, 0, sizeof w.conditionscopy);
    std::memset(w.splitlines, 0, sizeof w.splitlines);
    w.splitlinecount = 0;
    w.splits = SPLITTIMES{};
    for (store::OUTING& o : w.outings) {
        store::setfield(o.racetype, "C");
        std::memset(o.agesex, '-', sizeof o.agesex);
        o.x76 = '-';
        o.x77[0] = '-';
        o.x77[1] = '-';
        std::memset(o.classtext, '-', kClassChars);
        std::memset(o.track, '-', sizeof o.track);
        o.surface = '-';
        std::memset(o.x419, '-', kWeatherChars);
        std::memset(o.condition, '-', sizeof o.condition);
        o.classrating = -999.0f;  // none until the outing figures give one
    }
    for (char* comment : w.comments) {
        std::memset(comment, 0, kCommentBytes);
        std::memset(comment, ' ', kCommentBlanks);
    }
}

// The purse is read from the raw race text before the conditions, and pursefromconditions may
// replace it. Surface and distance are read before blankperiods rewrites the periods. The surface
// is stored only after distanceof, so chartsurface's fallback is the stored race's surface, if
// any. Returns kHeaderNoConditions when the label is missing and kHeaderBad when the conditions
// overflow.
int readchartheader(CHARTRACE& w, char* race, const char* path) {
    pursefromrace(w, race);
    char* label = std::strstr(race, kConditionsLabel);
    if (!label) return kHeaderNoConditions;
    if (!collectconditions(w, label)) return kHeaderBad;
    const char surface = chartsurface(w);
    w.race.header.distance = distanceof(w, path);
    w.race.header.surface = surface;
    blankperiods(w.conditions);
    racetypeof(w);
    pursefromconditions(w);
    // An A type whose conditions name a claiming price, but not in the form " CLAIMING PRICE OF ",
    // becomes C.
    if (store::fieldtext(w.race.header.racetype) == "A" && contains(w.conditions, kClaimingPrice) &&
        !contains(w.conditions, kClaimingPriceOf))
        store::setfield(w.race.header.racetype, "C");
    restrictionof(w);
    return kHeaderRead;
}

// Walks every text item of the race and copies each item that begins (after blanks, in any case)
// with a split-line label, upper-cased and without tags. It copies at most `most` lines and
// returns the count.
int collectsplitlines(char* race, char (*lines)[kSplitLineBytes], int most) {
    int n = 0;
    for (char* item = race; item && *item && n < most; item = htmlnexttext(item, 1)) {
        const char* p = item;
        while (*p == ' ') p++;
        for (const char* label : kSplitLineLabels)
            if (startsnocase(p, label)) {
                copyline(p, lines[n++]);
                break;
            }
    }
    return n;
}

// ---- The result table ------------------------------------------------------------

namespace {

// A cell holding only '#' heads both the result table and the mutuel table; readresulttable finds
// the first one and, after the rows, the next.
constexpr const char* kTableMark = ">#<";
constexpr const char* kTableEndWord = "FRACTIONS:";
constexpr int kFirstCellMax = 4;  // a longer first cell ends the table
constexpr const char* kDisqualified = "(DQ)";
constexpr int kCallsFilled = 6;   // calls 0..5; stretch and finish have their own fields
// A post above the slot count makes the race bad in readrow.
constexpr int kPostMax = store::kSlots;
// Written where a finish column drops a winner split time.
constexpr float kNoSplit = -999.0f;
// Set into every call distance of a new row by startchartrow.
constexpr uint16_t kNoCallFeet = 64537;
// At this distance, the finish column steps the call count back by one.
constexpr int kHalfMileYards = 880;
constexpr int kWeatherField = 18;
constexpr int kMutuelLines = 3;  // win, place and show lines; later ones are not read
// Mutuel and wager reading stops before the first of these marks.
constexpr const char* kSummaryMark = "Race Summary";
constexpr const char* kSummaryUpper = "RACE SUMMARY";
constexpr const char* kOwnersMark = "Owners:";
constexpr const char* kOwnersUpper = "OWNERS:";
constexpr const char* kWagerMark = "Wager Type";

// Wager names and the trailer field of each (its offset: some payoffs lie
// off their alignment), tried in this order.
struct WAGERNAME {
    const char* name;
    size_t field;
};
// Tried in order with strstr on the wager name, and the first hit wins. "SUPERFECTA" stands before
// "PERFECTA", which it contains, so superfecta rows do not land on the exacta field.
constexpr WAGERNAME kWagerNames[] = {
    {"QUIN", offsetof(store::RACETRAILER, quinella)},
    {"EXACTA", offsetof(store::RACETRAILER, exacta)},
    {"EXACTOR", offsetof(store::RACETRAILER, exacta)},
    {"SUPERFECTA", offsetof(store::RACETRAILER, superfecta)},
    {"PERFECTA", offsetof(store::RACETRAILER, exacta)},
    {"TRIFECTA", offsetof(store::RACETRAILER, trifecta)},
    {"TRIACTOR", offsetof(store::RACETRAILER, trifecta)},
    {"QUINELLA", offsetof(store::RACETRAILER, quinella)},
};

// kColAlways fills the next call whatever code is expected there; kColProgram and kColUnknown fill
// nothing in readrow.
enum ColumnKind {
    kColHorse, kColAgeSex, kColMedEquip, kColWeight, kColPost, kColSpeedIndex, kColIgnored,
    kColStart, kColStretch, kColCall, kColAlways, kColFinish, kColTime, kColJockey, kColOdds,
    kColProgram, kColUnknown,
};

// A column word, what it is read as and, for a point of call, the codes of
// the call it may fill (lo..hi). Tried in order, the first whose characters
// begin the header wins: the longer words stand before their beginnings.
struct COLUMNWORD {
    const char* word;
    ColumnKind kind;
    uint8_t lo = 0, hi = 0;
};
// Order matters where one word begins another: "STR 1" and "STR" before "ST", "START" before "ST",
// and "SP. INDEX" before "SP". A call column takes the next call only when that call's expected
// code lies in lo..hi.
constexpr COLUMNWORD kColumnWords[] = {
    {"HORSE", kColHorse},   {"A/S", kColAgeSex},      {"M/E", kColMedEquip},  {"M/M", kColMedEquip},
    {"M/G", kColMedEquip},  {"O/E", kColMedEquip},    {"WG", kColWeight},     {"PP", kColPost},
    {"XP", kColPost},       {"PR", kColPost},         {"RP", kColPost},       {"SP. INDEX", kColSpeedIndex},
    {"SP.INDEX", kColSpeedIndex}, {"STR 1", kColStretch}, {"STR", kColStretch}, {"START", kColStart},
    {"ST", kColStart},      {"SP", kColIgnored},      {"1/4", kColCall, 3, 3}, {"3/16", kColCall, 2, 3},
    {"3/8", kColCall, 5, 7}, {"1/2", kColCall, 7, 7},  {"5/8", kColCall, 9, 9}, {"3/4", kColCall, 11, 11},
    {"(3/4", kColCall, 11, 11}, {"7/8", kColCall, 13, 13}, {"1M", kColAlways}, {"1 1/4", kColAlways},
    {"1 3/8", kColAlways},  {"1 1/2", kColAlways},    {"1 3/4", kColAlways},  {"2M", kColAlways},
    {"FIN", kColFinish},    {"&NBSP", kColIgnored},   {"IND. TIME", kColTime}, {"IND.TIME", kColTime},
    {"JOCKEY", kColJockey}, {"ODDS", kColOdds},       {"#", kColProgram},
};

// Case-sensitive prefix match against the table in order; null when no word begins the header.
const COLUMNWORD* columnword(const char* header) {
    for (const COLUMNWORD& c : kColumnWords)
        if (std::strncmp(header, c.word, std::strlen(c.word)) == 0) return &c;
    return nullptr;
}

// The next cell tag ("<td" or "<th") at or after p; null when none.
char* nextcell(char* p) {
    char* td = std::strstr(p, "<td");
    char* th = std::strstr(p, "<th");
    if (!td) return th;
    if (!th) return td;
    return td < th ? td : th;
}

// Clears the whole field and copies at most min(most, N) characters. With most equal to N, a text
// that long fills the field with no zero after it; readrow passes one less than the key size to
// keep one.
template <size_t N> void copycut(char (&field)[N], const char* text, size_t most = N) {
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, std::min(most, N)));
}

// Exact, case-sensitive match on the stored names; -1 for an empty name or no match.
int slotbyname(const store::RACE& race, const std::string& name) {
    if (name.empty()) return -1;
    for (int s = 0; s < store::kSlots; s++)
        if (store::fieldtext(race.animal[s].name) == name) return s;
    return -1;
}

// One present row into OUTING r. False when the race is bad.
bool readrow(CHARTRACE& w, int r, int columns) {
    store::OUTING& o = w.outings[r];
    const store::RACEHEADER& h = w.race.header;
    startchartrow(w, r);
    int splits = 0;
    if (w.splits.hadsplits) splits = std::min(kCallsFilled, splitcount(w.splits));

    uint8_t points[kCallsFilled] = {};
    // A negative count from callpoints is taken as 0, so every recorded code is then 0.
    const int expected = std::max(0, store::callpoints(h.distance, 1, 1, nullptr, points, nullptr));
    std::string name;
    char agesex[4] = "---";
    int k = 0;
    w.callcodecount = 0;
    // Writes call 1 + k while fewer than six calls are filled. It never moves k; each column case
    // decides that.
    auto fillcall = [&](const char* cell) {
        if (k >= kCallsFilled) return false;
        chartcall(o, 1 + k, cell);
        return true;
    };
    for (int c = 0; c < columns; c++) {
        const char* cell = w.cells[r][c];
        const COLUMNWORD* col = columnword(w.columns[c]);
        if (!col) continue;
        switch (col->kind) {
        case kColHorse: name = pagehorsename(cell); break;
        case kColAgeSex: std::memcpy(agesex, cell, strnlen(cell, 3)); break;
        case kColMedEquip: chartmedequip(o, cell); break;
        case kColWeight: o.weight = int16_t(std::atoi(cell)); break;
        case kColPost: o.post = uint8_t(std::clamp(std::atoi(cell), 0, 255)); break;
        case kColSpeedIndex: o.finalpct2 = uint8_t(std::atoi(cell)); break;
        case kColStart: chartcall(o, store::kCallStart, cell); break;
        case kColCall:
        case kColAlways: {
            // A call column is taken only when the code expected for the k-th call lies in its
            // lo..hi. A "1/2" header fills call k when points[k] is 7; otherwise it is passed over
            // and k is unchanged.
            const bool taken = col->kind == kColAlways ||
                               (k < kCallsFilled && points[k] >= col->lo && points[k] <= col->hi);
            if (taken && fillcall(cell)) {
                // The code recorded is the expected one, or 0 for a call beyond those callpoints
                // gave.
                if (w.callcodecount < kCallsFilled) w.callcodes[w.callcodecount++] = k < expected ? points[k] : 0;
                k++;
            }
            break;
        }
        case kColStretch:
            // The stretch column fills the next call and its own field, and k moves on even when
            // six calls are full. Its code is recorded only when at least two split times lie
            // beyond k.
            if (fillcall(cell)) {
                if (splits - k >= 2 && w.callcodecount < kCallsFilled)
                    w.callcodes[w.callcodecount++] = k < expected ? points[k] : 0;
            }
            chartcall(o, store::kCallStretch, cell);
            k++;
            break;
        case kColFinish:
            // With two or more split times past k, the winner times from k on shift down one place
            // and the last one shifted is marked kNoSplit. At k = 2, [a, b, c, d, 0, 0] becomes
            // [a, b, d, kNoSplit, 0, 0].
            if (splits - k >= 2) {
                int i = k;
                for (; i + 1 < kCallsFilled && o.winnertime[i + 1] > 0; i++) o.winnertime[i] = o.winnertime[i + 1];
                if (i < kCallsFilled) o.winnertime[i] = kNoSplit;
            }
            // At the half-mile distance with two or more calls filled, the finish overwrites the
            // last filled call instead of the next one.
            if (h.distance == kHalfMileYards && k > 1) k--;
            fillcall(cell);
            chartcall(o, store::kCallFinish, cell);
            break;
        case kColTime:
            // The row's own time is also taken as the winner's finish time.
            o.owntime[store::kTimeFinish] = std::strtof(cell, nullptr);
            o.winnertime[store::kTimeFinish] = o.owntime[store::kTimeFinish];
            break;
        case kColJockey: abbrevname(o.jockey, cell, int(sizeof o.jockey) - 1, kNameOrderSurnameLast); break;
        case kColOdds:
            // A leading '*' sets x18 and is skipped before the odds are read.
            if (cell[0] == '*') o.x18 = 1;
            o.odds = std::strtof(cell + (cell[0] == '*' ? 1 : 0), nullptr);
            break;
        case kColProgram:
        case kColIgnored:
        case kColUnknown: break;
        }
    }
    // The post is checked before any slot is chosen, since starterslot indexes slots by it.
    if (o.post > kPostMax) return false;

    int s = slotbyname(w.race, name);
    if (s < 0) {
        // Without a name match, a post of at least 1 is needed to place the starter.
        if (o.post < 1) return false;
        s = starterslot(w.race, o.post, name);
        if (s < 0) return false;
    }
    w.slot[r] = s;
    // One byte of the key is left for its terminating zero.
    copycut(o.key, name.c_str(), sizeof o.key - 1);
    store::ANIMAL& a = w.race.animal[s];
    // The age/sex text stays "---" when the page has no A/S column; its third character is the
    // sex.
    a.sex = agesex[2];
    a.x100[0] = uint8_t(agesex[0]);
    a.x100[1] = uint8_t(agesex[1]);
    a.x108[1] = o.x77[1];
    // The first x108 letter becomes 'B' only when x76 is 'B'; otherwise it keeps its stored value.
    a.x108[0] = o.x76 == 'B' ? 'B' : a.x108[0];
    o.x443 = w.dq[r];
    // Condition and weather come from the TRACK: and WEATHER: split lines. The condition code
    // found for the first row also goes into the race trailer.
    std::memset(o.condition, '-', sizeof o.condition);
    for (int i = 0; i < w.splitlinecount; i++) {
        const char* line = w.splitlines[i];
        if (std::strncmp(line, "TRACK:", 6) == 0) {
            const char* word = line + 6;
            while (*word == ' ') word++;
            char code[store::kCodeTextMax + 1] = {};
            if (store::codelookup(7, 1, word, code, sizeof code)) {
                std::memcpy(o.condition, code, strnlen(code, sizeof o.condition));
                if (r == 0) std::memcpy(w.race.trailer.x24, o.condition, sizeof o.condition);
            }
        } else if (std::strncmp(line, "WEATHER:", 8) == 0) {
            const char* text = line + 8;
            while (*text == ' ') text++;
            // The weather text is cut to kWeatherField characters after its leading blanks.
            std::memset(o.x419, 0, kWeatherField);
            std::memcpy(o.x419, text, strnlen(text, kWeatherField));
        }
    }
    return true;
}

// The items of one line: the texts between its tags, blanks cut, empty ones
// left out.
std::vector<std::string> lineitems(std::string_view line) {
    // "<td> Win &nbsp; </td><td>12.40</td>" gives "Win" and "12.40". Each tag ends an item,
    // leading blanks and "&nbsp;" are dropped until an item has text, and trailing blanks are cut.
    std::vector<std::string> items;
    std::string item;
    auto done = [&] {
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (!item.empty()) items.push_back(item);
        item.clear();
    };
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '<') {
            done();
            while (i < line.size() && line[i] != '>') i++;
        } else if (line.compare(i, 6, "&nbsp;") == 0) {
            if (!item.empty()) item += ' ';
            i += 5;
        } else if (line[i] != ' ' && line[i] != '\r' && line[i] != '\t') {
            item += line[i];
        } else if (!item.empty()) {
            item += ' ';
        }
    }
    done();
    return items;
}

// The place of the first payoff of a mutuel line: the number of the first
// right-alignment mark that a digit follows directly (0, 1, else 2).
int firstpayoffplace(std::string_view line) {
    // A mark is "right" followed by an optional quote and then '>', as in align="right">. When the
    // first mark is followed by "&nbsp;" and the second by "5.20", the first payoff goes in place
    // 1. When no mark is followed by a digit, the result is 2.
    int mark = 0;
    for (size_t at = line.find("right"); at != std::string_view::npos; at = line.find("right", at + 1)) {
        size_t after = at + 5;
        if (after < line.size() && line[after] == '"') after++;
        if (after >= line.size() || line[after] != '>') continue;
        if (after + 1 < line.size() && isdigit(static_cast<unsigned char>(line[after + 1])))
            return std::min(mark, 2);
        mark++;
    }
    return 2;
}

// The mutuel table under its header at `mark`: the lines after the header's,
// line n the payoffs of the (n + 1)-th finisher; a program number on line n
// makes its slot the (n + 1)-th finisher, the slot that was takes its place.
void readmutuel(store::RACE& race, const char* mark) {
    const char* line = std::strchr(mark, '\n');
    for (int n = 0; n < kMutuelLines && line; n++) {
        line++;
        const char* end = std::strchr(line, '\n');
        const std::string_view text(line, end ? size_t(end - line) : std::strlen(line));
        line = end;
        const std::vector<std::string> items = lineitems(text);
        // A line with fewer than three items is passed over but still uses up its place number.
        if (items.size() < 3) continue;
        int place = text.find("align") != std::string_view::npos ? firstpayoffplace(text) : n;
        for (const std::string& item : items) {
            // A payoff starts with a digit or a period and holds a period. A whole number is read
            // as a program number and must equal a slot's program text exactly.
            const bool payoff = (isdigit(static_cast<unsigned char>(item[0])) || item[0] == '.') &&
                                item.find('.') != std::string::npos;
            if (payoff) {
                if (place < 3) race.trailer.pays[n][place++] = std::strtof(item.c_str(), nullptr);
                continue;
            }
            int number = 0;
            if (std::sscanf(item.c_str(), "%d", &number) != 1) continue;
            for (int s = 0; s < store::kSlots; s++) {
                if (store::fieldtext(race.animal[s].program) != item) continue;
                const uint8_t old = race.trailer.finish[s];
                for (int t = 0; t < store::kSlots; t++)
                    if (t != s && race.trailer.finish[t] == n + 1) race.trailer.finish[t] = old;
                race.trailer.finish[s] = uint8_t(n + 1);
                break;
            }
        }
    }
}

// The exotic payoffs after the mutuel table, when a "Wager Type" table
// follows it: each row's wager name (its first cell) chooses the field, its
// amount (the last cell) is kept for a $2 base.
void readwagers(store::RACETRAILER& trailer, char* from) {
    // Wager rows run from the row after the header to the earliest of the summary and owner marks.
    // Each row's first cell names the wager and its last cell holds the amount. A "$1 " row is
    // doubled and a "$.10 " row is multiplied by 20, so a $1 row paying 45.60 is kept as 91.20.
    char* at = std::strstr(from, kWagerMark);
    if (!at) return;
    char* end = nullptr;
    for (const char* mark : {kSummaryMark, kSummaryUpper, kOwnersUpper}) {
        char* e = std::strstr(at, mark);
        if (e && (!end || e < end)) end = e;
    }
    // The search starts after the header row's end, so the header is never read as a wager.
    char* row = std::strstr(at, "</tr>");
    while (row) {
        row = std::strstr(row, "<tr");
        if (!row || (end && row >= end)) break;
        char* rowend = std::strstr(row, "</tr>");
        if (!rowend) break;
        const int cells = htmlrowcells(row);
        char name[kChartCellBytes] = {}, amount[kChartCellBytes] = {};
        char* q = std::strstr(row, "<td");
        for (int c = 0; c < cells && q && q < rowend; c++) {
            char cell[kChartCellBytes];
            // Every cell overwrites `amount`, leaving the last one there; only cell 0 fills
            // `name`.
            q = htmlcelltext(cell, q, kChartCellBytes, "</td", nullptr);
            if (c == 0) std::memcpy(name, cell, sizeof name);
            std::memcpy(amount, cell, sizeof amount);
            if (q) q = std::strstr(q, "<td");
        }
        const std::string_view rowtext(row, size_t(rowend - row));
        const float multiplier = rowtext.find("$1 ") != std::string_view::npos     ? 2.0f
                                 : rowtext.find("$.10 ") != std::string_view::npos ? 20.0f
                                                                                   : 1.0f;
        std::string digits;
        for (const char* c = amount; *c; c++)
            if (*c != ' ' && *c != '$') digits += *c;
        const float value = std::strtof(digits.c_str(), nullptr) * multiplier;
        chartwager(trailer, name, value);
        row = rowend;
    }
}

} // namespace

// Writes the value byte by byte at the first matching wager field's offset, since some fields lie
// off their alignment. A name that matches no wager is dropped.
void chartwager(store::RACETRAILER& trailer, const char* name, float value) {
    for (const WAGERNAME& w : kWagerNames)
        if (std::strstr(name, w.name)) {
            std::memcpy(reinterpret_cast<char*>(&trailer) + w.field, &value, sizeof value);
            return;
        }
}

void chartbadrace(const PAGE& page, const char* key) {
    engine::chartlog("\nBAD RACE in %s, Unable to Convert Race %s\n", page.name.c_str(), key);
}

// Clears the work record, then builds the race key from the page's track code and date and the
// race number. The shown form ends in a two-digit number such as 03 and names the race in the
// bad-race log. An unnamed page, a number outside kRaceNumberMin..kRaceNumberMax or a failed key
// makes the race bad. When the database is open, a race already stored is read and w.stored is
// set; otherwise a fresh RACE gets the key.
bool startchartrace(CHARTRACE& w, const PAGE& page, long number, store::RACEKEY& key) {
    const PAGETRACK& track = page.track;
    const bool named = page.named;
    clearchartrace(w);
    w.racenumber = int(number);
    std::memset(key, 0, sizeof key);
    char shown[64];
    std::snprintf(shown, sizeof shown, "%s %s-%02ld", track.code, track.date, number);
    if (!named || number < kRaceNumberMin || number > kRaceNumberMax ||
        !store::makeracekey(key, track.code, track.date, int(number))) {
        chartbadrace(page, shown);
        return false;
    }
    const store::RACEDB& db = store::racedb;
    w.stored = db.races >= 0 &&
               store::readbykey(db.raceskey, db.races, int32_t(sizeof(store::RACE)), key, &w.race, 1) == 1;
    if (!w.stored) {
        w.race = store::RACE{};
        std::memcpy(w.race.header.key, key, sizeof key);
    }
    return true;
}

// Stores the position and lengths that parsemargin reads from the cell for the given call; the
// lengths go to the lead gap.
void chartcall(store::OUTING& o, int call, const char* cell) {
    uint8_t position = 0;
    float lengths = 0;
    parsemargin(cell, position, lengths);
    o.position[call] = position;
    o.gap[call][store::kGapLead] = lengths;
}

// The first character of the cell goes to x77[1] ('-' for an empty cell). A 'B' at characters 2 to
// 4 sets x76 and an 'F' there sets x77[0], so "L BF" sets all three.
void chartmedequip(store::OUTING& o, const char* cell) {
    const size_t n = std::strlen(cell);
    o.x77[1] = n > 0 ? uint8_t(cell[0]) : '-';
    for (size_t i = 2; i < 5 && i < n; i++) {
        if (cell[i] == 'B') o.x76 = 'B';
        if (cell[i] == 'F') o.x77[0] = 'F';
    }
}

// A named slot already holding this post wins, and `name` becomes its stored name so the row uses
// it. Otherwise the slot at post - 1 is used when empty, else the first empty slot, and that slot
// gets `name`. Returns -1 when every slot is named.
int starterslot(store::RACE& race, int post, std::string& name) {
    for (int s = 0; s < store::kSlots; s++)
        if (race.animal[s].name[0] != 0 && race.animal[s].post == post) {
            name = std::string(store::fieldtext(race.animal[s].name));
            return s;
        }
    int s = post >= 1 && post <= store::kSlots && race.animal[post - 1].name[0] == 0 ? post - 1 : -1;
    for (int free = 0; free < store::kSlots && s < 0; free++)
        if (race.animal[free].name[0] == 0) s = free;
    if (s >= 0) store::setfield(race.animal[s].name, name);
    return s;
}

// The race key holds the track in its first bytes and the date from offset 4: year at 4..7, month
// at 8..9, day at 10..11. The packed date puts the year from bit 16 up, the month in the next byte
// and the day in the low byte, so packed dates compare in date order.
void startchartrow(CHARTRACE& w, int r) {
    store::OUTING& o = w.outings[r];
    const store::RACEHEADER& h = w.race.header;
    const char* key = h.key;
    std::memcpy(o.date, key + 4, sizeof o.date);
    o.racenumber = uint8_t(w.racenumber);
    const int year = std::atoi(std::string(key + 4, 4).c_str());
    const int month = std::atoi(std::string(key + 8, 2).c_str());
    const int day = std::atoi(std::string(key + 10, 2).c_str());
    o.packeddate = (year << 16) + (month << 8) + day;
    std::memcpy(o.track, key, sizeof o.track);
    o.distance = h.distance;
    o.surface = h.surface;
    // The start has no position until a start column fills it, and every call distance starts as
    // kNoCallFeet.
    o.position[store::kCallStart] = kNoPosition;
    for (int k = 0; k < kCallsFilled; k++) o.calldist[k] = kNoCallFeet;
    // The split times and the verdict on them (a pencilled-out race marks
    // every row) come from the one writer both layouts share.
    storesplits(w.splits, &o, 1);
}

// Reads the header cells from the '#' cell through the ODDS cell into w.columns, failing when
// there are more than kChartColumns or the cells run out; unknown headers are only logged. Rows
// then follow until a first cell is longer than kFirstCellMax or holds "FRACTIONS:", or kChartRows
// rows are read.
bool readresulttable(CHARTRACE& w, char* race, const char* /*path*/) {
    char* mark = std::strstr(race, kTableMark);
    if (!mark) return false;
    char* p = mark;
    while (p > race && *p != '<') p--;
    int columns = 0;
    for (bool odds = false; !odds;) {
        if (columns >= kChartColumns || !p) return false;
        char cell[kChartColumnBytes] = {};
        p = htmlcelltext(cell, p, kChartColumnBytes, "</t", nullptr);
        std::memcpy(w.columns[columns++], cell, sizeof cell);
        odds = std::strncmp(cell, "ODDS", 4) == 0;
        if (!columnword(cell)) engine::chartlog("UNKNOWN FIELD STRING - %s\n", cell);
        if (!odds) p = nextcell(p);
    }

    for (int& s : w.slot) s = -1;
    int rows = 0;
    while (rows < kChartRows) {
        char* row = std::strstr(p, "<td");
        if (!row) {
            p += std::strlen(p);
            break;
        }
        char first[kChartCellBytes] = {};
        htmlcelltext(first, row, kChartCellBytes, "</td", nullptr);
        if (std::strlen(first) > kFirstCellMax || std::strstr(first, kTableEndWord)) {
            p = row;
            break;
        }
        char* rowend = std::strstr(row, "</tr>");
        // A row whose cell count differs from the header's is skipped and not counted.
        if (htmlrowcells(row) != columns) {
            p = rowend ? rowend + 5 : row + std::strlen(row);
            continue;
        }
        char* q = row;
        for (int c = 0; c < columns && q; c++) {
            q = htmlcelltext(w.cells[rows][c], q, kChartCellBytes, "</td", nullptr);
            // "(DQ)" in any cell marks the row disqualified.
            if (std::strstr(w.cells[rows][c], kDisqualified)) w.dq[rows] = 1;
            if (c + 1 < columns) q = std::strstr(q, "<td");
        }
        // A row with an empty first cell is kept in the count but not read as a starter.
        w.present[rows] = w.cells[rows][0][0] != '\0';
        rows++;
        p = rowend ? rowend + 5 : (q ? q : row + std::strlen(row));
    }
    w.rows = rows;
    bool any = false;
    for (int r = 0; r < rows; r++) any = any || w.present[r];
    // Fails when no row has text or nothing follows the table, because the mutuel table must come
    // after it.
    if (!any || !*p) return false;
    // Every slot's program and state are cleared, so only this page's program column fills them.
    for (store::ANIMAL& a : w.race.animal) {
        std::memset(a.program, 0, sizeof a.program);
        a.state = 0;
    }

    for (int r = 0; r < rows; r++)
        if (w.present[r] && !readrow(w, r, columns)) return false;

    // With split times, calltimes gets, for every row, the call codes readrow recorded, a
    // stretch-column flag in the seventh place, and the split codes matched to calls.
    if (splitcount(w.splits) > 0) {
        int16_t chartcalls[kCallsFilled + 1] = {};
        for (int i = 0; i < kCallsFilled; i++) chartcalls[i] = w.callcodes[i];
        for (int c = 0; c < columns; c++)
            if (columnword(w.columns[c]) && columnword(w.columns[c])->kind == kColStretch) chartcalls[kCallsFilled] = 1;
        uint8_t callcodes[kCallsFilled] = {};
        for (int i = 0; i < kCallsFilled && i < kCallVector; i++) callcodes[i] = w.splits.matched[i];
        engine::calltimes(w.outings, std::max(1, rows), chartcalls, callcodes);
    }

    // The starters into the race, by name.
    int program = -1;
    for (int c = 0; c < columns; c++)
        if (columnword(w.columns[c]) && columnword(w.columns[c])->kind == kColProgram) program = c;
    for (int r = 0; r < rows; r++) {
        if (!w.present[r]) continue;
        const store::OUTING& o = w.outings[r];
        // The slot is found again by the name readrow put in the key.
        const int s = slotbyname(w.race, std::string(store::fieldtext(o.key)));
        if (s < 0) continue;
        store::ANIMAL& a = w.race.animal[s];
        if (program >= 0) {
            const char* text = w.cells[r][program];
            while (*text == ' ') text++;
            copycut(a.program, text);
        }
        a.post = o.post;
        a.odds = o.odds;
        a.weight = float(o.weight);
        copycut(a.jockey, o.jockey);
        // Finish places come from the finish call; readmutuel may still reorder the first three.
        w.race.trailer.finish[s] = o.position[store::kCallFinish];
    }

    char* mutuel = std::strstr(p, kTableMark);
    if (!mutuel) return false;
    char* summary = std::strstr(p, kSummaryMark);
    if (!summary) summary = std::strstr(p, kOwnersMark);
    // The mutuel table is read only when it stands before the race summary, or before the owners
    // line when no summary is found. A missing summary skips it, but the race still counts as
    // read.
    if (summary && mutuel < summary) {
        readmutuel(w.race, mutuel);
        readwagers(w.race.trailer, mutuel);
    }
    return true;
}

// Moves the page into the invalid folder and records why; races stored before this one stay
// stored.
void setasideinterrupted(const PAGE& page, long number) {
    movetorebuild(page, kInvalidFolder);
    importrun.stoppedpages.push_back("chart page " + page.name + " ends in an interrupted transfer at race " +
                                     std::to_string(number) + ": it is set aside in " + std::string(kRebuildFolder) +
                                     "\\" + kInvalidFolder + ", the races before it stored");
}

// Every path returns 1, and a page without a race mark goes to the invalid folder. Each pass finds
// the race, puts a zero at the next race's tag so the race text stops there, and imports it. The
// loop ends after the last race or after a race without conditions.
int importchart(const PAGE& page, char* text) {
    char* start = std::strstr(text, kRaceMark);
    if (!start) {
        movetorebuild(page, kInvalidFolder);
        return 1;
    }
    // The card file is closed on every way out; packed only once the whole
    // page went in.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> cardfile(nullptr, std::fclose);
    if (!page.cardpath.empty()) {
        // A card file that cannot be opened is logged when the import log opens, and the page is
        // imported without one.
        cardfile.reset(std::fopen(platform::realPath(page.cardpath).c_str(), "wb"));
        if (!cardfile && openimportlog())
            engine::chartlog("\nCard file %s cannot be written\n", page.cardpath.c_str());
    }
    auto work = std::make_unique<CHARTRACE>();
    char* endmark = nullptr;
    for (;;) {
        if (endmark) {
            *endmark = ' ';
            start = endmark;
        }
        char* mark = std::strstr(start, kRaceMark);
        if (!mark) break;
        long number = 0;
        const char* gt = nullptr;
        // A mark with no readable number gives race number 0, which startchartrace then judges.
        if (!racenumberat(text, mark, number, gt)) number = 0;
        endmark = nextrace(text, mark);
        if (endmark) {
            *endmark = '\0';
        } else if (std::strstr(start, kTransferInterrupted)) {
            setasideinterrupted(page, number);
            return 1;
        }
        const RaceEnd end = importrace(*work, start, page, number, cardfile.get());
        // The log is flushed and importpump called after each race.
        engine::chartlogflush();
        importpump();
        if (end == kPageEnds || !endmark) break;
    }

    if (cardfile) {
        // The file is closed before packing so its contents are written out.
        cardfile.reset();
        packcardfile(page.cardpath.c_str(), page.track.date, page.track.letters, kPackMode, kChartCard);
    }
    // Once its races are read, the page goes to the rebuild folder with no subfolder.
    movetorebuild(page, nullptr);
    return 1;
}

} // namespace importer
