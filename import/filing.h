// Filing of imported pages: the result-chart pages left directly in
// "\torvroot\rebuild" are moved into their track folders, where the rebuild
// finds them.
//
// Not built yet: nothing is moved.
//
// Callers: the script command MOVE REBUILD HISTORY TO TRACK FOLDERS.
#pragma once

namespace importer {

void filechartpages();

} // namespace importer
