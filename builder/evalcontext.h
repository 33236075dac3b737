// The state of the method language while it rates a race: the stack of each
// column, the column factor values, the memory register, the IF condition of
// the step being evaluated and the outing window. One process-wide instance;
// the method and column evaluators set the stack top to 0 before a column's
// first step and nothing else clears it (levels keep old values until a step
// writes them; the memory register and the chosen outings survive steps,
// columns and races).
//
// Tests reset it by assigning a fresh instance (see resetevalcontext()).
//
// Values are f32. The sentinels `MISSING` (-999) and `EXCLUDED` (-998) are
// tested by exact equality; factor values run 0..100, lower is better, and
// rescaling gives 100 to MISSING, EXCLUDED and 999.
#pragma once

#include <cstdint>
#include <string_view>

#include "builder/method.h"
#include "store/records.h"

namespace builder {

constexpr int kColumns = 8;            // columns of a method
constexpr int kHorses = store::kSlots; // horse slots of a race (24)
constexpr int kStackLevels = 20;       // levels of each column's stack
constexpr int kTopLevel = kStackLevels - 1;
constexpr int kStepTextBytes = 100;    // a step text: at most 99 characters and a NUL
constexpr int kOutingLimit = store::kOutingSlots;  // outing slots a window may walk (200)

// The stack operations, in the order they are matched.
enum class rpnop : uint8_t {
    none, ADD, SUB, MUL, DIV, SQT, ENT, NHI, NLO, SWT, RHI, RLO, ABS, MEM, RCL
};
constexpr int kOperations = 14;
extern const char kOperationNames[kOperations][4];

// ELSE modes of the IF condition.
constexpr uint8_t kElseNone = 0;   // no ELSE: a false or missing value gives MISSING
constexpr uint8_t kElseValue = 1;  // " ELSE n": a false or missing value gives n
constexpr uint8_t kElseBinary = 2; // " BELSE": 1 when true, 0 otherwise

struct EVALCONTEXT {
    // ---- The stack calculator ----
    float stack[kStackLevels][kColumns][kHorses] = {};  // level 0 is the bottom
    int16_t stacktop = 0;               // the working level; a step's function writes here
    float factor[kColumns][kHorses] = {};  // 0..100 per column and horse, lower is better
    float memory[kHorses] = {};         // MEM / RCL: one register shared by all columns
    uint8_t lowisbest = 0;              // 1: a low raw value is best; cleared every step
    int16_t scaledlevel = 0;            // the level the factor values were last rescaled from

    // ---- What a method's evaluation leaves per column (builder/evaluate.h) ----
    uint8_t columnrank[kColumns][kHorses] = {};  // 1 = lowest factor value; ties share
    uint8_t direction[kColumns] = {};   // the low-is-best flag after the last step; 0 nested
    uint8_t colour[kColumns] = {};      // kColourSingle or kColourStacked: the attribute reports show the column in

    // ---- The step being evaluated ----
    char condition[kStepTextBytes] = {};  // the IF condition cut out of the step; "" none
    uint8_t elsemode = kElseNone;       // set by evalcondition
    float elsevalue = 0;                // the number after " ELSE"; 0 for " BELSE"

    // ---- The outing window ----
    // Per horse, the outing (0 = most recent) that the last MAX(, MIN( or
    // selection chose; read by VALUE_OF(OUTING_...). Only ever overwritten.
    uint16_t chosen[kHorses] = {};
    // Index of the first outing slot the aggregates read: 0, except while
    // the form chart steps back through a horse's history.
    int16_t windowstart = 0;
    // The outings the n-th selections have taken, per horse; cleared at the
    // start of each step.
    uint8_t taken[kHorses][kOutingLimit] = {};
};
extern EVALCONTEXT evalcontext;

// Resets the whole context (tests, and a fresh start).
void resetevalcontext();

// The column's 24 values at a stack level (0..19).
inline float* stacklevel(int level, int column) {
    if (level < 0) level = 0;
    if (level > kTopLevel) level = kTopLevel;
    return evalcontext.stack[level][column & (kColumns - 1)];
}

// Applies the stack operation named by the three characters at `place` of
// the step text to column 0..7 for horses 0..n-1, then rescales the column's
// factor values from the (new) stack top: direction 1 (a high raw value gets
// a low factor value) unless the low-is-best flag is set. "ENT" raises the
// stack top after the rescale. Characters past the end of the text name no
// operation; an unknown name only rescales.
void rpnstep(std::string_view step, size_t place, int column, int n);

// The operation named by the three characters at `place`, none when they are
// not all inside the text or name no operation.
rpnop operationat(std::string_view step, size_t place);

} // namespace builder
