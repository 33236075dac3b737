// Filing of imported pages: the pages left directly in "\torvroot\rebuild"
// are moved into their track folders, where the rebuild finds them.
//
// Callers: the script command MOVE REBUILD HISTORY TO TRACK FOLDERS,
// importtool.
#pragma once

namespace importer {

// Moves every "*.HTM" of "\torvroot\rebuild" into "\torvroot\rebuild\<track>"
// (created when missing) over a file of its name; the track is the name's
// letters by the page-name rule (import/trackname.h: a four-letter name is
// filed under its first three). A name that gives no track (one that begins
// with a digit, say) stays where it is.
void filechartpages();

} // namespace importer
