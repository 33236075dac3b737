// The one entry of the page importers: a page's description and its text,
// read once, handed to the importer its name and its text call for.
//
// importpage reads the page once (readpage, import/html/page.h) into a
// buffer of kPageBytes ending in NUL and takes the first row of
// kPageImporters whose name ending the page's name has (in any case) and
// whose marker its text holds (no marker: any text). Before the read and
// after it each kind of page keeps its own intake:
//
//   ending   read as             before the read               after it
//   C.HTM    "<html" page        -                             "Processing <path>"
//   E.HTM    "<html" page        "Processing Entry File <name>";
//                                a name without track and date
//                                is logged and refused (0)
//   W.HTM    "html" page         "Processing Workout <name>";
//                                a name without track and date
//                                is logged and refused (1)
//
// A page that cannot be read, or whose text holds no marker of its kind,
// is left where it is: 1 for charts and workouts, 0 for entries.
//
// Callers: the import driver's HTML pass, the data download, importtool,
// the fuzz targets, the benchmarks and the tests.
#pragma once

#include "import/html/page.h"

#include <string>

namespace importer {

// One importer of a kind of page: the page's name ends with `ending`, its
// text holds `marker` (null: any page of that ending).
struct PAGEIMPORTER {
    const char* ending;
    const char* marker;
    int (*import)(const PAGE& page, char* text);
};
// The rows in the order they are tried.
extern const PAGEIMPORTER kPageImporters[];
extern const int kPageImporterCount;

// importpage's result for a name of no kind (nothing is read or logged).
constexpr int kNoPageImporter = -1;

// The description of the page `name` in `folder`: its path, track and
// date, and, for an entries page with importstate.buildprograms set, the
// day's entries card "\torvroot\entprograms\<letters><date>.ENT".
PAGE describepage(const std::string& folder, const std::string& name);

// Whether a page of this name has an importer (its ending is in the table).
bool haspageimporter(const std::string& name);

// Reads the page once and imports it as above: the importer's result, or
// kNoPageImporter.
int importpage(const PAGE& page);

} // namespace importer
