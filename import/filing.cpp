#include "import/filing.h"

namespace importer {

void filechartpages() {}

} // namespace importer
