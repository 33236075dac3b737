#include "reports/printtabs.h"

namespace reports {

REPORTSTATE reportstate;

int printtabs(int n) {
    if (n == kTabsClear)
        for (PRINTTAB& tab : reportstate.tabs) tab = PRINTTAB{};
    return 0;
}

} // namespace reports
