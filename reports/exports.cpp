#include "reports/exports.h"

namespace reports {

SELVANNASTATE selvanna;

int selvannamenu(int) { return 0; }
void exportjocktrainer() {}
void listracecards() {}

} // namespace reports
