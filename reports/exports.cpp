#include "reports/exports.h"

namespace reports {

SELVANNASTATE selvanna;

int selvannamenu(int) { return 0; }
int exportoutings() { return 0; }
void exportalltracks(int) {}
void exportraceratings(int) {}
void exportefficiency(int) {}
void exportjocktrainer() {}
void listracecards() {}

} // namespace reports
