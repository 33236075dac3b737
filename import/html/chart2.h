// The result-chart importer of the vendor's second page layout (pages
// holding kChart2Marker, import/html/chart.h), which the first layout's
// importer hands such pages to.
//
// Not built yet: the page is left where it is and nothing is imported.
//
// Callers: importchart.
#pragma once

namespace importer {

// `page` (a buffer of kPageBytes) holds the page's file name; `folder` is the
// folder it lies in. Returns 1.
int importchart2(char* page, const char* folder);

} // namespace importer
