// The stack calculator: the operations that end a step, and the rescale of
// the column's factor values after each of them.
#include <cmath>
#include <cstring>

#include "builder/evalcontext.h"
#include "engine/factors.h"

namespace builder {

EVALCONTEXT evalcontext;

const char kOperationNames[kOperations][4] = {"ADD", "SUB", "MUL", "DIV", "SQT", "ENT", "NHI",
                                              "NLO", "SWT", "RHI", "RLO", "ABS", "MEM", "RCL"};

namespace {

// Where the model leaves a result open, it is decided here:
// - NHI and NLO over values that are all equal (or a single usable value):
//   NHI gives kFlatHigh, NLO kFlatLow (the usable values all rank alike).
constexpr float kFlatHigh = 0.0f;
constexpr float kFlatLow = 100.0f;
// - SQT of a negative value gives MISSING, as does SQT of 0.
// - ENT at the top level keeps the stack top there (the next step overwrites
//   the top level); ADD, SUB, MUL and DIV at level 0 have no level below and
//   leave the values as they are.

bool isbinary(rpnop op) {
    return op == rpnop::ADD || op == rpnop::SUB || op == rpnop::MUL || op == rpnop::DIV;
}

float combine(rpnop op, float below, float top) {
    if (below == MISSING || top == MISSING) return MISSING;
    switch (op) {
    case rpnop::ADD: return below + top;
    case rpnop::SUB: return below - top;
    case rpnop::MUL: return below * top;
    case rpnop::DIV: return top == 0.0f ? MISSING : below / top;
    default: return below;
    }
}

// NHI (and NLO, which turns the result over): the usable values placed on
// 0..100 between the smallest and the largest.
void normalise(float* top, int n, bool low) {
    float largest = -99999.0f, smallest = 99999.0f;
    for (int i = 0; i < n; i++) {
        if (top[i] == MISSING) continue;
        if (top[i] > largest) largest = top[i];
        if (top[i] < smallest) smallest = top[i];
    }
    float range = largest - smallest;
    for (int i = 0; i < n; i++) {
        if (top[i] == MISSING) continue;
        if (!(range > 0.0f)) {
            top[i] = low ? kFlatLow : kFlatHigh;
            continue;
        }
        float v = (top[i] - smallest) / range * 100.0f;
        top[i] = low ? 100.0f - v : v;
    }
}

} // namespace

void resetevalcontext() {
    evalcontext = EVALCONTEXT{};
}

rpnop operationat(std::string_view step, size_t place) {
    if (place > step.size() || step.size() - place < 3) return rpnop::none;
    for (int k = 0; k < kOperations; k++)
        if (step.compare(place, 3, kOperationNames[k], 3) == 0) return rpnop(k + 1);
    return rpnop::none;
}

void rpnstep(std::string_view step, size_t place, int column, int n) {
    EVALCONTEXT& ec = evalcontext;
    column &= kColumns - 1;
    if (n < 0) n = 0;
    if (n > kHorses) n = kHorses;
    if (ec.stacktop < 0) ec.stacktop = 0;
    if (ec.stacktop > kTopLevel) ec.stacktop = kTopLevel;

    rpnop op = operationat(step, place);
    float* top = ec.stack[ec.stacktop][column];
    float* below = ec.stacktop > 0 ? ec.stack[ec.stacktop - 1][column] : nullptr;

    if (isbinary(op)) {
        if (below) {
            for (int i = 0; i < n; i++) below[i] = combine(op, below[i], top[i]);
            ec.stacktop--;
        }
    } else {
        switch (op) {
        case rpnop::SQT:
            for (int i = 0; i < n; i++)
                top[i] = top[i] == MISSING || !(top[i] > 0.0f) ? MISSING : std::sqrt(top[i]);
            break;
        case rpnop::NHI: normalise(top, n, false); break;
        case rpnop::NLO: normalise(top, n, true); break;
        case rpnop::SWT:
            if (below)
                for (int i = 0; i < kHorses; i++) std::swap(top[i], below[i]);
            break;
        case rpnop::RHI: ec.lowisbest = 0; break;
        case rpnop::RLO: ec.lowisbest = 1; break;
        case rpnop::ABS:
            for (int i = 0; i < n; i++)
                if (top[i] < 0.0f && top[i] != MISSING) top[i] = -top[i];
            break;
        case rpnop::MEM: std::memcpy(ec.memory, top, sizeof(float) * size_t(n)); break;
        case rpnop::RCL: std::memcpy(top, ec.memory, sizeof(float) * size_t(n)); break;
        default: break;
        }
    }

    engine::scalefactor(ec.factor[column], ec.stack[ec.stacktop][column], n,
                        ec.lowisbest ? 0 : 1);
    ec.scaledlevel = ec.stacktop;
    if (op == rpnop::ENT && ec.stacktop < kTopLevel) ec.stacktop++;
}

} // namespace builder
