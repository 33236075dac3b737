// The standard method card.
#include "engine/standardcard.h"

#include "platform/runmode.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/calcdata.h"
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/factors.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "store/reftables.h"

namespace engine {

// The screen's hooks. Each one is checked before it is called, so without them the card is still
// built into cardstate.fields and printed, just not drawn.
CARDSCREEN cardscreen;
// State shared by the card functions and the screen: the page, the sort column, the field texts
// and attributes, fair odds, the tote entries and the last best-run line. cardscreenpath rebuilds
// the fields on each call.
CARDSTATE cardstate;

// The text is formatted into a buffer of kCardLineMax+64 characters. vsnprintf cuts longer output
// and always ends it with a NUL.
std::string cardformat(const char* fmt, ...) {
    char text[kCardLineMax + 64];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

// Values outside ±1e7, and NaN (which fails both comparisons), show as 0. For example, shown(2e7f)
// gives 0 and shown(87.6f) gives 87.6.
float shown(float v) { return v > -1e7f && v < 1e7f ? v : 0.0f; }
// Truncates toward zero. Callers add 0.5 first to round a positive rating: 87.6 + 0.5 = 88.1 gives
// 88.
int wholeof(float v) { return int(shown(v)); }

namespace {
// A purse in whole dollars: the richest races pass ten million, beyond the
// bound of a shown rating, and any stored purse fits an int below a billion.
int purseof(float v) { return v > -1e9f && v < 1e9f ? int(v) : 0; }
} // namespace

// Cuts or pads with blanks to exactly n characters: ("AB", 4) gives "AB  " and ("ABCDEF", 4) gives
// "ABCD".
std::string fixed(std::string_view t, size_t n) {
    std::string s(t.substr(0, n));
    s.resize(n, ' ');
    return s;
}

// Splits a line into a first part of at most `width` characters and a second of at most
// `morewidth`. It cuts at the last blank at or before `width`. It cuts hard at `width` when there
// is no such blank, when only blanks come before it, or when the rest would not fit. For example,
// "ABC DEFG" with width 5 gives "ABC" and "DEFG".
void wrapline(std::string_view line, size_t width, size_t morewidth, std::string& first, std::string& second) {
    auto trimright = [](std::string_view t) {
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        return t;
    };
    auto trimleft = [](std::string_view t) {
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
        return t;
    };
    // Trailing blanks go first, so a line that fits once trimmed is never split.
    line = trimright(line);
    size_t cut = line.size();
    if (cut > width) {
        cut = line.rfind(' ', width);
        if (cut == std::string_view::npos || trimright(line.substr(0, cut)).empty() ||
            trimleft(line.substr(cut)).size() > morewidth)
            cut = width;
    }
    first = std::string(trimright(line.substr(0, cut)));
    // Anything past `morewidth` in the second part is dropped.
    second = std::string(trimleft(line.substr(cut)).substr(0, morewidth));
}

// Tries 2, 1 and then 0 decimals until the text fits `room`, and pads shorter text with blanks.
// For 1234.56 in room 5: "1234.56" (7) and "1234.6" (6) are too long, so it settles on "1235" and
// pads it to "1235 ". Text still too long at 0 decimals is returned wider than `room`.
std::string fitvalue(float v, size_t room) {
    std::string text;
    for (int decimals = 2; decimals >= 0; decimals--) {
        text = cardformat("%3.*f", decimals, double(shown(v)));
        if (text.size() <= room) break;
    }
    return text.size() < room ? fixed(text, room) : text;
}

// The coded line is copied into a kCardLineMax buffer, cut if longer, and its layout codes are
// removed by stripcodes.
std::string CODEDLINE::stripped() const {
    char line[kCardLineMax];
    std::snprintf(line, sizeof line, "%s", text.c_str());
    stripcodes(line, sizeof line);
    return line;
}

namespace {

constexpr int kSlots = store::kSlots;
// A code byte followed by kCodeSkip drops three bytes. A code byte followed by kCodeColumn moves
// output to the column held in the third byte (see stripcodes).
constexpr uint8_t kCode = kLayoutCode, kCodeSkip = 8, kCodeColumn = kLayoutColumn;
// The lengths that horse names and jockey/trainer names are cut to inside the race image itself.
constexpr int kNameCut = 20, kPersonCut = 18;
// The characters of a factor's value in a printed card row (its column is
// the star mark, these and a blank).
constexpr size_t kPrintedValue = 5;

// Field numbers outside 1..kCardFields are ignored, and index 0 is never written.
void setfield(int field, std::string_view text, uint8_t attr) {
    if (field < 1 || field > kCardFields) return;
    cardstate.fields.text[field] = std::string(text);
    cardstate.fields.attr[field] = attr;
}

uint8_t stateattr(const store::ANIMAL& a) {
    return a.state == kHorseScratched     ? kAttrScratched
           : a.state == kHorseFilteredOut ? kAttrFilteredOut
                                          : kAttrNormal;
}

// Cuts a name field of the race image to n characters.
template <size_t N> void cutname(char (&name)[N], size_t n) {
    // Zeroes the field from n onward, so every later reader of the image sees the cut name. When n
    // is not below the field size, nothing changes.
    if (n < N) std::memset(name + n, 0, N - n);
}

// Only a first name byte above a blank counts as a horse, so a NUL, a blank or a control byte
// marks an empty slot. Read as unsigned, bytes of 128 and up also count.
bool hashorse(const store::ANIMAL& a) { return uint8_t(a.name[0]) > 32; }


// Heading lines 1..3 of the card; `postafterpre` writes the post-race rating
// after a pre-race one. `typeondistance` puts the race-type text on line 2
// and the age/sex text on line 3, the other way round from the card.
void headings(std::string& title, std::string& distance, std::string& racetype,
              const char* postafterpre = "POST - %d", bool typeondistance = false) {
    const store::RACEHEADER& h = racestate.image.header;
    store::RACEKEYPARTS parts;
    // The key gives the track, the date (year, month, day) and the race number. The first three
    // key bytes are the track code looked up in TRACKTABLE; an unknown code gives row -1, a blank
    // name and a track rating of "na".
    store::splitracekey(store::fieldtext(h.key), parts);
    char code[4] = {};
    std::memcpy(code, h.key, 3);
    int row = store::trackindex(code);
    std::string name = row >= 0 ? std::string(store::fieldtext(store::TRACKTABLE[row].name)) : "";
    // A key that is not a race key shows a blank date rather than a wrong one.
    std::string_view date(parts.date);
    if (date.size() < 8) date = "        ";
    // The date is sliced so the title reads month-day-year.
    std::string month(date.substr(4, 2)), day(date.substr(6, 2)), year(date.substr(0, 4));
    // A batch run loads races without counting the card's races; the heading
    // counts them once, so it never reads "RACE 1 OF 0".
    if (racestate.lastrace == 0 && date.size() == 8 && parts.track[0])
        racestate.lastrace = int16_t(lastracenumber(parts.track, parts.date));
    if (row >= 0)
        title = cardformat("%s%s-%s-%s RACE %d OF %d - TRACK RATING: %d", name.c_str(), month.c_str(),
                       day.c_str(), year.c_str(), parts.racenumber, int(racestate.lastrace),
                       int(calcdata.pars.head.TRACKRATING[row]));
    else
        title = cardformat("%s%s-%s-%s RACE %d OF %d - TRACK RATING: na", name.c_str(),
                       month.c_str(), day.c_str(), year.c_str(), parts.racenumber,
                       int(racestate.lastrace));

    char surface[store::kCodeTextMax] = {}, agesex[store::kCodeTextMax] = {};
    // A surface byte of 0 is looked up as empty text.
    store::codelookup(store::kCodeSurface, 0, std::string_view(&h.surface, h.surface ? 1 : 0),
                      surface, sizeof surface);
    std::string_view restriction = store::fieldtext(h.agesex);
    // A restriction of up to four characters is a code looked up in table 2; a longer one is shown
    // as it stands.
    if (restriction.size() <= 4)
        store::codelookup(0, 2, restriction, agesex, sizeof agesex);
    else
        std::snprintf(agesex, sizeof agesex, "%.*s", int(restriction.size()), restriction.data());
    char racetypetext[store::kCodeTextMax] = {};
    store::codelookup(store::kCodeRaceType, 0, store::fieldtext(h.racetype), racetypetext, sizeof racetypetext);
    const char* second = typeondistance ? racetypetext : agesex;
    const char* type = typeondistance ? agesex : racetypetext;
    // Yards to furlongs is yards / 220: 1320 yards gives 6.0, printed "6.0f". "(F)" follows when
    // the race is forced to dirt.
    float furlongs = float(h.distance) * 3.0f / 660.0f;
    distance = cardformat(racestate.forcedirt ? "%1.1ff %s(F) %s" : "%1.1ff %s %s", double(furlongs),
                      surface, second);

    // Each rating is rounded by adding 0.5 and truncating. A missing pre rating prints "PRE N/A",
    // and a post rating is added only when known, using the caller's format after a known pre
    // rating.
    float pre = h.prerating, post = h.postrating;
    if (pre == store::kMissingF) {
        racetype = cardformat("%s PURSE: $%d  RACE RATINGS: PRE N/A  ", type, purseof(h.purse));
        if (post != store::kMissingF) racetype += cardformat("POST %d", wholeof(post + 0.5f));
    } else {
        racetype = cardformat("%s PURSE: $%d  RACE RATINGS: PRE %d  ", type, purseof(h.purse),
                          wholeof(pre + 0.5f));
        if (post != store::kMissingF) racetype += cardformat(postafterpre, wholeof(post + 0.5f));
    }
}

// The text of factor f of horse h on the card.
std::string factortext(int f, int h) {
    float raw = rated.race.raw[f][h];
    if (raw == store::kMissingF) return f == kPower ? "???? " : "????";
    if (raw == store::kExcludedF) return f == kPower ? "SCR " : "----";
    return cardformat("%3.2f", double(shown(raw)));
}

// The score field of horse h.
std::string scoretext(int h) {
    float s = rated.race.score[h];
    if (s == store::kExcludedF || s == kNoFactorScore || s == 100.0f) return " ????";
    if (cardstate.odds[h] != 0) return cardformat("%d-1", int(cardstate.odds[h]));
    return cardformat("%3.2f", double(shown(s)));
}

// The rows of the card (step 8). Returns nothing; fills fields and prints.
void cardrows(bool printing) {
    store::RACEIMAGE& image = racestate.image;
    const RATEDRACE& rr = rated.race;
    // On screen, page p shows order positions kCardRows*(p-1) up to kCardRows*p-1; printing covers
    // every slot.
    int p = cardstate.page;
    int first = printing ? 0 : kCardRows * (p - 1), last = printing ? kSlots : kCardRows * p;
    if (last > kSlots) last = kSlots;
    int row = 0;
    for (int pos = first; pos < last; pos++) {
        int h = rr.order[pos];
        if (h < 0 || h >= kSlots) continue;
        store::ANIMAL& a = image.horse[h].animal;
        // An empty, non-excluded slot ends a print. On screen it leaves a blank row, because row
        // still advances.
        if (!hashorse(a)) {
            if (rr.excluded[h]) continue;
            if (printing) break;
            row++;
            continue;
        }
        // Each card row owns kRowFields fields: the program and name field first, the factors
        // after it, and the score at +8.
        int field = kFieldRowFirst + kRowFields * (row % kCardRows);
        cutname(a.name, kNameCut);
        char program[5] = {};
        // Post 0 marks a scratched horse. The program is padded to four characters with blanks, so
        // the name always starts in the same place.
        if (a.post == 0) std::memcpy(program, "SCR", 3);
        else std::memcpy(program, a.program, 3);
        for (int i = 0; i < 4; i++)
            if (program[i] == 0) program[i] = ' ';
        std::string name(store::fieldtext(a.name));
        uint8_t attr = stateattr(a);
        setfield(field, std::string(program) + name, attr);
        std::string line;
        // The printed row starts with the three program characters, a blank and the name fitted to
        // 15, all padded to 20.
        if (printing) line = fixed(std::string(program, 3) + " " + fixed(name, 15), 20);
        for (int f = 0; f < kFactors; f++) {
            std::string t = factortext(f, h);
            // factorranks must have run first: a factor rank of 1 highlights the field on screen
            // and puts "*" before the printed value.
            bool best = rated.factorrank[f][h] == 1;
            setfield(field + 1 + f, t, best ? kAttrBest : kAttrNormal);
            if (printing) {
                // Each value has five characters before the column's blank:
                // a number is rounded to them, never cut.
                const float raw = rated.race.raw[f][h];
                const bool number = raw != store::kMissingF && raw != store::kExcludedF;
                line += best ? "*" : " ";
                line += number ? fitvalue(raw, kPrintedValue) : fixed(t, kPrintedValue);
                // An extra blank after TV-RT matches the wider gap before SCORE in the printed
                // heading.
                line += f == kTvRt ? "  " : " ";
            }
        }
        std::string s = scoretext(h);
        setfield(field + 8, s, rr.rank[h] == 1.0f ? kAttrBest : kAttrNormal);
        if (printing) printtext(line + s + "\n");
        row++;
    }
    if (printing)
        printtext(cardformat("The number of past races used is %d\n",
                         int(ppstate.current.option[kPpMaxRaces])));
    // Positive weights show with two decimals; zero or negative weights leave the field blank.
    for (int f = 0; f < kFactors; f++) {
        float w = tuning.profile.weight[f];
        setfield(kFieldWeightFirst + f, w > 0 ? cardformat("%1.2f", double(shown(w))) : " ", kAttrNormal);
    }
}

// One tip-sheet line of horse j: the printed line, and its columns as the screen's
// fields take them (program and name; odds; jockey; trainer; finish).
struct TIPLINE {
    // The line is built with column codes. `column[0]` is its stripped program-and-name part; the
    // other columns hold the text of the screen fields.
    CODEDLINE line;
    std::string column[1 + kTipColumns];
};

// A scratched horse (post 0) gets "xx" and "SCR" only. A finish of 1..kSlots adds the final odds,
// the jockey, the trainer and the finish. A larger finish adds only "xx" at the finish column. No
// finish yet shows the morning-line odds with the jockey and trainer.
TIPLINE tipline(int j) {
    store::RACEIMAGE& image = racestate.image;
    store::ANIMAL& a = image.horse[j].animal;
    TIPLINE tip;
    CODEDLINE& line = tip.line;
    line.put(a.post == 0 ? std::string("xx") : std::string(store::fieldtext(a.program)));
    line.column(3);
    line.put(store::fieldtext(a.name));
    tip.column[0] = line.stripped();
    if (a.post == 0) {
        line.column(24);
        line.put("SCR");
        tip.column[1] = "SCR";
        return tip;
    }
    cutname(a.jockey, kPersonCut);
    cutname(a.trainer, kPersonCut);
    int finish = image.trailer.finish[j];
    auto odds = [&](float v) {
        const std::string text = cardformat("%2.1f", double(shown(v)));
        // Odds under 10 start one column later so the decimal points line up ("8.5" at 25, "12.0"
        // at 24). The screen column gets a leading blank for the same reason.
        line.column(v < 10.0f ? 25 : 24);
        line.put(text);
        tip.column[1] = (v < 10.0f ? " " : "") + text;
        line.column(31);
        line.put(store::fieldtext(a.jockey));
        tip.column[2] = std::string(store::fieldtext(a.jockey));
        line.column(50);
        line.put(store::fieldtext(a.trainer));
        tip.column[3] = std::string(store::fieldtext(a.trainer));
    };
    if (finish > 0) {
        if (finish <= kSlots) {
            odds(a.odds);
            line.column(72);
            line.put(cardformat("%2d", finish));
            tip.column[4] = cardformat("%2d", finish);
        } else {
            line.column(72);
            line.put("xx");
            tip.column[4] = "xx";
        }
    } else {
        odds(a.mlodds);
    }
    return tip;
}

// The tip sheet (step 10).
void tipsheet(bool printing) {
    store::RACEIMAGE& image = racestate.image;
    RATEDRACE& rr = rated.race;
    // pickfinish is refilled line by line for the horses listed, in rank order.
    std::memset(rr.pickfinish, 0, sizeof rr.pickfinish);
    int lines = 0;
    // Rank r is tried only while slot r-1 holds a horse. Printing stops at the first empty slot,
    // and horses tied on a rank are all listed, up to kCardRows lines in all.
    for (int r = printing ? 1 : kCardRows * cardstate.page - 7; r <= kSlots && lines < kCardRows;
         r++) {
        if (!hashorse(image.horse[r - 1].animal)) {
            if (printing) break;
            continue;
        }
        for (int j = 0; j < kSlots && lines < kCardRows; j++) {
            if (rr.excluded[j] || rr.rank[j] != float(r)) continue;
            const store::ANIMAL& a = image.horse[j].animal;
            const TIPLINE tip = tipline(j);
            int post = a.post;
            // Records the finish of the slot at the horse's post, or 0 when the post is 0 or out
            // of range. For a nameless horse this is written but not counted, so the next line
            // overwrites it.
            rr.pickfinish[lines] = post >= 1 && post <= kSlots ? image.trailer.finish[post - 1] : 0;
            if (a.name[0] == 0) continue;
            const uint8_t attr = stateattr(a);
            const int row = lines % kCardRows;
            setfield(kFieldTipFirst + row, tip.column[0], attr);
            for (int c = 0; c < kTipColumns; c++)
                setfield(kFieldTipColumnFirst + kTipColumns * row + c, tip.column[1 + c], attr);
            if (printing) printtext(tip.line.stripped() + "\n");
            lines++;
        }
    }
}

// Columns 2..9 name their factor or the score; any other column, 0 and 1 included, sorts by POST.
const char* sortlabel(int column) {
    switch (column) {
    case 2: return "POWER";
    case 3: return "E1";
    case 4: return "E2";
    case 5: return "LATE";
    case 6: return "DL-SR";
    case 7: return "DR-SR";
    case 8: return "TV-RT";
    case 9: return "SCORE";
    default: return "POST";
    }
}

// The current race's values for the race filters.
void setfiltervalues() {
    const store::RACEHEADER& h = racestate.image.header;
    culling.distance = h.distance;
    culling.distancef = float(h.distance);
    culling.sextype = racesextype(store::fieldtext(h.agesex));
    culling.fieldsize = currentfieldsize();
    // Only the two race-type bytes are kept, and the zeroed rest ends them.
    std::memset(culling.racetype, 0, sizeof culling.racetype);
    std::memcpy(culling.racetype, h.racetype, 2);
    culling.surface = h.surface;
}

// The card on the screen and in the print file.
void cardscreenpath() {
    const store::RACEHEADER& header = racestate.image.header;
    store::RACEKEYPARTS parts;
    store::splitracekey(store::fieldtext(header.key), parts);
    int racenumber = parts.racenumber;
    bool fileopen = displays.printfile != nullptr;
    // Printing happens only with a print file open and either this race or the whole card asked
    // for.
    bool printing = fileopen && (displays.printrace == racenumber ||
                                 displays.printrace == kPrintWholeCard);
    // The fields are cleared on every call so that nothing from an earlier race or page stays on
    // the card.
    cardstate.fields = CARDFIELDS{};
    if (!fileopen || platform::batchflag) {
        if (cardscreen.showbookpage) cardscreen.showbookpage(kCardBook, 1);
        if (platform::batchflag && cardscreen.showform) cardscreen.showform(kPrintForm, 1, 1);
    }
    setfiltervalues();
    raceprofile(header);
    applyppfilter(ppstate.current);

    std::string title, distance, racetype;
    // The headings go into their fields and, when printing, above the weights.
    headings(title, distance, racetype);
    setfield(kFieldTitle, title, kAttrNormal);
    setfield(kFieldDistance, distance, kAttrNormal);
    setfield(kFieldRaceType, racetype, kAttrNormal);
    if (printing) {
        printtext(kCardBanner);
        printtext("Standard Method\n");
        printtext(title + "\n" + distance + "\n" + racetype + "\n\n");
        float w[kFactors];
        std::memcpy(w, tuning.profile.weight, sizeof w);
        printtext(cardformat("  Weighting Factors % 3d    % 3d    % 3d    % 3d    % 3d    % 3d     % 3d\n",
                         wholeof(w[0]), wholeof(w[1]), wholeof(w[2]), wholeof(w[3]),
                         wholeof(w[4]), wholeof(w[5]), wholeof(w[6])));
        printtext("PP  Name            POWER  E1     E2     LATE   DL-SR  DRF-SR  TV-RT   SCORE\n");
    }

    // The steps keep this order. ratestandard feeds the order and the ranks; fair odds come from
    // the scores; factorranks must precede cardrows, which reads the factor ranks; and tipsheet
    // reads the ranks made here.
    ratestandard();
    // A nonzero sort column in the profile overrides the user's choice.
    if (tuning.profile.sortcolumn != 0) cardstate.sortcolumn = tuning.profile.sortcolumn;
    orderbyfactor(rated.race.order, cardstate.sortcolumn);
    rankbyscore();
    fairodds(rated.race.score, cardstate.odds);
    factorranks();
    cardrows(printing);

    int meets = meetsculling(0);
    if (printing) {
        if (meets == 1 && (!platform::batchflag || cardstate.printculling))
            printtext("********  THIS RACE MEETS MY CULLING REQUIREMENTS *********\n");
        printtext("MY TIP SHEET PREDICTIONS (USING STANDARD METHOD):");
        printtext("\nPGM    HORSE            ODDS       JOCKEY            TRAINER            OOF\n");
    }
    tipsheet(printing);

    const char* label = sortlabel(cardstate.sortcolumn);
    char bestrun[81] = {};
    std::memcpy(bestrun, tuning.profile.resultline[0], 80);
    // The page-turn, sort and best-run fields are filled only when no print is asked for.
    if (displays.printrace == kPrintNone) {
        int p = cardstate.page;
        int next = kCardRows * p;
        // A further page exists when slot kCardRows*p holds a horse; otherwise nextpage stays on
        // this page.
        if (next < kSlots && hashorse(racestate.image.horse[next].animal)) {
            setfield(kFieldPageTurn, " PAGE HERE FOR MORE", kAttrBest);
            setfield(kFieldPageTurn + 1, "ENTRIES IN THIS RACE", kAttrBest);
            cardstate.nextpage = p + 1;
        } else {
            setfield(kFieldPageTurn, "  THERE ARE NO MORE", kAttrScratched);
            setfield(kFieldPageTurn + 1, "  ENTRIES - GO BACK", kAttrScratched);
            cardstate.nextpage = p;
        }
        setfield(kFieldSortLabel, label, kAttrNormal);
        std::string bestfirst, bestmore;
        wrapline(bestrun, kBestRunWidth, kBestRunMoreWidth, bestfirst, bestmore);
        setfield(kFieldBestRun, bestfirst, kAttrNormal);
        setfield(kFieldBestRunMore, bestmore, kAttrNormal);
        // A batch run has the print form up in the card's place: the card's
        // fields are not drawn onto it.
        if (cardscreen.drawcard && !platform::batchflag) cardscreen.drawcard(cardstate.fields);
    }
    if (printing) printtext(std::string("Method Success - ") + bestrun + "\n\n");
    // The best-run line is kept in cardstate.lastbestrun for later calls.
    std::memcpy(cardstate.lastbestrun, bestrun, sizeof cardstate.lastbestrun);
}

// The card of a back-test or tuning pass: rated and tallied, never shown.
void cardbatchpath() {
    store::RACEIMAGE& image = racestate.image;
    RATEDRACE& rr = rated.race;
    culling.distancef = float(image.header.distance);
    // A tuning run keeps one profile; a back-test selects each race's own.
    if (tuning.tunemode != 3) raceprofile(image.header);
    applyppfilter(ppstate.current);
    ratestandard();

    // n counts the slots with a nonzero finish position; only the first n slots are ranked and
    // tallied.
    int n = 0;
    for (int i = 0; i < kSlots; i++)
        if (finishposition(i) != 0) n++;
    std::memset(rr.rank, 0, sizeof rr.rank);
    if (tuning.wagermode != 2) {
        // The rank is 1 plus the number of non-excluded horses with a lower score. Scores 3.0, 1.5
        // and 2.0 give ranks 3, 1 and 2. Equal scores share a rank until breakties separates them,
        // and excluded horses keep rank 0.
        for (int i = 0; i < n; i++) {
            if (rr.excluded[i]) continue;
            int lower = 0;
            for (int j = 0; j < n; j++)
                if (!rr.excluded[j] && rr.score[j] < rr.score[i]) lower++;
            rr.rank[i] = float(1 + lower);
        }
        breakties(rr.rank);
    } else {
        // The user's picks: rank k for the k-th program number of the list
        // (up to its NUL), its score value k when the record has scores.
        const PICKDATA& pick = displays.pick;
        // pick.value[0] says whether the record carries pick scores.
        const float marker = pick.value[0];
        const size_t listed = strnlen(pick.picks, sizeof pick.picks);
        for (int k = 1; k <= kPicks; k++) {
            // Each pick takes two characters, and a last single character is taken alone. With 5
            // characters listed, pick 3 reads only the character at offset 4.
            const size_t at = size_t(2 * (k - 1));
            if (at >= listed) break;
            int slot = 0;
            if (!findprogramnumber(std::string_view(pick.picks + at, std::min<size_t>(2, listed - at)), slot))
                continue;
            // The slot found is 1-based.
            rr.rank[slot - 1] = float(k);
            if (marker != kNoPickScores) rr.score[slot - 1] = k < kPickValues ? float(pick.value[k]) : kNoPickScores;
        }
    }
    for (int i = 0; i < kSlots; i++) {
        float r = rr.rank[i];
        // Ranks from 0 to 255 are truncated to a byte; anything else becomes 0.
        rated.rankbyte[i] = r >= 0 && r <= 255 ? uint8_t(r) : 0;
    }
    // The culling columns are tested against this race's factor ranks.
    factorranks();
    // Only races that meet the culling rules count as qualifying and are tallied, each finisher
    // against every factor rank and against the overall rank.
    if (meetsculling(0) == 1) {
        tuning.qualifying++;
        // Every finisher is tallied against the same ranks: they are made once.
        if (n > 0) {
            for (int f = 0; f < kFactors; f++) rankslots(rr.scaled[f], rated.factorrank[f], n);
            rankslots(rr.rank, rated.rankbyte, n);
        }
        for (int k = 0; k < n; k++) {
            for (int f = 0; f < kFactors; f++) tallyrank(image, rated.factorrank[f], rr.tally[f], k, n);
            // Counts wins by slot index k.
            if (image.trailer.finish[k] == 1) tuning.winners[k] += 1;
            tallyrank(image, rated.rankbyte, rated.ranktally, k, n);
        }
    }
    // Every rated race is counted, whether it qualified or not.
    countratedrace();
}

// The live tote's scratches on the race image.
void totescratches() {
    const CARDSTATE& c = cardstate;
    // Applies only outside batch rating, with the tote live and showing the current race.
    if (tuning.batchrating || !c.totelive || c.toterace != racestate.racenumber) return;
    int counter = 1;
    for (int k = 0; k < kToteEntries; k++) {
        store::ANIMAL& a = racestate.image.horse[k].animal;
        // Entries marked "SCR" become scratched with post 0. The other horses that still have a
        // post are renumbered from 1 in slot order: posts 1, 2, 3 with the second scratched become
        // 1, 0, 2.
        if (c.toteentries[k].find("SCR") != std::string::npos) {
            a.state = kHorseScratched;
            a.post = 0;
        } else if (a.post != 0) {
            a.post = uint8_t(counter++);
        }
    }
}

bool toteapplies() {
    return !tuning.batchrating && cardstate.totelive &&
           cardstate.toterace == racestate.racenumber;
}

// The tote scratches kept through the snapshot, so that the filter's restore
// keeps them.
void totescratchessnapshot() {
    if (!toteapplies()) return;
    // The snapshot is restored first so the scratches fall on the race as loaded, not on a
    // filtered image. It is then retaken, so a later restore keeps them.
    restoresnapshot();
    totescratches();
    takesnapshot();
}

} // namespace

// The field size is counted from the race image as it stands now.
int currentfieldsize() { return countentries(racestate.image); }

void raceheadings(std::string& title, std::string& distance, std::string& racetype,
                  bool dashedpost, bool typeondistance) {
    // `dashedpost` picks "POST - %d" or "POST %d" for the post rating after a pre rating.
    headings(title, distance, racetype, dashedpost ? "POST - %d" : "POST %d", typeondistance);
}

void setracecontext() { setfiltervalues(); }

void applytotescratches() { totescratchessnapshot(); }

// Saves the race key bytes and writes them back once a card is drawn. When race 1 cannot be
// loaded, a print run gives up with -1; otherwise race number 1 is tried again. The second
// argument is not read.
int runstandard(char* racekey, int) {
    cardstate.methodname = kStandardMethodName;
    char saved[store::kRaceKeyBytes] = {};
    if (racekey) std::memcpy(saved, racekey, sizeof saved);
    auto restore = [&] {
        if (racekey) std::memcpy(racekey, saved, sizeof saved);
    };
    ppstate.maxraces = ppstate.current.option[kPpMaxRaces];
    if (loadrace(1) != 1) {
        if (displays.printfile) return -1;
        racestate.racenumber = 1;
        if (loadrace(1) != 1) return -1;
        if (loadrace(2) != 1) {
            restore();
            return -1;
        }
        totescratchessnapshot();
        standardcard();
        restore();
        return 0;
    }
    if (loadrace(2) != 1) return -1;  // the reason is shown already
    totescratchessnapshot();
    standardcard();
    // A single-race print (not the whole card and not tabs) ends printing after the card is
    // written. The print file is finished, the card is drawn again for the screen, and the editor
    // opens only when the print was written and neither batch mode nor noeditor forbids it.
    if (displays.printsingle && displays.printrace != kPrintNone &&
        displays.printrace != kPrintWholeCard && !displays.printtabs) {
        displays.printrace = kPrintNone;
        displays.printsingle = 0;
        // A print that could not be written is said; the editor would show
        // the last whole file, an older print.
        const bool printed = finishprintfile();
        // With printrace now kPrintNone, this call fills the screen fields.
        standardcard();
        if (printed && !cardstate.noeditor && !platform::batchflag) {
            if (cardscreen.openeditor) cardscreen.openeditor(displays.printpath);
            else std::fprintf(stderr, "editor: notepad.exe %s (not started)\n",
                              displays.printpath.c_str());
        }
        restore();
    }
    return 0;
}

void standardcard() {
    // Batch rating tallies the race without showing it; otherwise the card goes to the screen and
    // the print file.
    if (tuning.batchrating) cardbatchpath();
    else cardscreenpath();
}

// Removes layout codes in place. Plain bytes are copied. Code plus kCodeSkip drops three bytes,
// and any other code drops two. Code plus kCodeColumn pads with blanks up to column n and writes
// from there, so "AB", then column 5, then "C" gives "AB   C". A code cut off at the end stops the
// scan.
void stripcodes(char* line, size_t size) {
    if (!line || size == 0) return;
    char out[kCardLineMax] = {};
    // The output never passes size-1 or the local buffer, so the final NUL always fits.
    size_t limit = size < sizeof out ? size - 1 : sizeof out - 1;
    size_t oldlen = strnlen(line, size);
    size_t w = 0, end = 0;
    for (size_t i = 0; i < oldlen;) {
        uint8_t b = uint8_t(line[i]);
        if (b != kCode) {
            if (w < limit) out[w++] = char(b);
            // `end` is the furthest column written, so moving back to an earlier column overwrites
            // without shortening the line.
            if (w > end) end = w;
            i++;
            continue;
        }
        if (i + 1 >= oldlen) break;
        uint8_t c = uint8_t(line[i + 1]);
        if (c == kCodeSkip) {
            i += 3;
        } else if (c == kCodeColumn) {
            if (i + 2 >= oldlen) break;
            size_t n = uint8_t(line[i + 2]);
            if (n > limit) n = limit;
            while (end < n) out[end++] = ' ';
            w = n;
            i += 3;
        } else {
            i += 2;
        }
    }
    // The old text is cleared before the result is copied over it.
    std::memset(line, 0, oldlen < size ? oldlen : size);
    std::memcpy(line, out, end);
    line[end] = 0;
}

} // namespace engine
