// Line-chart files: every race of the stored result-chart pages cut into a
// file of its own ("-%02d.PV") for the outside line-chart program.
//
// Not built yet: nothing is cut.
//
// Callers: the script commands CREATE PLOTVANES FOLDER FROM SCRATCH and
// CREATE NEW PLOTVANES FILES IN PLOTVANE FOLDER.
#pragma once

namespace importer {

// Cuts the pages of `source` (a tree of track folders, or the flat "charts"
// folder) into the track folders of `destination`; with `keep` a race file
// that exists is left as it is.
void cutchartpages(const char* source, const char* destination, int keep);

} // namespace importer
