// Method evaluation: stepped columns, nested methods and column ranks.

#include "builder/evaluate.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builder/language.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "engine/tuningiface.h"
#include "platform/runmode.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/text.h"
#include "screen/winshell.h"

namespace builder {
namespace {

using engine::racestate;

// Reads a fixed-size name field that may lack a NUL.
std::string nameof(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// An ASCII case-insensitive comparison; the uint8_t cast keeps toupper away from negative values.
bool samename(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
    return true;
}

// The methods being evaluated, outermost first, and the refusals already
// told on the status line during this evaluation.
struct NESTING {
    std::vector<std::string> chain;
    std::vector<std::string> told;
};
NESTING nesting;

void tell(const std::string& line) {
    for (const std::string& t : nesting.told)
        if (t == line) return;
    nesting.told.push_back(line);
    // Printed at row 0, column 0 in the error colour.
    screen::printat(line.c_str(), 0, 0, screen::kErrorColour);
}

// Why a nested method may not be evaluated; "" when it may.
std::string refusal(const std::string& name) {
    // Self-nesting is checked before depth. Because the outermost method is on the chain, a method
    // that names itself as a column is refused at once.
    for (const std::string& m : nesting.chain)
        if (samename(m, name)) return "METHOD " + name + " CONTAINS ITSELF - NOT RATED";
    if (int(nesting.chain.size()) > kNestingLimit)
        return "METHOD " + name + " IS NESTED TOO DEEP - NOT RATED";
    return "";
}

// Column c of every horse excluded: what a refused nested method leaves.
void excludecolumn(int c) {
    EVALCONTEXT& ec = evalcontext;
    for (int h = 0; h < kHorses; h++) {
        ec.factor[c][h] = EXCLUDED;
        ec.stack[0][c][h] = EXCLUDED;
    }
    ec.colour[c] = kColourSingle;
    ec.direction[c] = 0;
    // With every factor EXCLUDED, each running horse gets rank n + 1.
    rankcolumn(ec.factor[c], ec.columnrank[c]);
}

void evalnested(int c);

void evalcolumns() {
    EVALCONTEXT& ec = evalcontext;
    METHODSTATE& ms = methodstate;
    // The global past-performance filter is saved before each column and restored after it, so a
    // column's step filters cannot reach the next column.
    for (int c = 0; c < kColumns; c++) {
        engine::PPFILTER global;
        filtercontext(1, global);
        if (ms.method.nested[c] == 1) {
            evalnested(c);
        } else if (ms.method.column[c][0] != 0) {
            evalcolumn(ms.evaluation[c], c, true);
            rankcolumn(ec.factor[c], ec.columnrank[c]);
        } else {
            std::memset(ec.columnrank[c], 0, sizeof ec.columnrank[c]);
        }
        filtercontext(2, global);
    }
}

} // namespace

bool watchedrating() { return engine::tuning.batchrating == 0 && !platform::waitsreturnatonce(); }

// While rating unwatched, each text is kept only once, and the list is cleared only by a watched
// loadcolumns; so across a batch each notice shows once. Watched, it shows every time.
void methodnotice(const std::string& text) {
    std::vector<std::string>& told = methodstate.toldunwatched;
    if (!watchedrating()) {
        for (const std::string& t : told)
            if (t == text) return;
        told.push_back(text);
    }
    screen::keepnotice(text, screen::kColourError);
}

void loadcolumns() {
    METHODSTATE& ms = methodstate;
    if (watchedrating()) ms.toldunwatched.clear();
    ms.toldfields.clear();
    // Stops at the first column with an empty name. Nested columns stay zeroed here and are read
    // by evalnested instead.
    for (int k = 0; k < kColumns && ms.method.column[k][0] != 0; k++) {
        std::memset(&ms.evaluation[k], 0, sizeof ms.evaluation[k]);
        if (ms.method.nested[k] == 1) continue;
        const std::string name = nameof(ms.method.column[k], kColumnNameBytes);
        // Only a whole column is rated: a cut or empty file is as a missing one.
        const int read = readcolumn(name, ms.evaluation[k]);
        if (read == int(sizeof ms.evaluation[k])) continue;
        std::memset(&ms.evaluation[k], 0, sizeof ms.evaluation[k]);
        // Kept over the page drawn next, where the column's cells show "????".
        methodnotice(std::string(read < 0 ? kColumnFileMissing : kColumnFileCut) + name + ".COL");
    }
}

namespace {

// On success it saves the outer context to the heap, installs the inner method and its columns,
// clears the evaluation arrays, and evaluates the inner columns with the name on the chain. It
// then writes the composite into column c of the saved context and restores that context. Tuning
// mode is off for the inner run and restored afterwards.
void evalnested(int c) {
    EVALCONTEXT& ec = evalcontext;
    METHODSTATE& ms = methodstate;
    engine::RATEDRACE& rr = engine::rated.race;
    const std::string name = nameof(ms.method.column[c], kColumnNameBytes);
    METHOD inner{};
    std::string why = refusal(name);
    if (why.empty() && readmethod(name, inner) != int(sizeof inner)) why = "METHOD " + name + " CANNOT BE READ - NOT RATED";
    if (!why.empty()) {
        tell(why);
        excludecolumn(c);
        return;
    }
    ec.colour[c] = kColourSingle;
    auto saved = std::make_unique<METHODCONTEXT>();
    methodcontext(1, *saved);
    ms.method = inner;
    loadcolumns();
    const uint8_t tunemode = engine::tuning.tunemode;
    engine::tuning.tunemode = 0;
    std::memset(rr.excluded, 0, sizeof rr.excluded);
    std::memset(ec.columnrank, 0, sizeof ec.columnrank);
    std::memset(ec.factor, 0, sizeof ec.factor);
    std::memset(ec.stack, 0, sizeof ec.stack);
    std::memset(ec.colour, 0, sizeof ec.colour);
    engine::raceprofile(racestate.image.header);
    engine::ppstate.workouts = 0;
    nesting.chain.push_back(name);
    evalcolumns();
    nesting.chain.pop_back();

    // The composite of the nested method's columns under its own weights.
    const float* weight = engine::tuning.profile.columnweight;
    std::memset(rr.excluded, 0, sizeof rr.excluded);
    for (int h = 0; h < kHorses; h++) {
        float s = 0, w = 0;
        if (notrunning(h)) {
            rr.excluded[h] = 1;
            saved->stack[0][c][h] = EXCLUDED;
        } else {
            for (int k = 0; k < kColumns; k++) {
                const float v = ec.factor[k][h];
                if (weight[k] > 0 && inner.column[k][0] != 0 && v >= 0 && v <= 100) {
                    s += weight[k] * v;
                    w += weight[k];
                }
            }
        }
        // No usable column leaves the horse excluded in both the factor and the stack.
        if (w <= 0) {
            saved->factor[c][h] = EXCLUDED;
            saved->stack[0][c][h] = EXCLUDED;
            continue;
        }
        const float composite = s / w;
        // A composite of exactly 100 is excluded from the factor, while the stack shows MISSING.
        if (composite == 100.0f) {
            saved->factor[c][h] = EXCLUDED;
            saved->stack[0][c][h] = MISSING;
        } else {
            saved->factor[c][h] = composite;
            saved->stack[0][c][h] = 100.0f - composite;
        }
    }
    if (rankcolumn(saved->factor[c], saved->columnrank[c]) > 0) saved->direction[c] = 0;
    methodcontext(2, *saved);
    // Run again after the restore so the race profile follows the outer method once more.
    engine::raceprofile(racestate.image.header);
    engine::tuning.tunemode = tunemode;
}

} // namespace

bool notrunning(int h) {
    const store::ANIMAL& a = racestate.image.horse[h].animal;
    // A slot is not running when it has no name, or when it has no program number once the race
    // has a final time.
    return a.name[0] == 0 || (a.program[0] == 0 && racestate.image.trailer.finaltime > 0.0f);
}

// Mode 1 copies into `saved`, mode 2 copies back from it; any other mode does nothing.
void methodcontext(int mode, METHODCONTEXT& saved) {
    EVALCONTEXT& ec = evalcontext;
    METHODSTATE& ms = methodstate;
    if (mode == 1) {
        saved.method = ms.method;
        std::memcpy(saved.images, ms.evaluation, sizeof saved.images);
        std::memcpy(saved.factor, ec.factor, sizeof saved.factor);
        std::memcpy(saved.columnrank, ec.columnrank, sizeof saved.columnrank);
        std::memcpy(saved.stack, ec.stack, sizeof saved.stack);
        std::memcpy(saved.direction, ec.direction, sizeof saved.direction);
        std::memcpy(saved.colour, ec.colour, sizeof saved.colour);
    } else if (mode == 2) {
        ms.method = saved.method;
        std::memcpy(ms.evaluation, saved.images, sizeof saved.images);
        std::memcpy(ec.factor, saved.factor, sizeof saved.factor);
        std::memcpy(ec.columnrank, saved.columnrank, sizeof saved.columnrank);
        std::memcpy(ec.stack, saved.stack, sizeof saved.stack);
        std::memcpy(ec.direction, saved.direction, sizeof saved.direction);
        std::memcpy(ec.colour, saved.colour, sizeof saved.colour);
    }
}

void filtercontext(int mode, engine::PPFILTER& saved) {
    if (mode == 1) saved = engine::ppstate.current;
    else if (mode == 2) engine::ppstate.current = saved;
}

void evalcolumn(COLUMN& column, int c, bool globalfilter) {
    EVALCONTEXT& ec = evalcontext;
    if (globalfilter) engine::applyppfilter(engine::ppstate.current);
    // Each column starts at the bottom level; the steps move stacktop through rpnstep.
    ec.stacktop = 0;
    int steps = 0;
    for (int s = 0; s < kColumnSteps; s++) {
        const std::string_view text(column.step[s], strnlen(column.step[s], kStepBytes));
        // The steps end at the first empty one.
        if (text.empty()) break;
        if (column.stepfilter[s] != 0) {
            // Workouts are let in only for a filtered step whose text mentions OUTING_WO.
            engine::ppstate.workouts = text.find("OUTING_WO") != std::string_view::npos ? 1 : 0;
            engine::applyppfilter(column.filter[s]);
        }
        float* result = stacklevel(ec.stacktop, c);
        // At level 0 the step reads and writes the same level.
        float* previous = ec.stacktop == 0 ? result : stacklevel(ec.stacktop - 1, c);
        evalstep(text, c, previous, result);
        steps++;
    }
    if (steps == 0) {
        for (int h = 0; h < kHorses; h++) {
            ec.factor[c][h] = 100.0f;
            ec.stack[0][c][h] = MISSING;
        }
    }
    // Single only when the steps left stacktop at 1; an empty column (stacktop 0) counts as
    // stacked.
    ec.colour[c] = ec.stacktop == 1 ? kColourSingle : kColourStacked;
    ec.direction[c] = ec.lowisbest;
}

int rankcolumn(const float* factor, uint8_t* ranks) {
    int n = 0;
    while (n < kHorses && !notrunning(n)) n++;
    std::memset(ranks, 0, kHorses);
    for (int h = 0; h < n; h++) {
        const float v = factor[h];
        if (v == MISSING) ranks[h] = uint8_t(n);
        else if (v == EXCLUDED) ranks[h] = uint8_t(n + 1);
        else {
            int lower = 0;
            for (int j = 0; j < n; j++)
                if (factor[j] > EXCLUDED && factor[j] < v) lower++;
            ranks[h] = uint8_t(1 + lower);
        }
    }
    return n;
}

void evalmethod() {
    // An empty chain marks the top-level call; nested calls reach evalcolumns through evalnested
    // instead.
    const bool outermost = nesting.chain.empty();
    if (outermost) {
        nesting.told.clear();
        nesting.chain.push_back(nameof(methodstate.method.name, kMethodNameBytes));
    }
    evalcolumns();
    if (outermost) nesting.chain.clear();
}

} // namespace builder
