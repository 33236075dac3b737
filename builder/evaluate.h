// A custom method evaluated on the current race image: for each of the eight
// columns of the method buffer its 24 factor values (0..100, lower is
// better), its ranks, its direction and the colour reports show it in.
//
// A column is either a column image of steps (methodstate.evaluation[c]),
// run step by step under the global past-performance filter and the steps'
// own filters, or a nested method (nested flag 1), evaluated with its own
// columns, track profile and weights and reduced to one composite value per
// horse. A nested evaluation borrows the process-wide arrays and gives them
// back through a saved context (METHODCONTEXT), so the outer method's other
// columns come out unchanged.
//
// A nested method is refused, not evaluated, when it is already being
// evaluated further out (a cycle), when it lies more than kNestingLimit
// levels deep, or when its file cannot be read whole: its column is EXCLUDED
// for every horse and the status line says so. A column file that cannot be
// read whole (missing, cut or empty) gives the slot a zeroed image: it rates
// as a column without steps, every horse at factor value 100 with raw value
// MISSING (its cells show "????"), and the status line names the file
// (kColumnFileMissing, kColumnFileCut).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "builder/evalcontext.h"
#include "builder/method.h"
#include "engine/ppfilter.h"

namespace builder {

constexpr int kNestingLimit = 8;  // nested methods below the method in force

// Said when a slot's column file cannot be read, followed by its name and
// ".COL".
constexpr const char* kColumnFileMissing = "COLUMN FILE NOT FOUND...ITS CELLS SHOW ????: columns\\C_";
// The same for a column file that is there but not whole (cut or empty).
constexpr const char* kColumnFileCut = "COLUMN FILE NOT WHOLE...ITS CELLS SHOW ????: columns\\C_";

// Attributes reports show a column in: 3 (white) when the column's last step
// left one level on the stack (and for a nested method), 5 (green) otherwise.
// The report pages are navy, on which a darker colour (maroon, 12) cannot be
// read; green stands apart from the white, yellow (best), red (clear best)
// and silver (scratched) cells beside it.
constexpr uint8_t kColourSingle = 3, kColourStacked = 5;

// The saved context of a nested evaluation, in the order it is kept.
struct METHODCONTEXT {
    METHOD method;
    COLUMN images[kColumns];
    float factor[kColumns][kHorses];
    uint8_t columnrank[kColumns][kHorses];
    float stack[kStackLevels][kColumns][kHorses];
    uint8_t direction[kColumns];
    uint8_t colour[kColumns];
};

// Mode 1 copies the method buffer, the column images, the factor values, the
// column ranks, the stack, the directions and the colours into `saved`; mode
// 2 copies them back.
void methodcontext(int mode, METHODCONTEXT& saved);
// Mode 1 copies the global past-performance filter into `saved`, mode 2 back.
void filtercontext(int mode, engine::PPFILTER& saved);

// Whether a user watches the race being rated: no batch of stored races is
// rated (a back-test, a tune: engine::tuning.batchrating) and waits do not
// return at once.
bool watchedrating();

// Says what is wrong with the method rated (a column file missing, no
// column at all) as a kept notice: each time a race is rated with a user
// watching; otherwise once, not once per race (in a run without a window
// it is logged), until a race is next rated with a user watching.
void methodnotice(const std::string& text);

// Said when a field the method names cannot be read through the field
// catalogues (one cut short, or a name none holds), followed by the name.
constexpr const char* kFieldNotCatalogued = "FIELD NOT IN THE FIELD CATALOGUES...ITS CELLS SHOW ????: ";
// Said when a field catalogue ends inside an entry, followed by its name.
constexpr const char* kCatalogueCut = "FIELD CATALOGUE CUT SHORT...FIELDS PAST ITS END SHOW ????: ";

// Reads the columns of the method in the buffer into the column images: a
// nested slot gets a zeroed image, and so does a column whose file cannot
// be read (it then rates as a column without steps, and methodnotice names
// the file). Called first whenever a race is rated by the method.
void loadcolumns();

// Evaluates columns 0..7 of the method buffer on the current race. The
// caller has loaded the race with its snapshot, the column images of the
// columns that are not nested, and the method's weights.
void evalmethod();

// Runs the steps of a column image as column c: the stack top goes to 0, the
// global filter is applied first when `globalfilter` is set, a step whose
// filter flag is set applies its own filter for itself and the steps after
// it. A column without steps leaves every horse at factor value 100 and raw
// value MISSING. Leaves the colour and direction of column c set.
void evalcolumn(COLUMN& column, int c, bool globalfilter);

// Column ranks from 24 factor values: n = the horse slots before the first
// that is empty or whose horse did not run; a horse below n ranks n when
// MISSING, n + 1 when EXCLUDED, otherwise 1 + the horses below n whose value
// lies above EXCLUDED and below its own (ties share); slots from n on get 0.
// Returns n.
int rankcolumn(const float* factor, uint8_t* ranks);

// The horse in slot h is absent (an empty name) or did not run (no program
// number in a race with a result).
bool notrunning(int h);

} // namespace builder
