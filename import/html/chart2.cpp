#include "import/html/chart2.h"

namespace importer {

int importchart2(char* page, const char* folder) {
    (void)page;
    (void)folder;
    return 1;
}

} // namespace importer
