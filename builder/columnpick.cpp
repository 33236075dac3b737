// The column list as the method builder reaches it, until the column builder
// offers its own: no column is accepted, so adding a slot goes on to the
// method list for a nested method.
#include "builder/method.h"

#include "screen/forms.h"
#include "screen/winshell.h"

namespace builder {

int pickcolumn() {
    screen::keepnotice("THE COLUMN LIST IS NOT AVAILABLE YET", screen::kColourError);
    return 0;
}

} // namespace builder
