// The custom-method report, the column report and the rating dispatch.

#include "builder/report.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "builder/evalcontext.h"
#include "builder/evaluate.h"
#include "builder/method.h"
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/factors.h"
#include "engine/ppfilter.h"
#include "engine/racefig.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/runmode.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/winshell.h"

namespace builder {

REPORTSTATE reportstate;

namespace {

using engine::racestate;

constexpr int16_t kCsvExportFormat = 90;  // the comma-separated card
constexpr int kRows = 8;                  // starters on a page
constexpr int kPersonCut = 18;            // jockey and trainer on a tip line
constexpr int kCsvRaceLines = 26;         // a race's block of the comma-separated card
constexpr int kWorkoutLimit = 10;         // workouts printed per starter at most
constexpr size_t kPrintedValue = 6;       // a value's characters in a printed method row
constexpr int16_t kScreenMethod = 2, kScreenColumn = 3;  // winshell.screenkind: the report shown

using engine::cardformat;
using engine::fixed;
using engine::shown;
using engine::wholeof;

std::string nameof(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

void setfield(int field, std::string_view text, uint8_t attr) {
    REPORTFIELDS& f = reportstate.fields;
    if (field < 1 || field > kMethodFields) return;
    f.text[field] = std::string(text);
    f.attr[field] = attr;
}

// The fields filled into the page shown, then drawn.
void drawreport(int fields) {
    const REPORTFIELDS& f = reportstate.fields;
    for (int n = 1; n <= fields; n++) {
        const int index = screen::findfield(screen::kPtText, n);
        if (index < 0) break;
        screen::setfieldattr(index, uint8_t(f.attr[n] & 0x7F));
        screen::setfieldtext(index, f.text[n].c_str(), ' ');
    }
    screen::drawfields();
}

int countpagefields() {
    int n = 0;
    while (screen::findfield(screen::kPtText, n + 1) >= 0) n++;
    return n;
}

void showpage(int page) {
    if (engine::cardscreen.showbookpage) engine::cardscreen.showbookpage(engine::kCardBook, page);
}

int showcallerform(std::string_view form) {
    if (form.empty() || !engine::cardscreen.showform) return 0;
    return engine::cardscreen.showform(form, 1, 1);   // drawn, its points after the page's
}

void openeditor() {
    if (engine::cardstate.noeditor || platform::batchflag) return;
    if (engine::cardscreen.openeditor) engine::cardscreen.openeditor(engine::displays.printpath);
    else std::fprintf(stderr, "editor: notepad.exe %s (not started)\n", engine::displays.printpath.c_str());
}

bool hashorse(const store::ANIMAL& a) { return uint8_t(a.name[0]) > 32; }

uint8_t stateattr(const store::ANIMAL& a) {
    return a.state == engine::kHorseScratched     ? kAttrScratched
           : a.state == engine::kHorseFilteredOut ? kAttrClear
                                                  : kAttrNormal;
}

int reportracenumber() {
    store::RACEKEYPARTS parts;
    store::splitracekey(store::fieldtext(racestate.image.header.key), parts);
    return parts.racenumber;
}

// The print file takes this race: it is open and the print race is this
// race or the whole card.
bool printingthis(int racenumber) {
    const engine::DISPLAYSTATE& d = engine::displays;
    return d.printfile != nullptr && (d.printrace == racenumber || d.printrace == engine::kPrintWholeCard);
}

using engine::CODEDLINE;

// A tip line of horse j: the whole line, and its columns as the page's
// fields take them (program and name; odds; jockey; trainer; finish). The
// jockey and trainer are cut to 18 characters in a copy: the race image
// keeps the names whole for every later reader.
struct TIPLINE {
    std::string line;
    std::string column[1 + kTipColumns];
};

// Where the two reports' tip lines differ. The method report writes "xx"
// for a horse without a program number and the jockey at 31; the column
// report the horse's slot number, the name at 4, the jockey at 30, and "xx"
// in place of the finish of a horse without a program number.
struct TIPLAYOUT {
    bool column;  // the column report's line
    int name;     // the name's column
    int jockey;   // the jockey's column
};
constexpr TIPLAYOUT kMethodTips{false, 3, 31};
constexpr TIPLAYOUT kColumnTips{true, 4, 30};

TIPLINE tipline(int j, const TIPLAYOUT& layout) {
    const store::RACEIMAGE& image = racestate.image;
    const store::ANIMAL& a = image.horse[j].animal;
    TIPLINE tip;
    CODEDLINE line;
    const bool numbered = a.post != 0 && a.program[0] != 0;
    if (numbered) line.put(store::fieldtext(a.program));
    else line.put(layout.column ? std::to_string(j + 1) : std::string("xx"));
    line.column(layout.name);
    line.put(store::fieldtext(a.name));
    tip.column[0] = line.stripped();
    if (a.post == 0) {
        line.column(24);
        line.put("SCR");
        tip.column[1] = "SCR";
        tip.line = line.stripped();
        return tip;
    }
    const std::string jockey(store::fieldtext(a.jockey).substr(0, kPersonCut));
    const std::string trainer(store::fieldtext(a.trainer).substr(0, kPersonCut));
    const int finish = engine::finishposition(j);
    auto odds = [&](float v) {
        const std::string text = cardformat("%2.1f", double(shown(v)));
        line.column(v < 10.0f ? 25 : 24);
        line.put(text);
        tip.column[1] = (v < 10.0f ? " " : "") + text;
        line.column(layout.jockey);
        line.put(jockey);
        tip.column[2] = jockey;
        line.column(50);
        line.put(trainer);
        tip.column[3] = trainer;
    };
    if (finish > store::kSlots) {
        line.column(72);
        line.put("xx");
        tip.column[4] = "xx";
    } else if (finish > 0) {
        odds(a.odds);
        line.column(72);
        tip.column[4] = layout.column && !numbered ? std::string("xx") : cardformat("%2d", finish);
        line.put(tip.column[4]);
    } else {
        odds(a.mlodds);
    }
    tip.line = line.stripped();
    return tip;
}

// The tip sheet by score rank: every horse of each rank in turn, all of
// them when printing, else the 8 of the page shown. The finish positions of
// the listed horses are kept in listing order.
void tipsheet(bool printing, bool csv, int tipfirst, int tipcolumnfirst, bool untilabsent,
              const TIPLAYOUT& layout) {
    const store::RACEIMAGE& image = racestate.image;
    engine::RATEDRACE& rr = engine::rated.race;
    std::memset(rr.pickfinish, 0, sizeof rr.pickfinish);
    const int page = engine::cardstate.page < 1 ? 1 : engine::cardstate.page;
    const int first = printing ? 1 : kRows * (page - 1) + 1;
    const int last = printing ? store::kSlots : kRows * page;
    int lines = 0, listed = 0;
    for (int r = first; r <= last && r <= store::kSlots; r++) {
        if (untilabsent && !hashorse(image.horse[r - 1].animal)) break;
        for (int j = 0; j < store::kSlots; j++) {
            const store::ANIMAL& a = image.horse[j].animal;
            if (rr.excluded[j] && a.post != 0) continue;
            if (!hashorse(a) || rr.rank[j] != float(r)) continue;
            const TIPLINE tip = tipline(j, layout);
            if (listed < store::kSlots) rr.pickfinish[listed++] = uint8_t(engine::finishposition(j));
            if (lines < kRows) {
                const uint8_t attr = stateattr(a);
                setfield(tipfirst + lines, tip.column[0], attr);
                for (int c = 0; c < kTipColumns; c++)
                    setfield(tipcolumnfirst + kTipColumns * lines + c, tip.column[1 + c], attr);
            }
            lines++;
            if (printing && !csv) engine::printtext(tip.line + "\n");
        }
    }
}

// The page-turn text and the next page (fields `turn`, `turn` + 1).
void pageturn(int turn) {
    engine::CARDSTATE& cs = engine::cardstate;
    const int p = cs.page < 1 ? 1 : cs.page;
    const int next = kRows * p;
    if (next < store::kSlots && hashorse(racestate.image.horse[next].animal)) {
        setfield(turn, "  PAGE HERE FOR MORE", kAttrBest);
        setfield(turn + 1, " ENTRIES IN THIS RACE", kAttrBest);
        cs.nextpage = p + 1;
    } else {
        setfield(turn, "  THERE ARE NO MORE", kAttrScratched);
        setfield(turn + 1, "  ENTRIES - GO BACK", kAttrScratched);
        cs.nextpage = p;
    }
}

// ---- The custom-method report -------------------------------------------------------

bool slotnamed(int k) { return methodstate.method.column[k][0] != 0; }
std::string nocolumnsnotice() {
    const std::string name = nameof(methodstate.method.name, kMethodNameBytes);
    return name.empty() ? std::string(kNoMethodChosen) : kNoColumnsNotice + name + kNoColumnsWhatToDo;
}
bool anyslotnamed() {
    for (int k = 0; k < kColumns; k++)
        if (slotnamed(k)) return true;
    return false;
}
std::string slotname(int k) { return nameof(methodstate.method.column[k], kColumnNameBytes); }

// The value cell of horse h in slot k.
std::string valuetext(int k, int h) {
    if (!slotnamed(k)) return "";
    const float v = evalcontext.stack[0][k][h];
    if (v == MISSING) return "????";
    if (v == EXCLUDED) return "SCR ";
    return cardformat("%3.2f", double(shown(v)));
}

std::string scorecell(int h) {
    const float s = engine::rated.race.score[h];
    if (s <= EXCLUDED || s >= 10.0f) return "????";
    if (engine::cardstate.odds[h] != 0) return cardformat("%d-1", int(engine::cardstate.odds[h]));
    return cardformat("%3.2f", double(shown(s)));
}

// The attribute of horse h's cell in slot k: 7 best in the slot, 4 when the
// best stands clear of the second by the highlight threshold, else the
// slot's colour.
uint8_t valueattr(int k, int h) {
    const EVALCONTEXT& ec = evalcontext;
    if (ec.columnrank[k][h] != 1) return ec.colour[k];
    const float threshold = methodstate.ivren;
    if (threshold > 0) {
        for (int j = 0; j < kHorses; j++) {
            if (ec.columnrank[k][j] != 2) continue;
            if (std::fabs(ec.stack[0][k][h] - ec.stack[0][k][j]) >= threshold) return kAttrClear;
            break;
        }
    }
    return kAttrBest;
}

std::string methodsortlabel(int column) {
    if (column >= 2 && column <= 9) return slotname(column - 2);
    if (column == 10) return "RANK";
    return "POST";
}

// Heading of the print file (and the slot names on the page).
void methodheading(bool printing, bool csv, const std::string& title, const std::string& distance,
                   const std::string& racetype) {
    const METHOD& m = methodstate.method;
    const float* weight = engine::tuning.profile.columnweight;
    for (int k = 0; k < kColumns && slotnamed(k); k++)
        setfield(kMfSlotNameFirst + k, slotname(k), m.nested[k] == 1 ? kAttrNestedName : kAttrNormal);
    if (!printing) return;
    if (!csv) engine::printtext(kMethodBanner);
    engine::printtext(cardformat("Custom Method: %s - %s\n", nameof(m.name, kMethodNameBytes).c_str(),
                             nameof(m.description, kMethodDescriptionBytes).c_str()));
    engine::printtext(title + "\n" + distance + "\n" + racetype + "\n\n");
    std::string line = csv ? "Weighting Factors," : "  Weighting Factors ";
    for (int k = 0; k < kColumns && slotnamed(k); k++)
        line += cardformat(csv ? "% 3d," : "% 3d    ", wholeof(weight[k]));
    line += csv ? "\nPP,Name," : "\nPP  Name            ";
    for (int k = 0; k < kColumns && slotnamed(k); k++) {
        const bool nested = m.nested[k] == 1;
        if (csv) line += cardformat(nested ? "*%s," : "%s,", slotname(k).c_str());
        else line += cardformat(nested ? "*%s " : " %s ", fixed(slotname(k), 5).c_str());
    }
    engine::printtext(line + "SCORE\n");
}

// The rows: the 8 starters of the page, or all 24 when printing.
int methodrows(bool printing, bool csv) {
    const store::RACEIMAGE& image = racestate.image;
    const engine::RATEDRACE& rr = engine::rated.race;
    const int page = engine::cardstate.page < 1 ? 1 : engine::cardstate.page;
    const int first = printing ? 0 : kRows * (page - 1);
    const int last = printing ? store::kSlots : kRows * page;
    int row = 0, lines = 0;
    for (int pos = first; pos < last && pos < store::kSlots; pos++) {
        const int h = rr.order[pos];
        if (h >= store::kSlots) continue;
        const store::ANIMAL& a = image.horse[h].animal;
        if (a.name[0] == 0) break;
        char program[5] = "    ";
        if (a.post == 0) std::memcpy(program, "SCR", 3);
        else std::memcpy(program, a.program, strnlen(a.program, 3));
        const std::string name(store::fieldtext(a.name));
        const std::string cell = std::string(program) + name;
        const int field = kMfRowFirst + kMfRowFields * (row % kRows);
        setfield(field, cell, stateattr(a));
        std::string line = csv ? cardformat("%s,%s,", std::string(store::fieldtext(a.program)).c_str(), name.c_str())
                               : fixed(cell, 20);
        for (int k = 0; k < kColumns; k++) {
            const std::string t = valuetext(k, h);
            setfield(field + 1 + k, t.empty() ? std::string(" ") : t, valueattr(k, h));
            if (!slotnamed(k)) continue;
            if (csv) line += (t == "????" ? std::string("-999") : t) + ",";
            else {
                // Six characters a value: a wider number is rounded to them, never cut.
                const float v = evalcontext.stack[0][k][h];
                const bool number = v != MISSING && v != EXCLUDED;
                line += (evalcontext.columnrank[k][h] == 1 ? "*" : " ") +
                        (number ? engine::fitvalue(v, kPrintedValue) : fixed(t, kPrintedValue));
            }
        }
        if (!csv) line += " ";
        const std::string s = scorecell(h);
        setfield(kMfScoreFirst + row % kRows, s, rr.rank[h] == 1.0f ? kAttrBest : kAttrNormal);
        if (printing) {
            engine::printtext(line + (csv ? (s == "????" ? std::string("-999") : s) : s) + "\n");
            lines++;
        }
        row++;
    }
    return lines;
}

// The workouts of each starter, up to n of them, below the tip sheet.
void workoutlines(int n) {
    if (n > kWorkoutLimit) n = kWorkoutLimit;
    const store::RACEIMAGE& image = racestate.image;
    for (int h = 0; h < store::kSlots; h++) {
        const store::HORSEBLOCK& b = image.horse[h];
        if (!hashorse(b.animal)) continue;
        std::string line = std::string(store::fieldtext(b.animal.name)) + " ";
        int listed = 0;
        for (int s = 0; s < store::kOutingSlots && listed < n; s++) {
            const store::OUTINGSLOT& o = b.slot[s];
            if (o.wodate[0] == 0) continue;
            const std::string date(o.wodate, strnlen(o.wodate, sizeof o.wodate));
            if (date.size() < 8) continue;
            int16_t yards = o.wodistance;
            if (yards < 0) yards = int16_t(-yards);
            line += "*" + date.substr(4, 2) + "-" + date.substr(6, 2) + "-" + date.substr(0, 4) + " " +
                    std::string(o.wotrack, strnlen(o.wotrack, 3)) + " " +
                    fixed(std::string(o.wocondition, strnlen(o.wocondition, sizeof o.wocondition)), 2) +
                    cardformat(" %1.1ff", double(float(yards) * 3.0f / 660.0f)) +
                    cardformat(" ~%2.2f  ", double(shown(o.wotime)));
            listed++;
        }
        engine::printtext(line + "\n");
    }
}

void tallymethod() {
    const store::RACEIMAGE& image = racestate.image;
    engine::RATEDRACE& rr = engine::rated.race;
    engine::RATEDSTATE& rs = engine::rated;
    EVALCONTEXT& ec = evalcontext;
    for (int h = 0; h < kHorses; h++) {
        const float r = rr.rank[h];
        rs.rankbyte[h] = r >= 0 && r <= 255 ? uint8_t(r) : 0;
    }
    int n = 0;
    for (int h = 0; h < kHorses; h++)
        if (engine::finishposition(h) != 0) n++;
    if (engine::meetsculling(0) == 1) {
        engine::tuning.qualifying++;
        // Every finisher is tallied against the same ranks: they are made once.
        if (n > 0) {
            for (int c = 0; c < kColumns; c++) engine::rankslots(ec.factor[c], rs.factorrank[c], n);
            engine::rankslots(rr.rank, rs.rankbyte, n);
        }
        for (int k = 0; k < n; k++) {
            for (int c = 0; c < kColumns; c++)
                engine::tallyrank(image, rs.factorrank[c], rs.columntally[c], k, n);
            engine::tallyrank(image, rs.rankbyte, rs.ranktally, k, n);
            if (image.trailer.finish[k] == 1) engine::tuning.winners[k] += 1;
        }
    }
    engine::countratedrace();
}

} // namespace

// ---- Scores ---------------------------------------------------------------------------

void scoremethod() {
    engine::RATEDRACE& rr = engine::rated.race;
    EVALCONTEXT& ec = evalcontext;
    const METHOD& m = methodstate.method;
    const float* weight = engine::tuning.profile.columnweight;
    for (int h = 0; h < kHorses; h++) {
        if (racestate.image.horse[h].animal.name[0] == 0 ||
            racestate.image.horse[h].animal.state == engine::kHorseScratched) {
            rr.excluded[h] = 1;
            for (int k = 0; k < kColumns; k++) ec.stack[0][k][h] = EXCLUDED;
            rr.score[h] = 10;
            continue;
        }
        float s = 0, w = 0;
        for (int k = 0; k < kColumns; k++) {
            const float v = ec.factor[k][h];
            if (m.column[k][0] != 0 && weight[k] > 0 && v >= 0 && v <= 100) {
                s += weight[k] * v;
                w += weight[k];
            }
        }
        rr.score[h] = w > 0 ? s / w / 10 : 10;
    }
    for (int h = 0; h < kHorses; h++) {
        if (rr.excluded[h]) {
            rr.rank[h] = 24;
            continue;
        }
        int lower = 0;
        for (int j = 0; j < kHorses; j++)
            if (!rr.excluded[j] && rr.score[j] < rr.score[h]) lower++;
        rr.rank[h] = float(1 + lower);
    }
    engine::breakties(rr.rank);
    for (int k = 0; k < kColumns; k++)
        std::memcpy(engine::rated.customcolumns[k], ec.stack[0][k], sizeof engine::rated.customcolumns[k]);
}

// ---- The custom-method report ----------------------------------------------------------

void splitheading(std::string_view line, size_t width, std::string& first, std::string& rest) {
    auto trimright = [](std::string_view t) {
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        return t;
    };
    if (trimright(line).size() <= width) {
        first = std::string(line);
        rest.clear();
        return;
    }
    line = trimright(line);
    // A cut at position p keeps line[0, p) on the first line.
    size_t cut = line.rfind("  ", width);
    if (cut == std::string_view::npos || trimright(line.substr(0, cut)).empty()) cut = line.rfind(' ', width);
    if (cut == std::string_view::npos || trimright(line.substr(0, cut)).empty()) cut = width;
    first = std::string(trimright(line.substr(0, cut)));
    std::string_view after = line.substr(cut);
    while (!after.empty() && after.front() == ' ') after.remove_prefix(1);
    rest = std::string(after);
}

void methodreport(std::string_view form) {
    engine::RATEDRACE& rr = engine::rated.race;
    EVALCONTEXT& ec = evalcontext;
    const bool quiet = engine::tuning.batchrating != 0;
    loadcolumns();
    const int racenumber = reportracenumber();
    reportstate.reportrace = int16_t(racenumber);
    if (quiet) {
        if (!anyslotnamed()) methodnotice(nocolumnsnotice());
        std::memset(rr.excluded, 0, sizeof rr.excluded);
        evalmethod();
        scoremethod();
        tallymethod();
        return;
    }
    const bool fileopen = engine::displays.printfile != nullptr;
    const bool printing = printingthis(racenumber);
    const bool csv = engine::displays.exportformat == kCsvExportFormat;
    reportstate.fields = REPORTFIELDS{};
    if (!fileopen || platform::batchflag) showpage(kMethodPage);

    engine::setracecontext();
    rr = engine::RATEDRACE{};
    std::memset(ec.stack, 0, sizeof ec.stack);
    std::memset(engine::cardstate.odds, 0, sizeof engine::cardstate.odds);
    engine::raceprofile(racestate.image.header);
    // The race figured as the standard card figures it before its heading
    // (with the ratings conversion on, the outings against today's track):
    // the pre-race rating, the field's class level, is one of those figures,
    // and the race as loaded has none yet. Each column applies its filter
    // again from the race as loaded.
    engine::applyppfilter(engine::ppstate.current);

    std::string title, distance, racetype;
    engine::raceheadings(title, distance, racetype, false, true);
    setfield(kMfTitle, title, kAttrNormal);
    setfield(kMfTitle + 1, distance, kAttrNormal);
    // Line 3 holds the age and sex words, the longest of which leave the
    // purse and ratings past the screen's edge: the rest goes on a fourth
    // line. The print file keeps the line whole.
    std::string racetypefirst, racetypemore;
    splitheading(racetype, kMfRaceTypeWidth, racetypefirst, racetypemore);
    setfield(kMfTitle + 2, racetypefirst, kAttrNormal);
    setfield(kMfRaceTypeMore, racetypemore, kAttrNormal);
    methodheading(printing, csv, title, distance, racetype);
    if (engine::tuning.profile.sortcolumn != 0) engine::cardstate.sortcolumn = engine::tuning.profile.sortcolumn;

    evalmethod();
    scoremethod();
    engine::fairodds(rr.score, engine::cardstate.odds);
    const int16_t sort = engine::cardstate.sortcolumn;
    const uint8_t direction = sort >= 2 && sort <= 9 ? ec.direction[sort - 2] : 0;
    engine::orderbycolumn(rr.order, sort, direction);

    const int lines = methodrows(printing, csv);
    if (printing && !csv)
        engine::printtext(cardformat("The number of past races used is %d\n", int(reportstate.racelimit)));
    const float* weight = engine::tuning.profile.columnweight;
    for (int k = 0; k < kColumns; k++)
        setfield(kMfWeightFirst + k, weight[k] > 0 && slotnamed(k) ? cardformat("%1.2f", double(shown(weight[k]))) : " ",
                 kAttrNormal);
    const int meets = engine::meetsculling(0);
    const std::string description = nameof(methodstate.method.description, kMethodDescriptionBytes);
    // A method without columns rates nothing: its horses would be listed
    // in post-position order as if that were its pick.
    const bool rated = anyslotnamed();
    if (printing && !csv) {
        if (meets == 1 && (!platform::batchflag || engine::cardstate.printculling))
            engine::printtext("********  THIS RACE MEETS MY CULLING REQUIREMENTS *********\n");
        if (rated) {
            engine::printtext(cardformat("MY TIP SHEET PREDICTIONS (USING %s):", description.c_str()));
            engine::printtext("\nPGM    HORSE            ODDS       JOCKEY            TRAINER            OOF\n");
        } else {
            engine::printtext(std::string(kNoColumnsTipSheet) + "\n");
        }
    }
    if (rated) {
        tipsheet(printing, csv, kMfTipFirst, kMfTipColumnFirst, false, kMethodTips);
    } else {
        std::memset(rr.pickfinish, 0, sizeof rr.pickfinish);
        // Said on the plain report; the builder's pages over it say what to do.
        if (methodstate.builderscreen.empty()) methodnotice(nocolumnsnotice());
    }

    char bestrun[engine::kResultLineBytes + 1] = {};
    std::memcpy(bestrun, engine::tuning.profile.resultline[engine::resultslot(methodstate.METHODTYPE)],
                engine::kResultLineBytes);
    setfield(kMfDescription, description, kAttrNormal);
    setfield(kMfName, nameof(methodstate.method.name, kMethodNameBytes), kAttrNormal);
    if (printing && !csv) engine::printtext(std::string("Method Success - ") + bestrun + "\n\n");
    pageturn(kMfPageTurn);
    setfield(kMfSortLabel, methodsortlabel(sort), kAttrNormal);
    setfield(kMfBestRun, bestrun, kAttrNormal);
    if (printing && !csv && methodstate.printworkouts > 0) workoutlines(methodstate.printworkouts);
    if (printing && csv) {
        // heading (6 lines with the blank one and the weights) and the rows
        for (int l = 7 + lines; l < kCsvRaceLines; l++) engine::printtext("\n");
    }
    reportstate.fields.count = kMethodFields;
    if (engine::displays.printrace == engine::kPrintNone || !fileopen || platform::batchflag) {
        drawreport(kMethodFields);
        reportstate.textfields = countpagefields();
    }
    showcallerform(form);
}

int runmethod(std::string_view form) {
    engine::RACESTATE& rs = racestate;
    methodstate.METHODTYPE = kMethodFile;
    screen::winshell.screenkind = kScreenMethod;
    reportstate.racelimit = engine::ppstate.current.option[engine::kPpMaxRaces];
    engine::ppstate.maxraces = reportstate.racelimit;
    if (engine::loadrace(1) != 1) {
        if (engine::displays.printfile) return -1;
        // Race 1 of the card in its place; when that is missing too the
        // selection stays as it was.
        const int16_t asked = rs.racenumber;
        rs.racenumber = 1;
        if (engine::loadrace(1) != 1) {
            rs.racenumber = asked;
            return -1;
        }
    }
    if (engine::loadrace(2) != 1) return -1;
    engine::applytotescratches();
    methodreport(form);
    engine::DISPLAYSTATE& d = engine::displays;
    if (d.printsingle && d.printrace != engine::kPrintNone && d.printrace != engine::kPrintWholeCard &&
        !d.printtabs) {
        d.printrace = engine::kPrintNone;
        d.printsingle = 0;
        // A print that could not be written is said, and no editor opens
        // on the last whole file (an older print).
        const bool printed = engine::finishprintfile();
        if (engine::loadrace(1) == 1 && engine::loadrace(2) == 1) {
            engine::applytotescratches();
            methodreport(form);
        }
        if (printed) openeditor();
    }
    return 0;
}

// ---- The column report --------------------------------------------------------------

namespace {

// A single column's scores (the column's values under its first weight, in
// tenths) and ranks with ties broken; a horse not running is excluded, and
// its place in `level`, when given, marked EXCLUDED.
void scoresinglecolumn(float* level) {
    engine::RATEDRACE& rr = engine::rated.race;
    const EVALCONTEXT& ec = evalcontext;
    const float weight = engine::tuning.profile.columnweight[0];
    for (int h = 0; h < kHorses; h++) {
        rr.score[h] = MISSING;
        if (notrunning(h)) {
            rr.excluded[h] = 1;
            if (level) level[h] = EXCLUDED;
            continue;
        }
        if (weight > 0) rr.score[h] = weight * ec.factor[0][h] / weight / 10;
    }
    for (int h = 0; h < kHorses; h++) {
        rr.rank[h] = 0;
        if (rr.excluded[h]) continue;
        int lower = 0;
        for (int j = 0; j < kHorses; j++)
            if (!rr.excluded[j] && rr.score[j] < rr.score[h]) lower++;
        rr.rank[h] = float(1 + lower);
    }
    engine::breakties(rr.rank);
}

} // namespace

int columnquiet() {
    store::RACEIMAGE& image = racestate.image;
    engine::RATEDRACE& rr = engine::rated.race;
    EVALCONTEXT& ec = evalcontext;
    engine::raceprofile(image.header);
    std::memset(rr.excluded, 0, sizeof rr.excluded);
    engine::PPFILTER global;
    filtercontext(1, global);
    evalcolumn(methodstate.builderimage, 0, true);
    rankcolumn(ec.factor[0], ec.columnrank[0]);
    filtercontext(2, global);
    scoresinglecolumn(nullptr);
    for (int h = 0; h < kHorses; h++)
        engine::rated.rankbyte[h] = rr.rank[h] >= 0 && rr.rank[h] <= 255 ? uint8_t(rr.rank[h]) : 0;
    int n = 0;
    for (int h = 0; h < kHorses; h++)
        if (engine::finishposition(h) != 0) n++;
    if (n > 0) {
        engine::rankslots(ec.factor[0], engine::rated.factorrank[0], n);
        engine::rankslots(rr.rank, engine::rated.rankbyte, n);
    }
    for (int k = 0; k < n; k++) {
        engine::tallyrank(image, engine::rated.factorrank[0], engine::rated.columntally[0], k, n);
        engine::tallyrank(image, engine::rated.rankbyte, engine::rated.ranktally, k, n);
        if (image.trailer.finish[k] == 1) engine::tuning.winners[k] += 1;
    }
    return engine::countratedrace();
}

int columnreport(std::string_view form) {
    if (engine::tuning.batchrating) return columnquiet();
    store::RACEIMAGE& image = racestate.image;
    engine::RATEDRACE& rr = engine::rated.race;
    EVALCONTEXT& ec = evalcontext;
    const int racenumber = reportracenumber();
    reportstate.reportrace = int16_t(racenumber);
    const bool printing = printingthis(racenumber);
    reportstate.fields = REPORTFIELDS{};
    showpage(kColumnPage);
    engine::setracecontext();
    engine::raceprofile(image.header);
    engine::takesnapshot();

    // The heading's pre-race rating is the field's class level of the race
    // figured as the card figures it (with the ratings conversion on,
    // against today's track), which the race as loaded lacks. The steps
    // read the outings as they stand: the race is put back after.
    std::string title, distance, racetype;
    if (racestate.csr != 0) engine::racefigures();
    engine::raceheadings(title, distance, racetype, true);
    if (racestate.csr != 0) engine::restoresnapshot();
    {
        // The column page's title line: the race key, the race and the card's races.
        store::RACEKEYPARTS parts;
        store::splitracekey(store::fieldtext(image.header.key), parts);
        title = cardformat("%s RACE %d OF %d", std::string(store::fieldtext(image.header.key)).c_str(),
                       parts.racenumber, int(racestate.lastrace));
    }
    setfield(kCfTitle, title, kAttrNormal);
    setfield(kCfTitle + 1, distance, kAttrNormal);
    setfield(kCfTitle + 2, racetype, kAttrNormal);
    if (printing) {
        engine::printtext(kMethodBanner);
        engine::printtext(title + "\n" + distance + "\n" + racetype + "\n\n");
        engine::printtext(std::string("PP  Name            ") + cardformat("%s  ", cardformat("%d     ", 1).c_str()) +
                          "SCORE\n");
    }

    // The steps read the outings as they stand: no global filter first.
    std::memset(rr.excluded, 0, sizeof rr.excluded);
    evalcolumn(methodstate.builderimage, 0, false);
    const uint8_t colour = ec.stacktop == 1 ? kAttrBest : kColourStacked;
    if (ec.stacktop > 0) ec.stacktop--;
    float* level = stacklevel(ec.stacktop, 0);
    scoresinglecolumn(level);
    const float weight = engine::tuning.profile.columnweight[0];

    // The rows, in entry order.
    const int page = engine::cardstate.page < 1 ? 1 : engine::cardstate.page;
    const int first = printing ? 0 : kRows * (page - 1);
    const int last = printing ? store::kSlots : kRows * page;
    int row = 0;
    for (int h = first; h < last && h < store::kSlots; h++) {
        const store::ANIMAL& a = image.horse[h].animal;
        if (!hashorse(a)) continue;
        const float v = level[h];
        const std::string value = v == MISSING ? "????" : v == EXCLUDED ? "SCR " : cardformat("%3.2f", double(shown(v)));
        const float s = rr.score[h];
        const std::string score = s <= EXCLUDED || s == 100.0f ? "????" : cardformat("%3.2f", double(shown(s)));
        char program[5] = "    ";
        std::memcpy(program, a.program, strnlen(a.program, 3));
        const std::string name(store::fieldtext(a.name));
        const uint8_t attr = a.state != 0 ? kAttrScratched : kAttrNormal;
        const int field = kCfRowFirst + kCfRowFields * (row % kRows);
        setfield(field, std::string(program) + name, attr);
        setfield(field + 1, value, a.state != 0 ? kAttrScratched : colour);
        setfield(field + 2, score, rr.rank[h] == 1.0f ? kAttrBest : attr);
        if (printing)
            engine::printtext(fixed(std::string(program) + name, 20) + (weight != 0 ? "*" : " ") + value + " " +
                              score + "\n");
        row++;
    }
    setfield(kCfWeight, weight != 0 ? cardformat("%1.2f", double(shown(weight))) : " ", kAttrNormal);
    if (printing) {
        if (engine::meetsculling(0) == 1 && !platform::batchflag)
            engine::printtext("********  THIS RACE MEETS MY CULLING REQUIREMENTS *********\n");
        engine::printtext("MY TIP SHEET PREDICTIONS:");
        engine::printtext("\nPGM    HORSE            ODDS       JOCKEY            TRAINER            OOF\n");
    }
    tipsheet(printing, false, kCfTipFirst, kCfTipColumnFirst, true, kColumnTips);
    if (printing && engine::displays.printrace == engine::kPrintWholeCard) engine::printtext("\n\n");
    reportstate.fields.count = kColumnFields;
    drawreport(kColumnFields);
    const bool oneprint = engine::displays.printfile != nullptr &&
                          engine::displays.printrace != engine::kPrintNone &&
                          engine::displays.printrace != engine::kPrintWholeCard;
    if (!oneprint) reportstate.textfields = countpagefields();
    return showcallerform(form);
}

int runcolumn(std::string_view form) {
    engine::RACESTATE& rs = racestate;
    screen::winshell.screenkind = kScreenColumn;
    methodstate.METHODTYPE = kMethodColumn;
    auto rate = [&] {
        engine::PPFILTER kept;
        filtercontext(1, kept);
        columnreport(form);
        filtercontext(2, kept);
    };
    if (engine::loadrace(0) == 1) {
        if (engine::loadrace(2) != 1) return -1;
        rate();
        engine::DISPLAYSTATE& d = engine::displays;
        if (d.printfile && d.printrace != engine::kPrintNone && d.printrace != engine::kPrintWholeCard &&
            !d.printtabs) {
            d.printrace = engine::kPrintNone;
            d.printsingle = 0;
            const bool printed = engine::finishprintfile();  // a failure is said
            rate();
            if (printed) openeditor();
        }
        return 0;
    }
    if (engine::displays.printfile) return -1;
    const int16_t asked = rs.racenumber;
    rs.racenumber = 1;
    if (engine::loadrace(0) != 1) {
        rs.racenumber = asked;
        return -1;
    }
    if (engine::loadrace(2) != 1) return -1;
    rate();
    return 0;
}

// ---- The rating dispatch --------------------------------------------------------------

int raterace(std::string_view form) {
    const int16_t kind = methodstate.METHODTYPE;
    if (engine::tuning.batchrating) {
        if (kind == kMethodColumn) columnquiet();
        else if (kind == kMethodFile) methodreport(form);
        else engine::standardcard();
        return 0;
    }
    switch (kind) {
    case kMethodFile: return runmethod(form.empty() ? std::string_view(methodstate.builderscreen) : form);
    case kMethodColumn: return runcolumn(form);
    default: return engine::runstandard(engine::racestate.racekey, 0);
    }
}

} // namespace builder

