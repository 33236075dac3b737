/*
 * Holds the Selvanna picks state; its menu does nothing and returns 0.
 */
#include "reports/exports.h"

namespace reports {

SELVANNASTATE selvanna;

int selvannamenu(int) { return 0; }

} // namespace reports
