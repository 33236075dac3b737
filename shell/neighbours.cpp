/*
 * Forwards the super-handicap run to the tuning library and passes one method context, held for
 * the whole run, to every methodcontext call.
 */
#include "shell/neighbours.h"

#include "builder/evaluate.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "tuning/scripttune.h"

namespace shell {

NEIGHBOURCALLS neighbourcalls;

int NEIGHBOURCALLS::total() const {
    int n = 0;
    for (const auto& [name, count] : calls) n += count;
    return n;
}

int superhandicap(int mode) { return tuning::superhandicap(mode); }


void methodcontext(int mode) {
    // Static, so a context kept aside by one call (mode 1 in putnested) is still there for the
    // next (mode 2).
    static builder::METHODCONTEXT held;
    builder::methodcontext(mode, held);
}

} // namespace shell
