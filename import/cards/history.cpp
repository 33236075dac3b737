#include "import/cards/history.h"

namespace importer {

void writemonthhistory(char*, int, int) {}

} // namespace importer
