#include "import/cards/linechart.h"

namespace importer {

void cutchartpages(const char*, const char*, int) {}

} // namespace importer
